/* Kernel input file: experiment, method tuning, output settings, time grid
 * and the initial-value table of a standalone run, as a matrix file of
 * class "Aquillrun" (version 1.4 written, 1.0 to 1.4 read).  Failures
 * leave their text in amatError. */
#ifndef QIN_AQUILLRUN_H
#define QIN_AQUILLRUN_H

#include "amat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuillrunExperiment {
  double StartTime;
  double StopTime;
  double Increment;
  int nInterval;
  double Tolerance;
  double MaxFixedStep;
  int Algorithm;
} QuillrunExperiment;

typedef struct QuillrunMethod {
  int grid, nt, dense, evgrid, evu, evuord, error, jac, xd0c, f3, f4, f5, debug, pdebug, fmax, ordmax;
  double hmax, hmin, h0, teps, eveps;
  int eviter;
  double delaym;
  int fexcep;
  double tscale;
  int shared, memkey;
} QuillrunMethod;

typedef struct QuillrunSettings {
  int lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
} QuillrunSettings;

/* kind */
enum { aquillrunFixed = 0, aquillrunFree = 1, aquillrunDesired = 2, aquillrunContinue = 3 };

typedef struct InitialValueEntry {
  double value;
  double weight;
  double minimum;
  double maximum;
  double nominal;
  unsigned char kind;
  unsigned char category; /* 1 parameter .. 6 auxiliary, 8 String parameter, 0 none */
  unsigned short baseType;
} InitialValueEntry;

typedef struct SimulationInput {
  QuillrunExperiment experiment;
  QuillrunMethod method;
  QuillrunSettings settings;
  int ntgrid;
  double* tgrid;
  int ndp, nip, nlp;
  int np, nx, nu, ny, nw;
  int ni;
  char** initialName;
  char** initialDescription; /* or null */
  InitialValueEntry* initialValue;
} SimulationInput;

SimulationInput* aquillrunNew(void);
void aquillrunInit(SimulationInput* in);
void aquillrunDel(SimulationInput* in);
SimulationInput* aquillrunCopy(const SimulationInput* in);
/* in null: a new record defined by the file; else the file updates the
 * values of in's variables (all or nothing).  Null on failure. */
SimulationInput* aquillrunRead(const char* path, SimulationInput* in);
int aquillrunWrite(const char* path, int format, const char* description, SimulationInput in);
int aquillrunWriteOld(const char* path, int format, const char* description, const double* stateScales,
                      SimulationInput in);
void aquillrunXscale(const SimulationInput* in, double* xscale);
double aquillrunGetScale(double minimum, double maximum, double nominal);

#ifdef __cplusplus
}
#endif

#endif
