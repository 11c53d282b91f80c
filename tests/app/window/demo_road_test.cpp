// The demo's road through the real program: signed in, the book chosen from the drawn book list,
// a voucher of two lines with a customer entered on the drawn voucher page, saved and numbered by
// the server, posted once, found in the voucher list by its memo with its amount, counted in the
// trial balance and the balance sheet, printed with its account's subledger; and after both
// sides restart, still there and never posted twice.
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>

#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kRoadMemo = "DEMO-SALE-A";  // ASCII: the test keyboard types nothing else
constexpr const char* kRoadAmount = "1234.56";
constexpr int64_t kRoadCents = 123456;
constexpr int kCustomer = 201;  // the sample book's first customer
constexpr const char* kCustomerName = "杭州明远商贸";

class DemoRoadTest : public DemoVoucherReportTest {
 protected:
  // The server's posts of vouchers that carry the memo; a repeated post is one more.
  int voucherPosts() {
    int n = 0;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (post.is_object() && post["scene"] == 63 && post["body"].get<std::string>().find(kRoadMemo) != std::string::npos)
        ++n;
    }
    return n;
  }

  // The vouchers of the server's state file that carry the memo.
  int storedVouchers() { return int(StoredVoucherRows(kRoadMemo).size()); }

  // Back to the home page and on to a menu page whose grid the page binds under domID.
  std::shared_ptr<TExcel> openFromMenu(TForm1& form, const std::string& back, const std::string& item,
                                       const std::string& page, const std::string& grid) {
    // A click that lands while the page is still busy is swallowed: clicked again while the
    // page stays where it was.
    const std::string from = DemoCurPageName();
    const auto atHome = [] { return DemoCurPageName() == "home.html"; };
    ClickElement(form, back);
    bool home = PumpUntil(atHome, 5000);
    for (int again = 0; again < 3 && !home && DemoCurPageName() == from; ++again) {
      ClickElement(form, back);
      home = PumpUntil(atHome, 5000);
    }
    EXPECT_TRUE(home || PumpUntil(atHome, 5000)) << DemoCurPageName();
    EXPECT_TRUE(WaitUntilDrawn(form, item, kDemoGreen)) << "the home menu was never drawn";
    ClickElement(form, item);
    std::shared_ptr<TExcel> bound = WaitForPageGrid(page, grid);
    EXPECT_TRUE(WaitUntilDrawn(form, "backbtn", kDemoGreen)) << page << " was never drawn";
    return bound;
  }

  // The voucher list's memo query: true once its first row is the voucher's.
  bool findInList(TForm1& form) {
    EXPECT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000))
        << "the list never showed the book's vouchers";
    EXPECT_TRUE(WaitUntilDrawn(form, "querybtn", kDemoGreen));
    TypeInto(form, "memo", kRoadMemo);
    if (HasFatalFailure()) return false;
    ClickElement(form, "querybtn");
    return PumpUntil([] { return CurPageData("first_memo") == kRoadMemo; }, 30000);
  }

  // A field of the first row of the page's grid whose code is the text; "" while it has none.
  static std::string fieldOfCode(const std::string& page, const std::string& grid, const std::string& code,
                                 const std::string& field) {
    const std::shared_ptr<TExcel> bound = ExcelManager()->getExcel(page, grid);
    if (!bound) return "";
    const std::vector<int> rows = rowsWith(*bound, "code", code);
    return rows.empty() ? "" : bound->getLayuiFieldValueFromDataListRow(rows[0], field);
  }
};

