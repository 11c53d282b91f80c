/*
 * Pins down the table file format from several sides: fixed offsets in a small image, tables
 * written and read back, a stored golden file, and a separate Python reader that must see the same
 * sheets and cells. The loading tests build a table, write it to a stream or file and read that
 * into another table, finalising the source first where lent cells are counted. A refused load
 * must leave its target as it was; an accepted one replaces the target's sheets. The user code
 * store and the image size limit live outside the tables, so tests that change them reset them at
 * the end.
 */
#include "support/test_paths.h"
#include "sheet/model/table_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/console/user_js_code.h"
#include "page/model/color.h"
#include "support/log_capture.h"
#include "wqf_support.h"

namespace {
int32_t I32(const TBytes& b, size_t at) { return static_cast<int32_t>(GetUInt32LE(b.data() + at)); }

// The Python reader's view of every sheet and cell agrees with the loaded table.
void ExpectPeerAgrees(const nlohmann::json& peer, TExcelTable& t) {
  ASSERT_EQ(peer["sheets"].size(), t.FSheets.size());
  EXPECT_EQ(peer["file_name"], t.FFileName);
  EXPECT_EQ(peer["password"], t.FPassWord);
  // The save time is compared with a fixed text, so files passed here must be written while the
  // clock stands at that moment.
  EXPECT_EQ(peer["save_time"], "20240506070809");
  for (size_t k = 0; k < t.FSheets.size(); ++k) {
    const auto& ps = peer["sheets"][k];
    const TExcelTaleSheet& s = t.FSheets[k];
    EXPECT_EQ(ps["name"], s.FName);
    EXPECT_EQ(ps["heights"].get<std::vector<int32_t>>(), s.base.FRowHeight);
    EXPECT_EQ(ps["widths"].get<std::vector<int32_t>>(), s.base.FColWidth);
    EXPECT_EQ(ps["merges"].size(), s.FMergeCell.size());
    // Walks the cells the file stores. The reader counts rows and columns from 1,
    // getCellInMainSheet from 0, so a cell at 3,2 is looked up at 2,1.
    for (const auto& pc : ps["cells"]) {
      const int32_t row = pc["row"], col = pc["col"];
      const TCell* c = t.getCellInMainSheet(int32_t(k), row - 1, col - 1, false);
      ASSERT_NE(c, nullptr);
      SCOPED_TRACE("sheet " + std::to_string(k) + " cell " + std::to_string(row) + "," + std::to_string(col));
      EXPECT_EQ(pc["value"], c->FValue);
      EXPECT_EQ(pc["function"], c->FFunction);
      EXPECT_EQ(pc["font_name"], c->fontName);
      EXPECT_EQ(pc["format"], c->dataForamt);
      EXPECT_EQ(pc["currency"], c->currency_symbol);
      for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pc["other"][i], c->FOtherValue[i]);
    }
  }
}

}  // namespace

using TableFile = WqfTest;

