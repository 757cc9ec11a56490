// Table files: the "#1" text format and MAT files, read through the 1-D
// table so that every case also passes the shared cache.
#include <gtest/gtest.h>
#include <matio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "late_writer.h"
#include "tables_test.h"

namespace {

// Result 1 of a lookup is the file's column 2 and result 2 is its column 3.
const int kCols23[] = {2, 3};

// Reads table "tab" of a file with columns 2 and 3 selected.
void* openTable(const std::string& path, const char* table = "tab", int verbose = 0) {
  // The null matrix and its 0 by 0 size make the file the source of the data. The 2 after kCols23
  // is the number of selected columns.
  return ModelicaStandardTables_CombiTable1D_init2(path.c_str(), table, nullptr, 0, 0, kCols23, 2, 1, 2, verbose);
}

// Every content must yield the rows 1 2 3 and 4 5 6. In the third case an int matrix named "tab",
// full of nines, stands before the real one: it has to be skipped for its type, and "other" for
// its name.
TEST(TextFiles, EquivalentSpellingsReadTheSameTable) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"plain", "#1\ndouble tab(2,3)\n1 2 3\n4 5 6\n"},
      {"byte-order mark, CR LF, float with blanks, mixed separators",
       "\xEF\xBB\xBF#1\r\nfloat tab 2 3\r\n1,2;3\r\n4\t5 6\r\n"},
      {"other matrices, comments, rows over lines, trailing comment",
       "#1 any text\n# a comment\nint tab(2,3)\n9 9 9\ndouble other(1,1)\n7\ndouble tab(2,3) more words\n"
       "  # indented comment\n\n1\t2\n3 4 5 6 # the rest is a comment\n1 2 3\n"},
      {"no line end at the end of the file", "#1\ndouble tab(2,3)\n1 2 3 4 5 6"},
      {"long lines", "#1\ndouble tab(2,3)\n" + std::string(300, ' ') + "1 2 3 4 5 6 #" + std::string(500, 'x') + "\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a file of its own, good0.txt, good1.txt and so on, so no case can be answered
    // from the cache entry of another.
    const std::string path = ttest::writeFile("good" + std::to_string(k++) + ".txt", c.content);
    void* t = nullptr;
    ASSERT_EQ(ttest::errorOf([&] { t = openTable(path); }), "<no error>");
    CombiTable1D* ct = (CombiTable1D*)t;
    EXPECT_EQ(ct->rowCount, 2u);
    EXPECT_EQ(ct->columnCount, 3u);
    // The values lie row by row in one array, 2 * 3 = 6 numbers.
    const std::vector<double> values(ct->values, ct->values + 6);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    ModelicaStandardTables_CombiTable1D_close(t);
  }
  EXPECT_EQ(sharedTableCount(), 0u);
}

TEST(TextFiles, LoadingMessageAndExtraRowNotice) {
  const std::string path = ttest::writeFile("extra.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 5 6\n# c\n\n7 8 9\n");
  qtest::clearSink();
  // Verbose is 1 here because the loading message is checked too. The row 7 8 9 is beyond the two
  // declared rows. It causes a notice, not an error, and the table opens with two rows.
  void* t = openTable(path, "tab", 1);
  ASSERT_NE(t, nullptr);
  const std::string text = qtest::sinkText();
  EXPECT_NE(text.find("... loading \"tab\" from \"" + path + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("The table dimensions of matrix \"tab(2,3)\" from file \"" + path +
                      "\" do not match the actual table size (line 7).\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(((CombiTable1D*)t)->rowCount, 2u);
  ModelicaStandardTables_CombiTable1D_close(t);

  // CR LF: a line of only a carriage return is empty too.
  const std::string crlf = ttest::writeFile("extracrlf.txt", "#1\r\ndouble tab(2,3)\r\n1 2 3\r\n4 5 6\r\n\r\n7 8 9\r\n");
  qtest::clearSink();
  // Verbose is 0 and the notice still comes. Its line number counts the empty line: header 2, rows
  // 3 and 4, the lone carriage return 5, the extra row 6.
  t = openTable(crlf);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(qtest::sinkHas("do not match the actual table size (line 6).\n")) << qtest::sinkText();
  ModelicaStandardTables_CombiTable1D_close(t);
}

// Only the abscissa and the selected columns are checked for finite
// numbers; a forced re-read checks the new values the same way.
TEST(TextFiles, NonFiniteNumbersCountOnlyInTheColumnsTheTableUses) {
  const std::string path = ttest::writeFile("unused.txt", "#1\ndouble tab(2,4)\n1 2 3 nan\n4 5 6 inf\n");
  void* t = nullptr;
  // The nan and the inf are in column 4, which isn't selected, so the table opens.
  ASSERT_EQ(ttest::errorOf([&] { t = openTable(path); }), "<no error>");
  // Result 2 is column 3, whose value in the row at 4 is 6.
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 2, 4.0), 6.0);
  // Now column 4 is finite and the nan is in column 2, which is selected, so the forced re-read
  // must fail.
  ttest::writeFile("unused.txt", "#1\ndouble tab(2,4)\n1 2 3 0\n4 nan 6 0\n");
  const std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_read(t, 1, 0); });
  EXPECT_NE(e.find("Table matrix \"tab(2,4)\" from file \"" + path +
                   "\": the value in row 2, column 2 (=nan) is not a finite number.\n"),
            std::string::npos)
      << e;
  ModelicaStandardTables_CombiTable1D_close(t);
  EXPECT_EQ(sharedTableCount(), 0u);
}

