// The frame of a child pop box, the progress rings, the inspector's highlight and the upload
// box; none keeps state of its own. Also where the overlay drawers are installed.
#include "page/engine/draw/overlay_layers.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/console/dom_inspect.h"
#include "page/engine/draw/layer_paint.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "runtime/app_flags.h"
#include "runtime/utf.h"

namespace {

constexpr QRgb kFrameGrey = 0xFFAAAAAAu;

void addLayerRegion(TWebHtml& page, const THtmlVcl& vcl) {
  // Regions change only in draws that update them; other draws paint the same picture and leave
  // the registry alone.
  if (page.FupdateVclInThisDraw && g_htmlVcls) g_htmlVcls->addOrEditVcl(vcl);
}

// The area as a box cut by every scrolling "div" above the element; false when nothing of it shows.
bool visibleBox(const PTDom dom, const TDomStyleArea& area, QRectF& box) {
  if (area.width <= 0 || area.height <= 0) return false;
  float l = area.left, t = area.top, r = area.left + area.width, b = area.top + area.height;
  // The walk runs from the inside out, and each scrolling div first shifts the box and then cuts
  // it, so nested scroll offsets add up. For a top of 500, a height of 40, a scroll of 420 and a
  // work area starting at 100, the box becomes 80 to 120 and is cut to 100 to 120.
  for (PTDom p = dom->parentInTree(); p; p = p->parentInTree()) {
    if (p->base.LabelName != "div" || p->drawStyle.overflow_y != "auto") continue;
    const float scroll = p->drawStyle.domdata.overflow_y_value;
    t -= scroll;
    b -= scroll;
    const TDomStyleArea& w = p->drawStyle.FWorkArea;
    l = std::max(l, w.left);
    t = std::max(t, w.top);
    r = std::min(r, w.left + w.width);
    b = std::min(b, w.top + w.height);
    // Once the box is empty, no outer div can bring it back, so the walk ends here.
    if (r <= l || b <= t) return false;
  }
  box = QRectF(l, t, r - l, b - t);
  return true;
}

// White spinner where the background the element sits on is not near white.
uint8_t inlineSpinnerStyle(const PTDom dom) {
  // The nearest background with a non-zero alpha decides, starting with the element itself; white
  // is assumed when there is none.
  TAlphaColor bg = 0xFFFFFFFFu;
  for (PTDom p = dom; p; p = p->parentInTree())
    if ((p->drawStyle.FBackgroundColor >> 24) != 0) {
      bg = p->drawStyle.FBackgroundColor;
      break;
    }
  const uint32_t r = (bg >> 16) & 0xFF, g = (bg >> 8) & 0xFF, b = bg & 0xFF;
  // One channel below 245 is enough: 0xFFF5F5F5 is exactly 245 in each and gives style 0, while
  // 0xFFFFC107 gives style 2.
  return r < 245 || g < 245 || b < 245 ? 2 : 0;
}

void drawFrame(QPainter* canvas, const QImage* frame, float x, float y, float side) {
  // The guard restores the smoothing hint, which is switched off only for this image.
  TPainterStateGuard keep(canvas);
  canvas->setRenderHint(QPainter::SmoothPixmapTransform, false);
  canvas->drawImage(QRectF(x, y, side, side), *frame, QRectF(frame->rect()));
}

}  // namespace

// The colour follows from the ID alone, so an element keeps it from frame to frame. For "ab" the
// sum is 97 + 98 = 195, which leaves 0 modulo 5 and picks the first colour. An empty ID also gives
// the first.
TAlphaColor inspectFillColor(const std::string& domID) {
  static constexpr TAlphaColor kColours[5] = {0xFF4CAF50u, 0xFFFFC107u, 0xFF2196F3u, 0xFF9C27B0u, 0xFF00BCD4u};
  uint64_t sum = 0;
  for (const char16_t unit : utf8ToUtf16(domID)) sum += unit;
  return kColours[sum % 5];
}

