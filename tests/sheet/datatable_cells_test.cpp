// The data table's rows in the grid: the page reply, the cells writer, the rebuild flag, row
// access and index mapping, a loaded workbook sheet.
#include "datatable_fixture.h"
#include "net/net_hooks.h"
#include "runtime/app_flags.h"
#include "support/log_capture.h"

namespace {
using TJson = nlohmann::ordered_json;

// Builds a page reply whose "data" is a real JSON array; no rows give an empty array. Cases that
// need "data" as a string or as a bad value write the text by hand.
std::string reply(const std::vector<TJson>& rows) { return TJson({{"data", rows}}).dump(); }

class DataTableCells : public DataTableTest {
 protected:
  // Whether a rewrite of the rows is queued.
  bool rewriteQueued() {
    // The queue is read without being emptied, so a test can look through the same commands again,
    // as PageReplies does for the pager repaint.
    for (const TQueued& q : queued())
      if (q.command.mode == scm_LayuiShowDataListSetToCellInfo) return true;
    return false;
  }
  // Row and column count from 1 here but from 0 in getCellInMain, so (2, 1) is the first cell
  // under a one-row header. A missing cell fails the test and yields the grid's default cell,
  // which keeps the returned reference valid. Callers hold the grid's lock while they read through
  // it.
  const TCell& cellAt(TExcel& g, int32_t row, int32_t col) {
    const TCell* c = g.FGrid.getCellInMain(row - 1, col - 1, false);
    EXPECT_NE(c, nullptr) << row << "," << col;
    return c ? *c : g.FGrid.FDefaultNullCell;
  }
};

// Before the reply, each case puts the table in a state that must be replaced: page 9 of 9, a row
// with id 99 and allcheck set. Replies without usable rows still empty the list and clear
// allcheck, but they queue no rewrite of the cells.
TEST_F(DataTableCells, PageReplies) {
  struct TCase {
    const char* name;
    int m10;
    std::string pageinfo, info;
    std::vector<int32_t> ids;
    int32_t page, pages;
    bool rewrite, pagerRepaint;
  };
  const std::string rows = reply({{{"id", 1}}, {{"id", 2}}});
  // The first text is the page and the page count. "0,-3" becomes page 1 of 0 pages; "7" has no
  // separator, so the 9 and 9 set beforehand stay and no pager repaint is queued. The string form
  // of data gives id 7 with the switch on or off.
  const TCase cases[] = {
      {"data as an array", 1, "2,5", rows, {1, 2}, 2, 5, true, true},
      {"data as a string, switch on", 1, "1,1", R"({"data":"[{\"id\":7}]"})", {7}, 1, 1, true, true},
      {"data as a string, switch off", 0, "1,1", R"({"data":"[{\"id\":7}]"})", {7}, 1, 1, true, true},
      {"data as an array, switch off", 0, "1,1", rows, {1, 2}, 1, 1, true, true},
      {"not JSON", 1, "3,4", "<html>", {}, 3, 4, false, true},
      {"not JSON, switch off", 0, "3,4", "<html>", {}, 3, 4, false, true},
      {"data no array", 1, "1,1", R"({"data":5})", {}, 1, 1, false, true},
      {"page 0 and a negative count", 1, "0,-3", rows, {1, 2}, 1, 0, true, true},
      {"the network layer's bar", 1, "2|5", rows, {1, 2}, 2, 5, true, true},
      {"no separator keeps the pages", 1, "7", rows, {1, 2}, 9, 9, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    setM10Enabled(c.m10);
    const auto g = table("cell:[field:id]");
    {
      TExcel::TLock lock(*g);
      g->FLayuiStyle.pagecount = 9;
      g->FLayuiStyle.dataList.push_back(layuiRow(R"({"id":99})"));
      g->FLayuiStyle.allcheck = true;
    }
    g->setLayuiPage(9);
    current->define("OnLayuiGetListDataDone");
    current->clearCalls();
    // A progress ring is started so that the reply has one to end. The record and the queue are
    // then cleared, which leaves just what the reply itself causes to be checked below.
    g->showLayuiPageProgress("x");
    progress.clear();
    takeQueued();
    g->layuiGetListDataCallBack(c.pageinfo, c.info);
    EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), c.ids);
    EXPECT_FALSE(g->FLayuiStyle.allcheck);
    EXPECT_EQ(g->LayuiPage(), c.page);
    EXPECT_EQ(g->layuiPageCount(), c.pages);
    EXPECT_EQ(rewriteQueued(), c.rewrite);
    bool repaint = false;
    for (const TQueued& q : queued()) repaint = repaint || q.command.mode == scm_PageInfoRePaint;
    EXPECT_EQ(repaint, c.pagerRepaint);
    EXPECT_EQ(progress.size(), 1u) << "the ring ends";
    // The page function runs from the queued script events, and it runs once for replies that
    // cannot be parsed too.
    runJsEvents();
    EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnLayuiGetListDataDone"}));
    current->freeAllExcel();
  }
}

// The first fill creates the cells. Then a user icon and a changed level are planted, and a second
// full write must bring the cells back in line with the rows.
TEST_F(DataTableCells, EveryCellByItsColumnAndRow) {
  TLogCapture log;
  const auto g = table(
      "cell_font_size=14,height=30,cell:[field:check,field:auto,field:cellbutton,field:value,"
      "field:name fontsize:8 fb:1 fi:1 fu:1 fs:1 align:right fontcolor:#00FF00,"
      "field:ico datatype:ico icosize:20 fontsize:9,field:code tree:1 fontsize:10 fontname:黑体]");
  std::vector<TJson> rows;
  // Row 1 carries the odd values: level 0 reaches the cell as 1, child_count -1 as 0, and " NULL "
  // in op_btn means no buttons. Row 2's " Color" still gives dt_color, so outer blanks and case do
  // not matter there.
  for (int32_t i = 1; i <= 10; ++i)
    rows.push_back({{"id", i}, {"code", "c" + std::to_string(i)}, {"title", "t"}, {"name", "名" + std::to_string(i)},
                    {"value", "v"}, {"op_btn", i == 1 ? " NULL " : "null;null"}, {"level", i == 1 ? 0 : 1},
                    {"child_count", i == 1 ? -1 : 2}, {"excepand", i == 1 ? 1 : 0}, {"data_type", i == 2 ? " Color" : ""}});
  g->layuiGetListDataCallBack(",", reply(rows));
  drain();
  {
    TExcel::TLock lock(*g);
    TCell* stale = g->FGrid.getCellInMain(1, 0, true);
    ASSERT_NE(stale, nullptr);
    stale->setCellDimIcoOverride("x", true);
  }
  // Drops what the first fill logged, so the lines counted below come from the second write.
  log.Clear();
  // Index 1 of the shown list is grid row 3. The level is given as the text "3" and reaches the
  // cell as the number 3; the final false leaves the rewrite to the next line.
  g->setLayuiFieldValueToShowListRow(1, "level", "3", false);
  g->LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
  drain();
  TExcel::TLock lock(*g);
  // Ten rows and the header make 11.
  EXPECT_EQ(g->FGrid.getRowCountInMain(), 11);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(2), 30);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(11), 30);
  const TCell& check = cellAt(*g, 2, 1);
  EXPECT_EQ(check.FValue, "");
  EXPECT_EQ(check.row, 2);
  EXPECT_EQ(check.col, 1);
  EXPECT_FALSE(check.getOnOff(kCellDimIcoOverride)) << "the user icon is cleared";
  // The rows have no "auto" key, yet grid row 2 gets "1" and row 11 gets "10": the writer supplies
  // the text itself.
  EXPECT_EQ(cellAt(*g, 2, 2).FValue, "1");
  EXPECT_EQ(cellAt(*g, 11, 2).FValue, "10");
  const TCell& noButtons = cellAt(*g, 2, 3);
  EXPECT_TRUE(noButtons.cellButtonlist.empty());
  EXPECT_FALSE(noButtons.getOnOff(kCellHasButtons));
  // "null;null" is split at the semicolon into two buttons, unlike the single " NULL " of the row
  // above.
  const TCell& buttons = cellAt(*g, 3, 3);
  EXPECT_EQ(buttons.cellButtonlist.size(), 2u);
  EXPECT_TRUE(buttons.getOnOff(kCellHasButtons));
  EXPECT_EQ(cellAt(*g, 2, 4).datatype, dt_text);
  EXPECT_EQ(cellAt(*g, 3, 4).datatype, dt_color);
  EXPECT_EQ(cellAt(*g, 3, 4).FValue, "v");
  const TCell& name = cellAt(*g, 2, 5);
  EXPECT_EQ(name.FValue, "名1");
  EXPECT_EQ(name.fontSize, 14) << "8 or less: the table's size";
  EXPECT_TRUE(name.getOnOff(kCellBold) && name.getOnOff(kCellItalic) && name.getOnOff(kCellUnderline) &&
              name.getOnOff(kCellStrikeOut));
  EXPECT_EQ(name.textAlign, dl_right);
  EXPECT_NE(name.fontColor, 0xFF000000u);
  EXPECT_EQ(cellAt(*g, 2, 6).fontSize, 20) << "icon columns use icosize";
  EXPECT_EQ(cellAt(*g, 2, 6).datatype, dt_ico);
  const TCell& tree = cellAt(*g, 2, 7);
  // A column size above 8 is kept, here 10, while the 8 of the name column fell back to the
  // table's 14.
  EXPECT_EQ(tree.fontSize, 10);
  EXPECT_EQ(tree.fontName, "黑体");
  EXPECT_TRUE(tree.getOnOff(kCellTreeColumn));
  EXPECT_TRUE(tree.getOnOff(kCellTreeExpanded));
  EXPECT_EQ(tree.FLayuiSet_level, 1);
  EXPECT_EQ(tree.FLayuiSet_child_count, 0);
  EXPECT_FALSE(tree.getOnOff(kCellBold));
  const TCell& deeper = cellAt(*g, 3, 7);
  EXPECT_FALSE(deeper.getOnOff(kCellTreeExpanded));
  EXPECT_EQ(deeper.FLayuiSet_level, 3);
  EXPECT_EQ(deeper.FLayuiSet_child_count, 2);
  const auto lines = log.On("操作列");
  ASSERT_EQ(lines.size(), 8u) << "the first eight rows only";
  // A row's title is the book's: its length only.
  EXPECT_EQ(lines[0], "操作列绘制 show=0 excelRow=2 header=1 code=c1 title=<len=1> opEmpty=True op= NULL ");
  // excelRow is the shown index plus the header rows plus 1, here 1 + 1 + 1 = 3.
  EXPECT_EQ(lines[1], "操作列绘制 show=1 excelRow=3 header=1 code=c2 title=<len=1> opEmpty=False op=null;null");
}

