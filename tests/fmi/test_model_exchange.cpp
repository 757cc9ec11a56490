// Model exchange driven by the host's own integrator: explicit Euler with
// event location reproduces the test model's exact solution (k = 0 makes
// every derivative piecewise constant), also with several instances
// interleaved in one process.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "testmodel_access.h"

namespace {

using qtest::FmuInstance;
using qtest::vr;
using tmodel::param;

// One model-exchange run of the test model with explicit Euler, locating
// the crossings (linear in time here) and stopping at time events.
class EulerRun {
 public:
  EulerRun(double u, const std::string& name) : u_(u) {
    m_.reset(new FmuInstance(tmodel::library(), tmodel::options(fmi2ModelExchange, name)));
  }
  FmuInstance& instance() { return *m_; }

  // Up to entering continuous-time mode at time 0.
  bool start() {
    FmuInstance& m = *m_;
    if (!m.ok()) return false;
    if (m.setReal(param(QTEST_K), 0.0) != fmi2OK || m.setReal(vr(qtest::kInput, 0), u_) != fmi2OK) return false;
    if (m.setupExperiment(0.0, kEnd) != fmi2OK || m.enterInitializationMode() != fmi2OK ||
        m.exitInitializationMode() != fmi2OK)
      return false;
    if (!iterate()) return false;
    x_.assign(tmodel::kNx, 0.0);
    if (m.getStates(x_, tmodel::kNx) != fmi2OK) return false;
    z_.assign(tmodel::kNz, 0.0);
    return m.getEventIndicators(z_, tmodel::kNz) == fmi2OK && enterContinuous();
  }

  // One step of at most h; false on any failure.
  bool step(double h) {
    FmuInstance& m = *m_;
    double end = t_ + h;
    bool timeEvent = false;
    if (nextEventDefined_ && nextEvent_ <= end) {
      end = nextEvent_;
      timeEvent = true;
    }
    std::vector<double> der;
    if (m.getDerivatives(der, tmodel::kNx) != fmi2OK) return false;
    std::vector<double> x1(x_);
    for (size_t i = 0; i < x1.size(); ++i) x1[i] = x_[i] + (end - t_) * der[i];
    if (m.setTime(end) != fmi2OK || m.setStates(x1) != fmi2OK) return false;
    std::vector<double> z1;
    if (m.getEventIndicators(z1, tmodel::kNz) != fmi2OK) return false;
    bool crossed = false;
    double tr = end;
    for (size_t i = 0; i < z1.size(); ++i)
      if ((z_[i] < 0) != (z1[i] < 0)) {
        crossed = true;
        double root = t_ + (end - t_) * z_[i] / (z_[i] - z1[i]);  // linear in time
        root = nextafter(root, 1e300);  // just past the crossing
        if (root < tr) tr = root;
      }
    if (crossed) {
      for (size_t i = 0; i < x1.size(); ++i) x1[i] = x_[i] + (tr - t_) * der[i];
      end = tr;
      if (m.setTime(end) != fmi2OK || m.setStates(x1) != fmi2OK) return false;
    }
    fmi2Boolean enterEvent = 0, terminate = 0;
    if (m.lib().fmi2CompletedIntegratorStep(m.component(), fmi2True, &enterEvent, &terminate) != fmi2OK) return false;
    t_ = end;
    x_ = x1;
    if (crossed || timeEvent || enterEvent) {
      ++events_;
      if (m.lib().fmi2EnterEventMode(m.component()) != fmi2OK || !iterate()) return false;
      if (m.getStates(x_, tmodel::kNx) != fmi2OK || !enterContinuous()) return false;
    }
    return m.getEventIndicators(z_, tmodel::kNz) == fmi2OK;
  }

  double time() const { return t_; }
  const std::vector<double>& states() const { return x_; }
  int events() const { return events_; }
  static constexpr double kEnd = 1.5;

 private:
  bool iterate() {
    fmi2EventInfo info{};
    for (int k = 0; k < 30; ++k) {
      if (m_->lib().fmi2NewDiscreteStates(m_->component(), &info) != fmi2OK) return false;
      if (!info.newDiscreteStatesNeeded) {
        nextEventDefined_ = info.nextEventTimeDefined;
        nextEvent_ = info.nextEventTime;
        return !info.terminateSimulation;
      }
    }
    return false;
  }
  bool enterContinuous() { return m_->lib().fmi2EnterContinuousTimeMode(m_->component()) == fmi2OK; }