TEST_F(TableFile, ThreeByTwoSheetLayout) {
  table.initTable(1, 3, 2);
  table.FSheets[0].FName = "Sheet1";
  table.setCellValue(0, 0, "12");
  // A text that starts with an equals sign becomes the cell's function: after the load it is found
  // in FFunction.
  table.setCellValue(2, 1, "=A1*2");
  table.getCellInMain(2, 1, false)->fontColor = 0xFF112233;
  // Rows and columns count from 1 in these setters: row 2 gets 25, so the heights read back as 40,
  // 25, 40.
  table.setOneRowHeight(2, 25);
  table.setOneColWidth(2, 120);
  table.setFixedRowColCountInMain(1, 1, 1);
  TMemoryStream ms;
  ASSERT_TRUE(table.getTableMemoryStream(&ms, false, "/a/b/报表.wqf"));
  const TBytes& b = ms.Bytes();

  EXPECT_EQ(TBytes(b.begin(), b.begin() + 8), (TBytes{0x13, 0xEF, 0xCD, 0x13, 0x03, 0x84, 0xAB, 0x00}));
  EXPECT_EQ(b[8], 1);
  EXPECT_EQ(b[32], 0);
  EXPECT_EQ(b[104], 0);
  EXPECT_EQ(TBytes(b.begin() + 40, b.begin() + 104), TBytes(64, 0));  // not signed
  // Blocks follow each other, each given by offset and count: one sheet record of 32 bytes at 320,
  // 2 widths at 352, 3 heights at 360, 2 cell records at 372, then an empty block at 772, where
  // the strings also begin. Each start is the previous one plus its size, as in 360 + 3 * 4 = 372.
  const std::pair<size_t, int32_t> fields[] = {
      {136, 320}, {140, 1}, {144, 352}, {148, 2}, {152, 360}, {156, 3}, {160, 372}, {164, 2}, {168, 772}, {172, 0},
      {184, 772}};
  for (auto [at, v] : fields) EXPECT_EQ(I32(b, at), v) << "offset " << at;
  EXPECT_EQ(320 + 32 + 2 * 4 + 3 * 4 + 2 * 200, 772);
  // With no user code, the code offset equals the file size and the code length is 0.
  EXPECT_EQ(I32(b, 176), int32_t(b.size()));
  EXPECT_EQ(I32(b, 180), 0);
  EXPECT_EQ(I32(b, 188), int32_t(b.size()) - 772);
  EXPECT_EQ(I32(b, 320 + 8), 3);   // rows
  EXPECT_EQ(I32(b, 320 + 12), 2);  // cols
  EXPECT_EQ(I32(b, 320 + 24), 2);  // cell_count
  EXPECT_EQ(I32(b, 372), 1);       // the first record: row 1, column 1
  // Records are 200 bytes apart. The second is already row 3, since the blank positions between
  // have no record.
  EXPECT_EQ(I32(b, 372 + 200), 3);

  TExcelTable back;
  // Written again with a digest this time, because a load refuses a file without one.
  ASSERT_TRUE(table.getTableMemoryStream(&ms, true, "/a/b/报表.wqf"));
  ASSERT_EQ(back.loadFromStream(&ms), "");
  EXPECT_EQ(back.FFileName, "报表");
  EXPECT_EQ(back.getCellInMain(0, 0, false)->FValue, "12");
  const TCell* f = back.getCellInMain(2, 1, false);
  EXPECT_EQ(f->FFunction, "=A1*2");
  EXPECT_EQ(f->fontColor, 0xFF112233u);
  EXPECT_EQ(f->fontName, "宋体");
  EXPECT_EQ(f->fontSize, 12);
  EXPECT_EQ(f->border.top.Color, ParseColorText("rgb(153,156,158)"));
  EXPECT_EQ(f->border.left.Width, 1);
  // No record exists at this position, so the read answers with a default cell, unlike a blank
  // position loaded from a workbook.
  EXPECT_TRUE(back.getCellInMain(1, 0, false)->isDefault);
  EXPECT_EQ(back.FSheets[0].base.FRowHeight, (std::vector<int32_t>{40, 25, 40}));
  EXPECT_EQ(back.FSheets[0].base.FColWidth, (std::vector<int32_t>{90, 120}));
  EXPECT_EQ(back.getFixedRowsInMain(), 1);
  EXPECT_EQ(back.getFixedLeftColsInMain(), 1);
  EXPECT_EQ(back.getFixedRightColsInMain(), 0);
  back.Finalize();
}

