#pragma once
// TVekTreeLink<P,D>: several ordered trees over one TVekPool<P> of node objects,
// with integer and string key maps per tree and flat snapshots of type D.
//
// A tree is named by a 64-bit handle, never 0; where an operation takes a tree
// handle, 0 stands for the first tree (none when there is no tree). A node is named
// by its pool slot for its whole life; -1 means none.
//
// Locks. The structure lock (the pool's slot-array lock, re-entrant) guards the
// live trees: every tree operation holds it, also while callbacks, key functions
// and visitors run. Each snapshot entry has its own lock; readers of a snapshot
// take only that one, so drawing never waits for a writer of the live tree.
// TakeSnapshot copies the tree under the structure lock alone and installs the
// copy under the entry lock alone; refreshing the entry it filled last, when the
// tree kept its shape, holds both for one pass. RestoreFromSnapshot and SyncTreeFromSnapshot
// hold both (entry first, backing off rather than waiting in the opposite order)
// and refuse to run while the caller holds the structure lock. CopySnapshot takes
// two entry locks in the order of the entries' creation.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_keys.h"
#include "foundation/vek_pool.h"
#include "foundation/vek_snapshot.h"
#include "foundation/vek_tree_core.h"

template <typename P>
struct TVekTree : TVekTreeHead {
  std::vector<std::function<int32_t(const P&)>> FIntKeyProcs;
  std::vector<std::function<std::string(const P&)>> FStrKeyProcs;
  std::vector<TVekIntDict> FIntDicts;
  std::vector<TVekStrDict> FStrDicts;
};

namespace vektree {
// Takes an entry lock and the structure lock without ever waiting for one while
// holding the other, so it cannot deadlock with any order of other callers.
void LockBoth(TVekArrayBase& entry, TVekArrayBase& structure);
}  // namespace vektree

template <typename P, typename D>
class TVekTreeLink {
 public:
  using TSnapshotNode = TVekTreeSnapshotNode<D>;
  using TEntry = TVekSnapshotEntry<D>;
  using TIntKeyProc = std::function<int32_t(const P&)>;
  using TStrKeyProc = std::function<std::string(const P&)>;
  using TSnapIntKeyProc = std::function<int32_t(const D&)>;
  using TSnapStrKeyProc = std::function<std::string(const D&)>;
  using TVisit = std::function<bool(int32_t, P)>;

  // ---- lifecycle (not thread-safe: before and after the structure is shared) ----
  void Initialize() {
    releaseAll();
    FNodePool.Finalize();
    FNodePool.Initialize(sl_small);
    FConfigLocked = false;
    FSnapshotIntKeyProcs.clear();
    FSnapshotStrKeyProcs.clear();
    FSnapshotDataClearProc = nullptr;
    FTreeToSnapshotPro = nullptr;
    FSnapshotToTreePro = nullptr;
    FSnapshotOutDataProcSimple = nullptr;
    FSnapshotAsString = nullptr;
    FNodeKeyAddrDataProc = nullptr;
    FNodeKeyAddrProc = nullptr;
  }
  void Finalize() {
    if (!arr().IsLive()) return;
    if (!arr().FLock.Lock()) Raise(vektext::kLockTimeout);
    releaseAll();
    FSnapshotIntKeyProcs.clear();
    FSnapshotStrKeyProcs.clear();
    FNodePool.Finalize();
    arr().FLock.Unlock();
  }
  void SetCreateNewProc(typename TVekArray<P>::TCreateNewProc p) { FNodePool.SetCreateNewProc(std::move(p)); }
  void SetClearItemDataProc(typename TVekArray<P>::TItemProc p) { FNodePool.SetClearItemDataProc(std::move(p)); }
  void SetFreeItemProc(typename TVekArray<P>::TItemProc p) { FNodePool.SetFreeItemProc(std::move(p)); }
  void SetAssignItemProc(typename TVekArray<P>::TAssignProc p) { FNodePool.SetAssignItemProc(std::move(p)); }
  void SetAsStringProc(typename TVekArray<P>::TAsStringProc p) { FNodePool.SetAsStringProc(std::move(p)); }

  // Holds the structure lock across several operations (re-entrant).
  bool lock() { return arr().Lock(); }
  void unlock() { arr().FLock.Unlock(); }

  // ---- trees and keys ----
  uint64_t createTree() {
    TVekGuard g(arr());
    uint64_t h = NewUniqueId64();
    while (treePos(h) >= 0 || entryNamed(h)) h = NewUniqueId64();
    FTreeArray.emplace_back();
    FTreeArray.back().Handle = h;
    FTreeArray.back().Active = true;
    return h;
  }
  void deleteTree(uint64_t AHandle) {
    TVekGuard g(arr());
    const int32_t pos = mustTree(AHandle);
    const uint64_t h = FTreeArray[size_t(pos)].Handle;
    for (int32_t i = 0; i < int32_t(FNodeInfo.size()); ++i)
      if (FNodeInfo[size_t(i)].Handle == h) release(i);
    FTreeArray.erase(FTreeArray.begin() + pos);
    FNodePool.CheckIdleTrimLocked();
  }
  void clearTree(uint64_t AHandle) {
    TVekGuard g(arr());
    const int32_t pos = mustTree(AHandle);
    const uint64_t h = FTreeArray[size_t(pos)].Handle;
    for (int32_t n : vektree::Chain(FNodeInfo, FTreeArray[size_t(pos)].FRootIndex)) deleteMeLocked(n);
    const int32_t now = treePos(h);
    if (now >= 0) FTreeArray[size_t(now)].FRootIndex = -1;
  }
  void AddIntKeyProc(TIntKeyProc AKeyProc, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    TVekTree<P>& t = openForKeys(AHandle);
    t.FIntKeyProcs.push_back(std::move(AKeyProc));
    t.FIntDicts.emplace_back();
  }
  void AddStrKeyProc(TStrKeyProc AKeyProc, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    TVekTree<P>& t = openForKeys(AHandle);
    t.FStrKeyProcs.push_back(std::move(AKeyProc));
    t.FStrDicts.emplace_back();
  }
  // Enters the keys of a node filled after an add without data.
  void UpdateDictOnAddByTreeHwd(int32_t ANodeIndex, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    const int32_t pos = mustTree(AHandle);
    if (!inTree(ANodeIndex, FTreeArray[size_t(pos)].Handle)) Raise(vektree::kInvalidNode);
    const TVekNodeKeys keys = keysOf(pos, ANodeIndex);
    TVekTree<P>& t = FTreeArray[size_t(pos)];
    VekEnterKeys(t.FIntDicts, t.FStrDicts, keys, ANodeIndex);
  }

