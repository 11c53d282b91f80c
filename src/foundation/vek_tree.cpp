#include "foundation/vek_tree.h"

#include <thread>

#include "runtime/clock.h"

namespace vektree {
void LockBoth(TVekArrayBase& entry, TVekArrayBase& structure) {
  entry.CheckTag();
  structure.CheckTag();
  const uint64_t start = TickCount64();
  for (;;) {
    entry.EnterGuard();
    if (structure.FLock.TryLockNow()) return;
    entry.FLock.Unlock();
    structure.EnterGuard();
    if (entry.FLock.TryLockNow()) return;
    structure.FLock.Unlock();
    if (TickCount64() - start >= 60000) Raise(vektext::kLockTimeout);
    std::this_thread::yield();
  }
}
}  // namespace vektree
