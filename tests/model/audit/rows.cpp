// The audit row sets of each floor count.
#include "audit.h"

namespace audit {

Rows allRows(int floors) {
  Rows rows;
  addDynamicsRows(floors, rows);
  addAcceptedRows(floors, rows);
  addInitializationRows(floors, rows);
  return rows;
}

}  // namespace audit
