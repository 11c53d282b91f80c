// The program against the demo server: discovery reads the demo's endpoint list, the window
// opens at the login page the demo serves, and its demo account signs in.
#include <QImage>
#include <QTest>

#include <memory>

#include "app/window/main_window_services.h"
#include "cache/cash_engine.h"
#include "net/endpoint.h"
#include "net/win_client.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "runtime/file_info.h"
#include "support/peer_process.h"
#include "demo_fixture.h"

namespace {

// Takes an empty workspace to a signed-in form in one pass: StartUp fills the global endpoint, the
// page is drawn, and typing and a click then drive it. The sign-in is checked on both sides, by
// the server's reported line and by g_user.
class DemoServerPageTest : public DemoWindowTest {};

TEST_F(DemoServerPageTest, DiscoveryFindsTheDemoWhoseLoginPageSignsTheDemoUserIn) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // Without this, a file already there would satisfy the same check after StartUp.
  ASSERT_FALSE(fileExists(WorkspaceDir() + "wqf.db"));

  TMainWindowServices services = DefaultMainWindowServices();
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  EXPECT_EQ(g_Buiness_URL, "127.0.0.1");
  EXPECT_EQ(g_Buiness_port, port_);
  EXPECT_TRUE(fileExists(WorkspaceDir() + "wqf.db")) << "discovery kept no endpoint file";
  ASSERT_TRUE(WaitUntilDrawn(*form, "loginbtn", kDemoGreen)) << "the demo's login page was never drawn";
  ASSERT_TRUE(WaitUntilDrawn(*form, "title", kDemoGreen));
  for (const char* id : {"account", "password", "hint"}) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
    EXPECT_GT(box.width, 0) << id;
    EXPECT_GT(box.height, 0) << id;
  }
  const std::string grab = GrabStep(*form, "login");
  // QImage is null when the file cannot be loaded, so this proves the grab was written and is
  // readable.
  EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());

  // Cleared so that the 1 awaited below can only come from this sign-in.
  g_user = 0;
  TypeInto(*form, "account", "demo");
  TypeInto(*form, "password", "demo");
  // A fatal assertion inside a helper returns only from that helper, so the test has to stop
  // itself.
  if (HasFatalFailure()) return;
  ClickElement(*form, "loginbtn");
  EXPECT_EQ(WaitForDemo("login "), "login demo ok");
  EXPECT_TRUE(PumpUntil([] { return g_user.load() == 1; }, 20000)) << "g_user=" << g_user.load();
  form.reset();
}

}  // namespace
