/*
 * Builds an in-memory voucher page around the worker and turns what the worker does to it into a
 * list of text events that tests compare. SetUp creates the element tree, the page and the grid,
 * then fills the hook tables with closures that read the fixture's own members, so a test steers
 * the worker by changing those members. Effects run the other way: the worker calls the page, the
 * grid or a hook, which records an event and, where later reads depend on it, also updates the
 * tree, the cell map or the storage. Nothing moves by itself: a test makes a worker after SetUp,
 * drives it with pump and collects the events with take. TearDown drops the worker before the
 * globals it works on.
 */
#include "worker_fixture.h"

#include <stdexcept>

#include "cache/cache_hooks.h"
#include "net/net_hooks.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"

namespace {

// Two modes get a readable word and the rest their number, so a mode of value 7 is recorded as
// "mode7" and stays distinct in the event text.
std::string modeName(TSytleChangeLinkMode mode) {
  switch (mode) {
    case scm_repaint: return "repaint";
    case scm_SetInputComboboxListItemByJsonListString: return "list";
    default: return "mode" + std::to_string(int(mode));
  }
}

}  // namespace

// ---- the page ----

TVoucherPage::TVoucherPage(TVoucherEvents& events) : FEvents(events) {}
TVoucherPage::~TVoucherPage() = default;

// The map owns each function and creates it on first request. Because the entries are unique_ptrs,
// the returned pointer stays valid while further names are added, and the same name gives the same
// pointer again.
PTFunction TVoucherPage::getOneFunction(const std::string& name) {
  std::lock_guard<std::mutex> g(FLock);
  std::unique_ptr<TFunction>& f = FFunctions[name];
  if (!f) {
    f = std::make_unique<TFunction>();
    f->name = name;
  }
  return f.get();
}

// Parameters are joined by bare commas without quoting: "a" and "b" give "(a,b)", and so does the
// single parameter "a,b".
void TVoucherPage::callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) {
  std::string args;
  for (size_t i = 0; i < params.size(); ++i) args += (i ? "," : "") + params[i];
  FEvents.add("call " + function->name + "(" + args + ")");
}

std::string TVoucherPage::pageFileName() {
  std::lock_guard<std::mutex> g(FLock);
  return fileName;
}

void TVoucherPage::setHtmlText(const std::string& domID, const std::string& value) {
  // The count goes down before the throw and nothing is recorded for a failing call: with
  // throwOnText at 2, two calls throw and the third one leaves its event.
  if (throwOnText > 0) {
    --throwOnText;
    throw std::runtime_error("page went away");
  }
  FEvents.add("text " + domID + "=" + value);
}

void TVoucherPage::setInputValue(const std::string& domID, const std::string& value, TSytleChangeLinkMode) {
  FEvents.add("input " + domID + "=" + value);
  // The tree is written as well as the snapshot, so a later TakeSnapshot keeps the value. An id
  // without an element is still recorded.
  if (PTDom d = g_domTree.findDomInTree(domID)) d->base.FInputValue = value;
  g_domTree.patchInputValueToSnapshot(domID, value);  // the echo a page gives
}

void TVoucherPage::setDomStyle(const std::string& domID, const std::string& key, const std::string& value) {
  FEvents.add("style " + domID + " " + key + "=" + value);
  // Other style keys are only recorded; display alone changes the tree.
  if (key != "display") return;
  // The draw thread would lay the page out and publish the element shown or hidden,
  // and publish again only when that changed the element.
  if (PTDom d = g_domTree.findDomInTree(domID); d && d->drawStyle.FDisplay != value) {
    // The tree must change before the snapshot is taken, or readers would still see the old
    // display.
    d->drawStyle.FDisplay = value;
    g_domTree.TakeSnapshot();
  }
}

bool TVoucherPage::haveLabelIDInSourceCode(const std::string& id) { return g_domTree.findDomInTree(id) != nullptr; }

// ---- the grid ----

int32_t TVoucherGrid::layuiFieldNameCol(const std::string& field) {
  // The position gives the column, counted from 1: "d_code" at index 1 is column 2. The table in
  // getLayuiColFieldByCol must keep the same order, since the two lookups are inverses.
  static const char* const kFields[] = {"d_memo", "d_code", "d_money_j", "d_money_d"};
  for (int32_t i = 0; i < 4; ++i)
    if (field == kFields[i]) return i + 1;
  // Columns start at 1, so 0 means that the grid has no such field.
  return 0;
}