// Each source is saved, finalised and loaded over a table of another shape; then the case's own
// check and the Python reader both judge the result.
TEST_F(TableFile, RoundTrips) {
  struct Case {
    const char* name;
    std::function<void(TExcelTable&)> make;
    std::function<void(TExcelTable&)> check;
  } cases[] = {
      {"two sheets with their own sizes, cells and merges",
       [](TExcelTable& t) {
         t.initTable(2, 4, 3);
         t.FSheets[0].FName = "甲";
         t.FSheets[1].FName = "乙";
         // FSI selects the sheet that setCellValue and mergeCell work on. The resize below names
         // sheet 1 itself, so the first sheet keeps its 4 rows.
         t.FSI = 0;
         t.setCellValue(0, 0, "a1");
         t.mergeCell(Area(1, 2, 2, 3));
         t.setRowColCount(6, 5, 1);
         t.FSI = 1;
         t.setCellValue(5, 0, "b");
         t.mergeCell(Area(2, 2, 4, 2));
         t.mergeCell(Area(4, 5, 5, 6));
         t.setOneColWidth(5, 33);
       },
       [](TExcelTable& t) {
         ASSERT_EQ(t.getSheetCountInMain(), 2);
         EXPECT_EQ(t.FSI, 1);
         EXPECT_EQ(t.FSheets[0].FName, "甲");
         EXPECT_EQ(t.FSheets[0].base.rowCount(), 4);
         EXPECT_EQ(t.FSheets[1].base.rowCount(), 6);
         EXPECT_EQ(t.FSheets[1].base.FColWidth[4], 33);
         ASSERT_EQ(t.FSheets[0].FMergeCell.size(), 1u);
         EXPECT_TRUE(t.FSheets[0].FMergeCell[0].area.isSame(1, 2, 2, 3));
         ASSERT_EQ(t.FSheets[1].FMergeCell.size(), 2u);
         EXPECT_TRUE(t.FSheets[1].FMergeCell[1].area.isSame(4, 5, 5, 6));
         EXPECT_EQ(t.getCellInMainSheet(0, 0, 0, false)->FValue, "a1");
         EXPECT_EQ(t.getCellInMainSheet(1, 5, 0, false)->FValue, "b");
         EXPECT_TRUE(t.getCellInMainSheet(1, 0, 0, false)->isDefault);
         // One record for each text set. The merges add none, and neither does the read of a blank
         // cell just above.
         EXPECT_EQ(LentCells(), 2);
       }},
      {"CJK texts and a character outside the Basic Multilingual Plane",
       [](TExcelTable& t) {
         t.initTable(1, 2, 2);
         TCell& c = *t.getCellInMain(0, 1, true);
         c.setValue("金额𠮷😀");
         c.fontName = "微软雅黑";
         c.dataForamt = "#,##0.00";
         c.currency_symbol = "¥";
         for (size_t i = 0; i < 8; ++i) c.FOtherValue[i] = "其他" + std::to_string(i);
         t.FPassWord = "密码 pass";
       },
       [](TExcelTable& t) {
         const TCell& c = *t.getCellInMain(0, 1, false);
         EXPECT_EQ(c.FValue, "金额𠮷😀");
         EXPECT_EQ(c.fontName, "微软雅黑");
         EXPECT_EQ(c.dataForamt, "#,##0.00");
         EXPECT_EQ(c.currency_symbol, "¥");
         EXPECT_EQ(c.FOtherValue[7], "其他7");
         EXPECT_EQ(t.FPassWord, "密码 pass");
       }},
      {"widths, zero style and font size as stored numbers",
       [](TExcelTable& t) {
         t.initTable(1, 1, 1);
         TCell& c = *t.getCellInMain(0, 0, true);
         // These values sit at the edges of what a stored width can hold. 1.5 and 2.5 both come
         // back as 2, halves going to the even number; 17 is binary 10001, whose low four bits are
         // 1.
         c.border.top.Width = 1.5f;
         c.border.right.Width = 2.5f;
         c.border.bottom.Width = 17;
         c.border.left.Width = 0;
         c.border.bottom.StrokeDash = xsdDashDot;
         c.border.left.Color = 0x80123456;
         c.zero_style = 5;
         c.fontSize = 12.5f;
         c.decimal_places = 3;
         c.datatype = dt_money;
         c.textAlign = dl_bottomRight;
         c.lineHeight = 18;
         c.negative_color = 0xFFFF0000;
         c.FLayuiSet_level = 3;
         c.FLayuiSet_child_count = 300;
         c.cellButtonWidth = 44;
       },
       [](TExcelTable& t) {
         const TCell& c = *t.getCellInMain(0, 0, false);
         EXPECT_EQ(c.border.top.Width, 2);
         EXPECT_EQ(c.border.right.Width, 2);
         EXPECT_EQ(c.border.bottom.Width, 1);  // 17: only the low four bits
         EXPECT_EQ(c.border.left.Width, 0);
         EXPECT_EQ(c.border.bottom.StrokeDash, xsdDashDot);
         EXPECT_EQ(c.border.left.Color, 0x80123456u);
         EXPECT_EQ(c.zero_style, 0);
         EXPECT_EQ(c.fontSize, 12);
         EXPECT_EQ(c.decimal_places, 3);
         EXPECT_EQ(c.datatype, dt_money);
         EXPECT_EQ(c.textAlign, dl_bottomRight);
         EXPECT_EQ(c.lineHeight, 18);
         EXPECT_EQ(c.negative_color, 0xFFFF0000u);
         EXPECT_EQ(c.FLayuiSet_level, 3);
         EXPECT_EQ(c.FLayuiSet_child_count, 300);
         EXPECT_EQ(c.cellButtonWidth, 44);
       }},
      {"buttons, user icons and the right fixed columns are not stored",
       [](TExcelTable& t) {
         t.initTable(1, 2, 4);
         TCell& c = *t.getCellInMain(1, 1, true);
         c.setCellButton("fa-plus;null");
         c.setCellDimIcoOverride("fa-user", true);
         c.setOnOff(kCellBold, true);
         t.setFixedRowColCountInMain(1, 1, 2);
       },
       [](TExcelTable& t) {
         const TCell& c = *t.getCellInMain(1, 1, false);
         EXPECT_TRUE(c.cellButtonlist.empty());
         EXPECT_TRUE(c.cellDimIcoList.empty());
         EXPECT_EQ(c.user_dim_ico, "");
         // kCellHasButtons stays although the list it announces is gone, so a loaded cell can have
         // the bit set and cellButtonlist empty.
         EXPECT_EQ(c.boolInfo, kCellBold | kCellHasButtons);  // the override bit is dropped
         EXPECT_EQ(t.getFixedRightColsInMain(), 0);
         EXPECT_EQ(t.getFixedLeftColsInMain(), 1);
       }},
      {"cells that moved with a deleted row and column stay where the grid shows them",
       [](TExcelTable& t) {
         t.initTable(1, 3, 3);
         t.setCellValue(2, 2, "corner");
         t.setCellValue(1, 0, "left");
         t.deleteRow(1);
         t.deleteCol(1);
       },
       [](TExcelTable& t) {
         // The cell started at 2,2; one deleted row and one deleted column move it to 1,1. The
         // record of "left" is given back with what was deleted, which leaves 1.
         EXPECT_EQ(t.getCellInMain(1, 1, false)->FValue, "corner");
         EXPECT_EQ(LentCells(), 1);
       }},
      {"a table without cells or sheets",
       [](TExcelTable& t) { t.initTable(0, 0, 0); },
       [](TExcelTable& t) {
         EXPECT_EQ(t.getSheetCountInMain(), 0);
         EXPECT_EQ(t.FSI, -1);
       }},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TExcelTable source;
    k.make(source);
    const std::string path = save(source, "case" + std::to_string(n++) + ".wqf", "/某/目录/报表.v2.wqf");
    // Finalised before the load so that the lent counts in the checks belong to the loaded table
    // alone.
    source.Finalize();
    TExcelTable back;
    back.initTable(3, 2, 2);  // replaced by the load
    ASSERT_EQ(load(back, path), "");
    // The folders are cut off and only the last extension is removed, so the inner ".v2" stays.
    EXPECT_EQ(back.FFileName, "报表.v2");
    k.check(back);
    ExpectPeerAgrees(PeerCheck(path), back);
    back.Finalize();
    EXPECT_EQ(LentCells(), 0);
  }
}

