/*
 * Links, unlinks and splices doubly linked lists whose nodes are entries of one shared vector,
 * named by index, with -1 for no neighbour. Each operation updates the neighbours, the list's ends
 * and its count together, so they agree again on return. A node must be out of its old list before
 * it is linked, because linking overwrites its entry.
 */
#include "foundation/vek_link_core.h"

#include "foundation/vek_types.h"

namespace veklink {
// Never returns, so callers can use an index right after the check that would have raised.
void Raise(const char* text) { throw TVekArrayException(text); }

namespace {
// Indexes are not checked here: callers must rule out -1 before asking for an entry.
TVekLinkNodeInfo& vekLinkCoreAt(std::vector<TVekLinkNodeInfo>& info, int32_t i) { return info[size_t(i)]; }
}  // namespace

void LinkAtHead(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t n) {
  const int32_t h = list.FHeadIndex;
  vekLinkCoreAt(info, n) = {list.Handle, h, -1};
  if (h >= 0) vekLinkCoreAt(info, h).PrevIndex = n;
  list.FHeadIndex = n;
  // In an empty list the new node becomes both ends.
  if (list.FTailIndex < 0) list.FTailIndex = n;
  ++list.NodeCount;
}

void LinkAtTail(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t n) {
  const int32_t e = list.FTailIndex;
  vekLinkCoreAt(info, n) = {list.Handle, -1, e};
  if (e >= 0) vekLinkCoreAt(info, e).NextIndex = n;
  list.FTailIndex = n;
  if (list.FHeadIndex < 0) list.FHeadIndex = n;
  ++list.NodeCount;
}

void LinkBeside(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t target, int32_t n, bool after) {
  if (after) {
    // The old successor is read before the target's link is overwritten. Putting 6 after 4 in 4, 9
    // gives q = 9, then 4, 6, 9.
    const int32_t q = vekLinkCoreAt(info, target).NextIndex;
    vekLinkCoreAt(info, n) = {list.Handle, q, target};
    vekLinkCoreAt(info, target).NextIndex = n;
    if (q < 0)
      list.FTailIndex = n;
    else
      vekLinkCoreAt(info, q).PrevIndex = n;
  } else {
    const int32_t p = vekLinkCoreAt(info, target).PrevIndex;
    vekLinkCoreAt(info, n) = {list.Handle, target, p};
    vekLinkCoreAt(info, target).PrevIndex = n;
    if (p < 0)
      list.FHeadIndex = n;
    else
      vekLinkCoreAt(info, p).NextIndex = n;
  }
  ++list.NodeCount;
}

void Unlink(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t n) {
  const int32_t p = vekLinkCoreAt(info, n).PrevIndex;
  const int32_t q = vekLinkCoreAt(info, n).NextIndex;
  if (p >= 0) vekLinkCoreAt(info, p).NextIndex = q;
  if (q >= 0) vekLinkCoreAt(info, q).PrevIndex = p;
  // Removing the only node finds p and q both -1, which leaves both ends at -1.
  if (list.FHeadIndex == n) list.FHeadIndex = q;
  if (list.FTailIndex == n) list.FTailIndex = p;
  --list.NodeCount;
  // Clears the list's handle too, so the node no longer counts as a member.
  vekLinkCoreAt(info, n) = {};
}

// The source must not be empty, since its ends are used as indexes unchecked. Splicing 7, 8 after
// node 1 of the list 1, 2 gives 1, 7, 8, 2 with a count of 4.
void Splice(TVekLinkHead& list, TVekLinkHead& source, std::vector<TVekLinkNodeInfo>& info, int32_t t, bool after) {
  const int32_t s = source.FHeadIndex;
  const int32_t e = source.FTailIndex;
  if (after) {
    const int32_t q = vekLinkCoreAt(info, t).NextIndex;
    vekLinkCoreAt(info, t).NextIndex = s;
    vekLinkCoreAt(info, s).PrevIndex = t;
    if (q >= 0) {
      vekLinkCoreAt(info, e).NextIndex = q;
      vekLinkCoreAt(info, q).PrevIndex = e;
    } else {
      // With no successor, t was the tail, so the source's last node takes over that end.
      list.FTailIndex = e;
      vekLinkCoreAt(info, e).NextIndex = -1;
    }
  } else {
    const int32_t p = vekLinkCoreAt(info, t).PrevIndex;
    vekLinkCoreAt(info, e).NextIndex = t;
    vekLinkCoreAt(info, t).PrevIndex = e;
    if (p >= 0) {
      vekLinkCoreAt(info, p).NextIndex = s;
      vekLinkCoreAt(info, s).PrevIndex = p;
    } else {
      list.FHeadIndex = s;
      vekLinkCoreAt(info, s).PrevIndex = -1;
    }
  }
  // Only the moved nodes change hands; the target's own nodes already bear its handle.
  for (int32_t i = s, k = 0; i >= 0 && k < source.NodeCount; i = vekLinkCoreAt(info, i).NextIndex, ++k)
    vekLinkCoreAt(info, i).Handle = list.Handle;
  // The source's own head record still holds its old ends and count; the caller has to discard it.
  list.NodeCount += source.NodeCount;
}

void ResetHead(TVekLinkHead& list) { list = TVekLinkHead{}; }

void SyncNodeInfo(std::vector<TVekLinkNodeInfo>& info, int32_t slotCount) {
  // Growing may move the entries, so references into the vector do not outlive this call;
  // shrinking drops the entries of the highest slots.
  info.resize(size_t(slotCount < 0 ? 0 : slotCount));
}

std::string InfoLine(const TVekLinkHead& list) {
  return " hwd=" + std::to_string(list.Handle) + "   FHeadIndex=" + std::to_string(list.FHeadIndex) +
         "   FTailIndex=" + std::to_string(list.FTailIndex) + "   NodeCount=" + std::to_string(list.NodeCount);
}

std::string ListHeader(const TVekLinkHead& list) {
  // The signed cast shows a handle with its top bit set as a negative number, whereas InfoLine
  // prints it uncast.
  return "TVekArrayLink - Handle: " + std::to_string(int64_t(list.Handle)) +
         ", Head: " + std::to_string(list.FHeadIndex) + ", Tail: " + std::to_string(list.FTailIndex) +
         ", Count: " + std::to_string(list.NodeCount) + ", Active: " + vekBoolText(list.Active);
}

std::string SlotLine(int32_t slot, const TVekLinkHead& list) {
  return "\r\n--- 链表 " + std::to_string(slot) + " --- Handle: " + std::to_string(int64_t(list.Handle)) +
         ", Head: " + std::to_string(list.FHeadIndex) + ", Tail: " + std::to_string(list.FTailIndex) +
         ", Count: " + std::to_string(list.NodeCount);
}

std::string StoreHeader(size_t slots, int32_t nodes, int32_t idle) {
  return "TVekArrayLink - 链表数量: " + std::to_string(slots) + ", 总节点数: " + std::to_string(nodes) +
         ", 空闲节点数: " + std::to_string(idle);
}
}  // namespace veklink
