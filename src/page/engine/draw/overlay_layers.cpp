// The overlay layers a page paints over its content on every frame: the alert box (cached in
// draw slot 14 with its regions), the toast stack (the host's toast work bitmap) and the
// hover hint (cached in draw slot 15).
#include "page/engine/draw/overlay_layers.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "page/engine/draw/draw_common.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/color.h"
#include "page/model/common_enum.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/log.h"

using namespace elemdraw;

namespace {

constexpr int kAlertSlot = 14, kHintSlot = 15;
constexpr TAlphaColor kAccent = 0xFF409EFFu, kBodyColour = 0xFF333333u;
constexpr float kLineHeight = 32, kTopInset = 20, kBottomInset = 20, kButtonBar = 60;
constexpr uint8_t kToastBitmap = 7;  // the host's hbt_toast

bool surfaceExists() { return pageSurfaceWidth() > 0 && pageSurfaceHeight() > 0; }

std::string cancelCaption(const std::string& click) { return click.substr(0, click.find('|')); }

float captionWidth(const std::string& caption) {
  if (caption.empty()) return 0;
  float widest = 0;
  wrapTextLines(caption, 16, true, pageSurfaceWidth(), widest);
  return widest + 30;
}

TAlphaColor configColour(const char* key) {
  TCashData* data = g_cashData.load();
  return ParseColorText(data ? data->configValue(key, "#333") : std::string("#333"));
}

// The text without its tags, in at most two lines of the width, the second ending in "..."
// when text is left over.
std::vector<std::string> richAlertLines(const std::string& text, float width) {
  std::string plain;
  bool inTag = false;
  for (char c : text) {
    if (c == '<')
      inTag = true;
    else if (c == '>')
      inTag = false;
    else if (!inTag)
      plain += c;
  }
  float widest = 0;
  std::vector<std::string> lines = wrapTextLines(plain, 14, false, width, widest);
  if (lines.size() > 2) {
    float w = 0, h = 0, dots = 0;
    wrapTextLines("...", 14, false, width, dots);
    lines[1] = fitTextToWidth(lines[1], 14, false, width - dots, w, h) + "...";
    lines.resize(2);
  }
  return lines;
}

THtmlVcl alertRegion(const std::string& id, THtmlVclClassify kind, float l, float t, float w, float h, float ox,
                     float oy) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = kind;
  if (TDom* root = g_domTree.rootB()) v.domBase = root->base;
  v.area.left = l + ox, v.area.top = t + oy, v.area.width = w, v.area.height = h;
  return v;
}

void drawCaption(QPainter* p, const std::string& caption, const TRectF& rect, TAlphaColor colour) {
  TTextFont font;
  font.family = "黑体";
  font.size = 16;
  TPainterStateGuard keep(p);
  p->setBrush(qColor(colour));
  p->setFont(MakeTextQFont(font));
  canvasFillText(p, rect, caption, true, 1, 0, ta_center, ta_center);
}

