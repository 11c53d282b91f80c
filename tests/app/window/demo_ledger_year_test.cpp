// The ledgers of the closed year before the work year, picked on the ledger pages' year input:
// 2023's general ledger runs from its opening through its month totals to the balance carried
// into 2024, picking 2024 again opens with that balance, and the subledger of a 2023 month shows,
// prints and turns its pages in that year but will not open a voucher of it. With the server
// gone, a year never read is said to be out of reach. Expected amounts come from the server's
// state file.
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cache/views/cash_data_views.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "demo_fixture.h"

namespace {

constexpr int kWorkYear = 2024, kPastYear = 2023;
constexpr const char* kBank = "1002";

// A page text without the quotes the page data keeps around texts.
std::string pageText(const std::string& name) {
  std::string v = CurPageData(name);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

// One year of an account and its children, read from the server's own book: the opening (debit
// less credit) and each month's debit and credit.
struct TYearOfAccount {
  int64_t opening = 0;
  std::map<int, std::pair<int64_t, int64_t>> months;
  int64_t closing() const {
    int64_t v = opening;
    for (const auto& [m, dc] : months) v += dc.first - dc.second;
    return v;
  }
};

class DemoLedgerYearTest : public DemoWindowTest {
 protected:
  TYearOfAccount yearOf(const std::string& prefix, int year) {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    TYearOfAccount out;
    EXPECT_TRUE(state.is_object());
    if (!state.is_object()) return out;
    std::map<int64_t, std::string> codeOfId, codeOfSn;
    for (const auto& t : state["tables"])
      if (t[0] == 60 && t[1] == kDemoBook && t[2] == year)
        for (const auto& row : t[3]) {
          const std::string text = row["text"];
          codeOfId[row["id"].get<int64_t>()] = fieldOf(text, "C");
          codeOfSn[num(fieldOf(text, "E"))] = fieldOf(text, "C");
        }
    const auto under = [&](const std::string& code) { return code.rfind(prefix, 0) == 0; };
    for (const auto& t : state["tables"]) {
      if (t[1] != kDemoBook || t[2] != year) continue;
      for (const auto& row : t[3]) {
        if (row["deleted"].get<bool>()) continue;
        const std::string text = row["text"];
        if (t[0] == 61 && under(codeOfId[num(fieldOf(text, "code_id:"))])) {
          out.opening += num(fieldOf(text, "d2:")) - num(fieldOf(text, "d3:"));
        } else if (t[0] == 63) {
          // Vouchers come in both stored forms.
          const int month = int(num(fieldOf(text, "month:")));
          const auto add = [&](const std::string& code, bool debit, int64_t amount) {
            if (!under(code)) return;
            auto& dc = out.months[month];
            (debit ? dc.first : dc.second) += amount;
          };
          const size_t at = text.find("fenlu:");
          if (at == std::string::npos) {
            const std::vector<TStoredLine> lines = StoredLinesOf({row})[0];
            EXPECT_FALSE(lines.empty()) << text.substr(0, 200);
            for (const TStoredLine& l : lines)
              add(l.bySerial ? codeOfSn[l.account] : codeOfId[l.account], l.side == 1, l.amount);
            continue;
          }
          const nlohmann::json lines = nlohmann::json::parse(text.substr(at + 6, text.rfind(']') - at - 5), nullptr, false);
          EXPECT_TRUE(lines.is_array()) << text.substr(0, 200);
          if (!lines.is_array()) continue;
          for (const auto& line : lines)
            add(codeOfSn[line["jx"].get<int64_t>()], line["jk"].get<int>() == 1, line["jj"].get<int64_t>());
        }
      }
    }
    return out;
  }

  std::shared_ptr<TExcel> openLedger(TForm1& form, const std::string& page) {
    g_html.load()->nativeToHtml(page);
    std::shared_ptr<TExcel> grid = WaitForPageGrid(page, "ledger");
    EXPECT_TRUE(WaitUntilDrawn(form, "showbtn", kDemoGreen)) << page << " was never drawn";
    EXPECT_TRUE(PumpUntil([] { return CurPageData("shown") == "1"; }, 30000))
        << page << " never showed the work year: " << DemoTextOf("status");
    // The book's years arrive from the server; a year the book lacks is refused by name.
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("years_hint") == "可查年份：2023,2024"; }, 20000))
        << DemoTextOf("years_hint");
    return grid;
  }

  // Year, account and month typed, 查询 clicked; waits until that year's list is shown.
  void pick(TForm1& form, const std::string& yearInput, int year, const std::string& codeInput,
            const std::string& code, const std::string& monthInput, const std::string& month) {
    const int64_t before = num(CurPageData("shown"));
    TypeInto(form, yearInput, std::to_string(year));
    TypeInto(form, codeInput, code);
    if (month.empty()) {
      // A user empties the month with the delete key: the whole year.
      QWidget* focused = nullptr;
      OpenEditOn(form, monthInput, focused);
      if (focused) QTest::keyClick(focused, Qt::Key_Delete);
      ExpectInputHolds(monthInput, "");
    } else {
      TypeInto(form, monthInput, month);
    }
    ClickElement(form, "showbtn");
    EXPECT_TRUE(PumpUntil([&] {
      return num(CurPageData("shown")) > before && pageText("shown_year") == std::to_string(year) &&
             pageText("waiting_year") == "0";
    }, 40000)) << year << " was never shown: " << DemoTextOf("status");
  }

  // The shown rows whose memo is the text, with their month.
  static std::map<int, int> byMonth(TExcel& grid, const std::string& memo) {
    std::map<int, int> out;
    for (int row : shownWith(grid, "memo", memo))
      out[std::atoi(grid.getLayuiFieldValueFromShowListRow(row, "month", "").c_str())] = row;
    return out;
  }

  static std::string shownMoney(int64_t cents) { return cents ? money(cents < 0 ? -cents : cents, true) : ""; }
};

