// The grid's hit regions: publishing a draw's regions with their bounding box, hit tests
// over the user list, hover of grid regions, click routing and the resize drag; the
// drawing seam that reaches the painter.
#include <algorithm>
#include <utility>

#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/rounding.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_draw_seam.h"

namespace {
// Built on first use, so installing a seam does not depend on the start-up order of other files.
TExcelDrawingSeam& seam() {
  static TExcelDrawingSeam s;
  return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Unreadable text gives 0, which callers treat as no row or column because indices start at 1.
int32_t valueInt(const THtmlVcl& vcl, size_t i) { return TextToInt32Def(vcl.value[i], 0); }

// The page-number list's slot, else the page-size list's.
int32_t pageItemSlot(const std::string& id) { return contains(id, "_layuipagelist_page_") ? 11 : 12; }

void queuePageItemRepaint(const THtmlVcl& vcl) {
  if (TVekArray<THtmlVcl>* list = drawSlotRepaintVcls(pageItemSlot(vcl.ID))) addOrSetValueForPaintVcl(*list, vcl);
}
}  // namespace

// ---- the drawing seam ----

void installExcelDrawingSeam(TExcelDrawingSeam s) { seam() = std::move(s); }
void resetExcelDrawingSeam() { seam() = TExcelDrawingSeam(); }
const TExcelDrawingSeam& excelDrawingSeam() { return seam(); }

void clearExcelGlobals() {
  if (seam().clearGlobals) seam().clearGlobals();
}

void TExcel::draw(QPainter* canvas, const std::string& domID) {
  if (!seam().draw || disposed()) return;
  // Read before the grid's lock: a click holds the mouse-event lock while the page's handler
  // waits for this grid (a ledger's 查询 fills it), and waiting for that lock under the grid's
  // stalled both threads for the lock's whole time-out.
  THtmlVcl hovered = g_htmlVcls ? g_htmlVcls->VclOver() : THtmlVcl();
  TLock g(*this);
  // Asked again because the grid may have been disposed while this thread waited for the lock.
  if (disposed()) return;
  FDrawHovered = std::move(hovered);
  seam().draw(*this, canvas, domID);
}

// Made on the first request and then kept. While the seam has no maker the answer is null, and the
// next call tries again.
void* TExcel::drawRecord() {
  if (!FDrawRecord && seam().makeRecord) FDrawRecord = seam().makeRecord(*this);
  return FDrawRecord.get();
}

// ---- publishing and hit tests ----

void TExcel::publishDrawnRegions() {
  // The back list holds the regions of the draw just made. They become the user list that hit
  // tests read, and the former user list becomes the back list.
  const uint64_t back = FExcelVclBackLink.load(), user = FExcelVclUserLink.load();
  // Without the link lock nothing is swapped, so hit tests go on with the previous regions and
  // box.
  if (back == 0 || !g_vcllink.LockLinks()) return;
  float l = 0, t = 0, r = 0, b = 0;
  bool any = false;
  g_vcllink.ForEachPtr(back, [&](int32_t, THtmlVcl* v) {
    const TDomStyleArea& a = v->area;
    if (!any) {
      l = a.left, t = a.top, r = a.left + a.width, b = a.top + a.height;
      any = true;
    } else {
      // Grows the box to the union of the regions: one at (10,10) sized 30 by 20 and one at (50,5)
      // sized 10 by 10 give left 10, top 5, right 60 and bottom 30.
      l = std::min(l, a.left), t = std::min(t, a.top);
      r = std::max(r, a.left + a.width), b = std::max(b, a.top + a.height);
    }
    return true;
  });
  // The box is read under this lock by the main thread's hit tests.
  FVclBoxValid = any;
  if (any) FVclBoxLeft = l, FVclBoxTop = t, FVclBoxRight = r, FVclBoxBottom = b;
  // Swapped under the same lock as the box, so a hit test that holds it finds a list and a box
  // from one draw.
  FExcelVclUserLink.store(back);
  FExcelVclBackLink.store(user);
  g_vcllink.UnlockLinks();
}

// A cheap test ahead of getVclByXY. When the lock is not got or no box is known it answers true,
// so that a region is not missed.
bool TExcel::vclInBoundBox(float x, float y) {
  if (!g_vcllink.LockLinks()) return true;
  const bool in = !FVclBoxValid || (FVclBoxLeft <= x && x <= FVclBoxRight && FVclBoxTop <= y && y <= FVclBoxBottom);
  g_vcllink.UnlockLinks();
  return in;
}

TDomStyleArea TExcel::getVclBoxArea() {
  TDomStyleArea a;
  if (!g_vcllink.LockLinks()) return a;
  // Without a valid box, or without the lock, the caller gets a default area.
  if (FVclBoxValid) {
    a.left = FVclBoxLeft;
    a.top = FVclBoxTop;
    a.width = FVclBoxRight - FVclBoxLeft;
    a.height = FVclBoxBottom - FVclBoxTop;
  }
  g_vcllink.UnlockLinks();
  return a;
}

THtmlVcl TExcel::getVclByXY(float x, float y) {
  THtmlVcl hit;
  if (!g_vcllink.LockLinks()) return hit;
  const uint64_t user = FExcelVclUserLink.load();
  // The list is walked from its end and the walk stops at the first match, so where regions
  // overlap the one added later wins. Edges count as inside, so a point on a shared edge matches
  // both neighbours and the later one is taken.
  if (user != 0 && g_vcllink.CheckHandleValid(user))
    g_vcllink.ForEachPtr(
        user,
        [&](int32_t, THtmlVcl* v) {
          const TDomStyleArea& a = v->area;
          if (a.left <= x && x <= a.left + a.width && a.top <= y && y <= a.top + a.height) {
            hit = *v;
            return false;
          }
          return true;
        },
        toDescOrder);
  g_vcllink.UnlockLinks();
  return hit.ID.empty() ? THtmlVcl() : hit;
}

THtmlVcl TExcel::getHtmlVcl(const std::string& id) {
  THtmlVcl v;
  if (id.empty() || !g_vcllink.LockLinks()) return v;
  // Read under the lock, so that the list is the user list of one whole draw.
  const uint64_t user = FExcelVclUserLink.load();
  if (user == 0 || !g_vcllink.CheckHandleValid(user) || !g_vcllink.FindDataValueByStrKey(user, 0, id, v)) v = THtmlVcl();
  g_vcllink.UnlockLinks();
  return v;
}

// ---- hover ----

void TExcel::vclMouseMoveChange(const std::string& vclID, TDomMouseOverStaus mouse_move, const TSytleChangeLink* ec) {
  // Without a command this is the request: the status and the id are packed and posted. With one,
  // the posted change is applied under the grid lock.
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_ExcelMouseVclOver, true, true);
    c.int32[0] = int32_t(mouse_move);
    c.strArr[0] = vclID;
    return post(c);
  }
  TLock g(*this);
  applyMouseVclOver(*ec);
}

