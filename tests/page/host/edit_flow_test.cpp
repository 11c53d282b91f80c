// Starting and ending edits: where the editor stands over inputs, cells and the edit bar,
// resuming, the deferred select-all, commits from other threads, dropped cell edits, the
// data-table memo column, drags out of the cell editor, and the editor's record and dump.
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <thread>

#include "page/engine/commands/input_editing.h"
#include "page/host/edit_fixture.h"
#include "page/host/input/host_input.h"
#include "page/model/html_vcls.h"
#include "page/model/dom_tree.h"
#include "platform/qt_text_engine.h"
#include "runtime/main_thread.h"

namespace {

using Lines = std::vector<std::string>;

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class EditFlowTest : public EditTest {};

TEST_F(EditFlowTest, TheEditorStandsWhereTheTextIsDrawn) {
  struct TCase {
    const char* name;
    TInputDataType type;
    TDomStyleArea area;
    bool subsidiary;
    TDomLayout align;
    QRect geometry;
    Qt::Alignment alignment;  // checked when not 0
  };
  const Qt::Alignment leadTop = Qt::AlignLeft | Qt::AlignTop;
  const std::vector<TCase> inputs = {
      // h of the sample at 16 is 20; dy1 = (30 - 20) / 2, dy2 = 0.
      {"text", dt_text, {100, 100, 200, 30, 0, 0}, false, dl_left, {99, 104, 200, 22}, leadTop},
      {"subsidiary centre", dt_text, {100, 100, 200, 40, 0, 0}, true, dl_center, {100, 100, 200, 40},
       Qt::AlignHCenter | Qt::AlignVCenter},
      {"subsidiary top right", dt_text, {100, 100, 200, 40, 0, 0}, true, dl_topRight, {100, 100, 200, 40},
       Qt::AlignRight | Qt::AlignTop},
      {"subsidiary bottom left", dt_text, {100, 100, 200, 40, 0, 0}, true, dl_bottomLeft, {100, 100, 200, 40},
       Qt::AlignLeft | Qt::AlignBottom},
      {"subsidiary too low for the whole area", dt_text, {100, 100, 200, 26, 0, 0}, true, dl_center,
       {99, 102, 200, 22}, {}},
      {"file leaves room for its button", dt_file, {100, 100, 200, 30, 0, 0}, false, dl_left, {99, 104, 170, 22},
       {}},
      {"password", dt_password, {100, 100, 200, 30, 0, 0}, false, dl_left, {99, 104, 200, 22}, {}},
  };
  for (const TCase& c : inputs) {
    SCOPED_TRACE(c.name);
    const std::string id = "p" + std::to_string(&c - inputs.data());
    TDom* d = addInput(id, c.type, "v", c.area);
    d->drawStyle.FFont.textAlign = c.align;
    if (c.subsidiary) d->addClassName("document-subsidiary-accounting-input");
    publish();
    startInput(id);
    EXPECT_EQ(editGeometry(), c.geometry);
    if (c.alignment) {
      EXPECT_EQ(edit->FEdit->alignment(), c.alignment);
    }
    EXPECT_EQ(edit->FEdit->echoMode(), c.type == dt_password ? QLineEdit::Password : QLineEdit::Normal);
    EXPECT_TRUE(edit->isShowing());
    edit->loseFocus();
    pump();
    EXPECT_FALSE(edit->isShowing());
  }
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  grid->screenArea = {50, 60, 80, 40, 0, 0};
  // Measured 20 in an area 40 high: offset 0, 10 or 20; y = top + offset - 2, height 24.
  const std::vector<std::pair<TDomLayout, QRect>> cells = {
      {dl_topLeft, {50, 58, 80, 24}}, {dl_left, {50, 68, 80, 24}}, {dl_bottomRight, {50, 78, 80, 24}}};
  int32_t col = 1;
  for (const auto& [align, geometry] : cells) {
    TPageGridCell cell{1, col};
    cell.isNull = false;
    cell.fontSize = 16;
    cell.align = align;
    grid->cells["1," + std::to_string(col)] = cell;
    startCell("g_excel_cell_1_" + std::to_string(col), 1, col, "x");
    EXPECT_EQ(editGeometry(), geometry) << int(align);
    ++col;
  }
  THtmlVcl& bar = addRegion("g_topEdit_celltext", hvc_excel_topEdit_celltext, "g", "excel");
  bar.editarea = {5, 5, 300, 6, 0, 0};
  startCell("g_topEdit_celltext", 2, 2, "bar text");
  EXPECT_EQ(editGeometry(), QRect(5, 5, 300, 22));
  EXPECT_EQ(edit->FEdit->font().pixelSize(), 18);
  EXPECT_EQ(edit->getText(), "bar text");
  EXPECT_EQ(grid->editID, "g_topEdit_celltext");
}

// The control shows the typed text in the font the page drew it with (its family resolved the
// same way, unhinted): in a font of other widths the text moved on focus and, when the page's
// text showed too, the glyphs of the two overlapped.
TEST_F(EditFlowTest, TheControlWritesInThePagesFont) {
  TDom* d = addInput("memo", dt_text, "摘要文字 abc", {100, 100, 200, 30, 0, 0});
  d->drawStyle.FFont.name = "宋体";
  d->drawStyle.FFont.bold = true;
  publish();
  startInput("memo");
  const QFont page = MakeTextQFont(TTextFont{"宋体", 16, true});
  const QFont shown = edit->FEdit->font();
  EXPECT_EQ(shown.family(), page.family());
  EXPECT_EQ(shown.pixelSize(), 16);
  EXPECT_TRUE(shown.bold());
  EXPECT_EQ(shown.hintingPreference(), page.hintingPreference());
  EXPECT_EQ(QFontMetricsF(shown).horizontalAdvance("摘要文字 abc"), QFontMetricsF(page).horizontalAdvance("摘要文字 abc"));
  edit->loseFocus();
  pump();
}

TEST_F(EditFlowTest, ClickingTheEditedInputAgainResumesIt) {
  addInput("t", dt_text, "abc", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  EXPECT_EQ(edit->getSelStart(), 0);
  EXPECT_EQ(edit->getSelLength(), 3);  // the deferred select-all ran
  edit->setSelection(1, 1);
  clearTrace();
  startInput("t");
  EXPECT_EQ(edit->getText(), "abc");
  EXPECT_EQ(edit->getSelStart(), 1);
  EXPECT_EQ(edit->getSelLength(), 1);
  EXPECT_EQ(traced(), Lines{});  // no "OnEditEanbled", no write
}

TEST_F(EditFlowTest, TwoQuickCellStartsSelectTheSecondCellOnce) {
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_1_1", 1, 1, "first");
  startCell("g_excel_cell_1_2", 1, 2, "second");
  EXPECT_EQ(PendingMainThreadCalls(), 1u);
  pump();
  EXPECT_EQ(edit->getText(), "second");
  EXPECT_EQ(edit->getSelStart(), 0);
  EXPECT_EQ(edit->getSelLength(), 6);
  EXPECT_EQ(grid->editID, "g_excel_cell_1_2");
  const Lines t = traced();
  EXPECT_TRUE(contains(t, "grid leave 1,1"));
  EXPECT_TRUE(contains(t, "call onexcelcellediteanbled(1,2,g_excel_cell_1_2,cell_edit,second)"));
  for (const std::string& line : t) EXPECT_EQ(line.rfind("grid set", 0), std::string::npos) << line;
}

// The voucher worker ends the cell's edit and asks the grid for the same cell again: the
// editor stands on it again instead of staying parked.
TEST_F(EditFlowTest, ACellWhoseEditEndedStartsAgainOnTheSameCell) {
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_2_1", 2, 1, "memo");
  pump();
  ASSERT_TRUE(edit->isEditingExcelCell(2, 1));
  edit->loseFocus();
  pump();
  ASSERT_FALSE(edit->isShowing());
  clearTrace();
  startCell("g_excel_cell_2_1", 2, 1, "memo");
  pump();
  EXPECT_TRUE(edit->isShowing());
  EXPECT_TRUE(edit->isEditingExcelCell(2, 1));
  EXPECT_EQ(edit->getText(), "memo");
  EXPECT_EQ(grid->editID, "g_excel_cell_2_1");
  EXPECT_TRUE(contains(traced(), "call onexcelcellediteanbled(2,1,g_excel_cell_2_1,cell_edit,memo)"));
}

TEST_F(EditFlowTest, AnEndFromAWorkerCommitsTheTextAsItWas) {
  TDom* live = addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  type(edit->FEdit, "ab");
  std::thread([this] { edit->loseFocus(); }).join();
  type(edit->FEdit, "c");
  clearTrace();
  pump();
  EXPECT_EQ(g_domTree.getDomInSnapshot("t", false).base.FInputValue, "ab");
  EXPECT_EQ(live->base.FInputValue, "");  // the draw thread writes the live element
  edit->applyPendingLiveWrites();
  EXPECT_EQ(live->base.FInputValue, "ab");
  EXPECT_EQ(traced(), (Lines{"post repaint t key= [] ||", "event blur t [ab]"}));
  EXPECT_FALSE(edit->isShowing());
  EXPECT_FALSE(edit->editInfo().enable);
}

// Keys typed just before a click elsewhere (查询 right after typing an account code, on a busy
// machine): the draw thread may still be applying the values the keys posted, and copying the
// live tree into the snapshot, after the edit was committed. The page's scripts read the
// snapshot: it keeps the committed text, before and after the live element has it.
TEST_F(EditFlowTest, ValuesPostedWhileTypingNeverTakeTheSnapshotBehindTheCommit) {
  TDom* live = addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  addInput("u", dt_text, "", {100, 200, 200, 30, 0, 0});
  publish();
  startInput("t");
  postMarks.clear();
  type(edit->FEdit, "1001");
  ASSERT_EQ(postMarks.size(), 4u) << "one value per key";
  const std::string typing = postMarks.front();
  std::string committed;
  EXPECT_FALSE(edit->changeSuperseded("t", typing, committed)) << "the edit still runs";
  const auto snap = [](const char* id) { return g_domTree.getDomInSnapshot(id, false).base.FInputValue; };
  // The draw thread applies the first key's value (live and snapshot) as the edit ends.
  const auto applyPosted = [&](const std::string& value) {
    live->base.FInputValue = value;
    g_domTree.patchInputValueToSnapshot("t", value);
    settleDomEditValueInSnapshot("t", typing);
  };
  applyPosted("1");
  edit->loseFocus();
  pump();
  EXPECT_EQ(snap("t"), "1001");
  applyPosted("10");  // still before the commit reaches the live element
  EXPECT_EQ(snap("t"), "1001");
  publish();  // the end of that draw copies the live tree
  patchDomEditLiveWritesToSnapshot();
  EXPECT_EQ(snap("t"), "1001");
  edit->applyPendingLiveWrites();  // the next draw
  EXPECT_EQ(live->base.FInputValue, "1001");
  applyPosted("100");  // a key's value queued after the last draw took its batch
  EXPECT_EQ(snap("t"), "1001");
  publish();  // a later draw copies the live tree again, with no commit pending
  patchDomEditLiveWritesToSnapshot();
  EXPECT_EQ(snap("t"), "1001");
  EXPECT_EQ(live->base.FInputValue, "1001");
  EXPECT_TRUE(edit->changeSuperseded("t", typing, committed));
  EXPECT_EQ(committed, "1001");
  EXPECT_FALSE(edit->changeSuperseded("u", typing, committed)) << "another input";
  EXPECT_FALSE(edit->changeSuperseded("t", "", committed)) << "a value the page set";
  // The page's own value and a later edit's values take the snapshot again.
  g_domTree.patchInputValueToSnapshot("t", "1001 库存现金");
  settleDomEditValueInSnapshot("t", "");
  EXPECT_EQ(snap("t"), "1001 库存现金");
  startInput("t");
  postMarks.clear();
  type(edit->FEdit, "6");
  ASSERT_EQ(postMarks.size(), 1u);
  g_domTree.patchInputValueToSnapshot("t", "6");
  settleDomEditValueInSnapshot("t", postMarks.front());
  EXPECT_EQ(snap("t"), "6");
}

// The page thread loads an input's value into the control through the main thread's queue;
// keys typed while that load waits (a second click on the same input, under load) are newer
// and stay. A load with nothing typed after it still lands.
TEST_F(EditFlowTest, AQueuedLoadNeverReplacesKeysTypedAfterIt) {
  struct TCase {
    const char* name;
    std::function<void(TDomEdit&)> after;  // on the main thread, between the call and the pump
    const char* shown;
  };
  const TCase cases[] = {
      {"nothing typed", [](TDomEdit&) {}, "old"},
      {"keys typed", [](TDomEdit& e) { type(e.FEdit, "cd"); }, "abcd"},
      {"an input-method commit", [](TDomEdit& e) { commit(e.FEdit, "青"); }, "ab青"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
    publish();
    startInput("t");
    type(edit->FEdit, "ab");
    std::thread([this] { edit->setText("old"); }).join();
    c.after(*edit);
    pump();
    EXPECT_EQ(edit->getText(), c.shown);
    EXPECT_EQ(edit->editInfoText(), c.shown);  // what the edit commits when it ends
    edit->loseFocus();
    pump();
    g_domTree.init();
  }
}

TEST_F(EditFlowTest, AnEndedEditIsNotCommittedAgain) {
  for (const bool fromWorker : {false, true}) {
    SCOPED_TRACE(fromWorker ? "ended again from a worker" : "ended again on the main thread");
    TDom* live = addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
    publish();
    startInput("t");
    type(edit->FEdit, "ab");
    edit->loseFocus();
    pump();
    edit->applyPendingLiveWrites();
    ASSERT_EQ(live->base.FInputValue, "ab");
    // The page clears the input; an end asked for later (a voucher starting anew) finds no edit.
    live->base.FInputValue.clear();
    publish();
    clearTrace();
    if (fromWorker)
      std::thread([this] { edit->loseFocus(); }).join();
    else
      edit->loseFocus();
    pump();
    edit->applyPendingLiveWrites();
    EXPECT_EQ(live->base.FInputValue, "");
    EXPECT_EQ(g_domTree.getDomInSnapshot("t", false).base.FInputValue, "");
    EXPECT_EQ(traced(), Lines{});
    g_domTree.init();
  }
}

TEST_F(EditFlowTest, AnElementGoneFromTheTreeOnlyParks) {
  addInput("t", dt_text, "v", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  g_domTree.deleteChildNodeAndSelf("t");
  publish();
  clearTrace();
  edit->loseFocus();
  EXPECT_FALSE(edit->isShowing());
  EXPECT_EQ(traced(), Lines{});
}

TEST_F(EditFlowTest, ADroppedCellEditWritesNothingMore) {
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_2_2", 2, 2, "");
  pump();
  type(edit->FEdit, "7");
  EXPECT_EQ(traced().back(), "grid set 2,2 7");
  clearTrace();
  edit->cancelExcelEditFocus();
  EXPECT_EQ(traced(), (Lines{"grid leave 2,2"}));
  EXPECT_EQ(grid->editID, "");
  EXPECT_FALSE(edit->isShowing());
  EXPECT_FALSE(edit->editInfo().enable);
  edit->loseFocus();
  EXPECT_EQ(traced(), (Lines{"grid leave 2,2"}));
}

TEST_F(EditFlowTest, LeavingTheMemoColumnOfADataTableLogsTheLine) {
  grid->layui = true;
  grid->colFields[2] = "d_memo";
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_3_2", 3, 2, "");
  pump();
  const std::string longText = "摘要" + std::string(60, 'x');
  edit->FEdit->setText(QString::fromStdString(longText));
  clearTrace();
  edit->loseFocus();
  // The memo is the book's: the everyday level logs its length, the diagnostic level its start.
  EXPECT_EQ(logOn("摘要离格"),
            (Lines{"摘要离格：行=3 列=2 列字段=d_memo 是否跳过写格=0 输入框文本=<len=62> 即将写入的显示文本=<len=62>"}));
  EXPECT_EQ(traced(), (Lines{"grid set 3,2 " + longText, "post repaint g key= [] ||"}));
  EXPECT_EQ(grid->editID, "");
}

TEST_F(EditFlowTest, ADragOutOfTheCellEditorSelectsOnTheGridAndEndsTheEdit) {
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_1_1", 1, 1, "");  // editor at (70, 43)
  pump();
  THtmlVcl other;
  other.ID = "g_excel_cell_1_2";
  other.vclClassify = hvc_excel_cell;
  other.area = {200, 0, 60, 100, 0, 0};
  hits.emplace_back(other.ID, other);
  clearTrace();
  const auto send = [this](QEvent::Type t, QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(t, at, at, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(edit->FEdit, &e);
  };
  send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  send(QEvent::MouseMove, {20, 5}, Qt::LeftButton);   // still over its own cell
  send(QEvent::MouseMove, {135, 5}, Qt::LeftButton);
  send(QEvent::MouseMove, {140, 6}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {140, 6}, Qt::NoButton);
  const Lines t = traced();
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(Lines(t.begin(), t.begin() + 5),
            (Lines{"grid click 1,1", "reg down 75,48", "reg over 205,48", "reg over 210,49", "reg up 210,49"}));
  EXPECT_FALSE(edit->editInfo().enable);
  EXPECT_FALSE(edit->isShowing());
}

TEST_F(EditFlowTest, PickerInputsKeepAnEditWithoutATextEditorAndOnlyTheComboboxIsWritten) {
  for (TInputDataType t : {dt_date, dt_combobox, dt_color}) {
    SCOPED_TRACE(int(t));
    const std::string id = "k" + std::to_string(int(t));
    TDom* live = addInput(id, t, "old", {100, 100, 200, 30, 0, 0});
    publish();
    startInput(id);
    EXPECT_TRUE(edit->editInfo().enable);
    EXPECT_FALSE(edit->isShowing());
    edit->setText("typed");
    pump();
    edit->loseFocus();
    edit->applyPendingLiveWrites();
    EXPECT_EQ(live->base.FInputValue, t == dt_combobox ? "typed" : "old");
    EXPECT_FALSE(edit->editInfo().enable);
  }
}

TEST_F(EditFlowTest, CellStartsLogTheirSteps) {
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  TPageGridCell date{2, 2};
  date.isNull = false;
  date.dataType = dt_date;
  grid->cells["2,2"] = date;
  addRegion("document_table_excel_cell_1_1", hvc_excel_cell, "g", "excel");
  addRegion("document_table_excel_cell_2_2", hvc_excel_cell, "g", "excel");
  startCell("document_table_excel_cell_1_1", 1, 1, "a");
  pump();
  edit->setSelection(1, 0);
  type(edit->FEdit, "b");
  startCell("document_table_excel_cell_1_1", 1, 1, "a");
  startCell("document_table_excel_cell_2_2", 2, 2, "");
  EXPECT_FALSE(edit->isShowing());  // a date cell has no text editor
  EXPECT_FALSE(edit->editInfo().enable);
  EXPECT_EQ(grid->editID, "");
  EXPECT_EQ(logOn("excel编辑重影"),
            (Lines{"getFocus excel vcl=document_table_excel_cell_1_1 row=1 col=1 oldEditInfoVcl= excel.EditID= "
                   "enable=0 sameVcl=0",
                   "getFocus 已设EditID=document_table_excel_cell_1_1 editXY=70,43 wh=60x24",
                   "getFocus excel vcl=document_table_excel_cell_1_1 row=1 col=1 "
                   "oldEditInfoVcl=document_table_excel_cell_1_1 excel.EditID=document_table_excel_cell_1_1 "
                   "enable=-1 sameVcl=-1",
                   "getFocus excel vcl=document_table_excel_cell_2_2 row=2 col=2 "
                   "oldEditInfoVcl=document_table_excel_cell_1_1 excel.EditID=document_table_excel_cell_1_1 "
                   "enable=-1 sameVcl=0"}));
  EXPECT_EQ(logOn("excel调试"),
            (Lines{"TDomEdit.getFocus  1", "TDomEdit.getFocus  2", "TDomEdit.getFocus  4", "TDomEdit.getFocus  1",
                   "TDomEdit.getFocus  1", "TDomEdit.getFocus  2", "TDomEdit.getFocus  4"}));
  const Lines edits = logOn("document_edit");
  EXPECT_EQ(std::count(edits.begin(), edits.end(), "[Edit] getFocus sameVcl skip leftover=<len=2> r=1 c=1"), 1);
  EXPECT_EQ(std::count(edits.begin(), edits.end(), "[Edit] getFocus hideEdit datatype=3 r=2 c=2"), 1);
  EXPECT_NE(std::find_if(edits.begin(), edits.end(),
                         [](const std::string& l) {
                           return l.rfind("[Edit] KeyDown r=1 c=1 ime=False pendingSp=False vclText=<len=1> "
                                          "infoText=<len=1> comp=<len=0> result=<len=0> key=0 charOrd=98 sel=1/0",
                                          0) == 0;
                         }),
            edits.end());
}

TEST_F(EditFlowTest, AnEditorOutlivesASurfaceThatWentFirst) {
  auto other = std::make_unique<TWidgetSurface>();
  TDomEdit e;
  e.create(other.get(), other.get());
  ASSERT_NE(e.FEdit, nullptr);
  other.reset();
  EXPECT_EQ(e.FEdit, nullptr);
  EXPECT_EQ(e.FEditMemo, nullptr);
  EXPECT_EQ(e.getText(), "");
  e.parkEditor();
  EXPECT_FALSE(e.isShowing());
}

TEST_F(EditFlowTest, TheRecordAndItsDump) {
  EXPECT_EQ(edit->getSelStart(), -1);
  EXPECT_EQ(edit->getLineCount(), 0);
  addInput("t", dt_text, "12", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  edit->setSelection(-3, -1);
  EXPECT_EQ(edit->getSelStart(), 0);
  EXPECT_EQ(edit->getSelLength(), 0);
  const std::string dump = edit->asString();
  EXPECT_EQ(dump.rfind("eanble=-1\r\nFVclID：t\r\nFExcelRow：0\r\nFExcelCol：0\r\nFVclClassify：1\r\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("\r\nFEditInfo.enablee：-1\r\nFEditInfo.vclID：t\r\nFEditInfo..DomBase.ID：t\r\n"),
            std::string::npos);
  EXPECT_NE(dump.find("\r\nFEdit.Position.X：99\r\nFEdit.Position.Y：104\r\nFEdit.Width：200\r\nFEdit.Height：22"),
            std::string::npos)
      << dump;
}

// Moving the editor from one input to another by clicks, through the page's own click path: the
// text loaded for the input clicked is not an edit of the one just left.
class EditClicksTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    installHostEditorHooks();
    installInputEditingHooks();
    initHitRegions();
  }
  void TearDown() override {
    freeHitRegions();
    EditTest::TearDown();
  }
  // The regions of a draw: each input's as the snapshot holds it.
  void draw(std::initializer_list<const char*> ids) {
    edit->applyPendingLiveWrites();
    publish();
    for (const char* id : ids) {
      THtmlVcl v;
      v.ID = id;
      v.vclClassify = hvc_dom;
      v.isEdit = true;
      v.domBase = g_domTree.getDomInSnapshot(id, false).base;
      v.area = g_domTree.getDomInSnapshot(id, false).drawStyle.FShowArea;
      g_htmlVcls->addOrEditVcl(v);
      regions[id] = v;
    }
    g_htmlVcls->updateNewUserVclList();
  }
  void click(const std::string& id, bool fromWorker) {
    if (fromWorker)
      std::thread([this, id] { page->selfDomClick(id); }).join();
    else
      page->selfDomClick(id);
    pump();
  }
  std::string snapshotValue(const std::string& id) { return g_domTree.getDomInSnapshot(id, false).base.FInputValue; }
  // The values the editor asked the page to give an input.
  Lines postedValues(const std::string& id) {
    Lines out;
    const std::string head = "post setInputValue " + id + " key= [";
    for (const std::string& line : traced())
      if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size(), line.find(']', head.size()) - head.size()));
    return out;
  }
};

TEST_F(EditClicksTest, EachInputKeepsWhatWasTypedIntoItWhenTheEditorMovesBetweenThem) {
  for (const bool fromWorker : {false, true}) {
    SCOPED_TRACE(fromWorker ? "clicks handled on another thread" : "clicks handled on the main thread");
    g_domTree.init();
    // The second input still shows an earlier value, as a form's code box does after its first line.
    addInput("memo", dt_text, "", {100, 100, 200, 30, 0, 0});
    addInput("code", dt_text, "6001", {100, 150, 200, 30, 0, 0});
    draw({"memo", "code"});
    clearTrace();

    click("memo", fromWorker);
    type(edit->FEdit, "first");
    click("code", fromWorker);
    EXPECT_EQ(snapshotValue("memo"), "first");
    EXPECT_EQ(edit->getText(), "6001");
    draw({"memo", "code"});
    type(edit->FEdit, "1122");  // over the selected old value
    click("memo", fromWorker);
    EXPECT_EQ(snapshotValue("code"), "1122");
    EXPECT_EQ(snapshotValue("memo"), "first");
    EXPECT_EQ(edit->getText(), "first");
    draw({"memo", "code"});
    type(edit->FEdit, "x");
    click("code", fromWorker);
    EXPECT_EQ(snapshotValue("memo"), "x");
    EXPECT_EQ(edit->getText(), "1122");
    // Nothing the editor sent would put one input's text into the other: memo takes letters only,
    // code digits only.
    for (const std::string& v : postedValues("memo")) EXPECT_EQ(v.find_first_of("0123456789"), std::string::npos) << v;
    for (const std::string& v : postedValues("code")) EXPECT_EQ(v.find_first_not_of("0123456789"), std::string::npos) << v;
    edit->loseFocus();
    pump();
    edit->applyPendingLiveWrites();  // into this round's tree, before the next is made
  }
}

}  // namespace
