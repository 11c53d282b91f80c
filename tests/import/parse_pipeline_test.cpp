// A whole parse of workbooks written by the workbook peer: sheet selection, the passes over
// the book, the trace and the progress reports.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "chart_template.h"
#include "import_fixture.h"
#include "runtime/app_flags.h"
#include "runtime/strings.h"
#include "support/log_capture.h"

namespace {

const char* const kVouchers =
    "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
    "2023-01-05,记-1,提现,1001,库存现金,500,\n"
    "2023-01-05,记-1,提现,1002,银行存款,,500\n"
    "2023-01-06,记-2,付办公费,560201,办公费,80,\n"
    "2023-01-06,记-2,付办公费,1001,库存现金,,80\n";
const char* const kMoreVouchers =
    "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
    "2023-02-03,记-1,收款,1002,银行存款,300,\n"
    "2023-02-03,记-1,收款,1122,应收账款,,300\n";

// Every message that counts toward a failed parse has exactly one node in the two trees, and
// the must-fix count is the number of such messages.
void ExpectEveryMustFixListed(TExcelACParser& AParser) {
  std::vector<int32_t> counted, listed;
  TExcelACParseError e;
  for (int32_t i = 0; i < AParser.FBook.Errors.Count(); ++i)
    if (AParser.FBook.Errors.TryGetItem(i, e) && e.MustFix) counted.push_back(i);
  EXPECT_EQ(int32_t(counted.size()), AParser.MustFixErrorCount()) << MessagesOf(AParser);
  for (int32_t part : {0, 1})
    for (const auto& node : nlohmann::json::parse(AParser.asInfoTreeJson(part))) {
      const int32_t at = node.value("err_idx", -1);
      if (node.value("level", 0) == 2 && AParser.FBook.Errors.TryGetItem(at, e) && e.MustFix) listed.push_back(at);
    }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, counted) << MessagesOf(AParser);
}

