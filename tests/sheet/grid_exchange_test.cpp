// Workbook and PDF exchange of a grid's table: workbooks made by openpyxl imported as
// openpyxl reads them, a broken workbook that keeps the table, the workbook copies of the
// report calculation, the open dialog, PDF pages, and the plug-in table pack with its
// upload to the loopback peer.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <tuple>

#include "grid_fixture.h"
#include "net/file_transfer.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "page/model/color.h"
#include "pdf/pdf_canvas.h"
#include "runtime/datetime.h"
#include "runtime/file_failure.h"
#include "runtime/settings.h"
#include "sheet/grid/function_text.h"
#include "sheet/model/table_file.h"
#include "support/log_capture.h"
#include "support/pdf_recording.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "xlsx/tool_runner.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

namespace {

// The script has two commands here: styledsheets writes a workbook from a JSON description on
// standard input, and dump prints a workbook as tab-separated lines. GridExchange uses the first
// to make input and the second to get an independent reading of the same file.
const std::string kXlsxPeer = std::string(QhTestSourceDir()) + "/tests/xlsx/xlsx_peer.py";

// Shared ground for the tests that follow: workbook() makes a file, open() loads it into a grid as
// a user would, and value() and dump() give the two readings to compare. GoogleTest builds a new
// fixture object for each test, so files in dir are not shared between tests.
class GridExchange : public GridTest {
 protected:
  // The two page functions are defined before anything is opened, because open() learns the
  // outcome from the calls recorded on the current page.
  std::shared_ptr<TExcel> exchangeGrid(int32_t rows = 4, int32_t cols = 3) {
    const auto grid = sizedGrid(rows, cols);
    for (const char* f : {"OnOpenExcelFileSuccess", "OnOpenExcelFileError"}) current->define(f);
    return grid;
  }
  // The workbook openpyxl writes for the JSON description; false (the test skips) without it.
  bool workbook(const std::string& spec, const std::string& out) {
    // Checked before anything is written. Callers turn false into GTEST_SKIP, so a machine without
    // openpyxl skips instead of failing.
    if (OpenpyxlPython().empty()) return false;
    WriteWholeFile(dir.file("spec.json"), spec);
    const TToolResult r = RunTool(dir.path(), OpenpyxlPython() + " " + kXlsxPeer + " styledsheets '" + out + "' < spec.json");
    // A script that fails also returns false, but the failure recorded here stays: GoogleTest
    // reports a test with both a failure and a skip as failed.
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0;
  }
  // openpyxl's own reading: sheet -> "row,col" -> value, and the merged ranges.
  struct TDump {
    // Keys use the workbook's own counting from 1, so B3 is "3,2". That is also how value() counts
    // rows and columns.
    std::map<std::string, std::map<std::string, std::string>> cells;
    std::map<std::string, std::vector<std::string>> merges;
  };
  // Reads one record per line. A cell line has six fields, of which the sheet, row, column and
  // last one (the value) are kept; a merge line has three. Lines of another shape are passed over.
  TDump dump(const std::string& file) {
    TDump d;
    const TToolResult r = RunTool(dir.path(), OpenpyxlPython() + " " + kXlsxPeer + " dump '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream parts(line);
      // std::getline yields no field after a trailing tab, so a cell line that ends in an empty
      // value has five fields and is left out of the result.
      for (std::string p; std::getline(parts, p, '\t');) f.push_back(p);
      if (f.size() == 6 && f[0] == "cell") d.cells[f[1]][f[2] + "," + f[3]] = f[5];
      if (f.size() == 3 && f[0] == "merge") d.merges[f[1]].push_back(f[2]);
    }
    return d;
  }
  // Opens through the posted command and runs the page calls it queued.
  std::vector<std::string> open(TExcel& g, const std::string& file) {
    // Calls left from an earlier open are dropped, so that a test which opens two files in turn
    // sees the second outcome alone.
    current->clearCalls();
    g.OpenExcelFile(file);
    // OpenExcelFile only posts its work; drain() carries it out and must count two commands,
    // whether the load succeeds or fails. The page calls are queued in turn, so without
    // runJsEvents() the list read below would lack them.
    EXPECT_EQ(drain(), 2);
    runJsEvents();
    std::vector<std::string> out;
    for (const auto& c : current->calls()) {
      std::string line = c.name;
      // Name and arguments are joined by spaces, which lets a test compare a whole call as one
      // text, such as "OnOpenExcelFileSuccess excel".
      for (const std::string& a : c.args) line += " " + a;
      out.push_back(line);
    }
    return out;
  }
  // The sheet counts from 0 but row and col from 1, so B2 of the first sheet is (0, 2, 2). The
  // text is copied out while the lock is held, because the cell pointer must not be used after it
  // is released.
  static std::string value(TExcel& g, int32_t sheet, int32_t row, int32_t col) {
    TExcel::TLock lock(g);
    const TCell* c = g.FGrid.getCellInMainSheet(sheet, row - 1, col - 1, false);
    // A marker of its own tells a missing or default cell from one that exists and holds an empty
    // text.
    return c && !c->isDefault ? c->FValue : std::string("<none>");
  }
  TTempDir dir;
};

using Lines = std::vector<std::string>;

// Runs the finder repeatedly over what the last call left and compares the calls found, in order.
TEST(FunctionText, CallsAreFoundByCodePointsWithBothBracketWidths) {
  struct TCase {
    const char* text;
    Lines calls;
  };
  // A nested call stays inside its outer one, since brackets are matched in pairs. A marker
  // without a name, as in $(1), or without brackets, as in $x, is no call. When the outer bracket
  // is never closed, as in $a($b(1), the search goes on behind it and still finds $b(1).
  const TCase cases[] = {
      {"=$余额(1001,$月(1))+&发生额（\"x\"）", {"$余额(1001,$月(1))", "&发生额（\"x\"）"}},
      {"＄取数(a)*＆b_1(2)", {"＄取数(a)", "＆b_1(2)"}},
      {"$(1)+$x", {}},
      {"$未闭合(1", {}},
      {"$a($b(1)", {"$b(1)"}},
      {"plain 100", {}},
  };
  for (const TCase& c : cases) {
    Lines found;
    // The rest is both what is searched and where the remainder is written. The loop passes a copy
    // as input, so the text is not overwritten while it is being read.
    std::string rest = c.text, call;
    while (collectFunctionText(std::string(rest), call, rest)) found.push_back(call);
    EXPECT_EQ(found, c.calls) << c.text;
  }
}

// Loads three sheets and checks them twice: the values against openpyxl's reading of the same
// file, then the merges, fonts, colours and formulas against the description.
TEST_F(GridExchange, WorkbooksImportAsOpenpyxlReadsThem) {
  const std::string file = dir.file("三表.xlsx");
  // The first sheet carries frozen panes, a merge, a full font, a fill and a formula; the second
  // italic and a negative number; the third a merge over several rows and a cell without a fill.
  const std::string spec = R"({"sheets": [
    {"name": "收入", "freeze": "B2", "merges": ["A1:C1"], "cells": [
      {"ref": "A1", "value": "标题", "font": {"name": "Arial", "size": 14, "bold": true, "color": "FFFF0000"},
       "fill": "FFFFFF00"},
      {"ref": "B2", "value": 12.5}, {"ref": "C3", "value": "=B2*2"}, {"ref": "D4", "value": 7}]},
    {"name": "费用", "cells": [{"ref": "A1", "value": "斜", "font": {"italic": true}}, {"ref": "B3", "value": -3}]},
    {"name": "空白", "merges": ["B2:C4"], "cells": [{"ref": "A1", "value": "无填充"}, {"ref": "B2", "value": "合并"}]}]})";
  if (!workbook(spec, file)) GTEST_SKIP() << "no python3 with openpyxl";
  const auto g = exchangeGrid();
  EXPECT_EQ(open(*g, file), (Lines{"OnOpenExcelFileSuccess excel"}));
  ASSERT_EQ(g->FGrid.getSheetCountInMain(), 3);
  EXPECT_EQ(g->FGrid.FSI, 2) << "the last sheet is current";
  const TDump seen = dump(file);
  const std::string names[] = {"收入", "费用", "空白"};
  for (int32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(names[s]);
    // Goes through the cells openpyxl reports, so a value missing or different in the grid is
    // noticed, but an extra one in the grid is not. The key is split at its comma, and at() throws
    // if the dump lacks the sheet.
    for (const auto& [at, v] : seen.cells.at(names[s])) {
      const int32_t row = std::stoi(at.substr(0, at.find(','))), col = std::stoi(at.substr(at.find(',') + 1));
      EXPECT_EQ(value(*g, s, row, col), v) << at;
    }
  }
  {
    TExcel::TLock lock(*g);
    TExcelTaleSheet& first = g->FGrid.FSheets[0];
    ASSERT_EQ(first.FMergeCell.size(), 1u);
    // isSame takes left column, top row, right column, bottom row, counted from 1: A1:C1 is 1, 1,
    // 3, 1.
    EXPECT_TRUE(first.FMergeCell[0].area.isSame(1, 1, 3, 1));
    EXPECT_FALSE(first.FMergeCell[0].drawflag);
    EXPECT_EQ(seen.merges.at("收入"), (Lines{"A1:C1"}));
    EXPECT_EQ(first.base.FFixedRowsCount, 0) << "frozen panes are not taken";
    EXPECT_EQ(first.base.FFixedLeftColsCount, 0);
    const TCell* title = g->FGrid.getCellInMainSheet(0, 0, 0, false);
    EXPECT_EQ(title->fontName, "Arial");
    EXPECT_TRUE(title->getOnOff(kCellBold));
    EXPECT_FALSE(title->getOnOff(kCellItalic));
    // The workbook gives colours as alpha, red, green, blue, so FFFF0000 must arrive as #FF0000
    // and the fill FFFFFF00 as #FFFF00.
    EXPECT_EQ(title->fontColor, ParseColorText("#FF0000"));
    EXPECT_EQ(title->backGroundColor, ParseColorText("#FFFF00"));
    EXPECT_EQ(g->FGrid.getCellInMainSheet(0, 2, 2, false)->FFunction, "=B2*2");
    EXPECT_TRUE(g->FGrid.getCellInMainSheet(1, 0, 0, false)->getOnOff(kCellItalic));
    // A cell without a fill must come in with a white background, not with none or with black.
    EXPECT_EQ(g->FGrid.getCellInMainSheet(2, 0, 0, false)->backGroundColor, ParseColorText("#FFF"));
    // Indexes 1 and 2 from 0 are row 2, column C, inside B2:C4 but not its top left cell. The
    // workbook holds no value there, so a missing cell is as good as an empty one.
    const TCell* covered = g->FGrid.getCellInMainSheet(2, 1, 2, false);
    EXPECT_TRUE(!covered || covered->FValue.empty()) << "covered by the merge";
  }
  // getCellUser counts from 1 and takes no sheet, so it reads B2 of the current sheet, the third.
  // This shows that the view was switched along with the table.
  EXPECT_EQ(g->getCellUser(2, 2).FValue, "合并") << "a new snapshot of the current sheet";
  EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_size));
}

