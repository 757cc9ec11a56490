// Output and derivative levels of the radiator circuits.
#include "sequence/hooks.h"

namespace korvel {

void dynamicsCircuit(Block&, const CircuitUnit&) {}

}  // namespace korvel
