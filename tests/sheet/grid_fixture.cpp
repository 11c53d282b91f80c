/*
 * Replaces the page host around the grids with queues, maps and text lines that a test can read.
 * Grid code posts commands through the hooks into one queue; drain runs each on the grid its key
 * names, and cycle wraps that in the manager's accounting and the snapshot rebuild. Page script
 * calls wait in a second queue until runJsEvents. Both queues share queueLock, while a page guards
 * its registry and recorded calls with its own lock, and code that may call back runs with these
 * locks released. SetUp builds the pools and hooks before the manager, and TearDown disposes the
 * grids while all of them still exist.
 */
#include "grid_fixture.h"

#include <algorithm>

#include "cache/cache_hooks.h"
#include "net/net_hooks.h"
#include "page/model/html_edit_info.h"
#include "page/model/list_item.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/strings.h"
#include "script/script_records.h"
#include "sheet/model/cell_pool.h"

// ---- the page ----

TGridPage::TGridPage(std::string workName) : FWorkName(std::move(workName)) { Ffilename = FWorkName; }

// A virtual call in a destructor reaches this class's own version. After TearDown has freed the
// grids, the registry is empty and this does no more work.
TGridPage::~TGridPage() { freeAllExcel(); }

// Defining a name again destroys the earlier function, so a pointer from getOneFunction must not
// be kept across it.
void TGridPage::define(const std::string& name) {
  std::lock_guard<std::mutex> g(FLock);
  auto f = std::make_unique<TFunction>();
  f->name = name;
  FFunctions[name] = std::move(f);
}

std::vector<TGridPage::TCall> TGridPage::calls() {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

// calls() takes FLock itself and the mutex is not recursive, so the lock must not be held here.
std::vector<std::string> TGridPage::callNames() {
  std::vector<std::string> names;
  for (const TCall& c : calls()) names.push_back(c.name);
  return names;
}

void TGridPage::clearCalls() {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.clear();
}

// Answers null for an undefined name. The page keeps ownership of the function it returns.
PTFunction TGridPage::getOneFunction(const std::string& name) {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FFunctions.find(name);
  return it == FFunctions.end() ? nullptr : it->second.get();
}

void TGridPage::callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FCalls.push_back({function->name, params, std::this_thread::get_id()});
  }
  // Runs after the lock is released, so the hook may use calls() or other locking members of this
  // page. The call is already recorded by then.
  if (onCall) onCall(function->name, params);
}

// When the class or the key is missing, value is left as the caller passed it.
bool TGridPage::getClassStyle(const std::string& className, const std::string& key, std::string& value) {
  const auto c = classes.find(className);
  if (c == classes.end()) return false;
  const auto k = c->second.find(key);
  if (k == c->second.end()) return false;
  value = k->second;
  return true;
}

std::string TGridPage::ExcelDomID() {
  std::lock_guard<std::mutex> g(FLock);
  return FIds;
}

void TGridPage::updateExcelDomID(const std::string& id) {
  std::lock_guard<std::mutex> g(FLock);
  // The commas around both texts make whole ids match. With FIds "g10", the search for ",g1," in
  // ",g10," fails and the list becomes "g10,g1"; a bare search for "g1" would have taken it as
  // present.
  if (("," + FIds + ",").find("," + id + ",") == std::string::npos) FIds = FIds.empty() ? id : FIds + "," + id;
}

void TGridPage::addExcel(const std::string& domID, std::shared_ptr<TPageModelGrid> grid) {
  std::shared_ptr<TPageModelGrid> replaced;
  {
    std::lock_guard<std::mutex> g(FLock);
    replaced = std::exchange(FGrids[domID], std::move(grid));
  }
  // Disposed outside the lock, so a grid that calls back into the page while closing does not lock
  // FLock twice.
  if (replaced) replaced->dispose();
}

std::shared_ptr<TPageModelGrid> TGridPage::getExcelObj(const std::string& domID) {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FGrids.find(domID);
  return it == FGrids.end() ? nullptr : it->second;
}

// An empty id means the first grid listed: "g1,g2" gives "g1", and a list without a comma is taken
// whole.
std::shared_ptr<TPageModelGrid> TGridPage::getExcelByDomID(const std::string& domID) {
  if (!domID.empty()) return getExcelObj(domID);
  const std::string ids = ExcelDomID();
  return ids.empty() ? nullptr : getExcelObj(ids.substr(0, ids.find(',')));
}

