/*
 * Feeds the workbook loader packages that are oversized, damaged or out of format, and checks that
 * it refuses them with a telling message or drops just the bad pieces. The tests build packages in
 * memory, write them to a temporary directory and load them into the fixture's workbook. Where
 * limits are under test, the reader gets the address of the fixture's own copy, so a field changed
 * later in the test counts for the next load. Two tests feed very repetitive input and are there
 * for the running time as much as for the result.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "package_builder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "xlsx/limits.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

using namespace VEKXlsx;

namespace {

class HostileTest : public ::testing::Test {
 protected:
  // The reader was given the address of a fixture member that dies after TearDown, so the pointer
  // has to be taken back here, before another test loads a workbook.
  void TearDown() override { SetXlsxReadLimitsForTest(nullptr); }
  // The error message of a load that must raise.
  std::string loadError(const std::string& zip) {
    WriteWholeFile(dir.file("h.xlsx"), zip);
    try {
      book.LoadFromFile(dir.file("h.xlsx"));
    } catch (const std::exception& e) {
      return e.what();
    }
    // Means only that nothing was raised; the bool that LoadFromFile returns is not looked at.
    return "<no error>";
  }
  TTempDir dir;
  TVEKXlsx book;
  TXlsxReadLimits limits = kXlsxReadLimits;
};

// Puts one cell in column A per row, so n is both the row count and the cell count: rows(5) sits
// exactly on a limit of 5 cells.
std::string rows(int n) {
  std::string s = "<sheetData>";
  for (int r = 1; r <= n; ++r) s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  return s + "</sheetData>";
}

// Leaves the other fields of a raw entry at their defaults, so a test can then spoil just one of
// them.
std::vector<TRawZipEntry> entriesOf(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<TRawZipEntry> out;
  for (const auto& [name, data] : parts) out.push_back({name, data});
  return out;
}

}  // namespace

TEST_F(HostileTest, LimitsAndDamagedData) {
  // A part may take 65536 bytes. The 100 KiB sheet breaks that, while the 60 KiB ones stay under
  // it and must fail for another reason.
  limits.PartBytes = 64 << 10;
  limits.InflatedBytes = 1 << 20;
  limits.Cells = 5;
  limits.Sheets = 2;
  SetXlsxReadLimitsForTest(&limits);

  // A part past the size limit, declared honestly: refused before anything is inflated.
  auto big = entriesOf(WorkbookParts({"S"}, {std::string(100 << 10, ' ')}));
  EXPECT_NE(loadError(CraftZip(big)).find("larger than the limit: xl/worksheets/sheet1.xml"), std::string::npos);
  EXPECT_EQ(book.SheetCount(), 1);  // the sheets read so far stay
  EXPECT_EQ(book.SheetIndex(), -1);

  // A part that declares less than it inflates to.
  auto lying = entriesOf(WorkbookParts({"S"}, {std::string(60 << 10, ' ')}));
  lying.back().declaredSize = 100;
  EXPECT_NE(loadError(CraftZip(lying)).find("larger than it declares"), std::string::npos);

  // Many worksheet entries sharing one compressed stream.
  limits.Sheets = 100;
  std::vector<TRawZipEntry> shared = entriesOf(WorkbookParts(std::vector<std::string>(40, "S"), {}));
  // This part inflates to 61463 bytes, within the part limit. About 17 readings of it fill the 1
  // MiB total, long before the 40 sheets are through.
  shared.push_back({"xl/worksheets/sheet1.xml", "<worksheet>" + std::string(60 << 10, ' ') + "</worksheet>"});
  for (int i = 2; i <= 40; ++i) shared.push_back({"xl/worksheets/sheet" + std::to_string(i) + ".xml", "", true, 1});
  EXPECT_NE(loadError(CraftZip(shared)).find("inflates past the limit"), std::string::npos);
  limits.Sheets = 2;

  // A damaged deflate stream.
  auto damaged = entriesOf(WorkbookParts({"S"}, {rows(5) + std::string(4000, 'x')}));
  damaged.back().damage = true;
  EXPECT_NE(loadError(CraftZip(damaged)).find("damaged"), std::string::npos);

  // More cells than the limit, and more sheets.
  EXPECT_EQ(loadError(MakePackage(WorkbookParts({"S"}, {rows(6)}))), "Workbook holds more cells than the limit: S");
  EXPECT_EQ(book.SheetCount(), 1);
  // Too many sheets is noticed before the first one is added, hence the count of 0 here against 1
  // above, where the sheet was open when its sixth cell came.
  EXPECT_EQ(loadError(MakePackage(WorkbookParts({"A", "B", "C"}, {rows(1)}))), "Workbook holds more sheets than the limit");
  EXPECT_EQ(book.SheetCount(), 0);
  // At the limits a workbook loads.
  EXPECT_EQ(loadError(MakePackage(WorkbookParts({"A", "B"}, {rows(3), rows(2)}))), "<no error>");
}

TEST_F(HostileTest, PositionsOutsideTheFormat) {
  const std::string body =
      "<cols><col min=\"1\" max=\"2000000000\" width=\"9\"/><col min=\"20000\" max=\"30000\" width=\"4\"/></cols>"
      "<sheetData><row r=\"1\"><c r=\"A1\"><v>kept</v></c><c r=\"A2000000000\"><v>1</v></c><c r=\"XFE1\"><v>2</v></c>"
      "<c r=\"ZZZZZZZZ1\"><v>3</v></c><c r=\"EAAAAAAA1\"><v>4</v></c><c r=\"1A\"><v>5</v></c>"
      "<c r=\"XFD1048576\"><v>corner</v></c></row>"
      "<row r=\"2000000000\" ht=\"30\"><c r=\"B2\"><v>also kept</v></c></row><row r=\"0\" ht=\"30\"/></sheetData>"
      "<mergeCells><mergeCell ref=\"A1:XFE2\"/><mergeCell ref=\"A1:B1048577\"/><mergeCell ref=\"1:2\"/>"
      "<mergeCell ref=\"C3:D4\"/></mergeCells>";
  WriteWholeFile(dir.file("p.xlsx"), MakePackage(WorkbookParts({"Pos"}, {body})));
  TLogCapture log;
  ASSERT_TRUE(book.LoadFromFile(dir.file("p.xlsx")));
  TVEKXlsxSheet& s = book.Sheet();
  // A1, XFD1048576 and B2 are stored. B2 stands in a row element numbered 2000000000, which shows
  // that a cell's own reference places it, not its row.
  EXPECT_EQ(s.StoredCellCount(), 3);
  EXPECT_EQ(s.GetCellValue(1, 1), "kept");
  EXPECT_EQ(s.GetCellValue(2, 2), "also kept");
  EXPECT_EQ(s.GetCellValue(1048576, 16384), "corner");
  // XFE is column 16385, one past XFD. ZZZZZZZZ and EAAAAAAA work out to 217180147158 and
  // 40480323287, both beyond 32 bits, yet only the second leaves a log line. 1A is no reference
  // and is dropped silently.
  EXPECT_EQ(log.On("excel读取"), (std::vector<std::string>{"跳过超出范围的单元格 Sheet=Pos Ref=A2000000000",
                                                          "跳过超出范围的单元格 Sheet=Pos Ref=XFE1",
                                                          "跳过超出范围的单元格 Sheet=Pos Ref=EAAAAAAA1"}));
  // The first run is cut at column 16384; the second starts at 20000 and adds nothing.
  EXPECT_EQ(s.ColWidths().Count(), 16384);
  EXPECT_FLOAT_EQ(s.GetColWidth(16384), 9);
  EXPECT_EQ(s.RowHeights().Count(), 0);
  // Areas reaching past the last row or column are dropped whole, not clipped. A1:XFE2, if kept,
  // would have covered B2 as well.
  ASSERT_EQ(s.Merges().Count(), 1);
  EXPECT_EQ(s.Merges().GetItem(0).top, 3);
}

TEST_F(HostileTest, ManyOverlappingColumnRunsStayCheap) {
  std::string cols = "<cols>";
  // Writing each run out column by column would cost 20000 * 16384, about 328 million steps.
  for (int i = 0; i < 20000; ++i) cols += "<col min=\"1\" max=\"16384\" width=\"" + std::to_string(1 + i % 7) + "\"/>";
  cols += "<col min=\"3\" max=\"3\" width=\"0\"/></cols>";
  WriteWholeFile(dir.file("c.xlsx"), MakePackage(WorkbookParts({"S"}, {cols})));
  ASSERT_TRUE(book.LoadFromFile(dir.file("c.xlsx")));
  EXPECT_FLOAT_EQ(book.Sheet().GetColWidth(1), float(1 + 19999 % 7));  // the last run wins
  EXPECT_EQ(book.Sheet().GetColWidth(3), 0);
  // The closing width of 0 leaves column 3 without an entry: 16384 - 1.
  EXPECT_EQ(book.Sheet().ColWidths().Count(), 16383);
}

// Elements that never close: each search for a missing closing tag is made once, not once per
// element (which would take hours here).
TEST_F(HostileTest, UnclosedElementsStayCheap) {
  std::string fonts = "<styleSheet><fonts>";
  for (int i = 0; i < 200000; ++i) fonts += "<font><b/>";
  fonts += "</fonts><cellXfs><xf fontId=\"1\" applyFont=\"1\"/></cellXfs></styleSheet>";
  std::string sheets;
  for (int i = 0; i < 5000; ++i) sheets += "<sheet name=\"S" + std::to_string(i) + "\">";
  WriteWholeFile(dir.file("u.xlsx"), MakePackage({{"xl/workbook.xml", "<workbook><sheets>" + sheets + "</sheets></workbook>"},
                                                  {"xl/styles.xml", fonts}}));
  ASSERT_TRUE(book.LoadFromFile(dir.file("u.xlsx")));
  EXPECT_EQ(book.SheetCount(), 5000);
  EXPECT_EQ(book.GetSheetName(4999), "S4999");
}

// Passes when 400 loads end without a crash. A std::runtime_error is an accepted outcome; an
// exception of another kind escapes the catch and fails the test.
TEST_F(HostileTest, RandomDamageNeverCrashes) {
  const std::string strings = "<si><t>a</t></si><si><r><t>b</t></r><r><t>c</t></r></si><si/>";
  const std::string styles =
      "<fonts count=\"2\"><font><b/><sz val=\"12\"/><color rgb=\"FFFF0000\"/><name val=\"Arial\"/></font><font/></fonts>"
      "<fills><fill><patternFill patternType=\"solid\"><fgColor indexed=\"10\"/></patternFill></fill></fills>"
      "<borders><border><left style=\"thin\"><color rgb=\"FF00FF00\"/></left><right/></border></borders>"
      "<cellXfs><xf fontId=\"0\" fillId=\"0\" borderId=\"0\" applyFont=\"1\"><alignment horizontal=\"center\"/></xf></cellXfs>";
  const std::string body =
      "<sheetViews><sheetView><pane xSplit=\"1\" ySplit=\"1\"/></sheetView></sheetViews>"
      "<cols><col min=\"1\" max=\"3\" width=\"12\"/></cols><sheetData>"
      "<row r=\"1\" ht=\"20\"><c r=\"A1\" s=\"0\" t=\"s\"><v>1</v></c><c r=\"B1\"><f>SUM(A2:A3)</f><v>3</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>x</t></r></is></c><c r=\"B2\"><v>2</v></c></row>"
      "</sheetData><mergeCells><mergeCell ref=\"C1:D2\"/></mergeCells>";
  const auto parts = WorkbookParts({"S", "T"}, {body, body}, strings, styles);
  std::mt19937 rng(424242);
  // Yields 0 to n - 1. With n = 0 the upper bound would wrap to the largest size_t, so the text
  // loop below tests for empty before it picks a position.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 400; ++round) {
    std::string zip;
    if (round % 2 == 0) {
      zip = MakePackage(parts);  // flips in the package: mostly directory, CRC and inflate damage
      // The bound is drawn anew at each turn, so one flip is certain, further ones grow less
      // likely and six is the most.
      for (int k = 0; k < 1 + int(pick(6)); ++k) zip[pick(zip.size())] ^= char(1 << pick(8));
    } else {
      auto mutated = parts;  // flips in the texts, packed soundly: the parsers see them
      for (auto& [name, text] : mutated)
        for (int k = 0; k < int(pick(4)) && !text.empty(); ++k) {
          const size_t at = pick(text.size());
          if (pick(3) == 0) text.erase(at, pick(20));
          else text[at] = "<>/\"=& a1:$!#"[pick(13)];
        }
      zip = MakePackage(mutated);
    }
    WriteWholeFile(dir.file("r.xlsx"), zip);
    try {
      // The same workbook takes every round, so a load also has to cope with whatever the
      // previous, perhaps broken, one left behind.
      book.LoadFromFile(dir.file("r.xlsx"));
    } catch (const std::runtime_error&) {
    }
  }
}
