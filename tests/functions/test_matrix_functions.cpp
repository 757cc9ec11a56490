// Least squares, Hessenberg eigenvalues, polynomial roots and vector rotation.
#include <gtest/gtest.h>

#include <algorithm>

#include "fn_test.h"

using ftest::Arr;
using ftest::near;
using ftest::raises;
using ftest::raisesWith;
using ftest::sd;
using ftest::values;

namespace {

// Compares the matrix, polynomial and rotation functions with small problems solved by hand.
// Results are copied into standard vectors before QINJPopAllMarks is called, so the comparisons do
// not depend on the stack memory afterwards. Matrices are written and read row by row, and
// eigenvalues and roots come as rows of real and imaginary part. The error cases match parts of
// the message text, so a rewording in the functions shows up here.
const double kPi = 3.141592653589793;

TEST(LeastSquares, RegularDeficientAndEmptySystems) {
  struct Case {
    const char* what;
    Arr A;
    Arr b;
    std::vector<double> x;
    int rank;
  };
  // With rank 1 many solutions fit x + y = 2, and (1, 1) is the shortest. The overdetermined case
  // gives the mean of 1, 2 and 3. In the last case the rows read x1 = 1 and 2 * x3 = 4, and the
  // free x2 becomes 0.
  Case cases[] = {
      {"square regular", Arr(2, 2, {2, 1, 1, 3}), Arr{3, 5}, {0.8, 1.4}, 2},
      {"rank deficient: minimum norm", Arr(2, 2, {1, 1, 1, 1}), Arr{2, 2}, {1, 1}, 1},
      {"overdetermined", Arr(3, 1, {1, 1, 1}), Arr{1, 2, 3}, {2}, 1},
      {"underdetermined", Arr(1, 2, {1, 1}), Arr{2}, {1, 1}, 1},
      {"row-major input", Arr(2, 3, {1, 0, 0, 0, 0, 2}), Arr{1, 4}, {1, 0, 2}, 2},
  };
  for (Case& c : cases) {
    LeastSquaresResult r = Modelica_Math_Matrices_leastSquares(sd(), c.A, c.b, 1e-13);
    std::vector<double> x = values(r.x);
    // Stops the test on a wrong length, since the loop below indexes the expected vector with the
    // size of the result.
    ASSERT_EQ(x.size(), c.x.size()) << c.what;
    // The absolute tolerance is for the expected 0 in the last case, where a relative one leaves
    // no room for rounding.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(near(x[i], c.x[i], 1e-12, 1e-14)) << c.what << " " << i;
    EXPECT_EQ(r.rank, c.rank) << c.what;
  }
  // No equations but two unknowns: the solution still has one entry per column, both 0, with rank
  // 0.
  Arr empty(0, 2, {}), none{};
  LeastSquaresResult r = Modelica_Math_Matrices_leastSquares(sd(), empty, none, 1e-13);
  EXPECT_EQ(values(r.x), (std::vector<double>{0, 0}));
  EXPECT_EQ(r.rank, 0);
  QINJPopAllMarks(sd());
}

TEST(LeastSquares, DgelsyKeepsTheFullSolutionVector) {
  // One equation with three unknowns makes the solution longer than b. The shortest solution of x1
  // + x2 + x3 = 3 is (1, 1, 1).
  Arr A(1, 3, {1, 1, 1}), b{3};
  DgelsyVecResult r = Modelica_Math_Matrices_LAPACK_dgelsyx_0vec_M(sd(), A, b, 1e-13);
  std::vector<double> x = values(r.x);
  ASSERT_EQ(x.size(), 3u);
  for (double v : x) EXPECT_TRUE(near(v, 1.0, 1e-14));
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.rank, 1);
  // Two right-hand values for a matrix with one row must be refused before anything is solved.
  Arr b2{1, 2};
  EXPECT_TRUE(raisesWith([&] { Modelica_Math_Matrices_leastSquares(sd(), A, b2, 1e-13); },
                         {"Dimension check of input to function failed", "size(b, 1) == size(A, 1)",
                          "Modelica.Math.Matrices.leastSquares"}));
  QINJPopAllMarks(sd());
}

// Returns the roots as (real, imaginary) pairs for coefficients given from the highest power down.
std::vector<std::pair<double, double>> rootsOf(std::initializer_list<double> p) {
  Arr a(p);
  RealArray r = Modelica_Math_Polynomials_roots(sd(), a);
  std::vector<std::pair<double, double>> out;
  EXPECT_EQ(r.ndims, 2);
  EXPECT_EQ(r.dims[1], 2);
  for (int i = 0; i < r.dims[0]; ++i) out.push_back({r.data[2 * i], r.data[2 * i + 1]});
  // Sorting makes the expectations independent of the order in which the eigenvalues are found.
  // Pairs with equal real parts are ordered by imaginary part, so -i comes before +i.
  std::sort(out.begin(), out.end());
  QINJPopAllMarks(sd());
  return out;
}