// Cells under merged areas keep their values (some programs store them), and the areas come
// as the workbook lists them, one nested inside a later one included.
TEST_F(GridExchange, MergedAreasComeAsTheyAreOverCellsThatKeepTheirValues) {
  const std::string file = dir.file("合并.xlsx");
  // The covered values stand in a list of their own, apart from the plain cells. B3:C4 lies wholly
  // inside A3:D5, which comes after it, so an import that dropped overlapping areas or put them in
  // another order would be noticed.
  const std::string spec = R"({"sheets": [{"name": "合并", "merges": ["A1:C1", "B3:C4", "A3:D5"],
    "cells": [{"ref": "A1", "value": "标题"}, {"ref": "E5", "value": "边"}],
    "covered": [{"ref": "B1", "value": "乙"}, {"ref": "C1", "value": 3}, {"ref": "C4", "value": "内"},
                {"ref": "D5", "value": "外"}]}]})";
  if (!workbook(spec, file)) GTEST_SKIP() << "no python3 with openpyxl";
  const auto g = exchangeGrid();
  EXPECT_EQ(open(*g, file), (Lines{"OnOpenExcelFileSuccess excel"}));
  // The first entry spells out std::tuple and fixes the type of the list; the braces after it
  // convert to that type. The number 3 in C1 is expected as the text "3".
  for (auto [row, col, v] : {std::tuple{1, 1, "标题"}, {1, 2, "乙"}, {1, 3, "3"}, {4, 3, "内"}, {5, 4, "外"}, {5, 5, "边"}})
    EXPECT_EQ(value(*g, 0, row, col), v) << row << "," << col;
  // Taken only now because value() above takes the lock itself for each cell.
  TExcel::TLock lock(*g);
  const auto& merges = g->FGrid.FSheets[0].FMergeCell;
  ASSERT_EQ(merges.size(), 3u);
  EXPECT_TRUE(merges[0].area.isSame(1, 1, 3, 1));
  EXPECT_TRUE(merges[1].area.isSame(2, 3, 3, 4));
  EXPECT_TRUE(merges[2].area.isSame(1, 3, 4, 5));
  // Overlapping areas stay enabled too, and the empty toast list below shows that nothing about
  // them was reported to the user.
  for (const TMergerCell& m : merges) EXPECT_TRUE(m.area.enable && !m.drawflag);
  EXPECT_TRUE(toasts.empty());
}

