#pragma once
// TVekPool<T>: objects kept in numbered slots of a TVekArray<T> and lent out.
//
// The slot array's tag and lock are the pool's. Objects are made only when the
// pool grows (a whole expand step at a time, through the create callback) and
// destroyed only by a trim or Finalize (free callback). Hand-out takes the most
// recently freed slot. Slot numbers stay stable while the pool grows; the
// automatic trim (off by default) compacts and may renumber lent objects.
// T is a pointer (objects or records behind it) or a record held in the slot.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/vek_array.h"

namespace vekpool {
// Whole decimal numbers of a comma-separated list; other parts are skipped.
std::vector<int32_t> ParseIndexList(std::string_view text);
std::string DumpHeader(int32_t count, int32_t idle, bool autoTrim, int32_t threshold, int32_t timeout);
int32_t ExpandStepOf(TExpandStepLevel level);
// True when the idle share has stayed above the threshold for the time-out.
bool IdleTrimDue(int32_t slotCount, int32_t idleCount, int32_t threshold, int32_t timeoutSeconds,
                 uint64_t& trimStartTime);
[[noreturn]] void ThrowEmptySlot(const char* where, int32_t index, bool longText);
}  // namespace vekpool

template <typename T>
class TVekPool {
 public:
  // Records are held in the slot and handed out as copies.
  static constexpr bool kRecord = !std::is_pointer_v<T>;

  void Initialize(TExpandStepLevel level = sl_small) {
    FArray.Initialize();
    FArray.SetAllowNegIndex(false);
    FArray.SetAutoExpand(true);
    FArray.SetAutoTrim(false);
    FArray.SetExpandStep(vekpool::ExpandStepOf(level));
    FArray.SetIndexByCreateNew(false);
    FArray.FManualMemoryMode = true;
    FNullIndexArray.Initialize();
    FNullIndexArray.SetAllowNegIndex(false);
    FNullIndexArray.SetAutoExpand(true);
    FNullIndexArray.SetAutoTrim(true);
    FNullIndexArray.SetExpandStep(32);
    FNullIndexArray.SetIndexByCreateNew(false);
    resetTrim();
  }
  // Destroys every object, lent or free. Owners call it when no other thread uses the pool.
  void Finalize() {
    FArray.Finalize();
    FNullIndexArray.Finalize();
    resetTrim();
  }
  bool Lock() { return FArray.Lock(); }
  void Unlock() { FArray.Unlock(); }

  void SetCreateNewProc(typename TVekArray<T>::TCreateNewProc p) { FArray.SetCreateNewProc(std::move(p)); }
  void SetClearItemDataProc(typename TVekArray<T>::TItemProc p) { FArray.SetClearItemDataProc(std::move(p)); }
  void SetFreeItemProc(typename TVekArray<T>::TItemProc p) { FArray.SetFreeItemProc(std::move(p)); }
  void SetAssignItemProc(typename TVekArray<T>::TAssignProc p) { FArray.SetAssignItemProc(std::move(p)); }
  void SetAsStringProc(typename TVekArray<T>::TAsStringProc p) { FArray.SetAsStringProc(std::move(p)); }
  void FillItem(int32_t index, const T& source) { FArray.FillItem(index, source); }
  void CopyItemOut(int32_t index, T& dest) { FArray.CopyItemOut(index, dest); }

  void SetAutoTrim(bool enable) {
    TVekGuard g(FArray);
    FAutoTrim = enable;
    if (!enable) FTrimStartTime = 0;
  }
  void SetTrimThreshold(int32_t threshold) {
    TVekGuard g(FArray);
    FTrimThreshold = threshold < 0 ? 0 : (threshold > 100 ? 100 : threshold);
  }
  void SetTrimTimeout(int32_t seconds) {
    TVekGuard g(FArray);
    FTrimTimeout = seconds < 0 ? 0 : seconds;
  }

