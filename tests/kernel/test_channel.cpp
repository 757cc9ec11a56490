// The kernel message channel, the numeric code's message functions and the
// stopwatches.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_logger.h"
#include "qin_kernel.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Outlives the test that fills it, so a test using recordLine clears it first and then compares
// the pairs by index.
std::vector<std::pair<int, std::string>> gCallbackLines;
// Returns 17 so that a test can tell the callback's own result, passed on by aprintLine, from an
// ordinary 0 or 1.
int recordLine(int severity, const char* text) {
  gCallbackLines.push_back({severity, text});
  return 17;
}

// A file that cannot be opened reads as an empty string, so the caller's text comparison fails
// instead of the helper crashing.
std::string readFile(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return s;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  fclose(f);
  return s;
}

// Starts its tests without a log stream and clears the simulator state afterwards, because that
// state is shared by the whole process and would carry a prefix mode or callback into the next
// test.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log name "nolog" opens no file and gives 0; a log that was opened gives 1. The banners
    // use only the last path part, "prog".
    EXPECT_EQ(aprintInit("/opt/tools/prog", "nolog"), 0);
    qtest::clearSink();
  }
  void TearDown() override {
    SimulatorState* s = quillrunCurrentSimulator();
    // Only infoStream is closed; warningStream is cleared with it and gets no fclose of its own.
    if (s->infoStream) fclose(s->infoStream);
    s->infoStream = s->warningStream = nullptr;
    s->prefixMode = 0;
    s->messageCallback = nullptr;
  }
  // Returns what aprint wrote to standard output. GoogleTest allows one stdout capture at a time,
  // so this must not be called while another capture is open.
  static std::string printed(int severity, const char* text) {
    testing::internal::CaptureStdout();
    aprint(severity, text);
    return testing::internal::GetCapturedStdout();
  }
};

// Severities 1 and 2 put a banner before the text and end it with a newline. Severity 3 adds only
// the newline, and severity 0 prints the text untouched.
TEST_F(Channel, BannersGoToStandardOutput) {
  EXPECT_STREQ(aprintGetName(), "prog");
  EXPECT_EQ(aprintGetStream(), nullptr);
  EXPECT_EQ(printed(1, "careful"), "\n... Warning message from prog\ncareful\n");
  EXPECT_EQ(printed(2, "broken"), "\n... Error message from prog\nbroken\n");
  EXPECT_EQ(printed(0, "plain"), "plain");
  EXPECT_EQ(printed(3, "plain"), "plain\n");
}

