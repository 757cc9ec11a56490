/* The standalone program: a command line of single-letter options and at
 * most two file names, one action (write an input file, initial values,
 * linearisation, simulation) or a multi-simulation over a table of
 * parameter rows, and the exit code 0, 1 or 2.  A stand-alone executable
 * calls quillrunMain from its main; no FMI function reaches these entries. */
#ifndef QIN_QUILLRUN_PROGRAM_H
#define QIN_QUILLRUN_PROGRAM_H

#include <stdio.h>

#include "quillrun.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque host step hook: only its presence matters (the block then asks for
 * step events). */
typedef struct StepHook {
  void* first;
  void* second;
} StepHook;

int quillrunMain(int argc, char** argv);
int quillrunMainModel(int argc, char** argv, QuillrunCallbacks* callbacks);
int quillrunMainModelWCallbacks(int argc, char** argv, QuillrunCallbacks* callbacks, StepHook* stepHook);

/* Input signals for the program's input record: mode 0 while generating
 * an input file, 1 before a run.  0 (or a negative reader status) go on,
 * positive failure. */
int readInputSignals(const char* file, SimulationInput* in, int mode, int* indexAbscissa);

/* ---- between the single run and the multi-simulation ------------------------------- */

typedef struct ProgramRun {
  char action; /* e h i l s t */
  int actionLetters;
  char lastAction;
  int multi, quietLog, perPoint;
  int firstRun; /* -1: none */
  const char *multiIn, *multiHeader, *multiOut;
  int binary;
  const char* command;
  const char* defaults;
  int defaultWeights, prefix, timerDefaults, verify;
  const char* inputSignals;
  const char* logFile;
  int errorCode;
  char illegalLetter;
  const char* name;
  const char* inputName;
  const char* outputName;
  SimulationInput* in;
  int indexAbscissa;
  int reportFilesRemoved;
  char** commandWords;
} ProgramRun;

/* Closing of the program: quillrunClose in success (1) or failure (0) mode,
 * modelEnded adds the ended-by-the-model sentence; answers exitCode. */
int programFinish(ProgramRun* p, int success, int modelEnded, int exitCode);
/* Removes the report files of a run (once). */
void programRemoveReportFiles(ProgramRun* p);
/* Removes path unless it names the input file. */
void programRemoveUnlessInput(ProgramRun* p, const char* path);
/* Verify file and initial values (single run and every multi-simulation
 * run): 0 go on, 2 verify file failed, 3 initial values failed (the
 * one-row result file already written when asked for), -1 action t with
 * the iteration limit (go on, then fail). */
int programVerifyAndInitial(ProgramRun* p, const char* resultName, int* initialResult);
/* The linearisation into file; 0 or 1 (failure reported). */
int programLinearize(ProgramRun* p, const char* file);
/* Result file, shared-memory file, timer and run set-up of a simulation:
 * 0 ready, 2 failure before the run (exit 2), 3 run initialisation failed. */
int programPrepareSimulation(ProgramRun* p, const char* resultName, int startBanner);
/* The result row; 0 or 1. */
int programWriteRow(void);

/* Multi-simulation after the input file was read; the exit code. */
int quillrunMulti(ProgramRun* p);

#ifdef __cplusplus
}
#endif

#endif
