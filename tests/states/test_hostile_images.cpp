// Images that would steer a step into a loop or an overflow are refused;
// images carry no live addresses; the serializer's complaints reach the
// instance's logger.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "hostile_fields.h"
#include "states_driver.h"

namespace {

using qtest::FmuInstance;

// Takes serialized states of co-simulation instances and checks how the deserializer treats them.
// imageOf fetches a state from an instance, lets a callback alter that snapshot in place, then
// sizes, serializes and frees it. The bytes are then given to another instance, searched for
// pointer values, or replaced by plain garbage. Where an image is accepted, the order is
// deserialize, set, step, and the step has to start at the time at which the state was taken.
std::unique_ptr<FmuInstance> slave(const std::string& name) {
  std::unique_ptr<FmuInstance> m(new FmuInstance(qstates::library(), qstates::options(fmi2CoSimulation, name)));
  return m;
}

// The image of m's state with the snapshot changed first.
std::vector<fmi2Byte> imageOf(FmuInstance& m, void (*change)(FmuComponent*)) {
  // The checks here are EXPECT_ because the ASSERT_ macros need a function that returns void.
  fmi2FMUstate s = nullptr;
  EXPECT_EQ(fmi2OK, m.lib().fmi2GetFMUstate(m.component(), &s));
  if (change) change((FmuComponent*)s);
  // The size is asked for after the change, so that it belongs to the altered snapshot.
  size_t size = 0;
  EXPECT_EQ(fmi2OK, m.lib().fmi2SerializedFMUstateSize(m.component(), s, &size));
  std::vector<fmi2Byte> image(size);
  EXPECT_EQ(fmi2OK, m.lib().fmi2SerializeFMUstate(m.component(), s, image.data(), size));
  m.lib().fmi2FreeFMUstate(m.component(), &s);
  return image;
}

double seconds(clock_t since) { return (double)(clock() - since) / CLOCKS_PER_SEC; }

TEST(HostileImages, ControlFieldsOutOfRangeAreRefused) {
  auto source = slave("source");
  ASSERT_EQ(fmi2OK, source->initialize(0.0, 10.0, 1e-6));
  ASSERT_EQ(fmi2OK, source->doStep(0.0, 0.3));

  // the unchanged image is taken and steps on
  {
    // Without this accepted case, the refusals below could have a cause shared by every image.
    const std::vector<fmi2Byte> image = imageOf(*source, nullptr);
    auto m = slave("target");
    ASSERT_EQ(fmi2OK, m->initialize(0.0, 10.0, 1e-6));
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(fmi2OK, m->lib().fmi2DeSerializeFMUstate(m->component(), image.data(), image.size(), &s))
        << m->logText();
    ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), s)) << m->logText();
    // The target was initialized at 0.0 and made no step itself; 0.3 is where the source stood.
    EXPECT_EQ(fmi2OK, m->doStep(0.3, 0.3)) << m->logText();
    m->lib().fmi2FreeFMUstate(m->component(), &s);
  }

  int count = 0;
  const qstates::HostileField* fields = qstates::hostileFields(&count);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(fields[i].what);
    const std::vector<fmi2Byte> image = imageOf(*source, fields[i].change);
    // A new target for each field keeps hasLog from matching a message left by an earlier round.
    auto m = slave("target");
    ASSERT_EQ(fmi2OK, m->initialize(0.0, 10.0, 1e-6));
    fmi2FMUstate s = nullptr;
    // Timing starts after initialize, so the one-second limit covers the deserialization alone.
    const clock_t begin = clock();
    EXPECT_EQ(fmi2Error, m->lib().fmi2DeSerializeFMUstate(m->component(), image.data(), image.size(), &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_LT(seconds(begin), 1.0);
    EXPECT_TRUE(m->hasLog(std::string("fmi2DeSerializeFMUstate: the image's ") + fields[i].what +
                          " is not one this build produces"))
        << m->logText();
    EXPECT_TRUE(m->hasLog("fmi2DeSerializeFMUstate: tpl_load failed"));
  }
}

