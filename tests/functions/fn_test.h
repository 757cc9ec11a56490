// Helpers for the tests of the compiled library functions.
#pragma once

#include <math.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "library_functions.h"
#include "qin_runtime.h"
#include "raises.h"

namespace ftest {

// The calling thread's StackData.
inline StackData* sd() {
  static thread_local StackData data;
  static thread_local bool made = false;
  if (!made) {
    QINGetFunctionData(&data);
    made = true;
  }
  return &data;
}

// Runs f under a catch point with a clean sink; true when a run-time error
// unwound out of it.  The frames the unwind crosses own nothing.
template <class F>
bool raises(F f) {
  qtest::clearSink();
  if (!qtest::raises(f)) return false;
  QINJPopAllMarks(sd());
  return true;
}

// True when f raises an error whose report contains every fragment.
template <class F>
bool raisesWith(F f, std::initializer_list<const char*> fragments) {
  if (!raises(f)) return false;
  for (const char* s : fragments)
    if (!qtest::sinkHas(s)) return false;
  return true;
}

// A Real array held by the test (the descriptor points into it).
struct Arr {
  std::vector<int> dims;
  std::vector<double> data;
  Arr(std::initializer_list<double> v) : dims{(int)v.size()}, data(v) {}
  Arr(int r, int c, std::initializer_list<double> v) : dims{r, c}, data(v) {}
  explicit Arr(const std::vector<double>& v) : dims{(int)v.size()}, data(v) {}
  operator RealArray() { return RealArray{(int)dims.size(), dims.data(), data.data()}; }
};

inline std::vector<double> values(RealArray a) {
  int n = 1;
  for (int i = 0; i < a.ndims; ++i) n *= a.dims[i];
  return std::vector<double>(a.data, a.data + n);
}

// Relative closeness with an absolute floor.
inline bool near(double a, double b, double rel = 1e-12, double abs = 1e-300) {
  return fabs(a - b) <= rel * fmax(fabs(a), fabs(b)) + abs;
}

}  // namespace ftest
