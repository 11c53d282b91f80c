/*
 * Paints a colour picker and turns a left double click on a hooked panel, or on a widget inside
 * it, into one later callback on the main thread. hookColorPanel puts a shared event filter on the
 * widget tree; the filter passes the click to scheduleColorPanelDblClick, which queues the call.
 * commitColorPanelPick delivers the colour through OnChange and then hides the edit. Only the
 * picked element id has a lock; the hook list, active panel and callback have none and belong to
 * the main thread.
 */
#include "page/host/input/color_panel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <vector>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/input/color_panel_widget.h"
#include "page/host/input/dom_edit.h"
#include "runtime/main_thread.h"

TColorPanel* ColorPanel = nullptr;

namespace {

constexpr int kField = 160;  // the hue and saturation field; bars below it

std::mutex g_pickLock;
std::string g_colorPickDomID;

// The hooker: one event filter for every hooked control; it lets each event through.
class TColorPanelMouseHooker : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

struct TColorPanelMouseHook {
  // Becomes null when the control is destroyed; such an entry stays in the list until the next
  // unhookColorPanel call with a panel.
  QPointer<QObject> Ctrl;
};

std::vector<TColorPanelMouseHook>* g_hooks = nullptr;
TColorPanelMouseHooker* g_hooker = nullptr;
QPointer<QWidget> g_activePanel;
TColorPanelCallback g_activeCallback;
// A double click the parents of its control see again (Qt propagates it) is queued once.
bool g_dblClickQueued = false;

bool hooked(QObject* o) {
  return std::any_of(g_hooks->begin(), g_hooks->end(), [o](const TColorPanelMouseHook& h) { return h.Ctrl == o; });
}

// g_hooks must exist before this runs. Children that are not widgets get no filter but are still
// walked, and a control already listed is not filtered twice. Controls added to the panel later
// are not covered.
void hookControlTree(QObject* o) {
  if (!g_hooker) g_hooker = new TColorPanelMouseHooker;
  if (o->isWidgetType() && !hooked(o)) {
    g_hooks->push_back({o});
    o->installEventFilter(g_hooker);
  }
  for (QObject* child : o->children()) hookControlTree(child);
}

bool TColorPanelMouseHooker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (g_activeCallback && m->button() == Qt::LeftButton)
      scheduleColorPanelDblClick(watched, float(m->position().x()), float(m->position().y()));
  }
  return false;
}

}  // namespace

std::string colorPickDomID() {
  std::lock_guard<std::mutex> g(g_pickLock);
  return g_colorPickDomID;
}

void setColorPickDomID(const std::string& id) {
  std::lock_guard<std::mutex> g(g_pickLock);
  g_colorPickDomID = id;
}

void hookColorPanel(QWidget* panel, TColorPanelCallback callback) {
  if (!panel) return;
  if (!g_hooks) g_hooks = new std::vector<TColorPanelMouseHook>;
  // Must come before the assignments below: for the active panel it clears the callback and the
  // panel pointer.
  unhookColorPanel(panel);
  g_activeCallback = std::move(callback);
  g_activePanel = panel;
  hookControlTree(panel);
}

void unhookColorPanel(QWidget* panel) {
  if (panel && g_activePanel == panel) {
    g_activeCallback = nullptr;
    g_activePanel = nullptr;
  }
  if (!g_hooks || !panel) return;
  // Runs backwards so that an erase does not shift entries still to be visited.
  for (size_t i = g_hooks->size(); i-- > 0;) {
    QObject* c = (*g_hooks)[i].Ctrl.data();
    bool inside = false;
    // Climbs from the control to its ancestors, so the panel itself and everything below it match.
    for (QObject* o = c; o && !inside; o = o->parent()) inside = o == panel;
    if (!c || inside) {
      if (c && g_hooker) c->removeEventFilter(g_hooker);
      g_hooks->erase(g_hooks->begin() + std::ptrdiff_t(i));
    }
  }
}

int32_t colorPanelHookCount() { return g_hooks ? int32_t(g_hooks->size()) : 0; }

bool pointInColorPanel(float x, float y) {
  QWidget* p = g_activePanel.data();
  // The point is in the coordinates of the panel's parent, as geometry() is. A panel placed left
  // of -100 does not count, even while visible.
  return p && p->isVisible() && p->x() >= -100 && p->geometry().contains(int(x), int(y));
}

