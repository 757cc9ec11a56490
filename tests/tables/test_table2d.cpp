// The 2-D table: bilinear, constant and bicubic interpolation, the one-row
// and one-column tables, the extrapolations and the derivatives; the
// bivariate Akima patches on surfaces whose values are known.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "tables_test.h"

namespace {

// u1 grid 1, 2 (first column), u2 grid 1, 2 (first row)
const std::vector<double> kSmall = {0, 1, 2, 1, 10, 20, 2, 30, 40};

// m is stored row by row with the u2 grid as its first row and the u1 grid as its first column, so
// rows counts the grid row too: the 9 values of kSmall with rows = 3 give 3 columns, a 2 by 2
// grid. The size must be a multiple of rows, since the division drops any remainder. The caller
// closes the table.
CombiTable2D* make(const std::vector<double>& m, size_t rows, int smoothness, int extrapolation) {
  return (CombiTable2D*)ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", m.data(), rows,
                                                                  m.size() / rows, smoothness, extrapolation, 0);
}

double z(CombiTable2D* t, double u1, double u2) { return ModelicaStandardTables_CombiTable2D_getValue(t, u1, u2); }

// A table sampling f on the grids x (u1) and y (u2).
template <class F>
std::vector<double> sample(const std::vector<double>& x, const std::vector<double>& y, F f) {
  // One extra row and column hold the grids, and the corner m[0] stays 0. With 4 points in y, cc
  // is 5 and f(x[1], y[2]) lands at 2 * 5 + 2 + 1 = 13.
  std::vector<double> m((x.size() + 1) * (y.size() + 1), 0.0);
  const size_t cc = y.size() + 1;
  for (size_t j = 0; j < y.size(); ++j) m[j + 1] = y[j];
  for (size_t i = 0; i < x.size(); ++i) {
    m[(i + 1) * cc] = x[i];
    for (size_t j = 0; j < y.size(); ++j) m[(i + 1) * cc + j + 1] = f(x[i], y[j]);
  }
  return m;
}

}  // namespace

TEST(Table2D, SmallGridInterpolationAndExtrapolation) {
  // The middle of the cell is the mean of its corners, (10 + 20 + 30 + 40) / 4 = 25. At u1 = 3
  // linear continuation gives 10 + 20 * 2 + 10 * 0.5 = 55, while holding clamps u1 to 2 and gives
  // 35. The periodic case folds u1 = 2.5 back by the grid's span of 1 to 1.5.
  struct Case {
    const char* what;
    int smoothness, extrapolation;
    double u1, u2, value;
  } cases[] = {
      {"bilinear", 1, 2, 1.5, 1.5, 25},
      {"spline falls back to bilinear", 2, 2, 1.5, 1.5, 25},
      {"continued linearly", 1, 2, 3.0, 1.5, 55},
      {"held", 1, 1, 3.0, 1.5, 35},
      {"held corner", 1, 1, 5.0, -5.0, 30},
      {"constant at u1_max", 3, 1, 2.0, 1.5, 30},
      {"constant inside", 3, 1, 1.5, 1.9, 10},
      {"periodic", 1, 3, 2.5, 1.5, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombiTable2D* t = make(kSmall, 3, c.smoothness, c.extrapolation);
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(z(t, c.u1, c.u2), c.value);
    if (c.smoothness == 2) {
      // The fallback is stored in the table itself, so its field reads 1 although 2 was requested.
      EXPECT_EQ(t->smoothness, 1);
    }
    ModelicaStandardTables_CombiTable2D_close(t);
  }
  // derivatives of the bilinear form: z = 10 + 20 (u1 - 1) + 10 (u2 - 1) + 0
  CombiTable2D* t = make(kSmall, 3, 1, 2);
  // The last two arguments are the rates of u1 and u2; each partial derivative is multiplied by
  // its own rate, which gives 70.
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getDerValue(t, 1.5, 1.5, 2.0, 3.0), 20 * 2 + 10 * 3);
  // The mixed derivative is 10 - 20 - 30 + 40 = 0, so the rates 2 and 3 drop out and only the
  // second derivatives of the inputs count: 20 * 1 + 10 * 1.
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getDer2Value(t, 1.5, 1.5, 2.0, 3.0, 1.0, 1.0), 30.0);
  double lo[2], hi[2];
  ModelicaStandardTables_CombiTable2D_minimumAbscissa(t, lo);
  ModelicaStandardTables_CombiTable2D_maximumAbscissa(t, hi);
  EXPECT_EQ(std::vector<double>(lo, lo + 2), (std::vector<double>{1, 1}));
  EXPECT_EQ(std::vector<double>(hi, hi + 2), (std::vector<double>{2, 2}));
  ModelicaStandardTables_CombiTable2D_close(t);

  CombiTable2D* h = make(kSmall, 3, 1, 1);
  // Beyond the last u1 the surface is constant along u1, but u2 still moves along the held row,
  // whose slope is 40 - 30 = 10. An unheld u1 would add 20.
  EXPECT_EQ(ModelicaStandardTables_CombiTable2D_getDerValue(h, 3.0, 1.5, 1.0, 1.0), 10.0) << "held u1 adds nothing";
  ModelicaStandardTables_CombiTable2D_close(h);
}

