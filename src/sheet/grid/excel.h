#pragma once
// TExcel: the spreadsheet grid bound to one "excel" element of a page. It owns the table,
// the view metrics, the data-table state, its two hit-region lists and the page calls that
// wait for the next layout pass. The page holds it (through its registry entry) and the
// grid manager binds, finds and frees it.
//
// Ownership. A grid lives in a std::shared_ptr; finders hand out strong references. When
// the page takes the grid out it calls dispose(): the grid frees what it holds and from
// then on every post, command, delivery and callback does nothing. Memory goes with the
// last reference. Work queued to another thread holds a TExcelDelivery (weak reference and
// grid key).
//
// Changes. Every setter takes `ec` last: without it (any thread) it posts a style-change
// command and returns; the draw thread applies the command through runStyleChangeLink,
// which calls the setter again with the record. Applied setters add change flags to the
// metrics; one accounting pass per cycle recomputes what they touch.
//
// Locks, in this order: FGridLock (recursive) guards the table, the data-table lists, the
// metrics and every field not named below. The draw thread holds it around each applied
// command, the accounting pass, the draw and the after-layout step; other threads take it
// where they change that state or read the live sheets. The main thread never takes it.
// FStateLock (a leaf) guards the small fields other threads read or the main thread writes:
// the element's base record, the selection, the edit id, the pager's page, limit and size
// list, and the copy of the metrics and data-table summary published after each command and
// accounting pass. FScrollLock guards only the pending scroll amounts. No lock is held while
// a page function runs: calls the Parts make "at once" are collected under the grid lock
// and run, in order, on the same thread right after the outermost grid lock is released.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_array.h"
#include "page/model/dom.h"
#include "page/model/html_vcl.h"
#include "page/model/style_change.h"
#include "page/model/value_types.h"
#include "sheet/datatable/layui_style.h"
#include "sheet/grid/excel_report.h"
#include "sheet/grid/excel_style.h"
#include "sheet/model/sheet_table.h"

class TPageModelPage;

// Pixels requested by the user and not applied yet, per direction; under FScrollLock.
struct TScrollPending {
  int32_t FPendingDelta = 0;
  uint64_t lastUserOptionTick = 0;
};

// What readers on other threads see of the grid, as of its last command or accounting pass.
struct TExcelPublished {
  PTExcelStyleBase metrics;
  bool layuiEnable = false;
  int32_t layuiPageCount = 0;
  int32_t layuiHeaderRows = 0;
  bool layuiRowColorDiffers = false;
  std::string layuiScene, layuiExcepandCode, layuiTreeCodeFormat;
};

class TExcel : public std::enable_shared_from_this<TExcel> {
 public:
  // The grid of element domBase.ID on the page whose work name begins dictKey (work name,
  // "|", element id); both names are fixed for the grid's life.
  TExcel(std::string dictKey, const TDomBase& domBase);
  ~TExcel();  // disposes a grid nobody disposed
  TExcel(const TExcel&) = delete;
  TExcel& operator=(const TExcel&) = delete;

  // ---- lifetime ----
  // Frees what the grid holds, in the destructor's order, then marks it disposed. Once;
  // any thread that is not inside a command of this grid.
  void dispose();
  bool disposed() const { return FDisposed.load(std::memory_order_acquire); }
  // While set the grid neither accounts nor marks cells dirty (nor draws).
  bool HtmlDispose() const { return FHtmlDispose.load(); }
  void setHtmlDispose(bool v) { FHtmlDispose.store(v); }

  // ---- identity and small state (any thread) ----
  const std::string& DictKey() const { return FDictKey; }
  const std::string& excelDomID() const { return FDomID; }
  TDomBase DomBase();
  void setDomBase(const TDomBase& base);
  std::string EditID();
  void setEditID(const std::string& id);
  TIntegerArea selectArea();
  void setSelectAreaValue(const TIntegerArea& area);  // the field alone; the selection Part posts
  int32_t row();  // the selection's row when it spans one row, else 0
  int32_t col();

  // ---- readers of the published state (any thread) ----
  int32_t Rows() { return FGrid.getSnapshotRowCount(); }
  int32_t Cols() { return FGrid.getSnapshotColCount(); }
  int32_t FixedRows() { return FGrid.getSnapshotFixedRows(); }
  int32_t FixedCols() { return FGrid.getSnapshotFixedLeftCols(); }
  TExcelPublished published();
  PTExcelStyleBase publishedMetrics() { return published().metrics; }
  bool isLayuiTale() { return published().layuiEnable; }
  int32_t layuiPageCount();
  int32_t LayuiPage();
  int32_t LayuiLimit();
  // Fills an empty page-size list with the defaults first.
  int32_t layuiLimitListCount();
  int32_t layuiHeaderRowCount();
  std::string LayuiScene();
  std::string LayuiExcepandCode();
  std::string LayuiTreeCodeFormat();
  bool layuiRowColorDiffers();
  bool hasHoverDimIco() const { return FHasHoverDimIco.load(); }
  bool notShowCellFunction() const { return FNotShowCellFunction.load(); }
  bool isReadOnly() const { return FReadOnly.load(); }
  bool ReportCalcRecalc() const { return FReportCalcRecalc.load(); }
  void setReportCalcRecalc(bool v) { FReportCalcRecalc.store(v); }
  bool SuppressNotifyDone() const { return FSuppressNotifyDone.load(); }
  void setSuppressNotifyDone(bool v) { FSuppressNotifyDone.store(v); }
  uint64_t ExcelVclUserLink() const { return FExcelVclUserLink.load(); }
  uint64_t ExcelVclBackLink() const { return FExcelVclBackLink.load(); }
  bool vclExistInLink(const std::string& value, bool isB) { return (void)value, (void)isB, false; }

