// Linearisation: A, B, C, D at the point of the initial-value table, from
// the model's analytic Jacobian or by differences with steps scaled to
// each variable.
#include "dslin.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qin_runtime.h"

namespace {

// Builds the matrix of A, B, C and D by columns, one for each state and input, with derivatives
// and outputs as rows. dsLin takes the point from the initial-value table, tries the analytic
// Jacobian if the method asks for it, and otherwise perturbs one variable at a time and divides
// the change by the step. Model and Jacobian calls go through two hooks, which fall back to the
// driver's own functions when null.
DsLinEvaluate evaluateHook = nullptr;
DsLinJacobian jacobianHook = nullptr;

int evaluate(double* x, double* u, double* xd, double* y) {
  return evaluateHook ? evaluateHook(x, u, xd, y) : dsEvaluateModel1(x, u, xd, y);
}

int jacobian(double* x, double* u, double* abcd, int nx, int nu, int ny) {
  return jacobianHook ? jacobianHook(x, u, abcd, nx, nu, ny) : dsEvaluateModelJacobian(x, u, abcd, nx, nu, ny);
}

SimulatorState& S() { return *quillrunCurrentSimulator(); }

const double kRelativeStep = 1e-6;

// Set to 2 once the base point is evaluated; each later way out of dsLin must set it back to 0.
void setLinearizing(int value) {
  int* iuser = getBasicIQuillrunStruct();
  if (iuser) iuser[QIN_I_IN_JACOBIAN] = value;
}

void dimensionText(const char* head, int nu, int ny, int nx) {
  char text[300];
  snprintf(text, sizeof text, "%s\n(number of inputs  = %d,\n number of outputs = %d,\n number of states  = %d)\n",
           head, nu, ny, nx);
  aprint(2, text);
}

// There is no destructor, so each exit calls release itself. It nulls the pointers, which makes a
// second call harmless.
struct Work {
  double* matrix = nullptr;
  double* area = nullptr;
  AquillrunLinearScale* steps = nullptr;
  void release() {
    free(matrix);
    free(area);
    free(steps);
    matrix = area = nullptr;
    steps = nullptr;
  }
};

}  // namespace

