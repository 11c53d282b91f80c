// Page, navigation and element built-ins against the real page host.
#include <QFontMetricsF>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "page/host/host_fixture.h"
#include "page/model/html_vcls.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/text_engine.h"
#include "platform/qt_text_engine.h"
#include "runtime/clock.h"
#include "builtins/builtins.h"
#include "builtins/page_nav.h"
#include "script/js_call.h"
#include "script/script_records.h"

// Checks built-ins for opening addresses, menus, waiting on elements and measuring text by running
// call texts against the host. A recorder stands in for the browser opener, so addresses land in
// FBrowsed and no browser starts. Menu and wait calls are checked through the event queue and the
// waiting style changes, while other calls are judged by their answer or by global state. The text
// width test also installs the Qt text engine and removes it when done.
class PageNavBuiltinsTest : public HostTest {
 protected:
  void SetUp() override {
    FClock = std::make_unique<TFakeClock>();
    HostTest::SetUp();
    registerScriptBuiltins();
    setBrowserOpenerForTest([this](const std::string& url) {
      std::lock_guard<std::mutex> g(FOpenedLock);
      FBrowsed.push_back(url);
    });
  }
  void TearDown() override {
    // The recorder holds a pointer to this fixture, so it is taken out before the fixture goes
    // away.
    setBrowserOpenerForTest({});
    HostTest::TearDown();
    FClock.reset();
  }
  std::string run(const std::string& call) { return runOne(&fn1, call); }
  std::unique_ptr<TFakeClock> FClock;
  TFunction fn1;
  std::mutex FOpenedLock;
  std::vector<std::string> FBrowsed;
};

TEST_F(PageNavBuiltinsTest, OpenBrowserLaunchesOnlyWebAndMailAddresses) {
  run("openBrowser(\"https://qinghe.example/help?a=1\")");
  run("openBrowser(\"http:\\\\qinghe.example\")");  // the ":\\" form is rewritten first
  // The scheme is matched without regard to case, and the address is passed on as written.
  run("openBrowser(\"MAILTO:help@qinghe.example\")");
  run("openBrowser(\"file:///etc/passwd\")");
  run("openBrowser(\"xterm\")");
  run("openBrowser()");
  EXPECT_EQ(FBrowsed, (std::vector<std::string>{"https://qinghe.example/help?a=1", "http://qinghe.example",
                                                 "MAILTO:help@qinghe.example"}));
  // Each refusal leaves one log line, in call order. A call without an argument counts as a
  // refused empty address.
  EXPECT_EQ(logOn("log"), (std::vector<std::string>{"openBrowser refused url=file:///etc/passwd",
                                                     "openBrowser refused url=xterm", "openBrowser refused url="}));
}

TEST_F(PageNavBuiltinsTest, QueuedMenuAndWaitEvents) {
  run("waitForDomShowed(\"d\", shown(1, \"a\"))");  // no page: nothing queued
  openMain("a.html");
  run("setLeftMenu()");
  run("waitForDomShowed(\"d\", shown(1, \"a\"))");
  run("waitForDomShowed(\"d\")");
  struct TSeen {
    TFunctionSystemName id;
    std::vector<std::string> param;
    int32_t alive;
  };
  std::vector<TSeen> seen;
  for (TFunctionSystemName id : {fn_setLeftMenu, fn_waitForDomShowed})
    FHost->setJsEventBuiltin(id, [&seen](THtml&, TJsEvent& e) {
      seen.push_back({e.functionSystemName, e.param, e.aliveTime});
      return uint8_t(1);
    });
  FHost->runJsEventCycleOnce();
  // Four calls leave two events: waitForDomShowed queues nothing without a page, and nothing when
  // its callback is missing.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, fn_setLeftMenu);
  EXPECT_EQ(seen[0].alive, 30000);
  EXPECT_EQ(seen[1].id, fn_waitForDomShowed);
  EXPECT_EQ(seen[1].param, (std::vector<std::string>{"d", "shown(1,\"a\")"}));
  EXPECT_EQ(seen[1].alive, 5000);
  const auto lines = logOn("leftmenu");
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 tests for a prefix, leaving the tick value at the end of the line out of
  // the comparison.
  EXPECT_EQ(lines[0].rfind("sysFunOfsetLeftMenu called, queue fn_setLeftMenu(aliveTime=30s), g_menuListExist=False tick=", 0),
            0u)
      << lines[0];
}

