// Selection and in-cell editing: when a selection is posted, what applying it changes and
// tells the page, how an edit request finds its region and starts the editor or the
// picker, and the editor's repaint mark when it leaves a cell.
#include <thread>

#include "grid_fixture.h"
#include "runtime/main_thread.h"
#include "support/log_capture.h"

namespace {

// Drives selection and in-cell editing from the request to its effects on the page, the picker and
// the editor. A request is first filtered and posted, and applying the command then changes the
// selection, calls the page's events and scrolls. An edit command needs a region for the cell and,
// unless the grid may create one, a cell record, so the helpers register both. Most cases empty
// the recorded calls after setting up, so that what they compare comes from the step under test.
class GridSelect : public GridTest {
 public:
  using GridTest::makeLayui;

 protected:
  // A 30 x 6 grid "g1" of 40-pixel rows whose page defines the selection and click events.
  std::shared_ptr<TExcel> selectGrid() {
    if (!current) openPage("main.html");
    // The page must define these functions for their calls to be recorded; the expected lines
    // below rely on that.
    for (const char* f : {"OnExceloutCell", "OnExcelCellRowColChanged", "OnExcelInCell", "OnCellClick",
                          "OnLayuiCellClick"})
      current->define(f);
    const auto grid = bind("g1");
    grid->FGrid.initTable(1, 30, 6);
    grid->FGrid.createSnapshot();
    cycle();
    takeQueued();
    current->clearCalls();
    return grid;
  }
  // Takes columns before rows: left, top, right, bottom. Draining applies the posted command at
  // once, so callers can read the result straight away.
  void select(TExcel& g, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g.setSelectArea(left, top, right, bottom, "test");
    drain();
  }
  // The grid's cell region, registered where `where` says: "back", "user" or "registry".
  void region(TExcel& g, int32_t row, int32_t col, const std::string& where) {
    THtmlVcl v = regionOf("g1_excel_cell_" + std::to_string(row) + "_" + std::to_string(col), "g1", hvc_excel_cell);
    v.value[0] = where;
    if (where == "back") g_vcllink.pushToTail(g.ExcelVclBackLink(), v);
    if (where == "user") g_vcllink.pushToTail(g.ExcelVclUserLink(), v);
    if (where == "registry") {
      // An added region is not in the list that lookups read until updateNewUserVclList has run.
      g_htmlVcls->addOrEditVcl(v);
      g_htmlVcls->updateNewUserVclList();
    }
  }
  // Cell records at these positions (an edit needs one).
  void cells(TExcel& g, std::initializer_list<std::pair<int32_t, int32_t>> at) {
    TExcel::TLock lock(g);
    // The main table counts from 0 while the tests count from 1, and the last argument asks for a
    // missing record to be made.
    for (auto [r, c] : at) g.FGrid.getCellInMain(r - 1, c - 1, true);
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& c : current->calls()) {
      std::string line = c.name;
      for (const std::string& a : c.args) line += " " + a;
      out.push_back(line);
    }
    current->clearCalls();
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(GridSelect, SelectionsArePostedOnlyWhenTheyCanChangeSomething) {
  const auto g = selectGrid();
  g->setSelectArea(2, 3, 4, 5, "x");
  auto posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].mode, scm_setSelectArea);
  EXPECT_EQ(posted[0].DomID, "g1");
  EXPECT_EQ((std::array<int32_t, 4>{posted[0].int32[0], posted[0].int32[1], posted[0].int32[2], posted[0].int32[3]}),
            (std::array<int32_t, 4>{2, 3, 4, 5}));
  // The first command has to be applied before the repeat, because the filter compares the request
  // with the area that is selected.
  g->runStyleChangeLink(posted[0]);
  g->setSelectArea(2, 3, 4, 5, "again");
  EXPECT_TRUE(takeQueued().empty()) << "the selected area again";

