// The deferred setters (posted, then applied by the draw thread), the element's style keys
// and the grid steps of a draw cycle.
#include <filesystem>

#include "grid_fixture.h"
#include "net/wire.h"
#include "runtime/file_replace.h"
#include "support/temp_dir.h"

namespace {

// Drives the grid through its command queue and checks what each step leaves behind. A setter
// posts one record and leaves the grid as it was; drain() then applies the queue, changes the
// table or scroller, sets account flags and returns a level. Style keys are read from element,
// class and parent by parseExcelStyleCode(), and page calls collect on the grid until a cycle
// start clears them. Queue, DOM tree, excel manager and report driver factory are shared, so tests
// start from freshGrid() or from elements with new ids, and one that sets the factory resets it.
class GridCommands : public GridTest {
 protected:
  // A fresh 10 x 5 grid "g1" on "main.html", 400 x 300, accounted once, flags cleared.
  std::shared_ptr<TExcel> freshGrid() {
    // A page that is already open is reused. Its grids are freed next, so "g1" is the only grid on
    // it and a record whose key has an empty grid part still lands there.
    if (!current) openPage("main.html");
    current->freeAllExcel();
    const auto grid = bind("g1");
    grid->FGrid.initTable(1, 10, 5);
    grid->FGrid.createSnapshot();
    cycle();
    // Order matters: the cycle may leave flags and records of its own, so the flags are reset and
    // the queue is emptied only after it. Otherwise a test would count them as effects of its own
    // command.
    grid->InitExcelStyleAccount();
    takeQueued();
    return grid;
  }
  // Holds the values the setters below can alter, including row 3 and column 2, which the height
  // and width cases change. The defaulted comparison covers all seven, so one check shows that
  // posting altered none of them.
  struct TState {
    int32_t rows, cols, fixedRows, fixedCols, height3, width2, posV;
    bool operator==(const TState&) const = default;
  };
  static TState state(TExcel& g) {
    TExcelTable& t = g.FGrid;
    return {t.getRowCountInMain(),      t.getColCountInMain(),     t.getFixedRowsInMain(),
            t.getFixedLeftColsInMain(), t.getRowHeightInMain(3),   t.getColWidthInMain(2),
            g.FExcelStyle.b.ScrollerV.FScrollPos};
  }
};

// Flag sets as the table below names them.
constexpr auto Bits = StatusBits;
// Expected by the three scrolling cases alike, whether the move comes from a row number, a pixel
// distance or a cell that must come into view.
const TStyleAccountStatuss kScrollY = kExcelScrollYFlags;

// Each table row goes through the same two phases. After post() the grid must be unchanged and the
// queue must hold exactly one record with the listed fields; after drain() the change, the
// returned level and the full flag set must match.
TEST_F(GridCommands, DeferredSettersPostTheirRecordAndApplyOnTheDrawThread) {
  TTempDir dir;
  const std::string file = dir.file("t.wqf");
  {
    // A 4 x 3 table file for the open command.
    const auto g = freshGrid();
    // The file gets 4 x 3 cells, unlike the 10 x 5 of a fresh grid, so a row count of 4 after the
    // open command can only come from the file.
    g->FGrid.initTable(1, 4, 3);
    TMemoryStream ms;
    ASSERT_TRUE(g->FGrid.writeWqfStream(file, 0, ms));
    const TBytes& b = ms.Bytes();
    // An empty string means success, here and for OpenWqfFile below; any other text would be shown
    // as the failure.
    ASSERT_EQ(ReplaceFileDurably(file, std::string(b.begin(), b.end())), "");
  }
  // Declared ahead of the table because the nextTick entry captures it by reference, both in the
  // posted callback and in its check.
  bool ticked = false;
  struct TCase {
    const char* name;
    std::function<void(TExcel&)> post;
    TSytleChangeLinkMode mode;
    bool withDomID;
    std::string key;  // as the queue holds it
    // Slots not listed are zero and are compared too: {20} also demands that the other three
    // integers of the record stay 0.
    std::array<int32_t, 4> ints;
    std::function<void(TExcel&)> check;
    // The exact set, not a minimum. An empty set is a real expectation: setting the same row
    // count, or a column width, must leave no flag behind.
    TStyleAccountStatuss flags;
    // What drain() returns for this command alone: 0, 1 for the fixed row and column counts, 2 for
    // opening a file.
    int32_t level;
  };
  // Key is page, bar, grid id. Records posted without a DomID carry an empty grid part, as the row
  // and column deletions and scrollToRow do.
  const std::string own = "main.html|g1", first = "main.html|";
  // Scroll positions follow from the 300 px view and rows of 40 px. Row 8 ends at 7 * 40 + 40 =
  // 320, and with 2 px more the position is 322 - 300 = 22. For row 10 the expected position is 10
  // * 40 - 300 = 100, the end of the content without the extra 2 px.
  const TCase cases[] = {
      {"setRows", [](TExcel& g) { g.setRows(20); }, scm_setRows, true, own, {20},
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getRowCountInMain(), 20); }, Bits({esas_rowsChange}), 0},
      {"setRows same count", [](TExcel& g) { g.setRows(10); }, scm_setRows, true, own, {10},
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getRowCountInMain(), 10); }, 0, 0},
      {"setCols", [](TExcel& g) { g.setCols(7); }, scm_setCols, true, own, {7},
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getColCountInMain(), 7); }, Bits({esas_colsChange}), 0},
      {"setFixedRows", [](TExcel& g) { g.setFixedRows(2); }, scm_setFixedRows, true, own, {2},
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getFixedRowsInMain(), 2); },
       Bits({esas_indexTopLeft, esas_indexLeft, esas_FixedRowsChange, esas_cellTopLeft, esas_cellTop, esas_cellLeft,
             esas_cellBottomRight}),
       1},
      {"setFixedCols", [](TExcel& g) { g.setFixedCols(1); }, scm_setFixedCols, true, own, {1},
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getFixedLeftColsInMain(), 1); },
       Bits({esas_indexTopLeft, esas_indexTop, esas_FixedColsChange, esas_cellTopLeft, esas_cellTop, esas_cellLeft,
             esas_cellBottomRight}),
       1},
      {"setOneRowHeight", [](TExcel& g) { g.setOneRowHeight(3, 55); }, scm_setOneRowHeight, true, own, {3, 55},
       [](TExcel& g) {
         EXPECT_EQ(g.FGrid.getRowHeightInMain(3), 55);
         // A new row height moves every row below it, so the vertical scroller must not go on
         // using what it cached for the old heights.
         EXPECT_FALSE(g.FExcelStyle.b.ScrollerV.FCacheValid);
       },
       Bits({esas_indexLeft, esas_FixedRowHeightChange, esas_cellLeft, esas_cellBottomRight}), 0},
      {"setOneColWidth", [](TExcel& g) { g.setOneColWidth(2, 120); }, scm_setOneColWidth, true, own, {2, 120},
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getColWidthInMain(2), 120); }, 0, 0},
      // What follows a deleted row or column moves: it is all laid out and painted again.
      {"deleteRow", [](TExcel& g) { g.deleteRow(1); }, scm_deleterow, false, first, {1},
       [](TExcel& g) {
         EXPECT_EQ(g.FGrid.getRowCountInMain(), 9);
         EXPECT_FALSE(g.FExcelStyle.b.ScrollerV.FCacheValid);
       },
       Bits({esas_indexTopLeft, esas_indexLeft, esas_rowsChange, esas_cellTopLeft, esas_cellTop, esas_cellLeft,
             esas_cellBottomRight}),
       0},
      {"deleteCol", [](TExcel& g) { g.deleteCol(1); }, scm_deletecol, false, first, {1},
       [](TExcel& g) {
         EXPECT_EQ(g.FGrid.getColCountInMain(), 4);
         // Removing a column touches the horizontal scroller's cache, where the row case above
         // looks at the vertical one.
         EXPECT_FALSE(g.FExcelStyle.b.ScrollerH.FCacheValid);
       },
       Bits({esas_indexTopLeft, esas_indexTop, esas_colsChange, esas_cellTopLeft, esas_cellTop, esas_cellLeft,
             esas_cellBottomRight}),
       0},
      {"scrollToRow", [](TExcel& g) { g.scrollToRow(8); }, scm_scrollToRow, false, first, {8},
       [](TExcel& g) { EXPECT_EQ(g.FExcelStyle.b.ScrollerV.FScrollPos, 7 * 40 + 40 + 2 - 300); }, kScrollY, 0},
      {"userScrollExcelByPx", [](TExcel& g) { g.userScrollExcelByPx(1, 30); }, scm_scrollV, true, own, {},
       [](TExcel& g) { EXPECT_EQ(g.FExcelStyle.b.ScrollerV.FScrollPos, 30); }, kScrollY, 0},
      {"CellNeedDrawOnVcl", [](TExcel& g) { g.CellNeedDrawOnVcl(10, 2); }, scm_CellNeedDrawOnVcl, true, own,
       {10, 2, 2, 10}, [](TExcel& g) { EXPECT_EQ(g.FExcelStyle.b.ScrollerV.FScrollPos, 100); }, kScrollY, 0},
      {"nextTick", [&](TExcel& g) { g.nextTick([&] { ticked = true; }); }, scm_nexttick, true, own, {},
       [&](TExcel&) { EXPECT_TRUE(ticked); }, 0, 0},
      {"OpenWqfFile", [&](TExcel& g) { EXPECT_EQ(g.OpenWqfFile(file, false), ""); }, scm_openWqfFile, true, own, {},
       [](TExcel& g) {
         EXPECT_EQ(g.FGrid.getRowCountInMain(), 4);
         // Read through the grid as well as through its table, so both must have switched to the
         // opened file.
         EXPECT_EQ(g.Rows(), 4);
       },
       Bits({esas_size, esas_indexShowHide, esas_indexTopLeft, esas_indexTop, esas_indexLeft, esas_rowsChange,
             esas_colsChange, esas_scroolX, esas_scroolY, esas_cellTopLeft, esas_cellTop, esas_cellLeft,
             esas_cellBottomRight}),
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own grid, so no count, flag or scroll position carries over from the
    // case before.
    const auto grid = freshGrid();
    const TState before = state(*grid);
    c.post(*grid);
    EXPECT_EQ(state(*grid), before) << "posting changes nothing";
    // queued() only looks: the record stays in the queue and the drain() below still applies it.
    const std::vector<TQueued> posted = queued();
    // Must stop the test on failure, since the next line takes element 0.
    ASSERT_EQ(posted.size(), 1u);
    const TSytleChangeLink& r = posted[0].command;
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.DomID, c.withDomID ? "g1" : "");
    EXPECT_EQ(r.excelKey, c.key);
    for (size_t i = 0; i < c.ints.size(); ++i) EXPECT_EQ(r.int32[i], c.ints[i]) << "int32[" << i << "]";
    if (c.mode == scm_openWqfFile) {
      EXPECT_EQ(r.strArr[0], file);
      EXPECT_FALSE(r.bool_[0]);
    }
    // A tick callback needs two drains. The first returns 0, puts the record back and leaves
    // ticked false; the drain that all cases share then runs it.
    if (c.mode == scm_nexttick) {
      EXPECT_EQ(r.runRef, 1);
      EXPECT_EQ(drain(), 0);  // queued again for the next cycle
      EXPECT_FALSE(ticked);
    }
    EXPECT_EQ(drain(), c.level);
    c.check(*grid);
    // Compared as text so that a mismatch names the flags instead of showing two numbers.
    EXPECT_EQ(StyleAccountStatusText(grid->FExcelStyle.b.accountStatus.get()), StyleAccountStatusText(c.flags));
  }
}

