/* Linear-system file: the matrices of dx/dt = A x + B u, y = C x + D u as a
 * matrix file of class "AlinearSystem", version 1.0. */
#ifndef QIN_ALIN_H
#define QIN_ALIN_H

#include "amat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ALin {
  int nx;
  int nu;
  int ny;
  char** xuyName; /* nx+nu+ny borrowed texts; the array is owned */
  double* ABCD;   /* (nx+ny) x (nx+nu), column by column */
} ALin;

void aLinInit(ALin* lin);
void aLinDelete(ALin* lin);
/* 0 on success, 1 with the text in amatError. */
int aLinWrite(const char* path, int format, const char* description, ALin lin);

#ifdef __cplusplus
}
#endif

#endif
