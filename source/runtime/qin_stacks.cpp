// The thread's run-time record, its mark/release temporary stacks and the
// process-wide non-temporary stacks.
#include <stdlib.h>
#include <string.h>

#include "qin_runtime.h"

extern "C" {
// Gives the calling thread five bump-allocated stacks, for reals, integers, array dimensions,
// string pointers and characters, held in this record. The first use goes through ensured(), which
// creates them together; StackGuard frees them when the thread ends. A typed allocation advances
// currentMark.place, a push hands the old mark to the caller by value, and Release or PopMark
// moves the place back. The QINJ forms do the same through the pointers of a StackData, or on the
// calling thread when that is null. The NonTemp stacks are static arrays with no release.
__thread ThreadRuntimeData qin_threadData;
}

namespace {

constexpr int kRealCapacity = 500000;
constexpr int kIntegerCapacity = 50000;
constexpr int kSizeCapacity = 50000;
constexpr int kStringCapacity = 10000;
constexpr int kCharCapacity = 100000;

const char kRealMessage[] =
    "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or uninitialized "
    "variables.\nYou can change the memory size by setting the variable Advanced.RealBufferSize.";
const char kIntegerMessage[] =
    "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or uninitialized "
    "variables.\nYou can increase the size of 'Integerbuffer' in quillon/source/matrixop.";
const char kSizeMessage[] =
    "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Sizebuffer' in quillon/source/matrixop.";
const char kStringMessage[] =
    "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or uninitialized "
    "variables.\nYou can increase the size of 'Stringbuffer' in quillon/source/matrixop.";
const char kCharMessage[] = "Room to allocate string";
const char kNegativeMessage[] = "Negative number of elements requested for a temporary";
const char kNegativeCondition[] = "n>=0";
const char kNoStacksMessage[] = "Out of memory: the temporary stacks of this thread could not be allocated";

// Frees the stacks of a thread when it ends.
struct StackGuard {
  // Set once stacks exist. That write also brings the thread_local object into being in the
  // thread, so its destructor is there to run at thread end.
  bool armed = false;
  ~StackGuard() {
    if (armed) EnsureMarkFree(&qin_threadData);
  }
};
thread_local StackGuard tStackGuard;

// One bump allocation.  The place is advanced (at most to the end) before a
// failed test is raised; when the error returns (no catch point armed) the
// place is put back and the answer is null.
template <typename T>
T* bump(T** place, T* end, int n, const char* message, const char* condition) {
  T* old = *place;
  if (n < 0) {
    AssertModelicaF(0, kNegativeCondition, kNegativeMessage);
    return nullptr;
  }
  // The last element is never handed out: with 10 left, 9 succeed and 10 fail. Null pointers, as
  // after a failed creation of the stacks, take the same path.
  if (old == nullptr || end == nullptr || (ptrdiff_t)n >= end - old) {
    if (old && end) *place = end;
    AssertModelicaF(0, condition, message);
    *place = old;
    return nullptr;
  }
  *place = old + n;
  return old;
}

ThreadRuntimeData* ensured() {
  ThreadRuntimeData* td = &qin_threadData;
  // EndRealbuffer stands for all five stacks, since they are made and freed together. If creation
  // fails and the error returns, the record keeps its null ends, which the allocators then report.
  if (!td->EndRealbuffer) EnsureMarkInitializedFunction();
  return td;
}

// ---- non-temporary stacks --------------------------------------------------
double RealbufferNon[70000];
int IntegerbufferNon[500000];
int SizebufferNon[500000];
char* StringbufferNon[10000];
char simplestringNon[100000];
double* const EndRealbufferNon = RealbufferNon + 70000;
int* const EndIntegerbufferNon = IntegerbufferNon + 500000;
int* const EndSizebufferNon = SizebufferNon + 500000;
char** const EndStringbufferNon = StringbufferNon + 10000;
char* const EndsimplestringNon = simplestringNon + 100000;
// No function here pushes or releases this mark, so a non-temporary block stays reserved for the
// life of the process.
StackMark currentMarkNon = {{RealbufferNon, IntegerbufferNon, SizebufferNon, StringbufferNon},
                            {RealbufferNon, IntegerbufferNon, SizebufferNon, StringbufferNon}};
char* startstringmarkNon = simplestringNon;

StackMark* markOf(StackData* sd) { return sd ? sd->mcurrentMark : &ensured()->currentMark; }

}  // namespace

