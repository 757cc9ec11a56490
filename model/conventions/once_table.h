// A table built once per floor count on its first use; later uses answer
// from the finished flag (see once.h).
#pragma once

#include "conventions/once.h"
#include "sequence/orders.h"

namespace korvel {

template <class T>
class OncePerFloors {
 public:
  // The table of floor count N, built by build(T&) on the first call.
  template <class Build>
  const T& get(int N, Build&& build) {
    once_[N]([&] { build(table_[N]); });
    return table_[N];
  }

 private:
  T table_[kMaxFloors + 1];
  Once once_[kMaxFloors + 1];
};

}  // namespace korvel
