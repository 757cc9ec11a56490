// Helpers of the table tests: catch points, fixture files, captured texts.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ModelicaIO.h"
#include "ModelicaStandardTables.h"
#include "capture_logger.h"
#include "qin_runtime.h"
#include "raises.h"
#include "temp_dir.h"

namespace ttest {

using qtest::raises;

// The captured text of the error f raises, "<no error>" when it raises none.
template <class F>
std::string errorOf(F f) {
  qtest::clearSink();
  if (!raises(f)) return "<no error>";
  return qtest::sinkText();
}

// A directory of this process for fixture files, removed with everything
// in it when the process ends.
inline const std::string& tempDir() {
  static qtest::TempDir dir("qin_tables");
  return dir.path();
}

inline std::string writeFile(const std::string& name, const std::string& content) {
  const std::string path = tempDir() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace ttest
