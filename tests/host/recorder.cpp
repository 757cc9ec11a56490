/*
 * Folds the values read from a model at a point in time into one hash and finds where two recorded
 * runs part. record() appends a point after each successful read, and compare() walks the points
 * of two recorders side by side. The hash works on the bytes of the values, so a change in the
 * last bit counts. The arrays kept at some points let compare() name the value that differs.
 */
#include "recorder.h"

#include <string.h>

namespace qtest {

// Passing an earlier result as h goes on with that hash, as record() does from array to array;
// with n = 0 it returns h unchanged.
uint64_t hashBytes(const void* data, size_t n, uint64_t h) {
  const unsigned char* p = (const unsigned char*)data;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

Recorder::Recorder(const RecordSizes& sizes, int keepEvery) : sizes_(sizes), keepEvery_(keepEvery) {
  for (int i = 0; i < sizes.nx; ++i) xr_.push_back(vr(kState, i));
  for (int i = 0; i < sizes.nx; ++i) dxr_.push_back(vr(kDerivative, i));
  for (int i = 0; i < sizes.ny; ++i) yr_.push_back(vr(kOutput, i));
  for (int i = 0; i < sizes.nw; ++i) wr_.push_back(vr(kAuxiliary, i, 3));
}

bool Recorder::record(FmuInstance& inst, double time) {
  if (inst.getReal(xr_, x_) > fmi2Warning) return false;
  if (inst.getReal(dxr_, dx_) > fmi2Warning) return false;
  if (inst.getReal(yr_, y_) > fmi2Warning) return false;
  // Zeroed before hashing and keeping, so these outputs agree in any two runs that skip them;
  // indices out of range are ignored.
  for (int i : sizes_.skipOutputs)
    if (i >= 0 && i < (int)y_.size()) y_[i] = 0.0;
  if (inst.getReal(wr_, w_) > fmi2Warning) return false;
  uint64_t h = hashBytes(&time, sizeof time);
  h = hashBytes(x_.data(), x_.size() * sizeof(double), h);
  h = hashBytes(dx_.data(), dx_.size() * sizeof(double), h);
  h = hashBytes(y_.data(), y_.size() * sizeof(double), h);
  h = hashBytes(w_.data(), w_.size() * sizeof(double), h);
  // The size before the push is this point's index: keepEvery_ = 24 keeps points 0, 24, 48, and
  // zero or less keeps none.
  if (keepEvery_ > 0 && points_.size() % (size_t)keepEvery_ == 0)
    arrays_.push_back(RecordArrays{(int)points_.size(), x_, dx_, y_, w_});
  points_.push_back(RecordPoint{time, h});
  return true;
}

namespace {

// Compares bits like the hash, so 0.0 and -0.0 differ while identical NaNs agree.
const char* firstDifference(const RecordArrays& a, const RecordArrays& b, size_t& index) {
  const std::vector<double>* pa[] = {&a.x, &a.dx, &a.y, &a.w};
  const std::vector<double>* pb[] = {&b.x, &b.dx, &b.y, &b.w};
  const char* names[] = {"states", "derivatives", "outputs", "auxiliaries"};
  for (int k = 0; k < 4; ++k)
    for (size_t i = 0; i < pa[k]->size() && i < pb[k]->size(); ++i)
      if (memcmp(&(*pa[k])[i], &(*pb[k])[i], sizeof(double)) != 0) {
        index = i;
        return names[k];
      }
  return nullptr;
}

}  // namespace

std::string Recorder::compare(const Recorder& a, const Recorder& b, size_t from) {
  const size_t n = a.points_.size() < b.points_.size() ? a.points_.size() : b.points_.size();
  char buf[256];
  if (a.points_.size() != b.points_.size()) {
    snprintf(buf, sizeof buf, "point counts differ: %zu and %zu; ", a.points_.size(), b.points_.size());
  } else {
    buf[0] = 0;
  }
  std::string out = buf;
  for (size_t p = from; p < n; ++p) {
    if (a.points_[p].hash == b.points_[p].hash && a.points_[p].time == b.points_[p].time) continue;
    snprintf(buf, sizeof buf, "first difference at point %zu (t = %.17g)", p, a.points_[p].time);
    out += buf;
    // the first kept arrays at or after p that differ name the array
    for (const RecordArrays& ra : a.arrays_) {
      // With every 24th point kept, a difference at point 30 is looked up from point 48 on.
      if ((size_t)ra.point < p) continue;
      for (const RecordArrays& rb : b.arrays_) {
        if (rb.point != ra.point) continue;
        size_t index = 0;
        if (const char* what = firstDifference(ra, rb, index)) {
          snprintf(buf, sizeof buf, "; kept arrays at point %d differ first in %s[%zu]", ra.point, what, index);
          out += buf;
          return out;
        }
      }
    }
    return out;
  }
  return out;
}

}  // namespace qtest
