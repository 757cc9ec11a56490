// Run-once set-up of process-wide tables.  std::call_once does thread-local
// bookkeeping on every call, finished or not; the tables are looked up on
// every evaluation, so a finished set-up answers from a flag.
#pragma once

#include <atomic>
#include <mutex>

namespace korvel {

class Once {
 public:
  template <class F>
  void operator()(F&& f) {
    if (done_.load(std::memory_order_acquire)) return;
    std::call_once(flag_, [&] {
      f();
      done_.store(true, std::memory_order_release);
    });
  }

 private:
  std::atomic<bool> done_{false};
  std::once_flag flag_;
};

// std::call_once(once, f) for a Once.
template <class F>
inline void callOnce(Once& once, F&& f) {
  once(f);
}

}  // namespace korvel
