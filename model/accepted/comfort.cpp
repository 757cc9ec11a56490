// Accepted-point auxiliaries of the thermal comfort.
#include "sequence/hooks.h"

namespace korvel {

void acceptedComfort(Block&, const ComfortUnit&) {}

}  // namespace korvel
