#include "demo_fixture.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/window/main_window_services.h"
#include "net/endpoint.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "runtime/app_flags.h"
#include "support/peer_process.h"
#include "voucher/document_base.h"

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

std::string DemoInputValue(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).base.FInputValue; }
std::string DemoTextOf(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).htmltext; }
std::string DemoDisplayOf(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).drawStyle.FDisplay; }

std::string DemoCurPageName() {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  return page ? page->url() : "";
}

void DemoWindowTest::ExpectShown(TForm1& form, const std::string& step, std::initializer_list<const char*> ids) {
  const QImage& image = form.workSurface()->surfaceImage();
  for (const char* id : ids) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
    EXPECT_GT(box.width, 0) << step << ": " << id;
    EXPECT_GT(box.height, 0) << step << ": " << id;
    EXPECT_TRUE(box.left + box.width <= image.width() && box.top + box.height <= image.height())
        << step << ": " << id << " outside the window";
  }
}

void DemoWindowTest::EnterSampleBook(TForm1& form) {
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(form, "books_title", kDemoGreen)) << "the book list was never drawn";
  const std::string row = "book_list_listitem_" + std::to_string(kDemoBook);
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000))
      << "the book list never showed the sample book";
  GrabStep(form, "books");
  ExpectShown(form, "books", {"book_list", "books_title", "bookname"});
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(row);
  QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(vcl.area.left + vcl.area.width / 2), int(vcl.area.top + vcl.area.height / 2)));
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("bookname") == kDemoBookName && g_shop.load() == kDemoBook; }, 30000))
      << "bookname=" << DemoTextOf("bookname") << " shop=" << g_shop.load();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("period").find("2024年") != std::string::npos; }, 10000))
      << DemoTextOf("period");
  ASSERT_TRUE(WaitUntilDrawn(form, "m_voucher", kDemoGreen));
  PumpEvents(2000);
  GrabStep(form, "home");
  ExpectShown(form, "home", {"m_voucher", "m_vlist", "m_subledger", "m_gledger", "m_trial", "m_opening", "m_balance",
                             "m_income", "m_accounts", "m_plugins", "m_import", "period"});
}

void DemoWindowTest::OpenVoucherPage(TForm1& form) {
  ClickElement(form, "m_voucher");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
      << DemoCurPageName() << " inbook=" << CurPageData("inbook") << " last server line: " << DemoLog().back();
  ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen)) << "the voucher page was never drawn";
}

std::unique_ptr<TForm1> DemoWindowTest::StartOnTheVoucherPage() {
  if (!StartDemo()) {
    ADD_FAILURE() << "the demo server did not start";
    return nullptr;
  }
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (!testing::Test::HasFatalFailure()) EnterSampleBook(*form);
  if (!testing::Test::HasFatalFailure()) OpenVoucherPage(*form);
  return form;
}

void DemoVoucherTest::SetUp() {
  DemoWindowTest::SetUp();
  SetUpDocumentPool();
}

void DemoVoucherTest::TearDown() {
  DemoWindowTest::TearDown();
  TearDownDocumentPool();
}
