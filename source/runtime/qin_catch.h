/* Catch points for run-time errors.
 *
 * A run-time error of the model (QuillrunError, a failed AssertModelicaF, a
 * guarded operation, a stack overflow) is reported and then unwinds with
 * longjmp(errorJump, 1) to the innermost catch point of the calling thread.
 * errorJump is a single buffer in the thread's ThreadRuntimeData (generated
 * code reaches it through StackData::merrorJump); errorJumpArmed counts the
 * catch points that are armed on the thread.  With none armed (a load-time
 * constructor, a destructor run at free or reset) the error is reported and
 * the raising function returns instead of jumping into a stale buffer.
 *
 * A catch point saves the outer buffer and count, arms the buffer with
 * setjmp in its own frame and puts both back on every exit, so an error
 * after it unwinds to the enclosing catch point again:
 *
 *     QinCatchPoint cp;
 *     if (QIN_CATCH_ENTER(&cp) == 0) {
 *       ... body: may raise ...
 *       qinCatchLeave(&cp);
 *     } else {
 *       qinCatchLeave(&cp);        // first thing on the error path
 *       QINJPopAllMarks(sd);       // drop the temporaries of the failed work
 *       ... answer the error ...
 *     }
 *
 * Rules for the body and everything it calls: no frame between the catch
 * point and the raise may own an object with a non-trivial destructor (no
 * std::string, std::vector, unique_ptr, no C++ exceptions), and locals of
 * the catching frame that change inside the body and are read on the error
 * path must be volatile.  Never return out of the body without
 * qinCatchLeave. */
#ifndef QIN_CATCH_H
#define QIN_CATCH_H

#include <setjmp.h>
#include <string.h>

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

ThreadRuntimeData* qinThreadData(void);

typedef struct QinCatchPoint {
  ThreadRuntimeData* td;
  int outerArmed;
  jmp_buf outer;
} QinCatchPoint;

/* Saves the outer catch point and counts this one as armed; answers the
 * buffer that setjmp must arm. */
static inline jmp_buf* qinCatchArm(QinCatchPoint* cp) {
  ThreadRuntimeData* td = qinThreadData();
  cp->td = td;
  cp->outerArmed = td->errorJumpArmed;
  memcpy(cp->outer, td->errorJump, sizeof(jmp_buf));
  td->errorJumpArmed = cp->outerArmed + 1;
  return &td->errorJump;
}

/* Puts the outer catch point back. */
static inline void qinCatchLeave(QinCatchPoint* cp) {
  memcpy(cp->td->errorJump, cp->outer, sizeof(jmp_buf));
  cp->td->errorJumpArmed = cp->outerArmed;
}

/* 0 when armed, 1 when an error unwound to this catch point. */
#define QIN_CATCH_ENTER(cp) setjmp(*qinCatchArm(cp))

/* Whether an error raised now would unwind (a catch point is armed). */
static inline int qinCatchArmed(void) { return qinThreadData()->errorJumpArmed > 0; }

#ifdef __cplusplus
}
#endif

#endif
