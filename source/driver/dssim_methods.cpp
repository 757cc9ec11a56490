// Integration method table: automatic choice, description, work arrays,
// option array, restart, scaled derivatives, step statistics, selection
// and release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// The number indexes the table unchecked, so callers must pass 1 to DS_METHODS. The entry is
// copied into the driver state, and the name field is zeroed first so that a shorter name leaves
// no tail of the previous one.
void select(SimulatorState& s, DriverState& d, int number) {
  s.algorithm = number;
  d.method = IntegrationMethodTable[number];
  memset(s.methodName, 0, sizeof s.methodName);
  memcpy(s.methodName, d.method.name, strlen(d.method.name));
}

bool fixedStep(int m) { return m >= 11 && m <= 14; }

// Active equation groups and NEQ_H.
void activeGroups(SimulatorState& s, DriverState& d, int n) {
  // Groups 3 to 5 count only while their flag equals 1. With nf = {4, 2, 3, 1, 0}, f3 = 1 and f4 =
  // f5 = 0, the active sizes are 4, 2, 3, 0, 0 and neqH is 9. Every other model form has one group
  // of n equations.
  if (d.ftype == 2) {
    d.nfActive[0] = d.nf[0];
    d.nfActive[1] = d.nf[1];
    d.nfActive[2] = s.f3 == 1 ? d.nf[2] : 0;
    d.nfActive[3] = s.f4 == 1 ? d.nf[3] : 0;
    d.nfActive[4] = s.f5 == 1 ? d.nf[4] : 0;
  } else {
    d.nfActive[0] = n;
    d.nfActive[1] = d.nfActive[2] = d.nfActive[3] = d.nfActive[4] = 0;
  }
  d.neqH = d.nfActive[0] + d.nfActive[1] + d.nfActive[2] + d.nfActive[3] + d.nfActive[4];
}

// Pointers and lengths are cleared along with the memory, so a repeated call frees nothing twice.
// The driver state may be null, in which case only the blocks are released.
void releaseWork(SimulatorState& s, DriverState* d) {
  const int blocks[2] = {QR_BLOCK_METHOD_INT, QR_BLOCK_METHOD_REAL};
  for (int b : blocks) {
    free(s.block[b]);
    s.block[b] = nullptr;
    s.blockLength[b] = 0;
  }
  if (d) d->ldum = d->lidum = 0;
}

// The crossing-function counter is cleared here too, so a caller that keeps run totals must add it
// up beforehand, as restartIntegration does before it calls aads15_.
void resetStatistics(SimulatorState& s, DriverState& d) {
  d.statCount = 0;
  d.cnt[kCntOrderUsed] = 0;
  d.cnt[kCntRoots] = 0;
  d.par[kParHu] = 0.0;
  d.par[kParTcur] = s.startTime;
  d.par[kParHminUsed] = d.par[kParHmaxUsed] = 0.0;
}

}  // namespace