TEST_F(GridCommands, ModesWithoutAnActionChangeNothing) {
  const auto grid = freshGrid();
  const TState before = state(*grid);
  for (TSytleChangeLinkMode mode : {scm_excel_begin, scm_rePaintColRowSizeLine, scm_ExcelFree, scm_accountinfoBegin,
                                    scm_loadCellDataFromExcel, scm_excel_end}) {
    // The record is handed straight to the grid, without the queue, so the 0 is the grid's own
    // answer for that mode.
    TSytleChangeLink c;
    c.mode = mode;
    // A non-zero argument makes a wrongly handled mode visible: taken as a count or a size it
    // would alter the state compared below.
    c.int32[0] = 3;
    EXPECT_EQ(grid->runStyleChangeLink(c), 0) << int(mode);
  }
  EXPECT_EQ(state(*grid), before);
  EXPECT_EQ(grid->FExcelStyle.b.accountStatus.get(), 0u);
  // A command for a page or grid that is not there is dropped.
  TSytleChangeLink lost;
  lost.mode = scm_setRows;
  lost.int32[0] = 2;
  // The two ways to miss: first the page in the key is not open, then the page is open but has no
  // such grid. Either record, if applied to "g1", would cut it from 10 rows to 2.
  lost.excelKey = "closed.html|g1";
  pageHostPostStyleChange(lost);
  lost.excelKey = "main.html|nogrid";
  pageHostPostStyleChange(lost);
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(state(*grid), before);
}