TEST_F(TableFile, ATableWithoutCellsWritesNoCellRecord) {
  table.initTable(2, 3, 3);
  TMemoryStream ms;
  ASSERT_TRUE(table.getTableMemoryStream(&ms, true, "empty"));
  // The cell count at 164 is 0, and the block after the cells starts where the cells would have,
  // so two sheets of nine positions take no room for them.
  EXPECT_EQ(I32(ms.Bytes(), 164), 0);
  EXPECT_EQ(I32(ms.Bytes(), 168), I32(ms.Bytes(), 160));
}

TEST_F(TableFile, GoldenFileStaysByteIdentical) {
  table.initTable(2, 3, 2);
  table.FSheets[0].FName = "收入";
  table.FSheets[1].FName = "Sheet2";
  table.FSI = 0;
  table.setCellValue(0, 0, "项目");
  table.setCellValue(0, 1, "=SUM(B2:B3)");
  table.getCellInMain(0, 1, false)->setOnOff(kCellBold, true);
  table.getCellInMain(0, 1, false)->FOtherValue[2] = "备注";
  table.setCellValue(2, 1, "1,234.50");
  table.mergeCell(Area(1, 2, 1, 3));
  table.setFixedRowColCountInMain(1, 1, 0);
  table.FPassWord = "pw";
  table.FSI = 1;
  table.setCellValue(1, 1, "x");
  TMemoryStream ms;
  // The bytes include the save time, so this comparison also depends on the clock being fixed.
  ASSERT_TRUE(table.writeWqfStream("golden.wqf", 0, ms));
  const std::string golden = ReadWholeFile(std::string(QhTestSourceDir()) + "/tests/fixtures/sheet_golden.wqf");
  const std::string image(ms.Bytes().begin(), ms.Bytes().end());
  // On a mismatch the new image is written out as actual.wqf, since the checks below report only
  // the sizes and that the bytes differ.
  if (image != golden) WriteWholeFile(dir.file("actual.wqf"), image);
  EXPECT_EQ(image.size(), golden.size());
  EXPECT_TRUE(image == golden) << "the table file format changed";
  // Reads the stored fixture, not the new image, so the reference itself has to pass the Python
  // reader.
  PeerCheck(std::string(QhTestSourceDir()) + "/tests/fixtures/sheet_golden.wqf");
}

