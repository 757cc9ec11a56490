// Right-hand side and state Jacobian for the co-simulation integrator, and
// the directional derivatives of fmi2GetDirectionalDerivative.
//
// The callbacks run inside the integrator: they never take the error exit
// of the instance (which would free the integrator under its own call).  A
// failed evaluation is a recoverable failure; a terminate() of the model is
// an unrecoverable one, marked in the integrator record for the step.
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "cvode_adapter.h"
#include "integration.h"
#include "kernel_link.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace {

// The model's group count: the same for every instance, written by every
// integrator set-up (on any thread) and read by the Jacobians.
std::atomic<long> jacobianGroups{0};

const double kSqrtUnitRoundoff = 1.4901161193847656e-08;  // sqrt(2^-52)

void setInJacobian(FmuComponent* c, int on) { c->basicI->w[QIN_I_IN_JACOBIAN] = on; }

// Start of group g's column list in QJacobianCG_ (entry of its count).
int groupStart(long g) {
  int k = 1;
  for (long i = 0; i < g; ++i) k += 1 + QJacobianCG_[k];
  return k;
}

double increment(double srur, double minInc, double yj, double wj) {
  double inc = srur * fabs(yj);
  double floor = minInc / wj;
  if (floor > inc) inc = floor;
  return yj < 0.0 ? -inc : inc;
}

// Column by column; every column gets up to five evaluations with
// shrinking, alternating increments.  1 when a column could not be formed.
int plainJacobian(FmuComponent* c, long n, double t, double* y, const double* fy, double* J, double* tmp1,
                  double srur, double minInc, const double* w) {
  for (long j = 0; j < n; ++j) {
    const double yj = y[j];
    double inc = increment(srur, minInc, yj, w[j]);
    int ok = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      y[j] = yj + inc;
      inc = y[j] - yj;
      if (jac_f(t, y, tmp1, c) == 0) {
        ok = 1;
        break;
      }
      inc = -inc / 5.0;
    }
    y[j] = yj;
    if (!ok) return 1;
    double* column = J + n * j;
    for (long r = 0; r < n; ++r) column[r] = (tmp1[r] - fy[r]) / inc;
  }
  return 0;
}

// Perturbs the columns of group g, evaluates once into work and restores
// the columns.  The increments go to inc[column].
int perturbedGroup(FmuComponent* c, long g, double t, double* y, double* work, double* save, double* inc,
                   double srur, double minInc, const double* w) {
  const int k = groupStart(g);
  const int m = QJacobianCG_[k];
  for (int i = 0; i < m; ++i) {
    const int j = QJacobianCG_[k + 1 + i] - 1;
    save[j] = y[j];
    y[j] = y[j] + increment(srur, minInc, y[j], w[j]);
    inc[j] = y[j] - save[j];
  }
  int r = jac_f(t, y, work, c);
  for (int i = 0; i < m; ++i) {
    const int j = QJacobianCG_[k + 1 + i] - 1;
    y[j] = save[j];
  }
  return r;
}

// The model's nonlinear systems take their Jacobian-mode start (iterate and
// residual) from the first evaluation of a Jacobian: one evaluation at the
// unperturbed point, so that no column's dependencies through a system are
// lost to a start taken at its own perturbed point.  Its result is not used.
void primeSystems(FmuComponent* c, double t, double* y, double* scratch) { (void)jac_f(t, y, scratch, c); }

int compute_Jconf(const double* /*y*/, const double* fy, double* srur, double* minInc, FmuComponent* c) {
  IntegratorData* data = c->integrator;
  const long n = data->length;
  if (qcvGetErrWeights(data->cvodeMemory, data->errorWeights) != QCV_SUCCESS) return 1;
  *srur = kSqrtUnitRoundoff;
  double sum = 0.0;
  for (long i = 0; i < n; ++i) {
    const double p = fy[i] * data->errorWeights[i];
    sum += p * p;
  }
  const double fnorm = sqrt(sum / (double)n);
  double h = 0.0;
  if (qcvGetCurrentStep(data->cvodeMemory, &h) != QCV_SUCCESS) return 1;
  *minInc = fnorm != 0.0 ? fabs(h) * 1000.0 * DBL_EPSILON * (double)n * fnorm : 1.0;
  return 0;
}

}  // namespace

