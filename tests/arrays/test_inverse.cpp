// Matrix inverse through the dense linear-system solver.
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

TEST_F(Inverse, SingularMatricesAreErrors) {
  EXPECT_ARRAY_ERROR(RealInverse(rmat(1, 1, {0})), "Inverse failed", "IError==0");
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
