// Store primitives and unit blocks of the start-value table.
#include "table_writer.h"

namespace korvel {
namespace start {

// The size is clamped to 0 .. kMaxBlock + 1; the one entry beyond the largest block lets
// insertZero grow a full block of 1153.
Block::Block(int size) : size_(size < 0 ? 0 : size > kMaxBlock + 1 ? kMaxBlock + 1 : size) {
  for (int i = 0; i < size_; ++i) values_[i] = 0.0;
}

// Offsets outside the block are dropped silently, and the other setters that go through here rely
// on this check.
void Block::set(int offset, double value) {
  if (offset >= 0 && offset < size_) values_[offset] = value;
}

void Block::setRange(int offset, int count, double value) {
  for (int i = 0; i < count; ++i) set(offset + i, value);
}

void Block::setValues(int offset, const double* values, int count) {
  for (int i = 0; i < count; ++i) set(offset + i, values[i]);
}

void Block::setRows(const ValueRow* rows, int count) {
  for (int r = 0; r < count; ++r)
    for (short o : rows[r].offsets) set(o, rows[r].value);
}

void Block::setPins(const Pin* pins, int count) {
  for (int i = 0; i < count; ++i) set(pins[i].offset, pins[i].value);
}

// With size 5, pin {1, 2.0} and counts {2.0, 2}, {3.0, 3}, offset 1 takes the pin, offset 0 the
// one 2.0 left, and offsets 2 to 4 take 3.0.
void Block::setCounted(const Pin* pins, int pinCount, const ValueCount* counts, int countCount) {
  bool pinned[kMaxBlock + 1] = {};
  for (int i = 0; i < pinCount; ++i) {
    const int o = pins[i].offset;
    if (o < 0 || o >= size_) continue;
    values_[o] = pins[i].value;
    pinned[o] = true;
  }
  int next = 0;
  for (int c = 0; c < countCount; ++c) {
    int remaining = counts[c].count;
    // The comparison is exact, so a pin must carry the very same double as its list entry to be
    // deducted.
    for (int i = 0; i < pinCount; ++i)
      if (pins[i].value == counts[c].value) --remaining;
    for (; remaining > 0; --remaining) {
      while (next < size_ && pinned[next]) ++next;
      // Surplus counts are dropped once the block is full; with too few, the remaining offsets
      // keep 0.
      if (next >= size_) return;
      values_[next++] = counts[c].value;
    }
  }
}

void Block::dropOffset(int offset) {
  if (offset < 0 || offset >= size_) return;
  for (int i = offset; i + 1 < size_; ++i) values_[i] = values_[i + 1];
  --size_;
}

// An offset equal to the size appends; a block already holding kMaxBlock + 1 entries stays
// unchanged.
void Block::insertZero(int offset) {
  if (offset < 0 || offset > size_ || size_ > kMaxBlock) return;
  // Runs from the top down, so that no entry is overwritten before it has moved.
  for (int i = size_; i > offset; --i) values_[i] = values_[i - 1];
  values_[offset] = 0.0;
  ++size_;
}

void TableWriter::state(int index, double start, double nominal) {
  sink_.real(StartArray::X, index, start);
  sink_.real(StartArray::F, index, 0.0);
  sink_.real(StartArray::Nominal, index, nominal);
}

void TableWriter::dpValues(int base, const double* values, int count) {
  for (int i = 0; i < count; ++i) dp(base + i, values[i]);
}

// The count follows the block's current size, including earlier drops and inserts.
void TableWriter::dpBlock(int base, const Block& block) {
  for (int i = 0; i < block.size(); ++i) dp(base + i, block.at(i));
}

void TableWriter::auxBlock(int base, const Block& block) {
  for (int i = 0; i < block.size(); ++i) aux(base + i, block.at(i));
}

void TableWriter::auxFill(int base, int count, double value) {
  for (int i = 0; i < count; ++i) aux(base + i, value);
}

}  // namespace start
}  // namespace korvel
