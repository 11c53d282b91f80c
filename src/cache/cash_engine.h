#pragma once
// TCashData: the one engine of the client data cache. It holds the 117 scene slots, the open
// book and year, the plug-in data branches, the post-back queue and the pending server
// answers. Callers on any thread append commands; the engine's worker thread runs them in its
// tick (every 50 ms after the previous tick ended) together with its periodic duties.
//
// One instance lives at a time; g_cashData names it while it lives. Its owner creates it after
// the worker-thread manager and frees it after the manager has stopped the worker (a tick that
// still runs is waited for; later ticks and late server replies do nothing). Going, it first
// applies the edits still queued (their callbacks released uncalled), drops the other commands
// and writes every dirty slot, branch, overlay and coverage.
//
// Lock order: a slot's FLock first; inside it the slot's business lock, the post lock
// FPostToServerDataLock and the fetch locks; FPlusBranchLock after a fixed slot's lock and
// before a branch's own lock. No slot lock is taken while the post lock is held.
// FCommandListLock is held only to link or detach records; no worker runs under it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cache/cash_types.h"
#include "cache/cash_view_hooks.h"
#include "cache/scene_slot.h"
#include "cache/voucher_keys.h"
#include "foundation/threadsafe.h"

// The logged-in user and the book being entered or open: 0 when none. Read on every thread.
extern std::atomic<int32_t> g_user;
extern std::atomic<int32_t> g_shop;

class TCashData;
// The engine while it lives.
extern std::atomic<TCashData*> g_cashData;
// One field of a row by key, as the live-row walk hands it out.
using TLiveRowField = std::function<std::string(std::string_view key)>;

class TEngineGate;
class TMemoryStream;