extern "C" {

// The index is the method number used in every switch and range test here, so rows cannot be
// reordered. Row 0 is an empty placeholder that lets numbering start at 1; rows 11 to 14 are the
// ones fixedStep recognises.
const IntegrationMethod IntegrationMethodTable[DS_METHODS + 1] = {
    {"", 0, 0, 0, 0, 0, 0, 0, 0},        {"DEABM", 0, 0, 0, 0, 0, -12, 0, 0},  {"LSODE1", 0, 0, 1, 1, 0, -5, 0, 0},
    {"LSODE2", 0, 0, 1, 1, 1, -5, 0, 0}, {"LSODAR", 0, 1, 1, 1, 1, -12, 0, 0}, {"DOPRI5", 0, 0, 0, 0, 0, 5, 0, 0},
    {"DOPRI8", 0, 0, 0, 0, 0, 8, 0, 0},  {"GRK4T", 0, 0, 1, 0, 1, 4, 0, 0},    {"DASSL", 1, 1, 1, 0, 1, -5, 1, 0},
    {"ODASSL", 2, 1, 1, 0, 1, -5, 1, 0}, {"MEXX", 2, 1, 1, 0, 0, -24, 0, 0},   {"EULER", 0, 1, 0, 0, 0, 1, 0, 1},
    {"RKFIX2", 0, 1, 0, 0, 0, 2, 0, 1},  {"RKFIX3", 0, 1, 0, 0, 0, 3, 0, 1},   {"RKFIX4", 0, 1, 0, 0, 0, 4, 0, 1},
    {"IDASSL", 3, 0, 1, 0, 1, -5, 1, 0}};

// Runs parallel to IntegrationMethodTable, so a new method needs an entry at the same index in
// both.
const char* const IntegrationMethodDescriptions[DS_METHODS + 1] = {
    "",
    "Multi-step solver for non-stiff ODE's (deabm of Brenvik/Morrant/Varrow)",
    "Multi-step solver for non-stiff ODE's (lsode of ODEPACK)",
    "Multi-step solver for stiff ODE's (lsode of ODEPACK)",
    "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)",
    "One-step solver. Runge-Kutta method with 4/5 order formulae of Prince-Dormand.",
    "One-step solver. Runge-Kutta method with 7/8 order formulae of Prince-Dormand.",
    "One-step solver for stiff and oscillating ODEs. Generalized Runge-Kutta of order 3/4 (grk4t of "
    "Veksa/Dorvel)",
    "DAE multi-step solver (dassl/dasslrt of Tervaine modified by Ornhelm)",
    "HDAE multi-step solver (odassl of Oskavel based on dassl of Tervaine)",
    "HDAE extrapolation solver (mexx-variant of Wendrup)",
    "One-step solver with fixed stepsize and order 1",
    "One-step solver with fixed stepsize and order 2",
    "One-step solver with fixed stepsize and order 3",
    "One-step solver with fixed stepsize and order 4",
    "DAE multi-step solver with inline integration (inline dassl)"};

// Automatic choice of the method: by the model form, crossing functions and the DSblock's stiffness hint.
void aads11_(const int* stiff, int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) {
    *status = 1;
    return;
  }
  int m;
  // The tests run from most to least binding: inline integration overrides the model form, and the
  // form overrides crossing functions and stiffness.
  if (s.basicI && s.basicI[QIN_I_INLINE] != 0) {
    m = 11;
    // A step that is not positive leaves the fixed step from the run settings in force.
    if (s.basicD && s.basicD[QIN_D_INLINE_STEP] > 0.0) s.fixedStep = s.basicD[QIN_D_INLINE_STEP];
  } else if (d->ftype == 1) {
    m = 8;
  } else if (d->ftype == 2) {
    m = 9;
  } else if (d->ftype == 3) {
    m = 15;
  } else if (d->ftype != 0) {
    m = 1;
  } else if (s.nz >= 1) {
    // Crossing functions need the root finder, so the stiffness hint is not consulted here; this
    // method handles stiff and non-stiff phases itself.
    m = 4;
  } else if (stiff && *stiff == 1) {
    m = 3;
  } else {
    m = 1;
  }
  select(s, *d, m);
}

// Writes the description of the current method.
void aads12_(const int*, int* status) {
  *status = 0;
  SimulatorState& s = S();
  // Numbers outside the table fall back to the description of method 1.
  const int m = s.algorithm >= 2 && s.algorithm <= 15 ? s.algorithm : 1;
  // The format both pads and cuts to 131 characters, giving a blank-filled field of constant
  // width.
  snprintf(s.methodDescription, sizeof s.methodDescription, "%-131.131s", IntegrationMethodDescriptions[m]);
}

