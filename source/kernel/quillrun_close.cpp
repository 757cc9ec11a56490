// The end of a run: the total-run stopwatch, the terminal section with the
// final output point, the final-state file, the integration banners and
// statistics, and the closing of a simulation.
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include "qiltable.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"

// Reports on a run and winds it up, with all state held in the current SimulatorState. aadsbl_
// marks the stages of integration: it starts the stopwatch, prints statistics, and on ending
// records the outcome in runPhase and adds to the totals. quillrunClose later branches on that
// runPhase, so the ending call has to come first. For an integrated run it can go through
// TerminateSim, which evaluates the terminal section before writing the final-state file. Results,
// solver memory and the log are closed after that, and a closing command, if requested, runs last.
extern char** environ;

namespace {

// The pointer is dereferenced unchecked, so a simulator must be current before any entry here is
// called.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

// The attribute lets the compiler check the arguments from the third on against the format, which
// is the second.
void say(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(int severity, const char* format, ...) {
  char line[1200];
  va_list args;
  va_start(args, format);
  vsnprintfC(line, (int)sizeof line, format, args);
  va_end(args);
  aprint(severity, line);
}

// text of at most n characters without trailing blanks
void trimmedCopy(char* to, const char* from, size_t n) {
  // strnlen lets the source be a fixed-width field with no terminator. The target needs room for n
  // + 1 characters. Only blanks are cut, so "ab  " becomes "ab" and an all-blank field becomes
  // empty.
  size_t k = strnlen(from, n);
  while (k > 0 && from[k - 1] == ' ') --k;
  memcpy(to, from, k);
  to[k] = '\0';
}

// A node counts as local when it is "++++", starts with a blank or is empty; the CPU-time lines
// then leave out the node name.
bool localNode(const char* node) { return strcmp(node, "++++") == 0 || node[0] == ' ' || node[0] == '\0'; }

// Prints the event warnings and statistics shared by the interim probe (code 3) and both endings.
// The code only selects which logging hint goes with a warning.
void commonPart(SimulatorState& s, int code) {
  const char* hint = code == 3 ? "Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue"
                               : "Enable logging of event in Simulation/Setup/Debug/Events during simulation";
  const int steps = s.acceptedSteps;
  // Runs of 20 steps or fewer never warn, as a few events would already exceed the ratio. With 100
  // accepted steps, 11 state events trigger this warning, while time or input events need 10
  // (above 9.1). At most one warning is printed, and eventWarningOff silences the time and input
  // ones but not this one.
  if (s.stateEvents > 0.1 * steps && steps > 20) {
    say(0, "  WARNING: You have many state events. It might be due to chattering.\n  %s\n", hint);
  } else if (!s.eventWarningOff) {
    const double t = 0.091 * steps;
    if (s.modelTimeEvents > t && steps > 20)
      say(0, "  WARNING: You have many time events. This is probably due to fast sampling.\n  %s\n", hint);
    else if (s.inputTimeEvents > t && steps > 20)
      aprint(0,
             "  WARNING: You have many input events. This is probably due to fast sampling of input.\n  If you have "
             "smooth input please contact support.\n");
  }
  // Algorithms 11 to 14 pass -1 instead of 0 here, matching the call aadsbl_ makes for them at the
  // start.
  const bool fixed = s.algorithm >= 11 && s.algorithm <= 14;
  statisticsErrCount(fixed ? -1 : 0, s.currentTime);
  const int one = 1;
  // a run refused before its integration started has no time of its own
  s.integrationCpuTime = s.integrationWatch != 0 ? quillruntime2_(&one, &s.integrationWatch) : 0.0;
  char node[16];
  trimmedCopy(node, s.nodeName, sizeof s.nodeName);
  if (!GetAdditionalFlags(5)) {
    if (localNode(node))
      say(0, "   CPU-time for integration                : %.3g seconds\n", s.integrationCpuTime);
    else
      say(0, "   CPU-time for integration                : %.3g seconds on node %s\n", s.integrationCpuTime, node);
    // The test also protects the division below: with no intervals there is no time per interval
    // to print.
    if (s.nInterval > 0)
      say(0, "   CPU-time for one grid interval          : %.3g milliseconds\n",
          1000 * s.integrationCpuTime / s.nInterval);
    if (localNode(node))
      say(0, "   CPU-time for initialization             : %.3g seconds\n", s.initCpuTime);
    else
      say(0, "   CPU-time for initialization             : %.3g seconds on node %s\n", s.initCpuTime, node);
  }
  say(0, "   Number of result points                 : %d\n", s.resultPoints);
  // Grid points are one more than intervals, so 500 intervals give 501. Widening before the
  // addition keeps the largest int from overflowing.
  say(0, "   Number of grid points                   : %lld\n", (long long)s.nInterval + 1);
  say(0, "   Number of accepted steps                : %d\n", s.acceptedSteps);
  if (s.neq >= 1) say(0, "   Number of f-evaluations (dynamics)      : %d\n", s.fEvaluations);
  if (s.nz > 0) say(0, "   Number of crossing function evaluations : %d\n", s.crossingEvaluations);
  if (s.neq >= 1) say(0, "   Number of Jacobian-evaluations          : %d\n", s.jacobianEvaluations);
  say(0, "   Number of model time events             : %d\n", s.modelTimeEvents);
  say(0, "   Number of input time events             : %d\n", s.inputTimeEvents);
  say(0, "   Number of state events                  : %d\n", s.stateEvents);
  say(0, "   Number of step events                   : %d\n", s.stepEvents);
  // A minimum still at 1e30 or above is taken as no step recorded and shown as 0. The zero is
  // stored in the state, not just printed.
  if (s.minStep >= 1e30) s.minStep = 0.0;
  say(0, "   Minimum integration stepsize            : %.3g\n", s.minStep);
  say(0, "   Maximum integration stepsize            : %.3g\n", s.maxStep);
  say(0, "   Maximum integration order               : %d\n", s.maxOrder);
}

void addTotals(SimulatorState& s) {
  s.totalCrossings = quillrunCount(s.totalCrossings, s.crossingEvaluations);
  s.totalJacobians = quillrunCount(s.totalJacobians, s.jacobianEvaluations);
  s.totalAccepted = quillrunCount(s.totalAccepted, s.acceptedSteps);
}

void finalValues(SimulatorState& s) {
  // The column starts at 5, the length of the heading "State", and grows to the longest name. A
  // longest name of 12 pads the heading with 7 blanks. The cap of 400 cuts longer names so that a
  // row fits the buffer in say.
  int width = 5;
  for (int i = 0; i < s.nx; ++i) {
    const char* n = s.daeMode ? getXnameiWithDAEVars(i) : aadcs_getXnamei(i);
    const int len = n ? (int)strlen(n) : 0;
    if (len > width) width = len;
  }
  if (width > 400) width = 400;
  aprint(0, "\nFinal values of states and state derivatives:\n");
  say(0, "State%*s,      State value, Derivative value\n", width - 5, "");
  for (int i = 0; i < s.nx; ++i) {
    const char* n = s.daeMode ? getXnameiWithDAEVars(i) : aadcs_getXnamei(i);
    say(0, "%-*.*s,%17lg,%17lg\n", width, width, n ? n : "", s.X ? s.X[i] : 0.0, s.XD ? s.XD[i] : 0.0);
  }
  aprint(0, "\n");
}

// Runs argv[0] (an absolute path) with the argument vector, no shell.
int runProgram(const char* const* argv) {
  // With no shell and no path search, a relative name could not be resolved as a user might
  // expect, so it is refused. The vector must end with a null pointer, as posix_spawn requires.
  if (!argv || !argv[0] || argv[0][0] != '/') {
    aprint(2, "The closing command is refused: only a program given by its absolute path is run.\n");
    return 1;
  }
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, (char* const*)argv, environ) != 0) return 1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return 1;
  // The call blocks until the child ends. Only a normal exit with code 0 gives 0; a non-zero exit
  // or death by signal gives 1.
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
}

}  // namespace

