// The kernel's programming interface on the test model, driven by the
// scripted driver: the life of an object, the fixed-step targets, the
// recovery of run-time errors, the variable table and value access.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "fake_driver.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"
#include "test_model.h"

namespace {

// The message callback has no argument for user data, so its text is gathered in a global. Pieces
// are appended as they come, and a search finds a line even if it arrived in several calls.
std::string gChannel;
int channel(int, const char* text) {
  gChannel += text;
  return 0;
}

// Each test gets a freshly created object that has not been initialized yet, and a scripted driver
// with no leftovers from the test before. TearDown releases the object unless the test has done so
// and set s to null.
class Interface : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::driver.reset();
    gChannel.clear();
    // All captures are emptied before the object is created, so that the messages of the creation
    // itself can be checked.
    qtest::clearSink();
    s = QuillrunNew2(nullptr, nullptr, nullptr, "kernel-test", nullptr, nullptr, channel, 0, nullptr, 0, 0);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use s without
    // checking it.
    ASSERT_NE(s, nullptr);
    snprintf(finalState, sizeof finalState, "/tmp/quillrun_final_%d.txt", (int)getpid());
  }
  void TearDown() override {
    // A test that releases the object itself must set s to null, or it would be released a second
    // time here.
    if (s) QuillrunTerminateAndFree(s, 1, nullptr, 0);
    remove(finalState);
  }
  SimulatorState* s = nullptr;
  char finalState[64];
};

