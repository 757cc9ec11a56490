// Least squares and Hessenberg eigenvalues through LAPACK, polynomial roots
// by the companion matrix, and the rotation of a 3-vector about an axis.
#include <math.h>
#include <stddef.h>

#include "libfunc_support.h"
#include "library_functions.h"

extern "C" {
// LAPACK has a Fortran interface: scalars go by address, matrices are column-major, and a, b and
// jpvt are overwritten. There are no character arguments, so no hidden lengths follow.
void dgelsy_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, int* jpvt, const double* rcond, int* rank, double* work, const int* lwork,
             int* info);
// The two trailing size_t values are the hidden Fortran lengths of job and compz, passed by value
// after the regular arguments.
void dhseqr_(const char* job, const char* compz, const int* n, const int* ilo, const int* ihi, double* h,
             const int* ldh, double* wr, double* wi, double* z, const int* ldz, double* work,
             const int* lwork, int* info, size_t jobLength, size_t compzLength);
}

using qlf::Frame;

namespace {

/* Column-major copy of a row-major r x c matrix. */
RealArray toColumnMajor(StackData* sd, RealArray a, int r, int c) {
  // The dimensions are swapped because the buffer holds the transpose when read row-major. In a 2
  // x 3 matrix, element (0,1) moves from index 1 to index 2. The size_t casts keep the index
  // products from overflowing int.
  RealArray m = qlf::matrix(sd, c, r);
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) m.data[i + (size_t)j * r] = a.data[(size_t)i * c + j];
  return m;
}

/* Writes a column-major r x c buffer into the row-major matrix dst. */
void fromColumnMajor(RealArray dst, const double* col, int r, int c) {
  // Allocates nothing: dst must already hold at least r * c elements.
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) dst.data[(size_t)i * c + j] = col[i + (size_t)j * r];
}

// Shared by the size checks below; the text of the violated condition is passed separately.
const char* kDimensionMessage = "Dimension check of input to function failed";

}  // namespace

