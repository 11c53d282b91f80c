#pragma once
// What the page model asks of later subsystems, installed by them (fakes in tests):
// the page host, the open pages of the page engine, the grids and the data cache.
//
// Install the hooks before any thread uses the page model and reset them only after
// those threads have stopped: the hooks are read without a lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "page/model/common_enum.h"
#include "page/model/geometry.h"
#include "page/model/record_pools.h"
#include "page/model/style_change.h"
#include "page/model/value_types.h"

class QPainter;
struct TDom;
struct THtmlEditInfo;
struct THtmlVcl;
class TAffectedCellList;
struct TListItemInfo;
struct TListItemInfoList;
struct TPosition;
class TPageModelGrid;
template <typename T>
class TVekArray;

// Who holds the shared drop-down picker (TPiker.FPickerOwen); po_none: nobody yet.
enum TPickerOwen : uint8_t { po_none, po_input, po_excel, po_rightPopMenu };

// One open page, as the page engine exposes it to the page model.
// What a grid's pager reads of the page's drawn picker, copied under the picker's lock.
struct TPagePickerCopy {
  bool enabled = false;  // a picker is open
  float pickerWidth = 0, pickerHeight = 0;
  int32_t itemRowHeight = 0;
  float scrollerY = 0;
};

class TPageModelPage {
 public:
  virtual ~TPageModelPage() = default;
  // The value of `key` in the page's style class `className`; false when the class
  // or the key is missing.
  virtual bool getClassStyle(const std::string& className, const std::string& key, std::string& value) = 0;
  virtual bool haveOneStyleInClass(const std::string& className, const std::string& styleName) = 0;
  virtual PTFunction getOneFunction(const std::string& name) = 0;
  virtual void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) = 0;
  virtual bool hasJsData() = 0;      // the page's data object exists
  virtual bool hasJsDataRoot() = 0;  // ... and has its root

  // ---- what the layout and the element values read and write ----
  std::string Ffilename;  // the page's file name
  // Read through here: a page whose name changes on other threads guards the field.
  virtual std::string pageFileName() { return Ffilename; }
  virtual std::string GetworkName() { return {}; }
  // A framed child pop box of its own outer size, placed on the surface by its alignment;
  // the root's layout writes the box's top-left corner.
  bool FIsChildPopBoxHtml = false;
  float FChildPopBoxWidth = 0, FChildPopBoxHeight = 0;
  TDomLayout FChildPopBoxAlign = dl_center;
  float FChildPopBoxLeft = 0, FChildPopBoxTop = 0;
  // Places a shown tip ("bubble") next to its target, or hides it (draw thread).
  virtual void accountTipPlace(TDom* bubble) { (void)bubble; }

  // ---- the drawn picker (any thread; neutral: never open) ----
  virtual TPagePickerCopy pickerCopy() { return {}; }
  // Opens (isNeed) or closes the drawn picker for the element of that id, as the published
  // element snapshot holds it; nothing when the element is not there.
  virtual void NeedDrawDomPicker(bool isNeed, TPickerPaintInfoType ppit, const std::string& domID) {
    (void)isNeed, (void)ppit, (void)domID;
  }

  // ---- the page's grids (any thread; neutral: a page that keeps no grid) ----
  // The grid element ids joined by ",", in the order they were bound, each once.
  virtual std::string ExcelDomID() { return {}; }
  virtual void updateExcelDomID(const std::string& excelDomID) { (void)excelDomID; }
  // Registers the grid under the element id; an entry it replaces is disposed.
  virtual void addExcel(const std::string& domID, std::shared_ptr<TPageModelGrid> grid) { (void)domID, (void)grid; }
  virtual std::shared_ptr<TPageModelGrid> getExcelObj(const std::string& domID) { return (void)domID, nullptr; }
  // As getExcelObj; "" means the first id of ExcelDomID.
  virtual std::shared_ptr<TPageModelGrid> getExcelByDomID(const std::string& domID) { return (void)domID, nullptr; }
  // Take the entry out and dispose it; ExcelDomID stays, and becomes "" with freeAllExcel.
  virtual void freeExcelByDomID(const std::string& domID) { (void)domID; }
  virtual void freeAllExcel() {}
  // Compiles the user code units into the page as functions (plug-in tables).
  virtual void AddPlusCodeToWeb() {}
  // Places again the shown tips whose target is the grid element.
  virtual void reaccountTipsForExcel(const std::string& excelDomID) { (void)excelDomID; }
  // Marks the element's drawing caches dirty (with its ancestors, and the overflow canvas).
  virtual void markDCDirtyFromDomID(const std::string& domID, bool ancestors, bool dirtyOverflowCanvas,
                                    bool skipStart) {
    (void)domID, (void)ancestors, (void)dirtyOverflowCanvas, (void)skipStart;
  }
  // ---- setters the voucher worker posts through (any thread; each queues a style-change
  // command that the draw thread applies). Here: nothing. ----
  virtual void setHtmlText(const std::string& domID, const std::string& value) { (void)domID, (void)value; }
  virtual void setInputValue(const std::string& domID, const std::string& value, TSytleChangeLinkMode mode) {
    (void)domID, (void)value, (void)mode;
  }
  virtual void setDomStyle(const std::string& domID, const std::string& key, const std::string& value) {
    (void)domID, (void)key, (void)value;
  }
  // Sets a script variable of the page (inside the named function; "" for the page's own).
  virtual void setJsValue(const std::string& functionName, const std::string& name, const std::string& value) {
    (void)functionName, (void)name, (void)value;
  }
  // The page's markup holds an element with exactly this id.
  virtual bool haveLabelIDInSourceCode(const std::string& id) { return (void)id, false; }

  // ---- what the grids ask of a page's script and styles (neutral: no script, nothing set) ----
  // True while a script handler of this page runs on some thread.
  virtual bool RunInJSEvent() { return false; }
  // Sets one style key on the live element and patches the snapshot (draw thread); false when
  // nothing was set. accountDomID: the element to lay out again, empty for none.
  virtual bool SCMSetDomStyle(const std::string& domID, const std::string& key, const std::string& value,
                              std::string& accountDomID) {
    (void)domID, (void)key, (void)value, (void)accountDomID;
    return false;
  }
};

