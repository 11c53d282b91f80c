#pragma once
// Value types shared by every drawing-related part: integer areas, the drawn box
// of an element, the two nine-way alignments, border sides and the PDF/workbook
// font. All plain values: a copy is independent and nothing is shared between threads.
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/geometry.h"

struct TIntegerPoint {
  int32_t X = 0, Y = 0;
};

// A cell position in lists of affected grid cells.
struct TPosition {
  int32_t X = 0, Y = 0;
  bool operator==(const TPosition&) const = default;
};

// Bounds included on all four sides; a disabled area counts as empty.
struct TIntegerArea {
  bool enable = false;
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  void clear();
  // left/top below 1 become 1 before reversed bounds are swapped; true when a bound changed.
  bool setarea(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom);
  // Corner containment only: two areas crossing like a plus sign do not meet.
  bool meet(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) const;
  bool isSignl() const;
  bool isSame(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) const;
  bool isSame(const TIntegerArea& area) const;
  std::string asString() const;
};

struct TIntegerArea2 {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// The box of a drawn element, hit region or icon in surface pixels. right and bottom
// are extra amounts the layout stores with the box; asRectF and assigned ignore them.
struct TDomStyleArea {
  float left = 0, top = 0, width = 0, height = 0, right = 0, bottom = 0;

  void init() { *this = TDomStyleArea(); }
  std::string asString() const;
  TRectF asRectF() const { return {left, top, left + width, top + height}; }
  void assigned(const TRectF& rect, float offx, float offy);
  void assigned(const TDomStyleArea& area);
  bool operator==(const TDomStyleArea&) const = default;
};

enum TDomLayout : uint8_t {
  dl_left, dl_center, dl_right, dl_top, dl_topLeft, dl_topRight, dl_bottom, dl_bottomLeft, dl_bottomRight
};
enum TVEKDomLayout : uint8_t {
  xdl_left, xdl_center, xdl_right, xdl_top, xdl_topLeft, xdl_topRight, xdl_bottom, xdl_bottomLeft,
  xdl_bottomRight
};
static_assert(dl_bottomRight == 8 && xdl_bottomRight == 8, "nine layouts");
// A value no layout has: stored for a layout name that names none.
constexpr uint8_t kNoLayout = 255;

// "dl_" + word looked up among the layout names without regard to ASCII case;
// kNoLayout when it names none.
uint8_t DomLayoutFromWord(std::string_view word);
// "dl_left" ... "dl_bottomRight"; the empty text for a value outside the nine.
std::string DomLayoutName(uint8_t layout);

TVEKDomLayout LayoutFromAlignText(std::string_view horizontal, std::string_view vertical);
void LayoutToAlignText(TVEKDomLayout layout, std::string& horizontal, std::string& vertical);

enum TVEKStrokeDash : uint8_t { xsdSolid, xsdDash, xsdDot, xsdDashDot, xsdDashDotDot, xsdDouble };

struct TVEKBorderStyle {
  float Width = 0;  // 0 or less: no line
  TAlphaColor Color = 0;
  TVEKStrokeDash StrokeDash = xsdSolid;

  void init() { *this = TVEKBorderStyle(); }
  void assigned(const TVEKBorderStyle& v) { *this = v; }
  std::string asString() const;
  bool operator==(const TVEKBorderStyle&) const = default;
};

struct TVEKBorder {
  TVEKBorderStyle left, top, right, bottom;

  void init() { *this = TVEKBorder(); }
  void assigned(const TVEKBorder& v) { *this = v; }
  bool operator==(const TVEKBorder&) const = default;
  // Sides in the order left, right, top, bottom.
  std::string asString() const;
};

// Font of the PDF writer and the workbook cells.
struct TVEKFont {
  std::string FFamily;
  double FSize = 0;
  uint8_t FStyle = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out; bits 4-7 kept
  TAlphaColor FColor = 0;

  static TVEKFont Default();
  static TVEKFont Create(const std::string& family, double size);
  bool GetBold() const { return FStyle & 1; }
  bool GetItalic() const { return FStyle & 2; }
  bool GetUnderline() const { return FStyle & 4; }
  bool GetStrikeOut() const { return FStyle & 8; }
  void SetBold(bool v) { setBit(1, v); }
  void SetItalic(bool v) { setBit(2, v); }
  void SetUnderline(bool v) { setBit(4, v); }
  void SetStrikeOut(bool v) { setBit(8, v); }

 private:
  void setBit(uint8_t bit, bool v) { FStyle = static_cast<uint8_t>(v ? (FStyle | bit) : (FStyle & ~bit)); }
};

// Offset between the two lines of a double border.
float doubleBorderGap(float width);
int32_t BorderSideWeight(const TVEKBorderStyle& side);
// Lower is darker; the colour value 0 (no colour) scores 9999.
int32_t ColorDarkness(TAlphaColor color);
// The side drawn where two cells share an edge: heavier wins, then darker; a tie goes to b.
TVEKBorderStyle StrongerBorderSide(const TVEKBorderStyle& a, const TVEKBorderStyle& b);
