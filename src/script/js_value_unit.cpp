#include "script/js_value_unit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {
// Never re-entered: giving back releases it before walking children.
std::mutex& poolLock() {
  static std::mutex m;
  return m;
}
std::vector<PTJsValueUnit>& freeList() {
  static std::vector<PTJsValueUnit>* list = new std::vector<PTJsValueUnit>();  // nodes outlive everything
  return *list;
}
// Never re-entered by one thread: the per-thread depth absorbs nesting.
std::mutex& storeLock() {
  static std::mutex* m = new std::mutex();  // outlives thread_local destructors at exit
  return *m;
}
thread_local int32_t heldDepth = 0;
}  // namespace

void scriptStoreLock() {
  if (heldDepth > 0) {
    ++heldDepth;
    return;
  }
  storeLock().lock();
  heldDepth = 1;
}

void scriptStoreUnlock() {
  if (heldDepth <= 0) return;
  if (--heldDepth == 0) storeLock().unlock();
}

bool isValidJsValueUnit(const TJsValueUnit* node) {
  return node != nullptr && reinterpret_cast<uintptr_t>(node) > 0xFFFF && node->magic == kJsValueUnitMagic;
}

PTJsValueUnit getOnePTJsValueUnitFromPool() {
  TScriptStoreGuard store;
  PTJsValueUnit node = nullptr;
  {
    std::lock_guard<std::mutex> g(poolLock());
    if (!freeList().empty()) {
      node = freeList().back();
      freeList().pop_back();
      node->inPool = false;
    }
  }
  if (node == nullptr) return new TJsValueUnit();  // never freed
  node->kind = 0;
  node->key.clear();
  node->Value.clear();
  node->model = 0;
  node->watch = false;
  for (PTJsValueUnit c : node->data) returnOnJsValueToPool(c);  // children taken out in the pool stay owned
  node->data.clear();
  return node;
}

void returnOnJsValueToPool(PTJsValueUnit node) {
  // An explicit stack: a deep tree built from page text must not overflow the call stack.
  // A node joins the free list after its former children, so the node given back is the
  // first to come out again. It keeps its child list's storage for its next use.
  TScriptStoreGuard store;
  std::vector<std::pair<PTJsValueUnit, bool>> pending;  // (node, children already given back)
  if (node != nullptr) pending.emplace_back(node, false);
  while (!pending.empty()) {
    const auto [n, childrenBack] = pending.back();
    if (childrenBack) {
      pending.pop_back();
      std::lock_guard<std::mutex> g(poolLock());
      freeList().push_back(n);
      continue;
    }
    {
      std::lock_guard<std::mutex> g(poolLock());
      if (n->inPool) {
        pending.pop_back();
        continue;
      }
      n->inPool = true;
    }
    pending.back().second = true;
    const size_t first = pending.size();
    for (PTJsValueUnit c : n->data)
      if (c != nullptr) pending.emplace_back(c, false);
    std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());  // the first child goes back first
    n->data.clear();
    n->key.clear();
    n->Value.clear();
    n->model = 0;
    n->kind = 0;
    n->watch = false;
    n->generation = n->generation == 0xFFFFFFFFu ? 1u : n->generation + 1;
  }
}

size_t jsValuePoolFreeCount() {
  std::lock_guard<std::mutex> g(poolLock());
  return freeList().size();
}

void TJsValueUnit::clear() {
  Value.clear();
  kind = 0;
  std::vector<PTJsValueUnit> old;
  old.swap(data);
  for (PTJsValueUnit c : old) returnOnJsValueToPool(c);
}

namespace {
void copyNode(TJsValueUnit& to, const TJsValueUnit& v, bool isChild, int depth) {
  to.model = v.model;
  to.kind = v.kind;
  if (isChild) to.key = v.key;
  to.Value = v.Value;
  to.watch = v.watch;
  // Trees are built depth-bounded by the parser; a path walk could go deeper, so cut
  // there rather than overflow the stack.
  if (depth >= 1024) return;
  const std::vector<PTJsValueUnit> kids = v.data;  // v may be an ancestor of to
  for (PTJsValueUnit c : kids) {
    if (!isValidJsValueUnit(c)) continue;
    PTJsValueUnit n = getOnePTJsValueUnitFromPool();
    copyNode(*n, *c, true, depth + 1);
    to.data.push_back(n);
  }
}
}  // namespace

void TJsValueUnit::copyFrom(const TJsValueUnit& v, bool isChild) {
  if (&v == this) return;
  copyNode(*this, v, isChild, 0);
}
