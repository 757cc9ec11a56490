// Dense linear systems A x = b: optional equilibration, LU with a
// reciprocal-condition test, and otherwise a rank-revealing complete
// orthogonal factorization with the minimum-norm solution, accepted only
// when its residual is small.  The factorization is kept in the caller's
// work arrays between calls and reused while the state word holds it.
#include <float.h>
#include <math.h>
#include <string.h>

#include "qil_lapack.h"
#include "qilf.h"
#include "qilf_msg.h"
#include "qilmach.h"
#include "qin_runtime.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

// LAPACK resolves dlamch_ and xerbla_ from whichever definition the link
// meets first; referencing ours here makes the linker take them from this
// library before it scans the LAPACK archive.
__attribute__((used)) void* const kLinkOwnMachineConstants[] = {(void*)&dlamch_, (void*)&dlamc3_,
                                                                   (void*)&xerbla_};

// The strict comparison refuses DBL_MAX itself along with NaN and the infinities.
bool isRegular(double v) { return !isnan(v) && fabs(v) < 1.7976931348623157e308; }

// Names over 140 characters are cut and marked with dots, so the longest line is 146 characters
// plus the terminator and fits the 200-byte buffer in qilli5_.
void nameLine(char* buf, int size, const char* name) {
  const int len = (int)strlen(name);
  if (len > 140)
    snprintfC(buf, size, "%.140s... = ", name);
  else
    snprintfC(buf, size, "%s = ", name);
}

}  // namespace

