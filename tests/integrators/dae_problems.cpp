/*
 * Builds residual-form problems, each a Dae whose res writes f - y' for a differential row and the
 * bare constraint for an algebraic one. The functions fill in only the size and the callables, so
 * start values and a y' that fits them are left to the caller.
 */
#include "dae_problems.h"

#include <math.h>

#include "ode_problems.h"

namespace dtest {

Dae linearDae() {
  Dae p;
  p.n = 1;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -y[0] - yp[0];
    return 0;
  };
  return p;
}

Dae closedFormDae() {
  Dae p;
  p.n = 2;
  p.res = [](double t, const double* y, const double* yp, double* d) {
    d[0] = -y[0] + y[1] - yp[0];
    d[1] = y[1] - sin(t);
    return 0;
  };
  return p;
}

Dae vanDerPolDae() {
  Dae p;
  p.n = 2;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = y[1] - yp[0];
    d[1] = 1000.0 * (1 - y[0] * y[0]) * y[1] - y[0] - yp[1];
    return 0;
  };
  return p;
}

Dae hiresDae() {
  Dae p;
  p.n = 8;
  p.res = [](double, const double* y, const double* yp, double* d) {
    double f[8];
    itest::hiresRates(y, f);
    for (int i = 0; i < 8; ++i) d[i] = f[i] - yp[i];
    return 0;
  };
  return p;
}

Dae robertsonDae() {
  Dae p;
  p.n = 3;
  p.res = [](double, const double* y, const double* yp, double* d) {
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
    d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
    d[2] = y[0] + y[1] + y[2] - 1.0;
    return 0;
  };
  // Differences of y3 near 0 vanish in y1 + y2 + y3 - 1: the model's
  // Jacobian.
  p.jac = [](double, const double* y, const double*, double* pd, double cj) {
    // pd is column-major with three rows: row i, column j sits at pd[i + 3 * j]. The rate rows
    // contain -y', hence -cj on their diagonal entries; the constraint has no y' and so no cj.
    pd[0] = -0.04 - cj, pd[3] = 1e4 * y[2], pd[6] = 1e4 * y[1];
    pd[1] = 0.04, pd[4] = -1e4 * y[2] - 6e7 * y[1] - cj, pd[7] = -1e4 * y[1];
    pd[2] = 1.0, pd[5] = 1.0, pd[8] = 1.0;
  };
  return p;
}

}  // namespace dtest
