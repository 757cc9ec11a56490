// The model glue of one floor count: its reported counts and the three
// entries of the declaration chain with their null-array rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "layout.h"
#include "nonlinear/systems.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// The layout is built for the floor count that the build passes in QTEST_FLOORS. The member
// initialisers of Arrays below read their sizes from it, so it has to be defined before an Arrays
// is constructed.
const korvel::Layout L(QTEST_FLOORS);

TEST(ModelGlue, CountsComeFromTheLayout) {
  const QinModelInfo& m = *qinModelInfo();
  EXPECT_EQ(m.floors, QTEST_FLOORS);
  // The arrays got and want are matched by position: index 0 is nx in both, index 9 is ncons
  // against 0, index 11 is nconstaux against nc(). A count added to one must go in at the same
  // place in the other, and the number in a failure text is this index.
  const int got[] = {m.nx,   m.nx2,  m.nu,  m.ny,     m.nw,        m.np,          m.nsp,
                     m.nrel2, m.nrel, m.ncons, m.dae, m.nconstaux, m.nStringVars, m.QNLmax,
                     m.nMonitored, m.nPre, m.nStartGuess, m.nScratchReal, m.nScratchInt, m.nHomotopySave};
  // clang-format off
  const int want[] = {L.nx(),     L.nx2(),  L.nu(),   L.ny(),          L.nw(),          L.np(),
                      L.nsp(),    L.nrel2(), L.nrel(), 0,               0,               L.nc(),
                      L.nStringVars(), L.QNLmax(), L.nMonitored(), L.nPre(), L.nStartGuess(),
                      L.nScratchReal(), korvel::nlSystems(L).intEnd(), L.nHomotopySave()};
  // clang-format on
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << "count " << i;
  // The integer area holds the nonlinear systems' storage.
  EXPECT_GE(m.nScratchInt, L.nScratchInt());
}

// A value the table never holds.
constexpr double kUnset = -12345.5;

// Each number starts at kUnset and each text pointer at null, so a write by an entry shows up as a
// difference. F and nominal are copies of X and must stay behind it in the declaration, because
// members are initialised in that order.
struct Arrays {
  std::vector<double> X = std::vector<double>(L.nx(), kUnset), F = X, nominal = X;
  std::vector<double> DP = std::vector<double>(L.np(), kUnset), U = std::vector<double>(L.nu(), kUnset);
  std::vector<double> Y = std::vector<double>(L.ny(), kUnset), W = std::vector<double>(L.nw(), kUnset);
  std::vector<const char*> cuser = std::vector<const char*>(L.nsp(), nullptr);
};

// True when each element still holds kUnset; the comparison is exact, and an empty vector counts
// as untouched.
bool untouched(const std::vector<double>& v) {
  for (double d : v)
    if (d != kUnset) return false;
  return true;
}
// One changed element is enough here. A test that needs every element written has to loop over
// them itself, as the full entry's test does.
bool filled(const std::vector<double>& v) { return !untouched(v); }

TEST(ModelGlue, FullEntryFillsEveryArrayAndLeavesTheErrorWord) {
  Arrays a;
  // A nonzero start value makes a write of 0 visible as well as a write of an error code.
  int err = 7;
  declareNew2_(a.X.data(), a.F.data(), a.DP.data(), a.U.data(), a.Y.data(), a.W.data(), a.nominal.data(),
               a.cuser.data(), &err, 0, nullptr);
  EXPECT_EQ(err, 7);
  for (auto* v : {&a.X, &a.F, &a.DP, &a.U, &a.Y, &a.W, &a.nominal})
    for (double d : *v) ASSERT_NE(d, kUnset);
  for (const char* s : a.cuser) ASSERT_NE(s, nullptr);
  EXPECT_EQ(a.X[L.plantX()], 300.0);

  // With each array null the call has nothing to fill and must return with the error word as it
  // was; the flag before the last argument is 1 this time instead of 0.
  declareNew2_(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err, 1, nullptr);
  EXPECT_EQ(err, 7);
}

