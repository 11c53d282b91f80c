#include "demo_fixture.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/window/main_window_services.h"
#include "net/endpoint.h"
#include "page/host/tipbox/tip_box.h"
#include "platform/work_surface.h"
#include "runtime/app_flags.h"
#include "support/peer_process.h"

void DemoWindowTest::SetUp() {
  PageWindowTest::SetUp();
  // A user who accepted the start-up notice before: its modal dialog, shown once the home page
  // loads, would hold every road.
  markTipBoxSeen("startup_disclaimer");
}

void DemoWindowTest::TearDown() {
  StopDemo();
  PageWindowTest::TearDown();
}

bool DemoWindowTest::StartDemo() {
  StopDemo();
  demo_ = std::make_unique<TPeerProcess>(
      "../../demo/server.py",
      std::vector<std::string>{"--list-port", std::to_string(listPort_), "--port", std::to_string(port_), "--state",
                               WorkspaceDir() + "demo/book.json", "--exit-on-eof"});
  const std::string list = WaitForDemo("list ");
  if (list.empty()) return false;
  const std::string port = WaitForDemo("port ");
  if (port.empty() || WaitForDemo("ready").empty()) return false;
  port_ = std::atoi(port.c_str() + 5);
  const size_t colon = list.find(':', list.find("//") + 2);
  listPort_ = std::atoi(list.c_str() + colon + 1);
  SetUrlListForTest({list.substr(5)});
  return port_ > 0 && listPort_ > 0;
}

void DemoWindowTest::StopDemo() {
  if (!demo_) return;
  for (std::string& line : demo_->Finish()) log_.push_back(std::move(line));
  demo_.reset();
}

const std::vector<std::string>& DemoWindowTest::DemoLog() {
  std::string line;
  while (demo_ && demo_->ReadLine(line, 0)) log_.push_back(line);
  return log_;
}

std::vector<std::string> DemoWindowTest::DemoLines(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : DemoLog())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

std::string DemoWindowTest::WaitForDemo(const std::string& prefix, int ms) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (demo_) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !demo_->ReadLine(line, left)) return "";
    log_.push_back(line);
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

std::unique_ptr<TForm1> DemoWindowTest::OpenSignedIn() {
  TMainWindowServices services = DefaultMainWindowServices();
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  EXPECT_TRUE(form->StartUp());
  EXPECT_TRUE(WaitUntilDrawn(*form, "loginbtn", kDemoGreen)) << "the demo's login page was never drawn";
  g_user = 0;
  TypeInto(*form, "account", "demo");
  TypeInto(*form, "password", "demo");
  if (testing::Test::HasFatalFailure()) return form;
  ClickElement(*form, "loginbtn");
  EXPECT_EQ(WaitForDemo("login "), "login demo ok");
  EXPECT_TRUE(PumpUntil([] { return g_user.load() == 1; }, 20000)) << "g_user=" << g_user.load();
  // The login page moves on to the home page: a page opened before that load ends would be
  // replaced by it.
  EXPECT_TRUE(WaitUntilDrawn(*form, "books_title", kDemoGreen)) << "the home page was never drawn";
  return form;
}

std::string DemoWindowTest::GrabStep(TForm1& form, const std::string& name) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const char* env = std::getenv("QH_TEST_OUTPUT_DIR");
  const std::filesystem::path folder = std::filesystem::path(env && *env ? env : WorkspaceDir() + "grabs") /
                                       (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::create_directories(folder);
  char number[8];
  std::snprintf(number, sizeof number, "%02d-", ++grabs_);
  const std::string path = (folder / (number + name + ".png")).string();
  EXPECT_TRUE(form.workSurface()->surfaceImage().save(QString::fromStdString(path), "PNG")) << path;
  return path;
}
