// FMU states of co-simulation instances of the test model: the integrator
// restarts at the restored time, so a restored run repeats exactly what a
// run restarted at that time computes.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "states_driver.h"

namespace {

using qtest::FmuInstance;

constexpr double kH = 0.05;

std::unique_ptr<FmuInstance> slave(const std::string& name) {
  std::unique_ptr<FmuInstance> m(new FmuInstance(qstates::library(), qstates::options(fmi2CoSimulation, name)));
  return m;
}

bool initialize(FmuInstance& m) { return m.initialize(0.0, 10.0, 1e-6) == fmi2OK; }

// Records after each of n communication steps from t.
std::vector<std::vector<double>> steps(FmuInstance& m, double t, int n) {
  std::vector<std::vector<double>> out;
  for (int k = 0; k < n; ++k, t += kH) {
    EXPECT_EQ(fmi2OK, m.doStep(t, kH)) << m.logText();
    out.push_back(qstates::record(m));
    EXPECT_FALSE(out.back().empty());
  }
  return out;
}

TEST(CoSimulationStates, RestoredRunsRepeatExactly) {
  auto m = slave("a");
  fmi2FMUstate instantiated = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &instantiated));
  ASSERT_TRUE(initialize(*m)) << m->logText();
  // right after initialization the integrator is fresh: the restored run
  // is the first one, bit for bit, across the relation and the time event
  fmi2FMUstate start = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &start));
  const std::vector<std::vector<double>> first = steps(*m, 0.0, 20);
  ASSERT_EQ(1.0, first.back()[12]);
  ASSERT_EQ(1.0, first.back()[14]);
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), start)) << m->logText();
  EXPECT_EQ(first, steps(*m, 0.0, 20));
  // back before initialization, and the run again from there
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), instantiated)) << m->logText();
  ASSERT_TRUE(initialize(*m)) << m->logText();
  EXPECT_EQ(first, steps(*m, 0.0, 20));
  m->lib().fmi2FreeFMUstate(m->component(), &instantiated);

  // in the middle of a run: the restore restarts the integrator there;
  // every restored run is the same and meets the same communication points
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), start));
  steps(*m, 0.0, 12);
  fmi2FMUstate middle = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2GetFMUstate(m->component(), &middle));
  const std::vector<std::vector<double>> uninterrupted = steps(*m, 0.6, 8);
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), middle));
  const std::vector<std::vector<double>> restored = steps(*m, 0.6, 8);
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), middle));
  EXPECT_EQ(restored, steps(*m, 0.6, 8));
  for (size_t k = 0; k < restored.size(); ++k) EXPECT_EQ(uninterrupted[k][0], restored[k][0]);

  // a second instance continues from the image as the restored run does
  size_t size = 0;
  ASSERT_EQ(fmi2OK, m->lib().fmi2SerializedFMUstateSize(m->component(), middle, &size));
  std::vector<fmi2Byte> image(size);
  ASSERT_EQ(fmi2OK, m->lib().fmi2SerializeFMUstate(m->component(), middle, image.data(), size));
  // an instance that has stepped on its own takes the image the same way:
  // its own last step leaves nothing behind (no extra event pass)
  auto c = slave("c");
  ASSERT_TRUE(initialize(*c)) << c->logText();
  steps(*c, 0.0, 3);
  fmi2FMUstate u = nullptr;
  ASSERT_EQ(fmi2OK, c->lib().fmi2DeSerializeFMUstate(c->component(), image.data(), size, &u)) << c->logText();
  ASSERT_EQ(fmi2OK, c->lib().fmi2SetFMUstate(c->component(), u)) << c->logText();
  c->lib().fmi2FreeFMUstate(c->component(), &u);
  EXPECT_EQ(restored, steps(*c, 0.6, 8));
  EXPECT_EQ(fmi2OK, c->terminate());
  // and so does the instance the state came from
  fmi2FMUstate v = nullptr;
  ASSERT_EQ(fmi2OK, m->lib().fmi2DeSerializeFMUstate(m->component(), image.data(), size, &v)) << m->logText();
  ASSERT_EQ(fmi2OK, m->lib().fmi2SetFMUstate(m->component(), v)) << m->logText();
  m->lib().fmi2FreeFMUstate(m->component(), &v);
  EXPECT_EQ(restored, steps(*m, 0.6, 8));
  m->lib().fmi2FreeFMUstate(m->component(), &start);
  m->lib().fmi2FreeFMUstate(m->component(), &middle);
  m.reset();
  auto b = slave("b");
  fmi2FMUstate t = nullptr;
  ASSERT_EQ(fmi2OK, b->lib().fmi2DeSerializeFMUstate(b->component(), image.data(), size, &t)) << b->logText();
  ASSERT_EQ(fmi2OK, b->lib().fmi2SetFMUstate(b->component(), t)) << b->logText();
  b->lib().fmi2FreeFMUstate(b->component(), &t);
  EXPECT_EQ(restored, steps(*b, 0.6, 8));
  EXPECT_EQ(fmi2OK, b->terminate());
}

}  // namespace
