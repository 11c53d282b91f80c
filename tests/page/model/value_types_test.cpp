/*
 * Pins the behaviour of the small value types of the page model: integer and float areas, layout
 * codes, border styles and fonts. The tests share no state and need no fixture; most run a table
 * of inputs, while others apply several steps to one object, where each check depends on the calls
 * before it. The border tests build on each other: the weights and darkness scores checked first
 * are what decides which of two sides wins later.
 */
#include <gtest/gtest.h>

#include "page/model/value_types.h"

namespace {

// Relies on setarea switching the area on; a disabled area meets nothing. The result of setarea is
// dropped because a new area has nothing to compare with.
TIntegerArea Area(int l, int t, int r, int b) {
  TIntegerArea a;
  a.setarea(l, t, r, b);
  return a;
}

TEST(IntegerArea, SetareaLimitsThenSwaps) {
  struct Case { int l, t, r, b, wl, wt, wr, wb; };
  // In the first row left and top are raised to 1. In the last one just the vertical pair is
  // reversed, so 7 and 3 change places while 2 and 9 stay.
  const Case cases[] = {
      {0, -5, 4, 4, 1, 1, 4, 4},
      {5, 1, 2, 1, 2, 1, 5, 1},
      {3, 3, 0, 0, 0, 0, 3, 3},  // the lower limit applies before the swap only
      {2, 7, 9, 3, 2, 3, 9, 7},
  };
  for (const Case& c : cases) {
    TIntegerArea a;
    EXPECT_TRUE(a.setarea(c.l, c.t, c.r, c.b));
    EXPECT_TRUE(a.enable);
    EXPECT_TRUE(a.isSame(c.wl, c.wt, c.wr, c.wb)) << a.asString();
  }
  TIntegerArea a;
  EXPECT_TRUE(a.setarea(0, -5, 4, 4));
  // The stored left and top are 1, not the 0 and -5 passed, so false means that the limited area
  // did not change.
  EXPECT_FALSE(a.setarea(0, -5, 4, 4));
  a.clear();
  EXPECT_FALSE(a.enable);
  // Clearing writes zeros, below the limit of 1 that setarea puts on left and top.
  EXPECT_TRUE(a.isSame(0, 0, 0, 0));
}

TEST(IntegerArea, MeetIsCornerContainment) {
  TIntegerArea off;
  EXPECT_FALSE(off.meet(-100, -100, 100, 100));
  const TIntegerArea a = Area(1, 1, 3, 3);
  EXPECT_TRUE(a.meet(2, 2, 2, 2));
  EXPECT_TRUE(a.meet(3, 3, 9, 9));      // shared corner counts
  EXPECT_TRUE(a.meet(9, 9, 0, 0));      // reversed rectangle is normalised
  EXPECT_TRUE(a.meet(0, 0, 10, 10));    // area inside the rectangle
  // Edges are inclusive, so 3 would still touch; a rectangle starting at 4 is the next cell and
  // does not meet.
  EXPECT_FALSE(a.meet(4, 1, 6, 3));
  // A plus-shaped crossing has no corner inside either: kept as it is.
  EXPECT_FALSE(Area(1, 5, 10, 5).meet(5, 1, 5, 10));
}

TEST(IntegerArea, SameSignlAndText) {
  TIntegerArea a = Area(1, 2, 3, 4), b = a;
  // Switching the flag off leaves the coordinates alone: isSame still agrees, while asString turns
  // empty and isSignl false.
  b.enable = false;
  EXPECT_TRUE(a.isSame(b));
  EXPECT_EQ(a.asString(), "left:1, top:2, right:3, bottom:4");
  EXPECT_EQ(b.asString(), "");
  EXPECT_FALSE(a.isSignl());
  TIntegerArea one = Area(4, 4, 4, 4);
  EXPECT_TRUE(one.isSignl());
  one.enable = false;
  EXPECT_FALSE(one.isSignl());
}

TEST(DomStyleArea, TextAndAssign) {
  TDomStyleArea a{0.1f, 1, 2.5f, 3, -4, 5};
  // The float is widened to double and printed with 15 significant digits, which makes its
  // rounding error visible.
  EXPECT_EQ(a.asString(), "L:0.100000001490116,T:1,W:2.5,H:3,R:-4,B:5");
  TDomStyleArea b{9, 9, 9, 9, 7, 8};
  // The two numbers are offsets: left is 10 + 1 and top 20 + 2, while the size 30 by 50 comes from
  // the rectangle alone. Right and bottom keep their old values, here and when another area is
  // assigned.
  b.assigned(TRectF{10, 20, 40, 70}, 1, 2);
  EXPECT_EQ(b.left, 11);
  EXPECT_EQ(b.top, 22);
  EXPECT_EQ(b.width, 30);
  EXPECT_EQ(b.height, 50);
  EXPECT_EQ(b.right, 7);
  EXPECT_EQ(b.bottom, 8);
  EXPECT_EQ(b.asRectF(), (TRectF{11, 22, 41, 72}));
  TDomStyleArea c{0, 0, 0, 0, 1, 2};
  c.assigned(a);
  EXPECT_EQ(c.width, 2.5f);
  EXPECT_EQ(c.right, 1);
  c.init();
  EXPECT_EQ(c.asString(), "L:0,T:0,W:0,H:0,R:0,B:0");
}

TEST(Layout, NamesAndWords) {
  EXPECT_EQ(DomLayoutFromWord("RIGHT"), dl_right);
  EXPECT_EQ(DomLayoutFromWord("bottomleft"), dl_bottomLeft);
  EXPECT_EQ(DomLayoutFromWord("middle"), kNoLayout);
  EXPECT_EQ(DomLayoutFromWord(""), kNoLayout);
  EXPECT_EQ(DomLayoutName(dl_topRight), "dl_topRight");
  EXPECT_EQ(DomLayoutName(9), "");
  EXPECT_EQ(DomLayoutName(kNoLayout), "");
}

TEST(Layout, FromAlignText) {
  struct Case { const char* h; const char* v; TVEKDomLayout want; };
  // Unknown or stretched horizontal words fall back to left, and vertical words other than top and
  // bottom to the middle. Case and outer spaces do not matter.
  const Case cases[] = {
      {"General", "", xdl_left},          {"CenterContinuous", "bottom", xdl_bottom},
      {"right", "justify", xdl_right},    {" LEFT ", " TOP ", xdl_topLeft},
      {"center", "top", xdl_top},         {"right", "top", xdl_topRight},
      {"fill", "center", xdl_left},       {"distributed", "distributed", xdl_center},
      {"justify", "bottom", xdl_bottomLeft}, {"right", "bottom", xdl_bottomRight},
      {"whatever", "whatever", xdl_left},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutFromAlignText(c.h, c.v), c.want) << c.h << "/" << c.v;
}

TEST(Layout, ToAlignTextRoundTripsAllNineAndFallsBack) {
  for (int v = 0; v <= 9; ++v) {
    // The tenth round uses 255, a value outside the nine layouts, to reach the fallback of left
    // and center.
    const uint8_t raw = v == 9 ? 255 : static_cast<uint8_t>(v);
    std::string h, vert;
    LayoutToAlignText(static_cast<TVEKDomLayout>(raw), h, vert);
    const TVEKDomLayout expected = raw < 9 ? static_cast<TVEKDomLayout>(raw) : xdl_left;
    EXPECT_EQ(LayoutFromAlignText(h, vert), expected) << v;
    if (raw == 255) {
      EXPECT_EQ(h, "left");
      EXPECT_EQ(vert, "center");
    }
  }
}

TEST(Border, TextForms) {
  TVEKBorderStyle s{1, 0xFF000000u, xsdSolid};
  // The colour is printed as a signed 32-bit number, so opaque black comes out negative.
  EXPECT_EQ(s.asString(), "w:1  c:-16777216  sd:Solid");
  TVEKBorderStyle odd{0.1f, 5, static_cast<TVEKStrokeDash>(9)};
  // A dash value without a name leaves the text after "sd:" empty.
  EXPECT_EQ(odd.asString(), "w:0.100000001490116  c:5  sd:");
  TVEKBorder b;
  b.left = {1, 1, xsdDash};
  b.right = {2, 2, xsdDot};
  b.top = {3, 3, xsdDashDot};
  b.bottom = {4, 4, xsdDouble};
  EXPECT_EQ(b.asString(),
            "L:w:1  c:1  sd:Dash  R:w:2  c:2  sd:Dot  T:w:3  c:3  sd:DashDot  B:w:4  c:4  sd:Double");
  b.init();
  EXPECT_EQ(b.left, TVEKBorderStyle());
}

TEST(Border, GapAndWeights) {
  EXPECT_EQ(doubleBorderGap(0.5f), 4);
  EXPECT_EQ(doubleBorderGap(2), 5);
  struct Case { float w; TVEKStrokeDash d; int32_t want; };
  // A solid side weighs 100 plus ten times its width, a double one 1000 plus its rounded width,
  // and a width of zero or less weighs 0. A solid width of 90 therefore reaches 1000, one below a
  // double of width 1.
  const Case cases[] = {
      {0, xsdSolid, 0},      {-1, xsdDouble, 0},     {1, xsdSolid, 110},  {0.5f, xsdSolid, 105},
      {0.25f, xsdSolid, 102},  // 2.5 goes to the even neighbour
      {1, xsdDouble, 1001}, {2.5f, xsdDouble, 1002}, {3.5f, xsdDouble, 1004},
      {90, xsdSolid, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(BorderSideWeight({c.w, 0, c.d}), c.want) << c.w;
  // A colour of 0 scores 9999, so it loses to any real colour. Others score 3 × red + 6 × green +
  // blue, where lower is darker: red is 3 × 255 = 765.
  EXPECT_EQ(ColorDarkness(0), 9999);
  EXPECT_EQ(ColorDarkness(0xFF000000u), 0);
  EXPECT_EQ(ColorDarkness(0xFFFF0000u), 765);
  EXPECT_EQ(ColorDarkness(0x00010203u), 3 + 12 + 3);
}

TEST(Border, StrongerSide) {
  const TVEKBorderStyle black{1, 0xFF000000u, xsdSolid}, red{1, 0xFFFF0000u, xsdSolid};
  const TVEKBorderStyle thin{0.5f, 0xFF000000u, xsdSolid}, dbl{1, 0xFFFF0000u, xsdDouble};
  const TVEKBorderStyle wide{90, 0xFF000000u, xsdSolid}, none{1, 0, xsdDash};
  const TVEKBorderStyle redDash{1, 0xFFFF0000u, xsdDash};
  EXPECT_EQ(StrongerBorderSide(thin, black), black);
  EXPECT_EQ(StrongerBorderSide(black, thin), black);
  // The weights are 1000 against 1001, so the double side wins despite its lighter colour;
  // darkness is compared just when weights are equal.
  EXPECT_EQ(StrongerBorderSide(wide, dbl), dbl);
  EXPECT_EQ(StrongerBorderSide(red, black), black);
  EXPECT_EQ(StrongerBorderSide(black, red), black);
  EXPECT_EQ(StrongerBorderSide(none, black), black);
  EXPECT_EQ(StrongerBorderSide(black, none), black);
  EXPECT_EQ(StrongerBorderSide(red, redDash), redDash);  // equal weights and scores: the second
  EXPECT_EQ(StrongerBorderSide(redDash, red), red);
  const TVEKBorderStyle zeroA{0, 0xFF00FF00u, xsdDot}, zeroB{-2, 0xFF0000FFu, xsdDouble};
  // With no drawable side the result is a default style, not a copy of either argument.
  EXPECT_EQ(StrongerBorderSide(zeroA, zeroB), TVEKBorderStyle());
}

TEST(VekFont, DefaultsAndBitSetters) {
  const TVEKFont d = TVEKFont::Default();
  EXPECT_EQ(d.FFamily, "song");
  EXPECT_EQ(d.FSize, 12);
  EXPECT_EQ(d.FStyle, 0);
  EXPECT_EQ(d.FColor, 0xFF000000u);
  TVEKFont f = TVEKFont::Create("Arial", 9.5);
  EXPECT_EQ(f.FFamily, "Arial");
  EXPECT_EQ(f.FSize, 9.5);
  EXPECT_EQ(f.FColor, 0xFF000000u);
  // The upper four bits are set beforehand to show that the setters change no bit but their own;
  // they must survive to the end.
  f.FStyle = 0xF0;
  f.SetBold(true);
  f.SetStrikeOut(true);
  EXPECT_EQ(f.FStyle, 0xF9);
  EXPECT_TRUE(f.GetBold());
  EXPECT_FALSE(f.GetItalic());
  EXPECT_TRUE(f.GetStrikeOut());
  f.SetItalic(true);
  f.SetUnderline(true);
  EXPECT_EQ(f.FStyle, 0xFF);
  f.SetBold(false);
  f.SetItalic(false);
  f.SetUnderline(false);
  f.SetStrikeOut(false);
  EXPECT_EQ(f.FStyle, 0xF0);
}

}  // namespace
