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
#include "report/formula/calc_records.h"
#include "sheet/datatable/layui_style.h"
#include "sheet/grid/excel_report.h"
#include "sheet/grid/excel_style.h"
#include "sheet/grid/excel_toolbar.h"
#include "sheet/model/sheet_table.h"

class QPainter;
class TPageModelPage;
namespace VEKXlsx {
class TVEKXlsx;
}

// One data-table column as the shown-text routine reads it; published for readers on other
// threads after each command and accounting pass.
struct TExcelShownColumn {
  std::string field;
  TInputDataType datatype = dt_text;
  std::string dataformat;
  bool onlySelectLeaf = false;
  bool textUseCombobox = false;
  std::string dim_ico;
  std::string textClick;  // the page function a click on a data cell runs
  // What an export of the table prints as the column's header and width.
  std::string title;
  int32_t width = 0, n_width = 0;
  TDomLayout align = dl_left;
  // The column's combobox: its button icon style, query field and row format.
  std::string combobox_ico, query_field, itemformat;
};
using TExcelShownColumns = std::shared_ptr<const std::vector<TExcelShownColumn>>;

// A server function call found in a cell formula.
struct TExcelFunction {
  int32_t id = 0;
  std::string functionstr;
  std::string value;
};

// Pixels requested by the user and not applied yet, per direction; under FScrollLock.
struct TScrollPending {
  int32_t FPendingDelta = 0;
  uint64_t lastUserOptionTick = 0;
};

// The current sheet's sizes and merged areas with the view's extent, as the editor's
// placement reads them on the main thread; re-made only when one of them changed.
struct TExcelScreenGeometry {
  TExcelTaleSheetBase sizes;  // sums built
  std::vector<TMergerCell> merges;
  int32_t firstRightFixedCol = 1;
  int32_t scrollViewW = 1, scrollViewH = 1;
};

// What readers on other threads see of the grid, as of its last command or accounting pass.
struct TExcelPublished {
  PTExcelStyleBase metrics;
  std::shared_ptr<const TExcelScreenGeometry> screen;
  bool layuiEnable = false;
  int32_t layuiPageCount = 0;
  int32_t layuiHeaderRows = 0;
  bool layuiRowColorDiffers = false;
  std::string layuiScene, layuiExcepandCode, layuiTreeCodeFormat;
  bool layuiCodeTypeRoot = false;
  int32_t layuiDataCount = 0;
  TExcelShownColumns layuiColumns;  // the used columns; null outside data-table mode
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
  std::vector<int32_t> layuiLimitList();  // the same defaults first
  int32_t layuiHeaderRowCount();
  std::string LayuiScene();
  std::string LayuiExcepandCode();
  std::string LayuiTreeCodeFormat();
  bool layuiRowColorDiffers();
  // An account-code table under code-type roots with rows loaded (as last published).
  bool layuiCodeTreeAlreadyOpen();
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

  // ---- drawing (draw thread, through the installed drawing seam) ----
  // Paints the grid of element domID onto the page bitmap's painter; nothing while no
  // painter is installed.
  void draw(QPainter* canvas, const std::string& domID);
  // The grid's drawing record, made by the seam on first use; null without a seam.
  void* drawRecord();

