// Measuring, wrapping under the Chinese line-start rule, and text boxes.
#include <cmath>

#include "pdf/pdf_document.h"
#include "pdf/pdf_encode.h"
#include "runtime/rounding.h"
#include "runtime/utf.h"

namespace {
// A face reporting 0 units per em counts as 1000, so the widths never divide by zero.
double unitsPerEm(const TFontRes& font) {
  const int32_t upem = font.Face->Metrics().UnitsPerEm;
  return upem == 0 ? 1000.0 : upem;
}

// Closing marks, ASCII and full-width, that WrapParagraph lets hang past the line's width instead
// of moving them to the next line.
bool IsLineStartForbidden(char32_t cp) {
  static const std::u32string forbidden = U".!?,;:)]%。．！？，、；：）】』」〉》〕〗…—％";
  return forbidden.find(cp) != std::u32string::npos;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx), so a three-byte character such as 好 goes
// whole and never leaves a broken sequence.
void dropLastChar(std::string& s) {
  if (s.empty()) return;
  std::size_t at = s.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  s.resize(at);
}

const char* const kIdeographicSpaces = "\u3000\u3000";
}  // namespace

// Sums the advance widths without kerning: 500 units of 1000 at 12 points add 6 points.
double MeasureTextPt(const TFontRes& font, std::string_view text, double sizePt) {
  const double upem = unitsPerEm(font);
  double w = 0;
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(text, pos, cp)) w += font.Face->GetAdvanceWidth(static_cast<int32_t>(cp)) * sizePt / upem;
  return w;
}

// Measuring also adds the characters to the face, so it is not const. The size goes to points and
// the width comes back in the document's unit.
double TVEKPdfDocument::TextWidth(std::string_view AText, const TVEKFont& AStyle) {
  const TVEKFont style = ApplyStyleDefaults(AStyle);
  TFontRes& font = GetFontRes(style.FFamily);
  font.Face->AddChars(AText);
  return FromPoints(MeasureTextPt(font, AText, ToPoints(style.FSize)));
}

// The base is the font size itself. For xlsFixed the value is the height; for the remaining kinds
// it is a factor, 1.5 at size 12 giving 18. A value of zero or less falls back to the base.
double TVEKPdfDocument::LineHeight(const TVEKFont& AStyle, const TVEKPdfLineSpacing& ASpacing) const {
  const double base = ApplyStyleDefaults(AStyle).FSize;
  switch (ASpacing.Kind) {
    case xlsSingle: return base;
    case xlsDouble: return 2 * base;
    case xlsFixed: return ASpacing.Value > 0 ? ASpacing.Value : base;
    default: return ASpacing.Value > 0 ? base * ASpacing.Value : base;
  }
}

double TVEKPdfDocument::FirstLineIndentWidth(const TVEKFont& AStyle) {
  const TVEKFont style = ApplyStyleDefaults(AStyle);
  const double w = TextWidth(kIdeographicSpaces, style);
  // If the face gives the ideographic spaces no width, two font sizes stand in for them.
  return w > 0 ? w : 2 * style.FSize;
}

std::vector<std::string> TVEKPdfDocument::WrapText(std::string_view AText, double AMaxWidth, const TVEKFont& AStyle) {
  std::vector<bool> flags;
  return WrapText(AText, AMaxWidth, AStyle, false, flags);
}