  // ---- binding and style keys (draw thread) ----
  // Resets the metrics, then runs "OnExcelFirstBinded" and "OnExcelBinded" on the current page.
  void bindExcel();
  // Reads the element's style keys from the live tree; nothing when the element is gone.
  void parseExcelStyleCode();

  // ---- commands (draw thread) ----
  // Applies one command; answers its redraw level (2: the element is laid out again).
  uint8_t runStyleChangeLink(const TSytleChangeLink& change);

  // ---- size setters ----
  void setRows(int32_t aRow, const TSytleChangeLink* ec = nullptr);
  void setCols(int32_t aCol, const TSytleChangeLink* ec = nullptr);
  void setFixedRows(int32_t aRows, const TSytleChangeLink* ec = nullptr);
  void setFixedCols(int32_t aCols, const TSytleChangeLink* ec = nullptr);
  void setOneRowHeight(int32_t aRow, int32_t aHeight, const TSytleChangeLink* ec = nullptr);
  void setOneColWidth(int32_t aCol, int32_t aWidth, const TSytleChangeLink* ec = nullptr);
  // Posted without the element id: they reach the first grid of the current page.
  void deleteRow(int32_t arow, const TSytleChangeLink* ec = nullptr);
  void deleteCol(int32_t acol, const TSytleChangeLink* ec = nullptr);

  // ---- scrolling and viewport (metrics: draw thread, under the grid lock) ----
  int32_t getScrollViewH();
  int32_t getScrollViewW();
  int32_t getScrollMaxY();
  int32_t getScrollMaxX();
  int32_t getFirstRightFixedCol();
  int32_t getLastScrollCol();
  int32_t clampScrollX();
  // Pixels of one wheel event (120 a notch) for a line of lineH pixels.
  static int32_t calcWheelDeltaPx(int32_t data, int32_t lineH);
  // Applies both pending deltas (scm_scrollV).
  void ScrollVInLink();
  void scrollToRow(int32_t arow, const TSytleChangeLink* ec = nullptr);
  void ensureAreaFullyVisible(const TIntegerArea& area, const TSytleChangeLink* ec = nullptr);
  void CellNeedDrawOnVcl(int32_t arow, int32_t acol, const TSytleChangeLink* ec = nullptr);
  void resetLayuiBeginShowRow();
  // Runs the procedure on the draw thread after the commands posted before it; nothing
  // for an empty procedure.
  void nextTick(TDefaultReferenceProcedure excelNextTickPro);
  // status 1 vertical, 2 horizontal (any thread; wheel data or pixels).
  void userScrollExcel(int32_t status, int32_t data);
  void userScrollExcelByPx(int32_t status, int32_t px);

  // ---- panes and repaint marks (draw thread) ----
  TStyleAccountStatus getCellPaneStatus(int32_t row, int32_t col);
  TStyleAccountStatuss getAreaAccountStatus(const TIntegerArea& area);
  TStyleAccountStatuss getCellAccountStatus(int32_t row, int32_t col);
  void markCellDirty(int32_t row, int32_t col);      // nothing while HtmlDispose is set
  void markPaneCellDirty(int32_t row, int32_t col);  // queued even then
  void markAreaBorderDirty(const TIntegerArea& area);
  void markLayuiRowDirty(int32_t row);
  int32_t getLayuiHoverRow();
  // -1 leaves a count as it is; makes a sheet first when the table has none.
  void setFixedRowColCount(int32_t rows, int32_t cols, int32_t rightCols);

  // ---- layout accounting (draw thread) ----
  void accountExcelStyle();
  void accountLayuiColIcoAndTextButton(int32_t acol, int32_t arow);

  // ---- table file ----
  // Any thread: the image is built under the grid lock, then written crash-safely; the
  // page hears "OnSaveExcelSuccess" only when the file is on disk.
  void saveToWqfFile(const std::string& filename, uint8_t style);
  // Posts scm_openWqfFile; applied, loads the file into the grid. Always answers "".
  std::string OpenWqfFile(const std::string& filename, bool isplusMode, const TSytleChangeLink* ec = nullptr);

