// Long work shows that it runs: the opening balances' save spins on its button while the server
// holds it and stops when the answer comes, kept or refused; a statement's 查询 spins and a ring
// with its text covers the grid until the calculation reports back; the report centre's 打开
// spins and rings through the download and the fill, and stops when the disclaimer is declined
// or the table file never comes; the chart of accounts' 改名 is kept at once (its form does not
// wait for the server) and the server keeps or refuses it later.
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/views/balance_stage.h"
#include "cache/views/cash_data_views.h"
#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_form.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "page/model/dom_tree.h"
#include "sheet/grid/excel.h"
#include "demo_fixture.h"

namespace {

// The current page's spinner on an element is live.
bool Spinning(const std::string& domID) {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  return page && host->isInlineProgressBusy(page.get(), domID);
}

// The right end of an element's box as the window shows it, where its spinner turns.
QImage SpinnerStrip(TForm1& form, const std::string& domID) {
  const TDomStyleArea box = g_domTree.getDomInSnapshot(domID, true).drawStyle.FShowArea;
  return form.workSurface()->surfaceImage().copy(int(box.left + box.width) - 26, int(box.top) + 2, 24,
                                                 int(box.height) - 4);
}

// The text of the live page-level ring over an element; none when no ring covers it.
std::optional<std::string> RingOver(const std::string& domID) {
  THtml* host = g_html.load();
  if (!host) return std::nullopt;
  for (const TProgress& p : host->getProGress())
    if (p.tick != 0 && p.kind == 0 && p.domid == domID) return p.text;
  return std::nullopt;
}

// A ring is drawn over the middle of the element: its blue dots stand on the page's light ground.
bool RingDrawn(TForm1& form, const std::string& domID) {
  const TDomStyleArea box = g_domTree.getDomInSnapshot(domID, true).drawStyle.FShowArea;
  const QImage image = form.workSurface()->surfaceImage();
  const int cx = int(box.left + box.width / 2), cy = int(box.top + box.height / 2);
  for (int y = std::max(0, cy - 60); y < std::min(image.height(), cy + 60); ++y)
    for (int x = std::max(0, cx - 60); x < std::min(image.width(), cx + 60); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 80) return true;
    }
  return false;
}

class DemoProgressTest : public DemoReportTest {
 protected:
  // The opening-balance page's model, as the program's entry makes it.
  void SetUp() override {
    DemoReportTest::SetUp();
    CreateAcBeginDraft();
    CreateAcBalance();
    InstallBeginNewATextHook();
    SetTipBoxTimerPeriodForTest(1);
    SetTipBoxShownHookForTest([this](TTipBoxForm& form) { answer(form); });
  }
  void TearDown() override {
    SetTipBoxShownHookForTest(nullptr);
    SetTipBoxTimerPeriodForTest(0);
    DemoReportTest::TearDown();
    setBeginNewATextHook(nullptr);
    FreeAcBalance();
    FreeAcBeginDraft();
  }

  // The report disclaimer declined, or accepted once its countdown is over.
  void answer(TTipBoxForm& form) { AnswerTipBox(form, accept_); }


  // An amount set through the page's 科目/借方/贷方 boxes and 修改.
  void SetAmount(TForm1& form, const std::string& code, const std::string& debit, const std::string& credit) {
    TypeInto(form, "code", code);
    TypeInto(form, "debit", debit);
    TypeInto(form, "credit", credit);
    if (HasFatalFailure()) return;
    ClickElement(form, "setbtn");
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("status") == "已修改 " + code + "，尚未保存"; }, 10000))
        << DemoTextOf("status");
  }

  // 试算平衡并保存 clicked while the server holds the save: the button spins until it answers.
  void SaveHeld(TForm1& form, size_t heldBefore, const std::string& step) {
    DemoCommand("beginsave hold");
    if (HasFatalFailure()) return;
    idle_ = SpinnerStrip(form, "savebtn");
    ClickElement(form, "savebtn");
    ASSERT_TRUE(PumpUntil([&] { return DemoLines("beginsave held").size() > heldBefore; }, 20000))
        << "the save never reached the server: " << DemoTextOf("status");
    EXPECT_TRUE(Spinning("savebtn")) << "no spinner while the server holds the save";
    EXPECT_TRUE(PumpUntil([&] { return SpinnerStrip(form, "savebtn") != idle_; }, 5000))
        << "the spinner is never drawn on the button";
    EXPECT_EQ(CurPageData("saved"), "") << "the page heard an answer the server has not given";
    GrabStep(form, step);
  }


  // 改名 on the chart opens its form; the new name typed there.
  void openRenameForm(TForm1& form, const std::string& name) {
    ClickElement(form, "b_rename");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "account_form.html"; }, 20000)) << CurPageData("message");
    ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen));
    ASSERT_TRUE(PumpUntil([] { return !DemoInputValue("text").empty(); }, 10000)) << "the form never showed the name";
    CommitTyped(form, "text", name);
  }
  // The chart's row of the code clicked until the page has picked that account.
  void pickAccount(TForm1& form, TExcel& grid, const std::string& code, int id) {
    for (int click = 0; click < 3 && CurPageData("sel_id") != std::to_string(id); ++click) {
      std::vector<int> shown;
      ASSERT_TRUE(PumpUntil(
          [&] {
            shown = shownWith(grid, "code", code);
            return !shown.empty();
          },
          20000))
          << code << " is not shown";
      const int row = grid.getLayuiHeaderRowCount() + shown[0] + 1;
      const std::string cell = grid.excelDomID() + "_excel_cell_" + std::to_string(row) + "_2";
      ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 20000)) << cell;
      ClickRegion(form, cell);
      PumpUntil([&] { return CurPageData("sel_id") == std::to_string(id); }, 5000);
    }
    ASSERT_EQ(CurPageData("sel_id"), std::to_string(id)) << code << " was never picked";
  }

  bool accept_ = true;
  QImage idle_;  // the save button's spinner strip before the click
};