TEST_F(GridCommands, StyleKeysOfTheElementItsClassesAndAncestors) {
  openPage("main.html");
  // A class known to the page brings its own keys. They apply to an element carrying the class,
  // separately from what the parent's style passes down.
  current->classes["gridcls"] = {{"show-toolbar", "1"}, {"fixed-cols", "2"}};
  // Builds one parent and one grid element per case: own goes on the element, ancestor on its
  // parent, classes on the element, and layui switches data-table mode on before the keys are
  // read.
  struct TCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> own, ancestor;
    std::vector<std::string> classes;
    bool layui;
    std::function<void(TExcel&)> check;
  };
  const auto b = [](TExcel& g) -> PTExcelStyleBase& { return g.FExcelStyle.b; };
  // Expected counts are to be read against the starting 5 fixed rows, 4 left and 0 right columns.
  // "fixed-rows: 3" turns 5 into 3, an absent key keeps the 4, and with no key in data-table mode
  // the 5 becomes the 2 header rows.
  const TCase cases[] = {
      {"own flag", {{"show-index", "1"}}, {}, {}, false, [&](TExcel& g) { EXPECT_TRUE(b(g).showIndex); }},
      {"only exactly 1", {{"show-index", "true"}, {"show-topedit", "01"}}, {}, {}, false,
       [&](TExcel& g) { EXPECT_FALSE(b(g).showIndex || b(g).showTopEdit); }},
      {"inherited by a plain grid", {}, {{"show-index", "1"}, {"show-topedit", "1"}}, {}, false,
       [&](TExcel& g) { EXPECT_TRUE(b(g).showIndex && b(g).showTopEdit); }},
      {"not by a layui-table class", {}, {{"show-index", "1"}}, {" LAYUI-TABLE "}, false,
       [&](TExcel& g) { EXPECT_FALSE(b(g).showIndex); }},
      {"not in data-table mode", {}, {{"show-toolbar", "1"}}, {}, true,
       [&](TExcel& g) { EXPECT_FALSE(b(g).showToolBar); }},
      {"a class counts always", {}, {}, {"gridcls"}, true,
       [&](TExcel& g) {
         EXPECT_TRUE(b(g).showToolBar);
         // The class's 2 replaces the 4 set beforehand, although data-table mode is on and would
         // ignore show-toolbar from the parent.
         EXPECT_EQ(g.FGrid.getFixedLeftColsInMain(), 2);
       }},
      {"scroll bars inherit in every mode", {}, {{"show-vscroller", "1"}, {"show-sheelname", "1"}}, {}, true,
       [&](TExcel& g) { EXPECT_TRUE(b(g).showVScroller && b(g).showSheelNameBar && !b(g).showHScroller); }},
      {"scroller status", {{"v-scroller-status", " Normal "}, {"h-scroller-status", "visible"}}, {}, {}, false,
       [&](TExcel& g) {
         // Blanks and upper case in the value do not matter; "visible" in the other key ends as
         // ss_autohide.
         EXPECT_EQ(b(g).vscrollerStatus, ss_Normal);
         EXPECT_EQ(b(g).hscrollerStatus, ss_autohide);
       }},
      {"show-not-data outside data-table mode", {{"show-not-data", "1"}}, {}, {}, false,
       [](TExcel& g) { EXPECT_FALSE(g.FLayuiStyle.showNotData); }},
      {"show-not-data in data-table mode", {{"show-not-data", "1"}}, {}, {}, true,
       [](TExcel& g) { EXPECT_TRUE(g.FLayuiStyle.showNotData); }},
      {"show-not-data is not inherited", {}, {{"show-not-data", "1"}}, {}, true,
       [](TExcel& g) { EXPECT_FALSE(g.FLayuiStyle.showNotData); }},
      {"fixed counts", {{"fixed-rows", "3"}}, {{"fixed-right-cols", "1"}}, {}, false,
       [](TExcel& g) {
         EXPECT_EQ(g.FGrid.getFixedRowsInMain(), 3);
         EXPECT_EQ(g.FGrid.getFixedRightColsInMain(), 1);
         EXPECT_EQ(g.FGrid.getFixedLeftColsInMain(), 4) << "absent: unchanged";
       }},
      {"negative and unparsable counts", {{"fixed-rows", "-3"}, {"fixed-cols", "abc"}}, {}, {}, false,
       [](TExcel& g) {
         // A key that is present but unusable gives 0. It does not fall back to the earlier 5 and
         // 4, as an absent key would.
         EXPECT_EQ(g.FGrid.getFixedRowsInMain(), 0);
         EXPECT_EQ(g.FGrid.getFixedLeftColsInMain(), 0);
       }},
      {"absent rows in data-table mode: the header rows", {}, {}, {}, true,
       [](TExcel& g) { EXPECT_EQ(g.FGrid.getFixedRowsInMain(), 2); }},
      {"toolbar text is the element's own", {{"top-tool-button", "save|open"}}, {{"top-tool-button", "x"}}, {}, false,
       [](TExcel& g) { EXPECT_EQ(g.FExcelStyle.TopToolIcoButton, "save|open"); }},
      {"toolbar text not inherited", {}, {{"top-tool-button", "x"}}, {}, false,
       [](TExcel& g) { EXPECT_EQ(g.FExcelStyle.TopToolIcoButton, ""); }},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // top is built before n++ runs, because declarators are initialised from left to right: the
    // first case gets "top0" and "g0". New ids keep styles of earlier cases out of later ones.
    const std::string top = "top" + std::to_string(n), id = "g" + std::to_string(n++);
    TDom* up = element(top, "div");
    for (const auto& [k, v] : c.ancestor) up->addCurStyle(k, v);
    TDom* el = element(id, "excel", top);
    for (const auto& [k, v] : c.own) el->addCurStyle(k, v);
    for (const std::string& cls : c.classes) el->addClassName(cls);
    const auto grid = bind(id);
    grid->FGrid.initTable(1, 10, 6);
    // Non-zero row and left column counts let the checks tell an untouched value from one reset to
    // 0.
    grid->FGrid.setFixedRowColCountInMain(5, 4, 0);
    grid->FLayuiStyle.enable = c.layui;
    // Set in every case, but only expected to act where layui is true and no fixed-rows key is
    // found.
    grid->FLayuiStyle.header_rows = 2;
    // Called last, once the element's styles, the table size and the mode are in place, since its
    // result depends on all of them.
    grid->parseExcelStyleCode();
    c.check(*grid);
  }
  // An element gone from the tree leaves the settings alone.
  const auto grid = gridOf("g0");
  // "g0" had show-index 1 in the first case. With the element removed and the field put to false,
  // a parse that still reached the old style would turn it true again.
  g_domTree.deleteChildNodeAndSelf("g0");
  grid->FExcelStyle.b.showIndex = false;
  grid->parseExcelStyleCode();
  EXPECT_FALSE(grid->FExcelStyle.b.showIndex);
}

