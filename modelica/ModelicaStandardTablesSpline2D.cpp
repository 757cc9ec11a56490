// Bivariate Akima spline of the 2-D table: partial and mixed derivatives
// estimated at every grid point from the neighbouring slopes (the grid and
// the values extended by two points on each side), one bicubic Hermite
// patch per grid cell.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "ModelicaStandardTables.h"

namespace {

// Extends a grid of k points g[2 .. k+1] by two on each side.
void extendGrid(double* g, size_t k) {
  double* x = g + 2;
  if (k == 2) {
    x[-1] = 2 * x[0] - x[1];
    x[-2] = 3 * x[0] - 2 * x[1];
    x[2] = 2 * x[1] - x[0];
    x[3] = 3 * x[1] - 2 * x[0];
    return;
  }
  x[-1] = x[0] + x[1] - x[2];
  x[-2] = 2 * x[0] - x[2];
  x[k] = x[k - 1] + x[k - 2] - x[k - 3];
  x[k + 1] = 2 * x[k - 1] - x[k - 3];
}

// Extends k values z[2*s .. (k+1)*s] (stride s) over the extended grid g
// (index 0 is point -2) so that the slopes continue linearly.
void extendValues(double* z, size_t s, size_t k, const double* g) {
  auto Z = [&](long i) -> double& { return z[(size_t)(i + 2) * s]; };
  auto G = [&](long i) { return g[i + 2]; };
  const long K = (long)k;
  if (k == 2) {
    Z(-1) = 2 * Z(0) - Z(1);
    Z(-2) = 3 * Z(0) - 2 * Z(1);
    Z(2) = 2 * Z(1) - Z(0);
    Z(3) = 3 * Z(1) - 2 * Z(0);
    return;
  }
  const double m0 = (Z(1) - Z(0)) / (G(1) - G(0));
  const double m1 = (Z(2) - Z(1)) / (G(2) - G(1));
  Z(-1) = Z(0) + (G(-1) - G(0)) * (2 * m0 - m1);
  Z(-2) = Z(-1) + (G(-2) - G(-1)) * (3 * m0 - 2 * m1);
  const double ma = (Z(K - 2) - Z(K - 3)) / (G(K - 2) - G(K - 3));
  const double mb = (Z(K - 1) - Z(K - 2)) / (G(K - 1) - G(K - 2));
  Z(K) = Z(K - 1) + (G(K) - G(K - 1)) * (2 * mb - ma);
  Z(K + 1) = Z(K) + (G(K + 1) - G(K)) * (3 * mb - 2 * ma);
}

// Akima weights of four consecutive slopes: the estimate and the two
// weights (both 1 when they vanish together).
struct Weighted {
  double value, lower, upper;
};
Weighted akima(double sm2, double sm1, double s0, double sp1) {
  double p = fabs(sp1 - s0), q = fabs(sm1 - sm2);
  if (p + q == 0.0) return {(sm1 + s0) / 2, 1.0, 1.0};
  return {(p * sm1 + q * s0) / (p + q), p, q};
}

// Cubic Hermite coefficients {f0, g0, c2, c3} on [0, h].
void hermite(double f0, double g0, double f1, double g1, double h, double* c) {
  const double m = (f1 - f0) / h;
  c[0] = f0;
  c[1] = g0;
  c[2] = (3 * m - 2 * g0 - g1) / h;
  c[3] = (g0 + g1 - 2 * m) / (h * h);
}

BicubicPatch* oneDimensional(const double* table, size_t nRow, size_t nColumn, bool alongU2) {
  const size_t n = alongU2 ? nColumn - 1 : nRow - 1;
  double* pts = (double*)calloc(2 * n, sizeof(double));
  BicubicPatch* out = (BicubicPatch*)calloc(n - 1, sizeof(BicubicPatch));
  if (!pts || !out) {
    free(pts);
    free(out);
    return nullptr;
  }
  for (size_t k = 0; k < n; ++k) {
    pts[2 * k] = alongU2 ? table[1 + k] : table[(1 + k) * nColumn];
    pts[2 * k + 1] = alongU2 ? table[nColumn + 1 + k] : table[(1 + k) * nColumn + 1];
  }
  const int col = 2;
  double* c = akimaSpline1DInit(pts, n, 2, &col, 1);
  free(pts);
  if (!c) {
    free(out);
    return nullptr;
  }
  for (size_t k = 0; k + 1 < n; ++k)
    for (int i = 0; i < 3; ++i) out[k].c[i] = c[3 * k + i];
  free(c);
  return out;
}

}  // namespace

