// The demo voucher page's entry grid as the way lines are entered: a memo, an account found by
// its code or by part of its name in the account picker, amounts moved on with Enter and Tab,
// lines inserted and removed, and the voucher saved with what the grid was given.
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "page/host/html_host.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_compact.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kMemo = "GRID-3L";  // ASCII: the test keyboard types nothing else

class DemoVoucherGridTest : public DemoVoucherTest {
 protected:
  // The grid's cell under the pointer, clicked as a user clicks it, until the cell editor stands
  // on it; the widget holding the keyboard then (null, with the test failed, when it never does).
  QWidget* clickCell(TForm1& form, int row, int col) {
    const std::string cell = "document_table_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
    // A grid redrawn for a new voucher registers its cells again.
    PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 10000);
    for (int click = 0; click < 3; ++click) {
      ClickRegion(form, cell);
      if (HasFatalFailure()) return nullptr;
      if (QWidget* focused = editorOn(row, col, 4000)) return focused;
    }
    ADD_FAILURE() << "the cell editor never stood on row " << row << " column " << col << ": " << WorkerVoucherText();
    return nullptr;
  }

  // The keyboard's widget once the cell editor stands on the cell; null after ms without.
  static QWidget* editorOn(int row, int col, int ms = 10000) {
    if (!PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(row, col); }, ms)) return nullptr;
    // What the start of the edit queued (the model's text, its select-all) runs before the keys.
    PumpEvents(300);
    return QApplication::focusWidget();
  }

  // What the cell editor holds now ("" without one).
  static std::string editorText() {
    const auto& text = g_pageModelHooks.edit.getText;
    return pageOverlayIsShowing() && text ? text() : std::string();
  }

  // The voucher page on a new voucher with its grid taken; null (with the test failed) without.
  std::unique_ptr<TForm1> openNewVoucher() {
    std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
    if (!form || HasFailure()) return nullptr;
    form_ = form.get();
    StartNewVoucher(*form);
    if (HasFatalFailure() || !takeGrid()) return nullptr;
    return form;
  }

  // The account stopped on the server, before the program signs in; false when it is not in the book.
  bool stopOnServer(const std::string& code) {
    const int id = accountId(code);
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    for (const auto& t : state["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == id) {
            std::string text;
            std::stringstream fields(row["text"].get<std::string>());
            for (std::string f; std::getline(fields, f, '|');)
              if (!(f.size() >= 2 && f[0] == 'S' && f.find_first_not_of("0123456789", 1) == std::string::npos))
                text += f + "|";
            DemoCommand("row 60 " + std::to_string(t[1].get<int>()) + " " + std::to_string(t[2].get<int>()) + " " + text +
                        "S1");
            return true;
          }
    return false;
  }

  // A new voucher whose line 1 is 1001 with a debit of 300, typed with keys alone; the editor
  // then stands on line 2's memo. Null, with the test failed, when it does not get there.
  std::unique_ptr<TForm1> openWithCashLine() {
    std::unique_ptr<TForm1> form = openNewVoucher();
    if (!form) return nullptr;
    const int cash = accountId("1001");
    EXPECT_GT(cash, 0);
    if (cash <= 0) return nullptr;
    typeFirstLine(cash, "1001", "300", 30000);
    return HasFatalFailure() ? nullptr : std::move(form);
  }

  // Line 1's memo typed and left with Tab; the keyboard's widget once the editor stands on the
  // line's account cell (null, with the test failed, when it does not get there).
  QWidget* typeMemoThenTab() {
    QWidget* keys = clickCell(*form_, header_ + 1, memo_);
    if (!keys) return nullptr;
    QTest::keyClicks(keys, kMemo);
    QTest::keyClick(keys, Qt::Key_Tab);
    return movedTo(header_ + 1, code_, "Tab from the memo");
  }

  // Line 1 typed with keys alone: the memo, Tab, the account by its code, Enter, the debit,
  // Enter; the editor then stands on line 2's memo.
  void typeFirstLine(int account, const std::string& code, const std::string& debit, int64_t cents) {
    const int header = header_;
    QWidget* keys = typeMemoThenTab();
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, QString::fromStdString(code));
    ASSERT_TRUE(pickerHighlights(account)) << "the picker never offered " << code << " for its code";
    QTest::keyClick(keys, Qt::Key_Return);
    ASSERT_NE(keys = movedTo(header + 1, 3, "Enter on the account"), nullptr);
    QTest::keyClicks(keys, QString::fromStdString(debit));
    QTest::keyClick(keys, Qt::Key_Return);
    ASSERT_TRUE(workerLineIs(0, account, cents, 0)) << WorkerVoucherText();
    ASSERT_NE(movedTo(header + 2, 1, "Enter on the debit"), nullptr);
  }

  // The editor moves on to the cell after a key: fails the test when it does not.
  QWidget* movedTo(int row, int col, const std::string& after) {
    QWidget* focused = editorOn(row, col);
    EXPECT_NE(focused, nullptr) << after << ": the editor did not move to row " << row << " column " << col << ": "
                                << WorkerVoucherText();
    return focused;
  }

  // The account picker highlights the account once what was typed has filtered it.
  static bool pickerHighlights(int account) {
    return PumpUntil(
        [account] {
          std::string vcl, text;
          int32_t id = 0;
          const auto& highlight = g_pageModelHooks.picker.getShowIndexValue;
          return pagePickerShowing(vcl) && highlight && highlight(id, text) && id == account;
        },
        10000);
  }

  // Text committed by an input method into the cell editor, as a user's input method ends a word;
  // the test keyboard itself types ASCII only.
  static void commitTyped(QWidget* focused, const std::string& text) {
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(text));
    QApplication::sendEvent(focused, &commit);
    QTest::keyClick(focused, Qt::Key_End);
  }

  // The worker's line at an index: its account's id and its two amounts.
  struct TWorkerLine {
    int32_t account = 0;
    int64_t debit = 0, credit = 0;
  };
  static TWorkerLine workerLine(int32_t index) {
    TDocumentTHread* worker = g_documentThread.load();
    TDocumentTHread::TDocGuard g(*worker);
    const PTFenLu line = worker->FDocumentData.fenLuAt(index);
    TCashData* cache = g_cashData.load();
    if (!line || !cache) return {};
    return {line->b.code_sn != 0 ? cache->ClientSN2Id(cs_ac_code, line->b.code_sn) : 0, line->b.money_64_J,
            line->b.money_64_D};
  }
  static bool workerLineIs(int32_t index, int32_t account, int64_t debit, int64_t credit) {
    return PumpUntil(
        [=] {
          const TWorkerLine l = workerLine(index);
          return l.account == account && l.debit == debit && l.credit == credit;
        },
        20000);
  }

  // The lines of the stored vouchers holding the memo, accounts named by id.
  std::vector<std::vector<TStoredLine>> storedLines(const std::string& memo) {
    std::map<int64_t, int64_t> idOfSerial;
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    for (const auto& t : state["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3]) idOfSerial[row["sn"].get<int64_t>()] = row["id"].get<int64_t>();
    std::vector<std::vector<TStoredLine>> out = StoredLinesOf(StoredVoucherRows(memo));
    for (std::vector<TStoredLine>& lines : out)
      for (TStoredLine& l : lines)
        if (l.bySerial) l.account = idOfSerial[l.account];
    return out;
  }

  // The entry grid of the page and its column numbers, once the page has set it up and drawn
  // its header and first line; false (with the test failed) without it.
  bool takeGrid() {
    grid_ = ExcelManager()->getExcel("", "document_table");
    EXPECT_NE(grid_, nullptr) << "the page has no entry grid";
    if (!grid_) return false;
    const bool drawn = PumpUntil(
        [this] {
          const int header = grid_->getLayuiHeaderRowCount();
          return header > 0 && grid_->getLayuiColByFieldName("d_money_d") > 0 &&
                 !g_htmlVcls->getHtmlVcl("document_table_excel_cell_" + std::to_string(header + 1) + "_1").ID.empty();
        },
        20000);
    EXPECT_TRUE(drawn) << "the grid's first line was never drawn";
    if (!drawn) return false;
    header_ = grid_->getLayuiHeaderRowCount();
    memo_ = grid_->getLayuiColByFieldName("d_memo");
    code_ = grid_->getLayuiColByFieldName("d_code");
    debit_ = grid_->getLayuiColByFieldName("d_money_j");
    credit_ = grid_->getLayuiColByFieldName("d_money_d");
    EXPECT_EQ(std::vector<int>({memo_, code_, debit_, credit_}), std::vector<int>({1, 2, 3, 4}));
    return !HasFailure();
  }
  std::string cellText(int row, int col) { return grid_->getCellValue(row, col); }

  std::shared_ptr<TExcel> grid_;
  int header_ = 0, memo_ = 0, code_ = 0, debit_ = 0, credit_ = 0;
  TForm1* form_ = nullptr;
};

// Coming from the home page, the voucher page stands on a new voucher, as after "新增": its word,
// number and date are shown and its grid takes a line, no click on "新增" needed.
TEST_F(DemoVoucherGridTest, ThePageOpensOnANewVoucherThatTakesLines) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  form_ = form.get();
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_NE(worker, nullptr);
  const bool isNew = PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->getEditModelStatus() && worker->FDocumentData.id == 0 && DemoInputValue("d_sn_2") == "[未编号]" &&
               !DemoInputValue("d_sn_1").empty() && DemoInputValue("d_date").rfind("2024", 0) == 0;
      },
      20000);
  GrabStep(*form, "opened");
  ASSERT_TRUE(isNew) << "d_sn_1=" << DemoInputValue("d_sn_1") << " d_date=" << DemoInputValue("d_date") << " "
                     << WorkerVoucherText();
  ASSERT_TRUE(takeGrid());
  ASSERT_NE(typeMemoThenTab(), nullptr);
  ASSERT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const PTFenLu first = worker->FDocumentData.fenLuAt(0);
        return first && first->memo == kMemo;
      },
      20000))
      << WorkerVoucherText();
  form.reset();
}

