// Records a run through the FMI interface: after each communication point
// every state, derivative, output and level-3 auxiliary is read by value
// reference and hashed; the full arrays are kept every `keepEvery` points.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "fmu_host.h"

namespace qtest {

// Sizes of the arrays to read (the caller takes them from the model's layout).
struct RecordSizes {
  int nx = 0, ny = 0, nw = 0;
  // outputs left out of the hash and the comparison (processor time)
  std::vector<int> skipOutputs;
};

uint64_t hashBytes(const void* data, size_t n, uint64_t h = 1469598103934665603ull);

struct RecordPoint {
  double time = 0.0;
  uint64_t hash = 0;
};

struct RecordArrays {
  int point = 0;  // index into points
  std::vector<double> x, dx, y, w;
};

class Recorder {
 public:
  Recorder(const RecordSizes& sizes, int keepEvery = 24);

  // Reads the arrays of inst now; false when a read fails.
  bool record(FmuInstance& inst, double time);

  const std::vector<RecordPoint>& points() const { return points_; }
  const std::vector<RecordArrays>& arrays() const { return arrays_; }
  // The last arrays read.
  const std::vector<double>& x() const { return x_; }
  const std::vector<double>& dx() const { return dx_; }
  const std::vector<double>& y() const { return y_; }
  const std::vector<double>& w() const { return w_; }

  // Empty when both agree; else the first differing point, and, where full
  // arrays of that day exist, the array and index of the first difference.
  static std::string compare(const Recorder& a, const Recorder& b, size_t from = 0);

 private:
  RecordSizes sizes_;
  int keepEvery_;
  std::vector<fmi2ValueReference> xr_, dxr_, yr_, wr_;
  std::vector<double> x_, dx_, y_, w_;
  std::vector<RecordPoint> points_;
  std::vector<RecordArrays> arrays_;
};

}  // namespace qtest
