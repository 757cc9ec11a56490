// Accepted-point auxiliaries of the plant: the pump-head check, the plant's
// water volumes, the energy of the loop's stateless volumes and its
// monitoring quantities with the weather column.
#include "accepted/accepted_units.h"
#include "conventions/conventions.h"
#include "sequence/hooks.h"

namespace korvel {

namespace {

// Checks the pump head and forwards the other plant hooks to the shared volume and monitoring
// steps. The head check writes the pump's dp first and compares -dp with the nominal pressure
// rise; a message is built only when that relation fails. The volume hooks walk index lists, and
// monitoring runs the plant quantities before the weather column.
bool pumpHeadHolds(Block& b, double dp) {
  const Layout& L = b.L();
  const int r = L.relationPumpHead();
  const RelationTexts t = relationTexts(L, r);
  return plainRelation(b, r, -dp, L.pumpNominalPressureRise(), Compare::LessEqual, t.relation, t.crossing);
}

const char* pumpHeadMessage(const Layout& L, double dp) {
  return joinTexts(componentPrefix(L), "pump: Model operates with head -dp = ", valueText(-dp),
                   " Pa,\n    exceeding the pressure allowed by the parameter ",
                   joinTexts(modelIdentifierText(L), ".pump"),
                   ".dpMax.\n    This can happen if the model forces a high mass flow rate through a closed actuator,\n"
                   "    or if the performance record is unreasonable. Please verify your model, and\n"
                   "    consider using one of the other pump or fan models.");
}

}  // namespace

void acceptedPlantPumpHead(Block& b, const PlantUnit&) {
  const Layout& L = b.L();
  double& dp = b.W[L.pumpDpW()];
  dp = b.DP[L.plantFixedPressureDp()] - b.W[L.plantTvEntryW(35)];
  if (pumpHeadHolds(b, dp)) return;
  // The mark is taken before the message is built and put back after the assertion, so the message
  // must not be used beyond that point.
  char* mark = QINJGetStringMark(b.sd);
  const char* message = pumpHeadMessage(L, dp);
  // The relation is evaluated again, and the assertion is raised only if it fails this time too.
  if (!pumpHeadHolds(b, dp)) AssertModelicaF(0, relationTexts(L, L.relationPumpHead()).relation, message);
  QINJSetStringMark(mark, b.sd);
}

void acceptedPlantWaterVolumes(Block& b, const PlantUnit&) {
  const WaterVolumeList& list = waterVolumes(b.L());
  // Half-open range: the list holds the N pipe volumes first, then the four plant volumes, so N =
  // 2 visits entries 2 to 5.
  for (int i = list.pipeEnd; i < list.plantEnd; ++i) waterVolumeStep(b, list.volume[i]);
}

void acceptedPlantVolumeEnergies(Block& b, const PlantUnit&) {
  VolumeEnergy v[kVolumeEnergies];
  volumeEnergies(b.L(), v);
  for (const VolumeEnergy& e : v) volumeEnergyStep(b, e);
}

void acceptedPlantMonitoring(Block& b, const PlantUnit&) {
  plantMonitorStep(b);
  weatherMonitorStep(b);
}

}  // namespace korvel
