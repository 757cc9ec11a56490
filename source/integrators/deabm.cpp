// Variable-order (1 to 12), variable-step Adams predictor-corrector in
// modified divided differences: driver, core integrating to TOUT with
// interpolation, one-step routine with order and step selection,
// interpolation, starting-step estimate and max norm.
//
// Unit roundoff U = 2e-14 and FOURU = 4e-14 come from the kernel's
// machine-precision constant.  The no-progress counter lives in the
// context; the five logical flags are kept as +-1 in IDUM.
#include <float.h>
#include <math.h>
#include <stdio.h>

#include "integrator_internal.h"

namespace {

using namespace integrators;

const char kDriverName[] = "RPDOA1";
const char kCoreName[] = "RPDOA2";
constexpr double kU = 2 * kEps;
constexpr double kTwoU = 2 * kU;
constexpr double kFourU = 4 * kEps;
constexpr int kMaxOrder = 12;
constexpr int kStepLimit = 500;
constexpr int kStiffSteps = 50;
constexpr int kIdumLength = 50;
constexpr int kDumBase = 130;

// Error constants of the corrector at orders 1 to 13.
constexpr double kGstr[13] = {0.5,    0.0833, 0.0417, 0.0264, 0.0188, 0.0143, 0.0114,
                              0.00936, 0.00789, 0.00679, 0.00592, 0.00524, 0.00468};

// DUM words (0-based) before the vectors.
enum {
  kRwTstop = 0,
  kRwH = 10,
  kRwFactor = 11,
  kRwX = 12,
  kRwCallPoint = 13,
  kRwTold = 14,
  kRwDelsn = 15,
  kRwXold = 16,
  kRwHold = 17,
  kRwVectors = 20,
};

// IDUM words.
enum {
  kIwEvaluations = 0,
  kIwOrder = 1,      // order of the next step
  kIwOrderOld = 2,   // order of the last step
  kIwNs = 3,
  kIwOrderPrev = 4,
  kIwSteps = 5,      // steps of this call
  kIwLowOrder = 6,   // consecutive steps at order 4 or below
  kIwInit = 7,
  kIwStart = 8,
  kIwPhase1 = 9,
  kIwNoRound = 10,
  kIwStiff = 11,
  kIwIntOut = 12,
};

struct Work {
  int n;
  double* rw;
  double* yp;
  double* yy;
  double* wt;
  double* p;
  double* ypout;
  double* phi;  // 16 columns of n
  double* alpha;
  double* beta;
  double* psi;
  double* sig;  // 13
  Work(double* dum, int n_)
      : n(n_),
        rw(dum),
        yp(dum + kRwVectors),
        yy(yp + n_),
        wt(yy + n_),
        p(wt + n_),
        ypout(p + n_),
        phi(ypout + n_),
        alpha(phi + 16 * n_),
        beta(alpha + 12),
        psi(beta + 12),
        sig(psi + 12) {}
  double* col(int j) const { return phi + (long)(j - 1) * n; }  // column j from 1
  double& a(int i) const { return alpha[i - 1]; }
  double& b(int i) const { return beta[i - 1]; }
  double& ps(int i) const { return psi[i - 1]; }
  double& sg(int i) const { return sig[i - 1]; }
};

// The logical state of the step routine.
struct Flags {
  bool start, phase1, noRound, stiff, intOut;
};

double maxNorm(const double* v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i)
    if (fabs(v[i]) > m) m = fabs(v[i]);
  return m;
}

struct Call {
  IntegratorRhs f;
  int n;
  double* t;
  double* y;
  double tout;
  int* info;
  double* rtol;
  double* atol;
  double* par;
  int* cnt;
  int* idid;
  double* rpar;
  int* ipar;
};

class Adams {
 public:
  Adams(IntegratorContext& c, const Call& a, double* dum, int* iw, Flags& fl)
      : c_(c), a_(a), w_(dum, a.n), iw_(iw), fl_(fl) {}
  int core();

