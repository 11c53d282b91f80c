/*
 * Gives the neutral answer of the views interface: bodies that are empty, or that return a fixed
 * zero, false or empty result. The exceptions resolve scene slots from the engine's open book
 * (FShopID) and work year (FYear): overlaySlotForPacket decides whether incoming rows may enter an
 * own slot, while sceneDataForYear and its handle form serve look-ups by year. Out-parameters are
 * reset before a false answer, so old contents of a reused variable are never taken for a result.
 * The only state kept here is FDocIndexObs.
 */
#include "cache/cash_view_hooks.h"

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "runtime/log.h"

void TCashViewHooks::runPrepareReportViewYearInLink(uint16_t, const std::string&, bool) {}
void TCashViewHooks::runClearReportViewYearInLink() {}
void TCashViewHooks::runExtractDocumentQueryFenluInLink(const std::vector<int32_t>&, uint16_t) {}
void TCashViewHooks::runEnsureMonthExtractedInLink(uint16_t, uint8_t) {}
// The callback is not called here; an override that answers the query has to call it itself.
void TCashViewHooks::runQueryDocumentFenluInLink(const std::string&, int32_t, int32_t, int32_t,
                                                 const TGetCashDataPro&) {}
void TCashViewHooks::runQueryDocumentMainInLink(const std::string&, int32_t, int32_t, int32_t,
                                                const TGetCashDataPro&) {}
bool TCashViewHooks::askDocumentIndexPage(uint16_t, uint8_t, const std::string&, int32_t) { return false; }
void TCashViewHooks::runNewBookCreatedInLink(int32_t, uint16_t) {}

void TCashViewHooks::prepareReportViewYear(uint16_t, const std::string&, bool) {}
void TCashViewHooks::serverDocumentOverDone(int32_t, uint16_t, uint8_t, uint64_t, int32_t) {}
void TCashViewHooks::clearReportViewYear() {}
void TCashViewHooks::queueExtractDocumentQueryFenlu(const std::vector<int32_t>&, uint16_t) {}
void TCashViewHooks::ensureMonthExtracted(uint16_t, uint8_t) {}
void TCashViewHooks::noteNewBookCreated(int32_t, uint16_t) {}

void TCashViewHooks::runDiffScheduler() {}
void TCashViewHooks::saveDocCover() {}
void TCashViewHooks::saveOverlaySlots() {}
void TCashViewHooks::checkReportTableFetchTimeout() {}
void TCashViewHooks::checkWorkPeriodSnapRetryTimeout() {}
void TCashViewHooks::tryFinishWorkPeriodSnapRetry() {}
void TCashViewHooks::tryFinishWorkPeriodIndexWait() {}
void TCashViewHooks::tryFinishReportTableFetch() {}
void TCashViewHooks::checkViewYearPrepareTimeout() {}
void TCashViewHooks::tryFinishViewYearPrepare() {}

void TCashViewHooks::resetDocQueryLastResult() {}
void TCashViewHooks::resetDocCover(int32_t, uint16_t) {}
void TCashViewHooks::loadDocCover(int32_t, uint16_t) {}
void TCashViewHooks::clearDocumentQueryCache() {}
void TCashViewHooks::invalidateDocQueryMonth(uint16_t, uint8_t) {}
void TCashViewHooks::docQueryForgetDocument(int32_t) {}
void TCashViewHooks::freePendingCallbacks() {}
void TCashViewHooks::clearCreateStash() {}
void TCashViewHooks::applyCreateStash(int32_t, uint16_t) {}
// False for any pointer, null included: this object has no stash whose slots could match.
bool TCashViewHooks::isCreateStashSlot(const TCashSceneData*) { return false; }
void TCashViewHooks::noteCreateStashSceneGot(int32_t) {}
void TCashViewHooks::enqueueShopYearDiffSchedule() {}
void TCashViewHooks::markDocCoverYearComplete(uint16_t, uint64_t, int32_t) {}
void TCashViewHooks::resumeDocQueryAfterIndex() {}
void TCashViewHooks::markReportTableFetchArrived() {}
void TCashViewHooks::noteViewYearSceneArrived(int32_t, uint16_t) {}
void TCashViewHooks::saveOverlaySceneToDisk(TCashSceneData*) {}
void TCashViewHooks::mergeDocIndexPage(const std::string&) {}
bool TCashViewHooks::documentVerify(int32_t, uint8_t, const std::string&, int32_t, const std::string&) {
  return false;
}
void TCashViewHooks::clearDocumentDraft() {}
void TCashViewHooks::documentDraftUnread(const std::string&) {}

