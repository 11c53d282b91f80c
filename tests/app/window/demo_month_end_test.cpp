// The month end through the real program against the demo server: the month-end page shows
// the period and what stands in the way, makes the missing depreciation, closes July (结账),
// the statements and the voucher page move on with the book, and 反结账 takes it back; a carry
// typed by hand on the voucher page is kept as a system voucher; the year end is taken back from
// January while the new year is untouched, and kept once it has a voucher.
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/html_vcls.h"
#include "page/model/dom_tree.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "support/peer_process.h"
#include "demo_fixture.h"

namespace {

constexpr int kOver = 65, kShopUser = 5;
// The statement pages' rows and columns.
constexpr int kManagementRow = 6, kNetProfitRow = 14, kAssetsRow = 24, kRetainedRow = 46, kClaimsRow = 48;
constexpr int kMonthCol = 2, kYearCol = 3, kEndCol = 2, kOpeningCol = 3;
constexpr int64_t kDepreciation = 250000;  // the van's month, in cents

class DemoMonthEndTest : public DemoVoucherReportTest {
 protected:
  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // The live rows of one table of the server's state file.
  std::vector<std::string> storedRows(int scene, int book, int year) {
    std::vector<std::string> out;
    const nlohmann::json s = state();
    if (!s.is_object()) return out;
    for (const auto& t : s["tables"])
      if (t[0] == scene && t[1] == book && t[2] == year)
        for (const auto& row : t[3])
          if (!row["deleted"].get<bool>()) out.push_back(row["text"]);
    return out;
  }

  std::vector<std::string> storedVouchers(int year, const std::string& memo) {
    std::vector<std::string> out;
    for (const std::string& text : storedRows(63, kDemoBook, year))
      if (text.find(memo) != std::string::npos) out.push_back(text);
    return out;
  }

  // The months the server keeps closed, in order.
  std::vector<int> closedMonths() {
    std::vector<int> out;
    for (const std::string& text : storedRows(kOver, kDemoBook, 2024))
      if (fieldOf(text, "status:") == "1") out.push_back(std::stoi(fieldOf(text, "month:")));
    std::sort(out.begin(), out.end());
    return out;
  }

  // The sample book's work period as the server keeps it ("2024_8").
  std::string serverWorkPeriod() {
    for (const std::string& text : storedRows(kShopUser, 0, 0))
      if (fieldOf(text, "shop_id:") == std::to_string(kDemoBook)) {
        const std::string date = fieldOf(text, "date:");
        return date.substr(date.find('_') + 1);
      }
    return {};
  }

  static bool onOverPage() { return DemoCurPageName().find("over.html") != std::string::npos; }

  void openOverPage(TForm1& form) {
    OpenFromHome(form, "m_over", onOverPage, "b_close");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_loaded") == "1"; }, 20000)) << "the gap list never came";
  }

  // A statement page opened on a month; its grid once calculated.
  std::shared_ptr<TExcel> showStatement(TForm1& form, const std::string& item, const std::string& page, int month) {
    OpenFromHome(form, item, [&] { return DemoCurPageName() == page; }, "querybtn");
    if (HasFatalFailure()) return nullptr;
    std::shared_ptr<TExcel> grid = WaitForPageGrid(page, "report");
    if (!grid || !PumpUntil(StatementCalculatedOnThisVisit, 30000)) {
      ADD_FAILURE() << page << " never calculated";
      return nullptr;
    }
    const std::string before = CurPageData("done");
    TypeInto(form, "month", std::to_string(month));
    ClickElement(form, "querybtn");
    if (!PumpUntil([&] { return CurPageData("done") != before && CurPageData("shown_month") == std::to_string(month); },
                   30000)) {
      ADD_FAILURE() << page << " never showed month " << month;
      return nullptr;
    }
    return grid;
  }

  static int64_t cents(TExcel& grid, int row, int col) {
    std::string text;
    PumpUntil(
        [&] {
          text = grid.getCellSnapshotText(row, col);
          return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
        },
        20000);
    EXPECT_TRUE(!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos)
        << "row " << row << " col " << col << " holds \"" << text << "\"";
    return text.empty() || text.find_first_not_of("-0123456789") != std::string::npos ? INT64_MIN : std::stoll(text);
  }

  // July's statements: the balance sheet balances, and the year's profit on the income statement
  // is what 未分配利润 (4103, 4104 and the profit not yet carried) gained since the year began.
  void expectJulyStatementsAgree(TForm1& form, int64_t julyManagement, int64_t julyProfit, const std::string& step) {
    SCOPED_TRACE(step);
    std::shared_ptr<TExcel> income = showStatement(form, "m_income", "income.html", 7);
    ASSERT_NE(income, nullptr);
    EXPECT_EQ(cents(*income, kManagementRow, kMonthCol), julyManagement);
    EXPECT_EQ(cents(*income, kNetProfitRow, kMonthCol), julyProfit);
    const int64_t yearProfit = cents(*income, kNetProfitRow, kYearCol);
    GrabStep(form, step + "-income");
    std::shared_ptr<TExcel> sheet = showStatement(form, "m_balance", "balance_sheet.html", 7);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(cents(*sheet, kAssetsRow, kEndCol), cents(*sheet, kClaimsRow, kEndCol));
    EXPECT_EQ(cents(*sheet, kRetainedRow, kEndCol) - cents(*sheet, kRetainedRow, kOpeningCol), yearProfit);
    GrabStep(form, step + "-balance");
  }