 private:
  int rhs(double t, double* y, double* out) {
    double tt = t;
    iw_[kIwEvaluations] += 1;
    return a_.f(triple_, &tt, y, out, a_.rpar, a_.ipar);
  }
  int startingStep(double x, double b, double* h);
  // One step; answers 1 when f aborted.  crash reports tolerances too small
  // with the factor in eps.
  int step(double& eps, bool& crash);
  void interpolate(double xout, double* yout, double* ypout);
  // Step-event query at (t, y): 1 when the model wants an event, -1 on abort.
  int stepEvent(double t, double* y) {
    if (a_.info[kInfoStepEvents] != 1) return 0;
    triple_[kTripleStepEvent] = 1;
    double tt = t;
    if (a_.f(triple_, &tt, y, w_.ypout, a_.rpar, a_.ipar)) return -1;
    const int wants = triple_[kTripleStepEvent] == 1;
    triple_[kTripleSecond] = 0;
    triple_[kTripleStepEvent] = 0;
    return wants;
  }

  IntegratorContext& c_;
  const Call& a_;
  const Work w_;
  int* iw_;
  Flags& fl_;
  int triple_[3] = {0, 0, 0};
};

// Starting step from bounds on the first and second derivatives and a
// local Lipschitz estimate (orders of the tolerances averaged).
int Adams::startingStep(double x, double b, double* hOut) {
  const int n = a_.n;
  const double small = kU;
  const double big = sqrt(DBL_MAX);
  const double* y = w_.yy;
  const double* yprime = w_.yp;
  double* sf = w_.col(3);
  double* pv = w_.col(4);
  double* dir = w_.col(5);
  double* spv = w_.col(6);
  const double dx = b - x;
  const double absdx = fabs(dx);
  const double relper = pow(small, 0.375);

  // Bound on the derivative with respect to the independent variable.
  double da = withSign(fmax(fmin(relper * fabs(x), absdx), 100 * small * fabs(x)), dx);
  if (da == 0.0) da = relper * dx;
  if (rhs(x + da, const_cast<double*>(y), sf)) return 1;
  for (int j = 0; j < n; ++j) dir[j] = sf[j] - yprime[j];
  double delf = maxNorm(dir, n);
  double dfdxb = big;
  if (delf < big * fabs(da)) dfdxb = delf / fabs(da);
  double fbnd = maxNorm(sf, n);

  // Local Lipschitz constant from up to three difference quotients.
  double dely = relper * maxNorm(y, n);
  if (dely == 0.0) dely = relper;
  dely = withSign(dely, dx);
  delf = maxNorm(yprime, n);
  fbnd = fmax(fbnd, delf);
  if (delf != 0.0) {
    for (int j = 0; j < n; ++j) spv[j] = dir[j] = yprime[j];
  } else {
    for (int j = 0; j < n; ++j) {
      spv[j] = 0.0;
      dir[j] = 1.0;
    }
    delf = maxNorm(dir, n);
  }
  double dfdub = 0.0;
  const int tries = n + 1 < 3 ? n + 1 : 3;
  for (int k = 1; k <= tries; ++k) {
    for (int j = 0; j < n; ++j) pv[j] = y[j] + dely * (dir[j] / delf);
    if (k == 2) {
      if (rhs(x + da, pv, dir)) return 1;
      for (int j = 0; j < n; ++j) pv[j] = dir[j] - sf[j];
    } else {
      if (rhs(x, pv, dir)) return 1;
      for (int j = 0; j < n; ++j) pv[j] = dir[j] - yprime[j];
    }
    fbnd = fmax(fbnd, maxNorm(dir, n));
    delf = maxNorm(pv, n);
    if (delf >= big * fabs(dely)) {
      dfdub = big;
      break;
    }
    dfdub = fmax(dfdub, delf / fabs(dely));
    if (k == tries) break;
    // Next direction, with signs following the local slopes.
    if (delf == 0.0) delf = 1.0;
    for (int j = 0; j < n; ++j) {
      double dy;
      if (k == 2) {
        dy = y[j];
        if (dy == 0.0) dy = dely / relper;
      } else {
        dy = fabs(pv[j]);
        if (dy == 0.0) dy = delf;
      }
      if (spv[j] == 0.0) spv[j] = dir[j];
      if (spv[j] != 0.0) dy = withSign(dy, spv[j]);
      dir[j] = dy;
    }
    delf = maxNorm(dir, n);
  }

  // Second-derivative bound and a tolerance in the middle of the range.
  const double ydpb = dfdxb + dfdub * fbnd;
  double tolmin = big, tolsum = 0.0;
  for (int j = 0; j < n; ++j) {
    const double e = log10(w_.wt[j]);
    tolmin = fmin(tolmin, e);
    tolsum = tolsum + e;
  }
  const double tolp = pow(10.0, 0.5 * (tolsum / n + tolmin) / 2);
  double h = absdx;
  if (ydpb == 0.0 && fbnd == 0.0) {
    if (tolp < 1.0) h = absdx * tolp;
  } else if (ydpb == 0.0) {
    if (tolp < fbnd * absdx) h = tolp / fbnd;
  } else {
    const double srydpb = sqrt(0.5 * ydpb);
    if (tolp < srydpb * absdx) h = tolp / srydpb;
  }
  if (h * dfdub > 1.0) h = 1.0 / dfdub;
  h = fmax(h, 100 * small * fabs(x));
  if (h == 0.0) h = small * fabs(b);
  *hOut = withSign(h, dx);
  return 0;
}

