// Lines typed on the demo's voucher page outlive a hard kill of the client: the next start
// offers the draft, and taking it brings every committed line back.
//
// The first run is this test program started again as a child, with only the disabled first
// half selected: it types the lines, says when the worker has taken the last one, and waits; the
// test kills it with SIGKILL at several moments after that, takes over its workspace and the
// demo's ports, and starts the client again in-process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cache/scene_store.h"  // ahead of Qt, whose `slots` macro it would meet

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/dom_tree.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "support/child_process.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

namespace fs = std::filesystem;

// Set in the first run's environment: the memo of its lines.
constexpr const char* kFirstRunEnv = "QH_DRAFT_FIRST_RUN";
constexpr const char* kMemo = "DEMO-DRAFT-1";  // ASCII: the test keyboard types nothing else
constexpr int64_t kCents = 4321;

class DemoVoucherDraftTest : public DemoVoucherTest {
 protected:
  // The worker's open voucher holds a line with the memo, the account (by its serial) and the
  // amount on its side.
  static bool WorkerHoldsLine(const std::string& memo, uint64_t account, int64_t debit, int64_t credit) {
    TDocumentTHread* worker = g_documentThread.load();
    if (!worker) return false;
    TDocumentTHread::TDocGuard g(*worker);
    const TDocumentData& d = worker->FDocumentData;
    for (int i = 0; i < d.fenLuCount(); ++i) {
      const PTFenLu l = d.fenLuAt(i);
      if (l->memo == memo && l->b.code_sn == account && l->b.money_64_J == debit && l->b.money_64_D == credit)
        return true;
    }
    return false;
  }
  // An account's serial in the client's cache.
  uint64_t serialOf(const std::string& code) { return g_cashData.load()->Id2ClientSn(cs_ac_code, accountId(code)); }
  static bool WorkerHoldsTheLine() {
    TDocumentTHread* worker = g_documentThread.load();
    if (!worker) return false;
    TDocumentTHread::TDocGuard g(*worker);
    const TDocumentData& d = worker->FDocumentData;
    for (int i = 0; i < d.fenLuCount(); ++i)
      if (d.fenLuAt(i)->memo == kMemo && d.fenLuAt(i)->b.money_64_J == kCents) return true;
    return false;
  }
};

// The first run: signed in, a new voucher with two lines entered with the page's line form (each
// line committed with 记入分录), then nothing until the kill. Prints "committed <workspace root>
// <demo port> <list port>" as soon as the worker holds the last line whole.
TEST_F(DemoVoucherDraftTest, DISABLED_FirstRunTypesLinesAndWaitsForTheKill) {
  const char* memo = std::getenv(kFirstRunEnv);
  if (!memo) GTEST_SKIP() << "started only by the draft test";
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, kMemo, {{"1001", "43.21", ""}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil(WorkerHoldsTheLine, 10000)) << WorkerVoucherText();
  const uint64_t income = serialOf("6001");
  ASSERT_NE(income, 0u);
  TypeInto(*form, "l_memo", memo);
  int next = std::atoi(CurPageData("line").c_str());
  TypeInto(*form, "l_code", "6001");
  TypeInto(*form, "l_credit", "43.21");
  ClickElement(*form, "b_line");
  // The commit is the worker holding the line whole (read under the voucher lock): the kill is
  // timed from here, not from the click.
  ASSERT_TRUE(PumpUntil([&] { return WorkerHoldsLine(memo, income, 0, kCents); }, 20000))
      << "line " << next << ": " << WorkerVoucherText();
  std::printf("\ncommitted %s %d %d\n", workspace_.root().c_str(), port_, listPort_);
  std::fflush(stdout);
  for (;;) PumpEvents(1000);
}

