/*
 * Runs the cache engine: it sets up one slot per scene, queues commands from callers and executes
 * them in batches on a worker tick. The push methods append text values and callbacks to a linked
 * list under FCommandListLock; runCommand takes the whole list, dispatch turns a record into an
 * engine or view call, and answerSaves reports edits after writing the waited ones through. The
 * rest of the tick saves, posts to the server and checks timeouts. The constructor connects the
 * engine to other subsystems through hooks, which the destructor removes after the exit save.
 */
#include "cache/cash_engine.h"

#include <algorithm>
#include <stdexcept>

#include "cache/cache_text.h"
#include "cache/engine_gate.h"
#include "cache/row_readers.h"
#include "cache/settings.h"
#include "cache/disk/disk_read.h"
#include "net/net_hooks.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/thread_manager.h"

// Atomics outside the engine, so the currentUserId and currentShopId hooks can read them from any
// thread without passing through the engine's gate. Constructing an engine resets both numbers to
// 0.
std::atomic<int32_t> g_user{0};
std::atomic<int32_t> g_shop{0};
std::atomic<TCashData*> g_cashData{nullptr};

thread_local TEngineGate* TEngineGate::tHeld = nullptr;

namespace {

constexpr const char* kThreadChannel = "线程管理";

// Indexed by the numeric value of the command, so the order must follow the command type's
// numbering. The table has 20 names; a kind of 20 or more is logged by number, as in cdct_20.
const char* const kCommandNames[] = {
    "cdct_none",          "cdct_setShopAndYear",           "cdct_postUpdateKey",           "cdct_LiteSync",
    "cdct_updateClientEditDataToCash", "cdct_getSourceData", "cdct_getSourceDataChild",    "cdct_ClearIndexData",
    "cdct_loadCashData",  "cdct_prepareReportViewYear",    "cdct_clearReportViewYear",     "cdct_extractDocumentQueryFenlu",
    "cdct_ensureDocumentQueryMonth", "cdct_queryDocumentFenlu", "cdct_queryDocumentMain",  "cdct_afterShopInit",
    "cdct_netUp",         "cdct_netDown",                  "cdct_requestDocumentIndexPage", "cdct_newBookCreated"};

// Client-ext names given to the slots at construction, passed whole to setExtName.
std::string_view clientExtNamesOf(int32_t scene) {
  // Some lists have a blank after a comma. The text is handed on unchanged, so splitting and any
  // trimming are up to setExtName. A scene without an entry gets an empty list.
  switch (scene) {
    case cs_user_actions: return "key,json";
    case cs_ac_model: return "info";
    case cs_user: return "password";
    case cs_shop_user: return "user_id,shop_id,date,ismanage,yd";
    case cs_plus_soft: return "status, sign,file_path,setinfonum, show";
    case cs_user_soft: return "user_id,soft_id,endtime";
    case cs_base_config: return "key,value";
    case cs_menu_list: return "icon,htmlname,sort";
    case cs_person: return "info";
    case cs_config_data: return "key,value";
    case cs_ac_code_type: return "header,fx";
    case cs_ac_huobi: return "is_default";
    case cs_ac_account_item:
    case cs_conf_department:
    case cs_conf_custom:
    case cs_conf_supplier: return "type";
    case cs_ac_docment_draft: return "info,istrue";
    case cs_ac_code: return "code_type,title_full,fx";
    case cs_ac_beginbalance: return "code_id,code_sn";
    case cs_ac_document_type: return "pzz";
    case cs_ac_document_main: return "month, document_pzzid, document_no, status, other";
    case cs_ac_over: return "month,status,manual_fa_dep";
    case cs_ac_subledger:
    case cs_ac_generalledger: return "ac_code_id,jie,dai,month,ac_code";
    case cs_plus_table_data: return "month,day,plus_id,functionmd5";
    case cs_ac_period_end_summary: return "code_id,code_text";
    case cs_ac_period_end_cashflow: return "flow_id,flow_code";
    case cs_fa_ledger: return "plus_id";
    case cs_fa_ledger_year: return "ledger_id,year,code1602_ok,expense_ok";
    case cs_fa_ledger_mv: return "ledger_id,year,month,mv_type";
    default: return "";
  }
}

int32_t intValue(const std::string& text, int32_t def) { return TextToInt32Def(text, def); }

// A piece that cannot be read becomes 0 instead of being dropped, so positions are kept: "5,,7"
// gives 5, 0, 7. An empty text gives an empty list.
std::vector<int32_t> idList(const std::string& text) {
  std::vector<int32_t> ids;
  for (const std::string& piece : splitPlainText(text, ',')) ids.push_back(intValue(piece, 0));
  return ids;
}

// Calls f on every record of a linked list; f may recycle the record it is given.
template <typename T, typename F>
void forEachLinked(T* head, F f) {
  for (T* item = head; item;) {
    // Read before f runs, because recycling a record clears its next pointer and would otherwise
    // end the walk after the first item.
    T* next = item->next;
    f(item);
    item = next;
  }
}

// Runs one duty of a pass; a failure is logged and the pass goes on.
template <typename F>
void guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    WriteLog(std::string("TCashData.") + what + " 错误 ERROR:" + e.what(), kThreadChannel, 2);
  } catch (...) {
    WriteLog(std::string("TCashData.") + what + " 错误 ERROR:未知异常", kThreadChannel, 2);
  }
}

}  // namespace

