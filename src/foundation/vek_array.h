#pragma once
// TVekArray<T>: the thread-safe dynamic array every container is built on.
//
// A value record: the owner embeds it, calls Initialize before use and Finalize at
// the end. Every operation checks the liveness tag, takes the array's re-entrant
// spin lock (raising on its 60 s time-out) and holds it while callbacks and
// visitors run, so they may re-enter the same array on the same thread.
// A copy shares the item storage, so that an item set through one side shows in the
// other, until either side changes its count or capacity; it has a lock of its own. Count() is read without the lock: loops driven by a count read
// earlier use TryGetItem, which never grows the array.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/vek_array_base.h"

template <typename T>
class TVekArray : public TVekArrayBase {
  static_assert(!std::is_same_v<T, bool>, "use uint8_t for flags");

 public:
  using TCreateNewProc = std::function<T()>;
  using TItemProc = std::function<void(T&)>;
  using TAssignProc = std::function<void(T& dest, const T& source)>;
  using TAsStringProc = std::function<std::string(const T&)>;
  using TEmptyFunc = std::function<bool(const T&)>;
  using TIndexByPro = std::function<bool(const T&, const TVekKey&)>;

  // Items with owned parts are moved as objects, never as bytes.
  static constexpr bool kOwnedParts = !std::is_trivially_copyable_v<T>;
  static constexpr bool kObjectRef = TVekIsObjectRef<T>::value;

  TVekArray() = default;
  TVekArray(const TVekArray& other) : TVekArrayBase() { copyFrom(other); }
  TVekArray& operator=(const TVekArray& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }

  // ---- lifecycle ----
  void ClearCallbacks() {
    FOnCreateNew = nullptr;
    FOnClearItemData = nullptr;
    FOnFreeItem = nullptr;
    FOnAssignItem = nullptr;
    FOnAsString = nullptr;
    FIsEmptyFunc = nullptr;
    FIndexByPro = nullptr;
  }
  void Initialize() {
    FItems.reset();
    refreshStorage();
    ClearCallbacks();
    ResetConfig(!kOwnedParts);
    FInitMagic.store(kVekLiveTag, std::memory_order_release);
  }

  // Releases every item through the free callback. When the lock cannot be had,
  // the time-out is logged and the items are left alone rather than freed under
  // another thread's feet.
  void Finalize() {
    if (!IsLive()) return;
    FInitMagic.store(kVekFinalizedTag, std::memory_order_release);
    if (!FLock.Lock()) {
      LogFinalizeTimeout();
      return;
    }
    try {
      FreeAllItems();
    } catch (...) {
    }
    ClearCallbacks();
    FConfigLocked = false;
    FLock.Unlock();
  }

  // ---- configuration ----
  void SetFastMemOp(bool enable) {
    TVekGuard g(*this);
    CheckConfigLock();
    FUseFastMemOp = enable && !kOwnedParts;
  }
  void SetCreateNewProc(TCreateNewProc proc) { setItemCallback(FOnCreateNew, std::move(proc)); }
  void SetClearItemDataProc(TItemProc proc) { setItemCallback(FOnClearItemData, std::move(proc)); }
  void SetFreeItemProc(TItemProc proc) { setItemCallback(FOnFreeItem, std::move(proc)); }
  void SetAssignItemProc(TAssignProc proc) { setItemCallback(FOnAssignItem, std::move(proc)); }
  void SetAsStringProc(TAsStringProc proc) { setCallback(FOnAsString, std::move(proc)); }
  void SetEmptyFunc(TEmptyFunc func) { setCallback(FIsEmptyFunc, std::move(func)); }
  void SetIndexByPro(TIndexByPro proc) { setCallback(FIndexByPro, std::move(proc)); }
  void SetManualMemoryMode(bool enable) {
    TVekGuard g(*this);
    if (enable) {
      if (!FOnCreateNew) throw std::runtime_error(vektext::kManualNeedsCreate);
      if (!FOnFreeItem) throw std::runtime_error(vektext::kManualNeedsFree);
    }
    FManualMemoryMode = enable;
  }

  // ---- access ----
  int32_t Capacity() const { return FCapacity; }

