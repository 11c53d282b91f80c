/*
 * Turns a style text into a style number, and a rectangle with such a number into an outline
 * polygon. Two outlines come from fixed tables of percentages stretched over the rectangle; the
 * ticket is computed instead, so that its teeth keep a bounded depth however wide the rectangle
 * is.
 */
#include "page/model/label_background.h"

#include <algorithm>

#include "page/model/style_text.h"

namespace {
struct TPercentPoint {
  uint8_t x, y;
};
constexpr TPercentPoint kStyle1[42] = {
    {3, 7},   {9, 3},   {16, 6},  {23, 2},  {30, 5},  {38, 1},  {45, 4},  {53, 2},  {60, 5},  {68, 1},  {75, 4},
    {83, 2},  {90, 5},  {97, 2},  {96, 15}, {99, 25}, {97, 36}, {100, 48}, {97, 58}, {99, 71}, {97, 82}, {99, 94},
    {91, 97}, {84, 94}, {76, 98}, {68, 95}, {61, 99}, {53, 96}, {46, 98}, {38, 95}, {31, 99}, {23, 96}, {16, 98},
    {9, 94},  {2, 98},  {4, 86},  {1, 75},  {3, 64},  {0, 52},  {3, 41},  {1, 29},  {4, 19}};
constexpr TPercentPoint kStyle3[37] = {
    {7, 12},  {19, 9},  {28, 11}, {39, 6},  {50, 8},  {63, 3},  {76, 5},  {88, 0},  {97, 4},  {93, 14},
    {100, 13}, {95, 26}, {98, 31}, {95, 44}, {99, 48}, {95, 57}, {97, 68}, {91, 72}, {94, 82}, {88, 86},
    {77, 88}, {65, 85}, {54, 92}, {43, 90}, {31, 96}, {21, 93}, {7, 100}, {10, 89}, {1, 90},  {5, 76},
    {0, 71},  {5, 61},  {2, 52},  {6, 43},  {2, 35},  {7, 27},  {4, 22}};

// The shape scales with the rectangle: at a width of 200 a point with x = 3 lies 6 from the left
// edge.
template <std::size_t N>
TPolygon FromPercent(const TRectF& r, const TPercentPoint (&table)[N]) {
  TPolygon out;
  out.reserve(N);
  for (const TPercentPoint& p : table)
    out.push_back({r.Left + r.Width() * p.x / 100, r.Top + r.Height() * p.y / 100});
  return out;
}

TPolygon Ticket(const TRectF& r) {
  const float w = r.Width(), h = r.Height();
  // Tooth depth is 8% of the width, capped at 4: 1.6 for a width of 20, 4 from a width of 50 on.
  const float b = std::min(w * 0.08f, 4.0f);
  TPolygon out{{r.Left + b, r.Top}, {r.Right - b, r.Top}};
  // Odd steps reach the edge and even ones sit inset, so step 10 ends on the inset bottom corner.
  for (int i = 1; i <= 10; ++i) out.push_back({i % 2 ? r.Right : r.Right - b, r.Top + h * i / 10});
  out.push_back({r.Left + b, r.Bottom});
  for (int n = 9; n >= 0; --n) out.push_back({n % 2 ? r.Left : r.Left + b, r.Top + h * n / 10});
  return out;
}
}  // namespace

uint8_t ParseLabelBackgroundStyle(std::string_view text) {
  const int32_t v = TextToInt32Def(TrimBlanks(text), 1);
  return v >= 1 && v <= 3 ? static_cast<uint8_t>(v) : 1;
}

TPolygon BuildLabelPolygon(const TRectF& rect, uint8_t style) {
  // Negated comparisons, so that a NaN size gives the empty outline too.
  if (!(rect.Width() > 0) || !(rect.Height() > 0)) return {};
  if (style == 2) return Ticket(rect);
  if (style == 3) return FromPercent(rect, kStyle3);
  return FromPercent(rect, kStyle1);
}
