/* Model-evaluation kernel: the DSblock entry, the model-interface glue,
 * delay buffers, the kernel message channel and the kernel record. */
#ifndef QIN_KERNEL_H
#define QIN_KERNEL_H

#include <stdio.h>

#include "instance_data.h"
#include "qin_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DSblock entry ---------------------------------------------------------- */

/* One evaluation of the model.  Every argument by address; the status is
 * written into *ierr (QiErrCode; -995 .. -990 count as success). */
void dsblock_did(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U,
                 double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                 double* duser, int* iuser, char** cuser, InstanceData* did, int* ierr);
/* The same on the default image. */
void dsblock_(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U,
              double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
              double* duser, int* iuser, char** cuser, int* ierr);

int qilmdp_(void);

/* Process-wide model dimensions, refreshed at every initial call. */
extern int nx_, nx2_, nu_, ny_, nw_, np_, nsp_, nrel2_, nrel_, ncons_, dae_;
/* Fills the dimension values above once per process (every initial call
 * asks; only the first call writes). */
void qinKernelDimensions(void);

/* ---- model dimensions --------------------------------------------------------- */

/* The model's counts.  nDStates and nDStates2: the discrete states the FMI
 * layer keeps for the model (current values and their second set). */
typedef struct ModelDimensions {
  int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae, nDStates, nDStates2, nconstaux;
} ModelDimensions;

/* The linked model's dimensions, negative counts read as 0. */
ModelDimensions qinModelDimensions(void);

void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons, int* dae);
void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae);
void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel, int* ncons,
                    int* dae, int* nDStates, int* nDStates2, int* nconstaux);
void GetNbrConstAux(int* n);
int getNbrExternalObjects(void);
size_t externalTableSize(void);
ExternalObjectSlot* qinExternalObjectFirst(InstanceData* did);
void getDelayStruct(InstanceData* did, DelayBuffer** record, int* count);
void GetNonlinearSolverStatistics(int* max, int** func, int** jac, int** calls, int* extra);
void getFMUStorage(void** out);

/* ---- string variables ------------------------------------------------------------ */

void QINSetAuxStringD(InstanceData* did, const char* text, int k, int mode);
void QINSetAuxString(InstanceData* did, const char* text, int k);
void QINSetAuxStringArrayD(InstanceData* did, int first, int mode, int ndims, const int* dims,
                           const char* const* values);
void QINSetAuxStringArray(InstanceData* did, int first, StringArray array);
const char* QINGetAuxStr(InstanceData* did, int k);
int QINGetMaxAuxStrLen(void);

/* ---- instance reset and close ------------------------------------------------------ */

void delayBuffersCloseNew(InstanceData* did);
void delayBuffersClose(void);
void delayBuffersClearExternalTables(InstanceData* did);

/* ---- recovery slots -----------------------------------------------------------------
 * Guarded region (FMI layer, serializer):
 *   int* depth = getExceptionCounter(); jmp_buf* slots = getExceptionBuffer();
 *   if (*depth >= 10) longjmp(slots[9], -123456);
 *   int d = (*depth)++;
 *   if (setjmp(slots[d]) != 0) { ... unwound: *depth = d; failure ... }
 *   ... work ...
 *   *depth = d;
 * Use qinEnterRecoverySlot() for the first two steps. */
int* getExceptionCounter(void);
jmp_buf* getExceptionBuffer(void);
/* Returns the slot to arm (the depth is already raised); with all ten slots
 * in use it unwinds into the tenth with -123456 and does not return. */
jmp_buf* qinEnterRecoverySlot(void);
void qinLeaveRecoverySlot(void);

/* ---- Modelica built-ins ------------------------------------------------------------- */

void terminate(const char* message);
void resetState(void);
void AssertModelicaF4(int condition, const char* conditionText, const char* message, int level, int* once);

/* ---- crossing extrapolation and time events ----------------------------------------- */