TEST_F(TableFile, SealingAppendsTheUserCodeAndDigestsIt) {
  table.initTable(1, 2, 2);
  table.setCellValue(0, 0, "v");
  // The code store is shared; units left from another test would give this image a code block.
  UserJsCode().clear();
  TMemoryStream plain;
  ASSERT_TRUE(table.writeWqfStream("t.wqf", 0, plain));
  const TBytes& p = plain.Bytes();
  EXPECT_EQ(I32(p, 176), int32_t(p.size()));
  EXPECT_EQ(I32(p, 180), 0);
  WriteWholeFile(dir.file("plain.wqf"), std::string(p.begin(), p.end()));
  EXPECT_EQ(PeerCheck(dir.file("plain.wqf"))["code_length"], 0);

  UserJsCode().setOneCodeUnit("OnClick", "alert('青禾')", uct_js);
  UserJsCode().setOneCodeUnit("style1", "color:red", uct_style);
  TMemoryStream sealed;
  ASSERT_TRUE(table.writeWqfStream("t.wqf", 0, sealed));
  const TBytes& s = sealed.Bytes();
  const int32_t codeAt = I32(s, 176), codeLength = I32(s, 180);
  EXPECT_EQ(codeAt, I32(s, 184) + I32(s, 188));  // right after the string area
  // The plain image was written from the same table, so the equal offset shows that the code block
  // takes no room in front of it.
  EXPECT_EQ(codeAt, int32_t(p.size()));
  EXPECT_EQ(codeAt + codeLength, int32_t(s.size()));
  TBytes expected;
  UserJsCode().saveToStream(&expected);
  EXPECT_EQ(TBytes(s.begin() + codeAt, s.end()), expected);
  WriteWholeFile(dir.file("code.wqf"), std::string(s.begin(), s.end()));
  EXPECT_EQ(PeerCheck(dir.file("code.wqf"))["code_length"], codeLength);  // the digest covers the block

  TExcelTable back;
  EXPECT_EQ(back.loadFromStream(&sealed), "");
  EXPECT_EQ(back.getCellInMain(0, 0, false)->FValue, "v");
  TMemoryStream changed(s);
  changed.Bytes().back() ^= 1;  // one byte of the code block
  EXPECT_EQ(back.loadFromStream(&changed), kWqfBadDataText);
  back.Finalize();
  UserJsCode().clear();
}

TEST_F(TableFile, ErrorsLeaveTheTableAsItWas) {
  TExcelTable source;
  source.initTable(1, 2, 2);
  source.setCellValue(0, 0, "file");
  const std::string path = save(source, "ok.wqf");
  source.Finalize();
  const std::string bytes = ReadWholeFile(path);

  table.initTable(2, 3, 3);
  table.setCellValue(1, 1, "mine");
  table.FFileName = "before";
  const std::string before = Fingerprint(table);
  struct Case {
    const char* name;
    std::function<void(TBytes&)> damage;
    const char* error;
  } cases[] = {
      {"empty", [](TBytes& b) { b.clear(); }, kWqfNotWqfText},
      {"short", [](TBytes& b) { b.resize(319); }, kWqfNotWqfText},
      {"other magic", [](TBytes& b) { b[7] = 1; }, kWqfNotWqfText},
      {"file type 3", [](TBytes& b) { b[32] = 3; }, kWqfBadDataText},
      {"body changed", [](TBytes& b) { b[330] ^= 0x40; }, kWqfBadDataText},
      {"digest changed", [](TBytes& b) { b[47] ^= 1; }, kWqfBadDataText},
      {"no digest", [](TBytes& b) { std::fill(b.begin() + 40, b.begin() + 104, 0); }, kWqfBadDataText},
  };
  // No case renews the digest, so a changed body byte is refused even where the value itself could
  // be read. The 319 bytes of the short file are one less than the 320 at which the sheet records
  // start.
  for (const Case& k : cases) {
    TBytes b(bytes.begin(), bytes.end());
    k.damage(b);
    TMemoryStream ms(b);
    EXPECT_EQ(table.loadFromStream(&ms), k.error) << k.name;
    EXPECT_TRUE(Fingerprint(table) == before) << k.name;
  }
  EXPECT_EQ(table.loadFromStream(nullptr), kWqfNotWqfText);
  // Comes after the fingerprint checks because these loads replace the table. The changed byte 32
  // calls for a new digest.
  for (uint8_t type : {1, 2}) {  // plug-in tables and the accepted third kind load
    TBytes b(bytes.begin(), bytes.end());
    b[32] = type;
    Reseal(b);
    TMemoryStream ms(b);
    EXPECT_EQ(table.loadFromStream(&ms), "") << int(type);
  }
}

