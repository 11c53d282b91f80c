// A voucher the server refuses while the user is on another page: that page says so and leads to
// the voucher page, which offers 重试/放弃 at once; a restart before the choice still asks it.
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cache_hooks.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/html_vcls.h"
#include "page/model/page_callback.h"
#include "platform/work_surface.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

const QRgb kRed = qRgb(0xC6, 0x28, 0x28), kAlertTitle = qRgb(0x40, 0x9E, 0xFF);


class DemoRefusalElsewhereTest : public DemoVoucherTest {
 protected:
  size_t refusedPosts(const std::string& memo) {
    size_t n = 0;
    for (const std::string& line : DemoLines("post "))
      n += line.find(memo) != std::string::npos && line.find("\"refused\"") != std::string::npos;
    return n;
  }
  // A new voucher of two lines saved into the client's cache (not yet to the server).
  void saveNew(TForm1& form, const std::string& memo, const std::string& date = "") {
    EnterTwoLines(form, memo, "1001", "6001", "10.00", 1000);
    if (HasFatalFailure()) return;
    if (!date.empty()) TypeInto(form, "d_date", date);
    if (HasFatalFailure()) return;
    ClickElement(form, "b_save");
    ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
        << memo << ": saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
    // The page names a voucher by what it kept of it once saved.
    ASSERT_TRUE(PumpUntil(
        [&] {
          TDocumentTHread& worker = *g_documentThread.load();
          TDocumentTHread::TDocGuard g(worker);
          const std::string id = std::to_string(worker.FDocumentData.id);
          return g_html.load()->getStorage("voucher_full_" + id).find(memo) != std::string::npos;
        },
        10000))
        << memo << " was not named";
  }
  // The page's notice of the refusal: an alert holding every piece, its button leading on.
  void expectNotice(TForm1& form, const std::vector<std::string>& pieces, const std::string& grab) {
    ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("alert_ok").ID.empty(); }, 40000))
        << "no notice of the refusal on " << DemoCurPageName();
    const std::string text = g_html.load()->Alert().text;
    for (const std::string& piece : pieces) EXPECT_NE(text.find(piece), std::string::npos) << text << " lacks " << piece;
    // On the screen: its title bar above its buttons.
    EXPECT_TRUE(PumpUntil(
        [&] {
          const THtmlVcl ok = g_htmlVcls->getHtmlVcl("alert_ok");
          const QImage image = form.workSurface()->surfaceImage();
          const int x = int(ok.area.left + ok.area.width / 2);
          for (int y = int(ok.area.top); y >= 0 && y > int(ok.area.top) - 300; --y)
            if (x < image.width() && y < image.height() && image.pixel(x, y) == kAlertTitle) return true;
          return false;
        },
        10000))
        << "the notice was not drawn";
    GrabStep(form, grab);
  }
  // The notice's button opens the voucher page, which shows the choice at once.
  void followNoticeToTheChoice(TForm1& form, const std::string& refusal, const std::string& memo) {
    ClickRegion(form, "alert_ok");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
        << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "b_sync_abandon", kRed))
        << "no choice on the voucher page: sync_blocked=" << CurPageData("sync_blocked")
        << " kept=" << g_html.load()->getStorage("sync_heard_n") << " box=" << DemoDisplayOf("sync_box");
    EXPECT_NE(DemoTextOf("sync_text").find(refusal), std::string::npos) << DemoTextOf("sync_text");
    if (!memo.empty()) {
      EXPECT_NE(DemoTextOf("sync_text").find(memo), std::string::npos) << DemoTextOf("sync_text");
    }
    ExpectShown(form, "choice", {"sync_text", "b_sync_retry", "b_sync_abandon"});
    GrabStep(form, "choice");
  }
  void expectChoiceGone() {
    EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("sync_box") == "none"; }, 20000))
        << DemoDisplayOf("sync_box") << ": " << DemoTextOf("sync_text") << " blocked=" << CurPageData("sync_blocked")
        << " heard=" << CurPageData("sync_heard") << "/" << CurPageData("sync_seq") << " save=" << CurPageData("save_seq")
        << " id=" << CurPageData("sync_id") << " wait=" << CurPageData("sync_wait") << " " << WorkerVoucherText();
  }
};

