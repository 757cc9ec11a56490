// DSblock dispatchers of the standalone kernel: the kernel-side entry of
// each DSblock subroutine, completing the caller's arguments with the
// current object's parameter vectors, basic records and String parameters.
// The library holds one DSblock, number 1.
#include <string.h>

#include "quillrun.h"

namespace {

// Forwards each numbered block call to its dsblock routine, adding the parameter vectors, work
// records and strings of the current simulator. A call first passes checkBlock, which clears err
// and refuses block numbers other than 1, and then takes a fresh set of pointers from aux. The
// aadc functions return 0 even on failure, so callers must look at err. The block queries at the
// end handle names as blank-padded text with an explicit length and no terminator. checkStepEvent
// and initializeData1 take no block number and go straight to the current simulator.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

// Borrowed pointers, valid for one call: they are read again from the simulator state each time,
// so a change of the current simulator takes effect at the next call.
struct Aux {
  double* DP;
  int* IP;
  int* LP;
  double* work;
  int* dims;
  char** cuser;
};

Aux aux() {
  SimulatorState& s = current();
  return Aux{(double*)s.block[QR_BLOCK_DP],    (int*)s.block[QR_BLOCK_IP],    (int*)s.block[QR_BLOCK_LP],
             (double*)s.block[QR_BLOCK_DUSER], (int*)s.block[QR_BLOCK_IUSER], s.cuser};
}

// 0 on entry; a wrong block number reports 1010 and answers 999.
bool checkBlock(const int* block, int* err) {
  *err = 0;
  // A null block counts as wrong and is reported as number 0.
  if (block && *block == 1) return true;
  const int number = 1010, level = 1;
  // The first integer is the number received, the second the only valid one.
  const int ints[2] = {block ? *block : 0, 1};
  const double real = 0.0;
  rsyers_(&number, "", &level, ints, &real, " ", 0, 1);
  *err = 999;
  return false;
}

}  // namespace

