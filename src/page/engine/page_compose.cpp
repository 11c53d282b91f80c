// The pixel side of the composed page and the work-area patch: whether a frame can start
// from the composed copy, the patch drawn over the work area's cached pixels, and the
// patched blocks copied back into the composed copy and the work area's cache. Every copy
// is exact: the pixels outside the patch stay byte for byte what they were. A cycle that
// changed only background colours repaints those boxes alone, clipped, over the last frame.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"
#include "runtime/strings.h"

bool TWebHtml::canPatchWorkroot() {
  if (FIsChildPopBoxHtml || FWrForce || FWrIdN <= 0) return false;
  if (!drawDragState().FDragFastDomID.empty()) return false;
  if (!FPageComposeValid || !FPageCompose || FPageCompose->isNull()) return false;
  // Draw sized the frame's bitmap to the rounded surface before it asks.
  const int32_t w = int32_t(FLastDrawWidth), h = int32_t(FLastDrawHeight);
  if (w <= 0 || h <= 0 || FPageCompose->width() != w || FPageCompose->height() != h) return false;
  if (!onlyWorkrootDCDirty()) return false;
  return prepareWorkrootPatch(g_domTree.findDomInTree("workroot"), w, h);
}

bool TWebHtml::drawWorkrootPatch(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX,
                                 float offsetY) {
  if (FWrDraw || !dom || !bmp || !canvas) return false;
  PTDomCacheDraw entry = findDC(dom->base.ID);
  if (!entry || !asciiSameText(dom->base.ID, "workroot")) return false;
  // A frame that started from the composed copy prepared the patch on this tree already.
  if (!FComposeDirtyOnly && !prepareWorkrootPatch(dom, bmp->width(), bmp->height())) return false;
  // Drawn over the old picture: from the composed copy, or else the cache blitted first.
  if (!FComposeDirtyOnly) blitDC(entry, canvas, dom, offsetX, offsetY);
  const bool savedRegions = FupdateVclInThisDraw;
  {
    TScopeExit restore([&] {
      FWrDraw = false;
      FupdateVclInThisDraw = savedRegions;
    });
    FupdateVclInThisDraw = false;
    FWrDraw = true;
    FWrBackN = 0;
    FWrBackOverflow = false;
    for (int32_t index : g_domTree.childIndexes(dom->FTreeNodeIndex)) {
      TDom* child = g_domTree.domInTree(index);
      if (!child || asciiSameText(child->drawStyle.FDisplay, "none") || !needsWorkrootPatchDraw(child)) continue;
      drawDomWithTransform(child, bmp, canvas, reDrawLevel, offsetX, offsetY);
    }
  }
  if (FWrBackN <= 0 && !FWrBackOverflow) return false;
  if (savedRegions && g_htmlVcls && entry->vclLink != 0)
    if (const uint64_t target = currentVclLink()) g_vcllink.copyFrom(target, entry->vclLink);
  FWrConsume = true;
  return true;
}

void TWebHtml::savePageCompose(QImage* bmp) {
  if (FIsChildPopBoxHtml || !bmp || bmp->width() <= 1 || bmp->height() <= 1) return;
  if (!FPageCompose) FPageCompose = std::make_unique<QImage>();
  QImage& compose = *FPageCompose;
  if (FComposeDirtyOnly && FWrConsume && !FWrBackOverflow && FWrBackN > 0 && compose.size() == bmp->size() &&
      compose.format() == bmp->format()) {
    bool fits = true;
    for (int32_t i = 0; i < FWrBackN && fits; ++i) {
      int32_t x, y, w, h;
      pixelBlock(FWrBack[size_t(i)], bmp->width(), bmp->height(), x, y, w, h);
      if (w <= 0 || h <= 0) continue;
      if (x + w > compose.width() || y + h > compose.height()) {
        fits = false;
        break;
      }
      copyPixelsExact(*bmp, x, y, w, h, compose, x, y);
    }
    if (fits) {
      FPageComposeValid = true;
      return;
    }
  }
  if (FClipped && compose.size() == bmp->size() && compose.format() == bmp->format()) {
    copyPixelsExact(*bmp, FClipLeft, FClipTop, FClipRight - FClipLeft, FClipBottom - FClipTop, compose, FClipLeft,
                    FClipTop);
    FPageComposeValid = true;
    return;
  }
  if (compose.size() != bmp->size() || compose.format() != bmp->format())
    compose = QImage(bmp->size(), bmp->format());
  if (compose.isNull()) {
    FPageComposeValid = false;
    return;
  }
  copyPixelsExact(*bmp, 0, 0, bmp->width(), bmp->height(), compose, 0, 0);
  FPageComposeValid = true;
}

