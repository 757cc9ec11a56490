// The older linear-system interface of generated models: clearing a system,
// a LINPACK solve with a singularity test, the LU / pivoted-QR solver without
// a held factorization and its reporting wrapper, and the column-by-column
// solver of an affine residual in reverse communication.
#include <math.h>
#include <string.h>

#include "qil_lapack.h"
#include "qil_linpack.h"
#include "qilf.h"
#include "qilf_msg.h"
#include "qin_runtime.h"

namespace {

// Where qillin_ stands between two calls (the InvRev word).
enum LinearRequest {
  kLinSolved = 0,       // the point holds the solution
  kLinNeedOrigin = 1,   // the residual at the origin is wanted
  kLinNeedColumn = 3    // the residual at the next unit vector is wanted
};

}  // namespace

extern "C" {

void qilres_(double* A, const int* lda, const int* n, double* b, int* error) {
  const int N = *n, LDA = *lda;
  if (LDA < N) {
    QuillrunMessageSeverity(1, "--- Too large matrix. MaxMat in dsmodel needs to be increased.");
    *error = 1;
    return;
  }
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) A[i + (size_t)j * LDA] = 0.0;
  for (int i = 0; i < N; ++i) b[i] = 0.0;
  *error = 0;
}

void qilsol_(double* A, const int* lda, const int* n, double* b, double* z, int* ipvt, int* error) {
  *error = 0;
  double rcond = 0.0;
  dgeco_(A, lda, n, ipvt, &rcond, z);
  // singular to working precision: rcond vanishes against 100
  const double test = 0.01 * rcond + 1.0;
  if (test <= 1.0) {
    QuillrunMessageSeverity(1, "--- Error in Quillon model:");
    QuillrunMessageSeverity(1, "---    System of equations is singular.");
    quillrunmessagedoubleSev_(1, "---   Condition number = ", &rcond, 25);
    *error = 1;
    return;
  }
  const int job = 0;
  dgesl_(A, lda, n, ipvt, b, &job);
}

int qillqr_(const int* options, double* A, const int* lda, const int* n, double* b, const double* tol, int* marks,
            double* work, int* pivots, int* info) {
  const int N = *n;
  const int nn = N * N;
  const int one = 1;
  *info = 0;
  if (*options != 0 && *options != 1) return 0;
  if (N < 1) return 0;

  if (*options == 0) {
    // LU of a copy; accepted when the condition test passes
    double* F = work;
    for (int j = 0; j < N; ++j) memcpy(F + (size_t)j * N, A + (size_t)j * *lda, sizeof(double) * N);
    const double anorm = dlange_("1", n, n, F, n, work + nn, 1);
    int finfo = 0;
    dgetrf_(n, n, F, n, pivots, &finfo);
    if (finfo == 0) {
      double rcond = 0.0;
      int cinfo = 0;
      dgecon_("1", n, F, n, &anorm, &rcond, work + nn, pivots + N, &cinfo, 1);
      if (*tol < rcond) {
        int sinfo = 0;
        dgetrs_("N", n, &one, F, n, pivots, b, n, &sinfo, 1);
        return 0;
      }
    }
  }

  // pivoted QR of the caller's matrix, in place
  *info = 1;
  for (int i = 0; i < N; ++i) {
    marks[i] = 0;
    pivots[i] = 0;
  }
  double* tau = work;
  int qinfo = 0;
  dgeqpf_(n, n, A, lda, pivots, tau, work + N, &qinfo);
  double scratch[1];
  dorm2r_("L", "T", n, &one, n, A, lda, tau, b, n, scratch, &qinfo, 1, 1);

  // rank: the leading columns whose condition estimate stays above tol
  const int LDA = *lda;
  double* xmin = work + N;
  double* xmax = work + 2 * N;
  int rank = A[0] != 0.0 ? 1 : 0;
  if (rank == 1) {
    xmin[0] = 1.0;
    xmax[0] = 1.0;
    double smin = fabs(A[0]);
    double smax = smin;
    while (rank < N) {
      const double* column = A + (size_t)rank * LDA;
      const double gamma = A[rank + (size_t)rank * LDA];
      double sminpr, s1, c1, smaxpr, s2, c2;
      const int job2 = 2, job1 = 1;
      dlaic1_(&job2, &rank, xmin, &smin, column, &gamma, &sminpr, &s1, &c1);
      dlaic1_(&job1, &rank, xmax, &smax, column, &gamma, &smaxpr, &s2, &c2);
      if (!(sminpr >= smaxpr * *tol)) break;
      for (int t = 0; t < rank; ++t) {
        xmin[t] *= s1;
        xmax[t] *= s2;
      }
      xmin[rank] = c1;
      xmax[rank] = c2;
      smin = sminpr;
      smax = smaxpr;
      ++rank;
    }
  }
  if (rank == N) *info = 0;

  // the part of Q'b outside the range must vanish
  for (int i = rank; i < N; ++i) {
    if (fabs(b[i]) > *tol) {
      *info = 2;
      return 0;
    }
    b[i] = 0.0;
    marks[pivots[i] - 1] = 1;
  }
  if (rank == 0) return 0;

  double* tau2 = work + N;
  if (rank < N) {
    int zinfo = 0;
    dtzrqf_(&rank, n, A, lda, tau2, &zinfo);
  }
  const double alpha = 1.0;
  dtrsm_("L", "U", "N", "N", &rank, &one, &alpha, A, lda, b, n, 1, 1, 1, 1);
  if (rank < N) {
    const int m = N - rank + 1;
    for (int i = 1; i <= rank; ++i)
      dlatzm_("L", &m, &one, A + (i - 1) + (size_t)rank * LDA, lda, tau2 + (i - 1), b + (i - 1), b + rank, n,
              scratch, 1);
  }
  // back to the caller's order of the unknowns
  double* placed = work + 2 * N;
  for (int i = 0; i < N; ++i) placed[i] = b[i];
  for (int i = 0; i < N; ++i) b[pivots[i] - 1] = placed[i];
  return 0;
}

