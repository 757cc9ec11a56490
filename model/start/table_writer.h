// Building blocks of the start-value table: the store primitives over a
// sink and a fixed-size block that unit templates are laid out in.
#pragma once

#include <initializer_list>

#include "start_table.h"

namespace korvel {
namespace start {

// Largest unit block of the table (a circuit's constant block).
constexpr int kMaxBlock = 1153;

// One value at a list of offsets of a unit template.
struct ValueRow {
  double value;
  std::initializer_list<short> offsets;
};

// One value at one offset.
struct Pin {
  int offset;
  double value;
};

// How often a value occurs in a block.
struct ValueCount {
  double value;
  int count;
};

// A unit's entries in one array, all 0 until set.
class Block {
 public:
  explicit Block(int size);

  int size() const { return size_; }
  double at(int offset) const { return values_[offset]; }

  void set(int offset, double value);
  void setRange(int offset, int count, double value);
  void setValues(int offset, const double* values, int count);
  void setRows(const ValueRow* rows, int count);
  void setPins(const Pin* pins, int count);

  // Lays out a block given by value counts: the pinned offsets take their
  // values; every other offset, in ascending order, takes what remains of the
  // counts after the pins, value by value in the order of the list.
  void setCounted(const Pin* pins, int pinCount, const ValueCount* counts, int countCount);

  // Removes the entry at an offset; the later entries move down by one.
  void dropOffset(int offset);
  // Inserts a zero at an offset; the later entries move up by one.
  void insertZero(int offset);

 private:
  int size_;
  double values_[kMaxBlock + 1];
};

// Store primitives of the table: one call per element.
class TableWriter {
 public:
  TableWriter(const Layout& layout, StartSink& sink) : L(layout), sink_(sink) {}

  const Layout& L;

  // A state with its start value, derivative start 0 and nominal value.
  void state(int index, double start, double nominal);
  void dp(int index, double value) { sink_.real(StartArray::DP, index, value); }
  void input(int index, double value) { sink_.real(StartArray::U, index, value); }
  void output(int index, double value) { sink_.real(StartArray::Y, index, value); }
  void aux(int index, double value) { sink_.real(StartArray::W, index, value); }
  void text(int index, const char* value) { sink_.text(index, value); }

  void dpValues(int base, const double* values, int count);
  void dpBlock(int base, const Block& block);
  void auxBlock(int base, const Block& block);
  void auxFill(int base, int count, double value);

 private:
  StartSink& sink_;
};

// The parts of the table in model order.
void writeGlobal(TableWriter& t);
void writeZones(TableWriter& t);
void writeConstructions(TableWriter& t);
void writeConstructionsEnd(TableWriter& t);
void writeCircuits(TableWriter& t);
void writePlant(TableWriter& t);
void writeTail(TableWriter& t);

}  // namespace start
}  // namespace korvel