// The post goes unanswered until the user has the voucher list open in the work area beside the
// menu; the refusal lands there.
TEST_F(DemoRefusalElsewhereTest, ARefusalHeardInTheWorkAreaIsRetriedFromTheVoucherPage) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  DemoCommand("acks drop");
  ASSERT_FALSE(HasFatalFailure());
  saveNew(*form, "AWAY-1");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
  ASSERT_TRUE(PumpUntil(HomeHasTheBook, 20000)) << "the home page never entered the book";
  // Clicked again only while the page has not heard it: a second opening would race the first.
  for (int round = 0; round < 3 && g_html.load()->getStorage("demo_working") != "1"; ++round) {
    ClickElement(*form, "f_count");
    PumpUntil([] { return g_html.load()->getStorage("demo_working") == "1"; }, 8000);
  }
  ASSERT_TRUE(PumpUntil([] { return WorkPageName() == "vlist.html" && DemoDisplayOf("workroot") == "block"; }, 20000))
      << WorkPageName() << " workroot=" << DemoDisplayOf("workroot")
      << " working=" << g_html.load()->getStorage("demo_working") << " inbook=" << g_html.load()->getStorage("demo_inbook");

  const std::string refusal = "服务器维护中，请稍后重试";
  DemoCommand("acks refuse " + refusal);
  ASSERT_FALSE(HasFatalFailure());
  // Refused at the client's resend of the unanswered post.
  expectNotice(*form, {refusal, "AWAY-1", "重试或放弃"}, "notice");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(WorkPageName(), "vlist.html");
  EXPECT_TRUE(StoredVoucherRows("AWAY-1").empty());

  followNoticeToTheChoice(*form, refusal, "AWAY-1");
  ASSERT_FALSE(HasFatalFailure());
  DemoCommand("acks on");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_sync_retry");
  EXPECT_TRUE(PumpUntil([&] { return StoredVoucherRows("AWAY-1").size() == 1; }, 30000))
      << "the retried voucher never reached the server's book";
  expectChoiceGone();
  EXPECT_EQ(refusedPosts("AWAY-1"), 1u);

  // Chosen once: nothing is kept for the next visit of the voucher page.
  EXPECT_EQ(g_html.load()->getStorage("sync_heard_n"), "0");
  EXPECT_EQ(g_html.load()->getStorage("sync_blocked"), "0");
}

// The chart of accounts answers refusals of its own rows by giving them up; a voucher's refusal
// heard there is left to the user like anywhere else, not given up with them.
TEST_F(DemoRefusalElsewhereTest, AVoucherRefusedWhileTheChartOfAccountsIsOpenIsNotGivenUp) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  DemoCommand("acks drop");
  ASSERT_FALSE(HasFatalFailure());
  saveNew(*form, "AWAY-ACC");
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_accounts", [] { return DemoCurPageName() == "accounts.html"; });
  ASSERT_FALSE(HasFatalFailure());

  const std::string refusal = "服务器维护中，请稍后重试";
  DemoCommand("acks refuse " + refusal);
  ASSERT_FALSE(HasFatalFailure());
  expectNotice(*form, {refusal, "AWAY-ACC"}, "notice");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DemoCurPageName(), "accounts.html");
  DemoCommand("acks on");
  ASSERT_FALSE(HasFatalFailure());
  // Still held: nothing sends it until the user chooses.
  PumpEvents(11000);
  EXPECT_TRUE(StoredVoucherRows("AWAY-ACC").empty());

  followNoticeToTheChoice(*form, refusal, "AWAY-ACC");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_sync_retry");
  EXPECT_TRUE(PumpUntil([&] { return StoredVoucherRows("AWAY-ACC").size() == 1; }, 30000))
      << "the retried voucher never reached the server's book";
  EXPECT_EQ(refusedPosts("AWAY-ACC"), 1u);
}

