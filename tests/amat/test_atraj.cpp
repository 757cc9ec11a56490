// Trajectory files: the writer's consistent file after every row, the
// reader's accepted layouts and checks, growing files, and evaluation.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "amat_test.h"
#include "atraj.h"

using namespace amattest;

namespace {

// Drives trajectories through round trips: helpers build an Atraj on the heap or write a file
// matrix by matrix, and tests read it back and compare rows, evaluated values and error texts. A
// signal is stored only as a dataInfo row, where j picks the data matrix, k the column and a
// negative k the negated column. Row-wise writing goes through atrajWinit, one call per row, then
// a close. Evaluation needs atrajEvalInit first. The tests share no trajectory, so each one
// releases what it builds or reads.
char** texts(std::initializer_list<const char*> v) {
  char** out = (char**)calloc(v.size() + 1, sizeof(char*));
  int i = 0;
  for (const char* s : v) out[i++] = strdup(s);
  return out;
}

template <class T>
T* copyOf(const std::vector<T>& v) {
  // An empty vector still gets room for one element, so the result does not depend on what malloc
  // does for size 0. The memory comes from malloc because tests release it with free when they
  // swap in other data.
  T* p = (T*)malloc(sizeof(T) * (v.size() ? v.size() : 1));
  std::copy(v.begin(), v.end(), p);
  return p;
}

// A trajectory of nData double matrices; info rows (j, k, interpolation,
// extrapolation); data column by column.
Atraj* makeTraj(std::initializer_list<const char*> names, const std::vector<std::array<int, 4>>& info,
                const std::vector<std::pair<int, std::vector<double>>>& data, int prec = 1) {
  Atraj* t = atrajNew((int)data.size(), prec);
  t->name.data = texts(names);
  t->name.nrow = (int)names.size();
  const int n = (int)info.size();
  std::vector<int> di(4 * n);
  // Turns the rows of info into column-by-column storage. With five signals, the k entry (c = 1)
  // of the last signal (i = 4) lands at di[4 + 1 * 5], that is di[9].
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) di[i + c * n] = info[i][c];
  t->dataInfo.data = copyOf(di);
  t->dataInfo.nrow = n;
  for (size_t k = 0; k < data.size(); ++k) {
    AmatMatrix& m = t->data[k];
    m.nrow = data[k].first;
    // The column count follows from the element count, so the data length must be a multiple of
    // the row count. A matrix without rows gets 0 columns here, which is why tests that append to
    // it set ncol themselves before atrajWinit.
    m.ncol = m.nrow ? (int)data[k].second.size() / m.nrow : 0;
    if (prec == 1) {
      m.data = copyOf(data[k].second);
    } else {
      // Any prec other than 1 stores the values as floats, so the element type of the buffer has
      // to agree with the prec given to atrajNew above.
      std::vector<float> f(data[k].second.begin(), data[k].second.end());
      m.data = copyOf(f);
    }
  }
  return t;
}

// The result-file layout: a parameter in data_1, two signals and a negated
// alias in data_2.
Atraj* resultTraj() {
  return makeTraj({"Time", "p", "x", "y", "minusX"},
                  {{0, 1, 0, -1}, {1, 2, 0, 0}, {2, 2, 0, -1}, {2, 3, 0, -1}, {2, -2, 0, -1}},
                  {{2, {0, 10, 7, 7}}, {0, {}}});
}

int32_t wordAt(const std::string& bytes, size_t pos) {
  int32_t v;
  // memcpy reads the word at any offset without an alignment requirement and in the byte order of
  // the machine. The caller must make sure that four bytes exist from pos onwards.
  memcpy(&v, bytes.data() + pos, 4);
  return v;
}

class Atrajectory : public TempDir {};