TEST_F(Interface, LifeOfAnObjectFromCreationToRelease) {
  EXPECT_NE(gChannel.find("kernel-test started\n"), std::string::npos);
  EXPECT_EQ(s->initialized, 0);
  // dataNoDllPtr is null again once a call into the interface has returned; the checks here, after
  // an error and after the release rely on that.
  EXPECT_EQ(dataNoDllPtr, nullptr);
  EXPECT_EQ(QuillrunGetTime(s), 0.0);
  ASSERT_EQ(QuillrunInitialize(s), 1);
  EXPECT_EQ(s->initialized, 1);
  EXPECT_EQ(fake::driver.initialCalls, 1);
  EXPECT_NE(gChannel.find("results will NOT be written since no file given.\n"), std::string::npos);
  EXPECT_NE(
      gChannel.find("\nIntegration started at T = 0 using integration method euler\n(explicit Euler, fixed step)\n"),
      std::string::npos);
  // The answer 2 means the target was reached and the run can go on. Other tests show 1 for
  // reaching the stop time and 3 for a run-time error.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(QuillrunRun(s, 0.1), 2);
  EXPECT_NEAR(QuillrunGetTime(s), 0.3, 1e-15);
  EXPECT_EQ(fake::driver.resultWrites, 3);
  EXPECT_EQ(QuillrunInitialize(s), 1);  // started once only
  // The count of initial calls proves that the second QuillrunInitialize answered 1 without
  // starting the model again.
  EXPECT_EQ(fake::driver.initialCalls, 1);
  // The name is set just before QuillrunTerminate, which writes the file; opening it below shows
  // that it exists. TearDown removes it.
  s->finalStateFileName = finalState;
  EXPECT_EQ(QuillrunTerminate(s), 0);
  EXPECT_NE(gChannel.find("Calling terminal section\n"), std::string::npos);
  FILE* f = fopen(finalState, "r");
  EXPECT_NE(f, nullptr);
  if (f) fclose(f);
  // Emptied here so that the closing statistics below can only come from the release.
  gChannel.clear();
  EXPECT_EQ(QuillrunTerminateAndFree(s, 1, nullptr, 0), 1);
  s = nullptr;
  EXPECT_NE(gChannel.find("\nIntegration terminated successfully at T = 0.3\n"), std::string::npos);
  EXPECT_NE(gChannel.find("   Number of accepted steps                : 3\n"), std::string::npos);
  EXPECT_NE(gChannel.find("   Number of grid points                   : 1\n"), std::string::npos);
  EXPECT_NE(gChannel.find("\nSUCCESSFUL simulation of QinTestModel\n"), std::string::npos);
  EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Interface, LogFileOfAnObject) {
  char path[64];
  snprintf(path, sizeof path, "/tmp/quillrun_log_%d.txt", (int)getpid());
  // No message callback is given, so the text can be checked only in the log file. The header
  // shows the whole program name, while each line is prefixed with its last path component,
  // "prog".
  SimulatorState* t =
      QuillrunNew2(nullptr, path, nullptr, "/opt/bin/prog", nullptr, nullptr, nullptr, 0, nullptr, 0, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(QuillrunPrint(t, 0, "two\nlines\n"), 0);
  // The object is released before the file is read, so that everything written to the log has
  // reached it.
  EXPECT_EQ(QuillrunTerminateAndFree(t, 1, nullptr, 0), 1);
  FILE* f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char text[4096];
  // One byte of the buffer is kept free for the terminating zero set below.
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  const std::string log(text);
  // Position 0 requires the header to be the very start of the file, not just present somewhere.
  EXPECT_EQ(log.find("Log-file of program /opt/bin/prog\n(generated: "), 0u);
  EXPECT_NE(log.find("prog | prog started\n"), std::string::npos);
  EXPECT_NE(log.find("prog | two\nprog | lines\n"), std::string::npos);
  remove(path);
}

// The answers for a null object differ by function: 0 for most calls, 3 for QuillrunTerminate, 2
// for QuillrunTerminateAndFree and -1 for value access. A caller cannot test for one common code.
TEST_F(Interface, NullObjects) {
  EXPECT_EQ(QuillrunInitialize(nullptr), 0);
  EXPECT_EQ(QuillrunExitInitialize(nullptr), 0);
  EXPECT_EQ(QuillrunLinearize(nullptr, nullptr), 0);
  EXPECT_EQ(QuillrunPrint(nullptr, 0, "x"), 0);
  EXPECT_EQ(QuillrunTerminate(nullptr), 3);
  EXPECT_EQ(QuillrunTerminateAndFree(nullptr, 1, nullptr, 0), 2);
  EXPECT_EQ(QuillrunGetReal(nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(QuillrunSetReal(nullptr, nullptr, 0, nullptr), -1);
}

TEST_F(Interface, FixedStepTargetsAddUpFromThePreviousTarget) {
  fake::driver.landShort = 1;
  ASSERT_EQ(QuillrunInitialize(s), 1);
  double expected = 0.0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(QuillrunRun(s, 0.1), 2);
    // The sum is built up by the same additions the kernel should make, rounding included: three
    // times 0.1 gives 0.30000000000000004. The exact comparison fails if a target is computed from
    // the time reached or from i * 0.1.
    expected += 0.1;
    // back() on an empty vector is undefined, so this check has to be fatal.
    ASSERT_FALSE(fake::driver.targets.empty());
    EXPECT_EQ(fake::driver.targets.back(), expected) << i;  // the target itself, bit for bit
  }
  EXPECT_EQ(qtest::sinkCount("is not an exact multiple"), 0);
}

TEST_F(Interface, MisalignedStepsAreReportedOnce) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  // A step of 0.25 covers two and a half fixed steps of 0.1. The call still succeeds; the mismatch
  // is only reported.
  EXPECT_EQ(QuillrunRun(s, 0.25), 2);
  EXPECT_EQ(QuillrunRun(s, 0.25), 2);
  EXPECT_EQ(qtest::sinkCount("Error: Communication step-size 0.25 is not an exact multiple of fixed step-size 0.1"), 1);
  EXPECT_EQ(QuillrunRunTo(s, 0.65), 2);
  EXPECT_EQ(QuillrunRunTo(s, 0.8), 2);
  // The two calls to a given time also advance by 0.15 each. After four misaligned calls the note
  // must still have appeared just once.
  EXPECT_EQ(qtest::sinkCount("(not repeating)"), 1);
  // a step smaller than the fixed step becomes the integration step
  EXPECT_EQ(QuillrunRun(s, 0.05), 2);
  EXPECT_EQ(s->fixedStepOverride, 0.05);
}

TEST_F(Interface, TargetsStopAtTheStopTimeUnlessTheGridAllowsMore) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  // cut to the stop time: the loop reaches it and reports the end
  EXPECT_EQ(QuillrunRunTo(s, 5.0), 1);
  // The requested 5.0 lies beyond the stop time 1.0, so the driver is given 1.0 as its target.
  EXPECT_EQ(fake::driver.targets.back(), 1.0);
  EXPECT_EQ(QuillrunGetTime(s), 1.0);
  // This second object lives beside the one of the fixture, and TearDown knows nothing of it, so
  // the test releases it itself.
  SimulatorState* t = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, channel, 0, nullptr, 0, 0);
  ASSERT_NE(t, nullptr);
  QuillrunMethod m = QuillrunGetMethod(t);
  // The value 9 is 8 + 1. The input keeps only the plain grid 1, while QuillrunGetMethod returns
  // the full 9. With the 8 set, the target 1.5 is not cut to the stop time 1.0.
  m.grid = 9;
  QuillrunSetMethod(t, m);
  EXPECT_EQ(t->input.method.grid, 1);
  EXPECT_EQ(QuillrunGetMethod(t).grid, 9);
  ASSERT_EQ(QuillrunInitialize(t), 1);
  EXPECT_EQ(QuillrunRun(t, 1.5), 2);
  EXPECT_EQ(fake::driver.targets.back(), 1.5);
  EXPECT_EQ(QuillrunTerminateAndFree(t, 1, nullptr, 0), 1);
}

TEST_F(Interface, RunTimeErrorsEndTheCallWithAnErrorCode) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  // The scripted error is used up when it is raised, so it is set again for the second call, and
  // the run after that succeeds without clearing it.
  fake::driver.raiseInStep = 1;
  double t = 0.5;
  EXPECT_EQ(QuillrunRunToEvent(s, &t, 0), 0);
  // The error leaves the call by an unwind, which still has to give the current object back as a
  // normal return does.
  EXPECT_EQ(dataNoDllPtr, nullptr);
  fake::driver.raiseInStep = 1;
  EXPECT_EQ(QuillrunRun(s, 0.1), 3);
  // the object goes on after an unwind; a reset starts it again
  EXPECT_EQ(QuillrunRun(s, 0.1), 2);
  EXPECT_EQ(QuillrunResetModel(s, 0), 1);
  // The reset only marks the object as not started. The next QuillrunRun initializes it by itself,
  // which brings the count of initial calls to 2.
  EXPECT_EQ(s->initialized, 0);
  EXPECT_EQ(QuillrunRun(s, 0.1), 2);
  EXPECT_EQ(fake::driver.initialCalls, 2);
  // A count above 0 would mean that one of the raised errors left its exception level open.
  EXPECT_EQ(*getExceptionCounter(), 0);
}

