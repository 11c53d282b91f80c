// The demo's ledger pages through the real program: the demo user enters the sample book, a
// voucher added to the server's book is found in the list by its memo, in its account's subledger
// and its PDF, in the general ledger and in the trial balance; the opening balances show the
// book's, check that they balance and keep an edit on the server. Expected amounts come from the
// server's state file, never from the client.
#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/cash_engine.h"
#include "cache/views/balance_stage.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kMemo = "演示收款DM88";
constexpr const char* kMemoWord = "DM88";  // typed: the test keyboard has no Chinese
constexpr int64_t kAmount = 123456;  // 1,234.56 in hundredths
constexpr int kVoucherId = 5001;

class DemoLedgerPagesTest : public DemoWindowTest {
 protected:
  // The opening-balance page's model, as the program's entry makes it.
  void SetUp() override {
    DemoWindowTest::SetUp();
    CreateAcBeginDraft();
    CreateAcBalance();
    InstallBeginNewATextHook();
  }
  void TearDown() override {
    DemoWindowTest::TearDown();
    setBeginNewATextHook(nullptr);
    FreeAcBalance();
    FreeAcBeginDraft();
  }

  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // The memo's voucher of cash against sales, added to the server's book for June.
  void addVoucher(int cash, int income) {
    const std::string amount = std::to_string(kAmount);
    demo_->Send("row 63 1 2024 month:6|~1|I" + std::to_string(kVoucherId) + "|M6|V1|Y2024|@1|*99|+2024-06-29|$" +
                amount + "|>G" + kMemo + "|J" + amount + "|R" + std::to_string(cash) + "|>G" + kMemo + "|J" +
                amount + "|R" + std::to_string(income) + "|Z");
    demo_->Send("posts");
    ASSERT_NE(WaitForDemo("posts "), "");
  }

