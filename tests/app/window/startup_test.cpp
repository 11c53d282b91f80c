// Start-up and shut-down of the main window against the loopback peer, and the start-ups
// that fail.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>

#include <nlohmann/json.hpp>

#include "app/console/console_log.h"
#include "app/window/console_log_view.h"
#include "app/window/main_window_services.h"
#include "cache/cash_engine.h"
#include "net/ajax.h"
#include "net/endpoint.h"
#include "net/net_test_util.h"
#include "net/win_client.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/settings.h"
#include "runtime/thread_manager.h"
#include "runtime/workspace.h"
#include "window_fixture.h"

namespace {

bool IsDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using Calls = std::vector<std::string>;

// "" when the status label shows its whole text: the text, after the label's indent, fits in
// what the label's parent leaves visible of it; else what is cut.
std::string StatusCut(const QLabel* label) {
  const QRect visible = label->geometry() & label->parentWidget()->rect();
  const int room = visible.width() - label->contentsMargins().left() - label->contentsMargins().right() -
                   std::max(label->indent(), 0);
  const int needed = label->fontMetrics().horizontalAdvance(label->text());
  if (label->isVisible() && needed <= room) return {};
  return Std(label->text()) + ": " + std::to_string(needed) + " px of text in " + std::to_string(room) + " px";
}

class StartupTest : public WindowTest {
 protected:
  // The socket peer, and a list server naming it.
  void StartPeers() {
    peer_ = std::make_unique<TPeerProcess>("server.py", std::vector<std::string>{"serve"});
    port_ = PeerPort(*peer_);
    ASSERT_GT(port_, 0);
    const std::string body = "[release]{127.0.0.1:" + std::to_string(port_) + "}";
    StartListServer(nlohmann::json{{"/l", {{"status", 200}, {"body", body}}}}.dump());
  }
  void StartListServer(const std::string& script) {
    lists_ = std::make_unique<TPeerProcess>("list_server.py", std::vector<std::string>{script});
    std::string line;
    ASSERT_TRUE(lists_->ReadLine(line, 10000));
    SetUrlListForTest({"http://127.0.0.1:" + line.substr(5) + "/l"});
  }
  // Returns once the peer has carried the command out.
  void Tell(const std::string& command) {
    peer_->Send(command);
    peer_->Send("sync");
    ASSERT_NE(peer_->WaitFor("sync"), "") << command;
  }

