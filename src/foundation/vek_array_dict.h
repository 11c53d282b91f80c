/*
 * Keeps a list of items together with hash maps from key to position, so that a lookup finds a map
 * entry and then reads that slot. Typically a change takes the array's guard, erases the keys it
 * would make stale, calls the array's Locked method and indexes the affected positions again; Sort
 * and Distinct rebuild the maps instead. Initialize must come first, since the guard raises on an
 * array that is not live. When several items share a key, a map holds a single position for it.
 */
#pragma once
// TVekArrayDict<T>: a TVekArray<T> with integer and string key maps.
//
// Maps are numbered per kind in the order their key functions were added. Until
// the first Add/AddEmpty the configuration is open and nothing is indexed; from
// then on every change keeps the maps in step. All of it runs under the inner
// array's lock. Key functions must be pure and must not wait for other threads.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/vek_array.h"

namespace vekdict {
std::string DumpHeader(int32_t count, int32_t capacity, size_t intMaps, size_t strMaps, bool locked);
[[noreturn]] void ThrowDictLocked();
}  // namespace vekdict

template <typename T>
class TVekArrayDict {
 public:
  using TIntKeyProc = std::function<int32_t(const T&)>;
  using TStrKeyProc = std::function<std::string(const T&)>;

  // No guard is taken, because it would raise on a fresh object. Key functions are dropped too and
  // must be added again afterwards.
  void Initialize() {
    FreeDictionaries();
    FArray.Initialize();
    FConfigLocked = false;
  }
  void Finalize() {
    FreeDictionaries();
    FArray.Finalize();
  }
  void AddIntKeyProc(TIntKeyProc proc) {
    TVekGuard g(FArray);
    if (FConfigLocked) vekdict::ThrowDictLocked();
    // Function and map are appended together, so both vectors use the same number. An empty
    // function still takes a number, but its map stays empty.
    FIntKeyProcs.push_back(std::move(proc));
    FIntDicts.emplace_back();
  }
  void AddStrKeyProc(TStrKeyProc proc) {
    TVekGuard g(FArray);
    if (FConfigLocked) vekdict::ThrowDictLocked();
    FStrKeyProcs.push_back(std::move(proc));
    FStrDicts.emplace_back();
  }
  bool IsDictConfigLocked() const { return FConfigLocked; }

  // The position holds only while nothing changes the array. To use it in a second call, keep
  // Lock() across both, or use FindDataValueByIntKey, which reads the item under one guard.
  bool FindDataIndexByIntKey(int32_t dictIndex, int32_t key, int32_t& index) { return findIndex(FIntDicts, dictIndex, key, index); }
  bool FindDataIndexByStrKey(int32_t dictIndex, const std::string& key, int32_t& index) {
    return findIndex(FStrDicts, dictIndex, key, index);
  }
  bool FindDataValueByIntKey(int32_t dictIndex, int32_t key, T& data) { return findValue(FIntDicts, dictIndex, key, data); }
  bool FindDataValueByStrKey(int32_t dictIndex, const std::string& key, T& data) {
    return findValue(FStrDicts, dictIndex, key, data);
  }