void TGridPage::freeExcelByDomID(const std::string& domID) {
  std::shared_ptr<TPageModelGrid> gone;
  {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FGrids.find(domID);
    if (it == FGrids.end()) return;
    gone = std::move(it->second);
    // The id stays in FIds, so code that walks ExcelDomID must expect an id without a grid, as
    // cycle does.
    FGrids.erase(it);
  }
  gone->dispose();
}

void TGridPage::freeAllExcel() {
  std::map<std::string, std::shared_ptr<TPageModelGrid>> gone;
  {
    std::lock_guard<std::mutex> g(FLock);
    // The swap empties the registry before the first dispose, so lookups made during disposal find
    // no half-closed grid.
    gone.swap(FGrids);
    FIds.clear();
  }
  for (auto& [id, grid] : gone) grid->dispose();
}

void TGridPage::AddPlusCodeToWeb() { ++plusCodeAdded; }

// Only records the request: no element is changed, accountDomID comes back empty and the answer is
// true for any id.
bool TGridPage::SCMSetDomStyle(const std::string& domID, const std::string& key, const std::string& value,
                               std::string& accountDomID) {
  accountDomID.clear();
  std::lock_guard<std::mutex> g(FLock);
  FStyleSets.push_back(domID + " " + key + "=" + value);
  return true;
}

std::vector<std::string> TGridPage::styleSets() {
  std::lock_guard<std::mutex> g(FLock);
  return FStyleSets;
}

void TGridPage::reaccountTipsForExcel(const std::string& excelDomID) { tipsPlaced.push_back(excelDomID); }

// ---- the fixture ----

