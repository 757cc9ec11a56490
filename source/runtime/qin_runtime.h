/* Model run-time core: per-thread stacks, messages and run-time errors,
 * guarded arithmetic, instance services, C-locale numbers, resources. */
#ifndef QIN_RUNTIME_H
#define QIN_RUNTIME_H

#include <stdarg.h>
#include <stdio.h>

#include "instance_data.h"
#include "qin_base.h"
#include "qin_catch.h"
#include "qin_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- message sink ----------------------------------------------------------
 * Where the run-time's message lines go, registered by its host (the FMI
 * layer registers its instance logger).  lineComplete 1: text is one whole
 * line; 0: appended to the pending line.  Without a sink lines are dropped.
 * Answers the sink registered before. */
typedef void (*QinLineSink)(const char* text, int lineComplete, int severity);
QinLineSink qinSetLineSink(QinLineSink sink);

/* ---- thread record and temporary stacks ----------------------------------- */

/* The calling thread's record (zero at thread start; its stacks are made on
 * first use and freed when the thread ends or by EnsureMarkFree3). */
extern __thread ThreadRuntimeData qin_threadData;
ThreadRuntimeData* qinThreadData(void);

/* Every allocation below that runs out of room, or is asked for a negative
 * count, raises a run-time error; when no catch point is armed the error
 * returns and the allocation answers null without moving the stack. */

void EnsureMarkInitializedFunction(void);
void EnsureMarkFree(ThreadRuntimeData* record);
void EnsureMarkFree2(void);
void EnsureMarkFree3(void);
StackData* QINGetFunctionData(StackData* out);

StackMark PushMark(void);
/* sd null: the calling thread's stacks. */
static inline StackMark QINJPushMark(StackData* sd) {
  if (!sd) return PushMark();
  StackMark* cur = sd->mcurrentMark;
  StackMark old = *cur;
  cur->release = cur->place;
  return old;
}
StackMark RePushMark(StackMark* saved);
StackMark QINJRePushMark(StackMark* saved, StackData* sd);
void Release(void);
void QINJRelease(StackData* sd);
void PopMark(StackMark mark);
static inline void QINJPopMark(StackData* sd, StackMark mark) {
  if (!sd) {
    PopMark(mark);
    return;
  }
  *sd->mcurrentMark = mark;
}
void PopMarkMarks(void);
void QINJPopMarkMarks(StackData* sd);
void PopAllMarks(void);
void QINJPopAllMarks(StackData* sd);

double* RealTemp(int n);
int* IntegerTemp(int n);
int* SizeTemp(int n);
char** StringTemp(int n);
double* QINJRealTemp(int n, StackData* sd);
int* QINJIntegerTemp(int n, StackData* sd);
int* QINJSizeTemp(int n, StackData* sd);
char** QINJStringTemp(int n, StackData* sd);
double* RealNonTemp(int n);
int* IntegerNonTemp(int n);
int* SizeNonTemp(int n);
char** StringNonTemp(int n);

char* StringAllocate(int len);
char* ModelicaAllocateString(size_t len);
char* ModelicaAllocateStringWithErrorReturn(size_t len);
char* StringAdd(const char* a, const char* b);
/* Value to text on the character stack, formatted under the thread's "C"
 * locale: "%*.*g" with the given minimum width and precision; Real2String2
 * "%-*.*g" (left-justified) or "%*.*g" with precision 6.  A width or
 * precision of 40 or more fails the check "precision<40 && minwidth<40"
 * (Integer2String2, Boolean2String2, Enum2String2: "minwidth<40").
 * Enum2String2 answers element x (from 1) of the String vector names whole.
 * Real2StringFormat formats x with "%" followed by format, which must be one
 * floating conversion; a text of more than 99 characters fails. */
