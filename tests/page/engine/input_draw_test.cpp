// Input drawing by data type, grids' insert-position regions and the in-place editor's
// caret. Text is checked through the fake engine's renders (what, where, how), icons and
// swatches through pixels.
#include <QImage>
#include <QPainter>

#include "page/engine/draw_fixture.h"
#include "page/model/html_edit_info.h"
#include "page/model/text_fit.h"

namespace {

// Draws inputs, grid elements and the editor overlay onto a small image and checks the outcome
// from two sides: the calls recorded by the fake text engine and the pixels left on the image.
// drawInput() clears both, and the regions, before it draws, so each call is judged alone. The
// editor is played by the fixture's own fields: the hooks read editorShowing, editedID, editVcl
// and editInfo when they are called, and the caret hook writes back to editInfo, so a change of
// state carries over to the next overlay.
class InputDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    input = add("in", "input", nullptr, 10, 10, 180, 30);
    TInputStyle& in = input->drawStyle.FInput;
    // Narrower than the input, which spans 10 to 190, so a test can tell from an x or a width
    // which of the two areas was used.
    in.editArea.left = 20, in.editArea.top = 10, in.editArea.width = 100, in.editArea.height = 30;
    input->drawStyle.FFont.color = kRed;
    TPageEngineHooks& h = PageEngineHooks();
    g_pageModelHooks.edit.isShowing = [this] { return editorShowing; };
    g_pageModelHooks.edit.editState = [this](THtmlEditInfo& info, std::string& vclID) {
      // An empty editedID stands for no editor; otherwise its value replaces the ID in the copied
      // editInfo, so a test has to set it in one place only.
      if (editedID.empty()) return false;
      info = editInfo;
      info.DomBase.ID = editedID;
      vclID = editVcl;
      return true;
    };
    h.host.editSetCaret = [this](bool status, uint64_t tick) {
      // Storing the new tick along with the state restarts the 400 ms wait; with the old tick
      // kept, the next overlay would flip the caret again.
      editInfo.cursorStatus = status;
      editInfo.cursorTick = tick;
      trace("caret " + std::string(status ? "on" : "off"));
    };
    h.host.editResetPosition = [this] { trace("resetEditPosition"); };
  }
  // Draws the input alone at the offsets; its text renders.
  std::vector<TFakeTextCall> drawInput(float x = 0, float y = 0) {
    text->engine().clearCalls();
    resetRegions();
    image = QImage(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    page->FupdateVclInThisDraw = true;
    QPainter p(&image);
    page->drawLabelInput(input, &p, x, y);
    return text->engine().renders();
  }
  // Whether some pixel of the square has the colour.
  bool inkOf(QRgb colour, const QRect& r) {
    // QRect's right and bottom are inclusive, hence <=. The colour must match exactly, so blended
    // edge pixels do not count.
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.pixel(x, y) == colour) return true;
    return false;
  }
  TDom* input;
  QImage image;
  bool editorShowing = false;
  std::string editedID, editVcl;
  THtmlEditInfo editInfo;
};

TEST_F(InputDrawTest, TextPlaceholderAndTitle) {
  input->drawStyle.FInput.placeholder = "type here";
  input->drawStyle.FInput.placeholderFont.color = kBlue;
  input->drawStyle.FInput.placeholderFont.size = 12;
  std::vector<TFakeTextCall> r = drawInput();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].settings.text, "type here");
  EXPECT_EQ(r[0].settings.color, kBlue);
  EXPECT_EQ(r[0].settings.font.size, 12);

  input->base.FInputValue = "abc";
  TInputStyle& in = input->drawStyle.FInput;
  in.title = "Name";
  in.titleArea = {10, 10, 40, 30, 0, 0};
  in.titlefont.size = 16, in.titlefont.textWidth = 32, in.titlefont.lineHeight = 20, in.titlefont.textHeight = 16;
  in.titlefont.color = kGreen;
  in.titleLayout = dl_center;
  r = drawInput(0, 5);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].settings.text, "Name");
  // For x, the 32 px text is centred in the 40 px area: 10 + (40 - 32) / 2 = 14. For y, the area's
  // top of 10 is followed by 5 to centre the 20 px line in 30, 2 to centre the 16 px text in the
  // line, and the offset of 5, together 22.
  EXPECT_EQ(r[0].settings.topLeft, (TPointF{14, 10 + 5 + 2 + 5}));
  EXPECT_EQ(r[0].settings.color, kGreen);
  EXPECT_EQ(r[1].settings.text, "abc");
  EXPECT_EQ(r[1].settings.color, kRed);
  // The value gets the edit area's top left plus the offset, 10 + 5 = 15; vertical centring is
  // left to the text engine through vAlign.
  EXPECT_EQ(r[1].settings.topLeft, (TPointF{20, 15}));
  EXPECT_EQ(r[1].settings.vAlign, ta_center);
}

