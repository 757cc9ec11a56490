// Model identifier and GUID of each floor count.
#pragma once

namespace korvel {
const char* modelIdentifier(int floors);
const char* modelGuid(int floors);
bool isSupportedFloorCount(int floors);
}  // namespace korvel