// A grid cell as the overlay editor reads it (a copy). Flags: 16 bold, 32 italic, 64
// underline, 128 strike-out.
struct TPageGridCell {
  TPageGridCell() = default;
  TPageGridCell(int32_t r, int32_t c) : row(r), col(c) {}
  int32_t row = 0, col = 0;
  bool isNull = true;
  TInputDataType dataType = dt_text;
  std::string fontName;
  float fontSize = 0;
  TAlphaColor fontColor = 0xFF000000u;
  uint32_t onOff = 0;
  TDomLayout align = dl_left;
  bool getOnOff(uint32_t flag) const { return (onOff & flag) != 0; }
};

// One grid (the spreadsheet's TExcel) as the hit regions and the mouse dispatch use it.
// A grid keeps its own region list; ec-less forms only (changes go through commands).
class TPageModelGrid {
 public:
  virtual ~TPageModelGrid() = default;
  // The point lies in the grid's recorded hit box (true while none is recorded).
  virtual bool vclInBoundBox(float x, float y) = 0;
  // From the grid's own list; an empty region when none.
  virtual THtmlVcl getVclByXY(float x, float y) = 0;
  virtual THtmlVcl getHtmlVcl(const std::string& id) = 0;
  // Posts the hover change as a command for the draw thread.
  virtual void vclMouseMoveChange(const std::string& vclID, TDomMouseOverStaus mouse_move) = 0;
  virtual void setSelectArea(int32_t left, int32_t top, int32_t right, int32_t bottom,
                             const std::string& logText) = 0;
  virtual int32_t Cols() = 0;
  virtual int32_t Rows() = 0;
  virtual std::string FDictKey() = 0;     // work name + "|" + element id
  virtual std::string excelDomID() = 0;   // the grid element's id (FExcelDomBase.ID)
  virtual bool RowIndexInSelectArea(int32_t row) = 0;  // the selection covers the whole row
  virtual bool ColIndexInSelectArea(int32_t col) = 0;
  // status 1 vertical, 2 horizontal.
  virtual void userScrollExcelByPx(int32_t status, int32_t px) = 0;
  // ---- drawing (the draw thread) ----
  // Paints the grid bound to the element onto the painter; reDrawLevel as the page passes it.
  virtual void draw(QPainter* canvas, const std::string& domID, int32_t reDrawLevel) {
    (void)canvas, (void)domID, (void)reDrawLevel;
  }
  // The recorded hit box of the grid on the surface; all zeros while none is recorded.
  virtual TDomStyleArea getVclBoxArea() { return {}; }
  // The page rectangle of a cell (1-based row and column); false when it is not visible.
  virtual bool getCellScreenArea(int32_t row, int32_t col, TDomStyleArea& area) {
    (void)row, (void)col, (void)area;
    return false;
  }
  // ---- data-table mode and its pager ----
  virtual bool GetisLayuiTale() { return false; }
  // model 0 closes the page-number and page-size pickers, 1 shows the page-number picker.
  virtual void ShowPageListPicker(int32_t model) { (void)model; }
  virtual int32_t layuiPageCount() { return 0; }
  virtual int32_t layuiLimitListCount() { return 0; }
  virtual int32_t LayuiPage() { return 0; }  // 0 outside the data-table mode
  // Scrolls by a wheel delta; status 1 vertical, 2 horizontal.
  virtual void userScrollExcel(int32_t status, int32_t delta) { (void)status, (void)delta; }
  // ---- the overlay editor's cell operations (main thread; neutral: no cell, nothing kept) ----
  virtual std::string FEditID() { return {}; }  // the region id of the cell being edited
  virtual void setFEditID(const std::string& vclID) { (void)vclID; }
  virtual bool FNotShowCellFunction() { return false; }
  virtual TPageGridCell getCellUser(int32_t row, int32_t col) { return {row, col}; }  // isNull: none
  // The cell's shown text (its function text unless notShowFunction).
  virtual std::string getCellShowTextInMain(int32_t row, int32_t col, bool notShowFunction) {
    (void)row, (void)col, (void)notShowFunction;
    return {};
  }
  virtual bool getCellScreenEditArea(int32_t row, int32_t col, TDomStyleArea& area) {
    (void)row, (void)col, (void)area;
    return false;
  }
  virtual void setCellValue(int32_t row, int32_t col, const std::string& text) { (void)row, (void)col, (void)text; }
  virtual void CellLoseEditFocus(int32_t row, int32_t col) { (void)row, (void)col; }
  virtual void markCellDirtyForRepaint(int32_t row, int32_t col) { (void)row, (void)col; }
  virtual void noteCellPointerClick(int32_t row, int32_t col) { (void)row, (void)col; }
  virtual TInputDataType getLayuiColDataType(int32_t col) { (void)col; return dt_text; }
  virtual std::string getLayuiColFieldByCol(int32_t col) { (void)col; return {}; }
  // The selected row and column when the selection is one cell wide that way, else 0.
  virtual int32_t Getrow() { return 0; }
  virtual int32_t Getcol() { return 0; }
  // ---- grid commands of the draw thread ----
  // Applies one grid command by its mode: 2 after opening a table file or the plus-table
  // callback, 1 after commands that rebuild the grid's cells, else 0.
  virtual uint8_t runStyleChangeLink(const TSytleChangeLink& command) {
    (void)command;
    return 0;
  }
  // "drag-size" or "remember-col-width".
  virtual void applyDragRememberStyle(const std::string& key, const std::string& value) { (void)key, (void)value; }
  // Fills the input's combobox list from the data-table rows that pass the filter.
  virtual void LayuiDataList2InputListItem(const std::string& domID, const std::string& key, const std::string& op,
                                           const std::string& keyValue, const std::string& defaultValue) {
    (void)domID, (void)key, (void)op, (void)keyValue, (void)defaultValue;
  }
  // ---- the shared drop-down picker (never called while the picker holds its lock) ----
  // One data-table column's combobox: its list key, leaf-only rule, row format and query fields.
  struct TLayuiCell {
    std::string field, itemformat, query_field;
    bool onlySelectLeaf = false;
  };
  // The 1-based data-table column; false outside data-table mode or out of range.
  virtual bool getlayuiCell(int32_t col, TLayuiCell& cell) { return (void)col, (void)cell, false; }
  virtual std::string treeCodeFormat() { return {}; }  // the data table's tree code format
  virtual std::string getLayuiColComboboxButtonIcoStyle(int32_t col) { return (void)col, std::string(); }
  virtual int32_t getLayuiHeaderRowCount() { return 0; }
  virtual void TopToolIcoButtonClick(const std::string& itemVclID, const std::string& toolVclID) {
    (void)itemVclID, (void)toolVclID;
  }
  // ---- a click on a grid region, and the data table's set-up from a script ----
  virtual void clickEvent(const THtmlVcl& vcl) { (void)vcl; }
  virtual void Layuiinit(const std::string& config, bool repaint) { (void)config, (void)repaint; }
  // ---- hover and the table file (surface input and page click actions) ----
  virtual bool layuiRowColorDiffers() { return false; }  // data-table rows recolour on hover
  virtual bool hasHoverDimIco() { return false; }        // cells show icons while hovered
  virtual void reSetColWidthOrRowHeight(float x, float y) { (void)x, (void)y; }
  virtual void OpenExcelFile(const std::string& fileName) { (void)fileName; }  // posts scm_openExcelFile
  // ---- lifetime ----
  // The page took the entry out: the grid frees what it holds and from then on answers
  // every post, delivery and callback with no effect. Memory goes with the last reference.
  virtual void dispose() {}

