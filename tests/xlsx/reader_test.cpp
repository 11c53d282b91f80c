/*
 * Checks what a loaded workbook holds against hand-written part texts: sheet order and names, cell
 * values and formulas, sizes, merged areas, failed loads and progress reports. The fixture's
 * load() packs the parts, writes them to one path and reads them into one workbook, so a second
 * load in a test replaces the first both on disk and in memory. The checks then go through sheet()
 * and cell(), which look the sheet up in the workbook at the moment of the call.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "package_builder.h"
#include "runtime/clock.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "xlsx/cell_ref.h"
#include "xlsx/sheet.h"
#include "xlsx/storage.h"
#include "xlsx/workbook.h"

using namespace VEKXlsx;

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  // Loads the parts as a package; the workbook keeps what was read.
  bool load(const std::vector<std::pair<std::string, std::string>>& parts, const TVEKXlsxLoadProgressProc& progress = nullptr) {
    WriteWholeFile(path(), MakePackage(parts));
    return book.LoadFromFile(path(), progress);
  }
  std::string path() const { return dir.file("book.xlsx"); }
  TVEKXlsxSheet& sheet(int i = 0) { return book.GetSheet(i); }
  // Turns a reference such as "B3" into row 3, column 2 and fetches that record. A missing cell is
  // reported with its reference but does not stop the test, and the caller then compares against
  // whatever TryGetCell left in the record.
  TVEKXlsxCell cell(const char* ref, int i = 0) {
    int32_t r = 0, c = 0;
    ParseCellRef(ref, r, c);
    TVEKXlsxCell out;
    EXPECT_TRUE(sheet(i).TryGetCell(r, c, out)) << ref;
    return out;
  }

  TTempDir dir;
  TVEKXlsx book;
};

}  // namespace

TEST_F(ReaderTest, SheetsNamesAndParts) {
  // Parts numbered 1 and 3 and no relationships: the second sheet stays empty.
  auto parts = WorkbookParts({"A&amp;B", "Second"}, {"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"});
  parts.push_back({"xl/worksheets/sheet3.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData></worksheet>"});
  ASSERT_TRUE(load(parts));
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_EQ(book.SheetIndex(), 0);
  EXPECT_EQ(book.GetSheetName(0), "A&B");
  EXPECT_EQ(book.GetSheetName(1), "Second");
  // The second sheet looks for part number 2 by its position. Sheet3.xml is not taken in its
  // place, or this sheet would hold one cell.
  EXPECT_EQ(sheet(1).StoredCellCount(), 0);

  // Invalid UTF-8 in a part reads as U+FFFD.
  ASSERT_TRUE(load(WorkbookParts({"A\xFF" "B"}, {""})));
  EXPECT_EQ(book.GetSheetName(0), "A\xEF\xBF\xBD" "B");

  // A first sheet entry without a name is Sheet1; entry names ignore case and "\".
  ASSERT_TRUE(load({{"XL\\Workbook.XML", "<workbook><sheets><sheet sheetId=\"1\"/></sheets></workbook>"},
                    {"xl/worksheets/SHEET1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"B2\"><v>7</v></c></row></sheetData></worksheet>"}}));
  EXPECT_EQ(book.GetSheetName(0), "Sheet1");
  // The cell stands in row element 1 but names itself B2, and the reference wins.
  EXPECT_EQ(sheet().GetCellValue(2, 2), "7");
}

// With relationships present, the order of the sheet elements gives the tab order and the
// relationship id gives the part; sheetId decides nothing. Gamma uses a target from the package
// root, Alpha one relative to xl.
TEST_F(ReaderTest, RelationshipsPlaceTheParts) {
  // Tab order Gamma, Alpha, Chart, Beta; parts named freely, one a chart sheet.
  const std::string workbook =
      "<workbook xmlns:r=\"x\"><sheets>"
      "<sheet name=\"Gamma\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"Alpha\" sheetId=\"1\" r:id=\"rId1\"/>"
      "<sheet name=\"Chart\" sheetId=\"4\" r:id=\"rId4\"/><sheet name=\"Beta\" sheetId=\"2\" r:id=\"rId9\"/>"
      "</sheets></workbook>";
  const std::string rels =
      "<Relationships>"
      "<Relationship Id=\"rId1\" Type=\"http://x/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://x/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/gamma.xml\"/>"
      "<Relationship Id=\"rId4\" Type=\"http://x/officeDocument/2006/relationships/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId7\" Type=\"http://x/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "</Relationships>";
  auto body = [](const char* v) {
    return std::string("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>") + v +
           "</t></is></c></row></sheetData></worksheet>";
  };
  // The part sheet3.xml is a decoy. Chart is the third tab, so reading by position would pick it
  // up there, and so would reading Gamma by its sheetId of 3.
  ASSERT_TRUE(load({{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                    {"xl/worksheets/sheet1.xml", body("alpha")}, {"xl/worksheets/gamma.xml", body("gamma")},
                    {"xl/worksheets/sheet3.xml", body("sheet3")}, {"xl/worksheets/sheet4.xml", body("beta")},
                    {"xl/chartsheets/sheet1.xml", body("chart")}}));
  ASSERT_EQ(book.SheetCount(), 4);
  EXPECT_EQ(sheet(0).GetCellValue(1, 1), "gamma");
  EXPECT_EQ(sheet(1).GetCellValue(1, 1), "alpha");
  EXPECT_EQ(sheet(2).StoredCellCount(), 0);  // a chart sheet holds no cells
  // Beta asks for rId9, which no relationship has. As the fourth tab it falls back to sheet4.xml.
  EXPECT_EQ(sheet(3).GetCellValue(1, 1), "beta");  // its id is missing: read by position
}

TEST_F(ReaderTest, CellsStringsAndFormulas) {
  // The items count from 0: zero, the empty one, " two ", the rich text "ab c", the formula text,
  // and the one with character references. The cells below point at them by these indexes.
  const std::string strings =
      "<si><t>zero</t></si><si/><si><t xml:space=\"preserve\"> two </t></si>"
      "<si><r><t>ab</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> c</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>フリ</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>=A1*2</t></si><si><t>&#20013;&amp;&#x6587;</t></si>";
  const std::string body =
      "<sheetData>"
      "<row r=\"1\"><c r=\"A1\"><f>SUM(B1:B2)</f><v> 3 </v></c><c r=\"B1\"><v>1</v></c>"
      "<c r=\"C1\"><f>=B1</f><v>1</v></c><c r=\"D1\" t=\"s\"><v>1</v></c><c r=\"E1\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x &amp; y</t></is></c><c r=\"B2\"><v>2</v></c>"
      "<c r=\"C2\" t=\"s\"><v>3</v></c><c r=\"D2\" t=\"s\"><v>4</v></c><c r=\"E2\" t=\"s\"><v>5</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>7</v></c><c t=\"s\"><v>0</v></c><c r=\"C3\" t=\"b\"><v>1</v></c>"
      "<c r=\"D3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"E3\"><v>$利润表(1,2)</v></c>"
      "<c r=\"F3\"><f t=\"shared\" ref=\"F3:F4\" si=\"0\">A3+1</f><v>5</v></c></row>"
      "<row r=\"4\"><c r=\"F4\"><f t=\"shared\" si=\"0\"/><v>6</v></c><c r=\"G4\"/></row>"
      "</sheetData>";
  ASSERT_TRUE(load(WorkbookParts({"S"}, {body}, strings)));
  TVEKXlsxCell a1 = cell("A1");
  EXPECT_EQ(a1.FunctionText, "=SUM(B1:B2)");
  // Blanks around a number are trimmed, while the shared string in E1 keeps its own.
  EXPECT_EQ(a1.Value, "3");
  EXPECT_TRUE(a1.Calculated);
  EXPECT_EQ(cell("C1").FunctionText, "=B1");
  EXPECT_EQ(cell("D1").Value, "");  // <si/> is an empty item and the items after it keep their places
  EXPECT_EQ(cell("E1").Value, " two ");
  EXPECT_EQ(cell("A2").Value, "x & y");
  EXPECT_EQ(cell("C2").Value, "ab c");  // the phonetic run adds nothing
  // A shared string that begins with an equals sign serves as both value and formula of the cell.
  EXPECT_EQ(cell("D2").Value, "=A1*2");
  EXPECT_EQ(cell("D2").FunctionText, "=A1*2");
  EXPECT_EQ(cell("E2").Value, "中&文");
  // There are six strings, 0 to 5, so index 7 finds none.
  EXPECT_EQ(cell("B3").Value, "7");  // past the shared strings: the index text
  EXPECT_EQ(cell("C3").Value, "1");
  EXPECT_EQ(cell("D3").Value, "#DIV/0!");
  // A plain value that begins with $ is taken as a formula too, without a formula element.
  EXPECT_EQ(cell("E3").FunctionText, "$利润表(1,2)");
  EXPECT_EQ(cell("E3").Value, "$利润表(1,2)");
  EXPECT_EQ(cell("F3").FunctionText, "=A3+1");
  EXPECT_EQ(cell("F4").FunctionText, "");  // shared formula members keep their cached values
  EXPECT_EQ(cell("F4").Value, "6");
  EXPECT_EQ(cell("G4").Value, "");
  // Rows 1 to 4 give 5 + 5 + 5 + 2 cells. G4 counts although it is empty; the cell in row 3 that
  // has no reference adds nothing to the total.
  EXPECT_EQ(sheet().StoredCellCount(), 17);
}

// The attribute texts are laid out to trip a careless search: customHeight="1" ends in the same
// characters as ht="1" and stands before the real ht in row 1, so a plain text match would read a
// height of 1 there.
TEST_F(ReaderTest, LayoutMergesAndSizes) {
  const std::string body =
      "<sheetViews><sheetView><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" state=\"frozen\"/></sheetView></sheetViews>"
      "<sheetFormatPr defaultRowHeight=\"18.5\"/>"
      "<cols><col min=\"2\" max=\"4\" width=\"12.5\" customWidth=\"1\"/><col min=\"6\" customWidth=\"1\" width=\"3\"/>"
      "<col min=\"7\" max=\"7\" width=\"x\"/></cols>"
      "<sheetData><row r=\"1\" customHeight=\"1\" ht=\"20\"><c r=\"A1\"><v>a</v></c><c r=\"B1\"><v>b</v></c></row>"
      "<row r=\"2\" customHeight=\"1\"><c r=\"A2\"><v>c</v></c><c r=\"C2\"><v>d</v></c><c r=\"D2\"><v>e</v></c></row>"
      "<row r=\"3\" ht=\"bad\"/></sheetData>"
      "<mergeCells count=\"2\"><mergeCell ref=\"A1:C2\"/><mergeCell ref=\"D2\"/></mergeCells>";
  ASSERT_TRUE(load(WorkbookParts({"S"}, {body})));
  TVEKXlsxSheet& s = sheet();
  EXPECT_EQ(s.FreezeCol(), 1);
  EXPECT_EQ(s.FreezeRow(), 2);
  EXPECT_FLOAT_EQ(s.DefaultRowHeight(), 18.5f);
  for (int c = 2; c <= 4; ++c) EXPECT_FLOAT_EQ(s.GetColWidth(c), 12.5f) << c;
  // A run without max covers just its min column.
  EXPECT_FLOAT_EQ(s.GetColWidth(6), 3);
  // A width that is no number falls back to 8.43, whereas column 5, which no run mentions, reads
  // 0.
  EXPECT_FLOAT_EQ(s.GetColWidth(7), 8.43f);
  EXPECT_EQ(s.GetColWidth(5), 0);
  EXPECT_FLOAT_EQ(s.GetRowHeight(1), 20);
  EXPECT_EQ(s.GetRowHeight(2), 0);  // customHeight is no height
  // An unreadable height becomes 15, not the 18.5 that the sheet gives as its default.
  EXPECT_FLOAT_EQ(s.GetRowHeight(3), 15);
  // Only A1:C2 is kept. D2 alone spans a single cell and makes no merged area.
  ASSERT_EQ(s.Merges().Count(), 1);
  const TIntegerArea m = s.Merges().GetItem(0);
  EXPECT_EQ(std::tie(m.left, m.top, m.right, m.bottom), std::make_tuple(1, 1, 3, 2));
  EXPECT_TRUE(s.HasCell(1, 1));
  // B1, A2 and C2 lie under the merge and were removed by the load; D2 is outside it and stays.
  EXPECT_FALSE(s.HasCell(1, 2));
  EXPECT_FALSE(s.HasCell(2, 1));
  EXPECT_FALSE(s.HasCell(2, 3));
  EXPECT_TRUE(s.HasCell(2, 4));
  // A reader asked to keep them leaves the covered cells as they were stored.
  ASSERT_TRUE(book.LoadFromFile(path(), nullptr, true));
  // The sheet is asked for again, as s was taken from the earlier load.
  ASSERT_EQ(sheet().Merges().Count(), 1);
  EXPECT_EQ(std::make_tuple(sheet().GetCellValue(1, 1), sheet().GetCellValue(1, 2), sheet().GetCellValue(2, 1),
                            sheet().GetCellValue(2, 3), sheet().GetCellValue(2, 4)),
            std::make_tuple("a", "b", "c", "d", "e"));

  // An empty, self-closing sheet-data element: no cells and no merged areas.
  ASSERT_TRUE(load(WorkbookParts({"S"}, {"<sheetData/><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells>"})));
  EXPECT_EQ(sheet().StoredCellCount(), 0);
  EXPECT_EQ(sheet().Merges().Count(), 0);
}

// Files that are no workbook, or hold no sheets, make the load return false without raising,
// unlike the broken limits and damaged streams of the hostile tests.
TEST_F(ReaderTest, FailedLoads) {
  TTempDir other;
  const std::string good = dir.file("good.xlsx");
  WriteWholeFile(good, MakePackage(WorkbookParts({"S"}, {""})));
  WriteWholeFile(dir.file("text.xlsx"), "not a zip at all");
  WriteWholeFile(dir.file("nowb.xlsx"), MakePackage({{"xl/styles.xml", "<styleSheet/>"}}));
  WriteWholeFile(dir.file("emptywb.xlsx"), MakePackage({{"xl/workbook.xml", ""}}));
  WriteWholeFile(dir.file("nosheets.xlsx"), MakePackage({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}));
  WriteWholeFile(dir.file("noentry.xlsx"), MakePackage({{"xl/workbook.xml", "<workbook><sheets></sheets></workbook>"}}));
  // The third name is a directory, the two before it are an empty name and a path where nothing
  // exists.
  for (const std::string& name : {std::string(), dir.file("missing.xlsx"), other.path(), dir.file("text.xlsx"),
                                  dir.file("nowb.xlsx"), dir.file("emptywb.xlsx"), dir.file("nosheets.xlsx"),
                                  dir.file("noentry.xlsx")}) {
    // A good workbook goes in first each time, so the zero count afterwards shows that the failed
    // load cleared it.
    ASSERT_TRUE(book.LoadFromFile(good));
    ASSERT_EQ(book.SheetCount(), 1);
    // Starts after the good load, so what it catches belongs to the failing one.
    TLogCapture log;
    EXPECT_FALSE(book.LoadFromFile(name)) << name;
    EXPECT_EQ(book.SheetCount(), 0) << name;
    EXPECT_EQ(book.SheetIndex(), -1) << name;
    EXPECT_FALSE(log.has("")) << name;  // nothing logged
  }
}

// Compares the complete sequence of reports, so an added, missing or reordered one fails. With
// seven strings just the first and the last are reported. The cell counts run on over the rows, 3
// and then 3 + 2 = 5, and include cells without a value. The second sheet has no sheet data, so
// its reports stop after the search for it.
TEST_F(ReaderTest, ProgressReports) {
  std::string strings;
  for (int i = 1; i <= 7; ++i) strings += "<si><t>s" + std::to_string(i) + "</t></si>";
  const std::string body =
      "<sheetData><row r=\"1\"><c r=\"A1\"/><c r=\"B1\"/><c r=\"C1\"/></row>"
      "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\"/></row></sheetData>";
  // Every look at the clock moves it on by 300 ms: the throttles decide by count alone.
  uint64_t now = 0;
  SetTickSourceForTest([&] { return now += 300; });
  std::vector<std::string> reports;
  const bool ok = load(WorkbookParts({"One", "Two"}, {body}, strings),
                       [&](const std::string& stage, int32_t cur, int32_t total, const std::string& msg) {
                         reports.push_back(stage + " " + std::to_string(cur) + " " + std::to_string(total) + " " + msg);
                       });
  // The lambda refers to the local counter, so it has to be withdrawn before the test can leave,
  // and that includes leaving through the ASSERT below.
  SetTickSourceForTest(nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "open 0 1 正在打开Excel文件...",
                         "open 1 3 正在读取工作簿结构...",
                         "sst 0 1 正在读取共享字符串...",
                         "sst 1 0 正在解析共享字符串 1",
                         "sst 7 0 正在解析共享字符串 7",
                         "sheet 1 2 读表1/2 解压中",
                         "sheet 1 2 读表1/2 展开中",
                         "sheet 1 2 读表1/2 定位数据",
                         "sheet 1 2 读表1/2 复制数据",
                         "sheet_row 0 0 读表1/2 开始扫行",
                         "sheet_row 1 0 已读1行 表1/2",
                         "sheet_row 1 0 已读1行 3格",
                         "sheet_row 2 0 已读2行 5格",
                         "sheet 1 2 处理合并区 2行 5格",
                         "sheet 1 2 读表完成 2行 5格",
                         "sheet 1 2 表1/2 已载入，释放XML",
                         "sheet 2 2 读表2/2 解压中",
                         "sheet 2 2 读表2/2 展开中",
                         "sheet 2 2 读表2/2 定位数据",
                         "sheet 2 2 表2/2 已载入，释放XML",
                         "sst 1 1 正在释放共享字符串...",
                     }));
}
