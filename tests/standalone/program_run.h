// Runs a stand-alone executable as a child process in a directory of its
// own and collects its standard output and exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace stest {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const;
  void write(const std::string& name, const std::string& text) const;
  // Names of the files in the directory, sorted.
  std::vector<std::string> files() const;

 private:
  std::string path_;
};

struct Result {
  int exitCode = -1;  // the signal number plus 128 when a signal ended it
  std::string out;    // standard output and standard error
};

// Runs program with args in dir; standard input from stdinText.
Result run(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
           const std::string& stdinText = "");

// As run, with during(pid, outputFile) called while the child runs.
Result runWhile(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                const std::string& stdinText, const std::function<void(int pid, const std::string& out)>& during);
// Waits (at most 60 s) until the file holds text; false on timeout.
bool waitFor(const std::string& file, const std::string& text, int times = 1);

// The stand-alone program of the test model.
const char* testModelProgram();

}  // namespace stest