class ImportParse : public ImportTest {
 protected:
  void SetUp() override {
    parser.SetAccountTemplateJson(SmallChartJson());
    parser.SetOnProgress([this](const std::string& AStage, int32_t ACur, int32_t ATotal, const std::string& AMsg) {
      progress.push_back(AStage + " " + std::to_string(ACur) + "/" + std::to_string(ATotal) + " " + AMsg);
    });
  }
  // The pipeline's own trace lines, in order.
  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    for (const std::string& l : log.On(kExcelACLog))
      if (l.rfind("[ExcelAC.Parse]", 0) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> Progress(const std::string& AStage) {
    std::vector<std::string> out;
    for (const std::string& p : progress)
      if (p.rfind(AStage + " ", 0) == 0) out.push_back(p);
    return out;
  }
  // The sheets the vouchers came from, in book order.
  std::string VoucherSheets() {
    std::string s;
    TExcelACVoucher v;
    for (int32_t i = 0; i < parser.FBook.Vouchers.Count(); ++i)
      if (parser.FBook.Vouchers.TryGetItem(i, v)) s += (s.empty() ? "" : ",") + v.SheetName;
    return s;
  }
  // Everything a parse leaves that a second parse must reproduce.
  std::string Snapshot() {
    std::string s = VoucherSheets() + "|" + MessagesOf(parser) + "|";
    TExcelACEntry e;
    for (int32_t i = 0; i < parser.FBook.Entries.Count(); ++i)
      if (parser.FBook.Entries.TryGetItem(i, e))
        s += std::to_string(e.VoucherId) + ":" + std::to_string(e.AccountId) + ":" + std::to_string(e.Debit) + ":" +
             std::to_string(e.Credit) + ";";
    TExcelACAccount a;
    for (int32_t i = 0; i < parser.FBook.Accounts.Count(); ++i)
      if (parser.FBook.Accounts.TryGetItem(i, a)) s += a.Code + "=" + a.Name + (a.IsLeaf ? "L" : "") + ";";
    return s;
  }

  TLogCapture log;
  std::vector<std::string> progress;
};

TEST_F(ImportParse, WholeWorkbookInOrderWithTraceAndProgress) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kVouchers}, {"说明", "本账套导出自旧系统\n"}, {"二月", kMoreVouchers}}));
  log.Clear();
  parser.Parse();
  EXPECT_TRUE(parser.FParsed);
  EXPECT_EQ(VoucherSheets(), "一月,一月,二月");
  EXPECT_EQ(parser.FBook.Entries.Count(), 6);
  EXPECT_EQ(parser.FActiveSheetIndex, 2);
  EXPECT_EQ(parser.FActiveSheetName, "二月");
  // The sheet that is no voucher sheet and the missing opening data are the two questions.
  EXPECT_EQ(MessagesOf(parser),
            "5:无法判断工作表数据类型（非卡片/列表凭证/列表业务）;"
            "94:没有识别到期初数据，需要确定操作：A 添加期初数据表；B 先创建账套再补录；C 确认没有期初;");
  const std::vector<std::string> trace = Trace();
  const std::vector<std::string> want = {
      "[ExcelAC.Parse] BEGIN sheetNames=[] sheetIndex=[] xlsxSheets=3 tplLoaded=True acc=42",
      "[ExcelAC.Parse] mode=ALL sheets=3",
      "[ExcelAC.Parse] sheet START idx=0 name=一月",
      "[ExcelAC.Parse] sheet DONE name=一月 vouchers=2 entries=4 mustFix=0",
      "[ExcelAC.Parse] sheet START idx=1 name=说明",
      "[ExcelAC.Parse] sheet DONE name=说明 vouchers=2 entries=4 mustFix=1",
      "[ExcelAC.Parse] sheet START idx=2 name=二月",
      "[ExcelAC.Parse] sheet DONE name=二月 vouchers=3 entries=6 mustFix=1",
      "[ExcelAC.Parse] before Opening+Leaf vouchers=3 entries=6 accounts=42 mustFix=1",
      "[ExcelAC.Parse] END hasOpening=False openingId=0 openingRows=0 mustFix=2 errors=2 HasMustFix=True",
  };
  EXPECT_EQ(trace, want);
  ExpectEveryMustFixListed(parser);
  EXPECT_EQ(Progress("parse_sheet"),
            (std::vector<std::string>{"parse_sheet 1/3 解析表1/3", "parse_sheet 2/3 解析表2/3", "parse_sheet 3/3 解析表3/3"}));
  // The page says how many vouchers are read so far, sheet by sheet.
  EXPECT_EQ(Progress("parse_read"), (std::vector<std::string>{"parse_read 1/3 已读凭证 2 张", "parse_read 2/3 已读凭证 2 张",
                                                               "parse_read 3/3 已读凭证 3 张"}));
  EXPECT_EQ(Progress("post"), (std::vector<std::string>{"post 1/5 正在归集期初余额", "post 2/5 正在识别跨年结转",
                                                         "post 3/5 正在识别期末损益结转", "post 4/5 正在校验科目末级",
                                                         "post 5/5 正在检查凭证编号"}));
  const std::vector<std::string> parse = Progress("parse");
  ASSERT_GE(parse.size(), 3u);
  EXPECT_EQ(parse.front(), "parse 0/1 开始解析Excel数据");
  EXPECT_EQ(parse[1], "parse 0/1 正在分析列表科目编码");
  EXPECT_EQ(parse.back(), "parse 1/1 解析完成");
}

