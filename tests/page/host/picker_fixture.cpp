#include "picker_fixture.h"

#include "page/engine/list_manager.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "page/model/record_pools.h"
#include "platform/dom_cache.h"
#include "platform/font_ico_pictures.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"
#include "runtime/switches.h"
#include "script/script_records.h"

// An id that isn't listed in cellRegions gives a default-constructed region. Every listed id gets
// the same box, which is why tests expect a picker below it at top 100 + 30 = 130.
THtmlVcl TFakePickerGrid::getHtmlVcl(const std::string& id) {
  THtmlVcl v;
  for (const std::string& c : cellRegions)
    if (c == id) {
      v.ID = id;
      v.vclClassify = id.find("_toptool_") != std::string::npos ? hvc_toptool : hvc_excel_cell;
      v.domBase.ID = "grid1";
      v.domBase.LabelName = "excel";
      v.area.left = 100, v.area.top = 100, v.area.width = 120, v.area.height = 30;
    }
  return v;
}

// On false the caller's cell is left untouched. Using find rather than operator[] keeps a lookup
// from adding an empty column.
bool TFakePickerGrid::getlayuiCell(int32_t c, TLayuiCell& cell) {
  const auto it = columns.find(c);
  if (!layui || it == columns.end()) return false;
  cell = it->second;
  return true;
}

std::string TFakePickerGrid::getLayuiColComboboxButtonIcoStyle(int32_t c) {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.push_back("icoStyle " + std::to_string(c));
  return icoStyle;
}

void TFakePickerGrid::setCellValue(int32_t r, int32_t c, const std::string& value) {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.push_back("setCellValue " + std::to_string(r) + " " + std::to_string(c) + " " + value);
}

void TFakePickerGrid::TopToolIcoButtonClick(const std::string& itemVclID, const std::string& toolVclID) {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.push_back("TopToolIcoButtonClick " + itemVclID + " " + toolVclID);
}

std::vector<std::string> TFakePickerGrid::calls() {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

// Defined here because the header only forward-declares TFunction, and destroying the unique_ptr
// map needs the complete type.
TFakePickerPage::~TFakePickerPage() = default;

// The page keeps ownership. The pointer stays valid until addFunction replaces that name or the
// page is destroyed.
PTFunction TFakePickerPage::getOneFunction(const std::string& name) {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FFunctions.find(name);
  return it == FFunctions.end() ? nullptr : it->second.get();
}

// The function must not be null, as its name is read at once. The text is built before locking, so
// the mutex covers only the push; no parameters gives "name()".
void TFakePickerPage::callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) {
  std::string call = function->name + "(";
  for (size_t i = 0; i < params.size(); ++i) call += (i ? "," : "") + params[i];
  std::lock_guard<std::mutex> g(FLock);
  FCalls.push_back(call + ")");
}

void TFakePickerPage::addFunction(const std::string& name) {
  auto f = std::make_unique<TFunction>();
  f->name = name;
  std::lock_guard<std::mutex> g(FLock);
  FFunctions[name] = std::move(f);
}

std::vector<std::string> TFakePickerPage::calls() {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

void TFakePickerPage::clear() {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.clear();
}

void PickerTest::SetUpTestSuite() {
  // Runs once per suite, so the icon pictures are shared by its tests instead of being loaded for
  // each one.
  if (!g_fontIco) InitFontIcoPictures();
}
void PickerTest::TearDownTestSuite() { FinalizeFontIco(); }

void PickerTest::SetUp() {
  appClosing = false;
  setM9Enabled(1);
  g_cPool.init();
  g_domTree.init();
  InitAtferEventList();
  // The resets come before the hook assignments below, which they would otherwise wipe out.
  ResetPageModelHooks();
  ResetPageEngineHooks();
  initHitRegions();
  initDomCache();
  ListItemManager().init();
  initPicker();
  TPageModelHooks& m = g_pageModelHooks;
  m.hostExists = [] { return true; };
  m.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return FPage; };
  // Tests of menu flipping depend on this size: a menu 140 wide opened at x = 750 would pass 800,
  // so it opens at 750 - 140 = 610.
  m.surfaceWidth = [] { return 800.0f; };
  m.surfaceHeight = [] { return 600.0f; };
  // Commands are only stored, not carried out. A test that needs the effect applies it itself, for
  // example by filtering again with the command's query.
  m.addOneStyleChangeNode = [this](const TSytleChangeLink& c) {
    std::lock_guard<std::mutex> g(FLock);
    FPosted.push_back(c);
  };
  // FHasGrid is read on each call, so a test can remove the grid after setup.
  m.curExcel = [this]() -> std::shared_ptr<TPageModelGrid> { return borrowedGrid(FHasGrid ? &FGrid : nullptr); };
  m.getExcel = [this](const std::string&, const std::string& domID) -> std::shared_ptr<TPageModelGrid> {
    return borrowedGrid(FHasGrid && domID == "grid1" ? &FGrid : nullptr);
  };
  PageEngineHooks().input.editLoseFocus = [this] { ++FLoseFocus; };
  picker().FHooks.addAccountStatus = [this](TStyleAccountStatus s) { FStatus |= StatusBit(s); };
  picker().FHooks.accountStatus = [this] { return FStatus; };
  SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
    std::lock_guard<std::mutex> g(FLock);
    // Both views are copied into strings, since they need not outlive the call. Channel goes
    // first, the reverse of the parameter order.
    FLog.emplace_back(std::string(channel), std::string(text));
  });
}