// Builds 600 columns against a limit of 512 and checks what is kept, what the user is told and
// what the log says.
TEST_F(GridExchange, WideWorkbooksKeepToTheSheetsColumnsAndClipTheirMerges) {
  const std::string file = dir.file("wide.xlsx");
  nlohmann::json spec = {{"sheets", nlohmann::json::array()}};
  // Braces holding pairs of a text and a value become a JSON object. The two plain strings given
  // to merges further down become an array, as the script needs.
  nlohmann::json sheet = {{"name", "宽"}, {"cells", nlohmann::json::array()}};
  for (int32_t c = 1; c <= 600; ++c) sheet["cells"].push_back({{"ref", ExcelColName(c) + "1"}, {"value", c}});
  sheet["cells"].push_back({{"ref", "A3"}, {"value", "三"}});  // the merges' rows are in the sheet
  // The first area is SP2:SU3, columns 510 to 515, and crosses the limit; the second is VZ2:WB2,
  // columns 598 to 600, and lies wholly beyond it. One must be cut and the other dropped.
  sheet["merges"] = {ExcelColName(510) + "2:" + ExcelColName(515) + "3", ExcelColName(598) + "2:" + ExcelColName(600) + "2"};
  spec["sheets"].push_back(sheet);
  if (!workbook(spec.dump(), file)) GTEST_SKIP() << "no python3 with openpyxl";
  const auto g = exchangeGrid();
  TLogCapture log;
  EXPECT_EQ(open(*g, file), (Lines{"OnOpenExcelFileSuccess excel"}));
  // The user hears that the table was cut, and from which column on.
  const std::string note = "工作表“宽”共600列，只载入了前512列，第513列（SS列）起未载入";
  EXPECT_EQ(toasts, (Lines{"表格已截断：" + note + "/3/5"}));
  // The order matters: the notes on the two merges come first, in workbook order, and the one on
  // the cut columns last. The cut area ends at SR, column 512.
  EXPECT_EQ(log.On("excel"), (Lines{"导入合并区超出表格，已截为SP2:SR3 file=" + file + " Sheet=宽 area=SP2:SU3",
                                    "导入合并区超出表格，已跳过 file=" + file + " Sheet=宽 area=VZ2:WB2",
                                    "导入表格已截断 file=" + file + " " + note}));
  TExcel::TLock lock(*g);
  EXPECT_EQ(g->FGrid.getColCountInMain(), kMaxSheetCols);
  // Indexes count from 0 here, so 511 is column 512, the last one kept, and it holds its own
  // number.
  EXPECT_EQ(g->FGrid.getCellInMain(0, 511, false)->FValue, "512");
  const auto& merges = g->FGrid.FSheets[0].FMergeCell;
  ASSERT_EQ(merges.size(), 1u);
  // SP2:SU3 has become SP2:SR3: the right edge moved from 515 to 512 and both rows stayed.
  EXPECT_TRUE(merges[0].area.isSame(510, 2, 512, 3));
}

