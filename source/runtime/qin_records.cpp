// Constructors of the model's record types.
#include "qin_records.h"

extern "C" {

// Fills the record types from plain arguments. QilStruc0_construct takes (T, p) and
// QilStruc3_construct takes (P, V_flow), each storing the pair in the opposite order; the forms
// with an out pointer write nothing when it is null.
QilStruc0 QilStruc0_construct(double a, double b) {
  QilStruc0 r;
  r.p = b;
  r.T = a;
  return r;
}

void QilStruc1_construct(QilStruc1* out, double a, double b, double c) {
  if (!out) return;
  out->V_flow = a;
  out->dp = b;
  out->eta = c;
}

void QilStruc2_construct(QilStruc2* out, RealArray a, RealArray b) {
  if (!out) return;
  out->V_flow = a;
  out->dp = b;
}

void QilStruc3_construct(QilStruc3* out, RealArray a, RealArray b) {
  if (!out) return;
  out->V_flow = b;
  out->P = a;
}

void QilStruc6_construct(QilStruc6* out, int n, RealArray a, RealArray b) {
  if (!out) return;
  out->n = n;
  out->V_flow = a;
  out->dp = b;
}

int QilStruc7_construct(int n) { return n; }

}  // extern "C"