void qilli1_(const int* systemNumber, const int* options, double* A, const int* lda, const int* n, double* b,
             const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork, int* error,
             const char* tag) {
  *error = 0;
  const double tol = 2.220446049250313e-9;
  const int N = *n;
  int info = 0;
  qillqr_(options, A, lda, n, b, &tol, iwork, work, iwork + N, &info);
  const double t = time ? *time : 0.0;
  if (info == 1) {
    if (!(eventFlag && *eventFlag == 1 && flagsWord && (*flagsWord & 0x1000))) return;
    quillrunmessagedoubleSev_(1, "... System of equations is singular at Time = ", &t, 46);
    if (tag)
      qil::msgf(1, "...    Linear system of equations: %.50s", tag);
    else
      QuillrunMessageIntSev_(1, "...    Linear system of equations number = ", systemNumber, 43);
    QuillrunMessageSeverity(1, "...    Variables X(i) which cannot be uniquely computed:");
    for (int i = 0; i < N; ++i)
      if (iwork[i] == 1) {
        const int index = i + 1;
        QuillrunMessageIntSev_(1, "...", &index, 3);
      }
    QuillrunMessageSeverity(1, "... Simulation continues with minimum norm solution.");
  } else if (info == 2) {
    QuillrunMessageSeverity(1, " ");
    quillrunmessagedoubleSev_(1, "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ", &t, 49);
    if (tag)
      qil::msgf(1, "   linear system of equations: %.50s", tag);
    else
      QuillrunMessageIntSev_(1, "   linear system of equations number = ", systemNumber, 39);
    QuillrunMessageSeverity(1, " ");
    *error = 1;
  }
}

void qillin_(int* invRev, const int* n, double* point, const double* residual, double* matrix, const int* lda,
             double* work, int* iwork, const double* time, const int* eventFlag, const int* flagsWord,
             const int* systemNumber, int* error, const char* tag) {
  const int N = *n, LDA = *lda;
  int& column = iwork[0];
  if (*invRev < 0) {
    // start: the residual at the origin first
    *error = 0;
    for (int i = 0; i < N; ++i) point[i] = 0.0;
    *invRev = kLinNeedOrigin;
    return;
  }
  if (*invRev == kLinNeedOrigin) {
    // residual holds f(0): keep -f(0) as the right-hand side
    for (int i = 0; i < N; ++i) work[i] = -residual[i];
    column = 1;
    for (int i = 0; i < N; ++i) point[i] = 0.0;
    if (N >= 1) point[0] = 1.0;
    *invRev = kLinNeedColumn;
    return;
  }
  if (*invRev == kLinNeedColumn) {
    // residual holds f(e_d): column d of the matrix is f(e_d) - f(0)
    const int d = column;
    for (int i = 0; i < N; ++i) matrix[i + (size_t)(d - 1) * LDA] = residual[i] + work[i];
    column = d + 1;
    if (d + 1 > N) {
      const int options = 0;
      qilli1_(systemNumber, &options, matrix, lda, n, work, time, eventFlag, flagsWord, work + N, iwork, error,
              tag);
      for (int i = 0; i < N; ++i) point[i] = work[i];
      *invRev = kLinSolved;
      return;
    }
    for (int i = 0; i < N; ++i) point[i] = 0.0;
    point[d] = 1.0;
    *invRev = kLinNeedColumn;
    return;
  }
  QuillrunMessageIntSev_(1, "... Wrong input argument of QILLIN, InvRev = ", invRev, 45);
  *error = 1;
  *invRev = kLinSolved;
}

}  // extern "C"