// A workbook as openpyxl writes it: no apply flags in its cell formats, formulas without their
// results. Bold and borders come along; a formula keeps its text and shows the result this
// calculator is sure of, until an edit may have changed it; one it cannot be sure of (another
// function, text, a cycle) shows as the formula.
TEST_F(GridExchange, AnOpenpyxlWorkbookKeepsItsBoldBordersAndFormulas) {
  const std::string file = dir.file("openpyxl.xlsx");
  // The raw string needs a delimiter of its own: "=SUM(B2:B4)" contains a bracket followed by a
  // quote, which would end a plain R"( literal in the middle.
  const std::string spec = R"J({"sheets": [{"name": "账", "cells": [
    {"ref": "A1", "value": "项目", "font": {"bold": true}},
    {"ref": "B1", "value": "金额", "font": {"bold": true}, "border": "thin"},
    {"ref": "B2", "value": 1234.5, "number_format": "#,##0.00", "border": "thin"},
    {"ref": "B3", "value": 100, "number_format": "#,##0.00"},
    {"ref": "B4", "value": "=B2+B3", "number_format": "#,##0.00", "font": {"bold": true}},
    {"ref": "B5", "value": "=SUM(B2:B4)", "number_format": "#,##0.00"},
    {"ref": "B6", "value": "=B2+FOO(1)"},
    {"ref": "B7", "value": "=A1*2"},
    {"ref": "B8", "value": "=B6+1"},
    {"ref": "B9", "value": "=B10+1"},
    {"ref": "B10", "value": "=B9+1"}]}]})J";
  if (!workbook(spec, file)) GTEST_SKIP() << "no python3 with openpyxl";
  const auto g = exchangeGrid();
  EXPECT_EQ(open(*g, file), (Lines{"OnOpenExcelFileSuccess excel"}));
  struct TCase {
    const char* ref;
    int32_t row, col;
    bool bold, bordered;
    const char* formula;
    const char* shown;  // as the grid draws it
  };
  // B4 is 1234.5 + 100 = 1334.5, and B5 adds that to its two inputs: 1234.5 + 100 + 1334.5 = 2669.
  // B8 is plain arithmetic, but it builds on B6, whose function is unknown, so the doubt passes on
  // and it shows its formula as well.
  const TCase cases[] = {
      {"A1", 1, 1, true, false, "", "项目"},
      {"B1", 1, 2, true, true, "", "金额"},
      {"B2", 2, 2, false, true, "", "1,234.50"},
      {"B3", 3, 2, false, false, "", "100.00"},
      {"B4", 4, 2, true, false, "=B2+B3", "1,334.50"},
      {"B5", 5, 2, false, false, "=SUM(B2:B4)", "2,669.00"},
      {"B6", 6, 2, false, false, "=B2+FOO(1)", "=B2+FOO(1)"},
      {"B7", 7, 2, false, false, "=A1*2", "=A1*2"},
      {"B8", 8, 2, false, false, "=B6+1", "=B6+1"},
      {"B9", 9, 2, false, false, "=B10+1", "=B10+1"},
      {"B10", 10, 2, false, false, "=B9+1", "=B9+1"},
  };
  // Picks the text in the same order for each cell: a formula whose result may not be shown gives
  // its own text, a money cell is formatted, and the rest give the stored value. The colour only
  // receives what CellMoneyText hands back and is not checked.
  const auto shown = [](const TCell& cell) {
    if (!cell.FFunction.empty() && !FormulaShowsResult(cell)) return cell.FFunction;
    TAlphaColor colour = 0;
    return cell.datatype == dt_money ? CellMoneyText(cell.FValue, cell.decimal_places, cell.getOnOff(kCellBigNumber),
                                                     cell.zero_style, false, 0, colour)
                                     : cell.FValue;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ref);
    const TCell cell = g->getCellUser(c.row, c.col);
    EXPECT_EQ(cell.getOnOff(kCellBold), c.bold);
    for (const TVEKBorderStyle* side : {&cell.border.left, &cell.border.top, &cell.border.right, &cell.border.bottom})
      EXPECT_EQ(side->Width > 0, c.bordered);
    EXPECT_EQ(cell.FFunction, c.formula);
    EXPECT_EQ(shown(cell), c.shown);
  }

  // A value edited: the results shown may be out of date and give way to their formulas.
  g->setCellValue(2, 2, "2000");
  // Carries out the posted edit; the cells are read after it.
  drain();
  EXPECT_EQ(g->getCellUser(2, 2).FValue, "2000");
  for (int32_t row : {4, 5}) {
    const TCell cell = g->getCellUser(row, 2);
    EXPECT_FALSE(FormulaShowsResult(cell)) << row;
    EXPECT_EQ(shown(cell), cell.FFunction);
  }
}

// A workbook as other programs write its styles, made by a plain zip of its parts: bold and
// borders by apply flags spelled "true" (LibreOffice) or "1" (Excel), number formats of the
// workbook's own list (without an apply flag) or built in. An amount format shows 1234.5 as
// 1,234.50 in the grid; a format that is no amount leaves the cell as it was.
TEST_F(GridExchange, AWorkbookMadeElsewhereKeepsItsBoldBordersAndAmountFormats) {
  const std::string file = dir.file("别处.xlsx");
  // The script uses Python's standard library alone, so this test does not skip where openpyxl is
  // missing; it asserts that python3 ran. The s attribute of a cell is an index from 0 into
  // cellXfs, so the order of the xf elements decides which format A1 to E1 get. A percent sign in
  // the styles is doubled because the text passes through Python's % operator.
  WriteWholeFile(dir.file("make.py"), R"PY(
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
styles = ('<styleSheet %s><numFmts count="2"><numFmt numFmtId="164" formatCode="General"/>'
          '<numFmt numFmtId="165" formatCode="#,##0.00;[Red]\-#,##0.00"/><numFmt numFmtId="166" formatCode="0.00%%"/></numFmts>'
          '<fonts count="2"><font><sz val="10"/><name val="Arial"/></font><font><b val="true"/><sz val="10"/><name val="Arial"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="2"><border diagonalUp="false" diagonalDown="false"><left/><right/><top/><bottom/><diagonal/></border>'
          '<border diagonalUp="false" diagonalDown="false"><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="164" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="5">'
          '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyFont="false" applyBorder="false"/>'
          '<xf numFmtId="164" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="true" applyBorder="true"/>'
          '<xf numFmtId="165" fontId="0" fillId="0" borderId="1" xfId="0" applyFont="false" applyBorder="true"/>'
          '<xf numFmtId="4" fontId="1" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1"/>'
          '<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '</cellXfs></styleSheet>') % ns
sheet = ('<worksheet %s><sheetData><row r="1"><c r="A1" s="1" t="inlineStr"><is><t>现金</t></is></c>'
         '<c r="B1" s="2" t="n"><v>1234.5</v></c><c r="C1" s="3"><v>-98765.432</v></c><c r="D1" s="4"><v>0.125</v></c>'
         '<c r="E1" s="2"/></row></sheetData></worksheet>') % ns
parts = {
    '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
    '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': '<workbook %s %s><sheets><sheet name="别处" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, rel),
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>',
    'xl/styles.xml': styles,
    'xl/worksheets/sheet1.xml': sheet,
}
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' + text)
)PY");
  const TToolResult made = RunTool(dir.path(), "python3 make.py '" + file + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto g = exchangeGrid();
  EXPECT_EQ(open(*g, file), (Lines{"OnOpenExcelFileSuccess excel"}));
  struct TCase {
    int32_t col;
    bool bold, bordered, amount;
    const char* shown;  // as the grid draws an amount
  };
  // B1 takes its amount format from the workbook's list with no applyNumberFormat, C1 uses
  // built-in format 4, and D1 is a percentage, so it stays 0.125. E1 has a style but no value: it
  // must still become a bordered amount cell and show an empty text. C1 rounds -98765.432 to two
  // places.
  const TCase cases[] = {
      {1, true, true, false, "现金"},
      {2, false, true, true, "1,234.50"},
      {3, true, true, true, "-98,765.43"},
      {4, false, false, false, "0.125"},
      {5, false, true, true, ""},
  };
  TExcel::TLock lock(*g);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.col);
    const TCell* cell = g->FGrid.getCellInMainSheet(0, 0, c.col - 1, false);
    // An assertion, not an expectation: the lines below read through the pointer.
    ASSERT_TRUE(cell && !cell->isDefault);
    EXPECT_EQ(cell->getOnOff(kCellBold), c.bold);
    for (const TVEKBorderStyle* side : {&cell->border.left, &cell->border.top, &cell->border.right, &cell->border.bottom})
      EXPECT_EQ(side->Width > 0, c.bordered);
    EXPECT_EQ(cell->datatype == dt_money, c.amount);
    TAlphaColor colour = 0;
    const std::string shown = c.amount ? CellMoneyText(cell->FValue, cell->decimal_places, cell->getOnOff(kCellBigNumber),
                                                       cell->zero_style, false, 0, colour)
                                       : cell->FValue;
    EXPECT_EQ(shown, c.shown);
  }
}

