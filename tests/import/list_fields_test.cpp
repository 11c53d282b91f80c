// The account cell of list sheets: splitting, name separators, auxiliary rows, and the
// preparation of a list sheet.
#include <gtest/gtest.h>

#include "import_fixture.h"
#include "support/log_capture.h"

// A cell is divided into leading digits, a short auxiliary candidate and the remaining name path.
// The path keeps the separator in front of it, but not a blank. Full-width separators are turned
// into their ASCII forms first, so "1122－C01－张三" leaves "-张三".
TEST(ImportListFields, SplittingAccountCells) {
  const struct {
    const char* cell;
    const char* digits;
    const char* aux;
    const char* path;
  } cases[] = {
      {"1002_银行存款_工行", "1002", "", "_银行存款_工行"},
      {"100201 银行存款-工行", "100201", "", "银行存款-工行"},
      {"1122_C001_某公司", "1122", "C001", "_某公司"},
      {"1122-0001234_某公司", "1122", "", "-0001234_某公司"},  // seven characters: no candidate
      {"1122－C01－张三", "1122", "C01", "-张三"},
      {"1122＿ab_张三", "1122", "ab", "_张三"},
      {"1122_123456", "1122", "123456", ""},
      {"银行存款_工行", "", "", "银行存款_工行"},
      {"  1001  ", "1001", "", ""},
      {"_C1", "", "C1", ""},
      {"1122_张三", "1122", "", "_张三"},
      {" ", "", "", ""},
  };
  for (const auto& c : cases) {
    // The outputs start with a marker, so a part that is absent must be actively emptied, even for
    // a blank cell.
    std::string digits = "x", aux = "x", path = "x";
    TExcelACParser::SplitAccountFieldList(c.cell, digits, aux, path);
    EXPECT_EQ(digits, c.digits) << c.cell;
    EXPECT_EQ(aux, c.aux) << c.cell;
    EXPECT_EQ(path, c.path) << c.cell;
  }

  std::vector<std::string> parts;
  // Empty parts are dropped, so the leading separator yields no nameless first level.
  TExcelACParser::CollectListNameParts("_银行存款_工行", "_", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"银行存款", "工行"}));
  TExcelACParser::CollectListNameParts("a__b_", "_x", parts);  // only the first character separates
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
  // Without a separator the whole trimmed text is one part, underscores included.
  TExcelACParser::CollectListNameParts(" a__b_ ", "", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a__b_"}));
  TExcelACParser::CollectListNameParts("  ", "_", parts);
  EXPECT_TRUE(parts.empty());
  // The separator here is a character of several bytes in UTF-8 and has to be matched as a whole.
  // Blanks around the parts are removed.
  TExcelACParser::CollectListNameParts("应收—甲— 乙 ", "—", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"应收", "甲", "乙"}));
  // The blank between the two middle separators is not a name, which leaves a and b.
  EXPECT_EQ(TExcelACParser::CountListNameParts("-a- -b-", "-"), 2);
  EXPECT_EQ(TExcelACParser::NormalizeListNameSeps(" 甲＿乙－丙 "), "甲_乙-丙");

  const struct {
    const char* digits;
    int32_t level;
  } levels[] = {{"", 0}, {"1", 1}, {"1002", 1}, {"ab", 1}, {"10020", 0}, {"100201", 2},
                {"10020101", 3}, {"1002010101", 4}, {" 100201 ", 2}, {"1002010", 0}};
  // Up to four characters make level 1 and each further pair adds one, so the ten digits of
  // 1002010101 give level 4. An odd number beyond four fits no level and gives 0. Letters are not
  // rejected: "ab" counts as level 1.
  for (const auto& l : levels) EXPECT_EQ(TExcelACParser::GuessListLevelByAccDigits(l.digits), l.level) << l.digits;

  std::string top, sub, auxName;
  // With an auxiliary code the last part is the item's name, the first is the top account and what
  // lies between is the sub-path.
  TExcelACParser::SplitListNamePath("_应收账款_甲公司_张三", "_", "C1", top, sub, auxName);
  EXPECT_EQ(top + "|" + sub + "|" + auxName, "应收账款|甲公司|张三");
  // Without an auxiliary code nothing is split off the end, and the remaining parts are joined
  // again with the same separator.
  TExcelACParser::SplitListNamePath("应收账款-华东-甲公司", "-", "", top, sub, auxName);
  EXPECT_EQ(top + "|" + sub + "|" + auxName, "应收账款|华东-甲公司|");
  TExcelACParser::SplitListNamePath("应收账款", "-", "C1", top, sub, auxName);  // one part is never the item
  EXPECT_EQ(top + "|" + sub + "|" + auxName, "应收账款||");
  // An empty path must also clear the top name left over from the call before.
  TExcelACParser::SplitListNamePath("", "-", "C1", top, sub, auxName);
  EXPECT_EQ(top + "|" + sub + "|" + auxName, "||");
}

