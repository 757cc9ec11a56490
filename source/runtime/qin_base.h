/* Basic records shared by the run-time, the kernel, the solvers, the FMI
 * layer and the generated model.  Everything here is plain C layout. */
#ifndef QIN_BASE_H
#define QIN_BASE_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- evaluation codes ---------------------------------------------------- */

enum DemandCode {
  DemandInitial = 0,
  DemandOutputs = 1,
  DemandDerivatives = 2,
  DemandAuxiliaries = 3,
  DemandCrossings = 4,
  DemandEvent = 5,
  DemandTerminal = 7
};

enum QiErrCode {
  QiErrOk = 0,
  QiErrFailed = 1,
  QiErrDelayBuffers = -500,
  QiErrEventInputChanged = -994,
  QiErrEventDone = -995,
  QiErrHomotopyStep = -996,
  QiErrHomotopyStart = -997,
  QiErrReset = -998,
  QiErrTerminate = -999
};

/* One more on a counter that is compared for change only: wraps around
 * instead of overflowing. */
static inline void qinCountUp(int* counter) { *counter = (int)((unsigned)*counter + 1u); }

/* -995 .. -990 count as success for every caller. */
static inline int qiErrIsSuccess(int e) { return e == 0 || (e >= -995 && e <= -990); }

/* ---- basic records --------------------------------------------------------
 * One pair per instance.  Everything that reads them indexes the words
 * directly (duser[2] is the next time event, iuser[8] the parameter-change
 * counter, ...), so the records are word arrays.  */

typedef struct BasicDQuillrunStruct {
  double w[6];
} BasicDQuillrunStruct;

typedef struct BasicIQuillrunStruct {
  int w[16];
} BasicIQuillrunStruct;

/* named words of the basic records */
enum {
  QIN_D_INLINE_STEP = 0,
  QIN_D_DERIV_SCALE = 1,
  QIN_D_NEXT_TIME_EVENT = 2,
  QIN_D_TIME_SCALE = 3,
  QIN_D_OUTPUT_INTERVAL = 4,
  QIN_D_SECOND_TIME_EVENT = 5
};
enum {
  QIN_I_CROSSING_EXTRAPOLATION = 0,
  QIN_I_FLAGS = 1,
  QIN_I_IN_JACOBIAN = 3,
  QIN_I_HAS_STATES = 4,
  QIN_I_INLINE = 5,
  QIN_I_STATE_EVENT_REQUEST = 6,
  QIN_I_PARAMETER_CHANGES = 8,
  QIN_I_EVENT_COPY = 9,
  QIN_I_POST_INIT_EVENT = 10,
  QIN_I_WORD12 = 12,
  QIN_I_WORD13 = 13,
  QIN_I_WORD14 = 14,
  QIN_I_STEP_PHASE = 15
};
/* bits of the flags word iuser[1] */
enum {
  QIN_FLAG_LOG_EVENTS_SIM = 0x02,
  QIN_FLAG_LOG_EVENTS_INIT = 0x04,
  QIN_FLAG_QUIET = 0x400,
  QIN_FLAG_REPORT_SINGULAR = 0x1000,
  QIN_FLAG_INITIAL_WORD = 0x40000
};

/* ---- temporary stacks ----------------------------------------------------- */

typedef struct CallNameNode {
  const char* text;
  struct CallNameNode* next;
} CallNameNode;

typedef struct StackPlace {
  double* Realbuffer;
  int* Integerbuffer;
  int* Sizebuffer;
  char** Stringbuffer;
} StackPlace;

typedef struct StackMark {
  StackPlace place;
  StackPlace release;
} StackMark;

typedef struct ExternalObjectSlot {
  void* object;
  void (*destructor)(void*);
} ExternalObjectSlot;

struct InstanceData;

typedef struct ThreadRuntimeData {
  CallNameNode* callNameTop;
  int callFlag;
  CallNameNode expressionNode;
  StackMark baseMark;
  StackMark currentMark;
  char* stringmark;
  char* stringStart;
  char* Endsimplestring;
  double* EndRealbuffer;
  int* EndIntegerbuffer;
  int* EndSizebuffer;
  char** EndStringbuffer;
  jmp_buf* errorJump; /* buffer of the innermost armed catch point */
  struct InstanceData* currentInstance;
  int errorJumpArmed; /* catch points armed on this thread (errorJump valid when > 0) */
  void* functionMemo; /* the compiled functions' memo of this thread (theirs) */
} ThreadRuntimeData;

typedef struct StackEnds {
  double* m_endreal;
  int* m_endinteger;
  int* m_endsize;
  char** m_endstring;
} StackEnds;

/* The record handed to every generated block and compiled function. */
typedef struct StackData {
  StackMark* mbaseMark;
  StackMark* mcurrentMark;
  int* mcallFlag;
  CallNameNode** mcallNameTop;
  CallNameNode* mexpressionNode;
  char** mstringmark;
  char* mstringStart;
  char* mEndsimplestring;
  StackEnds m_extra;
  jmp_buf** merrorJump;
  ExternalObjectSlot* externalObjects;
  ThreadRuntimeData* mthread; /* the record the pointers above point into */
} StackData;

/* ---- array descriptors ----------------------------------------------------
 * Passed by value, row-major, owning nothing. */
typedef struct RealArray {
  int ndims;
  int* dims;
  double* data;
} RealArray;

typedef struct IntegerArray {
  int ndims;
  int* dims;
  int* data;
} IntegerArray;

typedef struct StringArray {
  int ndims;
  int* dims;
  char** data;
} StringArray;

/* Records of dims[ndims-1] 8-byte slots each. */
typedef struct RecordArray {
  int ndims;
  int* dims;
  double* data;
} RecordArray;

/* ---- delay buffers --------------------------------------------------------- */

typedef struct DelayBuffer {
  double* time;
  double* value;
  double delay;
  int size;
  int first;
  int read;
  int last;
} DelayBuffer;

/* ---- FMI status values (also the status of logged messages) -------------- */
enum {
  QIN_FMI_OK = 0,
  QIN_FMI_WARNING = 1,
  QIN_FMI_DISCARD = 2,
  QIN_FMI_ERROR = 3,
  QIN_FMI_FATAL = 4
};

#ifdef __cplusplus
}
#endif

#endif
