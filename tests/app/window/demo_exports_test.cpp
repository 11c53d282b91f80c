// The demo's PDF exports through the real program: the voucher list, the trial balance, the chart
// of accounts, the two statements and the fixed-asset card, each exported with 导出PDF into the
// file the user picks in the program's own save dialog. Every file passes qpdf's check; its pages
// are pictures, so what they were drawn from is recorded on the way to the program's raster
// surface and compared with the server's book.
#include <QApplication>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "builtins/pdf/data_list_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "cache/views/balance_stage.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/text_fit.h"
#include "runtime/utf.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"
#include "platform/qt_raster_surface.h"
#include "sheet/grid/excel.h"
#include "support/pdf_recording.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"
#include "demo_fixture.h"

namespace {

// A statement's cell once calculated: its cents.
bool IsWholeNumber(const std::string& text) {
  const size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}


// An entry line of a stored voucher that names auxiliary items, and how paper prints its account:
// the code and titles, then the items' names ("1122：应收账款（宁波海川电子）").
struct TNamedLine {
  int64_t voucher = 0;
  int month = 0;
  bool compact = false;  // the voucher is stored in the compact form, else as keyed fields
  std::string code, printed;
};

// Every such line of the sample year, read from the server's state file on the test's own terms:
// the customer, the supplier, the department, the person, then the custom groups' items.
std::vector<TNamedLine> NamedLines(const std::string& database) {
  std::vector<TNamedLine> out;
  const nlohmann::json state = ReadDemoState(database);
  if (!state.is_object()) return out;
  std::map<int, std::map<int64_t, std::string>> names;  // scene -> id -> name
  std::map<int64_t, std::pair<std::string, std::string>> accounts;  // id -> code, titles
  std::map<int64_t, int64_t> idOfSn;
  std::vector<std::pair<int64_t, std::string>> vouchers;
  for (const auto& t : state["tables"]) {
    if (!SampleBookTable(t)) continue;
    const int scene = t[0];
    for (const auto& row : t[3]) {
      if (row["deleted"].get<bool>()) continue;
      const std::string text = row["text"];
      if (scene == 35 || scene == 37 || scene == 38 || scene == 39) {
        names[scene][std::stoll(fieldOf(text, "I"))] = fieldOf(text, "T");
      } else if (scene == 60) {
        const int64_t id = std::stoll(fieldOf(text, "I"));
        accounts[id] = {fieldOf(text, "C"), fieldOf(text, "title_full:")};
        idOfSn[std::stoll(fieldOf(text, "E"))] = id;
      } else if (scene == 63) {
        vouchers.push_back({row["id"].get<int64_t>(), text});
      }
    }
  }
  const auto add = [&](int64_t voucher, int month, bool compact, int64_t account,
                       const std::vector<std::pair<int, int64_t>>& aux) {
    std::string items;
    for (int kind : {-4, -3, -1, -2, 0})
      for (const auto& [k, item] : aux) {
        if (kind == 0 ? k <= 0 : k != kind) continue;
        const int scene = k > 0 ? 35 : k == -4 ? 38 : k == -3 ? 39 : 37;
        items += (items.empty() ? "" : "，") + names[scene][item];
      }
    if (items.empty() || !accounts.count(account)) return;
    const auto& [code, titles] = accounts[account];
    out.push_back({voucher, month, compact, code, code + "：" + titles + "（" + items + "）"});
  };
  for (const auto& [id, text] : vouchers) {
    const int month = std::stoi(fieldOf(text, "month:"));
    if (const size_t compact = text.find("~1|"); compact != std::string::npos) {
      const std::string body = text.substr(compact);
      for (size_t at = body.find("|>"); at != std::string::npos;) {
        const size_t next = body.find("|>", at + 2);
        const std::string line = body.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        std::vector<std::pair<int, int64_t>> aux;
        static const std::regex kAux(R"(\|;(-?\d+)\.(\d+))");
        const std::string fields = "|" + line;
        for (std::sregex_iterator it(fields.begin(), fields.end(), kAux), end; it != end; ++it)
          aux.push_back({std::stoi((*it)[1]), std::stoll((*it)[2])});
        add(id, month, true, std::stoll(fieldOf(line, "R")), aux);
        at = next;
      }
      continue;
    }
    const size_t from = text.find("fenlu:"), to = text.rfind(']');
    if (from == std::string::npos || to == std::string::npos) continue;
    for (const auto& line : nlohmann::json::parse(text.substr(from + 6, to - from - 5), nullptr, false)) {
      std::vector<std::pair<int, int64_t>> aux;
      for (const auto& [kind, key] : std::vector<std::pair<int, std::string>>{{-4, "jr"}, {-3, "jt"}, {-1, "js"}, {-2, "jq"}})
        if (line.contains(key)) aux.push_back({kind, line[key].get<int64_t>()});
      if (line.contains("jv"))
        for (const auto& d : line["jv"]) aux.push_back({d["gid"].get<int>(), d["did"].get<int64_t>()});
      add(id, month, false, idOfSn[line["jx"].get<int64_t>()], aux);
    }
  }
  return out;
}

class DemoExportsTest : public DemoReportTest {
 protected:
  void SetUp() override {
    DemoReportTest::SetUp();
    // The save dialog opens in the user's home: a folder of the test's own.
    if (const char* old = std::getenv("HOME")) oldHome_ = old;
    setenv("HOME", home_.path().c_str(), 1);
    CreateAcBeginDraft();
    CreateAcBalance();
    InstallBeginNewATextHook();
  }
  void TearDown() override {
    poll_.stop();
    DemoReportTest::TearDown();
    setBeginNewATextHook(nullptr);
    FreeAcBalance();
    FreeAcBeginDraft();
    oldHome_.empty() ? unsetenv("HOME") : setenv("HOME", oldHome_.c_str(), 1);
  }

