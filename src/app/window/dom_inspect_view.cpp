/*
 * Draws a list of inspector rows by hand and lets the user edit, add, delete or restore styles in
 * it. FRows and FTopIndex decide what is painted and which row a mouse position means;
 * updateScrollBar must follow a change of rows, height or add bar, as it clamps FTopIndex and
 * shows or hides the scroll bar. The view never changes a row itself: Enter, the add button and
 * the menu only call OnCommit or OnDelete, and new rows arrive through SetRows.
 */
#include "app/window/dom_inspect_view.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "runtime/int_text.h"

namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor domInspectViewArgb(uint32_t c) { return QColor::fromRgba(c); }
QString domInspectViewQtext(const std::string& s) { return QString::fromStdString(s); }

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

struct TRowLook {
  uint32_t color;
  bool bold;
  bool strike;
};

TRowLook lookOf(const TDomInspectStyleRow& row) {
  switch (row.Kind) {
    case dsrkHint: return {0xFF888888, false, false};
    case dsrkTitle: return {0xFF222222, true, false};
    case dsrkGroup: return {0xFF1565C0, true, false};
    case dsrkProp: break;
  }
  // Tested before Strike, so that a property with both marks is drawn in red as a user deletion.
  if (row.UserDeleted) return {0xFFE53935, false, true};
  if (row.Strike) return {0xFF9E9E9E, false, true};
  return {0xFF212121, false, false};
}

}  // namespace

