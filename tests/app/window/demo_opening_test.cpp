// The demo's opening balances through the real program: amounts typed into the sheet's cells are
// totalled in the money form and kept by the server once they balance; an unbalanced sheet and
// a word typed as an amount are refused on the page; a customer's share of the receivable is
// kept from its own pop-up page; an unsaved edit outlives a restart of the program as a local
// draft; an opening workbook chosen in the open dialog is applied and saved. What the server
// kept is read from its state file.
#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/views/balance_stage.h"
#include "import/workbook_maker.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "sheet/grid/excel.h"
#include "support/temp_dir.h"
#include "demo_fixture.h"

namespace {

// The sample book's openings (make_book.py) in hundredths: both sides come to 755,000.00.
constexpr int64_t kCash = 500000, kDepreciation = 3000000, kCapital = 50000000, kSides = 75500000;

class DemoOpeningTest : public DemoWindowTest {
 protected:
  // The opening-balance page's model, as the program's entry makes it.
  void SetUp() override {
    DemoWindowTest::SetUp();
    CreateAcBeginDraft();
    CreateAcBalance();
    InstallBeginNewATextHook();
  }
  void TearDown() override {
    g_pageModelHooks.fileDialog = nullptr;
    DemoWindowTest::TearDown();
    setBeginNewATextHook(nullptr);
    FreeAcBalance();
    FreeAcBeginDraft();
  }

  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // The server's opening rows: account code -> debit and credit in hundredths.
  std::map<std::string, std::pair<int64_t, int64_t>> openings() {
    const nlohmann::json book = state();
    std::map<int64_t, std::string> codes;
    for (const auto& t : book["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3]) codes[row["id"].get<int64_t>()] = fieldOf(row["text"], "C");
    std::map<std::string, std::pair<int64_t, int64_t>> out;
    const auto number = [](const std::string& text) { return text.empty() ? int64_t(0) : std::stoll(text); };
    for (const auto& t : book["tables"])
      if (t[0] == 61 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (!row["deleted"].get<bool>()) {
            const std::string text = row["text"];
            out[codes[number(fieldOf(text, "code_id:"))]] = {number(fieldOf(text, "d2:")), number(fieldOf(text, "d3:"))};
          }
    return out;
  }

  // The server's auxiliary lines of the sample book: item id -> debit and credit.
  std::map<int, std::pair<int64_t, int64_t>> lines() {
    std::map<int, std::pair<int64_t, int64_t>> out;
    const nlohmann::json book = state();
    if (book.contains("begin_lines") && book["begin_lines"].contains("1|2024"))
      for (const auto& line : book["begin_lines"]["1|2024"])
        out[line["item"].get<int>()] = {line["v"][1].get<int64_t>(), line["v"][2].get<int64_t>()};
    return out;
  }

  // The demo started, signed in, the sample book entered and the opening balances shown with
  // their totals; the page's grid, or null with the test failed.
  // The sample book's openings page with a workbook chosen in its open dialog and read.
  void readWorkbookChosenInTheDialog(const std::string& workbook, std::unique_ptr<TForm1>& form,
                                     std::shared_ptr<TExcel>& sheet) {
    ASSERT_TRUE(StartDemo()) << "the demo server did not start";
    OpenSampleOpenings();  // the test changes the sample book's openings
    sheet = OpenOpenings(form);
    ASSERT_NE(sheet, nullptr);
    importWorkbook(*form, workbook);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(CurPageData("parsed"), "ok") << DemoTextOf("status");
  }
  std::shared_ptr<TExcel> OpenOpenings(std::unique_ptr<TForm1>& form) {
    form = OpenSignedIn();
    if (HasFatalFailure()) return nullptr;
    EnterSampleBook(*form);
    if (HasFatalFailure()) return nullptr;
    ClickElement(*form, "m_opening");
    std::shared_ptr<TExcel> sheet = WaitForPageGrid("blanace.html", "excel");
    EXPECT_NE(sheet, nullptr) << "the opening balances bound no grid";
    EXPECT_TRUE(WaitUntilDrawn(*form, "savebtn", kDemoGreen)) << "the opening balances were never drawn";
    EXPECT_TRUE(PumpUntil([] { return CurPageData("filled") != "0"; }, 30000))
        << "ready=" << CurPageData("ready") << " listed=" << CurPageData("listed");
    return HasFailure() ? nullptr : sheet;
  }

  // The cell editor opened on an account's amount column (3 debit, 4 credit) by a click, the
  // text typed and Enter pressed.
  void TypeIntoCell(TForm1& form, TExcel& sheet, const std::string& code, int col, const std::string& text) {
    const std::vector<int> shown = shownWith(sheet, "code", code);
    ASSERT_EQ(shown.size(), 1u) << code << " is not shown";
    const int row = shown[0] + 1 + sheet.getLayuiHeaderRowCount();
    const std::string cell = "excel_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
    QWidget* keys = nullptr;
    for (int attempt = 0; attempt < 3 && !keys; ++attempt) {
      ClickRegion(form, cell);
      if (HasFatalFailure()) return;
      if (PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(row, col); }, 4000)) {
        PumpEvents(300);  // what the start of the edit queued runs before the keys
        keys = QApplication::focusWidget();
      }
    }
    ASSERT_NE(keys, nullptr) << "the cell editor never stood on " << code << " column " << col;
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(keys, QString::fromStdString(text));
    QTest::keyClick(keys, Qt::Key_Return);
  }

  // The account's row in the grid's data (the draft's amount texts, "0" for none).
  static std::string amountOf(TExcel& sheet, const std::string& code, const std::string& field) {
    const std::vector<int> rows = rowsWith(sheet, "code", code);
    return rows.size() == 1 ? sheet.getLayuiFieldValueFromDataListRow(rows[0], field) : "?";
  }

  // A cell of the customers' pop-up grid edited with keys: clicked, typed, Enter.
  void typeAuxCell(TForm1& form, TExcel& grid, int row, int col, const std::string& text) {
    QWidget* keys = openAuxEditor(form, row, col);
    ASSERT_NE(keys, nullptr) << "the editor never stood on row " << row << " column " << col;
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(keys, QString::fromStdString(text));
    QTest::keyClick(keys, Qt::Key_Return);
    const int shown = row - 1 - grid.getLayuiHeaderRowCount();
    // Every key reaches the page's lines through the draw and a page event: a click before the
    // last has arrived finds the amount still short.
    ASSERT_TRUE(PumpUntil([&] { return grid.getLayuiFieldValueFromShowListRow(shown, "d2", "") == text; }, 10000))
        << "row " << row << " never took " << text << ": " << grid.getLayuiFieldValueFromShowListRow(shown, "d2", "");
  }
  // The grid's editor opened on a cell by a click; the keyboard's widget, or null.
  QWidget* openAuxEditor(TForm1& form, int row, int col) {
    const std::string cell = "excel_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
    for (int attempt = 0; attempt < 3; ++attempt) {
      ClickRegion(form, cell);
      if (HasFatalFailure()) return nullptr;
      if (PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(row, col); }, 4000)) {
        PumpEvents(300);
        return QApplication::focusWidget();
      }
    }
    return nullptr;
  }
  // The customer column's picker opened on the row and walked down with the arrow key until the
  // customer is highlighted, then taken with Enter.
  void pickCustomer(TForm1& form, TExcel& grid, int row, int customer) {
    const std::string cell = "excel_excel_cell_" + std::to_string(row) + "_1";
    std::string vcl;
    for (int attempt = 0; attempt < 3 && !pagePickerShowing(vcl); ++attempt) {
      ClickRegion(form, cell);
      if (HasFatalFailure()) return;
      PumpUntil([&] { return pagePickerShowing(vcl); }, 4000);
    }
    ASSERT_TRUE(pagePickerShowing(vcl)) << "no picker for the customers";
    // The customer's row of the open picker, clicked.
    std::string item;
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (const THtmlVcl& v : g_htmlVcls->ToArray())
            if (v.vclClassify == hvc_list_item && v.value[1] == std::to_string(customer)) item = v.ID;
          return !item.empty();
        },
        10000))
        << "the picker never listed customer " << customer;
    ClickRegion(form, item);
    ASSERT_TRUE(PumpUntil([&] { return !rowsWith(grid, "customer_id", std::to_string(customer)).empty(); }, 10000))
        << "the customer was never chosen";
  }

  // The texts an element and everything under it show, in document order.
  static void collectShown(const TDom& from, std::string& out, int depth = 0) {
    if (!from.notNull() || depth > 16) return;
    if (const std::string text = from.getHtmlText(true); !text.empty()) out += text + "\n";
    for (const TDom& child : g_domTree.childDomsInSnapshot(from.base.ID)) collectShown(child, out, depth + 1);
  }
  static std::string shownText(const std::string& id) {
    std::string out;
    collectShown(g_domTree.getDomInSnapshot(id, true), out);
    return out;
  }
  // The workbook handed to the page by its open dialog and read with 导入; the page's state.
  void importWorkbook(TForm1& form, const std::string& workbook) {
    ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("sheetfile_file_icobutton").ID.empty(); }, 10000))
        << "the workbook input has no button for the open dialog";
    g_pageModelHooks.fileDialog = [workbook](bool, const std::string&, const std::string&, const std::string&,
                                             std::string& fileName) {
      fileName = workbook;
      return true;
    };
    ClickRegion(form, "sheetfile_file_icobutton");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("sheetfile") == workbook; }, 10000))
        << DemoInputValue("sheetfile");
    ClickElement(form, "importbtn");
    ASSERT_TRUE(PumpUntil([] { return !CurPageData("parsed").empty(); }, 30000)) << DemoTextOf("status");
  }

  // 试算平衡并保存 clicked; waits for the page to hear how it went.
  void Save(TForm1& form) {
    ClickElement(form, "savebtn");
    ASSERT_TRUE(PumpUntil([] { return !CurPageData("saved").empty(); }, 20000)) << "the save never came back";
  }
};

