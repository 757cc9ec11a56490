/* Compiled library functions called by the generated model.
 *
 * Calling convention: the caller's StackData comes after the Integer,
 * Boolean and String inputs and before the Real and array inputs.  Records
 * and arrays are passed and returned by value; result arrays live on the
 * calling thread's temporary stacks and are released with the caller's
 * marks.  Booleans are ints (0 or 1).  Every failure is a model error that
 * unwinds to the innermost catch point. */
#ifndef QIN_LIBRARY_FUNCTIONS_H
#define QIN_LIBRARY_FUNCTIONS_H

#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ------------------------------------------------------------- */

/* State of the water medium. */
typedef struct ThermodynamicState {
  /* Records cross the call by value, so the number, order and type of members are part of the
     interface with the generated model; change them only together with the code that calls these
     functions. */
  double p;
  double T;
} ThermodynamicState;

/* Peak operating point of a mover. */
typedef struct MoverPeak {
  double V_flow;
  double dp;
  double eta;
} MoverPeak;

/* Pressure curve as getPeak receives it. */
typedef struct MoverPressureCurve {
  /* Copying a record that holds a RealArray copies the array's descriptor and not its elements.
     The elements stay on the temporary stack they were allocated on, so such a record must not
     outlive the mark that releases them. */
  RealArray V_flow;
  RealArray dp;
} MoverPressureCurve;

/* Pressure curve as power receives it (the count is not used). */
typedef struct MoverPressureCurveCounted {
  int n;
  RealArray V_flow;
  RealArray dp;
} MoverPressureCurveCounted;

/* Electrical power data of a mover. */
typedef struct MoverPowerData {
  RealArray V_flow;
  RealArray P;
} MoverPowerData;

/* Power curve on the eleven-point flow grid. */
typedef struct MoverPowerCurve {
  RealArray V_flow;
  RealArray P;
  RealArray d;
} MoverPowerCurve;

/* Part-load efficiency curve of a motor (nine points). */
typedef struct MotorEfficiencyCurve {
  RealArray y;
  RealArray eta;
} MotorEfficiencyCurve;

/* Result of the dgelsy wrapper. The x buffer first carries the right-hand side and is then
   overwritten with the solution, which is why it has the larger of the two dimensions. For a 2 x 3
   matrix it has 3 elements, and for a 5 x 3 matrix it has 5, of which the first 3 are the
   solution. */
typedef struct DgelsyVecResult {
  RealArray x; /* max(nrow, ncol) */
  /* Zero on success; a negative value -i means LAPACK rejected its i-th argument. The wrapper
     hands this on without raising an error, so the caller has to test it. */
  int info;
  /* Effective rank that LAPACK found by comparing condition estimates with rcond. It stays 0 until
     the LAPACK call has run. */
  int rank;
} DgelsyVecResult;

/* Result of leastSquares, with x cut down to the unknowns. There is no info member because a
   nonzero info is turned into a model error inside the function. */
typedef struct LeastSquaresResult {
  RealArray x; /* ncol */
  int rank;
} LeastSquaresResult;

/* Result of the dhseqr wrapper for a matrix of order n. The eigenvalues are split into two vectors
   of length n, and a complex conjugate pair occupies neighbouring positions, the member with
   positive imaginary part first. */
typedef struct DhseqrResult {
  RealArray alphaReal;
  RealArray alphaImag;
  /* Zero on success. A positive value means the QR iteration did not find all eigenvalues, so
     alphaReal and alphaImag must not be used as a complete set. */
  int info;
  /* Row-major copy of what LAPACK leaves in H. It is the Schur form only when eigenValuesOnly is
     0; otherwise its content is unspecified. */
  RealArray Ho;
  /* Row-major copy of Z after the call. With compz "N" LAPACK does not touch Z, so this equals the
     input. */
  RealArray Zo;
  /* LAPACK workspace of length 3 * max(n, 1), returned along with the other outputs. */
  RealArray work;
} DhseqrResult;

