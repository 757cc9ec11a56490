// A step that cannot advance.  In constant cold weather (-15 degC air, no
// sun, wind 5 m/s) the 1500 W plant cannot hold three floors: the top
// radiator's last water volume falls to the water's lower limit, and from
// there every step that advances the time fails the medium's minimum check.
// The step must end soon with fmi2Error, its first error line saying where
// the integration stopped and why, and the messages of the call bounded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "identity.h"
#include "layout.h"
#include "temp_dir.h"

namespace {

using qtest::vr;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Nonlinear-system solves of the model so far, summed over its systems:
// every evaluation of the model solves its algebraic loops, so this counts
// the work of the evaluations.  Read without evaluating (level 0).
double solves(qtest::FmuInstance& inst, const korvel::Layout& L) {
  std::vector<fmi2ValueReference> refs;
  for (int j = 1; j <= L.QNLmax(); ++j) refs.push_back(vr(qtest::kAuxiliary, L.solverStatisticsW(j), 0));
  std::vector<double> v;
  EXPECT_EQ(inst.getReal(refs, v), fmi2OK);
  double sum = 0.0;
  for (double x : v) sum += x;
  return sum;
}

TEST(StalledStep, EndsSoonAndNamesTheCause) {
  const int floors = 3;
  const korvel::Layout L(floors);
  qtest::FmuLibrary lib(qtest::fmuDir(korvel::modelIdentifier(floors)));
  ASSERT_TRUE(lib.ok()) << lib.error();
  qtest::TempDir dir("qin_cold");
  // one row holds for every time: dew point -18 degC, air -15 degC, 77 %,
  // no irradiance, no cloud, wind 5 m/s from the south
  std::ofstream(dir.path() + "/weather.txt") << "#1\ndouble tabData(1,9)\n0 -18 -15 77 0 0 0 5 180\n";
  std::ofstream(dir.path() + "/geolocation.txt") << readFile(lib.directory() + "/resources/geolocation.txt");
  qtest::InstanceOptions o;
  o.guid = korvel::modelGuid(floors);
  o.resourceUri = qtest::fileUri(dir.path());
  o.loggingOn = true;
  qtest::FmuInstance inst(lib, o);
  ASSERT_EQ(inst.initialize(), fmi2OK) << inst.logText();

  fmi2Status status = fmi2OK;
  int hour = 0;
  double afterFirst = 0.0, beforeFailing = 0.0;
  for (; hour < 240 && status == fmi2OK; ++hour) {
    if (hour == 1) afterFirst = solves(inst, L);
    beforeFailing = solves(inst, L);
    inst.clearLogs();
    status = inst.doStep(3600.0 * hour, 3600.0);
  }
  ASSERT_EQ(status, fmi2Error) << "no step failed in 240 hours";
  const int failing = hour - 1;
  ASSERT_GT(failing, 10);

  // the first error line: where the integration stopped, and the model's error
  std::string first;
  for (const qtest::LogLine& l : inst.logs())
    if (l.status >= fmi2Error) {
      first = l.message;
      break;
    }
  const std::string head = "CVode: the integration could not advance past t = ";
  EXPECT_EQ(first.rfind(head, 0), 0u) << inst.logText();
  if (first.rfind(head, 0) == 0) {
    const double stopped = atof(first.c_str() + head.size());
    EXPECT_GT(stopped, 3600.0 * failing);
    EXPECT_LT(stopped, 3600.0 * (failing + 1));
  }
  EXPECT_NE(
      first.find("In ApplicationKorvel3FloorsBoiler.Radiators[3].radiator.vol[5].dynBal.medium: Temperature T = "),
      std::string::npos)
      << first;
  EXPECT_NE(first.find(" K exceeded its minimum allowed value of -1 degC (272.15 Kelvin) as required from medium model "
                       "\"Buildings.Media.Water\"."),
            std::string::npos)
      << first;
  EXPECT_TRUE(inst.hasLog("fmi2DoStep: integration_step failed"));

  // the failing call's work against the hourly steps before it
  const double ordinary = (beforeFailing - afterFirst) / (failing - 1);
  const double failingCall = solves(inst, L) - beforeFailing;
  EXPECT_GT(ordinary, 0.0);
  EXPECT_LE(failingCall, 1000.0 * ordinary) << failingCall / ordinary << " ordinary steps";

  // every kind of message, the integrator's warnings included, a few times
  std::map<std::string, int> repeats;
  for (const qtest::LogLine& l : inst.logs()) ++repeats[l.message];
  for (const auto& r : repeats) EXPECT_LE(r.second, 3) << r.first;
  int stepTooSmall = 0;
  for (const qtest::LogLine& l : inst.logs())
    if (l.message.find("are such that t + h = t on the next step") != std::string::npos) ++stepTooSmall;
  EXPECT_LE(stepTooSmall, 3);
}

}  // namespace