std::string TCashViewHooks::getKeyValue(TCashSceneStyle, const std::string&, const std::string&, const std::string&) {
  return {};
}
// Clears rows although it parses nothing, so a vector reused from an earlier call does not keep
// that document's entries.
bool TCashViewHooks::parseDocumentFenluRows(const std::string&, int32_t, std::vector<TDocQueryFenluRow>& rows) {
  rows.clear();
  return false;
}
bool TCashViewHooks::valueIsExist(TCashSceneStyle, const std::string&, const std::string&, int32_t& existID) {
  existID = 0;
  return false;
}
// Answers 1 and not 0, so the result is still a calendar month.
uint8_t TCashViewHooks::curWorkMonth() { return 1; }
// A value-initialized state has no busy flag, resume kind or waiting year, so its inFlight() is
// false.
TDocQueryUiState TCashViewHooks::docQueryUiState() { return {}; }

// Tests by address whether the slot is an element of FDictIndex: the range is half-open, so the
// address just past the last element is refused. Null is refused first, and an empty FDictIndex
// matches nothing.
bool TCashViewHooks::isOwnSceneSlot(const TCashSceneData* slot) {
  const TCashSceneData* first = FEngine.FDictIndex.data();
  return slot && slot >= first && slot < first + FEngine.FDictIndex.size();
}

// Both ends belong to the range: 60 and 85 are in, 59 and 86 are out. sceneDataForYear asks this
// virtual method, so an override also changes which scenes are resolved by year there.
bool TCashViewHooks::isShopYearScene(int32_t scene) { return scene >= 60 && scene <= 85; }

TCashSceneData* TCashViewHooks::overlaySlotForPacket(int32_t shop, uint16_t year, int32_t scene) {
  // Must stay ahead of the sceneSlot call, since the slot found there is dereferenced without a
  // null test.
  if (scene < 1 || scene > 115) return nullptr;
  // Loaded once, so the comparison and the log line show the same book even if FShopID changes
  // meanwhile.
  const int32_t open = FEngine.FShopID.load();
  // A packet of another book is refused for scenes 29 to 86 and for those isGlSimpleSceneByIndex
  // accepts. With book 5 open, a packet of book 7 for scene 60 is dropped; one with shop 0 names
  // no book to compare and goes on.
  if (((scene >= 29 && scene <= 86) || isGlSimpleSceneByIndex(scene)) && shop > 0 && shop != open) {
    WriteLog("差量丢弃 账套不一致 packetShop=" + std::to_string(shop) + " local=" + std::to_string(open), "报表跨年", 2);
    return nullptr;
  }
  TCashSceneData* own = FEngine.sceneSlot(scene);
  // Only slots with FTableType 3 are matched by year; the others are returned whatever year the
  // packet has, 0 included.
  if (own->FTableType != 3) return own;
  // For a slot matched by year, a packet without a year cannot be placed, so it is refused, here
  // without a log line.
  if (year == 0) return nullptr;
  const uint16_t work = FEngine.FYear.load();
  if (year == work) {
    // A slot still holding another year (a book switch cut short) is written to that year's
    // store: the open year's rows must not mix into it.
    const uint16_t held = own->view()->FYear;
    // A held year of 0 does not conflict with the work year. With work year 2024, a slot holding 0
    // or 2024 takes the packet, and one holding 2023 refuses it.
    if (held == 0 || held == work) return own;
    WriteLog("差量丢弃 年度槽仍是他年 year=" + std::to_string(year) + " scene=" + std::to_string(scene) +
                 " slotYear=" + std::to_string(held),
             "报表跨年", 2);
    return nullptr;
  }
  WriteLog("差量丢弃 非工作年无叠加层 year=" + std::to_string(year) + " scene=" + std::to_string(scene) +
               " workYear=" + std::to_string(work),
           "报表跨年", 2);
  return nullptr;
}