  void Add(const T& item) {
    TVekGuard g(FArray);
    const int32_t n = FArray.Count();
    FArray.AddLocked(item);
    afterAppend(n);
  }
  T AddEmpty() {
    TVekGuard g(FArray);
    const int32_t n = FArray.Count();
    T made = FArray.AddEmptyLocked();
    afterAppend(n);
    return made;
  }
  void Insert(int32_t index, const T& item) {
    TVekGuard g(FArray);
    const int32_t at = clampInsert(index);
    // Items from here on will move up by one, so their key entries are erased while the slots
    // still hold them, then added again with the new positions.
    if (FConfigLocked)
      for (int32_t j = at; j < FArray.Count(); ++j) RemoveItemKeys(j);
    FArray.InsertLocked(at, item);
    if (FConfigLocked)
      for (int32_t j = at; j < FArray.Count(); ++j) AddItemKeys(j);
  }
  void Delete(int32_t index) {
    TVekGuard g(FArray);
    const int32_t at = FArray.ResolveNegative(index);
    if (!inRange(at)) {  // grows and deletes a new item, or raises
      FArray.DeleteLocked(at);
      return;
    }
    if (FConfigLocked) RemoveItemKeys(at);
    FArray.DeleteLocked(at);
    // Items after the deleted one moved down by one; adding their keys again overwrites the old
    // positions, so an entry for 5 becomes 4.
    if (FConfigLocked)
      for (int32_t j = at; j < FArray.Count(); ++j) AddItemKeys(j);
  }
  void SetItem(int32_t index, const T& item) {
    aroundItem(index, [&](int32_t at) { FArray.SetItemLocked(at, item); });
  }
  void InitItem(int32_t index) {
    aroundItem(index, [&](int32_t at) { FArray.InitItemLocked(at); });
  }
  void CleanItem(int32_t index) {
    aroundItem(index, [&](int32_t at) { FArray.CleanItemLocked(at); });
  }
  void Clear() {
    TVekGuard g(FArray);
    // The key functions stay, so items added later are indexed again; FreeAll drops the functions
    // as well.
    if (FConfigLocked) emptyMaps();
    FArray.ClearLocked();
  }
  // Shrinking drops the removed items' keys, so positions that new items take
  // later are not found under stale keys.
  void SetCount(int32_t n) {
    TVekGuard g(FArray);
    // Must run before the count changes, as keys are computed from the items. Going from 10 to 7
    // erases the keys of 7, 8 and 9; a negative n erases none and is left to SetCountLocked.
    if (FConfigLocked)
      for (int32_t j = n < 0 ? FArray.Count() : n; j < FArray.Count(); ++j) RemoveItemKeys(j);
    FArray.SetCountLocked(n);
  }
  void Merge(TVekArray<T>& source) {
    TVekGuard g(FArray);
    const int32_t n = FArray.Count();
    FArray.MergeLocked(source);
    if (FConfigLocked)
      for (int32_t j = n; j < FArray.Count(); ++j) AddItemKeys(j);
  }
  void FreeAll() {
    TVekGuard g(FArray);
    FreeDictionaries();
    FArray.FreeAllItems();
  }
  int32_t indexBy(const TVekKey& value) {
    TVekGuard g(FArray);
    const int32_t n = FArray.Count();
    const int32_t r = FArray.indexByLocked(value);
    // A result at or past the old count means that the call appended an item: with 5 items before,
    // 5 is new, while 0 to 4 were already there.
    if (FConfigLocked && r >= n) AddItemKeys(r);
    return r;
  }
  void ClearEmptyItems() {
    TVekGuard g(FArray);
    // Positions are collected first, because deleting during the scan would shift the items not
    // yet tested.
    std::vector<int32_t> doomed;
    for (int32_t i = 0; i < FArray.Count(); ++i)
      if (FArray.IsItemEmptyLocked(i)) doomed.push_back(i);
    deleteCollected(doomed);
  }
  // The predicate sees every item once, with its index from before any deletion.
  template <typename Pred>
  void ForEachDelete(Pred&& predicate) {
    TVekGuard g(FArray);
    std::vector<int32_t> doomed;
    const int32_t n = FArray.Count();
    for (int32_t i = 0; i < n && i < FArray.Count(); ++i)
      if (predicate(i, std::as_const(FArray.slot(i)))) doomed.push_back(i);
    deleteCollected(doomed);
  }
  // The visitor gets a copy of the item (for pointers: the record pointed to can change).
  template <typename Visit>
  void ForEachModify(Visit&& modify) {
    TVekGuard g(FArray);
    const int32_t n = FArray.Count();
    for (int32_t i = 0; i < n && i < FArray.Count(); ++i) {
      // Done before the visitor runs: if it changes the record behind a pointer, the old key can
      // no longer be computed and its entry would stay behind.
      if (FConfigLocked) RemoveItemKeys(i);
      T item = FArray.slot(i);
      modify(i, item);
      if (FConfigLocked && i < FArray.Count()) AddItemKeys(i);
    }
  }
  template <typename Equal>
  void Distinct(Equal&& equal) {
    TVekGuard g(FArray);
    FArray.DistinctLocked(equal);
    if (FConfigLocked) rebuildLocked();
  }
  template <typename Compare>
  void Sort(Compare&& compare) {
    TVekGuard g(FArray);
    FArray.SortLocked(compare);
    if (FConfigLocked) rebuildLocked();
  }
  void updateToLast(const T& v) { FArray.updateToLast(v); }
  std::string asString() {
    TVekGuard g(FArray);
    std::string s = vekdict::DumpHeader(FArray.Count(), FArray.Capacity(), FIntDicts.size(), FStrDicts.size(),
                                        FConfigLocked);
    s += "\r\n元素列表:";
    for (int32_t i = 0; i < FArray.Count(); ++i) {
      s += "\r\n[" + std::to_string(i);
      s += FArray.FOnAsString ? "] " + FArray.FOnAsString(FArray.slot(i)) : std::string("] 索引");
    }
    return s;
  }

