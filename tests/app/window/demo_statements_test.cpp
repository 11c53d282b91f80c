// The demo's balance sheet and income statement through the real program: each month of the
// year picked on the page, the report driver evaluating the report functions, the grid adding
// up its totals; every figure checked against the test's own reading of the sample book.
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/engine/draw/overlay_state.h"
#include "page/model/html_vcls.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/work_surface.h"
#include "report/driver/report_install.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "demo_fixture.h"

namespace {

// Rows of the pages' grids.
constexpr int kCashRow = 3, kReceivablesRow = 6, kDepreciationRow = 16, kAssetsRow = 24, kLiabilitiesRow = 41,
              kRetainedRow = 46, kClaimsRow = 48;
constexpr int kRevenueRow = 2, kNetProfitRow = 14;
constexpr int kEndCol = 2, kOpeningCol = 3, kMonthCol = 2, kYearCol = 3;

// Credit less debit over the accounts under the prefixes, months from..to (0 is the opening).
int64_t CreditNet(const TSampleBook& book, const std::vector<std::string>& prefixes, int from, int to) {
  int64_t sum = 0;
  for (const auto& [key, dc] : book.amounts) {
    if (key.second < from || key.second > to) continue;
    const std::string code = book.codeOf(key.first);
    for (const std::string& p : prefixes)
      if (code.rfind(p, 0) == 0) {
        sum += dc.second - dc.first;
        break;
      }
  }
  return sum;
}

// Credit less debit over the accounts under the prefixes, months from..to, leaving out what the
// closed months' 结转损益 posted: the profit and loss the months made.
int64_t ProfitNet(const TSampleBook& book, const std::vector<std::string>& prefixes, int from, int to) {
  int64_t sum = CreditNet(book, prefixes, from, to);
  for (const auto& [key, dc] : book.carried) {
    if (key.second < from || key.second > to) continue;
    const std::string code = book.codeOf(key.first);
    for (const std::string& p : prefixes)
      if (code.rfind(p, 0) == 0) {
        sum -= dc.second - dc.first;
        break;
      }
  }
  return sum;
}

int32_t AccountIdOf(const TSampleBook& book, const std::string& code) {
  for (const TSampleBook::TAccount& a : book.accounts)
    if (a.code == code) return a.id;
  return 0;
}

class DemoStatementsTest : public DemoReportTest {
 protected:
  // A voucher of the open work month added to the server's book before the client enters it;
  // the test's reading of the book takes it too.
  void AddWorkMonthVoucher(TSampleBook& book, int32_t id, const std::string& memo, const std::string& debitCode,
                           const std::string& creditCode, int64_t cents) {
    const int32_t debit = AccountIdOf(book, debitCode), credit = AccountIdOf(book, creditCode);
    ASSERT_TRUE(debit > 0 && credit > 0) << debitCode << " " << creditCode;
    const std::string amount = std::to_string(cents), month = std::to_string(book.workMonth);
    demo_->Send("row 63 1 2024 month:" + month + "|~1|I" + std::to_string(id) + "|H1|M" + month +
                "|V1|Y2024|@1|*" + std::to_string(id % 100) + "|+2024-" + (book.workMonth < 10 ? "0" : "") + month +
                "-10|$" + amount + "|>G" + memo + "|J" + amount + "|R" + std::to_string(debit) + "|>G" + memo + "|J" +
                amount + "|R" + std::to_string(credit) + "|Z");
    demo_->Send("posts");
    ASSERT_NE(WaitForDemo("posts "), "");
    book.amounts[{debit, book.workMonth}].first += cents;
    book.amounts[{credit, book.workMonth}].second += cents;
  }

  // Waits until the client's cache lists the voucher (the report fetches its body).
  static void WaitForVoucher(int32_t id) {
    TCashData* engine = g_cashData.load();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_document_main, id, true).d.base.id == id; },
                          30000))
        << "voucher " << id << " never reached the client";
  }

  // The statement page opened and drawn, its first calculation (of the work month) done.
  std::shared_ptr<TExcel> ShowStatement(TForm1& form, const std::string& page) {
    g_html.load()->nativeToHtml(page);
    if (!WaitUntilDrawn(form, "querybtn", kDemoGreen) || !WaitUntilDrawn(form, "title", kDemoGreen)) {
      ADD_FAILURE() << page << " was never drawn";
      return nullptr;
    }
    std::shared_ptr<TExcel> grid = WaitForPageGrid(page, "report");
    if (!grid) {
      ADD_FAILURE() << page << " bound no grid";
      return nullptr;
    }
    if (!PumpUntil([] { return CurPageData("done") != "0"; }, 30000)) ADD_FAILURE() << page << " never calculated";
    return grid;
  }

  // The month typed into the picker and 查询 clicked; waits for that month's figures: the
  // page has heard the calculation is done and read the total row from the grid (page data
  // `pageVar`) as the grid holds it, a computed number.
  void PickMonth(TForm1& form, TExcel& grid, int month, int totalRow, int totalCol, const std::string& pageVar) {
    PickStatementMonth(form, grid, month, totalRow, totalCol, pageVar);
  }

  // A cell's value as a whole number of cents; fails on anything else.
  static int64_t Cents(TExcel& grid, int row, int col) {
    const std::string text = grid.getCellSnapshotText(row, col);
    size_t used = 0;
    int64_t value = 0;
    try {
      value = std::stoll(text, &used);
    } catch (...) {
      used = 0;
    }
    EXPECT_TRUE(used > 0 && used == text.size()) << "row " << row << " col " << col << " holds \"" << text << "\"" << [&] {
      std::string all;
      for (int r = 1; r <= grid.Rows(); ++r) {
        const TCell c = grid.getCellUser(r, col);
        all += "\n" + std::to_string(r) + ": v=" + c.FValue + " f=" + c.FFunction;
      }
      return all;
    }();
    return value;
  }
};