int Adams::step(double& eps, bool& crash) {
  const int n = a_.n;
  double* rw = w_.rw;
  double& x = rw[kRwX];
  double& h = rw[kRwH];
  double& hold = rw[kRwHold];
  double& xold = rw[kRwXold];
  double* y = w_.yy;
  double* yp = w_.yp;
  double* p = w_.p;
  const double* wt = w_.wt;
  int& k = iw_[kIwOrder];
  int& kold = iw_[kIwOrderOld];
  int& ns = iw_[kIwNs];
  int& kprev = iw_[kIwOrderPrev];

  // Step size and tolerance against the rounding level.
  // At x = 0 the bound 4u|x| is 0: a step size that no longer moves x is
  // too small as well.
  crash = true;
  if (fabs(h) < kFourU * fabs(x) || x + h == x) {
    h = withSign(kFourU * fabs(x), h);
    return 0;
  }
  const double p5eps = 0.5 * eps;
  double round = 0.0;
  for (int l = 0; l < n; ++l) round = round + (y[l] / wt[l]) * (y[l] / wt[l]);
  round = kTwoU * sqrt(round);
  if (p5eps < round) {
    eps = 2 * round * (1 + kFourU);
    return 0;
  }
  crash = false;
  double g[14];
  g[1] = 1.0;
  g[2] = 0.5;
  w_.sg(1) = 1.0;
  if (fl_.start) {
    double hs;
    if (startingStep(x, x + h, &hs)) return 1;
    h = hs;
    double* phi1 = w_.col(1);
    double* phi2 = w_.col(2);
    for (int l = 0; l < n; ++l) {
      phi1[l] = yp[l];
      phi2[l] = 0.0;
    }
    h = withSign(fmax(fabs(h), kFourU * fabs(x)), h);
    hold = 0.0;
    k = 1;
    kold = 0;
    kprev = 0;
    fl_.start = false;
    fl_.phase1 = true;
    fl_.noRound = true;
    if (p5eps <= 100 * round) {
      fl_.noRound = false;
      double* phi15 = w_.col(15);
      for (int l = 0; l < n; ++l) phi15[l] = 0.0;
    }
  }
  int ifail = 0;
  double absh = 0.0, erk = 0.0, erkm1 = 0.0, erkm2 = 0.0;
  int knew = k;
  for (;;) {
    // Coefficients of this step; those of a step size kept for more than
    // k steps do not change.
    const int kp1 = k + 1, kp2 = k + 2, km1 = k - 1, km2 = k - 2;
    if (h != hold) ns = 0;
    if (ns <= kold) ns = ns + 1;
    const int nsp1 = ns + 1;
    if (k >= ns) {
      w_.b(ns) = 1.0;
      w_.a(ns) = 1.0 / ns;
      double temp1 = h * ns;
      w_.sg(nsp1) = 1.0;
      for (int i = nsp1; i <= k; ++i) {
        const double temp2 = w_.ps(i - 1);
        w_.ps(i - 1) = temp1;
        w_.b(i) = w_.b(i - 1) * w_.ps(i - 1) / temp2;
        temp1 = temp2 + h;
        w_.a(i) = h / temp1;
        w_.sg(i + 1) = i * w_.a(i) * w_.sg(i);
      }
      w_.ps(k) = temp1;
    }
    // Integration coefficients g(i) = c(i, 1) from c(2, q) = 1/(q(q+1)) and
    // c(i, q) = c(i-1, q) - alpha(i-1) c(i-1, q+1).
    double wq[15];
    for (int q = 1; q <= kp1; ++q) wq[q] = 1.0 / (q * (q + 1.0));
    for (int i = 3; i <= kp1; ++i) {
      const double ai = w_.a(i - 1);
      for (int q = 1; q <= kp2 - i; ++q) wq[q] = wq[q] - ai * wq[q + 1];
      g[i] = wq[1];
    }
    kprev = k;

    // Predict: phi to phi star, the predicted differences and solution.
    for (int i = nsp1; i <= k; ++i) {
      const double bi = w_.b(i);
      double* phii = w_.col(i);
      for (int l = 0; l < n; ++l) phii[l] = bi * phii[l];
    }
    {
      double* pk1 = w_.col(kp1);
      double* pk2 = w_.col(kp2);
      for (int l = 0; l < n; ++l) {
        pk2[l] = pk1[l];
        pk1[l] = 0.0;
        p[l] = 0.0;
      }
    }
    for (int j = 1; j <= k; ++j) {
      const int i = kp1 - j;
      const double gi = g[i];
      double* phii = w_.col(i);
      const double* phin = w_.col(i + 1);
      for (int l = 0; l < n; ++l) {
        p[l] = p[l] + gi * phii[l];
        phii[l] = phii[l] + phin[l];
      }
    }
    if (!fl_.noRound) {
      double* phi15 = w_.col(15);
      double* phi16 = w_.col(16);
      for (int l = 0; l < n; ++l) {
        const double tau = h * p[l] - phi15[l];
        p[l] = y[l] + tau;
        phi16[l] = (p[l] - y[l]) - tau;
      }
    } else {
      for (int l = 0; l < n; ++l) p[l] = y[l] + h * p[l];
    }
    xold = x;
    x = x + h;
    absh = fabs(h);
    if (rhs(x, p, yp)) return 1;

    // Errors at orders k, k-1, k-2 as if the step size had been constant.
    erkm2 = erkm1 = erk = 0.0;
    const double* phi1 = w_.col(1);
    for (int l = 0; l < n; ++l) {
      const double temp3 = 1.0 / wt[l];
      const double temp4 = yp[l] - phi1[l];
      if (km2 > 0) erkm2 = erkm2 + ((w_.col(km1)[l] + temp4) * temp3) * ((w_.col(km1)[l] + temp4) * temp3);
      if (km2 >= 0) erkm1 = erkm1 + ((w_.col(k)[l] + temp4) * temp3) * ((w_.col(k)[l] + temp4) * temp3);
      erk = erk + (temp4 * temp3) * (temp4 * temp3);
    }
    if (km2 > 0) erkm2 = absh * w_.sg(km1) * kGstr[km2 - 1] * sqrt(erkm2);
    if (km2 >= 0) erkm1 = absh * w_.sg(k) * kGstr[km1 - 1] * sqrt(erkm1);
    const double temp5 = absh * sqrt(erk);
    const double err = temp5 * (g[k] - g[kp1]);
    erk = temp5 * w_.sg(kp1) * kGstr[k - 1];
    knew = k;
    if (km2 > 0) {
      if (fmax(erkm1, erkm2) <= erk) knew = km1;
    } else if (km2 == 0) {
      if (erkm1 <= 0.5 * erk) knew = km1;
    }
    if (err <= eps) break;

    // Failed: restore x, phi and psi, then a smaller step (order one from
    // the third failure; an error that is not a number is a failure too).
    fl_.phase1 = false;
    x = xold;
    for (int i = 1; i <= k; ++i) {
      const double temp1 = 1.0 / w_.b(i);
      double* phii = w_.col(i);
      const double* phin = w_.col(i + 1);
      for (int l = 0; l < n; ++l) phii[l] = temp1 * (phii[l] - phin[l]);
    }
    for (int i = 2; i <= k; ++i) w_.ps(i - 1) = w_.ps(i) - h;
    ifail = ifail + 1;
    double temp2 = 0.5;
    if (err != err) knew = 1;
    if (ifail > 3 && p5eps < 0.25 * erk) temp2 = sqrt(p5eps / erk);
    if (ifail >= 3) knew = 1;
    h = temp2 * h;
    k = knew;
    ns = 0;
    if (fabs(h) < kFourU * fabs(x) || x + h == x) {
      crash = true;
      h = withSign(kFourU * fabs(x), h);
      eps = eps + eps;
      return 0;
    }
  }

  // Correct, evaluate and update the differences.
  const int kp1 = k + 1, kp2 = k + 2, km1 = k - 1;
  kold = k;
  hold = h;
  const double temp1 = h * g[kp1];
  const double* phi1 = w_.col(1);
  if (!fl_.noRound) {
    double* phi15 = w_.col(15);
    const double* phi16 = w_.col(16);
    for (int l = 0; l < n; ++l) {
      const double rho = temp1 * (yp[l] - phi1[l]) - phi16[l];
      y[l] = p[l] + rho;
      phi15[l] = (y[l] - p[l]) - rho;
    }
  } else {
    for (int l = 0; l < n; ++l) y[l] = p[l] + temp1 * (yp[l] - phi1[l]);
  }
  if (rhs(x, y, yp)) return 1;
  {
    double* pk1 = w_.col(kp1);
    double* pk2 = w_.col(kp2);
    for (int l = 0; l < n; ++l) {
      pk1[l] = yp[l] - phi1[l];
      pk2[l] = pk1[l] - pk2[l];
    }
    for (int i = 1; i <= k; ++i) {
      double* phii = w_.col(i);
      for (int l = 0; l < n; ++l) phii[l] = phii[l] + pk1[l];
    }
  }

  // Order for the next step: the error at order k+1 unless the order is
  // still being raised, already lowered, or the step size varied.
  double erkp1 = 0.0;
  if (knew == km1 || k == kMaxOrder) fl_.phase1 = false;
  enum { kKeep, kRaise, kLower } change = kKeep;
  if (fl_.phase1) {
    change = kRaise;
  } else if (knew == km1) {
    change = kLower;
  } else if (kp1 <= ns) {
    const double* pk2 = w_.col(kp2);
    for (int l = 0; l < n; ++l) erkp1 = erkp1 + (pk2[l] / wt[l]) * (pk2[l] / wt[l]);
    erkp1 = absh * kGstr[kp1 - 1] * sqrt(erkp1);
    if (k > 1) {
      if (erkm1 <= fmin(erk, erkp1)) change = kLower;
      else if (!(erkp1 >= erk || k == kMaxOrder)) change = kRaise;
    } else if (!(erkp1 >= 0.5 * erk)) {
      change = kRaise;
    }
  }
  if (change == kRaise) {
    k = kp1;
    erk = erkp1;
  } else if (change == kLower) {
    k = km1;
    erk = erkm1;
  }

  // Step size for the next step.
  double hnew = h + h;
  if (!fl_.phase1 && !(p5eps >= erk * ldexp(1.0, k + 1))) {
    hnew = h;
    if (!(p5eps >= erk)) {
      const double r = pow(p5eps / erk, 1.0 / (k + 1));
      hnew = absh * fmax(0.5, fmin(0.9, r));
      hnew = withSign(fmax(hnew, kFourU * fabs(x)), h);
    }
  }
  h = hnew;
  return 0;
}

