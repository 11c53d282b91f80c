// Grid initialisation from its option text, the number formats and borders of the selected
// cells, and cell information by key (applied by the draw thread, or at once inside a
// running page script).
#include <thread>
#include <tuple>

#include "grid_fixture.h"
#include "page/model/color.h"
#include "runtime/main_thread.h"

namespace {

// Exercises the setters that change a grid's contents and look, and the getters that read them
// back. Most setters only queue a change, which has no effect until drain() or runStyleChangeLink
// applies it, so a test can look at the queue before and at the grid after. Results are read from
// the table itself, under the grid's lock, or from the snapshot through getCellUser. While a page
// script is running, part of the settings skip the queue and leave only repaint requests behind.
class GridSettings : public GridTest {
 protected:
  std::shared_ptr<TExcel> settingsGrid() { return sizedGrid(10, 5); }
  // Takes columns before rows, unlike the cell calls, which name the row first: 1, 2, 2, 3 selects
  // columns 1 to 2 of rows 2 to 3. The selection is queued too, so it is drained before anything
  // relies on it.
  void selectCells(TExcel& g, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g.setSelectArea(left, top, right, bottom, "test");
    drain();
  }
  // Takes row and column from 1 and converts them for the lookup, which counts from 0. The cell is
  // copied while the lock is held, so the result stays valid afterwards; a missing or default cell
  // comes back as an empty TCell.
  TCell live(TExcel& g, int32_t row, int32_t col) {
    TExcel::TLock lock(g);
    const TCell* c = g.FGrid.getCellInMain(row - 1, col - 1, false);
    return c && !c->isDefault ? *c : TCell();
  }
};

using Lines = std::vector<std::string>;

// The text is split at commas outside brackets, so the rows=2 within the toolbar definition does
// not count and rows=7 does. A name without a value switches its option on. Missing counts become
// 5, a height that is no number becomes 0, and a negative row count leaves a table with neither
// rows nor columns.
TEST_F(GridSettings, ExcelInitBuildsTheSheetAndItsBarsFromTheOptionText) {
  struct TCase {
    const char* name;
    std::string info;
    int32_t rows, cols;
    bool index, toolbar;
    int32_t toolbarHeight;
  };
  const TCase cases[] = {
      {"rows, cols and index bars", "rows=10,cols=4,index_show", 10, 4, true, false, 0},
      {"empty text", "", 5, 5, false, false, 0},
      {"a toolbar definition with commas", "top_ico_button_cell:[a,b,rows=2],rows=7,  cols=3,top_ico_button_bar_show=TRUE",
       7, 3, false, true, 0},
      {"a name keeps its blanks", "rows =7", 5, 5, false, false, 0},
      {"negative rows", "rows=-4,cols=2,top_ico_button_bar_height=abc", 0, 0, false, false, 0},
      {"toolbar height", "top_ico_button_bar_height=60", 5, 5, false, false, 60},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = settingsGrid();
    // Set beforehand so that the check below shows the initialisation resetting it.
    g->FNotShowCellFunction.store(true);
    g->ExcelInit(c.info);
    const auto posted = takeQueued();
    // The whole option text travels as one change, however many options it holds.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].DomID, "g1");
    // Emptied just before the change is applied, so the flags checked below come from the
    // initialisation alone.
    g->InitExcelStyleAccount();
    g->runStyleChangeLink(posted[0]);
    EXPECT_EQ(g->Rows(), c.rows);
    EXPECT_EQ(g->Cols(), c.rows == 0 ? 0 : c.cols);
    EXPECT_EQ(g->FGrid.getSheetCountInMain(), 1);
    const PTExcelStyleBase& b = g->FExcelStyle.b;
    EXPECT_EQ(b.showIndex, c.index);
    EXPECT_EQ(b.showToolBar, c.toolbar);
    EXPECT_EQ(b.HeightToolBarSocure, c.toolbarHeight);
    EXPECT_FALSE(g->notShowCellFunction());
    const TAccountStatus& s = b.accountStatus;
    // These four are raised whatever the text says, as a new sheet makes all of them stale. The
    // other two depend on their options.
    EXPECT_TRUE(s.has(esas_size) && s.has(esas_toolBarIcoChange) && s.has(esas_rowsChange) && s.has(esas_colsChange));
    EXPECT_EQ(s.has(esas_indexShowHide), c.index);
    // A height alone is enough, even when the toolbar is not shown, as in the last case.
    EXPECT_EQ(s.has(esas_toolBarSize), c.toolbar || c.toolbarHeight != 0);
  }
}

TEST_F(GridSettings, ExcelInitTakesTheDragOptionsAndAppliesRememberedWidths) {
  const auto g = settingsGrid();
  // Pairs of column and width, stored under page and element. Column 2 gets 130, while the width 0
  // for column 3 is not applied and leaves the default.
  storage["excelcolw|main.html|g1"] = "2:130|3:0";
  g->ExcelInit("cols=3,drag_size,remember_col_width=1");
  drain();
  EXPECT_EQ(current->styleSets(), (Lines{"g1 drag-size=1", "g1 remember-col-width=1"}));
  // The fake page sets no style on the element: only an element style switches them on.
  EXPECT_FALSE(g->FRememberColWidth);
  // This has to be on the element before the second initialisation runs, since the stored widths
  // are applied only if remembering is on by then.
  g_domTree.findDomInTree("g1")->addCurStyle("remember-col-width", "1");
  g->ExcelInit("cols=3");
  drain();
  EXPECT_TRUE(g->FRememberColWidth);
  EXPECT_EQ(g->FGrid.getColWidthInMain(2), 130);
  EXPECT_EQ(g->FGrid.getColWidthInMain(3), kNewColWidth);
}

// Settings apply to the whole selection as one queued change, and reads answer for the selection
// too. Without one, setters queue nothing and getters return an empty text.
TEST_F(GridSettings, NumberFormatsAreSetAndReadOnTheSelection) {
  const auto g = settingsGrid();
  // Nothing without a selection.
  g->setCellDataInfo("bignumber=1");
  g->setCellBorderInfo("left_width=1");
  EXPECT_TRUE(takeQueued().empty());
  EXPECT_EQ(g->getCellDataInfo("bignumber"), "");
  EXPECT_EQ(g->getCellBorderInfo("border_color"), "");

  selectCells(*g, 1, 2, 2, 3);
  // Parts are separated by "&" and values are trimmed. 300 is cut to 255, the largest
  // decimal_places can hold, and the parts "bad" and "x=1=2" do not keep the others from being
  // applied.
  g->setCellDataInfo("decimal_places=300&bignumber= 1 &zreo_show=3&cell_name=7&permille=0&bad&x=1=2&"
                     "negative_color=#FF0000&currency_symbol= ¥ &money_unit=1&negative_format=1");
  const auto posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].DomID, "") << "the current page's first grid";
  g->runStyleChangeLink(posted[0]);
  for (auto [r, c] : {std::pair{2, 1}, {2, 2}, {3, 1}, {3, 2}}) {
    const TCell cell = live(*g, r, c);
    EXPECT_EQ(cell.decimal_places, 255);
    EXPECT_TRUE(cell.getOnOff(kCellBigNumber));
    EXPECT_EQ(cell.zero_style, 3);
    EXPECT_EQ(int(cell.datatype), 7) << "cell_name holds \"name\"";
  }
  // Row 4 lies just below the selection and must not even have been created.
  EXPECT_TRUE(live(*g, 4, 1).isNull());
  struct TRead {
    const char* key;
    std::string answer;
  };
  // Reading is stricter than setting. Blanks around a key and its case are ignored, but the key
  // must match as a whole, so "cell_name" finds nothing although the setter took it for "name".
  const TRead reads[] = {{"name", "7"},          {"bignumber", "1"},         {"permille", "0"},
                         {"negative_format", "1"}, {"negative_color", ColorToRGBAText(ParseColorText("#FF0000"))},
                         {"zreo_show", "3"},       {"currency_symbol", "¥"},   {"money_unit", "1"},
                         {"decimal_places", "255"}, {" Decimal_Places ", "255"}, {"cell_name", ""}};
  for (const TRead& r : reads) EXPECT_EQ(g->getCellDataInfo(r.key), r.answer) << r.key;

  // The editor's input method is recovered only when its cell changed.
  SetMainThread();
  // Row 9 is outside the selected rows 2 to 3, so changing the format leaves the editor alone; row
  // 3, column 2 further down is inside.
  editingRow = 9, editingCol = 1;
  g->setCellDataInfo("permille=1");
  drain();
  while (ServeMainThreadQueue(0) > 0) {
  }
  EXPECT_TRUE(hookCalls().empty());
  editingRow = 3, editingCol = 2;
  g->setCellDataInfo("permille=1");
  drain();
  EXPECT_TRUE(hookCalls().empty()) << "queued to the main thread";
  // Served until empty, because the recovery runs only when the main thread gets to its queue.
  while (ServeMainThreadQueue(0) > 0) {
  }
  EXPECT_EQ(hookCalls(), (Lines{"ime recover"}));
}

