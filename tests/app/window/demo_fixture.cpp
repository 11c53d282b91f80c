/*
 * Drives the program's main window against a demo server run as a child process, and compares what
 * is drawn, what the voucher worker holds and what the server stored. The demo has to be started
 * first, because signing in relies on the ports and list address it announces; books and pages are
 * then reached by clicks and typing. Waits poll shared program state such as g_domTree, g_html,
 * g_htmlVcls and g_documentThread, since pages and workers move on by themselves. Server lines are
 * consumed once and kept in log_, so the order in which they are awaited matters. Expected figures
 * are added up separately, from the book maker's output or from a dump of the database, and held
 * against the cells of the statements, the trial balance and the subledger.
 */
#include "demo_fixture.h"

#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/window/main_window_services.h"
#include "net/endpoint.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_form.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "report/driver/report_install.h"
#include "runtime/app_flags.h"
#include "builtins/pdf/pdf_export.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"
#include "cache/voucher_keys.h"
#include "voucher/document_base.h"
#include "voucher/document_compact.h"
#include "voucher/document_thread.h"
#include "xlsx/tool_runner.h"

// QuitProgramAndDemo runs this again in the middle of a test, so the notices are marked as seen
// afresh for the second run, even after a ForgetReportNotice in the first.
void DemoWindowTest::SetUp() {
  PageWindowTest::SetUp();
  // A user who accepted the start-up and report notices before: their modal dialogs, shown once
  // the home page or a statement loads, would hold every road.
  markTipBoxSeen("startup_disclaimer");
  markTipBoxSeen("report_disclaimer");
}

// Answers the box from a timer instead of at once, because OK may stay disabled for a while. The
// timer is a child of the form and the form is the connection's context, so both go when the form
// goes; the QPointer covers a tick that finds it destroyed.
void AnswerTipBox(TTipBoxForm& form, bool accept) {
  QPointer<TTipBoxForm> guard(&form);
  auto* poll = new QTimer(&form);
  QObject::connect(poll, &QTimer::timeout, &form, [guard, accept, poll] {
    if (!guard) return;
    if (!accept) {
      // The timer stops before the click, here and in the accepting branch: a click can close the
      // form and destroy the timer with it, after which poll must not be touched.
      poll->stop();
      guard->cancelButton()->click();
      return;
    }
    // The box is ticked before OK is tested. If OK is still disabled the tick simply returns, and
    // the next one, a millisecond later, tries again without ticking twice.
    if (guard->item().needCheck && !guard->checkBox()->isChecked()) guard->checkBox()->setChecked(true);
    if (!guard->okButton()->isEnabled()) return;
    poll->stop();
    guard->okButton()->click();
  });
  poll->start(1);
}

// Undoes the mark SetUp made for the report notice by rewriting the ini without the lines that
// begin with "report_disclaimer="; the other lines are kept in their order.
void DemoWindowTest::ForgetReportNotice() {
  const std::string ini = tipBoxIniPath();
  std::string kept;
  {
    // The inner scope closes the reader before the same path is opened for truncation. A missing
    // file reads as no lines and ends up as an empty one.
    std::ifstream in(ini);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("report_disclaimer=", 0) != 0) kept += line + "\n";
  }
  std::ofstream(ini, std::ios::trunc) << kept;
}

// The server goes first, as it works on a database inside the workspace directory that the base
// class set up.
void DemoWindowTest::TearDown() {
  StopDemo();
  PageWindowTest::TearDown();
}

// Continues in this process from the workspace a child run left under root. The ports are set
// before StartDemo so that the new server is asked for the same ones the child used. Between
// failed attempts it pauses half a second, ten seconds of pauses in all, besides the time the
// attempts take.
bool DemoWindowTest::TakeOverChildRun(const std::string& root, int port, int listPort) {
  // The old directory has to go first: a recursive copy without an overwrite option throws when a
  // target file already exists.
  std::filesystem::remove_all(WorkspaceDir());
  std::filesystem::copy(root + "青禾簿", WorkspaceDir(), std::filesystem::copy_options::recursive);
  port_ = port;
  listPort_ = listPort;
  // The child's demo ends once its client has gone; until then its ports are taken.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (StartDemo()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

// Starts the server and reads its ports back from what it prints, so port_ and listPort_ hold the
// announced values afterwards, whatever was asked for. A demo already running is stopped first.
// Success needs all three announcements and two ports above zero.
bool DemoWindowTest::StartDemo() {
  StopDemo();
  // At the diagnostic log level: the tests read what the client posted from the server's lines.
  demo_ = std::make_unique<TPeerProcess>(
      "../../demo/server.py",
      std::vector<std::string>{"--list-port", std::to_string(listPort_), "--port", std::to_string(port_), "--state",
                               WorkspaceDir() + "demo/book.db", "--exit-on-eof", "--log-level", "3"});
  // A machine busy with other work may take a while to build the sample book.
  constexpr int kStartMs = 90000;
  const auto started = std::chrono::steady_clock::now();
  // Prints everything the server has said so far and returns false, so that a failed wait can
  // return it directly.
  const auto gaveUp = [&](const char* waiting) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cerr << "the demo server never said \"" << waiting << "\" (" << ms.count() << " ms); it said:\n";
    for (const std::string& line : log_) std::cerr << "  " << line << "\n";
    return false;
  };
  // The three waits follow the order in which the server prints its lines. WaitForDemo passes over
  // lines that do not match, so a line printed earlier than the one awaited could not be found by
  // a later wait. Each wait has the full time limit to itself.
  const std::string list = WaitForDemo("list ", kStartMs);
  if (list.empty()) return gaveUp("list");
  const std::string port = WaitForDemo("port ", kStartMs);
  if (port.empty()) return gaveUp("port");
  if (WaitForDemo("ready", kStartMs).empty()) return gaveUp("ready");
  // Five is the length of "port ", so "port 8123" leaves "8123". Text without digits gives 0,
  // which the return below turns into a failure.
  port_ = std::atoi(port.c_str() + 5);
  // The address has a colon after its scheme as well. Searching from two characters past the start
  // of the slashes skips that one and finds the colon before the port; atoi then stops at whatever
  // follows the digits.
  const size_t colon = list.find(':', list.find("//") + 2);
  listPort_ = std::atoi(list.c_str() + colon + 1);
  // The program's list address is replaced by the announced one, with the leading "list " cut off,
  // so this has to happen before a window starts up.
  SetUrlListForTest({list.substr(5)});
  return port_ > 0 && listPort_ > 0;
}

// Does nothing when no server is running, so it may be called twice, as QuitProgramAndDemo does.
// The lines Finish returns are appended to log_, which StartDemo does not clear: a restarted demo
// adds to the lines of the one before.
void DemoWindowTest::StopDemo() {
  if (!demo_) return;
  for (std::string& line : demo_->Finish()) log_.push_back(std::move(line));
  demo_.reset();
}

// Takes in whatever the server has printed by now, with a zero wait, and returns the whole log.
// Lines read here are no longer there for a later WaitForDemo, which looks at unread output.
const std::vector<std::string>& DemoWindowTest::DemoLog() {
  std::string line;
  while (demo_ && demo_->ReadLine(line, 0)) log_.push_back(line);
  return log_;
}

// Searches the log from its beginning, including lines from before the action under test. To
// notice a new line, compare the count before and after, as DemoCommand does.
std::vector<std::string> DemoWindowTest::DemoLines(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : DemoLog())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Returns the first unread line that starts with prefix, logging each line it passes. An empty
// result means the time ran out, the output ended or no server is running.
std::string DemoWindowTest::WaitForDemo(const std::string& prefix, int ms) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (demo_) {
    // The remaining time is worked out anew for each line, so ms limits the whole wait; a server
    // that keeps printing other lines cannot stretch it.
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !demo_->ReadLine(line, left)) return "";
    log_.push_back(line);
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

// The demo account signs in as user 1, which is the value g_user is then expected to take.
std::unique_ptr<TForm1> DemoWindowTest::OpenSignedIn(const std::string& password) {
  return OpenSignedInAs("demo", password, 1);
}

// Leads a new window from start-up through the login page to the drawn home page. The form is
// returned even when a step failed, so callers have to look at the test's failure state before
// going on with it.
std::unique_ptr<TForm1> DemoWindowTest::OpenSignedInAs(const std::string& account, const std::string& password,
                                                       int32_t user) {
  TMainWindowServices services = DefaultMainWindowServices();
  // Messages are swallowed: a box shown to nobody would otherwise wait for an answer.
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  EXPECT_TRUE(form->StartUp());
  EXPECT_TRUE(WaitUntilDrawn(*form, "loginbtn", kDemoGreen)) << "the demo's login page was never drawn";
  // Cleared once the login page is up, so that the wait below cannot be satisfied by a user left
  // from an earlier sign-in in the same process.
  g_user = 0;
  TypeInto(*form, "account", account);
  TypeInto(*form, "password", password);
  if (testing::Test::HasFatalFailure()) return form;
  ClickElement(*form, "loginbtn");
  // The next unread login line is compared whole, for instance with "login demo ok", so a refusal
  // shows up here in the server's own words.
  EXPECT_EQ(WaitForDemo("login "), "login " + account + " ok");
  EXPECT_TRUE(PumpUntil([&] { return g_user.load() == user; }, 20000)) << "g_user=" << g_user.load();
  // The login page moves on to the home page: a page opened before that load ends would be
  // replaced by it.
  EXPECT_TRUE(WaitUntilDrawn(*form, "books_title", kDemoGreen)) << "the home page was never drawn";
  return form;
}