  // ---- hit regions and pointer routing (excel_regions.cpp) ----
  // Hit tests read the user list under the link store's lock (any thread).
  THtmlVcl getHtmlVcl(const std::string& id);
  THtmlVcl getVclByXY(float x, float y);  // the region registered last wins
  bool vclInBoundBox(float x, float y);   // true while no box is recorded
  TDomStyleArea getVclBoxArea();          // zeros while no box is recorded
  // The end of a draw: the regions it registered become the user list and give the box.
  void publishDrawnRegions();
  // Hover of a grid region (scm_ExcelMouseVclOver); applied on the draw thread.
  void vclMouseMoveChange(const std::string& vclID, TDomMouseOverStaus mouse_move,
                          const TSytleChangeLink* ec = nullptr);
  // A click on a grid region (main thread; never takes the grid lock).
  void clickEvent(const THtmlVcl& vcl);
  // The end of a resize drag at the pointer (scm_reSetColWidthOrRowHeight).
  void reSetColWidthOrRowHeight(float X, float Y, const TSytleChangeLink* ec = nullptr);
  // ---- clicks (main thread) ----
  void closePopupsBeforeClick(const THtmlVcl& vcl);
  void closeLayuiPageLists();
  void clickCell(const THtmlVcl& vcl);
  // True when this click completes a double click on the cell (which then runs).
  bool noteCellPointerClick(int32_t arow, int32_t acol);
  void cellDoubleClick(int32_t arow, int32_t acol);
  void clickExcelIndex(const std::string& vclID);
  void clickHScrollerLeft();
  void clickHScrollerRight();
  // Filled by the toolbar, cell-control, pager and colour-panel clicks; quiet until then.
  void clickTopToolButton(const std::string& vclID);
  void clickToolDownPopItem(const std::string& vclID, const std::string& masterVclID);
  // The picker's pick of a toolbar combobox entry.
  void TopToolIcoButtonClick(const std::string& vclComboboxItemVcl, const std::string& masterVclID);
  // Expand and check post without ec and apply with it (draw thread, scm_clickCellExcepand
  // and scm_clickCellCheckBox); the rest run at once (sheet/datatable/layui_clicks.cpp).
  void clickCellExcepand(const std::string& vclID, const TSytleChangeLink* ec);
  void clickCellCheckBox(const std::string& vclID, const TSytleChangeLink* ec);
  void clickCellIcoTextButton(const std::string& vclID);
  void clickCellUserDimIco(const THtmlVcl& vcl);
  void clickTopEditCellText();
  // Fetches and merges the children of one tree row; done runs after the merge (and when
  // nothing arrived) on the answering thread, not at all once the grid is gone.
  void LayuiCheckAndAddChild(int32_t parentId, std::function<void()> done);
  // Under the grid lock: 0, 1 or 2 (partly) from the descendants of data-list row k.
  int32_t layuiAncestorCheckState(int32_t k);
  bool cellInArea(int32_t row, int32_t col);
  bool cellInArea(int32_t row, int32_t col, const TIntegerArea& area);
  // Whole-row (whole-column) selections holding the row (column); the enable flag is not read.
  bool RowIndexInSelectArea(int32_t arow);
  bool ColIndexInSelectArea(int32_t acol);
  // The pager (layui_pager.cpp): its buttons and texts, and an entry of its lists.
  void clickLayuiPage(const std::string& vclID);
  void clickLayuiPageListItem(const THtmlVcl& vcl);
  // Closes both pager lists, then model 1 opens the page list, 2 the page-size list.
  void ShowPageListPicker(int32_t model, const TSytleChangeLink* ec = nullptr);
  void hideColorPanel();
  // The open toolbar drop-down and the pager's lists (FStateLock).
  std::string toolDownPopBoxName();
  void setToolDownPopBoxName(const std::string& name);
  int32_t toolDownPopBoxScrollIndex();
  void setToolDownPopBoxScrollIndex(int32_t index);
  bool drawPageList();
  bool drawLimitList();
  void setDrawPageLists(bool pageList, bool limitList);
  std::string lastHoverPageItemID();

  // ---- cell screen areas (excel_screen.cpp) ----
  // Draw thread, grid lock: the visible page rectangle of the cell (merged area grown).
  bool getCellScreenArea(int32_t arow, int32_t acol, float& L, float& T, float& W, float& H);
  // Main thread: the editor's rectangle, from the published geometry and element snapshot.
  bool getCellScreenEditArea(int32_t arow, int32_t acol, float& L, float& T, float& W, float& H);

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

  // ---- the frame around the cells: scroll bars, resize guide, top edit bar (draw thread) ----
  struct TScrollThumb {
    int32_t length = 0, travel = 0, offset = 0;  // pixels along the track
  };
  // The thumb of a track `track` pixels long for scroll offsets 0..maxScroll (at least 1):
  // proportional, never shorter than 24 nor longer than the track.
  static TScrollThumb scrollThumb(int32_t track, int32_t maxScroll, int32_t pos);
  // The bars show only while the pointer is over the grid, pressed in it, or drags its bar.
  bool scrollBarsActive(const THtmlVcl& over, const THtmlVcl& down, bool dragActive, const std::string& dragDomID);
  // The guide of a column width (column) or row height drag pressed on `down`: the page
  // position it is drawn at, following the pointer while `over` is a region. False when
  // `down` is no resize strip of this grid.
  bool resizeGuide(const THtmlVcl& down, const THtmlVcl& over, bool& column, float& pos);
  // The name box's text: the selection's first cell, and its last after ":" for an area.
  std::string topEditCellName();
  // The text box's text: the formula, else the value, of the selection's top-left cell when
  // the selection is one cell or exactly one merged area.
  std::string topEditCellText();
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
  // The data row of a region id; the painter passes the region draw() read.
  int32_t layuiHoverRowOf(const std::string& overID);
  const THtmlVcl& drawHovered() const { return FDrawHovered; }
  // -1 leaves a count as it is; makes a sheet first when the table has none.
  void setFixedRowColCount(int32_t rows, int32_t cols, int32_t rightCols);

