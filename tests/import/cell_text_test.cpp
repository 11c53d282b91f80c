// Cell texts, heading keywords, special rows and the readers of dates, amounts, voucher
// words, account texts and card header lines.
#include <gtest/gtest.h>

#include "import_fixture.h"
#include "runtime/datetime.h"

using ImportCells = ImportTest;

// A heading may hold several keywords, so the table fixes which one wins: 记账日期 is a date although
// it begins like 记账人, while 制单日期 goes to the maker. A changed order of keyword checks shows up
// here first.
TEST(ImportHeadings, RolesOfHeadingTexts) {
  const struct {
    const char* text;
    TExcelACColRole role;
  } cases[] = {
      {"记账日期", acrDate},      {"制单日期", acrMaker},      {"记账凭证", acrNone},
      {"借贷方方向", acrDirection}, {"借贷方向", acrCredit},    {"借方金额", acrDebit},
      {"贷方金额", acrCredit},     {"金额", acrAmount},         {"原始单据", acrOrigDocNo},
      {"附单据", acrAttach},       {"ABC摘要XYZ", acrMemo},     {"凭 证　号\t", acrVoucherNo},
      {"明细", acrDetail},         {"明细科目名称", acrDetail}, {"科目名称", acrAccountName},
      {"科目", acrAccount},        {"科目代码", acrAccount},    {"方向", acrDirection},
      {"本期发生额", acrAmount},   {"说明", acrMemo},           {"字号", acrVoucherNo},
      {"凭证字", acrVoucherNo},    {"日期", acrDate},           {"业务日期", acrDate},
      {"附件张数", acrAttach},     {"审核人", acrChecker},      {"记账人", acrBookkeeper},
      {"出纳", acrCashier},        {"会计主管", acrSupervisor}, {"", acrNone},
      {"　", acrNone},             {"备注", acrNone},           {"单价", acrNone},
  };
  for (const auto& c : cases) EXPECT_EQ(TExcelACParser::HeaderRoleOf(c.text), c.role) << c.text;

  // Half-width and full-width spaces and tabs go, inside the text as well as at its ends, and
  // Latin letters become lower case.
  EXPECT_EQ(TExcelACParser::NormHeaderText(" A b\t　C "), "abc");
  // Spaces between the characters and a page suffix after 记账凭证 are accepted. The bare word 凭证 has
  // to stand alone, so a list title such as 凭证列表 does not start a card.
  for (const char* title : {"凭证", " 记 账 凭 证 ", "记账凭证（第1页）"}) EXPECT_TRUE(TExcelACParser::IsCardTitleText(title)) << title;
  for (const char* other : {"凭证列表", "", "会计凭证号"}) EXPECT_FALSE(TExcelACParser::IsCardTitleText(other)) << other;

  // At most one of the three flags is set for a heading. One character can move it: 票据 counts as
  // an attachment heading, but 票据号 as a document number.
  const struct {
    const char* text;
    bool docNo, aux, attach;
  } tests[] = {
      {"原单据编号", true, false, false}, {"原始单据", true, false, false}, {"票号", true, false, false},
      {"附件张数", false, false, true},   {"张数", false, false, true},     {"票据", false, false, true},
      {"票据号", true, false, false},     {"往来单位", false, true, false}, {"核算项目", false, true, false},
      {"客户", false, true, false},       {"", false, false, false},        {"摘要", false, false, false},
  };
  for (const auto& t : tests) {
    EXPECT_EQ(TExcelACParser::IsOrigDocNoHeader(t.text), t.docNo) << t.text;
    EXPECT_EQ(TExcelACParser::IsAuxHeader(t.text), t.aux) << t.text;
    EXPECT_EQ(TExcelACParser::IsAttachHeader(t.text), t.attach) << t.text;
  }
}

TEST(ImportReaders, CellDates) {
  const TDateTime jan5 = EncodeDateTime(2023, 1, 5);
  // A bare number is read as a serial day, with the fraction as time of day, so 45000.5 is noon.
  // Only a limited span is accepted: 20000 and 60000 are both refused, which keeps ordinary
  // numbers from turning into distant dates. Written dates may use 年月日, slashes, dots or dashes,
  // with or without leading zeros, but must exist in the calendar.
  const struct {
    const char* text;
    bool ok;
    TDateTime date;
  } cases[] = {
      {"45000", true, 45000},  // 2023-03-15
      {"45000.5", true, 45000.5},
      {"20000", false, 0},
      {"60000", false, 0},
      {"2023年1月5日", true, jan5},
      {"2023/1/5", true, jan5},
      {"2023.01.05", true, jan5},
      {"2023-1-5", true, jan5},
      {" 2023-01-05 ", true, jan5},
      {"2023-01-05 12:30", true, EncodeDateTime(2023, 1, 5, 12, 30)},
      {"2023-01-05 8：30：15", true, EncodeDateTime(2023, 1, 5, 8, 30, 15)},  // as the cell reader passes it
      {"2023-1-5-x", true, jan5},
      {"2023-02-30", false, 0},
      {"2023-01-05 25:00", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"1e400", false, 0},
      {"", false, 0},
      {"一月五日", false, 0},
  };
  // Ties the serial number used in the table to its calendar day, so the first case does not rest
  // on the reader alone.
  EXPECT_EQ(EncodeDateTime(2023, 3, 15), 45000);
  for (const auto& c : cases) {
    // Starts at -1, a value no case expects, so a refused text passes only if the reader has set
    // the date back to 0.
    TDateTime d = -1;
    EXPECT_EQ(TExcelACParser::ParseCellDate(c.text, d), c.ok) << c.text;
    EXPECT_EQ(d, c.date) << c.text;
  }
}