void GridTest::SetUp() {
  appClosing = false;
  // The pools come before anything that can bind a grid; TearDown releases these two in the
  // reverse order.
  SetUpCellPool();
  SetUpExcelPool();
  g_cPool.init();
  g_domTree.init();
  initHitRegions();
  for (auto& slot : slots) slot.Initialize();
  // Drops hooks from an earlier test. The lambdas below capture this fixture, so TearDown has to
  // reset them again before it is destroyed.
  ResetPageModelHooks();
  TPageModelHooks& h = g_pageModelHooks;
  h.hostExists = [] { return true; };
  h.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return current; };
  h.CurMainHtml = [this]() -> std::shared_ptr<TPageModelPage> { return pages.empty() ? nullptr : pages.front(); };
  h.getHtmlByWorkName = [this](const std::string& name) -> std::shared_ptr<TPageModelPage> {
    // Searched from the newest page back, so of two pages with one name the one opened last is
    // found.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
      if ((*it)->GetworkName() == name) return *it;
    return nullptr;
  };
  // As the host queues: a grid command without a key gets the current page's work name.
  h.addOneStyleChangeNode = [this](const TSytleChangeLink& c) {
    TQueued q{c, ""};
    if (c.mode >= scm_excel_begin && c.mode <= scm_excel_end && c.excelKey.empty()) {
      const auto page = current;
      // The key is fixed when the command is posted: "main.html|g1", or "|g1" without a current
      // page. Changing pages before the drain does not redirect it.
      q.command.excelKey = (page ? page->GetworkName() : std::string()) + "|" + c.DomID;
    }
    std::lock_guard<std::mutex> g(queueLock);
    queue.push_back(std::move(q));
  };
  // This form carries no grid key, and it is the only one that keeps the log text.
  h.addOneStyleChangeNodeByDomID = [this](const std::string& domID, const std::string& key, const std::string& value,
                                          TSytleChangeLinkMode mode, const std::string& logText) {
    TQueued q;
    q.command.mode = mode;
    q.command.DomID = domID;
    q.command.key = key;
    q.command.value = value;
    q.logText = logText;
    std::lock_guard<std::mutex> g(queueLock);
    queue.push_back(std::move(q));
  };
  h.drawSlotAffectedCells = [this](int32_t slot) -> TAffectedCellList* {
    return slot >= 0 && slot < 17 ? &slots[slot] : nullptr;
  };
  h.startProgress = [this](const std::string& domID, const std::string&, int32_t, int32_t, const std::string&,
                           int32_t) {
    const uint64_t id = nextProgressId++;
    progress.push_back("start " + std::to_string(id) + " " + domID);
    return id;
  };
  h.setProgressText = [this](uint64_t id, const std::string& text) {
    progress.push_back("text " + std::to_string(id) + " " + text);
  };
  h.endProgress = [this](uint64_t id) { progress.push_back("end " + std::to_string(id)); };
  h.addOneJsEvent = [this](TFunctionSystemName, std::vector<std::string>, TJsEventCallback callback, int32_t) {
    // The callback is queued rather than run, and later gets an empty argument; the function name
    // and its parameters are dropped.
    std::lock_guard<std::mutex> g(queueLock);
    jsEvents.push_back([callback] { callback({}); });
  };
  h.findList = [this](const std::string& key) -> TListItemInfoList* {
    const auto it = lists.find(key);
    return it == lists.end() ? nullptr : it->second.get();
  };
  TPageModelEditOverlay& o = h.edit;
  o.startCell = [this](const std::string& id, int32_t row, int32_t col, const THtmlVcl& vcl) {
    noteHook("editor " + id + " " + std::to_string(row) + "," + std::to_string(col) + " " + vcl.ID);
  };
  // Rows count from 1 here, so editingRow 0 means that no editor is open.
  o.isShowing = [this] { return editingRow > 0; };
  o.isEditingExcelCell = [this](int32_t row, int32_t col) { return row == editingRow && col == editingCol; };
  o.requestImeRecover = [this] { noteHook("ime recover"); };
  TPageModelPicker& p = h.picker;
  p.showing = [this](std::string& vclID) {
    vclID = pickerOpen ? pickerVcl : std::string();
    return pickerOpen;
  };
  p.hide = [this] { noteHook("picker hide"); };
  p.itemExcepand = [this](const THtmlVcl& vcl) { noteHook("picker expand " + vcl.ID); };
  p.AccountShowLitInLink = [this](const std::string& q) { noteHook("picker filter " + q); };
  p.layuiEnableComboboxInLink = [this](const std::string& domID, const std::string& vclID, int32_t col, TPickerOwen,
                                       const std::string&, int32_t, int32_t) {
    noteHook("picker open " + domID + " " + vclID + " " + std::to_string(col));
  };
  h.fileDialog = [this](bool save, const std::string& filter, const std::string& ext, const std::string& dir,
                        std::string& name) {
    noteHook(std::string(save ? "save" : "open") + " [" + filter + "] ext=" + ext + " dir=" + dir);
    name = dialogAnswer;
    // An empty answer plays the cancelled dialog.
    return !dialogAnswer.empty();
  };
  TCachePageHooks pageHooks;
  pageHooks.getStorage = [this](const std::string& key) {
    std::lock_guard<std::mutex> g(hookLock);
    const auto it = storage.find(key);
    return it == storage.end() ? std::string() : it->second;
  };
  pageHooks.setStorage = [this](const std::string& key, const std::string& value, bool save) {
    // noteHook locks hookLock itself, so it must come before the guard below; inside it the thread
    // would block on its own lock.
    noteHook(std::string("storage ") + key + (save ? " saved" : ""));
    std::lock_guard<std::mutex> g(hookLock);
    storage[key] = value;
  };
  setCachePageHooks(pageHooks);
  NetHooks().addOneToast = [this](const std::string& text, int32_t kind, int32_t seconds) {
    std::lock_guard<std::mutex> g(hookLock);
    toasts.push_back(text + "/" + std::to_string(kind) + "/" + std::to_string(seconds));
  };
  createExcelManager();
  installExcelHooks();
}

// The list holds raw pointers while listItems owns the rows until TearDown. Adding the same key
// again destroys the earlier list, so its old pointer must not be used after that.
TListItemInfoList* GridTest::addList(const std::string& key, const std::vector<TListRow>& rows) {
  auto& list = lists[key];
  list = std::make_unique<TListItemInfoList>();
  list->init();
  for (const TListRow& row : rows) {
    auto item = std::make_unique<TListItemInfo>();
    item->id = row.id;
    item->text = item->jsonText = row.text;
    item->code = row.code;
    item->child_count = row.child_count;
    item->parent_id = row.parent_id;
    item->data = row.data;
    list->list.Add(item.get());
    listItems.push_back(std::move(item));
  }
  list->markListChanged();
  return list.get();
}

