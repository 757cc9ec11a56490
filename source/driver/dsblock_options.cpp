// DSblock option store, registry lookups and the DSblock listing.
#include <stdio.h>
#include <string.h>

#include "dsdriver.h"

namespace {

DSblockOptions* options() {
  DriverState* d = dsDriver();
  return d ? &d->options : nullptr;
}

void blockMessage(int number, int level, const int* ints, const char* text) {
  const double real = 0.0;
  const int zero = 0;
  const char* t = text ? text : " ";
  const int n = (int)strnlen(t, 400);
  rsyers_(&number, "dsblock", &level, ints ? ints : &zero, &real, t, 7, n > 0 ? n : 1);
}

// Copies text into a field of `length` characters, blank padded or cut.
void fill(char* field, int length, const char* text) {
  const int n = text ? (int)strnlen(text, (size_t)length) : 0;
  if (n > 0) memcpy(field, text, (size_t)n);
  for (int i = n; i < length; ++i) field[i] = ' ';
}

bool blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

int trimmed(const char* text, int length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return length;
}

void line(int before, const char* text) {
  const int unit = 1;
  int status = 0;
  rsyolj_(&unit, &before, text, &status, trimmed(text, (int)strlen(text)));
}

// A header label of 29 characters and a value wrapped from column 30.
void labelled(int before, const char* label, const char* value, int valueLimit, bool wrap) {
  char text[29 + 256 + 1];
  snprintf(text, sizeof text, "%-29.29s%.*s", label, valueLimit, value ? value : "");
  const int unit = 1, indent = 29;
  int status = 0;
  const int n = trimmed(text, (int)strlen(text));
  if (wrap)
    aautlj_(&unit, &before, text, &indent, &status, n > 0 ? n : 1);
  else
    rsyolj_(&unit, &before, text, &status, n);
}

void row(const char* label, int value) {
  char text[64];
  snprintf(text, sizeof text, "   %-24.24s: %-8d", label, value);
  line(0, text);
}

}  // namespace

