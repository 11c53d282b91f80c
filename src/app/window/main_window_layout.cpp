// The console panel beside the drawing surface: its two hosts, the width rules, showing and
// hiding, the drag handle, the pane sizes kept in the settings, and the console log view.
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "app/console/console_log.h"
#include "app/console/dom_inspect.h"
#include "app/window/console_log_view.h"
#include "app/window/main_window.h"
#include "app/window/window_parts.h"
#include "page/engine/engine_hooks.h"
#include "platform/work_surface.h"
#include "runtime/int_text.h"
#include "runtime/settings.h"

namespace {

constexpr int kConsoleMinWidth = 220;
constexpr int kCanvasScrollHeight = 17;
constexpr int kConsoleTab = 1;  // "控制台"

// The pane sizes kept in the settings, by the splitter that holds the pane.
struct TPaneSetting {
  // Compared with the splitter's objectName, so renaming a splitter without changing this table
  // drops its size from both saving and restoring.
  const char* splitter;
  int32_t TConfigIniold::*setting;
};
// One table serves collectSplitSizes and restoreSplitSizes, so a new entry is covered in both
// directions.
const TPaneSetting kPaneSettings[] = {
    {"Splitter5", &TConfigIniold::split_htmlvcl_w},   {"Splitter2", &TConfigIniold::split_net_tab_h},
    {"Splitter4", &TConfigIniold::split_func_list_h}, {"Splitter6", &TConfigIniold::split_dom_param_h},
    {"Splitter7", &TConfigIniold::split_allvcl_h},    {"Splitter8", &TConfigIniold::split_tv_data_w},
    {"Splitter9", &TConfigIniold::split_tv_business_w}, {"Splitter10", &TConfigIniold::split_tv_data2_h},
};

}  // namespace

bool TForm1::consoleShown() const { return ConfigIniData.console_show; }

namespace {
// The draw thread's view of the console's state: the inspector highlight shows only while it is open.
std::atomic<bool> g_consoleShowing{false};
}  // namespace

void publishConsoleShowing(bool show) {
  // The flag is stored before the hook is installed, so the hook's first reading is already
  // current. Later calls find the hook set and just store.
  g_consoleShowing.store(show);
  auto& hook = PageEngineHooks().overlays.consoleShowing;
  if (!hook) hook = [] { return g_consoleShowing.load(); };
}

// Leaves 80 pixels for the canvas, but the minimum wins in a narrow window: a layout 1000 wide
// allows 920, while one 250 wide gives 170 and so 220.
int TForm1::consoleUpperBound() const { return std::max(kConsoleMinWidth, Layout2->width() - 80); }

// Layout2's own placement: the console host on the right at its width while shown, the
// canvas host in the rest; before the hosts exist `work` fills the layout.
void TForm1::layoutHosts() {
  const int w = Layout2->width(), h = Layout2->height();
  if (!FCanvasHost) {
    work->setGeometry(0, 0, w, h);
    return;
  }
  int consoleW = 0;
  if (FConsoleHost && !FConsoleHost->isHidden()) {
    consoleW = FConsoleHost->width();
    // In a layout 1000 wide, a console of 300 starts at x = 700 and the canvas host gets 0 to 700.
    // A hidden host counts as width 0, so callers must show or hide it before calling this.
    FConsoleHost->setGeometry(w - consoleW, 0, consoleW, h);
  }
  FCanvasHost->setGeometry(0, 0, std::max(0, w - consoleW), h);
  // Comes before the scroll bar update, which compares the surface's width with that of the canvas
  // host.
  fitWorkSurface();
  updateCanvasHScroll();
}

// Creates each host once and moves work and controlbox into them; later calls just lay the hosts
// out again.
void TForm1::ensureHostLayouts() {
  if (!FCanvasHost) {
    FCanvasHost = new QWidget(Layout2);
    FCanvasHost->setObjectName("FCanvasHost");
    work->setParent(FCanvasHost);
    work->move(0, 0);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    work->show();
    FCanvasHScroll = new QScrollBar(Qt::Horizontal, FCanvasHost);
    FCanvasHScroll->setObjectName("FCanvasHScroll");
    FCanvasHScroll->resize(0, kCanvasScrollHeight);
    FCanvasHScroll->hide();
    connect(FCanvasHScroll, &QScrollBar::valueChanged, this, [this](int v) { canvasHScrollChange(v); });
    FCanvasHost->show();
    fitWorkSurface();
  }
  if (!FConsoleHost) {
    FConsoleHost = new QWidget(Layout2);
    FConsoleHost->setObjectName("FConsoleHost");
    FConsoleHost->hide();
    // An untouched console keeps the stored width when the sizes are collected.
    FConsoleHost->resize(std::max(kConsoleMinWidth, ConfigIniData.console_width), Layout2->height());
    auto* row = new QHBoxLayout(FConsoleHost);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FConsoleSplitter = new TConsoleDragHandle(FConsoleHost);
    FConsoleSplitter->OnDown = [this](Qt::MouseButton b) { consoleSplitterMouseDown(b); };
    FConsoleSplitter->OnMove = [this](Qt::MouseButtons b, QPointF at) { consoleSplitterMouseMove(b, at); };
    FConsoleSplitter->OnUp = [this] { consoleSplitterMouseUp(); };
    row->addWidget(FConsoleSplitter);
    // Read before setParent, which hides the widget, and put back afterwards. isHidden reports the
    // widget's own flag, whereas isVisible would be false simply because the new host is hidden.
    const bool hidden = controlbox->isHidden();
    controlbox->setParent(FConsoleHost);
    row->addWidget(controlbox, 1);
    controlbox->setHidden(hidden);
  }
  layoutHosts();
}

