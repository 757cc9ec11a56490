// QinTestModel: a small hand-written model behind the model interface
// (qin_model.h), for tests of the kernel, the FMI layer, co-simulation and
// FMU states.  Built as the static library qtest_testmodel (link it with
// qin_core and qtest_sink) and as the FMU build/fmus/QinTestModel.
//
// ---- variables --------------------------------------------------------------------
// States X (nx 3), derivatives F, nominal values all 1.0:
//   X[0]  decaying state      F[0] = -k*X[0]          start 1.0 (the initial
//                             section sets X[0] := DP[1])
//   X[1]  accumulating state  F[1] = U[0] + DP[4]*s + DP[5]*b        start 0
//   X[2]  clock state         F[2] = 1                               start 0
//   with s the time-event switch (1 once time >= DP[3], 0 before; 0 for
//   DP[3] <= 0) and b the relation X[2] > DP[2].
// Exact solution with constant U[0] = u from time 0:
//   X[0](t) = DP[1]*exp(-DP[0]*t)
//   X[1](t) = u*t + DP[4]*max(0, t - DP[3]) + DP[5]*max(0, t - DP[2])
//   X[2](t) = t
// With the start values (k 1, DP[1] 1, u 0.5, DP[2] 0.5, DP[3] 0.75, DP[4] 1,
// DP[5] 2): X[0] = exp(-t), X[1] = 0.5t + 2max(0,t-0.5) + max(0,t-0.75).
// (The relation switches once X[2] - DP[2] exceeds its event epsilon,
// 1e-10*max(1,|X[2]|).)
//
// Input U (nu 1): U[0] = u, start 0.5; monitored: a change seen at an
//   event pass raises the input-changed flag (a converged event answers -994).
// Outputs Y (ny 2): Y[0] = X[0] + X[1] (level 1); Y[1] += 1 at every event
//   evaluation pass (count of event evaluations), start 0.
// Auxiliaries W (nw 7), the level that computes them in brackets:
//   W[0] = 2*X[0]        [1 outputs]
//   W[1] = F[0]          [2 derivatives]
//   W[2] = X[0]*X[1]     [3 accepted point]
//   W[3] = b             [3]
//   W[4] = 2*DP[0]       [parameter section: initial call or parameter change]
//   W[5] = s             [3]
//   W[6] = homotopy(actual 2, simplified 1) at the instance's lambda, set by
//          the initialization system while homotopy runs
// Crossing functions QZ (nrel 1, two per relation): QZ[0] = QZ[1] = X[2] -
//   DP[2] - h with h the hysteresis offset (-eps while b is true, +eps
//   while false); computed at crossing (4) and event evaluations.
// String parameter cuser[0], start "alpha": copied into string variable 0
//   at every event pass; a change makes a converged event answer 0 (not
//   -994/-995).
// Discrete pairs (2): pair 0 = s, pair 1 = b (current values follow the
//   events; the entry commits pre := current after iterations driven from
//   outside).  A change of s or b at an event pass requests one more pass
//   and marks the event changed, so it answers 0 (integrator restart), not
//   -995 (a change of b under iterMode 4 only requests the pass).
// Time event: DP[3] (when > 0) is registered while time < DP[3] at every
//   event pass; the switch s changes at the event.
//
// ---- Real parameters DP (np 15) -----------------------------------------------------
//   DP[0]  k                decay rate                                 1.0
//   DP[1]  x0start          initial value of X[0]                      1.0
//   DP[2]  threshold        relation X[2] > threshold                  0.5
//   DP[3]  tEvent           time event (<= 0: none)                    0.75
//   DP[4]  gainTime         slope added to F[1] after the time event   1.0
//   DP[5]  gainRelation     slope added to F[1] while b                2.0
//   DP[6]  failMode         at the derivative level, when time >= DP[7]: 0
//            0 nothing
//            1 run-time error through QuillrunError (unwinds)
//            2 failure code 1 (instance error word 1, no unwinding)
//            3 terminate("Test model terminated on demand.") (-999)
//            4 resetState() (-998)
//            5 a nested dsblock_did call on the same instance with
//              idemand DP[12] (once, until the trace is cleared); its error word and
//              the instance's busy flag after it go to the trace; with
//              DP[13] != 0 a run-time error is raised after it returns
//   DP[7]  failTime                                                     0
//   DP[8]  iterMode         at event passes (the initial one included): 0
//            0 nothing
//            1 request another pass while the pass counter < DP[9]
//            2 request another pass always (never converges)
//            3 the converged pass of an event call (code 5) at which
//              nothing changed answers -993 (no restart needed) in place
//              of the kernel's -995
//            4 like 3, and a change of the relation is minor: it asks for
//              one more pass but does not mark the event changed
//   DP[9]  iterPasses                                                   3
//   DP[10] homotopyMode     initialization system (initial section):   0
//            0 none (homotopy not available)
//            1 fails with code 1 unless the global homotopy runs
//            2 raises a run-time error unless the global homotopy runs
//            3 starts the homotopy itself (homotopyActive := 1) and
//              answers -997 unless the global homotopy runs
//            4 like 1, and while the homotopy runs every lambda > DP[11]
//              fails (code 1): the step is halved until it gets stuck
//            5 like 1, and it also fails at lambda 0 (simplified system)
//            6 like 1, and the first lambda > DP[11] of the call fails once
//          while the homotopy runs it answers -996 (where it does not fail,
//          at lambda 1 too) and sets W[6]
//   DP[11] homotopyBarrier                                              0.33
//   DP[12] nestedDemand     idemand of the nested call of failMode 5    0
//                           (an Integer parameter)
//   DP[13] raiseAfterNested (a Boolean parameter)                       0
//   DP[14] relationMode     (Boolean) 1: the relation and its crossing functions
//   DP[15] oscillation      omega: F[1] += sin(omega*time) (0: none)    0
//            X[1] then gains (1 - cos(omega*t))/omega; a large omega makes
//            the integrator take many short steps
//                           are not evaluated                          0
//
// ---- Jacobian column groups -------------------------------------------------------
// Two groups: {X[0], X[2]} (one entry per row: row 1 depends on X[0]) and
// {X[1]} (listed by column: no rows), so that dF/dX = diag(-k, 0, 0).
// The second grouping, over the columns [x; u] and the rows [F; Y]:
// {X[0], U[0]} (one entry per row: F[0] and Y[0] on X[0], F[1] on U[0]) and
// {X[1], X[2]} (listed by column: Y[0] on X[1]); the further count is 0.
//
// ---- instance areas --------------------------------------------------------------------
// String variables 4, QNLmax 1, monitored values 1 (U[0]), pre/last 2,
// scratch 2+2, homotopy save 1, delay buffer size 64, no timers or samples,
// two external-object slots; the model area holds the QtestTrace below.
#pragma once