void redrawAlert(const TAlertView& alert, TDomCacheDraw& slot) {
  g_vcllink.clearLink(slot.vclLink);
  const float titleH = alert.title.empty() ? 0 : 40;
  const float surfaceW = pageSurfaceWidth(), surfaceH = pageSurfaceHeight();
  const bool hasCancel = !alert.buttonCancelClick.empty();
  const std::string cancel = cancelCaption(alert.buttonCancelClick);
  float okW = captionWidth(alert.buttonOKShowText), cancelW = captionWidth(cancel);
  float boxW = 300, boxH = 200, lineW = 270, lineH = kLineHeight;
  std::vector<std::string> lines;
  const bool rich = alert.text.find("</soan>") != std::string::npos || alert.text.find("</span>") != std::string::npos;
  if (rich) {
    boxW = 270;
    boxH = kTopInset + kBottomInset + kButtonBar + titleH + 2 * kLineHeight;
    lineW = boxW - 20;
    lines = richAlertLines(alert.text, lineW);
  } else if (alert.auto_box_size) {
    const float wrap = std::clamp(surfaceW - 80, 260.0f, 560.0f);
    float widest = 0;
    lines = wrapTextLines(alert.text, 14, false, wrap, widest);
    boxW = std::round(widest) + 30;
    boxH = float(lines.size()) * kLineHeight + kTopInset + kBottomInset + kButtonBar + titleH;
    lineW = widest;
    if (okW + cancelW > boxW) {
      boxW = std::round(okW + cancelW);
    } else {
      const float spare = (boxW - okW - cancelW) / 2;
      okW += spare, cancelW += spare;
    }
  } else {
    lines = {alert.text};
    lineH = std::round(200.0f) - kTopInset - kBottomInset - kButtonBar;
    okW = cancelW = 150;
  }
  if (!slot.FCacheBmp) slot.FCacheBmp = std::make_unique<QImage>();
  const int32_t bw = int32_t(std::round(boxW)), bh = int32_t(std::round(boxH));
  setBmpCanvasSize(slot.FCacheBmp.get(), bw, bh, false);
  if (slot.FCacheBmp->width() != bw || slot.FCacheBmp->height() != bh) return;
  const float ox = (surfaceW - boxW) / 2, oy = (surfaceH - boxH) / 2;
  QPainter scene(slot.FCacheBmp.get());
  TSceneGuard end(scene);
  if (!scene.isActive()) return;
  scene.setRenderHint(QPainter::Antialiasing);
  scene.setCompositionMode(QPainter::CompositionMode_Source);
  scene.fillRect(QRectF(0, 0, boxW, boxH), Qt::white);
  scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
  scene.setPen(QPen(qColor(kAccent), 1));
  scene.setBrush(Qt::NoBrush);
  scene.drawRect(QRectF(0.5, 0.5, boxW - 1, boxH - 1));
  g_vcllink.pushToTail(slot.vclLink, alertRegion("alertbox", hvc_alert, 0, 0, boxW, boxH, ox, oy));

  if (titleH > 0) {
    scene.fillRect(QRectF(0, 0, boxW, 40), qColor(kAccent));
    drawTextLine(&scene, TRectF{10, 0, 10 + boxW - 30, 40}, alert.title, "黑体", 16, false, 0xFFFFFFFFu, ta_leading,
                 ta_center);
  }
  {
    TTextFont body;
    body.family = "宋体";
    body.size = 14;
    TPainterStateGuard keep(&scene);
    scene.setBrush(qColor(kBodyColour));
    scene.setFont(MakeTextQFont(body));
    float y = kTopInset + titleH;
    for (const std::string& line : lines) {
      canvasFillText(&scene, TRectF{10, y, 10 + lineW, y + lineH}, line, !alert.auto_box_size && !rich, 1, 0,
                     ta_leading, ta_center);
      y += lineH;
    }
  }
  const float y = boxH - kButtonBar;
  scene.setPen(QPen(qColor(kAccent), 1));
  scene.drawLine(QLineF(0, y, boxW, y));
  if (hasCancel) scene.drawLine(QLineF(okW, y, okW, boxH));
  const THtmlVcl down = g_htmlVcls ? g_htmlVcls->VclDown() : THtmlVcl(), over = regionOver();
  const float okRight = hasCancel ? okW : boxW;
  const bool okHot = down.ID == "alert_ok" || over.ID == "alert_ok";
  drawCaption(&scene, alert.buttonOKShowText, TRectF{0, y, okRight, boxH},
              okHot ? alert.buttonOKFontOverColor : alert.buttonOKFontColor);
  g_vcllink.pushToTail(slot.vclLink, alertRegion("alert_ok", hvc_alert_button, 0, y, okRight, kButtonBar, ox, oy));
  if (hasCancel) {
    const char* key = down.ID == "alert_cancel"   ? "popbox_button_cancel_down_color"
                      : over.ID == "alert_cancel" ? "popbox_button_cancel_over_color"
                                                  : "popbox_button_cancel_default_color";
    drawCaption(&scene, cancel, TRectF{okW, y, okW + cancelW, boxH}, configColour(key));
    g_vcllink.pushToTail(slot.vclLink,
                         alertRegion("alert_cancel", hvc_alert_button, okW, y, cancelW, kButtonBar, ox, oy));
  }
}

