// The shared picker's painter: the regions it registers, the row layout, the colours and
// the combobox icon button. Text goes through the deterministic fake engine, whose render
// calls give the placed lines.
#include <QImage>
#include <QPainter>

#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "picker_fixture.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/switches.h"
#include "support/fake_text_engine.h"

namespace {

// Alpha is the highest byte, followed by red, green and blue: opaque blue text on opaque white.
constexpr TAlphaColor kText = 0xFF0000FFu, kBack = 0xFFFFFFFFu;

// Each test opens the picker, paints it into FImage and then looks at three results: the regions
// and the bitmap in cache slot 13, the pixels that reached the page, and the text lines recorded
// by the fake engine. A test of the mouse paints, hovers and paints again, since the hover works
// on regions that an earlier paint registered.
class PickerPaintTest : public PickerTest {
 protected:
  void SetUp() override {
    PickerTest::SetUp();
    FText = std::make_unique<TFakeTextScope>();
    // The fake engine draws nothing itself. These two hooks let it read the font and the fill
    // colour from the painter it is handed.
    FText->engine().fontOfCanvas = [](QPainter* p) { return TextFontOfPainter(p); };
    FText->engine().fillOfCanvas = [](QPainter* p) { return FillColorOfPainter(p); };
    // A new QImage has undefined contents. Filled with black, it shows where the white box was
    // painted.
    FImage.fill(Qt::black);
  }
  void TearDown() override {
    // Taken down in the reverse order of the set-up, before the base fixture.
    FText.reset();
    PickerTest::TearDown();
  }
  void paint() {
    // The painter ends with this method, which frees the image for reading and for the next paint.
    QPainter p(&FImage);
    picker().draw(&FImage, &p);
  }
  std::vector<THtmlVcl> regions() { return g_vcllink.asArray(g_domCacheDraw[13].vclLink); }
  // An unknown id gives an empty region, so a missing one shows up as a failed comparison in the
  // test.
  THtmlVcl region(const std::string& id) {
    for (const THtmlVcl& v : regions())
      if (v.ID == id) return v;
    return {};
  }
  // Keeps the order of registration, which the tests compare as the order of the rows.
  std::vector<std::string> regionIds(THtmlVclClassify kind) {
    std::vector<std::string> ids;
    for (const THtmlVcl& v : regions())
      if (v.vclClassify == kind) ids.push_back(v.ID);
    return ids;
  }
  // The rendered text lines as "text@x".
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    // Goes through the recorded calls in their order, so the last entry is the line drawn last.
    for (const TFakeTextCall& c : FText->engine().renders())
      for (const TFakeTextLine& l : c.lines) out.push_back(l.text + "@" + std::to_string(int(std::lround(l.x))));
    return out;
  }
  // Counts from the corner of the box, not of the page: with rows 30 high, y 45 lies in row 1.
  QRgb slotPixel(int x, int y) { return g_domCacheDraw[13].FCacheBmp->pixel(x, y); }
  // Each state of a row gets a colour of its own, green for checked and red for hovered, so a
  // wrong choice would show.
  PTDom styledDom(const std::string& id, const std::string& tag) {
    PTDom d = addDom(id, tag);
    d->drawStyle.FList.itemFontColor = kText;
    d->drawStyle.FList.itemBackgroundColor = kBack;
    d->drawStyle.FList.itemBackgroundCheckColor = 0xFF00FF00u;
    d->drawStyle.FList.itemBackgroundOverColor = 0xFFFF0000u;
    return d;
  }
  // The mouse over the surface point: regions published, then the hover dispatch.
  void hover(float x, float y) {
    g_htmlVcls->updateNewUserVclList();
    g_htmlVcls->UserCallMouseOver(0, x, y);
  }

  std::unique_ptr<TFakeTextScope> FText;
  QImage FImage{800, 600, QImage::Format_ARGB32_Premultiplied};
};

}  // namespace