  // ---- nodes ----
  int32_t addChildNode(int32_t AParentIndex, const P& data, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    const int32_t pos = mustTree(AHandle);
    const uint64_t h = FTreeArray[size_t(pos)].Handle;
    if (AParentIndex < -1) Raise(vektree::kParentInvalid);
    if (AParentIndex >= 0) {
      if (AParentIndex >= int32_t(FNodeInfo.size())) Raise(vektree::kParentRange);
      if (FNodeInfo[size_t(AParentIndex)].Handle != h) Raise(vektree::kParentOtherTree);
      if (!FNodeInfo[size_t(AParentIndex)].IsUsed) Raise(vektree::kParentUnused);
    }
    const auto [n, keys] = takeFilled(pos, data);
    FConfigLocked = true;
    placeNew(n, h, AParentIndex);
    TVekTree<P>& t = FTreeArray[size_t(pos)];
    vektree::LinkLastChild(FNodeInfo, t, AParentIndex, n);
    enterNew(t, n, keys);
    return n;
  }
  P addChildNodeEmpty(int32_t AParentIndex, uint64_t AHandle = 0) {
    int32_t ignored;
    return addChildNodeEmptyEX(AParentIndex, ignored, AHandle);
  }
  // Adds a node without data and without keys: the caller fills the object and
  // then calls UpdateDictOnAddByTreeHwd. Under a parent, the parent's tree is used.
  P addChildNodeEmptyEX(int32_t AParentIndex, int32_t& index, uint64_t AHandle = 0) {
    index = -1;
    TVekGuard g(arr());
    int32_t pos;
    if (AParentIndex >= 0) {
      if (AParentIndex >= int32_t(FNodeInfo.size())) Raise(vektree::kParentRange);
      const TVekTreeNodeInfo& parent = FNodeInfo[size_t(AParentIndex)];
      if (parent.Handle == 0) Raise(vektree::kParentNoTree);
      if (!parent.IsUsed) Raise(vektree::kParentUnused);
      pos = mustTree(parent.Handle);
    } else {
      if (AHandle == 0) Raise(vektree::kRootNeedsHandle);
      pos = mustTree(AHandle);
    }
    const int32_t n = takeSlot();  // the pool has cleared the slot's object already
    index = n;
    TVekTree<P>& t = FTreeArray[size_t(pos)];
    placeNew(n, t.Handle, AParentIndex);
    vektree::LinkLastChild(FNodeInfo, t, AParentIndex, n);
    ++t.NodeCount;
    return arr().slot(n);
  }
  // Starts loading the node object the next add will take, up to `bytes` of it. A hint:
  // nothing changes; nothing happens before Initialize.
  void prefetchNextNode(size_t bytes) {
    if (!arr().TryLock()) return;
    FNodePool.prefetchNextHandOutLocked(bytes);
    arr().FLock.Unlock();
  }
  int32_t InsertNodeBefore(int32_t ABrotherIndex, const P& data, uint64_t AHandle = 0) {
    return insertBeside(ABrotherIndex, data, AHandle, false);
  }
  int32_t InsertNodeAfter(int32_t ABrotherIndex, const P& data, uint64_t AHandle = 0) {
    return insertBeside(ABrotherIndex, data, AHandle, true);
  }
  // Reorders brothers; anything else (other parents, free slots, a node already in
  // place) is left alone.
  void MoveExistingNodeBefore(int32_t ANodeIndex, int32_t ABrotherIndex) { move(ANodeIndex, ABrotherIndex, false); }
  void MoveExistingNodeAfter(int32_t ANodeIndex, int32_t ABrotherIndex) { move(ANodeIndex, ABrotherIndex, true); }
  void deleteSonNode(int32_t ANodeIndex) {
    TVekGuard g(arr());
    if (!vektree::InTable(FNodeInfo, ANodeIndex)) Raise(vektree::kNodeRange);
    const uint64_t h = FNodeInfo[size_t(ANodeIndex)].Handle;
    if (h == 0) Raise(vektree::kNodeNoTree);
    std::vector<int32_t> order;
    for (int32_t c : vektree::Chain(FNodeInfo, FNodeInfo[size_t(ANodeIndex)].FirstChildIndex))
      vektree::SubtreePostOrder(FNodeInfo, c, order);
    releaseNodes(treePos(h), order);
    TVekTreeNodeInfo& e = FNodeInfo[size_t(ANodeIndex)];
    e.FirstChildIndex = e.LastChildIndex = -1;
    e.ChildCount = 0;
  }
  // Deletes the node with its subtree; unsuitable indexes do nothing.
  void deleteMe(int32_t ANodeIndex) {
    TVekGuard g(arr());
    deleteMeLocked(ANodeIndex);
  }
  void deleteMeLocked(int32_t ANodeIndex) {
    if (!vektree::InTable(FNodeInfo, ANodeIndex) || !FNodeInfo[size_t(ANodeIndex)].IsUsed) return;
    const int32_t pos = treePos(FNodeInfo[size_t(ANodeIndex)].Handle);
    if (FNodeInfo[size_t(ANodeIndex)].Handle == 0 || pos < 0) return;
    std::vector<int32_t> order;
    vektree::SubtreePostOrder(FNodeInfo, ANodeIndex, order);
    std::vector<TVekNodeKeys> keys = keysOfAll(pos, order);  // before any change
    vektree::Unlink(FNodeInfo, FTreeArray[size_t(pos)], ANodeIndex);
    releaseWithKeys(pos, order, keys);
    FNodePool.CheckIdleTrimLocked();
  }
  // Stores data in a slot; keys are not touched (UpdateDictOnAddByTreeHwd does that).
  void updateNode(int32_t ANodeIndex, const P& data) {
    TVekGuard g(arr());
    if (ANodeIndex < 0 || ANodeIndex >= arr().Count()) Raise(vektree::kInvalidNode);
    FNodePool.FillItemLocked(ANodeIndex, data);
  }

  // ---- navigation ----
#define QH_TREE_NAV_FORMS(name, family)                                                        \
  int32_t name(int32_t ANodeIndex, uint64_t AHandle = 0) {                                    \
    const int32_t r = relative(family, ANodeIndex, AHandle);                                   \
    return r == kNoRelative ? -1 : r;                                                          \
  }                                                                                            \
  bool name(int32_t ANodeIndex, int32_t& FindNodeIndex, P& node, uint64_t AHandle = 0) {      \
    return answer(relative(family, ANodeIndex, AHandle), FindNodeIndex, node);                 \
  }                                                                                            \
  bool name(int32_t ANodeIndex, int32_t& FindNodeIndex, uint64_t AHandle = 0) {               \
    P node{};                                                                                  \
    return answer(relative(family, ANodeIndex, AHandle), FindNodeIndex, node);                 \
  }                                                                                            \
  bool name(int32_t ANodeIndex, P& node, uint64_t AHandle = 0) {                              \
    int32_t found = -1;                                                                        \
    return answer(relative(family, ANodeIndex, AHandle), found, node);                         \
  }
  QH_TREE_NAV_FORMS(getFirstChild, kFirstChild)
  QH_TREE_NAV_FORMS(getLastChild, kLastChild)
  QH_TREE_NAV_FORMS(getFirstBrotherNode, kFirstBrother)
  QH_TREE_NAV_FORMS(getLastBrotherNode, kLastBrother)
  QH_TREE_NAV_FORMS(getPrevBrother, kPrevBrother)
  QH_TREE_NAV_FORMS(getNextBrother, kNextBrother)
#undef QH_TREE_NAV_FORMS
  // A root-level node has no parent: False, with its stored negative ParentIndex.
  bool getParent(int32_t ANodeIndex, int32_t& parentNodeIndex, P& node, uint64_t AHandle = 0) {
    return answer(relative(kParent, ANodeIndex, AHandle), parentNodeIndex, node);
  }
  bool getParent(int32_t ANodeIndex, int32_t& parentNodeIndex, uint64_t AHandle = 0) {
    P node{};
    return getParent(ANodeIndex, parentNodeIndex, node, AHandle);
  }
  bool getParent(int32_t ANodeIndex, P& node, uint64_t AHandle = 0) {
    int32_t found = -1;
    return getParent(ANodeIndex, found, node, AHandle);
  }
  bool getParent(int32_t ANodeIndex, uint64_t AHandle = 0) {
    int32_t found = -1;
    P node{};
    return getParent(ANodeIndex, found, node, AHandle);
  }

