/*
 * Checks the JSON the home page's dashboard shows: the finance chart and the plug-in cards. The
 * chart takes closed months from the period-end summary rows and open months from voucher bodies,
 * asking the server for what it lacks, so its state depends on the rows present, the work month
 * and the test clock. Tests write rows through the fixture, ask for a month and compare the
 * answer, the requests made and the diagnostic log lines. Two generated books widen this, one
 * against sums worked out in the test and one against a recorded answer.
 */
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "book_fixture.h"
#include "cache/cache_hooks.h"
#include "cache/voucher_keys.h"

namespace {

using nlohmann::ordered_json;

class DashboardTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    // The accounts below have code_type 5, matching the row with header:5. The result line shows
    // the effect of the two rows: types=2 but pnlHeaders=1, so header:1 does not count as profit
    // and loss.
    indexRow(cs_ac_code_type, "I1|E4001|T资产类|header:1");
    indexRow(cs_ac_code_type, "I5|E4005|T损益类|header:5");
    struct TAccount {
      int32_t id, parent;
      const char* code;
      const char* title;
      const char* fx;
    };
    // fx 2 marks income, 1 cost, and 0 an account whose side is settled by its total for the
    // month. Account 28 under 27 gives the chart one parent with a child.
    const TAccount pnl[] = {
        {20, 0, "6001", "收入", "2"},  {21, 0, "6401", "成本", "1"},   {22, 0, "6403", "税金", "1"},
        {23, 0, "6601", "销售费用", "1"}, {24, 0, "6603", "财务费用", "1"}, {25, 0, "6711", "营业外支出", "1"},
        {26, 0, "6801", "所得税", "1"}, {27, 0, "6602", "管理费用", "1"}, {28, 27, "660201", "办公", "1"},
        {29, 0, "6901", "调整", "0"},
    };
    // Account 28 becomes "I28|E5028|L2|C660201|P27|T办公|code_type:5|fx:1"; accounts without a
    // parent get level 1.
    for (const TAccount& a : pnl)
      indexRow(cs_ac_code, "I" + std::to_string(a.id) + "|E" + std::to_string(5000 + a.id) + "|L" +
                               (a.parent ? "2" : "1") + "|C" + a.code + "|P" + std::to_string(a.parent) + "|T" +
                               a.title + "|code_type:5|fx:" + a.fx);
  }
  // The date joins the book's first day with the work year and month. "2023-01-01_2024_6" leaves
  // months 1 to 5 of 2024 closed, and "2024-02-01_2024_3" starts the chart in February.
  void setWorkDate(const std::string& date) {
    indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:" + date + "|ismanage:1");
  }
  // The index text brings its own leading "|" or is empty; when it is empty, the account id has to
  // come from the body.
  void summaryRow(int32_t id, const std::string& index, const std::string& body) {
    indexRow(cs_ac_period_end_summary, "I" + std::to_string(id) + "|E" + std::to_string(60000 + id) + index);
    bodyOf(cs_ac_period_end_summary, id, body);
  }
  // Passing body = false leaves an index row without text, which the chart counts as a missing
  // body and asks the server for if the voucher is eligible.
  void voucher(int32_t id, int month, int status, int type, const std::vector<TLine>& lines, bool body = true) {
    indexRow(cs_ac_document_main, "I" + std::to_string(id) + "|E" + std::to_string(70000 + id) +
                                      "|month:" + std::to_string(month) + "|document_pzzid:1|document_no:" +
                                      std::to_string(id) + "|status:" + std::to_string(status) +
                                      "|type:" + std::to_string(type));
    if (body) bodyOf(cs_ac_document_main, id, compactVoucher(id, uint8_t(month), lines));
  }
  ordered_json finance(uint16_t year, uint8_t month) {
    const std::string text = v().getDashboardFinanceJson(year, month);
    // The last argument turns parse exceptions off, so a malformed answer fails the check below
    // with its text printed instead of throwing.
    const ordered_json json = ordered_json::parse(text, nullptr, false);
    EXPECT_TRUE(json.is_object()) << text;
    return json;
  }
  // Body requests that reached the server (the queued fetches run first).
  size_t bodyRequests() {
    size_t n = 0;
    for (const std::string& line : log->On("首页图表")) n += line.rfind("chartdiag finance.body.request", 0) == 0;
    return n;
  }
};

