// The pixel side of the fast mouse drag: a frame made of the backdrop and the dragged
// element's cache alone, and the element's blit on top of the frame that built the backdrop.
#include <QImage>
#include <QPainter>
#include <cmath>

#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "platform/dom_cache.h"

bool TWebHtml::dragHasPixels(const std::string& domID) {
  PTDomCacheDraw entry = findDC(domID);
  return entry && entry->FCacheBmp && entry->FCacheBmp->width() > 0 && entry->FCacheBmp->height() > 0 &&
         entry->cacheWidth > 0 && entry->cacheHeight > 0;
}

void TWebHtml::drawDragElementDC(const std::string& domID, QPainter* canvas, bool updateVcl) {
  if (domID.empty() || !canvas) return;
  TDom* dom = g_domTree.findDomInTree(domID);
  if (!dom) return;
  PTDomCacheDraw entry = getDC(domID);
  if (!dragHasPixels(domID)) return;
  blitDC(entry, canvas, dom, 0, 0);
  if (updateVcl) replayDCVcls(entry, dom);
}

void TWebHtml::drawFastDragDC(QImage* bmp, QPainter* canvas, bool updateVcl) {
  if (!bmp) return;
  drawDragElementDC(drawDragState().FDragFastDomID, canvas, updateVcl);
}

bool TWebHtml::drawFromDragBackdrop(QImage* bmp) {
  if (!bmp) return false;
  const TDragState drag = drawDragState();
  if (drag.FDragFastDomID.empty() || !drag.FDragBackdropReady) return false;
  if (!FDragBackdrop || FDragBackdrop->width() <= 0 || FDragBackdrop->height() <= 0) return false;
  if (!dragHasPixels(drag.FDragFastDomID)) return false;
  const float w = std::nearbyint(pageSurfaceWidth()), h = std::nearbyint(pageSurfaceHeight());
  if (w != float(FDragBackdrop->width()) || h != float(FDragBackdrop->height())) {
    changeDragState([&](TDragState& d) {
      if (d.FDragFastDomID == drag.FDragFastDomID) d.FDragBackdropReady = d.FDragAncestorsCleared = false;
    });
    if (FFrameDrag) FFrameDrag->FDragBackdropReady = FFrameDrag->FDragAncestorsCleared = false;
    return false;
  }
  if (bmp->size() != FDragBackdrop->size() || bmp->format() != FDragBackdrop->format())
    *bmp = QImage(FDragBackdrop->size(), FDragBackdrop->format());
  if (bmp->isNull()) return false;
  // An exact copy: blending over the last frame would leave the element's old place behind
  // wherever the backdrop is not opaque.
  copyPixelsExact(*FDragBackdrop, 0, 0, FDragBackdrop->width(), FDragBackdrop->height(), *bmp, 0, 0);
  QPainter scene(bmp);
  TSceneGuard end(scene);
  if (!scene.isActive()) return false;
  scene.setRenderHint(QPainter::Antialiasing);
  drawDragElementDC(drag.FDragFastDomID, &scene, false);
  return true;
}