extern "C" {

ThreadRuntimeData* qinThreadData(void) { return &qin_threadData; }

void EnsureMarkInitializedFunction(void) {
  ThreadRuntimeData* td = &qin_threadData;
  if (td->EndRealbuffer) return;
  double* r = (double*)calloc(kRealCapacity, sizeof(double));
  int* i = (int*)calloc(kIntegerCapacity, sizeof(int));
  int* s = (int*)calloc(kSizeCapacity, sizeof(int));
  char** str = (char**)calloc(kStringCapacity, sizeof(char*));
  char* c = (char*)calloc(kCharCapacity, 1);
  // All or nothing: free accepts null, and leaving the record untouched lets a later call try
  // again.
  if (!r || !i || !s || !str || !c) {
    free(r);
    free(i);
    free(s);
    free(str);
    free(c);
    QuillrunError(kNoStacksMessage);
    return;
  }
  td->EndRealbuffer = r + kRealCapacity;
  td->EndIntegerbuffer = i + kIntegerCapacity;
  td->EndSizebuffer = s + kSizeCapacity;
  td->EndStringbuffer = str + kStringCapacity;
  StackPlace start = {r, i, s, str};
  // baseMark keeps the addresses from calloc; EnsureMarkFree and PopMarkMarks rely on it staying
  // put while currentMark moves.
  td->baseMark.place = td->baseMark.release = start;
  td->currentMark = td->baseMark;
  td->stringStart = td->stringmark = c;
  td->Endsimplestring = c + kCharCapacity;
  tStackGuard.armed = true;
}

void EnsureMarkFree(ThreadRuntimeData* record) {
  // Turns a second call into a no-op, such as StackGuard's after EnsureMarkFree2. Since the ends
  // are null afterwards, the next ensured() builds new stacks.
  if (!record || !record->EndRealbuffer) return;
  free(record->baseMark.place.Realbuffer);
  free(record->baseMark.place.Integerbuffer);
  free(record->baseMark.place.Sizebuffer);
  free(record->baseMark.place.Stringbuffer);
  free(record->stringStart);
  memset(&record->baseMark, 0, sizeof record->baseMark);
  memset(&record->currentMark, 0, sizeof record->currentMark);
  record->EndRealbuffer = nullptr;
  record->EndIntegerbuffer = nullptr;
  record->EndSizebuffer = nullptr;
  record->EndStringbuffer = nullptr;
  record->stringmark = nullptr;
  record->stringStart = nullptr;
  record->Endsimplestring = nullptr;
}

void EnsureMarkFree2(void) { EnsureMarkFree(&qin_threadData); }
void EnsureMarkFree3(void) { EnsureMarkFree(&qin_threadData); }

StackData* QINGetFunctionData(StackData* out) {
  ThreadRuntimeData* td = ensured();
  if (!out) return nullptr;
  // The marks and stringmark are shared by address, so both families of functions see each other's
  // moves. The ends and the start of the character stack are copies, so a StackData must be
  // fetched again once the stacks have been freed.
  out->mbaseMark = &td->baseMark;
  out->mcurrentMark = &td->currentMark;
  out->mcallFlag = &td->callFlag;
  out->mcallNameTop = &td->callNameTop;
  out->mexpressionNode = &td->expressionNode;
  out->mstringmark = &td->stringmark;
  out->mstringStart = td->stringStart;
  out->mEndsimplestring = td->Endsimplestring;
  out->m_extra.m_endreal = td->EndRealbuffer;
  out->m_extra.m_endinteger = td->EndIntegerbuffer;
  out->m_extra.m_endsize = td->EndSizebuffer;
  out->m_extra.m_endstring = td->EndStringbuffer;
  out->merrorJump = &td->errorJump;
  out->mthread = td;
  InstanceData* cur = td->currentInstance ? td->currentInstance : qinTempData();
  out->externalObjects = cur ? cur->externalObjects : nullptr;
  return out;
}

// ---- marks -----------------------------------------------------------------

static StackMark pushOn(StackMark* cur) {
  // With place 100 and release 40, the caller gets (100, 40) and release becomes 100. Ten elements
  // later Release takes place from 110 back to 100, and PopMark with the saved mark restores (100,
  // 40).
  StackMark old = *cur;
  cur->release = cur->place;
  return old;
}

StackMark PushMark(void) { return pushOn(&ensured()->currentMark); }

StackMark RePushMark(StackMark* saved) {
  StackMark* cur = &ensured()->currentMark;
  StackMark m = pushOn(cur);
  // Moves the saved mark up to the present place but keeps its release, so that popping it later
  // preserves what was allocated in between: saved (100, 40) with place now 110 becomes (110, 40).
  if (saved) saved->place = m.place;
  return m;
}

StackMark QINJRePushMark(StackMark* saved, StackData* sd) {
  StackMark m = pushOn(markOf(sd));
  if (saved) saved->place = m.place;
  return m;
}

void Release(void) {
  // Only the four typed stacks go back; the character stack has its own mark, moved by
  // SetStringMark, SqueezeString or PopMarkMarks.
  StackMark* cur = &ensured()->currentMark;
  cur->place = cur->release;
}

void QINJRelease(StackData* sd) {
  StackMark* cur = markOf(sd);
  cur->place = cur->release;
}

void PopMark(StackMark mark) { ensured()->currentMark = mark; }

void PopMarkMarks(void) {
  ThreadRuntimeData* td = ensured();
  // Back to the empty state: temporaries of this thread, strings included, may be overwritten by
  // the next allocations.
  td->currentMark = td->baseMark;
  td->stringmark = td->stringStart;
}

void QINJPopMarkMarks(StackData* sd) {
  if (!sd) {
    PopMarkMarks();
    return;
  }
  *sd->mcurrentMark = *sd->mbaseMark;
  *sd->mstringmark = sd->mstringStart;
}

void PopAllMarks(void) {
  PopMarkMarks();
  qin_threadData.callNameTop = nullptr;
  qin_threadData.callFlag = 0;
}

void QINJPopAllMarks(StackData* sd) {
  if (!sd) {
    PopAllMarks();
    return;
  }
  QINJPopMarkMarks(sd);
  *sd->mcallNameTop = nullptr;
  *sd->mcallFlag = 0;
}

// ---- typed allocation ------------------------------------------------------

double* RealTemp(int n) {
  // calloc clears the memory only once; after a Release the same elements come back with their old
  // values, so callers must initialise what they read.
  ThreadRuntimeData* td = ensured();
  return bump(&td->currentMark.place.Realbuffer, td->EndRealbuffer, n, kRealMessage,
              "currentMark.place.Realbuffer<EndRealbuffer");
}
int* IntegerTemp(int n) {
  ThreadRuntimeData* td = ensured();
  return bump(&td->currentMark.place.Integerbuffer, td->EndIntegerbuffer, n, kIntegerMessage,
              "currentMark.place.Integerbuffer<EndIntegerbuffer");
}
int* SizeTemp(int n) {
  ThreadRuntimeData* td = ensured();
  return bump(&td->currentMark.place.Sizebuffer, td->EndSizebuffer, n, kSizeMessage,
              "currentMark.place.Sizebuffer<EndSizebuffer");
}
char** StringTemp(int n) {
  ThreadRuntimeData* td = ensured();
  return bump(&td->currentMark.place.Stringbuffer, td->EndStringbuffer, n, kStringMessage,
              "currentMark.place.Stringbuffer<EndStringbuffer");
}

double* QINJRealTemp(int n, StackData* sd) {
  if (!sd) return RealTemp(n);
  // Works on the pointers in sd without creating stacks, so sd must have been filled first, as
  // QINGetFunctionData does.
  return bump(&sd->mcurrentMark->place.Realbuffer, sd->m_extra.m_endreal, n, kRealMessage,
              "QINStackData_->mcurrentMark->place.Realbuffer<QINStackData_->m_extra.m_endreal");
}
int* QINJIntegerTemp(int n, StackData* sd) {
  if (!sd) return IntegerTemp(n);
  return bump(&sd->mcurrentMark->place.Integerbuffer, sd->m_extra.m_endinteger, n, kIntegerMessage,
              "QINStackData_->mcurrentMark->place.Integerbuffer<QINStackData_->m_extra.m_endinteger");
}
int* QINJSizeTemp(int n, StackData* sd) {
  if (!sd) return SizeTemp(n);
  return bump(&sd->mcurrentMark->place.Sizebuffer, sd->m_extra.m_endsize, n, kSizeMessage,
              "QINStackData_->mcurrentMark->place.Sizebuffer<QINStackData_->m_extra.m_endsize");
}
char** QINJStringTemp(int n, StackData* sd) {
  if (!sd) return StringTemp(n);
  return bump(&sd->mcurrentMark->place.Stringbuffer, sd->m_extra.m_endstring, n, kStringMessage,
              "QINStackData_->mcurrentMark->place.Stringbuffer<QINStackData_->m_extra.m_endstring");
}

double* RealNonTemp(int n) {
  return bump(&currentMarkNon.place.Realbuffer, EndRealbufferNon, n, kRealMessage,
              "currentMarkNon.place.Realbuffer<EndRealbufferNon");
}
int* IntegerNonTemp(int n) {
  return bump(&currentMarkNon.place.Integerbuffer, EndIntegerbufferNon, n, kIntegerMessage,
              "currentMarkNon.place.Integerbuffer<EndIntegerbufferNon");
}
int* SizeNonTemp(int n) {
  return bump(&currentMarkNon.place.Sizebuffer, EndSizebufferNon, n, kSizeMessage,
              "currentMarkNon.place.Sizebuffer<EndSizebufferNon");
}
char** StringNonTemp(int n) {
  return bump(&currentMarkNon.place.Stringbuffer, EndStringbufferNon, n, kStringMessage,
              "currentMarkNon.place.Stringbuffer<EndStringbufferNon");
}

// ---- character stack -------------------------------------------------------

// len + 1 bytes at stringmark, or null after a reported failure.
static char* charAllocate(size_t len) {
  ThreadRuntimeData* td = ensured();
  char* mark = td->stringmark;
  size_t avail = mark ? (size_t)(td->Endsimplestring - mark) : 0;
  // avail is tested for 0 first because avail - 1 would wrap round. With 10 bytes left, len 8
  // takes 9 bytes and len 9 fails; comparing with avail - 1 also avoids an overflow of len + 1.
  if (avail == 0 || len >= avail - 1) {
    AssertModelicaF(0, "stringmark+len+1<Endsimplestring", kCharMessage);
    return nullptr;
  }
  td->stringmark = mark + len + 1;
  return mark;
}

char* StringAllocate(int len) {
  // Caught here, since the cast to size_t would turn a negative length into a huge one. No
  // terminator is written on success, unlike in ModelicaAllocateString.
  if (len < 0) {
    AssertModelicaF(0, "len>=0", kNegativeMessage);
    return nullptr;
  }
  return charAllocate((size_t)len);
}

char* ModelicaAllocateString(size_t len) {
  char* p = charAllocate(len);
  if (p) p[len] = '\0';
  return p;
}

char* ModelicaAllocateStringWithErrorReturn(size_t len) {
  ThreadRuntimeData* td = ensured();
  size_t avail = td->stringmark ? (size_t)(td->Endsimplestring - td->stringmark) : 0;
  // Makes the test of charAllocate beforehand, so a full stack answers null without a run-time
  // error.
  if (avail == 0 || len >= avail - 1) return nullptr;
  return ModelicaAllocateString(len);
}

char* StringAdd(const char* a, const char* b) {
  a = ConvertPointerToString(a);
  b = ConvertPointerToString(b);
  size_t la = strlen(a), lb = strlen(b);
  char* p = charAllocate(la + lb);
  if (!p) return nullptr;
  memcpy(p, a, la);
  memcpy(p + la, b, lb);
  p[la + lb] = '\0';
  return p;
}

char* GetStringMark(void) { return ensured()->stringmark; }
char* QINJGetStringMark(StackData* sd) { return sd ? *sd->mstringmark : GetStringMark(); }

void SetStringMark(char* p) {
  if (p) ensured()->stringmark = p;
}
void QINJSetStringMark(char* p, StackData* sd) {
  if (!sd) {
    SetStringMark(p);
    return;
  }
  if (p) *sd->mstringmark = p;
}

static const char* squeeze(char** top, const char* str, char* mark) {
  if (!mark) return str;
  // Text built above mark slides down onto it: mark 100, text "abc" at 130 and top 160 give the
  // text at 100 and top 104.
  if (str && str >= mark && str < *top) {
    size_t len = strlen(str) + 1;
    if (str + len > *top) return str;
    // The ranges overlap when the text is longer than the gap below it, hence memmove.
    memmove(mark, str, len);
    *top = mark + len;
    return mark;
  }
  *top = mark;
  // A text below mark or outside the character stack is not touched by dropping what lies above
  // mark, so it is returned unmoved.
  return str;
}

const char* SqueezeString(const char* str, char* mark) { return squeeze(&ensured()->stringmark, str, mark); }
const char* QINJSqueezeString(const char* str, char* mark, StackData* sd) {
  if (!sd) return SqueezeString(str, mark);
  return squeeze(sd->mstringmark, str, mark);
}

const char* ConvertPointerToString(const char* p) { return p ? p : ""; }

const char* ConvertToNonTempString(const char* s) {
  ThreadRuntimeData* td = &qin_threadData;
  // Only text on this thread's character stack is copied; other pointers come back unchanged. The
  // record is read without ensured(), since without stacks no text can lie on them.
  if (!s || !td->stringStart || s < td->stringStart || s >= td->Endsimplestring) return s;
  size_t len = strlen(s) + 1;
  if ((ptrdiff_t)len >= EndsimplestringNon - startstringmarkNon) {
    AssertModelicaF(0, "startstringmarkNon+len+1<EndsimplestringNon", kCharMessage);
    return s;
  }
  char* copy = startstringmarkNon;
  memcpy(copy, s, len);
  startstringmarkNon += len;
  return copy;
}

StringArray ConvertToNonTempStringArray(StringArray a) {
  if (!a.data || !a.dims) return a;
  long count = 1;
  for (int k = 0; k < a.ndims; ++k) count *= a.dims[k];
  // Replaces the pointers inside the caller's array and answers that same array; the characters
  // are copied, while the pointer vector stays where it was allocated.
  for (long k = 0; k < count; ++k) a.data[k] = (char*)ConvertToNonTempString(a.data[k]);
  return a;
}

}  // extern "C"
