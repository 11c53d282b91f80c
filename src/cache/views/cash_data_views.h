#pragma once
// TCashDataViews: the documents-and-views side of the cache engine, installed in it as its
// TCashViewHooks. Its owner creates it right after the engine, installs it with setViewHooks
// and destroys it after the engine; the engine's destruction runs the object's clears and
// saves through the hook, and the object never touches the engine after that. While it lives,
// g_cashDataViews names it for callers that are not the engine.
//
// Threads: the view-year preparation and clear, the overlay saves, the packet routing, the
// voucher-index schedule, its waits and the new-book stash run on the engine's worker; the
// voucher query cache's forget and invalidate also on the voucher worker's; everything else on
// any thread. Lock order: FDocQueryLock before a slot's FLock, a slot's FLock before its
// FBuinessListLock, an own slot before a stash slot; the overlay table lock, FDocCoverLock and
// FDocYearsLock are leaves; the opening-balance, voucher and draft slots are locked one after
// another, never nested.
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "cache/cash_view_hooks.h"
#include "cache/views/balance_stage.h"
#include "cache/views/doc_cover.h"
#include "cache/views/doc_fenlu_state.h"
#include "cache/views/doc_numbering_state.h"
#include "cache/views/doc_query_cache.h"
#include "cache/views/doc_query_state.h"
#include "cache/views/report_periods.h"
#include "cache/views/view_years.h"

// A draft written as its new voucher is being saved starts with this mark, the serial of the
// row the voucher becomes and a bar ("S<serial>|"), ahead of the draft's own text.
inline constexpr const char* kDraftSavingMark = "S";

class TMemoryStream;
struct TReportCalcRequest;
struct TVoucherNewADoc;
struct TVoucherNewAEntry;

// The year rules of a voucher query.
struct TDocumentQueryYearPolicy {
  int32_t max_span_years = 0;
  int32_t hard_cap = 0;
  int32_t begin_year = 0;
  int32_t work_year = 0;
  int32_t allow_min_year = 0;
  int32_t allow_max_year = 0;
  bool span_enabled = true;  // "ac_query_year_span_enable"; nothing depends on it
};
class TCashDataViews;

extern std::atomic<TCashDataViews*> g_cashDataViews;

enum TCashDataIndexType : uint8_t { cdit_First, cdit_last };

// Bit of the flags argument of sortTree and sortSceneTree: take the slot's lock here.
inline constexpr int32_t kTreeSortLock = 1;

class TCashDataViews : public TCashViewHooks {
 public:
  explicit TCashDataViews(TCashData& engine);
  ~TCashDataViews() override;