std::vector<std::string> TVEKPdfDocument::WrapText(std::string_view AText, double AMaxWidth, const TVEKFont& AStyle,
                                                   bool AFirstLineIndent, std::vector<bool>& AIsParaStart) {
  const TVEKFont style = ApplyStyleDefaults(AStyle);
  TFontRes& font = GetFontRes(style.FFamily);
  // Done once for the whole text, because WrapParagraph gets the font as const and can only
  // measure.
  font.Face->AddChars(AText);
  const double indent = AFirstLineIndent ? FirstLineIndentWidth(style) : 0;
  AIsParaStart.clear();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    // Each break ends a paragraph, and an empty paragraph still yields an empty line: "a\n" gives
    // "a" and "".
    std::size_t brk = AText.find_first_of("\r\n", start);
    const std::string_view para = AText.substr(start, brk == std::string_view::npos ? std::string_view::npos : brk - start);
    for (auto& l : WrapParagraph(para, AMaxWidth, style.FSize, indent, AFirstLineIndent, font, ToPoints(style.FSize),
                                 AIsParaStart))
      lines.push_back(std::move(l));
    if (brk == std::string_view::npos) break;
    // "\r\n" is one break; a lone "\r" or "\n" is one as well.
    start = brk + (AText[brk] == '\r' && brk + 1 < AText.size() && AText[brk + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::vector<std::string> TVEKPdfDocument::WrapParagraph(std::string_view AText, double AMaxWidth, double ASize,
                                                        double AIndent, bool AFirstLineIndent, const TFontRes& AFont,
                                                        double ASizePt, std::vector<bool>& AIsParaStart) const {
  std::vector<std::string> lines;
  // Written as a negation so that a NaN width also returns the paragraph unwrapped.
  if (AText.empty() || !(AMaxWidth > 0)) {
    lines.emplace_back(AText);
    AIsParaStart.push_back(true);
    return lines;
  }
  const double upem = unitsPerEm(AFont);
  std::string line;
  double lineW = 0;
  bool first = true;
  // Adds to both lists together, so each line has its flag. Clearing first also ends the narrower
  // width of the indented line.
  auto emit = [&](std::string text) {
    lines.push_back(std::move(text));
    AIsParaStart.push_back(first);
    first = false;
  };
  std::size_t pos = 0, prev = 0;
  char32_t cp;
  while (utf8Next(AText, pos, cp)) {
    const std::string_view ch = AText.substr(prev, pos - prev);
    prev = pos;
    const double w = FromPoints(AFont.Face->GetAdvanceWidth(static_cast<int32_t>(cp)) * ASizePt / upem);
    double avail = first && AFirstLineIndent ? AMaxWidth - AIndent : AMaxWidth;
    // If the indent leaves less than half a font size, the full width is used: width 26, indent 24
    // and size 12 leave 2, below 6, so 26 applies.
    if (avail < 0.5 * ASize) avail = AMaxWidth;
    if (!line.empty() && lineW + w > avail) {
      // With width 48 and characters 12 wide, "一二三四。五" keeps "。" on the first line, now 60 wide;
      // "五" then starts the second.
      if (IsLineStartForbidden(cp)) {
        line += ch;
        lineW += w;
      } else {
        emit(std::move(line));
        line = std::string(ch);
        lineW = w;
      }
    } else if (line.empty() && w > avail) {
      // A character wider than the line gets a line of its own, so no text is lost.
      emit(std::string(ch));
    } else {
      line += ch;
      lineW += w;
    }
  }
  if (!line.empty()) emit(std::move(line));
  return lines;
}

std::string TVEKPdfDocument::EllipsizeLine(std::string_view ALine, double AWidth, const TVEKFont& AStyle) {
  // Returns nothing when even the dots are too wide. Otherwise they are always appended, so this
  // is meant for lines already known to be cut: at width 60, five characters of 12 with dots of 9
  // become four, 57 wide.
  if (TextWidth("...", AStyle) > AWidth) return {};
  std::string line(ALine);
  while (!line.empty() && TextWidth(line + "...", AStyle) > AWidth) dropLastChar(line);
  return line + "...";
}

void TVEKPdfDocument::DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                     std::string_view AText, const TVEKFont& AStyle,
                                     const TVEKPdfTextOptions& AOptions) {
  // Comes before the early return, so the page index is checked even when there is nothing to
  // draw.
  CheckedPage(APageIndex);
  if (AText.empty() || !(AWidth > 0) || !(AHeight > 0)) return;
  const TVEKFont style = ApplyStyleDefaults(AStyle);
  const double size = style.FSize;
  const double indent = AOptions.FirstLineIndent ? FirstLineIndentWidth(style) : 0;
  std::vector<std::string> lines;
  std::vector<bool> paraStart;
  if (AOptions.WordWrap) {
    lines = WrapText(AText, AWidth, style, AOptions.FirstLineIndent, paraStart);
  } else {
    lines.emplace_back(AText);
    paraStart.push_back(true);
  }
  const double lineH = LineHeight(style, AOptions.LineSpacing);
  if (!(lineH > 0)) return;
  int64_t maxLines = SaturateToInt64(AHeight / lineH);
  if (maxLines < 1) {
    // A box lower than one line still shows one line if it has at least half the font size, 6 at
    // size 12.
    if (!(AHeight >= 0.5 * size)) return;
    maxLines = 1;
  }
  if (static_cast<int64_t>(lines.size()) > maxLines) {
    // paraStart keeps its longer length; only its first n flags are read below.
    lines.resize(static_cast<std::size_t>(maxLines));
    if (AOptions.Overflow == xtoEllipsis) lines.back() = EllipsizeLine(lines.back(), AWidth, style);
  }
  const std::size_t n = lines.size();
  const double blockH = static_cast<double>(n) * lineH;
  const double top = Y + AHeight;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = TextWidth(lines[i], style);
    const double indentHere = AOptions.FirstLineIndent && paraStart[i] ? indent : 0;
    const double di = static_cast<double>(i);
    double x, y;
    // The indent shifts only the left-aligned layouts; centred and right-aligned lines are placed
    // by their measured width.
    switch (AOptions.Layout) {
      case xdl_center: case xdl_top: case xdl_bottom: x = X + (AWidth - w) * 0.5; break;
      case xdl_right: case xdl_topRight: case xdl_bottomRight: x = X + AWidth - w; break;
      default: x = X + indentHere; break;
    }
    // y is the baseline, 0.85 of the size below a line's top, or 0.2 above its bottom when
    // bottom-aligned. In a box at Y = 0, 100 high, two centred lines of height and size 12 start
    // at 100 − 38 − 10.2 = 51.8, then 39.8.
    switch (AOptions.Layout) {
      case xdl_left: case xdl_center: case xdl_right:
        y = top - (AHeight - blockH) * 0.5 - di * lineH - 0.85 * size;
        break;
      case xdl_bottom: case xdl_bottomLeft: case xdl_bottomRight:
        y = Y + (static_cast<double>(n) - di - 1) * lineH + 0.2 * size;
        break;
      default:
        y = top - di * lineH - 0.85 * size;
        break;
    }
    // Baselines only go down, so the first one below the box ends the loop, while one above the
    // top is merely skipped.
    if (y < Y) break;
    if (y <= top) DrawText(APageIndex, x, y, lines[i], style);
  }
}

void TVEKPdfDocument::DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                     std::string_view AText, const TVEKPdfTextOptions& AOptions) {
  // A copy, so the style passed on by reference cannot change if FCurrentStyle does during
  // drawing.
  const TVEKFont style = FCurrentStyle;
  DrawTextInRect(APageIndex, X, Y, AWidth, AHeight, AText, style, AOptions);
}

void TVEKPdfDocument::DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                     std::string_view AText, const TVEKFont& AStyle, bool AWordWrap,
                                     TVEKDomLayout ALayout, TVEKPdfTextOverflow AOverflow) {
  DrawTextInRect(APageIndex, X, Y, AWidth, AHeight, AText, AStyle,
                 TVEKPdfTextOptions::Plain(AWordWrap, ALayout, AOverflow));
}

void TVEKPdfDocument::DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                     std::string_view AText, bool AWordWrap, TVEKDomLayout ALayout,
                                     TVEKPdfTextOverflow AOverflow) {
  const TVEKFont style = FCurrentStyle;
  DrawTextInRect(APageIndex, X, Y, AWidth, AHeight, AText, style, AWordWrap, ALayout, AOverflow);
}
