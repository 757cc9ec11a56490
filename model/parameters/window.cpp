// Parameter sections of the windows.
#include "sequence/hooks.h"

namespace korvel {

void parametersWindowTransmission(Block&, const WindowUnit&) {}

}  // namespace korvel
