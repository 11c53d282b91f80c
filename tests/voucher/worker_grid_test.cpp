// The entry-line grid: entering and leaving cells, submitting typed text, choosing accounts,
// the keys and the quick amounts, against the model and what reaches the grid and the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "worker_fixture.h"

namespace {

constexpr int32_t kMemo = 1, kCode = 2, kDebit = 3, kCredit = 4;
int32_t rowOf(int line) { return line + 2; }  // one header row

class WorkerGridTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
    openPage(0);
    worker->setEditModelStatus(true);
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDocumentData.init();
      worker->fitFenLuRows(pageGridCurExcel());
    }
    worker->checkFenLuIndex(1, true);
    pump();
    editShowing = false;
    editText.clear();
    take();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  TFenLu& line(int i) { return *doc().fenLuAt(i); }
  uint64_t snOf(int32_t accountId) { return engine->Id2ClientSn(cs_ac_code, accountId); }
  void setLine(int i, int64_t debit, int64_t credit, const std::string& memo = "", int32_t account = 0) {
    TDocumentTHread::TDocGuard g(*worker);
    line(i).b.money_64_J = debit;
    line(i).b.money_64_D = credit;
    line(i).memo = memo;
    line(i).b.code_sn = account ? snOf(account) : 0;
  }
  void current(int i) {
    TDocumentTHread::TDocGuard g(*worker);
    doc().fenluIndex = i;
  }
  bool has(const std::vector<std::string>& events, const std::string& e) {
    return std::find(events.begin(), events.end(), e) != events.end();
  }
};

// Entering a cell: the balancing amount, the memo carried down, and what is left alone. The
// page tells the worker of a cell either on its selection (the worker then opens the editor on
// it) or once the editor of a click stands on it (left open, and shown the amount).
TEST_F(WorkerGridTest, EnteringACellSettlesTheLine) {
  const struct {
    const char* name;
    int64_t debit0, credit0;  // line 0; line 1 is entered
    int64_t line1Debit;
    int32_t col;
    int64_t wantDebit, wantCredit;
    const char* wantCell;  // an expected grid event, "" for none
    const char* wantEditor;  // what the editor on the entered cell shows
  } cases[] = {
      {"credit cell, debits larger", 10000, 0, 0, kCredit, 0, 10000, "grid cell 3,4=100.00", "100.00"},
      {"debit cell, debits larger: still the credit", 10000, 0, 0, kDebit, 0, 10000, "grid cell 3,4=100.00", ""},
      {"credit cell, credits larger: the debit", 0, 5000, 0, kCredit, 5000, 0, "grid cell 3,3=50.00", ""},
      {"a line with an amount", 10000, 0, 300, kCredit, 300, 0, "", ""},
      {"a line with an amount, its cell", 10000, 0, 300, kDebit, 300, 0, "", "3.00"},
      {"balanced", 0, 0, 0, kDebit, 0, 0, "", ""},
  };
  for (const bool editorOnIt : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (editorOnIt ? ", the editor on it" : ", selected"));
      setLine(0, c.debit0, c.credit0, "购料", 21);
      setLine(1, c.line1Debit, 0);
      current(0);
      if (editorOnIt) editing(rowOf(1), c.col, "");
      take();
      worker->ExcelInCell(rowOf(1), c.col);
      const std::vector<std::string> ev = take();
      EXPECT_EQ(line(1).b.money_64_J, c.wantDebit);
      EXPECT_EQ(line(1).b.money_64_D, c.wantCredit);
      if (*c.wantCell) EXPECT_TRUE(has(ev, c.wantCell));
      EXPECT_EQ(has(ev, "grid edit 3," + std::to_string(c.col)), !editorOnIt);
      EXPECT_EQ(has(ev, "edit loseFocus"), !editorOnIt);
      if (editorOnIt) EXPECT_TRUE(has(ev, std::string("edit text=") + c.wantEditor));
      EXPECT_EQ(doc().fenluIndex, 1);
    }
  editing(0, 0, "");

  // The memo cell of a line just entered takes the memo above; re-entering it copies nothing.
  setLine(1, 0, 0);
  current(0);
  worker->ExcelInCell(rowOf(1), kMemo);
  EXPECT_EQ(line(1).memo, "购料");
  setLine(1, 0, 0, "");
  worker->ExcelInCell(rowOf(1), kMemo);
  EXPECT_EQ(line(1).memo, "");
}

