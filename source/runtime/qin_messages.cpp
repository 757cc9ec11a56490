// Messages of the model and its run-time, run-time errors with their
// non-local return (see qin_catch.h), and the Modelica message interface.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "qin_runtime.h"

namespace {

// Formats texts into fixed stack buffers and passes them to one process-wide sink; while none is
// set, lines are dropped. Messages and Modelica warnings go straight to the sink with a severity.
// Errors converge on QuillrunErrorLev, which reports them with the model time and the function
// stack and then jumps to the armed catch point. Without a catch point it returns, so code after
// an error call must cope with being reached.
std::atomic<QinLineSink> gSink{nullptr};

// The pointer is loaded once, so a sink removed by another thread between test and call cannot
// turn into a null call.
void sendLine(const char* text, int lineComplete, int severity) {
  if (QinLineSink sink = gSink.load(std::memory_order_acquire)) sink(text, lineComplete, severity);
}

const char* safe(const char* s) { return s ? s : ""; }

// Bounded append into buf[size]; the text is cut when it does not fit.
void append(char* buf, size_t size, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Keeps *len at most size - 1, so the next append starts inside the buffer.
void append(char* buf, size_t size, size_t* len, const char* fmt, ...) {
  if (*len + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf + *len, size - *len, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  *len += (size_t)n;
  // vsnprintf reports the wanted length, not the stored one. With size 300, length 290 and 20 more
  // characters, the sum 310 is pulled back to 299.
  if (*len >= size) *len = size - 1;
}

// Gives GlobalErrorPointer a valid target when the thread has no instance; being per thread, a
// write to it does not show in other threads.
thread_local int errorDummy = 0;

}  // namespace

extern "C" {

// Returns the previous sink so that the caller can restore it. Another thread may still be inside
// the old one when this returns.
QinLineSink qinSetLineSink(QinLineSink sink) { return gSink.exchange(sink, std::memory_order_acq_rel); }

void QuillrunMessage(const char* text) { sendLine(safe(text), 1, 0); }

void QuillrunMessageNoNL(const char* text) { sendLine(safe(text), 0, 0); }

void QuillrunMessageDoubleSev(int severity, const char* text, double value) {
  char buf[200];
  // The cap of 160 leaves room for the blank, the number and the terminator, so a long text cannot
  // push the value out.
  snprintf(buf, sizeof buf, "%.160s %.16G", safe(text), value);
  sendLine(buf, 1, severity);
}

void QuillrunMessageDouble(const char* text, double value) { QuillrunMessageDoubleSev(0, text, value); }

int QuillrunLog(const char* text, double value) {
  QuillrunMessageDouble(text, value);
  return 0;
}

void QuillrunMessageInt(const char* text, int value) {
  char buf[200];
  snprintf(buf, sizeof buf, "%.160s %i", safe(text), value);
  sendLine(buf, 1, 0);
}

void QuillrunMessageMatrixElement(const char* name, int row, int column, double value) {
  char buf[200];
  snprintf(buf, sizeof buf, "  %.160s[%i, %i] = %G", safe(name), row, column, value);
  sendLine(buf, 1, 0);
}

// Sends the vector as one line. Null values print as an empty pair of braces, and whatever passes
// 1999 characters is cut, closing brace included.
void QuillrunMessageDoubleVector(const char* name, const double* values, int n) {
  char buf[2000];
  size_t len = 0;
  buf[0] = '\0';
  append(buf, sizeof buf, &len, "%s = {", safe(name));
  for (int i = 0; i < n && values; ++i) append(buf, sizeof buf, &len, i ? ", %G" : "%G", values[i]);
  append(buf, sizeof buf, &len, "}");
  sendLine(buf, 1, 0);
}

void QuillrunMessageDoubleMatrix(const char* name, const double* data, int rows, int columns, int ld) {
  char buf[300];
  size_t len = 0;
  buf[0] = '\0';
  append(buf, sizeof buf, &len, "%s = {", safe(name));
  sendLine(buf, 1, 0);
  sendLine("", 1, 0);
  for (int i = 0; i < rows && data; ++i) {
    len = 0;
    buf[0] = '\0';
    append(buf, sizeof buf, &len, "{");
    for (int k = 0; k < columns; ++k) {
      // Breaks a long row into several lines. One more element with its separator fits easily in
      // the space left beyond 200 characters.
      if (len > 200) {
        sendLine(buf, 1, 0);
        len = 0;
        buf[0] = '\0';
      }
      // Storage is by columns with ld elements from one column to the next: with ld = 3, row 1 and
      // column 2 (from 0) lie at index 7. The cast keeps the product from overflowing int.
      append(buf, sizeof buf, &len, "%G", data[i + (ptrdiff_t)k * ld]);
      if (k + 1 < columns) append(buf, sizeof buf, &len, ", ");
    }
    append(buf, sizeof buf, &len, "}");
    if (i + 1 < rows) append(buf, sizeof buf, &len, ", ");
    sendLine(buf, 1, 0);
  }
  sendLine("", 1, 0);
  sendLine("};", 1, 0);
}

void QinLogEvents2(int, int, const char*, int, double, double) {}

double VariableChanged(const char* name, double value, double time) {
  char buf[1000];
  snprintf(buf, sizeof buf, "  Variable %.400s = %g at time %g", safe(name), value, time);
  sendLine(buf, 1, 0);
  QinLogEvents2(-1, 4, name, 2, time, value);
  return 1.0;
}

// Adds one column to a matrix stored by rows. rowLength must cover the new column count, which is
// not checked.
void appendVector(double* matrix, int rowLength, int n, int* columns, const double* vector, int vectorLength) {
  if (!columns) return;
  // The count goes up even without a matrix, so a caller can count columns before it has storage.
  int c = ++*columns;
  if (!matrix) return;
  // With rowLength 4 and new column 2, row 3 goes to index 9. Rows beyond the vector's length, or
  // all rows for a null vector, get 0.
  for (int i = 1; i <= n; ++i)
    matrix[(ptrdiff_t)(i - 1) * rowLength + c - 1] = (i <= vectorLength && vector) ? vector[i - 1] : 0.0;
}

// ---- run-time errors -------------------------------------------------------

int* GlobalErrorPointer(void) {
  InstanceData* did = qinCurrentInstance();
  return did ? &did->instanceQiErr : &errorDummy;
}

// Level 1 is a warning and returns to the caller; other levels are errors. The quiet flag silences
// the report, yet an error still unwinds or marks the instance.
void QuillrunErrorLev(const char* text, int level) {
  ThreadRuntimeData* td = qinThreadData();
  const int quiet = (getBasicIQuillrunStruct()[QIN_I_FLAGS] & QIN_FLAG_QUIET) != 0;
  if (quiet) {
    if (level == 1) return;
  } else {
    InstanceData* did = qinCurrentInstance();
    const double time = did ? did->instanceTime : 0.0;
    if (level == 1) {
      QuillrunMessageDoubleSev(1, "Warning: The following was detected at time:", time);
      sendLine(safe(text), 1, 1);
    } else {
      QuillrunMessageDoubleSev(level, "Error: The following error was detected at time:", time);
      sendLine(safe(text), 1, level);
    }
    if (td->callNameTop) {
      sendLine("The stack of functions is:", 1, level);
      // Printing consumes the list, for warnings as well, so a later report does not repeat these
      // names.
      while (td->callNameTop) {
        CallNameNode* node = td->callNameTop;
        td->callNameTop = node->next;
        sendLine(safe(node->text), 1, level);
      }
      sendLine("", 1, level);
    }
    if (level == 1) return;
  }
  // The frames that hold the name nodes are left by the unwind.
  td->callNameTop = nullptr;
  if (td->errorJumpArmed > 0) {
    *GlobalErrorPointer() = 1;
    // Does not return: setjmp at the catch point answers 1. Frames in between are dropped without
    // running destructors, so they must not hold C++ objects that need one.
    longjmp(*td->errorJump, 1);
  }
  // No catch point: nothing to unwind to.  The error is reported; the flag
  // is set only on a real instance, never on the default image.
  if (td->currentInstance) td->currentInstance->instanceQiErr = 1;
}

void QuillrunError(const char* text) { QuillrunErrorLev(text, 2); }

// Any non-zero condition passes. Both texts are capped at 400 characters, so a long message cannot
// crowd out the condition.
void AssertModelicaF(int condition, const char* conditionText, const char* message) {
  if (condition) return;
  char buf[1000];
  snprintf(buf, sizeof buf, "  %.400s\n  Failed condition: %.400s", safe(message), safe(conditionText));
  QuillrunError(buf);
}

// With maxValue 3, values 1 to 3 pass and 0 or 4 raise the error. The bad value is returned only
// if no catch point was armed.
int Quillon_Integer_to_enumeration(int value, int maxValue, const char* message) {
  if (value >= 1 && value <= maxValue) return value;
  AssertModelicaF(0, "toConvert >= 1 && toConvert <= maxEnumValue", message);
  return value;
}

// kind is two bits: bit 0 picks the wording, bit 1 makes it an error rather than a message. Kind 3
// is thus the always-singular text raised as an error.
void SolveScalarError(const char* variable, const char* numeratorText, const char* denominatorText, int kind,
                      double numerator, double denominator) {
  char buf[1000];
  snprintf(buf, sizeof buf, "Error: %s for %.400s = (%.200s)/(%.200s) = %g/%g",
           (kind & 1) ? "Scalar system is always singular, it may be possible to evaluate parameters to avoid this,"
                      : "Singular inconsistent scalar system",
           safe(variable), safe(numeratorText), safe(denominatorText), numerator, denominator);
  if (kind & 2)
    QuillrunError(buf);
  else
    QuillrunMessage(buf);
}

void SolveScalarWarning(const char* variable, double value) {
  char buf[1000];
  snprintf(buf, sizeof buf, "Singular scalar system. Using minimum norm solution for %.400s = %g\n", safe(variable),
           value);
  QuillrunMessage(buf);
}

// ---- Modelica message interface --------------------------------------------

void ModelicaMessage(const char* text) { QuillrunMessageNoNL(text); }

void ModelicaFormatMessage(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  ModelicaVFormatMessage(format, ap);
  va_end(ap);
}

void ModelicaVFormatMessage(const char* format, va_list args) {
  char buf[4000];
  vsnprintf(buf, sizeof buf, safe(format), args);
  ModelicaMessage(buf);
}

// The text travels as an argument to "%s", so percent signs in it print as they are.
void ModelicaWarning(const char* text) { ModelicaFormatWarning("%s", safe(text)); }

void ModelicaFormatWarning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  ModelicaVFormatWarning(format, ap);
  va_end(ap);
}

void ModelicaVFormatWarning(const char* format, va_list args) {
  char buf[4000];
  vsnprintf(buf, sizeof buf, safe(format), args);
  // Goes directly to the sink, so a Modelica warning has no time line or function stack and
  // ignores the quiet flag.
  sendLine(buf, 1, 1);
}

void ModelicaError(const char* text) { QuillrunError(text); }

void ModelicaFormatError(const char* format, ...) {
  char buf[4000];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, safe(format), ap);
  // Must come before QuillrunError, which may jump away and never come back here.
  va_end(ap);
  QuillrunError(buf);
}

void ModelicaVFormatError(const char* format, va_list args) {
  char buf[4000];
  vsnprintf(buf, sizeof buf, safe(format), args);
  ModelicaFormatError("%s", buf);
}

char* ModelicaDuplicateString(const char* text) {
  if (!text) {
    ModelicaFormatError("ModelicaDuplicateString with null-pointer");
    return nullptr;
  }
  size_t len = strlen(text);
  char* p = ModelicaAllocateString(len);
  // Copies without the terminator, which has to come from ModelicaAllocateString.
  if (p) memcpy(p, text, len);
  return p;
}

// Tests the room in the string area first and answers null when the copy would not fit, instead of
// raising an error. A null text also gives null.
char* ModelicaDuplicateStringWithErrorReturn(const char* text) {
  EnsureMarkInitializedFunction();
  if (!text) return nullptr;
  ThreadRuntimeData* td = qinThreadData();
  size_t len = strlen(text);
  size_t avail = td->stringmark ? (size_t)(td->Endsimplestring - td->stringmark) : 0;
  // With 10 bytes left, 8 characters are accepted and 9 refused. The test for 0 comes first
  // because avail - 1 would wrap to a huge unsigned value.
  if (avail == 0 || len >= avail - 1) return nullptr;
  return ModelicaDuplicateString(text);
}

}  // extern "C"
