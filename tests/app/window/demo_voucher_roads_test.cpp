// The voucher page's ways around a voucher against the demo server: a refused voucher that holds
// back the ones saved after it until the user retries or abandons it, browsing the work month
// from a new voucher, copying, cancelling and deleting a voucher, and the money cell that takes
// the balancing amount on a double click.
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

const QRgb kRed = qRgb(0xC6, 0x28, 0x28), kBrown = qRgb(0x8D, 0x6E, 0x63);

class DemoVoucherRoadsTest : public DemoVoucherTest {
 protected:
  TDocumentTHread& worker() { return *g_documentThread.load(); }
  int32_t openId() {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.id;
  }
  std::string openMemo() {
    TDocumentTHread::TDocGuard g(worker());
    const PTFenLu first = worker().FDocumentData.fenLuAt(0);
    return first ? first->memo : std::string();
  }
  bool editing() { return worker().getEditModelStatus(); }

  // The server's number of the one live stored voucher holding the memo; 0 when there is none.
  int storedNumber(const std::string& memo) {
    const std::vector<nlohmann::json> rows = StoredVoucherRows(memo);
    if (rows.size() != 1) return 0;
    const std::string text = rows[0]["text"];
    const size_t body = text.find("~1|");
    if (body == std::string::npos) return 0;
    const std::string head = text.substr(body, text.find("|>", body) - body);
    const size_t at = head.find("|*");
    return at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 2);
  }
  // Whether the server's state file holds the voucher as deleted.
  bool storedDeleted(int32_t id) {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (!state.is_object()) return false;
    for (const auto& t : state["tables"])
      if (t[0] == 63 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == id) return row["deleted"].get<bool>();
    return false;
  }
  // The server's posts of the memo's voucher that it refused.
  size_t refusedPosts(const std::string& memo) {
    size_t n = 0;
    for (const std::string& line : DemoLines("post "))
      n += line.find(memo) != std::string::npos && line.find("\"refused\"") != std::string::npos;
    return n;
  }

  // The open voucher takes its number from the server.
  void expectNumberedOnPage() {
    EXPECT_TRUE(PumpUntil(
        [] {
          const std::string sn = DemoInputValue("d_sn_2");
          return !sn.empty() && sn.find_first_not_of("0123456789") == std::string::npos;
        },
        20000))
        << DemoInputValue("d_sn_2");
  }

  // The grab once the element's text is on the screen (the window draws a little behind the page).
  void grabOnceInked(TForm1& form, const char* id, const std::string& name) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
    EXPECT_TRUE(PumpUntil([&] { return !DemoCellInk(form.workSurface()->surfaceImage(), box).isEmpty(); }, 10000)) << id;
    GrabStep(form, name);
  }

  // A new voucher of two lines (新增 clicked first), saved into the client's cache.
  void saveNew(TForm1& form, const std::string& memo, const std::string& date = "") {
    EnterTwoLines(form, memo, "1001", "6001", "10.00", 1000);
    if (HasFatalFailure()) return;
    if (!date.empty()) TypeInto(form, "d_date", date);
    if (HasFatalFailure()) return;
    ClickElement(form, "b_save");
    ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
        << memo << ": saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  }
  // The same, and numbered by the server on the page; returns the voucher's id.
  int32_t saveNumbered(TForm1& form, const std::string& memo) {
    saveNew(form, memo);
    if (HasFatalFailure()) return 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
          const std::string sn = DemoInputValue("d_sn_2");
          return storedNumber(memo) > 0 && openId() > 0 && openId() < 1000000000 && !sn.empty() &&
                 sn.find_first_not_of("0123456789") == std::string::npos;
        },
        30000))
        << memo << " was never numbered: " << WorkerVoucherText();
    return openId();
  }

  // A button of the page, once drawn in its colour.
  void click(TForm1& form, const char* id, QRgb colour = kDemoGreen) {
    ASSERT_TRUE(WaitUntilDrawn(form, id, colour, 10000)) << id;
    ClickElement(form, id);
  }
  // A browse button clicked; waits until the voucher with the memo is open and shown.
  void browseTo(TForm1& form, const char* button, const std::string& memo) {
    click(form, button);
    EXPECT_TRUE(PumpUntil([&] { return openMemo() == memo && !editing(); }, 20000))
        << button << " did not open " << memo << ": " << WorkerVoucherText();
  }
  // A button whose move has no voucher to go to: the voucher stays and the page says so.
  void browseNowhere(TForm1& form, const char* button, const std::string& memo, const std::string& said) {
    const int32_t before = openId();
    click(form, button);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == said; }, 20000))
        << button << ": " << DemoTextOf("d_note") << " move_dir=" << CurPageData("move_dir")
        << " move_from=" << CurPageData("move_from") << " open=" << openId();
    EXPECT_EQ(openId(), before);
    EXPECT_EQ(openMemo(), memo);
  }
  // The box is laid out on screen, or hidden.
  void expectBoxShown(TForm1& form, const char* box, bool shown) {
    EXPECT_TRUE(PumpUntil(
        [&] {
          const TDom dom = g_domTree.getDomInSnapshot(box, true);
          const bool laidOut = dom.drawStyle.FDisplay == "block" && dom.drawStyle.FShowArea.width > 0;
          return laidOut == shown;
        },
        20000))
        << box << " display=" << DemoDisplayOf(box);
    if (shown) ExpectShown(form, box, {box});
  }
  // Waits until the element's text holds the piece.
  void expectText(const char* id, const std::string& piece) {
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf(id).find(piece) != std::string::npos; }, 10000))
        << id << ": " << DemoTextOf(id) << " lacks " << piece;
  }
};

