// Listing of the initial data.
#include <stdio.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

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

// Listing of the initial data: the DSblock listing, x0, xd0, xScale, the inputs and the time grid.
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
