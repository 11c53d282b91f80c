/*
 * Saves workbooks and compares the parts inside the written package with exact XML text, so a
 * change of a single byte in the output shows up here. The fixture keeps one workbook and one
 * temporary folder for a test: save writes out.xlsx, and part opens that file again and reads one
 * entry, so save must come first. Further tests use the style book and the number check directly.
 * The last ones cover a save that fails, where the old file must survive, and the modes of the
 * saved file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"
#include "tool_runner.h"
#include "xlsx/package.h"
#include "xlsx/sheet.h"
#include "xlsx/storage.h"
#include "xlsx/style_book.h"
#include "xlsx/workbook.h"
#include "xlsx/writer.h"

using namespace VEKXlsx;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
// Built from the constants above it, which must stay earlier in the file because they are
// initialised in order.
const std::string kSheetStart = kDecl + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">";

class WriterTest : public ::testing::Test {
 protected:
  // The fault hook outlives a test, so it is removed here even when a test stops early; otherwise
  // later saves would still run it.
  void TearDown() override { SetXlsxSaveFaultForTest(nullptr); }
  std::string save() {
    const std::string path = dir.file("out.xlsx");
    book.SaveToFile(path);
    return path;
  }
  // Opens the file anew on each call, so it shows what is on disk and not what the workbook holds
  // in memory.
  std::string part(const std::string& name) {
    TXlsxPackage package;
    EXPECT_TRUE(package.Open(dir.file("out.xlsx")));
    return package.ReadText(name);
  }
  // The sheet data of sheet 1 after a save.
  std::string sheetData() {
    save();
    const std::string s = part("xl/worksheets/sheet1.xml");
    const std::size_t a = s.find("<sheetData>"), b = s.find("</sheetData>");
    // 11 is the length of <sheetData>, so the result is only what stands between the two tags.
    // Both tags must be present, which the writer ensures even for an empty sheet.
    return s.substr(a + 11, b - a - 11);
  }
  // Adds the first sheet on demand. SetSheetCount makes it active, so Sheet does not throw here.
  TVEKXlsxSheet& sheet() {
    if (book.SheetCount() == 0) book.SetSheetCount(1);
    return book.Sheet();
  }

  TTempDir dir;
  TVEKXlsx book;
};

}  // namespace

TEST_F(WriterTest, EmptyWorkbook) {
  save();
  // Saving an empty workbook adds a sheet to the workbook itself, not just to the file, because
  // the package needs at least one. The active index is not touched and remains -1.
  EXPECT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(book.GetSheetName(0), "Sheet1");
  EXPECT_EQ(book.SheetIndex(), -1);
  EXPECT_EQ(part("xl/worksheets/sheet1.xml"),
            kSheetStart + "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData></sheetData></worksheet>");
  EXPECT_EQ(part("xl/workbook.xml"),
            kDecl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">\n" +
                "<fileVersion appName=\"xl\" lastEdited=\"5\" lowestEdited=\"5\" rupBuild=\"9302\"/>\n"
                "<workbookPr defaultThemeVersion=\"124226\"/>\n"
                "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"28800\" windowHeight=\"15240\"/>"
                "</bookViews>\n<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  EXPECT_EQ(part("xl/sharedStrings.xml"), kDecl + "<sst xmlns=\"" + kMain + "\" count=\"0\" uniqueCount=\"0\"></sst>");
  EXPECT_EQ(part("xl/styles.xml"),
            kDecl + "<styleSheet xmlns=\"" + kMain + "\">\n<fonts count=\"1\">\n" +
                "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>\n"
                "<fills count=\"2\">\n<fill><patternFill patternType=\"none\"/></fill>\n"
                "<fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
                "<borders count=\"1\">\n<border><left/><right/><top/><bottom/><diagonal/></border></borders>\n"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>\n"
                "<cellXfs count=\"1\">\n<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>\n"
                "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
                "</styleSheet>");
  const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  EXPECT_EQ(part("[Content_Types].xml"),
            kDecl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n" +
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>\n"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>\n"
                "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/></Types>");
  EXPECT_EQ(part("_rels/.rels"), kDecl + "<Relationships xmlns=\"" + kPkgRel + "\">\n<Relationship Id=\"rId1\" Type=\"" +
                                     kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>\n</Relationships>");
  EXPECT_EQ(part("xl/_rels/workbook.xml.rels"),
            kDecl + "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRel +
                "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRel +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
}

TEST_F(WriterTest, CellForms) {
  TVEKXlsxSheet& s = sheet();
  // Equal texts share one entry in the string table and case matters: abc is 0 twice and ABC is 1.
  s.SetCellValue(1, 1, "abc");
  s.SetCellValue(1, 2, "abc");
  s.SetCellValue(1, 3, "ABC");
  // Text that reads as a number is written in a clean form: 1,5 becomes 1.5, and the spaces around
  // 12 go. An empty value leaves a cell that carries only its style.
  s.SetCellValue(2, 1, "1,5");
  s.SetCellValue(2, 2, " 12 ");
  s.SetCellValue(2, 3, "");
  // Nineteen digits would be rounded as a number and 0012 would lose its zeros, so both go to the
  // string table.
  s.SetCellValue(2, 4, "6228480012345678901");
  s.SetCellValue(2, 5, "0012");
  // The literal is split because b is a hex digit and would otherwise become part of the escape.
  // The control character itself is left out of the file, since XML 1.0 does not allow it.
  s.SetCellValue(2, 6, "a\x01" "b<&>\"");
  s.SetCellFunction(3, 3, "=A1+B1");
  s.SetCellValue(3, 3, "3");
  // The space and the equals sign before a formula are removed. Its result is text, so the cell is
  // marked t="str" and holds the text itself instead of an index into the string table.
  s.SetCellFunction(3, 4, " =A1&\"x\"");
  s.SetCellValue(3, 4, "abc");
  s.SetCellFunction(3, 5, "=A1+B1");
  // Without a leading equals sign this is not written as a formula; the function text goes out as
  // a shared string.
  s.SetCellFunction(3, 6, "$列表取数(1,2)");
  s.SetCellValue(3, 7, " 1,5 ");
  s.SetCellFunction(3, 7, "=A2");
  // The result of a formula is written as it stands: 1,5 keeps its comma and spaces here, while
  // the same text in a plain cell would become 1.5.
  s.SetCellValue(3, 7, " 1,5 ");
  EXPECT_EQ(sheetData(),
            "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\" t=\"s\"><v>0</v></c>"
            "<c r=\"C1\" s=\"1\" t=\"s\"><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1.5</v></c><c r=\"B2\" s=\"1\"><v>12</v></c><c r=\"C2\" s=\"1\"/>"
            "<c r=\"D2\" s=\"1\" t=\"s\"><v>2</v></c><c r=\"E2\" s=\"1\" t=\"s\"><v>3</v></c>"
            "<c r=\"F2\" s=\"1\" t=\"s\"><v>4</v></c></row>"
            "<row r=\"3\"><c r=\"C3\" s=\"1\"><f>A1+B1</f><v>3</v></c>"
            "<c r=\"D3\" s=\"1\" t=\"str\"><f>A1&amp;&quot;x&quot;</f><v>abc</v></c>"
            "<c r=\"E3\" s=\"1\"><f>A1+B1</f></c><c r=\"F3\" s=\"1\" t=\"s\"><v>5</v></c>"
            "<c r=\"G3\" s=\"1\"><f>A2</f><v> 1,5 </v></c></row>");
  EXPECT_EQ(part("xl/sharedStrings.xml"),
            kDecl + "<sst xmlns=\"" + kMain + "\" count=\"6\" uniqueCount=\"6\"><si><t>abc</t></si><si><t>ABC</t></si>" +
                "<si><t>6228480012345678901</t></si><si><t>0012</t></si><si><t>ab&lt;&amp;&gt;&quot;</t></si>"
                "<si><t>$列表取数(1,2)</t></si></sst>");
}

TEST_F(WriterTest, SheetLayout) {
  book.SetSheetCount(2);
  book.SetSheetName(0, "A&B");
  // The split keeps the digit 2 out of the escape. The control character is dropped, so the sheet
  // is saved as S2.
  book.SetSheetName(1, "S\x02" "2");
  TVEKXlsxSheet& s = book.GetSheet(0);
  // Two frozen rows and one frozen column make B3 the first cell that scrolls, which is where the
  // pane and the selection point.
  s.SetFreezeRow(2);
  s.SetFreezeCol(1);
  // Neighbouring columns of equal width are joined into one range. Columns 1 to 3 become a single
  // entry; 4 differs, 5 has no width, and so 6 needs an entry of its own although it is 10 as
  // well.
  for (int c : {1, 2, 3, 6}) s.SetColWidth(c, 10);
  s.SetColWidth(4, 12);
  s.SetCellValue(1, 1, "x");
  s.SetCellValue(1, 2, "covered");
  s.SetCellValue(2, 1, "covered");
  // The merge covers A1:C2, and only its top left cell is written. B1 and A2 are left out, yet
  // they still count for the dimension A1:B2, and row 2 remains as an empty element.
  s.AddMerge([] {
    TIntegerArea a;
    a.left = 1, a.top = 1, a.right = 3, a.bottom = 2;
    return a;
  }());
  s.SetRowHeight(1, 20.5f);
  s.SetRowHeight(5, 20);  // no cell in row 5: its height is not written
  // A frozen row without a frozen column gives xSplit 0 and the top left cell A2.
  book.GetSheet(1).SetFreezeRow(1);
  save();
  EXPECT_EQ(part("xl/worksheets/sheet1.xml"),
            kSheetStart + "<dimension ref=\"A1:B2\"/><sheetViews><sheetView workbookViewId=\"0\">" +
                "<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/>"
                "<selection pane=\"bottomRight\" activeCell=\"B3\" sqref=\"B3\"/></sheetView></sheetViews>"
                "<cols><col min=\"1\" max=\"3\" width=\"10.00\" customWidth=\"1\"/>"
                "<col min=\"4\" max=\"4\" width=\"12.00\" customWidth=\"1\"/>"
                "<col min=\"6\" max=\"6\" width=\"10.00\" customWidth=\"1\"/></cols>"
                "<sheetData><row r=\"1\" ht=\"20.50\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c>"
                "</row><row r=\"2\"></row></sheetData>"
                "<mergeCells count=\"1\"><mergeCell ref=\"A1:C2\"/></mergeCells></worksheet>");
  EXPECT_NE(part("xl/worksheets/sheet2.xml").find("<pane xSplit=\"0\" ySplit=\"1\" topLeftCell=\"A2\" "
                                                   "activePane=\"bottomRight\""),
            std::string::npos);
  EXPECT_NE(part("xl/workbook.xml").find("<sheets><sheet name=\"A&amp;B\" sheetId=\"1\" r:id=\"rId1\"/>"
                                         "<sheet name=\"S2\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"),
            std::string::npos);
}

TEST_F(WriterTest, StyleBook) {
  // AddFromCell returns the position of an equal style already in the book, or adds one at the
  // end. BuildXml then writes one font, fill and border per style and one cell format that refers
  // to them, after the fixed default entries.
  auto cell = [] {
    TVEKXlsxCell c;
    c.Init(1, 1);
    return c;
  };
  TStyleBook styles;
  TVEKXlsxCell a = cell(), b = cell();
  // Type, number format and value are not part of a style, so this cell shares entry 0 with the
  // plain one.
  b.DataType = xdt_money;
  b.DataFormat = "0.00";
  b.Value = "9";
  EXPECT_EQ(styles.AddFromCell(a), 0);
  EXPECT_EQ(styles.AddFromCell(b), 0);
  TVEKXlsxCell translucent = cell();
  // A different alpha makes a separate style, although the font is written with FF as alpha. The
  // XML therefore has two equal font elements in a row, and they must not be joined, as later ids
  // count on their positions.
  translucent.FontColor = 0x80000000;
  EXPECT_EQ(styles.AddFromCell(translucent), 1);
  TVEKXlsxCell bold = cell();
  // The word Bold in the font name produces the <b/> element; the name itself is kept whole. The
  // size 10.5 is written as the whole number 10.
  bold.FontName = "Arial Bold";
  bold.FontSize = 10.5f;
  bold.FontItalic = true;
  EXPECT_EQ(styles.AddFromCell(bold), 2);
  TVEKXlsxCell black = cell(), white = cell();
  // Both differ from the plain cell and get entries of their own. In the XML this black background
  // is written as no fill, while the white one becomes a solid fill with alpha FF.
  black.BackgroundColor = 0xFF000000;
  white.BackgroundColor = 0x00FFFFFF;
  EXPECT_EQ(styles.AddFromCell(black), 3);
  EXPECT_EQ(styles.AddFromCell(white), 4);
  TVEKXlsxCell bordered = cell();
  bordered.Border.left = {0.5f, 0xFF0000FF, xsdDouble};
  bordered.TextAlign = xdl_bottomRight;
  EXPECT_EQ(styles.AddFromCell(bordered), 5);
  TVEKXlsxCell thin = bordered;
  // Widths are compared after rounding: 0.5 and 0.4 both give 0, so this is still entry 5. Further
  // down, 1.2 and 0.8 both give 1 and share entry 6.
  thin.Border.left.Width = 0.4f;  // the same whole number as 0.5: the first entry, widths included
  EXPECT_EQ(styles.AddFromCell(thin), 5);
  thin.Border.left.Width = 1.2f;
  EXPECT_EQ(styles.AddFromCell(thin), 6);
  thin.Border.left.Width = 0.8f;
  EXPECT_EQ(styles.AddFromCell(thin), 6);
  // Ten calls gave seven different styles.
  EXPECT_EQ(styles.Count(), 7);

  const std::string x = styles.BuildXml();
  auto has = [&](const std::string& piece) { return x.find(piece) != std::string::npos; };
  // Seven styles plus one default font make 8, plus two default fills make 9, and plus one default
  // cell format make 8.
  EXPECT_TRUE(has("<fonts count=\"8\">"));
  EXPECT_TRUE(has("<fills count=\"9\">"));
  EXPECT_TRUE(has("<cellXfs count=\"8\">"));
  EXPECT_TRUE(has("</font><font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/></font>"
                  "<font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/></font>"
                  "<font><b/><i/><sz val=\"10\"/><color rgb=\"FF000000\"/><name val=\"Arial Bold\"/></font>"));
  // After the default gray125 come the fills of styles 0 to 3, all none, and then the solid one of
  // style 4. An entry is written even when there is no fill, which keeps the positions in step
  // with the styles.
  EXPECT_TRUE(has("<fill><patternFill patternType=\"gray125\"/></fill><fill><patternFill patternType=\"none\"/></fill>"
                  "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"none\"/></fill>"
                  "<fill><patternFill patternType=\"none\"/></fill>"
                  "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFFFF\"/><bgColor indexed=\"64\"/>"
                  "</patternFill></fill>"));
  EXPECT_TRUE(has("<border><left style=\"double\"><color rgb=\"FF0000FF\"/></left><right/><top/><bottom/><diagonal/>"
                  "</border>"));
  // Style 0 uses font 1, since font 0 is the default. A style without a fill or border refers to
  // entry 0 and not to its own empty entry.
  EXPECT_TRUE(has("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
                  "applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"left\" "
                  "vertical=\"top\"/></xf>"));
  // This is style 4: font 4 + 1 = 5 and fill 4 + 2 = 6, because one font and two fills come first.
  // Its border is absent, hence 0.
  EXPECT_TRUE(has("<xf numFmtId=\"0\" fontId=\"5\" fillId=\"6\" borderId=\"0\""));
  // This is style 5: font 6 and border 6, both 5 + 1, and no fill.
  EXPECT_TRUE(has("<xf numFmtId=\"0\" fontId=\"6\" fillId=\"0\" borderId=\"6\" xfId=\"0\" applyFont=\"1\" "
                  "applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment horizontal=\"right\" "
                  "vertical=\"bottom\"/></xf>"));
}

TEST_F(WriterTest, NumbersThatSurviveAsNumbers) {
  // A text counts as a number only if a double gives it back unharmed, which holds up to 15
  // significant digits. Leading zeros of a fraction do not count, so 0.000123456789012345 has 15
  // and passes. Trailing zeros do count, so 1.50000000000000000 has 18 and stays text. Zeros in
  // front of a whole number, as in 0012, would be lost, and inf and 0x10 are refused although
  // strtod would take them.
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"1,5", true},   {" 12 ", true},  {"0.5", true},   {"0", true},       {"-0.25", true},
      {"1e5", true},   {".5", true},    {"123456789012345", true},          {"0.000123456789012345", true},
      {"1234567890123456", false},      {"6228480012345678901", false},     {"0012", false},
      {"-0012", false}, {"00", false},  {"1.50000000000000000", false},     {"12a", false},
      {"", false},     {"inf", false},  {"0x10", false}, {"1,234.5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNumericText(c.text), c.number) << c.text;
}

TEST_F(WriterTest, PackageEntriesAndWellFormedParts) {
  // The tools are not part of the build, so a machine without them skips the test instead of
  // failing it.
  if (!ToolAvailable("command -v python3") || !ToolAvailable("xmllint --version")) GTEST_SKIP() << "python3 or xmllint missing";
  book.SetSheetCount(2);
  book.SetSheetName(1, "中文 <&>");
  // Written as is, this control character would make the part unreadable for an XML parser. The
  // sheet name and the formula add characters outside ASCII and markup signs to the same check.
  book.GetSheet(0).SetCellValue(1, 1, "x\x1F" "y");
  book.GetSheet(0).SetCellFunction(2, 1, "=SUM(A1:A1)");
  book.GetSheet(1).SetCellValue(3, 3, "12");
  save();
  // Lists the entries in package order with their compression, checks their checksums and unpacks
  // them into parts, which the next command needs. The None at the end of the expected output is
  // testzip reporting no damaged entry.
  const TToolResult list = RunTool(dir.path(),
      "mkdir parts && cd parts && python3 -c \"import zipfile; z=zipfile.ZipFile('../out.xlsx'); "
      "[print(i.filename, i.compress_type == zipfile.ZIP_DEFLATED) for i in z.infolist()]; print(z.testzip()); "
      "z.extractall()\"");
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_EQ(list.output,
            "[Content_Types].xml True\n_rels/.rels True\nxl/workbook.xml True\nxl/_rels/workbook.xml.rels True\n"
            "xl/styles.xml True\nxl/sharedStrings.xml True\nxl/worksheets/sheet1.xml True\n"
            "xl/worksheets/sheet2.xml True\nNone\n");
  // The name [Content_Types].xml is quoted because the shell would read the brackets as a pattern;
  // the other names rely on its wildcards.
  const TToolResult lint = RunTool(dir.path() + "parts",
                                   "xmllint --noout '[Content_Types].xml' _rels/.rels xl/*.xml xl/_rels/*.rels "
                                   "xl/worksheets/*.xml");
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

TEST_F(WriterTest, FailedSaveKeepsTheOldFile) {
  sheet().SetCellValue(1, 1, "old");
  const std::string path = save();
  const std::string old = ReadWholeFile(path);
  // The workbook must differ from the file, or a save that went through would leave the same bytes
  // and look like a failed one.
  sheet().SetCellValue(1, 1, "new");
  for (const char* stage : {"sheets", "package"}) {
    // The writer calls the hook with the name of the stage it has reached. Throwing there stops
    // the save once at the sheets and once at the package.
    SetXlsxSaveFaultForTest([&](std::string_view at) {
      if (at == stage) throw std::runtime_error("injected");
    });
    EXPECT_THROW(book.SaveToFile(path), std::runtime_error) << stage;
    EXPECT_EQ(ReadWholeFile(path), old) << stage;
  }
  SetXlsxSaveFaultForTest(nullptr);

  // A write that really fails (a file size limit: tests run as root, so modes would not).
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit returns an error; by default the signal would end
  // the whole test process.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. The package is larger
  // than 64 bytes and cannot be written in full.
  tight.rlim_cur = 64;
  ::setrlimit(RLIMIT_FSIZE, &tight);
  std::string error;
  // The exception is caught by hand because the limit holds for the whole process and has to be
  // restored before the checks, whose own output may go to a file.
  try {
    book.SaveToFile(path);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_NE(error.find("Cannot write the workbook file"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(path), old);
  int files = 0;
  // The folder may hold only out.xlsx, so a partly written file that stays behind raises the count
  // to 2.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left behind

  // Missing folders are not created; the save throws.
  EXPECT_THROW(book.SaveToFile(dir.file("no/such/folder/x.xlsx")), std::runtime_error);
}

TEST_F(WriterTest, FileModes) {
  // The mask belongs to the process, so the old one is kept to be put back at the end.
  const mode_t saved = ::umask(027);
  const std::string fresh = dir.file("fresh.xlsx");
  book.SaveToFile(fresh);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // A new file starts from 0666, and the mask 027 takes away write for the group and everything
  // for others: 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ::chmod(fresh.c_str(), 0604);
  // The file exists now with mode 0604, which the mask would not produce. Saving over it must keep
  // that mode, so replacing it with a newly created file is not enough unless the mode is carried
  // over.
  book.SaveToFile(fresh);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  ::umask(saved);
}
