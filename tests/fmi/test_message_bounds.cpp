// A failing step of the one-floor building writes a bounded log: with a
// solar factor of 1e300 the integrator retries a failing nonlinear system
// hundreds of times; each kind of message reaches the host a few times
// and the step ends with a count of those left out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "fmu_host.h"
#include "identity.h"

namespace {

using qtest::vr;

TEST(MessageBounds, FailingStepWritesAFewLinesPerKind) {
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(1)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(1);
  qtest::FmuInstance inst(lib, o);
  ASSERT_EQ(inst.initialize(), fmi2OK) << inst.logText();
  ASSERT_EQ(inst.setReal(vr(qtest::kInput, 0), 1e300), fmi2OK);  // the door's solar factor
  // the sun rises on the door within the first day
  fmi2Status status = fmi2OK;
  double t = 0.0;
  for (int s = 0; s < 12 && status == fmi2OK; ++s, t += 3600.0) {
    inst.clearLogs();
    status = inst.doStep(t, 3600.0);
  }
  ASSERT_EQ(status, fmi2Error) << "the step does not fail";
  EXPECT_TRUE(inst.hasLog("fmi2DoStep: integration_step failed"));
  std::map<std::string, int> repeats;
  long leftOut = 0;
  for (const qtest::LogLine& l : inst.logs()) {
    ++repeats[l.message];
    const std::string head = "... ";
    if (l.message.rfind(head, 0) == 0 &&
        l.message.find(" further messages of this kind left out: ") != std::string::npos) {
      leftOut += atol(l.message.c_str() + head.size());
      EXPECT_EQ(l.status, fmi2Warning) << l.message;
    }
  }
  for (const auto& r : repeats) EXPECT_LE(r.second, 3) << r.first;
  EXPECT_LT(inst.logs().size(), 300u);
  EXPECT_GT(leftOut, 300);
}

}  // namespace
