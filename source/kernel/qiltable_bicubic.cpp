// Smooth evaluation of the kernel tables: the Akima segment of a
// one-dimensional table (with virtual segments beyond its ends) and Akima's
// bivariate interpolation on the rectangular grid of a two-dimensional
// table, written from the published method: partial and mixed derivatives
// at the grid points from the weighted neighbouring slopes, the grid and its
// values continued linearly beyond the ends, one bicubic polynomial per
// rectangle.
#include <math.h>

#include "qiltable.h"
#include "qin_runtime.h"

namespace {

inline double at(const double* t, int colWise, int nrow, int ncol, int i, int j) {
  return colWise ? t[(i - 1) + (long)(j - 1) * nrow] : t[(long)(i - 1) * ncol + (j - 1)];
}

// Akima estimate from four consecutive slopes, with the two weights (both 1
// when they vanish together).
struct Weighted {
  double value, lower, upper;
};
Weighted akima(double sm2, double sm1, double s0, double sp1) {
  const double p = fabs(sp1 - s0), q = fabs(sm1 - sm2);
  if (p + q == 0.0) return {(sm1 + s0) / 2, 1.0, 1.0};
  return {(p * sm1 + q * s0) / (p + q), p, q};
}

// One grid direction of a table: k = 0 .. n-1 real points, the others
// continued: with two points in equal steps and a straight line, with more
// by the end rules of the Akima method (slopes continued linearly).
struct Axis {
  const double* t;
  int colWise, nrow, ncol;
  bool rows;  // the u1 grid (column 1 from row 2) or the u2 grid (row 1 from column 2)
  int n;
  double real(int k) const { return rows ? at(t, colWise, nrow, ncol, k + 2, 1) : at(t, colWise, nrow, ncol, 1, k + 2); }
  double x(int k) const {
    if (k >= 0 && k < n) return real(k);
    if (n == 2) return real(0) + k * (real(1) - real(0));
    if (k == -1) return real(0) + real(1) - real(2);
    if (k == -2) return 2 * real(0) - real(2);
    if (k < -2) return x(k + 1) + (x(k + 1) - x(k + 2));
    if (k == n) return real(n - 1) + real(n - 2) - real(n - 3);
    if (k == n + 1) return 2 * real(n - 1) - real(n - 3);
    return x(k - 1) + (x(k - 1) - x(k - 2));
  }
};

// Values of a line of points f(0 .. n-1) along an axis, continued.
template <class F>
double continued(const Axis& a, F f, int k) {
  const int n = a.n;
  if (k >= 0 && k < n) return f(k);
  if (n == 2) return f(0) + k * (f(1) - f(0));
  if (k < 0) {
    const double m0 = (f(1) - f(0)) / (a.x(1) - a.x(0)), m1 = (f(2) - f(1)) / (a.x(2) - a.x(1));
    // slope of the interval [k, k+1] is m0 + (-k)(m0 - m1), the Akima end rule
    double z = f(0);
    for (int i = -1; i >= k; --i) z -= (a.x(i + 1) - a.x(i)) * ((1 - i) * m0 + i * m1);
    return z;
  }
  const double ma = (f(n - 2) - f(n - 3)) / (a.x(n - 2) - a.x(n - 3));
  const double mb = (f(n - 1) - f(n - 2)) / (a.x(n - 1) - a.x(n - 2));
  double z = f(n - 1);
  for (int i = n; i <= k; ++i) z += (a.x(i) - a.x(i - 1)) * ((i - n + 2) * mb - (i - n + 1) * ma);
  return z;
}

struct Grid {
  const double* t;
  int colWise, nrow, ncol;
  Axis ax, ay;
  double data(int i, int j) const { return at(t, colWise, nrow, ncol, i + 2, j + 2); }
  // value at extended indices: rows are continued along u2 first, then
  // every column along u1
  double z(int i, int j) const {
    auto row = [&](int r) { return continued(ay, [&](int l) { return data(r, l); }, j); };
    return continued(ax, row, i);
  }
};

// Estimates z_u1, z_u2, z_u1u2 at grid point (i, j) (extended indices).
void estimates(const Grid& g, int i, int j, double* out) {
  auto s1 = [&](int a, int b) { return (g.z(a + 1, b) - g.z(a, b)) / (g.ax.x(a + 1) - g.ax.x(a)); };
  auto s2 = [&](int a, int b) { return (g.z(a, b + 1) - g.z(a, b)) / (g.ay.x(b + 1) - g.ay.x(b)); };
  auto e = [&](int a, int b) { return (s2(a + 1, b) - s2(a, b)) / (g.ax.x(a + 1) - g.ax.x(a)); };
  const Weighted A = akima(s1(i - 2, j), s1(i - 1, j), s1(i, j), s1(i + 1, j));
  const Weighted B = akima(s2(i, j - 2), s2(i, j - 1), s2(i, j), s2(i, j + 1));
  const double p = A.lower, q = A.upper, r = B.lower, s = B.upper;
  out[0] = A.value;
  out[1] = B.value;
  out[2] = (p * (r * e(i - 1, j - 1) + s * e(i - 1, j)) + q * (r * e(i, j - 1) + s * e(i, j))) / ((p + q) * (r + s));
}

void hermite(double f0, double g0, double f1, double g1, double h, double* c) {
  const double m = (f1 - f0) / h;
  c[0] = f0;
  c[1] = g0;
  c[2] = (3 * m - 2 * g0 - g1) / h;
  c[3] = (g0 + g1 - 2 * m) / (h * h);
}

}  // namespace

