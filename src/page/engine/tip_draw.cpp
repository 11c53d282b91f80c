// The picture of a bubble tip (built once per signature into its cached bitmap) and its
// drawing with the button's hover and press highlight and hit region.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "page/engine/box_shadow.h"
#include "page/engine/paint_util.h"
#include "page/engine/tip_cache.h"
#include "page/engine/tip_place.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/color.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

// Fixed width matters here: eight digits and the terminator fill the nine bytes exactly, so
// 0x1E9FFF reads "001E9FFF" in the signature.
std::string hex8(TAlphaColor c) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(c));
  return buf;
}

// Arrows that hang below the box. Words that are neither here nor "left" or "right" are treated as
// arrows on the top edge, unknown words included.
bool bottomRow(const std::string& arrow) {
  return arrow == "bottomleft" || arrow == "bottom" || arrow == "bottomright";
}

// Paints the normal face into the bitmap and the hover or press face over it on the canvas, so
// both share radius, font and text position. The brush set second is the text colour: SafeFillText
// writes with the current brush.
void drawButtonFace(QPainter* canvas, const QRectF& r, TAlphaColor fill, const std::string& text, float fontSize) {
  TPainterStateGuard keep(canvas);
  canvas->setPen(Qt::NoPen);
  canvas->setBrush(qColor(fill));
  canvas->drawRoundedRect(r, 4, 4);
  canvas->setBrush(QColor(255, 255, 255));
  canvas->setFont(MakeTextQFont(TTextFont{"宋体", std::max(fontSize, 12.0f)}));
  SafeFillText(canvas, TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())}, text, false, 1,
               0, ta_center, ta_center);
}

// Sizes of a picture, held within what a bitmap can be before they become integers.
int32_t pictureSide(double v) {
  // Rounding up keeps a fractional last pixel (66.2 gives 67). The clamp comes before the cast
  // because converting a double outside the int32 range is undefined.
  return int32_t(std::clamp(std::ceil(v), 0.0, double(std::numeric_limits<int32_t>::max() / 2)));
}

}  // namespace

