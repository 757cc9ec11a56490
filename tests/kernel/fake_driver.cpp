// The scripted driver of fake_driver.h: strong definitions of the driver
// entries that the kernel declares.
#include "fake_driver.h"

#include <string.h>

#include "qin_model.h"
#include "qin_runtime.h"
#include "quillrun.h"

namespace fake {
// Stands in for the integrator with explicit Euler steps, so that a run of the kernel can be
// predicted by hand. aadsbb_ lays out the vectors, declares the variables and presets the
// experiment, dsInitial2 evaluates the model at the start, aadsbi_ sets the loop phase, and each
// aadsbs_ call then advances the current simulator by at most one step. A test steers failures and
// landing through this shared object and reads back the targets and call counts it collects.
Driver driver;
}

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

void declareTable(const QinModelInfo& m) {
  int err = 0;
  const int zero = 0;
  aadcp_b__(&m.np, &zero, &zero, &m.nsp, &err);
  // The first entry is the sum of the six that follow, the derivatives counted as a second nx.
  // With nx 2, nu 1, ny 2, nrel 1, nw 3 it is 2 + 1 + 2 + 2 + 3 + 2 = 12.
  const int counts[8] = {m.nx + m.nu + m.ny + 2 * m.nrel + m.nw + m.nx, m.nx, m.nu, m.ny, 2 * m.nrel, m.nw, m.nx, 1};
  aadcs_b__(counts, &err);
  const int kState = 1, kInput = 2, kOutput = 3, kAux = 5, kDer = 6, kParam = 3, kReal = 3;
  const int dims[1] = {m.nx};
  const int first = 0, one = 1;
  aadcs_m__("x", "state", &kState, &first, &one, dims, &m.nx, &err);
  aadcs_s__("u", "input", &kInput, &first, &err);
  for (int i = 0; i < m.ny; ++i) {
    static const char* const names[2] = {"y", "events"};
    aadcs_s__(names[i % 2], "output", &kOutput, &i, &err);
  }
  const int wdims[1] = {m.nw};
  aadcs_m__("w", "auxiliary", &kAux, &first, &one, wdims, &m.nw, &err);
  aadcs_m__("der(x)", "derivative", &kDer, &first, &one, dims, &m.nx, &err);
  const int pdims[1] = {m.np};
  aadcp_m__("p", "parameter", &kReal, &one, pdims, &m.np, &err);
  (void)kParam;
  aadcp_sp_("label", "string parameter", &err);
  // The alias refers to x(1) with its sign reversed.
  const int sign = -1;
  aadcs_sb__("minusX1", "alias of x(1)", "x(1)", &sign, &err);
  dsInitialNameInit();
}

}  // namespace