void TExcel::unhoverPageItem() {
  std::string id;
  {
    std::lock_guard<std::mutex> g(FStateLock);
    // Taken and cleared in one step under the state lock, so an item is put back only once.
    id = std::exchange(FLastHoverPageItemID, std::string());
  }
  if (id.empty()) return;
  THtmlVcl vcl;
  const uint64_t back = FExcelVclBackLink.load();
  // An item that is no longer among the regions has nothing to repaint.
  if (back == 0 || !g_vcllink.FindDataValueByStrKey(back, 0, id, vcl)) return;
  vcl.mouse_over_status = dmos_mouse_out;
  queuePageItemRepaint(vcl);
}

// Compares the region under the pointer with the remembered hover and queues only what differs.
// Page items are settled first and return early; then come the tool button, the cell and its row,
// and the icon in a cell. The caller holds the grid lock.
void TExcel::applyMouseVclOver(const TSytleChangeLink& ec) {
  const std::string& id = ec.strArr[0];
  const auto mouseMove = TDomMouseOverStaus(ec.int32[0]);
  THtmlVcl vcl;
  const uint64_t back = FExcelVclBackLink.load();
  if (id.empty() || back == 0 || !g_vcllink.FindDataValueByStrKey(back, 0, id, vcl)) return unhoverPageItem();
  // Queues the cell and raises its pane's bits together. Zero indices, the value for nothing
  // remembered, are dropped here, so callers can pass the old position unchecked.
  const auto cellDirty = [this](int32_t row, int32_t col) {
    if (row < 1 || col < 1) return;
    markPaneCellDirty(row, col);
    FExcelStyle.b.accountStatus.add(getCellAccountStatus(row, col));
  };

  if (vcl.vclClassify == hvc_LayuiPage_pageitem) {
    std::string remembered;
    {
      // Copied under a short lock because unhoverPageItem takes the same mutex, which cannot be
      // locked twice by one thread.
      std::lock_guard<std::mutex> g(FStateLock);
      remembered = FLastHoverPageItemID;
    }
    // The item left behind gets its mouse-out first, so two items are not shown hovered at once.
    if (!remembered.empty() && remembered != id) unhoverPageItem();
    vcl.mouse_over_status = mouseMove;
    queuePageItemRepaint(vcl);
    std::lock_guard<std::mutex> g(FStateLock);
    if (mouseMove == dmos_mouse_in)
      FLastHoverPageItemID = id;
    else if (FLastHoverPageItemID == id)
      FLastHoverPageItemID.clear();
    return;
  }

  unhoverPageItem();
  // Empty for anything but a tool button, so one comparison covers entering a button, leaving it
  // and moving to the next.
  const std::string tool = vcl.vclClassify == hvc_toptool ? vcl.ID : std::string();
  if (tool != FLastHoverToolBtnID) {
    FLastHoverToolBtnID = tool;
    FExcelStyle.b.accountStatus.add(esas_toolBarIcoChange);
  }
  if (vcl.vclClassify == hvc_excel_cell) {
    const int32_t r = valueInt(vcl, 0), c = valueInt(vcl, 1);
    const bool rowChanged = r != FLastHoverRow;
    // Both the row left and the row entered change colour: moving from row 5 to row 7 queues rows
    // 5 and 7.
    if (rowChanged) {
      markLayuiRowDirty(FLastHoverRow);
      markLayuiRowDirty(r);
      FLastHoverRow = r;
    }
    // Within one row the colour stays, and only the hover icon moves from the old cell to the new
    // one.
    if (FHasHoverDimIco.load() && !rowChanged && c != FLastHoverCol && r > 0) {
      cellDirty(r, FLastHoverCol);
      cellDirty(r, c);
    }
    FLastHoverCol = c;
    // The pointer went from an icon back to a cell, so the icon's cell is redrawn without its
    // hover.
    if (FLastDimIcoRow > 0 && FLastDimIcoCol > 0) {
      cellDirty(FLastDimIcoRow, FLastDimIcoCol);
      FLastDimIcoRow = FLastDimIcoCol = 0;
    }
    return;
  }
  if (vcl.vclClassify == hvc_excel_cell_userdimico) {
    const int32_t r = valueInt(vcl, 0), c = valueInt(vcl, 1);
    if (r != FLastDimIcoRow || c != FLastDimIcoCol) {
      cellDirty(FLastDimIcoRow, FLastDimIcoCol);
      cellDirty(r, c);
      FLastDimIcoRow = r;
      FLastDimIcoCol = c;
    }
  } else if (FLastDimIcoRow > 0 && FLastDimIcoCol > 0) {
    cellDirty(FLastDimIcoRow, FLastDimIcoCol);
    FLastDimIcoRow = FLastDimIcoCol = 0;
  }
  // Reached for everything but a cell or a page item, including an icon inside a cell: the row
  // loses its hover colour and is forgotten.
  if (FLastHoverRow > 0) {
    markLayuiRowDirty(FLastHoverRow);
    FLastHoverRow = FLastHoverCol = 0;
  }
}

