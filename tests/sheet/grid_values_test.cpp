// Cell values and shown text: the value and formula rules of setCellValue with the data
// table's list picks, the change event, clearing an area, the snapshot readers, the shown
// text and the dimension icons.
#include "grid_fixture.h"
#include "page/model/list_item.h"
#include "runtime/switches.h"
#include "support/log_capture.h"

namespace {

// Runs cell writes through the whole post, apply and page event cycle and checks what the sheet
// stores, shows and reports. dataGrid builds on plainGrid, and set posts one change, drains it and
// runs the resulting page calls, so a test reads back settled state. Row and column arguments of
// the TExcel calls count from 1, while direct FGrid calls count from 0.
class GridValues : public GridTest {
 protected:
  // Tests here flip setM8Enabled, so the switches go back before the base teardown; otherwise the
  // last setting could leak into the next test.
  void TearDown() override {
    resetSwitches();
    GridTest::TearDown();
  }
  // A plain 20 x 5 grid "g1" whose page listens to value changes.
  std::shared_ptr<TExcel> plainGrid() {
    // Table-driven tests call this once per case, so the page is opened only the first time and
    // "g1" is bound again on it.
    if (!current) openPage("main.html");
    current->define("OnExcelCellValueChanged");
    const auto grid = bind("g1");
    grid->FGrid.initTable(1, 20, 5);
    grid->FGrid.createSnapshot();
    // Drops whatever the setup queued, so that later checks on the queue count only the test's own
    // posts.
    takeQueued();
    return grid;
  }
  // A data table of one header row over the columns acct (leaf only), bank and combo (the
  // text is the combobox's), with their display lists.
  std::shared_ptr<TExcel> dataGrid() {
    const auto grid = plainGrid();
    // With one header row, data starts at row 2, which is why the list cases write there. The
    // three columns are 1 to 3 in this order; columns 4 and 5 of the sheet stay outside the data
    // table.
    makeLayui(*grid, 1,
              {{.field = "acct", .onlySelectLeaf = true},
               {.field = "bank"},
               {.field = "combo", .datatype = dt_combobox, .dataformat = "[code] [text]", .textUseCombobox = true}});
    // Item 7 is a branch because it has a child, item 8, which is the leaf. The bank list reuses
    // id 7 for an unrelated item, so a lookup has to go through the column's own list.
    addList("acct", {{.id = 7, .text = "银行存款", .code = "1002", .child_count = 1},
                     {.id = 8, .text = "工行", .code = "100201", .parent_id = 7}});
    addList("bank", {{.id = 7, .text = "Bank", .code = "B7"}});
    addList("combo", {{.id = 3, .text = "现金", .code = "1001", .data = R"({"id":3,"code":"1001","text":"现金"})"}});
    return grid;
  }
  // Posts, applies and runs the queued page calls; answers the change events.
  std::vector<std::vector<std::string>> set(TExcel& g, int32_t row, int32_t col, const std::string& text) {
    // Earlier calls are cleared first, so the answer holds only the events of this one write.
    current->clearCalls();
    g.setCellValue(row, col, text);
    // The order matters: draining applies the posted change and queues the page calls, and only
    // then is there something for runJsEvents to run.
    drain();
    runJsEvents();
    std::vector<std::vector<std::string>> events;
    for (const auto& c : current->calls())
      if (c.name == "OnExcelCellValueChanged") events.push_back(c.args);
    return events;
  }
  static std::string valueAt(TExcel& g, int32_t row, int32_t col) { return g.getCellUser(row, col).FValue; }
  static std::string formulaAt(TExcel& g, int32_t row, int32_t col) { return g.getCellUser(row, col).FFunction; }
};

using Args = std::vector<std::string>;
using Events = std::vector<Args>;

TEST_F(GridValues, TextsBecomeValuesOrFormulasAndEachChangeIsReportedOnce) {
  struct TCase {
    const char* name;
    int32_t row, col;
    std::string before;  // set through the table first (a formula when it begins with "=")
    std::string text;
    std::string value, formula;
    // Each event holds row, column, the text as passed in, the old content of the same kind, and
    // "1" for a value or "2" for a formula. Writing "12" over "=9" therefore reports an empty old
    // value, while "=2" over "=1" reports "=1".
    Events events;
  };
  const TCase cases[] = {
      {"leading =", 2, 2, "", "=A1+1", "", "=A1+1", {{"2", "2", "=A1+1", "", "2"}}},
      {"公式= prefix", 2, 3, "", "公式=B2*3", "", "=B2*3", {{"2", "3", "公式=B2*3", "", "2"}}},
      {"公式= inside a note stays a value", 3, 1, "", "计算公式=收入-成本", "计算公式=收入-成本", "",
       {{"3", "1", "计算公式=收入-成本", "", "1"}}},
      {"value over a formula", 4, 4, "=9", "12", "12", "", {{"4", "4", "12", "", "1"}}},
      {"formula over a formula", 5, 5, "=1", "=2", "", "=2", {{"5", "5", "=2", "=1", "2"}}},
      {"outside the sheet", 21, 1, "", "x", "", "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = plainGrid();
    if (!c.before.empty()) {
      TExcel::TLock lock(*g);
      // Writing to the table directly raises no change event, so the starting content stays out of
      // the expected events. The table counts from 0, hence the two subtractions.
      g->FGrid.setCellValue(c.row - 1, c.col - 1, c.before);
      g->FGrid.createSnapshot();
    }
    EXPECT_EQ(set(*g, c.row, c.col, c.text), c.events);
    EXPECT_EQ(valueAt(*g, c.row, c.col), c.value);
    EXPECT_EQ(formulaAt(*g, c.row, c.col), c.formula);
  }
}

TEST_F(GridValues, DataTablePicksStoreTheItemIdWithOrWithoutTheIndex) {
  struct TCase {
    const char* name;
    int32_t col;
    std::string text;
    // The marker separates a missing cell from an existing empty one: a combobox pick without its
    // item leaves a cell whose value is "".
    std::string stored;  // "-" when the cell keeps nothing
    bool event;
  };
  const std::string bank7 = R"({"id":7,"text":"Bank"})";
  const TCase cases[] = {
      {"an item of the list", 2, bank7, "7", true},
      {"a leaf under leaf-only", 1, R"({"id":8,"text":"工行"})", "8", true},
      {"a branch under leaf-only", 1, R"({"id":7,"text":"银行存款"})", "-", false},
      {"no such item, combobox text", 3, R"({"id":99})", "", true},
      {"no such item, plain column", 2, R"({"id":99})", R"({"id":99})", true},
      {"no numeric id reads 0", 2, R"({"text":"x"})", R"({"text":"x"})", true},
      {"plain text in a list column", 2, "Bank", "Bank", true},
  };
  // Both lookup paths, by index and by scanning the list, must give the same results for every
  // case.
  for (const bool indexed : {true, false}) {
    setM8Enabled(indexed);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (indexed ? " (indexed)" : " (scanned)"));
      // A fresh grid per case keeps the old value in the event empty and makes an existing cell
      // proof of this write alone.
      const auto g = dataGrid();
      TLogCapture log;
      const Events events = set(*g, 2, c.col, c.text);
      EXPECT_EQ(events.size(), c.event ? 1u : 0u);
      if (c.event) {
        // The event carries the original text and not the stored id: picking bank item 7 stores
        // "7" but reports the whole JSON.
        EXPECT_EQ(events.front(), (Args{"2", std::to_string(c.col), c.text, "", "1"}));
      }
      EXPECT_EQ(g->getCellUser(2, c.col).noNull() ? valueAt(*g, 2, c.col) : "-", c.stored);
      // A refusal leaves exactly one log line, built from the list item's id, child count and
      // code; an accepted write must leave none.
      const auto refused = log.On("凭证下拉展开");
      EXPECT_EQ(refused, c.event ? std::vector<std::string>{}
                                 : std::vector<std::string>{"only-select-leaf block write id=7 child=1 code=1002"});
    }
  }
}