TEST_F(DemoLedgerYearTest, ThePastYearsLedgersRunFromItsOpeningToWhatTheWorkYearOpensWith) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  TYearOfAccount past = yearOf(kBank, kPastYear), work = yearOf(kBank, kWorkYear);
  ASSERT_NE(past.opening, 0);
  ASSERT_EQ(past.months.size(), 12u);
  ASSERT_EQ(past.closing(), work.opening) << "the sample book's 2023 does not close on 2024's opening";
  auto form = OpenSignedIn();
  if (!HasFatalFailure()) EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());

  // The general ledger of the bank accounts for the whole of 2023.
  std::shared_ptr<TExcel> general = openLedger(*form, "gledger.html");
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(DemoInputValue("gl_year"), std::to_string(kWorkYear));
  pick(*form, "gl_year", kPastYear, "gl_code", kBank, "gl_month", "");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("title") == "总账 2023年" && DemoTextOf("code_title").rfind("1002 ", 0) == 0; },
                        5000))
      << DemoTextOf("title") << " " << DemoTextOf("code_title");
  const std::map<int, int> opened = byMonth(*general, "上年结转");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(opened.begin()->second, "yue_abs", ""), shownMoney(past.opening));
  const std::map<int, int> totals = byMonth(*general, "本月合计");
  ASSERT_EQ(totals.size(), 12u);
  for (const auto& [month, dc] : past.months) {
    ASSERT_TRUE(totals.count(month)) << month;
    EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(totals.at(month), "jie", ""), shownMoney(dc.first)) << month;
    EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(totals.at(month), "dai", ""), shownMoney(dc.second)) << month;
  }
  const std::map<int, int> carried = byMonth(*general, "结转下年");
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(carried.at(12), "yue_abs", ""), shownMoney(past.closing()));
  EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(carried.at(12), "jd_str", ""), "借");
  grabAndCheck(*form, "general-ledger-2023", "ledger");

  // A year the book does not have, or no year at all, is refused on the page; what is shown stays.
  for (const auto& [typed, refusal] : {std::pair<std::string, std::string>{"2022", "这本账没有 2022 年，可查年份：2023,2024"},
                                       {"2025", "年份应为 2000 到 2024"},
                                       {"20x3", "年份应为 2000 到 2024"}}) {
    TypeInto(*form, "gl_year", typed);
    ClickElement(*form, "showbtn");
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == refusal; }, 5000)) << typed << ": " << DemoTextOf("status");
    EXPECT_EQ(pageText("shown_year"), std::to_string(kPastYear)) << typed;
  }
  TypeInto(*form, "gl_year", std::to_string(kWorkYear));
  TypeInto(*form, "gl_month", "1x");
  ClickElement(*form, "showbtn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "月份应为 1 到 12，空着为全年"; }, 5000)) << DemoTextOf("status");
  EXPECT_EQ(pageText("shown_year"), std::to_string(kPastYear));

  // Back in 2024, January opens with what 2023 carried.
  pick(*form, "gl_year", kWorkYear, "gl_code", kBank, "gl_month", "1");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("title") == "总账 2024年"; }, 5000)) << DemoTextOf("title");
  const std::map<int, int> workOpened = byMonth(*general, "上年结转");
  ASSERT_EQ(workOpened.size(), 1u);
  EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(workOpened.begin()->second, "yue_abs", ""),
            shownMoney(past.closing()));
  ASSERT_EQ(byMonth(*general, "本月合计").count(1), 1u);
  EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(byMonth(*general, "本月合计").at(1), "jie", ""),
            shownMoney(work.months[1].first));
  general.reset();

  // The subledger of March 2023: its lines are the year's, and a voucher of 2023 is not opened.
  std::shared_ptr<TExcel> sub = openLedger(*form, "subledger.html");
  ASSERT_NE(sub, nullptr);
  pick(*form, "year", kPastYear, "code", kBank, "month", "3");
  ASSERT_FALSE(HasFailure());
  int64_t beforeMarch = past.opening;
  for (int m = 1; m < 3; ++m) beforeMarch += past.months[m].first - past.months[m].second;
  const std::map<int, int> march = byMonth(*sub, "期初余额");
  ASSERT_EQ(march.size(), 1u);
  EXPECT_EQ(sub->getLayuiFieldValueFromShowListRow(march.at(3), "yue_abs", ""), shownMoney(beforeMarch));
  const std::map<int, int> marchTotal = byMonth(*sub, "本月合计");
  ASSERT_EQ(marchTotal.size(), 1u);
  EXPECT_EQ(sub->getLayuiFieldValueFromShowListRow(marchTotal.at(3), "jie", ""), shownMoney(past.months[3].first));
  EXPECT_EQ(sub->getLayuiFieldValueFromShowListRow(marchTotal.at(3), "dai", ""), shownMoney(past.months[3].second));
  int entry = -1;
  for (int i = 0; i < sub->getLayuiShowListCount() && entry < 0; ++i)
    if (!sub->getLayuiFieldValueFromShowListRow(i, "document_no", "").empty()) entry = i;
  ASSERT_GE(entry, 0) << "no voucher line in March 2023";
  EXPECT_FALSE(sub->getLayuiFieldValueFromShowListRow(entry, "memo", "").empty());
  grabAndCheck(*form, "subledger-2023-march", "ledger");

  // The voucher number of a 2023 line: the page says why it stays.
  const int row = sub->getLayuiHeaderRowCount() + 1 + entry;
  ASSERT_TRUE(PumpUntil([&] {
    return !DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*sub, "ledger", row, 3)).isEmpty();
  }, 20000)) << "the voucher number was never drawn";
  const TDomStyleArea box = DemoCellBox(*sub, "ledger", row, 3);
  const QPoint centre(int(box.left + box.width / 2), int(box.top + box.height / 2));
  QTest::mouseMove(form->workSurface(), centre);
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").rfind("2023 年的凭证不能从这里打开", 0) == 0; }, 10000))
      << DemoTextOf("status");
  EXPECT_EQ(DemoCurPageName(), "subledger.html");

  // Printed, the PDF holds the same year's month.
  const std::string text = PrintSubledgerToPdf(*form, "subledger-2023");
  ASSERT_FALSE(text.empty()) << "the subledger was not printed";
  for (const std::string& expected : {std::string("1002"), sub->getLayuiFieldValueFromShowListRow(entry, "memo", ""),
                                      shownMoney(past.months[3].first)})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 2000);

  // The whole year runs over pages; the next page carries the balance in and stays in 2023.
  pick(*form, "year", kPastYear, "code", kBank, "month", "");
  ASSERT_FALSE(HasFailure());
  ASSERT_GT(sub->layuiPageCount(), 1);
  THtmlVcl next;
  // The pager stands at the foot of the grid, which grows with the window.
  const TDomStyleArea ledgerBox = g_domTree.getDomInSnapshot("ledger", true).drawStyle.FShowArea;
  const int top = int(ledgerBox.top), bottom = int(ledgerBox.top + ledgerBox.height);
  const int left = int(ledgerBox.left), right = left + std::min(int(ledgerBox.width), 760);
  ASSERT_TRUE(PumpUntil([&] {
    for (int y = top; y < bottom && next.ID.empty(); y += 2)
      for (int x = left; x < right && next.ID.empty(); x += 2)
        if (const THtmlVcl v = sub->getVclByXY(float(x), float(y)); v.ID == "ledger_layuipage_next") next = v;
    return !next.ID.empty();
  }, 20000)) << "the pager was never drawn";
  const int64_t before = num(CurPageData("shown"));
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(next.area.left + next.area.width / 2), int(next.area.top + next.area.height / 2)));
  ASSERT_TRUE(PumpUntil([&] { return num(CurPageData("shown")) > before; }, 20000)) << DemoTextOf("status");
  EXPECT_EQ(sub->LayuiPage(), 2);
  EXPECT_EQ(sub->getLayuiFieldValueFromShowListRow(0, "memo", ""), "承前页");
  for (int i = 0; i < sub->getLayuiShowListCount(); ++i)
    EXPECT_EQ(sub->getLayuiFieldValueFromShowListRow(i, "year", ""), std::to_string(kPastYear)) << i;
  grabAndCheck(*form, "subledger-2023-page-2", "ledger");
  sub.reset();
  form.reset();
}