TEST_F(GridSettings, BordersAreSetAndReadOnTheSelection) {
  const auto g = settingsGrid();
  selectCells(*g, 2, 2, 3, 4);
  // A dash number above the last style falls back to the highest, which reads as 5. Widths must be
  // whole numbers from 0 up: 1.5, -3 and x all become 0.
  g->setCellBorderInfo("border_dash=9&left_width=2&top_width=1.5&bottom_width=-3&right_width=x");
  drain();
  for (int32_t r = 2; r <= 4; ++r)
    for (int32_t c = 2; c <= 3; ++c) {
      const TVEKBorder b = live(*g, r, c).border;
      EXPECT_EQ(b.left.Width, 2);
      EXPECT_EQ(b.top.Width, 0) << "not a whole number";
      EXPECT_EQ(b.bottom.Width, 0);
      EXPECT_EQ(b.right.Width, 0);
      for (const TVEKBorderStyle* side : {&b.left, &b.top, &b.right, &b.bottom}) EXPECT_EQ(side->StrokeDash, xsdDouble);
    }
  // Two columns by three rows, each cell queued once although five settings were given.
  EXPECT_EQ(slotCells(9).size(), 6u);
  EXPECT_EQ(g->getCellBorderInfo("left_width"), "2");
  EXPECT_EQ(g->getCellBorderInfo("border_dash"), "5");
  EXPECT_EQ(g->getCellBorderInfo("right_width"), "0");
  EXPECT_EQ(g->getCellBorderInfo(" Border_Dash "), "5");
  EXPECT_EQ(g->getCellBorderInfo("left_width_x"), "") << "the whole key is compared";

  // Colours given once for all sides; placeholders decoded. Cells without a colour: "#333333".
  g->setCellBorderInfo("border_color=#00FF00&right_width=3");
  drain();
  EXPECT_EQ(g->getCellBorderInfo("border_color"), ColorToRGBAText(ParseColorText("#00FF00")));
  EXPECT_EQ(g->getCellBorderInfo("right_width"), "3");
  g->setCellBorderInfo("border_color=");
  drain();
  EXPECT_EQ(g->getCellBorderInfo("border_color"), "#333333");
  EXPECT_EQ(g->getCellBorderInfo("nothing"), "");
}