// ---- popups shared with the draw thread ----

std::string TExcel::toolDownPopBoxName() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FToolDownPopBoxName;
}

// The state lock, not the grid lock, guards the name, so the main thread can change it while a
// draw holds the grid.
void TExcel::setToolDownPopBoxName(const std::string& name) {
  std::lock_guard<std::mutex> g(FStateLock);
  FToolDownPopBoxName = name;
}

bool TExcel::drawPageList() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FDrawPageList;
}

bool TExcel::drawLimitList() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FDrawLimitList;
}

void TExcel::setDrawPageLists(bool pageList, bool limitList) {
  std::lock_guard<std::mutex> g(FStateLock);
  FDrawPageList = pageList;
  FDrawLimitList = limitList;
}

std::string TExcel::lastHoverPageItemID() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FLastHoverPageItemID;
}

// Beyond what setDrawPageLists(false, false) does, this forgets the hovered item, so a later move
// does not look up an item of a closed list.
void TExcel::closeLayuiPageLists() {
  std::lock_guard<std::mutex> g(FStateLock);
  FDrawPageList = FDrawLimitList = false;
  FLastHoverPageItemID.clear();
}

// ---- clicks (main thread: no grid lock; shared fields under the state lock, the rest posted) ----

void TExcel::clickEvent(const THtmlVcl& vcl) {
  if (disposed()) return;
  // Comes before the empty-id test so that a click on no region still closes open popups.
  closePopupsBeforeClick(vcl);
  const std::string& id = vcl.ID;
  if (id.empty()) return;
  // Both list flags are already down at this point; for regions other than the pager itself the
  // hovered item is dropped as well.
  if (vcl.vclClassify != hvc_LayuiPage) closeLayuiPageLists();
  if (g_pageModelHooks.picker.checkNeedHideThenHide) g_pageModelHooks.picker.checkNeedHideThenHide(vcl);
  switch (vcl.vclClassify) {
    case hvc_excel_cell:
      return clickCell(vcl);
    case hvc_excel_cell_tree_excepand:
      return clickCellExcepand(id, nullptr);
    case hvc_excel_cell_checkbox:
      return clickCellCheckBox(id, nullptr);
    case hvc_excel_cell_icotextbutton:
      return clickCellIcoTextButton(id);
    case hvc_excel_cell_userdimico:
      return clickCellUserDimIco(vcl);
    case hvc_excel_index:
      return clickExcelIndex(id);
    case hvc_excel_vscroller:
      // The up button scrolls by 1 and the down button by -1; a click elsewhere on the bar does
      // nothing here.
      if (contains(id, "excel_vscroller_up")) userScrollExcel(1, 1);
      else if (contains(id, "excel_vscroller_down")) userScrollExcel(1, -1);
      return;
    case hvc_excel_hscroller:
      if (contains(id, "excel_hscroller_left")) clickHScrollerLeft();
      else if (contains(id, "excel_hscroller_right")) clickHScrollerRight();
      return;
    case hvc_excel_topEdit_celltext:
      return clickTopEditCellText();
    case hvc_toptool:
      return clickTopToolButton(id);
    case hvc_toptoolpopboxItem:
      return clickToolDownPopItem(id, "");
    case hvc_LayuiPage:
      return clickLayuiPage(id);
    case hvc_LayuiPage_pageitem:
      return clickLayuiPageListItem(vcl);
    case hvc_list_item:
    case hvc_list_item_check:
    case hvc_list_item_excepand:
    case hvc_combobox_ico_button:
      if (g_pageModelHooks.picker.clickDom) g_pageModelHooks.picker.clickDom(vcl);
      return;
    default:
      return;
  }
}

