// FMU states of the test model through the FMI functions: snapshots
// restore exactly, images move a state into another instance, refused
// images fail cleanly, and a restored state keeps nothing of its origin.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "states_driver.h"

namespace {

using qstates::MeDriver;
using qtest::FmuInstance;

constexpr double kStep = 0.01;

std::unique_ptr<FmuInstance> newInstance(const std::string& name, fmi2Type type = fmi2ModelExchange) {
  return std::unique_ptr<FmuInstance>(new FmuInstance(qstates::library(), qstates::options(type, name)));
}

std::vector<unsigned char> serialize(FmuInstance& m, fmi2FMUstate s) {
  size_t size = 0;
  EXPECT_EQ(fmi2OK, m.lib().fmi2SerializedFMUstateSize(m.component(), s, &size));
  std::vector<unsigned char> image(size);
  EXPECT_EQ(fmi2OK, m.lib().fmi2SerializeFMUstate(m.component(), s, (fmi2Byte*)image.data(), size));
  return image;
}

// Records after each of n steps.
std::vector<std::vector<double>> run(FmuInstance& m, MeDriver& d, int n) {
  std::vector<std::vector<double>> out;
  for (int k = 0; k < n; ++k) {
    EXPECT_TRUE(d.step(kStep)) << m.logText();
    out.push_back(qstates::record(m));
    EXPECT_FALSE(out.back().empty());
  }
  return out;
}

TEST(FmuStates, SnapshotHandles) {
  auto m = newInstance("a");
  ASSERT_TRUE(m->ok());
  MeDriver d(*m);
  ASSERT_TRUE(d.start()) << m->logText();
  ASSERT_TRUE(d.steps(10, kStep));
  fmi2FMUstate s = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &s));
  ASSERT_NE(nullptr, s);
  ASSERT_TRUE(d.steps(10, kStep));
  const std::vector<double> later = qstates::record(*m);

  // a get into an existing snapshot fills that one
  fmi2FMUstate again = s;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &again));
  EXPECT_EQ(s, again);
  ASSERT_TRUE(d.steps(10, kStep));
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), s));
  EXPECT_EQ(later, qstates::record(*m));

  m->clearLogs();
  ASSERT_EQ(fmi2OK, m->lib().fmi2FreeFMUstate(m->component(), &s));
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(fmi2OK, m->lib().fmi2FreeFMUstate(m->component(), &s));
  EXPECT_EQ(fmi2OK, m->lib().fmi2FreeFMUstate(m->component(), nullptr));
  EXPECT_TRUE(m->logs().empty()) << m->logText();
}

TEST(FmuStates, RestoreRepeatsTheStepsBitForBit) {
  auto m = newInstance("a");
  MeDriver d(*m);
  ASSERT_TRUE(d.start());
  ASSERT_TRUE(d.steps(40, kStep));
  fmi2FMUstate s = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &s));
  const qstates::DriverState saved = d.state();
  const std::vector<std::vector<double>> first = run(*m, d, 50);  // across both events
  // indices of the record: 8 the event count, 12 the relation, 14 the time-event switch
  ASSERT_GT(first.back()[8], first.front()[8]);
  ASSERT_EQ(0.0, first.front()[12]);
  ASSERT_EQ(1.0, first.back()[12]);
  ASSERT_EQ(0.0, first.front()[14]);
  ASSERT_EQ(1.0, first.back()[14]);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), s)) << m->logText();
    d.state() = saved;
    EXPECT_EQ(first, run(*m, d, 50)) << "round " << round;
  }
  m->lib().fmi2FreeFMUstate(m->component(), &s);
}