// The second sample book: January and February closed, March its work month, its openings
// saved on the opening sheet (cash and bank against capital), its vouchers in the key form, and
// one customer on account.
constexpr int kSecondBook = 2, kCapitalRow = 43, kSecondCustomer = 261;
constexpr int64_t kSecondCapital = 10000000;
constexpr const char* kSecondBookName = "青禾小微咨询服务部";

class DemoSecondBookStatementsTest : public DemoStatementsTest {
 protected:
  void SetUp() override {
    DemoStatementsTest::SetUp();
    SetUpDocumentPool();
  }
  void TearDown() override {
    DemoStatementsTest::TearDown();
    TearDownDocumentPool();
  }

  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }
  static bool secondBook(const nlohmann::json& table, int scene) { return table[0] == scene && table[1] == kSecondBook; }

  // The book's work month as its membership row holds it ("date:begin_year_month").
  int workMonth() {
    const nlohmann::json s = state();
    for (const auto& table : s["tables"])
      if (table[0] == 5)
        for (const auto& row : table[3]) {
          const std::string text = "|" + row["text"].get<std::string>();
          if (fieldOf(text, "shop_id:") != std::to_string(kSecondBook)) continue;
          const std::string date = fieldOf(text, "date:");
          return std::stoi(date.substr(date.rfind('_') + 1));
        }
    return 0;
  }

  // Credit less debit of an account over the book's vouchers of a month, whatever their state;
  // and how many of them are verified.
  std::pair<int64_t, int> creditNet(const std::string& code, int month) {
    const nlohmann::json s = state();
    int64_t serial = -1, net = 0;
    int verified = 0;
    for (const auto& table : s["tables"])
      if (secondBook(table, 60))
        for (const auto& row : table[3])
          if (fieldOf("|" + row["text"].get<std::string>(), "C") == code) serial = row["sn"];
    for (const auto& table : s["tables"])
      if (secondBook(table, 63))
        for (const auto& row : table[3]) {
          const std::string text = "|" + row["text"].get<std::string>();
          if (row["deleted"] || fieldOf(text, "month:") != std::to_string(month)) continue;
          if (fieldOf(text, "hu:") == "2") ++verified;
          const size_t at = text.find("|fenlu:");
          if (at == std::string::npos) continue;
          const std::string lines = text.substr(at + 7, text.rfind(']') - at - 6);
          for (const auto& line : nlohmann::json::parse(lines))
            if (line["jx"] == serial) net += line["jk"] == 2 ? line["jj"].get<int64_t>() : -line["jj"].get<int64_t>();
        }
    return {net, verified};
  }

  TBookSums sums() { return SumBookState(state(), kSecondBook, 2024); }

  // The second book's row of the home page's book list clicked; the home page then shows it.
  void EnterSecondBook(TForm1& form) {
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
    const std::string row = "book_list_listitem_" + std::to_string(kSecondBook);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000))
        << "the book list never showed the second book";
    ClickRegion(form, row);
    ASSERT_TRUE(PumpUntil([] { return g_shop.load() == kSecondBook && DemoTextOf("bookname") == kSecondBookName; },
                          30000))
        << "bookname=" << DemoTextOf("bookname") << " shop=" << g_shop.load();
    ASSERT_TRUE(WaitUntilDrawn(form, "m_voucher", kDemoGreen));
  }

  // The demo started, the demo user signed in and the second book entered at its work month, March.
  std::unique_ptr<TForm1> StartInSecondBook() {
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo server did not start";
      return nullptr;
    }
    std::unique_ptr<TForm1> form = OpenSignedIn();
    if (HasFatalFailure()) return form;
    EnterSecondBook(*form);
    if (HasFatalFailure()) return form;
    EXPECT_EQ(workMonth(), 3);
    return form;
  }

  static int32_t openVoucherId() {
    TDocumentTHread::TDocGuard g(*g_documentThread.load());
    return g_documentThread.load()->FDocumentData.id;
  }

  // A new voucher typed on the voucher page line by line, a 1122 line given the book's
  // customer from the drop-down, saved and audited; waits until the server keeps it audited.
  // A voucher with a month given must open dated in it, the book's work month; a date given is
  // then typed over the one it opened with.
  void TypeVoucher(TForm1& form, const std::string& memo, const std::vector<TDemoLine>& lines,
                   const std::string& month = "", const std::string& date = "") {
    OpenFromHome(form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
                 "b_save");
    if (HasFatalFailure()) return;
    StartNewVoucher(form);
    if (HasFatalFailure()) return;
    TDocumentTHread* worker = g_documentThread.load();
    ASSERT_NE(worker, nullptr);
    if (!month.empty()) {
      ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("d_date").rfind(month, 0) == 0; }, 20000))
          << memo << " opened dated " << DemoInputValue("d_date");
    }
    if (!date.empty()) TypeInto(form, "d_date", date);
    TypeInto(form, "l_memo", memo);
    int next = std::atoi(CurPageData("line").c_str());
    for (size_t i = 0; i < lines.size(); ++i) {
      const TDemoLine& l = lines[i];
      TypeVoucherLine(form, l.code, l.debit, l.credit, next);
      ASSERT_FALSE(HasFatalFailure()) << memo;
      if (l.code != "1122") continue;
      const std::string item = "d_coustomer_inputlistitem_" + std::to_string(kSecondCustomer);
      ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("d_coustomer") == "block"; }, 20000)) << "no customer box";
      bool listed = false;
      for (int click = 0; click < 3 && !listed; ++click) {
        ClickElement(form, "d_coustomer");
        listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 8000);
      }
      ASSERT_TRUE(listed) << "the customer list never offered the book's customer";
      ClickRegion(form, item);
      ASSERT_TRUE(PumpUntil(
          [worker, i] {
            TDocumentTHread::TDocGuard g(*worker);
            const PTFenLu line = worker->FDocumentData.fenLuAt(int(i));
            return line && line->b.coustomer == kSecondCustomer;
          },
          20000))
          << "line " << i << " of " << memo << " never took the customer";
    }
    ASSERT_TRUE(PumpUntil(
        [worker, &lines] {
          TDocumentTHread::TDocGuard g(*worker);
          return worker->FDocumentData.fenLuCount() >= int(lines.size()) &&
                 worker->FDocumentData.total_debit_side == worker->FDocumentData.total_credit_side;
        },
        20000))
        << memo << " never balanced in the worker";
    ClickElement(form, "b_save");
    ASSERT_TRUE(PumpUntil(
        [&] {
          const std::string sn = DemoInputValue("d_sn_2");
          return openVoucherId() > 0 && !sn.empty() && sn.find_first_not_of("0123456789") == std::string::npos;
        },
        30000))
        << memo << " was never numbered: date " << DemoInputValue("d_date") << " saved " << CurPageData("saved") << " "
        << CurPageData("save_msg") << " status " << DemoTextOf("status");
    ASSERT_TRUE(WaitUntilDrawn(form, "b_verify", kDemoGreen));
    const auto audited = [&] {
      for (const auto& [id, v] : sums().vouchers)
        if (v.memo == memo && v.status == 2) return true;
      return false;
    };
    for (int click = 0; click < 3 && !audited(); ++click) {
      ClickElement(form, "b_verify");
      PumpUntil(audited, 10000);
    }
    ASSERT_TRUE(audited()) << memo << " was never kept audited";
  }

  // The month's vouchers audited one by one on the voucher page, from its first on.
  void AuditMonth(TForm1& form, int month) {
    const auto waiting = [&] {
      std::set<int64_t> out;
      for (const auto& [id, v] : sums().vouchers)
        if (v.month == month && v.status != 2 && v.status != 6) out.insert(id);
      return out;
    };
    if (waiting().empty()) return;
    OpenFromHome(form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
                 "b_first");
    if (HasFatalFailure()) return;
    // The month's first voucher is the book's own, the lowest id; a click the page swallowed
    // while it drew is made again.
    int64_t first = 0;
    for (const auto& [id, v] : sums().vouchers)
      if (v.month == month && (first == 0 || id < first)) first = id;
    bool there = false;
    for (int click = 0; click < 3 && !there; ++click) {
      ClickElement(form, "b_first");
      there = PumpUntil([&] { return openVoucherId() == first; }, 8000);
    }
    ASSERT_TRUE(there) << "the voucher page never showed the month's first voucher " << first << ", but "
                       << openVoucherId();
    for (int step = 0; step < 20 && !waiting().empty(); ++step) {
      const int32_t id = openVoucherId();
      if (waiting().count(id)) {
        ASSERT_TRUE(WaitUntilDrawn(form, "b_verify", kDemoGreen));
        ClickElement(form, "b_verify");
        ASSERT_TRUE(PumpUntil([&] { return !waiting().count(id); }, 20000)) << "voucher " << id << " never audited";
        continue;
      }
      ClickElement(form, "b_next");
      if (!PumpUntil([&] { return openVoucherId() != id; }, 8000)) break;
    }
    ASSERT_EQ(waiting(), std::set<int64_t>()) << "month " << month << " still has vouchers to audit";
  }

  // 结账 or 反结账 on the month-end page, asked and confirmed; waits for the months closed after.
  void CloseOrReopen(TForm1& form, bool close, int closedAfter) {
    OpenFromHome(form, "m_over", [] { return DemoCurPageName().find("over.html") != std::string::npos; }, "b_close");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_loaded") == "1"; }, 20000)) << "the gap list never came";
    ClickElement(form, close ? "b_close" : "b_reopen");
    AnswerAlert(form, true);
    const std::string expected = "已结账至 2024年" + std::to_string(closedAfter) + "月";
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == expected; }, 30000))
        << DemoTextOf("closed_to") << " status " << DemoTextOf("status");
  }

  // Every figure of the book against the test's own sums over the server's state, the
  // receivables' subledger among them.
  void ExpectEverythingAsTheState(TForm1& form, int firstMonth = 1) {
    const int work = workMonth();
    ASSERT_GT(work, 0);
    ExpectFiguresAsSums(form, sums(), work, "1122", firstMonth);
  }

  struct TTyped {
    std::string memo;
    std::vector<TDemoLine> lines;
    std::string month = "";  // the date a new voucher opens with, when it matters
    std::string date = "";   // the date typed over it
  };
  struct TStep {
    const char* name;
    std::vector<TTyped> typed;
    int audit = 0;                 // the month audited after typing
    std::vector<int> closedAfter;  // each close (or reopen) in turn: the last month closed after it
    int check = 1;                 // the first month whose statements are compared afterwards; 0: none
  };

  // The steps walked in turn on the second book, entered from the home page.
  void WalkSteps(TForm1& form, const std::vector<TStep>& steps) {
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.name);
      for (const TTyped& v : step.typed) {
        TypeVoucher(form, v.memo, v.lines, v.month, v.date);
        ASSERT_FALSE(HasFatalFailure());
      }
      if (step.audit) AuditMonth(form, step.audit);
      ASSERT_FALSE(HasFatalFailure());
      for (int closed : step.closedAfter) {
        CloseOrReopen(form, closed > 0, std::abs(closed));
        ASSERT_FALSE(HasFatalFailure());
      }
      if (step.check > 0) ExpectEverythingAsTheState(form, step.check);
      ASSERT_FALSE(HasFatalFailure());
    }
  }

  // The second book entered once its chart and its opening rows reached the client.
  std::unique_ptr<TForm1> OpenSecondBook() {
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo server did not start";
      return nullptr;
    }
    std::vector<int32_t> accounts, openings;
    const nlohmann::json s = state();
    for (const auto& table : s["tables"])
      if (secondBook(table, 60) || secondBook(table, 61))
        for (const auto& row : table[3]) (table[0] == 60 ? accounts : openings).push_back(row["id"].get<int32_t>());
    if (accounts.empty() || openings.size() != 3) {
      ADD_FAILURE() << "the second book has " << accounts.size() << " accounts and " << openings.size()
                    << " opening rows";
      return nullptr;
    }
    std::unique_ptr<TForm1> form = OpenSignedIn();
    TCashData* engine = g_cashData.load();
    if (HasFailure() || !engine) return nullptr;
    if (!PumpUntil([&] { return engine->getCashIndexExByID(cs_shop_user, kSecondBook, true).d.base.id > 0; },
                   20000)) {
      ADD_FAILURE() << "the demo user's book list never arrived";
      return nullptr;
    }
    engine->UserInBook(kSecondBook, 2024);
    engine->setShopAndYear(kSecondBook, 2024);
    const auto arrived = [&](TCashSceneStyle scene, const std::vector<int32_t>& ids) {
      for (int32_t id : ids)
        if (engine->getCashIndexExByID(scene, id, true).d.base.id != id) return false;
      return true;
    };
    if (!PumpUntil([&] { return arrived(cs_ac_code, accounts) && arrived(cs_ac_beginbalance, openings); }, 30000)) {
      ADD_FAILURE() << "the second book's chart and openings never arrived";
      return nullptr;
    }
    return form;
  }
};