TEST_F(GridValues, ThePickerIsAskedOnlyWhileItShows) {
  const auto g = dataGrid();
  // A refused branch opens its node where the pointer went down; typing filters the list.
  pickerOpen = true;
  pickerVcl = "g1_excel_cell_2_1";
  // The press has to come before the refused write, because the node to expand is taken from the
  // pressed region, picker_item_7.
  pressOn(regionOf("picker_item_7", "picker", hvc_list_item));
  set(*g, 2, 1, R"({"id":7})");
  set(*g, 2, 2, "Ba");
  EXPECT_EQ(hookCalls(), (std::vector<std::string>{"picker expand picker_item_7", "picker filter Ba"}));

  // A press on a node's expander in the picker posts nothing at all.
  clearHookCalls();
  pressOn(regionOf("picker_ex_7", "picker", hvc_list_item_excepand));
  // Calls the setter directly, since the helper would drain the queue that the next check needs to
  // find empty.
  g->setCellValue(2, 2, "x");
  EXPECT_TRUE(takeQueued().empty());

  pickerOpen = false;
  set(*g, 2, 2, "Bb");
  EXPECT_TRUE(hookCalls().empty());
}

TEST_F(GridValues, ClearingAnAreaClipsItToTheSheetAndReportsEveryCell) {
  const auto g = plainGrid();
  // The area reaches past the sheet on all sides and is cut to rows 1 to 20 and columns 1 to 5,
  // giving 20 x 5 = 100 events even though the cells were already empty.
  g->clearAreaVaue(0, 0, 1000, 1000);
  const std::vector<TSytleChangeLink> posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].mode, scm_clearAreaValue);
  EXPECT_EQ(posted[0].DomID, "") << "the current page's first grid clears";
  {
    // Taking the record out for inspection removed it from the queue, so it is put back under the
    // queue's lock for drain to apply.
    std::lock_guard<std::mutex> lock(queueLock);
    queue.push_back({posted[0], ""});
  }
  drain();
  EXPECT_EQ(runJsEvents(), 100);
  const auto calls = current->calls();
  ASSERT_EQ(calls.size(), 100u);
  EXPECT_EQ(calls.front().args, (Args{"1", "1", "", "", "1"}));
  EXPECT_EQ(calls.back().args, (Args{"20", "5", "", "", "1"}));
}

