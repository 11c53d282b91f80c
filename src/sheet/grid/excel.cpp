// The grid object: lifetime, the grid lock, the small shared state, posting and applying
// commands, the size setters and the after-layout queue.
#include "sheet/grid/excel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "sheet/grid/excel_draw_seam.h"
#include "sheet/grid/excel_pool.h"

namespace {
constexpr const char* kExcelChannel = "excel";

// A page function or procedure that fails loses only itself.
void runGuarded(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    // Stopping the exception here matters most for ~TLock, which runs the collected calls: an
    // exception leaving a destructor would end the program. The other calls of the batch still
    // run.
    WriteLog(std::string("excel page call failed: ") + e.what(), kExcelChannel, 2);
  }
}

// With a pool alive the cell goes back to it. Otherwise the tree is freed here, children before
// their parent, because the parent's child list is still being read.
void returnLayuiCell(PTLayuiCell cell) {
  if (!cell) return;
  if (TExcelPool* pool = ExcelPool()) return pool->returnOnePTLayuiCell(cell);
  for (PTLayuiCell child : cell->child) returnLayuiCell(child);
  delete cell;
}
}  // namespace

// ---- lifetime ----

TExcel::TExcel(std::string dictKey, const TDomBase& domBase)
    : FDictKey(std::move(dictKey)), FDomID(domBase.ID), FExcelDomBase(domBase) {
  FSelectArea.clear();
  FScrollLock.Initialize(60, 10);
  FCallFunctionInLink.Initialize();
  FToolButton.Initialize();
  // Both lists searchable by region id; the background list first, as the draw fills it.
  if (g_vcllink.FNodePool.FArray.IsLive()) {
    const auto byId = [](const THtmlVcl& v) { return v.ID; };
    // Runs only while the link store is live. Without it both handles stay 0, the value
    // freeLinks() takes as nothing to delete.
    const uint64_t back = g_vcllink.createLink();
    g_vcllink.AddStrKeyProc(back, byId);
    const uint64_t user = g_vcllink.createLink();
    g_vcllink.AddStrKeyProc(user, byId);
    FExcelVclBackLink.store(back);
    FExcelVclUserLink.store(user);
  }
  FReport = MakeExcelReportDriver(*this);
  // Runs under the grid lock: the page hears it once the lock is released.
  FLayuiStyle.onDataUpdated = [this] { callPageFunctionAfterUnlock("OnLayuiDataUpdated", {}); };
}

TExcel::~TExcel() {
  dispose();
  // Finalized here and not in dispose(): pendingPageCalls() reads this queue without a disposed
  // test, and a holder of a strong reference can still call it after dispose().
  FCallFunctionInLink.Finalize();
}

void TExcel::dispose() {
  // The exchange lets one caller through; a second one returns at once, possibly before the first
  // has finished. The flag is up before anything is freed, so new posts and commands are refused
  // from here on.
  if (FDisposed.exchange(true, std::memory_order_acq_rel)) return;
  // A list left while it loads takes its ring with it: nothing else would end it.
  endLayuiPageProgress();
  // Waits for a command another thread is applying. One that waits behind this lock finds the grid
  // disposed on its second test in runStyleChangeLink().
  TLock g(*this);
  if (FReport) {
    // Only the driver's cached data goes here. The driver object stays until the grid's memory
    // does, since reportDriver() hands out its raw pointer.
    FReport->clearWorkPeriodEvalCache();
    FReport->releaseWorkPeriodSnapCtx();
  }
  FGrid.Finalize();
  // Cells are given back through this list alone; UseCellList is just emptied, so no cell is
  // returned twice through it.
  for (PTLayuiCell cell : FLayuiStyle.cells) returnLayuiCell(cell);
  FLayuiStyle.cells.clear();
  FLayuiStyle.UseCellList.clear();
  // Swapping with an empty temporary passes the storage to the temporary, which frees it at the
  // end of the statement; a plain clear could keep the capacity.
  TLayuiRows().swap(FLayuiStyle.dataList);
  TLayuiRows().swap(FLayuiStyle.showdataList);
  FLayuiStyle.freeDupIndex();
  releaseColorPanel();
  FToolButton.Finalize();
  FDrawCellPositionArea.clear();
  // The drawing record goes with the last drawn grid's place in the shared slots.
  if (excelDrawingSeam().forgetGrid) excelDrawingSeam().forgetGrid(*this);
  // Comes after forgetGrid, so the seam still finds the record in place while it lets go of this
  // grid.
  FDrawRecord.reset();
  freeLinks();
}

