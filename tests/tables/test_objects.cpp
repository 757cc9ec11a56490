// The model's table objects in the external-object slots of an instance,
// built and read through the compiled Modelica functions.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qin_model.h"
#include "tables_test.h"

namespace {

// Gives each test a fresh zeroed instance bound to the thread, plus the function data the compiled
// Modelica functions take. Tests fill the external-object slots through construct, and whatever
// they leave there is destroyed in TearDown.
class TableObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    did = (InstanceData*)calloc(1, qinInstanceDataSize());
    QINInitializeDid(did);
    // The instance has to be bound to the thread before QINGetFunctionData, which gets no instance
    // argument; the assertion below checks that both then share one slot array.
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
    ASSERT_EQ(sd.externalObjects, did->externalObjects);
    // A matrix of 0 rows and 2 columns stands in the constructor's matrix argument, since the
    // tests take their tables from files.
    dims[0] = 0;
    dims[1] = 2;
    empty.ndims = 2;
    empty.dims = dims;
    empty.data = nullptr;
  }
  void TearDown() override {
    // As the kernel does when the instance closes: last slot first.
    for (int i = QIN_EXTERNAL_OBJECTS - 1; i >= 0; --i) {
      ExternalObjectSlot& s = did->externalObjects[i];
      void* o = s.object;
      // The slot is cleared before the destructor runs, so nothing can reach the object through
      // the slot while it is being destroyed.
      s.object = nullptr;
      if (o && s.destructor) s.destructor(o);
      s.destructor = nullptr;
    }
    // The thread must let go of the instance before its memory is freed. The destructors above
    // still need the binding, so it ends after the loop.
    QINPropagateDidToThread(nullptr);
    free(did);
    // Two slots can share one table read from a file; a count above zero here means that some
    // object did not give up its reference.
    EXPECT_EQ(sharedTableCount(), 0u);
  }
  // Wraps the caller's memory without copying it, so data and n must outlive the call that uses
  // the array.
  IntegerArray ints(int* data, int* n) {
    IntegerArray a;
    a.ndims = 1;
    a.dims = n;
    a.data = data;
    return a;
  }
  // The model's construction of a table from the resources directory (the
  // frame holds nothing with a destructor: errors unwind across it).
  int construct(const char* table, const char* file, int slot, int* cols, int n, int recreate = 1) {
    // Nothing is put between directory and file name, so the directory text must end with a slash.
    // The expected messages hold for a directory set without one as well as for one set with it.
    snprintf(path, sizeof path, "%s%s", quillrunResources2(did), file);
    const bool empty_ = Modelica_Utilities_Strings_isEmpty(path, &sd) != 0;
    const char* fileName = (!empty_ && strcmp(path, "NoName") != 0) ? path : "NoName";
    // The array keeps a pointer to the count, so it lives in the fixture rather than in a
    // temporary.
    nCols = n;
    return Modelica_Blocks_Types_ExternalCombiTable1D_M(table, fileName, 2, 2, 1, slot, empty, ints(cols, &nCols),
                                                        recreate, &sd);
  }
  InstanceData* did = nullptr;
  char path[2048];
  StackData sd;
  int dims[2];
  int nCols = 0;
  RealArray empty;
};

// One-based columns of the site file; column 1 is both the abscissa and a selected column.
int kSiteCols[] = {1, 2, 3};
int kWeatherCols[] = {5, 6, 3, 8, 9, 4, 7};

