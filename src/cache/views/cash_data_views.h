#pragma once
// TCashDataViews: the documents-and-views side of the cache engine, installed in it as its
// TCashViewHooks. Its owner creates it right after the engine, installs it with setViewHooks
// and destroys it after the engine; the engine's destruction runs the object's clears and
// saves through the hook, and the object never touches the engine after that. While it lives,
// g_cashDataViews names it for callers that are not the engine.
//
// Threads: the view-year preparation and clear, the overlay saves and the packet routing run
// on the engine's worker; everything else on any thread. Lock order: a slot's FLock before its
// FBuinessListLock; the overlay table lock is a leaf; the opening-balance, voucher and draft
// slots are locked one after another, never nested.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cache/cash_view_hooks.h"
#include "cache/views/balance_stage.h"
#include "cache/views/doc_query_state.h"
#include "cache/views/view_years.h"

class TMemoryStream;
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
  void setBuinessValue(TCashSceneData* cid, const std::string& key, const std::string& value);
  // With create, an empty or missing "tree_sort" is built and stored.
  bool getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value, bool create) override;

  // ---- account-code checks and tree order (any thread) ----
  // Whether a live row of the scene carries the trimmed text; only fieldName "T" (any case).
  bool valueIsExist(TCashSceneStyle scene, const std::string& fieldName, const std::string& checkValue,
                    int32_t& existID);
  bool acCodeSiblingTitleExists(int32_t parentId, const std::string& title, int32_t excludeId,
                                int32_t& existId) override;
  // True when the account may be deleted.
  bool acCodeDeleteOccupyCheck(int32_t codeId, bool& beginUsed, bool& fenluUsed, bool& draftUsed);
  void initUserWorkDateFromShopRow(const std::string& text) override;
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
  TCashSlotHandle sceneDataForYearHandle(int32_t scene, uint16_t year);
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

  TViewYearState FViewYear;
  TDocQueryListState FDocQueryList;
  TBalanceStageState FBalanceStage;

 private:
  bool fullTitleInSlot(TCashSceneData& slot, int32_t id, std::string& title);
  std::string accountTitle(int32_t id, bool lock, uint16_t year, bool withCode);
  void notifyReportViewYearReady(uint16_t year, bool ok);
  bool canSaveOverlayScene(TCashSceneData& slot);
  bool overlayInTable(const TCashSceneData* slot);
  // Writes a slot of the table through the store's save policy; without force a slot that
  // backs off after a failed write waits for its retry time.
  void writeOverlaySlot(TCashSceneData& slot, bool force);
  void writeBalanceRow(TCashSceneData& slot, TCashDataNode& row, int32_t id, uint64_t sn, int32_t codeId,
                       const std::string& data);
};

// A fresh overlay slot of the scene and year for the open book, with the own slot's table
// type, name, data form, index-only mark and client-ext names; the caller owns it alone.
void initOverlaySceneData(TCashData& engine, TCashSceneData& slot, int32_t scene, uint16_t year);
// Drops the table's hold on an entry's slot; the slot goes with its last holder.
void freeOverlaySceneData(TCashViewYearScene& entry);
