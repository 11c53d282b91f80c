// Drawing the text being edited, with the fake engine reading real painters (size 16:
// 8 per Latin character, 16 per CJK one, lines 20 high).
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "page/model/html_edit_info.h"
#include "page/model/page_model_fixture.h"
#include "platform/edit_text_draw.h"
#include "platform/qt_text_engine.h"
#include "support/fake_text_engine.h"

namespace {

// Runs drawEditInfoText() on a real painter while a fake engine records the calls. The tests then
// check the recorded settings and the caret offset left in cursorX, with no dependence on real
// glyph widths.
class EditTextDrawTest : public PageModelTest {
 protected:
  void SetUp() override {
    PageModelTest::SetUp();
    // The fake takes font and colour from the painter itself, so a recorded call shows what the
    // drawing code had really set there.
    text.engine().fontOfCanvas = [](QPainter* p) { return TextFontOfPainter(p); };
    text.engine().fillOfCanvas = [](QPainter* p) { return FillColorOfPainter(p); };
    painter.begin(&surface);
  }
  void TearDown() override {
    painter.end();
    PageModelTest::TearDown();
  }
  // vclID must not be empty or nothing is drawn. DomBase.ID is what finds the element in the live
  // tree, which only the password mask needs.
  THtmlEditInfo info(const std::string& text, TDomStyleArea area) {
    THtmlEditInfo i;
    i.init();
    i.vclID = "edit";
    i.DomBase.ID = "edit";
    i.text = text;
    i.font.size = 16;
    i.font.lineHeight = 25;
    i.editArea = area;
    return i;
  }
  // Clears the record first, so the result holds the renders of this one call.
  std::vector<TFakeTextCall> draw(THtmlEditInfo& i, float x = 0, float y = 0) {
    text.engine().clearCalls();
    drawEditInfoText(&painter, &i, x, y);
    return text.engine().renders();
  }

  TFakeTextScope text;
  // Declared before the painter and so destroyed after it: a painter must not outlive its surface.
  QImage surface{300, 300, QImage::Format_ARGB32_Premultiplied};
  QPainter painter;
};

TEST_F(EditTextDrawTest, PasswordsAreMaskedOneCharacterPerCharacter) {
  // The mask character is read from this live element at each draw, which is why changing pw is
  // enough further down.
  PTDom pw = add("edit", "input");
  pw->drawStyle.FInput.password_char = "●";
  THtmlEditInfo i = info("青禾ab", {10, 20, 200, 30});
  i.DomBase.FInputDataType = dt_password;
  // Positions count characters, not bytes. The text has 4 characters in 8 bytes, so the mask has 4
  // signs and the caret stands after the third, at 3 * 16 = 48.
  i.textpositon = 3;
  auto renders = draw(i);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].settings.text, "●●●●");
  EXPECT_EQ(i.cursorX, 3 * 16);

  pw->drawStyle.FInput.password_char = "*";
  renders = draw(i);
  EXPECT_EQ(renders[0].settings.text, "****");
  EXPECT_EQ(i.cursorX, 3 * 8);

  i.DomBase.FInputDataType = dt_text;  // not a password input
  EXPECT_EQ(draw(i)[0].settings.text, "青禾ab");
  EXPECT_EQ(i.cursorX, 16 + 16 + 8);

  i.DomBase.FInputDataType = dt_password;
  i.DomBase.ID = "elsewhere";  // not in the live tree: nothing to mask with
  EXPECT_EQ(draw(i)[0].settings.text, "青禾ab");

  struct Caret {
    int32_t position, x;
  };
  // The text is unmasked here and 16 + 16 + 8 + 8 = 48 wide. Positions outside 0 to 4 are clamped,
  // so -4 gives 0 and 99 gives 48.
  for (Caret c : {Caret{0, 0}, Caret{-4, 0}, Caret{4, 48}, Caret{99, 48}}) {
    i.textpositon = c.position;
    draw(i);
    EXPECT_EQ(i.cursorX, c.x) << c.position;
  }
}

