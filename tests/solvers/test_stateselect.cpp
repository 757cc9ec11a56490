// Dynamic state selection: the preference pivoting and its hysteresis, the
// selection matrix and its check, complete pivoting of redundant systems and
// the compression of all-zero constraint rows.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "qil_lapack.h"
#include "qil_stateselect.h"
#include "qin_base.h"
#include "qin_runtime.h"
#include "raises.h"

extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);

namespace {

// One constraint over two candidates, candidate 2 the state of the last
// selection (candidate 1 was the pivot).
struct TwoCandidates {
  int n = 2, m = 1;
  std::vector<double> J, work = std::vector<double>(2), P = {0, 1};
  std::vector<int> iwork = std::vector<int>(3 * 2 + 2, 0);
  // leading dimension n: J(1, 2) sits at position n
  explicit TwoCandidates(double second) : J{1, 0, second, 0} { iwork[0] = 1; }
};

}  // namespace

TEST(StateSelection, PreferenceKeepsTheCurrentState) {
  struct Case {
    double second;
    int changes;
    std::vector<double> P;
  } cases[] = {{1.05, 0, {0, 1}}, {1.2, 1, {1, 0}}};
  for (const Case& c : cases) {
    TwoCandidates s(c.second);
    EXPECT_EQ(CheckP(s.J.data(), s.work.data(), 1, 2, s.iwork.data(), s.P.data()), c.changes) << c.second;
    EXPECT_EQ(s.iwork[0], 1) << "a check keeps the stored pivots";
    ComputeP(s.J.data(), s.work.data(), 1, 1, 2, s.iwork.data(), s.P.data());
    EXPECT_EQ(s.P, c.P) << c.second;
    // the new selection is stable under the same Jacobian
    EXPECT_EQ(CheckP(s.J.data(), s.work.data(), 1, 2, s.iwork.data(), s.P.data()), 0) << c.second;
  }
  // without an earlier factorization nothing is preferred: 1.05 wins
  TwoCandidates s(1.05);
  s.iwork[0] = 0;
  ComputeP(s.J.data(), s.work.data(), 1, 1, 2, s.iwork.data(), s.P.data());
  EXPECT_EQ(s.P, (std::vector<double>{1, 0}));
}

TEST(StateSelection, FlagsFromPivots) {
  struct Case {
    int m, n;
    std::vector<int> pivots, flags;
  } cases[] = {
      {1, 3, {0, 0, 0}, {0, 0, 0}},  // no earlier factorization
      {1, 3, {3, 0, 0}, {1, 1, 0}},  // candidate 3 was the pivot
      {2, 3, {2, 2, 0}, {0, 0, 1}},  // interchange 1<->2, then none: candidates 1 and 2 were pivots
      // incomplete: only candidate 2 (position 1, a nonzero entry) was a pivot
      {2, 4, {2, 0, 0, 0}, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> flags(c.n, 7);
    findPhyst(c.m, c.n, c.pivots.data(), flags.data());
    EXPECT_EQ(flags, c.flags) << c.m << " " << c.n << " " << c.pivots[0];
  }
}

TEST(StateSelection, ScaledCopyAndNominals) {
  // J: 2 x 3 with leading dimension 3
  const double J[] = {1, -2, 0, 4, 1, 0, -1, 3, 0};
  const double nominal[] = {1, 2, 0.5};
  double work[6];
  CopyOrigToScaledNew(J, work, 2, 3, nullptr);
  EXPECT_EQ(std::vector<double>(work, work + 6), (std::vector<double>{1, 4, -1, -2, 1, 3}));
  CopyOrigToScaledNew(J, work, 2, 3, nominal);
  // row j: J(:, j)' / nominal(j), then / (1 + its 1-norm)
  EXPECT_DOUBLE_EQ(work[0], 1.0 / 4.0);
  EXPECT_DOUBLE_EQ(work[3], -2.0 / 4.0);
  EXPECT_DOUBLE_EQ(work[1], 2.0 / 3.5);
  EXPECT_DOUBLE_EQ(work[2], -2.0 / 9.0);
  EXPECT_DOUBLE_EQ(work[5], 6.0 / 9.0);

  // P carries 1/nominal in the row of the selected candidate
  TwoCandidates s(1.05);
  const double nom[] = {2.0, 4.0};
  ComputeP2(s.J.data(), s.work.data(), 1, 1, 2, s.iwork.data(), s.P.data(), nom);
  EXPECT_EQ(s.P, (std::vector<double>{0, 0.25}));
}

TEST(StateSelection, SingularJacobianAndTheJacobianFlag) {
  TwoCandidates s(1.2);
  s.J = {0, 0, 0, 0};
  s.P = {0, 1};
  ComputeP(s.J.data(), s.work.data(), 1, 1, 2, s.iwork.data(), s.P.data());
  EXPECT_EQ(s.P, (std::vector<double>{0, 1})) << "P stays as it was";
  EXPECT_EQ(CheckP(s.J.data(), s.work.data(), 1, 2, s.iwork.data(), s.P.data()), 1);

  int* iuser = getBasicIQuillrunStruct();
  const int saved = iuser[QIN_I_IN_JACOBIAN];
  iuser[QIN_I_IN_JACOBIAN] = 1;
  TwoCandidates t(1.2);
  EXPECT_EQ(CheckP(t.J.data(), t.work.data(), 1, 2, t.iwork.data(), t.P.data()), 0);
  std::vector<int> selection(6, 0), iwork(30, 0);
  double work[9];
  const double A[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(CheckPfull3(A, work, 3, 3, 3, 0, 3, 0, iwork.data(), selection.data()), 0);
  iuser[QIN_I_IN_JACOBIAN] = saved;
}

TEST(StateSelection, PreferenceLuMatchesLapackWithoutFlags) {
  // blocked and unblocked paths
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m : {7, 150}) {
    const int n = m - 3;
    std::vector<double> a((size_t)m * n);
    for (double& v : a) v = u(rng);
    std::vector<double> b = a;
    std::vector<int> p1(n), p2(n);
    int i1 = -1, i2 = -1;
    dgetrfDummy_(&m, &n, a.data(), &m, p1.data(), nullptr, &i1);
    dgetrf_(&m, &n, b.data(), &m, p2.data(), &i2);
    EXPECT_EQ(i1, 0);
    EXPECT_EQ(p1, p2) << m;
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-10) << m << " " << i;
  }
  // argument errors
  int m = -1, n = 2, lda = 1, info = 0;
  dgetf2Dummy_(&m, &n, nullptr, &lda, nullptr, nullptr, &info);
  EXPECT_EQ(info, -1);
  m = 3;
  dgetrfDummy_(&m, &n, nullptr, &lda, nullptr, nullptr, &info);
  EXPECT_EQ(info, -4);
}

