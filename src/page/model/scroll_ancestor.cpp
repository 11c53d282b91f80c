/*
 * Climbs from a copy of the element through parents fetched by value from the tree snapshot, with
 * one loop serving both axes through a pointer to the overflow field to test.
 */
#include "page/model/scroll_ancestor.h"

#include "page/model/dom_tree.h"

namespace {

constexpr int kExamined = 64;  // the element and 63 ancestors

TDom clearedDom() {
  TDom d;
  d.initNotAddrData();
  return d;
}

TDom findScrollAncestor(const TDom& element, std::string TDomStyle::*overflow) {
  TDom cur = element;
  for (int step = 0; step < kExamined && cur.notNull(); ++step) {
    if (cur.base.LabelName == "div" && cur.drawStyle.*overflow == "auto") return cur;
    // An empty or root ParentID goes through parentInSnapshot instead of the lookup by ID; a null
    // parent ends the loop at notNull.
    TDom parent = !cur.ParentID.empty() && cur.ParentID != kRootDomID ? g_domTree.getDomInSnapshot(cur.ParentID, true)
                                                                       : cur.parentInSnapshot(true);
    if (parent.base.ID == kRootDomID) break;
    cur = std::move(parent);
  }
  return clearedDom();
}

}  // namespace

TDom findScrollAncestorY(const TDom& element) { return findScrollAncestor(element, &TDomStyle::overflow_y); }
TDom findScrollAncestorX(const TDom& element) { return findScrollAncestor(element, &TDomStyle::overflow_x); }
