// User hooks (none attached) and the stubs that keep the sparse-Jacobian
// path linkable while no sparse solver is built in.
#include "qin_kernel.h"

extern "C" {

// Gives fixed answers for user hooks and for the sparse solver interface, without touching
// arguments or keeping state.
int fmiUser_Instantiate(void) { return 0; }
int fmiUser_Initialize(void) { return 0; }
int fmiUser_Terminate(void) { return 0; }
int fmuUser_Reset(void) { return 0; }
void fmiUser_Free(void) {}
void QINInterpolateInputs(void) {}

// Null is the answer to whether the solver is there; the calls below ignore the handle they are
// given.
void* superlu_enabled(void) { return nullptr; }
int superlu_get_nnz(void*) { return 0; }
int superlu_get_num_procs(void*) { return 0; }
int superlu_init_interface_util(void*) { return 0; }
int superlu_init_interface_util_2(void*) { return 0; }
int superlu_init(void*) { return 1; }
int superlu_set_jacobian_group(void*, int) { return 1; }
int superlu_scale_jacobian(void*, double*) { return 1; }
int superlu_shift_jacobian(void*, double) { return 1; }
int superlu_get_dsmodel_pointers_for_analytic_jacobian(void*, double**, int**, int**) { return 1; }
int superlu_set_analytic_jacobian_structure(void*) { return 1; }
int superlu_reset_jacobian_structure(void*) { return 1; }
int superlu_set_analytic_jacobian_values(void*, int) { return 1; }
int superlu_factorize(void*) { return 1; }
int superlu_solve(void*, double*, int) { return 1; }
// A real norm is never negative, so -1 cannot be mistaken for one.
double superlu_jacobian_norm(void*, double*) { return -1.0; }
void superlu_deallocate(void*) {}
void superlu_dealloc_interface_util(void*) {}
// CVODE reports success as 0, so -1 tells the caller that no sparse solver was set up. The counter
// in CVSlsGetNumJacEvals stays unwritten.
int CVSlsSetSparseJacFn(void*, void*) { return -1; }
int CVSlsGetNumJacEvals(void*, long*) { return -1; }
int CVSuperLUMT(void*, int, int, int) { return -1; }

}  // extern "C"