// Accounts that open the work year at nothing (2221 and 6602 in the sample book) still begin
// their ledgers with the opening line, 平 at zero, as 2023's ended on 结转下年 平.
TEST_F(DemoLedgerYearTest, AZeroOpeningLedgerBeginsWithItsOpeningLine) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  for (const char* code : {"2221", "6602"}) ASSERT_EQ(yearOf(code, kWorkYear).opening, 0) << code;
  auto form = OpenSignedIn();
  if (!HasFatalFailure()) EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  const auto expectOpensAtZero = [&](TExcel& grid, const std::string& code) {
    ASSERT_GT(grid.getLayuiShowListCount(), 1) << code;
    EXPECT_EQ(grid.getLayuiFieldValueFromShowListRow(0, "memo", ""), "上年结转") << code;
    EXPECT_EQ(grid.getLayuiFieldValueFromShowListRow(0, "jd_str", ""), "平") << code;
    EXPECT_EQ(grid.getLayuiFieldValueFromShowListRow(0, "yue_abs", ""), "") << code;
    EXPECT_EQ(byMonth(grid, "上年结转").size(), 1u) << code;
  };
  for (const auto& [page, inputs] : {std::pair<std::string, std::array<const char*, 3>>{"gledger.html", {"gl_year", "gl_code", "gl_month"}},
                                     {"subledger.html", {"year", "code", "month"}}}) {
    std::shared_ptr<TExcel> grid = openLedger(*form, page);
    ASSERT_NE(grid, nullptr);
    for (const char* code : {"2221", "6602"}) {
      SCOPED_TRACE(page + " " + code);
      pick(*form, inputs[0], kWorkYear, inputs[1], code, inputs[2], "");
      ASSERT_FALSE(HasFailure());
      expectOpensAtZero(*grid, code);
    }
    grabAndCheck(*form, page == "gledger.html" ? "general-ledger-6602" : "subledger-6602", "ledger");
  }
  form.reset();
}

