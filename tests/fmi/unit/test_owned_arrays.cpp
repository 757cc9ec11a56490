// The list of the instance's owned arrays: allocation, the snapshot copy,
// the FMU-state image and the release each cover every entry.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fmu_component.h"
#include "qin_runtime.h"
#include "test_model.h"

namespace {

void quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// A value per entry and element that no other entry holds.
double mark(int entry, size_t k, double round) { return round * 1000.0 + entry * 100.0 + (double)k; }

std::string text(int entry, size_t k, int round) {
  return "e" + std::to_string(entry) + "k" + std::to_string(k) + "r" + std::to_string(round);
}

void fill(FmuComponent* c, int round) {
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) {
    const size_t n = fmuArrayCount(c, i);
    if (i == kArrayStrings) {
      for (size_t k = 0; k < n; ++k) util_store_string(c->strings[k], text(i, k, round).c_str(), 500);
      continue;
    }
    double* a = (double*)fmuArray(c, i);
    for (size_t k = 0; k < n; ++k) a[k] = mark(i, k, round);
  }
}

// Entries of `s` that hold what fill(round) wrote, by index.
std::vector<bool> holds(const FmuComponent* s, int round) {
  std::vector<bool> same(kFmuOwnedArrayCount, true);
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) {
    const size_t n = fmuArrayCount(s, i);
    for (size_t k = 0; k < n; ++k) {
      if (i == kArrayStrings) {
        if (text(i, k, round) != s->strings[k]) same[i] = false;
      } else if (((const double*)fmuArray(s, i))[k] != mark(i, k, round)) {
        same[i] = false;
      }
    }
  }
  return same;
}

TEST(OwnedArrays, AllocationCopyImageAndReleaseAgreeOnTheList) {
  fmi2CallbackFunctions cb{};
  cb.logger = quiet;
  FmuComponent* c = fmiInstantiate_("arrays", fmi2ModelExchange, QTEST_GUID, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  // allocation: every entry has its count + 1 elements
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) ASSERT_NE(fmuArray(c, i), nullptr) << kFmuOwnedArrays[i].name;
  // the test model has no discrete states: count the one spare element of
  // each of their arrays, so that every entry carries a value
  ASSERT_EQ(c->nDStates, 0u);
  ASSERT_EQ(c->nDStates2, 0u);
  c->nDStates = c->nDStates2 = 1;
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) EXPECT_GT(fmuArrayCount(c, i), 0u) << kFmuOwnedArrays[i].name;
  fill(c, 1);

  // the snapshot carries every copied entry
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmiGetFMUstate_(c, &state), fmi2OK);
  FmuComponent* s = (FmuComponent*)state;
  const std::vector<bool> copied = holds(s, 1);
  for (int i = 0; i < kFmuOwnedArrayCount; ++i)
    EXPECT_EQ(copied[i], kFmuOwnedArrays[i].copied != 0) << kFmuOwnedArrays[i].name;

  // the image carries every imaged entry
  size_t size = 0;
  ASSERT_EQ(fmiSerializedFMUstateSize_(c, state, &size), fmi2OK);
  std::vector<fmi2Byte> image(size);
  ASSERT_EQ(fmiSerializeFMUstate_(c, state, image.data(), size), fmi2OK);
  fill(c, 2);
  fmi2FMUstate back = nullptr;
  ASSERT_EQ(fmiDeSerializeFMUstate_(c, image.data(), size, &back), fmi2OK);
  const std::vector<bool> imaged = holds((FmuComponent*)back, 1);
  for (int i = 0; i < kFmuOwnedArrayCount; ++i)
    if (kFmuOwnedArrays[i].imaged) EXPECT_TRUE(imaged[i]) << kFmuOwnedArrays[i].name;

  // restoring it gives the instance every copied entry back
  ASSERT_EQ(fmiSetFMUstate_(c, back), fmi2OK);
  const std::vector<bool> restored = holds(c, 1);
  for (int i = 0; i < kFmuOwnedArrayCount; ++i)
    if (kFmuOwnedArrays[i].copied && kFmuOwnedArrays[i].imaged) EXPECT_TRUE(restored[i]) << kFmuOwnedArrays[i].name;

  // the release clears every entry
  fmuReleaseVariables(s);
  for (int i = 0; i < kFmuOwnedArrayCount; ++i) EXPECT_EQ(fmuArray(s, i), nullptr) << kFmuOwnedArrays[i].name;
  EXPECT_EQ(fmiFreeFMUstate_(c, &state), fmi2OK);
  EXPECT_EQ(fmiFreeFMUstate_(c, &back), fmi2OK);
  c->nDStates = c->nDStates2 = 0;
  fmiFreeInstance_(c);
}

}  // namespace
