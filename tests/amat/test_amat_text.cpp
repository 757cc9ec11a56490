// Text-matrix utilities: name lookup from a start row, name index in one
// pass, generated names, resizing.
#include "amat_test.h"

namespace {

using namespace amattest;

// The matrix is built on the vector's own array, so the vector must outlive it. In a search
// rowsRead serves as the start row.
AmatMatrix names(std::vector<const char*>& rows, int start = 0) {
  AmatMatrix m = mat("names", (int)rows.size(), 0, charMatrix, rows.data());
  m.rowsRead = start;
  return m;
}

// From row 1 the search for "a" passes the null row and finds row 3, not row 0; "b" from row 3
// wraps round to row 2. A null name matches nothing, not even the null row.
TEST(AmatText, FindStartsAtTheStartRowAndWraps) {
  std::vector<const char*> rows = {"a", nullptr, "b", "a"};
  EXPECT_EQ(0, amatTextFind("a", names(rows)));
  EXPECT_EQ(3, amatTextFind("a", names(rows, 1)));
  EXPECT_EQ(2, amatTextFind("b", names(rows, 3)));
  EXPECT_EQ(-1, amatTextFind("c", names(rows, 2)));
  EXPECT_EQ(-1, amatTextFind(nullptr, names(rows)));
}

TEST(AmatText, IndexFollowsTheOrderOfTheNames) {
  std::vector<const char*> abc = {"a", "b", "c"};
  struct Case {
    std::vector<const char*> wanted;
    // Each search starts behind the last hit and does not wrap: the second "a" starts at row 1 and
    // gives -1.
    std::vector<int> index;
  } cases[] = {
      {{"c", "a", "b"}, {2, 0, 1}},
      {{"a", "a"}, {0, -1}},
      {{"a", "b", "c", "a"}, {0, 1, 2, 0}},
      {{"b", "x", "c"}, {1, -1, 2}},
      {{"c", "c"}, {2, 2}},  // after the last row the search starts again at row 0
  };
  for (auto& c : cases) {
    int* index = amatTextIndex(0, names(abc), mat("wanted", (int)c.wanted.size(), 0, charMatrix, c.wanted.data()));
    ASSERT_NE(nullptr, index);
    EXPECT_EQ(c.index, std::vector<int>(index, index + c.wanted.size()));
    free(index);
  }
  std::vector<const char*> wanted = {"b", "zz"};
  // With 1 as first argument an unknown name is an error and the result is null, where 0 would
  // enter -1.
  EXPECT_EQ(nullptr, amatTextIndex(1, names(abc), mat("wanted", 2, 0, charMatrix, wanted.data())));
  EXPECT_EQ("Name \"zz\" in matrix \"wanted\" is unknown.\n", err());
}

TEST(AmatText, GeneratedNamesAndResize) {
  char** t = amatTextGen("x", 3);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ((std::vector<std::string>{"x1", "x2", "x3"}), rowsOf(mat("t", 3, 0, charMatrix, t)));
  char** same = amatTextResize(t, 3, 3, "x");
  EXPECT_EQ(t, same);
  // Growing keeps the old names and numbers the new ones by their row, so row 3 becomes "y4". Only
  // the returned pointer may be used afterwards.
  t = amatTextResize(t, 3, 12, "y");
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("x3", t[2]);
  EXPECT_STREQ("y4", t[3]);
  EXPECT_STREQ("y12", t[11]);
  t = amatTextResize(t, 12, 2, "y");
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("x2", t[1]);
  amatTextDel(t, 2);
  amatTextDel(nullptr, 5);
  char** empty = amatTextGen("p", 0);
  // Zero rows still give a pointer, which leaves null free to report failure.
  EXPECT_NE(nullptr, empty);
  amatTextDel(empty, 0);
}

TEST(AmatText, RecordsAndTypeNames) {
  AmatMatrix* m = amatNew();
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(voidMatrix, m->type);
  EXPECT_EQ(nullptr, m->data);
  m->name = strdup("rows");
  m->type = doubleRowMatrix;
  m->nrow = 2;
  m->ncol = 1;
  // amatDel frees each row and then the pointer array, so every part comes from malloc or calloc
  // and nrow must match the rows.
  double** rows = (double**)calloc(2, sizeof(double*));
  rows[0] = (double*)malloc(sizeof(double));
  rows[1] = (double*)malloc(sizeof(double));
  m->data = rows;
  amatDel(m);
  EXPECT_EQ(nullptr, m->name);
  EXPECT_EQ(0, m->nrow);
  // amatDel empties the record but does not free it.
  free(m);
  amatDel(nullptr);
  amatInit(nullptr);
  EXPECT_STREQ("doubleRowMatrix", amatTypeValue[doubleRowMatrix]);
  EXPECT_STREQ("?????", amatTypeValue[7]);
  EXPECT_EQ(doubleRowMatrix, mapFromPrecToAmatType[3]);
  EXPECT_EQ(amatError, amatErrorFunction());
}

}  // namespace