void GridTest::makeLayui(TExcel& grid, int32_t headerRows, const std::vector<TColumn>& columns) {
  {
    TExcel::TLock g(grid);
    TLayuiStyle& l = grid.FLayuiStyle;
    l.enable = true;
    l.header_rows = headerRows;
    for (const TColumn& c : columns) {
      PTLayuiCell cell = ExcelPool()->getOnePTLayuiCellFromPool();
      cell->field = c.field;
      cell->datatype = c.datatype;
      cell->dataformat = c.dataformat;
      cell->onlySelectLeaf = c.onlySelectLeaf;
      cell->textUseCombobox = c.textUseCombobox;
      cell->dim_ico = c.dim_ico;
      l.cells.push_back(cell);
      // Both lists refer to the same cell, so a change made through one is seen through the other.
      // Columns are appended, so a second call adds to the first.
      l.UseCellList.push_back(cell);
    }
  }
  // Published after the block above has released the grid's lock.
  TSytleChangeLink publish;
  publish.mode = scm_accountinfoBegin;
  grid.runStyleChangeLink(publish);
}

// Repeats until a pass finds no events, and counts them all: one event that posts another gives 2.
// An event that keeps posting a successor would never let this return.
int32_t GridTest::runJsEvents() {
  int32_t ran = 0;
  for (;;) {
    std::vector<std::function<void()>> events;
    {
      std::lock_guard<std::mutex> g(queueLock);
      // The batch is swapped out and run without queueLock, because an event may post another one,
      // which takes that lock.
      events.swap(jsEvents);
    }
    if (events.empty()) return ran;
    for (const auto& e : events) e(), ++ran;
  }
}

std::vector<std::string> GridTest::hookCalls() {
  std::lock_guard<std::mutex> g(hookLock);
  return hookLines;
}

void GridTest::clearHookCalls() {
  std::lock_guard<std::mutex> g(hookLock);
  hookLines.clear();
}

void GridTest::noteHook(const std::string& line) {
  std::lock_guard<std::mutex> g(hookLock);
  hookLines.push_back(line);
}

THtmlVcl GridTest::regionOf(const std::string& id, const std::string& domID, THtmlVclClassify kind) {
  THtmlVcl v;
  v.ID = id;
  v.domBase.ID = domID;
  v.vclClassify = kind;
  // Far outside the default 400 x 300 element, so the region does not overlap it.
  v.area.left = 1000;
  v.area.top = 1000;
  v.area.width = 10;
  v.area.height = 10;
  return v;
}

void GridTest::pressOn(const THtmlVcl& region) {
  g_htmlVcls->addOrEditVcl(region);
  g_htmlVcls->updateNewUserVclList();
  // Presses 5 to the right of and below the corner, the middle of a 10 x 10 region such as
  // regionOf makes. A region of 5 or less in either direction would be missed.
  g_htmlVcls->UserCallMouseDown(mbLeft, {}, region.area.left + 5, region.area.top + 5);
}

// Grids go first, while the manager, hooks and pools they may use still exist. The queues are
// cleared without a lock, so a test must have joined its threads by now.
void GridTest::TearDown() {
  for (auto& page : pages) page->freeAllExcel();
  current.reset();
  pages.clear();
  queue.clear();
  freeExcelManager();
  ResetPageModelHooks();
  setCachePageHooks(TCachePageHooks());
  NetHooks().addOneToast = nullptr;
  jsEvents.clear();
  for (auto& [key, list] : lists) {
    // The lists point into listItems, so they are finalized and cleared before the rows are
    // destroyed.
    list->freeLookups();
    list->list.Finalize();
    list->show.Finalize();
  }
  lists.clear();
  listItems.clear();
  for (auto& slot : slots) slot.Finalize();
  freeHitRegions();
  g_domTree.Finalize();
  g_cPool.Finalize();
  TearDownExcelPool();
  TearDownCellPool();
  appClosing = false;
}

std::shared_ptr<TGridPage> GridTest::openPage(const std::string& workName) {
  current = std::make_shared<TGridPage>(workName);
  pages.push_back(current);
  return current;
}

