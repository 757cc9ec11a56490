// The two-dimensional table: bilinear, constant and bicubic (bivariate
// Akima) interpolation over the grids of its first column and first row,
// the degenerate one-row and one-column tables, four extrapolations and the
// first and second derivatives along a path (u1(t), u2(t)).
//
// Frames here may be crossed by the error unwinding: they own nothing with a
// destructor, and everything allocated is released before an error is raised.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ModelicaStandardTables.h"
#include "ModelicaStandardTablesInternal.h"
#include "qin_runtime.h"

namespace {

using qtab::kMemoryError;
using qtab::kMessageSize;

// Text for both monotone kinds, FRITSCH_BUTLAND_MONOTONE_C1 and STEFFEN_MONOTONE_C1. The header
// accepts these codes, but only smoothness 1 to 3 can be evaluated over a grid.
const char kMonotoneError[] = "Bivariate monotone C1 interpolation is not implemented\n";
const char kModifiedError[] = "Bivariate modified Akima interpolation is not implemented\n";

// Checks the size and that both grids strictly increase, so that the interval widths used as
// divisors later are positive. On failure the reason goes into msg, which must hold kMessageSize
// bytes; raising the error is left to the caller, who first has to release the table.
bool validate2D(const double* v, size_t rows, size_t cols, const char* tableName, char* msg) {
  const char* name = (tableName && *tableName) ? tableName : "NoName";
  if (rows < 2 || cols < 2) {
    snprintf(msg, kMessageSize,
             "Table matrix \"%s(%lu,%lu)\" does not have appropriate dimensions for 2D-interpolation.\n", name,
             (unsigned long)rows, (unsigned long)cols);
    return false;
  }
  // Without values only the dimensions can be judged, and that counts as success.
  if (!v) return true;
  // Starts at row 1 because element (0, 0) is no grid point. A table with two rows has a single u1
  // point and nothing to compare.
  for (size_t r = 1; r + 1 < rows; ++r) {
    const double a = v[r * cols], b = v[(r + 1) * cols];
    // Written as a negated less-than so that a NaN in the grid is rejected too; a >= b would let
    // it pass. Messages count from 1: comparing r = 1 with r = 2 is reported as elements (2,1) and
    // (3,1).
    if (!(a < b)) {
      snprintf(msg, kMessageSize,
               "The values of the first column of table \"%s(%lu,%lu)\" are not strictly increasing because "
               "%s(%lu,1) (=%lf) >= %s(%lu,1) (=%lf).\n",
               name, (unsigned long)rows, (unsigned long)cols, name, (unsigned long)(r + 1), a, name,
               (unsigned long)(r + 2), b);
      return false;
    }
  }
  for (size_t c = 1; c + 1 < cols; ++c) {
    const double a = v[c], b = v[c + 1];
    if (!(a < b)) {
      snprintf(msg, kMessageSize,
               "The values of the first row of table \"%s(%lu,%lu)\" are not strictly increasing because "
               "%s(1,%lu) (=%lf) >= %s(1,%lu) (=%lf).\n",
               name, (unsigned long)rows, (unsigned long)cols, name, (unsigned long)(c + 1), a, name,
               (unsigned long)(c + 2), b);
      return false;
    }
  }
  return true;
}

// The surface at one point: value and partial derivatives.
struct Surface {
  // Digits name the abscissas: z1 is the derivative by u1, z12 the mixed one. Fields left at zero
  // mean the surface is flat in that direction, which is how held values get zero derivatives.
  double z, z1, z2, z11, z12, z22;
};

enum Order { kValue = 0, kFirst = 1, kSecond = 2 };

// Chain rule along the path (u1(t), u2(t)): d1, d2 are the first and dd1, dd2 the second time
// derivatives of the inputs. With z1 = 2, z2 = 3, d1 = 1 and d2 = 0.5 the first derivative is 2 +
// 1.5 = 3.5.
double combine(const Surface& s, Order order, double d1, double d2, double dd1, double dd2) {
  if (order == kValue) return s.z;
  if (order == kFirst) return s.z1 * d1 + s.z2 * d2;
  return s.z11 * d1 * d1 + 2 * s.z12 * d1 * d2 + s.z22 * d2 * d2 + s.z1 * dd1 + s.z2 * dd2;
}

// The table's grids and values.
struct Grid {
  const double* v;
  size_t cc;
  // Number of u1 and u2 grid points, each one less than the rows and columns of the table because
  // of the header row and column. A table of 4 x 5 elements has M = 3, N = 4 and thus 2 x 3 cells.
  size_t M, N;
  // Indices of x, y and z count from 0 over data points; the + 1 steps over the header row or
  // column.
  double x(size_t i) const { return v[(i + 1) * cc]; }
  double y(size_t j) const { return v[j + 1]; }
  double z(size_t i, size_t j) const { return v[(i + 1) * cc + j + 1]; }
};

// Partial derivative d^a/dd1^a d^b/dd2^b of the patch of cell (i, j).
double patchDerivative(const BicubicPatch* patches, const Grid& g, size_t i, size_t j, int a, int b, double d1,
                       double d2) {
  // Patches lie cell by cell with u2 running fastest, and a row of N points has N - 1 cells. With
  // N = 4, cell (1, 2) is patch 3 * 1 + 2 = 5.
  const BicubicPatch& P = patches[(g.N - 1) * i + j];
  double sum = 0.0;
  // Powers below a or b vanish under differentiation, so the sums start there; this also keeps the
  // exponents of pow from going negative.
  for (int p = a; p <= 3; ++p)
    for (int q = b; q <= 3; ++q) {
      // The constant term would be index 15, one past the 15 stored coefficients, and is taken
      // from the table instead. For p = 2, q = 1 the index is 4 * 1 + 2 = 6.
      const double coeff = (p == 0 && q == 0) ? g.z(i, j) : P.c[4 * (3 - p) + (3 - q)];
      double f = coeff;
      // Factors left by differentiating: for p = 3 and a = 2 they are 3 * 2 = 6, and the remaining
      // power is d1^1.
      for (int k = 0; k < a; ++k) f *= p - k;
      for (int k = 0; k < b; ++k) f *= q - k;
      sum += f * pow(d1, p - a) * pow(d2, q - b);
    }
  return sum;
}

// d1 and d2 are distances from the lower corner of the cell, not absolute abscissas. The
// initialiser must follow the field order of Surface: z, z1, z2, z11, z12, z22.
Surface patchAt(const BicubicPatch* patches, const Grid& g, size_t i, size_t j, double d1, double d2) {
  auto D = [&](int a, int b) { return patchDerivative(patches, g, i, j, a, b, d1, d2); };
  return {D(0, 0), D(1, 0), D(0, 1), D(2, 0), D(1, 1), D(0, 2)};
}

// The bilinear form of cell (i, j), also outside it.
Surface bilinear(const Grid& g, size_t i, size_t j, double u1, double u2) {
  const double hx = g.x(i + 1) - g.x(i), hy = g.y(j + 1) - g.y(j);
  // Relative position in the cell, 0 to 1 inside. Outside values are deliberately not clamped, so
  // the same formula continues the boundary cell for LAST_TWO_POINTS.
  const double t1 = (u1 - g.x(i)) / hx, t2 = (u2 - g.y(j)) / hy;
  const double z00 = g.z(i, j), z01 = g.z(i, j + 1), z10 = g.z(i + 1, j), z11 = g.z(i + 1, j + 1);
  Surface s;
  // Corner values z00 = 0, z01 = 1, z10 = 2, z11 = 5 with t1 = t2 = 0.5 give 0.5 + 0.5 * (1 + 2) =
  // 2, the mean of the four.
  s.z = z00 + (z01 - z00) * t2 + t1 * ((1 - t2) * (z10 - z00) + t2 * (z11 - z01));
  s.z1 = ((1 - t2) * (z10 - z00) + t2 * (z11 - z01)) / hx;
  s.z2 = ((z01 - z00) + t1 * ((z11 - z01) - (z10 - z00))) / hy;
  s.z11 = 0.0;
  // The twist of the cell is the one second derivative a bilinear form has; z11 and z22 are zero
  // because it is linear in each abscissa alone.
  s.z12 = ((z11 - z01) - (z10 - z00)) / (hx * hy);
  s.z22 = 0.0;
  return s;
}

// Answers true after raising the error, for the case that the raise returns; callers must then
// stop and give up the evaluation.
bool unsupported(int smoothness) {
  if (smoothness == FRITSCH_BUTLAND_MONOTONE_C1 || smoothness == STEFFEN_MONOTONE_C1) {
    ModelicaError(kMonotoneError);
    return true;
  }
  if (smoothness == MODIFIED_CONT_DERIVATIVE) {
    ModelicaError(kModifiedError);
    return true;
  }
  if (smoothness != LINEAR_SEGMENTS && smoothness != CONSTANT_SEGMENTS && smoothness != AKIMA_C1) {
    ModelicaError("Unknown smoothness kind\n");
    return true;
  }
  return false;
}

// The second character of which selects the bound's name, so which has to be "u1" or "u2".
void extrapolationError(const char* which, double u, bool below, double bound) {
  if (below)
    ModelicaFormatError(
        "Extrapolation error: The value %s (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) "
        "defined in the table.\n",
        which, u, "greater", "minimum", which[1] == '1' ? "u_min[1]" : "u_min[2]", bound);
  else
    ModelicaFormatError(
        "Extrapolation error: The value %s (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) "
        "defined in the table.\n",
        which, u, "less", "maximum", which[1] == '1' ? "u_max[1]" : "u_max[2]", bound);
}

// A table of one data row (along u2) or one data column (along u1): the 1-D
// rules over points (g_k, z_k); false after an error.
bool oneDimensional(CombiTable2D* t, const Grid& g, bool alongU2, double u, Surface* out) {
  const size_t n = alongU2 ? g.N : g.M;
  const char* which = alongU2 ? "u2" : "u1";
  auto G = [&](size_t k) { return alongU2 ? g.y(k) : g.x(k); };
  auto Z = [&](size_t k) { return alongU2 ? g.z(0, k) : g.z(k, 0); };
  *out = {0, 0, 0, 0, 0, 0};
  // derivative a and b of the result along the one abscissa
  double value = 0.0, d = 0.0, dd = 0.0;
  const double umin = G(0), umax = G(n - 1);
  const int kind = t->smoothness;
  if (kind != LINEAR_SEGMENTS && kind != CONSTANT_SEGMENTS && kind != AKIMA_C1) {
    unsupported(kind);
    return false;
  }
  // Spline evaluation needs the coefficients as well as the kind. If they are absent, value and
  // derivatives stay zero.
  const bool spline = kind == AKIMA_C1 && t->splineCoefficients;
  const BicubicPatch* c = (const BicubicPatch*)t->splineCoefficients;
  // Periodic tables fold u into the grid range first and then skip the outside branch, going
  // straight on to the interval search.
  if (t->extrapolation == PERIODIC) {
    if (!qtab::wrapPeriodic(&u, umin, umax, which)) return false;
  } else if (u < umin || u > umax) {
    const bool below = u < umin;
    switch (t->extrapolation) {
      case HOLD_LAST_POINT:
        // d and dd keep their zero, so a held value has no slope.
        value = below ? Z(0) : Z(n - 1);
        break;
      case LAST_TWO_POINTS:
        if (kind == AKIMA_C1) {
          if (!spline) break;
          if (below) {
            // The linear coefficient of the first interval is the spline's slope at its left end,
            // and the line continues with it.
            d = c[0].c[2];
            value = Z(0) + (u - umin) * d;
          } else {
            const double h = G(n - 1) - G(n - 2);
            const double* k = c[n - 2].c;
            // Slope of the last cubic at its right end. Coefficients 1, 2, 3 and h = 2 give (6 +
            // 4) * 2 + 3 = 23.
            d = (3 * k[0] * h + 2 * k[1]) * h + k[2];
            value = Z(n - 1) + (u - umax) * d;
          }
        } else {
          // Constant segments take this path as well: outside the grid they follow the straight
          // line through the two outermost points.
          const size_t k = below ? 0 : n - 2;
          d = (Z(k + 1) - Z(k)) / (G(k + 1) - G(k));
          value = Z(k) + ((Z(k + 1) - Z(k)) * (u - G(k))) / (G(k + 1) - G(k));
        }
        break;
      case NO_EXTRAPOLATION:
        extrapolationError(which, u, below, below ? umin : umax);
        return false;
      default:
        ModelicaError("Unknown extrapolation kind\n");
        return false;
    }
    *out = alongU2 ? Surface{value, 0, d, 0, 0, dd} : Surface{value, d, 0, dd, 0, 0};
    return true;
  }
  // A reference into the table object: each search starts from the interval found last and stores
  // its result, so even a value query writes to the table.
  size_t& last = alongU2 ? t->lastColumn : t->lastRow;
  // The u2 grid is a row, hence start v + 1 and stride 1; the u1 grid is a column, hence start v +
  // cc and stride cc.
  const size_t i = alongU2 ? findRowIndex(g.v + 1, n, 1, last, u) : findRowIndex(g.v + g.cc, n, g.cc, last, u);
  last = i;
  const double xi = G(i), yi = Z(i);
  if (kind == LINEAR_SEGMENTS) {
    d = (Z(i + 1) - yi) / (G(i + 1) - xi);
    value = yi + ((Z(i + 1) - yi) * (u - xi)) / (G(i + 1) - xi);
  } else if (kind == CONSTANT_SEGMENTS) {
    // The search answers n - 2 at the last abscissa, so the final point is reached only through
    // this comparison. For the grid 0, 1, 2 and u = 2 the interval is 1 and the result Z(2), not
    // Z(1).
    value = u >= G(i + 1) ? Z(i + 1) : yi;
  } else if (spline) {
    const double* k = c[i].c;
    const double s = u - xi;
    value = ((k[0] * s + k[1]) * s + k[2]) * s + yi;
    d = (3 * k[0] * s + 2 * k[1]) * s + k[2];
    dd = 6 * k[0] * s + 2 * k[1];
  }
  *out = alongU2 ? Surface{value, 0, d, 0, 0, dd} : Surface{value, d, 0, dd, 0, 0};
  return true;
}

// Interval of an abscissa inside its grid (searched and stored) or the
// boundary interval outside.
size_t cellOf(CombiTable2D* t, const Grid& g, bool second, double u, int side) {
  // Needs at least two points in the chosen direction, otherwise n - 2 wraps around; surfaceAt
  // handles single rows and columns before it gets here. Outside points leave the stored interval
  // untouched.
  const size_t n = second ? g.N : g.M;
  if (side < 0) return 0;
  if (side > 0) return n - 2;
  size_t& last = second ? t->lastColumn : t->lastRow;
  last = second ? findRowIndex(g.v + 1, n, 1, last, u) : findRowIndex(g.v + g.cc, n, g.cc, last, u);
  return last;
}

// Picks the rule by where the point lies relative to the grid. False means an error was raised;
// evaluate then answers 0.0.
bool surfaceAt(CombiTable2D* t, double u1, double u2, Surface* out) {
  Grid g = {t->values, t->columnCount, t->rowCount - 1, t->columnCount - 1};
  *out = {0, 0, 0, 0, 0, 0};
  // A single data element is a constant surface, whatever smoothness and extrapolation say.
  if (g.M == 1 && g.N == 1) {
    out->z = g.z(0, 0);
    return true;
  }
  if (g.M == 1) return oneDimensional(t, g, true, u2, out);
  if (g.N == 1) return oneDimensional(t, g, false, u1, out);

  const double u1min = g.x(0), u1max = g.x(g.M - 1), u2min = g.y(0), u2max = g.y(g.N - 1);
  if (t->extrapolation == PERIODIC) {
    if (!qtab::wrapPeriodic(&u1, u1min, u1max, "u1") || !qtab::wrapPeriodic(&u2, u2min, u2max, "u2")) return false;
  }
  // -1 below, 0 inside, 1 above. Both bounds count as inside, and so does a wrapped periodic
  // abscissa, which is why PERIODIC has no case in the switch below.
  const int s1 = u1 < u1min ? -1 : (u1 > u1max ? 1 : 0);
  const int s2 = u2 < u2min ? -1 : (u2 > u2max ? 1 : 0);
  const int kind = t->smoothness;
  const BicubicPatch* patches = (const BicubicPatch*)t->splineCoefficients;

  if (s1 == 0 && s2 == 0) {
    if (unsupported(kind)) return false;
    const size_t i = cellOf(t, g, false, u1, 0), j = cellOf(t, g, true, u2, 0);
    if (kind == LINEAR_SEGMENTS) {
      *out = bilinear(g, i, j, u1, u2);
    } else if (kind == CONSTANT_SEGMENTS) {
      // As in the one-row table, the step to the next point takes effect just at the last abscissa
      // of each direction.
      out->z = g.z(u1 >= g.x(i + 1) ? i + 1 : i, u2 >= g.y(j + 1) ? j + 1 : j);
    } else if (patches) {
      *out = patchAt(patches, g, i, j, u1 - g.x(i), u2 - g.y(j));
    }
    return true;
  }

  switch (t->extrapolation) {
    case HOLD_LAST_POINT: {
      // Beyond a corner the result is the corner element for every smoothness, so the smoothness
      // is not checked first.
      if (s1 != 0 && s2 != 0) {
        out->z = g.z(s1 < 0 ? 0 : g.M - 1, s2 < 0 ? 0 : g.N - 1);
        return true;
      }
      if (unsupported(kind)) return false;
      // clamp the outside abscissa; the value along the boundary line
      const double c1 = s1 < 0 ? u1min : (s1 > 0 ? u1max : u1);
      const double c2 = s2 < 0 ? u2min : (s2 > 0 ? u2max : u2);
      // The clamped abscissa lies on the edge of its boundary cell, so the values below are those
      // of the boundary line itself.
      const size_t i = cellOf(t, g, false, c1, s1), j = cellOf(t, g, true, c2, s2);
      if (kind == CONSTANT_SEGMENTS) {
        const size_t ii = s1 < 0 ? 0 : (s1 > 0 ? g.M - 1 : (c1 >= g.x(i + 1) ? i + 1 : i));
        const size_t jj = s2 < 0 ? 0 : (s2 > 0 ? g.N - 1 : (c2 >= g.y(j + 1) ? j + 1 : j));
        out->z = g.z(ii, jj);
        return true;
      }
      if (kind == LINEAR_SEGMENTS) {
        // Only the derivative along the boundary line is set. The one across it stays zero because
        // the value no longer changes with the held abscissa.
        if (s1 != 0) {
          const size_t r = s1 < 0 ? 0 : g.M - 1;
          const double slope = (g.z(r, j + 1) - g.z(r, j)) / (g.y(j + 1) - g.y(j));
          out->z = g.z(r, j) + ((g.z(r, j + 1) - g.z(r, j)) * (c2 - g.y(j))) / (g.y(j + 1) - g.y(j));
          out->z2 = slope;
        } else {
          const size_t c = s2 < 0 ? 0 : g.N - 1;
          const double slope = (g.z(i + 1, c) - g.z(i, c)) / (g.x(i + 1) - g.x(i));
          out->z = g.z(i, c) + ((g.z(i + 1, c) - g.z(i, c)) * (c1 - g.x(i))) / (g.x(i + 1) - g.x(i));
          out->z1 = slope;
        }
        return true;
      }
      if (!patches) return true;
      const Surface p = patchAt(patches, g, i, j, c1 - g.x(i), c2 - g.y(j));
      out->z = p.z;
      // Of the patch derivatives only those along the boundary are kept; the mixed one is dropped
      // too, since the slope across the edge is zero everywhere outside.
      if (s1 != 0) {
        out->z2 = p.z2;
        out->z22 = p.z22;
      } else {
        out->z1 = p.z1;
        out->z11 = p.z11;
      }
      return true;
    }
    case LAST_TWO_POINTS: {
      if (unsupported(kind)) return false;
      const double c1 = s1 < 0 ? u1min : (s1 > 0 ? u1max : u1);
      const double c2 = s2 < 0 ? u2min : (s2 > 0 ? u2max : u2);
      const size_t i = cellOf(t, g, false, c1, s1), j = cellOf(t, g, true, c2, s2);
      // Linear and constant segments both continue the bilinear form of the boundary cell, using
      // the unclamped u1 and u2.
      if (kind != AKIMA_C1) {
        *out = bilinear(g, i, j, u1, u2);
        return true;
      }
      if (!patches) return true;
      const double d1 = c1 - g.x(i), d2 = c2 - g.y(j);
      // Negative below the grid, positive above, and zero for an abscissa that is inside.
      const double D1 = u1 - c1, D2 = u2 - c2;  // distances beyond the bounds
      auto P = [&](int a, int b) { return patchDerivative(patches, g, i, j, a, b, d1, d2); };
      // Beyond a corner the surface grows linearly in each distance, with the twist P(1, 1)
      // joining both. z11 and z22 therefore stay zero.
      if (s1 != 0 && s2 != 0) {
        out->z = P(0, 0) + D1 * P(1, 0) + D2 * P(0, 1) + D1 * D2 * P(1, 1);
        out->z1 = P(1, 0) + D2 * P(1, 1);
        out->z2 = P(0, 1) + D1 * P(1, 1);
        out->z12 = P(1, 1);
      } else if (s1 != 0) {
        out->z = P(0, 0) + D1 * P(1, 0);
        out->z1 = P(1, 0);
        out->z2 = P(0, 1) + D1 * P(1, 1);
        out->z12 = P(1, 1);
        out->z22 = P(0, 2) + D1 * P(1, 2);
      } else {
        out->z = P(0, 0) + D2 * P(0, 1);
        out->z2 = P(0, 1);
        out->z1 = P(1, 0) + D2 * P(1, 1);
        out->z12 = P(1, 1);
        out->z11 = P(2, 0) + D2 * P(2, 1);
      }
      return true;
    }
    case NO_EXTRAPOLATION: {
      const char* s1text = s1 < 0 ? "greater" : "less";
      const char* s2text = s2 < 0 ? "greater" : "less";
      if (s1 != 0 && s2 != 0) {
        // Both violations go into one message, because the raise normally does not return and a
        // second call would not be reached.
        ModelicaFormatError(
            "Extrapolation error: The value u1 (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) "
            "defined in the table.\nExtrapolation error: The value u2 (=%lf) must be %s or equal\nthan the %s "
            "abscissa value %s (=%lf) defined in the table.\n",
            u1, s1text, s1 < 0 ? "minimum" : "maximum", s1 < 0 ? "u_min[1]" : "u_max[1]", s1 < 0 ? u1min : u1max,
            u2, s2text, s2 < 0 ? "minimum" : "maximum", s2 < 0 ? "u_min[2]" : "u_max[2]", s2 < 0 ? u2min : u2max);
      } else if (s1 != 0) {
        extrapolationError("u1", u1, s1 < 0, s1 < 0 ? u1min : u1max);
      } else {
        extrapolationError("u2", u2, s2 < 0, s2 < 0 ? u2min : u2max);
      }
      return false;
    }
    default:
      // An unknown code shows up here only for points outside the grid; inside, the code is merely
      // compared with PERIODIC.
      ModelicaError("Unknown extrapolation kind\n");
      return false;
  }
}

double evaluate(CombiTable2D* t, double u1, double u2, double d1, double d2, double dd1, double dd2, Order order) {
  // These limits also keep M and N at 1 or more, on which the unsigned index arithmetic in
  // surfaceAt relies.
  if (!t || !t->values || t->rowCount < 2 || t->columnCount < 2) return 0.0;
  Surface s;
  if (!surfaceAt(t, u1, u2, &s)) return 0.0;
  return combine(s, order, d1, d2, dd1, dd2);
}

// Coefficients for smoothness 2, or the fall-back to bilinear.
bool prepareSpline(int* smoothness, const double* values, size_t rows, size_t cols, BicubicPatch** out) {
  *out = nullptr;
  // Other kinds need no coefficients: out stays null and the answer is still true. False means
  // that memory ran out.
  if (*smoothness != AKIMA_C1) return true;
  // Too few points for the Akima method in both directions. The kind is changed through the
  // pointer, so later evaluations see a linear table; 3 x 3 falls back, 2 x 4 does not.
  if (rows <= 3 && cols <= 3) {
    *smoothness = LINEAR_SEGMENTS;
    return true;
  }
  *out = spline2DInit(values, rows, cols);
  return *out != nullptr;
}

// Ownership depends on the source. File values with a key belong to the shared entry and are given
// back by reference, not freed. For TABLESOURCE_FUNCTION the values are left alone. The
// coefficients belong to the table object in every case.
void release(CombiTable2D* t) {
  if (t->source == TABLESOURCE_FILE) {
    if (t->key)
      releaseSharedTable(t->key);
    else
      free(t->values);
  } else if (t->source == TABLESOURCE_MODEL || t->source == TABLESOURCE_FUNCTION_TRANSPOSE) {
    free(t->values);
  }
  free(t->splineCoefficients);
  free(t);
}

}  // namespace