TEST_F(Interface, ObjectKeptForASteadyStateIsReleasedByTheNextCall) {
  QuillrunMethod m = QuillrunGetMethod(s);
  // The 0x10 is an option added to the plain grid value 1; it appears in the object as
  // steadyStateDetection.
  m.grid = 1 | 0x10;
  QuillrunSetMethod(s, m);
  ASSERT_EQ(QuillrunInitialize(s), 1);
  EXPECT_EQ(s->steadyStateDetection, 1);
  EXPECT_EQ(QuillrunRun(s, 0.1), 2);
  // The answer 3 means the object was kept, so s stays valid and has to be passed to a second
  // call. Only the answer 1 releases it.
  EXPECT_EQ(QuillrunTerminateAndFree(s, 1, nullptr, 0), 3);
  EXPECT_NE(gChannel.find("A steady state was not achieved; there are non-zero state derivatives\n"),
            std::string::npos);
  EXPECT_EQ(QuillrunTerminateAndFree(s, 1, nullptr, 0), 1);
  s = nullptr;  // released: the sanitizer run finds nothing left
}

// Nothing in the loop measures memory. It takes twenty objects through their whole life so that a
// leak checker would show what a cycle leaves behind.
TEST_F(Interface, CreateRunFreeLoopsLeaveNothingBehind) {
  for (int i = 0; i < 20; ++i) {
    SimulatorState* t = QuillrunNew2(nullptr, nullptr, nullptr, "loop", nullptr, nullptr, channel, 0, nullptr, 1, 11);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(QuillrunInitialize(t), 1);
    EXPECT_EQ(QuillrunRun(t, 0.1), 2);
    EXPECT_EQ(QuillrunTerminateAndFree(t, 1, nullptr, 0), 1);
  }
}

// ---- variable table and values ------------------------------------------------------

TEST_F(Interface, LookUpsByNameAndByNumber) {
  // The table exists from the creation of the object on, so none of these lookups needs
  // QuillrunInitialize.
  VariableEntryInfo info;
  ASSERT_EQ(QuillrunFindVariableByName(s, "x(2)", &info), 1);
  // Names count from 1 and indices from 0, so "x(2)" has index 1. Category 2 stands for the
  // states, 1 for parameters, 3 for derivatives, 4 for outputs, 5 for inputs and 6 for
  // auxiliaries.
  EXPECT_EQ(info.category, 2);
  EXPECT_EQ(info.index, 1);
  ASSERT_EQ(QuillrunFindVariableByNumber(s, 6, 3, &info), 1);
  EXPECT_STREQ(info.name, "w(4)");
  EXPECT_EQ(info.index, 3);
  EXPECT_STREQ(QuillrunVariablesName(s, 1, 2), "p(3)");
  // The number of parameters is the first invalid index, and it gives a null name instead of a
  // neighbouring entry.
  EXPECT_EQ(QuillrunVariablesName(s, 1, QTEST_NP), nullptr);
  EXPECT_EQ(QuillrunFindVariableByName(s, "nothing", &info), 0);
  EXPECT_EQ(QuillrunVariablesNr(s, 2), QTEST_NX);
  EXPECT_EQ(QuillrunVariablesNr(s, 6), QTEST_NW);
  EXPECT_EQ(QuillrunVariablesNr(s, 7), 0);
  EXPECT_STREQ(QuillrunVariableDescription(s, 4, 0), "output");
  EXPECT_STREQ(QuillrunVariableDescription(s, 3, 2), "derivative");
  // The caller holds the place of the enumeration. It starts at 0, each call moves it on, and the
  // answer 0 marks the end, so it has to be reset before another enumeration.
  int position = 0;
  const char* alias = nullptr;
  int sign = 0;
  ASSERT_EQ(QuillrunEnumerateAliases(s, &info, &alias, &sign, &position), 1);
  EXPECT_STREQ(alias, "minusX1");
  EXPECT_EQ(sign, -1);
  EXPECT_STREQ(info.name, "x(1)");
  EXPECT_EQ(info.category, 2);
  EXPECT_EQ(QuillrunEnumerateAliases(s, &info, &alias, &sign, &position), 0);
  position = 0;
  ASSERT_EQ(QuillrunEnumerateVariables(s, &info, &position), 1);
  EXPECT_STREQ(info.name, "Time");
  // Time is no element of a model array, which the index -1 expresses.
  EXPECT_EQ(info.index, -1);

  // The lookups below take no object and work on the one entered here. The previous one is kept so
  // that quillrunLeave can restore it.
  SimulatorState* previous = quillrunEnter(s);
  int kind = 0, index = 0;
  // A blank before the bracket is accepted. States have kind 0 here, not the 2 of the categories
  // above, so the two numberings must not be mixed.
  getVariableAllIndex("x (2)", &kind, &index, &sign);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(index, 1);
  getVariableIndex("x (2)", &kind, &index);
  // The same name gives -1 from this function, so it cannot replace getVariableAllIndex.
  EXPECT_EQ(kind, -1);
  getVariableAllIndex("minusX1", &kind, &index, &sign);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(index, 0);
  // An alias resolves to its target: minusX1 is the first state with the opposite sign.
  EXPECT_EQ(sign, -1);
  quillrunLeave(previous);
}