  // ---- what the voucher worker asks of its entry-line grid (any thread: the setters post
  // commands the draw thread applies; the readers read the published snapshot). Neutral: an
  // empty read-write grid that ignores what it is told. ----
  virtual void setRows(int32_t rows) { (void)rows; }
  // The cell's formula, else its value; "" without a cell.
  virtual std::string getCellValue(int32_t row, int32_t col) { return (void)row, (void)col, std::string(); }
  // Selects the cell and opens its editor (data-table mode: below the header rows only).
  virtual void setCellEdit(int32_t row, int32_t col) { (void)row, (void)col; }
  // Runs the procedure on the draw thread after the grid's earlier commands.
  virtual void nextTick(std::function<void()> procedure) { (void)procedure; }
  virtual void CellNeedDrawOnVcl(int32_t row, int32_t col) { (void)row, (void)col; }  // scrolls it into view
  virtual bool cellIsDrawInHtml(int32_t row, int32_t col) { return (void)row, (void)col, false; }
  virtual void clearAreaVaue(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    (void)top, (void)left, (void)bottom, (void)right;
  }
  virtual void clearAllCellUserDimIco() {}
  virtual void clearLayuiTable(int32_t rows) { (void)rows; }  // empties the data rows
  virtual int32_t getLayuiSetRowCount() { return 0; }
  // 1-based data-table columns by field name (trimmed, lower-cased); 0 for none.
  virtual int32_t layuiFieldNameCol(const std::string& fieldName) { return (void)fieldName, 0; }
  virtual int32_t getLayuiColByFieldName(const std::string& fieldName) { return (void)fieldName, 0; }
  virtual void setLayuiDataAreaCanEdit(bool canEdit) { (void)canEdit; }
  // A column's drop-down list (JSON list text), by field name or by 1-based column.
  virtual void SetExcelColComboboxList(const std::string& jsonList, const std::string& fieldName, int32_t scene) {
    (void)jsonList, (void)fieldName, (void)scene;
  }
  virtual void SetExcelColComboboxList(const std::string& jsonList, int32_t col, int32_t scene) {
    (void)jsonList, (void)col, (void)scene;
  }
  virtual bool FReadOnly() { return false; }

