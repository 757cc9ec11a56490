// Every library through the FMI interface with the shipped weather: hourly
// co-simulation runs with physics checks, a model-exchange day against the
// co-simulation day, and runs that must repeat bit for bit (reset, restored
// states, instances stepped alternately, two libraries in one process).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"
#include "me_driver.h"
#include "recorder.h"

namespace {

using korvel::Layout;
using qtest::FmuInstance;
using qtest::FmuLibrary;
using qtest::Recorder;

// A missing, non-numeric or out-of-range value falls back to the full year: "10" gives 10 days,
// while "abc" (read as 0) and "400" give 365.
int runDays() {
  const char* s = getenv("KORVEL_YEAR_DAYS");
  const int d = s ? atoi(s) : 365;
  return d >= 1 && d <= 365 ? d : 365;
}

// Y[0] is the processor time: left out of the comparisons.
qtest::RecordSizes sizes(const Layout& L) { return {L.nx(), L.ny(), L.nw(), {0}}; }
// Level 3 is the default because most auxiliaries here are read at accepted points; the energy
// balance asks for level 2.
fmi2ValueReference W(int i, int level = 3) { return qtest::vr(qtest::kAuxiliary, i, level); }
fmi2ValueReference P(int i) { return qtest::vr(qtest::kParameter, i); }

// Logging is on because noErrorLine and the failure messages read the instance's log. The tests
// declare the library before its instances, so the instances are destroyed first.
std::unique_ptr<FmuInstance> makeInstance(FmuLibrary& lib, int floors, fmi2Type type, const char* name) {
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(floors);
  o.type = type;
  o.name = name;
  o.loggingOn = true;
  return std::unique_ptr<FmuInstance>(new FmuInstance(lib, o));
}

// Steps inst hourly from step `from` to `to`, recording after each.
::testing::AssertionResult stepHours(FmuInstance& inst, Recorder& rec, int floors, int from, int to) {
  // The range is half open, so consecutive calls such as 0 to 24 and 24 to 48 continue one run in
  // the same recorder without repeating an hour.
  for (int s = from; s < to; ++s) {
    const fmi2Status st = inst.doStep(3600.0 * s, 3600.0);
    // Stricter than the reads elsewhere: a step that merely warns also ends the run as a failure.
    if (st != fmi2OK)
      return ::testing::AssertionFailure() << floors << " floors: step " << s << " answers " << st << "\n"
                                           << inst.logText();
    // The record carries the end time of the step: step 0 is stored at 3600 s.
    if (!rec.record(inst, 3600.0 * (s + 1)))
      return ::testing::AssertionFailure() << floors << " floors: reading after step " << s << " failed";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult noErrorLine(const FmuInstance& inst) {
  // Warnings are tolerated; the first line above that severity is reported.
  for (const qtest::LogLine& l : inst.logs())
    if (l.status > fmi2Warning) return ::testing::AssertionFailure() << "error line: " << l.message;
  return ::testing::AssertionSuccess();
}

// The parameter is the floor count, which selects the library and its layout.
class Year : public ::testing::TestWithParam<int> {};

// Hours run on from a restored state in the year runs.
constexpr int kSpanHours = 24;

// The hourly run over the period with the physics checks at every hour.
TEST_P(Year, CoSimulationRun) {
  const int floors = GetParam();
  const Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  auto inst = makeInstance(lib, floors, fmi2CoSimulation, "year");
  const int days = runDays();
  // The stop time covers the whole period. The fresh instance further down is initialized with the
  // same one, so that both have the same set-up before a state is moved across.
  ASSERT_EQ(inst->initialize(0.0, 86400.0 * days), fmi2OK) << inst->logText();
  std::vector<fmi2ValueReference> refs;
  // Three values per zone in this order: air temperature, PMV and PPD. The loop over the hours
  // reads them back as v[3 * (k - 1)] and the two after it.
  for (int k = 1; k <= floors; ++k)
    for (int j : {0, 4, 5}) refs.push_back(W(L.zoneAirTemperatureW(k) + j));
  refs.push_back(W(L.boilerHeaterFlowW()));
  // controller outputs and their limits (yMax, yMin), room controllers first
  const size_t firstOutput = refs.size();
  std::vector<fmi2ValueReference> limitRefs;
  // Limits go in as pairs in the order of the outputs, so controller j has yMax at 2j and yMin at
  // 2j + 1, the boiler's pair last.
  for (int k = 1; k <= floors; ++k) {
    refs.push_back(W(L.roomControllerOutputW(k)));
    limitRefs.push_back(P(L.roomControllerYMaxDp(k)));
    limitRefs.push_back(P(L.roomControllerYMaxDp(k) + 1));
  }
  refs.push_back(W(L.boilerControllerOutputW()));
  limitRefs.push_back(P(L.boilerControllerYMaxDp()));
  limitRefs.push_back(P(L.boilerControllerYMaxDp() + 1));
  std::vector<double> limits;
  // Read once: the limits are parameters and this run does not set any.
  ASSERT_EQ(inst->getReal(limitRefs, limits), fmi2OK);
  const double qNominal = inst->getReal(W(L.boilerNominalHeatFlowW()));
  // A zero nominal flow would reduce the boiler check below to demanding a flow of exactly zero.
  ASSERT_GT(qNominal, 0.0);
  std::vector<double> yLo(floors + 1, 1e300), yHi(floors + 1, -1e300);
  // Zones are indexed from 1, leaving entry 0 unused, while the controller extremes above count
  // from 0. The start values lie far outside any reading, so the first hour replaces them.
  std::vector<double> lo(floors + 1, 1e300), hi(floors + 1, -1e300), v;
  // 10, 3 and 1 floors: the state at day 180 (mid-run in shorter runs) and
  // the span after it, run on uninterrupted
  const bool restores = floors == 10 || floors == 3 || floors == 1;
  // A full year gives hour 4320, 5 days give hour 48, and 1 day gives hour 0, the state right
  // after initialization. In every case at least 24 hours remain for the span.
  const int middle = 24 * (days >= 181 ? 180 : days / 2);
  const int span = std::min(kSpanHours, 24 * days - middle);
  fmi2FMUstate atMiddle = nullptr;
  std::vector<char> image;
  Recorder uninterrupted(sizes(L));
  double pmvLo = 1e300, pmvHi = -1e300, ppdLo = 1e300, ppdHi = -1e300;
  for (int s = 0; s < 24 * days; ++s) {
    // Taken before the step of this hour, so a restored run begins with step `middle` itself. The
    // serialized copy is for the fresh instance, the handle for this one.
    if (restores && s == middle) {
      ASSERT_EQ(inst->getState(atMiddle), fmi2OK) << inst->logText();
      ASSERT_EQ(inst->serializeState(atMiddle, image), fmi2OK) << inst->logText();
    }
    ASSERT_EQ(inst->doStep(3600.0 * s, 3600.0), fmi2OK) << floors << " floors, step " << s << "\n" << inst->logText();
    ASSERT_LE(inst->getReal(refs, v), fmi2Warning);
    // Records the same hours that stepHours covers after a restore, so the recorders can be
    // compared.
    if (restores && s >= middle && s < middle + span) ASSERT_TRUE(uninterrupted.record(*inst, 3600.0 * (s + 1)));
    for (int k = 1; k <= floors; ++k) {
      // The temperature is converted from kelvin to degrees Celsius.
      const double T = v[3 * (k - 1)] - 273.15, pmv = v[3 * (k - 1) + 1], ppd = v[3 * (k - 1) + 2];
      lo[k] = fmin(lo[k], T);
      hi[k] = fmax(hi[k], T);
      ASSERT_TRUE(T >= -25.0 && T <= 40.0) << floors << " floors, step " << s << ", zone " << k << ": " << T;
      pmvLo = fmin(pmvLo, pmv), pmvHi = fmax(pmvHi, pmv), ppdLo = fmin(ppdLo, ppd), ppdHi = fmax(ppdHi, ppd);
      ASSERT_TRUE(pmv >= -3.0 && pmv <= 3.0) << floors << " floors, step " << s << ", zone " << k << ": " << pmv;
      // The bounds are the formula below at its extremes: PMV 0 gives 1 - 0.95 = 0.05, and PMV 3
      // or -3 gives the exponent -(2.71593 + 1.9611) = -4.67703 and so about 0.99116.
      ASSERT_TRUE(ppd >= 0.05 && ppd <= 0.9911587171526924) << floors << " floors, step " << s << ", zone " << k;
      const double e = -0.03353 * pow(pmv, 4) - 0.2179 * pmv * pmv;
      // Compared without a tolerance, so the constants and the order of operations in this
      // expression matter down to the last bit.
      ASSERT_EQ(ppd, 1.0 - 0.95 * exp(e)) << floors << " floors, step " << s << ", zone " << k;
    }
    const double q = v[firstOutput - 1];
    ASSERT_TRUE(q >= 0.0 && q <= qNominal) << floors << " floors, step " << s << ": boiler " << q;
    for (int j = 0; j <= floors; ++j) {
      const double y = v[firstOutput + j];
      yLo[j] = fmin(yLo[j], y);
      yHi[j] = fmax(yHi[j], y);
      // The limits themselves are allowed, since a saturated controller sits exactly on one.
      ASSERT_TRUE(y <= limits[2 * j] && y >= limits[2 * j + 1])
          << floors << " floors, step " << s << ", controller " << j + 1 << " (the last: the boiler's): " << y
          << " outside [" << limits[2 * j + 1] << ", " << limits[2 * j] << "]";
    }
  }
  EXPECT_TRUE(noErrorLine(*inst));
  // Warnings are counted and printed for the reader but do not fail the test.
  int warnings = 0;
  for (const qtest::LogLine& l : inst->logs())
    if (l.status == fmi2Warning) ++warnings, printf("warning: %s\n", l.message.c_str());
  printf("%d floors, %d days: %d warnings; zone air extremes (degC):", floors, days, warnings);
  for (int k = 1; k <= floors; ++k) printf(" %d:[%.2f, %.2f]", k, lo[k], hi[k]);
  printf("\n%d floors: PMV within [%.4f, %.4f], PPD within [%.4f, %.4f]", floors, pmvLo, pmvHi, ppdLo, ppdHi);
  printf("\n%d floors: controller outputs (room controllers, then the boiler's):", floors);
  for (int j = 0; j <= floors; ++j)
    printf(" [%.4g, %.4g] in [%g, %g]", yLo[j], yHi[j], limits[2 * j + 1], limits[2 * j]);
  printf("\n");
  if (restores) {
    // restored twice here and de-serialized into a fresh instance: the
    // same run each time; the uninterrupted one within the tolerance of
    // the integrator's restart
    std::vector<Recorder> runs;
    // The instance has run to the end of the period by now, so each restore takes it back in time.
    // Using one handle twice also shows that restoring does not use up or alter the saved state.
    for (int r = 0; r < 2; ++r) {
      ASSERT_EQ(inst->setState(atMiddle), fmi2OK) << inst->logText();
      runs.emplace_back(sizes(L));
      ASSERT_TRUE(stepHours(*inst, runs.back(), floors, middle, middle + span));
    }
    // Initialized in the normal way first; the de-serialized state then replaces what that
    // produced.
    auto fresh = makeInstance(lib, floors, fmi2CoSimulation, "fresh");
    ASSERT_EQ(fresh->initialize(0.0, 86400.0 * days), fmi2OK) << fresh->logText();
    fmi2FMUstate restored = nullptr;
    ASSERT_EQ(fresh->deserializeState(image, restored), fmi2OK) << fresh->logText();
    ASSERT_EQ(fresh->setState(restored), fmi2OK) << fresh->logText();
    runs.emplace_back(sizes(L));
    ASSERT_TRUE(stepHours(*fresh, runs.back(), floors, middle, middle + span));
    // The restored runs must match one another exactly, as all three start from the same state and
    // restart the integrator in the same way.
    EXPECT_EQ(Recorder::compare(runs[0], runs[1]), "") << floors << " floors, restored twice at hour " << middle;
    EXPECT_EQ(Recorder::compare(runs[0], runs[2]), "")
        << floors << " floors, de-serialized into a fresh instance at hour " << middle;
    for (int k = 1; k <= floors; ++k) {
      const int i = L.zoneAirTemperatureW(k);
      // The uninterrupted run kept its integrator history where the restored one restarted, hence
      // a tolerance of 0.05 here instead of equality.
      EXPECT_NEAR(runs[0].w()[i], uninterrupted.w()[i], 0.05) << floors << " floors, zone " << k;
      const int b = L.radiatorB(k);
      EXPECT_NEAR(runs[0].w()[b], uninterrupted.w()[b], 0.05) << floors << " floors, radiator " << k;
    }
    EXPECT_TRUE(noErrorLine(*fresh));
    // Each state is freed through the instance that produced it, before that instance is
    // terminated.
    EXPECT_EQ(fresh->freeState(restored), fmi2OK);
    EXPECT_EQ(fresh->terminate(), fmi2OK);
    EXPECT_EQ(inst->freeState(atMiddle), fmi2OK);
  }
  EXPECT_EQ(inst->terminate(), fmi2OK);
}

// The name generator uses the floor count, so a case reads Floors/Year.CoSimulationRun/10 and can
// be selected by a filter.
INSTANTIATE_TEST_SUITE_P(Floors, Year, ::testing::Values(10, 9, 8, 7, 6, 5, 4, 3, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

// Runs that must repeat bit for bit, over the first days.
class Repeat : public ::testing::TestWithParam<int> {};

// Two days: the first half leads up to the saved middle state, the second half is repeated from
// it.
constexpr int kRepeatHours = 48;

TEST_P(Repeat, ResetAndRestoredStatesRepeat) {
  const int floors = GetParam();
  const Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  auto inst = makeInstance(lib, floors, fmi2CoSimulation, "repeat");
  const double stop = 3600.0 * kRepeatHours;
  ASSERT_EQ(inst->initialize(0.0, stop), fmi2OK) << inst->logText();
  fmi2FMUstate start = nullptr, middle = nullptr;
  // Taken after initialization and before any step; used further down to replay the whole run.
  ASSERT_EQ(inst->getState(start), fmi2OK);
  Recorder first(sizes(L));
  // The reference run is recorded in two halves, with the middle state saved and serialized
  // between them. The run after the reset has no such pause, so their equality also shows that
  // saving a state does not disturb the run.
  ASSERT_TRUE(stepHours(*inst, first, floors, 0, kRepeatHours / 2));
  ASSERT_EQ(inst->getState(middle), fmi2OK);
  std::vector<char> bytes;
  ASSERT_EQ(inst->serializeState(middle, bytes), fmi2OK);
  ASSERT_TRUE(stepHours(*inst, first, floors, kRepeatHours / 2, kRepeatHours));

  // reset, then the same set-up and run
  ASSERT_EQ(inst->reset(), fmi2OK);
  ASSERT_EQ(inst->initialize(0.0, stop), fmi2OK) << inst->logText();
  Recorder again(sizes(L));
  ASSERT_TRUE(stepHours(*inst, again, floors, 0, kRepeatHours));
  EXPECT_EQ(Recorder::compare(first, again), "") << floors << " floors, after fmi2Reset";

  // the state taken right after initialization
  ASSERT_EQ(inst->setState(start), fmi2OK);
  Recorder restored(sizes(L));
  ASSERT_TRUE(stepHours(*inst, restored, floors, 0, kRepeatHours));
  EXPECT_EQ(Recorder::compare(first, restored), "") << floors << " floors, restored initial state";

  // the middle state: restored twice here and once into a fresh instance
  std::vector<Recorder> fromMiddle;
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(inst->setState(middle), fmi2OK);
    fromMiddle.emplace_back(sizes(L));
    // Covers hours 24 to 48, so these recorders match one another but hold half as many records as
    // the reference.
    ASSERT_TRUE(stepHours(*inst, fromMiddle.back(), floors, kRepeatHours / 2, kRepeatHours));
  }
  EXPECT_EQ(Recorder::compare(fromMiddle[0], fromMiddle[1]), "") << floors << " floors, middle state twice";
  {
    // The inner scope ends this instance before the closing checks on the first one.
    auto fresh = makeInstance(lib, floors, fmi2CoSimulation, "fresh");
    ASSERT_EQ(fresh->initialize(0.0, stop), fmi2OK) << fresh->logText();
    fmi2FMUstate s = nullptr;
    // Built from the bytes alone: the handle `middle` belongs to the other instance and is not
    // passed to this one.
    ASSERT_EQ(fresh->deserializeState(bytes, s), fmi2OK);
    ASSERT_EQ(fresh->setState(s), fmi2OK);
    Recorder freshInstance(sizes(L));
    ASSERT_TRUE(stepHours(*fresh, freshInstance, floors, kRepeatHours / 2, kRepeatHours));
    EXPECT_EQ(Recorder::compare(fromMiddle[0], freshInstance), "") << floors << " floors, de-serialized state";
    EXPECT_EQ(fresh->freeState(s), fmi2OK);
    EXPECT_EQ(fresh->terminate(), fmi2OK);
  }
  // the uninterrupted run agrees within the tolerance (the restore restarts
  // the integrator): zone air temperatures at the end
  for (int k = 1; k <= floors; ++k) {
    const int i = L.zoneAirTemperatureW(k);
    // Only the air temperatures are held to the uninterrupted run, within 0.05.
    EXPECT_NEAR(fromMiddle[0].w()[i], first.w()[i], 0.05) << floors << " floors, zone " << k;
  }
  EXPECT_EQ(inst->freeState(start), fmi2OK);
  EXPECT_EQ(inst->freeState(middle), fmi2OK);
  EXPECT_TRUE(noErrorLine(*inst));
  EXPECT_EQ(inst->terminate(), fmi2OK);
}

// Two instances of one library stepped alternately, each against its lone run.
TEST_P(Repeat, InstancesSteppedAlternately) {
  const int floors = GetParam();
  const Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  const double stop = 3600.0 * kRepeatHours;
  Recorder lone(sizes(L));
  {
    // The lone run finishes and its instance is destroyed before the pair is created, so the
    // reference is made without a second instance alive.
    auto inst = makeInstance(lib, floors, fmi2CoSimulation, "lone");
    ASSERT_EQ(inst->initialize(0.0, stop), fmi2OK) << inst->logText();
    ASSERT_TRUE(stepHours(*inst, lone, floors, 0, kRepeatHours));
    EXPECT_EQ(inst->terminate(), fmi2OK);
  }
  auto a = makeInstance(lib, floors, fmi2CoSimulation, "a");
  auto b = makeInstance(lib, floors, fmi2CoSimulation, "b");
  // Both are initialized before either one steps, so data shared inside the library would already
  // be overwritten by the second set-up.
  ASSERT_EQ(a->initialize(0.0, stop), fmi2OK);
  ASSERT_EQ(b->initialize(0.0, stop), fmi2OK);
  Recorder ra(sizes(L)), rb(sizes(L));
  for (int s = 0; s < kRepeatHours; ++s) {
    // One hour at a time, first a, then b. If the instances shared any working data, the switch
    // would make at least one recorder differ from the lone run.
    ASSERT_TRUE(stepHours(*a, ra, floors, s, s + 1));
    ASSERT_TRUE(stepHours(*b, rb, floors, s, s + 1));
  }
  EXPECT_EQ(Recorder::compare(lone, ra), "") << floors << " floors, first of two";
  EXPECT_EQ(Recorder::compare(lone, rb), "") << floors << " floors, second of two";
  EXPECT_EQ(a->terminate(), fmi2OK);
  EXPECT_EQ(b->terminate(), fmi2OK);
}

// Fewer floor counts than in the year runs: the largest, a small and the smallest model.
INSTANTIATE_TEST_SUITE_P(Floors, Repeat, ::testing::Values(10, 3, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

// The ten-floor and the one-floor library loaded and stepped together.
TEST(TwoLibraries, SteppedTogetherRepeatTheirLoneRuns) {
  const Layout L10(10), L1(1);
  // Both libraries are loaded before the lone runs, so the runs compared differ in the second
  // instance stepping alongside, not in what is loaded.
  FmuLibrary lib10(qtest::fmuDir(korvel::modelIdentifier(10))), lib1(qtest::fmuDir(korvel::modelIdentifier(1)));
  ASSERT_TRUE(lib10.ok() && lib1.ok());
  const double stop = 3600.0 * kRepeatHours;
  Recorder lone10(sizes(L10)), lone1(sizes(L1)), both10(sizes(L10)), both1(sizes(L1));
  // The reference runs come one after the other, each instance gone before the next is made.
  for (int floors : {10, 1}) {
    auto inst = makeInstance(floors == 10 ? lib10 : lib1, floors, fmi2CoSimulation, "lone");
    ASSERT_EQ(inst->initialize(0.0, stop), fmi2OK);
    ASSERT_TRUE(stepHours(*inst, floors == 10 ? lone10 : lone1, floors, 0, kRepeatHours));
    EXPECT_EQ(inst->terminate(), fmi2OK);
  }
  auto a = makeInstance(lib10, 10, fmi2CoSimulation, "ten");
  auto b = makeInstance(lib1, 1, fmi2CoSimulation, "one");
  ASSERT_EQ(a->initialize(0.0, stop), fmi2OK);
  ASSERT_EQ(b->initialize(0.0, stop), fmi2OK);
  for (int s = 0; s < kRepeatHours; ++s) {
    // Each library advances an hour in turn, so symbols or static data resolved to the wrong
    // library would show up as a difference from the lone run.
    ASSERT_TRUE(stepHours(*a, both10, 10, s, s + 1));
    ASSERT_TRUE(stepHours(*b, both1, 1, s, s + 1));
  }
  EXPECT_EQ(Recorder::compare(lone10, both10), "") << "10 floors beside 1";
  EXPECT_EQ(Recorder::compare(lone1, both1), "") << "1 floor beside 10";
  EXPECT_EQ(a->terminate(), fmi2OK);
  EXPECT_EQ(b->terminate(), fmi2OK);
}

// Model exchange over the first day: zone air and radiator water
// temperatures agree hourly with a co-simulation run.
class ModelExchangeDay : public ::testing::TestWithParam<int> {};

TEST_P(ModelExchangeDay, AgreesWithCoSimulation) {
  const int floors = GetParam();
  const Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  // Six values per floor: the zone air temperature and five of the radiator's water temperatures,
  // at offsets 0 to 39. Both runs read this same list, so position i means the same quantity in
  // each.
  std::vector<fmi2ValueReference> refs;
  for (int k = 1; k <= floors; ++k) {
    refs.push_back(W(L.zoneAirTemperatureW(k)));
    for (int j : {0, 10, 20, 30, 39}) refs.push_back(W(L.radiatorB(k) + j));
  }
  // 25 rows for hours 0 to 24; row 0 is read right after the start, before any step.
  std::vector<std::vector<double>> cs(25), me(25);
  {
    auto inst = makeInstance(lib, floors, fmi2CoSimulation, "cs");
    // The tolerance 1e-6 is used again for the model-exchange instance and its driver, so neither
    // side is the looser one.
    ASSERT_EQ(inst->initialize(0.0, 86400.0, 1e-6), fmi2OK) << inst->logText();
    ASSERT_LE(inst->getReal(refs, cs[0]), fmi2Warning);
    for (int h = 0; h < 24; ++h) {
      ASSERT_EQ(inst->doStep(3600.0 * h, 3600.0), fmi2OK) << floors << " floors, hour " << h;
      ASSERT_LE(inst->getReal(refs, cs[h + 1]), fmi2Warning);
    }
    EXPECT_EQ(inst->terminate(), fmi2OK);
  }
  auto inst = makeInstance(lib, floors, fmi2ModelExchange, "me");
  ASSERT_TRUE(inst->ok());
  ASSERT_EQ(inst->initialize(0.0, 86400.0, 1e-6), fmi2OK) << inst->logText();
  // Twice the relation count, because each relation has two crossing functions.
  qtest::MeDriver driver(*inst, L.nx(), 2 * L.nrel(), 1e-6);
  // The first reading comes after start, so it belongs to the point from which the driver
  // integrates.
  ASSERT_TRUE(driver.start(0.0)) << driver.error() << "\n" << inst->logText();
  ASSERT_LE(inst->getReal(refs, me[0]), fmi2Warning);
  for (int h = 0; h < 24; ++h) {
    ASSERT_TRUE(driver.advanceTo(3600.0 * (h + 1))) << floors << " floors, hour " << h << ": " << driver.error() << "\n"
                                                    << inst->logText();
    // An early stop requested by the model would otherwise leave later hours to be compared at the
    // wrong time.
    ASSERT_FALSE(driver.terminated());
    ASSERT_LE(inst->getReal(refs, me[h + 1]), fmi2Warning);
  }
  for (int h = 0; h <= 24; ++h)
    for (size_t i = 0; i < refs.size(); ++i)
      ASSERT_NEAR(me[h][i], cs[h][i], 0.05) << floors << " floors, hour " << h << ", value " << i;
  EXPECT_TRUE(noErrorLine(*inst));
  const qtest::MeStatistics& st = driver.statistics();
  printf(
      "%d floors, model exchange day: %ld steps, %ld rhs, %ld root evaluations, %ld state, %ld time, %ld step "
      "events\n",
      floors, st.steps, st.rhs, st.roots, st.stateEvents, st.timeEvents, st.stepEvents);
  EXPECT_EQ(inst->terminate(), fmi2OK);
}

INSTANTIATE_TEST_SUITE_P(Floors, ModelExchangeDay, ::testing::Values(10, 9, 8, 7, 6, 5, 4, 3, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

// Energy balance of every zone's air over the first day in model exchange:
// the change of its internal energy equals the integral of the enthalpy
// flows of its air paths and the heat flows into it from the radiators and
// the surfaces, the flows integrated with the states.
class ZoneEnergyBalance : public ::testing::TestWithParam<int> {};

TEST_P(ZoneEnergyBalance, FirstDayInModelExchange) {
  const int floors = GetParam();
  const Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  // per zone: the flows into the air and the sign that makes them so
  std::vector<fmi2ValueReference> refs;
  std::vector<double> sign;
  // Zone k owns the references from first[k - 1] up to but not including first[k]. The extra last
  // entry, filled after the loop, closes the range of the top zone.
  std::vector<size_t> first(floors + 1);
  for (int k = 1; k <= floors; ++k) {
    first[k - 1] = refs.size();
    // Enthalpy flows count as positive into the air; the radiator and surface flows below are
    // pushed with -1, since they have the opposite sign. Every reference needs its sign at the
    // same index.
    for (int path = 1; path <= 2; ++path) refs.push_back(W(L.zoneAirPathEnthalpyFlowW(k, path), 2)), sign.push_back(1);
    for (int i = 0; i < 5; ++i) refs.push_back(W(L.radiatorConvectiveW(k) + i, 2)), sign.push_back(-1);
    for (int p = 1; p <= L.zoneSurfaceCount(k); ++p)
      refs.push_back(W(L.zoneAirConvectiveFlowW(k, p), 2)), sign.push_back(-1);
  }
  first[floors] = refs.size();
  auto inst = makeInstance(lib, floors, fmi2ModelExchange, "balance");
  ASSERT_TRUE(inst->ok());
  // Much tighter than the 1e-6 accepted at the end, so that the integrator's own error does not
  // decide the result.
  constexpr double kTolerance = 1e-10;
  ASSERT_EQ(inst->initialize(0.0, 86400.0, kTolerance), fmi2OK) << inst->logText();
  qtest::MeDriver driver(*inst, L.nx(), 2 * L.nrel(), kTolerance);
  // quadratures 2k - 2, 2k - 1: the net inflow of zone k and the sum of the
  // flows' magnitudes
  driver.setQuadratures(
      refs, 2 * floors,
      [&](const double* v, double* q) {
        for (int k = 0; k < floors; ++k) {
          double net = 0.0, magnitude = 0.0;
          for (size_t i = first[k]; i < first[k + 1]; ++i) {
            // For example, an air path flow of 5 and a surface flow of -3 add up to a net inflow
            // of 8 and also a magnitude of 8, while a surface flow of 3 would give 2 and 8.
            net += sign[i] * v[i];
            magnitude += fabs(v[i]);
          }
          q[2 * k] = net;
          q[2 * k + 1] = magnitude;
        }
      },
      1e-4);
  ASSERT_TRUE(driver.start(0.0)) << driver.error() << "\n" << inst->logText();
  std::vector<double> x0, x1;
  // Read after start and not after initialize, so the energy difference spans exactly the interval
  // over which the flows are integrated.
  ASSERT_EQ(inst->getStates(x0, L.nx()), fmi2OK);
  ASSERT_TRUE(driver.advanceTo(86400.0)) << floors << " floors: " << driver.error() << "\n" << inst->logText();
  ASSERT_FALSE(driver.terminated());
  ASSERT_EQ(inst->getStates(x1, L.nx()), fmi2OK);
  const std::vector<double>& q = driver.quadratures();
  printf("%d floors, zone air energy over the first day (J): change, inflow, residual / magnitude\n", floors);
  for (int k = 1; k <= floors; ++k) {
    const int i = L.zoneAirEnergyX(k);
    // Zones count from 1 here and from 0 in the lambda, so zone 1 reads entries 0 and 1.
    const double change = x1[i] - x0[i], inflow = q[2 * k - 2], magnitude = q[2 * k - 1];
    printf("  zone %d: %.9e %.9e %.3e\n", k, change, inflow, (change - inflow) / magnitude);
    // Without any flow the balance below would hold trivially as 0 against 0.
    ASSERT_GT(magnitude, 0.0);
    // Measured against the summed magnitudes, since inflows and outflows can nearly cancel and
    // leave a net value too small to compare with. A magnitude of 1e8 J allows a residual of 100
    // J.
    EXPECT_LE(fabs(change - inflow), 1e-6 * magnitude) << floors << " floors, zone " << k;
  }
  EXPECT_TRUE(noErrorLine(*inst));
  const qtest::MeStatistics& st = driver.statistics();
  printf("%d floors: %ld steps, %ld rhs, %ld state and %ld time events\n", floors, st.steps, st.rhs, st.stateEvents,
         st.timeEvents);
  EXPECT_EQ(inst->terminate(), fmi2OK);
}

// The largest and the smallest model, as the tight tolerance makes these runs costly in steps.
INSTANTIATE_TEST_SUITE_P(Floors, ZoneEnergyBalance, ::testing::Values(10, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

}  // namespace
