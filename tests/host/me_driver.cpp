/*
 * Integrates the states of a model-exchange instance with CVODE, one internal step at a time, and
 * stops where the model has an event. start() settles the initial events and builds the solver;
 * advanceTo() then steps, hands the accepted point to the instance, and after an event calls
 * eventIteration() and restart(). The solver's vector holds nx_ model states followed by nq_
 * quadratures, which rhs() fills together. setQuadratures() must come before start(), since the
 * vectors are sized there, and advanceTo() needs a start() that returned true.
 */
#include "me_driver.h"

#include <cvode/cvode.h>
#include <math.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

namespace qtest {

namespace {

int rhsThunk(realtype t, N_Vector y, N_Vector ydot, void* user) {
  return ((MeDriver*)user)->rhs(t, NV_DATA_S(y), NV_DATA_S(ydot));
}
int rootThunk(realtype t, N_Vector y, realtype* g, void* user) { return ((MeDriver*)user)->roots(t, NV_DATA_S(y), g); }

}  // namespace

MeDriver::MeDriver(FmuInstance& inst, int nx, int nz, double relTol)
    : inst_(inst), nx_(nx), nz_(nz), relTol_(relTol), xbuf_(nx), dxbuf_(nx), zbuf_(nz) {}

// Handles stay null until start() creates them, so a driver that never started or failed halfway
// frees only what it has. The context goes last because the other objects were created in it.
MeDriver::~MeDriver() {
  if (mem_) CVodeFree(&mem_);
  if (LS_) SUNLinSolFree((SUNLinearSolver)LS_);
  if (A_) SUNMatDestroy((SUNMatrix)A_);
  if (y_) N_VDestroy((N_Vector)y_);
  if (abstol_) N_VDestroy((N_Vector)abstol_);
  if (ctx_) {
    SUNContext ctx = (SUNContext)ctx_;
    SUNContext_Free(&ctx);
  }
}

bool MeDriver::fail(const std::string& what) {
  char buf[64];
  snprintf(buf, sizeof buf, " at t = %.17g", t_);
  error_ = what + buf;
  return false;
}

void MeDriver::setQuadratures(const std::vector<fmi2ValueReference>& refs, int nq,
                              std::function<void(const double*, double*)> integrand, double absTol) {
  qRefs_ = refs;
  qValues_.assign(refs.size(), 0.0);
  nq_ = nq;
  q_.assign(nq, 0.0);
  integrand_ = std::move(integrand);
  qAbsTol_ = absTol;
}

// CVODE reads a negative return as fatal and a positive one as a reason to retry with a smaller
// step, so a state the model rejects shortens the step instead of ending the run.
int MeDriver::rhs(double t, const double* x, double* dx) {
  ++stats_.rhs;
  if (inst_.setTime(t) > fmi2Warning) return -1;
  if (inst_.lib().fmi2SetContinuousStates(inst_.component(), x, nx_) > fmi2Warning) return 1;
  if (inst_.lib().fmi2GetDerivatives(inst_.component(), dx, nx_) > fmi2Warning) return 1;
  if (nq_ > 0) {
    if (inst_.lib().fmi2GetReal(inst_.component(), qRefs_.data(), qRefs_.size(), qValues_.data()) > fmi2Warning)
      return 1;
    // Only the first nx_ entries go to the model, so the integrals never act back on it; their
    // slopes follow the state derivatives in dx.
    integrand_(qValues_.data(), dx + nx_);
  }
  return 0;
}

int MeDriver::roots(double t, const double* x, double* g) {
  ++stats_.roots;
  if (inst_.setTime(t) > fmi2Warning) return -1;
  if (inst_.lib().fmi2SetContinuousStates(inst_.component(), x, nx_) > fmi2Warning) return -1;
  if (inst_.lib().fmi2GetEventIndicators(inst_.component(), g, nz_) > fmi2Warning) return -1;
  return 0;
}

bool MeDriver::eventIteration() {
  fmi2EventInfo info{};
  // Forces at least one pass; the limit below allows 101 calls before giving up.
  info.newDiscreteStatesNeeded = fmi2True;
  for (int k = 0; info.newDiscreteStatesNeeded && !info.terminateSimulation; ++k) {
    if (k > 100) return fail("event iteration does not settle");
    if (inst_.newDiscreteStates(info) > fmi2Warning) return fail("fmi2NewDiscreteStates failed");
  }
  // A requested termination is no failure: the result is true, continuous-time mode is not
  // entered, and callers have to look at terminated_.
  if (info.terminateSimulation) {
    terminated_ = true;
    return true;
  }
  nextTimeDefined_ = info.nextEventTimeDefined != fmi2False;
  nextTime_ = info.nextEventTime;
  if (inst_.enterContinuousTimeMode() > fmi2Warning) return fail("fmi2EnterContinuousTimeMode failed");
  return true;
}

// An event may have changed the states, so they are read back from the instance. CVodeReInit drops
// the step history, which describes the solution before the jump.
bool MeDriver::restart() {
  if (inst_.getStates(xbuf_, nx_) > fmi2Warning) return fail("fmi2GetContinuousStates failed");
  N_Vector y = (N_Vector)y_;
  for (int i = 0; i < nx_; ++i) NV_Ith_S(y, i) = xbuf_[i];
  // the quadratures go on from where the step ended
  ++stats_.restarts;
  if (CVodeReInit(mem_, t_, (N_Vector)y_) != CV_SUCCESS) return fail("CVodeReInit failed");
  return true;
}

bool MeDriver::start(double t0) {
  t_ = t0;
  if (!eventIteration()) return false;
  if (terminated_) return true;
  SUNContext ctx = nullptr;
  if (SUNContext_Create(nullptr, &ctx) != 0) return fail("SUNContext_Create failed");
  ctx_ = ctx;
  if (inst_.getStates(xbuf_, nx_) > fmi2Warning) return fail("fmi2GetContinuousStates failed");
  std::vector<double> nominal;
  if (inst_.getNominals(nominal, nx_) > fmi2Warning) return fail("fmi2GetNominalsOfContinuousStates failed");
  const int n = nx_ + nq_;
  N_Vector y = N_VNew_Serial(n, ctx), abstol = N_VNew_Serial(n, ctx);
  y_ = y;
  abstol_ = abstol;
  // A relTol_ of 1e-6 with a nominal value of 1e5 gives an absolute tolerance of 0.1.
  for (int i = 0; i < nx_; ++i) {
    NV_Ith_S(y, i) = xbuf_[i];
    NV_Ith_S(abstol, i) = relTol_ * fabs(nominal[i]);
  }
  for (int i = nx_; i < n; ++i) {
    NV_Ith_S(y, i) = 0.0;
    NV_Ith_S(abstol, i) = qAbsTol_;
  }
  mem_ = CVodeCreate(CV_BDF, ctx);
  if (!mem_) return fail("CVodeCreate failed");
  if (CVodeInit(mem_, rhsThunk, t0, y) != CV_SUCCESS) return fail("CVodeInit failed");
  CVodeSetUserData(mem_, this);
  CVodeSVtolerances(mem_, relTol_, abstol);
  SUNMatrix A = SUNDenseMatrix(n, n, ctx);
  A_ = A;
  SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
  LS_ = LS;
  if (CVodeSetLinearSolver(mem_, LS, A) != CV_SUCCESS) return fail("CVodeSetLinearSolver failed");
  CVodeSetMaxNumSteps(mem_, 100000);
  if (nz_ > 0 && CVodeRootInit(mem_, nz_, rootThunk) != CV_SUCCESS) return fail("CVodeRootInit failed");
  return true;
}

bool MeDriver::advanceTo(double tout) {
  while (!terminated_ && t_ < tout) {
    double tEnd = tout;
    bool timeEvent = false;
    // An event due exactly at tout is still handled in this call.
    if (nextTimeDefined_ && nextTime_ <= tEnd) {
      tEnd = nextTime_;
      timeEvent = true;
    }
    // Without a stop time a single step could run past tEnd and over the time event.
    CVodeSetStopTime(mem_, tEnd);
    double t = t_;
    const int flag = CVode(mem_, tEnd, (N_Vector)y_, &t, CV_ONE_STEP);
    if (flag < 0) return fail("CVode failed with flag " + std::to_string(flag));
    ++stats_.steps;
    t_ = t;
    N_Vector y = (N_Vector)y_;
    const double* x = NV_DATA_S(y);
    for (int i = 0; i < nq_; ++i) q_[i] = x[nx_ + i];
    // The solver's last callback may have used a trial point or a root search point, so the
    // accepted one is set before the instance is told the step is complete.
    if (inst_.setTime(t_) > fmi2Warning) return fail("fmi2SetTime failed");
    if (inst_.lib().fmi2SetContinuousStates(inst_.component(), x, nx_) > fmi2Warning)
      return fail("fmi2SetContinuousStates failed");
    bool stepEvent = false, stop = false;
    if (inst_.completedIntegratorStep(stepEvent, stop) > fmi2Warning) return fail("fmi2CompletedIntegratorStep failed");
    if (stop) {
      terminated_ = true;
      break;
    }
    // One step can meet several causes at once; each is counted, but one event iteration serves
    // them all.
    const bool stateEvent = flag == CV_ROOT_RETURN;
    const bool reachedTimeEvent = timeEvent && t_ >= tEnd;
    if (!(stateEvent || reachedTimeEvent || stepEvent)) continue;
    stats_.stateEvents += stateEvent;
    stats_.timeEvents += reachedTimeEvent;
    stats_.stepEvents += stepEvent;
    if (inst_.enterEventMode() > fmi2Warning) return fail("fmi2EnterEventMode failed");
    if (!eventIteration()) return false;
    if (terminated_) break;
    if (!restart()) return false;
  }
  return true;
}

}  // namespace qtest