// Setting a field with a final false changes the row's data and leaves its cell alone, so grid row
// 2 keeps "a" when index 1 alone is rewritten. With true the setter queues the write itself, and
// "A2" appears after the drain.
TEST_F(DataTableCells, OneRowRewriteTouchesOneRow) {
  const auto g = table("cell:[field:name]");
  g->layuiGetListDataCallBack(",", reply({{{"id", 1}, {"name", "a"}}, {{"id", 2}, {"name", "b"}}}));
  drain();
  g->setLayuiFieldValueToShowListRow(0, "name", "A", false);
  g->setLayuiFieldValueToShowListRow(1, "name", "B", false);
  g->LayuiShowDataListSetToCellInfo(1, nullptr, false, false);
  // Index 5 lies past the two rows and must change nothing.
  g->LayuiShowDataListSetToCellInfo(5, nullptr, false, false);
  drain();
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"a"}));
  EXPECT_EQ(rowTexts(*g, 3), (std::vector<std::string>{"B"}));
  g->setLayuiFieldValueToShowListRow(0, "name", "A2", true);
  drain();
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"A2"}));
}

// A final true asks for the shown list to be rebuilt before the cells are written. Closing row 1
// takes its child off the shown list in one cycle, while the grid keeps three rows, header
// included, until the next cycle.
TEST_F(DataTableCells, ARebuildReachesTheCellsOneLayoutPassLater) {
  openPage("main.html");
  current->define("OnLayuiDataUpdated");
  const auto g = table("cell:[field:name]");
  g->layuiGetListDataCallBack(",", reply({{{"id", 1}, {"name", "a"}, {"excepand", 1}},
                                          {{"id", 2}, {"parent_id", 1}, {"level", 2}, {"name", "b"}}}));
  cycle();
  current->clearCalls();
  EXPECT_EQ(g->getLayuiShowListCount(), 2);
  g->setLayuiFieldValueToDataListRow(0, "excepand", "0");
  g->LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
  // Two requests made before the same pass are joined, so the page function is called once.
  g->LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
  cycle();
  EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnLayuiDataUpdated"}));
  EXPECT_EQ(g->getLayuiShowListCount(), 1);
  {
    TExcel::TLock lock(*g);
    EXPECT_EQ(g->FGrid.getRowCountInMain(), 3) << "the cells wait";
    EXPECT_FALSE(g->FLayuiRepaintAfterDataUpdated);
  }
  cycle();
  TExcel::TLock lock(*g);
  EXPECT_EQ(g->FGrid.getRowCountInMain(), 2);
}

