// The list path of the table fill: one grid row per delivered data row.
#include <gtest/gtest.h>

#include "report/driver/table_fill.h"
#include "report/formula/calc_records.h"
#include "report_grid.h"
#include "sheet/model/sheet_table.h"

// Feeds the grid a serialized list result and reads the cells back. listText builds the text,
// fillList delivers it through the grid's callback and drains the queue so that cells can be read
// at once, and the row helpers read the grid's model under its lock.
class ListTableTest : public ReportGridTest {
 protected:
  struct TRow {
    int32_t id;
    uint64_t sn;
    std::string key;
    std::vector<std::string> values;  // after the key
  };
  static std::string listText(const std::string& anchor, std::vector<int32_t> columns, const std::vector<TRow>& rows,
                              std::vector<std::pair<std::string, std::string>> outside = {}) {
    TFunctionListData d;
    d.listfunction = anchor;
    d.colIndex = std::move(columns);
    for (const auto& [call, value] : outside) {
      d.withoutmapFuntion.push_back(call);
      d.withoutmapResult.push_back(value);
    }
    for (const TRow& r : rows) {
      TFunctionListRow& row = d.rowData.emplace_back();
      row.id = r.id;
      row.client_sn = r.sn;
      // The key goes into listData and is also the first mapData entry, so colIndex[0] is the
      // key's column and values[i] belongs to colIndex[i+1]: columns {1,2,3} with 1001, 40 and 10
      // fill A, B and C.
      row.listData = r.key;
      row.mapData.push_back(r.key);
      for (const std::string& v : r.values) row.mapData.push_back(v);
    }
    return d.asString();
  }
  void fillList(TExcel& grid, const std::string& data) {
    grid.AccountPlusTableCallBack("1:$列表(ac_code,code)", "[have_list]", data);
    grids.drain();
  }
  int32_t rowHeight(TExcel& grid, int32_t row) {
    TExcel::TLock g(grid);
    return grid.FGrid.getRowHeightInMain(row);
  }
  int32_t rowCount(TExcel& grid) {
    TExcel::TLock g(grid);
    return grid.FGrid.getRowCountInMain();
  }
};

// Three data rows take the place of the one template row at 5, so two rows are inserted and the
// sheet grows from 10 to 12. Rows 6 to 10 move down by 2 with their text and height, and the new
// rows 6 and 7 take the template's height of 25.
TEST_F(ListTableTest, TemplateRowExpandsPerDataRow) {
  const auto grid = reportGrid(10, 4);
  {
    TExcel::TLock g(*grid);
    for (int32_t r = 1; r <= 10; ++r) grid->FGrid.setOneRowHeight(r, 20 + r);
  }
  setCell(*grid, 2, 1, "$期间字样()");
  setCell(*grid, 5, 1, "$列表(ac_code,code)");
  // Worked out for each list row from that row's own column B: 40 gives 80, and an empty value
  // counts as 0.
  setCell(*grid, 5, 4, "$列表列值(B)*2");
  for (int32_t r = 6; r <= 10; ++r) setCell(*grid, r, 1, "行" + std::to_string(r));
  // Stands in column C and so sums 10, 0 and 5; the call moves with its row from 9 to 11.
  setCell(*grid, 9, 3, "$列表合计()");
  fillList(*grid, listText("$列表(ac_code,code)", {1, 2, 3},
                           {{1, 5001, "1001", {"40", "10"}}, {2, 5002, "1002", {"", "abc"}}, {3, 5003, "1003", {"7", "5"}}},
                           {{"$期间字样()", "2024年3月"}}));
  EXPECT_EQ(rowCount(*grid), 12);
  for (int32_t r = 6; r <= 10; ++r) {
    EXPECT_EQ(valueOf(*grid, r + 2, 1), "行" + std::to_string(r)) << r;
    EXPECT_EQ(rowHeight(*grid, r + 2), 20 + r) << r;
  }
  EXPECT_EQ(rowHeight(*grid, 6), 25);
  EXPECT_EQ(rowHeight(*grid, 7), 25);
  EXPECT_EQ(valueOf(*grid, 2, 1), "2024年3月");
  const std::vector<std::vector<std::string>> rows = {
      {"1001", "40", "10", "80"}, {"1002", "", "abc", "0"}, {"1003", "7", "5", "14"}};
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(valueOf(*grid, 5 + int32_t(i), int32_t(c) + 1), rows[i][c]) << i << c;
  EXPECT_EQ(valueOf(*grid, 11, 3), "15");  // "abc" counts 0
  EXPECT_EQ(doneCount(), 1);
}

