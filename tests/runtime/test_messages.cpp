// Message texts, run-time error reports and unwinding to catch points.
#include <gtest/gtest.h>
#include <stdarg.h>

#include <thread>

#include "runtime_test.h"

namespace {

using Lines = std::vector<std::string>;

// Gives each test a new instance that is current for the calling thread, an empty mark stack and
// an empty sink, so lines can be checked by index from 0. The instance points at the flag array
// held in the fixture, so a test can change flags after setup. Its time of 2.5 is the one that
// shows up in the report headers.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    did = rtest::newInstance();
    did->iuser = iuser.w;
    did->instanceTime = 2.5;
    QINPropagateDidToThread(did);
    PopAllMarks();
    qtest::clearSink();
  }
  void TearDown() override {
    // The thread lets go of the instance before it is freed; the other order would leave a
    // dangling pointer in the thread's record.
    QINPropagateDidToThread(nullptr);
    free(did);
    PopAllMarks();
  }
  InstanceData* did = nullptr;
  BasicIQuillrunStruct iuser = {};
};

TEST_F(Messages, NumberLines) {
  QuillrunMessageDouble("x is", 0.1);
  QuillrunMessageDoubleSev(1, "w", 1e20);
  QuillrunMessageInt("n", -3);
  QuillrunMessageMatrixElement("A", 2, 3, 0.5);
  double v[] = {1, 2.5};
  QuillrunMessageDoubleVector("v", v, 2);
  // A length of 0 still prints the name with empty braces.
  QuillrunMessageDoubleVector("v", v, 0);
  EXPECT_EQ(QuillrunLog("log", 4), 0);
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"x is 0.1", "w 1E+20", "n -3",
                                   "  A[2, 3] = 0.5", "v = {1, 2.5}", "v = {}", "log 4"}));
  EXPECT_EQ(qtest::sinkLines()[1].severity, 1);

  qtest::clearSink();
  // Both calls leave the line open for more text, yet each reaches the sink as an entry of its own
  // with lineComplete at 0.
  QuillrunMessageNoNL("part");
  ModelicaMessage("more");
  ASSERT_EQ(qtest::sinkLines().size(), 2u);
  EXPECT_EQ(qtest::sinkLines()[0].lineComplete, 0);
  EXPECT_EQ(qtest::sinkLines()[1].lineComplete, 0);
}

// Three separate limits apply: 160 characters for a name before a number, 400 for an assertion
// message, and 1999 for a whole vector line. What follows a cut name or message, the value or the
// failed condition, is still printed.
TEST_F(Messages, LongTextsAreCut) {
  std::string longText(500, 'a');
  QuillrunMessageDouble(longText.c_str(), 1);
  EXPECT_EQ(qtest::sinkTexts()[0], std::string(160, 'a') + " 1");
  qtest::clearSink();
  // Entry 0 of the sink is the header with the time, so the assertion text is entry 1.
  EXPECT_TRUE(rtest::raises([&] { AssertModelicaF(0, "c", longText.c_str()); }));
  EXPECT_EQ(qtest::sinkTexts()[1], "  " + std::string(400, 'a') + "\n  Failed condition: c");
  std::vector<double> many(1000, 1.0 / 3.0);
  qtest::clearSink();
  QuillrunMessageDoubleVector("v", many.data(), 1000);
  EXPECT_EQ(qtest::sinkTexts()[0].size(), 1999u);
}

TEST_F(Messages, Matrix) {
  const double m[] = {1, 3, 2, 4};  // column-major 2x2, ld 2
  QuillrunMessageDoubleMatrix("M", m, 2, 2, 2);
  // Rows are printed although columns are stored: row 0 takes m[0] and m[2], giving 1 and 2, and
  // row 1 takes m[1] and m[3].
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"M = {", "", "{1, 2}, ", "{3, 4}", "", "};"}));
  qtest::clearSink();
  // No rows leaves just the frame of name, blank lines and closing brace, whereas one row without
  // columns below prints an empty pair of braces.
  QuillrunMessageDoubleMatrix("E", m, 0, 2, 2);
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"E = {", "", "", "};"}));
  qtest::clearSink();
  QuillrunMessageDoubleMatrix("C", m, 1, 0, 1);
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"C = {", "", "{}", "", "};"}));
  // A long row is flushed once it passes 200 characters.
  std::vector<double> row(40, 123456.0);
  qtest::clearSink();
  QuillrunMessageDoubleMatrix("R", row.data(), 1, 40, 1);
  auto lines = qtest::sinkTexts();
  // Forty values of about 8 characters with their separators come to some 320, so the row is split
  // once. Its two pieces and the four frame lines make six.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_GT(lines[2].size(), 200u);
  EXPECT_LT(lines[2].size(), 215u);
  EXPECT_EQ(lines[3].back(), '}');
}