// A past year left set would show its figures on pages that name no year: leaving the ledger for
// the home page without 返回 lets it go.
TEST_F(DemoLedgerYearTest, APastYearIsLetGoWhenTheLedgerIsLeftForTheHomePage) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  if (!HasFatalFailure()) EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> general = openLedger(*form, "gledger.html");
  ASSERT_NE(general, nullptr);
  pick(*form, "gl_year", kPastYear, "gl_code", kBank, "gl_month", "");
  ASSERT_FALSE(HasFailure());
  TCashDataViews* views = g_cashDataViews.load();
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(views->reportViewYear(), kPastYear);
  general.reset();
  g_html.load()->nativeToHtml("home.html");
  EXPECT_TRUE(PumpUntil([&] { return DemoCurPageName() == "home.html" && views->reportViewYear() == 0; }, 20000))
      << DemoCurPageName() << " view year " << views->reportViewYear();
  form.reset();
}

TEST_F(DemoLedgerYearTest, WithTheServerGoneAPastYearNeverReadIsSaidToBeOutOfReach) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  if (!HasFatalFailure()) EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> general = openLedger(*form, "gledger.html");
  ASSERT_NE(general, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return general->getLayuiShowListCount() > 0; }, 20000)) << "the work year showed no rows";

  StopDemo();
  ASSERT_TRUE(PumpUntil([] {
    std::shared_ptr<TWinClient> client = getWinClient();
    return !client || !client->connected();
  }, 30000)) << "the client never noticed the server had gone";
  TypeInto(*form, "gl_year", std::to_string(kPastYear));
  ClickElement(*form, "showbtn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "正在读取 2023 年的账…"; }, 5000)) << DemoTextOf("status");
  // The wait for the year's tables ends at its deadline; nothing of 2023 is on disk.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "服务器没有连上，2023 年的账读不到，请连上后再查"; }, 30000))
      << DemoTextOf("status");
  EXPECT_EQ(general->getLayuiShowListCount(), 0) << "a row of another year is shown as 2023's";
  GrabStep(*form, "general-ledger-2023-offline");
  general.reset();
  form.reset();
}