// An account cell left without an account stays empty, whichever road writes it: here the
// cell the editor left, which the page hands back to the worker.
TEST_F(DemoVoucherGridTest, AnAccountCellLeftWithoutAnAccountStaysEmpty) {
  std::unique_ptr<TForm1> form = openNewVoucher();
  ASSERT_TRUE(form);
  ASSERT_NE(typeMemoThenTab(), nullptr);
  GrabStep(*form, "on-the-account");
  ASSERT_NE(clickCell(*form, header_ + 1, memo_), nullptr);
  // What the leaving wrote has reached the grid by now.
  PumpEvents(1500);
  GrabStep(*form, "account-left-empty");
  EXPECT_EQ(cellText(header_ + 1, code_), "");
  EXPECT_EQ(cellText(header_ + 1, memo_), kMemo);
  EXPECT_TRUE(workerLineIs(0, 0, 0, 0)) << WorkerVoucherText();
  form.reset();
}

// An account a line cannot take, typed into the account cell and left with Enter or Tab, is
// refused there naming its code and name, in the line form's words: the caret stays on what was
// typed, the line takes no account. Typing on clears the word; a leaf in use is then taken.
TEST_F(DemoVoucherGridTest, AnAccountRefusedInTheCellIsNamedAndTheCaretStaysOnIt) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  ASSERT_TRUE(stopOnServer("1001")) << "1001 is not in the book";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  form_ = form.get();
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(takeGrid());
  const int header = header_;
  QWidget* keys = typeMemoThenTab();
  ASSERT_NE(keys, nullptr);

  const struct {
    const char* typed;
    Qt::Key leave;
    const char* refusal;
  } cases[] = {
      {"1001", Qt::Key_Tab, "1001 库存现金 科目已停用"},
      {"1001", Qt::Key_Return, "1001 库存现金 科目已停用"},
      {"1002", Qt::Key_Tab, "1002 银行存款 有下级科目，请选末级科目"},
      {"1002", Qt::Key_Return, "1002 银行存款 有下级科目，请选末级科目"},
      {"987", Qt::Key_Tab, "没有这个科目：987"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.leave == Qt::Key_Tab ? " Tab" : " Enter"));
    QTest::keyClicks(keys, c.typed);
    ASSERT_TRUE(PumpUntil([&] { return editorText() == c.typed; }, 5000)) << "the editor holds " << editorText();
    PumpEvents(300);  // the picker has filtered by what was typed
    QTest::keyClick(keys, c.leave);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == c.refusal; }, 10000)) << DemoTextOf("d_note");
    PumpEvents(500);
    GrabStep(*form, std::string("refused-") + c.typed);
    EXPECT_TRUE(pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 1, code_))
        << "the caret left the refused account";
    EXPECT_EQ(editorText(), c.typed) << "what was typed is gone";
    EXPECT_TRUE(workerLineIs(0, 0, 0, 0)) << WorkerVoucherText();
    // Typing on takes the word away.
    keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    QTest::keyClick(keys, Qt::Key_End);
    for (size_t i = 0; i < std::string(c.typed).size(); ++i) QTest::keyClick(keys, Qt::Key_Backspace);
    EXPECT_TRUE(PumpUntil([] { return editorText().empty() && DemoTextOf("d_note").empty(); }, 5000))
        << "editor " << editorText() << ", note " << DemoTextOf("d_note");
  }
  const int leaf = accountId("1002010101");
  ASSERT_GT(leaf, 0);
  QTest::keyClicks(keys, "1002010101");
  ASSERT_TRUE(pickerHighlights(leaf)) << "the picker never offered 1002010101";
  QTest::keyClick(keys, Qt::Key_Tab);
  EXPECT_NE(movedTo(header + 1, debit_, "Tab on a leaf in use"), nullptr);
  EXPECT_TRUE(workerLineIs(0, leaf, 0, 0)) << WorkerVoucherText();
  EXPECT_EQ(DemoTextOf("d_note"), "");
  form.reset();
}

