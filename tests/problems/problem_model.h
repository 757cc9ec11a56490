// Small problems behind the model interface (qin_model.h), for the
// standalone driver's end-to-end tests.  Select the problem before the
// simulator is created; its sizes follow the problem.
//
//   QPROBLEM_BALL    states h, v: h' = v, v' = -g; at h = 0 falling,
//                    v := -e*v and h := -h (the overshoot mirrored).
//                    h(0) = h0, v(0) = 0; parameters g, e, h0.
//   QPROBLEM_LAG     state x: x' = (u - x)/T, output y = x, input u;
//                    x(0) = 0; parameter T.
//   QPROBLEM_STATIC  no states: y = 2*u.
//   QPROBLEM_ROBER   Robertson's reaction, three states, stiff:
//                    y1' = -0.04 y1 + 1e4 y2 y3, y3' = 3e7 y2^2,
//                    y2' = -y1' - y3'; y(0) = (1, 0, 0).
//   QPROBLEM_ROBER_DAE  the same reaction declared as a DAE in residual
//                    form: y1' and y3' as above, 0 = y1 + y2 + y3 - 1.
//   QPROBLEM_CHAIN   QPROBLEM_CHAIN_STATES states in a linear chain:
//                    x1' = 1 - x1, xi' = x(i-1) - xi; x(0) = 0.
#pragma once

enum {
  QPROBLEM_BALL = 1,
  QPROBLEM_LAG = 2,
  QPROBLEM_STATIC = 3,
  QPROBLEM_ROBER = 4,
  QPROBLEM_CHAIN = 5,
  QPROBLEM_ROBER_DAE = 6
};
enum { QPROBLEM_CHAIN_STATES = 432 };

#ifdef __cplusplus
extern "C" {
#endif

void qproblemSelect(int problem);

#ifdef __cplusplus
}
#endif
