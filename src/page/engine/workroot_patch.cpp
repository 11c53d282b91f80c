// The work-area patch's decisions: whether the work area's cache is the only dirty one,
// which queued elements can be patched, which elements a patch redraws and the backdrop
// rectangles it records, and the compose-dirty-only walk of a frame that starts from the
// composed page. The pixel copies are in page_compose.cpp.
#include <algorithm>
#include <cmath>

#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"
#include "runtime/strings.h"

namespace {

// Compared without regard to case, unlike the LabelName and overflow tests below, which need the
// exact spelling.
bool displayNone(const TDom* dom) { return asciiSameText(dom->drawStyle.FDisplay, "none"); }

bool isWorkroot(const std::string& id) { return asciiSameText(id, "workroot"); }

}  // namespace

// Rounds a float rectangle outward to whole pixels and cuts it to a bitmap of width by height.
// With Left 10.4, Right 20.2 and width 100, x becomes 10 and w becomes 21 - 10 = 11. A rectangle
// wholly outside the bitmap gives a w or h of zero or less, so the caller must test both before
// using the block.
void TWebHtml::pixelBlock(const TRectF& r, int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w,
                          int32_t& h) {
  double fx = std::floor(double(r.Left)), fy = std::floor(double(r.Top));
  if (fx < 0) fx = 0;
  if (fy < 0) fy = 0;
  double fw = std::ceil(double(r.Right)) - fx, fh = std::ceil(double(r.Bottom)) - fy;
  if (fx + fw > width) fw = width - fx;
  if (fy + fh > height) fh = height - fy;
  x = int32_t(std::min(fx, double(INT32_MAX / 2)));
  y = int32_t(std::min(fy, double(INT32_MAX / 2)));
  // Clamped while still a double, because converting a value outside the int32_t range is
  // undefined. The -1 floor keeps an empty result recognisable.
  w = int32_t(std::clamp(fw, -1.0, double(INT32_MAX / 2)));
  h = int32_t(std::clamp(fh, -1.0, double(INT32_MAX / 2)));
}

// One dirty entry under another key settles the answer as false. Null and clean entries don't
// count, and with nothing dirty the answer is false too.
bool TWebHtml::onlyWorkrootDCDirty() {
  bool workDirty = false;
  for (auto& [key, entry] : FDCCache) {
    if (!entry || !entry->needRedraw) continue;
    if (!isWorkroot(key)) return false;
    workDirty = true;
  }
  return workDirty;
}

// Climbs from dom's parent until it meets the work area. A cached element or a scrolling div on
// the way ends the climb with false, because dom's pixels then pass through another surface first.
bool TWebHtml::isPatchableInWorkroot(TDom* dom) {
  if (!dom) return false;
  for (TDom* up = dom->parentInTree(); up; up = up->parentInTree()) {
    // Tested before domUsesDC, since the work area has a cache entry too and must not count as a
    // barrier.
    if (isWorkroot(up->base.ID)) return true;
    if (domUsesDC(up)) return false;
    if (up->base.LabelName == "div" && (up->drawStyle.overflow_y == "auto" || up->drawStyle.overflow_x == "auto"))
      return false;
  }
  return false;
}

// A patched element answers false even when it also contains another patched one.
// workrootPatchDecision depends on this to give such an element 0 instead of 2.
bool TWebHtml::isAncestorOfPatched(TDom* dom) {
  if (!dom) return false;
  const int32_t n = std::min(FWrIdN, int32_t(FWrNode.size()));
  for (int32_t i = 0; i < n; ++i)
    if (FWrNode[size_t(i)] == dom->FTreeNodeIndex) return false;
  for (int32_t i = 0; i < n; ++i)
    if (g_domTree.isAncestorInTree(dom->FTreeNodeIndex, FWrNode[size_t(i)])) return true;
  return false;
}