// Month 8 with month 5 closed: months 3 to 5 from the summary rows, 6 to 8 from vouchers.
TEST_F(DashboardTest, ClosedMonthsFromSummaryOpenMonthsFromVouchers) {
  setWorkDate("2023-01-01_2024_6");
  // Month 3 uses the "ojie_"/"odai_" names and month 4 the plain "jie_"/"dai_" ones; both are
  // read, giving cost 1000 and 400.
  summaryRow(1, "|code_id:21", "ojie_3:1000|odai_3:0|jie_4:400|dai_4:0");
  summaryRow(2, "|code_id:20", "ojie_3:0|odai_3:5000");
  summaryRow(3, "|code_id:27", "ojie_3:999");  // has children
  // The markup around the number is ignored: month 5 costs 300. This child account counts, while
  // the 999 on its parent 27 must not appear in month 3.
  summaryRow(4, "|code_id:28", "ojie_5:<d>300</d>");
  summaryRow(5, "", "code_id:29|ojie_4:0|odai_4:70");  // id in the body, no side: credit is income
  summaryRow(6, "|code_id:21", "ojie_6:123456");        // month 6 is open: not read
  voucher(601, 6, 2, 0, {{21, 5021, 2000, 1}, {20, 5020, 2000, 2}});
  voucher(602, 6, 3, 0, {{21, 5021, 7777, 1}});  // rejected
  voucher(603, 7, 4, 1, {{21, 5021, 8888, 1}});  // transfer
  // The cost lines add up to 500+400+300+200+100+50+30 = 1580, equal to the income line. Account
  // 29 has no fixed side and a debit total, so its 30 is cost; account 99 is not in the chart and
  // its 5 is left out.
  voucher(604, 8, 5, 0,
          {{21, 5021, 500, 1}, {22, 5022, 400, 1}, {23, 5023, 300, 1}, {24, 5024, 200, 1}, {25, 5025, 100, 1},
           {26, 5026, 50, 1}, {29, 5029, 30, 1}, {20, 5020, 1580, 2}, {99, 5099, 5, 1}});
  voucher(605, 8, 2, 0, {}, false);  // body not downloaded
  voucher(606, 8, 6, 0, {}, false);  // void: never asked for

  const ordered_json f = finance(2024, 8);
  EXPECT_EQ(f["categories"], ordered_json::parse(R"(["3月","4月","5月","6月","7月","8月"])"));
  EXPECT_EQ(f["income"], ordered_json::parse("[5000,70,0,2000,0,1580]"));
  EXPECT_EQ(f["cost"], ordered_json::parse("[1000,400,300,2000,0,1580]"));
  EXPECT_EQ(f["profit"], ordered_json::parse("[4000,-330,-300,0,0,0]"));
  EXPECT_EQ(f["trendState"], "ready");  // amounts are there although month 8 misses a body
  EXPECT_EQ(f["expenseState"], "ready");
  // The four largest costs keep their names and the rest are summed as 其他: 100+50+30 = 180.
  EXPECT_EQ(f["expenses"], ordered_json::parse(R"([{"name":"成本","value":"500"},{"name":"税金","value":"400"},
      {"name":"销售费用","value":"300"},{"name":"财务费用","value":"200"},{"name":"其他","value":"180"}])"));
  // ordered_json keeps the order of the text, so this list also fixes the order in which the
  // fields are written.
  std::vector<std::string> keys;
  for (const auto& item : f.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"trendState", "expenseState", "expenseAdjustments", "categories", "income",
                                            "cost", "profit", "expenses"}));
  EXPECT_EQ(bodyRequests(), 1u);
  EXPECT_TRUE(log->has("首页图表|chartdiag finance.body.request shop=1234 year=2024 batch=1 missing=1"));
  EXPECT_TRUE(log->has("首页图表|chartdiag-20261020-r1 finance.begin cache=1234:2024 globalShop="));
  const std::vector<std::string> lines = log->On("首页图表");
  // The counts can be followed by hand. Eight documents are two from buildBook plus 601 to 606;
  // eligible are 601, 604 and 605; 602 and 606 drop out by status and 603 as a transfer. 605 is
  // the missing body and 99 the missing account.
  const std::string result = lines.back();
  for (const char* part :
       {"chartdiag finance.result shop=1234 year=2024 month=8 elapsedMs=", " codes=", " types=2", " pnlHeaders=1",
        " summary=6", " summaryCoded=6", " first=3", " closed=5", " documents=8", " eligible=3", " skippedStatus=2",
        " skippedTransfer=1", " parsed=2", " parseFailures=0", " missingBodies=1", " missingAccounts=1", " pnlRows=",
        " classificationReady=True", " needSummary=False", " payload={\"trendState\":\"ready\""})
    EXPECT_NE(result.find(part), std::string::npos) << part << "\n" << result;
  EXPECT_TRUE(log->has("dashboard finance state=ready expense=ready month=8 first=3 closed=5 summary=6 coded=6 "
                       "in4=70 cost4=400 in8=1580 cost8=1580 in9=0 cost9=0"));

  // A second call within 3000 ms asks for nothing again; later it does.
  finance(2024, 8);
  EXPECT_EQ(bodyRequests(), 1u);
  clock->Advance(3001);
  finance(2024, 8);
  EXPECT_EQ(bodyRequests(), 2u);
}