TEST(FmuStates, ImageMovesTheStateIntoAnotherInstance) {
  auto a = newInstance("a");
  MeDriver da(*a);
  ASSERT_TRUE(da.start());
  ASSERT_TRUE(da.steps(40, kStep));
  ASSERT_EQ(fmi2OK, a->setString(qtest::vr(qtest::kString, 0), "a longer text than the start value"));
  fmi2FMUstate s = nullptr;
  ASSERT_EQ(fmi2OK, a->lib().fmi2GetFMUstate(a->component(), &s));
  const std::vector<unsigned char> image = serialize(*a, s);
  a->lib().fmi2FreeFMUstate(a->component(), &s);
  const qstates::DriverState saved = da.state();
  const std::vector<std::vector<double>> first = run(*a, da, 50);

  // a fresh instance, not even initialized, takes the image over
  auto b = newInstance("b");
  fmi2FMUstate t = nullptr;
  ASSERT_EQ(fmi2OK, b->lib().fmi2DeSerializeFMUstate(b->component(), (const fmi2Byte*)image.data(), image.size(), &t))
      << b->logText();
  ASSERT_EQ(fmi2OK, b->lib().fmi2SetFMUstate(b->component(), t)) << b->logText();
  b->lib().fmi2FreeFMUstate(b->component(), &t);
  a.reset();  // nothing of a may be left in b
  MeDriver db(*b);
  db.state() = saved;
  EXPECT_EQ(first, run(*b, db, 50));
  std::string text;
  EXPECT_EQ(fmi2OK, b->getString(qtest::vr(qtest::kString, 0), text));
  EXPECT_EQ("a longer text than the start value", text);

  // the image of b's restored state is the image b was given
  ASSERT_EQ(fmi2OK, b->lib().fmi2GetFMUstate(b->component(), &t));
  EXPECT_EQ(image.size(), serialize(*b, t).size());
  b->lib().fmi2FreeFMUstate(b->component(), &t);
}

TEST(FmuStates, SizeFollowsGrowingStringParameters) {
  auto m = newInstance("a");
  MeDriver d(*m);
  ASSERT_TRUE(d.start());
  fmi2FMUstate s = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &s));
  size_t before = 0, after = 0;
  ASSERT_EQ(fmi2OK, m->lib().fmi2SerializedFMUstateSize(m->component(), s, &before));
  std::string start;
  m->getString(qtest::vr(qtest::kString, 0), start);
  const std::string longer(400, 'x');
  ASSERT_EQ(fmi2OK, m->setString(qtest::vr(qtest::kString, 0), longer));
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &s));
  ASSERT_EQ(fmi2OK, m->lib().fmi2SerializedFMUstateSize(m->component(), s, &after));
  EXPECT_EQ(before + longer.size() - start.size(), after);
  std::vector<unsigned char> image(after);
  EXPECT_EQ(fmi2OK, m->lib().fmi2SerializeFMUstate(m->component(), s, (fmi2Byte*)image.data(), after));

  // a buffer one byte short is refused
  EXPECT_EQ(fmi2Error, m->lib().fmi2SerializeFMUstate(m->component(), s, (fmi2Byte*)image.data(), after - 1));
  EXPECT_TRUE(m->hasLog("fmi2SerializeFMUstate: tpl_dump failed"));
  m->lib().fmi2FreeFMUstate(m->component(), &s);

  auto b = newInstance("b");
  fmi2FMUstate t = nullptr;
  ASSERT_EQ(fmi2OK, b->lib().fmi2DeSerializeFMUstate(b->component(), (const fmi2Byte*)image.data(), image.size(), &t));
  ASSERT_EQ(fmi2OK, b->lib().fmi2SetFMUstate(b->component(), t));
  std::string text;
  b->getString(qtest::vr(qtest::kString, 0), text);
  EXPECT_EQ(longer, text);
  b->lib().fmi2FreeFMUstate(b->component(), &t);
}

// A valid image of an initialized instance, and the offsets inside it.
struct ImageFixture {
  std::vector<unsigned char> image;
  size_t formatStart = 8;
  size_t countsStart = 0;  // first fixed count
  size_t dataStart = 0;
  ImageFixture() {
    auto m = newInstance("src");
    MeDriver d(*m);
    d.start();
    d.steps(10, kStep);
    fmi2FMUstate s = nullptr;
    m->lib().fmi2GetFMUstate(m->component(), &s);
    image = serialize(*m, s);
    m->lib().fmi2FreeFMUstate(m->component(), &s);
    size_t L = strlen((const char*)image.data() + 8);
    countsStart = 9 + L;
    size_t k = 0;
    for (size_t i = 0; i < L; ++i) k += image[8 + i] == '#';
    dataStart = countsStart + 4 * k;
  }
};