// Openings already used in the books are shown and not changed: once the year's first month is
// closed, or when the year was opened by the year end of the one before. The page says why
// before anything is sent; no cell takes typing and no button sends.
TEST_F(DemoOpeningTest, OpeningsInUseAreReadOnlyAndThePageSaysWhy) {
  struct TCase {
    const char* name;
    bool reopen;        // 2024's closes undone, the work month January
    const char* begin;  // the book's first day
    const char* why;
  };
  const TCase cases[] = {
      {"first-month-closed", false, "2024-01-01", "已有结账的月份"},
      {"opened-by-year-end", true, "2023-01-01", "由上年年末结账结转而来"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartDemo()) << "the demo server did not start";
    if (c.reopen) {
      // 2024's months open again, the year before still closed into it.
      for (int m = 1; m <= 6; ++m)
        demo_->Send("row 65 1 2024 I" + std::to_string(m) + "|E" + std::to_string(7000 + m) + "|month:" +
                    std::to_string(m) + "|status:0");
      demo_->Send("member 1 1 1 " + std::string(c.begin) + " 2024 1 " + kDemoBookName);
      DemoCommand("posts");
    }
    if (HasFatalFailure()) return;
    std::unique_ptr<TForm1> form;
    std::shared_ptr<TExcel> sheet = OpenOpenings(form);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash));
    EXPECT_NE(CurPageData("locked").find(c.why), std::string::npos) << CurPageData("locked");
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("hint") == CurPageData("locked"); }, 5000)) << DemoTextOf("hint");
    // A click on an amount opens no editor.
    const std::vector<int> shown = shownWith(*sheet, "code", "1001");
    ASSERT_EQ(shown.size(), 1u);
    const int row = shown[0] + 1 + sheet->getLayuiHeaderRowCount();
    ClickRegion(*form, "excel_excel_cell_" + std::to_string(row) + "_3");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(PumpUntil([] { return pageOverlayIsShowing(); }, 2000)) << "an editor opened on a read-only sheet";
    // 修改 and the save are refused with the reason; the server hears nothing.
    TypeInto(*form, "code", "1001");
    TypeInto(*form, "debit", "5100");
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "setbtn");
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == CurPageData("locked"); }, 5000)) << DemoTextOf("status");
    EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash));
    ClickElement(*form, "savebtn");
    PumpEvents(1000);
    EXPECT_EQ(DemoTextOf("status"), CurPageData("locked"));
    EXPECT_TRUE(DemoLines("beginsave").empty());
    EXPECT_EQ(openings()["1001"], std::make_pair(kCash, int64_t(0)));
    GrabStep(*form, std::string("read-only-") + c.name);
    sheet.reset();
    QuitProgramAndDemo(form);
  }
}