TEST_F(PickerPaintTest, RowRegionsAndTheirKeysUnderBothSwitchSettings) {
  styledDom("grid1", "excel");
  makeList("acc",
           "[{\"id\":1,\"text\":\"甲\",\"client_sn\":77},{\"id\":2,\"text\":\"乙\",\"client_sn\":\"0\"},"
           "{\"id\":3,\"text\":\"丙\"}]");
  struct TCase {
    bool m9;
    std::vector<std::string> rows;
  };
  // A client_sn other than 0 ends the key in both settings, and a missing one is replaced by the
  // row's index, here 2. Only "0" depends on the switch: with it on, row 1 gets its index, with it
  // off the 0 stays.
  const TCase cases[] = {
      {true, {"grid1_excellistitem_1_77", "grid1_excellistitem_2_1", "grid1_excellistitem_3_2"}},
      {false, {"grid1_excellistitem_1_77", "grid1_excellistitem_2_0", "grid1_excellistitem_3_2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m9);
    // Set before opening and painting, since the keys are formed on that way.
    setM9Enabled(c.m9);
    openGridPicker("acc", false);
    paint();
    EXPECT_TRUE(picker().FShowing);
    EXPECT_EQ(regionIds(hvc_list_item), c.rows);
    const THtmlVcl box = region("grid1_excellistitem_comboboxpickerbox");
    EXPECT_EQ(box.vclClassify, hvc_list_pickerbox);
    EXPECT_EQ(box.bigClassify, "picker");
    EXPECT_FLOAT_EQ(box.area.left, 100);
    EXPECT_FLOAT_EQ(box.area.top, 130);
    const THtmlVcl second = region(c.rows[1]);
    // One row of 30 below the top of the box at 130.
    EXPECT_FLOAT_EQ(second.area.top, 160);
    EXPECT_FLOAT_EQ(second.area.height, 30);
    EXPECT_EQ(second.value[1], "2");
    // The value is the row's JSON written out again, with a child_count added that the source did
    // not have.
    EXPECT_EQ(second.value[0], "{\"id\":2,\"text\":\"乙\",\"client_sn\":\"0\",\"child_count\":0}");
  }
  // The box is on the page at its place, with its grey border.
  EXPECT_EQ(FImage.pixel(150, 200), QColor(Qt::white).rgba());
  // The box runs from x 100 to 220, so 98 and 221 lie just outside it and keep the black of the
  // page.
  EXPECT_EQ(FImage.pixel(98, 200), QColor(Qt::black).rgba());
  EXPECT_EQ(FImage.pixel(221, 200), QColor(Qt::black).rgba());
  // Closed: nothing is drawn and the flag follows.
  picker().hide();
  // Wipes the box painted before, which would otherwise still be there after hiding.
  FImage.fill(Qt::black);
  paint();
  EXPECT_FALSE(picker().FShowing);
  EXPECT_EQ(FImage.pixel(150, 150), QColor(Qt::black).rgba());
}

TEST_F(PickerPaintTest, TreeRowsIndentAndLeavesLineUpWithTheirParentsText) {
  styledDom("grid1", "excel");
  makeList("acc",
           "[{\"id\":1,\"level\":1,\"code\":\"1001\",\"text\":\"A\"},"
           "{\"id\":2,\"level\":2,\"code\":\"100101\",\"parent_id\":1,\"text\":\"B\"},"
           "{\"id\":3,\"level\":1,\"code\":\"1002\",\"text\":\"C\"}]");
  openGridPicker("acc", false);
  // Without this the child B would stay hidden and only A and C would be drawn.
  picker().itemExcepand(itemRegion("grid1", "acc", 1));
  picker().AccountShowLitInLink("");
  paint();
  // A grid's list: padding 5, expand icons 12 on the left, 20 per level, 12 + 4 for every row.
  EXPECT_EQ(texts(), (std::vector<std::string>{"A@21", "B@41", "C@21"}));
  EXPECT_EQ(regionIds(hvc_list_item_excepand), std::vector<std::string>{"grid1_excellistitemexcepand_1_0"});
  const THtmlVcl icon = region("grid1_excellistitemexcepand_1_0");
  EXPECT_FLOAT_EQ(icon.area.left, 105);
  // The icon is 12 high in a row of 30, which leaves (30 - 12) / 2 = 9 above it.
  EXPECT_FLOAT_EQ(icon.area.top, 130 + 9);
  EXPECT_FLOAT_EQ(icon.area.width, 12);
}

TEST_F(PickerPaintTest, AMultiSelectRowDrawsThePartlyCheckedIcon) {
  PTDom input = styledDom("inp1", "input");
  input->drawStyle.FInput.item_multiple = true;
  input->drawStyle.FInput.item_width = 200;
  input->drawStyle.FShowArea.left = 10, input->drawStyle.FShowArea.top = 10, input->drawStyle.FShowArea.height = 30;
  makeList("acc", "[{\"id\":1,\"text\":\"甲\",\"checked\":2},{\"id\":2,\"text\":\"乙\"}]");
  TPageModelGrid::TLayuiCell cell;
  // The picker is opened below without a list name, so the field of column 2 supplies it.
  cell.field = "acc";
  FGrid.columns[2] = cell;
  picker().layuiEnableComboboxInLink("inp1", "", 2, po_input, "", -1, -1);
  ASSERT_EQ(picker().FPickerOwen, po_input);
  paint();
  EXPECT_EQ(regionIds(hvc_list_item_check),
            (std::vector<std::string>{"inp1_inputlistitemcheck_1", "inp1_inputlistitemcheck_2"}));
  // The icon square of each row against the icon drawn alone (column 0 is the border's).
  auto drawn = [&](int row) { return g_domCacheDraw[13].FCacheBmp->copy(1, row * 30 + 5, 19, 20); };
  // Draws the named icon with the row's own text colour and background, then cuts it the same way,
  // so that the two images can be compared whole.
  auto reference = [&](const char* name) {
    QImage ref(20, 20, QImage::Format_ARGB32_Premultiplied);
    ref.fill(QColor::fromRgba(kBack));
    QPainter p(&ref);
    drawIcoBitmapTintedRect(&p, g_fontIco->getFontIco(name)->ico.get(), kText, 0, TRectF{0, 0, 20, 20});
    // The painter has to be finished before the image is copied.
    p.end();
    return ref.copy(1, 0, 19, 20);
  };
  EXPECT_EQ(drawn(0), reference("check_square_noall"));
  EXPECT_EQ(drawn(1), reference("check_square_no"));
  // Rules out that both names lead to the same picture, in which case the two checks above would
  // prove little.
  EXPECT_NE(drawn(0), drawn(1));
  // The row text follows the check box.
  EXPECT_EQ(texts(), (std::vector<std::string>{"甲@20", "乙@20"}));
}

TEST_F(PickerPaintTest, MenuRowsTurnBlueUnderTheMouseButNotForTheKeyboard) {
  addDom("page1", "div");
  makeList("menu", "[{\"id\":1,\"text\":\"复制\"},{\"id\":2,\"text\":\"粘贴\"},{\"id\":3,\"text\":\"删除\"}]");
  picker().layuiEnableComboboxInLink("page1", "menu", 0, po_rightPopMenu, "", 40, 40);
  // The keyboard mark stays on row 0 while the mouse is on row 1, so both kinds of highlight are
  // present in one paint.
  picker().itemMoveToNextInLink();  // keyboard on row 0
  paint();
  hover(60, 40 + 45);  // row 1
  paint();
  const QRgb blue = QColor("#2B6CB0").rgba(), white = QColor(Qt::white).rgba();
  // The three heights 5, 45 and 85 fall into rows 0, 1 and 2.
  EXPECT_EQ(slotPixel(70, 5), white);
  EXPECT_EQ(slotPixel(70, 45), blue);
  EXPECT_EQ(slotPixel(70, 85), white);
  // Menu text 10 from the left; all three rows of a box exactly as tall as its rows.
  EXPECT_EQ(texts().back(), "删除@10");
  EXPECT_EQ(regionIds(hvc_list_item).size(), 3u);
  // Between re-renders the hover does not recolour.
  FStatus = 0;
  // The mouse is now over row 0, but the bitmap in the slot keeps row 1 blue.
  hover(60, 40 + 5);
  paint();
  EXPECT_EQ(slotPixel(70, 45), blue);
  EXPECT_EQ(slotPixel(70, 5), white);
}

TEST_F(PickerPaintTest, TheScrollThumbKeepsClearOfTheBoxEdges) {
  styledDom("grid1", "excel");
  std::string json = "[";
  // Fifty rows of 30 make 1500, far more than the box of 200 can show, so there is something to
  // scroll.
  for (int i = 1; i <= 50; ++i)
    json += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"r\"}";
  makeList("long", json + "]");
  openGridPicker("long", false);
  paint();
  EXPECT_TRUE(regionIds(hvc_list_scroller).empty());  // no thumb until the mouse is over the box
  // The first paint has registered the box that the mouse must be over. The thumb appears in the
  // paint after this.
  hover(150, 150);
  paint();
  THtmlVcl thumb = region("grid1_excellistitem_scroller_div");
  ASSERT_EQ(thumb.vclClassify, hvc_list_scroller);
  const TPiker& p = picker();
  EXPECT_FLOAT_EQ(thumb.area.top, 130 + 2);
  EXPECT_FLOAT_EQ(thumb.area.left, 100 + 120 - 10);
  // Two pixels stay free at the top and two at the bottom.
  EXPECT_FLOAT_EQ(thumb.area.height, p.scrollerDivHeight - 4);
  // 1500 + 100 - 200 = 1400.
  EXPECT_EQ(thumb.value[1], "1400");  // 50 rows + half a box, less the box
  TSytleChangeLink abs;
  abs.bool_[0] = true;
  // Far beyond the greatest scroll position of 1400, so this drives the thumb to its lowest place.
  abs.float_[0] = 5000;
  picker().VScroller(0, &abs);
  paint();
  thumb = region("grid1_excellistitem_scroller_div");
  // The lower edge may reach 328, two short of the box's end at 330. The 0.01 allows for rounding
  // in the floats.
  EXPECT_LE(thumb.area.top + thumb.area.height, 130 + 200 - 2 + 0.01);
  EXPECT_GE(thumb.area.height, 15);
}

TEST_F(PickerPaintTest, TheComboboxIconButtonAndItsAction) {
  // An input: the icon of its style, the action from its "comboboxicoclick" binding.
  PTDom input = styledDom("inp1", "input");
  input->drawStyle.FInput.item_width = 200;
  input->drawStyle.FInput.combobox_button_ico = "angle_down";
  input->drawStyle.FInput.combobox_button_size = 16;
  // The event name is found whatever its case, the blanks around the action are cut off, and the
  // brackets become a #, the form that a click on the icon takes apart again.
  input->addDomEvent("ComboboxIcoClick", 0, " pickAccount(1,2) ");
  makeList("acc", "[{\"id\":1,\"text\":\"甲\"}]");
  TPageModelGrid::TLayuiCell cell;
  cell.field = "acc";
  FGrid.columns[2] = cell;
  picker().layuiEnableComboboxInLink("inp1", "", 2, po_input, "", -1, -1);
  paint();
  THtmlVcl button = region("inp1_comboboxicobutton");
  EXPECT_EQ(button.vclClassify, hvc_combobox_ico_button);
  EXPECT_EQ(button.value[0], "pickAccount#1,2");
  // The button sits in the lower right corner, 5 from both edges: 200 - 16 - 5 = 179 from the left
  // and from the top of the box.
  EXPECT_FLOAT_EQ(button.area.left, picker().pickerLeft + 200 - 16 - 5);
  EXPECT_FLOAT_EQ(button.area.top, picker().pickerTop + 200 - 16 - 5);

  // A grid column's icon style replaces the element's icon and gives the action.
  styledDom("grid1", "excel");
  // The parts are divided by bars. Here the size becomes 14, the place the upper left corner,
  // again 5 from the edges at 105 and 135, and the text after @click- the action, already in the
  // form with #.
  FGrid.icoStyle = "fa-search|size-14|align-topleft|@click-openAccounts#5";
  openGridPicker("acc", false);
  paint();
  button = region("grid1_comboboxicobutton");
  EXPECT_EQ(button.value[0], "openAccounts#5");
  EXPECT_FLOAT_EQ(button.area.width, 14);
  EXPECT_FLOAT_EQ(button.area.left, 105);
  EXPECT_FLOAT_EQ(button.area.top, 135);
  // The painter asked the grid for the style of column 2, the one the picker is open on.
  EXPECT_EQ(FGrid.calls().back(), "icoStyle 2");
}

TEST_F(PickerPaintTest, TheVoucherTableLogsTheListColoursOfEachRow) {
  styledDom("document_table", "excel");
  FGrid.cellRegions = {"document_table_cell_1_1"};
  TPageModelGrid::TLayuiCell cell;
  cell.field = "acc";
  FGrid.columns[1] = cell;
  makeList("acc", "[{\"id\":1,\"text\":\"甲\"}]");
  picker().layuiEnableComboboxInLink("document_table", "document_table_cell_1_1", 1, po_input, "", -1, -1);
  // Opening may log as well, so only what the paint adds is compared.
  clearLog();
  paint();
  // One row gives one line. The colours are those set in styledDom, kBack and kText, written as
  // red, green, blue and alpha.
  EXPECT_EQ(logOn("Excel的Flist排查"),
            std::vector<std::string>{"Excel使用列表属性  dom=document_table  background-color=RGBA(255,255,255,255)  "
                                     "font-color=RGBA(0,0,255,255)"});
}
