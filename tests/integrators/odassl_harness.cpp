/*
 * Runs the overdetermined BDF drivers and the extrapolation method, and states a Cartesian
 * pendulum in the form each takes. The BDF side reuses dtest::daeResidual and dtest::daeCrossing
 * with the Dae's address in rpar, whereas mexxModel finds its problem through a pointer that
 * callMexx sets. odasslStart and mexxStart overwrite the vectors of a constructed run and belong
 * before its first call.
 */
#include "odassl_harness.h"

#include <math.h>

namespace otest {

using dtest::Dae;

// Sizes of 0 or less are raised to 1 for the arrays only, so data() still points at an element
// while callOdassl passes the problem's own sizes. Six rows in five unknowns without crossings
// give rw 50 + 54 + 40 = 144 and iw 28.
OdasslRun::OdasslRun(int neq, int ny, double tol, int ng)
    : rtol(ny > 0 ? ny : 1, tol),
      atol(ny > 0 ? ny : 1, tol),
      y(ny > 0 ? ny : 1, 0.0),
      yp(ny > 0 ? ny : 1, 0.0),
      iw(22 + (neq > 0 ? neq : 1), 0),
      jcross(ng > 0 ? ng : 1, 0),
      jroot(ng > 0 ? ng : 1, 0) {
  const long n = neq > 0 ? neq : 1, m = ny > 0 ? ny : 1;
  rw.assign(50 + n * (n + 3) + 8 * m + 3L * ng, 0.0);
  info[kInfoVectorTol] = 1;
}

int callOdassl(bool roots, Dae& p, OdasslRun& r, double tout) {
  int neq = p.n, ny = p.nx;
  int lrw = (int)r.rw.size(), liw = (int)r.iw.size();
  int ipar = 0;
  double* rpar = reinterpret_cast<double*>(&p);
  if (!roots)
    return rpdac1_(dtest::daeResidual, &neq, &ny, &r.t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(),
                   r.atol.data(), r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, rpar, &ipar, nullptr);
  int ng = p.g ? (int)r.jcross.size() : 0;
  return rpdad1_(dtest::daeResidual, &neq, &ny, &r.t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(),
                 r.atol.data(), r.par, r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, rpar, &ipar, nullptr,
                 dtest::daeCrossing, &ng, r.jcross.data(), r.jroot.data());
}

int integrateOdassl(bool roots, Dae& p, OdasslRun& r, double tout, int maxCalls) {
  for (int i = 0; i < maxCalls; ++i) {
    if (callOdassl(roots, p, r, tout)) return 99;
    if (r.idid < 0 && r.idid != kIdidTooManySteps) return r.idid;
    r.info[kInfoStart] = 1;
    // There is no test of r.t against tout as in dtest::integrate: any other nonnegative IDID
    // leads to a further call until maxCalls is used up.
    if (r.idid == 2 || r.idid == 3 || r.idid == 4) return r.idid;
  }
  return r.idid;
}

namespace {

MexxProblem* current = nullptr;

int mexxModel(int* triple, int* request, double* t, double* y, double* out) {
  MexxProblem& p = *current;
  if (triple[kTripleStepEvent] == 1) {
    ++p.queries;
    triple[kTripleStepEvent] = p.wantsStepEvent && p.wantsStepEvent(*t) ? 1 : 0;
    return 0;
  }
  ++p.evaluations;
  return p.model(request, *t, y, out);
}

}  // namespace

MexxRun::MexxRun(const MexxProblem& p, double tol, int km)
    : rtol(p.nx, tol), atol(p.nx, tol), y(p.nx + p.nl + p.nu, 0.0), yp(p.nx, 0.0), iw(p.nx + p.nl + p.nu, 0) {
  const long nx = p.nx, nl = p.nl, nu = p.nu, neq = nx + nl + nu;
  // The pendulum (4, 1, 1) with km = 12 needs 108 + 36 + 8 + 1 + 4 + 24 + 1 = 182. y holds all
  // three groups, but yp and the tolerances cover just the nx states.
  rw.assign(km * (nl + 2 * nx) + neq * neq + (nu + nl) * nx + nl * nl + nx + 4 * neq + 1, 0.0);
  info[kInfoVectorTol] = 1;
}

int callMexx(MexxProblem& p, MexxRun& r, double tout) {
  int sizes[3] = {p.nx, p.nl, p.nu};
  int lrw = (int)r.rw.size(), liw = (int)r.iw.size(), ipar = 0;
  // rpar is null in the call below, so the model depends on this pointer being set first.
  current = &p;
  return rpdae1_(mexxModel, sizes, &r.t, r.y.data(), r.yp.data(), &tout, r.info, r.rtol.data(), r.atol.data(), r.par,
                 r.cnt, &r.idid, r.rw.data(), &lrw, r.iw.data(), &liw, nullptr, &ipar, nullptr);
}

double Pendulum::period() const {
  // K(k) by the arithmetic-geometric mean.
  double a = 1.0, b = sqrt(1.0 - pow(sin(theta0 / 2.0), 2));
  for (int i = 0; i < 30; ++i) {
    // The new mean waits in an because b still needs the old a. Convergence is quadratic, so 30
    // rounds are ample. For theta0 = 0 both stay 1, k is pi/2 and the period becomes 2 pi
    // sqrt(L/g).
    const double an = (a + b) / 2.0;
    b = sqrt(a * b);
    a = an;
  }
  const double k = M_PI / (2.0 * a);
  return 4.0 * sqrt(length / gravity) * k;
}

// Energy per unit mass with its zero at the pivot's height; from rest it starts at -gravity *
// length * cos(theta0), about -5.30 with the defaults.
double Pendulum::energy(const double* y) const { return (y[2] * y[2] + y[3] * y[3]) / 2.0 + gravity * y[1]; }

Dae Pendulum::odassl() const {
  Dae p;
  p.n = 6;
  p.nx = 5;
  const double g = gravity, l2 = length * length;
  p.res = [g, l2](double, const double* y, const double* yp, double* d) {
    d[0] = y[2] - yp[0];
    d[1] = y[3] - yp[1];
    d[2] = -y[4] * y[0] - yp[2];
    d[3] = -y[4] * y[1] - g - yp[3];
    // The time derivative of the next row, halved. yp[4] appears in no row, which makes lambda
    // purely algebraic.
    d[4] = y[0] * y[2] + y[1] * y[3];
    d[5] = y[0] * y[0] + y[1] * y[1] - l2;
    return 0;
  };
  return p;
}

void Pendulum::odasslStart(OdasslRun& r) const {
  const double x = length * sin(theta0), y = -length * cos(theta0);
  // At rest the derivative of x u + y v = 0 reduces to x u' + y v' = 0. Inserting u' = -lambda x
  // and v' = -lambda y - g gives this value, about 5.30 with the defaults.
  const double lambda = -gravity * y / (length * length);
  r.y = {x, y, 0.0, 0.0, lambda};
  r.yp = {0.0, 0.0, -lambda * x, -lambda * y - gravity, 0.0};
}

MexxProblem Pendulum::mexx() const {
  MexxProblem p;
  p.nx = 4;
  p.nl = 1;
  p.nu = 1;
  const double g = gravity, l2 = length * length;
  p.model = [g, l2](const int* request, double, const double* y, double* out) {
    // Only the requested groups are written, yet each keeps its fixed place in out: 0 to 3, 4 and
    // 5.
    if (request[0] != 0) {
      out[0] = y[2];
      out[1] = y[3];
      out[2] = -y[4] * y[0];
      out[3] = -y[4] * y[1] - g;
    }
    if (request[1] != 0) out[4] = y[0] * y[2] + y[1] * y[3];
    if (request[2] != 0) out[5] = y[0] * y[0] + y[1] * y[1] - l2;
    return 0;
  };
  return p;
}

void Pendulum::mexxStart(MexxRun& r) const {
  const double x = length * sin(theta0), y = -length * cos(theta0);
  // The final 0.0 fills the slot of the nu group; yp keeps the zeros from the constructor.
  r.y = {x, y, 0.0, 0.0, -gravity * y / (length * length), 0.0};
}

}  // namespace otest
