// Div text: laid-out runs at their places, the lines that do not fit, the hover colour, the
// inline spinner's text and dark-background colour, and the empty-data placard.
#include <QImage>
#include <QPainter>

#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/empty_data.h"
#include "page/engine/draw_fixture.h"

namespace {

// Builds a div's laid-out lines by hand and checks what drawLabelDiv asks of the text engine. A
// test gives the current div lines and runs, sets styles or installs a spinner, then calls draw(),
// which paints into the shared image and returns each text with its position. The full calls stay
// in renders, for checks of font, colour and width, until the next draw() replaces them. The
// helpers act on whatever div points to, so a test that switches elements must do so before it
// calls them.
constexpr TAlphaColor kOverColour = 0xFF00AA00u, kSpinnerWhite = 0xFFFEFEFEu;

class DivTextTest : public DrawTest {
 protected:
  // The box is 200 x 60 at (10, 20), so a run at left 0 in a line at top 0 lands at 10,20. The
  // image is 420 x 360 because the placard test enlarges the box to 400 x 336 and looks for stray
  // ink around it.
  void SetUp() override {
    DrawTest::SetUp();
    div = add("d", "div", nullptr, 10, 20, 200, 60);
    div->drawStyle.FFont.name = "宋体";
    div->drawStyle.FFont.color = kRed;
    image = QImage(420, 360, QImage::Format_ARGB32_Premultiplied);
  }
  // The line joins the div while still empty; the returned pointer lets run() fill it. The width
  // is not summed from the runs: the test states it, and centring works from that number.
  PTDivTextCodeShowLine line(float top, float height, float width) {
    PTDivTextCodeShowLine l = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
    l->top = top, l->maxLineHeigh = height, l->total_text_width = width;
    div->textShow.data.Add(l);
    return l;
  }
  PTDivText run(PTDivTextCodeShowLine l, const std::string& text, float left, const std::string& style = "") {
    PTDivText r = g_cPool.FPoolDivText.getOnePointer();
    r->text = text, r->left = left, r->styleStr = style;
    r->font.name = "宋体", r->font.size = 16, r->font.lineHeight = 20, r->font.textHeight = 20;
    // Eight px per byte, so "ab" is 16 wide. size() counts bytes, not characters, so this suits
    // ASCII runs only.
    r->font.textWidth = 8 * float(text.size());
    r->font.color = kRed, r->font.color_over = kOverColour;
    r->font.textAlign = dl_center;
    l->lines.Add(r);
    return r;
  }
  void spinner(int32_t size, const std::string& text) {
    // Copied by value, so the fake goes on answering for the element that was current when
    // spinner() was called, even if div is pointed elsewhere later.
    const std::string owner = div->base.ID;
    PageEngineHooks().inlineSpinners.inlineProgress = [=](TWebHtml&, const std::string& id, int32_t& s,
                                                          std::string& t) {
      if (id != owner) return false;
      s = size, t = text;
      return true;
    };
    PageEngineHooks().inlineSpinners.progressColor = [](uint8_t style) {
      return style == 2 ? kSpinnerWhite : 0xFF000000u;
    };
  }
  // "text@x,y" of every render, in order.
  std::vector<std::string> draw(float dx = 0, float dy = 0) {
    text->engine().clearCalls();
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image's pixels are read.
      QPainter p(&image);
      drawLabelDiv(*page, div, &image, &p, dx, dy);
    }
    renders = text->engine().renders();
    std::vector<std::string> out;
    for (const TFakeTextCall& c : renders)
      out.push_back(c.lines.at(0).text + "@" + std::to_string(int(c.settings.topLeft.X)) + "," +
                    std::to_string(int(c.settings.topLeft.Y)));
    return out;
  }
  TDom* div;
  QImage image;
  std::vector<TFakeTextCall> renders;
};