TEST_F(GridValues, SnapshotReadersSeeTheLastPublishedCells) {
  const auto g = plainGrid();
  {
    TExcel::TLock lock(*g);
    // Position (0, 2) here is row 1, column 3 for the readers below; the last argument asks for
    // the cell to be created if it is missing.
    TCell* a = g->FGrid.getCellInMain(0, 2, true);
    a->FValue = "  ";
    a->FFunction = "=1";
    g->FGrid.getCellInMain(1, 0, true)->FValue = " 12 ";
  }
  EXPECT_EQ(g->getCellSnapshotText(1, 3), "") << "not published yet";
  g->FGrid.createSnapshot();
  EXPECT_EQ(g->getCellSnapshotText(1, 3), "=1") << "blank value: the trimmed formula";
  EXPECT_EQ(g->getCellSnapshotText(0, 3), "");
  // The snapshot text is trimmed, whereas getCellValue below returns the same " 12 " with its
  // spaces.
  EXPECT_EQ(g->getCellSnapshotText(2, 1), "12");
  EXPECT_EQ(g->getCellValue(1, 3), "=1");
  EXPECT_EQ(g->getCellValue(2, 1), " 12 ");
  EXPECT_EQ(g->getCellValue(9, 9), "");
  EXPECT_TRUE(g->getCellUser(30, 1).isNull());
  // The grid's entry gives the overlay a copy of the cell.
  const TPageGridCell seen = pageGridGetExcel("main.html", "g1")->getCellUser(2, 1);
  EXPECT_FALSE(seen.isNull);
  EXPECT_TRUE(pageGridGetExcel("main.html", "g1")->getCellUser(3, 3).isNull);
}

TEST_F(GridValues, ShownTextOfFormulasListsAndComboboxes) {
  const auto g = dataGrid();
  TCell formula;
  formula.row = 5, formula.col = 2, formula.FFunction = "=A1", formula.FValue = "42";
  EXPECT_EQ(g->getCellShowTextInMain(formula, nullptr, false), "=A1");
  EXPECT_EQ(g->getCellShowTextInMain(formula, nullptr, true), "42");
  EXPECT_EQ(g->getCellShowTextInMain(TCell(), nullptr, false), "") << "no cell";

  struct TCase {
    const char* name;
    int32_t row, col;
    std::string value;
    // The two paths agree except for bank value 7, whose item exists: the indexed path shows an
    // empty text and the scan shows "7".
    std::string indexed, scanned;
  };
  const TCase cases[] = {
      {"header row: the value", 1, 3, "3", "3", "3"},
      {"combobox item: the format over the item", 2, 3, "3", "1001 现金", "1001 现金"},
      {"combobox without the item: empty", 2, 3, "4", "", ""},
      {"plain column with the item", 2, 2, "7", "", "7"},
      {"plain column without the item", 2, 2, "9", "9", "9"},
      {"a value that looks like a formula", 2, 2, "=B1", "=B1", "=B1"},
      {"empty value", 2, 2, "", "", ""},
  };
  for (const bool indexed : {true, false}) {
    setM8Enabled(indexed);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (indexed ? " (indexed)" : " (scanned)"));
      TCell cell;
      // The cell is free-standing, not one of the table's; its row and column alone decide which
      // column rules and list apply. For combo, value "3" finds item 3 and "[code] [text]" becomes
      // "1001 现金".
      cell.row = c.row, cell.col = uint16_t(c.col), cell.FValue = c.value;
      EXPECT_EQ(g->getCellShowTextInMain(cell, nullptr, false), indexed ? c.indexed : c.scanned);
    }
  }
  // The cached text answers a second call: a changed item is not looked at again.
  setM8Enabled(true);
  TCell cell;
  cell.row = 2, cell.col = 3, cell.FValue = "3";
  EXPECT_EQ(g->getCellShowTextInMain(cell, nullptr, false), "1001 现金");
  lists["combo"]->itemByIndex(0)->code = "9999";
  EXPECT_EQ(g->getCellShowTextInMain(cell, nullptr, false), "1001 现金");
  // Editing the item's field alone goes unnoticed; marking the list changed is what makes the
  // cached text be built again.
  lists["combo"]->markListChanged();
  EXPECT_EQ(g->getCellShowTextInMain(cell, nullptr, false), "9999 现金");

  // Outside a data table a combobox cell formats its own value as JSON.
  const auto plain = bind("g2");
  TCell own;
  own.row = 1, own.col = 1, own.datatype = dt_combobox, own.dataForamt = "[text]";
  own.FValue = R"({"id":1,"text":"甲"})";
  EXPECT_EQ(plain->getCellShowTextInMain(own, nullptr, false), "甲");
  // The same value under a text datatype is shown as raw JSON, so the format applies only through
  // the combobox type.
  own.datatype = dt_text;
  EXPECT_EQ(plain->getCellShowTextInMain(own, nullptr, false), own.FValue);
}

