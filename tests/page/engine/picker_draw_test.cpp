// Painting of the drawn pickers: the icon picker's cells, hover colour, thumb and place, the
// combobox box handed to the list painter, the border sides and the traced log lines.
#include <QPainter>

#include "page/engine/picker_fixture.h"
#include "page/model/font_ico.h"

namespace {

// One recorded call of the list painter hook. kind starts at -1 so that an unfilled record cannot
// pass for a real kind.
struct TListBoxCall {
  std::string domID;
  int32_t kind = -1;
  float left = 0, top = 0, width = 0, height = 0;
};

// Each test opens a picker on an input, draws the layer into a fresh image, then checks the
// regions by id and the pixels by colour.
class PickerDrawTest : public PickerTest {
 protected:
  // An icon input below which the picker opens at (10, 40), 100 x 95: five 16 px columns,
  // rows 19 px high.
  TDom* icoInput() {
    // The input ends at y 10 + 30 = 40, which is where the picker's box starts.
    TDom* d = input("ico", dt_ico, 10, 10, 100, 30);
    d->drawStyle.FInput.item_font.color = kRed;
    d->drawStyle.FInput.item_font.color_over = kBlue;
    d->drawStyle.FInput.picker_background_color = kWhite;
    return d;
  }
  // Counts exact matches, so antialiased edge pixels are left out. QRect's bottom and right are
  // inclusive, hence the <= in both loops.
  int count(QRgb colour, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) == colour;
    return n;
  }
  // The casts drop fractions, so areas are compared in whole pixels.
  static std::string areaText(const THtmlVcl& v) {
    return std::to_string(int(v.area.left)) + "," + std::to_string(int(v.area.top)) + " " +
           std::to_string(int(v.area.width)) + "x" + std::to_string(int(v.area.height));
  }
  std::vector<TListBoxCall> listBoxes;
  void installListBox() {
    PageEngineHooks().drawers.drawListBox = [this](TWebHtml&, TDom* dom, QImage*, QPainter*, int32_t kind,
                                                   float left, float top, float width, float height) {
      listBoxes.push_back({dom ? dom->base.ID : "", kind, left, top, width, height});
    };
  }
};

TEST_F(PickerDrawTest, IconCellsTouchAndCarryTheirIconNames) {
  page->NeedDrawDomPicker(true, ppit_ico, icoInput());
  drawPicker();
  const THtmlVcl box = region("ico_picker_ico_box");
  EXPECT_EQ(box.vclClassify, hvc_picker_box);
  EXPECT_EQ(areaText(box), "10,40 100x95");
  struct TCell {
    const char* id;
    int32_t icon;
    const char* area;
  };
  // The icon index is row * 5 + column: cell 3_4 is 3 * 5 + 4 = 19. Its place is 10 + 4 * 16 = 74
  // across and 60 + 3 * 19 = 117 down.
  const TCell cells[] = {{"ico_picker_ico_0_0", 0, "10,60 16x16"},
                         {"ico_picker_ico_0_1", 1, "26,60 16x16"},
                         {"ico_picker_ico_0_4", 4, "74,60 16x16"},
                         {"ico_picker_ico_1_0", 5, "10,79 16x16"},
                         {"ico_picker_ico_3_4", 19, "74,117 16x16"}};
  for (const TCell& c : cells) {
    SCOPED_TRACE(c.id);
    const THtmlVcl v = region(c.id);
    EXPECT_EQ(v.vclClassify, hvc_input_ico_item);
    EXPECT_EQ(areaText(v), c.area);
    EXPECT_EQ(v.value[0], g_fontIco->getFontIcoByIndex(c.icon)->class_name);
    EXPECT_EQ(v.domBase.ID, "ico");
  }
  int cellRegions = 0;
  // rfind from position 0 is a prefix test. The box's own id shares the cells' prefix and has to
  // be left out.
  for (const std::string& id : regionIDs()) cellRegions += id.rfind("ico_picker_ico_", 0) == 0 && id != "ico_picker_ico_box";
  EXPECT_EQ(cellRegions, 20) << "rows 0 to 3: the rows up to the last shown one, that one excluded";
  EXPECT_TRUE(region("input_ico_picker_scroller").ID.empty()) << "the pointer is away: no bar";
  EXPECT_GT(count(kRed, QRect(10, 60, 16, 16)), 0);
  EXPECT_EQ(count(kWhite, QRect(12, 52, 80, 6)), 80 * 6) << "the picker's background above the first row";

  // Scrolled by ten rows, row 10 shows where row 0 did.
  setState([](TPickerPaintInfo& p) { p.scrollerY = 190; });
  // The scroll offset was written straight into the state, so the scroller is worked out again
  // before drawing. 190 / 19 = 10 rows, and row 10 starts at icon 10 * 5 = 50.
  page->AccountPickerBoxScrollerAreaAndPositon();
  drawPicker();
  EXPECT_EQ(areaText(region("ico_picker_ico_10_0")), "10,60 16x16");
  EXPECT_EQ(region("ico_picker_ico_10_0").value[0], g_fontIco->getFontIcoByIndex(50)->class_name);
}