TEST(StateSelection, CompletePivotingThresholds) {
  struct Case {
    double first, second;
    int nr, info;
  } cases[] = {
      {5e-9, 5e-9, 1, 2},  // first pivot of that size accepted, the second rejected
      {1.0, 2e-8, 1, 0},
      {1.0, 0.0, 2, 2},    // inside the leading steps only zero is rejected
      {1.0, 5e-9, 2, 0},
  };
  for (const Case& c : cases) {
    double A[] = {c.first, 0, 0, c.second};
    int m = 2, n = 2, nc = 0, k = 2, info = -1, rp[2], cp[2];
    dgeff2Dummy_(&m, &n, &nc, &c.nr, &k, A, &m, rp, cp, nullptr, nullptr, &info);
    EXPECT_EQ(info, c.info) << c.first << " " << c.second << " " << c.nr;
  }
  double A[4] = {1, 0, 0, 1};
  int m = 2, n = 2, nc = 3, nr = 0, k = 2, info = 0, rp[2], cp[2];
  dgeff2Dummy_(&m, &n, &nc, &nr, &k, A, &m, rp, cp, nullptr, nullptr, &info);
  EXPECT_EQ(info, -3);
  k = 3;
  dgeff2Dummy_(&m, &n, &nc, &nr, &k, A, &m, rp, cp, nullptr, nullptr, &info);
  EXPECT_EQ(info, -4);
}

TEST(StateSelection, RedundantLinearSystem) {
  // three equations, the third the sum of the first two; three unknowns
  const int R = 3, C = 3, k = 3;
  const double rows[R][C] = {{1, 2, 0}, {0, 1, 3}, {1, 3, 3}};
  std::vector<double> J(R * C);
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < C; ++j) J[i + j * R] = rows[i][j];
  std::vector<double> work(R * C), P(C * C, 9.0), Ptx(3);
  std::vector<int> iwork(4 * k + R + C, 0), selection(R + C, 0);
  const double x[] = {1, 2, 3};
  const int rank = ComputePfull3(J.data(), work.data(), R, R, C, 0, k, 0, iwork.data(), selection.data(), P.data(),
                                 x, Ptx.data());
  EXPECT_EQ(rank, 2);
  int selectedRows = 0, selectedCols = 0, freeCol = -1;
  for (int i = 0; i < R; ++i) selectedRows += selection[i] & QIL_SEL_NOW;
  for (int j = 0; j < C; ++j) {
    selectedCols += selection[R + j] & QIL_SEL_NOW;
    if (!(selection[R + j] & QIL_SEL_NOW)) freeCol = j;
  }
  EXPECT_EQ(selectedRows, 2);
  EXPECT_EQ(selectedCols, 2);
  ASSERT_GE(freeCol, 0);
  for (int i = 0; i < R + C; ++i) EXPECT_EQ(selection[i] & ~3, QIL_SEL_COMPUTED) << "first computation: no change";
  for (int j = 0; j < C; ++j) EXPECT_EQ(P[j], j == freeCol ? 1.0 : 0.0);
  EXPECT_EQ(Ptx[0], x[freeCol]);

  // the same Jacobian keeps the selection
  EXPECT_EQ(CheckPfull3(J.data(), work.data(), R, R, C, 0, k, 0, iwork.data(), selection.data()), 0);

  // the completed square Jacobian is regular
  std::vector<double> out(C * C);
  CreateJacFull(J.data(), R, out.data(), R, C, selection.data());
  std::vector<int> piv(3);
  int n = 3, info = -1;
  dgetrf_(&n, &n, out.data(), &n, piv.data(), &info);
  EXPECT_EQ(info, 0);

  // a rank inside the leading ns steps is an error
  std::vector<int> sel2(R + C, 0), iw2(iwork.size(), 0);
  qtest::clearSink();
  EXPECT_TRUE(qtest::raises([&] {
    ComputePfull3(J.data(), work.data(), R, R, C, 3, k, 0, iw2.data(), sel2.data(), nullptr, nullptr, nullptr);
  }));
  EXPECT_TRUE(qtest::sinkHas("Redundant linear system was too singular, rank=2"));

  // compressed right-hand side: the selected equations, then the fill values
  std::vector<double> A = J, residual = {10, 20, 30};
  const double fill[] = {-1};
  CreateJacFullLin(A.data(), residual.data(), fill, R, R, C, selection.data());
  EXPECT_EQ(residual[2], -1);
  std::vector<double> B = J, r = {1, 2, 3};
  EXPECT_TRUE(qtest::raises([&] { CreateJacFullLin(B.data(), r.data(), nullptr, R, R, C, selection.data()); }));
}

