// The report centre through the real program: a table report plug-in listed for a month,
// its disclaimer answered, its table file downloaded by id, and its cells filled, from the
// numbers stored at the close for a closed month and from the client's own cache for the open
// one, each checked against the test's own reading of the sample book.
#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_form.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "demo_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kCurrentVersion = 904, kOldVersion = 905;
// The accounts of the table's two versions, in their rows from row 2: the current one adds 2221.
const std::vector<std::string> kOldAccounts = {"1001", "1002", "1122", "1405", "2202"};

class DemoReportCentreTest : public DemoReportTest {
 protected:
  void SetUp() override {
    DemoReportTest::SetUp();
    ForgetReportNotice();  // this road meets the report notice itself
    SetTipBoxTimerPeriodForTest(1);
    SetTipBoxShownHookForTest([this](TTipBoxForm& form) { answer(form); });
  }
  void TearDown() override {
    SetTipBoxShownHookForTest(nullptr);
    SetTipBoxTimerPeriodForTest(0);
    DemoReportTest::TearDown();
  }

  // The disclaimer is answered as the test asks: declined, or accepted once its countdown is over.
  void answer(TTipBoxForm& form) {
    ++shown_;
    AnswerTipBox(form, accept_);
  }

  // The month typed, the list made, the table picked from the box and 打开 clicked.
  void openFor(TForm1& form, const std::string& month) {
    // The disclaimer's box, once closed, hands the keyboard back to the main window.
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    TypeIntoFilled(form, "month", month);
    ClickElement(form, "listbtn");
    const std::string item = "plus_list_listitem_" + std::to_string(kCurrentVersion);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 10000))
        << "the list never showed the table of balances: " << CurPageData("list");
    ClickRegion(form, item);
    ASSERT_TRUE(PumpUntil([] { return CurPageData("picked") == std::to_string(kCurrentVersion); }, 10000))
        << CurPageData("picked");
    ClickElement(form, "openbtn");
  }

  // Waits until the page has shown that version for the month.
  bool filled(int32_t version, int month, int doneBefore) {
    return PumpUntil(
        [&] {
          return CurPageData("shown") == std::to_string(version) + ":" + std::to_string(month) &&
                 std::stoi("0" + CurPageData("done")) > doneBefore;
        },
        40000);
  }

  static std::string cell(int row, int col) {
    const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("tablemain.html", "excel");
    return grid ? std::string(grid->getCellSnapshotText(row, col)) : std::string();
  }

  // What the table shows for an account in a month: its debits, its credits and its closing
  // balance (each leaf on its own side, debit less credit), in hundredths.
  static std::vector<int64_t> expected(const TSampleBook& book, const std::string& code, int month) {
    int64_t debit = 0, credit = 0, debitSide = 0, creditSide = 0;
    std::map<int32_t, int64_t> balance;
    for (const auto& [key, dc] : book.amounts) {
      if (book.codeOf(key.first).rfind(code, 0) != 0 || key.second > month) continue;
      balance[key.first] += dc.first - dc.second;
      if (key.second == month) {
        debit += dc.first;
        credit += dc.second;
      }
    }
    for (const auto& [id, b] : balance) (b > 0 ? debitSide : creditSide) += b > 0 ? b : -b;
    return {debit, credit, debitSide - creditSide};
  }

  void expectRows(const TSampleBook& book, const std::vector<std::string>& accounts, int month) {
    for (size_t r = 0; r < accounts.size(); ++r) {
      EXPECT_EQ(cell(int(r) + 2, 1).substr(0, 4), accounts[r]) << "row " << r + 2;
      const std::vector<int64_t> want = expected(book, accounts[r], month);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(cell(int(r) + 2, c + 2), std::to_string(want[size_t(c)]))
            << accounts[r] << " column " << c + 2 << " month " << month;
    }
  }

  bool accept_ = true;
  int shown_ = 0;
};