std::string cashCommandName(uint8_t kind) {
  if (kind < std::size(kCommandNames)) return kCommandNames[kind];
  return "cdct_" + std::to_string(kind);
}

// Also drops the callbacks, which releases whatever they captured; a pooled record must not keep a
// caller's objects alive. Since next is reset too, a record must be out of its list, or its
// successor already remembered, before this is called.
void TCashDataCommand::clear() {
  command = cdct_none;
  for (std::string& v : value) v.clear();
  callback_base = nullptr;
  callback_getData = nullptr;
  callback_savedata = nullptr;
  callback_written = nullptr;
  next = nullptr;
}

// ---- construction and destruction -----------------------------------------------------------

TCashData::TCashData(bool registerWorker) : FGate(std::make_shared<TEngineGate>(this)) {
  g_user = 0;
  g_shop = 0;
  FShopSingleUser = -1;
  // The schema has to be loaded before the slots are set up: setUpSlot looks up each scene's table
  // in g_database to decide whether the scene has index data only.
  LoadDatabaseSchema();
  FPostToServerDataLock.Initialize(60, 10);
  for (int32_t i = 0; i < kCashSceneCount; ++i) setUpSlot(i);
  FPostToServerDataLogRef = 0;

  // Captures the engine itself and hands out the slot's current view, so the destructor has to
  // uninstall it. Scenes beyond the dictionary give null.
  setEngineSlotHook([this](uint16_t scene) -> const TSceneSlotView* {
    return scene < kCashSceneCount ? FDictIndex[scene].view() : nullptr;
  });
  NetHooks().currentUserId = [] { return g_user.load(); };
  NetHooks().currentShopId = [] { return g_shop.load(); };
  {
    // The hooks hold the gate weakly, so a copy of a hook that outlives the engine does not keep
    // the gate alive. Each result is initialised before the gate is tried; when the engine cannot
    // be reached the caller gets an empty text or false, and the hooks without a result do
    // nothing.
    std::weak_ptr<TEngineGate> gate = FGate;
    NetHooks().shopValue = [gate](const std::string& key) {
      std::string value;
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { value = engine.ShopValue(key); });
      return value;
    };
    NetHooks().userValue = [gate](const std::string& key) {
      std::string value;
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { value = engine.UserValue(key); });
      return value;
    };
    NetHooks().replaceConfigPlaceholders = [gate](std::string& text) {
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { replaceConfigPlaceholdersOf(engine, text); });
    };
    NetHooks().sceneVersionUpdate = [gate](const std::string& data) {
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { engine.serverSendClientSceneVersionUpdateInfo(data); });
    };
    NetHooks().setShopSingleUser = [gate](int32_t value) {
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { engine.setShopSingleUser(value); });
    };
    NetHooks().isShopSingleUser = [gate] {
      bool single = false;
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { single = engine.isShopSingleUser(); });
      return single;
    };
    NetHooks().userName = [gate](int32_t user) {
      std::string name;
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { name = engine.UesrName(user); });
      return name;
    };
    NetHooks().requestShopRow = [gate](int32_t shop) {
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { engine.fillShopFromRow(shop); });
    };
  }
  CashDiskSetTrace([](const std::string& line) { WriteLog(line, "cdd磁盘", 2); });
  // Published after the slots and hooks are in place, so code that finds the engine through this
  // pointer sees it set up. The worker is registered later still, because its first tick may start
  // at once on another thread.
  g_cashData = this;

  if (registerWorker)
    if (TVekThreadManager* manager = GlobalThreadManager.load()) {
      std::weak_ptr<TEngineGate> gate = FGate;
      manager->Thread(
          [gate] {
            if (auto g = gate.lock()) g->run([](TCashData& engine) { engine.cashWorkerTick(); });
          },
          "?", 50);
    }
}

