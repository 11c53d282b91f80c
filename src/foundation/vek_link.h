#pragma once
// TVekArrayLink<T>: many doubly linked lists whose items all live in one TVekPool<T>.
//
// A list is named by a 64-bit handle (never 0; 0 names no list, except that asArray
// reads slot 0 and asString dumps every list); a node by its pool slot, stable while
// it is in a list and reused once given back. Optional key functions per list index
// its items by integer or text; they may be added until the list's first item.
// One re-entrant lock guards the whole store: the lock of the pool's slot array.
// Every operation holds it, also while callbacks, key functions and visitors run;
// those may re-enter the store on the same thread. Keys are computed before any
// change, so an operation refused by a raising key function changes nothing.
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_keys.h"
#include "foundation/vek_link_core.h"
#include "foundation/vek_pool.h"

template <typename T>
struct TVekLink : TVekLinkHead {
  std::vector<std::function<int32_t(const T&)>> FIntKeyProcs;
  std::vector<std::function<std::string(const T&)>> FStrKeyProcs;
  std::vector<TVekIntDict> FIntDicts;
  std::vector<TVekStrDict> FStrDicts;
};

template <typename T>
class TVekArrayLink {
 public:
  using TIntKeyProc = std::function<int32_t(const T&)>;
  using TStrKeyProc = std::function<std::string(const T&)>;
  using TVisit = std::function<bool(int32_t, T)>;
  using TVisitPtr = std::function<bool(int32_t, T*)>;

  // ---- set-up ----
  // From any state; not thread-safe (runs before the store is shared).
  void Initialize() {
    FLinkArray.clear();
    FNodeInfo.clear();
    FLinkHandleDict.clear();
    FNodePool.Finalize();
    FNodePool.Initialize(sl_small);
  }
  void Finalize() {
    TVekArray<T>& a = FNodePool.FArray;
    if (!a.IsLive()) return;
    if (!a.FLock.Lock()) veklink::Raise(vektext::kLockTimeout);
    FLinkArray.clear();
    FNodeInfo.clear();
    FLinkHandleDict.clear();
    FNodePool.Finalize();
    a.FLock.Unlock();
  }
  void SetCreateNewProc(typename TVekArray<T>::TCreateNewProc p) { FNodePool.SetCreateNewProc(std::move(p)); }
  void SetClearItemDataProc(typename TVekArray<T>::TItemProc p) { FNodePool.SetClearItemDataProc(std::move(p)); }
  void SetFreeItemProc(typename TVekArray<T>::TItemProc p) { FNodePool.SetFreeItemProc(std::move(p)); }
  void SetAssignItemProc(typename TVekArray<T>::TAssignProc p) { FNodePool.SetAssignItemProc(std::move(p)); }
  void SetAsStringProc(typename TVekArray<T>::TAsStringProc p) { FNodePool.SetAsStringProc(std::move(p)); }

  bool LockLinks() { return FNodePool.FArray.Lock(); }
  bool TryLockLinks() { return FNodePool.FArray.TryLock(); }
  void UnlockLinks() { FNodePool.FArray.FLock.Unlock(); }

  // ---- lists ----
  uint64_t createLink() {
    TVekGuard g(arr());
    size_t slot = 0;
    while (slot < FLinkArray.size() && FLinkArray[slot].Active) ++slot;
    uint64_t h = NewUniqueId64();
    while (FLinkHandleDict.count(h)) h = NewUniqueId64();
    if (slot == FLinkArray.size()) FLinkArray.emplace_back();
    TVekLink<T>& l = FLinkArray[slot];
    l = TVekLink<T>{};
    l.Handle = h;
    l.Active = true;
    FLinkHandleDict[h] = int32_t(slot);
    return h;
  }
  void deleteLink(uint64_t AHandle) {
    TVekGuard g(arr());
    const int32_t s = mustResolve(AHandle);
    // The maps go with the list, so no key is removed one by one.
    releaseAll(s);
    FLinkArray[size_t(s)] = TVekLink<T>{};
    FLinkHandleDict.erase(AHandle);
  }
  void clearLink(uint64_t AHandle) {
    TVekGuard g(arr());
    const int32_t s = mustResolve(AHandle);
    releaseAll(s);
    TVekLink<T>& l = FLinkArray[size_t(s)];
    VekEmptyDicts(l.FIntDicts, l.FStrDicts);
    l.FHeadIndex = l.FTailIndex = -1;
    l.NodeCount = 0;
  }
  // Under the lock (an unguarded read of the index would race its writers).
  bool CheckHandleValid(uint64_t AHandle) {
    if (!arr().IsLive()) return false;
    TVekGuard g(arr());
    return resolve(AHandle) >= 0;
  }
  int32_t linkNodeCount(uint64_t AHandle) {
    if (!arr().IsLive()) return 0;
    TVekGuard g(arr());
    const int32_t s = resolve(AHandle);
    return s < 0 ? 0 : FLinkArray[size_t(s)].NodeCount;
  }

