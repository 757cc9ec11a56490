// Pieces of the fixed-leading-coefficient BDF step in modified divided
// differences that the residual steps share: the coefficients of an
// attempt, the prediction, the scaling of the history and its update after
// an accepted step.  PHI holds K + 2 columns of N entries; the arrays of
// coefficients count from 0 for the text's index 1.
#ifndef BDF_CORE_H
#define BDF_CORE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace integrators {

struct BdfCoefficients {
  int nsp1;       // first history column that the step's scaling touches
  double alphas;  // -sum 1/i
  double alpha0;  // -sum ALPHA(i)
  double ck;      // the error constant
};

inline double* bdfColumn(double* phi, int n, int j) { return phi + (int64_t)(j - 1) * n; }

// Coefficients of an attempt of order k with step h; NS follows the steps
// taken with constant step and order.
inline BdfCoefficients bdfCoefficients(int k, int kold, double h, double hold, int* ns, double* alpha, double* beta,
                                       double* gamma, double* psi, double* sigma) {
  const int kp1 = k + 1;
  if (h != hold || k != kold) *ns = 0;
  *ns = *ns + 1 < kold + 2 ? *ns + 1 : kold + 2;
  BdfCoefficients c;
  c.nsp1 = *ns + 1;
  if (kp1 >= *ns) {
    beta[0] = 1.0;
    alpha[0] = 1.0;
    double temp1 = h;
    gamma[0] = 0.0;
    sigma[0] = 1.0;
    for (int i = 2; i <= kp1; ++i) {
      const double temp2 = psi[i - 2];
      psi[i - 2] = temp1;
      beta[i - 1] = beta[i - 2] * psi[i - 2] / temp2;
      temp1 = temp2 + h;
      alpha[i - 1] = h / temp1;
      sigma[i - 1] = (i - 1) * sigma[i - 2] * alpha[i - 1];
      gamma[i - 1] = gamma[i - 2] + alpha[i - 2] / h;
    }
    psi[kp1 - 1] = temp1;
  }
  c.alphas = 0.0;
  c.alpha0 = 0.0;
  for (int i = 1; i <= k; ++i) {
    c.alphas = c.alphas - 1.0 / i;
    c.alpha0 = c.alpha0 - alpha[i - 1];
  }
  c.ck = fabs(alpha[kp1 - 1] + c.alphas - c.alpha0);
  c.ck = fmax(c.ck, alpha[kp1 - 1]);
  return c;
}

// Columns NSP1..K+1 of the history to the new step (by BETA), or back.
inline void bdfScaleHistory(double* phi, int n, int nsp1, int kp1, const double* beta) {
  for (int j = nsp1; j <= kp1; ++j) {
    double* p = bdfColumn(phi, n, j);
    for (int i = 0; i < n; ++i) p[i] = beta[j - 1] * p[i];
  }
}

inline void bdfUnscaleHistory(double* phi, int n, int nsp1, int kp1, const double* beta) {
  for (int j = nsp1; j <= kp1; ++j) {
    const double temp1 = 1.0 / beta[j - 1];
    double* p = bdfColumn(phi, n, j);
    for (int i = 0; i < n; ++i) p[i] = temp1 * p[i];
  }
}

// The step's start again in PSI after a failed attempt with h.
inline void bdfRestorePsi(double* psi, int kp1, double h) {
  for (int i = 2; i <= kp1; ++i) psi[i - 2] = psi[i - 1] - h;
}

// Y and Y' from the first K + 1 history columns.
inline void bdfPredict(double* phi, const double* gamma, int n, int kp1, double* y, double* yp) {
  const double* p1 = bdfColumn(phi, n, 1);
  for (int i = 0; i < n; ++i) {
    y[i] = p1[i];
    yp[i] = 0.0;
  }
  for (int j = 2; j <= kp1; ++j) {
    const double* p = bdfColumn(phi, n, j);
    for (int i = 0; i < n; ++i) {
      y[i] = y[i] + p[i];
      yp[i] = yp[i] + gamma[j - 1] * p[i];
    }
  }
}

// The history after an accepted step of order kp1 - 1 with correction e
// (kold is the order just used).
inline void bdfUpdateHistory(double* phi, const double* e, int n, int kp1, int kold, int maxord) {
  if (kold != maxord) memcpy(bdfColumn(phi, n, kp1 + 1), e, sizeof(double) * n);
  double* pk1 = bdfColumn(phi, n, kp1);
  for (int i = 0; i < n; ++i) pk1[i] = pk1[i] + e[i];
  for (int j1 = 2; j1 <= kp1; ++j1) {
    const int j = kp1 - j1 + 1;
    double* pj = bdfColumn(phi, n, j);
    const double* pj1 = bdfColumn(phi, n, j + 1);
    for (int i = 0; i < n; ++i) pj[i] = pj[i] + pj1[i];
  }
}

}  // namespace integrators

#endif
