/*
 * Turns the looks of saved cells into the styles part of an xlsx workbook. Each cell goes in
 * through AddFromCell, which answers from the last look or through a text key and a map, and gives
 * back a stable index into FItems. BuildXml then walks FItems once per list, so position ties the
 * lists together: look i is font i + 1, fill i + 2, border i + 1 and cell format i + 1. Add the
 * cells before building, since text already built does not gain later looks.
 */
#include "xlsx/style_book.h"

#include <charconv>

#include "runtime/hex_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "xlsx/xml_text.h"

namespace VEKXlsx {
namespace {

// A control character that XML 1.0 text cannot hold, so a font name is unlikely to contain it and
// run into the next field.
constexpr char kSep = '\x01';

// "%.0f": the nearest whole number (ties as printf rounds them), locale-free.
std::string wholeText(double v) {
  // The largest double has 309 digits before the point, so 400 characters hold it with its sign.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

// BuildXml asks this once for the fill list and again for fillId; both answers must agree, or a
// cell would point at the wrong fill.
bool solidFill(const TStyleEntry& e) { return (e.BackColor & 0x00FFFFFF) != 0; }
bool drawnBorder(const TStyleEntry& e) {
  return e.Border.left.Width > 0 || e.Border.top.Width > 0 || e.Border.right.Width > 0 || e.Border.bottom.Width > 0;
}

const char* dashName(TVEKStrokeDash d) {
  switch (d) {
    case xsdDash: return "dashed";
    case xsdDot: return "dotted";
    case xsdDashDot: return "dashDot";
    case xsdDashDotDot: return "dashDotDot";
    case xsdDouble: return "double";
    default: return "thin";
  }
}

// The width decides only whether a line is drawn: widths 1 and 3 give the same text, and the dash
// alone picks the style name.
void side(std::string& x, const char* name, const TVEKBorderStyle& s) {
  if (s.Width > 0)
    x += std::string("<") + name + " style=\"" + dashName(s.StrokeDash) + "\"><color rgb=\"FF" + StyleColorText(s.Color) +
         "\"/></" + name + ">";
  else
    x += std::string("<") + name + "/>";
}

}  // namespace

std::string StyleColorText(TAlphaColor AColor) { return UpperHex(AColor & 0x00FFFFFF, 6); }

TStyleEntry TStyleEntry::FromCell(const TVEKXlsxCell& C) {
  TStyleEntry e;
  e.FontName = C.FontName;
  e.FontSize = C.FontSize;
  e.FontColor = C.FontColor;
  e.Bold = C.FontBold || asciiLowerCase(C.FontName).find("bold") != std::string::npos;
  e.Italic = C.FontItalic;
  e.BackColor = C.BackgroundColor;
  e.Align = C.TextAlign;
  e.Border = C.Border;
  return e;
}

// Colours go in with their alpha, so two looks that differ in alpha alone stay apart although the
// written RGB is equal.
std::string TStyleEntry::Key() const {
  std::string k = FontName;
  k += kSep + FloatToText15(FontSize);
  k += kSep + UpperHex(FontColor, 8);
  k += kSep + std::string(Bold ? "1" : "0");
  k += kSep + std::string(Italic ? "1" : "0");
  k += kSep + std::to_string(static_cast<int32_t>(Align));
  k += kSep + UpperHex(BackColor, 8);
  for (const TVEKBorderStyle* s : {&Border.left, &Border.top, &Border.right, &Border.bottom})
    k += kSep + std::to_string(static_cast<int32_t>(s->StrokeDash)) + "|" + wholeText(s->Width) + "|" +
         UpperHex(s->Color, 1);
  return k;
}

namespace {
// Compares widths exactly where Key rounds them. A width of 0.4 after 0 therefore misses here, but
// lookUp still finds the shared entry.
bool sameLook(const TVEKXlsxCell& a, const TVEKXlsxCell& b) {
  return a.FontName == b.FontName && a.FontSize == b.FontSize && a.FontColor == b.FontColor &&
         a.FontBold == b.FontBold && a.FontItalic == b.FontItalic && a.BackgroundColor == b.BackgroundColor &&
         a.TextAlign == b.TextAlign && a.Border.left == b.Border.left && a.Border.top == b.Border.top &&
         a.Border.right == b.Border.right && a.Border.bottom == b.Border.bottom;
}
}  // namespace

int32_t TStyleBook::AddFromCell(const TVEKXlsxCell& C) {
  // The index test matters before the first add: a cell with default values would match the
  // untouched FLast and get -1.
  if (FLastIndex >= 0 && sameLook(C, FLast)) return FLastIndex;
  // Copies just the fields sameLook compares, not the cell's text. A new look field has to be
  // added here, in sameLook, in FromCell and in Key.
  FLast.FontName = C.FontName;
  FLast.FontSize = C.FontSize;
  FLast.FontColor = C.FontColor;
  FLast.FontBold = C.FontBold;
  FLast.FontItalic = C.FontItalic;
  FLast.BackgroundColor = C.BackgroundColor;
  FLast.TextAlign = C.TextAlign;
  FLast.Border = C.Border;
  FLastIndex = lookUp(C);
  return FLastIndex;
}

int32_t TStyleBook::lookUp(const TVEKXlsxCell& C) {
  TStyleEntry e = TStyleEntry::FromCell(C);
  // The size before the push is the new look's index. For a known key emplace changes nothing and
  // yields the stored index.
  const auto [it, added] = FIndex.emplace(e.Key(), static_cast<int32_t>(FItems.size()));
  if (added) FItems.push_back(std::move(e));
  return it->second;
}

std::string TStyleBook::BuildXml() const {
  // Three looks give 4 fonts, borders and formats, but 5 fills, as two fills come first.
  const std::string n1 = std::to_string(FItems.size() + 1), n2 = std::to_string(FItems.size() + 2);
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n";
  x += "<fonts count=\"" + n1 + "\">\n";
  x += "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
  for (const TStyleEntry& e : FItems) {
    x += "<font>";
    if (e.Bold) x += "<b/>";
    if (e.Italic) x += "<i/>";
    if (e.Underline) x += "<u/>";
    x += "<sz val=\"" + wholeText(e.FontSize) + "\"/><color rgb=\"FF" + StyleColorText(e.FontColor) + "\"/><name val=\"" +
         XmlEscape(e.FontName) + "\"/></font>";
  }
  x += "</fonts>\n";
  x += "<fills count=\"" + n2 + "\">\n";
  // Spreadsheet programs reserve fills 0 and 1 for these two patterns, so own fills start at 2.
  x += "<fill><patternFill patternType=\"none\"/></fill>\n<fill><patternFill patternType=\"gray125\"/></fill>";
  // A look without a fill still writes an entry, which keeps later fills at i + 2.
  for (const TStyleEntry& e : FItems)
    x += solidFill(e) ? "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF" + StyleColorText(e.BackColor) +
                            "\"/><bgColor indexed=\"64\"/></patternFill></fill>"
                      : "<fill><patternFill patternType=\"none\"/></fill>";
  x += "</fills>\n";
  const std::string emptyBorder = "<border><left/><right/><top/><bottom/><diagonal/></border>";
  x += "<borders count=\"" + n1 + "\">\n" + emptyBorder;
  for (const TStyleEntry& e : FItems) {
    if (!drawnBorder(e)) {
      x += emptyBorder;
      continue;
    }
    x += "<border>";
    // The schema wants left, right, top, bottom, diagonal in this order, unlike the order used in
    // Key.
    side(x, "left", e.Border.left);
    side(x, "right", e.Border.right);
    side(x, "top", e.Border.top);
    side(x, "bottom", e.Border.bottom);
    x += "<diagonal/></border>";
  }
  x += "</borders>\n";
  x += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>\n";
  x += "<cellXfs count=\"" + n1 + "\">\n<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const TStyleEntry& e = FItems[i];
    std::string h, v;
    LayoutToAlignText(e.Align, h, v);
    // The first look, with fill and border, gets fontId 1, fillId 2, borderId 1; without them the
    // last two are 0.
    x += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(i + 1) + "\" fillId=\"" +
         std::to_string(solidFill(e) ? i + 2 : 0) + "\" borderId=\"" + std::to_string(drawnBorder(e) ? i + 1 : 0) +
         "\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"" +
         h + "\" vertical=\"" + v + "\"/></xf>";
  }
  x += "</cellXfs>\n";
  x += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n</styleSheet>";
  return x;
}

}  // namespace VEKXlsx