  // ---- adding and moving ----
  void pushToHead(uint64_t AHandle, const T& data) { pushNew(AHandle, data, kHead, -1); }
  void pushToTail(uint64_t AHandle, const T& data) { pushNew(AHandle, data, kTail, -1); }
  void InsertBefore(uint64_t AHandle, int32_t ANodeIndex, const T& data) { pushNew(AHandle, data, kBefore, ANodeIndex); }
  void InsertAfter(uint64_t AHandle, int32_t ANodeIndex, const T& data) { pushNew(AHandle, data, kAfter, ANodeIndex); }
  void pushNodeToHead(uint64_t AHandle, int32_t ANodeIndex) { moveNode(AHandle, ANodeIndex, kHead); }
  void pushNodeToTail(uint64_t AHandle, int32_t ANodeIndex) { moveNode(AHandle, ANodeIndex, kTail); }

  // ---- taking out ----
  bool popHead(uint64_t AHandle, T& AData) { return popEnd(AHandle, AData, true); }
  bool popTail(uint64_t AHandle, T& AData) { return popEnd(AHandle, AData, false); }
  void deleteNodeInLink(uint64_t AHandle, int32_t ANodeIndex) {
    TVekGuard g(arr());
    const int32_t s = mustResolve(AHandle);
    if (!inRange(ANodeIndex)) veklink::Raise(veklink::kInvalidNode);
    if (FNodeInfo[size_t(ANodeIndex)].Handle != AHandle) veklink::Raise(veklink::kNotInList);
    const TVekNodeKeys keys = keysOfNode(s, ANodeIndex);
    takeOut(s, ANodeIndex, keys);
  }

  // ---- reading ----
  bool GetHead(uint64_t AHandle, T& AData) { return readEnd(AHandle, AData, true); }
  bool GetTail(uint64_t AHandle, T& AData) { return readEnd(AHandle, AData, false); }
  T GetNodeData(int32_t ANodeIndex) {
    TVekGuard g(arr());
    if (ANodeIndex < 0 || ANodeIndex >= arr().Count()) veklink::Raise(veklink::kInvalidNode);
    return arr().slot(ANodeIndex);
  }
  int32_t GetHeadIndex(uint64_t AHandle) { return headField(AHandle, true); }
  int32_t GetTailIndex(uint64_t AHandle) { return headField(AHandle, false); }
  int32_t GetNextIndex(uint64_t AHandle, int32_t ANodeIndex) { return neighbour(AHandle, ANodeIndex, true); }
  int32_t GetPrevIndex(uint64_t AHandle, int32_t ANodeIndex) { return neighbour(AHandle, ANodeIndex, false); }
  bool ForEach(uint64_t AHandle, const TVisit& ACallback, TTraverseOrder ADirection = toAscOrder) {
    if (!ACallback) return true;
    return walk(AHandle, ADirection, [&](int32_t i) { return ACallback(i, T(arr().slot(i))); });
  }
  bool ForEachPtr(uint64_t AHandle, const TVisitPtr& ACallback, TTraverseOrder ADirection = toAscOrder) {
    if (!ACallback) return true;
    return walk(AHandle, ADirection, [&](int32_t i) { return ACallback(i, &arr().slot(i)); });
  }