#include "instance_data.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QTEST_K = 0,
  QTEST_X0START = 1,
  QTEST_THRESHOLD = 2,
  QTEST_TEVENT = 3,
  QTEST_GAIN_TIME = 4,
  QTEST_GAIN_RELATION = 5,
  QTEST_FAIL_MODE = 6,
  QTEST_FAIL_TIME = 7,
  QTEST_ITER_MODE = 8,
  QTEST_ITER_PASSES = 9,
  QTEST_HOMOTOPY_MODE = 10,
  QTEST_HOMOTOPY_BARRIER = 11,
  QTEST_NESTED_DEMAND = 12,
  QTEST_RAISE_AFTER_NESTED = 13,
  QTEST_RELATION_MODE = 14,
  QTEST_OSCILLATION = 15,
  QTEST_NP = 16
};

enum { QTEST_NX = 3, QTEST_NU = 1, QTEST_NY = 2, QTEST_NW = 7, QTEST_NSP = 1, QTEST_NREL = 1 };

#define QTEST_GUID "{5b0e8a3c-7d21-4c6e-9f4a-2e18d3b7c905}"
#define QTEST_MAX_LAMBDAS 256

// What the model saw, for tests (lives in the model area of the instance).
typedef struct QtestTrace {
  int passes;               // calls of equations_
  int initialSectionRuns;   // passes that ran the initial section
  int levelRuns[5];         // [1] outputs, [2] derivatives, [3] auxiliaries, [4] crossings
  int updateInitVarsCalls;
  int nestedCalls;
  int nestedDepth;
  int nestedIerr;           // error word of the last nested call (set to 12345 before it)
  int busyAfterNested;      // busy flag of the instance after the nested call
  int failedOnce;           // homotopy mode 6 failed its one lambda
  int lambdaCount;          // lambdas seen by the initialization system while homotopy ran
  double lambda[QTEST_MAX_LAMBDAS];
} QtestTrace;

// The trace of an instance (null: the default image).
QtestTrace* qtestTrace(InstanceData* did);
void qtestClearTrace(InstanceData* did);
// Relations reported by the model: 1 (default) or 0, for tests of a model
// without relations.  Set before the initial call.
void qtestSetRelationCount(int n);
// Size of the model's delay buffer (default 64), allocated at the first
// initial call of an instance.
void qtestSetBufferSize(int n);

#ifdef __cplusplus
}
#endif
