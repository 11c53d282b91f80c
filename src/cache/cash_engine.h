#pragma once
// TCashData: the one engine of the client data cache. It holds the 117 scene slots, the open
// book and year, the plug-in data branches, the post-back queue and the pending server
// answers. Callers on any thread append commands; the engine's worker thread runs them in its
// tick (every 50 ms after the previous tick ended) together with its periodic duties.
//
// One instance lives at a time; g_cashData names it while it lives. Its owner creates it after
// the worker-thread manager and frees it after the manager has stopped the worker (a tick that
// still runs is waited for; later ticks and late server replies do nothing).
//
// Lock order: a slot's FLock first; inside it the slot's business lock, the post lock
// FPostToServerDataLock and the fetch locks; FPlusBranchLock after a fixed slot's lock and
// before a branch's own lock. No slot lock is taken while the post lock is held.
// FCommandListLock is held only to link or detach records; no worker runs under it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cache/cash_types.h"
#include "cache/cash_view_hooks.h"
#include "cache/scene_slot.h"
#include "foundation/threadsafe.h"

// The logged-in user and the book being entered or open: 0 when none. Read on every thread.
extern std::atomic<int32_t> g_user;
extern std::atomic<int32_t> g_shop;

class TCashData;
// The engine while it lives.
extern std::atomic<TCashData*> g_cashData;

class TEngineGate;

class TCashData {
 public:
  // registerWorker false leaves the worker unregistered: tests then call cashWorkerTick.
  explicit TCashData(bool registerWorker = true);
  ~TCashData();
  TCashData(const TCashData&) = delete;
  TCashData& operator=(const TCashData&) = delete;

  // The documents-and-views object, or none for the neutral answers (see cash_view_hooks.h).
  // The object must outlive its installation.
  void setViewHooks(TCashViewHooks* hooks);
  TCashViewHooks& views();

  // ---- open book and slots ----
  std::atomic<int32_t> FShopID{0};
  std::atomic<uint16_t> FYear{0};
  std::atomic<bool> FBookCacheLoading{false};
  std::atomic<int32_t> FShopSingleUser{-1};
  std::array<TCashSceneData, kCashSceneCount> FDictIndex;
  // The engine's own slot of a scene; scenes outside 0..116 give none.
  TCashSceneData* sceneSlot(int32_t scene);

  std::recursive_mutex FPlusBranchLock;
  std::unordered_map<std::string, std::shared_ptr<TCashSceneData>> FPlusBranch;
  std::weak_ptr<TCashSceneData> FActivePlusCid;

  // ---- book entry (written and read on the worker) ----
  bool FEnterBookWaiting = false;
  int32_t FEnterBookShopId = 0;
  uint16_t FEnterBookYear = 0;
  uint64_t FEnterBookTick = 0;
  int32_t FShopInitGen = 0;
  bool FShopInitBusy = false;
  int32_t FShopInitOkShop = 0;
  uint16_t FShopInitOkYear = 0;
  int32_t FShopInitPageShop = 0;
  uint16_t FShopInitPageYear = 0;
  int32_t FShopInitWaitShop = 0;
  uint16_t FShopInitWaitYear = 0;
  bool FShopInitWaitNotify = false;
  uint64_t FShopInitStartedTick = 0;
  uint64_t FShopInitLogTick = 0;
  std::atomic<bool> FAcCodeIndexSynced{false};

  // ---- post-back queue (guarded by FPostToServerDataLock, 60 s, spin threshold 10) ----
  std::vector<TCashDataNode*> FPool_CashDataNode;
  TCashDataNode* FPostToServerData = nullptr;
  TCashDataNode* FPostToServerDataLast = nullptr;
  TThreadSafe<Byte> FPostToServerDataLock;
  int32_t FPostToServerDataLogRef = 0;

  // ---- pending server answers and fetch waiters ----
  std::vector<TGetServerCashDataCallBack> FGetServerCallBack;
  std::recursive_mutex FGetServerCallBackLock;
  int32_t FGetServerRef = 0;
  std::recursive_mutex FFetchWaitLock;
  std::unordered_map<std::string, std::vector<TGetCashDataPro>> FFetchWaiters;

  // ---- command list (any thread) ----
  void pushCashCommandText(TCashDataCommandType kind, const std::string& text);
  void pushCashCommandNoCallback(TCashDataCommandType kind, const std::vector<std::string>& values);
  void pushCashCommand(TCashDataCommandType kind, const std::vector<std::string>& values, TGetCashDataPro callback);
  void pushCashCommandSaveCallback(TCashDataCommandType kind, const std::vector<std::string>& values,
                                   TSaveClientDataPro callback);
  // Test seams: records free for reuse; the values of the queued commands, head first.
  size_t commandPoolSize();
  std::vector<TCommandValue> queuedCommandValues();

  // ---- worker ----
  // Takes the whole list and runs it; then the collected save callbacks, in order.
  void runCommand();
  void cashWorkerTick();
  // True on the thread that runs the worker tick.
  bool isCashWorkerThread() const;