TEST_F(Interface, ValueReferencesReadAndWrite) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  // The references name the third state, the first parameter, the time and the first input. The
  // all-ones reference reads the current time.
  const unsigned refs[4] = {generateValueReference(0, 2, 2), generateValueReference(0, 1, 0), 0xFFFFFFFFu,
                            generateValueReference(0, 5, 0)};
  double v[4] = {};
  ASSERT_EQ(QuillrunGetReal(s, refs, 4, v), 0);
  EXPECT_NEAR(v[0], 0.1, 1e-15);  // the clock state
  EXPECT_EQ(v[1], 1.0);           // k
  EXPECT_EQ(v[2], s->currentTime);
  EXPECT_EQ(v[3], 0.5);
  const unsigned outOfRange = generateValueReference(0, 2, QTEST_NX);
  // An index beyond its array answers -2, whereas an unknown category, or a wrong index for the
  // time, answers -1.
  EXPECT_EQ(QuillrunGetReal(s, &outOfRange, 1, v), -2);
  const unsigned wrongCategory = generateValueReference(0, 9, 0);
  EXPECT_EQ(QuillrunGetReal(s, &wrongCategory, 1, v), -1);
  const unsigned timeWrongIndex = generateValueReference(0, 15, 3);
  EXPECT_EQ(QuillrunGetReal(s, &timeWrongIndex, 1, v), -1);

  // an unchanged parameter raises nothing; a set by number always does
  const int before = s->basicI[QIN_I_PARAMETER_CHANGES];
  const double same = 1.0;
  EXPECT_EQ(QuillrunSetReal(s, &refs[1], 1, &same), 0);
  // Writing the value the parameter already has counts as no change, so neither the parameter
  // counter nor valuesChanged moves.
  EXPECT_EQ(s->basicI[QIN_I_PARAMETER_CHANGES], before);
  EXPECT_EQ(s->valuesChanged, 0);
  EXPECT_EQ(QuillrunSetValue(s, 1, 0, 1.0), 1);
  EXPECT_EQ(s->basicI[QIN_I_PARAMETER_CHANGES], before + 1);

  // an auxiliary lands in the auxiliary array at its index, bounds-checked
  const unsigned aux = generateValueReference(0, 6, QTEST_NW - 1);
  const double value = 42.0;
  EXPECT_EQ(QuillrunSetReal(s, &aux, 1, &value), 0);
  // In this array the auxiliaries follow the states and the outputs, so the last one stands at
  // QTEST_NX + QTEST_NY + QTEST_NW - 1.
  const double* work = (const double*)s->block[QR_BLOCK_DUSER];
  EXPECT_EQ(work[QTEST_NX + QTEST_NY + QTEST_NW - 1], 42.0);
  EXPECT_EQ(s->basicD[0], 0.0);  // the basic Real record behind it is untouched
  const unsigned auxOut = generateValueReference(0, 6, QTEST_NW);
  // One index further would already fall into the basic Real record, hence the refusal with -2.
  EXPECT_EQ(QuillrunSetReal(s, &auxOut, 1, &value), -2);
  // a changed value makes the next read advance the model by a zero step
  const unsigned input = generateValueReference(0, 5, 0);
  const double u = 2.0;
  EXPECT_EQ(QuillrunSetReal(s, &input, 1, &u), 0);
  EXPECT_EQ(s->valuesChanged, 1);
  // The number of driver targets shows whether the read below really ran the driver; the value
  // alone would not tell.
  const size_t steps = fake::driver.targets.size();
  EXPECT_EQ(QuillrunGetReal(s, &input, 1, v), 0);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_GT(fake::driver.targets.size(), steps);
}

// Declarations on a table of their own.
class Table : public Interface {
 protected:
  void SetUp() override {
    // The base class has to create s before it can be entered. The two calls that follow open the
    // parameter and the signal table, and only then can single declarations be made.
    Interface::SetUp();
    previous = quillrunEnter(s);
    aprintSetMessageCallback(channel);
    int err = 0;
    const int zero = 0, two = 2, one = 1;
    aadcp_b__(&two, &zero, &zero, &one, &err);
    // The entry at position typ is the limit for that type: 2 for typ 1 and 6 for typ 5. Tests
    // below declare up to these limits or beyond them. The leading 12 is the sum of the six counts
    // after it.
    const int counts[8] = {12, 2, 1, 1, 0, 6, 2, 3};
    aadcs_b__(counts, &err);
    ASSERT_EQ(err, 0);
    gChannel.clear();
  }
  void TearDown() override {
    // The object has to be left while it still exists, since the base class releases it.
    quillrunLeave(previous);
    Interface::TearDown();
  }
  SimulatorState* previous = nullptr;
};

TEST_F(Table, ArrayElementsAreNamedFirstSubscriptFastest) {
  int err = 0;
  const int aux = 5, first = 0, ndim = 2, dims[2] = {2, 3}, elements = 6;
  aadcs_m__("T", "temperatures", &aux, &first, &ndim, dims, &elements, &err);
  ASSERT_EQ(err, 0);
  const char* want[6] = {"T(1,1)", "T(2,1)", "T(1,2)", "T(2,2)", "T(1,3)", "T(2,3)"};
  // The elements start at entry 1, because Time takes the first one. T(2,1) directly follows
  // T(1,1), so the first subscript runs fastest.
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(s->vt.table[1 + i].name, want[i]);
}

