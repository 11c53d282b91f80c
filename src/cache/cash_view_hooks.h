#pragma once
// The documents-and-views side of the cache engine: voucher query caches and coverage, the
// differential-update schedule, report view years and their overlay slots, the stash of a new
// book, business values and tree orders, and a few row look-ups. The engine calls it through
// this one interface; the views object of the documents-and-views subsystem derives from it
// and is installed with TCashData::setViewHooks (it outlives its installation).
//
// Every operation here has the answer of an engine that holds no view year, overlay, stash,
// schedule or voucher query cache: the own slot for year 0 and the work year, nothing else;
// no business values and no tree order; every other operation does nothing. A derived object
// overrides what it builds and keeps these answers for the rest.
//
// Threads: command workers, periodic steps and the slot resolution run on the engine's worker;
// look-ups, business values and tree orders on any thread. The tree-order and sibling-title
// operations are called with the slot's FLock held.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/cash_types.h"
#include "cache/doc_query_entries.h"

class TCashData;
class TCashSceneData;

// The voucher query's state as the voucher-list refresh reads it.
struct TDocQueryUiState {
  bool busy = false;          // FDocQueryUiBusy
  uint8_t resumeKind = 0;     // FDocQueryResumeKind
  bool fenluWait = false;     // FDocQueryFenluWaitWhere set
  std::vector<uint16_t> waitYears;  // FDocQueryWaitYears
  bool inFlight() const { return busy || resumeKind != 0 || fenluWait || !waitYears.empty(); }
};

// Timing observations of a book entry (milliseconds of the clock, 0 while unset).
struct TDocIndexObsTicks {
  uint64_t enter = 0;     // FDocIndexObsEnterTick
  uint64_t acCode = 0;    // FDocIndexObsAcCodeTick
  uint64_t docFirst = 0;  // FDocIndexObsDocFirstTick
  uint64_t docLast = 0;   // FDocIndexObsDocLastTick
};

class TCashViewHooks {
 public:
  explicit TCashViewHooks(TCashData& engine) : FEngine(engine) {}
  virtual ~TCashViewHooks() = default;
  TCashViewHooks(const TCashViewHooks&) = delete;
  TCashViewHooks& operator=(const TCashViewHooks&) = delete;

  // ---- command workers (the engine's dispatch) ----
  virtual void runPrepareReportViewYearInLink(uint16_t year, const std::string& scenes, bool setAsView);
  virtual void runClearReportViewYearInLink();
  virtual void runExtractDocumentQueryFenluInLink(const std::vector<int32_t>& ids, uint16_t year);
  virtual void runEnsureMonthExtractedInLink(uint16_t year, uint8_t month);
  virtual void runQueryDocumentFenluInLink(const std::string& where, int32_t page, int32_t limit, int32_t kind,
                                           const TGetCashDataPro& callback);
  virtual void runQueryDocumentMainInLink(const std::string& where, int32_t page, int32_t limit, int32_t kind,
                                          const TGetCashDataPro& callback);
  virtual bool askDocumentIndexPage(uint16_t year, uint8_t month, const std::string& cursor, int32_t limit);
  virtual void runNewBookCreatedInLink(int32_t shop, uint16_t year);

  // ---- operations that queue commands ----
  virtual void prepareReportViewYear(uint16_t year, const std::string& scenes, bool setAsView);
  virtual void serverDocumentOverDone(int32_t shop, uint16_t year, uint8_t month, uint64_t serverUpdateKey,
                                      int32_t userId);
  virtual void clearReportViewYear();
  virtual void queueExtractDocumentQueryFenlu(const std::vector<int32_t>& ids, uint16_t year);
  virtual void ensureMonthExtracted(uint16_t year, uint8_t month);
  virtual void noteNewBookCreated(int32_t shop, uint16_t year);

  // ---- periodic steps of the worker tick ----
  virtual void runDiffScheduler();
  virtual void saveDocCover();
  virtual void saveOverlaySlots();
  virtual void checkReportTableFetchTimeout();
  virtual void checkWorkPeriodSnapRetryTimeout();
  virtual void tryFinishWorkPeriodSnapRetry();
  virtual void tryFinishWorkPeriodIndexWait();
  virtual void tryFinishReportTableFetch();
  virtual void checkViewYearPrepareTimeout();
  virtual void tryFinishViewYearPrepare();

  // ---- state ----
  virtual void resetDocQueryLastResult();
  virtual void resetDocCover(int32_t shop, uint16_t year);
  virtual void loadDocCover(int32_t shop, uint16_t year);
  virtual void clearDocumentQueryCache();
  virtual void invalidateDocQueryMonth(uint16_t year, uint8_t month);
  virtual void docQueryForgetDocument(int32_t id);
  virtual void freePendingCallbacks();
  virtual void clearCreateStash();
  virtual void applyCreateStash(int32_t shop, uint16_t year);
  virtual bool isCreateStashSlot(const TCashSceneData* slot);
  virtual void noteCreateStashSceneGot(int32_t scene);
  virtual void enqueueShopYearDiffSchedule();
  virtual void markDocCoverYearComplete(uint16_t year, uint64_t updateKey, int32_t rowCount);
  virtual void resumeDocQueryAfterIndex();
  virtual void markReportTableFetchArrived();
  virtual void noteViewYearSceneArrived(int32_t scene, uint16_t year);
  virtual void saveOverlaySceneToDisk(TCashSceneData* slot);
  virtual void mergeDocIndexPage(const std::string& text);
  virtual bool documentVerify(int32_t id, uint8_t status, const std::string& info, int32_t userId,
                              const std::string& verifyTime);
  virtual void clearDocumentDraft();
  // The voucher draft's store did not read at load; its files went to keptAt ("" when they
  // stayed). A draft is the client's own: nothing fetches it again.
  virtual void documentDraftUnread(const std::string& keptAt);