TEST_F(EditTextDrawTest, WrappedLinesArePlacedByTheAlignment) {
  // The alignment places the block in the box and also the 20 high text in its 25 high line. The
  // two lines take 50 of 100, so the block starts at 20, 45 or 70, and the text adds 0, 2.5 or 5:
  // 20, 47.5 or 75. Across, 8 are spare, which gives 10, 14 or 18. No layout acts as dl_left.
  struct Case {
    uint8_t layout;
    float x, y;
  };
  // "abcd" and "efgh" (32 wide each) in a 40 x 100 box at (10, 20), lines 25 high.
  const Case cases[] = {
      {dl_left, 10, 47.5f},     {dl_center, 14, 47.5f},   {dl_right, 18, 47.5f},
      {dl_top, 14, 20},         {dl_topLeft, 10, 20},     {dl_topRight, 18, 20},
      {dl_bottom, 14, 75},      {dl_bottomLeft, 10, 75},  {dl_bottomRight, 18, 75},
      {kNoLayout, 10, 47.5f},
  };
  for (const Case& c : cases) {
    THtmlEditInfo i = info("abcdefgh", {10, 20, 40, 100});
    i.wordwarp = true;
    i.textAlign = static_cast<TDomLayout>(c.layout);
    // The caret is given as a line and a position within that line. cursorX is measured from the
    // line's own start, so it is 16 under each alignment.
    i.lineIndex = 1;
    i.textpositon = 2;
    const auto renders = draw(i);
    ASSERT_EQ(renders.size(), 2u) << int(c.layout);
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(renders[k].lines.size(), 1u);
      EXPECT_EQ(renders[k].lines[0].text, k == 0 ? "abcd" : "efgh");
      EXPECT_EQ(renders[k].lines[0].x, c.x) << int(c.layout);
      EXPECT_EQ(renders[k].lines[0].y, c.y + 25 * k) << int(c.layout);
      // Each line is rendered by its own call, limited to one line height and with wrapping off,
      // so that it is not broken a second time.
      EXPECT_EQ(renders[k].settings.maxHeight, 25);
      EXPECT_FALSE(renders[k].settings.wordWrap);
    }
    EXPECT_EQ(i.cursorX, 16) << int(c.layout);  // "ef"
  }

  // Offsets and steps are whole pixels: (100 - 49) / 2 = 25.5 goes to 26, 24.5 to 24.
  THtmlEditInfo i = info("abcdefgh", {10, 20, 40, 100});
  i.wordwarp = true;
  i.font.lineHeight = 24.5f;
  const auto renders = draw(i);
  ASSERT_EQ(renders.size(), 2u);
  // The first line is at 20 + 26 = 46 and the second at 46 + 24 = 70. Both halves go to the even
  // neighbour.
  EXPECT_EQ(renders[0].settings.topLeft.Y, 46);
  EXPECT_EQ(renders[1].settings.topLeft.Y, 70);
}

// A 0 means "use the box", separately for each axis. With x = 0 the text starts at 10 + 6 = 16 and
// loses the indent from its width, 200 - 6 = 194. Another x is taken as it is, without the indent
// and with the full width.
TEST_F(EditTextDrawTest, XAndYReplaceTheBoxCorner) {
  struct Case {
    float x, y;
    TPointF topLeft;
    float width;
  };
  const Case cases[] = {
      {0, 0, {16, 20}, 194},   // the tree indent narrows the box
      {100, 0, {100, 20}, 200},
      {0, 50, {16, 50}, 194},
      {100, 50, {100, 50}, 200},
  };
  for (const Case& c : cases) {
    THtmlEditInfo i = info("ab", {10, 20, 200, 30});
    i.treeLeftNullWidth = 6;
    const auto renders = draw(i, c.x, c.y);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].settings.topLeft, c.topLeft) << c.x << "," << c.y;
    EXPECT_EQ(renders[0].settings.maxWidth, c.width);
    EXPECT_EQ(renders[0].settings.maxHeight, 30);
  }
}

TEST_F(EditTextDrawTest, ThePainterTakesTheEditFont) {
  THtmlEditInfo i = info("ab", {0, 0, 100, 30});
  i.font.name = "黑体";
  i.font.bold = true;
  i.font.color = 0xFF102030u;
  const auto renders = draw(i);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].settings.font, (TTextFont{"WenQuanYi Zen Hei", 16, true}));
  EXPECT_EQ(renders[0].settings.color, 0xFF102030u);
  EXPECT_EQ(renders[0].settings.opacity, 1);
  // QFontInfo reports the font that was really matched, not the name asked for, so this fails if
  // the family is not installed.
  EXPECT_EQ(QFontInfo(painter.font()).family(), QStringLiteral("WenQuanYi Zen Hei"));
  // The text colour travels in the brush, not in the pen.
  EXPECT_EQ(painter.brush().color().rgba(), 0xFF102030u);
}

TEST_F(EditTextDrawTest, NothingWithoutPainterInfoOrRegion) {
  THtmlEditInfo i = info("ab", {0, 0, 100, 30});
  // An arbitrary value that must survive: an early return leaves the caret alone and makes no
  // engine call.
  i.cursorX = 77;
  drawEditInfoText(nullptr, &i, 0, 0);
  drawEditInfoText(&painter, nullptr, 0, 0);
  i.vclID.clear();
  drawEditInfoText(&painter, &i, 0, 0);
  EXPECT_TRUE(text.engine().calls().empty());
  EXPECT_EQ(i.cursorX, 77);
}

}  // namespace