  int32_t getRootIndex(uint64_t AHandle = 0) {
    TVekGuard g(arr());
    const int32_t pos = treePos(AHandle);
    return pos < 0 ? -1 : FTreeArray[size_t(pos)].FRootIndex;
  }
  int32_t childCount(int32_t treeNodeIndex) {
    TVekGuard g(arr());
    if (!vektree::InTable(FNodeInfo, treeNodeIndex)) return 0;
    const TVekTreeNodeInfo& e = FNodeInfo[size_t(treeNodeIndex)];
    return e.IsUsed && e.Handle != 0 ? e.ChildCount : 0;
  }
  // The object in a slot, in use or free; false (node untouched) outside the pool.
  bool getNode(int32_t treeNodeIndex, P& node) { return FNodePool.nodeByIndex(treeNodeIndex, node); }
  std::vector<int32_t> childArrayInTree(int32_t ANodeIndex, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    if (ANodeIndex == -1) {
      const int32_t pos = treePos(AHandle);
      return pos < 0 ? std::vector<int32_t>{} : vektree::Chain(FNodeInfo, FTreeArray[size_t(pos)].FRootIndex);
    }
    if (ANodeIndex < 0 || ANodeIndex >= arr().Count() || !vektree::InTable(FNodeInfo, ANodeIndex) ||
        !FNodeInfo[size_t(ANodeIndex)].IsUsed)
      return {};
    return vektree::Chain(FNodeInfo, FNodeInfo[size_t(ANodeIndex)].FirstChildIndex);
  }

  // ---- key look-up: handle forms (0 = first tree) and node forms (the node's tree) ----
  bool findByIntKey(int32_t dictIndex, int32_t AKey, int32_t& ANodeIndex, P& node, uint64_t AHandle = 0) {
    return lookUp(ANodeIndex, node, [&] { return treePos(AHandle); },
                  [&](const TVekTree<P>& t) { return VekFindInt(t.FIntDicts, dictIndex, AKey); });
  }
  bool findByIntKey(int32_t dictIndex, int32_t AKey, int32_t& ANodeIndex, uint64_t AHandle = 0) {
    P node{};
    return findByIntKey(dictIndex, AKey, ANodeIndex, node, AHandle);
  }
  bool findByIntKey(int32_t dictIndex, int32_t AKey, P& node, uint64_t AHandle = 0) {
    int32_t found = -1;
    return findByIntKey(dictIndex, AKey, found, node, AHandle);
  }
  bool findByIntKey(int32_t ANodeIndex, int32_t dictIndex, int32_t AKey, int32_t& FindNodeIndex, P& node) {
    return lookUp(FindNodeIndex, node, [&] { return treeOfNode(ANodeIndex); },
                  [&](const TVekTree<P>& t) { return VekFindInt(t.FIntDicts, dictIndex, AKey); });
  }
  bool findByIntKey(int32_t ANodeIndex, int32_t dictIndex, int32_t AKey, int32_t& FindNodeIndex) {
    P node{};
    return findByIntKey(ANodeIndex, dictIndex, AKey, FindNodeIndex, node);
  }
  bool findByIntKey(int32_t ANodeIndex, int32_t dictIndex, int32_t AKey, P& node) {
    int32_t found = -1;
    return findByIntKey(ANodeIndex, dictIndex, AKey, found, node);
  }
  bool findByStrKey(int32_t dictIndex, const std::string& AKey, int32_t& ANodeIndex, P& node, uint64_t AHandle = 0) {
    return lookUp(ANodeIndex, node, [&] { return treePos(AHandle); },
                  [&](const TVekTree<P>& t) { return VekFindStr(t.FStrDicts, dictIndex, AKey); });
  }
  bool findByStrKey(int32_t dictIndex, const std::string& AKey, int32_t& ANodeIndex, uint64_t AHandle = 0) {
    P node{};
    return findByStrKey(dictIndex, AKey, ANodeIndex, node, AHandle);
  }
  bool findByStrKey(int32_t dictIndex, const std::string& AKey, P& node, uint64_t AHandle = 0) {
    int32_t found = -1;
    return findByStrKey(dictIndex, AKey, found, node, AHandle);
  }
  bool findByStrKey(int32_t ANodeIndex, int32_t dictIndex, const std::string& AKey, int32_t& FindNodeIndex, P& node) {
    return lookUp(FindNodeIndex, node, [&] { return treeOfNode(ANodeIndex); },
                  [&](const TVekTree<P>& t) { return VekFindStr(t.FStrDicts, dictIndex, AKey); });
  }
  bool findByStrKey(int32_t ANodeIndex, int32_t dictIndex, const std::string& AKey, int32_t& FindNodeIndex) {
    P node{};
    return findByStrKey(ANodeIndex, dictIndex, AKey, FindNodeIndex, node);
  }
  bool findByStrKey(int32_t ANodeIndex, int32_t dictIndex, const std::string& AKey, P& node) {
    int32_t found = -1;
    return findByStrKey(ANodeIndex, dictIndex, AKey, found, node);
  }

  // Walks the subtree of ARootIndex (any slot). Ascending: pre-order, a False visit
  // skips that node's subtree; descending: post-order, every node; reverse:
  // pre-order with children last to first. True when no visit returned False.
  bool ForEach(int32_t ARootIndex, const TVisit& ACallback, TTraverseOrder AOrder = toAscOrder, uint64_t AHandle = 0) {
    (void)AHandle;
    if (!ACallback) return true;
    TVekGuard g(arr());
    if (ARootIndex < 0 || ARootIndex >= arr().Count() || !vektree::InTable(FNodeInfo, ARootIndex)) return true;
    if (AOrder > toReverse) return true;
    bool result = true;
    std::vector<std::pair<int32_t, bool>> stack{{ARootIndex, false}};
    // Children are read from the table after the visit, as the visitor may change them.
    auto push = [&](int32_t i, bool lastFirst) {
      if (!vektree::InTable(FNodeInfo, i)) return;
      const TVekTreeNodeInfo& e = FNodeInfo[size_t(i)];
      size_t steps = 0;
      for (int32_t c = lastFirst ? e.LastChildIndex : e.FirstChildIndex;
           vektree::InTable(FNodeInfo, c) && ++steps <= FNodeInfo.size();
           c = lastFirst ? FNodeInfo[size_t(c)].PrevBrotherIndex : FNodeInfo[size_t(c)].NextBrotherIndex)
        stack.emplace_back(c, false);
    };
    while (!stack.empty()) {
      const auto [i, expanded] = stack.back();
      stack.pop_back();
      if (AOrder == toDescOrder && !expanded) {
        stack.emplace_back(i, true);
        push(i, true);
        continue;
      }
      if (!ACallback(i, P(arr().slot(i)))) {
        result = false;
        continue;
      }
      if (AOrder != toDescOrder) push(i, AOrder == toAscOrder);
    }
    return result;
  }

  // ---- dumps ----
  // The subtree of the root index only, two spaces per level, lines joined by CR LF.
  std::string treeAsString(const std::function<std::string(const P&)>& AToStringProc, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    const int32_t pos = treePos(AHandle);
    if (pos < 0) return {};
    std::string text;
    bool first = true;
    for (const auto& [i, level] : vektree::PreOrder(FNodeInfo, FTreeArray[size_t(pos)].FRootIndex, false)) {
      if (!first) text += "\r\n";
      first = false;
      text += std::string(size_t(level) * 2, ' ');
      text += AToStringProc ? AToStringProc(arr().slot(i)) : std::to_string(i);
    }
    return text;
  }
  // A tree with every root-level subtree (a line before each non-empty text), or for
  // handle 0 a summary of all trees.
  std::string asString(uint64_t AHandle) {
    TVekGuard g(arr());
    if (AHandle == 0) {
      std::string text = vektree::StructureHeader(FTreeArray.size(), arr().Count(), FNodePool.FNullIndexArray.Count());
      for (size_t k = 0; k < FTreeArray.size(); ++k) text += vektree::TreeLine(k, FTreeArray[k]);
      return text;
    }
    const int32_t pos = treePos(AHandle);
    if (pos < 0) return vektree::kInvalidTree;
    std::string text = vektree::TreeHeader(FTreeArray[size_t(pos)], entryCount());
    for (const auto& [i, level] : vektree::PreOrder(FNodeInfo, FTreeArray[size_t(pos)].FRootIndex, true)) {
      const std::string line =
          arr().FOnAsString ? arr().FOnAsString(arr().slot(i)) : "节点[" + std::to_string(i) + "]";
      if (!line.empty()) text += "\r\n" + std::string(size_t(level) * 2, ' ') + line;
    }
    return text;
  }
  // True when AChildIndex lies below AParentIndex (not itself) in the tree.
  bool isChildDom(int32_t AParentIndex, int32_t AChildIndex, uint64_t AHandle = 0) {
    TVekGuard g(arr());
    const int32_t pos = treePos(AHandle);
    if (pos < 0 || AParentIndex == AChildIndex) return false;
    const uint64_t h = FTreeArray[size_t(pos)].Handle;
    if (!inTree(AParentIndex, h) || !inTree(AChildIndex, h)) return false;
    return vektree::IsBelow(FNodeInfo, AParentIndex, AChildIndex);
  }