TEST_F(Atrajectory, RowWiseFileIsConsistentAfterEveryRow) {
  for (int format : {1, 0}) {
    Atraj* t = resultTraj();
    // Rows go into data_2, which starts out empty, so its width has to be known before the header
    // is written. The fourth column holds 0.5, and no dataInfo row refers to it.
    t->data[1].ncol = 4;
    const std::string p = path(format ? "r.mat" : "r.txt");
    AmatPutFile f;
    ASSERT_EQ(0, atrajWinit(p.c_str(), t, 1, format, &f)) << err();
    for (int r = 0; r < 4; ++r) {
      const double row[4] = {(double)r, 2.0 * r, -1.0 * r, 0.5};
      ASSERT_EQ(0, atrajWdouble(&f, row));
      // In the binary format the row count is a word 8 bytes after headerPos. It has to be correct
      // in the file while the writer is still open, because the reader below opens the same path
      // at this moment.
      if (format == 1) EXPECT_EQ(r + 1, wordAt(slurp(p), f.headerPos + 8));
      Atraj* back = atrajRead(p.c_str(), 1);
      ASSERT_NE(nullptr, back) << err();
      EXPECT_EQ(r + 1, atrajGetRowDim(back));
      double v[5];
      ASSERT_EQ(0, atrajGetRowD(back, r, v));
      // Five signals come out of four stored values: p is the constant 7 from data_1 and minusX is
      // column 2 of data_2 negated. For r = 3 the row is 3, 7, 6, -3, -6.
      EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{(double)r, 7, 2.0 * r, -1.0 * r, -2.0 * r}));
      atrajDelAll(back);
    }
    // With 1 as last argument the close also empties the data matrices of t: rows become 0 and the
    // data pointer null. The matrix names survive, and t itself still has to be deleted.
    ASSERT_EQ(0, atrajWclose(&f, t, 1));
    EXPECT_EQ(0, t->data[0].nrow);
    EXPECT_EQ(nullptr, t->data[0].data);
    EXPECT_EQ(0, t->data[1].nrow);
    EXPECT_STREQ("data_1", t->data[0].name);
    EXPECT_STREQ("data_2", t->data[1].name);
    if (format == 0) {
      const std::string text = slurp(p);
      EXPECT_NE(std::string::npos,
                text.find("# dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n"));
      EXPECT_NE(std::string::npos, text.find("int dataInfo(5,4)"));
      EXPECT_NE(std::string::npos, text.find("   # minusX\n"));
      EXPECT_NE(std::string::npos, text.find("double data_2(4,4)"));
    }
    atrajDelAll(t);
  }
}

TEST_F(Atrajectory, WholeWritesAndEarlyClose) {
  Atraj* t = makeTraj({"t", "a"}, {{0, 1, 0, -1}, {1, 2, 0, -1}}, {{3, {0, 1, 2, 5, 6, 7}}});
  const std::string p = path("w.mat");
  ASSERT_EQ(0, atrajWrite(p.c_str(), t, 1));
  AmatPutFile f;
  // Matrix index 1 does not exist in a trajectory with one data matrix, so nothing is left to
  // append. The call writes the complete file and returns with a null fp, so no row calls or close
  // follow.
  ASSERT_EQ(0, atrajWinit(path("e.mat").c_str(), t, 1, 1, &f));  // iRow >= nData
  EXPECT_EQ(nullptr, f.fp);
  for (const std::string& q : {p, path("e.mat")}) {
    Atraj* back = atrajRead(q.c_str(), 1);
    ASSERT_NE(nullptr, back) << err();
    EXPECT_EQ(3, atrajGetRowDim(back));
    EXPECT_EQ(0.0, atrajGetTimeMin(back));
    EXPECT_EQ(2.0, atrajGetTimeMax(back));
    atrajDelAll(back);
  }
  EXPECT_EQ(1, atrajWinit(p.c_str(), nullptr, 0, 1, &f));
  EXPECT_EQ(err(), "Unexpected null-pointer");
  // Resizing is refused as soon as the trajectory holds data matrices; the one made above is
  // enough to trigger the message.
  EXPECT_EQ(1, atrajResize(t, 2, 1));
  EXPECT_EQ(err(), "traj->nData (=1) of function atrajResize must be zero.\n");
  // A request for a single point is not taken over: npoints ends up as 201.
  atrajSetNpoints(t, 1);
  EXPECT_EQ(201, t->npoints);
  atrajDelAll(t);
  Atraj bad;
  EXPECT_EQ(1, atrajInit(&bad, -1, 0));
  EXPECT_EQ(err(), "Input argument nData=-1 of function atrajInit must be >= 0.\n");
}

