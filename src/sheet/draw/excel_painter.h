#pragma once
// The grid's drawing passes on Qt. One TExcelPainter is made per draw of one grid, on the
// draw thread with the grid lock held; it reads the grid's metrics and table, paints into
// the shared draw slots and the page bitmap, and registers hit regions into the slots'
// lists and the grid's background list.
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/model/html_edit_info.h"
#include "page/model/html_vcl.h"
#include "page/model/html_vcls.h"
#include "page/model/value_types.h"
#include "sheet/grid/excel.h"

// The Qt state of one grid, made and freed through the drawing seam.
struct TExcelDrawRecord {
  std::unique_ptr<QImage> FScrollBlitTmp;  // the work surface of a cache shift
  ~TExcelDrawRecord();
};

// Installs the drawing into the grids (after installExcelHooks); uninstall for tests.
void installExcelDrawing();
void uninstallExcelDrawing();
// The toolbar's font families and colour panel (part of installExcelDrawing).
void installExcelToolbarSeams();
void uninstallExcelToolbarSeams();
// A hidden colour panel over the page surface; null without a QApplication or a surface.
std::unique_ptr<TExcelColorPanel> makeExcelColorPanel(int32_t x, int32_t y, int32_t w, int32_t h);
// Test seam: told the name of each pass as the pipeline runs it.
extern std::function<void(const std::string& pass)> g_excelPassProbe;
// A shared draw slot's bitmap (made empty on first use), its region list emptied, and its
// bitmap sized (a 0 side leaves it empty unless growOnly).
QImage& slotBmp(int32_t s);
void clearSlotList(int32_t s);
void sizeSlot(int32_t s, int32_t w, int32_t h, bool growOnly);
// The draw slots a grid draw resets when the drawn grid changes, in their order.
void resetGridDrawSlots();

class TExcelPainter {
 public:
  explicit TExcelPainter(TExcel& grid);

  // The pipeline: checks, slot reset on a change of grid, the passes, the snapshot rebuild
  // and the publishing of the regions.
  void draw(QPainter* canvas, const std::string& domID);

  // ---- passes ----
  void drawToolBar(QPainter* page);
  void drawToolDownPopBox(QPainter* page);
  void drawIndexBars(QPainter* page);
  void addEdgeResizeHandles(QPainter* page);
  void drawCells(QPainter* page);
  void drawSelectAreaFrame(QPainter* page);
  void drawEmptyDataPass(QPainter* page, TDom& dom);
  void drawTopEditBar(QPainter* page);
  void drawFixedPaneLines(QPainter* page);
  void drawResizeGuideLine(QPainter* page);
  void drawVScroller(QPainter* page);  // then the horizontal bar
  void drawHScroller(QPainter* page);
  // The data-table pager (slot 10) and its page and page-size lists (slots 11, 12).
  void drawLayuiPager(QPainter* page);
  void drawLayuiPageList(QPainter* page);
  void drawLayuiLimitList(QPainter* page);
  // hover: 0 when the hovered region is the entry, 1 hovered, 2 not hovered.
  void drawLayuiPageListItem(QPainter& canvas, int32_t n, int32_t top, const std::string& id, TDomMouseOverStaus hover);
  void drawLayuiLimitListItem(QPainter& canvas, int32_t i, const std::string& id, TDomMouseOverStaus hover);

  // ---- cache blits ----
  // Shifts the cache by the rows (columns) the first scrolling row moved; false when it
  // moved 3 or more, or the cache is not newW x newH (the cache then stays as it was).
  bool tryBlitScrollCache(QImage& cacheBmp, int32_t oldBegin, int32_t oldEnd, int32_t newBegin, int32_t newEnd,
                          bool isVert, int32_t newW, int32_t newH);
  static void blitExcelCache(QPainter* page, const QImage& cacheBmp, float destLeft, float destTop, int32_t cropX,
                             int32_t cropY, int32_t viewW, int32_t viewH, TAlphaColor fillColor);

