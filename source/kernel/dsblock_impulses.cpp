// Impulses of the standalone kernel: the operators the model calls while an
// event or start evaluation runs, and the correction of the states they
// ask for (positive, symmetric and Dirac impulses).
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "qin_runtime.h"
#include "quillrun.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t transLength);
}

namespace {

// Serves both as the height an operator answers for the impulse under evaluation and as the offset
// applied to a state. Each difference is divided by it again, which leaves influence per unit.
const double kPulse = 0.001;
const double kTolerance = 0.001;
// The step count doubles from 2 in each round, so six rounds end at 64 steps.
const int kRefinements = 6;

ImpulseRecord& R() { return quillrunImpulses; }

void debugLine(const char* text) {
  if (R().debug) QuillrunMessage(text);
}

// One trace line per element: "<label> [i]=value".
void traceVector(const char* label, const double* v, int n) {
  if (!R().debug) return;
  char line[96];
  for (int i = 0; i < n; ++i) {
    snprintf(line, sizeof line, "%s [%d]=%g", label, i, v[i]);
    QuillrunMessage(line);
  }
}

// Doubles that hold n ints.
size_t intsAsDoubles(size_t n) { return (n * sizeof(int) + sizeof(double) - 1) / sizeof(double); }

bool legal(int k) {
  // Outside impulse mode nothing is reported here; the operators then rely on inRange and answer
  // their neutral value without an error.
  if (!quillrunCurrentSimulator()->impulseMode) return true;
  if (k < 0 || k >= R().totalImpulses) {
    QuillrunMessage("Assertion failed: impulseNr>=0 && impulseNr<Quillon_totalImpulses");
    terminating_(nullptr);
    QuillrunError("Legal impulseNr");
    return false;
  }
  if (!R().kind) {
    QuillrunMessage("Assertion failed: condv!=0");
    terminating_(nullptr);
    QuillrunError("Initialized Impulses");
    return false;
  }
  return true;
}

// The quiet counterpart of legal: it also covers a model that calls an operator before InitI2 has
// set up the arrays.
bool inRange(int k) { return R().kind && k >= 0 && k < R().totalImpulses; }

// Derivatives at the states X into F (operation code 2 on the default image).
struct Evaluation {
  double* time;
  double* X;
  double* XD;
  double* U;
  double* DP;
  int* IP;
  int* LP;
  double* work;
  int* dims;
  char** cuser;
  int nx;
  // Stays set once an evaluation has failed, so HandleImpulses can check one flag after the whole
  // computation.
  int failed = 0;