// Each file must raise its error, hand out no object and leave no cache entry. A surplus number on
// the last row is an error here, while a whole surplus row in the test above is only a notice. In
// huge.txt the element count, 10^24, doesn't fit in 64 bits, and the reader must still end with
// the plain end-of-file error.
TEST(TextFiles, BadFilesAreClearErrorsAndLeaveNothing) {
  struct Case {
    const char* name;
    const char* content;  // null: no such file
    const char* message;  // "%s" is the path
  } cases[] = {
      {"missing.txt", nullptr, "Not possible to open file \"%s\": No such file or directory\n"},
      {"empty.txt", "", "Error reading first line from file \"%s\": End-Of-File reached.\n"},
      {"emptyfirst.txt", "\ndouble tab(1,2)\n1 2\n",
       "Error reading format and version information in first line of file \"%s\": \"#1\" expected.\n"},
      {"onechar.txt", "#\n", "\"#1\" expected, but \"#\" found.\n"},
      {"version.txt", "#2 tables\n", "\"#1\" expected, but \"#2\" found.\n"},
      {"notable.txt", "#1\ndouble other(1,3)\n1 2 3\n", "Table matrix \"tab\" not found on file \"%s\".\n"},
      {"namecase.txt", "#1\ndouble Tab(1,3)\n1 2 3\n", "Table matrix \"tab\" not found on file"},
      {"nocolumns.txt", "#1\ndouble tab(2)\n1 2 3\n4 5 6\n",
       "The header of table matrix \"tab\" in line 2 of file \"%s\" is malformed"},
      {"negative.txt", "#1\ndouble tab(-2,3)\n1 2 3\n", "The header of table matrix \"tab\" in line 2"},
      {"overflow.txt", "#1\ndouble tab(99999999999999999999999,3)\n1 2 3\n", "is malformed"},
      {"garbagecount.txt", "#1\ndouble tab(2x,3)\n1 2 3\n", "is malformed"},
      {"huge.txt", "#1\ndouble tab(1000000000000,1000000000000)\n1 2 3\n",
       "End-of-file reached when reading numeric data of matrix \"tab(1000000000000,1000000000000)\" from file "
       "\"%s\"\n"},
      {"truncated.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 5\n",
       "End-of-file reached when reading numeric data of matrix \"tab(2,3)\" from file \"%s\"\n"},
      {"twodots.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 5.5.5 6\n",
       "Error in line 4 when reading numeric data of matrix \"tab(2,3)\" from file \"%s\"\n"},
      {"extranumber.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 5 6 7\n",
       "The table dimensions of matrix \"tab(2,3)\" from file \"%s\" do not match the actual table size (line 4).\n"},
      {"extraword.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 5 6 x\n", "Error in line 4 when reading numeric data"},
      {"nul.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 5\0 6\n", "Error in line 4 when reading numeric data"},
      {"decreasing.txt", "#1\ndouble tab(2,3)\n4 2 3\n1 5 6\n",
       "The values of the first column of table \"tab(2,3)\" are not strictly increasing because tab(1,1) "
       "(=4.000000) >= tab(2,1) (=1.000000).\n"},
      // numbers the table must not hand on: in the abscissa or a selected
      // column (2 and 3 here), named with row and column
      {"nan.txt", "#1\ndouble tab(2,3)\nnan 2 3\n4 5 6\n",
       "Table matrix \"tab(2,3)\" from file \"%s\": the value in row 1, column 1 (=nan) is not a finite number.\n"},
      {"inf.txt", "#1\ndouble tab(2,3)\n1 2 3\n4 -inf 6\n",
       "Table matrix \"tab(2,3)\" from file \"%s\": the value in row 2, column 2 (=-inf) is not a finite number.\n"},
      {"range.txt", "#1\ndouble tab(3,3)\n1 2 3\n4 5 6\n7 8 1e999\n",
       "Table matrix \"tab(3,3)\" from file \"%s\": the value in row 3, column 3 (=inf) is not a finite number.\n"},
      {"directory.txt", "", "Not possible to open file \"%s\": not a regular file\n"},
      {"zerorows.txt", "#1\ndouble tab(0,3)\n",
       "Table matrix \"tab(0,3)\" does not have appropriate dimensions for 1D-interpolation.\n"},
      {"onecol.txt", "#1\ndouble tab(2,1)\n1\n2\n", "does not have appropriate dimensions"},
      {"narrow.txt", "#1\ndouble tab(2,2)\n1 2\n3 4\n",
       "The column index 3 is out of range for table matrix \"tab(2,2)\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ttest::tempDir() + "/" + c.name;
    if (std::string(c.name) == "directory.txt") {
      mkdir(path.c_str(), 0700);
    } else if (c.content) {
      std::string content(c.content);
      // A string built from a char pointer ends at the first zero byte and would lose " 6\n". The
      // array knows its full size, and one is taken off for the terminator.
      if (std::string(c.name) == "nul.txt") {
        static const char nul[] = "#1\ndouble tab(2,3)\n1 2 3\n4 5\0 6\n";
        content.assign(nul, sizeof nul - 1);
      }
      ttest::writeFile(c.name, content);
    }
    std::string expected(c.message);
    // The path is known only at run time, so it is put in here. The messages contain "%s" at most
    // once, and one replacement is enough.
    const size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, path);
    // A marker that no open returns. If it is still there afterwards, the error left openTable
    // before the assignment; a null start couldn't be told from a null result.
    void* t = reinterpret_cast<void*>(1);
    // The path is built outside the lambda and passed by reference, since the unwind runs no
    // destructors in the frames it crosses.
    const std::string e = ttest::errorOf([&] { t = openTable(path); });
    EXPECT_NE(e.find(expected), std::string::npos) << e;
    EXPECT_EQ(t, reinterpret_cast<void*>(1));
    EXPECT_EQ(sharedTableCount(), 0u);
  }
}