// An element takes part when it is patched itself, contains a patched one, or overlaps a patched
// area. The last case covers neighbours whose pixels lie in the area being redrawn.
bool TWebHtml::needsWorkrootPatchDraw(TDom* dom) {
  if (!dom) return false;
  const int32_t n = std::min(FWrIdN, int32_t(FWrNode.size()));
  for (int32_t i = 0; i < n; ++i)
    if (FWrNode[size_t(i)] == dom->FTreeNodeIndex) return true;
  if (isAncestorOfPatched(dom)) return true;
  const TDomStyleArea& s = dom->drawStyle.FShowArea;
  if (s.width <= 0 || s.height <= 0) return false;
  const float right = s.left + s.width, bottom = s.top + s.height;
  const int32_t clips = std::min(FWrClipN, int32_t(FWrClip.size()));
  for (int32_t i = 0; i < clips; ++i) {
    const TRectF& c = FWrClip[size_t(i)];
    // The comparisons are strict, so boxes that merely share an edge don't overlap: a box ending
    // at 50 misses a clip starting at 50.
    if (c.Left < right && s.left < c.Right && c.Top < bottom && s.top < c.Bottom) return true;
  }
  return false;
}

// Records dom's area, grown by one unit on each side and cut to FWrBox, which prepareWorkrootPatch
// must have set before. Results less than one unit wide or high are dropped.
void TWebHtml::addWorkrootBackRect(TDom* dom) {
  if (FWrBackOverflow || !dom) return;
  const TDomStyleArea& s = dom->drawStyle.FShowArea;
  TRectF r{s.left - 1, s.top - 1, s.left + s.width + 1, s.top + s.height + 1};
  r.Left = std::max(r.Left, FWrBox.Left);
  r.Top = std::max(r.Top, FWrBox.Top);
  r.Right = std::min(r.Right, FWrBox.Right);
  r.Bottom = std::min(r.Bottom, FWrBox.Bottom);
  if (r.Width() < 1 || r.Height() < 1) return;
  // Rectangles whose four edges all lie within half a unit of a recorded one count as the same,
  // which saves slots in the fixed list.
  for (int32_t i = 0; i < FWrBackN; ++i) {
    const TRectF& b = FWrBack[size_t(i)];
    if (std::fabs(b.Left - r.Left) <= 0.5f && std::fabs(b.Top - r.Top) <= 0.5f &&
        std::fabs(b.Right - r.Right) <= 0.5f && std::fabs(b.Bottom - r.Bottom) <= 0.5f)
      return;
  }
  // A full list raises the overflow flag, after which further calls return at once; the recorded
  // rectangles are then incomplete.
  if (FWrBackN < int32_t(FWrBack.size()))
    FWrBack[size_t(FWrBackN++)] = r;
  else
    FWrBackOverflow = true;
}

// Answers 1 for an element the patch doesn't touch, 2 for one that merely contains a patched
// element, and 0 for one to redraw. Only the 0 case records a backdrop rectangle.
int32_t TWebHtml::workrootPatchDecision(TDom* dom) {
  if (!needsWorkrootPatchDraw(dom)) return 1;
  if (isAncestorOfPatched(dom)) return 2;
  addWorkrootBackRect(dom);
  return 0;
}