// Both failures must leave a table with unsaved work untouched, and each has its own message for
// the page.
TEST_F(GridExchange, ABrokenWorkbookKeepsTheTableAndAMissingOneIsReported) {
  const std::string file = dir.file("broken.xlsx");
  if (!workbook(R"({"sheets": [{"name": "a", "cells": [{"ref": "A1", "value": "新"}]}]})", file))
    GTEST_SKIP() << "no python3 with openpyxl";
  const std::string bytes = ReadWholeFile(file);
  // A zip archive keeps its directory at the end, so the first half of the file still starts like
  // a workbook but cannot be opened as one.
  WriteWholeFile(file, bytes.substr(0, bytes.size() / 2));
  const auto g = exchangeGrid();
  {
    TExcel::TLock lock(*g);
    // FGrid counts from 0, so this is the cell that value() reads as row 2, column 2.
    g->FGrid.setCellValue(1, 1, "未保存的工作");
  }
  EXPECT_EQ(open(*g, file), (Lines{"OnOpenExcelFileError excel 加载Excel文件发生错误"}));
  EXPECT_EQ(g->FGrid.getSheetCountInMain(), 1);
  EXPECT_EQ(value(*g, 0, 2, 2), "未保存的工作");
  EXPECT_EQ(open(*g, dir.file("nosuch.xlsx")), (Lines{"OnOpenExcelFileError excel 文件不存在"}));
  EXPECT_EQ(value(*g, 0, 2, 2), "未保存的工作");
}

// Copies the grid into a workbook object, changes the workbook and loads it back, checking both
// directions without a file.
TEST_F(GridExchange, TheReportWorkbookCopyGoesBothWays) {
  const auto g = exchangeGrid(3, 2);
  {
    TExcel::TLock lock(*g);
    g->FGrid.setCellValue(0, 0, "10");
    g->FGrid.setCellValue(1, 1, "=A1*2");
  }
  VEKXlsx::TVEKXlsx x;
  // A call without a target must simply return; the real copy comes next.
  g->asExcelMemoryInMain(nullptr, false);
  g->asExcelMemoryInMain(&x, true);
  ASSERT_EQ(x.SheetCount(), 1);
  EXPECT_EQ(x.Sheet().RowCount(), 3);
  EXPECT_EQ(x.Sheet().ColCount(), 2);
  // The workbook object counts cells from 1, so what was set at (0, 0) and (1, 1) in the grid is
  // found at (1, 1) and (2, 2).
  EXPECT_EQ(x.GetCellValue(1, 1), "10");
  EXPECT_EQ(x.GetCellFunction(2, 2), "=A1*2");
  // The workbook grows by a sheet and a row; the table follows, the current sheet stays.
  x.SetCellValue(2, 2, "20");
  // Row 4 lies one below the three the grid had, which is why its first sheet must have four rows
  // in the end.
  x.SetCellValue(4, 1, "new");
  x.SetSheetCount(2);
  // The sheet index counts from 0, unlike the cells, so the next value goes to the second sheet.
  x.SetSheetIndex(1);
  x.SetCellValue(1, 3, "b");
  g->InitExcelStyleAccount();
  g->loadCellDataFromExcel(&x);
  EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_size));
  EXPECT_TRUE(takeQueued().empty()) << "applied at once";
  ASSERT_EQ(g->FGrid.getSheetCountInMain(), 2);
  EXPECT_EQ(g->FGrid.FSI, 0);
  EXPECT_EQ(value(*g, 0, 2, 2), "20");
  EXPECT_EQ(value(*g, 0, 4, 1), "new");
  EXPECT_EQ(value(*g, 1, 1, 3), "b");
  EXPECT_EQ(g->FGrid.FSheets[0].base.rowCount(), 4);
}