TEST_F(Channel, LogFileWithPrefixes) {
  char path[] = "/tmp/qtest_channel_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is wanted; aprintInit opens the path itself.
  close(fd);
  EXPECT_EQ(aprintInit("/opt/tools/prog", path), 1);
  testing::internal::CaptureStdout();
  aprint(0, "first\n");
  // From here on lines carry the "prog | " prefix and go to the log alone, which is why the
  // captured output holds just "first".
  aprintShare();
  aprint(0, "a\nb\n");
  aprint(1, "w");
  // The log is closed before it is read back, so that no text is still waiting in the stream's
  // buffer.
  aprintClose(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\n");  // prefix mode writes the stream only
  const std::string text = readFile(path);
  unlink(path);
  // The header contains the generation time, so it is compared only up to that point; the body
  // starts three characters after the start of ")\n\n".
  EXPECT_EQ(text.rfind("Log-file of program /opt/tools/prog\n(generated: ", 0), 0u);
  const size_t body = text.find(")\n\n");
  ASSERT_NE(body, std::string::npos);
  // The prefix is applied per line, not per call. The banner's leading newline therefore shows up
  // as an empty "prog | " line.
  EXPECT_EQ(text.substr(body + 3), "first\nprog | a\nprog | b\nprog | \nprog | ... Warning message from prog\nprog | w\n");
}

// A null name and a path that cannot be opened both give 0 and no stream, and messages still reach
// standard output.
TEST_F(Channel, LogFileThatCannotBeOpened) {
  EXPECT_EQ(aprintInit("prog", nullptr), 0);
  EXPECT_EQ(aprintInit("prog", "/nonexistent-dir/log.txt"), 0);
  EXPECT_EQ(aprintGetStream(), nullptr);
  EXPECT_EQ(printed(1, "x"), "\n... Warning message from prog\nx\n");
}

TEST_F(Channel, CallbackReceivesEveryLine) {
  gCallbackLines.clear();
  EXPECT_EQ(aprintSetMessageCallback(recordLine), nullptr);
  // With a callback set nothing is printed. The banner and the text arrive as two separate lines,
  // so this call accounts for two of the four entries.
  EXPECT_EQ(printed(2, "bad"), "");
  EXPECT_EQ(aprintLine(0, "info"), 17);
  QuillrunMessageSeverity(1, "solver");
  ASSERT_EQ(gCallbackLines.size(), 4u);
  EXPECT_EQ(gCallbackLines[0], std::make_pair(2, std::string("\n... Error message from prog\n")));
  EXPECT_EQ(gCallbackLines[1], std::make_pair(2, std::string("bad\n")));
  EXPECT_EQ(gCallbackLines[3], std::make_pair(1, std::string("solver\n")));
  // Setting a callback returns the one it replaces: null the first time, recordLine now.
  EXPECT_EQ(aprintSetMessageCallback(nullptr), recordLine);
}

TEST_F(Channel, FileParts) {
  const struct {
    const char* path;
    const char* file;
  } cases[] = {{"a/b/c", "c"}, {"a\\b", "b"}, {"abc", "abc"}, {"dir/", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_STREQ(aprintGetFile(c.path), c.file) << c.path;
}

// Trailing blanks are dropped, but an all-blank text keeps one blank. An embedded NUL ends the
// copy, and at most capacity - 2 characters are kept: 198 of 300 for capacity 200, 3 of "abcd" for
// capacity 5.
TEST(SolverMessages, CopyString) {
  const std::string longText(300, 'y');
  const struct {
    const char* text;
    int length;
    int capacity;
    const char* result;
    int n;
  } cases[] = {
      {"ab   ", 5, 200, "ab", 2},  {"   ", 3, 200, " ", 1},       {"abc\0def", 7, 200, "abc", 3},
      {"abcdef", 3, 200, "abc", 3}, {longText.c_str(), 300, 200, nullptr, 198}, {"abcd", 4, 5, "abc", 3},
  };
  for (const auto& c : cases) {
    char buffer[256];
    EXPECT_EQ(CopyString(c.text, c.length, buffer, c.capacity), c.n) << c.text;
    // The long text has no expected string in the table; only its copied length is checked.
    if (c.result) {
      EXPECT_STREQ(buffer, c.result);
    }
    EXPECT_EQ(strlen(buffer), (size_t)c.n);
  }
}

TEST(SolverMessages, LinesOnTheModelSidePath) {
  qtest::clearSink();
  const double v = 2.5;
  const int n = 3;
  quillrunmessage_("hello   ", 8);
  quillrunmessagedouble_("value is   ", &v, 11);
  // Only trailing blanks are trimmed, so the two leading blanks of the second text survive in "a
  // 2.5  b".
  quillrunmessagedouble2_("a", &v, "  b  ", 1, 5);
  QuillrunMessageInt_("count", &n, 5);
  const std::vector<std::string> expected = {"hello", "value is 2.5", "a 2.5  b", "count 3"};
  ASSERT_EQ(qtest::sinkLines().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(qtest::sinkLines()[i].text, expected[i]);
    EXPECT_EQ(qtest::sinkLines()[i].severity, 0);
  }
}

// Five values go on a line and continuation lines are indented by two, so 12 values take three
// lines (5 + 5 + 2). The indent argument 2 shifts all three.
TEST(SolverMessages, VectorMessages) {
  double values[12];
  for (int i = 0; i < 12; ++i) values[i] = i + 1;
  const int n = 12;
  qtest::clearSink();
  quillrunmessagedoubles_("v  ", values, &n, 3);
  quillrunmessagedoublesSevIndent_(0, "w", values, &n, 1, 2);
  const int two = 2;
  quillrunmessagedoubles_("u", values, &two, 1);
  const std::vector<std::string> expected = {
      "v{ 1, 2, 3, 4, 5,", "  6, 7, 8, 9, 10,", "  11, 12 }", "  w{ 1, 2, 3, 4, 5,", "    6, 7, 8, 9, 10,",
      "    11, 12 }",      "u{ 1, 2 }"};
  ASSERT_EQ(qtest::sinkLines().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(qtest::sinkLines()[i].text, expected[i]);
}

// Thirty values would need six lines at five per line, but the 170-character label leaves too
// little room. Output stops after one line that stays below 200 characters and still ends with the
// closing brace.
TEST(SolverMessages, LongVectorsStopAtTheLineLimit) {
  double values[30];
  for (double& v : values) v = 1.234567e-100;
  const int n = 30;
  const std::string text(170, 't');
  qtest::clearSink();
  quillrunmessagedoubles_(text.c_str(), values, &n, (int)text.size());
  ASSERT_EQ(qtest::sinkLines().size(), 1u);
  const std::string line = qtest::sinkLines()[0].text;
  EXPECT_LT(line.size(), 200u);
  EXPECT_EQ(line.substr(line.size() - 2), " }");
}

TEST(SolverMessages, NumbersInTheCLocaleWhateverTheProcessLocale) {
  // The German locale writes a decimal comma, so output that followed the process locale would
  // read "2,5". Without that locale installed the test proves nothing and is skipped.
  if (!setlocale(LC_ALL, "de_DE.UTF-8") && !setlocale(LC_ALL, "de_DE.utf8")) GTEST_SKIP() << "no de_DE locale";
  const double v = 2.5;
  const int n = 2;
  const double values[] = {0.5, 1.25};
  qtest::clearSink();
  quillrunmessagedouble_("v", &v, 1);
  quillrunmessagedouble2_("a", &v, "b", 1, 1);
  quillrunmessagedoubles_("w", values, &n, 1);
  // The locale is process-wide, so it is put back before the first ASSERT, which could leave the
  // test early.
  setlocale(LC_ALL, "C");
  const std::vector<std::string> expected = {"v 2.5", "a 2.5b", "w{ 0.5, 1.25 }"};
  ASSERT_EQ(qtest::sinkLines().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(qtest::sinkLines()[i].text, expected[i]);
}

TEST(Stopwatch, MeasuresSecondsSinceTheStoredClock) {
  double slot = 0;
  const int start = 0, read = 1;
  EXPECT_EQ(quillruntime2_(&start, &slot), 0.0);
  EXPECT_GT(slot, 1e15);  // microseconds since the epoch
  const double elapsed = quillruntime2_(&read, &slot);
  EXPECT_GE(elapsed, 0.0);
  EXPECT_LT(elapsed, 5.0);
  // Without a slot there is no stored clock to subtract, and the result is 0. quillruntime_ below
  // takes no slot argument at all.
  EXPECT_EQ(quillruntime2_(&read, nullptr), 0.0);
  EXPECT_EQ(quillruntime_(&start), 0.0);
  EXPECT_GE(quillruntime_(&read), 0.0);
}

}  // namespace

namespace {

// The directories are collected in an environment variable across calls. It is unset first so that
// the final comparison sees only the two directories added here.
TEST(LibraryPath, EachDirectoryIsAddedOnce) {
  unsetenv("LD_LIBRARY_PATH_FMU");
  const char* const list[] = {"/tmp/qtest-no-such-dir/libmissing.so", nullptr};
  void** handles = nullptr;
  QuillrunEnsureDLLLoaded(list, &handles, 1, nullptr);
  ASSERT_NE(handles, nullptr);
  EXPECT_EQ(handles[0], nullptr);  // nothing to open there
  QuillrunEnsureDLLLoaded(list, &handles, 1, "/opt/other/libx.so");
  // Repeats the directory of the first call; the expected value still lists it once and in first
  // position.
  QuillrunEnsureDLLLoaded(list, &handles, 1, nullptr);
  EXPECT_STREQ(getenv("LD_LIBRARY_PATH_FMU"), "/tmp/qtest-no-such-dir:/opt/other");
  // A third argument of 0 releases the handle list and resets the caller's pointer to null.
  QuillrunEnsureDLLLoaded(list, &handles, 0, nullptr);
  EXPECT_EQ(handles, nullptr);
  unsetenv("LD_LIBRARY_PATH_FMU");
}

}  // namespace