TEST_F(InputDrawTest, TheLeftIconFillsItsAreaInTheColourOfTheMouseState) {
  TDomIcoStyle& ico = input->drawStyle.FInput.leftIco;
  ico.name = "trash_alt";
  ico.area = {12, 12, 8, 24, 0, 0};
  ico.color = kGreen, ico.colorOver = kBlue, ico.colorDown = kRed;
  drawInput();
  EXPECT_TRUE(inkOf(kGreen, QRect(12, 12, 8, 24)));
  EXPECT_FALSE(anyInk(image, QRect(0, 0, 11, 150))) << "stretched into its area, nowhere else";
  // The icon's area ends with row 35 (12 + 24 - 1), so any ink from row 37 down would lie outside
  // it.
  EXPECT_FALSE(anyInk(image, QRect(12, 37, 8, 100)));
  resetRegions();
  g_htmlVcls->addOrEditVcl(*input, 0, 0);
  g_htmlVcls->updateNewUserVclList();
  // (100, 20) is inside the input but well to the right of the icon: the hover colour follows the
  // mouse over the input as a whole. The region is registered and the list updated first, so that
  // the move has something to find.
  g_htmlVcls->UserCallMouseOver(0, 100, 20);
  drawInput();
  EXPECT_TRUE(inkOf(kBlue, QRect(12, 12, 8, 24)));
}

TEST_F(InputDrawTest, ALongTextIsCutToItsFittingPrefixWithoutEllipsis) {
  input->base.FInputValue = "abcdefghijklmnopqrstuvwxyz";
  const std::vector<TFakeTextCall> r = drawInput();
  ASSERT_EQ(r.size(), 1u);
  // 8 px a letter, half a font size clear of 100: 11 letters.
  EXPECT_EQ(r[0].settings.text, "abcdefghijk");
}

TEST_F(InputDrawTest, TheEditedInputHidesItsTextExceptDsn1) {
  input->base.FInputValue = "abc";
  editedID = "in";
  EXPECT_TRUE(drawInput().empty());
  input->base.ID = "d_sn_1";
  editedID = "d_sn_1";
  input->drawStyle.FInput.editArea.width = 10;  // narrower than one letter
  const std::vector<TFakeTextCall> r = drawInput();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].settings.text, "abc") << "an empty cut keeps the whole text";
  EXPECT_EQ(r[0].settings.topLeft.X, 10) << "narrow: from the work area's left";
  EXPECT_EQ(r[0].settings.maxWidth, 180);
  const std::vector<std::string> lines = logOn("document_fill");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "drawLabelInput d_sn_1 show=abc type=0 editW=10 titleW=0 workW=180 editID=d_sn_1 "
                      "editEn=False val=<len=3>");  // what the box holds stays out at the everyday level
}

