// The fast mouse drag: the host's drag handler starts and ends it on the main thread; the
// draw thread moves the dragged element's boxes without a layout. The drag fields are
// read and written under the page's drag lock only.
#include <algorithm>
#include <string>

#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// The caches above a released element were drawn without it: the next frame flags them.
// An earlier release no frame has taken yet is kept, not overwritten.
void releaseFastDrag(TDragState& d) {
  if (d.FDragFastDomID.empty()) return;
  std::string& last = d.FDragReleaseDomID;
  if (!last.empty() && last != d.FDragFastDomID &&
      std::find(d.FDragReleaseEarlier.begin(), d.FDragReleaseEarlier.end(), last) == d.FDragReleaseEarlier.end())
    d.FDragReleaseEarlier.push_back(last);
  last = d.FDragFastDomID;
}

}  // namespace

// Another element takes over: the one dragged so far is released as at the end of a drag,
// else the caches above it would keep leaving it out.
void TWebHtml::prepareMouseDragFast(const std::string& domID) {
  if (domID.empty()) return;
  changeDragState([&](TDragState& d) {
    if (d.FDragFastDomID != domID) {
      releaseFastDrag(d);
      d.FDragBackdropReady = d.FDragAncestorsCleared = false;
    }
    d.FDragFastDomID = domID;
  });
}

// FSkipDrawDomID belongs to the draw thread, which empties it after every element pass;
// the main thread leaves it alone.
void TWebHtml::endMouseDragFast() {
  changeDragState([](TDragState& d) {
    releaseFastDrag(d);
    d.FDragFastDomID.clear();
    d.FDragBackdropReady = d.FDragAncestorsCleared = false;
  });
}

bool TWebHtml::isFastDragDom(const std::string& domID) {
  const std::string fast = dragState().FDragFastDomID;
  return !fast.empty() && asciiSameText(fast, domID);
}

bool TWebHtml::isLiveMouseDragMove(const std::string& domID, const std::string& key) {
  if (key != "left" && key != "top" && key != "pos" && key != "transform") return false;
  const std::string fast = dragState().FDragFastDomID;
  return !fast.empty() && fast == domID;
}

void TWebHtml::applyMouseDragCssPos(const std::string& domID, const std::string& key, const std::string& value) {
  if (domID.empty()) return;
  if (key == "pos") {
    const size_t bar = value.find('|');
    if (bar == std::string::npos) return;
    applyMouseDragCssPos(domID, "left", value.substr(0, bar));
    applyMouseDragCssPos(domID, "top", value.substr(bar + 1));
    return;
  }
  const bool left = key == "left";
  if (!left && key != "top") return;
  TDom* dom = g_domTree.findDomInTree(domID);
  if (!dom) return;
  double number = 0;
  if (!TextToFloat(value, number)) number = 0;
  TDom* parent = dom->parentInTree();
  const float origin = parent ? (left ? parent->drawStyle.FWorkArea.left : parent->drawStyle.FWorkArea.top) : 0;
  TDomStyle& style = dom->drawStyle;
  if (left) {
    const float now = float(origin + number);
    const float d = now - style.FShowArea.left;
    style.FShowArea.left = now;
    style.FFullArea.left += d;
    style.FWorkArea.left += d;
    shiftDomDescendants(dom, d, 0);
  } else {
    const float now = float(origin + number);
    const float d = now - style.FShowArea.top;
    style.FShowArea.top = now;
    style.FFullArea.top += d;
    style.FWorkArea.top += d;
    shiftDomDescendants(dom, 0, d);
  }
}

void TWebHtml::shiftDomDescendants(TDom* dom, float dx, float dy) {
  if (!dom || (dx == 0 && dy == 0)) return;
  for (int32_t index : g_domTree.childIndexes(dom->FTreeNodeIndex)) {
    TDom* child = g_domTree.domInTree(index);
    if (!child) continue;
    for (TDomStyleArea* a : {&child->drawStyle.FShowArea, &child->drawStyle.FFullArea, &child->drawStyle.FWorkArea})
      a->left += dx, a->top += dy;
    shiftDomDescendants(child, dx, dy);
  }
}

void TWebHtml::dropDragBackdrop() {
  changeDragState([](TDragState& d) {
    if (d.FDragBackdropReady) d.FDragBackdropReady = d.FDragAncestorsCleared = false;
  });
}

bool TWebHtml::inDraggedElement(TDom* dom, const std::string& fastID) {
  if (fastID.empty()) return false;
  for (TDom* e = dom; e; e = e->parentInTree())
    if (asciiSameText(e->base.ID, fastID)) return true;
  return false;
}