// A selection parses what it names, in its order; a missing name or an index outside the
// workbook is a category-3 message and the other sheets are still read.
TEST_F(ImportParse, SheetSelection) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kVouchers}, {"说明", "说明\n"}, {"二月", kMoreVouchers}}));
  struct TCase {
    const char* names;
    const char* indexes;
    const char* sheets;     // of the vouchers, in book order
    const char* messages;   // category-3 messages as "sheet:text;"
    std::vector<std::string> progress;
  } cases[] = {
      {"二月|缺失|一月", "", "二月,一月,一月", "缺失:未找到工作表: 缺失;",
       {"parse_sheet 1/3 解析表1/3", "parse_sheet 2/3 解析表2/3"}},
      {" 二月 ", "0", "二月", "", {"parse_sheet 1/1 解析表1/1"}},
      {"", "0,7", "一月,一月", "7:工作表下标无效: 7;", {"parse_sheet 1/2 解析表1/2"}},
      {"", "2,-1,2", "二月,二月", "-1:工作表下标无效: -1;",
       {"parse_sheet 1/3 解析表1/3", "parse_sheet 2/3 解析表2/3"}},
  };
  for (const TCase& c : cases) {
    parser.FParserSheetNames = c.names;  // both set: the names decide
    parser.FParserSheetIndex = c.indexes;
    progress.clear();
    parser.Parse();
    EXPECT_EQ(VoucherSheets(), c.sheets) << c.names << c.indexes;
    std::string messages;
    for (const TExcelACParseError& e : Errors())
      if (e.Category == 3) messages += e.Ref.SheetName + ":" + e.Message + ";";
    EXPECT_EQ(messages, c.messages) << c.names << c.indexes;
    EXPECT_EQ(Progress("parse_sheet"), c.progress) << c.names << c.indexes;
  }
  parser.SetParserSheetNames("");
  parser.SetParserSheetIndex("x");
  log.Clear();
  parser.Parse();
  EXPECT_EQ(VoucherSheets(), "");
  EXPECT_TRUE(log.has("[ExcelAC.Parse] mode=SheetIndex count=0"));
}

// Closing while a sheet is read: no later sheet is started and the passes over the book
// do not run.
TEST_F(ImportParse, ClosingStopsBetweenSheets) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kVouchers}, {"二月", kMoreVouchers}}));
  struct TReopen {
    ~TReopen() { appClosing = false; }
  } reopen;
  parser.SetOnProgress([this](const std::string& AStage, int32_t ACur, int32_t ATotal, const std::string& AMsg) {
    progress.push_back(AStage + " " + std::to_string(ACur) + "/" + std::to_string(ATotal) + " " + AMsg);
    if (AStage == "parse_sheet") appClosing = true;
  });
  log.Clear();
  parser.Parse();
  EXPECT_EQ(Progress("parse_sheet"), std::vector<std::string>{"parse_sheet 1/2 解析表1/2"});
  EXPECT_TRUE(Progress("post").empty());
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 0);
  ASSERT_FALSE(Trace().empty());
  EXPECT_EQ(Trace().back(), "[ExcelAC.Parse] EXIT closing");
}

TEST_F(ImportParse, SecondParseStartsFromTheTemplate) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kVouchers}, {"二月", kMoreVouchers}}));
  parser.Parse();
  const std::string first = Snapshot();
  // An account left over from an earlier parse, named like a row of the workbook: it must
  // be gone before the sheets are read, or the rows would book on it.
  TExcelACAccount extra;
  extra.Id = 900;
  extra.Code = "100201";
  extra.Name = "银行存款";
  extra.ParentId = 2;
  extra.Level = 2;
  extra.FromTemplate = false;
  parser.FBook.Accounts.Add(extra);
  parser.Parse();
  EXPECT_EQ(Snapshot(), first);
  EXPECT_EQ(parser.FBook.Accounts.Count(), 42);
}

// A line on a parent account with a like-named child in the chart is an account question;
// mapped by the user to another parent account, it fails the leaf check again. The message
// is listed with its place, not hidden behind the answered account; the place is its own
// sheet's, though the sheet read last has its names in another column.
TEST_F(ImportParse, ParentMappedToAParentIsListedWithItsPlace) {
  REQUIRE_PEER();
  std::string chart = SmallChartJson();
  chart.insert(chart.rfind(']'), R"(,{"id":43,"code":"22210101","title":"进项税额"},)"
                                 R"({"id":44,"code":"22210201","title":"市区城建税"})");
  parser.SetAccountTemplateJson(chart);
  ASSERT_NO_FATAL_FAILURE(Load({{"一月",
                                 "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                 "2023-01-05,记-1,交税,222101,应交增值税,500,\n"
                                 "2023-01-05,记-1,交税,1001,库存现金,,500\n"},
                                {"二月",
                                 "日期,凭证字号,摘要,科目名称,科目编码,借方金额,贷方金额\n"
                                 "2023-02-03,记-1,收款,银行存款,1002,300,\n"
                                 "2023-02-03,记-1,收款,应收账款,1122,,300\n"}}));
  parser.Parse();
  ExpectEveryMustFixListed(parser);
  int32_t at = -1;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < parser.FUnmatched.Count() && at < 0; ++i)
    if (parser.FUnmatched.TryGetItem(i, u) && u.SrcName == "应交增值税") at = i;
  ASSERT_GE(at, 0) << MessagesOf(parser);
  ASSERT_FALSE(u.AutoNew);
  parser.SetAccMapChoice(at, 19);  // 222102 应交城市维护建设税, a parent too
  parser.Parse();
  EXPECT_NE(MessagesOf(parser).find("17:分录使用的会计科目不是末级科目"), std::string::npos) << MessagesOf(parser);
  ExpectEveryMustFixListed(parser);
  const std::string hints = parser.asInfoTreeJson(1);
  EXPECT_NE(hints.find(R"("text":"分录使用的会计科目不是末级科目"})"), std::string::npos) << hints;
  EXPECT_NE(hints.find("一月 R2 C5 · 分录使用的会计科目不是末级科目：code="), std::string::npos) << hints;
}