// The class matrix's description row: the trajectory's description, or a
// single blank without one.
TEST_F(Atrajectory, DescriptionRowOfTheClassMatrix) {
  // Both heads declare 11 characters per row, the length of "Atrajectory", the longest of the
  // three rows. A description longer than that would change the declared width and so the expected
  // head.
  struct Case {
    const char* description;
    const char* head;
  } const cases[] = {{nullptr, "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\n \n\n"},
                     {"run 7", "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nrun 7\n\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Atraj* t = makeTraj({"t", "a"}, {{0, 1, 0, -1}, {1, 2, 0, -1}}, {{1, {0, 1}}});
    if (c.description) t->fileDescription = strdup(c.description);
    const std::string p = path("d.txt");
    ASSERT_EQ(0, atrajWrite(p.c_str(), t, 0)) << err();
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test.
    // What follows the class matrix in the file does not matter.
    EXPECT_EQ(0u, slurp(p).rfind(c.head, 0)) << slurp(p);
    atrajDelAll(t);
  }
}

TEST_F(Atrajectory, ClasslessFile) {
  std::vector<double> d(12);
  // Fills three rows by four columns in column order: i = 4 is row 2 of column 2 and gets 1 + 10 =
  // 11. The first column must not decrease, since the reader takes it as the abscissa.
  for (int i = 0; i < 12; ++i) d[i] = i % 3 + (i / 3) * 10;  // column 1: 0, 1, 2
  ASSERT_EQ(0, amatWrite(path("c.mat").c_str(), 1, mat("results", 3, 4, doubleMatrix, d.data())));
  Atraj* t = atrajRead(path("c.mat").c_str(), 1);
  ASSERT_NE(nullptr, t) << err();
  EXPECT_EQ(4, atrajGetNsig(t));
  EXPECT_STREQ("col_1", atrajGetName(t, 0));
  EXPECT_STREQ("col_4", atrajGetName(t, 3));
  // A lone matrix has no names or description of its own, so signals are numbered by column,
  // abscissa included, and the matrix name serves as the file description.
  EXPECT_STREQ("results", t->fileDescription);
  EXPECT_EQ(1, t->nData);
  EXPECT_STREQ("data_1", t->data[0].name);
  EXPECT_EQ(nullptr, atrajGetDescription(t, 0));
  atrajDelAll(t);
  // Two rows but only one column: there is an abscissa and no signal to go with it, so the reader
  // refuses the file.
  double one[] = {1, 2};
  ASSERT_EQ(0, amatWrite(path("n.mat").c_str(), 1, mat("v", 2, 1, doubleMatrix, one)));
  EXPECT_EQ(nullptr, atrajRead(path("n.mat").c_str(), 1));
  EXPECT_NE(std::string::npos, err().find("must have at least\n2 columns"));
}

// Writes a version-1.1 file from the parts.
void writeRaw(const std::string& p, const char* version, const std::vector<int>& info, int nsig,
              const std::vector<std::pair<int, std::vector<double>>>& data) {
  AmatPutFile f;
  // A failing ASSERT in this helper only returns from the helper. The calling test goes on with
  // whatever is in the file by then.
  ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, 0, "Atrajectory", version, "", &f));
  std::vector<std::string> ns;
  std::vector<char*> rows;
  for (int i = 0; i < nsig; ++i) ns.push_back("s" + std::to_string(i));
  // The pointers are collected in a second loop, after ns has its final size. Taken during
  // push_back they could dangle, because a growing vector moves its strings.
  for (auto& s : ns) rows.push_back(&s[0]);
  ASSERT_EQ(0, amatPutMatrix(&f, mat("name", nsig, 0, charMatrix, rows.data())));
  ASSERT_EQ(0, amatPutMatrix(&f, mat("description", 0, 0, charMatrix, nullptr)));
  // info must hold 4 * nsig numbers stored column by column. The cast only drops const to fit the
  // parameter type.
  ASSERT_EQ(0, amatPutMatrix(&f, mat("dataInfo", nsig, 4, integerMatrix, (void*)info.data())));
  for (size_t k = 0; k < data.size(); ++k) {
    const std::string name = "data_" + std::to_string(k + 1);
    const int nr = data[k].first;
    // A matrix without rows is declared with 2 columns, which also avoids dividing by zero.
    ASSERT_EQ(0, amatPutMatrix(&f, mat(name.c_str(), nr, nr ? (int)data[k].second.size() / nr : 2, doubleMatrix,
                                       (void*)data[k].second.data())));
  }
  amatPutClose(&f);
}