/* Eigenvalues as an n x 2 matrix together with the LAPACK status. The status is passed on
   unchecked, so test info before reading ev, as the polynomial roots function does. */
typedef struct EigenvaluesHessenbergResult {
  RealArray ev; /* n x 2: real part, imaginary part */
  int info;
} EigenvaluesHessenbergResult;

/* ---- matrix, polynomial and vector functions ----------------------------- */

DgelsyVecResult Modelica_Math_Matrices_LAPACK_dgelsyx_0vec_M(StackData* sd, RealArray A, RealArray b,
                                                             double rcond);
/* Solves A * x = b in the least squares sense and gives the solution of minimum norm when A is
   rank deficient. The inputs are left unchanged because LAPACK works on copies. A system with no
   rows or no columns gives zeros and rank 0. */
LeastSquaresResult Modelica_Math_Matrices_leastSquares(StackData* sd, RealArray A, RealArray b,
                                                       double rcond);
DhseqrResult Modelica_Math_Matrices_LAPACK_dhseqr_M(int eigenValuesOnly, const char* compz,
                                                    StackData* sd, RealArray H, RealArray Z);
/* H must be square and upper Hessenberg, since no reduction to that form takes place here. Order 0
   gives a 0 x 2 result with info 0. */
EigenvaluesHessenbergResult Modelica_Math_Matrices_Utilities_eigenvaluesHessenberg(StackData* sd,
                                                                                   RealArray H);
/* Coefficients run from the highest power down, and the first one must not be zero. The result has
   one row per root with the real part in column 1 and the imaginary part in column 2. A vector of
   length 0 or 1 gives a 0 x 2 matrix. */
RealArray Modelica_Math_Polynomials_roots(StackData* sd, RealArray p);
/* The angle is in radians and a positive one turns by the right-hand rule. The axis need not have
   unit length, but its length is used as a divisor and so must not be zero. */
RealArray BuildingSystems_Buildings_Geometries_Functions_rotateVector(StackData* sd, RealArray v,
                                                                      RealArray axis, double angle);

/* ---- flow functions and water medium ------------------------------------- */

ThermodynamicState Buildings_Media_Water_ThermodynamicStatex_0Unique9(StackData* sd, double p,
                                                                      double T);
ThermodynamicState Buildings_Media_Water_setStatex_0pTXx_0Unique11(StackData* sd, double p, double T,
                                                                   RealArray X);
double Buildings_Media_Water_specificHeatCapacityCpx_0Unique13(StackData* sd, ThermodynamicState state);

double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(StackData* sd, double dp,
                                                                           double k,
                                                                           double m_flow_turbulent);
double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(
    StackData* sd, double dp, double k, double m_flow_turbulent, double dp_der);
double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(
    StackData* sd, double m_flow, double k, double m_flow_turbulent);
double BuildingSystems_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der(
    StackData* sd, double m_flow, double k, double m_flow_turbulent, double m_flow_der);
/* The Buildings and BuildingSystems variants of a flow function are separate symbols with the same
   parameter list, so a call with the wrong prefix still compiles and links. */
double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dp(StackData* sd, double dp, double k,
                                                                     double m_flow_turbulent);
double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0dpx_0der(StackData* sd, double dp,
                                                                           double k,
                                                                           double m_flow_turbulent,
                                                                           double dp_der);
double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flow(StackData* sd, double m_flow,
                                                                           double k,
                                                                           double m_flow_turbulent);
double Buildings_Fluid_BaseClasses_FlowModels_basicFlowFunctionx_0mx_0flowx_0der(
    StackData* sd, double m_flow, double k, double m_flow_turbulent, double m_flow_der);

double Buildings_Fluid_Actuators_BaseClasses_equalPercentage(StackData* sd, double y, double R, double l,
                                                             double delta);

/* m_flow_small is accepted and not used. */
double Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_pressureLossx_0mx_0flow(
    StackData* sd, double m_flow, double rho_a, double rho_b, double mu_a, double mu_b, double length,
    double diameter, double crossArea, double roughness, double m_flow_small, double Re2);
