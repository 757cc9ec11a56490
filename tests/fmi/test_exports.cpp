// Every library loads from its FMU tree, exports the 44 functions in one
// version named after its identifier and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fmu_host.h"
#include "identity.h"

namespace {

// Checks the symbol interface of the built libraries from two sides: nm reads the file on disk,
// and FmuLibrary looks names up in the loaded image. The floor counts below feed both the
// parameterized export test and the GUID test, while the remaining tests pick their own pairs.
// Parsed names are gathered in sets, so the order in which nm or the list file gives them does not
// matter.
const int kFloors[] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

// A list file that cannot be opened gives an empty set, which the count of 44 in the export test
// turns into a failure.
std::set<std::string> readExportList() {
  std::set<std::string> names;
  std::ifstream in(QTEST_EXPORT_LIST);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) names.insert(line);
  return names;
}

// Dynamic symbols defined by the library, as "name@version".
std::set<std::string> definedDynamicSymbols(const std::string& path) {
  // If the command cannot be started the set stays empty, so the comparison with the expected
  // names fails instead of passing unnoticed.
  std::set<std::string> out;
  std::string cmd = "nm -D --defined-only --with-symbol-versions '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[1024];
  while (fgets(buf, sizeof buf, p)) {
    std::istringstream ls(buf);
    std::string addr, type, name;
    ls >> addr >> type >> name;
    // nm prints address, type and name; a line with fewer than three fields leaves the name empty
    // and is skipped.
    if (!name.empty()) out.insert(name);
  }
  pclose(p);
  return out;
}

class Exports : public ::testing::TestWithParam<int> {};

TEST_P(Exports, LoadsAndExportsExactlyTheFmiFunctions) {
  const int n = GetParam();
  const std::string id = korvel::modelIdentifier(n);
  qtest::FmuLibrary lib(qtest::fmuDir(id));
  ASSERT_TRUE(lib.ok()) << lib.error();
  EXPECT_STREQ(lib.fmi2GetVersion(), "2.0");
  EXPECT_STREQ(lib.fmi2GetTypesPlatform(), "default");

  std::set<std::string> expected;
  // nm joins a symbol to its default version with "@@", so fmi2DoStep is expected as
  // "fmi2DoStep@@" followed by the model identifier.
  for (const std::string& f : readExportList()) expected.insert(f + "@@" + id);
  std::set<std::string> actual;
  for (const std::string& s : definedDynamicSymbols(lib.libraryPath()))
    if (s != id + "@@" + id && s != id) actual.insert(s);  // the version node itself
  // Checked apart from the comparison, because two empty sets would be equal.
  EXPECT_EQ(expected.size(), 44u);
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(AllFloorCounts, Exports, ::testing::ValuesIn(kFloors));

TEST(Exports, GuidsAreDistinctAndBraced) {
  std::set<std::string> seen;
  for (int n : kFloors) {
    std::string g = korvel::modelGuid(n);
    // 36 characters of GUID text and the two braces.
    EXPECT_EQ(g.size(), 38u) << g;
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    EXPECT_TRUE(seen.insert(g).second) << g;
  }
}

TEST(Exports, TwoLibrariesSideBySideKeepTheirOwnFunctions) {
  qtest::FmuLibrary a(qtest::fmuDir(korvel::modelIdentifier(10)));
  qtest::FmuLibrary b(qtest::fmuDir(korvel::modelIdentifier(3)));
  ASSERT_TRUE(a.ok() && b.ok());
  // Both libraries export the same names; equal addresses would mean that calls meant for one
  // model run the code of the other.
  EXPECT_NE((void*)a.fmi2Instantiate, (void*)b.fmi2Instantiate);
  EXPECT_NE((void*)a.fmi2GetVersion, (void*)b.fmi2GetVersion);
}

// The standalone program is linked into every library, hidden; loading a
// library and calling it leaves the process's signal handlers alone.
TEST(Exports, StandaloneProgramIsInsideHiddenAndTouchesNoHandler) {
  struct sigaction intBefore, termBefore, intAfter, termAfter;
  sigaction(SIGINT, nullptr, &intBefore);
  sigaction(SIGTERM, nullptr, &termBefore);
  for (int n : {10, 1}) {
    qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(n)));
    ASSERT_TRUE(lib.ok()) << lib.error();
    EXPECT_STREQ(lib.fmi2GetVersion(), "2.0");
    EXPECT_EQ(lib.symbol("quillrunMain"), nullptr);
    EXPECT_EQ(lib.symbol("ds_res_int"), nullptr);
    bool inside = false;
    // Without -D, nm lists the full symbol table, which also holds local symbols; the lower-case
    // type t marks a function that is in the code but not visible outside.
    FILE* p = popen(("nm '" + lib.libraryPath() + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[1024];
    while (fgets(buf, sizeof buf, p)) {
      std::istringstream ls(buf);
      std::string addr, type, name;
      ls >> addr >> type >> name;
      if (name == "quillrunMain") inside = type == "t";
    }
    pclose(p);
    EXPECT_TRUE(inside) << n;
  }
  sigaction(SIGINT, nullptr, &intAfter);
  sigaction(SIGTERM, nullptr, &termAfter);
  EXPECT_EQ(intAfter.sa_handler, intBefore.sa_handler);
  EXPECT_EQ(termAfter.sa_handler, termBefore.sa_handler);
}

}  // namespace
