// Accepted-point auxiliaries of the zones.
#include "accepted/humidity.h"
#include "sequence/hooks.h"

namespace korvel {

void acceptedZoneAir(Block&, const ZoneUnit&) {}

void acceptedZoneSurfaceHumidity(Block& b, const ZoneUnit& z, int port) {
  const HumidityUnit& u = zonePortHumidityUnit(b.L(), z.k, port);
  humidityCoefficient(b, u);
  humiditySolve(b, u);
}

}  // namespace korvel