// Gives the dialog one answer after another and checks what is posted, what is returned and which
// folder is remembered.
TEST_F(GridExchange, TheOpenDialogOpensTableFilesAndWorkbooksOnly) {
  TTempWorkspace workspace;
  const auto g = exchangeGrid();
  ConfigIniData.excel_open_dir = "/start";
  struct TCase {
    std::string answer;
    std::string result;
    TSytleChangeLinkMode posted;  // scm_none: nothing
    std::string dir;
  };
  // The order matters, because the remembered folder carries over from case to case. A cancelled
  // dialog leaves it alone, while a refused .xls file still changes it. The ending .WQF shows that
  // case is ignored.
  const TCase cases[] = {
      {"", "没有选择文件", scm_none, "/start"},
      {"/books/a/老.xls", "未打开任何文件", scm_none, "/books/a"},
      {"/books/b/表.WQF", "", scm_openWqfFile, "/books/b"},
      {"/books/c/簿.xlsx", "", scm_openExcelFile, "/books/c"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.answer);
    dialogAnswer = c.answer;
    clearHookCalls();
    // Set before each call so that its clearing can be seen; this must happen even when nothing is
    // chosen.
    g->FNotShowCellFunction.store(true);
    EXPECT_EQ(g->OpenFile(""), c.result);
    EXPECT_FALSE(g->notShowCellFunction());
    // The posted commands are taken out and looked at, not run, so the files named in the cases
    // need not exist.
    const auto posted = takeQueued();
    if (c.posted == scm_none) {
      EXPECT_TRUE(posted.empty());
    } else {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].mode, c.posted);
      EXPECT_EQ(posted[0].strArr[0], c.answer);
    }
    EXPECT_EQ(ConfigIniData.excel_open_dir, c.dir);
  }
  // The recorded calls are cleared on each round, so this is the last dialog alone. It started in
  // /books/b, the folder left by the case before it.
  EXPECT_EQ(hookCalls(), (Lines{"open [wqf表格 (*.wqf)|*.wqf|excel97格式 (*.xls)|*.xls|excel表格 (*.xlsx)|*.xlsx] "
                                "ext=xlsx dir=/books/b"}));
  dialogAnswer.clear();
  clearHookCalls();
  // A filter of the caller's own reaches the dialog unchanged, spaces included, and without a
  // default extension.
  g->OpenFile(" 账套|*.zt ");
  EXPECT_EQ(hookCalls(), (Lines{"open [ 账套|*.zt ] ext= dir=/books/c"}));
  // The last dialog was cancelled, so /books/c can only have been stored by the .xlsx case.
  EXPECT_NE(ReadWholeFile(SettingsFilePath()).find("/books/c"), std::string::npos) << "the settings were saved";
}

// Adds a table of known size and borders to the workbook helpers, so that page counts and drawn
// lines can be worked out in advance.
class GridPdf : public GridExchange {
 protected:
  // A 30 x 3 table of two fixed 30-pixel title rows and 100-pixel body rows.
  std::shared_ptr<TExcel> pdfGrid() {
    const auto g = exchangeGrid(30, 3);
    TExcel::TLock lock(*g);
    TExcelTable& t = g->FGrid;
    t.setFixedRowColCountInMain(2, 0, 0);
    for (int32_t r = 1; r <= 30; ++r) t.setOneRowHeight(r, r <= 2 ? 30 : 100);
    for (int32_t r = 1; r <= 30; ++r)
      for (int32_t c = 1; c <= 3; ++c) {
        TCell* cell = t.getCellInMain(r - 1, c - 1, true);
        // Row 5, column 1 holds 51 and row 30, column 3 holds 303, so the body texts are all
        // different; the first row has the same title in its three columns.
        cell->FValue = r == 1 ? "标题" : std::to_string(r * 10 + c);
        // Reset on all cells so that the two sides set below are the only ones this builder adds.
        cell->border = TVEKBorder();
      }
    // Indexes count from 0, so this is row 5 in the first column, a body row and not one of the
    // repeated title rows.
    TCell* d = t.getCellInMain(4, 0, true);
    d->border.bottom = {1, 0xFF0000FFu, xsdDouble};
    d->border.top = {1, 0xFF00FF00u, xsdDash};
    // Taken last, so that it contains all the changes made above.
    t.createSnapshot();
    return g;
  }
};

