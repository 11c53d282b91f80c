/*
 * Reads the styles part by searching its text, without building an XML tree, and puts a chosen
 * cell format onto a cell. ParseStyles cuts each list into elements with SplitElements and parses
 * them one by one into a context whose vector positions are the ids used by the cell formats.
 * ApplyCellXf later follows a cell's style number to its format, and from there to font, fill,
 * border and number format. Damaged input falls back to defaults; the one error raised here is for
 * a list with too many elements.
 */
#include "xlsx/styles_reader.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "xlsx/limits.h"
#include "xlsx/xml_text.h"

namespace VEKXlsx {
namespace {

// The default indexed colours of SpreadsheetML (0-7 repeat 8-15), as RGB.
constexpr uint32_t kIndexedPalette[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};
constexpr TAlphaColor kOpaqueBlack = 0xFF000000;

// Takes a code point, not a byte, because ParseColor decodes the text first; -1 marks anything
// that is no digit.
int hexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

// A pair of hexadecimal digits, or the fallback when either is no digit.
uint32_t hexPair(const std::u32string& s, std::size_t at, uint32_t fallback) {
  // The caller must make sure that at + 1 is inside the text. ParseColor does so by testing for a
  // length of 6 or 8 first.
  const int hi = hexDigit(s[at]), lo = hexDigit(s[at + 1]);
  return hi < 0 || lo < 0 ? fallback : uint32_t(hi * 16 + lo);
}

bool xmlTrue(std::string_view v) { return v == "1" || asciiSameText(v, "true"); }

// A cell format shows its own font, fill and border unless its flag turns that off: writers
// such as openpyxl leave the flags out, and spreadsheet programs then show the parts named.
bool appliedUnlessOff(std::string_view AXf, std::string_view AFlag) {
  const std::string v = XmlAttr(AXf, AFlag);
  return v.empty() || xmlTrue(v);
}

// The inner text of the first "<" + AName element up to its closing tag.
std::string_view listText(std::string_view AText, std::string_view AName) {
  // A list that is absent, self-closed or never closed gives empty text, and so no elements.
  const std::string open = "<" + std::string(AName);
  const std::size_t start = AText.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t gt = AText.find('>', start);
  if (gt == std::string_view::npos) return {};
  const std::size_t close = AText.find("</" + std::string(AName) + ">", gt + 1);
  if (close == std::string_view::npos) return {};
  return AText.substr(gt + 1, close - gt - 1);
}

// Searching inside the named list keeps out elements of the same name elsewhere, such as the fonts
// within differential formats. The views point into AStyles, which must outlive them.
std::vector<std::string_view> elementsOf(std::string_view AStyles, std::string_view AList, std::string_view ATag) {
  return SplitElements(listText(AStyles, AList), ATag);
}

// The colour of the 80 characters from AMarker, when the element has one.
bool colorAt(std::string_view AText, std::string_view AMarker, TAlphaColor& AColor, bool* AReadable = nullptr) {
  // Without the marker neither AColor nor AReadable is touched, so the caller has to supply its
  // own default.
  const std::size_t at = AText.find(AMarker);
  if (at == std::string_view::npos) return false;
  AColor = ParseColor(XmlWindow(AText, at, 80), AReadable);
  return true;
}

TVEKXlsxFontDef parseFont(std::string_view f) {
  TVEKXlsxFontDef d;
  // An empty name keeps the default Calibri, and an unreadable size below keeps 11.
  const std::string name = XmlUnescape(XmlBetween(f, "<name val=\"", "\"/>"));
  if (!name.empty()) d.Name = name;
  double size;
  if (TextToFloat(XmlBetween(f, "<sz val=\"", "\"/>"), size)) d.Size = static_cast<float>(size);
  d.Bold = f.find("<b") != std::string_view::npos;
  d.Italic = f.find("<i") != std::string_view::npos;
  d.Underline = f.find("<u") != std::string_view::npos;
  // A colour given by neither rgb nor indexed, such as a theme colour, also ends as opaque black,
  // through ParseColor.
  if (!colorAt(f, "<color", d.Color)) d.Color = kOpaqueBlack;
  return d;
}

// The start tag of the first AMarker element, alone.
std::string_view elementTag(std::string_view AText, std::string_view AMarker) {
  const std::size_t at = AText.find(AMarker);
  if (at == std::string_view::npos) return {};
  // When the tag is not closed, the rest of the text is returned.
  const std::size_t gt = AText.find('>', at);
  return AText.substr(at, gt == std::string_view::npos ? std::string_view::npos : gt + 1 - at);
}

TVEKXlsxFillDef parseFill(std::string_view f) {
  TVEKXlsxFillDef d;
  // Patterns other than solid, gray125 among them, keep colour 0 and count as no fill.
  if (!asciiSameText(XmlAttr(f, "patternType"), "solid")) return d;
  // In a solid fill the foreground is the visible colour; the background is read only when there
  // is no foreground element.
  std::string_view chosen = elementTag(f, "<fgColor");
  if (chosen.empty()) chosen = elementTag(f, "<bgColor");
  if (chosen.empty()) {
    d.Color = kOpaqueBlack;
    return d;
  }
  // Read from the chosen element alone: a theme colour there is no fill, not black.
  bool readable = false;
  d.Color = ParseColor(chosen, &readable);
  if (!readable) d.Color = 0;
  return d;
}

TVEKBorderStyle parseSide(std::string_view b, std::string_view side) {
  TVEKBorderStyle s;
  const std::string open = "<" + std::string(side);
  const std::size_t at = b.find(open);
  if (at == std::string_view::npos) return s;
  // The name must end here, so that a longer element name starting with the same letters is not
  // taken for this side.
  const std::size_t after = at + open.size();
  if (after < b.size() && !(b[after] == ' ' || b[after] == '/' || b[after] == '>')) return s;
  const std::string closing = "</" + std::string(side) + ">";
  std::size_t end = b.find(closing, at);
  if (end != std::string_view::npos) end += closing.size();
  const std::size_t slash = b.find("/>", at);
  // Ends at the nearer of the closing tag and the first "/>". For <left/> this stops before the
  // next side's style is reached. For <left style="thin"><color rgb="FF000000"/></left> it stops
  // at the end of the colour, by which point both style and colour are in the text.
  if (slash != std::string_view::npos && (end == std::string_view::npos || slash < end)) end = slash;
  if (end == std::string_view::npos) return s;
  const std::string_view text = b.substr(at, end - at);
  const std::string style = XmlAttr(text, "style");
  if (style.empty()) return s;
  // Every named style becomes width 1, so medium and thin come out alike.
  s.Width = 1;
  static constexpr struct {
    std::string_view name;
    TVEKStrokeDash dash;
  } kDashes[] = {{"dashed", xsdDash}, {"dash", xsdDash}, {"dotted", xsdDot}, {"dashDot", xsdDashDot},
                 {"dashDotDot", xsdDashDotDot}, {"double", xsdDouble}};
  // Whole names are compared without regard to case, so "dash" does not catch "dashDot". A style
  // missing from the table keeps the default dash.
  for (const auto& d : kDashes)
    if (asciiSameText(style, d.name)) s.StrokeDash = d.dash;
  if (!colorAt(text, "<color", s.Color)) s.Color = kOpaqueBlack;
  return s;
}

TVEKXlsxXfDef parseXf(std::string_view x) {
  TVEKXlsxXfDef d;
  // Missing or unreadable ids become 0, the first entry of their list.
  d.FontId = TextToInt32Def(XmlAttr(x, "fontId"), 0);
  d.FillId = TextToInt32Def(XmlAttr(x, "fillId"), 0);
  d.BorderId = TextToInt32Def(XmlAttr(x, "borderId"), 0);
  d.NumFmtId = TextToInt32Def(XmlAttr(x, "numFmtId"), 0);
  d.ApplyFont = appliedUnlessOff(x, "applyFont");
  d.ApplyFill = appliedUnlessOff(x, "applyFill");
  d.ApplyBorder = appliedUnlessOff(x, "applyBorder");
  const std::size_t alignment = x.find("<alignment");
  d.ApplyAlignment = xmlTrue(XmlAttr(x, "applyAlignment")) || alignment != std::string_view::npos;
  if (d.ApplyAlignment) {
    // With the flag set but no alignment child, the window starts at the format's own tag instead.
    const std::string_view piece = XmlWindow(x, alignment == std::string_view::npos ? 0 : alignment, 120);
    d.Align = LayoutFromAlignText(XmlAttr(piece, "horizontal"), XmlAttr(piece, "vertical"));
  }
  return d;
}

// The start of the next "<" + ATag (any case) at or after AFrom whose name ends there.
std::size_t findStartTag(std::string_view AText, std::string_view ATag, std::size_t AFrom) {
  // Testing the character after the name keeps "font" from matching <fonts. A rejected "<" moves
  // the search on by one character.
  for (std::size_t p = AText.find('<', AFrom); p != std::string_view::npos; p = AText.find('<', p + 1)) {
    if (!asciiSameText(AText.substr(p + 1, ATag.size()), ATag)) continue;
    const std::size_t after = p + 1 + ATag.size();
    if (after > AText.size()) continue;
    if (after == AText.size() || AText[after] == ' ' || AText[after] == '/' || AText[after] == '>') return p;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> SplitElements(std::string_view AText, std::string_view ATag) {
  // Counts before storing anything, so an oversized list is refused without allocating room for
  // it.
  int64_t count = 0;
  for (std::size_t p = findStartTag(AText, ATag, 0); p != std::string_view::npos; p = findStartTag(AText, ATag, p + 1))
    ++count;
  if (count > XlsxReadLimits().StyleElements)
    throw std::runtime_error("Workbook styles hold too many <" + std::string(ATag) + "> elements");
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(count));
  const std::string closing = "</" + std::string(ATag) + ">";
  // These are asked for positions that do not go back: both start and gt + 1 grow from one round
  // to the next.
  TForwardSearch nextGt(AText, ">"), nextClosing(AText, closing), nextSlash(AText, "/>");
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = findStartTag(AText, ATag, pos);
    if (start == std::string_view::npos) break;
    const std::size_t gt = nextGt.From(start);
    if (gt == std::string_view::npos) break;
    std::size_t end;
    // A self-closed element ends at its own ">"; looking for a closing tag would swallow the
    // following elements.
    if (AText[gt - 1] == '/') {
      end = gt + 1;
    } else if (const std::size_t close = nextClosing.From(gt + 1); close != std::string_view::npos) {
      // The closing tag comes first, so children stay inside the element. Only when none is left
      // does the next "/>" serve as the end.
      end = close + closing.size();
    } else if (const std::size_t slash = nextSlash.From(start); slash != std::string_view::npos) {
      end = slash + 2;
    } else {
      break;
    }
    out.push_back(AText.substr(start, end - start));
    // Continuing after the element skips tags of the same name nested in it. The count above
    // includes those, so they end up as empty entries at the back.
    pos = end;
  }
  out.resize(static_cast<std::size_t>(count));  // tags never reached stay empty elements
  return out;
}

TAlphaColor ParseColor(std::string_view AText, bool* AReadable) {
  if (AReadable) *AReadable = true;
  // Decoded to code points so that the length tests below count characters rather than bytes.
  const std::string rgbText = XmlAttr(AText, "rgb");
  std::u32string rgb;
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(rgbText, pos, cp)) rgb.push_back(cp);
  // "80FF0000" gives 0x80FF0000. A pair that is not hexadecimal turns into 255 for alpha and 0 for
  // a colour, so "ZZFF0000" gives 0xFFFF0000.
  if (rgb.size() == 8)
    return (hexPair(rgb, 0, 255) << 24) | (hexPair(rgb, 2, 0) << 16) | (hexPair(rgb, 4, 0) << 8) | hexPair(rgb, 6, 0);
  if (rgb.size() == 6) return kOpaqueBlack | (hexPair(rgb, 0, 0) << 16) | (hexPair(rgb, 2, 0) << 8) | hexPair(rgb, 4, 0);
  int32_t index;
  // Index 10 gives 0xFFFF0000. Indexes from 64 up lie outside the palette and give black, yet
  // still count as readable.
  if (TextToInt32(XmlAttr(AText, "indexed"), index) && index >= 0)
    return index <= 63 ? kOpaqueBlack | kIndexedPalette[index] : kOpaqueBlack;
  if (AReadable) *AReadable = false;
  return kOpaqueBlack;
}

TVEKXlsxStyleContext ParseStyles(std::string_view AText) {
  TVEKXlsxStyleContext ctx;
  // Each element adds exactly one entry, even when little of it can be read; dropping one would
  // shift the ids of all that follow.
  for (std::string_view f : elementsOf(AText, "fonts", "font")) ctx.Fonts.push_back(parseFont(f));
  for (std::string_view f : elementsOf(AText, "fills", "fill")) ctx.Fills.push_back(parseFill(f));
  for (std::string_view b : elementsOf(AText, "borders", "border")) {
    TVEKXlsxBorderDef d;
    d.Border.left = parseSide(b, "left");
    d.Border.right = parseSide(b, "right");
    d.Border.top = parseSide(b, "top");
    d.Border.bottom = parseSide(b, "bottom");
    ctx.Borders.push_back(d);
  }
  for (std::string_view x : elementsOf(AText, "cellXfs", "xf")) ctx.Xfs.push_back(parseXf(x));
  for (std::string_view n : elementsOf(AText, "numFmts", "numFmt")) {
    int32_t id;
    // A repeated id keeps the last code, and a format without a readable id is left out.
    if (TextToInt32(XmlAttr(n, "numFmtId"), id)) ctx.NumFmts[id] = XmlAttr(n, "formatCode");
  }
  return ctx;
}

std::string NumFmtCode(const TVEKXlsxStyleContext& AContext, int32_t AId) {
  // The workbook's own codes are looked up first, so they win over the built-in ids 1 to 4.
  if (const auto it = AContext.NumFmts.find(AId); it != AContext.NumFmts.end()) return it->second;
  switch (AId) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    default: return {};
  }
}

