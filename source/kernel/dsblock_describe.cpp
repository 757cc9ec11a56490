// Describe entry of the standalone kernel: the model's sizes, the dimension
// record and the start values.  It works on the default image, as the
// standalone kernel's other entries do.
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

const int kBasicDWords = (int)(sizeof(BasicDQuillrunStruct) / sizeof(double));

void describeSizes(const QinModelInfo& m, int* sig, int* dim) {
  const int mult = QIN_DESCRIBE_INDICATOR_MULTIPLIER;
  // A model without states is given the block's dummy state; the indicator
  // array is announced only when there are crossing functions.
  const int nz = 2 * m.nrel;
  const int nx = m.nx > 0 ? m.nx : 1;
  if (sig) {
    const int s[8] = {nx, m.nu, m.ny, nz > 0 ? mult : 0, m.nw, m.np, m.nAliasNames, m.nAliasElements};
    for (int i = 0; i < 8; ++i) sig[i] = s[i];
  }
  if (dim) {
    dim[0] = nx;
    dim[1] = m.nu;
    dim[2] = m.ny;
    dim[3] = nz;
    dim[4] = m.nw;
    dim[5] = m.np;
    dim[6] = m.nrel2;
    dim[7] = m.nPre;
    dim[8] = nz * mult + m.nx + m.ny + m.nw + kBasicDWords;
    dim[11] = m.nx;
    dim[12] = 0;
    dim[13] = m.nScratchReal;
    dim[15] = m.nsp;
  }
}

// Dimension record {nx, ny, nw, nz} at the head of iuser, followed by the
// integer basic record; the real basic record follows the derivatives,
// outputs, auxiliaries and crossing functions in duser.
void describeDimensions(const QinModelInfo& m, double* duser, int* iuser) {
  const int nz = 2 * m.nrel;
  int* basicI = nullptr;
  if (iuser) {
    iuser[0] = m.nx;
    iuser[1] = m.ny;
    iuser[2] = m.nw;
    iuser[3] = nz;
    basicI = iuser + QIN_DSBLOCK_DIMENSIONS;
  }
  double* basicD = duser ? duser + ((size_t)m.nx + m.ny + m.nw + nz) : nullptr;
  InitializeQuillrunStruct(basicD, basicI);
}

}  // namespace

extern "C" {

void dsblockb_(int* option, int* info, int* sig, int* dim, double*, double* x, double*, double* DP, int*, int*,
               double* duser, int* iuser, char** cuser, int* ierr) {
  InstanceData* did = qinTempData();
  did->instanceQiErr = 0;
  const QinModelInfo& m = *qinModelInfo();
  switch (option ? *option : 0) {
    case 2:
      // The model form is the model's own DAE flag; the step-event word may
      // already be set by the dispatcher.
      if (info) info[0] = m.dae;
      describeSizes(m, sig, dim);
      break;
    case 3:
      describeDimensions(m, duser, iuser);
      if (qinDescribeNames) qinDescribeNames();
      declareNew_(x, DP, nullptr, (const char**)cuser, ierr, 0, nullptr);
      break;
    case 4:
      declareNew_(x, DP, nullptr, (const char**)cuser, ierr, 1, nullptr);
      break;
    case 5:
      InitializeQuillrunStruct(duser, iuser);
      break;
    default:
      break;
  }
  if (did->instanceQiErr != 0 && ierr) *ierr = did->instanceQiErr;
}

}  // extern "C"
