// The page's element drawing caches: which elements have one, marking them dirty from a
// changed element upwards, the hit regions they replay, image views and the work-area
// patch state. The pixel side (capture, blit, scratch bitmaps) is in dc_pixels.cpp.
#include <algorithm>

#include "foundation/vek_types.h"
#include "page/engine/box_shadow.h"
#include "page/engine/tip_cache.h"
#include "page/engine/web_html.h"
#include "page/model/css_transform.h"
#include "page/model/dom_tree.h"
#include "page/model/style_text.h"
#include "platform/dom_cache.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {
constexpr const char* kLeftMenu = "leftmenu";

bool isScrollContainer(const TDom* dom) {
  return dom->base.LabelName == "div" && (dom->drawStyle.overflow_y == "auto" || dom->drawStyle.overflow_x == "auto");
}
}  // namespace

// ---- store access ----

PTDomCacheDraw TWebHtml::findDC(const std::string& key) {
  for (auto& [k, entry] : FDCCache)
    if (k == key) return entry;
  return nullptr;
}

// Creates the entry on first request and appends it, so the store keeps creation order, which
// blitDCCachesTo paints in. An empty key gives null.
PTDomCacheDraw TWebHtml::getDC(const std::string& key) {
  if (key.empty()) return nullptr;
  if (PTDomCacheDraw entry = findDC(key)) return entry;
  PTDomCacheDraw entry = newDomCacheDraw(key);
  FDCCache.emplace_back(key, entry);
  return entry;
}

// A draggable element has its own cache; elements below one do not, because their pixels travel
// with it. Others need both the DC flag and an id that isUserDomID accepts. A button with DC set
// inside a draggable card fails at the first ancestor. The upward search ends after 64 levels.
bool TWebHtml::domUsesDC(TDom* dom) {
  if (!dom || dom->base.ID.empty()) return false;
  if (dom->drawStyle.FMouseDrag) return true;
  TDom* up = dom->parentInTree();
  for (int level = 0; up && level < 64; ++level, up = up->parentInTree())
    if (up->drawStyle.FMouseDrag) return false;
  return dom->DC && isUserDomID(dom->base.ID);
}

// ---- marking dirty ----

void TWebHtml::markDCDirtyFromDomID(const std::string& domID, bool ancestors, bool dirtyOverflowCanvas,
                                    bool skipStart) {
  if (domID.empty()) return;
  TDom* dom = g_domTree.findDomInTree(domID);
  const bool menulist = domID == "menulist";
  if (menulist)
    WriteLog(std::string("markDCDirtyFromDomID menulist: found=") + vekBoolText(dom != nullptr) +
                 " web=" + pageFileName() + " tick=" + std::to_string(TickCount64()),
             kLeftMenu, 2);
  // A change of an element that no flagged cache covers would leave the composed page
  // stale: the next frame draws in full.
  bool flagged = false, insideDrag = false;
  const TDragState drag = dragState();
  const auto walk = [&] {
    for (TDom* e = dom; e; e = e->parentInTree()) {
      // With a ready backdrop the walk ends at the dragged element and leaves everything above it
      // unmarked. Without one the element itself is passed over, but its ancestors still contain
      // its pixels and are marked when ancestors is true.
      if (!drag.FDragFastDomID.empty() && asciiSameText(e->base.ID, drag.FDragFastDomID)) {
        insideDrag = drag.FDragBackdropReady;
        if (drag.FDragBackdropReady || !ancestors) return;
        continue;
      }
      const bool isStart = e->base.ID == domID;
      if (isStart && skipStart) {
        if (!ancestors) return;
        continue;
      }
      // A canvas holds the pixels of what is inside it, so an ancestor's canvas is marked as well.
      // The start element's own canvas is marked only if the caller asks, since its contents may
      // be unchanged.
      if (isScrollContainer(e) && (dirtyOverflowCanvas || !isStart))
        if (PTDomCacheDraw canvas = getDC(overflowCanvasKey(e->base.ID))) canvas->needRedraw = flagged = true;
      if (domUsesDC(e)) {
        if (PTDomCacheDraw entry = getDC(e->base.ID)) entry->needRedraw = flagged = true;
        if (asciiSameText(e->base.ID, "workroot")) forceWorkrootRepaint();
        if (menulist) WriteLog("markDCDirtyFromDomID menulist -> marked DC node=" + e->base.ID, kLeftMenu, 2);
      }
      if (!ancestors) return;
    }
  };
  walk();
  // flagged also stays false when skipStart without ancestors left nothing to visit. An id that is
  // not in the tree changes nothing here.
  if (dom && !flagged) FPageComposeValid = false;
  // A change outside the dragged element alters what lies behind it, so the stored backdrop no
  // longer fits.
  if (dom && !insideDrag && drag.FDragBackdropReady) dropDragBackdrop();
}