  std::unique_ptr<FmuInstance> m_;
  double u_;
  double t_ = 0.0;
  std::vector<double> x_, z_;
  bool nextEventDefined_ = false;
  double nextEvent_ = 0.0;
  int events_ = 0;
};

// X[1](t) = u t + 1 max(0, t - 0.75) + 2 max(0, t - 0.5) with the start values
double exactX1(double u, double t) { return u * t + fmax(0.0, t - 0.75) + 2.0 * fmax(0.0, t - 0.5); }

TEST(ModelExchange, EulerWithEventsReproducesTheExactSolution) {
  EulerRun run(0.5, "euler");
  ASSERT_TRUE(run.start()) << run.instance().logText();
  while (run.time() < EulerRun::kEnd - 1e-12)
    ASSERT_TRUE(run.step(fmin(1.0 / 16, EulerRun::kEnd - run.time()))) << run.instance().logText();
  EXPECT_EQ(run.events(), 2);  // the crossing at 0.5 and the time event at 0.75
  EXPECT_NEAR(run.states()[0], 1.0, 1e-15);
  EXPECT_NEAR(run.states()[1], exactX1(0.5, EulerRun::kEnd), 1e-8);
  EXPECT_NEAR(run.states()[2], EulerRun::kEnd, 1e-12);
  // the outputs follow: Y[0] = X[0] + X[1]
  EXPECT_NEAR(run.instance().getReal(vr(qtest::kOutput, 0, 1)), 1.0 + exactX1(0.5, EulerRun::kEnd), 1e-8);
  EXPECT_EQ(run.instance().terminate(), fmi2OK);
}

TEST(ModelExchange, InstancesSideBySideKeepTheirOwnSolutions) {
  const double inputs[] = {0.5, 1.0, -2.0};
  std::vector<std::unique_ptr<EulerRun>> runs;
  for (double u : inputs) {
    runs.emplace_back(new EulerRun(u, "run" + std::to_string(runs.size())));
    ASSERT_TRUE(runs.back()->start()) << runs.back()->instance().logText();
  }
  // interleaved steps, each instance with its own step size
  for (int k = 0; k < 200; ++k)
    for (size_t i = 0; i < runs.size(); ++i) {
      EulerRun& r = *runs[i];
      if (r.time() < EulerRun::kEnd - 1e-12) {
        ASSERT_TRUE(r.step(fmin(1.0 / (8 << i), EulerRun::kEnd - r.time()))) << r.instance().logText();
      }
    }
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_NEAR(runs[i]->states()[1], exactX1(inputs[i], EulerRun::kEnd), 1e-8) << i;
    // every instance logs to its own host under its own name
    FmuInstance& m = runs[i]->instance();
    m.setDebugLogging(true, {"FunctionCalls"});
    m.clearLogs();
    m.getReal(qtest::kTimeRef);
    ASSERT_EQ(m.logs().size(), 1u) << i;
    EXPECT_EQ(m.logs()[0].instance, "run" + std::to_string(i));
  }
}

TEST(ModelExchange, ArrayCallsWarnOnCountsAndCopyOnlyWhatFits) {
  FmuInstance m(tmodel::library(), tmodel::options(fmi2ModelExchange));
  ASSERT_EQ(m.initialize(0.0, 1.0), fmi2OK) << m.logText();
  std::vector<double> big(tmodel::kNx + 2, -7.0);
  m.clearLogs();
  EXPECT_EQ(m.lib().fmi2GetDerivatives(m.component(), big.data(), tmodel::kNx + 1), fmi2Warning);
  EXPECT_TRUE(m.hasLog("fmi2GetDerivatives: argument nx = 4 is incorrect, should be 3")) << m.logText();
  EXPECT_EQ(big[tmodel::kNx], -7.0);
  EXPECT_EQ(m.lib().fmi2GetEventIndicators(m.component(), big.data(), 1), fmi2Warning);
  EXPECT_TRUE(m.hasLog("fmi2GetEventIndicators: argument ni = 1 is incorrect, should be 2"));
  const std::vector<double> x = {4.0, 5.0, 6.0, 99.0};
  EXPECT_EQ(m.lib().fmi2SetContinuousStates(m.component(), x.data(), 4), fmi2Warning);
  std::vector<double> back;
  EXPECT_EQ(m.getStates(back, tmodel::kNx), fmi2OK);
  EXPECT_EQ(back, std::vector<double>({4.0, 5.0, 6.0}));
  // the warnings leave the instance usable
  fmi2EventInfo info{};
  EXPECT_EQ(m.lib().fmi2NewDiscreteStates(m.component(), &info), fmi2OK);
}

TEST(ModelExchange, TimeEventsAndTheTerminateOfTheModel) {
  FmuInstance m(tmodel::library(), tmodel::options(fmi2ModelExchange));
  ASSERT_EQ(m.setReal(param(QTEST_FAIL_MODE), 3.0), fmi2OK);  // terminate() at the derivative level
  ASSERT_EQ(m.setReal(param(QTEST_FAIL_TIME), 0.25), fmi2OK);
  ASSERT_EQ(m.initialize(0.0, 1.0), fmi2OK) << m.logText();
  fmi2EventInfo info{};
  info.nextEventTime = -5.0;
  ASSERT_EQ(m.lib().fmi2NewDiscreteStates(m.component(), &info), fmi2OK);
  EXPECT_FALSE(info.newDiscreteStatesNeeded);
  EXPECT_TRUE(info.nextEventTimeDefined);
  EXPECT_DOUBLE_EQ(info.nextEventTime, 0.75);
  ASSERT_EQ(m.lib().fmi2EnterContinuousTimeMode(m.component()), fmi2OK);
  fmi2Boolean enter = 1, terminate = 1;
  ASSERT_EQ(m.lib().fmi2CompletedIntegratorStep(m.component(), fmi2True, &enter, &terminate), fmi2OK);
  EXPECT_FALSE(terminate);
  ASSERT_EQ(m.setTime(0.5), fmi2OK);
  m.setDebugLogging(true);  // the note has status fmi2OK
  ASSERT_EQ(m.lib().fmi2CompletedIntegratorStep(m.component(), fmi2True, &enter, &terminate), fmi2OK)
      << m.logText();
  EXPECT_TRUE(terminate);
  EXPECT_TRUE(m.hasLog("fmi2CompletedIntegratorStep: simulation terminated by model")) << m.logText();
  // the terminal section is skipped for a model that terminated itself
  EXPECT_EQ(m.terminate(), fmi2OK);
}

}  // namespace