  // July to December closed on the page, each month's depreciation made first: the page ends in
  // January 2025.
  void closeThroughDecember(TForm1& form) {
    openOverPage(form);
    ASSERT_FALSE(HasFatalFailure());
    for (int month = 7; month <= 12; ++month) {
      SCOPED_TRACE("month " + std::to_string(month));
      const std::string period = "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-01";
      // The month's gap: the van is not yet depreciated for it.
      ASSERT_TRUE(PumpUntil(
          [&] {
            return DemoInputValue("datechoose") == period &&
                   CurPageData("gap_text").find(std::to_string(month) + "月未计提折旧") != std::string::npos;
          },
          20000))
          << DemoInputValue("datechoose") << " " << CurPageData("gap_text");
      const std::string deps = std::to_string(month - 6), closes = std::to_string(month - 6);
      ClickElement(form, "b_dep");
      ASSERT_TRUE(PumpUntil([&] { return CurPageData("deps") == deps && CurPageData("gap_loaded") == "1"; }, 20000))
          << DemoTextOf("status");
      ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_text") == ""; }, 20000)) << DemoTextOf("gap_state");
      ClickElement(form, "b_close");
      // The question names the period the book goes into; December's names the new year.
      const std::string asked = AnswerAlert(form, true);
      const std::string into = month == 12 ? "账套进入新的一年 2025年1月" : "账套进入 2024年" + std::to_string(month + 1) + "月";
      EXPECT_NE(asked.find(into), std::string::npos) << asked;
      ASSERT_TRUE(PumpUntil([&] { return CurPageData("closes") == closes; }, 30000)) << DemoTextOf("status");
    }
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已结账 2024年12月，进入 2025年1月"; }, 10000))
        << DemoTextOf("status");
  }

  // The sample book entered, the month-end page open and July's depreciation made: 结账 may go.
  std::unique_ptr<TForm1> readyToCloseJuly() {
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo did not start";
      return nullptr;
    }
    std::unique_ptr<TForm1> form = OpenSignedIn();
    if (HasFatalFailure()) return nullptr;
    EnterSampleBook(*form);
    if (HasFatalFailure()) return nullptr;
    openOverPage(*form);
    if (HasFatalFailure()) return nullptr;
    ClickElement(*form, "b_dep");
    EXPECT_TRUE(PumpUntil([] { return CurPageData("deps") == "1" && CurPageData("gap_loaded") == "1"; }, 20000))
        << DemoTextOf("status");
    EXPECT_TRUE(PumpUntil([] { return CurPageData("gap_text") == ""; }, 20000)) << DemoTextOf("gap_state");
    // Asked once and declined: the server's month-end status is known before it goes away.
    ClickElement(*form, "b_close");
    EXPECT_NE(AnswerAlert(*form, false).find("确定结账 2024年7月吗"), std::string::npos) << DemoTextOf("status");
    return form;
  }

  std::string carryTypes(const std::string& memo) {
    std::string out;
    for (const nlohmann::json& row : StoredVoucherRows(memo)) {
      const std::string text = row["text"];
      const size_t body = text.find("~1|");
      if (body == std::string::npos || text.find("|M7|", body) == std::string::npos) continue;
      out += text.find("|Q1|", body) != std::string::npos ? "1" : "0";
    }
    return out;
  }
};

TEST_F(DemoMonthEndTest, JulyIsClosedOnceItsDepreciationIsMadeAndReopenedAgain) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());

  // The page shows July, closed through June, and the van's missing depreciation.
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-07-01"; }, 10000)) << DemoInputValue("datechoose");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年6月"; }, 10000)) << DemoTextOf("closed_to");
  EXPECT_EQ(DemoTextOf("period_warn"), "");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("gap_state").find("未计提折旧") != std::string::npos; }, 10000))
      << DemoTextOf("gap_state");
  EXPECT_NE(CurPageData("fa_gap_list_json").find("厢式货车 7月未计提折旧"), std::string::npos)
      << CurPageData("fa_gap_list_json");
  EXPECT_EQ(CurPageData("dep_code"), std::to_string(accountId("1602")));
  EXPECT_EQ(CurPageData("exp_code"), std::to_string(accountId("660202")));
  GrabStep(*form, "over-july");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("checks_ok") == "凭证已全部审核，借贷平衡"; }, 10000))
      << DemoTextOf("checks_ok") << DemoTextOf("blockers");
  ExpectShown(*form, "over-july", {"datechoose", "closed_to", "checks_ok", "fa_gap_list", "fa_gap_code1602",
                                   "fa_gap_expense", "b_dep", "b_close", "b_reopen"});

  // 结账 while the gap stands is refused on the page, before anything is sent.
  ClickElement(*form, "b_close");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "不能结账：请先生成本月折旧凭证"; }, 10000))
      << DemoTextOf("status");
  EXPECT_TRUE(DemoLines("close ").empty());

  // The depreciation voucher, made from the page.
  ClickElement(*form, "b_dep");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("deps") == "1"; }, 20000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已生成折旧凭证，金额 2,500.00"; }, 10000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("gap_state") == "本月固定资产折旧已计提"; }, 20000))
      << DemoTextOf("gap_state");
  EXPECT_EQ(voucherSums(accountId("1602"), 7), std::make_pair(int64_t(0), kDepreciation));

  // 结账 asks first; declined, nothing is sent.
  ClickElement(*form, "b_close");
  EXPECT_NE(AnswerAlert(*form, false).find("确定结账 2024年7月吗"), std::string::npos);
  PumpEvents(300);
  EXPECT_TRUE(DemoLines("close ").empty());
  EXPECT_EQ(CurPageData("busy"), "0");

  // 结账: the server carries July, the page moves to August.
  ClickElement(*form, "b_close");
  AnswerAlert(*form, true);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("closes") == "1"; }, 30000))
      << DemoTextOf("status") << " refused=" << CurPageData("refused");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-08-01"; }, 20000)) << DemoInputValue("datechoose");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年7月"; }, 20000)) << DemoTextOf("closed_to");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已结账 2024年7月，进入 2024年8月"; }, 10000))
      << DemoTextOf("status");
  TCashData* cache = g_cashData.load();
  EXPECT_EQ(cache->ShopByte("work_month"), 8);
  EXPECT_EQ(cache->UserByte("cur_month"), 8);
  EXPECT_TRUE(PumpUntil([] { return g_cashDataViews.load()->GetLastOverMonth() == 7; }, 20000));
  GrabStep(*form, "closed");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(serverWorkPeriod(), "2024_8");
  EXPECT_EQ(carryTypes("结转损益"), "1");
  // The carry left no profit-and-loss account with an amount in July.
  EXPECT_EQ(voucherSums(accountId("660202"), 7), std::make_pair(kDepreciation, kDepreciation));

  // The statements of July keep their lines and agree.
  expectJulyStatementsAgree(*form, kDepreciation, -kDepreciation, "closed");
  ASSERT_FALSE(HasFatalFailure());

  // The van's card counts July's depreciation on.
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  OpenFromHome(*form, "m_facard", [] { return DemoCurPageName() == "facard.html" && !DemoTextOf("v8").empty(); },
               "pdfbtn");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DemoTextOf("v7"), "47,500.00") << DemoCurPageName() << " " << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("v8"), "102,500.00");
  EXPECT_NE(CurPageData("card_text").find("累计折旧：47,500.00|净值：102,500.00"), std::string::npos)
      << CurPageData("card_text");

  // The home page and the voucher page work in August.
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("period") == "会计期间 2024年8月"; }, 10000)) << DemoTextOf("period");
  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
               "b_save");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-08-", 0) == 0; }, 20000))
      << DemoInputValue("d_date");
  GrabStep(*form, "voucher-august");

  // 反结账: the carry goes and the page is back in July.
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_reopen");
  EXPECT_NE(AnswerAlert(*form, true).find("确定反结账 2024年7月吗"), std::string::npos);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("reopens") == "1"; }, 30000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-07-01"; }, 20000)) << DemoInputValue("datechoose");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年6月"; }, 20000)) << DemoTextOf("closed_to");
  EXPECT_EQ(g_cashData.load()->ShopByte("work_month"), 7);
  // July is open again, and the page says so without being left.
  // The closed months reach the page's cache after the answer: the page may show July closed
  // for a moment, and says it is open once they have come.
  EXPECT_TRUE(PumpUntil(
      [] {
        return DemoTextOf("checks_ok") == "凭证已全部审核，借贷平衡" &&
               DemoTextOf("blockers").find("本期已结账") == std::string::npos;
      },
      20000))
      << DemoTextOf("blockers");
  GrabStep(*form, "reopened");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(serverWorkPeriod(), "2024_7");
  EXPECT_EQ(carryTypes("结转损益"), "");
  form.reset();
}