// A book with nothing closed: the statements open on its work month, the openings it saved are
// its year's start and part of every month's end, and a voucher audited in the client still
// counts. A statement takes no typing.
TEST_F(DemoSecondBookStatementsTest, TheStatementsOpenOnTheWorkMonthWithTheOpeningsAndTakeNoTyping) {
  auto form = OpenSecondBook();
  ASSERT_NE(form, nullptr);
  const int month = workMonth();
  ASSERT_GT(month, 0);

  // One of the month's vouchers audited on the voucher page.
  g_html.load()->nativeToHtml("document.html");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000));
  const auto openId = [] {
    TDocumentTHread::TDocGuard g(*g_documentThread.load());
    return g_documentThread.load()->FDocumentData.id;
  };
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_last", kDemoGreen, 10000));
  for (int click = 0; click < 3 && openId() <= 0; ++click) {
    ClickElement(*form, "b_last");
    PumpUntil([&] { return openId() > 0; }, 8000);
  }
  ASSERT_GT(openId(), 0) << "the voucher page never opened a voucher";
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_verify", kDemoGreen, 10000));
  const int verifiedBefore = creditNet("6001", month).second;
  ClickElement(*form, "b_verify");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("verified") == "1"; }, 20000)) << "verified=" << CurPageData("verified");
  ASSERT_TRUE(PumpUntil([&] { return creditNet("6001", month).second > verifiedBefore; }, 20000))
      << "the server never kept the audit";

  std::shared_ptr<TExcel> sheet = ShowStatement(*form, "balance_sheet.html");
  ASSERT_NE(sheet, nullptr);
  // Coming from a page without "done", the first calculation is waited for by its month.
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("shown_month") == std::to_string(month); }, 30000))
      << CurPageData("shown_month");
  EXPECT_EQ(DemoInputValue("month"), std::to_string(month));
  ASSERT_TRUE(PumpUntil([&] { return !sheet->getCellSnapshotText(kClaimsRow, kOpeningCol).empty(); }, 10000));
  // The year's start: cash and bank against capital; capital has not moved since.
  EXPECT_EQ(Cents(*sheet, kCashRow, kOpeningCol), kSecondCapital);
  EXPECT_EQ(Cents(*sheet, kCapitalRow, kOpeningCol), kSecondCapital);
  EXPECT_EQ(Cents(*sheet, kAssetsRow, kOpeningCol), kSecondCapital);
  EXPECT_EQ(Cents(*sheet, kClaimsRow, kOpeningCol), kSecondCapital);
  EXPECT_EQ(Cents(*sheet, kCapitalRow, kEndCol), kSecondCapital);
  EXPECT_EQ(Cents(*sheet, kAssetsRow, kEndCol), Cents(*sheet, kClaimsRow, kEndCol));

  // A click on a figure and keys typed after it change nothing.
  const std::string before = sheet->getCellSnapshotText(kCapitalRow, kEndCol);
  const TDomStyleArea box = DemoCellBox(*sheet, "report", kCapitalRow, kEndCol);
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(box.left + box.width / 2), int(box.top + box.height / 2)));
  EXPECT_FALSE(PumpUntil([] { return pageOverlayIsShowing(); }, 2000)) << "a cell editor opened on the statement";
  QTest::keyClicks(form->workSurface(), "999");
  QTest::keyClick(form->workSurface(), Qt::Key_Return);
  PumpEvents(500);
  EXPECT_EQ(sheet->getCellSnapshotText(kCapitalRow, kEndCol), before);
  GrabStep(*form, "second-book-balance-sheet");

  // The month's fees, audited or not, are its revenue.
  std::shared_ptr<TExcel> income = ShowStatement(*form, "income.html");
  ASSERT_NE(income, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("shown_month") == std::to_string(month); }, 30000))
      << CurPageData("shown_month");
  EXPECT_EQ(DemoInputValue("month"), std::to_string(month));
  EXPECT_EQ(Cents(*income, kRevenueRow, kMonthCol), creditNet("6001", month).first);
  form.reset();
}