  std::unique_ptr<TPeerProcess> peer_, lists_;
  int port_ = 0;
};

TEST_F(StartupTest, StartsConnectsAndShutsDownInOrder) {
  TFakeClock clock;
  StartPeers();
  auto form = std::make_unique<TForm1>(rec_.Services(true));
  QLabel* label = Find<QLabel>(form.get(), "lab_netstatus");
  bool drawReadyAtClient = false;
  TLabelState atClient;
  rec_.beforeClient = [&] {
    drawReadyAtClient = appDrawReady;
    atClient = LabelState(label);
  };
  ASSERT_TRUE(form->StartUp());
  form->timer()->stop();

  EXPECT_EQ(Std(form->windowTitle()), "青禾簿    [版本号1.0.0.33]");
  EXPECT_TRUE(IsDir(WorkspaceDir() + "data/"));
  EXPECT_TRUE(IsDir(WorkspaceDir() + "log/"));
  // The note says once where the books are and that the cache folder is no backup elsewhere:
  // its key is bound to this machine.
  const std::string readme = ReadWholeFile(WorkspaceDir() + "先读我.txt");
  EXPECT_EQ(readme.find("\r\n"), readme.size() - 2) << readme;
  EXPECT_NE(readme.find("账簿保存在服务器上"), std::string::npos) << readme;
  EXPECT_NE(readme.find("复制到别的电脑上打不开，不能当作账簿的备份"), std::string::npos) << readme;
  EXPECT_EQ(readme.find("保存到其他地方"), std::string::npos) << readme;
  EXPECT_EQ(form->startupStatusTexts(),
            Calls({"即将联网获取业务域名列表", "正在从域名列表服务器获取业务域名地址，请稍后..."}));

  // FormCreate (with the first connection's event, which runs inside EnsureConnected), then
  // the first show.
  EXPECT_EQ(rec_.CallsWithout("saveSettings"),
            Calls({"createPageHost", "createHtmlPool", "createExcelPool", "createWinClient",
                   "userLoginResendAfterReconnect", "queueResumeAfterNetUp", "createWebFileInfo", "loadWebFileInfo",
                   "loadServerFileInfo", "addNullWeb", "cacheLogin", "nativeToHtml login.html"}));
  EXPECT_TRUE(drawReadyAtClient);
  EXPECT_EQ(atClient.text, "网络未连接");
  EXPECT_EQ(atClient.hint, "0");
  EXPECT_EQ(atClient.color, 0xFF4D4D4Du);
  EXPECT_NE(g_htmlPool, nullptr);
  ASSERT_NE(peer_->WaitFor("accepted"), "");

  // The page host's three events reach the window.
  ASSERT_TRUE(rec_.hostEvents.onHtmlCodeIsReady && rec_.hostEvents.onVclChanged && rec_.hostEvents.onHtmlConsoleLog);
  rec_.hostEvents.onHtmlCodeIsReady("login.html", "<div>\r\nx</div>", false);
  EXPECT_EQ(Std(Find<QPlainTextEdit>(form.get(), "memo_code")->toPlainText()),
            "页面路径：login.html\n是否使用本地缓存：False\n\n<div>\nx</div>");
  rec_.hostEvents.onHtmlConsoleLog("12:00:00 hello", 0xFF123456);
  auto buffer = GetConsoleLogBuffer();
  TConsoleLogItem item;
  ASSERT_TRUE(PumpUntil([&] {
    int32_t count = 0;
    int64_t first = 0, last = 0;
    buffer->GetState(count, first, last);
    return count > 0 && buffer->GetBySeq(first + count - 1, item) && item.Text == "12:00:00 hello";
  }));
  EXPECT_EQ(item.TextColor, 0xFF123456u);

  // The connect event, then the timer's view of the same connection.
  TLabelState state = LabelState(label);
  EXPECT_EQ(state.text, "网络连接正常");
  EXPECT_EQ(state.hint, "1");
  EXPECT_EQ(state.color, 0xFF4CAF50u);
  form->timer()->setInterval(5);
  form->timer()->start();
  ASSERT_TRUE(PumpUntil([&] { return LabelState(label).text == "网络连接成功[本地测试]"; }));
  form->timer()->stop();
  EXPECT_EQ(LabelState(label).color, 0xFF008000u);
  EXPECT_EQ(StatusCut(label), "");

  // The first-show work runs once: showing again after a minimise opens nothing.
  form->showMinimized();
  PumpEvents();
  form->showNormal();
  PumpEvents();
  EXPECT_EQ(rec_.Count("nativeToHtml login.html"), 1);

  // The peer goes silent and stops listening: the keep-alive gives up and the window falls
  // back; once it listens again the login is sent again and the cache resumes. The network
  // log stays with the observers installed at the first connection.
  std::vector<int32_t> sentRefs;
  Tell("heart silent");
  Tell("listen off");
  rec_.calls.clear();
  clock.Advance(90001);
  getWinClient()->KeepAliveTick();
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count("queueOnNetDown") == 1; }));
  EXPECT_EQ(rec_.CallsWithout("saveSettings"), Calls({"userLoginFallbackLocal", "queueOnNetDown"}));
  setAjaxObservers([&](const TAjaxMessage& m) { sentRefs.push_back(m.ref); }, nullptr);
  Tell("listen on");
  getWinClient()->KeepAliveTick();
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count("queueResumeAfterNetUp") == 1; }));
  EXPECT_EQ(rec_.CallsWithout("saveSettings"), Calls({"userLoginFallbackLocal", "queueOnNetDown",
                                                      "userLoginResendAfterReconnect", "queueResumeAfterNetUp"}));
  EXPECT_EQ(LabelState(label).text, "网络连接正常");
  ASSERT_TRUE(ajax("Shop/ping", "{}"));
  ASSERT_TRUE(PumpUntil([&] { return !sentRefs.empty(); }));  // still the test's observer

  // One more reconnection queues a connect event that is not served before the window goes.
  ASSERT_NE(peer_->WaitFor("accepted"), "");
  clock.Advance(90001);
  getWinClient()->KeepAliveTick();
  ASSERT_NE(peer_->WaitFor("accepted"), "");

  // Shut-down: sizes collected and the view inactive before the save, which already sees
  // the closing flag; then the engines in their order.
  TConsoleLogView* view = form->consoleView();
  ASSERT_NE(view, nullptr);
  ConfigIniData.split_net_tab_h = -5;
  bool closingInSave = false, viewActiveInSave = true;
  int32_t collectedInSave = 0;
  rec_.insideSave = [&] {
    closingInSave = appClosing;
    viewActiveInSave = view->Active();
    collectedInSave = ConfigIniData.split_net_tab_h;
  };
  rec_.calls.clear();
  form.reset();
  EXPECT_EQ(rec_.calls, Calls({"saveSettings", "prepareForAppExit", "freeWinClient", "resetThreadTextLayouts",
                               "freePageHost", "freeWebFileInfo", "freeExcelPool", "freeHtmlPool"}));
  EXPECT_TRUE(closingInSave);
  EXPECT_FALSE(viewActiveInSave);
  EXPECT_EQ(collectedInSave, 180);  // the network pane's design height
  EXPECT_EQ(g_htmlPool, nullptr);
  EXPECT_EQ(getWinClient(), nullptr);
  PumpEvents(20);
  EXPECT_EQ(rec_.Count("queueResumeAfterNetUp"), 0);
}

