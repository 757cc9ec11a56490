/* Kernel and model-glue functions the FMI layer calls. */
#ifndef QIN_FMI_KERNEL_LINK_H
#define QIN_FMI_KERNEL_LINK_H

#include "instance_data.h"

#if __has_include("qin_kernel.h")
#include "qin_kernel.h"
#else
#ifdef __cplusplus
extern "C" {
#endif

void dsblock_did(int* idemand, int* validLevel, double* time, double* X, double* XD, double* U, double* DP,
                 int* IP, int* LP, double* F, double* Y, double* W, double* QZ, double* duser, int* iuser,
                 char** cuser, InstanceData* did, int* ierr);
void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae, int* reserved1, int* reserved2, int* nconstaux);
int QINGetMaxAuxStrLen(void);
void delayBuffersCloseNew(InstanceData* did);
void delayBuffersClose(void);
int GetAdditionalFlags(int n);
double GetAdditionalReals(int n);
void InitializeQuillrunStruct(double* duser, int* iuser);
double quillruntime2_(const int* flag, double* slot);
int fmiUser_Instantiate(void);
int fmiUser_Initialize(void);
int fmiUser_Terminate(void);
int fmuUser_Reset(void);
void fmiUser_Free(void);
typedef int (*QuillrunMessageCallback)(int severity, const char* text);
QuillrunMessageCallback aprintSetMessageCallback(QuillrunMessageCallback callback);

#ifdef __cplusplus
}
#endif
#endif

#endif