TEST_F(DemoOpeningTest, TypedAmountsAreTotalledInMoneyFormRefusedUnbalancedAndKeptOnceBalanced) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  OpenSampleOpenings();  // the test changes the sample book's openings
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> sheet = OpenOpenings(form);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(CurPageData("ready"), "1/");
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash));
  const std::string both = money(kSides, true);
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("trialtext") == "借方合计 " + both + "    贷方合计 " + both + "    试算平衡"; },
                        5000))
      << DemoTextOf("trialtext");
  grabAndCheck(*form, "openings", "excel");

  // A word is no amount: refused on the page, cash keeps its amount.
  TypeInto(*form, "code", "1001");
  TypeInto(*form, "debit", "12a");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "setbtn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("不是金额") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash));

  // Cash raised alone: the totals follow in the money form, the save is refused with the trial
  // balance's difference and nothing reaches the server.
  TypeIntoCell(*form, *sheet, "1001", 3, "5,100");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("balanced") == "0"; }, 10000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return amountOf(*sheet, "1001", "d2") == money(kCash + 10000); }, 10000))
      << amountOf(*sheet, "1001", "d2") << " " << DemoTextOf("status");
  const std::string unbalanced = "借方合计 " + money(kSides + 10000, true) + "    贷方合计 " + both + "    试算不平衡";
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("trialtext") == unbalanced; }, 5000)) << DemoTextOf("trialtext");
  Save(*form);
  EXPECT_NE(CurPageData("saved").find("借方合计-贷方合计  差额:100.00"), std::string::npos) << CurPageData("saved");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("差额:100.00") != std::string::npos; }, 5000))
      << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("status").find('<'), std::string::npos) << DemoTextOf("status");
  // The account types the server sends name them and give their sides: 权益 is on the credit side.
  for (const char* type : {"资产  余额(借方)", "负债  余额(贷方)", "权益  余额(贷方)"})
    EXPECT_NE(DemoTextOf("status").find(type), std::string::npos) << type << " in " << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("status").find("科目类型"), std::string::npos) << DemoTextOf("status");
  GrabStep(*form, "unbalanced");

  // Accumulated depreciation raised as much: balanced, and the server keeps both.
  TypeIntoCell(*form, *sheet, "1602", 4, "30100.00");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("balanced") == "1"; }, 10000)) << DemoTextOf("status");
  const std::string balanced = "借方合计 " + money(kSides + 10000, true) + "    贷方合计 " +
                               money(kSides + 10000, true) + "    试算平衡";
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("trialtext") == balanced; }, 5000)) << DemoTextOf("trialtext");
  Save(*form);
  ASSERT_FALSE(WaitForDemo("beginsave book=1 year=2024").empty()) << CurPageData("saved");
  EXPECT_EQ(DemoLines("beginsave refused").size(), 0u);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "已保存"; }, 5000))
      << DemoTextOf("status") << " saved=" << CurPageData("saved");
  std::map<std::string, std::pair<int64_t, int64_t>> kept = openings();
  EXPECT_EQ(kept["1001"], std::make_pair(kCash + 10000, int64_t(0)));
  EXPECT_EQ(kept["1602"], std::make_pair(int64_t(0), kDepreciation + 10000));
  EXPECT_EQ(kept.size(), 11u);
  GrabStep(*form, "saved");
  sheet.reset();
  form.reset();
}