// A voucher dated in the closed June is refused; the two July vouchers saved after it wait behind
// it, which the page says, until 放弃 lets them through to the server, numbered.
TEST_F(DemoVoucherRoadsTest, ARefusedVoucherHoldsBackTheLaterOnesUntilItIsAbandoned) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string refusal = "2024年6月已结账，凭证不能再保存或修改";
  // June's last day: an earlier date would be moved after June's last voucher by the save's date check.
  saveNew(*form, "SYNC-JUNE", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  expectBoxShown(*form, "sync_box", true);
  expectText("sync_text", refusal);
  // The refused voucher is named by its word, date, memo and amount.
  expectText("sync_text", "凭证 记 2024-06-30 「SYNC-JUNE」 10.00 没有存到服务器");

  saveNew(*form, "SYNC-JULY-1");
  ASSERT_FALSE(HasFatalFailure());
  saveNew(*form, "SYNC-JULY-2");
  ASSERT_FALSE(HasFatalFailure());
  expectText("sync_wait", "2张凭证在等待");
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_sync_abandon", kRed));
  GrabStep(*form, "waiting");
  // Held back: neither reaches the server, and the refused one is not sent again, not even once
  // the client's resend time for an unanswered post (10 s) has passed.
  PumpEvents(10500);
  EXPECT_EQ(storedNumber("SYNC-JULY-1"), 0);
  EXPECT_EQ(storedNumber("SYNC-JULY-2"), 0);
  EXPECT_EQ(DemoInputValue("d_sn_2"), "[未编号]");
  EXPECT_EQ(refusedPosts("SYNC-JUNE"), 1u);

  // The choice waits for the user across a visit of another page.
  click(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  // A click the home page swallows while it is still loading is clicked again.
  for (int round = 0; round < 3 && DemoCurPageName() != "document.html"; ++round) {
    ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
    ClickElement(*form, "m_voucher");
    PumpUntil([] { return DemoCurPageName() == "document.html"; }, 8000);
  }
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
      << DemoCurPageName();
  expectBoxShown(*form, "sync_box", true);
  expectText("sync_text", refusal);
  expectText("sync_wait", "2张凭证在等待");
  click(*form, "b_sync_abandon", kRed);
  EXPECT_TRUE(PumpUntil([&] { return storedNumber("SYNC-JULY-1") > 0 && storedNumber("SYNC-JULY-2") > 0; }, 30000))
      << "the waiting vouchers never reached the server";
  EXPECT_NE(storedNumber("SYNC-JULY-1"), storedNumber("SYNC-JULY-2"));
  expectBoxShown(*form, "sync_box", false);
  browseTo(*form, "b_last", "SYNC-JULY-2");
  expectNumberedOnPage();
  grabOnceInked(*form, "d_sn_2", "abandoned");
  EXPECT_TRUE(StoredVoucherRows("SYNC-JUNE").empty());
  EXPECT_EQ(refusedPosts("SYNC-JUNE"), 1u);
  form.reset();
}

// The refused voucher, still open, is dated into the open month and saved again: that save
// replaces the refused one, so the page no longer asks for a choice.
TEST_F(DemoVoucherRoadsTest, ARefusedVoucherSavedAgainInTheOpenMonthLeavesNothingToChoose) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  // June's last day: an earlier one would be moved after June's last voucher, which the page asks.
  saveNew(*form, "SYNC-REDATED", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  expectBoxShown(*form, "sync_box", true);
  TypeInto(*form, "d_date", "2024-07-20");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([&] { return storedNumber("SYNC-REDATED") > 0; }, 30000)) << "the server never took it";
  expectBoxShown(*form, "sync_box", false);
  form.reset();
}