// Expanded rows are copies of the template and moved rows of their source: a cell that
// the source leaves empty holds nothing of what the sheet had there before.
TEST_F(ListTableTest, ExpandedAndMovedRowsKeepNothingOfEarlierCells) {
  // Row 6 becomes the list row 1002, so its old column 3 must go. Row 8 receives 备注甲 from row 6
  // and must lose 末行, which moves on to row 10.
  const auto grid = reportGrid(8, 3);
  setCell(*grid, 5, 1, "$列表(ac_code,code)");
  setCell(*grid, 6, 3, "备注甲");  // under the template: becomes a list row
  setCell(*grid, 7, 2, "乙");
  setCell(*grid, 8, 1, "末行");     // row 6 moves here; its column 1 is empty
  fillList(*grid, listText("$列表(ac_code,code)", {1}, {{1, 0, "1001", {}}, {2, 0, "1002", {}}, {3, 0, "1003", {}}}));
  const std::vector<std::vector<std::string>> rows = {
      {"1001", "", ""}, {"1002", "", ""}, {"1003", "", ""}, {"", "", "备注甲"}, {"", "乙", ""}, {"末行", "", ""}};
  ASSERT_EQ(rowCount(*grid), 10);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(valueOf(*grid, 5 + int32_t(i), int32_t(c) + 1), rows[i][c]) << i << c;
}

TEST_F(ListTableTest, AccountListsSortedOtherScenesAsDelivered) {
  for (const std::string anchor : {"$列表(ac_code,name)", "$列表(custom,name)"}) {
    SCOPED_TRACE(anchor);
    const auto grid = reportGrid(3, 2);
    setCell(*grid, 1, 1, anchor);
    fillList(*grid, listText(anchor, {1}, {{1, 0, "1002", {}}, {2, 0, "1001", {}}, {3, 0, "100101", {}}}));
    // Account codes compare as text, which puts 100101 right after its parent 1001; as numbers it
    // would come last.
    const bool sorted = anchor.find("ac_code") != std::string::npos;
    EXPECT_EQ(valueOf(*grid, 1, 1), sorted ? "1001" : "1002");
    EXPECT_EQ(valueOf(*grid, 2, 1), sorted ? "100101" : "1001");
    EXPECT_EQ(valueOf(*grid, 3, 1), sorted ? "1002" : "100101");
  }
}

TEST_F(ListTableTest, TreeLevelsAndChildCounts) {
  openTheBook();
  // The uncached pass has to run first, because accounts() fills the cache between the passes. Its
  // levels 3 and 2 for 100101 and 100102 differ from the 2 and 2 that the codes give, so the
  // result shows which source was used.
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    if (cached)  // the cache's levels win over the code rule
      accounts({{1, "1001", 1, 0, "现金"}, {2, "100101", 3, 1, "零钱"}, {3, "100102", 2, 1, "备用金"},
                {4, "1002", 1, 0, "银行"}});
    const auto grid = reportGrid(2, 3);
    setCell(*grid, 1, 1, "$列表(ac_code,code)");
    setCell(*grid, 1, 3, "$树列表取数(title)");
    fillList(*grid, listText("$列表(ac_code,code)", {1},
                             {{1, 5001, "1001", {}}, {2, 5002, "100101", {}}, {3, 5003, "100102", {}},
                              {4, 5004, "1002", {}}}));
    // Held while FReportTree is read. Declared after grid, it is destroyed first, so the lock is
    // released before the grid reference is.
    TExcel::TLock g(*grid);
    const TReportTreeInfo& tree = grid->FReportTree;
    EXPECT_TRUE(tree.active);
    EXPECT_EQ(tree.treeCol, 3);
    EXPECT_EQ(tree.startRow, 1);
    EXPECT_TRUE(tree.shrinkExpandIcon);
    ASSERT_EQ(tree.rows.size(), 4u);
    const std::vector<uint16_t> levels = cached ? std::vector<uint16_t>{1, 3, 2, 1} : std::vector<uint16_t>{1, 2, 2, 1};
    // 1001 counts two children in both passes, even though 100101 has level 3 in the second.
    const std::vector<uint16_t> children = {2, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(tree.rows[i].level, levels[i]) << i;
      EXPECT_EQ(tree.rows[i].child_count, children[i]) << i;
      EXPECT_TRUE(tree.rows[i].expand);
    }
  }
}