double interpolateInRegion2x_0Unique16(StackData* sd, double Re, double Re1, double Re2, double Delta);

/* The string array comes after sd although the plain strings come before it: arrays belong to the
   second group whatever their element type. */
void Modelica_Fluid_Utilities_checkBoundary(const char* mediumName, int singleState, int define_p,
                                            const char* modelName, StackData* sd,
                                            StringArray substanceNames, RealArray X_boundary);

/* ---- psychrometric, comfort, sky and convection functions ---------------- */

double BuildingSystems_Utilities_Psychrometrics_Functions_sublimationPressureIce(StackData* sd, double T);
/* In these C names a dot of the model name becomes an underscore and an underscore becomes x_0, so
   the function reported as MoistAirFunctions.p_sat is px_0sat here. T is in kelvin. */
double BuildingSystems_Utilities_MoistAirFunctions_px_0sat(StackData* sd, double T);
/* Needs p_sat below p. As p_sat approaches p the result grows without bound, and beyond that it
   turns negative. */
double BuildingSystems_Utilities_MoistAirFunctions_xx_0sat(StackData* sd, double p, double p_sat);
/* Inverse relation to x_sat: feeding the result back as p_sat, with p_air as p, returns x. Because
   x is a divisor, completely dry air (x = 0) is outside its domain. */
double BuildingSystems_Utilities_MoistAirFunctions_p(StackData* sd, double x, double p_air);
/* T is in kelvin, and x_sat should be the saturation value for that same T. The result is on the
   scale that T_sat expects for h, which lets TSky pass it straight on. */
double BuildingSystems_Utilities_MoistAirFunctions_enthalpy(StackData* sd, double T, double x,
                                                            double x_sat);
/* Returns kelvin. Outside -30 to 360 the input h is limited, so the result levels off there. */
double BuildingSystems_Utilities_MoistAirFunctions_Tx_0sat(StackData* sd, double h);
/* With bSky = 1 the result equals TAir, and with bSky = 0 the sky emissivity acts in full. The
   time is in seconds, since its cosine term repeats after 86400. */
double BuildingSystems_Buildings_Functions_TSky(StackData* sd, double TAir, double time, double bSky,
                                                double x, double p, double pGround);
/* TAir, Tr and Tcl must be in kelvin because two of them are raised to the fourth power. The
   result lies between -3 and 3. */
double BuildingSystems_Buildings_Comfort_Functions_PMVx_0DINx_0ENx_0ISOx_07730(
    StackData* sd, double TAir, double Tr, double Tcl, double x, double M, double W, double fcl,
    double hc);
/* The angle is in degrees from 0 to 180, unlike the radians of rotateVector. Results are
   remembered per argument set, so the function must stay free of side effects. */
double BuildingSystems_HAM_ConvectiveHeatTransfer_Surfaces_alphaPlateFree(StackData* sd, double deltaT,
                                                                         double height, double width,
                                                                         double angle);

/* ---- smoothing and interpolation functions ------------------------------- */

double BuildingSystems_Utilities_SmoothFunctions_safetanh(StackData* sd, double x);
/* The moist air and plate functions pass the branch meant for x below x_switch as y1 and the one
   for x above it as y2. Both values are computed before the call, so both must be computable on
   either side of the switch. */
double BuildingSystems_Utilities_SmoothFunctions_softswitch(StackData* sd, double x, double x_switch,
                                                            double y1, double y2, double f);
double BuildingSystems_Utilities_SmoothFunctions_softcutx_0lower(StackData* sd, double x,
                                                                 double x_llimit, double r);
double BuildingSystems_Utilities_SmoothFunctions_softcutx_0upper(StackData* sd, double x,
                                                                 double x_ulimit, double r);
/* T_sat relies on this to keep its polynomial argument within the two limits; r is the smoothing
   parameter, there 0.01. */