// Every refused image answers fmi2Error with the message and creates no
// state; an existing state stays usable.
TEST(FmuStates, RefusedImages) {
  ImageFixture f;
  const std::vector<unsigned char>& good = f.image;
  auto withByte = [&](size_t at, unsigned char v) {
    std::vector<unsigned char> x = good;
    x[at] = v;
    return x;
  };
  auto withWord = [&](size_t at, uint32_t v) {
    std::vector<unsigned char> x = good;
    memcpy(x.data() + at, &v, 4);
    return x;
  };
  uint32_t firstCount;
  memcpy(&firstCount, good.data() + f.countsStart, 4);
  // the InstanceData item: its count word lies before the last item (the
  // delay contents) and the block
  uint32_t delayCount;
  memcpy(&delayCount, good.data() + f.countsStart + 4 * 11, 4);
  const size_t delayBytes = 8 * (size_t)delayCount;
  uint32_t blockLength = 0;
  size_t blockWord = 0;
  for (size_t at = f.dataStart; at + 4 <= good.size(); ++at) {
    uint32_t v;
    memcpy(&v, good.data() + at, 4);
    if (at + 4 + v + delayBytes == good.size()) {
      blockWord = at;
      blockLength = v;
      break;
    }
  }
  ASSERT_GT(blockLength, 0u);
  // a block of another build: one byte less, with the lengths fixed up
  std::vector<unsigned char> otherBlock = good;
  otherBlock.erase(otherBlock.begin() + (long)(blockWord + 4));
  uint32_t shorter = blockLength - 1, total = (uint32_t)otherBlock.size();
  memcpy(otherBlock.data() + blockWord, &shorter, 4);
  memcpy(otherBlock.data() + 4, &total, 4);
  // the same length with another layout in its header (the magic word)
  std::vector<unsigned char> otherLayout = good;
  otherLayout[blockWord + 4 + 16] ^= 0xff;

  struct Case {
    const char* what;
    std::vector<unsigned char> image;
  };
  const std::vector<Case> cases = {
      {"one byte short", std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"one byte long", [&] {
         std::vector<unsigned char> x = good;
         x.push_back(0);
         return x;
       }()},
      {"empty", {}},
      {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 8)},
      {"format string", withByte(f.formatStart, 'u')},
      {"format character", withByte(f.formatStart + 1, 'x')},
      {"fixed count", withWord(f.countsStart, firstCount + 1)},
      {"magic", withByte(0, 'T')},
      {"total length", withWord(4, (uint32_t)good.size() + 8)},
      {"block of another build", otherBlock},
      {"block with another layout", otherLayout},
  };

  // an existing state into which every image goes
  auto keeper = newInstance("keeper");
  MeDriver dk(*keeper);
  ASSERT_TRUE(dk.start());
  ASSERT_TRUE(dk.steps(20, kStep));
  fmi2FMUstate kept = nullptr;
  ASSERT_EQ(fmi2OK, keeper->lib().fmi2GetFMUstate(keeper->component(), &kept));
  const std::vector<double> keptRecord = qstates::record(*keeper);

  for (const Case& c : cases) {
    auto m = newInstance("m");
    fmi2FMUstate s = nullptr;
    const fmi2Byte* bytes = c.image.empty() ? (const fmi2Byte*)good.data() : (const fmi2Byte*)c.image.data();
    EXPECT_EQ(fmi2Error, m->lib().fmi2DeSerializeFMUstate(m->component(), bytes, c.image.size(), &s)) << c.what;
    EXPECT_EQ(nullptr, s) << c.what;
    EXPECT_TRUE(m->hasLog("fmi2DeSerializeFMUstate: tpl_load failed")) << c.what << ": " << m->logText();

    fmi2FMUstate into = kept;
    EXPECT_EQ(fmi2Error,
              keeper->lib().fmi2DeSerializeFMUstate(keeper->component(), bytes, c.image.size(), &into))
        << c.what;
    EXPECT_EQ(kept, into);
  }
  // the refusals ended the keeper; the state it holds is whole
  auto fresh = newInstance("fresh");
  ASSERT_EQ(fmi2OK, fresh->lib().fmi2SetFMUstate(fresh->component(), kept)) << fresh->logText();
  EXPECT_EQ(keptRecord, qstates::record(*fresh));
  keeper->lib().fmi2FreeFMUstate(keeper->component(), &kept);

  // the valid image still goes in
  auto ok = newInstance("ok");
  fmi2FMUstate s = nullptr;
  EXPECT_EQ(fmi2OK, ok->lib().fmi2DeSerializeFMUstate(ok->component(), (const fmi2Byte*)good.data(), good.size(), &s));
  ok->lib().fmi2FreeFMUstate(ok->component(), &s);
}

