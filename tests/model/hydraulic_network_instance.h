// A model instance prepared for the hydraulic part of the derivative level:
// its block, a catch point around unit calls and the whole network pass.
#pragma once

#include <math.h>

#include "dynamics/hydraulic_network.h"
#include "model_instance.h"

namespace qtest {

struct HydraulicNetworkInstance : ModelInstance {
  int demand = DemandDerivatives;
  int ierr = 0;
  StackData sd{};

  explicit HydraulicNetworkInstance(const korvel::Layout& l) : ModelInstance(l) {}

  // The initial call, then the valve coefficients the unit multiplies its
  // characteristics with (the start-up units write them at the initial point).
  // Answers the initial call's error code; nothing more runs when it failed.
  int prepare() {
    const int e = call(DemandInitial);
    if (e != 0) return e;
    for (int k = 1; k <= layout.N; ++k) {
      const int P = layout.circuitParameterW(k);
      W[P + 453] = W[P + 434] / sqrt(W[P + 452]);
      W[P + 490] = W[P + 471] / sqrt(W[P + 489]);
    }
    QINPropagateDidToThread(did);
    QINGetFunctionData(&sd);
    did->initialFlag = 0;
    did->eventFlag = 0;
    return 0;
  }
  korvel::Block block() { return ModelInstance::block(&sd, &demand, &ierr); }
  // Runs f under a catch point; answers true when it raised.
  template <class Fn>
  bool raises(Fn&& f) {
    QinCatchPoint cp;
    volatile bool raised = false;
    if (QIN_CATCH_ENTER(&cp) == 0) {
      f();
    } else {
      raised = true;
      QINJPopAllMarks(&sd);
      did->instanceQiErr = 0;
    }
    qinCatchLeave(&cp);
    return raised;
  }
  // The whole hydraulic part of one derivative evaluation.
  bool network() {
    ierr = 0;
    korvel::Block b = block();
    bool failed = false;
    const bool raised = raises([&] {
      for (int k = layout.N; k >= 1 && !failed; --k) {
        const korvel::CircuitHydraulics& c = korvel::circuitHydraulics(layout, k);
        korvel::circuitFrontPart(b, c);
        failed = korvel::circuitNetwork(b, c) != 0;
      }
    });
    return !raised && !failed;
  }
  double& at(int k, korvel::Hq q) { return W[korvel::circuitHydraulics(layout, k).w[(int)q]]; }
  double pump() { return X[layout.pumpSpeedX()]; }
};

// Air states of zone k at temperature T (300 kg of air, 5 g/kg of water).
inline void setAirTemperature(ModelInstance& m, int k, double T) {
  const korvel::Layout& L = m.layout;
  const double mass = 300.0, Xw = 0.005;
  m.X[L.zoneX(k) + 2] = mass;
  m.X[L.zoneX(k) + 3] = Xw * mass;
  const double u = (T - 273.15) * (1006 * (1 - Xw) + 1860 * Xw) + 2501014.5 * Xw - 84437.5;
  m.X[L.zoneX(k) + 1] = u * mass;
}

}  // namespace qtest