  // The next save dialog the program shows is answered from inside its own event loop, as a
  // user answers it: the file typed in and accepted, or cancelled for "". What it proposed is
  // kept. Any further dialog is cancelled, so none is left open to hold the test.
  void AnswerNextSaveDialog(const std::string& path) {
    pick_ = path;
    proposed_.clear();
    asked_ = false;
    poll_.disconnect();
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QFileDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      if (!dialog) return;
      if (asked_) return dialog->reject();
      asked_ = dialog->acceptMode() == QFileDialog::AcceptSave;
      const QStringList selected = dialog->selectedFiles();
      if (!selected.isEmpty()) proposed_ = QFileInfo(selected.front()).fileName().toStdString();
      if (pick_.empty()) return dialog->reject();
      dialog->selectFile(QString::fromStdString(pick_));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    poll_.start();
  }

  // A menu button of the home page clicked; waits until the page is drawn.
  void OpenFromHome(TForm1& form, const std::string& button, const std::string& page) {
    ASSERT_TRUE(WaitUntilDrawn(form, button, kDemoGreen)) << button;
    ClickElement(form, button);
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == page; }, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "title", kDemoGreen)) << page << " was never drawn";
    ASSERT_TRUE(WaitUntilDrawn(form, "pdfbtn", kDemoGreen)) << page << " has no 导出PDF";
  }

  // 导出PDF clicked until its save dialog comes up: a page still showing its loading progress
  // swallows a click.
  void ClickExport(TForm1& form) {
    for (int i = 0; i < 8 && !asked_; ++i) {
      ClickElement(form, "pdfbtn");
      PumpUntil([this] { return asked_; }, 4000);
    }
    EXPECT_TRUE(asked_) << "no save dialog came up";
  }

  // 返回 clicked until the home page shows (a page still loading swallows the click).
  void BackHome(TForm1& form) {
    for (int i = 0; i < 15 && DemoCurPageName() != "home.html"; ++i) {
      ClickElement(form, "backbtn");
      PumpUntil([] { return DemoCurPageName() == "home.html"; }, 2000);
    }
    ASSERT_EQ(DemoCurPageName(), "home.html");
  }

  struct TExported {
    int pages = 0;
    std::vector<std::string> texts;  // every text drawn, in order
    std::string all() const {
      std::string out;
      for (const std::string& t : texts) out += t + "\n";
      return out;
    }
    bool has(const std::string& text) const {
      for (const std::string& t : texts)
        if (t == text) return true;
      return false;
    }
  };

  // 导出PDF clicked, the save dialog answered with out/<name>.pdf and the page waited on until
  // its status element (`statusId`) reports the file written. Returns what the pages were drawn from.
  TExported Export(TForm1& form, const std::string& name, const std::string& statusId = "status") {
    TExported out;
    const std::string relative = "out/" + name + ".pdf", pdf = WorkspaceDir() + relative;
    std::filesystem::create_directories(WorkspaceDir() + "out");
    TRecordingSurfaces drawn(CreateQtRasterSurface);
    AnswerNextSaveDialog(pdf);
    ClickExport(form);
    // The path may be shortened in its middle to keep the line whole: its start and the file's name stay.
    const auto said = [&] {
      const std::string text = DemoTextOf(statusId), end = name + ".pdf";
      return text.rfind("已导出到 /", 0) == 0 && text.size() > end.size() &&
             text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(PumpUntil(said, 60000)) << name << ": " << DemoTextOf(statusId);
    // An export still running draws on this recording: it ends before the recording goes.
    EXPECT_TRUE(PumpUntil(
        [] {
          for (TPdfExportKind kind : {pek_ledger, pek_docList, pek_layui, pek_faCard})
            if (pdfExportBusy(kind)) return false;
          return true;
        },
        120000))
        << name << " never ended";
    PumpEvents(500);  // the status drawn
    GrabStep(form, name + "-exported");
    if (!std::filesystem::exists(pdf)) {
      ADD_FAILURE() << pdf << " was not written";
      return out;
    }
    EXPECT_EQ(RunTool(WorkspaceDir(), "qpdf --check " + relative).status, 0) << name;
    const std::string info = RunTool(WorkspaceDir(), "pdfinfo " + relative).output;
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) out.pages = std::stoi(m[1]);
    for (const std::string& call : drawn.Log.Starting("Text \"")) {
      const size_t end = call.find("\" em ");
      out.texts.push_back(call.substr(6, end == std::string::npos ? std::string::npos : end - 6));
    }
    return out;
  }

  // The live vouchers the server's book holds for the months.
  size_t VouchersOfMonths(int from, int to) {
    size_t n = 0;
    for (const nlohmann::json& row : StoredVoucherRows(""))
      for (int m = from; m <= to; ++m) n += row["text"].get<std::string>().find("month:" + std::to_string(m) + "|") != std::string::npos;
    return n;
  }

  std::string pick_, proposed_, oldHome_;
  bool asked_ = false;
  QTimer poll_;
  TTempDir home_;
};