  const double* derivatives() {
    int ierr = 0;
    if (quillrunImpulseEvaluator) {
      ierr = quillrunImpulseEvaluator(*time, X, work);
    } else {
      // The entry writes through both pointers, so each evaluation passes fresh locals and starts
      // with validity 0.
      int demand = DemandDerivatives, validity = 0;
      const int ny = dims[1], nw = dims[2], nz = dims[3];
      // One work array holds all outputs back to back, beginning with the derivatives. Every
      // evaluation overwrites it, so a result needed for a difference must be copied first.
      double* F = work;
      dsblock_(&demand, &validity, time, X, XD, U, DP, IP, LP, F, F + nx, F + nx + ny, F + nx + ny + nw,
               F + nx + ny + nw + nz, dims + QIN_DSBLOCK_DIMENSIONS, cuser, &ierr);
    }
    if (!qiErrIsSuccess(ierr)) failed = 1;
    return work;
  }
};

// Column j of M from one evaluation per active impulse.
void impulseInfluence(Evaluation& e, const int* active, int m, double factor, int accumulate) {
  ImpulseRecord& r = R();
  const int n = e.nx;
  for (int a = 0; a < m; ++a) {
    const int j = active[a];
    r.underEvaluation = j;
    // Shows whether the model really reached the operator of this impulse. If not, the column is
    // left untouched, which is why callers zero M beforehand.
    r.hit = 0;
    const double* F = e.derivatives();
    if (r.hit)
      for (int i = 0; i < n; ++i) {
        // The pulse is the only change from the base evaluation, so the difference divided by its
        // height is the effect of a unit impulse. A derivative moving from 2 to 2.003 gives 3 with
        // factor 1.
        const double v = (F[i] - r.base[i]) * factor / kPulse;
        r.M[i + (size_t)n * a] = accumulate ? r.M[i + (size_t)n * a] + v : v;
        if (r.debug) {
          char line[96];
          snprintf(line, sizeof line, "M[%d,%d]=%g", i, a, r.M[i + (size_t)n * a]);
          QuillrunMessage(line);
        }
      }
  }
  // Back to no selected impulse, so that later evaluations answer 0 from the operators and count
  // as unperturbed.
  r.underEvaluation = -1;
}

// Base derivatives and the current v1, v2 of the active impulses.
void baseline(Evaluation& e, const int* active, int m, double* v1, double* v2) {
  ImpulseRecord& r = R();
  r.underEvaluation = -1;
  const double* F = e.derivatives();
  // Copied because the next evaluation reuses the work array. The condition values are copied as
  // well, since the operators overwrite r.v1 and r.v2 on each call.
  memcpy(r.base, F, sizeof(double) * (size_t)e.nx);
  for (int a = 0; a < m; ++a) {
    v1[a] = r.v1[active[a]];
    v2[a] = r.v2[active[a]];
  }
}

// N1 (and N2) of the states on v1 (and v2), row-major m x n.
void stateInfluence(Evaluation& e, const int* active, int m, const double* v1, const double* v2) {
  ImpulseRecord& r = R();
  const int n = e.nx;
  for (int i = 0; i < n; ++i) {
    // The state is perturbed in the caller's own array, so the saved value is put back instead of
    // subtracting the pulse, which could leave a rounding error.
    const double keep = e.X[i];
    e.X[i] = keep + kPulse;
    e.derivatives();
    e.X[i] = keep;
    for (int a = 0; a < m; ++a) {
      // The index a + m * i keeps the m impulses of one state together, the layout multiply reads
      // as its first factor.
      r.N1[a + (size_t)m * i] = (r.v1[active[a]] - v1[a]) / kPulse;
      r.N2[a + (size_t)m * i] = (r.v2[active[a]] - v2[a]) / kPulse;
      if (r.debug) {
        char line[96];
        snprintf(line, sizeof line, "N1[%d,%d]=%g", a, i, r.N1[a + (size_t)m * i]);
        QuillrunMessage(line);
        snprintf(line, sizeof line, "N2[%d,%d]=%g", a, i, r.N2[a + (size_t)m * i]);
        QuillrunMessage(line);
      }
    }
  }
  // Also refreshes r.v1 and r.v2, which the linear fallback in HandleImpulses reads as the values
  // at the saved states.
  e.derivatives();  // back to the unperturbed values
}

// C := A x B, A m x n, B n x m (both column-major), C m x m.
void multiply(double* C, const double* A, const double* B, int m, int n) {
  for (int c = 0; c < m; ++c)
    for (int row = 0; row < m; ++row) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += A[row + (size_t)m * k] * B[k + (size_t)n * c];
      C[row + (size_t)m * c] = sum;
      if (R().debug) {
        char line[96];
        snprintf(line, sizeof line, "N1M[%d,%d]=%g", row, c, sum);
        QuillrunMessage(line);
      }
    }
}

// A x = b in place; a failure is reported and b keeps what the solver left.
void solve(double* b, const double* A, int m) {
  ImpulseRecord& r = R();
  // The factorization destroys its matrix, so it works on a copy. InitI2 reserves 2 * m * m
  // doubles from N2M on, and the second half is this scratch space.
  double* copy = r.N2M + (size_t)m * m;  // scratch behind N2M
  memcpy(copy, A, sizeof(double) * (size_t)m * m);
  const int info = SolveLinearImpulse(b, copy, m);
  if (info != 0) {
    char line[96];
    snprintf(line, sizeof line, " Error solving Impulse-System! %d", info);
    QuillrunMessage(line);
  }
}

