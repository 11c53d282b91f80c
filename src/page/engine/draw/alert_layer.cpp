// The alert box: laid out and painted into its draw slot when it opens (or the page's tree
// changed), its button captions repainted on hover, and blitted centred on every frame it
// shows, its regions published again each time.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "page/engine/draw/layer_paint.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/color.h"
#include "page/model/common_enum.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"

namespace {

// Index into g_domCacheDraw. The bitmap, its size and the region link kept in that slot outlive a
// frame, which is why drawAlert can blit without painting again.
constexpr int kAlertSlot = 14;
constexpr float kFontSize = 14, kButtonFontSize = 16, kLineHeight = 32, kTitleHeight = 40;
// kBoxWidth and kBoxHeight are the size of the fixed layout; the rich text layout derives only its
// width from them. The button bar is measured up from the bottom edge, the other insets from the
// top and left.
constexpr float kBoxWidth = 300, kBoxHeight = 200, kTopInset = 20, kBottomInset = 20, kLeftInset = 10,
                kRightInset = 20, kButtonBar = 60;
constexpr TAlphaColor kAccent = 0xFF409EFFu;  // "#409EFF"
constexpr TAlphaColor kBodyColour = 0xFF333333u;

// Only a closing tag counts, in either of these two spellings and in lower case. Text whose only
// tag is a line break therefore takes one of the plain layouts.
bool isRichText(const std::string& text) {
  return text.find("</soan>") != std::string::npos || text.find("</span>") != std::string::npos;
}

// The widest wrapped line plus 30 of padding. An empty caption gives 0 without the padding, so a
// missing cancel button adds nothing to the width sums in accountAlertLayout.
float captionWidth(const std::string& caption, float surfaceWidth) {
  if (caption.empty()) return 0;
  float widest = 0;
  wrapTextLines(caption, kButtonFontSize, true, surfaceWidth, widest);
  return widest + 30;
}

// The wrap width is far beyond a normal line, so the text is measured unwrapped;
// alertRichTextLines relies on this to test a shortened line.
float measuredWidth(const std::string& text) {
  float w = 0;
  wrapTextLines(text, kFontSize, false, 100000, w);
  return w;
}

// Without the tags; a line-break tag stays one, for the wrapping.
std::string withoutTags(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    // A '<' that is never closed is no tag: the rest of the text is kept as it stands.
    const size_t end = text.find('>', i);
    if (end == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    // Only this exact spelling survives; other tags vanish and their contents stay.
    // "a<br>b<span>c</span>" becomes "a<br>bc".
    if (text.compare(i, end + 1 - i, "<br>") == 0) out += "<br>";
    i = end + 1;
  }
  return out;
}

TAlphaColor cancelColour(const char* key) { return ParseColorText(layerConfigValue(key, "#333")); }

// Shared by the full paint and the hover repaint, so that a repainted caption has the same font
// and centring as the one beneath it.
void drawCaption(QPainter* scene, const TRectF& rect, const std::string& caption, TAlphaColor colour) {
  setLayerTextFont(scene, "黑体", kButtonFontSize, false, colour);
  canvasFillText(scene, rect, caption, true, 1, 0, ta_center, ta_center);
}

// Works in two coordinate systems: pixels are painted from the bitmap's own origin, while the
// published regions get offX and offY added, because they describe places on the page surface.
void paintBox(PTDomCacheDraw slot, const TAlert& alert, const TAlertLayout& l, float offX, float offY) {
  QPainter scene(slot->FCacheBmp.get());
  TSceneGuard end(scene);
  // A painter does not start on a null image; in that case neither pixels nor regions are
  // produced.
  if (!scene.isActive()) return;
  scene.setRenderHint(QPainter::Antialiasing);
  const float W = l.boxWidth, H = l.boxHeight;
  scene.setPen(QPen(qColor(kAccent), 1));
  scene.setBrush(Qt::white);
  scene.drawRect(QRectF(0, 0, W, H));
  g_vcllink.pushToTail(slot->vclLink, layerRegion("alertbox", hvc_alert, offX, offY, W, H));

  if (l.titleHeight > 0) {
    scene.fillRect(QRectF(0, 0, W, kTitleHeight), qColor(kAccent));
    setLayerTextFont(&scene, "黑体", 16, false, 0xFFFFFFFFu);
    canvasFillText(&scene, layerRect(kLeftInset, 0, W - 30, kTitleHeight), alert.title, false, 1, 0, ta_leading,
                   ta_center);
  }

  setLayerTextFont(&scene, "宋体", kFontSize, false, kBodyColour);
  float y = kTopInset + l.titleHeight;
  // The layout leaves its lines empty for rich text, so they are made here. There are at most two,
  // which is the height accountAlertLayout reserved.
  const std::vector<std::string> lines = l.richText ? alertRichTextLines(alert.text) : l.lines;
  for (const std::string& line : lines) {
    canvasFillText(&scene, layerRect(kLeftInset, y, l.lineWidth, l.lineHeight), line, !alert.auto_box_size, 1, 0,
                   ta_leading, ta_center);
    y += l.lineHeight;
  }

  const float barTop = H - kButtonBar;
  scene.setPen(QPen(qColor(kAccent), 1, Qt::SolidLine));
  scene.drawLine(QPointF(0, barTop), QPointF(W, barTop));
  if (l.hasCancel) scene.drawLine(QPointF(l.okWidth, barTop), QPointF(l.okWidth, H));

  const THtmlVcl down = g_htmlVcls ? g_htmlVcls->VclDown() : THtmlVcl();
  const THtmlVcl over = g_htmlVcls ? g_htmlVcls->VclOver() : THtmlVcl();
  // A lone OK button takes the whole bar, whatever width the layout worked out for it.
  const float okWidth = l.hasCancel ? l.okWidth : W;
  // Pressed and hovered look the same on OK, while cancel below has a colour for each and tests
  // pressed first, so pressed wins when both apply.
  const bool okLit = down.ID == "alert_ok" || over.ID == "alert_ok";
  drawCaption(&scene, layerRect(0, barTop, okWidth, kButtonBar), alert.buttonOKShowText,
              okLit ? alert.buttonOKFontOverColor : alert.buttonOKFontColor);
  g_vcllink.pushToTail(slot->vclLink,
                       layerRegion("alert_ok", hvc_alert_button, offX, offY + barTop, okWidth, kButtonBar));
  if (l.hasCancel) {
    const TAlphaColor colour = down.ID == "alert_cancel"   ? cancelColour("popbox_button_cancel_down_color")
                               : over.ID == "alert_cancel" ? cancelColour("popbox_button_cancel_over_color")
                                                           : cancelColour("popbox_button_cancel_default_color");
    drawCaption(&scene, layerRect(l.okWidth, barTop, l.cancelWidth, kButtonBar), l.cancelCaption, colour);
    g_vcllink.pushToTail(slot->vclLink, layerRegion("alert_cancel", hvc_alert_button, offX + l.okWidth,
                                                    offY + barTop, l.cancelWidth, kButtonBar));
  }
}

// Hover changes of the buttons: the captions drawn again over what is there.
void repaintCaptions(PTDomCacheDraw slot, const TAlert& alert, float offX, float offY) {
  QPainter scene(slot->FCacheBmp.get());
  TSceneGuard end(scene);
  if (!scene.isActive()) return;
  scene.setRenderHint(QPainter::Antialiasing);
  // The caption is the part before the first '|'; without one, find returns npos and substr keeps
  // the whole text. It must be cut as in accountAlertLayout, or hovering would change the caption.
  const std::string cancelCaption = alert.buttonCancelClick.substr(0, alert.buttonCancelClick.find('|'));
  for (int32_t i = 0; i < slot->onlyRepaintVcls.Count(); ++i) {
    THtmlVcl vcl;
    if (!slot->onlyRepaintVcls.TryGetItem(i, vcl)) continue;
    const bool in = vcl.mouse_over_status == dmos_mouse_in;
    // Any other status leaves the caption as it was painted.
    if (!in && vcl.mouse_over_status != dmos_mouse_out) continue;
    // Takes back the offset that paintBox added: with the box at 250, a region at 400 lies at 150
    // in the bitmap.
    const TRectF rect = layerRect(vcl.area.left - offX, vcl.area.top - offY, vcl.area.width, vcl.area.height);
    if (vcl.ID == "alert_ok")
      drawCaption(&scene, rect, alert.buttonOKShowText, in ? alert.buttonOKFontOverColor : alert.buttonOKFontColor);
    else if (vcl.ID == "alert_cancel")
      drawCaption(&scene, rect, cancelCaption,
                  cancelColour(in ? "popbox_button_cancel_over_color" : "popbox_button_cancel_default_color"));
  }
}

}  // namespace