// Saves the window's surface under a folder named after the running test. The counter goes in
// front of the name, so files sort in the order of the steps: the third grab, called home, becomes
// 03-home.png. The path is returned so that a caller can load the saved picture again.
std::string DemoWindowTest::GrabStep(TForm1& form, const std::string& name) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const char* env = std::getenv("QH_TEST_OUTPUT_DIR");
  // A variable that is set but empty counts as not set, and the grabs then go into the workspace.
  const std::filesystem::path folder = std::filesystem::path(env && *env ? env : WorkspaceDir() + "grabs") /
                                       (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::create_directories(folder);
  char number[8];
  std::snprintf(number, sizeof number, "%02d-", ++grabs_);
  const std::string path = (folder / (number + name + ".png")).string();
  EXPECT_TRUE(form.workSurface()->surfaceImage().save(QString::fromStdString(path), "PNG")) << path;
  return path;
}

// This and the two readers below take their values from the DOM tree's snapshot by element id, so
// they show what the page last published, not what a script is about to set.
std::string DemoInputValue(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).base.FInputValue; }
std::string DemoTextOf(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).htmltext; }
std::string DemoDisplayOf(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).drawStyle.FDisplay; }

// The shared pointer keeps the page alive while its url is read, even if the host moves on
// meanwhile. With no host or no page the name is empty, which compares unequal to any page a test
// waits for.
std::string DemoCurPageName() {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  return page ? page->url() : "";
}

// The page variable is read once home.html is known to be current, since another page could carry
// one of the same name. Both an empty value and "0" mean the book has not been entered.
bool HomeHasTheBook() {
  const std::string inbook = DemoCurPageName() == "home.html" ? CurPageData("inbook") : std::string();
  return !inbook.empty() && inbook != "0";
}

// Names the page that is worked on inside the home page. The result is empty when another page is
// current and also when the home page is showing itself.
std::string WorkPageName() {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  if (!page || page->url() != "home.html") return "";
  const std::string name = page->GetworkName();
  return name == "home.html" ? "" : name;
}

// Checks that each element has a size and that its right and bottom edges lie within the window's
// picture. The checks are not fatal, so one run reports all the elements that are missing.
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

// Waits for the shop number and for the displayed name together, because either can change before
// the other, and a test going on too early would still be working in the former book.
void DemoWindowTest::EnterSecondSampleBook(TForm1& form) {
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  const std::string row = "book_list_listitem_2";
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000)) << "no second book";
  ClickRegion(form, row);
  ASSERT_TRUE(PumpUntil([] { return g_shop.load() == 2 && DemoTextOf("bookname") == "青禾小微咨询服务部"; }, 30000))
      << "bookname=" << DemoTextOf("bookname") << " shop=" << g_shop.load();
}

// Goes from the home page into the sample book with a real click on its list row, grabbing the
// window before and after. The steps that later code depends on are fatal; the check of the period
// text merely records a failure.
void DemoWindowTest::EnterSampleBook(TForm1& form) {
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(form, "books_title", kDemoGreen)) << "the book list was never drawn";
  const std::string row = "book_list_listitem_" + std::to_string(kDemoBook);
  // A region gets an ID in the hit map once it has been drawn, so a filled ID means that the row
  // is there to be clicked.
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
  // There is no single condition to wait on here: two seconds of events let the rest of the menu
  // arrive before the grab and the size checks.
  PumpEvents(2000);
  GrabStep(form, "home");
  ExpectShown(form, "home", {"m_voucher", "m_vlist", "m_subledger", "m_gledger", "m_trial", "m_opening", "m_balance",
                             "m_income", "m_accounts", "m_plugins", "m_import", "period"});
}

// The page's name changes before its data is in, so the wait also asks for its "loaded" variable;
// the save button's colour then shows that it has been drawn.
void DemoWindowTest::OpenVoucherPage(TForm1& form) {
  ClickElement(form, "m_voucher");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
      << DemoCurPageName() << " inbook=" << CurPageData("inbook") << " last server line: " << DemoLog().back();
  ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen)) << "the voucher page was never drawn";
}

// A fatal assertion inside a helper ends just that helper, so the failure state is asked before
// each further step. The result is null when the server did not start; after a later failure it is
// the form as far as it got.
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

// The pool is taken down after the base class, not in mirror order, so it still exists while the
// window test and the demo are being torn down. The report calculation below is handled the same
// way.
void DemoVoucherTest::TearDown() {
  DemoWindowTest::TearDown();
  TearDownDocumentPool();
}

void DemoVoucherReportTest::SetUp() {
  DemoVoucherTest::SetUp();
  installReportCalc();
}

void DemoVoucherReportTest::TearDown() {
  DemoVoucherTest::TearDown();
  uninstallReportCalc();
}

// Describes the page's voucher number and the worker's copy of the document for failure messages.
// Totals and lines are read under one guard, so they belong to the same moment.
std::string DemoWindowTest::WorkerVoucherText() {
  std::string out = "d_sn_2=" + DemoInputValue("d_sn_2");
  TDocumentTHread* worker = g_documentThread.load();
  if (!worker) return out + " (no voucher worker)";
  TDocumentTHread::TDocGuard g(*worker);
  const TDocumentData& d = worker->FDocumentData;
  out += " id " + std::to_string(d.id) + " status " + std::to_string(d.status) + " debit " + std::to_string(d.total_debit_side) + " credit " +
         std::to_string(d.total_credit_side);
  for (int i = 0; i < d.fenLuCount(); ++i) {
    const PTFenLu line = d.fenLuAt(i);
    out += "\n  [" + line->memo + "] " + line->code_text + " sn=" + std::to_string(line->b.code_sn) +
           " J=" + std::to_string(line->b.money_64_J) + " D=" + std::to_string(line->b.money_64_D);
  }
  return out;
}

// Clicks for a new voucher and waits until both sides agree: the worker's document has id 0 and
// empty totals, and the page shows the unnumbered mark. Either alone could still belong to the
// voucher shown before.
void DemoWindowTest::StartNewVoucher(TForm1& form) {
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_NE(worker, nullptr);
  const auto started = [worker] {
    TDocumentTHread::TDocGuard g(*worker);
    const TDocumentData& d = worker->FDocumentData;
    return d.id == 0 && d.total_debit_side == 0 && d.total_credit_side == 0 && DemoInputValue("d_sn_2") == "[未编号]";
  };
  // A click the page swallows while it is still showing the voucher it opened is clicked again.
  bool isNew = false;
  // Three clicks at most, with eight seconds for each to take effect; the loop ends as soon as one
  // has.
  for (int click = 0; click < 3 && !isNew; ++click) {
    ClickElement(form, "b_new");
    isNew = PumpUntil(started, 8000);
  }
  ASSERT_TRUE(isNew) << WorkerVoucherText();
}

// Enters one voucher line and waits for the page to move on. next holds the page's line counter
// and is advanced on success: with next at 1, the wait is for "2". An empty debit or credit text
// leaves that box alone.
void DemoWindowTest::TypeVoucherLine(TForm1& form, const std::string& code, const std::string& debit,
                                     const std::string& credit, int& next) {
  TypeInto(form, "l_code", code);
  if (!debit.empty()) TypeInto(form, "l_debit", debit);
  if (!credit.empty()) TypeInto(form, "l_credit", credit);
  ClickElement(form, "b_line");
  const int want = next + 1;
  ASSERT_TRUE(PumpUntil(
      [want] {
        // The counter alone is not enough. Both amount boxes must have been emptied too, so that
        // the following line starts from blank ones.
        return CurPageData("line") == std::to_string(want) && DemoInputValue("l_debit").empty() &&
               DemoInputValue("l_credit").empty();
      },
      20000))
      << "line " << next << " (" << code << "): " << WorkerVoucherText();
  next = want;
}