void drawChildPopBoxFrame(TWebHtml& page, QImage* bmp, QPainter* canvas) {
  if (!page.FIsChildPopBoxHtml || !bmp || !canvas) return;
  const TPageEngineHooks::TOverlays& o = PageEngineHooks().overlays;
  const float surfaceW = pageSurfaceWidth(), surfaceH = pageSurfaceHeight();

  // The background goes down first: the main page's caches, or this page's own without a main
  // page, then the backdrop stretched over the bitmap. The shared pointer keeps the main page
  // alive during the copy.
  std::shared_ptr<TWebHtml> main = o.CurMainHtml ? o.CurMainHtml() : nullptr;
  (main ? *main : page).blitDCCachesTo(canvas);
  if (const QImage* backdrop = o.mainBackdrop ? o.mainBackdrop() : nullptr; backdrop && !backdrop->isNull())
    canvas->drawImage(QRectF(0, 0, bmp->width(), bmp->height()), *backdrop, QRectF(backdrop->rect()));

  const float W = page.FChildPopBoxWidth, H = page.FChildPopBoxHeight;
  float left = (surfaceW - W) / 2, top = (surfaceH - H) / 2;
  // Each switch settles one axis, so a corner alignment is caught by both and a plain side leaves
  // the other axis centred. On a surface 800 wide, a box of 400 starts at 0, 200 or 400.
  switch (page.FChildPopBoxAlign) {
    case dl_left: case dl_topLeft: case dl_bottomLeft: left = 0; break;
    case dl_right: case dl_topRight: case dl_bottomRight: left = surfaceW - W; break;
    default: break;
  }
  switch (page.FChildPopBoxAlign) {
    case dl_top: case dl_topLeft: case dl_topRight: top = 0; break;
    case dl_bottom: case dl_bottomLeft: case dl_bottomRight: top = surfaceH - H; break;
    default: break;
  }
  const float right = left + W, bottom = top + H;

  TPainterStateGuard keep(canvas);
  // The translucent grey has to come after the background and before the shadow and box, which
  // would be dimmed otherwise.
  canvas->fillRect(QRectF(0, 0, surfaceW, surfaceH), QColor::fromRgbF(177 / 255.0, 177 / 255.0, 177 / 255.0, 0.5));
  addLayerRegion(page, layerRegion("childpopbox_back_full", hvc_childpopbox_back, 0, 0, surfaceW, surfaceH));

  // The shadow, one pixel at a time: alpha 80 next to the box, 8 less per pixel away.
  for (int i = 0; i < 10; ++i) {
    const QColor shade(0, 0, 0, int(std::lround((1 - i / 10.0) * 80)));
    canvas->fillRect(QRectF(right + i, top + 10, 1, bottom - top - 10), shade);
    canvas->fillRect(QRectF(left + 10, bottom + i, right - left - 10, 1), shade);
  }
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      // The corner fades with the distance from the box corner, joining the two straight shadows.
      // At i = 3, j = 4 the distance is 5 and the alpha 40; at 9, 9 it is about 12.7 and nothing
      // is drawn.
      const double d = std::sqrt(double(i * i + j * j));
      const long alpha = std::lround((1 - d / 10) * 80);
      if (d <= 10 && alpha != 0) canvas->fillRect(QRectF(right + i, bottom + j, 1, 1), QColor(0, 0, 0, int(alpha)));
    }

  canvas->setRenderHint(QPainter::Antialiasing);
  canvas->setPen(QPen(QColor::fromRgba(kFrameGrey), 1));
  canvas->setBrush(qColor(ParseColorText(layerConfigValue("popbox_button_ok_default_color", "#aaa"))));
  // The whole box is filled in the title colour, then white covers it from 40 pixels down, leaving
  // the title bar. The white also covers the side and bottom borders, so they are drawn again as
  // lines afterwards.
  canvas->drawRoundedRect(QRectF(left, top, W, H), 10, 10);
  canvas->fillRect(QRectF(left - 1, top + 40, W + 2, H - 39), Qt::white);
  canvas->drawLine(QPointF(left, top + 10), QPointF(left, bottom));
  canvas->drawLine(QPointF(left, bottom), QPointF(right, bottom));
  canvas->drawLine(QPointF(right, top + 10), QPointF(right, bottom));
  addLayerRegion(page, layerRegion("childpopbox_box", hvc_childpopbox_box, page.FChildPopBoxLeft, page.FChildPopBoxTop, W, H));

  if (!page.FChildPopBoxTitle.empty()) {
    float tw = 0, th = 0;
    // The title starts 10 pixels in and may be W - 50 wide, so it ends at least 10 pixels before
    // the close button at W - 30.
    const std::string shown = fitTextToWidth(page.FChildPopBoxTitle, 14, false, W - 50, tw, th);
    setLayerTextFont(canvas, "", 14, false, 0xFFFFFFFFu);
    canvasFillText(canvas, layerRect(page.FChildPopBoxLeft + 10, page.FChildPopBoxTop + 10, tw, th), shown, false, 1,
                   0, ta_leading, ta_leading);
  }
  if (page.FChildPopBoxShowClose) {
    const float x = page.FChildPopBoxLeft + W - 30, y = page.FChildPopBoxTop + 5;
    if (const PTFontIcoUnit icon = g_fontIco ? g_fontIco->getFontIco("times") : nullptr; icon && icon->ico)
      drawIcoBitmapTintedRect(canvas, icon->ico.get(), 0xFFFFFFFFu, 0xFFFFFFFFu, layerRect(x, y, 30, 30));
    // The close region is registered even if the icon is not available, so the spot still works.
    addLayerRegion(page, layerRegion("childpopbox_close_topright", hvc_childpopbox_close_toprigt, x, y, 30, 30));
  }
}

