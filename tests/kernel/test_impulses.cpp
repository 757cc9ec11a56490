// Impulses at an event: a positive impulse with a known jump, a singular
// symmetric system applied as the solver leaves it, symmetric impulses
// whose path through the states is integrated step by step, more impulses
// than a fixed table would hold, and the trace lines.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "qin_kernel.h"
#include "quillrun.h"

namespace {

double gPreVelocity = 0.0;
// 0 bounce, 1 singular, 2 symmetric along a curved path, 3 the bounce as the
// last of kMany impulses, 4 a coupled positive and symmetric pair
int gMode = 0;
const int kMany = 65;
double gTarget = 0.0;
double gCoupling = 0.0;  // weight of X[1] in the symmetric condition

// One "model": only F[0] carries the impulse, the other states rest.
int evaluate(double, double* X, double* F) {
  F[0] = F[1] = F[2] = 0.0;
  if (gMode == 0) {
    F[0] = PositiveImpulse(1, 0, X[0], -0.8 * gPreVelocity);
  } else if (gMode == 1) {
    F[0] = SymmetricImpulse(1, 0, 1.0);
  } else if (gMode == 3) {
    // the first ones hold already (v1 > v2: a pull would be needed)
    for (int k = 0; k + 1 < kMany; ++k) F[1] += PositiveImpulse(1, k, X[1] + 10.0, X[1]);
    F[0] = PositiveImpulse(1, kMany - 1, X[0], -0.8 * gPreVelocity);
  } else if (gMode == 4) {
    F[0] = PositiveImpulse(1, 0, X[0] - 0.5 * X[1], 1.0);
    F[1] = SymmetricImpulse(1, 1, X[1] - 0.5 * X[0] - 1.0);
  } else {
    // the impulse moves X[0] at unit rate and X[1] at the rate X[0]: along
    // the path X[1] gains X[0]^2 / 2, which a jump linear in lambda misses
    const double impulse = SymmetricImpulse(1, 0, X[0] + gCoupling * X[1] - gTarget);
    F[0] = impulse;
    F[1] = X[0] * impulse;
  }
  return 0;
}

class Impulses : public ::testing::Test {
 protected:
  void SetUp() override { init(1, 0); }
  void init(int count, int debug) {
    quillrunImpulses = ImpulseRecord{};
    quillrunImpulseEvaluator = evaluate;
    memory.assign(ImpulseMemorySize(count, 3), 0.0);
    conditions.assign(4 * (size_t)count, 0);
    ASSERT_EQ(InitI2(count, debug, memory.data(), conditions.data()), 0);
    ASSERT_EQ(quillrunImpulses.nStates, 3);
  }
  void TearDown() override {
    quillrunImpulseEvaluator = nullptr;
    quillrunImpulses = ImpulseRecord{};
  }
  int handle(double* X) {
    double work[64] = {};
    int dims[4 + 16] = {3, 0, 0, 0};
    double t = 1.0;
    evaluate(t, X, work);  // the event evaluation sets the impulse kinds
    return HandleImpulses(&t, X, nullptr, nullptr, nullptr, nullptr, nullptr, work, dims, nullptr, 0);
  }
  std::vector<double> memory;
  std::vector<int> conditions;
};

TEST_F(Impulses, PositiveImpulseGivesTheKnownJump) {
  gMode = 0;
  gPreVelocity = -2.0;
  double X[3] = {-2.0, 5.0, 7.0};
  EXPECT_GT(handle(X), 0);
  EXPECT_NEAR(X[0], 1.6, 1e-9);  // v+ = -0.8 v-
  EXPECT_EQ(X[1], 5.0);
  EXPECT_EQ(X[2], 7.0);
}

TEST_F(Impulses, PositiveImpulseWithNegativeLambdaIsNotApplied) {
  gMode = 0;
  gPreVelocity = 2.0;  // moving away: v1 - v2 > 0 asks for a pull
  double X[3] = {2.0, 0.0, 0.0};
  handle(X);
  EXPECT_EQ(X[0], 2.0);
}

// N1M = 0: every solve fails, is reported, and leaves its right-hand side:
// lambda starts at -v1 = -1 and each refinement after the first five takes
// away v1 = 1 more; M = 1, so X[0] = 3 + lambda goes 2, 2, 1, 0, -1, -2 and
// stands at -3 after the sixth refinement (64 steps).
TEST_F(Impulses, SingularSystemIsReportedAndAppliedAsTheSolverLeavesIt) {
  gMode = 1;
  qtest::clearSink();
  double X[3] = {3.0, 4.0, 5.0};
  EXPECT_EQ(handle(X), 1);
  EXPECT_NEAR(X[0], -3.0, 1e-12);
  EXPECT_EQ(X[1], 4.0);
  EXPECT_EQ(X[2], 5.0);
  int reports = 0;
  for (const std::string& line : qtest::sinkTexts()) reports += line == " Error solving Impulse-System! 1";
  EXPECT_EQ(reports, 6);
}

// The bounce of X[0] (v+ = -0.8 v-) is the last of 65 impulses acting at once.
TEST_F(Impulses, MoreImpulsesThanATableWouldHold) {
  init(kMany, 0);
  gMode = 3;
  gPreVelocity = -2.0;
  double X[3] = {-2.0, 5.0, 7.0};
  EXPECT_GT(handle(X), 0);
  EXPECT_NEAR(X[0], 1.6, 1e-9);
  EXPECT_EQ(X[1], 5.0);
  EXPECT_EQ(X[2], 7.0);
}

// A coupled pair, X[0] - X[1]/2 >= 1 (positive) and X[1] - X[0]/2 = 1
// (symmetric), each moving its own state: the sweeps approach (2, 2) from
// below and run out after four, so the linear system gives lambda = (2, 2).
// With debugging every trace line shows.
TEST_F(Impulses, SweepsRunOutToTheLinearSystemAndTheTraceShowsIt) {
  init(2, 1);
  gMode = 4;
  qtest::clearSink();
  double X[3] = {0.0, 0.0, 0.0};
  EXPECT_GT(handle(X), 0);
  EXPECT_NEAR(X[0], 2.0, 1e-9);
  EXPECT_NEAR(X[1], 2.0, 1e-9);
  EXPECT_EQ(X[2], 0.0);
  for (const char* line : {"Called Handle 0", "PositiveImpulse v1=0 v2=1", "SymmetricImpulse v1=-1 v2=0",
                           "<<<<<<<<<<<<<<<Starting Calculation of M>>>>>>>>>>>>>>>>>>>", "M[0,0]=1",
                           "<<<<<<<<<<<<<<<Starting Calculation of N>>>>>>>>>>>>>>>>>>>", "N1[0,0]=1", "N1[1,0]=-0.5",
                           "N2[0,0]=0", "N1M[0,1]=-0.5", "v2-v1 [0]=1", "v2-v1 [1]=1", "Lambda [0]=2", "Lambda [1]=2",
                           "X___ [0]=0", "Xnew [0]=2", "Xnew [1]=2"})
    EXPECT_TRUE(qtest::sinkHas(line)) << line << "\n" << qtest::sinkText();
}

// A Dirac impulse with its edge: the trace names its size and direction.
TEST_F(Impulses, DiracImpulseIsTraced) {
  init(1, 1);
  qtest::clearSink();
  ASSERT_EQ(DiracImpulse(1, 0, 0.25, 0.0), 0.0);
  double X[3] = {0.0, 0.0, 0.0};
  double work[64] = {};
  int dims[4 + 16] = {3, 0, 0, 0};
  double t = 1.0;
  quillrunImpulseEvaluator = [](double, double*, double* F) {
    F[0] = F[1] = F[2] = 0.0;
    return 0;
  };
  HandleImpulses(&t, X, nullptr, nullptr, nullptr, nullptr, nullptr, work, dims, nullptr, 0);
  EXPECT_TRUE(qtest::sinkHas("DiracImpulse size=0.25 edge=entering")) << qtest::sinkText();
}

// X[1] after the impulse path integrated by forward steps of s equal
// parts from X = 0 to X[0] = lambda.
double pathAfter(double lambda, int s) { return lambda * lambda * (s - 1) / (2.0 * s); }

TEST_F(Impulses, SymmetricImpulsesIntegrateThePathUntilItSettles) {
  struct Case {
    double target;
    double x1;  // s = 8 settles; with the jump of 1 no refinement settles and s = 64 stands
  } cases[] = {{0.1, pathAfter(0.1, 8)}, {1.0, pathAfter(1.0, 64)}};
  gMode = 2;
  gCoupling = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    gTarget = c.target;
    double X[3] = {0.0, 0.0, 0.0};
    EXPECT_GT(handle(X), 0);
    EXPECT_NEAR(X[0], c.target, 1e-12);
    EXPECT_NEAR(X[1], c.x1, 1e-12);
    EXPECT_EQ(X[2], 0.0);
  }
}