  // ---- layout accounting (draw thread) ----
  void accountExcelStyle();
  void accountLayuiColIcoAndTextButton(int32_t acol, int32_t arow);

  // ---- table file ----
  // Any thread: the image is built under the grid lock, then written crash-safely; the
  // page hears "OnSaveExcelSuccess" only when the file is on disk. '' then, else why not.
  std::string saveToWqfFile(const std::string& filename, uint8_t style);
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

  // ---- the data table (sheet/datatable/) ----
  // Set-up from the description text (scm_Layuiinit).
  void Layuiinit(const std::string& info, bool rePaint, const TSytleChangeLink* ec = nullptr);
  // Asks the cache (or the code-type roots) for the current page; any thread.
  void showLayuiListData();
  void showLayuiPageProgress(const std::string& text);
  uint64_t layuiPageProgressId() const { return FLayuiPageProgressId.load(); }
  void PageInfoRePaint(const TSytleChangeLink* ec = nullptr);
  // Empties the data rows; 0 means the configured row count.
  void clearLayuiTable(int32_t rows, const TSytleChangeLink* ec = nullptr);
  // Shares the drawn width among the sharing columns (under the grid lock).
  void accountLayuiTableColWidth();
  // A page of rows: pageinfo "page,count" (no "," leaves both), info the JSON reply.
  void layuiGetListDataCallBack(const std::string& pageinfo, const std::string& info);
  // Writes the shown rows (all for arow < 0) into the cells; without ec and runnow it posts.
  void LayuiShowDataListSetToCellInfo(int32_t arow, const TSytleChangeLink* ec, bool runnow, bool rebuildShowList);
  void AccountShowList();
  void ReShowCurPage(bool updateCash);
  void setLayuiPage(int32_t page);
  void showLoadDataToExcelHtml(const TSytleChangeLink* ec = nullptr);
  // The pending change flags by name: "[esas_...,...]".
  std::string asAccountInfo();
  // Row access; 0, empty or null outside data-table mode and out of range.
  int32_t getLayuiDataListCount();
  int32_t getLayuiShowListCount();
  int32_t getLayuiHeaderRowCount();
  int32_t getLayuiSetRowCount();
  std::string GetLayuiDataForJsonString();
  // The used data-table column acol (from 1) as last published; false outside data-table
  // mode or out of range.
  bool getlayuiCell(int32_t acol, TExcelShownColumn& cell);
  TLayuiRows getLayuiDataListJsonArray();
  TLayuiRow getLayuiJsonFromDataListRow(int32_t index);
  TLayuiRow getLayuiJsonFromShowListRow(int32_t index);
  std::string getLayuiFieldValueFromDataListRow(int32_t index, const std::string& fieldname);
  std::string getLayuiFieldValueFromShowListRow(int32_t index, const std::string& fieldname,
                                                const std::string& defaultValue);
  void setLayuiFieldValueToDataListRow(int32_t row, const std::string& fieldname, const std::string& value);
  void setLayuiFieldValueToShowListRow(int32_t row, const std::string& fieldname, const std::string& value,
                                       bool updateExcel);
  void appendLayuiDataRow(const nlohmann::ordered_json& json);
  void setLayuiJsonFromDataListRow(int32_t index, const nlohmann::ordered_json& json);
  int32_t excelRowIndexToLayuiShowIndex(int32_t aRow);
  int32_t excelRowIndexToLayuiDataIndex(int32_t aRow);

  // Copies of rows for callers outside the grid lock (excel_rows.cpp).
  bool getLayuiJsonFromDataListRow(int32_t index, nlohmann::ordered_json& row);
  bool getLayuiJsonFromShowListRow(int32_t index, nlohmann::ordered_json& row);
  std::string getLayuiColFieldByCol(int32_t acol);  // 1-based; "" out of range
  // The first column whose field equals the name lower-cased and trimmed; 0 for none.
  int32_t getLayuiColByFieldName(const std::string& fieldname);
  int32_t layuiFieldNameCol(const std::string& fieldname) { return getLayuiColByFieldName(fieldname); }
  TInputDataType getLayuiColDataType(int32_t acol);  // dt_text out of range
  std::string getLayuiColComboboxButtonIcoStyle(int32_t acol);

