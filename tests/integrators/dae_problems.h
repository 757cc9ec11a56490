// The residual forms of the accuracy tests and the benchmark of the BDF
// residual driver.
#ifndef DAE_PROBLEMS_H
#define DAE_PROBLEMS_H

#include "dassl_harness.h"

namespace dtest {

// y' = -y.
Dae linearDae();
// y1' = -y1 + y2, 0 = y2 - sin t: y1 = (sin t - cos t)/2 + 1.5 e^-t.
Dae closedFormDae();
// Van der Pol with mu = 1000 in the explicit residual form.
Dae vanDerPolDae();
// HIRES in the explicit residual form.
Dae hiresDae();
// Robertson as an index-1 DAE: two rate equations and y1 + y2 + y3 = 1,
// with the model's Jacobian.
Dae robertsonDae();

}  // namespace dtest

#endif