// A typed amount is shown in the grid's money form as soon as the editor has left its cell, as
// a voucher drawn again shows it.
TEST_F(DemoVoucherGridTest, ATypedAmountShowsInTheMoneyFormOnceCommitted) {
  std::unique_ptr<TForm1> form = openNewVoucher();
  ASSERT_TRUE(form);
  const int cash = accountId("1001");
  ASSERT_GT(cash, 0);
  QWidget* keys = typeMemoThenTab();
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "1001");
  ASSERT_TRUE(pickerHighlights(cash)) << "the picker never offered 1001 for its code";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header_ + 1, debit_, "Enter on the account"), nullptr);
  QTest::keyClicks(keys, "5000");
  ASSERT_TRUE(workerLineIs(0, cash, 500000, 0)) << WorkerVoucherText();
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(movedTo(header_ + 2, memo_, "Enter on the debit"), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return cellText(header_ + 1, debit_) == "5,000.00"; }, 5000))
      << "the debit cell shows " << cellText(header_ + 1, debit_);
  EXPECT_EQ(cellText(header_ + 1, credit_), "");
  GrabStep(*form, "amount-committed");
  form.reset();
}

// "100元" left with Tab is an amount of 100, read as every amount of the program is read, and
// shown in the money form: never an empty cell and a line without an amount.
TEST_F(DemoVoucherGridTest, AnAmountWrittenWithYuanIsTakenAsItsFigure) {
  std::unique_ptr<TForm1> form = openNewVoucher();
  ASSERT_TRUE(form);
  const int cash = accountId("1001");
  ASSERT_GT(cash, 0);
  QWidget* keys = typeMemoThenTab();
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "1001");
  ASSERT_TRUE(pickerHighlights(cash)) << "the picker never offered 1001 for its code";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header_ + 1, debit_, "Enter on the account"), nullptr);
  commitTyped(keys, "100元");
  EXPECT_TRUE(PumpUntil([] { return editorText() == "100元"; }, 5000)) << "the editor holds " << editorText();
  QTest::keyClick(keys, Qt::Key_Tab);
  ASSERT_TRUE(workerLineIs(0, cash, 10000, 0)) << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([&] { return !pageOverlayIsEditingExcelCell(header_ + 1, debit_); }, 10000))
      << "Tab left the editor on the debit: " << DemoTextOf("d_note");
  EXPECT_TRUE(PumpUntil([&] { return cellText(header_ + 1, debit_) == "100.00"; }, 5000))
      << "the debit cell shows " << cellText(header_ + 1, debit_);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_total_J") == "100.00"; }, 10000)) << DemoTextOf("d_total_J");
  EXPECT_EQ(DemoTextOf("d_note").find("无法识别"), std::string::npos) << DemoTextOf("d_note");
  form.reset();
}