// Gives a scene its fixed properties. Marker scenes stop after the basic initialisation, and
// unknown scenes get an empty table name and count as index-only; the remaining steps apply to
// scenes with a real table.
void TCashData::setUpSlot(int32_t i) {
  TCashSceneData& slot = FDictIndex[size_t(i)];
  slot.initData();
  slot.setSceneIndex(i);
  const auto scene = TCashSceneStyle(i);
  if (isMarkerScene(scene)) return;
  if (isUnknownScene(scene)) {
    slot.FTableName.clear();
    slot.FOnlyIndexData = true;
    return;
  }
  slot.FDataType = scene == cs_base_config ? cdt_json : cdt_formatstring;
  if (scene == cs_user || scene == cs_shop_user || scene == cs_base_config || scene == cs_menu_list) {
    slot.FOnlyIndexData = true;
  } else {
    // Index 0 means that no table was found, and the upper bound protects the access to Tables. A
    // scene is index-only when its table has a name but no data select fields; without a table the
    // flag stays false.
    uint8_t ix = g_database.getTableIndex(scene);
    const TDovTable* table = ix > 0 && ix < g_database.Tables.size() ? &g_database.Tables[ix] : nullptr;
    slot.FOnlyIndexData = table && !table->Name.empty() && table->FDataSelectField.empty();
  }
  slot.setExtName(clientExtNamesOf(i));
  slot.FTableName = getSceneTableName(scene);
  // The first matching test wins, so a scene accepted by isGlSimpleScene gets type 2 whatever its
  // number. Otherwise 42 gives 2, 70 gives 3, and 58 or 86 lies outside both ranges and gives 1.
  if ((i >= 30 && i <= 57) || isGlSimpleScene(scene)) slot.FTableType = 2;
  else if (i >= 60 && i <= 85) slot.FTableType = 3;
  else slot.FTableType = 1;
}