  // ---- keys ----
  void AddIntKeyProc(uint64_t AHandle, TIntKeyProc AKeyProc) {
    TVekGuard g(arr());
    TVekLink<T>& l = openForKeys(AHandle);
    l.FIntKeyProcs.push_back(std::move(AKeyProc));
    l.FIntDicts.emplace_back();
  }
  void AddStrKeyProc(uint64_t AHandle, TStrKeyProc AKeyProc) {
    TVekGuard g(arr());
    TVekLink<T>& l = openForKeys(AHandle);
    l.FStrKeyProcs.push_back(std::move(AKeyProc));
    l.FStrDicts.emplace_back();
  }
  bool IsDictConfigLocked(uint64_t AHandle) {
    TVekGuard g(arr());
    return FLinkArray[size_t(mustResolve(AHandle))].FConfigLocked;
  }
  bool FindDataIndexByIntKey(uint64_t AHandle, int32_t ADictIndex, int32_t AKey, int32_t& AIndex) {
    TVekGuard g(arr());
    AIndex = findNode(AHandle, [&](const TVekLink<T>& l) { return VekFindInt(l.FIntDicts, ADictIndex, AKey); });
    return AIndex >= 0;
  }
  bool FindDataIndexByStrKey(uint64_t AHandle, int32_t ADictIndex, const std::string& AKey, int32_t& AIndex) {
    TVekGuard g(arr());
    AIndex = findNode(AHandle, [&](const TVekLink<T>& l) { return VekFindStr(l.FStrDicts, ADictIndex, AKey); });
    return AIndex >= 0;
  }
  bool FindDataValueByIntKey(uint64_t AHandle, int32_t ADictIndex, int32_t AKey, T& AData) {
    TVekGuard g(arr());
    int32_t i = -1;
    return FindDataIndexByIntKey(AHandle, ADictIndex, AKey, i) ? copyOut(i, AData) : copyOut(-1, AData);
  }
  bool FindDataValueByStrKey(uint64_t AHandle, int32_t ADictIndex, const std::string& AKey, T& AData) {
    TVekGuard g(arr());
    int32_t i = -1;
    return FindDataIndexByStrKey(AHandle, ADictIndex, AKey, i) ? copyOut(i, AData) : copyOut(-1, AData);
  }
  // Replaces a node's item and re-keys it.
  void UpdateDict(uint64_t AHandle, int32_t ANodeIndex, const T& AData) {
    TVekGuard g(arr());
    const int32_t s = mustResolve(AHandle);
    if (!inRange(ANodeIndex)) veklink::Raise(veklink::kInvalidNode);
    if (FNodeInfo[size_t(ANodeIndex)].Handle != AHandle) veklink::Raise(veklink::kNotInList);
    const TVekNodeKeys oldKeys = keysOfNode(s, ANodeIndex);
    const TVekNodeKeys newKeys = keysOf(s, AData);
    FNodePool.FillItemLocked(ANodeIndex, AData);
    TVekLink<T>& l = FLinkArray[size_t(s)];
    VekRemoveKeys(l.FIntDicts, l.FStrDicts, oldKeys, ANodeIndex, true);
    VekEnterKeys(l.FIntDicts, l.FStrDicts, newKeys, ANodeIndex);
  }

