// Host logger: the FMI layer's own messages, the model's message sink, the
// pending line, debug logging and the profiling table.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "fmu_component.h"
#include "qin_runtime.h"

extern "C" {

FmuComponent* globalComponent = nullptr;
thread_local FmuComponent* globalComponent2 = nullptr;

const char* const kCategoryFunctionCall = "FunctionCall";
const char* const kCategoryIllegalCall = "IllegalFunctionCall";
const char* const kCategoryMemory = "memoryAllocation";
const char* const kCategorySundials = "Sundials";
const char* const kCategoryCvodeStatistics = "CvodeStatistics";
const char* const kCategoryNone = "";

}  // extern "C"

namespace {

constexpr size_t kPendingCapacity = 255;  // characters, terminator aside
constexpr size_t kMessageBuffer = 1024;   // at most 1022 characters reach the host
constexpr size_t kModelBuffer = 4096;

size_t pendingLength(const FmuComponent* c) { return (size_t)(c->pendingEnd - c->pendingLine); }

void clearPending(FmuComponent* c) {
  c->pendingEnd = c->pendingLine;
  c->pendingLine[0] = 0;
}

// One host message: the pending text first, then `text`, cut to 1022
// characters; the pending line is emptied.
void sendToHost(FmuComponent* c, const char* instanceName, int status, const char* category, const char* text) {
  char buffer[kMessageBuffer];
  const size_t room = kMessageBuffer - 2;
  size_t used = pendingLength(c);
  if (used > room) used = room;
  memcpy(buffer, c->pendingLine, used);
  size_t add = strlen(text);
  if (add > room - used) add = room - used;
  memcpy(buffer + used, text, add);
  buffer[used + add] = 0;
  clearPending(c);
  if (c->functions && c->functions->logger)
    c->functions->logger(c->functions->componentEnvironment, instanceName, (fmi2Status)status, category, "%s",
                         buffer);
}

bool passes(const FmuComponent* c, int status, const char* category) {
  if (category == kCategoryFunctionCall && !c->logFunctionCalls) return false;
  if (status == fmi2OK && !c->loggingOn) return false;
  return true;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool isNameChar(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || isDigit(ch); }

// Length of the number of a value at p (digits, fraction, exponent; "nan"
// and "inf" too), 0 when p starts none.
size_t valueLength(const char* p) {
  const char* q = p;
  if (!isDigit(*q) && !(*q == '.' && isDigit(q[1]))) {
    if ((strncasecmp(q, "nan", 3) == 0 || strncasecmp(q, "inf", 3) == 0) && !isNameChar(q[3])) return 3;
    return 0;
  }
  while (isDigit(*q)) ++q;
  if (*q == '.')
    for (++q; isDigit(*q);) ++q;
  if ((*q == 'e' || *q == 'E') && (isDigit(q[1]) || ((q[1] == '-' || q[1] == '+') && isDigit(q[2])))) {
    q += 2;
    while (isDigit(*q)) ++q;
  }
  return (size_t)(q - p);
}

// FNV-1a over the text with the numbers of values folded: texts that
// differ only in a time, a temperature or a residual are one kind.  Digits
// of a name (a letter or '_' before them, or the index in brackets after a
// name, "Radiators[2]") stay, so every component has kinds of its own.
uint64_t kindKey(const char* text) {
  uint64_t h = 1469598103934665603ull;
  int indexDepth = 0;  // inside the brackets of a name's index
  for (const char* p = text; *p;) {
    const char previous = p == text ? 0 : p[-1];
    if (*p == '[' && (isNameChar(previous) || previous == ']'))
      ++indexDepth;
    else if (*p == ']' && indexDepth > 0)
      --indexDepth;
    size_t n = indexDepth > 0 || isNameChar(previous) ? 0 : valueLength(p);
    // a sign before a value belongs to it
    if (n == 0 && (*p == '-' || *p == '+') && indexDepth == 0 && !isNameChar(previous) && previous != ')' &&
        valueLength(p + 1) > 0)
      n = 1 + valueLength(p + 1);
    if (n > 0) {
      h = (h ^ (unsigned char)'0') * 1099511628211ull;
      p += n;
      continue;
    }
    h = (h ^ (unsigned char)*p) * 1099511628211ull;
    ++p;
  }
  return h;
}

void firstLine(char* out, size_t size, const char* text) {
  size_t n = strcspn(text, "\n");
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// Counts a model message that would reach the host during an FMI call:
// true when its kind has had its FMU_LOG_REPEATS messages in this call.
bool leftOut(FmuComponent* c, int status, const char* text) {
  FmuLogLimit& l = c->logLimit;
  if (l.depth <= 0) return false;
  const uint64_t key = kindKey(text);
  for (int i = 0; i < l.kinds; ++i) {
    FmuLogKind& k = l.kind[i];
    if (k.key != key) continue;
    if (++k.count <= FMU_LOG_REPEATS) return false;
    if (status > k.status) k.status = status;
    return true;
  }
  if (l.kinds < FMU_LOG_KINDS) {
    FmuLogKind& k = l.kind[l.kinds++];
    k.key = key;
    k.count = 1;
    k.status = fmi2OK;
    firstLine(k.text, sizeof k.text, text);
    return false;
  }
  // every kind taken: the rest share one more allowance
  if (++l.otherCount <= FMU_LOG_KINDS) return false;
  if (status > l.otherStatus) l.otherStatus = status;
  return true;
}

// A model error inside a trial evaluation of the integrator is one it
// recovers from: a warning to the host.  The evaluation's first error text,
// or else its first warning (not the banners with the time before them), is
// kept in case the evaluation fails.
int trialStatus(FmuComponent* c, int status, const char* text) {
  FmuTrialErrors& e = c->trialErrors;
  if (!e.evaluating || status == fmi2OK) return status;
  static const char kErrorBanner[] = "Error: The following error was detected at time:";
  static const char kWarningBanner[] = "Warning: The following was detected at time:";
  while (*text == ' ' || *text == '\n') ++text;
  const bool error = status == fmi2Error;
  if (*text && strncmp(text, kErrorBanner, sizeof kErrorBanner - 1) != 0 &&
      strncmp(text, kWarningBanner, sizeof kWarningBanner - 1) != 0 && (!e.first[0] || (error && !e.firstIsError))) {
    snprintf(e.first, sizeof e.first, "%s", text);
    e.firstIsError = error;
  }
  return error ? fmi2Warning : status;
}

// One formatted message of the layer; `bounded`: under the per-kind bound
// of the model's messages.
void logFormatted(FmuComponent* c, const char* instanceName, int status, const char* category, bool bounded,
                  const char* format, va_list ap) {
  if (!c || !passes(c, status, category)) return;
  char text[kMessageBuffer];
  vsnprintf(text, sizeof text, format, ap);
  if (bounded && leftOut(c, status, text)) return;
  sendToHost(c, instanceName, status, category, text);
}

}  // namespace

extern "C" {

void util_bounded_logger(FmuComponent* c, int status, const char* category, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logFormatted(c, c ? c->instanceName : "", status, category, true, format, ap);
  va_end(ap);
}

void fmuTrialBegin(FmuComponent* c) {
  c->trialErrors.evaluating = 1;
  c->trialErrors.first[0] = 0;
  c->trialErrors.firstIsError = 0;
}

void fmuTrialEnd(FmuComponent* c, int failed) {
  FmuTrialErrors& e = c->trialErrors;
  e.evaluating = 0;
  if (failed && e.first[0]) memcpy(e.text, e.first, sizeof e.text);
}

const char* fmuTrialError(const FmuComponent* c) { return c->trialErrors.text; }

void fmuTrialClear(FmuComponent* c) { c->trialErrors.text[0] = 0; }

void util_logger(FmuComponent* c, const char* instanceName, int status, const char* category, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logFormatted(c, instanceName, status, category, false, format, ap);
  va_end(ap);
}

// Appends to the pending line.  A text that does not fit is sent to the
// host together with what waits, so nothing is lost; an empty text leaves
// the pending line as it is.
void util_buflogger(FmuComponent* c, const char* instanceName, int status, const char* category,
                    const char* format, ...) {
  if (!c) return;
  if (status == fmi2OK && !c->loggingOn) return;
  char text[kModelBuffer];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n <= 0) return;
  size_t length = strlen(text);
  size_t freeRoom = kPendingCapacity - pendingLength(c);
  if (length < freeRoom) {
    memcpy(c->pendingEnd, text, length + 1);
    c->pendingEnd += length;
    return;
  }
  if (!passes(c, status, category)) {
    clearPending(c);
    return;
  }
  sendToHost(c, instanceName, status, category, text);
}

void fmu_logger(const char* text, int completeLine, int severity) {
  char buffer[kModelBuffer];
  size_t out = 0;
  if (text) {
    for (const char* p = text; *p && out < kModelBuffer - 1; ++p) {
      buffer[out++] = *p;
      if (*p == '#' && out < kModelBuffer - 1) buffer[out++] = '#';
    }
  }
  buffer[out] = 0;
  int status = severity == 0 ? fmi2OK : severity == 1 ? fmi2Warning : fmi2Error;
  FmuComponent* c = globalComponent ? globalComponent : globalComponent2;
  if (!c) return;
  status = trialStatus(c, status, buffer);
  if (!passes(c, status, kCategoryNone) || leftOut(c, status, buffer)) return;
  if (!completeLine && out < kPendingCapacity - pendingLength(c)) {
    util_buflogger(c, c->instanceName, status, kCategoryNone, "%s", buffer);
    return;
  }
  util_logger(c, c->instanceName, status, kCategoryNone, "%s", buffer);
}

// Lines of the kernel's message channel.  While an evaluation runs they go
// to that instance's logger: the pieces of one channel message (banner,
// text, line end) are joined until a line end closes a text; outside any
// evaluation they go to standard output as the channel would write them.
int fmu_channel_logger(int severity, const char* text) {
  // one line being joined per thread: instances on other threads have
  // their own
  static thread_local char line[kMessageBuffer];
  static thread_local size_t length = 0;
  static thread_local int lineSeverity = 0;
  if (!text) text = "";
  FmuComponent* c = globalComponent ? globalComponent : globalComponent2;
  if (!c) {
    if (length > 0) fputs(line, stdout);
    length = 0;
    lineSeverity = 0;
    fputs(text, stdout);
    return 0;
  }
  for (const char* p = text; *p && length < sizeof line - 2; ++p) {
    line[length++] = *p;
    if (*p == '#' && length < sizeof line - 2) line[length++] = '#';
  }
  line[length] = 0;
  if (severity == 1 || severity == 2) {
    if (lineSeverity != 2) lineSeverity = severity;
  }
  size_t n = strlen(text);
  bool full = length >= sizeof line - 2;
  if (!full && (n == 0 || text[n - 1] != '\n')) return 0;
  // trim the line ends around the text
  const char* b = line;
  while (*b == '\n') ++b;
  size_t e = strlen(b);
  while (e > 0 && b[e - 1] == '\n') --e;
  if (e == 0) {
    length = 0;
    lineSeverity = 0;
    return 0;
  }
  // a banner waits for the text it announces
  if (!full && !memchr(b, '\n', e) &&
      (strncmp(b, "... Warning message from ", 25) == 0 || strncmp(b, "... Error message from ", 23) == 0))
    return 0;
  char out[kMessageBuffer];
  memcpy(out, b, e);
  out[e] = 0;
  int status = lineSeverity == 1 ? fmi2Warning : lineSeverity == 2 ? fmi2Error : fmi2OK;
  length = 0;
  lineSeverity = 0;
  status = trialStatus(c, status, out);
  if (!passes(c, status, kCategoryNone) || leftOut(c, status, out)) return 0;
  util_logger(c, c->instanceName, status, kCategoryNone, "%s", out);
  return 0;
}

void fmuCallBegin(FmuComponent* c) {
  FmuLogLimit& l = c->logLimit;
  if (l.depth++ > 0) return;
  l.kinds = 0;
  l.otherCount = 0;
  l.otherStatus = fmi2OK;
}

void fmuCallEnd(FmuComponent* c) {
  FmuLogLimit& l = c->logLimit;
  if (l.depth > 1) {
    --l.depth;
    return;
  }
  l.depth = 0;
  for (int i = 0; i < l.kinds; ++i) {
    const FmuLogKind& k = l.kind[i];
    if (k.count > FMU_LOG_REPEATS)
      util_logger(c, c->instanceName, k.status, kCategoryNone, "... %d further messages of this kind left out: \"%s\"",
                  k.count - FMU_LOG_REPEATS, k.text);
  }
  if (l.otherCount > FMU_LOG_KINDS)
    util_logger(c, c->instanceName, l.otherStatus, kCategoryNone, "... %d further messages of other kinds left out",
                l.otherCount - FMU_LOG_KINDS);
  l.kinds = 0;
  l.otherCount = 0;
}

fmi2Status fmiSetDebugLogging_(FmuComponent* c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
  c->loggingOn = loggingOn;
  if (categories) {
    for (size_t i = 0; i < nCategories; ++i)
      if (categories[i] && strcmp(categories[i], "FunctionCalls") == 0) c->logFunctionCalls = 1;
  } else if (nCategories > 0) {
    util_logger(c, c->instanceName, fmi2Error, kCategoryIllegalCall,
                "%s: categories = NULL with nCategories = %u", "fmi2SetDebugLogging", (unsigned)nCategories);
    return fmi2Error;
  }
  return fmi2OK;
}

// Timer words per block: calls, largest, smallest, total, then the name
// pointer, as the generated timer area lays them out.
void util_print_quillon_timers(FmuComponent* c) {
  if (!c || !c->did) return;
  int count = 0;
  double* timers = GetQuillonTimers(c->did, &count);
  if (!timers || count < 1) return;
  struct Entry {
    double calls, largest, smallest, total;
    const char* name;
  };
  const Entry* e = (const Entry*)timers;
  double overhead = 0.0;
  double totalCalls = 0.0;
  bool any = false;
  size_t width = 14;
  for (int i = 0; i < count; ++i) {
    if (e[i].calls < 1) continue;
    if (!any || e[i].smallest < overhead) overhead = e[i].smallest;
    any = true;
    totalCalls += e[i].calls;
    size_t len = e[i].name ? strlen(e[i].name) : 0;
    if (len > width) width = len;
  }
  if (!any) return;
  if (width > 100) width = 100;
  util_logger(c, c->instanceName, fmi2OK, kCategoryNone,
              "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] total %12.3f[s]\n"
              "the estimated overhead has been subtracted below.\nName of block%*s, Block, Total CPU[s], Mean[us]  "
              "  ( Min[us]    to Max[us]    ),   Called\n",
              overhead * 1e6, overhead * totalCalls, (int)width - 13, "");
  for (int i = 0; i < count; ++i) {
    if (e[i].calls < 1) continue;
    double net = e[i].total - e[i].calls * overhead;
    util_logger(c, "", fmi2OK, kCategoryNone, "%-*.*s: %5d, %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", (int)width,
                (int)width, e[i].name ? e[i].name : "", i, net, net / e[i].calls * 1e6,
                (e[i].smallest - overhead) * 1e6, (e[i].largest - overhead) * 1e6, (int)e[i].calls);
  }
}

}  // extern "C"