TDom* GridTest::element(const std::string& id, const std::string& label, const std::string& parent, float w,
                        float h) {
  TDom* up = parent.empty() ? nullptr : g_domTree.findDomInTree(parent);
  // An unknown parent is treated like an empty one: the element goes under the root.
  TDom* d = g_domTree.addChildNULLNode(up ? up->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = label;
  d->drawStyle.FShowArea.width = w;
  d->drawStyle.FShowArea.height = h;
  // Must follow the assignment of the id, as findDomInTree looks elements up by it.
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

std::shared_ptr<TExcel> GridTest::bind(const std::string& domID, float w, float h) {
  if (!current) openPage("main.html");
  // An element that already exists keeps its size; w and h count only when it is created here.
  if (!g_domTree.findDomInTree(domID)) element(domID, "excel", "", w, h);
  ExcelManager()->bindExcel(domID);
  return gridOf(domID);
}

std::shared_ptr<TExcel> GridTest::sizedGrid(int32_t rows, int32_t cols) {
  if (!current) openPage("main.html");
  // Closes every grid of the current page, not just "g1", so grids bound earlier by the test are
  // gone afterwards.
  current->freeAllExcel();
  const auto grid = bind("g1");
  grid->FGrid.initTable(1, rows, cols);
  grid->FGrid.createSnapshot();
  cycle();
  // Discards what binding and the first cycle posted, so a test sees only its own commands.
  takeQueued();
  return grid;
}

std::shared_ptr<TExcel> GridTest::gridOf(const std::string& domID, const std::string& workName) {
  return ExcelManager()->getExcel(workName, domID);
}

// A copy; the commands stay queued for the next drain.
std::vector<TQueued> GridTest::queued() {
  std::lock_guard<std::mutex> g(queueLock);
  return queue;
}

std::vector<TSytleChangeLink> GridTest::takeQueued() {
  std::vector<TQueued> taken;
  {
    std::lock_guard<std::mutex> g(queueLock);
    taken.swap(queue);
  }
  std::vector<TSytleChangeLink> out;
  for (TQueued& q : taken) out.push_back(std::move(q.command));
  return out;
}

// Works on the batch taken at the start, so commands posted while it runs wait for the next drain.
// Answers 0 when no grid ran a command.
int32_t GridTest::drain() {
  int32_t level = 0;
  std::vector<TSytleChangeLink> later;
  for (TSytleChangeLink& c : takeQueued()) {
    // A positive runRef postpones the command by that many drains: with 2 it goes back as 1, then
    // as 0, and runs in the third drain.
    if (c.runRef > 0) {
      --c.runRef;
      later.push_back(std::move(c));
      continue;
    }
    // Commands for others than the grids are dropped, not put back.
    if (c.mode < scm_excel_begin || c.mode > scm_excel_end) continue;
    // "main.html|g1" splits into page "main.html" and grid "g1". A key without a bar is taken
    // whole as the page name, with an empty id.
    const size_t bar = c.excelKey.find('|');
    const std::string work = c.excelKey.substr(0, bar);
    const std::string id = bar == std::string::npos ? std::string() : c.excelKey.substr(bar + 1);
    if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(work, id))
      level = std::max<int32_t>(level, grid->runStyleChangeLink(c));
  }
  // Locked only now, since a running command may post through the hooks. Postponed commands
  // therefore land behind those new ones, and without their log text.
  std::lock_guard<std::mutex> g(queueLock);
  for (TSytleChangeLink& c : later) queue.push_back({std::move(c), ""});
  return level;
}

// The order matters: the commands change the state that the accounting reads, and the snapshot is
// rebuilt from the accounted status before the after-layout step. The level answered is that of
// the drain.
int32_t GridTest::cycle() {
  TExcelManager* manager = ExcelManager();
  manager->InitExcelStyleAccount();
  const int32_t level = drain();
  manager->accountExcelStyleData();
  // What the draw does after painting each grid.
  if (current)
    for (const std::string& id : splitAtChar(current->ExcelDomID(), ','))
      if (const std::shared_ptr<TExcel> grid = gridOf(id)) {
        TExcel::TLock lock(*grid);
        // The sheet is checked first, and the grid's lock covers both the test and the rebuild, so
        // another thread cannot change the grid in between.
        if (grid->FGrid.curSheetValid() && grid->FGrid.snapshotNeedsFullRebuild(grid->FExcelStyle.b.accountStatus.get()))
          grid->FGrid.createSnapshot();
      }
  manager->accountAfter();
  return level;
}

std::vector<std::string> GridTest::slotCells(int32_t slot) {
  std::vector<std::string> out;
  // Y is the row and X the column, so X = 3, Y = 2 gives "2,3". The slot is not range checked here
  // and must be 0 to 16.
  for (const TPosition& p : slots[slot].values()) out.push_back(std::to_string(p.Y) + "," + std::to_string(p.X));
  return out;
}
