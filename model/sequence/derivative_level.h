// The derivative level for a floor count: its step list (unit kind and
// instance, in evaluation order) and the numbering of its nonlinear systems
// and relations, generated once per N from the visiting orders and the
// system table.
#pragma once

#include "layout.h"
#include "nonlinear/systems.h"
#include "sequence/orders.h"

namespace korvel {

enum class DerivativeUnit { Circuit, Zone, OuterWall, Construction, PlantMixing, Controller, SignAliases };

struct DerivativeStep {
  DerivativeUnit kind;
  // circuit k, zone k, exterior surface i, construction c, controller k; 0
  // for the plant and the aliases
  int instance;
};

struct DerivativeSteps {
  int n;
  DerivativeStep step[16 * kMaxFloors + 8];
};

// A nonlinear system of the level: its kind and unit as the system table
// has them, tag number, index and the first of its four statistics in W.
struct DerivativeSystem {
  NlKind kind;
  int unit;
  int tag;
  int index;
  int statisticsW;
};

enum class RelationSubject {
  TableRounding,  // integer() of a time conversion; subject 0 weather, 1 site table
  Plant,          // pump and expansion vessel (3 .. 5)
  SolarTime,      // floor() of an exterior surface's solar time; subject the surface
  TableEvent      // next-period comparison; subject 0 weather, 1 site table
};

struct DerivativeRelation {
  int r;   // from 1; crossing functions QZ[2r-2], QZ[2r-1]
  RelationSubject what;
  int subject;
};

struct DerivativeNumbering {
  int nSystems;
  DerivativeSystem system[7 * kMaxFloors + 2];
  int nRelations;
  DerivativeRelation relation[5 * kMaxFloors + 9];
};

const DerivativeSteps& derivativeSteps(const Layout& L);
const DerivativeNumbering& derivativeNumbering(const Layout& L);

}  // namespace korvel