// Only the hovered captions, drawn again over what is there.
void repaintAlertCaptions(const TAlertView& alert, TDomCacheDraw& slot) {
  if (!slot.FCacheBmp || slot.FCacheBmp->isNull()) return;
  const float ox = (pageSurfaceWidth() - float(slot.FCacheBmp->width())) / 2;
  const float oy = (pageSurfaceHeight() - float(slot.FCacheBmp->height())) / 2;
  QPainter scene(slot.FCacheBmp.get());
  TSceneGuard end(scene);
  if (!scene.isActive()) return;
  scene.setRenderHint(QPainter::Antialiasing);
  for (int32_t i = 0; i < slot.onlyRepaintVcls.Count(); ++i) {
    const THtmlVcl v = slot.onlyRepaintVcls.GetItem(i);
    const bool in = v.mouse_over_status == dmos_mouse_in;
    if (!in && v.mouse_over_status != dmos_mouse_out) continue;
    const TRectF rect{v.area.left - ox, v.area.top - oy, v.area.left - ox + v.area.width,
                      v.area.top - oy + v.area.height};
    if (v.ID == "alert_ok")
      drawCaption(&scene, alert.buttonOKShowText, rect, in ? alert.buttonOKFontOverColor : alert.buttonOKFontColor);
    else if (v.ID == "alert_cancel")
      drawCaption(&scene, cancelCaption(alert.buttonCancelClick), rect,
                  configColour(in ? "popbox_button_cancel_over_color" : "popbox_button_cancel_default_color"));
  }
}

void closingExit(const char* why) {
  if (appClosing.load()) WriteLog(std::string("drawHint退出:") + why, "关窗绘制", 2);
}

}  // namespace

void drawAlert(TWebHtml&, TDom*, QImage*, QPainter* canvas, float, float) {
  const TPageEngineHooks::TOverlayState& state = PageEngineHooks().overlayState;
  TAlertView alert;
  if (!canvas || !state.alert || !state.alert(alert) || !alert.enable) return;
  TDomCacheDraw& slot = g_domCacheDraw[kAlertSlot];
  const uint32_t status = state.accountStatus ? state.accountStatus() : 0;
  if (status & (StatusBit(esas_alertShowHide) | StatusBit(esas_dom_load))) {
    if (slot.onlyRepaintVcls.Count() == 0)
      redrawAlert(alert, slot);
    else
      repaintAlertCaptions(alert, slot);
  }
  if (!slot.FCacheBmp || slot.FCacheBmp->isNull()) return;
  const QImage& box = *slot.FCacheBmp;
  {
    TPainterStateGuard keep(canvas);
    canvas->setOpacity(1);
    canvas->drawImage(QPointF((pageSurfaceWidth() - box.width()) / 2, (pageSurfaceHeight() - box.height()) / 2), box);
  }
  if (g_htmlVcls && slot.vclLink) g_vcllink.copyFrom(g_htmlVcls->VclBackgroundUpdate(), slot.vclLink);
}

void drawToasts(TWebHtml&, TDom*, QImage* bmp, QPainter* canvas, float, float) {
  if (!bmp || !canvas || appClosing.load() || !surfaceExists()) return;
  const TPageEngineHooks& hooks = PageEngineHooks();
  if (!hooks.overlayState.toasts || !hooks.hostBitmaps.bmpList) return;
  const std::vector<TToastView> toasts = hooks.overlayState.toasts();
  if (toasts.empty()) return;
  int32_t stackW = 0, stackH = 20;
  for (const TToastView& t : toasts) stackW = std::max(stackW, t.width), stackH += t.height;
  QImage* stack = hooks.hostBitmaps.bmpList(kToastBitmap);
  if (!stack || stackW <= 0) return;
  setBmpCanvasSize(stack, stackW, stackH, false);
  if (stack->width() != stackW || stack->height() != stackH) return;
  stack->fill(Qt::transparent);
  {
    QPainter scene(stack);
    TSceneGuard end(scene);
    if (!scene.isActive()) return;
    scene.setRenderHint(QPainter::Antialiasing);
    const int64_t now = int64_t(TickCount64());
    float y = 20;
    for (const TToastView& t : toasts) {
      float x = float(t.width - easeOutCubic300(t.created_at, now, t.width));
      scene.fillRect(QRectF(x, y, t.width, t.height), qColor(t.backgroundcolor));
      x += 5;
      if (const QImage* icon = iconPicture(t.ico)) {
        const float top = y + std::round(float(t.height - t.icosize) / 2);
        drawIcoBitmapTintedRect(&scene, icon, t.icoColor, 0, TRectF{x, top, x + t.icosize, top + t.icosize});
        x += float(t.icosize) + 5;
      }
      const float w = float(t.ico.empty() ? t.width : t.width - 30);
      float ty = y + 10;
      for (const std::string& line : t.texxts) {
        drawTextLine(&scene, TRectF{x, ty, x + w, ty + 24}, line, "宋体", 14, false, t.color, ta_leading, ta_center);
        ty += 24;
      }
      y += float(t.height);
    }
  }
  TPainterStateGuard keep(canvas);
  canvas->setOpacity(1);
  canvas->drawImage(QPointF(pageSurfaceWidth() - 10 - float(stackW), 20), *stack, QRectF(0, 0, stackW, stackH));
}