extern "C" {

void jac_setup(long groups) { jacobianGroups.store(groups > 0 ? groups : 0, std::memory_order_relaxed); }
long jac_groups(void) { return jacobianGroups.load(std::memory_order_relaxed); }

int jac_f(double t, double* y, double* ydot, void* instance) {
  FmuComponent* c = (FmuComponent*)instance;
  const int r = integration_evaluate_at(c, t, y, DemandDerivatives, c->der, c->nx, ydot);
  if (r == 0) return 0;
  if (r == QiErrTerminate) {
    if (c->integrator) c->integrator->modelEnded = 1;
    return -1;
  }
  return 1;
}

int jac_Jacobian(long n, double t, double* y, const double* fy, double* J, void* instance, double* tmp1,
                 double* /*tmp2*/, double* tmp3) {
  FmuComponent* c = (FmuComponent*)instance;
  IntegratorData* data = c->integrator;
  setInJacobian(c, 1);
  double srur = 0.0, minInc = 0.0;
  if (compute_Jconf(y, fy, &srur, &minInc, c) != 0) {
    setInJacobian(c, 0);
    return 1;
  }
  const double* w = data->errorWeights;
  primeSystems(c, t, y, tmp1);
  bool grouped = jacobianGroups > 0;
  if (grouped) {
    memset(J, 0, sizeof(double) * (size_t)n * (size_t)n);
    for (long g = 0; g < jacobianGroups && grouped; ++g) {
      if (perturbedGroup(c, g, t, y, data->jacWork, data->jacSave, tmp3, srur, minInc, w) != 0 ||
          (QJacobianGC2_[g].kind != 0 && QJacobianGC2_[g].kind != 1)) {
        grouped = false;
        break;
      }
      const int* map = QJacobianGC2_[g].map;
      const double* work = data->jacWork;
      if (QJacobianGC2_[g].kind == 0) {
        for (long r = 0; r < n; ++r) {
          const int col = map[r];
          if (col > 0) J[r + n * (col - 1)] = (work[r] - fy[r]) / tmp3[col - 1];
        }
      } else {
        int k = 1;
        for (int e = 0; e < map[0]; ++e) {
          const int col = map[k];
          const int rows = map[k + 1];
          k += 2;
          for (int i = 0; i < rows; ++i) {
            const int r = map[k + i] - 1;
            J[r + n * (col - 1)] = (work[r] - fy[r]) / tmp3[col - 1];
          }
          k += rows;
        }
      }
    }
    if (grouped) {
      setInJacobian(c, 0);
      return 0;
    }
  }
  int r = plainJacobian(c, n, t, y, fy, J, tmp1, srur, minInc, w);
  setInJacobian(c, 0);
  return r;
}

int jac_JacobianSparse(double t, double* y, const double* fy, QinSparseMatrix* J, void* instance, double* /*tmp1*/,
                       double* /*tmp2*/, double* tmp3) {
  FmuComponent* c = (FmuComponent*)instance;
  IntegratorData* data = c->integrator;
  if (jacobianGroups <= 0 || !data->sparseIndex || !data->sparseColumnStart) return 1;
  const long n = data->length;
  setInJacobian(c, 1);
  double srur = 0.0, minInc = 0.0;
  if (compute_Jconf(y, fy, &srur, &minInc, c) != 0) {
    setInJacobian(c, 0);
    return 1;
  }
  primeSystems(c, t, y, data->jacWork);
  for (long g = 0; g < jacobianGroups; ++g) {
    const int kind = QJacobianGC2_[g].kind;
    if ((kind != 0 && kind != 1) ||
        perturbedGroup(c, g, t, y, data->jacWork, data->jacSave, tmp3, srur, minInc, data->errorWeights) != 0) {
      setInJacobian(c, 0);
      return 1;
    }
    const int* map = QJacobianGC2_[g].map;
    const double* work = data->jacWork;
    auto store = [&](long r, int col) {
      const int k = data->sparseIndex[g * n + r];
      if (k < 0 || k >= J->nonZeros) return;
      J->values[k] = (work[r] - fy[r]) / tmp3[col];
      J->rowIndex[k] = (int)r;
    };
    if (kind == 0) {
      for (long r = 0; r < n; ++r)
        if (map[r] > 0) store(r, map[r] - 1);
    } else {
      int k = 1;
      for (int e = 0; e < map[0]; ++e) {
        const int col = map[k] - 1;
        const int rows = map[k + 1];
        k += 2;
        for (int i = 0; i < rows; ++i) store(map[k + i] - 1, col);
        k += rows;
      }
    }
  }
  memcpy(J->columnStart, data->sparseColumnStart, sizeof(int) * (size_t)(n + 1));
  setInJacobian(c, 0);
  return 0;
}

}  // extern "C"
