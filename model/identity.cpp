// Model identifier and GUID of each floor count.
#include "identity.h"

namespace korvel {

namespace {
struct IdentityRow {
  int floors;
  const char* identifier;
  const char* guid;
};

// The first row doubles as the fallback of rowFor, so reordering the table changes what unlisted
// counts receive. There is no row for 2 floors.
constexpr IdentityRow kIdentities[] = {
    {10, "ApplicationKorvel10FloorsBoiler", "{56123333-71cf-4ef3-9ae8-11737cbd8268}"},
    {9, "ApplicationKorvel9FloorsBoiler", "{8ffb68d0-b5db-4030-ac6a-8b26540f2843}"},
    {8, "ApplicationKorvel8FloorsBoiler", "{452bb996-9862-4817-a83a-71e328ea52f1}"},
    {7, "ApplicationKorvel7FloorsBoiler", "{19b20829-acab-4e3f-ac5e-b20f3e7d821f}"},
    {6, "ApplicationKorvel6FloorsBoiler", "{322f5616-c460-4ca1-818a-37126625a031}"},
    {5, "ApplicationKorvel5FloorsBoiler", "{29421bcf-5065-4082-9cc2-73fbbaf79230}"},
    {4, "ApplicationKorvel4FloorsBoiler", "{af35e3e8-11ca-4971-a20b-616f31981d2d}"},
    {3, "ApplicationKorvel3FloorsBoiler", "{b03de104-4270-4878-ad7f-ef037fa01d3f}"},
    {1, "ApplicationKorvel1FloorsBoiler", "{1f0f4272-4202-4fa0-abd4-30c2c4c37ce3}"},
};

// A count without a row yields the first one: rowFor(2) gives the 10-floor entry. The reference
// points into static storage, so the strings stay valid.
constexpr const IdentityRow& rowFor(int floors) {
  for (const IdentityRow& r : kIdentities)
    if (r.floors == floors) return r;
  return kIdentities[0];
}
}  // namespace

const char* modelIdentifier(int floors) { return rowFor(floors).identifier; }
const char* modelGuid(int floors) { return rowFor(floors).guid; }
// Tells a listed count from one that rowFor would answer with its fallback, which the other two
// functions do not reveal.
bool isSupportedFloorCount(int floors) {
  for (const IdentityRow& r : kIdentities)
    if (r.floors == floors) return true;
  return false;
}

}  // namespace korvel
