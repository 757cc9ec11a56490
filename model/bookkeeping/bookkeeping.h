// Remembered-value bookkeeping: the monitored-value check, the pass over
// the remembered values (last, pre and event snapshot areas), and the save
// and restore of the homotopy iteration variables.  UpdateInitVars (save and
// restore) is part of the model interface (qin_model.h).
//
// The tables are generated once per floor count from one contributor per
// unit kind, in sequence order.  Units find their rows by variable (or by
// W index), never by slot number.
#pragma once

#include <string>
#include <vector>

#include "layout.h"
#include "qin_model.h"
#include "qin_runtime.h"

namespace korvel {

enum class RememberedGroup { Derivative, Auxiliary };

struct RememberedRow {
  int slot;
  RememberedGroup group;
  bool fromF;  // source F[source] (a state derivative), else W[source]
  int source;
  int startW;  // start auxiliary W[startW], or -1 for the constant
  double start;
  bool iteration;  // iteration variable of a nonlinear system, else a scalar solve
  int systemTag;   // simulation tag number of the system (iteration variables)
  std::string variable;
};

class RememberedTable {
 public:
  explicit RememberedTable(const Layout& layout);
  const std::vector<RememberedRow>& rows() const { return rows_; }
  int derivativeCount() const { return derivativeCount_; }
  // Slot of a variable, -1 when it is not remembered.
  int find(const std::string& variable) const;

 private:
  std::vector<RememberedRow> rows_;
  int derivativeCount_ = 0;
};

const RememberedTable& rememberedValues(const Layout& layout);

struct HomotopySlot {
  int w;
  int systemIndex;  // the initialization system that solves it
  std::string variable;
};

// 34N+4 slots in system order.
const std::vector<HomotopySlot>& homotopySlots(const Layout& layout);

// The bookkeeping entry (callType 0, 1 or 2).
void bookkeepingEntry(const Layout& layout, double* time, double* U, double* F, double* W, int* iuser,
                      InstanceData* did, int callType, int optionalEventCall);
// The remembered-value pass alone (head, per-slot rule, tail).
void rememberedValuePass(const Layout& layout, double time, const double* F, const double* W, const int* iuser,
                         InstanceData* did, int callType, int optionalEventCall);
// Mode 0: restore (homotopyStepReduced set) or save; other modes nothing.
void updateHomotopyVariables(const Layout& layout, double* W, InstanceData* did, int mode);

// Copy slot of the monitored inputs and next-event times.
int monitoredInputOfSlot(const Layout& layout, int slot);  // U index, -1 for the two times

}  // namespace korvel

extern "C" {

// The remembered-value bookkeeping.  type: 0 at the switch from the
// initial-value section to the initialization systems, 2 at the end of
// initialization, 1 at the end of every pass.
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F,
                       double* Y, double* W, double* QZ, double* duser, int* iuser, char** cuser, InstanceData* did,
                       int type, int flag);
// The standalone kernel's road into the entry, on the default image.
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                    double* W, double* QZ, double* duser, int* iuser, char** cuser, int callType, int initialValue,
                    int eventValue, int optionalEventCall);

}  // extern "C"