TEST_F(InputDrawTest, SwitchesShowTheirStateWordAndColour) {
  // onOffText holds the off word, a comma and the on word, each with an optional colour after "|".
  // Without a colour, off takes the font's red and on takes 0xFF333333. A read-only switch ignores
  // the given colour: "on|#0000ff" is drawn red. A lone word serves as the on label and leaves off
  // without text.
  struct TCase {
    const char* value;
    const char* words;
    bool readOnly;
    const char* label;
    QRgb colour;
  } cases[] = {
      {"0", "关闭,开启", false, "关闭", kRed},
      {"true", "关闭,开启", false, "开启", 0xFF333333u},  // the book's default ok colour
      {"0", "off|#00ff00,on|#0000ff", false, "off", kGreen},
      {"1", "off|#00ff00,on|#0000ff", false, "on", kBlue},
      {"1", "off|#00ff00,on|#0000ff", true, "on", kRed},
      {"0", "alone", false, "", kRed},
      {"1", "alone", false, "alone", 0xFF333333u},
  };
  input->base.FInputDataType = dt_onoff;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.words);
    input->base.FInputValue = c.value;
    input->drawStyle.onOffText = c.words;
    input->drawStyle.readOnly = c.readOnly;
    const std::vector<TFakeTextCall> r = drawInput();
    // The 16 px icon is centred in the height of the edit area: 10 + (30 - 16) / 2 = 17.
    EXPECT_TRUE(inkOf(c.colour, QRect(20, 17, 16, 16))) << "the toggle icon";
    if (!*c.label) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].settings.text, c.label);
    EXPECT_EQ(r[0].settings.color, c.colour);
    EXPECT_EQ(r[0].settings.font.size, 8) << "16 / 2.5 rounds to 6, raised to 8";
    EXPECT_EQ(r[0].settings.topLeft.X, 20 + 16 + 4);
  }
}

TEST_F(InputDrawTest, SwatchIconAndFileButton) {
  input->base.FInputDataType = dt_color;
  input->base.FInputValue = "#00ff00";
  drawInput();
  EXPECT_EQ(px(image, 50, 25), kGreen);
  EXPECT_EQ(px(image, 30, 10), 0xFF999999u) << "the outline";
  input->base.FInputValue = "not a colour";
  drawInput();
  EXPECT_EQ(qAlpha(px(image, 50, 25)), 0) << "an unreadable colour fills transparent";
  EXPECT_EQ(px(image, 30, 10), 0xFF999999u);

  input->base.FInputDataType = dt_ico;
  input->base.FInputValue = "trash_alt";
  drawInput();
  EXPECT_TRUE(inkOf(kRed, QRect(20, 17, 16, 16)));
  input->base.FInputValue = "no_such_icon";
  drawInput();
  EXPECT_FALSE(anyInk(image, QRect(0, 0, 200, 150)));

  input->base.FInputDataType = dt_file;
  input->base.FInputValue = "report.pdf";
  input->drawStyle.FInput.ClearIcoColor = kBlue;
  const std::vector<TFakeTextCall> r = drawInput();
  ASSERT_EQ(r.size(), 1u);
  // The button takes 30 px off the right of the edit area, which leaves 70. "report." needs 56 px
  // at 8 px a letter; one more letter would make 64 and cut into the margin of half a font size.
  EXPECT_EQ(r[0].settings.text, "report.") << "fitted into 100 - 30";
  EXPECT_EQ(r[0].settings.maxWidth, 70);
  EXPECT_EQ(r[0].settings.hAlign, ta_center);
  EXPECT_TRUE(inkOf(kBlue, QRect(90, 10, 30, 30))) << "the file button";
  const THtmlVcl button = region("in_file_icobutton");
  EXPECT_EQ(button.vclClassify, hvc_input_ico_button);
  EXPECT_TRUE(button.isEdit);
  EXPECT_EQ(button.area.left, 90);
  EXPECT_EQ(button.area.top, 10);
  EXPECT_EQ(button.area.width, 30);
}