// The client is killed at several moments right after the worker took the last line: the next
// start offers the draft, and 恢复草稿 brings back both lines, the last included.
TEST_F(DemoVoucherDraftTest, EveryCommittedLineComesBackFromTheDraftAfterAHardKill) {
  for (const int delayMs : {0, 50, 150, 300}) {
    const std::string memo = "DEMO-DRAFT-K" + std::to_string(delayMs);
    SCOPED_TRACE(memo);
    const std::string tmp = workspace_.root() + "first-run-tmp";
    fs::create_directories(tmp);
    TChildProcess first = SpawnSelf("DemoVoucherDraftTest.DISABLED_FirstRunTypesLinesAndWaitsForTheKill", tmp,
                                    {std::string(kFirstRunEnv) + "=" + memo});

    std::string out, root;
    int port = 0, listPort = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (root.empty() && std::chrono::steady_clock::now() < deadline) {
      const std::string more = ReadChild(first, 5);
      if (more.empty() && waitpid(first.pid, nullptr, WNOHANG) == first.pid) {
        first.pid = -1;
        break;
      }
      out += more;
      const size_t at = out.find("\ncommitted ");
      if (at != std::string::npos && out.find('\n', at + 1) != std::string::npos) {
        std::istringstream line(out.substr(at + 11));
        line >> root >> port >> listPort;
      }
    }
    if (!root.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    out += KillChild(first);
    ASSERT_FALSE(root.empty()) << "the first run never committed its lines:\n" << out;

    // The second start finds what the first left on disk (the demo's book among it), and the
    // demo on the ports it knew.
    ASSERT_TRUE(TakeOverChildRun(root, port, listPort)) << "the demo did not start again on its ports";
    std::unique_ptr<TForm1> form = OpenSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    EnterSampleBook(*form);
    ASSERT_FALSE(HasFatalFailure());
    OpenVoucherPage(*form);
    ASSERT_FALSE(HasFatalFailure());

    if (!WaitUntilDrawn(*form, "b_draft_use", kDemoGreen)) {
      ADD_FAILURE() << "the draft was not offered";  // each moment is tried still
      QuitProgramAndDemo(form);
      continue;
    }
    EXPECT_EQ(DemoTextOf("draft_hint"), "有一张没有保存的凭证草稿");
    EXPECT_EQ(DemoTextOf("b_draft_use"), "恢复草稿");
    GrabStep(*form, memo + "-offered");
    const TDomStyleArea offer = g_domTree.getDomInSnapshot("b_draft_use", true).drawStyle.FShowArea;
    ClickElement(*form, "b_draft_use");
    const uint64_t income = serialOf("6001");
    EXPECT_TRUE(PumpUntil(WorkerHoldsTheLine, 20000)) << WorkerVoucherText();
    EXPECT_TRUE(PumpUntil([&] { return WorkerHoldsLine(memo, income, 0, kCents); }, 20000))
        << "the last committed line is not in the draft: " << WorkerVoucherText();
    EXPECT_TRUE(PumpUntil(
        [&] {
          return DemoDisplayOf("b_draft_use") == "none" &&
                 form->workSurface()->surfaceImage().pixel(int(offer.left) + 3, int(offer.top) + 3) != kDemoGreen;
        },
        10000))
        << "the offer stays after the draft was taken";
    EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_head") == "block"; }, 10000)) << DemoDisplayOf("d_head");
    // The entry grid shows the lines again: memo and amount drawn in both data rows.
    const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("", "document_table");
    ASSERT_NE(grid, nullptr);
    const int row = grid->getLayuiHeaderRowCount() + 1;
    const int memoCol = grid->getLayuiColByFieldName("d_memo");
    const int debit = grid->getLayuiColByFieldName("d_money_j"), credit = grid->getLayuiColByFieldName("d_money_d");
    EXPECT_TRUE(PumpUntil(
        [&] {
          const QImage image = form->workSurface()->surfaceImage();
          return !DemoCellInk(image, DemoCellBox(*grid, "document_table", row, memoCol)).isEmpty() &&
                 !DemoCellInk(image, DemoCellBox(*grid, "document_table", row, debit)).isEmpty() &&
                 !DemoCellInk(image, DemoCellBox(*grid, "document_table", row + 1, memoCol)).isEmpty() &&
                 !DemoCellInk(image, DemoCellBox(*grid, "document_table", row + 1, credit)).isEmpty();
        },
        10000))
        << "the entry grid does not show the lines";
    GrabStep(*form, memo + "-taken");

    // A line then entered with the form above the grid goes after the restored ones, not over them.
    TypeInto(*form, "l_memo", "DEMO-DRAFT-2");
    TypeInto(*form, "l_code", "6001");
    TypeInto(*form, "l_credit", "43.21");
    ClickElement(*form, "b_line");
    EXPECT_TRUE(PumpUntil([&] { return WorkerHoldsLine("DEMO-DRAFT-2", income, 0, kCents); }, 20000))
        << WorkerVoucherText();
    EXPECT_TRUE(WorkerHoldsTheLine() && WorkerHoldsLine(memo, income, 0, kCents))
        << "the form's line overwrote a restored one: " << WorkerVoucherText();
    QuitProgramAndDemo(form);
  }
}

// Declined, the draft is gone: the page starts an empty voucher and offers nothing next time.
TEST_F(DemoVoucherDraftTest, ADeclinedDraftIsNotOfferedAgain) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, kMemo, {{"1001", "43.21", ""}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
  QuitProgramAndDemo(form);

  form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_draft_drop", qRgb(0x8D, 0x6E, 0x63)))
      << "the draft was not offered";
  EXPECT_EQ(DemoTextOf("b_draft_drop"), "放弃草稿");
  // While offered, no voucher's header stands over the empty grid.
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_head") == "none"; }, 10000)) << DemoDisplayOf("d_head");
  ClickElement(*form, "b_draft_drop");
  EXPECT_TRUE(PumpUntil([] { return !g_cashDataViews.load()->haveDocumentDraft(); }, 10000))
      << "the declined draft is still kept";
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("b_draft_use") == "none"; }, 10000));
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_head") == "block" && DemoInputValue("d_sn_2") == "[未编号]"; }, 10000))
      << DemoDisplayOf("d_head") << " " << DemoInputValue("d_sn_2");
  EXPECT_FALSE(WorkerHoldsTheLine()) << WorkerVoucherText();

  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
  OpenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  PumpEvents(1000);
  EXPECT_EQ(DemoDisplayOf("b_draft_use"), "none");
  EXPECT_EQ(DemoDisplayOf("b_draft_drop"), "none");
}