TEST_F(TableObjects, SiteAndWeatherTablesFromTheResourcesDirectory) {
  quillrunSetResources2(did, QIN_RESOURCES_SRC);
  // Emptied first, so the "loading" messages checked below can come just from these two
  // constructions.
  qtest::clearSink();
  // The constructor answers the number of the slot it filled, which the lookups then take as their
  // first argument.
  EXPECT_EQ(construct("tabInfo", "geolocation.txt", 0, kSiteCols, 3), 0);
  EXPECT_EQ(construct("tabData", "weather.txt", 1, kWeatherCols, 7), 1);
  EXPECT_TRUE(qtest::sinkHas("... loading \"tabInfo\" from \"" QIN_RESOURCES_SRC "/geolocation.txt\""));
  EXPECT_TRUE(qtest::sinkHas("... loading \"tabData\" from \"" QIN_RESOURCES_SRC "/weather.txt\""));
  EXPECT_EQ(sd.mcallNameTop[0], nullptr);  // every frame restored its name

  // The site table is one row (latitude, longitude, meridian): its
  // "abscissa" is the latitude and every position answers its value.
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmin_M(0, &sd), 50.11);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmax_M(0, &sd), 50.11);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmin_M(1, &sd), 0.0);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmax_M(1, &sd), 8761.0);
  // Far outside the single abscissa 50.11, to show that u has no influence on a table of one row.
  const double u = 1234567.0;
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DValue_M(0, 1, &sd, u), 50.11);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DValue_M(0, 2, &sd, u), -8.68);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DValue_M(0, 3, &sd, u), -15.0);

  // Weather positions 1..7 are file columns 5, 6, 3, 8, 9, 4, 7: at a row's
  // abscissa the Akima table answers the row itself.
  size_t rows = 0, cols = 0;
  // Reads the file again without a table object, as the reference for the lookups; it belongs to
  // the test and goes back through ModelicaIO_freeRealTable.
  double* raw = ModelicaIO_readRealTable(QIN_RESOURCES_SRC "/weather.txt", "tabData", &rows, &cols, 0);
  ASSERT_EQ(cols, 9u);
  for (int row : {1, 13, 4000, 8761}) {
    for (int k = 0; k < 7; ++k) {
      // row serves as u and as zero-based row index, which works because the abscissa counts up
      // from 0 in steps of 1. Position 1 is file column 5, so at row 13 it is compared with raw[13
      // * 9 + 4].
      EXPECT_NEAR(Modelica_Blocks_Tables_Internal_getTable1DValue_M(1, k + 1, &sd, row),
                  raw[row * 9 + kWeatherCols[k] - 1], 1e-9)
          << row << " " << k;
    }
  }
  ModelicaIO_freeRealTable(raw);
}

// Damaged resources: a missing or unreadable site or weather file, and a
// number the model would read that is not finite, are errors naming the
// file (and the row and column); nothing is left in the slot.
TEST_F(TableObjects, DamagedSiteAndWeatherFilesAreErrorsNamingTheFile) {
  const std::string dir = ttest::tempDir() + "/resources_damaged/";
  mkdir(dir.c_str(), 0700);
  quillrunSetResources2(did, dir.c_str());
  const std::string site = dir + "geolocation.txt", weather = dir + "weather.txt";
  struct Case {
    const char* what;
    const char* siteText;     // null: no file; "": a directory of that name
    const char* weatherText;
    int failingSlot;
    std::string message;
  };
  // The cases below store c_str() pointers into these strings, so the strings must outlive them.
  const std::string goodSite = "#1\ndouble tabInfo(1,3)\n50.11 -8.68 -15\n";
  const std::string rows = "0 0 1 0 5 6 7 8 9\n1 0 1 0 5 6 7 8 9\n2 0 1 0 5 6 7 8 9\n";
  const std::string goodWeather = "#1\ndouble tabData(3,9)\n" + rows;
  const std::string nanWeather = "#1\ndouble tabData(3,9)\n0 0 1 0 5 6 7 8 9\n1 0 1 0 nan 6 7 8 9\n2 0 1 0 5 6 7 8 9\n";
  // 1e400 is beyond the range of a double and is read as infinity, so the message shows inf rather
  // than the text of the file.
  const std::string hugeWeather = "#1\ndouble tabData(3,9)\n0 0 1 0 5 6 7 8 9\n1 0 1 0 5 6 7 8 9\n2 0 1 0 5 6 1e400 8 9\n";
  // Column 2 is neither the abscissa nor in kWeatherCols, so its NaN must not stop the
  // construction.
  const std::string unusedNan = "#1\ndouble tabData(3,9)\n0 nan 1 0 5 6 7 8 9\n1 0 1 0 5 6 7 8 9\n2 0 1 0 5 6 7 8 9\n";
  const Case cases[] = {
      {"no weather file", goodSite.c_str(), nullptr, 1,
       "Not possible to open file \"" + weather + "\": No such file or directory"},
      {"no site file", nullptr, goodWeather.c_str(), 0,
       "Not possible to open file \"" + site + "\": No such file or directory"},
      {"weather file is a directory", goodSite.c_str(), "", 1,
       "Not possible to open file \"" + weather + "\": not a regular file"},
      {"NaN in a weather column the model reads", goodSite.c_str(), nanWeather.c_str(), 1,
       "Table matrix \"tabData(3,9)\" from file \"" + weather +
           "\": the value in row 2, column 5 (=nan) is not a finite number."},
      {"weather number out of range", goodSite.c_str(), hugeWeather.c_str(), 1,
       "Table matrix \"tabData(3,9)\" from file \"" + weather +
           "\": the value in row 3, column 7 (=inf) is not a finite number."},
      {"NaN in a column the model does not read", goodSite.c_str(), unusedNan.c_str(), -1, ""},
  };
  // Puts a path into the state a case asks for. What the previous case left is removed first, with
  // rmdir or unlink depending on its type, because a directory left in place would make the fopen
  // fail.
  auto place = [](const std::string& path, const char* text) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    if (!text) return;
    if (!*text) {
      mkdir(path.c_str(), 0700);
      return;
    }
    FILE* f = fopen(path.c_str(), "w");
    fputs(text, f);
    fclose(f);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(site, c.siteText);
    place(weather, c.weatherText);
    const std::string e0 = ttest::errorOf([&] { construct("tabInfo", "geolocation.txt", 0, kSiteCols, 3); });
    // Runs even if the site table failed, so that each case also shows that the undamaged file
    // still loads.
    const std::string e1 = ttest::errorOf([&] { construct("tabData", "weather.txt", 1, kWeatherCols, 7); });
    if (c.failingSlot < 0) {
      EXPECT_EQ(e0, "<no error>");
      EXPECT_EQ(e1, "<no error>");
    } else {
      const std::string& e = c.failingSlot == 0 ? e0 : e1;
      EXPECT_NE(e.find(c.message), std::string::npos) << e;
      EXPECT_EQ(did->externalObjects[c.failingSlot].object, nullptr);
      EXPECT_EQ(c.failingSlot == 0 ? e1 : e0, "<no error>");
    }
    // Empties the slots between cases, so that the next case starts without objects or shared
    // tables from the files just replaced.
    for (int i = QIN_EXTERNAL_OBJECTS - 1; i >= 0; --i) {
      ExternalObjectSlot& s = did->externalObjects[i];
      void* o = s.object;
      s.object = nullptr;
      if (o && s.destructor) s.destructor(o);
    }
  }
  place(site, nullptr);
  place(weather, nullptr);
  // rmdir removes only empty directories, so both files have to go first.
  rmdir(dir.c_str());
}