TEST_F(DataTableCells, QueuedNotificationsAndClosing) {
  const auto g = table("cell:[field:name]");
  current->define("OnLayuiGetListDataDone");
  current->define("OnLayuiDataSetToCelled");
  g->layuiGetListDataCallBack(",", reply({{{"id", 1}}}));
  drain();
  EXPECT_TRUE(current->callNames().empty()) << "queued, never inline";
  runJsEvents();
  EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnLayuiGetListDataDone", "OnLayuiDataSetToCelled"}));
  current->clearCalls();
  g->layuiGetListDataCallBack(",", reply({{{"id", 1}}}));
  drain();
  // The events are already queued when the flag goes up, so it must be obeyed when they run and
  // not just when they are posted. It is put back at once so that later tests do not inherit it.
  appClosing = true;
  runJsEvents();
  appClosing = false;
  EXPECT_TRUE(current->callNames().empty());
}

TEST_F(DataTableCells, RowAccessAndIndexMapping) {
  const auto g = table("cell:[field:name]");
  EXPECT_EQ(g->getLayuiDataListCount(), 0);
  g->layuiGetListDataCallBack(",", reply({{{"id", 1}, {"code", "a"}, {"client_sn", "55"}, {"name", "甲"}},
                                          {{"id", 2}, {"code", "b"}},
                                          {{"id", 3}, {"code", "c"}, {"client_sn", 77}}}));
  EXPECT_EQ(g->GetLayuiDataForJsonString(),
            R"([{"id":1,"code":"a","client_sn":"55","name":"甲"},{"id":2,"code":"b"},{"id":3,"code":"c","client_sn":77}])");
  EXPECT_EQ(g->getLayuiHeaderRowCount(), 1);
  EXPECT_EQ(g->getLayuiShowListCount(), 3);
  // Asking for "e" reads client_sn: the text 55 and the number 77 both come back as text. A row
  // without the value gives the caller's default, but an index past the list gives an empty string
  // instead.
  EXPECT_EQ(g->getLayuiFieldValueFromShowListRow(0, "e", "d"), "55");
  EXPECT_EQ(g->getLayuiFieldValueFromShowListRow(1, "E", "d"), "d");
  EXPECT_EQ(g->getLayuiFieldValueFromShowListRow(2, "e", "d"), "77");
  EXPECT_EQ(g->getLayuiFieldValueFromShowListRow(9, "name", "d"), "");
  EXPECT_EQ(g->getLayuiFieldValueFromDataListRow(0, "name"), "甲");
  EXPECT_EQ(g->getLayuiFieldValueFromDataListRow(0, ""), "");
  EXPECT_EQ(g->getLayuiJsonFromDataListRow(3), nullptr);
  EXPECT_EQ(g->getLayuiJsonFromShowListRow(-1), nullptr);
  // The shown list holds copies now and then: found by serial number, then by id and code.
  {
    TExcel::TLock lock(*g);
    auto& shown = g->FLayuiStyle.showdataList;
    shown[0] = layuiRow(R"({"id":8,"client_sn":"55"})");
    shown[1] = layuiRow(R"({"id":2,"code":"b"})");
    shown[2] = layuiRow(R"({"id":3,"code":"x"})");
  }
  struct TCase {
    int32_t row, shown, data;
  };
  // Grid row 2 has id 8 but serial number 55, so it maps to data row 0. Row 3 has no serial number
  // and matches id 2 with code b. Row 4 matches id 3 but not its code, so it has a shown index and
  // no data index. Rows 0, 1 and 5 lie outside the rows.
  const TCase cases[] = {{0, -1, -1}, {1, -1, -1}, {2, 0, 0}, {3, 1, 1}, {4, 2, -1}, {5, -1, -1}};
  for (const TCase& c : cases) {
    EXPECT_EQ(g->excelRowIndexToLayuiShowIndex(c.row), c.shown) << c.row;
    EXPECT_EQ(g->excelRowIndexToLayuiDataIndex(c.row), c.data) << c.row;
  }
  // A value that is no object is not appended, and index 7 past the end is not set, which leaves
  // 10, 2, 3 and 4.
  g->appendLayuiDataRow(TJson(5));
  g->appendLayuiDataRow(TJson({{"id", 4}}));
  g->setLayuiJsonFromDataListRow(0, TJson({{"id", 10}}));
  g->setLayuiJsonFromDataListRow(7, TJson({{"id", 11}}));
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{10, 2, 3, 4}));
  g->setLayuiPage(0);
  EXPECT_EQ(g->LayuiPage(), 1);
  TExcel::TLock lock(*g);
  g->InitExcelStyleAccount();
  EXPECT_EQ(g->asAccountInfo(), "[]");
  // The flags are added in one order and printed in another: the text follows a fixed order, not
  // the order of adding.
  g->FExcelStyle.b.accountStatus.add(esas_rowsChange);
  g->FExcelStyle.b.accountStatus.add(esas_size);
  EXPECT_EQ(g->asAccountInfo(), "[esas_size,esas_rowsChange]");
}