TEST_F(WorkerGridTest, TheEditorIsFilledFromTheModelOnceItIsOnTheCell) {
  setLine(0, 12345, 0, "差旅费", 31);
  {
    TDocumentTHread::TDocGuard g(*worker);
    line(0).code_text = "";
  }
  const struct {
    int32_t col;
    const char* text;
  } cases[] = {{kMemo, "差旅费"}, {kDebit, "123.45"}, {kCredit, ""}, {kCode, "660201"}};
  for (const auto& c : cases) {
    editing(rowOf(0), c.col, "x");
    take();
    worker->ExcelInCell(rowOf(0), c.col);
    EXPECT_TRUE(has(take(), std::string("edit text=") + c.text)) << c.col;
  }
  // An account that no longer resolves: the display text up to its colon.
  {
    TDocumentTHread::TDocGuard g(*worker);
    line(0).b.code_sn = 987654321;
    line(0).code_text = "9999：旧科目";
  }
  worker->ExcelInCell(rowOf(0), kCode);
  EXPECT_TRUE(has(take(), "edit text=9999"));
  const std::vector<std::string> combo = lines("凭证下拉展开");
  ASSERT_FALSE(combo.empty());
  // The typed code and the account's name are the book's: their lengths only.
  EXPECT_NE(combo.back().find("ExcelInCell d_code editCode=<len=4> showText=<len=8>"), std::string::npos)
      << combo.back();
}

