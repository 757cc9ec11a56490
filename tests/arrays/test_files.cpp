// Modelica file, directory, stream and environment utilities on a
// temporary directory.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "arrays_test.h"
#include "modelica_utilities.h"

using namespace atest;
namespace fs = std::filesystem;

namespace {

// Checks the file, directory, path, copy, environment and time utilities against real files in a
// temporary directory. Line reads go through a cache of open files: a read leaves its file open
// for the next line, and reading past the end, closing the file or printing to it affects that
// entry. The tests therefore mix repeated, earlier and later lines with writes, and one runs
// several threads over one file. Failures are raised as errors whose texts carry the path and
// often the system's reason.
class Files : public ArrayDirTest {
 protected:
  Files() : ArrayDirTest("/tmp/qin_files_XXXXXX") {}
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the file. Binary mode keeps the line ends as given.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  // The line and end-of-file flag of one read.
  static std::pair<std::string, int> line(const std::string& file, int n) {
    // Starts at -1, which is neither result, so a flag that was never set shows up in the
    // comparison.
    int eof = -1;
    const char* text = ModelicaInternal_readLine(file.c_str(), n, &eof);
    // The text is copied into a std::string, so later reads cannot change a result under
    // comparison.
    return {text, eof};
  }
};

using Line = std::pair<std::string, int>;

TEST_F(Files, ReadLinesThroughTheCache) {
  std::string f = write("three.txt", "one\ntwo\nthree\n");
  // Other tests may have left entries in the cache, so the counts below are relative to this one.
  int cached = qinFileCacheSize();
  EXPECT_EQ(line(f, 1), (Line{"one", 0}));
  EXPECT_EQ(qinFileCacheSize(), cached + 1);
  EXPECT_EQ(line(f, 2), (Line{"two", 0}));
  EXPECT_EQ(line(f, 2), (Line{"two", 0}));  // the same line again: rewound
  EXPECT_EQ(line(f, 3), (Line{"three", 0}));
  EXPECT_EQ(line(f, 1), (Line{"one", 0}));  // an earlier line
  EXPECT_EQ(line(f, 3), (Line{"three", 0}));
  EXPECT_EQ(line(f, 4), (Line{"", 1}));
  EXPECT_EQ(qinFileCacheSize(), cached);  // the end of the file drops the entry

  ModelicaInternal_readLine_Result r = ModelicaInternal_readLine_M(f.c_str(), 2);
  EXPECT_STREQ(r.line, "two");
  EXPECT_EQ(r.endOfFile, 0);
  ModelicaStreams_closeFile(f.c_str());
  EXPECT_EQ(qinFileCacheSize(), cached);
}

TEST_F(Files, LongLinesAndLineEnds) {
  std::string longLine(300, 'x');
  // The different last character shows that the end of the long line is really there.
  longLine[299] = 'y';
  // The lines end in a carriage return and newline, and the last one has no line end at all.
  // Neither character may show up in the text read.
  std::string f = write("long.txt", longLine + "\r\nnext\r\nlast");
  EXPECT_EQ(line(f, 1), (Line{longLine, 0}));
  EXPECT_EQ(line(f, 2), (Line{"next", 0}));
  EXPECT_EQ(line(f, 3), (Line{"last", 0}));
  EXPECT_EQ(line(f, 4), (Line{"", 1}));

  EXPECT_EQ(ModelicaInternal_countLines(f.c_str()), 3);
  // A last line without a newline still counts, while a newline at the very end does not add a
  // line.
  EXPECT_EQ(ModelicaInternal_countLines(write("ab.txt", "a\nb").c_str()), 2);
  EXPECT_EQ(ModelicaInternal_countLines(write("a.txt", "a\n").c_str()), 1);
  EXPECT_EQ(ModelicaInternal_countLines(write("empty.txt", "").c_str()), 0);

  StringArray lines = ModelicaInternal_readFile_M(f.c_str());
  EXPECT_EQ(strs(lines), (std::vector<std::string>{longLine, "next", "last"}));
  // There is room for five lines but the file has three; the entries left over have to be filled
  // too.
  const char* more[5];
  ModelicaInternal_readFile(f.c_str(), more, 5);
  EXPECT_STREQ(more[1], "next");
  EXPECT_STREQ(more[4], "");  // past the end
}

TEST_F(Files, MissingFileIsAnError) {
  std::string f = path("missing.txt");
  qtest::clearSink();
  int eof = 0;
  EXPECT_TRUE(raises([&] { ModelicaInternal_readLine(f.c_str(), 1, &eof); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to open file \"" + f + "\" for reading:\nNo such file or directory"))
      << qtest::sinkText();
}

TEST_F(Files, PrintAppendsAndClosesTheReader) {
  qtest::clearSink();
  ModelicaInternal_print("to the log", "");
  ASSERT_EQ(qtest::sinkLines().size(), 1u);
  // The newline is added by the print function; the caller passes the bare text.
  EXPECT_EQ(qtest::sinkLines()[0].text, "to the log\n");

  std::string f = path("out.txt");
  ModelicaInternal_print("first", f.c_str());
  EXPECT_EQ(line(f, 1), (Line{"first", 0}));  // now cached, at its end
  // The cache still holds f open at its old end. The print has to get past that reader, and the
  // next read has to see the new line.
  ModelicaInternal_print("second", f.c_str());
  EXPECT_EQ(line(f, 2), (Line{"second", 0}));
  EXPECT_EQ(slurp(f), "first\nsecond\n");

  // Missing parent directories are not created, so the open fails.
  std::string bad = path("no/such/dir.txt");
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { ModelicaInternal_print("x", bad.c_str()); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to open file \"" + bad + "\" for writing:"));
}

TEST_F(Files, Directories) {
  std::string sub = path("sub");
  ModelicaInternal_mkdir(sub.c_str());
  // The result codes are 1 for nothing there, 2 for a regular file, 3 for a directory and 4 for
  // something else, such as the device /dev/null.
  EXPECT_EQ(ModelicaInternal_stat(sub.c_str()), 3);
  EXPECT_EQ(ModelicaInternal_stat(write("sub/b.txt", "b").c_str()), 2);
  write("sub/a.txt", "a");
  EXPECT_EQ(ModelicaInternal_stat(path("nothing").c_str()), 1);
  EXPECT_EQ(ModelicaInternal_stat("/dev/null"), 4);
  // The entries . and .. are not counted.
  EXPECT_EQ(ModelicaInternal_getNumberOfFiles(sub.c_str()), 2);

  StringArray names = ModelicaInternal_readDirectory_M(sub.c_str(), 2);
  std::vector<std::string> got = strs(names);
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "b.txt"}));

  // The caller's count has to match exactly: with two files in sub, 1 fails as too few and 3 as
  // too many.
  const char* one[1];
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { ModelicaInternal_readDirectory(sub.c_str(), 1, one); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to get file names of \"" + sub +
                             "\":\nMore files in this directory as reported by nFiles (= 1)"));
  const char* three[3];
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { ModelicaInternal_readDirectory(sub.c_str(), 3, three); }));
  EXPECT_TRUE(qtest::sinkHas("Less files (= 2) found as defined by argument nNames (= 3)"));

  qtest::clearSink();
  // sub still holds two files, and only an empty directory can be removed. The steps below empty
  // it first.
  EXPECT_TRUE(raises([&] { ModelicaInternal_rmdir(sub.c_str()); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to remove directory\n\"" + sub + "\":\n"));
  ModelicaInternal_rename(path("sub/a.txt").c_str(), path("sub/c.txt").c_str());
  ModelicaInternal_removeFile(path("sub/b.txt").c_str());
  ModelicaInternal_removeFile(path("sub/c.txt").c_str());
  ModelicaInternal_rmdir(sub.c_str());
  EXPECT_EQ(ModelicaInternal_stat(sub.c_str()), 1);
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { ModelicaInternal_removeFile(sub.c_str()); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to remove file \"" + sub + "\":\nNo such file or directory"));
  qtest::clearSink();
  EXPECT_TRUE(raises([&] { ModelicaInternal_getNumberOfFiles(sub.c_str()); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to get number of files in \"" + sub + "\":\n"));
}

