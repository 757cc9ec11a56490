// Matrix inverse through the dense linear-system solver.
#include <math.h>

#include "arrays_test.h"

using namespace atest;

namespace {

class Inverse : public ArrayTest {};

TEST_F(Inverse, RegularMatrices) {
  EXPECT_EQ(elems(RealInverse(rmat(2, 2, {2, 0, 0, 4}))), (V{0.5, 0, 0, 0.25}));
  RealArray x = RealInverse(rmat(2, 2, {1, 2, 3, 4}));
  V expected{-2, 1, 1.5, -0.5};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x.data[i], expected[i], 1e-14) << i;
  // A * inv(A) = I for a matrix that is not symmetric
  RealArray a = rmat(3, 3, {4, 1, 2, 0, 3, 1, 1, 0, 5});
  RealArray p = RealMultiplyMM(a, RealInverse(a));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.data[i * 3 + j], i == j ? 1.0 : 0.0, 1e-14);

  StackData sd;
  QINGetFunctionData(&sd);
  double* top = QINJRealTemp(0, &sd);
  RealArray q = QINJRealInverse(&sd, rmat(1, 1, {8}));
  EXPECT_EQ(q.data[0], 0.125);
  EXPECT_EQ(QINJRealTemp(0, &sd), top + 2);  // the matrix and its inverse; the work space is released
}

// The inverse of a singular 1x1 matrix is 0.
TEST_F(Inverse, SingularOneByOneIsZero) {
  StackData sd;
  QINGetFunctionData(&sd);
  for (bool onStack : {false, true}) {
    SCOPED_TRACE(onStack);
    RealArray x;
    const bool raised =
        raises([&] { x = onStack ? QINJRealInverse(&sd, rmat(1, 1, {0})) : RealInverse(rmat(1, 1, {0})); });
    EXPECT_FALSE(raised) << qtest::sinkText();
    if (!raised) EXPECT_EQ(elems(x), (V{0}));
  }
}

// A minimum-norm answer of the solver is taken as the row it gives: with
// A = [[1, 0, 0], [0, 1, 1], [0, 1, 1 + 2^-30]] of rank 2 at the solver's
// tolerance, e_1 lies in the range of that factorisation and its row is
// accepted; e_2 does not, and the solver, asked for it, reports the
// residual of its projection on the dropped direction (0, 1, -1)/sqrt(2),
// (0, 0.5, -0.5), before the inverse fails.
TEST_F(Inverse, MinimumNormRowsAreKeptUntilTheSolverRejectsOne) {
  const double d = ldexp(1.0, -30);
  EXPECT_ARRAY_ERROR(RealInverse(rmat(3, 3, {1, 0, 0, 0, 1, 1, 0, 1, 1 + d})), "Inverse failed", "IError==0");
  EXPECT_TRUE(qtest::sinkHas("Residual component 2 of system 0 is 5.000000e-01")) << qtest::sinkText();
  EXPECT_TRUE(qtest::sinkHas("Residual component 3 of system 0 is -5.000000e-01"));
}

TEST_F(Inverse, SingularMatricesAreErrors) {
  EXPECT_ARRAY_ERROR(RealInverse(rmat(2, 2, {1, 1, 1, 1})), "Inverse failed", "IError==0");
  EXPECT_ARRAY_ERROR(RealInverse(rmat(2, 2, {0, 0, 0, 0})), "Inverse failed", "IError==0");
  // ill-conditioned is not singular
  qtest::clearSink();
  RealArray x;
  EXPECT_FALSE(raises([&] { x = RealInverse(rmat(2, 2, {1, 1, 1, 1 + 1e-9})); }));
  EXPECT_NEAR(x.data[3], 1e9, 1e3);
  StackData sd;
  QINGetFunctionData(&sd);
  EXPECT_ARRAY_ERROR(QINJRealInverse(&sd, rmat(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1})), "Inverse failed", "IError == 0");
  EXPECT_ARRAY_ERROR(RealInverse(RealTemporaryMatrix(3, 2)), "Can only invert square matrices", "A.dims[0]==A.dims[1]");
  EXPECT_ARRAY_ERROR(RealInverse(rvec({1})), "Can only invert matrices", "A.ndims==2");
}

}  // namespace
