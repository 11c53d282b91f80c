/*
 * Binds grids to the elements of a page and gives the page model and the network layer their way
 * to them. The page keeps the entries; a lookup goes from page to entry to grid and yields null
 * where one is missing. The draw cycle calls walk the current page's grids, and results that
 * arrive late recheck the binding through TExcelDelivery. One process-wide manager stands behind
 * the installed hooks, which fetch it anew on each call, so they can outlive it and then answer
 * null or false or do nothing.
 */
#include "sheet/grid/excel_manager.h"

#include <atomic>

#include "net/net_hooks.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "runtime/strings.h"
#include "sheet/grid/excel_draw_seam.h"

namespace {
// Swapped atomically on creation and release, so a reader gets the manager or null.
std::atomic<TExcelManager*> g_excelManager{nullptr};

// The page's grids in the order of its element ids (freed ones skipped).
std::vector<std::shared_ptr<TExcel>> gridsOf(TPageModelPage& page) {
  // Holding shared pointers keeps the grids alive for the whole walk, even if the page drops an
  // entry in the meantime.
  std::vector<std::shared_ptr<TExcel>> grids;
  for (const std::string& id : splitAtChar(page.ExcelDomID(), ',')) {
    if (id.empty()) continue;
    if (std::shared_ptr<TExcel> grid = excelOfEntry(page.getExcelObj(id))) grids.push_back(std::move(grid));
  }
  return grids;
}

void logLinkHandles(const std::string& text) {
  if (g_htmlVcls) g_htmlVcls->logVclLinkHandles(text);
}
}  // namespace

bool TExcelGridEntry::getCellScreenArea(int32_t row, int32_t col, TDomStyleArea& area) {
  // Reset before the call, so values that a false result leaves untouched are not old coordinates.
  area.init();
  return FExcel->getCellScreenArea(row, col, area.left, area.top, area.width, area.height);
}

bool TExcelGridEntry::getCellScreenEditArea(int32_t row, int32_t col, TDomStyleArea& area) {
  area.init();
  return FExcel->getCellScreenEditArea(row, col, area.left, area.top, area.width, area.height);
}

TPageGridCell TExcelGridEntry::getCellUser(int32_t row, int32_t col) {
  const TCell cell = FExcel->getCellUser(row, col);
  TPageGridCell out(row, col);
  out.isNull = cell.isNull();
  // An empty cell carries its row, column and the null mark; the other fields keep their defaults.
  if (out.isNull) return out;
  out.dataType = cell.datatype;
  out.fontName = cell.fontName;
  out.fontSize = cell.fontSize;
  out.fontColor = cell.fontColor;
  out.onOff = static_cast<uint32_t>(cell.boolInfo);
  out.align = cell.textAlign;
  return out;
}

// The cast gives null both for a null entry and for an entry of another kind, so callers needn't
// test for either beforehand.
std::shared_ptr<TExcel> excelOfEntry(const std::shared_ptr<TPageModelGrid>& entry) {
  const auto* ours = dynamic_cast<const TExcelGridEntry*>(entry.get());
  return ours ? ours->excel() : nullptr;
}

// ---- finding ----

std::shared_ptr<TPageModelGrid> TExcelManager::getExcelEntry(const std::string& webname, const std::string& domID) {
  // An empty page name stands for the current page.
  if (!pageHostExists()) return nullptr;
  const std::shared_ptr<TPageModelPage> page = webname.empty() ? pageHostCurHtml() : pageHostGetHtmlByWorkName(webname);
  return page ? page->getExcelByDomID(domID) : nullptr;
}

std::shared_ptr<TExcel> TExcelManager::getExcel(const std::string& webname, const std::string& domID) {
  return excelOfEntry(getExcelEntry(webname, domID));
}

std::shared_ptr<TExcel> TExcelManager::getExcel(const THtmlVcl& vcl) { return getExcel(vcl.webname, vcl.domBase.ID); }

// ---- binding and freeing (draw thread) ----

void TExcelManager::bindExcel(const std::string& domID) {
  // Binds on the current page. A missing page, an empty id or page name, or an element not in the
  // tree ends it without a word.
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page || domID.empty()) return;
  const std::string workName = page->GetworkName();
  if (workName.empty()) return;
  TDom* dom = g_domTree.findDomInTree(domID);
  if (!dom) return;
  if (const std::shared_ptr<TPageModelGrid> entry = page->getExcelObj(domID)) {
    // Bound before: the grid keeps its data and its key.
    if (std::shared_ptr<TExcel> grid = excelOfEntry(entry)) grid->setDomBase(dom->base);
    page->updateExcelDomID(domID);
    return;
  }
  // The key is page name, "|" and element id. deleteHtmlExcel builds the same text for its
  // message, so the two must stay alike.
  auto grid = std::make_shared<TExcel>(workName + "|" + domID, dom->base);
  // Registered with the page before its own bindExcel runs, so lookups made during that call
  // already find the grid.
  page->addExcel(domID, std::make_shared<TExcelGridEntry>(grid));
  page->updateExcelDomID(domID);
  grid->bindExcel();
}

