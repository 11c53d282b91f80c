// Loading a data table's page: the cache request and its delivery, the progress ring, the
// pager repaint, emptying the data area and the column-width split.
#include <algorithm>
#include <mutex>

#include "cache/scenes.h"
#include "page/model/page_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/profiling.h"
#include "sheet/datatable/layui_code_root.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
constexpr const char* kListChannel = "凭证列表查询";
constexpr const char* kLayuiLoadVoucherScene = "ac_document_main";
constexpr int32_t kRingPie = 1;  // the pie style of the page host's progress rings

bool isConfScene(const std::string& scene) {
  return scene == "conf_custom" || scene == "conf_supplier" || scene == "conf_department";
}

// What one request keeps for its delivery.
struct TLayuiRequest {
  // Weak, so that a request still waiting in the cache does not keep a closed grid alive.
  std::weak_ptr<TExcel> grid;
  std::string keepKey, domID, scene, where;
  int32_t limit = 0;
  int32_t page = 0;  // the cache may change it before it delivers
};

// Turns the cache's answer into page text for the grid that asked. The page, the element's grid
// and the key may all have changed since the request, so each is compared again before any row is
// handed over.
void deliverLayuiRows(const std::shared_ptr<TLayuiRequest>& req, const std::vector<TLayuiSourceRow>& rows,
                      int32_t code) {
  if (appClosing.load()) return;
  const bool voucher = req->scene == kLayuiLoadVoucherScene;
  const std::shared_ptr<TExcel> requester = req->grid.lock();
  // The ring belongs to the grid that asked, so it is ended there even when the element now holds
  // another grid.
  const auto endRing = [&] {
    if (requester) requester->endLayuiPageProgress();
  };
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) {
    if (voucher) WriteLog("showLayuiListData drop noCurHtml", kListChannel, 2);
    return endRing();
  }
  // The grid is compared through the weak reference: a freed grid never matches.
  const std::shared_ptr<TExcel> bound = excelOfEntry(page->getExcelByDomID(req->domID));
  if (!bound || bound != requester || requester->disposed()) {
    if (voucher) WriteLog("showLayuiListData drop excel keepDom=" + req->domID, kListChannel, 2);
    return endRing();
  }
  // The same grid may have been given another key since the request; rows asked for under the old
  // key are dropped.
  if (bound->DictKey() != req->keepKey) {
    if (voucher)
      WriteLog("showLayuiListData drop keepKey old=" + req->keepKey + " now=" + bound->DictKey(), kListChannel, 2);
    return endRing();
  }
  TLayuiCacheSource& source = layuiCacheSource();
  int32_t sceneIndex = cashSceneByName("cs_" + req->scene);
  if (sceneIndex < 0) sceneIndex = source.plusBranchScene(req->scene);
  if (sceneIndex > 0) {
    const bool profiling = m0Enabled();
    const uint64_t started = profiling ? m0NowMicros() : 0;
    std::string text = "{\"data\":[";
    int32_t written = 0;
    const bool conf = isConfScene(req->scene);
    for (const TLayuiSourceRow& row : rows) {
      // Skipped before the comma is written, so that a deleted row leaves no gap between commas in
      // the JSON.
      if (row.deletedOrHidden) continue;
      // In the conf scenes a row with neither text nor code is left out; one of the two is enough
      // to keep it.
      if (conf && TrimBlanks(row.text).empty() && TrimBlanks(row.code).empty()) continue;
      if (written++ > 0) text += ',';
      text += row.json;
    }
    text += "]}";
    if (profiling) {
      m0AddTime(44, m0NowMicros() - started);
      m0AddCount(45, 1);
      m0AddBytes(46, static_cast<int64_t>(text.size()));
      m0AddCount(47, written);
    }
    const int32_t pageNo = req->page;
    if (voucher)
      WriteLog("showLayuiListData cb n=" + std::to_string(rows.size()) + " jsonLen=" + std::to_string(text.size()) +
                   " code=" + std::to_string(code) + " page=" + std::to_string(pageNo),
               kListChannel, 2);
    // Without a page size there are no pages, so both halves of the "page,pages" text stay empty.
    if (req->limit < 1) {
      bound->layuiGetListDataCallBack(",", text);
    } else {
      const int32_t count = source.getLayuiTableLimitDataCount(sceneIndex, "limitlist_" + req->where);
      // Rounds up so that a part-filled last page counts: 101 rows at 20 a page give (101 + 19) /
      // 20 = 6 pages, and 100 give 5.
      const int32_t pages = count <= 0 ? 0 : (count + req->limit - 1) / req->limit;
      bound->layuiGetListDataCallBack(std::to_string(pageNo) + "," + std::to_string(pages), text);
    }
  }
  // The voucher list's ring goes when its rows are in the cells.
  if (!voucher) endRing();
}
}  // namespace