  // ---- page calls after the layout pass ----
  // Applied scm_callJsFunction: appends the entry unless an equal one is queued.
  void CallJsFunctionInLink(const TSytleChangeLink* ec);
  std::vector<std::string> pendingPageCalls() { return FCallFunctionInLink.values(); }
  // The start of a cycle: no flags, no pending calls.
  void InitExcelStyleAccount();
  // The after-layout step on the grid's page: the pending calls in order, then the rows
  // rewrite a data update asked for.
  void accountAfter(TPageModelPage& page);
  void endLayuiPageProgress();
  // Posts the rewrite of the shown rows into the cells (the writer comes with the data
  // table's rows).
  void LayuiShowDataListSetToCellInfo(int32_t arow, const TSytleChangeLink* ec, bool runnow, bool rebuildShowList);

  // ---- the report driver ----
  void AccountPlusTableCallBack(const std::string& plusSourceFunction, const std::string& plusSettinds,
                                const std::string& plusData, const TSytleChangeLink* ec = nullptr);

  // ---- drag options and remembered widths (filled with the drag options' Part) ----
  void applyDragRememberStyle(const std::string& key, const std::string& value);
  void applyPendingLayuiColWidth();
  void notifyColWidthChanged();
  void notifyHScroll();

  // ---- the grid lock ----
  // Holds FGridLock for a scope; the outermost one runs the collected calls after release.
  class TLock {
   public:
    explicit TLock(TExcel& grid);
    ~TLock();
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

   private:
    TExcel& FGrid;
  };
  // Under the grid lock: runs `call` right after the outermost lock is released; without
  // the lock, at once.
  void callAfterUnlock(std::function<void()> call);
  // Under the grid lock: runs the current page's script function after release.
  void callPageFunctionAfterUnlock(const std::string& name, std::vector<std::string> params);

  // ---- state under the grid lock ----
  TExcelTable FGrid;
  TExcelStyleV2 FExcelStyle;
  TLayuiStyle FLayuiStyle;  // page, limit, limitList: under FStateLock
  bool FDragSize = false;
  bool FRememberColWidth = false;
  bool FLayuiColWidthPending = false;
  int32_t FLastNotifyHScroll = -1;
  std::string FLastNotifyColWidth;
  bool FExcepandPending = false;
  bool FLayuiRepaintAfterDataUpdated = false;
  std::unordered_map<uint64_t, TIntegerArea2> FDrawCellPositionArea;
  // Never raised; kept for callers that set them.
  std::function<void(const THtmlVcl& vcl)> FOnAddExcelVclToList;
  std::function<void(const std::string& domID, const std::string& key, const std::string& value,
                     TSytleChangeLinkMode changemode)>
      FOnExcelChangedNeedRepaint;
  bool FExcelInMainTHread = false;   // never read
  std::string FPassWord1, FPassWord2;  // never read (the table keeps its own password)

  // ---- any thread ----
  TThreadSafe<Byte> FScrollLock;
  TScrollPending FPendingV, FPendingH;  // under FScrollLock
  std::atomic<bool> FHasHoverDimIco{false};
  std::atomic<bool> FNotShowCellFunction{false};
  std::atomic<bool> FReadOnly{false};
  std::atomic<uint64_t> FLayuiPageProgressId{0};
  TVekArray<std::string> FCallFunctionInLink;  // its own lock

  // The page-size fields of the data table, under FStateLock.
  int32_t layuiLimitLocked();

 private:
  friend class TLock;
  // A command of the mode with the slots the mode table names filled by the caller.
  TSytleChangeLink newCommand(TSytleChangeLinkMode mode, bool withDomID, bool withKey) const;
  void post(const TSytleChangeLink& command) const;
  // Posts the mode with the integers in int32[0], int32[1], ...
  void postInts(TSytleChangeLinkMode mode, bool withDomID, std::initializer_list<int32_t> ints) const;
  uint8_t applyCommand(const TSytleChangeLink& ec);
  // Copies the metrics and data-table summary for readers on other threads.
  void publishState();
  void applyLayuiBorderColor();
  void addPendingDelta(int32_t status, int32_t delta);
  void applyEnsureAreaFullyVisible(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void applyOpenWqfFile(const std::string& filename, bool isplusMode);
  void freeLinks();

  const std::string FDictKey;
  const std::string FDomID;
  std::atomic<bool> FDisposed{false};
  std::atomic<bool> FHtmlDispose{false};
  std::atomic<bool> FReportCalcRecalc{false};
  std::atomic<bool> FSuppressNotifyDone{false};
  std::atomic<uint64_t> FExcelVclUserLink{0};
  std::atomic<uint64_t> FExcelVclBackLink{0};
  std::unique_ptr<TExcelReportDriver> FReport;

  std::recursive_mutex FGridLock;
  int32_t FLockDepth = 0;                          // under FGridLock
  std::vector<std::function<void()>> FAfterUnlock;  // under FGridLock

  std::mutex FStateLock;
  TDomBase FExcelDomBase;
  TIntegerArea FSelectArea;
  std::string FEditID;
  TExcelPublished FPublished;
};

// A grid reference for work that completes on another thread: grid() answers the grid only
// while it lives, is not disposed and still carries the key it had when the work began.
class TExcelDelivery {
 public:
  explicit TExcelDelivery(const std::shared_ptr<TExcel>& grid);
  std::shared_ptr<TExcel> grid() const;

 private:
  std::weak_ptr<TExcel> FGrid;
  std::string FKey;
};