// Typed memo text: what is committed and what is not.
TEST_F(WorkerGridTest, TypedMemoTextIsCommittedOnlyWhenFinal) {
  const struct {
    const char* name;
    const char* text;
    uint16_t key;
    const char* keyChar;
    const char* editor;  // the overlay's text, on this cell
    const char* want;
  } cases[] = {
      {"plain text", "办公用品", 0, "", "办公用品", "办公用品"},
      {"IME composing a letter", "b", 229, "b", "b", "旧"},
      {"empty text with Shift", "", 16, "", "", "旧"},
      {"empty text with Alt", "", 18, "", "", "旧"},
      {"stale prefix", "ab", 0, "", "abc", "旧"},
      {"empty while the editor holds text", "", 65, "", "abc", "旧"},
      {"picture", "(TBitmapSurface @ 0x1)", 0, "", "", "旧"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLine(0, 0, 0, "旧");
    current(0);
    editing(rowOf(0), kMemo, c.editor);
    worker->DocumentCellKeyUp(rowOf(0), kMemo, "", c.text, c.key, c.keyChar, "");
    worker->run();
    EXPECT_EQ(line(0).memo, c.want);
  }
}

TEST_F(WorkerGridTest, APastedPictureShowsTheToastAndNeverReachesTheMemo) {
  setLine(0, 0, 0, "旧");
  editing(rowOf(0), kMemo, "");
  worker->submitFenLuCell(rowOf(0), kMemo, "(TBitmapSurface @ 0x7f)");
  worker->rejectBitmapMemo(rowOf(0), kMemo, g_pageModelHooks.edit.runningEdit());
  const std::vector<std::string> ev = take();
  EXPECT_EQ(line(0).memo, "旧");
  EXPECT_TRUE(has(ev, "toast 粘贴内容不是文字，请重新输入摘要 2 3"));
  EXPECT_TRUE(has(ev, "grid cell 2,1="));
  EXPECT_EQ(worker->previewText("(TBitmapSurface @ 0x7f)"), "[bitmap-dump len=23]");
  // A typed text reaches the log only at the diagnostic level; the everyday level gets its length.
  const char* const memo = "一二三四五六七八九十一二三四五六七八九十一二三四五";
  EXPECT_EQ(worker->previewText(memo), "<len=25>");
  const uint8_t level = LogLevel.exchange(kLogDiagnosticLevel);
  EXPECT_EQ(worker->previewText(memo), "一二三四五六七八九十一二三四五六七八九十一二三四...");
  LogLevel = level;
}

TEST_F(WorkerGridTest, EnterMovesAlongTheRowAndWrapsToTheNextLine) {
  // Enter in the account column of a line without amounts fills the balancing debit.
  setLine(0, 0, 5000, "收款", 21);
  setLine(1, 0, 0, "", 22);
  current(1);
  editing(rowOf(1), kCode, "");
  worker->DocumentCellKeyUp(rowOf(1), kCode, "", "", 13, "\r", "");
  std::vector<std::string> ev = take();
  EXPECT_EQ(line(1).b.money_64_J, 5000);
  EXPECT_TRUE(has(ev, "grid edit 3,3"));

  // Enter in the debit column skips the credit (the last column): the row wraps, the memo
  // above is carried down, and the first cell opens once the grid has applied its changes.
  editing(rowOf(1), kDebit, "50.00");
  worker->DocumentCellKeyUp(rowOf(1), kDebit, "", "", 13, "\r", "");
  ev = take();
  EXPECT_FALSE(has(ev, "grid edit 3,4"));
  EXPECT_EQ(doc().fenluIndex, 2);
  EXPECT_EQ(line(2).memo, "");  // line 1's memo is empty: nothing to carry
  grid->runTicks();
  EXPECT_TRUE(has(take(), "grid edit 4,1"));

  // Enter on the memo of line 2 (empty) copies line 1's memo.
  setLine(1, 5000, 0, "收款", 22);
  editing(rowOf(2), kMemo, "");
  worker->DocumentCellKeyUp(rowOf(2), kMemo, "", "", 13, "\r", "");
  EXPECT_EQ(line(2).memo, "收款");
  EXPECT_TRUE(has(take(), "grid edit 4,2"));

  // At the grid's end: an empty next line gets its row.
  grid->rowCount = 4;
  editShowing = false;
  setLine(2, 0, 0, "");
  worker->ExcelCellToRight(rowOf(2), kCredit, true);
  EXPECT_TRUE(has(take(), "grid rows 5"));
  // A filled next line gets one only while fewer than five empty lines trail the last filled
  // one; otherwise the cursor stays on the grid's last row.
  setLine(3, 100, 0, "x", 21);
  worker->fitFenLuRows(pageGridCurExcel());  // line 3 filled, lines 4 to 8 empty
  current(2);
  take();
  worker->ExcelCellToRight(rowOf(2), kCredit, true);
  ev = take();
  EXPECT_FALSE(std::any_of(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("grid rows", 0) == 0; }));
  EXPECT_EQ(doc().fenluIndex, 2);
}

TEST_F(WorkerGridTest, TheWrapOpensARowOutOfViewAfterScrolling) {
  setLine(0, 100, 0, "a", 21);
  current(0);
  grid->visibleRows = 2;
  worker->ExcelCellToRight(rowOf(0), kCredit, false);
  take();
  grid->runTicks();
  const std::vector<std::string> ev = take();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], "grid scroll 3,1");
  EXPECT_EQ(ev[1], "grid edit 3,1");
  // A closure that runs after the worker is gone does nothing.
  worker->ExcelCellToRight(rowOf(1), kCredit, false);
  worker.reset();
  take();
  grid->runTicks();
  EXPECT_TRUE(take().empty());
}