void TForm1::fitWorkSurface() {
  if (!Layout2 || !FCanvasHost) return;
  // Measured on Layout2 and not on the narrower canvas host, so opening the console or dragging
  // its handle covers part of the page without laying it out again.
  const int w = Layout2->width(), h = Layout2->height();
  // Only a real change resizes the page bitmap. A page sized in percentages is laid out for
  // the surface it had: a new size lays it out again, or it keeps the old size beside a strip
  // of background.
  if (std::abs(work->width() - w) <= 0.5 && std::abs(work->height() - h) <= 0.5) return;
  work->resize(w, h);
  if (FServices.updateCurHtmlLayout) FServices.updateCurHtmlLayout();
}

void TForm1::updateCanvasHScroll() {
  if (!FCanvasHost || !FConsoleHost) return;
  // The part of the surface that the console pushes out of view: a surface of 1000 in a host of
  // 700 gives 300, which becomes the scroll range 0 to 300.
  const int d = work->width() - FCanvasHost->width();
  if (consoleShown() && d > 1) {
    FCanvasHScroll->setGeometry(0, FCanvasHost->height() - kCanvasScrollHeight, FCanvasHost->width(),
                                kCanvasScrollHeight);
    FCanvasHScroll->show();
    FCanvasHScroll->setRange(0, std::max(0, d));
    if (FCanvasHScroll->value() > d) FCanvasHScroll->setValue(d);
    // Moved directly as well, because valueChanged is not emitted when the value stays the same.
    work->move(-FCanvasHScroll->value(), work->y());
    // The bar and the surface are siblings in the same host, so the bar must be lifted above the
    // page to be seen.
    FCanvasHScroll->raise();
  } else {
    FCanvasHScroll->hide();
    FCanvasHScroll->resize(0, kCanvasScrollHeight);
    // Back to the left edge, so the next time the bar appears it starts from 0.
    FCanvasHScroll->setValue(0);
    work->move(0, work->y());
  }
}

void TForm1::canvasHScrollChange(int value) { work->move(-value, work->y()); }

void TForm1::applyConsoleLayout() {
  ensureHostLayouts();
  if (!FConsoleHost) return;
  if (consoleShown()) {
    const int bound = consoleUpperBound();
    // A reference, so the corrected width also lands in the settings. In a layout 1000 wide a
    // stored 50 becomes 220 and a stored 5000 becomes 920.
    int32_t& width = ConfigIniData.console_width;
    if (width < kConsoleMinWidth)
      width = kConsoleMinWidth;
    else if (width > bound)
      width = bound;
    FConsoleHost->resize(width, FConsoleHost->height());
    FConsoleHost->show();
  } else {
    FConsoleHost->hide();
  }
  layoutHosts();
}

void TForm1::toggleConsole() {
  ensureHostLayouts();
  const bool show = !ConfigIniData.console_show;
  // Changed before anything else, since consoleShown, which the layout and activity steps below
  // consult, reads this setting.
  ConfigIniData.console_show = show;
  publishConsoleShowing(show);
  FConsoleHost->setVisible(show);
  controlbox->setVisible(show);
  if (show) {
    applyConsoleLayout();
  } else {
    FConsoleHost->hide();
    // No inspection highlight may stay on the page.
    clearInspectSelection();
    clearInspectHover();
    requestRepaint();
    // With the host now hidden, the canvas takes back the full width.
    layoutHosts();
  }
  updateCanvasHScroll();
  updateConsoleActive();
  saveSettings();
}

void TForm1::consoleSplitterMouseDown(Qt::MouseButton button) {
  if (button != Qt::LeftButton || !FConsoleHost) return;
  FConsoleDragging = true;
  // Keeps the moves and the release coming to the handle after the pointer has left its narrow
  // strip.
  FConsoleSplitter->grabMouse();
}

