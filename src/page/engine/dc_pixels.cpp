// The pixel side of the element drawing caches: capture from the page bitmap, blits,
// image views and list scratch bitmaps.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/style_text.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "runtime/strings.h"

namespace {

// Width and height of the block in use: the recorded size unless it is unset or too large.
void usedSize(const TDomCacheDraw& entry, int32_t& w, int32_t& h) {
  // The bitmap may be larger than the picture it holds: 256 wide with a recorded 200 gives 200,
  // while a recorded 0 or 300 gives 256. FCacheBmp must not be null here.
  const int32_t bw = entry.FCacheBmp->width(), bh = entry.FCacheBmp->height();
  w = entry.cacheWidth <= 0 || entry.cacheWidth > bw ? bw : entry.cacheWidth;
  h = entry.cacheHeight <= 0 || entry.cacheHeight > bh ? bh : entry.cacheHeight;
}

// Source and target have the same size, so pixels are not scaled unless the painter's own
// transform does so; its opacity and mode are set aside for the copy.
void drawBlock(QPainter* target, const QImage& image, int32_t w, int32_t h, float left, float top) {
  target->save();
  target->setOpacity(1);
  target->setCompositionMode(QPainter::CompositionMode_SourceOver);
  target->drawImage(QRectF(left, top, w, h), image, QRectF(0, 0, w, h));
  target->restore();
}

}  // namespace

bool TWebHtml::dcIsDirty(const std::string& domID) {
  PTDomCacheDraw entry = findDC(domID);
  // A missing entry or bitmap counts as dirty, since there is nothing to blit.
  return !entry || entry->needRedraw || !entry->FCacheBmp || entry->FCacheBmp->width() <= 0;
}

bool TWebHtml::dcHasBitmap(const std::string& key) {
  PTDomCacheDraw entry = findDC(key);
  return entry && entry->FCacheBmp && entry->FCacheBmp->width() > 0 && entry->FCacheBmp->height() > 0;
}

bool TWebHtml::captureDC(PTDomCacheDraw entry, const QImage* pageBitmap, TDom* dom) {
  if (!entry || !pageBitmap || !dom || !entry->FCacheBmp) return false;
  TRectF r{};
  bool found = false;
  domVisualBounds(dom, r, found);
  if (!found) r = dom->drawStyle.FShowArea.asRectF();
  // Bounds of a page element are small; the double keeps a stray value from overflowing.
  double x = std::floor(double(r.Left)), y = std::floor(double(r.Top));
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // The edges are rounded outwards so that partly covered pixels are included: left 10.4 and right
  // 20.2 give x 10 and width 11. As x and y are already clamped to 0, the part outside the page is
  // cut off, so left -5 and right 20 give width 20.
  double w = std::ceil(double(r.Right)) - x, h = std::ceil(double(r.Bottom)) - y;
  if (x + w > pageBitmap->width()) w = pageBitmap->width() - x;
  if (y + h > pageBitmap->height()) h = pageBitmap->height() - y;
  if (w <= 0 || h <= 0) return false;
  entry->cacheLeft = int32_t(x);
  entry->cacheTop = int32_t(y);
  // Remembers the layout position at capture; blitDC and replayDCVcls measure later movement of
  // the element from it.
  entry->snapShowLeft = dom->drawStyle.FShowArea.left;
  entry->snapShowTop = dom->drawStyle.FShowArea.top;
  int32_t iw = int32_t(w), ih = int32_t(h);
  ensureDcCacheBmpSize(entry, iw, ih);
  if (!entry->FCacheBmp || entry->FCacheBmp->width() <= 0 || entry->FCacheBmp->height() <= 0) return false;
  // The copy must fit the bitmap actually obtained, whatever size was asked for.
  iw = std::min(iw, entry->FCacheBmp->width());
  ih = std::min(ih, entry->FCacheBmp->height());
  if (iw <= 0 || ih <= 0) return false;
  entry->cacheWidth = iw;
  entry->cacheHeight = ih;
  copyPixelsExact(*pageBitmap, entry->cacheLeft, entry->cacheTop, iw, ih, *entry->FCacheBmp, 0, 0);
  return true;
}