void TExcel::freeLinks() {
  for (std::atomic<uint64_t>* link : {&FExcelVclBackLink, &FExcelVclUserLink}) {
    // Taking the handle out with an exchange means a repeated call finds 0 and cannot delete the
    // same link twice.
    const uint64_t handle = link->exchange(0);
    if (handle == 0 || !g_vcllink.CheckHandleValid(handle)) continue;
    try {
      g_vcllink.deleteLink(handle);
    } catch (const std::exception&) {
      // Deleted meanwhile by the store's own tear-down.
    }
  }
}

// ---- the grid lock ----

TExcel::TLock::TLock(TExcel& grid) : FGrid(grid) {
  grid.FGridLock.lock();
  // Counted only after the lock is taken, because the depth is itself guarded by it. A nested
  // TLock on the same thread raises it from 1 to 2.
  ++grid.FLockDepth;
}

TExcel::TLock::~TLock() {
  std::vector<std::function<void()>> calls;
  // Only the outermost release takes the calls. When runStyleChangeLink() holds depth 1 and
  // setRows() nests to 2, the inner release leaves 1 and the calls stay queued; the outer one
  // reaches 0 and collects them.
  if (--FGrid.FLockDepth == 0) calls.swap(FGrid.FAfterUnlock);
  FGrid.FGridLock.unlock();
  // Runs from a local list after the unlock, so a call may take the grid lock again, or queue
  // further calls, without touching the list being walked.
  for (const auto& call : calls) runGuarded(call);
}

void TExcel::callAfterUnlock(std::function<void()> call) {
  // An empty function would throw when invoked; scm_nexttick passes its procedure on without
  // testing it.
  if (!call) return;
  // Taken at once only when free or already this thread's; the depth tells which.
  if (FGridLock.try_lock()) {
    const bool held = FLockDepth > 0;
    // Held by this thread further up the stack: the call joins the queue in order, and the TLock
    // that brings the depth to 0 runs it.
    if (held) FAfterUnlock.push_back(std::move(call));
    FGridLock.unlock();
    if (held) return;
  }
  runGuarded(call);
}

void TExcel::callPageFunctionAfterUnlock(const std::string& name, std::vector<std::string> params) {
  // The page is fixed now, not when the call runs. The lambda's shared pointer keeps it alive
  // until then, even if another page becomes current meanwhile.
  std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return;
  callAfterUnlock([page, name, params = std::move(params)] { pageRunFunction(*page, name, params); });
}

// ---- small shared state ----

TDomBase TExcel::DomBase() {
  // The returned copy is built before the guard goes, so no reader gets a half-written record.
  // FStateLock is not recursive: none of these accessors may be called with it held.
  std::lock_guard<std::mutex> g(FStateLock);
  return FExcelDomBase;
}

void TExcel::setDomBase(const TDomBase& base) {
  std::lock_guard<std::mutex> g(FStateLock);
  FExcelDomBase = base;
}

std::string TExcel::EditID() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FEditID;
}

void TExcel::setEditID(const std::string& id) {
  std::lock_guard<std::mutex> g(FStateLock);
  FEditID = id;
}

TIntegerArea TExcel::selectArea() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FSelectArea;
}

void TExcel::setSelectAreaValue(const TIntegerArea& area) {
  std::lock_guard<std::mutex> g(FStateLock);
  FSelectArea = area;
}

int32_t TExcel::row() {
  const TIntegerArea a = selectArea();
  // Works on one copy of the area, so top and bottom belong together. Rows 3 to 3 give 3; rows 3
  // to 5, or a disabled selection, give 0.
  return a.enable && a.top == a.bottom ? a.top : 0;
}

int32_t TExcel::col() {
  const TIntegerArea a = selectArea();
  return a.enable && a.left == a.right ? a.left : 0;
}

TExcelPublished TExcel::published() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FPublished;
}