// Copies what the request needs under the grid lock and then the state lock, one after the other,
// and calls the cache with neither held. The answer comes back through deliverLayuiRows.
void TExcel::showLayuiListData() {
  if (disposed()) return;
  auto req = std::make_shared<TLayuiRequest>();
  bool loadAll = false, codeTypeRoot = false;
  {
    TLock g(*this);
    const TLayuiStyle& l = FLayuiStyle;
    req->scene = l.scene;
    req->where = l.where;
    loadAll = l.loadAllTree;
    codeTypeRoot = l.codeTypeRoot;
  }
  if (req->scene.empty()) return;
  {
    // Pager clicks change page and limit under this lock, so the pair is read under it too and
    // cannot mix an old page with a new size.
    std::lock_guard<std::mutex> s(FStateLock);
    req->page = FLayuiStyle.page;
    req->limit = FLayuiStyle.limit;
  }
  req->grid = weak_from_this();
  req->keepKey = FDictKey;
  req->domID = FDomID;
  if (req->scene == kLayuiLoadVoucherScene) {
    WriteLog("showLayuiListData where=" + req->where + " page=" + std::to_string(req->page) +
                 " limit=" + std::to_string(req->limit) + " keep=" + FDictKey,
             kListChannel, 2);
    if (!pageHostProgressBusy()) showLayuiPageProgress("正在加载凭证...");
  }
  // The root rows replace just the unfiltered account list; a query that is not blank takes the
  // ordinary request below.
  if (codeTypeRoot && req->scene == "ac_code" && TrimBlanks(req->where).empty()) {
    layuiGetListDataCallBack(",", buildCodeTypeRootData());
    return;
  }
  const int32_t asked = req->page;
  layuiCacheSource().getLayuiDataList(
      req->scene, req->page, req->limit, req->where,
      [req](const std::vector<TLayuiSourceRow>& rows, int32_t code) { deliverLayuiRows(req, rows, code); }, loadAll);
  // Written back when the cache moved the page, so that the pager shows the page delivered. An
  // unchanged page is not written, which leaves alone a click made during the call.
  if (req->page != asked) {
    std::lock_guard<std::mutex> s(FStateLock);
    FLayuiStyle.page = req->page;
  }
}

void TExcel::showLayuiPageProgress(const std::string& text) {
  if (!pageHostExists()) return;
  const std::string shown = text.empty() ? "正在加载..." : text;
  // A grid has one ring at a time: while its id is not 0, a further call changes the text instead
  // of starting a second ring.
  if (const uint64_t id = FLayuiPageProgressId.load(); id != 0) return pageHostSetProgressText(id, shown);
  const uint64_t id = pageHostStartProgress(FDomID, "center", 80, kRingPie, shown, 14);
  // The ring holds the list it loads, not the page: 返回 and the query bar are heard meanwhile.
  pageHostHoldProgressToElement(id);
  FLayuiPageProgressId.store(id);
}

