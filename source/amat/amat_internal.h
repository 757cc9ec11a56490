// Helpers shared by the matrix-file reader and writer.
#ifndef QIN_AMAT_INTERNAL_H
#define QIN_AMAT_INTERNAL_H

#include <stddef.h>
#include <stdio.h>

#include "amat.h"

namespace amat {

extern const char* const kNullPointer; // "Unexpected null-pointer"

// Formats into amatError (always terminated, never beyond its size).
void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline const char* str(const char* s) { return s ? s : ""; }

// amatTypeValue entry of any value.
const char* typeName(int type);

// Bytes left in the stream from its current position, -1 when unknown.
long long remaining(FILE* fp);

}  // namespace amat

#endif
