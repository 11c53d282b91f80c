// Clicks in a data table's cells: the text-click column, the tree expander with its child
// fetch, the check column, cell buttons and dimension icons, the top edit box and the
// selection-area tests.
#include "cache/scenes.h"
#include "cache/views/book_fixture.h"
#include "datatable_fixture.h"
#include "support/log_capture.h"

namespace {
using TJson = nlohmann::ordered_json;

// Rows as the first page delivers them: id, code, level, parent, child mark, open mark.
std::string clickRows(const std::vector<std::tuple<int32_t, std::string, int32_t, int32_t, int32_t, int32_t>>& rows) {
  // Starting from an explicit array makes an empty list of rows come out as [] and not as null.
  TJson data = TJson::array();
  for (const auto& [id, code, level, parentId, childCount, open] : rows)
    data.push_back({{"id", id}, {"code", code}, {"text", "t" + code}, {"level", level}, {"parent_id", parentId},
                    {"child_count", childCount}, {"excepand", open}, {"check", 0}});
  return TJson{{"data", data}}.dump();
}

class DataTableClicks : public DataTableTest {
 protected:
  // The cycle after the reply writes the rows into cells, so a test starts with a grid that can be
  // clicked.
  std::shared_ptr<TExcel> loaded(const std::string& desc, const std::string& rows) {
    const auto g = table(desc);
    g->layuiGetListDataCallBack(",", rows);
    cycle();
    return g;
  }
  // A region of the grid known to the registry, as a drawn one is.
  THtmlVcl clickRegion(const std::string& id, THtmlVclClassify kind, std::vector<std::string> values) {
    THtmlVcl v = regionOf(id, "g1", kind);
    // Values beyond what the region can hold are dropped, and slots without a value keep what
    // regionOf gave them.
    for (size_t i = 0; i < values.size() && i < v.value.size(); ++i) v.value[i] = values[i];
    g_htmlVcls->addOrEditVcl(v);
    g_htmlVcls->updateNewUserVclList();
    return v;
  }
  // The row is a grid row: the header is 1, so the first shown row is 2. After settling, a fetch
  // that was answered at once is already in the cells, while a held one leaves the grid pending.
  void expand(TExcel& g, int32_t row) {
    g.clickEvent(clickRegion("g1_excepand_" + std::to_string(row), hvc_excel_cell_tree_excepand, {std::to_string(row), "1"}));
    settle();
  }
  // Draw cycles until no command is left: applied ones post the rebuild and the page call,
  // and the page calls run after the layout pass.
  void settle() {
    // The limit of five cycles keeps a command that posts itself again from hanging the test.
    for (int i = 0; i < 5 && !queued().empty(); ++i) cycle();
  }
  // The check box of a row, in the grid's back list where the draw leaves it.
  void check(TExcel& g, int32_t row, int32_t col = 1) {
    // Row 1 means the header's box, which acts on the whole list; data rows start at 2.
    THtmlVcl v = regionOf("g1_check_" + std::to_string(row), "g1", hvc_excel_cell_checkbox);
    v.value[0] = std::to_string(row), v.value[1] = std::to_string(col);
    g_vcllink.pushToTail(g.ExcelVclBackLink(), v);
    g.clickEvent(v);
    drain();
  }
  // Reads the data list, so rows hidden under a closed parent are included. 0 is unchecked, 1
  // checked and 2 partly checked.
  std::vector<int32_t> checks(TExcel& g) {
    std::vector<int32_t> out;
    for (const TLayuiRow& r : g.getLayuiDataListJsonArray()) out.push_back(layuiRowInt(r.get(), "check"));
    return out;
  }
  // The shown list is read directly from the grid's fields, so the lock is taken here; callers
  // must not depend on holding it already.
  std::vector<int32_t> shownIds(TExcel& g) {
    TExcel::TLock lock(g);
    return ids(g.FLayuiStyle.showdataList);
  }
  // True from the click that sends a child fetch until its answer arrives. While it is set,
  // another row that needs a fetch is refused.
  bool pending(TExcel& g) {
    TExcel::TLock lock(g);
    return g.FExcepandPending;
  }
  size_t callCount(const std::string& name) {
    const auto names = current->callNames();
    return size_t(std::count(names.begin(), names.end(), name));
  }
};

constexpr const char* kTreeTable = "scene=ac_code,row_count=8,cell:[field:code tree:1,field:text]";

TEST_F(DataTableClicks, TextClickColumnRunsItsFunctionAndNeverEdits) {
  const auto g = loaded("row_count=3,cell:[field:code textclick:@OnCodeClick,field:text]",
                        clickRows({{1, "A1", 1, 0, 0, 0}, {2, "", 1, 0, 0, 0}}));
  current->define("OnCodeClick");
  // Loading leaves commands behind; they are dropped so that the first case sees just its own.
  takeQueued();
  struct TCase {
    int32_t row, col;
    std::vector<TGridPage::TCall> calls;
    bool edits;
  };
  const TCase cases[] = {
      {2, 1, {{"OnCodeClick", {"2", "1"}}}, false},
      {3, 1, {}, false},  // an empty cell: nothing runs, still no editing
      {2, 2, {}, true},   // a plain column edits
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    current->clearCalls();
    g->clickEvent(clickRegion("g1_cell_" + std::to_string(c.row) + "_" + std::to_string(c.col), hvc_excel_cell,
                              {std::to_string(c.row), std::to_string(c.col)}));
    EXPECT_EQ(current->calls(), c.calls);
    // Taking the queue also empties it for the next case.
    const auto posted = takeQueued();
    EXPECT_EQ(std::any_of(posted.begin(), posted.end(), [](const TSytleChangeLink& e) { return e.mode == scm_setCellEdit; }),
              c.edits);
    g->noteCellPointerClick(9, 9);  // the next case is no double click
  }
}

TEST_F(DataTableClicks, ExpandingTreeRows) {
  // The source has children for 1 and 2 but none for 3, although 3 is marked as having one. Child
  // 12 differs from the child 11 loaded with the page, which lets the last step tell a fresh fetch
  // from the old row.
  source->sceneRows[cs_ac_code] = {
      sourceRow({{"id", 21}, {"code", "2-21"}, {"text", "t21"}, {"level", 2}, {"parent_id", 2}}),
      sourceRow({{"id", 22}, {"code", "2-22"}, {"text", "t22"}, {"level", 2}, {"parent_id", 2}}),
      sourceRow({{"id", 12}, {"code", "1-12"}, {"text", "t12"}, {"level", 2}, {"parent_id", 1}})};
  // 1 has a loaded child, 2 and 3 must fetch (3 finds nothing new), 4 has no children.
  const auto g = loaded(kTreeTable, clickRows({{1, "1", 1, 0, 1, 0},
                                               {11, "1-11", 2, 1, 0, 0},
                                               {2, "2", 1, 0, 1, 0},
                                               {3, "3", 1, 0, 1, 0},
                                               {4, "4", 1, 0, 0, 0}}));
  current->define("OnExcepand");
  ASSERT_EQ(shownIds(*g), (std::vector<int32_t>{1, 2, 3, 4}));

  expand(*g, 2);  // row 1: its child is loaded, nothing is fetched
  EXPECT_EQ(shownIds(*g), (std::vector<int32_t>{1, 11, 2, 3, 4}));
  EXPECT_TRUE(source->requests().empty());
  expand(*g, 2);  // closing only rebuilds
  EXPECT_EQ(shownIds(*g), (std::vector<int32_t>{1, 2, 3, 4}));
  expand(*g, 5);  // row 4 has no children
  EXPECT_TRUE(source->requests().empty());

  // Answers now wait for release(), so the state between request and answer can be checked.
  source->holdDeliveries = true;
  expand(*g, 3);  // row 2 fetches
  EXPECT_TRUE(pending(*g));
  EXPECT_EQ(source->requests(), (std::vector<std::string>{"child 60 2"}));
  expand(*g, 4);  // row 3 is refused while the fetch runs
  EXPECT_EQ(source->requests().size(), 1u);
  // Index 3 is the row with id 3, because the data list also holds the hidden 11: 1, 11, 2, 3, 4.
  // Had the refused click marked it open, the next click would close it instead of fetching.
  EXPECT_EQ(layuiRowInt(g->getLayuiJsonFromDataListRow(3).get(), "excepand"), 0) << "the refused row stays closed";

  EXPECT_EQ(source->release(), 1);
  // The flag is cleared by the delivery itself, before a draw cycle has shown the new rows.
  EXPECT_FALSE(pending(*g));
  settle();
  EXPECT_EQ(shownIds(*g), (std::vector<int32_t>{1, 2, 21, 22, 3, 4}));
  // The count covers the whole test so far: opening a loaded row, closing it and clicking a
  // childless one called nothing. The one call comes from the fetch that brought rows, and it gets
  // the grid row and column.
  EXPECT_EQ(callCount("OnExcepand"), 1u);
  const auto ran = current->calls();
  EXPECT_NE(std::find(ran.begin(), ran.end(), TGridPage::TCall{"OnExcepand", {"3", "1"}, {}}), ran.end());
  EXPECT_EQ(rowTexts(*g, 4), (std::vector<std::string>{"2-21", "t21"}));

  // A fetch answered late with nothing new clears the flag, rebuilds and calls nothing.
  current->clearCalls();
  // With 21 and 22 shown, the row with id 3 has moved from grid row 4 to 6.
  expand(*g, 6);  // row 3
  EXPECT_TRUE(pending(*g));
  EXPECT_EQ(source->release(), 1);
  EXPECT_FALSE(pending(*g));
  cycle();
  EXPECT_EQ(callCount("OnExcepand"), 0u);
  EXPECT_EQ(shownIds(*g), (std::vector<int32_t>{1, 2, 21, 22, 3, 4}));

  // The next expansion fetches again.
  source->holdDeliveries = false;
  {
    TExcel::TLock lock(*g);
    (*g->FLayuiStyle.dataList[0])["excepand"] = 0;
    // Index 0 is the row with id 1 and index 1 its only loaded child. With that gone, the child
    // mark alone says there is something to fetch.
    g->FLayuiStyle.dataList.erase(g->FLayuiStyle.dataList.begin() + 1);  // row 11 gone: 1 must fetch
  }
  // The data list was edited behind the methods' back, so the shown list must be rebuilt before
  // the next click maps a grid row to it.
  g->LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
  settle();
  expand(*g, 2);
  // The last number of a request is the parent's id.
  EXPECT_EQ(source->requests().back(), "child 60 1");
  EXPECT_FALSE(pending(*g));
  EXPECT_EQ(shownIds(*g), (std::vector<int32_t>{1, 12, 2, 21, 22, 3, 4}));
}

// An unknown scene sends no request, so no answer would come to clear the pending flag. If the
// first click left it set, the second row would be refused.
TEST_F(DataTableClicks, ATableWithoutACacheSceneNeverBlocksExpanding) {
  const auto g = loaded("scene=nosuch,row_count=4,cell:[field:code tree:1]",
                        clickRows({{1, "1", 1, 0, 1, 0}, {2, "2", 1, 0, 1, 0}}));
  source->holdDeliveries = true;  // a request would stay unanswered
  expand(*g, 2);
  EXPECT_FALSE(pending(*g));
  expand(*g, 3);
  EXPECT_FALSE(pending(*g));
  EXPECT_EQ(layuiRowInt(g->getLayuiJsonFromDataListRow(1).get(), "excepand"), 1) << "the second row was not refused";
  EXPECT_TRUE(source->requests().empty());
}

// The page frees its grids and the test drops its own pointer before the answer is released. The
// delivery must still be counted and the commands left over must run without the grid.
TEST_F(DataTableClicks, AGridFreedWithAFetchPendingTakesTheAnswerHarmlessly) {
  source->sceneRows[cs_ac_code] = {sourceRow({{"id", 21}, {"code", "2-21"}, {"level", 2}, {"parent_id", 2}})};
  auto g = loaded(kTreeTable, clickRows({{2, "2", 1, 0, 1, 0}}));
  source->holdDeliveries = true;
  expand(*g, 2);
  current->freeAllExcel();
  g.reset();
  EXPECT_EQ(source->release(), 1);
  drain();
}

// startRow 2 puts the four entries on grid rows 2 to 5. Clicking row 2 closes the first entry, so
// row 3 on the level below gets height 0, while row 5, back on the first level, gets the tree's
// 20.
TEST_F(DataTableClicks, ReportTreeRowsFlipAndReHeight) {
  const auto g = sizedGrid(6, 2);
  {
    TExcel::TLock lock(*g);
    g->FReportTree.active = true;
    g->FReportTree.startRow = 2;
    g->FReportTree.rowHeight = 20;
    g->FReportTree.rows = {{1, 1, true}, {2, 0, false}, {2, 0, false}, {1, 0, false}};
  }
  expand(*g, 2);
  TExcel::TLock lock(*g);
  EXPECT_FALSE(g->FReportTree.rows[0].expand);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(3), 0);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(5), 20);
}

