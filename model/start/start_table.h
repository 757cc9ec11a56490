// The start-value table of the building model for any floor count.
//
// One pass stores every element of X, F, nominal, DP, U, Y, W and the String
// parameters exactly once, with constants only.  The table is written over a
// run-time Layout; the per-floor-count model glue calls it with its own.
#pragma once

#include "layout.h"

namespace korvel {

enum class StartArray { X, F, DP, U, Y, W, Nominal };

// Receives the table's stores in model order.
class StartSink {
 public:
  virtual void real(StartArray array, int index, double value) = 0;
  virtual void text(int index, const char* value) = 0;

 protected:
  ~StartSink() = default;
};

// Runs the whole table into a sink.
void writeStartTable(const Layout& layout, StartSink& sink);

// The caller's arrays; any of them may be null and is then left untouched.
struct StartArrays {
  double* X;
  double* F;
  double* DP;
  double* U;
  double* Y;
  double* W;
  double* nominal;
  const char** cuser;
};

// Stores the table into the arrays that are not null.
void storeStartValues(const Layout& layout, const StartArrays& arrays);

}  // namespace korvel
