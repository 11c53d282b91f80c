#pragma once
// Small widgets of the main window's structure: the client layout that places the two
// hosts itself, the console's drag handle, the status image, and the console splitters
// that remember their fixed pane's size until they are first laid out.
#include <QSplitter>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QTreeWidget;

// Layout2: calls back on every resize so that the window places its hosts.
class TLayout2 : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// FConsoleSplitter: the 4-pixel drag handle at the console's left edge. The window's three
// handlers receive the button, the buttons held and the pointer in global coordinates.
class TConsoleDragHandle : public QWidget {
 public:
  explicit TConsoleDragHandle(QWidget* parent);
  std::function<void(Qt::MouseButton button)> OnDown;
  std::function<void(Qt::MouseButtons buttons, QPointF globalPos)> OnMove;
  std::function<void()> OnUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Image1: the status image; a left click toggles the console.
// Its size and that of the network status label it holds, as first laid out; both widen to
// show a longer status text whole.
inline constexpr int kStatusImageWidth = 151;
inline constexpr int kStatusLabelWidth = 120;

class TClickImage : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A console splitter with one pane of fixed size (the others take what is left). The pane's
// size is the one last set or dragged to: it is kept through every resize (as far as the
// splitter is large enough) and reads back unchanged while the console is hidden.
class TPaneSplitter : public QSplitter {
 public:
  TPaneSplitter(Qt::Orientation orientation, const char* name, QWidget* parent = nullptr);
  // The fixed pane (a child already added) and its size at design.
  void setPane(QWidget* pane, int designSize);
  QWidget* pane() const { return FPane; }
  int paneSize() const;
  void setPaneSize(int size);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyWanted();
  QWidget* FPane = nullptr;
  int FWanted = 0;
};

// A memo's text: CR LF and lone CR become LF, so that the memo keeps one kind of line break.
QString MemoText(const std::string& text);

// Calls back with every event of the watched object; the event goes on as before.
class TEventTap : public QObject {
 public:
  // The taps of a window are found by this name (findChildren), to be removed before the
  // window's widgets go: the callback may reach into the window.
  static constexpr const char* kObjectName = "TEventTap";
  TEventTap(QObject* watched, std::function<void(QEvent*)> onEvent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(QEvent*)> FOnEvent;
};

// Between the begin and the end of an update of a tree: no painting and no signals.
class TTreeFill {
 public:
  explicit TTreeFill(QTreeWidget* tree);
  ~TTreeFill();
  TTreeFill(const TTreeFill&) = delete;
  TTreeFill& operator=(const TTreeFill&) = delete;

 private:
  QTreeWidget* FTree;
  bool FWasBlocked;
};

// Removes and frees every item without recursion, so that a deeply nested tree cannot
// exhaust the stack and a long list of siblings is not searched item by item.
void clearTreeItems(QTreeWidget* tree);