TEST_F(DemoVoucherGridTest, AThreeLineVoucherTypedIntoTheGridLosesItsMiddleLineAndIsSavedBalanced) {
  std::unique_ptr<TForm1> form = openNewVoucher();
  ASSERT_TRUE(form);
  const int header = header_, memo = memo_, code = code_, debit = debit_, credit = credit_;
  const int cash = accountId("1001"), bank = accountId("1002010101"), sales = accountId("6001");
  ASSERT_GT(cash * bank * sales, 0);

  // Line 1: the memo, Tab to the account, its code, Enter to the debit, the amount, Enter.
  QWidget* keys = typeMemoThenTab();
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "1001");
  ASSERT_TRUE(pickerHighlights(cash)) << "the picker never offered 1001 for its code";
  GrabStep(*form, "code-typed");
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 1, debit, "Enter on the account"), nullptr);
  QTest::keyClicks(keys, "300");
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_TRUE(workerLineIs(0, cash, 30000, 0)) << WorkerVoucherText();

  // Line 2 starts on its memo, carried down; its account by code; the balancing amount that
  // comes into its credit is typed over.
  ASSERT_NE(keys = movedTo(header + 2, memo, "Enter on the debit"), nullptr);
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, code, "Enter on the memo"), nullptr);
  QTest::keyClicks(keys, "1002010101");
  ASSERT_TRUE(pickerHighlights(bank)) << "the picker never offered 1002010101 for its code";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, credit, "Enter on the account"), nullptr);
  QTest::keyClicks(keys, "50");
  QTest::keyClick(keys, Qt::Key_Tab);
  ASSERT_TRUE(workerLineIs(1, bank, 0, 5000)) << WorkerVoucherText();

  // Line 3: its account by part of its name.
  ASSERT_NE(keys = movedTo(header + 3, memo, "Tab on the credit"), nullptr);
  QTest::keyClick(keys, Qt::Key_Tab);
  ASSERT_NE(keys = movedTo(header + 3, code, "Tab on the memo"), nullptr);
  commitTyped(keys, "主营");
  ASSERT_TRUE(pickerHighlights(sales)) << "the picker never offered 6001 主营业务收入 for part of its name";
  GrabStep(*form, "name-typed");
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 3, credit, "Enter on the account"), nullptr);
  QTest::keyClicks(keys, "300");
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_TRUE(workerLineIs(2, sales, 0, 30000)) << WorkerVoucherText();
  ASSERT_NE(movedTo(header + 4, memo, "Enter on the last credit"), nullptr);
  GrabStep(*form, "three-lines");

  // The middle line is chosen by a click into it and removed with the page's button.
  ASSERT_NE(clickCell(*form, header + 2, memo), nullptr);
  ClickElement(*form, "b_line_del");
  ASSERT_TRUE(workerLineIs(1, sales, 0, 30000)) << WorkerVoucherText();
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->FDocumentData.total_debit_side == 30000 && worker->FDocumentData.total_credit_side == 30000;
      },
      20000))
      << WorkerVoucherText();
  EXPECT_TRUE(workerLineIs(0, cash, 30000, 0)) << WorkerVoucherText();
  GrabStep(*form, "middle-removed");

  // A line inserted below the first comes empty between the two, and goes again.
  ASSERT_NE(clickCell(*form, header + 1, debit), nullptr);
  ClickElement(*form, "b_line_add");
  ASSERT_TRUE(workerLineIs(2, sales, 0, 30000)) << WorkerVoucherText();
  EXPECT_TRUE(workerLineIs(1, 0, 0, 0)) << WorkerVoucherText();
  EXPECT_TRUE(workerLineIs(0, cash, 30000, 0)) << WorkerVoucherText();
  ASSERT_NE(clickCell(*form, header + 2, debit), nullptr);
  ClickElement(*form, "b_line_del");
  ASSERT_TRUE(workerLineIs(1, sales, 0, 30000)) << WorkerVoucherText();
  EXPECT_TRUE(workerLineIs(0, cash, 30000, 0)) << WorkerVoucherText();

  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(kMemo).size() == 1; }, 30000)) << "the server never took it";
  GrabStep(*form, "saved");
  const std::vector<std::vector<TStoredLine>> stored = storedLines(kMemo);
  ASSERT_EQ(stored.size(), 1u);
  const std::vector<TStoredLine>& lines = stored[0];
  ASSERT_EQ(lines.size(), 2u) << DescribeStoredLines(lines);
  EXPECT_EQ(lines[0].account, cash) << DescribeStoredLines(lines);
  EXPECT_EQ(lines[0].side, 1) << DescribeStoredLines(lines);
  EXPECT_EQ(lines[0].amount, 30000) << DescribeStoredLines(lines);
  EXPECT_EQ(lines[1].account, sales) << DescribeStoredLines(lines);
  EXPECT_EQ(lines[1].side, 2) << DescribeStoredLines(lines);
  EXPECT_EQ(lines[1].amount, 30000) << DescribeStoredLines(lines);
  int64_t debits = 0, credits = 0;
  for (const TStoredLine& l : lines) {
    EXPECT_EQ(l.memo, kMemo) << DescribeStoredLines(lines);
    (l.side == 1 ? debits : credits) += l.amount;
  }
  EXPECT_EQ(debits, credits) << DescribeStoredLines(lines);
  form.reset();
}

// A click into a money cell of a line without amounts proposes the balancing amount, as Enter
// and Tab do; on a balanced voucher nothing is proposed.
TEST_F(DemoVoucherGridTest, AClickIntoAnEmptyMoneyCellProposesTheBalancingAmount) {
  std::unique_ptr<TForm1> form = openWithCashLine();
  ASSERT_TRUE(form);
  const int header = header_;

  ASSERT_NE(clickCell(*form, header + 2, 4), nullptr);
  EXPECT_TRUE(workerLineIs(1, 0, 0, 30000)) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil([] { return editorText() == "300.00"; }, 10000)) << "the editor holds " << editorText();
  GrabStep(*form, "credit-proposed");

  ASSERT_NE(clickCell(*form, header + 3, 3), nullptr);
  PumpEvents(500);
  EXPECT_TRUE(workerLineIs(2, 0, 0, 0)) << WorkerVoucherText();
  EXPECT_EQ(editorText(), "");
  form.reset();
}

// A save ends the edit that runs when it is asked for, not the one the user begins while it
// runs: the memo of the next line, clicked into at once, keeps every key typed before and after
// the save has finished.
TEST_F(DemoVoucherGridTest, KeysTypedIntoTheNextMemoWhileTheVoucherIsSavedAllStayThere) {
  std::unique_ptr<TForm1> form = openWithCashLine();
  ASSERT_TRUE(form);
  const int header = header_;
  const int sales = accountId("6001");
  ASSERT_GT(sales, 0);
  // Line 2: the memo carried down, the account by its code, the balancing credit taken.
  QWidget* keys = QApplication::focusWidget();
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, 2, "Enter on the memo"), nullptr);
  QTest::keyClicks(keys, "6001");
  ASSERT_TRUE(pickerHighlights(sales)) << "the picker never offered 6001 for its code";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_TRUE(workerLineIs(1, sales, 0, 30000)) << WorkerVoucherText();
  ASSERT_NE(movedTo(header + 2, 4, "Enter on the account"), nullptr);

  // Saved, and at once into the memo of line 3 with one click, as a user clicks. The worker is
  // held meanwhile (busy with something before the save), so that the edit of the click and
  // its first keys come before the save's end of editing, as they may for a user.
  {
    TDocumentTHread::TDocGuard busy(*g_documentThread.load());
    ClickElement(*form, "b_save");
    ClickRegion(*form, "document_table_excel_cell_" + std::to_string(header + 3) + "_1");
    ASSERT_TRUE(
        PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 3, 1); }, 10000))
        << "the click never opened the memo";
    PumpEvents(300);  // what the start of the edit queued (its select-all among it) runs before the keys
    QTest::keyClicks(QApplication::focusWidget(), "AB");
    EXPECT_NE(CurPageData("saved"), "0");
  }
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << WorkerVoucherText();
  PumpEvents(500);  // whatever the save queued for the main thread has run
  QTest::keyClicks(QApplication::focusWidget(), "CD");
  PumpEvents(200);
  GrabStep(*form, "typed-after-save");
  EXPECT_TRUE(pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 3, 1))
      << "the memo's editor was closed under the keys";
  EXPECT_EQ(editorText(), "ABCD");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(kMemo).size() == 1; }, 30000)) << "the server never took it";
  form.reset();
}

