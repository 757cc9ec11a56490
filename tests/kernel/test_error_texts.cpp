// The error-number tables through their printers, the message composer and
// the blank-padded text helpers of the standalone kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qin_kernel.h"
#include "quillrun.h"

namespace {

// Each row picks a printer by `table` (0 rpderr_, 1 dserrs_, 2 dserru_, any other dserrr_) and
// hands it `number`. `text` is the unfilled format, so it has to pass through filled() before it
// is compared.
struct Expected {
  int table;
  int number;
  const char* text;
};
const Expected kExpected[] = {
#include "error_texts_expected.inc"
};

std::string gRaw;
std::vector<int> gSeverities;
// Appending lets a message delivered in several calls compare as one string, so a test that prints
// several messages must clear gRaw between them.
int raw(int severity, const char* text) {
  gRaw += text;
  gSeverities.push_back(severity);
  return 0;
}

class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback stays set beyond the test, so the earlier one is kept here and put back in
    // TearDown.
    previous_ = aprintSetMessageCallback(raw);
    gRaw.clear();
    gSeverities.clear();
  }
  void TearDown() override { aprintSetMessageCallback(previous_); }
  QuillrunMessageCallback previous_ = nullptr;
};

// The text with every %e, %d and %s replaced by the values the test passes.
std::string filled(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A '%' at the very end, or before any other letter, is copied as it stands. "x=%e, n=%d"
    // becomes "x=1.500000e+00, n=7"; these literals must agree with the values the table test
    // passes.
    if (format[i] == '%' && i + 1 < format.size()) {
      const char k = format[i + 1];
      if (k == 'e') {
        out += "1.500000e+00";
        ++i;
        continue;
      }
      if (k == 'd') {
        out += "7";
        ++i;
        continue;
      }
      if (k == 's') {
        out += "ab";
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

const std::string kErrorBanner = "\n... Error message from ";

TEST_F(Texts, EveryTableEntryPrintsItsTextWithTheValuesFilledIn) {
  // With equal values the expected text does not depend on which element a placeholder takes; the
  // following tests check the order with distinct values.
  const double reals[8] = {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5};
  const int ints[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  const int severity = 0;
  for (const Expected& e : kExpected) {
    gRaw.clear();
    switch (e.table) {
      case 0:
        // the solver table chooses its own severity; compare the text after the banner
        rpderr_(&e.number, reals, ints);
        break;
      case 1:
        dserrs_(&severity, &e.number, reals, ints, "ab", 0);
        break;
      case 2:
        dserru_(&severity, &e.number, reals, ints, "ab", 0);
        break;
      default:
        dserrr_(&severity, &e.number, reals, ints, "ab", 0);
        break;
    }
    std::string want = filled(e.text);
    if (e.table == 0) {
      // Starting at index 23 steps over the newline that opens the banner, so the hit is the one
      // ending the banner line. Without the assertion below, npos + 1 would wrap to 0 and the
      // whole output would be compared.
      const size_t cut = gRaw.find('\n', kErrorBanner.size() - 1);
      ASSERT_NE(cut, std::string::npos) << e.number;
      EXPECT_EQ(gRaw.substr(cut + 1), want + "\n") << "solver text " << e.number;
    } else {
      EXPECT_EQ(gRaw, want) << "table " << e.table << " number " << e.number;
    }
  }
}

TEST_F(Texts, SolverSeveritiesAndWrongNumbers) {
  const double reals[3] = {1.0, 2.0, 3.0};
  const int ints[2] = {4, 5};
  const int n36 = 36, n51 = 51;
  // Number 36 comes out under the warning banner, with T and H taken from reals[0] and reals[1];
  // 51 has no text and gets the error banner with a substitute line.
  rpderr_(&n36, reals, ints);
  EXPECT_EQ(gRaw.find("\n... Warning message from "), 0u);
  EXPECT_NE(gRaw.find("At time T (=1.000000e+00) next step size H (=2.000000e+00) too small"), std::string::npos);
  gRaw.clear();
  rpderr_(&n51, reals, ints);
  EXPECT_EQ(gRaw.find(kErrorBanner), 0u);
  EXPECT_NE(gRaw.find("No error text available (wrong error number 51).\n"), std::string::npos);
  gRaw.clear();
  const int severity = 0, n1010 = 1010;
  const int blockInts[2] = {3, 1};
  // This text holds integers only, so the reals may be null; 3 fills the first placeholder and 1
  // the upper bound.
  dserru_(&severity, &n1010, nullptr, blockInts, " ", 1);
  EXPECT_EQ(gRaw, "Error should never occur:\nBlock identifier IDBLO (= 3) is not in the range\n1 <= IDBLO <= 1.\n");
}

TEST_F(Texts, ComposerTakesFixedLengthTextsAndCutsLongMessages) {
  // With length 8 each %s takes the next 8 characters and drops their trailing blanks, giving
  // "abc" and "defgh"; the unknown %q and the %% pass through unchanged.
  ds_error_val(0, "r", "[%s][%s] %q%%", nullptr, nullptr, "abc     defgh   ", 8);
  EXPECT_EQ(gRaw, "[abc][defgh] %q%%");
  gRaw.clear();
  std::string longText(3000, 'x');
  // Length 0 goes with a null-terminated text. The message is cut at 2000 characters, so " tail"
  // never shows.
  ds_error_val(0, "r", "%s tail", nullptr, nullptr, longText.c_str(), 0);
  EXPECT_EQ(gRaw.size(), 2000u);
  EXPECT_EQ(gRaw, std::string(2000, 'x'));
  gRaw.clear();
  const int many[3] = {1, 22, 333};
  ds_error_val(0, "r", "%d-%d-%d", nullptr, many, nullptr, 0);
  EXPECT_EQ(gRaw, "1-22-333");
}

TEST_F(Texts, TextHelpers) {
  char buffer[5];
  int length = 0;
  const int minus42 = -42, big = 123456;
  // The result is the count of characters used. The rest is padded with blanks and no null is
  // written, hence the explicit length when the string is built.
  EXPECT_EQ(rpchic_(&minus42, buffer, &length, 5), 3);
  EXPECT_EQ(std::string(buffer, 5), "-42  ");
  // Six digits do not fit in five places, so the field is filled with asterisks.
  EXPECT_EQ(rpchic_(&big, buffer, &length, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "*****");

  const char list[] = "alpha   alpine  beta    ";
  const int count = 3;
  int status = 0, index = -1;
  // "al" begins two entries, so it is ambiguous: status 2, index 0. "bet" begins only the third:
  // status 3 with a 1-based index. "alpha " equals a whole entry once its blank is ignored: status
  // 4. "gamma" matches nothing: status 1.
  aautcc_("al", list, &count, &status, &index, 2, 8);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(index, 0);
  aautcc_("bet", list, &count, &status, &index, 3, 8);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(index, 3);
  aautcc_("alpha ", list, &count, &status, &index, 6, 8);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(index, 1);
  aautcc_("gamma", list, &count, &status, &index, 5, 8);
  EXPECT_EQ(status, 1);

  EXPECT_EQ(irsfch_("  ab ", 5), 3);
  EXPECT_EQ(irslch_("  ab ", 5), 4);
  EXPECT_EQ(irslch_("     ", 5), 0);
  const int len5 = 5;
  // Unlike irslch_, which gives 0 for an all-blank text, rpchlc_ gives 1.
  EXPECT_EQ(rpchlc_("ab   ", &len5, 5), 2);
  EXPECT_EQ(rpchlc_("     ", &len5, 5), 1);
  char c[6] = "-----";
  const int seven = 7;
  aads_i2c__(&seven, c, 5);
  EXPECT_EQ(std::string(c, 5), "7    ");
}

TEST_F(Texts, LongTextsWrapToTheOutputWidth) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word ";
  const int unit = 1, count = 0, indent = 10;
  int status = -1;
  aautlj_(&unit, &count, text.c_str(), &indent, &status, (int)text.size());
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines;
  size_t from = 0, at;
  while ((at = gRaw.find('\n', from)) != std::string::npos) {
    lines.push_back(gRaw.substr(from, at - from));
    from = at + 1;
  }
  // 200 characters need at least three lines: 80 on the first, then 71 on each continuation after
  // nine blanks, since text resumes in column 10.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(lines[0].size(), 80u);
  std::string joined = lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].compare(0, 9, std::string(9, ' ')), 0) << lines[i];
    EXPECT_LE(lines[i].size(), 9u + 71u);
    joined += lines[i].substr(9);
  }
  // The pieces are joined without a separator, so blanks at the line breaks must have been kept;
  // only the final blank of the text is dropped.
  EXPECT_EQ(joined + " ", text);
}

TEST_F(Texts, WorkBlocksAreZeroedAndRefusedWhenEmpty) {
  void* blocks[2] = {nullptr, nullptr};
  const int lengths[2] = {3, 4};
  const int two = 2, doubles = 3, chars = 6, bad = 9;
  int status = -1;
  rsyspg_(blocks, lengths, &two, &doubles, &status);
  ASSERT_EQ(status, 0);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(((double*)blocks[0])[i], 0.0);
  rsyspf_(blocks, &two, &doubles);
  EXPECT_EQ(blocks[0], nullptr);
  const int zero[1] = {0};
  const int one = 1;
  rsyspg_(blocks, zero, &one, &chars, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(gRaw.find("Storage to be allocated is zero or negativ (len=0).\n"), std::string::npos);
  // The length is valid here, so status 2 comes from the unknown kind 9, while status 1 above
  // stands for a zero length.
  rsyspg_(blocks, lengths, &one, &bad, &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
