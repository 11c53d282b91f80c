// Dashboard chart cards: number texts, state words, value ranges, the palette at bars,
// points and ring slices, the narrow card's legend and the throttled diagnostics.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>

#include "page/engine/draw/element_draw.h"
#include "page/engine/draw_fixture.h"
#include "runtime/log.h"

namespace {

// The first two palette colours: series or slice one is blue, number two yellow.
constexpr QRgb kBlueP = 0xFF1E9FFFu, kYellowP = 0xFFFFB800u;

// Draws one chart card straight onto an image and keeps what the fake text engine was asked to
// render, so tests can check pixels, wording and label places. The boxes map keeps entries from
// earlier draws of a test, while inked starts empty at each draw.
class ChartDrawTest : public DrawTest {
 protected:
  // The base set-up runs first because add needs its page. The element's ID matters: the
  // diagnostics are written for this card and not for one named other_chart.
  void SetUp() override {
    DrawTest::SetUp();
    chart = add("dashboard_trend_chart", "chart", nullptr, 0, 0, 600, 300);
  }
  // The card drawn on a fresh image; the texts drawn.
  std::vector<std::string> draw(const std::string& option, const std::string& state = "") {
    chart->chartOption = option;
    chart->chartState = state;
    // Larger than the 600x300 card, so the card's edges lie inside the image.
    image = QImage(700, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    text->engine().clearCalls();
    inked.clear();
    {
      // The painter lives in its own block so that it has finished before a test reads the image.
      QPainter p(&image);
      drawLabelChart(*page, chart, &image, &p, 0, 0);
    }
    std::vector<std::string> texts;
    for (const TFakeTextCall& c : text->engine().renders()) {
      texts.push_back(c.lines.at(0).text);
      boxes[texts.back()] = c.settings;
      const TFakeTextLine& l = c.lines.at(0);
      // The height is taken as 1.25 times the font size, and only a call's first line is recorded.
      // A text drawn twice keeps its last place.
      inked[texts.back()] = TRectF{l.x, l.y, l.x + l.width, l.y + c.settings.font.size * 1.25f};
    }
    return texts;
  }
  bool drew(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
  TDom* chart;
  QImage image;
  std::map<std::string, TTextLayoutSettings> boxes;
  std::map<std::string, TRectF> inked;  // where each text's glyphs stand
};

// Strict comparisons: labels that merely touch, one ending at 50 and the next starting at 50,
// don't overlap.
bool overlap(const TRectF& a, const TRectF& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TEST(ChartNumbers, TextsWithUnitsAndRounding) {
  // The unit is chosen before rounding: 99999999 is below 亿, so it is divided by 10000 and
  // 9999.9999 rounds to 10000万. Likewise 9999.999 is too small for 万 and shows as 10000. A
  // negative value that rounds to zero loses its minus sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {123456789, "1.23亿"}, {100000000, "1亿"},    {15000, "1.5万"}, {-15000, "-1.5万"},
      {9999.999, "10000"},   {99999999, "10000万"}, {12.5, "12.5"},   {0.125, "0.13"},
      {-0.125, "-0.13"},     {-0.004, "0"},         {0, "0"},         {-12.5, "-12.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(chartNumberText(value), text) << value;
  EXPECT_EQ(chartDecimalText(12.25, 1), "12.3") << "half away from zero, not to even";
  EXPECT_EQ(chartDecimalText(33.0, 1), "33");
}

TEST_F(ChartDrawTest, StateWords) {
  const std::string body = R"("categories":["a","b"],"series":[{"name":"s","data":[1,2]}])";
  struct Case {
    std::string option, state, shown;
  };
  // The state inside the option wins over the element's own: EMPTY beats ready, and even an empty
  // one there beats Pending. Case, blanks and single quotes around the word don't matter.
  const std::vector<Case> cases = {
      {"{\"state\":\"Pending\"," + body + "}", "", "正在汇总"},
      {"{" + body + "}", " 'Pending' ", "正在汇总"},
      {"{\"state\":\"unavailable\"," + body + "}", "", "数据尚未就绪"},
      {"{\"state\":\" 'EMPTY' \"," + body + "}", "ready", "暂无数据"},
      {"{\"state\":\"\"," + body + "}", "Pending", "s"},  // taken unchanged: no state word matches
      {"{" + body + "}", "", "s"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> texts = draw(c.option, c.state);
    EXPECT_TRUE(drew(texts, c.shown)) << c.option << " / " << c.state;
    // Data 1 and 2 give an axis that ends at 2, so this label stands for the whole axis. A state
    // word replaces the body although the option carries data.
    EXPECT_EQ(drew(texts, "2"), c.shown == "s") << "the value axis only with the body";
  }
  draw("{\"state\":\"pending\",\"title\":\"'趋势'\",\"caption\":\"单位:元\"}");
  EXPECT_FLOAT_EQ(boxes["正在汇总"].maxHeight, 300 - 27 - 43);
  EXPECT_FLOAT_EQ(boxes["趋势"].topLeft.X, 15) << "quotes removed";
  EXPECT_FLOAT_EQ(boxes["单位:元"].topLeft.Y, 300 - 26);
}

TEST_F(ChartDrawTest, BarsGrowFromZeroInPaletteColours) {
  const std::vector<std::string> texts = draw(R"({"type":"BAR","categories":["a","b","c"],
      "series":[{"name":"收入","data":[0,50,100]},{"name":"支出","data":[-50,0,50]}]})");
  // Plot 48..584 x 60..258; ticks -50..100 by 50; bars 16 wide, 2 apart in the middle of
  // slots 178.67 wide.
  EXPECT_EQ(px(image, 307, 159), kBlueP);
  EXPECT_EQ(px(image, 484, 100), kBlueP);
  EXPECT_EQ(px(image, 146, 225), kYellowP) << "a negative bar grows down";
  EXPECT_EQ(px(image, 502, 160), kYellowP);
  // Eight pixels below the zero line at y 192.
  EXPECT_EQ(px(image, 307, 200), kWhite) << "nothing below zero for a positive bar";
  EXPECT_EQ(px(image, 500, 22), kBlueP) << "legend swatches, ending at the right edge";
  EXPECT_EQ(px(image, 550, 22), kYellowP);
  for (const char* label : {"100", "50", "0", "-50", "a", "b", "c", "收入", "支出"})
    EXPECT_TRUE(drew(texts, label)) << label;
  EXPECT_EQ(px(image, 0, 150), 0xFFE6E6E6u) << "the frame";
}

TEST_F(ChartDrawTest, LinePointsGridAndNarrowLegend) {
  draw(R"({"categories":["a","b","c"],"series":[{"name":"x","data":[0,50,100]},{"name":"","data":[100,0,50]}]})");
  // An option without a type draws a line chart. The middle category lies at x 316, where 50 of
  // 0..100 falls at y 159 and the other series' 0 on the bottom line.
  EXPECT_EQ(px(image, 316, 159), kBlueP);
  EXPECT_EQ(px(image, 316, 258), kYellowP);
  // Sampled at x 400, where both series lines run at other heights, so the colour can come only
  // from the grid.
  EXPECT_NE(px(image, 400, 159), kWhite) << "the middle grid line of 0, 50, 100";
  EXPECT_GE(qRed(px(image, 400, 159)), 0xEE);
  EXPECT_EQ(px(image, 497, 22), kWhite) << "an unnamed series leaves its legend place empty";

  // The narrower width stays set for the rest of the test.
  chart->drawStyle.FShowArea.width = 400;
  draw(R"({"type":"line","categories":["a"],"series":[{"name":"x","data":[5]}]})");
  EXPECT_EQ(px(image, 370, 62), kBlueP) << "a narrow card's legend 40 px lower";
  EXPECT_EQ(px(image, 370, 22), kWhite);
  // Ticks 0..6 by 2 over 86..258: 5 at y 114.7; the only category half a label in.
  EXPECT_EQ(px(image, 54, 115), kBlueP) << "one category near the plot's left edge, its plot 26 px lower";
}

TEST_F(ChartDrawTest, Ranges) {
  struct Case {
    std::string data;
    std::vector<std::string> labels;
  };
  // Every range takes in zero, so -4 and -2 give an axis from -4 up to 0. Data that is zero
  // throughout still gets a range, 0 to 1, so that there is a height to divide by.
  const std::vector<Case> cases = {
      {"[0,0]", {"1", "0"}},
      {"[-4,-2]", {"0", "-1", "-2", "-3", "-4"}},
      {"[\"x\",3]", {"3", "2", "1", "0"}},  // not a number: 0
      {"[3]", {"3", "2", "1", "0"}},          // a short array: 0 for the rest
      {"[39,12]", {"40", "30", "20", "10", "0"}},  // counts: never 29.25 / 19.5 / 9.75
      {"[0,1.5]", {"1.5", "1", "0.5", "0"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> texts =
        draw(R"({"categories":["a","b"],"series":[{"name":"s","data":)" + c.data + "}]}");
    // Checked first, because the range taken below would otherwise reach past the end of the list.
    ASSERT_GE(texts.size(), c.labels.size());
    // The axis labels are drawn before the other texts, from top to bottom, so they are the first
    // entries.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + long(c.labels.size())), c.labels) << c.data;
  }
  const std::vector<std::string> money =
      draw(R"({"valueFormat":"money","categories":["a","b"],"series":[{"name":"s","data":[2350,1762.5]}]})");
  EXPECT_EQ(std::vector<std::string>(money.begin(), money.begin() + 4),
            (std::vector<std::string>{"3,000.00", "2,000.00", "1,000.00", "0.00"}));
  draw(R"({"categories":["a","b"],"series":[{"name":"s","data":[0,0]}]})");
  EXPECT_EQ(px(image, 578, 258), kBlueP) << "zero lies on the bottom grid line";
}

TEST(ChartAxis, RoundTicksCoverTheData) {
  struct Case {
    double lo, hi;
    bool whole;
    double axisLo, axisHi, step;
  };
  // For whole-number data the step doesn't go below 1. The ends move outward to a multiple of the
  // step: 39 with step 10 gives 40, and -7 with step 2 gives -8.
  const std::vector<Case> cases = {
      {0, 39, true, 0, 40, 10},          {0, 0, true, 0, 1, 1},
      {0, 3, true, 0, 3, 1},             {0, 0.3, false, 0, 0.3, 0.1},
      {0, 2350, false, 0, 3000, 1000},   {-50, 100, true, -50, 100, 50},
      {0, 835230.65, false, 0, 1000000, 500000}, {-7, 0, true, -8, 0, 2},
  };
  for (const Case& c : cases) {
    const TChartAxis a = chartAxisTicks(c.lo, c.hi, c.whole);
    EXPECT_NEAR(a.lo, c.axisLo, 1e-9) << c.lo << ".." << c.hi;
    EXPECT_NEAR(a.hi, c.axisHi, 1e-9) << c.lo << ".." << c.hi;
    EXPECT_NEAR(a.step, c.step, 1e-9) << c.lo << ".." << c.hi;
    EXPECT_LE(a.steps, 5);
    // The last step must land on the upper end, so that the top label stands on the top grid line.
    EXPECT_NEAR(a.lo + a.step * a.steps, a.hi, 1e-9);
  }
  // Money shows thousands separators and two decimals at any size; other values use the short form
  // with units.
  EXPECT_EQ(chartTickText(1500000, true), "1,500,000.00");
  EXPECT_EQ(chartTickText(2.5, true), "2.50");
  EXPECT_EQ(chartTickText(-1000, true), "-1,000.00");
  EXPECT_EQ(chartTickText(0, true), "0.00");
  EXPECT_EQ(chartTickText(15000, false), "1.5万");
}

// The home page's cards: a narrow money bar card and a line card of six months, each with a
// caption, draw every label inside the card and none over another.
TEST_F(ChartDrawTest, HomeCardsKeepLabelsApartAndInside) {
  chart->drawStyle.FShowArea.width = 170;
  chart->drawStyle.FShowArea.height = 282;
  std::vector<std::string> texts = draw(R"({"type":"bar","title":"本月借贷（元）","caption":"已入账凭证",
      "valueFormat":"money","categories":["借方","贷方"],"series":[{"name":"金额","data":[835230.65,835230.65]}]})");
  // The amount 835230.65 rounds up to an axis of 1,000,000, whose label is the widest on this card
  // of 170 pixels.
  ASSERT_TRUE(drew(texts, "1,000,000.00"));
  ASSERT_TRUE(drew(texts, "金额"));
  for (const auto& [t, r] : inked) {
    EXPECT_GE(r.Left, 0) << t;
    EXPECT_LE(r.Right, 170) << t;
  }
  for (const char* cat : {"借方", "贷方"}) EXPECT_FALSE(overlap(inked[cat], inked["已入账凭证"])) << cat;
  EXPECT_FALSE(overlap(inked["借方"], inked["0.00"]));

  texts = draw(R"({"type":"bar","title":"本月借贷（元）","caption":"已入账凭证","valueFormat":"money",
      "categories":["借方","贷方"],"series":[{"name":"金额","data":[0,0]}]})");
  EXPECT_FALSE(drew(texts, "金额")) << "no legend for a series that drew no bar";

  chart->drawStyle.FShowArea.width = 260;
  texts = draw(R"({"type":"line","title":"凭证数","caption":"近几个月","categories":["8月","9月","10月","11月","12月","1月"],
      "series":[{"name":"凭证","data":[3,9,12,30,39,4]}]})");
  for (const char* cat : {"8月", "10月", "12月"}) {
    // Looking up a text that wasn't drawn would create an empty rectangle, which could pass the
    // overlap checks, so the label must be there first.
    ASSERT_TRUE(drew(texts, cat)) << cat;
    EXPECT_FALSE(overlap(inked[cat], inked["近几个月"])) << cat;
    EXPECT_FALSE(overlap(inked[cat], inked["0"])) << cat;
  }
  for (const auto& [t, r] : inked) {
    EXPECT_GE(r.Left, 0) << t;
    EXPECT_LE(r.Right, 260) << t;
  }
  for (const auto& [a, ra] : inked)
    for (const auto& [b, rb] : inked)
      if (a < b) {
        EXPECT_FALSE(overlap(ra, rb)) << a << " / " << b;
      }
}

TEST_F(ChartDrawTest, RingSlicesClockwiseFromTwelve) {
  const std::vector<std::string> texts = draw(
      R"({"type":"ring","series":[{"data":[{"name":"a","value":25},{"name":"b","value":75},{"name":"","value":-3}]}]})");
  // Centre (204, 132), radii 93 and 51.15: sample at radius 72.
  const double d = 72 / std::sqrt(2.0);
  EXPECT_EQ(px(image, int(204 + d), int(132 - d)), kBlueP) << "1:30 lies in the first quarter";
  EXPECT_EQ(px(image, int(204 + d), int(132 + d)), kYellowP) << "4:30 does not";
  EXPECT_EQ(px(image, 204, 132), kWhite) << "the hole";
  // The shares come from a total of 100: the slice of -3 is left out of the sum, or 25 would show
  // as more than 25%.
  for (const char* t : {"a", "25% 25", "b", "75% 75"}) EXPECT_TRUE(drew(texts, t)) << t;
  // The second legend row, 34 pixels below the first at 52.
  EXPECT_FLOAT_EQ(boxes["b"].topLeft.Y, 52 + 34);
  EXPECT_EQ(texts.size(), 4u) << "an unnamed slice has no legend row";

  // A total of zero has no shares to divide into, so it gets the same words as a ring without
  // series.
  EXPECT_TRUE(drew(draw(R"({"type":"ring","series":[{"data":[{"name":"a","value":0}]}]})"), "暂无数据"));
  EXPECT_TRUE(drew(draw(R"({"type":"ring","series":[]})"), "暂无数据"));
}

TEST_F(ChartDrawTest, DiagnosticsAreThrottledPerKind) {
  const std::string option = R"({"categories":["a","b"],"series":[{"name":"s","data":[1,2]}]})";
  const std::string head = "chartdiag draw dom=dashboard_trend_chart page=" + page->GetworkName() + " reason=";
  const std::string tail = " area=600x300 optionBytes=" + std::to_string(option.size()) + " payload=" + option;
  // The chart's figures are the book's: at the everyday level the payload is only its shape.
  const std::string shape = "<len=" + std::to_string(option.size()) + " keys=categories,series>";
  const std::string shapeTail = " area=600x300 optionBytes=" + std::to_string(option.size()) + " payload=" + shape;
  draw(option);
  draw(option);
  // One millisecond short of 15 seconds nothing is written, and at the everyday level nothing is
  // written after them either, since the card hasn't changed.
  fakeClock->Advance(14999);
  draw(option);
  fakeClock->Advance(1);
  draw(option);  // the same card again: only at the raised level
  // The level is shared by the whole process, so it is saved here and put back after the two draws
  // at the raised level.
  const uint8_t level = LogLevel.load();
  LogLevel = 3;
  draw(option);
  fakeClock->Advance(15000);
  draw(option);
  LogLevel = level;
  // Written at once, without moving the clock. The line reads the same as the first, because a
  // card without a state is logged as ready too.
  draw(option, "ready");  // the state is part of the signature
  // Text that can't be read gives two lines: the parse failure, then an axis line with no
  // categories and no series.
  draw("not json");
  chart->drawStyle.FShowArea.width = 2;
  draw(option);
  const std::string axis = "axis type=line state=ready categories=2 series=1";
  EXPECT_EQ(
      logOn("首页图表"),
      (std::vector<std::string>{
          head + axis + shapeTail, head + axis + tail, head + axis + tail, head + axis + shapeTail,
          head + "invalid-or-empty-json area=600x300 optionBytes=8 payload=<len=8>",
          head + "axis type=line state=ready categories=0 series=0 area=600x300 optionBytes=8 payload=<len=8>",
          head + "no-layout-size area=2x300 optionBytes=" + std::to_string(option.size()) + " payload=" + shape}));
  chart->base.ID = "other_chart";
  // Back to full width, so that a missing size can't be what decides the outcome.
  chart->drawStyle.FShowArea.width = 600;
  // Earlier lines stay in the log, so the count before the draw is what to compare with.
  const size_t before = logOn("首页图表").size();
  draw("x");
  EXPECT_EQ(logOn("首页图表").size(), before) << "other charts write no diagnostics";
}

}  // namespace
