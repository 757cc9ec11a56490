// DSblock definition: the dialogue with the block's definition routine and
// the signal and parameter declaration services over the kernel's variable
// table (storage selector -1).
#include <stdlib.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_runtime.h"
#include "rundiag.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

DSblockDefinitionRoutine definitionRoutine = nullptr;

const char kLetters[] = "XUYZWDA";
const char* const kTypeWord[3] = {"DOUBLE", "INTEGER", "LOGICAL"};

// Prints block-utility message `number` as an error; the texts fill the
// %s placeholders in order, each cut to 400 characters.
void blockError(int number, const int* ints, const char* t1 = nullptr, const char* t2 = nullptr,
                const char* t3 = nullptr) {
  const char* texts[3] = {t1, t2, t3};
  int width = 1;
  for (const char* t : texts)
    if (t) {
      const int n = (int)strnlen(t, 400);
      if (n > width) width = n;
    }
  char buffer[3 * 401];
  memset(buffer, ' ', sizeof buffer);
  for (int i = 0; i < 3; ++i)
    if (texts[i]) memcpy(buffer + (size_t)i * width, texts[i], strnlen(texts[i], (size_t)width));
  const int level = 1;
  const int zero = 0;
  const double real = 0.0;
  rsyers_(&number, "dsblock", &level, ints ? ints : &zero, &real, buffer, 7, width);
}

// A terminated copy of a text of the given length, kept for the life of
// the simulator (the variable table holds the pointer).
const char* keepText(DriverState& d, const char* text, int length) {
  if (!text) text = "";
  if (length < 0) length = (int)strlen(text);
  const int n = (int)strnlen(text, (size_t)length);
  if (d.nTexts == d.textCapacity) {
    const int capacity = d.textCapacity ? 2 * d.textCapacity : 64;
    char** grown = (char**)realloc(d.texts, sizeof(char*) * (size_t)capacity);
    if (!grown) return nullptr;
    d.texts = grown;
    d.textCapacity = capacity;
  }
  char* copy = (char*)malloc((size_t)n + 1);
  if (!copy) return nullptr;
  memcpy(copy, text, (size_t)n);
  copy[n] = '\0';
  d.texts[d.nTexts++] = copy;
  return copy;
}

void freeTexts(DriverState& d) {
  for (int i = 0; i < d.nTexts; ++i) free(d.texts[i]);
  free(d.texts);
  d.texts = nullptr;
  d.nTexts = d.textCapacity = 0;
}

// Frees and allocates one kernel block of `length` elements; 0 or the
// allocator's status.  A non-positive length leaves the block empty.
int allocateBlock(SimulatorState& s, int b, int64_t length) {
  free(s.block[b]);
  s.block[b] = nullptr;
  s.blockLength[b] = 0;
  if (length <= 0) return 0;
  if (length > 0x7ffffffe) return 3;
  int status = 0;
  const int len = (int)length, one = 1;
  rsyspg_(&s.block[b], &len, &one, &quillrunBlockType[b], &status);
  if (status == 0) s.blockLength[b] = length;
  return status;
}

enum Alias { kPlain, kByIndex, kByName };

struct Declaration {
  int kind;  // 1..7
  const char* name;
  const char* description;
  int ndim;
  const int* dims;
  int position;  // 0-based explicit position, or -1
  Alias alias;
  int targetKind, targetIndex, sign;
  const char* targetName;
};