TEST_F(DashboardTest, PendingWhileNothingHasAnAmount) {
  // Work month 5: months 1 to 4 closed, no summary rows; one voucher without a body.
  voucher(701, 5, 2, 0, {}, false);
  ordered_json f = finance(2024, 5);
  EXPECT_EQ(f["trendState"], "pending");
  EXPECT_EQ(f["expenseState"], "pending");
  // Closed months without summary rows make the chart ask for scenes 70 and 71 in one request,
  // besides the voucher body.
  EXPECT_EQ(diffLists(), (std::vector<std::string>{"70,0;71,0"}));
  EXPECT_EQ(bodyRequests(), 1u);
  // The body arrives but has no lines, so there is still no amount. After 20001 ms without summary
  // rows the state goes from pending to unavailable.
  bodyOf(cs_ac_document_main, 701, compactVoucher(701, 5, {}));
  clock->Advance(20001);
  f = finance(2024, 5);
  EXPECT_EQ(f["trendState"], "unavailable");
  EXPECT_EQ(diffLists().size(), 1u);  // the summary is not asked for again within 60000 ms
  clock->Advance(60000);
  finance(2024, 5);
  // By now 80001 ms have passed since the first summary request, more than the 60000 ms that hold
  // back a second one.
  EXPECT_EQ(diffLists().size(), 2u);
  // Invalid periods answer the initial chart.
  EXPECT_EQ(finance(1999, 5)["trendState"], "unavailable");
  EXPECT_EQ(finance(2024, 13)["categories"].size(), 0u);
  EXPECT_TRUE(log->has("chartdiag finance.invalid-period"));
}

TEST_F(DashboardTest, BookBegunInTheYear) {
  setWorkDate("2024-02-01_2024_3");
  voucher(801, 3, 4, 0, {{21, 5021, 10, 1}, {20, 5020, 10, 2}});
  const ordered_json f = finance(2024, 3);
  EXPECT_EQ(f["categories"], ordered_json::parse(R"(["2月","3月"])"));
  EXPECT_EQ(f["cost"], ordered_json::parse("[0,10]"));
  // A negative cost total of the requested month is flagged and not listed.
  voucher(802, 3, 4, 0, {{22, 5022, 40, 2}});
  // Account 22 now totals -40 on the debit side. It raises expenseAdjustments to 1, and the list
  // keeps just 成本 with its 10.
  const ordered_json g = finance(2024, 3);
  EXPECT_EQ(g["expenseAdjustments"], 1);
  EXPECT_EQ(g["expenses"], ordered_json::parse(R"([{"name":"成本","value":"10"}])"));
}