// Applies the Dirac impulses by moving the states along the edge in ever finer steps until two
// refinements agree. Each step compares an evaluation with pulses off against one with pulses on,
// and DiracUpdateState finally marks the edges as handled.
int diracStep(Evaluation& e) {
  ImpulseRecord& r = R();
  const int n = e.nx;
  memcpy(r.Xsaved, e.X, sizeof(double) * (size_t)n);
  // coarse: one pulse over the whole width
  r.diracStep = 0;
  // Must be copied before the pulsed evaluation, because both results come back in the same work
  // array.
  memcpy(r.base, e.derivatives(), sizeof(double) * (size_t)n);
  r.diracStep = 1;
  const double* F1 = e.derivatives();
  for (int i = 0; i < n; ++i) r.X0[i] = r.Xsaved[i] + (F1[i] - r.base[i]) / kPulse;
  int steps = 1;
  for (int refinement = 0, s = 2; refinement < kRefinements; ++refinement, s *= 2) {
    memcpy(e.X, r.Xsaved, sizeof(double) * (size_t)n);
    for (int k = 1; k <= s; ++k) {
      // Tells HeaviSide and DiracIntegral how far along the edge the step is: with s = 4 it takes
      // 0.25, 0.5, 0.75 and 1.
      r.fraction = (double)k / s;
      r.diracStep = 0;
      memcpy(r.base, e.derivatives(), sizeof(double) * (size_t)n);
      r.diracStep = 1;
      F1 = e.derivatives();
      // The operator answers edge * kPulse, so dividing by s * kPulse applies 1 / s of the jump,
      // and s steps add up to the full edge when its effect is constant.
      for (int i = 0; i < n; ++i) r.dX[i] = (F1[i] - r.base[i]) / (s * kPulse);
      for (int i = 0; i < n; ++i) e.X[i] += r.dX[i];
    }
    double change = 0.0;
    for (int i = 0; i < n; ++i) change += fabs(e.X[i] - r.X0[i]);
    memcpy(r.Xfine, e.X, sizeof(double) * (size_t)n);
    steps = s;
    // Has to leave before the copy below, since the extrapolation after the loop needs X0 to hold
    // the previous, coarser result.
    if (change < kTolerance) break;
    memcpy(r.X0, r.Xfine, sizeof(double) * (size_t)n);
  }
  // Extrapolates from two step sizes, which cancels an error proportional to the step: 1.10
  // followed by 1.05 gives 1.00.
  for (int i = 0; i < n; ++i) e.X[i] = 2.0 * r.Xfine[i] - r.X0[i];
  r.diracStep = 0;
  r.fraction = 0.0;
  if (r.debug) {
    char line[64];
    snprintf(line, sizeof line, "Handled dirac impulses by %d steps", steps);
    QuillrunMessage(line);
  }
  DiracUpdateState();
  return 1;
}