TEST_F(Table, RefusedDeclarationsReportWithTheirTexts) {
  int err = 0;
  // Only two states were announced, so index 5 cannot be a valid one.
  const int state = 1, index = 5;
  aadcs_s__("bad", "d", &state, &index, &err);
  EXPECT_EQ(err, 1);
  EXPECT_NE(gChannel.find("Error should never occur. Wrong counters.\ntyp = 1, ndim = 2, idim = 5, name = bad\n"),
            std::string::npos);
  gChannel.clear();
  const int wrongTyp = 4;
  aadcp_s__("q", "d", &wrongTyp, &err);
  EXPECT_EQ(err, 1);
  EXPECT_NE(gChannel.find("Error should never occur, typ information of parameter is wrong.\n"), std::string::npos);
}

TEST_F(Table, AliasArraysMayEndAtTheLastElement) {
  int err = 0;
  const int aux = 5, first = 0, one = 1, six[1] = {6}, n6 = 6;
  aadcs_m__("w", "", &aux, &first, &one, six, &n6, &err);
  // Two elements starting at index 4 refer to 4 and 5, the last elements of the six declared
  // above. Starting at 5 would need an index 6, which does not exist.
  const int dims[1] = {2}, two = 2, start = 4, sign = 1;
  aadcs_ma__("tail", "", &aux, &one, dims, &two, &start, &sign, &err);
  EXPECT_EQ(err, 0);
  const VariableInfo& last = s->vt.table[s->vt.nextEntry - 1];
  // The stored kind is one less than the typ of the declaration: 4 for typ 5, and 6 for the
  // parameter typ 7 further down.
  EXPECT_EQ(last.u.alias.targetKind, 4);
  EXPECT_EQ(last.u.alias.targetIndex, 5);
  const int past = 5;
  gChannel.clear();
  aadcs_ma__("over", "", &aux, &one, dims, &two, &past, &sign, &err);
  EXPECT_NE(gChannel.find("Index (= 5..7) of alias signal \"over\" not in\nrange 1..6\n"), std::string::npos);
  // A range outside the array does not drop the alias. It is still entered, and the kind -1 marks
  // its target as invalid.
  EXPECT_EQ(s->vt.table[s->vt.nextEntry - 1].u.alias.targetKind, -1);
  // typ 7 names a parameter; unknown targets are entered invalid
  const int param = 7, index1 = 1;
  aadcs_sa__("pa", "", &param, &index1, &sign, &err);
  EXPECT_EQ(s->vt.table[s->vt.nextEntry - 1].u.alias.targetKind, 6);
}

TEST_F(Table, EmptyTableGivesOneResultRow) {
  int columns = 0;
  int* map = nullptr;
  Atraj* traj = aadcs_setTraj(&columns, &map, 0);
  ASSERT_NE(traj, nullptr);
  EXPECT_EQ(traj->name.nrow, 1);
  EXPECT_STREQ(((char**)traj->name.data)[0], "Time");
  // The time column exists even without declarations, while the data matrix has no rows yet.
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(traj->data[0].nrow, 0);
}

}  // namespace

namespace {

// ---- dispatchers and wrappers ----------------------------------------------------------

class Dispatch : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    // The tests pass the arrays of the object straight to the dispatchers, so the model has to be
    // started first. The messages of the start are then dropped.
    ASSERT_EQ(QuillrunInitialize(s), 1);
    previous = quillrunEnter(s);
    gChannel.clear();
  }
  void TearDown() override {
    quillrunLeave(previous);
    Interface::TearDown();
  }
  // Writing through this pointer changes the parameter in place, without the bookkeeping of
  // QuillrunSetReal. The tests use it to make the model request a terminate or a reset.
  double* dp() { return (double*)s->block[QR_BLOCK_DP]; }
  SimulatorState* previous = nullptr;
};

