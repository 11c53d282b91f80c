/*
 * Checks how a label's background style is read from text and which outline polygon each style
 * gives for a rectangle, comparing points by index so that the order in which an outline is built
 * counts as well as its shape.
 */
#include <gtest/gtest.h>

#include "page/model/label_background.h"

namespace {

TEST(LabelBackground, ParseStyle) {
  struct Case { const char* text; uint8_t want; };
  // Surrounding blanks are accepted, but a number outside 1 to 3, a fraction, an overflowing
  // number and an empty text fall back to style 1.
  const Case cases[] = {{" 2 ", 2}, {"1", 1}, {"3", 3}, {"4", 1}, {"0", 1}, {"-1", 1},
                        {"abc", 1}, {"", 1},  {"2.5", 1}, {"99999999999", 1}};
  for (const Case& c : cases) EXPECT_EQ(ParseLabelBackgroundStyle(c.text), c.want) << '"' << c.text << '"';
}

TEST(LabelBackground, Outlines) {
  const TRectF r{10, 20, 110, 70};
  EXPECT_EQ(BuildLabelPolygon(r, 1).size(), 42u);
  EXPECT_EQ(BuildLabelPolygon(r, 2).size(), 23u);
  EXPECT_EQ(BuildLabelPolygon(r, 3).size(), 37u);
  EXPECT_EQ(BuildLabelPolygon(r, 0), BuildLabelPolygon(r, 1));
  EXPECT_EQ(BuildLabelPolygon(r, 5), BuildLabelPolygon(r, 1));
  const TPolygon one = BuildLabelPolygon(r, 1);
  EXPECT_EQ(one.front(), (TPointF{13, 23.5f}));
  EXPECT_EQ(one.back(), (TPointF{14, 29.5f}));
  EXPECT_EQ(BuildLabelPolygon(r, 3)[10], (TPointF{110, 26.5f}));
  EXPECT_TRUE(BuildLabelPolygon({0, 0, 0, 10}, 1).empty());
  EXPECT_TRUE(BuildLabelPolygon({0, 0, 10, 0}, 2).empty());
  EXPECT_TRUE(BuildLabelPolygon({5, 5, 0, 10}, 3).empty());
}

TEST(LabelBackground, TicketTeeth) {
  const TPolygon narrow = BuildLabelPolygon({0, 0, 30, 100}, 2);
  // The teeth are 2.4 deep at width 30, which is 0.08 of it, but 4 and not 8 at width 100, so the
  // depth does not simply grow with the width.
  EXPECT_NEAR(narrow[0].X, 2.4f, 1e-5);
  EXPECT_NEAR(narrow[1].X, 30 - 2.4f, 1e-5);
  const TPolygon wide = BuildLabelPolygon({0, 0, 100, 100}, 2);
  EXPECT_EQ(wide[0], (TPointF{4, 0}));
  EXPECT_EQ(wide[1], (TPointF{96, 0}));
  EXPECT_EQ(wide[2], (TPointF{100, 10}));  // odd steps reach the edge
  EXPECT_EQ(wide[3], (TPointF{96, 20}));
  EXPECT_EQ(wide[11], (TPointF{96, 100}));
  EXPECT_EQ(wide[12], (TPointF{4, 100}));
  EXPECT_EQ(wide[13], (TPointF{0, 90}));
  // Two points on top, ten steps down the right side, one at the bottom left and ten steps back up
  // make the 23 points; the last repeats the first and closes the outline.
  EXPECT_EQ(wide[22], (TPointF{4, 0}));
}

}  // namespace