TEST(PolynomialRoots, RealComplexAndDegenerate) {
  auto r = rootsOf({1, -3, 2});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(near(r[0].first, 1, 1e-14));
  EXPECT_TRUE(near(r[1].first, 2, 1e-14));
  // Real roots must have an imaginary part of exactly 0, not just a small one.
  EXPECT_EQ(r[0].second, 0.0);
  EXPECT_EQ(r[1].second, 0.0);
  r = rootsOf({1, 0, 1});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(near(r[0].first, 0, 0, 1e-15));
  EXPECT_TRUE(near(r[0].second, -1, 1e-14));
  EXPECT_TRUE(near(r[1].second, 1, 1e-14));
  // Leading coefficient 2: the roots of 2x^3 - 12x^2 + 22x - 12 are 1, 2, 3.
  r = rootsOf({2, -12, 22, -12});
  ASSERT_EQ(r.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(r[i].first, i + 1.0, 1e-12));
  // A constant has no roots, and an empty coefficient list is treated the same way, without an
  // error.
  EXPECT_TRUE(rootsOf({2}).empty());
  EXPECT_TRUE(rootsOf({}).empty());
  // The zero leading coefficient is an error even though the remaining polynomial is a plain
  // constant.
  Arr lead0{0, 1};
  EXPECT_TRUE(raisesWith([&] { Modelica_Math_Polynomials_roots(sd(), lead0); },
                         {"failed because the first element of the coefficient vector is zero, but should not be.",
                          "Failed condition: abs(p[1]) > 0"}));
}

TEST(PolynomialRoots, FailedEigenvalueIterationIsAnError) {
  // The QR iteration does not converge on undefined coefficients; no
  // roots are passed on.
  Arr p{1, NAN, 1, 1};
  // The leading coefficient is a valid 1, so the input passes that check and the failure comes
  // from the iteration's own status.
  EXPECT_TRUE(raisesWith([&] { Modelica_Math_Polynomials_roots(sd(), p); },
                         {"eigenvalues of the companion matrix could not be computed", "info == 0"}));
}

TEST(Eigenvalues, HessenbergAndSchurForm) {
  Arr empty(0, 0, {});
  EigenvaluesHessenbergResult e0 = Modelica_Math_Matrices_Utilities_eigenvaluesHessenberg(sd(), empty);
  // Even without eigenvalues the result keeps its two columns.
  EXPECT_EQ(e0.ev.dims[0], 0);
  EXPECT_EQ(e0.ev.dims[1], 2);
  EXPECT_EQ(e0.info, 0);

  // H is upper triangular, so its eigenvalues are the diagonal entries 1 and 3.
  Arr H(2, 2, {1, 2, 0, 3});
  EigenvaluesHessenbergResult e = Modelica_Math_Matrices_Utilities_eigenvaluesHessenberg(sd(), H);
  std::vector<double> ev = values(e.ev);
  // Entries 0 and 2 are the real parts of the two rows; 1 and 3 are the imaginary parts.
  std::vector<double> re = {ev[0], ev[2]};
  std::sort(re.begin(), re.end());
  EXPECT_TRUE(near(re[0], 1, 1e-15));
  EXPECT_TRUE(near(re[1], 3, 1e-15));
  EXPECT_EQ(ev[1], 0.0);
  // The LAPACK routine overwrites its matrix argument, so the caller's H survives only if a copy
  // is handed over.
  EXPECT_EQ(H.data, (std::vector<double>{1, 2, 0, 3})) << "input unchanged";

  // Schur form with vectors: Z T Z' reproduces H, Z is orthogonal.
  Arr G(3, 3, {4, 1, 2, 3, 5, 1, 0, 2, 6}), Z(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The option "I" makes LAPACK start from the identity, so the zeros in Z do not matter as input.
  DhseqrResult s = Modelica_Math_Matrices_LAPACK_dhseqr_M(0, "I", sd(), G, Z);
  ASSERT_EQ(s.info, 0);
  EXPECT_EQ(s.work.dims[0], 9);
  const double* T = s.Ho.data;
  const double* Q = s.Zo.data;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // g collects element (i, j) of Z T Z' and id the product of columns i and j of Z, which is 1
      // on the diagonal and 0 elsewhere if Z is orthogonal.
      double g = 0, id = 0;
      for (int k = 0; k < 3; ++k) {
        id += Q[3 * k + i] * Q[3 * k + j];
        for (int l = 0; l < 3; ++l) g += Q[3 * i + k] * T[3 * k + l] * Q[3 * j + l];
      }
      EXPECT_TRUE(near(g, G.data[3 * i + j], 1e-13, 1e-13)) << i << j;
      EXPECT_TRUE(near(id, i == j ? 1.0 : 0.0, 1e-13, 1e-14)) << i << j;
    }
  QINJPopAllMarks(sd());
}

