// Recognising sheets: heading rows, column roles, card titles, the company name, the kind of
// each sheet and what the dispatcher files and logs for it.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "import_fixture.h"
#include "support/log_capture.h"

namespace {

class ImportLayouts : public ImportTest {
 protected:
  void SetUp() override {
    if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  }
  // The unit name found on one sheet stays for the book: each sheet starts without one here.
  void Use(const std::string& AName) {
    UseLayoutSheet(AName);
    parser.FBook.UnitName.clear();
  }
};

}  // namespace

TEST_F(ImportLayouts, KindsHeadingsAndColumns) {
  const struct {
    const char* sheet;
    TExcelACSheetKind kind;
    int32_t headerRow, titleRow, dataRow, maxCol;
    TExcelACMoneyLayout money;
    int32_t titleHit;
    // date, voucher no, memo, account, account name, debit, credit (the opening-sheet
    // headings, which every sheet passes, never take the account column for a name column)
    std::array<int32_t, 7> cols;
    const char* unit;
  } cases[] = {
      {"卡片", askCardVoucher, 3, 3, 4, 4, amlDebitCredit, 1, {0, 0, 1, 2, 0, 3, 4}, "甲贸易有限公司"},
      {"深卡片", askCardVoucher, 102, 0, 0, 4, amlDebitCredit, 100, {0, 0, 1, 2, 0, 3, 4}, ""},
      {"列表", askListVoucher, 1, 1, 2, 7, amlDebitCredit, 0, {1, 2, 3, 4, 5, 6, 7}, ""},
      {"业务", askListBusiness, 1, 1, 2, 4, amlNone, 0, {1, 0, 4, 0, 0, 0, 0}, ""},
      {"期初", askBeginSheet, 2, 2, 3, 6, amlDebitCredit, 0, {0, 0, 0, 1, 2, 3, 4}, ""},
      {"余额表", askBeginSheet, 1, 1, 2, 3, amlDebitCredit, 0, {0, 0, 0, 1, 0, 2, 3}, ""},
      {"未知", askUnknown, 0, 0, 0, 0, amlNone, 0, {0, 0, 0, 0, 0, 0, 0}, ""},
      {"空表", askUnknown, 0, 0, 0, 0, amlNone, 0, {0, 0, 0, 0, 0, 0, 0}, ""},
      // Two rows with two headings each: the upper one wins.
      {"并列", askListBusiness, 1, 1, 2, 3, amlNone, 0, {1, 0, 2, 0, 0, 0, 0}, ""},
      // Column 41 and row 81 are not looked at.
      {"远处", askListBusiness, 2, 2, 3, 40, amlNone, 0, {39, 0, 40, 0, 0, 0, 0}, ""},
      // A card title over a complete list heading: the list wins (card 5, list 14).
      {"标题加列表", askListVoucher, 2, 2, 3, 6, amlDebitCredit, 1, {1, 2, 3, 4, 0, 5, 6}, ""},
      // Over memo and account headings only: a card (card 10, list 5).
      {"标题加摘要", askCardVoucher, 2, 2, 3, 2, amlNone, 1, {0, 0, 1, 2, 0, 0, 0}, ""},
      {"单位名", askListVoucher, 3, 3, 4, 6, amlDebitCredit, 0, {1, 2, 3, 4, 0, 5, 6}, "甲乙有限公司"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Use(c.sheet));
    parser.DetectLayout();
    const TExcelACLayout& l = parser.FLayout;
    EXPECT_EQ(l.Kind, c.kind) << c.sheet;
    EXPECT_EQ(parser.FBook.SheetKind, c.kind) << c.sheet;
    EXPECT_EQ(l.HeaderRow, c.headerRow) << c.sheet;
    EXPECT_EQ(l.TitleRow, c.titleRow) << c.sheet;
    EXPECT_EQ(l.ListDataStartRow, c.dataRow) << c.sheet;
    EXPECT_EQ(l.MaxCol, c.maxCol) << c.sheet;
    EXPECT_EQ(l.MoneyLayout, c.money) << c.sheet;
    EXPECT_EQ(l.CardTitleHit.Row, c.titleHit) << c.sheet;
    const std::array<int32_t, 7> cols = {l.ColDate, l.ColVoucherNo, l.ColMemo, l.ColAccount, l.ColAccountName,
                                         l.ColDebit, l.ColCredit};
    EXPECT_EQ(cols, c.cols) << c.sheet;
    EXPECT_EQ(parser.FBook.UnitName, c.unit) << c.sheet;
  }
}