TEST(Table2D, Errors) {
  CombiTable2D* t = make(kSmall, 3, 1, 4);
  // Both inputs lie outside, u1 below and u2 above. The expected text holds both complaints, so
  // the check of u2 must run even after u1 has failed.
  std::string e = ttest::errorOf([&] { z(t, 0.0, 3.0); });
  EXPECT_NE(e.find("The value u1 (=0.000000) must be greater or equal\nthan the minimum abscissa value u_min[1] "
                   "(=1.000000) defined in the table.\nExtrapolation error: The value u2 (=3.000000) must be less "
                   "or equal\nthan the maximum abscissa value u_max[2] (=2.000000)"),
            std::string::npos)
      << e;
  EXPECT_EQ(ttest::errorOf([&] { z(t, 2.0, 2.0); }), "<no error>") << "the bounds are inside";
  ModelicaStandardTables_CombiTable2D_close(t);

  CombiTable2D* m = make(kSmall, 3, 4, 1);
  ASSERT_NE(m, nullptr);
  // Smoothness 4 is accepted when the table is made and fails only on a query inside the grid. At
  // (9, 9) both inputs are held, so the corner value 40 comes back without an error.
  e = ttest::errorOf([&] { z(m, 1.5, 1.5); });
  EXPECT_NE(e.find("Bivariate monotone C1 interpolation is not implemented"), std::string::npos) << e;
  EXPECT_EQ(z(m, 9.0, 9.0), 40.0);
  ModelicaStandardTables_CombiTable2D_close(m);

  const std::vector<double> firstRow = {0, 1, 1, 1, 2, 3};
  // The grid is checked when the table is made, and equal neighbours already count as an error.
  // The message numbers rows and columns from 1 and includes the grid column, so the repeated 1 is
  // at (1,2) and (1,3).
  e = ttest::errorOf([&] { make(firstRow, 2, 1, 1); });
  EXPECT_NE(e.find("The values of the first row of table \"NoName(2,3)\" are not strictly increasing because "
                   "NoName(1,2) (=1.000000) >= NoName(1,3) (=1.000000)."),
            std::string::npos)
      << e;
}

TEST(Table2D, DegenerateTables) {
  CombiTable2D* one = make({0, 5, 1, 7}, 2, 1, 2);
  // A single value is a constant surface: inputs far outside the grid return it even with linear
  // extrapolation, because there is no second point to take a slope from.
  EXPECT_EQ(z(one, -100, 100), 7.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTable2D_getDerValue(one, 1, 1, 1, 1), 0.0);
  ModelicaStandardTables_CombiTable2D_close(one);

  // one data row over u2 = 0, 1, 2, 4: the same as a 1-D Akima table
  const std::vector<double> row = {0, 0, 1, 2, 4, 9, 0, 2, 2, 0};
  CombiTable2D* t = make(row, 2, 2, 2);
  // The same four points as pairs of abscissa and value, with col2 picking the value column. The
  // u1 grid value 9 has no counterpart, as a single row cannot depend on u1.
  const double oneD[] = {0, 0, 1, 2, 2, 2, 4, 0};
  const int col2[] = {2};
  void* ref = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", oneD, 4, 2, col2, 1, 2, 2, 0);
  for (double u : {-1.0, 0.0, 0.5, 1.7, 3.0, 4.0, 5.5}) {
    EXPECT_NEAR(z(t, 1e6, u), ModelicaStandardTables_CombiTable1D_getValue(ref, 1, u), 1e-12) << u;
    // The u1 rate of 5 must add nothing, so the result equals the 1-D derivative with the u2 rate
    // alone.
    EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, -1e6, u, 5.0, 2.0),
                ModelicaStandardTables_CombiTable1D_getDerValue(ref, 1, u, 2.0), 1e-12)
        << u;
  }
  ModelicaStandardTables_CombiTable1D_close(ref);
  ModelicaStandardTables_CombiTable2D_close(t);

  // one data column
  CombiTable2D* c = make({0, 7, 1, 1, 2, 3}, 3, 1, 4);
  // With one column u2 is not checked at all: -30 passes although extrapolation 4 makes
  // out-of-range inputs errors. u1 = 1.5 lies halfway between 1 and 3, hence 2. The query below
  // shows that u1 is still checked.
  EXPECT_DOUBLE_EQ(z(c, 1.5, -30), 2.0);
  const std::string e = ttest::errorOf([&] { z(c, 2.5, 0); });
  EXPECT_NE(e.find("The value u1 (=2.500000) must be less or equal\nthan the maximum abscissa value u_max[1]"),
            std::string::npos)
      << e;
  ModelicaStandardTables_CombiTable2D_close(c);
}

