// Input-method recovery on the delayed main-thread queue, and the colour panel of colour
// inputs: opening it from the page, picking, committing by double click, and its hooks.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "page/engine/commands/input_editing.h"
#include "page/host/edit_fixture.h"
#include "page/host/input/color_panel.h"
#include "page/host/input/color_panel_widget.h"
#include "page/host/input/host_input.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "runtime/main_thread.h"

namespace {

using Lines = std::vector<std::string>;

// A line counts once however often it holds the part, so the result is a number of trace lines,
// not of matches.
int count(const Lines& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// Delayed work collects in `delayed` as pairs of milliseconds and a call. Tests read the waits
// with delays() and then run the calls by hand with runDelayed(), so no test depends on real time
// passing.
class EditImeTest : public EditTest {
 protected:
  // A voucher cell, whose edits are traced on "document_edit".
  void startVoucherCell() {
    addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
    publish();
    addRegion("document_table_excel_cell_1_1", hvc_excel_cell, "g", "excel");
    startCell("document_table_excel_cell_1_1", 1, 1, "");
    pump();
    runDelayed();  // starting a cell edit queues one recovery of its own
    // The recovery that the cell start itself caused is already in the trace, so tests compare
    // recoveries() - baseline instead of the bare count.
    baseline = recoveries();
  }
  int recoveries() { return count(logOn("document_edit"), "[Edit] applyImeRecover"); }
  int baseline = 0;
  void activate() {
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(edit->FEdit->window(), &e);
  }
  // The list is moved out before the loop, so a call that queues another one does not change the
  // vector being walked; the new call waits for the next runDelayed(). The clear() gives the
  // moved-from vector a defined empty state.
  void runDelayed() {
    auto calls = std::move(delayed);
    delayed.clear();
    for (auto& [ms, call] : calls) call();
  }
  static void spaceUp(QWidget* w) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(w, &release);
  }
  std::vector<int32_t> delays() const {
    std::vector<int32_t> out;
    for (const auto& d : delayed) out.push_back(d.first);
    return out;
  }
};

TEST_F(EditImeTest, ActivationQueuesOneRecoveryAfter50ms) {
  startVoucherCell();
  activate();
  activate();
  // Two activations leave a single entry, because the second finds a recovery already waiting.
  EXPECT_EQ(delays(), (std::vector<int32_t>{50}));
  runDelayed();
  EXPECT_EQ(recoveries() - baseline, 1);
  EXPECT_FALSE(edit->imeRefreshing());
  // Once the waiting recovery has run, a new activation must queue again; a pending mark left set
  // would show here as an empty list.
  activate();
  EXPECT_EQ(delays(), (std::vector<int32_t>{50}));
}

TEST_F(EditImeTest, ACommittedCompositionQueuesOneRecoveryAfter150ms) {
  startVoucherCell();
  preedit(edit->FEdit, "zhong");
  spaceUp(edit->FEdit);  // still composing: nothing
  EXPECT_TRUE(delayed.empty());
  commit(edit->FEdit, "中");
  spaceUp(edit->FEdit);
  EXPECT_EQ(delays(), (std::vector<int32_t>{150}));
  runDelayed();
  EXPECT_EQ(recoveries() - baseline, 1);
  EXPECT_EQ(count(logOn("document_edit"), "KeyUp as space then script"), 1);
}

TEST_F(EditImeTest, NoRecoveryRunsDuringACompositionOrWhileParked) {
  startVoucherCell();
  activate();
  preedit(edit->FEdit, "ni");
  // The recovery queued by the activation falls due while "ni" is still being composed. It must
  // neither run nor disturb the composition, which the next two checks cover.
  runDelayed();
  EXPECT_EQ(recoveries() - baseline, 0);
  EXPECT_EQ(edit->FEdit->ime.composition.toStdString(), "ni");
  commit(edit->FEdit, "你");
  runDelayed();  // the commit's own recovery
  EXPECT_FALSE(edit->imeRefreshing());
  edit->loseFocus();
  activate();
  EXPECT_TRUE(delayed.empty());
}

class ColorPanelTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    installHostEditorHooks();
    installInputEditingHooks();
    panel = createHostColorPanel(surface.get());
  }
  // The hooks come off while the panel still exists, and the global pointer is cleared before the
  // delete so that it never dangles. The picked element's id is global too and is emptied so that
  // it does not reach the next test.
  void TearDown() override {
    unhookColorPanel(panel);
    ColorPanel = nullptr;
    delete panel;
    setColorPickDomID("");
    EditTest::TearDown();
  }
  // The held buttons include the button on a press and are empty on a release, as Qt reports them.
  // With `twice` the order is press, release, double click, release, so a double click also
  // delivers one ordinary press first.
  static void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, bool twice = false) {
    const auto send = [&](QEvent::Type t, Qt::MouseButtons held) {
      QMouseEvent e(t, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, button);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (!twice) return;
    send(QEvent::MouseButtonDblClick, button);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }
  void openColor(const std::string& value) {
    TDom* d = addInput("c", dt_color, value, {30, 40, 120, 24, 0, 0});
    // Set before publish(), because the editor is opened with the element read back from the
    // snapshot.
    d->drawStyle.FInput.editArea.left = 36;
    publish();
    openInputEditor(*page, g_domTree.getDomInSnapshot("c", false).base);
    pump();
  }
  TColorPanel* panel = nullptr;
};