TEST_F(DemoOpeningTest, ACustomersShareOfTheReceivableIsKeptFromItsOwnPage) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  OpenSampleOpenings();  // the test changes the sample book's openings
  // The sample's receivable of 80,000.00: 30,000.00 from customer 201 and 50,000.00 from 202.
  ASSERT_EQ(lines()[202], std::make_pair(int64_t(5000000), int64_t(0)));
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> sheet = OpenOpenings(form);
  ASSERT_NE(sheet, nullptr);

  // The receivable takes no amount typed straight in: its customers carry it.
  TypeIntoCell(*form, *sheet, "1122", 3, "1");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("辅助明细") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  EXPECT_EQ(amountOf(*sheet, "1122", "d2"), money(8000000));

  TypeInto(*form, "code", "1122");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "auxbtn");
  std::shared_ptr<TExcel> aux = WaitForPageGrid("beginaux.html", "excel");
  ASSERT_NE(aux, nullptr) << "the customers' page bound no grid: " << DemoTextOf("status");
  ASSERT_TRUE(WaitUntilDrawn(*form, "okbtn", kDemoGreen)) << "the customers' page was never drawn";
  ASSERT_TRUE(PumpUntil([&] { return aux->getLayuiDataListCount() == 2; }, 10000))
      << aux->getLayuiDataListCount() << " page=" << DemoCurPageName() << " pack=" << CurPageData("pack");
  ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("excel_excel_cell_3_2").ID.empty(); }, 10000))
      << "the customers' lines were never drawn";
  grabAndCheck(*form, "customers", "excel");

  // Customer 202 owes 10,000.00 less; 203 is chosen on a new line and owes those 10,000.00.
  ClickElement(*form, "addbtn");
  ASSERT_TRUE(PumpUntil([&] { return aux->getLayuiDataListCount() == 3; }, 10000));
  const int header = aux->getLayuiHeaderRowCount();
  const std::vector<int> c02 = rowsWith(*aux, "customer_id", "202");
  ASSERT_EQ(c02.size(), 1u);
  typeAuxCell(*form, *aux, c02[0] + 1 + header, 2, "40000");
  ASSERT_FALSE(HasFatalFailure());
  pickCustomer(*form, *aux, 3 + header, 203);
  ASSERT_FALSE(HasFatalFailure());
  typeAuxCell(*form, *aux, 3 + header, 2, "10000");
  ASSERT_FALSE(HasFatalFailure());
  grabAndCheck(*form, "customers-typed", "excel");
  ClickElement(*form, "okbtn");
  // Back on the opening balances, which take the draft as the customers' page left it.
  ASSERT_TRUE(PumpUntil(
      [] {
        return DemoCurPageName() == "blanace.html" && CurPageData("skip_balance_init") == "1" &&
               CurPageData("filled") != "0";
      },
      20000))
      << DemoCurPageName() << " " << CurPageData("note") << " skip=" << CurPageData("skip_balance_init");
  ASSERT_TRUE(WaitUntilDrawn(*form, "savebtn", kDemoGreen));
  sheet.reset();
  ASSERT_TRUE(PumpUntil(
      [&] {
        sheet = WaitForPageGrid("blanace.html", "excel", 500);
        return sheet && amountOf(*sheet, "1122", "d2") == money(8000000);
      },
      20000))
      << "the receivable is no longer its customers' sum";
  EXPECT_TRUE(PumpUntil([] { return CurPageData("balanced") == "1"; }, 10000)) << DemoTextOf("trialtext");
  GrabStep(*form, "back-with-customers");
  Save(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(WaitForDemo("beginsave book=1 year=2024").empty())
      << CurPageData("saved") << " status=" << DemoTextOf("status");
  const std::map<int, std::pair<int64_t, int64_t>> kept = lines();
  EXPECT_EQ(kept, (std::map<int, std::pair<int64_t, int64_t>>{{201, {3000000, 0}},
                                                               {202, {4000000, 0}},
                                                               {203, {1000000, 0}},
                                                               {301, {0, 2500000}},
                                                               {303, {0, 3000000}}}));
  EXPECT_EQ(openings()["1122"], std::make_pair(int64_t(8000000), int64_t(0)));
  GrabStep(*form, "customers-saved");
  aux.reset();
  sheet.reset();
  form.reset();
}