// Types the memo once and then adds the lines one after another, starting from whatever line
// number the page shows. A voucher worker must be running, as StartNewVoucher makes sure for its
// callers.
void DemoVoucherTest::EnterVoucherLines(TForm1& form, const std::string& memo,
                                        std::initializer_list<TDemoLine> lines) {
  TypeInto(form, "l_memo", memo);
  int next = std::atoi(CurPageData("line").c_str());
  for (const TDemoLine& l : lines) {
    SCOPED_TRACE(memo);
    TypeVoucherLine(form, l.code, l.debit, l.credit, next);
    // The assertion in TypeVoucherLine returns just from there; without this check the remaining
    // lines would be typed into a page in an unknown state.
    if (HasFatalFailure()) return;
  }
  // The page moves on before the worker has taken the last line: a save clicked in between
  // would check a voucher that lacks it.
  TDocumentTHread* worker = g_documentThread.load();
  const int32_t count = int32_t(lines.size());
  ASSERT_TRUE(PumpUntil(
      [worker, count] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->FDocumentData.fenLuCount() >= count;
      },
      20000))
      << "the worker never held the " << count << " lines of " << memo << ": " << WorkerVoucherText();
}

// Enters a balanced voucher of one debit and one credit line. amount is what gets typed and cents
// is the same sum as a whole number, so "12.50" goes with 1250; if the two disagree, the last wait
// runs out.
void DemoVoucherTest::EnterTwoLines(TForm1& form, const std::string& memo, const std::string& debitCode,
                                    const std::string& creditCode, const std::string& amount, int64_t cents) {
  StartNewVoucher(form);
  if (HasFatalFailure()) return;
  EnterVoucherLines(form, memo, {{debitCode, amount, ""}, {creditCode, "", amount}});
  if (HasFatalFailure()) return;
  TDocumentTHread* worker = g_documentThread.load();
  // Holding two lines does not yet mean that the totals are up to date, so the wait goes on until
  // both sides have reached the amount.
  ASSERT_TRUE(PumpUntil(
      [worker, cents] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->FDocumentData.total_debit_side == cents && worker->FDocumentData.total_credit_side == cents;
      },
      20000))
      << WorkerVoucherText();
}

// Ends one run of the program and prepares for the next within the same test. TearDown and SetUp
// are virtual, so a derived fixture's document pool and report calculation are renewed as well.
// The caller has to start the demo and a window again afterwards.
void DemoWindowTest::QuitProgramAndDemo(std::unique_ptr<TForm1>& form) {
  // The window is destroyed while the server is still up, so the client does not lose its server
  // in the middle of closing.
  form.reset();
  StopDemo();
  // What lies between two runs of the program is what lies between two tests.
  TearDown();
  SetUp();
}

// Formats whole cents as text with two decimals. For -1234567 grouped, the sign is set aside,
// 12345 becomes "12,345", the remainder gives ".67", and the result is "-12,345.67". Taking the
// sign off first also keeps it for small amounts: -5 gives "-0.05".
std::string money(int64_t cents, bool grouped) {
  const bool negative = cents < 0;
  if (negative) cents = -cents;
  std::string whole = std::to_string(cents / 100);
  // Commas go in from the right, so the positions still to come are not shifted. Stopping at zero
  // keeps a three-digit number from getting a leading comma.
  if (grouped)
    for (int at = int(whole.size()) - 3; at > 0; at -= 3) whole.insert(size_t(at), ",");
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%02lld", static_cast<long long>(cents % 100));
  return (negative ? "-" : "") + whole + fraction;
}

// Returns what follows key in the first "|"-separated piece that begins with it: in
// "I12|E7112|month:12|status:0" the key "month:" gives "12". With a one-letter key the first piece
// starting with that letter wins, so the order of fields matters. A missing field and an empty one
// both give an empty string.
std::string fieldOf(const std::string& text, const std::string& key) {
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, '|');)
    if (piece.rfind(key, 0) == 0) return piece.substr(key.size());
  return {};
}

std::string TSampleBook::codeOf(int32_t id) const {
  for (const TAccount& a : accounts)
    if (a.id == id) return a.code;
  return {};
}

// Adds up debit minus credit over the accounts whose code starts with one of the prefixes. Month 0
// holds the opening balances and counts on request. Of the other months, those up to closedMonth
// and the work month count: with 5 closed and 7 as work month, month 6 is left out.
int64_t TSampleBook::net(const std::vector<std::string>& prefixes, bool withOpening) const {
  int64_t sum = 0;
  for (const auto& [key, dc] : amounts) {
    const int month = key.second;
    if (month == 0 ? !withOpening : (month > closedMonth && month != workMonth)) continue;
    const std::string code = codeOf(key.first);
    for (const std::string& p : prefixes)
      if (code.rfind(p, 0) == 0) {
        sum += dc.first - dc.second;
        // Stops at the first matching prefix, so an account covered by two of them is counted
        // once.
        break;
      }
  }
  return sum;
}

// Builds the expected book from the maker script's printed rows, apart from the program under
// test. Reading ends when the script has no more lines or is silent for twenty seconds. Amounts
// are keyed by account id and month and held as debit and credit.
TSampleBook ReadSampleBook() {
  TSampleBook book;
  TPeerProcess maker("../../demo/make_book.py", {});
  // Voucher texts are set aside until the end of the output, because some name their accounts by
  // serial number and idOfSn has to be complete before those can be resolved.
  std::vector<std::string> voucherTexts;
  static const std::regex memberLine(R"(member \d+ \d+ \d+ \S+ \d+ (\d+) .*)");
  static const std::regex rowLine(R"(row (\d+) \d+ (\d+) (.*))");
  for (std::string line; maker.ReadLine(line, 20000);) {
    std::smatch m;
    if (std::regex_match(line, m, memberLine)) {
      book.workMonth = std::stoi(m[1]);
    } else if (std::regex_match(line, m, rowLine)) {
      const int scene = std::stoi(m[1]);
      const std::string text = m[3];
      if (m[2] != "0" && m[2] != "2024") continue;  // the closed year before is not read
      if (scene == 60) {
        const int32_t id = std::stoi(fieldOf(text, "I"));
        book.accounts.push_back({id, fieldOf(text, "C"), fieldOf(text, "T")});
        book.idOfSn[std::stoll(fieldOf(text, "E"))] = id;
      } else if (scene == 61) {
        // Opening balances are filed under month 0. They are added, not assigned, so several rows
        // for one account sum up; an empty side counts as zero.
        auto& dc = book.amounts[{std::stoi(fieldOf(text, "code_id:")), 0}];
        const std::string d = fieldOf(text, "d2:"), c = fieldOf(text, "d3:");
        dc.first += d.empty() ? 0 : std::stoll(d);
        dc.second += c.empty() ? 0 : std::stoll(c);
      } else if (scene == 65 && fieldOf(text, "status:") == "1") {
        // A period row with status 1 is a closed month, and the highest of them is kept whatever
        // order the rows come in.
        book.closedMonth = std::max(book.closedMonth, std::stoi(fieldOf(text, "month:")));
      } else if (scene == 63) {
        voucherTexts.push_back(text);
      }
    }
  }
  for (const std::string& text : voucherTexts) {
    const int month = std::stoi(fieldOf(text, "month:"));
    // A voucher that carries profit and loss forward is counted in the ordinary amounts and again
    // in carried, so its share can be told apart later.
    const bool carry = text.find("结转损益") != std::string::npos;
    auto add = [&](int32_t id, int64_t amount, bool debit) {
      for (auto* into : {&book.amounts, carry ? &book.carried : nullptr}) {
        if (!into) continue;
        auto& dc = (*into)[{id, month}];
        (debit ? dc.first : dc.second) += amount;
      }
    };
    // Vouchers come in two body forms. The compact one is marked by "~1|" and starts each line
    // with "|>"; the other is key text with its lines in JSON.
    const size_t compact = text.find("~1|");
    if (compact != std::string::npos) {
      const std::string body = text.substr(compact);
      for (size_t at = body.find("|>"); at != std::string::npos;) {
        const size_t next = body.find("|>", at + 2);
        const std::string line = body.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        // The added bars make the mark match as a whole field even at the end of the line:
        // "R5|J100|Z" becomes "|R5|J100|Z|" and is booked as a credit of 100 on account 5.
        add(std::stoi(fieldOf(line, "R")), std::stoll(fieldOf(line, "J")), ("|" + line + "|").find("|Z|") == std::string::npos);
        at = next;
      }
      continue;
    }
    // Key text names the account by serial: "jx":7,"jj":2500,"jk":1 is a debit of 2500 on the
    // account whose serial is 7. A serial missing from the chart makes at() throw, which ends the
    // reading instead of dropping the line.
    static const std::regex kLine(R"re("jx":(\d+),"jj":(\d+),"jk":(\d))re");
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it)
      add(book.idOfSn.at(std::stoll((*it)[1])), std::stoll((*it)[2]), (*it)[3] == "1");
  }
  return book;
}

// Waits for column 2 of the row to hold a finished value; text containing a dollar sign is treated
// as not calculated yet. After thirty seconds the last text seen is returned without a failure, so
// the caller's own comparison has to judge it.
std::string ReportCell(const std::string& page, int32_t row) {
  std::string value;
  PumpUntil(
      [&] {
        // The grid is looked up in each round, because it may not exist yet when the wait begins.
        const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel(page, "report");
        value = grid ? std::string(grid->getCellSnapshotText(row, 2)) : std::string();
        return !value.empty() && value.find('$') == std::string::npos;
      },
      30000);
  return value;
}