// The server refuses every post for a while; once it takes posts again, 重试 sends the refused
// voucher and the one waiting behind it.
TEST_F(DemoVoucherRoadsTest, ARetryAfterTheCauseIsGoneSendsTheRefusedAndTheWaitingVouchers) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string refusal = "服务器维护中，请稍后重试";
  DemoCommand("acks refuse " + refusal);
  ASSERT_FALSE(HasFatalFailure());
  saveNew(*form, "RETRY-1");
  ASSERT_FALSE(HasFatalFailure());
  expectBoxShown(*form, "sync_box", true);
  expectText("sync_text", refusal);
  saveNew(*form, "RETRY-2");
  ASSERT_FALSE(HasFatalFailure());
  expectText("sync_wait", "1张凭证在等待");

  DemoCommand("acks on");
  ASSERT_FALSE(HasFatalFailure());
  click(*form, "b_sync_retry");
  EXPECT_TRUE(PumpUntil([&] { return storedNumber("RETRY-1") > 0 && storedNumber("RETRY-2") > 0; }, 30000))
      << "the retried voucher and the one behind it never reached the server";
  EXPECT_LT(storedNumber("RETRY-1"), storedNumber("RETRY-2"));
  expectBoxShown(*form, "sync_box", false);
  EXPECT_EQ(refusedPosts("RETRY-1"), 1u);
  expectNumberedOnPage();
  grabOnceInked(*form, "d_sn_2", "retried");
  form.reset();
}

// From the new voucher the page opens on, the month's vouchers are browsed both ways; a move
// with nowhere to go says so, and a new voucher with a typed line asks before it is left.
TEST_F(DemoVoucherRoadsTest, TheMonthIsBrowsedFromTheNewVoucherAndTypedLinesAreNotLeftUnasked) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  // The work month starts without vouchers.
  ASSERT_TRUE(PumpUntil([&] { return editing() && DemoInputValue("d_sn_2") == "[未编号]"; }, 20000))
      << "the page never opened on a new voucher: " << WorkerVoucherText();
  click(*form, "b_first");
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == "本月还没有凭证" && !editing(); }, 20000))
      << DemoTextOf("d_note") << " editing=" << editing();
  EXPECT_EQ(openId(), 0);
  for (const char* memo : {"BROWSE-1", "BROWSE-2", "BROWSE-3"}) {
    saveNumbered(*form, memo);
    ASSERT_FALSE(HasFatalFailure());
  }
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(editing());
  browseTo(*form, "b_first", "BROWSE-1");
  browseNowhere(*form, "b_prev", "BROWSE-1", "已经是第一张凭证");
  browseTo(*form, "b_next", "BROWSE-2");
  browseTo(*form, "b_last", "BROWSE-3");
  browseNowhere(*form, "b_next", "BROWSE-3", "已经是最后一张凭证");
  browseTo(*form, "b_prev", "BROWSE-2");
  GrabStep(*form, "browsed");

  // On a loaded machine the move's landing check can come before the voucher does, and find
  // the old one still open: held here by the voucher lock. Its "nowhere" note goes once the
  // voucher arrives.
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_next", kDemoGreen));
  {
    TDocumentTHread::TDocGuard hold(worker());
    ClickElement(*form, "b_next");
    ASSERT_EQ(CurPageData("move_dir"), "next");
    THtml* host = g_html.load();
    const std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
    ASSERT_TRUE(page);
    page->callJavaScriptFunctionByName("moveLanded", {});
    EXPECT_EQ(CurPageData("note"), "已经是最后一张凭证");
  }
  EXPECT_TRUE(PumpUntil([&] { return openMemo() == "BROWSE-3" && !editing() && CurPageData("note").empty(); }, 20000))
      << WorkerVoucherText() << " note=" << CurPageData("note");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").empty(); }, 10000)) << DemoTextOf("d_note");

  // A typed line: the page asks; 留下 keeps the voucher in edit, 不保存 leaves it.
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, "BROWSE-TYPED", {{"1001", "5.00", ""}});
  ASSERT_FALSE(HasFatalFailure());
  click(*form, "b_prev");
  expectBoxShown(*form, "ask_box", true);
  ExpectShown(*form, "ask", {"b_ask_1", "b_ask_2", "b_ask_3", "ask_text"});
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_ask_1", kDemoGreen));
  GrabStep(*form, "asked");
  click(*form, "b_ask_3", kBrown);
  expectBoxShown(*form, "ask_box", false);
  PumpEvents(500);
  EXPECT_TRUE(editing());
  EXPECT_EQ(openMemo(), "BROWSE-TYPED");
  click(*form, "b_prev");
  expectBoxShown(*form, "ask_box", true);
  click(*form, "b_ask_2", kRed);
  // Before a new voucher comes the month's last one.
  EXPECT_TRUE(PumpUntil([&] { return openMemo() == "BROWSE-3" && !editing(); }, 20000)) << WorkerVoucherText();
  PumpEvents(1000);
  EXPECT_TRUE(StoredVoucherRows("BROWSE-TYPED").empty());

  // 保存 in the box saves the voucher, then makes the move.
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterTwoLines(*form, "BROWSE-KEPT", "1001", "6001", "7.00", 700);
  ASSERT_FALSE(HasFatalFailure());
  click(*form, "b_first");
  expectBoxShown(*form, "ask_box", true);
  click(*form, "b_ask_1");
  EXPECT_TRUE(PumpUntil([&] { return storedNumber("BROWSE-KEPT") > 0; }, 30000)) << "the kept voucher never reached the server";
  EXPECT_TRUE(PumpUntil([&] { return openMemo() == "BROWSE-1" && !editing(); }, 20000)) << WorkerVoucherText();
  form.reset();
}