TEST(BivariateAkima, ReproducesBilinearSurfaces) {
  // All secants along one grid line are equal here, so Akima's weighting of neighbouring slopes
  // cannot change the result and the patches must match f up to rounding, even on uneven grids.
  const auto f = [](double u1, double u2) { return 1.5 - 2 * u1 + 0.5 * u2 + 0.25 * u1 * u2; };
  for (const std::vector<double>& x : {std::vector<double>{0, 1, 3, 3.5, 6}, std::vector<double>{-1, 2}}) {
    const std::vector<double> y = {0, 0.5, 2, 2.2};
    const std::vector<double> m = sample(x, y, f);
    CombiTable2D* t = make(m, x.size() + 1, 2, 2);
    // Bilinear interpolation would reproduce f just as well, so without this check a fallback to
    // it would go unnoticed. The second grid has only two u1 points and must still get patches.
    ASSERT_NE(t->splineCoefficients, nullptr);
    // The points cover both ends, the inside and both outsides of each axis. Where both inputs are
    // outside, the linear continuation has to keep the product term u1 * u2 as well.
    for (double u1 : {x.front(), 0.3, 1.7, x.back(), x.back() + 1.0, x.front() - 2.0})
      for (double u2 : {0.0, 0.1, 1.3, 2.2, 3.0, -0.5}) {
        EXPECT_NEAR(z(t, u1, u2), f(u1, u2), 1e-12) << u1 << " " << u2;
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, u1, u2, 1, 0), -2 + 0.25 * u2, 1e-12);
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, u1, u2, 0, 1), 0.5 + 0.25 * u1, 1e-12);
        // d2/dt2 along u1 = t, u2 = t: 2 z12
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDer2Value(t, u1, u2, 1, 1, 0, 0), 0.5, 1e-12);
      }
    ModelicaStandardTables_CombiTable2D_close(t);
  }
}

TEST(BivariateAkima, SmoothSurfaceConverges) {
  const auto f = [](double u1, double u2) { return sin(u1) * cos(0.7 * u2); };
  double previous = 0.0;
  // Each pass halves the grid spacing. A second-order method then divides the error by about 4,
  // and the limit of 3.5 leaves some room.
  for (int n : {6, 12, 24}) {
    std::vector<double> x, y;
    for (int k = 0; k <= n; ++k) {
      x.push_back(3.0 * k / n);
      y.push_back(2.0 * k / n);
    }
    CombiTable2D* t = make(sample(x, y, f), x.size() + 1, 2, 1);
    double err = 0.0;
    // These steps do not divide the grid spacing, so the samples fall at varying places in the
    // cells instead of on grid points, where the error would vanish.
    for (double u1 = 0.05; u1 < 3.0; u1 += 0.173)
      for (double u2 = 0.05; u2 < 2.0; u2 += 0.131) err = fmax(err, fabs(z(t, u1, u2) - f(u1, u2)));
    if (previous > 0.0) {
      EXPECT_LT(err, previous / 3.5) << n;  // at least second order
    }
    previous = err;
    ModelicaStandardTables_CombiTable2D_close(t);
  }
  EXPECT_LT(previous, 1e-4);
}

