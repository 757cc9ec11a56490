// Material names of the constructions and construction-type records, and the
// weather-table names, in the instance's string variables.
#include "envelope_units.h"
#include "qin_kernel.h"

namespace korvel {

// Writes material and table names into the instance's string slots through a store function,
// falling back to the kernel's setter when none is given. The names come from the same material
// tables as the layer calculation, and the Layout supplies the slots, so the layer counts of both
// must agree.
void constructionNames(const Layout& L, int c, InstanceData* did, TextStore store) {
  if (!store) store = QINSetAuxString;
  const ConstructionKind kind = L.constructionKind(c);
  if (kind == ConstructionKind::Window) {
    store(did, "", L.constructionTextSlot(c));
    return;
  }
  const ConstructionTypeData& type = constructionType(kind);
  // Each material name is stored three times, once per slot group g.
  for (int g = 0; g < 3; ++g)
    for (int i = 1; i <= type.layers; ++i) store(did, type.material[i - 1].name, L.materialSlot(c, g, i));
}

void constructionTypeNames(const Layout& L, InstanceData* did, TextStore store) {
  if (!store) store = QINSetAuxString;
  // The window type is left out, as it has no materials to name.
  const ConstructionKind types[] = {ConstructionKind::Wall, ConstructionKind::Bottom, ConstructionKind::Slab,
                                    ConstructionKind::Roof, ConstructionKind::Door};
  for (ConstructionKind kind : types) {
    const int first = L.typeTextSlot(kind);
    if (first < 0) continue;  // one floor: no slab type
    const ConstructionTypeData& type = constructionType(kind);
    for (int i = 0; i < type.layers; ++i) store(did, type.material[i].name, first + i);
  }
}

void tableNames(const Layout& L, InstanceData* did, TextStore store) {
  if (!store) store = QINSetAuxString;
  store(did, "tabInfo", L.tableTextSlot(2));
  store(did, "tabData", L.tableTextSlot(3));
  store(did, "tabInfo", L.tableTextSlot(4));
  store(did, "tabData", L.tableTextSlot(6));
}

}  // namespace korvel
