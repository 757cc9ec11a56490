// The integrator drivers by method number, with the integrator context
// filled from the kernel record.
#include "dsdriver.h"
#include "qin_runtime.h"
#include "rundiag.h"

namespace {

// There is no null test here, so a current simulator must be set before the functions below run.
SimulatorState& S() { return *quillrunCurrentSimulator(); }

// A message without reals or integers arrives with null pointers. The address of a local zero goes
// in their place, since rpderr_ takes its arguments by address.
void reportError(void*, const char*, int text, const double* reals, int, const int* ints, int) {
  const double noReal = 0.0;
  const int noInt = 0;
  rpderr_(&text, reals ? reals : &noReal, ints ? ints : &noInt);
}

void message(void*, const char* text) { aprint(0, text); }

void keepOutputs(void*, double) { storePrevOutputFMI(); }

void preValues2(void*, double t) { initializeData2(&t); }

void preValues3(void*, double t) { initializeData3(&t); }

// The query uses the simulator's current time. The answer is returned and, when triple is not
// null, also written to its step-event slot; the other slots stay untouched.
int stepEventQuery(void*, int* triple) {
  const int wanted = checkStepEvent(S().currentTime);
  if (triple) triple[kTripleStepEvent] = wanted;
  return wanted;
}

void jumps(void*, int n, const double* weight, const double* delta, int divide, double t, double norm) {
  QinErrCountDAEIterationVariableJump(n, weight, delta, divide, t, norm);
}

// Methods 11 to 14 share rpdof1_ in the default branch of dsCallIntegrator; a number with no case
// of its own outside this range goes to rpdoa1_.
bool fixedStep(int m) { return m >= 11 && m <= 14; }

}  // namespace

extern "C" {

// Refills the context inside the driver record from current values and installs it. The result of
// integratorSetContext is handed back so that dsCallIntegrator can reinstall it afterwards.
// Without a driver record a null context is installed.
IntegratorContext* dsEnterIntegratorContext(void) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return integratorSetContext(nullptr);
  IntegratorContext& c = d->ctx;
  c.owner = &s;
  c.reportError = reportError;
  c.failingRoutine = nullptr;
  c.storePrevOutputFMI = keepOutputs;
  c.initializeData2 = preValues2;
  c.initializeData3 = preValues3;
  c.checkStepEvent = stepEventQuery;
  c.crossing = aadsfh_;
  c.updateErrCount = qinHookUpdateErrCount;
  c.bifurcationInitializeScales = qinHookBifurcationInitializeScales;
  c.bifurcationUpdateScales = qinHookBifurcationUpdateScales;
  c.bifurcationJRoot = qinHookBifurcationJRoot;
  c.bifurcationIsApproaching = qinHookBifurcationIsApproaching;
  c.basicI = s.basicI;
  c.basicD = s.basicD;
  c.fmiMode = s.hosted;
  c.ny = s.ny;
  // The event times are copies taken at entry. What aadss3_ later merges into the driver record
  // reaches the context only when it is filled again.
  c.timeEventState = d->timeEventState;
  c.nextTimeEvent = d->nextTimeEvent;
  c.timeEventBound = d->timeEventBound;
  c.ftype = d->ftype;
  c.nDifferential = d->nfActive[0];
  c.algorithm = s.algorithm;
  c.sparse = nullptr;
  c.message = message;
  c.daeIterationVariableJump = jumps;
  c.nextStopKind = d->timeEventState;
  c.nextStopTime[0] = d->nextTimeEvent;
  c.nextStopTime[1] = d->timeEventBound;
  return integratorSetContext(&c);
}