// A FIFO, as text or MAT file, is refused before it is read.  A reader
// that waits for a writer instead gets one after two seconds, which comes
// and goes at once.
TEST(TextFiles, OnlyRegularFilesAreRead) {
  // The extension chooses the reader, so both names are needed to cover the text reader and the
  // MAT reader.
  for (const char* name : {"fifo.txt", "fifo.mat"}) {
    SCOPED_TRACE(name);
    const std::string path = ttest::tempDir() + "/" + name;
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Started before the open, so that a reader which blocks is released and the test fails
    // instead of hanging.
    qtest::LateWriter writer(path);
    void* t = reinterpret_cast<void*>(1);
    const std::string e = ttest::errorOf([&] { t = openTable(path); });
    // Ends and joins the writer thread. The answer is true only if the writer managed to open the
    // FIFO, which a non-blocking open for writing can do only while a reader has it open.
    EXPECT_FALSE(writer.stop()) << "the reader waited for a writer";
    EXPECT_NE(e.find("Not possible to open file \"" + path + "\": not a regular file\n"), std::string::npos) << e;
    EXPECT_EQ(t, reinterpret_cast<void*>(1));
    EXPECT_EQ(sharedTableCount(), 0u);
    unlink(path.c_str());
  }
}

// The reader's memory does not grow with the length of a line: a comment
// line of 64 MiB in front of the table is passed over without a buffer of
// its size.  Measured in a child process, whose peak is its own.
TEST(TextFiles, LongLinesCostNoBufferOfTheirLength) {
  // 64 << 20 is 67,108,864 bytes. The cast makes the shift happen in size_t.
  const size_t kLine = (size_t)64 << 20;
  std::string path;
  {
    // The big string lives only in this block, so it is released before the fork and doesn't count
    // in the child's starting size.
    std::string content = "#1\n#" + std::string(kLine, 'x') + "\ndouble tab(2,3)\n1 2 3\n4 5 6\n";
    path = ttest::writeFile("longline.txt", content);
  }
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    void* t = openTable(path);
    getrusage(RUSAGE_SELF, &after);
    // -1 stands for a table that wasn't opened. It fails the check for 0 or more in the parent, as
    // does the -2 the parent starts with when nothing arrives.
    const long grown = t ? after.ru_maxrss - before.ru_maxrss : -1;  // KiB
    // _exit skips the static destructors. A normal exit would run the one that removes the fixture
    // directory, which the parent still uses.
    _exit(write(channel[1], &grown, sizeof grown) == (ssize_t)sizeof grown ? 0 : 1);
  }
  long grown = -2;
  EXPECT_EQ(read(channel[0], &grown, sizeof grown), (ssize_t)sizeof grown);
  int status = 0;
  waitpid(pid, &status, 0);
  close(channel[0]);
  close(channel[1]);
  unlink(path.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(grown, 0) << "the table was not read";
  // 16 << 10 KiB is 16 MiB, a quarter of the line's length. That leaves room for ordinary growth
  // but not for a buffer holding the line.
  EXPECT_LT(grown, 16 << 10) << "peak grew by " << grown << " KiB";
}

