#pragma once
// TVekPool<T>: objects kept in numbered slots of a TVekArray<T> and lent out.
//
// The slot array's tag and lock are the pool's. Objects are made only when the
// pool grows (a whole expand step at a time, through the create callback) and
// destroyed only by a trim or Finalize (free callback). Hand-out takes the most
// recently freed slot. Slot numbers stay stable while the pool grows; the
// automatic trim (off by default) compacts and may renumber lent objects.
// T is a pointer (objects or records behind it) or a record held in the slot.
//
// Give-backs take constant time: a bit per slot says whether it is on the free-slot
// list (so a second give-back is refused without a search), and give-back by
// object finds the slot through an index from object address to slot.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/vek_array.h"
#include "foundation/vek_slot_index.h"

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
    resetIndexes();
  }
  // Destroys every object, lent or free. Owners call it when no other thread uses the pool.
  void Finalize() {
    FArray.Finalize();
    FNullIndexArray.Finalize();
    resetTrim();
    resetIndexes();
  }
  bool Lock() { return FArray.Lock(); }
  void Unlock() { FArray.Unlock(); }

  void SetCreateNewProc(typename TVekArray<T>::TCreateNewProc p) { FArray.SetCreateNewProc(std::move(p)); }
  void SetClearItemDataProc(typename TVekArray<T>::TItemProc p) { FArray.SetClearItemDataProc(std::move(p)); }
  void SetFreeItemProc(typename TVekArray<T>::TItemProc p) { FArray.SetFreeItemProc(std::move(p)); }
  void SetAssignItemProc(typename TVekArray<T>::TAssignProc p) { FArray.SetAssignItemProc(std::move(p)); }
  void SetAsStringProc(typename TVekArray<T>::TAsStringProc p) { FArray.SetAsStringProc(std::move(p)); }
  void FillItem(int32_t index, const T& source) {
    TVekGuard g(FArray);
    FillItemLocked(index, source);
  }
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
    CheckIdleTrimLocked();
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
    return getOneNullIndexLocked();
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
    returnOneIndexLocked(index);
  }
  // Constant time for pointer elements: the object's slot comes from the index and is
  // checked against the slot; only an object the index does not know (one the pool
  // did not make, or one stored into a slot from outside) is searched for.
  void returnOnePointer(const T& object) {
    if (vekIsDefault(object)) return;
    TVekGuard g(FArray);
    returnOnePointerLocked(object);
  }
  void returnIndex(std::string_view indexText) {
    const std::vector<int32_t> indexes = vekpool::ParseIndexList(indexText);
    TVekGuard g(FArray);
    for (int32_t i : indexes) returnOneIndexLocked(i);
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
    if (!FArray.IsLive()) return false;  // no storage then
    TVekGuard g(FArray);
    return slotInUse(index);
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

  // The automatic-trim check, run at hand-outs and give-backs.
  void CheckIdleTrim() {
    TVekGuard g(FArray);
    CheckIdleTrimLocked();
  }

  // ---- for owners that hold the pool lock (the lists and trees built on the pool) ----
  int32_t getOneNullIndexLocked() {
    checkCallbacks();
    CheckIdleTrimLocked();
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
  void returnOnePointerLocked(const T& object) {
    if (vekIsDefault(object) || FArray.Count() == 0) return;
    int32_t found = -1;
    if constexpr (!kRecord) {
      const uintptr_t key = addressOf(object);
      if (!FIndexed) buildIndex();
      found = FSlotOf.find(key);
      if (found < 0 || found >= FArray.Count() || !vekEquals(FArray.slot(found), object)) {
        found = firstSlotHolding(object);
        if (found >= 0) FSlotOf.set(key, found);
      }
    } else {
      found = firstSlotHolding(object);
    }
    if (found >= 0) returnOneIndexLocked(found);
  }
  // Starts loading what a give-back of the object reads first (its index entry and the
  // object the clear callback resets), so that the misses of a batch overlap.
  void prefetchGiveBack(const T& object) const {
    if constexpr (!kRecord) {
      if (vekIsDefault(object)) return;
      if (FIndexed) FSlotOf.prefetch(addressOf(object));
      __builtin_prefetch(static_cast<const void*>(object));
    }
  }
  // Starts loading the object the next hand-out will give (the one freed last), up to
  // `bytes` of it: for owners that take large objects one after another with work between.
  void prefetchNextHandOutLocked(size_t bytes) {
    if constexpr (!kRecord) {
      const int32_t n = FNullIndexArray.Count();
      if (n <= 0) return;
      const int32_t index = FNullIndexArray.slot(n - 1);
      if (index < 0 || index >= FArray.Capacity()) return;
      const char* object = reinterpret_cast<const char*>(FArray.slot(index));
      if (!object) return;
      for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(object + at);
    }
  }
  void returnOneIndexLocked(int32_t index) {
    if (index < 0 || index >= FArray.Count()) return;
    if (isFree(index)) return;
    if (FArray.FOnClearItemData) FArray.FOnClearItemData(FArray.slot(index));
    pushFree(index);
    CheckIdleTrimLocked();
  }
  // Puts a lent slot on the free-slot list without the clear callback (owners that
  // free nodes themselves); a slot already free is left alone.
  void FreeSlotLocked(int32_t index) {
    if (index < 0 || index >= FArray.Capacity() || isFree(index)) return;
    pushFree(index);
  }
  void FillItemLocked(int32_t index, const T& source) {
    if constexpr (!kRecord) {
      const int32_t at = FArray.ResolveNegative(index);
      const T before = at < FArray.Count() ? FArray.slot(at) : T{};
      FArray.FillItemLocked(index, source);
      const T after = FArray.slot(at);
      if (FIndexed && !vekEquals(before, after)) {
        FSlotOf.erase(addressOf(before), at);
        FSlotOf.add(addressOf(after), at);
      }
    } else {
      FArray.FillItemLocked(index, source);
    }
  }
  void CheckIdleTrimLocked() {
    if (!FAutoTrim || FArray.Count() == 0 || FArray.Capacity() <= FArray.FExpandStep) return;
    if (vekpool::IdleTrimDue(FArray.Count(), FNullIndexArray.Count(), FTrimThreshold, FTrimTimeout,
                             FTrimStartTime)) {
      ShrinkPool();
      FTrimStartTime = 0;
    }
  }

  TVekArray<T> FArray;
  // Free slot numbers in the order they became free; the pool lock guards it, so the
  // pool works on its storage directly.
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
  void resetIndexes() {
    FFreeBits.clear();
    FSlotOf.clear();
    FIndexed = false;
  }
  void checkCallbacks() {
    if (!FArray.FOnCreateNew) throw TVekArrayException("TVekPool没有配置new方法");
    if (!FArray.FOnFreeItem) throw TVekArrayException("TVekPool没有配置dispose方法");
  }
  // One bit per slot: set while the slot is on the free-slot list.
  bool isFree(int32_t i) const {
    const size_t w = size_t(i) >> 6;
    return w < FFreeBits.size() && (FFreeBits[w] >> (unsigned(i) & 63u) & 1u) != 0;
  }
  void setFree(int32_t i, bool free) {
    const size_t w = size_t(i) >> 6;
    if (w >= FFreeBits.size()) FFreeBits.resize(w + 1, 0);
    const uint64_t bit = uint64_t{1} << (unsigned(i) & 63u);
    FFreeBits[w] = free ? (FFreeBits[w] | bit) : (FFreeBits[w] & ~bit);
  }
  bool slotInUse(int32_t i) const { return i >= 0 && i < FArray.Capacity() && !isFree(i); }
  static uintptr_t addressOf(const T& object) {
    if constexpr (kRecord)
      return 0;
    else
      return reinterpret_cast<uintptr_t>(object);
  }
  void buildIndex() {
    for (int32_t i = 0; i < FArray.Count(); ++i) FSlotOf.add(addressOf(FArray.slot(i)), i);
    FIndexed = true;
  }
  int32_t firstSlotHolding(const T& object) {
    for (int32_t i = 0; i < FArray.Count(); ++i)
      if (vekEquals(FArray.slot(i), object)) return i;
    return -1;
  }
  void pushFree(int32_t index) {
    TVekArray<int32_t>& list = FNullIndexArray;
    const int32_t n = list.Count();
    if (n >= list.Capacity()) list.Grow(n + 1);
    list.slot(n) = index;
    list.FCount.store(n + 1, std::memory_order_release);
    setFree(index, true);
  }
  int32_t popFree() {
    TVekArray<int32_t>& list = FNullIndexArray;
    const int32_t last = list.Count() - 1;
    const int32_t index = list.slot(last);
    list.slot(last) = 0;
    list.FCount.store(last, std::memory_order_release);
    setFree(index, false);
    return index;
  }
  void growBlock() {
    const int32_t n = FArray.Capacity();
    int32_t step = FArray.FExpandStep > 0 ? FArray.FExpandStep : 32;
    FArray.ResizeStorage(n + step);
    FArray.FCount.store(n + step, std::memory_order_release);
    FArray.FConfigLocked = true;
    for (int32_t i = n; i < n + step; ++i) {
      FArray.slot(i) = FArray.FOnCreateNew();
      if (FIndexed) FSlotOf.add(addressOf(FArray.slot(i)), i);
      pushFree(i);
    }
  }
  void swapSlots(int32_t a, int32_t b) {
    std::swap(FArray.slot(a), FArray.slot(b));
    if (FIndexed) {
      FSlotOf.set(addressOf(FArray.slot(a)), a);
      FSlotOf.set(addressOf(FArray.slot(b)), b);
    }
  }
  void ShrinkPool() {
    const int32_t length = FArray.Capacity();
    if (FNullIndexArray.Count() == length) return;
    int32_t last = -1;
    for (int32_t k = length - 1; k >= 0; --k)
      if (slotInUse(k)) {
        last = k;
        break;
      }
    if (last < 0) return;
    for (int32_t i = 0; i < last; ++i) {
      if (slotInUse(i)) continue;
      swapSlots(i, last);
      for (int32_t e = 0; e < FNullIndexArray.Count(); ++e)
        if (FNullIndexArray.slot(e) == i) {
          FNullIndexArray.slot(e) = last;
          break;
        }
      setFree(i, false);
      setFree(last, true);
      --last;
      if (last <= i + 1) break;
      int32_t k = last;
      while (k > i && !slotInUse(k)) --k;
      if (k <= i) break;
      last = k;
    }
    if (last + 5 < length) {
      for (int32_t i = last + 5; i < length; ++i) {
        if (FIndexed) FSlotOf.erase(addressOf(FArray.slot(i)), i);
        if (FArray.FOnFreeItem) FArray.FOnFreeItem(FArray.slot(i));
        FArray.slot(i) = T{};
        setFree(i, false);
      }
      FArray.ResizeStorage(last + 5);
      FArray.FCount.store(last + 5, std::memory_order_release);
    }
    for (int32_t e = FNullIndexArray.Count() - 1; e >= 0; --e)
      if (FNullIndexArray.slot(e) >= FArray.Count()) FNullIndexArray.DeleteLocked(e);
  }

  std::vector<uint64_t> FFreeBits;
  // Pointer elements given back by object: object address -> slot. Made at the first
  // such give-back (pools used by slot number never need it) and kept from then on.
  TVekSlotIndex FSlotOf;
  bool FIndexed = false;
};

// Gives every object an array holds back to the pool, as returnOnePointer does, and
// empties the array: the array's lock is held throughout and the pool's is taken once
// (array first, then pool). Empty items are skipped; with no other, the pool is not touched.
template <typename T>
void VekReturnAllToPool(TVekArray<T>& holder, TVekPool<T>& pool) {
  TVekGuard g(holder);
  int32_t first = 0;
  while (first < holder.Count() && vekIsDefault(holder.slot(first))) ++first;
  if (first < holder.Count()) {
    TVekGuard gp(pool.FArray);
    // Element resets give back thousands of scattered objects in a row: each give-back
    // misses the cache twice, so the loads are started a few items ahead.
    constexpr int32_t kAhead = 8;
    for (int32_t i = first; i < holder.Count() && i < first + kAhead; ++i) pool.prefetchGiveBack(holder.slot(i));
    for (int32_t i = first; i < holder.Count(); ++i) {
      if (i + kAhead < holder.Count()) pool.prefetchGiveBack(holder.slot(i + kAhead));
      pool.returnOnePointerLocked(T(holder.slot(i)));
    }
  }
  holder.SetCountLocked(0);
}

// Starts loading a holder's item storage. For the holder's owner, the only thread that
// changes it, so no lock is taken: nothing is read here, only the loads are started.
template <typename T>
void VekPrefetchItemStorage(TVekArray<T>& holder) {
  if (holder.IsLive() && holder.Count() > 0) __builtin_prefetch(&holder.slot(0));
}

// Starts loading what giving the holders' objects back to the pool will read first: each
// object and its entry in the pool's index. For an owner that gives them back after some
// other work, which the loads then overlap; as above, the holders are read without their
// locks. A few dozen objects at most: more would push each other out of the cache.
template <typename T>
void VekPrefetchGiveBacks(TVekPool<T>& pool, std::initializer_list<std::type_identity_t<TVekArray<T>>*> holders) {
  bool any = false;
  for (TVekArray<T>* holder : holders) any = any || (holder->IsLive() && holder->Count() > 0);
  if (!any || !pool.FArray.TryLock()) return;  // the pool is not touched then
  int32_t left = 32;
  for (TVekArray<T>* holder : holders) {
    if (!holder->IsLive()) continue;
    for (int32_t i = 0, n = holder->Count(); i < n && left > 0; ++i, --left) pool.prefetchGiveBack(holder->slot(i));
  }
  pool.Unlock();
}

// The process-wide pool of string builders (made on first use, kept to the end).
class TStringBuilder : public std::string {
 public:
  using std::string::string;
};
template <>
struct TVekIsObjectRef<TStringBuilder*> : std::true_type {};
TVekPool<TStringBuilder*>& StringBuilderPool();

extern template class TVekPool<TStringBuilder*>;