TEST_F(DemoOpeningTest, AnUnsavedEditOutlivesARestartOfTheProgramAsALocalDraft) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // A book still in its first month: only then is a local draft kept.
  OpenSampleOpenings();
  demo_->Send("member 1 1 1 2024-01-01 2024 1 " + std::string(kDemoBookName));
  demo_->Send("posts");
  ASSERT_NE(WaitForDemo("posts "), "");
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> sheet = OpenOpenings(form);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(CurPageData("can_edit"), "1");
  EXPECT_EQ(CurPageData("local"), "0");
  TypeIntoCell(*form, *sheet, "1001", 3, "5200");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return amountOf(*sheet, "1001", "d2") == money(kCash + 20000); }, 10000))
      << DemoTextOf("status");
  sheet.reset();

  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo()) << "the demo server did not start again";
  sheet = OpenOpenings(form);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash));  // the server never had the edit
  EXPECT_EQ(CurPageData("local"), "1");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("draftbtn") == "block"; }, 10000)) << DemoDisplayOf("draftbtn");
  ASSERT_TRUE(WaitUntilDrawn(*form, "draftbtn", kDemoGreen));
  GrabStep(*form, "draft-offered");
  ClickElement(*form, "draftbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("local") == "used"; }, 10000)) << DemoTextOf("status");
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash + 20000));
  EXPECT_EQ(CurPageData("balanced"), "0");
  EXPECT_EQ(openings()["1001"], std::make_pair(kCash, int64_t(0)));
  GrabStep(*form, "draft-used");
  sheet.reset();
  form.reset();
}

