// The login through the real program: the offscreen main window against the loopback cache
// server. The user types the account and password and clicks the button; the server's answer
// signs the user in, a refused account save reaches the page as a refusal, and a connection
// lost or renewed under a pending login finishes it locally or sends it again.
#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_callback.h"
#include "platform/work_surface.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"

namespace {

const char* const kLoginPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<input id=\"account\" style=\"position: absolute;left: 100;top: 120;width: 300;height: 32;\"></input>\r\n"
    "<input id=\"password\" style=\"position: absolute;left: 100;top: 170;width: 300;height: 32;\"></input>\r\n"
    "<div id=\"loginbtn\" @click=\"doLogin()\" style=\"position: absolute;left: 100;top: 230;width: 300;"
    "height: 40;background-color: #1E9FFF;\"></div>\r\n"
    "<input id=\"login_account\" style=\"position: absolute;left: 100;top: 300;width: 300;"
    "height: 32;\"></input>\r\n"
    "<input id=\"login_password\" style=\"position: absolute;left: 100;top: 340;width: 300;"
    "height: 32;\"></input>\r\n"
    "<input id=\"login_password2\" style=\"position: absolute;left: 100;top: 380;width: 300;"
    "height: 32;\"></input>\r\n"
    "<input id=\"login_password_old\" style=\"position: absolute;left: 100;top: 420;width: 300;"
    "height: 32;\"></input>\r\n"
    "<div id=\"savebtn\" @click=\"doSave()\" style=\"position: absolute;left: 100;top: 470;"
    "width: 300;height: 40;background-color: #1E9FFF;\"></div>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "logins:0,\r\n"
    "account:0,\r\n"
    "saves:0\r\n"
    "}\r\n"
    "function fill(){\r\n"
    "setInputValue(\"login_account\", \"zhang\");\r\n"
    "setInputValue(\"login_password\", \"n\");\r\n"
    "setInputValue(\"login_password2\", \"n\");\r\n"
    "setInputValue(\"login_password_old\", \"wrong\");\r\n"
    "}\r\n"
    "function doLogin(){\r\n"
    "account=getInputValueByID(\"account\");\r\n"
    "userLogin(account, getInputValueByID(\"password\"));\r\n"
    "}\r\n"
    "function doSave(){\r\n"
    "saveUserLoginAccount();\r\n"
    "}\r\n"
    "function OnUserLogin(a, b){\r\n"
    "logins=a + \"/\" + b;\r\n"
    "}\r\n"
    "function OnSaveUserLoginAccount(a, b){\r\n"
    "saves=a + \"/\" + b;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

QPoint CentreOf(const std::string& AId) {
  const TDomStyleArea box = g_domTree.getDomInSnapshot(AId, true).drawStyle.FShowArea;
  return QPoint(int(box.left + box.width / 2), int(box.top + box.height / 2));
}

const QRgb kButtonColor = qRgb(0x1E, 0x9F, 0xFF);

// The peer's login reply for user 7 ("zhang", "secret").
std::string LoginReply(int AId) {
  const nlohmann::json user = {{"flag", 1},     {"id", AId},         {"account", "zhang"},
                               {"client_sn", AId}, {"updated_at", "5"}, {"password", getPasswordMd5("secret")}};
  return "reply user\\userlogin " +
         nlohmann::json{{"text", nlohmann::json{{"code", 200}, {"data", user}}.dump()}}.dump();
}

// The data of the next "user\userlogin" call the peer sees; "" when none came.
std::string NextLoginCall(TPeerProcess& APeer) {
  for (std::string line; APeer.ReadLine(line, 15000);) {
    if (!line.starts_with("call ")) continue;
    const nlohmann::json call = nlohmann::json::parse(line.substr(5), nullptr, false);
    if (!call.is_discarded() && call.value("name", "") == "user\\userlogin") return call.value("data", "");
  }
  return "";
}

class LoginPageTest : public PageWindowTest {
 protected:
  // The main window connected to the peer with the login page drawn; clicks land only once the
  // buttons' colour stands where they were laid out.
  std::unique_ptr<TForm1> OpenLoginPage(TPeerProcess& APeer, const std::vector<std::string>& ACommands) {
    const int port = PeerPort(APeer);
    EXPECT_GT(port, 0);
    EXPECT_TRUE(ServeLoginPage(APeer, kLoginPage, ACommands));
    WriteEndpointFile("127.0.0.1", port);
    auto form = std::make_unique<TForm1>(AnnouncingServices("Tlogin.html|C3"));
    if (!form->StartUp()) return nullptr;
    if (!PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000)) return nullptr;
    const bool drawn = PumpUntil([&] {
      if (!g_htmlVcls) return false;
      for (const char* id : {"account", "password", "loginbtn", "savebtn"})
        if (g_htmlVcls->getHtmlVcl(id).ID.empty()) return false;
      const QImage& image = form->workSurface()->surfaceImage();
      return !image.isNull() &&
             boxHolds(image, g_domTree.getDomInSnapshot("loginbtn", true).drawStyle.FShowArea, kButtonColor) &&
             boxHolds(image, g_domTree.getDomInSnapshot("savebtn", true).drawStyle.FShowArea, kButtonColor);
    }, 20000);
    if (!drawn) return nullptr;
    g_user = 0;
    return form;
  }
  // The user types the account and password and clicks the login button.
  void TypeAndLogIn(TForm1& AForm) {
    TypeInto(AForm, "account", "zhang");
    TypeInto(AForm, "password", "secret");
    QTest::mouseClick(AForm.workSurface(), Qt::LeftButton, Qt::NoModifier, CentreOf("loginbtn"));
  }
};