bool IsAmountFormat(std::string_view ACode, uint8_t& ADecimals) {
  // The positive section, without quoted text, escapes and bracketed colours or currencies.
  std::string plain;
  // Example: [Red]"USD "#,##0.00_);(#,##0.00) leaves #,##0.00 in plain. The bracket and the quoted
  // text are dropped, the underscore takes the parenthesis with it, and the semicolon ends the
  // walk.
  bool quoted = false;
  int32_t bracket = 0;
  for (std::size_t i = 0; i < ACode.size(); ++i) {
    const char c = ACode[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // These characters act on the one after them, which is therefore skipped too. At the end of
      // the code the extra step simply ends the loop.
      ++i;
    } else if (c == '[') {
      ++bracket;
    } else if (c == ']') {
      // Held at 0, because a negative depth after a stray bracket would make the remaining
      // characters be ignored.
      bracket = std::max(bracket - 1, 0);
    } else if (c == ';' && bracket == 0) {
      break;
    } else if (bracket == 0) {
      plain += c;
    }
  }
  // Percent, exponent, fraction and text signs after the grouping rule out an amount, so "#,##0%"
  // is refused.
  const std::size_t grouped = plain.find("#,##0");
  if (grouped == std::string::npos || plain.find_first_of("%Ee/@", grouped) != std::string::npos) return false;
  std::size_t at = grouped + 5;
  // Set only on the way to true; on false the caller's value stays. For "#,##0.00" the loop starts
  // at the point and counts two zeros; it stops at ten.
  ADecimals = 0;
  if (at < plain.size() && plain[at] == '.')
    while (++at < plain.size() && plain[at] == '0' && ADecimals < 10) ++ADecimals;
  return true;
}