// The interpolating polynomial through the last kold + 1 points.
void Adams::interpolate(double xout, double* yout, double* ypout) {
  const int n = a_.n;
  const double x = w_.rw[kRwX];
  const double hi = xout - x;
  const int ki = iw_[kIwOrderOld] + 1;
  const int kip1 = ki + 1;
  double g[14], rho[14], w[14];
  for (int i = 1; i <= ki; ++i) w[i] = 1.0 / i;
  g[1] = 1.0;
  rho[1] = 1.0;
  double term = 0.0;
  for (int j = 2; j <= ki; ++j) {
    const double psijm1 = w_.ps(j - 1);
    const double gamma = (hi + term) / psijm1;
    const double eta = hi / psijm1;
    for (int i = 1; i <= kip1 - j; ++i) w[i] = gamma * w[i] - eta * w[i + 1];
    g[j] = w[1];
    rho[j] = gamma * rho[j - 1];
    term = psijm1;
  }
  for (int l = 0; l < n; ++l) {
    yout[l] = 0.0;
    ypout[l] = 0.0;
  }
  for (int j = 1; j <= ki; ++j) {
    const int i = kip1 - j;
    const double* phii = w_.col(i);
    for (int l = 0; l < n; ++l) {
      yout[l] = yout[l] + g[i] * phii[l];
      ypout[l] = ypout[l] + rho[i] * phii[l];
    }
  }
  for (int l = 0; l < n; ++l) yout[l] = w_.yy[l] + hi * yout[l];
}