TCashData::~TCashData() {
  // The gate is closed before anything is saved or freed, since the hooks and the worker enter the
  // engine through it. The save comes next, while the slots and queues are still intact.
  FGate->close();
  saveAtExit();
  // Cleared just when it still points here, so destroying this engine does not unpublish another
  // one that has taken its place.
  if (g_cashData.load() == this) g_cashData = nullptr;
  setEngineSlotHook(nullptr);
  NetHooks().currentUserId = nullptr;
  NetHooks().currentShopId = nullptr;
  NetHooks().shopValue = nullptr;
  NetHooks().userValue = nullptr;
  NetHooks().replaceConfigPlaceholders = nullptr;
  NetHooks().sceneVersionUpdate = nullptr;
  NetHooks().setShopSingleUser = nullptr;
  NetHooks().isShopSingleUser = nullptr;
  NetHooks().userName = nullptr;
  NetHooks().requestShopRow = nullptr;

  {
    std::lock_guard lock(FPlusBranchLock);
    FPlusBranch.clear();
    FActivePlusCid.reset();
  }
  views().freePendingCallbacks();
  {
    std::lock_guard lock(FCommandListLock);
    // Queued commands are dropped without being run. They first go back to the pool, so that the
    // single loop over the pool deletes both queued and idle records.
    forEachLinked(FCommandList, [this](TCashDataCommand* c) { returnCashCommand(c); });
    FCommandList = FCommandListLast = nullptr;
    for (TCashDataCommand* c : FCommandPool) delete c;
    FCommandPool.clear();
  }
  {
    TSpinLockGuard post(FPostToServerDataLock);
    // The guard can fail to get the lock, so Held must be tested; without the lock the post list
    // and its node pool are not touched.
    if (post.Held()) {
      forEachLinked(FPostToServerData, [this](TCashDataNode* n) { returnPostNode(n); });
      FPostToServerData = FPostToServerDataLast = nullptr;
      for (TCashDataNode* n : FPool_CashDataNode) delete n;
      FPool_CashDataNode.clear();
    }
  }
  views().freePendingCallbacks();
  {
    std::lock_guard lock(FGetServerCallBackLock);
    FGetServerCallBack.clear();
  }
  {
    std::lock_guard lock(FFetchWaitLock);
    FFetchWaiters.clear();
  }
  views().clearDocumentQueryCache();
  views().clearCreateStash();
  views().runClearReportViewYearInLink();
}

void TCashData::setViewHooks(TCashViewHooks* hooks) { FViews.store(hooks); }

// Falls back to FNeutralViews when no hooks are set, so callers can use the result without a null
// test. The pointer is loaded once, which keeps the test and the use on the same object.
TCashViewHooks& TCashData::views() {
  TCashViewHooks* hooks = FViews.load();
  return hooks ? *hooks : FNeutralViews;
}

TCashSceneData* TCashData::sceneSlot(int32_t scene) {
  return scene >= 0 && scene < kCashSceneCount ? &FDictIndex[size_t(scene)] : nullptr;
}

// ---- command list -----------------------------------------------------------------------------

TCashDataCommand* TCashData::takeCashCommand() {
  // The pool has no lock of its own: the caller must hold FCommandListLock, here as well as in
  // returnCashCommand. Clearing on the way out guarantees empty values and callbacks for the next
  // user.
  TCashDataCommand* c;
  if (FCommandPool.empty()) {
    c = new TCashDataCommand;
  } else {
    c = FCommandPool.back();
    FCommandPool.pop_back();
  }
  c->clear();
  return c;
}

void TCashData::returnCashCommand(TCashDataCommand* command) {
  command->clear();
  FCommandPool.push_back(command);
}

void TCashData::appendCommand(TCashDataCommandType kind, const std::vector<std::string>& values,
                              TGetCashDataPro getData, TSaveClientDataPro saveData, TEditWrittenPro written) {
  // Values beyond the record's fixed array are dropped, and places not supplied stay empty, which
  // dispatch reads as its defaults. The record is filled and linked under one lock, so the worker
  // cannot take a half-filled command.
  std::lock_guard lock(FCommandListLock);
  TCashDataCommand* c = takeCashCommand();
  c->command = kind;
  for (size_t i = 0; i < values.size() && i < c->value.size(); ++i) c->value[i] = values[i];
  c->callback_getData = std::move(getData);
  c->callback_savedata = std::move(saveData);
  c->callback_written = std::move(written);
  if (!FCommandList) FCommandList = c;
  else FCommandListLast->next = c;
  FCommandListLast = c;
}