// The voucher list exports the vouchers of its query, every entry line with its amount; the
// trial balance exports its rows with the year's totals, both sides equal.
TEST_F(DemoExportsTest, TheVoucherListAndTheTrialBalanceExportWhatTheyShow) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());

  OpenFromHome(*form, "m_vlist", "vlist.html");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, 30000))
      << "the list never showed the book's vouchers";
  // A cancelled dialog writes nothing and says so. The list may still be answered again from
  // the cache (its count then takes the status line): cancelled again, as a user would.
  bool saidCancelled = false;
  for (int attempt = 0; attempt < 3 && !saidCancelled; ++attempt) {
    AnswerNextSaveDialog("");
    ClickExport(*form);
    ASSERT_FALSE(HasFatalFailure());
    saidCancelled = PumpUntil([] { return DemoTextOf("status") == "已取消导出"; }, 10000);
  }
  ASSERT_TRUE(saidCancelled) << DemoTextOf("status");
  EXPECT_EQ(proposed_, "凭证列表.pdf");

  const TExported list = Export(*form, "voucher-list");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GE(list.pages, 2) << list.all();
  EXPECT_TRUE(list.has("凭证列表")) << list.all();
  EXPECT_TRUE(list.has("第1页/共" + std::to_string(list.pages) + "页")) << list.all();
  // The query the list shows (its months as the page read them from its inputs).
  const int from = std::atoi(CurPageData("mf").c_str()), to = std::atoi(CurPageData("mt").c_str());
  ASSERT_TRUE(from >= 1 && from < to) << from << "-" << to;
  EXPECT_TRUE(list.has(std::string("编制单位：") + kDemoBookName + "    凭证分录")) << list.all();
  EXPECT_TRUE(list.has("2024年" + std::to_string(from) + "月 至 " + std::to_string(to) + "月")) << list.all();
  EXPECT_TRUE(list.has("单位：元")) << list.all();
  // Every line of the book's first closed month's carry of profit and loss is printed with its amount.
  const std::vector<nlohmann::json> carries = StoredVoucherRows("结转损益");
  ASSERT_FALSE(carries.empty());
  const std::vector<std::vector<TStoredLine>> lines = StoredLinesOf(carries);
  for (const TStoredLine& line : lines[0]) EXPECT_TRUE(list.has(money(line.amount, true))) << money(line.amount, true);
  EXPECT_TRUE(list.has("结转损益")) << list.all();
  // Every voucher of the book is printed once, none lost at a page break: its number (they
  // start again each month) after its date.
  std::set<std::string> numbers;
  for (size_t i = 1; i < list.texts.size(); ++i)
    if (std::regex_match(list.texts[i], std::regex("记[0-9]+")))
      EXPECT_TRUE(numbers.insert(list.texts[i - 1] + list.texts[i]).second) << list.texts[i - 1] << list.texts[i];
  EXPECT_EQ(numbers.size(), VouchersOfMonths(from, to));
  // Each voucher's maker, as its page signs it "制单：王会计", though no voucher was opened yet.
  EXPECT_TRUE(list.has("制单人")) << list.all();
  EXPECT_GE(size_t(std::count(list.texts.begin(), list.texts.end(), std::string("王会计"))), numbers.size()) << list.all();

  // A query of March alone exports March's vouchers alone.
  // The window made active again once the dialog closed, as the desktop does it (the offscreen
  // platform leaves no window active).
  form->activateWindow();
  PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000);
  TypeInto(*form, "month_from", "3");
  TypeInto(*form, "month_to", "3");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "querybtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("where").find("month>=3&month<=3") != std::string::npos; }, 20000))
      << CurPageData("where");
  const TExported march = Export(*form, "voucher-list-march");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(march.has("2024年3月")) << march.all();
  const size_t marchVouchers = VouchersOfMonths(3, 3);
  size_t printed = 0;
  for (size_t i = 1; i < march.texts.size(); ++i)
    if (std::regex_match(march.texts[i], std::regex("记[0-9]+"))) {
      ++printed;
      // Its write date, which the voucher's index summary carries.
      EXPECT_TRUE(std::regex_match(march.texts[i - 1], std::regex("2024-03-[0-3][0-9]")))
          << march.texts[i - 1] << " " << march.texts[i];
    }
  EXPECT_GT(marchVouchers, 0u);
  EXPECT_EQ(printed, marchVouchers);
  BackHome(*form);
  ASSERT_FALSE(HasFatalFailure());

  OpenFromHome(*form, "m_trial", "trial.html");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> trial = WaitForPageGrid("trial.html", "trial");
  ASSERT_NE(trial, nullptr);
  // It opens on the work month; the year asked for.
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*trial, "title", "合计").empty(); }, 30000)) << CurPageData("rows");
  ASSERT_TRUE(WaitUntilDrawn(*form, "querybtn", kDemoGreen));
  form->activateWindow();
  PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000);
  TypeInto(*form, "month_from", "1");
  TypeInto(*form, "month_to", "12");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "querybtn");
  ASSERT_TRUE(PumpUntil([&] { return !DemoLines("trial book=1 year=2024 months=1-12").empty(); }, 20000))
      << DemoInputValue("month_from") << "-" << DemoInputValue("month_to");
  ASSERT_TRUE(PumpUntil(
      [&] {
        const std::vector<int> rows = rowsWith(*trial, "title", "合计");
        return !rows.empty() && trial->getLayuiFieldValueFromDataListRow(rows[0], "jie") != "0.00";
      },
      30000))
      << CurPageData("rows");
  const int totals = rowsWith(*trial, "title", "合计")[0];
  const std::string debit = trial->getLayuiFieldValueFromDataListRow(totals, "jie");
  const int cash = rowsWith(*trial, "code", "1001")[0];
  const std::string cashDebit = trial->getLayuiFieldValueFromDataListRow(cash, "jie");
  trial.reset();
  const TExported balance = Export(*form, "trial-balance");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GE(balance.pages, 1);
  // Titled, its period with the year, amounts in yuan as the user reads money.
  EXPECT_TRUE(balance.has("科目余额表")) << balance.all();
  EXPECT_TRUE(balance.has("2024年1月至12月")) << balance.all();
  EXPECT_TRUE(balance.has("单位：元")) << balance.all();
  EXPECT_TRUE(balance.has("期末借方")) << balance.all();
  EXPECT_TRUE(balance.has("合计")) << balance.all();
  EXPECT_TRUE(balance.has(groupedAmountText(debit))) << debit << "\n" << balance.all();
  EXPECT_NE(groupedAmountText(debit), debit) << "a total of less than a thousand yuan proves nothing";
  EXPECT_TRUE(balance.has(groupedAmountText(cashDebit))) << cashDebit << "\n" << balance.all();
  form.reset();
}

