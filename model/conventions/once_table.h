// A table built once per floor count on its first use.  Later uses find it
// through one acquire load; std::call_once only guards the build (its own
// fast path sets thread-local words on every call).
#pragma once

#include <atomic>
#include <mutex>

#include "sequence/orders.h"

namespace korvel {

template <class T>
class OncePerFloors {
 public:
  // The table of floor count N, built by build(T&) on the first call.
  template <class Build>
  const T& get(int N, Build&& build) {
    if (const T* t = ready_[N].load(std::memory_order_acquire)) return *t;
    std::call_once(once_[N], [&] {
      build(table_[N]);
      ready_[N].store(&table_[N], std::memory_order_release);
    });
    return table_[N];
  }

 private:
  T table_[kMaxFloors + 1];
  std::once_flag once_[kMaxFloors + 1];
  std::atomic<const T*> ready_[kMaxFloors + 1] = {};
};

}  // namespace korvel