void TExcel::publishState() {
  // The caller holds the grid lock. The summary is built in a local and moved in at the end, so
  // FStateLock is held briefly and readers get the previous summary or this one, not a mixture.
  TExcelPublished p;
  p.metrics = FExcelStyle.b;
  publishScreenGeometry(p);
  const TLayuiStyle& l = FLayuiStyle;
  p.layuiEnable = l.enable;
  p.layuiPageCount = l.pagecount;
  p.layuiHeaderRows = l.header_rows;
  // The enable test is folded in here, so layuiRowColorDiffers() can return the flag directly. The
  // other data-table fields are copied as they are, and their readers test layuiEnable themselves.
  p.layuiRowColorDiffers = l.enable && l.rowColorDiffers();
  p.layuiScene = l.scene;
  p.layuiExcepandCode = l.excepandTreeCode;
  p.layuiTreeCodeFormat = l.treeCodeFormat;
  p.layuiCodeTypeRoot = l.codeTypeRoot;
  p.layuiDataCount = static_cast<int32_t>(l.dataList.size());
  if (l.enable) {
    // A new vector each time: readers may still hold the one published before, which must not
    // change under them.
    auto columns = std::make_shared<std::vector<TExcelShownColumn>>();
    columns->reserve(l.UseCellList.size());
    // A null entry becomes a default column instead of being skipped, so each published index
    // still matches its place in UseCellList.
    for (const PTLayuiCell c : l.UseCellList)
      columns->push_back(c ? TExcelShownColumn{c->field, c->datatype, c->dataformat, c->onlySelectLeaf,
                                               c->textUseCombobox, c->dim_ico, c->textClick, c->title,
                                               c->width, c->n_width, c->align, c->combobox_ico,
                                               c->query_field, c->itemformat}
                           : TExcelShownColumn{});
    p.layuiColumns = std::move(columns);
  }
  std::lock_guard<std::mutex> g(FStateLock);
  FPublished = std::move(p);
}

int32_t TExcel::layuiPageCount() {
  // Flag and count come from the same copy; two separate published() calls could straddle a new
  // publication.
  const TExcelPublished p = published();
  return p.layuiEnable ? p.layuiPageCount : 0;
}

int32_t TExcel::LayuiPage() {
  std::lock_guard<std::mutex> g(FStateLock);
  // Only the enable flag is the published one. The page is read from the live field, which
  // FStateLock guards, so a page change shows before the next publication.
  return FPublished.layuiEnable ? FLayuiStyle.page : 0;
}

int32_t TExcel::LayuiLimit() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FPublished.layuiEnable ? FLayuiStyle.limit : 0;
}

int32_t TExcel::layuiLimitLocked() {
  // Takes FStateLock itself, so a caller must not already hold it. Unlike LayuiLimit() it answers
  // the limit outside data-table mode too.
  std::lock_guard<std::mutex> g(FStateLock);
  return FLayuiStyle.limit;
}

int32_t TExcel::layuiLimitListCount() {
  std::lock_guard<std::mutex> g(FStateLock);
  // This read may write: an empty list is filled first, which is why it must happen under
  // FStateLock.
  FLayuiStyle.ensureLimitList();
  return static_cast<int32_t>(FLayuiStyle.limitList.size());
}

std::vector<int32_t> TExcel::layuiLimitList() {
  std::lock_guard<std::mutex> g(FStateLock);
  FLayuiStyle.ensureLimitList();
  return FLayuiStyle.limitList;
}

int32_t TExcel::layuiHeaderRowCount() {
  const TExcelPublished p = published();
  return p.layuiEnable ? p.layuiHeaderRows : 0;
}

std::string TExcel::LayuiScene() {
  const TExcelPublished p = published();
  return p.layuiEnable ? p.layuiScene : std::string();
}

std::string TExcel::LayuiExcepandCode() {
  const TExcelPublished p = published();
  return p.layuiEnable ? p.layuiExcepandCode : std::string();
}

std::string TExcel::LayuiTreeCodeFormat() {
  const TExcelPublished p = published();
  return p.layuiEnable ? p.layuiTreeCodeFormat : std::string();
}

bool TExcel::layuiRowColorDiffers() { return published().layuiRowColorDiffers; }

// ---- binding ----