TEST_F(DemoProgressTest, TheOpeningSaveSpinsUntilTheServerAnswersRefusedOrKept) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  OpenSampleOpenings();  // the test changes the sample book's openings
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "m_opening");
  ASSERT_NE(WaitForPageGrid("blanace.html", "excel"), nullptr) << "the opening balances bound no grid";
  ASSERT_TRUE(WaitUntilDrawn(*form, "savebtn", kDemoGreen)) << "the opening balances were never drawn";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("filled") != "0"; }, 30000)) << DemoTextOf("status");
  EXPECT_FALSE(Spinning("savebtn"));

  // Cash and accumulated depreciation each 100.00 higher: balanced, so the page sends it.
  SetAmount(*form, "1001", "5100", "0");
  SetAmount(*form, "1602", "0", "30100");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("balanced") == "1"; }, 10000)) << DemoTextOf("trialtext");

  // Refused: the spinner ends and the server's reason shows; nothing was kept.
  SaveHeld(*form, 0, "save-held");
  ASSERT_FALSE(HasFatalFailure());
  DemoCommand("beginsave refuse 演示服务器暂停保存，期初余额没有保存");
  demo_->Send("beginrelease");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("演示服务器暂停保存") != std::string::npos; }, 20000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return !Spinning("savebtn") && SpinnerStrip(*form, "savebtn") == idle_; }, 5000))
      << "the spinner outlived the refusal";
  EXPECT_TRUE(DemoLines("beginsave book=").empty()) << "a refused save was kept";
  GrabStep(*form, "refused");

  // Kept: the spinner ends with 已保存.
  SaveHeld(*form, 1, "save-held-again");
  ASSERT_FALSE(HasFatalFailure());
  DemoCommand("beginsave ok");
  demo_->Send("beginrelease");
  ASSERT_FALSE(WaitForDemo("beginsave book=1 year=2024").empty()) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已保存"; }, 20000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return !Spinning("savebtn") && SpinnerStrip(*form, "savebtn") == idle_; }, 5000))
      << "the spinner outlived the save";
}

TEST_F(DemoProgressTest, AStatementQueryShowsARingOverTheGridUntilTheFiguresAreIn) {
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  g_html.load()->nativeToHtml("balance_sheet.html");
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen)) << "the balance sheet was never drawn";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") != "0"; }, 30000)) << "the first fill never ended";
  EXPECT_TRUE(PumpUntil([] { return !RingOver("report") && !Spinning("querybtn"); }, 5000))
      << "the first fill's ring stayed";

  // The click starts both at once; the fill reports back only later, through the draw thread.
  TypeInto(*form, "month", "3");
  ASSERT_FALSE(HasFatalFailure());
  const std::string before = CurPageData("done");
  ClickElement(*form, "querybtn");
  bool ringSeen = false, spinSeen = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (const auto text = RingOver("report")) ringSeen = ringSeen || *text == "正在计算 3 月报表…";
        spinSeen = spinSeen || Spinning("querybtn");
        return CurPageData("done") != before;
      },
      30000))
      << "March was never calculated";
  EXPECT_TRUE(ringSeen) << "no ring with its text over the grid while March was calculated";
  EXPECT_TRUE(spinSeen) << "查询 never spun";
  EXPECT_EQ(CurPageData("shown_month"), "3");
  EXPECT_TRUE(PumpUntil([] { return !RingOver("report") && !Spinning("querybtn"); }, 5000))
      << "the ring or the spinner outlived the fill";
  GrabStep(*form, "march");
}

