// The nonlinear systems of the building model for a floor count: index,
// tag, size, Jacobian kind and the unit each belongs to, in the order the
// evaluation sequence meets them, and the instance storage of every system.
//
// Units find their systems here by kind and unit number, never by index.
#pragma once

#include <vector>

#include "layout.h"

namespace korvel {

enum class NlSection { Initialization, SimplifiedInitialization, ExtendedInitialization, Simulation };

enum class NlKind {
  RadiatorStart,         // unit: circuit
  SplitterStart,         // unit: circuit owning the splitter; part 0 split_b.res2, 1 split_a.res1
  CircuitPressureStart,  // unit: circuit
  ZoneStartSimplified,   // unit: zone
  ZoneStart,             // unit: zone
  LastSplitterStart,     // circuit 1, split_a.res1
  SurfaceStart,          // unit: exterior surface (extended initialization)
  CircuitPressure,       // unit: circuit (derivative level)
  ZoneRadiation,         // unit: zone (derivative level)
  SurfaceLongWave,       // unit: exterior surface (derivative level)
  SurfaceMoisture,       // unit: exterior surface (auxiliary level)
  ZonePortMoisture,      // unit: zone, part: port
  Comfort                // unit: zone (clothing temperature)
};

struct NlSystemInfo {
  int index;  // 1 .. QNLmax
  NlSection section;
  int tagNumber;
  NlKind kind;
  int unit;
  int part;
  int n;
  bool blockJacobian;  // false: the solver differences the residual
  char tag[72];
};

// Sections that use the start-point homotopy and constant start values.
constexpr bool isInitializationSection(NlSection s) { return s != NlSection::Simulation; }

// Storage of one system in the scratch areas (offsets from the area start).
struct NlStorage {
  int x, residual, jacobian, work, copyX, copyResidual, extra;  // reals
  int workLength;
  int inputCapacity;  // simulation systems: local-homotopy inputs it may record
  int state;  // ints: 20 + n solver state
  int ints;   // ints: kNlInts words, see nonlinear_block.cpp
};

constexpr int kNlMaxInputs = 24;  // local-homotopy inputs a simulation system may blend
// What a system of the kind may blend: the scalar surface systems few, the
// circuit and zone systems up to kNlMaxInputs.
constexpr int nlInputCapacity(NlKind kind) {
  return kind == NlKind::SurfaceLongWave ? 6
         : kind == NlKind::SurfaceMoisture || kind == NlKind::ZonePortMoisture || kind == NlKind::Comfort
             ? 8
             : kNlMaxInputs;
}
constexpr int kNlInts = 8;

// Storage of a simplified circuit pressure system (8x8 linear system).
struct NlLinearStorage {
  int A, b, work;   // reals
  int iwork, ints;  // ints: iwork 17, then state, build stamp, parameter-change count
};

class NlSystemTable {
 public:
  explicit NlSystemTable(const Layout& layout);

  const Layout& layout() const { return layout_; }
  int count() const { return (int)systems_.size(); }
  const NlSystemInfo& system(int index) const { return systems_[index - 1]; }
  const NlStorage& storage(int index) const { return storage_[index - 1]; }
  // 0 when the unit has no such system.
  int find(NlKind kind, int unit, int part = 0) const;
  const std::vector<NlSystemInfo>& systems() const { return systems_; }

  // Simplified linear system of circuit c.
  const NlLinearStorage& linearStorage(int circuit) const { return linear_[circuit - 1]; }

  // Instance-wide words (scratch ints): the failure-report flag, the
  // mixed-system error, the fixed-point pass counter and the per-instance
  // statistics (calls, residuals, Jacobians; QNLmax each).
  int failureReportedWord() const { return words_; }
  int mixedSystemErrorWord() const { return words_ + 1; }
  int fixedPointPassWord() const { return words_ + 2; }
  int callsWord() const { return words_ + 3; }
  int residualCountsWord() const { return words_ + 3 + count(); }
  int jacobianCountsWord() const { return words_ + 3 + 2 * count(); }
  // The once-flag of the pump default-curve warning.
  int pumpCurveWarningWord() const { return words_ + 3 + 3 * count(); }

  // Extent of the storage: [realBase, realEnd) and [intBase, intEnd).
  // intEnd is the size the instance's integer scratch area must have.
  int realBase() const { return realBase_; }
  int realEnd() const { return realEnd_; }
  int intBase() const { return intBase_; }
  int intEnd() const { return intEnd_; }

 private:
  Layout layout_;
  std::vector<NlSystemInfo> systems_;
  std::vector<NlStorage> storage_;
  std::vector<NlLinearStorage> linear_;
  int realBase_ = 0, realEnd_ = 0, intBase_ = 0, intEnd_ = 0, words_ = 0;
  std::vector<int> lookup_;  // find(): kinds_ x units_ x parts_
  int kinds_ = 0, units_ = 0, parts_ = 0;
};

// Built once per floor count.
const NlSystemTable& nlSystems(const Layout& layout);

// The visiting order of the exterior surfaces (extended initialization and
// derivative level), 5N+2 surface numbers.
std::vector<int> exteriorVisitOrder(const Layout& layout);

// Derivative-level order of zone systems and surface systems: entries
// > 0 are surfaces, entries < 0 zones (-z).
std::vector<int> derivativeLevelOrder(const Layout& layout);

}  // namespace korvel