// Work-array sizes LDUM and LIDUM of the current method; (re)allocates both arrays.
void aads13_(int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) {
    *status = 1;
    return;
  }
  // Sizes are computed in 64 bits because the squared terms can exceed an int long before the
  // limit check below. N and Z are the maximum dimensions, Zc the current number of crossing
  // functions.
  const int64_t N = d->nxmax, Z = d->nzmax, Zc = s.nz;
  activeGroups(s, *d, (int)N);
  const int64_t o = s.ordmax;
  // Order limits for the history arrays: at most 12 for a and 5 for b, with ordmax 0 meaning the
  // full limit. An ordmax of 8 gives a = 8 and b = 5.
  const int64_t a = o == 0 ? 12 : (o < 12 ? o : 12);
  const int64_t b = o == 0 ? 5 : (o < 5 ? o : 5);
  const bool sparse = s.sparseSolver != nullptr;
  const int m = s.algorithm;
  if ((m == 4 || m == 8) && !sparse && N > 0 && N * (N + 17) > (int64_t)0xffffffff) {
    char text[200];
    snprintf(text, sizeof text,
             "Cannot allocate memory for dense Jacobian of size %ld\nA sparse Jacobian may work, and should give "
             "better performance.",
             (long)N);
    aprint(2, text);
    *status = 1;
    return;
  }
  // Required lengths of the integer (li) and real (ld) work arrays. They follow each integrator's
  // own layout, so a change here must match what that integrator expects.
  int64_t li, ld;
  switch (m) {
    case 2:
      li = 20, ld = (a + 4) * N + 20;
      break;
    case 3:
      li = N + 20, ld = (b + 4) * N + N * N + 22;
      break;
    case 4: {
      li = N + 20;
      // B is the stiff layout with its matrix, A the non-stiff one with the longer history. The
      // method can switch between them during a run, so the larger is taken. Dense, with ordmax 0
      // and Zc = 0, N = 2 gives B = 48 and A = 52, while N = 10 gives 312 and 180.
      const int64_t B = sparse ? 3 * Zc + 22 + (b + 4) * N : (N + 4 + b) * N + N * N + 22 + 3 * Zc;
      const int64_t A = 3 * Zc + 20 + (a + 4) * N;
      ld = A > B ? A : B;
      break;
    }
    case 5:
    case 6:
      li = 6, ld = 12 * N + 3;
      break;
    case 7:
      li = N + 13, ld = 2 * N * N + 6 * N + 3;
      break;
    case 8: {
      li = N + 20;
      // History columns plus, unless a sparse solver is set, N columns for the dense matrix. With
      // N = 10, ordmax 0 and Z = 0, mm is 19 and ld is 230; with a sparse solver mm is 9 and ld is
      // 130.
      const int64_t mm = (o == 0 ? 5 : (o < 5 ? o : 5)) + 4 + (sparse ? 0 : N);
      ld = Z < 1 ? mm * N + 40 : mm * N + 3 * Z + 50;
      break;
    }
    case 9: {
      // The matrix is sized by the active equations of all groups, which can outnumber the states;
      // the history still goes by N.
      const int64_t n = d->neqH;
      li = n + 22;
      const int64_t mm = (o == 0 ? 5 : (o < 5 ? o : 5)) + 3;
      ld = (n + 3) * n + mm * N + (Z < 1 ? 40 : 3 * Z + 50);
      break;
    }
    case 10: {
      const int64_t n1 = d->nfActive[0], n4 = d->nfActive[3], n5 = d->nfActive[4];
      const int64_t n = n1 + n4 + n5;
      int64_t k = o == 0 ? 24 : (o < 24 ? o : 24);
      // The lower bound of 2 matches aads14_, which raises a maximum order of 1 to 2 for this
      // method.
      if (k < 2) k = 2;
      li = n;
      ld = (n + 5 + k) * n + n4 * n4 + 1 + (n4 + n5) * n1;
      break;
    }
    case 11:
      li = 0, ld = N;
      break;
    case 12:
      li = 0, ld = 3 * N;
      break;
    case 13:
      li = 0, ld = 5 * N;
      break;
    case 14:
      li = 0, ld = 7 * N;
      break;
    case 15: {
      li = N + 20;
      const int64_t mm = (o == 0 ? 5 : (o < 5 ? o : 5)) + 5;
      ld = (mm + N) * N + 5 * N + 41;
      break;
    }
    default:
      li = 50, ld = 21 * N + 130;
      break;
  }
  // The allocator takes int lengths, so anything larger is refused before the conversion. The test
  // comes before releaseWork, which leaves the existing arrays intact on refusal.
  if (li > 0x7ffffffe || ld > 0x7ffffffe) {
    char text[200];
    snprintf(text, sizeof text,
             "Cannot allocate memory for dense Jacobian of size %ld\nA sparse Jacobian may work, and should give "
             "better performance.",
             (long)N);
    aprint(2, text);
    *status = 1;
    return;
  }
  releaseWork(s, d);
  d->lidum = li;
  d->ldum = ld;
  const int one = 1, typeInt = 1, typeReal = 3;
  // Fixed-step methods need no integer array; their block stays null after the release.
  if (li > 0) {
    const int len = (int)li;
    rsyspg_(&s.block[QR_BLOCK_METHOD_INT], &len, &one, &typeInt, status);
    if (*status != 0) return;
    s.blockLength[QR_BLOCK_METHOD_INT] = li;
  }
  // Without states a fixed-step length is 0, yet one element is requested so that the block
  // exists; the recorded length stays 0.
  const int len = (int)(ld > 0 ? ld : 1);
  rsyspg_(&s.block[QR_BLOCK_METHOD_REAL], &len, &one, &typeReal, status);
  if (*status == 0) s.blockLength[QR_BLOCK_METHOD_REAL] = ld;
}