TEST_F(WorkerGridTest, AccountChoices) {
  // A parent whose only child is stopped counts as a leaf.
  accounts({{40, "2241", 1, 0, "其他应付款"}, {41, "224101", 2, 40, "旧押金", "|S1"}});
  const struct {
    int32_t id;
    bool applied;
    const char* text;
  } cases[] = {
      {22, false, ""},                      // 1002 has the live child 100201
      {30, false, ""},                      // 6602 has 660201
      {31, true, "660201：管理费用-办公费"},
      {40, true, "2241：其他应付款"},
      {999, false, ""},                     // no such account
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    setLine(0, 100, 0, "m", 21);
    current(0);
    pickerOn = true;
    pickerId = c.id;
    pickerText = "x";
    take();
    worker->ExcelCellToRight(rowOf(0), kCode, true);
    const std::vector<std::string> ev = take();
    if (c.applied) {
      EXPECT_EQ(line(0).b.code_sn, snOf(c.id));
      EXPECT_EQ(line(0).code_text, c.text);
      EXPECT_TRUE(has(ev, "grid cell 2,2=" + std::to_string(c.id)));
      EXPECT_FALSE(has(ev, "call onNeedSelectLeafAccount(2,2)"));
    } else {
      EXPECT_TRUE(has(ev, "call onNeedSelectLeafAccount(2,2)"));
      EXPECT_FALSE(std::any_of(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("grid edit", 0) == 0; }));
      if (c.id != 999) EXPECT_EQ(line(0).b.code_sn, 0u);  // a refused parent clears the line's account
    }
  }
  pickerOn = false;
  // A click leaving the account cell rewrites it with the account id.
  setLine(0, 100, 0, "m", 21);
  take();
  worker->mouseClickOutCelsl("document_table_excel_cell_2_2");
  EXPECT_TRUE(has(take(), "grid cell 2,2=21"));
}

// An account cell shows the line's account id and nothing for a line without one, on every road
// that writes it: the cell left, the voucher drawn again.
TEST_F(WorkerGridTest, AnAccountCellOfALineWithoutAnAccountIsEmpty) {
  const struct {
    const char* name;
    uint64_t sn;
  } cases[] = {{"no account", 0}, {"an account the chart no longer holds", 987654321}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLine(0, 100, 0, "m", 21);
    setLine(1, 0, 0, "m");
    {
      TDocumentTHread::TDocGuard g(*worker);
      line(1).b.code_sn = c.sn;
    }
    current(0);
    take();
    // The page hands back the account cell the editor stood on last, of a line not current.
    worker->mouseClickOutCelsl("document_table_excel_cell_3_2");
    std::vector<std::string> ev = take();
    EXPECT_TRUE(has(ev, "grid cell 3,2=")) << testing::PrintToString(ev);
    EXPECT_FALSE(has(ev, "grid cell 3,2=0"));
    worker->showDocument();
    ev = take();
    EXPECT_TRUE(has(ev, "grid cell 2,2=21"));
    EXPECT_TRUE(has(ev, "grid cell 3,2="));
    EXPECT_FALSE(has(ev, "grid cell 3,2=0"));
  }
}

// An amount stands in its cell as typed while the editor is on it; a cell the editor left shows
// the kept amount in the money form a drawn voucher shows, whichever way the editor left.
TEST_F(WorkerGridTest, AnAmountCellTheEditorLeftShowsTheMoneyForm) {
  const auto typeDebit = [&] {
    setLine(0, 0, 0, "m", 21);
    current(0);
    editing(rowOf(0), kDebit, "5000");
    worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "5000", 48, "0", "");
    EXPECT_EQ(line(0).b.money_64_J, 500000);
    EXPECT_EQ(grid->cells()["2,3"], "5000");
  };
  {
    SCOPED_TRACE("Enter: the editor wraps to the next line");
    typeDebit();
    worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "5000", 13, "\r", "");
    grid->runTicks();
    editing(rowOf(1), kMemo, "");
    worker->ExcelInCell(rowOf(1), kMemo);
    EXPECT_EQ(grid->cells()["2,3"], "5,000.00");
    EXPECT_EQ(grid->cells()["2,4"], "");
  }
  {
    SCOPED_TRACE("a click into the credit of the same line");
    typeDebit();
    take();
    editing(rowOf(0), kCredit, "");
    worker->ExcelInCell(rowOf(0), kCredit);
    const std::vector<std::string> ev = take();
    EXPECT_EQ(grid->cells()["2,3"], "5,000.00");
    EXPECT_FALSE(has(ev, "grid cell 2,4=")) << "the cell being entered is the editor's";
  }
  {
    SCOPED_TRACE("a click elsewhere in the grid");
    typeDebit();
    worker->mouseClickOutCelsl("document_table_excel_cell_2_3");
    EXPECT_EQ(grid->cells()["2,3"], "5,000.00");
  }
}