char* Real2String(double x, int minwidth, int precision);
char* Real2String2(double x, int leftJustified, int minwidth);
char* Real2String3(double x, int leftJustified, int minwidth, int precision);
char* Integer2String(int i, int minwidth, int precision);
char* Integer2String2(int i, int leftJustified, int minwidth);
char* Boolean2String2(int b, int leftJustified, int minwidth);
char* Enum2String2(int x, int leftJustified, int minwidth, StringArray names);
char* Real2StringFormat(const char* format, double x);
char* GetStringMark(void);
char* QINJGetStringMark(StackData* sd);
void SetStringMark(char* p);
void QINJSetStringMark(char* p, StackData* sd);
const char* SqueezeString(const char* str, char* mark);
const char* QINJSqueezeString(const char* str, char* mark, StackData* sd);
const char* ConvertPointerToString(const char* p);
const char* ConvertToNonTempString(const char* s);
StringArray ConvertToNonTempStringArray(StringArray a);

/* ---- messages and run-time errors ---------------------------------------- */

void QuillrunMessage(const char* text);
void QuillrunMessageNoNL(const char* text);
void QuillrunMessageDoubleSev(int severity, const char* text, double value);
void QuillrunMessageDouble(const char* text, double value);
int QuillrunLog(const char* text, double value);
void QuillrunMessageInt(const char* text, int value);
void QuillrunMessageMatrixElement(const char* name, int row, int column, double value);
void QuillrunMessageDoubleVector(const char* name, const double* values, int n);
void QuillrunMessageDoubleMatrix(const char* name, const double* data, int rows, int columns, int ld);
double VariableChanged(const char* name, double value, double time);
void QinLogEvents2(int code, int kind, const char* name, int flag, double time, double value);
void appendVector(double* matrix, int rowLength, int n, int* columns, const double* vector, int vectorLength);

/* Report, then unwind to the innermost catch point (qin_catch.h).  Returns
 * for level 1, and for any level when no catch point is armed. */
void QuillrunErrorLev(const char* text, int level);
void QuillrunError(const char* text);
int* GlobalErrorPointer(void);
void AssertModelicaF(int condition, const char* conditionText, const char* message);
int Quillon_Integer_to_enumeration(int value, int maxValue, const char* message);
void SolveScalarError(const char* variable, const char* numeratorText, const char* denominatorText,
                      int kind, double numerator, double denominator);
void SolveScalarWarning(const char* variable, double value);

void ModelicaMessage(const char* text);
void ModelicaFormatMessage(const char* format, ...);
void ModelicaVFormatMessage(const char* format, va_list args);
void ModelicaWarning(const char* text);
void ModelicaFormatWarning(const char* format, ...);
void ModelicaVFormatWarning(const char* format, va_list args);
void ModelicaError(const char* text);
void ModelicaFormatError(const char* format, ...);
void ModelicaVFormatError(const char* format, va_list args);
char* ModelicaDuplicateString(const char* text);
char* ModelicaDuplicateStringWithErrorReturn(const char* text);

/* ---- guarded arithmetic --------------------------------------------------- */

double diverr(const char* numeratorText, const char* denominatorText, double numerator, double denominator);
double divinverr(const char* denominatorText, double denominator);
double powGuarded(const char* baseText, const char* exponentText, double base, double exponent);
double powerr(const char* baseText, const char* exponentText, double base, double exponent);
double sqrtGuarded(const char* text, double x);
void GuardedError(const char* text, const char* functionName, double argument);
double tanh__(double x);

/* ---- instance services ----------------------------------------------------- */

InstanceData* qinTempData(void);       /* the default image (built on first use) */

/* Nonlinear-solver statistics of an instance (null: the default image),
 * QNLmax entries per row (index system number - 1): row 0 residual
 * evaluations, 1 Jacobians, 2 calls.  QNLfunc, QNLjac and QNLcalls name the
 * rows of the calling thread's current instance. */
