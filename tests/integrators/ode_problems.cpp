/*
 * Supplies ODE test problems as itest::Problem objects, with start vectors for some and reference
 * end values for others. endError measures a computed state against such a reference. hiresRates
 * is separate from hires so that the residual form in dtest evaluates the same rates.
 */
#include "ode_problems.h"

#include <math.h>

namespace itest {

Problem dampedOscillator() {
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) {
    yp[0] = -0.1 * y[0] - y[1];
    yp[1] = y[0] - 0.1 * y[1];
  };
  return p;
}

Problem twoBody() {
  Problem p;
  p.n = 4;
  p.f = [](double, const double* y, double* yp) {
    const double r2 = y[0] * y[0] + y[1] * y[1];
    const double r3 = r2 * sqrt(r2);
    yp[0] = y[2];
    yp[1] = y[3];
    yp[2] = -y[0] / r3;
    yp[3] = -y[1] / r3;
  };
  return p;
}

// Start at the pericentre of an ellipse with semi-major axis 1, for e from 0 to below 1. With e =
// 0.6 the distance is 0.4 and the speed sqrt(1.6 / 0.4) = 2; the orbit closes after 2 pi.
std::vector<double> twoBodyStart(double e) { return {1 - e, 0.0, 0.0, sqrt((1 + e) / (1 - e))}; }

Problem threeBody() {
  Problem p;
  p.n = 4;
  p.f = [](double, const double* y, double* yp) {
    const double mu = 0.012277471, mup = 1 - mu;
    // Power 1.5 of a squared distance yields its cube. The frame rotates with the two bodies,
    // which rest at (-mu, 0) and (mup, 0); the 2 * y terms below are the Coriolis force.
    // threeBodyStart lies only about 0.0063 from the lighter body, where d2 is tiny and the steps
    // must be small.
    const double d1 = pow((y[0] + mu) * (y[0] + mu) + y[1] * y[1], 1.5);
    const double d2 = pow((y[0] - mup) * (y[0] - mup) + y[1] * y[1], 1.5);
    yp[0] = y[2];
    yp[1] = y[3];
    yp[2] = y[0] + 2 * y[3] - mup * (y[0] + mu) / d1 - mu * (y[0] - mup) / d2;
    yp[3] = y[1] - 2 * y[2] - mup * y[1] / d1 - mu * y[1] / d2;
  };
  return p;
}

std::vector<double> threeBodyStart() { return {0.994, 0.0, 0.0, -2.00158510637908252240537862224}; }

Problem vanDerPol() {
  Problem p;
  p.n = 2;
  p.f = [](double, const double* y, double* yp) {
    yp[0] = y[1];
    yp[1] = 1000.0 * (1 - y[0] * y[0]) * y[1] - y[0];
  };
  return p;
}

std::vector<double> vanDerPolReference() { return {1.7061677318251889, -0.00089280970139239907}; }

Problem robertson() {
  Problem p;
  p.n = 3;
  p.f = [](double, const double* y, double* yp) {
    yp[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    yp[2] = 3e7 * y[1] * y[1];
    // Computed last from the other two, so the rates cancel and y1 + y2 + y3 keeps its starting
    // value.
    yp[1] = -yp[0] - yp[2];
  };
  // The difference quotients of a component of 1e-14 with increments of
  // 1e-9 would cost the methods their order: the model's Jacobian.
  p.jacobian = [](double, const double* y, double* pd, int ld) {
    // Column-major with leading dimension ld: row i, column j is pd[i + j * ld]. Each column sums
    // to zero, as the rates do, so a changed rate constant must be changed in both rows that use
    // it.
    pd[0] = -0.04, pd[ld] = 1e4 * y[2], pd[2 * ld] = 1e4 * y[1];
    pd[2] = 0.0, pd[ld + 2] = 6e7 * y[1], pd[2 * ld + 2] = 0.0;
    pd[1] = 0.04, pd[ld + 1] = -1e4 * y[2] - 6e7 * y[1], pd[2 * ld + 1] = -1e4 * y[1];
  };
  return p;
}

std::vector<double> robertsonReference() {
  return {2.0833401498639059e-08, 8.3333607709850993e-14, 0.99999997916653083};
}

void hiresRates(const double* y, double* f) {
  f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
  f[1] = 1.71 * y[0] - 8.75 * y[1];
  f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
  f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
  f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
  f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
  f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
  // Needs f[6] finished. The two rates cancel, so y[6] + y[7] stays at the 0.0057 of hiresStart,
  // and the last two reference values add up to it as well.
  f[7] = -f[6];
}

Problem hires() {
  Problem p;
  p.n = 8;
  p.f = [](double, const double* y, double* f) { hiresRates(y, f); };
  return p;
}

std::vector<double> hiresStart() { return {1, 0, 0, 0, 0, 0, 0, 0.0057}; }

std::vector<double> hiresReference() {
  return {0.00073713125733839574, 0.00014424857263275895, 5.8887297410805429e-05, 0.0011756513432933937,
          0.0023863561990281547,  0.0062389682533939362,  0.0028499983953075262,  0.0028500016046924745};
}

// Returns the largest relative error over the components. floor is added to |ref| and keeps tiny
// references from dominating: ref = 0, y = 1e-6 and floor = 1e-3 give 1e-3. It must be positive if
// a reference can be 0, and y needs at least as many entries as ref.
double endError(const std::vector<double>& y, const std::vector<double>& ref, double floor) {
  double e = 0.0;
  for (size_t i = 0; i < ref.size(); ++i) e = fmax(e, fabs(y[i] - ref[i]) / (fabs(ref[i]) + floor));
  return e;
}

}  // namespace itest