  // The opening rows of the server's sample book: account id to its debit and credit in hundredths.
  std::map<int, std::pair<int64_t, int64_t>> openings() {
    std::map<int, std::pair<int64_t, int64_t>> out;
    const auto field = [](const std::string& text, const std::string& key) -> int64_t {
      const size_t at = text.find("|" + key + ":");
      return at == std::string::npos ? 0 : std::stoll(text.substr(at + key.size() + 2));
    };
    const nlohmann::json book = state();
    for (const auto& t : book["tables"])
      if (t[0] == 61 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (!row["deleted"]) {
            const std::string text = row["text"];
            out[int(field(text, "code_id"))] = {field(text, "d2"), field(text, "d3")};
          }
    return out;
  }

  // The code of an account id in the server's state file.
  std::string accountCode(int id) {
    const nlohmann::json book = state();
    for (const auto& t : book["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == id) {
            const std::string text = row["text"];
            const size_t at = text.find("|C");
            return text.substr(at + 2, text.find('|', at + 2) - at - 2);
          }
    return "";
  }
  // The demo user's membership arrives, then the book is entered as the book list does it; true
  // once the accounts, the added voucher and the ledger rows of its account are cached.
  bool enterBook(int account, bool withVoucher = true) {
    TCashData* engine = g_cashData.load();
    if (!engine) return false;
    engine->updateShopUserCashDataFromServer();
    if (!PumpUntil([&] { return engine->getCashIndexExByID(cs_shop_user, 1, true).d.base.id == 1; }, 20000))
      return false;
    engine->UserInBook(1, 2024);
    engine->setShopAndYear(1, 2024);
    const bool arrived = PumpUntil(
        [&] {
          return engine->getCashIndexExByID(cs_ac_code, account, true).d.base.id == account &&
                 (!withVoucher ||
                  engine->getCashIndexExByID(cs_ac_document_main, kVoucherId, true).d.base.id == kVoucherId) &&
                 engine->getCashIndexExByID(cs_ac_subledger, 100000, true).d.base.id != 0;
        },
        30000);
    // The working period the book list sets on entry (the pages' year 0 reads it); set only once
    // the book is open, since a year change switches the open book's year.
    if (arrived) engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, {"2024", "7"});
    return arrived;
  }

  // Opens a demo page and waits until its title is drawn and its grid is bound.
  std::shared_ptr<TExcel> openPage(TForm1& form, const std::string& page, const std::string& grid) {
    g_html.load()->nativeToHtml(page);
    // The grid is bound under the page's name only once the page replaced the last one, whose
    // title and button look the same.
    std::shared_ptr<TExcel> bound = WaitForPageGrid(page, grid);
    EXPECT_TRUE(WaitUntilDrawn(form, "title", kDemoGreen)) << page << " was never drawn";
    EXPECT_TRUE(WaitUntilDrawn(form, "backbtn", kDemoGreen)) << page;
    return bound;
  }

  // Pumps until `done`, reading the grid's drawn cells on every turn: a money column (by its
  // title) holding a bare integer shows the rows' hundredths before the page's money form. The
  // first such cell, as "row N 借方 83523065", or "" when none was ever drawn.
  std::string rawMoneyWhile(TExcel& grid, const std::function<bool()>& done) {
    std::string raw;
    EXPECT_TRUE(PumpUntil(
        [&] {
          if (raw.empty()) raw = rawMoneyCell(grid);
          return done();
        },
        60000))
        << "the list never came: " << DemoTextOf("status");
    return raw;
  }
  // The drawn texts of the money columns (by their titles), each as "row N 借方 text".
  static std::vector<std::pair<std::string, std::string>> moneyCells(TExcel& grid) {
    std::vector<std::pair<std::string, std::string>> out;
    const int header = grid.getLayuiHeaderRowCount();
    for (int col = 1; col <= grid.Cols(); ++col) {
      const std::string title = header > 0 ? grid.getCellSnapshotText(header, col) : "";
      if (title != "借方" && title != "贷方" && title != "余额") continue;
      for (int row = header + 1; row <= grid.Rows(); ++row)
        out.push_back({"row " + std::to_string(row) + " " + title, grid.getCellSnapshotText(row, col)});
    }
    return out;
  }
  static std::string rawMoneyCell(TExcel& grid) {
    for (const auto& [where, text] : moneyCells(grid)) {
      const size_t from = text.rfind('-', 0) == 0 ? 1 : 0;
      // A zero reads the same in hundredths and in yuan.
      if (text.size() > from && text.find_first_not_of("0123456789", from) == std::string::npos &&
          text.find_first_not_of('0', from) != std::string::npos)
        return where + " " + text;
    }
    return "";
  }
  // Every drawn cell of the grid's shown rows holds its row's text: the last list is on screen.
  static bool drawnAsShown(TExcel& grid) {
    const int header = grid.getLayuiHeaderRowCount(), rows = grid.getLayuiShowListCount();
    if (rows < 1 || grid.Rows() < header + rows) return false;
    for (int col = 1; col <= grid.Cols(); ++col) {
      const std::string field = grid.getLayuiColFieldByCol(col);
      if (field.empty()) continue;
      for (int i = 0; i < rows; ++i)
        if (grid.getCellSnapshotText(header + 1 + i, col) != grid.getLayuiFieldValueFromShowListRow(i, field, ""))
          return false;
    }
    return true;
  }
};

TEST_F(DemoLedgerPagesTest, AnAddedVoucherIsFoundInTheListAndCountedInTheTrialBalance) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  const int cash = accountId("1001"), income = accountId("6001");
  ASSERT_GT(cash, 0);
  ASSERT_GT(income, 0);
  const std::string amount = std::to_string(kAmount);
  addVoucher(cash, income);
  if (HasFatalFailure()) return;

  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(enterBook(cash)) << "the sample book never arrived: shop user "
                               << g_cashData.load()->getCashIndexExByID(cs_shop_user, 1, true).d.base.id << " account "
                               << g_cashData.load()->getCashIndexExByID(cs_ac_code, cash, true).d.base.id << " voucher "
                               << g_cashData.load()->getCashIndexExByID(cs_ac_document_main, kVoucherId, true).d.base.id
                               << " ledger "
                               << g_cashData.load()->getCashIndexExByID(cs_ac_subledger, 100000, true).d.base.id;