// Fills FWrNode, FWrClip and FWrBox, which the other patch decisions read, and answers whether a
// patch is possible at all. One unsuitable element rejects the whole patch, possibly after some
// slots were written, so these fields mean something only after true.
bool TWebHtml::prepareWorkrootPatch(TDom* dom, int32_t bitmapWidth, int32_t bitmapHeight) {
  if (!dom || bitmapWidth <= 0 || bitmapHeight <= 0 || !isWorkroot(dom->base.ID)) return false;
  if (FWrForce || FWrIdN <= 0 || !drawDragState().FDragFastDomID.empty()) return false;
  PTDomCacheDraw entry = findDC("workroot");
  if (!entry || !entry->FCacheBmp || entry->cacheWidth <= 0 || entry->cacheHeight <= 0) return false;
  FWrClipN = 0;
  const int32_t n = std::min(FWrIdN, int32_t(FWrId.size()));
  for (int32_t i = 0; i < n; ++i) {
    TDom* e = g_domTree.findDomInTree(FWrId[size_t(i)]);
    if (!e || !isPatchableInWorkroot(e) || displayNone(e)) return false;
    const TDomStyleArea& s = e->drawStyle.FShowArea;
    // Written as a negated comparison so that a NaN size is rejected as well.
    if (!(s.width > 1 && s.height > 1)) return false;
    FWrNode[size_t(i)] = e->FTreeNodeIndex;
    FWrClip[size_t(FWrClipN++)] = s.asRectF();
  }
  if (FWrClipN == 0) return false;
  TRectF bounds{};
  bool found = false;
  domVisualBounds(dom, bounds, found);
  if (!found) return false;
  int32_t x, y, w, h;
  pixelBlock(bounds, bitmapWidth, bitmapHeight, x, y, w, h);
  if (w <= 0 || h <= 0) return false;
  // The work area must not have moved or changed size since its pixels were captured.
  if (x != entry->cacheLeft || y != entry->cacheTop || w != entry->cacheWidth || h != entry->cacheHeight) return false;
  FWrBox = TRectF{float(x), float(y), float(x + w), float(y + h)};
  return true;
}

// Returns false when the caller must draw dom in the ordinary way, and true when this step has
// dealt with dom and its subtree.
bool TWebHtml::composeDirtyOnlyStep(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX,
                                    float offsetY) {
  if (!FComposeDirtyOnly || FWrDraw || FDrawingOverflowCanvas || !dom || isWorkroot(dom->base.ID)) return false;
  const bool regions = FupdateVclInThisDraw && g_htmlVcls;
  if (domUsesDC(dom)) {
    // A clean cache needs no drawing, as its pixels are already in the composed page; at most its
    // regions are registered again.
    if (dcIsDirty(dom->base.ID)) return false;
    PTDomCacheDraw entry = findDC(dom->base.ID);
    if (regions && entry->vclLink != 0) {
      if (dom->drawStyle.FMouseDrag) {
        replayDCVcls(entry, dom);
      } else if (const uint64_t target = currentVclLink()) {
        g_vcllink.copyFrom(target, entry->vclLink);
      }
    }
    return true;
  }
  const bool shown = !displayNone(dom);
  if (regions && dom->parentInTree() && shown) {
    if (asciiSameText(dom->base.LabelName, "bubble")) {
      if (dom->drawStyle.FShowArea.width > 0 && dom->drawStyle.FShowArea.height > 0)
        g_htmlVcls->addOrEditVcl(*dom, offsetX, offsetY);
    } else {
      g_htmlVcls->addOrEditVcl(*dom, 0, 0);
    }
  }
  // A scroll container's contents live in its canvas: its regions come back from there,
  // moved by the scroll and clipped to the view, never from the children's unscrolled boxes.
  if (dom->base.LabelName == "div" && (dom->drawStyle.overflow_y == "auto" || dom->drawStyle.overflow_x == "auto")) {
    if (regions && shown) {
      const std::string key =
          dom->base.ID.empty() ? "ovy#" + std::to_string(dom->FTreeNodeIndex) : overflowCanvasKey(dom->base.ID);
      if (PTDomCacheDraw canvasEntry = findDC(key)) replayOverflowCanvasVcls(canvasEntry->vclLink, dom, offsetX, offsetY);
    }
    return true;
  }
  for (int32_t index : g_domTree.childIndexes(dom->FTreeNodeIndex)) {
    TDom* child = g_domTree.domInTree(index);
    if (!child || displayNone(child)) continue;
    // When regions are being updated every visible child is walked, since each may have regions to
    // register. Otherwise only the branches leading to the work area or to a patched element are
    // followed.
    if (isWorkroot(child->base.ID) || isAncestorOfPatched(child) || FupdateVclInThisDraw)
      drawDomWithTransform(child, bmp, canvas, reDrawLevel, offsetX, offsetY);
  }
  return true;
}