  // ---- look-ups (any thread; lock says whether the slot's lock is taken here) ----
  uint16_t getSceneYear(TCashSceneStyle scene);
  std::vector<TCashDataNode> getIndexList(TCashSceneStyle scene);
  int32_t getIndexByID(int32_t scene, int32_t id, bool lock);
  TCashDataNode getCashIndexExByID(int32_t scene, int32_t id, bool lock);
  TCashDataNode getCashIndexExByIDYear(int32_t scene, int32_t id, uint16_t ayear, bool lock);
  TCashDataNode getCashIndexExBySN(int32_t scene, uint64_t sn, bool lock);
  TCashDataNode getCashIndexExByText(int32_t scene, const std::string& text, bool lock);
  TCashDataNode getCashIndexExByExt(int32_t scene, const std::string& extName, const std::string& findvalue,
                                    bool lock);
  TCashDataNode getCashIndexExByKeyValue(int32_t scene, const std::string& key, const std::string& value, bool lock);

  // ---- child rows and fetches (worker) ----
  void runGetSourceDataChildInLink(const TCashDataCommand& command);
  // Delivers the rows of the ids (every live row for none) to the callback. Rows are served
  // as memory holds them: reading data texts from the slot files or the server is not built.
  void getSourceDataInCommandList(TCashSceneStyle scene, const std::vector<int32_t>& ids,
                                  const TGetCashDataPro& callback, uint16_t year, const std::string& queryMemo,
                                  const std::string& queryCode, const std::string& waterKey);

  // ---- index packets (worker) ----
  bool mergeIndexRow(int32_t packetShop, uint16_t packetYear, TCashSceneData* slot, const std::string& indexText,
                     bool lock);

  // ---- post-back queue ----
  void addOnePostDataToList(const TCashDataNode& row);
  void postNewDataToServer();
  void retryCashSync();
  void abandonCashSync();
  void dequeuePostDataBySn(uint64_t sn);
  bool removePostDataBySn(uint64_t sn);  // caller holds the post lock
  std::string postQueueStatusText();     // caller holds the post lock
  // The request prefix of an entry: the shared query, naming the entry's own book and year
  // when they are not the open ones.
  std::string postRequestPrefix(const TCashDataNode& entry);

  // ---- local edits ----
  void updateClientEditDataToCash(TCashSceneStyle scene, uint8_t option, const std::string& value, bool isOnlyLevel,
                                  TSaveClientDataPro callback);
  bool runUpdateClientEditDataToCashInLink(int32_t scene, uint8_t option, const std::string& value, bool isOnlyLevel,
                                           bool isLastData);
  int32_t getSceneNewID(TCashSceneStyle scene, bool uselock);
  void deleteOneData(TCashSceneStyle scene, int32_t deleteID);

  // ---- JSON outputs (any thread) ----
  std::string CashDataAsJsonString(TCashSceneStyle scene, const std::string& value);
  std::string CashPlusPackAsJsonString(const std::string& value);
  std::string CashIndexDataAsJsonArrayString(TCashSceneStyle scene, bool haveIsStop, const std::string& where,
                                             int32_t comboFilter);

  // The plug-in data branch of a water key, created when missing; none while branches are not
  // built.
  std::shared_ptr<TCashSceneData> ensurePlusBranch(TCashSceneStyle scene, const std::string& waterKey, int32_t shop,
                                                   uint16_t year);

 private:
  void setUpSlot(int32_t scene);
  TCashDataCommand* takeCashCommand();  // FCommandListLock held
  void returnCashCommand(TCashDataCommand* command);  // FCommandListLock held
  void appendCommand(TCashDataCommandType kind, const std::vector<std::string>& values, TGetCashDataPro getData,
                     TSaveClientDataPro saveData);
  void dispatch(TCashDataCommand& command, std::vector<TcallBackList_savetocash>& saves);
  void tickBookEntryWaitLog();
  void tickIdleReport();
  TCashDataNode* takePostNode();
  void returnPostNode(TCashDataNode* node);
  void onPostReply(TCashDataNode* node, uint64_t sn, const std::string& reply, bool success);
  void setSlotRowFlagsBySn(int32_t scene, uint64_t sn, uint16_t flags);
  TCashDataNode* firstRefusedEntry();  // post lock held
  void logUserChoice(const char* observation, const char* choice, const char* operation, uint64_t sn);
  void applyEditBody(TCashSceneData& slot, TCashDataNode& row, std::string& V, const std::string& value,
                     const std::string& title);
  void refreshTreeSort(TCashSceneData& slot, TCashSceneStyle scene);

  TCashViewHooks FNeutralViews{*this};
  std::atomic<TCashViewHooks*> FViews{nullptr};
  std::shared_ptr<TEngineGate> FGate;
  std::atomic<std::thread::id> FWorkerThread{};

  TCashDataCommand* FCommandList = nullptr;
  TCashDataCommand* FCommandListLast = nullptr;
  std::vector<TCashDataCommand*> FCommandPool;
  std::mutex FCommandListLock;
};

// ---- row helpers shared across the cache ----

// Whether the row meets the where text ("&"-joined conditions key operator value).
bool cashRowMatchWhere(const TCashSceneData* slot, const TCashDataNode& row, const std::string& where);
// The ids of a parent's direct children in a "tree_sort" text; empty when the parent has no
// entry or no children.
std::vector<int32_t> treeSortChildIds(const std::string& treeSort, int32_t parentId);
// The client serial number an edit text brings; its "E" fields are taken out of rest.
uint64_t editRowClientSn(const std::string& value, std::string& rest);
// Gives a row without client serial number a new one (registered in the slot when given).
uint64_t ensureRowClientSn(TCashDataNode& row, TCashSceneData* slot, const std::string& reason);
// Sets the row's client update key to now, or one above it; a pending delete keeps its key.
void touchClientUpdatedAt(TCashDataNode* row);
// An observation line of the post-back queue (channel "同步落库观察").
void logSyncObservation(const std::string& text);