TEST_F(DemoReportCentreTest, AClosedMonthOpensItsStoredVersionAndTheOpenMonthTheCurrentOne) {
  const TSampleBook book = ReadSampleBook();
  ASSERT_EQ(book.closedMonth, 6);
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_plus_soft, kOldVersion, true).d.base.id > 0; },
                        30000))
      << "the plug-in rows never arrived";

  g_html.load()->nativeToHtml("plugins.html");
  ASSERT_TRUE(WaitUntilDrawn(*form, "reportsbtn", kDemoGreen)) << "the plug-in list was never drawn";
  // The list names each report once: the version in use, not every version kept for the
  // closed months.
  {
    const std::shared_ptr<TExcel> plugins = WaitForPageGrid("plugins.html", "plugins");
    ASSERT_NE(plugins, nullptr);
    EXPECT_TRUE(PumpUntil([] { return CurPageData("count") != "0" && !CurPageData("count").empty(); }, 20000));
    PumpEvents(500);
    std::vector<std::string> balances, all;
    std::map<std::string, std::string> kinds;
    // 类别 names what a row is, not the catalogue's bare style number.
    PumpUntil([&] { return !plugins->getLayuiFieldValueFromShowListRow(0, "kind", "").empty(); }, 10000);
    for (int i = 0; i < plugins->getLayuiDataListCount(); ++i) {
      const std::string name = plugins->getLayuiFieldValueFromShowListRow(i, "name", "");
      kinds[name] = plugins->getLayuiFieldValueFromShowListRow(i, "kind", "");
      all.push_back(name);
      if (name == "科目余额简表") balances.push_back(plugins->getLayuiFieldValueFromShowListRow(i, "id", ""));
    }
    EXPECT_EQ(balances, std::vector<std::string>{std::to_string(kCurrentVersion)});
    // The other reports are still listed.
    EXPECT_NE(std::find(all.begin(), all.end(), "资产负债表"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "固定资产卡片"), all.end());
    EXPECT_EQ(kinds["资产负债表"], "报表");
    EXPECT_EQ(kinds["固定资产卡片"], "应用");
  }
  ClickElement(*form, "reportsbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "tablemain.html"; }, 10000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "listbtn", kDemoGreen)) << "the report centre was never drawn";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("month") == "7"; }, 10000)) << "the page opens on the work month";
  // It lists the work month's reports at once, and says what an open month's table counts where
  // the statements count more.
  const std::string listed = "plus_list_listitem_" + std::to_string(kCurrentVersion);
  EXPECT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(listed).ID.empty(); }, 10000))
      << DemoTextOf("status") << " " << CurPageData("list");
  EXPECT_EQ(DemoTextOf("status").find("月份应为"), std::string::npos) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("只计已审核凭证") != std::string::npos; }, 10000))
      << DemoTextOf("status");

  // Declined: the page hears closeTable and nothing is downloaded.
  accept_ = false;
  openFor(*form, "6");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("closed") == "1"; }, 20000)) << "the disclaimer was never declined";
  EXPECT_EQ(shown_, 1);
  EXPECT_TRUE(DemoLines("byid").empty());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("未接受报表声明") != std::string::npos; }, 10000))
      << DemoTextOf("status");

  // June is closed: the version the close was made with, its numbers as stored then.
  accept_ = true;
  openFor(*form, "6");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(filled(kOldVersion, 6, 0)) << DemoTextOf("status") << " shown=" << CurPageData("shown");
  EXPECT_EQ(shown_, 2);
  EXPECT_EQ(CurPageData("opened"), std::to_string(kOldVersion));
  ASSERT_TRUE(PumpUntil([] { return cell(2, 2).find('$') == std::string::npos && !cell(2, 2).empty(); }, 20000))
      << cell(2, 2);
  expectRows(book, kOldAccounts, 6);
  EXPECT_EQ(cell(7, 1), "") << "the old version has five accounts";
  EXPECT_EQ(DemoLines("byid id=905").size(), 1u);
  EXPECT_TRUE(fs::exists(WorkspaceDir() + "data/cash/file/plus/wqf/balances_1.wqf"));

  // July is open: the current version, filled from the client's cache; accepted once, the
  // disclaimer does not come again.
  const int doneBefore = std::stoi("0" + CurPageData("done"));
  openFor(*form, "7");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(filled(kCurrentVersion, 7, doneBefore)) << DemoTextOf("status") << " shown=" << CurPageData("shown");
  EXPECT_EQ(shown_, 2);
  std::vector<std::string> current = kOldAccounts;
  current.push_back("2221");
  ASSERT_TRUE(PumpUntil([] { return cell(7, 2).find('$') == std::string::npos && !cell(7, 2).empty(); }, 20000))
      << cell(7, 2);
  expectRows(book, current, 7);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("未审核的不计入") != std::string::npos; }, 10000))
      << DemoTextOf("status");

  // June again: its file is on disk and still matches the row's signature, so nothing is fetched.
  const int doneJune = std::stoi("0" + CurPageData("done"));
  openFor(*form, "6");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(filled(kOldVersion, 6, doneJune));
  ASSERT_TRUE(PumpUntil([&] { return cell(2, 2) == std::to_string(expected(book, "1001", 6)[0]); }, 20000))
      << cell(2, 2);
  expectRows(book, kOldAccounts, 6);
  EXPECT_EQ(DemoLines("byid id=905").size(), 1u);
  GrabStep(*form, "june");
}