// Works out a cell's place from the grid element's box by adding the heights of the rows above and
// the widths of the columns to the left. Rows and columns count from 1: with rows 30 high, row 3
// starts 60 below the grid's top.
TDomStyleArea DemoCellBox(TExcel& grid, const std::string& domID, int row, int col) {
  TDomStyleArea box = g_domTree.getDomInSnapshot(domID, true).drawStyle.FShowArea;
  for (int r = 1; r < row; ++r) box.top += float(grid.FGrid.getSnapshotRowHeight(r));
  for (int c = 1; c < col; ++c) box.left += float(grid.FGrid.getSnapshotColWidth(c));
  box.height = float(grid.FGrid.getSnapshotRowHeight(row));
  box.width = float(grid.FGrid.getSnapshotColWidth(col));
  return box;
}

// Returns the smallest rectangle around the dark pixels inside a cell, or a null one when the cell
// has no text drawn. Dark pixels at (10, 5) and (14, 9) give a rectangle five pixels wide and five
// high.
QRect DemoCellInk(const QImage& image, const TDomStyleArea& cell) {
  QRect ink;
  // Two pixels in from each side: the borders stay out whatever their colour.
  for (int y = int(cell.top) + 2; y < int(cell.top + cell.height) - 2 && y < image.height(); ++y)
    for (int x = int(cell.left) + 2; x < int(cell.left + cell.width) - 2 && x < image.width(); ++x)
      if (x >= 0 && y >= 0 && qGray(image.pixel(x, y)) < 140) ink |= QRect(x, y, 1, 1);
  return ink;
}

// Compares the area with its previous picture every 250 ms and asks for three equal comparisons in
// a row, so at least three quarters of a second without change. A difference starts the count
// again, and after forty rounds, about ten seconds, it gives up with false.
bool DemoWindowTest::WaitUntilStill(TForm1& form, const QRect& rect) {
  QImage last = form.workSurface()->surfaceImage().copy(rect);
  int still = 0;
  for (int round = 0; round < 40 && still < 3; ++round) {
    PumpEvents(250);
    const QImage now = form.workSurface()->surfaceImage().copy(rect);
    still = now == last ? still + 1 : 0;
    last = now;
  }
  return still == 3;
}

// Checks a list page in two stages: first it waits until the grid has drawn its text and settled,
// then it tests the picture as saved to disk. The title's colour there shows that the grab caught
// the page itself.
void DemoWindowTest::grabAndCheck(TForm1& form, const std::string& name, const std::string& grid) {
  const TDomStyleArea box = g_domTree.getDomInSnapshot(grid, true).drawStyle.FShowArea;
  EXPECT_TRUE(PumpUntil([&] { return boxHolds(form.workSurface()->surfaceImage(), box, qRgb(0x33, 0x33, 0x33)); }, 10000))
      << name << ": the grid's rows were never drawn";
  // The cells are rewritten after the rows arrive (the ledger pages' money texts): the grab
  // waits until the grid's box has held still for a while.
  EXPECT_TRUE(WaitUntilStill(form, QRect(int(box.left), int(box.top), int(box.width), int(box.height))))
      << name << ": the grid never held still";
  const QImage image(QString::fromStdString(GrabStep(form, name)));
  ASSERT_FALSE(image.isNull()) << name;
  EXPECT_TRUE(boxHolds(image, g_domTree.getDomInSnapshot("title", true).drawStyle.FShowArea, kDemoGreen)) << name;
  EXPECT_GT(g_domTree.getDomInSnapshot(grid, true).drawStyle.FShowArea.height, 100) << name;
}

// Gives zero-based positions in the grid's data list. shownWith below searches the displayed list
// instead, whose positions can differ, so the results of the two must not be mixed; places on
// screen are worked out from the shown ones.
std::vector<int> DemoWindowTest::rowsWith(TExcel& grid, const std::string& field, const std::string& text) {
  std::vector<int> out;
  for (int i = 0; i < grid.getLayuiDataListCount(); ++i)
    if (grid.getLayuiFieldValueFromDataListRow(i, field) == text) out.push_back(i);
  return out;
}

std::vector<int> DemoWindowTest::shownWith(TExcel& grid, const std::string& field, const std::string& text) {
  std::vector<int> out;
  for (int i = 0; i < grid.getLayuiShowListCount(); ++i)
    if (grid.getLayuiFieldValueFromShowListRow(i, field, "") == text) out.push_back(i);
  return out;
}

// Output that is not JSON gives a discarded value, not an exception, which callers can recognise
// with is_object().
nlohmann::json ReadDemoState(const std::string& database) {
  // The demo's own reader, as a second reader beside the running server: it sees what was committed.
  return nlohmann::json::parse(RunPeer("../../demo/store.py", {"dump", database}, ""), nullptr, false);
}

// A dumped table is an array of scene, book, year and rows. Year 0 is accepted beside 2024, so
// rows filed without a year are found too.
bool SampleBookTable(const nlohmann::json& table) {
  return table[1] == kDemoBook && (table[2] == 0 || table[2] == 2024);
}

// Returns the stored vouchers of the sample book, deleted ones left out, whose text contains memo
// at any place. An unreadable dump gives an empty list as well, so an expected absence is better
// paired with something that must be present.
std::vector<nlohmann::json> DemoWindowTest::StoredVoucherRows(const std::string& memo) {
  std::vector<nlohmann::json> out;
  const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
  if (!state.is_object()) return out;
  for (const auto& t : state["tables"])
    if (t[0] == 63 && SampleBookTable(t))  // the voucher scene
      for (const auto& row : t[3])
        if (!row["deleted"].get<bool>() && row["text"].get<std::string>().find(memo) != std::string::npos)
          out.push_back(row);
  return out;
}

// Looks for the code as a whole field between bars, so 1001 does not match an account 100101. Zero
// means that no such account is stored.
int DemoWindowTest::accountId(const std::string& code) {
  const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
  if (!state.is_object()) return 0;
  for (const auto& t : state["tables"])
    if (t[0] == 60 && SampleBookTable(t))
      for (const auto& row : t[3])
        if (row["text"].get<std::string>().find("|C" + code + "|") != std::string::npos) return row["id"];
  return 0;
}

// Both stored body forms are read: the compact lines name the account by id ("R") or serial
// ("9"), the key text by serial.
std::pair<int64_t, int64_t> DemoWindowTest::voucherSums(int account, int month) {
  const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
  int64_t debit = 0, credit = 0;
  // Stays at -1 when the account is not in the chart, and the comparison with the serials of lines
  // then finds nothing. The chart is gone through first, since voucher lines may name the account
  // by this number.
  int serial = -1;
  for (const auto& t : state["tables"])
    if (t[0] == 60 && SampleBookTable(t))
      for (const auto& row : t[3])
        if (row["id"] == account) serial = row["sn"];
  for (const auto& t : state["tables"]) {
    if (t[0] != 63 || !SampleBookTable(t)) continue;
    for (const auto& row : t[3]) {
      if (row["deleted"]) continue;
      const std::string text = row["text"];
      // The closing bar belongs to the search text, so month 1 does not match "month:12|". The
      // field may open the text, follow a bar, or appear in the compact form as "|M1|". A month of
      // zero or less takes the whole year.
      const std::string monthField = "month:" + std::to_string(month) + "|";
      if (month > 0 && text.rfind(monthField, 0) != 0 && text.find("|" + monthField) == std::string::npos &&
          text.find("|M" + std::to_string(month) + "|") == std::string::npos)
        continue;
      // In key text the lines are the last field. Six characters skip "fenlu:", and the length
      // leaves off the final character of the text, so "fenlu:[...]|" yields just the bracketed
      // JSON.
      if (const size_t fenlu = text.find("fenlu:"); text.find("~1|") == std::string::npos && fenlu != std::string::npos) {
        for (const auto& line : nlohmann::json::parse(text.substr(fenlu + 6, text.size() - fenlu - 7)))
          if (line["jx"] == serial) (line["jk"] == 1 ? debit : credit) += line["jj"].get<int64_t>();
        continue;
      }
      for (size_t at = text.find("|>"); at != std::string::npos;) {
        const size_t next = text.find("|>", at + 2);
        const std::string chunk = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        int64_t amount = 0;
        bool mine = false, isCredit = false;
        // The chunk starts at the ">" of its marker, so reading the fields begins one character
        // later. For account 5, ">R5|J1200|Z" sets the amount to 1200, finds the line to be its
        // own and books it as credit.
        size_t from = 1;
        while (from <= chunk.size()) {
          size_t bar = chunk.find('|', from);
          if (bar == std::string::npos) bar = chunk.size();
          const std::string field = chunk.substr(from, bar - from);
          if (!field.empty() && field[0] == 'J') amount = std::stoll(field.substr(1));
          // Account numbers are compared as whole text, so 5 does not match 50. The result is
          // decided after the last field, which lets amount, account and side come in any order.
          if (!field.empty() && field[0] == 'R') mine = field.substr(1) == std::to_string(account);
          if (!field.empty() && field[0] == '9') mine = field.substr(1) == std::to_string(serial);
          if (field == "Z" || field == "Z2") isCredit = true;
          from = bar + 1;
        }
        if (mine) (isCredit ? credit : debit) += amount;
        at = next;
      }
    }
  }
  return {debit, credit};
}