  // ---- the data-table rows as the opening-balance draft reads and writes them (any thread;
  // rows cross as copies, every change is written back by index). Neutral: no rows. ----
  virtual int32_t getLayuiDataListCount() { return 0; }
  // False when index is outside the data list.
  virtual bool getLayuiJsonFromDataListRow(int32_t index, nlohmann::ordered_json& row) {
    return (void)index, (void)row, false;
  }
  // Replaces data row index; nothing outside the list.
  virtual void setLayuiJsonFromDataListRow(int32_t index, const nlohmann::ordered_json& row) { (void)index, (void)row; }
  // Appends an object as the last data row (data-table mode only).
  virtual void appendLayuiDataRow(const nlohmann::ordered_json& row) { (void)row; }
  // Shown row index (0: the first row below the header rows); false outside the shown list.
  virtual bool getLayuiJsonFromShowListRow(int32_t index, nlohmann::ordered_json& row) {
    return (void)index, (void)row, false;
  }
  // The data index of a sheet row's shown row, -1 for none.
  virtual int32_t excelRowIndexToLayuiDataIndex(int32_t aRow) { return (void)aRow, -1; }
  // The shown index of a sheet row, -1 outside the shown list.
  virtual int32_t excelRowIndexToLayuiShowIndex(int32_t aRow) { return (void)aRow, -1; }
  // Posts the rewrite of the shown rows into the cells (arow -1: all).
  virtual void LayuiShowDataListSetToCellInfo(int32_t arow, bool rebuildShowList) { (void)arow, (void)rebuildShowList; }
};