void drawHint(TWebHtml&, TDom*, QImage* bmp, QPainter* canvas, float, float) {
  if (!bmp || !canvas) return closingExit("画布空");
  if (!surfaceExists()) return closingExit("父控件空");
  if (appClosing.load()) return closingExit("AppExitFlag");
  const THtmlVcl over = regionOver();
  if (over.ID.empty() || over.domBase.ID.empty()) return closingExit("VCL空");
  TDom* dom = g_domTree.findDomInTree(over.domBase.ID);
  if (!dom) return closingExit("DOM空");
  const std::string hint = dom->drawStyle.hint;
  if (hint.empty()) return closingExit("hint空");

  TDomCacheDraw& slot = g_domCacheDraw[kHintSlot];
  if (slot.keystring != hint || !slot.FCacheBmp || slot.FCacheBmp->width() < 1) {
    TTextFont font;
    font.family = "宋体";
    font.size = 12;
    float lineH = 0;
    {
      TPainterStateGuard keep(canvas);
      canvas->setFont(MakeTextQFont(font));
      TRectF r{0, 0, 300, 100000};
      SafeMeasureText(canvas, r, "高", false, 0, ta_leading, ta_leading);
      lineH = r.Bottom - r.Top;
    }
    float widest = 0;
    const std::vector<std::string> lines = wrapTextLines(hint, 12, false, 300, widest);
    if (lines.empty()) return;
    const float W = widest + 10, H = (lineH + 5) * float(lines.size()) + 10;
    ensureDcCacheBmpSize(&slot, int32_t(std::lround(W)), int32_t(std::lround(H)));
    if (!slot.FCacheBmp || slot.cacheWidth <= 0 || slot.cacheHeight <= 0 || slot.FCacheBmp->width() < slot.cacheWidth ||
        slot.FCacheBmp->height() < slot.cacheHeight)
      return;
    QPainter scene(slot.FCacheBmp.get());
    TSceneGuard end(scene);
    if (scene.isActive()) {
      scene.setRenderHint(QPainter::Antialiasing);
      scene.setCompositionMode(QPainter::CompositionMode_Source);
      scene.fillRect(slot.FCacheBmp->rect(), Qt::transparent);
      scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
      scene.fillRect(QRectF(0, 0, W, H), Qt::white);
      scene.setPen(QPen(qColor(ParseColorText("rgb(30,159,255)")), 1));
      scene.setBrush(Qt::NoBrush);
      scene.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
      for (size_t i = 0; i < lines.size(); ++i) {
        const float top = float(i) * (lineH + 5) + 5;
        drawTextLine(&scene, TRectF{5, top, W - 5, top + lineH + 5}, lines[i], font, 0xFF000000u, ta_leading,
                     ta_center);
      }
      scene.end();
      slot.keystring = hint;
    }
  }
  const int32_t w = std::min(slot.cacheWidth, slot.FCacheBmp->width());
  const int32_t h = std::min(slot.cacheHeight, slot.FCacheBmp->height());
  if (w <= 0 || h <= 0) return;
  const TPageModelHooks& model = g_pageModelHooks;
  float x = model.FMouseX ? model.FMouseX() : 0, y = (model.FMouseY ? model.FMouseY() : 0) + 10;
  if (x + w > pageSurfaceWidth() - 10) x -= float(w);
  if (y + h > pageSurfaceHeight() - 10) y -= float(h);
  TPainterStateGuard keep(canvas);
  canvas->setOpacity(1);
  canvas->drawImage(QPointF(x, y), *slot.FCacheBmp, QRectF(0, 0, w, h));
}