// The chart of accounts exports every account of the book with its code, opening amounts beside,
// read by the export itself: the opening balances' page was never opened.
TEST_F(DemoExportsTest, TheChartOfAccountsExportsEveryAccount) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_accounts", "accounts.html");
  ASSERT_FALSE(HasFatalFailure());
  const TSampleBook book = ReadSampleBook();
  ASSERT_TRUE(PumpUntil([] { return std::atoi(CurPageData("count").c_str()) > 0; }, 30000)) << CurPageData("count");
  const TExported chart = Export(*form, "accounts", "hint");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(chart.has("科目表")) << chart.all();
  EXPECT_TRUE(chart.has("金额借方")) << chart.all();
  EXPECT_TRUE(chart.has("第1页/共" + std::to_string(chart.pages) + "页")) << chart.all();
  // The openings it shows are the work year's.
  for (const std::string& text : {std::string("编制单位：") + kDemoBookName, std::string("2024年期初"), std::string("单位：元")})
    EXPECT_TRUE(chart.has(text)) << text << "\n" << chart.all();
  for (const TSampleBook::TAccount& a : book.accounts) EXPECT_TRUE(chart.has(a.code)) << a.code << "\n" << chart.all();
  // Each account's opening amounts follow its code and title: the book's, read from its opening.
  const auto after = [&](const std::string& code, size_t n) {
    for (size_t i = 0; i + n < chart.texts.size(); ++i)
      if (chart.texts[i] == code) return chart.texts[i + n];
    return std::string();
  };
  for (const auto& [key, dc] : book.amounts) {
    if (key.second != 0) continue;
    const std::string code = book.codeOf(key.first);
    SCOPED_TRACE(code);
    const std::string amount = money(dc.first ? dc.first : dc.second, true);
    EXPECT_EQ(after(code, 2), amount) << chart.all();
    EXPECT_EQ(after(code, 3), amount) << chart.all();  // its balance, on its own side
  }
  form.reset();
}