TEST_F(Dispatch, WrongBlockNumberNeverReachesTheModel) {
  // The error code and F start with values no correct call would leave, so the checks can tell
  // "refused and untouched" from "evaluated".
  int block = 2, validity[3] = {0, 0, 0}, err = -5;
  double t = 0.0, F[QTEST_NX] = {7.0, 7.0, 7.0};
  aadcbf_(&block, validity, &t, s->X, s->XD, s->U, F, &err);
  EXPECT_EQ(err, 999);
  EXPECT_EQ(F[0], 7.0);
  EXPECT_NE(
      gChannel.find("Error should never occur:\nBlock identifier IDBLO (= 2) is not in the range\n1 <= IDBLO <= 1.\n"),
      std::string::npos);
  block = 1;
  aadcbf_(&block, validity, &t, s->X, s->XD, s->U, F, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(F[2], 1.0);  // the clock state
}

TEST_F(Dispatch, BlockQueries) {
  int block = 0, err = 0;
  // A blank name selects the only block. The trailing 8 is the length of the text, which is padded
  // with blanks and has no terminating zero.
  aadcai_("        ", &block, &err, 8);
  EXPECT_EQ(block, 1);
  aadcai_("other   ", &block, &err, 8);
  EXPECT_EQ(err, 1);
  EXPECT_NE(gChannel.find("DSblock other is not defined.\n"), std::string::npos);
  char names[11 * 8];
  const int one = 1, ten = 10, eleven = 11;
  // The dots show that a refused call writes nothing: with room for 10 names instead of the
  // required 11, the first character stays a dot.
  memset(names, '.', sizeof names);
  aadcas_(&one, names, &ten, &err, 8);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(names[0], '.');
  EXPECT_NE(gChannel.find("(dim(SUBNAM) = 10; required dimensions = 11).\n"), std::string::npos);
  aadcas_(&one, names, &eleven, &err, 8);
  EXPECT_EQ(err, 0);
  // Names stand side by side in fields of 8 characters, so the eleventh begins at 80.
  EXPECT_EQ(std::string(names + 80, 8), "dsblockV");
  char name[10];
  aadcan_(&one, name, &err, 10);
  EXPECT_EQ(std::string(name, 10), "dsblock   ");
}

TEST_F(Dispatch, OutputsAreCopiedWithoutEvaluationWhenValid) {
  int block = 1, validity = 1, err = 0;
  double t = s->currentTime, Y[QTEST_NY] = {-1.0, -1.0};
  double* work = (double*)s->block[QR_BLOCK_DUSER];
  // The planted number differs from the real output. If the model were evaluated despite the
  // validity flag, it would be overwritten before the copy.
  work[QTEST_NX] = 123.0;  // Y[0] of the work array
  aadcbg_(&block, &validity, &t, s->X, s->XD, s->U, Y, &err);
  EXPECT_EQ(Y[0], 123.0);
}

TEST_F(Dispatch, TerminateAtTheStartIsAnErrorUnlessIgnored) {
  dp()[6] = 3;  // terminate() at the derivative level
  dp()[7] = 0.0;
  int block = 1, validity = -1, err = 0, kinds[2] = {};
  double t = 0.0, tevent = 0.0;
  aadcbs_(&block, &validity, &t, s->X, s->XD, s->U, &tevent, kinds, &err);
  EXPECT_EQ(err, -999);
  EXPECT_NE(gChannel.find("Error: Terminate command at starting point.\n"), std::string::npos);
  EXPECT_EQ(kinds[0], 1);
  EXPECT_EQ(kinds[1], -1);
  // With this flag set, the same terminate request becomes a note and the call succeeds.
  s->basicI[QIN_I_POST_INIT_EVENT] = 1;
  aadcbs_(&block, &validity, &t, s->X, s->XD, s->U, &tevent, kinds, &err);
  EXPECT_EQ(err, 0);
  EXPECT_NE(gChannel.find("Ignoring terminate at starting point and continuing simulating.\n"), std::string::npos);
  s->basicI[QIN_I_POST_INIT_EVENT] = 0;
  // The request is withdrawn, so that releasing the object in TearDown does not meet it again.
  dp()[6] = 0;
}

TEST_F(Dispatch, ResetAtAnEventEvaluatesAsAStartAndRestarts) {
  dp()[6] = 4;  // resetState() at the derivative level
  int block = 1, validity = 0, err = 0, status = -1, a1 = 0, a2 = 0;
  double t = s->currentTime, tevent = 0.0, a3 = 0.0, a4 = 0.0;
  aadcbv_(&block, &validity, &t, s->X, s->XD, s->U, &status, &tevent, &a1, &a2, &a3, &a4, &err);
  EXPECT_EQ(status, 1);
  // The request has to be consumed by the restart, or the next event would start the model once
  // more.
  EXPECT_EQ(s->basicI[QIN_I_STATE_EVENT_REQUEST], 0);
  // Back to no action, as the object is still to be closed by TearDown.
  dp()[6] = 0;
}

// ---- settings and values ---------------------------------------------------------------

TEST_F(Interface, InputAndOutputDerivatives) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  const unsigned input = generateValueReference(0, 5, 0), output = generateValueReference(0, 4, 0);
  // The first order exceeds the maximum of 12. It is reported and skipped, while the second entry
  // is still stored and the call answers 1.
  const int orders[2] = {13, 12};
  const double values[2] = {1.0, 2.0};
  const unsigned refs[2] = {input, input};
  EXPECT_EQ(QuillrunSetRealInputDerivatives(s, refs, 2, orders, values), 1);
  // The number is the reference itself: 83886080 = 5 * 2^24, that is category 5 with index 0.
  EXPECT_NE(gChannel.find("SetRealInputDerivatives: max order is 12 order of #r83886080# is 13"), std::string::npos);
  ASSERT_NE(s->inputDerivatives, nullptr);
  EXPECT_EQ(s->inputDerivativeOrder, 12);
  // The values are stored one row per order, with inputDerivativeRow entries each, and the input
  // index selects the place in the row.
  EXPECT_EQ(s->inputDerivatives[12 * s->inputDerivativeRow + 0], 2.0);
  const unsigned beyond = generateValueReference(0, 5, QTEST_NU);
  const int one = 1;
  EXPECT_EQ(QuillrunSetRealInputDerivatives(s, &beyond, 1, &one, values), 0);
  // outputs at the time of the previous outputs: 0
  double r = -1.0;
  s->previousOutputs = (double*)calloc(QTEST_NY, sizeof(double));
  s->nPreviousOutputs = QTEST_NY;
  // Equal times would make the difference quotient divide by zero; the function answers 0 instead.
  s->previousOutputsTime = s->currentTime;
  EXPECT_EQ(QuillrunGetRealOutputDerivatives(s, &output, 1, &one, &r), 1);
  EXPECT_EQ(r, 0.0);
  s->previousOutputsTime = s->currentTime - 0.5;
  EXPECT_EQ(QuillrunGetRealOutputDerivatives(s, &output, 1, &one, &r), 1);
  // The previous outputs were planted as zeros half a second back, so the quotient is the current
  // output divided by 0.5.
  EXPECT_EQ(r, (s->Y[0] - 0.0) / 0.5);
}