// A stored pick id wins over the open edit, which counts only for a colour input; empty when there
// is neither.
std::string colorEditDomID() {
  const std::string id = colorPickDomID();
  if (!id.empty()) return id;
  if (TDomEdit* e = DomEdit.load()) {
    const TDomBase dom = e->editDom();
    if (dom.LabelName == "input" && dom.FInputDataType == dt_color) return dom.ID;
  }
  return {};
}

void commitColorPanelPick(QObject*) {
  const std::shared_ptr<TWebHtml> page = engineCurHtml();
  if (!page || colorEditDomID().empty()) return;
  // The colour goes out before the edit is hidden.
  if (ColorPanel && ColorPanel->OnChange) ColorPanel->OnChange();
  if (const auto& hide = PageEngineHooks().input.EditHide) hide(*page);
}

void scheduleColorPanelDblClick(QObject* sender, float x, float y) {
  if (!g_activeCallback || g_dblClickQueued) return;
  g_dblClickQueued = true;
  QPointer<QObject> target = sender;
  QueueToMainThread([target, x, y] {
    // Cleared first, so a double click arising during the callback can be queued again.
    g_dblClickQueued = false;
    if (target && target->isWidgetType()) {
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(target.data(), &release);
    }
    // Tested again because the panel may have been unhooked since queueing. The copy keeps the
    // callable alive if it unhooks the panel while running.
    if (g_activeCallback) {
      const TColorPanelCallback call = g_activeCallback;
      call(target.data());
    }
  });
}

// ---- the panel ----

TColorPanel::TColorPanel(QWidget* parent) : QWidget(parent) { resize(200, 200); }

uint32_t TColorPanel::color() const {
  QColor c = QColor::fromHsvF(FHue, FSat, FVal, FAlpha);
  return uint32_t(c.rgba());
}

void TColorPanel::setColor(uint32_t argb) {
  const QColor c = QColor::fromRgba(argb);
  float h = 0, s = 0, v = 0, a = 0;
  c.getHsvF(&h, &s, &v, &a);
  // Qt reports hue -1 for greys; it is stored as 0.
  FHue = std::max(0.0f, h);
  FSat = s;
  FVal = v;
  FAlpha = a;
  update();
}

void TColorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  for (int x = 0; x < w; x += 4)
    for (int y = 0; y < kField; y += 4)
      p.fillRect(x, y, 4, 4, QColor::fromHsvF(float(x) / float(std::max(1, w)), 1.0f - float(y) / kField, 1.0f));
  QLinearGradient value(0, 0, w, 0);
  value.setColorAt(0, Qt::black);
  value.setColorAt(1, QColor::fromHsvF(FHue, FSat, 1.0f));
  p.fillRect(0, kField, w, 20, value);
  QLinearGradient alpha(0, 0, w, 0);
  alpha.setColorAt(0, QColor(0, 0, 0, 0));
  alpha.setColorAt(1, QColor::fromHsvF(FHue, FSat, FVal));
  p.fillRect(0, kField + 20, w, height() - kField - 20, alpha);
}

// Uses the same bands as paintEvent. At width 200, a press at (50, 40) gives hue 0.25 and
// saturation 0.75; y from 160 to below 180 sets the value, and lower down the alpha. Drags outside
// the panel are clamped.
void TColorPanel::pickAt(QPointF at) {
  const float w = float(std::max(1, width()));
  const float fx = std::clamp(float(at.x()) / w, 0.0f, 1.0f);
  if (at.y() < kField) {
    FHue = std::min(fx, 0.999f);
    FSat = std::clamp(1.0f - float(at.y()) / kField, 0.0f, 1.0f);
    // At value 0 every hue is black, so a pick in the field would show no change.
    if (FVal <= 0) FVal = 1;
  } else if (at.y() < kField + 20) {
    FVal = fx;
  } else {
    FAlpha = fx;
  }
  update();
  if (OnChange) OnChange();
}

void TColorPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pickAt(event->position());
}

void TColorPanel::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) pickAt(event->position());
}

// Replaces QWidget's default, which would call mousePressEvent and pick a second time.
void TColorPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}