TEST(ImportReaders, Amounts) {
  // A comma is accepted only where it parts groups of three digits: "1,234.50" gives 1234.5, while
  // "1000,5" is refused instead of becoming 10005. The full-width comma and both forms of the
  // currency sign count too. Brackets are refused, not read as a minus, and one 元 may follow the
  // number but nothing after it.
  const struct {
    const char* text;
    bool ok;
    double amount;
  } cases[] = {
      {"1,234.50", true, 1234.5}, {"￥1，234.50", true, 1234.5}, {"¥12.5", true, 12.5}, {"-500", true, -500},
      {"+3", true, 3},            {" 500 ", true, 500},          {"1.", true, 1},       {".5", true, 0.5},
      {"(12.5)", false, 0},       {"nan", false, 0},             {"inf", false, 0},     {"1e400", false, 0},
      {"", false, 0},             {"￥", false, 0},              {"12元", true, 12},
      // Text that reads as one amount, and text a "," would have turned into another.
      {"1,000.00元", true, 1000}, {"￥1,000.00", true, 1000},    {" 1,000.00 ", true, 1000},
      {"1000,5", false, 0},       {"1,00", false, 0},            {"10,00,000", false, 0},
      {",100", false, 0},         {"100,", false, 0},            {"1.000,5", false, 0},
      {"1,000.00元整", false, 0}, {"元", false, 0},              {"1,000元.5", false, 0},
  };
  for (const auto& c : cases) {
    // As with the dates, -1 shows that a refusal writes 0 and does not leave the caller's old
    // value standing.
    double v = -1;
    EXPECT_EQ(TExcelACParser::ParseMoney(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.amount) << c.text;
  }
}

TEST(ImportReaders, VoucherWordsAndNumbers) {
  // The word is shortened to its bare form, so 收款5 and 转账凭证第12号 give 收 and 转, and a number alone
  // gets 记. The digits are joined across the text: "2023-记-5" gives 20235. Digits too many for an
  // int32_t give 0, as does a text without digits, which is then kept whole as the word.
  const struct {
    const char* text;
    const char* word;
    int32_t number;
  } cases[] = {
      {"记-5", "记", 5},          {"记字第5号", "记", 5},        {"收款5", "收", 5},       {"5", "记", 5},
      {"转账凭证第12号", "转", 12}, {"ABC", "ABC", 0},            {"2023-记-5", "记", 20235}, {"现收3", "现", 3},
      {"银收字第8号", "银收", 8},  {"99999999999", "记", 0},       {"付-0007", "付", 7},      {" 转 字 9 ", "转", 9},
  };
  for (const auto& c : cases) {
    std::string word = "x";
    int32_t number = -1;
    // Success means only that the text was not blank. "ABC" succeeds with number 0, so a caller
    // that needs a real number has to test it separately.
    EXPECT_TRUE(TExcelACParser::ParseVoucherWordNo(c.text, word, number)) << c.text;
    EXPECT_EQ(word, c.word) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
  // Both start with values that differ from the expected ones, which proves that a blank text
  // clears them.
  std::string word = "x";
  int32_t number = -1;
  EXPECT_FALSE(TExcelACParser::ParseVoucherWordNo("  ", word, number));
  EXPECT_EQ(word, "");
  EXPECT_EQ(number, 0);
}

TEST(ImportReaders, AccountTexts) {
  // Leading digits become the code. A separator such as "_" splits name from detail only after a
  // code and a non-empty name: "银行存款_工商银行" stays whole, and in "1002_工行" the mark stays with the
  // name. A space splits even without a code, but is not recorded as the book's separator.
  const struct {
    const char* text;
    const char* code;
    const char* name;
    const char* detail;
    const char* separator;  // the book's separator afterwards, starting from none
  } cases[] = {
      {"1002银行存款_工商银行", "1002", "银行存款", "工商银行", "_"},
      {"1002 银行存款—工行", "1002", "银行存款", "工行", "—"},
      {"6602管理费用-办公费", "6602", "管理费用", "办公费", "-"},
      {"银行存款 工商银行", "", "银行存款", "工商银行", ""},
      {"银行存款　工商银行", "", "银行存款", "工商银行", ""},
      {"银行存款_工商银行", "", "银行存款_工商银行", "", ""},
      {"1002_工行", "1002", "_工行", "", ""},
      {"1001", "1001", "", "", ""},
      {"  ", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // A new parser for each case, because the separator found first stays in the book and would
    // carry over into the next expectation.
    TExcelACParser p;
    std::string code, name, detail;
    p.SplitAccountText(c.text, code, name, detail);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(detail, c.detail) << c.text;
    EXPECT_EQ(p.FBook.AccountNameSeparator, c.separator) << c.text;
  }
  TExcelACParser p;
  std::string code, name, detail;
  p.SplitAccountText("1002银行存款-工行", code, name, detail);
  p.SplitAccountText("1002银行存款_工行", code, name, detail);
  EXPECT_EQ(p.FBook.AccountNameSeparator, "-");  // the first one seen stays
}

TEST(ImportReaders, CardHeaderLines) {
  const TDateTime jan5 = EncodeDateTime(2023, 1, 5);
  // The unit runs from its label to the start of the voucher number, and the date is picked out
  // separately, so each of the three parts may be missing. The last two columns give what
  // ParseVoucherWordNo makes of the number found.
  const struct {
    const char* text;
    const char* unit;
    const char* number;
    TDateTime date;
    const char* word;
    int32_t no;
  } cases[] = {
      {"单位：某某公司 记字第3号 2023年1月5日", "某某公司", "记字第3号", jan5, "记", 3},
      // A word other than 记 stays with the number, not with the unit.
      {"单位：某某公司 转字第3号 2023年1月5日", "某某公司", "转字第3号", jan5, "转", 3},
      {"核算单位:甲公司 收字第12号", "甲公司", "收字第12号", 0, "收", 12},
      {"记字第3号", "", "记字第3号", 0, "记", 3},
      {"日期：2023年1月5日", "", "", jan5, "", 0},
      {"编制单位：甲乙有限公司", "甲乙有限公司", "", 0, "", 0},
      // The whole label goes, not only its first half.
      {"单位名称：丙丁科技有限公司 记字第3号", "丙丁科技有限公司", "记字第3号", 0, "记", 3},
      {"单位名称 丙丁科技有限公司", "丙丁科技有限公司", "", 0, "", 0},
      // No 号: the first 20 characters; their digits do not fit a number.
      {"字第12345678901234567890", "", "字第123456789012345678", 0, "记", 0},
  };
  for (const auto& c : cases) {
    // The odd start values show that a part missing from the line is cleared to "" or 0, so
    // nothing of an earlier header line can linger.
    std::string unit = "x", number = "x";
    TDateTime date = -1;
    EXPECT_TRUE(TExcelACParser::ParseCardHeadText(c.text, unit, number, date)) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
    EXPECT_EQ(date, c.date) << c.text;
    // Without a number there is no word to split; such rows hold "" and 0 only as fillers.
    if (number.empty()) continue;
    std::string word;
    int32_t no;
    // The number text has to be usable as it is by the voucher reader: "转字第3号" becomes 转 and 3.
    TExcelACParser::ParseVoucherWordNo(number, word, no);
    EXPECT_EQ(word, c.word) << c.text;
    EXPECT_EQ(no, c.no) << c.text;
  }
  std::string unit, number;
  TDateTime date;
  EXPECT_FALSE(TExcelACParser::ParseCardHeadText(" ", unit, number, date));
}

TEST(ImportCodeFormat, SetAndWidths) {
  TExcelACParser p;
  // Each digit is the width of one code level, and blanks around the pattern are trimmed before it
  // is stored.
  p.SetAccountCodeFormat(" 422 ");
  EXPECT_EQ(p.FBook.AccountCodePattern, "422");
  // A dash, a zero width and a letter each raise an error. The pattern is checked before it is
  // stored, so the earlier 422 remains after every failure.
  for (const char* bad : {"4-2", "402", "42a"}) {
    try {
      p.SetAccountCodeFormat(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("科目编码格式无效：") + bad + " （仅允许 1..9 数字）");
    }
    EXPECT_EQ(p.FBook.AccountCodePattern, "422");
  }
  // An empty format is no error: it puts the default 42 in place.
  p.SetAccountCodeFormat("");
  EXPECT_EQ(p.FBook.AccountCodePattern, "42");
  // The getter falls back to the default by itself, even when the stored pattern is empty.
  p.FBook.AccountCodePattern.clear();
  EXPECT_EQ(p.AccountCodeFormat(), "42");
  // The index is the level, and level 0 has no width. Levels beyond the pattern repeat its last
  // digit, so 42 gives 4, 2, 2, 2 and a third-level code has 8 digits.
  const int32_t widths42[] = {0, 4, 2, 2, 2};
  for (int32_t level = 0; level <= 4; ++level) EXPECT_EQ(p.PatternLevelWidth(level), widths42[level]) << level;
  EXPECT_EQ(p.PatternLevelWidth(-1), 0);
  p.SetAccountCodeFormat("432");
  const int32_t widths432[] = {0, 4, 3, 2, 2};
  for (int32_t level = 0; level <= 4; ++level) EXPECT_EQ(p.PatternLevelWidth(level), widths432[level]) << level;
  p.FBook.AccountCodePattern = "4x";  // only through a bad store: no such level
  EXPECT_EQ(p.PatternLevelWidth(2), 0);
}

TEST(ImportNames, NormalisedAccountNames) {
  // Blanks inside a name are removed too, so names that differ only in spacing compare equal.
  EXPECT_EQ(TExcelACParser::NormalizeAccountName(" 银行 存款　工行\t"), "银行存款工行");
  EXPECT_EQ(TExcelACParser::NormalizeAccountName("　"), "");
  EXPECT_TRUE(TExcelACParser::IsPnLAccountName("主营业务收入"));
  EXPECT_TRUE(TExcelACParser::IsPnLAccountName("以前年度损益调整"));
  // Sharing a word is not enough: 损益结转 contains 损益, and 应付利润 below contains 利润, yet neither is
  // taken for the class that word suggests.
  EXPECT_FALSE(TExcelACParser::IsPnLAccountName("损益结转"));
  EXPECT_FALSE(TExcelACParser::IsPnLAccountName(""));
  EXPECT_TRUE(TExcelACParser::IsEquityAccountName("利润分配"));
  EXPECT_FALSE(TExcelACParser::IsEquityAccountName("应付利润"));
}

TEST_F(ImportCells, CellTextAndSheetBounds) {
  REQUIRE_PEER();
  // With no workbook loaded, texts are empty and bounds are 0, so a loop over rows simply does not
  // run.
  TExcelACParser none;
  EXPECT_EQ(none.CellText(1, 1), "");
  EXPECT_EQ(none.SheetMaxRow(), 0);
  EXPECT_EQ(none.SheetMaxCol(1), 0);
  // A failed ASSERT inside the helper returns only from the helper; this wrapper ends the test as
  // well, before it reads a sheet that is not there.
  ASSERT_NO_FATAL_FAILURE(UseLayoutSheet("行"));
  EXPECT_EQ(parser.CellText(5, 2), "提现；a｜b：c");  // memos too
  EXPECT_EQ(parser.CellTextRaw(5, 2), "提现；a｜b：c");
  // Rows and columns count from 1; index 0 gives an empty text and no error.
  EXPECT_EQ(parser.CellText(0, 1), "");
  EXPECT_EQ(parser.CellText(1, 0), "");
  EXPECT_EQ(parser.CellText(1, 3), "500");
  EXPECT_EQ(parser.CellText(10, 2), "");
  EXPECT_EQ(parser.SheetMaxRow(), 12);
  // 16384 is column XFD, the last one an xlsx sheet can have.
  EXPECT_EQ(parser.SheetMaxCol(3), 16384);
}

TEST_F(ImportCells, TotalSignerAndEmptyRows) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(UseLayoutSheet("行"));
  // Limits how far the search for 合计 goes. The empty-row test is not held to it: row 12 counts as
  // filled through its cell at column 300.
  parser.FLayout.MaxCol = 4;
  const struct {
    int32_t row;
    bool total, signer, empty;
  } rows[] = {
      {1, true, false, false},   // 合计
      {2, true, false, false},   // 合: "合计" starts with it
      {3, true, false, false},   // 合 计 金额
      {4, true, false, false},   // empty first cell, 合计 further on
      {5, false, false, false},  // empty first cell of an entry line: not a total
      {6, false, true, false},   {7, false, true, false},   {8, false, false, false},
      {9, false, false, true},   // no cells, though the sheet reaches column XFD
      {10, false, false, true},  // a blank text only
      {12, false, false, false}, // one cell at column 300
  };
  for (const auto& r : rows) {
    EXPECT_EQ(parser.IsTotalRow(r.row), r.total) << r.row;
    EXPECT_EQ(parser.IsSignerRow(r.row), r.signer) << r.row;
    EXPECT_EQ(parser.IsEmptyRow(r.row), r.empty) << r.row;
  }
  parser.FLayout.MaxCol = 1;  // 合计 in column 2 is not looked at then
  EXPECT_FALSE(parser.IsTotalRow(4));
}