TEST_F(ImportLayouts, CardTitlesAndScores) {
  ASSERT_NO_FATAL_FAILURE(Use("卡片"));
  parser.DetectLayout();
  // The title stood in column 2: the mark says so, for the card reader.
  EXPECT_EQ(parser.FLayout.CardTitleHit.Row, 1);
  EXPECT_EQ(parser.FLayout.CardTitleHit.Col, 2);
  EXPECT_EQ(parser.FLayout.CardTitleHit.Text, "记账凭证");

  const struct {
    const char* sheet;
    int32_t list, card, business;
  } scores[] = {{"标题加列表", 14, 5, 3}, {"标题加摘要", 5, 10, 2}, {"卡片", 8, 12, 3}, {"未知", 0, 0, 0}};
  for (const auto& s : scores) {
    ASSERT_NO_FATAL_FAILURE(Use(s.sheet));
    parser.DetectLayout();
    EXPECT_EQ(parser.ListLayoutScore(), s.list) << s.sheet;
    EXPECT_EQ(parser.CardLayoutScore(), s.card) << s.sheet;
    EXPECT_EQ(parser.BusinessLayoutScore(), s.business) << s.sheet;
  }
}

TEST_F(ImportLayouts, OpeningSheetColumns) {
  ASSERT_NO_FATAL_FAILURE(Use("期初"));
  TLogCapture log;
  parser.DetectLayout();
  const TExcelACLayout& l = parser.FLayout;
  // 期初余额 merged above 借方 and 贷方 heads both columns.
  EXPECT_EQ(l.ColSheetCode, 1);
  EXPECT_EQ(l.ColBeginDebit, 3);
  EXPECT_EQ(l.ColBeginCredit, 4);
  EXPECT_EQ(l.ColEndDebit, 5);
  EXPECT_EQ(l.ColEndCredit, 6);
  EXPECT_EQ(log.On("排查解析日志"),
            std::vector<std::string>{"[ExcelAC.Begin] sheet=期初 kind=askBeginSheet acc=1/2 beginDC=3/4 endDC=5/6"});
  EXPECT_FALSE(parser.IsCompleteVoucherLayout());
  EXPECT_TRUE(parser.LooksLikeBeginSheet());

  // A complete voucher list is never an opening sheet, whatever its columns.
  ASSERT_NO_FATAL_FAILURE(Use("列表"));
  parser.DetectLayout();
  EXPECT_TRUE(parser.IsCompleteVoucherLayout());
  parser.FLayout.ColBeginDebit = 6;
  EXPECT_TRUE(parser.LooksLikeBeginSheet());
  parser.DecideSheetKind();
  EXPECT_EQ(parser.FLayout.Kind, askListVoucher);
}

