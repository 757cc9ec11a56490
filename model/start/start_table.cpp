// The start-value table in model order and its stores into the caller's
// arrays.
#include "start_table.h"

#include "table_writer.h"

namespace korvel {

namespace {

// Stores into the arrays that are not null; a null array skips exactly its
// own stores.
class ArraySink final : public StartSink {
 public:
  explicit ArraySink(const StartArrays& a) : a_(a) {}

  void real(StartArray array, int index, double value) override {
    double* target = nullptr;
    switch (array) {
      case StartArray::X: target = a_.X; break;
      case StartArray::F: target = a_.F; break;
      case StartArray::DP: target = a_.DP; break;
      case StartArray::U: target = a_.U; break;
      case StartArray::Y: target = a_.Y; break;
      case StartArray::W: target = a_.W; break;
      case StartArray::Nominal: target = a_.nominal; break;
    }
    if (target) target[index] = value;
  }

  void text(int index, const char* value) override {
    if (a_.cuser) a_.cuser[index] = value;
  }

 private:
  StartArrays a_;
};

}  // namespace

void writeStartTable(const Layout& layout, StartSink& sink) {
  start::TableWriter t(layout, sink);
  start::writeGlobal(t);
  start::writeZones(t);
  start::writeConstructions(t);
  start::writeConstructionsEnd(t);
  start::writeCircuits(t);
  start::writePlant(t);
  start::writeTail(t);
}

void storeStartValues(const Layout& layout, const StartArrays& arrays) {
  ArraySink sink(arrays);
  writeStartTable(layout, sink);
}

}  // namespace korvel