TEST(ModelGlue, NarrowEntriesFillStatesParametersInputsAndTextsOnly) {
  // Pass 0 takes declareNew_, pass 1 declare_, which has neither the flag nor the last pointer.
  // The arrays are made anew in each pass so that values from the first entry cannot satisfy the
  // checks on the second.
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

// Describe entry.  Word values the entry must leave alone.
constexpr int kKeep = -777;

TEST(DescribeEntry, SizesOfTheModel) {
  // All words start at kKeep, so the comparison further down proves both which words are written
  // and which are left to the caller.
  int sig[8], dim[20], info[3] = {kKeep, kKeep, kKeep};
  std::fill(std::begin(sig), std::end(sig), kKeep);
  std::fill(std::begin(dim), std::end(dim), kKeep);
  int option = 2, ierr = 0;
  qinTempData()->instanceQiErr = 5;  // stale word of an earlier call
  dsblockb_(&option, info, sig, dim, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(qinTempData()->instanceQiErr, 0);
  const int nz = L.nCrossings();
  // The fourth size is the constant 1; the others come from the layout.
  const std::vector<int> wantSig = {L.nx(), L.nu(), L.ny(), 1, L.nw(), L.np(), L.nAliasNames(), L.nAliasElements()};
  // Word 8 is the length of the real work record: the crossings, the states, outputs and
  // auxiliaries, and six words more. With ten floors that is 268 + 432 + 2 + 37839 + 6, which is
  // 268 + 38279.
  const std::vector<int> wantDim = {L.nx(), L.nu(), L.ny(),  nz,    L.nw(), L.np(), L.nrel2(),
                                    L.nPre(), nz + L.nx() + L.ny() + L.nw() + 6, kKeep, kKeep, L.nx(),
                                    0,        L.nScratchReal(), kKeep, L.nsp(), kKeep, kKeep, kKeep, kKeep};
  EXPECT_EQ(std::vector<int>(sig, sig + 8), wantSig);
  EXPECT_EQ(std::vector<int>(dim, dim + 20), wantDim);
  // The model form is the model's DAE flag (an ODE); the step-event and
  // Jacobian words stay the caller's.
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(info[1], kKeep);
  EXPECT_EQ(info[2], kKeep);
  // The expected vectors above come from the same layout the model may use, so the ten-floor build
  // also pins them to plain numbers. A shift in the layout would otherwise move both sides
  // together.
  if (QTEST_FLOORS == 10) {
    const std::vector<int> sig10 = {432, 92, 2, 1, 37839, 3006, 29488, 29488};
    EXPECT_EQ(wantSig, sig10);
    const std::vector<int> dim10 = {432,   92,    2,     268,   37839, 3006,  60,    1009,  268 + 38279, kKeep,
                                    kKeep, 432,   0,     43239, kKeep, 73,    kKeep, kKeep, kKeep,       kKeep};
    EXPECT_EQ(wantDim, dim10);
  }
}

TEST(DescribeEntry, DimensionRecordBasicRecordsAndStartValues) {
  const int nz = L.nCrossings();
  // The six-word real record starts behind the states, outputs, auxiliaries and crossings: 432 + 2
  // + 37839 + 268 = 38541 with ten floors.
  const size_t dOffset = (size_t)L.nx() + L.ny() + L.nw() + nz;
  std::vector<double> duser(dOffset + 6, 9.0);
  std::vector<int> iuser(20, 9);
  Arrays a;
  int ierr = 0;
  int option = 3;
  dsblockb_(&option, nullptr, nullptr, nullptr, nullptr, a.X.data(), nullptr, a.DP.data(), nullptr, nullptr,
            duser.data(), iuser.data(), (char**)a.cuser.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  // The four sizes fill iuser[0] to iuser[3]. The integer record starts at iuser[4], so its words
  // 5, 14 and 15 are iuser[9], iuser[18] and iuser[19]; the rest keep the 9 they were filled with.
  EXPECT_EQ(std::vector<int>(iuser.begin(), iuser.begin() + 4),
            (std::vector<int>{L.nx(), L.ny(), L.nw(), nz}));
  // The integer record follows the four sizes, the real one the result vectors.
  for (int w = 0; w < 16; ++w) EXPECT_EQ(iuser[4 + w], (w == 5 || w == 14 || w == 15) ? 0 : 9) << w;
  // A 9 in this list stands for a word that must keep its fill value; the words 0, 1, 3 and 4 are
  // set.
  const double d[6] = {0, 1.0, 9, 0, 0, 9};
  for (int w = 0; w < 6; ++w) EXPECT_EQ(duser[dOffset + w], d[w]) << w;
  for (size_t i = 0; i < dOffset; ++i) ASSERT_EQ(duser[i], 9.0) << i;
  EXPECT_TRUE(filled(a.X) && filled(a.DP));
  EXPECT_EQ(a.X[L.plantX()], 300.0);
  EXPECT_NE(a.cuser[L.attributionText()], nullptr);

  // Option 4 declares the start values again, and nothing else.
  Arrays b;
  std::vector<int> iuser2(20, 9);
  option = 4;
  dsblockb_(&option, nullptr, nullptr, nullptr, nullptr, b.X.data(), nullptr, b.DP.data(), nullptr, nullptr,
            nullptr, iuser2.data(), (char**)b.cuser.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  // Whole vectors are compared exactly. Both sets began at kUnset, so an element that one option
  // writes and the other skips would also show up.
  EXPECT_EQ(b.X, a.X);
  EXPECT_EQ(b.DP, a.DP);
  EXPECT_EQ(iuser2, std::vector<int>(20, 9));
}

TEST(DescribeEntry, ResetOfTheGivenRecordsAndOtherOptions) {
  // Option 5 gets the two records themselves, without the sizes and result vectors in front. Word
  // 1 is therefore duser[1] and word 5 is iuser[5], where option 3 uses duser[dOffset + 1] and
  // iuser[9].
  double duser[6] = {9, 9, 9, 9, 9, 9};
  int iuser[16];
  std::fill(std::begin(iuser), std::end(iuser), 9);
  int option = 5, ierr = 3;
  dsblockb_(&option, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, duser, iuser,
            nullptr, &ierr);
  EXPECT_EQ(ierr, 3);  // the error word is written only on a model error
  EXPECT_EQ(duser[1], 1.0);
  EXPECT_EQ(iuser[5], 0);

  for (int opt : {0, 1, 6, -2}) {
    int sig[8], dim[20];
    std::fill(std::begin(sig), std::end(sig), kKeep);
    std::fill(std::begin(dim), std::end(dim), kKeep);
    // Option 5 has changed iuser above, so it is filled again before each option; otherwise its
    // zeros would fail the check for 9.
    std::fill(std::begin(iuser), std::end(iuser), 9);
    option = opt;
    ierr = 0;
    Arrays c;
    dsblockb_(&option, nullptr, sig, dim, nullptr, c.X.data(), nullptr, c.DP.data(), nullptr, nullptr, duser, iuser,
              (char**)c.cuser.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(untouched(c.X) && untouched(c.DP)) << opt;
    for (int w : sig) EXPECT_EQ(w, kKeep) << opt;
    for (int w : dim) EXPECT_EQ(w, kKeep) << opt;
    for (int w : iuser) EXPECT_EQ(w, 9) << opt;
  }
}

}  // namespace