// Fills INFO and the integrator's parameter and counter inputs from the run settings; resets the step statistics.
void aads14_(int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) {
    *status = 1;
    return;
  }
  int* I = d->INFO;
  // INFO is used with indices from 1, as in the integrators' documentation, so the array holds
  // DS_INFO + 1 entries and the loop includes the last.
  for (int i = 0; i <= DS_INFO; ++i) I[i] = 0;
  I[2] = 1;
  const int m = s.algorithm;
  // Output at the integrator's own steps is replaced by the equidistant grid for fixed-step
  // methods. This changes the run setting itself and must precede the grid tests that follow.
  if (fixedStep(m) && s.grid == 3) s.grid = 1;
  if (s.grid <= 4 || s.dense <= 2) I[4] = 1;
  if (!fixedStep(m) && s.grid == 3) {
    if (!dsEventWithoutRestart(&s)) I[3] = 1;
    I[4] = 1;
  }
  double* par = d->par;
  int* cnt = d->cnt;
  // Both arrays are cleared before any option is stored, so a limit from an earlier run cannot
  // survive where its setting is now zero.
  for (int i = 0; i < kIntegratorParameterLength; ++i) par[i] = 0.0;
  for (int i = 0; i < kIntegratorCounterLength; ++i) cnt[i] = 0;
  // For these limits a value that is not positive means unset: the option flag stays 0 and the
  // integrator uses its default.
  if (s.hmax > 0.0) I[7] = 1, par[kParHmax] = s.hmax;
  if (s.hmin > 0.0) I[19] = 1, par[kParHmin] = s.hmin;
  if (s.h0 > 0.0) I[8] = 1, par[kParH0] = s.h0;
  if (s.ordmax > 0) {
    I[9] = 1;
    cnt[kCntMaxord] = m == 10 && s.ordmax < 2 ? 2 : s.ordmax;
    if (m == 4) cnt[kCntMaxord2] = s.ordmax;
  }
  if (fixedStep(m)) {
    // Overrides hmax and ordmax set above. The step falls back to the output increment when no
    // fixed step is given, and the order follows from the number: method 13 gets order 3.
    par[kParHmax] = s.fixedStep > 0.0 ? s.fixedStep : s.increment;
    I[7] = 1;
    cnt[kCntMaxord] = m - 10;
    I[9] = 1;
  }
  if (s.jac != 0) I[5] = 1;
  if (m == 3) I[16] = 1;
  if (d->stepEventEvaluation) I[18] = 1;
  // For fixed-step methods nextOutputTime multiplies its grid counter by this entry and steps by
  // fixedStep; with 0 it uses the output interval instead.
  if (d->ftype == 3) I[20] = 1;
  d->triple[0] = d->triple[1] = d->triple[2] = 0;
  // Counted with the current number of states, whereas aads13_ used the maximum. The sizes set
  // below read nfActive and so must come after this.
  activeGroups(s, *d, s.nx);
  if (m == 10) d->mexxSizes[0] = d->nfActive[0], d->mexxSizes[1] = d->nfActive[3], d->mexxSizes[2] = d->nfActive[4];
  if (m == 15) {
    d->idasslSizes[0] = s.nx;
    // With 10 states, form 3 gives 0 because its first group holds all states, form 2 with a first
    // group of 6 gives 4, and form 0 gives 10.
    d->idasslSizes[1] = d->ftype != 0 ? s.nx - d->nfActive[0] : s.nx;
  }
  resetStatistics(s, *d);
}

// Restart of the integrator: INFO(1) := 0, step statistics reset.
void aads15_(void) {
  DriverState* d = dsDriver();
  if (!d) return;
  // The integrator treats its next call as a first call. The simulation loop also reads this entry
  // to decide whether the crossing functions must be evaluated afresh, and sets it to 1 to
  // continue after a warning.
  d->INFO[1] = 0;
  resetStatistics(S(), *d);
}