TEST_F(DivTextTest, RunsAtTheirPlacesUntilALineDoesNotFit) {
  PTDivTextCodeShowLine l0 = line(0, 20, 80);
  run(l0, "ab", 0, "font-bold:1;font-underline:1");
  PTDivText low = run(l0, "cd", 16);
  low->font.textAlign = dl_bottomLeft, low->font.textHeight = 10;
  run(line(20, 20, 80), "ef", 0);
  run(line(40, 21, 80), "gh", 0);  // its bottom 1 px below the box
  run(line(61, 10, 80), "ij", 0);  // would fit, but the drawing has ended
  div->addCurStyle("font-strikeout", "1");
  EXPECT_EQ(draw(5, 0), (std::vector<std::string>{"ab@15,20", "cd@31,30", "ef@15,40"}));
  ASSERT_EQ(renders.size(), 3u);
  EXPECT_TRUE(renders[0].settings.font.bold);
  EXPECT_TRUE(renders[0].settings.font.underline);
  EXPECT_FALSE(renders[0].settings.font.strikeOut) << "a key only the element carries adds nothing";
  EXPECT_FALSE(renders[1].settings.font.bold);
  EXPECT_FLOAT_EQ(renders[0].settings.maxWidth, 16 + 30);
  EXPECT_EQ(renders[0].settings.color, kRed);

  // The line is 80 wide in a box of 200, so it starts at 10 + (200 - 80) / 2 = 70. The upper-case
  // value shows that case does not matter.
  div->addCurStyle("text-align", "CENTER");
  EXPECT_EQ(draw().at(0), "ab@70,20") << "centred on the line's width";
  page->FDrawingOverflowCanvas = true;
  // On an overflow canvas this height is the limit instead of the box's: the first line ends at 20
  // + 20 = 40 and fits, the second does not, which leaves the two runs of the first.
  page->FOverflowCanvasHeight = 59;  // 20 + 20 + 20 = 60 does not fit
  EXPECT_EQ(draw().size(), 2u);
  page->FDrawingOverflowCanvas = false;
}

TEST_F(DivTextTest, HoverColourOnlyOverTheElementItself) {
  run(line(0, 20, 16), "ab", 0);
  // Makes one region over the whole area, publishes it, and only then moves the pointer to (50,
  // 50), which lies inside it. Returns the colour the run was drawn in.
  auto hoverOn = [&](const std::string& id, const std::string& owner) {
    resetRegions();
    THtmlVcl v;
    v.ID = id;
    v.domBase.ID = owner;
    v.area.left = 0, v.area.top = 0, v.area.width = 400, v.area.height = 300;
    g_htmlVcls->addOrEditVcl(v);
    g_htmlVcls->updateNewUserVclList();
    g_htmlVcls->UserCallMouseOver(0, 50, 50);
    draw();
    return renders.at(0).settings.color;
  };
  EXPECT_EQ(hoverOn("d", "d"), kOverColour);
  EXPECT_EQ(hoverOn("d_btn", "d"), kRed) << "a region of the element that is not the element";
}

TEST_F(DivTextTest, InlineSpinnerTextIsCutAndCentredOnTheFirstLine) {
  run(line(0, 20, 40), "short", 0);
  div->addCurStyle("text-align", "center");
  spinner(16, "abcdefghijklmnop");  // 128 px in 200 - 16 - 8 = 176: fits
  EXPECT_EQ(draw(), (std::vector<std::string>{"abcdefghijklmnop@90,40"})) << "(200 - 40) / 2 from the left";
  div->drawStyle.FWorkArea.width = 100;  // room 76: cut to what fits 76 - 24 - 2
  EXPECT_EQ(draw(), (std::vector<std::string>{"abcde...@40,40"}));
  EXPECT_EQ(renders[0].settings.color, kRed);
  // With no spinner text the div's own lines are drawn. "short" is centred at 10 + (100 - 40) / 2
  // = 40; the second line, 90 wide against a room of 76, is cut but still centred on its full
  // width: 10 + (100 - 90) / 2 = 15.
  spinner(16, "");
  run(line(20, 20, 90), "wide-line-text", 0);  // wider than the room: one cut text
  EXPECT_EQ(draw(), (std::vector<std::string>{"short@40,20", "wide-...@15,40"}));
}

