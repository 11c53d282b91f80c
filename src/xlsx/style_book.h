#pragma once
// The looks of the cells a save writes, each distinct look kept once. Every look becomes a
// font, fill, border and cell format of its own in the styles part, so a cell's style
// attribute is its look's index plus 1.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "page/model/geometry.h"
#include "page/model/value_types.h"
#include "xlsx/cell.h"

namespace VEKXlsx {

struct TStyleEntry {
  std::string FontName;
  float FontSize = 0;
  TAlphaColor FontColor = 0;
  bool Bold = false, Italic = false, Underline = false;
  TAlphaColor BackColor = 0;
  TVEKDomLayout Align = xdl_left;
  TVEKBorder Border;

  // Bold also when the font name contains "bold" in any case.
  static TStyleEntry FromCell(const TVEKXlsxCell& C);
  // Eleven fields joined by U+0001. Border widths count to the nearest whole number, so
  // 0.4 and 0 share one entry (the first one met).
  std::string Key() const;
};

class TStyleBook {
 public:
  // The index (from 0) of the cell's look, added when new.
  int32_t AddFromCell(const TVEKXlsxCell& C);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The whole styles part.
  std::string BuildXml() const;

 private:
  int32_t lookUp(const TVEKXlsxCell& C);
  std::vector<TStyleEntry> FItems;
  std::unordered_map<std::string, int32_t> FIndex;
  // Neighbouring cells mostly share a look: the last one is answered without its key.
  TVEKXlsxCell FLast;
  int32_t FLastIndex = -1;
};

// "RRGGBB" in upper case; the alpha is not written.
std::string StyleColorText(TAlphaColor AColor);

}  // namespace VEKXlsx
