#pragma once
// Unique ids and the re-entrant spin lock under every container.
//
// TThreadSafe<T> never blocks in the kernel: a waiter spins briefly, then yields
// and sleeps 0 ms through SleepMs, warns on channel "锁" every 5 s and gives up at
// the time-out (Lock returns false). Only GetValue/SetValue raise. Fields that other
// threads read are atomic. A copy takes the value and settings, never the held state.
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/main_thread.h"

// Opaque 64-bit id from the local time and a random part; never 0. Thread-safe.
// Callers needing uniqueness inside a collection draw again on collision.
uint64_t NewUniqueId64();

// Raised by TThreadSafe<T>::GetValue / SetValue when the lock times out.
class TThreadSafeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The caller's kernel thread id, cached per thread for the locks' hot paths.
[[gnu::always_inline]] inline uint32_t LockThreadId() {
  static thread_local uint32_t id = 0;
  if (id == 0) [[unlikely]]
    id = CurrentThreadId();
  return id;
}

// The lock itself, without a value.
//
// Taking a free lock is one compare-exchange with acquire order; re-entry by the
// owner is a plain increment (only the owner ever finds its own id in
// FOwnerThreadID); the last Unlock publishes with a release store.
class TSpinLock {
 public:
  TSpinLock() = default;
  TSpinLock(const TSpinLock& other) { copySettings(other); }
  TSpinLock& operator=(const TSpinLock& other) {
    if (this != &other) copySettings(other);
    return *this;
  }

  // Every lock of the system uses (60, 10). Time-out 0 means 60 s.
  void Initialize(int32_t lockTimeoutSeconds = 60, int32_t spinThreshold = 10);
  // Re-entrant; false after the time-out (state untouched).
  [[gnu::always_inline]] bool Lock() {
    const uint32_t me = LockThreadId();
    if (takeNow(me)) [[likely]]
      return true;
    return lockWaiting(me);
  }
  // One attempt, no waiting: true when taken (or already held by the caller).
  bool TryLockNow() { return takeNow(LockThreadId()); }
  // Releases one level when the caller holds the lock; otherwise nothing.
  [[gnu::always_inline]] void Unlock() {
    if (FOwnerThreadID.load(std::memory_order_relaxed) != LockThreadId()) return;
    if (--FLockCount == 0) {
      FOwnerThreadID.store(0, std::memory_order_relaxed);
      FLock.store(0, std::memory_order_release);
    }
  }
  bool IsLocked() const { return FLock.load(std::memory_order_seq_cst) == 1; }
  // True when the calling thread holds the lock.
  bool IsLockedByMe() const { return FOwnerThreadID.load(std::memory_order_relaxed) == LockThreadId(); }

  uint64_t hwd = 0;
  uint64_t FLockTimeoutSeconds = 60;
  int32_t FSpinThreshold = 10;

 private:
  void copySettings(const TSpinLock& other) {
    hwd = NewUniqueId64();
    FLockTimeoutSeconds = other.FLockTimeoutSeconds;
    FSpinThreshold = other.FSpinThreshold;
  }
  [[gnu::always_inline]] bool takeNow(uint32_t me) {
    if (FOwnerThreadID.load(std::memory_order_relaxed) == me) {
      ++FLockCount;
      return true;
    }
    int32_t expected = 0;
    if (!FLock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    FOwnerThreadID.store(me, std::memory_order_relaxed);
    FLockCount = 1;
    return true;
  }
  // The contended path: spins, yields and sleeps 0 ms, warns every 5 s, gives up at the time-out.
  bool lockWaiting(uint32_t me);

  std::atomic<int32_t> FLock{0};
  std::atomic<uint32_t> FOwnerThreadID{0};
  int32_t FLockCount = 0;  // touched by the owner alone
};

template <typename T>
class TThreadSafe : public TSpinLock {
 public:
  void Initialize(int32_t lockTimeoutSeconds = 60, int32_t spinThreshold = 10) {
    TSpinLock::Initialize(lockTimeoutSeconds, spinThreshold);
    FValue = T{};
  }
  T GetValue() {
    if (!Lock()) throw TThreadSafeException("获取值超时");
    struct Guard {
      TSpinLock* l;
      ~Guard() { l->Unlock(); }
    } g{this};
    return FValue;
  }
  void SetValue(const T& v) {
    if (!Lock()) throw TThreadSafeException("设置值超时");
    struct Guard {
      TSpinLock* l;
      ~Guard() { l->Unlock(); }
    } g{this};
    FValue = v;
  }

  T FValue{};
};

using Byte = uint8_t;

// Holds a lock for a scope; check Held() after construction.
class TSpinLockGuard {
 public:
  explicit TSpinLockGuard(TSpinLock& lock) : FLockRef(lock), FHeld(lock.Lock()) {}
  ~TSpinLockGuard() {
    if (FHeld) FLockRef.Unlock();
  }
  TSpinLockGuard(const TSpinLockGuard&) = delete;
  TSpinLockGuard& operator=(const TSpinLockGuard&) = delete;
  bool Held() const { return FHeld; }

 private:
  TSpinLock& FLockRef;
  bool FHeld;
};
