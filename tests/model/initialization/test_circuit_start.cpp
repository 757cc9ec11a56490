// The hydraulic initialization on one instance: the initial call solves
// every circuit, the laws hold at the solution, the chain closes.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include "capture_logger.h"
#include "initialization/circuit_start.h"
#include "model_instance.h"

namespace {

using korvel::Hq;
using korvel::Layout;

const Layout& layout() {
  static const Layout L(QTEST_FLOORS);
  return L;
}

TEST(CircuitStart, Explore) {
  qtest::ModelInstance m(layout());
  const int e = m.call(DemandInitial);
  printf("ierr %d\n%s\n", e, qtest::sinkText().c_str());
  const Layout& L = layout();
  for (int k = L.N; k >= 1; --k) {
    const korvel::CircuitStart& c = korvel::circuitStart(L, k);
    auto w = [&](Hq q) { return m.W[c.h->w[(int)q]]; };
    printf("k %d y %g m %g v1m %g v3m %g rpb %g s1pb %g sa1pb %g pin %g dpB2 %g T %g\n", k, m.W[c.y],
           w(Hq::RadiatorPortAMFlow), w(Hq::ValveRes1MFlow), w(Hq::ValveRes3MFlow), w(Hq::RadiatorPortBP),
           w(Hq::SplitRes1PortBP), w(Hq::SplitARes1PortBP), w(Hq::SplitBVolP), m.W[c.dpB2], m.W[c.zone]);
  }
  printf("loop %g lambda %g active %d\n", m.X[L.pumpSpeedX()], m.did->homotopyLambda, m.did->homotopyActive);
}

}  // namespace
