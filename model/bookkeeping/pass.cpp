// The bookkeeping entry, the remembered-value pass and the homotopy save.
//
// The pass is one head followed by every slot in table order, then the
// clearing of the shift flags and the when-condition tail: the same result
// as a chain of functions of 101 slots each.
//
// Instance fields used: lastValueTimes[0] / [1] the last capture times of
// the derivative-level and auxiliary-level groups, timeEventField the time
// of the pre values, snapshotTimes the two times at the snapshot,
// eventSnapshotFlag the snapshot flag, snapshotFlags[0] / [1] the two shift
// flags, initialPending the initialization phase, changedAtEventFlag the
// discrete-change flag.
#include <string.h>

#include "bookkeeping/bookkeeping.h"

namespace korvel {

namespace {

// Negated equality makes a NaN differ from everything, itself included, while 0.0 and -0.0 count
// as equal.
bool differ(double a, double b) { return !(a == b); }

// Returns the masked bit itself, not 0 or 1, so test it only for zero.
int loggingOn(const InstanceData* did, const int* iuser) {
  const int bit = did->initialPending ? QIN_FLAG_LOG_EVENTS_INIT : QIN_FLAG_LOG_EVENTS_SIM;
  return iuser[QIN_I_FLAGS] & bit;
}

const char* const kNextEventNames[2] = {"ambience.weatherDataReader.weatherData.convertTime.tNext",
                                        "ambience.weatherDataReader.weatherData.convertTimeInfo.tNext"};

// The area holds 5N+2 input copies followed by the two next-event times: with N = 3, slots 0 to 16
// are inputs, 17 and 18 are times. A changed input raises only inputChangedFlag; a changed time
// raises needIterationFlag and changedAtEventFlag.
void monitoredCheck(const Layout& L, double time, const double* U, const double* W, const int* iuser, InstanceData* did,
                    int T) {
  const int I = did->initialFlag != 0;
  const int E = did->eventFlag != 0;
  const int O = did->OneIteration;
  if (!((I || E || O == 5) && (T != 2 || O == 0 || O == 2))) return;
  double* copy = qinRealArea(did, QIN_AREA_MONITORED);
  const int inputs = 5 * L.N + 2;
  const int startMode = I && (O == 0 || (O == 2 && T == 0));
  // Start mode reads neither U nor W. It plants placeholders and requests an iteration, and the
  // next call that takes the other branch measures the real values against them.
  if (startMode) {
    for (int s = 0; s < inputs; ++s) copy[s] = 1.0;
    copy[inputs] = 0.0;
    did->needIterationFlag = 1;
    copy[inputs + 1] = 0.0;
    did->needIterationFlag = 1;
  } else {
    for (int s = 0; s < inputs; ++s) {
      const double u = U[monitoredInputOfSlot(L, s)];
      if (differ(copy[s], u)) did->inputChangedFlag = 1;
      copy[s] = u;
    }
    for (int t = 0; t < 2; ++t) {
      double& c = copy[inputs + t];
      const double value = W[L.weatherEventTimeW(t)];
      if (!differ(c, value)) continue;
      if (!I && O == 5 && T == 0) continue;
      did->needIterationFlag = 1;
      did->changedAtEventFlag = 1;
      if (loggingOn(did, iuser)) VariableChanged(kNextEventNames[t], value, time);
      if (!(!I && T == 1 && (O == 2 || O == 3 || O == 5))) c = value;
    }
  }
  if (T == 0 && O == 3 && loggingOn(did, iuser)) QuillrunMessage("Iterating to find consistent restart conditions.");
}

// The tail of the last member: the weather when-conditions.
void whenConditionTail(InstanceData* did, int callType) {
  if (!did->eventFlag) return;
  int* pairs = qinIntArea(did, QIN_AREA_DISCRETE);
  const int n = qinAreaCount(did, QIN_AREA_DISCRETE) / 2;
  const int count = n < 2 ? n : 2;
  const int O = did->OneIteration;
  // A non-zero callType copies second to first, and only for O 0 or 4; callType 0 does so for O 3
  // or 4 and otherwise copies first to second.
  for (int i = 0; i < count; ++i) {
    if (callType != 0) {
      if (O == 0 || O == 4) pairs[2 * i] = pairs[2 * i + 1];
    } else if (O == 3 || O == 4) {
      pairs[2 * i] = pairs[2 * i + 1];
    } else {
      pairs[2 * i + 1] = pairs[2 * i];
    }
  }
}

}  // namespace

void rememberedValuePass(const Layout& L, double time, const double* F, const double* W, const int* iuser,
                         InstanceData* did, int callType, int optionalEventCall) {
  const int P = optionalEventCall != 0;
  const int E = did->eventFlag != 0;
  const int inJacobian = iuser[QIN_I_IN_JACOBIAN];
  const int integrator = iuser[QIN_I_HAS_STATES];
  const int runs = P || did->initialFlag || (callType != 0 && (E || (!integrator && !inJacobian)));
  if (runs) {
    const int mode = iuser[QIN_I_WORD12];
    // Modes from 4 up store without capturing: mode 4 writes pre values, while 8 and 12 contain
    // bit 8 and write last values directly. Below 4 both groups are captured unless P is set, when
    // mode 1 leaves out the derivative level and mode 0 the auxiliary level.
    const int store = mode >= 4;
    const int direct = store && (mode & 8);
    const int preCapture = store && !(mode & 8);
    const int captures[2] = {!(store || (mode == 1 && P)), !(store || (mode == 0 && P))};
    int* shift = did->snapshotFlags;  // [0] derivative level, [1] auxiliary level
    double& derivativeLast = did->lastValueTimes[0];
    double& auxiliaryLast = did->lastValueTimes[1];
    double& derivativePre = did->timeEventField;
    const int timeTests = P || (E && integrator);
    // Both shift decisions must come before the capture times are overwritten below. This level
    // needs a strictly later time, whereas an event shifts the auxiliary level even at an
    // unchanged time.
    if (captures[0] && timeTests && time > derivativeLast) {
      derivativePre = derivativeLast;
      shift[0] = 1;
    }
    if (captures[1] && timeTests && (time > auxiliaryLast || E)) shift[1] = 1;
    if (captures[0]) derivativeLast = time;
    if (captures[1]) auxiliaryLast = time;
    double* last = qinRealArea(did, QIN_AREA_LAST);
    double* pre = qinRealArea(did, QIN_AREA_PRE);
    if (store) {
      // Only a store call that finds the flag clear takes the snapshot, and it must do so before
      // direct mode overwrites the capture times.
      if (!did->eventSnapshotFlag) {
        did->eventSnapshotFlag = 1;
        did->snapshotTimes[0] = derivativeLast;
        did->snapshotTimes[1] = auxiliaryLast;
        memcpy(qinRealArea(did, QIN_AREA_SNAPSHOT), last, sizeof(double) * qinAreaCount(did, QIN_AREA_LAST));
      }
      if (direct) {
        derivativeLast = time;
        auxiliaryLast = time;
      } else {
        derivativePre = time;
      }
    }
    QINPropagateDidToThread(did);
    const RememberedTable& table = rememberedValues(L);
    const int n = qinAreaCount(did, QIN_AREA_LAST);
    for (const RememberedRow& r : table.rows()) {
      const int k = r.slot;
      if (k >= n) break;
      const int g = r.group == RememberedGroup::Derivative ? 0 : 1;
      // The old last value has to move to pre before the capture below replaces it.
      if (shift[g]) pre[k] = last[k];
      const double source = r.fromF ? F[r.source] : W[r.source];
      if (captures[g]) {
        // Restart phase 1 records start values instead: the auxiliary at startW, or the constant
        // when startW is -1.
        last[k] = did->restartPhase == 1 ? (r.startW >= 0 ? W[r.startW] : r.start) : source;
      } else if (direct) {
        last[k] = source;
      } else if (preCapture) {
        pre[k] = source;
      }
    }
    // The flags live in the instance data, so left set they would shift the values again on the
    // next pass.
    shift[0] = 0;
    shift[1] = 0;
  }
  // Reached even when the pass itself is skipped; eventFlag alone decides whether the tail acts.
  whenConditionTail(did, callType);
}

void bookkeepingEntry(const Layout& L, double* time, double* U, double* F, double* W, int* iuser, InstanceData* did,
                      int callType, int optionalEventCall) {
  monitoredCheck(L, *time, U, W, iuser, did, callType);
  rememberedValuePass(L, *time, F, W, iuser, did, callType, optionalEventCall);
}

void updateHomotopyVariables(const Layout& L, double* W, InstanceData* did, int mode) {
  if (mode != 0) return;
  double* save = qinRealArea(did, QIN_AREA_HOMOTOPY_B);
  const int n = qinAreaCount(did, QIN_AREA_HOMOTOPY_B);
  const std::vector<HomotopySlot>& slots = homotopySlots(L);
  // Entry k of the save area belongs to entry k of the slot list, and the shorter of the two
  // limits the copy.
  const int count = (int)slots.size() < n ? (int)slots.size() : n;
  if (did->homotopyStepReduced) {
    for (int k = 0; k < count; ++k) W[slots[k].w] = save[k];
  } else {
    for (int k = 0; k < count; ++k) save[k] = W[slots[k].w];
  }
}

}  // namespace korvel
