#pragma once
// The element style inspector pane: a scrollable list of rows (hints, titles, groups and
// style properties) with an in-place value editor, an add bar for new styles and a row
// menu. It knows no pages or elements: the owner sets the rows and turns OnCommit and
// OnDelete into queued edits. Main thread only.
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/window/inspector_rows.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;

using TDomInspectCommitEvent = std::function<void(QObject* sender, const std::string& domID,
                                                  const std::string& className, const std::string& key,
                                                  const std::string& value)>;
using TDomInspectDeleteEvent = std::function<void(QObject* sender, const TDomInspectStyleRow& row)>;

// One row as the last paint drew it (a probe for tests).
struct TInspectPaintRow {
  int Index = 0;
  int Top = 0;
  uint32_t Color = 0;
  bool Bold = false;
  bool StrikeOut = false;
  bool TargetBackground = false;
};

class TDomInspectStyleView : public QWidget {
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kBarWidth = 12;
  static constexpr int kAddBarHeight = 32;

  explicit TDomInspectStyleView(QWidget* parent = nullptr);

  void SetRows(const std::vector<TDomInspectStyleRow>& rows);
  void ClearRows();
  const std::vector<TDomInspectStyleRow>& Rows() const { return FRows; }

  TDomInspectCommitEvent OnCommit;
  TDomInspectDeleteEvent OnDelete;

  int TopIndex() const { return FTopIndex; }
  int VisibleRowCount() const;
  int MaxTopIndex() const;
  QRect ContentRect() const;
  bool Editing() const { return FEditing; }
  bool AddBarOpen() const { return FAddOn; }
  QLineEdit* Editor() const { return FEdit; }
  QLineEdit* KeyEdit() const { return FKeyEdit; }
  QLineEdit* ValueEdit() const { return FValueEdit; }
  QPushButton* AddButton() const { return FAddBtn; }
  QWidget* AddBar() const { return FAddBar; }
  QScrollBar* VScroll() const { return FVScroll; }
  QMenu* RowMenu() const { return FAddMenu; }
  const std::vector<TInspectPaintRow>& LastPaintForTest() const { return FPainted; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutParts();
  void updateScrollBar();
  int rowAt(qreal y) const;
  bool isAddTargetRow(const TDomInspectStyleRow& row) const;
  bool addTargetPresent() const;
  void beginEdit(int index);
  void endEdit();
  void openAddBar(const std::string& domID, const std::string& className);
  void closeAddBar();
  void addFromBar();
  void buildRowMenu(int index);

  QScrollBar* FVScroll = nullptr;
  std::vector<TDomInspectStyleRow> FRows;
  int FTopIndex = 0;
  bool FUpdatingScroll = false;
  QLineEdit* FEdit = nullptr;
  QWidget* FAddBar = nullptr;
  QLineEdit* FKeyEdit = nullptr;
  QLineEdit* FValueEdit = nullptr;
  bool FEditing = false;
  std::string FEditKey, FEditDomID, FEditClassName;
  bool FAddOn = false;
  std::string FAddDomID, FAddClassName;
  QPushButton* FAddBtn = nullptr;
  QMenu* FAddMenu = nullptr;
  std::string FMenuAddDomID, FMenuAddClassName;
  TDomInspectStyleRow FMenuRow;
  bool FMenuHasRow = false;
  int FPopupX = 0, FPopupY = 0;
  QFont FFont;
  std::vector<TInspectPaintRow> FPainted;
};
