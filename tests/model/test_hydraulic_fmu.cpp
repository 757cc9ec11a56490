// The hydraulic, weather and surface units through the FMI layer: values
// after the initial call, the error texts answered with fmi2Error, a
// changed pipe parameter, and FMU states, reset and free with the weather
// tables alive.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

using korvel::Layout;
using qtest::vr;

// An index i here is a position in the model's W vector, as Layout hands it out, and in DP below a
// position in the parameter vector.
fmi2ValueReference W(int i) { return vr(qtest::kAuxiliary, i, 1); }
fmi2ValueReference DP(int i) { return vr(qtest::kParameter, i); }

// The order of the members matters. L is built first, and inst stands last so that it is destroyed
// before lib, whose functions it still needs to free the component.
struct Building {
  // The model identifier picks the directory and the GUID has to belong to the same floor count.
  // Logging is switched on because the tests look for error texts in the log.
  explicit Building(int floors)
      : L(floors), lib(qtest::fmuDir(korvel::modelIdentifier(floors))) {
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(floors);
    o.loggingOn = true;
    inst.reset(new qtest::FmuInstance(lib, o));
  }
  double w(int i) { return inst->getReal(W(i)); }
  // The argument is an index of the ten-floor W vector; plantW moves it to the place it has with
  // this floor count, so one number serves 10, 3 and 1 floors.
  double plant(int w10) { return w(L.plantW(w10)); }
  Layout L;
  qtest::FmuLibrary lib;
  std::unique_ptr<qtest::FmuInstance> inst;
};

TEST(HydraulicFmu, ValuesAfterTheInitialCall) {
  for (int floors : {10, 3, 1}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    EXPECT_EQ(b.w(L.circuitConstW(L.N) + 1143), 0.5364349462412569);
    EXPECT_EQ(b.plant(29237), 0.5364349462412569);
    EXPECT_EQ(b.plant(29462), 3.587262749203556e-05);
    EXPECT_EQ(b.plant(29630), 50.11);
    EXPECT_EQ(b.plant(29646), 8761.0);
    EXPECT_EQ(b.w(L.orientationW(L.nExteriorSurfaces()) + 1), -1.0);
    EXPECT_EQ(b.w(L.zoneBaseW(L.N) + 11), 45300.945);
  }
}

TEST(HydraulicFmu, ErrorsOfTheInitialCall) {
  for (int floors : {10, 3, 1}) {
    Building b(floors);
    // The parameter is set before the initial call, whose parameter checks then divide 1.0 by it
    // and end the call with fmi2Error.
    ASSERT_EQ(b.inst->setReal(DP(b.L.plantDp() + 1), 0.0), fmi2OK);
    EXPECT_EQ(b.inst->initialize(), fmi2Error) << floors;
    EXPECT_TRUE(b.inst->hasLog("Model error - division by zero: (1.0) / (dT_nominal) = (1) / (0)"))
        << b.inst->logText();
  }
  Building b(10);
  // 1844 is a plain ten-floor index, not mapped by the layout, so this part uses a ten-floor
  // building. The value 0 is squared in the divisor, which gives the (400) / (0) of the text.
  ASSERT_EQ(b.inst->setReal(DP(1844), 0.0), fmi2OK);
  EXPECT_EQ(b.inst->initialize(), fmi2Error);
  EXPECT_TRUE(b.inst->hasLog("(Radiators[1].valve.dpValve_nominal) / (Radiators[1].valve.fraK^2) = (400) / (0)"))
      << b.inst->logText();
}

// A new pipe_b.lambdaIns takes effect at the next read; the tables stay.
TEST(HydraulicFmu, PipeParameterChangeAfterInitialization) {
  Building b(10);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  // Both pipes start with the same conductance, so this one reading serves twice: pipe_b must rise
  // above it and pipe_a must still equal it.
  const double G = b.plant(29237);
  // 2897 is a ten-floor parameter index, which is why the building has ten floors.
  ASSERT_EQ(b.inst->setReal(DP(2897), 0.02), fmi2OK) << b.inst->logText();
  EXPECT_GT(b.plant(29237), G);
  EXPECT_EQ(b.plant(29109), G);  // pipe_a keeps its own
  EXPECT_EQ(b.plant(29630), 50.11);
  EXPECT_EQ(b.inst->doStep(0.0, 60.0), fmi2OK) << b.inst->logText();
}