TEST_F(Files, FullPathNameCreatesNothing) {
  // The expected paths start from the resolved directory, because /tmp may itself be a symbolic
  // link.
  std::string real = fs::canonical(dir).string();
  // A trailing slash in the input is kept in the result.
  EXPECT_STREQ(ModelicaInternal_fullPathName((dir + "/").c_str()), (real + "/").c_str());
  EXPECT_STREQ(ModelicaInternal_fullPathName((dir + "/./").c_str()), (real + "/").c_str());

  // a name that does not exist yet resolves in its directory
  std::string fresh = dir + "/../" + fs::path(dir).filename().string() + "/new.txt";
  EXPECT_STREQ(ModelicaInternal_fullPathName(fresh.c_str()), (real + "/new.txt").c_str());
  // Resolving the name must not leave a file behind, so both the name and the file count are
  // checked.
  EXPECT_EQ(ModelicaInternal_stat(path("new.txt").c_str()), 1);
  EXPECT_EQ(ModelicaInternal_getNumberOfFiles(dir.c_str()), 0);

  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved here and restored below.
  // Between the two changes only EXPECT is used, since an ASSERT would return before the restore.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ModelicaInternal_chdir(dir.c_str());
  EXPECT_STREQ(ModelicaInternal_fullPathName("rel.txt"), (real + "/rel.txt").c_str());
  EXPECT_STREQ(ModelicaInternal_getcwd(0), real.c_str());
  ModelicaInternal_chdir(cwd);

  std::string bad = path("none/x.txt");
  qtest::clearSink();
  // Only the last part of a path may be missing; here the directory none does not exist either,
  // and that is an error.
  EXPECT_TRUE(raises([&] { ModelicaInternal_fullPathName(bad.c_str()); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to construct full path name of \"" + bad + "\"\n"));
  EXPECT_EQ(ModelicaInternal_stat(path("none").c_str()), 1);
}

TEST_F(Files, CopyFile) {
  std::string data;
  // The repeating alphabet over 20000 bytes makes a lost or displaced piece visible in the
  // comparison.
  for (int i = 0; i < 20000; ++i) data += char('a' + i % 26);
  std::string src = write("src.bin", data);
  ModelicaInternal_copyFile(src.c_str(), path("dst.bin").c_str());
  EXPECT_EQ(slurp(path("dst.bin")), data);

  std::string target = write("target.txt", "keep");
  struct Case {
    std::string from, to, text;
  } cases[] = {
      {src, target, "\"" + src + "\" cannot be copied\nbecause the target \"" + target + "\" exists"},
      {path("none"), path("x"), "\"" + path("none") + "\" cannot be copied\nbecause it does not exist"},
      {dir, path("x"), "\"" + dir + "\" cannot be copied\nbecause it is a directory"},
      {"/dev/null", path("x"), "\"/dev/null\" cannot be copied\nbecause it is not a regular file"},
      {src, path("none/x"), "\"" + src + "\" cannot be copied to \"" + path("none/x") + "\":\n"},
  };
  // Each refusal has its own reason in the text, so the sink is cleared before each case to keep
  // an earlier message from matching.
  for (const Case& c : cases) {
    qtest::clearSink();
    EXPECT_TRUE(raises([&] { ModelicaInternal_copyFile(c.from.c_str(), c.to.c_str()); }));
    EXPECT_TRUE(qtest::sinkHas(c.text)) << qtest::sinkText();
  }
  // The refused copies must not have touched the existing target or left a file x behind.
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_EQ(ModelicaInternal_stat(path("x").c_str()), 1);
}

TEST_F(Files, TemporaryFileName) {
  std::string name = ModelicaInternal_temporaryFileName();
  EXPECT_FALSE(name.empty());
  // Only a name is returned; the file itself is not created.
  EXPECT_EQ(ModelicaInternal_stat(name.c_str()), 1);
}

TEST_F(Files, Environment) {
  const char* content = nullptr;
  int exist = -1;
  // The variable could come from the outer environment, so it is removed before the test for
  // absence.
  unsetenv("QIN_ARRAYS_TEST_VAR");
  ModelicaInternal_getenv("QIN_ARRAYS_TEST_VAR", 0, &content, &exist);
  EXPECT_EQ(exist, 0);
  EXPECT_STREQ(content, "");
  ModelicaInternal_setenv("QIN_ARRAYS_TEST_VAR", "a/b\\c", 1);
  ModelicaInternal_getenv_Result r = ModelicaInternal_getenv_M("QIN_ARRAYS_TEST_VAR", 1);
  EXPECT_EQ(r.exist, 1);
  // The C literal stands for a/b\c, and the backslash comes back unchanged although both calls
  // pass 1 as their flag.
  EXPECT_STREQ(r.content, "a/b\\c");
  // The _M wrapper must leave no call name behind on this thread once it has returned.
  EXPECT_EQ(qinThreadData()->callNameTop, nullptr);
  ModelicaInternal_setenv("QIN_ARRAYS_TEST_VAR", "", 0);
  ModelicaInternal_getenv("QIN_ARRAYS_TEST_VAR", 0, &content, &exist);
  EXPECT_EQ(exist, 1);
  EXPECT_STREQ(content, "");
  unsetenv("QIN_ARRAYS_TEST_VAR");
  qtest::clearSink();
  // The system refuses a variable name that contains an equals sign.
  EXPECT_TRUE(raises([] { ModelicaInternal_setenv("A=B", "x", 0); }));
  EXPECT_TRUE(qtest::sinkHas("Not possible to set environment variable:\n"));

  EXPECT_EQ(ModelicaInternal_getpid(), (int)getpid());
  int ms, sec, min, hour, mday, mon, year;
  ModelicaInternal_getTime(&ms, &sec, &min, &hour, &mday, &mon, &year);
  EXPECT_TRUE(ms >= 0 && ms < 1000);
  // Months run from 1 to 12 and the year is the full number, unlike the fields of struct tm, which
  // count from 0 and from 1900.
  EXPECT_TRUE(mon >= 1 && mon <= 12);
  EXPECT_GE(year, 2020);
}

TEST_F(Files, ThreadsReadTheSameFile) {
  std::string content;
  for (int i = 1; i <= 60; ++i) content += "line " + std::to_string(i) + "\n";
  std::string f = write("shared.txt", content);
  const int kThreads = 4;
  // Each thread counts errors in its own element, so no lock is needed, and the main thread reads
  // them only after the joins.
  int wrong[kThreads] = {0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      char expected[32];
      for (int pass = 0; pass < 5; ++pass) {
        for (int i = 1; i <= 61; ++i) {
          int eof = 0;
          const char* text = ModelicaInternal_readLine(f.c_str(), i, &eof);
          snprintf(expected, sizeof expected, "line %d", i);
          if (i <= 60 ? (eof != 0 || strcmp(text, expected) != 0) : (eof != 1 || text[0] != 0)) ++wrong[t];
          // Runs after each of the 5 * 61 = 305 reads, and only once text has been compared, so
          // that the thread's stacks do not fill up.
          PopAllMarks();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