TEST_F(DemoMonthEndTest, ACarryTypedByHandIsASystemVoucherAndTheIncomeStatementStillExplainsTheProfit) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  // July's one voucher of its own: the depreciation, made on the month-end page.
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_dep");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("deps") == "1"; }, 20000)) << DemoTextOf("status");

  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
               "b_save");
  ASSERT_FALSE(HasFatalFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, "CARRY-JULY", {{"6603", "50.00", ""}, {"4103", "150.00", ""}, {"6001", "", "200.00"}});
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000)) << CurPageData("save_msg");
  // The server keeps it as July's carry-over voucher.
  EXPECT_TRUE(PumpUntil([this] { return carryTypes("CARRY-JULY") == "1"; }, 20000)) << carryTypes("CARRY-JULY");
  // The open voucher was saved as typed: voiding it is refused by the server.
  ClickElement(*form, "b_void");
  EXPECT_NE(WaitForDemo("carry void refused "), "");
  EXPECT_EQ(carryTypes("CARRY-JULY"), "1");
  EXPECT_EQ(StoredVoucherRows("CARRY-JULY").size(), 1u);
  EXPECT_EQ(StoredVoucherRows("CARRY-JULY")[0]["text"].get<std::string>().find("|H6|"), std::string::npos);
  // Opened again from the book, it is the server's system voucher: not editable, not voidable.
  TDocumentTHread& worker = *g_documentThread.load();
  const int32_t carryId = StoredVoucherRows("CARRY-JULY")[0]["id"];
  const auto openId = [&] {
    TDocumentTHread::TDocGuard g(worker);
    return worker.FDocumentData.id;
  };
  // 上一张 to the depreciation voucher and 下一张 back: the carry is read from the book again.
  for (int tries = 0; tries < 4 && openId() == carryId; ++tries) {
    ClickElement(*form, "b_prev");
    PumpUntil([&] { return openId() > 0 && openId() != carryId; }, 5000);
  }
  ASSERT_NE(openId(), carryId) << WorkerVoucherText();
  for (int tries = 0; tries < 4 && openId() != carryId; ++tries) {
    ClickElement(*form, "b_next");
    PumpUntil([&] { return openId() == carryId; }, 5000);
  }
  EXPECT_TRUE(PumpUntil(
      [&] {
        TDocumentTHread::TDocGuard g(worker);
        return worker.FDocumentData.id == carryId && worker.FDocumentData.document_type == 1;
      },
      20000))
      << WorkerVoucherText();
  EXPECT_EQ(worker.curDocumentCanEdit(), "当凭证是系统凭证，不能编辑");
  GrabStep(*form, "typed-carry");
  const size_t refusals = DemoLines("carry void refused ").size();
  ClickElement(*form, "b_void");
  // The client refuses it itself, in an alert the user closes.
  ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("alert_ok").ID.empty(); }, 20000)) << "no alert";
  EXPECT_EQ(g_html.load()->Alert().text, "当前凭证是系统凭证，不能作废");
  GrabStep(*form, "carry-void-refused");
  ClickRegion(*form, "alert_ok");
  EXPECT_TRUE(PumpUntil([] { return g_htmlVcls->getHtmlVcl("alert_ok").ID.empty(); }, 20000)) << "the alert stayed";
  EXPECT_EQ(DemoLines("carry void refused ").size(), refusals);
  EXPECT_TRUE(DemoLines("void ").empty());

  // Left out of July's income statement: the depreciation is July's loss, and the hand carry
  // moved 150.00 of profit-and-loss amounts against 4103 without changing what 未分配利润 gained.
  expectJulyStatementsAgree(*form, kDepreciation, -kDepreciation, "typed-carry");
  ASSERT_FALSE(HasFatalFailure());

  // The carry waits for its verification: the month-end page names it and does not close.
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("blockers") == "有未完成审核的凭证"; }, 20000)) << DemoTextOf("blockers");
  ClickElement(*form, "b_close");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "不能结账：有未完成审核的凭证"; }, 10000)) << DemoTextOf("status");
  GrabStep(*form, "blocked");
  EXPECT_TRUE(DemoLines("close ").empty());
  EXPECT_TRUE(DemoLines("month refused").empty());
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  form.reset();
}