TEST_F(LoginPageTest, TheLoginSignsInAndARefusedSaveIsReported) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const std::string refused = R"({"code":400,"msg":"原密码错误"})";
  auto form = OpenLoginPage(peer, {"user 7 zhang " + getPasswordMd5("secret"), "member 15 7 5 2021-03-01 2024 5 账本五",
                                   LoginReply(7),
                                   "reply user/saveLoginAccount " + nlohmann::json{{"text", refused}}.dump()});
  ASSERT_NE(form, nullptr) << "the login page was never drawn";

  TypeAndLogIn(*form);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return CurPageData("logins") != "0"; }, 20000))
      << "no answer reached the page; account read: " << CurPageData("account");
  // The call carried what was typed.
  const std::string data = NextLoginCall(peer);
  EXPECT_TRUE(data.ends_with("&account=zhang&password=secret")) << data;
  EXPECT_EQ(CurPageData("logins"), "1/");
  EXPECT_EQ(g_user.load(), 7);

  callJavaScript("fill", {});
  ASSERT_TRUE(PumpUntil([] { return g_domTree.getDomInSnapshot("login_password_old", true).base.FInputValue == "wrong"; },
                        10000))
      << "the inputs were never filled";
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, CentreOf("savebtn"));
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saves") != "0"; }, 20000)) << "the save's answer never came";
  EXPECT_EQ(CurPageData("saves"), "0/原密码错误");
  form.reset();
}

// Moves the client's clock on by a jump, so that a keep-alive tick sees a long silence.
class TClockJump {
 public:
  TClockJump() {
    // Shared: a thread may still hold the source while this ends.
    SetTickSourceForTest([offset = FOffset] {
      return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count()) +
             offset->load();
    });
  }
  ~TClockJump() { SetTickSourceForTest({}); }
  void Jump(uint64_t AMs) { *FOffset += AMs; }

 private:
  std::shared_ptr<std::atomic<uint64_t>> FOffset = std::make_shared<std::atomic<uint64_t>>(0);
};

