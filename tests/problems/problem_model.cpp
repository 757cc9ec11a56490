/*
 * Supplies the model side of the simulator interface for a few small built-in problems, one of
 * which is active at a time. qproblemSelect sets gProblem and rebuilds gInfo, and the sizes, names
 * and start values are then taken from these two globals. The start values also put the problem
 * number into DP[0], and equations_ chooses its branch by that parameter, not by gProblem. A
 * change of problem therefore reaches the equations only once DP has been filled again by one of
 * the declare functions.
 */
#include "problem_model.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "dsdriver.h"
#include "qin_kernel.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// Slot 0 of DP carries the problem number; what slots 1 to 3 hold depends on the problem.
enum { kProblem = 0, kP1 = 1, kP2 = 2, kP3 = 3, kNp = 4 };

int gProblem = QPROBLEM_BALL;

QinModelInfo makeInfo(int problem) {
  QinModelInfo m{};
  m.modelIdentifier = "QinProblems";
  m.guid = "{3f6c2a71-52d8-4b0e-a1c4-9e7d05b8f214}";
  m.np = kNp;
  switch (problem) {
    case QPROBLEM_BALL:
      m.nx = 2;
      m.nrel = m.nrel2 = 1;
      m.ny = 0;
      break;
    case QPROBLEM_LAG:
      m.nx = 1, m.nu = 1, m.ny = 1;
      break;
    case QPROBLEM_STATIC:
      m.nu = 1, m.ny = 1;
      break;
    case QPROBLEM_CHAIN:
      m.nx = QPROBLEM_CHAIN_STATES;
      break;
    case QPROBLEM_ROBER_DAE:
      m.nx = 3;
      m.dae = 1;
      break;
    default:
      m.nx = 3;
      break;
  }
  // Stays after the switch, since it copies whichever nx was chosen there.
  m.nx2 = m.nx;
  m.nStringVars = 1;
  m.QNLmax = 1;
  m.nPre = 1;
  m.nScratchReal = 1;
  m.nScratchInt = 1;
  m.nDiscretePairs = 1;
  m.nExternalObjects = 1;
  m.nDelayBuffers = 1;
  m.bufferSize = 8;
  return m;
}

// Built for the same problem gProblem starts with; the two must agree, because the naming loop
// takes its count from gInfo and its row from gProblem.
QinModelInfo gInfo = makeInfo(QPROBLEM_BALL);

void start(int problem, double* X, double* DP) {
  // Rows are indexed by problem number, so their order must follow the QPROBLEM enum and row 0 is
  // only a filler. Any number above 6 would read past the table.
  static const double kParameters[7][kNp] = {{0, 0, 0, 0},
                                             {QPROBLEM_BALL, 9.81, 0.8, 1.0},
                                             {QPROBLEM_LAG, 0.5, 0, 0},
                                             {QPROBLEM_STATIC, 0, 0, 0},
                                             {QPROBLEM_ROBER, 0, 0, 0},
                                             {QPROBLEM_CHAIN, 0, 0, 0},
                                             {QPROBLEM_ROBER_DAE, 0, 0, 0}};
  if (DP)
    for (int i = 0; i < kNp; ++i) DP[i] = kParameters[problem][i];
  if (!X) return;
  // The start height comes from the table, not from DP, so changing DP[3] afterwards does not move
  // X[0]. The ball starts at h = 1.0, v = 0.
  if (problem == QPROBLEM_BALL) X[0] = kParameters[problem][kP3], X[1] = 0.0;
  if (problem == QPROBLEM_LAG) X[0] = 0.0;
  if (problem == QPROBLEM_ROBER || problem == QPROBLEM_ROBER_DAE) X[0] = 1.0, X[1] = X[2] = 0.0;
  if (problem == QPROBLEM_CHAIN)
    for (int i = 0; i < QPROBLEM_CHAIN_STATES; ++i) X[i] = 0.0;
}

void scalar(void (*declare)(const char*, const char*, int, int), const char* name) {
  declare(name, "", (int)strlen(name), 0);
}

}  // namespace