// A voucher of the closed June is refused, and the program ends before the user chooses. After
// the restart it is posted again and refused again while the home page shows: the home page
// says so, and 放弃 on the voucher page keeps it out of the server's book.
TEST_F(DemoRefusalElsewhereTest, ARefusalNotChosenBeforeARestartIsAskedAgainFromTheHomePage) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string refusal = "2024年6月已结账，凭证不能再保存或修改";
  // June's last day: an earlier one would be moved after June's last voucher, which the page asks.
  saveNew(*form, "AWAY-JUNE", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_sync_abandon", kRed)) << "the refusal was not shown";
  QuitProgramAndDemo(form);

  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  expectNotice(*form, {refusal}, "home-notice");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DemoCurPageName(), "home.html");
  EXPECT_EQ(refusedPosts("AWAY-JUNE"), 2u);

  followNoticeToTheChoice(*form, refusal, "");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_sync_abandon");
  expectChoiceGone();
  // Given up: never sent again, never in the server's book.
  PumpEvents(11000);
  EXPECT_EQ(refusedPosts("AWAY-JUNE"), 2u);
  EXPECT_TRUE(StoredVoucherRows("AWAY-JUNE").empty());
}

// The red word under the voucher that the server did not save it goes with the choice 放弃.
TEST_F(DemoRefusalElsewhereTest, TheServersRefusalIsNoLongerSaidOnceGivenUp) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  saveNew(*form, "AWAY-GIVEN-UP", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_sync_abandon", kRed)) << "the refusal was not shown";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_server_error").find("服务器未保存") == 0; }, 10000))
      << DemoTextOf("d_server_error");
  ClickElement(*form, "b_sync_abandon");
  expectChoiceGone();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_server_error").empty(); }, 10000)) << DemoTextOf("d_server_error");
  form.reset();
}

// A voucher of the closed June is refused and the program ends before the user chooses. After
// the restart the refusal names it by its word, date, memo and amount; the voucher page opens it
// from that name, and it is dated into July and saved: the server keeps it in July and nothing
// waits any more.
TEST_F(DemoRefusalElsewhereTest, ARefusedVoucherIsNamedOpenedAndRedatedAfterARestart) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string refusal = "2024年6月已结账，凭证不能再保存或修改";
  const std::string name = "记 2024-06-30 「AWAY-REDATE」 10.00";
  saveNew(*form, "AWAY-REDATE", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_sync_abandon", kRed)) << "the refusal was not shown";
  // The box may be drawn before the voucher's save has named it: the name follows.
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("sync_text").find(name) != std::string::npos; }, 10000))
      << DemoTextOf("sync_text");
  QuitProgramAndDemo(form);

  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  expectNotice(*form, {refusal, name}, "home-notice");
  ASSERT_FALSE(HasFatalFailure());
  followNoticeToTheChoice(*form, refusal, name);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DemoTextOf("sync_text").find("0000"), std::string::npos) << DemoTextOf("sync_text");

  ClickElement(*form, "sync_text");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("note").find("被拒绝的凭证已打开") != std::string::npos; }, 20000))
      << "note=" << CurPageData("note") << " edit=" << CurPageData("edit_msg") << " sync_id=" << CurPageData("sync_id")
      << " open=" << CurPageData("sync_open") << " typed=" << CurPageData("typed") << " " << WorkerVoucherText();
  GrabStep(*form, "refused-opened");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_open_note").find("2024年6月的凭证") == 0; }, 10000))
      << "[" << DemoTextOf("d_open_note") << "] note=" << CurPageData("note") << " " << WorkerVoucherText();
  TypeInto(*form, "d_date", "2024-07-20");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([&] { return StoredVoucherRows("AWAY-REDATE").size() == 1; }, 30000))
      << "the re-dated voucher never reached the server's book: " << WorkerVoucherText();
  expectChoiceGone();
  const std::vector<nlohmann::json> rows = StoredVoucherRows("AWAY-REDATE");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0]["text"].get<std::string>().find("|M7|"), std::string::npos) << rows[0]["text"];
  EXPECT_EQ(refusedPosts("AWAY-REDATE"), 2u);
  // Dated into the work month, it is no longer said to be June's.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_open_note").empty(); }, 10000)) << DemoTextOf("d_open_note");
}