TEST_F(InputDrawTest, TheClearIconRegionLiesWhereTheIconIsOnItsSurface) {
  input->base.FInputValue = "abc";
  input->drawStyle.FInput.showClearIco = true;
  input->drawStyle.FInput.ClearIcoSize = 14;
  input->drawStyle.FInput.ClearIcoColor = kBlue;
  drawInput(5, 7);
  // Drawn at (10 + 180 - 14 + 5, 10 + 8 + 7); on the page the region leaves the offsets out.
  EXPECT_TRUE(inkOf(kBlue, QRect(181, 25, 14, 14)));
  // 10 + 180 - 14 = 176 and 10 + (30 - 14) / 2 = 18, both without the offsets of 5 and 7.
  EXPECT_EQ(region("in_input_closeico").area.left, 176);
  EXPECT_EQ(region("in_input_closeico").area.top, 18);
  page->FDrawingOverflowCanvas = true;
  drawInput(5, 7);
  page->FDrawingOverflowCanvas = false;
  EXPECT_EQ(region("in_input_closeico").area.left, 181) << "in a canvas the drawn place";
  EXPECT_EQ(region("in_input_closeico").area.top, 25);
  input->base.FInputValue = "";
  drawInput();
  // drawInput() cleared the regions first, so an empty ID means that this drawing registered none.
  EXPECT_TRUE(region("in_input_closeico").ID.empty()) << "nothing to clear";
}


TEST_F(InputDrawTest, GridElementsRegisterTheirInsertPosition) {
  TDom* grid = add("grid", "excel", nullptr, 0, 50, 100, 60);
  QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  page->FupdateVclInThisDraw = true;
  resetRegions();
  page->drawLabel(grid, &image, &p, 3, 0, 0);
  THtmlVcl r = region("grid_insertposition");
  EXPECT_EQ(r.vclClassify, hvc_excel_position);
  EXPECT_EQ(r.area.width, 0) << "no grid: a zero area";
  TRecordingGrid fake;
  g_pageModelHooks.getExcel = [&](const std::string&, const std::string& id) -> std::shared_ptr<TPageModelGrid> {
    return borrowedGrid(id == "grid" ? &fake : nullptr);
  };
  resetRegions();
  page->drawLabel(grid, &image, &p, 3, 0, 0);
  EXPECT_EQ(fake.drawn, (std::vector<std::string>{"grid@3"}));
  // The 50 comes from the grid object; the element itself is 100 wide.
  EXPECT_EQ(region("grid_insertposition").area.width, 50);
}