void ApplyCellXf(const TVEKXlsxStyleContext& AContext, int32_t AStyle, TVEKXlsxCell& ACell) {
  // An unknown style number leaves the whole cell as it was, its number format included.
  if (AStyle < 0 || static_cast<std::size_t>(AStyle) >= AContext.Xfs.size()) return;
  const TVEKXlsxXfDef& xf = AContext.Xfs[static_cast<std::size_t>(AStyle)];
  // The sign is tested before the cast, since a negative id would otherwise become a huge index.
  auto valid = [](int32_t id, std::size_t n) { return id >= 0 && static_cast<std::size_t>(id) < n; };
  if (xf.ApplyFont && valid(xf.FontId, AContext.Fonts.size())) {
    const TVEKXlsxFontDef& f = AContext.Fonts[static_cast<std::size_t>(xf.FontId)];
    ACell.FontName = f.Name;
    ACell.FontSize = f.Size;
    ACell.FontBold = f.Bold;
    ACell.FontItalic = f.Italic;
    ACell.FontColor = f.Color;
  }
  if (xf.ApplyFill && valid(xf.FillId, AContext.Fills.size()))
    ACell.BackgroundColor = AContext.Fills[static_cast<std::size_t>(xf.FillId)].Color;
  if (xf.ApplyBorder && valid(xf.BorderId, AContext.Borders.size()))
    ACell.Border = AContext.Borders[static_cast<std::size_t>(xf.BorderId)].Border;
  if (xf.ApplyAlignment) ACell.TextAlign = xf.Align;
  // Written for every valid style, so an id without a known code clears the cell's format.
  ACell.DataFormat = NumFmtCode(AContext, xf.NumFmtId);
  uint8_t decimals = 0;
  // Other formats leave the data type and decimal places as they were.
  if (IsAmountFormat(ACell.DataFormat, decimals)) {
    ACell.DataType = xdt_money;
    ACell.DecimalPlaces = decimals;
  }
}

}  // namespace VEKXlsx
