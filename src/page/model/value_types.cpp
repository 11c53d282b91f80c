/*
 * Implements the page model's small value types: integer areas, style boxes, alignment codes,
 * fonts and border sides. Alignment words are folded to a few basic ones and mapped to a layout
 * value, and back again. When two border sides compete, StrongerBorderSide compares their weights
 * and falls back on the colours for a tie. The asString methods give one-line texts of the values.
 */
#include "page/model/value_types.h"

#include <algorithm>
#include <cmath>

#include "page/model/style_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

void TIntegerArea::clear() { *this = TIntegerArea(); }

// Stores the corners in rising order and enables the area: (5, 3, 2, 8) becomes left 2, top 3,
// right 5, bottom 8. The result tells whether a bound changed; enable is not part of that
// comparison.
bool TIntegerArea::setarea(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) {
  // Copied before the fields are overwritten, as the result is judged against it.
  const TIntegerArea old = *this;
  left = aLeft <= 0 ? 1 : aLeft;
  top = aTop <= 0 ? 1 : aTop;
  right = aRight;
  bottom = aBottom;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  enable = true;
  return !isSame(old);
}

// True when a corner of either area lies within the other. Bounds are inclusive, so (1, 1, 3, 3)
// meets (3, 3, 5, 5). Both directions are tested because an area that encloses the other has no
// corner inside it.
bool TIntegerArea::meet(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) const {
  if (!enable) return false;
  if (aRight < aLeft) std::swap(aLeft, aRight);
  if (aBottom < aTop) std::swap(aTop, aBottom);
  auto inSelf = [&](int32_t x, int32_t y) { return x >= left && x <= right && y >= top && y <= bottom; };
  auto inGiven = [&](int32_t x, int32_t y) { return x >= aLeft && x <= aRight && y >= aTop && y <= aBottom; };
  return inSelf(aLeft, aTop) || inSelf(aRight, aTop) || inSelf(aLeft, aBottom) || inSelf(aRight, aBottom) ||
         inGiven(left, top) || inGiven(right, top) || inGiven(left, bottom) || inGiven(right, bottom);
}

// True for an enabled area of exactly one position, as the bounds are inclusive.
bool TIntegerArea::isSignl() const { return enable && left == right && top == bottom; }

bool TIntegerArea::isSame(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom) const {
  return left == aLeft && top == aTop && right == aRight && bottom == aBottom;
}

bool TIntegerArea::isSame(const TIntegerArea& area) const {
  return isSame(area.left, area.top, area.right, area.bottom);
}

std::string TIntegerArea::asString() const {
  if (!enable) return {};
  return "left:" + std::to_string(left) + ", top:" + std::to_string(top) + ", right:" + std::to_string(right) +
         ", bottom:" + std::to_string(bottom);
}

std::string TDomStyleArea::asString() const {
  return "L:" + FloatToText15(left) + ",T:" + FloatToText15(top) + ",W:" + FloatToText15(width) +
         ",H:" + FloatToText15(height) + ",R:" + FloatToText15(right) + ",B:" + FloatToText15(bottom);
}

// The offset moves the position and leaves the size alone; right and bottom keep their former
// values.
void TDomStyleArea::assigned(const TRectF& rect, float offx, float offy) {
  left = rect.Left + offx;
  top = rect.Top + offy;
  width = rect.Width();
  height = rect.Height();
}

void TDomStyleArea::assigned(const TDomStyleArea& area) {
  left = area.left;
  top = area.top;
  width = area.width;
  height = area.height;
}

namespace {
// The index is the layout number that DomLayoutFromWord returns and DomLayoutName accepts, so
// reordering the names changes the meaning of stored numbers.
const char* const kLayoutNames[9] = {"dl_left",    "dl_center",  "dl_right",      "dl_top",         "dl_topLeft",
                                     "dl_topRight", "dl_bottom", "dl_bottomLeft", "dl_bottomRight"};
}  // namespace

// Case is ignored: "TOPLEFT" matches "dl_topLeft" and gives 4.
uint8_t DomLayoutFromWord(std::string_view word) {
  const std::string name = "dl_" + std::string(word);
  for (uint8_t i = 0; i < 9; ++i)
    if (asciiSameText(name, kLayoutNames[i])) return i;
  return kNoLayout;
}

std::string DomLayoutName(uint8_t layout) { return layout < 9 ? kLayoutNames[layout] : ""; }

