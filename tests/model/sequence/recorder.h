// Unit hooks that record every call, for tests of the step table.
#pragma once

#include "sequence/block.h"

namespace stest {

struct Record {
  int step;
  const char* hook;
  int index;       // instance number (constructions: c, layers: 100 c + j)
  int validLevel;  // at the call
  int needIteration;
  int ierr;
  double y1;
};

constexpr int kMaxRecords = 8192;
extern Record gRecords[kMaxRecords];
extern int gRecordCount;

// When a hook of this name is called for this index, it stores code into
// instanceErrorCode (raise: through the model error path instead); with
// QiErrHomotopyStart it starts the global homotopy as a failing
// initialization system does, once.
struct Action {
  const char* hook;
  int index;
  int code;
  bool raise;
};
extern Action gAction;

void clearRecords();

// While set, the output-level hook evaluates relation 3 as lhs > 0.
extern bool gRelationOn;
extern double gRelationLhs;

}  // namespace stest