// The income statement opened while the book's vouchers are still coming (the server holding
// back the voucher table and its index pages): it shows no figure summed from a part of the
// book, not even 0, and says the book is loading; once the vouchers have come it shows the
// book's own figures by itself.
TEST_F(DemoSecondBookStatementsTest, TheIncomeStatementShowsNoFigureWhileTheVouchersAreComing) {
  ASSERT_TRUE(StartDemo());
  DemoCommand("scenehold 63");
  DemoCommand("dochold on");
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSecondBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  const int month = 3;
  ASSERT_FALSE(WaitForDemo("docindex held month=" + std::to_string(month)).empty());

  std::shared_ptr<TExcel> income = ShowStatement(*form, "income.html");
  ASSERT_NE(income, nullptr);
  const auto loadingSaid = [] {
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      if (text.find("账套数据正在载入") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(PumpUntil(loadingSaid, 10000)) << "the page never heard that the book is loading";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("账套数据正在载入") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  // The money cells would draw an uncalculated line as 0.00: the sheet is not shown at all.
  for (int i = 0; i < 4; ++i) {  // a while, on several looks
    PumpEvents(250);
    EXPECT_EQ(DemoDisplayOf("report"), "none") << "the sheet shows figures of a part of the book";
  }
  GrabStep(*form, "income-while-loading");

  DemoCommand("docrelease");
  DemoCommand("scenerelease 63");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("report") != "none"; }, 30000))
      << "the statement never showed the book's figures: " << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "2024 年 3 月"; }, 10000)) << DemoTextOf("status");
  // What it shows is the server's book, and stays so when the month is asked again: March's
  // fees, the year's fees and the year's profit (closed months without their 结转损益).
  const TBookSums book = sums();
  const int64_t monthRevenue = -book.debitNet({"6001"}, month, month, true);
  const int64_t yearRevenue = -book.debitNet({"6001"}, 1, month, true);
  const int64_t yearProfit = -book.debitNet({"6"}, 1, month, true);
  ASSERT_GT(monthRevenue, 0);
  ASSERT_GT(yearRevenue, monthRevenue);
  const auto expectTheBook = [&](const char* when) {
    EXPECT_EQ(Cents(*income, kRevenueRow, kMonthCol), monthRevenue) << when;
    EXPECT_EQ(Cents(*income, kRevenueRow, kYearCol), yearRevenue) << when;
    EXPECT_EQ(Cents(*income, kNetProfitRow, kYearCol), yearProfit) << when;
  };
  expectTheBook("shown by itself");
  PickMonth(*form, *income, month, kNetProfitRow, kYearCol, "net_profit");
  ASSERT_FALSE(HasFatalFailure());
  expectTheBook("asked again");
  form.reset();
}