struct THtmlEditInfo;
struct TDomBase;

// ---- the in-place edit overlay (the page host's TDomEdit; installHostEditorHooks). Any
// thread: the host hands control work to the main thread. Uninstalled: no overlay. ----
// Every edit the editor begins gets the next number (from 1). A change of the edit names the
// edit it is meant for, read with runningEdit when the change was asked for (a page's call, a
// key): queued work reaches that edit only, never one the user began after it, whose keys would
// then land nowhere. A call for the edit running now passes runningEdit() as it calls.
struct TPageModelEditOverlay {
  std::function<bool()> isShowing;
  std::function<std::string()> getText;  // the control's current text
  std::function<uint64_t()> runningEdit;  // the running edit's number, 0 while none runs
  // Into the control of that edit (all selected); nothing once it has ended.
  std::function<void(uint64_t edit, const std::string& text)> setVclText;
  std::function<std::string()> editInfoText;  // the edit state's text while editing
  std::function<void(int32_t value)> setSelStart;
  std::function<void(int32_t value)> setSelLength;
  std::function<bool(TDomBase& dom)> editDom;  // a copy of the edited element; false for none
  // Ends that edit while it is the editor's latest; nothing for 0 or once another has begun.
  std::function<void(uint64_t edit)> loseFocus;
  // Runs the change on the edit record under the editor's lock.
  std::function<void(const std::function<void(THtmlEditInfo& info)>& change)> changeEditInfo;
  // Starts the editor over a grid cell (the host moves it to the main thread).
  std::function<void(const std::string& excelDomID, int32_t row, int32_t col, const THtmlVcl& vcl)> startCell;
  // A copy of the edit record and the id of the region it edits; false: no editor.
  std::function<bool(THtmlEditInfo& info, std::string& vclID)> editState;
  std::function<bool(int32_t row, int32_t col)> isEditingExcelCell;  // open on that grid cell
  // The visible single-line control shows the edited text, caret and selection itself (the
  // hidden memo does not): the page then draws neither over it.
  std::function<bool()> controlShowsText;
  std::function<void()> requestImeRecover;                           // main thread
};

// ---- the shared drop-down picker (the page host's TPiker; installPickerHooks). Called with no
// grid or picker lock held by the caller's own picker. ----
struct TPageModelPicker {
  std::function<void()> hide;  // closes it when it is open
  // The list (by list key) shows in the open picker now; false without a picker.
  std::function<bool(const std::string& listKey)> isListShownInPicker;
  // The highlighted item's id and text; false when none is highlighted.
  std::function<bool(int32_t& id, std::string& text)> getShowIndexValue;
  std::function<bool(TPickerOwen& owen)> owen;  // false: nobody holds it
  // Open, with the id of the region it was opened for; false when closed.
  std::function<bool(std::string& vclID)> showing;
  std::function<void(const THtmlVcl& vcl)> itemExcepand;
  std::function<void(const std::string& querytext)> AccountShowLitInLink;
  std::function<void(const std::string& domID, const std::string& vclID, int32_t col, TPickerOwen owner,
                     const std::string& listKey, int32_t x, int32_t y)>
      layuiEnableComboboxInLink;
  // A click on one of its regions (items, check marks, expanders, the combobox button).
  std::function<void(const THtmlVcl& vcl)> clickDom;
  // Closes it when the clicked region lies outside it.
  std::function<void(const THtmlVcl& vcl)> checkNeedHideThenHide;
};