// The second book has no fixed asset: its month end says so, not that the depreciation is done.
TEST_F(DemoMonthEndTest, ABookWithoutFixedAssetsSaysItHasNoneToDepreciate) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSecondSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("gap_state") == "本账套没有固定资产，不用计提折旧"; }, 20000))
      << DemoTextOf("gap_state");
  GrabStep(*form, "no-fixed-assets");
  form.reset();
}

// December's close carries the year's profit to 利润分配 and opens 2025: the page then moves
// user and book into January, and the cache switches to the new year. 反结账 there, with
// nothing done in 2025 yet, takes it back.
TEST_F(DemoMonthEndTest, TheYearEndOpensTheNextYearAndIsTakenBackFromIt) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  closeThroughDecember(*form);
  ASSERT_FALSE(HasFatalFailure());
  TCashData* cache = g_cashData.load();
  EXPECT_TRUE(PumpUntil([&] { return cache->ShopWord("work_year") == 2025 && cache->ShopByte("work_month") == 1; }, 20000))
      << cache->ShopWord("work_year") << "-" << int(cache->ShopByte("work_month"));
  EXPECT_EQ(cache->UserWord("cur_year"), 2025);
  EXPECT_EQ(cache->UserByte("cur_month"), 1);
  EXPECT_TRUE(PumpUntil([&] { return cache->FYear.load() == 2025; }, 30000)) << cache->FYear.load();
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2025-01-01"; }, 20000)) << DemoInputValue("datechoose");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "2025年尚未结账"; }, 30000)) << DemoTextOf("closed_to");
  GrabStep(*form, "new-year");
  EXPECT_EQ(serverWorkPeriod(), "2025_1");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The new year's opening is the old year's closing: 本年利润 went to 利润分配.
  int64_t retained = 0, profit = 0;
  const int32_t retainedId = accountId("410401"), profitId = accountId("4103");
  for (const std::string& text : storedRows(61, kDemoBook, 2025)) {
    const int32_t code = std::stoi(fieldOf(text, "code_id:"));
    const int64_t credit = fieldOf(text, "d3:").empty() ? 0 : std::stoll(fieldOf(text, "d3:"));
    if (code == retainedId) retained = credit;
    if (code == profitId) profit = credit;
  }
  EXPECT_EQ(profit, 0);
  EXPECT_GT(retained, 0);
  EXPECT_EQ(StoredVoucherRows("结转本年利润").size(), 1u);

  // 反结账 in January, with nothing done in 2025 yet, takes the year end back: the server drops
  // what it made of 2025, and the page brings user and book back into December 2024.
  ClickElement(*form, "b_reopen");
  EXPECT_NE(AnswerAlert(*form, true).find("确定反结账 2024年12月吗"), std::string::npos);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("reopens") == "1"; }, 60000))
      << DemoTextOf("status") << " refused=" << CurPageData("refused");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已反结账 2024年12月，回到 2024年12月"; }, 10000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return cache->FYear.load() == 2024; }, 30000)) << cache->FYear.load();
  EXPECT_TRUE(PumpUntil([&] { return cache->ShopWord("work_year") == 2024 && cache->ShopByte("work_month") == 12; }, 20000))
      << cache->ShopWord("work_year") << "-" << int(cache->ShopByte("work_month"));
  EXPECT_EQ(cache->UserWord("cur_year"), 2024);
  EXPECT_EQ(cache->UserByte("cur_month"), 12);
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-12-01"; }, 20000)) << DemoInputValue("datechoose");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年11月"; }, 30000)) << DemoTextOf("closed_to");
  EXPECT_EQ(DemoTextOf("period_warn"), "");
  GrabStep(*form, "december-reopened");
  EXPECT_EQ(serverWorkPeriod(), "2024_12");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(storedRows(60, kDemoBook, 2025).empty());
  EXPECT_TRUE(storedRows(61, kDemoBook, 2025).empty());
  EXPECT_TRUE(StoredVoucherRows("结转本年利润").empty());

  // The voucher page works in December 2024 again.
  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
               "b_save");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-12-", 0) == 0; }, 20000))
      << DemoInputValue("d_date");
  GrabStep(*form, "voucher-december");
  form.reset();
}

