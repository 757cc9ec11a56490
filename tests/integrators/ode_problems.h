// The classic problems of the accuracy tests and the benchmarks as
// right-hand sides, with their start values and references (closed forms,
// or a BDF run at rtol 1e-12), and the relative error at the end.
#ifndef ODE_PROBLEMS_H
#define ODE_PROBLEMS_H

#include <vector>

#include "integrator_harness.h"

namespace itest {

// y1' = -0.1 y1 - y2, y2' = y1 - 0.1 y2.
Problem dampedOscillator();
// Kepler problem; from twoBodyStart(e) the start state recurs after 2 pi.
Problem twoBody();
std::vector<double> twoBodyStart(double eccentricity);
// Restricted three-body problem: a periodic orbit of the moon-earth system.
Problem threeBody();
std::vector<double> threeBodyStart();
constexpr double kThreeBodyPeriod = 17.0652165601579625588917206249;
// Van der Pol with mu = 1000; the reference at 2000 from (2, 0).
Problem vanDerPol();
std::vector<double> vanDerPolReference();
// Robertson's reactions with the model's Jacobian; the reference at 1e11
// from (1, 0, 0).
Problem robertson();
std::vector<double> robertsonReference();
// HIRES: the rates f(y), the problem, its start and the reference at
// kHiresEnd.
void hiresRates(const double* y, double* f);
Problem hires();
std::vector<double> hiresStart();
std::vector<double> hiresReference();
constexpr double kHiresEnd = 321.8122;

// Largest |y - ref| / (|ref| + floor) over the components of ref.
double endError(const std::vector<double>& y, const std::vector<double>& ref, double floor);

}  // namespace itest

#endif