TEST_F(GridValues, DimensionIconsComeFromTheCellOrItsColumn) {
  const auto g = dataGrid();
  {
    TExcel::TLock lock(*g);
    // UseCellList counts from 0, so index 1 is column 2, bank.
    g->FLayuiStyle.UseCellList[1]->dim_ico = "fa-bank";
  }
  struct TCase {
    const char* name;
    int32_t row, col;
    std::function<void(TCell&)> setup;
    std::string text;
    size_t icons;
  };
  // The icon text and the drawn list are checked apart: a header cell still answers "fa-bank" but
  // draws nothing. An override set on the cell wins even when empty, hiding the column's icons,
  // and "fa-user;fa-star" splits at the semicolon into two.
  const TCase cases[] = {
      {"column icons of a data row", 2, 2, [](TCell&) {}, "fa-bank", 1},
      {"header row: none drawn", 1, 2, [](TCell&) {}, "fa-bank", 0},
      {"column without icons", 2, 1, [](TCell&) {}, "", 0},
      {"override with icons", 2, 2, [](TCell& c) { c.setCellDimIcoOverride("fa-user;fa-star", true); }, "fa-user;fa-star",
       2},
      {"override without icons", 2, 2, [](TCell& c) { c.setCellDimIcoOverride("", true); }, "", 0},
      {"column past the used ones", 2, 4, [](TCell&) {}, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCell cell;
    cell.row = c.row, cell.col = uint16_t(c.col);
    c.setup(cell);
    EXPECT_EQ(g->cellUserDimIcoText(cell, c.col), c.text);
    EXPECT_EQ(g->cellDimIcoList(&cell, c.col).size(), c.icons);
  }
  EXPECT_TRUE(g->cellDimIcoList(nullptr, 1).empty());

  // The setter posts without the element id; an empty text gives the column's icons back.
  g->setCellUserDimIco(3, 2, "fa-user");
  auto posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].DomID, "");
  // The record was already taken off the queue, so it is applied directly, and the snapshot is
  // then published for the reader to see the change.
  g->runStyleChangeLink(posted[0]);
  g->FGrid.createSnapshot();
  EXPECT_EQ(g->getCellUserDimIco(3, 2), "fa-user");
  g->setCellUserDimIco(3, 2, "");
  drain();
  g->FGrid.createSnapshot();
  EXPECT_EQ(g->getCellUserDimIco(3, 2), "fa-bank");
  // Clearing every cell's icons makes no cell.
  g->setCellUserDimIco(4, 1, "fa-x");
  drain();
  // Counts the cells in use as the pool's total minus its idle ones. It is taken after the write
  // to (4, 1) was applied, so that cell is included and an equal count later means clearing
  // created none.
  const int32_t lent = CellPool().GetCount() - CellPool().GetIdleCount();
  g->clearAllCellUserDimIco();
  drain();
  EXPECT_EQ(CellPool().GetCount() - CellPool().GetIdleCount(), lent);
  // Table position (3, 0) is row 4, column 1. Passing false avoids creating the cell, so the check
  // reads the one written above.
  EXPECT_FALSE(g->FGrid.getCellInMain(3, 0, false)->getOnOff(kCellDimIcoOverride));
}

}  // namespace
