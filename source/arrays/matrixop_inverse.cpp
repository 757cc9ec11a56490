// Matrix inverse through the dense linear-system solver, one unit vector
// at a time with a single factorisation.
#include "matrixop_impl.h"
#include "qilf.h"

using namespace qinarr;

namespace {

RealArray inverse(RealArray A, StackData* sd) {
  const bool q = sd != nullptr;
  QIN_ARR_REQUIRE(A.ndims == 2, q ? "A.ndims == 2" : "A.ndims==2", "Can only invert matrices");
  QIN_ARR_REQUIRE(A.dims[0] == A.dims[1], q ? "A.dims[0] == A.dims[1]" : "A.dims[0]==A.dims[1]",
                  "Can only invert square matrices");
  int n = A.dims[0];
  RealArray X = matchOf<RealArray>(A, sd);
  StackMark mark = q ? QINJPushMark(sd) : PushMark();
  double* work = elemTemp<RealArray>(n * (n + 6) + 4, sd);
  int* iwork = elemTemp<IntegerArray>(2 * n + 1, sd);

  int sysnr = 0;
  int options = 3;
  int flag = 0;
  int state = 0;
  int IError = 0;
  double time = 0.0;
  for (int i = 0; i < n && IError == 0; ++i) {
    double* row = X.data + (ptrdiff_t)i * n;
    for (int j = 0; j < n; ++j) row[j] = 0.0;
    row[i] = 1.0;
    // A's row-major elements read column-major are A^T: row i of X becomes
    // row i of the inverse.
    qilli2_(&sysnr, &options, A.data, &n, &n, row, &time, &flag, &flag, work, iwork, &state, &IError);
  }
  // the inverse of a singular 1x1 matrix is 0
  if (IError != 0 && n == 1) {
    X.data[0] = 0.0;
    IError = 0;
  }

  if (q)
    QINJPopMark(sd, mark);
  else
    PopMark(mark);
  QIN_ARR_REQUIRE(IError == 0, q ? "IError == 0" : "IError==0", "Inverse failed");
  return X;
}

}  // namespace

extern "C" {

RealArray RealInverse(RealArray A) { return inverse(A, nullptr); }
RealArray QINJRealInverse(StackData* sd, RealArray A) { return inverse(A, sd); }

}  // extern "C"