TEST_F(Atrajectory, ReaderChecks) {
  const std::string p = path("t.mat");
  // dataInfo of three signals, column by column: j, k, interpolation, extrapolation.
  auto info3 = [](std::array<int, 3> j, std::array<int, 3> k, std::array<int, 3> ip, std::array<int, 3> ex) {
    return std::vector<int>{j[0], j[1], j[2], k[0], k[1], k[2], ip[0], ip[1], ip[2], ex[0], ex[1], ex[2]};
  };
  // Four rows by two columns: abscissa 0, 1, 1, 2 and values 0, 1, 5, 6. The repeated 1 is a jump
  // and is accepted; only a decreasing abscissa is an error, as in the last case with 0, 2, 1.
  const std::vector<double> ok = {0, 1, 1, 2, 0, 1, 5, 6};
  struct Case {
    const char* version;
    std::vector<int> info;
    std::vector<double> data;
    const char* text;  // empty: accepted
  } cases[] = {
      {"1.1", info3({0, 1, 1}, {1, 2, -2}, {0, 0, 0}, {-1, 0, 0}), ok, ""},
      {"1.2", info3({0, 1, 1}, {1, 2, 2}, {0, 0, 0}, {-1, 0, 0}), ok,
       "because the version number (= 1.2) is not 1.0 or 1.1.\n"},
      {"1.1", info3({0, 1, 1}, {1, 2, 2}, {0, 0, 5}, {-1, 0, 0}), ok,
       "because element dataInfo(3,3) = 5 (= interpolation method)\nmust be in the range 0..4.\n"},
      {"1.1", info3({0, 1, 1}, {1, 2, 2}, {0, 0, 0}, {-1, 2, 0}), ok,
       "because element dataInfo(2,4) = 2 (= extrapolation method)\nhas to be in the range -1..1.\n"},
      {"1.1", info3({0, 0, 1}, {1, 2, 2}, {0, 0, 0}, {-1, 0, 0}), ok, "because element (2,1) = 0, is not valid.\n"},
      {"1.1", info3({0, 1, 1}, {1, 2, -3}, {0, 0, 0}, {-1, 0, 0}), ok,
       "because element (3,1:2) = [1, -3] references a column of\nmatrix \"data_1(4,2)\" which is outside of "
       "the\nmatrix "
       "column range\n"},
      {"1.1",
       info3({0, 1, 1}, {1, 2, 2}, {0, 0, 0}, {-1, 0, 0}),
       {0, 2, 1, 0, 1, 2},
       "decreases from row 2 (= 2) to row 3 (= 1)"},
  };
  for (const Case& c : cases) {
    // Every case has two columns, so half the element count is the number of rows: 8 numbers give
    // data_1(4,2), the size quoted in the column range message.
    writeRaw(p, c.version, c.info, 3, {{(int)c.data.size() / 2, c.data}});
    Atraj* t = atrajRead(p.c_str(), 1);
    if (!*c.text) {
      ASSERT_NE(nullptr, t) << err();
      atrajDelAll(t);
    } else {
      EXPECT_EQ(nullptr, t) << c.text;
      EXPECT_NE(std::string::npos, err().find(c.text)) << err();
    }
  }
  // The last data matrix without rows.
  writeRaw(p, "1.1", info3({0, 1, 2}, {1, 2, 2}, {0, 0, 0}, {-1, 0, -1}), 3, {{2, {0, 1, 3, 3}}, {0, {}}});
  // The third signal refers to data_2, which has no rows, so the reader refuses the file although
  // data_1 is complete.
  EXPECT_EQ(nullptr, atrajRead(p.c_str(), 1));
}

TEST_F(Atrajectory, VersionOneZero) {
  const std::string p = path("v.mat");
  AmatPutFile f;
  ASSERT_EQ(0, amatPutOpen(p.c_str(), 1, 0, "Atrajectory", "1.0", "old", &f));
  char a[] = "time", b[] = "u";
  char* rows[] = {a, b};
  double d[] = {0, 1, 3, 4};
  // This layout uses the matrices names and data and has no dataInfo at all; the reader has to
  // make that table itself, which the check of its first element below relies on.
  ASSERT_EQ(0, amatPutMatrix(&f, mat("names", 2, 0, charMatrix, rows)));
  ASSERT_EQ(0, amatPutMatrix(&f, mat("data", 2, 2, doubleMatrix, d)));
  amatPutClose(&f);
  Atraj* t = atrajRead(p.c_str(), 1);
  ASSERT_NE(nullptr, t) << err();
  EXPECT_STREQ("old", t->fileDescription);
  EXPECT_STREQ("u", atrajGetName(t, 1));
  double v[2];
  ASSERT_EQ(0, atrajGetRowD(t, 1, v));
  // Data are stored by column, so d holds time 0, 1 and then u 3, 4. Row index 1 is therefore 1,
  // 4.
  EXPECT_EQ(4.0, v[1]);
  EXPECT_EQ(1, ((int*)t->dataInfo.data)[0]);  // the abscissa row names data matrix 1
  atrajDelAll(t);
}

