// Accepted-point auxiliaries of the thermal comfort: the clothing surface
// temperature (a scalar system iterated with the relation hcf > hcn), the
// predicted mean vote and percentage of dissatisfied, the zone-air lines.
#include <math.h>
#include <stdio.h>

#include "accepted/comfort_unit.h"
#include "bookkeeping/bookkeeping.h"
#include "conventions/conventions.h"
#include "conventions/once_table.h"
#include "functions/library_functions.h"
#include "nonlinear/nonlinear_block.h"
#include "sequence/fields.h"
#include "sequence/hooks.h"
#include "sequence/orders.h"

namespace korvel {

namespace {

// Finds the clothing surface temperature of a zone from a system with one unknown, coupled to a
// relation that selects the convection term, and then derives the comfort indices and air
// quantities. Descriptors and texts are built once per floor count. comfortSolve checks the
// inputs, stores the terms that don't depend on the unknown, and passes the callbacks to
// nlSolveMixed; the indices follow only if that returns 0. The callbacks share one ClothingSystem,
// in which the residual leaves terms that the Jacobian needs.
struct Texts {
  char tcl[64], vAir[64], difference[160], molar[256], discrete[32];
  const char* call;
  RelationTexts clothing, convection;  // of the relations r1 and r2
};

// Indexed by the floor count N itself, hence the + 1, and by zone k - 1.
TextOnce gCall[kMaxFloors + 1][kMaxFloors];

void buildTexts(const Layout& L, int k, Texts& t) {
  const char* z = "building.zone_habitable_";
  snprintf(t.tcl, sizeof t.tcl, "%s%d.thermalComfort.Tcl", z, k);
  snprintf(t.vAir, sizeof t.vAir, "%s%d.thermalComfort.vAir", z, k);
  snprintf(t.difference, sizeof t.difference, "abs(%s%d.thermalComfort.Tcl-%s%d.thermalComfort.TAir)", z, k, z, k);
  snprintf(t.molar, sizeof t.molar,
           "55.508435061791985*%s%d.airvolume.air.dynBal.medium.X[1]+34.52428788658843*%s%d.airvolume.air.dynBal."
           "medium.X[2]",
           z, k, z, k);
  // With N = 3 and k = 2 the number is 42 + 8 + 2 = 52.
  snprintf(t.discrete, sizeof t.discrete, "discreteexpr_%d.", 14 * L.N + 8 + k);
  char c[8][64];
  const char* names[8] = {"TAir", "Tr", "Tcl", "xAir", "M", "W", "fcl", "hc"};
  for (int i = 0; i < 8; ++i) snprintf(c[i], sizeof c[i], "%s%d.thermalComfort.%s", z, k, names[i]);
  t.call = textOnce(gCall[L.N][k - 1],
                    "BuildingSystems.Buildings.Comfort.Functions.PMV_DIN_EN_ISO_7730(%s, %s, %s, %s, %s, %s, %s, %s)",
                    c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  t.clothing = relationTexts(L, L.relationClothing(k));
  t.convection = relationTexts(L, L.relationConvection(k));
}

struct Tables {
  ComfortDescriptor unit[kMaxFloors];
  Texts texts[kMaxFloors];
};

OncePerFloors<Tables> gTables;

const Tables& tables(const Layout& L) {
  return gTables.get(L.N, [&](Tables& t) {
    const NlSystemTable& T = nlSystems(L);
    const RememberedTable& R = rememberedValues(L);
    for (int k = 1; k <= L.N; ++k) {
      ComfortDescriptor& u = t.unit[k - 1];
      u.k = k;
      u.table = &T;
      u.system = T.find(NlKind::Comfort, k);
      u.scratch = T.storage(u.system).extra;
      u.b = L.comfortBaseW(k);
      u.t = L.comfortRadiantW(k);
      u.m = L.comfortAirLinesW(k);
      u.u = L.comfortU(k);
      u.d = L.comfortStartGuess(k);
      u.r1 = L.relationClothing(k);
      u.r2 = L.relationConvection(k);
      // Must come before the lookup below, which finds the remembered value by the text tcl.
      buildTexts(L, k, t.texts[k - 1]);
      u.remembered = R.find(t.texts[k - 1].tcl);
    }
  });
}

// The clothing-temperature system and the terms its derivative shares.
struct ClothingSystem {
  const ComfortDescriptor* u;
  const Texts* texts;
  Block* b;
  // Written by clothingResidual and read by clothingJacobian: Tcl - TAir, its absolute value, the
  // clothing temperature in kelvin, and fcl * hc.
  double difference, magnitude, tclK, product;
};

// Heat balance of the clothing surface, zero at the solution. Besides returning it, the function
// stores tcl in Celsius, the natural convection term and the chosen hc in W, so these follow the
// latest iterate.
double clothingResidual(ClothingSystem& s) {
  const ComfortDescriptor& u = *s.u;
  double* W = s.b->W;
  const double d = startGuesses(s.b->did)[u.d];
  const double TAir = W[u.b];
  const double Tr = W[u.t];
  const double Tcl = W[u.b + 6];
  const double fcl = W[u.b + 9];
  const double Icl = W[u.b + 11];
  W[u.b + 14] = Tcl - 273.15;
  const double tcl = W[u.b + 14];
  s.difference = Tcl - TAir;
  s.magnitude = fabs(Tcl - TAir);
  W[u.b + 13] = 2.38 * guardedPow(s.magnitude, 0.25, s.texts->difference, "0.25");
  // The choice follows the stored discrete value d, not a fresh comparison: nonzero takes the
  // forced term, zero the natural one. With an air speed of 0.25 and a difference of 16 K the
  // terms are 12.1 * 0.5 = 6.05 and 2.38 * 2 = 4.76; d = 1 then gives hc = 6.05.
  W[u.b + 10] = d != 0 ? W[u.b + 12] : W[u.b + 13];
  const double hc = W[u.b + 10];
  s.tclK = 273.15 + tcl;
  const double radiation = (3.96e-8 * fcl) * (pow(s.tclK, 4) - pow(Tr, 4));
  s.product = fcl * hc;
  const double over = 273.15 + tcl - TAir;
  const double convection = s.product * over;
  return (radiation + convection) * Icl + (0.028 * (W[u.b + 7] - W[u.b + 8]) + tcl) - 35.7;
}

// Derivative of clothingResidual with respect to Tcl. It needs a residual call at the same iterate
// first, for tclK, product, magnitude and difference. A change in the constants there must be
// carried over: 1.584e-7 is 4 * 3.96e-8 and 0.595 is 0.25 * 2.38.
double clothingJacobian(ClothingSystem& s) {
  const ComfortDescriptor& u = *s.u;
  const double* W = s.b->W;
  const double d = startGuesses(s.b->did)[u.d];
  const double fcl = W[u.b + 9];
  const double Icl = W[u.b + 11];
  const double over = 273.15 + W[u.b + 14] - W[u.b];
  const double cube = fcl * pow(s.tclK, 3);
  const double loss = Icl * over * fcl;
  const double power = guardedPow(s.magnitude, -0.75, s.texts->difference, "-0.75");
  const double sigma = s.difference > 0 ? 1.0 : -1.0;
  // Only natural convection depends on Tcl; with the forced term hc is constant and this part of
  // the derivative vanishes.
  const double c = d == 0 ? 0.595 : 0.0;
  return (1.584e-7 * cube + s.product) * Icl + 1 + sigma * power * (c * loss);
}

void residual(const NlArgs&, double* f, void* user) { f[0] = clothingResidual(*static_cast<ClothingSystem*>(user)); }

void jacobian(const NlArgs&, double* J, void* user) { J[0] = clothingJacobian(*static_cast<ClothingSystem*>(user)); }

// Compares the forced with the natural term as they stand in W, so the outcome belongs to the
// iterate of the last residual call.
bool convectionRelation(Block& b, const ComfortDescriptor& u, const Texts& texts) {
  const RelationTexts& t = texts.convection;
  return plainRelation(b, u.r2, b.W[u.b + 12], b.W[u.b + 13], Compare::Greater, t.relation, t.crossing);
}

int relation(const NlArgs&, double* value, void* user) {
  ClothingSystem& s = *static_cast<ClothingSystem*>(user);
  const bool r = convectionRelation(*s.b, *s.u, *s.texts);
  *value = relationTables(s.b->did).values[s.u->r2 - 1];
  return r ? 1 : 0;
}

double storedValue(const NlArgs&, void* user) {
  ClothingSystem& s = *static_cast<ClothingSystem*>(user);
  const RelationTables t = relationTables(s.b->did);
  // Relation numbers start at 1: values is indexed from 0, evaluated by the number itself. A
  // relation not yet evaluated yields 0.
  return t.evaluated[s.u->r2] ? t.values[s.u->r2 - 1] : 0.0;
}

// A comfort input the unit cannot evaluate with ends the evaluation with
// its name; a NaN air speed only drops the forced convection and a
// negative one is the power's report.
void checkInputs(const Layout& L, int k, const double* U, int u) {
  // The order is that of the inputs in U from index u on, as comfortSolve reads them.
  static const char* const kName[4] = {"clothing insulation (clo)", "metabolic rate (met)", "external work (met)",
                                       "air speed (m/s)"};
  for (int i = 0; i < 4; ++i) {
    const double v = U[u + i];
    // A NaN compares unequal to INFINITY, so for the air speed only positive infinity is stopped
    // here.
    if (i < 3 ? isfinite(v) : !(v == INFINITY)) continue;
    char text[256];
    snprintf(text, sizeof text,
             "%sbuilding.zone_habitable_%d.thermalComfort: the comfort input %s is %g, not a finite number.",
             componentPrefix(L), k, kName[i], v);
    QuillrunError(text);
  }
}

}  // namespace

const ComfortDescriptor& comfortDescriptor(const Layout& L, int k) { return tables(L).unit[k - 1]; }

int comfortScratch(const Layout& L, int k) { return comfortDescriptor(L, k).scratch; }

// Returns a fraction, not percent: a vote of 0 gives 1 - 0.95 = 0.05, a vote of 1 gives
// exp(-0.25143) = 0.778 and so about 0.26. For a finite vote the exponent is at most 0, so the
// result lies between 0.05 and 1.
double comfortPpd(double pmv) {
  const double e = -0.03353 * pow(pmv, 4) - 0.2179 * pmv * pmv;
  const double E = e < 690.8 ? exp(e) : 1.0247740013442632e300;
  return 1 - 0.95 * E;
}

// Expects the air and radiant temperatures, the water fraction and the pressure in W. Returns 1 if
// the system isn't solved; the indices and air lines then keep their former values.
int comfortSolve(Block& b, const ComfortDescriptor& u, ComfortStorage& storage) {
  const Texts& texts = tables(b.L()).texts[u.k - 1];
  double* W = b.W;
  const double* U = b.U;
  InstanceData* did = b.did;
  // operative temperature and the comfort inputs
  checkInputs(b.L(), u.k, U, u.u);
  W[u.b + 3] = (W[u.b] + W[u.t]) * 0.5;
  // Converts met to W/m2 and, two lines on, clo to m2 K/W: 1.2 met becomes 69.78 and 0.5 clo
  // becomes 0.0775.
  W[u.b + 7] = 58.15 * U[u.u + 1];
  W[u.b + 8] = 58.15 * U[u.u + 2];
  W[u.b + 11] = 0.155 * U[u.u];
  const RelationTexts& clothing = texts.clothing;
  const double Icl = W[u.b + 11];
  const bool thin = plainRelation(b, u.r1, Icl, 0.078, Compare::Less, clothing.relation, clothing.crossing);
  // 0.5 clo lies just below the limit and gives 1.29 * 0.0775 + 1 = 1.10; 1 clo gives 0.645 *
  // 0.155 + 1.05 = 1.15.
  W[u.b + 9] = thin ? 1.29 * Icl + 1.0 : 0.645 * Icl + 1.05;
  W[u.b + 12] = 12.1 * guardedPow(U[u.u + 3], 0.5, texts.vAir, "0.5");
  double* d = startGuesses(did) + u.d;
  // Only initialization sets the discrete value from the relation here; at later points the solve
  // starts with the value already stored.
  if (did->initialFlag || *b.time == did->initialTime) *d = convectionRelation(b, u, texts) ? 1.0 : 0.0;

  // the mixed system
  const NlSystemTable& table = *u.table;
  const char* names[1] = {texts.tcl};
  const double nominal[1] = {300.0};
  const int w[1] = {u.b + 6};
  const int slots[1] = {u.remembered};
  // The four entries of W that change with the iterate: the unknown Tcl and the three values
  // clothingResidual writes.
  const int blend[4] = {u.b + 10, u.b + 14, u.b + 6, u.b + 13};
  ClothingSystem sys{&u, &texts, &b, 0, 0, 0, 0};
  NlMixedDescription m{};
  m.solve.table = &table;
  m.solve.index = u.system;
  m.solve.names = names;
  m.solve.nominals = nominal;
  m.solve.w = w;
  m.solve.slots = slots;
  m.solve.residual = residual;
  m.solve.jacobian = jacobian;
  m.solve.user = &sys;
  m.relation = relation;
  m.storedValue = storedValue;
  m.discrete = d;
  m.discreteName = texts.discrete;
  m.blendW = blend;
  m.oldVector = storage.oldVector;
  m.crossingBase = storage.crossingBase;
  if (nlSolveMixed(nlArgs(b), m) != 0) return 1;

  // predicted mean vote and percentage of dissatisfied
  W[u.b + 4] = libraryCall(b.sd, texts.call, [&] {
    return BuildingSystems_Buildings_Comfort_Functions_PMVx_0DINx_0ENx_0ISOx_07730(
        b.sd, W[u.b], W[u.t], W[u.b + 6], W[u.b + 1], W[u.b + 7], W[u.b + 8], W[u.b + 9], W[u.b + 10]);
  });
  W[u.b + 5] = comfortPpd(W[u.b + 4]);

  // zone-air lines
  const double X1 = W[u.b + 1];
  const double X2 = W[u.m + 2];
  const double p = W[u.b + 2];
  // At 101325 Pa this gives 1.2, the air density in kg/m3.
  W[u.m] = 1.1843079200592153e-05 * p;
  W[u.m + 4] = X2 * 287.0512249529787 + X1 * 461.5233290850878;
  // The sum is in moles per kilogram, so its inverse is the molar mass: fractions 0.01 and 0.99
  // give 34.734 and thus 0.02879 kg/mol.
  W[u.m + 5] = guardedInverse(X1 * 55.508435061791985 + X2 * 34.52428788658843, texts.molar);
  W[u.m + 6] = W[u.m + 1] - 273.15;
  W[u.m + 7] = 1e-5 * p;
  return 0;
}

void acceptedComfortInitialCall(Block& b, const BuildingUnit&) {
  const NlSystemTable& T = nlSystems(b.L());
  int* I = qinIntArea(b.did, QIN_AREA_SCRATCH_INT);
  // Both words belong to the system table as a whole, not to a zone, so they are cleared once per
  // building.
  I[T.mixedSystemErrorWord()] = 0;
  I[T.fixedPointPassWord()] = 0;
}

void acceptedComfort(Block& b, const ComfortUnit& c) {
  const ComfortDescriptor& u = comfortDescriptor(b.L(), c.k);
  // The descriptor is shared by floor count and holds only an offset; the storage lies in the
  // instance's own scratch area. The crossing values start after four doubles, which are left to
  // oldVector.
  double* R = scratchReals(b.did) + u.scratch;
  ComfortStorage storage{R, R + 4};
  comfortSolve(b, u, storage);
}

}  // namespace korvel