  T getOnePointer() {
    int32_t ignored;
    return getOnePointer(ignored);
  }
  T getOnePointer(int32_t& nodeIndex) {
    FArray.CheckTag();
    nodeIndex = -1;
    checkCallbacks();
    TVekGuard g(FArray);
    CheckIdleTrim();
    if (FNullIndexArray.Count() == 0) growBlock();
    const int32_t index = popFree();
    nodeIndex = index;
    if constexpr (kRecord) {
      T copy = FArray.slot(index);
      if (FArray.FOnClearItemData) FArray.FOnClearItemData(copy);
      return copy;
    } else {
      if (index < 0 || index >= FArray.Capacity())
        throw TVekArrayException("TVekPool.getOnePointer: 空闲下标越界");
      T object = FArray.slot(index);
      if (vekIsDefault(object)) vekpool::ThrowEmptySlot("TVekPool.getOnePointer", index, true);
      if (FArray.FOnClearItemData) FArray.FOnClearItemData(FArray.slot(index));
      if (!vekEquals(FArray.slot(index), object))
        throw TVekArrayException("TVekPool.getOnePointer: ClearItemData 不应替换/释放池内对象指针");
      return object;
    }
  }
  int32_t getOneNullIndex() {
    FArray.CheckTag();
    checkCallbacks();
    TVekGuard g(FArray);
    CheckIdleTrim();
    if (FNullIndexArray.Count() == 0) {
      if (!FArray.FAutoExpand) throw TVekArrayException("TVekPool 已关闭自动扩容，无空闲下标可用");
      growBlock();
    }
    const int32_t index = popFree();
    if constexpr (!kRecord) {
      if (vekIsDefault(FArray.slot(index))) vekpool::ThrowEmptySlot("TVekPool.getOneNullIndex", index, false);
    }
    if (FArray.FOnClearItemData) FArray.FOnClearItemData(FArray.slot(index));
    return index;
  }
  // The object in a slot, lent or free; false (data untouched) outside the slots.
  bool nodeByIndex(int32_t nodeIndex, T& data) {
    TVekGuard g(FArray);
    if (nodeIndex < 0 || nodeIndex >= FArray.Count()) return false;
    data = FArray.slot(nodeIndex);
    return true;
  }
  // Direct access to a lent slot's object for owners holding the pool lock.
  T& slotRef(int32_t nodeIndex) { return FArray.slot(nodeIndex); }

  void returnOneIndex(int32_t index) {
    TVekGuard g(FArray);
    if (index < 0 || index >= FArray.Count()) return;
    if (FNullIndexArray.exist(index)) return;
    if (FArray.FOnClearItemData) FArray.FOnClearItemData(FArray.slot(index));
    FNullIndexArray.Add(index);
    CheckIdleTrim();
  }
  void returnOnePointer(const T& object) {
    if (vekIsDefault(object)) return;
    TVekGuard g(FArray);
    if (FArray.Count() == 0) return;
    int32_t found = -1;
    for (int32_t i = 0; i < FArray.Count(); ++i)
      if (vekEquals(FArray.slot(i), object)) {
        found = i;
        break;
      }
    if (found >= 0) returnOneIndex(found);
  }
  void returnIndex(std::string_view indexText) {
    const std::vector<int32_t> indexes = vekpool::ParseIndexList(indexText);
    TVekGuard g(FArray);
    for (int32_t i : indexes) returnOneIndex(i);
  }
  int32_t GetCount() {
    TVekGuard g(FArray);
    return FArray.Count();
  }
  int32_t GetIdleCount() {
    TVekGuard g(FArray);
    return FNullIndexArray.Count();
  }
  bool IsSlotInUse(int32_t index) {
    return index >= 0 && index < FArray.Capacity() && !FNullIndexArray.exist(index);
  }
  std::string asString() {
    TVekGuard g(FArray);
    std::string s = vekpool::DumpHeader(FArray.Count(), FNullIndexArray.Count(), FAutoTrim, FTrimThreshold,
                                        FTrimTimeout);
    s += "\r\n元素列表:";
    for (int32_t i = 0; i < FArray.Count(); ++i) {
      s += "\r\n[" + std::to_string(i);
      s += FArray.FOnAsString ? "] " + FArray.FOnAsString(FArray.slot(i)) : std::string("] 索引");
    }
    return s;
  }