void TExcel::bindExcel() {
  if (disposed()) return;
  TLock g(*this);
  FExcelStyle.init();
  // Set after init(), so the grid's id stands whatever init() does to the field.
  FExcelStyle.domID = FDomID;
  // Published before the two page functions run, so that a function asking for the metrics sees
  // the reset ones.
  publishState();
  // Both calls are queued under the lock and run in this order once the outermost lock is
  // released.
  callPageFunctionAfterUnlock("OnExcelFirstBinded", {});
  callPageFunctionAfterUnlock("OnExcelBinded", {});
}

// ---- posting and applying ----

TSytleChangeLink TExcel::newCommand(TSytleChangeLinkMode mode, bool withDomID, bool withKey) const {
  // Slots the caller does not fill stay cleared. Without the element id the command names no
  // particular grid.
  TSytleChangeLink c;  // fresh: every field cleared
  c.mode = mode;
  if (withDomID) c.DomID = FDomID;
  if (withKey) c.excelKey = FDictKey;
  return c;
}

void TExcel::post(const TSytleChangeLink& command) const {
  if (!disposed()) pageHostPostStyleChange(command);
}

uint8_t TExcel::runStyleChangeLink(const TSytleChangeLink& change) {
  if (disposed()) return 0;
  // The setters get a pointer to this copy, so a change to the caller's record while the command
  // runs does not reach them.
  const TSytleChangeLink ec = change;
  TLock g(*this);
  // Tested again because dispose() may have finished while this thread waited for the lock,
  // leaving the table finalized.
  if (disposed()) return 0;
  const uint8_t result = applyCommand(ec);
  // Still under the same lock, so the published copy shows this command's result. The page calls
  // it collected run after this, when the lock goes, and before the caller receives the level.
  publishState();
  return result;
}