  // ---- the cell painter ----
  struct TCellCall {
    QPainter* target = nullptr;
    uint64_t list = 0;  // the region list that receives the regions
    int32_t originX = 0, originY = 0;
    bool registerHits = true, paint = true, minusH = false, minusV = false;
  };
  void drawCell(const TCellCall& call, const TCell& cell, const TIntegerArea2& rect);
  THtmlEditInfo cellEditInfo(const TCell& cell, const THtmlVcl& region, bool hideFormulas);

  // ---- borders ----
  void noteDrawnCell(const TCell* cell, const TIntegerArea2& rect);
  void drawNotedCellBorders(QPainter* target);
  void drawCellBorders(QPainter* target, const TCell& cell, const TIntegerArea2& rect);
  static void drawBorderLine(QPainter* target, const TVEKBorderStyle& side, float x1, float y1, float x2, float y2,
                             bool horizontal);

  // ---- panes ----
  bool canRepaintDirtyCellsOnly(int32_t slot);
  int32_t cellPaneSlot(int32_t row, int32_t col);

 private:
  void layOutPane(const TCellCall& call, int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo,
                  bool skipEmptyRows, bool record, int32_t x0 = 0, int32_t y0 = 0);
  void fullPaneRepaint(int32_t slot, const TCellCall& call, int32_t w, int32_t h, bool growOnly, bool clear,
                       int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo, bool skipEmptyRows);
  void dirtyPaneRepaint(int32_t slot);
  // Drops the recorded cell places of the pane before it is laid out again: a cell scrolled out
  // of it must not be repainted at the place another cell now has.
  void forgetPanePlaces(int32_t slot);
  // Repaints the pane when one of its flags is raised or its bitmap is empty.
  void repaintPane(int32_t slot, TStyleAccountStatuss flags, const TCellCall& call, int32_t w, int32_t h, bool clear,
                   int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo);
  void repaintScrollPane(const TCellCall& call);
  void drawRightFixedColumns(QPainter* page);
  void appendSlotRegions(int32_t slot);
  void paintToolBar();
  void paintTopEditBar();
  bool scrollBarsShown();
  void addThumbRegion(bool vertical, float left, float top, float width, float height, int32_t pos, int32_t maxScroll,
                      int32_t travel);
  // Paints one small button at (x, y) into the toolbar slot; answers the arrow's width.
  int32_t paintToolButton(QPainter& p, const TTopToolButtonIco& button, const TCell* cell, int32_t x, int32_t y,
                          int32_t tw);
  void registerRegion();  // a copy of FWillAddVcl into the current list
  void fillRegion(const std::string& id, THtmlVclClassify kind, std::vector<std::string> values, float left, float top,
                  float width, float height);
  void fillCellRegion(const std::string& id, const std::string& rs, const std::string& cs, float hitLeft, float hitTop,
                      const TIntegerArea2& rect);
  void addRegion(const std::string& id, THtmlVclClassify kind, std::vector<std::string> values, float left, float top,
                 float width, float height);
  void drawCellDimIcos(const std::vector<TCellDimIco>& icons, const TIntegerArea2& rect, int32_t row, int32_t col,
                       float hitLeft, float hitTop, bool draw);
  void drawIco(QPainter* target, const std::string& name, TAlphaColor colour, float left, float top, float size);

  TExcel& E;
  PTExcelStyleBase& b;
  TStyleAccountStatuss FStatus = 0;  // the copy every decision of the cell pass uses
  QPainter* FTarget = nullptr;       // the painter of the cell call in progress
  uint64_t FList = 0;                // its region list
  float ShowLeft = 0, ShowTop = 0;
  TAlphaColor FBackground = 0;
  std::string FElementID;
  TDomBase FDomBase;
  std::string FEditID;
  THtmlVcl FHovered;
  std::vector<uint64_t> FNotedKeys;
  std::vector<TIntegerArea2> FNotedRects;
  TCell FSpare;  // stands for positions without a cell
  // The data table's selected and hovered rows, read once per draw (-1: not read yet).
  int32_t FSelectedRow = -1, FHoverRow = 0;
  // The open pager list's entry geometry, read once per list pass.
  float FListW = 0;
  int32_t FListE = 0;
};
