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
#include <sstream>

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

void DemoWindowTest::SetUp() {
  PageWindowTest::SetUp();
  // A user who accepted the start-up and report notices before: their modal dialogs, shown once
  // the home page or a statement loads, would hold every road.
  markTipBoxSeen("startup_disclaimer");
  markTipBoxSeen("report_disclaimer");
}

void AnswerTipBox(TTipBoxForm& form, bool accept) {
  QPointer<TTipBoxForm> guard(&form);
  auto* poll = new QTimer(&form);
  QObject::connect(poll, &QTimer::timeout, &form, [guard, accept, poll] {
    if (!guard) return;
    if (!accept) {
      poll->stop();
      guard->cancelButton()->click();
      return;
    }
    if (guard->item().needCheck && !guard->checkBox()->isChecked()) guard->checkBox()->setChecked(true);
    if (!guard->okButton()->isEnabled()) return;
    poll->stop();
    guard->okButton()->click();
  });
  poll->start(1);
}

void DemoWindowTest::ForgetReportNotice() {
  const std::string ini = tipBoxIniPath();
  std::string kept;
  {
    std::ifstream in(ini);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("report_disclaimer=", 0) != 0) kept += line + "\n";
  }
  std::ofstream(ini, std::ios::trunc) << kept;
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
  // A machine busy with other work may take a while to build the sample book.
  constexpr int kStartMs = 90000;
  const auto started = std::chrono::steady_clock::now();
  const auto gaveUp = [&](const char* waiting) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cerr << "the demo server never said \"" << waiting << "\" (" << ms.count() << " ms); it said:\n";
    for (const std::string& line : log_) std::cerr << "  " << line << "\n";
    return false;
  };
  const std::string list = WaitForDemo("list ", kStartMs);
  if (list.empty()) return gaveUp("list");
  const std::string port = WaitForDemo("port ", kStartMs);
  if (port.empty()) return gaveUp("port");
  if (WaitForDemo("ready", kStartMs).empty()) return gaveUp("ready");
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

bool HomeHasTheBook() {
  const std::string inbook = DemoCurPageName() == "home.html" ? CurPageData("inbook") : std::string();
  return !inbook.empty() && inbook != "0";
}