TEST_F(PickerDrawTest, TheHoveredCellTakesTheOverColourAndTheBarShows) {
  page->NeedDrawDomPicker(true, ppit_ico, icoInput());
  drawPicker();
  // Needs the draw before it, whose regions are published for the hit test; the draw after it
  // shows the new colour.
  hover(34, 68);  // cell 0_1
  drawPicker();
  EXPECT_GT(count(kBlue, QRect(26, 60, 16, 16)), 0);
  EXPECT_EQ(count(kRed, QRect(26, 60, 16, 16)), 0);
  EXPECT_GT(count(kRed, QRect(10, 60, 16, 16)), 0);
  EXPECT_EQ(count(kBlue, QRect(10, 60, 16, 16)), 0);

  const THtmlVcl thumb = region("input_ico_picker_scroller");
  EXPECT_EQ(thumb.vclClassify, hvc_input_picker_scroller);
  EXPECT_EQ(areaText(thumb), "100,52 8x16");
  THtmlVcl want;
  // 144 rows of 19 px are 2736 px, and less the 95 px box that leaves 2641 px to scroll.
  want.setVclScrollerValues(0, 144 * 19 - 95, 95 - 20);
  EXPECT_EQ(thumb.value, want.value);
}

TEST_F(PickerDrawTest, AnIconPickerAtThePageEdgesMovesInside) {
  TDom* d = icoInput();
  // On the 400 x 320 surface a box opened below this input would reach x 450 and y 410. It moves
  // to 400 - 100 = 300 and 320 - 95 = 225, and the cells move with it.
  d->drawStyle.FShowArea = d->drawStyle.FInput.editArea = {350, 300, 40, 15, 0, 0};
  page->NeedDrawDomPicker(true, ppit_ico, d);
  drawPicker();
  EXPECT_EQ(areaText(region("ico_picker_ico_box")), "300,225 100x95");
  EXPECT_EQ(areaText(region("ico_picker_ico_0_0")), "300,245 16x16");
}

TEST_F(PickerDrawTest, WithoutTheHostBitmapOrTheElementNothingIsDrawn) {
  page->NeedDrawDomPicker(true, ppit_ico, icoInput());
  PageEngineHooks().hostBitmaps.bmpList = nullptr;
  drawPicker();
  EXPECT_TRUE(regionIDs().empty());
  EXPECT_FALSE(anyInk(image, image.rect()));

  // Drawing works again with the icon bitmap alone, so the empty result further down is due to the
  // deleted element.
  PageEngineHooks().hostBitmaps.bmpList = [this](int32_t kind) { return kind == 1 ? &workIco : nullptr; };
  drawPicker();
  EXPECT_FALSE(regionIDs().empty());
  g_domTree.deleteChildNodeAndSelf("ico");
  drawPicker();
  EXPECT_TRUE(regionIDs().empty());
  EXPECT_FALSE(anyInk(image, image.rect()));
}

TEST_F(PickerDrawTest, TheComboboxBoxGoesToTheListPainterInsideItsBorder) {
  installListBox();
  TDom* d = input("cb", dt_combobox, 20.6f, 10.4f, 150, 30);
  d->drawStyle.listkey = "cbkey";
  makeList("cbkey", 3);
  TVEKBorder& b = d->drawStyle.FInput.picker_border;
  b.left = {2, kRed, xsdSolid};
  b.top = {0.5f, kGreen, xsdSolid};  // below 1 px: not drawn
  b.right = {2, kGreen, xsdSolid};
  b.bottom = {2, kBlue, xsdSolid};
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  drawPicker();
  ASSERT_EQ(listBoxes.size(), 1u);
  EXPECT_EQ(listBoxes[0].domID, "cb");
  EXPECT_EQ(listBoxes[0].kind, 6) << "hbt_inputcombobox";
  // The box is placed on whole pixels: 20.6 becomes 21, and 10.4 + 30 = 40.4 becomes 40. Its width
  // is the item width of 100, not the input's 150.
  EXPECT_EQ(listBoxes[0].left, 21);
  EXPECT_EQ(listBoxes[0].top, 40);
  EXPECT_EQ(listBoxes[0].width, 100);
  EXPECT_EQ(listBoxes[0].height, 90);
  EXPECT_EQ(px(image, 21, 85), kRed);
  // The right side is looked for at 21 + 100 = 121 and the bottom one at 40 + 90 = 130.
  EXPECT_EQ(px(image, 121, 85), kGreen);
  EXPECT_EQ(px(image, 70, 130), kBlue);
  EXPECT_FALSE(anyInk(image, QRect(30, 38, 80, 4))) << "no top side";

  d->drawStyle.readOnly = true;
  drawPicker();
  // The count still includes the first draw's call, so 1 means that no new call was made.
  EXPECT_EQ(listBoxes.size(), 1u) << "a read-only combobox draws nothing";
  EXPECT_FALSE(anyInk(image, image.rect()));
}

TEST_F(PickerDrawTest, TheComboboxDropDownIsTracedForTheVoucherView) {
  installListBox();
  TDom* d = input("d_view_pzz", dt_combobox, 20.6f, 10.4f, 150, 30);
  d->drawStyle.listkey = "pzz";
  d->drawStyle.FList.itemFontColor = 0xFF336699u;
  makeList("pzz", 3);
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  // Drops whatever opening the picker logged, so the comparison covers the two draws: one full
  // line, then one skip line.
  clearTrace();
  drawPicker();
  d->drawStyle.readOnly = true;
  drawPicker();
  EXPECT_EQ(logOn("document_fill"),
            (std::vector<std::string>{"drawInputComboboxList d_view_pzz key=pzz listNil=False listN=3 showN=3 "
                                      "box=21,40x100x90 itemH=0 font=FF336699 begin=0 end=2",
                                      "drawInputComboboxList d_view_pzz skip readOnly"}));
}

}  // namespace