TEST_F(DataTableClicks, CheckColumn) {
  const auto g = loaded("scene=ac_code,row_count=8,cell:[field:code,field:text]",
                        clickRows({{1, "1", 1, 0, 1, 1},
                                   {2, "1-2", 2, 1, 1, 1},
                                   {3, "1-2-3", 3, 2, 0, 0},
                                   {4, "1-4", 2, 1, 0, 0},
                                   {5, "5", 1, 0, 1, 0},
                                   {6, "5-6", 2, 5, 0, 0},
                                   {7, "7", 1, 0, 0, 0}}));
  current->define("OnLayuiCheckBoxChanged");
  {
    TExcel::TLock lock(*g);
    // The area reads left, top, right, bottom: column 1, grid rows 6 to 7.
    g->FGrid.mergeCell({true, 1, 6, 1, 7});  // rows of 5 and 7 (6 is hidden)
  }
  struct TStep {
    const char* name;
    int32_t row;
    std::vector<int32_t> checks;
  };
  // The steps build on each other. After the first, ids 1 to 4 are checked; unchecking grid row 5,
  // which is id 4, turns id 1 to 2 and leaves ids 2 and 3 at 1. Clicking the partly checked id 1
  // then clears the whole branch. Grid row 6 is id 5: it takes along its hidden child 6 and,
  // through the merged area, id 7.
  const TStep steps[] = {
      {"a parent checks its descendants", 2, {1, 1, 1, 1, 0, 0, 0}},
      {"an unchecked child makes its ancestors partly checked", 5, {2, 1, 1, 0, 0, 0, 0}},
      {"a partly checked row becomes unchecked", 2, {0, 0, 0, 0, 0, 0, 0}},
      {"a merged area checks its other rows", 6, {0, 0, 0, 0, 1, 1, 1}},
      {"the header checks every row, shown or not", 1, {1, 1, 1, 1, 1, 1, 1}},
      {"and unchecks them", 1, {0, 0, 0, 0, 0, 0, 0}},
      {"the last checked child makes the parent checked", 5, {1, 1, 1, 1, 0, 0, 0}},
  };
  size_t calls = 0;
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.name);
    // The last step needs ids 2 and 3 checked already, so that checking id 4 completes the parent.
    // The setup is found by the step's name and is lost if the name changes.
    if (std::string(s.name).starts_with("the last")) {
      TExcel::TLock lock(*g);
      for (int32_t k : {1, 2}) (*g->FLayuiStyle.dataList[size_t(k)])["check"] = 1;
    }
    check(*g, s.row);
    EXPECT_EQ(checks(*g), s.checks);
    // One click makes one call, however many rows it changes.
    EXPECT_EQ(callCount("OnLayuiCheckBoxChanged"), ++calls);
  }
}