// Enter on line 2's memo, and a click into line 1's memo before the worker has taken the key:
// the key neither moves the editor out of the clicked cell nor gives line 2 what is typed there.
TEST_F(DemoVoucherGridTest, AClickBeforeTheWorkerTookAnEnterKeepsTheEditorAndItsKeys) {
  std::unique_ptr<TForm1> form = openWithCashLine();
  ASSERT_TRUE(form);
  const int header = header_;
  QWidget* keys = QApplication::focusWidget();
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "M2");
  {
    TDocumentTHread::TDocGuard busy(*g_documentThread.load());
    QTest::keyClick(keys, Qt::Key_Return);
    ClickRegion(*form, "document_table_excel_cell_" + std::to_string(header + 1) + "_1");
    ASSERT_TRUE(
        PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 1, 1); }, 10000))
        << "the click never opened line 1's memo";
    PumpEvents(300);
    QTest::keyClicks(QApplication::focusWidget(), "XY");
  }
  PumpEvents(1000);  // the key and the click have reached the worker and whatever they queued has run
  QTest::keyClicks(QApplication::focusWidget(), "Z");
  PumpEvents(200);
  EXPECT_TRUE(pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 1, 1))
      << "the Enter taken late moved the editor out of the clicked cell";
  EXPECT_EQ(editorText(), "XYZ");
  EXPECT_TRUE(PumpUntil(
      [] {
        TDocumentTHread::TDocGuard g(*g_documentThread.load());
        const TDocumentData& d = g_documentThread.load()->FDocumentData;
        return d.fenLuCount() >= 2 && d.fenLuAt(1)->memo == "M2";
      },
      10000))
      << WorkerVoucherText();
  form.reset();
}

// A line holds one side whichever way its cell is left: typed into the other side and left
// with a click, the first side is cleared in the line and the grid, and the page says so. The
// amount a click on 保存 leaves in its cell is the one stored.
TEST_F(DemoVoucherGridTest, OneSidePerLineAndTheAmountLeftForSaveIsStored) {
  std::unique_ptr<TForm1> form = openWithCashLine();
  ASSERT_TRUE(form);
  const int header = header_;
  const int cash = accountId("1001"), sales = accountId("6001");
  ASSERT_GT(cash * sales, 0);

  const struct {
    int col;
    const char* typed;
    int64_t debit, credit;
    const char* note;
  } sides[] = {
      {credit_, "300", 0, 30000, "一行只记一方：已清空这行的借方金额"},
      {debit_, "250", 25000, 0, "一行只记一方：已清空这行的贷方金额"},
  };
  for (const auto& s : sides) {
    SCOPED_TRACE(s.typed);
    QWidget* keys = clickCell(*form, header + 1, s.col);
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, s.typed);
    EXPECT_TRUE(PumpUntil([&] { return editorText() == s.typed; }, 5000)) << "the editor holds " << editorText();
    ASSERT_NE(clickCell(*form, header + 2, memo_), nullptr);
    EXPECT_TRUE(workerLineIs(0, cash, s.debit, s.credit)) << WorkerVoucherText();
    EXPECT_TRUE(PumpUntil(
        [&] {
          return cellText(header + 1, debit_) == (s.debit ? money(s.debit, true) : "") &&
                 cellText(header + 1, credit_) == (s.credit ? money(s.credit, true) : "");
        },
        5000))
        << cellText(header + 1, debit_) << " | " << cellText(header + 1, credit_);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == s.note; }, 10000)) << DemoTextOf("d_note");
  }
  GrabStep(*form, "one-side");
  // The empty side of the line passed with Enter: the line keeps its amount.
  QWidget* empty = clickCell(*form, header + 1, credit_);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(editorText(), "");
  QTest::keyClick(empty, Qt::Key_Return);
  ASSERT_NE(movedTo(header + 2, memo_, "Enter on the empty credit"), nullptr);
  EXPECT_TRUE(workerLineIs(0, cash, 25000, 0)) << WorkerVoucherText();

  // Line 2: the memo carried down, 6001 by its code, the balancing credit typed over and left
  // by a click on 保存.
  QWidget* keys = QApplication::focusWidget();
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, code_, "Enter on the memo"), nullptr);
  QTest::keyClicks(keys, "6001");
  ASSERT_TRUE(pickerHighlights(sales)) << "the picker never offered 6001 for its code";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, credit_, "Enter on the account"), nullptr);
  ASSERT_TRUE(PumpUntil([] { return editorText() == "250.00"; }, 10000)) << "the editor holds " << editorText();
  QTest::keyClicks(keys, "250");
  EXPECT_TRUE(PumpUntil([] { return editorText() == "250"; }, 5000)) << "the editor holds " << editorText();
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << DemoTextOf("d_note") << " "
      << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(kMemo).size() == 1; }, 30000)) << "the server never took it";
  const std::vector<std::vector<TStoredLine>> stored = storedLines(kMemo);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].size(), 2u) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][0].account, cash) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][0].side, 1) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][1].account, sales) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][1].side, 2) << DescribeStoredLines(stored[0]);
  for (const TStoredLine& l : stored[0]) EXPECT_EQ(l.amount, 25000) << DescribeStoredLines(stored[0]);

  // A balanced voucher whose third line's cell shows a refused amount when 保存 is clicked: the
  // line holds none, and the save is refused with the amount's reason, nothing sent.
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  typeFirstLine(cash, "1001", "300", 30000);
  ASSERT_FALSE(HasFatalFailure());
  keys = QApplication::focusWidget();
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, code_, "Enter on the memo"), nullptr);
  QTest::keyClicks(keys, "6001");
  ASSERT_TRUE(pickerHighlights(sales)) << "the picker never offered 6001 for its code";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_TRUE(workerLineIs(1, sales, 0, 30000)) << WorkerVoucherText();
  ASSERT_NE(keys = clickCell(*form, header + 3, credit_), nullptr);
  QTest::keyClicks(keys, "12.349");
  EXPECT_TRUE(PumpUntil([] { return editorText() == "12.349"; }, 5000)) << "the editor holds " << editorText();
  const size_t postsBefore = DemoLines("post ").size();
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note") == "金额12.349超过两位小数，不能记入"; }, 10000))
      << DemoTextOf("d_note");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 10000)) << "saved=" << CurPageData("saved");
  PumpEvents(1000);
  GrabStep(*form, "save-refused");
  EXPECT_EQ(DemoLines("post ").size(), postsBefore) << "a voucher whose cell shows a refused amount was sent";
  EXPECT_EQ(StoredVoucherRows(kMemo).size(), 1u);
  EXPECT_TRUE(workerLineIs(2, 0, 0, 0)) << WorkerVoucherText();
  form.reset();
}