// Works in bitmap coordinates: measures text and button, sizes the bitmap, stores the geometry in
// the cache entry, then paints. accountTipPlace calls it up to three times per placement and reads
// that geometry back. An arrowOffset of 0 or less asks for the arrow's default place; otherwise it
// is the distance from the box's left or top edge to the arrow's point.
void TWebHtml::buildTipBitmap(TDom* dom, const std::string& dir, const std::string& arrowIn, float arrowOffset) {
  if (!dom || dom->base.ID.empty()) return;
  const std::string& id = dom->base.ID;
  PTTipCacheDraw entry = getTipCache(id);
  if (!entry) return;
  TDomStyle& style = dom->drawStyle;
  const std::string arrow = normalizeTipArrow(arrowIn);
  // W is the box alone, without arrow or shadow margins. A width below 40, an unset 0 included,
  // becomes 220.
  const float W = style.FFullArea.width < 40 ? 220 : style.FFullArea.width;

  // The cache key. An input that has to cause a rebuild must be part of this text, because a match
  // below skips layout, geometry and painting altogether.
  const std::string signature = dom->htmltext + "|" + shortestFloatText(W) + "|" + dir + "|" + arrow + "|" +
                                shortestFloatText(arrowOffset) + "|" + hex8(style.FBackgroundColor) + "|" +
                                shortestFloatText(style.FBorderRadius.topleft) + "|" + style.FTipButton + "|" +
                                style.FBoxShadow + "|" + shortestFloatText(style.FFont.size) + "|" +
                                hex8(style.FFont.color);
  TDomCacheDraw& pic = entry->draw;
  // A hit keeps the entry's geometry from the last build. The size test matters as well, since a
  // failed build leaves zeros there.
  if (signature == pic.keystring && pic.FCacheBmp && pic.cacheWidth >= 1 && pic.cacheHeight >= 1) return;
  WriteLog("tip cache miss id=" + id + " dir=" + dir + " arrow=" + arrow + " shadow=" + style.FBoxShadow +
               " w=" + shortestFloatText(W),
           "tip", 2);

  // Text, laid out within the box less its padding.
  const float textWidth = std::max(W - 20, 40.0f);
  // The work area is only the layout's frame at this point; a completed accountTipPlace overwrites
  // it with the placed rectangle.
  style.FWorkArea = TDomStyleArea();
  style.FWorkArea.width = textWidth;
  style.FWorkArea.height = 400;
  dom->aaccountHtmlText();
  // T becomes the bottom of the lowest text line, measured from the text's own top; without lines
  // it stays 0.
  float T = 0;
  for (int32_t i = 0; i < dom->textShow.data.size(); ++i)
    if (PTDivTextCodeShowLine line = dom->textShow.data.at(i)) T = std::max(T, line->top + line->maxLineHeigh);

  float buttonW = 0;
  entry->hasButton = !style.FTipButton.empty();
  if (entry->hasButton) {
    float tw = 0, th = 0;
    fitTextToWidth(style.FTipButton, std::max(style.FFont.size, 12.0f), false, 400, tw, th);
    // 8 px on each side of the caption, at least 72 in all: a caption 80 wide gives 96, one 40
    // wide gives 72.
    buttonW = std::max(tw + 16, 72.0f);
  }
  // Padding, text, then for a button a 10 px gap and its 28 px, and padding again. T = 40 with a
  // button gives 98; T = 12 without one gives 32 and is raised to 36.
  const float H = std::max(T + 10 + (entry->hasButton ? 10 + 28 : 0) + 10, 36.0f);

  const TBoxShadow shadow = parseBoxShadow(style.FBoxShadow);
  // One margin for all four sides, wide enough for the blur plus the shift in either direction:
  // blur 12 with offsets 0 and 4 gives 18.
  const double P =
      shadow.ok ? std::ceil(double(shadow.blur) + std::fabs(shadow.offsetX) + std::fabs(shadow.offsetY) + 2) : 0;
  // Only the side that carries the arrow gets room for it: 12 px beside the box, 8 px above or
  // below. The top case takes all remaining words, just as the last branch of the triangle choice
  // does.
  const double leftM = arrow == "left" ? 12 : 0, rightM = arrow == "right" ? 12 : 0;
  const double bottomM = bottomRow(arrow) ? 8 : 0;
  const double topM = arrow != "left" && arrow != "right" && !bottomRow(arrow) ? 8 : 0;
  const float ox = float(P + leftM), oy = float(P + topM);
  const int32_t bw = pictureSide(std::ceil(double(W)) + leftM + rightM + 2 * P);
  const int32_t bh = pictureSide(std::ceil(double(H)) + topM + bottomM + 2 * P);
  ensureDcCacheBmpSize(&pic, bw, bh);
  // The bitmap may be larger than the picture. cacheWidth and cacheHeight therefore record the
  // used part, and drawTip copies no more than that.
  if (!pic.FCacheBmp || pic.FCacheBmp->width() < bw || pic.FCacheBmp->height() < bh) {
    // No bitmap holds this picture: the tip is neither placed nor drawn.
    pic.cacheWidth = pic.cacheHeight = 0;
    // With no key and no size the next call counts as a miss and tries again.
    pic.keystring.clear();
    return;
  }

  const TAlphaColor background = style.FBackgroundColor == 0 ? 0xFFFFFFFFu : style.FBackgroundColor;
  const TAlphaColor border = ParseColorText("rgb(30,159,255)");
  const float R = style.FBorderRadius.topleft <= 0 ? 6 : style.FBorderRadius.topleft;

  const bool side = arrow == "left" || arrow == "right";
  float o = arrowOffset;
  // Default places: 18 px from the named corner, or the middle of the edge. For W = 220,
  // "topright" gives 202 and "top" gives 110.
  if (o <= 0) {
    if (arrow == "topleft" || arrow == "bottomleft") o = 18;
    else if (arrow == "topright" || arrow == "bottomright") o = W - 18;
    else if (arrow == "top" || arrow == "bottom") o = W / 2;
    else if (side) o = H / 2;
    else o = 18;
  }
  // The arrow's base reaches 8 px to both sides of o, so 12 px leaves 4 px to the corner. The two
  // limits cannot cross, as W is at least 40 and H at least 36.
  o = std::max(o, 12.0f);
  o = std::min(o, (side ? H : W) - 12);
  // Order matters: tri[0] is the point, tri[1] the left or upper end of the base, tri[2] the other
  // end. The cover rectangle and the outline below rely on it.
  QPointF tri[3];
  if (bottomRow(arrow)) {
    tri[0] = {ox + o, oy + H + 8}, tri[1] = {ox + o - 8, oy + H}, tri[2] = {ox + o + 8, oy + H};
  } else if (arrow == "left") {
    tri[0] = {ox - 12, oy + o}, tri[1] = {ox, oy + o - 8}, tri[2] = {ox, oy + o + 8};
  } else if (arrow == "right") {
    tri[0] = {ox + W + 12, oy + o}, tri[1] = {ox + W, oy + o - 8}, tri[2] = {ox + W, oy + o + 8};
  } else {
    tri[0] = {ox + o, oy - 8}, tri[1] = {ox + o - 8, oy}, tri[2] = {ox + o + 8, oy};
  }
  // accountTipPlace subtracts this point from its anchor on the target to get the picture's
  // top-left corner.
  entry->arrowTipX = float(tri[0].x()), entry->arrowTipY = float(tri[0].y());
  entry->boxOx = ox, entry->boxOy = oy, entry->boxW = W, entry->boxH = H;
  entry->buttonArea = TDomStyleArea();
  if (entry->hasButton) {
    // Right-aligned with 10 px of padding; for W = 220 and a 72 px button it starts 138 px into
    // the box. Its bottom ends 10 px above the box's bottom edge.
    entry->buttonArea.left = ox + W - 10 - buttonW;
    entry->buttonArea.top = oy + 10 + T + 10;
    entry->buttonArea.width = buttonW;
    entry->buttonArea.height = 28;
  }

  {
    QPainter scene(pic.FCacheBmp.get());
    TSceneGuard end(scene);
    if (scene.isActive()) {
      scene.setRenderHint(QPainter::Antialiasing);
      // Source mode replaces the old pixels. With SourceOver a transparent fill would change
      // nothing and the previous picture would show through.
      scene.setCompositionMode(QPainter::CompositionMode_Source);
      scene.fillRect(pic.FCacheBmp->rect(), Qt::transparent);
      scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
      scene.setPen(Qt::NoPen);
      if (shadow.ok) {
        const int32_t layers = shadowLayerCount(shadow.blur);
        // The shadow is a stack of rounded boxes, each grown by its spread with the corner radius
        // grown alike. The arrow's shadow is moved but not grown.
        for (int32_t n = layers; n >= 1; --n) {
          const double spread = shadowLayerSpread(shadow.blur, n, layers);
          scene.setBrush(qColor(shadowLayerColor(shadow.color, n)));
          scene.drawRoundedRect(QRectF(ox + shadow.offsetX - spread, oy + shadow.offsetY - spread, W + 2 * spread,
                                       H + 2 * spread),
                                R + spread, R + spread);
          const QPointF d(shadow.offsetX, shadow.offsetY);
          const QPointF moved[3] = {tri[0] + d, tri[1] + d, tri[2] + d};
          scene.drawPolygon(moved, 3);
        }
      }
      QPen borderPen(qColor(border));
      borderPen.setWidthF(1);
      scene.setPen(borderPen);
      scene.setBrush(qColor(background));
      scene.drawRoundedRect(QRectF(ox, oy, W, H), R, R);
      // The arrow's base opens the border beneath it.
      QRectF cover;
      // The cover is 14 px long inside the 16 px base, leaving 1 px at either end where the
      // arrow's outline meets the border. A base from 10 to 26 is covered from 11 to 25.
      if (bottomRow(arrow))
        cover = QRectF(tri[1].x() + 1, oy + H - 1, 14, 3);
      else if (arrow == "left")
        cover = QRectF(ox - 1, tri[1].y() + 1, 3, 14);
      else if (arrow == "right")
        cover = QRectF(ox + W - 1, tri[1].y() + 1, 3, 14);
      else
        cover = QRectF(tri[1].x() + 1, oy - 1, 14, 3);
      // Must follow the box, whose border it wipes out under the base, and precede the outline.
      // Only the two slanted sides are stroked, so box and arrow share one contour.
      scene.fillRect(cover, qColor(background));
      scene.setPen(Qt::NoPen);
      scene.drawPolygon(tri, 3);
      scene.setPen(borderPen);
      scene.drawLine(tri[0], tri[1]);
      scene.drawLine(tri[0], tri[2]);

      const std::string align = asciiLowerCase(dom->getStyleInTree("text-align", "left", true));
      for (int32_t i = 0; i < dom->textShow.data.size(); ++i) {
        PTDivTextCodeShowLine line = dom->textShow.data.at(i);
        if (!line) continue;
        float shift = 0;
        if (align == "center") shift = (textWidth - line->total_text_width) / 2;
        if (align == "right") shift = textWidth - line->total_text_width;
        for (int32_t j = 0; j < line->lines.size(); ++j) {
          PTDivText run = line->lines.at(j);
          if (!run || run->text.empty()) continue;
          // A style that cannot be read counts as off.
          const auto flag = [&](std::string_view key) {
            bool value = false;
            return run->getTextStyleBoolean(dom, key, value, true) && value;
          };
          const TTextFont font{run->font.name.empty() ? "宋体" : run->font.name, run->font.size, flag("font-bold"),
                               run->font.italic, flag("font-underline"), flag("font-strikeout")};
          const float left = ox + 10 + run->left + shift, top = oy + 10 + line->top;
          scene.setBrush(qColor(run->font.color));
          scene.setFont(MakeTextQFont(font));
          SafeFillText(&scene,
                       TRectF{left, top, left + run->font.textWidth + 4,
                              top + std::max(run->font.lineHeight, run->font.textHeight)},
                       run->text, false, 1, 0, ta_leading, ta_leading);
        }
      }
      if (entry->hasButton) {
        const TDomStyleArea& b = entry->buttonArea;
        drawButtonFace(&scene, QRectF(b.left, b.top, b.width, b.height), ParseColorText("rgb(30,159,255)"),
                       style.FTipButton, style.FFont.size);
      }
    }
  }
  pic.cacheWidth = bw;
  pic.cacheHeight = bh;
  // Stored after the geometry, so that a later hit finds entry fields of the same signature.
  pic.keystring = signature;
}