  // ---- row editing (layui_row_edit.cpp; any thread, under the grid lock) ----
  // Each changes the data list at once and posts a cells rewrite.
  void LayuiTableInsertRow(const std::string& jsonStr, bool showThisNode, bool hideOtherNode, bool skipSiblingFill);
  void LayuiTableUpdateRow(const std::string& jsonStr, bool showThisNode, bool hideOtherNode);
  void LayuiTableDeleteRowById(int32_t id, bool notUpdateLayui);
  void LayuiTableDeleteRowByIds(const std::string& ids);  // "12,15": one rewrite
  // The id of a child row of parentId whose text (field fieldName, else "text") is the title; 0 for none.
  int32_t LayuiDirectChildTextExists(int32_t parentId, const std::string& title, int32_t excludeId,
                                     const std::string& fieldName);
  // Page 1 with the query text; loads at once only a table without a data function.
  void LayuiQuery(const std::string& params);
  bool LayuiHaveRowChecked();
  std::string LayuiChexckRowsId(bool haveChildId);  // the checked shown rows' ids, ","-joined
  void setLayuiDataAreaCanEdit(bool b);
  // The sibling fill's answer for an inserted row (grid lock taken here).
  void fillLayuiSiblings(const TLayuiRows& rows, int32_t parentId, const std::string& insertedCode);

  // ---- column combobox lists and input lists (layui_columns.cpp) ----
  // A column's list, by column or under a list key; a token whose list the picker shows is
  // applied on a later pass.
  void SetExcelColComboboxList(const std::string& jsonstr, int32_t acol, int32_t sceneIndex,
                               const TSytleChangeLink* ec = nullptr);
  void SetExcelColComboboxList(const std::string& jsonstr, const std::string& listitemKey, int32_t sceneIndex,
                               const TSytleChangeLink* ec = nullptr);
  // Draw thread: the input's list from the data rows passing "key op keyvalue"; defaultValue
  // ("field=value", else an id) picks the selected item.
  void LayuiDataList2InputListItem(const std::string& domID, const std::string& key, const std::string& op,
                                   const std::string& keyvalue, const std::string& defaultValue);

  // ---- the report driver ----
  // Any thread, without the grid lock; nothing without a report object.
  void calcTable(int32_t plusId, uint8_t monthID, const std::string& plusTableData);
  void notifyAccountFunctionDone();
  TExcelReportDriver* reportDriver() const { return FReport.get(); }
  void AccountPlusTableCallBack(const std::string& plusSourceFunction, const std::string& plusSettinds,
                                const std::string& plusData, const TSytleChangeLink* ec = nullptr);

  // ---- cell values and shown text (excel_values.cpp) ----
  // Applied: "=..." or "公式=..." becomes the formula, anything else the value (a data-table
  // pick of a list item its id); the page hears "OnExcelCellValueChanged" (queued).
  void setCellValue(int32_t arow, int32_t acol, const std::string& value, const TSytleChangeLink* ec = nullptr);
  // Posts scm_clearAreaValue without the element id (the current page's first grid).
  void clearAreaVaue(int32_t topRow, int32_t leftCol, int32_t bottomRow, int32_t rightCol);
  void applyClearAreaValue(const TSytleChangeLink* ec);
  // Snapshot readers (any thread).
  std::string getCellValue(int32_t arow, int32_t acol);
  std::string getCellSnapshotText(int32_t aRow, int32_t aCol);
  TCell getCellUser(int32_t aRow, int32_t aCol);
  // The text drawn for a cell of the main table, without number formats; any thread (the
  // data-table columns come from the published copy). dom null: no element's own list.
  std::string getCellShowTextInMain(const TCell& ce, const TDom* dom, bool notShowFunction);
  std::string getCellUserDimIco(int32_t arow, int32_t acol);
  // Posted without the element id.
  void setCellUserDimIco(int32_t arow, int32_t acol, const std::string& value, const TSytleChangeLink* ec = nullptr);
  void setCellUserDimIcoProp(int32_t arow, int32_t acol, const std::string& value) {
    setCellUserDimIco(arow, acol, value);
  }
  void clearAllCellUserDimIco(const TSytleChangeLink* ec = nullptr);
  // The icons of a cell: its own override, else its data-table column's (draw thread).
  std::string cellUserDimIcoText(const TCell& cell, int32_t col);
  std::vector<TCellDimIco> cellDimIcoList(const TCell* cell, int32_t col);