TEST_F(DataTableClicks, ButtonsIconsAndTheTopEditBox) {
  const auto g = sizedGrid(5, 5);
  for (const char* name : {"OnBtn", "OnDim", "OnPlain"}) current->define(name);
  {
    TExcel::TLock lock(*g);
    TCellButton b;
    b.clickFunction = "OnBtn";
    // Position (2, 3) counted from 0 is the cell the clicks call row 3, column 4. Its button 0 has
    // no function and button 1 has OnBtn.
    g->FGrid.getCellInMain(2, 3, true)->cellButtonlist = {TCellButton(), b};
    g->FGrid.createSnapshot();
  }
  struct TCase {
    THtmlVclClassify kind;
    std::vector<std::string> values;
    std::vector<TGridPage::TCall> calls;
  };
  // The third value is a button's index or an icon's function. A button passes its row alone. An
  // icon passes row and column, then the arguments with blanks trimmed; with an empty row both
  // positions are left out and just the arguments remain. A function the page does not define is
  // not called.
  const TCase cases[] = {
      {hvc_excel_cell_icotextbutton, {"3", "4", "1"}, {{"OnBtn", {"3"}}}},
      {hvc_excel_cell_icotextbutton, {"3", "4", "0"}, {}},  // no function
      {hvc_excel_cell_icotextbutton, {"3", "4", "2"}, {}},  // past the buttons
      {hvc_excel_cell_icotextbutton, {"3", "4", "excepand"}, {}},
      {hvc_excel_cell_userdimico, {"3", "4", "OnDim( a , b)"}, {{"OnDim", {"3", "4", "a", "b"}}}},
      {hvc_excel_cell_userdimico, {"", "4", "OnDim(a)"}, {{"OnDim", {"a"}}}},
      {hvc_excel_cell_userdimico, {"3", "4", "OnPlain"}, {{"OnPlain", {"3", "4"}}}},
      {hvc_excel_cell_userdimico, {"3", "4", "OnMissing(x)"}, {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.values[2]);
    current->clearCalls();
    // The counter gives each case a region id of its own, so no case reuses the region of an
    // earlier one.
    g->clickEvent(clickRegion("g1_btn_" + std::to_string(n++), c.kind, c.values));
    EXPECT_EQ(current->calls(), c.calls);
  }

  takeQueued();
  g->clickTopEditCellText();
  EXPECT_TRUE(takeQueued().empty()) << "no selection";
  // The selection runs from column 4, row 3 to column 5, row 3. The edit must open on its top left
  // cell, and the command carries the row first: 3, then 4.
  g->setSelectAreaValue({true, 4, 3, 5, 3});
  g->clickEvent(clickRegion("g1_topEdit_celltext", hvc_excel_topEdit_celltext, {}));
  const auto posted = takeQueued();
  const auto edit = std::find_if(posted.begin(), posted.end(), [](const TSytleChangeLink& e) { return e.mode == scm_setCellEdit; });
  ASSERT_NE(edit, posted.end());
  EXPECT_EQ(edit->DomID, "g1");
  EXPECT_EQ(edit->int32[0], 3);
  EXPECT_EQ(edit->int32[1], 4);
  EXPECT_TRUE(edit->bool_[0]);
}

TEST_F(DataTableClicks, SelectionAreaTests) {
  const auto g = sizedGrid(6, 4);
  TExcelGridEntry entry(g);
  struct TCase {
    TIntegerArea area;
    int32_t at;
    bool cell, row, col;  // cell (at, at); row at; column at
  };
  // The grid has 6 rows and 4 columns. A row counts as selected when the area spans columns 1 to
  // 4, and a column when it spans rows 1 to 6; so with the area 2,2 to 3,3 the cell (2, 2) is
  // inside but neither its row nor its column is. The cell test does need the flag, unlike the row
  // test.
  const TCase cases[] = {
      {{true, 2, 2, 3, 3}, 2, true, false, false},
      {{true, 2, 2, 3, 3}, 4, false, false, false},
      {{false, 2, 2, 3, 3}, 2, false, false, false},
      {{true, 1, 2, 4, 3}, 3, true, true, false},   // whole rows 2 to 3
      {{false, 1, 2, 4, 3}, 2, false, true, false},  // the flag is not read
      {{true, 2, 1, 3, 6}, 3, true, false, true},   // whole columns 2 to 3
      {{true, 2, 1, 3, 6}, 4, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.area.left) + "," + std::to_string(c.area.top) + " at " + std::to_string(c.at));
    g->setSelectAreaValue(c.area);
    EXPECT_EQ(g->cellInArea(c.at, c.at), c.cell);
    // Passing the area must give the same answer as the stored selection.
    EXPECT_EQ(g->cellInArea(c.at, c.at, c.area), c.cell);
    EXPECT_EQ(entry.RowIndexInSelectArea(c.at), c.row);
    EXPECT_EQ(entry.ColIndexInSelectArea(c.at), c.col);
  }
}
}  // namespace

