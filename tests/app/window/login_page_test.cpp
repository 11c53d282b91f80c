// The login through the real program: the offscreen main window against the loopback cache
// server, the login page's handlers run with the account and password in its inputs; the
// server's answer signs the user in, and a refused account save reaches the page as a refusal.
#include <QTest>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_callback.h"
#include "platform/work_surface.h"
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
    "setInputValue(\"account\", \"zhang\");\r\n"
    "setInputValue(\"password\", \"secret\");\r\n"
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

using LoginPageTest = PageWindowTest;

TEST_F(LoginPageTest, TheLoginSignsInAndARefusedSaveIsReported) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  const std::string digest = getPasswordMd5("secret");
  const nlohmann::json user = {{"flag", 1},           {"id", 7},           {"account", "zhang"},
                               {"client_sn", 7},      {"updated_at", "5"}, {"password", digest}};
  const std::string reply = nlohmann::json{{"code", 200}, {"data", user}}.dump();
  const std::string refused = R"({"code":400,"msg":"原密码错误"})";
  ASSERT_TRUE(ServeLoginPage(peer, kLoginPage,
                             {"user 7 zhang " + digest, "member 15 7 5 2021-03-01 2024 5 账本五",
                              "reply user\\userlogin " + nlohmann::json{{"text", reply}}.dump(),
                              "reply user/saveLoginAccount " + nlohmann::json{{"text", refused}}.dump()}));

  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices("Tlogin.html|C3"));
  ASSERT_TRUE(form->StartUp());
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  ASSERT_TRUE(PumpUntil([&] {
    if (!g_htmlVcls) return false;
    for (const char* id : {"account", "password", "loginbtn", "savebtn"})
      if (g_htmlVcls->getHtmlVcl(id).ID.empty()) return false;
    return !form->workSurface()->surfaceImage().isNull();
  }, 20000))
      << "the login page was never drawn";
  g_user = 0;

  // What the user typed, then the button's handler, queued to the page as the host queues a click's.
  callJavaScript("fill", {});
  ASSERT_TRUE(PumpUntil([] { return g_domTree.getDomInSnapshot("login_password_old", true).base.FInputValue == "wrong"; },
                        10000))
      << "the inputs were never filled";
  callJavaScript("doLogin", {});
  ASSERT_TRUE(PumpUntil([] { return CurPageData("logins") != "0"; }, 20000)) << "no answer reached the page; account read: " << CurPageData("account");
  // The call carried what the inputs held.
  bool seen = false;
  for (std::string line; !seen && peer.ReadLine(line, 15000);) {
    if (!line.starts_with("call ")) continue;
    const nlohmann::json call = nlohmann::json::parse(line.substr(5), nullptr, false);
    if (call.is_discarded() || call.value("name", "") != "user\\userlogin") continue;
    seen = true;
    EXPECT_TRUE(call.value("data", "").ends_with("&account=zhang&password=secret")) << call.dump();
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(CurPageData("logins"), "1/");
  EXPECT_EQ(g_user.load(), 7);

  callJavaScript("doSave", {});
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saves") != "0"; }, 20000)) << "the save's answer never came";
  EXPECT_EQ(CurPageData("saves"), "0/原密码错误");
  form.reset();
}

}  // namespace
