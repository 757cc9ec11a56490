// Placeholders of the co-simulation step, the FMU states and the directional
// derivatives: each call is refused.  The integrator hooks do nothing, so a
// co-simulation instance initializes and reads values but cannot step.
#include "fmu_component.h"

namespace {
// Sends the unsupported calls through one helper, which logs the public name of the call through
// unSuportedFunctionCall and returns fmi2Error. The instance keeps its state, unlike after
// util_error, which leaves it Terminated. The component must not be null, because logging reads
// its instance name.
fmi2Status refuse(FmuComponent* c, const char* name) {
  unSuportedFunctionCall(c, name);
  return fmi2Error;
}
}  // namespace

extern "C" {

fmi2Status fmiDoStep_(FmuComponent* c, fmi2Real, fmi2Real, fmi2Boolean) { return refuse(c, "fmi2DoStep"); }

fmi2Status fmiSetRealInputDerivatives_(FmuComponent* c, const fmi2ValueReference*, size_t, const fmi2Integer*,
                                       const fmi2Real*) {
  return refuse(c, "fmi2SetRealInputDerivatives");
}

fmi2Status fmiGetRealOutputDerivatives_(FmuComponent* c, const fmi2ValueReference*, size_t, const fmi2Integer*,
                                        fmi2Real*) {
  return refuse(c, "fmi2GetRealOutputDerivatives");
}

// Here and in the calls below, output pointers are left unwritten, so callers have to go by the
// status.
fmi2Status fmiGetFMUstate_(FmuComponent* c, fmi2FMUstate*) { return refuse(c, "fmi2GetFMUstate"); }
fmi2Status fmiSetFMUstate_(FmuComponent* c, fmi2FMUstate) { return refuse(c, "fmi2SetFMUstate"); }
fmi2Status fmiFreeFMUstate_(FmuComponent* c, fmi2FMUstate*) { return refuse(c, "fmi2FreeFMUstate"); }
fmi2Status fmiSerializedFMUstateSize_(FmuComponent* c, fmi2FMUstate, size_t*) {
  return refuse(c, "fmi2SerializedFMUstateSize");
}
fmi2Status fmiSerializeFMUstate_(FmuComponent* c, fmi2FMUstate, fmi2Byte*, size_t) {
  return refuse(c, "fmi2SerializeFMUstate");
}
fmi2Status fmiDeSerializeFMUstate_(FmuComponent* c, const fmi2Byte*, size_t, fmi2FMUstate*) {
  return refuse(c, "fmi2DeSerializeFMUstate");
}

fmi2Status fmiGetDirectionalDerivative_(FmuComponent* c, const fmi2ValueReference*, size_t, const fmi2ValueReference*,
                                        size_t, const fmi2Real*, fmi2Real*) {
  return refuse(c, "fmi2GetDirectionalDerivative");
}

// util_initialize_slave compares this result with IntegrationOk and IntegrationFailed when the
// model does not integrate inline.
int integration_setup(FmuComponent*, double) { return 0; }
// 0 differs from fmi2Fatal, the one result that makes fmiTerminateSlave_ return early.
int integration_teardown(FmuComponent*) { return 0; }
void integration_sync_extrapolation_input(FmuComponent*, size_t) {}

}  // extern "C"