namespace {
// A suite name of its own lets a test filter run the threaded test apart from the others.
class DataTableClickThreads : public DataTableClicks {};

// One thread delivers answers, one clicks and one edits like a page script, while the test's own
// thread runs the draw cycles. The order of events is open, so the checks at the end hold for
// every order: no fetch is left pending and no child is stored twice.
TEST_F(DataTableClickThreads, FetchesClicksEditsAndDrawCyclesMeetWithoutARace) {
  auto& children = source->sceneRows[cs_ac_code];
  for (int32_t parent = 1; parent <= 4; ++parent)
    for (int32_t k = 1; k <= 3; ++k)
      children.push_back(sourceRow({{"id", parent * 10 + k},
                                    {"code", std::to_string(parent) + "-" + std::to_string(parent * 10 + k)},
                                    {"level", 2},
                                    {"parent_id", parent}}));
  const auto g = loaded(kTreeTable, clickRows({{1, "1", 1, 0, 1, 0}, {2, "2", 1, 0, 1, 0}, {3, "3", 1, 0, 1, 0},
                                               {4, "4", 1, 0, 1, 0}}));
  std::vector<THtmlVcl> expanders, boxes;
  // The regions are registered before the threads start, so the clicking thread just uses them.
  for (int32_t row = 2; row <= 5; ++row) {
    expanders.push_back(clickRegion("g1_excepand_" + std::to_string(row), hvc_excel_cell_tree_excepand,
                                    {std::to_string(row), "1"}));
    THtmlVcl box = regionOf("g1_check_" + std::to_string(row), "g1", hvc_excel_cell_checkbox);
    box.value[0] = std::to_string(row), box.value[1] = "1";
    g_vcllink.pushToTail(g->ExcelVclBackLink(), box);
    boxes.push_back(box);
  }
  // Held answers are delivered by release() on the cache thread and not inside the click that
  // asked for them.
  source->holdDeliveries = true;
  constexpr int kRounds = 120;
  // Counts the threads still working. The main thread keeps cycling until it reaches 0 and then
  // joins them.
  std::atomic<int> running{3};
  std::thread cache([&] {
    for (int i = 0; i < kRounds; ++i) {
      source->release();
      std::this_thread::yield();
    }
    --running;
  });
  std::thread clicks([&] {
    for (int i = 0; i < kRounds; ++i) {
      g->clickEvent(expanders[size_t(i) % expanders.size()]);
      // Stepping by 3 walks the four boxes as 0, 3, 2, 1 against the expanders' 0, 1, 2, 3, so a
      // round often checks one row and opens another.
      g->clickEvent(boxes[size_t(i * 3) % boxes.size()]);
    }
    --running;
  });
  std::thread script([&] {
    for (int i = 0; i < kRounds; ++i) {
      g->setLayuiFieldValueToDataListRow(i % 4, "text", "s" + std::to_string(i));
      (void)g->getLayuiFieldValueFromShowListRow(i % 6, "code", "");
      // Even rounds ask for a rebuild of the shown list, odd rounds for a plain rewrite of the
      // cells.
      g->LayuiShowDataListSetToCellInfo(-1, nullptr, false, i % 2 == 0);
    }
    --running;
  });
  while (running.load() > 0) cycle();
  cache.join();
  clicks.join();
  script.join();
  // The hold is lifted after the joins, so what is still requested while settling is answered
  // directly. The loop then delivers what was held back until nothing remains.
  source->holdDeliveries = false;
  while (source->release() > 0) settle();
  settle();
  EXPECT_FALSE(pending(*g)) << "every fetch answered";
  // Four parents with three children each make 16 rows at most; more would mean that children were
  // added twice.
  EXPECT_LE(g->getLayuiDataListCount(), 16);
}
}  // namespace