// The trial balance waits for the server, the subledger for its rows to be worked out from the
// book: meanwhile a ring stands over the empty list (it looked like a book without figures), and
// it goes once the figures are in.
TEST_F(DemoProgressTest, TheTrialBalanceAndTheSubledgerRingOverTheirListsUntilTheFiguresAreIn) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  DemoCommand("callhold ledger/trialBalance");
  ASSERT_FALSE(HasFatalFailure());
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  const auto dataRows = [](const std::shared_ptr<TExcel>& grid) {
    return grid->FGrid.getSnapshotRowCount() - grid->getLayuiHeaderRowCount();
  };

  OpenFromHome(*form, "m_trial", [] { return DemoCurPageName() == "trial.html"; }, "querybtn");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> trial = WaitForPageGrid("trial.html", "trial");
  ASSERT_NE(trial, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !DemoLines("held ledger/trialBalance").empty(); }, 20000))
      << "the trial balance never asked the server";
  EXPECT_TRUE(PumpUntil([&] { return RingOver("trial").has_value() && RingDrawn(*form, "trial"); }, 5000))
      << "no ring while the server holds the figures";
  PumpEvents(300);
  EXPECT_TRUE(RingOver("trial").has_value()) << "the ring went before the figures came";
  EXPECT_EQ(CurPageData("rows"), "0");
  GrabStep(*form, "trial-waits");
  DemoCommand("callrelease ledger/trialBalance");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return CurPageData("rows") != "0" && dataRows(trial) > 1; }, 20000))
      << "the figures never came: " << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return !RingOver("trial") && !RingDrawn(*form, "trial"); }, 5000))
      << "the ring outlived the figures";
  GrabStep(*form, "trial-figures");

  // The subledger's rows are held where they are worked out, on the page's script thread.
  TCashDataViews* views = g_cashDataViews.load();
  ASSERT_NE(views, nullptr);
  std::atomic<bool> reading{false}, release{false};
  views->FLedgerReadForTest = [&] {
    reading = true;
    for (int waited = 0; !release.load() && waited < 30000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  struct TUnhold {
    TCashDataViews* v;
    std::atomic<bool>& release;
    ~TUnhold() {
      release = true;
      v->FLedgerReadForTest = nullptr;
    }
  } unhold{views, release};
  OpenFromHome(*form, "m_subledger", [] { return DemoCurPageName() == "subledger.html"; }, "showbtn");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> ledger = WaitForPageGrid("subledger.html", "ledger");
  ASSERT_NE(ledger, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return reading.load(); }, 20000)) << "the subledger never read its rows";
  EXPECT_TRUE(PumpUntil([&] { return RingOver("ledger").has_value() && RingDrawn(*form, "ledger"); }, 5000))
      << "no ring while the rows are worked out";
  EXPECT_EQ(dataRows(ledger), 0);
  GrabStep(*form, "subledger-waits");
  release = true;
  EXPECT_TRUE(PumpUntil([&] { return CurPageData("shown") != "0" && dataRows(ledger) > 0; }, 20000))
      << "the rows never came: " << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return !RingOver("ledger") && !RingDrawn(*form, "ledger"); }, 5000))
      << "the ring outlived the rows";
  GrabStep(*form, "subledger-rows");
}

