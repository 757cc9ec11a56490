// Fixed-point evaluations of the model for the linearisation: derivatives
// and outputs, and the analytic Jacobian.  The initial-value calculation
// owns these services; its definitions take the place of these.
#include <stdlib.h>
#include <string.h>

#include "dslin.h"

namespace {

SimulatorState& S() { return *quillrunCurrentSimulator(); }

}  // namespace

extern "C" {

// The outputs are evaluated only when the derivative call succeeded or was skipped because nx is
// 0, so after a failed derivative call y still holds what the caller had in it.
__attribute__((weak)) int dsEvaluateModel1(double* x, double* u, double* xd, double* y) {
  SimulatorState& s = S();
  int block = s.blockNumber > 0 ? s.blockNumber : 1, err = 0;
  double t = s.currentTime;
  if (s.nx > 0) {
    int validity[3] = {0, 0, 0};
    aadcbf_(&block, validity, &t, x, s.XD, u, xd, &err);
  }
  if (err == 0 && s.ny > 0) {
    int validity[3] = {0, 0, 0};
    aadcbg_(&block, validity, &t, x, s.XD, u, y, &err);
  }
  if (err != 0) {
    aprint(2, "error when evaluating model.\n");
    return 1;
  }
  return 0;
}

__attribute__((weak)) int dsEvaluateModelJacobian(double* x, double* u, double* abcd, int nx, int nu, int ny) {
  SimulatorState& s = S();
  if (s.nx <= 0) return 0;
  int block = s.blockNumber > 0 ? s.blockNumber : 1, validity = 0, err = 0;
  double t = s.currentTime;
  // F takes the derivatives that come with the matrices and is dropped. At least one element is
  // requested because calloc of zero bytes may answer null, which would count as a failure here.
  double* F = (double*)calloc((size_t)(nx > 0 ? nx : 1), sizeof(double));
  if (!F) return 1;
  int nA = nx, nB = nx, nC = ny;
  // Without inputs and outputs the result is A alone, so it goes straight into abcd and needs no
  // rearranging.
  if (nu == 0 && ny == 0) {
    aadcbjAdvanced_(&block, &validity, &t, x, s.XD, u, F, abcd, &nA, nullptr, &nB, nullptr, &nC, nullptr, &err);
    free(F);
    return err != 0 ? 1 : 0;
  }
  const size_t m = (size_t)nx + (size_t)ny, n = (size_t)nx + (size_t)nu;
  double* scratch = (double*)calloc(m * n, sizeof(double));
  if (!scratch) {
    free(F);
    return 1;
  }
  double* A = scratch;
  // The four blocks lie back to back: with nx = 2, nu = 1, ny = 1, A starts at 0, B at 4, C at 6
  // and D at 8, nine elements in all.
  double* B = A + (size_t)nx * nx;
  double* C = B + (size_t)nx * nu;
  double* D = C + (size_t)ny * nx;
  aadcbjAdvanced_(&block, &validity, &t, x, s.XD, u, F, A, &nA, B, &nB, C, &nC, D, &err);
  if (err == 0) {
    // Each block has its own column length, so elements are copied singly. In that example row 2,
    // column 1 gives r = 0, c = 1, and C[1] lands in abcd[5].
    for (size_t j = 0; j < n; ++j)
      for (size_t i = 0; i < m; ++i) {
        const bool stateRow = i < (size_t)nx, stateColumn = j < (size_t)nx;
        const size_t r = stateRow ? i : i - nx, c = stateColumn ? j : j - nx;
        abcd[i + m * j] =
            stateRow ? (stateColumn ? A[r + nx * c] : B[r + nx * c]) : (stateColumn ? C[r + ny * c] : D[r + ny * c]);
      }
  }
  free(scratch);
  free(F);
  return err != 0 ? 1 : 0;
}

}  // extern "C"