extern "C" {

// Solves in place: b enters as the right-hand side and leaves as x. info becomes 0 for a full-rank
// solve, 1 for an accepted minimum-norm solution and 2 for a rejected one. The low two bits of
// state name the held factorization (0 none, 1 LU, 2 orthogonal); 0x100 and 0x200 record row and
// column scaling. Nothing compares A with what was factored, so a caller that changes A must clear
// the low bits, and must leave work and pivots alone while they are set.
int qillqr5_(const int* options, const double* A, const int* lda, const int* n, double* b, const double* x0,
             const double* tol, int* pivots, double* work, int* marks, int* state, int* info,
             const int* systemNumber, const char* const* names, const int* relax, const double* residualScale) {
  const int N = *n;
  const int LDA = *lda;
  const int nn = N * N;
  const int one = 1;
  const int sys = systemNumber ? *systemNumber : 0;
  // work holds N*N + 6*N doubles. F, tau, tau2, R and C must survive between calls, while resid
  // and savedRhs reuse the space of xmin and xmax, which matter only during the rank search. R
  // starts at nn + 4*N, just past the 4*N doubles dgecon_ uses as scratch.
  double* F = work;
  double* tau = work + nn;
  double* qrScratch = work + nn + N;
  double* tau2 = work + nn + N;
  double* xmin = work + nn + 2 * N;
  double* xmax = work + nn + 3 * N;
  double* resid = work + nn + 2 * N;
  double* savedRhs = work + nn + 3 * N;
  double* R = work + nn + 4 * N;
  double* C = work + nn + 5 * N;
  // pivots has N + 1 entries; the last keeps the rank for later calls that skip the factorization.
  int* rankSlot = pivots + N;
  const bool relaxAccept = relax && relax[2] != 0;
  int k = 0;  // rank at machine precision; survives the retry

  if (N < 1) {
    *info = 0;
    return 0;
  }

retry:
  *info = 0;
  for (int i = 0; i < N; ++i)
    if (!isRegular(b[i])) qil::msgf(0, "Rhs component %d of system %d is %e", i + 1, sys, b[i]);

  if ((*state & 3) == 0) {
    int scaling = 0;
    double rowcnd = 0.0, colcnd = 0.0, amax = 0.0;
    char equed = 'N';
    auto copyA = [&]() {
      for (int j = 0; j < N; ++j) memcpy(F + (size_t)j * N, A + (size_t)j * LDA, sizeof(double) * N);
    };
    // dlaqge_ chooses the scaling from rowcnd, colcnd and amax alone, so repeating it on a fresh
    // copy after a failed LU gives the same scaling that the state bits record.
    auto applyScaling = [&]() {
      if (scaling) dlaqge_(n, n, F, n, R, C, &rowcnd, &colcnd, &amax, &equed, 1);
    };
    copyA();
    if (*options & 2) {
      int einfo = 0;
      dgeequ_(n, n, A, lda, R, C, &rowcnd, &colcnd, &amax, &einfo);
      if (einfo == 0) {
        // Any nonzero value lets applyScaling run; the switch then replaces it with the state
        // bits, or with 0 if dlaqge_ left the matrix alone.
        scaling = 1;
        applyScaling();
        switch (equed) {
          case 'B': scaling = 0x300; break;
          case 'C': scaling = 0x200; break;
          case 'R': scaling = 0x100; break;
          default: scaling = 0; break;
        }
      }
    }
    bool haveLU = false;
    if (!(*options & 1)) {
      // The norm must be taken before dgetrf_ overwrites F with the factors.
      const double anorm = dlange_("1", n, n, F, n, work + nn, 1);
      int finfo = 0;
      dgetrf_(n, n, F, n, pivots, &finfo);
      if (finfo == 0) {
        double rcond = 0.0;
        int cinfo = 0;
        dgecon_("1", n, F, n, &anorm, &rcond, work + nn, marks, &cinfo, 1);
        // A NaN estimate keeps the LU too; the component check after the solve then decides about
        // the result.
        if (*tol < rcond || isnan(rcond)) {
          *state = scaling | 1;
          haveLU = true;
        }
      }
      if (!haveLU) {
        copyA();
        applyScaling();
      }
    }
    if (!haveLU) {
      // dgeqpf_ moves columns with a nonzero entry to the front as fixed, so pivots left by
      // dgetrf_ would distort the column choice.
      for (int i = 0; i < N; ++i) pivots[i] = 0;
      int qinfo = 0;
      dgeqpf_(n, n, F, n, pivots, tau, qrScratch, &qinfo);
      xmin[0] = 1.0;
      xmax[0] = 1.0;
      double smin = fabs(F[0]);
      double smax = smin;
      int rank;
      if (k == 0) {
        k = (F[0] != 0.0) ? 1 : 0;  // a NaN counts as nonzero
        rank = k;
        // R11 = 0 means every column is zero: nothing can be computed, so
        // the rank stays 0 and the call fails below
        while (k >= 1 && k < N) {
          const int i = k + 1;
          const double* column = F + (size_t)(i - 1) * N;
          const double gamma = F[(i - 1) + (size_t)(i - 1) * N];
          double sminpr, s1, c1, smaxpr, s2, c2;
          const int job2 = 2, job1 = 1;
          // Incremental condition estimation: xmin and xmax are approximate singular vectors of
          // the leading k by k triangle, extended by one column per step without computing
          // singular values.
          dlaic1_(&job2, &k, xmin, &smin, column, &gamma, &sminpr, &s1, &c1);
          dlaic1_(&job1, &k, xmax, &smax, column, &gamma, &smaxpr, &s2, &c2);
          if (sminpr < smaxpr * kEps) break;
          // k counts columns down to machine precision, while rank stops at the first column that
          // fails tol. With N = 3, tol = 2.2e-9 and ratios 1e-3, then 1e-12, rank ends at 2 and k
          // at 3; the solve uses rank 2 first and can fall back to 3.
          if (sminpr >= smaxpr * *tol && rank == k) ++rank;
          for (int t = 0; t < k; ++t) {
            xmin[t] *= s1;
            xmax[t] *= s2;
          }
          xmin[k] = c1;
          xmax[k] = c2;
          smin = sminpr;
          smax = smaxpr;
          ++k;
        }
      } else {
        rank = k;
      }
      if (rank < N) {
        int zinfo = 0;
        // Folds the columns beyond rank into the leading triangle by orthogonal transformations
        // from the right, which is what makes the solution one of minimum norm.
        dtzrqf_(&rank, n, F, n, tau2, &zinfo);
      }
      *state = scaling | 2;
      *rankSlot = rank;
    }
  }

  // solve with the held factorization
  const int kind = *state & 3;
  const int rank = *rankSlot;
  const bool residualTest = kind == 2 && rank < N;
  // Only a rank-deficient solve uses x0: it solves for the smallest correction to x0, which is
  // added back at the very end. savedRhs keeps the unshifted b for the residual test and the
  // retry.
  if (residualTest) {
    memcpy(savedRhs, b, sizeof(double) * N);
    if (x0) {
      const double minus = -1.0, plus = 1.0;
      dgemv_("N", n, n, &minus, A, lda, x0, &one, &plus, b, &one, 1);
    }
  }
  if (*state & 0x100)
    for (int i = 0; i < N; ++i) b[i] *= R[i];
  // Clearing waits until here because dgecon_ uses marks as integer scratch.
  for (int i = 0; i < N; ++i) marks[i] = 0;
  if (kind == 1) {
    int sinfo = 0;
    dgetrs_("N", n, &one, F, n, pivots, b, n, &sinfo, 1);
  } else {
    *info = 1;
    int oinfo = 0;
    double scratch[1];
    dorm2r_("L", "T", n, &one, n, F, n, tau, b, n, scratch, &oinfo, 1, 1);
    if (rank >= N) *info = 0;
    // The parts of Q'b beyond the rank cannot be matched by any x; their zeros become the starting
    // tail that the dlatzm_ loop fills in.
    for (int i = rank; i < N; ++i) b[i] = 0.0;
    const double alpha = 1.0;
    dtrsm_("L", "U", "N", "N", &rank, &one, &alpha, F, n, b, n, 1, 1, 1, 1);
    if (rank < N) {
      const int m = N - rank + 1;
      for (int i = 1; i <= rank; ++i)
        dlatzm_("L", &m, &one, F + (i - 1) + (size_t)rank * N, n, tau2 + (i - 1), b + (i - 1), b + rank, n,
                scratch, 1);
    }
    // back to the caller's order of the unknowns
    for (int i = 0; i < N; ++i) resid[i] = b[i];
    for (int i = 0; i < N; ++i) {
      // pivots[i] is the caller's column now at position i + 1: with pivots 3, 1, 2 the first
      // value goes to b[2]. Unknowns pivoted behind the rank are marked as not uniquely
      // computable.
      const int p = pivots[i] - 1;
      b[p] = resid[i];
      marks[p] = i >= rank ? 1 : 0;
    }
  }
  if (*state & 0x200)
    for (int i = 0; i < N; ++i) b[i] *= C[i];

  if (!residualTest) {
    for (int i = 0; i < N; ++i) {
      if (isRegular(b[i])) continue;
      const char* nm = names ? names[i] : nullptr;
      if (nm)
        qil::msgf(0, "In system %d %.140s%s = %e", sys, nm, strlen(nm) > 140 ? "..." : "", b[i]);
      else
        qil::msgf(0, "Solution component %d of system %d is %e", i + 1, sys, b[i]);
      if (!relaxAccept) *info = 2;
    }
    return 0;
  }

  bool scaled = residualScale && *residualScale >= 0.0;
  // With a residual scale of 1e-4 and tol = 2.2e-9, tr is 1e-7; a right-hand side entry of 9 gives
  // w = 10, so its residual may reach 1e-6. Without a scale the limit is tol for each component.
  const double tr = scaled ? fmax(0.001 * *residualScale, *tol) : *tol;
  memcpy(resid, savedRhs, sizeof(double) * N);
  const double minus = -1.0, plus = 1.0;
  if (x0) dgemv_("N", n, n, &minus, A, lda, x0, &one, &plus, resid, &one, 1);
  // The residual uses the caller's unscaled A, and b is still only the correction, hence the
  // separate x0 term above.
  dgemv_("N", n, n, &minus, A, lda, b, &one, &plus, resid, &one, 1);
  if (rank == 0 && !relaxAccept) *info = 2;  // a zero matrix is never solved
  for (int i = 0; i < N; ++i) {
    const double w = scaled ? 1.0 + fabs(savedRhs[i]) : 1.0;
    // a non-finite residual or solution never passes
    if (fabs(resid[i]) <= w * tr && isRegular(b[i])) continue;
    // One retry at most: the second pass factors with rank = k, so this test then fails. After a
    // call that reused a factorization k is 0, and no retry happens.
    if (rank < k) {
      memcpy(b, savedRhs, sizeof(double) * N);
      *state = 0;
      goto retry;
    }
    qil::msgf(0, "Residual component %d of system %d is %e", i + 1, sys, resid[i]);
    if (!relaxAccept) *info = 2;
  }
  if (x0)
    for (int i = 0; i < N; ++i) b[i] += x0[i];
  return 0;
}

void qilli5_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* x0, const double* time, const int* eventFlag, const int* flagsWord,
             double* work, int* iwork, int* state, const char* const* names, int* error, const int* relax,
             const double* residualScale, const char* tag) {
  *error = 0;
  // The tolerance is 1e7 times machine epsilon, or 1e11 times it when relax[0] is set. It limits
  // both the reciprocal condition and the residual.
  const double tol = (relax && relax[0] != 0) ? 2.220446049250313e-5 : 2.220446049250313e-9;
  const int N = *n;
  int info = 0;
  // iwork needs 2*N + 1 entries: N pivots, the rank, then N marks.
  qillqr5_(options, A, lda, n, b, x0, &tol, iwork, work, iwork + N + 1, state, &info, systemNumber, names, relax,
           residualScale);
  if (info != 1 && info != 2) return;
  const double t = time ? *time : 0.0;
  if (info == 1) {
    // An accepted minimum-norm solution is reported only at an event and with flag bit 0x1000 set;
    // otherwise it passes silently with error 0.
    if (!(eventFlag && *eventFlag == 1 && flagsWord && (*flagsWord & 0x1000))) return;
    quillrunmessagedoubleSev_(1, "... System of equations is singular at Time = ", &t, 46);
  } else {
    quillrunmessagedoubleSev_(1, "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ", &t, 49);
  }
  if (tag)
    qil::msgf(1, "...    Linear system of equations: %.50s", tag);
  else
    QuillrunMessageIntSev_(1, "...    Linear system of equations number = ", systemNumber, 43);
  const int* marks = iwork + N + 1;
  if (names) {
    QuillrunMessageSeverity(1, "... Variables which cannot be uniquely computed:");
    for (int i = 0; i < N; ++i) {
      if (marks[i] != 1) continue;
      char line[200];
      nameLine(line, (int)sizeof line, names[i] ? names[i] : "");
      quillrunmessagedoubleSev_(1, line, &b[i], (int)strlen(line));
    }
  } else {
    QuillrunMessageSeverity(1, "...    Variables X(i) which cannot be uniquely computed:");
    for (int i = 0; i < N; ++i)
      if (marks[i] == 1) {
        const int index = i + 1;
        QuillrunMessageInt_("...", &index, 3);
      }
  }
  if (info == 1) {
    QuillrunMessageSeverity(1, "... Simulation continues with minimum norm solution.");
  } else {
    QuillrunMessageSeverity(1, "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL");
    *error = 1;
  }
}

