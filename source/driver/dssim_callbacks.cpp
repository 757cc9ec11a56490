// Model callbacks of the integrators: scaled vectors in, the DSblock
// sections through the kernel's dispatchers, scaled results out.
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

const int kModelFailure = 12345;

// Reports the failure and gives the 1 that the callbacks return for it.
int fail() {
  rperrs_(&kModelFailure);
  return 1;
}

double* scale(SimulatorState& s) { return (double*)s.block[QR_BLOCK_XSCALE]; }

// The derivative argument vector of ODE-form model calls.
double* derivativeArgument(SimulatorState& s) { return (double*)s.block[QR_BLOCK_SIGNALS2] + (s.nsig - s.nx); }

void wrongForm(int ftype) {
  ds_error_val(2, "", "No error text available (wrong error number %d).\n", nullptr, &ftype, nullptr, 0);
}

// Common prologue; `scaled` 0 passes Y unscaled (inline callback).
void prologue(SimulatorState& s, DriverState& d, const int* triple, double t, const double* y, bool scaled) {
  // Comes before the model call, which reads s.U. aadsfh_ repeats it when the time has changed.
  aarsa4_(nullptr, &t, s.U);
  // Calls marked by 1 in the third word are left out of the counts; without a triple the call
  // counts. The second counter also leaves out evaluations made during a Jacobian.
  if (!triple || triple[2] != 1) {
    s.fEvaluations = quillrunCount(s.fEvaluations, 1);
    if (!(s.basicI && s.basicI[QIN_I_IN_JACOBIAN] != 0))
      d.evaluationsOutsideJacobian = quillrunCount(d.evaluationsOutsideJacobian, 1);
  }
  // The caller's first word is not taken over: an evaluation starts at 0, and epilogue hands back
  // what the model section left there.
  d.triple[0] = 0;
  if (triple) d.triple[1] = triple[1], d.triple[2] = triple[2];
  // Lets the first aadsfh_ call at this same time keep the first word that the coming evaluation
  // leaves.
  d.crossReuse = 0;
  d.lastEvaluationTime = t;
  if (scaled) {
    const double* sc = scale(s);
    for (int i = 0; i < s.nx; ++i) s.X[i] = y[i] * sc[i];
  }
}

void epilogue(const DriverState& d, int* triple) {
  if (triple) triple[0] = d.triple[0], triple[1] = d.triple[1], triple[2] = d.triple[2];
}

// The states are read from s.X, so prologue has to have filled it. t is a copy, which keeps the
// caller's time out of the model's reach.
int derivatives(SimulatorState& s, DriverState& d, double t, double* xd, double* out) {
  int block = 1, err = 0;
  aadcbf_(&block, d.triple, &t, s.X, xd, s.U, out, &err);
  return err;
}

}  // namespace

extern "C" {

// Right-hand side of the ODE methods: the model's derivative section at the scaled states, YP scaled back.
int aadsff_(int* triple, double* T, double* Y, double* YP, double*, int*) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return fail();
  prologue(s, *d, triple, *T, Y, true);
  const double* sc = scale(s);
  int err;
  // Form 0 delivers just the derivatives and can write into YP directly. The other forms also
  // deliver constraint groups and need the larger d->F. With scale 100 a derivative of 5 becomes
  // 0.05.
  if (d->ftype == 0) {
    err = derivatives(s, *d, *T, derivativeArgument(s), YP);
    for (int i = 0; i < s.nx; ++i) YP[i] = YP[i] / sc[i];
  } else {
    err = derivatives(s, *d, *T, derivativeArgument(s), d->F);
    for (int i = 0; i < s.nx; ++i) YP[i] = d->F[i] / sc[i];
  }
  // Done before the error is looked at, so the caller gets the triple back after a failed
  // evaluation too.
  epilogue(*d, triple);
  return err != 0 ? fail() : 0;
}

// Model callback of the extrapolation method: the derivatives and the constraint groups that REQUEST asks for.
int aadsfe_(int* triple, int* request, double* T, double* Y, double* result) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return fail();
  // Form 0 has no constraint groups: REQUEST is ignored and the nx derivatives are the whole
  // result.
  if (d->ftype == 0) return aadsff_(triple, T, Y, result, nullptr, nullptr);
  prologue(s, *d, triple, *T, Y, true);
  d->groupRequest[0] = request[0] != 0 ? 1 : 0;
  d->groupRequest[1] = request[1];
  d->groupRequest[2] = request[2];
  const int err = derivatives(s, *d, *T, derivativeArgument(s), d->F);
  const double* sc = scale(s);
  // Runs through the requested groups, so that they lie in the result without gaps.
  int k = 0;
  if (request[0] != 0)
    for (int i = 0; i < d->nfActive[0]; ++i) result[k++] = d->F[i] / sc[i];
  if (request[1] != 0) {
    // Groups are spaced in F by their full sizes nf, while nfActive says how many entries are
    // taken. With nf = 4, 1, 0, 2, 3 this group starts at 5 and the last one at 7.
    const int offset = d->nf[0] + d->nf[1] + d->nf[2];
    for (int i = 0; i < d->nfActive[3]; ++i) result[k++] = d->F[offset + i];
  }
  if (request[2] != 0) {
    const int offset = d->nf[0] + d->nf[1] + d->nf[2] + d->nf[3];
    for (int i = 0; i < d->nfActive[4]; ++i) result[k++] = d->F[offset + i];
  }
  epilogue(*d, triple);
  return err != 0 ? fail() : 0;
}

