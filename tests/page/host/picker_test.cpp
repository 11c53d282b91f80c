// The shared picker's model: opening and closing, the two filters, the box geometry, the
// scrolling and the keyboard highlight.
#include <cmath>
#include <filesystem>

#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "picker_fixture.h"
#include "runtime/profiling.h"
#include "runtime/switches.h"
#include "support/temp_dir.h"

namespace {

// Items 1..7 under rule "42": 1001 > 100101 > 10010101 and 10010102; 100102; 1002 > 100201.
const char* kSmallTree =
    "[{\"id\":1,\"level\":1,\"code\":\"1001\",\"text\":\"银行存款\"},"
    "{\"id\":2,\"level\":2,\"code\":\"100101\",\"parent_id\":1,\"text\":\"工商银行\"},"
    "{\"id\":3,\"level\":3,\"code\":\"10010101\",\"parent_id\":2,\"text\":\"基本户\"},"
    "{\"id\":4,\"level\":3,\"code\":\"10010102\",\"parent_id\":2,\"text\":\"一般户\"},"
    "{\"id\":5,\"level\":2,\"code\":\"100102\",\"parent_id\":1,\"text\":\"建设银行\"},"
    "{\"id\":6,\"level\":1,\"code\":\"1002\",\"text\":\"库存现金\"},"
    "{\"id\":7,\"level\":2,\"code\":\"100201\",\"parent_id\":6,\"text\":\"人民币\"}]";

std::string flatList(int32_t n) {
  std::string json = "[";
  for (int32_t i = 1; i <= n; ++i)
    json +=
        std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"项目" + std::to_string(i) + "\"}";
  return json + "]";
}

void expand(const std::string& key, std::initializer_list<int32_t> ids) {
  PTListItemInfoList list = ListItemManager().findList(key);
  TDisplayListGuard g = displayListGuard();
  for (int32_t i = 0; i < list->list.Count(); ++i)
    for (int32_t id : ids)
      if (list->itemByIndex(i)->id == id) list->itemByIndex(i)->excepand = true;
}

}  // namespace

TEST_F(PickerTest, OpeningAGridColumnAndClosing) {
  makeList("acc", kSmallTree, "code|text(c)");
  // Without a grid, or for a column the grid lacks, nothing opens.
  FHasGrid = false;
  openGridPicker("acc", true);
  EXPECT_EQ(picker().FPickerStyle, ps_none);
  FHasGrid = true;
  FGrid.layui = false;
  openGridPicker("acc", true);
  EXPECT_EQ(picker().FPickerStyle, ps_none);
  FGrid.layui = true;

  clearLog();
  openGridPicker("acc", true, "code|text(c)");
  TPiker& p = picker();
  EXPECT_EQ(p.FPickerStyle, ps_combobox);
  EXPECT_EQ(p.FPickerOwen, po_excel);
  EXPECT_EQ(p.FListKey, "acc");
  EXPECT_EQ(p.FLayuiCellCol, 2);
  EXPECT_TRUE(p.FOnlySelectLeaf);
  EXPECT_EQ(p.FPicker_tree_code_style, "42");
  EXPECT_EQ(logOn("凭证下拉展开"), std::vector<std::string>{"only-select-leaf open field=acc col=2 flag=True"});
  EXPECT_EQ(shownIds("acc"), (std::vector<int32_t>{1, 6}));
  EXPECT_TRUE(p.holdsList("ACC"));
  EXPECT_TRUE(isListShownInPicker("acc"));
  EXPECT_FALSE(isListShownInPicker(""));
  // Below the cell region (100, 100, 120 x 30).
  EXPECT_FLOAT_EQ(p.pickerLeft, 100);
  EXPECT_FLOAT_EQ(p.pickerTop, 130);
  EXPECT_FLOAT_EQ(p.pickerWidth, 120);
  EXPECT_TRUE(FStatus & StatusBit(esas_pickerShowHide));

  // A click on a header cell closes a grid picker; on a body cell below the headers it stays.
  THtmlVcl cell;
  cell.ID = "grid1_cell_5_2";
  cell.vclClassify = hvc_excel_cell;
  FGrid.row = 5;
  p.checkNeedHideThenHide(cell);
  EXPECT_EQ(p.FPickerStyle, ps_combobox);
  THtmlVcl expandIcon = cell;
  expandIcon.vclClassify = hvc_list_item_excepand;
  p.checkNeedHideThenHide(expandIcon);
  EXPECT_EQ(p.FPickerStyle, ps_combobox);
  clearPosted();
  FGrid.row = 1;
  p.checkNeedHideThenHide(cell);
  EXPECT_EQ(p.FPickerStyle, ps_none);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].mode, scm_pickerOpenOrClose);
  EXPECT_EQ(posted()[0].DomID, "grid1");
  EXPECT_TRUE(p.FListKey.empty());
  EXPECT_EQ(p.FLayuiCellCol, 0);
  EXPECT_FALSE(p.holdsList("acc"));
  // Owner and element stay; hiding again posts nothing.
  EXPECT_EQ(p.FPickerOwen, po_excel);
  EXPECT_EQ(p.FDomId, "grid1");
  p.hide();
  EXPECT_EQ(posted().size(), 1u);
}

