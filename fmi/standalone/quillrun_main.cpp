// The standalone program: option scan, the decision after it, the input
// record and the actions e, h, i, l, s and t.  Every way out ends through
// the kernel's closing routine, which writes the control files and runs the
// -c command (a program given by its absolute path, without a shell).
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsprogram.h"
#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun_program.h"
#include "rundiag.h"
#include "zadorara.h"

namespace {

// Entry 0 is the one string used as a format: usage fills its %s with the program name. The
// entries after it go to aprint as they stand, so a placeholder added there would not be filled in
// by usage.
const char* const kUsage[] = {
    "  Usage: %s [-ehilst] [-bdfoprvc] [file_in [file_out]]\n",
    "         simulate, trim, linearize a model with quillrun\n",
    "  Use at most ONE of the ACTION options (default: -s)\n",
    "    -e       list command examples\n",
    "    -h       list this command summary\n",
    "    -i       generate Quillrun input file\n",
    "    -l       linearize at initial value\n",
    "    -s       simulate\n",
    "    -t       trim (= implicit for -l,-s; initial value calculation)\n",
    "    -m       multi-simulation\n",
    "    -M       multi-simulation and stdout redirected to nul\n",
    "    -N num   multi-simulation result files start as dsres<num>.mat\n",
    "  Use any of the additional options\n",
    "    -1 file  set default input file for multi-simulation (default multIn.csv) #5 means file-descriptor 5\n",
    "    -2 file  set default output header file for multi-simulation (default multOutHeader.csv)\n",
    "    -3 file  set default output file for multi-simulation (default multOut.csv)\n",
    "    -b       generate file in binary format (only for -i, -t)\n",
    "    -c cmd   execute command cmd after simulation end\n",
    "    -d file  use input defaults from \"file\"\n",
    "    -f file  store final states on \"file\" (default: \"dsfinal.txt\"; no log for file=\"nolog\" only for -s)\n",
    "    -n       if -t successful, use default weights in output file (only for -t)\n",
    "    -o       generate input file in old format (only for -i)\n",
    "    -p       precede output lines by program name (useful for multi-processes)\n",
    "    -r       generate Quillrun input file using timer defaults (only for -i)\n",
    "    -u file  read input signals from \"file\" (default: \"dsu.txt\")\n",
    "    -v       verify input (store complete input in \"dsinver.txt\")\n",
    "    -w file  write log output (default: \"dslog.txt\"; no log for file=\"nolog\")\n",
};

const char* const kExamples[] = {
    "  Examples for using quillrun:\n",
    "\n",
    "    quillrun -i                     -- generate quillrun input file dsin.txt\n",
    "    quillrun -ib dsin.mat           -- generate quillrun input file dsin.mat\n",
    "                                   -- in Matlab binary format\n",
    "    quillrun -s                     -- simulate (read from dsin.txt and\n",
    "                                   -- write on dsres.mat or dsres.txt)\n",
    "    quillrun -tn dsin.txt dsin2.txt -- perform initial value calculation\n",
    "                                   -- (read from dsin.txt, write to dsin2.txt)\n",
    "    quillrun -s  dsin2.txt res.mat  -- perform simulation\n",
    "                                   -- (read from dsin2.txt, write to res.mat)\n",
    "    quillrun -s -u u.mat            -- perform simulation using input signals\n",
    "                                   -- from u.mat\n",
};

// Dereferences the simulator pointer without a test, so initializeThreadQuillrunSimulator must
// have run before; programMain makes that its first call.
SimulatorState& current() { return *quillrunCurrentSimulator(); }

StepHook copiedStepHook;
// Installed as stepEventHook2 when the caller passes a step hook; its constant 0 reports no event.
int answerNoStepEvent(void) { return 0; }

// The format attribute lets the compiler check the arguments against the format; parameter 2 is
// the format and the values start at 3.
void say(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed local buffer and hands the finished text to aprint. Most callers cap
// inserted file names, for example with %.400s, to keep a line well below the 1600 characters.
void say(int severity, const char* format, ...) {
  char line[1600];
  va_list args;
  va_start(args, format);
  vsnprintfC(line, (int)sizeof line, format, args);
  va_end(args);
  aprint(severity, line);
}

// progVersion itself is the format here and the name its single argument, so a conversion in that
// text has to suit one string.
void startLine(const ProgramRun* p) { say(0, progVersion, p->name); }

// Declared ahead because the extern "C" entry points call it, while its body stands in the second
// unnamed namespace at the end.
int programMain(int argc, char** argv, QuillrunCallbacks* callbacks, StepHook* stepHook);

// The model's own lines (its messages and run-time error reports) have no
// instance logger here: they go to the channel, to the log and the terminal.
void modelLine(const char* text, int lineComplete, int severity) {
  // Complete lines take the message routine; a fragment is printed through aprintLine so that a
  // later call can continue it, with a null text printed as an empty one.
  if (lineComplete)
    QuillrunMessageQuillrunSev(severity, text);
  else
    aprintLine(severity, text ? text : "");
}

void usage(const ProgramRun* p) {
  say(0, kUsage[0], p->name);
  // Starts at 1 because entry 0, the one needing the program name, has just been printed.
  for (size_t i = 1; i < sizeof kUsage / sizeof kUsage[0]; ++i) aprint(0, kUsage[i]);
}

void examples() {
  for (const char* line : kExamples) aprint(0, line);
}

// Prints whatever text amatError holds at that moment, so it belongs after a failed read or write
// of a matrix file and before the next such call.
void reportAmatError() { aprint(2, amatError); }

// The -c command split at blanks into an argument vector (no shell).
char** splitCommand(const char* command) {
  const size_t n = strlen(command);
  // Words are separated by at least one blank, so n characters hold at most (n + 1) / 2 of them,
  // and one more slot is needed for the closing null. "a b c" has n = 5 and gets 5 / 2 + 2 = 4
  // slots: three words and the null that calloc left there.
  char** words = (char**)calloc(n / 2 + 2, sizeof(char*));
  char* copy = (char*)malloc(n + 1);
  if (!words || !copy) {
    free(words);
    free(copy);
    return nullptr;
  }
  // strtok_r writes terminators into the text it splits, so it works on a copy and the command
  // string stays whole. The words returned point into that copy, which must live as long as they
  // are used.
  memcpy(copy, command, n + 1);
  int k = 0;
  char* save = nullptr;
  for (char* w = strtok_r(copy, " \t", &save); w; w = strtok_r(nullptr, " \t", &save)) words[k++] = w;
  // A command of blanks alone yields no word that could lead back to the copy, so it is released
  // here; the vector returned then holds nulls only.
  if (k == 0) free(copy);
  return words;
}

void freeCommand(char** words) {
  // Null arrives when there was no -c command or when splitCommand ran out of storage.
  if (!words) return;
  free(words[0]);
  free(words);
}

// The result of remove is dropped on purpose of the callers' logic: a file that does not exist is
// no error for them.
void removeFile(const char* path) { remove(path); }

// strchr also finds the terminating zero of its string, so c must not be '\0'; scanOptions ends
// its loop on that character before asking.
bool takesArgument(char c) { return strchr("N123Lcdfuw", c) != nullptr; }

// Stores the argument pointers without copying the text, so the argv strings have to outlive the
// run. Values are not checked here, apart from the interval of -L.
void applyArgument(ProgramRun* p, char letter, const char* argument) {
  SimulatorState& s = current();
  switch (letter) {
    case 'N':
      p->firstRun = atoiC(argument);
      break;
    case '1':
      p->multiIn = argument;
      break;
    case '2':
      p->multiHeader = argument;
      break;
    case '3':
      p->multiOut = argument;
      break;
    case 'L': {
      const double seconds = atofC(argument);
      // Zero, a negative number or a NaN fails this test and leaves the interval as it was.
      if (seconds > 0.0) {
        // Seconds become whole microseconds, rounded by the added half: 0.25 gives 250000. The
        // comparison is made in double before the cast, because 3000 seconds would be 3000000000,
        // beyond INT_MAX, and is held at INT_MAX instead.
        const double micro = seconds * 1000000.0 + 0.5;
        s.progressInterval = micro >= (double)INT_MAX ? INT_MAX : (int)micro;
      }
      break;
    }
    case 'c':
      p->command = argument;
      break;
    case 'd':
      p->defaults = argument;
      break;
    case 'f':
      // A null name stands for no final-state file; actionSimulate tests it before it asks for a
      // snapshot.
      s.finalStateFileName = strcmp(argument, "nolog") == 0 ? nullptr : (char*)argument;
      break;
    case 'u':
      p->inputSignals = argument;
      break;
    case 'w':
      p->logFile = argument;
      break;
    default:
      break;
  }
}

// Codes 1 to 4 are positions in the string "dcuw" that earlyDecision indexes with code - 1, so the
// order of both must agree. Code 5 is kept for an illegal letter. The remaining letters share 6,
// which has no message of its own and leads to the usage text.
int missingArgumentCode(char letter) {
  switch (letter) {
    case 'd':
      return 1;
    case 'c':
      return 2;
    case 'u':
      return 3;
    case 'w':
      return 4;
    default:
      return 6;
  }
}

// Counts each mention of an action, not each different one, so "-s -s" reaches 2 and is refused by
// earlyDecision just like "-s -t". With no action letter the count stays 0 and the default 's'
// holds.
void setAction(ProgramRun* p, char action) {
  p->action = action;
  p->actionLetters += 1;
}

// Option scan; answers the index of the first file word.
int scanOptions(ProgramRun* p, int argc, char** argv) {
  // Starts after the program name and stops at the first word without a leading '-'. Letters may
  // be bundled: "-tn dsin.txt" sets action t and the default weights, then answers 2, the index of
  // dsin.txt. A lone "-" is passed over without effect.
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* word = argv[i];
    for (int k = 1; word[k] != '\0'; ++k) {
      const char c = word[k];
      if (takesArgument(c)) {
        if (i + 1 < argc) {
          // Takes the next word whatever it starts with, and the increment keeps the outer loop
          // from scanning it as options. Letters after this one are dropped: in "-uv x" the x goes
          // to u, and v is not looked at.
          applyArgument(p, c, argv[++i]);
          break;  // the argument ends the word
        }
        // The scan goes on after an error, so with several errors the last one found decides the
        // code and the message.
        p->errorCode = missingArgumentCode(c);
        continue;
      }
      switch (c) {
        case 'e':
        case 'h':
        case 'i':
        case 'l':
        case 's':
        case 't':
          setAction(p, c);
          p->lastAction = c;
          break;
        case 'm':
        case 'M':
          // Multi-simulation is a variant of action s and counts as an action letter, so "-m -s"
          // is refused as two actions.
          setAction(p, 's');
          p->lastAction = 's';
          p->multi = 1;
          if (c == 'M') p->quietLog = 1;
          break;
        case 'R':
          p->perPoint = 1;
          break;
        case 'b':
          p->binary = 1;
          break;
        case 'n':
          p->defaultWeights = 1;
          break;
        case 'o':
          current().finalStateOldFormat = 1;
          break;
        case 'p':
          p->prefix = 1;
          break;
        case 'r':
          p->timerDefaults = 1;
          break;
        case 'v':
          p->verify = 1;
          break;
        default:
          p->errorCode = 5;
          p->illegalLetter = c;
          break;
      }
    }
  }
  return i;
}

// The decisions that end before the model is declared; -1 to go on.
// Help, examples and option errors leave the log file alone.
int earlyDecision(ProgramRun* p) {
  // Several actions are tested first, so this message wins over any option error. Each branch that
  // ends here goes through programFinish while p->in is still null, and answers its exit code,
  // which cannot be mistaken for the -1 that means go on.
  if (p->actionLetters > 1) {
    aprintInit(p->name, "nolog");
    startLine(p);
    aprint(2, "only ONE of the action options \"ehilst\" is allowed.\n");
    // The last action letter decides: "-s -h" prints the summary and ends with 0, "-h -s" prints
    // the same text but ends with 2.
    const bool help = p->lastAction == 'e' || p->lastAction == 'h';
    if (p->lastAction == 'e')
      examples();
    else
      usage(p);
    return programFinish(p, help, 0, help ? 0 : 2);
  }
  if (p->errorCode != 0 || p->action == 'e') {
    aprintInit(p->name, "nolog");
    startLine(p);
    char line[200];
    switch (p->errorCode) {
      case 1:
      case 2:
      case 3:
      case 4: {
        // Turns the code back into its letter: code 3 picks index 2, which is 'u'.
        const char letter = "dcuw"[p->errorCode - 1];
        // The name is cut at 100 characters so that the whole message fits into the 200 of line.
        snprintf(line, sizeof line, "%.100s: argument for option -%c is missing.\n", p->name, letter);
        aprint(2, line);
        break;
      }
      case 5:
        snprintf(line, sizeof line, "%.100s: illegal option \"%c\".\n", p->name, p->illegalLetter);
        aprint(2, line);
        break;
      default:
        break;
    }
    if (p->action == 'e')
      examples();
    else
      usage(p);
    // A request for help or examples counts as success even when an option error was reported
    // above it.
    const bool help = p->action == 'e' || p->action == 'h';
    return programFinish(p, help, 0, help ? 0 : 2);
  }
  if (p->action == 'h') {
    aprintInit(p->name, "nolog");
    startLine(p);
    usage(p);
    return programFinish(p, 1, 0, 0);
  }
  return -1;
}

const char* defaultResultName(const SimulatorState& s) { return s.settings.lform ? "dsres.mat" : "dsres.txt"; }

// Action i: the input file from the model's defaults.
int actionInput(ProgramRun* p) {
  // Runs before any input file is read: inputName is the file to write here, so a plain -i creates
  // dsin.txt from the record filled with the model's values and, when given, the -d file.
  SimulatorState& s = current();
  aquillrunXscale(p->in, (double*)s.block[QR_BLOCK_XSCALE]);
  int index = 0;
  readInputSignals(p->inputSignals, p->in, 0, &index);
  int r;
  if (s.finalStateOldFormat) {
    say(0, "... \"%.400s\" creating (quillrun input file of quillrun version 4.1).\n", p->inputName);
    r = aquillrunWriteOld(p->inputName, p->binary, "Generated by Quillrun", (const double*)s.block[QR_BLOCK_XSCALE],
                          *p->in);
  } else {
    say(0, "... \"%.400s\" creating (quillrun input file).\n", p->inputName);
    r = aquillrunWrite(p->inputName, p->binary, "Generated by Quillrun", *p->in);
  }
  if (r != 0) {
    reportAmatError();
    return programFinish(p, 0, 0, 2);
  }
  dsInitialNameClose();
  return programFinish(p, 1, 0, 0);
}

// Action t: the input record with the calculated values.
int actionTrim(ProgramRun* p, int initialResult) {
  // The format follows the -b option here, whereas simulation and linearization choose theirs by
  // the lform setting.
  const char* file = p->outputName ? p->outputName : p->binary ? "dsres.mat" : "dsres.txt";
  if (p->outputName)
    programRemoveUnlessInput(p, p->outputName);
  else {
    // Both default names are removed, not just the one about to be written, so that a result of an
    // earlier run in the other format does not remain beside the new one.
    programRemoveUnlessInput(p, "dsres.txt");
    programRemoveUnlessInput(p, "dsres.mat");
  }
  say(0, "... \"%.400s\" creating (initial value result file)\n", file);
  if (aquillrunWrite(file, p->binary, "Generated by initial value calculation of Quillrun", *p->in) != 0) {
    reportAmatError();
    return programFinish(p, 0, 0, 2);
  }
  // The record is written before this test, so a failed initial calculation still leaves its
  // values in the file while the run ends with 2. Positive results do not get here, since
  // programVerifyAndInitial turns them into 3.
  if (initialResult == -1) return programFinish(p, 0, 0, 2);
  return programFinish(p, 1, 0, 0);
}

// The removal must come before programLinearize, which writes under the same name; the file in use
// as input is spared.
int actionLinearize(ProgramRun* p) {
  SimulatorState& s = current();
  const char* file = p->outputName ? p->outputName : s.settings.lform ? "dslin.mat" : "dslin.txt";
  if (p->outputName)
    programRemoveUnlessInput(p, p->outputName);
  else {
    programRemoveUnlessInput(p, "dslin.txt");
    programRemoveUnlessInput(p, "dslin.mat");
  }
  if (programLinearize(p, file) != 0) return programFinish(p, 0, 0, 2);
  return programFinish(p, 1, 0, 0);
}

// Action s, single run.
int actionSimulate(ProgramRun* p) {
  SimulatorState& s = current();
  DsProgramState* program = dsProgram();
  const char* file = p->outputName ? p->outputName : defaultResultName(s);
  if (p->outputName)
    programRemoveUnlessInput(p, p->outputName);
  else {
    programRemoveUnlessInput(p, "dsres.txt");
    programRemoveUnlessInput(p, "dsres.mat");
  }
  const int prepared = programPrepareSimulation(p, file, 1);
  // 2 means that preparation failed before the integrator was set up, so the run ends at once. The
  // other failure, 3, skips the loop but still passes through the closing aadsbl_ call with end
  // code 2.
  if (prepared == 2) return programFinish(p, 0, 0, 2);
  int status = 2;
  int endCode = 2;
  bool failed = prepared != 0;
  if (!failed) {
    program->simulationRunning = 1;
    // An empty or reversed interval takes no step and yields a single result row in the else
    // branch.
    if (s.stopTime > s.startTime) {
      for (;;) {
        int st = 0;
        // Each pass advances the integrator and then writes one row. A non-zero state ends the
        // loop before the row is written: 2 is failure, 3 means the model ended the run, and 1 is
        // a normal end.
        aadsbs_(&st);
        if (st != 0) {
          status = st;
          break;
        }
        if (programWriteRow() != 0) {
          status = 2;
          break;
        }
        char snapshot[100];
        if (s.finalStateFileName && QINShouldWriteResultSnapshot(snapshot, sizeof snapshot, s.finalStateFileName,
                                                                 s.currentTime, s.runStopTime)) {
          // Brings the current values into the input record before it is written; without this the
          // snapshot would hold the older contents of the record.
          finalCom2aquillrun(p->in);
          if (s.finalStateOldFormat)
            aquillrunWriteOld(snapshot, s.finalStateBinary, "Snapshot generated by Quillrun",
                              (const double*)s.block[QR_BLOCK_XSCALE], *p->in);
          else
            aquillrunWrite(snapshot, s.finalStateBinary, "Snapshot generated by Quillrun", *p->in);
        }
      }
      // The closing routine gets a model-ended run as a normal end; the difference is kept in
      // status, which programFinish receives below.
      endCode = status == 3 ? 1 : status;
    } else {
      if (DriverState* d = dsDriver()) d->result.outputRequest = 1;
      status = programWriteRow() != 0 ? 2 : 1;
      endCode = status == 1 ? (GetAdditionalFlags(4) ? 1 : -9432) : 2;
      CheckForSteadyState(1);
    }
    program->simulationRunning = 0;
    dsHandlePendingTermination();
    failed = status == 2;
    // A run that the integrator ended normally still counts as failed when steady state was asked
    // for but not reached, or when the run time limit stopped it.
    if (!failed && ((s.steadyStateDetection && !s.steadyStateReached) || s.maxRunTimeReached)) failed = true;
  }
  if (s.evgrid == 1) s.resultPoints = quillrunCount(s.resultPoints, 1);
  // The same routine prints the start banner when programPrepareSimulation calls it with 0; here
  // it receives the end code, for failed runs as well.
  aadsbl_(&endCode);
  if (failed) return programFinish(p, 0, 0, 2);
  return programFinish(p, 1, status == 3, status == 1 || status == 3 ? 0 : 1);
}

}  // namespace