// A developer-console copy of a plug-in data branch.
struct TPlusDebugRow {
  int32_t id = 0;
  std::string text;
  std::string code;
};
struct TPlusDebugBranch {
  int32_t scene = 0;
  std::string water;
  uint64_t updateKey = 0;
  std::vector<TPlusDebugRow> rows;
};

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
  std::weak_ptr<TCashSceneData> FActivePlusCid;  // guarded by FPlusBranchLock

  // ---- book entry (written and read on the worker) ----
  bool FEnterBookWaiting = false;
  int32_t FEnterBookShopId = 0;
  uint16_t FEnterBookYear = 0;
  uint64_t FEnterBookTick = 0;
  std::atomic<int32_t> FShopInitGen{0};  // also read by the handshake's reply handlers
  bool FShopInitBusy = false;
  int32_t FShopInitOkShop = 0;
  uint16_t FShopInitOkYear = 0;
  int32_t FShopInitPageShop = 0;
  uint16_t FShopInitPageYear = 0;
  int32_t FShopInitWaitShop = 0;
  uint16_t FShopInitWaitYear = 0;
  bool FShopInitWaitNotify = false;
  // The user-level scenes' diff could not be sent (no connection yet): asked again at net-up (worker).
  bool FUserLevelDiffUnsent = false;
  uint64_t FShopInitStartedTick = 0;
  uint64_t FShopInitLogTick = 0;
  std::atomic<uint64_t> FIdleReportTick{0};  // per engine: one engine's report must not silence another's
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

  // ---- the server's versions of refused edits, and vouchers changed (FServerVersionLock) ----
  struct TServerVersion {
    uint64_t key = 0;
    std::string item;
  };
  std::mutex FServerVersionLock;
  std::map<std::pair<int32_t, int32_t>, TServerVersion> FServerVersions;  // (scene, id)
  std::vector<std::pair<int32_t, bool>> FChangedVouchers;                  // (id, by the user's choice)

  // ---- command list (any thread) ----
  void pushCashCommandText(TCashDataCommandType kind, const std::string& text);
  void pushCashCommandNoCallback(TCashDataCommandType kind, const std::vector<std::string>& values);
  void pushCashCommand(TCashDataCommandType kind, const std::vector<std::string>& values, TGetCashDataPro callback);
  void pushCashCommandSaveCallback(TCashDataCommandType kind, const std::vector<std::string>& values,
                                   TSaveClientDataPro callback, TEditWrittenPro written = nullptr);
  // Test seams: records free for reuse; the kinds and values of the queued commands, head first.
  size_t commandPoolSize();
  std::vector<TCashDataCommandType> queuedCommandTypes();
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

  // ---- child rows and row fetches ----
  // Queues a fetch of the rows of the ids (every live row for none); the callback gets copies
  // on the worker thread once their data is present: from memory, the slot file or the
  // server ("cash\getSourceData", answered by keyed "(data)" packets). Any thread.
  void getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback,
                     uint16_t ayear, const std::string& plusWater);
  void getSourceDataChild(TCashSceneStyle scene, int32_t id, TGetCashDataPro callback);
  void runGetSourceDataChildInLink(const TCashDataCommand& command);
  // The worker side of a fetch; the voucher query cache passes a memo and a code text.
  void getSourceDataInCommandList(TCashSceneStyle scene, const std::vector<int32_t>& ids,
                                  const TGetCashDataPro& callback, uint16_t year, const std::string& queryMemo,
                                  const std::string& queryCode, const std::string& waterKey);
  // Delivers the rows of a keyed "(data)" packet to its waiting fetch (packet slot lock held).
  void collectKeyedFetchRows(const std::string& key, const std::vector<TCashDataNode>& rows, bool isLast);
  bool rowFetchPending(TCashDataNode& row);
  bool serverFetchAsks(int32_t scene, int32_t id);  // a fetch in flight asked for the row
  void markRowFetching(TCashDataNode& row);
  void clearRowFetching(TCashDataNode& row);
  static std::string fetchWaitKey(int32_t scene, int32_t id);
  void addFetchWaiter(int32_t scene, int32_t id, TGetCashDataPro callback);
  void resolveFetchWaiters(int32_t scene, int32_t id, const std::vector<TCashDataNode>& rows, int32_t code,
                           const std::string& message);
  // Registers a fetch waiting for the server; the key as decimal text, "" without callback.
  std::string registerServerFetch(TGetCashDataPro callback, const std::vector<TCashDataNode>& rows, bool finalOnly,
                                  int32_t scene, const std::vector<int32_t>& askedIds);
  // Answers and drops the fetches registered more than 90000 ms ago (worker tick).
  void expireServerFetches();
  // Releases, uncalled, the closures of the pending server answers and of the fetch waiters.
  void releasePendingFetches();

  // ---- sync packets, acknowledgements and write-back (worker) ----
  bool mergeIndexRow(int32_t packetShop, uint16_t packetYear, TCashSceneData* slot, const std::string& indexText,
                     bool lock);
  // Applies one sync packet.
  void LiteSyncCashData(const std::string& text);
  // The server announced a changed scene: its differences are asked for when they concern us.
  void requestDirtySceneDiff(int32_t shop, int32_t year, int32_t scene, uint64_t updateKey);
  // Asks the scene's rows changed after `since`, whatever the slot's own update key.
  void requestSceneDiffSince(int32_t shop, int32_t year, int32_t scene, uint64_t since);
  // Writes a voucher header acknowledgement back into the work year's cs_ac_document_main.
  void updateCashData_DocumentMain(const std::string& value);

  // ---- post-back queue ----
  void addOnePostDataToList(const TCashDataNode& row);
  void postNewDataToServer();
  void retryCashSync();
  void abandonCashSync();
  // Whether the server refused the row's post and it waits for the user's choice.
  bool postRefusedFor(int32_t scene, int32_t id);
  // A verification of the voucher row waits in the post queue: an edit queued now would take
  // its place, and the server would keep the checks the verification was to change.
  bool verificationQueued(int32_t voucherId);
  // The server's newer version of a row whose refused edit waits for the user: a copy of the
  // local row holding the server's text and key; id 0 when none has arrived. It is asked for
  // when the refusal comes, so the user sees it before choosing: 重试 then posts the edit on
  // top of it, 放弃 takes it into the row.
  TCashDataNode refusedRowServerVersion(int32_t scene, int32_t id);
  void dequeuePostDataBySn(uint64_t sn);
  bool removePostDataBySn(uint64_t sn);  // caller holds the post lock
  std::string postQueueStatusText();     // caller holds the post lock
  // The request prefix of an entry: the shared query, naming the entry's own book and year
  // when they are not the open ones.
  std::string postRequestPrefix(const TCashDataNode& entry);

  // ---- local edits ----
  // With written, the edit is written through to disk once applied and written says how that
  // went (see TEditWritten); it is called on the worker thread, after callback.
  void updateClientEditDataToCash(TCashSceneStyle scene, uint8_t option, const std::string& value, bool isOnlyLevel,
                                  TSaveClientDataPro callback, TEditWrittenPro written = nullptr);
  bool runUpdateClientEditDataToCashInLink(int32_t scene, uint8_t option, const std::string& value, bool isOnlyLevel,
                                           bool isLastData);
  int32_t getSceneNewID(TCashSceneStyle scene, bool uselock);
  void deleteOneData(TCashSceneStyle scene, int32_t deleteID);

  // ---- JSON outputs (any thread) ----
  std::string CashDataAsJsonString(TCashSceneStyle scene, const std::string& value);
  std::string CashPlusPackAsJsonString(const std::string& value);
  std::string CashIndexDataAsJsonArrayString(TCashSceneStyle scene, bool haveIsStop, const std::string& where,
                                             int32_t comboFilter);

  // ---- scene persistence and the local load (worker; the exit save on the destroying thread) ----
  // Writes the dirty slots and branches: a slot at most every 500 ms after its last change
  // and not before its retry time, both at once when forced.
  void saveCashScenes(bool ForceSave);
  // Writes at once every slot and branch holding a local edit queued for posting that is not
  // in its store yet; a failing store keeps its retry delay. False while one stays unwritten:
  // the post step then sends nothing, as the store would still post an older version after a
  // restart.
  bool saveUnpostedEdits();
  // Writes at once, past any settle or retry delay, every scene slot and plug-in branch holding
  // a local edit not in its store yet; the first failure is reported (durable false), and so is
  // an edit in a year slot that holds another year than the open one (it has no store).
  // Worker thread.
  TEditWritten writeEditsThrough();
  // Loads the scenes first..last from their stores and, with requestUpdate, asks the server
  // for their differences. A slot with unsaved or unsent content is left alone, and then no
  // request is made for the range.
  void _LoadLocalCashData(int32_t first, int32_t last, bool requestUpdate);
  void requestShopYearDifferentialUpdate();
  void queueUserLevelLoad();
  // Start of the book-entry measurement, set by the load while the profiling counters are on.
  uint64_t FEnterBookProfileTick = 0;

  // ---- login, book switch and connection state ----
  // The local data of a new login: the user-level slots cleared and, with no book open,
  // loaded again with their differences asked for. Any thread.
  void Login();
  // 1 account found and password matches, 2 password differs, 3 empty, missing or deleted.
  uint8_t userLogin(const std::string& name, const std::string& password);
  void clearLocalUserByAccount(const std::string& name);
  // Stores the logged-in user's row from a compact row text.
  void UpdateUserInfoToCash(const std::string& value);
  // Requests the switch of the open book and year; returns at once.
  void setShopAndYear(int32_t shop_id, uint16_t aYear);
  void runSetShopAndYearInLink(int32_t shop, uint16_t year);
  // The book-entry handshake ("shop\intoOnBook") and its answer (worker).
  void askShopInitThenDiff(int32_t shop, uint16_t year, bool notify);
  void queueAfterShopInit(int32_t shop, uint16_t year, int32_t generation, const std::string& mode,
                          const std::string& notify, const std::string& error);
  void runAfterShopInitInLink(int32_t shop, uint16_t year, bool notify, const std::string& mode, int32_t generation,
                              const std::string& error);
  void requestOpenBookDiff();
  // One "Cash\getDifferentialUpdate" for the scenes first..last: of the open book, or user-level
  // ones with no book open. Whether it was sent.
  bool requestSceneRangeDiff(int32_t first, int32_t last);
  // The connection events; any thread.
  void queueResumeAfterNetUp();
  void queueOnNetDown();
  void runNetUpInLink();
  void runNetDownInLink();
  bool dashboardContextReady(int32_t shopId, uint16_t ayear);
  // Entry of server pushes and answers for the cache (dispatch thread): only queues.
  void serverSendClientSceneVersionUpdateInfo(const std::string& msg);
  static std::string stampIndexTag(const std::string& text);
  void normalizeUserCurPeriod();
  // Rebuilds the left menu (the guarded global list) from menu rows.
  void updateMenuList(const std::vector<TCashDataNode>& rows);

  // ---- users, books and entering a book ----
  void updateUserCashDataFromServer(const std::string& name);
  void userIsGetDifferentialUpdateUser(const std::string& userName);
  // whole: every row of the user's book list, not only those changed since the newest held:
  // a sign-in takes the books' work periods from the server, whatever this client stored.
  void updateShopUserCashDataFromServer(bool whole = false);
  void updateUserShopListDataToLocalStorage(bool uselock);
  static void getShopUserYearDocInfo(const std::string& yd, uint16_t year, int32_t& lastUseYear, int32_t& docCount,
                                     int32_t& docCount1);
  uint8_t SetUserBookListDataByUserPublicCashBooList();
  std::string getBookYearJsonByShopID(int32_t shop_id, uint16_t year);
  std::string getUserShopSwitchListJson();
  void UserInBook(int32_t shop_id, uint16_t year);
  bool isShopSingleUser();
  void setShopSingleUser(int32_t v);
  std::string UesrName(int32_t user_id);
  std::string getUserLoginAccount(int32_t user_id);
  std::string manager(int32_t id, const std::string& key);
  // What manager() gives once the server answered, without asking it again: empty until then.
  std::string managerKnown(int32_t id, const std::string& key);
  void DocumentIndexCompile();
  void logShopUserState(const std::string& tag);
  // Empties the slots first..last; a slot with unsaved changes is written to its own store first.
  void runClearIndexDataInLink(int32_t first, int32_t last);
  void clearUserPublicScenes();
  void tryFinishEnterBook(bool force);

  // ---- plug-in data branches (see plus_branch.h) ----
  // The branch of (scene, water key, book, year), created and loaded when missing; none for an
  // empty or unsafe water key, a scene other than the two plug-in scenes or no book. The
  // caller's reference stays valid after a book switch has dropped the branch.
  std::shared_ptr<TCashSceneData> ensurePlusBranch(TCashSceneStyle scene, const std::string& waterKey, int32_t shop,
                                                   uint16_t year);
  std::shared_ptr<TCashSceneData> plusBranchForTable(const std::string& tableName, TCashSceneStyle& scene,
                                                     std::string& waterKey);
  bool findPlusTableMeta(const std::string& tableName, int32_t& level, std::string& waterKey);
  TCashDataNode plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id);
  TCashDataNode plusNodeById(TCashSceneData* branch, int32_t id);
  int32_t allocPlusId(TCashSceneData* branch);
  void appendPlusDiffRequest(std::string& postData, int32_t level);
  // Writes the dirty branches (every branch when forced); with unpostedOnly, at once those that
  // hold an unsaved edit queued for posting. False when one of those stays unwritten.
  bool savePlusBranches(bool ForceSave, bool unpostedOnly = false);
  // The plug-in part of writeEditsThrough: a failure is noted in out unless one is already.
  void writePlusEditsThrough(TEditWritten& out);
  // Writes at once the slots first..last (with plusBranches, the plug-in branches too) that
  // hold an edit the user was told is kept but that is not in its store; durable false with
  // the first failure while one stays unwritten. A slot with no store is passed over.
  TEditWritten writeUnwrittenEdits(int32_t first, int32_t last, bool plusBranches);
  void writeUnwrittenPlusEdits(TEditWritten& out);
  std::vector<TPlusDebugBranch> copyPlusDebugBranches();
  void clearPlusBranches();

  // ---- book, user and configuration settings (any thread) ----
  std::string ShopValue(const std::string& datakey);
  int32_t ShopInteger(const std::string& datakey);
  uint16_t ShopWord(const std::string& datakey);
  uint8_t ShopByte(const std::string& datakey);
  void ShopSetValue(const std::vector<std::string>& datakeyArray, const std::vector<std::string>& valueArray,
                    bool onlySaveToLocal);
  std::string UserValue(int32_t shop_id, const std::string& datakey);
  std::string UserValue(const std::string& datakey);
  int32_t UserInteger(int32_t shop_id, const std::string& datakey);
  int32_t UserInteger(const std::string& datakey);
  uint64_t UserUint64(const std::string& datakey);
  uint16_t UserWord(int32_t shop_id, const std::string& datakey);
  uint16_t UserWord(const std::string& datakey);
  uint8_t UserByte(int32_t shop_id, const std::string& datakey);
  uint8_t UserByte(const std::string& datakey);
  bool userBoolean(const std::string& datakey);
  void UserSetValue(int32_t shop_id, const std::vector<std::string>& datakey, const std::vector<std::string>& value);
  void UserSetValue(const std::vector<std::string>& datakey, const std::vector<std::string>& value);
  // The key text split at ","; an empty key text does nothing.
  void UserSetValue(const std::string& datakey, const std::vector<std::string>& value);
  // One key (not split) and one value.
  void UserSetValue(const std::string& datakey, const std::string& value);
  // The key text split at ","; the number in decimal is the only value.
  void UserSetValue(const std::string& datakey, uint64_t value);
  void UserSetValue(const std::string& datakey, int32_t value);
  void UserSetValue(const std::string& datakey, uint16_t value);
  void UserSetValue(const std::string& datakey, uint8_t value);
  void userUpdateHoistory(const std::string& url);
  std::string configValue(const std::string& key, const std::string& defaultvalue);
  int32_t configInteger(const std::string& key, int32_t defaultvalue);
  uint8_t configByte(const std::string& key, uint8_t defaultvalue);
  void configUseSimpleFaDep(std::string& value, bool& found);
  int32_t shopFaSimpleRetiredValue();

  // ---- scene counts, keys and child queries (any thread) ----
  int32_t ClientSN2Id(TCashSceneStyle scene, uint64_t sn);
  uint64_t Id2ClientSn(TCashSceneStyle scene, int32_t id);
  // ClientSN2Id as the voucher-body readers take it.
  TClientSN2Id clientSN2IdFunction();
  uint64_t getSceneUpdateKey(TCashSceneStyle scene);
  void setSceneUpdateKey(TCashSceneStyle scene, uint64_t v);
  int32_t getCashDataCount(int32_t scene, bool haveIsStop, int32_t maxLevel);
  int32_t getCashDataCount(TCashSceneData* cid, bool haveIsStop, int32_t maxLevel);
  // The first `limit` live rows of the scene (those getCashDataCount counts with stopped rows
  // and every level), in stored order, each with a reader of its fields, under the slot's
  // lock; limit < 0: all. The visitor must not call back into the engine. Returns the rows visited.
  int32_t forEachLiveRow(int32_t scene, int32_t limit,
                         const std::function<void(const TCashDataNode&, const TLiveRowField&)>& visit);
  int32_t getLayuiTableLimitDataCount(TCashSceneStyle scene, const std::string& buinuessKey);
  std::vector<TCashDataNode> getChildLevelData(TCashSceneStyle scene, const std::string& code, bool onlyFirstLevel,
                                               bool useLock);
  std::string bussinessDataAsString(TCashSceneStyle scene);
  std::string getAcCodeTextByCodeSN(uint64_t code_sn);
  int32_t getMaxDocumentID(int32_t pzzid);
  void refreshLayuiTablesOfTable(const std::string& table);

  // ---- fixed-asset ledger look-ups (the voucher worker) ----
  bool shopUseSimpleFaDep();
  int64_t faNodeInt(TCashSceneStyle scene, int32_t id, const std::string& key);
  std::string faNodeText(TCashSceneStyle scene, int32_t id, const std::string& key);
  void faSumMv(int32_t ledgerId, int32_t excludeDoc, int64_t& origNow, int64_t& accumNow);
  int32_t faFindLedgerByTrace(const std::string& src, int64_t doc, int64_t info, int32_t year);
  int32_t faFindUniqueLedgerByDoc(int32_t docId, int32_t year, int64_t absAmt);
  std::string faLedgerPickText(int32_t ledgerId);
  std::string faLedgerPickListJson(std::string& beginJson, std::string& docJson);

 private:
  void setUpSlot(int32_t scene);
  TCashDataCommand* takeCashCommand();  // FCommandListLock held
  void returnCashCommand(TCashDataCommand* command);  // FCommandListLock held
  void appendCommand(TCashDataCommandType kind, const std::vector<std::string>& values, TGetCashDataPro getData,
                     TSaveClientDataPro saveData, TEditWrittenPro written = nullptr);
  void dispatch(TCashDataCommand& command, std::vector<TcallBackList_savetocash>& saves);
  // Writes the edits the collected callers wait on, takes back each whose row is not on disk,
  // answers every caller in order and empties the list.
  void answerSaves(std::vector<TcallBackList_savetocash>& saves);
  // The row and queue entry a waited edit of a scene slot is about to change (null for a
  // plug-in table's edit, which is not taken back); whether its row is in its store since;
  // and the edit taken back, the row and entry as they were (a new row gone).
  std::shared_ptr<TWaitedEditBefore> waitedEditBefore(int32_t scene, const std::string& value);
  bool waitedEditWritten(const TWaitedEditBefore& before);
  void takeBackWaitedEdit(const TWaitedEditBefore& before);
  void tickBookEntryWaitLog();
  void tickIdleReport();
  TCashDataNode* takePostNode();
  void returnPostNode(TCashDataNode* node);
  void onPostReply(TCashDataNode* node, uint64_t sn, const std::string& reply, bool success);
  void setSlotRowFlagsBySn(int32_t scene, uint64_t sn, uint16_t flags);
  TCashDataNode* firstRefusedEntry();  // post lock held
  // Asks the server for its current text of a row; the answer is held by applyDataPacket.
  void askServerVersion(int32_t scene, int32_t id);
  // Holds a data packet's text of a row whose refused edit was based on an older version.
  // Whether the row's queued edit is one the server refused.
  bool holdServerVersionOfRefusedEdit(int32_t scene, const TCashDataNode& row, const std::string& item, uint64_t key);
  // A voucher the server changed, or whose refused edit the user settled: the voucher page is
  // told once the packet or the choice is done (no slot lock held then).
  void noteVoucherChanged(int32_t id, bool byChoice);
  void announceChangedVouchers();
  // The user hears once a run that damaged local files were set aside and read again.
  void tellDamagedStoreReadAgain(int32_t scene);
  std::atomic<bool> FDamageTold{false};
  void logUserChoice(const char* observation, const char* choice, const char* operation, uint64_t sn);
  void applyEditBody(TCashSceneData& slot, TCashDataNode& row, std::string& V, const std::string& body,
                     const std::string& value,
                     const std::string& title);
  void refreshTreeSort(TCashSceneData& slot, TCashSceneStyle scene);
  // Restores the rows of a checked scene image into the slot (its lock held) and queues the
  // rows whose post is still pending. True when a row was repaired.
  bool restoreSceneImage(TCashSceneData& slot, const TMemoryStream& image,
                         std::vector<std::pair<int32_t, std::string>>* shopUserDates);
  void loadSceneFromStore(int32_t scene, std::string& request, bool& deferred);
  bool saveSlots(bool ForceSave, bool unpostedOnly);
  void runLoadCashData(const std::string& first, const std::string& last);
  void saveAtExit();
  std::shared_ptr<TCashSceneData> newPlusBranch(const std::string& key, TCashSceneStyle scene, int32_t shop,
                                                uint16_t year, const std::string& waterKey);
  void loadPlusBranch(TCashSceneData& branch, const std::string& file);
  bool findOpenBookRow(TCashSceneData& slot, int32_t& pos);
  std::string userRowKey(int32_t shop_id) const;
  std::vector<int32_t> liveLedgerIds();
  // Sync packets. The acknowledgements are applied with the slot's FLock held by the caller
  // for the whole packet (the row pointers they take stay valid under it).
  void applyUpPacket(TCashSceneData& slot, int32_t scene, const std::string& body,
                     std::vector<int32_t>& forgetIds);
  void applyUpErrorPacket(TCashSceneData& slot, int32_t scene, const std::string& body);
  void applyDataPacket(TCashSceneData& slot, int32_t scene, std::string body, std::vector<TCashDataNode>& packetRows,
                       std::vector<int32_t>& extractIds);
  void refreshPlusTablesOfWater(const std::string& waterKey);
  // The queued entry of a serial number holds a newer edit than the one acknowledged (post lock
  // taken here). Such an entry takes the server id and stays queued.
  bool postEntryIsNewerEdit(uint64_t sn);
  void remapQueuedEntryId(uint64_t sn, int32_t newId);
  // The acknowledged entry of a serial number was the add of a voucher verified before the
  // server had it: the entry becomes the verification, to be posted next under a new key
  // (post lock taken here). False, and nothing changed, for any other entry. The entry keeps
  // the add's server key (ackKey), by which the add's acknowledgement heard again is told apart.
  bool verificationFollowsAdd(uint64_t sn, uint64_t ackKey, uint64_t& key);
  // The queued entry of sn is a verification made on a server version no older than the one
  // ackKey names, so ackKey cannot be its acknowledgement (post lock taken here).
  bool ackPrecedesQueuedVerification(uint64_t sn, uint64_t ackKey);
  void writeDirtySlotBeforeReset(TCashSceneData& slot);
  void fillShopFromRow(int32_t shopId);

  TCashViewHooks FNeutralViews{*this};
  std::atomic<TCashViewHooks*> FViews{nullptr};
  std::shared_ptr<TEngineGate> FGate;
  std::atomic<int32_t> FFeedbackUser{0};  // user whose feedback scene was last reloaded
  std::atomic<std::thread::id> FWorkerThread{};

  TCashDataCommand* FCommandList = nullptr;
  TCashDataCommand* FCommandListLast = nullptr;
  std::vector<TCashDataCommand*> FCommandPool;
  std::mutex FCommandListLock;
};