TEST_F(PickerTest, OpeningAMenuWhoseListIsMissingChangesNothing) {
  addDom("page1", "div");
  TPiker& p = picker();
  p.layuiEnableComboboxInLink("page1", "menu_a", 0, po_rightPopMenu, "nomenu", 50, 60);
  EXPECT_EQ(p.FPickerStyle, ps_none);
  EXPECT_EQ(p.FPickerOwen, po_none);
  EXPECT_TRUE(p.FListKey.empty());

  makeList("menu_a", "[{\"id\":1,\"text\":\"复制\"},{\"id\":2,\"text\":\"粘贴\"}]");
  p.layuiEnableComboboxInLink("page1", "menu_a", 0, po_rightPopMenu, "", 50, 60);
  EXPECT_EQ(p.FPickerOwen, po_rightPopMenu);
  EXPECT_EQ(p.FListKey, "menu_a");
  EXPECT_EQ(p.item_format, "[text]");
  EXPECT_EQ(p.itemRowHeight, 40);
  EXPECT_EQ(p.Maxheight, 80);
  EXPECT_FLOAT_EQ(p.pickerWidth, 140);
  EXPECT_FLOAT_EQ(p.pickerLeft, 50);
  EXPECT_FLOAT_EQ(p.pickerTop, 60);
}

// The index variant and the scan variant give the same rows and highlight.
TEST_F(PickerTest, BothFiltersAgreeOnGeneratedTrees) {
  const std::vector<std::string> queries = {"", "1", "10", "100", "1005", "y", "yh", "yhck", "银", "存款", "zz"};
  for (int32_t n : {1000, 10000}) {
    SCOPED_TRACE(n);
    PTListItemInfoList list = makeList("tree", generatedTreeJson(n), "code|text(c)");
    {
      TDisplayListGuard g = displayListGuard();
      for (int32_t i = 0; i < list->list.Count(); i += 3) list->itemByIndex(i)->excepand = true;
    }
    ListItemManager().ensureQueryCache(list, "code|text(c)");
    TPiker& p = picker();
    p.FPicker_tree_code_style = "42";
    for (const std::string& q : queries) {
      SCOPED_TRACE(q);
      p.filterByAncestorIndex(*list, q);
      const std::vector<int32_t> indexShow = shownIds("tree");
      const int32_t indexHighlight = p.FShowIndex;
      p.filterByScan(*list, q);
      EXPECT_EQ(shownIds("tree"), indexShow);
      EXPECT_EQ(p.FShowIndex, indexHighlight);
      if (q == "") EXPECT_LT(indexShow.size(), size_t(n));
      if (q == "zz") EXPECT_TRUE(indexShow.empty());
      if (q == "1005" || q == "银") EXPECT_GE(indexHighlight, 0);
    }
  }
}

