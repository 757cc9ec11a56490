// Helpers for the tpl tests: a capturing message hook and an allocator
// that fails after a number of allocations.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tpl.h"

namespace qtest {

inline std::string& oopsText() {
  static std::string text;
  return text;
}

inline int captureOops(const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  oopsText() += line;
  return 0;
}

// Routes tpl's messages into a string while it lives.
class OopsCapture {
 public:
  OopsCapture() : saved_(tpl_hook.oops) {
    oopsText().clear();
    tpl_hook.oops = captureOops;
  }
  ~OopsCapture() { tpl_hook.oops = saved_; }
  void clear() { oopsText().clear(); }
  const std::string& text() const { return oopsText(); }
  bool has(const std::string& fragment) const { return oopsText().find(fragment) != std::string::npos; }

 private:
  tpl_print_fcn* saved_;
};

inline int& allocationsLeft() {
  static int left = 0;
  return left;
}

inline void* countedMalloc(size_t n) {
  if (allocationsLeft() <= 0) return nullptr;
  --allocationsLeft();
  return malloc(n);
}

// tpl's allocations fail after the given number while it lives.
class FailingAllocator {
 public:
  explicit FailingAllocator(int allowed) : saved_(tpl_hook.malloc) {
    allocationsLeft() = allowed;
    tpl_hook.malloc = countedMalloc;
  }
  ~FailingAllocator() { tpl_hook.malloc = saved_; }

 private:
  tpl_malloc_fcn* saved_;
};

}  // namespace qtest
