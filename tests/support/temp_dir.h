// A fresh directory under /tmp, removed with everything in it when the
// object goes.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace qtest {

class TempDir {
 public:
  explicit TempDir(const char* prefix = "qtest") {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    created_ = mkdtemp(&pattern[0]) != nullptr;
    path_ = created_ ? pattern : "/tmp";
  }
  ~TempDir() {
    if (created_)
      nftw(
          path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool created_;
};

}  // namespace qtest