extern "C" {

// ---- option store ---------------------------------------------------------------------------

// Resets the option store to its defaults, keeping the xScale index.
void aadcc1_(int* IERR) {
  if (IERR) *IERR = 0;
  DSblockOptions* o = options();
  if (!o) {
    if (IERR) *IERR = 1;
    return;
  }
  const int64_t keepIndex = o->xScaleIndex;
  memset(o, 0, sizeof *o);
  o->runReals[3] = 1e-10;
  o->runReals[4] = 1e-4;
  o->runInts[0] = 2;
  o->runInts[1] = 100;
  o->runInts[2] = 20;
  o->experiment[5] = 1e-4;
  o->method[3] = 3;
  o->method[4] = 2;
  o->stateCount = -1;
  o->xScaleIndex = keepIndex;
  o->GU = 1;
}

// Records the state count and the index of the xScale vector.
void aadcc4_(const int* count, const int64_t* xScaleIndex) {
  DSblockOptions* o = options();
  if (!o) return;
  o->stateCount = *count;
  o->xScaleIndex = *xScaleIndex;
}

// Answers the DSblock's experiment and method defaults and the flags GXD and KXD.
void aadcc5_(double* experiment, int* method, int* GXD, int* KXD) {
  DSblockOptions* o = options();
  if (!o) return;
  memcpy(experiment, o->experiment, sizeof o->experiment);
  memcpy(method, o->method, sizeof o->method);
  *GXD = o->GXD;
  *KXD = o->KXD;
}

// Answers GU and the further integer option.
void aadcc6_(int* GU, int* option) {
  DSblockOptions* o = options();
  if (!o) return;
  *GU = o->GU;
  *option = o->option;
}

// Deposits the run reals and run integers that model-side code reads back by type.
void aadccv_(const double* reals, const int* ints) {
  DSblockOptions* o = options();
  if (!o) return;
  memcpy(o->runReals, reals, sizeof o->runReals);
  memcpy(o->runInts, ints, sizeof o->runInts);
}

// The model sets its own output increment.
void blosst_(const double* increment) {
  DSblockOptions* o = options();
  if (!o) return;
  o->incrementFlag = 1;
  o->increment = *increment;
}

// Answers whether the model set an output increment, and its value.
void blosit_(int* flag, double* increment) {
  DSblockOptions* o = options();
  *flag = o ? o->incrementFlag : 0;
  *increment = o ? o->increment : 0.0;
}

// The run real of TYPE 1 to 5; another type warns and answers 0.
void blosid_(const int* type, double* value, int* IERR) {
  DSblockOptions* o = options();
  if (o && *type >= 1 && *type <= 5) {
    *value = o->runReals[*type - 1];
    *IERR = 0;
    return;
  }
  blockMessage(1034, 0, type, nullptr);
  *value = 0.0;
  *IERR = 1;
}

// The run integer of TYPE 1 to 4; another type warns and answers 0.
void blosii_(const int* type, int* value, int* IERR) {
  DSblockOptions* o = options();
  if (o && *type >= 1 && *type <= 4) {
    *value = o->runInts[*type - 1];
    *IERR = 0;
    return;
  }
  blockMessage(1035, 0, type, nullptr);
  *value = 0;
  *IERR = 1;
}

// The block's description and version, blank-padded or cut.
void aadcd1_(char* description, char* version, int descriptionLength, int versionLength) {
  DSblockOptions* o = options();
  fill(description, descriptionLength, o ? o->blockDescription : "");
  fill(version, versionLength, o ? o->blockVersion : "");
}

// The model's description and version, blank-padded or cut.
void aadcd2_(char* description, char* version, int descriptionLength, int versionLength) {
  DSblockOptions* o = options();
  fill(description, descriptionLength, o ? o->modelDescription : "");
  fill(version, versionLength, o ? o->modelVersion : "");
}

static void helpText(char* text, int textLength, int kind, int flag, const char* stored) {
  if (kind == 1)
    fill(text, textLength, stored);
  else if (kind == 2 && flag)
    fill(text, textLength, "++++");
  else
    fill(text, textLength, " ");
}

// The block's help text by its kind.
void aadch3_(char* text, int textLength) {
  DSblockOptions* o = options();
  if (!o) return fill(text, textLength, " ");
  helpText(text, textLength, o->blockHelpKind, o->blockHelpFlag, o->blockHelp);
}

// The model's help text by its kind.
void aadch4_(char* text, int textLength) {
  DSblockOptions* o = options();
  if (!o) return fill(text, textLength, " ");
  helpText(text, textLength, o->modelHelpKind, o->modelHelpFlag, o->modelHelp);
}

// The model name with its length; kind 1 stored, 2 placeholder, 0 none.
void aadcm2_(char* text, int* length, int* kind, int textLength) {
  DSblockOptions* o = options();
  if (o && !blank(o->modelName)) {
    fill(text, textLength, o->modelName);
    const int n = trimmed(text, textLength);
    *length = n > 0 ? n : 1;
    *kind = 1;
  } else if (o && o->modelNameFlag) {
    fill(text, textLength, "++++");
    *length = textLength < 4 ? (textLength > 0 ? textLength : 1) : 4;
    *kind = 2;
  } else {
    fill(text, textLength, " ");
    *length = 1;
    *kind = 0;
  }
}

// ---- registry --------------------------------------------------------------------------------

// Finds a DSblock by name (blank: the last one); an unknown name is error 1011.
void aadca1_(const char* name, int* number, const char* names, const int* count, int* IERR, int nameLength,
             int entryLength) {
  *IERR = 0;
  const int n = trimmed(name, nameLength);
  if (n == 0) {
    *number = *count;
    return;
  }
  for (int i = 0; i < *count; ++i) {
    const char* entry = names + (size_t)i * entryLength;
    if (trimmed(entry, entryLength) == n && memcmp(entry, name, (size_t)n) == 0) {
      *number = i + 1;
      return;
    }
  }
  char text[401];
  snprintf(text, sizeof text, "%.*s", n < 400 ? n : 400, name);
  blockMessage(1011, 1, nullptr, text);
  *IERR = 1;
}

// The name of the DSblock of the given number.
void aadca2_(const int* number, char* name, const char* names, const int* count, int* IERR, int nameLength,
             int entryLength) {
  *IERR = 0;
  if (*number < 1 || *number > *count) {
    const int ints[2] = {*number, *count};
    blockMessage(1010, 1, ints, nullptr);
    *IERR = 1;
    return;
  }
  const char* entry = names + (size_t)(*number - 1) * entryLength;
  for (int i = 0; i < nameLength; ++i) name[i] = i < entryLength ? entry[i] : ' ';
}

// Copies the subroutine names of the DSblock of the given number.
void aadca3_(const int* number, char* subroutineNames, const int* capacity, const int* count, const char* table,
             const int* namesPerBlock, int* IERR, int nameLength, int entryLength) {
  *IERR = 0;
  if (*capacity < *namesPerBlock) {
    const int ints[2] = {*capacity, *namesPerBlock};
    blockMessage(1009, 1, ints, nullptr);
    *IERR = 1;
    return;
  }
  if (*number < 1 || *number > *count) {
    const int ints[2] = {*number, *count};
    blockMessage(1010, 1, ints, nullptr);
    *IERR = 1;
    return;
  }
  for (int j = 0; j < *namesPerBlock; ++j) {
    const char* entry = table + ((size_t)(*number - 1) * *namesPerBlock + j) * entryLength;
    char* out = subroutineNames + (size_t)j * nameLength;
    for (int i = 0; i < nameLength; ++i) out[i] = i < entryLength ? entry[i] : ' ';
  }
}

// ---- listing ---------------------------------------------------------------------------------

// Stores the listing data the definition learned.
void aadclb_(const char* name, const int* instantiation, const int* modelType, const int* stepEvents,
             const int* jacobianNonZeros, const int* SIG, const int* DIM, int nameLength) {
  DriverState* d = dsDriver();
  if (!d) return;
  DSblockListing& l = d->listing;
  memset(l.name, 0, sizeof l.name);
  memcpy(l.name, name, strnlen(name, (size_t)(nameLength < 8 ? nameLength : 8)));
  l.instantiation = *instantiation;
  l.modelType = *modelType;
  l.stepEvents = *stepEvents;
  l.jacobianNonZeros = *jacobianNonZeros;
  memcpy(l.SIG, SIG, sizeof l.SIG);
  memcpy(l.DIM, DIM, sizeof l.DIM);
}

// Prints the DSblock listing: block, model, signal counts and vector dimensions.
void aadcli_(const char*, const int*, int* status, int) {
  DriverState* d = dsDriver();
  *status = 0;
  if (!d) return;
  const DSblockListing& l = d->listing;
  const DSblockOptions& o = d->options;
  char text[256];
  labelled(1, "DSblock                    : ", l.name, 8, false);
  labelled(0, "   Description text        : ", o.blockDescription, 132, true);
  labelled(0, "   Version                 : ", o.blockVersion, 8, false);
  aadch3_(text, 255);
  text[255] = '\0';
  labelled(0, "   Help text               : ", text, 132, true);
  labelled(0, "   Instantiation type      : ",
           l.instantiation != 0 ? "Several models of DSblock can be present at the same time"
                                : "Only one model of DSblock possible",
           132, true);
  int length = 0, kind = 0;
  aadcm2_(text, &length, &kind, 255);
  text[255] = '\0';
  labelled(1, "Model                      : ", text, 132, false);
  labelled(0, "   Description text        : ", o.modelDescription, 132, true);
  labelled(0, "   Version                 : ", o.modelVersion, 8, false);
  aadch4_(text, 255);
  text[255] = '\0';
  labelled(0, "   Help text               : ", text, 132, true);
  static const char* const kTypes[3] = {"explicit Ordinary Differential Equation (ODE)",
                                        "Differential Algebraic Equation (DAE)",
                                        "Higher index Differential Algebraic Equation (HDAE)"};
  labelled(0, "   Model type              : ", l.modelType >= 0 && l.modelType <= 2 ? kTypes[l.modelType] : "? ? ? ? ?",
           132, true);
  labelled(0, "   Step events             : ", l.stepEvents ? "yes" : "no", 8, false);
  labelled(0, "   Analytic Jacobian       : ", l.jacobianNonZeros != 0 ? "yes" : "no", 8, false);
  line(1, "Number of signals");
  static const char* const kSig[6] = {"State/descriptor", "Input", "Output", "Indicator", "Auxiliary", "Parameter"};
  for (int i = 0; i < 6; ++i) row(kSig[i], l.SIG[i]);
  line(1, "Dimensions of vectors");
  static const char* const kDim[16] = {
      "State/descriptor   X",     "Input              U",     "Output             Y",     "Indicator          Z",
      "Auxiliary          W",     "Double  parameter  DP",    "Integer parameter  IP",    "Logical parameter  LP",
      "Double  work array DUSER", "Integer work array IUSER", "Logical work array LUSER", "HDAE right hand side F_1",
      "HDAE right hand side F_2", "HDAE right hand side F_3", "HDAE right hand side F_4", "HDAE right hand side F_5"};
  for (int i = 0; i < 16; ++i) row(kDim[i], l.DIM[i]);
  bool signals = false;
  for (int i = 0; i < 5; ++i) signals = signals || l.SIG[i] > 0;
  if (signals) {
    line(1, "Signal definitions:");
    aadcsl_();
  }
  if (l.SIG[5] > 0) {
    line(1, "Model parameters:");
    aadcpl_();
  }
}

}  // extern "C"