TEST_F(Messages, ErrorWithEmptyNameStack) {
  EXPECT_TRUE(rtest::raises([] { QuillrunError("broken"); }));
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"Error: The following error was detected at time: 2.5", "broken"}));
  EXPECT_EQ(qtest::sinkLines()[0].severity, 2);
  EXPECT_EQ(did->instanceQiErr, 1);
}

TEST_F(Messages, ErrorPrintsAndEmptiesTheNameStack) {
  // The nodes are linked from the innermost call outwards, so the report names Inner.g before
  // Outer.f and ends with an empty line.
  CallNameNode outer = {"Outer.f", nullptr};
  CallNameNode inner = {"Inner.g", &outer};
  qinThreadData()->callNameTop = &inner;
  EXPECT_TRUE(rtest::raises([] { QuillrunErrorLev("bad", 3); }));
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"Error: The following error was detected at time: 2.5", "bad",
                                   "The stack of functions is:", "Inner.g", "Outer.f", ""}));
  EXPECT_EQ(qtest::sinkLines()[3].severity, 3);
  // The unwinding abandons the frames in which such nodes live, so the list must not keep pointing
  // at them.
  EXPECT_EQ(qinThreadData()->callNameTop, nullptr);
}

// Level 1 is a warning: it prints the same name stack under another header, then control comes
// back to the caller and the error flag of the instance stays 0.
TEST_F(Messages, WarningReturns) {
  CallNameNode node = {"F", nullptr};
  qinThreadData()->callNameTop = &node;
  bool returned = false;
  EXPECT_FALSE(rtest::raises([&] {
    QuillrunErrorLev("careful", 1);
    returned = true;
  }));
  EXPECT_TRUE(returned);
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"Warning: The following was detected at time: 2.5", "careful",
                                   "The stack of functions is:", "F", ""}));
  EXPECT_EQ(qtest::sinkLines()[1].severity, 1);
  EXPECT_EQ(did->instanceQiErr, 0);
}

TEST_F(Messages, QuietErrorsStillUnwind) {
  // The instance reads this array through its pointer, so the flag takes effect at once. It
  // silences the text only: an error still sets instanceQiErr and unwinds.
  iuser.w[QIN_I_FLAGS] = QIN_FLAG_QUIET;
  QuillrunErrorLev("hidden warning", 1);
  EXPECT_TRUE(rtest::raises([] { QuillrunError("hidden"); }));
  EXPECT_TRUE(qtest::sinkLines().empty());
  EXPECT_EQ(did->instanceQiErr, 1);
}

// An inner catch point gets the inner error; once it is left, an error
// unwinds to the outer one again, never into the dead inner frame.
TEST_F(Messages, NestedCatchPointsRestoreTheOuterOne) {
  // These change between entering the catch point and the jump back to it. Without volatile their
  // values after the jump would be indeterminate.
  volatile int innerCaught = 0, outerCaught = 0;
  QinCatchPoint outer;
  // The value is 0 on the first pass; an error comes back to this same place with another value
  // and takes the else branch.
  if (QIN_CATCH_ENTER(&outer) == 0) {
    EXPECT_EQ(qinThreadData()->errorJumpArmed, 1);
    // The helper arms a catch point of its own inside this one. When it is done, the outer point
    // has to be armed again, which the next check and the error after it rely on.
    if (rtest::raises([] { QuillrunError("inner"); })) innerCaught = innerCaught + 1;
    EXPECT_EQ(qinThreadData()->errorJumpArmed, 1);
    QuillrunError("outer");
    ADD_FAILURE() << "the error returned";
    qinCatchLeave(&outer);
  } else {
    // The jump does not replace leaving: the catch point is left on this path too, and after that
    // nothing is armed.
    qinCatchLeave(&outer);
    outerCaught = 1;
  }
  EXPECT_EQ(innerCaught, 1);
  EXPECT_EQ(outerCaught, 1);
  EXPECT_EQ(qinThreadData()->errorJumpArmed, 0);
}