TEST_F(Atrajectory, GrowingFileIsReadOnwards) {
  Atraj* t = resultTraj();
  t->data[1].ncol = 4;
  const std::string p = path("g.mat");
  AmatPutFile f;
  ASSERT_EQ(0, atrajWinit(p.c_str(), t, 1, 1, &f));
  const double row0[4] = {0, 1, 2, 3};
  ASSERT_EQ(0, atrajWdouble(&f, row0));
  AtrajRemember rem;
  // The file already has one row, because a last data matrix without rows would be refused. rem
  // stays tied to back: later calls through it append to this same trajectory.
  Atraj* back = atrajReadRemember(p.c_str(), 3, &rem);
  ASSERT_NE(nullptr, back) << err();
  ASSERT_NE(nullptr, rem.reader.fp);
  // Bytes still buffered at the fork would exist in both processes and could reach the file twice.
  fflush(f.fp);
  const pid_t child = fork();
  if (child == 0) {
    for (int r = 1; r <= 5; ++r) {
      const double row[4] = {(double)r, 1.0 + r, 2.0 + r, 3.0 + r};
      // _exit does not flush stdio buffers, so the parent sees these rows only if atrajWdouble
      // pushes each one out itself. _exit also keeps the child from running the test program's
      // exit handlers.
      if (atrajWdouble(&f, row) != 0) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(0, WEXITSTATUS(status));
  // The return value is the number of rows added, 5, and back grows from 1 row to 6. A further
  // call finds nothing new and gives 0, as does a call after the close.
  EXPECT_EQ(5, atrajMoreRemember(&rem)) << err();
  EXPECT_EQ(6, atrajGetRowDim(back));
  double v[5];
  ASSERT_EQ(0, atrajGetRowD(back, 5, v));
  // Row 5 was written as 5, 6, 7, 8. Time is 5, p is 7 from data_1, x and y are 6 and 7, and
  // minusX is -6.
  EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{5, 7, 6, 7, -6}));
  EXPECT_EQ(0, atrajMoreRemember(&rem));
  // Closing ends the reading only; back stays valid and is deleted separately.
  atrajCloseRemember(&rem);
  EXPECT_EQ(0, atrajMoreRemember(&rem));
  atrajDelAll(back);
  amatPutClose(&f);
  atrajDelAll(t);
}