TEST_F(Interface, DirectionalDerivativesByDifferences) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  const unsigned derX0 = generateValueReference(0, 3, 0), derX1 = generateValueReference(0, 3, 1),
                 y0 = generateValueReference(0, 4, 0), x0 = generateValueReference(0, 2, 0),
                 u0 = generateValueReference(0, 5, 0), p0 = generateValueReference(0, 1, 0);
  const unsigned unknown[3] = {derX0, derX1, y0};
  const unsigned known[2] = {x0, u0};
  // The seed has one weight for each known variable. The result is the derivative along that
  // direction, so a single 1 picks out one column of the Jacobian.
  const double seed[2] = {1.0, 0.0};
  double out[3] = {};
  ASSERT_EQ(QuillrunGetDirectionalDerivatives(s, unknown, 3, known, 2, seed, out), 0);
  EXPECT_NEAR(out[0], -1.0, 1e-6);  // dF0/dx0 = -k
  EXPECT_NEAR(out[1], 0.0, 1e-6);
  EXPECT_NEAR(out[2], 1.0, 1e-6);  // y = x0 + x1
  const double seedU[2] = {0.0, 1.0};
  ASSERT_EQ(QuillrunGetDirectionalDerivatives(s, unknown, 3, known, 2, seedU, out), 0);
  EXPECT_NEAR(out[1], 1.0, 1e-6);  // dF1/du
  EXPECT_NEAR(out[2], 0.0, 1e-6);  // the output does not see the input (D)
  const unsigned withParameter[1] = {p0};
  // A parameter is not allowed among the unknowns, which may only be derivatives and outputs.
  EXPECT_EQ(QuillrunGetDirectionalDerivatives(s, unknown, 1, withParameter, 1, seed, out), 1);
  EXPECT_NE(gChannel.find("does not refer to derivative or output\n"), std::string::npos);
}

// The whole [A B; C D] of the test model by unit seeds, with the number of
// derivative evaluations it took.
struct Linearization {
  // Rows hold the derivatives followed by the outputs, columns the states followed by the inputs.
  double m[QTEST_NX + QTEST_NY][QTEST_NX + QTEST_NU];
  int evaluations;
  int answer;
};

// Each unit seed yields one column of the matrix. If a call fails the loop ends, answer holds its
// code and the remaining columns stay zero.
Linearization linearization(SimulatorState* s) {
  Linearization l{};
  unsigned rows[QTEST_NX + QTEST_NY], columns[QTEST_NX + QTEST_NU];
  for (int i = 0; i < QTEST_NX; ++i)
    rows[i] = generateValueReference(0, 3, i), columns[i] = generateValueReference(0, 2, i);
  for (int i = 0; i < QTEST_NY; ++i) rows[QTEST_NX + i] = generateValueReference(0, 4, i);
  for (int i = 0; i < QTEST_NU; ++i) columns[QTEST_NX + i] = generateValueReference(0, 5, i);
  // Marking the Jacobian as stale forces a new calculation; with a stored one the count of
  // evaluations would say nothing about the grouping.
  s->jacobianStale = 1;
  const int before = qtestTrace(nullptr)->levelRuns[2];
  for (int j = 0; j < QTEST_NX + QTEST_NU; ++j) {
    double seed[QTEST_NX + QTEST_NU] = {}, out[QTEST_NX + QTEST_NY] = {};
    seed[j] = 1.0;
    l.answer = QuillrunGetDirectionalDerivatives(s, rows, QTEST_NX + QTEST_NY, columns, QTEST_NX + QTEST_NU, seed, out);
    if (l.answer != 0) break;
    for (int i = 0; i < QTEST_NX + QTEST_NY; ++i) l.m[i][j] = out[i];
  }
  l.evaluations = qtestTrace(nullptr)->levelRuns[2] - before;
  return l;
}