// Unknown words fall to left and to the vertical centre, like empty ones. "fill" with "bottom"
// picks row 2, column 0: xdl_bottomLeft.
TVEKDomLayout LayoutFromAlignText(std::string_view horizontal, std::string_view vertical) {
  std::string h = asciiLowerCase(TrimBlanks(horizontal));
  if (h.empty() || h == "general" || h == "justify" || h == "fill") h = "left";
  else if (h == "centercontinuous" || h == "distributed") h = "center";
  std::string v = asciiLowerCase(TrimBlanks(vertical));
  if (v.empty() || v == "justify" || v == "distributed") v = "center";
  const int col = h == "center" ? 1 : h == "right" ? 2 : 0;
  const int row = v == "top" ? 0 : v == "bottom" ? 2 : 1;
  static const TVEKDomLayout table[3][3] = {{xdl_topLeft, xdl_top, xdl_topRight},
                                            {xdl_left, xdl_center, xdl_right},
                                            {xdl_bottomLeft, xdl_bottom, xdl_bottomRight}};
  return table[row][col];
}

// Writes the basic words only, so "justify" comes back as "left" after a round trip. The default
// branch also serves xdl_left.
void LayoutToAlignText(TVEKDomLayout layout, std::string& horizontal, std::string& vertical) {
  switch (layout) {
    case xdl_center: horizontal = "center", vertical = "center"; break;
    case xdl_right: horizontal = "right", vertical = "center"; break;
    case xdl_top: horizontal = "center", vertical = "top"; break;
    case xdl_topLeft: horizontal = "left", vertical = "top"; break;
    case xdl_topRight: horizontal = "right", vertical = "top"; break;
    case xdl_bottom: horizontal = "center", vertical = "bottom"; break;
    case xdl_bottomLeft: horizontal = "left", vertical = "bottom"; break;
    case xdl_bottomRight: horizontal = "right", vertical = "bottom"; break;
    default: horizontal = "left", vertical = "center"; break;
  }
}

std::string TVEKBorderStyle::asString() const {
  static const char* const names[6] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot", "Double"};
  // The colour prints as a signed number, so opaque black, 0xFF000000, reads -16777216. A dash
  // value beyond the names prints as nothing.
  return "w:" + FloatToText15(Width) + "  c:" + std::to_string(static_cast<int32_t>(Color)) +
         "  sd:" + (StrokeDash < 6 ? names[StrokeDash] : "");
}

std::string TVEKBorder::asString() const {
  return "L:" + left.asString() + "  R:" + right.asString() + "  T:" + top.asString() + "  B:" + bottom.asString();
}

TVEKFont TVEKFont::Default() {
  TVEKFont f;
  f.FFamily = "song";
  f.FSize = 12;
  f.FStyle = 0;
  f.FColor = 0xFF000000u;
  return f;
}

TVEKFont TVEKFont::Create(const std::string& family, double size) {
  // Style and colour come from the default font.
  TVEKFont f = Default();
  f.FFamily = family;
  f.FSize = size;
  return f;
}

// The two branches join at width 1, where the gap is 4; a width of 2 gives 5.
float doubleBorderGap(float width) { return width < 1 ? 4 : width + 3; }

namespace {
// Nearest integer, halves to even; absurd widths are held to a range that cannot overflow.
int32_t NearestWeight(double x) { return static_cast<int32_t>(std::nearbyint(std::clamp(x, 0.0, 1e8))); }
}  // namespace

// Zero means no visible side, and the negated test sends NaN there too. A visible single line
// starts at 100 and a double one at 1000: width 1 weighs 110 single and 1001 double, so a single
// line must be wider than 90 to outweigh that double one.
int32_t BorderSideWeight(const TVEKBorderStyle& side) {
  if (!(side.Width > 0)) return 0;
  if (side.StrokeDash == xsdDouble) return NearestWeight(side.Width) + 1000;
  return NearestWeight(static_cast<double>(side.Width) * 10) + 100;
}

// A smaller result is darker: black gives 0 and white 2550. Colour 0 gets 9999, so it loses to
// every other colour; otherwise alpha is ignored.
int32_t ColorDarkness(TAlphaColor color) {
  if (color == 0) return 9999;
  const int32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  return 3 * r + 6 * g + b;
}

// The heavier side wins, then the darker one: at equal weight black (0) beats pure red (765). If
// the colours tie as well, b is returned, so argument order matters when the dash styles differ.
TVEKBorderStyle StrongerBorderSide(const TVEKBorderStyle& a, const TVEKBorderStyle& b) {
  const int32_t wa = BorderSideWeight(a), wb = BorderSideWeight(b);
  if (wa > wb) return a;
  if (wb > wa) return b;
  // The weights are equal here, so this means neither side is visible, and leftover colours or
  // dashes are not passed on.
  if (wa == 0) return TVEKBorderStyle();
  return ColorDarkness(a.Color) < ColorDarkness(b.Color) ? a : b;
}