  pressOn(regionOf("g1_colwidth_2", "g1", hvc_excel_ColWidthRowHeightChange));
  g->setSelectArea(1, 1, 1, 1, "while resizing");
  EXPECT_TRUE(takeQueued().empty()) << "a column edge is being dragged";

  // A data table selects single cells only, and never edits its header rows.
  pressOn(regionOf("g1_excel_cell_1_1", "g1", hvc_excel_cell));
  makeLayui(*g, 2, {{.field = "a"}, {.field = "b"}});
  g->setSelectArea(1, 3, 2, 6, "range");
  posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  // The range of columns 1 to 2 and rows 3 to 6 is cut down to its top-left cell, column 1 of row
  // 3.
  EXPECT_EQ((std::array<int32_t, 4>{posted[0].int32[0], posted[0].int32[1], posted[0].int32[2], posted[0].int32[3]}),
            (std::array<int32_t, 4>{1, 3, 1, 3}));
  g->setCellEdit(2, 1);
  EXPECT_TRUE(takeQueued().empty()) << "a header row";
  // With two header rows, row 3 is the first that may be edited. The selection is posted before
  // the edit, so the cell is already selected when the edit is applied.
  g->setCellEdit(3, 2);
  posted = takeQueued();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].mode, scm_setSelectArea);
  EXPECT_EQ(posted[1].mode, scm_setCellEdit);
  EXPECT_EQ(posted[1].int32[0], 3);
  EXPECT_EQ(posted[1].int32[1], 2);
  EXPECT_FALSE(posted[1].bool_[0]);
}

TEST_F(GridSelect, ApplyingGrowsOverMergesLogsAndTellsThePage) {
  const auto g = selectGrid();
  {
    TExcel::TLock lock(*g);
    g->FGrid.mergeCell(Area(3, 4, 4, 5));
    g->FExcelStyle.b.showIndex = true;
  }
  TLogCapture log;
  select(*g, 2, 2, 2, 2);
  EXPECT_EQ(log.On("selectarea"), (Lines{"TExcel.setSelectArea B 生命周期回调  left=2  top=2  right=2  bottom=2"}));
  // With nothing selected before, the old cell is reported as 0 0. The order is fixed: leave the
  // old cell, report the change, enter the new one.
  EXPECT_EQ(calls(), (Lines{"OnExceloutCell 0 0", "OnExcelCellRowColChanged 2 2 0 0", "OnExcelInCell 2 2"}));
  EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_indexTop));
  EXPECT_EQ(g->row(), 2);

  // One cell of a merged area selects it whole; a merged area is no single cell.
  select(*g, 4, 5, 4, 5);
  EXPECT_TRUE(g->selectArea().isSame(3, 4, 4, 5));
  EXPECT_EQ(calls(), (Lines{"OnExceloutCell 2 2", "OnExcelCellRowColChanged 0 0 2 2", "OnExcelInCell 0 0"}));
  EXPECT_EQ(g->row(), 0);

  // The same area after growth: nothing happens.
  g->InitExcelStyleAccount();
  TSytleChangeLink same;
  same.mode = scm_setSelectArea;
  // Column 3, row 5 differs from the stored area as written but grows to the same one. The command
  // is run directly, past the filter in setSelectArea, so the check after growth is what stops it.
  same.int32 = {3, 5, 3, 5};
  g->runStyleChangeLink(same);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get(), 0u);

  // A far cell scrolls into view.
  select(*g, 1, 30, 1, 30);
  EXPECT_GT(g->FExcelStyle.b.ScrollerV.FScrollPos, 0);
}

TEST_F(GridSelect, ThePickerOfAnotherCellClosesWithTheOldCell) {
  const auto g = selectGrid();
  pickerOpen = true;
  // Region IDs carry the row before the column, so this is row 4, column 2, the cell selected next
  // as left 2, top 4.
  pickerVcl = "g1_excel_cell_4_2";
  select(*g, 2, 4, 2, 4);
  EXPECT_TRUE(hookCalls().empty()) << "the picker belongs to the new cell";
  select(*g, 3, 4, 3, 4);
  EXPECT_EQ(hookCalls(), (Lines{"picker hide"}));
}