TEST(FmuStates, RefusedCalls) {
  auto m = newInstance("m");
  MeDriver d(*m);
  ASSERT_TRUE(d.start());
  auto& lib = m->lib();
  fmi2Component c = m->component();
  size_t size = 0;
  EXPECT_EQ(fmi2Error, lib.fmi2SetFMUstate(c, nullptr));
  EXPECT_TRUE(m->hasLog("fmi2SetFMUstate: FMUstate == NULL"));
  EXPECT_EQ(fmi2Error, lib.fmi2SerializedFMUstateSize(c, nullptr, &size));
  EXPECT_TRUE(m->hasLog("fmi2SerializedFMUstateSize: FMUstate == NULL"));
  fmi2FMUstate s = nullptr;
  EXPECT_EQ(fmi2OK, lib.fmi2GetFMUstate(c, &s));
  EXPECT_EQ(fmi2Error, lib.fmi2SerializedFMUstateSize(c, s, nullptr));
  EXPECT_TRUE(m->hasLog("fmi2SerializedFMUstateSize: size == NULL"));
  EXPECT_EQ(fmi2Error, lib.fmi2SerializeFMUstate(c, s, nullptr, 10));
  EXPECT_TRUE(m->hasLog("fmi2SerializeFMUstate: serializedState == NULL"));
  EXPECT_EQ(fmi2Error, lib.fmi2DeSerializeFMUstate(c, nullptr, 10, &s));
  EXPECT_TRUE(m->hasLog("fmi2DeSerializeFMUstate: serializedState == NULL"));
  fmi2Byte byte = 0;
  EXPECT_EQ(fmi2Error, lib.fmi2DeSerializeFMUstate(c, &byte, 1, nullptr));
  EXPECT_TRUE(m->hasLog("fmi2DeSerializeFMUstate: FMUstate == NULL"));
  // an instance handle is no state
  auto other = newInstance("other");
  EXPECT_EQ(fmi2Error, lib.fmi2SetFMUstate(c, other->component()));
  EXPECT_TRUE(m->hasLog("fmi2SetFMUstate failed, internal mismatch when copying variables"));
  lib.fmi2FreeFMUstate(c, &s);
}

// Snapshots taken before and after initialization restore into instances
// in the other phase; the instance keeps its own external objects.
TEST(FmuStates, AcrossInitialization) {
  auto m = newInstance("m");
  fmi2FMUstate before = nullptr, after = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &before));
  MeDriver d(*m);
  ASSERT_TRUE(d.start());
  ASSERT_TRUE(d.steps(30, kStep));
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &after));
  const qstates::DriverState saved = d.state();
  const std::vector<std::vector<double>> first = run(*m, d, 30);

  // back to the instantiated state: the run can start again
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), before)) << m->logText();
  MeDriver again(*m);
  ASSERT_TRUE(again.start()) << m->logText();
  ASSERT_TRUE(again.steps(30, kStep));
  // and forward into the initialized one from there
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), after));
  again.state() = saved;
  EXPECT_EQ(first, run(*m, again, 30));

  // a merely instantiated instance takes the initialized state and keeps
  // nothing of the instance and the snapshot it came from
  auto fresh = newInstance("fresh");
  ASSERT_EQ(fmi2OK, fresh->lib().fmi2SetFMUstate(fresh->component(), after)) << fresh->logText();
  m->lib().fmi2FreeFMUstate(m->component(), &before);
  m->lib().fmi2FreeFMUstate(m->component(), &after);
  m.reset();
  MeDriver df(*fresh);
  df.state() = saved;
  EXPECT_EQ(first, run(*fresh, df, 30));
}

}  // namespace