std::string WorkPageName() {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  if (!page || page->url() != "home.html") return "";
  const std::string name = page->GetworkName();
  return name == "home.html" ? "" : name;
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

std::string DemoVoucherTest::WorkerVoucherText() {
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

void DemoVoucherTest::StartNewVoucher(TForm1& form) {
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_NE(worker, nullptr);
  const auto started = [worker] {
    TDocumentTHread::TDocGuard g(*worker);
    const TDocumentData& d = worker->FDocumentData;
    return d.id == 0 && d.total_debit_side == 0 && d.total_credit_side == 0 && DemoInputValue("d_sn_2") == "[未编号]";
  };
  // A click the page swallows while it is still showing the voucher it opened is clicked again.
  bool isNew = false;
  for (int click = 0; click < 3 && !isNew; ++click) {
    ClickElement(form, "b_new");
    isNew = PumpUntil(started, 8000);
  }
  ASSERT_TRUE(isNew) << WorkerVoucherText();
}

void DemoVoucherTest::EnterVoucherLines(TForm1& form, const std::string& memo,
                                        std::initializer_list<TDemoLine> lines) {
  TypeInto(form, "l_memo", memo);
  int next = std::atoi(CurPageData("line").c_str());
  for (const TDemoLine& l : lines) {
    TypeInto(form, "l_code", l.code);
    if (!l.debit.empty()) TypeInto(form, "l_debit", l.debit);
    if (!l.credit.empty()) TypeInto(form, "l_credit", l.credit);
    ClickElement(form, "b_line");
    ++next;
    ASSERT_TRUE(PumpUntil(
        [next] {
          return CurPageData("line") == std::to_string(next) && DemoInputValue("l_debit").empty() &&
                 DemoInputValue("l_credit").empty();
        },
        20000))
        << "line " << next - 1 << " of " << memo << ": " << WorkerVoucherText();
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

void DemoVoucherTest::EnterTwoLines(TForm1& form, const std::string& memo, const std::string& debitCode,
                                    const std::string& creditCode, const std::string& amount, int64_t cents) {
  StartNewVoucher(form);
  if (HasFatalFailure()) return;
  EnterVoucherLines(form, memo, {{debitCode, amount, ""}, {creditCode, "", amount}});
  if (HasFatalFailure()) return;
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_TRUE(PumpUntil(
      [worker, cents] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->FDocumentData.total_debit_side == cents && worker->FDocumentData.total_credit_side == cents;
      },
      20000))
      << WorkerVoucherText();
}

void DemoWindowTest::QuitProgramAndDemo(std::unique_ptr<TForm1>& form) {
  form.reset();
  StopDemo();
  // What lies between two runs of the program is what lies between two tests.
  TearDown();
  SetUp();
}

std::string money(int64_t cents, bool grouped) {
  const bool negative = cents < 0;
  if (negative) cents = -cents;
  std::string whole = std::to_string(cents / 100);
  if (grouped)
    for (int at = int(whole.size()) - 3; at > 0; at -= 3) whole.insert(size_t(at), ",");
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%02lld", static_cast<long long>(cents % 100));
  return (negative ? "-" : "") + whole + fraction;
}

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

int64_t TSampleBook::net(const std::vector<std::string>& prefixes, bool withOpening) const {
  int64_t sum = 0;
  for (const auto& [key, dc] : amounts) {
    const int month = key.second;
    if (month == 0 ? !withOpening : (month > closedMonth && month != workMonth)) continue;
    const std::string code = codeOf(key.first);
    for (const std::string& p : prefixes)
      if (code.rfind(p, 0) == 0) {
        sum += dc.first - dc.second;
        break;
      }
  }
  return sum;
}

TSampleBook ReadSampleBook() {
  TSampleBook book;
  TPeerProcess maker("../../demo/make_book.py", {});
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
        auto& dc = book.amounts[{std::stoi(fieldOf(text, "code_id:")), 0}];
        const std::string d = fieldOf(text, "d2:"), c = fieldOf(text, "d3:");
        dc.first += d.empty() ? 0 : std::stoll(d);
        dc.second += c.empty() ? 0 : std::stoll(c);
      } else if (scene == 65 && fieldOf(text, "status:") == "1") {
        book.closedMonth = std::max(book.closedMonth, std::stoi(fieldOf(text, "month:")));
      } else if (scene == 63) {
        voucherTexts.push_back(text);
      }
    }
  }
  for (const std::string& text : voucherTexts) {
    const int month = std::stoi(fieldOf(text, "month:"));
    const bool carry = text.find("结转损益") != std::string::npos;
    auto add = [&](int32_t id, int64_t amount, bool debit) {
      for (auto* into : {&book.amounts, carry ? &book.carried : nullptr}) {
        if (!into) continue;
        auto& dc = (*into)[{id, month}];
        (debit ? dc.first : dc.second) += amount;
      }
    };
    const size_t compact = text.find("~1|");
    if (compact != std::string::npos) {
      const std::string body = text.substr(compact);
      for (size_t at = body.find("|>"); at != std::string::npos;) {
        const size_t next = body.find("|>", at + 2);
        const std::string line = body.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        add(std::stoi(fieldOf(line, "R")), std::stoll(fieldOf(line, "J")), ("|" + line + "|").find("|Z|") == std::string::npos);
        at = next;
      }
      continue;
    }
    static const std::regex kLine(R"re("jx":(\d+),"jj":(\d+),"jk":(\d))re");
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it)
      add(book.idOfSn.at(std::stoll((*it)[1])), std::stoll((*it)[2]), (*it)[3] == "1");
  }
  return book;
}

std::string ReportCell(const std::string& page, int32_t row) {
  std::string value;
  PumpUntil(
      [&] {
        const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel(page, "report");
        value = grid ? std::string(grid->getCellSnapshotText(row, 2)) : std::string();
        return !value.empty() && value.find('$') == std::string::npos;
      },
      30000);
  return value;
}