struct TPageModelHooks {
  // ---- the page host ----
  std::function<bool()> hostExists;
  // The top child page, else the main page; null for none. The reference keeps the page alive.
  std::function<std::shared_ptr<TPageModelPage>()> CurHtml;
  std::function<std::shared_ptr<TPageModelPage>()> CurMainHtml;  // the main page; null for none
  std::function<float()> surfaceWidth;           // the drawing surface; 0 while there is none
  std::function<float()> surfaceHeight;
  std::function<void(TFunctionSystemName id, std::vector<std::string> param, TJsEventCallback callback,
                     int32_t aliveTime)>
      addOneJsEvent;
  std::function<bool()> isProgressBusy;  // a started progress overlay of kind 0
  // True when a started ring of kind 0 holds a press at that point of the surface.
  std::function<bool(float x, float y)> progressHoldsPoint;
  // A press or key that a started ring of kind 0 kept from the page: the user is told to wait.
  std::function<void()> progressKeptInput;
  std::function<float()> FMouseX;        // last pointer position on the surface
  std::function<float()> FMouseY;
  // Hover repaint of an element, and of a region (with the region it replaces).
  std::function<void(const TDom& dom, TDomMouseOverStaus mouse_move)> addMouseOverAction;
  std::function<void(const THtmlVcl& vcl, TDomMouseOverStaus mouse_move, const THtmlVcl& oldVcl)>
      addMouseOverActionVcl;
  std::function<void(const TSytleChangeLink& command)> addOneStyleChangeNode;
  std::function<void(const std::string& domID, const std::string& key, const std::string& value,
                     TSytleChangeLinkMode mode, const std::string& logText)>
      addOneStyleChangeNodeByDomID;
  // The drawing surface's cursor; both missing while there is no surface.
  std::function<void(TCursor cursor)> setSurfaceCursor;
  std::function<TCursor()> surfaceCursor;
  // ---- the grids (null: no grid); each answer is a reference that keeps the entry alive ----
  // By page work name (empty: the current page) and element id (empty: its current grid).
  std::function<std::shared_ptr<TPageModelGrid>(const std::string& workName, const std::string& domID)> getExcel;
  // By the region's page and element.
  std::function<std::shared_ptr<TPageModelGrid>(const THtmlVcl& vcl)> getExcelByVcl;
  std::function<std::shared_ptr<TPageModelGrid>()> curExcel;  // the current page's current grid
  // Binds a grid of the current page to the element (the page's grid for that id, or a new one).
  std::function<void(const std::string& domID)> bindExcel;
  std::function<void()> deleteAllExcel;  // frees every grid of the current page
  // ---- the data cache ----
  std::function<void(std::string& text)> replaceConfigPlaceholders;

  // ---- the grids, for the layout ----
  // The current page's current grid (curExcel) reads its style keys (parseExcelStyleCode);
  // false when there is no grid.
  std::function<bool()> curExcelParseStyleCode;

  // ---- the display lists (the list-item manager) ----
  // By lower-case list key; null for none.
  std::function<TListItemInfoList*(const std::string& listkey)> findList;
  // Both change check marks in the list and return the checked ids, comma-separated.
  std::function<std::string(const std::string& listkey, int32_t id)> listItemCheckByID;
  std::function<std::string(const std::string& listkey, bool checkAll)> listItemCheckAll;
  // Replaces the list's items from a JSON array text.
  std::function<void(const std::string& listkey, const std::string& jsonstring, int32_t sceneIndex,
                     const std::string& vclID, const std::string& item_format, const std::string& queryField)>
      updateListItem;
  // Makes the list under the key, or empties the one there; null when it cannot.
  std::function<TListItemInfoList*(const std::string& listkey)> createList;
  // An item from the manager's pool; goes back with its list's clearItemInfoSource.
  std::function<TListItemInfo*()> getOnePointer;
  // Child counts from the items' codes.
  std::function<void(TListItemInfoList* list)> reUpdateItemChildCount;
  // The list's items back to the pool.
  std::function<void(TListItemInfoList* list)> clearItemInfoSource;
  // Pre-parsed list tokens: the test, applying one (or plain JSON) to a list, releasing one.
  std::function<bool(const std::string& text)> isM7bToken;
  std::function<void(const std::string& listkey, const std::string& text, int32_t sceneIndex, const std::string& vclID,
                     const std::string& item_format, const std::string& queryField)>
      m7bUpdateListItem;
  std::function<void(const std::string& token)> m7bDiscard;