// Each case sets one key on row 2, column 3 of a new grid, so no property can be left over from an
// earlier case.
TEST_F(GridSettings, CellInformationKeysChangeOneProperty) {
  struct TCase {
    const char* key;
    std::string value;
    std::function<bool(const TCell&)> holds;
  };
  // Bad or missing values end in a defined state: an unknown type becomes 255, an empty font name
  // the default font, a font size that is no number 12. The alignment is kept in 8 bits, so 258
  // becomes 258 - 256 = 2. A formula given as cell_value is stored as plain text, with FFunction
  // left empty.
  const TCase cases[] = {
      {"cell_value", "=1+1", [](const TCell& c) { return c.FValue == "=1+1" && c.FFunction.empty(); }},
      {"data_type", "Combobox", [](const TCell& c) { return c.datatype == dt_combobox; }},
      {"data_type", "", [](const TCell& c) { return c.datatype == dt_text; }},
      {"data_type", "nosuch", [](const TCell& c) { return int(c.datatype) == 255; }},
      {"background_color", "#FF0000",
       [](const TCell& c) { return c.backGroundColor == ParseColorText("#FF0000") && c.getOnOff(kCellExplicitColors); }},
      {"font_color", "", [](const TCell& c) { return c.fontColor == 0; }},
      {"font_name", "", [](const TCell& c) { return c.fontName == "宋体"; }},
      {"font_size", "abc", [](const TCell& c) { return c.fontSize == 12; }},
      {"font_size", "20", [](const TCell& c) { return c.fontSize == 20; }},
      {"text_align", "258", [](const TCell& c) { return c.textAlign == 2; }},
      {"border_left_width", "-3", [](const TCell& c) { return c.border.left.Width == 0; }},
      {"border_top_color", "", [](const TCell& c) { return c.border.top.Color == 0; }},
      {"border_left_dash", "9", [](const TCell& c) { return c.border.left.StrokeDash == xsdDouble; }},
      {"border_top_double", "TRUE", [](const TCell& c) { return c.border.top.StrokeDash == xsdDouble; }},
      {"BOLD", "1", [](const TCell& c) { return c.getOnOff(kCellBold); }},
      {"coo_warp", "1", [](const TCell& c) { return c.getOnOff(kCellWrap); }},
      {"user_dim_ico", "none", [](const TCell& c) { return c.getOnOff(kCellDimIcoOverride) && c.user_dim_ico.empty(); }},
      {"cell_button", "null", [](const TCell& c) { return c.cellButtonlist.empty() && !c.getOnOff(kCellHasButtons); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const auto g = settingsGrid();
    g->setCellInfo(2, 3, c.key, c.value);
    drain();
    EXPECT_TRUE(c.holds(g->getCellUser(2, 3))) << "patched into the snapshot";
  }
  // A dashed side stays dashed when the double flag is cleared; an unknown key repaints.
  const auto g = settingsGrid();
  // Both changes wait in the queue and are applied in this order, so the second one meets a dotted
  // side and not a double one.
  g->setCellInfo(2, 3, "border_top_dash", "2");
  g->setCellInfo(2, 3, "border_top_double", "0");
  g->setCellInfo(4, 4, "nosuchkey", "1");
  drain();
  EXPECT_EQ(g->getCellUser(2, 3).border.top.StrokeDash, xsdDot);
  EXPECT_FALSE(g->getCellUser(4, 4).isNull()) << "made and published";
  const Lines queuedCells = slotCells(9);
  EXPECT_NE(std::find(queuedCells.begin(), queuedCells.end(), "4,4"), queuedCells.end());
}

// The value names the right column, then the bottom row; the merge starts at the cell itself. For
// row 2, column 1, "3,5" covers columns 1 to 3 of rows 2 to 5. A single number is the bottom row,
// so "5" stays within column 1.
TEST_F(GridSettings, MergeKeysReadRightAndBottomFromTheValue) {
  struct TCase {
    const char* value;
    // Left, top, right, bottom. "99,99" is cut to the 5 columns and 10 rows of the table.
    TIntegerArea merged;  // disabled: nothing merged
  };
  const TCase cases[] = {
      {"3,5", Area(1, 2, 3, 5)}, {"5", Area(1, 2, 1, 5)}, {"0,0", Area(0, 0, 0, 0, false)}, {"", Area(0, 0, 0, 0, false)},
      {"99,99", Area(1, 2, 5, 10)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    const auto g = settingsGrid();
    g->setCellInfo(2, 1, "merge", c.value);
    drain();
    TIntegerArea area;
    bool topLeft = false;
    // The table is read directly here, so the lock is held until the end of the round.
    TExcel::TLock lock(*g);
    const bool merged = g->FGrid.cellInMergerInMain(2, 1, topLeft, area);
    EXPECT_EQ(merged, c.merged.enable);
    if (merged) EXPECT_TRUE(area.isSame(c.merged));
  }
  const auto g = settingsGrid();
  g->setCellInfo(2, 1, "merge", "3,5");
  g->setCellInfo(2, 1, "unmerge", "3,5");
  drain();
  {
    TExcel::TLock lock(*g);
    // Row 3, column 2 is inside the former area without being its top-left cell, so it shows the
    // whole area was released.
    EXPECT_FALSE(g->FGrid.cellInMergerInMain(3, 2));
  }
  // Any cell of a merged area unmerges it: the top-left one alone, or one inside it.
  for (auto [row, col] : {std::pair{2, 1}, {4, 2}}) {
    g->setCellInfo(2, 1, "merge", "3,5");
    g->setCellInfo(row, col, "unmerge", "");
    drain();
    TExcel::TLock lock(*g);
    EXPECT_FALSE(g->FGrid.cellInMergerInMain(3, 2)) << row << "," << col;
  }
}

// Inside a script a setting is expected to be visible to the next statement, so plain keys are
// applied during the call. For a single cell, border and button keys are still queued.
TEST_F(GridSettings, InsideARunningScriptMostKeysApplyAtOnce) {
  const auto g = settingsGrid();
  current->scriptRunning = true;
  g->setCellInfo(2, 2, "bold", "1");
  g->setCellInfo(2, 2, "border_left_width", "3");
  // Blanks and capitals do not hide the key: it is recognised as a button key and queued, with its
  // text passed on unchanged.
  g->setCellInfo(2, 2, " Cell_Button ", "fa-x");
  EXPECT_TRUE(g->getCellUser(2, 2).getOnOff(kCellBold)) << "applied on the calling thread";
  EXPECT_EQ(g->getCellUser(2, 2).border.left.Width, 1) << "border keys wait for the draw thread";
  // What is applied at once still reaches the screen: the draw thread repaints the cell.
  const auto split = [this] {
    std::vector<TSytleChangeLink> settings;
    std::vector<std::string> repaints;
    for (TSytleChangeLink& c : takeQueued())
      if (c.mode == scm_rePaintByOneCell)
        repaints.push_back(std::to_string(c.int32[0]) + "," + std::to_string(c.int32[1]));
      else
        settings.push_back(c);
    return std::make_pair(settings, repaints);
  };
  auto [posted, repaints] = split();
  // The bold setting is missing from these two, as it was applied already and left just a repaint
  // request for its cell.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].excelKey, "main.html|g1");
  EXPECT_EQ(posted[0].strArr[0], "border_left_width");
  EXPECT_EQ(posted[1].strArr[0], " Cell_Button ");
  EXPECT_EQ(repaints, std::vector<std::string>{"2,2"});

  // A whole row: every key at once, border keys included; nothing without columns.
  g->setRowInfo(3, "border_bottom_width", "2");
  std::tie(posted, repaints) = split();
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(repaints, (std::vector<std::string>{"3,1", "3,2", "3,3", "3,4", "3,5"}));
  for (int32_t c = 1; c <= 5; ++c) EXPECT_EQ(g->getCellUser(3, c).border.bottom.Width, 2);
  current->scriptRunning = false;
  // Outside a script the row is one queued change for all its columns, and the empty key after it
  // adds nothing.
  g->setRowInfo(4, "italic", "1");
  g->setRowInfo(4, "", "1");
  posted = takeQueued();
  ASSERT_EQ(posted.size(), 1u);
  g->runStyleChangeLink(posted[0]);
  for (int32_t c = 1; c <= 5; ++c) EXPECT_TRUE(g->getCellUser(4, c).getOnOff(kCellItalic));
  // This grid was bound but given no table, so the row setting must neither fail nor create a
  // sheet.
  const auto empty = bind("g2");
  empty->setRowInfo(1, "bold", "1");
  drain();
  EXPECT_EQ(empty->FGrid.getSheetCountInMain(), 0);
}

TEST_F(GridSettings, SelectionSizesAndTheReadOnlySwitch) {
  const auto g = settingsGrid();
  EXPECT_EQ(g->getSelectFirstRowHeight(), 0);
  // Nothing is selected and the value is negative, yet a change is queued: both are looked at when
  // it is applied. It is taken from the queue here and not run.
  g->setSelectAreaRowHeight(-1);
  EXPECT_EQ(takeQueued().size(), 1u) << "posted without checking the sign";
  selectCells(*g, 2, 2, 3, 3);
  g->setSelectAreaRowHeight(-1);
  g->setSelectAreaColWidth(120);
  // Applied after the -1 queued above, so the selected rows 2 and 3 end at 25, while row 4 and
  // column 4 just outside keep their defaults.
  g->setSelectAreaRowHeight(25);
  drain();
  g->FGrid.createSnapshot();
  EXPECT_EQ(g->getSelectFirstRowHeight(), 25);
  EXPECT_EQ(g->getSelectFirstColWidth(), 120);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(3), 25);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(4), kNewRowHeight);
  EXPECT_EQ(g->FGrid.getColWidthInMain(4), kNewColWidth);

  // The grid's own switch flips during the call, so input is refused straight away; the element
  // and the page's style follow only when the queue is drained.
  g->setExcelReadOnly(true);
  EXPECT_TRUE(g->isReadOnly()) << "at once";
  EXPECT_TRUE(current->styleSets().empty());
  drain();
  EXPECT_TRUE(g_domTree.findDomInTree("g1")->drawStyle.readOnly);
  EXPECT_EQ(current->styleSets(), (Lines{"g1 read-only=1"}));
}

}  // namespace
