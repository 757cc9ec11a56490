// Integrator results as host messages: a null handle or a negative flag of
// an integrator call is logged under "Sundials" with the flag's name.
#include <stdlib.h>

#include "cvode_adapter.h"
#include "fmu_component.h"

extern "C" {

int util_check_flag(void* value, const char* functionName, int kind, FmuComponent* c) {
  if (kind == 0) {
    if (value == nullptr) {
      util_logger(c, c ? c->instanceName : "", fmi2Error, kCategorySundials,
                  "SUNDIALS_ERROR: %s() failed - returned NULL pointer", functionName);
      return 1;
    }
    return 0;
  }
  if (kind == 1) {
    int flag = *(int*)value;
    if (flag < 0) {
      char* name = qcvGetReturnFlagName(flag);
      util_logger(c, c ? c->instanceName : "", fmi2Error, kCategorySundials,
                  "SUNDIALS_ERROR: %s() failed with flag = %s", functionName, name ? name : "");
      free(name);
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