extern "C" {

// Wraps dgelsy for a single right-hand side. It copies b into the result and A into a column-major
// buffer, lets LAPACK overwrite both, and returns info without judging it; leastSquares does that.
DgelsyVecResult Modelica_Math_Matrices_LAPACK_dgelsyx_0vec_M(StackData* sd, RealArray A, RealArray b,
                                                             double rcond) {
  Frame f;
  qlf::enter(&f, sd, "Modelica.Math.Matrices.LAPACK.dgelsy_vec");
  StackMark mark = QINJPushMark(sd);
  const int nrow = qlf::rows(A), ncol = qlf::cols(A);
  const int nx = nrow > ncol ? nrow : ncol;
  DgelsyVecResult out;
  out.x = qlf::zeros(sd, nx);
  out.info = 0;
  out.rank = 0;
  // The result was allocated after the first mark, so the mark is moved past it here. The pop at
  // the end then releases the work arrays and leaves out.x for the caller. Allocating a result
  // after this line would return released storage. The other functions in this file follow the
  // same order.
  QINJRePushMark(&mark, sd);
  // Both the declared length and the number of stored elements are tested, because the copy loop
  // reads nrow elements directly from b.data.
  if (qlf::check(qlf::len(b) == nrow && qlf::count(b) >= nrow, "size(b, 1) == size(A, 1)",
                 kDimensionMessage)) {
    // With more columns than rows, the entries past nrow keep their zeros until LAPACK writes the
    // solution over them.
    for (int i = 0; i < nrow; ++i) out.x.data[i] = b.data[i];
    const int mn = nrow < ncol ? nrow : ncol;
    // Smallest workspace dgelsy accepts, the larger of mn + 3 * ncol + 1 and 2 * mn + nrhs. For a
    // 4 x 3 matrix that is max(13, 7) = 13.
    int lwork = mn + 3 * ncol + 1;
    if (2 * mn + 1 > lwork) lwork = 2 * mn + 1;
    RealArray work = qlf::zeros(sd, lwork);
    RealArray Acol = toColumnMajor(sd, A, nrow, ncol);
    int* jpvt = QINJIntegerTemp(ncol, sd);
    // A zero marks a column as free to be pivoted; a nonzero entry would move that column to the
    // front. Uninitialised values would therefore change the pivoting and possibly the rank.
    for (int j = 0; j < ncol; ++j) jpvt[j] = 0;
    const int nrhs = 1;
    int info = 0, rank = 0;
    // The leading dimension of the right-hand side is nx and not nrow, since the solution may be
    // longer than b.
    dgelsy_(&nrow, &ncol, &nrhs, Acol.data, &nrow, out.x.data, &nx, jpvt, &rcond, &rank, work.data,
            &lwork, &info);
    out.info = info;
    out.rank = rank;
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return out;
}

LeastSquaresResult Modelica_Math_Matrices_leastSquares(StackData* sd, RealArray A, RealArray b,
                                                       double rcond) {
  Frame f;
  qlf::enter(&f, sd, "Modelica.Math.Matrices.leastSquares");
  StackMark mark = QINJPushMark(sd);
  const int nrow = qlf::rows(A), ncol = qlf::cols(A);
  LeastSquaresResult out;
  out.x = qlf::zeros(sd, ncol);
  out.rank = 0;
  QINJRePushMark(&mark, sd);
  if (qlf::check(qlf::len(b) == nrow, "size(b, 1) == size(A, 1)", kDimensionMessage)) {
    qlf::zeros(sd, nrow > ncol ? nrow : ncol);
    // LAPACK requires leading dimensions of at least 1, so an empty system skips the call and
    // keeps the zero result.
    if ((nrow < ncol ? nrow : ncol) >= 1) {
      DgelsyVecResult r = Modelica_Math_Matrices_LAPACK_dgelsyx_0vec_M(sd, A, b, rcond);
      // r.x lies above the moved mark and is released by the pop below, so the solution is copied
      // into out.x. This also drops the trailing entries that an overdetermined system leaves
      // there.
      for (int j = 0; j < ncol && j < qlf::count(r.x); ++j) out.x.data[j] = r.x.data[j];
      out.rank = r.rank;
      qlf::check(r.info == 0, "info == 0",
                 "Solving an overdetermined or underdetermined linear system\nof equations with "
                 "function \"Matrices.leastSquares\" failed.");
    }
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return out;
}

DhseqrResult Modelica_Math_Matrices_LAPACK_dhseqr_M(int eigenValuesOnly, const char* compz,
                                                    StackData* sd, RealArray H, RealArray Z) {
  // Taken before the job string is created, so that resetting to it at the end releases that
  // string.
  char* strMark = QINJGetStringMark(sd);
  Frame f;
  qlf::enter(&f, sd, "Modelica.Math.Matrices.LAPACK.dhseqr");
  StackMark mark = QINJPushMark(sd);
  const int n = qlf::rows(H);
  // dhseqr needs at least max(1, n); three times that is provided, for example 12 for n = 4 and 3
  // for n = 0.
  const int nw = 3 * (n > 1 ? n : 1);
  const int zr = qlf::rows(Z), zc = qlf::cols(Z);
  DhseqrResult out;
  out.alphaReal = qlf::zeros(sd, n);
  out.alphaImag = qlf::zeros(sd, n);
  out.info = 0;
  out.Ho = qlf::matrix(sd, n, qlf::cols(H));
  out.Zo = qlf::matrix(sd, zr, zc);
  out.work = qlf::zeros(sd, nw);
  QINJRePushMark(&mark, sd);
  const char* vectors = ConvertPointerToString(compz);
  // Schur vectors are written into an n x n Z; a smaller one would overflow.
  bool zUsed = vectors[0] == 'I' || vectors[0] == 'i' || vectors[0] == 'V' || vectors[0] == 'v';
  // The size of Z matters only if LAPACK will access it. The eigenvalue function depends on this
  // when it passes an unrelated matrix with compz "N".
  if (qlf::check(qlf::cols(H) == n, "size(H, 2) == size(H, 1)", kDimensionMessage) &&
      (!zUsed || qlf::check(zr == n && zc == n, "size(Z, 1) == size(H, 1) and size(Z, 2) == size(H, 1)",
                            kDimensionMessage))) {
    const char* job = QINJSqueezeString(eigenValuesOnly ? "E" : "S", strMark, sd);
    // LAPACK destroys H, so it works on a transposed copy and the caller's matrix stays intact.
    RealArray Hcol = toColumnMajor(sd, H, n, n);
    RealArray Zcol = toColumnMajor(sd, Z, zr, zc);
    // ilo = 1 and ihi = n declare the whole matrix active, so no prior balancing is assumed. The
    // leading dimensions are raised to 1 for n = 0, as LAPACK demands.
    const int ilo = 1, ldh = n > 1 ? n : 1, ldz = ldh;
    int info = 0;
    dhseqr_(job, vectors, &n, &ilo, &n, Hcol.data, &ldh, out.alphaReal.data, out.alphaImag.data,
            Zcol.data, &ldz, out.work.data, &nw, &info, 1, 1);
    out.info = info;
    // Copied back even when info is nonzero; the caller decides by info whether the contents are
    // usable.
    fromColumnMajor(out.Ho, Hcol.data, n, n);
    fromColumnMajor(out.Zo, Zcol.data, zr, zc);
  }
  QINJPopMark(sd, mark);
  QINJSetStringMark(strMark, sd);
  qlf::leave(&f);
  return out;
}

EigenvaluesHessenbergResult Modelica_Math_Matrices_Utilities_eigenvaluesHessenberg(StackData* sd,
                                                                                   RealArray H) {
  Frame f;
  qlf::enter(&f, sd, "Modelica.Math.Matrices.Utilities.eigenvaluesHessenberg");
  StackMark mark = QINJPushMark(sd);
  const int n = qlf::rows(H);
  EigenvaluesHessenbergResult out;
  out.ev = qlf::matrix(sd, n, 2);
  out.info = 0;
  QINJRePushMark(&mark, sd);
  if (qlf::check(qlf::cols(H) == n, "size(H, 2) == size(H, 1)", kDimensionMessage) && n >= 1) {
    // H also stands in for Z, which "N" leaves unreferenced. The two may share storage because the
    // wrapper makes a separate copy of each.
    DhseqrResult r = Modelica_Math_Matrices_LAPACK_dhseqr_M(1, "N", sd, H, H);
    for (int i = 0; i < n; ++i) {
      // Row i of the n x 2 result occupies indices 2i and 2i + 1, so the eigenvalues 2 and 1 are
      // stored as 2, 0, 1, 0.
      out.ev.data[2 * i] = r.alphaReal.data[i];
      out.ev.data[2 * i + 1] = r.alphaImag.data[i];
    }
    out.info = r.info;
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return out;
}

// Finds the roots as the eigenvalues of the companion matrix, whose characteristic polynomial is p
// divided by its first coefficient.
RealArray Modelica_Math_Polynomials_roots(StackData* sd, RealArray p) {
  Frame f;
  qlf::enter(&f, sd, "Modelica.Math.Polynomials.roots");
  StackMark mark = QINJPushMark(sd);
  const int np = qlf::len(p);
  const int n = np - 1;
  // An empty p gives n = -1, which is raised to 0 so that no negative dimension is requested.
  RealArray roots = qlf::matrix(sd, n > 0 ? n : 0, 2);
  QINJRePushMark(&mark, sd);
  RealArray companion = qlf::matrix(sd, n > 0 ? n : 0, n > 0 ? n : 0);
  if (n >= 1) {
    // qlf::at counts from 1 as the model does, unlike the direct data indexing below. Hence
    // coefficient j + 2 belongs to column j.
    double p1 = qlf::at(p, 1);
    if (qlf::check(fabs(p1) > 0.0, "abs(p[1]) > 0",
                   "Computing the roots of a polynomial with function \"Modelica.Math.Polynomials.roots\"\n"
                   "failed because the first element of the coefficient vector is zero, but should not "
                   "be.")) {
      // The first row holds the negated, normalised coefficients and the subdiagonal holds ones.
      // For p = {2, -6, 4} the matrix is {{3, -2}, {1, 0}} with eigenvalues 2 and 1. This is
      // already upper Hessenberg, so no reduction is needed.
      for (int j = 0; j < n; ++j) companion.data[j] = -(qlf::at(p, j + 2) / p1);
      for (int i = 1; i < n; ++i) companion.data[(size_t)i * n + (i - 1)] = 1.0;
      EigenvaluesHessenbergResult ev = Modelica_Math_Matrices_Utilities_eigenvaluesHessenberg(sd, companion);
      // A failed eigenvalue iteration leaves roots that were never computed.
      if (qlf::check(ev.info == 0, "info == 0",
                     "Computing the roots of a polynomial with function "
                     "\"Modelica.Math.Polynomials.roots\"\nfailed because the eigenvalues of the "
                     "companion matrix could not be computed.")) {
        // The eigenvalue matrix is released by the pop below, so its 2n values are copied into the
        // result allocated under the mark.
        for (int k = 0; k < 2 * n; ++k) roots.data[k] = ev.ev.data[k];
      }
    }
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return roots;
}

// Builds a rotation matrix from a unit quaternion and multiplies v by it from the left as a row
// vector.
RealArray BuildingSystems_Buildings_Geometries_Functions_rotateVector(StackData* sd, RealArray v,
                                                                      RealArray axis, double angle) {
  Frame f;
  qlf::enter(&f, sd, "BuildingSystems.Buildings.Geometries.Functions.rotateVector");
  StackMark mark = QINJPushMark(sd);
  // Evaluated before the data are touched, since the code below reads three elements of each array
  // without further bounds checks.
  bool ok = qlf::check(qlf::len(v) == 3 && qlf::count(v) >= 3, "size(v, 1) == 3", kDimensionMessage) &&
            qlf::check(qlf::len(axis) == 3 && qlf::count(axis) >= 3, "size(axis, 1) == 3",
                       kDimensionMessage);
  RealArray result = qlf::zeros(sd, 3);
  QINJRePushMark(&mark, sd);
  RealArray R = qlf::matrix(sd, 3, 3);
  if (ok) {
    const double* a = axis.data;
    // Length of the axis; dividing by it makes the quaternion a unit one, without which the matrix
    // would also scale v.
    double x = qlf::sqrtg("axis[1]*axis[1]+axis[2]*axis[2]+axis[3]*axis[3]",
                          a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double h = angle * 0.5;
    double s = sin(h);
    double q0 = cos(h);
    // The minus signs reverse the rotation, and the row-vector product below reverses it again.
    // Changing one without the other would turn vectors the wrong way.
    double q1 = -qlf::quot("axis[1]", "x", a[0], x) * s;
    double q2 = -qlf::quot("axis[2]", "x", a[1], x) * s;
    double q3 = -qlf::quot("axis[3]", "x", a[2], x) * s;
    double* r = R.data;
    r[0] = ((q0 * q0 + q1 * q1) - q2 * q2) - q3 * q3;
    r[1] = 2.0 * (q1 * q2 - q0 * q3);
    r[2] = 2.0 * (q1 * q3 + q0 * q2);
    r[3] = 2.0 * (q1 * q2 + q0 * q3);
    r[4] = ((q0 * q0 + q2 * q2) - q1 * q1) - q3 * q3;
    r[5] = 2.0 * (q2 * q3 - q0 * q1);
    r[6] = 2.0 * (q1 * q3 - q0 * q2);
    r[7] = 2.0 * (q2 * q3 + q0 * q1);
    r[8] = ((q0 * q0 + q3 * q3) - q1 * q1) - q2 * q2;
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      // Sums down column j of the row-major matrix, which is v times R. With axis (0,0,1) and a
      // quarter turn, r[1] is 1 and r[0] is 0, so (1,0,0) becomes (0,1,0).
      for (int i = 0; i < 3; ++i) sum += v.data[i] * r[3 * i + j];
      result.data[j] = sum;
    }
  }
  QINJPopMark(sd, mark);
  qlf::leave(&f);
  return result;
}

}  // extern "C"