// Marks own caches from the element up to and including stopAtDomID; scroll canvases are not
// touched. When the stop is the work area, the changed id is queued as a patch instead of forcing
// a full repaint. If the stop is not met, the walk runs to the root and queues nothing.
void TWebHtml::markDCDirtyFromDomIDUpTo(const std::string& domID, const std::string& stopAtDomID) {
  if (domID.empty()) return;
  const TDragState drag = dragState();
  TDom* dom = g_domTree.findDomInTree(domID);
  if (dom && drag.FDragBackdropReady && !inDraggedElement(dom, drag.FDragFastDomID)) dropDragBackdrop();
  for (TDom* e = dom; e; e = e->parentInTree()) {
    const bool isStop = asciiSameText(e->base.ID, stopAtDomID);
    if (!drag.FDragFastDomID.empty() && asciiSameText(e->base.ID, drag.FDragFastDomID)) {
      if (drag.FDragBackdropReady || isStop) return;
      continue;
    }
    if (domUsesDC(e))
      if (PTDomCacheDraw entry = getDC(e->base.ID)) entry->needRedraw = true;
    if (isStop) {
      if (asciiSameText(stopAtDomID, "workroot")) queueWorkrootPatch(domID);
      return;
    }
  }
}

// Marks the caches and canvases around the element, beginning at its parent; its own entry keeps
// its state. findDC is used so that ancestors without a cache do not gain one. An id that is not
// in the tree still invalidates the composed page and the work area.
void TWebHtml::dirtyDCsAbove(const std::string& domID) {
  if (domID.empty()) return;
  FComposeIsFrame = false;
  FPageComposeValid = false;
  forceWorkrootRepaint();
  TDom* dom = g_domTree.findDomInTree(domID);
  for (TDom* up = dom ? dom->parentInTree() : nullptr; up; up = up->parentInTree()) {
    if (PTDomCacheDraw entry = findDC(up->base.ID)) entry->needRedraw = true;
    if (up->base.LabelName == "div" &&
        (asciiSameText(up->drawStyle.overflow_y, "auto") || asciiSameText(up->drawStyle.overflow_x, "auto")))
      if (PTDomCacheDraw canvas = findDC(overflowCanvasKey(up->base.ID))) canvas->needRedraw = true;
  }
}

void TWebHtml::invalidateAllDC() {
  FComposeIsFrame = false;
  FWrForce = true;
  FPageComposeValid = false;
  dropDragBackdrop();
  // The dragged element's entry keeps its pixels and regions, so it can go on being moved by
  // blitting while the rest is redrawn.
  const std::string fast = dragState().FDragFastDomID;
  PTDomCacheDraw spared = fast.empty() ? nullptr : findDC(fast);
  for (auto& [key, entry] : FDCCache) {
    if (!entry || entry == spared) continue;
    entry->needRedraw = true;
    if (entry->vclLink != 0) g_vcllink.clearLink(entry->vclLink);
  }
}

void TWebHtml::markPicturesNeedRecheck() { FPictureRecheck.store(1); }

void TWebHtml::freeAllDCCache() {
  FComposeIsFrame = false;
  forceWorkrootRepaint();
  FPageComposeValid = false;
  freeListScratch();
  freeTipCache();
  WriteLog("freeAllDCCache recycle web=" + pageFileName() + " count=" + std::to_string(FDCCache.size()) +
               " tick=" + std::to_string(TickCount64()),
           kLeftMenu, 2);
  std::vector<std::pair<std::string, PTDomCacheDraw>> doomed;
  // The store is emptied before the first entry is disposed, so no look-up can return an entry
  // that is being disposed.
  doomed.swap(FDCCache);
  for (auto& [key, entry] : doomed) disposeDomCacheDraw(entry);
}

// ---- bounds ----