TEST_F(DashboardTest, PluginCards) {
  // A plug-in table bound to the year: fa_depr rows of months 5 and 4.
  indexRow(cs_plus_soft, "I901|E1901|T折旧|style:0");
  bodyOf(cs_plus_soft, 901, "{\"table_name\":\"plus_fa_depr\",\"alias\":9,\"level\":3,\"water\":\"fa_9\"}");
  TCashSceneStyle scene = cs_none;
  std::string water;
  // The call finds the table through the name in the row's body and also fills in scene and water;
  // rows merged into the returned branch are the ones the card counts.
  std::shared_ptr<TCashSceneData> branch = engine->plusBranchForTable("plus_fa_depr", scene, water);
  ASSERT_TRUE(branch);
  // Rows 1, 2, 3 and 5 are May 2024 in four spellings, hence 4 条; row 4 is April. A dno that is
  // "0", empty or absent means no voucher, so 1, 3 and 5 give 3 pending and V1 counts as linked.
  const char* rows[] = {"I1|E1|ym:2024/5|dno:0", "I2|E2|ym:2024-05|dno:V1", "I3|E3|ym:2024-5-3|dno:",
                        "I4|E4|ym:2024-4|dno:", "I5|E5|ym:2024/05"};
  for (const char* r : rows) ASSERT_TRUE(engine->mergeIndexRow(kShop, 2024, branch.get(), r, true)) << r;
  const ordered_json depr =
      ordered_json::parse(v().getDashboardPluginJson("fa_depr", "fa/depr.html", 901, 2024, 5));
  EXPECT_EQ(depr, ordered_json::parse(R"({"label":"本期折旧记录","value":"4 条","detail":"未关联凭证 3 条",
      "state":"ready","pendingCount":3,"pendingLabel":"待生成折旧凭证"})"));
  // The branch holds 2024, so another year must not borrow its rows: the value is a dash and
  // pendingCount is -1 rather than 0, which would read as nothing pending.
  const ordered_json other = ordered_json::parse(v().getDashboardPluginJson("fa_depr", "", 901, 2023, 5));
  EXPECT_EQ(other["state"], "unavailable");
  EXPECT_EQ(other["value"], "—");
  EXPECT_EQ(other["pendingCount"], -1);

  // A report plug-in counts the year's stored tables of its id.
  indexRow(cs_plus_table_data, "I11|E1011|month:3|plus_id:950");
  indexRow(cs_plus_table_data, "I12|E1012|month:4|plus_id:950");
  indexRow(cs_plus_table_data, "I13|E1013|month:4|plus_id:951");
  // The path's ending picks the report card, whatever its case and whatever the code. Months 3 and
  // 4 both count although month 5 is asked for; plus_id 951 does not, which leaves 2.
  const ordered_json report = ordered_json::parse(v().getDashboardPluginJson("any", "r/Balance.WQF", 950, 2024, 5));
  EXPECT_EQ(report["label"], "本年已存报表");
  EXPECT_EQ(report["value"], "2 份");
  EXPECT_EQ(report["detail"], "点击打开本应用报表");

  indexRow(cs_conf_custom, "I1|E3001|T甲");
  indexRow(cs_conf_custom, "I2|E3002|T乙");
  indexRow(cs_conf_supplier, "I1|E3101|T丙");
  {
    TCashSceneData& s = slot(cs_conf_supplier);
    // The inner block ends the lock before the cards are computed below.
    std::lock_guard lock(s.FLock);
    s.appendRow(2).d.base.flag = 0x1000;  // removed by the server: not counted
  }
  // The three codes share the count, 2 customers + 1 supplier = 3, and differ in the closing words
  // of the detail.
  for (const auto& [code, tail] : std::vector<std::pair<std::string, std::string>>{
           {"ar_age", "，进入查看账龄"}, {"ar_due", "，进入查看到期预警"}, {"ar_stmt", "，进入往来对账"}}) {
    const ordered_json ar = ordered_json::parse(v().getDashboardPluginJson(code, "", 0, 2024, 5));
    EXPECT_EQ(ar["label"], "已建档客户与供应商") << code;
    EXPECT_EQ(ar["value"], "3 家") << code;
    EXPECT_EQ(ar["detail"], "客户 2 家 · 供应商 1 家" + tail) << code;
    EXPECT_EQ(ar["state"], "ready") << code;
  }

  const ordered_json plain = ordered_json::parse(v().getDashboardPluginJson("unknown", "x.html", 1, 2024, 5));
  EXPECT_EQ(plain["label"], "应用状态");
  EXPECT_EQ(plain["detail"], "点击进入应用查看业务信息");
  // A table that was never synchronised.
  const ordered_json fresh = ordered_json::parse(v().getDashboardPluginJson("fa_count", "", 1, 2024, 5));
  EXPECT_EQ(fresh["state"], "unavailable");
}

}  // namespace

