// Model exchange at the start time: a derivative call whose states make the
// model fail answers the failure, as the same call later does, and leaves
// the instance as it was.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"

namespace {

TEST(StartTimeRoad, FailedDerivativesAtTheStartTimeAreDiscarded) {
  const korvel::Layout L(10);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(L.N)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  // The first radiator volume's energy far below freezing: the water medium
  // check of the derivative level fails.
  const int k = L.radiatorX(1);
  for (double t : {0.0, 10.0}) {
    SCOPED_TRACE(t);
    qtest::InstanceOptions o;
    o.guid = korvel::modelGuid(L.N);
    o.type = fmi2ModelExchange;
    o.loggingOn = true;
    qtest::FmuInstance m(lib, o);
    ASSERT_EQ(m.initialize(), fmi2OK) << m.logText();
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    while (info.newDiscreteStatesNeeded) ASSERT_EQ(m.newDiscreteStates(info), fmi2OK) << m.logText();
    ASSERT_EQ(m.enterContinuousTimeMode(), fmi2OK);
    std::vector<double> x, before, after;
    ASSERT_EQ(m.getStates(x, L.nx()), fmi2OK);
    ASSERT_EQ(m.setTime(t), fmi2OK);
    ASSERT_EQ(m.getDerivatives(before, L.nx()), fmi2OK) << m.logText();
    std::vector<double> bad(x);
    bad[k] = -1e12;
    ASSERT_EQ(m.setStates(bad), fmi2OK);
    m.clearLogs();
    std::vector<double> der;
    EXPECT_EQ(m.getDerivatives(der, L.nx()), fmi2Discard);
    EXPECT_TRUE(m.hasLog("fmi2GetDerivatives: dsblock_ failed, QiErr = 1")) << m.logText();
    EXPECT_FALSE(m.hasLog("global homotopy")) << m.logText();
    // The instance goes on from the states it is given.
    ASSERT_EQ(m.setStates(x), fmi2OK);
    ASSERT_EQ(m.getDerivatives(after, L.nx()), fmi2OK) << m.logText();
    EXPECT_EQ(after, before);
  }
}

}  // namespace
