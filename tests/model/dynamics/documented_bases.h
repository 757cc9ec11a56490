// The documented W bases of the ten-, three- and one-floor builds that the
// derivative-level records hang from, with the record rules in N.
#pragma once

namespace qtest {

struct DocumentedBases {
  int N;
  int B0;                                        // the first interface temperature of wall 1 of floor 1
  int O;                                         // O + 2k: the flow conducted from the outer node of exterior surface k
  int G() const { return O + 2 * (5 * N + 3); }  // the bottom's ground flow
  int low() const { return N == 1 ? 20 : 0; }    // one floor: the later ranges lie lower
  int nw() const { return N == 1 ? 5203 : 3624 * N + 1599; }
  int statistics() const { return nw() - 4 * (31 * N + 7); }
  int aliasRange() const { return statistics() - 109 * N - 55; }  // exterior-surface aliases
  int plant() const { return 3391 * N + 1406 - low(); }
  int outdoorTemperature() const { return 3405 * N + 1522 - low(); }
  int outdoorHumidity() const { return G() + 117; }
  // Radiator-circuit record R (the heat-port flow of the convective output);
  // the convective element flows at R + 70 + i.
  int circuit(int k) const {
    if (k == 1) return 3205 * N + 1425 - low();
    return 3205 * N + 1241 + 186 * k - (N == 10 && k == 10 ? 1 : 0);
  }
  // Zone k's air temperature; zone 1 has eight surfaces and its own record.
  int zoneAir(int k) const { return k == 1 ? G() + 100 : G() + 237 + 136 * (k - 2); }
};

inline DocumentedBases documentedBases(int N) {
  switch (N) {
    case 10:
      return {10, 32090, 30588};
    case 3:
      return {3, 10600, 10120};
    default:
      return {1, 4440, 4252};
  }
}

}  // namespace qtest