// The book's stored reports arrive a few seconds after it is entered (here held back by the
// server until the page waits): a closed month opened before then waits for them, so it still
// shows the version the close was made with, not the current one.
TEST_F(DemoReportCentreTest, AClosedMonthOpenedBeforeTheStoredReportsArriveWaitsForThem) {
  const TSampleBook book = ReadSampleBook();
  const std::string scene = std::to_string(cs_plus_table_data);
  auto form = OpenBook({"scenehold " + scene});
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(g_cashData.load()->getSceneUpdateKey(cs_plus_table_data), 0u)
      << "the stored reports came before the test could ask";

  g_html.load()->nativeToHtml("tablemain.html");
  ASSERT_TRUE(WaitUntilDrawn(*form, "listbtn", kDemoGreen)) << "the report centre was never drawn";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("month") == "7"; }, 10000));
  openFor(*form, "6");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("结账时存的报表") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  DemoCommand("scenerelease " + scene);
  ASSERT_TRUE(filled(kOldVersion, 6, 0)) << DemoTextOf("status") << " shown=" << CurPageData("shown");
  ASSERT_TRUE(PumpUntil([] { return cell(2, 2).find('$') == std::string::npos && !cell(2, 2).empty(); }, 20000))
      << cell(2, 2);
  expectRows(book, kOldAccounts, 6);
}

// The balance sheet and the income statement picked in the report centre open on the month chosen
// there, not on the work month: their figures are the sample book's to that month; 返回 goes back
// to the centre.
TEST_F(DemoReportCentreTest, AStatementOpensOnTheMonthChosenInTheCentre) {
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  const TBookSums sums = SumBookState(ReadDemoState(WorkspaceDir() + "demo/book.db"), kDemoBook, 2024);
  const int month = 5;
  const struct {
    int32_t id;
    const char* page;
    int row, col;         // the total the page reads back
    const char* pageVar;
    int64_t cents;
  } cases[] = {
      {901, "balance_sheet.html", 24, 2, "total_assets", sums.debitNet({"1", "5"}, 0, month)},
      {902, "income.html", 14, 3, "net_profit", -sums.debitNet({"6"}, 1, month, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    g_html.load()->nativeToHtml("tablemain.html");
    ASSERT_TRUE(WaitUntilDrawn(*form, "listbtn", kDemoGreen)) << "the report centre was never drawn";
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    TypeIntoFilled(*form, "month", std::to_string(month));
    ClickElement(*form, "listbtn");
    const std::string item = "plus_list_listitem_" + std::to_string(c.id);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 10000)) << CurPageData("list");
    ClickRegion(*form, item);
    ASSERT_TRUE(PumpUntil([&] { return CurPageData("picked") == std::to_string(c.id); }, 10000));
    ClickElement(*form, "openbtn");
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == c.page; }, 20000)) << DemoCurPageName();
    const std::shared_ptr<TExcel> grid = WaitForPageGrid(c.page, "report");
    ASSERT_NE(grid, nullptr);
    std::string shown;
    EXPECT_TRUE(PumpUntil(
        [&] {
          shown = grid->getCellSnapshotText(c.row, c.col);
          return StatementCalculatedOnThisVisit() && !shown.empty() && CurPageData(c.pageVar) == shown;
        },
        30000))
        << "never calculated: " << DemoTextOf("status");
    EXPECT_EQ(CurPageData("shown_month"), std::to_string(month));
    EXPECT_EQ(DemoInputValue("month"), std::to_string(month));
    EXPECT_EQ(shown, std::to_string(c.cents));
    GrabStep(*form, c.page);
    // 返回 goes back to the report centre it was opened from.
    ClickElement(*form, "backbtn");
    EXPECT_TRUE(PumpUntil([] { return DemoCurPageName() == "tablemain.html"; }, 20000)) << DemoCurPageName();
  }
}