// 返回 from a voucher with typed lines asks as a move does: 留下 stays, 保存 stores it and then
// leaves; an untouched voucher leaves at once.
TEST_F(DemoVoucherRoadsTest, LeavingAVoucherWithTypedLinesAsksFirst) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterTwoLines(*form, "LEAVE-KEPT", "1001", "6001", "9.00", 900);
  ASSERT_FALSE(HasFatalFailure());
  click(*form, "b_back");
  expectBoxShown(*form, "ask_box", true);
  click(*form, "b_ask_3", kBrown);
  expectBoxShown(*form, "ask_box", false);
  PumpEvents(500);
  EXPECT_EQ(DemoCurPageName(), "document.html");
  EXPECT_TRUE(editing());
  EXPECT_EQ(openMemo(), "LEAVE-KEPT");

  click(*form, "b_back");
  expectBoxShown(*form, "ask_box", true);
  click(*form, "b_ask_1");
  EXPECT_TRUE(PumpUntil([&] { return storedNumber("LEAVE-KEPT") > 0; }, 30000)) << "the voucher was not saved";
  EXPECT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
}

// A voucher is copied (its lines without amounts), the copy cancelled back to it, and then it is
// deleted: the server marks it deleted, the page shows its neighbour and the gap it left.
TEST_F(DemoVoucherRoadsTest, AVoucherIsCopiedTheCopyCancelledAndTheVoucherDeletedLeavingAGap) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  std::vector<int32_t> ids;
  for (const char* memo : {"DEL-1", "DEL-2", "DEL-3"}) {
    ids.push_back(saveNumbered(*form, memo));
    ASSERT_FALSE(HasFatalFailure());
  }
  const int number = storedNumber("DEL-2");
  ASSERT_GT(number, 0);
  browseTo(*form, "b_prev", "DEL-2");
  ASSERT_EQ(openId(), ids[1]);

  click(*form, "b_copy");
  EXPECT_TRUE(PumpUntil(
      [&] {
        TDocumentTHread::TDocGuard g(worker());
        const TDocumentData& d = worker().FDocumentData;
        if (d.id != 0 || d.fenLuCount() < 2) return false;
        for (int i = 0; i < 2; ++i) {
          const PTFenLu line = d.fenLuAt(i);
          if (line->memo != "DEL-2" || line->b.code_sn == 0 || line->b.money_64_J != 0 || line->b.money_64_D != 0)
            return false;
        }
        return editing();
      },
      20000))
      << WorkerVoucherText();
  GrabStep(*form, "copied");
  click(*form, "b_cancel", kBrown);
  EXPECT_TRUE(PumpUntil([&] { return openId() == ids[1] && !editing(); }, 20000)) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil(
      [&] {
        TDocumentTHread::TDocGuard g(worker());
        return worker().FDocumentData.total_debit_side == 1000 && worker().FDocumentData.total_credit_side == 1000;
      },
      20000))
      << "the cancelled copy did not give back the voucher as it was: " << WorkerVoucherText();

  click(*form, "b_delete", kRed);
  expectBoxShown(*form, "ask_box", true);
  char name[16];
  std::snprintf(name, sizeof name, "记%04d", number);
  EXPECT_NE(DemoTextOf("ask_text").find(name), std::string::npos) << DemoTextOf("ask_text");
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_ask_2", kRed));
  GrabStep(*form, "delete-asked");
  const TDomStyleArea askButton = g_domTree.getDomInSnapshot("b_ask_2", true).drawStyle.FShowArea;
  click(*form, "b_ask_2", kRed);
  EXPECT_TRUE(PumpUntil([&] { return storedDeleted(ids[1]); }, 30000)) << "the server never deleted it";
  EXPECT_TRUE(PumpUntil([&] { return (openId() == ids[0] || openId() == ids[2]) && !openMemo().empty(); }, 20000))
      << WorkerVoucherText();
  char gap[16];
  std::snprintf(gap, sizeof gap, "记-%04d", number);
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::string note = DemoTextOf("d_note");
        return note.find(std::string("已删除凭证") + name) != std::string::npos && note.find(gap) != std::string::npos;
      },
      20000))
      << DemoTextOf("d_note");
  // The grab waits for the box's buttons to go from the screen.
  EXPECT_TRUE(PumpUntil([&] { return !boxHolds(form->workSurface()->surfaceImage(), askButton, kRed); }, 10000));
  GrabStep(*form, "deleted");
  EXPECT_GT(storedNumber("DEL-1"), 0);
  EXPECT_GT(storedNumber("DEL-3"), 0);

  // A verified voucher may not be changed: 删除 gives the reason and asks nothing.
  const int32_t shown = openId();
  click(*form, "b_verify");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("verified") == "1"; }, 20000)) << "verified=" << CurPageData("verified");
  click(*form, "b_delete", kRed);
  EXPECT_TRUE(PumpUntil([] { return !DemoTextOf("d_note").empty() && DemoTextOf("d_note").find("已删除") == std::string::npos; },
                        10000))
      << DemoTextOf("d_note");
  PumpEvents(500);
  EXPECT_NE(DemoDisplayOf("ask_box"), "block");
  EXPECT_EQ(openId(), shown);
  EXPECT_FALSE(storedDeleted(shown));
  form.reset();
}