// A month larger than one page is read in the largest pages the index call takes, each page
// asked once, even when every answer reaches the client twice.
TEST_F(DemoSecondBookStatementsTest, AMonthOfManyVouchersIsReadWithEachIndexPageAskedOnce) {
  ASSERT_TRUE(StartDemo());
  DemoCommand("rows 63 " + std::to_string(kSecondBook) + " 2024 90001 260 空|hb:3|month:3|hu:1|hd:");
  // Each answer twice, the copy a while after the first, when the next page may be on its
  // way; the whole table held back, so March is read by its pages alone.
  DemoCommand("duplicate on");
  DemoCommand("docdelay 300");
  DemoCommand("scenehold 63");
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSecondBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->docCoverMonthComplete(2024, 3); }, 30000))
      << "March's index never came whole";
  PumpEvents(500);
  std::vector<std::string> asked = DemoLines("docindex ask month=3 ");
  const std::set<std::string> once(asked.begin(), asked.end());
  EXPECT_EQ(once.size(), asked.size()) << ::testing::PrintToString(asked);
  ASSERT_GE(asked.size(), 2u) << ::testing::PrintToString(asked);
  // The first page sizes the month; the rest come in pages of a hundred.
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_TRUE(asked[i].ends_with(" limit=100")) << asked[i];
  EXPECT_LE(asked.size(), 4u) << ::testing::PrintToString(asked);
  DemoCommand("scenerelease 63");
  form.reset();
}

