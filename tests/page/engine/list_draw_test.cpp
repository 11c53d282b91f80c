// Row lists: the hit regions a list element and a combobox drop-down register (rows, check
// boxes, expand icons, buttons, thumb, combobox icon), which rows are drawn, and the row
// colours for selection and hover.
#include "page/engine/draw/list_draw.h"

#include <QImage>
#include <QPainter>

#include "page/engine/draw/element_draw.h"
#include "page/engine/draw_fixture.h"
#include "runtime/log.h"

namespace {

// The per-frame traces are written from level 3 on.
struct TTraceLevel {
  // exchange sets the level and returns the old one, which the destructor puts back even when an
  // ASSERT leaves the test early. Keep it as a named local so that it lasts through the draws.
  uint8_t saved = LogLevel.exchange(3);
  ~TTraceLevel() { LogLevel = saved; }
};

// The four backgrounds differ from one another and are opaque, so one pixel tells which was
// painted, or that the canvas is still transparent.
constexpr QRgb kBack = 0xFFF0F0F0u, kOver = 0xFF00FF00u, kCheck = 0xFF0000FFu, kBox = 0xFFFFFFFFu;

// The shared list is 60 px high with 20 px rows, so exactly three rows fit and a fourth brings in
// the thumb.
class ListDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    followPointer();
    lst = add("lst", "list", nullptr, 10, 20, 100, 60);
    style(lst);
  }
  static void style(TDom* d) {
    TListStyle& ls = d->drawStyle.FList;
    ls.itemHeight = 20;
    ls.itemFontSize = 12;
    ls.itemBackgroundColor = kBack;
    ls.itemBackgroundOverColor = kOver;
    ls.itemBackgroundCheckColor = kCheck;
    ls.itemFontColor = kRed;
    ls.itemFontOverColor = kRed;
    ls.itemFontCheckColor = kRed;
    ls.itemPadding = 4;
    ls.excepandIcoSize = 10;
    d->drawStyle.FBackgroundColor = kBox;
  }
  // n rows with ids 1..n, every row shown; change() may adjust items before the draw.
  PTListItemInfoList rows(TDom* d, int n, const std::string& extra = "") {
    // extra is pasted after the last property, so it must bring its own leading comma.
    std::string json = "[";
    for (int i = 1; i <= n; ++i)
      json += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"r" + std::to_string(i) +
              "\",\"level\":1" + extra + "}";
    json += "]";
    PTListItemInfoList list = ListItemManager().updateListItem(d->asListKey(), json, 0, "", "", "");
    // show takes positions counted from 0, not the ids, which start at 1.
    for (int i = 0; i < list->list.Count(); ++i) list->show.Add(i);
    return list;
  }
  PTListItemInfo item(PTListItemInfoList list, int id) { return list->itemByIndex(id - 1); }
  // Regions and canvas start afresh, so what a test reads belongs to the latest draw. With
  // updateVcl false the rows register nothing, while expand icons and the combobox icon still do.
  void draw(bool updateVcl = true, TDom* d = nullptr) {
    resetRegions();
    image = QImage(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    page->FupdateVclInThisDraw = updateVcl;
    QPainter p(&image);
    drawLabelList(*page, d ? d : lst, &image, &p, 0, 0);
  }
  // "kind l,t,w,h" of a recorded region, "" when missing.
  std::string where(const std::string& id) {
    const THtmlVcl v = region(id);
    if (v.ID.empty()) return "";
    auto n = [](float f) { return std::to_string(int(f)); };
    return std::to_string(int(v.vclClassify)) + " " + n(v.area.left) + "," + n(v.area.top) + "," + n(v.area.width) +
           "," + n(v.area.height);
  }
  TDom* lst;
  QImage image;
};

