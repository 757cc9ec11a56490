// Sizes, bases and strides of the building model for a floor count N.
#pragma once

namespace korvel {

struct Layout {
  int N;

  constexpr explicit Layout(int floors) : N(floors) {}

  constexpr bool oneFloor() const { return N == 1; }

  // value arrays
  constexpr int nx() const { return 42 * N + 12; }
  constexpr int nx2() const { return oneFloor() ? 28 : 26 * N + 3; }
  constexpr int nu() const { return 9 * N + 2; }
  constexpr int ny() const { return 2; }
  constexpr int nw() const { return oneFloor() ? 5203 : 3624 * N + 1599; }
  constexpr int np() const { return oneFloor() ? 497 : 281 * N + 196; }
  constexpr int nsp() const { return oneFloor() ? 15 : 7 * N + 3; }
  constexpr int nrel2() const { return 5 * N + 10; }
  constexpr int nrel() const { return 12 * N + 14; }
  constexpr int nconstaux() const { return oneFloor() ? 4226 : 2904 * N + 1342; }
  constexpr int nCrossings() const { return 2 * nrel(); }

  // exterior surfaces
  constexpr int nExteriorSurfaces() const { return 5 * N + 2; }

  // nonlinear systems
  constexpr int QNLmax() const { return 31 * N + 7; }

  // instance areas
  constexpr int nMonitored() const { return 5 * N + 4; }
  constexpr int nPre() const { return 99 * N + 19; }
  constexpr int nStartGuess() const { return 51 * N + 10031; }
  constexpr int nScratchReal() const { return 4235 * N + 889; }
};

}  // namespace korvel