void TForm1::consoleSplitterMouseMove(Qt::MouseButtons buttons, QPointF globalPos) {
  if (!FConsoleDragging || !(buttons & Qt::LeftButton) || !FConsoleHost || !Layout2) return;
  const qreal layoutW = Layout2->width();
  // The console is docked on the right, so its width is the distance from the pointer to the right
  // edge. At x = 650 of 1000 it is 350; at x = 950 it would be 50 and is raised to 220.
  qreal width = layoutW - Layout2->mapFromGlobal(globalPos).x();
  if (width < kConsoleMinWidth) width = kConsoleMinWidth;
  const qreal bound = std::max<qreal>(kConsoleMinWidth, layoutW - 80);
  if (width > bound) width = bound;
  const int rounded = static_cast<int>(std::lround(width));
  FConsoleHost->resize(rounded, FConsoleHost->height());
  // Follows the drag in memory; the settings are saved once, on release.
  ConfigIniData.console_width = rounded;
  layoutHosts();
}

void TForm1::consoleSplitterMouseUp() {
  // A release that ends no drag, such as one of the right button, saves nothing.
  if (!FConsoleDragging) return;
  FConsoleDragging = false;
  FConsoleSplitter->releaseMouse();
  collectSplitSizes();
  saveSettings();
}

void TForm1::controlboxChange() { updateConsoleActive(); }

// Makes the log view the sole direct child widget of lay_consolelog, reusing an existing view.
// Each updateConsoleActive call comes through here, so it has to be repeatable.
void TForm1::attachConsoleView() {
  if (!lay_consolelog) return;
  const QList<QWidget*> children = lay_consolelog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Walks a separate list, so deleting a widget does not disturb the loop.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (*it != FConsoleView) delete *it;
  if (FConsoleView) {
    if (FConsoleView->parentWidget() != lay_consolelog) {
      FConsoleView->setParent(lay_consolelog);
      lay_consolelog->layout()->addWidget(FConsoleView);
    }
    return;
  }
  const std::shared_ptr<TConsoleLogBuffer> buffer = GetConsoleLogBuffer();
  try {
    FConsoleView = new TConsoleLogView(buffer, lay_consolelog);
    FConsoleView->SetTextLayoutLock(FServices.withTextLayoutLock);
    if (FServices.saveSettings) FConsoleView->SetSaveSettings(FServices.saveSettings);
    lay_consolelog->layout()->addWidget(FConsoleView);
    FConsoleView->show();
    FConsoleView->raise();
    if (buffer) buffer->Push("[INFO] Console view ready (async buffer, max 50000 lines)", 0, 0, 0, false);
  } catch (const std::exception& e) {
    // Back to null so that the next call tries again. If the failure came after construction, the
    // view is still a child of the panel and the loop above removes it then.
    FConsoleView = nullptr;
    if (buffer) buffer->Push(std::string("[ERROR] Console view create failed: ") + e.what(), 0xFFFF0000, 0, 0, false);
  }
}

void TForm1::updateConsoleActive() {
  attachConsoleView();
  if (!FConsoleView) return;
  // Active needs all three: the setting on, the host not hidden and the log's tab in front.
  // Whatever changes one of them should end with this call.
  FConsoleView->SetActive(consoleShown() && FConsoleHost && !FConsoleHost->isHidden() &&
                          controlbox->currentIndex() == kConsoleTab);
}

void TForm1::collectSplitSizes() {
  for (const TPaneSetting& p : kPaneSettings)
    for (TPaneSplitter* s : FSplitters)
      if (s->objectName() == p.splitter) ConfigIniData.*p.setting = s->paneSize();
  // Before the host exists, the control box's own width stands in for the console's.
  ConfigIniData.console_width = FConsoleHost ? FConsoleHost->width() : controlbox->width();
}

// Sizes of 0 or less are skipped, which leaves those splitters at the size they already have.
void TForm1::restoreSplitSizes() {
  for (const TPaneSetting& p : kPaneSettings)
    for (TPaneSplitter* s : FSplitters)
      if (s->objectName() == p.splitter && ConfigIniData.*p.setting > 0) s->setPaneSize(ConfigIniData.*p.setting);
}

void TForm1::Splitter1MouseMove() {
  // Emitted only while a handle is dragged with the left button: every move is saved.
  collectSplitSizes();
  saveSettings();
  if (FServices.updateCurHtmlLayout) FServices.updateCurHtmlLayout();
}

void TForm1::Image1Click() { toggleConsole(); }

void TForm1::MenuItem1Click() {
  if (!consoleShown()) return;
  ensureHostLayouts();
  if (!FServices.inputWidth) return;
  const std::optional<std::string> answer = FServices.inputWidth(this, std::to_string(ConfigIniData.console_width));
  if (!answer) return;
  // Text that is no number falls back to 0, which applyConsoleLayout raises to the 220 minimum;
  // too large a number is cut to the upper bound. Saving comes after that, so the corrected width
  // is what gets stored.
  ConfigIniData.console_width = TextToInt32Def(*answer, 0);
  applyConsoleLayout();
  saveSettings();
}