void declare(const Declaration& q) {
  DriverState* dp = dsDriver();
  if (!dp) return;
  DriverState& d = *dp;
  SignalDeclarationState& g = d.signals;
  if (g.error) return;
  const int k = q.kind - 1;
  const char letter[2] = {kLetters[k], 0};
  const char* name = q.name ? q.name : "";
  if (q.ndim < 0 || q.ndim > 6) {
    blockError(1045, &q.ndim, letter, name);
    g.error = 1;
    return;
  }
  int elements = 1;
  for (int i = 0; i < q.ndim; ++i) {
    if (q.dims[i] <= 0) {
      const int ints[2] = {i + 1, q.dims[i]};
      blockError(1046, ints, letter, name);
      g.error = 1;
      return;
    }
    elements *= q.dims[i];
  }
  const int position = q.position >= 0 ? q.position + 1 : g.declaredNames[k] + 1;
  if (position > g.requiredNames[k]) {
    blockError(1047, &g.requiredNames[k], letter, name);
    g.error = 1;
    return;
  }
  if (g.declaredElements[k] + elements > g.requiredElements[k]) {
    blockError(1048, &g.declaredElements[k], name);
    g.error = 1;
    return;
  }
  const int first = g.declaredElements[k];
  g.declaredNames[k] += 1;
  g.declaredElements[k] += elements;
  if (g.storage != -1) return;
  int err = 0;
  if (q.kind == DS_A) {
    if (q.alias == kByName) {
      aadcs_sb__(q.name, q.description, q.targetName, &q.sign, &err);
    } else if (q.ndim == 0) {
      aadcs_sa__(q.name, q.description, &q.targetKind, &q.targetIndex, &q.sign, &err);
    } else {
      aadcs_ma__(q.name, q.description, &q.targetKind, &q.ndim, q.dims, &elements, &q.targetIndex, &q.sign, &err);
    }
  } else if (q.ndim == 0) {
    const int index = position - 1;
    aadcs_s__(q.name, q.description, &q.kind, &index, &err);
  } else {
    aadcs_m__(q.name, q.description, &q.kind, &first, &q.ndim, q.dims, &elements, &err);
  }
  if (err != 0) g.error = 1;
}

void declareScalar(int kind, const char* name, const char* description, int nameLength, int descriptionLength,
                   int position) {
  DriverState* d = dsDriver();
  if (!d || d->signals.error) return;
  Declaration q = {};
  q.kind = kind;
  q.name = keepText(*d, name, nameLength);
  q.description = keepText(*d, description, descriptionLength);
  q.position = position;
  if (!q.name || !q.description) {
    d->signals.error = 1;
    return;
  }
  declare(q);
}

int callBlock(int option, int* info, int* sig, int* dim, double* time, double* x, double* xd, int* err) {
  int block = S().blockNumber;
  *err = 0;
  if (definitionRoutine) return definitionRoutine(&block, &option, info, sig, dim, time, x, xd, err);
  return aadcbb_(&block, &option, info, sig, dim, time, x, xd, err);
}

}  // namespace