// Picks one of three layouts: rich text with a fixed width and two lines, a box that grows with
// its text, or the fixed box. Rich text is tested first, so it overrides auto_box_size.
TAlertLayout accountAlertLayout(const TAlert& alert, float surfaceWidth) {
  TAlertLayout l;
  l.titleHeight = alert.title.empty() ? 0 : kTitleHeight;
  l.okWidth = captionWidth(alert.buttonOKShowText, surfaceWidth);
  l.cancelCaption = alert.buttonCancelClick.substr(0, alert.buttonCancelClick.find('|'));
  l.cancelWidth = captionWidth(l.cancelCaption, surfaceWidth);
  l.hasCancel = !alert.buttonCancelClick.empty();
  // Everything but the text: 20 + 20 + 60 is 100, or 140 with a title.
  const float insets = kTopInset + kBottomInset + kButtonBar + l.titleHeight;
  if (isRichText(alert.text)) {
    l.richText = true;
    l.boxWidth = kBoxWidth - 30;
    l.boxHeight = insets + 2 * kLineHeight;
    l.lineWidth = l.boxWidth;
  } else if (alert.auto_box_size) {
    // The surface less 80, held between 260 and 560: a surface of 500 wraps at 420, one of 300 at
    // 260, one of 1000 at 560.
    const float wrap = std::clamp(surfaceWidth - 80, 260.0f, 560.0f);
    float widest = 0;
    l.lines = wrapTextLines(alert.text, kFontSize, false, wrap, widest);
    l.boxWidth = std::round(widest) + 30;
    l.boxHeight = float(l.lines.size()) * kLineHeight + insets;
    l.lineWidth = widest;
    // The box grows if the two buttons need more than the text does; otherwise each gets half of
    // what is left over. In a box of 230, widths of 62 and 78 leave 90, so they become 107 and 123
    // and fill the bar.
    if (l.okWidth + l.cancelWidth > l.boxWidth) {
      l.boxWidth = std::round(l.okWidth + l.cancelWidth);
    } else {
      const float spare = (l.boxWidth - l.okWidth - l.cancelWidth) / 2;
      l.okWidth += spare;
      l.cancelWidth += spare;
    }
  } else {
    l.boxWidth = kBoxWidth;
    l.boxHeight = kBoxHeight;
    // The text goes in as a single line that is 200 - 20 - 20 - 60 = 100 high and is centred
    // vertically within it; no wrapping is done here.
    l.lines = {alert.text};
    l.lineWidth = kBoxWidth - 30;
    l.lineHeight = std::round(kBoxHeight) - kTopInset - kBottomInset - kButtonBar;
    l.okWidth = l.cancelWidth = kBoxWidth / 2;
  }
  return l;
}