void TCashData::pushCashCommandText(TCashDataCommandType kind, const std::string& text) {
  appendCommand(kind, {text}, nullptr, nullptr);
}

void TCashData::pushCashCommandNoCallback(TCashDataCommandType kind, const std::vector<std::string>& values) {
  appendCommand(kind, values, nullptr, nullptr);
}

void TCashData::pushCashCommand(TCashDataCommandType kind, const std::vector<std::string>& values,
                                TGetCashDataPro callback) {
  appendCommand(kind, values, std::move(callback), nullptr);
}

void TCashData::pushCashCommandSaveCallback(TCashDataCommandType kind, const std::vector<std::string>& values,
                                            TSaveClientDataPro callback, TEditWrittenPro written) {
  appendCommand(kind, values, nullptr, std::move(callback), std::move(written));
}

size_t TCashData::commandPoolSize() {
  std::lock_guard lock(FCommandListLock);
  return FCommandPool.size();
}

std::vector<TCashDataCommandType> TCashData::queuedCommandTypes() {
  std::lock_guard lock(FCommandListLock);
  std::vector<TCashDataCommandType> kinds;
  for (const TCashDataCommand* c = FCommandList; c; c = c->next) kinds.push_back(c->command);
  return kinds;
}

std::vector<TCommandValue> TCashData::queuedCommandValues() {
  std::lock_guard lock(FCommandListLock);
  std::vector<TCommandValue> values;
  for (const TCashDataCommand* c = FCommandList; c; c = c->next) values.push_back(c->value);
  return values;
}

// ---- the worker -------------------------------------------------------------------------------

void TCashData::runCommand() {
  TCashDataCommand* head;
  {
    // Detaches the whole list and runs it unlocked, so other threads can keep queueing and a
    // command may queue further ones. Those land in the new list and run on the next call, which
    // keeps one batch finite.
    std::lock_guard lock(FCommandListLock);
    head = FCommandList;
    FCommandList = FCommandListLast = nullptr;
  }
  std::vector<TcallBackList_savetocash> saves;
  TCashDataCommand* ran = nullptr;  // records of this run, cleared, back to the pool at the end
  forEachLinked(head, [&](TCashDataCommand* c) {
    // A waited edit is settled before its slot may be emptied: taken back after a switch, it
    // would find its row gone and the switch would have found it unwritten.
    if (c->command == cdct_setShopAndYear || c->command == cdct_ClearIndexData) answerSaves(saves);
    // A failing command loses only itself: its callback is not collected, the rest still run.
    const size_t collected = saves.size();
    try {
      dispatch(*c, saves);
    } catch (const std::exception& e) {
      saves.resize(collected);
      WriteLog("TCashData.runCommand " + cashCommandName(c->command) + " 错误 ERROR:" + e.what(), kThreadChannel, 2);
    } catch (...) {
      saves.resize(collected);
      WriteLog("TCashData.runCommand " + cashCommandName(c->command) + " 错误 ERROR:未知异常", kThreadChannel, 2);
    }
    // A caller waiting for its edit to be on disk is answered whatever became of it.
    if (c->callback_written && saves.size() == collected) saves.emplace_back().pro_written = std::move(c->callback_written);
    // Clearing here destroys the callbacks before FCommandListLock is taken for returning the
    // records, so the cleanup of captured objects does not run under that lock. The records are
    // chained in reverse order, which does not matter for a pool.
    c->clear();
    c->next = ran;
    ran = c;
  });
  {
    std::lock_guard lock(FCommandListLock);
    forEachLinked(ran, [this](TCashDataCommand* c) { returnCashCommand(c); });
  }
  answerSaves(saves);
}