// An accountant's month in the second book, typed in the client: a fee on account from the
// book's customer and an office cost, the month's vouchers audited one by one, March closed,
// reopened and closed again. After each step every line of both statements in every month the
// book can show, the trial balance and the receivables' subledger are the test's own sums over
// the server's state file.
TEST_F(DemoSecondBookStatementsTest, AMonthTypedAuditedClosedAndReopenedKeepsEveryFigureEqualToTheVouchers) {
  std::unique_ptr<TForm1> form = StartInSecondBook();
  ASSERT_TRUE(form && !HasFailure());

  const std::vector<TStep> steps = {
      {"march-typed",
       {{"Q2FEE03", {{"1122", "6800.00", ""}, {"6001", "", "6800.00"}}},
        {"Q2OFFICE03", {{"660201", "455.50", ""}, {"1001", "", "455.50"}}}},
       3,
       {}},
      {"march-closed", {}, 0, {3}},
      {"march-reopened", {}, 0, {-2}},
      {"march-closed-again", {}, 0, {3}},
      // The next month's voucher, typed right after the close, is numbered and kept.
      {"april-typed", {{"Q2FEE04", {{"1122", "1200.00", ""}, {"6001", "", "1200.00"}}, "2024-04", "2024-04-15"}}, 0, {}},
  };
  WalkSteps(*form, steps);
  ASSERT_FALSE(HasFatalFailure());
  // The customer owes March's fee, then April's too.
  EXPECT_EQ(sums().debitNet({"1122"}, 0, 3), 680000);
  EXPECT_EQ(sums().debitNet({"1122"}, 0, 4), 800000);
  form.reset();
}

