/*
 * Puts the draft on a prepared book and replaces its surroundings with recorders that a test can
 * read back. SetUp fills the book, installs the page and storage hooks and only then creates the
 * draft; TearDown goes the other way. A load runs from loadWith through the draft into the
 * recording server, whose stored callback the test answers by hand. Grid, events, storage and
 * server calls are each guarded by a mutex of their own, so helpers must not call one another
 * while holding the same one.
 */
#include "draft_fixture.h"

#include "balance/begin_text.h"
#include "cache/cache_hooks.h"
#include "cache/views/balance_stage.h"

// The "(" belongs to the prefix, so a name that is merely the beginning of a longer one does not
// match. The loop runs over a copy, outside the lock.
std::vector<std::string> TDraftEvents::named(const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& e : list())
    if (e.starts_with(name + "(")) out.push_back(e);
  return out;
}

// Each name gets one TFunction, made on first request and owned by the map. The pointer stays
// valid as long as the page lives, and repeated requests return the same one.
PTFunction TDraftPage::getOneFunction(const std::string& name) {
  std::lock_guard g(FLock);
  std::unique_ptr<TFunction>& f = FFunctions[name];
  if (!f) {
    f = std::make_unique<TFunction>();
    f->name = name;
  }
  return f.get();
}

void TDraftPage::callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) {
  std::string args;
  for (size_t i = 0; i < params.size(); ++i) args += (i ? "," : "") + params[i];
  FEvents.add(function->name + "(" + args + ")");
}

void TDraftGrid::SetExcelColComboboxList(const std::string& list, const std::string& field, int32_t) {
  std::lock_guard g(lock);
  bound.push_back(field + "=" + list);
}

// The "col " prefix keeps bindings by number apart from those by field name in the one shared
// list.
void TDraftGrid::SetExcelColComboboxList(const std::string& list, int32_t col, int32_t) {
  std::lock_guard g(lock);
  bound.push_back("col " + std::to_string(col) + "=" + list);
}

int32_t TDraftGrid::getLayuiDataListCount() {
  std::lock_guard g(lock);
  return int32_t(data.size());
}

bool TDraftGrid::getLayuiJsonFromDataListRow(int32_t index, json& row) {
  std::lock_guard g(lock);
  if (index < 0 || size_t(index) >= data.size()) return false;
  row = data[size_t(index)];
  return true;
}

void TDraftGrid::setLayuiJsonFromDataListRow(int32_t index, const json& row) {
  std::lock_guard g(lock);
  if (index >= 0 && size_t(index) < data.size()) data[size_t(index)] = row;
}

void TDraftGrid::appendLayuiDataRow(const json& row) {
  std::lock_guard g(lock);
  if (row.is_object()) data.push_back(row);
}

// With shown filled, index counts shown rows and is translated to a data index; with shown empty,
// both are the same. Entries of shown must lie within data, or at() throws.
bool TDraftGrid::getLayuiJsonFromShowListRow(int32_t index, json& row) {
  std::lock_guard g(lock);
  if (index < 0) return false;
  if (!shown.empty()) {
    if (size_t(index) >= shown.size()) return false;
    row = data.at(size_t(shown[size_t(index)]));
    return true;
  }
  if (size_t(index) >= data.size()) return false;
  row = data[size_t(index)];
  return true;
}

int32_t TDraftGrid::excelRowIndexToLayuiDataIndex(int32_t aRow) {
  std::lock_guard g(lock);
  // Sheet rows count from 1 and row 1 is the header, so row 2 is the first shown row. Anything
  // above it or past the end gives -1.
  const int32_t s = aRow - 2;
  if (s < 0) return -1;
  if (!shown.empty()) return size_t(s) < shown.size() ? shown[size_t(s)] : -1;
  return size_t(s) < data.size() ? s : -1;
}

void TDraftGrid::LayuiShowDataListSetToCellInfo(int32_t, bool) {
  std::lock_guard g(lock);
  ++refreshes;
}

TBeginDraftServer TDraftServer::seam() {
  TBeginDraftServer s;
  s.ajax = [this](const std::string& name, const std::string& data, std::function<void(const std::string&)> success,
                  std::function<void(const std::string&)> error) {
    std::lock_guard g(FLock);
    // A refused call is not recorded and its callbacks are dropped. An accepted one waits in
    // FCalls until the test runs success or error itself. The lambda holds this, so the server has
    // to outlive the draft.
    if (!accept) return false;
    FCalls.push_back({name, data, std::move(success), std::move(error)});
    return true;
  };
  s.queryParams = [] { return std::string("token=t&shop_id=1234"); };
  return s;
}