TEST_F(ListDrawTest, RegionsOfRowsCheckBoxesExpandIconsAndButtons) {
  TListStyle& ls = lst->drawStyle.FList;
  ls.excepandIcoLayout = dl_left;
  TCellDimIco del;
  del.ico.name = "trash", del.ico.size = 12, del.ico.layout = dl_right;
  del.ico.color = kRed, del.ico.colorOver = kBlue;
  del.clickFunction = "del(1)", del.cursor = 5;
  ls.itemButtons = {del};
  lst->drawStyle.FInput.item_multiple = true;
  PTListItemInfoList list = rows(lst, 3);
  // child_count gives row 1 its expand icon and handle its button; the other rows are expected
  // without either region.
  item(list, 1)->child_count = 1, item(list, 1)->handle = 1;
  item(list, 2)->level = 3;
  draw();

  // In row 1 the content starts at 10 + 4 = 14 and the 20 px check box ends at 34, where the icon
  // begins, (20 - 10) / 2 = 5 px below the row top. The button is 8 + 12 + 8 = 28 wide and ends at
  // 110 - 4 - 5 = 101, so it starts at 73. Row 2 moves in 20 px for each level past the first: 14
  // + 40 = 54.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"lst_listitem_comboboxpickerbox", "13 10,20,100,60"},
      {"lst_listitem_1", "14 10,20,100,20"},
      {"lst_listitemcheck_1", "15 14,20,20,20"},
      {"lst_listitemexcepand_1", "16 34,25,10,10"},  // after the check box, centred in the row
      {"lst_listitembtn_1_0", "47 73,20,28,20"},     // ends 5 px inside the padding
      {"lst_listitem_2", "14 10,40,100,20"},
      {"lst_listitemcheck_2", "15 54,40,20,20"},  // level 3: 40 px further in
      {"lst_listitem_3", "14 10,60,100,20"},
      {"lst_listitemcheck_3", "15 14,60,20,20"},
  };
  std::vector<std::string> ids;
  for (const auto& [id, area] : expected) {
    EXPECT_EQ(where(id), area) << id;
    ids.push_back(id);
  }
  EXPECT_EQ(regionIDs(), ids) << "no thumb while every row fits; rows without children have no expand region";

  const THtmlVcl row = region("lst_listitem_1"), button = region("lst_listitembtn_1_0");
  EXPECT_EQ(row.value[0], item(list, 1)->data);
  EXPECT_EQ(row.value[1], "1");
  EXPECT_FALSE(row.mouse_over_need_redraw);
  EXPECT_EQ(row.domBase.ID, "lst");
  EXPECT_EQ(region("lst_listitemcheck_2").value[1], "2");
  EXPECT_EQ((std::array<std::string, 4>{item(list, 1)->data, "1", "del(1)", "5"}), button.value);
  EXPECT_TRUE(button.mouse_over_need_redraw) << "its colour changes on hover";
}

TEST_F(ListDrawTest, RightExpandIconAndComboboxIconRegisterOnEveryDraw) {
  lst->drawStyle.FList.excepandIcoLayout = dl_right;
  TInputStyle& in = lst->drawStyle.FInput;
  in.combobox_button_ico = "caret_down", in.combobox_button_size = 12, in.combobox_button_align = dl_topLeft;
  // The event name is in mixed case here and in lower case in the next test, and both are found.
  // The expected value has lost the outer blanks and has a # between name and arguments.
  lst->addDomEvent("ComboboxIcoClick", 0, " pick(1,2) ");
  PTListItemInfoList list = rows(lst, 2);
  item(list, 2)->child_count = 1;
  draw(false);
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"lst_listitemexcepand_2", "lst_comboboxicobutton"}));
  // Across, 10 + 100 - 4 - 10 = 96; down, row 2 starts at 40 and half of the spare 10 px gives 45.
  EXPECT_EQ(where("lst_listitemexcepand_2"), "16 96,45,10,10");  // w - padding - size, centred
  EXPECT_EQ(where("lst_comboboxicobutton"), "18 15,25,12,12");
  EXPECT_EQ(region("lst_comboboxicobutton").value[0], "pick#1,2");
}

TEST_F(ListDrawTest, ComboboxIconClickHandlerForms) {
  // Empty or absent brackets leave out the #. Without a handler the icon still registers its
  // region, with an empty value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pick(a)", "pick#a"}, {"pick()", "pick"}, {"pick", "pick"}, {"", ""}};
  TInputStyle& in = lst->drawStyle.FInput;
  in.combobox_button_ico = "caret_down", in.combobox_button_size = 12;
  rows(lst, 1);
  for (const auto& [function, value] : cases) {
    lst->clearDomEvent();
    if (!function.empty()) lst->addDomEvent("comboboxicoclick", 0, function);
    draw();
    EXPECT_EQ(region("lst_comboboxicobutton").value[0], value) << function;
    EXPECT_EQ(where("lst_comboboxicobutton"), "18 93,63,12,12") << "bottom right by default";
  }
}