void TExcelManager::deleteHtmlExcel(TPageModelPage& page) {
  // The ids are copied before anything is freed, so the walk doesn't depend on the page's list
  // staying unchanged.
  const std::string ids = page.ExcelDomID();
  if (ids.empty()) return;
  logLinkHandles("deleteHtmlExcel 1 ");
  const std::string workName = page.GetworkName();
  for (const std::string& id : splitAtChar(ids, ',')) {
    page.freeExcelByDomID(id);
    // The entry has been freed by now, so the message names the grid by its key and not by a
    // pointer.
    TSytleChangeLink c;
    c.init();
    c.mode = scm_ExcelFree;
    c.strArr[0] = workName + "|" + id;
    pageHostPostStyleChange(c);
  }
  logLinkHandles("deleteHtmlExcel 6 ");
}

void TExcelManager::deleteAllExcel() {
  if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) page->freeAllExcel();
}

void TExcelManager::clearEditID(TPageModelPage& page, const std::string& excelDomID) {
  if (std::shared_ptr<TExcel> grid = excelOfEntry(page.getExcelObj(excelDomID))) grid->setEditID("");
}

// ---- the draw cycle ----

void TExcelManager::InitExcelStyleAccount() {
  if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
    for (const std::shared_ptr<TExcel>& grid : gridsOf(*page)) grid->InitExcelStyleAccount();
}

void TExcelManager::accountExcelStyleData() {
  if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
    for (const std::shared_ptr<TExcel>& grid : gridsOf(*page)) grid->accountExcelStyle();
}

void TExcelManager::accountAfter() {
  if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
    for (const std::shared_ptr<TExcel>& grid : gridsOf(*page)) grid->accountAfter(*page);
}

// ---- deliveries ----

TExcelDelivery::TExcelDelivery(const std::shared_ptr<TExcel>& grid)
    : FGrid(grid), FKey(grid ? grid->DictKey() : std::string()) {}

// Answers null unless the grid is alive, not disposed and still the one bound on the current page.
// If its element has meanwhile been given a new grid, a late result for the old one is dropped,
// even while something else keeps the old grid alive.
std::shared_ptr<TExcel> TExcelDelivery::grid() const {
  std::shared_ptr<TExcel> grid = FGrid.lock();
  if (!grid || grid->disposed()) return nullptr;
  // Still the grid the current page binds to the element, under the same key.
  TExcelManager* manager = ExcelManager();
  const std::shared_ptr<TExcel> bound = manager ? manager->getExcel("", grid->excelDomID()) : nullptr;
  return bound == grid && grid->DictKey() == FKey ? grid : nullptr;
}

// ---- the process-wide manager and the hooks ----

TExcelManager* ExcelManager() { return g_excelManager.load(); }

void createExcelManager() {
  auto manager = std::make_unique<TExcelManager>();
  // The exchange succeeds just when no manager exists. Ownership is released in that case alone;
  // otherwise the new object is destroyed with `manager` and the first one stays.
  TExcelManager* expected = nullptr;
  if (g_excelManager.compare_exchange_strong(expected, manager.get())) manager.release();
}

void freeExcelManager() {
  // The pointer is set to null before the object is destroyed, so hooks called during the
  // destructor find no manager. A second call deletes null, which does nothing.
  delete g_excelManager.exchange(nullptr);
  clearExcelGlobals();
}

void installExcelHooks() {
  TPageModelHooks& m = g_pageModelHooks;
  m.getExcel = [](const std::string& workName, const std::string& domID) -> std::shared_ptr<TPageModelGrid> {
    TExcelManager* manager = ExcelManager();
    return manager ? manager->getExcelEntry(workName, domID) : nullptr;
  };
  m.getExcelByVcl = [](const THtmlVcl& vcl) -> std::shared_ptr<TPageModelGrid> {
    TExcelManager* manager = ExcelManager();
    return manager ? manager->getExcelEntry(vcl.webname, vcl.domBase.ID) : nullptr;
  };
  m.curExcel = []() -> std::shared_ptr<TPageModelGrid> {
    TExcelManager* manager = ExcelManager();
    return manager ? manager->getExcelEntry("", "") : nullptr;
  };
  m.bindExcel = [](const std::string& domID) {
    if (TExcelManager* manager = ExcelManager()) manager->bindExcel(domID);
  };
  m.deleteAllExcel = [] {
    if (TExcelManager* manager = ExcelManager()) manager->deleteAllExcel();
  };
  // False tells the caller that there is no current grid and nothing was parsed.
  m.curExcelParseStyleCode = [] {
    TExcelManager* manager = ExcelManager();
    const std::shared_ptr<TExcel> grid = manager ? manager->curExcel() : nullptr;
    if (!grid) return false;
    grid->parseExcelStyleCode();
    return true;
  };
  // A named call's data-table page goes to the current grid.
  NetHooks().layuiGetListDataCallBack = [](const std::string& pageInfo, const std::string& text) {
    TExcelManager* manager = ExcelManager();
    const std::shared_ptr<TExcel> grid = manager ? manager->curExcel() : nullptr;
    if (!grid) return false;
    grid->layuiGetListDataCallBack(pageInfo, text);
    return true;
  };
}

// Clears the same hooks that installExcelHooks sets, so a hook added there needs its line here.
// The manager itself is left alone.
void resetExcelHooks() {
  TPageModelHooks& m = g_pageModelHooks;
  m.getExcel = nullptr;
  m.getExcelByVcl = nullptr;
  m.curExcel = nullptr;
  m.bindExcel = nullptr;
  m.deleteAllExcel = nullptr;
  m.curExcelParseStyleCode = nullptr;
  NetHooks().layuiGetListDataCallBack = nullptr;
}