void DraftTest::SetUp() {
  ViewsTest::SetUp();
  openTheBook();
  voucherBook();
  balanceBook();
  page = std::make_shared<TDraftPage>(events);
  grid = std::make_shared<TDraftGrid>();
  // Hooks are global, so they are reset first to start without anything set by another test.
  ResetPageModelHooks();
  TPageModelHooks& m = g_pageModelHooks;
  m.hostExists = [this] { return hostExists; };
  m.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return page; };
  m.addOneJsEvent = [](TFunctionSystemName, std::vector<std::string>, TJsEventCallback callback, int32_t) {
    // The callback runs at once on the calling thread, so script events need no waiting in tests.
    if (callback) callback({});
  };
  m.getExcel = [this](const std::string& work, const std::string& domID) -> std::shared_ptr<TPageModelGrid> {
    if (domID != "excel") return nullptr;
    if (!work.empty() && work != "ac_blanace") return nullptr;
    // An empty work name means the current page, which is the pop-up's grid as soon as the page's
    // work differs from "ac_blanace".
    if (work.empty() && page->GetworkName() != "ac_blanace") return page->popupGrid;
    return grid;
  };
  TCachePageHooks hooks;
  hooks.getStorage = [this](const std::string& key) {
    std::lock_guard g(storageLock);
    const auto it = store.find(key);
    return it == store.end() ? std::string() : it->second;
  };
  hooks.setStorage = [this](const std::string& key, const std::string& value, bool persist) {
    std::lock_guard g(storageLock);
    // The suffix makes the persist flag visible to tests; getStorage returns it as part of the
    // value too.
    store[key] = value + (persist ? "" : " (session)");
  };
  setCachePageHooks(hooks);
  InstallBeginNewATextHook();
  draft = std::make_unique<TAcBeginDraft>();
  draft->setServerForTest(draftServer.seam());
  log->Clear();
}

void DraftTest::TearDown() {
  // The draft goes first, while the hooks it may still use are in place.
  draft.reset();
  setBeginNewATextHook(nullptr);
  ResetPageModelHooks();
  ViewsTest::TearDown();
}

void DraftTest::balanceBook() {
  accounts({{32, "160101", 2, 27, "设备", "|is_fixed_assets:1"}});
  indexRow(cs_ac_code_type, "I1|E7001|T资产|fx:1");
  indexRow(cs_conf_custom, "I31|E6231|T甲公司|type:1");
  indexRow(cs_conf_custom, "I32|E6232|T乙公司|type:1");
  indexRow(cs_conf_supplier, "I51|E6251|T供应商甲|type:1");
  indexRow(cs_conf_department, "I61|E6261|L1|P0|T财务部|type:0");
  indexRow(cs_conf_department, "I62|E6262|L2|P61|T会计组|type:0");
  indexRow(cs_conf_department, "I63|E6263|L1|P61|T张三|type:2");
  indexRow(cs_ac_account_item, "I7|E6107|L1|P0|T项目|type:0");
  indexRow(cs_ac_account_item, "I71|E6171|L2|P7|T华东项目|type:1");
  indexRow(cs_ac_account_item, "I72|E6172|L2|P7|T华南项目|type:1");
  indexRow(cs_ac_beginbalance, "I201|E8201|code_id:21|code_sn:5021");
  bodyOf(cs_ac_beginbalance, 201, "code_id:21|money_jie:10000|money_yu:10000");
  indexRow(cs_ac_beginbalance, "I202|E8202|code_id:25|code_sn:5025");
  // Account 25 gets 99999 here, but once its auxiliary lines are loaded their sum replaces it.
  // Account 21 uses the money_jie and money_yu names instead, which end up in slots 2 and 4.
  bodyOf(cs_ac_beginbalance, 202, "code_id:25|d2:99999");
  indexRow(cs_ac_beginbalance, "I203|E8203|code_id:23|code_sn:5023");
  bodyOf(cs_ac_beginbalance, 203, "code_id:23|d2:5000|e2:300");
}

void DraftTest::gridFromChart() {
  std::lock_guard g(grid->lock);
  grid->data.clear();
  for (const TCashDataNode& row : engine->getIndexList(cs_ac_code))
    grid->data.push_back(json{{"id", row.d.base.id},
                              {"code", row.strValue.level_code},
                              {"title", row.strValue.fetch_text},
                              {"parent_id", row.d.level.parent_id},
                              {"client_sn", std::to_string(row.d.base.sn)}});
}

// The server call to answer is recorded only after tick() has let the money answer through, so the
// order is fixed. If nothing was recorded, count() - 1 wraps around and at() throws.
void DraftTest::loadWith(const std::string& auxLines) {
  draft->Load();
  tick();
  draftServer.call(draftServer.count() - 1).success(auxLines);
}

int32_t DraftTest::rowOf(int32_t id) {
  std::lock_guard g(grid->lock);
  for (size_t i = 0; i < grid->data.size(); ++i)
    if (grid->data[i].value("id", 0) == id) return int32_t(i);
  return -1;
}

std::string DraftTest::cell(int32_t id, const char* key) {
  // rowOf takes the grid's lock itself and the mutex cannot be entered twice, so it has to run
  // before the guard below.
  const int32_t r = rowOf(id);
  std::lock_guard g(grid->lock);
  if (r < 0 || !grid->data[size_t(r)].contains(key)) return "<none>";
  const json& v = grid->data[size_t(r)][key];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Goes from account id to number to money row, and gives nullptr when the account or its row is
// missing. The pointer leads into FMoney, so read it before the draft changes again.
const TBeginDraftMoney* DraftTest::money(int32_t id) {
  const int32_t ci = draft->CodeIndexById(id);
  if (ci < 0) return nullptr;
  const int32_t mi = draft->MoneyIndexBySn(draft->FCodes[size_t(ci)].sn);
  return mi < 0 ? nullptr : &draft->FMoney[size_t(mi)];
}

std::string DraftTest::storage(const std::string& key) {
  std::lock_guard g(storageLock);
  const auto it = store.find(key);
  return it == store.end() ? std::string() : it->second;
}

void DraftTest::bookDates(const std::string& date) {
  indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:" + date + "|ismanage:1");
}
