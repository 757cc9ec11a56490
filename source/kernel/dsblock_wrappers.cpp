// DSblock wrappers of the standalone kernel: one function per request,
// each splitting the kernel's work array, evaluating the model on the
// default image and copying the requested part out.
#include <string.h>

#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace {

// Answers solver requests by running dsblock_ with a demand code on one work array and copying the
// wanted slice to the caller. The array holds derivatives, outputs, auxiliaries, crossings and
// duser back to back, so a request that skips the evaluation returns what an earlier one left
// there. A run starts with dsblocks_, handles events in dsblockv_ and closes with dsblockc_. These
// share the current SimulatorState, the impulse record and the parameter callback, and exchange
// event requests through duser and iuser.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

// Null until setUpdateParametersCB stores a callback. While it is set, dsblockv_ asks it for
// parameter changes and does not poll for requests.
QuillrunUpdateParametersCB gUpdateParameters = nullptr;

// The parts of the work array and of the dimension record.
struct Parts {
  int nx, ny, nw, nz;
  double *F, *Y, *W, *QZ, *duser;
  int* iuser;
};

// Computes pointers into the caller's arrays and copies nothing, so the result is valid only as
// long as work and dims are. With dims 3, 2, 4, 2 the parts start at work+0 (F), +3 (Y), +5 (W),
// +9 (QZ) and +11 (duser). The integer record follows the dimension header in dims itself.
Parts split(double* work, int* dims) {
  Parts p;
  p.nx = dims[0];
  p.ny = dims[1];
  p.nw = dims[2];
  p.nz = dims[3];
  p.F = work;
  p.Y = p.F + p.nx;
  p.W = p.Y + p.ny;
  p.QZ = p.W + p.nw;
  p.duser = p.QZ + p.nz;
  p.iuser = dims + QIN_DSBLOCK_DIMENSIONS;
  return p;
}

// dsblock_ takes the demand by address, so the code goes through a local. Results stay in the work
// array, and ierr is not cleared here: a caller that needs a fresh value sets it first.
void evaluate(int code, int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
              const Parts& p, char** cuser, int* ierr) {
  int demand = code;
  dsblock_(&demand, validity, time, X, XD, U, DP, IP, LP, p.F, p.Y, p.W, p.QZ, p.duser, p.iuser, cuser, ierr);
}

// A null destination means the caller does not want this part. memmove is used because the
// destination may overlap the work array.
void copyOut(double* to, const double* from, int n) {
  if (to && to != from && n > 0) memmove(to, from, sizeof(double) * (size_t)n);
}

void poll() { ds_res_int_poll(-1, 0, nullptr, nullptr); }

}  // namespace