// Only scenes accepted by isShopYearScene depend on the year. With work year 2024, scene 60 asked
// for 2023 gives null, while scene 59 asked for 2023 gives its own slot. Unlike in
// overlaySlotForPacket, year 0 here means the own slot, and a null from sceneSlot is passed on.
// Callers must therefore test the result.
TCashSceneData* TCashViewHooks::sceneDataForYear(int32_t scene, uint16_t year) {
  TCashSceneData* own = FEngine.sceneSlot(scene);
  if (!own || !isShopYearScene(scene) || year == 0 || year == FEngine.FYear.load()) return own;
  return nullptr;
}

std::shared_ptr<TCashSceneData> TCashViewHooks::sceneDataForYearHandle(int32_t scene, uint16_t year) {
  // Aliasing an empty shared_ptr gives a handle that carries the raw pointer but owns nothing:
  // releasing it never deletes the engine's slot, and holding it does not prolong the slot's life.
  // Its use_count is 0 even when it points to a slot, so test the pointer and not the count.
  return std::shared_ptr<TCashSceneData>(std::shared_ptr<TCashSceneData>(), sceneDataForYear(scene, year));
}

TCashSceneData* TCashViewHooks::viewYearSlotOfScene(uint16_t, int32_t) { return nullptr; }
uint16_t TCashViewHooks::reportSceneYear() { return FEngine.FYear.load(); }
// 0 stands for no view year; reportSceneYear therefore answers with the work year.
uint16_t TCashViewHooks::reportViewYear() { return 0; }
uint8_t TCashViewHooks::docCoverYearState() { return 0; }
void TCashViewHooks::noteDocIndexObsEnter(uint64_t) {}
TDocIndexObsTicks TCashViewHooks::docIndexObsTicks() { return FDocIndexObs; }
// Replaces all four ticks at once. To change one, read the copy from docIndexObsTicks, alter it
// and store it back, or the other three are lost.
void TCashViewHooks::setDocIndexObsTicks(const TDocIndexObsTicks& ticks) { FDocIndexObs = ticks; }
uint8_t TCashViewHooks::docCoverMonthState(uint8_t) { return 0; }
bool TCashViewHooks::hasCreateStashOtherThan(int32_t, uint16_t) { return false; }
void TCashViewHooks::noteSceneDiffArrived(int32_t, uint16_t) {}
void TCashViewHooks::noteWorkPeriodSnapSceneArrived() {}
void TCashViewHooks::noteCachePacketArrived() {}

std::string TCashViewHooks::replaceQueryYear(const std::string& query, uint16_t year) {
  // Year 0 leaves the query text as it is; any other year is put under the key "year" as decimal
  // text, such as "2024".
  return year == 0 ? query : replaceQueryValue(query, "year", std::to_string(year));
}

int32_t TCashViewHooks::getLastDocumentIdOfMonth(uint8_t, bool) { return 0; }
bool TCashViewHooks::acCodeSiblingTitleExists(int32_t, const std::string&, int32_t, int32_t& foundId) {
  foundId = 0;
  return false;
}
void TCashViewHooks::ensurePlusInfo(TCashDataNode&) {}
void TCashViewHooks::parsePlusRowInfo(TExtValueArray&, const std::string&) {}
std::string TCashViewHooks::userSoftRowField(const TCashDataNode&, const std::string&) { return {}; }
void TCashViewHooks::initUserWorkDateFromShopRow(const std::string&) {}
void TCashViewHooks::followBookWorkPeriod(const std::string&, const std::string&) {}

void TCashViewHooks::setBuinessValue(TCashSceneStyle, const std::string&, const std::string&) {}
void TCashViewHooks::setBuinessValue(TCashSceneData*, const std::string&, const std::string&) {}
// The create flag is ignored: even when it is true no value is made, and the caller gets an empty
// text with false.
bool TCashViewHooks::getBuinessValue(TCashSceneStyle, const std::string&, std::string& value, bool) {
  value.clear();
  return false;
}
void TCashViewHooks::setDocumantBuiness(uint8_t) {}
bool TCashViewHooks::sortTree(TCashSceneData&, uint8_t, int32_t, std::string& text) {
  text.clear();
  return false;
}
bool TCashViewHooks::sortSceneTree(TCashSceneData&, int32_t, std::string& text) {
  text.clear();
  return false;
}
bool TCashViewHooks::insertIntoTreeSort(TCashSceneData&, TCashDataNode&, uint8_t, TCashSceneStyle) { return false; }
// False tells the caller that no title changed, which holds because no row is touched.
bool TCashViewHooks::refreshAccountFullTitles(TCashSceneData&) { return false; }
