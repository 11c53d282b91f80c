/*
 * Checks how style text becomes numbers and keywords, from bare strings up to an element's own
 * styles. The first four tests run tables through functions that take text alone. The later ones
 * use the page model fixture, because position logging needs its log capture and the flow and box
 * side checks need an element. That element is reused between cases, so its current style has to
 * be cleared before each new one.
 */
#include <gtest/gtest.h>

#include "page/model/dom.h"
#include "page/model/style_value.h"
#include "page_model_fixture.h"

namespace {

TEST(StyleValue, StripPxUnits) {
  // A unit goes when a digit stands before it, with or without spaces between. After a letter, a
  // bracket or a bare dot the text stays whole, as in "1.px".
  const std::pair<std::string, std::string> cases[] = {
      {"10px", "10"},   {"10  px", "10"}, {"10 PX", "10"},    {"10Px", "10"},       {"0.5px 1px", "0.5 1"},
      {"2px 4px", "2 4"}, {"1px solid #ccc", "1 solid #ccc"}, {"px", "px"}, {"a px", "a px"},
      {"1.px", "1.px"}, {"(px", "(px"},     {"apx", "apx"},     {"", ""},             {"12", "12"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripPxUnits(in), out) << in;
}

TEST(StyleValue, CalcStyleExpression) {
  struct Case {
    std::string text;
    float base, result;
  };
  // Percentages are taken of the base, and the result may exceed it: 50% + 150% of 200 is 100 +
  // 300 = 400. Words, unsupported units and a division by zero all give 0.
  const Case cases[] = {
      {"50%", 300, 150},          {"calc(100% - 20px)", 500, 480}, {"calc(50%+10)", 200, 110},
      {"calc(100%)", 0, 0},       {"auto", 100, 0},                {"", 100, 0},
      {"12.5", 7, 12.5f},         {"3em", 100, 0},                 {"calc(100", 0, 10},
      {"calc(50% + 150%)", 200, 400}, {"calc(150% - 50%)", 200, 200}, {"CALC(10PX * 2)", 0, 20},
      {"calc(1 / 0)", 0, 0},      {"abc%", 100, 0},                {"  25%  ", 40, 10},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(calcStyleExpression(c.text, c.base), c.result) << c.text;
}

TEST(StyleValue, ResolveSpan) {
  struct Case {
    std::string start, size, end;
    float position, length;
  };
  // Against an extent of 500, a missing start comes from the other two: 500 - 20 - 100 = 380. A
  // missing size is what both edges leave: 500 - 10 - 10 = 480. One edge alone gives 0 for both
  // outputs.
  const Case cases[] = {
      {"", "100", "20", 380, 100}, {"10", "", "10", 10, 480}, {"10", "", "", 0, 0},
      {"5", "50%", "", 5, 250},    {"", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so an output left unwritten fails.
    float p = -1, l = -1;
    resolveSpan(c.start, c.size, c.end, 0, 500, p, l);
    EXPECT_FLOAT_EQ(p, c.position) << c.start << "/" << c.size << "/" << c.end;
    EXPECT_FLOAT_EQ(l, c.length) << c.start << "/" << c.size << "/" << c.end;
  }
}

TEST(StyleValue, SizeTextClasses) {
  struct Case {
    std::string text;
    bool autoV, percent, fixed, plain;
  };
  // Fixed is wider than plain: "3em" and "none" count as fixed without being numbers. A calc text
  // and an empty one belong to no class.
  const Case cases[] = {
      {" Auto ", true, false, false, false}, {"50%", false, true, false, false},
      {"calc(50%)", false, false, false, false}, {"12", false, false, true, true},
      {"12.5", false, false, true, true},   {"3em", false, false, true, false},
      {"none", false, false, true, false},  {"", false, false, false, false},
      {"-3", false, false, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAutoValue(c.text), c.autoV) << c.text;
    EXPECT_EQ(isPercentLength(c.text), c.percent) << c.text;
    EXPECT_EQ(isFixedLength(c.text), c.fixed) << c.text;
    EXPECT_EQ(isPlainNumber(c.text), c.plain) << c.text;
  }
}

using StyleValueOfElement = PageModelTest;

TEST_F(StyleValueOfElement, PositionKeywordAndItsLogLines) {
  EXPECT_EQ(normalizePosition(" Absolute ", "a", "div"), "absolute");
  EXPECT_EQ(normalizePosition("", "a", "div"), "relative");
  // The two calls above log nothing for id "a", while the unknown keyword below is logged for that
  // same id.
  EXPECT_TRUE(logOn("脚本用例").empty());
  EXPECT_EQ(normalizePosition("static", "a", "div"), "relative");
  EXPECT_EQ(normalizePosition("", "u0sz1", "span"), "relative");
  EXPECT_EQ(normalizePosition("Fixed", "u0sz2", "div"), "fixed");
  const auto lines = logOn("脚本用例");
  // Stops the test here if a line is missing, since the checks below index into the list.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "position unknown id=a tag=div raw=static -> relative");
  EXPECT_EQ(lines[1].text, "position default-relative id=u0sz1 tag=span");
  EXPECT_EQ(lines[2].text, "position explicit id=u0sz2 pos=fixed");
}

TEST_F(StyleValueOfElement, FlowAndBoxSides) {
  PTDom d = add("d");
  EXPECT_EQ(getDomPosition(nullptr), "relative");
  EXPECT_TRUE(isInFlow(d));
  d->addCurStyle("position", "absolute");
  EXPECT_FALSE(isInFlow(d));
  d->clearCurStyle();
  d->addCurStyle("display", "None");
  EXPECT_FALSE(isInFlow(d));
  EXPECT_FALSE(isInFlow(nullptr));
  d->drawStyle.FDisplay = "NONE";
  EXPECT_FALSE(isInFlowComputed(d));
  // The current style still says display None at this point, so a true result shows that the
  // computed check reads drawStyle instead.
  d->drawStyle.FDisplay = "block";
  EXPECT_TRUE(isInFlowComputed(d));

  struct Case {
    std::string margin, left;
    float t, r, b, l;
  };
  // Three values give zeros, and so do two values four spaces apart. The 50% row shows the two
  // bases: top and bottom take half of 200, right and left half of 100.
  const Case cases[] = {
      {"10 20 30", "", 0, 0, 0, 0},     {"10  20", "", 10, 20, 10, 20}, {"10    20", "", 0, 0, 0, 0},
      {"10", "5", 10, 10, 10, 5},       {"1 2 3 4", "", 1, 2, 3, 4},    {"50%", "", 100, 50, 100, 50},
  };
  for (const Case& c : cases) {
    d->clearCurStyle();
    d->addCurStyle("margin", c.margin);
    if (!c.left.empty()) d->addCurStyle("margin-left", c.left);
    float t, r, b, l;
    readBoxSides(d, "margin", 100, 200, t, r, b, l);
    EXPECT_EQ(std::vector<float>({t, r, b, l}), std::vector<float>({c.t, c.r, c.b, c.l})) << c.margin;
  }
}

// Each longhand lands on its own side, whether its key is a kept literal (margin, padding)
// or built from the shorthand's.
TEST_F(StyleValueOfElement, EachLonghandOnItsSide) {
  PTDom d = add("d");
  const char* const suffixes[] = {"-top", "-right", "-bottom", "-left"};
  for (const std::string key : {"margin", "padding", "inset"}) {
    for (size_t side = 0; side < 4; ++side) {
      d->clearCurStyle();
      d->addCurStyle(key, "1");
      // The shorthand sets 1 everywhere and the longhand 7 on one side, so a longhand landing on
      // the wrong side fails at both places. The suffix order matches the output order of
      // readBoxSides.
      d->addCurStyle(key + suffixes[side], "7");
      float v[4];
      readBoxSides(d, key, 100, 200, v[0], v[1], v[2], v[3]);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(v[i], i == side ? 7 : 1) << key << suffixes[side] << " side " << i;
    }
  }
}

}  // namespace
