/*
 * Surrounds a real cache engine with fakes, so a test can drive it step by step and see what it
 * asked for. Server calls and page calls go through process-wide hooks that the fakes install when
 * built and remove when destroyed; the views fake is handed to the engine as a raw pointer. A test
 * fills slots with put or openBook, queues edits and runs them with a tick, then reads the
 * recorded calls, notes and saves. Server replies arrive only when the test fires them with
 * succeed or fail.
 */
#include "engine_fixture.h"

#include <algorithm>

#include "cache/scene_store.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/time_sn.h"

TRecordingServer::TRecordingServer() {
  TCacheServerCalls calls;
  // The installed functions capture this object, so it must stay alive until its destructor
  // replaces them. A refused call returns false and is not recorded, so indexes count accepted
  // calls only.
  calls.ajax = [this](const std::string& name, const std::string& data, TCacheReplyPro success, TCacheReplyPro error,
                      bool markAnswered) {
    std::lock_guard lock(FLock);
    if (!accept) return false;
    FCalls.push_back({name, data, std::move(success), std::move(error), markAnswered});
    return true;
  };
  calls.isConnected = [this] { return connected; };
  setCacheServerCalls(std::move(calls));
}

TRecordingServer::~TRecordingServer() { setCacheServerCalls({}); }

std::vector<TRecordingServer::TCall> TRecordingServer::calls() {
  std::lock_guard lock(FLock);
  return FCalls;
}

TRecordingServer::TCall TRecordingServer::call(size_t i) {
  std::lock_guard lock(FLock);
  return FCalls.at(i);
}

size_t TRecordingServer::count() {
  std::lock_guard lock(FLock);
  return FCalls.size();
}

void TRecordingServer::clear() {
  std::lock_guard lock(FLock);
  FCalls.clear();
}

void TRecordingServer::succeed(size_t i, const std::string& reply) {
  TCacheReplyPro handler;
  {
    std::lock_guard lock(FLock);
    handler = FCalls.at(i).success;
  }
  // Runs on a copy, outside the lock: a handler may cause another server call, and recording that
  // call takes the same non-recursive mutex. The entry stays recorded, so a test can fire it
  // again.
  if (handler) handler(reply);
}

void TRecordingServer::fail(size_t i, const std::string& reply) {
  TCacheReplyPro handler;
  {
    std::lock_guard lock(FLock);
    handler = FCalls.at(i).error;
  }
  if (handler) handler(reply);
}

TPageCalls::TPageCalls() {
  setCachePageCallHook([this](const std::string& name, const std::vector<std::string>& args) {
    std::lock_guard lock(FLock);
    FCalls.emplace_back(name, args);
  });
}

TPageCalls::~TPageCalls() { setCachePageCallHook(nullptr); }

std::vector<std::pair<std::string, std::vector<std::string>>> TPageCalls::calls() {
  std::lock_guard lock(FLock);
  return FCalls;
}

void TFakeViews::setBuinessValue(TCashSceneStyle scene, const std::string& key, const std::string& value) {
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  std::lock_guard lock(slot->FBuinessListLock);
  for (TCashDataBinuess& b : slot->FBuinessList)
    if (b.data.key == key) {
      b.data.value = value;
      return;
    }
  TCashDataBinuess& b = slot->FBuinessList.emplace_back();
  b.data.key = key;
  b.data.value = value;
}

bool TFakeViews::getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value, bool create) {
  // The list lock is released before the tree is built, because setBuinessValue takes it again. A
  // stored value counts as found even when empty; only "tree_sort" can be created on demand.
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  {
    std::lock_guard lock(slot->FBuinessListLock);
    for (const TCashDataBinuess& b : slot->FBuinessList)
      if (b.data.key == key) {
        value = b.data.value;
        return true;
      }
  }
  value.clear();
  if (!create || key != "tree_sort") return false;
  std::lock_guard rows(slot->FLock);
  // sortSceneTree locks the rows again on this thread, so this relies on a re-entrant lock. An
  // empty tree is not stored, and a later call tries again.
  if (!sortSceneTree(*slot, 0, value)) return false;
  setBuinessValue(scene, key, value);
  return true;
}