// Keys typed into a cell reach the draft once the voucher has been quiet for half a second; the
// end of the cell's edit, however it ends, and a whole value from the page's line form put the
// line in the draft at the worker's next pass, without that wait.
TEST_F(WorkerGridTest, ALineIsInTheDraftOnceItsCellsEditEnds) {
  const auto saves = [&] {
    const std::vector<std::string> fill = lines("document_fill");
    return std::count(fill.begin(), fill.end(), "[DocumentThread] run saveDocumentDraft");
  };
  const auto draft = [] { return g_cashDataViews.load()->getDocumentDraft(); };
  const auto typeDebit = [&] {
    setLine(0, 0, 0, "m", 21);
    current(0);
    worker->setEditModelStatus(true);  // nothing waits for the draft
    editing(rowOf(0), kDebit, "5000");
    worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "5000", 48, "0", "");
    clock->Advance(100);
  };
  const struct {
    const char* name;
    std::function<void()> end;
    const char* holds;
    const char* total;  // the debit total the draft's header carries
  } cases[] = {
      {"Enter", [&] { worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "5000", 13, "\r", ""); }, "\"jj\":500000",
       "|hp:500000"},
      {"an arrow down", [&] { worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "5000", 40, "", ""); }, "\"jj\":500000",
       "|hp:500000"},
      {"a click elsewhere", [&] { worker->mouseClickOutCelsl("document_table_excel_cell_2_3"); }, "\"jj\":500000",
       "|hp:500000"},
      {"the account picked", [&] { worker->DocumentCellComboboxListItemClick(rowOf(0), kCode, "29|0"); },
       "\"jj\":500000", "|hp:500000"},
      {"the line form's memo", [&] { worker->editFenLu("memo", "form"); }, "form", "|hp:500000"},
      // Written in the pass that takes the amount, before the pass that sums the lines.
      {"the line form's amount", [&] { worker->editFenLu("money_j", "60"); }, "\"jj\":6000", "|hp:6000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typeDebit();
    const int64_t before = saves();
    worker->run();
    EXPECT_EQ(saves(), before) << "a key typed into an open cell waits";
    c.end();
    worker->run();
    EXPECT_EQ(saves(), before + 1);
    EXPECT_NE(draft().find(c.holds), std::string::npos) << draft();
    EXPECT_NE(draft().find(c.total), std::string::npos) << "the totals of its lines: " << draft();
    clock->Advance(600);
    worker->run();
    EXPECT_EQ(saves(), before + 1);  // once per change
  }

  // Keys alone, the editor left open.
  typeDebit();
  const int64_t before = saves();
  clock->Advance(399);
  worker->run();
  EXPECT_EQ(saves(), before);
  clock->Advance(1);
  worker->run();
  EXPECT_EQ(saves(), before + 1);
}

TEST_F(WorkerGridTest, SpaceMovesAnAmountToTheOtherSide) {
  setLine(0, 1230, 0, "m", 21);
  current(0);
  editing(rowOf(0), kDebit, "12.30");
  worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "", 32, " ", "");
  worker->run();
  EXPECT_EQ(line(0).b.money_64_J, 0);
  EXPECT_EQ(line(0).b.money_64_D, 1230);
  const std::vector<std::string> ev = take();
  EXPECT_TRUE(has(ev, "grid cell 2,4=12.30"));
  EXPECT_TRUE(has(ev, "grid edit 2,4"));
  // Nothing moves when the other side already has an amount.
  setLine(0, 1230, 500, "m", 21);
  worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "", 32, " ", "");
  worker->run();
  EXPECT_EQ(line(0).b.money_64_J, 1230);
  EXPECT_EQ(line(0).b.money_64_D, 500);
}

