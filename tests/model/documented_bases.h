// The documented W bases of every build that the derivative-level records
// hang from, with the record rules in N.
#pragma once

namespace qtest {

struct DocumentedBases {
  int N;
  int P0;                                        // the layer parameters of wall 1 of floor 1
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

// The builds, N = 10, 9, .., 3 and 1.
inline DocumentedBases documentedBases(int N) {
  switch (N) {
    case 10:
      return {10, 6603, 32090, 30588};
    case 9:
      return {9, 5993, 29020, 27664};
    case 8:
      return {8, 5383, 25950, 24740};
    case 7:
      return {7, 4773, 22880, 21816};
    case 6:
      return {6, 4163, 19810, 18892};
    case 5:
      return {5, 3553, 16740, 15968};
    case 4:
      return {4, 2943, 13670, 13044};
    case 3:
      return {3, 2333, 10600, 10120};
    default:
      return {1, 1113, 4440, 4252};
  }
}

}  // namespace qtest