namespace {
// The cache suite's book, run inside a grid test.
struct TClickBook : ViewsTest {
  using ViewsTest::SetUp;
  using ViewsTest::TearDown;
  using ViewsTest::openTheBook;
  using ViewsTest::chart;
  using ViewsTest::bodyOf;
  using ViewsTest::tick;
  using ViewsTest::indexRow;
  // The fixture serves as a plain member and is not run as a test, so an empty body is enough to
  // make the type constructible.
  void TestBody() override {}
};

class DataTableClickBook : public DataTableClicks {
 protected:
  // The grid fixture is set up first and its cache source then taken out, before the book opens
  // and gets its chart and the bodies of accounts 1 to 9. TearDown goes the other way round.
  void SetUp() override {
    DataTableClicks::SetUp();
    setLayuiCacheSource(nullptr);  // the engine and views themselves
    book.SetUp();
    book.openTheBook();
    book.chart();
    for (int32_t id = 1; id <= 9; ++id) book.bodyOf(cs_ac_code, id, "I" + std::to_string(id));
  }
  void TearDown() override {
    book.TearDown();
    DataTableClicks::TearDown();
  }
  TClickBook book;
};

TEST_F(DataTableClickBook, ExpandingAnAccountFetchesItsChildrenThroughTheEngine) {
  // Without load_all_tree the first page leaves out the children: 3 and 4 under account 2 are
  // missing, though its child mark is set.
  const auto g = table("scene=ac_code,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]");
  book.tick();
  settle();
  current->define("OnExcepand");
  TLayuiRows rows = g->getLayuiDataListJsonArray();
  ASSERT_EQ(ids(rows), (std::vector<int32_t>{1, 2, 5, 6, 7, 8}));
  ASSERT_EQ(layuiRowInt(rows[1].get(), "child_count"), 1);
  expand(*g, 3);  // 1002
  EXPECT_TRUE(pending(*g)) << "the engine's worker answers";
  // The answer does not come within the click's own cycles; the book's tick and the cycles after
  // it bring the rows in and clear the flag.
  book.tick();
  settle();
  EXPECT_FALSE(pending(*g));
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(rowTexts(*g, 4), (std::vector<std::string>{"100201", "工商银行"}));
  EXPECT_EQ(rowTexts(*g, 5), (std::vector<std::string>{"100202", "建设银行"}));
  EXPECT_EQ(callCount("OnExcepand"), 1u);
}

TEST_F(DataTableClickBook, InsertingAnAccountFillsItsSiblingsThroughTheEngine) {
  TLogCapture log;
  const auto g = table("scene=ac_code,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]");
  book.tick();
  settle();
  ASSERT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{1, 2, 5, 6, 7, 8}));
  // The new account's siblings 3 and 4 are not loaded yet. Inserting it must fetch them as well,
  // or the parent would show the new child alone and look complete.
  g->LayuiTableInsertRow(R"({"id":10,"code":"100203","title":"农业银行","level":2,"parent_id":2})", true, false, false);
  book.tick();
  settle();
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{1, 2, 3, 4, 10, 5, 6, 7, 8}));
  EXPECT_EQ(rowTexts(*g, 4), (std::vector<std::string>{"100201", "工商银行"}));
  // Under the header come 1, 2, 3 and 4, so the new account lands on grid row 6, after its
  // siblings in code order.
  EXPECT_EQ(rowTexts(*g, 6), (std::vector<std::string>{"100203", "农业银行"}));
  const auto fills = log.On("科目树插入");
  ASSERT_EQ(fills.size(), 2u);
  // The second log line carries the number of siblings filled in, here 2 for ids 3 and 4.
  EXPECT_NE(fills[1].find("补了几条兄弟=2"), std::string::npos) << fills[1];
}
}  // namespace