// Prints through the page's own button and returns the text found in the PDF. The tools run in the
// workspace directory and get the relative path, while the page is given the full one.
std::string DemoWindowTest::PrintSubledgerToPdf(TForm1& form, const std::string& name) {
  const std::string relative = "out/" + name + ".pdf", pdf = WorkspaceDir() + relative;
  std::filesystem::create_directories(WorkspaceDir() + "out");
  setPdfExportSaveModeForTest({xrmNone, 150});  // vector pages, so the text can be read back
  // The destructor puts the export mode back on each way out, including the early return, so the
  // next test does not inherit it.
  struct TRestore {
    ~TRestore() { setPdfExportSaveModeForTest({}); }
  } restore;
  // The page takes its target path from storage, so it must be set before the button is clicked.
  g_html.load()->setStorage("demo_pdf_path", pdf, false);
  ClickElement(form, "pdfbtn");
  EXPECT_TRUE(PumpUntil([] { return !CurPageData("pdf_done").empty(); }, 60000)) << CurPageData("pdf_started");
  // The part before the bar must be empty and the part after it must be the path that was asked
  // for.
  EXPECT_EQ(CurPageData("pdf_done"), "|" + pdf);
  if (!std::filesystem::exists(pdf)) {
    ADD_FAILURE() << pdf << " was not written";
    return "";
  }
  EXPECT_EQ(RunTool(WorkspaceDir(), "qpdf --check " + relative).status, 0);
  return RunTool(WorkspaceDir(), "pdftotext -layout " + relative + " -").output;
}

// Clicks a drawn region by its hit map ID, where ClickElement goes by element. The pointer is
// moved first and events are pumped, so the page has handled the hover before the press arrives.
void DemoWindowTest::ClickRegion(TForm1& form, const std::string& vclID) {
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
  ASSERT_FALSE(vcl.ID.empty()) << vclID << " is not drawn";
  const QPoint centre(int(vcl.area.left + vcl.area.width / 2), int(vcl.area.top + vcl.area.height / 2));
  QTest::mouseMove(form.workSurface(), centre);
  PumpEvents(100);
  QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Waits for the alert to be both enabled and drawn, since a click before the button has an area
// would have nowhere to land. The text is read before the click because the answer closes the
// alert.
std::string DemoWindowTest::AnswerAlert(TForm1& form, bool ok) {
  const std::string id = ok ? "alert_ok" : "alert_cancel";
  if (!PumpUntil([&] { return g_html.load()->Alert().enable && !g_htmlVcls->getHtmlVcl(id).ID.empty(); }, 10000)) {
    ADD_FAILURE() << "no alert with " << id << " was drawn";
    return {};
  }
  const std::string text = g_html.load()->Alert().text;
  ClickRegion(form, id);
  EXPECT_TRUE(PumpUntil([] { return !g_html.load()->Alert().enable; }, 10000)) << "the alert stayed open";
  return text;
}

// Sends a command and then "posts", whose reply serves as the receipt: the server takes its input
// in order, so a new "posts " line means that the command before it has been handled. The earlier
// count keeps old replies from being taken for this one.
void DemoWindowTest::DemoCommand(const std::string& line) {
  const size_t before = DemoLines("posts ").size();
  demo_->Send(line);
  demo_->Send("posts");
  ASSERT_TRUE(PumpUntil([&] { return DemoLines("posts ").size() > before; }, 10000)) << line;
}

// Sets the period rows of December 2023 and of January to June 2024 to status 0, the opposite of
// what ReadSampleBook counts as closed. For month 3 it sends I3, E7003, month 3. The final command
// waits until the whole batch has been taken.
void DemoWindowTest::OpenSampleOpenings() {
  demo_->Send("row 65 1 2023 I12|E7112|month:12|status:0");
  for (int m = 1; m <= 6; ++m)
    demo_->Send("row 65 1 2024 I" + std::to_string(m) + "|E" + std::to_string(7000 + m) + "|month:" +
                std::to_string(m) + "|status:0");
  DemoCommand("posts");
}

void DemoWindowTest::RowMenuItem(TForm1& form, TExcel& grid, const std::string& dom, const std::string& field,
                               const std::string& text, int item, int col) {
  std::string region;
  OpenRowMenu(form, grid, dom, field, text, item, region, col);
  if (HasFatalFailure()) return;
  ClickRegion(form, region);
}

// Right-clicks the first shown row whose field equals text and waits for the menu. region receives
// the hit map ID of the wanted item: the third one ends in "_3_2". A click that brings no menu
// within six seconds is repeated, three tries in all.
void DemoWindowTest::OpenRowMenu(TForm1& form, TExcel& grid, const std::string& dom, const std::string& field,
                                 const std::string& text, int item, std::string& region, int col) {
  region = dom + "_rightpopmenulistitem_" + std::to_string(item) + "_" + std::to_string(item - 1);
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    // The click lands where the last drawn frame's hit map says: a frame drawn before the rows
    // moved (a new row, a list filled again) names another row at the place the rows give now.
    // The row is looked up again until the drawn cell there is its own and inked.
    QPoint centre;
    std::string wanted, hit;
    const bool placed = PumpUntil(
        [&] {
          const std::vector<int> rows = shownWith(grid, field, text);
          if (rows.empty()) return false;
          // Drawn rows count from 1 and include the header, while the shown list counts from 0:
          // with one header row, its first entry is drawn row 2.
          const int row = grid.getLayuiHeaderRowCount() + 1 + rows[0];
          const TDomStyleArea box = DemoCellBox(grid, dom, row, col);
          centre = QPoint(int(box.left + box.width / 2), int(box.top + box.height / 2));
          wanted = dom + "_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
          hit = g_htmlVcls->getVclByXY(float(centre.x()), float(centre.y())).ID;
          return hit == wanted && !DemoCellInk(form.workSurface()->surfaceImage(), box).isEmpty();
        },
        20000);
    ASSERT_TRUE(placed) << text << " was never drawn where its row stands: wanted " << wanted << ", hit " << hit;
    QTest::mouseMove(form.workSurface(), centre);
    PumpEvents(100);
    QTest::mouseClick(form.workSurface(), Qt::RightButton, Qt::NoModifier, centre);
    shown = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(region).ID.empty(); }, 6000);
  }
  ASSERT_TRUE(shown) << "the menu never showed item " << item;
}

// Brings the window back to the home page if need be, clicks a tile and waits for arrived to hold.
// drawnId, when given, must also be drawn before the page counts as open.
void DemoWindowTest::OpenFromHome(TForm1& form, const std::string& tile, const std::function<bool()>& arrived,
                                  const std::string& drawnId) {
  if (DemoCurPageName() != "home.html") {
    ClickElement(form, DemoCurPageName() == "document.html" ? "b_back" : "backbtn");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  }
  ASSERT_TRUE(WaitUntilDrawn(form, tile, kDemoGreen)) << "the home menu was never drawn";
  // The page is drawn before its script has entered the book; a click before that is not heard,
  // and one clicked again after a heard one opens the page twice.
  PumpUntil(HomeHasTheBook, 20000);
  ClickElement(form, tile);
  bool there = PumpUntil(arrived, 10000);
  // Clicks again just while the home page is still the current one; once another page has taken
  // over, the click was heard and the rest is a matter of waiting.
  for (int again = 0; again < 3 && !there && DemoCurPageName() == "home.html"; ++again) {
    ClickElement(form, tile);
    there = PumpUntil(arrived, 10000);
  }
  ASSERT_TRUE(there) << DemoCurPageName();
  if (!drawnId.empty()) ASSERT_TRUE(WaitUntilDrawn(form, drawnId, kDemoGreen)) << drawnId << " was never drawn";
}

void DemoReportTest::SetUp() {
  DemoWindowTest::SetUp();
  installReportCalc();
}

void DemoReportTest::TearDown() {
  DemoWindowTest::TearDown();
  uninstallReportCalc();
}