// The statements export their grids with every amount in yuan, as the page shows them.
TEST_F(DemoExportsTest, TheBalanceSheetAndTheIncomeStatementExportTheirFiguresInYuan) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());

  OpenFromHome(*form, "m_balance", "balance_sheet.html");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") != "0" && IsWholeNumber(CurPageData("total_assets")); }, 30000))
      << "the balance sheet was never calculated: " << CurPageData("total_assets");
  const std::string assets = money(std::stoll(CurPageData("total_assets")), true);
  const TExported sheet = Export(*form, "balance-sheet");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GE(sheet.pages, 1) << sheet.all();
  EXPECT_TRUE(sheet.has("资产合计")) << sheet.all();
  EXPECT_TRUE(sheet.has("负债和所有者权益合计")) << sheet.all();
  // Both totals are the same amount, in yuan, once at the year's end month and once more for the claims.
  int printed = 0;
  for (const std::string& t : sheet.texts) printed += t == assets;
  EXPECT_EQ(printed, 2) << assets << "\n" << sheet.all();
  // As it is handed in: titled, the company, the month, the unit; the header row and the page's
  // number on every page.
  const auto count = [](const TExported& e, const std::string& text) {
    return int(std::count(e.texts.begin(), e.texts.end(), text));
  };
  const std::string company = std::string("编制单位：") + kDemoBookName;
  const std::string period = CurPageData("filled_year") + "年" + CurPageData("filled_month") + "月";
  EXPECT_EQ(count(sheet, "资产负债表"), sheet.pages) << sheet.all();
  EXPECT_EQ(count(sheet, company), sheet.pages) << sheet.all();
  EXPECT_EQ(count(sheet, period + "末"), sheet.pages) << sheet.all();
  EXPECT_EQ(count(sheet, "单位：元"), sheet.pages) << sheet.all();
  EXPECT_EQ(count(sheet, "期末余额"), sheet.pages) << sheet.all();
  for (int p = 1; p <= sheet.pages; ++p)
    EXPECT_TRUE(sheet.has("第" + std::to_string(p) + "页/共" + std::to_string(sheet.pages) + "页")) << sheet.all();
  BackHome(*form);
  ASSERT_FALSE(HasFatalFailure());

  OpenFromHome(*form, "m_income", "income.html");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") != "0" && IsWholeNumber(CurPageData("net_profit")); }, 30000))
      << "the income statement was never calculated: " << CurPageData("net_profit");
  const std::string profit = money(std::stoll(CurPageData("net_profit")), true);
  const TExported income = Export(*form, "income");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(income.pages, 1) << income.all();
  EXPECT_TRUE(income.has("四、净利润")) << income.all();
  for (const std::string& text : {std::string("利润表"), company, std::string("单位：元"), std::string("第1页/共1页"),
                                  CurPageData("filled_year") + "年" + CurPageData("filled_month") + "月"})
    EXPECT_TRUE(income.has(text)) << text << "\n" << income.all();
  EXPECT_TRUE(income.has(profit)) << profit << "\n" << income.all();
  form.reset();
}