  // The voucher list: a memo query finds the voucher, its debit line with the amount.
  std::shared_ptr<TExcel> list = openPage(*form, "vlist.html", "vouchers");
  ASSERT_NE(list, nullptr) << "the voucher list bound no grid";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, 30000))
      << "the list never showed the book's vouchers";
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen));
  GrabStep(*form, "voucher-list-loaded");
  TypeInto(*form, "memo", kMemoWord);
  if (HasFatalFailure()) return;
  ClickElement(*form, "querybtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("first_memo") == kMemo; }, 30000))
      << "rows=" << CurPageData("rows") << " first=" << CurPageData("first_memo");
  // Every row the query keeps is the voucher's, and its debit line carries the amount in yuan:
  // a money column shows its text as yuan, so the page turns the lines' hundredths into yuan.
  EXPECT_EQ(rowsWith(*list, "memo", kMemo).size(), size_t(list->getLayuiDataListCount()));
  EXPECT_EQ(rowsWith(*list, "jie", "1234.56").size(), 1u);
  EXPECT_EQ(rowsWith(*list, "dai", "1234.56").size(), 1u);
  grabAndCheck(*form, "voucher-list", "vouchers");
  list.reset();

  // The trial balance opens on the book's work month: cash's debits of July alone.
  std::shared_ptr<TExcel> trial = openPage(*form, "trial.html", "trial");
  ASSERT_NE(trial, nullptr) << "the trial balance bound no grid";
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*trial, "code", "1001").empty(); }, 30000)) << CurPageData("rows");
  EXPECT_EQ(DemoInputValue("month_from"), "7");
  EXPECT_EQ(DemoInputValue("month_to"), "7");
  EXPECT_FALSE(DemoLines("trial book=1 year=2024 months=7-7").empty());
  const auto [julyDebit, julyCredit] = voucherSums(cash, 7);
  int row = rowsWith(*trial, "code", "1001")[0];
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "jie"), money(julyDebit));
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "dai"), money(julyCredit));

  // The year asked for: cash's debits are the book's own sum, June's voucher included.
  const auto [debit, credit] = voucherSums(cash);
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen));
  TypeInto(*form, "month_from", "1");
  TypeInto(*form, "month_to", "12");
  if (HasFatalFailure()) return;
  ClickElement(*form, "querybtn");
  ASSERT_TRUE(PumpUntil([&] { return !DemoLines("trial book=1 year=2024 months=1-12").empty(); }, 20000))
      << DemoInputValue("month_from") << "-" << DemoInputValue("month_to") << "; the server's last query: "
      << DemoLines("trial ").back();
  ASSERT_TRUE(PumpUntil(
      [&] {
        const std::vector<int> rows = rowsWith(*trial, "code", "1001");
        return !rows.empty() && trial->getLayuiFieldValueFromDataListRow(rows[0], "jie") == money(debit);
      },
      30000))
      << CurPageData("rows");
  row = rowsWith(*trial, "code", "1001")[0];
  EXPECT_GT(debit, kAmount);
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "jie"), money(debit));
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "dai"), money(credit));
  ASSERT_EQ(rowsWith(*trial, "title", "合计").size(), 1u);
  const int totals = rowsWith(*trial, "title", "合计")[0];
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(totals, "jie"), trial->getLayuiFieldValueFromDataListRow(totals, "dai"));
  grabAndCheck(*form, "trial-balance", "trial");
  trial.reset();

  form.reset();
}