// The hook returns false while the page has no grid, and true once a grid has taken the reply.
TEST_F(DataTableCells, AServerReplyGoesToTheCurrentGrid) {
  openPage("main.html");
  EXPECT_FALSE(NetHooks().layuiGetListDataCallBack(",", reply({})));
  const auto g = table("cell:[field:name]");
  EXPECT_TRUE(NetHooks().layuiGetListDataCallBack("1,2", reply({{{"id", 1}}})));
  EXPECT_EQ(g->getLayuiDataListCount(), 1);
  EXPECT_EQ(g->layuiPageCount(), 2);
}

// The sheet offers 2 rows of 600 columns to a grid of 3 by 3. The grid takes the sheet's row
// count, even though it is smaller, and stops at 512 columns.
TEST_F(DataTableCells, ALoadedSheetIsCopiedUpToTheGridsColumns) {
  TLoadedSheetHooks sheet;
  sheet.rowCount = [] { return 2; };
  sheet.colCount = [] { return 600; };
  std::atomic<int32_t> asked{0}, pastEdge{0};
  sheet.cellText = [&](int32_t row, int32_t col) {
    ++asked;
    if (col > 512) ++pastEdge;
    return col == 1 ? std::string("=SUM(1)") : std::to_string(row) + ":" + std::to_string(col);
  };
  setLoadedSheetHooks(sheet);
  const auto g = sizedGrid(3, 3);
  g->showLoadDataToExcelHtml();
  drain();
  TExcel::TLock lock(*g);
  EXPECT_EQ(g->FGrid.getColCountInMain(), 512);
  EXPECT_EQ(g->FGrid.getRowCountInMain(), 2);
  EXPECT_EQ(pastEdge.load(), 0);
  // 1024 calls for 1024 cells: the text of a copied cell is asked for once, and the columns past
  // the edge are not read.
  EXPECT_EQ(asked.load(), 2 * 512);
  const TCell& first = cellAt(*g, 1, 1);
  EXPECT_EQ(first.FValue, "=SUM(1)") << "stored as it is";
  EXPECT_EQ(first.FFunction, "");
  EXPECT_EQ(cellAt(*g, 2, 512).FValue, "2:512");
  // The hooks hold references to this test's local counters, so they must be removed before those
  // go out of scope. The call that follows must cope with having no sheet.
  setLoadedSheetHooks({});
  g->showLoadDataToExcelHtml(nullptr);
}
}  // namespace