// Residual G(t, y, y') of the DAE methods by model form, scaled; a failed evaluation answers IRES -1.
int aadsfd_(int* triple, double* T, double* Y, double* YP, double* DELTA, int* IRES, double*, int*) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return fail();
  prologue(s, *d, triple, *T, Y, true);
  const double* sc = scale(s);
  int err = 0;
  switch (d->ftype) {
    case 1:
      // In this form the model works on y' itself and returns the residual, so YP is unscaled
      // first and not subtracted afterwards.
      for (int i = 0; i < s.nx; ++i) s.XD[i] = YP[i] * sc[i];
      err = derivatives(s, *d, *T, s.XD, DELTA);
      for (int i = 0; i < s.nx; ++i) DELTA[i] = DELTA[i] / sc[i];
      break;
    case 2: {
      err = derivatives(s, *d, *T, derivativeArgument(s), d->F);
      int k = 0;
      // Scaled derivative minus y': F = 6, scale 2 and YP = 2.5 leave a residual of 0.5.
      for (int i = 0; i < d->nfActive[0]; ++i, ++k) DELTA[k] = d->F[i] / sc[i] - YP[i];
      int offset = d->nf[0];
      // The constraints follow unscaled and packed. The offset advances by nf even where fewer
      // entries are active.
      for (int g = 1; g < 5; ++g) {
        for (int i = 0; i < d->nfActive[g]; ++i) DELTA[k++] = d->F[offset + i];
        offset += d->nf[g];
      }
      break;
    }
    case 0:
      err = derivatives(s, *d, *T, derivativeArgument(s), DELTA);
      for (int i = 0; i < s.nx; ++i) DELTA[i] = DELTA[i] / sc[i] - YP[i];
      break;
    default:
      wrongForm(d->ftype);
      *IRES = -2;
      epilogue(*d, triple);
      return 1;
  }
  epilogue(*d, triple);
  // Returns 0 without fail(), so that the solver can try again; the -2 above reports a form that
  // no retry would change.
  if (err != 0) {
    ModelicaMessage("Solver will attempt to handle this problem.\n");
    *IRES = -1;
    return 0;
  }
  *IRES = 0;
  return 0;
}

// Inline callback of method 15: the model's discretised equations on the derivative part and iteration variables.
int aadsfi_(int* triple, double* T, double* Y, double* derivativePart, double* iterationVariables, int* count,
            int* IRES) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return fail();
  if (d->ftype != 3) {
    wrongForm(d->ftype);
    *IRES = -2;
    return 1;
  }
  // The iteration variables lie in s.XD behind the first nxmax entries. With nxmax = 10 there is
  // room for 51, in XD[10] to XD[60]; the test comes before the copy, which would run past the
  // end.
  const int room = 5 * d->nxmax + 1;
  if (*count > room) {
    const int ints[2] = {*count, room};
    const int number = 76, level = 2;
    dserrs_(&level, &number, nullptr, ints, " ", 1);
    *IRES = -2;
    return 0;
  }
  // Y is not multiplied by the scale here, and the model gets Y itself instead of s.X.
  prologue(s, *d, triple, *T, Y, false);
  for (int i = 0; i < s.nx; ++i) s.XD[i] = derivativePart[i];
  double* iteration = s.XD + d->nxmax;
  for (int i = 0; i < *count; ++i) iteration[i] = iterationVariables[i];
  int block = 1, err = 0;
  double t = *T;
  aadcbf_(&block, d->triple, &t, Y, s.XD, s.U, d->F, &err);
  // The model may change both parts in place, so they are copied back, after an error too.
  for (int i = 0; i < s.nx; ++i) derivativePart[i] = s.XD[i];
  for (int i = 0; i < *count; ++i) iterationVariables[i] = iteration[i];
  epilogue(*d, triple);
  if (err != 0) {
    *IRES = -2;
    return fail();
  }
  *IRES = 0;
  return 0;
}

