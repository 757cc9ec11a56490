/* Record types of the model's generated record constructors. */
#ifndef QIN_RECORDS_H
#define QIN_RECORDS_H

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Two Reals; the constructor stores its arguments swapped (the water state
 * {p, T} is rebuilt from scratch entries holding T first, then p). */
typedef struct QilStruc0 {
  double p;
  double T;
} QilStruc0;

/* Three Reals in argument order (a mover's peak point). */
typedef struct QilStruc1 {
  double V_flow;
  double dp;
  double eta;
} QilStruc1;

/* Two Real arrays in argument order (a pressure curve). */
typedef struct QilStruc2 {
  RealArray V_flow;
  RealArray dp;
} QilStruc2;

/* Two Real arrays, stored in the reverse order of the arguments (a power
 * curve built from (powers, volume flows)). */
typedef struct QilStruc3 {
  RealArray V_flow;
  RealArray P;
} QilStruc3;

/* An Integer and two Real arrays (a pump curve). */
typedef struct QilStruc6 {
  int n;
  RealArray V_flow;
  RealArray dp;
} QilStruc6;

QilStruc0 QilStruc0_construct(double a, double b);
void QilStruc1_construct(QilStruc1* out, double a, double b, double c);
void QilStruc2_construct(QilStruc2* out, RealArray a, RealArray b);
void QilStruc3_construct(QilStruc3* out, RealArray a, RealArray b);
void QilStruc6_construct(QilStruc6* out, int n, RealArray a, RealArray b);
/* The one-Integer record that identifies an external object: the Integer. */
int QilStruc7_construct(int n);

#ifdef __cplusplus
}
#endif

#endif
