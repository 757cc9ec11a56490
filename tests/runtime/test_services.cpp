// Resources directory, library path, clocks, record constructors and the
// small model functions.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "qin_records.h"
#include "runtime_test.h"

namespace {

// Each test has its own instance, which is not made current for the thread: the functions under
// test get it as an argument.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override { did = rtest::newInstance(); }
  void TearDown() override { free(did); }
  // The directory an instance gets from a resource location, the way the
  // instantiation passes it on.
  std::string fromUri(const char* uri) {
    // Emptied first, so a location that yields no path reads as an empty directory and not as the
    // one from the call before.
    did->resources[0] = '\0';
    const char* path = qinFileUriPath(uri);
    if (path) quillrunSetResources2(did, path);
    return did->resources;
  }
  InstanceData* did = nullptr;
};

// A closing slash is added unless there is one, and a host is kept as //host. Escapes are decoded,
// so %41 becomes A. In x%00y%zzz the zero byte and the invalid %zz are dropped, which leaves xyz,
// whereas an escape cut off by the end loses only its percent sign.
TEST_F(Resources, FileUris) {
  struct Case {
    const char* uri;
    const char* dir;
  } cases[] = {
      {"file:///tmp/r", "/tmp/r/"},
      {"file:/tmp/r", "/tmp/r/"},
      {"file:///tmp/a%20b", "/tmp/a b/"},
      {"file://host/res", "//host/res/"},
      {"file:///tmp/my%20fmu/resources", "/tmp/my fmu/resources/"},
      {"file:///r/", "/r/"},
      {"file:///x%41y", "/xAy/"},
      {"file:///x%00y%zzz", "/xyz/"},
      {"file:///end%4", "/end4/"},
      {"file:///end%", "/end/"},
      {"http://host/r", ""},
      {"file:relative", ""},
      {nullptr, ""},
      {"file:///%00", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(fromUri(c.uri), c.dir) << (c.uri ? c.uri : "null");
}

TEST_F(Resources, TooLongLocationsFallBackToTheDefault) {
  // With the added slash and the terminator this path takes 1024 bytes, and one more character is
  // refused.
  std::string path = "/" + std::string(1021, 'p');  // 1022 characters: accepted
  quillrunSetResources2(did, path.c_str());
  EXPECT_EQ(std::string(did->resources), path + "/");
  path += "q";  // 1023 characters: refused
  quillrunSetResources2(did, path.c_str());
  // A refused location also clears the directory set before it, and the empty text is what makes
  // the lookup fall back to the default.
  EXPECT_STREQ(did->resources, "");
  EXPECT_STREQ(quillrunResources2(did), quillrunResources());
}

TEST(ResourcesDefault, CutsThreeComponents) {
  struct Case {
    const char* lib;
    const char* dir;
  } cases[] = {
      {"/opt/fmu/binaries/linux64/M.so", "/opt/fmu/resources/"},
      {"C:\\fmu\\binaries\\win64\\M.dll", "C:\\fmu\\resources/"},
      {"binaries/linux64/M.so", "binariesresources/"},
      {"linux64/M.so", "linux64resources/"},
      {"M.so", "M.soresources/"},
  };
  for (const Case& c : cases) {
    char buf[QIN_RESOURCE_PATH_LEN];
    snprintf(buf, sizeof buf, "%s", c.lib);
    qinResourcesBesideLibrary(buf, sizeof buf);
    EXPECT_STREQ(buf, c.dir) << c.lib;
  }
  // The path and its terminator fill all 12 bytes. After the cut /a/ takes three, so 8 characters
  // of resources/ fit before the terminator.
  char small[12] = "/a/b/c/d.so";
  qinResourcesBesideLibrary(small, sizeof small);
  EXPECT_STREQ(small, "/a/resource");  // cut, never past the buffer
}

// dladdr names the executable that holds the run-time, and the default
// resources directory lies beside its grandparent folder.
TEST(ResourcesDefault, DerivedFromTheLibraryPath) {
  char self[PATH_MAX];
  // The call readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const char* lib = quillrunFMIPath();
  char resolved[PATH_MAX];
  // The link in /proc is already resolved, while the library name may be relative or pass through
  // links, so it is resolved before the two are compared.
  ASSERT_NE(realpath(lib, resolved), nullptr) << lib;
  EXPECT_STREQ(resolved, self);

  char expected[QIN_RESOURCE_PATH_LEN];
  snprintf(expected, sizeof expected, "%s", lib);
  qinResourcesBesideLibrary(expected, sizeof expected);
  EXPECT_STREQ(quillrunResources(), expected);
  EXPECT_STREQ(quillrunResources2(nullptr), expected);

  // An explicit default replaces it; unset, the fixed fallback applies.
  quillrunSetResources("/srv/x%2Fy");
  EXPECT_STREQ(quillrunResources(), "/srv/x/y/");
  quillrunSetResources(nullptr);
  EXPECT_STREQ(quillrunResources(), "QuillrunResources/");
}

TEST(Clocks, ProcessorTimeStartsOnceAtZero) {
  // The first call fixes the start and returns exactly 0, so nothing else in the process may call
  // MyCPUTime before this test.
  const double first = MyCPUTime(0, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(first, 0.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A result of -1 would show a thread that never stored its value. All four measure from the one
  // start, and the bound of 15 ms leaves some slack below the 20 ms slept.
  double later[4] = {-1, -1, -1, -1};
  std::thread ts[4];
  // The index is captured by value because the loop changes it while the threads run; each thread
  // writes its own element.
  for (int i = 0; i < 4; ++i) ts[i] = std::thread([&, i] { later[i] = MyCPUTime(0, 0, 0, nullptr, nullptr, nullptr); });
  for (auto& t : ts) t.join();
  for (double v : later) {
    EXPECT_GE(v, 0.015);
    EXPECT_LT(v, 60.0);
  }

  double start = 0;
  // With 0 as the second argument the reading is both stored in start and returned. The next call
  // passes 1 and measures from that stored start.
  const double now = QuillonTimerCounterSince(&start, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(start, now);
  EXPECT_GE(QuillonTimerCounterSince(&start, 1, 0, nullptr, nullptr, nullptr), 0.0);
  const double a = myclock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double b = myclock();
  // Microseconds; a loaded machine may oversleep, never undersleep.
  EXPECT_GE(b - a, 4.5e4);
  EXPECT_LT(b - a, 5e6);
}

// Known names have fixed codes and are matched by case, so Box is not box. Other text gives 200
// plus its leading integer: 12abc yields 212, and text without digits yields 200.
TEST(SmallFunctions, PackShape) {
  struct Case {
    const char* name;
    double code;
  } cases[] = {{"box", 101}, {"pipecylinder", 110}, {"tire", 112}, {"tyre", 112}, {"Box", 200},
               {"5", 205},   {"12abc", 212},        {"", 200}};
  for (const Case& c : cases) EXPECT_EQ(PackShape(c.name), c.code) << c.name;
}

TEST(SmallFunctions, PackMaterial) {
  // The values are packed as decimal digits, two each for the first three and one for the last: 1
  // gives 99, 0.5 gives 49, 0 gives 00 and 0.7 gives 6. Fractions are cut, values above 1 count as
  // 1, and negative values and NaN count as 0.
  EXPECT_EQ(PackMaterial(1, 0.5, 0, 0.7), 9949006.0);
  EXPECT_EQ(PackMaterial(0, 0, 0, 0), 0.0);
  EXPECT_EQ(PackMaterial(2, 2, 2, 2), 9999999.0);
  EXPECT_EQ(PackMaterial(NAN, -1, 0.1, 0.1), 90.0);
}

TEST(SmallFunctions, SpliceDerivative) {
  EXPECT_EQ(spliceFunctionF_der(3, 1, 1, 1, 5, 7, 0.2, 0), 5.0);    // x = deltax
  EXPECT_EQ(spliceFunctionF_der(3, 1, -2, 1, 5, 7, 0.2, 0), 7.0);   // below the band
  EXPECT_EQ(spliceFunctionF_der(3, 1, -1, -1, 5, 7, 0.2, 0), 5.0);  // negative deltax mirrors
  // A width of 0 turns the blend into a step: x = 0 still belongs to the lower side, and x = 0.1
  // to the upper.
  EXPECT_EQ(spliceFunctionF_der(3, 1, 0, 0, 5, 7, 0.2, 0), 7.0);
  EXPECT_EQ(spliceFunctionF_der(3, 1, 0.1, 0, 5, 7, 0.2, 0), 5.0);
  // In the middle of the band the two derivatives are averaged to 6, and the slope of the blend
  // adds 2 * 0.2 * pi/4, about 0.314.
  const double mid = spliceFunctionF_der(3, 1, 0, 1, 5, 7, 0.2, 0);
  EXPECT_NEAR(mid, (5.0 + 7.0) / 2 + (3.0 - 1.0) * 0.2 * (M_PI / 2) / 2, 1e-15);
}

TEST(SmallFunctions, RecordsAndStubs) {
  QilStruc0 s = QilStruc0_construct(300, 1e5);
  EXPECT_EQ(s.p, 1e5);
  EXPECT_EQ(s.T, 300);
  double v[2] = {1, 2}, w[2] = {3, 4};
  int d = 2;
  RealArray a = {1, &d, v}, b = {1, &d, w};
  QilStruc3 power;
  QilStruc3_construct(&power, a, b);
  // Pointers are compared, not contents: the record refers to the caller's data, which must
  // outlive it. The argument order differs from what the field names suggest, as the first array
  // lands in P.
  EXPECT_EQ(power.V_flow.data, w);
  EXPECT_EQ(power.P.data, v);
  QilStruc6 pump;
  QilStruc6_construct(&pump, 2, a, b);
  EXPECT_EQ(pump.n, 2);
  EXPECT_EQ(pump.dp.data, w);
  QilStruc1 peak;
  QilStruc1_construct(&peak, 1, 2, 3);
  EXPECT_EQ(peak.eta, 3);
  EXPECT_EQ(QilStruc7_construct(6), 6);
  EXPECT_EQ(QuillonNoInterrupt(), 0);
}

}  // namespace