void TVoucherGrid::setCellValue(int32_t row, int32_t col, const std::string& text) {
  {
    // The lock covers only the map and is released before the event is added, so the grid's lock
    // and the event list's lock are not held together.
    std::lock_guard<std::mutex> g(FLock);
    FCells[std::to_string(row) + "," + std::to_string(col)] = text;
  }
  FEvents.add("grid cell " + std::to_string(row) + "," + std::to_string(col) + "=" + text);
}

void TVoucherGrid::setSelectArea(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& tag) {
  FEvents.add("grid select " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
              std::to_string(bottom) + " " + tag);
}

void TVoucherGrid::clearAreaVaue(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The area is only recorded; the whole map is emptied, so cells outside the area read as empty
    // afterwards too.
    FCells.clear();
  }
  FEvents.add("grid clear " + std::to_string(top) + "," + std::to_string(left) + "," + std::to_string(bottom) + "," +
              std::to_string(right));
}

std::string TVoucherGrid::getLayuiColFieldByCol(int32_t col) {
  static const char* const kFields[] = {"d_memo", "d_code", "d_money_j", "d_money_d"};
  return col >= 1 && col <= 4 ? kFields[col - 1] : "";
}

THtmlVcl TVoucherGrid::getHtmlVcl(const std::string& id) {
  THtmlVcl v;
  // Only an id that starts with this prefix is a cell region; any other id gets a default
  // THtmlVcl.
  if (id.rfind("document_table_excel_cell_", 0) != 0) return v;
  v.ID = id;
  v.vclClassify = hvc_excel_cell;
  v.domBase.ID = "document_table";
  return v;
}

std::string TVoucherGrid::getCellValue(int32_t row, int32_t col) {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FCells.find(std::to_string(row) + "," + std::to_string(col));
  // find rather than operator[], so reading a cell that was not set adds no entry to what cells()
  // returns.
  return it == FCells.end() ? std::string() : it->second;
}

void TVoucherGrid::nextTick(std::function<void()> procedure) {
  std::lock_guard<std::mutex> g(FLock);
  FTicks.push_back(std::move(procedure));
}

// Each batch is swapped out under the lock and run without it, because a closure may call nextTick
// or setCellValue, which take the same non-recursive mutex. The loop goes on until no closure is
// left, including those queued while running; one that always queues itself again would never let
// it return.
void TVoucherGrid::runTicks() {
  for (;;) {
    std::vector<std::function<void()>> ticks;
    {
      std::lock_guard<std::mutex> g(FLock);
      ticks.swap(FTicks);
    }
    if (ticks.empty()) return;
    for (auto& t : ticks) t();
  }
}

std::map<std::string, std::string> TVoucherGrid::cells() {
  std::lock_guard<std::mutex> g(FLock);
  return FCells;
}

// ---- the fixture ----

