#include "foundation/threadsafe.h"

#include <ctime>
#include <random>
#include <thread>

#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"

namespace {
uint64_t localTimeDigits() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  // YYYYMMDDHHmmsszzz read as a number.
  uint64_t v = static_cast<uint64_t>(lt.tm_year + 1900);
  v = v * 100 + static_cast<uint64_t>(lt.tm_mon + 1);
  v = v * 100 + static_cast<uint64_t>(lt.tm_mday);
  v = v * 100 + static_cast<uint64_t>(lt.tm_hour);
  v = v * 100 + static_cast<uint64_t>(lt.tm_min);
  v = v * 100 + static_cast<uint64_t>(lt.tm_sec);
  v = v * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
  return v;
}

// One generator per thread: the shared one of old was a data race.
std::mt19937& threadGenerator() {
  thread_local std::mt19937 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), static_cast<unsigned>(CurrentThreadId()),
                      static_cast<unsigned>(std::time(nullptr))};
    return std::mt19937(seq);
  }());
  return gen;
}
}  // namespace

uint64_t NewUniqueId64() {
  const uint64_t stamp = localTimeDigits();
  std::uniform_int_distribution<uint32_t> dist(0, 0xFFFFFF);
  for (;;) {
    const uint64_t id = stamp | (static_cast<uint64_t>(dist(threadGenerator())) << 40);
    if (id != 0) return id;
  }
}

void TSpinLock::Initialize(int32_t lockTimeoutSeconds, int32_t spinThreshold) {
  hwd = NewUniqueId64();
  FLock.store(0);
  FOwnerThreadID.store(0);
  FLockCount = 0;
  FLockTimeoutSeconds = lockTimeoutSeconds < 0 ? 0 : static_cast<uint64_t>(lockTimeoutSeconds);
  FSpinThreshold = spinThreshold;
}

namespace {
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
// Busy-wait rounds before the first yield: the sections under these locks are short,
// and a yield is a system call.
constexpr int kBusyRounds = 64;
}  // namespace

bool TSpinLock::lockWaiting(uint32_t me) {
  for (int i = 0; i < kBusyRounds; ++i) {
    cpuRelax();
    if (FLock.load(std::memory_order_relaxed) == 0 && takeNow(me)) return true;
  }
  const uint64_t start = TickCount64();
  uint64_t lastWarn = start;
  const uint64_t limit = FLockTimeoutSeconds == 0 ? 60 : FLockTimeoutSeconds;
  int32_t spins = 0;
  for (;;) {
    // Read before the compare-exchange: waiters that each took the lock's cache line for a
    // write on every round kept it from its holder, who needs it to let go.
    if (FLock.load(std::memory_order_relaxed) == 0 && takeNow(me)) return true;
    const uint64_t now = TickCount64();
    if (now - lastWarn > 5000) {
      lastWarn = now;
      WriteLog("TThreadSafe<T>.InternalLock超时 锁：" + std::to_string(hwd) + " [线程句柄" + std::to_string(me) +
                   " -- " + std::to_string(FOwnerThreadID.load(std::memory_order_relaxed)) + "]",
               "锁", 2);
    }
    if ((now - start) / 1000 >= limit) return false;
    if (++spins < FSpinThreshold) {
      std::this_thread::yield();
    } else {
      spins = 0;
      SleepMs(0);
    }
  }
}