void PickerTest::TearDown() {
  // The sink captures this fixture, so it has to be gone before the fixture is destroyed.
  SetLogSinkForTest(nullptr);
  finalizePicker();
  ListItemManager().Finalize();
  freeDomCache();
  freeHitRegions();
  ResetPageEngineHooks();
  ResetPageModelHooks();
  FinalizeAtferEventList();
  g_domTree.Finalize();
  g_cPool.Finalize();
  // Restores the switch for tests that turned it off.
  setM9Enabled(1);
}

PTDom PickerTest::addDom(const std::string& id, const std::string& tag) {
  PTDom d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = tag;
  // The id is assigned after the node is linked, so the dictionary is updated once it is known.
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

PTListItemInfoList PickerTest::makeList(const std::string& key, const std::string& json,
                                        const std::string& queryField) {
  return ListItemManager().updateListItem(key, json, 0, "", "", queryField);
}

// The show list holds indexes into the full list, so each is resolved to its item under the
// display-list guard. An unknown key gives an empty result.
std::vector<int32_t> PickerTest::shownIds(const std::string& key) {
  std::vector<int32_t> ids;
  PTListItemInfoList list = ListItemManager().findList(key);
  if (!list) return ids;
  TDisplayListGuard g = displayListGuard();
  for (int32_t i = 0; i < list->show.Count(); ++i)
    if (PTListItemInfo item = list->itemByIndex(list->show.GetItem(i))) ids.push_back(item->id);
  return ids;
}

THtmlVcl PickerTest::itemRegion(const std::string& domID, const std::string& key, int32_t id, THtmlVclClassify kind) {
  THtmlVcl v;
  v.vclClassify = kind;
  v.bigClassify = "picker";
  v.domBase.ID = domID;
  v.ID = domID + "_excellistitem_" + std::to_string(id);
  v.value[1] = std::to_string(id);
  PTListItemInfoList list = ListItemManager().findList(key);
  TDisplayListGuard g = displayListGuard();
  // If no item has the id, value[0] keeps its default while the region still carries the id. The
  // loop doesn't stop at a match, so the last of any duplicates wins.
  for (int32_t i = 0; list && i < list->list.Count(); ++i)
    if (PTListItemInfo item = list->itemByIndex(i); item && item->id == id) v.value[0] = item->data;
  return v;
}

// Can be called repeatedly: grid1 is added only if missing, and column 2 is rebound to the new
// list. FGrid.layui and FHasGrid are left as the test set them.
void PickerTest::openGridPicker(const std::string& listKey, bool onlySelectLeaf, const std::string& queryField) {
  if (!g_domTree.findDomInTree("grid1")) addDom("grid1", "excel");
  FGrid.cellRegions = {"grid1_cell_3_2"};
  TPageModelGrid::TLayuiCell cell;
  cell.field = listKey;
  cell.onlySelectLeaf = onlySelectLeaf;
  cell.query_field = queryField;
  FGrid.columns[2] = cell;
  picker().layuiEnableComboboxInLink("grid1", "grid1_cell_3_2", 2, po_input, "", -1, -1);
}

std::vector<TSytleChangeLink> PickerTest::posted() {
  std::lock_guard<std::mutex> g(FLock);
  return FPosted;
}

void PickerTest::clearPosted() {
  std::lock_guard<std::mutex> g(FLock);
  FPosted.clear();
}

std::vector<std::string> PickerTest::logOn(const std::string& channel) {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> out;
  for (const auto& [c, text] : FLog)
    if (c == channel) out.push_back(text);
  return out;
}

void PickerTest::clearLog() {
  std::lock_guard<std::mutex> g(FLock);
  FLog.clear();
}

std::string generatedTreeJson(int32_t n) {
  static const char* const kWords[] = {"银行存款",     "应收账款", "库存现金", "管理费用",   "主营业务收入",
                                       "应付职工薪酬", "固定资产", "短期借款", "其他应收款", "财务费用"};
  // Each top code yields 1 + 3 + 3 * 2 = 10 items, so n is rounded down to a multiple of ten with
  // a minimum of 10: 1000 gives 1000, 15 gives 10.
  const int32_t tops = std::max(n / 10, 1);
  std::string json = "[";
  int32_t id = 0;
  // Ids count up from 1 in depth-first order, so a parent's id is known before its children are
  // written. The first three items have codes 1000, 100001 and 10000101, with parents 0, 1 and 2.
  // Appending the id keeps texts distinct when words repeat.
  auto add = [&](int32_t level, const std::string& code, int32_t parent, int32_t word) {
    ++id;
    if (id > 1) json += ",";
    json += "{\"id\":" + std::to_string(id) + ",\"level\":" + std::to_string(level) + ",\"code\":\"" + code +
            "\",\"parent_id\":" + std::to_string(parent) + ",\"text\":\"" + kWords[word % 10] + std::to_string(id) +
            "\"}";
    return id;
  };
  for (int32_t t = 0; t < tops; ++t) {
    const std::string top = std::to_string(1000 + t);
    const int32_t topId = add(1, top, 0, t * 7);
    for (int32_t c = 1; c <= 3; ++c) {
      // The literal "0" pads the single digit to the two that each lower level takes under rule
      // "42".
      const std::string child = top + "0" + std::to_string(c);
      const int32_t childId = add(2, child, topId, t + c);
      for (int32_t g = 1; g <= 2; ++g) add(3, child + "0" + std::to_string(g), childId, t * 3 + g);
    }
  }
  return json + "]";
}