void CheckForEvents(InstanceData* did, int initial, int event, double* QZ, int nrel2, double* F, double time,
                    int count, double* duser, int* iuser);
void ClearNextSample(InstanceData* did);
int sampleFunctionM(InstanceData* did, int k, int mode, int eventFlag, double time, double start,
                    double interval);
int sampleFunction(InstanceData* did, int k, int mode, int eventFlag, double time, double start,
                   double interval);
int sampleFunctionM3(InstanceData* did, int k, int mode, int eventFlag, double time, double start,
                     double interval, int phase, int every);
void QINTimeFloorEvent(int divide, double* values, int* event, int* changed, int k, int log, double factor,
                       double time, int reserved, const char* text);

/* ---- translation settings ----------------------------------------------------------- */

int GetAdditionalFlags(int n);
double GetAdditionalReals(int n);

/* ---- basic-record reset ------------------------------------------- */

void InitializeQuillrunStruct(double* duser, int* iuser);

/* ---- describe entry of the standalone kernel ---------------------------------------------
 * option 2: sizes into sig (8 words) and dim (words 1-9, 12, 13, 14, 16 of 20);
 * option 3: dimension record at the head of iuser, basic-record reset, start values
 *           (declaration flag 0);
 * option 4: start values again (flag 1);
 * option 5: reset of the basic records duser / iuser as given. */
enum { QIN_DESCRIBE_INDICATOR_MULTIPLIER = 1, QIN_DSBLOCK_DIMENSIONS = 4 };
void dsblockb_(int* option, int* info, int* sig, int* dim, double* time, double* x, double* xd, double* DP,
               int* IP, int* LP, double* duser, int* iuser, char** cuser, int* ierr);
/* Optional: a model that names its signals and parameters declares them
 * here, at option 3, through the standalone driver's declaration
 * services.  Models without names leave it undefined. */
__attribute__((weak, visibility("hidden"))) void qinDescribeNames(void);

/* ---- user hooks and sparse-solver stubs ----------------------------------------------- */

int fmiUser_Instantiate(void);
int fmiUser_Initialize(void);
int fmiUser_Terminate(void);
int fmuUser_Reset(void);
void fmiUser_Free(void);
void QINInterpolateInputs(void);

void* superlu_enabled(void);
int superlu_get_nnz(void* handle);
int superlu_get_num_procs(void* handle);
int superlu_init_interface_util(void* handle);
int superlu_init_interface_util_2(void* handle);
int superlu_init(void* handle);
int superlu_set_jacobian_group(void* handle, int group);
int superlu_scale_jacobian(void* handle, double* scale);
int superlu_shift_jacobian(void* handle, double shift);
int superlu_get_dsmodel_pointers_for_analytic_jacobian(void* handle, double** values, int** rows,
                                                       int** columns);
int superlu_set_analytic_jacobian_structure(void* handle);
int superlu_reset_jacobian_structure(void* handle);
int superlu_set_analytic_jacobian_values(void* handle, int flag);
int superlu_factorize(void* handle);
int superlu_solve(void* handle, double* b, int flag);
double superlu_jacobian_norm(void* handle, double* weights);
void superlu_deallocate(void* handle);
void superlu_dealloc_interface_util(void* handle);
int CVSlsSetSparseJacFn(void* cvodeMemory, void* jacobian);
int CVSlsGetNumJacEvals(void* cvodeMemory, long* count);
int CVSuperLUMT(void* cvodeMemory, int threads, int n, int nnz);

/* ---- delay buffers and spatial distribution --------------------------------------------- */

#define QIN_BUFFERSIZE 20000

int allocDelayBuffers(DelayBuffer* records, int n, int size);
int copyDelay(DelayBuffer* destination, const DelayBuffer* source, int n);
void freeDelay(DelayBuffer* records, int n);

int delayIni2(DelayBuffer* records, int row, int n, double delay, double t0, double u0);
double delayWrite2(DelayBuffer* records, int row, double t, double u);
double delayRead2(DelayBuffer* records, int row, double delayTime, double t);
double delayFunction2(DelayBuffer* records, int row, const char* name, double delayTime, double maxDelay,
                      double t, double u);