extern "C" {

void* ModelicaStandardTables_CombiTable2D_init2(const char* fileName, const char* tableName, const double* table,
                                                size_t nRow, size_t nColumn, int smoothness, int extrapolation,
                                                int verbose) {
  const int source = qtab::getTableSource(fileName, tableName);
  // No table object exists yet, so there is nothing to release.
  if (source == 0) return nullptr;
  CombiTable2D* t = qtab::newTableObject<CombiTable2D>(source, fileName, tableName, table, nRow, nColumn, 2, smoothness,
                                                       extrapolation, verbose);
  if (!t) return nullptr;
  char msg[kMessageSize];
  if (!validate2D(t->values, t->rowCount, t->columnCount, tableName, msg)) {
    // Released before the raise, since unwinding would skip anything after it. The message is
    // already complete in msg and does not depend on the table's values.
    release(t);
    ModelicaError(msg);
    return nullptr;
  }
  BicubicPatch* patches = nullptr;
  // The object's own smoothness is passed, so a fall-back to linear is recorded in it. Without
  // values the spline is skipped and the coefficients stay null.
  if (t->values && !prepareSpline(&t->smoothness, t->values, t->rowCount, t->columnCount, &patches)) {
    release(t);
    ModelicaError(kMemoryError);
    return nullptr;
  }
  t->splineCoefficients = (double*)patches;
  return t;
}

// Takes the table name before the file name, the reverse of init2, and fixes extrapolation to
// LAST_TWO_POINTS with verbose set to 1.
void* ModelicaStandardTables_CombiTable2D_init(const char* tableName, const char* fileName, const double* table,
                                               size_t nRow, size_t nColumn, int smoothness) {
  return ModelicaStandardTables_CombiTable2D_init2(fileName, tableName, table, nRow, nColumn, smoothness,
                                                   LAST_TWO_POINTS, 1);
}

void ModelicaStandardTables_CombiTable2D_close(void* tableID) {
  if (tableID) release((CombiTable2D*)tableID);
}

double ModelicaStandardTables_CombiTable2D_getValue(void* tableID, double u1, double u2) {
  return evaluate((CombiTable2D*)tableID, u1, u2, 0, 0, 0, 0, kValue);
}

// First time derivative for input rates der_u1 and der_u2; a rate of 1 and 0 gives the plain
// partial derivative by u1.
double ModelicaStandardTables_CombiTable2D_getDerValue(void* tableID, double u1, double u2, double der_u1,
                                                       double der_u2) {
  return evaluate((CombiTable2D*)tableID, u1, u2, der_u1, der_u2, 0, 0, kFirst);
}

double ModelicaStandardTables_CombiTable2D_getDer2Value(void* tableID, double u1, double u2, double der_u1,
                                                        double der_u2, double der2_u1, double der2_u2) {
  return evaluate((CombiTable2D*)tableID, u1, u2, der_u1, der_u2, der2_u1, der2_u2, kSecond);
}

// uMin must have room for two values: u1 first, then u2. A table without usable values answers
// zeros.
void ModelicaStandardTables_CombiTable2D_minimumAbscissa(void* tableID, double* uMin) {
  const CombiTable2D* t = (const CombiTable2D*)tableID;
  if (!t || !t->values || t->rowCount < 2 || t->columnCount < 2) {
    uMin[0] = uMin[1] = 0.0;
    return;
  }
  // First element of row 1. In a 4 x 5 table the minima are at indices 5 and 1, the maxima at 15
  // and 4.
  uMin[0] = t->values[t->columnCount];
  uMin[1] = t->values[1];
}

void ModelicaStandardTables_CombiTable2D_maximumAbscissa(void* tableID, double* uMax) {
  const CombiTable2D* t = (const CombiTable2D*)tableID;
  if (!t || !t->values || t->rowCount < 2 || t->columnCount < 2) {
    uMax[0] = uMax[1] = 0.0;
    return;
  }
  uMax[0] = t->values[(t->rowCount - 1) * t->columnCount];
  uMax[1] = t->values[t->columnCount - 1];
}

double ModelicaStandardTables_CombiTable2D_read(void* tableID, int forceRead, int verbose) {
  CombiTable2D* t = (CombiTable2D*)tableID;
  if (!t) return 1.0;
  qtab::TableReread r;
  double early = qtab::rereadFileTable(t->source, t->key, t->values, forceRead, verbose, &r);
  // A result of zero or more is final and is passed on; a negative one means that r now holds a
  // table to be checked and taken over.
  if (early >= 0.0) return early;
  // validate and build into temporaries; commit only after success
  char msg[kMessageSize];
  // Works on a copy, so a failed read does not change the kind of the table still in use.
  int smoothness = t->smoothness;
  BicubicPatch* patches = nullptr;
  bool ok = validate2D(r.values, r.rows, r.columns, r.tableName, msg);
  if (ok && !prepareSpline(&smoothness, r.values, r.rows, r.columns, &patches)) {
    ok = false;
    // The memory failure is put into msg, so that commitTableRead gets the reason in the same
    // place as for a failed validation.
    snprintf(msg, sizeof msg, "%s", kMemoryError);
  }
  // The remembered u2 interval may lie past the end of a smaller new grid. Interval 0 exists in
  // any grid with two points, and as a mere starting point for the search it also suits the old
  // table.
  t->lastColumn = 0;
  return qtab::commitTableRead(t, ok, msg, r, smoothness, (double*)patches);
}

}  // extern "C"