// While the draft is offered the page holds no voucher: a line typed into the form, 保存 and 新增
// take nothing and say to answer the offer first; the offer stays, and 恢复草稿 still brings the
// draft back with nothing of what was typed meanwhile.
TEST_F(DemoVoucherDraftTest, WhileTheDraftIsOfferedNothingTypedIsTaken) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, kMemo, {{"1001", "43.21", ""}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
  QuitProgramAndDemo(form);

  form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_draft_use", kDemoGreen)) << "the draft was not offered";
  const char* kAnswerFirst = "请先恢复草稿或放弃草稿";
  const uint64_t income = serialOf("6001");
  auto nothingTaken = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == kAnswerFirst; }, 10000)) << DemoTextOf("d_note");
    EXPECT_FALSE(WorkerHoldsLine("DEMO-OFFERED", income, 0, kCents)) << WorkerVoucherText();
    EXPECT_EQ(DemoDisplayOf("b_draft_use"), "block") << "the offer went without an answer";
    EXPECT_EQ(DemoDisplayOf("d_head"), "none");
  };
  TypeInto(*form, "l_memo", "DEMO-OFFERED");
  TypeInto(*form, "l_code", "6001");
  TypeInto(*form, "l_credit", "43.21");
  ClickElement(*form, "b_line");
  nothingTaken("记入分录");
  ClickElement(*form, "b_save");
  nothingTaken("保存");
  ClickElement(*form, "b_new");
  nothingTaken("新增");
  EXPECT_TRUE(StoredVoucherRows("DEMO-OFFERED").empty());
  GrabStep(*form, "offered-nothing-taken");

  ClickElement(*form, "b_draft_use");
  EXPECT_TRUE(PumpUntil(WorkerHoldsTheLine, 20000)) << WorkerVoucherText();
  EXPECT_FALSE(WorkerHoldsLine("DEMO-OFFERED", income, 0, kCents)) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_head") == "block"; }, 10000));
  QuitProgramAndDemo(form);
}

