// The work period's calculation request as the loader builds it from the cached book.
#include <gtest/gtest.h>

#include <functional>

#include "cache/views/cash_data_views.h"
#include "report/driver/load_texts.h"
#include "report/driver/report_install.h"
#include "report/driver/report_loader.h"
#include "report_book.h"

namespace {

const TAcCodeOverInfo* account(const TReportCalcRequest& req, int32_t id) {
  for (const TAcCodeOverInfo& a : req.codes)
    if (a.base.id == id) return &a;
  return nullptr;
}

const TCashFlowOverInfo* flow(const TReportCalcRequest& req, int32_t id) {
  for (const TCashFlowOverInfo& f : req.cashflows)
    if (f.flow_id == id) return &f;
  return nullptr;
}

}  // namespace

class ReportLoaderTest : public ReportBookTest {
 protected:
  bool load(bool audited, bool unaudited, uint16_t year = 2024, uint8_t month = 5) {
    return v().loadReportCalcWorkPeriodRequest(year, month, 3, audited, unaudited, req, err, 0);
  }
  TReportCalcRequest req;
  std::string err;
};

TEST_F(ReportLoaderTest, AccountsCarryRootsDirectionsAndClosedMonths) {
  buildReportBook();
  ASSERT_TRUE(load(true, false)) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(req.year, 2024);
  EXPECT_EQ(req.work_month, 5);
  EXPECT_EQ(req.month_id, 3);
  ASSERT_EQ(req.codes.size(), 7u);

  struct TRoot {
    int32_t id;
    int32_t root;
    const char* rootText;
    uint8_t fx;
    bool haveChild;
  };
  for (const TRoot& r : std::vector<TRoot>{{1, 1, "1001", 1, false},
                                           {2, 2, "1002", 1, true},
                                           {3, 2, "1002", 1, false},
                                           {4, 4, "6001", 2, false},
                                           {5, 5, "660201", 0, false},  // parent missing: itself
                                           {7, 8, "800101", 0, false},  // the cycle ends
                                           {8, 7, "8001", 0, false}}) {
    const TAcCodeOverInfo* a = account(req, r.id);
    ASSERT_NE(a, nullptr) << r.id;
    EXPECT_EQ(a->root_code_id, r.root) << r.id;
    EXPECT_EQ(a->root_code_text, r.rootText) << r.id;
    EXPECT_EQ(a->fx, r.fx) << r.id;
    EXPECT_EQ(a->have_child, r.haveChild) << r.id;
  }
  const TAcCodeOverInfo& cash = *account(req, 1);
  EXPECT_TRUE(cash.exist);
  EXPECT_EQ(cash.base.title, "库存现金");
  EXPECT_EQ(cash.data[0].jie, 1000);
  EXPECT_EQ(cash.data[1].jie, 200);
  EXPECT_EQ(cash.data[1].dai, 50);
  EXPECT_EQ(cash.data[2].jie, 30);
  EXPECT_EQ(cash.data[2].ojie, 7);
  const TAcCodeOverInfo& bank = *account(req, 3);  // the summary's body form, names in any case
  EXPECT_TRUE(bank.exist);
  EXPECT_EQ(bank.data[0].jie, 500);
  EXPECT_EQ(bank.data[2].dai, 40);
  EXPECT_FALSE(account(req, 4)->exist);
}

TEST_F(ReportLoaderTest, AStoppedAccountKeepsItsAmountsInTheReports) {
  buildReportBook();
  {
    TCashSceneData& s = slot(cs_ac_code);
    std::lock_guard lock(s.FLock);
    for (TCashDataNode& row : s.FDataList)
      if (row.d.base.id == 1) row.d.base.is_stop = 1;
  }
  ASSERT_TRUE(load(true, false)) << err;
  ASSERT_EQ(req.codes.size(), 7u);
  const TAcCodeOverInfo* cash = account(req, 1);
  ASSERT_NE(cash, nullptr) << "a stopped account left the statements";
  EXPECT_TRUE(cash->exist);
  EXPECT_EQ(cash->data[0].jie, 1000);
  EXPECT_EQ(cash->data[1].jie, 200);
  EXPECT_EQ(cash->data[2].ojie, 7);
}