// A catch point armed on one thread is never the target of another
// thread's error.
TEST_F(Messages, CatchPointsArePerThread) {
  // The main thread is armed while the other one fails, so a shared jump target would lead into a
  // foreign stack. The flag is read after the join, when the other thread can no longer write it.
  bool returned = false;
  EXPECT_FALSE(rtest::raises([&] {
    std::thread t([&] {
      QuillrunError("other thread");
      returned = true;
    });
    t.join();
  }));
  EXPECT_TRUE(returned);
}

// With nowhere to unwind to, the error prints its lines, marks the instance and returns, so
// callers have to cope with control coming back.
TEST_F(Messages, ErrorWithoutCatchPointReportsAndReturns) {
  ASSERT_FALSE(qinCatchArmed());
  QuillrunError("at unload");
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"Error: The following error was detected at time: 2.5", "at unload"}));
  EXPECT_EQ(did->instanceQiErr, 1);
  // With no instance current, the default image is left alone.
  QINPropagateDidToThread(nullptr);
  // Cleared first, since an earlier error may have set it and the check below must see the effect
  // of this call alone.
  qinTempData()->instanceQiErr = 0;
  ModelicaFormatError("%s", "no instance");
  EXPECT_EQ(qinTempData()->instanceQiErr, 0);
}

TEST_F(Messages, Assertions) {
  EXPECT_FALSE(rtest::raises([] { AssertModelicaF(1, "c", "m"); }));
  EXPECT_TRUE(qtest::sinkLines().empty());
  EXPECT_TRUE(rtest::raises([] { AssertModelicaF(0, "x > 0", "x too small"); }));
  EXPECT_EQ(qtest::sinkTexts()[1], "  x too small\n  Failed condition: x > 0");

  int r = 0;
  // The upper bound is inclusive: 3 of 3 converts, while 0 and 4 lie just outside the range 1 to 3
  // and raise.
  EXPECT_FALSE(rtest::raises([&] { r = Quillon_Integer_to_enumeration(3, 3, "e"); }));
  EXPECT_EQ(r, 3);
  for (int bad : {0, 4}) {
    qtest::clearSink();
    EXPECT_TRUE(rtest::raises([&] { Quillon_Integer_to_enumeration(bad, 3, "enum"); }));
    EXPECT_EQ(qtest::sinkTexts()[1], "  enum\n  Failed condition: toConvert >= 1 && toConvert <= maxEnumValue");
  }
}

TEST_F(Messages, ScalarSolveReports) {
  const char* singular =
      "Error: Scalar system is always singular, it may be possible to evaluate parameters to avoid this, for x = "
      "(b)/(a) = 1/0";
  const char* inconsistent = "Error: Singular inconsistent scalar system for x = (b)/(a) = 1/0";
  // Kinds 2 and 3 unwind while 0 and 1 return; the odd kinds use the text for a system that is
  // always singular.
  struct Case {
    int kind;
    bool raises;
    const char* text;
  } cases[] = {{0, false, inconsistent}, {1, false, singular}, {2, true, inconsistent}, {3, true, singular}};
  for (const Case& c : cases) {
    qtest::clearSink();
    EXPECT_EQ(rtest::raises([&] { SolveScalarError("x", "b", "a", c.kind, 1, 0); }), c.raises) << c.kind;
    auto lines = qtest::sinkTexts();
    // A raising kind prints the header with the time before its text and a returning one prints
    // the text alone, so the last line is the one to compare in both cases.
    ASSERT_EQ(lines.size(), c.raises ? 2u : 1u);
    EXPECT_EQ(lines.back(), c.text);
  }
  qtest::clearSink();
  SolveScalarWarning("y", 0);
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"Singular scalar system. Using minimum norm solution for y = 0\n"}));
}