TEST_F(InputDrawTest, TheCaretBlinksEvery400MsAtItsPlace) {
  editorShowing = true;
  editedID = "in";
  editVcl = "in";
  editInfo.vclID = "in";
  editInfo.text = "abc";
  editInfo.font.size = 16;
  editInfo.font.lineHeight = 20;
  editInfo.editArea = {20, 10, 100, 30, 0, 0};
  editInfo.cursorStatus = true;
  editInfo.textpositon = 3;  // after "abc": the text drawing puts the caret 24 px in
  editInfo.cursorY = 5;
  // The 400 ms are counted from this tick, so the caret starts at the beginning of its visible
  // phase.
  editInfo.cursorTick = fakeClock->Now();
  resetRegions();
  THtmlVcl r;
  r.ID = "in";
  r.area = {10, 10, 180, 30, 0, 0};
  r.editarea = {20, 10, 100, 30, 0, 0};
  g_htmlVcls->addOrEditVcl(r);
  const auto overlay = [&] {
    text->engine().clearCalls();
    // A new image for each overlay, so a caret of the previous phase can't linger in the pixels.
    image = QImage(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    page->drawEditOverlayText(&image, &p);
  };
  overlay();
  ASSERT_EQ(text->engine().renders().size(), 1u);
  EXPECT_EQ(text->engine().renders()[0].settings.text, "abc");
  // x = 20 + 24 + 1, a 1 px line on the boundary of columns 44 and 45; from 10 + 5 - 2 down
  // to 15 + 20 + 2 ("jAP字" is 20 high).
  const auto caretAt = [&](int y) { return qAlpha(px(image, 44, y)) + qAlpha(px(image, 45, y)); };
  // The line straddles two columns and gives each about half its opacity, so their sum is compared
  // with 255, with 2 to spare for rounding.
  EXPECT_NEAR(caretAt(20), 255, 2);
  EXPECT_EQ(qRed(px(image, 45, 20)), 0);
  EXPECT_NEAR(caretAt(13), 255, 2);
  EXPECT_NEAR(caretAt(36), 255, 2);
  EXPECT_EQ(caretAt(38), 0);
  EXPECT_EQ(caretAt(11), 0);
  EXPECT_EQ(qAlpha(px(image, 47, 20)), 0);
  EXPECT_EQ(traced(), (std::vector<std::string>{"resetEditPosition"}));
  fakeClock->Advance(400);
  clearTrace();
  overlay();
  EXPECT_EQ(traced(), (std::vector<std::string>{"resetEditPosition"})) << "not before 400 ms have passed";
  // The overlay at 400 ms left the tick alone, so 400 + 1 = 401 ms have now passed since it.
  fakeClock->Advance(1);
  clearTrace();
  overlay();
  EXPECT_EQ(traced(), (std::vector<std::string>{"caret off", "resetEditPosition"}));
  // Draws again at the same time: the state is already off, so the pixel check does not depend on
  // how the flipping overlay itself drew.
  overlay();
  EXPECT_EQ(caretAt(20), 0) << "hidden in its off phase";
  fakeClock->Advance(401);
  clearTrace();
  overlay();
  EXPECT_EQ(traced(), (std::vector<std::string>{"caret on", "resetEditPosition"}));
}

// The line control shows the typed text, caret and selection itself; a second drawing of the
// text in the page's metrics overlapped its glyphs and put a caret off the end.
TEST_F(InputDrawTest, NoSecondTextOverTheVisibleLineControl) {
  editorShowing = true;
  editedID = editVcl = editInfo.vclID = "in";
  editInfo.text = "abcdefghijklmnopqrstuvwxyz";
  editInfo.font.size = 16;
  editInfo.editArea = {20, 10, 100, 30, 0, 0};
  editInfo.cursorStatus = true;
  editInfo.textpositon = 3;
  // The clock stands still in this test, so the caret can't blink away, and its absence has to
  // come from the line control.
  editInfo.cursorTick = fakeClock->Now();
  resetRegions();
  THtmlVcl r;
  r.ID = "in";
  r.area = r.editarea = {20, 10, 100, 30, 0, 0};
  g_htmlVcls->addOrEditVcl(r);
  for (const bool control : {true, false}) {
    g_pageModelHooks.edit.controlShowsText = [control] { return control; };
    text->engine().clearCalls();
    clearTrace();
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      page->drawEditOverlayText(&image, &p);
    }
    EXPECT_EQ(text->engine().renders().size(), control ? 0u : 1u) << control;
    bool caret = false;
    // Any ink in row 20 counts as the caret, wherever along the line it stands.
    for (int x = 0; x < 200; ++x) caret = caret || qAlpha(image.pixel(x, 20)) != 0;
    EXPECT_EQ(caret, !control) << "the page's caret only where the page draws the text";
    EXPECT_EQ(traced(), (std::vector<std::string>{"resetEditPosition"}));
  }
  // The hook table is global, so the entry is emptied again for the tests that follow.
  g_pageModelHooks.edit.controlShowsText = nullptr;
}

TEST_F(InputDrawTest, GridCellEditorsGetNoOverlay) {
  editorShowing = true;
  editedID = "grid";
  editInfo.vclID = "grid_excel_cell_2_3";
  editInfo.text = "12";
  for (const char* vcl : {"grid_excel_cell_2_3", "grid_topEdit_celltext"}) {
    editVcl = vcl;
    text->engine().clearCalls();
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    page->drawEditOverlayText(&image, &p);
    EXPECT_TRUE(text->engine().renders().empty()) << vcl;
    // Not even resetEditPosition is traced: for these regions the overlay leaves the editor
    // untouched.
    EXPECT_TRUE(traced().empty());
  }
}

}  // namespace