void delayDWrite2(DelayBuffer* records, int row, double u, double t);
int delayDnext2(DelayBuffer* records, int row, double* next, double tr);
double delayDDFunction2(DelayBuffer* records, int* initialized, int row, int n, int write, int* eventFlag,
                        double u, double delay, double t);
double delayDCFunction2(DelayBuffer* records, int* initialized, int row, int n, int write, double* crossing,
                        double u, double delay, double t, double unused1, double unused2, int unused3,
                        double* crossings, int* changed);

int transportIni2(DelayBuffer* records, int row, int size, double x0, double v0);
void transportPut2(DelayBuffer* records, int positive, int row, double in0, double in1, double x);
void transportGet2(DelayBuffer* records, int positive, int row, double* outLeft, double* outRight, double in0,
                   double in1, double x);
void transportFunction3(DelayBuffer* records, int positive, int row, double* outLeft, double* outRight, int put,
                        double in0, double in1, double x);
typedef struct SpatialDistributionPair {
  double left;
  double right;
} SpatialDistributionPair;
SpatialDistributionPair spatialDistribution_M2(DelayBuffer* records, int row, int positive, int put, double in0,
                                               double in1, double x);
SpatialDistributionPair spatialDistribution_M1(DelayBuffer* records, int row, int size, double x,
                                               RealArray initialPoints, RealArray initialValues);

/* ---- kernel record and message channel ---------------------------------------------------- */

typedef int (*QuillrunMessageCallback)(int severity, const char* text);

/* The kernel's global record, the simulator object (declared with the
 * standalone kernel, source/kernel/quillrun.h). */
typedef struct SimulatorState SimulatorState;

extern SimulatorState* dataNoDllPtr; /* current record; null: dataNoDll */
SimulatorState* quillrunCurrentSimulator(void);

int aprintInit(const char* program, const char* logFile);
int aprintLine(int severity, const char* text);
int aprint(int severity, const char* text);
int aprintf77_(const int* severity, const char* text, int length);
int disstr_(const char* text, int length);
int dsPrint(int severity, const char* text);
void aprintClose(int mode);
void aprintShare(void);
const char* aprintGetName(void);
FILE* aprintGetStream(void);
const char* aprintGetFile(const char* path);
/* Routes every line of the channel to a callback (null: back to the
 * streams); answers the previous callback. */
QuillrunMessageCallback aprintSetMessageCallback(QuillrunMessageCallback callback);
int QuillrunMessageQuillrunSev(int severity, const char* text, ...);

/* Solver message functions: blank-padded texts with their lengths. */
int CopyString(const char* text, int length, char* buffer, int capacity);
void QuillrunMessageSeverity(int severity, const char* text);
void quillrunmessageSev_(int severity, const char* text, int len);
void quillrunmessage_(const char* text, int len);
void quillrunmessagedoubleSev_(int severity, const char* text, const double* value, int len);
void quillrunmessagedouble_(const char* text, const double* value, int len);
void quillrunmessagedouble2Sev_(int severity, const char* text, const double* value, const char* text2, int len,
                                int len2);
void quillrunmessagedouble2_(const char* text, const double* value, const char* text2, int len, int len2);
void quillrunmessagedoublesSev_(int severity, const char* text, const double* values, const int* n, int len);
void quillrunmessagedoubles_(const char* text, const double* values, const int* n, int len);
void quillrunmessagedoublesSevIndent_(int severity, const char* text, const double* values, const int* n,
                                      int len, int indent);
void QuillrunMessageIntSev_(int severity, const char* text, const int* value, int len);
void QuillrunMessageInt_(const char* text, const int* value, int len);

/* ---- stopwatches ---------------------------------------------------------------------- */

double quillruntime2_(const int* flag, double* slot);
double quillruntime_(const int* flag);

#ifdef __cplusplus
}
#endif

#endif