  // ---- selection and in-cell editing (excel_select.cpp) ----
  void setSelectArea(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& logstr,
                     const TSytleChangeLink* ec = nullptr);
  void setCellEdit(int32_t arow, int32_t acol, const TSytleChangeLink* ec = nullptr);
  // The editor left the cell (main thread; no grid lock).
  void CellLoseEditFocus(int32_t arow, int32_t acol) { markCellDirtyForRepaint(arow, acol); }
  void markCellDirtyForRepaint(int32_t aRow, int32_t aCol);
  // Asks the draw thread to repaint a cell changed outside a draw cycle (from a running script
  // or a worker): marks made there are cleared when the next cycle starts.
  void postCellRepaint(int32_t aRow, int32_t aCol) const { postInts(scm_rePaintByOneCell, true, {aRow, aCol}); }

  // ---- initialisation text, number formats and borders (excel_init.cpp) ----
  void ExcelInit(const std::string& info, const TSytleChangeLink* ec = nullptr);
  // Readers of the selection's cells in the snapshot; "" without a selection.
  std::string getCellDataInfo(const std::string& key);
  std::string getCellBorderInfo(const std::string& key);
  // Post only while there is a selection; setCellDataInfo without the element id.
  void setCellDataInfo(const std::string& value, const TSytleChangeLink* ec = nullptr);
  void setCellBorderInfo(const std::string& value, const TSytleChangeLink* ec = nullptr);
  // The toolbar model's: they rebuild the buttons and refresh their states once a toolbar
  // exists; until then there is none and they do nothing.
  void TopToolIcoButtonUpdate(const std::string& buttonstr, const TSytleChangeLink* ec = nullptr);
  void refreshTopToolButtonState();

  // ---- the toolbar (excel_toolbar.cpp, excel_toolbar_clicks.cpp) ----
  // Posted without the element id; -1 heights and line counts post nothing.
  void setTopToolBarVisible(bool v, const TSytleChangeLink* ec = nullptr);
  void setTopToolBarHeight(int32_t h, const TSytleChangeLink* ec = nullptr);
  void setTopToolBarLines(int32_t h, const TSytleChangeLink* ec = nullptr);
  void setShowCellFunction(bool b, const TSytleChangeLink* ec = nullptr);
  void TopToolIcoButtonAdd(const std::string& buttonstr) { (void)buttonstr; }
  void TopToolIcoButtonSub(const std::string& buttonstr) { (void)buttonstr; }
  // A copy of the button of that id (a "_toptool_" region id names its button); cleared
  // when there is none. Any thread.
  TTopToolButtonIco getTopToolButton(const std::string& id);
  // Draw thread: flags the toolbar for repaint only when the button changed.
  void setTopToolButtonValue(const std::string& id, const std::string& value, const std::string& text, bool setText);
  static int32_t layoutHorzPart(uint8_t layout);  // 0 left, 1 centre, 2 right
  static int32_t layoutVertPart(uint8_t layout);  // 0 top, 1 middle, 2 bottom
  static TDomLayout layoutFromParts(int32_t horz, int32_t vert);
  // Posted without the element id; a single cell, or no selection for the unmerge, posts nothing.
  void mergeSelectArea();
  void MergerCell(int32_t left, int32_t top, int32_t right, int32_t bottom, const TSytleChangeLink* ec = nullptr);
  void UnMergerCell(const TSytleChangeLink* ec = nullptr);
  bool selectAreaIsMergeCell();
  bool cellInMerger(int32_t aRow, int32_t aCol, bool& isTopLeft);
  // The page function runs after the next layout pass ("name|arg0|arg1" when there are arguments).
  void callJsFunctionAfterAccount(const std::string& funName, const std::string& arg0, const std::string& arg1);
  // The colour panel (main thread).
  void ensureColorPanel();
  void createColorPanel();
  void colorPanelClick();
  void applyColorPanelColor();
  TExcelColorPanel* colorPanel() { return editColor().get(); }