// An auxiliary code settles the question at once. Otherwise a row with its own digits is auxiliary
// when it has more names than levels, and a row without digits when it lies exactly one level
// below a coded parent. Parent level 0 means there is no such parent, so tree level 1 does not
// qualify, and a blank auxiliary code counts as none.
TEST(ImportListFields, AuxiliaryRows) {
  const struct {
    const char* aux;
    int32_t accLevel, nameParts;
    bool ownDigits;
    int32_t treeLevel, parentLevel;
    bool result;
  } cases[] = {
      {"C001", 0, 0, false, 0, 0, true},
      {"", 2, 3, true, 0, 0, true},   // six digits, three names: one name more than levels
      {"", 2, 2, true, 3, 2, false},  // its own digits: an account
      {"", 0, 1, false, 3, 2, true},  // no digits, one level under a coded parent
      {"", 0, 1, false, 4, 2, false},
      {"", 0, 1, false, 1, 0, false},
      {" ", 0, 1, false, 1, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TExcelACParser::DetectRowHasAux(c.aux, c.accLevel, c.nameParts, c.ownDigits, c.treeLevel, c.parentLevel),
              c.result)
        << c.aux << " " << c.accLevel << " " << c.nameParts << " " << c.treeLevel;
}

TEST(ImportListFields, NameSeparatorFromSamples) {
  TLogCapture log;
  std::vector<std::string> digits, paths;
  // 40 names: 30 with "_", 28 with "-": close enough that "_" wins whatever the scores.
  for (int i = 0; i < 40; ++i) {
    digits.push_back("100201");
    // The first 18 names contain both characters, the next 12 just "_" and the next 8 just "-".
    paths.push_back(i < 18 ? "银行存款_工行-一" : i < 30 ? "银行存款_工行" : i < 38 ? "银行存款-工行" : "现金");
  }
  // Replaces the last two plain names, which lifts the "-" count from 26 to 28.
  paths[38] = "现金-甲", paths[39] = "现金-乙";
  EXPECT_EQ(TExcelACParser::DetectNameSepFromSamples(digits, paths), "_");
  EXPECT_EQ(log.On("科目收集").back(), "[列表收集] NameSep=_ named=40 _=30 -=28 scoreU=30 scoreD=28");

  // 19 names, one with "-": the minimum is one.
  digits.assign(19, "1002");
  paths.assign(19, "现金");
  // A single name with "-" among 19 is enough to choose it.
  paths[7] = "银行存款-工行";
  EXPECT_EQ(TExcelACParser::DetectNameSepFromSamples(digits, paths), "-");

  // Pairs count up to the shorter list; empty names count for nothing.
  EXPECT_EQ(TExcelACParser::DetectNameSepFromSamples({"1", "2"}, {"", "a_b", "c-d", "e-f"}), "_");
  // Two digits limit the sample to two pairs. The first name is empty, so "a_b" is the one name
  // counted and the two paths with "-" are not reached.
  EXPECT_EQ(log.On("科目收集").back(), "[列表收集] NameSep=_ named=1 _=1 -=0 scoreU=1 scoreD=1");

  // Many "_" and "-", far apart: the counts and the scores decide.
  digits.assign(40, "100201");
  paths.assign(40, "银行存款-工行");
  // Five names with "_" now stand against 35 with "-".
  for (int i = 0; i < 5; ++i) paths[size_t(i)] = "银行存款_工行_甲";
  EXPECT_EQ(TExcelACParser::DetectNameSepFromSamples(digits, paths), "-");

  // The next check compares the complete list of lines, so the earlier ones have to go.
  log.Clear();
  // Slash, enumeration comma and dash are counted for the log but not accepted as separators, so
  // the result is empty. The third name is counted although its digits are empty.
  EXPECT_EQ(TExcelACParser::DetectNameSepFromSamples({"1001", "1002", ""}, {"现金/甲", "银行、工行", "其他—乙"}), "");
  EXPECT_EQ(log.On("科目收集"),
            (std::vector<std::string>{"[列表收集] 本表 _/- 很少，斜杠=1 顿号=1 破折号=1，一期不认这些为主分隔符",
                                      "[列表收集] NameSep= named=3 _=0 -=0 scoreU=2 scoreD=2"}));
}

using ImportListSheet = ImportTest;

TEST_F(ImportListSheet, PreparationFindsExtraColumnsAndTheSeparator) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(UseLayoutSheet("列表二"));
  // The preparation builds on the detected layout, so detection has to run first.
  parser.DetectLayout();
  ASSERT_EQ(parser.FLayout.Kind, askListVoucher);
  TLogCapture log;
  // Counts left from another sheet: nonzero values make the reset by the preparation visible.
  parser.FListAuxCandCount = 3;
  parser.FListTickFillCount = 4;
  parser.PrepareListSheet();
  EXPECT_EQ(parser.FLayout.ColOrigDocNo, 8);
  EXPECT_EQ(parser.FLayout.ColAux, 10);
  EXPECT_EQ(parser.FLayout.ColAttach, 7);
  EXPECT_EQ(parser.FLayout.NameSep, "_");
  // The book had no separator yet, so it takes over the one found on this sheet.
  EXPECT_EQ(parser.FBook.AccountNameSeparator, "_");
  EXPECT_EQ(parser.FListAuxCandCount, 0);
  EXPECT_EQ(parser.FListTickFillCount, 0);
  const std::string prepare = "[列表收集] Prepare sheet=列表二 NameSep=_ colDocNo=8 colAux=10 colAttach=7";
  EXPECT_EQ(log.On("科目收集"), (std::vector<std::string>{
                                   "[列表收集] 单据列多于一列，只用第8列，其余1列忽略",
                                   "[列表收集] 辅助列多于一列，只用第10列，其余1列忽略（一期一格两辅助不做）",
                                   "[列表收集] NameSep=_ named=4 _=4 -=0 scoreU=4 scoreD=4",
                                   "[列表收集] sheet=列表二 NameSep=_", prepare}));
  // The summary line is written to this second log as well; the details above it are not.
  EXPECT_EQ(log.On("排查解析日志"), std::vector<std::string>{prepare});

  // A separator the book has already stays.
  parser.FBook.AccountNameSeparator = "-";
  parser.PrepareListSheet();
  EXPECT_EQ(parser.FBook.AccountNameSeparator, "-");
}