void drawProgressOverlays(TWebHtml& page, QImage* bmp, QPainter* canvas) {
  if (appClosing.load() || !layerSurfaceExists() || !bmp || !canvas) return;
  const TPageEngineHooks::TOverlays& o = PageEngineHooks().overlays;
  if (!o.getProGress || !o.getProgressBitMap) return;
  const float surfaceW = pageSurfaceWidth(), surfaceH = pageSurfaceHeight();
  for (const TProgress& p : o.getProGress()) {
    // A tick of 0 marks an entry that is not drawn.
    if (p.tick == 0) continue;
    const PTDom dom = p.domid.empty() ? nullptr : g_domTree.findDomInTree(p.domid);
    if (p.kind == 1) {
      // An inline spinner belongs to one page and one element; on other pages, or when the element
      // is gone, it is skipped rather than placed on the surface.
      if (p.owner != &page || !dom) continue;
      const TDomStyleArea& work = dom->drawStyle.FWorkArea;
      const QImage* frame = o.getProgressBitMap(inlineSpinnerStyle(dom), p.process);
      if (!frame) continue;
      // The spinner shrinks to fit the element's height less 4, but not below 8. A size of 32 in a
      // height of 30 becomes 26, drawn 4 pixels from the right edge.
      const float limit = std::max(8.0f, std::round(work.height - 4));
      const float d = std::min(float(p.size), limit);
      drawFrame(canvas, frame, std::round(work.left + work.width - d - 4), std::round(work.top + (work.height - d) / 2),
                d);
      continue;
    }
    const float size = float(p.size);
    float x, y;
    // Positions are relative to the element if it is found. An empty or unknown ID falls back to
    // the whole surface.
    if (dom) {
      const TDomStyleArea& work = dom->drawStyle.FWorkArea;
      x = p.layout == "center" ? std::round((work.width - size) / 2 + work.left) : std::round(work.left) + float(p.left);
      y = p.layout == "center" ? std::round((work.height - size) / 2 + work.top) : std::round(work.top) + float(p.top);
    } else if (p.layout == "center") {
      x = std::round((surfaceW - size) / 2);
      y = std::round((surfaceH - size) / 2);
    } else {
      x = float(p.left);
      y = float(p.top);
    }
    // A missing frame leaves out only the ring; the text below is still drawn.
    if (const QImage* frame = o.getProgressBitMap(p.style, p.process)) drawFrame(canvas, frame, x, y, size);
    if (!p.text.empty() && p.font_size > 0) {
      float tw = 0, th = 0;
      const std::string shown = fitTextToWidth(p.text, float(p.font_size), false, 520, tw, th, "黑体");
      TPainterStateGuard keep(canvas);
      setLayerTextFont(canvas, "黑体", float(p.font_size), false,
                       o.getProgressColor ? o.getProgressColor(p.style) : 0xFF000000u);
      // The text is centred under the ring and may be wider than it: with x = 370, size 60 and a
      // text width of 100 it starts at 370 - 20 = 350.
      canvasFillText(canvas, layerRect(x + (size - tw) / 2, y + size, tw, th), shown, false, 1, 0, ta_center,
                     ta_center);
    }
  }
}

void drawDomInspectHighlight(TWebHtml& page, QImage* bmp, QPainter* canvas) {
  if (appClosing.load() || !bmp || !canvas) return;
  const TPageEngineHooks::TOverlays& o = PageEngineHooks().overlays;
  if (!o.consoleShowing || !o.consoleShowing()) return;
  const TDomInspectSelection target = getInspectHighlight();
  // The selection names a page as well as an element, so an equal ID on a different page is not
  // highlighted.
  if (target.domID.empty() || target.webFile != page.url()) return;
  const PTDom dom = g_domTree.findDomInTree(target.domID);
  if (!dom || dom->drawStyle.FDisplay == "none") return;
  TPainterStateGuard keep(canvas);
  canvas->setRenderHint(QPainter::Antialiasing);
  QRectF box;
  if (visibleBox(dom, dom->drawStyle.FFullArea, box)) {
    // The inner guard confines the 0.22 opacity to the fill; the outlines below are drawn at the
    // caller's opacity.
    TPainterStateGuard fill(canvas);
    canvas->setOpacity(0.22);
    canvas->fillRect(box, qColor(inspectFillColor(target.domID)));
  }
  // Without this, drawRect would fill the outlines with whatever brush the painter carried.
  canvas->setBrush(Qt::NoBrush);
  if (visibleBox(dom, dom->drawStyle.FWorkArea, box)) {
    canvas->setPen(QPen(QColor(0x19, 0x76, 0xD2), 1.5, Qt::DashLine));
    canvas->drawRect(box);
  }
  if (visibleBox(dom, dom->drawStyle.FShowArea, box)) {
    canvas->setPen(QPen(QColor(0xE9, 0x1E, 0x63), 1.5, Qt::DashLine));
    canvas->drawRect(box);
  }
}

