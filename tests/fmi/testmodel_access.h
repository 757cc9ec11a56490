// The test model as the FMI-level tests see it (variables documented in
// tests/testmodel/test_model.h).
#pragma once

#include "fmu_host.h"
#include "test_model.h"

namespace tmodel {

constexpr size_t kNx = QTEST_NX;
constexpr size_t kNz = 2 * QTEST_NREL;

constexpr fmi2ValueReference param(int index) { return qtest::vr(qtest::kParameter, index); }
constexpr fmi2ValueReference kParameter = param(QTEST_X0START);
constexpr double kParameterOther = 3.0;

inline qtest::FmuLibrary& library() {
  static qtest::FmuLibrary lib(qtest::fmuDir("QinTestModel"));
  return lib;
}

inline qtest::InstanceOptions options(fmi2Type type, const std::string& name = "tm") {
  qtest::InstanceOptions o;
  o.type = type;
  o.guid = QTEST_GUID;
  o.name = name;
  return o;
}

// Every event iteration then needs many passes: an instance leaving
// initialization stays in event mode for the next few calls.
inline void requestEndlessIteration(qtest::FmuInstance& m) {
  m.setReal(param(QTEST_ITER_MODE), 1.0);
  m.setReal(param(QTEST_ITER_PASSES), 20.0);
}

// The initial section starts X[0] at DP[1].
inline bool initializedWith(qtest::FmuInstance& m, double x0) {
  return m.getReal(qtest::vr(qtest::kState, 0)) == x0;
}

}  // namespace tmodel
