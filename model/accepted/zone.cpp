// Accepted-point auxiliaries of the zones: the air check and, per inner
// surface port, its humidity system followed by its short-wave term.
#include "accepted/accepted_units.h"
#include "accepted/humidity.h"
#include "sequence/hooks.h"

namespace korvel {

void acceptedZoneAir(Block& b, const ZoneUnit& z) { zoneAirCheckStep(b, zoneAirCheck(b.L(), z.k)); }

void acceptedZoneSurfaceHumidity(Block& b, const ZoneUnit& z, int port) {
  const HumidityUnit& u = zonePortHumidityUnit(b.L(), z.k, port);
  humidityCoefficient(b, u);
  humiditySolve(b, u);
}

}  // namespace korvel