// ---- MAT files ---------------------------------------------------------------

const double kMatrix[] = {1, 10, 100, 2, 20, 200, 3, 30, 300, 4, 40, 400};  // 4 x 3, row-major

TEST(MatFiles, WriteAndReadEveryVersion) {
  for (const char* version : {"4", "6", "7", "7.3"}) {
    SCOPED_TRACE(version);
    const std::string path = ttest::tempDir() + "/v" + version + ".mat";
    // The 0 before the version asks for a new file instead of appending, and the answer 1 means
    // success.
    ASSERT_EQ(ModelicaIO_writeRealMatrix(path.c_str(), "tab", kMatrix, 4, 3, 0, version), 1);
    int dim[2] = {0, 0};
    ModelicaIO_readMatrixSizes(path.c_str(), "tab", dim);
    EXPECT_EQ(dim[0], 4);
    EXPECT_EQ(dim[1], 3);
    size_t rows = 0, cols = 0;
    double* v = ModelicaIO_readRealTable(path.c_str(), "tab", &rows, &cols, 0);
    ASSERT_NE(v, nullptr);
    // MAT files store matrices column by column. Writer and reader both convert, so the numbers
    // come back in the row order of kMatrix.
    EXPECT_EQ(std::vector<double>(v, v + 12), std::vector<double>(kMatrix, kMatrix + 12));
    // readRealTable allocates its result, and it goes back through this function. readRealMatrix
    // below fills an array of the caller, which must have room for rows * columns numbers, here
    // 12.
    ModelicaIO_freeRealTable(v);
    double m[12] = {0};
    ModelicaIO_readRealMatrix(path.c_str(), "tab", m, 4, 3, 0);
    EXPECT_EQ(std::vector<double>(m, m + 12), std::vector<double>(kMatrix, kMatrix + 12));
  }
  // Appending replaces a variable of the same name and keeps the others.
  const std::string path = ttest::tempDir() + "/append.mat";
  ModelicaIO_writeRealMatrix(path.c_str(), "a", kMatrix, 4, 3, 0, "6");
  ModelicaIO_writeRealMatrix(path.c_str(), "b", kMatrix, 3, 4, 1, "6");
  // Writes "a" again as 2 by 6 instead of 4 by 3. The sizes read next show whether the new
  // variable took the old one's place.
  ModelicaIO_writeRealMatrix(path.c_str(), "a", kMatrix, 2, 6, 1, "6");
  int dim[2];
  ModelicaIO_readMatrixSizes(path.c_str(), "a", dim);
  EXPECT_EQ(dim[0], 2);
  EXPECT_EQ(dim[1], 6);
  ModelicaIO_readMatrixSizes(path.c_str(), "b", dim);
  EXPECT_EQ(dim[0], 3);
  // The upper-case extension names a MAT file too; the table reads as text
  // when the last dot is not ".mat".
  const std::string upper = ttest::tempDir() + "/UPPER.MAT";
  ModelicaIO_writeRealMatrix(upper.c_str(), "tab", kMatrix, 4, 3, 0, "7");
  void* t = openTable(upper);
  ASSERT_NE(t, nullptr);
  // Result 2 is column 3, with 200 at 2 and 300 at 3, so 2.5 gives 250.
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 2, 2.5), 250.0);
  ModelicaStandardTables_CombiTable1D_close(t);
}

