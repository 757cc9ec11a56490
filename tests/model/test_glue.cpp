// The model glue of one floor count: its reported counts and the three
// entries of the declaration chain with their null-array rules.
#include <gtest/gtest.h>

#include <vector>

#include "layout.h"
#include "qin_model.h"

namespace {

const korvel::Layout L(QTEST_FLOORS);

TEST(ModelGlue, CountsComeFromTheLayout) {
  const QinModelInfo& m = *qinModelInfo();
  EXPECT_EQ(m.floors, QTEST_FLOORS);
  const int got[] = {m.nx,   m.nx2,  m.nu,  m.ny,     m.nw,        m.np,          m.nsp,
                     m.nrel2, m.nrel, m.ncons, m.dae, m.nconstaux, m.nStringVars, m.QNLmax,
                     m.nMonitored, m.nPre, m.nStartGuess, m.nScratchReal, m.nScratchInt, m.nHomotopySave};
  const int want[] = {L.nx(),     L.nx2(),  L.nu(),   L.ny(),          L.nw(),          L.np(),
                      L.nsp(),    L.nrel2(), L.nrel(), 0,               0,               L.nc(),
                      L.nStringVars(), L.QNLmax(), L.nMonitored(), L.nPre(), L.nStartGuess(),
                      L.nScratchReal(), L.nScratchInt(), L.nHomotopySave()};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << "count " << i;
}

// A value the table never holds.
constexpr double kUnset = -12345.5;

struct Arrays {
  std::vector<double> X = std::vector<double>(L.nx(), kUnset), F = X, nominal = X;
  std::vector<double> DP = std::vector<double>(L.np(), kUnset), U = std::vector<double>(L.nu(), kUnset);
  std::vector<double> Y = std::vector<double>(L.ny(), kUnset), W = std::vector<double>(L.nw(), kUnset);
  std::vector<const char*> cuser = std::vector<const char*>(L.nsp(), nullptr);
};

bool untouched(const std::vector<double>& v) {
  for (double d : v)
    if (d != kUnset) return false;
  return true;
}
bool filled(const std::vector<double>& v) { return !untouched(v); }

TEST(ModelGlue, FullEntryFillsEveryArrayAndLeavesTheErrorWord) {
  Arrays a;
  int err = 7;
  declareNew2_(a.X.data(), a.F.data(), a.DP.data(), a.U.data(), a.Y.data(), a.W.data(), a.nominal.data(),
               a.cuser.data(), &err, 0, nullptr);
  EXPECT_EQ(err, 7);
  for (auto* v : {&a.X, &a.F, &a.DP, &a.U, &a.Y, &a.W, &a.nominal})
    for (double d : *v) ASSERT_NE(d, kUnset);
  for (const char* s : a.cuser) ASSERT_NE(s, nullptr);
  EXPECT_EQ(a.X[L.plantX()], 300.0);

  declareNew2_(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err, 1, nullptr);
  EXPECT_EQ(err, 7);
}

TEST(ModelGlue, NarrowEntriesFillStatesParametersInputsAndTextsOnly) {
  for (int which = 0; which < 2; ++which) {
    Arrays a;
    int err = 0;
    if (which == 0)
      declareNew_(a.X.data(), a.DP.data(), a.U.data(), a.cuser.data(), &err, 1, nullptr);
    else
      declare_(a.X.data(), a.DP.data(), a.U.data(), a.cuser.data(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(filled(a.X) && filled(a.DP) && filled(a.U));
    EXPECT_NE(a.cuser[L.attributionText()], nullptr);
    EXPECT_TRUE(untouched(a.F) && untouched(a.Y) && untouched(a.W) && untouched(a.nominal)) << which;
  }
}

}  // namespace