TEST_F(GridSelect, EditRequestsStartTheEditorOnlyWhereTheCellMayBeEdited) {
  struct TCase {
    const char* name;
    std::function<void(GridSelect&, TExcel&)> setup;
    int32_t row, col;
    bool topEdit;
    Lines hooks, calls;
  };
  const auto readOnly = [](GridSelect&, TExcel& g) { g.FReadOnly.store(true); };
  const auto layui = [](GridSelect& t, TExcel& g) {
    t.makeLayui(g, 1, {{.field = "acct", .datatype = dt_combobox}, {.field = "memo"}, {.field = "day", .datatype = dt_date}});
    TExcel::TLock lock(g);
    g.FLayuiStyle.cell_can_edit = true;
  };
  const TCase cases[] = {
      {"a plain cell: the region in the back list", [](GridSelect&, TExcel&) {}, 2, 2, false,
       {"editor g1 2,2 g1_excel_cell_2_2"}, {"OnCellClick 2 2"}},
      {"a cell without a record gets one and is edited", [](GridSelect&, TExcel&) {}, 9, 1, false,
       {"editor g1 9,1 g1_excel_cell_9_1"}, {"OnCellClick 9 1"}},
      {"a read-only grid makes no record", readOnly, 9, 1, false, {}, {}},
      {"no region anywhere", [](GridSelect&, TExcel&) {}, 3, 3, false, {}, {}},
      {"a read-only grid clicks but edits nothing", readOnly, 2, 2, false, {}, {"OnCellClick 2 2"}},
      {"a cell marked not editable", [](GridSelect&, TExcel& g) {
         TExcel::TLock lock(g);
         // Index 1, 1 from zero is cell 2,2. The click is still reported, as the mark stops the
         // editor and not the event.
         g.FGrid.getCellInMain(1, 1, true)->boolInfo = kCellNoInPlaceEdit;
       }, 2, 2, false, {}, {"OnCellClick 2 2"}},
      {"a data-table combobox column opens the picker and the editor", layui, 2, 1, false,
       {"picker open g1 g1_excel_cell_2_1 1", "editor g1 2,1 g1_excel_cell_2_1"},
       {"OnCellClick 2 1", "OnLayuiCellClick 1 1"}},
      {"another data-table column closes the picker", layui, 2, 2, false,
       {"picker hide", "editor g1 2,2 g1_excel_cell_2_2"}, {"OnCellClick 2 2", "OnLayuiCellClick 1 2"}},
      {"the top edit bar never edits a picker type", layui, 2, 3, true, {}, {}},
      {"the top edit bar edits a text column", layui, 2, 2, true, {"editor g1 2,2 g1_topEdit_celltext"}, {}},
  };
  addList("acct", {{.id = 1, .text = "现金"}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a current page selectGrid opens a new one, so no grid state or event carries over
    // from the case before.
    current.reset();
    pages.clear();
    const auto g = selectGrid();
    // Cell 9,1 is left without a record but gets a region below, while 3,3 has a record and no
    // region. That separates the two reasons an edit can fail.
    cells(*g, {{2, 1}, {2, 2}, {2, 3}, {3, 3}});
    c.setup(*this, *g);
    region(*g, 2, 1, "back");
    region(*g, 2, 2, "back");
    region(*g, 9, 1, "back");
    region(*g, 2, 3, "back");
    THtmlVcl top = regionOf("g1_topEdit_celltext", "g1", hvc_excel_topEdit_celltext);
    g_vcllink.pushToTail(g->ExcelVclBackLink(), top);
    select(*g, c.col, c.row, c.col, c.row);
    // Selecting the cell has already called the page; those calls are dropped so that only the
    // edit's own remain.
    calls();
    clearHookCalls();
    TSytleChangeLink edit;
    edit.mode = scm_setCellEdit;
    edit.int32[0] = c.row;
    edit.int32[1] = c.col;
    edit.bool_[0] = c.topEdit;
    // Run directly, so the checks made while applying are what is measured. With one header row,
    // grid row 2 reaches OnLayuiCellClick as data row 1.
    g->runStyleChangeLink(edit);
    EXPECT_EQ(hookCalls(), c.hooks);
    EXPECT_EQ(calls(), c.calls);
  }
}

// The editor reads the cell it opens on from the snapshot: the record the first edit makes is there.
TEST_F(GridSelect, TheFirstEditOfAnEmptyCellPublishesItsRecord) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly);
    const auto g = selectGrid();
    g->FReadOnly.store(readOnly);
    region(*g, 4, 2, "back");
    select(*g, 2, 4, 2, 4);
    clearHookCalls();
    TSytleChangeLink edit;
    edit.mode = scm_setCellEdit;
    edit.int32[0] = 4;
    edit.int32[1] = 2;
    g->runStyleChangeLink(edit);
    // getCellUser reads the published copy, so a record made in the main table alone would not be
    // enough for the editor.
    EXPECT_EQ(g->getCellUser(4, 2).noNull(), !readOnly);
    EXPECT_EQ(hookCalls(), readOnly ? Lines{} : Lines{"editor g1 4,2 g1_excel_cell_4_2"});
  }
}

