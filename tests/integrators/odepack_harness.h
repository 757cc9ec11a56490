// Runs of the two multistep drivers on C++ problems.
#ifndef ODEPACK_HARNESS_H
#define ODEPACK_HARNESS_H

#include <functional>
#include <vector>

#include "integrator_harness.h"
#include "odepack.h"

namespace itest {

// Crossing functions of a run (null: none).
struct Crossings {
  int ng = 0;
  std::function<void(double t, const double* y, double* g)> g;
  std::function<bool(double t)> fails;  // true: the evaluation at t fails
  int evaluations = 0;
};

struct MultistepRun {
  int info[kIntegratorInfoLength] = {};
  double par[kIntegratorParameterLength] = {};
  int cnt[kIntegratorCounterLength] = {};
  std::vector<double> rtol, atol, y, rw;
  std::vector<int> iw, jcross, jroot;
  int idid = 0;
  double t = 0.0;
  MultistepRun(int n, double tol, int lrw, int liw, int ng = 0)
      : rtol(n, tol), atol(n, tol), y(n, 0.0), rw(lrw, 0.0), iw(liw, 0), jcross(ng, 0), jroot(ng, 0) {
    info[kInfoVectorTol] = 1;
  }
};

// Work lengths the kernel allocates: the single-method driver with the
// given MITER and largest order, the switching one.
int lsodeRealLength(int n, int miter, int maxord);
int lsodeIntLength(int n, int miter);
int lsodarRealLength(int n, int ng);
int lsodarIntLength(int n);

MultistepRun lsodeRun(int n, double tol, int miter, int maxord);
MultistepRun lsodarRun(int n, double tol, int ng);

int callLsode(Problem& p, MultistepRun& r, double tout);
int callLsodar(Problem& p, MultistepRun& r, double tout, Crossings* g);

// A context for the multistep drivers with its own state record, the
// recorded messages and step-event checks through the problem.
struct MultistepContext : RecordingContext {
  OdepackState state{};
  std::vector<std::string> messages;
  Problem* problem = nullptr;  // answers the step-event checks
  MultistepContext();
};

}  // namespace itest

#endif