  // ---- snapshot configuration (set-up; refused once the first keyed add locked it) ----
  void SetSnapshotAsStringProc(std::function<std::string(const D&)> p) { FSnapshotAsString = std::move(p); }
  void SetSnapshotDataClearProc(std::function<D()> p) { setLocked(FSnapshotDataClearProc, std::move(p), vektree::kLockedClear); }
  void SetTreeToSnapshotPro(std::function<D(const P&)> p) { setLocked(FTreeToSnapshotPro, std::move(p), vektree::kLockedCopy); }
  // True when the tree-to-snapshot function would give exactly this copy of that node.
  // With it, TakeSnapshot copies again only the nodes that changed (see TakeSnapshot).
  void SetTreeMatchesSnapshotPro(std::function<bool(const P&, const D&)> p) {
    setLocked(FTreeMatchesSnapshotPro, std::move(p), vektree::kLockedCopy);
  }
  void SetSnapshotToTreePro(std::function<void(const D&, P&)> p) { setLocked(FSnapshotToTreePro, std::move(p), vektree::kLockedCopy); }
  void SetSnapshotOutDataProcSimple(std::function<D(const D&)> p) {
    setLocked(FSnapshotOutDataProcSimple, std::move(p), vektree::kLockedCopy);
  }
  void setNodeKeyAddrDataProc(TSnapStrKeyProc p) { setLocked(FNodeKeyAddrDataProc, std::move(p), vektree::kLockedCopy); }
  void setNodeKeyAddrProc(TStrKeyProc p) { setLocked(FNodeKeyAddrProc, std::move(p), vektree::kLockedCopy); }
  void AddSnapshotIntKeyProc(TSnapIntKeyProc p) {
    if (FConfigLocked) Raise(vektree::kLockedIntKey);
    FSnapshotIntKeyProcs.push_back(std::move(p));
  }
  void AddSnapshotStrKeyProc(TSnapStrKeyProc p) {
    if (FConfigLocked) Raise(vektree::kLockedStrKey);
    FSnapshotStrKeyProcs.push_back(std::move(p));
  }