// A draft whose file no longer reads cannot come back, from the server nor elsewhere: the voucher
// page names it (its word, its date) and says where its file was put aside, and offers nothing.
TEST_F(DemoVoucherDraftTest, ADraftWhoseFileDoesNotReadIsNamedWithWhereItWent) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, kMemo, {{"1001", "43.21", ""}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
  // The draft's word and date as the draft holds them.
  const std::string draft = g_cashDataViews.load()->getDocumentDraft();
  const std::string date = fieldOf(draft, "hf:");
  const std::string word = g_cashDataViews.load()->getKeyValue(cs_ac_document_type, "id", fieldOf(draft, "hc:"), "text");
  TCashData* engine = g_cashData.load();
  const std::string folder = cashStoreFolder();
  const std::string path = folder + cashSceneFileKey(engine->FShopID.load(), engine->FYear.load(), cs_ac_docment_draft) + ".cdd";
  ASSERT_FALSE(date.empty());
  ASSERT_FALSE(word.empty());
  QuitProgramAndDemo(form);
  ASSERT_TRUE(fs::exists(path)) << path;
  {
    std::ofstream junk(path, std::ios::binary | std::ios::trunc);
    junk << "junk in place of the voucher draft";
  }

  form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_draft_lost_ok", kDemoGreen)) << "the page said nothing of the lost draft";
  const std::string said = DemoTextOf("draft_lost_text");
  EXPECT_NE(said.find(word + "字"), std::string::npos) << said;
  EXPECT_NE(said.find("日期" + date), std::string::npos) << said;
  EXPECT_NE(said.find("无法读取"), std::string::npos) << said;
  const size_t at = said.find(folder + "quarantine/");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_TRUE(fs::is_directory(said.substr(at))) << "no folder where the page says the file went: " << said.substr(at);
  EXPECT_EQ(DemoDisplayOf("b_draft_use"), "none");
  GrabStep(*form, "draft-lost");
  ClickElement(*form, "b_draft_lost_ok");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("draft_lost") == "none"; }, 10000));
  QuitProgramAndDemo(form);
}

// What the user discarded is not offered back: a voucher given up with 取消, or with 不保存 on
// leaving the page, leaves no draft, on the next visit nor after a restart.
TEST_F(DemoVoucherDraftTest, AVoucherDiscardedWithCancelOrDontSaveIsNotOfferedAsADraft) {
  const QRgb kRed = qRgb(0xC6, 0x28, 0x28), kBrown = qRgb(0x8D, 0x6E, 0x63);
  const struct {
    const char* name;
    std::function<void(TForm1&)> discard;
  } cases[] = {
      {"取消",
       [&](TForm1& form) {
         ASSERT_TRUE(WaitUntilDrawn(form, "b_cancel", kBrown));
         ClickElement(form, "b_cancel");
         ASSERT_TRUE(PumpUntil([] { return DemoTextOf("d_note") == "已取消编辑"; }, 20000)) << DemoTextOf("d_note");
       }},
      {"不保存",
       [&](TForm1& form) {
         ClickElement(form, "b_back");
         ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 20000)) << "the page never asked";
         ASSERT_TRUE(WaitUntilDrawn(form, "b_ask_2", kRed));
         ClickElement(form, "b_ask_2");
         ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
       }},
  };
  const auto expectNoOffer = [&](TForm1& form, const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000));
    // The page starts a new voucher when it has nothing to offer.
    EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 20000)) << WorkerVoucherText();
    PumpEvents(1000);
    EXPECT_EQ(DemoDisplayOf("b_draft_use"), "none");
    EXPECT_FALSE(WorkerHoldsTheLine()) << WorkerVoucherText();
    GrabStep(form, step);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
    ASSERT_TRUE(form && !HasFailure());
    if (DemoDisplayOf("b_draft_drop") == "block") ClickElement(*form, "b_draft_drop");
    StartNewVoucher(*form);
    ASSERT_FALSE(HasFatalFailure());
    EnterVoucherLines(*form, kMemo, {{"1001", "43.21", ""}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
    c.discard(*form);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpUntil([] { return !g_cashDataViews.load()->haveDocumentDraft(); }, 10000))
        << "the discarded voucher is still kept as a draft";

    // The next visit.
    if (DemoCurPageName() == "document.html") {
      ClickElement(*form, "b_back");
      ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
    }
    ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
    OpenVoucherPage(*form);
    ASSERT_FALSE(HasFatalFailure());
    expectNoOffer(*form, std::string(c.name) + "-visit");

    // After a restart.
    QuitProgramAndDemo(form);
    form = StartOnTheVoucherPage();
    ASSERT_TRUE(form && !HasFailure());
    expectNoOffer(*form, std::string(c.name) + "-restart");
    QuitProgramAndDemo(form);
  }
}

}  // namespace