int Adams::core() {
  const int n = a_.n;
  int* info = a_.info;
  double* rw = w_.rw;
  double& t = *a_.t;
  const double tout = a_.tout;
  if (info[kInfoStart] == -1) {
    report1d(c_, kCoreName, 21, t);
    return 1;
  }
  if (!isSwitch(info[kInfoStart]) || !isSwitch(info[kInfoVectorTol]) || !isSwitch(info[kInfoOneStep]) ||
      !isSwitch(info[kInfoUseTstop]) || !isSwitch(info[kInfoStepEvents])) {
    reportError(c_, kCoreName, 1);
    return 1;
  }
  if (n < 1) {
    report1i(c_, kCoreName, 2, n);
    return 1;
  }
  if (info[kInfoStart] == 0) {
    iw_[kIwEvaluations] = 0;
    iw_[kIwInit] = 0;
    iw_[kIwLowOrder] = 0;
    fl_ = Flags{true, false, true, false, false};
    rw[kRwFactor] = 0.0;
    info[kInfoStart] = 1;
  }
  iw_[kIwSteps] = 0;

  // Tolerance signs: a negative relative element is reported first.
  const bool vector = info[kInfoVectorTol] == 1;
  const int ntol = vector ? n : 1;
  for (int i = 0; i < ntol; ++i)
    if (a_.rtol[i] < 0.0) {
      reportError(c_, kCoreName, 6);
      return 1;
    }
  for (int i = 0; i < ntol; ++i)
    if (a_.atol[i] < 0.0) {
      reportError(c_, kCoreName, 7);
      return 1;
    }
  const bool useTstop = info[kInfoUseTstop] == 1;
  const double tstop = rw[kRwTstop];
  if (useTstop && ((tstop - t) * (tout - t) < 0.0 || fabs(tout - t) > fabs(tstop - t))) {
    report2d(c_, kCoreName, 15, tstop, t);
    return 1;
  }
  if (iw_[kIwInit] != 0) {
    if (t == tout) {
      report1d(c_, kCoreName, 25, t);
      return 1;
    }
    if (t != rw[kRwTold]) {
      report2d(c_, kCoreName, 26, rw[kRwTold], t);
      return 1;
    }
    if (rw[kRwDelsn] * (tout - t) < 0.0) {
      report1d(c_, kCoreName, 27, tout);
      return 1;
    }
  }
  bool zeroPair = false;
  for (int i = 0; i < ntol; ++i)
    if (a_.rtol[i] + a_.atol[i] <= 0.0) {
      a_.rtol[i] = kFourU;
      zeroPair = true;
    }
  if (zeroPair) {
    *a_.idid = kIdidTolTooSmall;
    return 0;
  }

  double& x = rw[kRwX];
  double& h = rw[kRwH];
  double* yy = w_.yy;
  double* y = a_.y;
  if (iw_[kIwInit] == 0) {
    fl_.start = true;
    x = t;
    for (int l = 0; l < n; ++l) yy[l] = y[l];
    rw[kRwDelsn] = tout - t >= 0.0 ? 1.0 : -1.0;
    h = withSign(fmax(fabs(tout - x), kFourU * fabs(x)), tout - x);
    if (rhs(t, y, w_.yp)) return 1;
    iw_[kIwInit] = 1;
    if (t == tout) {
      *a_.idid = kIdidTout;
      rw[kRwTold] = t;
      return 0;
    }
  }

  const double absdel = fabs(tout - t);
  const double t0 = t;
  // Return with the point reached.
  auto pointReached = [&](int idid) {
    *a_.idid = idid;
    for (int l = 0; l < n; ++l) y[l] = yy[l];
    t = x;
    rw[kRwTold] = t;
    fl_.intOut = false;
    return 0;
  };
  // Return at TOUT after an interpolation or extrapolation.
  auto atOutput = [&](int idid) {
    t = tout;
    rw[kRwTold] = t;
    const int e = stepEvent(t, y);
    if (e < 0) return 1;
    *a_.idid = e ? kIdidStepEvent : idid;
    return 0;
  };
  for (;;) {
    // Output tests: TOUT passed (interpolate), TSTOP reached (extrapolate), one-step mode, step limit.
    if (fabs(x - t0) >= absdel) {
      interpolate(tout, y, w_.ypout);
      int idid = kIdidInterpolated;
      if (x == tout) {
        idid = kIdidTout;
        fl_.intOut = false;
      }
      return atOutput(idid);
    }
    if (useTstop && fabs(tstop - x) < kFourU * fabs(x)) {
      const double dt = tout - x;
      for (int l = 0; l < n; ++l) y[l] = yy[l] + dt * w_.yp[l];
      if (rhs(tout, y, w_.ypout)) return 1;
      return atOutput(kIdidInterpolated);
    }
    if (info[kInfoOneStep] == 1 && fl_.intOut) return pointReached(kIdidStep);
    if (iw_[kIwSteps] >= kStepLimit) {
      if (fl_.stiff) {
        fl_.stiff = false;
        iw_[kIwLowOrder] = 0;
        return pointReached(kIdidStiff);
      }
      return pointReached(kIdidTooManySteps);
    }
    // Step size cut to TSTOP; weights from the current solution.
    double ha = fabs(h);
    if (useTstop) ha = fmin(ha, fabs(tstop - x));
    h = withSign(ha, h);
    double eps = 1.0;
    for (int l = 0; l < n; ++l) {
      const int lt = vector ? l : 0;
      w_.wt[l] = a_.rtol[lt] * fabs(yy[l]) + a_.atol[lt];
      if (w_.wt[l] <= 0.0) return pointReached(kIdidBadWeight);
    }
    // One Adams step; tolerances raised when they are too small.
    bool crash = false;
    if (step(eps, crash)) return 1;
    iw_[kIwSteps] += 1;
    if (crash) {
      for (int i = 0; i < ntol; ++i) {
        a_.rtol[i] = eps * a_.rtol[i];
        a_.atol[i] = eps * a_.atol[i];
      }
      rw[kRwFactor] = eps;
      return pointReached(kIdidTolTooSmall);
    }
    // Stiffness: many consecutive steps at low order.
    iw_[kIwLowOrder] += 1;
    if (iw_[kIwOrderOld] > 4) iw_[kIwLowOrder] = 0;
    if (iw_[kIwLowOrder] >= kStiffSteps) fl_.stiff = true;
    fl_.intOut = true;
    const int e = stepEvent(x, yy);
    if (e < 0) return 1;
    if (e) return pointReached(kIdidStepEvent);
  }
}