extern "C" {

void qproblemSelect(int problem) {
  gProblem = problem;
  // Overwrites gInfo in place: a pointer already obtained from qinModelInfo stays valid but shows
  // the new sizes.
  gInfo = makeInfo(problem);
}

const QinModelInfo* qinModelInfo(void) { return &gInfo; }

void qinModelInitImage(InstanceData*) {}

void qinDescribeNames(void) {
  static const char* const states[7][3] = {{}, {"h", "v"}, {"x"}, {}, {"y1", "y2", "y3"}, {}, {"y1", "y2", "y3"}};
  static const char* const derivatives[7][3] = {{},
                                                {"der(h)", "der(v)"},
                                                {"der(x)"},
                                                {},
                                                {"der(y1)", "der(y2)", "der(y3)"},
                                                {},
                                                {"der(y1)", "der(y2)", "der(y3)"}};
  for (int i = 0; i < gInfo.nx; ++i) {
    // The chain's table rows are empty, so its names are made here, counted from 1: X[0] is x1 and
    // X[431] is x432.
    if (gProblem == QPROBLEM_CHAIN) {
      char name[32], derivative[40];
      snprintf(name, sizeof name, "x%d", i + 1);
      snprintf(derivative, sizeof derivative, "der(x%d)", i + 1);
      scalar(blo3sx_, name);
      scalar(blo3sd_, derivative);
      continue;
    }
    scalar(blo3sx_, states[gProblem][i]);
    scalar(blo3sd_, derivatives[gProblem][i]);
  }
  if (gInfo.nu) scalar(blo3su_, "u");
  if (gInfo.ny) scalar(blo3sy_, "y");
  // The order must match the slots of DP, with the problem number first.
  static const char* const parameters[kNp] = {"problem", "p1", "p2", "p3"};
  for (const char* p : parameters) scalar(blo3pd_, p);
}

void equations_(int*, int* validLevel, double*, double* X, double* XD, double* U, double* DP, int*, int*, double* F,
                double* Y, double*, double* QZ, double*, int*, char**, InstanceData* did, StackData* sd, int* ierr) {
  if (did->restartRequest != 0 || (*ierr != 0 && *ierr != QiErrTerminate)) {
    QINJPopAllMarks(sd);
    return;
  }
  const int event = did->eventFlag;
  switch ((int)DP[kProblem]) {
    case QPROBLEM_BALL:
      // Needing v < 0 as well as h <= 0 makes the bounce happen once: afterwards v is positive, so
      // another pass at the same event leaves the state alone. With e = 0.8, h = -0.001 and v = -4
      // become h = 0.001 and v = 3.2.
      if (event && !did->initialFlag && X[0] <= 0.0 && X[1] < 0.0) {
        X[1] = -DP[kP2] * X[1];
        X[0] = -X[0];
        did->changedAtEventFlag = 1;
      }
      // Computed after the bounce, so the derivative already uses the reversed velocity.
      F[0] = X[1];
      F[1] = -DP[kP1];
      QZ[0] = QZ[1] = X[0];
      break;
    case QPROBLEM_LAG:
      F[0] = (U[0] - X[0]) / DP[kP1];
      Y[0] = X[0];
      break;
    case QPROBLEM_STATIC:
      Y[0] = 2 * U[0];
      break;
    case QPROBLEM_CHAIN:
      F[0] = 1.0 - X[0];
      for (int i = 1; i < QPROBLEM_CHAIN_STATES; ++i) F[i] = X[i - 1] - X[i];
      break;
    case QPROBLEM_ROBER_DAE: {
      // Residuals: the two rates less the derivatives, then the balance.
      const double xd0 = XD ? XD[0] : 0.0, xd2 = XD ? XD[2] : 0.0;
      // With XD null the derivative terms are zero, and F[0] and F[2] are then the plain rates.
      F[0] = -0.04 * X[0] + 1e4 * X[1] * X[2] - xd0;
      F[1] = X[0] + X[1] + X[2] - 1.0;
      F[2] = 3e7 * X[1] * X[1] - xd2;
      break;
    }
    default: {
      const double d1 = -0.04 * X[0] + 1e4 * X[1] * X[2], d3 = 3e7 * X[1] * X[1];
      F[0] = d1;
      // The negative sum of the other two rates, so the three add up to zero and y1 + y2 + y3
      // keeps its start value of 1.
      F[1] = -d1 - d3;
      F[2] = d3;
      break;
    }
  }
  if (*validLevel < 3) *validLevel = 3;  // every level is computed on every pass
  QINJPopAllMarks(sd);
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                    double*, int*, char**, InstanceData*, int) {}

void declareNew2_(double* X, double* F, double* DP, double*, double* Y, double*, double* nominal, const char**, int*,
                  int, void*) {
  start(gProblem, X, DP);
  // The pointer is tested in the loop condition because declareNew_ and declare_ pass null for F,
  // Y and nominal.
  for (int i = 0; F && i < gInfo.nx; ++i) F[i] = 0.0;
  for (int i = 0; nominal && i < gInfo.nx; ++i) nominal[i] = 1.0;
  for (int i = 0; Y && i < gInfo.ny; ++i) Y[i] = 0.0;
}

void declareNew_(double* X, double* DP, double* U, const char** cuser, int* QiErr, int flag, void* result) {
  declareNew2_(X, nullptr, DP, U, nullptr, nullptr, nullptr, cuser, QiErr, flag, result);
}

void declare_(double* X, double* DP, double* U, const char** cuser, int* QiErr) {
  declareNew2_(X, nullptr, DP, U, nullptr, nullptr, nullptr, cuser, QiErr, 0, nullptr);
}

}  // extern "C"