uint8_t TExcel::applyCommand(const TSytleChangeLink& ec) {
  // The zeros and empty texts passed below are placeholders: the setters read their values from
  // the record. The non-null record also selects their applying branch; without it they would post
  // the command again instead of applying it.
  switch (ec.mode) {
    case scm_rePaintByOneCell:
      markCellDirty(ec.int32[0], ec.int32[1]);
      FExcelStyle.b.accountStatus.add(getCellAccountStatus(ec.int32[0], ec.int32[1]));
      return 0;
    case scm_CellNeedDrawOnVcl:
      CellNeedDrawOnVcl(0, 0, &ec);
      return 0;
    case scm_callJsFunction:
      CallJsFunctionInLink(&ec);
      return 0;
    case scm_nexttick:
      // The grid lock is held here, so the procedure is queued and runs after this command's state
      // has been published.
      callAfterUnlock(ec.nextTickPro);
      return 0;
    case scm_openWqfFile:
      OpenWqfFile("", false, &ec);
      return 2;
    case scm_setRows:
      setRows(0, &ec);
      return 0;
    case scm_setCols:
      setCols(0, &ec);
      return 0;
    case scm_setFixedRows:
      setFixedRows(0, &ec);
      return 1;
    case scm_setFixedCols:
      setFixedCols(0, &ec);
      return 1;
    case scm_setOneRowHeight:
      setOneRowHeight(0, 0, &ec);
      return 0;
    case scm_setOneColWidth:
      setOneColWidth(0, 0, &ec);
      return 0;
    case scm_deletecol:
      deleteCol(0, &ec);
      return 0;
    case scm_deleterow:
      deleteRow(0, &ec);
      return 0;
    case scm_AccountPlusTableCallBack:
      AccountPlusTableCallBack("", "", "", &ec);
      return 2;
    case scm_scrollV:
      ScrollVInLink();
      return 0;
    case scm_scrollToRow:
      scrollToRow(0, &ec);
      return 0;
    case scm_setCellValue:
      setCellValue(0, 0, "", &ec);
      return 0;
    case scm_clearAreaValue:
      applyClearAreaValue(&ec);
      return 0;
    case scm_setSelectArea:
      setSelectArea(0, 0, 0, 0, "生命周期回调", &ec);
      return 1;
    case scm_setCellEdit: {
      setCellEdit(0, 0, &ec);
      const int32_t row = ec.int32[0], col = ec.int32[1];
      // Read after the setter has run, so the test sees the edit id as the setter left it.
      const std::string editID = EditID();
      // For element "grid1", row 2 and column 3 the first name is "grid1_excel_cell_2_3". Only
      // this cell's own editor or the top edit bar causes the repaint below.
      if (editID == FDomID + "_excel_cell_" + std::to_string(row) + "_" + std::to_string(col) ||
          editID == FDomID + "_topEdit_celltext") {
        markCellDirty(row, col);
        FExcelStyle.b.accountStatus.add(getCellAccountStatus(row, col));
      }
      return 1;
    }
    case scm_setCellInfo:
      setCellInfo(0, 0, "", "", &ec);
      return 0;
    case scm_setCellDataInfo:
      setCellDataInfo("", &ec);
      return 0;
    case scm_setCellBorderInfo:
      setCellBorderInfo("", &ec);
      return 0;
    case scm_setRowInfo:
      setRowInfo(0, "", "", &ec);
      return 0;
    case scm_openExcelFile:
      OpenExcelFile("", &ec);
      return 2;
    case scm_setCellUserDimIco:
      setCellUserDimIco(0, 0, "", &ec);
      return 0;
    case scm_clearAllCellUserDimIco:
      clearAllCellUserDimIco(&ec);
      return 0;
    case scm_excelInit:
      ExcelInit("", &ec);
      return 0;
    case scm_TopToolIcoButtonUpdate:
      TopToolIcoButtonUpdate("", &ec);
      return 0;
    case scm_setTopToolBarVisible:
      setTopToolBarVisible(false, &ec);
      return 0;
    case scm_setTopToolBarHeight:
      setTopToolBarHeight(0, &ec);
      return 0;
    case scm_setTopToolBarLines:
      setTopToolBarLines(0, &ec);
      return 0;
    case scm_setShowCellFunction:
      setShowCellFunction(false, &ec);
      return 0;
    case scm_MergerCell:
      MergerCell(0, 0, 0, 0, &ec);
      return 0;
    case scm_UnMergerCell:
      UnMergerCell(&ec);
      return 0;
    case scm_setSelectAreaRowHeight:
      setSelectAreaRowHeight(0, &ec);
      return 0;
    case scm_setSelectAreaColWidth:
      setSelectAreaColWidth(0, &ec);
      return 0;
    case scm_clickCellExcepand:
      clickCellExcepand("", &ec);
      return 0;
    case scm_clickCellCheckBox:
      clickCellCheckBox("", &ec);
      return 0;
    case scm_ExcelMouseVclOver:
      vclMouseMoveChange("", dmos_none, &ec);
      return 0;
    case scm_reSetColWidthOrRowHeight:
      reSetColWidthOrRowHeight(0, 0, &ec);
      return 0;
    case scm_excelReadOnly:
      setExcelReadOnly(false, &ec);
      return 0;
    case scm_LayuiShowDataListSetToCellInfo:
      // A second integer of 0 rewrites the cells now. Any other value rebuilds the shown list,
      // queues the page function and leaves the cells to accountAfter().
      if (ec.int32[1] == 0) {
        LayuiShowDataListSetToCellInfo(0, &ec, false, false);
        return 1;
      }
      // The page sees the rebuilt list first; the cells follow after the next layout pass.
      FLayuiStyle.AccountShowList(nullptr, true);
      // Only the draw thread adds entries, so the test and the add need no common lock.
      if (!FCallFunctionInLink.find([](const std::string& e) { return asciiSameText(e, "OnLayuiDataUpdated"); }))
        FCallFunctionInLink.Add("OnLayuiDataUpdated");
      // accountAfter() takes this flag down and asks for the rewrite of all rows once the queued
      // page functions have run.
      FLayuiRepaintAfterDataUpdated = true;
      return 0;
    case scm_clearLayuiTable:
      clearLayuiTable(0, &ec);
      return 0;
    case scm_Layuiinit:
      Layuiinit("", false, &ec);
      return 1;
    case scm_showLoadDataToExcelHtml:
      showLoadDataToExcelHtml(&ec);
      return 0;
    case scm_PageInfoRePaint:
      PageInfoRePaint(&ec);
      return 0;
    case scm_ShowPageListPicker:
      ShowPageListPicker(0, &ec);
      return 0;
    case scm_setColComboboxListForExcelColIndex:
      SetExcelColComboboxList("", 0, 0, &ec);
      return 0;
    case scm_setColComboboxListForExcelColFiedName:
      // The type of the second argument picks the overload: a text is a list key, while the 0 in
      // the case above is a column number.
      SetExcelColComboboxList("", "", 0, &ec);
      return 0;
    default:
      // Modes whose setters are not here, and those that change nothing.
      return 0;
  }
}