// An amount is judged as typed only where no more keys could mend it: the groups of a valid
// "999,999,999,999.99" raise no error on the way, and a wrong one is told by one toast when the
// cell is left, not one per key.
TEST_F(DemoVoucherGridTest, AnAmountBeingTypedRaisesNoErrorItsLaterKeysWouldMend) {
  std::unique_ptr<TForm1> form = openWithCashLine();
  ASSERT_TRUE(form);
  const int header = header_;
  const auto refusals = [] {
    std::vector<std::string> out;
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& l : t.texxts) text += l;
      if (t.classify == 2) out.push_back(text);
    }
    return out;
  };
  struct TCase {
    const char* typed;
    int64_t credit;       // what line 2 holds once Enter left it
    const char* refusal;  // "" when taken
  };
  const TCase cases[] = {
      {"999,999,999,999.99", 99999999999999, ""},
      {"1,234", 123400, ""},
      {"12,3", 0, "金额12,3逗号位置不对：只能每三位一组"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    QWidget* keys = clickCell(*form, header + 2, credit_);
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(PumpUntil([] { return !editorText().empty(); }, 10000)) << "the editor holds " << editorText();
    PumpEvents(300);
    const size_t before = refusals().size();
    const std::string typed = c.typed;
    for (size_t i = 0; i < typed.size(); ++i) {
      QTest::keyClicks(keys, typed.substr(i, 1).c_str());
      PumpEvents(30);
    }
    EXPECT_TRUE(PumpUntil([&] { return editorText() == typed; }, 5000)) << "the editor holds " << editorText();
    PumpEvents(300);
    EXPECT_EQ(refusals().size(), before) << (refusals().empty() ? "" : refusals().front());
    if (!*c.refusal) EXPECT_EQ(DemoTextOf("d_note").find("逗号"), std::string::npos) << DemoTextOf("d_note");
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_TRUE(workerLineIs(1, 0, 0, c.credit)) << WorkerVoucherText();
    if (!*c.refusal) continue;
    ASSERT_TRUE(PumpUntil([&] { return refusals().size() == before + 1; }, 10000)) << refusals().size() - before;
    EXPECT_EQ(refusals().front(), c.refusal);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == c.refusal; }, 5000)) << DemoTextOf("d_note");
    PumpEvents(500);
    EXPECT_EQ(refusals().size(), before + 1);
    QTest::keyClick(keys, Qt::Key_Escape);
  }
  form.reset();
}