namespace {
// Grows rect by the element and its subtree, carrying the transforms down. display none drops the
// whole subtree, while an element without size adds nothing itself but its children are still
// visited, since they may have boxes of their own.
void visualBounds(TDom* dom, const TMatrix& parentMatrix, TRectF& rect, bool& found) {
  if (!dom || asciiSameText(dom->drawStyle.FDisplay, "none")) return;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  TRectF box = show.asRectF();
  TMatrix running = parentMatrix;
  TMatrix own;
  // The transform origin is worked out from the plain box; the shadow is added afterwards and must
  // not shift it. The own transform is applied before those of the ancestors, the same order
  // drawDomWithTransform uses.
  if (CssTransformWithOrigin(dom->drawStyle.transform, dom->drawStyle.FTransformOrigin, box, own))
    running = own * parentMatrix;
  if (show.width > 0 && show.height > 0) {
    if (!asciiSameText(dom->base.LabelName, "bubble")) {
      const TBoxShadow s = parseBoxShadow(dom->drawStyle.FBoxShadow);
      if (s.ok) {
        // The shadow can only enlarge the box. With offsetX 4 and blur 10 the left edge moves by
        // -6 and the right by 14; with offsetX 20 and blur 5 the left stays and the right moves by
        // 25.
        box.Left += std::min(s.offsetX - s.blur, 0.0f);
        box.Top += std::min(s.offsetY - s.blur, 0.0f);
        box.Right += std::max(s.offsetX + s.blur, 0.0f);
        box.Bottom += std::max(s.offsetY + s.blur, 0.0f);
      }
    }
    const TRectF mapped = TransformRect(box, running);
    if (!found) {
      rect = mapped;
      found = true;
    } else {
      rect.Left = std::min(rect.Left, mapped.Left);
      rect.Top = std::min(rect.Top, mapped.Top);
      rect.Right = std::max(rect.Right, mapped.Right);
      rect.Bottom = std::max(rect.Bottom, mapped.Bottom);
    }
  }
  for (int32_t child : g_domTree.childIndexes(dom->FTreeNodeIndex))
    visualBounds(g_domTree.domInTree(child), running, rect, found);
}
}  // namespace

void TWebHtml::domVisualBounds(TDom* dom, TRectF& rect, bool& found) {
  visualBounds(dom, TMatrix::Identity(), rect, found);
}

// ---- hit regions ----

uint64_t TWebHtml::currentVclLink() {
  if (!g_htmlVcls) return 0;
  // 0 means no write link is set; the background update list is then the target. Callers treat a
  // final 0 as no target.
  const uint64_t write = g_htmlVcls->VclWriteLink();
  return write != 0 ? write : g_htmlVcls->VclBackgroundUpdate();
}

void TWebHtml::replayDCVcls(PTDomCacheDraw entry, TDom* dom) {
  if (!entry || !dom || entry->vclLink == 0 || !FupdateVclInThisDraw || !g_htmlVcls) return;
  // The regions belong to the element's position at capture, so they move by the distance since:
  // captured at left 100 and now at 130, each shifts by 30.
  const float dx = dom->drawStyle.FShowArea.left - entry->snapShowLeft;
  const float dy = dom->drawStyle.FShowArea.top - entry->snapShowTop;
  // Each region is copied, so the recorded list keeps its capture position and the next replay
  // starts from it again instead of adding up shifts.
  for (THtmlVcl vcl : g_vcllink.asArray(entry->vclLink)) {
    if (vcl.hitPolygon.empty()) {
      vcl.area.left += dx, vcl.area.top += dy;
      vcl.editarea.left += dx, vcl.editarea.top += dy;
    } else {
      vcl.transformHit(TMatrix::Translation(dx, dy));
    }
    g_htmlVcls->addOrEditVcl(vcl);
  }
}

void TWebHtml::replayOverflowCanvasVcls(uint64_t link, TDom* dom, float offsetX, float offsetY) {
  if (link == 0 || !dom || !FupdateVclInThisDraw || !g_htmlVcls) return;
  const TDomStyleArea& work = dom->drawStyle.FWorkArea;
  const TRectF view{work.left + offsetX, work.top + offsetY, work.left + offsetX + work.width,
                    work.top + offsetY + work.height};
  // Canvas positions are relative to the work area's corner, so adding that corner and subtracting
  // the scroll gives page positions. With work.top 40, scroll 200 and no offset, sy is -160 and a
  // region at canvas top 260 lands at 100.
  const float sx = work.left + offsetX - dom->drawStyle.domdata.overflow_x_value;
  const float sy = work.top + offsetY - dom->drawStyle.domdata.overflow_y_value;
  for (THtmlVcl vcl : g_vcllink.asArray(link)) {
    if (vcl.hitPolygon.empty()) {
      TDomStyleArea& a = vcl.area;
      const float oldLeft = a.left, oldTop = a.top;
      a.left += sx, a.top += sy;
      const float right = a.left + a.width, bottom = a.top + a.height;
      if (right <= view.Left || bottom <= view.Top || a.left >= view.Right || a.top >= view.Bottom) continue;
      const float left = std::max(a.left, view.Left), top = std::max(a.top, view.Top);
      const float w = std::min(right, view.Right) - left, h = std::min(bottom, view.Bottom) - top;
      if (w <= 0 || h <= 0) continue;
      // The edit area follows the area's left and top, clip included.
      vcl.editarea.left += left - oldLeft;
      vcl.editarea.top += top - oldTop;
      a.left = left, a.top = top, a.width = w, a.height = h;
      g_htmlVcls->addOrEditVcl(vcl);
    } else {
      vcl.transformHit(TMatrix::Translation(sx, sy));
      vcl.hitPolygon = ClipPolygonToRect(vcl.hitPolygon, view);
      if (vcl.hitPolygon.size() < 3) continue;
      const TRectF b = PolygonBounds(vcl.hitPolygon);
      vcl.area.left = b.Left, vcl.area.top = b.Top, vcl.area.width = b.Width(), vcl.area.height = b.Height();
      g_htmlVcls->addOrEditVcl(vcl);
    }
  }
}