  // ---- look-ups ----
  virtual std::string getKeyValue(TCashSceneStyle scene, const std::string& keyField, const std::string& keyValue,
                                  const std::string& valueField);
  virtual bool parseDocumentFenluRows(const std::string& text, int32_t id, std::vector<TDocQueryFenluRow>& rows);
  virtual uint8_t curWorkMonth();
  virtual TDocQueryUiState docQueryUiState();
  virtual bool isOwnSceneSlot(const TCashSceneData* slot);
  virtual bool isShopYearScene(int32_t scene);
  // The slot a packet of that book, year and scene is applied to; none refuses it.
  virtual TCashSceneData* overlaySlotForPacket(int32_t shop, uint16_t year, int32_t scene);
  virtual TCashSceneData* sceneDataForYear(int32_t scene, uint16_t year);
  // The same for callers off the worker: the handle keeps an overlay slot alive.
  virtual std::shared_ptr<TCashSceneData> sceneDataForYearHandle(int32_t scene, uint16_t year);
  virtual TCashSceneData* viewYearSlotOfScene(uint16_t year, int32_t scene);
  virtual uint16_t reportSceneYear();
  virtual uint16_t reportViewYear();  // FReportViewYear
  // The coverage state of the open year's voucher index (TDocIndexCoverState as a number).
  virtual uint8_t docCoverYearState();
  // Notes the start of a book entry's differential update (FDocIndexObsEnterTick when unset).
  virtual void noteDocIndexObsEnter(uint64_t now);
  // The observation ticks as the packet apply reads and writes them (worker thread). The
  // neutral object keeps them in FDocIndexObs; a derived object overriding one overrides both.
  virtual TDocIndexObsTicks docIndexObsTicks();
  virtual void setDocIndexObsTicks(const TDocIndexObsTicks& ticks);
  // The coverage state of one month of the open year (TDocIndexCoverState as a number).
  virtual uint8_t docCoverMonthState(uint8_t month);
  // A new book's stash exists for another book or year than these.
  virtual bool hasCreateStashOtherThan(int32_t shop, uint16_t year);
  // The last page of a scene's index transfer arrived on an own slot: the schedule's flight
  // key is cleared and its scene-difference items of that scene and year are done.
  virtual void noteSceneDiffArrived(int32_t scene, uint16_t year);
  // A cache packet is being taken in: the schedule's answers are still coming.
  virtual void noteCachePacketArrived();
  // A period-end summary or cash-flow transfer finished: a waiting closed-month snapshot
  // retry (FWorkPeriodSnapRetryActive) becomes pending.
  virtual void noteWorkPeriodSnapSceneArrived();
  virtual std::string replaceQueryYear(const std::string& query, uint16_t year);
  virtual int32_t getLastDocumentIdOfMonth(uint8_t month, bool seeVoid);
  virtual bool acCodeSiblingTitleExists(int32_t parentId, const std::string& title, int32_t excludedId,
                                        int32_t& foundId);
  // Whether a live row of the scene has the trimmed value in the field, with that row's id
  // in existID (0 when none). Neutral: none.
  virtual bool valueIsExist(TCashSceneStyle scene, const std::string& fieldName, const std::string& checkValue,
                            int32_t& existID);
  virtual void ensurePlusInfo(TCashDataNode& row);
  virtual void parsePlusRowInfo(TExtValueArray& clientExt, const std::string& text);
  virtual std::string userSoftRowField(const TCashDataNode& row, const std::string& key);
  virtual void initUserWorkDateFromShopRow(const std::string& text);
  // A membership row of the server moved its book's work period from formerDate ("begin_year_month"
  // as the row's "date" was before); a user working in the former period follows it.
  virtual void followBookWorkPeriod(const std::string& formerDate, const std::string& text);

  // ---- business values and tree orders ----
  virtual void setBuinessValue(TCashSceneStyle scene, const std::string& key, const std::string& value);
  // The value on that slot itself: an overlay, stash or branch slot keeps its own values.
  virtual void setBuinessValue(TCashSceneData* slot, const std::string& key, const std::string& value);
  virtual bool getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value, bool create);
  virtual void setDocumantBuiness(uint8_t month);
  virtual bool sortTree(TCashSceneData& slot, uint8_t treeStyle, int32_t flags, std::string& text);
  virtual bool sortSceneTree(TCashSceneData& slot, int32_t flags, std::string& text);
  virtual bool insertIntoTreeSort(TCashSceneData& slot, TCashDataNode& row, uint8_t treeStyle, TCashSceneStyle scene);
  // Rewrites the full title of every live account of a chart slot from the slot's own rows,
  // marking the rows whose title changed to be written; true when one did. FLock held.
  virtual bool refreshAccountFullTitles(TCashSceneData& slot);

 protected:
  TCashData& FEngine;
  TDocIndexObsTicks FDocIndexObs;
};