void VoucherWorkerTest::SetUp() {
  // The base comes first: userValue below needs its engine.
  VoucherBookTest::SetUp();
  voucherSamples();
  userValue("cur_year", "2024");
  userValue("cur_month", "5");
  appClosing = false;
  // A raw global owned by this fixture: TearDown deletes it and sets it back to null.
  g_htmlPool = new THtmlPool;
  g_cPool.init();
  g_domTree.init();
  InitAtferEventList();
  publishPage();
  // Page and grid keep a reference to events, which is declared before them in the class and
  // therefore outlives them.
  page = std::make_shared<TVoucherPage>(events);
  grid = std::make_unique<TVoucherGrid>(events);

  ResetPageModelHooks();
  TPageModelHooks& m = g_pageModelHooks;
  m.hostExists = [] { return true; };
  m.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> {
    // hasPage is read at every call, so a test can take the page away while the worker is in use.
    if (!hasPage) return nullptr;
    return page;
  };
  // Page calls run at once: the recorded order is the order the page would run them in.
  m.addOneJsEvent = [this](TFunctionSystemName id, std::vector<std::string> params, TJsEventCallback callback,
                           int32_t) {
    // fn_none leaves no event, but its callback still runs. The callback runs inside this call
    // with an empty argument, so a caller must not hold a lock that its callback needs.
    if (id != fn_none) {
      std::string args;
      for (size_t i = 0; i < params.size(); ++i) args += (i ? "," : "") + params[i];
      events.add("js " + std::to_string(int(id)) + "(" + args + ")");
    }
    if (callback) callback({});
  };
  // A key is marked: the page reads a list command's list from its value, never from its key.
  m.addOneStyleChangeNodeByDomID = [this](const std::string& domID, const std::string& key, const std::string& value,
                                          TSytleChangeLinkMode mode, const std::string&) {
    // Empty parts are left out: a repaint of d_date with neither key nor value is recorded as
    // "post d_date repaint".
    events.add("post " + domID + " " + modeName(mode) + (key.empty() ? "" : " key=" + key) +
               (value.empty() ? "" : " " + value));
  };
  m.addOneStyleChangeNodeByDomIDExtra = [this](const std::string& domID, const std::string& key,
                                               const std::string& value, const std::string& extra,
                                               TSytleChangeLinkMode mode, const std::string&) {
    events.add("post " + domID + " " + modeName(mode) + (key.empty() ? "" : " key=" + key) +
               (value.empty() ? "" : " " + value) + (extra.empty() ? "" : " " + extra));
  };
  m.getUrlParamsValue = [this](const std::string& key, const std::string& def) {
    const auto it = urlParams.find(key);
    return it == urlParams.end() ? def : it->second;
  };
  m.getExcel = [this](const std::string& workName, const std::string& domID) -> std::shared_ptr<TPageModelGrid> {
    // Only the unnamed work area and "document_table" yield the grid. The unique_ptr keeps
    // ownership, so what is handed out must not be used after the fixture is gone.
    return hasGrid && workName.empty() && domID == "document_table" ? borrowedGrid(grid.get()) : nullptr;
  };
  m.curExcel = [this]() -> std::shared_ptr<TPageModelGrid> { return hasGrid ? borrowedGrid(grid.get()) : nullptr; };
  m.edit.isShowing = [this] {
    std::lock_guard<std::mutex> g(overlayLock);
    return editShowing;
  };
  m.edit.getText = [this] {
    std::lock_guard<std::mutex> g(overlayLock);
    return editText;
  };
  m.edit.isEditingExcelCell = [this](int32_t row, int32_t col) {
    std::lock_guard<std::mutex> g(overlayLock);
    return editShowing && row == editRow && col == editCol;
  };
  // Takes overlayLock itself, so it must be called without that lock. The closures below copy it
  // because this local is gone once SetUp returns. With editNo at 2, edit 2 is named "edit" and
  // edit 1 "edit 1"; number 0 is always "edit 0", even when no edit runs.
  const auto editName = [this](uint64_t edit) {
    std::lock_guard<std::mutex> g(overlayLock);
    return edit != 0 && edit == editNo ? std::string("edit") : "edit " + std::to_string(edit);
  };
  m.edit.runningEdit = [this] {
    std::lock_guard<std::mutex> g(overlayLock);
    return editNo;
  };
  m.edit.setVclText = [this, editName](uint64_t edit, const std::string& text) {
    events.add(editName(edit) + " text=" + text);
  };
  m.picker.showing = [this](std::string& vclID) {
    std::lock_guard<std::mutex> g(overlayLock);
    // The id is written in both cases, so a closed picker clears whatever the caller had in it.
    vclID = pickerOn ? "document_table_excel_cell" : "";
    return pickerOn;
  };
  m.picker.getShowIndexValue = [this](int32_t& id, std::string& text) {
    std::lock_guard<std::mutex> g(overlayLock);
    id = pickerId;
    text = pickerText;
    // Both outputs are filled even when the answer is false; only the result tells whether an item
    // is highlighted.
    return pickerOn && pickerId != 0;
  };
  m.edit.loseFocus = [this, editName](uint64_t edit) { events.add(editName(edit) + " loseFocus"); };
  m.picker.hide = [this] { events.add("picker hide"); };

  TCachePageHooks hooks;
  hooks.getStorage = [this](const std::string& key) {
    std::lock_guard<std::mutex> g(storageLock);
    const auto it = storage.find(key);
    return it == storage.end() ? std::string() : it->second;
  };
  // Tells a key stored with an empty value from a missing one, which getStorage cannot, as it
  // returns "" for both.
  hooks.keyExistInStorage = [this](const std::string& key) {
    std::lock_guard<std::mutex> g(storageLock);
    return storage.count(key) > 0;
  };
  hooks.setStorage = [this](const std::string& key, const std::string& value, bool) {
    std::lock_guard<std::mutex> g(storageLock);
    storage[key] = value;
  };
  setCachePageHooks(hooks);
  NetHooks().addOneToast = [this](const std::string& text, int32_t classify, int32_t time) {
    events.add("toast " + text + " " + std::to_string(classify) + " " + std::to_string(time));
  };
}