// Uses the rectangle accountTipPlace left in FShowArea; a tip it has hidden has a zero area and
// ends here. The offsets shift picture, highlight and hit region together.
void TWebHtml::drawTip(TDom* dom, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas || asciiSameText(dom->drawStyle.FDisplay, "none")) return;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  if (show.width <= 0 || show.height <= 0) return;
  PTTipCacheDraw entry = getTipCache(dom->base.ID);
  // getTipCache creates an empty entry for an unknown id, so the entry alone does not prove that a
  // picture exists.
  if (!entry || !entry->draw.FCacheBmp || entry->draw.cacheWidth <= 0) return;
  const float left = show.left + offsetX, top = show.top + offsetY;
  {
    TPainterStateGuard keep(canvas);
    // The tip is drawn fully opaque whatever opacity the canvas had; the guard restores that
    // afterwards.
    canvas->setOpacity(1);
    canvas->drawImage(QRectF(left, top, entry->draw.cacheWidth, entry->draw.cacheHeight), *entry->draw.FCacheBmp,
                      QRectF(0, 0, entry->draw.cacheWidth, entry->draw.cacheHeight));
  }
  if (!entry->hasButton) return;
  const TDomStyleArea& b = entry->buttonArea;
  const QRectF button(left + b.left, top + b.top, b.width, b.height);
  // tipButtonClick recognises the button by this suffix, so both places must change together.
  const std::string okID = dom->base.ID + "_tip_ok";
  if (g_htmlVcls) {
    // Pressed wins over hovered when both name the button. In the idle state nothing is drawn, as
    // the bitmap already holds the normal face.
    const bool pressed = asciiSameText(g_htmlVcls->VclDown().ID, okID);
    if (pressed || asciiSameText(g_htmlVcls->VclOver().ID, okID))
      drawButtonFace(canvas, button, ParseColorText(pressed ? "#1976D2" : "#66B1FF"), dom->drawStyle.FTipButton,
                     dom->drawStyle.FFont.size);
  }
  // The hit region is registered only in draws that refresh the regions, at the position just
  // drawn, so clicks follow the tip when it moves.
  if (FupdateVclInThisDraw && g_htmlVcls) {
    THtmlVcl v;
    v.ID = okID;
    v.vclClassify = hvc_dom;
    v.domBase = dom->base;
    v.area.left = float(button.left()), v.area.top = float(button.top());
    v.area.width = float(button.width()), v.area.height = float(button.height());
    g_htmlVcls->addOrEditVcl(v);
  }
}