namespace {

// The body callback asks the page to load the dashboard again only while the same book and
// year are open.
TEST_F(DashboardTest, BodyArrivalReloadsTheSameBooksPage) {
  voucher(701, 5, 2, 0, {}, false);
  // Both rounds ask for the same body; in the second the open year changes between the request and
  // its answer.
  for (bool sameYear : {true, false}) {
    SCOPED_TRACE(sameYear);
    // Moves past the 3000 ms in which a repeated request is held back; otherwise the second round
    // would ask for nothing.
    clock->Advance(3001);
    server->clear();
    finance(2024, 5);
    engine->cashWorkerTick();
    // Starting from the count means "not found", so the assertion below stops the test before a
    // wrong call is answered.
    size_t asked = server->count();
    for (size_t i = 0; i < server->count(); ++i)
      if (server->call(i).name.find("getSourceData") != std::string::npos) asked = i;
    ASSERT_LT(asked, server->count());
    if (!sameYear) engine->FYear = 2023;
    // The answer is a failure, and the callback is expected to run all the same.
    server->fail(asked, "{\"code\":500}");
    engine->cashWorkerTick();
    clock->Advance(91000);  // answered at the latest by the fetch expiry
    engine->cashWorkerTick();
    // The page calls are not cleared between rounds, so the total stays 1: the first round adds
    // one and the second, now in 2023, adds none.
    EXPECT_EQ(pageCalls("loadDashboardSnapshot").size(), 1u);  // the first round's only
    EXPECT_TRUE(log->has(std::string("chartdiag finance.body.callback shop=1234 year=2024 active=1234:") +
                         (sameYear ? "2024" : "2023")));
  }
}

}  // namespace

