// The console panel beside the drawing surface: width rules, the canvas scroll bar, showing
// and hiding, pane sizes across a restart, the log view's activity, the width box and F12.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QtTest/QTest>

#include "app/console/dom_inspect.h"
#include "app/window/console_log_view.h"
#include "app/window/window_parts.h"
#include "platform/work_surface.h"
#include "runtime/app_flags.h"
#include "runtime/settings.h"
#include "runtime/workspace.h"
#include "window_fixture.h"

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // The local position is worked out from the global one at the moment of sending, so it stays
  // right when the widget has moved under the pointer since the last event.
  QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A left-button drag that starts on `handle` and moves the pointer to `to` (global).
void Drag(QWidget* handle, QPointF to) {
  // The drag is given in global coordinates because the handle itself moves along. It goes there
  // in two moves, so the receiver sees an intermediate position too. Moves carry the held button
  // in `buttons` alone, and the release carries none there.
  const QPointF from = handle->mapToGlobal(QPointF(handle->width() / 2.0, handle->height() / 2.0));
  SendMouse(handle, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  SendMouse(handle, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  SendMouse(handle, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  SendMouse(handle, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

class LayoutTest : public WindowTest {
 protected:
  void Open() {
    form_ = StartWindow();
    // The pointers belong to the window just started. After a restart the old ones dangle, so they
    // are fetched again here.
    layout2_ = Find<QWidget>(form_.get(), "Layout2");
    controlbox_ = Find<QTabWidget>(form_.get(), "controlbox");
  }
  void Key(QWidget* target, int key) { QTest::keyClick(target, static_cast<Qt::Key>(key)); }
  void ShowConsole(bool show) {
    // F12 toggles, so it is sent only when the state differs; asking for the current state does
    // nothing but pump events.
    if (ConfigIniData.console_show != show) Key(form_->workSurface(), Qt::Key_F12);
    ASSERT_EQ(ConfigIniData.console_show, show);
    PumpEvents();
  }
  QWidget* Host() { return form_->findChild<QWidget*>("FConsoleHost"); }
  // The cast is unchecked: the name must belong to a splitter that really is a TPaneSplitter.
  TPaneSplitter* Pane(const char* name) { return static_cast<TPaneSplitter*>(Find<QSplitter>(form_.get(), name)); }
  void Restart() {
    // The old window goes first, then the globals that outlive it are put back to their starting
    // values. With the settings wiped, whatever the new window shows must have come from the
    // stored file.
    form_.reset();
    appClosing = false;
    appDrawReady = false;
    ConfigIniData = TConfigIniold{};
    Open();
  }

  std::unique_ptr<TForm1> form_;
  QWidget* layout2_ = nullptr;
  QTabWidget* controlbox_ = nullptr;
};

TEST_F(LayoutTest, ConsoleWidthRules) {
  Open();
  enum TDrag { kNone, kFarLeft, kFarRight };
  struct TCase {
    int windowWidth;
    TDrag drag;
  };
  // The console is at least 220 wide and otherwise leaves 80 for the canvas. With a layout as wide
  // as the window, 280 gives 200, raised to 220, while 800 dragged far left gives 720 and 640
  // gives 560. Dragging far right ends at the minimum of 220.
  const TCase cases[] = {{280, kNone}, {280, kFarLeft}, {800, kFarLeft}, {800, kFarRight}, {640, kFarLeft}};
  for (const TCase& c : cases) {
    form_->resize(c.windowWidth, 500);
    PumpEvents();
    ShowConsole(true);
    const int w = layout2_->width();
    if (c.drag != kNone) {
      const QPointF to = layout2_->mapToGlobal(QPointF(c.drag == kFarLeft ? 0 : w, 10));
      Drag(form_->findChild<QWidget*>("FConsoleSplitter"), to);
    }
    const int expected = c.drag == kFarRight ? 220 : std::max(220, w - 80);
    SCOPED_TRACE(testing::Message() << c.windowWidth << " drag " << c.drag);
    EXPECT_EQ(Host()->width(), expected);
    EXPECT_EQ(ConfigIniData.console_width, expected);
    EXPECT_EQ(Host()->x() + Host()->width(), w);  // docked right
    // Hiding after each case makes the next one show the console afresh at the new window width.
    ShowConsole(false);
  }
}

TEST_F(LayoutTest, CanvasScrollBarOnlyBesideAShownConsole) {
  Open();
  form_->resize(800, 500);
  PumpEvents();
  auto* bar = Find<QScrollBar>(form_.get(), "FCanvasHScroll");
  TWorkSurface* work = form_->workSurface();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(work->width(), layout2_->width());  // the page keeps the whole width

  ShowConsole(true);
  // The surface keeps its full width and the console covers part of its host, so the difference is
  // what has to be scrolled. The bar's value becomes the surface's negative x: 50 moves it to -50.
  // Hiding the console must undo that, or the page would stay shifted.
  const int d = work->width() - Find<QWidget>(form_.get(), "FCanvasHost")->width();
  ASSERT_GT(d, 1);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->maximum(), d);
  EXPECT_EQ(bar->height(), 17);
  bar->setValue(50);
  EXPECT_EQ(work->x(), -50);

  ShowConsole(false);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(work->x(), 0);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(LayoutTest, HidingTheConsoleClearsTheInspection) {
  Open();
  ShowConsole(true);
  setInspectSelection("p.html", "a");
  setInspectHover("p.html", "b");
  ShowConsole(false);
  EXPECT_EQ(getInspectSelection().domID, "");
  EXPECT_EQ(getInspectHighlight().domID, "");  // neither hover nor selection is left
  EXPECT_TRUE(Host()->isHidden());
  EXPECT_TRUE(controlbox_->isHidden());
}

TEST_F(LayoutTest, PaneSizesSurviveARestart) {
  ASSERT_TRUE(ForceDirectories(WorkspaceDir()));
  // The file has to exist before the window opens, because the stored pane sizes are applied at
  // start.
  WriteWholeFile(WorkspaceDir() + "setup.data", "[split]\r\ntv_data_w=0\r\ntv_business_w=321\r\n");
  Open();
  auto* net = Pane("Splitter2");
  EXPECT_EQ(Pane("Splitter8")->paneSize(), 200);  // a stored 0: design size
  EXPECT_EQ(Pane("Splitter9")->paneSize(), 321);

  form_->resize(900, 600);
  ShowConsole(true);
  controlbox_->setCurrentIndex(2);  // "网络"
  PumpEvents();
  QWidget* tabs = Find<QWidget>(form_.get(), "TabControl1");
  ASSERT_EQ(tabs->height(), 180);
  rec_.calls.clear();
  // Handle 1 lies between the first and second pane; handle 0 of a QSplitter is always hidden.
  // Moving it up by 40 grows the lower pane from 180 to 220.
  QSplitterHandle* handle = net->handle(1);
  Drag(handle, handle->mapToGlobal(QPointF(handle->width() / 2.0, handle->height() / 2.0 - 40)));
  const int dragged = tabs->height();
  EXPECT_EQ(dragged, 220);
  // Every move saved the sizes and asked the page for a new layout.
  EXPECT_GE(rec_.Count("saveSettings"), 1);
  EXPECT_GE(rec_.Count("updateCurHtmlLayout"), 1);
  EXPECT_EQ(ConfigIniData.split_net_tab_h, dragged);

  Restart();
  auto* again = Pane("Splitter2");
  EXPECT_EQ(again->paneSize(), dragged);
  EXPECT_EQ(Pane("Splitter9")->paneSize(), 321);
  // The window gets the same size as before the restart, so the pane heights can be compared
  // directly.
  form_->resize(900, 600);
  ShowConsole(true);
  controlbox_->setCurrentIndex(2);
  PumpEvents();
  EXPECT_EQ(Find<QWidget>(form_.get(), "TabControl1")->height(), dragged);
}

TEST_F(LayoutTest, TheLogViewIsActiveOnlyOnTheConsoleTabWhileShown) {
  Open();
  TConsoleLogView* view = form_->consoleView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(controlbox_->currentIndex(), 7);  // "组件" at open
  EXPECT_EQ(Std(controlbox_->tabText(7)), "组件");
  struct TStep {
    bool shown;
    int tab;
    bool active;
  };
  // The view is active only if the console is shown and tab 1 is current. The steps run on one
  // window: the fourth hides the console without leaving the tab, and the fifth shows it again, so
  // visibility alone must switch the activity.
  const TStep steps[] = {{false, 7, false}, {true, 7, false}, {true, 1, true}, {false, 1, false}, {true, 1, true},
                         {true, 2, false}};
  for (const TStep& s : steps) {
    ShowConsole(s.shown);
    controlbox_->setCurrentIndex(s.tab);
    PumpEvents();
    EXPECT_EQ(view->Active(), s.active) << s.shown << " " << s.tab;
  }
}

TEST_F(LayoutTest, TheWidthBox) {
  Open();
  form_->resize(800, 500);
  ShowConsole(true);
  QAction* item = Find<QMenu>(form_.get(), "PopupMenu1")->findChild<QAction*>("MenuItem1");
  ASSERT_NE(item, nullptr);
  struct TCase {
    std::optional<std::string> answer;
    int expected;
  };
  // The order matters, as each answer starts from the width the previous one left. Text that is no
  // number ends at the minimum of 220, a cancelled box keeps the 350 set before it, and 100000 is
  // cut to the layout's width less 80.
  const TCase cases[] = {{"abc", 220}, {"350", 350}, {std::nullopt, 350}, {"100000", layout2_->width() - 80}};
  for (const TCase& c : cases) {
    const int before = ConfigIniData.console_width;
    rec_.widthAnswer = c.answer;
    rec_.calls.clear();
    item->trigger();
    // The box is asked first and is offered the current width. An answer is then saved once, even
    // "abc", while a cancelled box saves nothing.
    EXPECT_EQ(rec_.calls.front(), "inputWidth " + std::to_string(before));
    EXPECT_EQ(ConfigIniData.console_width, c.expected) << c.answer.value_or("(cancelled)");
    EXPECT_EQ(Host()->width(), c.expected);
    EXPECT_EQ(rec_.Count("saveSettings"), c.answer ? 1 : 0);
  }
  ShowConsole(false);
  rec_.calls.clear();
  item->trigger();  // only while the console is shown
  EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(LayoutTest, F12ToAnyChildTogglesAndOtherKeysPass) {
  Open();
  ShowConsole(true);
  controlbox_->setCurrentIndex(8);  // "Excel"
  PumpEvents();
  auto* edit = Find<QLineEdit>(form_.get(), "edt_row");
  edit->setFocus();
  // An ordinary key must reach the line edit. The F12 that follows toggles the console and leaves
  // the text at "a".
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(Std(edit->text()), "a");
  EXPECT_TRUE(ConfigIniData.console_show);
  QTest::keyClick(edit, Qt::Key_F12);
  EXPECT_FALSE(ConfigIniData.console_show);
  EXPECT_EQ(Std(edit->text()), "a");
  QTest::keyClick(Find<QWidget>(form_.get(), "lab_netstatus"), Qt::Key_F12);
  EXPECT_TRUE(ConfigIniData.console_show);
}

}  // namespace
