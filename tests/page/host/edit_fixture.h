#pragma once
// The overlay editor on a real widget surface: live elements with their snapshot, a grid
// that records what the editor asks of it, a fake hit-region registry, recorded commands,
// page functions and log lines, and the delayed main-thread queue held for the test to run.
#include <gtest/gtest.h>

#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/engine/web_html.h"
#include "page/host/input/dom_edit.h"
#include "page/host/input/dom_edit_controls.h"
#include "page/model/page_hooks.h"
#include "platform/page_surface.h"
#include "support/fake_text_engine.h"
#include "support/quiet_grid.h"

// A surface that is a widget, as the main window's image is.
class TWidgetSurface : public QWidget, public TPageSurface {
 public:
  TWidgetSurface() { resize(800, 600); }
  float surfaceWidth() const override { return 800; }
  float surfaceHeight() const override { return 600; }
  void showImage(const QImage&) override {}
  void setCursorCode(TCursor) override {}
  TCursor cursorCode() const override { return 0; }
  void setCanFocus(bool canFocus) override { FCanFocus = canFocus; }
  void setInput(TPageSurfaceInput) override {}
  bool FCanFocus = true;
};

// Records the cell operations; cells answer from the map (text by "row,col").
class TRecordingGrid : public TQuietGrid {
 public:
  explicit TRecordingGrid(std::function<void(const std::string&)> trace) : TQuietGrid("g"), FTrace(std::move(trace)) {}
  int32_t Cols() override { return 9; }
  int32_t Rows() override { return 9; }
  bool GetisLayuiTale() override { return layui; }
  std::string FEditID() override { return editID; }
  void setFEditID(const std::string& id) override { editID = id; }
  TPageGridCell getCellUser(int32_t row, int32_t col) override;
  std::string getCellShowTextInMain(int32_t row, int32_t col, bool) override;
  bool getCellScreenEditArea(int32_t row, int32_t col, TDomStyleArea& area) override;
  void setCellValue(int32_t row, int32_t col, const std::string& text) override;
  void CellLoseEditFocus(int32_t row, int32_t col) override;
  void markCellDirtyForRepaint(int32_t, int32_t) override {}
  void noteCellPointerClick(int32_t row, int32_t col) override;
  TInputDataType getLayuiColDataType(int32_t col) override;
  std::string getLayuiColFieldByCol(int32_t col) override;
  int32_t Getrow() override { return selRow; }
  int32_t Getcol() override { return selCol; }

  bool layui = false;
  std::string editID;
  int32_t selRow = 1, selCol = 1;
  std::map<std::string, std::string> texts;         // "row,col" -> shown text
  std::map<std::string, TPageGridCell> cells;       // "row,col" -> cell (missing: a plain text cell)
  std::map<int32_t, TInputDataType> colTypes;       // data-table column types
  std::map<int32_t, std::string> colFields;
  TDomStyleArea screenArea;                          // used when width > 0

 private:
  std::function<void(const std::string&)> FTrace;
};

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A live input (or other tag) with its edit area and font; publish() takes the snapshot.
  TDom* addInput(const std::string& id, TInputDataType type, const std::string& value, TDomStyleArea area,
                 const std::string& tag = "input");
  void publish();
  // A region the fake registry knows by id (and at the point, when hitAt is set).
  THtmlVcl& addRegion(const std::string& id, THtmlVclClassify kind, const std::string& domID,
                      const std::string& tag);
  // Starts an input edit with the region of the same id, then serves the main-thread queue.
  void startInput(const std::string& id);
  void startCell(const std::string& vclID, int32_t row, int32_t col, const std::string& text);
  // Key press and release on the widget (text: the event's text).
  static void key(QWidget* w, Qt::Key k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier);
  static void type(QWidget* w, const QString& text);
  static void preedit(QWidget* w, const QString& text);
  static void commit(QWidget* w, const QString& text);
  void pump();

  void trace(const std::string& line);
  std::vector<std::string> traced();
  void clearTrace();
  std::vector<std::string> logOn(const std::string& channel);
  QRect editGeometry() const { return edit->FEdit->geometry(); }

  std::unique_ptr<TFakeTextScope> text;
  std::unique_ptr<TWidgetSurface> surface;
  std::unique_ptr<TDomEdit> edit;
  std::unique_ptr<TRecordingGrid> grid;
  std::shared_ptr<TWebHtml> page;
  std::map<std::string, THtmlVcl> regions;
  std::vector<std::pair<std::string, THtmlVcl>> hits;  // "x,y" boxes: first region whose area holds the point
  std::vector<std::pair<int32_t, std::function<void()>>> delayed;  // the delayed main-thread queue
  std::vector<std::string> postMarks;  // the extra text of each post that has one

 private:
  std::mutex FLock;
  std::vector<std::string> FTrace;
  std::vector<std::string> FLog;
};