namespace {

// A generated book: the chart's income and cost per month equal the sums of the eligible
// vouchers' entry lines, whether a line names its account by id or by serial only and whether
// the body is compact or in the "fenlu" form.
TEST_F(DashboardTest, GeneratedBookMatchesItsEntryLines) {
  setWorkDate("2023-01-01_2024_1");  // nothing closed: every month from the vouchers
  // Account id -> (side, root): side 1 cost, 2 income, 0 decided by the month's total.
  const std::map<int32_t, std::pair<int, int32_t>> chart = {
      {20, {2, 20}}, {21, {1, 21}}, {22, {1, 22}}, {23, {1, 23}}, {24, {1, 24}},
      {25, {1, 25}}, {26, {1, 26}}, {27, {1, 27}}, {28, {1, 27}}, {29, {0, 29}}};
  // 99 is not in the chart, so its lines must change no sum.
  const int32_t codes[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 99};
  // The seed is fixed and the numbers come from the raw generator by remainder; the standard's
  // distributions may give different values from one library to another.
  std::mt19937 rng(20241);
  int64_t income[13] = {}, cost[13] = {};
  // Totals of accounts without a fixed side, by month and root account; their side is known after
  // all vouchers are in.
  std::map<std::pair<int, int32_t>, int64_t> undecided;
  for (int32_t id = 1000; id < 1400; ++id) {
    const int month = 3 + int(rng() % 6);
    const int status = std::array{2, 4, 5, 3}[rng() % 4];
    const int type = rng() % 8 == 0 ? 1 : 0;
    const int form = int(rng() % 3);  // 0 ids, 1 serials only, 2 "fenlu" text
    std::vector<TLine> lines;
    std::string fenlu = "[";
    for (int n = int(rng() % 5); n > 0; --n) {
      const int32_t code = codes[rng() % std::size(codes)];
      const int64_t amount = int64_t(rng() % 5000) - 500;
      const int side = 1 + int(rng() % 2);
      // Form 1 sends id 0, so the account must be found by its serial, such as 5021 for account
      // 21.
      lines.push_back({form == 1 ? 0 : code, uint64_t(5000 + code), amount, side});
      if (fenlu.size() > 1) fenlu += ',';
      fenlu += "{\"jg\":" + std::to_string(code) + ",\"jj\":" + std::to_string(amount) + ",\"jk\":" +
               std::to_string(side) + "}";
      auto account = chart.find(code);
      // The test's own rule for what counts: rejected vouchers, transfers, accounts outside the
      // chart and zero amounts add nothing.
      if (status == 3 || type == 1 || account == chart.end() || amount == 0) continue;
      // Debit counts as plus and credit as minus. A credit of 100 is -100: it lowers a cost
      // account by 100 and, subtracted, raises an income account by 100.
      const int64_t debit = side == 2 ? -amount : amount;
      if (account->second.first == 1) cost[month] += debit;
      else if (account->second.first == 2) income[month] -= debit;
      else undecided[{month, account->second.second}] += debit;
    }
    indexRow(cs_ac_document_main, "I" + std::to_string(id) + "|E" + std::to_string(70000 + id) +
                                      "|month:" + std::to_string(month) + "|document_pzzid:1|document_no:" +
                                      std::to_string(id) + "|status:" + std::to_string(status) +
                                      "|type:" + std::to_string(type));
    bodyOf(cs_ac_document_main, id,
           form == 2 ? fenluVoucher(id, uint8_t(month), fenlu + "]") : compactVoucher(id, uint8_t(month), lines));
  }
  // A positive total is cost, anything else income with its sign turned. Debit 300 and credit 500
  // in one month give -200, thus income 200.
  for (const auto& [key, total] : undecided) (total > 0 ? cost[key.first] : income[key.first]) += total > 0 ? total : -total;
  ordered_json wantIncome = ordered_json::array(), wantCost = ordered_json::array();
  for (int m = 3; m <= 8; ++m) {
    wantIncome.push_back(income[m]);
    wantCost.push_back(cost[m]);
  }
  const ordered_json f = finance(2024, 8);
  EXPECT_EQ(f["categories"].size(), 6u);
  EXPECT_EQ(f["income"], wantIncome);
  EXPECT_EQ(f["cost"], wantCost);
  // Each generated voucher has a body, even one without lines, so there is nothing to fetch.
  EXPECT_EQ(bodyRequests(), 0u);
}

}  // namespace

