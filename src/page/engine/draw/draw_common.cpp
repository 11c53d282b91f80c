/*
 * Gives the element drawers their common steps for text, icons and hover regions. Both measuring
 * and drawing build the font with MakeTextQFont, so a width from textWidth belongs to the same
 * font that drawTextLine uses. The text helpers change the painter only while a TPainterStateGuard
 * is held. Icons and regions come from the globals g_fontIco and g_htmlVcls, and without these the
 * helpers return an empty result or do nothing.
 */
#include "page/engine/draw/draw_common.h"

#include <cstdint>

#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/qt_text_engine.h"

namespace elemdraw {

void drawTextLine(QPainter* canvas, const TRectF& rect, std::string_view text, const TTextFont& font,
                  TAlphaColor colour, TTextAlign h, TTextAlign v) {
  if (!canvas || text.empty()) return;
  TPainterStateGuard keep(canvas);
  canvas->setBrush(qColor(colour));
  canvas->setFont(MakeTextQFont(font));
  canvasFillText(canvas, rect, text, false, 1, 0, h, v);
}

void drawTextLine(QPainter* canvas, const TRectF& rect, std::string_view text, std::string_view family, float size,
                  bool bold, TAlphaColor colour, TTextAlign h, TTextAlign v) {
  // Italic, underline and strike-out keep the defaults of TTextFont here; callers that need them
  // use the other overload.
  TTextFont font;
  font.family = std::string(family);
  font.size = size;
  font.bold = bold;
  drawTextLine(canvas, rect, text, font, colour, h, v);
}

float textWidth(QPainter* canvas, std::string_view text, const TTextFont& font) {
  if (!canvas || text.empty()) return 0;
  TPainterStateGuard keep(canvas);
  canvas->setFont(MakeTextQFont(font));
  return SafeTextWidth(canvas, text);
}

const QImage* iconPicture(const std::string& name) {
  if (!g_fontIco || name.empty()) return nullptr;
  PTFontIcoUnit unit = g_fontIco->getFontIco(name);
  // The picture stays owned by the unit's ico, so the caller must not delete it.
  return unit && unit->ico ? unit->ico.get() : nullptr;
}

bool drawIcon(QPainter* canvas, const std::string& name, TAlphaColor colour, float left, float top, float size) {
  const QImage* icon = iconPicture(name);
  if (!icon || !canvas) return false;
  drawIcoBitmapTinted(canvas, icon, colour, 0, left, top, size, size);
  return true;
}

void addRegion(const TWebHtml& page, const THtmlVcl& vcl, bool always) {
  // The always flag overrides the page's setting, but not the need for a registry.
  if (g_htmlVcls && (always || page.FupdateVclInThisDraw)) g_htmlVcls->addOrEditVcl(vcl);
}

THtmlVcl regionOver() { return g_htmlVcls ? g_htmlVcls->getVclOverSafeCopy() : THtmlVcl(); }

// The address in decimal. It tells apart only bitmaps that exist at the same time, since a freed
// address can be used again.
std::string bitmapIdentity(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

}  // namespace elemdraw