// A workbook the import refuses says why on the page, whole: the row it could not place with its
// reason and the balance it then misses, not two lines cut off. Openings typed and not saved
// are not left without a question: 留下 stays, 不保存，离开 keeps them as the local draft that the
// page offers when it opens again.
TEST_F(DemoOpeningTest, ARefusedWorkbookSaysWhyInFullAndUnsavedOpeningsAreNotLeftUnasked) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no Python with openpyxl";
  TTempDir dir;
  const std::string workbook = dir.file("期初余额.xlsx");
  // 2241 is no account of the sample book: the row is not filled into another code.
  std::string error;
  ASSERT_TRUE(MakeWorkbook(workbook, {TSheetSpec("期初", "科目名称,期初借方,期初贷方\n"
                                                       "1001 库存现金,6000,\n"
                                                       "2241 其他应付款,,1000\n"
                                                       "4001 实收资本,,5000\n")},
                           &error))
      << error;
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // A book still in its first month: only then is a local draft kept.
  OpenSampleOpenings();
  demo_->Send("member 1 1 1 2024-01-01 2024 1 " + std::string(kDemoBookName));
  demo_->Send("posts");
  ASSERT_NE(WaitForDemo("posts "), "");
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> sheet = OpenOpenings(form);
  ASSERT_NE(sheet, nullptr);

  importWorkbook(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(CurPageData("parsed"), "ok");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("sheetnote") == "block"; }, 10000)) << DemoTextOf("status");
  // The note's lines are added to the tree with the next frame, which may come after its display.
  const std::vector<std::string> pieces = {"其他应付款", "未导入：账套中没有编码2241的科目，请先在科目表中新增它",
                                           "本表不能导入"};
  std::string note;
  PumpUntil([&] {
    note = shownText("sheetnote");
    for (const std::string& piece : pieces)
      if (note.find(piece) == std::string::npos) return false;
    return true;
  }, 10000);
  for (const std::string& piece : pieces)
    EXPECT_NE(note.find(piece), std::string::npos) << piece << " is not shown in:\n" << note;
  EXPECT_EQ(note.find("|ISSUES|"), std::string::npos) << note;
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("原因见表格上的说明") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  EXPECT_TRUE(WaitUntilDrawn(*form, "sheetnote_close", kDemoGreen));
  // The note's lines stand one under another, each as high as its wrapped text: they were
  // drawn over each other, so that only the last could be read.
  std::vector<std::string> overlaps;
  const auto noteLaidOut = [&] {
    overlaps.clear();
    float lastBottom = -1;
    for (const TDom& line : g_domTree.childDomsInSnapshot("sheetnote_text")) {
      const TDomStyleArea b = line.drawStyle.FShowArea;
      float widest = 0;
      const size_t rows =
          wrapTextLines(line.htmltext, line.drawStyle.FFont.size, false, line.drawStyle.FWorkArea.width, widest).size();
      if (b.height + 0.5f < float(rows) * line.drawStyle.FFont.size)
        overlaps.push_back(line.htmltext + ": " + std::to_string(int(b.height)) + " px for " + std::to_string(rows) + " lines");
      if (b.top + 0.5f < lastBottom) overlaps.push_back(line.htmltext + ": drawn over the line before");
      lastBottom = b.top + b.height;
    }
    return overlaps.empty();
  };
  EXPECT_TRUE(PumpUntil(noteLaidOut, 5000)) << overlaps.front();
  GrabStep(*form, "refused-workbook");
  ClickElement(*form, "sheetnote_close");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("sheetnote") == "none"; }, 10000));
  EXPECT_EQ(openings().count("2241"), 0u);

  TypeIntoCell(*form, *sheet, "1001", 3, "5200");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return amountOf(*sheet, "1001", "d2") == money(kCash + 20000); }, 10000))
      << DemoTextOf("status");
  // 返回 asks; 留下 keeps the page and the amount.
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("leave_box") == "block"; }, 10000)) << DemoCurPageName();
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_leave_save", kDemoGreen));
  EXPECT_NE(DemoTextOf("leave_text").find("未保存"), std::string::npos) << DemoTextOf("leave_text");
  EXPECT_NE(DemoTextOf("leave_text").find("本地草稿"), std::string::npos) << DemoTextOf("leave_text");
  GrabStep(*form, "leave-asked");
  ClickElement(*form, "b_leave_stay");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("leave_box") == "none"; }, 10000));
  PumpEvents(500);
  EXPECT_EQ(DemoCurPageName(), "blanace.html");
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash + 20000));
  // 不保存，离开: home, the server without the edit, and the edit offered on the next visit.
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("leave_box") == "block"; }, 10000));
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_leave_save", kDemoGreen));
  ClickElement(*form, "b_leave_go");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000))
      << DemoCurPageName() << " box=" << DemoDisplayOf("leave_box") << " changed=" << CurPageData("isChanged");
  EXPECT_EQ(openings()["1001"], std::make_pair(kCash, int64_t(0)));
  sheet.reset();
  OpenFromHome(*form, "m_opening", [] { return DemoCurPageName() == "blanace.html"; });
  ASSERT_FALSE(HasFatalFailure());
  sheet = WaitForPageGrid("blanace.html", "excel");
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("filled") != "0"; }, 30000)) << CurPageData("ready");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("local") == "1"; }, 10000)) << CurPageData("local");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("draftbtn") == "block"; }, 10000)) << DemoDisplayOf("draftbtn");
  ASSERT_TRUE(WaitUntilDrawn(*form, "draftbtn", kDemoGreen));
  ClickElement(*form, "draftbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("local") == "used"; }, 10000)) << DemoTextOf("status");
  sheet = WaitForPageGrid("blanace.html", "excel");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return amountOf(*sheet, "1001", "d2") == money(kCash + 20000); }, 10000))
      << amountOf(*sheet, "1001", "d2");
  sheet.reset();
  form.reset();
}

