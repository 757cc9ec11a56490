// The integrator layer over the installed BDF integrator library.
//
// The normal task is built from one-step calls, so that the step hook can
// run after every accepted step: after each step the solution is
// interpolated at tout once the step has passed it.  A root the one-step
// call finds beyond tout is held and returned by the next call (unless the
// integrator is re-initialised first).  The step limit counts the steps of
// one solve call, as the library's normal task does.
//
// No frame of this file owns anything with a destructor: errors of the
// model may unwind through it into a recovery slot.
#include "cvode_adapter.h"

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <klu.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <atomic>

#include "dense_lu.h"

static_assert(QCV_SUCCESS == CV_SUCCESS && QCV_ROOT_RETURN == CV_ROOT_RETURN && QCV_WARNING == CV_WARNING,
              "flag values");
static_assert(QCV_TOO_MUCH_WORK == CV_TOO_MUCH_WORK && QCV_TOO_CLOSE == CV_TOO_CLOSE &&
                  QCV_MEM_NULL == CV_MEM_NULL && QCV_RTFUNC_FAIL == CV_RTFUNC_FAIL &&
                  QCV_RHSFUNC_FAIL == CV_RHSFUNC_FAIL && QCV_ILL_INPUT == CV_ILL_INPUT &&
                  QCV_MEM_FAIL == CV_MEM_FAIL && QCV_CONV_FAILURE == CV_CONV_FAILURE &&
                  QCV_ERR_FAILURE == CV_ERR_FAILURE && QCV_TOO_MUCH_ACC == CV_TOO_MUCH_ACC &&
                  QCV_LSETUP_FAIL == CV_LSETUP_FAIL && QCV_LSOLVE_FAIL == CV_LSOLVE_FAIL &&
                  QCV_BAD_T == CV_BAD_T,
              "flag values");
static_assert(sizeof(realtype) == sizeof(double), "double precision build");