extern "C" BicubicPatch* spline2DInit(const double* table, size_t nRow, size_t nColumn) {
  if (nRow < 2 || nColumn < 2) return nullptr;
  const size_t M = nRow - 1, N = nColumn - 1;
  if (M == 1 && N >= 3) return oneDimensional(table, nRow, nColumn, true);
  if (N == 1 && M >= 3) return oneDimensional(table, nRow, nColumn, false);
  if (M < 2 || N < 2) return nullptr;

  const size_t W = N + 4;  // row length of the extended values
  double* gx = (double*)malloc((M + 4) * sizeof(double));
  double* gy = (double*)malloc((N + 4) * sizeof(double));
  double* Z = (double*)malloc((M + 4) * W * sizeof(double));
  double* du1 = (double*)malloc(M * N * sizeof(double));
  double* du2 = (double*)malloc(M * N * sizeof(double));
  double* d12 = (double*)malloc(M * N * sizeof(double));
  BicubicPatch* out = (BicubicPatch*)calloc((M - 1) * (N - 1), sizeof(BicubicPatch));
  if (!gx || !gy || !Z || !du1 || !du2 || !d12 || !out) {
    free(gx);
    free(gy);
    free(Z);
    free(du1);
    free(du2);
    free(d12);
    free(out);
    return nullptr;
  }
  for (size_t i = 0; i < M; ++i) gx[i + 2] = table[(i + 1) * nColumn];
  for (size_t j = 0; j < N; ++j) gy[j + 2] = table[j + 1];
  extendGrid(gx, M);
  extendGrid(gy, N);
  for (size_t i = 0; i < M; ++i)
    for (size_t j = 0; j < N; ++j) Z[(i + 2) * W + j + 2] = table[(i + 1) * nColumn + j + 1];
  for (size_t i = 0; i < M; ++i) extendValues(Z + (i + 2) * W, 1, N, gy);
  for (size_t j = 0; j < W; ++j) extendValues(Z + j, W, M, gx);

  // extended index k of grid point k - 2
  auto X = [&](long i) { return gx[i + 2]; };
  auto Y = [&](long j) { return gy[j + 2]; };
  auto V = [&](long i, long j) { return Z[(size_t)(i + 2) * W + (size_t)(j + 2)]; };
  auto slope1 = [&](long i, long j) { return (V(i + 1, j) - V(i, j)) / (X(i + 1) - X(i)); };
  auto slope2 = [&](long i, long j) { return (V(i, j + 1) - V(i, j)) / (Y(j + 1) - Y(j)); };
  auto mixed = [&](long i, long j) { return (slope2(i + 1, j) - slope2(i, j)) / (X(i + 1) - X(i)); };
  for (long i = 0; i < (long)M; ++i)
    for (long j = 0; j < (long)N; ++j) {
      const Weighted a = akima(slope1(i - 2, j), slope1(i - 1, j), slope1(i, j), slope1(i + 1, j));
      const Weighted b = akima(slope2(i, j - 2), slope2(i, j - 1), slope2(i, j), slope2(i, j + 1));
      const double p = a.lower, q = a.upper, r = b.lower, s = b.upper;
      const size_t k = (size_t)i * N + (size_t)j;
      du1[k] = a.value;
      du2[k] = b.value;
      d12[k] = (p * (r * mixed(i - 1, j - 1) + s * mixed(i - 1, j)) + q * (r * mixed(i, j - 1) + s * mixed(i, j))) /
               ((p + q) * (r + s));
    }

  for (size_t i = 0; i + 1 < M; ++i)
    for (size_t j = 0; j + 1 < N; ++j) {
      const double hx = X((long)i + 1) - X((long)i), hy = Y((long)j + 1) - Y((long)j);
      const size_t k00 = i * N + j, k01 = k00 + 1, k10 = k00 + N, k11 = k10 + 1;
      // along u2 on both edges: the values and the u1 slopes
      double v0[4], v1[4], g0[4], g1[4];
      hermite(V((long)i, (long)j), du2[k00], V((long)i, (long)j + 1), du2[k01], hy, v0);
      hermite(V((long)i + 1, (long)j), du2[k10], V((long)i + 1, (long)j + 1), du2[k11], hy, v1);
      hermite(du1[k00], d12[k00], du1[k01], d12[k01], hy, g0);
      hermite(du1[k10], d12[k10], du1[k11], d12[k11], hy, g1);
      // then along u1 for every power of d2: a[p][q] multiplies d1^p d2^q
      double a[4][4];
      for (int q = 0; q < 4; ++q) {
        double c[4];
        hermite(v0[q], g0[q], v1[q], g1[q], hx, c);
        for (int p = 0; p < 4; ++p) a[p][q] = c[p];
      }
      BicubicPatch* patch = &out[(N - 1) * i + j];
      for (int p = 0; p < 4; ++p)
        for (int q = 0; q < 4; ++q)
          if (p != 0 || q != 0) patch->c[4 * (3 - p) + (3 - q)] = a[p][q];
    }
  free(gx);
  free(gy);
  free(Z);
  free(du1);
  free(du2);
  free(d12);
  return out;
}