extern "C" {

int aadcbb_(int* block, int* option, int* info, int* sig, int* dim, double* time, double* x, double* xd, int* err) {
  if (!checkBlock(block, err)) return 0;
  SimulatorState& s = current();
  // Any one of the three step-event hooks is enough to announce step events. For option 2
  // dsblockb_ writes only info[0], so the word set here survives the call.
  if (option && *option == 2 && info && (s.callbacks.stepEvent || stepEventCallBack_ || s.stepEventHook2)) info[1] = 1;
  Aux a = aux();
  dsblockb_(option, info, sig, dim, time, x, xd, a.DP, a.IP, a.LP, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbc_(int* block, int* status, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockc_(status, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbf_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* F, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockf_(validity, time, X, XD, U, a.DP, a.IP, a.LP, F, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbg_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* Y, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockg_(validity, time, X, XD, U, a.DP, a.IP, a.LP, Y, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbh_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* QZ, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockh_(validity, time, X, XD, U, a.DP, a.IP, a.LP, QZ, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbjAdvanced_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* F, double* A,
                    int* nA, double* B, int* nB, double* C, int* nC, double* D, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockjAdvanced_(validity, time, X, XD, U, a.DP, a.IP, a.LP, F, A, nA, B, nB, C, nC, D, a.work, a.dims, a.cuser,
                    err);
  return 0;
}

int aadcbj_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* F, double* A, int* nA,
            double* B, int* nB, int* err) {
  // The count must still be a valid pointer although no C matrix is wanted, so it points to a
  // local zero; C and D themselves are null.
  int zero = 0;
  return aadcbjAdvanced_(block, validity, time, X, XD, U, F, A, nA, B, nB, nullptr, &zero, nullptr, err);
}

int aadcbjSparse_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* values, int* rows,
                  int* columns, int* count, int* unused, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockjSparse_(validity, time, X, XD, U, a.DP, a.IP, a.LP, values, rows, columns, count, unused, a.work, a.dims,
                  a.cuser, err);
  return 0;
}

int aadcbk_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* W, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockk_(validity, time, X, XD, U, a.DP, a.IP, a.LP, W, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbp_(int* block, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  // The vectors come before a1 to a7 here. Those seven are untyped, so the compiler would not
  // notice two of them being swapped.
  dsblockp_(a.DP, a.IP, a.LP, a1, a2, a3, a4, a5, a6, a7, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbs_(int* block, int* validity, double* time, double* X, double* XD, double* U, double* tevent, int* crossKind,
            int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblocks_(validity, time, X, XD, U, a.DP, a.IP, a.LP, tevent, crossKind, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbt_(int* block, int* terminal, double* time, double* X, double* XD, double* U, double* Y, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  dsblockt_(terminal, time, X, XD, U, a.DP, a.IP, a.LP, Y, a.work, a.dims, a.cuser, err);
  return 0;
}

int aadcbv_(int* block, int* validity, double* time, double* X, double* XD, double* U, int* status, double* tevent,
            int* a1, int* a2, double* a3, double* a4, int* err) {
  if (!checkBlock(block, err)) return 0;
  Aux a = aux();
  // Here status goes ahead of the parameter vectors, while tevent and the rest follow them.
  dsblockv_(validity, time, X, XD, U, status, a.DP, a.IP, a.LP, tevent, a1, a2, a3, a4, a.work, a.dims, a.cuser, err);
  return 0;
}

// ---- block queries ----------------------------------------------------------------------------

int aadcai_(const char* name, int* block, int* err, int length) {
  *err = 0;
  // A name made only of blanks, or of length 0, selects the block.
  bool blank = true;
  for (int i = 0; i < length; ++i)
    if (name[i] != ' ') blank = false;
  const char own[] = "dsblock ";
  // Only length characters are compared, so dsblock followed by any number of blanks matches, and
  // so does dsb with length 3. Case matters.
  bool same = !blank;
  for (int i = 0; same && i < length; ++i)
    if (name[i] != (i < 8 ? own[i] : ' ')) same = false;
  if (blank || same) {
    *block = 1;
    return 0;
  }
  const int number = 1011, severity = 2;
  // After a failed lookup block keeps its old value, so the caller must test err before using it.
  dserru_(&severity, &number, nullptr, nullptr, name, length);
  *err = 1;
  return 0;
}

int aadcad_(int*, char* description, int* out1, int* out2, int* err, int length) {
  // Exactly length blanks are written, without a terminator. The block number is ignored, so any
  // block gets this empty description.
  if (description && length > 0) memset(description, ' ', (size_t)length);
  if (out1) *out1 = 0;
  if (out2) *out2 = 0;
  if (err) *err = 0;
  return 0;
}

int aadcan_(const int* block, char* name, int* err, int length) {
  *err = 0;
  if (block && *block == 1) {
    // Fills the whole field: length 10 gives dsblock and three blanks, while a length below 7 cuts
    // the name.
    for (int i = 0; i < length; ++i) name[i] = i < 8 ? "dsblock "[i] : ' ';
    return 0;
  }
  const int number = 1010, severity = 2;
  const int ints[2] = {block ? *block : 0, 1};
  dserru_(&severity, &number, nullptr, ints, " ", 1);
  *err = 1;
  return 0;
}

int aadcas_(const int* block, char* names, const int* size, int* err, int length) {
  static const char* const kNames[11] = {"dsblockB", "dsblockC", "dsblockF", "dsblockG", "dsblockH", "dsblockJ",
                                         "dsblockK", "dsblockP", "dsblockS", "dsblockT", "dsblockV"};
  *err = 0;
  const int severity = 2;
  if (!block || *block != 1) {
    const int number = 1010;
    const int ints[2] = {block ? *block : 0, 1};
    dserru_(&severity, &number, nullptr, ints, " ", 1);
    *err = 1;
    return 0;
  }
  // The size counts names, not characters, and is only read. Fewer than 11 is refused before
  // anything is written to names.
  if (!size || *size < 11) {
    const int number = 1009;
    const int ints[2] = {size ? *size : 0, 11};
    dserru_(&severity, &number, nullptr, ints, " ", 1);
    *err = 1;
    return 0;
  }
  // Names are stored back to back in fields of length characters, so names must hold 11 * length.
  // With length 10 the third name, dsblockF, starts at offset 20 and ends in two blanks.
  for (int k = 0; k < 11; ++k)
    for (int i = 0; i < length; ++i) names[(size_t)k * length + i] = i < 8 ? kNames[k][i] : ' ';
  return 0;
}

int checkStepEvent(double) {
  int result = 0;
  int* dims = (int*)current().block[QR_BLOCK_IUSER];
  // The integer basic record follows the dimension record in the same array, hence the offset.
  // Without an array null is passed on, and result stays 0 unless the call sets it.
  checkStepEvent2(&result, dims ? dims + QIN_DSBLOCK_DIMENSIONS : nullptr);
  return result;
}

void initializeData1(double* time, double* X, double* XD, double* U, double*) {
  Aux a = aux();
  // Entry 0 is the number of states written by describeDimensions, so option 3 of dsblockb_ must
  // have filled the record first. Without states nothing is initialized.
  if (!a.dims || a.dims[0] <= 0) return;
  // Set before the call, so that initializeData0 already finds the flag in the record it is given.
  a.dims[QIN_DSBLOCK_DIMENSIONS + QIN_I_HAS_STATES] = 1;
  initializeData0(time, X, XD, U, a.DP, a.IP, a.LP, a.work, a.dims, a.cuser);
}

}  // extern "C"