extern int QNLmax;
int* qinSolverCounts(InstanceData* did, int row);
#define QNLfunc (qinSolverCounts(qinCurrentInstance(), 0))
#define QNLjac (qinSolverCounts(qinCurrentInstance(), 1))
#define QNLcalls (qinSolverCounts(qinCurrentInstance(), 2))
size_t qinInstanceDataSize(void);
void QINInitializeDid(InstanceData* did);
void QINGetTempDataReference(InstanceData** out);
void fetchTempDataAndSizes(InstanceData** out, size_t* outSize);
void QINPropagateDidToThread(InstanceData* did);
InstanceData* qinCurrentInstance(void); /* current or tempData, never null */
int QINStrInit(InstanceData* did);
double* getBasicDQuillrunStructNew(InstanceData* did);
ExternalObjectSlot* QuillrunGetExternalObject(void);
ExternalObjectSlot* QuillrunGetExternalObject2(InstanceData* did);
double initialTime(void);
int isModelicaEvent(void);
void SetQuillonOneIteration(InstanceData* did, int value);
int GetQuillonOneIteration(InstanceData* did);
void SetQuillonEventOptional(InstanceData* did, int value);
int GetQuillonHaveEventIterated(InstanceData* did);
void SetQuillonEnforceWhen(InstanceData* did, int value);
/* The run's stop time as the experiment set it up (defined 0: none), which
 * the model's initial checks read: 1 and *stopTime when one is defined. */
void qinSetRunStopTime(InstanceData* did, int defined, double stopTime);
int qinRunStopTime(InstanceData* did, double* stopTime);
void SetQuillonJacobianPointers2(InstanceData* did, double* A, double* B, double* C, double* D, int nx,
                                 int nu, int ny, double* values, int* rowIndices, int* columnIndices,
                                 int count, int* done);
void SetQuillonJacobianPointers(InstanceData* did, double* A, double* B, double* C, double* D, int nx,
                                int nu, int ny, double* values, int* rowIndices, int* columnIndices,
                                int count);
double* GetQuillonTimers(InstanceData* did, int* count);
void copyDStatesToDid(InstanceData* did, double* states, ...);
void copyDStatesFromDid(InstanceData* did, double* states);

double registerTimeEventNew(double* duser, double t);
double registerTimeEvent(double t);
void QINTimeEvent2(int number, double* duser, int* changed, int* anyEvent, int log, int report,
                   double tEvent, double time, double scale, int* state);

double QINhomotopy(InstanceData* did, double actual, double simplified);

/* Basic records of the kernel record (read through the current instance). */
int* getBasicIQuillrunStruct(void);
double* getBasicDQuillrunStruct(void);
void setBasicStruct(double* duser, int* iuser, InstanceData* did);
void qinForgetBasicStruct(double* duser, int* iuser); /* owner freed */

/* ---- C-locale numbers -----------------------------------------------------
 * Only the calling thread runs under "C" during each call; the process
 * locale is never changed.  setAndSaveLocale answers the name of the
 * process locale saved at its first call and switches nothing: format and
 * scan through the wrappers.
 * Text targets: "%255s"-style targets hold 256 bytes, the operator of
 * sscanfCcomp_s_par 16 bytes, the name of sscanfCincludename 256 bytes,
 * next of fscanfC_Bracket_255s 2 bytes. */