  // ---- scene values and business values (any thread) ----
  // Field key of the row found by findkey = findvalue (own slot of the scene); "" when none.
  std::string getKeyValue(TCashSceneStyle scene, const std::string& findkey, const std::string& findvalue,
                          const std::string& key) override;
  std::string getCashDataValueByIndex(TCashSceneStyle scene, int32_t index, const std::string& key);
  std::string getCashDataValueByIndex(TCashSceneData* cid, int32_t index, const std::string& key);
  // A copy of the first or last row; an initialised empty row when there is none.
  TCashDataNode getCashIndexEx(TCashSceneStyle scene, TCashDataIndexType type, bool uselock);
  // Keys compare exactly; setting does not mark the slot for saving.
  void setBuinessValue(TCashSceneStyle scene, const std::string& key, const std::string& value) override;
  void setBuinessValue(TCashSceneData* cid, const std::string& key, const std::string& value) override;
  // With create, an empty or missing "tree_sort" is built and stored.
  bool getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value, bool create) override;
  // The slot's stored value of the key; false (and value empty) when there is none.
  bool getBuinessValue(TCashSceneData* cid, const std::string& key, std::string& value);

  // ---- account-code checks and tree order (any thread) ----
  // Whether a live row of the scene carries the trimmed text; only fieldName "T" (any case).
  bool valueIsExist(TCashSceneStyle scene, const std::string& fieldName, const std::string& checkValue,
                    int32_t& existID) override;
  bool acCodeSiblingTitleExists(int32_t parentId, const std::string& title, int32_t excludeId,
                                int32_t& existId) override;
  // True when the account may be deleted.
  bool acCodeDeleteOccupyCheck(int32_t codeId, bool& beginUsed, bool& fenluUsed, bool& draftUsed);
  void initUserWorkDateFromShopRow(const std::string& text) override;
  void followBookWorkPeriod(const std::string& formerDate, const std::string& text) override;
  std::string acCodeFullTitle(int32_t id, bool lock, uint16_t year);
  std::string acCodeLabel(int32_t id, bool lock, uint16_t year);
  // Sorts the slot's live rows into tree order, writes their child flags (and account full
  // titles) and gives the "tree_sort" text. flags: kTreeSortLock, or the caller holds FLock.
  bool sortTree(TCashSceneData& slot, uint8_t treeStyle, int32_t flags, std::string& text) override;
  bool sortSceneTree(TCashSceneData& slot, int32_t flags, std::string& text) override;
  bool buildTreeSortText(TCashSceneStyle scene, bool lock, std::string& text);
  // Places one added row into the stored "tree_sort"; false without a stored order.
  bool insertIntoTreeSort(TCashSceneData& slot, TCashDataNode& row, uint8_t treeStyle,
                          TCashSceneStyle scene) override;
  bool refreshAccountFullTitles(TCashSceneData& slot) override;
  // Test seam: runs in sortTree between the copy and the placement, with the lock released.
  std::function<void(TCashSceneData& slot)> FTreeSortCopiedForTest;

  // ---- opening-balance staging (any thread) ----
  void stageAcBeginBalance(const std::string& infoBody);
  void applyAcBeginBalanceServerIds(const std::string& serverResult);
  // The save of a staging was refused: the last waiting staging puts the slot back as it was.
  void discardAcBeginBalanceStage();
  void saveAcBalance(const std::string& value, const std::string& serverRsult);

  // ---- period-end close (any thread) ----
  void serverDocumentOverDone(int32_t shop, uint16_t year, uint8_t month, uint64_t serverUpdateKey,
                              int32_t userId) override;
  bool requestDifferentialUpdateForYear(uint16_t year, const std::string& scenePostData);
  uint8_t GetLastOverMonth();
  bool GetShopLastClosed(uint16_t& lastYear, uint8_t& lastMonth);
  uint8_t GetYearLastClosedMonth(uint16_t year);

  // ---- report view years ----
  void prepareReportViewYear(uint16_t year, const std::string& scenes, bool setAsView) override;
  void clearReportViewYear() override;
  uint16_t reportSceneYear() override;
  uint16_t reportViewYear() override;
  // Handles for callers on any thread.
  TCashSlotHandle sceneDataForYearHandle(int32_t scene, uint16_t year) override;
  TCashSlotHandle viewYearSlotHandle(uint16_t year, int32_t scene);
  TCashSlotHandle reportSceneData(int32_t scene);
  // Raw slots for the engine's own callers on its worker.
  TCashSceneData* sceneDataForYear(int32_t scene, uint16_t year) override;
  TCashSceneData* viewYearSlotOfScene(uint16_t year, int32_t scene) override;
  TCashSceneData* overlaySlotForPacket(int32_t shop, uint16_t year, int32_t scene) override;

  // Worker side.
  void runPrepareReportViewYearInLink(uint16_t year, const std::string& scenes, bool setAsView) override;
  void runClearReportViewYearInLink() override;
  void noteViewYearSceneArrived(int32_t scene, uint16_t year) override;
  void checkViewYearPrepareTimeout() override;
  void tryFinishViewYearPrepare() override;
  void saveOverlaySlots() override;
  void saveOverlaySlots(bool force);
  void saveOverlaySceneToDisk(TCashSceneData* slot) override;
  TCashSlotHandle ensureViewYearSlotOfScene(uint16_t year, int32_t scene);
  // Fills an empty overlay slot from its store; the slot stays empty when the store is
  // missing, foreign, unreadable or damaged.
  void loadOverlaySceneFromDisk(TCashSceneData& slot, uint16_t year, int32_t scene);
  // Fills the slot from a scene image when its header names the open book, the year and the
  // scene, its digest matches and every row and text lies inside it.
  bool loadOverlayImage(TCashSceneData& slot, const TMemoryStream& image, uint16_t year, int32_t scene,
                        const std::string& file);

  // ---- voucher query text and year window (any thread) ----
  TDocumentQueryYearPolicy& resolveDocumentQueryYearPolicy(TDocumentQueryYearPolicy& result);
  bool documentQueryIsGrouped(const std::string& where);
  bool documentQueryIsFenlu(const std::string& where);
  bool documentListExportBusy();
  void queryDocumentListForExport(const std::string& where, bool fenlu, const TGetCashDataPro& callback);
  // The where text without its entry-line, year and view conditions; true with a memo or a
  // positive account id.
  bool splitDocQueryWhere(const std::string& where, std::string& rest, std::string& memo, std::string& codeText);
  bool docQueryWhereHasFenlu(const std::string& where);
  TDocumentQueryYearPolicy docQueryYearWindow(const std::string& where, int32_t& yb, int32_t& ye, int32_t& mb,
                                              int32_t& me);
  static void docQueryMonthRangeOfYear(int32_t year, int32_t yb, int32_t ye, int32_t mb, int32_t me,
                                       int32_t& firstMonth, int32_t& lastMonth);
  std::string docQueryWhereForYear(const std::string& where, int32_t year, int32_t yb, int32_t ye, int32_t mb,
                                   int32_t me);

  // ==== voucher lists, numbering, browse lists, drafts, dates and verification ====
  // ---- voucher list queries (worker) ----
  void runQueryDocumentMainInLink(const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                  const TGetCashDataPro& callback) override;
  void runQueryDocumentFenluInLink(const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                   const TGetCashDataPro& callback) override;
  // One row per hit, in hit order; id 0 for a voucher found nowhere.
  void fetchDocumentHitsSource(const std::vector<TDocQueryHit>& hits, const TGetCashDataPro& callback);
  void fetchDocumentHitsSourceAt(size_t yearIndex, const std::vector<uint16_t>& years,
                                 const std::vector<TDocQueryHit>& hits, std::vector<TCashDataNode> collected,
                                 const TGetCashDataPro& callback);
  // One row per entry line of the hits' vouchers.
  void fetchDocumentGroupedRows(const std::string& where, const std::vector<TDocQueryHit>& hits,
                                const TGetCashDataPro& callback);
  std::vector<TDocQueryHit> pageDocumentHitsByVoucher(const std::vector<TDocQueryHit>& hits, int32_t page,
                                                      int32_t limit, int32_t& count);
  std::vector<int32_t> expandQueryCodeIds(const std::string& text);
  std::vector<int32_t> collectLeafCodeIds(int32_t codeId);
  // Sets the first-hit tick once and logs the line with the times since entering and asking.
  void noteDocQueryFirstHit(const char* line, size_t hits, bool withQueryMs);
  TDocFenluFetchState FDocFenluFetch;
  // Entry-line query steps (worker): a body fetch whose continuation extracts the rows and
  // runs the query again with retry + 1; the search of one month (FDocQueryLock held).
  void fenluFetchBodies(uint16_t year, const std::vector<int32_t>& ids, const std::string& memoFilter,
                        const std::string& codeFilter, const std::string& where, int32_t page, int32_t limit,
                        int32_t retry, const TDocQueryAnswerRef& record, bool outstanding);
  void searchDocQueryMonth(uint16_t year, uint8_t month, const std::string& memoNorm,
                           const std::unordered_set<int32_t>& matched, const std::set<int32_t>& leaves,
                           std::vector<TDocQueryHit>& hits);
  // ---- page list data (caller's thread) ----
  void getLayuiDataList(const std::string& sceneName, int32_t& page, int32_t limit, const std::string& where,
                        const TGetCashDataPro& callback, bool loadAllTreeLevels);
  // ---- voucher numbering (caller's thread) ----
  std::string formatDocumentNoText(int32_t no);
  int32_t getNextDocumentNo(int32_t pzzid, uint8_t amonth);
  bool documentNoExists(int32_t pzzid, int32_t documentNo, int32_t excludeId, uint8_t amonth);
  std::string getDocumentNoGapInfoJson(int32_t pzzid);
  void applyDocumentNoRenumber(const std::string& msg);
  TDocNumberMemo FDocNumbers;  // guarded by the voucher slot's FLock
  // ---- saved vouchers, drafts and browse lists (caller's thread) ----
  void replaceDocumentBody(int32_t docID, const std::string& body);
  void documentSaveDataInCashDone(int32_t docID);
  void saveDocumentDraft(const std::string& value);
  void clearDocumentDraft() override;
  bool haveDocumentDraft();
  // The draft to offer, its saving mark taken off; "" when there is none, or when the new
  // voucher it was being saved as is in the voucher store (the save got that far before the
  // program ended): offered, it would be stored a second time.
  std::string getDocumentDraft();
  void documentDraftUnread(const std::string& keptAt) override;
  // What was lost when the draft's store did not read, for the voucher page: the draft named as
  // far as its label tells, and where its files went; "" when nothing was lost. Told once.
  std::string takeUnreadDraftNote();
  uint8_t getDocumentDeleteOption(int32_t id);
  void setDocumantBuiness(uint8_t month) override;
  void clearDocumentLimitListCache();
  std::string sortDocumentIdCsvByMonthOrderLocked(TCashSceneData* cid, const std::string& ids, char sep);
  std::string getDocumentBrowseIdList(uint8_t month, int32_t pzzid, bool seeVoid);
  std::string getMonthPzzIdList(uint8_t month);
  int32_t getMonthPzzCount(uint8_t month);
  std::string getMonthPzzComboJson(uint8_t month);
  std::string getMonthPzzNameCsv(uint8_t month);
  static int32_t getLastIdFromCsv(const std::string& csv);
  static bool csvHasId(const std::string& csv, int32_t id);
  static int32_t csvNeighborId(const std::string& csv, int32_t id);
  int32_t getLastDocumentIdOfMonth(uint8_t month, bool seeVoid) override;
  void rememberLastViewDocument(int32_t id);
  int32_t getLastViewDocumentOfPzz(uint16_t year, uint8_t month, int32_t pzzid);
  bool documentBrowseMemoryValid(int32_t id, uint16_t year, uint8_t month, int32_t pzzid, bool seeVoid);
  // ---- voucher dates, verification and number text (caller's thread) ----
  bool getDocumentWriteDateBounds(int32_t pzzid, int32_t documentNo, uint8_t amonth, int32_t excludeId,
                                  std::string& lo, std::string& hi);
  bool correctDocumentWriteDate(int32_t pzzid, int32_t documentNo, uint8_t amonth, int32_t excludeId,
                                const std::string& writeDate, std::string& corrected, std::string& hint);
  std::string getDefaultDocumentWriteDate(uint8_t month, int32_t excludeId, int32_t pzzid, int32_t documentNo);
  std::string getMonthLastWriteDate(uint8_t month, int32_t excludeId);
  // Always false: the outcome reaches the page as "OnDocumentVerifyed" and, when given, the
  // completion (an empty text on success, else the failure message); with a completion the
  // page hears of a success from the completion's owner, not from here.
  bool documentVerify(int32_t id, uint8_t status, const std::string& info, int32_t userId,
                      const std::string& verifyTime) override;
  bool documentVerify(int32_t id, uint8_t status, const std::string& info, int32_t userId,
                      const std::string& verifyTime, std::function<void(const std::string& error)> done);
  std::string getDocumentTypeSnText(int32_t id, uint16_t ayear);
  // ==== end of voucher lists, numbering, browse lists, drafts, dates and verification ====

  // ---- voucher query cache ----
  // Any thread: queue commands.
  void queueExtractDocumentQueryFenlu(const std::vector<int32_t>& ids, uint16_t year) override;
  void ensureMonthExtracted(uint16_t year, uint8_t month) override;
  // Worker.
  void runExtractDocumentQueryFenluInLink(const std::vector<int32_t>& ids, uint16_t year) override;
  void runEnsureMonthExtractedInLink(uint16_t year, uint8_t month) override;
  // Worker and the voucher worker's thread.
  void clearDocumentQueryCache() override;
  void invalidateDocQueryMonth(uint16_t year, uint8_t month) override;
  void docQueryForgetDocument(int32_t id) override;
  void resetDocQueryLastResult() override;  // FDocQueryLock taken here
  void freeDocQueryHotWords();              // caller holds FDocQueryLock
  void dropHotWordMonth(int32_t monthKey);  // caller holds FDocQueryLock
  bool parseDocumentFenluRows(const std::string& body, int32_t documentId,
                              std::vector<TDocQueryFenluRow>& rows) override;
  // The entry lines of a decoded compact body, appended as parseDocumentFenluRows gives them; a
  // line naming its account only by serial number takes the id codeBySn gives.
  static void voucherDocFenluRows(const TVoucherNewADoc& doc, int32_t documentId,
                                  const std::function<int32_t(uint64_t sn)>& codeBySn,
                                  std::vector<TDocQueryFenluRow>& rows);
  // What an entry line posts, as voucherDocFenluRows reads it: codeSn is set only when the line
  // names its account by serial number alone (codeId then not above 0).
  struct TLinePosting {
    int32_t codeId = 0;
    uint64_t codeSn = 0;
    uint8_t ld = 0;
    int64_t amount = 0;
  };
  static TLinePosting voucherLinePosting(const TVoucherNewAEntry& line);
  // The slot of the month, created when missing (caller holds FDocQueryLock); none for a bad
  // month or year, or when the new slot was evicted at once.
  TDocQueryMonthSlot* docQueryMonthSlotFor(uint16_t year, uint8_t month);
  int32_t docQueryCurrentYm();
  // Live voucher ids of the month in slot order.
  std::vector<int32_t> docMonthLiveIds(uint16_t year, uint8_t month);
  // docMonthLiveIds of every month in [firstMonth, lastMonth] from one pass, by month.
  std::array<std::vector<int32_t>, 13> docMonthsLiveIds(uint16_t year, int32_t firstMonth, int32_t lastMonth);
  void docQueryRecheckExtractedAll(uint16_t year, uint8_t month);
  // docQueryRecheckExtractedAll of each month of the window, in month order.
  void docQueryRecheckExtractedMonths(uint16_t year, int32_t firstMonth, int32_t lastMonth);
  TDocQueryUiState docQueryUiState() override;

  // ---- coverage of the voucher index ----
  void resetDocCover(int32_t shop, uint16_t year) override;
  void loadDocCover(int32_t shop, uint16_t year) override;
  void saveDocCover() override;
  void setDocCover(uint16_t year, uint8_t month, uint8_t state, uint64_t snapshotKey, int32_t rowCount,
                   const std::string& cursor, const std::string& lastError, bool filtered);
  void markDocCoverYearComplete(uint16_t year, uint64_t snapshotKey, int32_t rowCount) override;
  bool docCoverMonthComplete(uint16_t year, uint8_t month);
  bool docCoverYearComplete(uint16_t year);
  uint8_t curWorkMonth() override;
  int32_t countDocRowsOfMonth(uint16_t year, int32_t month);
  // Rows whose month lies in [firstMonth, lastMonth] (every row when lastMonth < firstMonth),
  // counted in one pass and no further than stopAt.
  int32_t countDocRowsInMonths(uint16_t year, int32_t firstMonth, int32_t lastMonth, int32_t stopAt = INT32_MAX);
  std::string docCoverStateText(uint16_t year, int32_t firstMonth, int32_t lastMonth, int32_t rowCount);
  void notifyDocumentIndexCover(const std::string& text);
  std::string docCoverFilePath(int32_t shop, uint16_t year);
  TDocIndexCoverage docCoverRecord(uint8_t index);  // a copy, under FDocCoverLock
  uint8_t docCoverYearState() override;
  uint8_t docCoverMonthState(uint8_t month) override;
  void noteDocIndexObsEnter(uint64_t now) override;

  // ---- differential-update schedule and index pages (worker) ----
  void enqueueShopYearDiffSchedule() override;
  void diffSchedAdd(uint8_t pri, TDiffSchedKind kind, int32_t shop, uint16_t year, int32_t scene, uint8_t month,
                    const std::string& cursor);
  void runDiffScheduler() override;
  bool askDocumentIndexPage(uint16_t year, uint8_t month, const std::string& cursor, int32_t limit) override;
  // Rows to ask per index page of the month: more for a month known to be large.
  int32_t docIndexPageLimit(uint16_t year, uint8_t month);
  void noteCachePacketArrived() override;  // any thread
  void mergeDocIndexPage(const std::string& text) override;
  bool docQueryWaitIndex(uint16_t year, int32_t firstMonth, int32_t lastMonth, const std::string& where, uint8_t kind,
                         int32_t page, int32_t limit, int32_t retry, const TGetCashDataPro& callback,
                         std::string& stateText);
  void resumeDocQueryAfterIndex() override;
  void noteSceneDiffArrived(int32_t scene, uint16_t year) override;
  void noteYearTablesComing();  // FYearTablesComing from the schedule
  // Closed-month snapshot: the loader's answer.
  bool periodEndSnapshotNeedFullIndex();

  // ---- new-book stash (worker; noteNewBookCreated any thread) ----
  void noteNewBookCreated(int32_t shop, uint16_t year) override;
  void runNewBookCreatedInLink(int32_t shop, uint16_t year) override;
  TCashSceneData* createStashSlotFor(int32_t shop, uint16_t year, int32_t scene);
  bool isCreateStashSlot(const TCashSceneData* slot) override;
  void noteCreateStashSceneGot(int32_t scene) override;
  void applyCreateStash(int32_t shop, uint16_t year) override;
  void clearCreateStash() override;
  bool hasCreateStashOtherThan(int32_t shop, uint16_t year) override;

  // ---- voucher queries over other years (worker) ----
  bool docYearIndexReady(uint16_t year);
  void markDocYearPrepared(uint16_t year);
  bool docYearFetchDone(uint16_t year);
  void markDocYearFetchDone(uint16_t year);
  void clearDocYearFetchDone();
  void noteDocYearOverlayReady(uint16_t year);
  std::vector<uint16_t> docYearsNeedingPrepare(int32_t firstYear, int32_t lastYear);
  bool docPrepareQueue(const std::vector<uint16_t>& years, uint8_t kind, const std::string& where, int32_t page,
                       int32_t limit, int32_t retry, const TGetCashDataPro& callback);
  bool docQueryWaitOverlay(uint16_t year, uint8_t kind, const std::string& where, int32_t page, int32_t limit,
                           int32_t retry, const TGetCashDataPro& callback);
  void resumeDocQueryAfterYear(uint16_t year);
  void freePendingCallbacks() override;
  // Drops the query waiting for other years; its closure is released uncalled.
  void dropDocQueryResume();
  // Drops the query waiting for an index page; its closure is released uncalled.
  void clearDocIndexWait();

  TDocQueryCacheState FDocQuery;
  TDocQueryResumeState FDocQueryResume;
  TDocCoverState FDocCoverData;
  TDiffSchedState FDiffSchedData;
  TCreateStashState FCreateStash;
  TViewYearState FViewYear;
  TDocQueryListState FDocQueryList;
  TBalanceStageState FBalanceStage;

  // ==== Ledgers, plug-in lists, report periods, snapshot retry, dashboards ====
  // Ledger pages (caller's thread; refused on the engine's worker when bodies are to be
  // fetched). Lock order: the ledger slot, then a chart slot.
  bool getLayuiDataListBookLayuiData(uint8_t bookstyle, int32_t code_id, int32_t shop_id, uint16_t year,
                                     int32_t page, int32_t limit, uint8_t viewMonth, std::string& pagestr,
                                     std::string& msg);
  // Test seam: runs first in getLayuiDataListBookLayuiData, as the seconds a big book takes.
  std::function<void()> FLedgerReadForTest;
  static std::string ledgerListKey(uint8_t bookstyle, int32_t code_id, uint16_t year);
  // The stored list of an account and year, rebuilt when its version is not the slot's.
  bool ledgerListText(uint8_t bookstyle, int32_t code_id, uint16_t year, const std::string& code,
                      uint8_t direction, TCashSceneData& slot, std::string& list);

  // Plug-in and app lists (any thread; cs_user_soft and cs_plus_soft locked one after the other).
  void parsePlusRowInfo(TExtValueArray& clientExt, const std::string& text) override;
  void ensurePlusInfo(TCashDataNode& row) override;  // caller holds the row's slot lock
  static int32_t plusRowEditionGroupId(const std::string& info, int32_t id);
  static int32_t plusRowIsCurrent(const std::string& info);
  std::string userSoftRowField(const TCashDataNode& row, const std::string& key) override;
  std::string buildPlusSoftListJson(uint8_t classify, uint8_t htmlOnly);
  std::string getPlusListJsonArray(uint8_t classify);
  std::string getUserSoftListJson();

  // Report periods (any thread; cs_plus_table_data before cs_plus_soft).
  static uint8_t reportPeriodLastMonth(uint8_t monthID);
  static std::string getReportPeriodEndDate(uint8_t monthID, uint16_t workYear);
  bool isReportPeriodSealed(uint8_t monthID);
  int32_t getPlusEditionGroupId(int32_t plus_id);
  TCashDataNode getPlusExcelFunctionDataIndexEx(int32_t plus_id, uint8_t monthID);
  bool hasReportTableDataForEditionGroup(int32_t plus_edition_group_id, uint8_t monthID);
  // The plug-in of the first live stored table of the period whose version is of the group;
  // 0 when none. Takes the slot's lock, then cs_plus_soft's.
  int32_t firstPlusOfGroup(TCashSceneData& slot, int32_t group, uint8_t monthID);
  int32_t resolveReportPlusId(int32_t list_plus_id, int32_t plus_edition_group_id, uint8_t monthID);
  int32_t resolveCurrentReportPlusId(int32_t plus_id, int32_t plus_edition_group_id);
  std::string filterPlusListJsonByPeriod(const std::string& jsonList, uint8_t monthID);
  std::string getPlusPathFileName(int32_t plusID);
  static std::string getPathFileName(int32_t fileID);
  // The report table fetch: begun and cancelled by the report calculation, marked by the
  // packet apply, timed out and finished by the worker tick.
  void beginReportTableFetch(int32_t plus_id, uint8_t monthID, const std::string& domID,
                             const std::string& workName);
  void markReportTableFetchArrived() override;
  void checkReportTableFetchTimeout() override;
  void tryFinishReportTableFetch() override;
  void cancelReportTableFetch();

  // Work-period report requests and the closed-month snapshot retry.
  bool loadReportCalcWorkPeriodRequest(uint16_t workYear, uint8_t workMonth, uint8_t monthId, bool includeAudited,
                                       bool includeUnaudited, TReportCalcRequest& Req, std::string& Err,
                                       int32_t plusId);
  std::vector<int32_t> collectWorkMonthDocsNeedBody(uint8_t workMonth, bool includeAudited, bool includeUnaudited);
  std::vector<int32_t> collectCarryDocsNeedBody();
  bool workPeriodSnapRetryWaiting();
  bool workPeriodSnapRetryTried();
  void markWorkPeriodSnapRetry(int32_t plus_id, uint8_t monthID, const std::string& domID,
                               const std::string& workName);
  void requestPeriodEndSnapshotFullIndex(uint16_t ayear);
  void cancelWorkPeriodSnapRetry();
  void tryFinishWorkPeriodSnapRetry() override;
  void checkWorkPeriodSnapRetryTimeout() override;
  void noteWorkPeriodSnapSceneArrived() override;
  // True while the open year's tables are still coming (connected) or a month of firstMonth..
  // lastMonth is being read page by page: a sum over those months would be a part of the book's.
  bool docIndexLoading(uint16_t year, uint8_t firstMonth, uint8_t lastMonth);
  void markWorkPeriodIndexWait(int32_t plusId, uint8_t monthId, const std::string& domID, const std::string& workName,
                               uint16_t year, uint8_t firstMonth, uint8_t lastMonth);
  void tryFinishWorkPeriodIndexWait() override;
  void cancelWorkPeriodIndexWait();

  // Home-page dashboards (caller's thread).
  std::string getDashboardFinanceJson(uint16_t ayear, uint8_t amonth);
  std::string getDashboardPluginJson(const std::string& pluginCode, const std::string& pluginPath, int32_t plusID,
                                     uint16_t ayear, uint8_t amonth);

  TReportFetchState FReportFetch;
  TSnapRetryState FSnapRetry;
  TIndexWaitState FIndexWait;
  TDashboardRequestState FDashboard;
  // ==== end of ledgers … dashboards ====

 private:
  bool fullTitleInSlot(TCashSceneData& slot, int32_t id, std::string& title);
  std::string accountTitle(int32_t id, bool lock, uint16_t year, bool withCode);
  void notifyReportViewYearReady(uint16_t year, bool ok);
  // Takes the vouchers' lines and hits out of the slot (FDocQueryLock held).
  void docQueryRemoveDocumentsFromSlot(TDocQueryMonthSlot& slot, const std::unordered_set<int32_t>& documentIds);
  void docQueryAddCodeHits(const std::vector<TDocQueryFenluRow>& rows, uint16_t year, uint8_t month);
  void docQueryDropSlotCodeHits(TDocQueryMonthSlot& slot);
  void docQueryEvictMonths();
  // A month 1 to 12 of a year, a year below 2000 read as the open year; false when unusable.
  bool openYearMonth(uint16_t& year, uint8_t month);
  // Queues a voucher list query of the kind with the record as its closure.
  void queueDocQuery(uint8_t kind, const std::string& where, int32_t page, int32_t limit, int32_t retry,
                     const TDocQueryAnswerRef& record);
  void storeDocQueryResume(const std::vector<uint16_t>& years, uint8_t kind, const std::string& where, int32_t page,
                           int32_t limit, int32_t retry, const TGetCashDataPro& callback);
  bool canSaveOverlayScene(TCashSceneData& slot);
  bool overlayInTable(const TCashSceneData* slot);
  // Writes a slot of the table through the store's save policy; without force a slot that
  // backs off after a failed write waits for its retry time.
  void writeOverlaySlot(TCashSceneData& slot, bool force);
  void writeBalanceRow(TCashSceneData& slot, TCashDataNode& row, int32_t id, uint64_t sn, int32_t codeId,
                       const std::string& data);
  // The draft's label ("word id|voucher date|typed at") kept with the user's settings, apart
  // from the draft's own store, so that a draft whose store no longer reads can still be named.
  void noteDraftLabel(const std::string& label);
  std::mutex FDraftNoteLock;  // a leaf
  bool FDraftUnread = false;  // the draft's store did not read at load; not told yet
  std::string FDraftUnreadKeptAt, FDraftUnreadLabel;
};

// A fresh overlay slot of the scene and year for the open book, with the own slot's table
// type, name, data form, index-only mark and client-ext names; the caller owns it alone.
void initOverlaySceneData(TCashData& engine, TCashSceneData& slot, int32_t scene, uint16_t year);
// Drops the table's hold on an entry's slot; the slot goes with its last holder.
void freeOverlaySceneData(TCashViewYearScene& entry);
