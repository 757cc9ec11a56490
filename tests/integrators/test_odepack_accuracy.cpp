// Accuracy of the multistep drivers over the tolerances (error at the end,
// steps, evaluations, Jacobians), and the roots of the switching driver
// against references.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "ode_problems.h"
#include "odepack_harness.h"
#include "tolerance_sweep.h"

namespace {

using namespace itest;

// Runs the multistep drivers on problems with known or reference end values and checks that the
// error shrinks with the tolerance. Each accuracy test picks a problem and its variants; most hand
// them to sweep, which calls integrate once per tolerance on a fresh Problem and judges the end
// error, while the Robertson test loops itself because it checks components separately. The root
// test instead compares the times at which the switching driver stops with times found by
// bisecting separate tight runs.
enum class Variant { Adams, Bdf, Switching };

const char* variantName(Variant v) {
  return v == Variant::Adams ? "LSODE1" : v == Variant::Bdf ? "LSODE2" : "LSODAR";
}

struct Outcome {
  std::vector<double> y;
  int steps = 0, evaluations = 0, jacobians = 0, switches = 0;
  bool reached = false;
};

// From 0 to tend, continuing after the step limit.
Outcome integrate(Variant v, Problem& p, const std::vector<double>& y0, double tend, double tol, double atolScale) {
  // The variant is expressed in three places that have to agree: the arguments that build the run
  // here, the stiff flag below, and the driver entry called in the loop.
  MultistepContext mc;
  const int n = p.n;
  MultistepRun r = v == Variant::Switching ? lsodarRun(n, tol, 0) : lsodeRun(n, tol, v == Variant::Bdf ? 2 : 0,
                                                                             v == Variant::Bdf ? 5 : 12);
  r.y = y0;
  // The absolute tolerance follows the relative one, so a sweep tightens both together; tol 1e-3
  // with atolScale 1e-4 gives 1e-7 for every component.
  for (double& a : r.atol) a = atolScale * tol;
  r.info[kInfoUserJacobian] = p.jacobian ? 1 : 0;
  r.info[kInfoStiffVariant] = v == Variant::Bdf ? 1 : 0;
  Outcome o;
  int method = 1;
  // The cap of 2000 calls ends a run that keeps hitting the step limit without arriving; reached
  // then stays false and the caller's assertion fails.
  for (int calls = 0; calls < 2000; ++calls) {
    const int rc = v == Variant::Switching ? callLsodar(p, r, tend, nullptr) : callLsode(p, r, tend);
    if (rc != 0) break;
    // Only the method at a return is compared with the previous one, so a switch there and back
    // within one call goes uncounted.
    if (v == Variant::Switching && r.cnt[kCntMethodNext] != method) {
      // Switches between returns (the one-call runs see at most the last).
      ++o.switches;
      method = r.cnt[kCntMethodNext];
    }
    if (r.idid == kIdidTooManySteps) {
      // The step limit is not a failure here: setting this entry to 1 before calling again lets
      // the run go on from where it stopped.
      r.info[kInfoStart] = 1;
      continue;
    }
    // The time has to equal tend exactly, so a run that stops early for another reason does not
    // count as having arrived.
    o.reached = r.idid > 0 && r.t == tend;
    break;
  }
  // Copied after the loop whatever ended it, so a failed run still reports its work and last
  // state.
  o.steps = r.cnt[kCntSteps];
  o.evaluations = r.cnt[kCntEvaluations];
  o.jacobians = r.cnt[kCntJacobians];
  o.y = r.y;
  return o;
}

struct Sweep {
  const char* problem;
  Variant variant;
  // The range has to span enough decades for the error to fall by more than a factor of 1000 from
  // the loosest to the tightest run, which sweepTolerances demands.
  double loosest, tightest;
  double multiple;  // error <= multiple * tol
};

void sweep(const Sweep& s, const std::function<Problem()>& make, const std::vector<double>& y0, double tend,
           const std::vector<double>& ref, double floor, double atolScale = 1.0) {
  sweepTolerances(
      std::string(s.problem) + " " + variantName(s.variant), s.loosest, s.tightest, s.multiple, [&](double tol) {
        Problem p = make();
        const Outcome o = integrate(s.variant, p, y0, tend, tol, atolScale);
        // The error is only computed for a run that arrived; otherwise y belongs to some other
        // time and comparing it with ref means nothing.
        SweepPoint point{o.reached, o.reached ? endError(o.y, ref, floor) : 0.0};
        if (o.reached)
          printf("  %-8s %-6s tol %7.1e  error %9.2e  steps %6d  evaluations %7d  jacobians %5d  switches %d\n",
                 s.problem, variantName(s.variant), tol, point.error, o.steps, o.evaluations, o.jacobians, o.switches);
        return point;
      });
}

TEST(MultistepAccuracy, LinearTestEquation) {
  const double tend = 10.0;
  // The exact solution from (1, 0) is a rotation damped by exp(-0.1 t), so no reference run is
  // needed.
  const std::vector<double> ref = {exp(-0.1 * tend) * cos(tend), exp(-0.1 * tend) * sin(tend)};
  for (Variant v : {Variant::Adams, Variant::Bdf, Variant::Switching})
    sweep(Sweep{"linear", v, 1e-3, 1e-10, 200}, dampedOscillator, {1.0, 0.0}, tend, ref, 1.0);
}

TEST(MultistepAccuracy, TwoBodyOrbit) {
  // After one period of 2 pi the orbit is back at its start, so y0 serves as the reference too.
  const std::vector<double> y0 = twoBodyStart(0.5);
  for (Variant v : {Variant::Adams, Variant::Switching})
    sweep(Sweep{"two-body", v, 1e-3, 1e-10, 2000}, twoBody, y0, 2 * M_PI, y0, 1.0);
}

TEST(MultistepAccuracy, RestrictedThreeBodyOrbit) {
  const std::vector<double> y0 = threeBodyStart();
  const double period = kThreeBodyPeriod;
  for (Variant v : {Variant::Adams, Variant::Switching})
    sweep(Sweep{"3-body", v, 1e-6, 1e-10, 1e6}, threeBody, y0, period, y0, 1.0);
}

// Stiff problems; references from a BDF run at rtol 1e-12.
TEST(MultistepAccuracy, StiffVanDerPol) {
  const std::vector<double> ref = vanDerPolReference();
  for (Variant v : {Variant::Bdf, Variant::Switching})
    sweep(Sweep{"vdpol", v, 1e-3, 1e-9, 2000}, vanDerPol, {2.0, 0.0}, 2000.0, ref, 1e-3);
}

TEST(MultistepAccuracy, RobertsonToTenToTheEleven) {
  const std::vector<double> ref = robertsonReference();
  for (Variant v : {Variant::Bdf, Variant::Switching}) {
    for (double tol = 1e-3; tol >= 1e-9; tol /= 100) {
      Problem p = robertson();
      // The scale 1e-10 gives an absolute tolerance of 1e-13 at tol 1e-3, because the second
      // component stays tiny throughout and would be lost under a looser one.
      const Outcome o = integrate(v, p, {1.0, 0.0, 0.0}, 1e11, tol, 1e-10);
      ASSERT_TRUE(o.reached) << variantName(v) << " " << tol;
      printf("  %-8s %-6s tol %7.1e  y1 %12.5e  y3 %12.10f  steps %6d  evaluations %7d  jacobians %5d\n", "rober",
             variantName(v), tol, o.y[0], o.y[2], o.steps, o.evaluations, o.jacobians);
      // The three equations sum to zero, so the total must keep its starting value of 1 whatever
      // the tolerance.
      EXPECT_NEAR(o.y[0] + o.y[1] + o.y[2], 1.0, 1e-9) << tol;
      EXPECT_NEAR(o.y[2], ref[2], 10 * tol) << tol;
      // The bound is relative to the small remaining y1, with 1e-9 added so that it does not
      // shrink to nothing with ref[0].
      EXPECT_NEAR(o.y[0], ref[0], 1e-9 + 10 * tol * ref[0]) << tol;
    }
  }
}

TEST(MultistepAccuracy, Hires) {
  for (Variant v : {Variant::Bdf, Variant::Switching})
    sweep(Sweep{"hires", v, 1e-3, 1e-9, 1000}, hires, hiresStart(), kHiresEnd, hiresReference(), 1e-3, 1e-4);
}

// ---- Roots ----

// The first times at or after which g_i changes sign, by bisection on
// restarted tight BDF runs.
double referenceRoot(const std::function<Problem()>& make, const std::vector<double>& y0, int component,
                     double level, double lo, double hi) {
  // Every evaluation starts again from y0, so the values at different times do not depend on the
  // order in which the bisection asks for them.
  auto value = [&](double t) {
    Problem p = make();
    MultistepContext mc;
    MultistepRun r = lsodeRun(p.n, 1e-12, 2, 5);
    r.info[kInfoStiffVariant] = 1;
    r.info[kInfoUserJacobian] = p.jacobian ? 1 : 0;
    for (double& a : r.atol) a = 1e-20;
    r.y = y0;
    for (int calls = 0; calls < 100; ++calls) {
      if (callLsode(p, r, t) != 0) break;
      if (r.idid == kIdidTooManySteps) {
        r.info[kInfoStart] = 1;
        continue;
      }
      break;
    }
    return r.y[component] - level;
  };
  // Only the sign at lo is kept, so the caller has to pass a bracket over which the component
  // crosses the level; without a crossing the search just closes in on hi.
  const double glo = value(lo);
  // Sixty halvings shrink the bracket 1e3 to 1e8 to about 1e-10; the relative test usually ends
  // the loop sooner.
  for (int i = 0; i < 60 && hi - lo > 1e-13 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    if ((value(mid) < 0) == (glo < 0))
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(MultistepRoots, RobertsonCrossings) {
  const std::vector<double> y0 = {1.0, 0.0, 0.0};
  // The brackets fix the order of events: y3 rises through 1e-2 before t = 10, while y1 falls
  // through 1e-4 only after t = 1000.
  const double ref3 = referenceRoot(robertson, y0, 2, 1e-2, 0.0, 10.0);
  const double ref1 = referenceRoot(robertson, y0, 0, 1e-4, 1e3, 1e8);
  for (double tol : {1e-5, 1e-7, 1e-9}) {
    MultistepContext mc;
    Problem p = robertson();
    MultistepRun r = lsodarRun(3, tol, 2);
    // Kept far below the levels 1e-4 and 1e-2, so that the tolerance on y does not blur the
    // crossing times.
    for (double& a : r.atol) a = 1e-6 * tol;
    r.info[kInfoUserJacobian] = 1;
    r.y = y0;
    Crossings g;
    g.ng = 2;
    g.g = [](double, const double* y, double* gv) { gv[0] = y[0] - 1e-4, gv[1] = y[2] - 1e-2; };
    std::vector<double> roots;
    std::vector<std::vector<int>> marks;
    // A root return is followed by another call to the same target, which carries on from the
    // root; reaching 1e8 first leaves fewer than two roots and fails the size check.
    for (int calls = 0; calls < 200 && roots.size() < 2; ++calls) {
      ASSERT_EQ(callLsodar(p, r, 1e8, &g), 0);
      if (r.idid == kIdidTooManySteps) r.info[kInfoStart] = 1;
      if (r.idid == kIdidRoot) roots.push_back(r.t), marks.push_back(r.jroot);
      if (r.idid == kIdidInterpolated) break;
    }
    ASSERT_EQ(roots.size(), 2u) << tol;
    printf("  rober roots tol %7.1e  %.12e (ref %.12e)  %.12e (ref %.12e)\n", tol, roots[0], ref3, roots[1], ref1);
    // The marks follow the order of gv, where entry 1 watches y3, so the earlier root must flag
    // the second function alone.
    EXPECT_EQ(marks[0], (std::vector<int>{0, 1}));
    EXPECT_EQ(marks[1], (std::vector<int>{1, 0}));
    EXPECT_NEAR(roots[0], ref3, 100 * tol * ref3) << tol;
    EXPECT_NEAR(roots[1], ref1, 100 * tol * ref1) << tol;
  }
}

}  // namespace