// Value and partial derivatives {z, z1, z2, z11, z12, z22} of the bicubic
// polynomial of the rectangle of row index t and column index j; false
// after an error.
bool qilTableBicubic(const TableRegistryEntry& e, int t, int j, double u1, double u2, double* partials) {
  if (e.nrow < 3) {
    QuillrunError("Number of x values <= 1");
    return false;
  }
  if (e.ncol < 3) {
    QuillrunError("Number of y values <= 1");
    return false;
  }
  Grid g = {e.table, e.colWise, e.nrow, e.ncol, {e.table, e.colWise, e.nrow, e.ncol, true, e.nrow - 1},
            {e.table, e.colWise, e.nrow, e.ncol, false, e.ncol - 1}};
  // lower corner of the rectangle: -1 before the grid, n-1 after it
  const int i0 = t - 3, j0 = j - 3;
  const double hx = g.ax.x(i0 + 1) - g.ax.x(i0), hy = g.ay.x(j0 + 1) - g.ay.x(j0);
  double d[2][2][3];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) estimates(g, i0 + a, j0 + b, d[a][b]);
  double v0[4], v1[4], g0[4], g1[4];
  hermite(g.z(i0, j0), d[0][0][1], g.z(i0, j0 + 1), d[0][1][1], hy, v0);
  hermite(g.z(i0 + 1, j0), d[1][0][1], g.z(i0 + 1, j0 + 1), d[1][1][1], hy, v1);
  hermite(d[0][0][0], d[0][0][2], d[0][1][0], d[0][1][2], hy, g0);
  hermite(d[1][0][0], d[1][0][2], d[1][1][0], d[1][1][2], hy, g1);
  double c[4][4];  // c[p][q] multiplies d1^p d2^q
  for (int q = 0; q < 4; ++q) {
    double k[4];
    hermite(v0[q], g0[q], v1[q], g1[q], hx, k);
    for (int p = 0; p < 4; ++p) c[p][q] = k[p];
  }
  const double d1 = u1 - g.ax.x(i0), d2 = u2 - g.ay.x(j0);
  double pw1[4] = {1, d1, d1 * d1, d1 * d1 * d1}, pw2[4] = {1, d2, d2 * d2, d2 * d2 * d2};
  auto D = [&](int a, int b) {
    double sum = 0.0;
    for (int p = a; p < 4; ++p)
      for (int q = b; q < 4; ++q) {
        double f = c[p][q] * pw1[p - a] * pw2[q - b];
        for (int k = 0; k < a; ++k) f *= p - k;
        for (int k = 0; k < b; ++k) f *= q - k;
        sum += f;
      }
    return sum;
  };
  partials[0] = D(0, 0);
  partials[1] = D(1, 0);
  partials[2] = D(0, 1);
  partials[3] = D(2, 0);
  partials[4] = D(1, 1);
  partials[5] = D(0, 2);
  return true;
}

