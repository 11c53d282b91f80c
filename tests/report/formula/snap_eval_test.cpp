/*
 * Checks the evaluation of report functions and expressions on a ledger snapshot. A context is
 * built from a request, the work month may be frozen and transfer amounts appended, and then calls
 * or whole expressions are evaluated and the context is freed. The context works on the accounts
 * of the request itself, so the request has to outlive it and sees the appended amounts. Fixed
 * cases compare exact texts and trace lines; random ledgers check that balances agree with each
 * other and that code ranges equal their spelled-out lists.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ledger_fixture.h"
#include "report/formula/snap_eval.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "support/log_capture.h"

namespace {
const std::string kTrace = "报表虚算跟踪";

// Evaluates on the fixture in a work month; with pre-carry the work month is frozen
// and a profit transfer (debit 6001, credit 3103, 500 yuan) appended, as the driver does.
std::string evalOnFixture(uint8_t workMonth, bool preCarry, const std::string& expression) {
  // Each call starts from a new ledger, because freezing and appending change the accounts in the
  // request.
  TReportCalcRequest request = ledgerfixture::request(workMonth, workMonth);
  request.use_pre_carry = preCarry;
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  if (preCarry) {
    // The freeze has to come first: it keeps the movement that amount functions go on reading
    // after the transfer is appended.
    FreezeReportSnapMonth(ctx, workMonth);
    AppendReportSnapAmount(ctx, workMonth, 12, 1, 50000);
    AppendReportSnapAmount(ctx, workMonth, 13, 2, 50000);
  }
  // The value is taken before the context is freed.
  std::string value = EvalReportExpression(ctx, expression);
  FreeReportSnapCtx(ctx);
  return value;
}
}  // namespace

TEST(ReportSnapEval, FunctionsOnTheFixtureLedger) {
  // The period shown to the user equals the work month in these cases, as evalOnFixture passes one
  // month for both.
  struct TCase {
    uint8_t workMonth;
    bool preCarry;
    std::string expression, value;
  };
  // For 1001 the opening balance of month 5 is 10000 + 500 - 200 + 300 = 10600, and with 700 - 100
  // the closing balance is 11200. A range counts by its last month for balances, so "3-5" gives
  // the same two numbers. An unusable period gives 0 for month amounts but falls back to the work
  // month for balances and cash flows. The credit account 6001 has 30 debit and 10 credit in month
  // 4, so its net is -20, and 100 minus that is 120. The start date 2024-02-01 is computed as 2024
  // - 2 - 1 = 2021.
  const std::vector<TCase> cases = {
      // amounts of months: the work month, a range, no or a bad period
      {5, false, "$借方发生额(1001)", "700"},
      {5, false, "$借方发生额(1001,1-3)", "800"},
      {5, false, "$借方发生额(1001,3-1)", "800"},
      {5, false, "$借方发生额(1001, )", "700"},
      {5, false, "$借方发生额(1001,13)", "0"},
      {5, false, "$借方发生额(1001,abc)", "0"},
      {5, false, "$借方发生额(1001,1-2-3)", "0"},
      {5, false, "$贷方发生额(1001)", "100"},
      {5, false, "$净发生额(1001)", "600"},
      {5, false, "$累计借方发生额(1001)", "1500"},
      {5, false, "$累计借方发生额(1001,1-3)", "800"},
      {5, false, "$累计贷方发生额(1001)", "300"},
      {5, false, "$累计净发生额(1001)", "1200"},
      // balances: month 0 is the opening balance
      {5, false, "$期初余额(1001)", "10600"},
      {5, false, "$期初余额(1001,8)", "11201"},
      {5, false, "$期初余额(1001,3-5)", "10600"},
      {5, false, "$科目余额(1001)", "11200"},
      {5, false, "$科目余额(1001,3-5)", "11200"},
      {5, false, "$科目余额(1001,9)", "11251"},
      {5, false, "$科目余额(1001,x)", "11200"},
      {5, false, "$年初余额(1001,9)", "10000"},
      {1, false, "$期初余额(1001)", "10000"},
      // one-sided leaf balances: every leaf is netted first
      {5, false, "$科目借方余额(1122)", "100"},
      {5, false, "$科目贷方余额(1122)", "30"},
      {5, false, "$科目余额(1122)", "70"},
      {5, false, "$期初借方余额(1122)", "100"},
      {5, false, "$期初末级科目余额取贷方(1122)", "30"},
      {5, false, "$年初贷方余额(1122)", "30"},
      {5, false, "$年初末级科目余额取借方(1122)", "100"},
      {5, false, "$本期末级科目余额取借方(1002)", "5720"},
      // a leaf named twice counts once; parents carry nothing
      {5, false, "$借方发生额(1002|100201)", "1020"},
      {5, false, "$借方发生额(100201｜1002)", "1020"},
      {5, false, "$借方发生额(1002)", "1020"},
      {5, false, "$借方发生额(1001-1002)", "1720"},
      // names match leaves of classes 4 and 5: equal, contains, contained
      {5, false, "$借方发生额(管理费用)", "1000"},
      {5, false, "$借方发生额(工资)", "600"},
      {5, false, "$借方发生额(本月管理费用)", "400"},
      {5, false, "$借方发生额(1221)", "9999"},
      {5, false, "$借方发生额(库存现金)", "0"},
      // the first leaf's direction signs net functions
      {5, false, "$科目余额(6001)", "49980"},
      {5, false, "$净发生额(6001,4)", "-20"},
      {5, false, "100-$净发生额(6001,4)", "120"},
      {5, false, "-$净发生额(6001,4)*2", "40"},
      {5, false, "$科目余额(2202)", "7700"},
      {5, false, "$科目余额(1000000000-9999999999)", "7700"},
      {5, false, "$科目余额(2202000001-2202000001)", "6900"},
      {5, false, "$科目余额(2202000001-2202000009)+$科目余额(2202000002-2202000002)", "8500"},
      // a left side alone names no account
      {5, false, "$借方发生额(-1001)", "0"},
      {5, false, "$借方发生额()", "0"},
      {5, false, "$借方发生额", "$借方发生额"},
      // cash flows by code prefix
      {5, false, "$现金流量(01)", "110"},
      {5, false, "$现金流量(\"0101\")", "10"},
      {5, false, "$现金流量(01,1-3)", "36"},
      {5, false, "$现金流量(01,13)", "110"},
      {5, false, "$现金流量年累计(01,3)", "36"},
      {5, false, "$现金流量年累计(01)", "146"},
      {5, false, "$现金流量年累计(01,13)", "146"},
      {5, false, "$现金流量(02)+$现金流量()", "1000"},
      // texts
      {5, false, "$工作年度()", "2024"},
      {5, false, "$工作月份()", "5"},
      {5, false, "$工作月份天数()", "31"},
      {2, false, "$工作月份天数()", "29"},
      {5, false, "$期间字样(ignored)", "本月"},
      {5, false, "$报表类型字样()", "月报"},
      // an expression computes what it can: a date is arithmetic
      {2, false, "$税款所属期起()", "2021"},
      {5, false, "$公司全名称()", ""},
      // unknown names and list functions vanish from an expression
      {5, false, "$不存在(1)+1", "1"},
      {5, false, "$列表取数(code)", ""},
      // frozen work month: an account with amounts before the freeze keeps its movement
      {5, true, "$借方发生额(6001)", "0"},
      {5, true, "$贷方发生额(6001)", "50000"},
      {5, true, "$科目余额(6001)", "-20"},
      {5, true, "$借方发生额(1001)", "700"},
      {5, true, "$贷方发生额(3103)", "50000"},
      {5, true, "$科目余额(3103)", "50000"},
      {5, true, "$期初余额(6001,6)", "-20"},
      {5, true, "$本期末级科目余额取借方(6001)", "20"},  // balance sides read the live amounts
  };
  // The pre-carry cases show the two views. The debit of 6001 stays 0 because the appended 50000
  // is not in the frozen pair, yet its balance counts both: 10 - 30 + 50000 - 50000 = -20. 3103
  // had no movement to freeze, so its appended credit is visible to both kinds of function.
  for (const auto& c : cases)
    EXPECT_EQ(evalOnFixture(c.workMonth, c.preCarry, c.expression), c.value)
        << c.expression << " in month " << int(c.workMonth) << (c.preCarry ? " with pre-carry" : "");
}

TEST(ReportSnapEval, TextFunctionsUseTheShopTextsFirst) {
  // Work month 2 with period 21, the first quarter: dates and wording follow the period and not
  // the work month.
  TReportCalcRequest request = ledgerfixture::request(2, 21);
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  EXPECT_EQ(EvalReportFunction(ctx, "$期间字样()"), "本期");
  EXPECT_EQ(EvalReportFunction(ctx, "$报表类型字样()"), "季报");
  EXPECT_EQ(EvalReportFunction(ctx, "$税款所属期起()"), "2024-01-01");
  EXPECT_EQ(EvalReportFunction(ctx, "$税款所属期止()"), "2024-03-31");
  // Period 2 is a single month, and 2024 is a leap year, so it ends on the 29th.
  ctx.MonthId = 2;
  EXPECT_EQ(EvalReportFunction(ctx, "$税款所属期起()"), "2024-02-01");
  EXPECT_EQ(EvalReportFunction(ctx, "$税款所属期止()"), "2024-02-29");
  ctx.MonthId = 21;

  // Kind 5 throws and kind 1 returns an empty text, which covers both ways a callback can fail to
  // deliver.
  ctx.OnShopText = [](int32_t kind) -> std::string {
    if (kind == 5) throw std::runtime_error("no book");
    return kind == 1 ? "" : "text" + std::to_string(kind);
  };
  // The calls stand in the order of kinds 0 to 5. The end date falls back to the computed
  // 2024-03-31 when its callback throws; the taxpayer number has nothing to fall back on and stays
  // empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$公司全名称()", "text0"}, {"$纳税人识别号()", ""},     {"$期间字样()", "text2"},
      {"$报表类型字样()", "text3"}, {"$税款所属期起()", "text4"}, {"$税款所属期止()", "2024-03-31"},
  };
  for (const auto& [call, value] : cases) EXPECT_EQ(EvalReportFunction(ctx, call), value) << call;

  // For the year 1999 neither a date nor a number of days is given; the result is an empty text
  // and not an error.
  ctx.Year = 1999;
  ctx.OnShopText = nullptr;
  EXPECT_EQ(EvalReportFunction(ctx, "$税款所属期起()"), "");
  EXPECT_EQ(EvalReportFunction(ctx, "$工作月份天数()"), "");
  ctx.Year = 2023;
  // Only the dates fall back to the work month; the period wording of an invalid id stays empty.
  ctx.MonthId = 0;  // an invalid period falls back to the work month
  EXPECT_EQ(EvalReportFunction(ctx, "$税款所属期止()"), "2023-02-28");
  EXPECT_EQ(EvalReportFunction(ctx, "$期间字样()"), "");
}

TEST(ReportSnapEval, ValuesAreNotSearchedForCallsAgain) {
  TReportCalcRequest request = ledgerfixture::request();
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  int calls = 0;
  // The callback returns the very text of its own call. If an inserted value were searched again,
  // this would be evaluated a second time, and the counter would show it.
  ctx.OnShopText = [&](int32_t kind) {
    ++calls;
    return kind == 0 ? std::string("$公司全名称()") : std::string();
  };
  EXPECT_EQ(EvalReportExpression(ctx, "$公司全名称()"), "$公司全名称()");
  EXPECT_EQ(calls, 1);
  // The amount is still filled in, but the text cannot be computed, so the expression comes back
  // with both values in place.
  EXPECT_EQ(EvalReportExpression(ctx, "$公司全名称()/$借方发生额(1001)"), "$公司全名称()/700");
  EXPECT_EQ(calls, 2);
}

TEST(ReportSnapEval, FindFunctionCallAndPieces) {
  struct TFind {
    std::string text, before, call, after;
  };
  // The last complete call is taken: of "$f(1)+$g((2))" it is $g, but when $g never closes the
  // search goes back to $f. A nested call is returned within its outer one. Either form of
  // parenthesis may close the other, as in "$f（1)", unlike in ReadFunctionCallAt.
  const std::vector<TFind> finds = {
      {"a$f(1)+$g((2)) b", "a$f(1)+", "$g((2))", " b"},
      {"$f(1)+$g(2", "", "$f(1)", "+$g(2"},
      {"$f($g(1))", "", "$f($g(1))", ""},
      {"1+$f（1)*2", "1+", "$f（1)", "*2"},
      {"$f(\")\")", "", "$f(\")", "\")"},  // quotes mean nothing here
      {"$(1)+2", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& f : finds) {
    // All three outputs start as "x", because a search without a hit has to empty them.
    std::string before = "x", after = "x", call = "x";
    // The result is true exactly when the case expects a call.
    EXPECT_EQ(FindFunctionCall(f.text, before, after, call), !f.call.empty()) << f.text;
    EXPECT_EQ(before, f.before) << f.text;
    EXPECT_EQ(call, f.call) << f.text;
    EXPECT_EQ(after, f.after) << f.text;
  }

  // The outputs are preset to 9, so 9 and 9 mean that the text was refused and both were left
  // alone. Months run from 1 to 12, and a range written backwards is put in order: "5-2" gives 2
  // and 5.
  const std::vector<std::tuple<std::string, int, int>> months = {
      {"3", 3, 3}, {" 4 ", 4, 4}, {"5-2", 2, 5}, {"1-12", 1, 12}, {"0", 9, 9}, {"13", 9, 9},
      {"1-13", 9, 9}, {"-3", 9, 9}, {"1-2-3", 9, 9}, {"a", 9, 9}, {"", 9, 9}, {"2.5", 9, 9},
  };
  for (const auto& [text, first, last] : months) {
    uint8_t f = 9, l = 9;
    ParseMonthRange(text, f, l);
    EXPECT_EQ(f, first) << text;
    EXPECT_EQ(l, last) << text;
  }

  const auto single = [](const std::string& t) {
    TReportCodePiece p;
    p.token = t;
    return p;
  };
  // A range is held as its common prefix, the digit count of the varying part, and the two bounds,
  // so it need not be written out token by token.
  const auto range = [](const std::string& prefix, uint32_t width, uint64_t low, uint64_t high) {
    TReportCodePiece p;
    p.isRange = true;
    p.prefix = prefix;
    p.width = width;
    p.low = low;
    p.high = high;
    return p;
  };
  // "1001-1012" shares "10", leaving 01 and 12: width 2, bounds 1 and 12, whichever end comes
  // first. The prefix may take a digit behind a dot, as in "1001.0". When the ends differ in
  // length, are equal, or differ in something other than digits, only the left code remains; with
  // an empty left side nothing does. The ten-digit bounds need more than 32 bits.
  const std::vector<std::pair<std::string, std::vector<TReportCodePiece>>> lists = {
      {"1001", {single("1001")}},
      {" 1001 | |1002｜管理费用 ", {single("1001"), single("1002"), single("管理费用")}},
      {"1001-1012", {range("10", 2, 1, 12)}},
      {"1012 - 1001", {range("10", 2, 1, 12)}},
      {"1001-1001", {single("1001")}},
      {"1001-12", {single("1001")}},
      {"10a1-10b1", {single("10a1")}},
      {"1001.01-1001.05", {range("1001.0", 1, 1, 5)}},
      {"1000000000-9999999999", {range("", 10, 1000000000, 9999999999ULL)}},
      {"费用1-费用3", {range("费用", 1, 1, 3)}},
      {"-1001", {}},
      {"1001-", {single("1001")}},
  };
  for (const auto& [text, pieces] : lists) EXPECT_EQ(ExpandCodeList(text), pieces) << text;

  // -5 must read -0.05: dividing by 100 gives a whole part of 0, which carries no sign, so the
  // minus has to be written separately.
  const std::vector<std::pair<int64_t, std::string>> cents = {
      {0, "0(0.00元)"}, {-5, "-5(-0.05元)"}, {100, "100(1.00元)"}, {-123456, "-123456(-1234.56元)"},
  };
  for (const auto& [v, text] : cents) EXPECT_EQ(ReportCentsText(v), text);
}

TEST(ReportSnapEval, FreezeAppendAndTheirTraceLines) {
  // The traces' amounts and titles are the book's: these lines are the diagnostic level's.
  const uint8_t level = LogLevel.exchange(kLogDiagnosticLevel);
  // The log level is shared by the whole process, so the destructor puts it back however the test
  // ends.
  struct TBack {
    uint8_t level;
    ~TBack() { LogLevel = level; }
  } back{level};
  TReportCalcRequest request = ledgerfixture::request();
  request.use_pre_carry = true;
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  ctx.TraceOn = true;
  TLogCapture log;

  // Before the freeze the frozen pair is still 0 (useO=0), and the function reads the live amounts
  // even though pre-carry is on.
  EXPECT_EQ(EvalReportFunction(ctx, "$借方发生额(1001)"), "700");
  EXPECT_EQ(log.On(kTrace), (std::vector<std::string>{
                                "[公式入] fun=2011 code=1001 period= m=5-5 usePre=1 toks=1",
                                "[公式叶] fun=2011 1001 库存现金 fx=1 m=5-5 useO=0 jieB=700(7.00元) daiB=100(1.00元) "
                                "jieE=700(7.00元) daiE=100(1.00元) ojieE=0(0.00元) odaiE=0(0.00元) N64=700(7.00元)",
                                "[求值] id=2011 fun=$借方发生额(1001) => 700",
                            }));
  log.Clear();

  FreezeReportSnapMonth(ctx, 5);
  // Eight leaves have movement in month 5 and are listed in the order of the accounts. Parents are
  // not listed, nor are leaves without movement such as 3103 or 2202000002.
  EXPECT_EQ(log.On(kTrace), (std::vector<std::string>{
                                "[freeze] 1001 库存现金 ojie=700(7.00元) odai=100(1.00元)",
                                "[freeze] 100201 工商银行 ojie=1000(10.00元) odai=300(3.00元)",
                                "[freeze] 100202 建设银行 ojie=20(0.20元) odai=0(0.00元)",
                                "[freeze] 1221 管理费用 ojie=9999(99.99元) odai=0(0.00元)",
                                "[freeze] 560201 管理费用 ojie=400(4.00元) odai=0(0.00元)",
                                "[freeze] 560202 管理费用-工资 ojie=600(6.00元) odai=0(0.00元)",
                                "[freeze] 6001 主营业务收入 ojie=0(0.00元) odai=50000(500.00元)",
                                "[freeze] 2202000001 应付甲 ojie=100(1.00元) odai=0(0.00元)",
                                "[freeze] month=5 frozen=8",
                            }));
  // The request's own snapshot changed: the context holds no copy.
  EXPECT_EQ(request.codes[0].data[5].ojie, 700);
  log.Clear();

  // A second freeze of the month must not take new amounts over the kept ones, so it reports 0.
  // Months 0 and 13 are ignored without a trace line.
  FreezeReportSnapMonth(ctx, 5);  // already frozen
  FreezeReportSnapMonth(ctx, 0);  // no month
  FreezeReportSnapMonth(ctx, 13);
  EXPECT_EQ(log.On(kTrace), std::vector<std::string>{"[freeze] month=5 frozen=0"});
  log.Clear();

  // An unknown account id is traced as a miss and changes nothing. The calls with amount 0, month
  // 13 or id 0 leave no line at all, which is why six calls give three lines.
  AppendReportSnapAmount(ctx, 5, 999, 1, -5);
  AppendReportSnapAmount(ctx, 5, 13, 2, 50000);
  AppendReportSnapAmount(ctx, 5, 1, 1, 0);     // nothing to add
  AppendReportSnapAmount(ctx, 13, 1, 1, 5);    // no month
  AppendReportSnapAmount(ctx, 5, 0, 1, 5);     // no account id
  AppendReportSnapAmount(ctx, 5, 2, 0, 7);     // a parent account takes it too, on the credit
  EXPECT_EQ(log.On(kTrace), (std::vector<std::string>{
                                "[append] miss code_id=999 fx=1 add=-5(-0.05元)",
                                "[append] 3103 本年利润 fx=2 add=50000(500.00元) jie=0(0.00元) dai=50000(500.00元)",
                                "[append] 1002 银行存款 fx=0 add=7(0.07元) jie=0(0.00元) dai=7(0.07元)",
                            }));
  // Positions in the request: codes[12] is 3103 and codes[1] is 1002.
  EXPECT_EQ(request.codes[12].data[5].dai, 50000);
  EXPECT_EQ(request.codes[1].data[5].dai, 7);

  // Amount functions read the frozen pair, balance functions the live amounts.
  AppendReportSnapAmount(ctx, 5, 1, 1, 1000);
  // The live debit of 1001 is now 1700. The amount function still reads the frozen 700, while the
  // balance rises from 11200 to 12200.
  EXPECT_EQ(EvalReportFunction(ctx, "$借方发生额(1001)"), "700");
  EXPECT_EQ(EvalReportFunction(ctx, "$科目余额(1001)"), "12200");
  // 3103 had nothing to freeze in this month, so its live credit is read.
  EXPECT_EQ(EvalReportFunction(ctx, "$贷方发生额(3103)"), "50000");
  // With pre-carry off the frozen pair is ignored and the same call gives 700 + 1000.
  ctx.UsePreCarry = false;
  EXPECT_EQ(EvalReportFunction(ctx, "$借方发生额(1001)"), "1700");

  log.Clear();
  EvalReportExpression(ctx, "1+$工作年度()");
  EXPECT_EQ(log.On(kTrace).back(), "[解析] expr=1+$工作年度() => 2025 info=");
  // An expression that cannot be computed is returned as it was written, and the trace carries the
  // message of the calculator.
  EvalReportExpression(ctx, "1+");
  EXPECT_EQ(log.On(kTrace).back(), "[解析] expr=1+ => 1+ info=表达式中尾字符有误！;");
  FreeReportSnapCtx(ctx);
  // Freeing the context has to empty both indexes built from the ledger.
  EXPECT_TRUE(ctx.PrefixLeaves.empty());
  EXPECT_TRUE(ctx.LeafIdx.empty());
}

TEST(ReportSnapEval, PrefixIndexOfLeaves) {
  TReportCalcRequest request;
  // Covers what the index leaves out: a parent, an account without an id and one without a code,
  // plus two leaves that share a code.
  request.codes = {
      ledgerfixture::account(1, "100201", "a", 1, 0, false),
      ledgerfixture::account(2, "1001.01", "b", 1, 0, false),
      ledgerfixture::account(3, "1002", "parent", 1, 0, true),
      ledgerfixture::account(0, "1003", "no id", 1, 0, false),
      ledgerfixture::account(4, "", "no code", 1, 0, false),
      ledgerfixture::account(5, "100201", "same code", 1, 0, false),
  };
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  // The values are positions in codes, not account ids. The account without a code still counts as
  // a leaf but appears under no prefix.
  EXPECT_EQ(ctx.LeafIdx, (std::vector<int32_t>{0, 1, 4, 5}));
  // 100201 is listed under each of its six prefixes. 1001.01 is listed under its digit prefixes up
  // to 1001 and under its full code, but not under "1001." or "1001.0".
  const std::vector<std::pair<std::string, std::vector<int32_t>>> keys = {
      {"1", {0, 1, 5}},      {"10", {0, 1, 5}}, {"100", {0, 1, 5}}, {"1002", {0, 5}}, {"10020", {0, 5}},
      {"100201", {0, 5}},    {"1001", {1}},     {"1001.01", {1}},
  };
  // The size is compared before the lookups below, because operator[] would add a missing key.
  EXPECT_EQ(ctx.PrefixLeaves.size(), keys.size());
  for (const auto& [key, leaves] : keys) EXPECT_EQ(ctx.PrefixLeaves[key], leaves) << key;
}

namespace {
// A random chart: codes of 4, 6 or 8 characters (some with a non-digit), random
// directions, parents and amounts.
TReportCalcRequest randomLedger(std::mt19937& rng) {
  TReportCalcRequest r;
  r.year = 2024;
  // Negative amounts are included, so a leaf can change sides in either direction.
  std::uniform_int_distribution<int> digit(0, 9), pct(0, 99), amount(-900, 900), parts(1, 3);
  std::vector<std::string> roots = {"1001", "1002", "1122", "2202", "4001", "5602", "6001"};
  for (int32_t id = 1; id <= 60; ++id) {
    std::string code = roots[std::size_t(pct(rng)) % roots.size()];
    // Adds zero to two pairs of digits to a four-character root. With 60 accounts on seven roots,
    // repeated codes and codes that are prefixes of others are likely.
    for (int n = parts(rng) - 1; n > 0; --n) code += std::to_string(digit(rng)) + std::to_string(digit(rng));
    // About one code in twenty gets a dot as its last character but one, as in "10.1", so codes
    // with a non-digit are exercised as well.
    if (pct(rng) < 5) code[code.size() - 2] = '.';
    TAcCodeOverInfo a = ledgerfixture::account(id, code, "t" + std::to_string(id), pct(rng) < 50 ? 1 : 2, 0,
                                               pct(rng) < 15);
    // Month 0 is filled too, so opening balances are random as well.
    for (auto& m : a.data) {
      if (pct(rng) < 40) m.jie = amount(rng);
      if (pct(rng) < 40) m.dai = amount(rng);
    }
    r.codes.push_back(a);
  }
  return r;
}

// The default lies far outside the sums that amounts of at most 900 can reach, so a text that is
// no number cannot pass for a result.
int64_t number(const std::string& text) { return TextToInt64Def(text, INT64_MIN); }

// The fx of the first leaf listed under a digit prefix: the sign of a net function.
int64_t firstLeafSign(const TReportCalcRequest& r, const std::string& prefix) {
  // Takes the first match in list order, which is the leaf that the net functions sign by. Parents
  // and accounts without an id are skipped, as in the leaf index.
  for (const auto& a : r.codes)
    if (!a.have_child && a.base.id > 0 && a.base.code.rfind(prefix, 0) == 0) return a.fx == 1 ? 1 : -1;
  // Without a matching leaf the sign is 0, and the identities then demand that debit and credit
  // side are equal.
  return 0;
}
}  // namespace

TEST(ReportSnapEval, BalanceIdentitiesOnRandomLedgers) {
  // The fixed seed lets a failing round be repeated with the same build.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    TReportCalcRequest request = randomLedger(rng);
    // Sixty rounds go through the twelve months five times.
    request.work_month = uint8_t(1 + round % 12);
    TReportCalcSnapCtx ctx;
    BuildReportSnapCtx(ctx, request);
    for (const std::string prefix : {"1", "10", "1002", "2202", "56", "6001"}) {
      const int64_t sign = firstLeafSign(request, prefix);
      const auto value = [&](const std::string& name) {
        return number(EvalReportFunction(ctx, "$" + name + "(" + prefix + ")"));
      };
      const std::string where = prefix + " month " + std::to_string(round % 12 + 1);
      // The one-sided functions net each leaf first, so their difference is the total debit
      // surplus. The net function gives that surplus signed by the first leaf, and multiplying by
      // the same sign undoes it. On the fixture 1122 has 100 - 30 = 70; for 6001 in month 4 the
      // surplus 20 equals -1 * -20.
      EXPECT_EQ(value("科目借方余额") - value("科目贷方余额"), sign * value("科目余额")) << where;
      EXPECT_EQ(value("期初借方余额") - value("期初贷方余额"), sign * value("期初余额")) << where;
      EXPECT_EQ(value("年初借方余额") - value("年初贷方余额"), sign * value("年初余额")) << where;
      EXPECT_EQ(value("借方发生额") - value("贷方发生额"), sign * value("净发生额")) << where;
      EXPECT_EQ(value("累计借方发生额") - value("累计贷方发生额"), sign * value("累计净发生额")) << where;
    }
  }
}

namespace {
// The tokens of a piece "left-right" spelled out one by one, or "" when it is no range.
std::string spelledRange(const std::string& left, const std::string& right) {
  // Ends of different length are no range, just as ExpandCodeList takes only the left code there.
  if (left.size() != right.size() || left.empty()) return "";
  std::size_t common = 0;
  while (common < left.size() && left[common] == right[common]) ++common;
  // For 1001 and 1012 the common part is "10" and the rests are "01" and "12". Equal codes leave
  // two empty rests, which the digit check refuses.
  const std::string restL = left.substr(common), restR = right.substr(common);
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(restL) || !digits(restR)) return "";
  const uint64_t x = std::stoull(restL), y = std::stoull(restR);
  std::string tokens;
  // Both bounds are included and the order of the ends does not matter.
  for (uint64_t k = std::min(x, y); k <= std::max(x, y); ++k) {
    std::string n = std::to_string(k);
    // Restores the leading zeros lost in the number: 1 becomes "01", so the token reads 1001 and
    // not 101.
    n.insert(0, restL.size() - n.size(), '0');
    tokens += (tokens.empty() ? "" : "|") + left.substr(0, common) + n;
  }
  return tokens;
}
}  // namespace

// Evaluates each random range twice, once as a range and once as the list of its tokens; the two
// must agree, including the sign taken from the first leaf.
TEST(ReportSnapEval, RangesWalkOnlyTheKeysOfTheirTokens) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pct(0, 99), digit(0, 9), codeIndex(0, 59);
  int ranges = 0;
  for (int round = 0; round < 24; ++round) {
    TReportCalcRequest request = randomLedger(rng);
    request.work_month = uint8_t(1 + round % 12);
    TReportCalcSnapCtx ctx;
    BuildReportSnapCtx(ctx, request);
    for (int i = 0; i < 25; ++i) {
      // Two codes of one length that share a random prefix and differ in their last two characters.
      std::string left = request.codes[std::size_t(codeIndex(rng))].base.code;
      // The code is cut at a random place but loses at most two characters, so the ends have
      // different lengths and often fall between existing codes.
      const std::size_t keep = std::size_t(std::uniform_int_distribution<int>(0, int(left.size()))(rng));
      left = left.substr(0, std::max<std::size_t>(keep, left.size() >= 2 ? left.size() - 2 : 0));
      std::string right = left;
      // Taking the maximum before subtracting keeps the unsigned start index from wrapping when
      // the code has fewer than two characters.
      for (std::size_t p = std::max<std::size_t>(left.size(), 2) - 2; p < left.size(); ++p)
        right[p] = char('0' + digit(rng));
      // A tenth of the right ends get a non-digit; these are no ranges and are skipped below.
      if (pct(rng) < 10 && !right.empty()) right.back() = 'x';
      const std::string spelled = spelledRange(left, right);
      if (spelled.empty() || left == right) continue;
      ++ranges;
      // One function of each kind: month amount, closing balance, one-sided balance, opening
      // balance and cumulative net amount.
      for (const std::string name : {"借方发生额", "科目余额", "科目借方余额", "期初余额", "累计净发生额"}) {
        // Alone the range's first leaf signs the net functions; before 1002 too.
        EXPECT_EQ(EvalReportFunction(ctx, "$" + name + "(" + left + "-" + right + ")"),
                  EvalReportFunction(ctx, "$" + name + "(" + spelled + ")"))
            << name << " " << left << "-" << right;
        // The same ends in reverse order, joined with a second token, so leaves covered by both
        // must still count once.
        EXPECT_EQ(EvalReportFunction(ctx, "$" + name + "(" + right + "-" + left + "|1002)"),
                  EvalReportFunction(ctx, "$" + name + "(" + spelled + "|1002)"))
            << name << " " << right << "-" << left;
      }
    }
  }
  // Ensures that enough of the 600 attempts were real ranges; with too many skipped the
  // comparisons would prove little.
  EXPECT_GT(ranges, 150);
}

TEST(ReportSnapEval, NameRangesStillListTheirTokens) {
  TReportCalcRequest request = ledgerfixture::request();
  // These two accounts are appended behind the fixture's own, so the positions of the others stay
  // the same.
  request.codes.push_back(ledgerfixture::account(20, "560203", "费用2", 1, 9, false, {{5, 7, 0}}));
  request.codes.push_back(ledgerfixture::account(21, "560204", "费用12", 2, 9, false, {{5, 0, 3}}));
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  // 费用1 is contained in 费用12, 费用2 equals the title of 560203: both met, 560204 first.
  EXPECT_EQ(EvalReportFunction(ctx, "$净发生额(费用1-费用2)"), "-4");
  EXPECT_EQ(EvalReportFunction(ctx, "$净发生额(费用1|费用2)"), "-4");
  // Every token holds the title 管理费用 and 管理费用2 holds 费用2; 管理费用-工资 is met by none.
  EXPECT_EQ(EvalReportFunction(ctx, "$借方发生额(管理费用1-管理费用3)"), "407");
}
