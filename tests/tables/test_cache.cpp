// The shared cache of file tables and the re-read of a file table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tables_test.h"

namespace {

// Column numbers count from 1 and column 1 holds the abscissa, so 2 is the first column of values.
const int kCol2[] = {2};

// Opens a table from a file: the null matrix and its 0 by 0 size say that no data is passed in
// memory. Each object returned holds a reference to its cache entry until it is closed.
void* open(const std::string& path, const char* table, int smoothness = 1, int verbose = 0) {
  return ModelicaStandardTables_CombiTable1D_init2(path.c_str(), table, nullptr, 0, 0, kCol2, 1, smoothness, 2,
                                                   verbose);
}

// Counts file reads by their message. It works only for tables opened with verbose set, and counts
// from the last clearSink.
size_t loadingMessages() { return (size_t)qtest::sinkCount("... loading"); }

TEST(SharedCache, ObjectsShareOneEntryUntilTheLastCloses) {
  const std::string path = ttest::writeFile("shared.txt", "#1\ndouble a(2,2)\n0 1\n1 3\ndouble b(2,2)\n0 5\n1 7\n");
  qtest::clearSink();
  void* t1 = open(path, "a", 1, 1);
  void* t2 = open(path, "a", 1, 1);
  EXPECT_EQ(loadingMessages(), 1u);  // the second object reads no file
  EXPECT_EQ(sharedTableCount(), 1u);
  EXPECT_EQ(sharedTableReferences(path.c_str(), "a"), 2u);
  // Both objects point at the same array, not at equal copies.
  EXPECT_EQ(((CombiTable1D*)t1)->values, ((CombiTable1D*)t2)->values);
  ModelicaStandardTables_CombiTable1D_close(t1);
  EXPECT_EQ(sharedTableReferences(path.c_str(), "a"), 1u);
  // The entry must survive the first close. Halfway between (0, 1) and (1, 3) the result is 1 +
  // 0.5 * 2 = 2.
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t2, 1, 0.5), 2.0);
  ModelicaStandardTables_CombiTable1D_close(t2);
  EXPECT_EQ(sharedTableCount(), 0u);

  // Two tables of one file, one table name in two files, and two spellings
  // of one path are all different entries.
  const std::string other = ttest::writeFile("shared2.txt", "#1\ndouble a(2,2)\n0 0\n1 0\n");
  const std::string dotted = ttest::tempDir() + "/./shared.txt";
  qtest::clearSink();
  // The cache compares paths as text, so "/./shared.txt" gets an entry of its own although it
  // names the same file. Four entries mean four reads.
  void* ts[] = {open(path, "a", 1, 1), open(path, "b", 1, 1), open(other, "a", 1, 1), open(dotted, "a", 1, 1)};
  EXPECT_EQ(sharedTableCount(), 4u);
  EXPECT_EQ(loadingMessages(), 4u);
  // Table b runs from 5 to 7, so 6 at the middle shows that it wasn't mixed up with table a, which
  // would give 2.
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(ts[1], 1, 0.5), 6.0);
  for (void* t : ts) ModelicaStandardTables_CombiTable1D_close(t);
  EXPECT_EQ(sharedTableCount(), 0u);
}

TEST(SharedCache, ThreadsOpeningTogetherEndWithOneEntry) {
  const std::string path = ttest::writeFile("threads.txt", "#1\ndouble a(3,2)\n0 1\n1 3\n2 4\n");
  std::vector<void*> objects(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < objects.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread needs a catch point of its own for run-time errors. If the open fails, the
      // slot stays null and the check after the join reports it.
      QinCatchPoint cp;
      if (QIN_CATCH_ENTER(&cp) == 0) {
        objects[i] = open(path, "a", 2);
        qinCatchLeave(&cp);
      } else {
        qinCatchLeave(&cp);
      }
    });
  }
  for (auto& t : threads) t.join();
  // However the opens interleave, one entry with eight references must remain: a thread that loses
  // the race may not leave a second entry or miss its count.
  EXPECT_EQ(sharedTableCount(), 1u);
  EXPECT_EQ(sharedTableReferences(path.c_str(), "a"), objects.size());
  for (void* t : objects) {
    ASSERT_NE(t, nullptr);
    // 1.0 is a row of the table, so the result is that row's 3 whatever the interpolation does
    // between rows.
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 1.0), 3.0);
    ModelicaStandardTables_CombiTable1D_close(t);
  }
  EXPECT_EQ(sharedTableCount(), 0u);
}