void TCashData::answerSaves(std::vector<TcallBackList_savetocash>& saves) {
  // Edits whose callers wait on the disk are written through before anyone is answered: the
  // periodic save would leave them in memory for another half second or more.
  TEditWritten written;
  // Both conditions count: an edit that was not applied has nothing to write, and one without
  // pro_written can wait for the periodic save. One write-through then serves every waited edit in
  // the batch.
  const bool waited = std::any_of(saves.begin(), saves.end(), [](const TcallBackList_savetocash& s) {
    return s.pro_written && s.applied;
  });
  if (waited) guarded("writeEditsThrough", [&] { written = writeEditsThrough(); });
  for (TcallBackList_savetocash& s : saves) {
    // Each caller gets its own copy of the shared result, because the row check below may change
    // the outcome for a single edit. An edit that was not applied starts from the default result
    // and is not taken back.
    TEditWritten one = s.applied ? written : TEditWritten();
    one.applied = s.applied;
    if (s.applied && s.pro_written && !written.durable && s.before) {
      // Judged by the edit's own row: another store's failure does not undo an edit on disk.
      bool onDisk = false;
      guarded("waitedEditWritten", [&] { onDisk = waitedEditWritten(*s.before); });
      if (onDisk) {
        one.durable = true;
        one.diskFull = false;
        one.failure.clear();
      } else {
        guarded("takeBackWaitedEdit", [&] { takeBackWaitedEdit(*s.before); });
        s.pro_save = nullptr;  // its caller hears of the failure, not of a success
      }
    }
    // The save callback runs before the written callback of the same edit. Each is guarded
    // separately, so an exception in one caller's code does not keep the others from being
    // answered.
    if (s.pro_save) guarded("runCommand callback", [&] { s.pro_save(s.arrint[0], uint8_t(s.arrint[1]), s.arrstr[0]); });
    if (s.pro_written) guarded("runCommand callback", [&] { s.pro_written(one); });
  }
  // runCommand may answer a batch early, ahead of a shop switch or an index clear, and again at
  // its end; emptying the list keeps callbacks from running twice.
  saves.clear();
}