void TWebHtml::blitDC(PTDomCacheDraw entry, QPainter* target, TDom* dom, float offsetX, float offsetY) {
  if (!entry || !entry->FCacheBmp || !target || !dom) return;
  // A draggable element may have moved since its capture, so its block follows: captured at left
  // 100 and now at 130, it is drawn 30 to the right. Other elements stay at the captured place.
  if (dom->drawStyle.FMouseDrag) {
    offsetX += dom->drawStyle.FShowArea.left - entry->snapShowLeft;
    offsetY += dom->drawStyle.FShowArea.top - entry->snapShowTop;
  }
  int32_t w, h;
  usedSize(*entry, w, h);
  if (w <= 0 || h <= 0) return;
  drawBlock(target, *entry->FCacheBmp, w, h, float(entry->cacheLeft) + offsetX, float(entry->cacheTop) + offsetY);
}

void TWebHtml::blitDCCachesTo(QImage* bmp) {
  if (!bmp || bmp->isNull()) return;
  QPainter p(bmp);
  blitDCCachesTo(&p);
}

void TWebHtml::blitDCCachesTo(QPainter* target) {
  if (!target || !target->isActive()) return;
  QPainter& p = *target;
  for (auto& [key, entry] : FDCCache) {
    if (!entry || !entry->FCacheBmp || entry->FCacheBmp->width() <= 0 || entry->FCacheBmp->height() <= 0) continue;
    int32_t w, h;
    usedSize(*entry, w, h);
    drawBlock(&p, *entry->FCacheBmp, w, h, float(entry->cacheLeft), float(entry->cacheTop));
  }
}

void TWebHtml::flushDCPendingSnapshot(QImage* pageBitmap) {
  if (!pageBitmap) return;
  savePageCompose(pageBitmap);
  consumeWorkrootPatch(pageBitmap);
  const std::string fast = drawDragState().FDragFastDomID;
  std::vector<std::string> pending;
  // Swapping the list out first means an id queued during the loop waits for the next flush and
  // does not disturb the iteration.
  pending.swap(FDCPendingSnapshot);
  for (const std::string& id : pending) {
    TDom* dom = g_domTree.findDomInTree(id);
    if (!dom) continue;
    PTDomCacheDraw entry = getDC(id);
    if (!entry || asciiSameText(dom->base.LabelName, "imageview")) continue;
    // The dragged element is drawn from the pixels it already has, so they are not replaced from
    // the page in mid-drag.
    if (!fast.empty() && asciiSameText(id, fast) && dragHasPixels(id)) continue;
    // An entry that copied nothing keeps its old picture and place: left dirty, the element
    // is drawn from the tree again instead of leaving a stale picture where it was.
    if (captureDC(entry, pageBitmap, dom)) entry->needRedraw = false;
  }
}

void TWebHtml::drawImageViews(QImage* bmp, QPainter* canvas) {
  if (!bmp || !canvas || !FImageViewLabel.IsLive()) return;
  for (const std::string& id : FImageViewLabel.values()) {
    TDom* dom = findImageViewDom(id);
    if (!dom) continue;
    bool hidden = false;
    // The search by id ignores display, so a hidden ancestor has to be looked for here.
    for (TDom* e = dom; e && !hidden; e = e->parentInTree()) hidden = asciiSameText(e->drawStyle.FDisplay, "none");
    if (hidden || dom->drawStyle.FShowArea.width <= 0 || dom->drawStyle.FShowArea.height <= 0) continue;
    PTDomCacheDraw entry = getDC(dom->base.ID);
    if (!entry) continue;
    if (entry->needRedraw || !entry->FCacheBmp || entry->FCacheBmp->width() <= 0)
      engineDraw(PageEngineHooks().drawers.drawLabelImageView, *this, dom, bmp, canvas);
    else
      blitDC(entry, canvas, dom, 0, 0);
  }
}

QImage* TWebHtml::getListScratch(const std::string& listID, int32_t width, int32_t height) {
  std::string key = trimLower(listID);
  if (key.empty()) key = "_nolistid";
  std::unique_ptr<QImage>& slot = FListScratch[key];
  // Width and height count for the first request of a list; later ones get the same bitmap.
  if (slot) return slot.get();
  slot = acquireCacheBmp(width, height);
  // An empty image stands in, so the pointer returned is not null.
  if (!slot) slot = std::make_unique<QImage>();
  return slot.get();
}

void TWebHtml::freeListScratch() {
  for (auto& [key, bmp] : FListScratch) releaseCacheBmp(bmp);
  FListScratch.clear();
}