TEST_F(Atrajectory, DamagedFilesAreRefusedCleanly) {
  Atraj* t = resultTraj();
  // The one-element buffer from copyOf has to go before a new one takes its place. The new data
  // give data_2 three rows, so the whole file can be written at once.
  free(t->data[1].data);
  t->data[1].nrow = 3;
  t->data[1].ncol = 4;
  t->data[1].data = copyOf(std::vector<double>{0, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (int format : {1, 0}) {
    const std::string p = path("d.mat"), q = path("cut.mat");
    ASSERT_EQ(0, atrajWrite(p.c_str(), t, format));
    const std::string whole = slurp(p);
    // Both steps are odd, so n alternates between even and odd and the flipped files are read with
    // prec 0 and 3 in turn. Smaller steps test more positions but rewrite the file more often.
    for (size_t n = 0; n < whole.size(); n += format ? 3 : 17) {
      spit(q, whole.substr(0, n));
      Atraj* back = atrajRead(q.c_str(), 1);
      atrajDelAll(back);  // a short file is either refused or a smaller valid trajectory
      std::string flipped = whole;
      // Inverts all eight bits of one byte, so the file keeps its length but differs at position
      // n. No result is expected either way; reading and deleting just have to get through.
      flipped[n] = (char)~flipped[n];
      spit(q, flipped);
      atrajDelAll(atrajRead(q.c_str(), n % 2 ? 3 : 0));
    }
  }
  atrajDelAll(t);
}

// ---- evaluation ------------------------------------------------------------------

Atraj* oneSignal(const std::vector<double>& x, const std::vector<double>& y, int interpolation, int extrapolation,
                 int prec = 1) {
  std::vector<double> d = x;
  // The abscissa followed by the values makes two columns, so x and y must have equal length. The
  // third signal reuses the value column with k = -2.
  d.insert(d.end(), y.begin(), y.end());
  return makeTraj({"t", "y", "minusY"},
                  {{0, 1, 0, -1}, {1, 2, interpolation, extrapolation}, {1, -2, interpolation, extrapolation}},
                  {{(int)x.size(), d}}, prec);
}

TEST_F(Atrajectory, JumpSequence) {
  for (int prec : {1, 0}) {
    Atraj* t = oneSignal({0, 1, 1, 2}, {0, 1, 5, 6}, 0, -1, prec);
    const char* names[] = {"y"};
    ASSERT_EQ(0, atrajEvalInit(t, names, 1, 0.0));
    int jump = -1;
    // The search starts in the interval chosen by atrajEvalInit. It reports the time of the next
    // jump and sets jump to 1; at the end of the data it gives the last time, 2, with jump 0.
    EXPECT_EQ(1.0, atrajEvalNextJump(t, &jump));
    EXPECT_EQ(1, jump);
    double y = 0;
    ASSERT_EQ(0, atrajEvalD(t, &y, 1.0));
    EXPECT_EQ(1.0, y);
    ASSERT_EQ(0, atrajEvalD(t, &y, 0.5));
    EXPECT_EQ(0.5, y);
    // Time alone cannot tell the two sides of the jump apart. Before this call t = 1 gives the
    // left value 1, even after stepping back to 0.5; afterwards the same time gives the right
    // value 5.
    atrajEvalNextInterval(t);
    ASSERT_EQ(0, atrajEvalD(t, &y, 1.0));
    EXPECT_EQ(5.0, y);
    ASSERT_EQ(0, atrajEvalD(t, &y, 1.5));
    EXPECT_EQ(5.5, y);
    EXPECT_EQ(2.0, atrajEvalNextJump(t, &jump));
    EXPECT_EQ(0, jump);
    atrajDelAll(t);
  }
}

TEST_F(Atrajectory, ExtrapolationSignAndMissingNames) {
  struct Case {
    int extrapolation;
    double t, want;
  } cases[] = {{-1, -1, 0}, {0, -1, 0}, {1, -1, -2}, {-1, 5, 4}, {0, 5, 4}, {1, 5, 10}};
  // The signal is y = 2t on 0..2. Method 1 continues the line, giving -2 at -1 and 10 at 5, while
  // 0 and -1 both hold the end values 0 and 4.
  for (const Case& c : cases) {
    Atraj* t = oneSignal({0, 1, 2}, {0, 2, 4}, 0, c.extrapolation);
    ASSERT_EQ(0, atrajEvalInit(t, nullptr, 0, 0.0));
    double y[3];
    ASSERT_EQ(0, atrajEvalD(t, y, c.t));
    EXPECT_EQ(c.want, y[1]) << c.extrapolation << " " << c.t;
    EXPECT_EQ(-c.want, y[2]);
    atrajDelAll(t);
  }
  Atraj* t = oneSignal({0, 1}, {0, 2}, 0, 0);
  const char* names[] = {"y", "name", "minusY"};
  // An unknown name makes the call return 1 and is listed in the error text, but the other signals
  // are still set up. Evaluation leaves the slot of the missing name alone, so 42 survives.
  EXPECT_EQ(1, atrajEvalInit(t, names, 3, 0.0));
  EXPECT_EQ(err(), "   name\n");
  double y[3] = {0, 42, 0};
  ASSERT_EQ(0, atrajEvalD(t, y, 0.5));
  EXPECT_EQ((std::vector<double>{1, 42, -1}), std::vector<double>(y, y + 3));
  float yf[3];
  // The float evaluation refuses double data. The output is still written: yf was not initialised,
  // and its first element must be 0.
  EXPECT_EQ(1, atrajEvalR(t, yf, 0.5f));
  EXPECT_EQ(err(), "Signal \"y\" has not type \"realMatrix\".\n");
  EXPECT_EQ(0.0f, yf[0]);
  atrajDelAll(t);
}

TEST_F(Atrajectory, JumpNumber) {
  std::vector<double> x = {0, 0, 1, 2, 2};
  AtrajAbscissa a = {};
  a.data = x.data();
  a.nrow = 5;
  a.type = doubleMatrix;
  // Each pair of equal neighbours counts, also at the very start and end: 0, 0 and 2, 2 make two
  // jumps.
  EXPECT_EQ(2, getJumpNumber(&a));
  EXPECT_EQ(-1, getJumpNumber(nullptr));
  EXPECT_EQ(err(), "Unexpected null-pointer");
}

double polyAt(const double* c, int n, double u) {
  double v = 0;
  // Horner's scheme from the highest coefficient down, with c[0] the constant term. For 1, 2, 3 at
  // u = 2 it runs 3, 2 + 2 * 3 = 8, 1 + 2 * 8 = 17.
  for (int i = n - 1; i >= 0; --i) v = c[i] + u * v;
  return v;
}

TEST_F(Atrajectory, SplineShapeTables) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(0.0, polyAt(poly[k], 5, 1.0)) << k;
    // Ties the two tables together: an entry of polyd is twice the matching coefficient of the
    // derivative of poly. The comparison is exact, so a change in one table needs the same change
    // in the other.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(polyd[k][i], 2.0 * (i + 1) * poly[k][i + 1]) << k << " " << i;
  }
}

