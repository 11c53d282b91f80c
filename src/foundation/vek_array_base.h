#pragma once
// The element-independent half of TVekArray<T>: tag, lock, configuration, guard,
// trim timer and dump header. Kept out of the template so that every instance
// shares one copy of this code.
#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/threadsafe.h"
#include "foundation/vek_types.h"

class TVekArrayBase {
 public:
  TVekArrayBase() = default;
  TVekArrayBase(const TVekArrayBase& other) { copyConfig(other); }
  TVekArrayBase& operator=(const TVekArrayBase& other) {
    if (this != &other) copyConfig(other);
    return *this;
  }

  bool IsLive() const { return FInitMagic.load(std::memory_order_acquire) == kVekLiveTag; }
  // Raises the not-initialised or finalised text unless live.
  [[gnu::always_inline]] void CheckTag() const {
    if (FInitMagic.load(std::memory_order_acquire) != kVekLiveTag) [[unlikely]]
      RaiseTag();
  }
  // Tag check, then the lock; raises on time-out. Pair with FLock.Unlock().
  [[gnu::always_inline]] void EnterGuard() {
    CheckTag();
    if (!FLock.Lock()) [[unlikely]]
      RaiseLockTimeout();
  }

  // Keeps the lock across several operations (re-entrant). Raises like the guard.
  bool Lock();
  // False instead of raising when the array is not live.
  bool TryLock();
  void Unlock() { FLock.Unlock(); }

  // Item count; read without the lock.
  int32_t Count() const { return FCount.load(std::memory_order_acquire); }
  bool IsEmpty();

  void SetExpandStep(int32_t step);
  void SetAutoExpand(bool enable);
  void SetAllowNegIndex(bool enable);
  void SetIndexByCreateNew(bool enable);
  void SetAutoTrim(bool enable);
  void SetTrimThreshold(int32_t threshold);  // clamped to 0..100
  void SetTrimTimeout(int32_t seconds);      // negative becomes 0

  // Negative-index rules; the result may still be at or past the end.
  int32_t ResolveNegative(int32_t index) const;

  // Fields are part of the interface inside the foundation (pool, lists, trees).
  std::atomic<int64_t> FInitMagic{0};
  TThreadSafe<Byte> FLock;
  std::atomic<int32_t> FCount{0};
  int32_t FExpandStep = 32;
  bool FAutoExpand = true;
  bool FAllowNegIndex = true;
  bool FUseFastMemOp = true;
  bool FConfigLocked = false;
  bool FIndexByCreateNew = false;
  bool FAutoTrim = false;
  int32_t FTrimThreshold = 20;
  int32_t FTrimTimeout = 60;
  uint64_t FTrimStartTime = 0;
  bool FManualMemoryMode = false;

 protected:
  void ResetConfig(bool fastMemOp);
  void CheckConfigLock() const;
  [[noreturn]] static void ThrowInconsistent(int32_t count, size_t capacity);
  [[noreturn]] void RaiseTag() const;
  [[noreturn]] static void RaiseLockTimeout();
  // The automatic-trim timer: true when the capacity is due to shrink to count + 4.
  bool TrimDue(size_t capacity);
  std::string DumpHeader(size_t capacity, bool hasCreate, bool hasClear, bool hasFree) const;
  // Logged when Finalize cannot get the lock: the items are then left alone.
  void LogFinalizeTimeout() const;

 private:
  void copyConfig(const TVekArrayBase& other);
};

// Holds an array's guard for a scope.
class TVekGuard {
 public:
  [[gnu::always_inline]] explicit TVekGuard(TVekArrayBase& array) : FArray(array) { array.EnterGuard(); }
  [[gnu::always_inline]] ~TVekGuard() { FArray.FLock.Unlock(); }
  TVekGuard(const TVekGuard&) = delete;
  TVekGuard& operator=(const TVekGuard&) = delete;

 private:
  TVekArrayBase& FArray;
};
