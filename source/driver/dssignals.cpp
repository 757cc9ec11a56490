// Interrupt and termination signals of the standalone program, the
// interactive prompt and the poll after each model evaluation.
//
// The handlers only record the signal.  The poll, which the kernel's
// wrappers call after every model evaluation, does the report, the prompt
// and the closing of a termination.  Where no poll can come (a termination
// outside a run, the fifth key press before a poll) the handler writes its
// fixed text and ends the process at once; a termination during a run that
// no poll has closed within a grace period (or a second one) ends it so
// too.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "dsprogram.h"
#include "qilf.h"
#include "qin_runtime.h"
#include "rundiag.h"

namespace {

// Set at the first interrupt and not cleared afterwards: from then on ds_res_int measures the gap
// to the press before.
volatile sig_atomic_t called = 0;
volatile sig_atomic_t lasttime = 0;  // milliseconds since the handlers were installed
// 1 asks the poll for the prompt. Both ds_res_int (two presses less than 2 s apart) and the poll
// (several presses since the last one) set it; a later slow press puts it back to 0.
volatile sig_atomic_t stopit = 0;
// Presses not yet answered by a poll. The poll zeroes it; at the fifth the handler ends the
// process itself.
volatile sig_atomic_t called_since_last = 0;
// Is not reset, because the poll that sees it ends the process in ds_res_sig.
volatile sig_atomic_t terminationPending = 0;
// 1 while SIGINT is ignored for the prompt. A plain int is enough because no handler touches it.
int sigintIgnored = 0;
// Seconds a termination during a run waits for the poll to close the run.
constexpr unsigned kTerminationGrace = 2;
// Zero in both members means not yet set. A second installation keeps the first base, so that
// lasttime stays comparable.
struct timespec clockBase = {0, 0};

// Texts of the immediate exits, prepared outside signal context.
char interruptText[600];
// Counted in advance, so that a handler has nothing left to do but write.
size_t interruptLength = 0;
char terminationText[600];
size_t terminationLength = 0;
// A descriptor and not a stream, because write may be called from a signal handler and stdio may
// not. -1 stands for no log.
volatile int logDescriptor = -1;

SimulatorState& current() { return *quillrunCurrentSimulator(); }

// The monotonic clock does not jump when the system time is set. The nanosecond part may be
// negative: base 10.9 s and now 12.1 s give 2000 - 800 = 1200 ms.
long millisecondsSinceBase() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long)(now.tv_sec - clockBase.tv_sec) * 1000L + (long)((now.tv_nsec - clockBase.tv_nsec) / 1000000L);
}

// The name is cut at 400 characters, so the whole sentence fits the 600 byte buffers of the
// immediate exits. A signal other than 2 and 15 gets no explanation in brackets, just the full
// stop.
void closingText(char* buffer, size_t size, const char* name, int sig) {
  const char* suffix = sig == 2 ? " (= SIGINT; <CTRL> C).\n" : sig == 15 ? " (= SIGTERM; kill <process-ID>).\n" : "";
  const int n = snprintf(buffer, size, "\n%.400s terminated since signal %d raised%s", name, sig, suffix);
  if (n < 0) snprintf(buffer, size, "\nquillrun terminated since a signal was raised.\n");
}

// Fixes the name and the log stream as they are at this moment. The immediate exits do not notice
// a later change of either until the handlers are installed again.
void prepareTexts() {
  const char* name = aprintGetName();
  if (!name) name = "quillrun";
  closingText(interruptText, sizeof interruptText, name, 2);
  interruptLength = strlen(interruptText);
  closingText(terminationText, sizeof terminationText, name, 15);
  terminationLength = strlen(terminationText);
  FILE* log = current().infoStream ? current().infoStream : current().warningStream;
  logDescriptor = log ? fileno(log) : -1;
}

// Runs in signal context, so it is limited to write and _exit. _exit neither flushes stdio buffers
// nor runs exit handlers; output still buffered is lost, which ds_res_sig avoids.
void immediateExit(const char* text, size_t length) {
  ssize_t ignored = write(STDOUT_FILENO, text, length);
  if (logDescriptor >= 0) ignored = write(logDescriptor, text, length);
  (void)ignored;
  _exit(2);
}

// A termination that no poll closed in time.
void terminationOverdue(int) { immediateExit(terminationText, terminationLength); }