// A voucher of January 2025 keeps the year end: 反结账 is refused with the reason, and nothing
// moves.
TEST_F(DemoMonthEndTest, DecemberStaysClosedOnceTheNewYearHasAVoucher) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  closeThroughDecember(*form);
  ASSERT_FALSE(HasFatalFailure());
  TCashData* cache = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return cache->FYear.load() == 2025; }, 30000)) << cache->FYear.load();

  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
               "b_save");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2025-01-", 0) == 0; }, 20000))
      << DemoInputValue("d_date");
  EnterTwoLines(*form, "NEW-YEAR", "1001", "6001", "80.00", 8000);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000)) << CurPageData("save_msg");
  ASSERT_TRUE(PumpUntil([this] { return !storedVouchers(2025, "NEW-YEAR").empty(); }, 20000)) << "never stored";

  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_reopen");
  AnswerAlert(*form, true);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("refused") == "1"; }, 30000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil(
      [] { return DemoTextOf("status") == "2025年已有凭证（1张），不能反结账 2024年12月；请先删除2025年的凭证"; }, 10000))
      << DemoTextOf("status");
  GrabStep(*form, "reopen-refused");
  EXPECT_EQ(serverWorkPeriod(), "2025_1");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_FALSE(storedRows(60, kDemoBook, 2025).empty());
  EXPECT_EQ(storedVouchers(2025, "NEW-YEAR").size(), 1u);
  EXPECT_EQ(StoredVoucherRows("结转本年利润").size(), 1u);
  EXPECT_EQ(cache->FYear.load(), 2025);
  EXPECT_EQ(cache->UserWord("cur_year"), 2025);
  EXPECT_EQ(DemoInputValue("datechoose"), "2025-01-01");
  form.reset();
}

}  // namespace

namespace {

// The server dies while it closes July: the page does not wait for an answer that cannot come.
// It says so, reads back what the server did once it is there again, and 结账 works on.
TEST_F(DemoMonthEndTest, AClosingWhoseServerDiesBeforeDoingItEndsInAMessageAndClosesAgain) {
  std::unique_ptr<TForm1> form = readyToCloseJuly();
  ASSERT_TRUE(form && !HasFatalFailure());
  // Frozen before it reads the call, then killed with no time to do anything.
  ASSERT_EQ(kill(demo_->Pid(), SIGSTOP), 0);
  ClickElement(*form, "b_close");
  AnswerAlert(*form, true);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "正在结账 2024年7月 ..."; }, 10000)) << DemoTextOf("status");
  ASSERT_EQ(kill(demo_->Pid(), SIGKILL), 0);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("result") == "lost"; }, 30000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("连接中断，没有收到服务器的回答") != std::string::npos; },
                        10000))
      << DemoTextOf("status");
  EXPECT_EQ(CurPageData("busy"), "0");
  GrabStep(*form, "lost");

  ASSERT_TRUE(StartDemo());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("result") == "readback"; }, 60000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "服务器没有结账 2024年7月，可以再结账"; }, 10000))
      << DemoTextOf("status");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(DemoTextOf("closed_to"), "已结账至 2024年6月");

  ClickElement(*form, "b_close");
  AnswerAlert(*form, true);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("closes") == "1"; }, 30000)) << DemoTextOf("status");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-08-01"; }, 20000)) << DemoInputValue("datechoose");
  form.reset();
}

// The server closes July and dies before it answers: started again, the page reads back that
// July is closed, with its carry, and moves on to August; a second 结账 is not needed.
TEST_F(DemoMonthEndTest, AClosingWhoseServerDiesAfterDoingItIsReadBackAsClosed) {
  std::unique_ptr<TForm1> form = readyToCloseJuly();
  ASSERT_TRUE(form && !HasFatalFailure());
  DemoCommand("dieafter acwork/closeMonth");
  ClickElement(*form, "b_close");
  AnswerAlert(*form, true);
  ASSERT_FALSE(WaitForDemo("died before answering", 30000).empty()) << DemoTextOf("status");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("result") == "lost"; }, 30000)) << DemoTextOf("status");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  GrabStep(*form, "lost");

  ASSERT_TRUE(StartDemo());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("result") == "readback"; }, 60000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "服务器已经结账 2024年7月，结转损益凭证已生成，进入 2024年8月"; },
                        10000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年7月"; }, 20000)) << DemoTextOf("closed_to");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-08-01"; }, 20000)) << DemoInputValue("datechoose");
  EXPECT_EQ(g_cashData.load()->ShopByte("work_month"), 8);
  EXPECT_EQ(CurPageData("busy"), "0");
  GrabStep(*form, "readback");
  // Closed once, with one carry: nothing was done twice.
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(serverWorkPeriod(), "2024_8");
  EXPECT_EQ(carryTypes("结转损益"), "1");
  form.reset();
}

}  // namespace