TEST_F(PickerTest, AQueryShowsTheCollapsedAncestryOfADeepMatch) {
  makeList("acc", kSmallTree, "code|text(c)");
  struct TCase {
    std::string query;
    bool m9;
    std::vector<int32_t> shown;
    int32_t highlight;
  };
  const TCase cases[] = {
      {"", true, {1, 6}, -1},            // top level only, all collapsed
      {"jbh", true, {1, 2, 3}, 2},       // 基本户 by pinyin initials, ancestors collapsed
      {"基本", false, {1, 2, 3}, 2},     // the same by its text, scan variant
      {"10010102", true, {1, 2, 4}, 2},  // by code: sibling 3 hidden
      {"1002", false, {6, 7}, 0},        // a top-level match brings its matching child along
      {"银行", true, {1, 2, 5}, 0},      // the parent matches first
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.query);
    setM9Enabled(c.m9);
    openGridPicker("acc", false, "code|text(c)");
    picker().AccountShowLitInLink(c.query);
    EXPECT_EQ(shownIds("acc"), c.shown);
    EXPECT_EQ(picker().FShowIndex, c.highlight);
    EXPECT_EQ(picker().FQuery_Value, c.query);
  }
  // An empty query shows the children of expanded items only.
  expand("acc", {1});
  picker().AccountShowLitInLink("");
  EXPECT_EQ(shownIds("acc"), (std::vector<int32_t>{1, 2, 5, 6}));
}

TEST_F(PickerTest, ProfilingChecksTheScanVariantAndLogsTheComparison) {
  TTempWorkspace ws;
  std::filesystem::create_directories(ws.root() + "青禾簿");
  const std::string marker = ws.root() + "青禾簿/紧凑M0.enabled";
  WriteWholeFile(marker, "");
  m0ResetForTest();
  ASSERT_TRUE(m0Enabled());
  makeList("acc", kSmallTree, "code|text(c)");
  openGridPicker("acc", false, "code|text(c)");
  picker().AccountShowLitInLink("JBH");
  EXPECT_EQ(shownIds("acc"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(picker().FShowIndex, 2);
  // The kept result is checked against the scan, and logged with the query's length (what was
  // typed stays out of the log at the everyday level).
  EXPECT_EQ(logOn("紧凑M9"), (std::vector<std::string>{"m9show match n=2 q=<len=0>", "m9show match n=3 q=<len=3>"}));
  EXPECT_NE(m0SlotText(43, "picker"), "");
  // Without the compact switch nothing is checked.
  setM9Enabled(0);
  clearLog();
  picker().AccountShowLitInLink("jbh");
  EXPECT_TRUE(logOn("紧凑M9").empty());
  std::filesystem::remove(marker);
  m0ResetForTest();
}

TEST_F(PickerTest, GeometryAndScrollBounds) {
  TPiker& p = picker();
  // A grid picker of 10 rows: half a box of free space below the last row.
  makeList("ten", flatList(10));
  openGridPicker("ten", false);
  EXPECT_EQ(p.Maxheight, 400);
  EXPECT_TRUE(p.needScroller);
  TSytleChangeLink abs;
  abs.bool_[0] = true;
  abs.float_[0] = 1000;
  p.VScroller(0, &abs);
  EXPECT_NEAR(p.scrollerY, 133.33, 0.01);
  EXPECT_EQ(p.beginShowRow, 4);
  EXPECT_EQ(p.endShowRow, 9);
  // The thumb follows the largest scroll of Maxheight - pickerHeight, which the bound never reaches.
  EXPECT_FLOAT_EQ(p.scrollerDivHeight, 100);
  EXPECT_NEAR(p.scrollerDivTop, 66.67, 0.01);
  // Relative: a positive delta scrolls up, never above 0.
  TSytleChangeLink rel;
  rel.int32[0] = 30;
  p.VScroller(0, &rel);
  EXPECT_NEAR(p.scrollerY, 103.33, 0.01);
  rel.int32[0] = 500;
  p.VScroller(0, &rel);
  EXPECT_FLOAT_EQ(p.scrollerY, 0);
  EXPECT_FLOAT_EQ(p.scrollerDivTop, 0);
  // Without a command it is only queued.
  clearPosted();
  p.VScroller(-30, nullptr);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].mode, scm_pickerScroll);
  EXPECT_EQ(posted()[0].int32[0], -30);
  EXPECT_FLOAT_EQ(p.scrollerY, 0);

  // Two rows in a 200-pixel box: no scroller, and the bound pulls scrollerY below 0 while
  // row 0 is still drawn first.
  makeList("two", flatList(2));
  openGridPicker("two", false);
  EXPECT_EQ(p.Maxheight, 160);
  EXPECT_FALSE(p.needScroller);
  EXPECT_NEAR(p.scrollerY, 160 - 200.0 * 4 / 3, 0.01);
  EXPECT_EQ(p.beginShowRow, 0);
  EXPECT_EQ(p.endShowRow, 1);
  EXPECT_FLOAT_EQ(p.scrollerDivHeight, 0);
}