void VoucherWorkerTest::TearDown() {
  // The worker goes first, while the hooks, the tree and the pools it uses still exist. The
  // globals then follow in the reverse order of their creation, and the base, with its engine,
  // comes last.
  worker.reset();
  NetHooks().addOneToast = nullptr;
  ResetPageModelHooks();
  FinalizeAtferEventList();
  g_domTree.Finalize();
  g_cPool.Finalize();
  delete g_htmlPool;
  g_htmlPool = nullptr;
  appClosing = false;
  VoucherBookTest::TearDown();
}

void VoucherWorkerTest::publishPage() {
  static const std::pair<const char*, const char*> kElements[] = {
      {"doucment_body", "div"},  {"sn_box", "div"},         {"d_sn_1", "input"},       {"d_sn_2", "input"},
      {"d_date", "input"},       {"d_tick_count", "input"}, {"d_tick_no", "input"},    {"d_tick_time", "input"},
      {"d_goods_unit", "div"},   {"d_goods_price", "input"}, {"d_goods_num", "input"}, {"d_department", "input"},
      {"d_person", "input"},     {"d_supplier", "input"},   {"d_coustomer", "input"},  {"d_cash_item_id", "input"},
      {"d_sign_approve", "div"}, {"d_sign_reconcile", "div"}, {"d_sign_record", "div"}, {"d_sign_cashier", "div"},
      {"d_sign_enter", "div"},   {"d_total_big", "div"},    {"d_total_J", "div"},      {"d_total_D", "div"},
      {"d_lable_1", "div"},      {"d_lable_2", "div"},      {"d_lable_3", "div"},      {"d_lable_4", "div"},
      {"d_lable_5", "div"},      {"d_lable_6", "div"},      {"document_table", "excel"},
      {"d_number", "div"},       {"d_asset_name", "input"}, {"d_depreciation_years", "input"},
      {"d_fa_ledger", "input"},  {"d_dim_7", "input"},      {"d_view_pzz", "input"}};
  for (const auto& [id, label] : kElements) {
    PTDom d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = id;
    d->base.LabelName = label;
    // The id is set before this call, which is given only the node's index.
    g_domTree.updateDict(d->FTreeNodeIndex);
  }
  // One snapshot after the loop publishes all the elements together.
  g_domTree.TakeSnapshot();
}

void VoucherWorkerTest::makeWorker(TDocumentTHreadOptions options) {
  // A second call replaces the worker; the new one is constructed before the old one is destroyed.
  worker = std::make_unique<TDocumentTHread>(options);
}

void VoucherWorkerTest::pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    // The cache runs before the worker, so a command the worker queues in one round is carried out
    // at the start of the next. A request and its answer therefore span two rounds, and a test
    // that needs a single batch calls worker->run() instead.
    engine->runCommand();
    if (worker) worker->run();
  }
}

// Changes only the tree and its snapshot: no event is recorded and the worker is not told, so the
// test reports the edit itself. After picking "5" with "销售部" in d_department, an edit of
// department with that text gives the line department 5.
void VoucherWorkerTest::pick(const std::string& domID, const std::string& ids, const std::string& text) {
  if (PTDom d = g_domTree.findDomInTree(domID)) {
    d->base.FInputValueComboboxListItemIDs = ids;
    d->base.FInputValue = text;
  }
  g_domTree.TakeSnapshot();
}

std::string VoucherWorkerTest::display(const std::string& domID) {
  const PTDom d = g_domTree.findDomInTree(domID);
  return d ? d->drawStyle.FDisplay : std::string();
}

void VoucherWorkerTest::userValue(const std::string& key, const std::string& value) {
  engine->UserSetValue(key, value);
}

std::vector<std::string> VoucherWorkerTest::take(const std::string& prefix) {
  std::vector<std::string> out;
  // The whole list is drained, and events without the prefix are lost to later calls. With "grid
  // rows 8" and "input d_goods_num=6.00" recorded, take("input") returns the second and discards
  // the first. An empty prefix matches every event.
  for (std::string& e : events.take())
    if (e.rfind(prefix, 0) == 0) out.push_back(std::move(e));
  return out;
}