void TCashData::dispatch(TCashDataCommand& c, std::vector<TcallBackList_savetocash>& saves) {
  // Parameters travel as texts whose meaning depends on the command; a number that cannot be read
  // takes the default given beside it. The matching push call and the positions read here must be
  // changed together.
  const TCommandValue& v = c.value;
  switch (c.command) {
    case cdct_updateClientEditDataToCash: {
      WriteLog("?? cdct_updateClientEditDataToCash ?", "?", 2);
      const uint8_t option = uint8_t(intValue(v[1], 0));
      std::shared_ptr<TWaitedEditBefore> before;
      // Must be captured before the edit runs, as the edit changes the row that a failed disk
      // write would have to restore. It is skipped when nobody waits for the disk.
      if (c.callback_written) before = waitedEditBefore(intValue(v[0], 0), v[2]);
      // When this returns false nothing is collected; runCommand notices that saves did not grow
      // and answers a waiting caller with applied false, while the save callback is not called.
      if (runUpdateClientEditDataToCashInLink(intValue(v[0], 0), option, v[2], v[3] == "1",
                                              bool(c.callback_savedata))) {
        WriteLog("runUpdateClientEditDataToCashInLink?г??", "?", 2);
        if (c.callback_savedata || c.callback_written) {
          TcallBackList_savetocash& s = saves.emplace_back();
          s.pro_save = c.callback_savedata;
          s.pro_written = std::move(c.callback_written);
          s.applied = true;
          s.before = std::move(before);
          s.arrint[0] = rowFieldInt(v[2], "I", 0);
          s.arrint[1] = option;
          s.arrstr[0] = v[2];
        }
      }
      break;
    }
    case cdct_getSourceData: {
      WriteLog("TCashData.runCommand  cdct_getSourceData", "??", 2);
      const int32_t scene = intValue(v[0], 0);
      // Checked before the cast, because scene numbers index the slot dictionary. A caller with a
      // callback still gets an empty reply, so it is not left waiting.
      if (scene < 0 || scene >= kCashSceneCount) {
        if (c.callback_getData) c.callback_getData({}, 0, "");
        break;
      }
      getSourceDataInCommandList(TCashSceneStyle(scene), idList(v[1]), c.callback_getData,
                                 uint16_t(intValue(v[2], 0)), "", "", v[3]);
      break;
    }
    case cdct_getSourceDataChild:
      runGetSourceDataChildInLink(c);
      break;
    case cdct_setShopAndYear:
      runSetShopAndYearInLink(intValue(v[0], 0), uint16_t(intValue(v[1], 0)));
      break;
    case cdct_LiteSync:
      LiteSyncCashData(v[0]);
      break;
    case cdct_ClearIndexData: {
      // Both names must resolve: one unknown end would leave the range open, so the command is
      // logged and skipped instead of clearing a partial range.
      const int first = cashSceneByName(v[0]), last = cashSceneByName(v[1]);
      if (first < 0 || last < 0) {
        WriteLog("cdct_ClearIndexData unknown scene range " + v[0] + " " + v[1], "cdd磁盘", 2);
        break;
      }
      runClearIndexDataInLink(first, last);
      break;
    }
    case cdct_afterShopInit:
      // The values are not passed in their stored order: v[4] goes before the number in v[3]. A
      // missing v[2] counts as false here.
      runAfterShopInitInLink(intValue(v[0], 0), uint16_t(intValue(v[1], 0)), v[2] == "1", v[4], intValue(v[3], 0),
                             v[5]);
      break;
    case cdct_netUp:
      runNetUpInLink();
      break;
    case cdct_netDown:
      runNetDownInLink();
      break;
    case cdct_loadCashData:
      runLoadCashData(v[0], v[1]);
      break;
    case cdct_prepareReportViewYear:
      // Here a missing third value counts as true, since just the text 0 turns the flag off; this
      // is the reverse of the test against 1 in cdct_afterShopInit.
      views().runPrepareReportViewYearInLink(uint16_t(intValue(v[0], 0)), v[1], v[2] != "0");
      break;
    case cdct_clearReportViewYear:
      views().runClearReportViewYearInLink();
      break;
    case cdct_extractDocumentQueryFenlu:
      views().runExtractDocumentQueryFenluInLink(idList(v[0]), uint16_t(intValue(v[1], 0)));
      break;
    case cdct_ensureDocumentQueryMonth:
      views().runEnsureMonthExtractedInLink(uint16_t(intValue(v[0], 0)), uint8_t(intValue(v[1], 0)));
      break;
    case cdct_queryDocumentFenlu:
      views().runQueryDocumentFenluInLink(v[0], intValue(v[1], 1), intValue(v[2], 50), intValue(v[3], 0),
                                          c.callback_getData);
      break;
    case cdct_queryDocumentMain:
      views().runQueryDocumentMainInLink(v[0], intValue(v[1], 1), intValue(v[2], 50), intValue(v[3], 0),
                                         c.callback_getData);
      break;
    case cdct_requestDocumentIndexPage:
      views().askDocumentIndexPage(uint16_t(intValue(v[0], 0)), uint8_t(intValue(v[1], 0)), v[2],
                                   intValue(v[3], 50));
      break;
    case cdct_newBookCreated:
      views().runNewBookCreatedInLink(intValue(v[0], 0), uint16_t(intValue(v[1], 0)));
      break;
    default:  // cdct_none, cdct_postUpdateKey
      break;
  }
}

bool TCashData::isCashWorkerThread() const { return FWorkerThread.load() == std::this_thread::get_id(); }

