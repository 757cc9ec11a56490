/* Catch points for run-time errors.
 *
 * A run-time error of the model (QuillrunError, a failed AssertModelicaF, a
 * guarded operation, a stack overflow) is reported and then unwinds with
 * longjmp(*errorJump, 1) to the innermost catch point of the calling thread.
 * errorJump in the thread's ThreadRuntimeData points at the jump buffer of
 * that catch point (generated code reaches the pointer through
 * StackData::merrorJump); errorJumpArmed counts the catch points that are
 * armed on the thread.  With none armed (a load-time constructor, a
 * destructor run at free or reset) the error is reported and the raising
 * function returns instead of jumping into a stale buffer.
 *
 * A catch point keeps its buffer in its own frame: arming saves the outer
 * buffer pointer and count and points errorJump at its buffer, setjmp arms
 * it, and every exit puts the outer pointer and count back, so an error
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
 * QIN_CATCH_ENTER_ON(&cp, td) does the same with the calling thread's
 * record td already at hand (StackData::mthread).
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
  jmp_buf* outer;
  int outerArmed;
  jmp_buf buffer;
} QinCatchPoint;

/* Saves the outer catch point of thread record td and makes this one the
 * innermost; answers the buffer that setjmp must arm. */
static inline jmp_buf* qinCatchArmOn(QinCatchPoint* cp, ThreadRuntimeData* td) {
  cp->td = td;
  cp->outer = td->errorJump;
  cp->outerArmed = td->errorJumpArmed;
  td->errorJump = &cp->buffer;
  td->errorJumpArmed = cp->outerArmed + 1;
  return &cp->buffer;
}

static inline jmp_buf* qinCatchArm(QinCatchPoint* cp) { return qinCatchArmOn(cp, qinThreadData()); }

/* Puts the outer catch point back. */
static inline void qinCatchLeave(QinCatchPoint* cp) {
  cp->td->errorJump = cp->outer;
  cp->td->errorJumpArmed = cp->outerArmed;
}

/* 0 when armed, 1 when an error unwound to this catch point. */
#define QIN_CATCH_ENTER(cp) setjmp(*qinCatchArm(cp))
#define QIN_CATCH_ENTER_ON(cp, td) setjmp(*qinCatchArmOn((cp), (td)))

/* Whether an error raised now would unwind (a catch point is armed). */
static inline int qinCatchArmed(void) { return qinThreadData()->errorJumpArmed > 0; }

#ifdef __cplusplus
}
#endif

#endif