extern "C" {

int (*stepEventCallBack_)(void) = nullptr;

// Reads the layout of split() without evaluating the model, so the values are those of the last
// evaluation that filled this work array.
void get_dsmodel_variables(double* outputs, double* derivatives, double* auxiliaries, const double* work,
                           const int* dims) {
  const int nx = dims[0], ny = dims[1], nw = dims[2];
  copyOut(derivatives, work, nx);
  copyOut(outputs, work + nx, ny);
  copyOut(auxiliaries, work + nx + ny, nw);
}

void dsblocks_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
               double* tevent, int* crossKind, double* work, int* dims, char** cuser, int* ierr) {
  SimulatorState& s = current();
  const Parts p = split(work, dims);
  // Preset before the evaluation, so tevent reports 1e37 when the model leaves the slot alone, not
  // an event time from earlier.
  p.duser[QIN_D_NEXT_TIME_EVENT] = 1e37;
  s.startTime = *time;
  quillrunImpulses.diracStep = 0;
  s.impulseMode = 1;
  // Puts the caller's derivatives into the F part, where the initial evaluation finds them as
  // starting values.
  if (XD) copyOut(p.F, XD, p.nx);
  *validity = -1;
  evaluate(DemandInitial, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  if (*ierr == QiErrTerminate) {
    // With this flag set, a terminate during initialization is dropped and the run goes on.
    // Otherwise ierr keeps the code and the caller sees the failure.
    if (p.iuser[QIN_I_POST_INIT_EVENT]) {
      aprint(0, "Ignoring terminate at starting point and continuing simulating.\n");
      *ierr = 0;
    } else {
      aprint(0, "Error: Terminate command at starting point.\n");
    }
  } else if (*ierr == QiErrReset || (*ierr >= -995 && *ierr <= -990)) {
    *ierr = 0;
  } else if (*ierr != 0) {
    aprint(0, "Error: Integrator failed to start model.\n");
  }
  if (tevent) *tevent = p.duser[QIN_D_NEXT_TIME_EVENT];
  if (crossKind)
    for (int r = 0; r < p.nz / 2; ++r) {
      // Crossings come in pairs with opposite directions: entries 0 and 1 get 1 and -1, entries 2
      // and 3 the same.
      crossKind[2 * r] = 1;
      crossKind[2 * r + 1] = -1;
    }
  // Tested after the error codes were cleaned up, so impulses are also handled after an ignored
  // terminate or a reset, but not after a failure. impulseMode stays 1 until they are done.
  if (*ierr == 0 && quillrunImpulses.totalImpulses > 0)
    HandleImpulses(time, X, XD, U, DP, IP, LP, work, dims, cuser, 1);
  s.impulseMode = 0;
  poll();
}

void dsblockf_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F,
               double* work, int* dims, char** cuser, int* ierr) {
  const Parts p = split(work, dims);
  // A nonzero third validity entry turns the call into a step event query. The answer replaces
  // that entry, and neither F nor ierr is touched.
  if (validity[2] != 0) {
    int result = 0;
    checkStepEvent2(&result, p.iuser);
    validity[2] = result;
    poll();
    return;
  }
  // From 2 upward the derivatives in the work array are taken as current and only copied.
  if (validity[0] < 2) evaluate(DemandDerivatives, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  SimulatorState& s = current();
  // A model with crossings but no states still gets one defined derivative, a constant zero.
  if (p.nx == 0 && p.nz > 0) {
    if (F) F[0] = 0.0;
  } else if (F && s.daeMode && XD) {
    // In DAE mode the states get the residual f - XD, while the remaining equations already are
    // residuals. With s.nx 3 and p.nx 5, entries 0 to 2 subtract XD and entries 3 and 4 are
    // copied.
    const int nd = s.nx < p.nx ? s.nx : p.nx;
    for (int i = 0; i < nd; ++i) F[i] = p.F[i] - XD[i];
    for (int i = nd; i < p.nx; ++i) F[i] = p.F[i];
  } else {
    copyOut(F, p.F, p.nx);
  }
  poll();
}

void dsblockg_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* Y,
               double* work, int* dims, char** cuser, int* ierr) {
  const Parts p = split(work, dims);
  if (validity[0] <= 0 && p.ny > 0) evaluate(DemandOutputs, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  copyOut(Y, p.Y, p.ny);
  poll();
}

void dsblockh_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* QZ,
               double* work, int* dims, char** cuser, int* ierr) {
  const Parts p = split(work, dims);
  // An inline model is evaluated even without crossings, although there is then nothing to copy.
  if (validity[0] <= 3 && (p.nz > 0 || p.iuser[QIN_I_INLINE]))
    evaluate(DemandCrossings, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  copyOut(QZ, p.QZ, p.nz);
  poll();
}

void dsblockk_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* W,
               double* work, int* dims, char** cuser, int* ierr) {
  const Parts p = split(work, dims);
  evaluate(DemandAuxiliaries, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  copyOut(W, p.W, p.nw);
  // The output point hook runs only after a successful evaluation outside a host, and its result
  // becomes the error code of the call.
  if (*ierr == 0 && !current().hosted) *ierr = atoutputpoint_(time);
  poll();
}

void dsblockv_(int* validity, double* time, double* X, double* XD, double* U, int* status, double* DP, int* IP, int* LP,
               double* tevent, int*, int*, double*, double*, double* work, int* dims, char** cuser, int* ierr) {
  SimulatorState& s = current();
  const Parts p = split(work, dims);
  *validity = 0;
  bool reset = false;
  // The first pass evaluates the event. If the model asks for a reset, a second pass runs the
  // initial evaluation, and the loop ends there whatever that returns.
  for (int pass = 0; pass < 2; ++pass) {
    // Set again in each pass, so a time event from the abandoned first pass does not reach tevent.
    p.duser[QIN_D_NEXT_TIME_EVENT] = 1e37;
    s.impulseMode = 1;
    if (gUpdateParameters) {
      // Only a nonzero answer counts as a change and raises the counter in iuser.
      if (gUpdateParameters()) qinCountUp(&p.iuser[QIN_I_PARAMETER_CHANGES]);
    } else if (s.requestPolling2) {
      ReceiveAndHandleRequest(*time, X, DP, p.W);
    }
    *ierr = 0;
    if (pass == 0) {
      evaluate(DemandEvent, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
    } else {
      *validity = -1;
      evaluate(DemandInitial, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
    }
    if (tevent) *tevent = p.duser[QIN_D_NEXT_TIME_EVENT];
    if (pass == 0 && *ierr == QiErrReset) {
      reset = true;
      continue;
    }
    break;
  }
  const int e = *ierr;
  int st;
  // Checked first because a finished run outranks the event result: codes -999 to -990 then give
  // status 3, although most of them would give another status below.
  if (s.steadyStateReached || s.maxRunTimeReached) {
    st = (e == 0 || (e >= -999 && e <= -990)) ? 3 : 2;
  } else if (e == QiErrTerminate) {
    st = 3;
  } else if (e == QiErrEventDone || e == -993) {
    st = 0;
    // Only these two grid settings record a restart state: 2 after QiErrEventDone, 1 after -993.
    if (s.grid == 1 || s.grid == 4) s.restartState = e == QiErrEventDone ? 2 : 1;
  } else if (e == 0 || e == QiErrEventInputChanged || (e >= -992 && e <= -990) || (reset && e == QiErrReset)) {
    st = 1;
  } else {
    st = 2;
  }
  // Codes such as QiErrEventInputChanged also give status 1 but do not apply impulses.
  if (st == 1 && (e == 0 || e == QiErrReset) && quillrunImpulses.totalImpulses > 0)
    HandleImpulses(time, X, XD, U, DP, IP, LP, work, dims, cuser, 0);
  if (status) *status = st;
  // The request has been served by this event. Left set, the next checkStepEvent2 would report it
  // again.
  p.iuser[QIN_I_STATE_EVENT_REQUEST] = 0;
  s.impulseMode = 0;
  poll();
}

void dsblockt_(int* terminal, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* Y,
               double* work, int* dims, char** cuser, int* ierr) {
  const Parts p = split(work, dims);
  // Without the terminal flag the outputs of the last evaluation are copied unchanged. The local
  // validity leaves the caller's array out of the terminal evaluation.
  if (terminal && *terminal == 1) {
    int validity = 0;
    evaluate(DemandTerminal, &validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  }
  copyOut(Y, p.Y, p.ny);
  poll();
}

void dsblockjAdvanced_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                       double* F, double* A, int* nA, double* B, int* nB, double* C, int* nC, double* D, double* work,
                       int* dims, char** cuser, int* ierr) {
  const Parts p = split(work, dims);
  InstanceData* did = qinTempData();
  // The matrix pointers travel through the instance data, because dsblock_ has no arguments for
  // them. They are removed right after the evaluation so that later derivative requests do not
  // find the caller's matrices.
  SetQuillonJacobianPointers(did, A, B, C, D, nA ? *nA : 0, nB ? *nB : 0, nC ? *nC : 0, nullptr, nullptr, nullptr, 0);
  *validity = 0;
  evaluate(DemandDerivatives, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  SetQuillonJacobianPointers(did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
  copyOut(F, p.F, p.nx);
  poll();
}

void dsblockj_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F,
               double* A, int* nA, double* work, int* dims, char** cuser, int* ierr) {
  // Asks for A alone: null matrices and zero sizes for the rest.
  int zero = 0;
  dsblockjAdvanced_(validity, time, X, XD, U, DP, IP, LP, F, A, nA, nullptr, &zero, nullptr, &zero, nullptr, work, dims,
                    cuser, ierr);
}

void dsblockjSparse_(int* validity, double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                     double* values, int* rows, int* columns, int* count, int*, double* work, int* dims, char** cuser,
                     int* ierr) {
  const Parts p = split(work, dims);
  InstanceData* did = qinTempData();
  SetQuillonJacobianPointers(did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, values, rows, columns,
                             count ? *count : 0);
  *validity = 0;
  evaluate(DemandDerivatives, validity, time, X, XD, U, DP, IP, LP, p, cuser, ierr);
  SetQuillonJacobianPointers(did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
  // The derivatives are not copied out here; they remain in the F part of the work array.
  poll();
}

void dsblockc_(int* status, double*, int*, char**, int* ierr) {
  SimulatorState& s = current();
  (void)status;
  // From version 2 on, closing is left to the callback, and the delay buffers are not closed here
  // even when that callback is null.
  if (s.callbacks.version >= 2) {
    if (s.callbacks.close) s.callbacks.close();
  } else {
    delayBuffersClose();
  }
  if (ierr) *ierr = 0;
}

void dsblockp_(double*, int*, int*, void*, void*, void*, void*, void*, void*, void*, double*, int*, char**, int* ierr) {
  if (ierr) *ierr = 0;
}

// The first nonzero answer wins, in the order model request, step event callback, second hook, so
// later hooks are not called once an event is found. The model request is consumed in every case.
void checkStepEvent2(int* result, int* iuser) {
  SimulatorState& s = current();
  *result = iuser ? iuser[QIN_I_STATE_EVENT_REQUEST] : 0;
  if (*result == 0 && s.callbacks.stepEvent) *result = s.callbacks.stepEvent();
  if (*result == 0 && s.stepEventHook2) *result = s.stepEventHook2();
  if (iuser) iuser[QIN_I_STATE_EVENT_REQUEST] = 0;
}

QuillrunUpdateParametersCB* setUpdateParametersCB(QuillrunUpdateParametersCB callback) {
  gUpdateParameters = callback;
  // Hands out the address of the stored pointer, so the caller can read or replace the callback
  // later without another call.
  return &gUpdateParameters;
}

void initializeData0(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* work,
                     int* dims, char** cuser) {
  const Parts p = split(work, dims);
  initializeData(time, X, XD, U, DP, IP, LP, p.F, p.Y, p.W, p.QZ, p.duser, p.iuser, cuser, 0, 0, 0, 0);
}

}  // extern "C"