void TExcel::closePopupsBeforeClick(const THtmlVcl& vcl) {
  setDrawPageLists(false, false);
  // With the grid's element gone from the snapshot there is no colour panel or tool popup to deal
  // with.
  if (g_domTree.getDomInSnapshot(FDomID, false).base.ID.empty()) return;
  hideColorPanel();
  const std::string name = toolDownPopBoxName();
  // A click on the open popup's own arrow, button or items leaves it open, so that the handler of
  // that region decides what happens to it.
  if (name.empty() || contains(vcl.ID, "_toptoolarrow_" + name) || contains(vcl.ID, "_toptool_" + name) ||
      contains(vcl.ID, "_toptooldownpop_" + name))
    return;
  // Cleared before the repaint is posted, so the draw it causes no longer finds the popup open.
  setToolDownPopBoxName("");
  pageHostPostStyleChange(FDomID, "", "", scm_repaint, "closeToolDownPopBox");
}

void TExcel::clickCell(const THtmlVcl& vcl) {
  const int32_t row = valueInt(vcl, 0), col = valueInt(vcl, 1);
  if (row < 1 || col < 1) return;
  // The second click of a double click ends here, so it neither runs the column's function nor
  // starts editing.
  if (noteCellPointerClick(row, col)) return;
  int32_t headerRows = 0;
  const TExcelShownColumns columns = publishedColumns(&headerRows);
  // The function applies to data rows only. Columns count from 1 in the grid and from 0 in the
  // list, hence the shift by one below.
  if (columns && row > headerRows && col <= int32_t(columns->size())) {
    std::string fn = (*columns)[size_t(col) - 1].textClick;
    if (!fn.empty()) {
      // A leading '@' is not part of the function's name: "@open" runs "open".
      if (fn.front() == '@') fn.erase(0, 1);
      const TCell cell = FGrid.getCellFromSnapshot(row, col);
      if (cell.noNull() && !TrimBlanks(cell.FValue).empty())
        if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
          pageRunFunction(*page, fn, {std::to_string(row), std::to_string(col)});
      // A column with a click function does not go into editing by a click, even when the cell is
      // blank and the function was not run.
      return;
    }
  }
  setCellEdit(row, col);
}

