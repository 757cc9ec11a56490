/* The standalone program's run-time services: the host control files in
 * the working directory ("status", "success", "failure", "status%d",
 * "request", "stop"), the output-point hook with its progress line, the
 * interrupt and termination signals with the interactive prompt, and the
 * poll the kernel's wrappers call after each model evaluation.
 *
 * Nothing here touches a signal disposition, the process exit or standard
 * input before the standalone program's entry installs the handlers
 * (dsInstallSignalHandlers); a library that only loads this code keeps the
 * process as it was. */
#ifndef QIN_DSPROGRAM_H
#define QIN_DSPROGRAM_H

#include "dsdriver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Process-wide state of one program run; cleared by dsProgramReset. */
typedef struct DsProgramState {
  int signalHandlersInstalled;
  int simulationRunning;  /* the integration loop or the initial values run: polls come */
  int multiSimulation;    /* no progress line, no control-file polling at output points */
  int requestSeen;        /* a request line held a set command or a ';' */
  unsigned runIdentifier; /* the largest run number of an accepted set command */
  int stopRequested;
  int outputPoints; /* output points since the last progress line */
  int modelActive;  /* the model was started */
  double runWatch;  /* wall clock of the run (interrupt timing) */
  /* closes the real-time coupling on a signal exit (null: nothing to close) */
  void (*timerClose)(void);
} DsProgramState;

DsProgramState* dsProgram(void);
/* Clears the program state; the request handler and the installed signal
 * handlers stay. */
void dsProgramReset(void);

/* ---- control files ------------------------------------------------------------------ */

/* Writes text and a line feed into file (created or truncated, never through
 * a symbolic link); up to 100 attempts a few milliseconds apart.  1 or 0. */
int DeliverMessage(const char* file, const char* text);
/* Consumes file (renamed to "<file>bak", read, removed) and copies its first
 * line (at most 99 characters, line feed kept) into buffer (100 bytes).
 * 1 consumed, 0 no such file. */
int ReceiveMessage(const char* file, char* buffer);

typedef void (*DsRequestHandler)(const char* line, const double* time, double* x, double* p, double* w);
typedef void (*DsStopHandler)(const char* line);
/* Consumes file and passes every line (at most 1999 characters) to handler,
 * then to stopHandler (either may be null).  1 consumed, 0 none. */
int ReceiveMessageAndHandleRequest(const char* file, const double* time, double* x, double* p, double* w,
                                   DsRequestHandler handler, DsStopHandler stopHandler);
void HandleRequestStop(const char* line);
void MyHandleRequest(const char* line, const double* time, double* x, double* p, double* w);
/* Installs the request handler (none at load time); answers the address of
 * the installed-handler variable. */
DsRequestHandler* setHandleRequest(DsRequestHandler handler);
/* "request" through the installed handler and the stop test; answers the
 * stop-requested flag.  time null: no vectors. */
int ReceiveAndHandleRequest2(const double* time, double* x, double* p, double* w);

/* Output-point hook: 1 stop the run, 0 go on.  mode 3 polls "request" with
 * the vectors, 1 and 2 skip it, others poll it without vectors. */
int atoutputpoint2_(const double* time, int mode, double* x, double* p, double* w);
/* End-of-run control files: status 1 success, 3 stopped at the maximum run
 * time, others failure.  With a run table (firstRun >= 0, dataLines > 0,
 * fileNumber >= 0, runStatus given) the run enters it at runIndex -
 * firstRun; "status%d" is written for the last run or when forced. */
int terminating2_(const int* status, int runIndex, int dataLines, int* runStatus, int fileNumber, int firstRun,
                  int force);
/* Writes the run table "status%d": last, firstRun, count, then 1 / 2 / 3
 * per run (status 1, status 0, others). */
int dsWriteRunTable(int fileNumber, int last, int firstRun, int count, const int* runStatus);

/* The processor clock of the progress pacing (microseconds, -1 not
 * available); null restores clock(). */
void dsSetProcessorClock(long (*clockSource)(void));

/* ---- signals, prompt and poll ------------------------------------------------------- */

/* Installs the interrupt and termination handlers (sigaction). */
void dsInstallSignalHandlers(void);
/* The recording handlers: SIGINT (key presses) and SIGTERM. */
void ds_res_int(int sig);
void ds_res_term(int sig);
/* The closing of a signal exit: result file, reports, closing message, exit
 * code 2.  Does not return. */
void ds_res_sig(int sig) __attribute__((noreturn));
int ds_res_int_poll2(int nIter, int n, const double* x, const char* const* names, double t);
int ds_res_int_poll_fast(int nIter, int n, const double* x, const char* const* names, double t);
int logPrompt(const char* text, int* word, int mask, const char* label);
/* Handles a termination signal that arrived while polls were expected. */
void dsHandlePendingTermination(void);

/* ---- result-file state ----------------------------------------------------------- */
int dsResRowsWritten(void);
int dsResFileOpen(void);
int dsResRunStarted(void);
/* The next result row is flushed at once. */
void dsResFlushNext(void);

#ifdef __cplusplus
}
#endif

#endif