TEST_F(DemoLedgerPagesTest, ATypedAccountsSubledgerShowsTheVoucherAndPrintsItToPdfAndTheGeneralLedgerCountsIt) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  const int cash = accountId("1001"), income = accountId("6001");
  ASSERT_GT(cash, 0);
  ASSERT_GT(income, 0);
  addVoucher(cash, income);
  if (HasFatalFailure()) return;
  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(enterBook(cash)) << "the sample book never arrived";

  // The subledger opens on cash for the year; sales for June is asked for by typing.
  std::shared_ptr<TExcel> ledger = openPage(*form, "subledger.html", "ledger");
  ASSERT_NE(ledger, nullptr) << "the subledger bound no grid";
  // "shown" counts the lists the page has finished showing, money texts written.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "1"; }, 30000))
      << "cash's year was never shown: rows=" << CurPageData("rows") << " code_id=" << CurPageData("code_id");
  EXPECT_EQ(CurPageData("code_id"), std::to_string(cash));
  EXPECT_GT(ledger->getLayuiShowListCount(), 2);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("code_title").rfind("1001 ", 0) == 0; }, 5000)) << DemoTextOf("code_title");
  ExpectShown(*form, "subledger", {"code", "month", "showbtn", "pdfbtn", "ledger"});
  ASSERT_TRUE(WaitUntilDrawn(*form, "showbtn", kDemoGreen));
  TypeInto(*form, "code", "6001");
  if (HasFatalFailure()) return;
  TypeInto(*form, "month", "6");
  if (HasFatalFailure()) return;
  ClickElement(*form, "showbtn");
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("shown") == "2"; }, 30000))
      << "rows=" << CurPageData("rows") << " code_id=" << CurPageData("code_id")
      << " month=" << CurPageData("view_month");
  EXPECT_EQ(CurPageData("code_id"), std::to_string(income));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("code_title").rfind("6001 ", 0) == 0; }, 5000)) << DemoTextOf("code_title");
  // The voucher's credit line, as money; June's total is the book's own sum of June's credits.
  const std::vector<int> found = shownWith(*ledger, "memo", kMemo);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(found[0], "dai", ""), money(kAmount, true));
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(found[0], "jie", ""), "");
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(found[0], "month", ""), "6");
  const std::vector<int> total = shownWith(*ledger, "memo", "本月合计");
  ASSERT_EQ(total.size(), 1u);
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(total[0], "dai", ""), money(voucherSums(income, 6).second, true));
  for (int i = 0; i < ledger->getLayuiShowListCount(); ++i)
    EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(i, "month", ""), "6") << "row " << i << " is not June's";
  grabAndCheck(*form, "subledger-sales-june", "ledger");

  // Asked for twice in a row: the first list's done event then runs over the second list, and
  // the second's over texts already in money form; every amount still reads as the book's.
  ClickElement(*form, "showbtn");
  ClickElement(*form, "showbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "4"; }, 30000)) << "shown=" << CurPageData("shown");
  const std::vector<int> again = shownWith(*ledger, "memo", kMemo);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(again[0], "dai", ""), money(kAmount, true));
  const std::vector<int> totalAgain = shownWith(*ledger, "memo", "本月合计");
  ASSERT_EQ(totalAgain.size(), 1u);
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(totalAgain[0], "dai", ""),
            money(voucherSums(income, 6).second, true));

  // Printed to PDF: a well-formed file whose text holds the voucher's memo and amount.
  const std::string text = PrintSubledgerToPdf(*form, "subledger");
  ASSERT_FALSE(text.empty()) << "the subledger was not printed";
  for (const char* expected : {kMemo, "6001", "明细账", "1,234.56"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 2000);
  GrabStep(*form, "subledger-printed");
  ledger.reset();

  // The general ledger of cash: each month's total debit is the book's, June's holding the voucher.
  std::shared_ptr<TExcel> general = openPage(*form, "gledger.html", "ledger");
  ASSERT_NE(general, nullptr) << "the general ledger bound no grid";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "1"; }, 30000)) << "rows=" << CurPageData("rows");
  std::string listed;
  for (int i = 0; i < general->getLayuiShowListCount(); ++i)
    listed += general->getLayuiFieldValueFromShowListRow(i, "month", "") + " " +
              general->getLayuiFieldValueFromShowListRow(i, "memo", "") + " " +
              general->getLayuiFieldValueFromShowListRow(i, "jie", "") + " " +
              general->getLayuiFieldValueFromShowListRow(i, "dai", "") + "\n";
  ASSERT_GE(shownWith(*general, "memo", "本月合计").size(), 6u) << listed;
  for (int month = 1; month <= 6; ++month) {
    const auto [debit, credit] = voucherSums(cash, month);
    bool seen = false;
    for (int row : shownWith(*general, "memo", "本月合计"))
      if (general->getLayuiFieldValueFromShowListRow(row, "month", "") == std::to_string(month)) {
        seen = true;
        EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(row, "jie", ""), debit ? money(debit, true) : "") << month;
        EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(row, "dai", ""), credit ? money(credit, true) : "") << month;
      }
    EXPECT_TRUE(seen) << "no total line for month " << month;
  }
  EXPECT_GT(voucherSums(cash, 6).first, kAmount);
  grabAndCheck(*form, "general-ledger", "ledger");
  general.reset();
  form.reset();
}