namespace {

struct Adapter {
  SUNContext context;
  void* cvode;
  N_Vector y;  // over the caller's storage
  SUNMatrix matrix;
  SUNLinearSolver solver;
  long n;
  void* user;
  QcvRhsFn rhs;
  QcvRootFn root;
  QcvEwtFn ewt;
  QcvDenseJacFn jac;
  StepEventHook hook;
  QcvErrHandlerFn errHandler;
  void* errData;
  int (*sparseReInit)(void*);
  int (*sparseFree)(void*);
  long maxSteps;  // per solve call; <= 0 as the library: 0 default, < 0 none
  int maxOrder;
  int holding;      // a root beyond the last tout is held
  double heldTime;
  int rootPending;  // the library returned a root and has not searched past it
  int fresh;        // (re)initialised and not yet stepped: the linear solver's
                    // counters still hold the previous run's values
  double* jacobian;  // the last Jacobian (n x n, column-major)
  int jacobianHeld;
};

const long kDefaultMaxSteps = 500;

Adapter* adapterOf(void* mem) { return (Adapter*)mem; }

void reportNull(const char* function) {
  fprintf(stderr, "\n[CVODE ERROR]  %s\n  cvode_mem = NULL illegal.\n\n", function);
}

void report(Adapter* a, int code, const char* function, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (a->errHandler)
    a->errHandler(code, "CVODE", function, text, a->errData);
  else
    fprintf(stderr, "\n[CVODE ERROR]  %s\n  %s\n\n", function, text);
}

// ---- callbacks handed to the library ----------------------------------------

int rhsThunk(realtype t, N_Vector y, N_Vector ydot, void* data) {
  Adapter* a = adapterOf(data);
  return a->rhs(t, N_VGetArrayPointer_Serial(y), N_VGetArrayPointer_Serial(ydot), a->user);
}

int rootThunk(realtype t, N_Vector y, realtype* gout, void* data) {
  Adapter* a = adapterOf(data);
  return a->root(t, N_VGetArrayPointer_Serial(y), gout, a->user);
}

int ewtThunk(N_Vector y, N_Vector ewt, void* data) {
  Adapter* a = adapterOf(data);
  return a->ewt(N_VGetArrayPointer_Serial(y), N_VGetArrayPointer_Serial(ewt), (long)N_VGetLength_Serial(y), a->user);
}

int jacThunk(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void* data, N_Vector tmp1, N_Vector tmp2,
             N_Vector tmp3) {
  Adapter* a = adapterOf(data);
  return a->jac(a->n, t, N_VGetArrayPointer_Serial(y), N_VGetArrayPointer_Serial(fy), SUNDenseMatrix_Data(J),
                a->user, N_VGetArrayPointer_Serial(tmp1), N_VGetArrayPointer_Serial(tmp2),
                N_VGetArrayPointer_Serial(tmp3));
}

void errThunk(int code, const char* module, const char* function, char* message, void* data) {
  Adapter* a = adapterOf(data);
  if (a->errHandler)
    a->errHandler(code, module, function, message, a->errData);
  else
    fprintf(stderr, "\n[%s %s]  %s\n  %s\n\n", module, code == CV_WARNING ? "WARNING" : "ERROR", function, message);
}

// ---- linear solver: the blocked dense LU, or a sparse LU over a pattern -------

// Order from which a given Jacobian pattern is factorised sparse: on the
// building's Newton matrices the sparse LU is faster from one floor (54
// states) on; smaller systems stay dense.  Changed only by measurements
// (qcvSetSparseFromOrder).
const long kSparseFromOrder = 50;
std::atomic<long> sparseFromOrder{kSparseFromOrder};

struct LuContent {
  int n;
  int* pivots;
  double* work;
  sunindextype lastFlag;
  // sparse form: the pattern of the Newton matrix (Jacobian pattern with
  // the diagonal), its values gathered from the dense matrix
  int nonZeros;
  int* columnStart;
  int* rowIndex;
  double* values;
  klu_symbolic* symbolic;
  klu_numeric* numeric;
  double fullRcond;  // pivot estimate of the last full factorisation
  int valuesFormed;  // values hold the Newton matrix the next set-up factorises
  klu_common common;
};

LuContent* luOf(SUNLinearSolver s) { return (LuContent*)s->content; }

SUNLinearSolver_Type luType(SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID luId(SUNLinearSolver) { return SUNLINEARSOLVER_CUSTOM; }

int luInitialize(SUNLinearSolver s) {
  luOf(s)->lastFlag = 0;
  return SUNLS_SUCCESS;
}

int sparseSetup(LuContent* lu, const double* a) {
  const int n = lu->n;
  if (!lu->valuesFormed)
    for (int j = 0; j < n; ++j)
      for (int k = lu->columnStart[j]; k < lu->columnStart[j + 1]; ++k)
        lu->values[k] = a[lu->rowIndex[k] + (size_t)n * j];
  lu->valuesFormed = 0;
  if (!lu->symbolic) {
    lu->symbolic = klu_analyze(n, lu->columnStart, lu->rowIndex, &lu->common);
    if (!lu->symbolic) return SUNLS_PACKAGE_FAIL_UNREC;
  }
  // Refactorisation with the pivots of the last full factorisation, unless
  // its pivots have grown much worse than those were.
  if (lu->numeric) {
    if (klu_refactor(lu->columnStart, lu->rowIndex, lu->values, lu->symbolic, lu->numeric, &lu->common) &&
        klu_rcond(lu->symbolic, lu->numeric, &lu->common) && lu->common.rcond > 1e-3 * lu->fullRcond)
      return SUNLS_SUCCESS;
    klu_free_numeric(&lu->numeric, &lu->common);
  }
  lu->numeric = klu_factor(lu->columnStart, lu->rowIndex, lu->values, lu->symbolic, &lu->common);
  if (!lu->numeric) return lu->common.status == KLU_SINGULAR ? SUNLS_LUFACT_FAIL : SUNLS_PACKAGE_FAIL_UNREC;
  lu->fullRcond = klu_rcond(lu->symbolic, lu->numeric, &lu->common) ? lu->common.rcond : 0.0;
  return SUNLS_SUCCESS;
}

int luSetup(SUNLinearSolver s, SUNMatrix A) {
  LuContent* lu = luOf(s);
  if (SUNDenseMatrix_Rows(A) != lu->n || SUNDenseMatrix_Columns(A) != lu->n) {
    lu->lastFlag = SUNLS_ILL_INPUT;
    return SUNLS_ILL_INPUT;
  }
  if (lu->nonZeros > 0) {
    const int flag = sparseSetup(lu, SUNDenseMatrix_Data(A));
    lu->lastFlag = flag;
    return flag;
  }
  int info = qinDenseLuFactor(lu->n, SUNDenseMatrix_Data(A), lu->pivots, lu->work);
  lu->lastFlag = info;
  if (info > 0) return SUNLS_LUFACT_FAIL;  // singular: recoverable
  if (info < 0) return SUNLS_PACKAGE_FAIL_UNREC;
  return SUNLS_SUCCESS;
}

int luSolve(SUNLinearSolver s, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  LuContent* lu = luOf(s);
  double* xd = N_VGetArrayPointer_Serial(x);
  const double* bd = N_VGetArrayPointer_Serial(b);
  if (xd != bd) memcpy(xd, bd, sizeof(double) * (size_t)lu->n);
  if (lu->nonZeros > 0) {
    if (!lu->numeric || !klu_solve(lu->symbolic, lu->numeric, lu->n, 1, xd, &lu->common)) {
      lu->lastFlag = SUNLS_PACKAGE_FAIL_UNREC;
      return SUNLS_PACKAGE_FAIL_UNREC;
    }
    lu->lastFlag = 0;
    return SUNLS_SUCCESS;
  }
  qinDenseLuSolve(lu->n, SUNDenseMatrix_Data(A), lu->pivots, xd);
  lu->lastFlag = 0;
  return SUNLS_SUCCESS;
}

sunindextype luLastFlag(SUNLinearSolver s) { return luOf(s)->lastFlag; }

int luSpace(SUNLinearSolver s, long* realWords, long* intWords) {
  *realWords = (long)qinDenseLuWorkSize(luOf(s)->n);
  *intWords = 2 + luOf(s)->n;
  return SUNLS_SUCCESS;
}

void freeSparse(LuContent* lu) {
  if (lu->numeric) klu_free_numeric(&lu->numeric, &lu->common);
  if (lu->symbolic) klu_free_symbolic(&lu->symbolic, &lu->common);
  free(lu->columnStart);
  free(lu->rowIndex);
  free(lu->values);
  lu->columnStart = lu->rowIndex = nullptr;
  lu->values = nullptr;
  lu->nonZeros = 0;
}

// The Newton matrix's pattern from the Jacobian's (compressed columns,
// 0-based), with every diagonal entry added.  0, or -1 when out of memory.
int setSparsePattern(LuContent* lu, const int* columnStart, const int* rowIndex) {
  freeSparse(lu);
  const int n = lu->n;
  const int bound = columnStart[n] + n;
  lu->columnStart = (int*)malloc(sizeof(int) * ((size_t)n + 1));
  lu->rowIndex = (int*)malloc(sizeof(int) * (size_t)bound);
  lu->values = (double*)malloc(sizeof(double) * (size_t)bound);
  if (!lu->columnStart || !lu->rowIndex || !lu->values) {
    freeSparse(lu);
    return -1;
  }
  int k = 0;
  for (int j = 0; j < n; ++j) {
    lu->columnStart[j] = k;
    int diagonal = 0;
    for (int p = columnStart[j]; p < columnStart[j + 1]; ++p) {
      const int r = rowIndex[p];
      if (!diagonal && r > j) {
        lu->rowIndex[k++] = j;
        diagonal = 1;
      }
      if (r == j) diagonal = 1;
      lu->rowIndex[k++] = r;
    }
    if (!diagonal) lu->rowIndex[k++] = j;
  }
  lu->columnStart[n] = k;
  lu->nonZeros = k;
  return 0;
}

int luFree(SUNLinearSolver s) {
  if (!s) return SUNLS_SUCCESS;
  LuContent* lu = luOf(s);
  if (lu) {
    freeSparse(lu);
    free(lu->pivots);
    free(lu->work);
    free(lu);
    s->content = nullptr;
  }
  SUNLinSolFreeEmpty(s);
  return SUNLS_SUCCESS;
}

SUNLinearSolver newLuSolver(long n, SUNContext context) {
  SUNLinearSolver s = SUNLinSolNewEmpty(context);
  if (!s) return nullptr;
  LuContent* lu = (LuContent*)calloc(1, sizeof(LuContent));
  if (!lu) {
    SUNLinSolFreeEmpty(s);
    return nullptr;
  }
  s->content = lu;
  lu->n = (int)n;
  klu_defaults(&lu->common);
  lu->pivots = (int*)calloc((size_t)n + 1, sizeof(int));
  lu->work = (double*)malloc(sizeof(double) * qinDenseLuWorkSize((int)n));
  if (!lu->pivots || !lu->work) {
    luFree(s);
    return nullptr;
  }
  s->ops->gettype = luType;
  s->ops->getid = luId;
  s->ops->initialize = luInitialize;
  s->ops->setup = luSetup;
  s->ops->solve = luSolve;
  s->ops->lastflag = luLastFlag;
  s->ops->space = luSpace;
  s->ops->free = luFree;
  return s;
}

// The Newton matrix I - gamma J from the held Jacobian, a new one when the
// integrator asks for it.  With a sparse pattern only its entries are
// formed, straight into the factorisation's values; the dense matrix is
// then left as it is.
int linearSystemThunk(realtype t, N_Vector y, N_Vector fy, SUNMatrix A, booleantype jok, booleantype* jcur,
                      realtype gamma, void* data, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3) {
  Adapter* a = adapterOf(data);
  const long n = a->n;
  double* J = a->jacobian;
  // gamma is the step size times a method coefficient.  When derivatives
  // overflow the library's weighted norms, its initial step estimate is 0
  // and the step size then turns NaN; the library's Jacobian-age test then
  // always passes, so its Newton solver would retry with this matrix forever.
  if (!isfinite(gamma) || gamma == 0.0) {
    report(a, CV_LSETUP_FAIL, "CVode",
           "At t = %lg, the step size is 0 or not a number (gamma = %lg): the derivatives are too large for the "
           "integrator's arithmetic.",
           t, gamma);
    return -1;
  }
  if (!jok || !a->jacobianHeld) {
    *jcur = SUNTRUE;
    a->jacobianHeld = 0;
    memset(J, 0, sizeof(double) * (size_t)n * (size_t)n);
    const int r =
        a->jac(n, t, N_VGetArrayPointer_Serial(y), N_VGetArrayPointer_Serial(fy), J, a->user,
               N_VGetArrayPointer_Serial(tmp1), N_VGetArrayPointer_Serial(tmp2), N_VGetArrayPointer_Serial(tmp3));
    if (r != 0) return r < 0 ? -1 : 1;
    a->jacobianHeld = 1;
  } else {
    *jcur = SUNFALSE;
  }
  const double c = -gamma;
  LuContent* lu = luOf(a->solver);
  if (lu->nonZeros > 0) {
    for (long j = 0; j < n; ++j)
      for (int k = lu->columnStart[j]; k < lu->columnStart[j + 1]; ++k) {
        const int i = lu->rowIndex[k];
        double v = J[i + (size_t)n * j];
        v *= c;
        if (i == j) v += 1.0;
        lu->values[k] = v;
      }
    lu->valuesFormed = 1;
    return 0;
  }
  double* M = SUNDenseMatrix_Data(A);
  for (long j = 0; j < n; ++j)
    for (long i = 0; i < n; ++i) {
      double v = J[i + (size_t)n * j];
      v *= c;
      if (i == j) v += 1.0;
      M[i + (size_t)n * j] = v;
    }
  return 0;
}

// Solution at t inside the last step, into the caller's storage.
int interpolate(Adapter* a, double t) { return CVodeGetDky(a->cvode, t, 0, a->y); }

}  // namespace

extern "C" {

void* qcvCreate(void) {
  Adapter* a = (Adapter*)calloc(1, sizeof(Adapter));
  if (!a) return nullptr;
  if (SUNContext_Create(nullptr, &a->context) != 0) {
    free(a);
    return nullptr;
  }
  a->cvode = CVodeCreate(CV_BDF, a->context);
  if (!a->cvode) {
    SUNContext_Free(&a->context);
    free(a);
    return nullptr;
  }
  CVodeSetUserData(a->cvode, a);
  CVodeSetErrHandlerFn(a->cvode, errThunk, a);
  a->maxSteps = kDefaultMaxSteps;
  return a;
}

void qcvFree(void** mem) {
  if (!mem || !*mem) return;
  Adapter* a = adapterOf(*mem);
  if (a->cvode) CVodeFree(&a->cvode);
  if (a->solver) SUNLinSolFree(a->solver);
  if (a->matrix) SUNMatDestroy(a->matrix);
  free(a->jacobian);
  if (a->y) N_VDestroy(a->y);
  SUNContext_Free(&a->context);
  free(a);
  *mem = nullptr;
}

int qcvInit(void* mem, QcvRhsFn f, double t0, double* y, long n) {
  if (!mem) {
    reportNull("CVodeInit");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  if (!f || !y || n <= 0) {
    report(a, CV_ILL_INPUT, "CVodeInit", "Illegal input.");
    return CV_ILL_INPUT;
  }
  if (a->y) {
    report(a, CV_ILL_INPUT, "CVodeInit", "The integrator is already initialised.");
    return CV_ILL_INPUT;
  }
  a->y = N_VMake_Serial((sunindextype)n, y, a->context);
  if (!a->y) return CV_MEM_FAIL;
  a->n = n;
  a->rhs = f;
  int flag = CVodeInit(a->cvode, rhsThunk, t0, a->y);
  a->maxOrder = 0;
  a->holding = 0;
  a->rootPending = 0;
  a->sparseReInit = nullptr;
  a->sparseFree = nullptr;
  return flag;
}

int qcvReInit(void* mem, double t0) {
  if (!mem) {
    reportNull("CVodeReInit");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  if (!a->y) {
    report(a, CV_NO_MALLOC, "CVodeReInit", "Attempt to call before CVodeInit.");
    return CV_NO_MALLOC;
  }
  a->maxOrder = 0;
  a->holding = 0;
  a->rootPending = 0;
  a->fresh = 1;
  // The restarted integration factorises its first Newton matrix in full:
  // pivots of the run before the restart would make its results depend on
  // that run (a restored state would not repeat in a fresh instance).
  if (a->solver) {
    LuContent* lu = luOf(a->solver);
    if (lu->numeric) klu_free_numeric(&lu->numeric, &lu->common);
  }
  return CVodeReInit(a->cvode, t0, a->y);
}

int qcvSetUserData(void* mem, void* user) {
  if (!mem) {
    reportNull("CVodeSetUserData");
    return CV_MEM_NULL;
  }
  adapterOf(mem)->user = user;
  return CV_SUCCESS;
}

int qcvWFtolerances(void* mem, QcvEwtFn efun) {
  if (!mem) {
    reportNull("CVodeWFtolerances");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  a->ewt = efun;
  return CVodeWFtolerances(a->cvode, efun ? ewtThunk : nullptr);
}

int qcvSetNonlinConvCoef(void* mem, double coefficient) {
  if (!mem) {
    reportNull("CVodeSetNonlinConvCoef");
    return CV_MEM_NULL;
  }
  return CVodeSetNonlinConvCoef(adapterOf(mem)->cvode, coefficient);
}

int qcvRootInit(void* mem, int nrtfn, QcvRootFn g) {
  if (!mem) {
    reportNull("CVodeRootInit");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  a->root = g;
  return CVodeRootInit(a->cvode, g ? nrtfn : 0, g ? rootThunk : nullptr);
}

int qcvDense(void* mem, long n) {
  if (!mem) {
    reportNull("CVDense");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  if (!a->y || n != a->n) {
    report(a, CV_ILL_INPUT, "CVDense", "Illegal input.");
    return CV_ILL_INPUT;
  }
  if (a->solver) {
    report(a, CV_ILL_INPUT, "CVDense", "A linear solver is already attached.");
    return CV_ILL_INPUT;
  }
  a->matrix = SUNDenseMatrix((sunindextype)n, (sunindextype)n, a->context);
  if (!a->matrix) return CV_MEM_FAIL;
  a->jacobian = (double*)malloc(sizeof(double) * (size_t)n * (size_t)n);
  a->jacobianHeld = 0;
  a->solver = a->jacobian ? newLuSolver(n, a->context) : nullptr;
  if (!a->solver) {
    SUNMatDestroy(a->matrix);
    a->matrix = nullptr;
    free(a->jacobian);
    a->jacobian = nullptr;
    return CV_MEM_FAIL;
  }
  int flag = CVodeSetLinearSolver(a->cvode, a->solver, a->matrix);
  if (flag != CVLS_SUCCESS) {
    SUNLinSolFree(a->solver);
    SUNMatDestroy(a->matrix);
    free(a->jacobian);
    a->solver = nullptr;
    a->matrix = nullptr;
    a->jacobian = nullptr;
  }
  return flag;
}

int qcvSetJacobianPattern(void* mem, const int* columnStart, const int* rowIndex) {
  if (!mem) {
    reportNull("qcvSetJacobianPattern");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  if (!a->solver || !columnStart || !rowIndex) {
    report(a, CV_ILL_INPUT, "qcvSetJacobianPattern", "Illegal input.");
    return CV_ILL_INPUT;
  }
  LuContent* lu = luOf(a->solver);
  if (a->n < sparseFromOrder.load(std::memory_order_relaxed)) {
    freeSparse(lu);
    return CV_SUCCESS;
  }
  return setSparsePattern(lu, columnStart, rowIndex) == 0 ? CV_SUCCESS : CV_MEM_FAIL;
}

void qcvSetSparseFromOrder(long order) {
  sparseFromOrder.store(order > 0 ? order : kSparseFromOrder, std::memory_order_relaxed);
}

int qcvSparseNonZeros(void* mem) {
  if (!mem || !adapterOf(mem)->solver) return 0;
  return luOf(adapterOf(mem)->solver)->nonZeros;
}

int qcvSetDenseJacFn(void* mem, QcvDenseJacFn jac) {
  if (!mem) {
    reportNull("CVDlsSetDenseJacFn");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  a->jac = jac;
  a->jacobianHeld = 0;
  int flag = CVodeSetJacFn(a->cvode, jac ? jacThunk : nullptr);
  // the Newton matrix is formed here, from the Jacobian the layer holds
  if (flag == CV_SUCCESS && jac && a->jacobian) flag = CVodeSetLinSysFn(a->cvode, linearSystemThunk);
  return flag;
}

int qcvSetMaxNumSteps(void* mem, long maxSteps) {
  if (!mem) {
    reportNull("CVodeSetMaxNumSteps");
    return CV_MEM_NULL;
  }
  adapterOf(mem)->maxSteps = maxSteps == 0 ? kDefaultMaxSteps : maxSteps;
  return CV_SUCCESS;
}

int qcvSetMaxNonlinIters(void* mem, int maxIterations) {
  if (!mem) {
    reportNull("CVodeSetMaxNonlinIters");
    return CV_MEM_NULL;
  }
  return CVodeSetMaxNonlinIters(adapterOf(mem)->cvode, maxIterations);
}

int qcvSetMaxErrTestFails(void* mem, int maxFailures) {
  if (!mem) {
    reportNull("CVodeSetMaxErrTestFails");
    return CV_MEM_NULL;
  }
  return CVodeSetMaxErrTestFails(adapterOf(mem)->cvode, maxFailures);
}

int qcvSetErrHandlerFn(void* mem, QcvErrHandlerFn handler, void* data) {
  if (!mem) {
    reportNull("CVodeSetErrHandlerFn");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  a->errHandler = handler;
  a->errData = data;
  return CV_SUCCESS;
}

int qcvSetInitStep(void* mem, double h) {
  if (!mem) {
    reportNull("CVodeSetInitStep");
    return CV_MEM_NULL;
  }
  return CVodeSetInitStep(adapterOf(mem)->cvode, h);
}

int qcvSolve(void* mem, double tout, double* tret) {
  if (!mem) {
    reportNull("CVode");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  if (!a->y) {
    report(a, CV_NO_MALLOC, "CVode", "Attempt to call before CVodeInit.");
    return CV_NO_MALLOC;
  }
  double tn = 0.0;
  long steps = 0;
  CVodeGetCurrentTime(a->cvode, &tn);
  CVodeGetNumSteps(a->cvode, &steps);

  // A root found beyond the previous tout.
  if (a->holding) {
    if (a->heldTime <= tout) {
      a->holding = 0;
      int flag = interpolate(a, a->heldTime);
      if (flag != CV_SUCCESS) return flag;
      *tret = a->heldTime;
      return CV_ROOT_RETURN;
    }
    int flag = interpolate(a, tout);
    if (flag != CV_SUCCESS) return flag;
    *tret = tout;
    return CV_SUCCESS;
  }
  // The last step already passed tout and was searched for roots.
  if (steps > 0 && !a->rootPending && tn >= tout) {
    int flag = interpolate(a, tout);
    if (flag != CV_SUCCESS) return flag;
    *tret = tout;
    return CV_SUCCESS;
  }

  long taken = 0;
  long idle = 0;  // returns in a row without a step
  long still = 0;  // steps in a row that left the time where it was
  for (;;) {
    if ((a->maxSteps > 0 && taken >= a->maxSteps) || idle > 1000) {
      CVodeGetCurrentTime(a->cvode, &tn);
      report(a, CV_TOO_MUCH_WORK, "CVode", "At t = %lg, mxstep steps taken before reaching tout.", tn);
      *tret = tn;  // the solution at tn is in the storage
      return CV_TOO_MUCH_WORK;
    }
    long before = 0, after = 0;
    CVodeGetNumSteps(a->cvode, &before);
    double t = tn;
    a->fresh = 0;
    int flag = CVode(a->cvode, tout, a->y, &t, CV_ONE_STEP);
    CVodeGetNumSteps(a->cvode, &after);
    const bool stepped = after > before;
    idle = stepped ? 0 : idle + 1;
    if (stepped) {
      ++taken;
      int q = 0;
      if (CVodeGetLastOrder(a->cvode, &q) == CV_SUCCESS && q > a->maxOrder) a->maxOrder = q;
      // A step size below the resolution of the time (t + h == t) advances
      // nothing; the library would spend its whole step budget so.
      still = t == tn ? still + 1 : 0;
      if (still >= QCV_NO_PROGRESS_STEPS && flag == CV_SUCCESS) {
        *tret = t;
        return QCV_NO_PROGRESS;
      }
    }
    a->rootPending = 0;
    if (flag == CV_ROOT_RETURN) {
      a->rootPending = 1;
      if (t <= tout) {
        *tret = t;
        return CV_ROOT_RETURN;
      }
      a->holding = 1;
      a->heldTime = t;
      flag = interpolate(a, tout);
      if (flag != CV_SUCCESS) return flag;
      *tret = tout;
      return CV_SUCCESS;
    }
    if (flag < 0) {
      *tret = t;
      return flag;
    }
    const bool stop = stepped && a->hook && a->hook(a->user) != 0;
    if (t >= tout) {
      flag = interpolate(a, tout);
      if (flag != CV_SUCCESS) return flag;
      *tret = tout;
      return stop ? CV_ROOT_RETURN : CV_SUCCESS;
    }
    if (stop) {
      *tret = t;
      return CV_ROOT_RETURN;
    }
    tn = t;
  }
}

int qcvGetCurrentStep(void* mem, double* h) {
  if (!mem) {
    reportNull("CVodeGetCurrentStep");
    return CV_MEM_NULL;
  }
  return CVodeGetCurrentStep(adapterOf(mem)->cvode, h);
}

int qcvGetCurrentTime(void* mem, double* t) {
  if (!mem) {
    reportNull("CVodeGetCurrentTime");
    return CV_MEM_NULL;
  }
  return CVodeGetCurrentTime(adapterOf(mem)->cvode, t);
}

int qcvGetErrWeights(void* mem, double* weights) {
  if (!mem) {
    reportNull("CVodeGetErrWeights");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  if (!a->y) return CV_NO_MALLOC;
  N_Vector w = N_VMake_Serial((sunindextype)a->n, weights, a->context);
  if (!w) return CV_MEM_FAIL;
  int flag = CVodeGetErrWeights(a->cvode, w);
  N_VDestroy(w);
  return flag;
}

#define QCV_COUNTER(name, call)                       \
  int name(void* mem, long* count) {                  \
    if (!mem) {                                       \
      reportNull(#call);                              \
      return CV_MEM_NULL;                             \
    }                                                 \
    long value = 0;                                   \
    int flag = call(adapterOf(mem)->cvode, &value);   \
    *count = value;                                   \
    return flag;                                      \
  }

QCV_COUNTER(qcvGetNumRhsEvals, CVodeGetNumRhsEvals)
QCV_COUNTER(qcvGetNumNonlinSolvIters, CVodeGetNumNonlinSolvIters)
QCV_COUNTER(qcvGetNumNonlinSolvConvFails, CVodeGetNumNonlinSolvConvFails)
QCV_COUNTER(qcvGetNumGEvals, CVodeGetNumGEvals)
QCV_COUNTER(qcvGetNumSteps, CVodeGetNumSteps)
QCV_COUNTER(qcvGetNumLinSolvSetups, CVodeGetNumLinSolvSetups)

#undef QCV_COUNTER

int qcvGetNumJacEvals(void* mem, long* count) {
  if (!mem) {
    reportNull("CVDlsGetNumJacEvals");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  long value = 0;
  int flag = CVodeGetNumJacEvals(a->cvode, &value);
  *count = a->fresh ? 0 : value;
  return flag;
}

int qcvGetTolScaleFactor(void* mem, double* factor) {
  if (!mem) {
    reportNull("CVodeGetTolScaleFactor");
    return CV_MEM_NULL;
  }
  return CVodeGetTolScaleFactor(adapterOf(mem)->cvode, factor);
}

char* qcvGetReturnFlagName(long flag) {
  if (flag == QCV_NO_PROGRESS) {
    static const char kName[] = "QCV_NO_PROGRESS";
    char* name = (char*)malloc(sizeof kName);
    if (name) memcpy(name, kName, sizeof kName);
    return name;
  }
  return CVodeGetReturnFlagName(flag);
}

int CVodeStepRootInit(void* mem, StepEventHook hook) {
  if (!mem) {
    reportNull("CVodeStepRootInit");
    return CV_MEM_NULL;
  }
  adapterOf(mem)->hook = hook;
  return CV_SUCCESS;
}

int CVodeGetMaxOrder(void* mem, int* order) {
  if (!mem) {
    reportNull("CVodeGetMaxOrder");
    return CV_MEM_NULL;
  }
  *order = adapterOf(mem)->maxOrder;
  return CV_SUCCESS;
}

int CVodeReInitSuperLUMT(void* mem) {
  if (!mem) {
    reportNull("CVodeReInitSuperLUMT");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  return a->sparseReInit ? a->sparseReInit(a->user) : CV_SUCCESS;
}

int CVodeFreeSuperLUMTGlobalData(void* mem) {
  if (!mem) {
    reportNull("CVodeFreeSuperLUMTGlobalData");
    return CV_MEM_NULL;
  }
  Adapter* a = adapterOf(mem);
  return a->sparseFree ? a->sparseFree(a->user) : CV_SUCCESS;
}

}  // extern "C"