// A line without its amount takes the balancing amount from a double click on its money cell.
TEST_F(DemoVoucherRoadsTest, ADoubleClickOnAMoneyCellTakesTheAmountThatBalancesTheVoucher) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, "DBL-1", {{"1001", "150.00", ""}, {"6001", "", ""}});
  ASSERT_FALSE(HasFatalFailure());
  const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("", "document_table");
  ASSERT_NE(grid, nullptr);
  const int row = grid->getLayuiHeaderRowCount() + 2, credit = grid->getLayuiColByFieldName("d_money_d");
  const std::string cell = "document_table_excel_cell_" + std::to_string(row) + "_" + std::to_string(credit);
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 10000));
  const auto balanced = [&] {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.total_debit_side == 15000 && worker().FDocumentData.total_credit_side == 15000;
  };
  // Two clicks on the cell within the double-click time; a slow round is tried again.
  for (int attempt = 0; attempt < 3 && !balanced(); ++attempt) {
    ClickRegion(*form, cell);
    QTest::mouseClick(QApplication::focusWidget() ? QApplication::focusWidget() : form->workSurface(), Qt::LeftButton);
    PumpUntil(balanced, 3000);
  }
  EXPECT_TRUE(balanced()) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil([&] { return grid->getCellSnapshotText(row, credit) == "150.00"; }, 10000))
      << grid->getCellSnapshotText(row, credit);
  // The page's credit total shows it (the cell itself stands under the editor now).
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_total_D").find("150.00") != std::string::npos; }, 10000))
      << DemoTextOf("d_total_D");
  // Drawn: the credit total, empty before, shows on the screen.
  const TDomStyleArea total = g_domTree.getDomInSnapshot("d_total_D", true).drawStyle.FShowArea;
  EXPECT_TRUE(PumpUntil([&] { return !DemoCellInk(form->workSurface()->surfaceImage(), total).isEmpty(); }, 10000));
  GrabStep(*form, "balanced");
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("DBL-1").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  const std::vector<std::vector<TStoredLine>> stored = StoredLinesOf(StoredVoucherRows("DBL-1"));
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].size(), 2u) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][1].amount, 15000) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][1].side, 2) << DescribeStoredLines(stored[0]);
  form.reset();
}

}  // namespace