// The quarter goes on: March typed and closed, then April and May each typed in the client,
// audited and closed in turn; after each close every figure from March on is the test's own
// sum over the server's state file (the months before it are the other walk's).
TEST_F(DemoSecondBookStatementsTest, AprilAndMayAreTypedAuditedAndClosedInTurn) {
  std::unique_ptr<TForm1> form = StartInSecondBook();
  ASSERT_TRUE(form && !HasFailure());
  const std::vector<TStep> steps = {
      {"march-closed",
       {{"Q3FEE03", {{"1122", "6800.00", ""}, {"6001", "", "6800.00"}}}},
       3,
       {3},
       0},
      {"april-closed",
       {{"Q3FEE04", {{"1122", "1200.00", ""}, {"6001", "", "1200.00"}}, "2024-04", "2024-04-15"},
        {"Q3RENT04", {{"660201", "900.00", ""}, {"1002", "", "900.00"}}, "2024-04"}},
       4,
       {4},
       3},
      {"may-closed",
       {{"Q3FEE05", {{"1122", "2500.00", ""}, {"6001", "", "2500.00"}}, "2024-05", "2024-05-20"},
        {"Q3PAID05", {{"1122", "", "6800.00"}, {"1002", "6800.00", ""}}, "2024-05"}},
       5,
       {5},
       3},
  };
  WalkSteps(*form, steps);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(workMonth(), 6);
  // The customer paid March's fee in May and owes April's and May's.
  EXPECT_EQ(sums().debitNet({"1122"}, 0, 5), 370000);
  form.reset();
}