// Signs in and enters the sample book through the engine, without clicking through the book list,
// then waits until the data a report needs has arrived. The commands in before run ahead of the
// sign-in, so the client loads the book as they left it. Null means that a step failed and the
// failure has been recorded.
std::unique_ptr<TForm1> DemoReportTest::OpenBook(const std::vector<std::string>& before) {
  if (!StartDemo()) {
    ADD_FAILURE() << "the demo server did not start";
    return nullptr;
  }
  for (const std::string& command : before) DemoCommand(command);
  std::unique_ptr<TForm1> form = OpenSignedIn();
  TCashData* engine = g_cashData.load();
  // Any failure so far ends it here, including the non-fatal ones of signing in, because a report
  // opened after those would tell nothing useful.
  if (HasFailure() || !engine) return nullptr;
  if (!PumpUntil([&] { return engine->getCashIndexExByID(cs_shop_user, 1, true).d.base.id == 1; }, 20000)) {
    ADD_FAILURE() << "the demo user's book list never arrived";
    return nullptr;
  }
  engine->UserInBook(kDemoBook, 2024);
  engine->setShopAndYear(kDemoBook, 2024);
  // The chart has arrived once its last account has.
  int32_t lastAccount = 0;
  for (const TSampleBook::TAccount& a : ReadSampleBook().accounts) lastAccount = std::max(lastAccount, a.id);
  if (!PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, lastAccount, true).d.base.id == lastAccount; },
                 30000)) {
    ADD_FAILURE() << "the book's chart never arrived";
    return nullptr;
  }
  // The closed months' snapshot arrives with the book; a report opened before it would wait
  // for its own retry instead.
  if (!PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_period_end_summary, 7001, true).d.base.id == 7001; },
                 30000)) {
    ADD_FAILURE() << "the closed months' snapshot never arrived";
    return nullptr;
  }
  return form;
}

// Reads the lines out of stored compact vouchers. There is one entry for each row, left empty when
// the text cannot be parsed, so that positions in the result match those in rows.
std::vector<std::vector<TStoredLine>> StoredLinesOf(const std::vector<nlohmann::json>& rows) {
  std::vector<std::vector<TStoredLine>> out;
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"].get<std::string>();
    std::vector<TStoredLine> lines;
    TVoucherNewADoc doc;
    const size_t at = compactBodyStart(text);
    if (at != std::string::npos && parseVoucherNewAText(std::string_view(text).substr(at), doc))
      for (const TVoucherNewAEntry& e : doc.entry) {
        // An account id of 0 means that the line names its account by serial number. The flag goes
        // along with the number, because the two kinds of number cannot be told apart afterwards.
        const bool bySerial = e.num[kEntryR] == 0;
        lines.push_back({e.txt[kEntryG], e.num[kEntryJ], e.num[kEntryZ],
                         bySerial ? e.num[kEntryCodeSn] : e.num[kEntryR], bySerial});
      }
    out.push_back(lines);
  }
  return out;
}

std::string DescribeStoredLines(const std::vector<TStoredLine>& lines) {
  std::string out;
  for (const TStoredLine& l : lines)
    out += "\n  [" + l.memo + "] " + std::to_string(l.amount) + " side " + std::to_string(l.side) + " account " +
           std::to_string(l.account);
  return out;
}

namespace {
// The "|"-separated fields of a piece of stored text.
std::vector<std::string> FieldsOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, '|');) out.push_back(piece);
  return out;
}
}  // namespace

// Adds up debit and credit over the given months, both ends included, for codes starting with one
// of the prefixes. With leaveCarry the carried amounts, which are part of amounts as well, are
// taken off again: a sale of 500 in credit and its carry of 500 in debit leave debit 0 and credit
// 500.
std::pair<int64_t, int64_t> TBookSums::sums(const std::vector<std::string>& prefixes, int from, int to,
                                            bool leaveCarry) const {
  std::pair<int64_t, int64_t> out;
  for (const auto* part : {&amounts, leaveCarry ? &carried : nullptr}) {
    if (!part) continue;
    const int sign = part == &amounts ? 1 : -1;
    for (const auto& [key, dc] : *part) {
      if (key.second < from || key.second > to) continue;
      for (const std::string& p : prefixes)
        if (key.first.rfind(p, 0) == 0) {
          out.first += sign * dc.first;
          out.second += sign * dc.second;
          break;
        }
    }
  }
  return out;
}

// Adds up a dumped book by account code. The chart is read first because openings name their
// account by id and voucher lines by id or serial, and both are turned into codes through it. Here
// the year must match exactly.
TBookSums SumBookState(const nlohmann::json& state, int book, int year) {
  TBookSums sums;
  std::map<int64_t, std::string> codeOfId, codeOfSn;
  // Hands out pointers into state instead of copies, so they are good for as long as the caller's
  // JSON is.
  const auto rows = [&](int scene) {
    std::vector<const nlohmann::json*> out;
    for (const auto& t : state["tables"])
      if (t[0] == scene && t[1] == book && t[2] == year)
        for (const auto& row : t[3])
          if (!row["deleted"].get<bool>()) out.push_back(&row);
    return out;
  };
  const auto number = [](const std::string& text) { return text.empty() ? int64_t(0) : std::stoll(text); };
  for (const nlohmann::json* row : rows(60)) {
    const std::string text = "|" + (*row)["text"].get<std::string>();
    const std::string code = fieldOf(text, "C");
    codeOfId[(*row)["id"].get<int64_t>()] = code;
    codeOfSn[(*row)["sn"].get<int64_t>()] = code;
    sums.accounts[code] = fieldOf(text, "T");
  }
  for (const nlohmann::json* row : rows(61)) {
    const std::string text = "|" + (*row)["text"].get<std::string>();
    auto& dc = sums.amounts[{codeOfId[number(fieldOf(text, "code_id:"))], 0}];
    dc.first += number(fieldOf(text, "d2:"));
    dc.second += number(fieldOf(text, "d3:"));
  }
  for (const nlohmann::json* row : rows(63)) {
    const std::string text = (*row)["text"];
    TBookSums::TVoucher v;
    std::vector<std::tuple<std::string, int64_t, bool>> lines;  // code, amount, debit
    const size_t compact = text.find("~1|");
    if (compact != std::string::npos) {
      const std::string body = text.substr(compact + 3);
      const size_t firstLine = body.find("|>");
      // What stands before the first "|>" is the voucher's head, with the month in M and the
      // status in H. Restricting the loop to it keeps the fields of the lines from being taken for
      // them.
      for (const std::string& f : FieldsOf(body.substr(0, firstLine))) {
        if (f.rfind("M", 0) == 0 && v.month == 0) v.month = int(number(f.substr(1)));
        if (f.rfind("H", 0) == 0) v.status = int(number(f.substr(1)));
      }
      for (size_t at = firstLine; at != std::string::npos;) {
        const size_t next = body.find("|>", at + 2);
        const std::string line = body.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        std::string id, sn, amount;
        bool credit = false;
        for (const std::string& f : FieldsOf(line)) {
          if (f.empty()) continue;
          if (f[0] == 'R') id = f.substr(1);
          if (f[0] == '9') sn = f.substr(1);
          if (f[0] == 'J') amount = f.substr(1);
          if (f[0] == 'G' && v.memo.empty()) v.memo = f.substr(1);
          if (f == "Z" || f == "Z2") credit = true;
        }
        // The id is preferred; an empty one or "0" means that the line is named by its serial.
        lines.emplace_back(!id.empty() && id != "0" ? codeOfId[number(id)] : codeOfSn[number(sn)], number(amount), !credit);
        at = next;
      }
    } else {
      v.status = int(number(fieldOf("|" + text, "hu:")));
      v.month = int(number(fieldOf("|" + text, "hb:")));
      const size_t fenlu = text.find("fenlu:[");
      if (fenlu != std::string::npos)
        for (const auto& line : nlohmann::json::parse(text.substr(fenlu + 6, text.rfind(']') - fenlu - 5))) {
          lines.emplace_back(codeOfSn[line["jx"].get<int64_t>()], line["jj"].get<int64_t>(), line["jk"] == 1);
          if (v.memo.empty()) v.memo = line.value("jh", "");
        }
    }
    // A month field outside the body takes precedence over the month read from it.
    const std::string month = fieldOf("|" + text, "month:");
    if (!month.empty()) v.month = int(number(month));
    if (v.month < 1 || v.month > 12 || lines.empty()) {
      ADD_FAILURE() << "a voucher the test cannot read: " << text;
      continue;
    }
    sums.vouchers[(*row)["id"].get<int64_t>()] = v;
    // A void voucher stays listed among the vouchers with its status but adds nothing to the
    // figures.
    if (v.status == 6) continue;  // void
    const bool carry = v.memo == "结转损益";
    for (const auto& [code, amount, debit] : lines) {
      for (auto* part : {&sums.amounts, carry ? &sums.carried : nullptr})
        if (part) (debit ? (*part)[{code, v.month}].first : (*part)[{code, v.month}].second) += amount;
    }
  }
  return sums;
}

