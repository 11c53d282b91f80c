#pragma once
// The console pane that shows the console log buffer: a line-number gutter, coloured lines,
// optional word wrap, vertical and horizontal scrolling, following the newest line,
// multi-line selection with copying, and a context menu. It paints from the buffer on
// demand and keeps only the lines it is about to paint; it never owns log data.
// Main thread only. The buffer is read only through its locked queries, and no buffer lock
// is held while measuring or drawing.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/console/console_log.h"

class QAction;
class QMenu;
class QScrollBar;

// One line as the last paint drew it (a probe for tests).
struct TConsolePaintRow {
  int64_t Seq = 0;
  QRectF Row;      // the band the line occupies
  QRectF TextBox;  // where its text was drawn
  bool Selected = false;
  QString LineNo;  // the number in the gutter; empty on continuation lines
};

class TConsoleLogView : public QWidget {
 public:
  static constexpr uint32_t kBackColor = 0xFFFFFFFF;
  static constexpr uint32_t kTextColor = 0xFF202020;
  static constexpr uint32_t kGutterColor = 0xFFF3F3F3;
  static constexpr uint32_t kGutterTextColor = 0xFF9E9E9E;
  static constexpr uint32_t kSelColor = 0xFFCCE4FF;
  static constexpr uint32_t kGutterLineColor = 0xFFE0E0E0;
  static constexpr int kBarSize = 14;

  // Registers with the buffer (its change notices repaint while active); word wrap starts
  // as the settings record has it.
  explicit TConsoleLogView(std::shared_ptr<TConsoleLogBuffer> buffer, QWidget* parent = nullptr);
  ~TConsoleLogView() override;

  bool Active() const { return FActive; }
  void SetActive(bool value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value);  // also stored in the settings and saved
  float FontSize() const { return FFontSize; }
  void SetFontSize(float size);
  QString FontFamily() const { return FFont.family(); }
  void SetFontFamily(const QString& family);

  void RefreshView();
  void ScrollToEnd();
  void ClearLog();
  void CopySelected();
  void SelectAll();

  int RowHeight() const { return FRowHeight; }
  int GutterWidth() const { return FGutterW; }
  bool Following() const { return FFollow; }
  int TopIndex();  // the current top index
  int VisibleRowCount() const;
  const std::set<int64_t>& Selection() const { return FSel; }
  QRect ContentRect() const;
  QMenu* Menu() const { return FMenu; }
  QAction* FollowAction() const { return FMenuFollow; }
  QAction* WordWrapAction() const { return FMenuWordWrap; }
  QScrollBar* VScroll() const { return FVScroll; }
  QScrollBar* HScroll() const { return FHScroll; }

  // Seams: the text-layout lock (empty: unlocked) and the settings save (default: the
  // settings record's save).
  void SetTextLayoutLock(std::function<void(const std::function<void()>&)> lock) { FTextLock = std::move(lock); }
  void SetSaveSettings(std::function<bool()> save) { FSaveSettings = std::move(save); }

  // What the last paint drew: the lines, or the empty-buffer text.
  const std::vector<TConsolePaintRow>& LastPaintForTest() const { return FPainted; }
  bool LastPaintWasEmptyTextForTest() const { return FPaintedEmptyText; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void buildMenu();
  void layoutBars();
  void readState();
  void locked(const std::function<void()>& work);
  int maxTopIndex(int visible) const;
  int currentTopIndex(int visible) const;
  int textWidth(const QRect& content) const;
  QFont lineFont(const TConsoleLogItem& item) const;
  int lineHeight(const TConsoleLogItem& item, qreal textW) const;
  int gutterWidth() const;
  // The first line on screen and the top edge of its band.
  void firstLine(const QRect& content, int64_t& first, qreal& edge);
  int64_t hitTest(const QPointF& point);
  void setTopIndex(int index);
  void updateScrollBars();
  void setFollow(bool value);
  void selectOne(int64_t seq);
  void selectRange(int64_t a, int64_t b, bool add);
  void pruneSelection();
  void toggleFollowFromMenu();

  std::shared_ptr<TConsoleLogBuffer> FBuffer;
  QScrollBar* FVScroll = nullptr;
  QScrollBar* FHScroll = nullptr;
  QMenu* FMenu = nullptr;
  QAction* FMenuFollow = nullptr;
  QAction* FMenuWordWrap = nullptr;
  QFont FFont;
  float FFontSize = 12;
  int FRowHeight = 22;
  bool FActive = false;
  bool FFollow = true;
  bool FWordWrap = false;
  int64_t FTopSeq = 0;
  int FHOffset = 0;
  qreal FMaxWidth = 0;
  int FGutterW = 40;
  std::set<int64_t> FSel;
  int64_t FAnchorSeq = -1;
  bool FUpdatingScroll = false;
  int32_t FCount = 0;
  int64_t FFirstSeq = 0;
  int64_t FLastLineNo = 0;
  std::vector<TConsoleLogItem> FRows;
  std::function<void(const std::function<void()>&)> FTextLock;
  std::function<bool()> FSaveSettings;
  std::vector<TConsolePaintRow> FPainted;
  bool FPaintedEmptyText = false;
};