  // ---- splicing, copying, dumps ----
  // The whole source list moves next to node ANodeIndex of the target and ceases
  // to exist; its items keep their nodes and are not entered into the target's maps.
  void InsertLinkBefore(uint64_t AHandle, int32_t ANodeIndex, uint64_t ASrcHandle) {
    splice(AHandle, ANodeIndex, ASrcHandle, false);
  }
  void InsertLinkAfter(uint64_t AHandle, int32_t ANodeIndex, uint64_t ASrcHandle) {
    splice(AHandle, ANodeIndex, ASrcHandle, true);
  }
  // Appends copies of B's items (those present at the start, so a list copied onto
  // itself doubles once) to A, under one hold of the lock.
  void copyFrom(uint64_t AHandle, uint64_t BHandle) {
    TVekGuard g(arr());
    const int32_t b = resolve(BHandle);
    if (b < 0) veklink::Raise(veklink::kCopyNoB);
    const int32_t n = FLinkArray[size_t(b)].NodeCount;
    int32_t i = FLinkArray[size_t(b)].FHeadIndex;
    for (int32_t k = 0; k < n && i >= 0; ++k) {
      const T copy = arr().slot(i);
      pushNewLocked(AHandle, copy, kTail, -1);
      i = FNodeInfo[size_t(i)].NextIndex;
    }
  }
  std::vector<T> asArray(uint64_t AHandle) {
    TVekGuard g(arr());
    std::vector<T> out;
    if (FLinkArray.empty()) return out;
    const int32_t s = AHandle == 0 ? 0 : resolve(AHandle);
    if (s < 0 || FLinkArray[size_t(s)].NodeCount <= 0) return out;
    const TVekLink<T>& l = FLinkArray[size_t(s)];
    out.reserve(size_t(l.NodeCount));
    for (int32_t i = l.FHeadIndex; i >= 0 && int32_t(out.size()) < l.NodeCount; i = FNodeInfo[size_t(i)].NextIndex)
      out.push_back(arr().slot(i));
    return out;
  }
  std::string linkInfoString(uint64_t AHandle) {
    if (!arr().IsLive()) return {};
    TVekGuard g(arr());
    const int32_t s = resolve(AHandle);
    return s < 0 ? std::string() : veklink::InfoLine(FLinkArray[size_t(s)]);
  }
  std::string asString(uint64_t AHandle) {
    TVekGuard g(arr());
    if (AHandle == 0) {
      std::string text = veklink::StoreHeader(FLinkArray.size(), arr().Count(), FNodePool.FNullIndexArray.Count());
      for (size_t s = 0; s < FLinkArray.size(); ++s)
        if (FLinkArray[s].Active) text += veklink::SlotLine(int32_t(s), FLinkArray[s]);
      return text;
    }
    const int32_t s = resolve(AHandle);
    if (s < 0) return veklink::kInvalidHandle;
    std::string text = veklink::ListHeader(FLinkArray[size_t(s)]) + "\r\n节点链:";
    const int32_t n = FLinkArray[size_t(s)].NodeCount;
    int32_t i = FLinkArray[size_t(s)].FHeadIndex;
    for (int32_t k = 0; k < n && i >= 0; ++k, i = FNodeInfo[size_t(i)].NextIndex)
      text += "\r\n  -> " + (arr().FOnAsString ? arr().FOnAsString(T(arr().slot(i)))
                                               : "节点[" + std::to_string(i) + "]");
    return text;
  }
  std::string asLogHandle() {
    TVekGuard g(arr());
    std::string text;
    for (const TVekLink<T>& l : FLinkArray) text += std::to_string(int64_t(l.Handle)) + ", ";
    return text;
  }
  int32_t getLinkSlotCount() {
    TVekGuard g(arr());
    return int32_t(FLinkArray.size());
  }

  // Fields are part of the interface inside the foundation (tests check invariants).
  TVekPool<T> FNodePool;
  std::vector<TVekLinkNodeInfo> FNodeInfo;
  std::deque<TVekLink<T>> FLinkArray;  // slots never move: callbacks may create lists
  std::unordered_map<uint64_t, int32_t> FLinkHandleDict;

 private:
  enum TWhere { kHead, kTail, kBefore, kAfter };