double BuildingSystems_Utilities_SmoothFunctions_softcut(StackData* sd, double x, double x_llimit,
                                                         double x_ulimit, double r);
/* The plate functions call this with deltaT and with -deltaT and a fractional exponent, so a
   negative x has to be accepted here where a plain pow would give NaN. */
double BuildingSystems_Utilities_SmoothFunctions_softpow(StackData* sd, double x, double e, double r);
double BuildingSystems_Utilities_Math_Functions_regNonZeroPower(StackData* sd, double x, double n,
                                                                double delta);
double BuildingSystems_Utilities_Math_Functions_regStep(StackData* sd, double x, double y1, double y2,
                                                        double x_small);
double BuildingSystems_Utilities_Math_Functions_smoothMax(StackData* sd, double x1, double x2,
                                                          double dx);
double BuildingSystems_Utilities_Math_Functions_smoothMin(StackData* sd, double x1, double x2,
                                                          double dx);
double BuildingSystems_Utilities_Math_Functions_smoothLimit(StackData* sd, double x, double l, double u,
                                                            double dx);
double Buildings_Utilities_Math_Functions_regStep(StackData* sd, double x, double y1, double y2,
                                                  double x_small);
double Buildings_Utilities_Math_Functions_smoothMax(StackData* sd, double x1, double x2, double dx);
double Modelica_Fluid_Utilities_cubicHermite(StackData* sd, double x, double x1, double x2, double y1,
                                             double y2, double y1d, double y2d);
double Buildings_Utilities_Math_Functions_cubicHermiteLinearExtrapolation(StackData* sd, double x,
                                                                          double x1, double x2,
                                                                          double y1, double y2,
                                                                          double y1d, double y2d);
/* The Boolean comes before sd, as it does in the spline and interpolation functions below, while
   the Real array follows it. */
int Buildings_Utilities_Math_Functions_isMonotonic(int strict, StackData* sd, RealArray x);
RealArray Buildings_Utilities_Math_Functions_splineDerivatives(int ensureMonotonicity, StackData* sd,
                                                               RealArray x, RealArray y);
double Buildings_Utilities_Math_Functions_smoothInterpolation(int ensureMonotonicity, StackData* sd,
                                                              double x, RealArray xSup,
                                                              RealArray ySup);
double Buildings_Utilities_Math_Functions_polynomial(StackData* sd, double x, RealArray a);
double Buildings_Utilities_Math_Functions_quadraticLinear(StackData* sd, double x1, double x2,
                                                          RealArray a);

/* ---- mover characteristics ------------------------------------------------ */

MoverPeak Buildings_Fluid_Movers_BaseClasses_Euler_peak(StackData* sd, double V_flow, double dp,
                                                        double eta);
double Buildings_Fluid_Movers_BaseClasses_Euler_correlation(StackData* sd, double x);
double Buildings_Fluid_Movers_BaseClasses_Euler_efficiency(StackData* sd, MoverPeak peak, double dp,
                                                           double V_flow, double V_flow_dp_small);
MoverPowerCurve Buildings_Fluid_Movers_BaseClasses_Euler_power(StackData* sd, MoverPeak peak,
                                                               MoverPressureCurveCounted pressure);
/* getPeak takes the pressure record without a count, whereas power takes the counted one. They are
   distinct struct types, so a caller that uses both has to fill both. */
MoverPeak Buildings_Fluid_Movers_BaseClasses_Euler_getPeak(StackData* sd, MoverPressureCurve pressure,
                                                           MoverPowerData power);
MotorEfficiencyCurve Buildings_Fluid_Movers_BaseClasses_Characteristics_motorEfficiencyCurve(
    StackData* sd, double P_nominal, double eta_max);
const char* Buildings_Fluid_Movers_BaseClasses_FlowMachineInterface_getArrayAsString(
    const char* name, int minimumLength, int significantDigits, StackData* sd, RealArray array);

#ifdef __cplusplus
}
#endif

#endif