TEST_F(GridPdf, PathErrorsWriteNothing) {
  const auto g = pdfGrid();
  // A plain file where a folder would have to be: a path below it cannot be created, whatever the
  // user's rights.
  WriteWholeFile(dir.file("plain"), "x");
  EXPECT_EQ(g->toPdf(""), "没有文件路径与名称");
  EXPECT_EQ(g->toPdf("表.pdf"), "没有合法的路径");
  const std::string blocked = dir.file("plain") + "/sub";
  EXPECT_EQ(g->toPdf(blocked + "/a.pdf"), "待输出的路径(" + shortPathText(blocked) + ")不存在");
  EXPECT_EQ(g->toPdf("/sys/表.pdf"), "文件夹不可写（权限不足）") << "a folder that takes no files, root or not";
  // The folder still holds one entry, the file made above, so none of the refused paths left
  // anything behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(GridPdf, PagesAreA4LandscapeWithTheFixedRowsOnEach) {
  // Must exist before toPdf runs, since it records the surfaces and drawing that are checked at
  // the end.
  TRecordingSurfaces surfaces;
  TLogCapture log;
  const auto g = pdfGrid();
  // Neither the folder nor the ending exists yet: toPdf must create out and add .pdf by itself.
  EXPECT_EQ(g->toPdf(dir.file("out/报表")), "");
  const std::string file = dir.file("out/报表.pdf");
  ASSERT_TRUE(std::filesystem::exists(file));
  // Each page takes the body rows that fit below the two title rows: none crosses the bottom.
  const TIntegerArea content = TVEKPdfCanvas(pkA4, poLandscape, 0, 0).MainContentRect();
  // The 60 is the two title rows of 30 pixels, and 28 of the 30 rows are body rows. The second
  // division rounds up: if 5 rows fitted on a page, (28 + 4) / 5 would give 6 pages.
  const int32_t perPage = (content.bottom - content.top - 60) / 100, pages = (28 + perPage - 1) / perPage;
  // The outside tools are optional: without them the page count is still checked through the log
  // and the recorded surfaces.
  if (ToolAvailable("command -v pdfinfo")) {
    const TToolResult info = RunTool(dir.path(), "pdfinfo '" + file + "'");
    EXPECT_NE(info.output.find("841.89 x 595.276 pts (A4)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info.output;
  }
  if (ToolAvailable("command -v qpdf")) EXPECT_EQ(RunTool(dir.path(), "qpdf --check '" + file + "'").status, 0);
  const Lines drawn = log.On("pdf调试");
  int32_t titles = 0;
  // Counts the log lines that begin with the first cell, one per page if the title is repeated.
  // The prefix would also match column 10, but the table has three columns.
  for (const std::string& l : drawn) titles += l.rfind("绘制 Row=1  Col=1", 0) == 0;
  EXPECT_EQ(titles, pages);
  // The part after "left:" is copied from the line itself, so this checks only that the first cell
  // is drawn first and how its line begins, not its position.
  EXPECT_EQ(drawn.front(), "绘制 Row=1  Col=1  left:" + drawn.front().substr(drawn.front().find("left:") + 5));
  EXPECT_EQ(surfaces.Log.Starting("Surface").size(), size_t(pages));
}

// A statement prints as it is handed in: upright when its columns fit, its title, company, period
// and unit, its header row and its page's number on every page, every line once.
TEST_F(GridPdf, AStatementCarriesItsHeadingAndHeaderOnEveryPage) {
  TRecordingSurfaces surfaces;
  const auto g = exchangeGrid(48, 3);
  {
    TExcel::TLock lock(*g);
    TExcelTable& t = g->FGrid;
    // Together 540 pixels wide, narrow enough for an upright page.
    const int32_t widths[] = {200, 170, 170};
    for (int32_t c = 1; c <= 3; ++c) t.setOneColWidth(c, widths[c - 1]);
    const char* heads[] = {"项目", "期末余额", "年初余额"};
    for (int32_t r = 1; r <= 48; ++r) {
      t.setOneRowHeight(r, 30);
      for (int32_t c = 1; c <= 3; ++c)
        t.getCellInMain(r - 1, c - 1, true)->FValue = r == 1 ? heads[c - 1] : "行" + std::to_string(r) + "-" + std::to_string(c);
    }
    t.createSnapshot();
  }
  // The heading is title, company, period and unit, in this order. The company is printed behind a
  // label that toPdf adds, as the texts expected below show.
  ASSERT_EQ(g->toPdf(dir.file("资产负债表.pdf"), {"资产负债表", "青禾示例商贸有限公司", "2024年6月末", "单位：元"}), "");
  std::map<std::string, int> printed;
  // A recorded line reads Text "项目" em and so on. The first six characters are skipped and the
  // text runs up to the closing quote, so the map counts how often each text was printed.
  for (const std::string& l : surfaces.Log.Starting("Text \"")) ++printed[l.substr(6, l.find("\" em ") - 6)];
  const int pages = int(surfaces.Log.Starting("Surface").size());
  // With a single page the checks for repetition would prove nothing, so at least two are
  // required; 48 rows of 30 pixels make 1440.
  EXPECT_GE(pages, 2);
  for (const char* each : {"资产负债表", "编制单位：青禾示例商贸有限公司", "2024年6月末", "单位：元", "项目", "期末余额"})
    EXPECT_EQ(printed[each], pages) << each;
  for (int p = 1; p <= pages; ++p)
    EXPECT_EQ(printed["第" + std::to_string(p) + "页/共" + std::to_string(pages) + "页"], 1) << p;
  // Starts at row 2, because row 1 is the header and is repeated. A row lost at a page break would
  // count 0, one printed on both pages 2.
  for (int r = 2; r <= 48; ++r) EXPECT_EQ(printed["行" + std::to_string(r) + "-1"], 1) << r;
  if (ToolAvailable("command -v pdfinfo")) {
    const TToolResult info = RunTool(dir.path(), "pdfinfo '" + dir.file("资产负债表.pdf") + "'");
    EXPECT_NE(info.output.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.output;
  }
}

TEST_F(GridPdf, DoubleLinesArePrintedApartAndDashesSolid) {
  TRecordingSurfaces surfaces;
  const auto g = pdfGrid();
  // toPdf gets a folder without a file name here and names the file by the clock, down to the
  // millisecond. The fixed time 2026-03-04 05:06:07.089 makes that name known.
  SetNowForTest([] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 89); });
  EXPECT_EQ(g->toPdf(dir.path()), "");
  // The replaced clock is global, so it is put back as soon as the file is written.
  SetNowForTest(nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.file("20260304050607089.pdf")));
  // The double bottom side: two blue lines, 4 document pixels apart (1.5625 device pixels
  // each at 150 dpi); the dashed top side: one solid green line.
  std::vector<int32_t> blue;
  int32_t green = 0;
  for (const std::string& l : surfaces.Log.Starting("Line ")) {
    // std::stoi reads the number behind the line's first comma and stops at the first character
    // that is no digit. The two blue values are compared below to get the distance between the
    // lines.
    if (l.find("#0000ff") != std::string::npos) blue.push_back(std::stoi(l.substr(l.find(',') + 1)));
    if (l.find("#00ff00") != std::string::npos) ++green;
  }
  ASSERT_EQ(blue.size(), 2u);
  // 1.5625 is 150 / 96. Four document pixels are 6.25 device pixels, which cannot be met in whole
  // numbers: 6 gives 3.84 and 7 gives 4.48, both within the tolerance, while 5 gives 3.2 and
  // fails.
  EXPECT_NEAR(std::abs(blue[0] - blue[1]) / 1.5625, 4.0, 0.7);
  EXPECT_EQ(green, 1);
}