  TVekArray<T>& arr() { return FNodePool.FArray; }
  int32_t resolve(uint64_t h) const {
    if (h == 0) return -1;
    const auto it = FLinkHandleDict.find(h);
    return it == FLinkHandleDict.end() ? -1 : it->second;
  }
  int32_t mustResolve(uint64_t h) const {
    const int32_t s = resolve(h);
    if (s < 0) veklink::Raise(veklink::kInvalidHandle);
    return s;
  }
  bool inRange(int32_t n) const { return n >= 0 && size_t(n) < FNodeInfo.size(); }
  TVekNodeKeys keysOf(int32_t s, const T& item) {
    const TVekLink<T>& l = FLinkArray[size_t(s)];
    return VekComputeKeys(l.FIntKeyProcs, l.FIntDicts, l.FStrKeyProcs, l.FStrDicts, item);
  }
  // Key functions get a copy: one that re-enters the store may grow the pool.
  TVekNodeKeys keysOfNode(int32_t s, int32_t n) { return keysOf(s, T(arr().slot(n))); }
  TVekLink<T>& openForKeys(uint64_t h) {
    TVekLink<T>& l = FLinkArray[size_t(mustResolve(h))];
    if (l.FConfigLocked) veklink::Raise(veklink::kDictLocked);
    return l;
  }
  // A slot from the pool (which may grow), with the entries sized to match.
  int32_t takeSlot() {
    const int32_t n = FNodePool.getOneNullIndexLocked();
    veklink::SyncNodeInfo(FNodeInfo, arr().Count());
    return n;
  }
  // Gives back a slot known to be lent: the clear callback runs, it joins the free list.
  void giveBack(int32_t n) {
    FNodeInfo[size_t(n)] = {};
    if (arr().FOnClearItemData) arr().FOnClearItemData(arr().slot(n));
    FNodePool.FreeSlotLocked(n);
    FNodePool.CheckIdleTrimLocked();
  }
  void pushNew(uint64_t h, const T& data, TWhere where, int32_t target) {
    TVekGuard g(arr());
    pushNewLocked(h, data, where, target);
  }
  void pushNewLocked(uint64_t h, const T& data, TWhere where, int32_t target) {
    const int32_t s = mustResolve(h);
    if (where == kBefore || where == kAfter) {
      if (!inRange(target)) veklink::Raise(veklink::kInvalidTargetNode);
      if (FNodeInfo[size_t(target)].Handle != h) veklink::Raise(veklink::kTargetNotInList);
    }
    const int32_t n = takeSlot();
    TVekNodeKeys keys;
    try {
      FNodePool.FillItemLocked(n, data);
      keys = keysOfNode(s, n);
    } catch (...) {
      giveBack(n);
      throw;
    }
    TVekLink<T>& l = FLinkArray[size_t(s)];
    linkAt(l, n, where, target);
    VekEnterKeys(l.FIntDicts, l.FStrDicts, keys, n);
    l.FConfigLocked = true;
  }
  void linkAt(TVekLink<T>& l, int32_t n, TWhere where, int32_t target) {
    switch (where) {
      case kHead:
        veklink::LinkAtHead(l, FNodeInfo, n);
        break;
      case kTail:
        veklink::LinkAtTail(l, FNodeInfo, n);
        break;
      default:
        veklink::LinkBeside(l, FNodeInfo, target, n, where == kAfter);
    }
  }
  // Moves a node that is in a list (this one or another) to an end of this list.
  // A slot in no list is free or never lent: linking it would hand it out twice.
  void moveNode(uint64_t h, int32_t n, TWhere where) {
    TVekGuard g(arr());
    const int32_t s = mustResolve(h);
    if (!inRange(n) || FNodeInfo[size_t(n)].Handle == 0) veklink::Raise(veklink::kInvalidNode);
    const int32_t from = resolve(FNodeInfo[size_t(n)].Handle);
    const TVekNodeKeys oldKeys = from >= 0 ? keysOfNode(from, n) : TVekNodeKeys{};
    const TVekNodeKeys newKeys = keysOfNode(s, n);
    if (from >= 0) {
      TVekLink<T>& f = FLinkArray[size_t(from)];
      veklink::Unlink(f, FNodeInfo, n);
      VekRemoveKeys(f.FIntDicts, f.FStrDicts, oldKeys, n, true);
    } else {
      FNodeInfo[size_t(n)] = {};
    }
    TVekLink<T>& l = FLinkArray[size_t(s)];
    linkAt(l, n, where, -1);
    VekEnterKeys(l.FIntDicts, l.FStrDicts, newKeys, n);
    l.FConfigLocked = true;
  }
  void takeOut(int32_t s, int32_t n, const TVekNodeKeys& keys) {
    TVekLink<T>& l = FLinkArray[size_t(s)];
    veklink::Unlink(l, FNodeInfo, n);
    VekRemoveKeys(l.FIntDicts, l.FStrDicts, keys, n, true);
    giveBack(n);
    veklink::SyncNodeInfo(FNodeInfo, arr().Count());
  }
  bool popEnd(uint64_t h, T& out, bool head) {
    TVekGuard g(arr());
    const int32_t s = resolve(h);
    if (s < 0) return false;
    const int32_t n = head ? FLinkArray[size_t(s)].FHeadIndex : FLinkArray[size_t(s)].FTailIndex;
    if (n < 0) return false;
    const TVekNodeKeys keys = keysOfNode(s, n);
    arr().CopyItemOutLocked(n, out);
    takeOut(s, n, keys);
    return true;
  }
  void releaseAll(int32_t s) {
    const TVekLink<T>& l = FLinkArray[size_t(s)];
    int32_t i = l.FHeadIndex;
    for (int32_t k = 0, n = l.NodeCount; k < n && i >= 0; ++k) {
      const int32_t next = FNodeInfo[size_t(i)].NextIndex;
      giveBack(i);
      i = next;
    }
    veklink::SyncNodeInfo(FNodeInfo, arr().Count());
  }
  bool readEnd(uint64_t h, T& out, bool head) {
    TVekGuard g(arr());
    const int32_t s = resolve(h);
    if (s < 0) return false;
    const int32_t n = head ? FLinkArray[size_t(s)].FHeadIndex : FLinkArray[size_t(s)].FTailIndex;
    if (n < 0) return false;
    out = arr().slot(n);
    return true;
  }
  int32_t headField(uint64_t h, bool head) {
    TVekGuard g(arr());
    const int32_t s = resolve(h);
    if (s < 0) return -1;
    return head ? FLinkArray[size_t(s)].FHeadIndex : FLinkArray[size_t(s)].FTailIndex;
  }
  int32_t neighbour(uint64_t h, int32_t n, bool next) {
    TVekGuard g(arr());
    if (resolve(h) < 0 || !inRange(n) || FNodeInfo[size_t(n)].Handle != h) return -1;
    return next ? FNodeInfo[size_t(n)].NextIndex : FNodeInfo[size_t(n)].PrevIndex;
  }
  template <typename Visit>
  bool walk(uint64_t h, TTraverseOrder order, Visit&& visit) {
    TVekGuard g(arr());
    const int32_t s = resolve(h);
    if (s < 0) return true;
    const bool asc = order == toAscOrder;
    int32_t i = asc ? FLinkArray[size_t(s)].FHeadIndex : FLinkArray[size_t(s)].FTailIndex;
    while (i >= 0) {
      if (!visit(i)) return false;
      if (!inRange(i) || FNodeInfo[size_t(i)].Handle != h) break;  // the visitor took it out
      i = asc ? FNodeInfo[size_t(i)].NextIndex : FNodeInfo[size_t(i)].PrevIndex;
    }
    return true;
  }
  // A map entry counts only while it names a node of that very list.
  template <typename Find>
  int32_t findNode(uint64_t h, Find&& find) {
    const int32_t s = resolve(h);
    if (s < 0) return -1;
    const int32_t n = find(FLinkArray[size_t(s)]);
    return inRange(n) && FNodeInfo[size_t(n)].Handle == h ? n : -1;
  }
  bool copyOut(int32_t n, T& out) {
    if (n < 0 || n >= arr().Count()) {
      out = T{};
      return false;
    }
    out = arr().slot(n);
    return true;
  }
  void splice(uint64_t h, int32_t t, uint64_t src, bool after) {
    if (h == src) veklink::Raise(veklink::kSameList);
    TVekGuard g(arr());
    const int32_t s = resolve(h);
    if (s < 0) veklink::Raise(veklink::kInvalidTargetList);
    const int32_t o = resolve(src);
    if (o < 0) veklink::Raise(veklink::kInvalidSourceList);
    if (!inRange(t)) veklink::Raise(veklink::kSpliceTargetNode);
    if (FNodeInfo[size_t(t)].Handle != h) veklink::Raise(veklink::kSpliceNotInTarget);
    // An empty source has no ends to link: it is only dissolved.
    if (FLinkArray[size_t(o)].NodeCount > 0) veklink::Splice(FLinkArray[size_t(s)], FLinkArray[size_t(o)], FNodeInfo, t, after);
    FLinkArray[size_t(o)] = TVekLink<T>{};
    FLinkHandleDict.erase(src);
  }
};