TEST_F(Interface, DirectionalDerivativesByColumnGroups) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  // rows F0 F1 F2 Y0 Y1 over the columns x0 x1 x2 u0
  const double expected[QTEST_NX + QTEST_NY][QTEST_NX + QTEST_NU] = {
      {-1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}};
  static const int kNoGroups[] = {0};
  static const int kStatesOnly[] = {2, 2, 1, 3, 1, 2, 0, 0};
  static const int kUnknownKind[] = {1, 3, 1, 2, 3, 1, 1, 4, 0};
  static const int kRowsOfOne[] = {1, 4, 0, 1, 0};
  static const QJacobianGroupMap kBadMaps[] = {{0, kRowsOfOne}, {2, kRowsOfOne}};
  struct Case {
    const char* name;
    const int* groups;
    const QJacobianGroupMap* maps;
    int evaluations;
  } cases[] = {
      {"the model's two groups of [x; u]", nullptr, nullptr, 4},
      {"no groupings: column by column", kNoGroups, nullptr, 8},
      {"no grouping of [x; u]: column by column", kStatesOnly, nullptr, 8},
  };
  // The expected counts amount to two evaluations per group: 4 for two groups, and 8 when each of
  // the four columns is its own group. The matrix must be the same either way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These are globals shared by all tests. Null selects the groups of the model itself, so they
    // are set back to null at the end.
    quillrunJacobianGroups = c.groups;
    quillrunJacobianMaps = c.maps;
    const Linearization l = linearization(s);
    ASSERT_EQ(l.answer, 0);
    EXPECT_EQ(l.evaluations, c.evaluations);
    for (int i = 0; i < QTEST_NX + QTEST_NY; ++i)
      for (int j = 0; j < QTEST_NX + QTEST_NU; ++j) EXPECT_NEAR(l.m[i][j], expected[i][j], 1e-7) << i << "," << j;
  }
  // a map of an unknown kind ends the calculation
  quillrunJacobianGroups = kUnknownKind;
  quillrunJacobianMaps = kBadMaps;
  gChannel.clear();
  EXPECT_EQ(linearization(s).answer, 2);
  EXPECT_NE(gChannel.find(" Failed to compute values at vicinity of states and inputs\n"), std::string::npos);
  // After the failure the Jacobian still counts as stale, so a half-finished matrix is not used,
  // and the flag for a running calculation is cleared.
  EXPECT_EQ(s->jacobianStale, 1);
  EXPECT_EQ(s->basicI[QIN_I_IN_JACOBIAN], 0);
  quillrunJacobianGroups = nullptr;
  quillrunJacobianMaps = nullptr;
}

TEST_F(Interface, SnapshotAfterARunContinuesIt) {
  ASSERT_EQ(QuillrunInitialize(s), 1);
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  ASSERT_EQ(QuillrunRun(s, 0.1), 2);
  char path[64];
  snprintf(path, sizeof path, "/tmp/quillrun_snapshot_%d.txt", (int)getpid());
  ASSERT_EQ(QuillrunSaveSnapshot(s, path, 0), 1);
  SimulationInput* in = aquillrunRead(path, nullptr);
  ASSERT_NE(in, nullptr);
  EXPECT_NEAR(in->experiment.StartTime, 0.2, 1e-15);
  // The snapshot keeps the length of the experiment: the start moves from 0 to 0.2 and the stop
  // time with it, from 1 to 1.2.
  EXPECT_NEAR(in->experiment.StopTime, 1.2, 1e-15);
  int states = 0;
  for (int r = 0; r < in->ni; ++r)
    if (in->initialValue[r].category == 2) {
      // Each state has to be marked for continuation, and the count below makes sure that none of
      // them is absent from the file.
      EXPECT_EQ(in->initialValue[r].kind, aquillrunContinue);
      ++states;
    }
  EXPECT_EQ(states, QTEST_NX);
  // aquillrunDel releases what the structure holds; the structure itself has to be freed
  // separately.
  aquillrunDel(in);
  free(in);
  // a new object loads it and starts where the run stood
  SimulatorState* t = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, channel, 0, nullptr, 0, 0);
  ASSERT_NE(t, nullptr);
  // Loading comes before QuillrunInitialize, which takes its start time and start values from the
  // loaded data.
  ASSERT_EQ(QuillrunLoadSnapshot(t, path), 1);
  EXPECT_NEAR(QuillrunGetExperiment(t).StartTime, 0.2, 1e-15);
  ASSERT_EQ(QuillrunInitialize(t), 1);
  EXPECT_NEAR(QuillrunGetTime(t), 0.2, 1e-15);
  // X[0] is set again by the model's initial section; the others start from the file
  for (int i = 1; i < QTEST_NX; ++i) EXPECT_EQ(t->X[i], s->X[i]) << i;
  EXPECT_EQ(QuillrunTerminateAndFree(t, 1, nullptr, 0), 1);
  const char* missing = "/tmp/quillrun_no_such_snapshot.txt";
  SimulatorState* u = QuillrunNew2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, channel, 0, nullptr, 0, 0);
  // A file that cannot be read answers 0, and the object can still be released normally.
  EXPECT_EQ(QuillrunLoadSnapshot(u, missing), 0);
  EXPECT_EQ(QuillrunTerminateAndFree(u, 1, nullptr, 0), 1);
  remove(path);
}

TEST_F(Interface, ClosingCommandsRunWithoutAShell) {
  SimulatorState* previous = quillrunEnter(s);
  // The argument lists end with a null pointer. A program without an absolute path is refused, so
  // no search along PATH takes place.
  const char* const relative[] = {"true", nullptr};
  EXPECT_EQ(quillrunClose(1, 0, 1, relative, s->input), 1);
  EXPECT_NE(gChannel.find("The closing command is refused"), std::string::npos);
  // A shell would treat the semicolon as the start of a second command. Here the whole text
  // reaches /bin/true as one plain argument, and the answer is 0.
  const char* const program[] = {"/bin/true", "; rm -rf /tmp/nothing", nullptr};
  EXPECT_EQ(quillrunClose(1, 0, 1, program, s->input), 0);
  quillrunLeave(previous);
}

}  // namespace