// ---- size setters ----

void TExcel::postInts(TSytleChangeLinkMode mode, bool withDomID, std::initializer_list<int32_t> ints) const {
  TSytleChangeLink c = newCommand(mode, withDomID, false);
  // Copied from slot 0 upward without a length check: the caller must not pass more integers than
  // the record has slots. Slots left over stay cleared.
  std::copy(ints.begin(), ints.end(), c.int32.begin());
  post(c);
}

void TExcel::postArgs(TSytleChangeLinkMode mode, bool withDomID, bool withKey, std::initializer_list<int32_t> ints,
                      std::initializer_list<std::string> texts) const {
  TSytleChangeLink c = newCommand(mode, withDomID, withKey);
  std::copy(ints.begin(), ints.end(), c.int32.begin());
  // The same precondition holds for the texts: no more of them than strArr has slots.
  std::copy(texts.begin(), texts.end(), c.strArr.begin());
  post(c);
}

void TExcel::setRows(int32_t aRow, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setRows, true, {aRow});
  TLock g(*this);
  // When applying, the parameter is only a placeholder, so it is replaced with the posted count
  // before use.
  aRow = ec->int32[0];
  // An unchanged count neither resizes nor flags: with 20 rows, a request for 20 is skipped, while
  // 30 resizes the table and adds esas_rowsChange.
  if (aRow != FGrid.getSnapshotRowCount()) {
    FGrid.setRowColCount(aRow, -1, -1);
    FExcelStyle.b.accountStatus.add(esas_rowsChange);
  }
  // Outside the test on purpose of order: it runs for an unchanged row count as well.
  applyLayuiBorderColor();
}

void TExcel::setCols(int32_t aCol, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setCols, true, {aCol});
  TLock g(*this);
  aCol = ec->int32[0];
  if (aCol != FGrid.getSnapshotColCount()) {
    FGrid.setRowColCount(-1, aCol, -1);
    FExcelStyle.b.accountStatus.add(esas_colsChange);
  }
}

void TExcel::setFixedRows(int32_t aRows, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setFixedRows, true, {aRows});
  TLock g(*this);
  // There is no test for an unchanged count here, so each applied command flags the panes again.
  // The -1 arguments leave the column counts alone.
  setFixedRowColCount(ec->int32[0], -1, -1);
  FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexLeft, esas_FixedRowsChange,
                                              esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}

void TExcel::setFixedCols(int32_t aCols, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setFixedCols, true, {aCols});
  TLock g(*this);
  setFixedRowColCount(-1, ec->int32[0], -1);
  // Mirrors setFixedRows() with the top index in place of the left one, since moving the column
  // boundary shifts the column headings.
  FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexTop, esas_FixedColsChange,
                                              esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}

void TExcel::setOneRowHeight(int32_t aRow, int32_t aHeight, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setOneRowHeight, true, {aRow, aHeight});
  TLock g(*this);
  FGrid.setOneRowHeight(ec->int32[0], ec->int32[1]);
  // A new row height changes the total height, so what the vertical scroller has cached no longer
  // fits.
  FExcelStyle.b.ScrollerV.FCacheValid = false;
  FExcelStyle.b.accountStatus.add(
      StatusBits({esas_indexLeft, esas_FixedRowHeightChange, esas_cellLeft, esas_cellBottomRight}));
}

void TExcel::setOneColWidth(int32_t aCol, int32_t aWidth, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setOneColWidth, true, {aCol, aWidth});
  TLock g(*this);
  FGrid.setOneColWidth(ec->int32[0], ec->int32[1]);
}