namespace {

bool ClientConnected() {
  std::shared_ptr<TWinClient> client = getWinClient();
  return client && client->connected();
}

// Another client of the book closes July, then reopens it, each time while this client is cut
// off from the server with a page open: the voucher page, then the month-end page. Back online,
// the month-end page shows which months are closed, as the server keeps them (the open one
// without being left), and a new voucher on the voucher page is dated and stored in the book's
// work month, not refused as one of a closed month.
TEST_F(DemoMonthEndTest, AMonthClosedOrReopenedElsewhereWhileAwayIsShownOnceBackOnline) {
  ASSERT_TRUE(StartDemo());
  // The other client is there first: the server's "close" then cuts this client's connection,
  // the newest.
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_dep");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("deps") == "1" && CurPageData("gap_loaded") == "1"; }, 20000))
      << DemoTextOf("status");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年6月"; }, 30000)) << DemoTextOf("closed_to");

  struct TRound {
    const char* act;
    bool awayOnOverPage;
    std::vector<int> closed;
    const char* date;
    const char* closedTo;
    int workMonth;
    int64_t cents;
  };
  const TRound rounds[] = {{"close", false, {1, 2, 3, 4, 5, 6, 7}, "2024-08-", "已结账至 2024年7月", 8, 12300},
                           {"reopen", true, {1, 2, 3, 4, 5, 6}, "2024-07-", "已结账至 2024年6月", 7, 45600}};
  const auto openVoucherPage = [&] {
    OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
                 "b_save");
  };
  // A new voucher on the voucher page: dated and stored in the work month.
  const auto storeVoucher = [&](const TRound& r) {
    const std::string memo = std::string("AWAY-") + r.act;
    EnterTwoLines(*form, memo, "1001", "6001", money(r.cents), r.cents);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DemoInputValue("d_date").rfind(r.date, 0), 0u) << DemoInputValue("d_date");
    GrabStep(*form, std::string("voucher-") + r.act);
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1; }, 30000))
        << CurPageData("save_msg") << " " << WorkerVoucherText();
    const std::string stored = StoredVoucherRows(memo)[0]["text"];
    EXPECT_NE(stored.find("|M" + std::to_string(r.workMonth) + "|"), std::string::npos) << stored;
  };
  for (const TRound& r : rounds) {
    SCOPED_TRACE(r.act);
    if (r.awayOnOverPage) openOverPage(*form);
    else openVoucherPage();
    ASSERT_FALSE(HasFatalFailure());
    DemoCommand("listen off");
    DemoCommand("close");
    ASSERT_TRUE(PumpUntil([] { return !ClientConnected(); }, 30000)) << "still connected";
    other.Send(std::string(r.act) + " 2024 7");
    const std::string answer = other.WaitFor("answer ", 30000);
    ASSERT_EQ(answer.rfind("answer 200", 0), 0u) << answer;
    ASSERT_EQ(closedMonths(), r.closed);
    DemoCommand("listen on");
    ASSERT_TRUE(PumpUntil([] { return ClientConnected(); }, 30000)) << "never connected again";
    EXPECT_TRUE(PumpUntil([&] { return g_cashData.load()->ShopByte("work_month") == r.workMonth; }, 30000))
        << int(g_cashData.load()->ShopByte("work_month"));
    EXPECT_TRUE(PumpUntil([&] { return g_cashDataViews.load()->GetLastOverMonth() == r.closed.back(); }, 30000))
        << int(g_cashDataViews.load()->GetLastOverMonth());

    if (!r.awayOnOverPage) {
      storeVoucher(r);  // on the page that was open
      ASSERT_FALSE(HasFatalFailure());
      openOverPage(*form);
      ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == r.closedTo; }, 20000)) << DemoTextOf("closed_to");
    EXPECT_TRUE(PumpUntil([&] { return DemoInputValue("datechoose") == std::string(r.date) + "01"; }, 20000))
        << DemoInputValue("datechoose");
    EXPECT_EQ(DemoTextOf("period_warn"), "");
    GrabStep(*form, std::string("over-") + r.act);
    if (r.awayOnOverPage) {
      openVoucherPage();
      ASSERT_FALSE(HasFatalFailure());
      storeVoucher(r);
      ASSERT_FALSE(HasFatalFailure());
    }
  }
  EXPECT_TRUE(DemoLines("month refused").empty());
  form.reset();
}

}  // namespace

namespace {

// 结账 and 反结账 while the server is away: stopped before the click, so the call cannot go out,
// or frozen when it goes and killed before reading it, the user perhaps leaving the page and
// coming back meanwhile. Each way the page says so within seconds, its buttons ask again, and
// once the server is back the page shows what the server did with July (nothing), as its state
// file holds it; the real 结账 and 反结账 then go through.
TEST_F(DemoMonthEndTest, AClosingOrReopeningWhileTheServerIsAwayEndsInAMessageAndIsReadBack) {
  std::unique_ptr<TForm1> form = readyToCloseJuly();
  ASSERT_TRUE(form && !HasFatalFailure());
  const std::vector<int> open = {1, 2, 3, 4, 5, 6}, closed = {1, 2, 3, 4, 5, 6, 7};
  enum TAway { kStopped, kKilled, kLeftThenKilled };
  struct TCase {
    const char* button;
    const char* act;
    TAway away;  // stopped before the click, or frozen before it and killed after it (or after the return)
    const char* reason;
    const std::vector<int>& months;  // what the server keeps closed all along
    const char* closedTo;
  };
  const TCase cases[] = {
      {"b_close", "结账", kStopped, "连接中断，请求没有发出", open, "已结账至 2024年6月"},
      {"b_close", "结账", kKilled, "连接中断，没有收到服务器的回答", open, "已结账至 2024年6月"},
      {"b_close", "结账", kLeftThenKilled, "离开本页时还没有收到服务器的回答", open, "已结账至 2024年6月"},
      {"b_reopen", "反结账", kStopped, "连接中断，请求没有发出", closed, "已结账至 2024年7月"},
      {"b_reopen", "反结账", kKilled, "连接中断，没有收到服务器的回答", closed, "已结账至 2024年7月"},
  };
  int closes = 0;
  for (const TCase& c : cases) {
    const std::string act = c.act, step = act + "-" + std::to_string(int(c.away));
    SCOPED_TRACE(step);
    if (closedMonths() != c.months) {  // July closed for real before it is reopened
      ClickElement(*form, "b_close");
      AnswerAlert(*form, true);
      ASSERT_TRUE(PumpUntil([&] { return CurPageData("closes") == std::to_string(closes + 1); }, 30000))
          << DemoTextOf("status");
      ++closes;
      ASSERT_EQ(closedMonths(), c.months);
    }
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == c.closedTo; }, 20000)) << DemoTextOf("closed_to");
    const std::string asked = "确定" + act + " 2024年7月吗";
    if (c.away == kStopped) {
      StopDemo();
      ASSERT_TRUE(PumpUntil([] { return !ClientConnected(); }, 30000)) << "still connected";
    } else {
      ASSERT_EQ(kill(demo_->Pid(), SIGSTOP), 0);
    }
    ClickElement(*form, c.button);
    EXPECT_NE(AnswerAlert(*form, true).find(asked), std::string::npos);
    if (c.away != kStopped)
      EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == "正在" + act + " 2024年7月 ..."; }, 10000))
          << DemoTextOf("status");
    if (c.away == kKilled) ASSERT_EQ(kill(demo_->Pid(), SIGKILL), 0);
    if (c.away == kLeftThenKilled) {
      ClickElement(*form, "backbtn");
      ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
      OpenFromHome(*form, "m_over", onOverPage, "b_close");
      ASSERT_FALSE(HasFatalFailure());
    }
    // Without the server's answer: the reason, what comes next, and the page free again.
    const std::string lost = act + " 2024年7月：" + c.reason + "。连接恢复后读回服务器上的结果 ...";
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("status") == lost; }, 15000)) << DemoTextOf("status");
    EXPECT_EQ(CurPageData("result"), "lost");
    EXPECT_EQ(CurPageData("busy"), "0");
    GrabStep(*form, step);
    if (c.away == kLeftThenKilled) ASSERT_EQ(kill(demo_->Pid(), SIGKILL), 0);
    ClickElement(*form, c.button);
    EXPECT_NE(AnswerAlert(*form, false).find(asked), std::string::npos) << DemoTextOf("status");

    ASSERT_TRUE(StartDemo());
    ASSERT_TRUE(PumpUntil([] { return CurPageData("result") == "readback"; }, 60000)) << DemoTextOf("status");
    const std::string readBack = "服务器没有" + act + " 2024年7月，可以再" + act;
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == readBack; }, 10000)) << DemoTextOf("status");
    EXPECT_EQ(closedMonths(), c.months);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == c.closedTo; }, 20000)) << DemoTextOf("closed_to");
    GrabStep(*form, step + "-readback");
  }
  ClickElement(*form, "b_reopen");
  EXPECT_NE(AnswerAlert(*form, true).find("确定反结账 2024年7月吗"), std::string::npos);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("reopens") == "1"; }, 30000)) << DemoTextOf("status");
  EXPECT_EQ(closedMonths(), open);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("closed_to") == "已结账至 2024年6月"; }, 20000)) << DemoTextOf("closed_to");
  form.reset();
}