extern "C" {

int itplbv_(const int* t, const int* j, const double* table, const int* nrow, const int* ncol, const int* colWise,
            const double* u1, const double* u2, const double* du1, const double* du2, double* result,
            const int* mode) {
  TableRegistryEntry e = {};
  e.table = table;
  e.nrow = *nrow;
  e.ncol = *ncol;
  e.colWise = *colWise;
  double p[6];
  if (!qilTableBicubic(e, *t, *j, *u1, *u2, p)) return 0;
  *result = *mode == 0 ? p[0] : *du1 * p[1] + *du2 * p[2];
  return 0;
}

double qilTableSpline(SplineCoefficients* k, const double* table, int kIndex, int c, int colWise, int nrow,
                      int ncol) {
  auto X = [&](int i) { return at(table, colWise, nrow, ncol, i, 1); };
  auto Yc = [&](int i) { return at(table, colWise, nrow, ncol, i, c); };
  const int n = kIndex <= 1 ? 2 : (kIndex < nrow ? kIndex : nrow);
  const double h = X(n) - X(n - 1);
  const double m = (Yc(n) - Yc(n - 1)) / h;
  double mm1 = m, hm1 = 1.0, mm2, mp1 = m, hp1 = 1.0, mp2;
  if (nrow == 2) {
    mm1 = mp1 = mm2 = mp2 = m;
  } else {
    const bool haveM1 = n >= 3, haveP1 = n < nrow;
    // each missing neighbour continues the slopes linearly
    if (haveM1) {
      hm1 = X(n - 1) - X(n - 2);
      mm1 = (Yc(n - 1) - Yc(n - 2)) / hm1;
    }
    if (haveP1) {
      hp1 = X(n + 1) - X(n);
      mp1 = (Yc(n + 1) - Yc(n)) / hp1;
    }
    if (!haveM1) mm1 = 2 * m - mp1;
    if (!haveP1) mp1 = 2 * m - mm1;
    mm2 = n >= 4 ? (Yc(n - 2) - Yc(n - 3)) / (X(n - 2) - X(n - 3)) : 2 * mm1 - m;
    mp2 = n + 2 <= nrow ? (Yc(n + 2) - Yc(n + 1)) / (X(n + 2) - X(n + 1)) : 2 * mp1 - m;
  }
  double w1 = fabs(mp1 - m), w2 = fabs(mm1 - mm2);
  if (w1 + w2 == 0.0) w1 = w2 = 0.5;
  const double t0 = (w1 * mm1 + w2 * m) / (w1 + w2);
  double w3 = fabs(mp2 - mp1), w4 = fabs(m - mm1);
  if (w3 + w4 == 0.0) w3 = w4 = 0.5;
  const double t1 = (w3 * m + w4 * mp1) / (w3 + w4);
  if (kIndex <= 1) {
    // virtual segment of width h+1 that ends at X(1)
    const double P = 0.5 * (mm2 + mm1 - (m - mp1) * (h - hp1) * hp1 / ((hp1 + h) * (hp1 + h)));
    k->a = Yc(1) - mm1 * hp1;
    k->b = P;
    k->c = (3 * mm1 - 2 * P - t0) / hp1;
    k->d = (P + t0 - 2 * mm1) / (hp1 * hp1);
    return X(1) - hp1;
  }
  if (kIndex > nrow) {
    // virtual segment of width h-1 that starts at X(nrow)
    const double Q = 0.5 * (mp2 + mp1 - (mm1 - m) * (hm1 - h) * hm1 / ((hm1 + h) * (hm1 + h)));
    k->a = Yc(nrow);
    k->b = t1;
    k->c = (3 * mp1 - 2 * t1 - Q) / hm1;
    k->d = (t1 + Q - 2 * mp1) / (hm1 * hm1);
    return X(nrow);
  }
  k->a = Yc(n - 1);
  k->b = t0;
  k->c = (3 * m - 2 * t0 - t1) / h;
  k->d = (t0 + t1 - 2 * m) / (h * h);
  return X(n - 1);
}

}  // extern "C"