TEST_F(ListDrawTest, RowsScrollWholeAndTheThumbFollowsThePixelOffset) {
  const TTraceLevel traces;
  struct Case {
    int rows;
    float height;
    int scrollY, beginRow;
    std::string firstRow, thumb;
    float scroll, maxScroll, movable;
  };
  // Thumb, movable distance and 4 px fill the box: 51 + 4 + 4 = 59 and 16 + 40 + 4 = 60. The
  // largest scroll is the rows' height less the box, 2000 - 60 = 1940 for 100 rows. In the last
  // case 70 of 140 is half way, so the thumb moves 20 of its 40 px to 20 + 2 + 20 = 42, while 70 /
  // 20 gives 3 whole rows to skip and row 4 starts at the box top.
  const std::vector<Case> cases = {
      {3, 60, 0, 0, "lst_listitem_1", "", 0, 0, 0},                              // fits: no thumb
      {3, 59, 0, 0, "lst_listitem_1", "17 100,22,8,51", 0, 1, 4},                // 1 px over
      {100, 60, 2000, 97, "lst_listitem_98", "17 100,62,8,16", 1940, 1940, 40},  // clamped, 20 px least
      {10, 60, 70, 3, "lst_listitem_4", "17 100,42,8,16", 70, 140, 40},
  };
  for (const Case& c : cases) {
    lst->drawStyle.FShowArea.height = c.height;
    lst->base.FScrollerInfo.FList_ScorllerY = c.scrollY;
    lst->base.FScrollerInfo.FList_ShowBeginRow = c.beginRow;
    rows(lst, c.rows);
    draw();
    SCOPED_TRACE(c.rows);
    ASSERT_GE(regionIDs().size(), 2u);
    EXPECT_EQ(regionIDs()[1], c.firstRow);
    EXPECT_EQ(where(c.firstRow), "14 10,20,100,20") << "the first drawn row starts at the box top";
    EXPECT_EQ(where("lst_listitem_scroller_div"), c.thumb);
    if (c.thumb.empty()) continue;
    THtmlVcl values;
    // Filling a spare region through setVclScrollerValues checks the three numbers without
    // spelling out how they are stored.
    values.setVclScrollerValues(c.scroll, c.maxScroll, c.movable);
    EXPECT_EQ(region("lst_listitem_scroller_div").value, values.value);
  }
  EXPECT_EQ(logOn("list滚动调试").back(), "70/3");
}

TEST_F(ListDrawTest, ShopNamePinsItsLastFullPage) {
  TDom* shop = add("Shop_Name", "list", nullptr, 0, 0, 100, 60);
  style(shop);
  // Begin row 0 would start at row 1, yet rows 8 to 10 are expected: 60 / 20 = 3 rows make a page,
  // and the tenth row ends it.
  shop->base.FScrollerInfo.FList_ShowBeginRow = 0;
  rows(shop, 10);
  draw(true, shop);
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"Shop_Name_listitem_comboboxpickerbox", "Shop_Name_listitem_8",
                                                   "Shop_Name_listitem_9", "Shop_Name_listitem_10",
                                                   "Shop_Name_listitem_scroller_div"}));
  EXPECT_EQ(region("Shop_Name_listitem_8").area.top, 0);
}

TEST_F(ListDrawTest, ABoxThatRoundsToNoHeightUsesTheListHeight) {
  // 0.4 rounds to 0, so the 40 px list height is used. It holds two of the five rows, which is why
  // the thumb follows straight after row 2.
  lst->drawStyle.FShowArea.height = 0.4f;
  lst->drawStyle.FList.AllShowItemHeight = 40;
  rows(lst, 5);
  draw();
  EXPECT_EQ(where("lst_listitem_comboboxpickerbox"), "13 10,20,100,40");
  EXPECT_EQ(regionIDs()[2], "lst_listitem_2");
  EXPECT_EQ(regionIDs()[3], "lst_listitem_scroller_div");
}