namespace {
TEST_F(DataTableClickBook, CodeTypeRootsOverTheEngine) {
  // The two types become root rows with their ids negated, -1 and -2, and the header value shows
  // as the code text. Accounts 7 and 8 fall under neither root and stay at the top level.
  book.indexRow(cs_ac_code_type, "I1|E4001|T资产类|header:1|fx:1");
  book.indexRow(cs_ac_code_type, "I2|E4002|T负债类|header:2");
  const auto g = table("scene=ac_code,code_type_root=1,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]");
  settle();
  ASSERT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{-1, -2, 7, 8}));
  EXPECT_TRUE(g->layuiCodeTreeAlreadyOpen());
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"1", "资产类"}));
  // Grid row 2 is the root -1. Its accounts 1, 2 and 5 arrive through the engine and are placed
  // right below it; the other root stays closed, so account 6 is not loaded.
  expand(*g, 2);
  book.tick();
  settle();
  EXPECT_FALSE(pending(*g));
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{-1, 1, 2, 5, -2, 7, 8}));
  // Index 2 is account 2, after the root and account 1. It keeps account level 1 although it now
  // sits below a root row.
  EXPECT_EQ(layuiRowInt(g->getLayuiJsonFromDataListRow(2).get(), "ac_level"), 1);
  EXPECT_EQ(layuiRowInt(g->getLayuiJsonFromDataListRow(2).get(), "child_count"), 1) << "1002 has accounts below";
  EXPECT_EQ(rowTexts(*g, 4), (std::vector<std::string>{"1002", "银行存款"}));
}
}  // namespace
