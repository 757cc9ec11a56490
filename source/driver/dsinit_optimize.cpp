// Initial values by optimisation: the criterion and residues of scaled
// deviations, the loop with the min-max SQP and the reports of the problem.
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "amat.h"
#include "dsdriver.h"
#include "qin_runtime.h"
#include "quillrun.h"
#include "rpmmos.h"

namespace {

// Finds initial values by optimisation: the residues become constraint rows, and a weighted sum of
// squared deviations from the desired tuners and outputs is the criterion. dsInitialOptimize loops
// between the model, evaluated at the current tuners, and rpmmos_, which takes the resulting
// residues and criterion and answers with new tuners. The criterion is stored behind the residues,
// at index nResidue, so p->residue needs nResidue + 1 entries. After a run, dsInitialHandleEvent
// decides whether an event calls for another. The reports share the buffer p->message, and names
// must be measured before the tuner table is printed.
SimulatorState& S() { return *quillrunCurrentSimulator(); }

const int kMaxRuns = 11;
const int kIterationLimit = 200;
const double kFailedCriterion = 1e100;

// Statuses of the optimiser read from the rp error number, and the end at a
// point where the model could not be evaluated.
enum { kIterationLimitReached = -1, kModelFailed = -2 };

void say(InitialValueProblem* p, int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Text that does not fit p->message is cut by vsnprintf. Arguments must not point into p->message,
// which is overwritten while they are read.
void say(InitialValueProblem* p, int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(p->message, sizeof p->message, format, args);
  va_end(args);
  aprint(severity, p->message);
}

// The scaled deviation of v from its reference r.
double deviation(double v, double r, double s) { return fabs(r) > 1e-4 * s ? v / r - 1.0 : (v - r) / s; }

// The outputs are read through pointers, so the model must have been evaluated at the present
// tuners first. With weight 2, scale 1, tuner 1.1 and desired value 1.0 the deviation is 0.1,
// which adds 0.02 to the sum.
double criterion(const InitialValueProblem* p) {
  double sum = 0.0;
  for (int i = 0; i < p->nTuner; ++i) {
    const double d = deviation(p->tuner[i], p->desiredTuner[i], p->tunerScale[i]);
    sum += p->tunerWeight[i] * (d * d);
  }
  for (int j = 0; j < p->nDesired; ++j) {
    // A desired value of 0 cannot serve as divisor, so deviation divides by the scale instead:
    // output 0.5 at scale 10 counts as 0.05.
    const double d = deviation(*p->desiredPointer[j], p->desiredOutput[j], p->outputScale[j]);
    sum += p->outputWeight[j] * (d * d);
  }
  return sum;
}

// True for a tuner whose bounds form a real range inside plus or minus 1e30. Both conversions
// around rpmmos_ ask this same question, so a tuner is either mapped there and back or keeps its
// own units throughout.
bool scaled(const InitialValueProblem* p, int i) {
  return p->tunerMin[i] < p->tunerMax[i] && p->tunerMax[i] < 1e30 && p->tunerMin[i] > -1e30;
}

// A null list or a null entry becomes an empty name, so %s gets a string either way.
const char* name(const char* const* names, int i) { return names && names[i] ? names[i] : ""; }

// Widths of the name columns, at most what a message line can hold.
int width(int longest, int least) {
  const int w = longest > least ? longest : least;
  // The cap equals the .400s precision in the row formats, so a longer name is cut instead of
  // pushing the columns out of line.
  return w > 400 ? 400 : w;
}

void writeVector(AmatPutFile* file, const char* heading, const char* matrixName, const double* values, int n,
                 const char* const* names) {
  aprint(0, heading);
  AmatMatrix m;
  memset(&m, 0, sizeof m);
  // The matrix only borrows the name and the values; the casts drop const to fit the struct.
  m.name = (char*)matrixName;
  m.nrow = n;
  m.ncol = 1;
  m.type = doubleMatrix;
  m.data = (void*)values;
  if (names)
    amatPutMatrixD(file, nullptr, names, 4, m);
  else
    amatPutMatrix(file, m);
}

}  // namespace

extern "C" {

// Callers test bit 256 for the data dump, 64 for the long success report and 192 for the traces.
// As 192 is 128 + 64, bit 64 alone also turns the traces on.
int dsInitialDebugWord(void) {
  const int type = 2;
  int value = 0, err = 0;
  blosii_(&type, &value, &err);
  return value;
}

// Missing names count as length 0. The two lengths set the column widths in dsInitialPrintTuners,
// so this has to run before the first table.
void dsInitialMeasureNames(InitialValueProblem* p) {
  p->maxTunerNameLength = p->maxResidueNameLength = 0;
  for (int i = 0; i < p->nTuner; ++i) {
    const int len = p->tunerNames && p->tunerNames[i] ? (int)strlen(p->tunerNames[i]) : 0;
    if (len > p->maxTunerNameLength) p->maxTunerNameLength = len;
  }
  for (int i = 0; i < p->nResidue; ++i) {
    const int len = p->residueNames && p->residueNames[i] ? (int)strlen(p->residueNames[i]) : 0;
    if (len > p->maxResidueNameLength) p->maxResidueNameLength = len;
  }
}

// Formats are built in two steps: the first snprintf writes the widths and turns %% into %, so a
// width of 6 yields %-6s for the second. Rows pair tuner and residue of the same index; further
// tuners get rows of their own, while residues beyond the number of tuners are not listed.
void dsInitialPrintTuners(int withCriterion, InitialValueProblem* p) {
  const int wT = width(p->maxTunerNameLength, 6), wR = width(p->maxResidueNameLength, 13);
  char format[128];
  snprintf(format, sizeof format, "    %%-%ds    values      |tuner-initial| | %%-%ds  residue values\n", wT, wR);
  snprintf(p->message, sizeof p->message, format, "tuners", "residues from");
  aprint(0, p->message);
  // The rule: dashes from the fifth character through the terminating zero.
  size_t end = strlen(p->message);
  // Leaves room for the newline and the terminator after the dashes. With a buffer of 1000 and a
  // text of 999 characters, end becomes 997, the newline goes to 998 and the terminator to 999.
  if (end + 2 >= sizeof p->message) end = sizeof p->message - 3;
  for (size_t k = 4; k <= end; ++k) p->message[k] = '-';
  p->message[end + 1] = '\n';
  p->message[end + 2] = '\0';
  aprint(0, p->message);
  snprintf(format, sizeof format, "    %%-%d.400s %%14.6e %%14.6e  |  %%-%d.400s %%14.6e\n", wT, wR);
  int i = 0;
  for (; i < p->nResidue && i < p->nTuner; ++i) {
    snprintf(p->message, sizeof p->message, format, name(p->tunerNames, i), p->tuner[i],
             fabs(p->tuner[i] - p->desiredTuner[i]), name(p->residueNames, i), p->residue[i]);
    aprint(0, p->message);
  }
  snprintf(format, sizeof format, "    %%-%d.400s %%14.6e %%14.6e  |\n", wT);
  for (; i < p->nTuner; ++i) {
    snprintf(p->message, sizeof p->message, format, name(p->tunerNames, i), p->tuner[i],
             fabs(p->tuner[i] - p->desiredTuner[i]));
    aprint(0, p->message);
  }
  // Pass 1 only after the optimiser loop has filled the entry behind the residues; the equation
  // solver passes 0.
  if (withCriterion == 1) say(p, 0, "    scaled criteria = %e\n", p->residue[p->nResidue]);
}

void dsInitialPrint(InitialValueProblem* p) {
  say(p, 0, "\nInitial value data structure:\n\n");
  say(p, 0,
      "  number of tuners           : %d\n  number of residue equations: %d\n  number of desired values   : %d\n\n",
      p->nTuner, p->nResidue, p->nDesired);
  AmatPutFile file;
  memset(&file, 0, sizeof file);
  amatPutConnect(aprintGetStream(), "????", &file);
  const int nT = p->nTuner, nR = p->nResidue, nD = p->nDesired;
  const char* const* tn = p->tunerNames;
  const char* const* rn = p->residueNames;
  // One buffer serves both lists of values read through pointers, hence the larger count, and at
  // least one element. If it cannot be had, just those two lists are left out.
  const int64_t count = nR > nD ? nR : nD;
  double* current = (double*)malloc((size_t)(count > 0 ? count : 1) * sizeof(double));
  writeVector(&file, "\n... Initial tuner values:\n", "tuner", p->tuner, nT, tn);
  writeVector(&file, "\n... Magnitude of Tuners for optimization:\n", "tunerScale", p->tunerScale, nT, tn);
  writeVector(&file, "\n... Tuner weights for optimization:\n", "tunerWeight", p->tunerWeight, nT, tn);
  writeVector(&file, "\n... Desired tuner values for optimization:\n", "desiredTuner", p->desiredTuner, nT, tn);
  writeVector(&file, "\n... Minimum tuner values for optimization:\n", "tunerMin", p->tunerMin, nT, tn);
  writeVector(&file, "\n... Maximum tuner values for optimization:\n", "tunerMax", p->tunerMax, nT, tn);
  if (current) {
    for (int i = 0; i < nR; ++i) current[i] = *p->residuePointer[i];
    writeVector(&file, "\n... Initial values of FIXED explicit solvable variables (der(x), y):\n", "fixedOutputPointer",
                current, nR, rn);
  }
  writeVector(&file, "\n... Magnitude of FIXED explicit solvable variables:\n", "residueScale", p->residueScale, nR,
              rn);
  writeVector(&file, "\n... Required values of FIXED explicit solvable variables:\n", "fixedOutput", p->fixedOutput, nR,
              rn);
  writeVector(&file, "\n... Initial residue values:\n", "residue", p->residue, nR, rn);
  if (current) {
    for (int j = 0; j < nD; ++j) current[j] = *p->desiredPointer[j];
    writeVector(&file, "\n... Initial values of DESIRED explicit solvable variables (der(x), y):\n",
                "desiredOutputPointer", current, nD, nullptr);
  }
  writeVector(&file, "\n... Pre-defined values of DESIRED explicit solvable variables:\n", "desiredOutput",
              p->desiredOutput, nD, nullptr);
  writeVector(&file, "\n... Magnitude of DESIRED explicit solvable variables for optimization:\n", "outputScale",
              p->outputScale, nD, nullptr);
  writeVector(&file, "\n... Weights of DESIRED explicit solvable variables:\n", "outputWeight", p->outputWeight, nD,
              nullptr);
  free(current);
}

// Reads the live model variables, so it belongs after a successful evaluation. The criterion's
// entry is left alone.
void dsInitialResidues(InitialValueProblem* p) {
  for (int i = 0; i < p->nResidue; ++i)
    p->residue[i] = deviation(*p->residuePointer[i], p->fixedOutput[i], p->residueScale[i]);
}

// Returns 0 when solved, -1 when the iteration limit was reached and 1 for other failures, lack of
// memory included. p->tuner is both the start point and the result, and keeps the last point on
// failure.
int dsInitialOptimize(InitialValueProblem* p) {
  const int n = p->nTuner, nR = p->nResidue, m = nR + 1;
  const int64_t nDouble = rpmmosWorkLength(n, m), nInt = rpmmosIntWorkLength(n, m) + m;
  // Keeps the byte counts given to calloc from overflowing size_t; the limit for doubles is
  // stricter than ints need.
  const int64_t limit = (int64_t)(SIZE_MAX / 2 / sizeof(double));
  double* w = nDouble < limit ? (double*)calloc((size_t)nDouble, sizeof(double)) : nullptr;
  int* iw = nInt < limit ? (int*)calloc((size_t)nInt, sizeof(int)) : nullptr;
  if (!w || !iw) {
    free(w);
    free(iw);
    say(p, 2,
        "Not enough memory for %lld double and %lld int values\nfor initial value problem (optimization with %d "
        "tuners)\n",
        (long long)nDouble, (long long)nInt, n);
    return 1;
  }
  // The m extra integers at the tail of iw hold the row types. With three residues they are 2, 2,
  // 2 and 0, the last one for the criterion.
  int* const types = iw + (nInt - m);
  for (int i = 0; i < nR; ++i) types[i] = 2;
  types[nR] = 0;
  for (int i = 0; i < n; ++i) {
    const bool range = p->tunerMax[i] > p->tunerMin[i];
    p->tunerLower[i] = range ? -1.0 : -1e20;
    p->tunerUpper[i] = range ? 1.0 : 1e20;
    p->tunerOnes[i] = 1.0;
  }
  SimulatorState& s = S();
  int status = 0, mode = 0, iterations = 0, calls = 0, debug = 0;
  bool afterCall = false, failed = false;
  // Each further run follows an event and starts from the tuners reached so far, with mode 0 to
  // start the optimiser afresh. After the last permitted run the loop ends even if an event
  // occurred.
  for (int run = 1; run <= kMaxRuns; ++run) {
    dsInitialHandleEventInit();
    debug = dsInitialDebugWord();
    mode = 0;
    // Goes in as the limit and is read back as the count of iterations, so it must be set again
    // for each run.
    iterations = kIterationLimit;
    status = 0;
    dsInitialMeasureNames(p);
    // Cleared so that an error left from an earlier run is not taken for one of this run.
    s.optimizerErrorNumber = 0;
    calls = 0;
    for (;;) {
      afterCall = false;
      // Evaluating before the end test below means that a normal finish leaves residues and
      // criterion that belong to the final tuners.
      failed = dsInitialEvaluteModel(0, p) != 0;
      if (failed) {
        if (debug & 192) say(p, 0, "\n... Communicating error to optimizer: %d\n", calls);
        // Zero residues with a huge criterion make the failed point look feasible but very poor,
        // which steers the optimiser elsewhere.
        for (int i = 0; i < nR; ++i) p->residue[i] = 0.0;
        p->residue[nR] = kFailedCriterion;
      } else {
        dsInitialResidues(p);
        p->residue[nR] = criterion(p);
      }
      if (mode > 3 || status == kIterationLimitReached) break;
      if (calls == 0 && (debug & 256)) dsInitialPrint(p);
      if (calls == 1 && (debug & 192)) {
        say(p, 0, "\n... initial call of optimizer for initial value calculation\n");
        dsInitialPrintTuners(1, p);
      }
      if (mode == 1 && (debug & 192)) {
        say(p, 0, "\n... iteration %d of initial value calculation\n", iterations);
        dsInitialPrintTuners(1, p);
      }
      // The optimiser gets residues shifted by one, so a satisfied equation arrives as 1.0. The
      // next evaluation overwrites the shift.
      for (int i = 0; i < nR; ++i) p->residue[i] += 1.0;
      ++calls;
      // Maps the range to -1..1 for the optimiser: with bounds 0 and 10, tuner 7.5 becomes (15 - 0
      // - 10) / 10 = 0.5. The inverse below gives (0 + 10 + 10 * 0.5) / 2 = 7.5, and must come
      // before the model is evaluated again.
      for (int i = 0; i < n; ++i)
        if (scaled(p, i))
          p->tuner[i] = (2.0 * p->tuner[i] - p->tunerMin[i] - p->tunerMax[i]) / (p->tunerMax[i] - p->tunerMin[i]);
      const double factor = 0.0;
      const int gradientMode = 1, output = 1;
      rpmmos_(p->tuner, &n, p->residue, &m, types, &p->tolerance, &iterations, &factor, p->tunerOnes, p->tunerLower,
              p->tunerUpper, &gradientMode, &output, &mode, w, iw);
      for (int i = 0; i < n; ++i)
        if (scaled(p, i))
          p->tuner[i] = (p->tunerMin[i] + p->tunerMax[i] + (p->tunerMax[i] - p->tunerMin[i]) * p->tuner[i]) / 2.0;
      afterCall = true;
      status = s.optimizerErrorNumber;
      // These codes count as the iteration limit and let the loop evaluate the last point once
      // more before it ends. Other positive codes leave at once.
      if (status == 5 || status == 8 || status == 13)
        status = kIterationLimitReached;
      else if (status > 0)
        break;
    }
    int eventFlag = 0;
    dsInitialHandleEvent(&eventFlag, p);
    if (!eventFlag) break;
  }
  // Leaving directly after rpmmos_ skips the fresh evaluation, so the shift by one is still in the
  // residues and has to be undone before they are summed and printed.
  if (afterCall && status > 0)
    for (int i = 0; i < nR; ++i) p->residue[i] -= 1.0;
  // a point the model cannot be evaluated at is no solution, whatever the
  // optimiser says (a model failing everywhere looks satisfied to it)
  if (failed && status <= 0) status = kModelFailed;
  double norm = 0.0;
  for (int i = 0; i < nR; ++i) norm += fabs(p->residue[i]);
  const double value = p->residue[nR];
  int result = 0;
  if (status == 0) {
    if (debug & 64) {
      say(p, 0, "\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n");
      dsInitialPrintTuners(1, p);
      say(p, 0,
          "  Number of iterations for optimization            = %d\n  Number of model evaluations                    "
          "  = %d\n  Value of scaled criteria                         = %e\n  Norm of scaled residue vector (should "
          "be near 0) = %e\n\n",
          iterations, calls, value, norm);
    } else {
      say(p, 0, "... initial value problem successfully solved\n    (%d iterations, %d model evaluations)\n",
          iterations, calls);
    }
  } else {
    say(p, 0, "\n... Solution to initial value problem found so far (before error occured):\n");
    dsInitialPrintTuners(1, p);
    const char* reason = "";
    // A buffer of its own, because say formats the reason into p->message.
    char limitText[128];
    switch (status) {
      case kIterationLimitReached:
        snprintf(limitText, sizeof limitText, "  Number of iterations (=%d) exceeded maximum number of iterations.\n",
                 iterations);
        reason = limitText;
        break;
      case 6:
      case 16:
        reason = "  Initial value problem not well-defined\n  (equality constraints are incompatible)\n";
        break;
      case 7:
      case 9:
      case 14:
        reason = "  Initial value problem not well-defined (residue equations singular)\n";
        break;
      case 10:
        reason = "  Positive directional derivative\n";
        break;
      case 11:
        reason = "  Division by zero in LDL update\n";
        break;
      case kModelFailed:
        break;  // the model has reported its failure
      default:
        aprint(2, amatError);
        break;
    }
    say(p, 2,
        "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for optimization            = %d\n  "
        "Number of model evaluations                      = %d\n  Value of scaled criteria                         "
        "= %e\n  Norm of scaled residue vector (should be near 0) = %e\n%s",
        iterations, calls, value, norm, reason);
    result = status == kIterationLimitReached ? -1 : 1;
  }
  free(w);
  free(iw);
  return result;
}

}  // extern "C"