TEST_F(Messages, VariableChangedAndAppendVector) {
  EXPECT_EQ(VariableChanged("u", 1.5, 2), 1.0);
  EXPECT_EQ(qtest::sinkTexts(), (Lines{"  Variable u = 1.5 at time 2"}));

  double m[6] = {9, 9, 9, 9, 9, 9};  // 3 rows of length 2
  int columns = 1;
  const double v[] = {7, 8};
  // The vector goes into column 1 of each row, the first unused one, at m[1], m[3] and m[5]. It
  // has two entries for three rows, so the last place is filled with 0, and the column count rises
  // from 1 to 2.
  appendVector(m, 2, 3, &columns, v, 2);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(m[1], 7);
  EXPECT_EQ(m[3], 8);
  EXPECT_EQ(m[5], 0);
  EXPECT_EQ(m[0], 9);
}

// A va_list can only be made inside a variadic function, hence this wrapper.
void vwarn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  ModelicaVFormatWarning(fmt, ap);
  va_end(ap);
}

TEST_F(Messages, ModelicaInterface) {
  ModelicaFormatMessage("a%d", 1);
  // This one takes finished text and not a format, so the percent sign comes out as it stands.
  ModelicaWarning("w%d");
  vwarn("v%d", 2);
  ASSERT_EQ(qtest::sinkTexts(), (Lines{"a1", "w%d", "v2"}));
  EXPECT_EQ(qtest::sinkLines()[0].lineComplete, 0);
  EXPECT_EQ(qtest::sinkLines()[1].severity, 1);
  EXPECT_EQ(qtest::sinkLines()[1].lineComplete, 1);

  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { ModelicaFormatError("bad %s", "file"); }));
  EXPECT_EQ(qtest::sinkTexts()[1], "bad file");
  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { ModelicaDuplicateString(nullptr); }));
  EXPECT_EQ(qtest::sinkTexts()[1], "ModelicaDuplicateString with null-pointer");

  char* copy = ModelicaDuplicateString("text");
  EXPECT_STREQ(copy, "text");
  // This variant answers a null pointer with null, where the plain one above raises an error.
  EXPECT_EQ(ModelicaDuplicateStringWithErrorReturn(nullptr), nullptr);
}

// Code that keeps this pointer across a change of instance would go on writing to the old one;
// without a current instance it leads to the default image.
TEST_F(Messages, ErrorPointerFollowsTheCurrentInstance) {
  EXPECT_EQ(GlobalErrorPointer(), &did->instanceQiErr);
  QINPropagateDidToThread(nullptr);
  EXPECT_EQ(GlobalErrorPointer(), &qinTempData()->instanceQiErr);
}

}  // namespace

namespace {

TEST_F(Messages, ValueToText) {
  struct Case {
    const char* got;
    const char* want;
  };
  // All the strings are made before the first is compared, so results that shared one buffer would
  // show up as wrong text. The last argument of Real2String is the number of significant digits,
  // and that of Real2String2 is the least width, padded on the right when the middle argument is
  // 1.
  const Case cases[] = {
      {Real2String2(3.14159265, 0, 0), "3.14159"}, {Real2String2(1.5, 1, 6), "1.5   "},
      {Real2String2(1.5, 0, 6), "   1.5"},         {Real2String2(272.15, 1, 0), "272.15"},
      {Real2String2(1e6, 1, 0), "1e+06"},          {Real2String(0.1, 1, 10), "0.1"},
      {Real2String(1.0 / 3.0, 1, 10), "0.3333333333"}};
  for (const Case& c : cases) EXPECT_STREQ(c.got, c.want);
  qtest::clearSink();
  EXPECT_TRUE(rtest::raises([] { Real2String(1.0, 40, 10); }));
  EXPECT_TRUE(rtest::raises([] { Real2String2(1.0, 1, 40); }));
  EXPECT_EQ(qtest::sinkTexts()[1], "  \n  Failed condition: precision<40 && minwidth<40");
  PopAllMarks();
}

}  // namespace