// An auxiliary cell may lead with the type of its item ("客户:…"); where that is the type the
// item gets, the new book's item is named and coded without it. A label of another type is
// the item's own text and stays.
TEST_F(ImportParse, ATypeLabelInAnAuxiliaryCellIsNoPartOfTheItem) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一月",
                                 "日期,凭证字号,摘要,科目编码,科目名称,辅助核算,借方金额,贷方金额\n"
                                 "2023-01-05,记-1,销售,1122,应收账款,客户:杭州明远商贸,1000,\n"
                                 "2023-01-05,记-1,销售,5001,主营业务收入,,,1000\n"
                                 "2023-01-06,记-2,采购,1403,原材料,,600,\n"
                                 "2023-01-06,记-2,采购,2202,应付账款,供应商： 宁波海联,,600\n"
                                 "2023-01-07,记-3,销售,1122,应收账款,供应商:温州南岸,300,\n"
                                 "2023-01-07,记-3,销售,5001,主营业务收入,,,300\n"}}));
  parser.setAcModelID(3);
  parser.Parse();
  parser.ResolveBeginChoice();  // no openings
  ASSERT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
  const std::string text = parser.asSubmitBookJson();
  struct TCase {
    const char* item;
    const char* type;
  } cases[] = {{"杭州明远商贸", "customer"}, {"宁波海联", "supplier"}, {"供应商：温州南岸", "customer"}};
  for (const TCase& c : cases) {
    const std::string archive = std::string("|C") + c.item + "|htp:" + c.type;
    EXPECT_NE(text.find(archive), std::string::npos) << archive << " in " << text;
  }
  ASSERT_FALSE(text.empty()) << MessagesOf(parser);
  EXPECT_EQ(text.find("客户"), std::string::npos) << text;
  EXPECT_EQ(text.find("供应商：宁波"), std::string::npos) << text;
}

TEST_F(ImportParse, EmptyWorkbookWithoutTemplate) {
  TExcelACParser bare;
  bare.Parse();
  EXPECT_TRUE(bare.FParsed);
  EXPECT_EQ(MessagesOf(bare), "1:会计科目模板未加载或解析失败，无法对应科目;2:Excel 中没有任何工作表;");
  EXPECT_EQ(bare.MustFixErrorCount(), 2);
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "[ExcelAC.Parse] BEGIN sheetNames=[] sheetIndex=[] xlsxSheets=0 tplLoaded=False acc=0",
                         "[ExcelAC.Parse] EXIT no sheets"}));
  // With the template the only message is the empty workbook.
  parser.Parse();
  EXPECT_EQ(MessagesOf(parser), "2:Excel 中没有任何工作表;");
}