TEST_F(ReportLoaderTest, WorkMonthSumsByStatusTypeAndAmountText) {
  buildReportBook();
  struct TCase {
    bool audited, unaudited;
    int64_t cashJie, bankJie, revenueDai, officeDai, flow11, aprilCashJie;
  };
  // 601 compact (status 2), 602 "fenlu" (status 4): "1,234.56", "1234" whole cents, "0.295"
  // rounded half to even (30, where a double gives 29), a line found by serial number; 603 is
  // unaudited; 604 (status 6) and 605 (type 1) never count. 607 counts in its own month, April,
  // which lies between the last closed month and the work month.
  for (const TCase& c : std::vector<TCase>{{true, false, 10030, 123456, 11000, 1234, 11234, 700},
                                           {true, true, 10130, 123456, 11000, 1234, 11234, 700},
                                           {false, true, 100, 0, 0, 0, 0, 0}}) {
    ASSERT_TRUE(load(c.audited, c.unaudited)) << err;
    SCOPED_TRACE(std::to_string(c.audited) + std::to_string(c.unaudited));
    EXPECT_EQ(account(req, 1)->data[5].jie, c.cashJie);
    EXPECT_EQ(account(req, 3)->data[5].jie, c.bankJie);
    EXPECT_EQ(account(req, 4)->data[5].dai, c.revenueDai);
    EXPECT_EQ(account(req, 5)->data[5].dai, c.officeDai);
    EXPECT_EQ(account(req, 1)->data[4].jie, c.aprilCashJie);
    ASSERT_NE(flow(req, 11), nullptr);
    EXPECT_EQ(flow(req, 11)->data[5], c.flow11);
  }
  const std::vector<std::string> lines = log->On("ReportCalcLoad");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[E] skip empty fenlu id=606 month=5 hu=2"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[E] ok year=2024 workMonth=5 monthId=3 lastOver=2 codes=7 cf=2 carry=0 docs=2 fenlu=6 "
                      "audited=1 unaudited=0 plusId=0 funLen=0"),
            lines.end());
}

// A close (or 反结账) reaches the client scene by scene: the work month with the answer, then
// the closed months, then the snapshot. In every state between, each month is counted once:
// from the snapshot once it holds the month, else from the month's vouchers, never as nothing.
TEST_F(ReportLoaderTest, AClosedMonthWhoseSnapshotHasNotArrivedCountsWithItsVouchers) {
  openTheBook();
  reportChart();
  closes();
  summary();
  // March: a sale in cash of 3.00 and the server's carry of it; April's cash sale of 0.50; a March
  // voucher whose body is not cached yet.
  voucher(701, 3, 2, compactWithCash(701, 3, {{1, 300, 1, 0}, {4, 300, 2, 0}}));
  voucher(702, 3, 2, "I702|hb:3|ht:1|fenlu:[{\"jg\":4,\"jk\":1,\"jj\":\"3.00\"}]");
  voucher(703, 4, 2, compactWithCash(703, 4, {{1, 50, 1, 0}, {4, 50, 2, 0}}));
  voucher(704, 3, 2, "");
  const auto closeMarch = [&](int status) {
    indexRow(cs_ac_over, "I303|E9303|month:3|status:" + std::to_string(status));
  };
  const auto marchSnapshot = [&] {
    indexRow(cs_ac_period_end_summary, "I401|E9401|code_id:1|jie_0:1000|jie_1:200|dai_1:50|jie_2:30|ojie_2:7|jie_3:300");
    indexRow(cs_ac_period_end_summary, "I404|E9404|code_id:4|jie_3:300|dai_3:300|odai_3:300");
  };
  struct TState {
    const char* name;
    std::function<void()> arrive;
    uint8_t workMonth;
    int64_t cashMarch, cashApril, revenueMarch, revenueMarchBeforeCarry;
  };
  for (const TState& st : std::vector<TState>{
           {"the answer: April is the work month, March not closed yet", [] {}, 4, 300, 50, 300, 0},
           {"March closed, its snapshot not here yet", [&] { closeMarch(1); }, 4, 300, 50, 300, 0},
           {"March's snapshot here", marchSnapshot, 4, 300, 50, 300, 300},
           {"反结账's answer: March the work month, still closed and in the snapshot", [] {}, 3, 300, 0, 300, 0},
           {"March open again", [&] { closeMarch(0); }, 3, 300, 0, 300, 0},
       }) {
    SCOPED_TRACE(st.name);
    st.arrive();
    ASSERT_TRUE(load(true, false, 2024, st.workMonth)) << err;
    EXPECT_EQ(account(req, 1)->data[3].jie, st.cashMarch);
    EXPECT_EQ(account(req, 1)->data[4].jie, st.cashApril);
    EXPECT_EQ(account(req, 4)->data[3].dai, st.revenueMarch);
    EXPECT_EQ(account(req, 4)->data[3].odai, st.revenueMarchBeforeCarry);
    EXPECT_EQ(account(req, 1)->data[2].jie, 30) << "a month the snapshot holds";
  }
  // The bodies to fetch are those of every month read from vouchers.
  closeMarch(1);
  indexRow(cs_ac_period_end_summary, "I401|E9401|code_id:1|jie_0:1000|jie_1:200|dai_1:50|jie_2:30|ojie_2:7");
  indexRow(cs_ac_period_end_summary, "I404|E9404|code_id:4");
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(4, true, false), std::vector<int32_t>{704});
  marchSnapshot();
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(4, true, false), std::vector<int32_t>{});
}