TEST_F(DemoRoadTest, TheDemoUserEntersSavesAndFindsAVoucher) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  GrabStep(*form, "voucher");
  ExpectShown(*form, "voucher", {"d_sn_1", "d_sn_2", "d_date", "l_memo", "l_code", "b_new", "b_back"});

  // A new voucher, dated in the book's working month.
  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 20000)) << DemoInputValue("d_sn_2");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-07-", 0) == 0; }, 10000)) << DemoInputValue("d_date");

  // The first line: a sale on credit to the receivables, which asks for its customer.
  TypeInto(*form, "l_memo", kRoadMemo);
  TypeInto(*form, "l_code", "1122");
  TypeInto(*form, "l_debit", kRoadAmount);
  GrabStep(*form, "typed");
  ClickElement(*form, "b_line");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("d_coustomer") == "block"; }, 20000)) << DemoDisplayOf("d_coustomer");
  EXPECT_EQ(CurPageData("line"), "2");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("l_debit").empty(); }, 10000)) << DemoInputValue("l_debit");
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_NE(worker, nullptr);
  // The worker applies the line's edits in their order; the amount is the last of them.
  EXPECT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const PTFenLu first = worker->FDocumentData.fenLuAt(0);
        return worker->FDocumentData.total_debit_side == kRoadCents && first && first->memo == kRoadMemo;
      },
      20000));
  GrabStep(*form, "line");

  // The customer, chosen from the box's drawn list.
  const std::string row = "d_coustomer_inputlistitem_" + std::to_string(kCustomer);
  ASSERT_TRUE(WaitUntilDrawn(*form, "d_coustomer", qRgb(0xC8, 0xCF, 0xCA))) << "the customer box was never drawn";
  ClickElement(*form, "d_coustomer");
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000))
      << "the customer list never opened";
  GrabStep(*form, "customers");
  ClickRegion(*form, row);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_coustomer").find(kCustomerName) != std::string::npos; }, 20000))
      << DemoInputValue("d_coustomer");
  EXPECT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const PTFenLu first = worker->FDocumentData.fenLuAt(0);
        return first && first->b.coustomer == kCustomer;
      },
      20000))
      << "the worker never took the customer";
  GrabStep(*form, "customer");

  // The second line takes the revenue on the credit side; the voucher balances.
  TypeInto(*form, "l_code", "6001");
  TypeInto(*form, "l_credit", kRoadAmount);
  ClickElement(*form, "b_line");
  EXPECT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const PTFenLu first = worker->FDocumentData.fenLuAt(0);
        const PTFenLu second = worker->FDocumentData.fenLuAt(1);
        return worker->FDocumentData.total_debit_side == kRoadCents && worker->FDocumentData.total_credit_side == kRoadCents &&
               first && first->b.coustomer == kCustomer && second && second->b.money_64_D == kRoadCents;
      },
      20000))
      << "the worker never held both lines and the customer";
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_coustomer") == "none"; }, 10000)) << "revenue has no customer";
  GrabStep(*form, "balanced");

  // Saved: the server numbers it, and it is posted once.
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000)) << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  ASSERT_TRUE(PumpUntil(
      [] {
        const std::string sn = DemoInputValue("d_sn_2");
        return !sn.empty() && sn.find_first_not_of("0123456789") == std::string::npos;
      },
      30000))
      << "the voucher was never numbered: " << DemoInputValue("d_sn_2");
  const std::string number = DemoInputValue("d_sn_2");
  EXPECT_TRUE(PumpUntil([&] { return voucherPosts() >= 1; }, 20000)) << "the server never took the voucher";
  PumpEvents(2000);
  EXPECT_EQ(voucherPosts(), 1);
  GrabStep(*form, "saved");
  ExpectShown(*form, "saved", {"d_sn_2", "d_total_J", "d_total_D", "b_save"});

  // The voucher list finds it by its memo, with its amount.
  std::shared_ptr<TExcel> list = openFromMenu(*form, "b_back", "m_vlist", "vlist.html", "vouchers");
  ASSERT_NE(list, nullptr) << "the voucher list bound no grid";
  ASSERT_TRUE(findInList(*form)) << "rows=" << CurPageData("rows") << " first=" << CurPageData("first_memo");
  EXPECT_EQ(rowsWith(*list, "memo", kRoadMemo).size(), size_t(list->getLayuiDataListCount()));
  // The list shows its amounts in yuan.
  EXPECT_EQ(rowsWith(*list, "jie", kRoadAmount).size(), 1u);
  GrabStep(*form, "voucher-list");
  ExpectShown(*form, "voucher-list", {"title", "memo", "querybtn"});
  list.reset();

  // The trial balance of the open work month: the receivables' debit of the period is the server
  // book's own sum, the voucher's amount among it. The book has nothing after July either.
  const int receivables = accountId("1122");
  ASSERT_GT(receivables, 0);
  const auto [julyDebit, julyCredit] = voucherSums(receivables, 7);
  EXPECT_GE(julyDebit, kRoadCents) << "the server's book has no July debit of the voucher";
  for (int month = 8; month <= 12; ++month)
    EXPECT_EQ(voucherSums(receivables, month), std::make_pair(int64_t(0), int64_t(0))) << month;
  std::shared_ptr<TExcel> trial = openFromMenu(*form, "backbtn", "m_trial", "trial.html", "trial");
  ASSERT_NE(trial, nullptr) << "the trial balance bound no grid";
  trial.reset();
  // The page opens on the book's work month; July asked for again shows the same.
  ASSERT_TRUE(PumpUntil([] { return !fieldOfCode("trial.html", "trial", "1122", "jie").empty(); }, 30000))
      << "the year's trial balance never showed the receivables: " << CurPageData("rows");
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen));
  TypeInto(*form, "month_from", "7");
  if (HasFatalFailure()) return;
  TypeInto(*form, "month_to", "7");
  if (HasFatalFailure()) return;
  ClickElement(*form, "querybtn");
  EXPECT_TRUE(PumpUntil([&] { return fieldOfCode("trial.html", "trial", "1122", "jie") == money(julyDebit); }, 30000))
      << "the receivables' debit from July: " << fieldOfCode("trial.html", "trial", "1122", "jie") << ", the book's "
      << money(julyDebit) << "; the server's last query: " << DemoLines("trial ").back();
  EXPECT_EQ(fieldOfCode("trial.html", "trial", "1122", "dai"), money(julyCredit));
  EXPECT_EQ(DemoInputValue("month_from"), "7");
  EXPECT_EQ(DemoInputValue("month_to"), "7");
  ASSERT_FALSE(DemoLines("trial ").empty());
  EXPECT_NE(DemoLines("trial ").back().find("months=7-7"), std::string::npos) << DemoLines("trial ").back();
  grabAndCheck(*form, "trial-balance", "trial");
  ExpectShown(*form, "trial-balance", {"title", "month_from", "month_to", "querybtn"});

  // The balance sheet: the receivables at the end of July are the sample book's and the voucher's.
  const TSampleBook book = ReadSampleBook();
  ASSERT_EQ(book.workMonth, 7);
  std::shared_ptr<TExcel> sheet = openFromMenu(*form, "backbtn", "m_balance", "balance_sheet.html", "report");
  ASSERT_NE(sheet, nullptr) << "the balance sheet bound no grid";
  sheet.reset();
  // The sheet's cells hold cents; the grid draws them as money.
  const std::string expected = std::to_string(book.net({"1122"}, true) + kRoadCents);
  std::string shown;
  EXPECT_TRUE(PumpUntil([&] { return (shown = ReportCell("balance_sheet.html", 6)) == expected; }, 30000))
      << "receivables " << shown << ", expected " << expected;
  GrabStep(*form, "balance-sheet");
  ExpectShown(*form, "balance-sheet", {"title", "month", "querybtn", "report"});

  // The receivables' subledger of July shows the voucher and prints it to PDF.
  std::shared_ptr<TExcel> ledger = openFromMenu(*form, "backbtn", "m_subledger", "subledger.html", "ledger");
  ASSERT_NE(ledger, nullptr) << "the subledger bound no grid";
  // "shown" counts the lists the page has finished showing, money texts written.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "1"; }, 30000)) << "rows=" << CurPageData("rows");
  ASSERT_TRUE(WaitUntilDrawn(*form, "showbtn", kDemoGreen));
  TypeInto(*form, "code", "1122");
  TypeInto(*form, "month", "7");
  if (HasFatalFailure()) return;
  ClickElement(*form, "showbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "2"; }, 30000))
      << "rows=" << CurPageData("rows") << " code_id=" << CurPageData("code_id");
  EXPECT_EQ(CurPageData("code_id"), std::to_string(receivables));
  const std::vector<int> found = shownWith(*ledger, "memo", kRoadMemo);
  ASSERT_EQ(found.size(), 1u) << "the voucher is not in the receivables' July";
  EXPECT_EQ(ledger->getLayuiFieldValueFromShowListRow(found[0], "jie", ""), money(kRoadCents, true));
  EXPECT_TRUE(ledger->getLayuiFieldValueFromShowListRow(found[0], "document_no", "").ends_with(number))
      << ledger->getLayuiFieldValueFromShowListRow(found[0], "document_no", "") << " is not " << number;
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("code_title").rfind("1122 ", 0) == 0; }, 5000)) << DemoTextOf("code_title");
  grabAndCheck(*form, "subledger", "ledger");
  ExpectShown(*form, "subledger", {"code", "month", "showbtn", "pdfbtn", "ledger"});
  const std::string text = PrintSubledgerToPdf(*form, "subledger-1122-july");
  ASSERT_FALSE(text.empty()) << "the subledger was not printed";
  for (const char* expectedText : {kRoadMemo, "1122", "明细账", "1,234.56"})
    EXPECT_NE(text.find(expectedText), std::string::npos) << expectedText << "\n" << text.substr(0, 2000);
  GrabStep(*form, "subledger-printed");
  ledger.reset();

  // Both sides quit; the server's book holds the voucher once.
  QuitProgramAndDemo(form);
  EXPECT_EQ(voucherPosts(), 1);
  EXPECT_EQ(storedVouchers(), 1) << "the server's book does not hold the voucher once";

  // Started again over the same book: the voucher is still in the list, and nothing was posted
  // again.
  ASSERT_TRUE(StartDemo());
  EXPECT_FALSE(DemoLines("book " + WorkspaceDir()).empty()) << "the restarted server made a new book";
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "restarted");
  ClickElement(*form, "m_vlist");
  list = WaitForPageGrid("vlist.html", "vouchers");
  ASSERT_NE(list, nullptr) << "the voucher list bound no grid after the restart";
  ASSERT_TRUE(WaitUntilDrawn(*form, "backbtn", kDemoGreen));
  ASSERT_TRUE(findInList(*form)) << "the voucher is gone after the restart: rows=" << CurPageData("rows")
                                 << " first=" << CurPageData("first_memo");
  EXPECT_EQ(rowsWith(*list, "jie", kRoadAmount).size(), 1u);
  GrabStep(*form, "voucher-list-again");
  ExpectShown(*form, "voucher-list-again", {"title", "memo", "querybtn"});
  list.reset();
  form.reset();
  EXPECT_EQ(voucherPosts(), 1) << "the voucher was posted again";
  StopDemo();
  EXPECT_EQ(storedVouchers(), 1);
}

}  // namespace