TEST_F(ListDrawTest, SelectedAndHoveredRowColours) {
  rows(lst, 3);
  page->setListItemSelectedID("lst_listitem_2");
  auto rowColour = [&](int row) { return px(image, 60, 20 + 20 * row + 10); };

  draw();
  EXPECT_EQ(rowColour(0), kBack);
  EXPECT_EQ(rowColour(1), kBack) << "a selected row looks ordinary while the check status is off";
  EXPECT_EQ(px(image, 10, 20), kBack) << "copied at the box corner";
  EXPECT_EQ(qAlpha(px(image, 9, 20)), 0);

  lst->drawStyle.FList.itemCheckStatus = true;
  draw();
  EXPECT_EQ(rowColour(1), kCheck);

  // The pointer moves before the draw because the row colour is chosen while drawing. y 70 falls
  // in row 3, which covers 60 to 80.
  hover(60, 70);  // over row 3
  draw();
  EXPECT_EQ(rowColour(2), kOver);
  EXPECT_EQ(rowColour(0), kBack);
  hover(60, 50);  // over the selected row: the selection wins
  draw();
  EXPECT_EQ(rowColour(1), kCheck);
}

TEST_F(ListDrawTest, HoveringARowButtonPaintsTheWholeRow) {
  TCellDimIco btn;
  btn.ico.name = "trash", btn.ico.size = 12, btn.ico.layout = dl_left;
  btn.ico.color = kRed, btn.ico.colorOver = kBlue;
  lst->drawStyle.FList.itemButtons = {btn};
  PTListItemInfoList list = rows(lst, 2);
  item(list, 2)->handle = 1;
  // This draw registers the button's region, whose area then tells where to point: 14 + 14 = 28
  // and 40 + 10 = 50, the middle of the button.
  draw();
  const THtmlVcl b = region("lst_listitembtn_2_0");
  // The pixel scan below relies on this edge: the 12 px icon sits 8 px in, from 22 to 34.
  ASSERT_EQ(b.area.left, 14) << "a left button starts at the text edge";
  hover(b.area.left + 14, b.area.top + 10);
  draw();
  EXPECT_EQ(px(image, 100, 50), kOver);
  EXPECT_EQ(px(image, 100, 30), kBack);
  bool blueIcon = false;
  for (int y = 40; y < 60; ++y)
    for (int x = 22; x < 34; ++x) blueIcon = blueIcon || px(image, x, y) == kBlue;
  EXPECT_TRUE(blueIcon) << "the hovered button takes its over colour";
}

TEST_F(ListDrawTest, TextBoxBetweenIconsAndButtons) {
  TCellDimIco btn;
  // The button has text and no icon name, and its size of 7 is below 12, so the list's 10 is tried
  // next. That is below 12 too, and the text ends up at 13, while the row text keeps its 10.
  btn.text = "abcd", btn.ico.size = 7, btn.ico.layout = dl_right;
  lst->drawStyle.FList.itemButtons = {btn};
  lst->drawStyle.FList.itemFontName = "宋体";
  lst->drawStyle.FList.itemFontSize = 10;
  lst->drawStyle.FFont.textAlign = dl_center;
  PTListItemInfoList list = rows(lst, 1);
  item(list, 1)->handle = 1;
  text->engine().clearCalls();
  draw();
  const std::vector<TFakeTextCall> r = text->engine().renders();
  ASSERT_EQ(r.size(), 2u);
  // The row text: left 4, right reserve 4 + (8 + 28 + 8 + 6) + 5 (button text at 13 px: 26 + 2).
  EXPECT_EQ(r[0].lines.at(0).text, "r1");
  EXPECT_EQ(r[0].settings.font.size, 10);
  EXPECT_EQ(r[0].settings.hAlign, ta_center);
  EXPECT_FLOAT_EQ(r[0].settings.maxWidth, 100 - 59 - 4);
  EXPECT_FLOAT_EQ(r[1].settings.topLeft.X, 47 + 8) << "in the box's own bitmap";
  EXPECT_EQ(r[1].lines.at(0).text, "abcd");
  EXPECT_EQ(r[1].settings.font.size, 13) << "below 12 the list size, below that 13";
  EXPECT_EQ(where("lst_listitembtn_1_0"), "47 57,20,44,20");
}