TEST_F(PickerTest, MenusFlipAtTheSurfaceEdgesAndStayOnIt) {
  addDom("page1", "div");
  makeList("m3", flatList(3));
  makeList("m20", flatList(20));
  struct TCase {
    std::string list;
    int32_t x, y;
    float left, top, height;
  };
  const TCase cases[] = {
      {"m3", 10, 10, 10, 10, 120},      // room everywhere
      {"m3", 750, 550, 610, 430, 120},  // near the right and bottom: opens left of and above the point
      {"m20", 100, 300, 100, 0, 580},   // taller than the surface: clipped, and above would be negative
      {"m3", 100, 590, 100, 470, 120},  // bottom only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.list + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    picker().layuiEnableComboboxInLink("page1", c.list, 0, po_rightPopMenu, "", c.x, c.y);
    EXPECT_FLOAT_EQ(picker().pickerLeft, c.left);
    EXPECT_FLOAT_EQ(picker().pickerTop, c.top);
    EXPECT_FLOAT_EQ(picker().pickerHeight, c.height);
    EXPECT_GE(picker().pickerLeft, 0);
    EXPECT_GE(picker().pickerTop, 0);
  }
  // A negative opening point lays nothing out.
  const float top = picker().pickerTop;
  picker().layuiEnableComboboxInLink("page1", "m3", 0, po_rightPopMenu, "", -1, 5);
  EXPECT_FLOAT_EQ(picker().pickerTop, top);
}

TEST_F(PickerTest, KeyboardMovesStopAtBothEndsWithoutScrolling) {
  makeList("ten", flatList(10));
  openGridPicker("ten", false);
  TPiker& p = picker();
  EXPECT_EQ(p.FShowIndex, -1);
  int32_t id = 0;
  std::string text;
  EXPECT_FALSE(p.getShowIndexValue(id, text));
  p.itemMoveToPriveInLink();  // from -1 to 0
  EXPECT_EQ(p.FShowIndex, 0);
  p.itemMoveToPriveInLink();
  EXPECT_EQ(p.FShowIndex, 0);
  for (int i = 0; i < 12; ++i) p.itemMoveToNextInLink();
  EXPECT_EQ(p.FShowIndex, 9);
  EXPECT_FLOAT_EQ(p.scrollerY, 0);
  EXPECT_EQ(p.beginShowRow, 0);
  ASSERT_TRUE(p.getShowIndexValue(id, text));
  EXPECT_EQ(id, 10);
  EXPECT_EQ(text, "项目10");
  p.itemMoveToPriveInLink();
  EXPECT_EQ(p.FShowIndex, 8);
  // A filter run resets the highlight.
  p.AccountShowLitInLink("");
  EXPECT_EQ(p.FShowIndex, -1);
  // No shown rows: -1 either way.
  makeList("none", "[]");
  openGridPicker("none", false);
  p.FShowIndex = 3;
  p.itemMoveToNextInLink();
  EXPECT_EQ(p.FShowIndex, -1);
}