// ---- row helpers shared across the cache ----

// Whether a scene gets an entry in a differential-update request while (shop, year) is open:
// never the local-only and user scenes, the shop-year scenes for a year 2001..2999, the
// shop-public and simple-ledger scenes with a book, scenes 0..28 always.
bool sceneQualifiesForDiffRequest(int32_t scene, int32_t shop, uint16_t year);

// Whether the row meets the where text ("&"-joined conditions key operator value).
bool cashRowMatchWhere(const TCashSceneData* slot, const TCashDataNode& row, const std::string& where);

// A where text parsed once and its keys matched once against a slot's fields, then tested
// against many of that slot's rows with the same answers as cashRowMatchWhere. Build it under
// the slot's lock and drop it when the lock goes: the slot's client-ext names are read once.
class TCashWhereFilter {
 public:
  TCashWhereFilter(const TCashSceneData* slot, const std::string& where);
  TCashWhereFilter(const TCashWhereFilter&) = delete;
  TCashWhereFilter& operator=(const TCashWhereFilter&) = delete;
  TCashWhereFilter(TCashWhereFilter&&) noexcept;
  TCashWhereFilter& operator=(TCashWhereFilter&&) noexcept;
  ~TCashWhereFilter();
  bool matches(const TCashDataNode& row) const;

 private:
  struct TTest;
  bool FAll = false;   // an empty where: every row
  bool FNone = false;  // no slot: no row
  std::vector<TTest> FTests;
};
// The ids of a parent's direct children in a "tree_sort" text; empty when the parent has no
// entry or no children.
std::vector<int32_t> treeSortChildIds(const std::string& treeSort, int32_t parentId);
// The client serial number an edit text brings; its "E" fields are taken out of rest.
uint64_t editRowClientSn(const std::string& value, std::string& rest);
// Gives a row without client serial number a new one (registered in the slot when given).
uint64_t ensureRowClientSn(TCashDataNode& row, TCashSceneData* slot, const std::string& reason);
// Sets the row's client update key to now, or one above it; a pending delete keeps its key.
void touchClientUpdatedAt(TCashDataNode* row);
// A person's display field from its packed "info" text: for "name" its "T", else "account",
// else the id; any other key, an empty text or an id of 0 or less give "".
std::string personInfoValue(const std::string& info, int32_t id, const std::string& key);
// An observation line of the post-back queue (channel "同步落库观察").
void logSyncObservation(const std::string& text);