extern "C" {

void dsLinSetEvaluators(DsLinEvaluate model, DsLinJacobian matrix) {
  evaluateHook = model;
  jacobianHook = matrix;
}

// Mode 1 asks for a central difference, mode 0 for a one-sided one away from a close bound. With
// scale 1 and value 2 the base is 2.001, so a relative step of 1e-6 gives 2.001e-6.
AquillrunLinearScale aquillrunGetLinearScale(double minimum, double maximum, double nominal, double value,
                                             double relativeStep) {
  const double scale = aquillrunGetScale(minimum, maximum, nominal);
  const double base = 0.001 * scale + fabs(value);
  const double h = relativeStep * base;
  // Bounds are ignored if they form no range, the value lies outside them or the step exceeds the
  // range. The negated test also catches NaN bounds.
  if (!(minimum < maximum) || value < minimum || value > maximum || h > maximum - minimum) return {1, h};
  if (value - h / 2 < minimum) return {0, 1e-7 * base};
  // The negative step moves inwards from the maximum; dividing by it keeps the sign of the
  // derivative right.
  if (value + h / 2 > maximum) return {0, -1e-7 * base};
  return {1, h};
}

int dsLin(SimulationInput* in, ALin* lin) {
  if (!in || !lin) return 1;
  SimulatorState& s = S();
  const int nx = in->nx, nu = in->nu, ny = in->ny;
  const char* first = nx == 1 ? aadcs_getXnamei(0) : nullptr;
  // A single state called _dummy is left out of the result: d = 1 skips its row and column below.
  const int d = first && strcmp(first, "_dummy") == 0 ? 1 : 0;
  char text[300];
  snprintf(text, sizeof text, "... linearize\n    (relative precision = %8.2e, relative stepsize=%8.2e)\n", s.tolerance,
           kRelativeStep);
  aprint(0, text);
  aLinInit(lin);
  if (nx != s.nx || nu != s.nu) {
    snprintf(text, sizeof text,
             "internal error due to incompatible dimensions\n(number of states = %d and %d\n number of inputs = %d "
             "and %d\n",
             nx, s.nx, nu, s.nu);
    aprint(2, text);
    return 1;
  }
  const int n = nx + nu, m = nx + ny;
  if (n <= 0 || m <= 0) {
    dimensionText("Not possible to linearize due to dimension error", nu, ny, nx);
    return 1;
  }
  Work w;
  w.matrix = (double*)calloc((size_t)m * (size_t)n, sizeof(double));
  w.area = (double*)calloc(3 * ((size_t)m + (size_t)n), sizeof(double));
  w.steps = (AquillrunLinearScale*)calloc((size_t)n, sizeof(AquillrunLinearScale));
  if (!w.matrix || !w.area || !w.steps) {
    w.release();
    dimensionText("Not enough memory for linearization", nu, ny, nx);
    return 1;
  }
  // the point [x0; u0], the perturbed copy [xp; up], and [xd; y] at the
  // point and on the two sides
  double* z0 = w.area;
  double* zp = z0 + n;
  double* f0 = zp + n;
  double* fPlus = f0 + m;
  double* fMinus = fPlus + m;
  int states = 0, inputs = 0;
  // States and inputs are numbered in table order, so that order must match the model's. Surplus
  // rows are ignored.
  for (int r = 0; in->initialValue && r < in->ni; ++r) {
    const InitialValueEntry& e = in->initialValue[r];
    int column = -1;
    if (e.category == 2 && states < nx)
      column = states++;
    else if (e.category == 5 && inputs < nu)
      column = nx + inputs++;
    if (column < 0) continue;
    z0[column] = e.value;
    w.steps[column] = aquillrunGetLinearScale(e.minimum, e.maximum, e.nominal, e.value, kRelativeStep);
  }
  memcpy(zp, z0, sizeof(double) * (size_t)n);
  double* xp = zp;
  double* up = zp + nx;
  if (evaluate(xp, up, f0, f0 + nx) != 0) {
    w.release();
    return 1;
  }
  setLinearizing(2);
  bool analytic = false;
  // The analytic call works with the full nx and would include the dummy state, so differences are
  // used when inputs or outputs remain beside it.
  if (in->method.jac != 0 && !(d == 1 && nu + ny > 0)) {
    if (jacobian(z0, z0 + nx, w.matrix, nx, nu, ny) == 0) {
      aprint(0, "... used analytic Jacobian\n");
      analytic = true;
    }
  }
  const int ld = m - d;
  for (int c = d; !analytic && c < n; ++c) {
    double& z = zp[c];
    const double v = z0[c];
    double step = w.steps[c].step;
    // Columns lie one after another with ld entries each: with m = 3 and d = 1, the column for c =
    // 2 starts at index 2.
    double* column = w.matrix + (size_t)ld * (size_t)(c - d);
    if (w.steps[c].mode == 0) {
      z = v + step;
      if (evaluate(xp, up, fPlus, fPlus + nx) != 0) {
        setLinearizing(0);
        w.release();
        return 1;
      }
      for (int i = d; i < m; ++i) column[i - d] = (fPlus[i] - f0[i]) / step;
    } else {
      bool done = false;
      // A second attempt uses a tenth of the step. If only one side can be evaluated, f0 replaces
      // the other and the distance is half a step.
      for (int attempt = 0; attempt < 2 && !done; ++attempt) {
        if (attempt > 0) step = step / 10;
        z = v + step / 2;
        const bool plus = evaluate(xp, up, fPlus, fPlus + nx) == 0;
        z = v - step / 2;
        const bool minus = evaluate(xp, up, fMinus, fMinus + nx) == 0;
        if (plus && minus)
          for (int i = d; i < m; ++i) column[i - d] = (fPlus[i] - fMinus[i]) / step;
        else if (minus)
          for (int i = d; i < m; ++i) column[i - d] = (f0[i] - fMinus[i]) / (step / 2);
        else if (plus)
          for (int i = d; i < m; ++i) column[i - d] = (fPlus[i] - f0[i]) / (step / 2);
        done = plus || minus;
      }
      if (!done) {
        setLinearizing(0);
        w.release();
        return 1;
      }
    }
    // Restores the base value so that the next column sees a change in its own variable alone.
    z = v;
  }
  setLinearizing(0);
  lin->nx = nx - d;
  lin->nu = nu;
  lin->ny = ny;
  lin->xuyName = aadcs_getXUYname2(d);
  lin->ABCD = w.matrix;
  // Ownership has passed to lin; without this, release would free the matrix just handed over.
  w.matrix = nullptr;
  w.release();
  return 0;
}

}  // extern "C"
