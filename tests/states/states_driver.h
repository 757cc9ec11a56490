// A deterministic model-exchange driver of the test model for FMU-state
// tests: explicit Euler steps with event handling, and a record of every
// value a step may change.
#pragma once

#include <math.h>

#include <string>
#include <vector>

#include "fmu_host.h"
#include "test_model.h"

namespace qstates {

// Drives one model-exchange instance with Euler steps, cutting a step short at a time event and
// finding state events by sign changes of the indicators. start must succeed before the first
// step, unless state() is given a DriverState saved along with the FMU state being restored. Both
// halves belong together: the FMU does not hold the driver's time, next event or last indicators.
// record then reads the values that tests compare exactly.
constexpr size_t kNx = QTEST_NX;
constexpr size_t kNz = 2 * QTEST_NREL;

inline qtest::FmuLibrary& library() {
  static qtest::FmuLibrary lib(qtest::fmuDir("QinTestModel"));
  return lib;
}

inline qtest::InstanceOptions options(fmi2Type type, const std::string& name) {
  qtest::InstanceOptions o;
  o.type = type;
  o.guid = QTEST_GUID;
  o.name = name;
  return o;
}

// What the driver keeps beside the FMU between steps.
struct DriverState {
  double time = 0.0;
  bool nextEventDefined = false;
  // Meaningful only while nextEventDefined is true.
  double nextEvent = 0.0;
  // Indicators at the end of the last step; step reads kNz entries, so it must be filled before
  // the first one.
  std::vector<double> z;
};

class MeDriver {
 public:
  explicit MeDriver(qtest::FmuInstance& m) : m_(m) {}
  DriverState& state() { return s_; }

  // Initialization up to continuous-time mode at time 0.
  bool start() {
    if (m_.setupExperiment(0.0, 10.0) != fmi2OK || m_.enterInitializationMode() != fmi2OK ||
        m_.exitInitializationMode() != fmi2OK)
      return false;
    // Leaving initialization puts the instance in event mode, so the event iteration has to settle
    // before continuous-time mode.
    if (!iterate()) return false;
    s_.time = 0.0;
    return m_.getEventIndicators(s_.z, kNz) == fmi2OK &&
           m_.lib().fmi2EnterContinuousTimeMode(m_.component()) == fmi2OK;
  }

  bool step(double h) {
    double end = s_.time + h;
    bool timeEvent = false;
    // An event exactly at the end counts too. From 0.49 with h = 0.02 and an event at 0.5, the
    // step ends at 0.5 instead of 0.51, so n steps can cover less than n * h.
    if (s_.nextEventDefined && s_.nextEvent <= end) {
      end = s_.nextEvent;
      timeEvent = true;
    }
    std::vector<double> x, der;
    // Both are read before setTime, so the slope belongs to the start of the step.
    if (m_.getStates(x, kNx) != fmi2OK || m_.getDerivatives(der, kNx) != fmi2OK) return false;
    for (size_t i = 0; i < kNx; ++i) x[i] += (end - s_.time) * der[i];
    if (m_.setTime(end) != fmi2OK || m_.setStates(x) != fmi2OK) return false;
    s_.time = end;
    fmi2Boolean enter = fmi2False, terminate = fmi2False;
    if (m_.lib().fmi2CompletedIntegratorStep(m_.component(), fmi2True, &enter, &terminate) != fmi2OK) return false;
    std::vector<double> z;
    if (m_.getEventIndicators(z, kNz) != fmi2OK) return false;
    bool crossed = false;
    // Zero counts as not positive: 0.0 to 1e-9 is a crossing, 0.0 to -1.0 is none.
    for (size_t i = 0; i < kNz; ++i) crossed = crossed || ((z[i] > 0) != (s_.z[i] > 0));
    s_.z = z;
    if (!(enter || crossed || timeEvent)) return true;
    if (m_.lib().fmi2EnterEventMode(m_.component()) != fmi2OK || !iterate()) return false;
    // Event handling can change the indicators, so the next step must compare against the values
    // after it.
    if (m_.getEventIndicators(s_.z, kNz) != fmi2OK) return false;
    return m_.lib().fmi2EnterContinuousTimeMode(m_.component()) == fmi2OK;
  }

  bool steps(int n, double h) {
    for (int k = 0; k < n; ++k)
      if (!step(h)) return false;
    return true;
  }

 private:
  bool iterate() {
    fmi2EventInfo info{};
    // The zeroed info would otherwise end the loop before its first pass.
    info.newDiscreteStatesNeeded = fmi2True;
    for (int pass = 0; pass < 50 && info.newDiscreteStatesNeeded; ++pass)
      if (m_.lib().fmi2NewDiscreteStates(m_.component(), &info) != fmi2OK) return false;
    s_.nextEventDefined = info.nextEventTimeDefined != fmi2False;
    s_.nextEvent = info.nextEventTime;
    // False when 50 passes did not settle the events.
    return !info.newDiscreteStatesNeeded;
  }

  qtest::FmuInstance& m_;
  DriverState s_;
};

// Every value the steps change: time, states, derivatives, outputs (the
// second counts event passes) and the auxiliaries at their levels.
inline std::vector<double> record(qtest::FmuInstance& m) {
  using qtest::vr;
  std::vector<fmi2ValueReference> refs = {qtest::kTimeRef};
  for (int i = 0; i < (int)kNx; ++i) refs.push_back(vr(qtest::kState, i));
  for (int i = 0; i < (int)kNx; ++i) refs.push_back(vr(qtest::kDerivative, i, 2));
  refs.push_back(vr(qtest::kOutput, 0, 1));
  refs.push_back(vr(qtest::kOutput, 1, 1));
  // The order of refs fixes the indices tests use: with three states, time, states, derivatives
  // and outputs fill 0 to 8, and the auxiliaries 9 to 14.
  const int levels[] = {1, 2, 3, 3, 0, 3};
  for (int i = 0; i < 6; ++i) refs.push_back(vr(qtest::kAuxiliary, i, levels[i]));
  std::vector<double> out;
  // An empty record marks a failed read.
  if (m.getReal(refs, out) != fmi2OK) out.clear();
  return out;
}

}  // namespace qstates