// Writes "id,index,level,code,children" per live row, joined by semicolons and ordered by code,
// ties in list order. With id 5 (code 01.01, level 2, parent 3) at index 0 and id 3 (code 01,
// level 1) at index 1, the text is "3,1,1,01,1;5,0,2,01.01,0". Deleted or dropped rows are neither
// listed nor counted as children.
bool TFakeViews::sortSceneTree(TCashSceneData& slot, int32_t, std::string& text) {
  std::lock_guard rows(slot.FLock);
  std::vector<size_t> order;
  for (size_t i = 0; i < slot.FDataList.size(); ++i)
    if (!(slot.FDataList[i].d.base.flag & (cdf_ClientDeleted | cdf_ServerDropped))) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return slot.FDataList[a].strValue.level_code < slot.FDataList[b].strValue.level_code;
  });
  text.clear();
  for (size_t i : order) {
    const TCashDataNode& row = slot.FDataList[i];
    int children = 0;
    for (size_t j : order) children += slot.FDataList[j].d.level.parent_id == row.d.base.id;
    if (!text.empty()) text += ';';
    text += std::to_string(row.d.base.id) + "," + std::to_string(i) + "," + std::to_string(row.d.level.level) + "," +
            row.strValue.level_code + "," + std::to_string(children);
  }
  return !text.empty();
}

bool TFakeViews::acCodeSiblingTitleExists(int32_t parentId, const std::string& title, int32_t excludedId,
                                          int32_t& foundId) {
  foundId = 0;
  for (const auto& [parent, t, id] : takenTitles)
    if (parent == parentId && t == title && id != excludedId) {
      foundId = id;
      return true;
    }
  return false;
}

void TFakeViews::runQueryDocumentMainInLink(const std::string& where, int32_t, int32_t, int32_t,
                                            const TGetCashDataPro& callback) {
  // Noted before onQuery runs, so the query is on record even if onQuery throws; in that case the
  // callback is not called. Otherwise it gets an empty result.
  note("query " + where);
  if (onQuery) onQuery(where);
  if (callback) callback({}, 0, "");
}

namespace {
std::string fieldName(const std::string& name) {
  std::string n = asciiLowerCase(TrimBlanks(name));
  // Lets a caller pass a label such as "Title:" and still reach the field "title".
  if (!n.empty() && n.back() == ':') n.pop_back();
  return n;
}
}  // namespace

std::string TFakeViews::getKeyValue(TCashSceneStyle scene, const std::string& keyField, const std::string& keyValue,
                                    const std::string& valueField) {
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  if (!slot) return {};
  const std::string key = fieldName(keyField), value = fieldName(valueField);
  std::lock_guard lock(slot->FLock);
  const TSceneSlotView* view = slot->view();
  // Ids go through the slot's index, and text that is no number looks up id 0. Other keys scan the
  // rows and the first match wins; no match gives an empty string.
  if (key == "id" || key == "i") {
    const TCashDataNode* row = slot->getCachIndex(TextToInt32Def(keyValue, 0), false);
    return row ? getCashNodeFieldValue(view, *row, value) : std::string();
  }
  for (const TCashDataNode& row : slot->FDataList)
    if (getCashNodeFieldValue(view, row, key) == keyValue) return getCashNodeFieldValue(view, row, value);
  return {};
}

std::string TFakeViews::userSoftRowField(const TCashDataNode& row, const std::string& key) {
  return getCashNodeFieldValue(FEngine.sceneSlot(cs_user_soft)->view(), row, key);
}

void TFakeViews::note(const std::string& what) {
  if (!recordSteps) return;
  std::lock_guard lock(FLock);
  FNotes.push_back(what);
}