// Destructor that checks the slot no longer holds the object it destroys.
ExternalObjectSlot* gWatched;
int gWatchedCalls;
// A destructor receives nothing but the object, so the slot to watch comes through gWatched. It
// still closes the object; otherwise the shared table would keep its reference and TearDown would
// fail.
void watchingDestructor(void* object) {
  ++gWatchedCalls;
  EXPECT_NE(gWatched->object, object);
  ModelicaStandardTables_CombiTable1D_close(object);
}

TEST_F(TableObjects, RecreateKeepOrReplace) {
  // This local string hides the fixture's path buffer. It must spell the same file name as
  // construct builds, because sharedTableReferences looks the table up by it.
  const std::string path = ttest::writeFile("obj.txt", "#1\ndouble t(2,2)\n0 1\n1 2\n");
  quillrunSetResources2(did, ttest::tempDir().c_str());
  int col[] = {2};
  construct("t", "obj.txt", 0, col, 1);
  void* first = did->externalObjects[0].object;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(did->externalObjects[0].destructor, &Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M);

  // recreate 0 with a filled slot: the old object stays, arguments ignored.
  EXPECT_EQ(construct("nothere", "nothere.txt", 0, col, 1, 0), 0);
  EXPECT_EQ(did->externalObjects[0].object, first);

  // recreate 1: the old destructor runs first and never sees its object in
  // the slot.
  gWatched = &did->externalObjects[0];
  gWatchedCalls = 0;
  // Swapped in on the filled slot, so that the next construction has to run it on the old object.
  did->externalObjects[0].destructor = watchingDestructor;
  construct("t", "obj.txt", 0, col, 1);
  EXPECT_EQ(gWatchedCalls, 1);
  EXPECT_NE(did->externalObjects[0].object, nullptr);
  // One reference belongs to the new object; 2 would mean that the old one was never released.
  EXPECT_EQ(sharedTableReferences(path.c_str(), "t"), 1u);

  // A stale pointer in a slot without destructor is dropped, not destroyed.
  did->externalObjects[1].object = reinterpret_cast<void*>(0x10);
  // Without a destructor the slot counts as not filled, so a table is built even with recreate 0.
  // Following the pointer 0x10 would crash.
  did->externalObjects[1].destructor = nullptr;
  construct("t", "obj.txt", 1, col, 1, 0);
  EXPECT_NE(did->externalObjects[1].object, reinterpret_cast<void*>(0x10));
  // Slots 0 and 1 now hold separate objects that share the one table read from the file.
  EXPECT_EQ(sharedTableReferences(path.c_str(), "t"), 2u);
  EXPECT_DOUBLE_EQ(Modelica_Blocks_Tables_Internal_getTable1DValue_M(1, 1, &sd, 0.5), 1.5);
}