// Row, account prefixes and whether the line is an income one, whose credit balance is shown as a
// positive figure. Rows 9, 12 and 14 are not listed because they are results calculated from
// these.
const std::vector<TStatementIncomeLine> kStatementIncomeLines = {
    {2, {"6001", "6051"}, true}, {3, {"6401", "6402"}, false}, {4, {"6403"}, false}, {5, {"6601"}, false},
    {6, {"6602"}, false},        {7, {"6603"}, false},         {8, {"6111"}, true},  {10, {"6301"}, true},
    {11, {"6711"}, false},       {13, {"6801"}, false}};

namespace {
// The balance sheet's account lines: row, accounts netted, whether the line is a debit (asset)
// one, and accounts whose every leaf counts only when its balance stands on the line's side (a
// receivable in credit is shown as an advance received).
struct TSheetLine {
  int row;
  std::vector<std::string> prefixes;
  bool debit;
  std::vector<std::string> sided = {};
};
// Totals have no entry here and are derived from these rows. Accounts 1122, 1123, 2202 and 2203
// each appear on two lines, one per side of their balance. The prefix "6" on row 46 takes in
// profit not yet carried forward, without which the two sides would differ during the year.
const std::vector<TSheetLine> kSheetLines = {
    {3, {"1001", "1002", "1012"}, true}, {4, {"1101"}, true}, {5, {"1121"}, true}, {6, {"1231"}, true, {"1122", "2203"}},
    {7, {}, true, {"1123", "2202"}}, {8, {"1131"}, true}, {9, {"1132"}, true}, {10, {"1221"}, true},
    {11, {"1401", "1402", "1403", "1404", "1405", "1406", "1407", "1408", "1411", "1421", "1471", "5001", "5101"}, true},
    {14, {"1501", "1503", "1511"}, true}, {15, {"1601"}, true}, {16, {"1602"}, false}, {18, {"1604"}, true},
    {19, {"1605"}, true}, {20, {"1606"}, true}, {21, {"1701", "1702"}, true}, {22, {"1801"}, true},
    {26, {"2001"}, false}, {27, {"2201"}, false}, {28, {}, false, {"2202", "1123"}}, {29, {}, false, {"2203", "1122"}},
    {30, {"2211"}, false}, {31, {"2221"}, false}, {32, {"2231"}, false}, {33, {"2232"}, false},
    {34, {"2241"}, false}, {37, {"2501"}, false}, {38, {"2701"}, false}, {39, {"2401"}, false},
    {43, {"4001"}, false}, {44, {"4002"}, false}, {45, {"4101"}, false}, {46, {"4103", "4104", "6"}, false}};

// A statement cell's value as a whole number of cents; fails on anything else.
int64_t StatementCents(TExcel& grid, int row, int col) {
  const std::string text = grid.getCellSnapshotText(row, col);
  // The count of characters read is what tells a whole number from a partly readable one: "12.50"
  // parses as 12 but uses two of five characters, and so fails. Text that cannot be parsed at all
  // fails too and gives 0.
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (...) {
    used = 0;
  }
  EXPECT_TRUE(used > 0 && used == text.size()) << "row " << row << " col " << col << " holds \"" << text << "\"";
  return value;
}

}  // namespace

// The counter must have left "0" and the month box must be filled, so a page that has just been
// opened does not pass for one that has finished calculating.
bool StatementCalculatedOnThisVisit() {
  const std::string done = CurPageData("done");
  return !DemoInputValue("month").empty() && !done.empty() && done != "0";
}

// Picks another month and waits for that month's figures. The old figures stay on screen until the
// new ones are ready, so the wait combines a changed counter, the month the page says it shows,
// and a total in the grid that is a whole number equal to the page's own variable.
void PickStatementMonth(TForm1& form, TExcel& grid, int month, int totalRow, int totalCol, const std::string& pageVar) {
  const std::string before = CurPageData("done");
  TypeIntoFilled(form, "month", std::to_string(month));
  if (testing::Test::HasFatalFailure()) return;
  ClickElement(form, "querybtn");
  std::string shown;
  ASSERT_TRUE(PumpUntil(
      [&] {
        shown = grid.getCellSnapshotText(totalRow, totalCol);
        return CurPageData("done") != before && CurPageData("shown_month") == std::to_string(month) &&
               !shown.empty() && shown.find_first_not_of("-0123456789") == std::string::npos &&
               CurPageData(pageVar) == shown;
      },
      30000))
      << "month " << month << " was never calculated; done=" << CurPageData("done") << " grid " << shown
      << " page " << CurPageData(pageVar) << " status " << DemoTextOf("status") << " month box "
      << DemoInputValue("month") << " shown_month " << CurPageData("shown_month")
      << " overlay " << pageOverlayIsShowing();
}