// Answers true when this click completes a double click on the same cell. With clicks at 1000,
// 1400 and 1600 ms the second completes the pair and the third starts a new one, because the
// memory is cleared. A gap of exactly 500 ms still counts.
bool TExcel::noteCellPointerClick(int32_t arow, int32_t acol) {
  if (arow <= 0 || acol <= 0) return false;
  const uint64_t now = TickCount64();
  // A tick of 0 means no click is remembered. The test that now is not earlier keeps the unsigned
  // subtraction from wrapping round.
  if (arow == FLastCellClickRow && acol == FLastCellClickCol && FLastCellClickTick != 0 &&
      now >= FLastCellClickTick && now - FLastCellClickTick <= 500) {
    FLastCellClickTick = 0;
    FLastCellClickRow = FLastCellClickCol = 0;
    cellDoubleClick(arow, acol);
    return true;
  }
  FLastCellClickTick = now;
  FLastCellClickRow = arow;
  FLastCellClickCol = acol;
  return false;
}

void TExcel::cellDoubleClick(int32_t arow, int32_t acol) {
  if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
    pageRunFunction(*page, "OnExcelCellDoubleClick", {std::to_string(arow), std::to_string(acol)});
}

// Selects whole rows or columns. A drag between two boxes is tried first, from the regions where
// the button went down and up; otherwise the clicked box alone decides.
void TExcel::clickExcelIndex(const std::string& vclID) {
  const int32_t rows = Rows(), cols = Cols();
  const THtmlVcl down = g_htmlVcls ? g_htmlVcls->VclDown() : THtmlVcl();
  const THtmlVcl up = g_htmlVcls ? g_htmlVcls->VclUp() : THtmlVcl();
  // A drag between two boxes of one bar selects the span, in either direction.
  const auto span = [&](const char* marker, int32_t& first, int32_t& last) {
    if (!contains(down.ID, marker) || !contains(up.ID, marker) || down.ID == up.ID) return false;
    first = valueInt(down, 0);
    last = valueInt(up, 0);
    // Puts the span in ascending order: dragging from row 7 up to row 3 selects rows 3 to 7.
    if (first > 0 && last > 0 && first != last && last < first) std::swap(first, last);
    return true;
  };
  int32_t a = 0, b = 0;
  if (span("_excel_index_v_", a, b)) return setSelectArea(1, a, cols, b, "ClickIndexA");
  if (span("_excel_index_h_", a, b)) return setSelectArea(a, 1, b, rows, "ClickIndexB");
  const auto numberAfter = [&vclID](const char* marker) {
    // The 3 is the length of "_h_" or "_v_". The callers test for the marker first, so find
    // succeeds: "_excel_index_v_12" gives 12.
    return TextToInt32Def(vclID.substr(vclID.find(marker) + 3), 0);
  };
  if (contains(vclID, "_h_")) {
    if (const int32_t n = numberAfter("_h_"); n > 0) setSelectArea(n, 1, n, rows, "ClickIndexC");
  } else if (contains(vclID, "_v_")) {
    if (const int32_t n = numberAfter("_v_"); n > 0) setSelectArea(1, n, cols, n, "ClickIndexD");
  } else if (contains(vclID, "_null")) {
    // The box without a number selects the whole grid.
    setSelectArea(1, 1, cols, rows, "ClickIndexE");
  }
}

// The bar's end buttons have no effect beyond finding the element.
void TExcel::clickHScrollerLeft() { (void)g_domTree.getDomInSnapshot(FDomID, false); }
void TExcel::clickHScrollerRight() { (void)g_domTree.getDomInSnapshot(FDomID, false); }

// ---- the resize drag ----