const char* setAndSaveLocale(void);
void freeClocale(void);
double atofC(const char* text);
int atoiC(const char* text);
int isalnumC(int c);
int isalphaC(int c);
int isdigitC(int c);
int isupperC(int c);
int islowerC(int c);
int isspaceC(int c);
int toupperC(int c);
int fscanfC255s(FILE* file, char* text);
int sscanfC255s(const char* text, char* out);
int fscanfClf(FILE* file, double* x);
int fscanfClf3(FILE* file, double* a, double* b, double* c);
int fscanfCg(FILE* file, float* x);
int sscanfCg(const char* text, float* x);
int sscanfCd(const char* text, int* i);
int sscanfCd5(const char* text, int* a, int* b, int* c, int* d, int* e);
int sscanfClu(const char* text, unsigned long* u);
int sscanfCu(const char* text, unsigned* u);
int sscanfCg_comma(const char* text, float* x);
int sscanfClg(const char* text, double* x);
int sscanfCcomp_s_par(const char* text, char* op, char* word);
int sscanfCi_comma4(const char* text, int* a, int* b, int* c, int* d);
int sscanfCi(const char* text, int* i);
int sscanfClfc(const char* text, double* x, char* ch);
int sscanfCincludename(const char* text, char* name);
int sscanfCi3_slash(const char* text, int* a, int* b, int* c);
int sscanfCi2_slash(const char* text, int* a, int* b);
int sscanfCi2_slashlash(const char* text, int* a, int* b);
int sscanfC255s_n(const char* text, char* out, int* n);
/* The caller's format with one, three, four or five int targets, or two
 * texts and two ints. */
int sscanfCtext_d(const char* text, const char* format, int* a);
int sscanfCtext_d3(const char* text, const char* format, int* a, int* b, int* c);
int sscanfCtext_d4(const char* text, const char* format, int* a, int* b, int* c, int* d);
int sscanfCtext_d5(const char* text, const char* format, int* a, int* b, int* c, int* d, int* e);
int sscanfCtext_ssdd(const char* text, const char* format, char* word1, char* word2, int* a, int* b);
int fscanfC_Bracket_255s(FILE* file, char* text, char* next);
int sprintfC(char* buffer, const char* format, ...); /* unbounded: prefer snprintfC */
int fprintfC(FILE* file, const char* format, ...);
int vfprintfC(FILE* file, const char* format, va_list args);
int snprintfC(char* buffer, int n, const char* format, ...);
int vsnprintfC(char* buffer, int n, const char* format, va_list args);
/* Writes through amatPutMatrix the integer matrix "<name>.size" of count
 * rows and one column holding dims; amatPutMatrix's result (4 for a null
 * name). */
struct AmatPutFile;
int writeSize(struct AmatPutFile* matrixFile, int count, const int* dims, const char* name);
/* 1 when conversion (the text after '%') is one floating conversion: flags,
 * width and precision of at most three digits, an optional 'l', then one of
 * e E f F g G a A and nothing else. */
int qinIsRealConversion(const char* conversion);

/* ---- resources, processor time, small model functions --------------------- */

#define QIN_RESOURCE_PATH_LEN 1000

/* The local path of a "file:/" resource location ("file:///p" and
 * "file:/p" give "/p", "file://h/p" gives "//h/p"); null for any other. */
const char* qinFileUriPath(const char* location);
/* Path of the shared object holding address, into out; null on failure. */
const char* qinLibraryPathOf(const void* address, char* out, size_t size);
/* In place: <root>/binaries/<platform>/<lib>.so -> <root>/resources/. */
void qinResourcesBesideLibrary(char* path, size_t size);

const char* quillrunResources2(InstanceData* did);
const char* quillrunResources(void);
void quillrunSetResources2(InstanceData* did, const char* location);
void quillrunSetResources(const char* location);
const char* quillrunFMIPath(void);
typedef double (*QuillonTimerCounterHook)(double* start, int running, double time, double* X, double* XD,
                                          double* U);
extern QuillonTimerCounterHook QuillonTimerCounterCallback; /* null here */
double myclock(void); /* wall-clock microseconds, 0 when unreadable */
double QuillonTimerCounterSince(double* start, int running, double time, double* X, double* XD, double* U);
double MyCPUTime(int idemand, int validLevel, double time, double* X, double* XD, double* U);
double PackShape(const char* name);
double PackMaterial(double red, double green, double blue, double specular);
double spliceFunctionF_der(double pos, double neg, double x, double deltax, double dpos, double dneg,
                           double dx, double ddeltax);
void Quillon_Simulation_SetOutputFrequency(void);
void QuillonOnInterrupt(void);
int QuillonNoInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif
