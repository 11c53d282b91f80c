/*
 * Draws a window of log lines straight from the buffer and maps scrolling, mouse and keys onto it.
 * Lines are addressed by sequence number, so the top line and the selection keep their meaning
 * when the first line held by the buffer changes. readState fetches the count and the first
 * number, updateScrollBars derives the gutter, ranges and offsets from them, and paintEvent and
 * hitTest both ask firstLine where drawing starts, so that they agree on positions. User movement
 * of the bars comes back through valueChanged, while FUpdatingScroll blocks the echo of the view's
 * own changes.
 */
#include "app/window/console_log_view.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "runtime/settings.h"

namespace {

const char* const kEmptyText = "No log yet (consolelog output appears here)";

QColor argb(uint32_t c) { return QColor::fromRgba(c); }

// A 12 pixel font gives 18 + 4 = 22, the same as the initial FRowHeight.
int rowHeightFor(float size) { return static_cast<int>(std::nearbyint(size * 1.5)) + 4; }

// Long lines wrap at word boundaries, and inside a word that alone is too wide.
QTextOption wrapOption() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Lays the text out in lines of the given width; returns the laid-out height.
qreal layoutWrapped(QTextLayout& layout, qreal width) {
  layout.setTextOption(wrapOption());
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set first, because the line's height is known only after its text has
    // been broken to fit.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

QString qtext(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TConsoleLogView::TConsoleLogView(std::shared_ptr<TConsoleLogBuffer> buffer, QWidget* parent)
    : QWidget(parent), FBuffer(std::move(buffer)) {
  setObjectName("FConsoleView");
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer erases the background with this attribute, so paintEvent must fill the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FFont = QFont("WenQuanYi Zen Hei");
  FFont.setPixelSize(static_cast<int>(std::lround(FFontSize)));
  FRowHeight = rowHeightFor(FFontSize);
  // Must be set before buildMenu, which takes the check mark of the wrap action from it.
  FWordWrap = ConfigIniData.console_wordwrap;
  FSaveSettings = [] { return ConfigIniData.save(); };

  FVScroll = new QScrollBar(Qt::Vertical, this);
  FVScroll->setObjectName("FVScroll");
  FVScroll->setMinimum(0);
  FVScroll->setSingleStep(1);
  FHScroll = new QScrollBar(Qt::Horizontal, this);
  FHScroll->setObjectName("FHScroll");
  FHScroll->setMinimum(0);
  FHScroll->setSingleStep(20);
  // An explicit hide keeps the bar from appearing together with its parent; updateScrollBars shows
  // it once a line is too wide.
  FHScroll->hide();
  connect(FVScroll, &QScrollBar::valueChanged, this, [this](int v) {
    if (!FUpdatingScroll) setTopIndex(v);
  });
  connect(FHScroll, &QScrollBar::valueChanged, this, [this](int v) {
    if (FUpdatingScroll) return;
    FHOffset = v;
    update();
  });
  buildMenu();
  layoutBars();
  if (FBuffer)
    FBuffer->SetOnChanged(
        [this](TConsoleLogBuffer*) {
          // Notices are ignored while inactive; SetActive refreshes when the view is turned on
          // again and so catches up.
          if (FActive) RefreshView();
        },
        this);
}

// The buffer is shared and can outlive the view, so the callback that captured this has to be
// taken out here.
TConsoleLogView::~TConsoleLogView() {
  if (FBuffer) {
    FBuffer->SetViewActive(false);
    FBuffer->ClearOnChanged(this);
  }
}

void TConsoleLogView::buildMenu() {
  FMenu = new QMenu(this);
  FMenu->setObjectName("FMenu");
  connect(FMenu->addAction("复制选中行"), &QAction::triggered, this, [this] { CopySelected(); });
  connect(FMenu->addAction("复制全部"), &QAction::triggered, this, [this] {
    if (FBuffer) QGuiApplication::clipboard()->setText(qtext(FBuffer->GetAllText()));
  });
  connect(FMenu->addAction("清空"), &QAction::triggered, this, [this] { ClearLog(); });
  FMenuFollow = FMenu->addAction("自动滚动到最后一行");
  FMenuFollow->setCheckable(true);
  FMenuFollow->setChecked(true);
  // triggered fires on a user's choice but not on setChecked, so setFollow and SetWordWrap can
  // correct the check marks without coming back in here.
  connect(FMenuFollow, &QAction::triggered, this, [this] { toggleFollowFromMenu(); });
  FMenuWordWrap = FMenu->addAction("自动换行");
  FMenuWordWrap->setCheckable(true);
  FMenuWordWrap->setChecked(FWordWrap);
  connect(FMenuWordWrap, &QAction::triggered, this, [this] { SetWordWrap(!FWordWrap); });
}

// ---- properties -------------------------------------------------------------------------
void TConsoleLogView::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (FBuffer) FBuffer->SetViewActive(value);
  // Turning the view off only stops its refreshes and informs the buffer; the widget is not hidden
  // here.
  if (!value) return;
  setVisible(true);
  FVScroll->raise();
  FHScroll->raise();
  layoutBars();
  RefreshView();
}

void TConsoleLogView::SetWordWrap(bool value) {
  if (value == FWordWrap) return;
  FWordWrap = value;
  FMenuWordWrap->setChecked(value);
  // Both values belong to unwrapped text: the offset would shift nothing sensible after the
  // switch, and the width has to be measured anew.
  FHOffset = 0;
  FMaxWidth = 0;
  ConfigIniData.console_wordwrap = value;
  if (FSaveSettings) FSaveSettings();  // a failure is logged there and otherwise ignored
  if (FActive) RefreshView();
}

void TConsoleLogView::SetFontSize(float size) {
  // Written as a negated comparison so that NaN is rejected too; size <= 0 would let it through.
  if (!(size > 0) || size == FFontSize) return;
  FFontSize = size;
  FFont.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  FRowHeight = rowHeightFor(size);
  // updateScrollBars only ever raises this width, so a font change has to restart it from zero or
  // the old maximum would stay.
  FMaxWidth = 0;
  if (FActive) RefreshView();
}

void TConsoleLogView::SetFontFamily(const QString& family) {
  if (family.isEmpty()) return;
  FFont.setFamily(family);
  FMaxWidth = 0;
  if (FActive) RefreshView();
}

// ---- geometry ---------------------------------------------------------------------------
void TConsoleLogView::layoutBars() {
  const int h = FHScroll->isVisible() ? kBarSize : 0;
  FVScroll->setGeometry(width() - kBarSize, 0, kBarSize, std::max(0, height() - h));
  FHScroll->setGeometry(0, height() - kBarSize, std::max(0, width() - kBarSize), kBarSize);
}

QRect TConsoleLogView::ContentRect() const {
  QRect r = rect();
  if (!FVScroll->isHidden()) r.setWidth(std::max(0, r.width() - kBarSize));
  if (!FHScroll->isHidden()) r.setHeight(std::max(0, r.height() - kBarSize));
  return r;
}

// Counts whole rows only: a content height of 600 with rows of 22 gives 27. The result is at least
// 1, so paging always moves.
int TConsoleLogView::VisibleRowCount() const { return std::max(1, ContentRect().height() / std::max(1, FRowHeight)); }

int TConsoleLogView::maxTopIndex(int visible) const { return std::max(0, FCount - visible); }

// While following, the stored top is ignored and the end is used. Otherwise FTopSeq becomes an
// index: with FFirstSeq 500, a top of 530 is index 30 if the log is long enough, and a top of 480
// is clamped to 0, the oldest line still held.
int TConsoleLogView::currentTopIndex(int visible) const {
  const int maxTop = maxTopIndex(visible);
  if (FFollow) return maxTop;
  return static_cast<int>(std::clamp<int64_t>(FTopSeq - FFirstSeq, 0, maxTop));
}

int TConsoleLogView::TopIndex() {
  readState();
  return currentTopIndex(VisibleRowCount());
}

// The 8 covers the 6 pixel gap that paintEvent leaves after the gutter and 2 pixels at the right
// edge. The floor of 20 keeps a usable wrapping width in a very narrow pane.
int TConsoleLogView::textWidth(const QRect& content) const { return std::max(20, content.width() - FGutterW - 8); }

void TConsoleLogView::readState() {
  if (FBuffer) {
    FBuffer->GetState(FCount, FFirstSeq, FLastLineNo);
  } else {
    FCount = 0;
    FFirstSeq = 0;
    FLastLineNo = 0;
  }
}

// The work passed in captures locals by reference, so a lock installed here must run it before
// returning.
void TConsoleLogView::locked(const std::function<void()>& work) {
  if (FTextLock)
    FTextLock(work);
  else
    work();
}

QFont TConsoleLogView::lineFont(const TConsoleLogItem& item) const {
  QFont f = FFont;
  if (item.FontSize > 0) {
    // A line's own font size is capped so that it still fits its row: with rows of 22 the limit is
    // 22 / 1.3, which rounds to 17 pixels.
    const qreal size = std::min<qreal>(item.FontSize, FRowHeight / 1.3);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  }
  f.setBold(item.Bold);
  return f;
}

// Heights are whole multiples of FRowHeight: text laid out 50 pixels high in rows of 22 takes
// three rows, 66. Text that fits on one line skips the costly layout. Painting, hit testing and
// firstLine must all use this height, or clicks would drift away from the drawn lines.
int TConsoleLogView::lineHeight(const TConsoleLogItem& item, qreal textW) const {
  if (!FWordWrap || item.Text.empty()) return FRowHeight;
  const QFont f = lineFont(item);
  const QString text = qtext(item.Text);
  if (QFontMetricsF(f).horizontalAdvance(text) <= textW) return FRowHeight;
  QTextLayout layout(text, f);
  const qreal h = layoutWrapped(layout, textW);
  if (h <= FRowHeight) return FRowHeight;
  return FRowHeight * static_cast<int>(std::ceil(h / FRowHeight));
}

int TConsoleLogView::gutterWidth() const {
  const int digits = std::max<int>(3, static_cast<int>(std::to_string(std::max<int64_t>(FLastLineNo, 0)).size()));
  return static_cast<int>(std::ceil(QFontMetricsF(FFont).horizontalAdvance(QString(digits, '0')))) + 12;
}

// Needs a fresh readState, since it works from FCount and FFirstSeq. The edge may lie above the
// content, which means that the first line is partly cut off. In wrapped mode it overwrites FRows.
void TConsoleLogView::firstLine(const QRect& content, int64_t& first, qreal& edge) {
  const int visible = std::max(1, content.height() / std::max(1, FRowHeight));
  const int top = currentTopIndex(visible);
  const qreal contentTop = content.top();
  const qreal contentBottom = content.top() + content.height();
  first = FFirstSeq + top;
  edge = contentTop;
  if (!FWordWrap) {
    if (FCount > visible && top >= maxTopIndex(visible)) {
      // At the end of the log the last line is aligned with the bottom. With a height of 100, rows
      // of 22 and 10 lines, top is 6 and the edge is 100 - 88 = 12; the gap above is filled by
      // starting one line earlier, at -10.
      edge = contentBottom - static_cast<qreal>(FCount - top) * FRowHeight;
      if (edge > contentTop && top > 0) {
        first -= 1;
        edge -= FRowHeight;
      }
    }
    return;
  }
  if (!FFollow || FCount == 0) return;
  // Each line takes at least one row, so this is more than can fit: a height of 600 with rows of
  // 22 asks for 27 * 8 + 16 = 232 lines.
  const int wanted = content.height() / std::max(1, FRowHeight) * 8 + 16;
  const int64_t newest = FFirstSeq + FCount - 1;
  const int64_t start = std::max(FFirstSeq, newest - wanted + 1);
  const int n = FBuffer->CopyRangeFromSeq(start, wanted, FRows);
  if (n <= 0) return;
  const qreal textW = textWidth(content);
  qreal y = contentBottom;
  int placed = n;
  for (int i = n - 1; i >= 0; --i) {
    const int h = lineHeight(FRows[static_cast<std::size_t>(i)], textW);
    // The newest line is placed even if it is taller than the pane; an older line is taken only if
    // it fits whole.
    if (i != n - 1 && y - h < contentTop) break;
    y -= h;
    placed = i;
  }
  // All copied lines were placed, so a short log starts at the top of the pane instead of hanging
  // from its bottom.
  if (placed == 0) {
    first = FRows[0].Seq;
    edge = contentTop;
  } else {
    first = FRows[static_cast<std::size_t>(placed)].Seq;
    edge = y;
  }
}

// ---- scrolling --------------------------------------------------------------------------
void TConsoleLogView::setFollow(bool value) {
  FFollow = value;
  FMenuFollow->setChecked(value);
}

// Scrolling to the end turns following on, and scrolling away turns it off. With 100 lines and 27
// visible the last index is 73: a request for 80 becomes 73 and follows, while 72 does not. A log
// that fits entirely has only index 0 and so keeps following.
void TConsoleLogView::setTopIndex(int index) {
  readState();
  const int visible = VisibleRowCount();
  const int maxTop = maxTopIndex(visible);
  index = std::clamp(index, 0, maxTop);
  setFollow(index == maxTop);
  FTopSeq = FFirstSeq + index;
  updateScrollBars();
  update();
}

void TConsoleLogView::updateScrollBars() {
  readState();
  if (FCount == 0) {
    FSel.clear();
    FAnchorSeq = -1;
    FMaxWidth = 0;
    FHOffset = 0;
  }
  QRect content = ContentRect();
  int visible = VisibleRowCount();
  int top = currentTopIndex(visible);
  // The clamped position is stored back, so a view whose top line has left the buffer stays on the
  // oldest remaining line.
  if (!FFollow) FTopSeq = FFirstSeq + top;
  locked([&] {
    FGutterW = gutterWidth();
    if (FWordWrap || !FBuffer) return;
    // Only lines near the screen are measured, starting one early because firstLine may do so.
    // FMaxWidth therefore grows as wider lines come into view.
    const int n = FBuffer->CopyRangeFromSeq(FFirstSeq + std::max(0, top - 1), visible + 2, FRows);
    for (int i = 0; i < n; ++i) {
      const TConsoleLogItem& item = FRows[static_cast<std::size_t>(i)];
      FMaxWidth = std::max(FMaxWidth, QFontMetricsF(lineFont(item)).horizontalAdvance(qtext(item.Text)));
    }
  });
  // Changing a range or value emits valueChanged; without this flag the handler would call
  // setTopIndex and re-enter this method.
  FUpdatingScroll = true;
  const int textAreaW = content.width() - FGutterW - 8;
  const bool wantH = !FWordWrap && FMaxWidth > textAreaW && textAreaW > 20;
  // True when the bar's state differs from the wanted one. Toggling it changes the content height,
  // so the visible rows and the top have to be worked out again.
  if (wantH == FHScroll->isHidden()) {
    FHScroll->setVisible(wantH);
    layoutBars();
    content = ContentRect();
    visible = VisibleRowCount();
    top = currentTopIndex(visible);
    if (!FFollow) FTopSeq = FFirstSeq + top;
  }
  if (wantH) {
    // The extra 20 matches the slack in paintEvent's text box. A widest line of 900 in a 500 pixel
    // area gives 920, hence a range of 0 to 420.
    const int full = static_cast<int>(std::ceil(FMaxWidth)) + 20;
    const int viewport = std::max(1, textAreaW);
    FHOffset = std::clamp(FHOffset, 0, std::max(0, full - textAreaW));
    FHScroll->setRange(0, std::max(0, full - viewport));
    FHScroll->setPageStep(viewport);
    FHScroll->setValue(FHOffset);
  } else {
    FHOffset = 0;
  }
  // For 100 lines with 27 visible the range is 0 to 73, the same limit as maxTopIndex. An empty
  // log gives 0 to 0.
  const int vMax = std::max(1, FCount);
  const int vPage = std::max(1, std::min(visible, FCount));
  FVScroll->setRange(0, vMax - vPage);
  FVScroll->setPageStep(vPage);
  FVScroll->setValue(top);
  FVScroll->setEnabled(FCount > visible);
  FUpdatingScroll = false;
}

void TConsoleLogView::RefreshView() {
  updateScrollBars();
  update();
}

void TConsoleLogView::ScrollToEnd() {
  setFollow(true);
  updateScrollBars();
  update();
}

void TConsoleLogView::ClearLog() {
  if (FBuffer) FBuffer->Clear();
  FSel.clear();
  FAnchorSeq = -1;
  FMaxWidth = 0;
  FHOffset = 0;
  setFollow(true);
  RefreshView();
}

void TConsoleLogView::toggleFollowFromMenu() {
  if (!FFollow) {
    ScrollToEnd();
    return;
  }
  readState();
  const int top = currentTopIndex(VisibleRowCount());
  // FTopSeq may be stale while following, so the line now on top is stored before following ends;
  // otherwise the view would jump to an old position.
  FTopSeq = FFirstSeq + top;
  setFollow(false);
  RefreshView();
}

// ---- selection --------------------------------------------------------------------------
void TConsoleLogView::selectOne(int64_t seq) {
  FSel.clear();
  FSel.insert(seq);
  FAnchorSeq = seq;
}

// The ends may come in either order and are clamped to the lines held: an anchor of 480 and a
// click on 503 with FFirstSeq 500 select 500 to 503. The anchor is left alone, so further
// shift-clicks extend from the same line.
void TConsoleLogView::selectRange(int64_t a, int64_t b, bool add) {
  if (!add) FSel.clear();
  const int64_t lo = std::max(std::min(a, b), FFirstSeq);
  const int64_t hi = std::min(std::max(a, b), FFirstSeq + FCount - 1);
  for (int64_t s = lo; s <= hi; ++s) FSel.insert(s);
}

void TConsoleLogView::SelectAll() {
  readState();
  FSel.clear();
  for (int64_t s = FFirstSeq; s < FFirstSeq + FCount; ++s) FSel.insert(s);
  FAnchorSeq = FCount > 0 ? FFirstSeq : -1;
  update();
}

void TConsoleLogView::pruneSelection() {
  readState();
  const int64_t end = FFirstSeq + FCount;
  // An anchor older than the first line is kept, because selectRange clamps it; only one at or
  // beyond the end is dropped.
  if (FAnchorSeq >= end) FAnchorSeq = -1;
  for (auto it = FSel.begin(); it != FSel.end();) it = (*it < FFirstSeq || *it >= end) ? FSel.erase(it) : std::next(it);
}

void TConsoleLogView::CopySelected() {
  if (!FBuffer) return;
  QString text;
  bool any = false;
  TConsoleLogItem item;
  for (int64_t seq : FSel) {  // the set keeps them ascending
    if (!FBuffer->GetBySeq(seq, item)) continue;
    // A separate flag is used because the first copied line may be empty: an empty line followed
    // by "a" must still give a line break before the "a".
    if (any) text += "\r\n";
    text += qtext(item.Text);
    any = true;
  }
  // If none of the selected lines is left in the buffer, the clipboard keeps its contents.
  if (any) QGuiApplication::clipboard()->setText(text);
}

// Returns the sequence number of the line under the point, or -1 outside the content or where no
// line is drawn.
int64_t TConsoleLogView::hitTest(const QPointF& point) {
  readState();
  const QRect content = ContentRect();
  if (FCount == 0 || !QRectF(content).contains(point)) return -1;
  int64_t first = 0;
  qreal edge = 0;
  firstLine(content, first, edge);
  if (point.y() < edge) return -1;
  if (!FWordWrap) {
    // With an edge of -10 and rows of 22, a click at y = 30 is 40 pixels down, so it hits the
    // second line.
    const int64_t seq = first + static_cast<int64_t>((point.y() - edge) / FRowHeight);
    return seq >= FFirstSeq && seq < FFirstSeq + FCount ? seq : -1;
  }
  // Wrapped lines differ in height, so the bands are added up from the first line until one
  // contains the point. FRows is filled again because firstLine used it for its own range.
  const int n = FBuffer->CopyRangeFromSeq(first, height() / std::max(1, FRowHeight) * 4 + 8, FRows);
  const qreal textW = textWidth(content);
  qreal y = edge;
  for (int i = 0; i < n; ++i) {
    const TConsoleLogItem& item = FRows[static_cast<std::size_t>(i)];
    const int h = lineHeight(item, textW);
    if (point.y() >= y && point.y() < y + h) return item.Seq;
    y += h;
  }
  return -1;
}

// ---- events -----------------------------------------------------------------------------
void TConsoleLogView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), argb(kBackColor));
  readState();
  FPainted.clear();
  FPaintedEmptyText = false;
  if (width() <= 0 || height() <= 0) return;
  if (FCount == 0) {
    locked([&] {
      p.setFont(FFont);
      p.setPen(argb(kGutterTextColor));
      p.drawText(rect(), Qt::AlignCenter, kEmptyText);
    });
    FPaintedEmptyText = true;
    return;
  }
  p.setClipRect(rect());
  locked([&] {
    FGutterW = gutterWidth();
    const QRect content = ContentRect();
    const qreal contentBottom = content.top() + content.height();
    int64_t first = 0;
    qreal edge = 0;
    firstLine(content, first, edge);
    const int rows = static_cast<int>((contentBottom - edge) / FRowHeight);
    // Unwrapped, an edge of -10 and a bottom of 100 give 110 / 22 = 5 rows, and the 2 extra cover
    // lines that are partly visible. The loop below stops at the bottom edge, so a surplus costs
    // only the copy.
    const int n = FBuffer->CopyRangeFromSeq(first, FWordWrap ? rows * 4 + 8 : rows + 2, FRows);
    const qreal textW = textWidth(content);
    const qreal textX = content.left() + FGutterW + 6 - (FWordWrap ? 0 : FHOffset);
    qreal top = edge;
    for (int i = 0; i < n && top < contentBottom; ++i) {
      const TConsoleLogItem& item = FRows[static_cast<std::size_t>(i)];
      const int h = lineHeight(item, textW);
      TConsolePaintRow row;
      row.Seq = item.Seq;
      row.Row = QRectF(content.left(), top, content.width(), h);
      row.Selected = FSel.count(item.Seq) > 0;
      // The selection colour wins over the line's own background. A colour of 0 means that none
      // was given, so the defaults apply.
      if (row.Selected)
        p.fillRect(row.Row, argb(kSelColor));
      else if (item.BackColor != 0)
        p.fillRect(row.Row, argb(item.BackColor));
      const QFont f = lineFont(item);
      p.setFont(f);
      p.setPen(argb(item.TextColor != 0 ? item.TextColor : kTextColor));
      const QString text = qtext(item.Text);
      if (FWordWrap) {
        row.TextBox = QRectF(textX, top, textW, h);
        QTextLayout layout(text, f);
        layoutWrapped(layout, textW);
        layout.draw(&p, QPointF(textX, top));
      } else {
        // The box is as wide as the widest measured line, so long text runs on past the pane and
        // can be reached by scrolling sideways.
        row.TextBox = QRectF(textX, top, std::max<qreal>(FMaxWidth, textW) + 20, FRowHeight);
        p.drawText(row.TextBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
      }
      if (item.SubIndex == 0) row.LineNo = QString::number(item.LineNo);
      FPainted.push_back(row);
      top += h;
    }
    // The gutter is painted after the text because horizontally scrolled text starts left of it
    // and has to be covered. The numbers then need a second pass over the recorded rows.
    p.fillRect(QRectF(content.left(), 0, FGutterW, height()), argb(kGutterColor));
    p.setFont(FFont);
    p.setPen(argb(kGutterTextColor));
    for (const TConsolePaintRow& row : FPainted) {
      if (row.LineNo.isEmpty()) continue;
      // The box is one row high even for a wrapped line, so the number stands beside its first
      // row.
      const QRectF box(content.left(), row.Row.top(), FGutterW - 6, FRowHeight);
      p.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.LineNo);
    }
    p.setPen(argb(kGutterLineColor));
    const qreal x = content.left() + FGutterW - 0.5;
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
  });
}

void TConsoleLogView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutBars();
  if (FActive) RefreshView();
}

void TConsoleLogView::wheelEvent(QWheelEvent* event) {
  // A wheel turn may be reported on the x axis, for example while Alt is held, so x is used when y
  // is zero.
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  if (delta == 0) {
    QWidget::wheelEvent(event);
    return;
  }
  // A usual notch of 120 moves three rows, upwards for a positive delta. Finer devices send
  // smaller values, such as 15, which would divide to 0 and are raised to one row.
  int step = -delta / 40;
  if (step == 0) step = delta < 0 ? 1 : -1;
  if (event->modifiers() & Qt::ShiftModifier) {
    // Setting the bar is enough: its valueChanged handler stores the offset and repaints.
    if (!FHScroll->isHidden()) FHScroll->setValue(FHScroll->value() + step * 20);
  } else {
    readState();
    setTopIndex(currentTopIndex(VisibleRowCount()) + step);
  }
  event->accept();
}

void TConsoleLogView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  pruneSelection();
  const int64_t seq = hitTest(event->position());
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  if (event->button() == Qt::RightButton) {
    // A right click on a selected line keeps the whole selection, so the menu can copy several
    // lines; on another line it selects that one first.
    if (seq >= 0 && FSel.count(seq) == 0) selectOne(seq);
  } else if (event->button() == Qt::LeftButton) {
    if (seq >= 0) {
      if (shift && FAnchorSeq >= 0) {
        selectRange(FAnchorSeq, seq, ctrl);
      } else if (ctrl) {
        // erase returns 0 when the line was not selected, so this toggles it.
        if (!FSel.erase(seq)) FSel.insert(seq);
        FAnchorSeq = seq;
      } else {
        selectOne(seq);
      }
    } else if (!ctrl && !shift) {
      FSel.clear();
    }
  }
  update();
  event->accept();
}

// Targets outside the log need no check here, as setTopIndex clamps them. Keys that are not used
// go to the base class, which lets the parent widget see them.
void TConsoleLogView::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  readState();
  const int visible = VisibleRowCount();
  const int top = currentTopIndex(visible);
  switch (event->key()) {
    case Qt::Key_PageUp: setTopIndex(top - visible); break;
    case Qt::Key_PageDown: setTopIndex(top + visible); break;
    case Qt::Key_Home: setTopIndex(0); break;
    case Qt::Key_End: ScrollToEnd(); break;
    case Qt::Key_Up: setTopIndex(top - 1); break;
    case Qt::Key_Down: setTopIndex(top + 1); break;
    case Qt::Key_C:
      if (!ctrl) return QWidget::keyPressEvent(event);
      CopySelected();
      break;
    case Qt::Key_A:
      if (!ctrl) return QWidget::keyPressEvent(event);
      SelectAll();
      break;
    case Qt::Key_Escape:
      // With nothing to clear, Escape is passed on so that an enclosing window can act on it.
      if (FSel.empty()) return QWidget::keyPressEvent(event);
      FSel.clear();
      update();
      break;
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void TConsoleLogView::contextMenuEvent(QContextMenuEvent* event) {
  // popup returns at once, unlike exec, so no nested event loop runs inside this handler.
  FMenu->popup(event->globalPos());
  event->accept();
}