  // ---- cell information by key (excel_cell_info.cpp) ----
  // Inside a running page script most keys apply at once on the calling thread.
  void setCellInfo(int32_t aRow, int32_t aCol, const std::string& key, const std::string& value,
                   const TSytleChangeLink* ec = nullptr);
  void setRowInfo(int32_t arow, const std::string& key, const std::string& value, const TSytleChangeLink* ec = nullptr);
  int32_t getSelectFirstRowHeight();
  int32_t getSelectFirstColWidth();
  // Posted without the element id.
  void setSelectAreaRowHeight(int32_t h, const TSytleChangeLink* ec = nullptr);
  void setSelectAreaColWidth(int32_t w, const TSytleChangeLink* ec = nullptr);
  // FReadOnly changes at once; the element's "read-only" when applied.
  void setExcelReadOnly(bool v, const TSytleChangeLink* ec = nullptr);

  // ---- grid-wide operations and report tree rows (excel_wide.cpp) ----
  void applyReportTreeRowHeights();
  void applyLayuiBorderColor();
  std::vector<TExcelFunction> getServerFunctionInExcel();  // any thread
  bool cellIsDrawInHtml(int32_t arow, int32_t acol);

  // ---- drag options and remembered widths (excel_drag.cpp) ----
  static bool isStyleFlagOn(const std::string& text);
  void setExcelDomStyle(const std::string& key, const std::string& value);
  void applyDragRememberOptions(const std::string& info);
  void applyDragRememberStyle(const std::string& key, const std::string& value);
  std::string colWidthStorageKey() const { return "excelcolw|" + FDictKey; }
  std::string layuiColRememberKey(int32_t index);
  void applyRememberedColWidth();
  void saveRememberedColWidth();
  void applyPendingLayuiColWidth();
  void notifyColWidthChanged();
  void notifyHScroll();

  // ---- workbook and PDF exchange (excel_exchange.cpp) ----
  // Main thread: the open dialog, then the file is opened through a posted command.
  std::string OpenFile(const std::string& AFilter);
  void OpenExcelFile(const std::string& filename, const TSytleChangeLink* ec = nullptr);
  // Any thread, under the grid lock; loadCellDataFromExcel applies at once and never posts.
  void asExcelMemoryInMain(VEKXlsx::TVEKXlsx* xls, bool onlyCellData);
  void loadCellDataFromExcel(VEKXlsx::TVEKXlsx* xlsx, const TSytleChangeLink* ec = nullptr);
  // Any thread: sizes copied under the grid lock, cells from the snapshot.
  std::string toPdf(const std::string& pathfilename, const TTablePdfHeading& heading = {});
  void saveToPlusFile(const std::string& plusInfo);
  // The function list of the plug-in pack (any thread; cells from the snapshot).
  std::string collectPlusFunctions();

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
  TReportTreeInfo FReportTree;
  bool FDragSize = false;
  bool FRememberColWidth = false;
  bool FLayuiColWidthPending = false;
  int32_t FLastNotifyHScroll = -1;
  std::string FLastNotifyColWidth;
  bool FExcepandPending = false;
  bool FLayuiRepaintAfterDataUpdated = false;
  std::unordered_map<uint64_t, TIntegerArea2> FDrawCellPositionArea;
  // Hover state of the draw thread (applied hover commands and the draw's clean-up).
  int32_t FLastHoverRow = 0, FLastHoverCol = 0;
  // The region under the pointer, read by draw() before it takes the grid's lock.
  THtmlVcl FDrawHovered;
  int32_t FLastDimIcoRow = 0, FLastDimIcoCol = 0;
  std::string FLastHoverToolBtnID;
  THtmlVcl FWillAddVcl;  // the region a pass fills before it adds a copy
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
  // The table was opened from a file whose formulas may hold results shown in their place
  // (grid lock); off once they are dropped.
  bool FFormulaResultsShown = false;
  std::atomic<bool> FReadOnly{false};
  std::atomic<uint64_t> FLayuiPageProgressId{0};
  // The last single cell click, for the double click (main thread only).
  uint64_t FLastCellClickTick = 0;
  int32_t FLastCellClickRow = 0, FLastCellClickCol = 0;
  TVekArray<std::string> FCallFunctionInLink;  // its own lock

  // The page-size fields of the data table, under FStateLock.
  int32_t layuiLimitLocked();

  // The toolbar groups in order of first appearance; built and reset on the draw thread
  // under the grid lock, read by anyone under the array's own lock.
  TVekArray<TTopToolButtonGroup> FToolButton;