TEST(SharedCache, ForcedReadOfASharedTableIsRefused) {
  const std::string path = ttest::writeFile("unique.txt", "#1\ndouble a(2,2)\n0 1\n1 3\n");
  void* t1 = open(path, "a");
  void* t2 = open(path, "a");
  // The file changes behind the open objects. Had the new values been taken, the lookups at 0.5
  // below would give 200 instead of 2.
  ttest::writeFile("unique.txt", "#1\ndouble a(2,2)\n0 100\n1 300\n");
  // The 1 forces a re-read. Replacing the values would change them under t2 as well, so it is
  // refused while the entry has two users.
  const std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_read(t1, 1, 0); });
  EXPECT_NE(e.find("Not possible to update shared table \"a\" from \"" + path +
                   "\": File and table name must be unique.\n"),
            std::string::npos)
      << e;
  // Entry and users unchanged.
  EXPECT_EQ(sharedTableReferences(path.c_str(), "a"), 2u);
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t1, 1, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t2, 1, 0.5), 2.0);
  // Without force nothing is read.
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_read(t1, 0, 0), 1.0);
  ModelicaStandardTables_CombiTable1D_close(t1);
  ModelicaStandardTables_CombiTable1D_close(t2);
  EXPECT_EQ(sharedTableCount(), 0u);
}

TEST(SharedCache, ForcedReadOfTheOnlyUserReplacesValuesAndSplines) {
  const std::string path = ttest::writeFile("reread.txt", "#1\ndouble a(3,2)\n0 0\n1 1\n2 4\n");
  CombiTable1D* t = (CombiTable1D*)open(path, "a", 2);
  EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 2.0), 4.0);
  // A longer table: the lookups beyond the old rows use new coefficients.
  ttest::writeFile("reread.txt", "#1\ndouble a(5,2)\n0 0\n1 1\n2 4\n3 9\n4 16\n");
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_read(t, 1, 0), 1.0);
  EXPECT_EQ(t->rowCount, 5u);
  // The rows follow x squared, and 3.5 squared is 12.25. Linear interpolation between 9 and 16
  // would give 12.5, so the result proves that splines were built from the new rows.
  EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 3.5), 12.25, 1e-12);
  EXPECT_EQ(sharedTableCount(), 1u);
  EXPECT_EQ(sharedTableReferences(path.c_str(), "a"), 1u);

  // A re-read that fails validation leaves the object without values,
  // never with the coefficients or sizes of the old table.
  ttest::writeFile("reread.txt", "#1\ndouble a(2,1)\n0\n1\n");
  std::string e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_read(t, 1, 0); });
  EXPECT_NE(e.find("Table matrix \"a(2,1)\" does not have appropriate dimensions"), std::string::npos) << e;
  EXPECT_EQ(t->values, nullptr);
  EXPECT_EQ(t->splineCoefficients, nullptr);
  // An object without values answers 0 instead of failing. It still holds its reference and must
  // still be closed.
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 3.5), 0.0);
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_maximumAbscissa(t), 0.0);
  EXPECT_EQ(sharedTableReferences(path.c_str(), "a"), 1u);

  ttest::writeFile("reread.txt", "#1\ndouble a(3,2)\n0 0\n2 1\n1 4\n");
  // Force is 0 here, but the object has no values since the failed re-read, so the file is read
  // all the same. The abscissae 0, 2, 1 are then refused.
  e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_read(t, 0, 0); });
  EXPECT_NE(e.find("are not strictly increasing"), std::string::npos) << e;

  // A file that cannot be read keeps the object as it was.
  ttest::writeFile("reread.txt", "#1\ndouble a(4,2)\n0 0\n1 1\n2 4\n3 9\n");
  EXPECT_EQ(ModelicaStandardTables_CombiTable1D_read(t, 0, 0), 1.0);  // no values: read again
  EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 2.5), 6.25, 1e-12);
  // The header promises four rows and the file has two. This fails while reading, before the old
  // values are given up, unlike the failed validation above, which leaves the object empty.
  ttest::writeFile("reread.txt", "#1\ndouble a(4,2)\n0 0\n1 1\n");
  e = ttest::errorOf([&] { ModelicaStandardTables_CombiTable1D_read(t, 1, 0); });
  EXPECT_NE(e.find("End-of-file reached"), std::string::npos) << e;
  EXPECT_EQ(t->rowCount, 4u);
  // Still 2.5 squared from the old rows; a linear result would be 6.5.
  EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 2.5), 6.25, 1e-12);

  ModelicaStandardTables_CombiTable1D_close(t);
  EXPECT_EQ(sharedTableCount(), 0u);
}

}  // namespace
