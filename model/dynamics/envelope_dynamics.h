// Derivative-level units of the envelope: the layer chain of an opaque
// construction and the window's transmission and node.  Each unit is
// written once over an instance descriptor from the Layout and works on the
// model's value arrays; the step list calls its steps at their places.
//
// Remembered values (the seeds of the scalar solves) are numbered by the
// step list; the descriptors take them in solve order.
#pragma once

#include <stdint.h>
#include <string.h>

#include "layout.h"
#include "nonlinear/systems.h"
#include "sequence/block.h"

namespace korvel {

// Where a unit is evaluated: at the derivative level, or once at the start
// point of the initial call.  At the start point the scalar solves start
// from their preset (288.15 for a face temperature, 0 for a derivative)
// instead of the remembered value, a 0/0 step keeps the preset (logged with
// the flags-word bit 0x1000) and parameter-only factors are recomputed.
enum class EvaluationPoint { Derivative, Start };

// The arrays a derivative-level unit reads and writes.
struct DynamicsArrays {
  double* X;  // the local homotopies write blended node states
  double* F;
  const double* DP;
  double* W;
  const double* last;  // last-value area
  EvaluationPoint point = EvaluationPoint::Derivative;
  int flags = 0;  // the flags word (start point: singular-step reports)
};
DynamicsArrays dynamicsArrays(const Block& b);
DynamicsArrays startPointArrays(const Block& b);

// One scalar solve x = num/den of a unit.  Derivative level: x starts from
// the remembered value of slot seed and den == 0 is an error; start point:
// x starts from start and only den == 0 with num != 0 is.  The texts are
// written (name, numerator, denominator) only on the singular path.
// Answers false when the step reported an error (the reporter returns only
// while no catch point is armed).
template <class Texts>
bool unitScalarSolve(const DynamicsArrays& a, double& x, int seed, double start, double num, double den, Texts&& texts);
bool unitScalarSingular(const DynamicsArrays& a, const char* name, const char* numText, const char* denText, double num,
                        double den, double start);

// ---- layer chain ---------------------------------------------------------------
// Walk of a chain: down (face n-1|n, layer n, face n-2|n-1, ..., face 1|2,
// layer 2, layer 1) or up (face 1|2, layer 1, ..., face n-1|n, layer n-1,
// layer n).
enum class LayerWalk { Down, Up };

struct LayerChainUnit {
  int c;
  ConstructionKind kind;
  int n;           // layers
  int x;           // state of layer 1
  int record;      // W of layer 1's record (CTh[1] +6, CTh[2] +7, C[1] +8)
  int face;        // W of the face 1|2 temperature (flow +1, 3 per face)
  int zoneFlow;    // W of Z, the flow from node 1 to the zone surface
  int farFlow;     // W of E (the bottom: its boundary flow)
  int boundaryDp;  // the bottom's boundary temperature, else -1
  LayerWalk walk;
  int remembered[9];  // 2n-1 seeds in walk order
};

// Descriptor of construction c (not a window) with its walk and seeds.
LayerChainUnit layerChainUnit(const Layout& L, int c, LayerWalk walk, const int* remembered);
// Number of solve steps of the chain: 2n-1.
inline int layerChainStepCount(const LayerChainUnit& u) { return 2 * u.n - 1; }
// The bottom's boundary flow (bottom boundary temperature - T_5)*CTh_5[2].
void layerChainBoundaryFlow(const LayerChainUnit& u, DynamicsArrays& a);
// Solve steps first .. last-1 of the walk.
void layerChainSteps(const Layout& L, const LayerChainUnit& u, int first, int last, DynamicsArrays& a);

// ---- window -----------------------------------------------------------------------
struct WindowDynamicsUnit {
  int f;
  int tauN, b0, tauDif;  // transmission into the zone
  int irradiance;        // scaled direct; diffuse +1, incidence angle +2
  int directTau;
  int transmitted;  // direct; diffuse +1
  int x;            // node state
  int capacity, conductance;
  int zoneFlow;      // -heatPort_x1.Q_flow; the inner face temperature before it
  int exteriorFlow;  // -heatPort_x2.Q_flow
  int exteriorFace;  // outer face temperature
  int remembered;    // seed of the node derivative
};
WindowDynamicsUnit windowDynamicsUnit(const Layout& L, int f, int remembered);

// Transmitted direct and diffuse irradiance of the window.
void windowTransmission(const WindowDynamicsUnit& u, DynamicsArrays& a);
// Face flows of the node as the surface systems evaluate them (negated
// port flows): G*(T - T_face), written -G*(T_face - T).
inline double windowFaceFlow(double G, double TFace, double T) { return -G * (TFace - T); }
// C*dT/dt = -((-x1 flow) + (-x2 flow)).
void windowNodeDerivative(const WindowDynamicsUnit& u, DynamicsArrays& a);

// ---- zone air: humidity and energy -------------------------------------------------
// The context the zone air units need beyond the arrays.
struct ZoneAirContext {
  StackData* sd;
  double* scratch;         // scratch reals of the instance
  bool parametersChanged;  // refreshes the air-path selectors
};

struct ZoneAirDynamicsUnit {
  int k;
  int T;              // air temperature W
  int xAir, hOut;     // its water mass fraction and specific enthalpy
  int humidity;       // phi
  int vapour;         // vapour flow through both air paths
  int pathVapour[2];  // through each
  int gain;           // moisture store and sources
  int hIn;            // inflow enthalpy of the outdoor air
  int enthalpy;       // enthalpy flow through both air paths
  int pathEnthalpyFlow[2];
  int radiatorOutput;  // the radiator's convective output
  int netHeat, loss;   // net convective heat, heat leaving the air node
  int x;               // first of the zone's four states
  int pathFlow[2];     // air-path mass flows, positive into the zone
  int pathEnthalpy;    // second path's inflow enthalpy
  int pathHumidityDp;
  int sources[8];          // vapour sources (DP), one per surface
  int surfaces;            // 8 for zone 1, 7 for the others
  int surfaceConvective;   // convective flows into the surfaces, surface order
  int radiatorConvective;  // five element flows
  int outdoorHumidity, outdoorTemperature;
  int heatCoefficientDp, heatReferenceDp;
  int selectorScratch;  // two flow-direction flags of the air paths
};
ZoneAirDynamicsUnit zoneAirDynamicsUnit(const Layout& L, int k, int selectorScratch);

// Saturation pressure of water vapour over water (above 274.16 K), over ice
// (below 272.16 K) and blended between; the texts name the zone air.
double zoneSaturationPressure(StackData* sd, int k, double T, EvaluationPoint point = EvaluationPoint::Derivative);
// Release factor of the moisture store at relative humidity phi.
double zoneReleaseFactor(int k, double phi);
// Relative humidity, store and vapour-mass derivatives.
void zoneHumidity(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c);
// Its two parts: relative humidity with the store derivative, then the
// vapour-mass derivative from the stored humidity.
void zoneHumidityStore(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c);
void zoneVapourMass(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c);
// Air energy derivative from the air paths, the radiator and the surfaces.
void zoneAirEnergy(const ZoneAirDynamicsUnit& u, DynamicsArrays& a, ZoneAirContext& c);

// ---- radiator ----------------------------------------------------------------------
// Where a radiator unit runs: the derivative level (seeds from the
// remembered values, the actual heat laws) or the start point (constant
// presets, the end volumes solved for their enthalpy, the heat laws under
// the homotopy operator or, in a simplified system, the linear law alone).
enum class RadiatorPolicy { Dynamics, StartPoint };
enum class HeatLaw { Actual, Homotopy, Simplified };

struct RadiatorUnit {
  int k;
  int x;  // energy of volume 1
  int massFlow, pressure;
  int fraRadDp, nDp;  // fraRad, n
  int UAEle;
  int mass[5];                          // dynBal.m; CSen +4, computeCSen +7
  int T[5], h[5], volT[5], Q[5], H[5];  // H: net, inlet +1, outlet +2
  int Qcon, Qrad;                       // volume i at +i-1
  int airT, radiantT;                   // heat-port temperatures
  int convectiveFlow, radiantFlow;      // heat-port flows
  int valveH, pipeH;                    // enthalpies at the ends of the chain
  int flagScratch;                      // flow-direction flags pos, neg
  int remembered[5];                    // seeds of the temperature solves
  int preset[5];                        // start-point presets of the middle volumes' temperature
  int dTRad, dTCon;                     // nominal differences of volume 1 (volume i at +i-1)
};
RadiatorUnit radiatorUnit(const Layout& L, int k, int flagScratch, const int* remembered);

// Water temperature, enthalpy and port temperature of volume i = 1 .. 5
// from its energy, with the medium checks.
void radiatorTemperature(const Block& b, const RadiatorUnit& u, int i, DynamicsArrays& a,
                         RadiatorPolicy policy = RadiatorPolicy::Dynamics);
// Radiant flows of the five volumes at the current radiant temperature
// (volumes 5 .. 1) and the radiant port flow; did carries the homotopy.
void radiatorRadiantFlows(const RadiatorUnit& u, DynamicsArrays& a, StackData* sd, HeatLaw law = HeatLaw::Actual,
                          InstanceData* did = nullptr);
// Whether two runs of values hold the same bits (a memo's key test).
template <int N>
inline bool sameBits(const double (&a)[N], const double (&b)[N]) {
  uint64_t x[N], y[N];
  memcpy(x, a, sizeof x);
  memcpy(y, b, sizeof y);
  uint64_t d = 0;
  for (int i = 0; i < N; ++i) d |= x[i] ^ y[i];
  return d == 0;
}
// Outputs of a pure piece found by the exact bits of its inputs: the two
// input sets used last (a difference column's point and its base point).
// Zeroed: empty. Only complete results are kept.
template <int In, int Out>
struct KeptValues {
  struct Entry {
    bool used;
    double in[In];
    double out[Out];
  } e[2];
  int last;  // the entry found or kept most recently
  const double* find(const double (&in)[In]) {
    if (e[last].used && sameBits(e[last].in, in)) return e[last].out;
    const int other = 1 - last;
    if (!e[other].used || !sameBits(e[other].in, in)) return nullptr;
    last = other;
    return e[other].out;
  }
  // Replaces the entry used less recently.
  void keep(const double (&in)[In], const double (&out)[Out]) {
    last = 1 - last;
    Entry& x = e[last];
    for (int j = 0; j < In; ++j) x.in[j] = in[j];
    for (int j = 0; j < Out; ++j) x.out[j] = out[j];
    x.used = true;
  }
};
// The actual law's radiant flows (volumes 1 .. 5, the port flow) by every
// value they read: fraRad, UAEle, radiant temperature, volumes 1 .. 5, n.
using RadiantFlowMemo = KeptValues<9, 6>;
// As above with the actual law; inputs equal to kept ones write the kept
// flows.
void radiatorRadiantFlows(const RadiatorUnit& u, DynamicsArrays& a, StackData* sd, RadiantFlowMemo& m);
// Convective flow of volume i into the zone air.
void radiatorConvectiveFlow(const RadiatorUnit& u, int i, DynamicsArrays& a, StackData* sd,
                            HeatLaw law = HeatLaw::Actual, InstanceData* did = nullptr);
// Flow-direction flags of the radiator's mass flow into scratch.
void radiatorFlowFlags(const RadiatorUnit& u, const DynamicsArrays& a, double* scratch);
// Convective flow, enthalpy flows and energy derivative of volume i (the
// start point reads the convective flow).
void radiatorVolumeBalance(const RadiatorUnit& u, int i, DynamicsArrays& a, const double* scratch, StackData* sd);
// The convective port flow -(sum of the five convective flows).
void radiatorConvectiveOutput(const RadiatorUnit& u, DynamicsArrays& a);

// ---- exterior surface ----------------------------------------------------------------
struct ExteriorDynamicsUnit {
  int e;  // exterior surface index
  bool window;
  bool door;
  int T;       // outer face temperature; Qlw +1, Qabs +2
  int triple;  // TAir; Qconv +1, v +2
  int alpha;
  int Qcond;
  int area;  // A; zMean +1
  int conductance;
  int node;  // X of the outer node
  int emissivityDp;
  int windDp;  // zRefvWind; P +1, zRefTAir +2, gamma +3
  int TAirRef, vWindRef, TSky;
  int inverseScratch;  // 1/zRefvWind, shared by every surface
  int ratioScratch;    // height ratio of this surface
  int cubeScratch;     // T^3 of the last Jacobian
};
ExteriorDynamicsUnit exteriorDynamicsUnit(const Layout& L, int e, int inverseScratch, int ratioScratch,
                                          int cubeScratch);

// Parameter-only terms (only with the parameters-changed flag): the shared
// reciprocal (first unit) and the surface's clipped height ratio; at the
// start point the ratio is the guarded quotient itself.
void exteriorSurfaceParameterTerms(const ExteriorDynamicsUnit& u, const DynamicsArrays& a, double* scratch,
                                   bool first);
// Wind speed, convection coefficient and air temperature at height.
void exteriorSurfaceTerms(const ExteriorDynamicsUnit& u, DynamicsArrays& a, const double* scratch);
// Residual of the face balance at the T in W; the flows go to W.
double exteriorSurfaceResidual(const ExteriorDynamicsUnit& u, DynamicsArrays& a);
// The fourth powers of the face and sky temperatures one solve has taken,
// each with the argument it was taken at.
struct ExteriorFourthPowers {
  struct Kept {
    double x, value;
    bool valid;
  } face, sky;
};
// The same, taking a power from kept when its argument has the same bits.
double exteriorSurfaceResidual(const ExteriorDynamicsUnit& u, DynamicsArrays& a, ExteriorFourthPowers& kept);
// d residual / dT.
double exteriorSurfaceJacobian(const ExteriorDynamicsUnit& u, DynamicsArrays& a, double* scratch);
// Local-homotopy inputs in the unit's order: write 0 reads them into
// values, 1 stores values into them; answers their count.
int exteriorSurfaceInputs(const ExteriorDynamicsUnit& u, DynamicsArrays& a, double* values, int write);
// Their count.
int exteriorSurfaceInputCount(const ExteriorDynamicsUnit& u);

// The surface's one-unknown system through the nonlinear-system block
// (its system of the model's table, the remembered slot of T): answers the
// block's result (0: go on).
int exteriorSurfaceSolve(const Block& b, const ExteriorDynamicsUnit& u, int slot);
// The same system at the start point: its extended-initialization system,
// started from 293.15 at the first solve of an initial call outside the
// global homotopy (the descriptor's scratch entries are not used).
int exteriorSurfaceStartSolve(const Block& b, const ExteriorDynamicsUnit& u);

// ---- solar irradiance --------------------------------------------------------------
struct SolarUnit {
  int e;
  bool window;
  bool first;       // computes the latitude terms the others copy
  int record;       // solar radiation record
  int firstRecord;  // the first unit's record
  int irradiance;   // direct on the surface; diffuse +1
  int exterior;     // exterior surface record (+2 absorbed, +3/+4 scaled, +5 angle)
  int directHorizontal, diffuseHorizontal;
  int latitude, longitude, referenceLongitude;
  int angleDegLDp;
  int orientation;  // cosAzi, cosTil, sinAzi, sinTil
  int groundReflectance;
  int solarFactorU;
  int absorptanceDp, area;
  int relation;     // its floor() relation
  int sineScratch;  // sin(angleDec), kept for the auxiliary level
};
SolarUnit solarUnit(const Layout& L, int e, int firstSurface, int relation, int sineScratch);

// Day number, declination, latitude terms, equation of time: answers the
// relation value x of the solar day.
double solarDayValue(const SolarUnit& u, DynamicsArrays& a, double time);
// Solar time from the day number n, incidence, irradiances and the absorbed
// flow (opaque) or the incidence angle (window).
void solarIrradiance(const SolarUnit& u, DynamicsArrays& a, const double* U, double time, double n, double* scratch,
                     StackData* sd);
// Both with the surface's floor() relation.
void solarUnitStep(Block& b, const SolarUnit& u);
// The same over given arrays and scratch (the start point passes its own).
void solarUnitStep(Block& b, const SolarUnit& u, DynamicsArrays& a, double* scratch);

// ---- definitions ------------------------------------------------------------------
template <class Texts>
bool unitScalarSolve(const DynamicsArrays& a, double& x, int seed, double start, double num, double den,
                     Texts&& texts) {
  x = a.point == EvaluationPoint::Start ? start : a.last[seed];
  if (den != 0.0) {  // NaN divides
    x = num / den;
    return true;
  }
  bool kept = false;
  texts([&](const char* name, const char* numText, const char* denText) {
    kept = unitScalarSingular(a, name, numText, denText, num, den, start);
  });
  return kept;
}

// ---- zone surfaces: short-wave distribution and the surface system ------------------
// Surface i = 1 .. n of a zone (zone 1: bottom, door, walls, window, the
// slab or roof above; the others: slab, walls, window, slab or roof above).
struct ZoneSurface {
  int T;                       // surface temperature; conduction flow +1
  int J;                       // radiosity
  int A;                       // area
  int alpha, Qconv, Qlw, Qsw;  // Qsw -1 for the window
  int epsDp, absDp;            // absDp -1 for the window
  int E;                       // direct irradiance into the zone (DP; the window's in W), diffuse +1
  int heightDp;                // height; width is the block's first entry, tilt +3 from it
  int widthDp, tiltDp;
  int G;     // conductance to the node
  int node;  // X of the construction node next to the surface
};

struct ZoneSurfaceUnit {
  int k;
  int n;       // surfaces
  int window;  // surface number of the window
  ZoneSurface s[8];
  int airT, Trad, QflowSw, QR;
  int matrix;  // area fractions, row-major n x n
  int ATotal;
  int inverseScratch;     // R = 1/ATotal, refreshed with the parameters
  RadiatorUnit radiator;  // its radiant law runs inside the residual
  // Unknowns in solver order: W, name, nominal, remembered slot.
  int unknownW[16];
  const char* const* names;
  const char* alphaText[8];  // call text of each surface's convection law
  double nominal[16];
  int slots[16];
  int nInputs;  // blended inputs: 21 for zone 1, 19 for the others
};
// The unit of zone k, built once per floor count.
const ZoneSurfaceUnit& zoneSurfaceUnit(const Layout& L, int k);

// Q_flow_Sw, R when the parameters changed, and the short-wave shares.
void zoneShortWave(const ZoneSurfaceUnit& u, DynamicsArrays& a, double* scratch, bool parametersChanged);
// Residual of the surface system at the unknowns in W (2n values).
// The start point's form: 1/ATotal formed (guarded) at every evaluation
// instead of the kept R, and the radiator's radiant law as given.
struct ZoneStartPoint {
  HeatLaw law;
  InstanceData* did;
};
// The pieces of the residual that are pure in a few values, kept for one
// solve by the exact bits of those values: a difference column that moved
// one unknown forms again only what that unknown reaches. Zeroed: empty.
struct ZoneSurfaceMemo {
  struct Surface {
    KeptValues<4, 1> alpha;  // air less surface temperature, height, width, tilt
    KeptValues<1, 1> T4;
  } s[8];
  RadiantFlowMemo radiator;
};
// memo (derivative-level form only) keeps the convection coefficients,
// the fourth powers and the radiant flows.
void zoneSurfaceResidual(const ZoneSurfaceUnit& u, DynamicsArrays& a, const double* scratch, StackData* sd, double* f,
                         const ZoneStartPoint* start = nullptr, ZoneSurfaceMemo* memo = nullptr);
// Blended inputs in the unit's order: write 0 reads them, 1 stores them.
int zoneSurfaceInputs(const ZoneSurfaceUnit& u, DynamicsArrays& a, double* values, int write);

// How a caller solves the system: the derivative level with remembered
// start values and the local homotopy, or an initialization section with
// its own system index and constant start values (null: from W).
struct ZoneSolvePolicy {
  NlSection section;
  int index;  // 0: the zone's derivative-level system
  const double* start;
};
int zoneSurfaceSolve(const Block& b, const ZoneSurfaceUnit& u, const ZoneSolvePolicy& p);

// ---- weather terms ----------------------------------------------------------------
struct WeatherTermsUnit {
  int modTimAux, tNext, infoU, dataU;
  int column;                  // weather columns 1, 2; 4 at +2, 7 at +4
  int pGround, tAirRef, site;  // site columns 1, 2, 3 in a row
  int TAirRef, directHorizontal, diffuseHorizontal, vWindRef, cloudCover, TSky, xAir;
  int lenWea;  // canRepeatWeatherFile +1
  int siteTable, dataTable;
  int pAirRef;  // gamma +1, zRefTAir +2
  int roundingRelation, eventRelation;
  int preTNext;  // monitored copy of tNext
};
WeatherTermsUnit weatherTermsUnit(const Layout& L);
// One time converter: 0 the weather table's, 1 the site table's.
struct WeatherConverterUnit {
  int modTimAux, tNext, calTim;
  int lenWea;  // canRepeatWeatherFile +1
  int roundingRelation, eventRelation;
  int preTNext;  // monitored copy of tNext
  int pair;      // entry of the when-clause flag pairs
};
WeatherConverterUnit weatherConverterUnit(const Layout& L, int c);
// Time conversion of one table with its when-clause.
void weatherTimeConversion(Block& b, const WeatherConverterUnit& u);
// Head of the derivative level: the weather table's time conversion and
// abscissa, its air-temperature and humidity reads, the outdoor humidity.
void weatherDataTerms(Block& b);
// The smoothing S(w) of the weather values.
double weatherSmooth(double w);
// Time conversion of the site table with its when-clause.
void weatherSiteTime(Block& b, const WeatherTermsUnit& u);
// Latitude, time-zone meridian and longitude.
void weatherSiteReads(Block& b, const WeatherTermsUnit& u);
// The site values just read (latitude, longitude, time-zone meridian, in
// degrees, from W[site]) lie in their ranges, else the evaluation ends.
void weatherSiteCheck(Block& b, int site);
// Direct and diffuse horizontal irradiance.
void weatherIrradiance(Block& b, const WeatherTermsUnit& u);
// TAirRef, cloud cover, ground pressure, sky temperature, reference wind.
void weatherAirTerms(Block& b, const WeatherTermsUnit& u);
// At the start: the rows of both tables hold the start of the run and, when
// the experiment has one, its stop (whole repeating years and single rows
// hold every time), else the evaluation ends.
void weatherCoverageAtStart(Block& b);
// During a run without a stop time, before the reads of the weather (0) or
// site (1) table at abscissa u: the instant the reads leave the rows is a
// time event, and a read outside the rows ends the evaluation (trial
// evaluations beyond that instant before the integrator has stopped there
// are served).
void weatherCoverageOfRead(Block& b, int table, double u);

}  // namespace korvel