// A workbook that has sheets but no voucher and no opening row is refused by the parse with
// that reason: no opening question, no summary that invites a build.
TEST_F(ImportParse, AWorkbookWithNothingToImportIsRefusedWithItsOwnReason) {
  REQUIRE_PEER();
  const std::string reason = "2:工作簿中没有读到凭证或期初数据";
  struct TCase {
    std::string name;
    std::vector<TSheetSpec> sheets;
    std::string reason;
  };
  const std::vector<TCase> cases = {
      {"an empty sheet", {{"Sheet1", ""}}, reason},
      {"headings only", {{"凭证", "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"}}, reason},
      // A sheet that says why it is refused says so alone.
      {"a note", {{"说明", "请在这里填写凭证\n"}, {"Sheet2", ""}}, "5:无法判断工作表数据类型"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Load(c.sheets, "empty.xlsx"));
    parser.Parse();
    const std::string messages = MessagesOf(parser);
    EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
    if (c.reason != reason) {
      EXPECT_EQ(messages.find(reason), std::string::npos) << messages;
    }
    EXPECT_EQ(messages.find("94:"), std::string::npos) << messages;
    EXPECT_GE(parser.MustFixErrorCount(), 1);
    EXPECT_EQ(parser.asParseResultHtml().find("可以开始创建新账套"), std::string::npos);
  }
  // A workbook with vouchers is not touched by it.
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kVouchers}}, "full.xlsx"));
  parser.Parse();
  EXPECT_EQ(MessagesOf(parser).find(reason), std::string::npos) << MessagesOf(parser);
}