TDomInspectStyleView::TDomInspectStyleView(QWidget* parent) : QWidget(parent) {
  setObjectName("FDomInspectStyleView");
  // Qt no longer erases the background, so paintEvent has to fill the whole content area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FFont = QFont("WenQuanYi Zen Hei");
  FFont.setPixelSize(12);

  FVScroll = new QScrollBar(Qt::Vertical, this);
  FVScroll->setObjectName("FVScroll");
  FVScroll->hide();
  connect(FVScroll, &QScrollBar::valueChanged, this, [this](int v) {
    // Set while updateScrollBar moves the bar; only the user's own scrolling may write FTopIndex
    // here.
    if (FUpdatingScroll) return;
    FTopIndex = v;
    update();
  });

  FEdit = new QLineEdit(this);
  FEdit->setObjectName("FEdit");
  FEdit->hide();
  // The filter lets eventFilter see Enter and Escape before the line edit does.
  FEdit->installEventFilter(this);

  FAddBar = new QWidget(this);
  FAddBar->setObjectName("FAddBar");
  FAddBar->hide();
  FKeyEdit = new QLineEdit(FAddBar);
  FKeyEdit->setObjectName("FKeyEdit");
  FKeyEdit->setPlaceholderText("key");
  FKeyEdit->setFixedWidth(120);
  FKeyEdit->installEventFilter(this);
  FValueEdit = new QLineEdit(FAddBar);
  FValueEdit->setObjectName("FValueEdit");
  FValueEdit->setPlaceholderText("value");
  FValueEdit->installEventFilter(this);
  FAddBtn = new QPushButton("添加", FAddBar);
  FAddBtn->setObjectName("FAddBtn");
  FAddBtn->setFixedWidth(72);
  connect(FAddBtn, &QPushButton::clicked, this, [this] { addFromBar(); });
  auto* bar = new QHBoxLayout(FAddBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  bar->addWidget(FKeyEdit);
  bar->addWidget(FValueEdit, 1);
  bar->addSpacing(4);
  bar->addWidget(FAddBtn);

  FAddMenu = new QMenu(this);
  FAddMenu->setObjectName("FAddMenu");
  // Comes last because it dereferences the scroll bar and the add bar.
  layoutParts();
}

// ---- rows and geometry ------------------------------------------------------------------
void TDomInspectStyleView::SetRows(const std::vector<TDomInspectStyleRow>& rows) {
  // The editor lies over a row of the old list, so it goes first; text not yet committed is
  // dropped.
  endEdit();
  FRows = rows;
  FTopIndex = 0;
  // An open add bar survives new rows only while its target group is among them. closeAddBar
  // updates the scroll bar and repaints, hence the early return.
  if (FAddOn && !addTargetPresent()) {
    closeAddBar();
    return;
  }
  updateScrollBar();
  update();
}

void TDomInspectStyleView::ClearRows() {
  closeAddBar();
  FRows.clear();
  FTopIndex = 0;
  updateScrollBar();
  update();
}

// Tests isHidden rather than isVisible, which is also false for children of a window not shown
// yet, so the geometry is right before the first show.
QRect TDomInspectStyleView::ContentRect() const {
  QRect r = rect();
  if (!FVScroll->isHidden()) r.setWidth(std::max(0, r.width() - kBarWidth));
  if (!FAddBar->isHidden()) r.setHeight(std::max(0, r.height() - kAddBarHeight));
  return r;
}

// Counts whole rows, but at least one, so that a tiny pane still scrolls: a height of 210 gives
// 10.
int TDomInspectStyleView::VisibleRowCount() const { return std::max(1, ContentRect().height() / kRowHeight); }

// With 25 rows and 10 visible the last top index is 15; when all rows fit it is 0.
int TDomInspectStyleView::MaxTopIndex() const {
  return std::max(0, static_cast<int>(FRows.size()) - VisibleRowCount());
}

void TDomInspectStyleView::layoutParts() {
  FVScroll->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
  const int barW = FVScroll->isHidden() ? width() : width() - kBarWidth;
  FAddBar->setGeometry(0, height() - kAddBarHeight, std::max(0, barW), kAddBarHeight);
}

void TDomInspectStyleView::updateScrollBar() {
  const int maxTop = MaxTopIndex();
  // setRange and setValue can emit valueChanged. After SetRows resets FTopIndex to 0, a bar still
  // at 15 with a new maximum of 8 would report 8 and scroll the new list without this guard.
  FUpdatingScroll = true;
  FVScroll->setVisible(maxTop > 0);
  if (maxTop > 0) {
    FTopIndex = std::clamp(FTopIndex, 0, maxTop);
    FVScroll->setRange(0, maxTop);
    FVScroll->setPageStep(1);
    FVScroll->setSingleStep(1);
    FVScroll->setValue(FTopIndex);
  } else {
    FTopIndex = 0;
    FVScroll->setValue(0);
  }
  FUpdatingScroll = false;
  // Runs after the visibility change, since the add bar's width depends on whether the scroll bar
  // is hidden.
  layoutParts();
}

// Inverts paintEvent's layout, with its 4 pixel top margin: y 50 with top index 3 gives 3 + 2 = 5.
// The cast truncates toward zero, so a click in the margin means the first shown row. Below the
// last row the answer is -1.
int TDomInspectStyleView::rowAt(qreal y) const {
  const int index = FTopIndex + static_cast<int>((y - 4) / kRowHeight);
  return index >= 0 && index < static_cast<int>(FRows.size()) ? index : -1;
}

// With a class name the class alone decides; without one the group must have no class and the same
// element id.
bool TDomInspectStyleView::isAddTargetRow(const TDomInspectStyleRow& row) const {
  if (!FAddOn || row.Kind != dsrkGroup || !row.IsAddTarget) return false;
  if (!FAddClassName.empty()) return row.ClassName == FAddClassName;
  return row.ClassName.empty() && row.DomID == FAddDomID;
}

bool TDomInspectStyleView::addTargetPresent() const {
  return std::any_of(FRows.begin(), FRows.end(), [this](const TDomInspectStyleRow& r) { return isAddTargetRow(r); });
}

// ---- editing ----------------------------------------------------------------------------
void TDomInspectStyleView::beginEdit(int index) {
  // FTopIndex is never negative, so this also rejects rowAt's -1.
  if (index < FTopIndex || index >= static_cast<int>(FRows.size())) return;
  const TDomInspectStyleRow& row = FRows[static_cast<std::size_t>(index)];
  if (row.Kind != dsrkProp || row.UserDeleted || !row.CanEdit || row.Key.empty()) return;
  FEditKey = row.Key;
  FEditDomID = row.DomID;
  FEditClassName = row.ClassName;
  FEditing = true;
  FEdit->setText(domInspectViewQtext(row.Value));
  // Puts the editor just behind the "  key: " prefix, measured in the list's font; the 8 is the
  // left text margin of paintEvent.
  const int x = static_cast<int>(QFontMetricsF(FFont).horizontalAdvance(domInspectViewQtext("  " + row.Key + ": "))) + 8;
  const int y = (index - FTopIndex) * kRowHeight + 4;
  FEdit->setGeometry(x, y, std::max(40, ContentRect().width() - x - 8), kRowHeight);
  FEdit->show();
  FEdit->raise();
  FEdit->setFocus();
}

// Hides the editor without committing; a caller that wants the text must read it and the key
// first.
void TDomInspectStyleView::endEdit() {
  FEditing = false;
  FEditKey.clear();
  FEdit->hide();
}

void TDomInspectStyleView::openAddBar(const std::string& domID, const std::string& className) {
  endEdit();
  // Reopening the bar for the same target keeps what was typed. The comparison has to precede the
  // assignments below.
  if (!FAddOn || FAddDomID != domID || FAddClassName != className) {
    FKeyEdit->clear();
    FValueEdit->clear();
  }
  FAddDomID = domID;
  FAddClassName = className;
  FAddOn = true;
  FAddBar->show();
  FAddBar->raise();
  // The bar takes 32 pixels off the content, so fewer rows fit and the scroll range may grow.
  updateScrollBar();
  update();
  FKeyEdit->setFocus();
}

void TDomInspectStyleView::closeAddBar() {
  FAddOn = false;
  FKeyEdit->clear();
  FValueEdit->clear();
  FAddBar->hide();
  updateScrollBar();
  update();
}

void TDomInspectStyleView::addFromBar() {
  const std::string key(TrimBlanks(FKeyEdit->text().toStdString()));
  const std::string value(TrimBlanks(FValueEdit->text().toStdString()));
  // Refused input stays in the fields. The target is checked again because the rows can lack its
  // group.
  if (key.empty() || value.empty() || !addTargetPresent()) return;
  // Copies, because the callback receives references and may lead to a new add target while it
  // runs. The bar itself stays open for the next style.
  const std::string domID = FAddDomID, className = FAddClassName;
  FKeyEdit->clear();
  FValueEdit->clear();
  if (OnCommit) OnCommit(this, domID, className, key, value);
}

bool TDomInspectStyleView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (watched == FEdit) {
    if (isEnter(key)) {
      // Copied before endEdit, which clears FEditKey. Returning true keeps the key from reaching
      // the line edit.
      const std::string domID = FEditDomID, className = FEditClassName, styleKey = FEditKey;
      const std::string value = FEdit->text().toStdString();  // as typed: not trimmed
      endEdit();
      if (OnCommit) OnCommit(this, domID, className, styleKey, value);
      return true;
    }
    if (key == Qt::Key_Escape) {
      endEdit();
      return true;
    }
  } else if (watched == FKeyEdit || watched == FValueEdit) {
    if (isEnter(key)) {
      addFromBar();
      return true;
    }
    if (key == Qt::Key_Escape) {
      closeAddBar();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TDomInspectStyleView::buildRowMenu(int index) {
  // Also deletes the old actions, which the menu owns, and their connections with them. For no row
  // the menu stays empty, and mouseReleaseEvent then shows none.
  FAddMenu->clear();
  FMenuHasRow = false;
  if (index < 0) return;
  const TDomInspectStyleRow& row = FRows[static_cast<std::size_t>(index)];
  const bool prop = row.Kind == dsrkProp;
  if ((row.Kind == dsrkGroup && row.IsAddTarget) || prop) {
    FMenuAddDomID = row.DomID;
    FMenuAddClassName = row.ClassName;
    connect(FAddMenu->addAction("新增样式"), &QAction::triggered, this,
            [this] { openAddBar(FMenuAddDomID, FMenuAddClassName); });
  }
  if (!prop) return;
  // A copy, since the action fires later, when FRows may already have been replaced.
  FMenuRow = row;
  FMenuHasRow = true;
  connect(FAddMenu->addAction(row.UserDeleted ? "恢复" : "删除"), &QAction::triggered, this, [this] {
    if (FMenuHasRow && FMenuRow.Kind == dsrkProp && OnDelete) OnDelete(this, FMenuRow);
  });
}

// ---- events -----------------------------------------------------------------------------
void TDomInspectStyleView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect content = ContentRect();
  p.setClipRect(rect());
  p.fillRect(content, domInspectViewArgb(0xFFFFFFFF));
  FPainted.clear();
  int y = content.top() + 4;
  // QRect::bottom() is top + height - 1, hence the + 1. A last row that fits only partly is still
  // drawn.
  for (int i = FTopIndex; i < static_cast<int>(FRows.size()) && y < content.bottom() + 1; ++i, y += kRowHeight) {
    const TDomInspectStyleRow& row = FRows[static_cast<std::size_t>(i)];
    const TRowLook look = lookOf(row);
    TInspectPaintRow probe{i, y, look.color, look.bold, look.strike, isAddTargetRow(row)};
    if (probe.TargetBackground)
      p.fillRect(QRect(content.left() + 2, y, content.width() - 4, kRowHeight - 1), domInspectViewArgb(0xFFD6EAF8));
    QFont f = FFont;
    f.setBold(look.bold);
    f.setStrikeOut(look.strike);
    p.setFont(f);
    p.setPen(domInspectViewArgb(look.color));
    const QRect box(content.left() + 8, y, content.right() - 4 - (content.left() + 8), kRowHeight);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, domInspectViewQtext(row.Text));
    FPainted.push_back(probe);
  }
}

void TDomInspectStyleView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutParts();
  updateScrollBar();
  update();
}

