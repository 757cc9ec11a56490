// The compiled-in example tables.
#include "usertab.h"

#include <stdio.h>
#include <string.h>

#include "qin_runtime.h"

namespace {

// Looks up a constant table by exact name in a static array and hands back its shape and a pointer
// to the shared values. The scan in usertab stops at the first name match. A wrong dimension kind
// there, like a scan that finds no name, is formatted into a message, raised through QuillrunError
// and answered with 1, leaving the outputs untouched.
struct UserTableEntry {
  const char* name;
  const double* values;
  int dimensionKind;
  int rows;
  int columns;
};

// Values run row by row, so rows times columns must equal the array length: 6 x 2 = 12 here, with
// (2, 4) as the third row.
const double kTestTable1[] = {0, 0, 1, 1, 2, 4, 3, 9, 4, 16, 5, 25};
const double kTestTable2[] = {0, 0, 0, 1, 2, 0.5, 2, 4, 1, 3, 6, 1.5};
const double kTestTable3[] = {0, 0, 2, 4, 0, 0, 5, 15, 1, 3, 10, 20, 2, 6, 15, 25};

const UserTableEntry tableDef[] = {
    {"TestTable_1", kTestTable1, 1, 6, 2},
    {"TestTable_2", kTestTable2, 1, 4, 3},
    {"TestTable_3", kTestTable3, 2, 4, 4},
};

}  // namespace

extern "C" int usertab(char* tableName, int dimensionKind, int* dimensions, int* colWise, double** values) {
  char text[512];
  const char* name = tableName ? tableName : "";
  for (const UserTableEntry& e : tableDef) {
    if (strcmp(name, e.name) != 0) continue;
    if (e.dimensionKind != dimensionKind) {
      snprintf(text, sizeof text, "%dD-interpolation required for %dD-table \"%s\"\n", dimensionKind,
               e.dimensionKind, name);
      QuillrunError(text);
      return 1;
    }
    *values = const_cast<double*>(e.values);
    *colWise = 0;
    dimensions[0] = e.rows;
    dimensions[1] = e.columns;
    return 0;
  }
  snprintf(text, sizeof text,
           "The table matrix \"%s\" was not found in the user\nsupplied function \"usertab\" on file \"usertab\".\n",
           name);
  QuillrunError(text);
  return 1;
}
