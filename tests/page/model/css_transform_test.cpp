/*
 * Exercises the transform helpers from the bottom up: single numbers, lengths and angles first,
 * then whole transform texts turned into a matrix, then origins, and last the polygon routines
 * that work on points. Most cases sit in tables that pair an input with its result, and failing
 * texts are checked for what they leave in the output arguments. The geometry cases use fixed
 * seeds and compare the routines with a slower calculation made in the test itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "page/model/css_transform.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A tolerance is needed because cos of a float quarter turn is not exactly 0, so rotated points
// miss whole numbers by a little.
void ExpectPoint(TPointF p, float x, float y) {
  EXPECT_NEAR(p.X, x, 1e-3) << "x";
  EXPECT_NEAR(p.Y, y, 1e-3) << "y";
}

TEST(CssNumbers, LengthsAndNumbers) {
  float v = 7;
  EXPECT_TRUE(ParseCssNumber("1.5", v));
  EXPECT_EQ(v, 1.5f);
  // Failure also writes the output: v held 1.5 and must now be 0, so callers can't keep a default
  // in it across a failed parse.
  EXPECT_FALSE(ParseCssNumber("1,5", v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(ParseCssNumber("1e20", v));
  EXPECT_FALSE(ParseCssNumber("nan", v));
  // Percentages are taken of the second argument, so 50% of 200 is 100. Blanks and letter case
  // don't matter, and a number without a unit is accepted as it stands.
  EXPECT_TRUE(ParseCssLength(" 50% ", 200, v));
  EXPECT_EQ(v, 100);
  EXPECT_TRUE(ParseCssLength("10PX", 200, v));
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(ParseCssLength("-3", 200, v));
  EXPECT_EQ(v, -3);
  EXPECT_FALSE(ParseCssLength("10em", 200, v));
}

TEST(CssAngle, UnitsAndReduction) {
  struct Case { const char* text; bool ok; float want; };
  // Angles are reduced to within half a turn and keep their sign: 450deg loses 360 and gives a
  // quarter turn, while -450deg gives minus a quarter turn. A bare number passes only when it is
  // zero, so 45 fails where 0.0 succeeds.
  const Case cases[] = {
      {"450deg", true, kPi / 2}, {"-90deg", true, -kPi / 2}, {"1turn", true, 0},
      {"100grad", true, kPi / 2}, {"1rad", true, 1},          {"0", true, 0},
      {"0.0", true, 0},           {" 90DEG ", true, kPi / 2},  {"45", false, 0},
      {"deg", false, 0},          {"1e30deg", false, 0},       {"-450deg", true, -kPi / 2},
  };
  for (const Case& c : cases) {
    float r = 99;
    EXPECT_EQ(ParseCssAngle(c.text, r), c.ok) << c.text;
    EXPECT_NEAR(r, c.want, 1e-6) << c.text;
  }
}

TEST(CssTransform, AcceptedAndFailingTexts) {
  struct Case { const char* text; bool ok; bool pure; };
  // The pure flag is expected only for a lone two-argument translate; translateX or two translates
  // in a row parse well but don't count as pure.
  const Case cases[] = {
      {"translate(10px, 50%)", true, true},
      {"translateX(10px)", true, false},
      {"translatey(5%)", true, false},
      {"rotate(90deg)", true, false},
      {"rotate(0)", true, false},
      {"translate(10px) rotate(90deg)", true, false},
      {"rotate(90deg)\ttranslate(1px)", true, false},
      {"translate(1px) translate(2px)", true, false},
      {"rotate(45)", false, false},
      {"rotate(1e30deg)", false, false},
      {"rotate(10deg, 5deg)", false, false},
      {"scale(2)", false, false},
      {"skew(10deg)", false, false},
      {"matrix(1,0,0,1,0,0)", false, false},
      {"translate(1px 2px 3px)", false, false},
      {"translateX(1px, 2px)", false, false},
      {"translate()", false, false},
      {"rotate(10deg),translate(5px)", false, false},
      {"rotate(10deg", false, false},
      {"rotate 10deg", false, false},
      {"(10px)", false, false},
      {"none", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    TMatrix m;
    // Starting from the opposite of the wanted value makes a parse that forgets to write the flag
    // fail.
    bool pure = !c.pure;
    EXPECT_EQ(ParseCssTransform(c.text, 200, 100, m, pure), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pure, c.pure) << c.text;
    }
  }
}

TEST(CssTransform, TranslateShortcut) {
  float dx = 1, dy = 1;
  EXPECT_TRUE(ParseCssTranslate("translate(10px, 50%)", 200, 100, dx, dy));
  EXPECT_EQ(dx, 10);
  EXPECT_EQ(dy, 50);
  EXPECT_FALSE(ParseCssTranslate("translateX(10px)", 200, 100, dx, dy));
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  TMatrix m;
  // Spoils the matrix first, so the identity found below must have been written by the call. False
  // here doesn't mean bad text: a pure translate is also answered with false and an identity
  // matrix.
  m.m11 = 5;
  EXPECT_FALSE(CssTransformWithOrigin("translate(10px, 50%)", "", TRectF{0, 0, 200, 100}, m));
  EXPECT_TRUE(MatrixIsIdentity(m));
}

TEST(CssTransform, RotationAboutOriginAndOrder) {
  TMatrix m;
  const TRectF box{0, 0, 100, 50};
  ASSERT_TRUE(CssTransformWithOrigin("rotate(90deg)", "", box, m));
  // An empty origin means the centre of the box, (50, 25), which therefore stays put. The corner
  // (0, 0) lies at (-50, -25) from it, turns to (25, -50) and lands on (75, -25).
  ExpectPoint(m.Apply({50, 25}), 50, 25);
  ExpectPoint(m.Apply({0, 0}), 75, -25);
  ASSERT_TRUE(CssTransformWithOrigin("rotate(90deg)", "left top", box, m));
  ExpectPoint(m.Apply({10, 0}), 0, 10);  // clockwise on a y-down surface
  EXPECT_FALSE(CssTransformWithOrigin("rotate(0)", "", box, m));
  EXPECT_FALSE(CssTransformWithOrigin("rotate(0deg)", "", box, m));
  EXPECT_FALSE(CssTransformWithOrigin("rotate(45)", "", box, m));
  EXPECT_TRUE(MatrixIsIdentity(m));
  // The function written last acts first.
  bool pure = true;
  // Here (1, 0) turns to (0, 1) and then moves to (10, 1); in the swapped text it moves to (11, 0)
  // first and turns to (0, 11).
  ASSERT_TRUE(ParseCssTransform("translate(10px) rotate(90deg)", 100, 50, m, pure));
  ExpectPoint(m.Apply({1, 0}), 10, 1);
  ASSERT_TRUE(ParseCssTransform("rotate(90deg) translate(10px)", 100, 50, m, pure));
  ExpectPoint(m.Apply({1, 0}), 0, 11);
}

TEST(CssTransform, Origins) {
  const TRectF r{10, 20, 110, 220};
  struct Case { const char* text; float x, y; };
  // The box is 100 wide and 200 high with its centre at (60, 120), so 25% 75% gives 10 + 25 and 20
  // + 150. Contradictory, unknown or surplus words fall back to the centre.
  const Case cases[] = {
      {"", 60, 120},         {"left top", 10, 20},    {"top left", 10, 20},   {"top", 60, 20},
      {"right", 110, 120},   {"bottom right", 110, 220}, {"25% 75%", 35, 170}, {"10px 5px", 20, 25},
      {"top top", 60, 120},  {"left right", 60, 120}, {"a b c", 60, 120},     {"x y", 60, 120},
      {"CENTER BOTTOM", 60, 220},
  };
  for (const Case& c : cases) {
    float x = 0, y = 0;
    ParseTransformOrigin(c.text, r, x, y);
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
  }
  float off = 0;
  EXPECT_FALSE(OriginKeywordOffset("middle", 10, off));
}

TEST(CssTransform, BoundsOfTransformedRect) {
  EXPECT_EQ(PolygonBounds({}), TRectF());
  const TRectF r{0, 0, 100, 50};
  EXPECT_EQ(TransformRect(r, TMatrix::Identity()), r);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-6, 6), off(-50, 50);
  for (int i = 0; i < 200; ++i) {
    const TMatrix m = TMatrix::Rotation(angle(rng)) * TMatrix::Translation(off(rng), off(rng));
    const TRectF t = TransformRect(r, m);
    const TPointF corners[4] = {m.Apply({0, 0}), m.Apply({100, 0}), m.Apply({100, 50}), m.Apply({0, 50})};
    float l = corners[0].X, tp = corners[0].Y, rt = l, b = tp;
    for (const TPointF& p : corners) {
      l = std::min(l, p.X), rt = std::max(rt, p.X), tp = std::min(tp, p.Y), b = std::max(b, p.Y);
    }
    // The comparison is exact, so TransformRect has to yield the very floats that Apply gives for
    // the four corners.
    ASSERT_EQ(t, (TRectF{l, tp, rt, b}));
  }
}

TEST(PointInPolygon, BothWindingsAndTolerance) {
  const TPolygon cw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const TPolygon ccw{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (const TPolygon& sq : {cw, ccw}) {
    EXPECT_TRUE(PointInPolygon({0.5f, 0.5f}, sq));
    EXPECT_TRUE(PointInPolygon({1.0001f, 0.5f}, sq));  // on the edge's line within 0.001
    EXPECT_FALSE(PointInPolygon({1.01f, 0.5f}, sq));
    EXPECT_FALSE(PointInPolygon({1.5f, 1.5f}, sq));
    EXPECT_FALSE(PointInPolygon({-0.5f, -0.5f}, sq));
  }
  // Two points enclose nothing, so even a point on the segment is outside.
  EXPECT_FALSE(PointInPolygon({0.5f, 0.5f}, {{0, 0}, {1, 1}}));
  EXPECT_FALSE(PointInPolygon({0, 0}, {{0, 0}, {0, 0}, {0, 0}}));  // every edge skipped
}

TEST(ClipPolygon, PartCases) {
  const TRectF r{0, 0, 10, 10};
  EXPECT_TRUE(ClipPolygonToRect({{-5, 1}, {-1, 1}, {-3, 5}}, r).empty());
  EXPECT_TRUE(ClipPolygonToRect({}, r).empty());
  const TPolygon inside{{1, 1}, {9, 2}, {5, 8}};
  EXPECT_EQ(ClipPolygonToRect(inside, r), inside);
  const TPolygon big{{-10, -10}, {20, -10}, {20, 20}, {-10, 20}};
  EXPECT_EQ(PolygonBounds(ClipPolygonToRect(big, r)), r);
}

TEST(ClipPolygon, RandomConvexAgainstRectangles) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> coord(-20, 120), unit(0, 1);
  // Measures to the endless line through an edge, using the cross product over the length; an edge
  // of zero length falls back to the distance from its point.
  auto edgeDistance = [](TPointF p, TPointF a, TPointF b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
    return len == 0 ? std::hypot(p.X - a.X, p.Y - a.Y) : std::fabs(dx * (p.Y - a.Y) - dy * (p.X - a.X)) / len;
  };
  for (int iter = 0; iter < 100; ++iter) {
    // A convex polygon: points on an ellipse at sorted angles.
    const float cx = coord(rng), cy = coord(rng), rx = 5 + 40 * unit(rng), ry = 5 + 40 * unit(rng);
    std::vector<float> angles(3 + iter % 6);
    for (float& a : angles) a = unit(rng) * 2 * kPi;
    std::sort(angles.begin(), angles.end());
    TPolygon poly;
    for (float a : angles) poly.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    // Reversing every second polygon covers both windings.
    if (iter % 2) std::reverse(poly.begin(), poly.end());
    float x1 = coord(rng), x2 = coord(rng), y1 = coord(rng), y2 = coord(rng);
    const TRectF rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const TPolygon clipped = ClipPolygonToRect(poly, rect);
    const TPolygon rectPoly{{rect.Left, rect.Top}, {rect.Right, rect.Top}, {rect.Right, rect.Bottom},
                            {rect.Left, rect.Bottom}};
    for (int k = 0; k < 200; ++k) {
      const TPointF p{coord(rng), coord(rng)};
      bool nearEdge = false;
      const TPolygon* const polygons[] = {&poly, &rectPoly};
      for (const TPolygon* pg : polygons)
        for (std::size_t e = 0; e < pg->size(); ++e)
          if (edgeDistance(p, (*pg)[e], (*pg)[(e + 1) % pg->size()]) < 0.05) nearEdge = true;
      // Close to an edge, rounding and the tolerance of PointInPolygon may tip the answer either
      // way, so such points prove nothing.
      if (nearEdge) continue;
      const bool inBoth = PointInPolygon(p, poly) && PointInPolygon(p, rectPoly);
      ASSERT_EQ(PointInPolygon(p, clipped), inBoth) << "iter " << iter << " point " << p.X << "," << p.Y;
    }
  }
}

}  // namespace
