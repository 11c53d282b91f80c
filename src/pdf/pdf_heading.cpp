/*
 * Draws the heading block of a sheet and its page number as single-line texts inside a given box.
 * Both entry points cut strips from the box, measured up from its bottom edge, and pass them to
 * headingText, which insets the strip, sets the canvas font and draws clipped text. The canvas
 * keeps the last font set here after the call.
 */
#include "pdf/pdf_heading.h"

#include "pdf/pdf_canvas.h"

namespace {

TIntegerArea headingArea(int32_t l, int32_t t, int32_t r, int32_t b) {
  TIntegerArea a;
  a.enable = true;
  a.left = l, a.top = t, a.right = r, a.bottom = b;
  return a;
}

void headingText(TVEKPdfCanvas& canvas, const TIntegerArea& a, const std::string& text, const char* family,
                 int32_t size, bool bold, TVEKDomLayout layout) {
  if (text.empty()) return;
  const bool right = layout == xdl_right || layout == xdl_topRight || layout == xdl_bottomRight;
  // Right-aligned text stays 6 units off the edge, other text 4.
  const TIntegerArea in = headingArea(a.left + 4, a.top + 2, a.right - (right ? 6 : 4), a.bottom - 1);
  // A strip used up by the insets draws nothing and leaves the canvas font untouched.
  if (in.right <= in.left || in.bottom <= in.top) return;
  // Every attribute is set, so nothing from an earlier text carries over.
  canvas.SetFont(ft_name, family);
  canvas.SetFont(ft_size, size);
  canvas.SetFont(ft_bold, bold);
  canvas.SetFont(ft_italic, false);
  canvas.SetFont(ft_underline, false);
  canvas.SetFont(ft_strikeout, false);
  canvas.SetFont(TAlphaColor(0xFF000000));
  TVEKPdfTextOptions o = TVEKPdfTextOptions::Plain(false, layout, xtoClip);
  o.LineSpacing = TVEKPdfLineSpacing::SingleSpacing();
  canvas.FillText(in, text, o, 1.0f);
}

}  // namespace

std::string pdfCompanyText(const TPdfSheetHeading& heading) {
  std::string text = heading.company.empty() ? std::string() : "编制单位：" + heading.company;
  // The four spaces only separate; a note without a company stands alone.
  if (!heading.note.empty()) text += (text.empty() ? "" : "    ") + heading.note;
  return text;
}

void drawPdfSheetHeading(TVEKPdfCanvas& canvas, const TIntegerArea& box, const TPdfSheetHeading& heading,
                         const TPdfHeadingStyle& style) {
  // With bottom 100 and infoSize 12 the info line starts at 80 and the title area ends at 78.
  const int32_t info = box.bottom - (style.infoSize + 8);
  headingText(canvas, headingArea(box.left, box.top, box.right, info - 2), heading.title, style.titleFont,
              style.titleSize, true, xdl_center);
  const TIntegerArea line = headingArea(box.left, info, box.right, box.bottom);
  headingText(canvas, line, pdfCompanyText(heading), "宋体", style.infoSize, false, xdl_left);
  headingText(canvas, line, heading.period, "宋体", style.infoSize, false, xdl_center);
  headingText(canvas, line, heading.unit, "宋体", style.infoSize, false, xdl_right);
}

std::string pdfPageNumberText(int32_t page, int32_t pages) {
  return "第" + std::to_string(page) + "页/共" + std::to_string(pages) + "页";
}

void drawPdfPageNumber(TVEKPdfCanvas& canvas, const TIntegerArea& box, int32_t page, int32_t pages, int32_t size) {
  // For size 12 the strip is 17 high, and 14 remain after the insets.
  headingText(canvas, headingArea(box.left, box.bottom - (size + 5), box.right, box.bottom), pdfPageNumberText(page, pages),
              "宋体", size, false, xdl_bottomRight);
}