void TExcel::reSetColWidthOrRowHeight(float X, float Y, const TSytleChangeLink* ec) {
  // With a command the posted resize is applied under the lock; without one, the code below
  // gathers the drag's data and posts it.
  if (ec) {
    TLock g(*this);
    return applyColWidthOrRowHeight(*ec);
  }
  const THtmlVcl down = g_htmlVcls ? g_htmlVcls->VclDown() : THtmlVcl();
  // Only a drag that began on a resize region of this very grid counts.
  if (down.ID.empty() || down.vclClassify != hvc_excel_ColWidthRowHeightChange || down.domBase.ID != FDomID) return;
  const int32_t n = valueInt(down, 0);
  int32_t start = 0;
  if (contains(down.ID, "_excel_index_hs_") || contains(down.ID, "_excel_edge_hs_")) {
    if (n < 1 || n > Cols()) return;
    // The present size comes from the snapshot, so the main thread need not wait for the grid
    // lock.
    start = FGrid.getSnapshotColWidth(n);
  } else {
    if (n < 1 || n > Rows()) return;
    start = FGrid.getSnapshotRowHeight(n);
  }
  TSytleChangeLink c = newCommand(scm_reSetColWidthOrRowHeight, true, true);
  c.VclID = down.ID;
  c.int32[0] = n;
  c.int32[1] = start;
  c.mouse_X = X;
  c.mouse_Y = Y;
  // The press point travels with the command, so the size can be worked out later even if another
  // press has replaced VclDown by then.
  c.float_[0] = down.mouse_x;
  c.float_[1] = down.mouse_y;
  post(c);
}

// Sets the size to the starting size plus the pointer's travel, then raises the status bits of the
// strips and panes affected. The caller holds the grid lock.
void TExcel::applyColWidthOrRowHeight(const TSytleChangeLink& ec) {
  const std::string& id = ec.VclID;
  TAccountStatus& status = FExcelStyle.b.accountStatus;
  const bool edgeCol = contains(id, "_excel_edge_hs_");
  if (edgeCol || contains(id, "_excel_index_hs_")) {
    const float delta = ec.mouse_X - ec.float_[0];
    const int32_t col = ec.int32[0];
    if (col < 1 || col > FGrid.getColCountInMain()) return;
    // With a width of 80 and a press at x 200, releasing at 230 gives 110. Releasing at 110 gives
    // -10, which is raised to 5, or to 40 when the edge of the column was dragged.
    const int32_t width = std::max(RoundToInt32(float(ec.int32[1]) + delta), edgeCol ? 40 : 5);
    FGrid.setOneColWidth(col, width);
    if (FLayuiStyle.enable && col <= int32_t(FLayuiStyle.UseCellList.size()))
      if (PTLayuiCell cell = FLayuiStyle.UseCellList[size_t(col) - 1]) cell->n_width = FGrid.getColWidthInMain(col);
    // A fixed column also alters the two left panes and the corner of the index strips, which a
    // scrolling column leaves alone.
    if (col <= FGrid.getFixedLeftColsInMain())
      status.add(StatusBits({esas_indexTopLeft, esas_FixedColWidthChange, esas_cellTopLeft, esas_cellLeft}));
    if (col >= getFirstRightFixedCol()) status.add(esas_FixedColWidthChange);
    status.add(StatusBits({esas_indexTop, esas_colsChange, esas_cellTop, esas_cellBottomRight}));
    // The horizontal bar depends on the column widths, so its cached form is no longer valid; the
    // scroll position is then clamped to the new extent.
    FExcelStyle.b.ScrollerH.FCacheValid = false;
    clampScrollX();
    saveRememberedColWidth();
    return;
  }
  if (contains(id, "_excel_index_vs_") || contains(id, "_excel_edge_vs_")) {
    const float delta = ec.mouse_Y - ec.float_[1];
    const int32_t row = ec.int32[0];
    // The row may have gone between the post and this call, so the index is checked again against
    // the live count.
    if (row < 1 || row > FGrid.getRowCountInMain()) return;
    // Rows have one lower limit of 5, whichever handle was dragged.
    FGrid.setOneRowHeight(row, std::max(RoundToInt32(float(ec.int32[1]) + delta), 5));
    if (row <= FGrid.getFixedRowsInMain())
      status.add(StatusBits({esas_indexTopLeft, esas_FixedRowHeightChange, esas_cellTopLeft, esas_cellTop}));
    status.add(StatusBits({esas_indexLeft, esas_rowsChange, esas_cellLeft, esas_cellBottomRight}));
    FExcelStyle.b.ScrollerV.FCacheValid = false;
  }
}