// Symmetric impulses only: the linear jump first, then the impulse path
// integrated in s = 2, 4, ... steps with M re-evaluated along it, lambda
// corrected after every refinement until v1 and the states settle.
void symmetricOnly(Evaluation& e, const int* active, int m, double* v1, double* v2) {
  ImpulseRecord& r = R();
  const int n = e.nx;
  debugLine("-v1");
  // First guess from the linear model: the jump that M and lambda produce should bring each v1 to
  // zero.
  for (int a = 0; a < m; ++a) r.lambda[a] = -v1[a];
  solve(r.lambda, r.N1M, m);
  // Starts from the saved states on every call, so the jump replaces the previous one and does not
  // add to it.
  auto jump = [&]() {
    memcpy(e.X, r.Xsaved, sizeof(double) * (size_t)n);
    for (int a = 0; a < m; ++a)
      for (int i = 0; i < n; ++i) e.X[i] += r.M[i + (size_t)n * a] * r.lambda[a];
  };
  jump();
  memcpy(r.X0, e.X, sizeof(double) * (size_t)n);  // the states of the previous refinement
  for (int refinement = 0, s = 2; refinement < kRefinements; ++refinement, s *= 2) {
    if (r.debug) {
      char line[64];
      snprintf(line, sizeof line, "Integrating symmetric with #steps=%d", s);
      QuillrunMessage(line);
    }
    memcpy(e.X, r.Xsaved, sizeof(double) * (size_t)n);
    // M is built up again in each refinement as the average over the path. Each step adds 1 / s of
    // the influence at the current states, so after 2 of 4 steps the jump covers about half of the
    // way.
    memset(r.M, 0, sizeof(double) * (size_t)n * m);
    for (int k = 0; k < s; ++k) {
      baseline(e, active, m, v1, v2);
      impulseInfluence(e, active, m, 1.0 / s, k > 0);
      jump();
    }
    baseline(e, active, m, v1, v2);
    double residual = 0.0;
    for (int a = 0; a < m; ++a) residual += fabs(v1[a]);
    double change = 0.0;
    for (int i = 0; i < n; ++i) change += fabs(e.X[i] - r.X0[i]);
    residual += change;
    if (r.debug) {
      char line[96];
      snprintf(line, sizeof line, "Residual: %g", residual);
      QuillrunMessage(line);
      traceVector("X+", e.X, n);
      snprintf(line, sizeof line, "Error: %g", change);
      QuillrunMessage(line);
    }
    // The last round also stops here, so lambda is not corrected without the states being
    // integrated for the new value.
    if (residual < kTolerance || refinement == kRefinements - 1) break;
    memcpy(r.X0, e.X, sizeof(double) * (size_t)n);
    stateInfluence(e, active, m, v1, v2);
    multiply(r.N1M, r.N1, r.M, m, n);
    for (int a = 0; a < m; ++a) r.correction[a] = v1[a];
    solve(r.correction, r.N1M, m);
    // A Newton-like correction: N1M is recomputed at the end point and tells how much lambda must
    // change to remove the v1 still left there.
    for (int a = 0; a < m; ++a) r.lambda[a] -= r.correction[a];
  }
}

}  // namespace

