// The model's start section before the initial values are computed, and
// the listing of the initial data.
#include <stdio.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

void say(int number, int level, const int* ints) {
  const double real = 0.0;
  dserrs_(&level, &number, &real, ints, " ", 1);
}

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

// One listed vector: a title line and one line per value; false ends the listing.
bool listVector(const char* title, const double* values, int n) {
  char line[160];
  snprintf(line, sizeof line, "%s\n", title);
  aprint(0, line);
  for (int i = 0; values && i < n; ++i) {
    snprintf(line, sizeof line, "   (%d) = %.16g\n", i + 1, values[i]);
    aprint(0, line);
  }
  return true;
}

}  // namespace

extern "C" {

void aadsbj_(int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp || !s.V) {
    *status = 1;
    return;
  }
  DriverState& d = *dp;
  const double reals[5] = {s.teps, s.delaym, s.stopTime, s.eveps, s.tolerance};
  const int ints[4] = {s.settings.lprec ? 3 : 2, debugWord(s), s.eviter, d.method.iifix};
  aadccv_(reals, ints);
  const bool euler = d.method.iifix != 0 && d.method.iiord == 1;
  if (s.basicI) {
    s.basicI[QIN_I_CROSSING_EXTRAPOLATION] = euler ? 2 : 0;
    if (s.basicI[QIN_I_INLINE] == 1 && !euler) {
      const int none = 0;
      say(79, 1, &none);
      *status = 1;
      return;
    }
  }
  d.fixedStepRate = d.method.iifix != 0 && s.fixedStep != 0.0 ? 1.0 / s.fixedStep : 0.0;
  int* jcross = (int*)s.block[QR_BLOCK_INT_STATES];
  for (int i = 0; jcross && i < d.nzmax; ++i) jcross[i] = 0;
  double* x0 = (double*)s.block[QR_BLOCK_X0];
  double* xd0 = (double*)s.block[QR_BLOCK_XD0];
  for (int i = 0; i < d.nxmax; ++i) s.XD[i] = xd0[i];
  if (d.ftype == 3) {
    for (int i = 0; i < d.nxmax; ++i) s.XD[d.nxmax + i] = x0[i];
    s.XD[2 * d.nxmax] = 0.0;
  }
  double T = s.currentTime;
  d.modelEvent[0] = d.modelEvent[1] = T;
  int block = 1, err = 0;
  int newNx = d.nxmax, newNz = d.nzmax;
  d.triple[0] = 0;
  aadcbs_(&block, d.triple, &T, x0, s.XD, s.U, &d.modelEvent[0], jcross, &err);
  d.modelEvent[1] = d.modelEvent[0];
  if (err != 0) {
    *status = 1;
    return;
  }
  for (int i = 0; i < d.nxmax; ++i) xd0[i] = s.XD[i];
  if (newNx < 0 || newNx > d.nxmax) {
    const int v[2] = {newNx, d.nxmax};
    say(42, 2, v);
    *status = 1;
    return;
  }
  if (newNz < 0 || newNz > d.nzmax) {
    const int v[2] = {newNz, d.nzmax};
    say(43, 2, v);
    *status = 1;
    return;
  }
  for (int i = 0; jcross && i < newNz; ++i)
    if (jcross[i] < -1 || jcross[i] > 1) {
      const int v[2] = {i + 1, jcross[i]};
      say(44, 2, v);
      *status = 1;
      return;
    }
  s.nx = newNx;
  s.nz = newNz;
}

void aadsla_(void) {
  SimulatorState& s = S();
  DriverState* d = dsDriver();
  if (!d) return;
  int status = 0;
  const int unused = 0;
  aadcli_(" ", &unused, &status, 1);
  if (status == 3) return;
  if (d->nxmax > 0) {
    listVector("Initial conditions x0:", (const double*)s.block[QR_BLOCK_X0], d->nxmax);
    if (d->ftype != 0) listVector("Initial conditions xd0:", (const double*)s.block[QR_BLOCK_XD0], d->nxmax);
    listVector("x-scale vector xScale:", (const double*)s.block[QR_BLOCK_XSCALE], d->nxmax);
  }
  if (s.nu > 0) listVector("Input vector U:", s.U, s.nu);
  if (s.tgrid && s.ntgrid > 0) {
    aprint(0, "\n");
    listVector("Communication time grid vector TCOM:", s.tgrid, s.ntgrid);
  }
  aprint(0, "\n");
}

}  // extern "C"