// Crossing functions of the model at the scaled states.
int aadsfh_(int*, double* T, double* Y, double* G, double*, int*) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return fail();
  // At an unchanged time the first crossing call continues from the last evaluation's triple. A
  // further call at that time has new states, so it starts again from 0.
  if (*T == d->lastEvaluationTime) {
    if (d->crossReuse) d->triple[0] = 0;
    d->crossReuse = 1;
  } else {
    d->triple[0] = 0;
    d->crossReuse = 1;
    d->lastEvaluationTime = *T;
    aarsa4_(nullptr, T, s.U);
  }
  d->lastCrossingTime = *T;
  const double* sc = scale(s);
  for (int i = 0; i < s.nx; ++i) s.X[i] = Y[i] * sc[i];
  double* xd = derivativeArgument(s);
  // The implicit form keeps its derivatives in s.XD, whereas the crossing section reads them from
  // the signal block.
  if (d->ftype == 1)
    for (int i = 0; i < s.nx; ++i) xd[i] = s.XD[i];
  int block = 1, err = 0;
  double t = *T;
  aadcbh_(&block, d->triple, &t, s.X, xd, s.U, G, &err);
  return err != 0 ? fail() : 0;
}

static int jacobian(int* triple, double* T, double* Y, double* YP, double* PD, int* ld, const double* CJ) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return fail();
  if (*T != d->lastEvaluationTime) {
    d->triple[0] = 0;
    d->crossReuse = 0;
    d->lastEvaluationTime = *T;
  }
  const double* sc = scale(s);
  for (int i = 0; i < s.nx; ++i) s.X[i] = Y[i] * sc[i];
  double* xd = derivativeArgument(s);
  // YP comes with the DAE call alone; the ODE call leaves xd on the derivative argument.
  if (YP) {
    for (int i = 0; i < s.nx; ++i) s.XD[i] = YP[i] * sc[i];
    xd = s.XD;
  }
  // nA is a copy, so the leading dimension used below stays the caller's.
  int block = 1, err = 0, nA = *ld, nB = 0;
  double t = *T;
  aadcbj_(&block, d->triple, &t, s.X, xd, s.U, d->F, PD, &nA, nullptr, &nB, &err);
  epilogue(*d, triple);
  if (err != 0) return fail();
  const int64_t L = *ld;
  // For form 0 the model gives df/dy, but the residual is f - y', whose derivative by y' is -1: CJ
  // is subtracted on the diagonal. The scaling below leaves it alone, because sc[i] / sc[i] is 1.
  if (YP && CJ && d->ftype == 0)
    for (int i = 0; i < s.nx; ++i) PD[i + (int64_t)i * L] = PD[i + (int64_t)i * L] - *CJ;
  // Column times its state's scale, row divided by its own: an entry of 3 with sc[j] = 10 and
  // sc[i] = 2 becomes 15. The 64-bit index keeps i + j * L from overflowing for large systems.
  for (int j = 0; j < s.nx; ++j)
    for (int i = 0; i < s.nx; ++i) PD[i + (int64_t)j * L] = PD[i + (int64_t)j * L] * sc[j] / sc[i];
  return 0;
}

// Dense ODE Jacobian df/dy in the scaled states.
int aadsj1_(int* triple, double* T, double* Y, double* PD, int* ld, double*, int*) {
  return jacobian(triple, T, Y, nullptr, PD, ld, nullptr);
}

// Dense DAE Jacobian dG/dy + CJ*dG/dy' in the scaled states.
int aadsj2_(int* triple, double* T, double* Y, double* YP, double* PD, int* ld, double* CJ, double*, int*) {
  return jacobian(triple, T, Y, YP, PD, ld, CJ);
}

void initializeData2(double* T) {
  SimulatorState& s = S();
  double* xd = derivativeArgument(s);
  initializeData1(T, s.X, xd, s.U, xd);
}

void initializeData3(double* T) {
  SimulatorState& s = S();
  initializeData1(T, s.X, s.XD, s.U, s.XD);
}

void storePrevOutputFMI(void) {
  SimulatorState& s = S();
  // Does nothing unless there are outputs and the store is large enough for them, so the memcpy
  // below stays within it.
  if (s.ny <= 0 || !s.previousOutputs || s.nPreviousOutputs < s.ny || !s.block[QR_BLOCK_DUSER]) return;
  s.previousOutputsTime = s.currentTime;
  // The outputs follow the nx derivatives in this block.
  const double* y = (const double*)s.block[QR_BLOCK_DUSER] + s.nx;
  memcpy(s.previousOutputs, y, sizeof(double) * (size_t)s.ny);
}

}  // extern "C"