TEST_F(ReportLoaderTest, FunLenCountsCharactersOfThePlugInFormulas) {
  buildReportBook();
  indexRow(cs_plus_soft, "I77|E977|T利润表");
  bodyOf(cs_plus_soft, 77, "fun_info:1:$借方发生额(1001)|have_list_function:0");
  ASSERT_TRUE(v().loadReportCalcWorkPeriodRequest(2024, 5, 3, true, false, req, err, 77)) << err;
  EXPECT_EQ(req.fun_info, "1:$借方发生额(1001)");
  const std::vector<std::string> lines = log->On("ReportCalcLoad");
  // 2 + 1 + 5 Han characters + 6: fourteen characters, 24 bytes
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[E] ok year=2024 workMonth=5 monthId=3 lastOver=2 codes=7 cf=2 carry=0 docs=2 fenlu=6 "
                      "audited=1 unaudited=0 plusId=77 funLen=14"),
            lines.end());
}

TEST_F(ReportLoaderTest, CashFlowItems) {
  buildReportBook();
  ASSERT_TRUE(load(true, false)) << err;
  // Item 11 from the period-end row, 12 a level-2 item without one; 13 (level 3) is left out.
  ASSERT_EQ(req.cashflows.size(), 2u);
  const TCashFlowOverInfo& a = req.cashflows[0];
  EXPECT_EQ(a.flow_id, 11);
  EXPECT_EQ(a.flow_code, "A01");
  EXPECT_EQ(a.fx, 1);
  EXPECT_TRUE(a.exist);
  EXPECT_EQ(a.data[0], 5);
  EXPECT_EQ(a.data[1], 100);
  EXPECT_EQ(a.data[2], 20);
  const TCashFlowOverInfo& b = req.cashflows[1];
  EXPECT_EQ(b.flow_id, 12);
  EXPECT_EQ(b.flow_code, "B02");
  EXPECT_FALSE(b.exist);
}

TEST_F(ReportLoaderTest, RefusalsCarryTheirTexts) {
  openTheBook();
  EXPECT_FALSE(load(true, false, 1999));
  EXPECT_EQ(err, kErrYear);
  EXPECT_FALSE(load(true, false, 2024, 13));
  EXPECT_EQ(err, kErrMonth);
  EXPECT_FALSE(load(true, false));
  EXPECT_EQ(err, kErrNoCodes);

  reportChart();
  closes();
  EXPECT_FALSE(load(true, false));  // closed months, no summary rows, no vouchers
  EXPECT_EQ(err, kSummaryNoRows);
  indexRow(cs_ac_period_end_summary, "I403|E9403|code_text:壳");
  EXPECT_FALSE(load(true, false));
  EXPECT_EQ(err, kSummaryAllShell);
  indexRow(cs_ac_period_end_summary, "I404|E9404|code_id:77|jie_0:1");
  EXPECT_FALSE(load(true, false));
  EXPECT_EQ(err, kSummaryAllShell);  // a row for an unknown account is no shell, but matches nothing
  voucher(601, 5, 2, compactWithCash(601, 5, {{1, 100, 1, 0}, {4, 100, 2, 0}}));
  EXPECT_TRUE(load(true, false)) << err;  // a voucher read is enough
}

TEST_F(ReportLoaderTest, OpeningBalancesWithoutClosedMonths) {
  openTheBook();
  reportChart();
  indexRow(cs_ac_beginbalance, "I201|E8201|code_id:1|code_sn:5001");
  bodyOf(cs_ac_beginbalance, 201, "code_id:1|money_jie:12000|money_dai:300");
  ASSERT_TRUE(load(true, false)) << err;  // no voucher needed
  EXPECT_EQ(account(req, 1)->data[0].jie, 12000);
  EXPECT_EQ(account(req, 1)->data[0].dai, 300);
  const std::vector<std::string> lines = log->On("ReportCalcLoad");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[E] lastOver=0 beginbalance fallback year=2024 workMonth=5"),
            lines.end());
}