// Compares four pages with sums made independently from the stored book: balance sheet, income
// statement, trial balance and one account's subledger. s has to describe the book as the server
// holds it now. Statements are checked for the work month and for the months from firstMonth up to
// it; the trial balance for the work month alone.
void DemoWindowTest::ExpectFiguresAsSums(TForm1& form, const TBookSums& s, int work, const std::string& ledgerCode,
                                         int firstMonth) {
  ASSERT_GT(work, 0);
  const auto open = [&](const std::string& tile, const std::string& page, const std::string& dom) {
    OpenFromHome(form, tile, [&] { return DemoCurPageName() == page; }, dom == "report" ? "querybtn" : "");
    return HasFatalFailure() ? nullptr : WaitForPageGrid(page, dom);
  };

  // A statement opens on the work month, calculated on this visit: read as it comes, before any
  // month is picked.
  const auto openedOnWork = [&](const std::string& page, std::shared_ptr<TExcel>& grid, int totalRow, int totalCol,
                                const std::string& pageVar) {
    std::string shown;
    ASSERT_TRUE(PumpUntil(
        [&] {
          // The grid is fetched again in each round without waiting, since the page may have
          // replaced it; when there is none at the moment, the one already held is kept.
          if (std::shared_ptr<TExcel> now = WaitForPageGrid(page, "report", 0)) grid = now;
          shown = grid->getCellSnapshotText(totalRow, totalCol);
          return CurPageData("shown_month") == std::to_string(work) && !shown.empty() &&
                 shown.find_first_not_of("-0123456789") == std::string::npos && CurPageData(pageVar) == shown;
        },
        30000))
        << page << " opened on " << CurPageData("shown_month") << ", not the work month " << work << "; grid "
        << shown << " page " << CurPageData(pageVar);
  };
  // The work month comes first because the page opens on it and must be read before another month
  // is picked.
  std::vector<int> months = {work};
  for (int month = std::max(firstMonth, 1); month < work; ++month) months.push_back(month);

  std::shared_ptr<TExcel> sheet = open("m_balance", "balance_sheet.html", "report");
  ASSERT_NE(sheet, nullptr);
  openedOnWork("balance_sheet.html", sheet, 24, 2, "total_assets");
  if (HasFatalFailure()) return;
  for (int month : months) {
    SCOPED_TRACE("balance sheet, month " + std::to_string(month));
    if (month != work) PickStatementMonth(form, *sheet, month, 24, 2, "total_assets");
    if (HasFatalFailure()) return;
    // Column 2 holds the balance at the end of the month, openings included; column 3 ends at
    // month 0 and so holds the opening balance alone.
    for (const auto& [col, to] : {std::pair{2, month}, std::pair{3, 0}}) {
      std::map<int, int64_t> want;
      for (const TSheetLine& line : kSheetLines) {
        const int sign = line.debit ? 1 : -1;
        want[line.row] = sign * s.debitNet(line.prefixes, 0, to);
        for (const auto& [code, title] : s.accounts) {
          // A leaf has no sub-account. Codes are ordered, so sub-accounts come after their parent:
          // 112201 makes 1122 a parent. Counting leaves alone keeps an amount from entering twice.
          const bool leaf = std::none_of(s.accounts.upper_bound(code), s.accounts.end(),
                                         [&](const auto& other) { return other.first.rfind(code, 0) == 0; });
          const bool under = std::any_of(line.sided.begin(), line.sided.end(),
                                         [&](const std::string& p) { return code.rfind(p, 0) == 0; });
          // Sub-accounts are judged one by one, not netted: 112201 with 300 in debit and 112202
          // with 100 in credit put 300 on row 6 and 100 on row 29, where netting would leave 200
          // on one line.
          if (leaf && under) want[line.row] += std::max<int64_t>(sign * s.debitNet({code}, 0, to), 0);
        }
      }
      const auto add = [&](int from, int last) {
        int64_t sum = 0;
        for (int r = from; r <= last; ++r) sum += want[r];
        return sum;
      };
      // The totals build on each other, so their order matters: row 17 must be known before row 23
      // takes it in. Row 23 starts again at 17, leaving out 15 and 16, which are already contained
      // in it.
      want[12] = add(3, 11);
      want[17] = want[15] - want[16];
      want[23] = want[14] + add(17, 22);
      want[24] = want[12] + want[23];
      want[35] = add(26, 34);
      want[40] = add(37, 39);
      want[41] = want[35] + want[40];
      want[47] = add(43, 46);
      want[48] = want[41] + want[47];
      for (const auto& [row, cents] : want) EXPECT_EQ(StatementCents(*sheet, row, col), cents) << "row " << row << " col " << col;
      // Each side is the whole book's, with the receivables and payables standing on the other
      // side of their class shown on both: nothing left off a line or counted twice.
      int64_t across = 0;
      for (const auto& [code, title] : s.accounts) {
        const int64_t net = s.debitNet({code}, 0, to);
        const bool leaf = std::none_of(s.accounts.upper_bound(code), s.accounts.end(),
                                       [&](const auto& other) { return other.first.rfind(code, 0) == 0; });
        // With 300 in debit and 100 in credit the class nets to 200, but the sheet shows 300 and
        // 100. The 100 is what both sides gain over the plain sums, and it is added to each below.
        if (leaf && (code.rfind("1122", 0) == 0 || code.rfind("1123", 0) == 0)) across += std::max<int64_t>(-net, 0);
        if (leaf && (code.rfind("2202", 0) == 0 || code.rfind("2203", 0) == 0)) across += std::max<int64_t>(net, 0);
      }
      EXPECT_EQ(want[24], s.debitNet({"1", "5"}, 0, to) + across) << "col " << col;
      EXPECT_EQ(want[48], -s.debitNet({"2", "3", "4", "6"}, 0, to) + across) << "col " << col;
    }
  }
  GrabStep(form, "balance-sheet");
  sheet.reset();

  std::shared_ptr<TExcel> income = open("m_income", "income.html", "report");
  ASSERT_NE(income, nullptr);
  openedOnWork("income.html", income, 14, 3, "net_profit");
  if (HasFatalFailure()) return;
  for (int month : months) {
    SCOPED_TRACE("income statement, month " + std::to_string(month));
    if (month != work) PickStatementMonth(form, *income, month, 14, 3, "net_profit");
    if (HasFatalFailure()) return;
    // Column 2 covers the month by itself, column 3 the year from January up to it.
    for (const auto& [col, from] : {std::pair{2, month}, std::pair{3, 1}}) {
      std::map<int, int64_t> want;
      // The carry is left out here, since it empties the income and cost accounts at the end of a
      // month and would bring the lines to zero.
      for (const TStatementIncomeLine& line : kStatementIncomeLines)
        want[line.row] = (line.income ? -1 : 1) * s.debitNet(line.prefixes, from, month, true);
      want[9] = want[2] - want[3] - want[4] - want[5] - want[6] - want[7] + want[8];
      want[12] = want[9] + want[10] - want[11];
      want[14] = want[12] - want[13];
      for (const auto& [row, cents] : want)
        EXPECT_EQ(StatementCents(*income, row, col), cents) << "row " << row << " col " << col;
      // The profit is what the income and cost accounts made, the carry to 本年利润 left out.
      EXPECT_EQ(want[14], -s.debitNet({"6"}, from, month, true)) << "col " << col;
    }
  }
  GrabStep(form, "income");
  income.reset();

  // The trial balance of the work month: every account that has a figure, each of its six.
  std::shared_ptr<TExcel> trial = open("m_trial", "trial.html", "trial");
  ASSERT_NE(trial, nullptr);
  // A page opened afresh has no rows until its own query's answer is in.
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The grid of the page opened last, not one a page before it left behind.
        if (std::shared_ptr<TExcel> now = WaitForPageGrid("trial.html", "trial", 0)) trial = now;
        const std::string rows = CurPageData("rows");
        return DemoInputValue("month_from") == std::to_string(work) && !rows.empty() && rows != "0" &&
               rows == std::to_string(trial->getLayuiDataListCount()) && !rowsWith(*trial, "title", "合计").empty();
      },
      30000))
      << "no trial balance of month " << work << ": rows=" << CurPageData("rows") << " month_from "
      << DemoInputValue("month_from") << " listed " << trial->getLayuiDataListCount();
  std::set<std::string> listed;
  for (int row = 0; row < trial->getLayuiDataListCount(); ++row) {
    const std::string code = trial->getLayuiFieldValueFromDataListRow(row, "code");
    // A row without a code, such as a total, belongs to no account and is passed over.
    if (code.empty()) continue;
    listed.insert(code);
    const int64_t before = s.debitNet({code}, 0, work - 1);
    const auto [debit, credit] = s.sums({code}, work, work);
    // A balance is shown on the side where it stands. With 1000 before, 200 debit and 1500 credit,
    // the end is -300: end_jie shows "0.00" and end_dai "3.00".
    const int64_t after = before + debit - credit;
    const std::pair<const char*, int64_t> want[] = {{"begin_jie", std::max<int64_t>(before, 0)},
                                                    {"begin_dai", std::max<int64_t>(-before, 0)},
                                                    {"jie", debit},
                                                    {"dai", credit},
                                                    {"end_jie", std::max<int64_t>(after, 0)},
                                                    {"end_dai", std::max<int64_t>(-after, 0)}};
    for (const auto& [field, cents] : want)
      EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, field), money(cents)) << code << " " << field;
  }
  // Every first-level account with a figure is listed (the page lists its sub-accounts under it).
  for (const auto& [code, title] : s.accounts) {
    const auto [debit, credit] = s.sums({code}, work, work);
    if (code.size() == 4 && (s.debitNet({code}, 0, work - 1) != 0 || debit != 0 || credit != 0)) {
      EXPECT_TRUE(listed.count(code)) << code << " " << title << " is not on the trial balance";
    }
  }
  GrabStep(form, "trial");
  trial.reset();

  // The account's subledger over the year: each month's total is the month's own.
  std::shared_ptr<TExcel> ledger = open("m_subledger", "subledger.html", "ledger");
  ASSERT_NE(ledger, nullptr);
  // "shown" counts the lists the page has shown, the one it opens with first.
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("shown").empty() && CurPageData("shown") != "0"; }, 30000))
      << "the subledger never showed";
  ASSERT_TRUE(WaitUntilDrawn(form, "showbtn", kDemoGreen));
  // The account typed and 显示 clicked (again when the page swallowed the click); its year is
  // shown once the page has counted one more list, under the account's title.
  bool shownIt = false;
  for (int click = 0; click < 3 && !shownIt; ++click) {
    TypeIntoFilled(form, "code", ledgerCode);
    if (HasFatalFailure()) return;
    const std::string before = CurPageData("shown");
    ClickElement(form, "showbtn");
    shownIt = PumpUntil(
        [&] {
          if (std::shared_ptr<TExcel> now = WaitForPageGrid("subledger.html", "ledger", 0)) ledger = now;
          // The space after the code makes the title match the account itself, so a title for
          // 112201 does not satisfy a wait for 1122.
          return CurPageData("shown") != before && DemoTextOf("code_title").rfind(ledgerCode + " ", 0) == 0 &&
                 ledger->getLayuiShowListCount() > 0;
        },
        10000);
  }
  ASSERT_TRUE(shownIt) << ledgerCode << " was never shown: " << DemoTextOf("code_title") << " / "
                       << DemoTextOf("status") << " / " << DemoInputValue("code");
  // A refresh the server pushes (after a close or a reopen) rewrites the rows, their money texts
  // a moment after their numbers: the totals are read once every month's line is in that form.
  const auto totals = [&] {
    std::map<int, std::pair<std::string, std::string>> out;
    // The leading zero lets an empty month be read as 0, where stoi would throw; "3" becomes "03"
    // and is still 3.
    for (int row : shownWith(*ledger, "memo", "本月合计"))
      out[std::stoi("0" + ledger->getLayuiFieldValueFromShowListRow(row, "month", ""))] = {
          ledger->getLayuiFieldValueFromShowListRow(row, "jie", ""), ledger->getLayuiFieldValueFromShowListRow(row, "dai", "")};
    return out;
  };
  std::map<int, std::pair<std::string, std::string>> want;
  for (int month = 1; month <= 12; ++month) {
    const auto [debit, credit] = s.sums({ledgerCode}, month, month);
    // A month without movement is not asked for, and a side without an amount is expected blank,
    // unlike the "0.00" of the trial balance.
    if (debit != 0 || credit != 0) want[month] = {debit ? money(debit, true) : "", credit ? money(credit, true) : ""};
  }
  std::map<int, std::pair<std::string, std::string>> shown;
  // The result of the wait is not used: the checks after it name the month and side that differ,
  // which a timeout could not.
  PumpUntil(
      [&] {
        shown = totals();
        for (const auto& [month, dc] : want)
          if (!shown.count(month) || shown[month] != dc) return false;
        return true;
      },
      15000);
  for (const auto& [month, dc] : want) {
    ASSERT_TRUE(shown.count(month)) << "month " << month << " of " << ledgerCode << " has no total line";
    EXPECT_EQ(shown[month].first, dc.first) << month;
    EXPECT_EQ(shown[month].second, dc.second) << month;
  }
  GrabStep(form, "subledger-" + ledgerCode);
  ledger.reset();
}