// Every export the program offers, into a folder it can write and into three it cannot: one that
// takes no files even for root (/sys), a name longer than the disk allows, a folder under a file.
// What the page says is held against the disk: a file written and readable where it says so, with
// its heading drawn; nothing left behind where it says it failed, and then why, in Chinese, whole
// on its line.
TEST_F(DemoExportsTest, EveryExportSaysWhetherItsFileWasWritten) {
  SetUpDocumentPool();
  struct TPool {
    ~TPool() { TearDownDocumentPool(); }
  } pool;
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());

  const std::string out = WorkspaceDir() + "out/", plain = WorkspaceDir() + "plain";
  std::filesystem::create_directories(out);
  std::ofstream(plain) << "a file where a folder is asked for";
  // A folder the user can write, its path too long for a status line: the line shortens it.
  std::string deep = WorkspaceDir() + "deep/";
  for (int i = 0; i < 3; ++i) deep += std::string(50, char('k' + i)) + "文件夹/";
  std::filesystem::create_directories(deep);
  std::string longName(150, 'a');
  for (int i = 0; i < 40; ++i) longName += "账";  // 270 bytes in UTF-8, 190 characters for the dialog

  const auto reactivate = [&] {
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    PumpEvents(50);
  };

  struct TExportCase {
    const char* name;
    const char* ext;
    std::function<void()> open;   // the page reached, its figures shown
    const char* button;
    bool dialog;                  // false: the page takes the path from its storage key
    std::function<std::string()> said;
    const char* statusId;         // where it says it ("" for a toast)
    std::string done;             // the start of what it says of a written file
    const char* heading;          // drawn into the file's first page
  };
  const auto status = [](const char* id) { return [id] { return DemoTextOf(id); }; };
  const auto waitFor = [](const std::function<bool()>& ready, const char* what) {
    EXPECT_TRUE(PumpUntil(ready, 30000)) << what;
  };
  const std::vector<TExportCase> cases = {
      {"凭证列表", "pdf",
       [&] {
         OpenFromHome(*form, "m_vlist", "vlist.html");
         waitFor([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, "the voucher list");
         reactivate();
         TypeInto(*form, "month_from", "3");
         TypeInto(*form, "month_to", "3");
         ClickElement(*form, "querybtn");
         waitFor([] { return CurPageData("where").find("month>=3&month<=3") != std::string::npos; }, "March");
         // The list answered (its count on the status line): an export asked for while it is
         // being queried is refused.
         waitFor([] { return DemoTextOf("status").rfind("共 ", 0) == 0; }, "March's count");
         PumpEvents(1000);
       },
       "pdfbtn", true, status("status"), "status", "已导出到 ", "凭证列表"},
      {"科目余额表", "pdf",
       [&] {
         OpenFromHome(*form, "m_trial", "trial.html");
         waitFor([] { return std::atoi(CurPageData("rows").c_str()) > 0; }, "the trial balance");
       },
       "pdfbtn", true, status("status"), "status", "已导出到 ", "科目余额表"},
      {"科目表", "pdf",
       [&] {
         OpenFromHome(*form, "m_accounts", "accounts.html");
         waitFor([] { return std::atoi(CurPageData("count").c_str()) > 0; }, "the chart of accounts");
       },
       "pdfbtn", true, status("hint"), "hint", "已导出到 ", "科目表"},
      {"资产负债表", "pdf",
       [&] {
         OpenFromHome(*form, "m_balance", "balance_sheet.html");
         waitFor([] { return CurPageData("done") != "0" && IsWholeNumber(CurPageData("total_assets")); }, "the balance sheet");
       },
       "pdfbtn", true, status("status"), "status", "已导出到 ", "资产负债表"},
      {"利润表", "pdf",
       [&] {
         OpenFromHome(*form, "m_income", "income.html");
         waitFor([] { return CurPageData("done") != "0" && IsWholeNumber(CurPageData("net_profit")); }, "the income statement");
       },
       "pdfbtn", true, status("status"), "status", "已导出到 ", "利润表"},
      {"固定资产卡片", "pdf",
       [&] {
         OpenFromHome(*form, "m_facard", "facard.html");
         waitFor([] { return !CurPageData("card_text").empty() && !DemoTextOf("v8").empty(); }, "the card");
       },
       "pdfbtn", true, status("status"), "status", "已导出到 ", "固定资产卡片"},
      {"明细账", "pdf",
       [&] {
         OpenFromHome(*form, "m_subledger", "subledger.html");
         waitFor([] { return CurPageData("code_id") != "0" && CurPageData("waiting_year") == "0"; }, "the subledger");
         std::shared_ptr<TExcel> ledger = WaitForPageGrid("subledger.html", "ledger");
         waitFor([&] { return ledger && ledger->getLayuiShowListCount() > 0; }, "the subledger's rows");
       },
       "pdfbtn", false, status("status"), "status", "已打印到 ", "明细账"},
      {"凭证", "pdf",
       [&] {
         BackHome(*form);
         // A home page still settling swallows the click.
         for (int i = 0; i < 5 && DemoCurPageName() != "document.html"; ++i) {
           ClickElement(*form, "m_voucher");
           PumpUntil([] { return DemoCurPageName() == "document.html"; }, 8000);
         }
         waitFor([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, "the voucher page");
         ASSERT_TRUE(WaitUntilDrawn(*form, "b_pdf", kDemoGreen));
       },
       // Its toast passes quickly: what it said is kept by the page.
       "b_pdf", false, [] { return CurPageData("print_msg"); }, "", "已打印到 ", "会计凭证"},
      {"现金测试表", "wqf",
       [&] {
         g_html.load()->nativeToHtml("designer.html");
         waitFor([] { return DemoCurPageName() == "designer.html"; }, "the designer");
         ASSERT_TRUE(WaitUntilDrawn(*form, "savebtn", kDemoGreen));
         QWidget* keys = nullptr;
         OpenEditOn(*form, "name", keys);
         ASSERT_NE(keys, nullptr);
         QInputMethodEvent commit;
         commit.setCommitString("现金测试表");
         QApplication::sendEvent(keys, &commit);
         QTest::keyClick(keys, Qt::Key_End);
         ExpectInputHolds("name", "现金测试表");
       },
       "savebtn", true, status("status"), "status", "已保存表格 ", ""},
  };

  for (const TExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ASSERT_FALSE(HasFatalFailure());
    const std::string ext = std::string(".") + c.ext;
    const struct {
      std::string label, path, reason;
    } targets[] = {
        {"a folder it can write", out + c.name + ext, ""},
        {"a folder of a long path", deep + c.name + ext, ""},
        {"a folder that takes no files", std::string("/sys/") + c.name + " 只读" + ext, "文件夹不可写（权限不足）"},
        {"a name too long", out + longName + ext, "文件名太长"},
        {"a folder under a file", plain + "/sub/" + c.name + ext, "不存在"},
    };
    for (const auto& t : targets) {
      // The save dialog itself keeps a user from picking a folder that is not there.
      if (c.dialog && t.reason == "不存在") continue;
      SCOPED_TRACE(t.label);
      const std::string before = c.said();
      TRecordingSurfaces drawn(CreateQtRasterSurface);
      if (c.dialog) {
        AnswerNextSaveDialog(t.path);
        for (int i = 0; i < 8 && !asked_; ++i) {
          ClickElement(*form, c.button);
          PumpUntil([this] { return asked_; }, 4000);
        }
        ASSERT_TRUE(asked_) << "no save dialog came up";
      } else {
        g_html.load()->setStorage("demo_pdf_path", t.path, false);
        ClickElement(*form, c.button);
      }
      std::string said;
      EXPECT_TRUE(PumpUntil(
          [&] {
            said = c.said();
            // The list's own count may take the line meanwhile: only the export's word counts.
            std::error_code noFile;
            if (t.reason.empty())
              return said != before && said.rfind(c.done, 0) == 0 && std::filesystem::exists(t.path, noFile);
            return said != before && said.find("失败") != std::string::npos;
          },
          120000))
          << "the page never said how it went: " << said;
      EXPECT_TRUE(PumpUntil(
          [] {
            for (TPdfExportKind kind : {pek_ledger, pek_docList, pek_layui, pek_faCard})
              if (pdfExportBusy(kind)) return false;
            return true;
          },
          120000));
      PumpEvents(300);
      if (*c.statusId) said = c.said();  // a toast may be gone by now: what it said is kept
      if (c.dialog) reactivate();
      GrabStep(*form, std::string(c.name) + "-" + t.label);
      std::error_code noFile;
      const bool written = std::filesystem::exists(t.path, noFile);
      if (t.reason.empty()) {
        EXPECT_EQ(said.rfind(c.done, 0), 0u) << said;
        ASSERT_TRUE(written) << said;
        // The file's name ends the sentence, however long its folder's path.
        const std::string name = std::string(c.name) + ext;
        EXPECT_TRUE(said.size() > name.size() && said.compare(said.size() - name.size(), name.size(), name) == 0) << said;
        if (*c.statusId && t.path.size() > 150) EXPECT_NE(said.find("…"), std::string::npos) << said;
        if (std::string(c.ext) == "pdf") {
          EXPECT_EQ(RunTool(out, "qpdf --check '" + std::string(c.name) + ext + "'").status, 0);
          bool heading = false;
          for (const std::string& call : drawn.Log.Starting("Text \""))
            heading = heading || call.substr(0, call.find("\" em ")).find(c.heading) != std::string::npos;
          EXPECT_TRUE(heading) << c.heading << " was not drawn";
        }
      } else {
        EXPECT_FALSE(written) << t.path;
        EXPECT_NE(said.find("失败"), std::string::npos) << said;
        EXPECT_NE(said.find(t.reason), std::string::npos) << said;
        EXPECT_FALSE(std::regex_search(said, std::regex("[A-Za-z]{3,} [A-Za-z]{3,}"))) << "English in " << said;
      }
      // A reason, or where the file went, whole on its line.
      if (*c.statusId) {
        const TDom dom = g_domTree.getDomInSnapshot(c.statusId, true);
        float w = 0, h = 0;
        EXPECT_EQ(fitTextToWidth(said, dom.drawStyle.FFont.size, dom.drawStyle.FFont.bold,
                                 dom.drawStyle.FShowArea.width, w, h),
                  said)
            << "cut at " << dom.drawStyle.FShowArea.width << " px";
      }
    }
    // Nothing but the written file is left in the folder.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(out)) left.push_back(e.path().filename());
    EXPECT_EQ(std::count(left.begin(), left.end(), std::string(c.name) + ext), 1);
    for (const std::string& f : left) EXPECT_EQ(f.find(".pdf."), std::string::npos) << f;
    if (std::string(c.button) != "b_pdf" && std::string(c.ext) == "pdf") BackHome(*form);
    ASSERT_FALSE(HasFatalFailure());
  }
  g_html.load()->setStorage("demo_pdf_path", "", false);

  // A table saved under a workbook's name is saved as what it is, and named so.
  ASSERT_EQ(DemoCurPageName(), "designer.html");
  AnswerNextSaveDialog(out + "现金 测试表.xlsx");
  ClickElement(*form, "savebtn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("现金 测试表.wqf") != std::string::npos; }, 20000))
      << DemoTextOf("status");
  const std::string saved = DemoTextOf("status");
  EXPECT_EQ(saved.rfind("已保存表格 /", 0), 0u) << saved;
  EXPECT_EQ(saved.substr(saved.size() - std::string("/现金 测试表.wqf").size()), "/现金 测试表.wqf") << saved;
  EXPECT_FALSE(std::filesystem::exists(out + "现金 测试表.xlsx"));
  std::ifstream table(out + "现金 测试表.wqf", std::ios::binary);
  std::string magic(8, '\0');
  table.read(magic.data(), 8);
  EXPECT_EQ(magic, std::string("\x13\xEF\xCD\x13\x03\x84\xAB\x00", 8)) << "not a table file";
  form.reset();
}

// The sample book's fixed-asset card, its van, is shown from the book as it stands now and exported as a card.
TEST_F(DemoExportsTest, TheFixedAssetCardShowsTheVanAndExportsIt) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_facard", "facard.html");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("card_text").empty() && !DemoTextOf("v8").empty(); }, 30000))
      << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("v1"), "FA-0001");
  EXPECT_EQ(DemoTextOf("v2"), "厢式货车");
  EXPECT_EQ(DemoTextOf("v6"), "150,000.00");
  // Its current figures: the 30,000.00 it was made with and January to June's depreciation.
  EXPECT_EQ(DemoTextOf("k7"), "累计折旧");
  EXPECT_EQ(DemoTextOf("v7"), "45,000.00");
  EXPECT_EQ(DemoTextOf("k8"), "净值");
  EXPECT_EQ(DemoTextOf("v8"), "105,000.00");
  GrabStep(*form, "card");
  const TExported card = Export(*form, "fa-card");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(CurPageData("pdf_done"), "|" + WorkspaceDir() + "out/fa-card.pdf");
  EXPECT_EQ(card.pages, 1);
  for (const char* text : {"固定资产卡片", "基本信息", "价值", "卡片编号", "FA-0001", "厢式货车", "仓储部", "150,000.00",
                           "45,000.00", "105,000.00"})
    EXPECT_TRUE(card.has(text)) << text << "\n" << card.all();
  // Dated with the book's work period, not with the computer's day.
  for (const std::string& text : {std::string("编制单位：") + kDemoBookName, std::string("2024年7月"),
                                  std::string("单位：元"), std::string("第1页/共1页")})
    EXPECT_TRUE(card.has(text)) << text << "\n" << card.all();
  form.reset();
}