// The rows or columns after the deleted one move up or left: the index and every cell pane are
// laid out and painted again, or the deleted one stays drawn where the next one now stands.
void TExcel::deleteRow(int32_t arow, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_deleterow, false, {arow});
  TLock g(*this);
  FGrid.deleteRow(ec->int32[0]);
  // One row fewer shortens the scrollable height, so the vertical scroller's cache is dropped as
  // well.
  FExcelStyle.b.ScrollerV.FCacheValid = false;
  FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexLeft, esas_rowsChange, esas_cellTopLeft,
                                              esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}

void TExcel::deleteCol(int32_t acol, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_deletecol, false, {acol});
  TLock g(*this);
  FGrid.deleteCol(ec->int32[0]);
  FExcelStyle.b.ScrollerH.FCacheValid = false;
  FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexTop, esas_colsChange, esas_cellTopLeft,
                                              esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}

// ---- the after-layout queue ----

void TExcel::CallJsFunctionInLink(const TSytleChangeLink* ec) {
  if (!ec || ec->strArr[0].empty()) return;
  // One guard spans the search and the add; otherwise two threads could both miss the entry and
  // both add it. The Locked variants are used because the guard already holds the array's lock.
  TVekGuard g(FCallFunctionInLink);
  // The whole entry is compared, arguments included: "pick|1" and "pick|2" are both kept, a second
  // "pick|1" is not.
  if (FCallFunctionInLink.IndexOfLocked(ec->strArr[0]) < 0) FCallFunctionInLink.AddLocked(ec->strArr[0]);
}

void TExcel::InitExcelStyleAccount() {
  if (disposed()) return;
  FExcelStyle.b.accountStatus.clear();
  // accountAfter() copies the queue but does not empty it; this clear keeps a call from running
  // again in the next cycle.
  FCallFunctionInLink.Clear();
}

void TExcel::accountAfter(TPageModelPage& page) {
  std::vector<std::string> calls;
  bool rewriteRows = false;
  {
    TLock g(*this);
    if (disposed()) return;
    // The copy is made under the lock and run after it, so page functions are free to take the
    // grid lock. Entries they add are not in this copy.
    calls = FCallFunctionInLink.values();
    // Reading and resetting in one step under the lock means a request made later, even by one of
    // the page functions below, is left for the next pass.
    rewriteRows = std::exchange(FLayuiRepaintAfterDataUpdated, false);
  }
  for (const std::string& entry : calls) {
    std::vector<std::string> parts = splitAtChar(entry, '|');
    // A copy, not a reference: the erase below shifts the arguments forward. For "pick|3|7" the
    // name is "pick" and the remaining parts are "3" and "7".
    const std::string name = parts.front();
    parts.erase(parts.begin());
    runGuarded([&] { pageRunFunction(page, name, parts); });
    // Follows the guarded call, so a page function that fails with a logged exception still gets
    // its progress ended.
    if (asciiSameText(name, "OnLayuiPageChanged")) endLayuiPageProgress();
  }
  // With no record and runnow false this posts a command instead of writing cells here, so the
  // rewrite comes after the page functions; -1 covers all shown rows.
  if (rewriteRows) LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
}

void TExcel::endLayuiPageProgress() {
  // Whoever swaps the id out ends the progress. dispose() and accountAfter() may both come here,
  // and the later one finds 0.
  const uint64_t id = FLayuiPageProgressId.exchange(0);
  if (id != 0 && pageHostExists()) pageHostEndProgress(id);
}

// ---- the report driver ----

void TExcel::calcTable(int32_t plusId, uint8_t monthID, const std::string& plusTableData) {
  if (FReport && !disposed()) FReport->calcTable(*this, plusId, monthID, plusTableData);
}

void TExcel::notifyAccountFunctionDone() {
  if (FReport && !disposed()) FReport->notifyAccountFunctionDone(*this);
}

void TExcel::AccountPlusTableCallBack(const std::string& plusSourceFunction, const std::string& plusSettinds,
                                      const std::string& plusData, const TSytleChangeLink* ec) {
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_AccountPlusTableCallBack, true, false);
    // The three slots must match the order in which the applying branch below reads them back.
    c.strArr[0] = plusSourceFunction;
    c.strArr[1] = plusSettinds;
    c.strArr[2] = plusData;
    return post(c);
  }
  TLock g(*this);
  if (FReport) FReport->AccountPlusTableCallBack(*this, ec->strArr[0], ec->strArr[1], ec->strArr[2]);
}