TEST_F(Atrajectory, SplineStaysInsideThePolygonAndKeepsMonotony) {
  {
    Atraj* t = oneSignal({0, 1, 2}, {0, 1, 0}, 1, 0);
    ASSERT_EQ(0, atrajEvalInit(t, nullptr, 0, 0.0));
    double y[3];
    for (double s : {0.0, 1.0, 2.0}) {
      ASSERT_EQ(0, atrajEvalD(t, y, s));
      // The curve does not pass through inner data points: the peak value 1 at time 1 is smoothed
      // to 0.5, while the two end points are met.
      EXPECT_NEAR(s == 1.0 ? 0.5 : 0.0, y[1], 1e-14) << s;
    }
    atrajDelAll(t);
  }
  const std::vector<double> x = {0, 1, 2.5, 3, 5, 6}, rising = {0, 1, 1.5, 4, 4.2, 9}, bumpy = {0, 3, -1, 2, 2, -4};
  for (int k = 1; k <= 4; ++k) {
    for (const auto* ys : {&rising, &bumpy}) {
      Atraj* t = oneSignal(x, *ys, k, 0);
      Atraj* tf = oneSignal(x, *ys, k, 0, 0);
      ASSERT_EQ(0, atrajEvalInit(t, nullptr, 0, 0.0));
      ASSERT_EQ(0, atrajEvalInit(tf, nullptr, 0, 0.0));
      double prev = -1e300;
      for (int i = 0; i <= 600; ++i) {
        const double s = 6.0 * i / 600;
        double y[3], yd[3];
        ASSERT_EQ(0, atrajEvalD(t, y, s));
        // The float trajectory is evaluated into doubles, so both precisions can be compared at
        // each sample within a tolerance suited to float data.
        ASSERT_EQ(0, atrajEvalRD(tf, yd, s));
        // Inside the envelope of the segment's polygon.
        int r = 0;
        while (r + 1 < (int)x.size() - 1 && x[r + 1] <= s) ++r;
        // The window covers the segment's two points and one neighbour on each side, clipped at
        // the ends. For s = 2.7, r is 2 and points 1 to 4 count, so the rising signal must lie
        // between 1 and 4.2.
        const int lo = r > 0 ? r - 1 : 0, hi = r + 2 < (int)x.size() ? r + 2 : (int)x.size() - 1;
        const double mn = *std::min_element(ys->begin() + lo, ys->begin() + hi + 1);
        const double mx = *std::max_element(ys->begin() + lo, ys->begin() + hi + 1);
        EXPECT_GE(y[1], mn - 1e-12) << k << " " << s;
        EXPECT_LE(y[1], mx + 1e-12) << k << " " << s;
        // Only the rising data promise a curve that never falls. prev starts far below all values
        // so that the first sample passes.
        if (ys == &rising) {
          EXPECT_GE(y[1], prev - 1e-12) << k << " " << s;
          prev = y[1];
        }
        EXPECT_NEAR(y[1], yd[1], 1e-4 * (1 + std::fabs(y[1]))) << k << " " << s;
      }
      atrajDelAll(t);
      atrajDelAll(tf);
    }
  }
}

}  // namespace

