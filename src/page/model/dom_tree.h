#pragma once
// TDomTree: the one element tree (g_domTree). The draw thread owns the live tree:
// it builds, changes, lays out and draws live records and publishes a flat snapshot
// at the end of a tick that changed elements. Every other thread reads elements by
// id from the snapshot and patches single values into it.
//
// Locks: the published snapshot's lock before the store lock, always. Snapshot reads
// and patches hold the snapshot lock across resolving the id and copying or
// replacing the node, so both see one publication. No snapshot operation may run
// while the caller holds lockTree.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/vek_tree.h"
#include "page/model/dom.h"

struct TDomTree {
  TVekTreeLink<PTDom, TDom> FDomTree;
  uint64_t FDomBackgroundUpdate = 0;
  int32_t FDomBackgroundUpdateNodeIndex = -1;
  uint64_t FDomParentHtmlSnapshotHandel = 0;
  uint64_t FSnapshotHandle = 0;
  // Off: every publication rebuilds the snapshot and every write-back copies each element
  // whole, instead of only what changed (the results are the same; for comparisons).
  std::atomic<bool> FCopyChangedOnly{true};

  void init();
  void Finalize();

  // ---- live tree (draw thread) ----
  PTDom findDomInTree(const std::string& id);
  PTDom findDomInTree(const TDom* dom, const std::string& id);
  PTDom domInTree(int32_t treeNodeIndex);
  PTDom ParentForDomInTree(int32_t treeNodeIndex);
  PTDom ParentForDomInTree(const std::string& domID);
  bool isAncestorInTree(int32_t indexA, int32_t indexB);
  bool isChildDomByIDInTree(const std::string& pDomID, const std::string& cDomID);
  int32_t rootNodeIndexB() const { return FDomBackgroundUpdateNodeIndex; }
  PTDom rootB();
  PTDom addChildNULLNode(int32_t AParentIndex);
  void updateDict(int32_t treeNodeIndex);
  void moveChildBefore(int32_t nodeIndex, int32_t brotherIndex);
  void moveChildAfter(int32_t nodeIndex, int32_t brotherIndex);
  void deleteChildNode(int32_t treeNodeIndex);
  void deleteChildNode(const std::string& dom_id);
  void deleteChildNodeAndSelf(int32_t treeNodeIndex);
  void deleteChildNodeAndSelf(const std::string& dom_id);
  void clearTree();
  bool lockTree();
  void unlockTree();
  std::string asTreeString();
  std::vector<int32_t> childIndexes(int32_t treeNodeIndex);
  // childIndexes into `out` (emptied first), for walks that would otherwise allocate a list
  // per element.
  void childIndexesInto(int32_t treeNodeIndex, std::vector<int32_t>& out);
  // Single steps along a sibling chain (-1 at its end), for walks that stop early.
  int32_t prevSiblingIndex(int32_t treeNodeIndex);
  int32_t lastChildIndex(int32_t treeNodeIndex);

  // ---- snapshot (any thread) ----
  TDom getDomInSnapshot(const std::string& id, bool isFull);
  int32_t getSnapshotNodeIndex(const std::string& domId);
  TDom ParentForDomInSnapshot(const std::string& domID, bool isFull);
  TDom snapshotRoot();
  std::vector<TDom> childDomsInSnapshot(const std::string& id);
  void TakeSnapshot();
  // The published values written back into the live elements of the same id; the elements
  // below keepChildrenOf (when given) keep their own, as a work page just put there does.
  void copySnapshotDataToTree(const std::string& keepChildrenOf = "");
  std::string asSnapshotString();
  uint64_t copySnapshot();

  // ---- form queries over the snapshot (any thread) ----
  std::string getInputDataByName(const std::string& name, const std::string& rootDomID);
  std::string getInputCashDataByName(const std::string& name, const std::string& rootDomID);

  // ---- snapshot patches ----
  // The first two and the chart patches need the live element; the first two copy
  // live values and so run on the draw thread.
  void patchImageViewFrameToSnapshot(const std::string& domID);
  void patchImageViewFrameRateToSnapshot(const std::string& domID, int32_t frameRate);
  void patchDrawStyleToSnapshot(const std::string& domID);
  void patchInputValueToSnapshot(const std::string& domID, const std::string& value);
  void patchInputIdsToSnapshot(const std::string& domID, const std::string& ids);
  void patchChartOptionToSnapshot(const std::string& domID, const std::string& value);
  void patchChartStateToSnapshot(const std::string& domID, const std::string& value);

  // ---- page snapshots (page host) ----
  // Saved snapshots form a stack: opening a child page pushes the published snapshot,
  // closing it pops the newest back into publication.
  void saveSnapshotForParentHtmlDom();
  void copySnapshotFromParentHtmlDom();
  void keepRuntimeDisplayOnClose();
  // After the page under a closed child page was parsed again: its elements take back the texts
  // a script had set (the restored snapshot's), where the markup's text is no template; the
  // texts lost otherwise were the top bar's user name and the home page's figures.
  void keepRuntimeTextOnClose();
  size_t parentHtmlSnapshotDepth();

 private:
  bool liveNode(int32_t treeNodeIndex);
  void patchNode(const std::string& domID, bool needsLive, const std::function<void(TDom&)>& change);
  void collectInputs(const std::string& rootDomID, const std::string& name, bool cashForm, std::string& out,
                     int32_t& budget);
  TVekSnapshotEntry<TDom>* FPublished = nullptr;  // the published entry; entries never move
  std::vector<uint64_t> FParentSlots;  // saved-snapshot entries; the first is FDomParentHtmlSnapshotHandel
  size_t FParentDepth = 0;             // slots in use
  std::recursive_mutex FParentLock;
};

extern TDomTree g_domTree;

// The children of a node as childIndexes lists them, held in a buffer this thread keeps for
// the depth of the walk: the layout walks every element's children, often several times a
// pass, and a fresh list each time cost an allocation. Scopes must nest (one per level of a
// recursive walk); the list is what the tree held when the scope began.
class TChildIndexList {
 public:
  explicit TChildIndexList(int32_t treeNodeIndex);
  ~TChildIndexList();
  TChildIndexList(const TChildIndexList&) = delete;
  TChildIndexList& operator=(const TChildIndexList&) = delete;
  const int32_t* begin() const { return FList->data(); }
  const int32_t* end() const { return FList->data() + FList->size(); }
  size_t size() const { return FList->size(); }
  int32_t operator[](size_t i) const { return (*FList)[i]; }

 private:
  std::vector<int32_t>* FList;
};