// A printed voucher names its lines' customers and suppliers as its page does, and the voucher
// list's PDF names every line's customer, supplier, department and project.
TEST_F(DemoExportsTest, PrintedVouchersAndTheVoucherListNameEachLinesAuxiliaryItems) {
  SetUpDocumentPool();
  struct TPool {
    ~TPool() { TearDownDocumentPool(); }
  } pool;
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  const std::vector<TNamedLine> named = NamedLines(WorkspaceDir() + "demo/book.db");
  // One of each stored form: January's 记0012 and 记0005 in the sample book.
  const auto firstOf = [&](const std::string& code, bool compact) {
    for (const TNamedLine& l : named)
      if (l.month == 1 && l.code == code && l.compact == compact) return l;
    return TNamedLine();
  };
  const TNamedLine customer = firstOf("1122", false), supplier = firstOf("2202", true);
  ASSERT_NE(customer.voucher, 0) << "January has no receivable with its customer";
  ASSERT_NE(supplier.voucher, 0) << "January has no payable with its supplier";
  auto form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());

  // What a text drawn over several lines reads as: the drawn pieces in order, joined.
  const auto joined = [](const TRecordingSurfaces& drawn) {
    std::string all;
    for (const std::string& call : drawn.Log.Starting("Text \""))
      all += call.substr(6, call.find("\" em ") == std::string::npos ? std::string::npos : call.find("\" em ") - 6);
    return all;
  };
  std::filesystem::create_directories(WorkspaceDir() + "out");
  for (const TNamedLine& line : {customer, supplier}) {
    SCOPED_TRACE(line.printed);
    g_html.load()->nativeToHtml("document.html?id=" + std::to_string(line.voucher) + "&year=2024&from=home.html");
    TDocumentTHread* worker = g_documentThread.load();
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] {
          TDocumentTHread::TDocGuard g(*worker);
          return DemoCurPageName() == "document.html" && worker->FDocumentData.id == line.voucher;
        },
        30000))
        << WorkerVoucherText();
    ASSERT_TRUE(WaitUntilDrawn(*form, "b_pdf", kDemoGreen));
    const std::string pdf = WorkspaceDir() + "out/voucher-" + std::to_string(line.voucher) + ".pdf";
    TRecordingSurfaces drawn(CreateQtRasterSurface);
    g_html.load()->setStorage("demo_pdf_path", pdf, false);
    ClickElement(*form, "b_pdf");
    ASSERT_TRUE(PumpUntil([&] { return CurPageData("print_msg").find(pdf) != std::string::npos; }, 30000))
        << CurPageData("print_msg");
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_NE(joined(drawn).find(line.printed), std::string::npos) << joined(drawn);
  }
  g_html.load()->setStorage("demo_pdf_path", "", false);

  // January's list: every line that names items has them on paper.
  g_html.load()->nativeToHtml("home.html");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000));
  OpenFromHome(*form, "m_vlist", "vlist.html");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, 30000));
  form->activateWindow();
  PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000);
  TypeInto(*form, "month_from", "1");
  TypeInto(*form, "month_to", "1");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "querybtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("where").find("month>=1&month<=1") != std::string::npos; }, 20000))
      << CurPageData("where");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("status").rfind("共 ", 0) == 0; }, 20000)) << DemoTextOf("status");
  const TExported list = Export(*form, "voucher-list-january");
  ASSERT_FALSE(HasFatalFailure());
  std::string all;
  for (const std::string& t : list.texts) all += t;
  std::set<std::string> kinds;
  for (const TNamedLine& l : named) {
    if (l.month != 1) continue;
    kinds.insert(l.code);
    EXPECT_NE(all.find(l.printed), std::string::npos) << l.printed << "\n" << list.all();
  }
  // Customers, suppliers, and the office costs' departments and projects.
  EXPECT_TRUE(kinds.count("1122") && kinds.count("2202") && kinds.count("660201")) << kinds.size();
  form.reset();
}

}  // namespace