// What a voucher sheet's cells say reaches the book as written, or the parse refuses it naming
// where it stands: amounts written as text, dates the calendar does not have, the separators
// of the submission text (kept full-width, and said), and the numbers the book gives anew.
TEST_F(ImportParse, CellsAreReadAsWrittenOrRefusedWithTheirPlace) {
  REQUIRE_PEER();
  const std::string sides = "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n";
  const std::string direction = "日期,凭证字号,摘要,科目编码,金额,方向\n";
  struct TCase {
    std::string name, rows;
    std::string entries;  // "code debit credit" in cents per line, ";" after each
    std::string refused;  // the one message the workbook must be mended for; "" when none
    std::string noted;    // a message filed besides, or "" when the lines file none
  };
  const auto lines = [](const std::string& ADebit, const std::string& ACredit) {
    return "2024-01-05,记-1,提现,1001,库存现金," + ADebit + ",\n2024-01-05,记-1,提现,1002,银行存款,," + ACredit + "\n";
  };
  const std::string thousand = "1001 100000 0;1002 0 100000;";
  const auto card = [](const std::string& ADate, const std::string& ADebit, const std::string& ACredit) {
    return "记账凭证\n单位：甲公司 记字第1号 " + ADate + "\n摘要,会计科目,借方金额,贷方金额\n提现,1001库存现金," + ADebit +
           ",\n提现,1002银行存款,," + ACredit + "\n合计,,,\n";
  };
  const std::vector<TCase> cases = {
      {"text with separators", sides + lines("\"1,000.00\"", "'1000"), thousand, "", ""},
      {"text with 元", sides + lines("\"1,000.00元\"", "\"1,000.00元\""), thousand, "", ""},
      {"text with ￥", sides + lines("\"￥1,000.00\"", "\"¥1,000.00\""), thousand, "", ""},
      {"text with blanks", sides + lines("\"' 1,000.00 \"", "'1000.00"), thousand, "", ""},
      {"a larger amount", sides + lines("\"12,345,678.90\"", "12345678.90"), "1001 1234567890 0;1002 0 1234567890;",
       "", ""},
      {"amount and direction", direction + "2024-01-05,记-1,提现,1001,\"1,000.00元\",借\n"
                                           "2024-01-05,记-1,提现,1002,\"1,000.00元\",贷\n",
       thousand, "", ""},
      // A true zero written as text is a zero line, corrected as one; the empty cell beside it is no amount.
      {"a zero as text", sides + lines("1000", "1000") + "2024-01-05,记-1,零,1001,库存现金,'0.00,\n", thousand, "",
       "42:第4行分录金额为0，已忽略不计入凭证;"},
      // A dash is how many sheets fill the amount cell a line leaves empty.
      {"dashes for nothing", sides + "2024-01-05,记-1,提现,1001,库存现金,1000,-\n2024-01-05,记-1,提现,1002,银行存款,—,1000\n",
       thousand, "", ""},
      {"a comma in the thousands", sides + lines("\"1000,5\"", "1000.5"), "1002 0 100050;",
       "21:金额无法识别：凭证!F2 的“1000,5”不是金额;", ""},
      {"a group of two", sides + lines("\"1,00\"", "100"), "1002 0 10000;", "21:金额无法识别：凭证!F2 的“1,00”不是金额;",
       ""},
      {"groups of two", sides + lines("1000000", "\"10,00,000\""), "1001 100000000 0;",
       "21:金额无法识别：凭证!G3 的“10,00,000”不是金额;", ""},
      {"a leading comma", sides + lines("\",100\"", "100"), "1002 0 10000;", "21:金额无法识别：凭证!F2 的“,100”不是金额;",
       ""},
      {"a trailing comma", sides + lines("\"100,\"", "100"), "1002 0 10000;", "21:金额无法识别：凭证!F2 的“100,”不是金额;",
       ""},
      {"words after the amount", sides + lines("1000元整", "1000"), "1002 0 100000;",
       "21:金额无法识别：凭证!F2 的“1000元整”不是金额;", ""},
      {"no amount at all", direction + "2024-01-05,记-1,提现,1001,1000,借\n2024-01-05,记-1,提现,1002,一千元,贷\n",
       "1001 100000 0;", "21:金额无法识别：凭证!E3 的“一千元”不是金额;", ""},
      {"a day February lacks", sides + "2024/02/30,记-1,提现,1001,库存现金,1000,\n2024/02/30,记-1,提现,1002,银行存款,,1000\n",
       thousand, "22:日期不存在：第2行的日期2024/02/30不是有效日期;", ""},
      {"a day in words February lacks", sides + "2023年2月29日,记-1,提现,1001,库存现金,1000,\n,,提现,1002,银行存款,,1000\n",
       thousand, "22:日期不存在：第2行的日期2023年2月29日不是有效日期;", ""},
      {"a card's text amounts", card("2024年1月5日", "\"1,000.00元\"", "\"￥1,000.00\""), thousand, "", ""},
      {"a card's amount in words", card("2024年1月5日", "一千", "1000"), "1002 0 100000;",
       "21:金额无法识别：凭证!C4 的“一千”不是金额;", ""},
      {"a card's day February lacks", card("2024年2月30日", "1000", "1000"), thousand,
       "22:日期不存在：第2行的日期2024年2月30日不是有效日期;", ""},
      {"a bar in a memo", sides + "2024-01-05,记-1,提现|备用金,1001,库存现金,1000,\n2024-01-05,记-1,提现,1002,银行存款,,1000\n",
       thousand, "", "48:符号改为全角：凭证!C2 的“提现|备用金”存为“提现｜备用金”;"},
  };
  // One workbook, a sheet per case, parsed one sheet at a time.
  std::vector<TSheetSpec> sheets;
  for (size_t k = 0; k < cases.size(); ++k) sheets.push_back({"凭证" + std::to_string(k), cases[k].rows});
  ASSERT_NO_FATAL_FAILURE(Load(sheets, "cells.xlsx"));
  for (size_t k = 0; k < cases.size(); ++k) {
    const TCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string sheet = "凭证" + std::to_string(k);
    const auto located = [&](std::string AText) {
      replaceAllText(AText, "凭证!", sheet + "!");
      return AText;
    };
    parser.SetParserSheetNames(sheet);
    parser.Parse();
    std::string entries;
    TExcelACEntry e;
    for (int32_t i = 0; i < parser.FBook.Entries.Count(); ++i)
      if (parser.FBook.Entries.TryGetItem(i, e))
        entries += e.AccountCode + " " + std::to_string(std::llround(e.Debit * 100)) + " " +
                   std::to_string(std::llround(e.Credit * 100)) + ";";
    EXPECT_EQ(entries, c.entries);
    // Only the opening-data question stands beside a refusal; a refused cell is neither a zero
    // line nor the cause of an unbalanced voucher.
    std::string refused, noted;
    TExcelACParseError m;
    for (int32_t i = 0; i < parser.FBook.Errors.Count(); ++i) {
      if (!parser.FBook.Errors.TryGetItem(i, m) || m.Category == 94 || m.Category == 41) continue;
      (m.MustFix ? refused : noted) += std::to_string(m.Category) + ":" + m.Message + ";";
    }
    EXPECT_EQ(refused, located(c.refused));
    EXPECT_EQ(noted, located(c.noted));
    ExpectEveryMustFixListed(parser);
    parser.ResolveBeginChoice();  // no openings
    EXPECT_EQ(parser.asParseResultHtml().find("可以开始创建新账套") != std::string::npos, c.refused.empty())
        << MessagesOf(parser);
  }
  // The entry's memo as the book stores it, and the correction counted in its group.
  TExcelACEntry first;
  ASSERT_TRUE(parser.FBook.Entries.TryGetItem(0, first));
  EXPECT_EQ(first.Memo, "提现｜备用金");
  EXPECT_NE(parser.asInfoTreeJson(1).find("\"text\":\"自动纠正 (1)\""), std::string::npos) << parser.asInfoTreeJson(1);

  // Numbers are given anew by date (the workbook's 记-5 of the 3rd is 记-1), and the summary
  // says so before the book is built.
  parser.SetParserSheetNames("");
  ASSERT_NO_FATAL_FAILURE(Load({{"凭证", sides + "2024-01-20,记-1,收款,1002,银行存款,300,\n,,收款,1001,库存现金,,300\n"
                                             "2024-01-03,记-5,提现,1001,库存现金,500,\n,,提现,1002,银行存款,,500\n"}},
                               "numbers.xlsx"));
  parser.Parse();
  parser.ResolveBeginChoice();
  std::string numbers;
  TExcelACVoucher v;
  for (int32_t i = 0; i < parser.FBook.Vouchers.Count(); ++i)
    if (parser.FBook.Vouchers.TryGetItem(i, v)) numbers += std::to_string(v.RowBegin) + "=" + v.NumberText + ";";
  EXPECT_EQ(numbers, "2=记-2;4=记-1;");
  EXPECT_NE(parser.asParseResultHtml().find("凭证编号：</div><div class=\"info-text\">按日期重新编号，不沿用表中的凭证号"),
            std::string::npos)
      << parser.asParseResultHtml();
}

