// The laid-out rich text of an element, or its empty-data placard, or the text of its inline
// spinner. Positions come from the layout (textShow); nothing is laid out here.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <string>

#include "page/engine/draw/draw_common.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/empty_data.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "page/model/text_fit.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

using namespace elemdraw;

namespace {

// The text cut to the width with "..." when it is wider; its drawn width and height.
std::string fitWithEllipsis(QPainter* canvas, const std::string& text, const TTextFont& font, float available,
                            float& width, float& height) {
  // The width that fitTextToWidth reports goes into fw and is dropped. The caller's width is
  // measured on the canvas afterwards, so it includes the dots.
  float fw = 0;
  std::string shown = text;
  if (textWidth(canvas, text, font) > available) {
    // Room for the dots and 2 units more is taken off first: with 100 available and dots 9 wide,
    // the text gets 89. A box narrower than the dots leaves 0, not a negative width.
    const float room = std::max(0.0f, available - textWidth(canvas, "...", font) - 2);
    shown = fitTextToWidth(text, font.size, font.bold, room, fw, height, font.family) + "...";
  } else {
    // The text already fits, so this call serves only to fill in height.
    fitTextToWidth(text, font.size, font.bold, available, fw, height, font.family);
  }
  width = textWidth(canvas, shown, font);
  return shown;
}

// Start of a line inside the work area, from the inherited text-align. With a work width of 200
// and a line of 80, center gives 60 and right gives 120; other values give 0. A line wider than
// the area gives a negative offset when centred or right-aligned, so it sticks out on the left.
float alignOffset(TDom* dom, float workWidth, float lineWidth) {
  const std::string align = asciiLowerCase(dom->getStyleInTree("text-align", "left", true));
  if (align == "center") return (workWidth - lineWidth) / 2;
  if (align == "right") return workWidth - lineWidth;
  return 0;
}

// The first element from dom up whose background is not transparent has a channel below 245.
bool onDarkBackground(TDom* dom) {
  for (TDom* e = dom; e; e = e->parentInTree()) {
    const TAlphaColor c = e->drawStyle.FBackgroundColor;
    // Only alpha 0 is passed over; a half-transparent background already decides the answer.
    // 0xFFF5F5F5 has 245 in each channel and is not dark, while 0xFFF4FFFF is, because one channel
    // below 245 is enough.
    if ((c >> 24) == 0) continue;
    return ((c >> 16) & 0xFF) < 245 || ((c >> 8) & 0xFF) < 245 || (c & 0xFF) < 245;
  }
  return false;
}

// A layout in neither of these two groups is centred vertically by drawLabelDiv.
bool bottomLayout(TDomLayout l) { return l == dl_bottom || l == dl_bottomLeft || l == dl_bottomRight; }
bool topLayout(TDomLayout l) { return l == dl_top || l == dl_topLeft || l == dl_topRight; }

}  // namespace