// The driver answered the last calls without advancing the time.
void stalled(IntegratorContext& c) {
  char text[300];
  snprintf(text, sizeof text,
           "An apparent infinite loop has been detected. The integrator has made\n%d calls in a row without "
           "advancing the time; the tolerances were too\nstringent on each of them. Integration is terminated.\n",
           c.multistepStalls);
  if (c.message) c.message(c.owner, text);
}

int run(IntegratorContext& c, const Call& a, double* dum, int ldum, int* idum, int lidum) {
  int* info = a.info;
  auto fail = [&](const char* routine) {
    failingRoutine(c, routine);
    info[kInfoStart] = -1;
    return 1;
  };
  if (c.multistepNoProgress >= 5 && ldum > kRwCallPoint && *a.t == dum[kRwCallPoint]) {
    report1d(c, kDriverName, 24, *a.t);
    return fail(kDriverName);
  }
  // Calls that only raise the tolerances count too, with a larger bound.
  if (c.multistepStalls >= kIntegratorNoProgressLimit && ldum > kRwCallPoint && *a.t == dum[kRwCallPoint]) {
    stalled(c);
    return fail(kDriverName);
  }
  const long long need = kDumBase + 21LL * a.n;
  if (a.n >= 1 && ldum < need) {
    report2i(c, kDriverName, 4, need > 2147483647LL ? 2147483647 : (int)need, ldum);
    return fail(kDriverName);
  }
  if (lidum < kIdumLength) {
    report2i(c, kDriverName, 5, kIdumLength, lidum);
    return fail(kDriverName);
  }
  if (a.n < 1) {
    report1i(c, kCoreName, 2, a.n);
    return fail(kDriverName);
  }
  const double tEntry = *a.t;
  dum[kRwCallPoint] = tEntry;
  dum[kRwTstop] = a.par[kParTstop];
  Flags fl{idum[kIwStart] == 1, idum[kIwPhase1] == 1, idum[kIwNoRound] == 1, idum[kIwStiff] == 1,
           idum[kIwIntOut] == 1};
  Adams adams(c, a, dum, idum, fl);
  if (adams.core()) {
    failingRoutine(c, kCoreName);
    return fail(kDriverName);
  }
  idum[kIwStart] = fl.start ? 1 : -1;
  idum[kIwPhase1] = fl.phase1 ? 1 : -1;
  idum[kIwNoRound] = fl.noRound ? 1 : -1;
  idum[kIwStiff] = fl.stiff ? 1 : -1;
  idum[kIwIntOut] = fl.intOut ? 1 : -1;
  if (*a.idid != kIdidTolTooSmall) c.multistepNoProgress += 1;
  if (*a.t != tEntry) c.multistepNoProgress = 0;
  c.multistepStalls = *a.t != tEntry ? 0 : c.multistepStalls + 1;
  if (*a.idid < 0) info[kInfoStart] = -1;
  a.par[kParHu] = dum[kRwHold];
  a.par[kParH] = dum[kRwH];
  a.par[kParWord6] = dum[kRwFactor];
  a.par[kParTcur] = dum[kRwX];
  a.cnt[kCntOrderUsed] = idum[kIwOrderOld];
  a.cnt[kCntOrderNext] = idum[kIwOrder];
  a.cnt[kCntEvaluations] = idum[kIwEvaluations];
  a.cnt[kCntSteps] = idum[kIwSteps];
  return 0;
}

}  // namespace

// Driver of method 1: variable-order Adams predictor-corrector from T towards TOUT.
extern "C" int rpdoa1_(IntegratorRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
                       double* atol, double* par, int* cnt, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar) {
  const Call a{f, *neq, t, y, *tout, info, rtol, atol, par, cnt, idid, rpar, ipar};
  return run(*integratorContext(), a, dum, *ldum, idum, *lidum);
}