namespace {

TEST_F(Atrajectory, XyData) {
  Atraj* t = resultTraj();
  free(t->data[1].data);
  t->data[1].nrow = 3;
  t->data[1].ncol = 4;
  t->data[1].data = copyOf(std::vector<double>{0, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  int n = 0;
  double *x = nullptr, *y = nullptr;
  // Two linear signals of data_2: pointers into the data.
  ASSERT_EQ(0, atrajGetXYdataD(t, "x", "y", &n, &x, &y));
  EXPECT_EQ(3, n);
  // Column 2 begins after the 3 rows of column 1. A return of 0 means that x and y point into the
  // trajectory: they must not be freed and end with it.
  EXPECT_EQ((double*)t->data[1].data + 3, x);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{4, 5, 6}));
  // A negated alias: copies.
  ASSERT_EQ(1, atrajGetXYdataD(t, "minusX", "y", &n, &x, &y));
  EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{-1, -2, -3}));
  // A return of 1 hands over separate arrays that the caller frees.
  free(x);
  free(y);
  ASSERT_EQ(0, atrajGetYdataD(t, "x", &n, &x, &y));
  EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{0, 1, 2}));
  // The parameter against a signal: resampled over both ranges (0..2 and
  // 0..10) on the grid of npoints, then the end point.
  atrajSetNpoints(t, 5);
  ASSERT_EQ(1, atrajGetXYdataD(t, "x", "p", &n, &x, &y));
  EXPECT_EQ(5, n);
  // Only the first grid point lies before x ends at time 2; from there on x holds its last value
  // 3, while p is 7 throughout.
  EXPECT_EQ(std::vector<double>(x, x + n), (std::vector<double>{1, 3, 3, 3, 3}));
  EXPECT_EQ(std::vector<double>(y, y + n), std::vector<double>(5, 7.0));
  free(x);
  free(y);
  // A jump in the abscissa gives its left and right values.
  Atraj* j = oneSignal({0, 1, 1, 2}, {0, 1, 5, 6}, 1, -1);
  atrajSetNpoints(j, 3);
  ASSERT_EQ(1, atrajGetXYdataD(j, "y", "minusY", &n, &x, &y));
  // Three grid points give four values, since time 1 appears once for each side of the jump. The
  // arrays must be walked with n, not with npoints.
  EXPECT_EQ(std::vector<double>(x, x + n), (std::vector<double>{0, 1, 5, 6}));
  EXPECT_EQ(std::vector<double>(y, y + n), (std::vector<double>{0, -1, -5, -6}));
  atrajDelAll(j);
  free(x);
  free(y);
  // A return of 2 means failure, so x and y are not freed here. atrajGetYdataD reports its failure
  // with 1 instead, a value that means copies in the call above.
  EXPECT_EQ(2, atrajGetXYdataD(t, "x", "nope", &n, &x, &y));
  EXPECT_EQ(err(), "Signal \"nope\" is not contained in trajectory.\n");
  EXPECT_EQ(2, atrajGetXYdataD(nullptr, "x", "y", &n, &x, &y));
  EXPECT_EQ(1, atrajGetYdataD(nullptr, "y", &n, &x, &y));
  atrajDelAll(t);
}

}  // namespace

namespace {

TEST_F(Atrajectory, Float32RowsReadBackAsDoubles) {
  Atraj* t =
      makeTraj({"Time", "p", "x"}, {{0, 1, 0, -1}, {1, 2, 0, 0}, {2, 2, 0, -1}}, {{2, {0, 10, 7, 7}}, {0, {}}}, 0);
  t->data[1].ncol = 2;
  const std::string p = path("f.mat");
  AmatPutFile f;
  ASSERT_EQ(0, atrajWinit(p.c_str(), t, 1, 1, &f)) << err();
  // All values are exact in binary32, so the reads below can be compared without a tolerance in
  // either precision.
  const float rows[2][2] = {{0.5f, 1.5f}, {1.0f, 2.5f}};
  for (const auto& row : rows) ASSERT_EQ(0, atrajWreal(&f, row));
  ASSERT_EQ(0, atrajWclose(&f, t, 1));
  for (int prec : {0, 1, 2, 3}) {
    Atraj* back = atrajRead(p.c_str(), prec);
    ASSERT_NE(nullptr, back) << err();
    double v[3];
    ASSERT_EQ(0, atrajGetRowD(back, 1, v));
    // Both row getters must succeed for every prec, but the values are compared as doubles for 1
    // and 3 and as floats for 0 and 2.
    if (prec != 0 && prec != 2) EXPECT_EQ((std::vector<double>{1.0, 7, 2.5}), std::vector<double>(v, v + 3)) << prec;
    float vf[3];
    ASSERT_EQ(0, atrajGetRowR(back, 1, vf));
    if (prec == 0 || prec == 2) EXPECT_EQ((std::vector<float>{1.0f, 7, 2.5f}), std::vector<float>(vf, vf + 3)) << prec;
    atrajDelAll(back);
  }
  atrajDelAll(t);
}

}  // namespace

namespace {

TEST(AmatErrorText, IsPerThread) {
  snprintf(amatError, AMAT_ERROR_SIZE, "main");
  std::thread other([] {
    EXPECT_EQ(nullptr, atrajRead("/nonexistent/t.mat", 1));
    EXPECT_NE(std::string::npos, std::string(amatError).find("/nonexistent/t.mat"));
  });
  // The other thread must have failed and written its message before the main text is checked;
  // otherwise an unchanged text would prove nothing.
  other.join();
  EXPECT_STREQ("main", amatError);
}

}  // namespace