TEST_F(DivTextTest, DarkBackgroundTakesTheSpinnerColour) {
  TDom* parent = add("p", "div", nullptr, 0, 0, 300, 100);
  // The helpers now work on this child. It has no background of its own, so the colour that
  // decides is its parent's.
  div = add("d2", "div", parent, 10, 20, 200, 60);
  div->drawStyle.FFont.color = kRed;
  run(line(0, 20, 16), "ab", 0);
  const std::vector<std::pair<TAlphaColor, TAlphaColor>> cases = {
      {0xFFFAFAFAu, kRed}, {0xFFFAF4FAu, kSpinnerWhite}, {0x00000000u, kRed}};
  for (const auto& [background, colour] : cases) {
    parent->drawStyle.FBackgroundColor = background;
    // Removes the spinner of the previous round, or the first draw would not be the one without a
    // spinner.
    PageEngineHooks().inlineSpinners = {};
    draw();
    EXPECT_EQ(renders.at(0).settings.color, kRed) << "without a spinner nothing is dark";
    spinner(16, "");
    draw();
    EXPECT_EQ(renders.at(0).settings.color, colour) << std::hex << background;
  }
}

TEST_F(DivTextTest, EmptyDataPlacardScales) {
  div->drawStyle.FWorkArea = {0, 0, 400, 336, 0, 0};
  run(line(0, 20, 16), "hidden", 0);
  div->addCurStyle("show-not-data", "1");
  struct Case {
    std::string scale, caption;
    float s;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"0.5", "", 0.5f, "没有找到数据"}, {"abc", " 暂无凭证 ", 1, "暂无凭证"}, {"0", "", 1, "没有找到数据"}};
  for (const Case& c : cases) {
    // Also removes show-not-data, so it has to be added again for each case.
    div->clearCurStyle();
    div->addCurStyle("show-not-data", "1");
    div->addCurStyle("empty-scale", c.scale);
    div->addCurStyle("empty-text", c.caption);
    draw();
    SCOPED_TRACE(c.scale);
    ASSERT_EQ(renders.size(), 1u) << "the placard alone";
    // The placard is 200 x 168 units, centred in the box. At scale 0.5 it starts at (150, 126), at
    // scale 1 at (100, 84). A scale that is no number or is 0 counts as 1.
    const float left = (400 - 200 * c.s) / 2, top = (336 - 168 * c.s) / 2;
    EXPECT_EQ(renders[0].lines.at(0).text, c.text);
    EXPECT_FLOAT_EQ(renders[0].settings.font.size, 16 * c.s);
    EXPECT_FLOAT_EQ(renders[0].settings.topLeft.X, left + 10 * c.s);
    EXPECT_FLOAT_EQ(renders[0].settings.topLeft.Y, top + 142 * c.s);
    EXPECT_FLOAT_EQ(renders[0].settings.maxWidth, 180 * c.s);
    EXPECT_EQ(renders[0].settings.hAlign, ta_center);
    // The picture's strokes lie between units 45 and 181 across, 12 and 128 down.
    const QRect ink(int(left + 44 * c.s), int(top + 11 * c.s), int(138 * c.s) + 2, int(118 * c.s) + 2);
    // One unit and a few px of slack allow for soft edges. Ink is ruled out above, left and right,
    // but not below, where the caption goes.
    EXPECT_TRUE(anyInk(image, ink));
    EXPECT_FALSE(anyInk(image, QRect(0, 0, 420, ink.top() - 1)));
    EXPECT_FALSE(anyInk(image, QRect(0, 0, ink.left() - 1, 360)));
    EXPECT_FALSE(anyInk(image, QRect(ink.right() + 2, 0, 420 - ink.right() - 2, 360)));
    EXPECT_EQ(px(image, int(left + 140 * c.s), int(top + 36 * c.s)), 0xFFF3F3F3u) << "the sheet's fill";
  }
}

TEST_F(DivTextTest, PlacardFitsSmallBoxesAndLeavesTheMatrix) {
  QPainter p(&image);
  p.translate(7, 3);
  text->engine().clearCalls();
  // Scale 1 is asked for, but the box limits it: 100 / 200 and 84 / 168 are both 0.5, so the font
  // is 16 x 0.5 = 8. The empty box and the null painter that follow must draw nothing, so one
  // render remains in total.
  drawEmptyDataPlacard(&p, TRectF{0, 0, 100, 84}, "", 1);
  EXPECT_EQ(p.transform(), QTransform::fromTranslate(7, 3));
  drawEmptyDataPlacard(&p, TRectF{0, 0, 0, 84}, "", 1);
  drawEmptyDataPlacard(nullptr, TRectF{0, 0, 100, 84}, "", 1);
  const std::vector<TFakeTextCall> r = text->engine().renders();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FLOAT_EQ(r[0].settings.font.size, 8) << "100 x 84 gives scale 0.5";
}

}  // namespace