// Takes one of three ways: the placard, the spinner's own text, or the laid-out lines. The first
// two return early, so they replace the element's text. dx and dy are added to the work area at
// drawing time and the layout is left unchanged.
void drawLabelDiv(TWebHtml& page, TDom* dom, QImage*, QPainter* canvas, float dx, float dy) {
  if (!dom || !canvas) return;
  dom->asLogString("TWebHtml.drawLabelDiv ");
  const TDomStyle& style = dom->drawStyle;
  const TDomStyleArea& work = style.FWorkArea;

  if (dom->getStyleInTree("show-not-data", "", false) == "1") {
    double scale = 1;
    // Text that is not a number counts as 1. A parsed zero or negative value goes on to
    // drawEmptyDataPlacard, which turns it into 1 itself.
    if (!TextToFloat(TrimBlanks(dom->getStyleInTree("empty-scale", "1", false)), scale)) scale = 1;
    drawEmptyDataPlacard(
        canvas, TRectF{work.left + dx, work.top + dy, work.left + dx + work.width, work.top + dy + work.height},
        dom->getStyleInTree("empty-text", "", false), float(scale));
    return;
  }

  int32_t spinnerSize = 0;
  std::string spinnerText;
  const TPageEngineHooks::TInlineSpinners& spinners = PageEngineHooks().inlineSpinners;
  // The hook both says whether this element has a spinner and fills in its size and text. Without
  // a hook the element is drawn as plain text.
  const bool spinner = spinners.inlineProgress && spinners.inlineProgress(page, dom->base.ID, spinnerSize, spinnerText);
  // The spinner's size and a gap of 8 come off the text width: 200 with a spinner of 20 leaves
  // 172.
  const float available = spinner ? std::max(0.0f, work.width - float(spinnerSize) - 8) : work.width;
  const bool dark = spinner && onDarkBackground(dom);
  const TAlphaColor darkColour = dark && spinners.progressColor ? spinners.progressColor(2) : 0;
  const int32_t lineCount = dom->textShow.data.size();

  TTextFont elementFont;
  elementFont.family = style.FFont.name;
  elementFont.size = style.FFont.size <= 0 ? 8 : style.FFont.size;
  elementFont.bold = style.FFont.bold;

  if (spinner && !spinnerText.empty()) {
    float tw = 0, th = 0;
    const std::string text = fitWithEllipsis(canvas, spinnerText, elementFont, available, tw, th);
    PTDivTextCodeShowLine first = lineCount > 0 ? dom->textShow.data.at(0) : nullptr;
    float w0 = first ? first->total_text_width : 0;
    // The spinner text is aligned by the width of the first laid-out line, so it starts where the
    // element's own text would. Without such a line, or with width 0, its own width is used.
    if (w0 <= 0) w0 = tw;
    const float left = work.left + alignOffset(dom, work.width, w0) + dx;
    // Centred in the height; text taller than the work area starts at its top edge instead of
    // above it.
    const float top = work.top + dy + std::max(0.0f, (work.height - th) / 2);
    drawTextLine(canvas, TRectF{left, top, left + std::max(1.0f, tw + 4), top + std::max(1.0f, th + 2)}, text,
                 elementFont, dark ? darkColour : style.FFont.color, ta_leading, ta_leading);
    return;
  }

  const THtmlVcl over = regionOver();
  // The empty ID is ruled out first, since otherwise an element without an ID would match an empty
  // region and look hovered.
  const bool hovered = !dom->base.ID.empty() && over.ID == dom->base.ID;
  for (int32_t i = 0; i < lineCount; ++i) {
    PTDivTextCodeShowLine line = dom->textShow.data.at(i);
    if (!line) continue;
    // The first line that does not fit ends the text.
    if (page.FDrawingOverflowCanvas) {
      // On the overflow canvas the limit is the canvas height, so the offset position counts.
      // Otherwise the line is held against the work height alone: top 40 and height 20 end the
      // text in an area of 50, but fit one of 60.
      if (work.top + dy + line->top + line->maxLineHeigh > page.FOverflowCanvasHeight) break;
    } else if (line->top + line->maxLineHeigh > work.height) {
      break;
    }
    const float offset = alignOffset(dom, work.width, line->total_text_width);
    const int32_t runs = line->lines.size();
    // A line too wide to leave room for the spinner loses its separate runs: they are joined, cut
    // as one string and drawn in one font. Lines that fit keep their own run styles below.
    if (spinner && line->total_text_width > available) {
      std::string joined;
      TTextFont font = elementFont;
      font.size = style.FFont.size;
      font.family = style.FFont.name;
      for (int32_t k = 0; k < runs; ++k) {
        PTDivText run = line->lines.at(k);
        if (!run) continue;
        joined += run->text;
        // The element's own family and size win; gaps are filled from the first run that has a
        // value. One bold run makes the whole line bold.
        if (font.family.empty()) font.family = run->font.name;
        if (font.size <= 0 && run->font.size > 0) font.size = run->font.size;
        font.bold = font.bold || run->font.bold;
      }
      if (font.size <= 0) font.size = 8;
      float tw = 0, th = 0;
      const std::string text = fitWithEllipsis(canvas, joined, font, available, tw, th);
      const float left = work.left + offset + dx, top = work.top + dy + line->top;
      drawTextLine(canvas, TRectF{left, top, left + std::max(1.0f, tw + 4), top + std::max(line->maxLineHeigh, th)},
                   text, font, dark ? darkColour : style.FFont.color, ta_leading, ta_leading);
      continue;
    }
    for (int32_t k = 0; k < runs; ++k) {
      PTDivText run = line->lines.at(k);
      if (!run) continue;
      const TDomStyleFont& f = run->font;
      TTextFont font;
      font.family = f.name;
      font.size = f.size;
      font.italic = f.italic;
      bool on = false;
      // A style counts only when the call returns true and also sets on. The && matters, because
      // the call must run before on is read.
      font.bold = run->getTextStyleBoolean(dom, "font-bold", on, true) && on;
      font.underline = run->getTextStyleBoolean(dom, "font-underline", on, true) && on;
      font.strikeOut = run->getTextStyleBoolean(dom, "font-strikeout", on, true) && on;
      // Places the run within its line height: for a line height of 30 and a text height of 20,
      // shift is 5 in the middle, 0 at the top and 10 at the bottom.
      float shift = (f.lineHeight - f.textHeight) / 2;
      if (topLayout(f.textAlign)) shift = 0;
      if (bottomLayout(f.textAlign)) shift = f.lineHeight - f.textHeight;
      TAlphaColor colour = hovered ? f.color_over : f.color;
      // Set last, so the spinner's colour on a dark background also wins over the hover colour.
      if (dark) colour = darkColour;
      const float left = work.left + run->left + offset + dx, top = work.top + dy + line->top + shift;
      drawTextLine(canvas, TRectF{left, top, left + f.textWidth + 30, top + f.lineHeight}, run->text, font, colour,
                   ta_leading, ta_leading);
    }
  }
}