// Money cells print as the grid draws them; a scaled one holds cents. Other cells print their
// stored value as it stands.
TEST_F(GridPdf, MoneyCellsPrintInTheMoneyFormTheGridShows) {
  TRecordingSurfaces surfaces;
  const auto g = exchangeGrid(6, 1);
  {
    TExcel::TLock lock(*g);
    TExcelTable& t = g->FGrid;
    const struct {
      const char* value;
      bool money, scaled, parentheses;
    } cells[] = {{"13862909", true, true, false}, {"-7209", true, true, true}, {"1234.5", true, false, false},
                 {"-500", true, true, false},     {"13862909", false, false, false}, {"=B1+B2", true, true, false}};
    int32_t r = 0;
    for (const auto& c : cells) {
      TCell* cell = t.getCellInMain(r++, 0, true);
      cell->FValue = c.value;
      if (!c.money) continue;
      cell->datatype = dt_money;
      cell->decimal_places = 2;
      cell->setOnOff(kCellBigNumber, c.scaled);
      cell->setOnOff(kCellNegativeFormat, c.parentheses);
    }
    t.createSnapshot();
  }
  ASSERT_EQ(g->toPdf(dir.file("money.pdf")), "");
  std::vector<std::string> printed;
  for (const std::string& l : surfaces.Log.Starting("Text \"")) printed.push_back(l.substr(6, l.find("\" em ") - 6));
  // The whole list is compared, so the order from top to bottom counts and no other text may be
  // printed.
  EXPECT_EQ(printed, (std::vector<std::string>{"138,629.09", "(72.09)", "1,234.50", "-5.00", "13862909", "=B1+B2"}));
}

TEST_F(GridExchange, ThePlugInPackCarriesItsFunctionListAndName) {
  const auto g = exchangeGrid(4, 3);
  {
    TExcel::TLock lock(*g);
    // Cells count from 0 here but from 1 in the collected text, so the list function set at (1, 0)
    // appears there as lc=1,lr=2.
    g->FGrid.setCellValue(0, 0, "=$余额(1001)+$发生额(1002)");
    g->FGrid.setCellValue(1, 0, "$列表(科目)");
    g->FGrid.setCellValue(1, 1, "说明");
    g->FGrid.setCellValue(1, 2, "=&取数(a)");
    g->FGrid.setCellValue(2, 2, "=＄本期(3)");
    g->FGrid.createSnapshot();
  }
  // An ordinary formula gives its calls one by one, each closed by _F1_. In the row of the list
  // function, cells are given whole behind their position, so =&取数(a) keeps its equals sign, while
  // the plain text 说明 is left out.
  EXPECT_EQ(g->collectPlusFunctions(),
            "[listfunction]$余额(1001)_F1_$发生额(1002)_F1_[lc=1,lr=2]$列表(科目)_F1_[lc=3,lr=2]=&取数(a)_F1_＄本期(3)");

  // Uploaded through the loopback peer: the name at the end of the info text is kept.
  signal(SIGPIPE, SIG_IGN);
  TTempWorkspace workspace;
  TPeerProcess peer("server.py", {"serve", "--lifetime", "60"});
  const int32_t port = PeerPort(peer);
  ASSERT_GT(port, 0);
  // Cleared before the hooks are installed and again at the end, so that no transfer passes from
  // one test to another.
  resetFileTransfersForTest();
  installFileTransferHooks();
  NetHooks().currentUserId = [] { return 7; };
  changeCurrentShop([](TShop& s) { s.id = 3; });
  ConfigIniData.tls_enabled = 0;
  const std::shared_ptr<TWinClient> client = TWinClient::Create("127.0.0.1", port);
  setWinClient(client);
  // The connection is requested before the save, which needs the client set above for its upload.
  client->EnsureConnected();
  TLogCapture log;
  // The name comes last, with no separator behind it, so a parser that waits for a closing & would
  // lose it.
  g->saveToPlusFile("plus_id=12&direct_save=0&excel_plus_name=月报");
  EXPECT_EQ(log.On("报表右键").front(), "saveToPlusFile plus_id=12 name=月报 direct=0");
  const std::string line = peer.WaitFor("upload ");
  ASSERT_FALSE(line.empty());
  // The first seven characters are the word upload and its space; what follows is the header as
  // JSON.
  const nlohmann::json header = nlohmann::json::parse(line.substr(7));
  EXPECT_EQ(header["fileName"], "plus/wqf/月报.wqf");
  EXPECT_EQ(header["haveListFunction"], 1);
  // The marker [listfunction] is not sent as part of the text: it becomes haveListFunction = 1,
  // and functioninfo holds what comes after it.
  EXPECT_EQ(header["functioninfo"], g->collectPlusFunctions().substr(std::string("[listfunction]").size()));
  client->Destroy();
  freeWinClient();
  resetFileTransfersForTest();
}

TEST_F(GridExchange, AFailedPackIsLoggedAndToastedAndNothingIsUploaded) {
  const auto g = exchangeGrid();
  // A limit this small makes packing fail for an ordinary grid, so the failure path runs without a
  // huge table.
  SetWqfImageLimitForTest(64);
  TLogCapture log;
  // The keys come in another order than in the test above and direct_save is missing; the log must
  // still show the right id and name, and 0 for the missing key.
  g->saveToPlusFile("excel_plus_name=大表&plus_id=5");
  // The limit is global, so it is set back right after the call and before the checks.
  SetWqfImageLimitForTest(0);
  EXPECT_EQ(log.On("报表右键"), (Lines{"saveToPlusFile plus_id=5 name=大表 direct=0",
                                        "saveToPlusFile 打包wqf失败 plus_id=5 name=大表"}));
  EXPECT_EQ(toasts, (Lines{"保存失败：无法打包表格/2/3"}));
}

}  // namespace