TEST_F(StartupTest, NoEndpointStopsWithTheMessageAndLeavesTheSettingsFile) {
  StartListServer("{}");  // 404 for every path
  ASSERT_TRUE(ForceDirectories(WorkspaceDir()));
  const std::string settings = "[app]\r\nformWidth=1234\r\naccount=someone\r\n[tls]\r\nenabled=1\r\n";
  WriteWholeFile(WorkspaceDir() + "setup.data", settings);
  auto form = std::make_unique<TForm1>(rec_.Services(true));
  EXPECT_FALSE(form->StartUp());
  EXPECT_FALSE(form->iscanRunSelf);
  EXPECT_EQ(rec_.messages, Calls({"没有获取到正确的业务工作域名,本软件不能正常工作"}));
  ASSERT_FALSE(form->startupStatusTexts().empty());
  EXPECT_EQ(form->startupStatusTexts().back(), "获取域名列表失败,请检查网络是否畅通");
  EXPECT_TRUE(rec_.calls.empty());
  form.reset();
  // Nothing was made, so nothing is freed, and the unread defaults are not saved.
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(ReadWholeFile(WorkspaceDir() + "setup.data"), settings);
  EXPECT_EQ(g_htmlPool, nullptr);
  EXPECT_EQ(GlobalThreadManager.load(), nullptr);
}

// The user who sets the diagnostic log level in the settings is told, on the title, that the log
// now holds the book's contents; the next start without it is back to the plain title.
TEST_F(StartupTest, TheTitleSaysWhenTheLogHoldsBookContents) {
  const uint8_t saved = LogLevel.load();
  ASSERT_TRUE(ForceDirectories(WorkspaceDir()));
  WriteWholeFile(WorkspaceDir() + "setup.data", "[log]\nlevel=3\n");
  std::unique_ptr<TForm1> form = StartWindow();
  ASSERT_TRUE(form);
  EXPECT_TRUE(LogKeepsBookData());
  EXPECT_EQ(Std(form->windowTitle()), "青禾簿    [版本号1.0.0.33]    诊断日志已开启：日志含账簿内容");
  form.reset();

  WriteWholeFile(WorkspaceDir() + "setup.data", "[log]\nlevel=2\n");
  form = StartWindow();
  ASSERT_TRUE(form);
  EXPECT_FALSE(LogKeepsBookData());
  EXPECT_EQ(Std(form->windowTitle()), "青禾簿    [版本号1.0.0.33]");
  form.reset();
  LogLevel = saved;
}

