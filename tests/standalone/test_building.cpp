// The building model's stand-alone program: its generated model declares
// no names, so every simulation ends at the model declaration, touching no
// file but the log and the control files.
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

#if QTEST_FLOORS == 10
const char* const kParameters =
    "(number of defined parameters          : 0,\n number of required parameters (SIG(6)): 3006)";
#else
const char* const kParameters =
    "(number of defined parameters          : 0,\n number of required parameters (SIG(6)): 497)";
#endif

TEST(BuildingProgram, EndsAtTheModelDeclaration) {
  stest::TempDir dir;
  dir.write("dsin.txt", "kept\n");
  dir.write("dsres.mat", "kept\n");
  const stest::Result r = stest::run(QTEST_STANDALONE_BUILDING, {"-s"}, dir);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("Not enough parameters defined"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kParameters), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAILED"), std::string::npos);
  const std::vector<std::string> expected = {"dsin.txt", "dslog.txt", "dsres.mat", "failure", "status"};
  EXPECT_EQ(dir.files(), expected);
  EXPECT_EQ(dir.read("dsres.mat"), "kept\n");
  EXPECT_EQ(dir.read("status"), "Failed\n\n");
}

}  // namespace