TEST(ImportBeginHeadings, RolesOfOpeningSheetHeadings) {
  const struct {
    const char* text;
    int32_t role;
  } cases[] = {
      {"科目名称", 1},   {"会计科目", 1},   {"科目全称", 1},   {"科目", 1},     {"名称", 1},     {"科目编码", 2},
      {"编码", 2},       {"科目代码", 2},   {"期初借方余额", 3}, {"期初借", 3},   {"期初贷方", 4}, {"期初余额", 5},
      {"年初方向", 6},   {"期初方向", 6},   {"期末借方", 7},   {"期末贷方", 8}, {"期末余额", 9}, {"期末方向", 10},
      {"年初借方", 11},  {"年初贷方", 12},  {"年初余额", 13},  {"借方余额", 14}, {"贷方余额", 15}, {"余额", 16},
      {"余额方向", 17},  {"本期借方", 0},   {"本年累计发生额", 0}, {"期初发生额", 0}, {"借方", 0},  {"期初", 0},
      {"", 0},           {" 期 初 余 额 ", 5}, {"编码规则", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TExcelACParser::ClassifyBeginHeader(c.text), c.role) << c.text;
}

TEST(ImportUnitName, ScoresAndCandidates) {
  const struct {
    const char* text;
    int32_t row, col, score;
    const char* name;
  } cases[] = {
      // Label, full-width colon, six characters ending in 有限公司: 20 + 40 + 30 + 16 + 8 + 2 x row.
      {"编制单位：甲乙有限公司", 3, 1, 120, "甲乙有限公司"},
      {"编制单位：甲乙有限公司", 1, 2, 111, "甲乙有限公司"},
      {"单位：甲贸易有限公司 记字第1号 2023年1月5日", 2, 1, 113, "甲贸易有限公司"},
      {"核算单位:丙丁有限公司", 1, 3, 108, "丙丁有限公司"},
      // 20 + 40 + 30 + 16 + 8 (eight characters) + 2 + 8: the label and its colon are gone.
      {"单位名称：丙丁科技有限公司", 1, 1, 124, "丙丁科技有限公司"},
      {"北京甲乙丙丁贸易集团有限公司", 1, 3, 94, "北京甲乙丙丁贸易集团有限公司"},
      {"甲分公司", 1, 1, 50, "甲分公司"},
      {"某某事务所", 1, 1, 42, "某某事务所"},
      {"凭证列表 甲有限公司", 1, 1, 0, ""},
      {"2023年第1期至第3期 甲有限公司", 1, 1, 0, ""},
      {"单位名称", 1, 1, 0, ""},
      {"编制单位：", 1, 1, 0, ""},
      {"甲公司", 1, 1, 0, ""},
      {"计量单位：个", 1, 1, 0, ""},
      {"制单人公司", 1, 1, 0, ""},
      {"甲乙丙丁", 1, 1, 0, ""},
  };
  for (const auto& c : cases) {
    std::string name = "x";
    EXPECT_EQ(TExcelACParser::ScoreUnitNameCell(c.text, c.row, c.col, name), c.score) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }

  const struct {
    const char* text;
    const char* stripped;
  } labels[] = {
      {"单位名称：甲公司", "甲公司"},       {"编制单位 甲公司 记字第1号", "甲公司"}, {"单位:乙公司字第3号", "乙公司"},
      {"核算单位：丙公司转字第2号", "丙公司转"}, {"甲公司", "甲公司"},                {"  ", ""},
  };
  for (const auto& l : labels) EXPECT_EQ(TExcelACParser::StripUnitLabel(l.text), l.stripped) << l.text;
}

TEST_F(ImportLayouts, UnitNameOnlyWhileTheBookHasNone) {
  ASSERT_NO_FATAL_FAILURE(Use("单位名"));
  parser.FBook.UnitName = "已有公司";
  parser.DetectLayout();
  EXPECT_EQ(parser.FBook.UnitName, "已有公司");
  ASSERT_NO_FATAL_FAILURE(Use("深卡片"));  // a card header names 乙公司, but the sheet has no heading row
  parser.DetectLayout();
  EXPECT_EQ(parser.FBook.UnitName, "");
}

TEST_F(ImportLayouts, DispatchFilesAndLogsPerKind) {
  const struct {
    const char* sheet;
    const char* messages;  // level:category:row:message;
    std::vector<std::string> log;
  } cases[] = {
      // Its title stands in column 2: the card is read.
      {"卡片", "",
       {"[ExcelAC.Card] row=5 sheet=卡片 cols Acc=2 Name=0 Detail=0 | code=[1002] name=[银行存款] detail=[工行]",
        "[ExcelAC.Match] IN row=5 sheet=卡片 code=[1002] name=[银行存款] detail=[工行] leaf=[工行] parentHint=[银行存款]",
        "[ExcelAC.Match] EnsureChild CREATE parentIdx=1 parentCode=1002 childCode=100201 childName=工行 id=43 row=5",
        "[ExcelAC.Card] row=5 RESOLVED id=43 code=100201 excelName=[银行存款] excelDetail=[工行] leafName=[工行]"}},
      {"列表", "", {"[列表收集] Prepare sheet=列表 NameSep=- colDocNo=0 colAux=0 colAttach=0"}},
      {"业务", "1:4:1:识别为列表式业务数据（有表头但非电子凭证），本版不解析分录;", {}},
      {"期初", "",
       {"[ExcelAC.Begin] sheet=期初 kind=askBeginSheet acc=1/2 beginDC=3/4 endDC=5/6",
        "[ExcelAC.Begin] parse skip voucher sheet=期初 (apply later)"}},
      {"未知", "2:5:0:无法判断工作表数据类型（非卡片/列表凭证/列表业务）;", {}},
      {"空表", "1:5:0:工作表无有效凭证版式或为空表，已跳过;", {}},
  };
  // With the chart loaded the voucher sheets' accounts resolve and file nothing.
  parser.SetAccountTemplateJson(SmallChartJson());
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Use(c.sheet));
    parser.FBook.ClearErrors();
    std::vector<std::string> progress;
    parser.SetOnProgress([&](const std::string& s, int32_t cur, int32_t tot, const std::string& m) {
      progress.push_back(s + " " + std::to_string(cur) + "/" + std::to_string(tot) + " " + m);
    });
    TLogCapture log;
    parser.ParseActiveSheet();
    std::string messages;
    for (const TExcelACParseError& e : Errors()) {
      messages += std::to_string(e.Level) + ":" + std::to_string(e.Category) + ":" + std::to_string(e.Ref.Row) + ":" +
                  e.Message + ";";
      EXPECT_EQ(e.Ref.SheetName, c.sheet);
      EXPECT_EQ(e.Ref.Col, 0);
    }
    EXPECT_EQ(messages, c.messages) << c.sheet;
    EXPECT_EQ(log.On("排查解析日志"), c.log) << c.sheet;
    EXPECT_EQ(progress, (std::vector<std::string>{"layout 0/1 正在识别表版式", "layout 1/1 版式已识别，开始扫行"}))
        << c.sheet;
  }
}