// An amount typed into a money cell is what the line holds, or it is refused there with the
// page's reason, however the cell is left (Enter, Tab, a click on another line, a click on 保存,
// the window losing the keyboard): the line holds no refused figure and the page says why. Typed
// into the proposed balancing amount or into a double-clicked amount, the keys replace it whole.
TEST_F(DemoVoucherGridTest, AnAmountTypedIntoACellIsTakenWholeOrRefusedThere) {
  std::unique_ptr<TForm1> form = openWithCashLine();
  ASSERT_TRUE(form);
  const int header = header_;

  enum TLeave { kEnter, kTab, kClickLine, kClickSave, kWindowOff, kSpace };
  struct TCase {
    const char* typed;
    TLeave leave;
    int64_t credit;       // what line 2 holds afterwards
    const char* refusal;  // part of the page's note; "" when taken
  };
  const std::vector<TCase> cases = {
      {"12.349", kEnter, 0, "超过两位小数"},
      {"0.001", kTab, 0, "超过两位小数"},
      {"1000000000000", kEnter, 0, "太大：最多十二位整数"},
      {"1000000000000", kTab, 0, "太大：最多十二位整数"},
      {"1000000000000", kClickLine, 0, "太大：最多十二位整数"},
      {"1000000000000", kClickSave, 0, "太大：最多十二位整数"},
      {"1000000000000", kWindowOff, 0, "太大：最多十二位整数"},
      // A "," that groups no thousands: refused, never read as 10,005.00.
      {"1000,5", kEnter, 0, "金额1000,5逗号位置不对：只能每三位一组"},
      {"1000,5", kClickSave, 0, "逗号位置不对"},
      // Text that is no amount: refused naming it, never emptied into an amount of 0 unsaid.
      {"1e3", kTab, 0, "金额1e3无法识别"},
      {"--5", kEnter, 0, "金额--5无法识别"},
      {"(100)", kClickSave, 0, "金额(100)无法识别"},
      {"１０００", kTab, 0, "金额１０００无法识别"},
      {"100元整", kClickLine, 0, "金额100元整无法识别"},
      {"1,000,000,000,000", kTab, 0, "金额1,000,000,000,000太大：最多十二位整数"},
      {"12.349", kClickLine, 0, "超过两位小数"},
      {"12.349", kClickSave, 0, "超过两位小数"},
      // Space moves a typed amount to the line's other side: a refused one goes nowhere.
      {"12.349", kSpace, 0, "超过两位小数"},
      // An amount typed and erased again: the line holds none, whichever way the cell is left.
      {"", kClickLine, 0, ""},
      {"", kClickSave, 0, ""},
      {"90", kEnter, 9000, ""},
  };
  const char* const leaveNames[] = {"Enter",          "Tab", "a click on another line", "a click on 保存",
                                    "the window off", "Space"};
  const auto posts = [this] {
    size_t n = 0;
    for (const std::string& line : DemoLines("post "))
      if (line.find(kMemo) != std::string::npos) ++n;
    return n;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + ", left with " + leaveNames[c.leave]);
    // Into line 2's credit: the balancing amount stands there, selected, and the keys replace it.
    QWidget* keys = clickCell(*form, header + 2, credit_);
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(PumpUntil([] { return editorText() == "300.00"; }, 10000)) << "the editor holds " << editorText();
    PumpEvents(300);
    const std::string typed = c.typed;
    if (!std::all_of(typed.begin(), typed.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
      commitTyped(keys, typed);
    } else if (*c.typed) {
      QTest::keyClicks(keys, c.typed);
    } else {
      QTest::keyClicks(keys, "90");
      EXPECT_TRUE(workerLineIs(1, 0, 0, 9000)) << WorkerVoucherText();
      QTest::keyClick(keys, Qt::Key_Backspace);
      QTest::keyClick(keys, Qt::Key_Backspace);
    }
    EXPECT_TRUE(PumpUntil([&] { return editorText() == c.typed; }, 5000)) << "the editor holds " << editorText();
    std::unique_ptr<QWidget> elsewhere;
    switch (c.leave) {
      case kEnter: QTest::keyClick(keys, Qt::Key_Return); break;
      case kTab: QTest::keyClick(keys, Qt::Key_Tab); break;
      case kSpace: QTest::keyClick(keys, Qt::Key_Space); break;
      case kClickLine: ASSERT_NE(clickCell(*form, header + 3, memo_), nullptr); break;
      case kClickSave: ClickElement(*form, "b_save"); break;
      case kWindowOff:
        elsewhere = std::make_unique<QWidget>();
        elsewhere->show();
        QApplication::setActiveWindow(elsewhere.get());
        break;
    }
    EXPECT_TRUE(workerLineIs(1, 0, 0, c.credit)) << WorkerVoucherText();
    if (!*c.refusal) {
      if (c.leave == kEnter) EXPECT_NE(movedTo(header + 3, memo_, "Enter on a taken amount"), nullptr);
      const std::string shown = c.credit ? money(c.credit, true) : "";
      EXPECT_TRUE(PumpUntil([&] { return cellText(header + 2, credit_) == shown; }, 5000))
          << "the left cell shows " << cellText(header + 2, credit_);
      continue;
    }
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note").find(c.refusal) != std::string::npos; }, 10000))
        << DemoTextOf("d_note");
    PumpEvents(500);
    EXPECT_TRUE(workerLineIs(1, 0, 0, 0)) << WorkerVoucherText();
    if (c.leave == kEnter || c.leave == kTab || c.leave == kSpace)
      EXPECT_TRUE(pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 2, credit_))
          << "the key left a refused amount";
    if (c.leave == kEnter || c.leave == kTab) EXPECT_EQ(editorText(), c.typed) << "the refused text was not kept";
    if (c.leave == kClickSave) {
      EXPECT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 10000)) << "saved=" << CurPageData("saved");
      EXPECT_EQ(posts(), 0u) << "a voucher with a refused amount was sent";
    }
    GrabStep(*form, "refused-in-cell");
    if (elsewhere) {
      QApplication::setActiveWindow(form.get());
      elsewhere.reset();
    }
    // Left with a click: the cell shows what the line holds, no amount.
    ASSERT_NE(clickCell(*form, header + 3, memo_), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return cellText(header + 2, credit_).empty(); }, 5000))
        << "the left cell shows " << cellText(header + 2, credit_);
    EXPECT_TRUE(workerLineIs(1, 0, 0, 0)) << WorkerVoucherText();
  }
  EXPECT_TRUE(StoredVoucherRows(kMemo).empty());

  // A double click on line 1's debit: the amount that balances comes in whole and is typed over.
  const std::string cell = "document_table_excel_cell_" + std::to_string(header + 1) + "_" + std::to_string(debit_);
  const auto debitIs = [](int64_t cents) {
    return PumpUntil([cents] { return workerLine(0).debit == cents; }, 3000);
  };
  bool proposed = false;
  // Two clicks on the cell within the double-click time; a slow round is tried again.
  for (int attempt = 0; attempt < 3 && !proposed; ++attempt) {
    ClickRegion(*form, cell);
    QTest::mouseClick(QApplication::focusWidget() ? QApplication::focusWidget() : form->workSurface(), Qt::LeftButton);
    proposed = debitIs(9000) && PumpUntil([] { return editorText() == "90.00"; }, 3000);
  }
  ASSERT_TRUE(proposed) << "the double click never brought the balancing amount: " << WorkerVoucherText() << " editor "
                        << editorText();
  PumpEvents(300);
  QTest::keyClicks(QApplication::focusWidget(), "123");
  EXPECT_TRUE(PumpUntil([] { return editorText() == "123"; }, 5000)) << "the editor holds " << editorText();
  EXPECT_TRUE(debitIs(12300)) << WorkerVoucherText();
  form.reset();
}

