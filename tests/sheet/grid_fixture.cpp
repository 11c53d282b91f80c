#include "grid_fixture.h"

#include <algorithm>

#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/strings.h"
#include "script/script_records.h"
#include "sheet/model/cell_pool.h"

// ---- the page ----

TGridPage::TGridPage(std::string workName) : FWorkName(std::move(workName)) { Ffilename = FWorkName; }

TGridPage::~TGridPage() { freeAllExcel(); }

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

std::vector<std::string> TGridPage::callNames() {
  std::vector<std::string> names;
  for (const TCall& c : calls()) names.push_back(c.name);
  return names;
}

void TGridPage::clearCalls() {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.clear();
}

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
  if (onCall) onCall(function->name, params);
}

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
  if (("," + FIds + ",").find("," + id + ",") == std::string::npos) FIds = FIds.empty() ? id : FIds + "," + id;
}

void TGridPage::addExcel(const std::string& domID, std::shared_ptr<TPageModelGrid> grid) {
  std::shared_ptr<TPageModelGrid> replaced;
  {
    std::lock_guard<std::mutex> g(FLock);
    replaced = std::exchange(FGrids[domID], std::move(grid));
  }
  if (replaced) replaced->dispose();
}

std::shared_ptr<TPageModelGrid> TGridPage::getExcelObj(const std::string& domID) {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FGrids.find(domID);
  return it == FGrids.end() ? nullptr : it->second;
}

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
    FGrids.erase(it);
  }
  gone->dispose();
}

void TGridPage::freeAllExcel() {
  std::map<std::string, std::shared_ptr<TPageModelGrid>> gone;
  {
    std::lock_guard<std::mutex> g(FLock);
    gone.swap(FGrids);
    FIds.clear();
  }
  for (auto& [id, grid] : gone) grid->dispose();
}

void TGridPage::AddPlusCodeToWeb() { ++plusCodeAdded; }

void TGridPage::reaccountTipsForExcel(const std::string& excelDomID) { tipsPlaced.push_back(excelDomID); }

// ---- the fixture ----

void GridTest::SetUp() {
  appClosing = false;
  SetUpCellPool();
  SetUpExcelPool();
  g_cPool.init();
  g_domTree.init();
  initHitRegions();
  for (auto& slot : slots) slot.Initialize();
  ResetPageModelHooks();
  TPageModelHooks& h = g_pageModelHooks;
  h.hostExists = [] { return true; };
  h.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return current; };
  h.CurMainHtml = [this]() -> std::shared_ptr<TPageModelPage> { return pages.empty() ? nullptr : pages.front(); };
  h.getHtmlByWorkName = [this](const std::string& name) -> std::shared_ptr<TPageModelPage> {
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
      if ((*it)->GetworkName() == name) return *it;
    return nullptr;
  };
  // As the host queues: a grid command without a key gets the current page's work name.
  h.addOneStyleChangeNode = [this](const TSytleChangeLink& c) {
    TQueued q{c, ""};
    if (c.mode >= scm_excel_begin && c.mode <= scm_excel_end && c.excelKey.empty()) {
      const auto page = current;
      q.command.excelKey = (page ? page->GetworkName() : std::string()) + "|" + c.DomID;
    }
    std::lock_guard<std::mutex> g(queueLock);
    queue.push_back(std::move(q));
  };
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
  h.drawSlotAffectedCells = [this](int32_t slot) -> TVekArray<TPosition>* {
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
  createExcelManager();
  installExcelHooks();
}

void GridTest::TearDown() {
  for (auto& page : pages) page->freeAllExcel();
  current.reset();
  pages.clear();
  queue.clear();
  freeExcelManager();
  ResetPageModelHooks();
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
  TDom* d = g_domTree.addChildNULLNode(up ? up->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = label;
  d->drawStyle.FShowArea.width = w;
  d->drawStyle.FShowArea.height = h;
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

std::shared_ptr<TExcel> GridTest::bind(const std::string& domID, float w, float h) {
  if (!current) openPage("main.html");
  if (!g_domTree.findDomInTree(domID)) element(domID, "excel", "", w, h);
  ExcelManager()->bindExcel(domID);
  return gridOf(domID);
}

std::shared_ptr<TExcel> GridTest::gridOf(const std::string& domID, const std::string& workName) {
  return ExcelManager()->getExcel(workName, domID);
}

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

int32_t GridTest::drain() {
  int32_t level = 0;
  std::vector<TSytleChangeLink> later;
  for (TSytleChangeLink& c : takeQueued()) {
    if (c.runRef > 0) {
      --c.runRef;
      later.push_back(std::move(c));
      continue;
    }
    if (c.mode < scm_excel_begin || c.mode > scm_excel_end) continue;
    const size_t bar = c.excelKey.find('|');
    const std::string work = c.excelKey.substr(0, bar);
    const std::string id = bar == std::string::npos ? std::string() : c.excelKey.substr(bar + 1);
    if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(work, id))
      level = std::max<int32_t>(level, grid->runStyleChangeLink(c));
  }
  std::lock_guard<std::mutex> g(queueLock);
  for (TSytleChangeLink& c : later) queue.push_back({std::move(c), ""});
  return level;
}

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
        if (grid->FGrid.curSheetValid() && grid->FGrid.snapshotNeedsFullRebuild(grid->FExcelStyle.b.accountStatus.get()))
          grid->FGrid.createSnapshot();
      }
  manager->accountAfter();
  return level;
}

std::vector<std::string> GridTest::slotCells(int32_t slot) {
  std::vector<std::string> out;
  for (const TPosition& p : slots[slot].values()) out.push_back(std::to_string(p.Y) + "," + std::to_string(p.X));
  return out;
}
