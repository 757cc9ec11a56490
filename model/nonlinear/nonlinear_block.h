// The nonlinear-system block: one loop around the reverse-communication
// solver (qilnon8_) that every algebraic loop of the model is an instance of.
//
// A unit describes its system (NlDescription: the table entry, names,
// nominals, where the iteration variables live in W, start values, residual
// and Jacobian, local-homotopy inputs, simplified form) and calls the variant
// of its section.  The iteration variables are auxiliaries W: the block
// copies the solver's iterate into them before every residual, so the
// residual reads them from W.  Solver vectors, work array, solver state and
// the recorded inputs live in the instance's scratch areas (NlStorage).
//
// Results: 0 the block goes on; otherwise the calling block must end at
// once (the caller's error word and, for a homotopy start, the instance
// error code hold the reason).
#pragma once

#include "nonlinear/systems.h"
#include "qin_runtime.h"
#include "sequence/block.h"

namespace korvel {

// The argument list of an equation block.
struct NlArgs {
  int* idemand;
  int* validLevel;
  double* time;
  double* X;
  double* XD;
  double* U;
  double* DP;
  int* IP;
  int* LP;
  double* F;
  double* Y;
  double* W;
  double* QZ;
  double* duser;
  int* iuser;
  char** cuser;
  InstanceData* did;
  StackData* sd;
  int* ierr;
};

inline NlArgs nlArgs(const Block& b) {
  return NlArgs{b.idemand, b.validLevel, b.time, b.X,     b.XD,    b.U,     b.DP,  b.IP, b.LP,  b.F,
                b.Y,       b.W,          b.QZ,   b.duser, b.iuser, b.cuser, b.did, b.sd, b.ierr};
}

struct NlDescription {
  const NlSystemTable* table;
  int index;                 // system index in the table
  const char* const* names;  // n model paths
  const double* nominals;    // n values > 0
  const int* w;              // W index of each iteration variable
  // Initialization sections: constant start values (null: start from W).
  const double* start;
  // Initialization sections: writes the iteration variables whose start is
  // an expression of earlier values (null: none).
  void (*startExpressions)(const NlArgs& a, void* user);
  // Simulation: remembered-value slot of each iteration variable.
  const int* slots;
  // Residual at the iteration variables in W; may raise a run-time error.
  void (*residual)(const NlArgs& a, double* f, void* user);
  // Column-major n x n Jacobian (zeroed by the block); null for systems
  // the solver differences.
  void (*jacobian)(const NlArgs& a, double* J, void* user);
  // Simulation: local-homotopy inputs (at most kNlMaxInputs); write 0 reads
  // the inputs into values, write 1 stores values into them.
  int nInputs;
  void (*inputs)(const NlArgs& a, double* values, int write, void* user);
  // Initialization: the simplified form, run instead when homotopyLambda is
  // exactly 0; answers 0, or 1/2 when it failed.
  int (*simplified)(const NlArgs& a, void* user);
  void* user;
};

// Initialization and extended-initialization systems.
int nlSolveInitialization(const NlArgs& a, const NlDescription& d);
// A simplified nonlinear system (its own index): answers 0 or 2.
int nlSolveSimplified(const NlArgs& a, const NlDescription& d);
// True until the system's first solve in the current initial call.
bool nlFirstUseInInitialCall(const NlArgs& a, const NlDescription& d);
// Derivative-level and auxiliary-level systems.
int nlSolveSimulation(const NlArgs& a, const NlDescription& d);

// The mixed system of a zone's clothing temperature: the scalar solve and
// the relation hcf > hcn iterated to a fixed point (at most 13 passes).
// Answers 0, or 1 when the fixed point failed (the error word is 1).
struct NlMixedDescription {
  NlDescription solve;
  // Evaluates the relation with its event handling; answers its Boolean
  // and writes its value.
  int (*relation)(const NlArgs& a, double* value, void* user);
  // The relation's stored value when it has been evaluated, else 0.
  double (*storedValue)(const NlArgs& a, void* user);
  double* discrete;          // 1.0 or 0.0: the relation's result the residual uses
  const char* discreteName;  // changed-variable log name
  const int* blendW;         // hc, tcl, Tcl and hcn
  double* oldVector;         // their values at the end of the last pass
  double* crossingBase;      // the relation's value before the pass
};
int nlSolveMixed(const NlArgs& a, const NlMixedDescription& d);
// The fraction a shortened attempt moves to, a the crossing's fraction.
double mixedShorterStep(double a);

// The homotopy operator of the generated equations.
double nlHomotopy(InstanceData* did, double actual, double simplified);

// Closed-form simplified splitter: m_flow = 0.01*mFlowNominalPos*dp solved
// for dp; a zero divisor raises the singular-system error.
double nlSimplifiedSplitter(const char* variable, const char* numeratorText, const char* denominatorText, double mFlow,
                            double mFlowNominalPos);

// Simplified circuit pressure system: the 8x8 linear system A y = b of
// circuit `circuit` (storage), solved as linear system `number` named
// `name`.  fill writes b (zeroed) and, when A is not null (a rebuild: at
// initial calls, after a parameter change or without a valid
// factorisation), A (zeroed, column-major); preset writes the starting
// vector.  The solution goes to x.  Answers 0, or the solver's failure word.
struct NlLinearDescription {
  const NlSystemTable* table;
  int circuit;
  int number;
  const char* name;
  const char* const* names;
  void (*fill)(const NlArgs& a, double* A, double* b, void* user);
  void (*preset)(const NlArgs& a, double* x0, void* user);
  void* user;
};
int nlSolveSimplifiedLinear(const NlArgs& a, const NlLinearDescription& d, double* x);
// How often the matrix of circuit `circuit` was built in this instance.
int nlLinearBuilds(InstanceData* did, const NlSystemTable& table, int circuit);

// Test hook: the next successful plain solve (outside any homotopy, the
// local one included) of system `index` reports a failure, once per call of
// the hook.
void nlForceFailureOnce(int index);
// Test hook: observer called at every run of an initialization system with
// its index and the homotopy parameter (null: none).
void nlObserveSystems(void (*observer)(int index, double lambda));

// Per-instance solver statistics of system k (calls, residuals, Jacobians).
int nlStatistic(InstanceData* did, const NlSystemTable& table, int which, int index);

}  // namespace korvel
