// The option store, the registry lookups and the DSblock listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "quillrun.h"

namespace {

// Calls the entries directly and checks what they write through their arguments, together with the
// messages they print. The fixture routes messages into seen through capture, then calls aadcc1_
// so that each test starts from a reset store; joined turns the collected messages into one text
// to search. Teardown puts the earlier callback back before it frees the driver state of the
// current simulator.
std::vector<std::string> seen;
// An int by address for the by-address entries.
const int* num(int v) {
  static int store[16];
  // The slots are reused in turn: the 17th call gets index 16 % 16 = 0 again. A pointer therefore
  // keeps its value for the next 15 calls, more than enough for the four used in one call below.
  static int next = 0;
  int* p = &store[next++ % 16];
  *p = v;
  return p;
}
int capture(int, const char* text) {
  seen.push_back(text ? text : "");
  return 0;
}
std::string joined() {
  std::string all;
  for (const std::string& m : seen) all += m + "\n";
  return all;
}

struct OptionStore : ::testing::Test {
  QuillrunMessageCallback previous = nullptr;
  void SetUp() override {
    seen.clear();
    previous = aprintSetMessageCallback(capture);
    // Starts nonzero so that a call that leaves err untouched fails the check.
    int err = 1;
    aadcc1_(&err);
    ASSERT_EQ(err, 0);
  }
  void TearDown() override {
    aprintSetMessageCallback(previous);
    dsDriverFree(quillrunCurrentSimulator());
  }
};

TEST_F(OptionStore, RunValuesByType) {
  double v = -1.0;
  int err = -1;
  blosid_(num(4), &v, &err);
  EXPECT_EQ(v, 1e-10);
  EXPECT_EQ(err, 0);
  blosid_(num(0), &v, &err);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(err, 1);
  EXPECT_NE(joined().find("Input argument TYPE (=0) has to be 0, 1, 2, 3 or 4."), std::string::npos) << joined();
  const double reals[5] = {1e-12, 0.5, 10.0, 1e-9, 1e-6};
  const int ints[4] = {3, 7, 30, 1};
  aadccv_(reals, ints);
  // TYPE counts from 1, so 5 picks reals[4] = 1e-6 and, in the integer lookup, 4 picks ints[3] =
  // 1.
  blosid_(num(5), &v, &err);
  EXPECT_EQ(v, 1e-6);
  int i = -1;
  blosii_(num(4), &i, &err);
  EXPECT_EQ(i, 1);
  seen.clear();
  blosii_(num(5), &i, &err);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(err, 1);
  EXPECT_NE(joined().find("Input argument TYPE (=5) has to be 1, 2 or 3."), std::string::npos) << joined();
}

TEST_F(OptionStore, OutputIncrementAndTexts) {
  int flag = -1;
  double inc = -1.0;
  blosit_(&flag, &inc);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(inc, 0.0);
  const double half = 0.5;
  blosst_(&half);
  blosit_(&flag, &inc);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(inc, 0.5);
  int err = 0;
  aadcc1_(&err);
  blosit_(&flag, &inc);
  EXPECT_EQ(flag, 0);
  // The text comes back padded with blanks to the length passed in, with no room for a terminator,
  // so the comparisons give the length explicitly.
  char text[10];
  int length = 0, kind = -1;
  aadcm2_(text, &length, &kind, 10);
  EXPECT_EQ(std::string(text, 10), std::string(10, ' '));
  EXPECT_EQ(length, 1);
  EXPECT_EQ(kind, 0);
  char d[6], v[3];
  aadcd1_(d, v, 6, 3);
  EXPECT_EQ(std::string(d, 6), "      ");
  double e[8];
  int m[6], g = -1, k = -1;
  aadcc5_(e, m, &g, &k);
  EXPECT_EQ(e[5], 1e-4);
  EXPECT_EQ(m[3], 3);
  EXPECT_EQ(m[4], 2);
  EXPECT_EQ(g, 0);
}

TEST_F(OptionStore, RegistryLookups) {
  // Two entries of 8 characters laid end to end; the trailing arguments of the calls give the text
  // lengths.
  const char names[] = "dsblock other   ";
  int number = 0, err = -1;
  aadca1_("   ", &number, names, num(2), &err, 3, 8);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(err, 0);
  aadca1_("dsblock", &number, names, num(2), &err, 7, 8);
  EXPECT_EQ(number, 1);
  aadca1_("nosuch", &number, names, num(2), &err, 6, 8);
  EXPECT_EQ(err, 1);
  EXPECT_NE(joined().find("DSblock nosuch is not defined."), std::string::npos) << joined();
  char out[8 * 11];
  std::string table(8 * 11, 's');
  // out really has room for 11 names; the size argument says 10, so the refusal must come from
  // comparing that number with the 11 entries of table.
  aadca3_(num(1), out, num(10), num(1), table.c_str(), num(11), &err, 8, 8);
  EXPECT_EQ(err, 1);
  EXPECT_NE(joined().find("(dim(SUBNAM) = 10; required dimensions = 11)."), std::string::npos) << joined();
  aadca2_(num(3), out, names, num(2), &err, 8, 8);
  EXPECT_EQ(err, 1);
  EXPECT_NE(joined().find("Block identifier IDBLO (= 3) is not in the range\n1 <= IDBLO <= 2."), std::string::npos);
}

TEST_F(OptionStore, ListingOfABlockWithOnlyParameters) {
  const int sig[6] = {0, 0, 0, 0, 0, 4};
  int dim[16] = {};
  dim[5] = 4;
  aadclb_("dsblock ", num(0), num(3), num(0), num(0), sig, dim, 8);
  int status = -1;
  aadcli_(" ", num(0), &status, 1);
  EXPECT_EQ(status, 0);
  const std::string all = joined();
  EXPECT_NE(all.find("   Model type              : ? ? ? ? ?"), std::string::npos) << all;
  EXPECT_NE(all.find("   Parameter               : 4"), std::string::npos) << all;
  EXPECT_NE(all.find("   Double  parameter  DP   : 4"), std::string::npos) << all;
  EXPECT_NE(all.find("Only one model of DSblock possible"), std::string::npos);
  EXPECT_NE(all.find("Model parameters:"), std::string::npos);
  // Sections without entries are left out of the listing.
  EXPECT_EQ(all.find("Signal definitions:"), std::string::npos);
}

}  // namespace