  // Forwarded unchanged (the maps are not touched).
  void SetExpandStep(int32_t step) { FArray.SetExpandStep(step); }
  void SetAutoExpand(bool enable) { FArray.SetAutoExpand(enable); }
  void SetAllowNegIndex(bool enable) { FArray.SetAllowNegIndex(enable); }
  void SetFastMemOp(bool enable) { FArray.SetFastMemOp(enable); }
  void SetCreateNewProc(typename TVekArray<T>::TCreateNewProc proc) { FArray.SetCreateNewProc(std::move(proc)); }
  void SetClearItemDataProc(typename TVekArray<T>::TItemProc proc) { FArray.SetClearItemDataProc(std::move(proc)); }
  void SetFreeItemProc(typename TVekArray<T>::TItemProc proc) { FArray.SetFreeItemProc(std::move(proc)); }
  void SetAssignItemProc(typename TVekArray<T>::TAssignProc proc) { FArray.SetAssignItemProc(std::move(proc)); }
  void SetAsStringProc(typename TVekArray<T>::TAsStringProc proc) { FArray.SetAsStringProc(std::move(proc)); }
  void SetEmptyFunc(typename TVekArray<T>::TEmptyFunc func) { FArray.SetEmptyFunc(std::move(func)); }
  void SetIndexByPro(typename TVekArray<T>::TIndexByPro proc) { FArray.SetIndexByPro(std::move(proc)); }
  void SetIndexByCreateNew(bool enable) { FArray.SetIndexByCreateNew(enable); }
  void SetAutoTrim(bool enable) { FArray.SetAutoTrim(enable); }
  void SetTrimThreshold(int32_t threshold) { FArray.SetTrimThreshold(threshold); }
  void SetTrimTimeout(int32_t seconds) { FArray.SetTrimTimeout(seconds); }
  void SetManualMemoryMode(bool enable) { FArray.SetManualMemoryMode(enable); }
  T GetItem(int32_t index) { return FArray.GetItem(index); }
  bool TryGetItem(int32_t index, T& out) { return FArray.TryGetItem(index, out); }
  int32_t Count() const { return FArray.Count(); }
  bool IsEmpty() { return FArray.IsEmpty(); }
  bool IsItemEmpty(int32_t index) { return FArray.IsItemEmpty(index); }
  int32_t IndexOf(const T& item) { return FArray.IndexOf(item); }
  void Trim() { FArray.Trim(); }
  std::vector<T> values() { return FArray.values(); }
  template <typename Visit>
  void ForEach(Visit&& v) { FArray.ForEach(v); }
  template <typename Visit>
  void ForEachReverse(Visit&& v) { FArray.ForEachReverse(v); }
  template <typename Visit>
  void ForEachNotEmpty(Visit&& v) { FArray.ForEachNotEmpty(v); }
  template <typename Pred>
  void ForEachBreakable(Pred&& p) { FArray.ForEachBreakable(p); }
  template <typename Compare>
  int32_t BinarySearch(const T& key, Compare&& c) { return FArray.BinarySearch(key, c); }
  bool Lock() { return FArray.Lock(); }
  void Unlock() { FArray.Unlock(); }

  void RebuildDictionaries() {
    // Works before the configuration is locked too. Needed when keys changed without passing
    // through the methods above, for instance in a record reached through a pointer item.
    TVekGuard g(FArray);
    rebuildLocked();
  }

  TVekArray<T> FArray;
  // Separate from the array's own FConfigLocked. The first Add or AddEmpty sets it and Initialize
  // clears it; the changing methods read it to decide whether the maps need updating.
  bool FConfigLocked = false;
  std::vector<TIntKeyProc> FIntKeyProcs;
  std::vector<TStrKeyProc> FStrKeyProcs;
  // Key to position in FArray; map k belongs to FIntKeyProcs[k].
  std::vector<std::unordered_map<int32_t, int32_t>> FIntDicts;
  std::vector<std::unordered_map<std::string, int32_t>> FStrDicts;