// A voucher of the closed June is saved while the server is away, and the program ends before it
// comes back: the refusal is first met after the restart. It still names the voucher by its word,
// date, memo and amount, not by an empty number; the memo and amount were kept only in the
// encrypted cache, never in a plain file.
TEST_F(DemoRefusalElsewhereTest, ARefusalFirstMetAfterARestartNamesTheVoucher) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string refusal = "2024年6月已结账，凭证不能再保存或修改";
  const std::string name = "记 2024-06-30 「AWAY-LATE」 10.00";
  StopDemo();
  ASSERT_TRUE(PumpUntil(
      [] {
        std::shared_ptr<TWinClient> client = getWinClient();
        return client && !client->connected();
      },
      30000)) << "the program never saw the server go";
  saveNew(*form, "AWAY-LATE", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(DemoDisplayOf("sync_box"), "block") << "refused before the restart";
  QuitProgramAndDemo(form);

  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  expectNotice(*form, {refusal, name}, "home-notice");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(g_html.load()->Alert().text.find("0000"), std::string::npos) << g_html.load()->Alert().text;
  followNoticeToTheChoice(*form, refusal, name);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DemoTextOf("sync_text").find("0000"), std::string::npos) << DemoTextOf("sync_text");
}

// The server's refusal can reach the page before the page hears that its own save is done (a
// loaded machine, a quick server). It is still this save's refusal: the page keeps it on screen,
// named, and does not take the save for the answer to it; re-dated and saved, it goes.
TEST_F(DemoRefusalElsewhereTest, ARefusalHeardBeforeItsSaveIsDoneStaysOnThePageNamed) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string refusal = "2024年6月已结账，凭证不能再保存或修改";
  const std::string name = "记 2024-06-30 「EARLY-REFUSAL」 10.00";
  // The meeting made certain: the save's end waits on the worker until the refusal is on its way
  // to the page, so the page hears the refusal first.
  std::atomic<bool> heard{false};
  auto toPage = [](const std::string& fn, const std::vector<std::string>& args) { callJavaScript(fn, args); };
  setCachePageCallHook([&heard, toPage](const std::string& fn, const std::vector<std::string>& args) {
    toPage(fn, args);
    if (fn == "OnServerUpdateError") heard = true;
  });
  setVoucherSaveStepHookForTest([&heard](TVoucherSaveStep step) {
    for (int i = 0; step == TVoucherSaveStep::draftCleared && i < 3000 && !heard; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  struct Restore {
    decltype(toPage) page;
    ~Restore() {
      setVoucherSaveStepHookForTest(nullptr);
      setCachePageCallHook(page);
    }
  } restore{toPage};
  saveNew(*form, "EARLY-REFUSAL", "2024-06-30");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(heard.load()) << "the server never refused the voucher";
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_sync_abandon", kRed))
      << "the refusal was taken for answered by its own save: box=" << DemoDisplayOf("sync_box");
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("sync_text").find(name) != std::string::npos; }, 10000))
      << DemoTextOf("sync_text");
  EXPECT_EQ(CurPageData("server_error"), refusal);
  EXPECT_EQ(g_html.load()->getStorage("sync_blocked"), "1");

  TypeInto(*form, "d_date", "2024-07-20");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([&] { return StoredVoucherRows("EARLY-REFUSAL").size() == 1; }, 30000))
      << "the re-dated voucher never reached the server's book";
  expectChoiceGone();
  EXPECT_EQ(refusedPosts("EARLY-REFUSAL"), 1u);
}

}  // namespace