TEST_F(ImportParse, WithoutTemplateTheSheetsAreStillRead) {
  REQUIRE_PEER();
  TExcelACParser bare;
  std::string error;
  ASSERT_TRUE(MakeWorkbook(dir.file("b.xlsx"), {{"一月", kVouchers}}, &error)) << error;
  bare.LoadExcel(dir.file("b.xlsx"));
  bare.Parse();
  EXPECT_EQ(bare.FBook.Vouchers.Count(), 2);
  const std::string messages = MessagesOf(bare);
  EXPECT_EQ(messages.rfind("1:会计科目模板未加载或解析失败，无法对应科目;", 0), 0u) << messages;
}

TEST_F(ImportParse, OpeningWorkbookIsReadAlone) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kVouchers}}));
  parser.Parse();
  parser.ResolveBeginChoice();  // the answer "add an opening sheet"
  std::string error;
  ASSERT_TRUE(MakeWorkbook(dir.file("open.xlsx"),
                           {{"期初", "科目编码,科目名称,期初借方,期初贷方\n1001,库存现金,80,\n3001,实收资本,,80\n"}},
                           &error))
      << error;
  parser.LoadExcelOpening(dir.file("open.xlsx"));
  log.Clear();
  parser.Parse();
  EXPECT_FALSE(parser.FOpeningOnly);
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 2);  // the parsed vouchers stay
  EXPECT_EQ(parser.FBook.OpeningBalances.Count(), 2);
  const std::vector<std::string> trace = Trace();
  ASSERT_FALSE(trace.empty());
  for (const std::string& l : trace) EXPECT_EQ(l.find("BEGIN"), std::string::npos) << l;
  EXPECT_EQ(trace.back(), "[ExcelAC.Parse] OPENING-ONLY END hasOpening=True mustFix=0 beginRows=2");
}