TEST_F(DemoOpeningTest, AnOpeningWorkbookChosenInTheOpenDialogIsAppliedAndSaved) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no Python with openpyxl";
  TTempDir dir;
  const std::string workbook = dir.file("期初余额.xlsx");
  // Every opening but those kept by customer, supplier or asset card (which balance with the
  // depreciation and retained earnings), with cash and capital raised by 1,000.00 each.
  std::string error;
  ASSERT_TRUE(MakeWorkbook(workbook, {TSheetSpec("期初", "科目名称,期初借方,期初贷方\n"
                                                       "1001 库存现金,6000,\n"
                                                       "1002010101 人民币户,300000,\n"
                                                       "100202 建设银行,120000,\n"
                                                       "1405 库存商品,100000,\n"
                                                       "221101 工资,,25000\n"
                                                       "4001 实收资本,,501000\n")},
                           &error))
      << error;
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> sheet;
  readWorkbookChosenInTheDialog(workbook, form, sheet);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("applybtn") == "block"; }, 10000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "applybtn", kDemoGreen));
  GrabStep(*form, "workbook-read");
  ClickElement(*form, "applybtn");
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("applied").empty(); }, 10000));
  // The accounts the sheet leaves out keep their openings, and the page says which.
  const std::string applied = CurPageData("applied");
  EXPECT_EQ(applied.rfind("/已填写到期初表，尚未保存。表里没有的科目保留了原来的期初：", 0), 0u) << applied;
  EXPECT_NE(applied.find("1122 应收账款 借80000.00"), std::string::npos) << applied;
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == applied.substr(1); }, 10000)) << DemoTextOf("status");
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(kCash + 100000));
  EXPECT_EQ(amountOf(*sheet, "4001", "d3"), money(kCapital + 100000));
  EXPECT_EQ(CurPageData("balanced"), "1") << DemoTextOf("trialtext");
  Save(*form);
  ASSERT_FALSE(WaitForDemo("beginsave book=1 year=2024").empty()) << CurPageData("saved");
  std::map<std::string, std::pair<int64_t, int64_t>> kept = openings();
  EXPECT_EQ(kept["1001"], std::make_pair(kCash + 100000, int64_t(0)));
  EXPECT_EQ(kept["4001"], std::make_pair(int64_t(0), kCapital + 100000));
  EXPECT_EQ(kept["1122"], std::make_pair(int64_t(8000000), int64_t(0)));
  GrabStep(*form, "workbook-saved");
  sheet.reset();
  form.reset();
}

