/*
 * Exchanges workbooks with openpyxl and LibreOffice and with the library's own reader, to see that
 * values, formulas, merges and formatting survive. Files made by the other programs are loaded and
 * compared with the CSV they came from; a book filled here is saved and read back by them. The
 * tests that need an outside program skip when it is missing, while the round trip needs none. All
 * the files produced go into a temporary directory per test or round, and numbers are compared by
 * value because programs write the same number differently.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "page/model/color.h"
#include "support/test_paths.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "support/temp_dir.h"
#include "tool_runner.h"
#include "xlsx/cell_ref.h"
#include "xlsx/formula_text.h"
#include "xlsx/math_expr.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"
#include "xlsx/writer.h"

using namespace VEKXlsx;

namespace {

// Helper script run with a mode as its first argument: plain, styled and formulas make workbooks,
// dump and borders print what openpyxl sees in one.
const std::string kPeer = std::string(QhTestSourceDir()) + "/tests/xlsx/xlsx_peer.py";
const std::string kLedgerCsv = std::string(QhTestSourceDir()) + "/tests/fixtures/xlsx_ledger.csv";

// An empty text means that no usable interpreter was found; the tests check this before they build
// a command from it.
const std::string& Python() { return OpenpyxlPython(); }

bool HaveLibreOffice() { return ToolAvailable("command -v soffice"); }

// Converts every file of one test in one LibreOffice run (starting it is slow).
TToolResult LibreOffice(const TTempDir& dir, const std::string& convertTo, const std::string& files,
                        const std::string& options = "") {
  // A profile of its own keeps the run apart from a LibreOffice the user may have open. "lo" is
  // appended with no separator, so the directory text must end in a slash for the profile to land
  // inside it. The quotes around convertTo hold filter names with blanks and brackets together in
  // the shell.
  return RunTool(dir.path(), "soffice --headless -env:UserInstallation=file://" + dir.path() + "lo " + options +
                                 " --convert-to '" + convertTo + "' --outdir out " + files);
}

bool looksNumeric(const std::string& t) {
  double v;
  // Codes must not pass as numbers: "0012" fails because its leading zero is not followed by a
  // point, while "0.5" passes. Texts with an exponent, such as "1e5", are compared as text too.
  return !t.empty() && (t[0] == '-' || (t[0] >= '0' && t[0] <= '9')) && t.find_first_of("eE") == std::string::npos &&
         !(t.size() > 1 && t[0] == '0' && t[1] != '.') && TextToFloat(t, v);
}

// A read value against the text it came from: numbers by value, other texts exactly.
void expectSameValue(const std::string& got, const std::string& want, const std::string& where) {
  double g, w;
  // Comparison by value needs both sides to parse; otherwise the exact text decides, so a number
  // that came back as something unreadable still fails.
  if (looksNumeric(want) && TextToFloat(got, g) && TextToFloat(want, w)) {
    EXPECT_EQ(g, w) << where << " got " << got << " want " << want;
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

void expectSheetHolds(TVEKXlsxSheet& s, const std::vector<std::vector<std::string>>& rows, int32_t firstRow) {
  // CSV rows and columns count from 0 and sheet cells from 1, so rows[0][0] is expected in column
  // 1 of firstRow.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      expectSameValue(s.GetCellValue(firstRow + int32_t(r), int32_t(c) + 1), rows[r][c],
                      s.Name() + " " + TVEKXlsxSheet::CellReference(firstRow + int32_t(r), int32_t(c) + 1));
}

}  // namespace

TEST(Interop, OpenpyxlWorkbooks) {
  if (Python().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  // The commands are joined with &&, so one status covers all three and a failure stops the rest.
  const TToolResult made = RunTool(dir.path(), Python() + " " + kPeer + " plain " + kLedgerCsv + " plain.xlsx && " +
                                                   Python() + " " + kPeer + " styled " + kLedgerCsv + " styled.xlsx && " +
                                                   Python() + " " + kPeer + " formulas formulas.xlsx");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto rows = ParseCsv(ReadWholeFile(kLedgerCsv));
  ASSERT_EQ(rows.size(), 6u);

  TVEKXlsx book;
  ASSERT_TRUE(book.LoadFromFile(dir.file("plain.xlsx")));
  EXPECT_EQ(book.GetSheetName(0), "账簿");
  expectSheetHolds(book.Sheet(), rows, 1);

  ASSERT_TRUE(book.LoadFromFile(dir.file("styled.xlsx")));
  TVEKXlsxSheet& s = book.Sheet();
  EXPECT_EQ(s.Name(), "凭证 导出");
  EXPECT_EQ(s.GetCellValue(1, 1), "青禾簿 凭证导出");
  // The title takes row 1, so the six CSV rows are expected in rows 2 to 7.
  expectSheetHolds(s, rows, 2);
  ASSERT_EQ(s.Merges().Count(), 1);
  const TIntegerArea m = s.Merges().GetItem(0);
  EXPECT_TRUE(m.isSame(1, 1, 7, 1));
  EXPECT_EQ(s.FreezeRow(), 2);
  EXPECT_EQ(s.FreezeCol(), 1);
  EXPECT_FLOAT_EQ(s.GetColWidth(1), 12.5f);
  EXPECT_FLOAT_EQ(s.GetColWidth(3), 30);
  EXPECT_FLOAT_EQ(s.GetRowHeight(1), 28.5f);
  EXPECT_FLOAT_EQ(s.GetRowHeight(4), 20);
  EXPECT_EQ(s.GetCellTextAlign(1, 1), xdl_center);
  // openpyxl writes no apply flags: the cell format's own font, fill and border are shown.
  EXPECT_TRUE(book.GetCellFontBold(1, 1));
  EXPECT_EQ(book.GetCellFontName(1, 1), "Arial");
  EXPECT_EQ(book.GetCellBackgroundColor(1, 1), ColorToRGBAText(0xFFFFFF00u));
  const TVEKBorder border = book.GetCellBorder(1, 1);
  EXPECT_EQ(border.bottom.Width, 1);
  EXPECT_EQ(border.bottom.Color, 0xFF0000FFu);
  EXPECT_EQ(border.top.Width, 0);
  EXPECT_FALSE(book.GetCellFontBold(2, 1));

  ASSERT_TRUE(book.LoadFromFile(dir.file("formulas.xlsx")));
  // openpyxl does not compute formulas, so the values below have to come from these two calls,
  // made after loading and before the first read.
  book.RepairFunction();
  book.accountFunction();
  EXPECT_EQ(book.GetCellValue(3, 1), "30.5");
  EXPECT_EQ(book.GetCellValue(4, 1), "61");
  EXPECT_EQ(book.GetCellValue(2, 2), "51");
  EXPECT_EQ(book.GetCellValue(1, 2), "102");
  EXPECT_EQ(book.GetCellValue(1, 3), "");  // ROUND is no function here: the call disappears
}

TEST(Interop, LibreOfficeWorkbookFromCsv) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  TTempDir dir;
  // The conversion works on a copy inside the temporary directory, where its out folder is created
  // as well.
  std::filesystem::copy_file(kLedgerCsv, dir.file("ledger.csv"));
  // UTF-8, first line 1, quoted fields as text (the dates and the code 0012 stay text).
  const TToolResult made = LibreOffice(dir, "xlsx", "ledger.csv", "--infilter=CSV:44,34,76,1,,0,true,true");
  // The result file is what counts, not the exit status; the tool's output is shown if the file is
  // absent.
  ASSERT_TRUE(std::filesystem::exists(dir.file("out/ledger.xlsx"))) << made.output;
  TVEKXlsx book;
  ASSERT_TRUE(book.LoadFromFile(dir.file("out/ledger.xlsx")));
  expectSheetHolds(book.Sheet(), ParseCsv(ReadWholeFile(kLedgerCsv)), 1);
}

namespace {

// Several sheets with CJK names, texts that need escaping, codes and long digit strings,
// formulas with their computed values, and merged areas.
void FillExportBook(TVEKXlsx& book) {
  book.SetSheetCount(3);
  book.SetSheetName(0, "凭证");
  book.SetSheetName(1, "余额表 2024");
  book.SetSheetName(2, "A&B");
  TVEKXlsxSheet& a = book.GetSheet(0);
  a.SetCellValue(1, 1, "摘要");
  a.SetCellValue(1, 2, "金额");
  // Leading zeros must come through, so this has to be stored as text and not as the number 12.
  a.SetCellValue(1, 3, "0012");
  a.SetCellValue(1, 4, "合并");
  // Lies inside the merge D1:E2 added below but is not its top left corner, so no other program
  // should find it.
  a.SetCellValue(2, 5, "hidden under the merge");
  a.SetCellValue(2, 1, "收款 & <发票> \"甲\"");
  a.SetCellValue(2, 2, "12345.67");
  // Nineteen digits are more than a double holds exactly (whole numbers are exact up to 2^53,
  // about 9.0E15), so a numeric cell would change the last ones.
  a.SetCellValue(2, 3, "6228480012345678901");
  a.SetCellValue(3, 1, "付款");
  // The decimal comma is expected to leave as a point, and the sum below depends on it: 12345.67 -
  // 3500.5 = 8845.17, and twice that is 17690.34.
  a.SetCellValue(3, 2, "-3500,5");
  a.SetCellValue(4, 1, "合计");
  a.SetCellFunction(4, 2, "=SUM(B2:B3)");
  a.SetCellFunction(5, 2, "=B4*2");
  TIntegerArea m;
  m.enable = true, m.left = 4, m.top = 1, m.right = 5, m.bottom = 2;
  a.AddMerge(m);
  TVEKXlsxSheet& b = book.GetSheet(1);
  b.SetCellValue(1, 1, "10");
  b.SetCellFunction(2, 1, "=A1*3");
  b.SetCellValue(3, 1, "中文 text");
  // A formula whose result is text, so the saved result must be marked as a string rather than a
  // number.
  b.SetCellFunction(3, 2, "=A3");
  book.GetSheet(2).SetCellValue(2, 2, "x");
  // Runs after every cell is set, so that the saved file carries computed results next to the
  // formulas.
  book.accountFunction();
}

// The values another program should find, by sheet: (row, column) → text.
std::map<std::string, std::map<std::pair<int, int>, std::string>> ExportExpectation() {
  // Only cells that must hold something are listed. Of the merged area just the corner (1, 4)
  // appears, and formula cells are given by their result.
  return {
      {"凭证",
       {{{1, 1}, "摘要"}, {{1, 2}, "金额"}, {{1, 3}, "0012"}, {{1, 4}, "合并"}, {{2, 1}, "收款 & <发票> \"甲\""},
        {{2, 2}, "12345.67"}, {{2, 3}, "6228480012345678901"}, {{3, 1}, "付款"}, {{3, 2}, "-3500.5"},
        {{4, 1}, "合计"}, {{4, 2}, "8845.17"}, {{5, 2}, "17690.34"}}},
      {"余额表 2024", {{{1, 1}, "10"}, {{2, 1}, "30"}, {{3, 1}, "中文 text"}, {{3, 2}, "中文 text"}}},
      {"A&B", {{{2, 2}, "x"}}},
  };
}

}  // namespace

TEST(Interop, OurWorkbookInOtherPrograms) {
  const bool python = !Python().empty(), office = HaveLibreOffice();
  if (!python && !office) GTEST_SKIP() << "neither openpyxl nor LibreOffice";
  TTempDir dir;
  TVEKXlsx book;
  FillExportBook(book);
  book.SaveToFile(dir.file("ours.xlsx"));
  const auto expected = ExportExpectation();

  if (office) {
    // 44 and 34 are the character codes of the comma and the double quote. The closing -1 asks for
    // all sheets, each in a file of its own named after the book and the sheet.
    LibreOffice(dir, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", "ours.xlsx");
    for (const auto& [sheet, cells] : expected) {
      const std::string csv = dir.file("out/ours-" + sheet + ".csv");
      ASSERT_TRUE(std::filesystem::exists(csv)) << csv;
      const auto rows = ParseCsv(ReadWholeFile(csv));
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
          // A cell found in the CSV but not in the expectation must be empty, which also catches
          // text leaking out of the merged area.
          const auto it = cells.find({int(r) + 1, int(c) + 1});
          expectSameValue(rows[r][c], it == cells.end() ? "" : it->second, "LibreOffice " + sheet);
        }
    }
  }
  if (python) {
    const TToolResult dump = RunTool(dir.path(), Python() + " " + kPeer + " dump ours.xlsx");
    ASSERT_EQ(dump.status, 0) << dump.output;
    std::map<std::string, std::map<std::pair<int, int>, std::string>> seen;
    std::vector<std::string> merges;
    // Keeps empty parts and always returns at least one, so parts[0] below exists even for the
    // empty piece after the final line break.
    auto split = [](const std::string& text, char separator) {
      std::vector<std::string> parts;
      std::size_t start = 0;
      for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
      parts.push_back(text.substr(start));
      return parts;
    };
    // A merge line holds the sheet and the range after its tag; a cell line holds the sheet, row
    // and column, with the value in the sixth field.
    for (const std::string& line : split(dump.output, '\n')) {
      const auto parts = split(line, '\t');
      if (parts[0] == "merge") merges.push_back(parts[1] + "!" + parts[2]);
      else if (parts[0] == "cell") seen[parts[1]][{std::stoi(parts[2]), std::stoi(parts[3])}] = parts[5];
    }
    EXPECT_EQ(merges, (std::vector<std::string>{"凭证!D1:E2"}));
    for (const auto& [sheet, cells] : expected) {
      // The count finds surplus cells, which the loop below never visits. It has to come first,
      // because seen[sheet][at] inserts an empty entry for a missing cell and would alter the
      // size.
      EXPECT_EQ(seen[sheet].size(), cells.size()) << sheet;
      for (const auto& [at, want] : cells) expectSameValue(seen[sheet][at], want, "openpyxl " + sheet);
    }
  }
}

// Dashed sides must carry the format's own style name, or other programs refuse the file.
TEST(Interop, DashedBordersOpenInOpenpyxl) {
  if (Python().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  TVEKXlsx book;
  book.SetSheetCount(1);
  TVEKXlsxSheet& s = book.Sheet();
  s.SetCellValue(2, 2, "x");
  TVEKBorder b;
  b.left = {1, 0xFF000000u, xsdDash};
  b.bottom = {1, 0xFF0000FFu, xsdDash};
  b.top = {1, 0xFF000000u, xsdDot};
  s.SetCellBorder(2, 2, b);
  book.SaveToFile(dir.file("ours.xlsx"));
  const TToolResult seen = RunTool(dir.path(), Python() + " " + kPeer + " borders ours.xlsx");
  ASSERT_EQ(seen.status, 0) << seen.output;
  // Three lines for three sides: the right side was never set and must not show up.
  EXPECT_EQ(seen.output, "2\t2\tleft\tdashed\n2\t2\ttop\tdotted\n2\t2\tbottom\tdashed\n");

  TVEKXlsx back;
  ASSERT_TRUE(back.LoadFromFile(dir.file("ours.xlsx")));
  const TVEKBorder got = back.Sheet().GetCellBorder(2, 2);
  EXPECT_EQ(got.left.StrokeDash, xsdDash);
  EXPECT_EQ(got.bottom.StrokeDash, xsdDash);
  EXPECT_EQ(got.bottom.Color, 0xFF0000FFu);
  EXPECT_EQ(got.top.StrokeDash, xsdDot);
  EXPECT_EQ(got.right.Width, 0);
}

TEST(Interop, WriterReaderRoundTrip) {
  // A fixed seed makes a failing round repeat. The standard fixes the generator's numbers but not
  // how uniform_int_distribution maps them, so another standard library may draw other cases.
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::vector<std::string> texts = {"文本", " padded ", "a&b<c>\"d\"", "0012", "6228480012345678901", "1,5",
                                          "-0", "1e5", "$列表取数(1,2)", "", "x'y", "#N/A", "12,345.6"};
  for (int round = 0; round < 12; ++round) {
    TVEKXlsx book;
    book.SetSheetCount(pick(1, 3));
    struct TWant {
      std::string value, function;
    };
    std::vector<std::map<std::pair<int, int>, TWant>> want(size_t(book.SheetCount()));
    for (int32_t i = 0; i < book.SheetCount(); ++i) {
      TVEKXlsxSheet& s = book.GetSheet(i);
      s.SetFreezeRow(pick(0, 3));
      s.SetFreezeCol(pick(0, 2));
      // Merged blocks on a grid, so that they never overlap.
      for (int k = 0; k < 4; ++k) {
        TIntegerArea m;
        m.enable = true;
        // Corners lie 5 rows and 4 columns apart, and a block spans at most 4 rows and 4 columns.
        // Two blocks can therefore overlap only if they share a corner, which is all the clash
        // test looks for.
        m.top = 1 + 5 * pick(0, 5), m.left = 1 + 4 * pick(0, 2);
        m.bottom = m.top + pick(0, 3), m.right = m.left + pick(1, 3);
        bool clash = false;
        for (const TIntegerArea& o : s.Merges().values()) clash = clash || (o.top == m.top && o.left == m.left);
        if (!clash) s.AddMerge(m);
      }
      for (int k = 0; k < 80; ++k) {
        const int r = pick(1, 30), c = pick(1, 12);
        TVEKXlsxCell cell;
        cell.Init(r, c);
        switch (pick(0, 3)) {
          case 0: cell.Value = texts[size_t(pick(0, int(texts.size()) - 1))]; break;
          // Scaling a whole number by a power of two is exact in a double, and sizes reach about
          // 1.05E12, so both long fractions and large values occur.
          case 1: cell.Value = FormatMathNumber(std::ldexp(double(pick(-1000000, 1000000)), pick(-20, 20))); break;
          case 2:
            cell.FunctionText = "=A" + std::to_string(pick(1, 30)) + "+1";
            cell.Value = pick(0, 1) ? FormatMathNumber(pick(-99, 99) / 4.0) : "";
            break;
          default:
            // The formula contains & and quotes, so it also tests escaping. Nothing is calculated
            // in this test: the value is simply stored beside the formula.
            cell.FunctionText = "=SUM(B1:B" + std::to_string(pick(1, 9)) + ")&\"元\"";
            cell.Value = "合计元";
            break;
        }
        s.SetCell(cell);
        // From here w becomes what the reader should return, which is not always what was stored.
        // Without a formula, numeric text loses its blanks and gets a decimal point, so "1,5" is
        // expected as "1.5"; a dollar call in Value is expected in FunctionText as well.
        TWant w{cell.Value, cell.FunctionText};
        if (IsNumericText(w.value) && w.function.empty()) {
          w.value = std::string(TrimBlanks(w.value));
          std::replace(w.value.begin(), w.value.end(), ',', '.');
        }
        if (!w.function.empty()) w.value = std::string(TrimBlanks(w.value));
        if (w.function.empty() && IsDollarFunction(w.value)) w.function = w.value;
        // A position drawn twice overwrites the earlier entry, just as SetCell above must replace
        // the earlier cell.
        want[size_t(i)][{r, c}] = w;
      }
      // Sizes are quarters, which a float holds exactly, so any difference after loading comes
      // from the file and not from the input.
      for (int c = 1; c <= 12; ++c)
        if (pick(0, 2) == 0) s.SetColWidth(c, pick(1, 200) / 4.0f);
      for (const auto& [at, w] : want[size_t(i)])
        if (pick(0, 3) == 0) s.SetRowHeight(at.first, pick(1, 160) / 4.0f);
      // Done last, since merges cover cells whatever order they were drawn in. The top left cell
      // stays expected; erase returns the next iterator, because the erased one can't be advanced.
      for (const TIntegerArea& m : s.Merges().values())  // covered cells are not written
        for (auto it = want[size_t(i)].begin(); it != want[size_t(i)].end();)
          it = (it->first.first >= m.top && it->first.first <= m.bottom && it->first.second >= m.left &&
                it->first.second <= m.right && !(it->first.first == m.top && it->first.second == m.left))
                   ? want[size_t(i)].erase(it)
                   : std::next(it);
    }
    TTempDir dir;
    book.SaveToFile(dir.file("rt.xlsx"));
    TVEKXlsx back;
    ASSERT_TRUE(back.LoadFromFile(dir.file("rt.xlsx")));
    ASSERT_EQ(back.SheetCount(), book.SheetCount());
    for (int32_t i = 0; i < book.SheetCount(); ++i) {
      TVEKXlsxSheet &s = book.GetSheet(i), &t = back.GetSheet(i);
      SCOPED_TRACE("round " + std::to_string(round) + " sheet " + std::to_string(i));
      // Cells with an empty value count too: one drawn with "" has to be written and found again.
      EXPECT_EQ(t.StoredCellCount(), int64_t(want[size_t(i)].size()));
      for (const auto& [at, w] : want[size_t(i)]) {
        TVEKXlsxCell got;
        ASSERT_TRUE(t.TryGetCell(at.first, at.second, got)) << at.first << "," << at.second;
        EXPECT_EQ(got.Value, w.value) << at.first << "," << at.second;
        EXPECT_EQ(got.FunctionText, w.function) << at.first << "," << at.second;
        EXPECT_FLOAT_EQ(t.GetRowHeight(at.first), s.GetRowHeight(at.first));
      }
      EXPECT_EQ(t.FreezeRow(), s.FreezeRow());
      EXPECT_EQ(t.FreezeCol(), s.FreezeCol());
      for (int c = 1; c <= 12; ++c) EXPECT_FLOAT_EQ(t.GetColWidth(c), s.GetColWidth(c)) << c;
      const auto ms = s.Merges().values(), mt = t.Merges().values();
      ASSERT_EQ(ms.size(), mt.size());
      // Compared index by index, so the order of the merges has to survive as well.
      for (std::size_t k = 0; k < ms.size(); ++k) EXPECT_TRUE(ms[k].isSame(mt[k]));
    }
  }
}
