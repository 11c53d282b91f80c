// One frame of the page (the layers in their order) and the element setters, which only
// queue style-change commands for the draw thread.
#include <QImage>
#include <QPainter>
#include <cmath>

#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/js_frames.h"
#include "page/model/page_hooks.h"
#include "page/model/style_text.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"

namespace {

bool surfaceExists() { return pageSurfaceWidth() > 0 && pageSurfaceHeight() > 0; }

void clearImage(QImage* bmp) { bmp->fill(Qt::transparent); }

}  // namespace

// The element pass of a frame: one scene on bmp. Answers the fast-dragged element it left
// out, so that the end of the frame blits that very element whatever the main thread did
// to the drag meanwhile.
static std::string elementPass(TWebHtml& page, QImage* bmp, bool updateVcl, int reDrawLevel) {
  QPainter scene(bmp);
  TSceneGuard end(scene);
  if (!scene.isActive()) return {};
  TScopeExit cleanUp([&] {
    page.FSkipDrawDomID.clear();
    page.FSkipImageViewPaint = false;
  });
  scene.setRenderHint(QPainter::Antialiasing);
  page.FupdateVclInThisDraw = updateVcl;
  page.FSkipImageViewPaint = true;
  const TDragState drag = page.drawDragState();
  std::string skipped;
  if (!drag.FDragFastDomID.empty() && !drag.FDragBackdropReady && page.dragHasPixels(drag.FDragFastDomID)) {
    if (!drag.FDragAncestorsCleared) {
      page.dirtyDCsAbove(drag.FDragFastDomID);
      page.changeDragState([&](TDragState& d) {
        if (d.FDragFastDomID == drag.FDragFastDomID) d.FDragAncestorsCleared = true;
      });
      if (page.FFrameDrag) page.FFrameDrag->FDragAncestorsCleared = true;
    }
    page.FSkipDrawDomID = skipped = drag.FDragFastDomID;
  }
  if (page.FClipped)
    scene.setClipRect(QRect(page.FClipLeft, page.FClipTop, page.FClipRight - page.FClipLeft,
                            page.FClipBottom - page.FClipTop));
  if (!page.FComposeDirtyOnly) {
    scene.setCompositionMode(QPainter::CompositionMode_Source);
    scene.fillRect(bmp->rect(), Qt::transparent);
    scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (page.FIsChildPopBoxHtml)
    engineDraw(PageEngineHooks().drawers.drawChildPopBoxFrame, page, nullptr, bmp, &scene);
  page.drawDomWithTransform(g_domTree.rootB(), bmp, &scene, reDrawLevel, 0, 0);
  return skipped;
}

void TWebHtml::Draw(QImage* bmp, bool updateVcl, int reDrawLevel) {
  if (appClosing.load() || !appDrawReady.load() || !bmp || !surfaceExists()) return;
  const TPageEngineHooks& hooks = PageEngineHooks();

  std::vector<std::string> limit;
  limit.swap(FLimitIds);
  if (FPictureRecheck.exchange(0) != 0) invalidateAllDC();
  const float width = std::nearbyint(pageSurfaceWidth()), height = std::nearbyint(pageSurfaceHeight());
  if (width != FLastDrawWidth || height != FLastDrawHeight) {
    invalidateAllDC();
    changeDragState([](TDragState& d) { d.FDragBackdropReady = d.FDragAncestorsCleared = false; });
    FLastDrawWidth = width;
    FLastDrawHeight = height;
  }
  // The releases and the frame's copy of the drag state are taken in one step, and the
  // whole frame follows that copy: a drag that ends meanwhile leaves its release to the
  // next frame. Reading the state again midway could find the drag gone after the
  // releases were taken, and blit ancestors cached without the element.
  std::vector<std::string> released;
  changeDragState([&](TDragState& d) {
    released.swap(d.FDragReleaseEarlier);
    if (!d.FDragReleaseDomID.empty()) released.push_back(std::move(d.FDragReleaseDomID));
    d.FDragReleaseDomID.clear();
    FFrameDrag = d;
  });
  TScopeExit frameDone([&] { FFrameDrag.reset(); });
  if (FOnFrameDragStateTaken) FOnFrameDragStateTaken();
  for (const std::string& id : released) dirtyDCsAbove(id);

  if (!released.empty()) FComposeIsFrame = false;
  if (drawFromDragBackdrop(bmp)) {
    FComposeIsFrame = false;
    if (!FCallOnShowFlag) {
      FCallOnShowFlag = true;
      callJavaScriptFunctionByName("onShow", {});
    }
    return;
  }

  const int32_t w = int32_t(width), h = int32_t(height);
  if (bmp->width() != w || bmp->height() != h || bmp->format() != QImage::Format_ARGB32_Premultiplied)
    *bmp = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if (FIsChildPopBoxHtml && hooks.host.ensureMainBackdropFromShow) hooks.host.ensureMainBackdropFromShow();

  FComposeDirtyOnly = false;
  FClipped = limitedClip(limit, *bmp);
  TScopeExit unclip([&] { FClipped = false; });
  FComposeIsFrame = false;
  if (FClipped) {
    // The last frame, with the changed boxes cleared by the pass itself.
    copyPixelsExact(*FPageCompose, 0, 0, bmp->width(), bmp->height(), *bmp, 0, 0);
  } else if (canPatchWorkroot() && FPageCompose && FPageCompose->size() == bmp->size() &&
      FPageCompose->format() == bmp->format()) {
    // Into the frame's own buffer: no new page-sized image per frame.
    copyPixelsExact(*FPageCompose, 0, 0, bmp->width(), bmp->height(), *bmp, 0, 0);
    FComposeDirtyOnly = true;
  } else {
    clearImage(bmp);
  }
  std::string skipped = elementPass(*this, bmp, updateVcl, reDrawLevel);
  if (FComposeDirtyOnly && !FWrConsume) {
    // The patch was not taken up: a full pass registers every region again.
    FComposeDirtyOnly = false;
    if (updateVcl && g_htmlVcls) {
      g_htmlVcls->setVclWriteLink(0);
      if (const uint64_t back = g_htmlVcls->VclBackgroundUpdate()) g_vcllink.clearLink(back);
    }
    clearImage(bmp);
    skipped = elementPass(*this, bmp, updateVcl, reDrawLevel);
  }
  flushDCPendingSnapshot(bmp);
  FComposeIsFrame = skipped.empty() && !FIsChildPopBoxHtml && FPageComposeValid && FPageCompose &&
                    FPageCompose->size() == bmp->size();
  if (FComposeIsFrame) {
    FComposeDownID = pressedFrameID();
    FComposeOverID = hoveredFrameID();
  }
  if (appClosing.load() || !surfaceExists()) return;

  {
    QPainter scene(bmp);
    TSceneGuard end(scene);
    if (scene.isActive()) {
      scene.setRenderHint(QPainter::Antialiasing);
      drawEditOverlayText(bmp, &scene);
      drawDomPicker(bmp, &scene);
      if (hooks.host.pickerDraw) hooks.host.pickerDraw(bmp, &scene);
      engineDraw(hooks.drawers.drawAlertBox, *this, nullptr, bmp, &scene);
      engineDraw(hooks.drawers.drawProgressOverlays, *this, nullptr, bmp, &scene);
    }
  }
  {
    QPainter scene(bmp);
    TSceneGuard end(scene);
    if (scene.isActive()) drawImageViews(bmp, &scene);
  }
  {
    QPainter scene(bmp);
    TSceneGuard end(scene);
    if (scene.isActive()) {
      scene.setRenderHint(QPainter::Antialiasing);
      engineDraw(hooks.drawers.drawHint, *this, nullptr, bmp, &scene);
      engineDraw(hooks.drawers.drawDomInspectOverlay, *this, nullptr, bmp, &scene);
      engineDraw(hooks.drawers.drawToasts, *this, nullptr, bmp, &scene);
      engineDraw(hooks.drawers.drawPostFilePopBox, *this, nullptr, bmp, &scene);
    }
  }

  if (!skipped.empty() && dragHasPixels(skipped)) {
    // The backdrop holds the whole frame with its overlays but without the dragged element;
    // it is ready only while that element is still the one dragged.
    if (!FDragBackdrop) FDragBackdrop = std::make_unique<QImage>();
    *FDragBackdrop = bmp->copy();
    QPainter scene(bmp);
    TSceneGuard end(scene);
    if (scene.isActive()) {
      scene.setRenderHint(QPainter::Antialiasing);
      drawDragElementDC(skipped, &scene, updateVcl);
      changeDragState([&](TDragState& d) {
        if (d.FDragFastDomID == skipped) d.FDragBackdropReady = true;
      });
    }
  }
  if (!FIsChildPopBoxHtml && hooks.host.invalidateMainBackdrop) hooks.host.invalidateMainBackdrop();

  if (!FCallOnShowFlag) {
    // Set first: "onShow" runs once per page even when it fails.
    FCallOnShowFlag = true;
    callJavaScriptFunctionByName("onShow", {});
  }
}

// ---- element setters (any thread) ----

void TWebHtml::setInputValue(const std::string& Domid, const std::string& value, TSytleChangeLinkMode mode) {
  enginePostStyleChange(Domid, "", value, mode, "TWebHtml.setInputValue");
}

void TWebHtml::setHtmlText(const std::string& Domid, const std::string& value) {
  if ((value.find("e.") != std::string::npos || value.find("bookjson.") != std::string::npos) &&
      scriptVarLogSample())
    WriteLog("setHtmlText id=" + Domid + " value=" + value, "脚本变量", 2);
  enginePostStyleChange(Domid, "", value, scm_setHtmlText, "TWebHtml.setHtmlText");
}

void TWebHtml::setDomStyle(const std::string& Domid, const std::string& key, const std::string& value) {
  const std::string k = trimLower(key);
  const auto listed = [&](std::string_view bars) { return std::string(bars).find("|" + k + "|") != std::string::npos; };
  if (k == "scroll-x")
    enginePostStyleChange(Domid, "x", value, scm_overflow_scroll, "TWebHtml.setDomStyle scroll-x");
  else if (listed("|display|list-item|cell|target|"))
    enginePostStyleChange(Domid, k, value, scm_setDomStyleAndNeedAccountParams, "");
  else if (listed("|show-not-data|empty-text|empty-scale|box-shadow|drag-size|remember-col-width|"))
    enginePostStyleChange(Domid, k, value, scm_setDomStyleAndNeedRepaint, "");
  else
    enginePostStyleChange(Domid, k, value, scm_setDomStyle, "");
}