TEST_F(StartupTest, AWorkspaceThatCannotBeMadeStopsWithTheMessage) {
  WriteWholeFile(workspace_.root() + "青禾簿", "not a folder");
  auto form = std::make_unique<TForm1>(rec_.Services(true));
  EXPECT_FALSE(form->StartUp());
  EXPECT_EQ(rec_.messages, Calls({"获取数据工作空间失败,本软件不能正常工作"}));
  EXPECT_TRUE(form->startupStatusTexts().empty());  // discovery never ran
  form.reset();
  EXPECT_TRUE(rec_.calls.empty());
}

// getWorkspacePath: the folder is usable only with its "data/"; "log/" may be missing.
TEST_F(StartupTest, WorkspaceFolderCases) {
  struct TCase {
    const char* blocked;  // a file put where this folder belongs
    bool usable;
  };
  const TCase cases[] = {{"", true}, {"data", false}, {"log", true}};
  for (const TCase& c : cases) {
    TTempWorkspace ws;
    const std::string dir = ws.root() + "青禾簿/";
    if (*c.blocked) {
      ASSERT_TRUE(ForceDirectories(dir));
      WriteWholeFile(dir + c.blocked, "x");
    }
    EXPECT_EQ(getWorkspacePath(), c.usable ? dir : "") << c.blocked;
    if (c.usable) {
      EXPECT_TRUE(IsDir(dir + "data/")) << c.blocked;
    }
  }
}

TEST_F(StartupTest, TheReadmeIsWrittenOnlyIntoANewFolder) {
  const std::string dir = getWorkspacePath();
  ASSERT_EQ(dir, WorkspaceDir());
  ASSERT_EQ(unlink((dir + "先读我.txt").c_str()), 0);
  EXPECT_EQ(getWorkspacePath(), dir);
  struct stat st {};
  EXPECT_NE(stat((dir + "先读我.txt").c_str(), &st), 0);
}

}  // namespace

namespace {

// The main window's cache members reach the engine that lives, and do nothing before it is made.
TEST(DefaultServices, CacheMembersReachTheLiveEngine) {
  const TMainWindowServices services = DefaultMainWindowServices();
  services.cacheLogin();
  services.queueOnNetDown();
  services.queueResumeAfterNetUp();
  TCashData engine(false);
  services.cacheLogin();
  services.queueOnNetDown();
  services.queueResumeAfterNetUp();
  EXPECT_EQ(engine.queuedCommandTypes(),
            (std::vector<TCashDataCommandType>{cdct_ClearIndexData, cdct_loadCashData, cdct_netDown, cdct_netUp}));
}

// Without $HOME the user database still names the home, so settings and caches never land
// in whatever folder the program was started from.
TEST(WorkspaceWithoutHome, TheUserDatabaseNamesTheHome) {
  const char* savedHome = getenv("HOME");
  const char* savedXdg = getenv("XDG_DATA_HOME");
  const std::string home = savedHome ? savedHome : "", xdg = savedXdg ? savedXdg : "";
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  const passwd* pw = getpwuid(getuid());
  const std::string expected = pw && pw->pw_dir && *pw->pw_dir ? std::string(pw->pw_dir) + "/.local/share/青禾簿/" : "青禾簿/";
  const std::string folder = WorkspaceFolder();
  if (savedHome) setenv("HOME", home.c_str(), 1);
  if (savedXdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(folder, expected);
}

}  // namespace