extern "C" {

void aadsbb_(const int*, const int*, const char* node, int* err, int nodeLength) {
  SimulatorState& s = S();
  const QinModelInfo& m = *qinModelInfo();
  *err = quillrunLayoutVectors(m.nx, m.nu, m.ny, 2 * m.nrel, m.nw, m.np, m.nsp);
  // Everything below writes into the vectors and blocks laid out here, so a failed layout has to
  // end the call.
  if (*err) return;
  s.timeEpsilon = 1e-14;
  // The name comes with a length instead of a terminator; at most seven characters are taken, so a
  // length of 12 copies 7.
  memcpy(s.nodeName, node, (size_t)(nodeLength < 8 ? nodeLength : 7));
  strcpy(s.methodName, "euler");
  strcpy(s.methodDescription, "explicit Euler, fixed step");
  declareTable(m);
  int block = 1, option = 3, info[4] = {0, 0, 0, 0};
  double t0 = 0.0;
  aadcbb_(&block, &option, info, nullptr, nullptr, &t0, (double*)s.block[QR_BLOCK_X0], (double*)s.block[QR_BLOCK_XD0],
          err);
  // start values into the initial-value rows
  VariableTable& t = s.vt;
  const double* x0 = (const double*)s.block[QR_BLOCK_X0];
  const double* dp = (const double*)s.block[QR_BLOCK_DP];
  for (int i = 0; i < m.nx; ++i) t.rows[t.initialRow[0][i]].value = x0[i];
  for (int i = 0; i < m.np; ++i) t.rows[t.initialRow[6][i]].value = dp[i];
  // The same 0.5 is put into U[0] by dsInitial2; the two have to stay equal for the table to show
  // the input the run uses.
  t.rows[t.initialRow[1][0]].value = 0.5;
  // The settings are written twice, as experiment input and as the simulator's active values
  // below, and both copies have to agree.
  s.input.experiment.StopTime = 1.0;
  s.input.experiment.Tolerance = 1e-6;
  s.input.experiment.Algorithm = 11;
  s.input.experiment.MaxFixedStep = 0.1;
  s.input.method.grid = 1;
  s.input.settings.lres = 1;
  s.algorithm = 11;
  s.fixedStep = 0.1;
  s.stopTime = 1.0;
  s.tolerance = 1e-6;
  s.grid = 1;
  s.settings.lres = 1;
}

void aadsbc_(int* err) { *err = fake::driver.failCheck; }

int dsInitial2(SimulationInput*, int, int) {
  SimulatorState& s = S();
  ++fake::driver.initialCalls;
  memcpy(s.X, s.block[QR_BLOCK_X0], sizeof(double) * (size_t)s.nx);
  s.U[0] = 0.5;
  int block = 1, validity = -1, err = 0, kinds[8] = {};
  double t = s.currentTime, tevent = 0.0;
  // The start evaluation comes first, and its failure returns before the auxiliaries are computed
  // from X and XD.
  aadcbs_(&block, &validity, &t, s.X, s.XD, s.U, &tevent, kinds, &err);
  if (err != 0) return 1;
  validity = 0;
  aadcbk_(&block, &validity, &t, s.X, s.XD, s.U, s.W, &err);
  get_dsmodel_variables(s.Y, s.XD, s.W, (const double*)s.block[QR_BLOCK_DUSER], (const int*)s.block[QR_BLOCK_IUSER]);
  return err != 0 ? 1 : 0;
}

void aadsbi_(int* err) {
  S().loopPhase = 1;
  *err = 0;
}

void aadsbs_(int* status) {
  SimulatorState& s = S();
  fake::Driver& d = fake::driver;
  if (d.raiseInStep) {
    // Cleared before the error is raised, so the request fails one step only, even if control does
    // not come back here.
    d.raiseInStep = 0;
    QuillrunError("fake driver: step failed");
  }
  // Recorded before the end test, so a call that finds the run finished still adds its target.
  d.targets.push_back(s.runStopTime);
  // The slack matches the 1e-12 that landShort leaves, so a run that lands just short of the stop
  // time still counts as finished.
  if (s.currentTime >= s.stopTime - 1e-12) {
    *status = 1;
    return;
  }
  // The step covers the whole distance to the target, so the caller's choice of runStopTime sets
  // the step size.
  const double h = s.runStopTime - s.currentTime;
  int block = 1, validity = 0, err = 0;
  double t = s.currentTime;
  int level[3] = {0, 0, 0};  // valid level, -, step-event check
  aadcbf_(&block, level, &t, s.X, s.XD, s.U, s.XD, &err);
  if (err != 0) {
    *status = 2;
    return;
  }
  // Euler with the slope at the start of the step: x = 1 with slope -2 and h = 0.1 becomes 0.8.
  for (int i = 0; i < s.nx; ++i) s.X[i] += h * s.XD[i];
  s.currentTime = d.landShort ? s.runStopTime - 1e-12 : s.runStopTime;
  ++s.acceptedSteps;
  ++s.fEvaluations;
  ++d.steps;
  if (d.reachSteadyState) s.steadyStateReached = 1;
  s.loopPhase = 3;
  validity = 0;
  t = s.currentTime;
  // Evaluated again at the new time and state, so that the outputs taken next belong to the end of
  // the step.
  aadcbk_(&block, &validity, &t, s.X, s.XD, s.U, s.W, &err);
  get_dsmodel_variables(s.Y, s.XD, s.W, (const double*)s.block[QR_BLOCK_DUSER], (const int*)s.block[QR_BLOCK_IUSER]);
  *status = 0;
}

int ds_res_write(void) {
  // Nothing is written; the count lets a test check how often the kernel asked for a result.
  ++fake::driver.resultWrites;
  return 0;
}

}  // extern "C"
