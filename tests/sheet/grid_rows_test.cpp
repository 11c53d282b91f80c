// The data-table rows by index: copies out, in-place replacement that the shown list sees,
// appending, and sheet rows mapped to shown and data indexes.
#include <nlohmann/json.hpp>

#include "grid_fixture.h"

namespace {

using json = nlohmann::ordered_json;

class GridRows : public GridTest {
 protected:
  std::shared_ptr<TExcel> rowsGrid() {
    openPage("main.html");
    const auto grid = bind("excel");
    grid->FGrid.initTable(1, 10, 3);
    grid->FGrid.createSnapshot();
    makeLayui(*grid, 1, {{.field = "code"}, {.field = "d2"}});
    TExcel::TLock lock(*grid);
    for (const auto& [id, code] : {std::pair<int, const char*>{1, "1001"}, {2, "1002"}, {3, "100201"}})
      grid->FLayuiStyle.dataList.push_back(std::make_shared<json>(json{{"id", id}, {"code", code}}));
    // Shown: the third and the first row, and a copy of the second (same id and code, another
    // object).
    grid->FLayuiStyle.showdataList = {grid->FLayuiStyle.dataList[2], grid->FLayuiStyle.dataList[0],
                                      std::make_shared<json>(json{{"id", 2}, {"code", "1002"}})};
    return grid;
  }
};

TEST_F(GridRows, RowsByIndex) {
  const auto g = rowsGrid();
  EXPECT_EQ(g->getLayuiDataListCount(), 3);
  json row;
  ASSERT_TRUE(g->getLayuiJsonFromDataListRow(1, row));
  EXPECT_EQ(row["code"], "1002");
  EXPECT_FALSE(g->getLayuiJsonFromDataListRow(3, row));
  EXPECT_FALSE(g->getLayuiJsonFromShowListRow(-1, row));
  // A replaced row is what the shown list shows.
  g->setLayuiJsonFromDataListRow(2, json{{"id", 3}, {"code", "100201"}, {"d2", "5.00"}});
  ASSERT_TRUE(g->getLayuiJsonFromShowListRow(0, row));
  EXPECT_EQ(row["d2"], "5.00");
  g->setLayuiJsonFromDataListRow(7, json{{"id", 9}});
  g->appendLayuiDataRow(json::array());
  g->appendLayuiDataRow(json{{"id", 4}});
  EXPECT_EQ(g->getLayuiDataListCount(), 4);
  EXPECT_EQ(g->getLayuiColFieldByCol(2), "d2");
  EXPECT_EQ(g->getLayuiColFieldByCol(3), "");
}

TEST_F(GridRows, SheetRowsToShownAndDataIndexes) {
  const auto g = rowsGrid();
  const std::tuple<int32_t, int32_t, int32_t> cases[] = {
      {1, -1, -1},  // the header row
      {2, 0, 2},    // the same object
      {3, 1, 0},
      {4, 2, 1},    // another object with the same id and code
      {5, -1, -1},  // past the shown rows
  };
  for (auto [sheetRow, shown, data] : cases) {
    EXPECT_EQ(g->excelRowIndexToLayuiShowIndex(sheetRow), shown) << sheetRow;
    EXPECT_EQ(g->excelRowIndexToLayuiDataIndex(sheetRow), data) << sheetRow;
  }
}

}  // namespace
