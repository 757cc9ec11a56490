// The per-thread memos of the compiled library functions.
#include "libfunc_support.h"

namespace qlf {

namespace {
thread_local ThreadMemos tMemos;
}

ThreadMemos* threadMemosNoted(ThreadRuntimeData* td) {
  ThreadMemos* m = &tMemos;
  if (td) td->functionMemo = m;
  return m;
}

}  // namespace qlf