TEST_F(PageNavBuiltinsTest, PopMenuPostsEscapedItemsAndTheColumn) {
  openMain("a.html");
  // Only these two regions exist, so the later call on "no_region" finds nothing and posts
  // nothing. The grid1 set here comes back as the fourth string of the command.
  for (const char* id : {"g_cell_3_5", "g_cell_x"}) {
    THtmlVcl vcl;
    vcl.ID = id;
    vcl.domBase.ID = "grid1";
    g_htmlVcls->addOrEditVcl(vcl);
  }
  g_htmlVcls->updateNewUserVclList();
  const size_t before = FHost->waitingStyleChanges().size();
  // Items are split at ";" and each becomes one JSON object. "@copyRow#3" turns into copyRow(3),
  // an item without "@" gets an empty jsfunction, and the item with id 0 is dropped. The quote
  // inside the first text must be escaped again or the JSON would break.
  run("openPopMenuBox(\"g_cell_3_5\", \"menu\", \"\", 10, 20, "
      "\"id-1 text-复制\\\"行 @copyRow#3;id-0 text-无 @x;id-2 text-粘贴\")");
  run("openPopMenuBox(\"g_cell_x\", \"menu\", \"\", 1, 2, \"id-7 text-a\")");
  run("openPopMenuBox(\"no_region\", \"menu\", \"\", 1, 2, \"id-7 text-a\")");
  run("openPopMenuBox(\"g_cell_x\", \"menu\", \"\", 1)");
  const auto posted = FHost->waitingStyleChanges();
  // Two of the four calls post; the last one stops short of its item list.
  ASSERT_EQ(posted.size(), before + 2);
  const TSytleChangeLink& first = posted[before];
  EXPECT_EQ(first.mode, scm_OpenPopMenuBox);
  EXPECT_EQ(first.strArr[0], "menu");
  EXPECT_EQ(first.strArr[1],
            "[{\"id\":1,\"text\":\"复制\\\"行\",\"jsfunction\":\"copyRow(3)\"},{\"id\":2,\"text\":\"粘贴\",\"jsfunction\":\"\"}]");
  EXPECT_EQ(first.strArr[2], "g_cell_3_5");
  EXPECT_EQ(first.strArr[3], "grid1");
  EXPECT_EQ(first.strArr[4], "[text]");
  EXPECT_EQ(first.int32[0], 10);
  EXPECT_EQ(first.int32[1], 20);
  // The column is the number that ends the region id: 5 for g_cell_3_5, and 0 for g_cell_x, which
  // has none.
  EXPECT_EQ(first.int32[2], 5);
  EXPECT_EQ(posted[before + 1].int32[2], 0);
}

TEST_F(PageNavBuiltinsTest, PlainAnswers) {
  EXPECT_EQ(run("JSONStringify(\"x\")"), "") << "no page";
  g_user = 42;
  // The login page is recognised by name despite its folder and capitals, and going there clears
  // g_user. Another page, as below, leaves it alone.
  run("nativeTo(\"pages/LOGIN.html\")");
  EXPECT_EQ(g_user.load(), 0);
  g_user = 42;
  run("nativeTo(\"home.html\")");
  EXPECT_EQ(g_user.load(), 42);
  // g_user is global, so it is put back for the tests that follow.
  g_user = 0;
  EXPECT_EQ(run("getClientVersion()"), "1.0.0.33");
  EXPECT_EQ(run("getTextWidth(\"\")"), "0");
  EXPECT_EQ(run("getTextWidth()"), "0");
  EXPECT_EQ(run("getMainWidth()"), "800");
}

// Measured by the real Qt text engine, as the program entry installs it.
TEST_F(PageNavBuiltinsTest, TextWidthsAgreeWithQt) {
  // The layout lock is shared by the process. The test creates it only when there is none and
  // later finalizes only what it created.
  const bool ownLock = TextLayoutLock() == nullptr;
  if (ownLock) InitCanvasTextSafe();
  InstallQtTextEngine();
  const auto expected = [](const std::string& text, float size) {
    TTextFont font;
    font.family = "WenQuanYi Zen Hei";
    font.size = size;
    // Rounds the advance up, then adds 2: an advance of 70.2 would give 73.
    return std::to_string(int(std::ceil(QFontMetricsF(MakeTextQFont(font)).horizontalAdvance(QString::fromStdString(text)))) + 2);
  };
  EXPECT_EQ(run("getTextWidth(\"\", 20)"), "0");
  EXPECT_EQ(run("getTextWidth(\"Ledger 2024\", 16, \"WenQuanYi Zen Hei\")"), expected("Ledger 2024", 16));
  EXPECT_EQ(run("getTextWidth(\"青禾簿记\", 20, \"WenQuanYi Zen Hei\")"), expected("青禾簿记", 20));
  EXPECT_EQ(run("getTextWidth(\"青禾簿记\", \"0.5\", \"WenQuanYi Zen Hei\")"), expected("青禾簿记", 15)) << "below 1: 15";
  // Text that is not a number falls back to size 15, just as a size below 1 does.
  EXPECT_EQ(run("getTextWidth(\"青禾簿记\", \"x\", \"WenQuanYi Zen Hei\")"), expected("青禾簿记", 15));
  // The engine is removed before the lock is finalized, the reverse of the setup order.
  InstallTextEngine(nullptr);
  if (ownLock) FinalizeCanvasTextSafe();
}