// The password changed elsewhere ends every session, so this client, cut off, is back on a
// connection nobody signed in on: the server refuses its 结账 with "请先登录". The page shows
// that at once and is free again, rather than waiting for an answer that has come.
TEST_F(DemoMonthEndTest, AClosingRefusedToAClientNotSignedInAgainShowsTheServersReason) {
  std::unique_ptr<TForm1> form = readyToCloseJuly();
  ASSERT_TRUE(form && !HasFatalFailure());
  DemoCommand("password demo qh-elsewhere-2024");
  DemoCommand("close");
  ASSERT_TRUE(PumpUntil([&] { return !DemoLines("resume demo refused").empty(); }, 60000))
      << "the client never came back";
  ASSERT_TRUE(PumpUntil([] { return ClientConnected(); }, 30000));
  ClickElement(*form, "b_close");
  EXPECT_NE(AnswerAlert(*form, true).find("确定结账 2024年7月吗"), std::string::npos);
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("status") == "请先登录"; }, 15000)) << DemoTextOf("status");
  EXPECT_FALSE(DemoLines("refused acwork/closeMonth 请先登录").empty());
  EXPECT_EQ(CurPageData("result"), "refused");
  EXPECT_EQ(CurPageData("busy"), "0");
  GrabStep(*form, "refused");
  EXPECT_EQ(closedMonths(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ClickElement(*form, "b_close");
  EXPECT_NE(AnswerAlert(*form, false).find("确定结账 2024年7月吗"), std::string::npos) << DemoTextOf("status");
  form.reset();
}

}  // namespace

