// Preparation of the model's start section before the initial values are
// computed: the block's run description, the event-check mode, the start
// section itself and the checks of the dimensions it returns.
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

void say(int number, int level, const int* ints) {
  const double real = 0.0;
  const int zero = 0;
  dserrs_(&level, &number, &real, ints ? ints : &zero, " ", 1);
}

// The run's debug word: debug without bit 0, with bits from pdebug when
// bit 0 is set.
int debugWord(const SimulatorState& s) {
  int word = s.debug & ~1;
  if ((s.debug & 1) && s.pdebug > 4) {
    if (s.pdebug < 10)
      word |= 0x6;
    else if (s.pdebug == 10)
      word |= 0x46;
    else if (s.pdebug < 80)
      word |= 0xC6;
    else
      word |= 0x10C6;
  }
  return word;
}

}  // namespace

extern "C" {

// Prepares and evaluates the model's start section: run options deposited, then NX, NZ and JCROSS checked.
void aadsbj_(int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp) {
    *status = 1;
    return;
  }
  DriverState& d = *dp;
  const bool fixed = d.method.iifix != 0;
  const bool euler = fixed && d.method.iiord == 1;
  const double reals[5] = {s.teps, s.delaym, s.stopTime, s.eveps, s.tolerance};
  const int ints[4] = {s.settings.lprec != 0 ? 3 : 2, debugWord(s), s.eviter, fixed ? 1 : 0};
  aadccv_(reals, ints);
  if (s.basicI) {
    s.basicI[QIN_I_CROSSING_EXTRAPOLATION] = euler ? 2 : 0;
    if (s.basicI[QIN_I_INLINE] == 1 && !euler) {
      say(79, 1, nullptr);
      *status = 1;
      return;
    }
  }
  d.fixedStepRate = fixed && s.fixedStep != 0.0 ? 1.0 / s.fixedStep : 0.0;
  int* jcross = (int*)s.block[QR_BLOCK_INT_STATES];
  for (int i = 0; jcross && i < d.nzmax; ++i) jcross[i] = 0;
  double* x0 = (double*)s.block[QR_BLOCK_X0];
  double* xd0 = (double*)s.block[QR_BLOCK_XD0];
  for (int i = 0; xd0 && s.XD && i < d.nxmax; ++i) s.XD[i] = xd0[i];
  if (d.ftype == 3 && s.XD && x0) {
    for (int i = 0; i < d.nxmax; ++i) s.XD[d.nxmax + i] = x0[i];
    s.XD[2 * d.nxmax] = 0.0;
  }
  double t = s.currentTime;
  d.timeEventPair[0] = d.timeEventPair[1] = t;
  int block = s.blockNumber, level = 0, err = 0;
  int dims[2] = {d.nxmax, d.nzmax};
  aadcbs_(&block, &level, &t, x0, s.XD, s.U, d.timeEventPair, jcross, &err);
  if (err != 0) {
    *status = 1;
    return;
  }
  for (int i = 0; xd0 && s.XD && i < d.nxmax; ++i) xd0[i] = s.XD[i];
  if (dims[0] < 0 || dims[0] > d.nxmax) {
    const int v[2] = {dims[0], d.nxmax};
    say(42, 2, v);
    *status = 1;
    return;
  }
  if (dims[1] < 0 || dims[1] > d.nzmax) {
    const int v[2] = {dims[1], d.nzmax};
    say(43, 2, v);
    *status = 1;
    return;
  }
  for (int i = 0; jcross && i < dims[1]; ++i)
    if (jcross[i] < -1 || jcross[i] > 1) {
      const int v[2] = {i + 1, jcross[i]};
      say(44, 2, v);
      *status = 1;
      return;
    }
  s.nx = dims[0];
  s.nz = dims[1];
}

}  // extern "C"
