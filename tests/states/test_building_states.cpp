// FMU states of the building libraries restored into instances that never
// ran an initialization (new, set up, reset): they continue bit for bit as
// the same restore into an initialized instance, with no error line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"
#include "recorder.h"

namespace {

using qtest::FmuInstance;
using qtest::FmuLibrary;
using qtest::Recorder;

// Saves the state of a source instance and restores it into receivers with different histories,
// whose records must match that of the first receiver. The initialized receiver therefore has to
// lead each list. The co-simulation test restores both the snapshot and its serialized image and
// steps on from there, while the model-exchange test compares a single record taken right after
// the restore. Both run for each floor count listed at the end.
constexpr double kHour = 3600.0;
constexpr double kStop = 2 * 86400.0;
// the saved state: five hours into the run
constexpr int kSavedHour = 5;
// The runs go from 18000 s to 25200 s, well before the stop time of 172800 s.
constexpr int kRunOnHours = 2;

// Y[0] is the processor time: left out of the comparisons.
qtest::RecordSizes sizes(const korvel::Layout& L) { return {L.nx(), L.ny(), L.nw(), {0}}; }

// The GUID depends on the floor count, so lib must be the library built for the same floors. The
// tests declare lib before their instances, so it is destroyed after them.
std::unique_ptr<FmuInstance> instance(FmuLibrary& lib, int floors, const std::string& name,
                                      fmi2Type type = fmi2CoSimulation) {
  return std::unique_ptr<FmuInstance>(
      new FmuInstance(lib, qtest::InstanceOptions::of(type, korvel::modelGuid(floors), name, true)));
}

// What the receiver went through before the restore.
enum class Receiver { Initialized, Instantiated, SetUp, Reset };
const char* receiverName(Receiver r) {
  switch (r) {
    case Receiver::Initialized:
      return "initialized";
    case Receiver::Instantiated:
      return "instantiated";
    case Receiver::SetUp:
      return "set up";
    case Receiver::Reset:
      return "reset";
  }
  return "?";
}

::testing::AssertionResult prepare(FmuInstance& m, Receiver r) {
  // Stays fmi2OK for Instantiated, which needs no call.
  fmi2Status s = fmi2OK;
  switch (r) {
    case Receiver::Initialized:
      s = m.initialize(0.0, kStop);
      break;
    case Receiver::Instantiated:
      break;
    case Receiver::SetUp:
      s = m.setupExperiment(0.0, kStop);
      break;
    case Receiver::Reset:
      s = m.initialize(0.0, kStop);
      // An hour is simulated first so that the reset has a real run to wipe. Each call depends on
      // the one before, so s keeps the first failure.
      if (s == fmi2OK) s = m.doStep(0.0, kHour);
      if (s == fmi2OK) s = m.reset();
      break;
  }
  if (s != fmi2OK) return ::testing::AssertionFailure() << receiverName(r) << ": " << s << "\n" << m.logText();
  return ::testing::AssertionSuccess();
}

// The parameter is the number of floors.
class BuildingStates : public ::testing::TestWithParam<int> {};

TEST_P(BuildingStates, RestoredIntoUninitializedInstancesContinueAsIntoAnInitializedOne) {
  const int floors = GetParam();
  const korvel::Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  auto source = instance(lib, floors, "source");
  ASSERT_EQ(fmi2OK, source->initialize(0.0, kStop)) << source->logText();
  // The last step starts at 14400 s and ends at 18000 s, the time of the saved state.
  for (int s = 0; s < kSavedHour; ++s) ASSERT_EQ(fmi2OK, source->doStep(kHour * s, kHour)) << source->logText();
  fmi2FMUstate saved = nullptr;
  std::vector<char> image;
  ASSERT_EQ(fmi2OK, source->getState(saved)) << source->logText();
  ASSERT_EQ(fmi2OK, source->serializeState(saved, image)) << source->logText();

  for (const bool deserialize : {false, true}) {
    SCOPED_TRACE(deserialize ? "de-serialized image" : "snapshot");
    // Fresh for each way of restoring, so images are compared with an image restored into the
    // initialized receiver, not with the snapshot runs.
    std::vector<Recorder> runs;
    for (Receiver r : {Receiver::Initialized, Receiver::Instantiated, Receiver::SetUp, Receiver::Reset}) {
      SCOPED_TRACE(receiverName(r));
      auto m = instance(lib, floors, receiverName(r));
      ASSERT_TRUE(prepare(*m, r));
      // Drops the lines of the preparation; errorLines below then speaks only for the restore and
      // the run after it.
      m->clearLogs();
      // The source's own handle goes straight into another instance. It is used again for the next
      // receiver, so it must survive setState.
      fmi2FMUstate state = saved;
      if (deserialize) {
        // Starts from null so that the image becomes a new state and saved is left alone.
        state = nullptr;
        ASSERT_EQ(fmi2OK, m->deserializeState(image, state)) << m->logText();
      }
      ASSERT_EQ(fmi2OK, m->setState(state)) << m->logText();
      EXPECT_EQ(kHour * kSavedHour, m->getReal(qtest::kTimeRef));
      runs.emplace_back(sizes(L), 1);
      for (int s = kSavedHour; s < kSavedHour + kRunOnHours; ++s) {
        ASSERT_EQ(fmi2OK, m->doStep(kHour * s, kHour)) << m->logText();
        ASSERT_TRUE(runs.back().record(*m, kHour * (s + 1)));
      }
      EXPECT_EQ("", m->errorLines());
      // The first receiver is compared with itself here; the check starts to count with the
      // second.
      EXPECT_EQ("", Recorder::compare(runs.front(), runs.back())) << floors << " floors";
      // Only a de-serialized state is this receiver's to free. In the snapshot pass, state is
      // saved, which later receivers still need.
      if (deserialize) EXPECT_EQ(fmi2OK, m->freeState(state));
      EXPECT_EQ(fmi2OK, m->terminate()) << m->logText();
    }
  }
  EXPECT_EQ(fmi2OK, source->freeState(saved));
}

// Model exchange: the state after the initialization, restored, gives the
// same derivatives and auxiliaries in every receiver.
TEST_P(BuildingStates, ModelExchangeStateRestoredIntoUninitializedInstances) {
  const int floors = GetParam();
  const korvel::Layout L(floors);
  FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  auto source = instance(lib, floors, "source", fmi2ModelExchange);
  ASSERT_EQ(fmi2OK, source->initialize(0.0, kStop)) << source->logText();
  fmi2EventInfo info{};
  // The zeroed info asks for no pass, so the loop has to call once before it tests the flag.
  do ASSERT_EQ(fmi2OK, source->newDiscreteStates(info)) << source->logText();
  while (info.newDiscreteStatesNeeded);
  ASSERT_EQ(fmi2OK, source->enterContinuousTimeMode());
  // Moves the clock without integrating, so the saved time of 3600 s differs from the start time a
  // receiver would have by itself.
  ASSERT_EQ(fmi2OK, source->setTime(kHour));
  fmi2FMUstate saved = nullptr;
  ASSERT_EQ(fmi2OK, source->getState(saved)) << source->logText();
  std::vector<Recorder> runs;
  for (Receiver r : {Receiver::Initialized, Receiver::Instantiated, Receiver::Reset}) {
    SCOPED_TRACE(receiverName(r));
    auto m = instance(lib, floors, receiverName(r), fmi2ModelExchange);
    // The conditional evaluates one branch only, so the Instantiated receiver is never
    // initialized.
    ASSERT_EQ(fmi2OK, r == Receiver::Instantiated ? fmi2OK : m->initialize(0.0, kStop)) << m->logText();
    if (r == Receiver::Reset) ASSERT_EQ(fmi2OK, m->reset()) << m->logText();
    m->clearLogs();
    ASSERT_EQ(fmi2OK, m->setState(saved)) << m->logText();
    runs.emplace_back(sizes(L), 1);
    // Read with no mode change or event iteration after the restore, so the values must follow
    // from the restored state alone.
    ASSERT_TRUE(runs.back().record(*m, kHour));
    EXPECT_EQ("", m->errorLines());
    EXPECT_EQ("", Recorder::compare(runs.front(), runs.back())) << floors << " floors";
  }
  // Freed after the loop because all receivers restore from this one handle.
  EXPECT_EQ(fmi2OK, source->freeState(saved));
}

// The generator names each case by its floor count, such as 10, in place of an index.
INSTANTIATE_TEST_SUITE_P(Floors, BuildingStates, ::testing::Values(10, 3, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

}  // namespace