// FMU states and reset with live table objects, then free.
TEST(HydraulicFmu, StatesResetAndFreeWithLiveTables) {
  Building b(3);
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->doStep(0.0, 60.0), fmi2OK) << b.inst->logText();
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(b.lib.fmi2GetFMUstate(b.inst->component(), &state), fmi2OK) << b.inst->logText();
  // The size is asked for first, because the caller provides the buffer the state is serialized
  // into.
  size_t size = 0;
  ASSERT_EQ(b.lib.fmi2SerializedFMUstateSize(b.inst->component(), state, &size), fmi2OK);
  std::vector<char> bytes(size);
  ASSERT_EQ(b.lib.fmi2SerializeFMUstate(b.inst->component(), state, bytes.data(), size), fmi2OK);
  // The step to 120 s moves the instance past the saved state at 60 s, so that setting the state
  // really has something to put back.
  ASSERT_EQ(b.inst->doStep(60.0, 60.0), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.lib.fmi2SetFMUstate(b.inst->component(), state), fmi2OK) << b.inst->logText();
  fmi2FMUstate copy = nullptr;
  // This makes a second state from the bytes alone. It is a handle of its own, and both handles
  // are freed below.
  ASSERT_EQ(b.lib.fmi2DeSerializeFMUstate(b.inst->component(), bytes.data(), size, &copy), fmi2OK);
  ASSERT_EQ(b.lib.fmi2SetFMUstate(b.inst->component(), copy), fmi2OK) << b.inst->logText();
  EXPECT_EQ(b.plant(29630), 50.11);
  EXPECT_EQ(b.lib.fmi2FreeFMUstate(b.inst->component(), &state), fmi2OK);
  EXPECT_EQ(b.lib.fmi2FreeFMUstate(b.inst->component(), &copy), fmi2OK);
  // After a reset the instance has to be initialised again before its values are read.
  ASSERT_EQ(b.inst->reset(), fmi2OK) << b.inst->logText();
  ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
  EXPECT_EQ(b.plant(29646), 8761.0);
}

}  // namespace

// The derivative level solves every circuit's pressure system: each
// system's statistics count at least one call and no negative Jacobian
// count, and the state derivatives are finite.
TEST(HydraulicFmu, DerivativeLevelSolvesEveryCircuitSystem) {
  for (int floors : {10, 3, 1}) {
    SCOPED_TRACE(floors);
    Building b(floors);
    ASSERT_TRUE(b.lib.ok()) << b.lib.error();
    ASSERT_EQ(b.inst->initialize(), fmi2OK) << b.inst->logText();
    const Layout& L = b.L;
    fmi2Status s = fmi2OK;
    // Reading the derivatives first makes sure the derivative level has run before the solver
    // statistics are looked at.
    for (int i = 0; i < L.nx(); ++i) {
      const double f = b.inst->getReal(vr(qtest::kDerivative, i, 2), &s);
      ASSERT_EQ(s, fmi2OK) << i;
      EXPECT_TRUE(std::isfinite(f)) << i;
    }
    for (int k = 1; k <= L.N; ++k) {
      // The circuits are numbered downwards: with three floors circuit 1 has system 38 and circuit
      // 3 system 36. Each system owns four words in W, of which words 0, 1 and 3 are checked.
      const int w = L.solverStatisticsW(12 * L.N + 3 - k);
      EXPECT_GE(b.w(w), 1.0) << "circuit " << k;
      EXPECT_GE(b.w(w + 1), 1.0) << "circuit " << k;
      EXPECT_GE(b.w(w + 3), 0.0) << "circuit " << k;
    }
  }
}