// The sheet of a report: 221101 after 1405 is no child of 1405, "1,999.50" is an amount, and a
// cell holding only "-" is read as 0 with a note naming it. The page takes the sheet, says which
// cell it read as 0, fills each account's own amount and names the accounts the sheet left out.
TEST_F(DemoOpeningTest, ASheetWithCodesInTheirOwnColumnIsReadAsWritten) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no Python with openpyxl";
  TTempDir dir;
  const std::string workbook = dir.file("期初.xlsx");
  std::string error;
  ASSERT_TRUE(MakeWorkbook(workbook, {TSheetSpec("期初", "期初余额表\n科目编码,科目名称,期初借方,期初贷方\n"
                                                       "1001,库存现金,7000.5,-\n"
                                                       "1405,库存商品,\"1,999.50\",\n"
                                                       "221101,工资,,4000\n"
                                                       "4001,实收资本,,5000\n")},
                           &error))
      << error;
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> sheet;
  readWorkbookChosenInTheDialog(workbook, form, sheet);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("sheetnote") == "block"; }, 10000));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("sheetnote_title") == "表已读好，有几格按 0 读，请核对"; }, 10000))
      << DemoTextOf("sheetnote_title");
  EXPECT_TRUE(WaitUntilDrawn(*form, "sheetnote_close", kDemoGreen));
  GrabStep(*form, "dash-note");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("applybtn") == "block"; }, 10000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "applybtn", kDemoGreen));
  ClickElement(*form, "applybtn");
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("applied").empty(); }, 10000));
  EXPECT_NE(CurPageData("applied").find("表里没有的科目保留了原来的期初："), std::string::npos) << CurPageData("applied");
  EXPECT_EQ(amountOf(*sheet, "1001", "d2"), money(700050));
  EXPECT_EQ(amountOf(*sheet, "1405", "d2"), money(199950));
  EXPECT_EQ(amountOf(*sheet, "221101", "d3"), money(400000));
  // Filling the table closes the note over it.
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("sheetnote") == "none"; }, 10000));
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == CurPageData("applied").substr(1); }, 10000))
      << DemoTextOf("status");
  GrabStep(*form, "applied");
  sheet.reset();
  form.reset();
}

}  // namespace