TEST_F(GridCommands, ACycleStartsWithoutFlagsOrPendingCalls) {
  const auto grid = freshGrid();
  // One leftover of each kind is planted, a flag and a page call, and the manager's cycle start
  // has to clear both.
  grid->FExcelStyle.b.accountStatus.add(esas_size);
  TSytleChangeLink call;
  call.mode = scm_callJsFunction;
  call.strArr[0] = "OnX";
  grid->runStyleChangeLink(call);
  ASSERT_EQ(grid->pendingPageCalls().size(), 1u);
  ExcelManager()->InitExcelStyleAccount();
  EXPECT_EQ(grid->FExcelStyle.b.accountStatus.get(), 0u);
  EXPECT_TRUE(grid->pendingPageCalls().empty());
}

TEST_F(GridCommands, EqualPageCallsQueuedInOneCycleRunOnce) {
  const auto grid = freshGrid();
  // Equality covers the whole entry, name and arguments: the second "OnExcepand|3|1" is dropped,
  // "OnExcepand|3|2" stays, and the order is that of first posting.
  for (const char* entry : {"OnExcepand|3|1", "OnExcepand|3|1", "OnExcepand|3|2", "OnX"}) {
    TSytleChangeLink c;
    c.mode = scm_callJsFunction;
    // The DomID alone leads the record to the grid here; excelKey is left empty.
    c.DomID = "g1";
    c.strArr[0] = entry;
    pageHostPostStyleChange(c);
  }
  drain();
  EXPECT_EQ(grid->pendingPageCalls(), (std::vector<std::string>{"OnExcepand|3|1", "OnExcepand|3|2", "OnX"}));
}