  T GetItem(int32_t index) {
    TVekGuard g(*this);
    return slot(ResolveIndex(index));
  }
  // Bounded read: false (out untouched) when the index is not below the count now.
  // Never grows the array; negative indexes are not counted from the end.
  bool TryGetItem(int32_t index, T& out) {
    TVekGuard g(*this);
    if (index < 0 || index >= Count()) return false;
    out = slot(index);
    return true;
  }
  void SetItem(int32_t index, const T& item) {
    TVekGuard g(*this);
    SetItemLocked(index, item);
  }
  T GetLast() {
    TVekGuard g(*this);
    if (Count() == 0) throw TVekArrayException(vektext::kEmptyArray);
    return slot(Count() - 1);
  }
  void SetCount(int32_t n) {
    TVekGuard g(*this);
    SetCountLocked(n);
  }

  // ---- change ----
  void Add(const T& item) {
    TVekGuard g(*this);
    AddLocked(item);
  }
  void AddEx(const T& item) {
    if (IndexOf(item) == -1) Add(item);
  }
  T AddEmpty() {
    TVekGuard g(*this);
    return AddEmptyLocked();
  }
  void Insert(int32_t index, const T& item) {
    TVekGuard g(*this);
    InsertLocked(index, item);
  }
  void Delete(int32_t index) {
    TVekGuard g(*this);
    DeleteLocked(index);
  }
  void updateToLast(const T& v) {
    TVekGuard g(*this);
    if (Count() > 0) slot(Count() - 1) = v;
  }
  void Clear() {
    TVekGuard g(*this);
    ClearLocked();
  }
  void FreeAll() {
    TVekGuard g(*this);
    FreeAllItems();
  }
  void InitItem(int32_t index) {
    TVekGuard g(*this);
    InitItemLocked(index);
  }
  void CleanItem(int32_t index) {
    TVekGuard g(*this);
    CleanItemLocked(index);
  }
  void FillItem(int32_t index, const T& source) {
    TVekGuard g(*this);
    FillItemLocked(index, source);
  }
  void CopyItemOut(int32_t index, T& dest) {
    TVekGuard g(*this);
    CopyItemOutLocked(index, dest);
  }
  bool IsItemEmpty(int32_t index) {
    TVekGuard g(*this);
    return IsItemEmptyLocked(index);
  }
  void Trim() {
    TVekGuard g(*this);
    const int32_t n = Count();
    const int32_t cap = Capacity();
    if (n >= cap) return;
    detachShared();
    for (int32_t i = n; i < cap; ++i) {
      if (FManualMemoryMode) {
        if (FOnFreeItem) FOnFreeItem(slot(i));
      } else {
        ReleaseItem(i);
      }
    }
    ResizeStorage(n);
  }