  // ---- snapshot entries ----
  // An empty entry; with AEnableDict one map per snapshot key function added so far.
  uint64_t createSnapshotEnter(bool AEnableDict) {
    std::lock_guard<std::mutex> g(FEntriesMutex);
    uint64_t h = NewUniqueId64();
    for (bool taken = true; taken;) {
      taken = false;
      for (const auto& e : FSnapshotEntries) taken = taken || e->Handle == h;
      if (taken) h = NewUniqueId64();
    }
    auto e = std::make_unique<TEntry>();
    e->Handle = h;
    e->Active = true;
    e->FSnapshots.Initialize();
    if (AEnableDict) {
      e->FIntMapCount = FSnapshotIntKeyProcs.size();
      e->FStrMapCount = FSnapshotStrKeyProcs.size();
      e->FIntDicts.resize(e->FIntMapCount);
      e->FStrDicts.resize(e->FStrMapCount);
    }
    FSnapshotEntries.push_back(std::move(e));
    return h;
  }
  void clearSnapshot(uint64_t ASnapHandle = 0) {
    TEntry& e = strictEntry(ASnapHandle, vektree::kNoEntry);
    TVekGuard g(e.FSnapshots);
    clearEntry(e);
    e.FFillSeq = ++FFillSeq;
  }
  // The destination becomes an exact copy (its own handle and maps kept, the maps refilled).
  void CopySnapshot(uint64_t ASourceSnapHandle, uint64_t ADestSnapHandle) {
    if (ASourceSnapHandle == 0) Raise(vektree::kSourceZero);
    if (ADestSnapHandle == 0) Raise(vektree::kDestZero);
    if (ASourceSnapHandle == ADestSnapHandle) Raise(vektree::kSameSnap);
    int32_t sp = -1, dp = -1;
    TEntry* src = entryAt(ASourceSnapHandle, &sp);
    if (!src) Raise(vektree::kInvalidSource);
    TEntry* dst = entryAt(ADestSnapHandle, &dp);
    if (!dst) Raise(vektree::kInvalidDest);
    TNodesPtr old;  // released after the entry locks
    // One order for every pair: two copies in opposite directions cannot deadlock.
    TVekGuard first(sp < dp ? src->FSnapshots : dst->FSnapshots);
    TVekGuard second(sp < dp ? dst->FSnapshots : src->FSnapshots);
    const int32_t n = src->NodeCount();
    std::vector<TSnapshotNode> nodes;
    nodes.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) nodes.push_back(src->node(i));
    std::vector<TVekIntDict> ints(dst->FIntMapCount);
    std::vector<TVekStrDict> strs(dst->FStrMapCount);
    fillKeys(nodes, ints, strs);
    TVekSnapRoots roots{src->FirstChildSnapshotIndex, src->LastChildSnapshotIndex, src->ChildCount};
    old = install(*dst, std::move(nodes), roots, std::move(ints), std::move(strs));
    dst->FFillSeq = ++FFillSeq;
  }

  // ---- taking a snapshot and writing it back ----
  // Rebuilds the entry from the tree in pre-order. The copy is made under the
  // structure lock and swapped in under the entry lock: readers wait only for the
  // swap and see the old snapshot or the new one, whole. A callback that raises
  // leaves the old snapshot in place.
  // When this tree filled the entry last and kept its shape since, the entry is brought
  // up to date in place instead, with the same result: under both locks, so readers see
  // it before or after, whole. The nodes behind the positions may differ (a subtree
  // deleted and built again takes its slots in another order): each copy is checked
  // against the node now behind its position.
  // AWhole always rebuilds.
  void TakeSnapshot(uint64_t AHandle = 0, uint64_t ASnapHandle = 0, bool AWhole = false) {
    TEntry& e = strictEntry(ASnapHandle, vektree::kNoEntryTake);
    if (!FTreeToSnapshotPro) Raise(vektree::kNoTreeToSnap);
    refuseUnderStructureLock();
    if (!AWhole && FTreeMatchesSnapshotPro && refreshInPlace(e, AHandle)) return;
    uint64_t takenTree = 0;
    std::vector<TSnapshotNode> nodes = takeSpareNodes();
    TVekSnapRoots roots;
    uint64_t seq = 0;
    std::vector<int32_t> from;
    {
      TVekGuard g(arr());
      const int32_t pos = mustTree(AHandle);
      std::vector<TVekSnapLinks> links;
      vektree::BuildSnapshotLinks(FNodeInfo, FTreeArray[size_t(pos)].FRootIndex, links, from, roots);
      nodes.reserve(links.size());  // built in place: node data can be large
      for (size_t k = 0; k < links.size(); ++k) nodes.emplace_back(TNodeMaker{links[k], FTreeToSnapshotPro, arr().slot(from[k])});
      seq = ++FFillSeq;
      takenTree = FTreeArray[size_t(pos)].Handle;
    }
    std::vector<TVekIntDict> ints(e.FIntMapCount);
    std::vector<TVekStrDict> strs(e.FStrMapCount);
    for (auto& m : ints) m.reserve(nodes.size());
    for (auto& m : strs) m.reserve(nodes.size());
    fillKeys(nodes, ints, strs);
    TNodesPtr old;  // released after the entry lock
    {
      TVekGuard g(e.FSnapshots);
      if (seq < e.FFillSeq) return;  // a later fill got there first
      old = install(e, std::move(nodes), roots, std::move(ints), std::move(strs));
      e.FFillSeq = seq;
      e.FTakenTree = takenTree;
      e.FTakenSeq = seq;
    }
    keepSpareNodes(std::move(old));
  }
  // Writes snapshot data into the tree nodes (from ARootNodeIndex, -1 = the root
  // index, and its subtree) whose key path occurs in the snapshot.
  void RestoreFromSnapshot(int32_t ARootNodeIndex, uint64_t AHandle = 0, uint64_t ASnapHandle = 0) {
    TEntry& e = strictEntry(ASnapHandle, vektree::kNoEntry);
    if (e.NodeCount() == 0) return;
    if (!FNodeKeyAddrProc) Raise(vektree::kNoNodeKeyAddr);
    if (!FNodeKeyAddrDataProc) Raise(vektree::kNoDataKeyAddr);
    if (!FSnapshotToTreePro) Raise(vektree::kNoSnapToTreeRestore);
    refuseUnderStructureLock();
    TBothLocks both(e.FSnapshots, arr());
    if (AHandle == 0 && FTreeArray.empty()) return;
    const int32_t pos = mustTree(AHandle);
    const uint64_t h = FTreeArray[size_t(pos)].Handle;
    const int32_t start = ARootNodeIndex == -1 ? FTreeArray[size_t(pos)].FRootIndex : ARootNodeIndex;
    if (!inTree(start, h)) return;
    std::unordered_map<std::string, int32_t> byPath;
    const int32_t n = e.NodeCount();
    for (int32_t i = 0; i < n; ++i)
      byPath.emplace(path(i, [&](int32_t k) { return FNodeKeyAddrDataProc(e.node(k).Data); },
                          [&](int32_t k) { return e.has(k) ? e.node(k).ParentSnapshotIndex : -1; }),
                     i);
    for (const auto& [t, level] : vektree::PreOrder(FNodeInfo, start, false)) {
      (void)level;
      const auto it = byPath.find(path(t, [&](int32_t k) { return FNodeKeyAddrProc(arr().slot(k)); },
                                       [&](int32_t k) { return parentOf(k); }));
      if (it != byPath.end()) FSnapshotToTreePro(e.node(it->second).Data, arr().slot(t));
    }
  }
  // Writes snapshot data into every tree node whose string key finds a snapshot
  // node on the same key path at the same depth; nodes below one that keepBelow names
  // keep their own data.
  void SyncTreeFromSnapshot(uint64_t AHandle, uint64_t ASnapHandle, int32_t ATreeStrKeyIdx, int32_t ASnapStrKeyIdx,
                            const std::function<bool(const P&)>& keepBelow = nullptr) {
    TEntry& e = strictEntry(ASnapHandle, vektree::kNoEntry);
    refuseUnderStructureLock();
    TBothLocks both(e.FSnapshots, arr());
    if (AHandle == 0 && FTreeArray.empty()) Raise(vektree::kNoTree);
    const int32_t pos = mustTree(AHandle);
    const TVekTree<P>& t = FTreeArray[size_t(pos)];
    if (ATreeStrKeyIdx < 0 || size_t(ATreeStrKeyIdx) >= t.FStrKeyProcs.size() || !t.FStrKeyProcs[size_t(ATreeStrKeyIdx)])
      Raise(vektree::kTreeKeyIdx);
    if (ASnapStrKeyIdx < 0 || size_t(ASnapStrKeyIdx) >= FSnapshotStrKeyProcs.size() ||
        !FSnapshotStrKeyProcs[size_t(ASnapStrKeyIdx)])
      Raise(vektree::kSnapKeyIdx);
    if (size_t(ASnapStrKeyIdx) >= e.FStrDicts.size()) Raise(vektree::kSnapDictMissing);
    if (!FSnapshotToTreePro) Raise(vektree::kNoSnapToTreeSync);
    if (e.NodeCount() == 0) return;
    // Copies: a callback that re-enters the structure may move the tree records.
    const TStrKeyProc treeKey = t.FStrKeyProcs[size_t(ATreeStrKeyIdx)];
    const TSnapStrKeyProc snapKey = FSnapshotStrKeyProcs[size_t(ASnapStrKeyIdx)];
    const int32_t root = t.FRootIndex;
    const TVekStrDict& map = e.FStrDicts[size_t(ASnapStrKeyIdx)];
    // Pre-order meets a parent before its children: matched[t] is the snapshot node whose
    // whole path t was found on, so a child's check stops at its parent instead of walking
    // (and building every key) up to the root. A write-back is taken to change keys of its
    // own node at most; that key is read again after it.
    std::vector<int32_t> matched(FNodeInfo.size(), -1);
    std::vector<bool> kept(keepBelow ? FNodeInfo.size() : 0, false);
    for (const auto& [n, level] : vektree::PreOrder(FNodeInfo, root, true)) {
      (void)level;
      if (keepBelow && size_t(n) < kept.size()) {
        const int32_t up = FNodeInfo[size_t(n)].ParentIndex;
        const bool below = up >= 0 && size_t(up) < kept.size() && (kept[size_t(up)] || keepBelow(arr().slot(up)));
        kept[size_t(n)] = below;
        if (below) continue;
      }
      const std::string key = treeKey(arr().slot(n));
      const auto it = map.find(key);
      if (it == map.end() || !e.has(it->second)) continue;
      const int32_t s = it->second;
      if (!vektree::InTable(FNodeInfo, n) || key != snapKey(e.node(s).Data)) continue;
      const int32_t pt = FNodeInfo[size_t(n)].ParentIndex, ps = e.node(s).ParentSnapshotIndex;
      const bool parentsMatch = (pt < 0 && ps < 0) ||
                                (pt >= 0 && ps >= 0 &&
                                 ((size_t(pt) < matched.size() && matched[size_t(pt)] == ps) ||
                                  samePath(e, pt, ps, treeKey, snapKey)));
      if (!parentsMatch) continue;
      FSnapshotToTreePro(e.node(s).Data, arr().slot(n));
      if (size_t(n) < matched.size() && vektree::InTable(FNodeInfo, n) && e.has(s) &&
          treeKey(arr().slot(n)) == snapKey(e.node(s).Data))
        matched[size_t(n)] = s;
    }
  }

  // ---- reading and patching (the entry lock only) ----
  bool GetSnapshotData(int32_t ASnapshotIndex, D& AData, bool isFUll, uint64_t ASnapHandle = 0) {
    AData = FSnapshotDataClearProc ? FSnapshotDataClearProc() : D{};
    TEntry* e = quietEntry(ASnapHandle);
    if (!e) return false;
    TVekGuard g(e->FSnapshots);
    if (!e->has(ASnapshotIndex)) return false;
    AData = outCopy(e->node(ASnapshotIndex).Data, isFUll);
    return true;
  }
  // ASnapEntryIdx is the entry's position (0 = the first entry).
  bool getParentInSnapshot(int32_t ANodeIndex, D& node, bool isFUll, int32_t ASnapEntryIdx = 0) {
    node = D{};
    TEntry* e = entryByPosition(ASnapEntryIdx);
    if (!e) return false;
    TVekGuard g(e->FSnapshots);
    if (!e->has(ANodeIndex)) return false;
    const int32_t p = e->node(ANodeIndex).ParentSnapshotIndex;
    if (!e->has(p)) return false;
    node = outCopy(e->node(p).Data, isFUll);
    return true;
  }
  bool findSnapshotByIntKey(int32_t dictIndex, int32_t AKey, int32_t& ASnapshotIndex, uint64_t ASnapHandle = 0) {
    ASnapshotIndex = -1;
    TEntry* e = quietEntry(ASnapHandle);
    if (!e) return false;
    TVekGuard g(e->FSnapshots);
    ASnapshotIndex = VekFindInt(e->FIntDicts, dictIndex, AKey);
    return ASnapshotIndex >= 0;
  }
  bool findSnapshotByStrKey(int32_t dictIndex, const std::string& AKey, int32_t& ASnapshotIndex,
                            uint64_t ASnapHandle = 0) {
    ASnapshotIndex = -1;
    TEntry* e = quietEntry(ASnapHandle);
    if (!e) return false;
    TVekGuard g(e->FSnapshots);
    ASnapshotIndex = VekFindStr(e->FStrDicts, dictIndex, AKey);
    return ASnapshotIndex >= 0;
  }
  // Changes one node's data in place; links and keys stay until the next fill.
  void PatchSnapshotNode(int32_t ASnapshotIndex, const std::function<D(const D&)>& AFunc, uint64_t ASnapHandle = 0) {
    if (!AFunc) return;
    TEntry* e = quietEntry(ASnapHandle);
    if (!e) return;
    TVekGuard g(e->FSnapshots);
    if (!e->has(ASnapshotIndex)) return;
    D d = AFunc(D(e->node(ASnapshotIndex).Data));
    if (!e->has(ASnapshotIndex)) return;
    // The maps keep the old keys until the next fill: a refresh in place would keep them
    // for good.
    if (e->FTakenSeq != 0 && !sameKeys(*e, e->node(ASnapshotIndex).Data, d)) e->FTakenSeq = 0;
    if (e->FTakenSeq != 0 && e->FPatched.size() >= size_t(e->NodeCount())) e->FTakenSeq = 0;  // bounded
    if (e->FTakenSeq != 0) e->FPatched.push_back(ASnapshotIndex);
    e->FSnapshots.slot(ASnapshotIndex).Data = std::move(d);
  }
  // Pre-order listing of the snapshot, every line preceded by CR LF, no indentation.
  std::string asSnapshotString(uint64_t ASnapHandle = 0) {
    TEntry* e = quietEntry(ASnapHandle);
    if (!e) return {};
    if (!FSnapshotAsString) return vektree::kNoSnapText;
    TVekGuard g(e->FSnapshots);
    if (e->FirstChildSnapshotIndex < 0) return vektree::kNoRoot;
    std::string text;
    std::vector<int32_t> stack;
    for (int32_t r = e->LastChildSnapshotIndex; e->has(r); r = e->node(r).PrevBrotherSnapshotIndex) stack.push_back(r);
    // Pre-order positions rise along every walk; the bound keeps a broken entry finite.
    for (int32_t steps = 0; !stack.empty() && steps <= e->NodeCount(); ++steps) {
      const int32_t i = stack.back();
      stack.pop_back();
      const std::string line = FSnapshotAsString(D(e->node(i).Data));  // a copy: the callback may re-enter
      if (!line.empty()) text += "\r\n" + line;
      for (int32_t c = e->node(i).LastChildSnapshotIndex; e->has(c); c = e->node(c).PrevBrotherSnapshotIndex)
        stack.push_back(c);
    }
    return text;
  }
  // The children of snapshot node AArrayIndex, copied in chain order.
  std::vector<D> childArrayInSnapshot(int32_t AArrayIndex, bool isFull, uint64_t ASnapHandle = 0) {
    std::vector<D> out;
    TEntry* e = quietEntry(ASnapHandle);
    if (!e) return out;
    TVekGuard g(e->FSnapshots);
    if (!e->has(AArrayIndex)) return out;
    out.reserve(size_t(std::max(0, e->node(AArrayIndex).ChildCount)));
    for (int32_t c = e->node(AArrayIndex).FirstChildSnapshotIndex; e->has(c) && int32_t(out.size()) < e->NodeCount();
         c = e->node(c).NextBrotherSnapshotIndex)
      out.push_back(outCopy(e->node(c).Data, isFull));
    return out;
  }
  // Fields are part of the interface inside the foundation (tests check invariants).
  TVekPool<P> FNodePool;
  vektree::TNodeTable FNodeInfo;
  std::vector<TVekTree<P>> FTreeArray;
  std::atomic<bool> FConfigLocked{false};
  std::vector<std::unique_ptr<TEntry>> FSnapshotEntries;  // entries never move once made
  std::function<D()> FSnapshotDataClearProc;
  std::function<D(const P&)> FTreeToSnapshotPro;
  std::function<bool(const P&, const D&)> FTreeMatchesSnapshotPro;
  std::function<void(const D&, P&)> FSnapshotToTreePro;
  std::function<D(const D&)> FSnapshotOutDataProcSimple;
  std::function<std::string(const D&)> FSnapshotAsString;
  std::vector<TSnapIntKeyProc> FSnapshotIntKeyProcs;
  std::vector<TSnapStrKeyProc> FSnapshotStrKeyProcs;
  TSnapStrKeyProc FNodeKeyAddrDataProc;
  TStrKeyProc FNodeKeyAddrProc;

 private:
  using TNodesPtr = std::shared_ptr<std::vector<TSnapshotNode>>;
  // Converts to a snapshot node, so that emplace_back builds the node's data straight in
  // the array instead of moving a large temporary there.
  struct TNodeMaker {
    const TVekSnapLinks& Links;
    const std::function<D(const P&)>& Copy;
    const P& Item;
    operator TSnapshotNode() const { return TSnapshotNode{Links, Copy(Item)}; }
  };
  enum TFamily { kParent, kFirstChild, kLastChild, kFirstBrother, kLastBrother, kPrevBrother, kNextBrother };
  static constexpr int32_t kNoRelative = INT32_MIN;

  struct TBothLocks {
    TVekArrayBase& FEntry;
    TVekArrayBase& FStructure;
    TBothLocks(TVekArrayBase& entry, TVekArrayBase& structure) : FEntry(entry), FStructure(structure) {
      vektree::LockBoth(entry, structure);
    }
    ~TBothLocks() {
      FStructure.FLock.Unlock();
      FEntry.FLock.Unlock();
    }
    TBothLocks(const TBothLocks&) = delete;
    TBothLocks& operator=(const TBothLocks&) = delete;
  };

  [[noreturn]] static void Raise(const char* text) { vektree::Raise(text); }
  TVekArray<P>& arr() { return FNodePool.FArray; }

  void releaseAll() {
    FTreeArray.clear();
    FNodeInfo.clear();
    std::vector<std::unique_ptr<TEntry>> entries;
    {
      std::lock_guard<std::mutex> g(FEntriesMutex);
      entries.swap(FSnapshotEntries);
    }
    for (auto& e : entries) e->FSnapshots.Finalize();
    std::lock_guard<std::mutex> g(FSpareMutex);
    FSpareNodes = {};
  }
  int32_t treePos(uint64_t h) const {
    if (h == 0) return FTreeArray.empty() ? -1 : 0;
    for (size_t k = 0; k < FTreeArray.size(); ++k)
      if (FTreeArray[k].Handle == h) return int32_t(k);
    return -1;
  }
  int32_t mustTree(uint64_t h) const {
    const int32_t pos = treePos(h);
    if (pos < 0) Raise(vektree::kInvalidTree);
    return pos;
  }
  bool inTree(int32_t n, uint64_t h) const {
    return vektree::InTable(FNodeInfo, n) && FNodeInfo[size_t(n)].IsUsed && FNodeInfo[size_t(n)].Handle == h &&
           h != 0;
  }
  int32_t treeOfNode(int32_t n) const {
    if (!vektree::InTable(FNodeInfo, n) || !FNodeInfo[size_t(n)].IsUsed || FNodeInfo[size_t(n)].Handle == 0) return -1;
    return treePos(FNodeInfo[size_t(n)].Handle);
  }
  int32_t parentOf(int32_t n) const { return vektree::InTable(FNodeInfo, n) ? FNodeInfo[size_t(n)].ParentIndex : -1; }
  TVekTree<P>& openForKeys(uint64_t h) {
    TVekTree<P>& t = FTreeArray[size_t(mustTree(h))];
    if (t.FConfigLocked) Raise(vektree::kTreeKeysLocked);
    return t;
  }
  // Key functions get a copy of the object pointer: one that re-enters may grow the pool.
  TVekNodeKeys keysOf(int32_t pos, int32_t n) {
    const TVekTree<P>& t = FTreeArray[size_t(pos)];
    return VekComputeKeys(t.FIntKeyProcs, t.FIntDicts, t.FStrKeyProcs, t.FStrDicts, P(arr().slot(n)));
  }
  std::vector<TVekNodeKeys> keysOfAll(int32_t pos, const std::vector<int32_t>& nodes) {
    std::vector<TVekNodeKeys> keys;
    keys.reserve(nodes.size());
    for (int32_t n : nodes) keys.push_back(keysOf(pos, n));
    return keys;
  }
  int32_t takeSlot() {
    const int32_t n = FNodePool.getOneNullIndexLocked();
    vektree::SizeTable(FNodeInfo, arr().Count());
    return n;
  }
  // A slot holding data, with its keys computed; on any error the slot goes back.
  std::pair<int32_t, TVekNodeKeys> takeFilled(int32_t pos, const P& data) {
    const int32_t n = takeSlot();
    try {
      FNodePool.FillItemLocked(n, data);
      return {n, keysOf(pos, n)};
    } catch (...) {
      FNodePool.FreeSlotLocked(n);
      throw;
    }
  }
  void placeNew(int32_t n, uint64_t h, int32_t parent) {
    TVekTreeNodeInfo& e = FNodeInfo[size_t(n)];
    e = TVekTreeNodeInfo{};
    e.Handle = h;
    e.IsUsed = true;
    e.ParentIndex = parent;
  }
  void enterNew(TVekTree<P>& t, int32_t n, const TVekNodeKeys& keys) {
    VekEnterKeys(t.FIntDicts, t.FStrDicts, keys, n);
    ++t.NodeCount;
    t.FConfigLocked = true;
  }
  int32_t insertBeside(int32_t b, const P& data, uint64_t h, bool after) {
    TVekGuard g(arr());
    const int32_t pos = mustTree(h);
    const uint64_t th = FTreeArray[size_t(pos)].Handle;
    if (!vektree::InTable(FNodeInfo, b)) Raise(vektree::kBrotherInvalid);
    if (FNodeInfo[size_t(b)].Handle != th) Raise(vektree::kBrotherOtherTree);
    const auto [n, keys] = takeFilled(pos, data);
    placeNew(n, th, FNodeInfo[size_t(b)].ParentIndex);
    TVekTree<P>& t = FTreeArray[size_t(pos)];
    vektree::LinkBeside(FNodeInfo, t, b, n, after);
    enterNew(t, n, keys);
    return n;
  }
  void move(int32_t a, int32_t b, bool after) {
    if (a == b) return;
    TVekGuard g(arr());
    if (!vektree::InTable(FNodeInfo, a)) return;
    const int32_t pos = treePos(FNodeInfo[size_t(a)].Handle);
    if (FNodeInfo[size_t(a)].Handle == 0 || pos < 0) return;
    vektree::MoveBeside(FNodeInfo, &FTreeArray[size_t(pos)], a, b, after);
  }
  // A slot back on the free list, entry free; no callback runs on its object.
  void release(int32_t n) {
    vektree::FreeEntry(FNodeInfo, n);
    FNodePool.FreeSlotLocked(n);
  }
  void releaseWithKeys(int32_t pos, const std::vector<int32_t>& order, const std::vector<TVekNodeKeys>& keys) {
    TVekTree<P>* t = pos >= 0 ? &FTreeArray[size_t(pos)] : nullptr;
    for (size_t k = 0; k < order.size(); ++k) {
      if (t) {
        VekRemoveKeys(t->FIntDicts, t->FStrDicts, keys[k], order[k], false);
        --t->NodeCount;
      }
      release(order[k]);
    }
  }
  void releaseNodes(int32_t pos, const std::vector<int32_t>& order) {
    releaseWithKeys(pos, order, pos >= 0 ? keysOfAll(pos, order) : std::vector<TVekNodeKeys>(order.size()));
  }
  int32_t relative(TFamily f, int32_t n, uint64_t h) {
    TVekGuard g(arr());
    const int32_t pos = treePos(h);
    if (pos < 0) return kNoRelative;
    const TVekTree<P>& t = FTreeArray[size_t(pos)];
    if (f == kFirstChild && n == -1) return t.FRootIndex;
    if (!inTree(n, t.Handle)) return kNoRelative;
    const TVekTreeNodeInfo& e = FNodeInfo[size_t(n)];
    switch (f) {
      case kParent:
        return e.ParentIndex;
      case kFirstChild:
        return e.FirstChildIndex;
      case kLastChild:
        return e.LastChildIndex;
      case kFirstBrother:
        return e.ParentIndex < 0 ? t.FRootIndex : FNodeInfo[size_t(e.ParentIndex)].FirstChildIndex;
      case kLastBrother:
        return e.ParentIndex < 0 ? vektree::LastRootLevel(FNodeInfo, t) : FNodeInfo[size_t(e.ParentIndex)].LastChildIndex;
      case kPrevBrother:
        return e.PrevBrotherIndex;
      case kNextBrother:
        return e.NextBrotherIndex;
    }
    return kNoRelative;
  }
  bool answer(int32_t r, int32_t& index, P& node) {
    node = P{};
    if (r == kNoRelative) {
      index = -1;
      return false;
    }
    index = r;
    if (r >= 0) FNodePool.nodeByIndex(r, node);
    return r >= 0;
  }
  // A map entry counts only while it names a node in use in that very tree.
  template <typename Tree, typename Find>
  bool lookUp(int32_t& index, P& node, Tree&& tree, Find&& find) {
    index = -1;
    node = P{};
    TVekGuard g(arr());
    const int32_t pos = tree();
    if (pos < 0) return false;
    const int32_t n = find(FTreeArray[size_t(pos)]);
    if (!inTree(n, FTreeArray[size_t(pos)].Handle)) return false;
    index = n;
    node = arr().slot(n);
    return true;
  }
  template <typename F>
  void setLocked(F& field, F value, const char* text) {
    if (FConfigLocked) Raise(text);
    field = std::move(value);
  }

  // ---- snapshot entries ----
  size_t entryCount() {
    std::lock_guard<std::mutex> g(FEntriesMutex);
    return FSnapshotEntries.size();
  }
  bool entryNamed(uint64_t h) {
    std::lock_guard<std::mutex> g(FEntriesMutex);
    for (const auto& e : FSnapshotEntries)
      if (e->Handle == h) return true;
    return false;
  }
  TEntry* entryAt(uint64_t h, int32_t* position = nullptr) {
    std::lock_guard<std::mutex> g(FEntriesMutex);
    for (size_t k = 0; k < FSnapshotEntries.size(); ++k)
      if (h == 0 || FSnapshotEntries[k]->Handle == h) {
        if (position) *position = int32_t(k);
        return FSnapshotEntries[k].get();
      }
    return nullptr;
  }
  TEntry* entryByPosition(int32_t position) {
    std::lock_guard<std::mutex> g(FEntriesMutex);
    return position >= 0 && size_t(position) < FSnapshotEntries.size() ? FSnapshotEntries[size_t(position)].get()
                                                                        : nullptr;
  }
  TEntry* quietEntry(uint64_t h) { return entryAt(h); }
  TEntry& strictEntry(uint64_t h, const char* noneText) {
    TEntry* e = entryAt(h);
    if (!e) Raise(h == 0 ? noneText : vektree::kInvalidSnap);
    return *e;
  }
  void refuseUnderStructureLock() {
    if (arr().FLock.IsLockedByMe()) Raise(vektree::kUnderStructureLock);
  }
  D outCopy(const D& data, bool full) {
    return full || !FSnapshotOutDataProcSimple ? data : FSnapshotOutDataProcSimple(data);
  }
  void fillKeys(const std::vector<TSnapshotNode>& nodes, std::vector<TVekIntDict>& ints, std::vector<TVekStrDict>& strs) {
    if (ints.empty() && strs.empty()) return;
    for (size_t k = 0; k < nodes.size(); ++k)
      VekEnterKeys(ints, strs, VekComputeKeys(FSnapshotIntKeyProcs, ints, FSnapshotStrKeyProcs, strs, nodes[k].Data),
                   int32_t(k));
  }
  // The entry lock is held. Returns the old nodes, for the caller to release later.
  TNodesPtr install(TEntry& e, std::vector<TSnapshotNode>&& nodes, const TVekSnapRoots& roots,
                    std::vector<TVekIntDict>&& ints, std::vector<TVekStrDict>&& strs) {
    TNodesPtr fresh = std::make_shared<std::vector<TSnapshotNode>>(std::move(nodes));
    const int32_t n = int32_t(fresh->size());
    e.FSnapshots.SwapStorage(fresh);
    e.FSnapshots.FCount.store(n, std::memory_order_release);
    e.setRoots(roots);
    e.FIntDicts.swap(ints);
    e.FStrDicts.swap(strs);
    e.FTakenSeq = 0;
    e.FPatched.clear();
    return fresh;
  }
  bool sameKeys(const TEntry& e, const D& a, const D& b) {
    if (e.FIntDicts.empty() && e.FStrDicts.empty()) return true;
    const TVekNodeKeys ka = VekComputeKeys(FSnapshotIntKeyProcs, e.FIntDicts, FSnapshotStrKeyProcs, e.FStrDicts, a);
    const TVekNodeKeys kb = VekComputeKeys(FSnapshotIntKeyProcs, e.FIntDicts, FSnapshotStrKeyProcs, e.FStrDicts, b);
    return ka.Ints.size() == kb.Ints.size() && ka.Strs.size() == kb.Strs.size() &&
           std::equal(ka.Ints.begin(), ka.Ints.end(), kb.Ints.begin()) &&
           std::equal(ka.Strs.begin(), ka.Strs.end(), kb.Strs.begin());
  }
  // TakeSnapshot's refresh in place; false (the entry untouched) when it does not apply.
  bool refreshInPlace(TEntry& e, uint64_t AHandle) {
    TBothLocks both(e.FSnapshots, arr());
    const int32_t pos = treePos(AHandle);
    if (pos < 0) return false;
    if (e.FTakenSeq == 0 || e.FTakenSeq != e.FFillSeq || e.FTakenTree != FTreeArray[size_t(pos)].Handle) return false;
    std::vector<TVekSnapLinks> links;
    std::vector<int32_t> from;
    TVekSnapRoots roots;
    vektree::BuildSnapshotLinks(FNodeInfo, FTreeArray[size_t(pos)].FRootIndex, links, from, roots);
    const int32_t n = e.NodeCount();
    // No equality operator on the links: snapshot arrays would then compare nodes by links alone.
    const auto same = [](const auto& a, const auto& b) {
      return a.FirstChildSnapshotIndex == b.FirstChildSnapshotIndex && a.LastChildSnapshotIndex == b.LastChildSnapshotIndex &&
             a.ChildCount == b.ChildCount;
    };
    if (int32_t(links.size()) != n || !same(roots, e.roots())) return false;
    for (int32_t k = 0; k < n; ++k) {
      const TVekSnapLinks& l = links[size_t(k)];
      const TVekSnapLinks& s = e.node(k);
      if (!same(l, s) || l.SnapshotIndex != s.SnapshotIndex || l.ParentSnapshotIndex != s.ParentSnapshotIndex ||
          l.PrevBrotherSnapshotIndex != s.PrevBrotherSnapshotIndex || l.NextBrotherSnapshotIndex != s.NextBrotherSnapshotIndex)
        return false;
    }
    std::vector<char> patched(size_t(n), 0);
    for (int32_t k : e.FPatched)
      if (e.has(k)) patched[size_t(k)] = 1;
    // Every new copy is made before the first is stored: a callback that raises leaves the
    // entry as it was. Past this point nothing falls back, so no callback runs twice.
    std::vector<std::pair<int32_t, D>> fresh;
    bool keysChanged = false;
    for (int32_t k = 0; k < n; ++k) {
      const P& node = arr().slot(from[size_t(k)]);
      if (!patched[size_t(k)] && FTreeMatchesSnapshotPro(node, e.node(k).Data)) continue;
      D d = FTreeToSnapshotPro(node);
      keysChanged = keysChanged || !sameKeys(e, e.node(k).Data, d);
      fresh.emplace_back(k, std::move(d));
    }
    for (auto& [k, d] : fresh) e.FSnapshots.slot(k).Data = std::move(d);
    if (keysChanged) {  // the maps as a rebuild fills them
      std::vector<TVekIntDict> ints(e.FIntMapCount);
      std::vector<TVekStrDict> strs(e.FStrMapCount);
      for (int32_t k = 0; k < n && !(ints.empty() && strs.empty()); ++k)
        VekEnterKeys(ints, strs, VekComputeKeys(FSnapshotIntKeyProcs, ints, FSnapshotStrKeyProcs, strs, e.node(k).Data), k);
      e.FIntDicts.swap(ints);
      e.FStrDicts.swap(strs);
    }
    e.FPatched.clear();
    e.FFillSeq = e.FTakenSeq = ++FFillSeq;
    return true;
  }
  // A rebuild fills the array the one before it replaced: its memory is mapped already,
  // where a fresh array of large nodes would fault in every page again.
  std::vector<TSnapshotNode> takeSpareNodes() {
    std::lock_guard<std::mutex> g(FSpareMutex);
    return std::exchange(FSpareNodes, {});
  }
  // Only storage nothing else shares (an entry copy may share it) is emptied and kept.
  void keepSpareNodes(TNodesPtr old) {
    if (!old || old.use_count() != 1) return;
    std::vector<TSnapshotNode> nodes = std::move(*old);
    old.reset();
    nodes.clear();
    std::lock_guard<std::mutex> g(FSpareMutex);
    if (nodes.capacity() > FSpareNodes.capacity()) FSpareNodes.swap(nodes);
  }
  void clearEntry(TEntry& e) {
    e.FTakenSeq = 0;
    e.FPatched.clear();
    e.FSnapshots.Clear();
    VekEmptyDicts(e.FIntDicts, e.FStrDicts);
    e.setRoots(TVekSnapRoots{});
  }
  // Keys from the top ancestor down to n, joined by "|" (an empty key adds no
  // separator while nothing has been gathered below it).
  template <typename Key, typename Parent>
  static std::string path(int32_t n, Key&& key, Parent&& parent) {
    std::string text;
    for (int32_t i = n, steps = 0; i >= 0 && steps < 1'000'000; i = parent(i), ++steps) {
      if (!text.empty()) text.insert(0, "|");
      text.insert(0, key(i));
    }
    return text;
  }
  template <typename TreeKey, typename SnapKey>
  bool samePath(TEntry& e, int32_t t, int32_t s, const TreeKey& treeKey, const SnapKey& snapKey) {
    for (int32_t steps = 0; steps <= e.NodeCount(); ++steps) {
      if (!vektree::InTable(FNodeInfo, t) || !e.has(s)) return false;
      if (treeKey(arr().slot(t)) != snapKey(e.node(s).Data)) return false;
      t = FNodeInfo[size_t(t)].ParentIndex;
      s = e.node(s).ParentSnapshotIndex;
      if (t < 0 && s < 0) return true;
      if (t < 0 || s < 0) return false;
    }
    return false;
  }

  std::mutex FEntriesMutex;  // guards the list of entries, never held while calling out
  std::mutex FSpareMutex;    // guards FSpareNodes only
  std::vector<TSnapshotNode> FSpareNodes;
  std::atomic<uint64_t> FFillSeq{0};
};