TEST_F(LoginPageTest, AConnectionLostBeforeTheReplyFinishesTheLoginLocally) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  TClockJump clock;
  auto form = OpenLoginPage(peer, {});
  ASSERT_NE(form, nullptr) << "the login page was never drawn";
  // The account is cached from an earlier login, under the client's own id.
  g_cashData.load()->UpdateUserInfoToCash("I21|E21|Tzhang|A1|password:" + getPasswordMd5("secret"));

  // The peer holds the call unanswered, then stops taking connections and falls silent.
  TypeAndLogIn(*form);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(NextLoginCall(peer).ends_with("&account=zhang&password=secret"));
  peer.Send("listen off");
  ASSERT_NE(peer.WaitFor("listen off"), "");
  EXPECT_EQ(CurPageData("logins"), "0");
  clock.Jump(91000);
  getWinClient()->KeepAliveTick();
  ASSERT_TRUE(PumpUntil([] { return CurPageData("logins") != "0"; }, 20000)) << "the login never finished";
  EXPECT_EQ(CurPageData("logins"), "1/");
  EXPECT_EQ(g_user.load(), 21);

  // Back online, the finished login is not sent again: a reply to it would sign in user 8.
  peer.Send(LoginReply(8));
  peer.Send("listen on");
  ASSERT_NE(peer.WaitFor("listen on"), "");
  getWinClient()->KeepAliveTick();
  ASSERT_TRUE(PumpUntil([] { return getWinClient()->connected(); }, 10000));
  PumpEvents(500);
  EXPECT_EQ(g_user.load(), 21);
  form.reset();
}

TEST_F(LoginPageTest, AServerThatClosesAndRefusesFinishesThePendingLoginLocally) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  auto form = OpenLoginPage(peer, {});
  ASSERT_NE(form, nullptr) << "the login page was never drawn";
  g_cashData.load()->UpdateUserInfoToCash("I21|E21|Tzhang|A1|password:" + getPasswordMd5("secret"));

  // The call stays unanswered; the server closes the connection and takes no new one, so the
  // client sees the loss on its receive thread before any tick.
  TypeAndLogIn(*form);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(NextLoginCall(peer).ends_with("&account=zhang&password=secret"));
  peer.Send("refuse on");
  ASSERT_NE(peer.WaitFor("refusing"), "");
  ASSERT_TRUE(PumpUntil([] { return !getWinClient()->IsConnectedFlag(); }, 10000));
  EXPECT_EQ(CurPageData("logins"), "0");
  getWinClient()->KeepAliveTick();
  ASSERT_TRUE(PumpUntil([] { return CurPageData("logins") != "0"; }, 20000)) << "the login never finished";
  EXPECT_EQ(CurPageData("logins"), "1/");
  EXPECT_EQ(g_user.load(), 21);
  form.reset();
}

TEST_F(LoginPageTest, AReconnectWhileTheLoginIsPendingSendsItAgain) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  auto form = OpenLoginPage(peer, {});
  ASSERT_NE(form, nullptr) << "the login page was never drawn";

  // The first call is never answered: the connection drops under it and the client reconnects.
  TypeAndLogIn(*form);
  if (HasFatalFailure()) return;
  const std::string first = NextLoginCall(peer);
  ASSERT_TRUE(first.ends_with("&account=zhang&password=secret")) << first;
  peer.Send(LoginReply(7));
  peer.Send("close");
  // Whichever tick sees the drop first, the keep-alive worker's or this one, reconnects.
  PumpUntil([] { return !getWinClient()->IsConnectedFlag(); }, 2000);
  EXPECT_EQ(CurPageData("logins"), "0");
  getWinClient()->KeepAliveTick();

  ASSERT_TRUE(PumpUntil([] { return CurPageData("logins") != "0"; }, 20000)) << "the re-sent login was never answered";
  EXPECT_EQ(NextLoginCall(peer), first);
  EXPECT_EQ(CurPageData("logins"), "1/");
  EXPECT_EQ(g_user.load(), 7);
  form.reset();
}

}  // namespace