TEST_F(GridSelect, TheRegionIsLookedForInTheBackListThenTheUserListThenTheRegistry) {
  const auto g = selectGrid();
  cells(*g, {{2, 2}, {3, 3}, {4, 4}});
  region(*g, 2, 2, "back");
  region(*g, 3, 3, "user");
  region(*g, 4, 4, "registry");
  // Each of the three cells has its region in one place only, so a lookup that skipped that place
  // would start no editor.
  for (int32_t rc : {2, 3, 4}) {
    select(*g, rc, rc, rc, rc);
    clearHookCalls();
    TSytleChangeLink edit;
    edit.mode = scm_setCellEdit;
    edit.int32[0] = edit.int32[1] = rc;
    g->runStyleChangeLink(edit);
    const std::string id = "g1_excel_cell_" + std::to_string(rc) + "_" + std::to_string(rc);
    EXPECT_EQ(hookCalls(), (Lines{"editor g1 " + std::to_string(rc) + "," + std::to_string(rc) + " " + id}));
  }
}

TEST_F(GridSelect, LeavingACellMarksItForRepaintAndPostsOnlyFromTheMainThread) {
  // Posting depends on the calling thread, so the test thread must count as the main one before
  // the editor leaves a cell.
  SetMainThread();
  const auto g = selectGrid();
  const auto entry = pageGridGetExcel("main.html", "g1");
  entry->CellLoseEditFocus(3, 2);
  EXPECT_EQ(slotCells(9), (Lines{"3,2"}));
  auto posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].mode, scm_rePaintByOneCell);
  EXPECT_EQ(posted[0].int32[0], 3);
  EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_cellBottomRight));

  // The thread is joined before the slots are read. Slot 9 was not cleared, so the new mark joins
  // the earlier one.
  std::thread([&] { entry->markCellDirtyForRepaint(4, 2); }).join();
  EXPECT_EQ(slotCells(9), (Lines{"3,2", "4,2"}));
  EXPECT_TRUE(takeQueued().empty()) << "another thread marks without posting";

  g->setHtmlDispose(true);
  // On a disposing page neither half happens: the slot keeps its two cells and nothing is posted.
  entry->CellLoseEditFocus(5, 2);
  EXPECT_EQ(slotCells(9).size(), 2u);
  EXPECT_TRUE(takeQueued().empty());
}

}  // namespace