// Records the releases it gets.
class TReleaseProbe : public QWidget {
 public:
  using QWidget::QWidget;
  int releases = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

TEST_F(ColorPanelTest, AColourInputOpensThePanelUnderItWithItsValue) {
  openColor("RGBA(255,0,0,128)");
  EXPECT_TRUE(panel->isVisible());
  // The x is the edit area's left, 36, not the input's own 30; the y is the input's bottom edge,
  // 40 + 24 = 64.
  EXPECT_EQ(panel->pos(), QPoint(36, 64));
  // The alpha moves from last place in the text to the top byte: 128 is 0x80 and red 255 is 0xFF,
  // which gives 0x80FF0000.
  EXPECT_EQ(panel->color(), 0x80FF0000u);
  EXPECT_EQ(panel->toolTip().toStdString(), "inputcolor");
  EXPECT_TRUE(pointInColorPanel(100, 100));
  EXPECT_EQ(colorEditDomID(), "c");
  EXPECT_TRUE(edit->editInfo().enable);
  EXPECT_FALSE(edit->isShowing());  // no text editor over a colour input
}

TEST_F(ColorPanelTest, AnEmptyValueShowsBlack) {
  openColor("");
  // An empty value gives opaque black: the alpha byte is FF, not 0.
  EXPECT_EQ(panel->color(), 0xFF000000u);
}

TEST_F(ColorPanelTest, AClickPicksAndADoubleClickCommitsAndCloses) {
  openColor("");
  clearTrace();
  click(panel, {100, 20});
  const std::string picked = ColorToRGBAText(panel->color());
  EXPECT_EQ(traced(), (Lines{"post setInputValue c key= [" + picked + "] |ColorPanel change|"}));
  EXPECT_EQ(picked.rfind("RGBA(", 0), 0u);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(edit->editInfo().enable);
  clearTrace();
  click(panel, {100, 20}, Qt::LeftButton, true);
  // The close waits on the main-thread queue, so the panel's state is checked only after pump().
  pump();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->x(), -999);
  EXPECT_EQ(colorPickDomID(), "");
  EXPECT_FALSE(edit->editInfo().enable);
  EXPECT_FALSE(pointInColorPanel(100, 100));
  EXPECT_EQ(colorPanelHookCount(), 0);
  // The pick of the first press, then the commit; the colour is not written back when
  // the edit ends.
  EXPECT_EQ(count(traced(), "post setInputValue c"), 2);
  EXPECT_EQ(g_domTree.getDomInSnapshot("c", false).base.FInputValue, "");
}

TEST_F(ColorPanelTest, HooksNeverStackAndUnhookingRestoresEveryControl) {
  auto* inner = new TReleaseProbe(panel);
  auto* deeper = new QWidget(inner);
  (void)deeper;
  int calls = 0;
  hookColorPanel(panel, [&](QObject*) { ++calls; });
  hookColorPanel(panel, [&](QObject*) { ++calls; });
  // Three matches one hook each for the panel, its child and its grandchild; the second call above
  // added none.
  EXPECT_EQ(colorPanelHookCount(), 3);
  click(inner, {5, 5}, Qt::RightButton, true);
  EXPECT_EQ(PendingMainThreadCalls(), 0u);  // a right double click does nothing
  click(inner, {5, 5}, Qt::LeftButton, true);
  // Taken after the double click, so that only a release delivered later, by the waiting call, can
  // raise the number.
  const int before = inner->releases;
  unhookColorPanel(panel);  // while the double click waits
  EXPECT_EQ(colorPanelHookCount(), 0);
  pump();
  // The waiting call still hands the child one release, but the callback is not run, since its
  // hook was removed in the meantime.
  EXPECT_EQ(inner->releases, before + 1);
  EXPECT_EQ(calls, 0);
  click(inner, {5, 5}, Qt::LeftButton, true);
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
  hookColorPanel(panel, [&](QObject*) { ++calls; });
  click(inner, {5, 5}, Qt::LeftButton, true);
  pump();
  // One call, although hookColorPanel() has now run three times in this test: earlier callbacks do
  // not pile up.
  EXPECT_EQ(calls, 1);
}

TEST_F(ColorPanelTest, ThePointTestIgnoresAHiddenOrParkedPanel) {
  hookColorPanel(panel, [](QObject*) {});
  panel->move(10, 10);
  EXPECT_FALSE(pointInColorPanel(50, 50));
  panel->show();
  EXPECT_TRUE(pointInColorPanel(50, 50));
  // At x = -150 the point (-100, 50) lies within the panel's width, yet the test refuses it
  // because a panel this far left counts as parked. At x = -99 it is accepted again.
  panel->move(-150, 10);
  EXPECT_FALSE(pointInColorPanel(-100, 50));
  panel->move(-99, 10);
  EXPECT_TRUE(pointInColorPanel(-90, 50));
}

using EditHideTest = ColorPanelTest;

TEST_F(EditHideTest, ClosingAgainLeavesAnEndedEditsInputAlone) {
  addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  type(edit->FEdit, "ab");
  EditHide(*page);
  EXPECT_EQ(g_domTree.getDomInSnapshot("t", false).base.FInputValue, "ab");
  // Stands for a later change by the page. The second EditHide() must not write the old "ab" over
  // it or post anything.
  g_domTree.patchInputValueToSnapshot("t", "set by a script");
  clearTrace();
  EditHide(*page);
  EXPECT_EQ(g_domTree.getDomInSnapshot("t", false).base.FInputValue, "set by a script");
  EXPECT_EQ(traced(), Lines{});
}

}  // namespace