// One pass of the worker. Commands run first, so their edits are in memory when the save and post
// steps follow in the same pass. Every duty is guarded separately: a failing save, for example,
// still lets the timeouts be checked.
void TCashData::cashWorkerTick() {
  // Recorded on each pass so that isCashWorkerThread follows the thread that ran the latest tick,
  // even if the ticks move to another thread.
  FWorkerThread = std::this_thread::get_id();
  // Taken once, so the duties below use the same view hooks for the whole pass even if
  // setViewHooks is called meanwhile; commands look them up afresh through views().
  TCashViewHooks& v = views();
  guarded("runCommand", [&] { runCommand(); });
  guarded("bookEntryWait", [&] { tickBookEntryWaitLog(); });
  guarded("runDiffScheduler", [&] { v.runDiffScheduler(); });
  guarded("saveDocCover", [&] { v.saveDocCover(); });
  guarded("saveCashScenes", [&] { saveCashScenes(false); });
  guarded("saveOverlaySlots", [&] { v.saveOverlaySlots(); });
  guarded("expireServerFetches", [&] { expireServerFetches(); });
  guarded("postNewDataToServer", [&] { postNewDataToServer(); });
  guarded("idleReport", [&] { tickIdleReport(); });
  guarded("enterBookTimeout", [&] {
    // A start tick of 0 means that no time was recorded, and the timeout is then skipped. With a
    // start at 1000 the first pass at 21000 or later forces the finish, 20 seconds after the wait
    // began.
    if (FEnterBookWaiting && FEnterBookTick != 0 && TickCount64() - FEnterBookTick >= 20000) tryFinishEnterBook(true);
  });
  guarded("checkReportTableFetchTimeout", [&] { v.checkReportTableFetchTimeout(); });
  guarded("checkWorkPeriodSnapRetryTimeout", [&] { v.checkWorkPeriodSnapRetryTimeout(); });
  guarded("tryFinishWorkPeriodSnapRetry", [&] { v.tryFinishWorkPeriodSnapRetry(); });
  guarded("tryFinishWorkPeriodIndexWait", [&] { v.tryFinishWorkPeriodIndexWait(); });
  guarded("tryFinishReportTableFetch", [&] { v.tryFinishReportTableFetch(); });
  guarded("checkViewYearPrepareTimeout", [&] { v.checkViewYearPrepareTimeout(); });
  guarded("tryFinishViewYearPrepare", [&] { v.tryFinishViewYearPrepare(); });
}

void TCashData::tickBookEntryWaitLog() {
  if (!FShopInitBusy) return;
  const uint64_t now = TickCount64();
  // Limits the line to one per 5 seconds although the tick runs far more often: after a line at
  // 10000, a pass at 14999 is silent and one at 15000 writes again.
  if (now - FShopInitLogTick < 5000) return;
  FShopInitLogTick = now;
  WriteLog("switchdiag init.wait gen=" + std::to_string(FShopInitGen) + " shop=" + std::to_string(FShopInitWaitShop) +
               " year=" + std::to_string(FShopInitWaitYear) + " elapsedMs=" + std::to_string(now - FShopInitStartedTick) +
               " connected=" + (cacheIsClientConnected() ? "True" : "False"),
           "switchbook", 2);
}

void TCashData::tickIdleReport() {
  TSpinLockGuard post(FPostToServerDataLock);
  // Without the lock the report is skipped for this pass; it is just a diagnostic, and a later
  // tick tries again.
  if (!post.Held()) return;
  // Looks at the head of the post list alone; a rejected node further back is not reported until
  // it reaches the front.
  if (!FPostToServerData || !(FPostToServerData->d.base.flag & cdf_PostRejected)) return;
  const uint64_t now = TickCount64();
  if (now - FIdleReportTick.load() < 1000) return;
  // The time is stored before the log level is tested, so the one-second spacing also holds while
  // the line is suppressed.
  FIdleReportTick = now;
  if (LogLevel.load() >= 3)
    WriteLog("空闲CPU cache stillScan waitingUser sn=" + std::to_string(FPostToServerData->d.base.sn), "空闲CPU", 3);
}
