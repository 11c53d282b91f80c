/*
 * Keeps a forest of nodes in one flat table where parents, children and brothers refer to each
 * other by index, with -1 for no link. The linking routines set both directions of a brother link
 * and the parent's or tree head's end indexes together, so forward and backward walks agree.
 * ChildCount is adjusted by the public link and unlink calls, not by the shared splice and detach
 * steps, which lets a reorder leave it unchanged. NodeCount is only printed here, so callers
 * maintain it. The subtree walks use explicit stacks instead of recursion, so depth does not
 * consume the call stack.
 */
#include "foundation/vek_tree_core.h"

#include <algorithm>

#include "foundation/vek_types.h"

namespace vektree {
void Raise(const char* text) { throw TVekArrayException(text); }

namespace {
TVekTreeNodeInfo& at(TNodeTable& t, int32_t i) { return t[size_t(i)]; }
const TVekTreeNodeInfo& at(const TNodeTable& t, int32_t i) { return t[size_t(i)]; }
// Every walk stops after as many steps as the table has entries: the links are
// kept acyclic, and a walk must not run forever even if a callback broke them.
size_t bound(const TNodeTable& t) { return t.size() + 1; }
// Pushes the children of n onto a stack last to first, so they pop first to last.
template <typename Push>
void pushChildrenReversed(const TNodeTable& t, int32_t n, Push&& push) {
  size_t steps = 0;
  for (int32_t c = at(t, n).LastChildIndex; InTable(t, c) && ++steps < bound(t); c = at(t, c).PrevBrotherIndex) push(c);
}
}  // namespace

// A negative count is clamped first, because converting it to size_t would ask for an enormous
// table.
void SizeTable(TNodeTable& t, int32_t slots) { t.resize(size_t(slots < 0 ? 0 : slots)); }

// The sign test comes before the cast, so a -1 link counts as outside the table. That is how the
// walks here end.
bool InTable(const TNodeTable& t, int32_t n) { return n >= 0 && size_t(n) < t.size(); }

// The head stores no last root, so this walks the whole root chain. An empty tree returns its
// negative FRootIndex.
int32_t LastRootLevel(const TNodeTable& t, const TVekTreeHead& tree) {
  int32_t last = tree.FRootIndex;
  size_t steps = 0;
  while (InTable(t, last) && at(t, last).NextBrotherIndex >= 0 && ++steps < bound(t)) last = at(t, last).NextBrotherIndex;
  return last;
}

// The ParentIndex of n is not written here, so the caller must have set it to match parent.
void LinkLastChild(TNodeTable& t, TVekTreeHead& tree, int32_t parent, int32_t n) {
  if (parent < 0) {
    if (tree.FRootIndex < 0) {
      tree.FRootIndex = n;
    } else {
      const int32_t last = LastRootLevel(t, tree);
      at(t, last).NextBrotherIndex = n;
      at(t, n).PrevBrotherIndex = last;
    }
    return;
  }
  // This reference stays valid because nothing below resizes the table.
  TVekTreeNodeInfo& p = at(t, parent);
  if (p.LastChildIndex < 0) {
    p.FirstChildIndex = n;
  } else {
    at(t, p.LastChildIndex).NextBrotherIndex = n;
    at(t, n).PrevBrotherIndex = p.LastChildIndex;
  }
  p.LastChildIndex = n;
  ++p.ChildCount;
}

namespace {
// Into the chain next to b, under b's parent; n is out of any chain, and the parent's count is
// left alone. A root-level n placed first needs the tree.
void spliceBeside(TNodeTable& t, TVekTreeHead* tree, int32_t b, int32_t n, bool after) {
  const int32_t p = at(t, b).ParentIndex;
  at(t, n).ParentIndex = p;
  if (after) {
    // The old neighbour is saved before b's link is overwritten. With no neighbour on that side, n
    // becomes the parent's new end child.
    const int32_t r = at(t, b).NextBrotherIndex;
    at(t, n).PrevBrotherIndex = b;
    at(t, n).NextBrotherIndex = r;
    at(t, b).NextBrotherIndex = n;
    if (r >= 0)
      at(t, r).PrevBrotherIndex = n;
    else if (p >= 0)
      at(t, p).LastChildIndex = n;
  } else {
    const int32_t q = at(t, b).PrevBrotherIndex;
    at(t, n).PrevBrotherIndex = q;
    at(t, n).NextBrotherIndex = b;
    at(t, b).PrevBrotherIndex = n;
    if (q >= 0)
      at(t, q).NextBrotherIndex = n;
    else if (p >= 0)
      at(t, p).FirstChildIndex = n;
    else
      tree->FRootIndex = n;
  }
}
}  // namespace

void LinkBeside(TNodeTable& t, TVekTreeHead& tree, int32_t b, int32_t n, bool after) {
  spliceBeside(t, &tree, b, n, after);
  // The splice does not change b's parent, so it can still be read from b afterwards.
  const int32_t p = at(t, b).ParentIndex;
  if (p >= 0) ++at(t, p).ChildCount;
}

namespace {
// Out of the chain, leaving the parent's count alone.
void detach(TNodeTable& t, TVekTreeHead* tree, int32_t a) {
  // All three links are read before any change. ParentIndex is kept, and a's own children stay
  // attached to it.
  const int32_t q = at(t, a).PrevBrotherIndex;
  const int32_t r = at(t, a).NextBrotherIndex;
  const int32_t p = at(t, a).ParentIndex;
  if (q >= 0)
    at(t, q).NextBrotherIndex = r;
  else if (p >= 0)
    at(t, p).FirstChildIndex = r;
  else if (tree && tree->FRootIndex == a)
    tree->FRootIndex = r;
  if (r >= 0)
    at(t, r).PrevBrotherIndex = q;
  else if (p >= 0)
    at(t, p).LastChildIndex = q;
  at(t, a).PrevBrotherIndex = -1;
  at(t, a).NextBrotherIndex = -1;
}
}  // namespace

void Unlink(TNodeTable& t, TVekTreeHead& tree, int32_t a) {
  const int32_t p = at(t, a).ParentIndex;
  detach(t, &tree, a);
  if (p >= 0) --at(t, p).ChildCount;
}

bool MoveBeside(TNodeTable& t, TVekTreeHead* tree, int32_t a, int32_t b, bool after) {
  if (!InTable(t, a) || !InTable(t, b)) return false;
  const TVekTreeNodeInfo& na = at(t, a);
  const TVekTreeNodeInfo& nb = at(t, b);
  if (!na.IsUsed || !nb.IsUsed || na.ParentIndex != nb.ParentIndex || na.Handle != nb.Handle) return false;
  const int32_t p = na.ParentIndex;
  if (p < 0 && !tree) return false;
  // Already being in the requested place also returns false. This is tested before detach, which
  // would erase the links it compares.
  if (after ? nb.NextBrotherIndex == a : na.NextBrotherIndex == b) return false;
  // Detaching first gives the splice a closed chain: with brothers 3, 5, 8, moving 8 before 5
  // leaves 3, 5 and then gives 3, 8, 5.
  detach(t, tree, a);
  spliceBeside(t, tree, b, a, after);
  return true;
}

std::vector<int32_t> Chain(const TNodeTable& t, int32_t first) {
  std::vector<int32_t> out;
  ChainInto(t, first, out);
  return out;
}

void ChainInto(const TNodeTable& t, int32_t first, std::vector<int32_t>& out) {
  out.clear();
  for (int32_t c = first; InTable(t, c) && out.size() < bound(t); c = at(t, c).NextBrotherIndex) out.push_back(c);
}

// Each node is stacked twice: the first pop stacks it again as expanded beneath its children, the
// second emits it. For node 1 with children 2 and 3 the output is 2, 3, 1. Results are appended
// without clearing out, and entries already there count towards the limit.
void SubtreePostOrder(const TNodeTable& t, int32_t n, std::vector<int32_t>& out) {
  std::vector<std::pair<int32_t, bool>> stack{{n, false}};
  while (!stack.empty() && out.size() < bound(t)) {
    const auto [i, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      out.push_back(i);
      continue;
    }
    stack.emplace_back(i, true);
    pushChildrenReversed(t, i, [&](int32_t c) { stack.emplace_back(c, false); });
  }
}

// Resets only this entry; brothers and parent would still point at it, so unlink it first.
void FreeEntry(TNodeTable& t, int32_t n) { at(t, n) = TVekTreeNodeInfo{}; }

bool IsBelow(const TNodeTable& t, int32_t parent, int32_t child) {
  size_t steps = 0;
  // Starts at the child's parent, so a node is not below itself.
  for (int32_t i = at(t, child).ParentIndex; InTable(t, i) && ++steps < bound(t); i = at(t, i).ParentIndex)
    if (i == parent) return true;
  return false;
}

void BuildSnapshotLinks(const TNodeTable& t, int32_t root, std::vector<TVekSnapLinks>& links,
                        std::vector<int32_t>& from, TVekSnapRoots& roots) {
  links.clear();
  from.clear();
  roots = TVekSnapRoots{};
  std::vector<std::pair<int32_t, int32_t>> stack;  // (tree node, parent position)
  const std::vector<int32_t> top = Chain(t, root);
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, -1);
  while (!stack.empty() && links.size() < t.size()) {
    const auto [node, q] = stack.back();
    stack.pop_back();
    // The position is the next free slot in links. A parent is appended before its children are
    // stacked, so links[q] already exists. If root A has children B and C, followed by root D,
    // they get positions 0, 1, 2 and 3; C's previous brother is 1 and D's is 0.
    const int32_t pos = int32_t(links.size());
    TVekSnapLinks l;
    l.SnapshotIndex = pos;
    l.ParentSnapshotIndex = q;
    l.ChildCount = at(t, node).ChildCount;
    int32_t& last = q < 0 ? roots.LastChildSnapshotIndex : links[size_t(q)].LastChildSnapshotIndex;
    if (last < 0) {
      (q < 0 ? roots.FirstChildSnapshotIndex : links[size_t(q)].FirstChildSnapshotIndex) = pos;
    } else {
      links[size_t(last)].NextBrotherSnapshotIndex = pos;
      l.PrevBrotherSnapshotIndex = last;
    }
    // Must come before push_back: last may refer into links, and growing the vector can move its
    // elements.
    last = pos;
    if (q < 0) ++roots.ChildCount;
    links.push_back(l);
    from.push_back(node);
    pushChildrenReversed(t, node, [&](int32_t c) { stack.emplace_back(c, pos); });
  }
}

