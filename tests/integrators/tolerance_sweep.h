// A tolerance sweep of an accuracy test: from the loosest tolerance down to
// the tightest by decades, each run reaches the end with an error within a
// fixed multiple of the tolerance, and the error falls with it.
#ifndef TOLERANCE_SWEEP_H
#define TOLERANCE_SWEEP_H

#include <gtest/gtest.h>

#include <string>

namespace itest {

struct SweepPoint {
  bool reached = false;
  double error = 0.0;
};

// run(tol) integrates at tol and answers whether it reached the end and the
// error there; label names the case in the failures.
template <class Run>
void sweepTolerances(const std::string& label, double loosest, double tightest, double multiple, Run run) {
  double first = -1.0, last = -1.0;
  for (double tol = loosest; tol >= tightest * 0.99; tol /= 10) {
    const SweepPoint point = run(tol);
    ASSERT_TRUE(point.reached) << label << " tol " << tol;
    const double e = point.error;
    EXPECT_LE(e, multiple * tol) << label << " tol " << tol;
    if (first < 0) first = e;
    last = e;
  }
  EXPECT_LT(last, first * 1e-3) << label;
}

}  // namespace itest

#endif