  // ---- the same, for callers inside the foundation that already hold the lock ----
  void AddLocked(const T& item) {
    T copy = item;  // item may live in this array's storage
    detachShared();
    Grow(Count() + 1);
    const int32_t at = Count();
    releaseSpare(at, copy);
    slot(at) = std::move(copy);
    FCount.store(at + 1, std::memory_order_release);
  }
  T AddEmptyLocked() {
    detachShared();
    Grow(Count() + 1);
    const int32_t at = Count();
    T made = newItem();
    releaseSpare(at, made);
    slot(at) = made;
    FCount.store(at + 1, std::memory_order_release);
    return made;
  }
  void InsertLocked(int32_t index, const T& item) {
    T copy = item;
    const int32_t n = Count();
    const int32_t at = index < 0 ? 0 : (index > n ? n : index);
    detachShared();
    Grow(n + 1);
    releaseSpare(n, copy);
    T* p = FData;
    if constexpr (!kOwnedParts) {
      if (FUseFastMemOp) {
        std::memmove(static_cast<void*>(p + at + 1), static_cast<const void*>(p + at), sizeof(T) * size_t(n - at));
      } else {
        std::move_backward(p + at, p + n, p + n + 1);
      }
    } else {
      std::move_backward(p + at, p + n, p + n + 1);
    }
    p[at] = std::move(copy);
    FCount.store(n + 1, std::memory_order_release);
  }
  void DeleteLocked(int32_t index) {
    const int32_t at = ResolveIndex(index);
    const int32_t n = Count();
    detachShared();
    T* p = FData;
    T kept = std::move(p[at]);
    if (at < n - 1) {
      if constexpr (!kOwnedParts) {
        if (FUseFastMemOp) {
          std::memmove(static_cast<void*>(p + at), static_cast<const void*>(p + at + 1), sizeof(T) * size_t(n - 1 - at));
        } else {
          std::move(p + at + 1, p + n, p + at);
        }
      } else {
        std::move(p + at + 1, p + n, p + at);
      }
    }
    FCount.store(n - 1, std::memory_order_release);
    p[n - 1] = T{};
    if (FOnClearItemData) FOnClearItemData(kept);
    if (FOnFreeItem) FOnFreeItem(kept);
  }
  void ClearLocked() {
    const int32_t n = Count();
    if (n > 0) detachShared();
    for (int32_t i = 0; i < n && i < Capacity(); ++i) {
      if (FManualMemoryMode) {
        if (FOnClearItemData) FOnClearItemData(slot(i));
      } else {
        ReleaseItem(i);
      }
    }
    FCount.store(0, std::memory_order_release);
  }
  void SetItemLocked(int32_t index, const T& item) { slot(ResolveIndex(index)) = item; }
  void SetCountLocked(int32_t n) {
    if (n >= 0) InternalSetCount(n);
  }
  void CleanItemLocked(int32_t index) { ReleaseItem(ResolveIndex(index)); }
  bool IsItemEmptyLocked(int32_t index) { return itemEmpty(slot(ResolveIndex(index))); }
  void InitItemLocked(int32_t index) {
    const int32_t at = ResolveIndex(index);
    slot(at) = newItem();
  }
  void FillItemLocked(int32_t index, const T& source) {
    const int32_t at = ResolveIndex(index);
    if (FOnAssignItem) {
      FOnAssignItem(slot(at), source);
    } else {
      if (kObjectRef && FOnCreateNew) throw TVekArrayException(vektext::kFillNeedsAssign);
      slot(at) = source;
    }
  }
  void CopyItemOutLocked(int32_t index, T& dest) {
    const int32_t at = ResolveIndex(index);
    if constexpr (kObjectRef) {
      if (!FOnAssignItem || !FOnCreateNew) throw TVekArrayException(vektext::kCopyOutNeedsBoth);
      dest = FOnCreateNew();
      FOnAssignItem(dest, slot(at));
    } else if (FOnAssignItem) {
      dest = T{};
      FOnAssignItem(dest, slot(at));
    } else {
      dest = slot(at);
    }
  }

