#pragma once
// The flat snapshot records of TVekTreeLink<P,D>.
//
// An entry's node array is a TVekArray: its tag and lock are the entry's. Every
// read and write of an entry holds that lock for the whole operation; nodes are
// copied whole, and no reference into an entry is handed out.
#include <cstdint>
#include <vector>

#include "foundation/vek_array.h"
#include "foundation/vek_keys.h"
#include "foundation/vek_tree_core.h"

template <typename D>
struct TVekTreeSnapshotNode : TVekSnapLinks {
  D Data{};
};

template <typename D>
struct TVekSnapshotEntry {
  uint64_t Handle = 0;
  bool Active = false;
  TVekArray<TVekTreeSnapshotNode<D>> FSnapshots;
  int32_t FirstChildSnapshotIndex = -1;
  int32_t LastChildSnapshotIndex = -1;
  int32_t ChildCount = 0;
  std::vector<TVekIntDict> FIntDicts;
  std::vector<TVekStrDict> FStrDicts;
  // How many maps of each kind the entry has: fixed when it is made, so readable without the lock.
  size_t FIntMapCount = 0;
  size_t FStrMapCount = 0;
  // The newest fill in the structure's order of fills; a rebuild prepared before a
  // later fill (or clear) is dropped instead of installed over it.
  uint64_t FFillSeq = 0;
  // Set by a fill from a tree, for refreshing that fill in place: the tree, the fill's
  // FFillSeq (0: no refresh) and the positions patched since (each patched copy is
  // rebuilt whatever it holds).
  uint64_t FTakenTree = 0;
  uint64_t FTakenSeq = 0;
  std::vector<int32_t> FPatched;

  int32_t NodeCount() const { return FSnapshots.Count(); }
  // The entry lock is held.
  const TVekTreeSnapshotNode<D>& node(int32_t i) { return FSnapshots.slot(i); }
  bool has(int32_t i) const { return i >= 0 && i < FSnapshots.Count(); }
  TVekSnapRoots roots() const { return {FirstChildSnapshotIndex, LastChildSnapshotIndex, ChildCount}; }
  void setRoots(const TVekSnapRoots& r) {
    FirstChildSnapshotIndex = r.FirstChildSnapshotIndex;
    LastChildSnapshotIndex = r.LastChildSnapshotIndex;
    ChildCount = r.ChildCount;
  }
};