namespace {

// 结账, 反结账 and the year end, each with its answer lost at one moment: the server frozen and
// killed before it stored anything, killed after storing and before answering, killed right after
// its answer (nothing the page asks then is served), or stopped once the page took the answer.
// Back again, the server's push of the book's period and the
// page's read back both reach the client, in either order; the client ends in the server's period
// each time, never a month beyond it, and the page shows the server's closed months and the
// period's depreciation. A program started again over a home left with a period the server's
// book is not in takes the server's at sign-in; 结账 then goes on.
TEST_F(DemoMonthEndTest, ACloseReopeningOrYearEndWhoseAnswerIsLostLeavesTheClientInTheServersPeriod) {
  ASSERT_TRUE(StartDemo());
  {
    // July to October closed by another client: the book starts in November.
    TPeerProcess other("../demo/second_client.py", {});
    other.Send("connect " + std::to_string(port_));
    ASSERT_FALSE(other.WaitFor("connected", 20000).empty());
    for (int month = 7; month <= 10; ++month)
      for (const char* act : {"depreciate", "close"}) {
        other.Send(std::string(act) + " 2024 " + std::to_string(month));
        const std::string answer = other.WaitFor("answer ", 30000);
        ASSERT_EQ(answer.rfind("answer 200", 0), 0u) << act << " " << month << ": " << answer;
      }
  }
  ASSERT_EQ(serverWorkPeriod(), "2024_11");
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  TCashData* cache = g_cashData.load();

  enum TLoss { kNotStored, kStoredUnanswered, kAnsweredThenDied, kAnsweredThenStopped };
  const std::string gapOpen = "本月有未计提折旧的固定资产，请选择科目后生成折旧凭证", gapMade = "本月固定资产折旧已计提";
  struct TRow {
    const char* button;
    const char* act;
    int month;  // of 2024, closed or reopened
    TLoss loss;
    bool depreciateFirst;
    int year, workMonth;  // the server's period after it
    const char* closedTo;
    const std::string& gapState;
  };
  const TRow rows[] = {
      {"b_close", "结账", 11, kStoredUnanswered, true, 2024, 12, "已结账至 2024年11月", gapOpen},
      {"b_close", "结账", 12, kNotStored, true, 2024, 12, "已结账至 2024年11月", gapMade},
      {"b_close", "结账", 12, kStoredUnanswered, false, 2025, 1, "2025年尚未结账", gapOpen},
      {"b_reopen", "反结账", 12, kStoredUnanswered, false, 2024, 12, "已结账至 2024年11月", gapMade},
      {"b_close", "结账", 12, kAnsweredThenDied, false, 2025, 1, "2025年尚未结账", gapOpen},
      {"b_reopen", "反结账", 12, kAnsweredThenStopped, false, 2024, 12, "已结账至 2024年11月", gapMade},
  };
  const auto inPeriod = [&](int year, int month) {
    return cache->ShopWord("work_year") == year && cache->ShopByte("work_month") == month &&
           cache->UserWord("cur_year") == year && cache->UserByte("cur_month") == month && cache->FYear.load() == year;
  };
  const auto periodText = [&] {
    return std::to_string(cache->ShopWord("work_year")) + "-" + std::to_string(cache->ShopByte("work_month")) + " user " +
           std::to_string(cache->UserWord("cur_year")) + "-" + std::to_string(cache->UserByte("cur_month")) + " cache " +
           std::to_string(cache->FYear.load());
  };
  int deps = 0;
  for (const TRow& r : rows) {
    const std::string step = std::string(r.act) + "-" + std::to_string(r.month) + "-" + std::to_string(int(r.loss));
    SCOPED_TRACE(step);
    if (r.depreciateFirst) {
      ClickElement(*form, "b_dep");
      ++deps;
      ASSERT_TRUE(PumpUntil([&] { return CurPageData("deps") == std::to_string(deps) && CurPageData("gap_loaded") == "1"; },
                            20000))
          << DemoTextOf("status");
      ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_text") == ""; }, 20000)) << DemoTextOf("gap_state");
    }
    const bool close = std::string(r.button) == "b_close";
    const std::string call = close ? "acwork/closeMonth" : "acwork/reopenMonth";
    if (r.loss == kNotStored) ASSERT_EQ(kill(demo_->Pid(), SIGSTOP), 0);
    if (r.loss == kStoredUnanswered) DemoCommand("dieafter " + call);
    if (r.loss == kAnsweredThenDied) DemoCommand("dieanswered " + call);
    // A read back of a lost answer counts as the page's own close or reopening.
    const std::string counter = close ? "closes" : "reopens", before = CurPageData(counter);
    ClickElement(*form, r.button);
    EXPECT_NE(AnswerAlert(*form, true).find("2024年" + std::to_string(r.month) + "月吗"), std::string::npos);
    if (r.loss == kNotStored) {
      EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status").rfind("正在" + std::string(r.act), 0) == 0; }, 10000))
          << DemoTextOf("status");
      ASSERT_EQ(kill(demo_->Pid(), SIGKILL), 0);
    }
    if (r.loss == kStoredUnanswered) ASSERT_FALSE(WaitForDemo("died before answering", 30000).empty()) << DemoTextOf("status");
    if (r.loss == kAnsweredThenDied) {
      ASSERT_FALSE(WaitForDemo("died after answering", 30000).empty()) << DemoTextOf("status");
      ASSERT_TRUE(PumpUntil([&] { return CurPageData(counter) != before; }, 30000)) << DemoTextOf("status");
    } else if (r.loss == kAnsweredThenStopped) {
      ASSERT_TRUE(PumpUntil([&] { return CurPageData(counter) != before; }, 60000)) << DemoTextOf("status");
      StopDemo();
    } else {
      ASSERT_TRUE(PumpUntil([] { return CurPageData("result") == "lost"; }, 30000)) << DemoTextOf("status");
    }
    ASSERT_TRUE(StartDemo());
    char period[16];
    std::snprintf(period, sizeof period, "%d_%d", r.year, r.workMonth);
    ASSERT_EQ(serverWorkPeriod(), period);
    char date[16];
    std::snprintf(date, sizeof date, "%d-%02d-01", r.year, r.workMonth);
    EXPECT_TRUE(PumpUntil(
        [&] {
          return inPeriod(r.year, r.workMonth) && CurPageData("busy") == "0" && CurPageData("result") != "lost" &&
                 DemoInputValue("datechoose") == date;
        },
        60000))
        << periodText() << " result=" << CurPageData("result") << " " << DemoTextOf("status");
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == r.closedTo; }, 30000)) << DemoTextOf("closed_to");
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("gap_state") == r.gapState; }, 30000)) << DemoTextOf("gap_state");
    // The push and the read back may come in either order, the later one a little after: neither
    // moves the client on from the server's period.
    EXPECT_FALSE(PumpUntil([&] { return !inPeriod(r.year, r.workMonth); }, 3000)) << periodText();
    EXPECT_EQ(DemoTextOf("period_warn"), "");
    GrabStep(*form, step);
  }

  // An earlier version left a period the book is not in on this client's disk: signed in again,
  // the client has the server's, and December closes.
  cache->ShopSetValue({"work_year", "work_month"}, {"2025", "2"}, false);
  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  cache = g_cashData.load();
  EXPECT_TRUE(PumpUntil([&] { return inPeriod(2024, 12); }, 30000)) << periodText();
  openOverPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-12-01"; }, 20000)) << DemoInputValue("datechoose");
  const std::string closes = CurPageData("closes");
  ClickElement(*form, "b_close");
  EXPECT_NE(AnswerAlert(*form, true).find("确定结账 2024年12月吗"), std::string::npos) << DemoTextOf("status");
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("closes") != closes; }, 60000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return inPeriod(2025, 1); }, 30000)) << periodText();
  EXPECT_FALSE(PumpUntil([&] { return !inPeriod(2025, 1); }, 2000)) << periodText();
  EXPECT_EQ(serverWorkPeriod(), "2025_1");
  form.reset();
}

}  // namespace