TEST(BivariateAkima, SmoothAcrossCellsAndDerivativesConsistent) {
  const auto f = [](double u1, double u2) { return u1 * u1 * u2 - u2 * u2 * u2 + exp(0.3 * u1); };
  const std::vector<double> x = {0, 0.7, 1.5, 2.0, 3.1}, y = {-1, 0, 0.4, 1.5, 2};
  CombiTable2D* t = make(sample(x, y, f), x.size() + 1, 2, 2);
  // At u1 = 0.7 or u2 = 0.4 the two samples lie in different cells, and at u1 = 3.1 one lies in
  // the extrapolation. A kink there would make the difference the mean of two slopes and show up
  // against getDerValue.
  const double h = 1e-7;
  for (double u1 : {0.35, 0.7, 1.9, 3.1, 3.6})
    for (double u2 : {-1.2, 0.0, 0.4, 1.0, 2.0}) {
      // first derivatives against central differences, across cell borders too
      const double n1 = (z(t, u1 + h, u2) - z(t, u1 - h, u2)) / (2 * h);
      const double n2 = (z(t, u1, u2 + h) - z(t, u1, u2 - h)) / (2 * h);
      EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, u1, u2, 1, 0), n1, 1e-5) << u1 << " " << u2;
      EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, u1, u2, 0, 1), n2, 1e-5) << u1 << " " << u2;
    }
  // second derivative along a path inside a cell
  const double u1 = 1.2, u2 = 0.9, a = 0.8, b = -0.6, g = 1e-4;
  auto path = [&](double s) { return z(t, u1 + a * s, u2 + b * s); };
  // The step is larger than h because rounding errors are divided by its square: an error of 1e-16
  // grows to 1e-8 with g, but to 1e-2 with h. The path moves less than 1e-4, so it stays inside
  // one cell.
  const double numeric = (path(g) - 2 * path(0) + path(-g)) / (g * g);
  EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDer2Value(t, u1, u2, a, b, 0, 0), numeric, 1e-4);
  ModelicaStandardTables_CombiTable2D_close(t);

  // two points along u1: the u1 slope at each grid point is the secant
  const std::vector<double> x2 = {0, 2}, y2 = {0, 1, 2, 3};
  const auto g2 = [](double u1, double u2) { return u1 * u2 * u2 + u2; };
  CombiTable2D* s = make(sample(x2, y2, g2), 3, 2, 2);
  // The secant is (g2(2, u2) - g2(0, u2)) / 2 = u2 * u2; for u2 = 3 that is (21 - 3) / 2 = 9.
  for (double u2 : y2) EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(s, 0.0, u2, 1, 0), u2 * u2, 1e-12);
  ModelicaStandardTables_CombiTable2D_close(s);
}

TEST(Table2D, ReReadCommitsOnlyValidTables) {
  // The values follow u1 + u2 - 1 in this file and in the next one, which gives 4 at (2.5, 2.5)
  // and 5 at (3.5, 2.5).
  const std::string path = ttest::writeFile("t2d.txt", "#1\ndouble a(4,4)\n0 1 2 3\n1 1 2 3\n2 2 3 4\n3 3 4 5\n");
  CombiTable2D* t = (CombiTable2D*)ModelicaStandardTables_CombiTable2D_init2(path.c_str(), "a", nullptr, 0, 0, 2,
                                                                             2, 0);
  EXPECT_NEAR(z(t, 2.5, 2.5), 4.0, 1e-12);
  // more cells: new patches
  ttest::writeFile("t2d.txt", "#1\ndouble a(5,4)\n0 1 2 3\n1 1 2 3\n2 2 3 4\n3 3 4 5\n4 4 5 6\n");
  EXPECT_EQ(ModelicaStandardTables_CombiTable2D_read(t, 1, 0), 1.0);
  EXPECT_NE(t->splineCoefficients, nullptr);
  EXPECT_NEAR(z(t, 3.5, 2.5), 5.0, 1e-12);
  ttest::writeFile("t2d.txt", "#1\ndouble a(3,3)\n0 1 1\n1 10 20\n2 30 40\n");
  // This file repeats 1 in its first row. The failed read leaves the table without values or
  // patches, yet it can still be queried, giving 0, and must still be closed.
  const std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable2D_read(t, 1, 0); });
  EXPECT_NE(e.find("first row"), std::string::npos) << e;
  EXPECT_EQ(t->values, nullptr);
  EXPECT_EQ(t->splineCoefficients, nullptr);
  EXPECT_EQ(z(t, 3.5, 2.5), 0.0);
  ModelicaStandardTables_CombiTable2D_close(t);
  // The count covers the whole process, so it reaches zero only if the failed read and all tables
  // closed before have given up their shared entries.
  EXPECT_EQ(sharedTableCount(), 0u);
}
