/*
 * Turns resize, mouse and show events into callbacks and pane sizes for the main window, and adds
 * helpers for memo text, event watching and tree filling. The pane splitter keeps the wanted size
 * in FWanted: setPane, setPaneSize and a drag write it, and applyWanted lays it out again after
 * each resize and show. The drag handle and the image only report what the pointer did; what
 * follows is up to the handler set on them.
 */
#include "app/window/window_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {
constexpr int kPaneMinimum = 20;
}

void TLayout2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize();
}

TConsoleDragHandle::TConsoleDragHandle(QWidget* parent) : QWidget(parent) {
  setObjectName("FConsoleSplitter");
  setFixedWidth(4);
  setCursor(Qt::SizeHorCursor);
  setToolTip("drag resize");
}

void TConsoleDragHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor fill = QColor::fromRgba(0xFF4A90D9);
  fill.setAlphaF(0.45f);
  p.fillRect(rect(), fill);
}

void TConsoleDragHandle::mousePressEvent(QMouseEvent* event) {
  if (OnDown) OnDown(event->button());
  event->accept();
}

void TConsoleDragHandle::mouseMoveEvent(QMouseEvent* event) {
  // The position is global because the handle itself moves during the drag, which would shift
  // local coordinates under the pointer.
  if (OnMove) OnMove(event->buttons(), event->globalPosition());
  event->accept();
}

void TConsoleDragHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (OnUp) OnUp();
  event->accept();
}

void TClickImage::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the image does not count, so a press can be called off by dragging away. The
  // base handler still runs after OnClick, so OnClick must not delete this widget.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
  QWidget::mouseReleaseEvent(event);
}

TPaneSplitter::TPaneSplitter(Qt::Orientation orientation, const char* name, QWidget* parent)
    : QSplitter(orientation, parent) {
  setObjectName(name);
  setChildrenCollapsible(false);
  // Connected first, so that the window's handler of the same signal reads the new size.
  connect(this, &QSplitter::splitterMoved, this, [this] {
    // The signal comes from a dragged handle, not from setSizes, so a size squeezed by applyWanted
    // does not overwrite the wanted one.
    if (FPane) FWanted = this->orientation() == Qt::Horizontal ? FPane->width() : FPane->height();
  });
}

// The loop covers only the children present now, so all of them must be added before this call.
void TPaneSplitter::setPane(QWidget* pane, int designSize) {
  FPane = pane;
  FWanted = designSize;
  for (int i = 0; i < count(); ++i) {
    QWidget* w = widget(i);
    setStretchFactor(i, w == pane ? 0 : 1);
    if (orientation() == Qt::Horizontal)
      w->setMinimumWidth(kPaneMinimum);
    else
      w->setMinimumHeight(kPaneMinimum);
  }
}

int TPaneSplitter::paneSize() const { return FWanted; }

void TPaneSplitter::setPaneSize(int size) {
  FWanted = size;
  applyWanted();
}

void TPaneSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  applyWanted();
}

void TPaneSplitter::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  applyWanted();
}

void TPaneSplitter::applyWanted() {
  const int at = FPane ? indexOf(FPane) : -1;
  if (at < 0) return;
  QList<int> sizes = QSplitter::sizes();
  int total = 0;
  for (int s : sizes) total += s;
  // Before the first layout the sizes can add up to zero; the wanted size then waits for the next
  // show or resize.
  if (total <= 0) return;
  const int others = static_cast<int>(sizes.size()) - 1;
  // With two panes, a total of 300 and 290 wanted, the limit is 280 and the other pane keeps 20.
  // The inner max stops the upper limit from falling below the lower one, which clamp does not
  // allow.
  const int pane = std::clamp(FWanted, kPaneMinimum, std::max(kPaneMinimum, total - others * kPaneMinimum));
  int rest = total - pane;
  for (int i = 0; i < sizes.size(); ++i) {
    if (i == at) continue;
    sizes[i] = others > 0 ? rest / others : 0;
  }
  sizes[at] = pane;
  setSizes(sizes);
}

QString MemoText(const std::string& text) {
  QString s = QString::fromStdString(text);
  // The pair goes first; otherwise its CR would become a second line break.
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

// The watched object is the parent and frees the tap with itself. The callback is called untested,
// so it must not be empty.
TEventTap::TEventTap(QObject* watched, std::function<void(QEvent*)> onEvent)
    : QObject(watched), FOnEvent(std::move(onEvent)) {
  setObjectName(kObjectName);
  watched->installEventFilter(this);
}

bool TEventTap::eventFilter(QObject*, QEvent* event) {
  FOnEvent(event);
  return false;
}

TTreeFill::TTreeFill(QTreeWidget* tree) : FTree(tree), FWasBlocked(tree->blockSignals(true)) {
  FTree->setUpdatesEnabled(false);
}

TTreeFill::~TTreeFill() {
  FTree->blockSignals(FWasBlocked);
  FTree->setUpdatesEnabled(true);
}

void clearTreeItems(QTreeWidget* tree) {
  // Detached first, then freed children before parents: each item is a leaf when freed.
  const QList<QTreeWidgetItem*> top = tree->invisibleRootItem()->takeChildren();
  std::vector<QTreeWidgetItem*> order(top.begin(), top.end());
  // The vector grows while it is walked, hence indexes instead of iterators. For A holding B
  // holding C the order is A, B, C; walked backwards, B frees C, A frees B, and the last line
  // frees A.
  for (size_t i = 0; i < order.size(); ++i)
    for (int c = 0; c < order[i]->childCount(); ++c) order.push_back(order[i]->child(c));
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const QList<QTreeWidgetItem*> children = (*it)->takeChildren();
    qDeleteAll(children);
  }
  qDeleteAll(top);
}