void TExcel::PageInfoRePaint(const TSytleChangeLink* ec) {
  if (!ec) return post(newCommand(scm_PageInfoRePaint, true, true));
  TLock g(*this);
  FExcelStyle.b.accountStatus.add(esas_pagelimitChange);
}

void TExcel::clearLayuiTable(int32_t rows, const TSytleChangeLink* ec) {
  if (!ec) {
    if (!isLayuiTale()) return;
    return postInts(scm_clearLayuiTable, true, {rows});
  }
  TLock g(*this);
  // Asked again here, because the table may have been switched off between the posting and this
  // run.
  if (!FLayuiStyle.enable) return;
  applyClearLayuiTable(ec->int32[0]);
}

// Zero rows means the configured count: with one header row and 20 configured rows, 0 gives a
// sheet of 21 rows and 5 gives a sheet of 6.
void TExcel::applyClearLayuiTable(int32_t rows) {
  const TLayuiStyle& l = FLayuiStyle;
  const int32_t r = rows == 0 ? l.row_count : rows;
  if (r + l.header_rows != FGrid.getSnapshotRowCount()) {
    FGrid.setRowColCount(r + l.header_rows, -1, -1);
    FExcelStyle.b.accountStatus.add(esas_rowsChange);
  }
  // The emptied rows stand at the data rows' height, as at set-up.
  if (l.height > 8)
    for (int32_t row = l.header_rows + 1; row <= l.header_rows + r; ++row)
      if (FGrid.getSnapshotRowHeight(row) != l.height) {
        // Heights count rows from 1, while the cell writes further down count from 0: under one
        // header row the first data row is 2 here and 1 there.
        FGrid.setOneRowHeight(row, l.height);
        FExcelStyle.b.accountStatus.add(esas_rowsChange);
      }
  // Always the configured rows: those past a shorter sheet are no cells and stay untouched.
  const int32_t cols = FGrid.getColCountInMain();
  for (int32_t row = l.header_rows; row < l.header_rows + l.row_count; ++row)
    for (int32_t c = 0; c < cols; ++c) FGrid.setCellValue(row, c, "");
}

void TExcel::accountLayuiTableColWidth() {
  TLock g(*this);
  const int32_t w = FExcelStyle.b.CellsWidthDraw;
  // Before the grid has a drawing width there is nothing to split; the pending mark records that
  // the split is still owed and is cleared at the end of a completed one.
  if (w < 1) {
    FLayuiColWidthPending = true;
    return;
  }
  std::vector<PTLayuiCell>& cols = FLayuiStyle.UseCellList;
  int64_t fixed = 0;
  int32_t sharing = 0;
  for (PTLayuiCell c : cols) {
    // A column with a width of its own keeps it; the others are counted and share what remains.
    if (c->width >= 1) {
      c->n_width = c->width;
      fixed += c->width;
    } else {
      ++sharing;
    }
  }
  if (sharing > 0) {
    const int64_t free = w - fixed;
    // With 1000 wide, 500 fixed and three sharing columns, free is 500 and each gets 166; the last
    // takes 500 - 332 = 168, so the sum is exactly 1000. When the fixed widths alone exceed the
    // space, every sharing column gets 40 and the table grows wider than its area.
    const int32_t each = free >= 0 ? static_cast<int32_t>(free / sharing) : 40;
    int32_t seen = 0;
    for (PTLayuiCell c : cols) {
      if (c->width >= 1) continue;
      const bool last = ++seen == sharing;
      c->n_width = free < 0 ? 40 : last ? static_cast<int32_t>(std::max<int64_t>(0, free - int64_t(each) * (sharing - 1))) : each;
    }
  }
  for (size_t n = 0; n < cols.size(); ++n) FGrid.setOneColWidth(static_cast<int32_t>(n) + 1, cols[n]->n_width);
  FLayuiColWidthPending = false;
}