std::vector<std::string> TFakeViews::notes() {
  std::lock_guard lock(FLock);
  return FNotes;
}

void TFakeViews::clearNotes() {
  std::lock_guard lock(FLock);
  FNotes.clear();
}

void CacheEngineTest::SetUp() {
  saved.clear();
  resetSwitches();
  ResetTimeSnForTest();
  clock = std::make_unique<TFakeClock>();
  log = std::make_unique<TLogCapture>();
  server = std::make_unique<TRecordingServer>();
  pages = std::make_unique<TPageCalls>();
  // Built after the clock and the recording fakes, so the engine finds them in place from its
  // start; the views come later because they need the engine.
  engine = std::make_unique<TCashData>(false);
  views = std::make_unique<TFakeViews>(*engine);
  engine->setViewHooks(views.get());
}

void CacheEngineTest::TearDown() {
  // The engine goes first, while the views it points to and the hooks it calls still exist. The
  // globals are zeroed because they would carry over into the next test.
  engine.reset();
  views.reset();
  pages.reset();
  server.reset();
  log.reset();
  clock.reset();
  g_user = 0;
  g_shop = 0;
}

TCashDataNode& CacheEngineTest::put(TCashSceneStyle scene, int32_t id, uint64_t sn, const std::string& text,
                                    const std::string& code, int32_t parent, int32_t level) {
  TCashSceneData& s = slot(scene);
  std::lock_guard lock(s.FLock);
  TCashDataNode& row = s.appendRow(id);
  row.d.base.sn = sn;
  row.strValue.fetch_text = text;
  row.strValue.level_code = code;
  row.d.level.parent_id = parent;
  row.d.level.level = level;
  // Points the id at the newest row if a test puts the same id twice. A serial number of 0 means
  // none and is not registered, so such rows don't overwrite each other's entry.
  s.FDictID[id] = row.index;
  if (sn) s.FDictSn[sn] = row.index;
  return row;
}

void CacheEngineTest::edit(TCashSceneStyle scene, uint8_t option, const std::string& text, bool onlyLevel) {
  engine->updateClientEditDataToCash(scene, option, text, onlyLevel,
                                     [this](int32_t id, uint8_t opt, const std::string& t) {
                                       // The option is a uint8_t, which to_string promotes to int:
                                       // option 1 on id 5 gives "5|1|" and the text, not a raw
                                       // character.
                                       saved.push_back(std::to_string(id) + "|" + std::to_string(opt) + "|" + t);
                                     });
}

std::vector<TCashDataNode> CacheEngineTest::queue() {
  std::vector<TCashDataNode> out;
  // Held for the whole walk, so the linked list can't change between one entry and the next.
  TSpinLockGuard lock(engine->FPostToServerDataLock);
  for (TCashDataNode* e = engine->FPostToServerData; e; e = e->next) out.push_back(*e);
  return out;
}

void CacheEngineTest::openBook(int32_t shop, uint16_t year) {
  engine->FShopID = shop;
  engine->FYear = year;
  g_shop = shop;
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    int32_t tierShop = 0;
    uint16_t tierYear = 0;
    // A slot gets the shop and year of its scene's tier, which need not be the ones passed in.
    cashSceneTier(s, shop, year, tierShop, tierYear);
    TCashSceneData& slot = *engine->sceneSlot(s);
    std::lock_guard lock(slot.FLock);
    slot.setBookYear(tierShop, tierYear);
  }
}

std::vector<std::string> CacheEngineTest::pageCalls() {
  std::vector<std::string> out;
  for (const auto& [name, args] : pages->calls()) {
    std::string text = name + "(";
    // The comma goes before each argument but the first: two arguments give "Name(a,b)", none give
    // "Name()".
    for (size_t i = 0; i < args.size(); ++i) text += (i ? "," : "") + args[i];
    out.push_back(text + ")");
  }
  return out;
}