TEST(Eigenvalues, DimensionChecks) {
  Arr rect(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(raisesWith([&] { Modelica_Math_Matrices_Utilities_eigenvaluesHessenberg(sd(), rect); },
                         {"Dimension check of input to function failed", "size(H, 2) == size(H, 1)"}));
  // Schur vectors need a Z as large as H: a smaller one is refused, not
  // overwritten past its end.
  Arr H(3, 3, {4, 1, 2, 3, 5, 1, 0, 2, 6}), small(1, 1, {0});
  EXPECT_TRUE(raisesWith([&] { Modelica_Math_Matrices_LAPACK_dhseqr_M(1, "I", sd(), H, small); },
                         {"Dimension check of input to function failed"}));
  // With "N" no Schur vectors are computed, so the same small Z is acceptable.
  EXPECT_FALSE(raises([&] { Modelica_Math_Matrices_LAPACK_dhseqr_M(1, "N", sd(), H, small); }));
  QINJPopAllMarks(sd());
}

TEST(RotateVector, RightHandedRotations) {
  auto rot = [](Arr v, Arr axis, double angle) {
    std::vector<double> r = values(BuildingSystems_Buildings_Geometries_Functions_rotateVector(sd(), v, axis, angle));
    QINJPopAllMarks(sd());
    return r;
  };
  struct Case {
    Arr v, axis;
    double angle;
    std::vector<double> expected;
  };
  // The axes have lengths such as 0.1 and 5, so the function must normalise them. A third of a
  // turn about (1, 1, 1) carries x to y, and half a turn about y flips the signs of x and z.
  Case cases[] = {
      {Arr{1, 0, 0}, Arr{0, 0, 0.1}, kPi / 2, {0, 1, 0}},
      {Arr{0, 1, 0}, Arr{1, 0, 0}, kPi / 2, {0, 0, 1}},
      {Arr{1, 2, 3}, Arr{0, 5, 0}, kPi, {-1, 2, -3}},
      {Arr{1, 0, 0}, Arr{1, 1, 1}, 2 * kPi / 3, {0, 1, 0}},
      {Arr{2, -1, 4}, Arr{3, 1, 2}, 0, {2, -1, 4}},
  };
  for (Case& c : cases) {
    std::vector<double> r = rot(c.v, c.axis, c.angle);
    ASSERT_EQ(r.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(r[i], c.expected[i], 1e-15, 1e-15)) << c.angle << " " << i;
  }
  // The two nested rotations of the surface geometry: tilt about x, then
  // azimuth about z.
  double tilt = 90 * 0.017453292519943295, azi = 90 * 0.017453292519943295;
  // Tilting by -90 degrees takes (0, 1, 0) to (0, 0, -1). That vector lies on the z axis, so the
  // azimuth rotation leaves it where it is.
  std::vector<double> t = rot(Arr{0, 1, 0}, Arr{1.0, 0.0, 0.0}, -tilt);
  std::vector<double> a = rot(Arr(t), Arr{0.0, 0.0, 0.1}, -azi);
  EXPECT_TRUE(near(a[0], 0, 0, 1e-15) && near(a[1], 0, 0, 1e-15) && near(a[2], -1, 1e-15));
  // An undefined angle spreads into the result without an error, unlike an undefined axis.
  EXPECT_TRUE(isnan(rot(Arr{1, 0, 0}, Arr{0, 0, 1}, NAN)[1]));
}

TEST(RotateVector, Errors) {
  Arr v3{1, 0, 0}, v2{1, 0}, zero{0, 0, 0}, z{0, 0, 1}, a2{0, 1}, undefined{NAN, 0, 1};
  // Returns a callable instead of calling at once, so the error is raised inside raisesWith.
  auto rot = [](RealArray v, RealArray a) {
    return [=] { BuildingSystems_Buildings_Geometries_Functions_rotateVector(sd(), v, a, 1); };
  };
  // A zero axis has length 0, and normalising its first component is the division that fails.
  EXPECT_TRUE(raisesWith(rot(v3, zero), {"division by zero: (axis[1]) / (x)",
                                         "BuildingSystems.Buildings.Geometries.Functions.rotateVector"}));
  EXPECT_TRUE(raisesWith(rot(v2, z), {"Dimension check of input to function failed", "size(v, 1) == 3"}));
  EXPECT_TRUE(raisesWith(rot(v3, a2), {"size(axis, 1) == 3"}));
  // The NaN reaches the length first, so the square root reports it before any division takes
  // place.
  EXPECT_TRUE(raisesWith(rot(v3, undefined),
                         {"sqrt (axis[1]*axis[1]+axis[2]*axis[2]+axis[3]*axis[3]) = sqrt (nan)"}));
}

}  // namespace