TDomStyleArea DemoCellBox(TExcel& grid, const std::string& domID, int row, int col) {
  TDomStyleArea box = g_domTree.getDomInSnapshot(domID, true).drawStyle.FShowArea;
  for (int r = 1; r < row; ++r) box.top += float(grid.FGrid.getSnapshotRowHeight(r));
  for (int c = 1; c < col; ++c) box.left += float(grid.FGrid.getSnapshotColWidth(c));
  box.height = float(grid.FGrid.getSnapshotRowHeight(row));
  box.width = float(grid.FGrid.getSnapshotColWidth(col));
  return box;
}

QRect DemoCellInk(const QImage& image, const TDomStyleArea& cell) {
  QRect ink;
  // Two pixels in from each side: the borders stay out whatever their colour.
  for (int y = int(cell.top) + 2; y < int(cell.top + cell.height) - 2 && y < image.height(); ++y)
    for (int x = int(cell.left) + 2; x < int(cell.left + cell.width) - 2 && x < image.width(); ++x)
      if (x >= 0 && y >= 0 && qGray(image.pixel(x, y)) < 140) ink |= QRect(x, y, 1, 1);
  return ink;
}

void DemoWindowTest::grabAndCheck(TForm1& form, const std::string& name, const std::string& grid) {
  const TDomStyleArea box = g_domTree.getDomInSnapshot(grid, true).drawStyle.FShowArea;
  EXPECT_TRUE(PumpUntil([&] { return boxHolds(form.workSurface()->surfaceImage(), box, qRgb(0x33, 0x33, 0x33)); }, 10000))
      << name << ": the grid's rows were never drawn";
  // The cells are rewritten after the rows arrive (the ledger pages' money texts): the grab
  // waits until the grid's box has held still for a while.
  const QRect rect(int(box.left), int(box.top), int(box.width), int(box.height));
  QImage last = form.workSurface()->surfaceImage().copy(rect);
  int still = 0;
  for (int round = 0; round < 40 && still < 3; ++round) {
    PumpEvents(250);
    const QImage now = form.workSurface()->surfaceImage().copy(rect);
    still = now == last ? still + 1 : 0;
    last = now;
  }
  EXPECT_EQ(still, 3) << name << ": the grid never held still";
  const QImage image(QString::fromStdString(GrabStep(form, name)));
  ASSERT_FALSE(image.isNull()) << name;
  EXPECT_TRUE(boxHolds(image, g_domTree.getDomInSnapshot("title", true).drawStyle.FShowArea, kDemoGreen)) << name;
  EXPECT_GT(g_domTree.getDomInSnapshot(grid, true).drawStyle.FShowArea.height, 100) << name;
}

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

bool SampleBookTable(const nlohmann::json& table) {
  return table[1] == kDemoBook && (table[2] == 0 || table[2] == 2024);
}

std::vector<nlohmann::json> DemoWindowTest::StoredVoucherRows(const std::string& memo) {
  std::vector<nlohmann::json> out;
  std::ifstream in(WorkspaceDir() + "demo/book.json");
  if (!in) return out;
  const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
  if (!state.is_object()) return out;
  for (const auto& t : state["tables"])
    if (t[0] == 63 && SampleBookTable(t))  // the voucher scene
      for (const auto& row : t[3])
        if (!row["deleted"].get<bool>() && row["text"].get<std::string>().find(memo) != std::string::npos)
          out.push_back(row);
  return out;
}

