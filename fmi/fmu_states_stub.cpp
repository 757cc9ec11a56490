// Placeholders of the FMU-state functions: each call is refused.
#include "fmu_component.h"

namespace {
// Both steps matter: the call to unSuportedFunctionCall gets the FMI name for its report, and the
// fixed fmi2Error tells the importer that no state was saved, restored or freed.
fmi2Status refuse(FmuComponent* c, const char* name) {
  unSuportedFunctionCall(c, name);
  return fmi2Error;
}
}  // namespace

extern "C" {

fmi2Status fmiGetFMUstate_(FmuComponent* c, fmi2FMUstate*) { return refuse(c, "fmi2GetFMUstate"); }
fmi2Status fmiSetFMUstate_(FmuComponent* c, fmi2FMUstate) { return refuse(c, "fmi2SetFMUstate"); }
fmi2Status fmiFreeFMUstate_(FmuComponent* c, fmi2FMUstate*) { return refuse(c, "fmi2FreeFMUstate"); }
// The size argument is left unwritten, so the importer must go by the returned status and not read
// it.
fmi2Status fmiSerializedFMUstateSize_(FmuComponent* c, fmi2FMUstate, size_t*) {
  return refuse(c, "fmi2SerializedFMUstateSize");
}
fmi2Status fmiSerializeFMUstate_(FmuComponent* c, fmi2FMUstate, fmi2Byte*, size_t) {
  return refuse(c, "fmi2SerializeFMUstate");
}
fmi2Status fmiDeSerializeFMUstate_(FmuComponent* c, const fmi2Byte*, size_t, fmi2FMUstate*) {
  return refuse(c, "fmi2DeSerializeFMUstate");
}

}  // extern "C"
