// Lazy evaluation by level, failed evaluations and instance release, on the
// test model linked directly with the FMI layer, so that the model's trace
// (how often and at which levels it was evaluated) can be read.
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include "fmu_component.h"
#include "qin_runtime.h"
#include "test_model.h"

namespace {


// Discards everything: these tests look at the component's fields and the model's trace instead of
// the log.
void hostLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// Packs the index into the low 24 bits, the category into the next four and the level into the top
// four: ref(6, 2, 3) is 0x36000002. A larger index or category would spill into the field above
// it. The arithmetic is unsigned because levels from 8 up reach the top bit.
constexpr fmi2ValueReference ref(unsigned category, unsigned index, unsigned level = 0) {
  return index | (category << 24) | (level << 28);
}
// The four references cover levels 0 to 3: the state needs no evaluation, the output needs level
// 1, the derivative 2 and the auxiliary 3.
constexpr fmi2ValueReference kX0 = ref(2, 0), kY0 = ref(4, 0, 1), kW2 = ref(6, 2, 3), kDer0 = ref(3, 0, 2);
// All ones puts 15 into the level bits too, which is why a read of time counts as level 15.
constexpr fmi2ValueReference kInput = ref(5, 0), kString = ref(8, 0), kTime = 0xFFFFFFFFu;
constexpr fmi2ValueReference param(int i) { return ref(1, (unsigned)i); }

// Every test gets a fresh instance that is still in its instantiated state, and calls
// toContinuous() itself if it needs more. Tests compare passes(), the number of evaluations in the
// model's trace, with validLevel, the level up to which the stored results are current.
class Levels : public ::testing::Test {
 protected:
  void SetUp() override {
    cb_.logger = hostLogger;
    c_ = fmiInstantiate_("levels", fmi2ModelExchange, QTEST_GUID, nullptr, &cb_, fmi2False, fmi2False);
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override { fmiFreeInstance_(c_); }
  int passes() { return qtestTrace(c_->did)->passes; }
  // Returns 0 if the read writes nothing; a test that cares about failure passes a status pointer.
  double get(fmi2ValueReference r, fmi2Status* s = nullptr) {
    double v = 0;
    fmi2Status st = fmiGetReal_(c_, &r, 1, &v);
    if (s) *s = st;
    return v;
  }
  fmi2Status set(fmi2ValueReference r, double v) { return fmiSetReal_(c_, &r, 1, &v); }
  // Initialized and in continuous-time mode at time 0.
  void toContinuous() {
    // No tolerance, start at 0, stop time 2. A failed ASSERT returns from this helper only, and
    // the calling test goes on.
    ASSERT_EQ(fmiSetupExperiment_(c_, 0, 0, 0, 1, 2), fmi2OK);
    ASSERT_EQ(fmiEnterInitializationMode_(c_), fmi2OK);
    ASSERT_EQ(fmiExitInitializationMode_(c_), fmi2OK);
    fmi2EventInfo info{};
    ASSERT_EQ(fmiNewDiscreteStates_(c_, &info), fmi2OK);
    ASSERT_EQ(fmiEnterContinuousTimeMode_(c_), fmi2OK);
    // Forgets the evaluations of the initialization, so tests count passes from zero.
    qtestClearTrace(c_->did);
  }
  fmi2CallbackFunctions cb_{};
  FmuComponent* c_ = nullptr;
};

TEST_F(Levels, AReadEvaluatesOnceUpToItsHighestLevel) {
  toContinuous();
  ASSERT_EQ(set(kX0, 0.25), fmi2OK);
  // Level 0 means that only stored values are current; results that depend on the state must be
  // evaluated again.
  EXPECT_EQ(c_->validLevel, 0);
  const fmi2ValueReference refs[] = {kY0, kW2};
  double v[2];
  ASSERT_EQ(fmiGetReal_(c_, refs, 2, v), fmi2OK);
  // References of level 1 and level 3 in one call cost a single pass up to level 3, not one pass
  // each.
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(c_->validLevel, 3);
  EXPECT_EQ(v[1], 0.25 * c_->x[1]);  // W[2] = X[0]*X[1]
  // nothing changed: no evaluation, also for lower levels
  get(kY0);
  get(kDer0);
  EXPECT_EQ(passes(), 1);
  // time counts as level 15: evaluated once, then valid
  const fmi2ValueReference withTime[] = {kY0, kTime};
  ASSERT_EQ(fmiGetReal_(c_, withTime, 2, v), fmi2OK);
  EXPECT_EQ(passes(), 2);
  EXPECT_EQ(c_->validLevel, 15);
  ASSERT_EQ(fmiGetReal_(c_, withTime, 2, v), fmi2OK);
  EXPECT_EQ(passes(), 2);
}

TEST_F(Levels, SetsInvalidateOnlyWhenAValueChanges) {
  toContinuous();
  get(kW2);
  const int level = c_->validLevel;
  // Makes sure there is a cached level to lose, otherwise the checks for 0 further down would
  // prove nothing.
  ASSERT_GE(level, 3);
  const int counter = c_->basicI->w[QIN_I_PARAMETER_CHANGES];
  const double k = get(param(QTEST_GAIN_TIME));
  // Writing the value already there leaves both the cached level and the change counter alone.
  ASSERT_EQ(set(param(QTEST_GAIN_TIME), k), fmi2OK);
  EXPECT_EQ(c_->validLevel, level);
  EXPECT_EQ(c_->basicI->w[QIN_I_PARAMETER_CHANGES], counter);
  ASSERT_EQ(set(param(QTEST_GAIN_TIME), k + 1), fmi2OK);
  EXPECT_EQ(c_->validLevel, 0);
  EXPECT_EQ(c_->basicI->w[QIN_I_PARAMETER_CHANGES], counter + 1);
  // a NaN always counts as a change
  ASSERT_EQ(set(kInput, NAN), fmi2OK);
  get(kW2);
  // Taken after the input already holds NaN, so the pass counted next comes from writing NaN over
  // NaN, which never compares equal.
  const int before = passes();
  ASSERT_EQ(set(kInput, NAN), fmi2OK);
  get(kW2);
  EXPECT_EQ(passes(), before + 1);
}

TEST_F(Levels, AStringSetDropsTheCachedLevels) {
  toContinuous();
  get(kW2);
  const int before = passes();
  const int counter = c_->basicI->w[QIN_I_PARAMETER_CHANGES];
  // The same String twice with the same text: the second element changes nothing and still counts,
  // so Strings are not compared the way Reals are.
  const fmi2ValueReference refs[] = {kString, kString};
  const fmi2String texts[] = {"beta", "beta"};
  ASSERT_EQ(fmiSetString_(c_, refs, 2, texts), fmi2OK);
  EXPECT_EQ(c_->basicI->w[QIN_I_PARAMETER_CHANGES], counter + 2);  // every element counts
  get(kW2);
  EXPECT_GT(passes(), before);
}

TEST_F(Levels, InitializationModeReadsEvaluateOnlyAfterChanges) {
  // Entering the mode only marks the initialization as pending; the first read that needs a result
  // runs the initial section.
  ASSERT_EQ(fmiEnterInitializationMode_(c_), fmi2OK);
  EXPECT_EQ(qtestTrace(c_->did)->initialSectionRuns, 0);  // deferred
  get(kW2);
  EXPECT_GT(qtestTrace(c_->did)->initialSectionRuns, 0);
  EXPECT_EQ(c_->initializationPending, 0);
  qtestClearTrace(c_->did);
  get(kW2);
  get(kTime);
  // The first read evaluated everything, so even time with its level 15 costs nothing here, unlike
  // in continuous-time mode.
  EXPECT_EQ(passes(), 0);
  ASSERT_EQ(set(kInput, 2.0), fmi2OK);
  get(param(0));  // even a level-0 read evaluates after a change here
  EXPECT_EQ(passes(), 1);
}

TEST_F(Levels, DerivativesAndTimeInModelExchange) {
  toContinuous();
  ASSERT_EQ(fmiSetTime_(c_, 0.1), fmi2OK);
  std::vector<double> d(QTEST_NX);
  ASSERT_EQ(fmiGetDerivatives_(c_, d.data(), QTEST_NX), fmi2OK);
  ASSERT_EQ(fmiGetDerivatives_(c_, d.data(), QTEST_NX), fmi2OK);
  // The second call finds the derivatives still valid and reuses them.
  EXPECT_EQ(passes(), 1);
  ASSERT_EQ(fmiSetTime_(c_, c_->time), fmi2OK);  // the same time still invalidates
  EXPECT_EQ(c_->validLevel, 0);
  ASSERT_EQ(fmiGetDerivatives_(c_, d.data(), QTEST_NX), fmi2OK);
  EXPECT_EQ(passes(), 2);
  // event indicators always evaluate below level 4
  std::vector<double> z(2 * QTEST_NREL);
  ASSERT_EQ(fmiGetEventIndicators_(c_, z.data(), z.size()), fmi2OK);
  // The derivatives were evaluated just before, but that does not reach level 4, so the indicators
  // cost a third pass.
  EXPECT_EQ(passes(), 3);
}

TEST_F(Levels, EventIterationPassesAfterAnInputChange) {
  toContinuous();
  fmi2EventInfo info{};
  ASSERT_EQ(fmiEnterEventMode_(c_), fmi2OK);
  ASSERT_EQ(set(kInput, 1.5), fmi2OK);
  // the first pass after entering event mode runs once, even after a set
  ASSERT_EQ(fmiNewDiscreteStates_(c_, &info), fmi2OK);
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(c_->state, EventModeConverged);
  // a later pass of the same iteration first takes the change in
  ASSERT_EQ(set(kInput, 2.5), fmi2OK);
  // Cleared so that the count below covers the second call only.
  qtestClearTrace(c_->did);
  ASSERT_EQ(fmiNewDiscreteStates_(c_, &info), fmi2OK);
  // One pass takes the changed input in and one is the event iteration itself.
  EXPECT_EQ(passes(), 2);
}

TEST_F(Levels, FailedEvaluationsDiscardAndKeepTheInstance) {
  // The time is set first and the mode only after the initialization, so the instance gets through
  // the initialization undisturbed.
  ASSERT_EQ(set(param(QTEST_FAIL_TIME), 0.5), fmi2OK);
  toContinuous();
  for (double mode : {2.0, 1.0}) {  // failure code 1, and a run-time error
    ASSERT_EQ(set(param(QTEST_FAIL_MODE), mode), fmi2OK);
    // 0.6 lies past the failure time 0.5, so the next evaluation fails; 0.4 further down lies
    // before it.
    ASSERT_EQ(fmiSetTime_(c_, 0.6), fmi2OK);
    fmi2Status s;
    get(kDer0, &s);
    EXPECT_EQ(s, fmi2Discard) << mode;
    std::vector<double> d(QTEST_NX);
    // The second call fails as well: a failed evaluation must not leave its results marked as
    // valid.
    EXPECT_EQ(fmiGetDerivatives_(c_, d.data(), QTEST_NX), fmi2Discard) << mode;
    // A discard leaves the mode unchanged, so the host can go back to an earlier time and try
    // again.
    EXPECT_EQ(c_->state, ContinuousTimeMode) << mode;
    // a smaller step works again
    ASSERT_EQ(fmiSetTime_(c_, 0.4), fmi2OK);
    EXPECT_EQ(fmiGetDerivatives_(c_, d.data(), QTEST_NX), fmi2OK) << mode;
  }
  // an Integer read of a failed evaluation is an error and terminates
  ASSERT_EQ(fmiSetTime_(c_, 0.7), fmi2OK);
  int i = 0;
  fmi2ValueReference r = kDer0;
  EXPECT_EQ(fmiGetInteger_(c_, &r, 1, &i), fmi2Error);
  EXPECT_EQ(c_->state, Terminated);
}

TEST_F(Levels, TerminatedInstancesReadWithoutEvaluating) {
  toContinuous();
  ASSERT_EQ(set(kX0, 9.0), fmi2OK);
  ASSERT_EQ(fmiTerminate_(c_), fmi2OK);
  // Leaves out any evaluation that terminating itself may run.
  qtestClearTrace(c_->did);
  // X[0] is now 9, but W[2] comes back as stored and is not computed again from it.
  EXPECT_EQ(get(kW2), c_->w[2]);
  EXPECT_EQ(get(kX0), 9.0);
  EXPECT_EQ(passes(), 0);
}

TEST_F(Levels, ResetRestoresEveryStartValue) {
  toContinuous();
  const fmi2ValueReference s = kString;
  const fmi2String beta = "beta";
  ASSERT_EQ(fmiSetString_(c_, &s, 1, &beta), fmi2OK);
  ASSERT_EQ(set(kInput, 7.0), fmi2OK);
  ASSERT_EQ(set(param(QTEST_K), 4.0), fmi2OK);
  ASSERT_EQ(fmiReset_(c_), fmi2OK);
  // Reset goes back to the state before initialization, not just to event mode.
  EXPECT_EQ(c_->state, Instantiated);
  EXPECT_STREQ(c_->strings[0], "alpha");
  EXPECT_EQ(c_->u[0], 0.5);
  EXPECT_EQ(c_->p[QTEST_K], 1.0);
  // The computed arrays go back to zero along with the start values of inputs, parameters and
  // Strings.
  EXPECT_EQ(c_->x[1], 0.0);
  EXPECT_EQ(c_->w[2], 0.0);
  // and initializes again from the start
  ASSERT_EQ(fmiEnterInitializationMode_(c_), fmi2OK);
  ASSERT_EQ(fmiExitInitializationMode_(c_), fmi2OK);
  // This 1.0 comes from the initial section, which runs again after the reset.
  EXPECT_EQ(c_->x[0], 1.0);
}

TEST(Release, FreedInstancesLeaveNoPointersBehind) {
  fmi2CallbackFunctions cb{};
  cb.logger = hostLogger;
  FmuComponent* a = fmiInstantiate_("a", fmi2ModelExchange, QTEST_GUID, nullptr, &cb, fmi2False, fmi2False);
  FmuComponent* b = fmiInstantiate_("b", fmi2CoSimulation, QTEST_GUID, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(fmiEnterInitializationMode_(b), fmi2OK);
  ASSERT_EQ(fmiExitInitializationMode_(b), fmi2OK);  // b evaluated last: current on this thread
  // Saved before the free because b cannot be read afterwards. The pointers are only compared,
  // never followed.
  int* freedI = b->basicI->w;
  InstanceData* freedDid = b->did;
  fmiFreeInstance_(b);
  // The thread's current-instance pointers referred to b. If they still did after the free, later
  // code on this thread would use released memory.
  EXPECT_NE(qinCurrentInstance(), freedDid);
  EXPECT_NE(getBasicIQuillrunStruct(), freedI);
  // the other instance goes on
  ASSERT_EQ(fmiEnterInitializationMode_(a), fmi2OK);
  ASSERT_EQ(fmiExitInitializationMode_(a), fmi2OK);
  fmiFreeInstance_(a);
}

}  // namespace

namespace {

// File locations become a directory that ends in a slash, with %20 decoded to a space and a host
// kept as //host/. Another scheme, a null location or an empty path gives an empty directory, and
// the instance is still created.
TEST(Resources, FileLocationsGiveTheInstanceItsDirectory) {
  fmi2CallbackFunctions cb{};
  cb.logger = hostLogger;
  const struct {
    const char* location;
    const char* directory;
  } cases[] = {{"file:///tmp/r", "/tmp/r/"},       {"file:/tmp/r", "/tmp/r/"},   {"file:///tmp/a%20b", "/tmp/a b/"},
               {"file://host/res", "//host/res/"}, {"http://host/res", ""},      {nullptr, ""},
               {"file:", ""}};
  for (auto k : cases) {
    FmuComponent* c = fmiInstantiate_("r", fmi2ModelExchange, QTEST_GUID, k.location, &cb, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr) << (k.location ? k.location : "null");
    EXPECT_STREQ(c->did->resources, k.directory) << (k.location ? k.location : "null");
    fmiFreeInstance_(c);
  }
}

}  // namespace

namespace {

// Level bits beyond the crossing functions, and accesses of another base
// type, are refused like references to no variable: an error that
// terminates, without an evaluation.
TEST_F(Levels, UnknownLevelsAndOtherBaseTypesAreBadReferences) {
  struct Case {
    const char* what;
    fmi2ValueReference r;
    int access;  // 0 getReal, 1 getInteger, 2 getBoolean, 3 setReal, 4 setInteger, 5 setBoolean
  } cases[] = {
      {"level 5 (event evaluation)", ref(6, 2, 5), 0},
      {"level 7", ref(4, 0, 7), 0},
      {"level 14", ref(2, 0, 14), 0},
      {"set with level 5", ref(2, 0, 5), 3},
      {"Integer read of a Real", kX0, 1},
      {"Boolean read of a Real", param(QTEST_K), 2},
      {"Integer set of a Real", param(QTEST_K), 4},
      {"Boolean set of a Real", kInput, 5},
      {"Real read of an Integer", param(QTEST_NESTED_DEMAND), 0},
      {"Real set of a Boolean", param(QTEST_RELATION_MODE), 3},
      {"Boolean read of an Integer", param(QTEST_NESTED_DEMAND), 2},
  };
  for (const Case& k : cases) {
    // Each case starts from a new instance, because the refusal before it terminated the last one.
    // TearDown frees the one left at the end.
    fmiFreeInstance_(c_);
    c_ = fmiInstantiate_("levels", fmi2ModelExchange, QTEST_GUID, nullptr, &cb_, fmi2False, fmi2False);
    toContinuous();
    fmi2ValueReference r = k.r;
    double v = 1.0;
    // Serves as the value for the set cases and as the output for the read cases.
    int i = 1;
    fmi2Status s = fmi2OK;
    switch (k.access) {
      case 0:
        s = fmiGetReal_(c_, &r, 1, &v);
        break;
      case 1:
        s = fmiGetInteger_(c_, &r, 1, &i);
        break;
      case 2:
        s = fmiGetBoolean_(c_, &r, 1, &i);
        break;
      case 3:
        s = fmiSetReal_(c_, &r, 1, &v);
        break;
      case 4:
        s = fmiSetInteger_(c_, &r, 1, &i);
        break;
      case 5:
        s = fmiSetBoolean_(c_, &r, 1, &i);
        break;
    }
    EXPECT_EQ(s, fmi2Error) << k.what;
    EXPECT_EQ(c_->state, Terminated) << k.what;
    // toContinuous() cleared the trace, so a refused access that evaluated first would make this
    // 2.
    EXPECT_EQ(passes(), 1) << k.what;  // the terminal evaluation of the error exit only
  }
}

TEST_F(Levels, EachBaseTypeReachesItsOwnVariables) {
  toContinuous();
  fmi2ValueReference n = param(QTEST_NESTED_DEMAND), b = param(QTEST_RELATION_MODE), t = kTime;
  int i = 3, flag = 1;
  ASSERT_EQ(fmiSetInteger_(c_, &n, 1, &i), fmi2OK);
  ASSERT_EQ(fmiSetBoolean_(c_, &b, 1, &flag), fmi2OK);
  // Overwrites both, so the values checked below must come from the reads.
  i = flag = -1;
  EXPECT_EQ(fmiGetInteger_(c_, &n, 1, &i), fmi2OK);
  EXPECT_EQ(fmiGetBoolean_(c_, &b, 1, &flag), fmi2OK);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(flag, 1);
  // An Integer parameter lives in the same array of doubles as the Real ones.
  EXPECT_EQ(c_->p[QTEST_NESTED_DEMAND], 3.0);
  // time is Real
  EXPECT_EQ(fmiGetInteger_(c_, &t, 1, &i), fmi2Error);
}

}  // namespace