// Column values that name their own column, or each other, would be searched again forever.
TEST_F(ListTableTest, ColumnValuesEndWhenTheyNameThemselves) {
  // Column B names itself, and C and D name each other; these three end as logged failures. E
  // reads F, which the data fills with 7, so that value must be in place before E is worked out as
  // 7+1 = 8.
  const auto grid = reportGrid(2, 6);
  setCell(*grid, 1, 1, "$列表(ac_code,code)");
  setCell(*grid, 1, 2, "$列表列值(B)");
  setCell(*grid, 1, 3, "$列表列值(D)");
  setCell(*grid, 1, 4, "$列表列值(C)");
  setCell(*grid, 1, 5, "$列表列值(F)+1");  // names a later template column, which names a value
  fillList(*grid, listText("$列表(ac_code,code)", {1, 6}, {{1, 0, "1001", {"7"}}}));
  EXPECT_EQ(formulaOf(*grid, 1, 2), "$列表列值(B)");  // the workbook keeps a call as a call
  EXPECT_EQ(valueOf(*grid, 1, 5), "8");
  const std::vector<std::string> lines = log->On("科目余额表");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("列表列值计算失败 row=1 col=2 exp=$列表列值(B) info=", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("列表列值计算失败 row=1 col=3 exp=", 0), 0u) << lines[1];
  EXPECT_EQ(doneCount(), 1);
}

// A sheet may hold only so many cells: the rows that fit are filled, the rest are logged.
// The list path alone, on the draw thread: the workbook pass over such a sheet is the grid's.
TEST_F(ListTableTest, MoreRowsThanTheSheetHolds) {
  const auto grid = reportGrid(10, kMaxSheetCols);
  setCell(*grid, 5, 1, "$列表(ac_code,code)");
  setCell(*grid, 10, 1, "末行");
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 40000; ++i) rows.push_back({i + 1, 0, "键" + std::to_string(100000 + i), {}});
  std::vector<report_fill::TPlainCell> plain;
  {
    TExcel::TLock g(*grid);
    ASSERT_TRUE(report_fill::fillListTable(*grid, listText("$列表(custom,code)", {1}, rows), plain));
  }
  // At full width the cell limit allows kMaxSheetSlots / kMaxSheetCols rows. Nine of the ten
  // original rows stay besides the template, so most - 9 data rows fit, and 末行 ends on the very
  // last row.
  const int32_t most = int32_t(kMaxSheetSlots / kMaxSheetCols);
  EXPECT_EQ(rowCount(*grid), most);
  const int32_t shown = most - 10 + 1;
  // The first and last keys show that rows are kept from the front, in delivery order, and that
  // the cut falls at the end.
  EXPECT_EQ(valueOf(*grid, 5, 1), "键100000");
  EXPECT_EQ(valueOf(*grid, 5 + shown - 1, 1), "键" + std::to_string(100000 + shown - 1));
  EXPECT_EQ(valueOf(*grid, most, 1), "末行");
  const std::vector<std::string> lines = log->On("科目余额表");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "列表行超出表格上限 rows=40000 shown=" + std::to_string(shown) +
                          " left=" + std::to_string(40000 - shown));
}

// Without a template cell the data is ignored, but the calculation still has to end: the
// recalculation flag set beforehand is cleared and the one notification is sent.
TEST_F(ListTableTest, NoTemplateRowOnlyFinishes) {
  const auto grid = reportGrid(3, 2);
  setCell(*grid, 1, 1, "=1+1");
  grid->setReportCalcRecalc(true);
  fillList(*grid, listText("$列表(ac_code,code)", {1}, {{1, 0, "1001", {}}}));
  EXPECT_EQ(formulaOf(*grid, 1, 1), "=1+1");
  EXPECT_EQ(valueOf(*grid, 2, 1), "");
  EXPECT_FALSE(grid->ReportCalcRecalc());
  EXPECT_EQ(doneCount(), 1);
}