TEST_F(Impulses, SymmetricImpulseCorrectsLambdaAfterEachRefinement) {
  // the condition sees X[1] too: the first lambda overshoots and is corrected
  gMode = 2;
  gCoupling = 1.0;
  gTarget = 0.1;
  double X[3] = {0.0, 0.0, 0.0};
  EXPECT_GT(handle(X), 0);
  EXPECT_LT(fabs(X[0] + X[1] - gTarget), 1e-3);
  EXPECT_LT(X[0], 0.1);
  bool onPath = false;
  for (int s = 2; s <= 64; s *= 2) onPath = onPath || fabs(X[1] - pathAfter(X[0], s)) < 1e-12;
  EXPECT_TRUE(onPath) << X[0] << " " << X[1];
}

TEST_F(Impulses, LinearSolveOfAKnownSystem) {
  double A[4] = {2.0, 1.0, 1.0, 3.0};  // column-major [[2,1],[1,3]]
  double b[2] = {3.0, 5.0};
  std::vector<int> pivots(8);
  quillrunImpulses.pivots = pivots.data();
  ASSERT_EQ(SolveLinearImpulse(b, A, 2), 0);
  EXPECT_NEAR(b[0], 0.8, 1e-14);
  EXPECT_NEAR(b[1], 1.4, 1e-14);
}

}  // namespace