// Line 1 of an account kept by department and project, without them; a click into line 2 is
// refused, naming the line and what it lacks, and the caret goes to the box that is missing, not
// back to the line's account: keys typed then do not replace the account, a second click into
// line 2 is refused too, Tab takes the row the arrows chose, a choice stays through other edits,
// and the voucher is saved with line 1 and its items.
TEST_F(DemoVoucherGridTest, ARefusedLineSwitchPutsTheCaretInTheMissingBoxAndKeepsTheLine) {
  constexpr int64_t kOffice = 101, kShopFitting = 52;  // 行政部, 华东门店装修
  std::unique_ptr<TForm1> form = openNewVoucher();
  ASSERT_TRUE(form);
  const int header = header_;
  const int office = accountId("660201"), cash = accountId("1001");
  ASSERT_GT(office * cash, 0);
  TDocumentTHread& worker = *g_documentThread.load();
  QWidget* keys = typeMemoThenTab();
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "660201");
  ASSERT_TRUE(pickerHighlights(office)) << "the picker never offered 660201";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 1, debit_, "Enter on the account"), nullptr);
  QTest::keyClicks(keys, "100");
  ASSERT_TRUE(workerLineIs(0, office, 10000, 0)) << WorkerVoucherText();

  const auto toasted = [](const std::string& part) {
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& l : t.texxts) text += l;
      if (t.classify == 2 && text.find(part) != std::string::npos) return true;
    }
    return false;
  };
  // The caret in a drop-down box: its list open, its items drawn, and no cell editor that would
  // take the keys.
  const auto caretIn = [](const std::string& id, int64_t item) {
    return !pageOverlayIsShowing() && !g_htmlVcls->getHtmlVcl(id + "_inputlistitem_" + std::to_string(item)).ID.empty();
  };
  const auto caretText = [&worker] {
    std::string list;
    const bool picker = pagePickerShowing(list);
    return "editor " + std::string(pageOverlayIsShowing() ? "on \"" + worker.getDocuemntKeyValue("edit_dom_id") + "\"" : "off") +
           ", grid list " + (picker ? list : std::string("none"));
  };
  const auto lineOne = [&worker] {
    TDocumentTHread::TDocGuard g(worker);
    const PTFenLu line = worker.FDocumentData.fenLuAt(0);
    std::map<int32_t, int64_t> items;
    if (line) {
      items[-1] = line->b.department;
      for (const TDimAccount& d : line->dims()) items[d.dim_grounp_id] = d.dim_id;
    }
    return std::make_pair(worker.FDocumentData.fenluIndex, items);
  };
  // The refusal names the line and what it lacks. The department is chosen with the keys (Down,
  // then Tab), the project with a click.
  const struct {
    const char* box;
    const char* told;
    int32_t group;  // -1: the department
    int64_t item;
    bool byKeys;
  } missing[] = {
      {"d_department", "第1条分录有部门辅助核算，请先填写部门", -1, kOffice, true},
      {"d_dim_51", "第1条分录有项目辅助核算，请先填写项目", 51, kShopFitting, false},
  };
  const std::string nextAccount = "document_table_excel_cell_" + std::to_string(header + 2) + "_" + std::to_string(code_);
  const std::string nextMemo = "document_table_excel_cell_" + std::to_string(header + 2) + "_" + std::to_string(memo_);
  for (const auto& m : missing) {
    SCOPED_TRACE(m.box);
    ClickRegion(*form, nextAccount);
    ASSERT_TRUE(PumpUntil([&] { return toasted(m.told); }, 10000)) << "the switch was not refused in its words";
    ASSERT_TRUE(PumpUntil([&] { return caretIn(m.box, m.item); }, 10000))
        << caretText() << (pageOverlayIsEditingExcelCell(header + 1, code_) ? " on line 1's account" : "");
    PumpEvents(500);
    EXPECT_TRUE(caretIn(m.box, m.item)) << "the caret went on: " << caretText();
    // What the user types next lands in the box: line 1 keeps its account and amount.
    QTest::keyClicks(QApplication::focusWidget(), "1001");
    PumpEvents(500);
    EXPECT_TRUE(workerLineIs(0, office, 10000, 0)) << WorkerVoucherText();
    EXPECT_EQ(cellText(header + 1, code_).find("1001"), std::string::npos) << cellText(header + 1, code_);
    GrabStep(*form, std::string("refused-") + m.box);
    // Another cell of line 2 is refused as well: the cell the editor stood on a moment does not
    // make line 2 the current one when it is left.
    ClickRegion(*form, nextMemo);
    ASSERT_TRUE(PumpUntil([&] { return caretIn(m.box, m.item); }, 10000)) << caretText();
    PumpEvents(500);
    EXPECT_EQ(lineOne().first, 0) << "the second click passed the refusal: " << WorkerVoucherText();
    EXPECT_TRUE(caretIn(m.box, m.item)) << "the caret went on: " << caretText();
    if (m.byKeys) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } else {
      const std::string row = std::string(m.box) + "_inputlistitem_" + std::to_string(m.item);
      bool listed = false;
      for (int click = 0; click < 3 && !listed; ++click) {
        ClickElement(*form, m.box);
        listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 8000);
      }
      ASSERT_TRUE(listed) << m.box << "'s list never showed " << m.item;
      ClickRegion(*form, row);
    }
    EXPECT_TRUE(PumpUntil([&] { return lineOne().second[m.group] == m.item; }, 10000))
        << m.box << " was not taken: " << lineOne().second[m.group];
    PumpEvents(600);  // one refusal is told once in 400 ms
  }

  // A choice stays: the voucher's word picked and line 1's amount typed again keep the department.
  bool worded = false;
  for (int click = 0; click < 3 && !worded; ++click) {
    ClickElement(*form, "d_sn_1");
    worded = PumpUntil([] { return !g_htmlVcls->getHtmlVcl("d_sn_1_inputlistitem_1").ID.empty(); }, 8000);
  }
  ASSERT_TRUE(worded) << "the word's list never showed";
  ClickRegion(*form, "d_sn_1_inputlistitem_1");
  keys = clickCell(*form, header + 1, debit_);
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "100");
  QTest::keyClick(keys, Qt::Key_Return);
  PumpEvents(1000);
  EXPECT_EQ(lineOne().second, (std::map<int32_t, int64_t>{{-1, kOffice}, {51, kShopFitting}})) << WorkerVoucherText();

  // Both given, line 2 is entered, its memo carried down: cash pays it.
  keys = clickCell(*form, header + 2, memo_);
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_Tab);
  ASSERT_NE(keys = movedTo(header + 2, code_, "Tab on the memo"), nullptr);
  QTest::keyClicks(keys, "1001");
  ASSERT_TRUE(pickerHighlights(cash)) << "the picker never offered 1001";
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_NE(keys = movedTo(header + 2, credit_, "Enter on the account"), nullptr);
  QTest::keyClick(keys, Qt::Key_Return);
  ASSERT_TRUE(workerLineIs(1, cash, 0, 10000)) << WorkerVoucherText();
  EXPECT_TRUE(workerLineIs(0, office, 10000, 0)) << WorkerVoucherText();
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(kMemo).size() == 1; }, 30000)) << "the server never took it";
  const std::vector<std::vector<TStoredLine>> stored = storedLines(kMemo);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].size(), 2u) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][0].account, office) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][0].side, 1);
  EXPECT_EQ(stored[0][0].amount, 10000);
  EXPECT_EQ(stored[0][1].account, cash) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][1].side, 2);
  // Line 1 carries its department and project.
  const std::string text = StoredVoucherRows(kMemo)[0]["text"].get<std::string>();
  const size_t at = compactBodyStart(text);
  TVoucherNewADoc doc;
  ASSERT_TRUE(at != std::string::npos && parseVoucherNewAText(std::string_view(text).substr(at), doc)) << text;
  ASSERT_EQ(doc.entry.size(), 2u) << text;
  std::map<int32_t, int64_t> items;
  for (const TVoucherNewAAux& a : doc.entry[0].aux) items[a.kind] = a.item;
  EXPECT_EQ(items, (std::map<int32_t, int64_t>{{-1, kOffice}, {51, kShopFitting}})) << text;
  form.reset();
}

}  // namespace