// The centre is reached from 首页's tile, from the 报表 menu and from 插件列表. A statement opened
// from it comes back to it on the month chosen there, not the work month; the centre's own 返回
// goes back to the page it was opened from.
TEST_F(DemoReportCentreTest, ItOpensFromEachEntryKeepsItsMonthAndReturnsToItsOpener) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  const auto clickItem = [&](const std::string& row) {
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000)) << row << " never drawn";
    ClickRegion(*form, row);
  };
  const struct {
    const char* entry;
    std::function<void()> open;
    const char* back;  // the page 返回 leads to
  } cases[] = {
      {"首页", [&] { ClickElement(*form, "m_reports"); }, "home.html"},
      {"报表 menu",
       [&] {
         clickItem("menulist_listitem_10");  // 报表
         if (!HasFatalFailure()) clickItem("menulist_listitem_17");
       },
       "home.html"},
      {"插件列表",
       [&] {
         ClickElement(*form, "m_plugins");
         ASSERT_TRUE(WaitUntilDrawn(*form, "reportsbtn", kDemoGreen)) << "the plug-in list was never drawn";
         ClickElement(*form, "reportsbtn");
       },
       "plugins.html"},
  };
  const int month = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(WaitUntilDrawn(*form, "m_reports", kDemoGreen)) << "home was never drawn";
    c.open();
    ASSERT_FALSE(HasFatalFailure());
    const auto inCentre = [] { return DemoCurPageName() == "tablemain.html" || WorkPageName() == "tablemain.html"; };
    ASSERT_TRUE(PumpUntil(inCentre, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(*form, "listbtn", kDemoGreen)) << "the report centre was never drawn";
    ASSERT_TRUE(PumpUntil([] { return CurPageData("month") == "7"; }, 10000)) << "opened anew on the work month";
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    TypeIntoFilled(*form, "month", std::to_string(month));
    ClickElement(*form, "listbtn");
    const std::string item = "plus_list_listitem_901";
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 10000)) << CurPageData("list");
    ClickRegion(*form, item);
    ASSERT_TRUE(PumpUntil([] { return CurPageData("picked") == "901"; }, 10000));
    ClickElement(*form, "openbtn");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "balance_sheet.html"; }, 20000)) << DemoCurPageName();
    // Its 返回 clears the month shown, so a month shown is this visit's.
    ASSERT_TRUE(PumpUntil([] { return CurPageData("shown_month") == std::to_string(month); }, 30000))
        << "never calculated the chosen month: " << DemoTextOf("status") << " shown=" << CurPageData("shown_month");

    ClickElement(*form, "backbtn");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "tablemain.html"; }, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(*form, "listbtn", kDemoGreen));
    EXPECT_TRUE(PumpUntil([&] { return DemoInputValue("month") == std::to_string(month); }, 10000))
        << "the centre forgot its month: " << DemoInputValue("month");
    EXPECT_EQ(CurPageData("month"), std::to_string(month));
    // Its list is the chosen month's, said so on the page.
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status").rfind(std::to_string(month) + " 月", 0) == 0; }, 10000))
        << DemoTextOf("status");

    ClickElement(*form, "backbtn");
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == c.back; }, 20000)) << DemoCurPageName();
    if (std::string(c.back) != "home.html") {
      ClickElement(*form, "backbtn");
      ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
    }
  }
}

}  // namespace