extern "C" {

void StartOneSimulationTotalTimer(void) {
  SimulatorState& s = current();
  // The flag is cleared even when no limit is set, so an earlier run's timeout cannot show up in
  // this run's closing message. The watch itself starts only for a positive limit.
  s.maxRunTimeReached = 0;
  const int zero = 0;
  if (GetAdditionalReals(4) > 0.0) quillruntime2_(&zero, &s.totalRunWatch);
}

// Any mode but 5 just evaluates the outputs at the current time, if there are any, and returns the
// model's error code. Mode 5 does the full terminal work. There *status is non-zero for success
// and may be replaced by the result of aadsbt_, which TerminateSim then examines.
int evaluateTerminalSection(int* status, int mode) {
  SimulatorState& s = current();
  int block = 1, err = 0;
  if (mode != 5) {
    if (s.ny > 0) {
      int validity = 0;
      double t = s.currentTime;
      aadcbg_(&block, &validity, &t, s.X, s.XD, s.U, s.Y, &err);
      return err;
    }
    return 0;
  }
  // This phase is set by aadsbl_ when a run ends with code -9432; such a run skips the terminal
  // section.
  if (s.runPhase == -9432) return 0;
  aprint(0, "Calling terminal section\n");
  if (*status != 0) *status = aadsbt_(s.Y);
  double* scaled = (double*)s.block[QR_BLOCK_SCALED_X];
  double* scaledD = (double*)s.block[QR_BLOCK_SCALED_XD];
  const double* scale = (const double*)s.block[QR_BLOCK_XSCALE];
  // Brings the scaled copies in line with the final states: a state of 6 with scale 2 is stored as
  // 3. A missing scale or state array skips the loop, and derivatives are scaled only when daeFlag
  // is 1.
  for (int i = 0; scale && s.X && i < s.nx; ++i) {
    if (scaled) scaled[i] = s.X[i] / scale[i];
    if (scaledD && s.XD && s.daeFlag == 1) scaledD[i] = s.XD[i] / scale[i];
  }
  const int code = 2;
  int f1 = 0, f2 = 0;
  aadsbv_(&code, &f1, &f2);
  if (s.settings.lres == 2) {
    // lres is 1 only during this write and is put back afterwards, so the setting seen by later
    // code is unchanged.
    s.settings.lres = 1;
    const int r = ds_res_write();
    s.settings.lres = 2;
    return r;
  }
  if (s.evgrid == 1) return ds_res_write();
  return f1;
}

int TerminateSim(int* status, SimulationInput* input, int mode) {
  SimulatorState& s = current();
  // This has to come first, since it can change both *status, tested on the next line, and the
  // values at the final point.
  evaluateTerminalSection(status, mode);
  if (*status == 0 && s.runPhase != 0) aads19_();
  if (!s.hosted) finalCom2aquillrun(input);
  const char* file = s.finalStateFileName ? s.finalStateFileName : "dsfinal.txt";
  if (!GetAdditionalFlags(5)) say(0, "... \"%.600s\" creating (final states)\n", file);
  if (s.finalStateOldFormat)
    return aquillrunWriteOld(file, s.finalStateBinary != 0, "Final state generated by Quillrun",
                             (const double*)s.block[QR_BLOCK_XSCALE], *input);
  return aquillrunWrite(file, s.finalStateBinary != 0, "Final state generated by Quillrun", *input);
}

// Code 0, or a null pointer, starts the integration; 3 is a probe that leaves runPhase and the
// totals alone because the run goes on; any other code ends the run.
int aadsbl_(const int* code) {
  SimulatorState& s = current();
  const int c = code ? *code : 0;
  if (c == 0) {
    char name[16], description[140];
    trimmedCopy(name, s.methodName, sizeof s.methodName);
    trimmedCopy(description, s.methodDescription, sizeof s.methodDescription);
    const int flag13 = GetAdditionalFlags(13);
    static const char* const kInline[8] = {nullptr,
                                           "Explicit Euler",
                                           "Implicit Euler",
                                           "Trapezoidal method",
                                           "Mixed explicit/implicit Euler",
                                           "Implicit Runge Kutta",
                                           "Explicit Runge Kutta",
                                           "Rosenbrock"};
    // The range check on flag13 keeps the index inside kInline and away from its null first entry.
    if (s.basicI && s.basicI[QIN_I_INLINE] == 1 && strcmp(name, "EULER") == 0 && flag13 >= 1 && flag13 <= 7) {
      char order[32] = "";
      // Only the last three methods, 5 to 7, carry an order, and one outside 1 to 4 is shown as 1.
      // With flag13 at 6 and flag 14 at 4 the text reads "Explicit Runge Kutta of order 4".
      if (flag13 >= 5) {
        const int f14 = GetAdditionalFlags(14);
        snprintf(order, sizeof order, " of order %d", (f14 >= 1 && f14 <= 4) ? f14 : 1);
      }
      say(0,
          "\nIntegration started at T = %.10g using INLINE integration method\n%.30s%.20s, optimized for step size "
          "%.10g\n",
          s.startTime, kInline[flag13], order, GetAdditionalReals(3));
    } else {
      say(0, "\nIntegration started at T = %.10g using integration method %s\n(%s)\n", s.startTime, name, description);
    }
    if (s.grid == 4) aprint(0, "   Output interval is controlled by the model\n");
    if (s.grid == 5) {
      aprint(0, "   Integration runs forever under control of\n   realtime interface (grid = 5)\n");
      if (s.shared == 0)
        aprint(0, "   There is no process communication/shared memory (shared = 0)\n");
      else if (s.shared == 1)
        aprint(0, "   Using hardware clock, but no process communication (shared = 1)\n");
      else
        say(0, "   Process communication takes place via shared memory (memkey = %d)\n", s.memkey);
    }
    const int zero = 0;
    // commonPart reads this watch for the integration CPU time, so it must be started before any
    // probe or ending.
    quillruntime2_(&zero, &s.integrationWatch);
    ds_res_start();
    if (s.algorithm >= 11 && s.algorithm <= 14) statisticsErrCount(-1, s.currentTime);
    return 0;
  }
  if (c == 3) {
    say(0, "Integration status probed at T = %.10g\n", s.currentTime);
    commonPart(s, c);
    return 0;
  }
  // With grid 4 or 5 the model or the realtime interface decides the end, so stopping early is no
  // failure and any ending code counts as success. Code -9432 is kept in runPhase because
  // evaluateTerminalSection tests for it.
  if (c == 1 || c == -9432 || s.grid > 3) {
    s.runPhase = (c == 1 || c == -9432) ? c : 1;
    addTotals(s);
    say(0, "\nIntegration terminated successfully at T = %.10g\n", s.currentTime);
    commonPart(s, c);
    return 0;
  }
  addTotals(s);
  s.runPhase = 2;
  say(0, "\nIntegration terminated before reaching \"StopTime\" at T = %.3g\n", s.currentTime);
  // When steady-state detection is on, the values are printed only if that state was reached.
  if (s.printFinalValues && s.basicI && !(s.basicI[QIN_I_FLAGS] & QIN_FLAG_QUIET) &&
      (!s.steadyStateDetection || s.steadyStateReached) && s.nx > 0)
    finalValues(s);
  commonPart(s, c);
  return 0;
}

// Bit 0 of flags means success and bit 1 asks for the sentence on why the run finished early, so 3
// is a successful early finish. The return value concerns the command alone; without one it is 0
// even after a failed simulation.
int quillrunClose(int flags, int mode, int runCommand, const char* const* command, SimulationInput input) {
  SimulatorState& s = current();
  int success = flags & 1;
  const bool summary = s.basicI && (s.basicI[QIN_I_FLAGS] & 0x20000);
  int block = 1, err = 0;
  bool toEnd = false;
  s.finalStateFailed = 0;
  if (s.runPhase != 0) {
    if (s.initialized) {
      if (s.finalStateFileName && !s.hosted) {
        int st = success;
        if (TerminateSim(&st, &input, mode) != 0) {
          // A final-state file that cannot be written turns the whole run into a failure, which
          // the closing message then reports.
          aprint(2, amatError);
          s.finalStateFailed = 1;
          success = 0;
        }
      } else {
        aads19_();
      }
    }
    if (mode == 5) {
      ds_res_close2(success, s.currentTime);
      aadsbr_();
      if (s.sparseSolver) {
        superlu_deallocate(s.sparseSolver);
        // Clearing the pointer keeps a second close from freeing the solver again.
        s.sparseSolver = nullptr;
      }
    }
    int status = 3;
    aadcbc_(&block, &status, &err);
    dsInitialNameClose();
    if (mode == 5) {
      qilTableClear();
      if (s.callbacks.close) s.callbacks.close();
    } else {
      aarsa_close();
      toEnd = true;
    }
  } else {
    s.runPhase = 0;
    if (success) success = aadsbt_(s.Y);
    if (mode == 5) aadsbr_();
    int status = 0;
    aadcbc_(&block, &status, &err);
    dsInitialNameClose();
    if (mode != 5) {
      aarsa_close();
      toEnd = true;
    }
  }
  if (!toEnd && mode == 5) {
    QinPrintQuillonTimers(3, 1, s.currentTime);
    if (summary) QinPrintNonlinearSolverSummary();
    // In mode 5 this close waits until the timers and solver summary are out; the other modes did
    // it above and skip this block.
    aarsa_close();
    const char* model =
        (s.callbacks.version > 2 && s.callbacks.modelName) ? s.callbacks.modelName : qinModelInfo()->modelIdentifier;
    char line[600];
    snprintf(line, sizeof line, "\n%s simulation of %.400s%s\n", success ? "SUCCESSFUL" : "ERROR: The",
             model ? model : "", success ? "" : " FAILED");
    aprint(success ? 0 : 2, line);
    // Hosted runs get the explanatory sentences at severity 1, others at 0.
    const int sentence = s.hosted ? 1 : 0;
    if (flags & 2)
      aprint(sentence, s.steadyStateReached ? "The simulation finished after a steady state was reached\n"
                                            : "The simulation finished due to the use of terminate()\n");
    if (s.steadyStateDetection && !s.steadyStateReached)
      aprint(sentence, s.stopAtSteadyStateOnly ? "The stop time was reached before a steady state was detected\n"
                                               : "A steady state was not achieved; there are non-zero state "
                                                 "derivatives\n");
    if (s.maxRunTimeReached) aprint(2, "The simulation was stopped after reaching max run time\n");
  }
  aprintClose(0);
  terminating_(&success);
  // The command starts only after the results and log are closed.
  if (runCommand) return runProgram(command);
  return 0;
}

}  // extern "C"