 private:
  // Assignment overwrites, so the last position indexed wins: items 0 to 2 with keys 7, 9 and 7
  // leave key 7 at position 2 and key 9 at position 1.
  void AddItemKeys(int32_t i) {
    const T& item = FArray.slot(i);
    for (size_t k = 0; k < FIntKeyProcs.size() && k < FIntDicts.size(); ++k)
      if (FIntKeyProcs[k]) FIntDicts[k][FIntKeyProcs[k](item)] = i;
    for (size_t k = 0; k < FStrKeyProcs.size() && k < FStrDicts.size(); ++k)
      if (FStrKeyProcs[k]) FStrDicts[k][FStrKeyProcs[k](item)] = i;
  }
  void RemoveItemKeys(int32_t i) {
    const T& item = FArray.slot(i);
    for (size_t k = 0; k < FIntKeyProcs.size() && k < FIntDicts.size(); ++k)
      if (FIntKeyProcs[k]) eraseIfAt(FIntDicts[k], FIntKeyProcs[k](item), i);
    for (size_t k = 0; k < FStrKeyProcs.size() && k < FStrDicts.size(); ++k)
      if (FStrKeyProcs[k]) eraseIfAt(FStrDicts[k], FStrKeyProcs[k](item), i);
  }
  template <typename Map, typename Key>
  static void eraseIfAt(Map& map, const Key& key, int32_t i) {
    // Erases only an entry that still names this position. If items 0 and 2 share key 7 and the
    // map says 2, removing the keys of item 0 leaves that entry alone.
    auto it = map.find(key);
    if (it != map.end() && it->second == i) map.erase(it);
  }
  void emptyMaps() {
    for (auto& m : FIntDicts) m.clear();
    for (auto& m : FStrDicts) m.clear();
  }
  void FreeDictionaries() {
    FIntDicts.clear();
    FIntKeyProcs.clear();
    FStrDicts.clear();
    FStrKeyProcs.clear();
  }
  void rebuildLocked() {
    emptyMaps();
    for (int32_t i = 0; i < FArray.Count(); ++i) AddItemKeys(i);
  }
  void afterAppend(int32_t n) {
    if (FConfigLocked) {
      for (int32_t j = n; j < FArray.Count(); ++j) AddItemKeys(j);
    } else {
      // Items put in before this first append, such as by Insert, are not indexed yet, so all are
      // indexed now. The flag is set last: if a key function throws, the configuration stays open.
      rebuildLocked();
      FConfigLocked = true;
    }
  }
  bool inRange(int32_t i) const { return i >= 0 && i < FArray.Count(); }
  // Unlike in SetItem and Delete, a negative index means the front here, not a count from the end;
  // one past the end becomes an append.
  int32_t clampInsert(int32_t i) const { return i < 0 ? 0 : (i > FArray.Count() ? FArray.Count() : i); }
  // Negative positions count from the end as in the array; a position past the end
  // grows the array, and the maps are then rebuilt.
  template <typename F>
  void aroundItem(int32_t index, F&& change) {
    TVekGuard g(FArray);
    // With 5 items, index -1 is position 4, and only its keys are renewed, the old ones being
    // erased before the change replaces the value they are computed from.
    const int32_t at = FArray.ResolveNegative(index);
    const int32_t n = FArray.Count();
    if (FConfigLocked && inRange(at)) RemoveItemKeys(at);
    change(at);
    if (!FConfigLocked) return;
    if (FArray.Count() != n)
      rebuildLocked();
    else if (inRange(at))
      AddItemKeys(at);
  }
  void deleteCollected(const std::vector<int32_t>& doomed) {
    // Back to front, so each deletion leaves the smaller collected positions valid: for 1 and 3, 3
    // goes first.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
      if (FConfigLocked) RemoveItemKeys(*it);
      FArray.DeleteLocked(*it);
    }
    // Surviving items have shifted, and the loop only erased the keys of the deleted ones.
    if (FConfigLocked) rebuildLocked();
  }
  template <typename Maps, typename Key>
  bool findIndex(Maps& maps, int32_t dictIndex, const Key& key, int32_t& index) {
    TVekGuard g(FArray);
    return findIndexLocked(maps, dictIndex, key, index);
  }
  template <typename Maps, typename Key>
  static bool findIndexLocked(Maps& maps, int32_t dictIndex, const Key& key, int32_t& index) {
    // A missing key and an unknown map number look the same to the caller: false and index -1. The
    // caller must hold the guard.
    index = -1;
    if (dictIndex < 0 || size_t(dictIndex) >= maps.size()) return false;
    auto it = maps[size_t(dictIndex)].find(key);
    if (it == maps[size_t(dictIndex)].end()) return false;
    index = it->second;
    return true;
  }
  template <typename Maps, typename Key>
  bool findValue(Maps& maps, int32_t dictIndex, const Key& key, T& data) {
    TVekGuard g(FArray);
    // Reset before the search, so a miss hands back T{} rather than the caller's old value.
    data = T{};
    int32_t index = -1;
    if (!findIndexLocked(maps, dictIndex, key, index) || index < 0 || index >= FArray.Count()) return false;
    data = FArray.slot(index);
    return true;
  }
};