// Levels are relative to start, which gets 0 even when it lies deep in its tree. A start outside
// the table gives an empty result.
std::vector<std::pair<int32_t, int32_t>> PreOrder(const TNodeTable& t, int32_t start, bool wholeChain) {
  std::vector<std::pair<int32_t, int32_t>> out, stack;
  if (!InTable(t, start)) return out;
  if (wholeChain) {
    const std::vector<int32_t> top = Chain(t, start);
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, 0);
  } else {
    stack.emplace_back(start, 0);
  }
  while (!stack.empty() && out.size() < bound(t)) {
    const auto [i, level] = stack.back();
    stack.pop_back();
    out.emplace_back(i, level);
    // level is copied into the capture because C++17 lambdas cannot capture a structured binding
    // directly.
    pushChildrenReversed(t, i, [&, level = level](int32_t c) { stack.emplace_back(c, level + 1); });
  }
  return out;
}

namespace {
// The handle is printed as signed, so one with its top bit set appears negative.
std::string treeFields(const TVekTreeHead& tree) {
  return "Handle: " + std::to_string(int64_t(tree.Handle)) + ", Root: " + std::to_string(tree.FRootIndex) +
         ", NodeCount: " + std::to_string(tree.NodeCount) + ", Active: " + vekBoolText(tree.Active);
}
}  // namespace

std::string TreeHeader(const TVekTreeHead& tree, size_t snapshotCount) {
  return "TVekTreeLink - " + treeFields(tree) + ", SnapshotCount: " + std::to_string(snapshotCount);
}

std::string StructureHeader(size_t trees, int32_t nodes, int32_t idle) {
  return "TVekTreeLink - 树数量: " + std::to_string(trees) + ", 总节点数: " + std::to_string(nodes) +
         ", 空闲节点数: " + std::to_string(idle);
}

// The line break leads the text, so lines can be appended directly after a header.
std::string TreeLine(size_t position, const TVekTreeHead& tree) {
  return "\r\n--- 树 " + std::to_string(position) + " --- " + treeFields(tree);
}
}  // namespace vektree