void TDomInspectStyleView::wheelEvent(QWheelEvent* event) {
  const int maxTop = MaxTopIndex();
  // With nothing to scroll the event goes to the base class, so that a parent can use it.
  if (maxTop <= 0) {
    QWidget::wheelEvent(event);
    return;
  }
  // A third of the visible rows per event, whatever the size of the delta: 10 visible rows give 3.
  // Devices that report only horizontal movement scroll by that.
  const int step = std::max(1, VisibleRowCount() / 3);
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  FTopIndex = std::clamp(FTopIndex + (delta <= 0 ? step : -step), 0, maxTop);
  updateScrollBar();
  update();
  event->accept();
}

void TDomInspectStyleView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Any left click on the list abandons a running edit, even one that hits no row.
  endEdit();
  const int index = rowAt(event->position().y());
  if (index < 0) return;
  const TDomInspectStyleRow& row = FRows[static_cast<std::size_t>(index)];
  // Hints, titles and other groups also go to beginEdit, which turns them away.
  if (row.Kind == dsrkGroup && row.IsAddTarget)
    openAddBar(row.DomID, row.ClassName);
  else
    beginEdit(index);
}

void TDomInspectStyleView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return QWidget::mouseReleaseEvent(event);
  buildRowMenu(rowAt(event->position().y()));
  if (FAddMenu->actions().isEmpty()) return;
  const QPoint at = event->globalPosition().toPoint();
  FPopupX = at.x();
  FPopupY = at.y();
  // Opens the menu from the event loop, after this handler has returned. With this as context the
  // call is dropped if the view is destroyed first.
  QTimer::singleShot(0, this, [this] { FAddMenu->popup(QPoint(FPopupX, FPopupY)); });
}