// Returns 1 without touching the context when there is no driver record, otherwise the chosen
// driver's own result.
int dsCallIntegrator(void) {
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp) return 1;
  DriverState& d = *dp;
  IntegratorContext* previous = dsEnterIntegratorContext();
  // The driver gets the address of the simulator's clock, not a copy. The states it works on are
  // the scaled arrays, not s.X and s.XD.
  double* t = &s.currentTime;
  double* y = (double*)s.block[QR_BLOCK_SCALED_X];
  double* yp = (double*)s.block[QR_BLOCK_SCALED_XD];
  double* atol = (double*)s.block[QR_BLOCK_TOLERANCE];
  double* rtol = (double*)s.block[QR_BLOCK_TOLERANCE2];
  double* dum = (double*)s.block[QR_BLOCK_METHOD_REAL];
  int* idum = (int*)s.block[QR_BLOCK_METHOD_INT];
  int* jcross = (int*)s.block[QR_BLOCK_INT_STATES];
  int* jroot = (int*)s.block[QR_BLOCK_INT_STATES2];
  int ldum = (int)d.ldum, lidum = (int)d.lidum;
  // Passing element 1 lets the indices of INFO match one-based numbering: the driver's first entry
  // is INFO[1], and INFO[0] stays outside the array it sees.
  int* info = &d.INFO[1];
  double rpar = 0.0;
  int ipar = 0;
  int neq = s.nx, nz = s.nz;
  const int m = s.algorithm;
  int r;
  switch (m) {
    case 2:
    case 3:
      r = rpdob1_(aadsff_, &neq, t, y, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                  &rpar, &ipar, aadsj1_);
      break;
    case 4:
      r = rpdoc1_(aadsff_, &neq, t, y, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                  &rpar, &ipar, aadsj1_, aadsfh_, &nz, jcross, jroot);
      break;
    case 5:
      r = rpdol1_(aadsff_, &neq, t, y, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                  &rpar, &ipar);
      break;
    case 6:
      r = rpdom1_(aadsff_, &neq, t, y, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                  &rpar, &ipar);
      break;
    case 7:
      r = rpdor1_(aadsff_, &neq, t, y, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                  &rpar, &ipar, aadsj1_);
      break;
    case 8:
      // The maximum nzmax decides, not the current nz. With nzmax 3 and nz 0 the variant taking
      // crossing functions still runs, so the choice holds while nz varies.
      if (d.nzmax > 0)
        r = rpdab1_(aadsfd_, &neq, t, y, yp, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                    &rpar, &ipar, aadsj2_, aadsfh_, &nz, jcross, jroot);
      else
        r = rpdaa1_(aadsfd_, &neq, t, y, yp, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                    &rpar, &ipar, aadsj2_);
      break;
    case 9: {
      int equations = d.neqH;
      if (d.nzmax > 0)
        r = rpdad1_(aadsfd_, &equations, &neq, t, y, yp, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum,
                    idum, &lidum, &rpar, &ipar, aadsj2_, aadsfh_, &nz, jcross, jroot);
      else
        r = rpdac1_(aadsfd_, &equations, &neq, t, y, yp, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum,
                    idum, &lidum, &rpar, &ipar, aadsj2_);
      break;
    }
    case 10:
      r = rpdae1_(aadsfe_, d.mexxSizes, t, y, yp, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum,
                  &lidum, &rpar, &ipar, aadsj1_);
      break;
    case 15:
      r = d_rpdaa1__(aadsfd_, aadsfi_, d.idasslSizes, t, y, yp, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum,
                     &ldum, idum, &lidum, &rpar, &ipar, aadsj2_);
      break;
    default:
      if (fixedStep(m)) {
        // The fixed-step driver takes no tolerances. It reports crossings in a local count, which
        // is added to the run total right after the call.
        double start = d.runStart;
        int crossings = 0;
        r = rpdof1_(aadsff_, &neq, t, y, &d.tout, info, d.par, d.cnt, &d.idid, dum, &ldum, &rpar, &ipar, s.QZ,
                    d.gPrevious, &nz, &crossings, &start);
        s.totalCrossings = quillrunCount(s.totalCrossings, crossings);
      } else {
        r = rpdoa1_(aadsff_, &neq, t, y, &d.tout, info, rtol, atol, d.par, d.cnt, &d.idid, dum, &ldum, idum, &lidum,
                    &rpar, &ipar);
      }
      break;
  }
  // No case returns early, so the previous context is put back even when r reports a failure.
  integratorSetContext(previous);
  return r;
}

}  // extern "C"