// Without x0 the minimum norm applies to the solution itself, and without a residual scale the
// residual limit is absolute.
void qilli4_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork,
             int* state, const char* const* names, int* error, const int* relax) {
  qilli5_(systemNumber, options, A, lda, n, b, nullptr, time, eventFlag, flagsWord, work, iwork, state, names,
          error, relax, nullptr, nullptr);
}

void qilli3_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork,
             int* state, const char* const* names, int* error) {
  qilli4_(systemNumber, options, A, lda, n, b, time, eventFlag, flagsWord, work, iwork, state, names, error,
          nullptr);
}

void qilli2_(const int* systemNumber, const int* options, const double* A, const int* lda, const int* n,
             double* b, const double* time, const int* eventFlag, const int* flagsWord, double* work, int* iwork,
             int* state, int* error) {
  qilli3_(systemNumber, options, A, lda, n, b, time, eventFlag, flagsWord, work, iwork, state, nullptr, error);
}

// Estimates the 1-norm of a matrix it never sees. The caller starts with kase 0; after a return
// with kase 1 it replaces x by A x, with kase 2 by A'x, and calls again until kase is 0. Between
// calls rec, v, isgn and est must stay unchanged, since rec->jump selects where the work resumes.
void dlacon_clean(const int* n, double* v, double* x, int* isgn, double* est, int* kase, DlaconRecord* rec) {
  const int N = *n;
  const int inc = 1;
  const int itmax = 5;
  if (*kase == 0) {
    for (rec->i = 1; rec->i <= N; ++rec->i) x[rec->i - 1] = 1.0 / (double)N;
    *kase = 1;
    rec->jump = 1;
    return;
  }
  switch (rec->jump) {
    case 1:
      if (N == 1) {
        v[0] = x[0];
        *est = fabs(v[0]);
        *kase = 0;
        return;
      }
      *est = dasum_(n, x, &inc);
      for (rec->i = 1; rec->i <= N; ++rec->i) {
        x[rec->i - 1] = copysign(1.0, x[rec->i - 1]);
        isgn[rec->i - 1] = (int)lround(x[rec->i - 1]);
      }
      *kase = 2;
      rec->jump = 2;
      return;
    case 2:
      rec->j = idamax_(n, x, &inc);
      rec->iter = 2;
      goto main_loop;
    case 3: {
      dcopy_(n, x, &inc, v, &inc);
      rec->estold = *est;
      *est = dasum_(n, v, &inc);
      bool same = true;
      for (rec->i = 1; rec->i <= N; ++rec->i)
        if ((int)lround(copysign(1.0, x[rec->i - 1])) != isgn[rec->i - 1]) {
          same = false;
          break;
        }
      // An unchanged sign vector would lead to the same next column, and an estimate that did not
      // grow ends the search as well.
      if (same || *est <= rec->estold) goto final_stage;
      for (rec->i = 1; rec->i <= N; ++rec->i) {
        x[rec->i - 1] = copysign(1.0, x[rec->i - 1]);
        isgn[rec->i - 1] = (int)lround(x[rec->i - 1]);
      }
      *kase = 2;
      rec->jump = 4;
      return;
    }
    case 4:
      rec->jlast = rec->j;
      rec->j = idamax_(n, x, &inc);
      if (x[rec->jlast - 1] != fabs(x[rec->j - 1]) && rec->iter < itmax) {
        ++rec->iter;
        goto main_loop;
      }
      goto final_stage;
    case 5:
      // The test vector of the final stage has 1-norm 3N/2, so dividing by it gives another lower
      // bound of the norm; for N = 3 the entries 1, -1.5 and 2 sum to 4.5 in magnitude.
      rec->temp = 2.0 * (dasum_(n, x, &inc) / (double)(3 * N));
      if (rec->temp > *est) {
        dcopy_(n, x, &inc, v, &inc);
        *est = rec->temp;
      }
      *kase = 0;
      return;
    default:
      *kase = 0;
      return;
  }
main_loop:
  for (rec->i = 1; rec->i <= N; ++rec->i) x[rec->i - 1] = 0.0;
  x[rec->j - 1] = 1.0;
  *kase = 1;
  rec->jump = 3;
  return;
final_stage:
  rec->altsgn = 1.0;
  for (rec->i = 1; rec->i <= N; ++rec->i) {
    // N = 1 has already returned under jump 1, so N - 1 is not zero here.
    x[rec->i - 1] = rec->altsgn * (1.0 + (double)(rec->i - 1) / (double)(N - 1));
    rec->altsgn = -rec->altsgn;
  }
  *kase = 1;
  rec->jump = 5;
}

}  // extern "C"
