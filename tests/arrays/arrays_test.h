// Helpers for the array and Modelica utility tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "capture_logger.h"
#include "matrixop.h"
#include "qin_runtime.h"
#include "raises.h"

namespace atest {

using qtest::raises;

// The report of a failed check: message, then the failed condition.
inline bool reported(const std::string& message, const std::string& condition) {
  return qtest::sinkHas("  " + message + "\n  Failed condition: " + condition);
}

// Expected values: elements and sizes.
using V = std::vector<double>;
using I = std::vector<int>;

// Temporary arrays filled in storage order.
template <class A, class T>
A filled(A a, std::initializer_list<T> v) {
  int i = 0;
  for (T x : v) a.data[i++] = x;
  return a;
}
inline RealArray rvec(std::initializer_list<double> v) { return filled(RealTemporaryVector((int)v.size()), v); }
inline RealArray rmat(int rows, int cols, std::initializer_list<double> v) {
  return filled(RealTemporaryMatrix(rows, cols), v);
}
inline IntegerArray ivec(std::initializer_list<int> v) { return filled(IntegerTemporaryVector((int)v.size()), v); }
inline IntegerArray imat(int rows, int cols, std::initializer_list<int> v) {
  return filled(IntegerTemporaryMatrix(rows, cols), v);
}

template <class A>
std::vector<int> dimsOf(A a) {
  return std::vector<int>(a.dims, a.dims + a.ndims);
}
template <class A>
auto elems(A a) -> std::vector<typename std::remove_pointer<decltype(a.data)>::type> {
  int n = CommonNrElements(a.ndims, a.dims);
  return {a.data, a.data + (n > 0 ? n : 0)};
}
inline std::vector<std::string> strs(StringArray a) {
  const int n = CommonNrElements(a.ndims, a.dims);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(a.data[i]);
  return out;
}

class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PopAllMarks();
    qtest::clearSink();
  }
  void TearDown() override { PopAllMarks(); }
};

// An array test in a temporary directory of its own (pattern: its path
// with XXXXXX), removed afterwards.
class ArrayDirTest : public ArrayTest {
 protected:
  explicit ArrayDirTest(const char* pattern) : pattern_(pattern) {}
  void SetUp() override {
    ArrayTest::SetUp();
    std::string tmpl = pattern_;
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    ArrayTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir;

 private:
  const char* pattern_;
};

}  // namespace atest

// The statement raises a run-time error with this message and condition.
#define EXPECT_ARRAY_ERROR(stmt, message, condition)                        \
  do {                                                                      \
    qtest::clearSink();                                                     \
    EXPECT_TRUE(atest::raises([&] { stmt; })) << #stmt << " did not raise"; \
    EXPECT_TRUE(atest::reported(message, condition)) << qtest::sinkText();  \
  } while (0)