 private:
  friend class TLock;
  // A command of the mode with the slots the mode table names filled by the caller.
  TSytleChangeLink newCommand(TSytleChangeLinkMode mode, bool withDomID, bool withKey) const;
  void post(const TSytleChangeLink& command) const;
  // Posts the mode with the integers in int32[0], int32[1], ...
  void postInts(TSytleChangeLinkMode mode, bool withDomID, std::initializer_list<int32_t> ints) const;
  // ... and the texts in strArr[0], strArr[1], ...; withKey: excelKey is the grid key.
  void postArgs(TSytleChangeLinkMode mode, bool withDomID, bool withKey, std::initializer_list<int32_t> ints,
                std::initializer_list<std::string> texts) const;
  uint8_t applyCommand(const TSytleChangeLink& ec);
  void postCellEdit(int32_t arow, int32_t acol, bool topEdit);  // the top edit bar posts true
  void applySetCellValue(int32_t arow, int32_t acol, const std::string& text);
  void dropShownFormulaResults();
  void applyCellInfo(int32_t aRow, int32_t aCol, const std::string& key, const std::string& value);
  void applySelectionSize(bool rows, int32_t size);  // every selected row's height, or column's width
  void applyOpenExcelFile(const std::string& filename);
  void resetViewAfterOpen();
  // The pane of a cell from the snapshot's fixed counts: for the main thread, which never
  // takes the grid lock.
  TStyleAccountStatus getCellPaneStatusUser(int32_t row, int32_t col);
  TExcelShownColumns publishedColumns(int32_t* headerRows = nullptr);
  // Copies the metrics and data-table summary for readers on other threads.
  void publishState();
  void addPendingDelta(int32_t status, int32_t delta);
  void applyEnsureAreaFullyVisible(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void applyOpenWqfFile(const std::string& filename, bool isplusMode);
  void freeLinks();
  // The data table's steps under the grid lock.
  void applyLayuiinit(const std::string& info);
  int32_t layuiHeaderCells(int32_t r, int32_t c, const std::vector<PTLayuiCell>& list);
  void applyClearLayuiTable(int32_t rows);
  void writeLayuiCell(int32_t i, int32_t j);
  void applyLayuiRowsToCells(int32_t arow);
  void applyShowLoadDataToExcelHtml();
  void queueDataSetToCelled();
  void applyMouseVclOver(const TSytleChangeLink& ec);
  void applyColWidthOrRowHeight(const TSytleChangeLink& ec);
  void unhoverPageItem();
  // After a change of page or page size: ring, first row, pager repaint, then the rows.
  void reloadLayuiPage();
  // Row editing's tree repairs (grid lock held).
  void restoreAfterRowInsert(const std::vector<std::pair<TLayuiRow, int32_t>>& marks, const std::string& code,
                             int32_t parentId);
  void updateParentChildMark(int32_t parentId);
  void moveLayuiSubtree(size_t at, const TLayuiRow& fresh, bool showThisNode, bool hideOtherNode);
  void publishScreenGeometry(TExcelPublished& p);
  void resetToolButtons();
  void setSelectedCellsInfo(const TIntegerArea& sel, const std::string& key, const std::string& value, bool realOnly);
  THtmlVcl findRegion(const std::string& id);
  void toggleToolDownPopBox(const std::string& name, const std::string& logText);
  void closeToolDownPopBox(const std::string& logText);
  void openColorPanel(const std::string& hint, const THtmlVcl& arrow);
  void markMergeRepaint(const TIntegerArea& area);
  void releaseColorPanel();
  std::shared_ptr<TExcelColorPanel> editColor();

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
  std::string FToolDownPopBoxName;
  int32_t FToolDownPopBoxScrollIndex = 0;
  bool FDrawPageList = false, FDrawLimitList = false;
  std::string FLastHoverPageItemID;
  // The bounding box of the user list; under the link store's structure lock.
  float FVclBoxLeft = 0, FVclBoxTop = 0, FVclBoxRight = 0, FVclBoxBottom = 0;
  bool FVclBoxValid = false;
  std::shared_ptr<void> FDrawRecord;  // draw thread; freed by dispose
  // Made, used and freed on the main thread; dispose takes it out from any thread.
  std::mutex FPanelLock;
  std::shared_ptr<TExcelColorPanel> FEditColor;  // under FPanelLock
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