TEST_F(TableFile, ALoadReplacesTheSheetsKeepingTheirHandles) {
  TExcelTable source;
  source.initTable(3, 2, 2);
  source.setCellValue(0, 0, "c");
  source.setFixedRowColCountInMain(2, 0, 0);
  const std::string path = save(source, "three.wqf");
  source.Finalize();

  table.initTable(2, 5, 5);
  for (int32_t r = 0; r < 5; ++r) table.setCellValue(r, r, "old");
  // Handles are kept by position: two sheets existed, so the first two of the three loaded sheets
  // take over h0 and h1, and the third starts at 0.
  const uint64_t h0 = table.FSheets[0].FHand, h1 = table.FSheets[1].FHand;
  TLogCapture log;
  ASSERT_EQ(load(table, path), "");
  ASSERT_EQ(table.getSheetCountInMain(), 3);
  EXPECT_EQ(table.FSheets[0].FHand, h0);
  EXPECT_EQ(table.FSheets[1].FHand, h1);
  EXPECT_EQ(table.FSheets[2].FHand, 0u);
  EXPECT_EQ(LentCells(), 1);  // the old cells went back
  // One line per sheet, in file order. The source's fixed rows were set on its current sheet,
  // which after initTable is the last, hence 0, 0, 2.
  EXPECT_EQ(log.On("FFixedRowsCount"),
            (std::vector<std::string>{"TExcelTable.loadFromStream 0", "TExcelTable.loadFromStream 0",
                                      "TExcelTable.loadFromStream 2"}));
  table.createSnapshot();
  EXPECT_EQ(table.getCellFromSnapshot(1, 1).FValue, "c");
}

TEST_F(TableFile, ImagesThatWouldReachTheLimitAreRefused) {
  table.initTable(1, 4, 4);
  for (int32_t r = 0; r < 4; ++r) table.setCellValue(r, 0, std::string(50, 'x'));
  TMemoryStream ms;
  ASSERT_TRUE(table.getTableMemoryStream(&ms, true, "t"));
  const uint64_t size = ms.Size();
  // A copy is kept for the loads below, since a refused save empties ms. The size just taken is
  // the reference for the limits that follow.
  TMemoryStream signedImage = ms;

  SetWqfImageLimitForTest(size);  // reaching the limit is refused
  EXPECT_FALSE(table.getTableMemoryStream(&ms, true, "t"));
  EXPECT_EQ(ms.Size(), 0u);
  EXPECT_FALSE(table.writeWqfStream("t", 0, ms));
  TExcelTable other;
  // The limit applies to loading too: an image written before the limit was lowered is refused as
  // bad data.
  EXPECT_EQ(other.loadFromStream(&signedImage), kWqfBadDataText);

  SetWqfImageLimitForTest(size + 1);
  EXPECT_TRUE(table.getTableMemoryStream(&ms, true, "t"));
  EXPECT_EQ(other.loadFromStream(&signedImage), "");
  UserJsCode().setOneCodeUnit("k", "code", uct_js);  // the code block pushes it over
  EXPECT_FALSE(table.writeWqfStream("t", 0, ms));
  EXPECT_EQ(ms.Size(), 0u);
  UserJsCode().clear();

  SetWqfImageLimitForTest(100);  // the string area passes it before the blocks are laid out
  EXPECT_FALSE(table.getTableMemoryStream(&ms, false, "t"));
  // 0 ends the test limit. The setting outlives the table, so leaving 100 in place would make
  // later saves fail.
  SetWqfImageLimitForTest(0);
  EXPECT_TRUE(table.getTableMemoryStream(&ms, false, "t"));
  EXPECT_FALSE(table.getTableMemoryStream(nullptr, false, "t"));
  other.Finalize();
}