// A MAT-5 file with a 1x1 struct "s" {tab: 2x2 int32, z: complex}, a 1x2
// struct "pair", a cell "c" and a complex "cx".
std::string writeStructFile() {
  const std::string path = ttest::tempDir() + "/struct.mat";
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  size_t d22[2] = {2, 2}, d11[2] = {1, 1}, d12[2] = {1, 2};
  int32_t ints[4] = {1, 3, 20, 40};  // column-major {{1, 20}, {3, 40}}
  // The field names are passed without a count; the null pointer ends the list.
  const char* fields[] = {"tab", nullptr};
  matvar_t* s = Mat_VarCreateStruct2("s", 2, d11, fields);
  // The structure takes over the field variable, and freeing s frees it too.
  Mat_VarSetStructFieldByName(s, "tab", 0, Mat_VarCreate("tab", MAT_C_INT32, MAT_T_INT32, 2, d22, ints, 0));
  Mat_VarWrite(mat, s, MAT_COMPRESSION_NONE);
  Mat_VarFree(s);
  // The field is left unset in both elements. The shape alone is enough for the reader to refuse a
  // path through it.
  matvar_t* pair = Mat_VarCreateStruct2("pair", 2, d12, fields);
  Mat_VarWrite(mat, pair, MAT_COMPRESSION_NONE);
  Mat_VarFree(pair);
  double re[4] = {1, 2, 3, 4}, im[4] = {0, 0, 0, 1};
  // matio takes complex data as two separate arrays, so the data pointer below is that of this
  // pair, not of the numbers.
  mat_complex_split_t z = {re, im};
  matvar_t* cx = Mat_VarCreate("cx", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d22, &z, MAT_F_COMPLEX);
  Mat_VarWrite(mat, cx, MAT_COMPRESSION_NONE);
  Mat_VarFree(cx);
  matvar_t* cell = Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, d11, nullptr, 0);
  // With dimensions 1 by 1 only the first number of re is used. The cell owns the element and
  // frees it.
  Mat_VarSetCell(cell, 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d11, re, 0));
  Mat_VarWrite(mat, cell, MAT_COMPRESSION_NONE);
  Mat_VarFree(cell);
  // The file has to be closed before the tests open it for reading.
  Mat_Close(mat);
  return path;
}