// The ledger pages get their rows as hundredths and write the money texts when the list is done;
// from the click until then the grids' money columns are drawn empty, never as bare integers.
// Seen on a loaded machine, where the wait before the done event lasts a second.
TEST_F(DemoLedgerPagesTest, AListsAmountsAreNeverDrawnAsBareHundredths) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  const int cash = accountId("1001");
  ASSERT_GT(cash, 0);
  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(enterBook(cash, false)) << "the sample book never arrived";

  struct TAsk {
    const char* page;
    const char* code;   // typed into the account box
    const char* month;  // typed into the month box
  };
  const TAsk asks[] = {{"gledger.html", "1001", ""}, {"gledger.html", "6001", "6"},
                       {"subledger.html", "1001", ""}, {"subledger.html", "6001", "6"}};
  std::string open;
  std::shared_ptr<TExcel> grid;
  int shown = 0;
  for (const TAsk& ask : asks) {
    const bool general = std::string(ask.page) == "gledger.html";
    if (open != ask.page) {
      grid.reset();
      grid = openPage(*form, ask.page, "ledger");
      ASSERT_NE(grid, nullptr) << ask.page;
      open = ask.page;
      shown = 1;
      ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "1"; }, 30000)) << ask.page;
    }
    ASSERT_TRUE(WaitUntilDrawn(*form, "showbtn", kDemoGreen)) << ask.page;
    TypeInto(*form, general ? "gl_code" : "code", ask.code);
    TypeInto(*form, general ? "gl_month" : "month", ask.month);
    if (HasFatalFailure()) return;
    ClickElement(*form, "showbtn");
    const int next = ++shown;
    const std::string raw = rawMoneyWhile(
        *grid, [&] { return std::atoi(CurPageData("shown").c_str()) >= next && drawnAsShown(*grid); });
    shown = std::max(shown, std::atoi(CurPageData("shown").c_str()));
    EXPECT_EQ(raw, "") << ask.page << " " << ask.code << " month " << ask.month;
    int amounts = 0;
    for (const auto& cell : moneyCells(*grid)) amounts += cell.second.find('.') != std::string::npos;
    EXPECT_GT(amounts, 0) << ask.page << " " << ask.code << " drew no amount";
  }
  grid.reset();

  // The voucher list: its money columns would read the lines' hundredths as yuan.
  std::shared_ptr<TExcel> list = openPage(*form, "vlist.html", "vouchers");
  ASSERT_NE(list, nullptr) << "the voucher list bound no grid";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, 30000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen));
  TypeInto(*form, "month_from", "6");
  TypeInto(*form, "month_to", "6");
  if (HasFatalFailure()) return;
  ClickElement(*form, "querybtn");
  const auto june = [&] {
    const int n = list->getLayuiShowListCount();
    for (int i = 0; i < n; ++i)
      if (list->getLayuiFieldValueFromShowListRow(i, "month", "") != "6") return false;
    return n > 0 && drawnAsShown(*list);
  };
  EXPECT_EQ(rawMoneyWhile(*list, june), "");

  // Asked for twice in a row: the first list's done event may run over the second list, and the
  // second's over texts already in money form; every drawn amount reads as it did after one ask.
  // Read once the done event has written the money texts of every row (before it the columns
  // stand empty; it writes them a row at a time).
  const auto inMoneyForm = [&] {
    if (!drawnAsShown(*list)) return false;
    for (int i = 0; i < list->getLayuiShowListCount(); ++i)
      for (const std::string field : {"jie", "dai"})
        if (!list->getLayuiFieldValueFromShowListRow(i, field, "").empty() &&
            list->getLayuiFieldValueFromShowListRow(i, field + "_text", "").empty())
          return false;
    for (const auto& cell : moneyCells(*list))
      if (cell.second.find('.') != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil(inMoneyForm, 30000));
  const auto once = moneyCells(*list);
  ClickElement(*form, "querybtn");
  ClickElement(*form, "querybtn");
  EXPECT_TRUE(PumpUntil([&] { return june() && moneyCells(*list) == once; }, 30000));
  const TDomStyleArea box = g_domTree.getDomInSnapshot("vouchers", true).drawStyle.FShowArea;
  EXPECT_TRUE(WaitUntilStill(*form, QRect(int(box.left), int(box.top), int(box.width), int(box.height))));
  const auto twice = moneyCells(*list);
  for (size_t i = 0; i < once.size() && i < twice.size(); ++i)
    EXPECT_EQ(twice[i].second, once[i].second) << once[i].first;
  list.reset();
  form.reset();
}