// Wraps the tagless text to 270 and keeps at most two lines, ending the second in dots if more
// followed.
std::vector<std::string> alertRichTextLines(const std::string& text) {
  const float width = kBoxWidth - 30;
  float widest = 0;
  std::vector<std::string> lines = wrapTextLines(withoutTags(text), kFontSize, false, width, widest);
  if (lines.size() <= 2) return lines;
  lines.resize(2);
  std::string& last = lines[1];
  while (!last.empty() && measuredWidth(last + "...") > width) {
    // Drops one whole character per round. Bytes of the form 10xxxxxx continue a UTF-8 character,
    // so the cut moves back to its first byte: a three-byte character at the end of 9 bytes leaves
    // 6.
    size_t cut = last.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
    last.resize(cut);
  }
  last += "...";
  return lines;
}

void drawAlert(TWebHtml&, QImage* bmp, QPainter* canvas) {
  const TPageEngineHooks::TOverlays& o = PageEngineHooks().overlays;
  if (!o.Alert || !bmp || !canvas) return;
  const TAlert alert = o.Alert();
  if (!alert.enable) return;
  const float surfaceW = pageSurfaceWidth(), surfaceH = pageSurfaceHeight();
  PTDomCacheDraw slot = &g_domCacheDraw[kAlertSlot];
  // Without the status hook nothing counts as changed, and only a bitmap painted earlier can be
  // shown.
  const uint32_t status = o.accountStatus ? o.accountStatus() : 0;
  if (status & ((1u << esas_alertShowHide) | (1u << esas_dom_load))) {
    // No listed regions means a full layout and paint; otherwise just the listed captions are
    // redrawn into the existing bitmap.
    if (slot->onlyRepaintVcls.Count() == 0) {
      const TAlertLayout l = accountAlertLayout(alert, surfaceW);
      const float offX = (surfaceW - l.boxWidth) / 2, offY = (surfaceH - l.boxHeight) / 2;
      // paintBox appends its regions, so the old ones have to go first or they would pile up with
      // each paint.
      if (slot->vclLink) g_vcllink.clearLink(slot->vclLink);
      if (!slot->FCacheBmp) slot->FCacheBmp = std::make_unique<QImage>();
      setBmpCanvasSize(slot->FCacheBmp.get(), int32_t(std::ceil(l.boxWidth)), int32_t(std::ceil(l.boxHeight)),
                       false);
      slot->cacheWidth = slot->FCacheBmp->width();
      slot->cacheHeight = slot->FCacheBmp->height();
      paintBox(slot, alert, l, offX, offY);
    } else if (slot->FCacheBmp && !slot->FCacheBmp->isNull()) {
      // The offset comes from the bitmap here and from the layout above. They agree because each
      // layout yields whole sizes, which the ceil leaves alone.
      repaintCaptions(slot, alert, (surfaceW - float(slot->FCacheBmp->width())) / 2,
                      (surfaceH - float(slot->FCacheBmp->height())) / 2);
    }
  }
  if (!slot->FCacheBmp || slot->FCacheBmp->isNull()) return;
  const QImage& box = *slot->FCacheBmp;
  canvas->drawImage(QRectF((surfaceW - float(box.width())) / 2, (surfaceH - float(box.height())) / 2,
                           box.width(), box.height()),
                    box, QRectF(0, 0, box.width(), box.height()));
  // Copied from the slot, so a frame without a new paint still offers the regions recorded by the
  // last full one.
  if (g_htmlVcls && slot->vclLink) g_vcllink.copyFrom(g_htmlVcls->VclBackgroundUpdate(), slot->vclLink);
}