TEST(MatFiles, StructPathsClassesAndErrors) {
  const std::string path = writeStructFile();
  size_t rows = 0, cols = 0;
  double* v = ModelicaIO_readRealTable(path.c_str(), "s.tab", &rows, &cols, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(rows, 2u);
  // The file holds 1, 3, 20, 40 column by column as int32. The reader returns doubles row by row.
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 20, 3, 40}));  // converted, row-major
  ModelicaIO_freeRealTable(v);
  v = ModelicaIO_readRealTable(path.c_str(), "..s..tab", &rows, &cols, 0);  // empty segments skipped
  ASSERT_NE(v, nullptr);
  ModelicaIO_freeRealTable(v);

  // Seventy characters are more than the message prints: it shows the first 63 followed by "...".
  const std::string longName(70, 'q');
  struct Case {
    std::string table;
    std::string message;
  } cases[] = {
      {"nothere", "Variable \"nothere\" not found on file \"" + path + "\".\n"},
      {longName + ".x", "Variable \"" + longName.substr(0, 63) + "...\" not found on file"},
      {"s.missing", "Variable \"s.missing\" not found on file \"" + path + "\".\n"},
      {"s.missing.deeper", "Error when reading numeric data of matrix \"s.missing.deeper(0,0)\" from file \"" + path +
                               "\"\n"},
      {"pair.tab", "Variable \"pair\" of \"pair.tab\" is not a 1x1 struct array.\n"},
      {"cx.re", "Variable \"cx\" of \"cx.re\" is not a struct array.\n"},
      {"s", "Matrix \"s\" is not a numeric array.\n"},
      {"c", "Matrix \"c\" is not a numeric array.\n"},
      {"cx", "Matrix \"cx\" must not be complex.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string e = ttest::errorOf([&] { ModelicaIO_readRealTable(path.c_str(), c.table.c_str(), &rows, &cols, 0); });
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }

  double m[4];
  // Asking for more rows or columns than the 2 by 2 array has is refused. m has room for four
  // numbers, so these requests for 6 and 10 depend on the refusal coming before any copying.
  std::string e = ttest::errorOf([&] { ModelicaIO_readRealMatrix(path.c_str(), "s.tab", m, 3, 2, 0); });
  EXPECT_NE(e.find("Cannot read 3 rows of array \"s.tab(2,2)\" from file"), std::string::npos) << e;
  e = ttest::errorOf([&] { ModelicaIO_readRealMatrix(path.c_str(), "s.tab", m, 2, 5, 0); });
  EXPECT_NE(e.find("Cannot read 5 columns of array \"s.tab(2,2)\""), std::string::npos) << e;
  // The sevens show that the sizes are really written. For a path that isn't there this function
  // answers 0 by 0 and raises nothing, while readRealTable raises an error for the same path.
  int dim[2] = {7, 7};
  ModelicaIO_readMatrixSizes(path.c_str(), "s.missing.deeper", dim);
  EXPECT_EQ(dim[0], 0);
  EXPECT_EQ(dim[1], 0);
}

TEST(MatFiles, LibraryMessagesAreRoutedAfterItReturns) {
  // Not a MAT file: matio's own complaint arrives as a message, then the
  // reader's error.
  const std::string path = ttest::writeFile("junk.mat", "#1\nthis is text, not a MAT file at all, not even close\n");
  // The extension sends the file to matio although its first line looks like the text format.
  const std::string e = ttest::errorOf([&] { openTable(path); });
  const size_t matio = e.find("does not seem to be a valid MAT file");
  const size_t ours = e.find("Not possible to open file \"" + path + "\": No such file or directory\n");
  EXPECT_NE(matio, std::string::npos) << e;
  EXPECT_NE(ours, std::string::npos) << e;
  // The order matters: the library's own message must come before the error that unwinds out of
  // the reader.
  EXPECT_LT(matio, ours);
  EXPECT_EQ(sharedTableCount(), 0u);

  const std::string bad = ttest::tempDir() + "/never.mat";
  // "5" isn't among the accepted version names, so the call ends in an error naming version and
  // file.
  EXPECT_NE(ttest::errorOf([&] { ModelicaIO_writeRealMatrix(bad.c_str(), "x", kMatrix, 4, 3, 0, "5"); })
                .find("Invalid version 5 for file \"" + bad + "\"\n"),
            std::string::npos);
  const std::string noDir = "/nonexistent-dir/x.mat";
  EXPECT_NE(ttest::errorOf([&] { ModelicaIO_writeRealMatrix(noDir.c_str(), "x", kMatrix, 4, 3, 0, "6"); })
                .find("Not possible to newly create file \"/nonexistent-dir/x.mat\"\n(maybe version 7.3 not supported)\n"),
            std::string::npos);
  // With append set to 1 the file is opened as an existing one, so the message differs from that
  // of the creation just above.
  EXPECT_NE(ttest::errorOf([&] { ModelicaIO_writeRealMatrix(noDir.c_str(), "x", kMatrix, 4, 3, 1, "6"); })
                .find("Not possible to open file \"/nonexistent-dir/x.mat\"\n"),
            std::string::npos);
}

}  // namespace