// Every pointer of the snapshot's model data: none of them may appear in
// its image.
TEST(HostileImages, ImagesCarryNoLiveAddresses) {
  auto m = slave("a");
  ASSERT_EQ(fmi2OK, m->initialize(0.0, 10.0, 1e-6));
  ASSERT_EQ(fmi2OK, m->doStep(0.0, 0.3));
  std::string text;
  ASSERT_EQ(fmi2OK, m->setString(qtest::vr(qtest::kString, 0), "beta"));
  ASSERT_EQ(fmi2OK, m->doStep(0.3, 0.1));  // the string variable takes it
  fmi2FMUstate s = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &s));
  const FmuComponent* r = (const FmuComponent*)s;
  const InstanceData* d = r->did;
  std::vector<const void*> pointers = {d->duser, d->iuser, d->delayBuffer.time, d->delayBuffer.value, d, r,
                                       r->basicD, r->basicI};
  for (const ExternalObjectSlot& e : d->externalObjects) {
    pointers.push_back(e.object);
    pointers.push_back((const void*)e.destructor);
  }
  char** ptrs = qinStringPtrs((InstanceData*)d);
  for (int i = 0; i < qinAreaCount(d, QIN_AREA_STRING_PTRS); ++i) pointers.push_back(ptrs[i]);
  size_t size = 0;
  ASSERT_EQ(fmi2OK, m->lib().fmi2SerializedFMUstateSize(m->component(), s, &size));
  std::vector<fmi2Byte> image(size);
  ASSERT_EQ(fmi2OK, m->lib().fmi2SerializeFMUstate(m->component(), s, image.data(), size));
  int live = 0;
  for (const void* p : pointers) {
    // A null pointer is just zero bytes, which an image may well contain, so it proves nothing.
    if (!p) continue;
    ++live;
    // memmem compares the pointer's own bytes at every offset, so an unaligned copy is found too.
    EXPECT_EQ(nullptr, memmem(image.data(), image.size(), &p, sizeof p)) << p;
  }
  // Guards against a loop that checked nothing: d and r are non-null, so at least two more entries
  // must be as well.
  EXPECT_GE(live, 4);

  // and the image still restores into another instance, which steps on
  auto b = slave("b");
  ASSERT_EQ(fmi2OK, b->initialize(0.0, 10.0, 1e-6));
  fmi2FMUstate t = nullptr;
  ASSERT_EQ(fmi2OK, b->lib().fmi2DeSerializeFMUstate(b->component(), image.data(), image.size(), &t));
  ASSERT_EQ(fmi2OK, b->lib().fmi2SetFMUstate(b->component(), t)) << b->logText();
  ASSERT_EQ(fmi2OK, b->getString(qtest::vr(qtest::kString, 0), text));
  EXPECT_EQ("beta", text);
  EXPECT_EQ(fmi2OK, b->doStep(0.4, 0.4)) << b->logText();
  // m goes back to the same state, taken at 0.3 + 0.1 = 0.4, so both instances make the same step
  // and their results can be compared for exact equality.
  EXPECT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), s));
  EXPECT_EQ(fmi2OK, m->doStep(0.4, 0.4));
  EXPECT_EQ(m->getReal(qtest::vr(qtest::kState, 1)), b->getReal(qtest::vr(qtest::kState, 1)));
  b->lib().fmi2FreeFMUstate(b->component(), &t);
  m->lib().fmi2FreeFMUstate(m->component(), &s);
}

TEST(HostileImages, SerializerComplaintsGoToTheInstanceLogger) {
  auto m = slave("a");
  ASSERT_EQ(fmi2OK, m->initialize(0.0, 10.0, 1e-6));
  std::vector<fmi2Byte> garbage(4096, 'x');
  fmi2FMUstate s = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(fmi2Error, m->lib().fmi2DeSerializeFMUstate(m->component(), garbage.data(), garbage.size(), &s));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("", out);
  bool found = false;
  // A later line with the same text overwrites found, so the last one decides; it must carry the
  // error status and this instance's name.
  for (const qtest::LogLine& l : m->logs())
    if (l.message == "not a valid tpl file") found = l.status == fmi2Error && l.instance == "a";
  EXPECT_TRUE(found) << m->logText();
}

}  // namespace