TEST(StateSelection, NonlinearResidualOfTheSelection) {
  const int flags[] = {1, 0, 1};
  const double residuals[] = {5, 6, 7}, V[] = {1, 2, 3}, y[] = {1, 1, 1}, c[] = {2};
  double out[3];
  NonLinearRoutine(3, 3, out, flags, residuals, V, y, c);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{5, 7, 4}));
}

TEST(StateSelection, ZeroConstraintRowsAreCompressed) {
  // rows (0,0), (1,2), (0,0), (3,0) of a 4 x 4 matrix
  const int n = 4;
  std::vector<double> A(n * n, 0.0);
  A[1 + 0 * n] = 1;
  A[1 + 1 * n] = 2;
  A[3 + 0 * n] = 3;
  std::vector<int> iwork(3 * n + 1 + n, 0);
  DummyLinearVar1(1, A.data(), 0, 4, n, iwork.data());
  EXPECT_EQ(iwork[3 * n], 2);
  EXPECT_EQ(A[0], 1);
  EXPECT_EQ(A[0 + n], 2);
  EXPECT_EQ(A[1], 3);
  EXPECT_EQ(A[1 + n], 0);

  // with a vector and the change record; a NaN entry counts as nonzero
  std::vector<double> B(n * n, 0.0), vec = {1, 2, 3, 4}, change(8, 5.0);
  B[2 + 3 * n] = NAN;
  std::vector<int> iw(3 * n + 1 + n, 0);
  DummyLinearVar1a(1, B.data(), 1, 4, n, iw.data(), vec.data(), change.data());
  EXPECT_EQ(iw[3 * n], 2);
  EXPECT_EQ(vec[1], 3);
  EXPECT_EQ(std::vector<double>(change.begin(), change.begin() + 3), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(change[3] + change[4] + change[5], 0.0);
}

TEST(StateSelection, SelectionRowsCompleteTheSystem) {
  // one constraint x1 + 1.2 x2 = 0 in a 2 x 2 system; the selected state
  // fills the second row
  const int n = 2;
  std::vector<double> A = {1, 0, 1.2, 0}, work(n * n), P(n * n), residual = {0, 0}, states(1);
  std::vector<int> iwork(3 * n + 1 + n, 0);
  const double x[] = {3, 4};
  DummyLinearVar1(1, A.data(), 0, 1, n, iwork.data());
  DummyLinearVar2a(A.data(), work.data(), residual.data(), 0, 1, n, iwork.data(), P.data(), x, states.data());
  // candidate 2 is the pivot (larger), candidate 1 the state
  EXPECT_EQ(states[0], 3);
  EXPECT_EQ(A[1], 1);
  EXPECT_EQ(A[1 + n], 0);
  EXPECT_EQ(residual[1], 3);

  // a check that finds another selection asks for a state event
  int* iuser = getBasicIQuillrunStruct();
  iuser[QIN_I_STATE_EVENT_REQUEST] = 0;
  A = {1, 0, 0.5, 0};
  const double given[] = {7};
  DummyLinearVar2b(A.data(), work.data(), residual.data(), 0, 1, n, iwork.data(), P.data(), x, given);
  EXPECT_EQ(iuser[QIN_I_STATE_EVENT_REQUEST], 1);
  EXPECT_EQ(residual[1], 7);
  iuser[QIN_I_STATE_EVENT_REQUEST] = 0;
}
