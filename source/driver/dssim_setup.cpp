// Begin of the standalone kernel: the DSblock definition, the run defaults
// and the vector blocks; release at close.
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

// free accepts null, and pointer and length are cleared together, so releasing a block twice in a
// row does no harm.
void freeBlock(SimulatorState& s, int b) {
  free(s.block[b]);
  s.block[b] = nullptr;
  s.blockLength[b] = 0;
}

// The old block goes first, so a repeated setup starts fresh and a failure leaves the length at 0.
// A length of zero or less succeeds with a null block, which is why users of a block test its
// pointer. Lengths above 0x7ffffffe answer 3 before the narrowing to int.
int allocate(SimulatorState& s, int b, int64_t length) {
  freeBlock(s, b);
  if (length <= 0) return 0;
  if (length > 0x7ffffffe) return 3;
  int status = 0;
  const int len = (int)length, one = 1;
  rsyspg_(&s.block[b], &len, &one, &quillrunBlockType[b], &status);
  if (status == 0) s.blockLength[b] = length;
  return status;
}

}  // namespace

extern "C" {

// The section pointers all point into the QR_BLOCK_SIGNALS allocation, so they are cleared with it
// and cannot dangle; aadsbj_ tests XD for null.
void asdsbr_Signals(void) {
  SimulatorState& s = S();
  freeBlock(s, QR_BLOCK_SIGNALS);
  freeBlock(s, QR_BLOCK_SIGNALS2);
  s.V = s.X = s.U = s.Y = s.QZ = s.W = s.XD = nullptr;
}

// Begin of the kernel after the definition: dimensions, vector blocks, default run settings and the automatic method.
// info: model form, step-event flag, Jacobian non-zeros.  dims: DIM(1..20).
void aadsb1_(const int* info, const int* dims, const double* experiment, const int* method, int* status) {
  *status = 0;
  SimulatorState& s = S();
  DriverState* dp = dsDriver();
  if (!dp) {
    *status = 1;
    return;
  }
  DriverState& d = *dp;
  for (int i = 0; i < 5; ++i) d.nf[i] = d.nfActive[i] = dims[11 + i];
  // Without functions in the first two counts the type is forced to 0, whatever info[0] says.
  d.ftype = d.nf[0] + d.nf[1] != 0 ? info[0] : 0;
  d.stepEventEvaluation = info[1];
  s.steadyStateDetection = 0;
  if (GetAdditionalFlags(9)) {
    s.steadyStateDetection = 1;
    d.stepEventEvaluation = 1;
  }
  s.stopAtSteadyStateOnly = GetAdditionalFlags(10) ? 1 : 0;
  s.steadyStateTimeAxis = GetAdditionalFlags(11);
  d.tightSteadyState = GetAdditionalFlags(15) ? 1 : 0;
  // Step events are switched on by any one of three sources: info[1], flag 9 or a positive real 4.
  if (GetAdditionalReals(4) > 0.0) d.stepEventEvaluation = 1;
  d.analyticJacobian = info[2] != 0 ? 1 : 0;
  d.jacobianNonZeros = info[2];
  s.inputEvent[0] = s.inputEvent[1] = 0;

  d.nxmax = dims[0];
  d.nzmax = dims[3];
  const int nx = dims[0], nu = dims[1], ny = dims[2], nz = dims[3], nw = dims[4];
  s.nx = nx, s.nu = nu, s.ny = ny, s.nz = nz, s.nw = nw;
  s.np = dims[5];
  s.neq = nx;
  // One leading entry, then X, U, Y, QZ, W and XD. With nx=2, nu=1, ny=1, nz=0, nw=3 that makes 10
  // entries, with XD at offset 8.
  s.nsig = 1 + nx + nu + ny + nz + nw + nx;
  // Room directly behind XD: for type 3, aadsbj_ writes x0 to XD[nx..2nx-1] and zero to XD[2nx].
  s.nsigExtra = 5 * nx + 1;

  asdsbr_Signals();
  int st = allocate(s, QR_BLOCK_SIGNALS, (int64_t)s.nsig + s.nsigExtra);
  if (st == 0) st = allocate(s, QR_BLOCK_SIGNALS2, s.nsig);
  free(d.F);
  d.F = nullptr;
  if (st == 0 && nx >= 1) {
    const int64_t nF = d.ftype == 2 ? (int64_t)d.nf[0] + d.nf[1] + d.nf[2] + d.nf[3] + d.nf[4] : nx;
    // Never shorter than nx + 1. For type 2 with counts 3, 2, 0, 0, 1 and nx=4, nF is 6 and 7
    // entries are allocated.
    d.F = (double*)calloc((size_t)(nF > nx ? nF : nx) + 1, sizeof(double));
    if (!d.F) st = 3;
    const int blocks[4] = {QR_BLOCK_SCALED_X, QR_BLOCK_SCALED_XD, QR_BLOCK_TOLERANCE, QR_BLOCK_TOLERANCE2};
    for (int b : blocks)
      if (st == 0) st = allocate(s, b, nx);
  }
  free(d.gPrevious);
  d.gPrevious = nullptr;
  if (st == 0 && nz >= 1) {
    st = allocate(s, QR_BLOCK_INT_STATES, nz);
    if (st == 0) st = allocate(s, QR_BLOCK_INT_STATES2, nz);
    d.gPrevious = (double*)calloc((size_t)nz, sizeof(double));
    if (st == 0 && !d.gPrevious) st = 3;
  }
  // Returning here leaves the section pointers null; blocks already allocated stay in the
  // simulator until the next setup or aadsbr_.
  if (st != 0) {
    *status = 1;
    return;
  }
  // These offsets must follow the same order as the sum in nsig. An empty section shares its
  // address with the next one.
  s.V = (double*)s.block[QR_BLOCK_SIGNALS];
  s.X = s.V + 1;
  s.U = s.X + nx;
  s.Y = s.U + nu;
  s.QZ = s.Y + ny;
  s.W = s.QZ + nz;
  s.XD = s.W + nw;

  s.stopTime = experiment[0];
  s.increment = experiment[1];
  s.h0 = experiment[2];
  s.hmin = experiment[3];
  s.hmax = experiment[4];
  s.tolerance = experiment[5];
  s.delaym = experiment[6];
  s.fixedStep = experiment[7];
  s.fmax = method[0];
  s.ordmax = method[1];
  s.dense = method[3];
  s.nInterval = method[5];
  s.grid = 1;
  s.nt = 1;
  s.xd0c = 0;
  s.error = 0;
  s.jac = d.analyticJacobian;
  s.evgrid = 1;
  s.evu = 1;
  s.evuord = 0;
  s.f3 = d.nf[2] > 0 ? 1 : 0;
  s.f4 = d.nf[3] > 0 ? 1 : 0;
  s.f5 = d.nf[4] > 0 ? 1 : 0;
  s.debug = 0;
  s.pdebug = 100;
  s.eviter = 20;
  s.eveps = 1e-10;
  // Needs timeEpsilon, which aadsbb_ sets before this call: 100 * 1e-14 gives 1e-12.
  s.teps = 100 * s.timeEpsilon;
  s.tscale = 1.0;
  s.fexcep = 1;
  s.shared = 1;
  s.memkey = 2473;

  int ignored = 0;
  aads11_(&method[2], status);
  if (*status != 0) return;
  // Overrides the value taken from info[2] above, and has to come after that assignment.
  if (d.ftype == 2) s.jac = 0;
  aads12_(&ignored, status);
  if (*status != 0) return;

  QuillrunSettings& v = s.settings;
  // Only method[4] == 2 gives 0; aadsbj_ turns this into 2 instead of 3 among its run options.
  v.lprec = method[4] != 2 ? 1 : 0;
  v.lx = v.lxd = v.lu = v.ly = 1;
  v.lz = 0;
  v.lw = 1;
  v.la = 1;
  v.lperf = 0;
  v.levent = 0;
  v.lres = 1;
  v.lshare = 0;
  v.lform = 1;
}

// Creates the simulator's kernel: defines the DSblock and takes its defaults.
void aadsbb_(const int* block, const int* storage, const char* node, int* err, int nodeLength) {
  *err = 0;
  SimulatorState& s = S();
  s.blockNumber = *block;
  memset(s.nodeName, 0, sizeof s.nodeName);
  // Copies at most 7 characters, fewer if nodeLength is smaller or a NUL comes first, so the
  // argument needs no terminator.
  if (node) memcpy(s.nodeName, node, strnlen(node, (size_t)(nodeLength < 7 ? nodeLength : 7)));
  s.timeEpsilon = 1e-14;
  DriverState* d = dsDriver();
  if (!d) {
    *err = 1;
    return;
  }
  int64_t ix0 = 0, ixd0 = 0, ixScale = 0;
  double experiment[8] = {};
  int method[6] = {}, GXD = 0, KXD = 0;
  // Fills the dimensions, run defaults and method that aadsb1_ reads below, so its error must be
  // checked first.
  aadcei_(block, storage, d->info, d->dim, &d->startTime, &ix0, &ixd0, &ixScale, experiment, method, &GXD, &KXD, err);
  if (*err != 0) return;
  s.startTime = d->startTime;
  s.currentTime = d->startTime;
  int status = 0;
  aadsb1_(d->info, d->dim, experiment, method, &status);
  if (status != 0) {
    int code = 3, e = 0;
    // The result in e is not read; the caller gets 1 either way.
    aadcbc_(&s.blockNumber, &code, &e);
    *err = 1;
  }
}

// Releases everything the kernel allocated for the simulator, the DSblock's declarations included.
void aadsbr_(void) {
  SimulatorState& s = S();
  if (!s.driver) return;
  aads19_();
  asdsbr_Signals();
  const int blocks[4] = {QR_BLOCK_SCALED_X, QR_BLOCK_SCALED_XD, QR_BLOCK_TOLERANCE, QR_BLOCK_TOLERANCE2};
  for (int b : blocks) freeBlock(s, b);
  freeBlock(s, QR_BLOCK_INT_STATES);
  freeBlock(s, QR_BLOCK_INT_STATES2);
  aadcsc_();
  aadcpc_();
  // Comes last, since the guard above takes s.driver as the sign that there is a kernel to
  // release.
  dsDriverFree(&s);
}

}  // extern "C"