TEST_F(ListDrawTest, ComboboxDropDownUsesThePickerAndTheHostBitmap) {
  TDom* in = add("cb", "input", nullptr, 0, 0, 100, 25);
  style(in);
  in->drawStyle.listkey = "cb_key";
  in->drawStyle.FInput.picker_background_color = kBlue;
  rows(in, 6);
  {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.enabled = true;
    // Both rows count from 0 and are included, so 2 to 3 draws the items with ids 3 and 4.
    page->FPicker.beginShowRow = 2, page->FPicker.endShowRow = 3;
    page->FPicker.needScroller = true, page->FPicker.scrollerY = 20;
    page->FPicker.Maxheight = 120, page->FPicker.pickerHeight = 60;
    page->FPicker.kbdVcl = "CB_INPUTLISTITEM_4";
  }
  QImage work(10, 10, QImage::Format_ARGB32_Premultiplied);
  // The bitmap starts at 10 by 10, smaller than the 100 by 60 box, so the draw has to enlarge it.
  PageEngineHooks().hostBitmaps.bmpList = [&](int32_t kind) { return kind == kInputComboboxBox ? &work : nullptr; };
  resetRegions();
  image = QImage(200, 150, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  page->FupdateVclInThisDraw = true;
  {
    QPainter p(&image);
    drawListBox(*page, in, &image, &p, kInputComboboxBox, 20, 30, 100, 60);
  }
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"cb_inputlistitem_comboboxpickerbox", "cb_inputlistitem_3",
                                                   "cb_inputlistitem_4", "cb_inputlistitem_scroller_div"}));
  // The thumb takes 30 of the 60 px, drawn 4 px shorter as 26. Of the 120 px of rows 60 are out of
  // view, so scrollerY 20 moves it a third of the other 30: 30 + 2 + 10 = 42.
  EXPECT_EQ(where("cb_inputlistitem_scroller_div"), "17 110,42,8,26");  // 20 of 60: a third of 30
  EXPECT_GE(work.width(), 100) << "the work bitmap grows to the box";
  EXPECT_EQ(px(image, 50, 40), kBack);
  EXPECT_EQ(px(image, 50, 60), kOver) << "the keyboard row, compared without case";
  EXPECT_EQ(px(image, 50, 80), kBlue) << "below the rows the picker background";
}

TEST_F(ListDrawTest, MenuListLogsAndTheLabelDrawerReachesTheList) {
  const TTraceLevel traces;
  TDom* menu = add("menulist", "list", nullptr, 0, 0, 100, 60);
  style(menu);
  draw(true, menu);
  const std::string key = menu->asListKey();
  // Both log lines must carry this one value, so the test counts on the tick count standing still
  // from the first draw to the second.
  const std::string tick = std::to_string(TickCount64());
  rows(menu, 3);
  draw(true, menu);
  EXPECT_EQ(logOn("leftmenu"),
            (std::vector<std::string>{"drawLabelList menulist SKIP list=nil key=" + key + " tick=" + tick,
                                      "drawLabelList menulist key=" + key + " count=3 show=3 tick=" + tick}));

  installElementDrawers();
  rows(lst, 2);
  QImage out(200, 150, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  resetRegions();
  page->FupdateVclInThisDraw = true;
  {
    QPainter p(&out);
    // The offset of 5 shifts the pixels, so the list starts at x 15 and x 13 stays transparent,
    // but the region keeps its place at 10.
    page->drawLabel(lst, &out, &p, 0, 5, 0);
  }
  EXPECT_EQ(out.pixel(20, 30), kBack);
  EXPECT_EQ(out.pixel(15, 30), kBack) << "drawn at the offset";
  EXPECT_EQ(qAlpha(out.pixel(13, 30)), 0);
  EXPECT_EQ(where("lst_listitem_1"), "14 10,20,100,20") << "the registry's matrix places the regions";

  resetRegions();
  // With this flag on, the offset moves the regions too: 10 - 10 and 20 - 20 give 0,0.
  page->FDrawingOverflowCanvas = true;
  {
    QPainter p(&out);
    page->drawLabel(lst, &out, &p, 0, -10, -20);
  }
  page->FDrawingOverflowCanvas = false;
  EXPECT_EQ(where("lst_listitem_1"), "14 0,0,100,20") << "in a scrolling div's canvas, where drawn";
}

TEST(FeedbackLog, LogsOnlyChangedTexts) {
  std::vector<std::string> lines;
  SetLogSinkForTest([&](std::string_view text, std::string_view channel, uint8_t) {
    lines.push_back(std::string(channel) + "|" + std::string(text));
  });
  logFeedbackChanged("fb-a");
  // The comparison is with the text logged last: this repeat is dropped, but the same text is
  // logged again once fb-b has come between.
  logFeedbackChanged("fb-a");
  logFeedbackChanged("fb-b");
  logFeedbackChanged("fb-a");
  // The sink refers to the local lines, so it is removed before they go out of scope.
  SetLogSinkForTest(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"意见反馈|fb-a", "意见反馈|fb-b", "意见反馈|fb-a"}));
}

}  // namespace