// ---- scroll canvases and image views ----

std::string TWebHtml::overflowCanvasKey(const std::string& domID) {
  if (domID.empty()) return {};
  if (TDom* dom = g_domTree.findDomInTree(domID)) {
    // The suffix keeps the canvas apart from the element's own cache and names the scrolling axes:
    // "list" scrolling both ways gives "list#ovxy". A change of overflow style can therefore lead
    // to another entry. An unknown id gets the vertical suffix.
    const bool x = dom->drawStyle.overflow_x == "auto", y = dom->drawStyle.overflow_y == "auto";
    if (x && y) return domID + "#ovxy";
    if (x) return domID + "#ovx";
  }
  return domID + "#ovy";
}

namespace {
void findImageViews(TDom* dom, const std::string& id, bool insideWork, TDom*& outside, TDom*& inside) {
  if (!dom || (outside && inside)) return;
  const bool work = insideWork || asciiSameText(dom->base.ID, "workroot");
  if (dom->base.ID == id && asciiSameText(dom->base.LabelName, "imageview") && !dom->FImages.empty()) {
    // Only ancestors count: the element's own id is not "workroot" here.
    TDom*& slot = insideWork ? inside : outside;
    if (!slot) slot = dom;
  }
  for (int32_t child : g_domTree.childIndexes(dom->FTreeNodeIndex))
    findImageViews(g_domTree.domInTree(child), id, work, outside, inside);
}
}  // namespace

TDom* TWebHtml::findImageViewDom(const std::string& domID) {
  if (domID.empty()) return nullptr;
  TDom* outside = nullptr;
  TDom* inside = nullptr;
  findImageViews(g_domTree.rootB(), domID, false, outside, inside);
  TDom* found = outside ? outside : inside;
  // Later look-ups of the id in the live tree find this element.
  if (found) g_domTree.updateDict(found->FTreeNodeIndex);
  return found;
}

void TWebHtml::advanceImageViewFrame(const std::string& domID) {
  TDom* dom = findImageViewDom(domID);
  if (!dom || dom->FImages.empty()) return;
  const uint64_t now = TickCount64();
  ++dom->FImageIndex;
  if (dom->FImageIndex >= int32_t(dom->FImages.size()) || dom->FImageIndex < 0) dom->FImageIndex = 0;
  dom->FImageLastTick = now;
  markDCDirtyFromDomID(domID, false, true, false);
  g_domTree.patchImageViewFrameToSnapshot(domID);
}

// ---- work-area patch state ----

void TWebHtml::beginWorkrootPixelPatch() {
  FWrForce = FWrDraw = FWrConsume = FWrBackOverflow = false;
  FWrIdN = FWrClipN = FWrBackN = 0;
}

void TWebHtml::forceWorkrootRepaint() {
  // Single patches are pointless once everything is repainted; while the flag is set,
  // queueWorkrootPatch ignores new ids.
  FWrForce = true;
  FWrIdN = FWrClipN = 0;
}

void TWebHtml::queueWorkrootPatch(const std::string& domID) {
  if (FWrForce || domID.empty() || asciiSameText(domID, "workroot")) return;
  for (int32_t i = 0; i < FWrIdN; ++i)
    if (asciiSameText(FWrId[size_t(i)], domID)) return;
  // The queue does not grow. When its places are used up, a full repaint takes over, so no change
  // is lost.
  if (FWrIdN < int32_t(FWrId.size())) {
    FWrId[size_t(FWrIdN++)] = domID;
    return;
  }
  forceWorkrootRepaint();
}