TEST_F(DemoStatementsTest, TheBalanceSheetBalancesInEveryMonthAndTheIncomeStatementExplainsTheProfit) {
  TSampleBook book = ReadSampleBook();
  ASSERT_GT(book.workMonth, 1);
  // A closed month holds a credit to an expense and a debit to revenue (bank interest to 财务费用,
  // a sales return), each carried with the rest by its month's 结转损益.
  const auto againstOwnSide = [&](const std::string& code, bool debit) {
    for (const auto& [key, dc] : book.amounts) {
      if (key.first != AccountIdOf(book, code) || key.second < 1 || key.second > book.closedMonth) continue;
      const auto it = book.carried.find(key);
      const auto carry = it == book.carried.end() ? std::pair<int64_t, int64_t>() : it->second;
      if ((debit ? dc.first - carry.first : dc.second - carry.second) > 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(againstOwnSide("6603", false));
  ASSERT_TRUE(againstOwnSide("6001", true));
  // The open month gets the same: interest income credited to 财务费用, goods returned and
  // refunded by bank.
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  AddWorkMonthVoucher(book, 5101, "DM-interest", "1002010101", "6603", 5000);
  AddWorkMonthVoucher(book, 5102, "DM-return", "6001", "1002010101", 20000);
  if (HasFatalFailure()) return;
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  WaitForVoucher(5101);
  WaitForVoucher(5102);
  if (HasFatalFailure()) return;

  std::shared_ptr<TExcel> sheet = ShowStatement(*form, "balance_sheet.html");
  ASSERT_NE(sheet, nullptr);
  // The page opens on the open work month.
  EXPECT_EQ(DemoInputValue("month"), std::to_string(book.workMonth));
  EXPECT_EQ(CurPageData("shown_month"), std::to_string(book.workMonth));
  const std::vector<std::string> assets = {"1", "5"}, claims = {"2", "4", "6"};
  for (int month = 1; month <= book.workMonth; ++month) {
    SCOPED_TRACE("month " + std::to_string(month));
    PickMonth(*form, *sheet, month, kAssetsRow, kEndCol, "total_assets");
    if (HasFatalFailure()) return;
    const int64_t total = Cents(*sheet, kAssetsRow, kEndCol);
    EXPECT_EQ(total, Cents(*sheet, kClaimsRow, kEndCol)) << "资产合计 against 负债和所有者权益合计";
    // The page read the other total first, before the one PickMonth waited for.
    EXPECT_EQ(CurPageData("total_claims"), std::to_string(total));
    // Each side is the whole book's: no account left off a line, none counted twice.
    EXPECT_EQ(total, -CreditNet(book, assets, 0, month));
    EXPECT_EQ(Cents(*sheet, kClaimsRow, kEndCol), CreditNet(book, claims, 0, month));
    EXPECT_EQ(Cents(*sheet, kCashRow, kEndCol), -CreditNet(book, {"1001", "1002", "1012"}, 0, month));
    EXPECT_EQ(Cents(*sheet, kReceivablesRow, kEndCol), -CreditNet(book, {"1122"}, 0, month));
    // A contra account is shown as its own positive balance and taken off.
    EXPECT_EQ(Cents(*sheet, kDepreciationRow, kEndCol), CreditNet(book, {"1602"}, 0, month));
    EXPECT_EQ(Cents(*sheet, kRetainedRow, kEndCol), CreditNet(book, {"4103", "4104", "6"}, 0, month));
    // The year's start does not move with the month.
    EXPECT_EQ(Cents(*sheet, kAssetsRow, kOpeningCol), -CreditNet(book, assets, 0, 0));
    EXPECT_EQ(Cents(*sheet, kAssetsRow, kOpeningCol), Cents(*sheet, kClaimsRow, kOpeningCol));
  }
  EXPECT_GT(Cents(*sheet, kLiabilitiesRow, kEndCol), 0);

  // Amounts are drawn in the one money form, two decimals, thousands separated, a minus sign
  // before a loss: a cell's ink is as wide as that text, not as its cents or the formula
  // they replaced.
  const auto drawnAsMoney = [&](TExcel& grid, int row, int col) {
    const std::string text = money(Cents(grid, row, col), true);
    float w = 0, h = 0;
    fitTextToWidth(text, 12, false, 400, w, h, "宋体");
    int ink = 0;
    const bool drawn = PumpUntil(
        [&] {
          ink = DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(grid, "report", row, col)).width();
          return ink >= w * 0.7f && ink <= w + 4;
        },
        10000);
    EXPECT_TRUE(drawn) << text << " is " << w << " px wide, the cell's ink " << ink;
    return text;
  };
  EXPECT_NE(drawnAsMoney(*sheet, kCashRow, kEndCol).find(','), std::string::npos);
  GrabStep(*form, "balance_sheet");

  std::shared_ptr<TExcel> income = ShowStatement(*form, "income.html");
  ASSERT_NE(income, nullptr);
  for (int month = 1; month <= book.workMonth; ++month) {
    SCOPED_TRACE("month " + std::to_string(month));
    PickMonth(*form, *income, month, kNetProfitRow, kYearCol, "net_profit");
    if (HasFatalFailure()) return;
    // Each line is what its accounts made or cost: their debits and credits netted, the carry
    // to 本年利润 left out.
    for (const TStatementIncomeLine& line : kStatementIncomeLines) {
      SCOPED_TRACE("row " + std::to_string(line.row));
      const int sign = line.income ? 1 : -1;
      EXPECT_EQ(Cents(*income, line.row, kMonthCol), sign * ProfitNet(book, line.prefixes, month, month));
      EXPECT_EQ(Cents(*income, line.row, kYearCol), sign * ProfitNet(book, line.prefixes, 1, month));
    }
    // The profit, of the month and of the year, is what 本年利润 and 利润分配 gained, with what
    // the open month has not carried to them yet; a closed month has carried all of it.
    for (const auto& [col, from] : {std::pair{kMonthCol, month}, std::pair{kYearCol, 1}}) {
      const int64_t carried = CreditNet(book, {"4103", "4104"}, from, month);
      EXPECT_EQ(Cents(*income, kNetProfitRow, col), carried + CreditNet(book, {"6"}, from, month)) << "col " << col;
      if (month <= book.closedMonth) {
        EXPECT_EQ(Cents(*income, kNetProfitRow, col), carried) << "col " << col;
      }
    }
    const int64_t netProfit = Cents(*income, kNetProfitRow, kYearCol);
    if (netProfit < 0) {
      EXPECT_EQ(drawnAsMoney(*income, kNetProfitRow, kYearCol)[0], '-');
    }
  }
  // The grab shows the work month once it is drawn: its month's return beside the year's
  // revenue, the totals computed (a formula's text is wider than "0.00").
  drawnAsMoney(*income, kRevenueRow, kMonthCol);
  drawnAsMoney(*income, kRevenueRow, kYearCol);
  drawnAsMoney(*income, kNetProfitRow, kMonthCol);
  GrabStep(*form, "income");
  form.reset();
}

// The trial balance draws its amounts in the same money form as the statements: the server's
// yuan text "1234.56" shown as "1,234.56", an empty side left blank.
TEST_F(DemoStatementsTest, TheTrialBalanceDrawsItsAmountsInTheMoneyForm) {
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  // The smallest screen the pages are made for: every column of the trial balance is on it.
  form->resize(1366, 768);
  g_html.load()->nativeToHtml("trial.html");
  std::shared_ptr<TExcel> trial = WaitForPageGrid("trial.html", "trial");
  ASSERT_NE(trial, nullptr);
  ASSERT_TRUE(WaitUntilDrawn(*form, "title", kDemoGreen));
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*trial, "code", "1001").empty(); }, 30000));
  // The receivables end on the debit side with an amount of more than a thousand.
  const int row = rowsWith(*trial, "code", "1122")[0];
  const std::string debit = trial->getLayuiFieldValueFromDataListRow(row, "end_jie");
  const std::string credit = trial->getLayuiFieldValueFromDataListRow(row, "end_dai");
  ASSERT_EQ(credit, "0.00");
  const int64_t cents = std::llround(std::stod(debit) * 100);
  ASSERT_GT(cents, 100000) << debit;
  const int gridRow = trial->getLayuiHeaderRowCount() + 1 + row;
  const auto ink = [&](int col) {
    return DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*trial, "trial", gridRow, col)).width();
  };
  float w = 0, h = 0;
  fitTextToWidth(money(cents, true), 14, false, 400, w, h, "宋体");
  EXPECT_TRUE(PumpUntil([&] { return ink(7) >= w * 0.7f && ink(7) <= w + 4 && ink(8) == 0; }, 10000))
      << money(cents, true) << " is " << w << " px wide, the cell's ink " << ink(7) << "; the credit's " << ink(8);
  trial.reset();
  form.reset();
}

}  // namespace
