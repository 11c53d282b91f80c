#pragma once
// Helpers shared by the element drawers of this folder (Qt painters, never included
// outside src/page/engine/).
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/geometry.h"
#include "page/model/html_vcl.h"
#include "page/model/text_engine.h"

class TWebHtml;

namespace elemdraw {

// Sets the painter's text font and fill colour, then draws the text on one line through the
// serialised text path at full opacity. An empty family is the resolver's default.
void drawTextLine(QPainter* canvas, const TRectF& rect, std::string_view text, std::string_view family, float size,
                  bool bold, TAlphaColor colour, TTextAlign h, TTextAlign v);
// The same with a complete font (italic, underline, strike-out).
void drawTextLine(QPainter* canvas, const TRectF& rect, std::string_view text, const TTextFont& font,
                  TAlphaColor colour, TTextAlign h, TTextAlign v);
// Width of a single-line text in that font.
float textWidth(QPainter* canvas, std::string_view text, const TTextFont& font);

// The font icon's picture; null for an empty or unknown name.
const QImage* iconPicture(const std::string& name);
// Draws the icon recoloured into the square; false when the icon is unknown.
bool drawIcon(QPainter* canvas, const std::string& name, TAlphaColor colour, float left, float top, float size);

// Registers the region when the page records regions in this draw, or when `always`.
void addRegion(const TWebHtml& page, const THtmlVcl& vcl, bool always = false);
// The region under the pointer (a copy); empty without a registry.
THtmlVcl regionOver();

// A bitmap's identity for trace texts.
std::string bitmapIdentity(const void* p);

}  // namespace elemdraw
