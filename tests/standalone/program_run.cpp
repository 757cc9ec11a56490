/*
 * Runs a program with fork and execv inside a scratch directory and hands back its exit status and
 * combined output. A TempDir creates the directory, gives tests access to its files and deletes
 * the tree when it goes out of scope, so it must outlive the runs that use it. run is runWhile
 * without a callback; with one, the callback works in the parent while the child is alive, and it
 * can call waitFor on the output file to follow progress.
 */
#include "program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace stest {

namespace {

void removeTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string p = path + "/" + name;
      struct stat st;
      // lstat does not follow links, so a symbolic link to a directory is unlinked itself and the
      // tree behind it is left alone.
      if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removeTree(p);
      else
        unlink(p.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/qtest_standalone_XXXXXX";
  const char* p = mkdtemp(pattern);
  // When mkdtemp fails the path stays empty, and the destructor then skips the removal.
  path_ = p ? p : "";
}

TempDir::~TempDir() {
  if (!path_.empty()) removeTree(path_);
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  return lstat(file(name).c_str(), &st) == 0;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(file(name), std::ios::binary);
  out << text;
}

std::vector<std::string> TempDir::files() const {
  std::vector<std::string> names;
  DIR* d = opendir(path_.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

Result run(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
           const std::string& stdinText) {
  return runWhile(program, args, dir, stdinText, nullptr);
}

bool waitFor(const std::string& file, const std::string& text, int times) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string t = s.str();
    int n = 0;
    // Advancing by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t p = t.find(text); p != std::string::npos; p = t.find(text, p + 1)) ++n;
    if (n >= times) return true;
    usleep(10000);
  }
  return false;
}

Result runWhile(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                const std::string& stdinText, const std::function<void(int pid, const std::string& out)>& during) {
  Result r;
  // The capture files lie beside the directory, /tmp/x.out for /tmp/x, so files() does not list
  // them among what the program wrote.
  const std::string outFile = dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1) + ".out";
  const std::string inFile = outFile + ".in";
  {
    std::ofstream in(inFile, std::ios::binary);
    in << stdinText;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves without the exit handlers and stream flushing inherited from the parent, which
    // would otherwise run a second time.
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open(inFile.c_str(), O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(out, 1);
    dup2(out, 2);
    dup2(in, 0);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (during) during((int)pid, outFile);
  int status = 0;
  // a child that outlives two minutes is stopped
  for (int i = 0; i < 12000 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  // Zero means the child is still running. If the loop already reaped it, this call returns -1 and
  // leaves status as it was.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // A child ended by SIGKILL, signal 9, gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(outFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  r.out = s.str();
  unlink(outFile.c_str());
  unlink(inFile.c_str());
  return r;
}

const char* testModelProgram() { return QTEST_STANDALONE_TESTMODEL; }

}  // namespace stest