// A key reaches the worker after the main thread has gone on: when a click has meanwhile put the
// editor into another cell, the key moves nothing and takes nothing from that cell's editor.
TEST_F(WorkerGridTest, AKeyWhoseCellWasLeftMeanwhileMovesNothing) {
  const struct {
    const char* name;
    int32_t col;
    uint16_t key;
    const char* keyChar;
  } cases[] = {{"Enter on the memo", kMemo, 13, "\r"}, {"Enter on the account", kCode, 13, "\r"},
               {"Enter on the debit", kDebit, 13, "\r"}, {"Down", kCode, 40, ""},
               {"Up", kCode, 38, ""}, {"Space on the debit", kDebit, 32, " "},
               {"Space on the memo", kMemo, 32, " "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLine(0, 100, 0, "a", 21);
    setLine(1, 0, 0, "", 0);
    current(1);
    editing(rowOf(0), kDebit, "999");  // the clicked cell, on another line
    take();
    worker->DocumentCellKeyUp(rowOf(1), c.col, "", "", c.key, c.keyChar, "");
    worker->run();
    grid->runTicks();
    const std::vector<std::string> ev = take();
    for (const std::string& e : ev)
      EXPECT_TRUE(e.rfind("grid edit", 0) != 0 && e.find("loseFocus") == std::string::npos &&
                  e.find("text=") == std::string::npos)
          << e;
    EXPECT_EQ(line(1).memo, "");
    EXPECT_EQ(line(1).b.money_64_J, 0);
    EXPECT_EQ(line(1).b.money_64_D, 0);
    EXPECT_EQ(line(0).b.money_64_J, 100);
  }
  // Space on an amount queues its move; a click before the move runs keeps the amount where it is.
  setLine(0, 1230, 0, "m", 21);
  current(0);
  editing(rowOf(0), kDebit, "12.30");
  worker->DocumentCellKeyUp(rowOf(0), kDebit, "", "", 32, " ", "");
  editing(rowOf(1), kMemo, "");
  take();
  worker->run();
  EXPECT_EQ(line(0).b.money_64_J, 1230);
  EXPECT_EQ(line(0).b.money_64_D, 0);
  EXPECT_FALSE(has(take(), "grid edit 2,4"));
}

TEST_F(WorkerGridTest, ADoubleClickEntersTheBalancingAmountInTheClickedColumn) {
  const struct {
    int32_t col;
    int64_t debit, credit;
  } cases[] = {{kDebit, -6000, 0}, {kCredit, 0, 6000}};
  for (const auto& c : cases) {
    setLine(0, 10000, 0, "a", 21);
    setLine(1, 0, 4000, "b", 29);
    setLine(2, 777, 0, "c", 30);
    editing(rowOf(2), c.col, "7.77");
    worker->DocumentMoneyColDoubleClick(rowOf(2), c.col);
    EXPECT_EQ(line(2).b.money_64_J, c.debit);
    EXPECT_EQ(line(2).b.money_64_D, c.credit);
    EXPECT_TRUE(has(take(), "edit text=" + std::string(c.col == kDebit ? "-60.00" : "60.00")));
  }
  // Not in edit mode: nothing.
  worker->setEditModelStatus(false);
  setLine(2, 1, 0, "c", 30);
  worker->DocumentMoneyColDoubleClick(rowOf(2), kDebit);
  EXPECT_EQ(line(2).b.money_64_J, 1);
}

TEST_F(WorkerGridTest, UpAndDownMoveThePickerWhileItShows) {
  setLine(0, 100, 0, "a", 21);
  current(1);
  pickerOn = true;
  editing(rowOf(1), kCode, "");
  worker->DocumentCellKeyUp(rowOf(1), kCode, "", "", 40, "", "");
  worker->DocumentCellKeyUp(rowOf(1), kCode, "", "", 38, "", "");
  std::vector<std::string> ev = take();
  EXPECT_TRUE(has(ev, "post document_table mode3  "));
  EXPECT_TRUE(has(ev, "post document_table mode4  "));
  pickerOn = false;
  worker->DocumentCellKeyUp(rowOf(1), kCode, "", "", 40, "", "");
  editing(rowOf(0), kCode, "");
  worker->DocumentCellKeyUp(rowOf(0), kCode, "", "", 38, "", "");  // the first data row
  editing(rowOf(1), kCode, "");
  worker->DocumentCellKeyUp(rowOf(1), kCode, "", "", 37, "", "");  // Left does nothing
  ev = take();
  EXPECT_TRUE(has(ev, "grid edit 4,2"));
  EXPECT_FALSE(has(ev, "grid edit 1,2"));
  EXPECT_FALSE(has(ev, "grid edit 3,1"));
}

}  // namespace