extern "C" {

// Packs the outcome into bits for the closing routine: 1 for success, 2 for a run ended by the
// model, so a successful run that the model ended passes 3. The answer is the exit code the caller
// asked for, unless storing the final state failed, which turns it into 2.
int programFinish(ProgramRun* p, int success, int modelEnded, int exitCode) {
  char** words = p->command ? splitCommand(p->command) : nullptr;
  // Stands in for the record when the program ends before one exists, as in earlyDecision, because
  // the closing routine takes it by value or reference and not as a pointer.
  SimulationInput empty;
  memset(&empty, 0, sizeof empty);
  quillrunClose((success ? 1 : 0) | (modelEnded ? 2 : 0), 5, p->command != nullptr, (const char* const*)words,
                p->in ? *p->in : empty);
  freeCommand(words);
  // Read after the closing call, so that a failure recorded there still changes the exit code.
  return current().finalStateFailed ? 2 : exitCode;
}

// Keeps a run such as "-t a.txt a.txt" from deleting its own input. The names are compared as
// text.
void programRemoveUnlessInput(ProgramRun* p, const char* path) {
  if (p->inputName && strcmp(p->inputName, path) == 0) return;
  removeFile(path);
}

void programRemoveReportFiles(ProgramRun* p) {
  // The files are removed once per ProgramRun; later calls with the same record leave alone what
  // has been written since.
  if (p->reportFilesRemoved) return;
  p->reportFilesRemoved = 1;
  static const char* const files[] = {"dsshare.txt", "diagnostics.txt", "diagnostics_summary.txt", "eventlog.txt",
                                      "timers.txt"};
  for (const char* f : files) programRemoveUnlessInput(p, f);
}

// Answers 0 when the inputs are set or the model has none, and a non-zero value otherwise;
// programMain stops on positive ones. indexAbscissa may stay untouched on an early return, so
// callers set it first.
int readInputSignals(const char* file, SimulationInput* in, int mode, int* indexAbscissa) {
  SimulatorState& s = current();
  if (!in || in->ni <= 0) return 1;
  DriverState* d = dsDriver();
  double t = s.currentTime;
  if (d) {
    d->inputEventTime = t;
    d->inputEventPending = 0;
  }
  if (s.nu <= 0) return 0;
  // Rows of category 5 are the inputs, and their order gives the index in U. With categories 2, 5,
  // 5 the second row fills U[0] and the third U[1]. The initial values are in place before the
  // signal file is consulted.
  int k = 0;
  for (int i = 0; i < in->ni && k < s.nu; ++i)
    if (in->initialValue[i].category == 5) s.U[k++] = in->initialValue[i].value;
  int status = 0;
  const int verbose = mode;
  aarsa1_(file, nullptr, &t, nullptr, &status, &verbose, indexAbscissa);
  if (status != 0) return status;
  double next = t;
  int jump = 0;
  int ignored = 0;
  aarsa2_(&ignored, &next, &jump);
  // A jump of the signals at or before the current time is refused, since the run could no longer
  // stop there as an event.
  if (jump && next <= t) {
    char line[300];
    snprintfC(line, (int)sizeof line,
              "Next discontinuous point (=%e) of input signals before\ncurrent time instant =%e\n", next, t);
    aprint(2, line);
    return 1;
  }
  aarsa4_(&ignored, &t, s.U);
  // Copies the inputs back with the same filter and order as the loop above, so each value returns
  // to its own row; a change to one loop must be made in the other.
  k = 0;
  for (int i = 0; i < in->ni && k < s.nu; ++i)
    if (in->initialValue[i].category == 5) in->initialValue[i].value = s.U[k++];
  return 0;
}

// Answers 0 to go on, 2 when the verify file could not be written and 3 when dsInitial gave a
// positive result. A negative result also answers 0, so the caller has to look at initialResult,
// as actionTrim does.
int programVerifyAndInitial(ProgramRun* p, const char* resultName, int* initialResult) {
  SimulatorState& s = current();
  if (p->verify) {
    say(0, "... \"%s\" creating (quillrun verify input file)\n", "dsinver.txt");
    const int r = s.finalStateOldFormat ? aquillrunWriteOld("dsinver.txt", 0, "Generated by Quillrun",
                                                            (const double*)s.block[QR_BLOCK_XSCALE], *p->in)
                                        : aquillrunWrite("dsinver.txt", 0, "Generated by Quillrun", *p->in);
    if (r != 0) {
      reportAmatError();
      return 2;
    }
  }
  double watch = 0.0;
  const int zero = 0, one = 1;
  // The call with 0 starts the watch and the one with 1 reads it, so initCpuTime covers dsInitial
  // but not the writing of the verify file.
  quillruntime2_(&zero, &watch);
  DsProgramState* program = dsProgram();
  program->modelActive = 1;
  // The flag is raised for the duration of dsInitial and then put back to its earlier value, not
  // to 0, so that a caller already inside a simulation keeps its state.
  const int running = program->simulationRunning;
  program->simulationRunning = 1;
  const int r = dsInitial(p->in, p->defaultWeights);
  program->simulationRunning = running;
  s.initCpuTime = quillruntime2_(&one, &watch);
  *initialResult = r;
  dsHandlePendingTermination();
  if (r <= 0) return 0;
  // With this flag set, a failed initialization still leaves a result file with one row. The
  // states are taken from the start vector and the other variables from the work arrays; the
  // answer is 3 whether or not the file could be opened.
  if (s.basicI && (s.basicI[QIN_I_FLAGS] & 0x10000)) {
    const char* name = resultName ? resultName : defaultResultName(s);
    const double* x0 = (const double*)s.block[QR_BLOCK_X0];
    // The null tests sit in the loop condition, so a missing array means that nothing is copied.
    for (int i = 0; x0 && s.X && i < s.nx; ++i) s.X[i] = x0[i];
    const double* work = (const double*)s.block[QR_BLOCK_DUSER];
    const int* dims = (const int*)s.block[QR_BLOCK_IUSER];
    if (work && dims) get_dsmodel_variables(s.Y, s.XD, s.W, work, dims);
    if (DriverState* d = dsDriver()) d->result.outputRequest = 1;
    if (ds_res_init(name, p->indexAbscissa) == 0) {
      say(0, "... \"%.140s\" creating (simulation result file)\n", name);
      ds_res_start();
      ds_res_write();
      ds_res_close();
    }
  }
  return 3;
}

int programLinearize(ProgramRun* p, const char* file) {
  SimulatorState& s = current();
  ALin lin;
  aLinInit(&lin);
  if (dsLin(p->in, &lin) != 0) return 1;
  say(0, "... \"%.400s\" creating (result of linearization)\n", file);
  const int r = aLinWrite(file, s.settings.lform ? 1 : 0, "Generated by Quillrun", lin);
  aLinDelete(&lin);
  if (r != 0) {
    reportAmatError();
    return 1;
  }
  // Reached after a successful write only. Clearing lres marks that no simulation results are to
  // be written, the same setting that programPrepareSimulation reports.
  s.runPhase = 1;
  s.initialized = 1;
  s.settings.lres = 0;
  return 0;
}

// Answers 0 when the run can start, 2 for a failure before the integrator set-up and 3 when
// aadsbi_ itself fails; actionSimulate treats the two differently.
int programPrepareSimulation(ProgramRun* p, const char* resultName, int startBanner) {
  SimulatorState& s = current();
  if (!GetAdditionalFlags(5)) {
    if (s.settings.lres == 0)
      say(0, "results will NOT be written to file \"%.400s\", because \"lres=0\".\n", resultName);
    else
      say(0, "... \"%.400s\" creating (simulation result file)\n", resultName);
  }
  if (ds_res_init(resultName, p->indexAbscissa) != 0) return 2;
  ZadOrara share;
  // Initialized in any case, but filled only for the info file or for grid 5, the two uses below.
  zadOraraInit(&share);
  char** names = nullptr;
  if (s.settings.lshare == 1 || s.grid == 5) {
    share.ndp = s.input.ndp;
    share.nip = s.input.nip;
    share.nlp = s.input.nlp;
    share.memkey = s.memkey;
    names = aadcp_getPname();
    share.param_names = names;
    int n = 0;
    share.res_names = aadcs_getRname(&n);
    share.nres = n;
    share.param = (double*)s.block[QR_BLOCK_DP];
  }
  int failed = 0;
  if (s.settings.lshare == 1) {
    say(0, "... \"%s\" creating (shared memory info-file)\n", "dsshare.txt");
    if (zadOraraWrite("dsshare.txt", "Generated by Quillrun", share) != 0) failed = 1;
  }
  if (!failed && s.grid == 5) {
    const double experiment[8] = {s.startTime, s.stopTime,  s.increment,         (double)s.nInterval,
                                  s.tolerance, s.fixedStep, (double)s.algorithm, 0.0};
    // The debug level counts only while bit 0 of debug is set; otherwise the timer gets 0.
    const int debugLevel = (s.debug & 1) ? s.pdebug : 0;
    const double* parameters = (s.np > 0) ? (const double*)s.block[QR_BLOCK_DP] : nullptr;
    if (udsTimerInit(s.shared, debugLevel, experiment, parameters, s.tscale, s.increment, &share) != 0) failed = 1;
  }
  // share.param_names points to this array, so it is freed after both the info file and the timer
  // set-up have used it. On the path without shared data it is null, which free accepts.
  free(names);
  if (failed) return 2;
  if (initialize_sparse_and_DAE_fixdata(p->in->nx) != 0) {
    startLine(p);
    usage(p);
    return 2;
  }
  negate_unbounded_scales(p->in);
  int err = 0;
  aadsbi_(&err);
  if (err != 0) return 3;
  s.initialized = 1;
  QINInitializeResultSnapshots(s.grid, s.finalStateFileName, s.increment, s.startTime);
  // Both flags are cleared for each run, because actionSimulate judges success by them and a value
  // from an earlier run would count against this one.
  s.steadyStateReached = 0;
  s.maxRunTimeReached = 0;
  // Without the banner the result file is started directly by ds_res_start.
  if (startBanner) {
    const int zero = 0;
    aadsbl_(&zero);
  } else {
    ds_res_start();
  }
  return 0;
}

// Non-zero means that the row could not be written, and actionSimulate then ends the run with
// status 2.
int programWriteRow(void) { return ds_res_write(); }

int quillrunMain(int argc, char** argv) { return quillrunMainModel(argc, argv, nullptr); }

int quillrunMainModel(int argc, char** argv, QuillrunCallbacks* callbacks) {
  return quillrunMainModelWCallbacks(argc, argv, callbacks, nullptr);
}

int quillrunMainModelWCallbacks(int argc, char** argv, QuillrunCallbacks* callbacks, StepHook* stepHook) {
  // The sink is replaced for the length of the program only. programMain leaves by return on each
  // of its paths, so the previous sink is put back and a host calling this function keeps its own.
  const QinLineSink previous = qinSetLineSink(modelLine);
  const int exitCode = programMain(argc, argv, callbacks, stepHook);
  qinSetLineSink(previous);
  return exitCode;
}

}  // extern "C"