  // ---- the page host's address, inputs, alerts and keyed commands (THtml) ----
  // The value of key in the current address parameters; the default when absent.
  std::function<std::string(const std::string& key, const std::string& def)> getUrlParamsValue;
  // The overlay's live text when it edits that input, else the input's value in the snapshot.
  std::function<std::string(const std::string& domID)> getInputDataByID;
  std::function<void(const std::string& text, const std::string& ico, int32_t timeout, const std::string& buttonOkText,
                     const std::string& buttonCancelClick, bool autoBoxSize, const std::string& title)>
      showAlert;
  // addOneStyleChangeNodeByDomID with an extra text (e.g. the id a list selects).
  std::function<void(const std::string& domID, const std::string& key, const std::string& value,
                     const std::string& extra, TSytleChangeLinkMode mode, const std::string& logText)>
      addOneStyleChangeNodeByDomIDExtra;
  TPageModelEditOverlay edit;
  TPageModelPicker picker;

  // ---- the voucher worker (uninstalled: not enabled); callers hold none of their locks ----
  std::function<bool()> voucherWorkerEnabled;
  std::function<void(const std::string& tag, int32_t row, int32_t col, const std::string& text, int32_t key)>
      voucherMemoWatch;  // diagnostic log of the voucher memo cell
  std::function<void(const std::string& vclID, const std::string& value)> voucherTextChanged;  // queued

  // ---- what the grids ask of the host and the drawing cache ----
  // The open page with that work name (child pages first, then the history); null for none.
  std::function<std::shared_ptr<TPageModelPage>(const std::string& workName)> getHtmlByWorkName;
  // Progress rings over an element: started with its id (layout e.g. "center"), retitled
  // and ended by the id the start answered.
  std::function<uint64_t(const std::string& domID, const std::string& layout, int32_t size, int32_t style,
                         const std::string& text, int32_t fontSize)>
      startProgress;
  std::function<void(uint64_t id, const std::string& text)> setProgressText;
  std::function<void(uint64_t id)> holdProgressToElement;  // the ring holds its element only
  // Appends a child element written as markup to an element (queued for the draw thread).
  std::function<void(const std::string& markup, const std::string& domID)> addChildDomInLink;
  std::function<void(uint64_t id)> endProgress;
  // A fixed draw slot's repaint lists (0 .. 16): the grid cells to paint again and the hover
  // regions; null for a slot that does not exist or while the drawing cache is not set up.
  std::function<TAffectedCellList*(int32_t slot)> drawSlotAffectedCells;
  std::function<TVekArray<THtmlVcl>*(int32_t slot)> drawSlotRepaintVcls;

  // ---- the file dialog (the window's InstallQtFileDialogs; uninstalled: always cancelled) ----
  // "open" or "save" (save true) with the pages' filter form ("A (*.a)|*.a|B (*.b)|*.b"), a
  // default extension ("" for none) and a starting folder; false when nothing was chosen.
  std::function<bool(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                     std::string& fileName)>
      fileDialog;
};

// Conveniences over the layout's hooks: false, null or "" where a hook is missing.
bool pageGridParseCurExcelStyle();
TListItemInfoList* listManagerFindList(const std::string& listkey);
std::string listManagerCheckByID(const std::string& listkey, int32_t id);
std::string listManagerCheckAll(const std::string& listkey, bool checkAll);

extern TPageModelHooks g_pageModelHooks;
void ResetPageModelHooks();