TEST_F(ImportListSheet, AttachmentColumnNeverTheDocumentColumn) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(UseLayoutSheet("列表二"));
  parser.DetectLayout();
  // Cleared so that detection searches for the attachment column again. Its heading is in column
  // 7, which the next line gives to the document column, so the attachment column must stay 0.
  parser.FLayout.ColAttach = 0;
  parser.FLayout.ColOrigDocNo = 7;  // the attachment heading taken as the document column
  parser.DetectListExtraColumns();
  EXPECT_EQ(parser.FLayout.ColOrigDocNo, 7);
  EXPECT_EQ(parser.FLayout.ColAttach, 0);
  parser.FLayout.ColOrigDocNo = 0;
  // With both columns at 0 the missing heading row is what prevents a find; on the same sheet the
  // preparation test gets document column 8.
  parser.FLayout.HeaderRow = 0;  // no heading row: nothing is looked at
  parser.DetectListExtraColumns();
  EXPECT_EQ(parser.FLayout.ColOrigDocNo, 0);
}

TEST_F(ImportListSheet, AccountFieldsOfARow) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(UseLayoutSheet("列表二"));
  // A layout built by hand and passed in, so that the cases can vary single columns; the parser's
  // own layout is not detected here.
  TExcelACLayout l;
  l.Init();
  l.ColAccount = 4;
  l.NameSep = "_";
  const struct {
    int32_t row, colAccountName, colDetail, colAux;
    const char* fields;  // digits|top|sub|aux|path
  } cases[] = {
      {3, 0, 0, 0, "1002|银行存款|工行||_银行存款_工行"},
      {4, 0, 0, 0, "1122|甲公司||C001|_甲公司"},     // the code's candidate ...
      {4, 0, 0, 10, "1122|甲公司||甲公司|_甲公司"},  // ... is replaced by the auxiliary cell
      {2, 0, 3, 0, "1001|库存现金|提现||_库存现金"}, // no sub-path: the detail column gives it
      {5, 0, 0, 11, "1002|银行存款|工行||_银行存款_工行"},
  };
  for (const auto& c : cases) {
    l.ColAccountName = c.colAccountName;
    l.ColDetail = c.colDetail;
    l.ColAux = c.colAux;
    std::string digits, top, sub, aux, path;
    // The name path is split into top and sub, while the path itself is returned with its leading
    // separator. In row 4 the code candidate C001 does not turn the single name 甲公司 into an item
    // name: it remains the top account.
    parser.ReadListAccountFields(c.row, l, digits, top, sub, aux, path);
    EXPECT_EQ(digits + "|" + top + "|" + sub + "|" + aux + "|" + path, c.fields) << c.row;
  }
  // Without an account column the name column gives the path.
  l.ColAccount = 0;
  l.ColAccountName = 3;
  l.ColDetail = 0;
  l.ColAux = 0;
  // With no separator the whole cell becomes the top name, and the same text is returned as the
  // path.
  l.NameSep = "";
  std::string digits, top, sub, aux, path;
  parser.ReadListAccountFields(2, l, digits, top, sub, aux, path);
  EXPECT_EQ(digits + "|" + top + "|" + sub + "|" + aux + "|" + path, "|提现|||提现");
}

TEST_F(ImportTest, ASheetOfSlashNamesGetsNoSeparator) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"斜杠", "日期,凭证号,摘要,科目,借方,贷方\n"
                                            "2023-01-05,记-1,提现,1001 现金/备用金,500,\n"
                                            "2023-01-05,记-1,提现,1002 银行存款/工行,,500\n"}));
  parser.DetectLayout();
  ASSERT_EQ(parser.FLayout.Kind, askListVoucher);
  TLogCapture log;
  // The "-" in dates and voucher numbers plays no part, since the account cells alone are sampled.
  // Both of them use a slash, so the sheet and the book are left without a separator.
  parser.PrepareListSheet();
  EXPECT_EQ(parser.FLayout.NameSep, "");
  EXPECT_TRUE(parser.FBook.AccountNameSeparator.empty());
  EXPECT_TRUE(log.has("科目收集|[列表收集] 本表 _/- 很少，斜杠=2 顿号=0 破折号=0，一期不认这些为主分隔符"));
  EXPECT_TRUE(log.has("科目收集|[列表收集] sheet=斜杠 NameSep="));
}
