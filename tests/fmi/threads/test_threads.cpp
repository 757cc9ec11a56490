// Eight threads, each driving its own instance of the test model through
// the whole life cycle at once: run-time errors and terminate() of some
// instances reach only their own logger, and every other instance computes
// what a run on its own computes.  scripts/test.sh runs this under
// ThreadSanitizer and AddressSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fmu_host.h"
#include "test_model.h"

namespace {

using qtest::FmuInstance;
using qtest::vr;

// Also the size of the table in kindOf: a larger number without new entries there would make the
// added threads kPlain, the enumerator with value 0.
constexpr int kThreads = 8;
constexpr int kRounds = 3;
constexpr double kH = 0.05;
constexpr int kSteps = 24;  // past the relation (0.5) and the time event (0.75)

// The first call comes from the main thread, before any worker starts. The static lives until the
// program exits, so it outlasts every instance.
qtest::FmuLibrary& library() {
  static qtest::FmuLibrary lib(qtest::fmuDir("QinTestModel"));
  return lib;
}

// The values index the array of reference runs in the test, so a new kind needs a larger array
// there.
enum Kind { kPlain, kRunTimeError, kTerminates, kModelExchange };

// What one life cycle produced.
struct LifeRun {
  bool ok = true;
  std::string failure;
  std::vector<double> values;  // X, Y after every step
  std::vector<qtest::LogLine> logs;
};

// Keeps only the first failure and copies the log text at once, since the instance is gone when
// the main thread looks. Workers report through LifeRun and the main thread does the asserting
// after the join.
void fail(LifeRun& r, const std::string& what, const FmuInstance& m) {
  if (!r.ok) return;
  r.ok = false;
  r.failure = what + "\n" + m.logText();
}

void runCoSimulation(FmuInstance& m, Kind kind, LifeRun& r) {
  if (kind == kRunTimeError || kind == kTerminates) {
    m.setReal(vr(qtest::kParameter, QTEST_FAIL_MODE), kind == kRunTimeError ? 1.0 : 3.0);
    // Step k = 5 ends at 0.3, so the failing kinds still go through the state round trip below
    // before they reach 0.6.
    m.setReal(vr(qtest::kParameter, QTEST_FAIL_TIME), 0.6);
  }
  if (m.initialize(0.0, 10.0, 1e-6) != fmi2OK) return fail(r, "initialize", m);
  double t = 0.0;
  fmi2FMUstate state = nullptr;
  for (int k = 0; k < kSteps; ++k, t += kH) {
    const fmi2Status s = m.doStep(t, kH);
    if (s != fmi2OK) {
      // For the two failing kinds a step that is not OK is the expected end; they leave the loop
      // and still go through the cleanup.
      if (kind == kPlain) fail(r, "doStep", m);
      break;
    }
    for (int i = 0; i < QTEST_NX; ++i) r.values.push_back(m.getReal(vr(qtest::kState, i)));
    r.values.push_back(m.getReal(vr(qtest::kOutput, 0, 1)));
    if (k == 5) {
      // a state image through the serializer and back
      if (m.lib().fmi2GetFMUstate(m.component(), &state) != fmi2OK) return fail(r, "get state", m);
      size_t size = 0;
      if (m.lib().fmi2SerializedFMUstateSize(m.component(), state, &size) != fmi2OK) return fail(r, "size", m);
      std::vector<fmi2Byte> image(size);
      if (m.lib().fmi2SerializeFMUstate(m.component(), state, image.data(), size) != fmi2OK)
        return fail(r, "serialize", m);
      fmi2FMUstate back = nullptr;
      if (m.lib().fmi2DeSerializeFMUstate(m.component(), image.data(), size, &back) != fmi2OK)
        return fail(r, "deserialize", m);
      if (m.lib().fmi2SetFMUstate(m.component(), back) != fmi2OK) return fail(r, "set state", m);
      m.lib().fmi2FreeFMUstate(m.component(), &back);
    }
  }
  // The state stays null if the loop ended before k = 5, and FMI ignores a null state here.
  m.lib().fmi2FreeFMUstate(m.component(), &state);
  // The statuses are not checked, because a failing kind may already be terminated. Whatever these
  // calls log still counts in the comparison of log sizes.
  m.terminate();
  m.reset();
}

void runModelExchange(FmuInstance& m, LifeRun& r) {
  if (m.setupExperiment(0.0, 10.0) != fmi2OK || m.enterInitializationMode() != fmi2OK ||
      m.exitInitializationMode() != fmi2OK)
    return fail(r, "initialize", m);
  fmi2EventInfo info{};
  // Set so that the loop runs at least once; FMI wants the event iteration finished before
  // continuous-time mode.
  info.newDiscreteStatesNeeded = fmi2True;
  while (info.newDiscreteStatesNeeded)
    if (m.lib().fmi2NewDiscreteStates(m.component(), &info) != fmi2OK) return fail(r, "event", m);
  if (m.lib().fmi2EnterContinuousTimeMode(m.component()) != fmi2OK) return fail(r, "continuous", m);
  std::vector<double> x, der;
  for (int k = 1; k <= kSteps; ++k) {
    // States and derivatives are both read at the old time, before setTime moves on: an explicit
    // Euler step of 0.01.
    if (m.getStates(x, QTEST_NX) != fmi2OK || m.getDerivatives(der, QTEST_NX) != fmi2OK) return fail(r, "get", m);
    for (int i = 0; i < QTEST_NX; ++i) x[i] += 0.01 * der[i];
    if (m.setTime(0.01 * k) != fmi2OK || m.setStates(x) != fmi2OK) return fail(r, "set", m);
    fmi2Boolean enter = fmi2False, stop = fmi2False;
    if (m.lib().fmi2CompletedIntegratorStep(m.component(), fmi2True, &enter, &stop) != fmi2OK)
      return fail(r, "completed", m);
    // States only, where a co-simulation run also stores an output. The two flags above are not
    // acted on: 24 steps of 0.01 end at 0.24.
    r.values.insert(r.values.end(), x.begin(), x.end());
  }
  m.terminate();
}

LifeRun lifeCycle(Kind kind, const std::string& name) {
  LifeRun r;
  qtest::InstanceOptions o;
  o.type = kind == kModelExchange ? fmi2ModelExchange : fmi2CoSimulation;
  o.guid = QTEST_GUID;
  o.name = name;
  o.loggingOn = true;
  std::unique_ptr<FmuInstance> m(new FmuInstance(library(), o));
  if (!m->ok()) {
    r.ok = false;
    r.failure = "instantiate";
    return r;
  }
  // Function call traces give every instance many log lines, so a line delivered to the wrong
  // logger is likely to show.
  m->setDebugLogging(true, {"FunctionCalls"});
  if (kind == kModelExchange)
    runModelExchange(*m, r);
  else
    runCoSimulation(*m, kind, r);
  // Copied before release(), which keeps lines logged while freeing out of the comparison.
  r.logs = m->logs();
  m->release();
  return r;
}

Kind kindOf(int thread) {
  static const Kind kinds[kThreads] = {kPlain, kRunTimeError, kPlain, kTerminates,
                                       kModelExchange, kRunTimeError, kPlain, kTerminates};
  return kinds[thread];
}

TEST(Threads, InstancesOnEightThreadsKeepToThemselves) {
  ASSERT_TRUE(library().ok()) << library().error();
  // what each kind computes on its own
  LifeRun alone[4];
  // These runs finish before any thread starts, so they are the undisturbed reference for each
  // kind.
  for (Kind k : {kPlain, kRunTimeError, kTerminates, kModelExchange}) {
    alone[k] = lifeCycle(k, "alone");
    ASSERT_TRUE(alone[k].ok) << alone[k].failure;
  }
  // Each step stores QTEST_NX states and one output. Without this check a reference that stopped
  // early could match runs that stopped equally early.
  ASSERT_EQ(alone[kPlain].values.size(), (size_t)kSteps * (QTEST_NX + 1));

  // Sized in advance, so it never reallocates while threads write. Thread i owns elements 3i to 3i
  // + 2, thread 2 for example 6 to 8, and needs no lock.
  std::vector<LifeRun> runs(kThreads * kRounds);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread waits until all eight have arrived, so that their life cycles really overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        runs[i * kRounds + round] = lifeCycle(kindOf(i), "thread" + std::to_string(i));
    });
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i)
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("thread " + std::to_string(i) + " round " + std::to_string(round));
      const LifeRun& r = runs[i * kRounds + round];
      const Kind kind = kindOf(i);
      ASSERT_TRUE(r.ok) << r.failure;
      // Exact comparison of doubles: the same operations in the same order must give the same
      // bits. For a failing kind the length also shows that it stopped at the same step.
      EXPECT_EQ(r.values, alone[kind].values);
      const std::string own = "thread" + std::to_string(i);
      int errors = 0, terminations = 0;
      for (const qtest::LogLine& l : r.logs) {
        ASSERT_EQ(l.instance, own) << l.message;
        if (l.message.find("Test model failure on demand.") != std::string::npos) ++errors;
        if (l.message.find("Test model terminated on demand.") != std::string::npos) ++terminations;
      }
      EXPECT_EQ(r.logs.size(), alone[kind].logs.size());
      EXPECT_EQ(errors > 0, kind == kRunTimeError);
      EXPECT_EQ(terminations > 0, kind == kTerminates);
    }
}

}  // namespace