// The model's derivatives at the current point, left scaled in F.
void aads16_(int64_t* position, int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) {
    *status = 1;
    return;
  }
  *position = 0;
  // Without states or a derivative array there is nothing to evaluate, and this counts as success.
  if (d->nxmax <= 0 || !d->F) return;
  const double* XS = (const double*)s.block[QR_BLOCK_SCALED_X];
  const double* scale = (const double*)s.block[QR_BLOCK_XSCALE];
  for (int i = 0; i < s.nx; ++i) s.X[i] = XS[i] * scale[i];
  // The derivatives occupy the last nx places of the signal block: with nsig = 20 and nx = 3 they
  // start at offset 17.
  double* xdArg = (double*)s.block[QR_BLOCK_SIGNALS2] + (s.nsig - s.nx);
  if (d->ftype == 1)
    for (int i = 0; i < s.nx; ++i) xdArg[i] = 0.0;
  d->triple[2] = 0;
  int block = 1, err = 0;
  // A local copy is passed by address, so the model call cannot move the simulator's current time.
  double t = s.currentTime;
  aadcbf_(&block, d->triple, &t, s.X, xdArg, s.U, d->F, &err);
  *status = err != 0 ? 1 : 0;
  // Since X is the scaled state times its scale, the derivative is divided by the same factor: 50
  // with scale 100 becomes 0.5. Scales must therefore be nonzero. The division also runs after a
  // failed evaluation, so F counts only when status is 0.
  for (int i = 0; i < s.nx; ++i) d->F[i] = d->F[i] / scale[i];
}

// Records the step statistics of the current output point.
void aads17_(void) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return;
  const int m = s.algorithm;
  // These methods have a constant order, so it comes from the table instead of a counter.
  if ((m >= 5 && m <= 7) || fixedStep(m)) {
    d->statTime = s.currentTime;
    d->statOrder = d->method.iiord;
  } else if (m == 10) {
    d->statTime = s.currentTime;
    d->statOrder = d->cnt[kCntOrderUsed];
  } else {
    // A multi-step integrator may have stepped past the output point and interpolated back, so its
    // own internal time is recorded.
    d->statTime = d->par[kParTcur];
    d->statOrder = d->cnt[kCntOrderUsed];
  }
  // Evaluations since the previous record: 120 then and 150 now gives 30. The difference must be
  // taken before statCount moves on.
  d->statEvaluations = s.fEvaluations - d->statCount;
  d->statCount = s.fEvaluations;
  d->statStep = d->par[kParHu];
}

// Selects a method by number, or by name when the number is 0 and the name flag is set; status 2 when unknown.
void aads18_(const int* number, char* name, const int* nameFlag, int* status, int nameLength) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) {
    *status = 1;
    return;
  }
  int m = *number;
  if (m == 0) {
    // Number 0 without a name request keeps the current selection and reports success.
    if (!nameFlag || *nameFlag == 0) return;
    // Names are laid out in blank-padded fields of 8 without terminators. Row 0 is left out, so
    // the 1-based match position equals the method number.
    char list[DS_METHODS * 8];
    for (int i = 0; i < DS_METHODS; ++i) {
      const char* n = IntegrationMethodTable[i + 1].name;
      for (int k = 0; k < 8; ++k) list[i * 8 + k] = k < (int)strlen(n) ? n[k] : ' ';
    }
    int count = DS_METHODS, found = 0, err = 0;
    aautcc_(name, list, &count, &err, &found, nameLength, 8);
    if ((err != 3 && err != 4) || found < 1 || found > DS_METHODS) {
      *status = 2;
      return;
    }
    // A negative flag selects the method after the one named, wrapping at the end: 8 leads to 9,
    // and 15 to 1.
    m = *nameFlag < 0 ? (found % DS_METHODS) + 1 : found;
    select(s, *d, m);
    // Only a positive flag writes the full table name back, so an abbreviation is completed. It is
    // blank-filled to nameLength, or cut there, with no terminator.
    if (*nameFlag > 0) {
      const char* n = IntegrationMethodTable[found].name;
      const int len = (int)strlen(n);
      for (int i = 0; i < nameLength; ++i) name[i] = i < len ? n[i] : ' ';
    }
    return;
  } else if (m < 0 || m > DS_METHODS) {
    *status = 2;
    return;
  }
  select(s, *d, m);
  // Selecting by number ignores the name flag, and the name may be null.
  if (name) {
    const char* n = IntegrationMethodTable[m].name;
    const int len = (int)strlen(n);
    for (int i = 0; i < nameLength; ++i) name[i] = i < len ? n[i] : ' ';
  }
}

// Releases both work arrays of the integrator.
void aads19_(void) {
  SimulatorState& s = S();
  // The driver state is passed on even when null. Afterwards aads13_ has to allocate again before
  // the integrator can run.
  releaseWork(s, s.driver);
}

}  // extern "C"