// The opening sheet's save and the server keep an opening row in its value keys (d2 debit, d3
// credit); a book with no closed month reads its year's start from them.
TEST_F(ReportLoaderTest, OpeningBalancesInTheValueKeysTheSheetSaves) {
  openTheBook();
  reportChart();
  indexRow(cs_ac_beginbalance, "I201|E8201|code_id:1|code_sn:5001");
  bodyOf(cs_ac_beginbalance, 201, "I201|E8201|code_id:1|code_sn:5001|d2:12000");
  indexRow(cs_ac_beginbalance, "I202|E8202|code_id:4|code_sn:5004");
  bodyOf(cs_ac_beginbalance, 202, "I202|E8202|code_id:4|code_sn:5004|d3:12000|e3:7");
  ASSERT_TRUE(load(true, false)) << err;
  EXPECT_EQ(account(req, 1)->data[0].jie, 12000);
  EXPECT_EQ(account(req, 1)->data[0].dai, 0);
  EXPECT_EQ(account(req, 4)->data[0].jie, 0);
  EXPECT_EQ(account(req, 4)->data[0].dai, 12000);
}

// A year the year end opened has its openings only as index rows (no body was ever fetched):
// their amounts are the year's start all the same, not zero.
TEST_F(ReportLoaderTest, OpeningsKnownOnlyFromTheIndexAreTheYearsStart) {
  openTheBook();
  reportChart();
  indexRow(cs_ac_beginbalance, "I201|E8201|code_id:1|code_sn:5001|d2:485400");
  indexRow(cs_ac_beginbalance, "I202|E8202|code_id:4|code_sn:5004|d3:485400");
  ASSERT_TRUE(load(true, false)) << err;
  EXPECT_EQ(account(req, 1)->data[0].jie, 485400);
  EXPECT_EQ(account(req, 1)->data[0].dai, 0);
  EXPECT_EQ(account(req, 4)->data[0].jie, 0);
  EXPECT_EQ(account(req, 4)->data[0].dai, 485400);
}

TEST_F(ReportLoaderTest, FullIndexCheck) {
  openTheBook();
  reportChart();
  EXPECT_FALSE(v().periodEndSnapshotNeedFullIndex());  // nothing closed
  closes();
  EXPECT_TRUE(v().periodEndSnapshotNeedFullIndex());
  indexRow(cs_ac_period_end_summary, "I403|E9403|code_text:壳");
  EXPECT_TRUE(v().periodEndSnapshotNeedFullIndex());
  indexRow(cs_ac_period_end_summary, "I401|E9401|code_id:1|jie_0:1000");
  EXPECT_FALSE(v().periodEndSnapshotNeedFullIndex());
  indexRow(cs_ac_period_end_cashflow, "I501|E9501|flow_code:A01");
  EXPECT_TRUE(v().periodEndSnapshotNeedFullIndex());
  EXPECT_EQ(log->On("ReportCalcLoad"),
            (std::vector<std::string>{"[E] snapshot needFull lastOver=2 summary rows=0",
                                      "[E] snapshot needFull lastOver=2 summary rows=1 allShell=1",
                                      "[E] snapshot needFull lastOver=2 cashflow rows=1 allShell=1"}));
}

TEST_F(ReportLoaderTest, WorkMonthBodiesToFetch) {
  buildReportBook();
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(5, true, false), std::vector<int32_t>{606});
  voucher(608, 5, 1, "");
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(5, true, true), (std::vector<int32_t>{606, 608}));
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(5, false, false), std::vector<int32_t>{});
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(13, true, true), std::vector<int32_t>{});
  const std::vector<std::string> lines = log->On("ReportCalcLoad");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[E] docsNeedBody month=5 n=2"), lines.end());
}

TEST_F(ReportLoaderTest, UninstalledLoaderRefuses) {
  buildReportBook();
  uninstallReportCalc();
  EXPECT_FALSE(load(true, false));
  EXPECT_FALSE(v().periodEndSnapshotNeedFullIndex());
  EXPECT_TRUE(v().collectWorkMonthDocsNeedBody(5, true, false).empty());
}

TEST(ReportLoaderAmounts, JjTextsInCents) {
  struct TCase {
    const char* text;
    int64_t cents;
  };
  for (const TCase& c : std::vector<TCase>{{"1,234.56", 123456}, {"1234", 1234}, {"0.295", 30}, {"0.285", 28},
                                           {" 12.5 ", 1250}, {"-3.10", -310}, {"abc", 0}, {"", 0}})
    EXPECT_EQ(report_load::fenluAmountCents(c.text), c.cents) << c.text;
}
