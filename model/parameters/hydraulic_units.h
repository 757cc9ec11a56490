// Parameter units of the hydraulic network: the radiator circuits with their
// preamble, the boiler, its set-point controller, the main pipes and the
// pump, and the sub-units they share (fixed resistance, room or boiler
// controller, pipe with its wall-friction resistance and insulated wall).
//
// Every unit works over the model's arrays of one instance and writes W and
// its own scratch entries.  Texts are built only on the way to a reported
// error; call texts of the library functions are built once per process.
#pragma once

#include "conventions/conventions.h"
#include "layout.h"

namespace korvel {

// Path of a component in the model's texts: "Radiators[k]." followed by the
// member (k = 0: the member alone).  An empty member names the circuit.
struct ComponentPath {
  int circuit;
  const char* member;
};

// The text of a template in which every '@' stands for the path, in its
// stored (cut) form.
const char* pathText(const ComponentPath& p, const char* templ, char (&out)[kTextLimit + 1]);

// Guarded operations whose texts are templates over a path; the texts are
// rendered only when the guard fires.
double inverseAt(double x, const ComponentPath& p, const char* templ);
double divideAt(double a, double b, const ComponentPath& p, const char* aTempl, const char* bTempl);
double sqrtAt(double x, const ComponentPath& p, const char* templ);
double logAt(double x, const ComponentPath& p, const char* templ);
void checkAt(bool condition, const ComponentPath& p, const char* conditionTempl, const char* message);

// A call text over a path, formatted and cut once per process into slot.
const char* callTextAt(TextOnce& slot, const ComponentPath& p, const char* templ);

// The wall-friction call texts of a pipe's resistance and of the pipe.
const char* pipeResistanceCallText(TextOnce& slot, const ComponentPath& p);
const char* pipeLossCallText(TextOnce& slot, const ComponentPath& p);

// ---- shared sub-units -------------------------------------------------------------
// Fixed resistance with base b (W[b .. b+15]) and nominal flow f; the
// absolute value goes to *absScratch, k = factor * m_flow_nominal_pos.
void fixedResistance(double* W, int b, double f, double* absScratch, double factor, const ComponentPath& p);

// Controller parameters: W entries from the copy of the gain K, DP entries
// from the gain G, scratch s[0 .. 2] (1/Ti, 1/Nd, |D.k|).
void controllerParameters(double* W, int K, const double* DP, int G, double* s, const ComponentPath& p);

// Pipe with nominal flow W[M] (written from f), start pressure DP[Q] and
// scratch s[0 .. 15]; the path names the pipe ("Radiators[k].pip1",
// "pipe_a").  The steps up to the start values of its water:
void pipeHydraulics(double* W, int M, const double* DP, int Q, double f, double* s, const ComponentPath& p,
                    StackData* sd, TextOnce& resCallText);
// The water volume's copy and start enthalpy.
void pipeVolumeTail(double* W, int M);
// Insulation conductance (scratch s[5 .. 15]).
void pipeInsulation(double* W, int M, const double* DP, int Q, double* s, const ComponentPath& p);
// Pressure loss at nominal flow.
void pipePressureLoss(double* W, int M, const double* DP, int Q, const ComponentPath& p, StackData* sd,
                      TextOnce& callText);

// ---- units -------------------------------------------------------------------------
// Circuit k; circuit 1 runs the preamble first.
void circuitParameters(const Layout& L, int k, const double* DP, double* W, double* scratch, StackData* sd);
// The plant: boiler, TSetBoiPID, pipe_a and the first part of pipe_b.
void plantParameters(const Layout& L, const double* DP, double* W, double* scratch, StackData* sd);
// The rest of pipe_b and the pump data.
void pumpParameters(const Layout& L, const double* DP, double* W, double* scratch, StackData* sd);

// ---- conductor solves ------------------------------------------------------------
// dT of circuit k's pipe wall; the boiler's loss conductor, pipe_a, pipe_b.
void circuitPipeWall(const Layout& L, int k, double* W);
void plantPipeWalls(const Layout& L, double* W);

}  // namespace korvel