void TWebHtml::consumeWorkrootPatch(QImage* bmp) {
  if (!FWrConsume) return;
  FWrConsume = false;
  TDom* work = g_domTree.findDomInTree("workroot");
  PTDomCacheDraw entry = findDC("workroot");
  // The patch replaces the work area's full capture.
  std::erase_if(FDCPendingSnapshot, [](const std::string& id) { return asciiSameText(id, "workroot"); });
  if (!work || !bmp || !entry || !entry->FCacheBmp) return;
  const auto captureAll = [&] {
    captureDC(entry, bmp, work);
    entry->needRedraw = false;
    FWrBackN = 0;
  };
  if (FWrBackOverflow || FWrBackN <= 0) return captureAll();
  bool copied = false;
  QImage& cache = *entry->FCacheBmp;
  for (int32_t i = 0; i < FWrBackN; ++i) {
    int32_t x, y, w, h;
    pixelBlock(FWrBack[size_t(i)], bmp->width(), bmp->height(), x, y, w, h);
    int32_t cx = x - entry->cacheLeft, cy = y - entry->cacheTop;
    if (cx < 0) x -= cx, w += cx, cx = 0;
    if (cy < 0) y -= cy, h += cy, cy = 0;
    w = std::min(w, entry->cacheWidth - cx);
    h = std::min(h, entry->cacheHeight - cy);
    if (w <= 0 || h <= 0) continue;
    if (cx + w > cache.width() || cy + h > cache.height()) return captureAll();
    copyPixelsExact(*bmp, x, y, w, h, cache, cx, cy);
    copied = true;
  }
  if (!copied) return captureAll();
  entry->needRedraw = false;
  FWrBackN = 0;
}

// ---- repainting only changed boxes ----

void TWebHtml::limitNextDrawTo(std::vector<std::string> ids) { FLimitIds = std::move(ids); }

std::string TWebHtml::pressedFrameID() {
  if (!g_htmlVcls) return {};
  const THtmlVcl v = g_htmlVcls->VclDown();
  return v.domIsNotNull() ? v.domBase.ID : std::string();
}
std::string TWebHtml::hoveredFrameID() {
  if (!g_htmlVcls) return {};
  const THtmlVcl v = g_htmlVcls->VclOver();
  return v.domIsNotNull() ? v.domBase.ID : std::string();
}

// The clip covers the changed elements' drawn bounds plus a margin for antialiased edges.
// Anything that could change pixels elsewhere (a cache to refill, a transform or scroll
// canvas above an element, a drag, another hover) asks for the whole pass instead.
bool TWebHtml::limitedClip(const std::vector<std::string>& ids, const QImage& bmp) {
  if (ids.empty() || !FComposeIsFrame || FIsChildPopBoxHtml || FWrForce || FWrIdN > 0) return false;
  if (!FPageCompose || FPageCompose->size() != bmp.size() || FPageCompose->format() != bmp.format()) return false;
  if (!drawDragState().FDragFastDomID.empty()) return false;
  if (pressedFrameID() != FComposeDownID || hoveredFrameID() != FComposeOverID) return false;
  for (const auto& [key, entry] : FDCCache)
    if (entry && entry->needRedraw) return false;
  bool any = false;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  for (const std::string& id : ids) {
    TDom* dom = g_domTree.findDomInTree(id);
    if (!dom || dom->drawStyle.FMouseDrag || asciiSameText(dom->base.LabelName, "bubble")) return false;
    for (TDom* e = dom; e; e = e->parentInTree()) {
      if (domUsesDC(e) || (e != dom && !e->drawStyle.transform.empty())) return false;
      if (e->base.LabelName == "div" && (e->drawStyle.overflow_y == "auto" || e->drawStyle.overflow_x == "auto"))
        return false;
    }
    TRectF box;
    bool found = false;
    domVisualBounds(dom, box, found);
    if (!found) continue;
    const int32_t l = int32_t(std::floor(box.Left)) - 2, t = int32_t(std::floor(box.Top)) - 2;
    const int32_t r = int32_t(std::ceil(box.Right)) + 2, b = int32_t(std::ceil(box.Bottom)) + 2;
    if (!any) {
      left = l, top = t, right = r, bottom = b;
      any = true;
    } else {
      left = std::min(left, l), top = std::min(top, t), right = std::max(right, r), bottom = std::max(bottom, b);
    }
  }
  FClipLeft = std::clamp(left, 0, bmp.width());
  FClipTop = std::clamp(top, 0, bmp.height());
  FClipRight = std::clamp(right, FClipLeft, bmp.width());
  FClipBottom = std::clamp(bottom, FClipTop, bmp.height());
  return true;
}

// An element of plain content whose box, text and icon stay within a band around its box
// cannot reach a clip that lies wholly above or below that band: its painting is skipped
// (its hit regions are not, they come before the painting).
bool TWebHtml::outsideClip(const TDom* dom, float offsetY) const {
  if (!FClipped || FTransformDepth != 0 || FDrawingOverflowCanvas) return false;
  const TDomStyle& style = dom->drawStyle;
  if (!style.FBoxShadow.empty()) return false;
  const std::string& tag = dom->base.LabelName;
  for (const char* special : {"input", "excel", "list", "timeline", "img", "image", "qr", "imageview", "chart", "bubble"})
    if (asciiSameText(tag, special)) return false;
  const TVEKBorder& b = style.FBorder;
  const float margin = 2 * std::max(style.FFont.size, 0.0f) + 8 +
                       std::max({b.left.Width, b.top.Width, b.right.Width, b.bottom.Width, 0.0f});
  const float top = std::min(style.FShowArea.top, style.FWorkArea.top) + offsetY - margin;
  const float bottom = std::max(style.FShowArea.top + style.FShowArea.height, style.FWorkArea.top + style.FWorkArea.height) +
                       offsetY + margin;
  return bottom < float(FClipTop) || top > float(FClipBottom);
}