TEST_F(TableObjects, EmptySlotsAnswerZeroAndBadIndicesAreErrors) {
  // A slot whose construction answered no object.
  did->externalObjects[0].destructor = &Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M;
  // A null object is no error, unlike a slot number that does not exist: the lookup and both
  // abscissa limits answer 0.
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DValue_M(0, 1, &sd, 3.0), 0.0);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmin_M(0, &sd), 0.0);
  EXPECT_EQ(Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmax_M(0, &sd), 0.0);

  // The model has slots 0 and 1, so 2 is the first number past the end.
  for (int slot : {-1, 2, 1000}) {
    const std::string e =
        ttest::errorOf([&] { Modelica_Blocks_Tables_Internal_getTable1DValue_M(slot, 1, &sd, 0.0); });
    EXPECT_NE(e.find("The external object " + std::to_string(slot) + " does not exist"), std::string::npos) << e;
    EXPECT_NE(e.find("Modelica.Blocks.Tables.Internal.getTable1DValue"), std::string::npos) << e;
  }
  // 3e9 lies beyond the largest 32-bit integer, 2147483647; converting such a value or a NaN to
  // int is undefined in C++, so it has to be caught before the cast.
  for (double v : {(double)NAN, (double)INFINITY, 3e9, -3e9}) {
    EXPECT_NE(ttest::errorOf([&] { QinTableIndexFromReal(v); }).find("is not a valid integer"), std::string::npos);
  }
  EXPECT_EQ(QinTableIndexFromReal(1.9), 1);
  // The fraction is cut off toward zero; rounding down would give -1, an invalid slot.
  EXPECT_EQ(QinTableIndexFromReal(-0.5), 0);

  // An error in construction names the constructor on the function stack
  // and leaves the slot without object.
  quillrunSetResources2(did, ttest::tempDir().c_str());
  int col[] = {2};
  const std::string e = ttest::errorOf([&] { construct("t", "absent.txt", 1, col, 1); });
  EXPECT_NE(e.find("Not possible to open file"), std::string::npos) << e;
  EXPECT_NE(e.find("The stack of functions is:\nModelica.Blocks.Types.ExternalCombiTable1D"), std::string::npos) << e;
  EXPECT_EQ(did->externalObjects[1].object, nullptr);
}

// The destructor gets no function data, so it finds the stack of function names through the
// thread. A name and a call flag set beforehand show that it puts both back.
TEST_F(TableObjects, DestructorUsesTheThreadRecord) {
  const std::string path = ttest::writeFile("d.txt", "#1\ndouble t(2,2)\n0 1\n1 2\n");
  quillrunSetResources2(did, ttest::tempDir().c_str());
  int col[] = {2};
  construct("t", "d.txt", 0, col, 1);
  ThreadRuntimeData* td = qinThreadData();
  CallNameNode outer = {"outer", td->callNameTop};
  td->callNameTop = &outer;
  td->callFlag = 5;
  void* o = did->externalObjects[0].object;
  // Cleared by hand, as the object is destroyed directly below; otherwise TearDown would destroy
  // it a second time.
  did->externalObjects[0].object = nullptr;
  Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M(o);
  EXPECT_EQ(td->callNameTop, &outer);
  EXPECT_EQ(td->callFlag, 5);
  EXPECT_EQ(sharedTableCount(), 0u);
  // outer lives on this function's stack and must be unlinked before the test returns, or the
  // thread's record would point to a dead frame.
  td->callNameTop = outer.next;
  td->callFlag = 0;
}

TEST_F(TableObjects, BooleanVectorsAndEmptyStrings) {
  int values[] = {1, 1, 0, 1};
  struct {
    int n;
    // An empty vector answers 0, not the 1 that logic would suggest. Length 4 shows that a true
    // element after the false one does not bring the result back to 1.
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}};
  for (const auto& c : cases) {
    // The array needs a pointer to a modifiable int, and c is const, so the length is copied.
    int n = c.n;
    EXPECT_EQ(Modelica_Math_BooleanVectors_allTrue(&sd, ints(values, &n)), c.expected) << c.n;
  }
  EXPECT_EQ(Modelica_Utilities_Strings_isEmpty("", &sd), 1);
  EXPECT_EQ(Modelica_Utilities_Strings_isEmpty(" \t \n", &sd), 1);
  EXPECT_EQ(Modelica_Utilities_Strings_isEmpty("  x ", &sd), 0);
  // The function calls above must have taken their own names off the stack again, leaving it
  // empty.
  EXPECT_EQ(*sd.mcallNameTop, nullptr);
}

}  // namespace