namespace {

// A generated book answers byte for byte as recorded: closed months from summary rows, open
// months from vouchers of every kind (lines by id or by serial only, "fenlu" text, no lines,
// incomplete, a repeated key, a transfer marked in the index or in the body, no body yet), with
// the console's reports of repeated keys in their order.
TEST_F(DashboardTest, GeneratedBookAnswersAsRecorded) {
  setWorkDate("2023-01-01_2024_6");  // months 1 to 5 closed
  std::vector<std::string> console;
  setCacheConsoleLogHook([&console](std::string_view text, uint32_t) { console.emplace_back(text); });
  // The hook writes into the local console vector. This object is declared after it and so
  // destroyed first, taking the hook off before the vector is gone, also when an assertion leaves
  // the test early.
  struct TUnhook {
    ~TUnhook() { setCacheConsoleLogHook(nullptr); }
  } unhook;
  std::mt19937 rng(4049);
  const int32_t codes[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 99};
  // Each draw moves the generator on, so adding, removing or moving a pick changes the data after
  // it and makes the recorded answers below invalid.
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  for (int32_t id = 1; id <= 24; ++id) {
    std::string body;
    for (int m = 1; m <= 8; ++m) {
      if (pick(2)) continue;
      body += std::string(body.empty() ? "" : "|") + (pick(2) ? "o" : "") + "jie_" + std::to_string(m) + ":" +
              std::to_string(pick(3000)) + "|dai_" + std::to_string(m) + ":" + std::to_string(pick(3000));
    }
    // 24 rows over 11 codes must repeat some accounts, so several summary rows for one account are
    // covered too.
    summaryRow(id, "|code_id:" + std::to_string(codes[pick(int(std::size(codes)))]), body);
  }
  const int slotType = voucherNewAKeySlot("type"), slotDebit = voucherNewAKeySlot("total_debit_side"),
            slotModel = voucherNewAKeySlot("model_name");
  // The slots are used as array indexes below, so a name that is not found has to stop the test
  // here.
  ASSERT_TRUE(slotType >= 0 && slotDebit >= 0 && slotModel >= 0);
  for (int32_t id = 1000; id < 1300; ++id) {
    const int month = 4 + pick(5);
    const int status = std::array{2, 3, 4, 5, 6}[size_t(pick(5))];
    const int form = pick(9);  // 0-1 ids, 2 serials only, 3 "fenlu", 4 no lines, 5 incomplete, 6 repeated key,
                               // 7 transfer in the body, 8 no body
    indexRow(cs_ac_document_main, "I" + std::to_string(id) + "|E" + std::to_string(70000 + id) +
                                      "|month:" + std::to_string(month) + "|document_pzzid:1|document_no:" +
                                      std::to_string(id) + "|status:" + std::to_string(status) +
                                      "|type:" + (pick(10) == 0 ? "1" : "0"));
    // The index row exists already; leaving now gives the voucher without a body that
    // missingBodies counts.
    if (form == 8) continue;
    TVoucherNewADoc doc;
    InitVoucherNewADoc(doc, false);
    doc.num[size_t(voucherNewAKeySlot("id"))] = id;
    doc.num[size_t(voucherNewAKeySlot("year"))] = 2024;
    doc.num[size_t(voucherNewAKeySlot("month"))] = month;
    std::string fenlu = "[";
    int64_t debit = 0;
    for (int n = form == 4 ? 0 : 1 + pick(4); n > 0; --n) {
      const int32_t code = codes[pick(int(std::size(codes)))];
      const int64_t amount = pick(4000) - 400;
      const int side = 1 + pick(2);
      TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
      // Form 2 clears the account id and leaves the serial in num[35] as the one way to the
      // account.
      e.num[17] = form == 2 ? 0 : code;
      e.num[35] = 5000 + code;
      e.num[9] = amount;
      e.num[25] = side;
      if (side != 2) debit += amount;
      if (fenlu.size() > 1) fenlu += ',';
      fenlu += "{\"jg\":" + std::to_string(code) + ",\"jj\":" + std::to_string(amount) + ",\"jk\":" +
               std::to_string(side) + "}";
    }
    if (form == 4) doc.num[size_t(slotDebit)] = pick(2) * 700;
    if (form == 5) {
      doc.txt[size_t(slotModel)] = "模板";
      // The stated total is one more than the debit lines add up to, so header and lines disagree
      // in this form.
      doc.num[size_t(slotDebit)] = debit + 1;
    }
    if (form == 7) doc.num[size_t(slotType)] = 1;
    std::string text = EncodeVoucherNewA(doc, false);
    if (form == 6) {  // the header's first field once more
      // The first field begins after three characters and ends at the next "|". Inserting it again
      // at the same place gives two equal fields in a row, which the console reports as the
      // repeated key I.
      const size_t end = text.find('|', 3);
      text.insert(3, text.substr(3, end - 3) + "|");
    }
    bodyOf(cs_ac_document_main, id, form == 3 ? fenluVoucher(id, uint8_t(month), fenlu + "]") : text);
  }
  std::vector<std::string> answers;
  size_t seen = 0;
  for (uint8_t month : {8, 6}) {
    answers.push_back(v().getDashboardFinanceJson(2024, month));
    const std::vector<std::string> lines = log->On("首页图表");
    // Starts at seen, so the second month does not pick up the first month's lines. The payload is
    // cut off because the answer itself is already in the list.
    for (size_t i = seen; i < lines.size(); ++i)
      if (lines[i].rfind("chartdiag finance.result", 0) == 0)
        answers.push_back(lines[i].substr(0, lines[i].find(" payload=")));
    seen = lines.size();
  }
  // n counts the current run and returns to 0 when the line changes, so lines A, A, B become "2×
  // A" and "1× B".
  for (size_t i = 0, n = 1; i < console.size(); ++i, ++n)  // runs of the same line as "count× line"
    if (i + 1 == console.size() || console[i + 1] != console[i]) {
      answers.push_back(std::to_string(n) + "× " + console[i]);
      n = 0;
    }
  // The two answers share months 3 to 6 and agree on them, for example cost 8560 in month 3. The
  // expenses listed for month 8 add up to 16028 against a cost of 8010, because the one account
  // with a negative total is counted in expenseAdjustments and not listed. Parsed and missing
  // bodies make up the eligible vouchers: 57+18 = 75 and 25+5 = 30.
  const std::vector<std::string> recorded = {
      R"({"trendState":"ready","expenseState":"ready","expenseAdjustments":1,"categories":["3月","4月","5月","6月","7月","8月"],)"
      R"("income":[-318,4472,717,-5448,5498,37],"cost":[8560,9071,7960,8482,1653,8010],)"
      R"("profit":[-8878,-4599,-7243,-13930,3845,-7973],"expenses":[{"name":"财务费用","value":"4666"},)"
      R"({"name":"调整","value":"4333"},{"name":"销售费用","value":"3577"},{"name":"成本","value":"3078"},)"
      R"({"name":"其他","value":"374"}]})",
      "chartdiag finance.result shop=1234 year=2024 month=8 elapsedMs=0 codes=19 types=2 pnlHeaders=1 summary=24 "
      "summaryCoded=24 first=3 closed=5 documents=302 eligible=75 skippedStatus=73 skippedTransfer=28 parsed=57 "
      "parseFailures=0 missingBodies=18 missingAccounts=7 pnlRows=173 classificationReady=True needSummary=False",
      R"({"trendState":"ready","expenseState":"ready","expenseAdjustments":1,"categories":["1月","2月","3月","4月","5月","6月"],)"
      R"("income":[-1830,-888,-318,4472,717,-5448],"cost":[6434,2592,8560,9071,7960,8482],)"
      R"("profit":[-8264,-3480,-8878,-4599,-7243,-13930],"expenses":[{"name":"管理费用","value":"6258"},)"
      R"({"name":"成本","value":"5907"},{"name":"营业外支出","value":"3324"},{"name":"销售费用","value":"1374"}]})",
      "chartdiag finance.result shop=1234 year=2024 month=6 elapsedMs=0 codes=19 types=2 pnlHeaders=1 summary=24 "
      "summaryCoded=24 first=1 closed=5 documents=302 eligible=30 skippedStatus=18 skippedTransfer=10 parsed=25 "
      "parseFailures=0 missingBodies=5 missingAccounts=2 pnlRows=141 classificationReady=True needSummary=False",
      "17× [ERROR] 凭证新A重复键 I",
  };
  EXPECT_EQ(answers, recorded);
}

}  // namespace