TEST_F(GridCommands, TheAfterLayoutStepRunsThePendingCallsThenEndsThePageRing) {
  const auto grid = freshGrid();
  // "OnMissing", queued below, is deliberately not defined, so it must be skipped without stopping
  // the rest.
  for (const char* name : {"OnLayuiPageChanged", "OnRefresh", "OnPair"}) current->define(name);
  std::vector<std::string> seen;
  current->onCall = [&](const std::string& name, const std::vector<std::string>&) {
    // Adds the latest progress entry to each name, which makes the order of page calls against the
    // end of the progress visible in one list.
    seen.push_back(name + (progress.empty() ? "" : " after " + progress.back()));
  };
  grid->FLayuiPageProgressId = 7;
  grid->FLayuiRepaintAfterDataUpdated = true;
  // Entries are split at the bars. "OnPair|a|" yields two arguments, "a" and an empty one, because
  // the trailing bar still opens an argument.
  for (const char* entry : {"OnLayuiPageChanged|2|20", "OnRefresh", "OnPair|a|", "OnMissing|1"}) {
    TSytleChangeLink c;
    c.mode = scm_callJsFunction;
    c.strArr[0] = entry;
    grid->runStyleChangeLink(c);
  }
  ExcelManager()->accountAfter();
  EXPECT_EQ(current->calls(), (std::vector<TGridPage::TCall>{{"OnLayuiPageChanged", {"2", "20"}, {}},
                                                             {"OnRefresh", {}, {}},
                                                             {"OnPair", {"a", ""}, {}}}));
  // Progress 7 ends between the calls: OnLayuiPageChanged still sees an empty progress list, while
  // the two after it find "end 7".
  EXPECT_EQ(seen, (std::vector<std::string>{"OnLayuiPageChanged", "OnRefresh after end 7", "OnPair after end 7"}));
  EXPECT_EQ(grid->FLayuiPageProgressId.load(), 0u);
  // Four includes the undefined OnMissing: running the calls does not take them off the list.
  EXPECT_EQ(grid->pendingPageCalls().size(), 4u) << "emptied only by the next cycle's start";
  // The data update's rewrite of every shown row is posted for the next cycle.
  const std::vector<TQueued> posted = queued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].command.mode, scm_LayuiShowDataListSetToCellInfo);
  EXPECT_EQ(posted[0].command.int32[0], -1);
  EXPECT_EQ(posted[0].command.int32[1], 0);
  EXPECT_EQ(posted[0].command.strArr[1], "main.html|g1");
  // Cleared once the rewrite is posted, so the same data update is not posted again in a later
  // cycle.
  EXPECT_FALSE(grid->FLayuiRepaintAfterDataUpdated);
}