// The trial balance names its year and is asked for a past one as the ledgers are: 2023's runs
// from cash's opening to the balance carried into 2024; a year the book lacks is refused by name.
TEST_F(DemoLedgerYearTest, TheTrialBalanceOfThePastYearIsAskedForByYear) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  const TYearOfAccount cash = yearOf("1001", kPastYear);
  ASSERT_GT(cash.opening, 0);
  g_html.load()->nativeToHtml("trial.html");
  std::shared_ptr<TExcel> trial = WaitForPageGrid("trial.html", "trial");
  ASSERT_NE(trial, nullptr);
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen));
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*trial, "code", "1001").empty(); }, 30000));
  EXPECT_EQ(DemoTextOf("title"), "科目余额表 " + std::to_string(kWorkYear) + "年");
  EXPECT_EQ(DemoInputValue("year"), std::to_string(kWorkYear));

  const auto ask = [&](const std::string& year) {
    TypeInto(*form, "year", year);
    TypeInto(*form, "month_from", "1");
    TypeInto(*form, "month_to", "12");
    ClickElement(*form, "querybtn");
  };
  ask(std::to_string(kPastYear));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([this] { return !DemoLines("trial book=1 year=2023 months=1-12").empty(); }, 20000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] {
    const std::vector<int> rows = rowsWith(*trial, "code", "1001");
    return !rows.empty() && trial->getLayuiFieldValueFromDataListRow(rows[0], "end_jie") == money(cash.closing());
  }, 30000)) << "cash's 2023 closing " << money(cash.closing());
  const int row = rowsWith(*trial, "code", "1001")[0];
  EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, "begin_jie"), money(cash.opening));
  EXPECT_EQ(DemoTextOf("title"), "科目余额表 " + std::to_string(kPastYear) + "年");

  ask("2022");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("这本账没有 2022 年") == 0; }, 10000))
      << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("title"), "科目余额表 " + std::to_string(kPastYear) + "年");
  trial.reset();
}

}  // namespace
