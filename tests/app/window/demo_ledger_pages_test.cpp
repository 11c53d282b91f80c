// The demo's voucher list and trial balance through the real program: the demo user enters the
// sample book, a voucher added to the server's book is found in the list by its memo, and the
// trial balance counts it. Expected amounts come from the server's state file, never from the
// client.
#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>

#include "cache/cash_engine.h"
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
  // Account id of a code in the server's state file.
  int accountId(const std::string& code) {
    std::ifstream in(WorkspaceDir() + "demo/book.json");
    const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
    if (!state.is_object()) return 0;
    for (const auto& t : state["tables"])
      if (t[0] == 60)
        for (const auto& row : t[3])
          if (row["text"].get<std::string>().find("|C" + code + "|") != std::string::npos) return row["id"];
    return 0;
  }

  // Debit and credit of a leaf account over the vouchers of the server's state file, read in both
  // stored body forms: the compact lines name the account by id, the key text by serial.
  std::pair<int64_t, int64_t> voucherSums(int account) {
    std::ifstream in(WorkspaceDir() + "demo/book.json");
    const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
    int64_t debit = 0, credit = 0;
    int serial = -1;
    for (const auto& t : state["tables"])
      if (t[0] == 60)
        for (const auto& row : t[3])
          if (row["id"] == account) serial = row["sn"];
    for (const auto& t : state["tables"]) {
      if (t[0] != 63) continue;
      for (const auto& row : t[3]) {
        if (row["deleted"]) continue;
        const std::string text = row["text"];
        if (const size_t fenlu = text.find("fenlu:"); text.find("~1|") == std::string::npos && fenlu != std::string::npos) {
          for (const auto& line : nlohmann::json::parse(text.substr(fenlu + 6, text.size() - fenlu - 7)))
            if (line["jx"] == serial) (line["jk"] == 1 ? debit : credit) += line["jj"].get<int64_t>();
          continue;
        }
        for (size_t at = text.find("|>"); at != std::string::npos;) {
          const size_t next = text.find("|>", at + 2);
          const std::string chunk = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
          int64_t amount = 0;
          bool mine = false, isCredit = false;
          size_t from = 1;
          while (from <= chunk.size()) {
            size_t bar = chunk.find('|', from);
            if (bar == std::string::npos) bar = chunk.size();
            const std::string field = chunk.substr(from, bar - from);
            if (!field.empty() && field[0] == 'J') amount = std::stoll(field.substr(1));
            if (!field.empty() && field[0] == 'R') mine = field.substr(1) == std::to_string(account);
            if (field == "Z") isCredit = true;
            from = bar + 1;
          }
          if (mine) (isCredit ? credit : debit) += amount;
          at = next;
        }
      }
    }
    return {debit, credit};
  }

  // The demo user's membership arrives, then the book is entered as the book list does it; true
  // once the accounts, the added voucher and the ledger rows of its account are cached.
  bool enterBook(int account) {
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
                 engine->getCashIndexExByID(cs_ac_document_main, kVoucherId, true).d.base.id == kVoucherId &&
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

  // The grid's data rows whose field equals the text.
  static std::vector<int> rowsWith(TExcel& grid, const std::string& field, const std::string& text) {
    std::vector<int> out;
    for (int i = 0; i < grid.getLayuiDataListCount(); ++i)
      if (grid.getLayuiFieldValueFromDataListRow(i, field) == text) out.push_back(i);
    return out;
  }

  // The grab shows the page: its title's box holds the demo green and its grid's rows are drawn
  // (their dark grey text; the darkest pixel of small antialiased glyphs varies from run to run).
  void grabAndCheck(TForm1& form, const std::string& name, const std::string& grid) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(grid, true).drawStyle.FShowArea;
    EXPECT_TRUE(PumpUntil([&] { return boxHolds(form.workSurface()->surfaceImage(), box, qRgb(0x33, 0x33, 0x33)); }, 10000))
        << name << ": the grid's rows were never drawn";
    const QImage image(QString::fromStdString(GrabStep(form, name)));
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(boxHolds(image, g_domTree.getDomInSnapshot("title", true).drawStyle.FShowArea, kDemoGreen)) << name;
    EXPECT_GT(g_domTree.getDomInSnapshot(grid, true).drawStyle.FShowArea.height, 100) << name;
  }
};

TEST_F(DemoLedgerPagesTest, AnAddedVoucherIsFoundInTheListAndCountedInTheTrialBalance) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  const int cash = accountId("1001"), income = accountId("6001");
  ASSERT_GT(cash, 0);
  ASSERT_GT(income, 0);
  const std::string amount = std::to_string(kAmount);
  demo_->Send("row 63 1 2024 month:6|~1|I" + std::to_string(kVoucherId) + "|M6|V1|Y2024|@1|*99|+2024-06-29|$" +
              amount + "|>G" + kMemo + "|J" + amount + "|R" + std::to_string(cash) + "|>G" + kMemo + "|J" + amount +
              "|R" + std::to_string(income) + "|Z");
  demo_->Send("posts");
  ASSERT_NE(WaitForDemo("posts "), "");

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

  // The trial balance of the year: cash's debits are the book's own sum, voucher included.
  const auto [debit, credit] = voucherSums(cash);
  const auto money = [](int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
    return std::string(text);
  };
  std::shared_ptr<TExcel> trial = openPage(*form, "trial.html", "trial");
  ASSERT_NE(trial, nullptr) << "the trial balance bound no grid";
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*trial, "code", "1001").empty(); }, 30000)) << CurPageData("rows");
  const int row = rowsWith(*trial, "code", "1001")[0];
  EXPECT_GT(debit, kAmount);
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "jie"), money(debit));
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "dai"), money(credit));
  ASSERT_EQ(rowsWith(*trial, "title", "合计").size(), 1u);
  const int totals = rowsWith(*trial, "title", "合计")[0];
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(totals, "jie"), trial->getLayuiFieldValueFromDataListRow(totals, "dai"));
  EXPECT_FALSE(DemoLines("trial book=1 year=2024 months=1-12").empty());
  grabAndCheck(*form, "trial-balance", "trial");
  trial.reset();

  form.reset();
}

}  // namespace
