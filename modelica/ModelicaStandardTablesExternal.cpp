// Compiled Modelica functions through which the generated model builds, reads
// and destroys its table objects (held in the instance's external-object
// slots), and two small library functions of the same parameter block.
#include <limits.h>
#include <math.h>
#include <string.h>

#include "ModelicaStandardTables.h"
#include "qin_runtime.h"

namespace {

// Entry and exit of a compiled function: call flag saved, the function's
// name on top of the function-name stack.
struct Frame {
  // The node sits inside the frame, so a function call needs no allocation to put its name on the
  // stack.
  CallNameNode node;
  int savedFlag;
};

// The stack top then points into the caller's local Frame, so leave must run on the same frame
// before that caller returns; otherwise the top would point into a dead stack frame.
inline void enter(Frame* f, int* callFlag, CallNameNode** top, const char* name) {
  f->savedFlag = *callFlag;
  f->node.text = name;
  f->node.next = *top;
  *top = &f->node;
}

inline void leave(Frame* f, int* callFlag, CallNameNode** top) {
  *top = f->node.next;
  *callFlag = f->savedFlag;
}

// Slot of an object index; null after an error.
ExternalObjectSlot* slotOf(StackData* sd, int objectIndex) {
  // Valid indices run from 0 to QIN_EXTERNAL_OBJECTS - 1.
  if (!sd->externalObjects || objectIndex < 0 || objectIndex >= QIN_EXTERNAL_OBJECTS) {
    ModelicaFormatError("The external object %d does not exist (the instance has %d external objects).\n",
                        objectIndex, sd->externalObjects ? QIN_EXTERNAL_OBJECTS : 0);
    return nullptr;
  }
  return &sd->externalObjects[objectIndex];
}

// Product of the dimensions, so {2, 3} gives 6; a missing dimension list or any dimension of zero
// or less gives 0.
size_t elementCount(int ndims, const int* dims) {
  if (!dims || ndims <= 0) return 0;
  size_t n = 1;
  for (int i = 0; i < ndims; ++i) {
    // Tested before the cast, which would turn a negative dimension into a huge size_t.
    if (dims[i] <= 0) return 0;
    n *= (size_t)dims[i];
  }
  return n;
}

// A fixed character set, independent of the locale, unlike isspace, which also must not be given a
// negative char.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

extern "C" {

// The model's handle is the slot index, not the object pointer, and it is returned even when no
// object was built. An object already in the slot is kept, and the table arguments are ignored,
// unless recreate is set.
int Modelica_Blocks_Types_ExternalCombiTable1D_M(const char* tableName, const char* fileName, int smoothness,
                                                 int extrapolation, int verbose, int objectIndex,
                                                 RealArray table, IntegerArray columns, int recreate,
                                                 StackData* sd) {
  Frame f;
  enter(&f, sd->mcallFlag, sd->mcallNameTop, "Modelica.Blocks.Types.ExternalCombiTable1D");
  ExternalObjectSlot* slot = slotOf(sd, objectIndex);
  if (slot) {
    // A non-null destructor marks the slot as used; without one, its object pointer means nothing
    // and must not be destroyed.
    if (!slot->destructor) {
      slot->object = nullptr;  // a stale pointer in an empty slot
    } else if (recreate && slot->object) {
      void* old = slot->object;
      void (*destroy)(void*) = slot->destructor;
      // Cleared before the destructor runs, so the slot never refers to an object that is being
      // freed.
      slot->object = nullptr;
      destroy(old);
    }
    slot->destructor = Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M;
    // Also reached when an earlier call set the destructor but got no object, so a failed
    // construction is tried again.
    if (!slot->object) {
      size_t rows = 0, cols = 0;
      if (table.ndims >= 1 && table.dims) {
        rows = table.dims[0] > 0 ? (size_t)table.dims[0] : 0;
        // A one-dimensional array counts as a single column: dims {5} gives 5 rows by 1 column,
        // {5, 2} gives 5 by 2.
        cols = table.ndims >= 2 ? (table.dims[1] > 0 ? (size_t)table.dims[1] : 0) : 1;
      }
      const size_t nCols = elementCount(columns.ndims, columns.dims);
      slot->object = ModelicaStandardTables_CombiTable1D_init2(fileName, tableName, table.data, rows, cols,
                                                               columns.data, nCols, smoothness, extrapolation,
                                                               verbose);
    }
  }
  leave(&f, sd->mcallFlag, sd->mcallNameTop);
  return objectIndex;
}

// Called with the object alone, so the call flag and name stack come from the thread's data
// instead of a StackData.
void Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M(void* object) {
  ThreadRuntimeData* td = qinThreadData();
  Frame f;
  enter(&f, &td->callFlag, &td->callNameTop, "Modelica.Blocks.Types.ExternalCombiTable1D.destructor");
  ModelicaStandardTables_CombiTable1D_close(object);
  leave(&f, &td->callFlag, &td->callNameTop);
}

double Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmin_M(int objectIndex, StackData* sd) {
  Frame f;
  enter(&f, sd->mcallFlag, sd->mcallNameTop, "Modelica.Blocks.Tables.Internal.getTable1DAbscissaUmin");
  ExternalObjectSlot* slot = slotOf(sd, objectIndex);
  // A bad index yields 0.0, but an empty slot's null object is still passed on to the library.
  const double r = slot ? ModelicaStandardTables_CombiTable1D_minimumAbscissa(slot->object) : 0.0;
  leave(&f, sd->mcallFlag, sd->mcallNameTop);
  return r;
}

double Modelica_Blocks_Tables_Internal_getTable1DAbscissaUmax_M(int objectIndex, StackData* sd) {
  Frame f;
  enter(&f, sd->mcallFlag, sd->mcallNameTop, "Modelica.Blocks.Tables.Internal.getTable1DAbscissaUmax");
  ExternalObjectSlot* slot = slotOf(sd, objectIndex);
  const double r = slot ? ModelicaStandardTables_CombiTable1D_maximumAbscissa(slot->object) : 0.0;
  leave(&f, sd->mcallFlag, sd->mcallNameTop);
  return r;
}

double Modelica_Blocks_Tables_Internal_getTable1DValue_M(int objectIndex, int icol, StackData* sd, double u) {
  Frame f;
  enter(&f, sd->mcallFlag, sd->mcallNameTop, "Modelica.Blocks.Tables.Internal.getTable1DValue");
  ExternalObjectSlot* slot = slotOf(sd, objectIndex);
  const double r = slot ? ModelicaStandardTables_CombiTable1D_getValue(slot->object, icol, u) : 0.0;
  leave(&f, sd->mcallFlag, sd->mcallNameTop);
  return r;
}

int Modelica_Math_BooleanVectors_allTrue(StackData* sd, IntegerArray b) {
  Frame f;
  enter(&f, sd->mcallFlag, sd->mcallNameTop, "Modelica.Math.BooleanVectors.allTrue");
  StackMark mark = QINJPushMark(sd);
  const size_t n = b.data ? elementCount(b.ndims, b.dims) : 0;
  // An empty or null array answers 0, so the loop can only turn a 1 into a 0.
  int result = n > 0 ? 1 : 0;
  for (size_t i = 0; i < n; ++i) {
    if (!b.data[i]) {
      result = 0;
      break;
    }
  }
  QINJPopMark(sd, mark);
  leave(&f, sd->mcallFlag, sd->mcallNameTop);
  return result;
}

int Modelica_Utilities_Strings_isEmpty(const char* text, StackData* sd) {
  Frame f;
  enter(&f, sd->mcallFlag, sd->mcallNameTop, "Modelica.Utilities.Strings.isEmpty");
  // i: 1-based index of the first non-blank character, n: the length
  const size_t n = text ? strlen(text) : 0;
  size_t i = 1;
  while (i <= n && isWhite(text[i - 1])) ++i;
  // For two blanks i ends at 3, past n = 2, giving 1; for two blanks and a letter it stops at 3 =
  // n, giving 0. Null text has n = 0 and counts as empty.
  const int result = (n == 0 || i > n) ? 1 : 0;
  leave(&f, sd->mcallFlag, sd->mcallNameTop);
  return result;
}

int QinTableIndexFromReal(double value) {
  // The cast drops the fraction, so the bounds lie one beyond the int range: with 32-bit int,
  // 2147483647.5 passes and becomes 2147483647, while 2147483648.0 is refused. Casting a value
  // outside these bounds would be undefined behaviour.
  if (!isfinite(value) || value <= (double)INT_MIN - 1.0 || value >= (double)INT_MAX + 1.0) {
    ModelicaFormatError("Table identifier %g is not a valid integer.\n", value);
    return -1;
  }
  return (int)value;
}

}  // extern "C"
