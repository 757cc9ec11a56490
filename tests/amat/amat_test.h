// Shared helpers of the matrix-file tests: a temporary directory per test,
// whole-file reads and writes, matrix builders.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amat.h"

namespace amattest {

// Gives each test its own directory and the means to build matrix files byte by byte, so that
// readers can be tested against hand-made input and writers against raw bytes. The fixture
// supplies paths, the string builders are joined into file contents, and the records for the
// library calls are made separately.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/amatXXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(nullptr, mkdtemp(buf.data()));
    dir_ = buf.data();
  }
  void TearDown() override {
    // Stays empty if no directory was made, and then nothing is removed.
    if (!dir_.empty()) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      (void)!system(cmd.c_str());
    }
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Uses the byte order of the host.
inline std::string word(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Binary header of one matrix followed by its NUL-terminated name.
inline std::string bheader(int code, int mrows, int ncols, const std::string& name, int namlen = -1) {
  // The default counts the NUL, so "abc" gives 4. An explicit value allows a header that disagrees
  // with the name.
  if (namlen < 0) namlen = (int)name.size() + 1;
  return word(code) + word(mrows) + word(ncols) + word(0) + word(namlen) + name + std::string(1, '\0');
}

template <class T>
std::string raw(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

inline AmatMatrix mat(const char* name, int nrow, int ncol, int type, void* data) {
  AmatMatrix m;
  amatInitValue(name, nrow, ncol, type, data, &m);
  return m;
}

// A read request: name (copied, owned by the record), counts, type.
inline AmatMatrix request(const char* name, int nrow = 0, int ncol = 0, int type = voidMatrix) {
  AmatMatrix m;
  amatInit(&m);
  m.name = name ? strdup(name) : nullptr;
  m.nrow = nrow;
  m.ncol = ncol;
  m.type = type;
  return m;
}

inline std::vector<std::string> rowsOf(const AmatMatrix& m) {
  std::vector<std::string> out;
  char** r = (char**)m.data;
  // Text data is read as an array of row pointers, and null rows become visible text.
  for (int i = 0; i < m.nrow; ++i) out.push_back(r && r[i] ? r[i] : "<null>");
  return out;
}

inline std::string err() { return amatError; }

}  // namespace amattest