TEST_F(DemoLedgerPagesTest, OpeningBalancesShowTheBooksAndTheirCheckAndAKeptEditReachesTheServer) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  OpenSampleOpenings();  // the test changes the sample book's openings
  const int cash = accountId("1001");
  ASSERT_GT(cash, 0);
  std::map<int, std::pair<int64_t, int64_t>> before = openings();
  ASSERT_TRUE(before.count(cash)) << "the sample book has no opening cash";
  int64_t debits = 0, credits = 0;
  for (const auto& [id, amounts] : before) debits += amounts.first, credits += amounts.second;
  ASSERT_EQ(debits, credits) << "the sample book's openings do not balance";
  // The sheet writes a zero as "0".
  const auto sheetMoney = [](int64_t cents) { return cents ? money(cents) : std::string("0"); };

  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(enterBook(cash, false)) << "the sample book never arrived";
  std::shared_ptr<TExcel> sheet = openPage(*form, "blanace.html", "excel");
  ASSERT_NE(sheet, nullptr) << "the opening balances bound no grid";
  // "filled" counts the fills whose check has finished.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("filled") != "0"; }, 30000))
      << "ready=" << CurPageData("ready") << " listed=" << CurPageData("listed");
  EXPECT_EQ(CurPageData("ready"), "1/");
  // Each account the book opens with shows its amounts; the totals balance.
  for (const auto& [id, amounts] : before) {
    const std::vector<int> rows = rowsWith(*sheet, "id", std::to_string(id));
    ASSERT_EQ(rows.size(), 1u) << accountCode(id);
    EXPECT_EQ(sheet->getLayuiFieldValueFromDataListRow(rows[0], "d2"), sheetMoney(amounts.first)) << accountCode(id);
    EXPECT_EQ(sheet->getLayuiFieldValueFromDataListRow(rows[0], "d3"), sheetMoney(amounts.second)) << accountCode(id);
  }
  EXPECT_EQ(CurPageData("balanced"), "1");
  EXPECT_NEAR(std::stod(CurPageData("total_debit")), double(debits) / 100, 0.005);
  EXPECT_NEAR(std::stod(CurPageData("total_credit")), double(credits) / 100, 0.005);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("trialtext").find("试算平衡") != std::string::npos; }, 5000))
      << DemoTextOf("trialtext");
  ExpectShown(*form, "opening", {"code", "debit", "credit", "setbtn", "savebtn", "excel", "trialtext"});
  grabAndCheck(*form, "opening-balances", "excel");

  // Cash's debit raised alone: the check fails, and the save is refused before it reaches the
  // server.
  const int64_t raised = before[cash].first + 10000;
  ASSERT_TRUE(WaitUntilDrawn(*form, "setbtn", kDemoGreen));
  TypeInto(*form, "code", "1001");
  if (HasFatalFailure()) return;
  TypeInto(*form, "debit", money(raised));
  if (HasFatalFailure()) return;
  ClickElement(*form, "setbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("balanced") == "0"; }, 10000)) << CurPageData("edited");
  const int cashRow = rowsWith(*sheet, "id", std::to_string(cash))[0];
  EXPECT_EQ(sheet->getLayuiFieldValueFromDataListRow(cashRow, "d2"), money(raised));
  EXPECT_NEAR(std::stod(CurPageData("total_debit")), double(debits + 10000) / 100, 0.005);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("trialtext").find("试算不平衡") != std::string::npos; }, 5000))
      << DemoTextOf("trialtext");
  ClickElement(*form, "savebtn");
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("saved").empty(); }, 20000));
  EXPECT_NE(CurPageData("saved").find("差额"), std::string::npos) << CurPageData("saved");
  GrabStep(*form, "opening-unbalanced");

  // A credit of as much on cash: balanced again, and the save is kept by the server.
  TypeInto(*form, "credit", money(10000));
  if (HasFatalFailure()) return;
  ClickElement(*form, "setbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("balanced") == "1" && CurPageData("filled") != "0"; }, 10000))
      << CurPageData("edited") << " " << DemoTextOf("status") << " " << DemoTextOf("trialtext") << " "
      << DemoInputValue("code") << " " << DemoInputValue("debit") << " " << DemoInputValue("credit");
  EXPECT_EQ(sheet->getLayuiFieldValueFromDataListRow(cashRow, "d2"), money(raised));
  EXPECT_EQ(sheet->getLayuiFieldValueFromDataListRow(cashRow, "d3"), money(10000));
  ClickElement(*form, "savebtn");
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("saved").empty(); }, 20000)) << "the save never came back";
  ASSERT_FALSE(WaitForDemo("beginsave book=1 year=2024").empty())
      << "the save never reached the server: " << CurPageData("saved");
  EXPECT_EQ(CurPageData("saved").rfind("/1,", 0), 0u) << CurPageData("saved");
  EXPECT_EQ(DemoLines("beginsave").size(), 1u) << "the refused save reached the server";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已保存"; }, 5000)) << DemoTextOf("status");
  std::map<int, std::pair<int64_t, int64_t>> after = openings();
  EXPECT_EQ(after[cash], std::make_pair(raised, int64_t(10000)));
  for (const auto& [id, amounts] : before)
    if (id != cash) {
      EXPECT_EQ(after[id], amounts) << accountCode(id);
    }
  GrabStep(*form, "opening-saved");
  sheet.reset();
  form.reset();
}

}  // namespace