void setDisposition(int sig, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Lets an interrupted read or write resume instead of failing with EINTR, so that a key press
  // does not break file output in progress.
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// The test of the flag spares the polls a system call when the handler is already in place.
void rearmInterrupt() {
  if (!sigintIgnored) return;
  setDisposition(SIGINT, ds_res_int);
  sigintIgnored = 0;
}

// Stays in force after the prompt has returned, until rearmInterrupt is called from a later poll.
void ignoreInterrupt() {
  setDisposition(SIGINT, SIG_IGN);
  sigintIgnored = 1;
}

// One line from standard input, at most 99 characters; its length.
int readCommandLine(char* line) {
  int n = 0;
  for (;;) {
    const int c = fgetc(stdin);
    // End of input ends the line as a newline does, so a closed standard input looks like an empty
    // line to prompt.
    if (c == EOF || c == '\n' || c == '\r') break;
    line[n++] = (char)c;
    // Leaves the last of the caller's 100 bytes for the terminator. The rest of a longer line
    // stays in the stream and is read as the next command.
    if (n == 99) break;
  }
  line[n] = '\0';
  return n;
}

void showMenu(int nIter) {
  aprint(0, nIter >= 0 ? "Enter command: continue(c), quit(q), stop non-linear with diagnostics(s),\n"
                       : "Enter command: continue(c), quit(q),\n");
  aprint(0, " log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n");
  aprint(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
  aprint(0, "Logging command syntax: log event true, log norm false, and log norm reset\n");
}

void loggingHelp() {
  aprint(0, "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for singular systems\n");
  aprint(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
  aprint(0, "How to use: log event true, log norm false, and log norm reset\n");
}

// Takes the short and the long spelling: "le true" and "log event true" both arrive at the 'e',
// and logPrompt gets the text after it, " true" or "vent true".
void loggingCommand(const char* line) {
  const char* c = line + 1;
  if (*c == 'o') {
    ++c;
    if (*c == 'g') ++c;
  }
  while (*c == ' ') ++c;
  // Ties a command letter to the word of basicI and the bit in it that the command switches.
  struct Flag {
    char letter;
    int word, mask;
    const char* label;
  };
  static const Flag flags[] = {{'e', 1, 0x2, "Write event status"},
                               {'n', 1, 0x8000, "Write dominating component in norm"},
                               {'s', 2, 0x1, "Allow inconsistent singular systems"},
                               {'i', 1, 0x80, "Write non linear iterations"},
                               {'d', 1, 0x100, "Write debug information for nonlinear"},
                               {'r', 1, 0x40, "Write results of solving nonlinear systems"}};
  for (const Flag& f : flags) {
    if (*c != f.letter) continue;
    int* basicI = current().basicI;
    if (!basicI) return;
    // The answer 1 means reset was asked for. Just the norm entry has a counter behind it; for the
    // other letters a reset prints its line and changes nothing.
    if (logPrompt(c + 1, &basicI[f.word], f.mask, f.label) == 1 && f.letter == 'n') resetErrCount();
    return;
  }
  loggingHelp();
}

// 1: stop the nonlinear solver with diagnostics, 0: continue.
int prompt(int nIter) {
  // Counts over the whole prompt, not in a row. The fifth empty line ends the program, which also
  // stops the loop from spinning at end of input.
  int emptyLines = 0;
  char line[100];
  for (;;) {
    showMenu(nIter);
    fflush(stdout);
    if (readCommandLine(line) == 0) {
      if (++emptyLines > 4) ds_res_sig(2);
      continue;
    }
    switch (line[0]) {
      case 'c':
        return 0;
      case 'q':
        // Does not fall into the next case, since ds_res_sig ends in exit.
        ds_res_sig(2);
      case 's':
        // The 1 travels back through the poll to its caller. Outside the nonlinear solver there is
        // nothing to stop, so 's' quits like 'q'.
        if (nIter >= 0) return 1;
        ds_res_sig(2);
      case 'l':
        loggingCommand(line);
        break;
      default:
        break;
    }
  }
}

bool summaryWanted() {
  const int* basicI = current().basicI;
  return basicI && (basicI[QIN_I_FLAGS] & 0x20000);
}

}  // namespace

extern "C" {

// The clock base and the texts come before the dispositions, because a signal may arrive as soon
// as its handler is set.
void dsInstallSignalHandlers(void) {
  if (clockBase.tv_sec == 0 && clockBase.tv_nsec == 0) clock_gettime(CLOCK_MONOTONIC, &clockBase);
  prepareTexts();
  dsProgram()->signalHandlersInstalled = 1;
  setDisposition(SIGINT, ds_res_int);
  setDisposition(SIGTERM, ds_res_term);
  sigintIgnored = 0;
}

void ds_res_int(int) {
  const long t = millisecondsSinceBase();
  // The first press just marks itself. After a press at 5000 ms, one at 6500 lies below 7000 and
  // sets stopit; one at 9000 would clear it.
  if (called)
    stopit = (t < (long)lasttime + 2000) ? 1 : 0;
  else
    called = 1;
  lasttime = (sig_atomic_t)t;
  called_since_last = called_since_last + 1;
  if (called_since_last > 4) immediateExit(interruptText, interruptLength);
}

void ds_res_term(int) {
  if (dsProgram()->simulationRunning && !terminationPending) {
    terminationPending = 1;
    // The handler has to be set before the alarm starts: the default action of SIGALRM kills the
    // process without the closing text.
    setDisposition(SIGALRM, terminationOverdue);
    alarm(kTerminationGrace);
  } else {
    immediateExit(terminationText, terminationLength);
  }
}

// Orderly end of the program outside signal context; does not return.
void ds_res_sig(int sig) {
  // Cancels the grace period, which could otherwise cut off the closing below.
  alarm(0);
  SimulatorState& s = current();
  DsProgramState* program = dsProgram();
  aprint(0, "\n");
  if (program->timerClose) program->timerClose();
  int block = 1, code = program->modelActive ? 3 : 0, err = 0;
  aadcbc_(&block, &code, &err);
  if (dsResFileOpen()) ds_res_close();
  if (dsResRunStarted()) {
    const int early = 2;
    aadsbl_(&early);
    QinPrintQuillonTimers(3, 1, s.currentTime);
    if (summaryWanted()) QinPrintNonlinearSolverSummary();
  }
  const char* name = aprintGetName();
  closingText(amatError, AMAT_ERROR_SIZE, name ? name : "quillrun", sig);
  aprint(0, amatError);
  aprintClose(2);
  exit(2);
}

void dsHandlePendingTermination(void) {
  if (terminationPending) ds_res_sig(15);
}

int ds_res_int_poll2(int nIter, int n, const double* x, const char* const* names, double t) {
  SimulatorState& s = current();
  const double m = GetAdditionalReals(4);
  // A limit of zero or less is no limit. The flag maxRunTimeReached keeps the message and the
  // event request to one time; the poll itself goes on.
  if (m > 0.0 && !s.maxRunTimeReached) {
    const int one = 1;
    if (quillruntime2_(&one, &s.totalRunWatch) >= m) {
      if (s.basicI) s.basicI[QIN_I_STATE_EVENT_REQUEST] = 1;
      char text[300];
      snprintfC(text, (int)sizeof text,
                "Stopping simulation after reaching the embedded\nmax run time (%g seconds) for this simulator.", m);
      aprint(2, text);
      s.maxRunTimeReached = 1;
    }
  }
  if (GetAdditionalFlags(17)) QinPrintQuillonTimers(6, 0, t);
  if (!dsProgram()->signalHandlersInstalled) return 0;
  if (terminationPending) ds_res_sig(15);
  if (called_since_last <= 0) {
    rearmInterrupt();
    return 0;
  }
  // Two presses between polls count as a stop even if they were more than 2 s apart, as may happen
  // during a slow evaluation.
  if (stopit || called_since_last > 1) stopit = 1;
  // Cleared before the report is printed, so that presses during the report count for the next
  // poll.
  called_since_last = 0;
  aprint(0, "\n\n");
  if (nIter >= 0) {
    char text[120];
    snprintf(text, sizeof text, "In non-linear solver after %d function evaluations:\n", nIter);
    aprint(0, text);
    if (n > 0) qilnlinf2_(n, x, names, 0);
  }
  const int probe = 3;
  aadsbl_(&probe);
  QinPrintQuillonTimers(1, 0, s.currentTime);
  if (summaryWanted()) QinPrintNonlinearSolverSummary();
  if (!stopit) {
    aprint(0, "Press CTRL-C twice to interrupt quillrun.exe\n\n");
    rearmInterrupt();
    return 0;
  }
  // No poll runs while the prompt waits, so five presses there would otherwise end the process at
  // once.
  ignoreInterrupt();
  return prompt(nIter);
}

int ds_res_int_poll(int nIter, int n, void* x, void* names) {
  return ds_res_int_poll2(nIter, n, (const double*)x, (const char* const*)names, current().currentTime);
}

// Cheap test for frequent callers. With no signal recorded it also passes over the run time limit
// and the timer print of ds_res_int_poll2.
int ds_res_int_poll_fast(int nIter, int n, const double* x, const char* const* names, double t) {
  if (called_since_last <= 0 && !terminationPending) return 0;
  return ds_res_int_poll2(nIter, n, x, names, t);
}

// Skips the rest of the keyword, then blanks and '='; the next character decides. "vent = false"
// clears the bit; an empty rest leaves it and prints the present state. Answers 1 for a reset,
// which leaves the word as it is.
int logPrompt(const char* text, int* word, int mask, const char* label) {
  const char* c = text;
  while ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) ++c;
  while (*c == ' ' || *c == '=') ++c;
  char line[300];
  switch (*c) {
    case 'f':
    case '0':
      *word &= ~mask;
      break;
    case 't':
    case '1':
      *word |= mask;
      break;
    case 'r':
      snprintf(line, sizeof line, "%s was reset\n", label);
      aprint(0, line);
      return 1;
    default:
      break;
  }
  snprintf(line, sizeof line, "%s = %s", label, (*word & mask) ? " true\n" : "false\n");
  aprint(0, line);
  return 0;
}

}  // extern "C"