namespace {

int programMain(int argc, char** argv, QuillrunCallbacks* callbacks, StepHook* stepHook) {
  (void)callbacks;  // the external-library list is always the model's own
  // Must precede current(), which dereferences the simulator this call provides.
  initializeThreadQuillrunSimulator();
  SimulatorState& s = current();
  dsProgramReset();
  dsProgram()->timerClose = udsTimerClose;
  if (stepHook) {
    copiedStepHook = *stepHook;
    s.stepEventHook2 = answerNoStepEvent;
  }
  s.runPhase = 0;
  s.libraryList = nullptr;
  s.blockNumber = 1;
  ProgramRun run;
  // Zero is the right start for the flags, counters and pointers; the lines after it set the
  // fields whose default is something else.
  memset(&run, 0, sizeof run);
  ProgramRun* p = &run;
  p->action = 's';
  p->firstRun = -1;
  p->multiIn = "multIn.csv";
  p->multiHeader = "multOutHeader.csv";
  p->multiOut = "multOut.csv";
  p->logFile = "dslog.txt";
  p->name = (argc > 0 && argv[0]) ? aprintGetFile(argv[0]) : "quillrun";
  dsInstallSignalHandlers();
  // Cleared before the scan, because -o sets it to 1 there.
  s.finalStateOldFormat = 0;

  const int firstFile = scanOptions(p, argc, argv);
  const int early = earlyDecision(p);
  // No input record exists yet, so this path and the other plain returns above its creation have
  // nothing to release.
  if (early >= 0) return early;

  // channel and banner
  aprintInit(p->name, p->logFile);
  dsInstallSignalHandlers();
  if (!GetAdditionalFlags(5)) startLine(p);
  const QinModelInfo* info = qinModelInfo();
  if (info && info->modelIdentifier && info->modelIdentifier[0])
    say(0, "... \"%.400s\"%s\n", info->modelIdentifier, p->action == 's' ? " simulating" : "");
  if (p->prefix) aprintShare();

  // file names
  const int files = argc - firstFile;
  if (files > 2) {
    say(0, "%s: more than two file names given\n\n", p->name);
    startLine(p);
    usage(p);
    return programFinish(p, 0, 0, 2);
  }
  p->inputName = files >= 1 ? argv[firstFile] : "dsin.txt";
  p->outputName = files == 2 ? argv[firstFile + 1] : nullptr;

  // model declaration
  int block = 1, option = -1, err = 0;
  // The trailing 4 is the length of "++++", passed as Fortran calls expect it after the ordinary
  // arguments.
  aadsbb_(&block, &option, "++++", &err, 4);
  if (err != 0) {
    // Drops the name so that the closing routine finds no final-state file to write for a model
    // that was not declared.
    s.finalStateFileName = nullptr;
    return programFinish(p, 0, 0, 2);
  }

  // input record: the kernel's defaults, the defaults file, the input file
  if (p->timerDefaults) {
    // Set in the simulator state before com2aquillrun builds the record from it; later they would
    // miss the record.
    s.grid = 5;
    s.shared = 1;
    s.increment = 0.1;
    s.nInterval = 0;
    s.algorithm = 11;
    s.settings.lshare = 1;
  }
  SimulationInput borrowed;
  memset(&borrowed, 0, sizeof borrowed);
  com2aquillrun(&borrowed);
  // The program works on its own copy, which the input files may overwrite and which is released
  // at the end; borrowed is not freed here.
  p->in = aquillrunCopy(&borrowed);
  if (!p->in) {
    aprint(2, "Not enough storage for the input record.\n");
    return programFinish(p, 0, 0, 2);
  }
  int exitCode = 0;
  // The defaults file is read into the record over the model's values, and the input file later
  // over both, so the later source wins.
  if (p->defaults) {
    if (!GetAdditionalFlags(5)) say(0, "... \"%.400s\" loading (quillrun default input file)\n", p->defaults);
    if (!aquillrunRead(p->defaults, p->in)) {
      reportAmatError();
      exitCode = programFinish(p, 0, 0, 2);
      goto done;
    }
  }
  // Branches off before the input file is loaded, since this action creates it.
  if (p->action == 'i') {
    exitCode = actionInput(p);
    goto done;
  }

  // reading the input
  QuillrunEnsureDLLLoaded(s.libraryList, &s.libraryHandles, 1, nullptr);
  dsInstallSignalHandlers();
  if (!GetAdditionalFlags(5)) say(0, "... \"%.400s\" loading (quillrun input file)\n", p->inputName);
  if (!aquillrunRead(p->inputName, p->in)) {
    reportAmatError();
    exitCode = programFinish(p, 0, 0, 2);
    goto done;
  }
  if (p->multi) {
    exitCode = quillrunMulti(p);
    goto done;
  }
  {
    // The enclosing braces matter: the variables initialized inside go out of scope before the
    // label done, and C++ does not allow a goto into the scope of a variable past its
    // initialization.
    StartOneSimulationTotalTimer();
    aquillrun2com(p->in);
    int index = 0;
    if (readInputSignals(p->inputSignals, p->in, 1, &index) > 0) {
      exitCode = programFinish(p, 0, 0, 2);
      goto done;
    }
    p->indexAbscissa = index;
    int checked = 0;
    aadsbc_(&checked);
    if (checked != 0) {
      exitCode = programFinish(p, 0, 0, 2);
      goto done;
    }
    programRemoveReportFiles(p);
    const char* resultName = p->outputName ? p->outputName : defaultResultName(s);
    int initialResult = 0;
    const int v = programVerifyAndInitial(p, resultName, &initialResult);
    if (v != 0) {
      exitCode = programFinish(p, 0, 0, 2);
      goto done;
    }
    if (p->action == 't')
      exitCode = actionTrim(p, initialResult);
    else if (p->action == 'l')
      exitCode = actionLinearize(p);
    else
      exitCode = actionSimulate(p);
  }
done:
  // Every path that reached done has already called programFinish, which reads the record, so it
  // can go now: first its contents, then the structure itself.
  aquillrunDel(p->in);
  free(p->in);
  p->in = nullptr;
  dsProgram()->signalHandlersInstalled = 0;
  return exitCode;
}

}  // namespace