  // Run with the pool lock held: at hand-outs, give-backs, and by owners that
  // append to the free-slot list themselves.
  void CheckIdleTrim() {
    if (!FAutoTrim || FArray.Count() == 0 || FArray.Capacity() <= FArray.FExpandStep) return;
    if (vekpool::IdleTrimDue(FArray.Count(), FNullIndexArray.Count(), FTrimThreshold, FTrimTimeout,
                             FTrimStartTime)) {
      ShrinkPool();
      FTrimStartTime = 0;
    }
  }

  TVekArray<T> FArray;
  TVekArray<int32_t> FNullIndexArray;
  bool FAutoTrim = false;
  int32_t FTrimThreshold = 20;
  int32_t FTrimTimeout = 60;
  uint64_t FTrimStartTime = 0;

 private:
  void resetTrim() {
    FAutoTrim = false;
    FTrimThreshold = 20;
    FTrimTimeout = 60;
    FTrimStartTime = 0;
  }
  void checkCallbacks() {
    if (!FArray.FOnCreateNew) throw TVekArrayException("TVekPool没有配置new方法");
    if (!FArray.FOnFreeItem) throw TVekArrayException("TVekPool没有配置dispose方法");
  }
  void growBlock() {
    const int32_t n = FArray.Capacity();
    int32_t step = FArray.FExpandStep > 0 ? FArray.FExpandStep : 32;
    FArray.ResizeStorage(n + step);
    FArray.FCount.store(n + step, std::memory_order_release);
    FArray.FConfigLocked = true;
    for (int32_t i = n; i < n + step; ++i) {
      FArray.slot(i) = FArray.FOnCreateNew();
      FNullIndexArray.Add(i);
    }
  }
  int32_t popFree() {
    const int32_t last = FNullIndexArray.Count() - 1;
    const int32_t index = FNullIndexArray.slot(last);
    FNullIndexArray.Delete(last);
    return index;
  }
  void ShrinkPool() {
    TVekGuard g(FArray);
    const int32_t length = FArray.Capacity();
    if (FNullIndexArray.Count() == length) return;
    int32_t last = -1;
    for (int32_t k = length - 1; k >= 0; --k)
      if (IsSlotInUse(k)) {
        last = k;
        break;
      }
    if (last < 0) return;
    for (int32_t i = 0; i < last; ++i) {
      if (IsSlotInUse(i)) continue;
      std::swap(FArray.slot(i), FArray.slot(last));
      const int32_t entry = FNullIndexArray.IndexOf(i);
      if (entry >= 0) FNullIndexArray.slot(entry) = last;
      --last;
      if (last <= i + 1) break;
      int32_t k = last;
      while (k > i && !IsSlotInUse(k)) --k;
      if (k <= i) break;
      last = k;
    }
    if (last + 5 < length) {
      for (int32_t i = last + 5; i < length; ++i) {
        if (FArray.FOnFreeItem) FArray.FOnFreeItem(FArray.slot(i));
        FArray.slot(i) = T{};
      }
      FArray.ResizeStorage(last + 5);
      FArray.FCount.store(last + 5, std::memory_order_release);
    }
    for (int32_t e = FNullIndexArray.Count() - 1; e >= 0; --e)
      if (FNullIndexArray.slot(e) >= FArray.Count()) FNullIndexArray.Delete(e);
  }
};

// The process-wide pool of string builders (made on first use, kept to the end).
class TStringBuilder : public std::string {
 public:
  using std::string::string;
};
template <>
struct TVekIsObjectRef<TStringBuilder*> : std::true_type {};
TVekPool<TStringBuilder*>& StringBuilderPool();

extern template class TVekPool<TStringBuilder*>;