extern "C" {

ImpulseRecord quillrunImpulses = {};
int (*quillrunImpulseEvaluator)(double time, double* X, double* F) = nullptr;

// Must match the pointer walk in InitI2 term by term. With 1 impulse and 2 states it gives 6 + 3 +
// 7 + 12 doubles, plus the room for one int.
size_t ImpulseMemorySize(int count, int nStates) {
  const size_t m = count > 0 ? (size_t)count : 0, n = nStates > 0 ? (size_t)nStates : 0;
  return 3 * n * m + 3 * m * m + 7 * m + 6 * n + intsAsDoubles(m);
}

// Divides the caller's two blocks among the work arrays and keeps pointers into them, so both must
// outlive the impulse handling. The int block needs 4 * count elements. A second call changes only
// the debug setting and the count.
int InitI2(int count, int debug, double* memory, int* conditions) {
  ImpulseRecord& r = R();
  r.debug = debug;
  if (count <= 0) return 0;
  r.totalImpulses = count;
  if (r.allocated) return 0;
  if (!memory) {
    QuillrunMessage("Assertion failed: Impulsev1!=0");
    terminating_(nullptr);
    QuillrunError("Memory for Impulses");
    return 1;
  }
  if (!conditions) {
    QuillrunMessage("Assertion failed: condv!=0");
    terminating_(nullptr);
    QuillrunError("Memory for Impulses");
    return 1;
  }
  // The state count decides the layout below, so the dimensions have to be known before the memory
  // is divided.
  int nx = 0, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae;
  GetDimensions2(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae);
  debugLine("Allocating memory for impulse");
  const size_t m = (size_t)count, n = (size_t)(nx > 0 ? nx : 0);
  r.nStates = (int)n;
  double* p = memory;
  r.M = p, p += n * m;
  r.N1 = p, p += n * m;
  r.N2 = p, p += n * m;
  r.N1M = p, p += m * m;
  r.N2M = p, p += 2 * m * m;  // and the solver's scratch copy
  r.lambda = p, p += m;
  r.v1 = p, p += m;
  r.v2 = p, p += m;
  r.edge = p, p += m;
  // Unnamed space directly behind edge. HandleImpulses finds it as edge + totalImpulses, so
  // nothing may be placed between the two.
  p += 2 * m;  // v1 and v2 at the start of the sweep
  r.correction = p, p += m;
  r.X0 = p, p += n;
  r.dX = p, p += n;
  r.Xfine = p, p += n;
  r.Xsaved = p, p += n;
  r.base = p, p += n;
  p += n;
  // The int list goes last, so the double arrays before it need no extra alignment.
  r.active = (int*)p;
  r.kind = conditions;
  r.previousKind = conditions + m;
  r.symmetric = conditions + 2 * m;
  r.pivots = conditions + 3 * m;
  memset(r.kind, 0, sizeof(int) * m);
  memset(r.previousKind, 0, sizeof(int) * m);
  r.underEvaluation = -1;
  r.allocated = 1;
  return 0;
}

// Records the condition and its two values for HandleImpulses and answers the pulse only for the
// impulse being probed. In an ordinary evaluation it therefore adds 0.
double PositiveImpulse(int condition, int k, double v1, double v2) {
  if (!legal(k) || !inRange(k)) return 0.0;
  ImpulseRecord& r = R();
  // While HandleImpulses recomputes, the kinds are frozen: a perturbed state could flip a
  // condition and no longer fit the list of active impulses.
  if (!r.recomputing) r.kind[k] = condition ? 1 : 0;
  if (r.kind[k] == 0) return 0.0;
  r.previousKind[k] = 1;
  r.v1[k] = v1;
  r.v2[k] = v2;
  if (k == r.underEvaluation) {
    r.hit = 1;
    return kPulse;
  }
  return 0.0;
}

double SymmetricImpulse(int condition, int k, double v1) {
  if (!legal(k) || !inRange(k)) return 0.0;
  ImpulseRecord& r = R();
  if (!r.recomputing) r.kind[k] = condition ? 2 : 0;
  if (r.kind[k] == 0) return 0.0;
  r.previousKind[k] = 2;
  r.v1[k] = v1;
  // A zero target lets the sweeps treat both kinds alike: they drive v1 towards v2.
  r.v2[k] = 0.0;
  if (k == r.underEvaluation) {
    r.hit = 1;
    return kPulse;
  }
  return 0.0;
}

double DiracImpulse(int entering, int k, double value, double edge) {
  if (!legal(k) || !inRange(k)) return 0.0;
  ImpulseRecord& r = R();
  const int kind = entering ? 4 : 3;
  // An edge counts once: after DiracUpdateState has stored this kind, the operator answers 0 until
  // the direction changes.
  if (r.previousKind[k] == kind) return 0.0;
  r.kind[k] = kind;
  r.edge[k] = entering ? value : edge;
  if (r.diracStep) {
    r.hit = 1;
    return r.edge[k] * kPulse;
  }
  return 0.0;
}

double DiracIntegral(int entering, int k, double a, double b) {
  if (!legal(k) || !inRange(k)) return 0.0;
  ImpulseRecord& r = R();
  const int kind = entering ? 4 : 3;
  double answer = 0.0;
  // The part of the integral still ahead on the edge. Entering with a = 2 at fraction 0.25 gives
  // 1.5, and nothing is left at fraction 1.
  if (r.previousKind[k] != kind) answer = (1.0 - r.fraction) * (entering ? a : b);
  r.kind[k] = kind;
  return answer;
}

double HeaviSide(int entering, int k, double a, double b) {
  if (!legal(k) || !inRange(k)) return entering ? a : b;
  ImpulseRecord& r = R();
  const int kind = entering ? 4 : 3;
  if (r.previousKind[k] != kind) {
    // Blends from the old side to the new one along the edge. Entering with a = 1 and b = 0 at
    // fraction 0.25 gives 0.25; at fraction 1 the answer equals the one after the edge.
    const double answer = (1.0 - r.fraction) * (entering ? b : a) + r.fraction * (entering ? a : b);
    if (r.debug) {
      char line[128];
      snprintf(line, sizeof line, "Dirac Integral %d PreVal %g fraction %g", k, r.previousKind[k] * 1.0, r.fraction);
      QuillrunMessage(line);
    }
    r.kind[k] = kind;
    return answer;
  }
  return entering ? a : b;
}

void DiracUpdateState(void) {
  ImpulseRecord& r = R();
  debugLine("Called DiracUpdateState");
  for (int k = 0; r.kind && k < r.totalImpulses; ++k)
    if (r.kind[k] == 3 || r.kind[k] == 4) {
      if (r.debug) {
        char line[64];
        snprintf(line, sizeof line, "Updating Dirac %d to %d", k, r.kind[k]);
        QuillrunMessage(line);
      }
      // Ends the edge: from now on the Dirac operators compare equal for this direction. Positive
      // and symmetric impulses set previousKind themselves and are skipped here.
      r.previousKind[k] = r.kind[k];
    }
  r.fraction = 0.0;
}

// Solves A x = b by LU factorization for a column-major matrix. A is overwritten with its factors
// and b with the solution, and the pivots come from the block InitI2 received, so InitI2 must have
// run.
int SolveLinearImpulse(double* b, double* A, int n) {
  int info = 0;
  const int one = 1;
  int* pivots = R().pivots;
  dgetrf_(&n, &n, A, &n, pivots, &info);
  // A singular matrix ends here with b unchanged, so the caller still holds its right-hand side.
  if (info != 0) return info;
  dgetrs_("N", &n, &one, A, &n, pivots, b, &n, &info, 1);
  return info;
}

// Corrects X in place. Dirac edges are taken first and only in mode 0; positive and symmetric
// impulses are then solved from the influence matrices M and N. Answers the number of corrections,
// 0 if there was nothing to do, or -1 after a failed evaluation.
int HandleImpulses(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* work,
                   int* dims, char** cuser, int mode) {
  ImpulseRecord& r = R();
  if (!r.allocated || r.totalImpulses <= 0) return 0;
  if (r.debug) {
    char line[48];
    snprintf(line, sizeof line, "Called Handle %d", mode);
    QuillrunMessage(line);
  }
  Evaluation e{time, X, XD, U, DP, IP, LP, work, dims, cuser, r.nStates};
  const int n = r.nStates;
  int corrections = 0;
  int withEdge = 0;
  for (int k = 0; k < r.totalImpulses; ++k)
    if ((r.kind[k] == 3 || r.kind[k] == 4) && r.edge[k] != 0.0) {
      ++withEdge;
      if (r.debug) {
        char line[96];
        snprintf(line, sizeof line, "DiracImpulse size=%g edge=%s", r.edge[k], r.kind[k] == 4 ? "entering" : "leaving");
        QuillrunMessage(line);
      }
    }
  if (mode == 0 && withEdge > 0) corrections += diracStep(e);

  // positive and symmetric impulses
  int* active = r.active;
  int m = 0, positives = 0;
  for (int k = 0; k < r.totalImpulses; ++k)
    if (r.kind[k] == 1 || r.kind[k] == 2) {
      r.symmetric[m] = r.kind[k] == 2;
      positives += r.kind[k] == 1;
      active[m++] = k;
      if (r.debug) {
        char line[128];
        snprintf(line, sizeof line, "%sImpulse v1=%g v2=%g", r.kind[k] == 2 ? "Symmetric" : "Positive", r.v1[k],
                 r.v2[k]);
        QuillrunMessage(line);
      }
    }
  if (m == 0) return corrections;
  double* v1 = r.edge + r.totalImpulses;  // the two vectors behind edge
  double* v2 = v1 + r.totalImpulses;
  r.recomputing = 1;
  // Taken after the Dirac step, so falling back to these states keeps what that step did.
  memcpy(r.Xsaved, X, sizeof(double) * (size_t)n);
  baseline(e, active, m, v1, v2);
  debugLine("<<<<<<<<<<<<<<<Starting Calculation of M>>>>>>>>>>>>>>>>>>>");
  memset(r.M, 0, sizeof(double) * (size_t)n * m);
  impulseInfluence(e, active, m, 1.0, 0);
  debugLine("<<<<<<<<<<<<<<<Starting Calculation of N>>>>>>>>>>>>>>>>>>>");
  stateInfluence(e, active, m, v1, v2);
  multiply(r.N1M, r.N1, r.M, m, n);
  multiply(r.N2M, r.N2, r.M, m, n);
  int result = corrections;
  if (positives > 0) {
    bool changed = true;
    // Stops as soon as a sweep applies nothing, and after 2 * m sweeps at the latest. The
    // direction alternates, so that no impulse always goes first.
    for (int sweep = 0; changed && sweep < 2 * m; ++sweep) {
      changed = false;
      for (int step = 0; step < m; ++step) {
        const int a = (sweep % 2 == 0) ? step : m - 1 - step;
        const double d = r.N1M[a + (size_t)m * a];
        if (d == 0.0) continue;  // the impulse does not move its own condition
        // Chosen so that v1 lands on the present v2. With v1 = -3, v2 = 0 and d = 1.5, lambda is 2
        // and the new v1 is -3 + 2 * 1.5 = 0.
        double lambda = -(v1[a] - v2[a]) / d;
        // A positive impulse may only push, so a negative value is cut to 0; a symmetric one may
        // act in both directions.
        if (!r.symmetric[a] && lambda < 0.0) lambda = 0.0;
        if (lambda == 0.0) continue;
        changed = true;
        for (int i = 0; i < n; ++i) X[i] += lambda * r.M[i + (size_t)n * a];
        // Carries the jump into the other conditions through the linear model, which saves a model
        // evaluation for every step.
        for (int b = 0; b < m; ++b) {
          v1[b] += lambda * r.N1M[b + (size_t)m * a];
          v2[b] += lambda * r.N2M[b + (size_t)m * a];
        }
        ++result;
      }
    }
    if (changed) {
      // the sweeps ran out: the linear system from the saved states
      for (int a = 0; a < m; ++a) r.lambda[a] = r.v2[active[a]] - r.v1[active[a]];
      traceVector("v2-v1", r.lambda, m);
      solve(r.lambda, r.N1M, m);
      traceVector("Lambda", r.lambda, m);
      // The sweeps have already moved X, so the solution of the full system is applied to the
      // saved states instead.
      memcpy(X, r.Xsaved, sizeof(double) * (size_t)n);
      traceVector("X___", X, n);
      for (int a = 0; a < m; ++a) {
        if (!r.symmetric[a] && r.lambda[a] < 0.0) {
          debugLine("Negative Impulses ignored!");
          continue;
        }
        for (int i = 0; i < n; ++i) X[i] += r.lambda[a] * r.M[i + (size_t)n * a];
        ++result;
      }
    }
  } else {
    symmetricOnly(e, active, m, v1, v2);
    result += m;
  }
  // Lets the operators decide their kinds again; if this stayed set, later evaluations would keep
  // the old conditions.
  r.recomputing = 0;
  if (e.failed) {
    memcpy(X, r.Xsaved, sizeof(double) * (size_t)n);
    aprint(2, "Model evaluation failed while handling impulses: no impulse applied.");
    return -1;
  }
  if (result > 0) traceVector("Xnew", X, n);
  return result;
}

}  // extern "C"
