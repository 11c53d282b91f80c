/*
 * Stores equal cell looks once and hands out their indexes. Intern tries the look used last, then
 * the candidates under the same hash, and appends a new look when neither matches. The look list
 * and the hash index grow together in add, and FLast must name an existing look, so the
 * constructor runs Clear to put the default look at index 0.
 */
#include "xlsx/cell_looks.h"

#include <bit>
#include <functional>
#include <string>

namespace VEKXlsx {

namespace {

// Comparing bits keeps 0.0 and -0.0 apart and lets a NaN equal itself, which the hash relies on
// too.
uint32_t bitsOf(float AValue) { return std::bit_cast<uint32_t>(AValue); }

bool sameSide(const TVEKBorderStyle& a, const TVEKBorderStyle& b) {
  return bitsOf(a.Width) == bitsOf(b.Width) && a.Color == b.Color && a.StrokeDash == b.StrokeDash;
}

// Every field of the record but position, value, formula and flag.
bool sameLook(const TVEKXlsxCell& a, const TVEKXlsxCell& b) {
  return a.DataType == b.DataType && bitsOf(a.FontSize) == bitsOf(b.FontSize) && a.FontBold == b.FontBold &&
         a.FontItalic == b.FontItalic && a.FontColor == b.FontColor && a.BackgroundColor == b.BackgroundColor &&
         a.TextAlign == b.TextAlign && sameSide(a.Border.left, b.Border.left) &&
         sameSide(a.Border.top, b.Border.top) && sameSide(a.Border.right, b.Border.right) &&
         sameSide(a.Border.bottom, b.Border.bottom) && a.NegativeColor == b.NegativeColor &&
         a.DecimalPlaces == b.DecimalPlaces && a.ZeroStyle == b.ZeroStyle && a.FontName == b.FontName &&
         a.DataFormat == b.DataFormat && a.CurrencySymbol == b.CurrencySymbol;
}

void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// May take in only fields that sameLook compares; otherwise two equal looks could hash differently
// and be stored twice.
std::size_t hashOf(const TVEKXlsxCell& c) {
  const std::hash<std::string> text;
  std::size_t h = text(c.FontName);
  mix(h, text(c.DataFormat));
  mix(h, text(c.CurrencySymbol));
  mix(h, bitsOf(c.FontSize));
  mix(h, std::size_t(c.FontColor) << 32 | c.BackgroundColor);
  mix(h, std::size_t(c.NegativeColor) << 32 | std::size_t(c.DataType) << 24 | std::size_t(c.TextAlign) << 16 |
             std::size_t(c.DecimalPlaces) << 8 | c.ZeroStyle);
  mix(h, std::size_t(c.FontBold) << 1 | std::size_t(c.FontItalic));
  // The dash shares bits with the top byte of the color, so different borders can collide;
  // sameLook still tells them apart.
  for (const TVEKBorderStyle* s : {&c.Border.left, &c.Border.top, &c.Border.right, &c.Border.bottom})
    mix(h, std::size_t(bitsOf(s->Width)) << 32 | (std::size_t(s->Color) ^ std::size_t(s->StrokeDash) << 24));
  return h;
}

}  // namespace

TVEKXlsxCellLooks::TVEKXlsxCellLooks() { Clear(); }

void TVEKXlsxCellLooks::Clear() {
  FLooks.clear();
  FIndex.clear();
  TVEKXlsxCell initial;
  initial.Init(0, 0);
  add(initial, hashOf(initial));
  FLast = 0;
}

void TVEKXlsxCellLooks::add(const TVEKXlsxCell& ACell, std::size_t AHash) {
  // Runs before the look is appended, while the list's size is still the new look's index.
  FIndex.emplace(AHash, static_cast<uint32_t>(FLooks.size()));
  TVEKXlsxCell& look = FLooks.emplace_back();
  look = ACell;
  look.Row = look.Col = 0;
  look.Value = std::string();
  look.FunctionText = std::string();
  look.Calculated = false;
}

uint32_t TVEKXlsxCellLooks::Intern(const TVEKXlsxCell& ACell) {
  if (sameLook(FLooks[FLast], ACell)) return FLast;
  const std::size_t h = hashOf(ACell);
  const auto [from, to] = FIndex.equal_range(h);
  // Unequal looks can share a hash, so a hit counts only after a full comparison.
  for (auto it = from; it != to; ++it)
    if (sameLook(FLooks[it->second], ACell)) return FLast = it->second;
  FLast = static_cast<uint32_t>(FLooks.size());
  add(ACell, h);
  return FLast;
}

}  // namespace VEKXlsx