  // ---- search, traversal, ordering (each holds the lock throughout) ----
  template <typename Pred>  // bool(int32_t, const T&)
  bool find(Pred&& predicate, T& item) {
    TVekGuard g(*this);
    item = T{};
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i)
      if (predicate(i, std::as_const(slot(i)))) {
        item = slot(i);
        return true;
      }
    return false;
  }
  template <typename Pred>  // bool(const T&)
  bool find(Pred&& predicate) {
    TVekGuard g(*this);
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i)
      if (predicate(std::as_const(slot(i)))) return true;
    return false;
  }
  int32_t IndexOf(const T& item) {
    TVekGuard g(*this);
    return IndexOfLocked(item);
  }
  int32_t IndexOfLocked(const T& item) {
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i)
      if (vekEquals(slot(i), item)) return i;
    return notFound();
  }
  bool exist(const T& item) {
    TVekGuard g(*this);
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i)
      if (vekEquals(slot(i), item)) return true;
    return false;
  }
  int32_t indexBy(const TVekKey& value) {
    TVekGuard g(*this);
    return indexByLocked(value);
  }
  int32_t indexByLocked(const TVekKey& value) {
    if (!FIndexByPro) throw TVekArrayException(vektext::kNeedIndexByPro);
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i)
      if (FIndexByPro(std::as_const(slot(i)), value)) return i;
    return notFound();
  }
  void ClearEmptyItems() {
    TVekGuard g(*this);
    int32_t i = 0;
    while (i < Count()) {
      if (itemEmpty(slot(i)))
        DeleteLocked(i);
      else
        ++i;
    }
  }
  // Visitors: void(int32_t index, const T& item). A visitor that shrinks the array
  // ends the walk at the new end.
  template <typename Visit>
  void ForEach(Visit&& visit) {
    TVekGuard g(*this);
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i) visit(i, std::as_const(slot(i)));
  }
  template <typename Visit>
  void ForEachReverse(Visit&& visit) {
    TVekGuard g(*this);
    for (int32_t i = Count() - 1; i >= 0; --i) {
      if (i >= Count()) continue;
      visit(i, std::as_const(slot(i)));
    }
  }
  template <typename Visit>
  void ForEachNotEmpty(Visit&& visit) {
    TVekGuard g(*this);
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i)
      if (!itemEmpty(slot(i))) visit(i, std::as_const(slot(i)));
  }
  template <typename Pred>  // bool(int32_t, const T&); false stops
  void ForEachBreakable(Pred&& call) {
    TVekGuard g(*this);
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i)
      if (!call(i, std::as_const(slot(i)))) return;
  }
  template <typename Pred>  // bool(int32_t, const T&); true removes
  void ForEachDelete(Pred&& predicate) {
    TVekGuard g(*this);
    int32_t i = 0;
    while (i < Count()) {
      if (predicate(i, std::as_const(slot(i))))
        DeleteLocked(i);
      else
        ++i;
    }
  }
  template <typename Visit>  // void(int32_t, T&): may change the item in place
  void ForEachModify(Visit&& modify) {
    TVekGuard g(*this);
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i) modify(i, slot(i));
  }
  std::vector<T> values() {
    TVekGuard g(*this);
    const int32_t n = Count();
    return n > 0 ? std::vector<T>(FItems->begin(), FItems->begin() + n) : std::vector<T>{};
  }
  template <typename Compare>  // int32_t(const T&, const T&)
  void Sort(Compare&& compare) {
    TVekGuard g(*this);
    SortLocked(compare);
  }
  template <typename Compare>
  void SortLocked(Compare&& compare) {
    const int32_t n = Count();
    if (n <= 1) return;
    // A merge sort stays in bounds even when the comparison is inconsistent.
    std::stable_sort(FItems->begin(), FItems->begin() + n,
                     [&](const T& a, const T& b) { return compare(a, b) < 0; });
  }
  // Keeps the first of every group of equal items, in order; drops the rest and the
  // empty items. Only dropped items are released (a dropped item that is the very
  // same value as a kept one is dropped without callbacks); in manual memory mode
  // dropped items are cleared and stay as spare slots.
  template <typename Equal>  // bool(const T&, const T&)
  void Distinct(Equal&& equal) {
    TVekGuard g(*this);
    DistinctLocked(equal);
  }
  template <typename Equal>
  void DistinctLocked(Equal&& equal) {
    const int32_t n = Count();
    detachShared();
    std::vector<T> kept, dropped;
    std::vector<uint8_t> sameAsKept;
    for (int32_t i = 0; i < n; ++i) {
      T& item = slot(i);
      bool keep = !itemEmpty(item);
      if (keep)
        for (const T& k : kept)
          if (equal(item, k)) {
            keep = false;
            break;
          }
      if (keep) {
        kept.push_back(std::move(item));
      } else {
        bool same = false;
        for (const T& k : kept) same = same || vekEquals(item, k);
        sameAsKept.push_back(same);
        dropped.push_back(std::move(item));
      }
    }
    const int32_t k = static_cast<int32_t>(kept.size());
    for (int32_t i = 0; i < k; ++i) slot(i) = std::move(kept[i]);
    for (size_t d = 0; d < dropped.size(); ++d) {
      T& s = slot(k + static_cast<int32_t>(d));
      s = std::move(dropped[d]);
      if (FManualMemoryMode) {
        if (FOnClearItemData) FOnClearItemData(s);
      } else if (sameAsKept[d]) {
        s = T{};
      } else {
        ReleaseItem(k + static_cast<int32_t>(d));
      }
    }
    FCount.store(k, std::memory_order_release);
  }
  template <typename Compare>  // int32_t(const T& item, const T& key)
  int32_t BinarySearch(const T& key, Compare&& compare) {
    TVekGuard g(*this);
    int32_t lo = 0, hi = Count() - 1;
    while (lo <= hi) {
      const int32_t mid = static_cast<int32_t>((uint32_t(lo) + uint32_t(hi)) >> 1);
      const int32_t c = compare(std::as_const(slot(mid)), key);
      if (c == 0) return mid;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return -1;
  }
  // Appends every item of source (destination locked first). Items are copied as
  // values: pointer items end up shared.
  void Merge(TVekArray& source) {
    TVekGuard g(*this);
    MergeLocked(source);
  }
  // The destination's lock is held; the source's is taken here.
  void MergeLocked(TVekArray& source) {
    TVekGuard gs(source);
    const int32_t n = source.Count();
    for (int32_t i = 0; i < n && i < source.Count(); ++i) AddLocked(T(source.slot(i)));
  }
  std::string asString() {
    TVekGuard g(*this);
    std::string s = DumpHeader(size_t(Capacity()), bool(FOnCreateNew), bool(FOnClearItemData), bool(FOnFreeItem));
    if (!FOnAsString) return s;
    s += "\r\n元素列表:";
    const int32_t n = Count();
    for (int32_t i = 0; i < n && i < Count(); ++i)
      s += "\r\n[" + std::to_string(i) + "] " + FOnAsString(std::as_const(slot(i)));
    return s;
  }

  // ---- inside the foundation: callers hold the lock ----
  T& slot(int32_t i) { return FData[i]; }
  // Sets the storage length; a shared block is copied first (detached).
  void ResizeStorage(int32_t length) {
    const size_t len = size_t(length < 0 ? 0 : length);
    if (!FItems) {
      if (len > 0) FItems = std::make_shared<std::vector<T>>(len);
    } else if (FItems.use_count() == 1) {
      FItems->resize(len);
    } else {
      auto fresh = std::make_shared<std::vector<T>>(len);
      std::copy_n(FItems->begin(), std::min(len, FItems->size()), fresh->begin());
      FItems = std::move(fresh);
    }
    refreshStorage();
  }
  // Storage of its own before this side changes its count: the items of a copy that
  // shares the block then neither move nor get overwritten.
  void detachShared() {
    if (FItems && FItems.use_count() > 1) ResizeStorage(Capacity());
  }
  // Installs other storage (the old one goes to `items`) with its length as the capacity.
  void SwapStorage(std::shared_ptr<std::vector<T>>& items) {
    FItems.swap(items);
    refreshStorage();
  }
  int32_t ResolveIndex(int32_t index) {
    int32_t at = ResolveNegative(index);
    if (FAutoExpand && at >= Count()) {
      if (at == INT32_MAX) throw TVekArrayException(vektext::kOutOfRange);
      InternalSetCount(at + 1);
    }
    if (at >= Count()) throw TVekArrayException(vektext::kOutOfRange);
    if (at >= Capacity()) ThrowInconsistent(Count(), size_t(Capacity()));
    return at;
  }
  // The growth step: locks the configuration, may trim, then extends the capacity
  // in whole expand steps until `needed` slots fit.
  void Grow(int32_t needed) {
    FConfigLocked = true;
    if (FAutoTrim && TrimDue(size_t(Capacity()))) {
      shrinkTo(Count() + 4);
      if (needed <= Capacity()) return;
    }
    if (needed <= Capacity()) return;
    if (FExpandStep <= 0) FExpandStep = 32;
    const int32_t old = Capacity();
    const int64_t steps = (int64_t{needed} - old + FExpandStep - 1) / FExpandStep;
    const int64_t length = old + steps * FExpandStep;
    if (length > INT32_MAX) throw TVekArrayException(vektext::kOutOfRange);
    ResizeStorage(static_cast<int32_t>(length));
    if (FManualMemoryMode && FOnCreateNew)
      for (int32_t i = old; i < Capacity(); ++i) slot(i) = FOnCreateNew();
  }
  void InternalSetCount(int32_t n) {
    const int32_t old = Count();
    if (n == old) return;
    detachShared();
    if (n < old) {
      for (int32_t i = n; i < old; ++i) {
        if (FManualMemoryMode) {
          if (FOnClearItemData) FOnClearItemData(slot(i));
        } else {
          ReleaseItem(i);
        }
      }
      FCount.store(n, std::memory_order_release);
      return;
    }
    if (n > Capacity()) Grow(n);
    if (!(FManualMemoryMode && FOnCreateNew))
      for (int32_t i = old; i < n; ++i) slot(i) = newItem();
    FCount.store(n, std::memory_order_release);
  }
  void ReleaseItem(int32_t i) {
    T& s = slot(i);
    if (FOnClearItemData) FOnClearItemData(s);
    if (FOnFreeItem) FOnFreeItem(s);
    s = T{};
  }
  // Frees the items (and, in manual memory mode, the spare items) and drops the storage.
  void FreeAllItems() {
    if (FOnFreeItem) {
      const int32_t last = FManualMemoryMode ? Capacity() : Count();
      for (int32_t i = 0; i < last && i < Capacity(); ++i) FOnFreeItem(slot(i));
    }
    FItems.reset();
    refreshStorage();
    FCount.store(0, std::memory_order_release);
  }

  std::shared_ptr<std::vector<T>> FItems;  // change it only through ResizeStorage and SwapStorage
  TCreateNewProc FOnCreateNew;
  TItemProc FOnClearItemData;
  TItemProc FOnFreeItem;
  TAssignProc FOnAssignItem;
  TAsStringProc FOnAsString;
  TEmptyFunc FIsEmptyFunc;
  TIndexByPro FIndexByPro;

 private:
  // The storage's address and length beside it: an item is one load away.
  void refreshStorage() {
    FData = FItems ? FItems->data() : nullptr;
    FCapacity = FItems ? static_cast<int32_t>(FItems->size()) : 0;
  }
  T* FData = nullptr;
  int32_t FCapacity = 0;

  T newItem() { return FOnCreateNew ? FOnCreateNew() : T{}; }
  bool itemEmpty(const T& item) const { return FIsEmptyFunc ? FIsEmptyFunc(item) : vekIsDefault(item); }
  int32_t notFound() {
    if (!FIndexByCreateNew) return -1;
    AddEmptyLocked();
    return Count() - 1;
  }
  // Manual memory mode keeps made items in spare slots; one about to be overwritten
  // is freed first instead of being lost.
  void releaseSpare(int32_t i, const T& incoming) {
    if (!FManualMemoryMode || !FOnFreeItem || i >= Capacity()) return;
    T& s = slot(i);
    if (vekIsDefault(s) || vekEquals(s, incoming)) return;
    FOnFreeItem(s);
    s = T{};
  }
  // Trim to `length` slots; spare items of manual memory mode are freed.
  void shrinkTo(int32_t length) {
    if (FManualMemoryMode && FOnFreeItem)
      for (int32_t i = length; i < Capacity(); ++i) FOnFreeItem(slot(i));
    ResizeStorage(length);
  }
  template <typename F>
  void setCallback(F& field, F proc) {
    TVekGuard g(*this);
    CheckConfigLock();
    field = std::move(proc);
  }
  template <typename F>
  void setItemCallback(F& field, F proc) {
    setCallback(field, std::move(proc));
    if (FOnCreateNew || FOnClearItemData || FOnFreeItem || FOnAssignItem) FUseFastMemOp = false;
  }
  void copyFrom(const TVekArray& other) {
    TVekArray& src = const_cast<TVekArray&>(other);
    const bool locked = src.IsLive() && src.FLock.Lock();
    TVekArrayBase::operator=(other);
    FItems = other.FItems;
    refreshStorage();
    FOnCreateNew = other.FOnCreateNew;
    FOnClearItemData = other.FOnClearItemData;
    FOnFreeItem = other.FOnFreeItem;
    FOnAssignItem = other.FOnAssignItem;
    FOnAsString = other.FOnAsString;
    FIsEmptyFunc = other.FIsEmptyFunc;
    FIndexByPro = other.FIndexByPro;
    if (locked) src.FLock.Unlock();
  }
};

// Common instances are compiled once, in vek_array.cpp.
extern template class TVekArray<int32_t>;
extern template class TVekArray<int64_t>;
extern template class TVekArray<std::string>;