// The everyday log holds nothing of the workbook: its company, memos, amounts and account names
// reach a log line only while the user keeps a diagnostic log.
TEST_F(ImportParse, AWorkbooksContentsStayOutOfTheEverydayLog) {
  REQUIRE_PEER();
  const uint8_t saved = LogLevel.exchange(2);
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                        "2023-01-05,记-1,付青禾路房租,6602,房租开支,73519.26,\n"
                                        "2023-01-05,记-1,付青禾路房租,1002,银行存款,,73519.26\n"},
                                {"期初", "编制单位：青禾测试有限公司\n科目编码,科目名称,期初借方,期初贷方\n"
                                         "1001,库存现金,86420.13,\n3001,实收资本,,86420.13\n"}}));
  log.Clear();
  parser.Parse();
  parser.ResolveBeginChoice();
  parser.asParseResultHtml();
  LogLevel = saved;
  ASSERT_GT(parser.FBook.Entries.Count(), 0);
  for (const char* secret : {"青禾", "73519", "86420", "房租", "库存现金", "实收资本"})
    EXPECT_FALSE(log.has(secret)) << secret;
}

// Random opening sheets whose debits equal their credits, beside a voucher sheet, come out
// of a whole parse as balanced opening balances that add up to the sheet.
TEST_F(ImportParse, RandomBalancedOpeningSheets) {
  REQUIRE_PEER();
  const char* leaves[][2] = {{"1001", "库存现金"}, {"1002", "银行存款"},   {"1122", "应收账款"},
                             {"1405", "库存商品"}, {"1601", "固定资产"},   {"2001", "短期借款"},
                             {"2202", "应付账款"}, {"3001", "实收资本"},   {"2241", "其他应付款"},
                             {"1221", "其他应收款"}};
  std::mt19937 rng(20261213);
  for (int round = 0; round < 6; ++round) {
    std::vector<int> pick(std::size(leaves));
    for (size_t i = 0; i < pick.size(); ++i) pick[i] = int(i);
    std::shuffle(pick.begin(), pick.end(), rng);
    const int n = 2 + int(rng() % 7);
    std::string rows = "科目编码,科目名称,期初借方,期初贷方\n";
    long debitCents = 0, creditCents = 0;
    for (int k = 0; k < n - 1; ++k) {
      const long cents = 1 + long(rng() % 1000000);
      const bool debit = rng() % 2 == 0;
      (debit ? debitCents : creditCents) += cents;
      const std::string money = std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) +
                                std::to_string(cents % 10);
      rows += std::string(leaves[pick[size_t(k)]][0]) + "," + leaves[pick[size_t(k)]][1] + "," +
              (debit ? money + "," : "," + money) + "\n";
    }
    // The last row balances the sheet (none is needed when it already is).
    const long diff = debitCents - creditCents;
    if (diff != 0) {
      const long last = std::labs(diff);
      const std::string money = std::to_string(last / 100) + "." + std::to_string(last % 100 / 10) +
                                std::to_string(last % 10);
      rows += std::string(leaves[pick[size_t(n - 1)]][0]) + "," + leaves[pick[size_t(n - 1)]][1] + "," +
              (diff < 0 ? money + "," : "," + money) + "\n";
      (diff < 0 ? debitCents : creditCents) += last;
    }
    ASSERT_EQ(debitCents, creditCents);

    TExcelACParser p;
    p.SetAccountTemplateJson(SmallChartJson());
    std::string error;
    const std::string file = dir.file("r" + std::to_string(round) + ".xlsx");
    ASSERT_TRUE(MakeWorkbook(file, {{"凭证", kVouchers}, {"期初余额", rows}}, &error)) << error;
    p.LoadExcel(file);
    p.Parse();
    SCOPED_TRACE(rows);
    EXPECT_TRUE(p.HasOpeningBalance()) << MessagesOf(p);
    EXPECT_TRUE(p.FBook.OpeningBalanced);
    EXPECT_EQ(p.MustFixErrorCount(), 0) << MessagesOf(p);
    EXPECT_EQ(p.FBook.Vouchers.Count(), 2);
    EXPECT_EQ(std::lround(p.FBook.OpeningDebitSum * 100), debitCents);
    EXPECT_EQ(std::lround(p.FBook.OpeningCreditSum * 100), creditCents);
    double d = 0, c = 0;
    TExcelACOpeningBalance b;
    for (int32_t i = 0; i < p.FBook.OpeningBalances.Count(); ++i)
      if (p.FBook.OpeningBalances.TryGetItem(i, b)) d += b.Debit, c += b.Credit;
    EXPECT_EQ(std::lround(d * 100), debitCents);
    EXPECT_EQ(std::lround(c * 100), creditCents);
  }
}

}  // namespace