extern "C" {

DriverState* dsDriver(void) {
  SimulatorState& s = S();
  if (!s.driver) s.driver = (DriverState*)calloc(1, sizeof(DriverState));
  return s.driver;
}

void dsDriverFree(SimulatorState* s) {
  if (!s || !s->driver) return;
  freeTexts(*s->driver);
  free(s->driver->F);
  free(s->driver->gPrevious);
  atrajDelAll(s->driver->inputs.traj);
  free(s->driver->inputs.work);
  free(s->driver);
  s->driver = nullptr;
}

void dsSetDefinitionRoutine(DSblockDefinitionRoutine routine) { definitionRoutine = routine; }

// ---- signal declaration --------------------------------------------------------------------

// Starts the signal declaration with the required names and elements of kinds 1 to 7.
void aadcsb_(const int* names, const int* elements, const int* storage, int* IERR) {
  *IERR = 0;
  DriverState* d = dsDriver();
  if (!d) {
    *IERR = 1;
    return;
  }
  SignalDeclarationState& g = d->signals;
  g.error = 0;
  g.storage = *storage;
  int total = 1;
  for (int k = 0; k < DS_KINDS; ++k) {
    g.requiredNames[k] = names[k];
    g.requiredElements[k] = elements[k];
    g.declaredNames[k] = g.declaredElements[k] = 0;
    total += elements[k];
  }
  g.tableSize = total;
  if (g.storage != -1) return;
  const int counts[8] = {total,       elements[0], elements[1], elements[2],
                         elements[3], elements[4], elements[5], elements[6]};
  int err = 0;
  aadcs_b__(counts, &err);
  if (err != 0) {
    *IERR = err;
    g.error = 1;
  }
}

// Ends the signal declaration; with storage -1 frees the variable table.
void aadcsc_(void) {
  DriverState* d = S().driver;
  if (d && d->signals.storage == -1) aadcs_c__();
}

// The next scalar of kind X, U, Y, W or D.
void blo3sx_(const char* n, const char* t, int nl, int tl) { declareScalar(DS_X, n, t, nl, tl, -1); }
void blo3su_(const char* n, const char* t, int nl, int tl) { declareScalar(DS_U, n, t, nl, tl, -1); }
void blo3sy_(const char* n, const char* t, int nl, int tl) { declareScalar(DS_Y, n, t, nl, tl, -1); }
void blo3sw_(const char* n, const char* t, int nl, int tl) { declareScalar(DS_W, n, t, nl, tl, -1); }
void blo3sd_(const char* n, const char* t, int nl, int tl) { declareScalar(DS_D, n, t, nl, tl, -1); }
// The scalar of the kind at the 0-based position P (terminated texts); a negative P is the next one.
void blo4sx_(const char* n, const char* t, int p) { declareScalar(DS_X, n, t, -1, -1, p >= 0 ? p : -1); }
void blo4su_(const char* n, const char* t, int p) { declareScalar(DS_U, n, t, -1, -1, p >= 0 ? p : -1); }
void blo4sy_(const char* n, const char* t, int p) { declareScalar(DS_Y, n, t, -1, -1, p >= 0 ? p : -1); }
void blo4sw_(const char* n, const char* t, int p) { declareScalar(DS_W, n, t, -1, -1, p >= 0 ? p : -1); }
void blo4sd_(const char* n, const char* t, int p) { declareScalar(DS_D, n, t, -1, -1, p >= 0 ? p : -1); }

// An indicator array of NDIM dimensions.
void blo3tz_(const char* name, const char* description, const int* ndim, const int* dims, int nameLength,
             int descriptionLength) {
  DriverState* d = dsDriver();
  if (!d || d->signals.error) return;
  Declaration q = {};
  q.kind = DS_Z;
  q.name = keepText(*d, name, nameLength);
  q.description = keepText(*d, description, descriptionLength);
  q.ndim = *ndim;
  q.dims = dims;
  q.position = -1;
  if (!q.name || !q.description) {
    d->signals.error = 1;
    return;
  }
  declare(q);
}

// A scalar alias, with sign, of the signal at the 1-based index of a kind.
void blo3sa_(const char* name, const char* description, const int* kind, const int* index, const int* sign,
             int nameLength, int descriptionLength) {
  DriverState* d = dsDriver();
  if (!d || d->signals.error) return;
  Declaration q = {};
  q.kind = DS_A;
  q.name = keepText(*d, name, nameLength);
  q.description = keepText(*d, description, descriptionLength);
  q.position = -1;
  q.alias = kByIndex;
  q.targetKind = *kind;
  q.targetIndex = *index;
  q.sign = *sign;
  if (!q.name || !q.description) {
    d->signals.error = 1;
    return;
  }
  declare(q);
}

// An alias, with sign, of the variable of the given name.
void blo3sb_(const char* name, const char* description, const char* target, const int* sign, int nameLength,
             int descriptionLength, int targetLength) {
  DriverState* d = dsDriver();
  if (!d || d->signals.error) return;
  Declaration q = {};
  q.kind = DS_A;
  q.name = keepText(*d, name, nameLength);
  q.description = keepText(*d, description, descriptionLength);
  q.targetName = keepText(*d, target, targetLength);
  q.position = -1;
  q.alias = kByName;
  q.sign = *sign;
  if (!q.name || !q.description || !q.targetName) {
    d->signals.error = 1;
    return;
  }
  declare(q);
}

// An array alias, with sign, of the signals of a kind from the first target index on.
void blo3ta_(const char* name, const char* description, const int* ndim, const int* dims, const int* kind,
             const int* first, const int* sign, int nameLength, int descriptionLength) {
  DriverState* d = dsDriver();
  if (!d || d->signals.error) return;
  Declaration q = {};
  q.kind = DS_A;
  q.name = keepText(*d, name, nameLength);
  q.description = keepText(*d, description, descriptionLength);
  q.ndim = *ndim;
  q.dims = dims;
  q.position = -1;
  q.alias = kByIndex;
  q.targetKind = *kind;
  q.targetIndex = *first;
  q.sign = *sign;
  if (!q.name || !q.description) {
    d->signals.error = 1;
    return;
  }
  declare(q);
}

// Marks the last declaration constant.
void blo3co_(const double* value) {
  DriverState* d = S().driver;
  if (!d || d->signals.error || d->signals.storage != -1) return;
  aadcs_k__(value);
}

// Sets the flags word of the last declaration.
void blo3st_(const int* flags) {
  DriverState* d = S().driver;
  if (!d || d->signals.error || d->signals.storage != -1) return;
  aadcs_t__(flags);
}

// Completeness check of the signal declaration: names and elements of each kind as required.
void aadcs1_(int* IERR) {
  DriverState* d = S().driver;
  if (!d) {
    *IERR = 1;
    return;
  }
  SignalDeclarationState& g = d->signals;
  *IERR = g.error;
  if (g.error) return;
  for (int k = 0; k < 5; ++k) {
    const char letter[2] = {kLetters[k], 0};
    if (g.declaredNames[k] != g.requiredNames[k]) {
      const int ints[2] = {g.declaredNames[k], g.requiredNames[k]};
      blockError(1051, ints, letter);
      *IERR = 1;
      return;
    }
    if (g.declaredElements[k] != g.requiredElements[k]) {
      const int ints[2] = {g.declaredElements[k], g.requiredElements[k]};
      blockError(1052, ints, letter);
      *IERR = 1;
      return;
    }
  }
}

// The kernel's variable table is listed elsewhere: these print nothing.
void aadcsl_(void) {}
void aadcxl_(void) {}

// ---- parameter declaration -----------------------------------------------------------------

// Starts the parameter declaration and allocates DP, IP and LP.
void aadcpb_(const char* name, const int* block, const int* required, const int* dims, const int* storage, int* IERR,
             int nameLength) {
  *IERR = 0;
  DriverState* d = dsDriver();
  if (!d) {
    *IERR = 1;
    return;
  }
  ParameterDeclarationState& p = d->parameters;
  memset(p.blockName, 0, sizeof p.blockName);
  if (name) memcpy(p.blockName, name, strnlen(name, (size_t)(nameLength < 8 ? nameLength : 8)));
  p.error = 0;
  p.block = *block;
  p.required = *required;
  p.requiredElements[0] = dims[0];
  p.requiredElements[1] = dims[1];
  p.requiredElements[2] = dims[2];
  p.nString = dims[8];
  p.declared = 0;
  p.declaredElements[0] = p.declaredElements[1] = p.declaredElements[2] = 0;
  p.largestNdim = 0;
  p.storage = *storage;
  if (p.required < 0) {
    p.error = 1;
    return;
  }
  if (p.storage == -1) aadcp_b__(&dims[0], &dims[1], &dims[2], &dims[8], IERR);
  SimulatorState& s = S();
  const int nd = dims[0], ni = dims[1], nl = dims[2];
  int status = allocateBlock(s, QR_BLOCK_DP, (int64_t)nd + ni + nl);
  if (status == 0) status = allocateBlock(s, QR_BLOCK_IP, (int64_t)ni + nl);
  if (status == 0) status = allocateBlock(s, QR_BLOCK_LP, nl);
  s.np = nd;
  if (status != 0) {
    *IERR = status;
    p.error = 1;
  }
}

// Ends the parameter declaration: frees DP, IP and LP.
void aadcpc_(void) {
  SimulatorState& s = S();
  allocateBlock(s, QR_BLOCK_DP, 0);
  allocateBlock(s, QR_BLOCK_IP, 0);
  allocateBlock(s, QR_BLOCK_LP, 0);
  if (s.driver && s.driver->parameters.storage == -1) aadcp_c__();
}

// The next scalar DOUBLE parameter.
void blo3pd_(const char* name, const char* description, int nameLength, int descriptionLength) {
  DriverState* dp = dsDriver();
  if (!dp) return;
  DriverState& d = *dp;
  ParameterDeclarationState& p = d.parameters;
  if (p.error) return;
  const char* n = keepText(d, name, nameLength);
  const char* t = keepText(d, description, descriptionLength);
  if (!n || !t) {
    p.error = 1;
    return;
  }
  if (p.declared >= p.required) {
    blockError(1040, &p.required, kTypeWord[0], n);
    p.error = 1;
    return;
  }
  if (p.declaredElements[0] + 1 > p.requiredElements[0]) {
    const int ints[3] = {1, p.declaredElements[0], p.requiredElements[0]};
    blockError(1041, ints, kTypeWord[0], n);
    p.error = 1;
    return;
  }
  p.declared += 1;
  p.declaredElements[0] += 1;
  if (p.storage != -1) return;
  const int typ = 3;
  int err = 0;
  aadcp_s__(n, t, &typ, &err);
  if (err != 0) p.error = 1;
}

// A String parameter, entered directly without counting or checks.
void blo3psd_(const char* name, const char* description) {
  DriverState* d = dsDriver();
  if (!d) return;
  const char* n = keepText(*d, name, -1);
  const char* t = keepText(*d, description, -1);
  if (!n || !t) return;
  int err = 0;
  aadcp_sp_(n, t, &err);
}

// Sets the flags word of the last parameter declaration.
void blo3pt_(const int* flags) {
  DriverState* d = S().driver;
  if (!d || d->parameters.error) return;
  aadcp_t__(flags);
}

// Completeness check of the parameter declaration; then the Integer and Boolean values as doubles in DP.
void aadcp1_(int* IERR) {
  DriverState* d = S().driver;
  if (!d) {
    *IERR = 1;
    return;
  }
  ParameterDeclarationState& p = d->parameters;
  *IERR = p.error;
  if (p.error) return;
  if (p.declared != p.required) {
    const int ints[2] = {p.declared, p.required};
    blockError(1042, ints);
    *IERR = 1;
    return;
  }
  static const int order[3] = {1, 0, 2};  // INTEGER, DOUBLE, LOGICAL
  for (int i : order) {
    if (p.declaredElements[i] != p.requiredElements[i]) {
      const int ints[2] = {p.declaredElements[i], p.requiredElements[i]};
      blockError(1043, ints);
      *IERR = 1;
      return;
    }
  }
  SimulatorState& s = S();
  const int nd = p.requiredElements[0], ni = p.requiredElements[1], nl = p.requiredElements[2];
  double* DP = (double*)s.block[QR_BLOCK_DP];
  int* IP = (int*)s.block[QR_BLOCK_IP];
  const int* LP = (const int*)s.block[QR_BLOCK_LP];
  for (int i = 0; i < nl; ++i) IP[ni + i] = LP[i] != 0 ? 1 : 0;
  for (int j = 0; j < ni + nl; ++j) DP[nd + j] = (double)IP[j];
}

// Stores the Integer and Boolean parameter values as doubles in DP.
void aadcp2_(void) {
  SimulatorState& s = S();
  DriverState* d = s.driver;
  if (!d) return;
  const ParameterDeclarationState& p = d->parameters;
  const int nd = p.requiredElements[0], ni = p.requiredElements[1], nl = p.requiredElements[2];
  double* DP = (double*)s.block[QR_BLOCK_DP];
  const int* IP = (const int*)s.block[QR_BLOCK_IP];
  const int* LP = (const int*)s.block[QR_BLOCK_LP];
  for (int j = 0; j < ni; ++j) DP[nd + j] = (double)IP[j];
  for (int i = 0; i < nl; ++i) DP[nd + ni + i] = LP[i] != 0 ? 1.0 : 0.0;
}

// Parameter listing: the kernel's variable table is listed elsewhere.
void aadcpl_(void) {}

// ---- definition -------------------------------------------------------------------------------

// Asks the DSblock only for its instantiation type (request 1) into INFO(1).
void aadccp_(const int*, int* INFO, int* IERR) {
  SimulatorState& s = S();
  static const int blocks[5] = {QR_BLOCK_DP, QR_BLOCK_IP, QR_BLOCK_LP, QR_BLOCK_DUSER, QR_BLOCK_IUSER};
  for (int b : blocks) allocateBlock(s, b, 0);
  aadcc1_(IERR);
  if (*IERR != 0) return;
  INFO[0] = 0;
  int err = 0;
  double t = 0.0;
  callBlock(1, INFO, nullptr, nullptr, &t, nullptr, nullptr, &err);
}

// Defines the DSblock: four requests, their checks, the start vectors, both declarations and the block's defaults.
void aadcei_(const int*, const int* storage, int* INFO, int* DIM, double* startTime, int64_t* ix0, int64_t* ixd0,
             int64_t* ixScale, double* experiment, int* method, int* GXD, int* KXD, int* IERR) {
  SimulatorState& s = S();
  *IERR = 0;
  static const int blocks[5] = {QR_BLOCK_DP, QR_BLOCK_IP, QR_BLOCK_LP, QR_BLOCK_DUSER, QR_BLOCK_IUSER};
  for (int b : blocks) allocateBlock(s, b, 0);
  if (s.basicD || s.basicI) qinForgetBasicStruct(s.basicD, s.basicI);
  s.basicD = nullptr;
  s.basicI = nullptr;
  free(s.cuser);
  s.cuser = nullptr;
  aadcc1_(IERR);
  DriverState* dp = dsDriver();
  if (!dp) {
    *IERR = 1;
    return;
  }
  DriverState& d = *dp;
  // the block name by its number: the kernel's registry holds one block
  char blockName[9] = "dsblock ";
  {
    int block = s.blockNumber, err = 0;
    aadcan_(&block, blockName, &err, 8);
    if (err != 0) {
      *IERR = 1;
      return;
    }
    blockName[8] = '\0';
  }
  char trimmed[9];
  memcpy(trimmed, blockName, 9);
  for (int i = 7; i >= 0 && (trimmed[i] == ' ' || trimmed[i] == '\0'); --i) trimmed[i] = '\0';

  int err = 0;
  double t = 0.0;
  // Request 1: the instantiation type.
  int info[4] = {0, 0, 0, 0};
  callBlock(1, info, nullptr, nullptr, &t, nullptr, nullptr, &err);
  if (err != 0) {
    *IERR = 1;
    return;
  }
  const int instantiation = info[0];

  // Request 2: INFO, SIG and DIM, rewritten for the kernel and checked.
  int SIG[8] = {};
  for (int i = 0; i < 20; ++i) DIM[i] = 0;
  INFO[0] = INFO[1] = INFO[2] = 0;
  info[0] = info[1] = info[2] = 0;
  callBlock(2, info, SIG, DIM, &t, nullptr, nullptr, &err);
  INFO[0] = info[0], INFO[1] = info[1], INFO[2] = info[2];
  if (err != 0) {
    *IERR = 1;
    return;
  }
  DIM[3] = DIM[3] * SIG[3];
  DIM[6] = 0;
  DIM[7] = 0;
  DIM[9] = 20;
  DIM[10] = 0;
  DIM[13] = DIM[15];
  DIM[14] = 0;
  DIM[15] = 0;

  if (INFO[0] < 0 || INFO[0] > 3) {
    blockError(1001, &INFO[0], trimmed);
    *IERR = 1;
    return;
  }
  if (INFO[1] != 0 && INFO[1] != 1) {
    blockError(1002, &INFO[1], trimmed);
    *IERR = 1;
    return;
  }
  if (INFO[2] < 0) {
    blockError(1008, &INFO[2], trimmed);
    *IERR = 1;
    return;
  }
  for (int i = 0; i < 8; ++i)
    if (SIG[i] < 0) {
      const int ints[2] = {i + 1, SIG[i]};
      blockError(1003, ints, trimmed);
      *IERR = 1;
      return;
    }
  for (int i = 0; i < 20; ++i)
    if (DIM[i] < 0) {
      const int ints[2] = {i + 1, DIM[i]};
      blockError(1004, ints, trimmed);
      *IERR = 1;
      return;
    }
  if (INFO[0] == 2 && DIM[0] != DIM[11] + DIM[12]) {
    const int ints[3] = {DIM[0], DIM[11], DIM[12]};
    blockError(1007, ints, trimmed);
    *IERR = 1;
    return;
  }

  // The start vectors and the user blocks.
  const int nx = DIM[0];
  int status = 0;
  if (nx > 0) {
    status = allocateBlock(s, QR_BLOCK_X0, nx);
    if (status == 0) status = allocateBlock(s, QR_BLOCK_XD0, nx);
    if (status == 0) status = allocateBlock(s, QR_BLOCK_XSCALE, nx);
    if (status != 0) {
      *IERR = status;
      return;
    }
    errCountAllocate(nx);
  }
  if (DIM[8] > 0 && (status = allocateBlock(s, QR_BLOCK_DUSER, DIM[8])) != 0) {
    *IERR = status;
    return;
  }
  s.blockLength[QR_BLOCK_DUSER] = DIM[8];
  if ((status = allocateBlock(s, QR_BLOCK_IUSER, DIM[9])) != 0) {
    *IERR = status;
    return;
  }
  s.blockLength[QR_BLOCK_IUSER] = DIM[9];
  s.basicI = (int*)s.block[QR_BLOCK_IUSER] + QIN_DSBLOCK_DIMENSIONS;
  if (DIM[13] > 0) {
    s.cuser = (char**)calloc((size_t)DIM[13] + 1, sizeof(char*));
    if (!s.cuser) {
      *IERR = 3;
      return;
    }
  }
  s.nsp = DIM[13];

  // Both declarations start; a model without states gets a dummy state, indicators the array Z.
  aadcpb_(blockName, &s.blockNumber, &SIG[5], &DIM[5], storage, IERR, 8);
  if (*IERR != 0) return;
  const int names[7] = {SIG[0], SIG[1], SIG[2], SIG[3], SIG[4], SIG[0], SIG[6]};
  const int elements[7] = {DIM[0], DIM[1], DIM[2], DIM[3], DIM[4], DIM[0], SIG[7]};
  aadcsb_(names, elements, storage, IERR);
  if (*IERR != 0) return;

  int64_t scaleIndex = QR_BLOCK_XSCALE;
  aadcc4_(&DIM[0], &scaleIndex);
  double* x0 = (double*)s.block[QR_BLOCK_X0];
  double* xd0 = (double*)s.block[QR_BLOCK_XD0];
  double* xScale = (double*)s.block[QR_BLOCK_XSCALE];
  for (int i = 0; i < nx; ++i) x0[i] = 0.0, xd0[i] = 0.0, xScale[i] = 1.0;
  *startTime = 0.0;

  if (DIM[11] + DIM[12] == 0) {
    blo3sx_("_dummy", "dummy", 6, 5);
    if (x0 && !d.signals.error) x0[0] = 1.0;
    blo3sd_("_derdummy", "derdummy", 9, 8);
  }
  if (DIM[3] > 0) {
    const int one = 1;
    blo3tz_("Z", "Indicator signals", &one, &DIM[3], 1, 17);
  }

  // Request 3: the block declares its signals and parameters and writes its start values.
  callBlock(3, info, SIG, DIM, startTime, x0, xd0, &err);
  {
    const int* iuser = (const int*)s.block[QR_BLOCK_IUSER];
    const int64_t offset = (int64_t)iuser[0] + iuser[1] + iuser[2] + iuser[3];
    if (s.block[QR_BLOCK_DUSER] && offset >= 0 && offset <= DIM[8])
      s.basicD = (double*)s.block[QR_BLOCK_DUSER] + offset;
    if (s.basicD && s.basicI) setBasicStruct(s.basicD, s.basicI, nullptr);
  }
  for (int i = 0; i < DIM[12]; ++i) blo3sx_("", "", 0, 0);
  if (err != 0) {
    *IERR = 1;
    return;
  }

  // Completeness of both declarations and the listing data.
  aadcp1_(IERR);
  if (*IERR != 0) return;
  aadcs1_(IERR);
  if (*IERR != 0) return;

  aadclb_(blockName, &instantiation, &INFO[0], &INFO[1], &INFO[2], SIG, DIM, 8);

  // The block's default run settings; the finer of the two output grids wins.
  aadcc5_(experiment, method, GXD, KXD);
  if (experiment[0] < *startTime) experiment[0] = *startTime;
  {
    int n = method[5];
    double dt = experiment[1];
    const double span = experiment[0] - *startTime;
    if (n < 1) {
      if (dt <= 0.0) {
        n = 100;
        dt = 0.0;
      } else {
        n = 0;
      }
    } else if (dt <= 0.0) {
      dt = 0.0;
    } else if (span > 0.0) {
      const double step = span / n;
      if (step > dt)
        n = (int)(span / dt + 0.5);
      else
        dt = step;
    }
    method[5] = n;
    experiment[1] = dt;
  }

  // Request 4: the start values once more, after the initial-value tables are built.
  dsInitialNameInit();
  callBlock(4, info, SIG, DIM, startTime, x0, xd0, &err);
  dsInitialSetInitialDerivatives(xd0);
  *ix0 = QR_BLOCK_X0;
  *ixd0 = QR_BLOCK_XD0;
  *ixScale = QR_BLOCK_XSCALE;
  *IERR = 0;
}

}  // extern "C"
