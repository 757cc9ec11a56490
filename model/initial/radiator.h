// The radiator nominal-point system of a circuit (five unknowns:
// TWat_nominal[5], QEle_flow_nominal[4], [3], [2], UAEle) and the valve
// flow coefficients.
#pragma once

#include "layout.h"

namespace korvel {

struct Block;

// Start values of the five unknowns into W (UAEle's division is guarded).
void radiatorStartValues(const Layout& L, int k, const double* DP, double* W);
// Residual at the unknowns in W; writes QEle_flow_nominal[1], [5] and
// TWat_nominal[1..4].
void radiatorResidual(const Layout& L, int k, const double* DP, double* W, double* f);
// Column-major 5x5 Jacobian at the point of the last residual (J zeroed).
void radiatorJacobian(const Layout& L, int k, const double* DP, const double* W, double* J);
// dTRad_nominal and dTCon_nominal.
void radiatorDifferences(const Layout& L, int k, double* W);
// The whole system of circuit k on the initialization variant of the
// nonlinear block, then the differences; answers the block's result.
int radiatorSystem(Block& b, int k);
// Kv_SI, Kv, Cv, Av of res1, res3 and the valve of circuit k.
void valveCoefficients(const Layout& L, int k, const double* DP, double* W);

}  // namespace korvel