// The report object gets the plug-in table callback; without one the command does nothing.
TEST_F(GridCommands, ThePlusTableCallbackGoesToTheReportObject) {
  struct TDriver : TExcelReportDriver {
    // A plain pointer to the test's own log, filled in by the factory; it has to be set before the
    // driver's methods run.
    std::vector<std::string>* log;
    void AccountPlusTableCallBack(TExcel& g, const std::string& a, const std::string& b,
                                  const std::string& c) override {
      log->push_back(g.excelDomID() + ":" + a + "," + b + "," + c);
    }
    void clearWorkPeriodEvalCache() override { log->push_back("clear"); }
    void releaseWorkPeriodSnapCtx() override { log->push_back("release"); }
  };
  // Bound while no factory is set, so this grid has no report object. The command still returns
  // level 2, as it does with one.
  const auto plain = freshGrid();
  plain->AccountPlusTableCallBack("f", "s", "d");
  EXPECT_EQ(drain(), 2);
  std::vector<std::string> log;
  // Has to be in place before "r1" is bound, so that this grid gets the logging driver.
  SetExcelReportDriverFactory([&](TExcel&) {
    auto d = std::make_unique<TDriver>();
    d->log = &log;
    return d;
  });
  const auto grid = bind("r1");
  grid->AccountPlusTableCallBack("f", "s", "d");
  const std::vector<TQueued> posted = queued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].command.mode, scm_AccountPlusTableCallBack);
  EXPECT_EQ(drain(), 2);
  current->freeExcelByDomID("r1");
  // Takes the factory out before log goes out of scope, since the lambda refers to it and a grid
  // bound later would use it.
  SetExcelReportDriverFactory(nullptr);
  // Clear comes before release, and both are logged although the test still holds the grid through
  // its shared pointer.
  EXPECT_EQ(log, (std::vector<std::string>{"r1:f,s,d", "clear", "release"}));
}

}  // namespace
