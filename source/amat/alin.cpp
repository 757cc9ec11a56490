// The linear-system file.
#include "alin.h"

#include <stdlib.h>

#include "amat_internal.h"

using amat::str;

namespace {

// Empties, frees and writes the record of a linear system. aLinInit clears it, the caller fills in
// counts and arrays, aLinWrite describes them as three matrices and passes the table to
// amatWriteAll, and aLinDelete frees both arrays and clears the record, so that a second delete
// finds null pointers.
AmatWriteEntry amatEntry(AmatMatrix* m, const char* comment) {
  AmatWriteEntry e;
  e.matrix = m;
  e.commentColumn = 0;
  e.rowComments = nullptr;
  e.comment = comment;
  return e;
}

}  // namespace

extern "C" {

void aLinInit(ALin* lin) {
  if (!lin) return;
  lin->nx = lin->nu = lin->ny = 0;
  lin->xuyName = nullptr;
  lin->ABCD = nullptr;
}

void aLinDelete(ALin* lin) {
  if (!lin) return;
  free(lin->xuyName);
  free(lin->ABCD);
  aLinInit(lin);
}

int aLinWrite(const char* path, int format, const char* description, ALin lin) {
  int nx = lin.nx;
  AmatMatrix mnx, mnames, mabcd;
  amatInitValue("nx", 1, 1, integerMatrix, &nx, &mnx);
  // With nx = 2, nu = 1 and ny = 1 this is 4 names, and ABCD below is 3 by 3.
  amatInitValue("xuyName", lin.nx + lin.nu + lin.ny, 0, charMatrix, lin.xuyName, &mnames);
  amatInitValue("ABCD", lin.nx + lin.ny, lin.nx + lin.nu, doubleMatrix, lin.ABCD, &mabcd);
  const AmatWriteEntry table[3] = {amatEntry(&mnx, "\n#  Number of states"),
                                   amatEntry(&mnames, "\n#  Names of states, inputs and outputs"),
                                   amatEntry(&mabcd, "\n#  Linear system matrix [A B;C D]")};
  return amatWriteAll(path, format, "AlinearSystem", "1.0", str(description), table, 3) != 0 ? 1 : 0;
}

}  // extern "C"