int DemoWindowTest::accountId(const std::string& code) {
  std::ifstream in(WorkspaceDir() + "demo/book.json");
  const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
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
  std::ifstream in(WorkspaceDir() + "demo/book.json");
  const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
  int64_t debit = 0, credit = 0;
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
      const std::string monthField = "month:" + std::to_string(month) + "|";
      if (month > 0 && text.rfind(monthField, 0) != 0 && text.find("|" + monthField) == std::string::npos &&
          text.find("|M" + std::to_string(month) + "|") == std::string::npos)
        continue;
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
        size_t from = 1;
        while (from <= chunk.size()) {
          size_t bar = chunk.find('|', from);
          if (bar == std::string::npos) bar = chunk.size();
          const std::string field = chunk.substr(from, bar - from);
          if (!field.empty() && field[0] == 'J') amount = std::stoll(field.substr(1));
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

std::string DemoWindowTest::PrintSubledgerToPdf(TForm1& form, const std::string& name) {
  const std::string relative = "out/" + name + ".pdf", pdf = WorkspaceDir() + relative;
  std::filesystem::create_directories(WorkspaceDir() + "out");
  setPdfExportSaveModeForTest({xrmNone, 150});  // vector pages, so the text can be read back
  struct TRestore {
    ~TRestore() { setPdfExportSaveModeForTest({}); }
  } restore;
  g_html.load()->setStorage("demo_pdf_path", pdf, false);
  ClickElement(form, "pdfbtn");
  EXPECT_TRUE(PumpUntil([] { return !CurPageData("pdf_done").empty(); }, 60000)) << CurPageData("pdf_started");
  EXPECT_EQ(CurPageData("pdf_done"), "|" + pdf);
  if (!std::filesystem::exists(pdf)) {
    ADD_FAILURE() << pdf << " was not written";
    return "";
  }
  EXPECT_EQ(RunTool(WorkspaceDir(), "qpdf --check " + relative).status, 0);
  return RunTool(WorkspaceDir(), "pdftotext -layout " + relative + " -").output;
}

void DemoWindowTest::ClickRegion(TForm1& form, const std::string& vclID) {
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
  ASSERT_FALSE(vcl.ID.empty()) << vclID << " is not drawn";
  const QPoint centre(int(vcl.area.left + vcl.area.width / 2), int(vcl.area.top + vcl.area.height / 2));
  QTest::mouseMove(form.workSurface(), centre);
  PumpEvents(100);
  QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
}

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

void DemoWindowTest::DemoCommand(const std::string& line) {
  const size_t before = DemoLines("posts ").size();
  demo_->Send(line);
  demo_->Send("posts");
  ASSERT_TRUE(PumpUntil([&] { return DemoLines("posts ").size() > before; }, 10000)) << line;
}

void DemoWindowTest::OpenSampleOpenings() {
  demo_->Send("row 65 1 2023 I12|E7112|month:12|status:0");
  for (int m = 1; m <= 6; ++m)
    demo_->Send("row 65 1 2024 I" + std::to_string(m) + "|E" + std::to_string(7000 + m) + "|month:" +
                std::to_string(m) + "|status:0");
  DemoCommand("posts");
}

void DemoWindowTest::RowMenuItem(TForm1& form, TExcel& grid, const std::string& dom, const std::string& field,
                               const std::string& text, int item, int col) {
  const std::string region = dom + "_rightpopmenulistitem_" + std::to_string(item) + "_" + std::to_string(item - 1);
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    std::vector<int> rows;
    ASSERT_TRUE(PumpUntil([&] { return !(rows = shownWith(grid, field, text)).empty(); }, 20000)) << text;
    const int row = grid.getLayuiHeaderRowCount() + 1 + rows[0];
    ASSERT_TRUE(PumpUntil(
        [&] { return !DemoCellInk(form.workSurface()->surfaceImage(), DemoCellBox(grid, dom, row, col)).isEmpty(); },
        20000))
        << "row " << row << " was never drawn";
    const TDomStyleArea box = DemoCellBox(grid, dom, row, col);
    const QPoint centre(int(box.left + box.width / 2), int(box.top + box.height / 2));
    QTest::mouseMove(form.workSurface(), centre);
    PumpEvents(100);
    QTest::mouseClick(form.workSurface(), Qt::RightButton, Qt::NoModifier, centre);
    shown = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(region).ID.empty(); }, 6000);
  }
  ASSERT_TRUE(shown) << "the menu never showed item " << item;
  ClickRegion(form, region);
}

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

std::unique_ptr<TForm1> DemoReportTest::OpenBook() {
  if (!StartDemo()) {
    ADD_FAILURE() << "the demo server did not start";
    return nullptr;
  }
  std::unique_ptr<TForm1> form = OpenSignedIn();
  TCashData* engine = g_cashData.load();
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

std::vector<std::vector<TStoredLine>> StoredLinesOf(const std::vector<nlohmann::json>& rows) {
  std::vector<std::vector<TStoredLine>> out;
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"].get<std::string>();
    std::vector<TStoredLine> lines;
    TVoucherNewADoc doc;
    const size_t at = compactBodyStart(text);
    if (at != std::string::npos && parseVoucherNewAText(std::string_view(text).substr(at), doc))
      for (const TVoucherNewAEntry& e : doc.entry) {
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