TEST_F(PickerTest, AnExpandedNodeStaysAtItsDistanceFromTheTop) {
  // Rows 1..12 at the top level, each with one child.
  std::string json = "[";
  for (int32_t i = 1; i <= 12; ++i)
    json += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"level\":1,\"code\":\"" +
            std::to_string(1000 + i) + "\",\"text\":\"t" + std::to_string(i) +
            "\"},{\"id\":" + std::to_string(100 + i) + ",\"level\":2,\"parent_id\":" + std::to_string(i) +
            ",\"code\":\"" + std::to_string(1000 + i) + "01\",\"text\":\"c" + std::to_string(i) + "\"}";
  makeList("acc", json + "]");
  openGridPicker("acc", false);
  TPiker& p = picker();
  TSytleChangeLink abs;
  abs.bool_[0] = true;
  abs.float_[0] = 15;
  p.VScroller(0, &abs);
  ASSERT_FLOAT_EQ(p.scrollerY, 15);
  // The third shown row is item 3.
  ASSERT_EQ(shownIds("acc")[2], 3);
  clearPosted();
  clearLog();
  p.itemExcepand(itemRegion("grid1", "acc", 3));
  ASSERT_EQ(posted().size(), 1u);
  const TSytleChangeLink change = posted()[0];
  EXPECT_EQ(change.mode, scm_pickerItemChange);
  EXPECT_EQ(change.DomID, "grid1");
  EXPECT_EQ(change.strArr[0], "");
  // The draw thread re-filters with the command's query.
  p.AccountShowLitInLink(change.strArr[0]);
  const std::vector<int32_t> shown = shownIds("acc");
  EXPECT_EQ(shown[3], 103);  // the child now shows under it
  EXPECT_FLOAT_EQ(2 * 30 - p.scrollerY, 45);
  EXPECT_FALSE(p.FNotInitScrollerY);
  EXPECT_EQ(p.FKeepScrollAnchorId, 0);
  EXPECT_EQ(logOn("凭证下拉展开"),
            (std::vector<std::string>{
                "凭证下拉展开：是否展开图标=true 节点ID=3 翻转前=False 翻转后=True 检索串=<len=0> anchorShow=2 "
                "offsetInView=45 scrollerY=15",
                "凭证下拉展开：钉住滚动 newShowIdx=2 scrollerY=15 showCount=13"}));
}

// An icon picker divides by the font size and by the column count.
TEST_F(PickerTest, AnIconPickerWithAZeroFontSizeLaysOut) {
  PTDom input = addDom("ico1", "input");
  input->base.FInputDataType = dt_ico;
  input->drawStyle.FShowArea.left = 10, input->drawStyle.FShowArea.top = 10, input->drawStyle.FShowArea.height = 30;
  makeList("icons", flatList(3));
  struct TCase {
    float size, width;
    int32_t rowHeight, cols;
  };
  for (const TCase& c : {TCase{0, 300, 4, 280}, TCase{-5, 10, 4, 1}, TCase{20, 300, 23, 14}, TCase{20, 15, 23, 1}}) {
    SCOPED_TRACE(c.size);
    input->drawStyle.FInput.item_font.size = c.size;
    input->drawStyle.FInput.item_width = c.width;
    TPiker& p = picker();
    {
      std::lock_guard<std::recursive_mutex> g(p.FLock);
      p.FPickerOwen = po_input, p.FPickerStyle = ps_combobox, p.FDomId = "ico1", p.FListKey = "icons";
    }
    p.accountPickerBox();
    EXPECT_EQ(p.itemRowHeight, c.rowHeight);
    EXPECT_EQ(p.itemColCount, c.cols);
    EXPECT_EQ(p.itemRowCount, (g_fontIco->count() + c.cols - 1) / c.cols);
    EXPECT_FLOAT_EQ(p.pickerTop, 40);
  }
}