TEST_F(DemoProgressTest, TheReportCentreRingsThroughTheOpeningAndStopsWhenTheReportCannotOpen) {
  ForgetReportNotice();  // this road meets the report notice itself
  // A report whose table file the server does not have: its download fails with a toast only.
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  DemoCommand("row 7 0 0 I906|E906|T缺表样报表|style:1|sort:5|status:1|page_type:0|sign:" + std::string(64, 'A') +
          "|file_path:plus/wqf/missing_906.wqf|plus_edition_group_id:906|is_current:1|fun_info:|have_list_function:0");
  ASSERT_FALSE(HasFatalFailure());
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_plus_soft, 904, true).d.base.id > 0; }, 30000))
      << "the plug-in rows never arrived";
  g_html.load()->nativeToHtml("tablemain.html");
  ASSERT_TRUE(WaitUntilDrawn(*form, "openbtn", kDemoGreen)) << "the report centre was never drawn";
  TypeInto(*form, "month", "7");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "listbtn");
  ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("plus_list_listitem_904").ID.empty(); }, 10000))
      << CurPageData("list");
  ClickRegion(*form, "plus_list_listitem_904");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("picked") == "904"; }, 10000)) << CurPageData("picked");

  // Declined: the page hears closeTable, and neither the ring nor the spinner stays.
  accept_ = false;
  ClickElement(*form, "openbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("closed") == "1"; }, 20000)) << "the disclaimer was never declined";
  EXPECT_TRUE(PumpUntil([] { return !RingOver("excel") && !Spinning("openbtn"); }, 5000))
      << "a declined report left its ring or spinner";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("未接受报表声明") != std::string::npos; }, 10000))
      << DemoTextOf("status");

  // Accepted: the file is downloaded and filled under the ring, which ends with the figures.
  accept_ = true;
  form->activateWindow();
  QApplication::setActiveWindow(form.get());
  ClickElement(*form, "openbtn");
  bool ringSeen = false, spinSeen = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (const auto text = RingOver("excel")) ringSeen = ringSeen || text->find("报表") != std::string::npos ||
                                                            text->find("正在打开") != std::string::npos;
        spinSeen = spinSeen || Spinning("openbtn");
        return CurPageData("done") != "0";
      },
      40000))
      << "the report was never filled: " << DemoTextOf("status");
  EXPECT_TRUE(ringSeen) << "no ring over the grid while the report opened";
  EXPECT_TRUE(spinSeen) << "打开 never spun";
  EXPECT_TRUE(PumpUntil([] { return !RingOver("excel") && !Spinning("openbtn"); }, 5000))
      << "the ring or the spinner outlived the fill";
  GrabStep(*form, "filled");

  // The file never comes: the ring and the spinner end, and the page says the report did not open.
  ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("plus_list_listitem_906").ID.empty(); }, 10000))
      << CurPageData("list");
  ClickRegion(*form, "plus_list_listitem_906");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("picked") == "906"; }, 10000)) << CurPageData("picked");
  ClickElement(*form, "openbtn");
  ASSERT_TRUE(PumpUntil([] { return RingOver("excel").has_value() && Spinning("openbtn"); }, 10000))
      << "no ring while the report was fetched: " << DemoTextOf("status");
  ASSERT_FALSE(WaitForDemo("byid id=906 isplus=1 missing").empty()) << "the file was never asked for";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("缺表样报表 没有打开") != std::string::npos; }, 30000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return !RingOver("excel") && !Spinning("openbtn"); }, 5000))
      << "the ring or the spinner outlived the failed download";
  GrabStep(*form, "not-opened");
}

// A save is the program's own as soon as its store has taken it (the page hears of it then,
// not when the server answers): the form closes at once, and the server keeps the rename later.
TEST_F(DemoProgressTest, AnAccountsRenameIsKeptAtOnceAndTheServerKeepsOrRefusesItLater) {
  constexpr int kMaterials = 28;  // 1403 原材料
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "m_accounts");
  std::shared_ptr<TExcel> grid = WaitForPageGrid("accounts.html", "accounts");
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(WaitUntilDrawn(*form, "backbtn", kDemoGreen)) << "the chart was never drawn";
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("count").empty() && CurPageData("count") != "0"; }, 30000));
  pickAccount(*form, *grid, "1403", kMaterials);
  ASSERT_FALSE(HasFatalFailure());
  // The account's name in the server's state file.
  const auto storedName = [&] {
    const nlohmann::json book = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (!book.is_object()) return std::string();
    for (const auto& t : book["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == kMaterials) return fieldOf("|" + row["text"].get<std::string>(), "T");
    return std::string();
  };
  const std::string before = storedName();
  ASSERT_FALSE(before.empty()) << "1403 is not in the state file";

  // Held by the server: the form closes, the chart hears of the save and shows the new name,
  // while the server has stored nothing; released, it stores the new name.
  DemoCommand("acks hold");
  ASSERT_FALSE(HasFatalFailure());
  const std::string saves = CurPageData("saves");
  openRenameForm(*form, "原料及主要材料");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "accounts.html"; }, 20000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return CurPageData("saves") != saves; }, 20000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "title", "原料及主要材料").empty(); }, 10000))
      << "the chart kept the old name";
  ASSERT_TRUE(PumpUntil([&] { return !DemoLines("post ").empty(); }, 20000)) << "the rename was never posted";
  EXPECT_EQ(storedName(), before) << "the server stored a post it holds";
  EXPECT_FALSE(Spinning("b_rename"));
  GrabStep(*form, "rename-held");
  DemoCommand("release");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return storedName() == "原料及主要材料"; }, 20000)) << storedName();

  // Refused: the form closes and the chart says the server did not keep it.
  DemoCommand("acks refuse 演示服务器拒绝改名");
  ASSERT_FALSE(HasFatalFailure());
  openRenameForm(*form, "材料");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "accounts.html"; }, 20000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("message").find("服务器没有保存") != std::string::npos; }, 20000))
      << CurPageData("message");
  EXPECT_FALSE(Spinning("b_rename"));
  // The chart fetches the kept row again, under the name the server holds.
  EXPECT_TRUE(PumpUntil([] { return CurPageData("back") == "1"; }, 20000)) << "refused=" << CurPageData("refused");
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "title", "原料及主要材料").empty(); }, 10000));
  GrabStep(*form, "rename-refused");
}

}  // namespace