// Conveniences over the hooks: false, null or 0 where a hook is missing.
bool pageHostExists();
std::shared_ptr<TPageModelPage> pageHostCurHtml();
std::shared_ptr<TPageModelPage> pageHostCurMainHtml();
// A reference to a page owned elsewhere for as long as the hook's caller needs it.
inline std::shared_ptr<TPageModelPage> borrowedPage(TPageModelPage* page) {
  return std::shared_ptr<TPageModelPage>(std::shared_ptr<void>(), page);
}
float pageSurfaceWidth();
float pageSurfaceHeight();
bool pageHostProgressBusy();  // only while a host exists
bool pageHostProgressHolds(float x, float y);  // the same, for a press at that point
void pageHostProgressKeptInput();             // a press or key was kept from the page by a ring
// Commands reach the draw thread only while a host exists.
void pageHostPostStyleChange(const TSytleChangeLink& command);
void pageHostPostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                             TSytleChangeLinkMode mode, const std::string& logText);
void pageHostAddMouseOverAction(const TDom& dom, TDomMouseOverStaus mouse_move);
void pageHostAddMouseOverAction(const THtmlVcl& vcl, TDomMouseOverStaus mouse_move, const THtmlVcl& oldVcl);
bool pageSurfaceExists();
void pageSurfaceSetCursor(TCursor cursor);  // nothing without a surface
TCursor pageSurfaceCursor();                // 0 without a surface
std::shared_ptr<TPageModelGrid> pageGridGetExcel(const std::string& workName, const std::string& domID);
std::shared_ptr<TPageModelGrid> pageGridGetExcel(const THtmlVcl& vcl);
std::shared_ptr<TPageModelGrid> pageGridCurExcel();
// A reference to a grid owned elsewhere for as long as the hook's caller needs it (tests).
inline std::shared_ptr<TPageModelGrid> borrowedGrid(TPageModelGrid* grid) {
  return std::shared_ptr<TPageModelGrid>(std::shared_ptr<void>(), grid);
}
void pageGridBindExcel(const std::string& domID);  // binds nothing without a grid manager
void pageGridDeleteAllExcel();
// The page host's address, inputs and alerts: the default, "" or nothing without a host.
std::string pageHostUrlParamsValue(const std::string& key, const std::string& def);
std::string pageHostInputDataByID(const std::string& domID);
void pageHostShowAlert(const std::string& text, const std::string& ico, int32_t timeout, const std::string& buttonOkText,
                       const std::string& buttonCancelClick, bool autoBoxSize, const std::string& title);
void pageHostPostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                             const std::string& extra, TSytleChangeLinkMode mode, const std::string& logText);
// The edit overlay shows on the page; false without one.
// The voucher worker: false / nothing while uninstalled.
bool voucherWorkerEnabled();
void voucherMemoWatch(const std::string& tag, int32_t row, int32_t col, const std::string& text, int32_t key);
void voucherTextChanged(const std::string& vclID, const std::string& value);

// ---- the grids' conveniences: null, 0 or nothing where a hook is missing ----
std::shared_ptr<TPageModelPage> pageHostGetHtmlByWorkName(const std::string& workName);
uint64_t pageHostStartProgress(const std::string& domID, const std::string& layout, int32_t size, int32_t style,
                               const std::string& text, int32_t fontSize);
void pageHostSetProgressText(uint64_t id, const std::string& text);
void pageHostHoldProgressToElement(uint64_t id);
void pageHostAddChildDomInLink(const std::string& markup, const std::string& domID);
void pageHostEndProgress(uint64_t id);
TAffectedCellList* drawSlotAffectedCells(int32_t slot);
TVekArray<THtmlVcl>* drawSlotRepaintVcls(int32_t slot);
// Runs the page's script function at once on the calling thread; false (nothing run) when
// the page defines no function of that name.
bool pageRunFunction(TPageModelPage& page, const std::string& name, const std::vector<std::string>& params = {});

// ---- the edit overlay, the picker and the file dialog: false, "" or nothing when missing ----
void pageOverlayStartCell(const std::string& excelDomID, int32_t row, int32_t col, const THtmlVcl& vcl);
bool pageOverlayIsShowing();
uint64_t pageOverlayRunningEdit();
void pageOverlaySetVclText(uint64_t edit, const std::string& text);
void pageOverlayLoseFocus(uint64_t edit);
bool pageOverlayEditState(THtmlEditInfo& info, std::string& vclID);
bool pageOverlayIsEditingExcelCell(int32_t row, int32_t col);
bool pageOverlayControlShowsText();
void pageOverlayRequestImeRecover();
bool pagePickerOwen(TPickerOwen& owen);
bool pagePickerShowing(std::string& vclID);
void pagePickerHide();
void pagePickerItemExcepand(const THtmlVcl& vcl);
void pagePickerAccountShowLitInLink(const std::string& querytext);
void pagePickerLayuiEnableCombobox(const std::string& domID, const std::string& vclID, int32_t col, TPickerOwen owner,
                                   const std::string& listKey, int32_t x, int32_t y);
bool pageFileDialog(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                    std::string& fileName);