void drawPostFilePopBox(TWebHtml&, QImage* bmp, QPainter* canvas) {
  if (appClosing.load() || !layerSurfaceExists() || !bmp || !canvas) return;
  const TPageEngineHooks& hooks = PageEngineHooks();
  if (!hooks.overlays.postFilePopBoxInfo || !hooks.hostBitmaps.bmpList) return;
  const TPostFilePopBoxInfo info = hooks.overlays.postFilePopBoxInfo();
  // A total of 0 or less stops here, which also protects the divisions below.
  if (!info.enable || info.processtotal <= 0) return;
  QImage* box = hooks.hostBitmaps.bmpList(kWorkBmpPostFilePopbox);
  if (!box) return;
  setBmpCanvasSize(box, 300, 100, false);
  // The resize may not deliver the requested size, and the fixed coordinates below need exactly
  // 300 x 100.
  if (box->width() != 300 || box->height() != 100) return;
  box->fill(Qt::transparent);
  {
    QPainter scene(box);
    // The scene is confined to this block, so it has ended before the bitmap is copied to the
    // page.
    TSceneGuard end(scene);
    if (!scene.isActive()) return;
    scene.setRenderHint(QPainter::Antialiasing);
    scene.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    scene.setBrush(Qt::white);
    scene.drawRect(QRectF(0, 0, 300, 100));
    setLayerTextFont(&scene, "宋体", 14, false, 0xFF212121u);
    canvasFillText(&scene, layerRect(10, 10, 280, 40), "文件上传中...", false, 1, 0, ta_leading, ta_leading);
    float nw = 0, nh = 0;
    std::string name = fitTextToWidth(info.filename, 14, false, 280, nw, nh);
    if (name != info.filename) name += "...";
    canvasFillText(&scene, layerRect(10, 40, nw + 5, nh + 5), name, false, 1, 0, ta_leading, ta_leading);

    const QColor bar(0x2B, 0x6C, 0xB0);
    scene.setPen(QPen(bar, 1, Qt::SolidLine));
    scene.setBrush(Qt::NoBrush);
    scene.drawRect(QRectF(10, 70, 280, 20));
    // The clamp keeps the bar inside its frame. For 30 of 120 the part is 0.25 and the bar 70
    // pixels wide.
    const double part = std::clamp(double(info.process) / double(info.processtotal), 0.0, 1.0);
    scene.setBrush(bar);
    scene.drawRect(QRectF(10, 70, 280 * part, 20));
    // Sets the brush again as well, since the bar's blue would otherwise colour the percentage.
    setLayerTextFont(&scene, "宋体", 10, false, 0xFF333333u);
    const long percent = std::lround(double(info.process) / double(info.processtotal) * 100);
    canvasFillText(&scene, layerRect(10, 70, 280, 20), std::to_string(percent) + "%", false, 1, 0, ta_center,
                   ta_center);
  }
  // The offsets 310 and 110 are the box size plus a margin of 10 from the right and bottom edges.
  canvas->drawImage(QRectF(std::round(pageSurfaceWidth()) - 310, std::round(pageSurfaceHeight()) - 110, 300, 100),
                    *box, QRectF(0, 0, 300, 100));
}

void installOverlayLayerDrawers() {
  TPageEngineHooks::TDrawers& d = PageEngineHooks().drawers;
  // Adapts the overlay drawers to the hook's signature by dropping the element and the offsets,
  // which they do not use. The function pointer is captured by value because the returned lambda
  // outlives this call.
  const auto layer = [](void (*draw)(TWebHtml&, QImage*, QPainter*)) {
    return [draw](TWebHtml& page, TDom*, QImage* bmp, QPainter* canvas, float, float) { draw(page, bmp, canvas); };
  };
  d.drawChildPopBoxFrame = layer(drawChildPopBoxFrame);
  d.drawAlertBox = layer(drawAlert);
  d.drawProgressOverlays = layer(drawProgressOverlays);
  d.drawHint = layer(drawHint);
  d.drawDomInspectOverlay = layer(drawDomInspectHighlight);
  d.drawToasts = layer(drawToasts);
  d.drawPostFilePopBox = layer(drawPostFilePopBox);
}
