// Report view years: the overlay table, its look-ups, the routing of packets of other years,
// and the preparation and clear that run on the engine's worker.
#include <mutex>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kViewYearsChannel = "报表跨年";
// Counted from the end of the set-up. The deadline is tested only when checkViewYearPrepareTimeout
// is called, so the real wait can be somewhat longer.
constexpr uint64_t kPrepareWaitMs = 15000;

const char* flagText(bool b) { return b ? "1" : "0"; }

// The need and arrival flags of a table the preparation may wait for; none for other scenes.
struct TWaitFlags {
  bool* need = nullptr;
  bool* got = nullptr;
};
// Both pointers are null for a scene outside the five cases, so a caller with an arbitrary scene
// tests the pointer first, while loops over kWaitScenes dereference it directly.
TWaitFlags waitFlagsOf(TViewYearState& v, int32_t scene) {
  switch (scene) {
    case cs_plus_table_data: return {&v.FViewYearPrepareNeedPlusData, &v.FViewYearGotPlus};
    case cs_ac_over: return {&v.FViewYearPrepareNeedOver, &v.FViewYearGotOver};
    case cs_ac_generalledger: return {&v.FViewYearPrepareNeedGeneral, &v.FViewYearGotGeneral};
    case cs_ac_subledger: return {&v.FViewYearPrepareNeedSub, &v.FViewYearGotSub};
    case cs_ac_document_main: return {&v.FViewYearPrepareNeedDocument, &v.FViewYearGotDocument};
    default: return {};
  }
}
// Every scene here needs a case in waitFlagsOf, because the loops over this array dereference its
// pointers unchecked. A scene added only there would be neither reset nor waited for.
constexpr int32_t kWaitScenes[] = {cs_plus_table_data, cs_ac_over, cs_ac_generalledger, cs_ac_subledger,
                                   cs_ac_document_main};

// Looks at the arrival flags alone. Tables that are not needed pass because the preparation sets
// their arrival flag to true in advance.
bool allArrived(TViewYearState& v) {
  for (int32_t scene : kWaitScenes)
    if (!*waitFlagsOf(v, scene).got) return false;
  return true;
}

// A handle that does not own the slot (the engine's own slots live as long as the engine).
TCashSlotHandle unowned(TCashSceneData* slot) { return TCashSlotHandle(TCashSlotHandle(), slot); }

std::string joinNames(const TExtNameArray& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += names[i];
  }
  return out;
}

}  // namespace

// ---- overlay slots ---------------------------------------------------------------------------

void initOverlaySceneData(TCashData& engine, TCashSceneData& slot, int32_t scene, uint16_t year) {
  // Dereferenced without a test, so the scene must be one the engine has a slot for.
  TCashSceneData& own = *engine.sceneSlot(scene);
  std::string tableName, extNames;
  uint8_t tableType = 0;
  TCashDataTyle dataType = cdt_formatstring;
  bool onlyIndex = false;
  {
    // The settings are copied out under the own slot's lock and written under the new slot's lock.
    // The two scopes do not overlap, so no lock order between slots arises.
    std::lock_guard lock(own.FLock);
    tableName = own.FTableName;
    tableType = own.FTableType;
    dataType = own.FDataType;
    onlyIndex = own.FOnlyIndexData;
    extNames = joinNames(own.FClientExtName);
  }
  std::lock_guard lock(slot.FLock);
  // Goes before the assignments, so that whatever it resets cannot undo the copied settings.
  slot.initData();
  slot.setSceneIndex(scene);
  // The overlay belongs to the shop open at this moment, but to the asked year instead of the work
  // year.
  slot.setBookYear(engine.FShopID.load(), year);
  slot.FNeedSave = false;
  slot.FLastSaveTick = 0;
  slot.FTableType = tableType;
  slot.FTableName = tableName;
  slot.FDataType = dataType;
  slot.FOnlyIndexData = onlyIndex;
  slot.setExtName(extNames);
}

// Gives up this entry's share of the slot and keeps its scene number. Look-ups require both Inited
// and Data, so they skip the entry from then on.
void freeOverlaySceneData(TCashViewYearScene& entry) {
  entry.Data.reset();
  entry.Inited = false;
}

// The handle is copied while the shared lock is held, so a clear that follows cannot free the slot
// under the caller. Years below 2000, 0 included, have no overlay.
TCashSlotHandle TCashDataViews::viewYearSlotHandle(uint16_t year, int32_t scene) {
  if (year < 2000) return nullptr;
  std::shared_lock lock(FViewYear.FViewYearSlotsLock);
  for (const TCashViewYearSlot& overlay : FViewYear.FViewYearSlots) {
    if (overlay.Year != year) continue;
    for (const TCashViewYearScene& entry : overlay.Scenes)
      if (entry.Inited && entry.Data && entry.Scene == scene) return entry.Data;
    // A year has a single entry in the table, so once it has matched there is nothing further to
    // search.
    return nullptr;
  }
  return nullptr;
}

// Returns the existing slot or adds a new one. The look-up and the insertion lock the table
// separately, so having one slot per year and scene relies on calls coming one at a time, as they
// do from the preparation on the worker.
TCashSlotHandle TCashDataViews::ensureViewYearSlotOfScene(uint16_t year, int32_t scene) {
  if (year < 2000 || !isShopYearScene(scene)) return nullptr;
  if (TCashSlotHandle slot = viewYearSlotHandle(year, scene)) return slot;
  // Made whole before it enters the table, where other threads can see it.
  auto slot = std::make_shared<TCashSceneData>();
  initOverlaySceneData(FEngine, *slot, scene, year);
  std::unique_lock lock(FViewYear.FViewYearSlotsLock);
  TCashViewYearSlot* overlay = nullptr;
  for (TCashViewYearSlot& y : FViewYear.FViewYearSlots)
    if (y.Year == year) {
      overlay = &y;
      break;
    }
  if (!overlay) {
    // Growing the vectors can move their entries, so no pointer to an entry may be kept past the
    // lock. The slot itself stays at its address behind the handle.
    overlay = &FViewYear.FViewYearSlots.emplace_back();
    overlay->Year = year;
  }
  overlay->Scenes.push_back({scene, true, slot});
  return slot;
}

// Compares addresses and never reads the slot. After a clear the answer is false even for a slot
// that some holder still keeps alive.
bool TCashDataViews::overlayInTable(const TCashSceneData* slot) {
  std::shared_lock lock(FViewYear.FViewYearSlotsLock);
  for (const TCashViewYearSlot& overlay : FViewYear.FViewYearSlots)
    for (const TCashViewYearScene& entry : overlay.Scenes)
      if (entry.Inited && entry.Data.get() == slot) return true;
  return false;
}

// ---- look-ups --------------------------------------------------------------------------------

uint16_t TCashDataViews::reportViewYear() { return FViewYear.FReportViewYear.load(); }

// With work year 2024, a view year of 2023 gives 2023, while a view year of 0 or 2024 gives 2024.
// Each atomic is loaded once, so the test and the result use the same values.
uint16_t TCashDataViews::reportSceneYear() {
  const uint16_t view = FViewYear.FReportViewYear.load(), work = FEngine.FYear.load();
  return view >= 2000 && view != work ? view : work;
}

// Year 0 means "the year being viewed". With work year 2024 and view year 2023, asking 0 gives the
// 2023 overlay, or the own slot if there is none; asking 2024 gives the own slot; asking 2022
// gives the 2022 overlay or null.
TCashSlotHandle TCashDataViews::sceneDataForYearHandle(int32_t scene, uint16_t year) {
  TCashSceneData* own = FEngine.sceneSlot(scene);
  if (!own) return nullptr;
  if (!isShopYearScene(scene)) return unowned(own);
  const uint16_t work = FEngine.FYear.load(), view = FViewYear.FReportViewYear.load();
  // The test for 0 matters while no work year is set: an ask of 0 would otherwise match here and
  // the view year would be ignored.
  if (year == work && year != 0) return unowned(own);
  const uint16_t wanted = year != 0 ? year : (view >= 2000 && view != work ? view : 0);
  TCashSlotHandle overlay = wanted == 0 ? nullptr : viewYearSlotHandle(wanted, scene);
  if (overlay) {
    WriteLog("[USE] sceneData overlay scene=" + IntText(scene) + " ask=" + IntText(year) +
                 " cidYear=" + IntText(overlay->view()->FYear) + " work=" + IntText(work) + " view=" + IntText(view) +
                 " shop=" + IntText(FEngine.FShopID.load()) + " ptrWork=" + flagText(isOwnSceneSlot(overlay.get())),
             kViewYearLogChannel, 2);
    return overlay;
  }
  // Only an unspecified year falls back to the own slot. An explicit other year gives null below,
  // so that work-year rows are never taken for that year's.
  if (year == 0) return unowned(own);
  WriteLog("[USE] sceneData MISS overlay scene=" + IntText(scene) + " ask=" + IntText(year) + " work=" + IntText(work) +
               " view=" + IntText(view),
           kViewYearLogChannel, 2);
  return nullptr;
}

TCashSlotHandle TCashDataViews::reportSceneData(int32_t scene) { return sceneDataForYearHandle(scene, 0); }

// The temporary handle ends with this call, so a pointer to an overlay is good only while the
// table or another holder keeps the slot. Code that can run beside a clear needs the handle form.
TCashSceneData* TCashDataViews::sceneDataForYear(int32_t scene, uint16_t year) {
  return sceneDataForYearHandle(scene, year).get();
}

TCashSceneData* TCashDataViews::viewYearSlotOfScene(uint16_t year, int32_t scene) {
  return viewYearSlotHandle(year, scene).get();
}

TCashSceneData* TCashDataViews::overlaySlotForPacket(int32_t shop, uint16_t year, int32_t scene) {
  // A scene outside 1 to 115 gets no own slot here, which skips both branches below and leaves the
  // packet to the base hook.
  TCashSceneData* own = scene >= 1 && scene <= 115 ? FEngine.sceneSlot(scene) : nullptr;
  const int32_t open = FEngine.FShopID.load();
  const uint16_t work = FEngine.FYear.load();
  // A shop of 0 or less counts as the open one. Only an overlay that already exists is used; a
  // packet never creates one.
  if (own && own->FTableType == 3 && year != 0 && year != work && (shop <= 0 || shop == open))
    if (TCashSlotHandle overlay = viewYearSlotHandle(year, scene)) {
      WriteLog("[FLOW] liteSync overlay shop=" + IntText(shop) + " pktYear=" + IntText(year) +
                   " cidYear=" + IntText(overlay->view()->FYear) + " scene=" + IntText(scene) + " work=" + IntText(work) +
                   " view=" + IntText(FViewYear.FReportViewYear.load()) +
                   " ptrWork=" + flagText(isOwnSceneSlot(overlay.get())),
               kViewYearLogChannel, 2);
      return overlay.get();
    }
  // A new book's first scenes go to its stash while another book is open.
  if (own && shop > 0 && shop != open && ((scene >= 29 && scene <= 86) || isGlSimpleSceneByIndex(scene)))
    if (TCashSceneData* stash = createStashSlotFor(shop, year, scene)) return stash;
  // Own slots, and the drops of foreign books, year 0 and years without an overlay.
  return TCashViewHooks::overlaySlotForPacket(shop, year, scene);
}

// ---- requests (any thread) -------------------------------------------------------------------

void TCashDataViews::prepareReportViewYear(uint16_t year, const std::string& scenes, bool setAsView) {
  WriteLog("[FLOW] enqueue prepare year=" + IntText(year) + " scenes=" + scenes + " setView=" + flagText(setAsView) +
               " work=" + IntText(FEngine.FYear.load()) + " view=" + IntText(FViewYear.FReportViewYear.load()),
           kViewYearLogChannel, 2);
  // Only queues the work, with all arguments as text. The outcome comes later through
  // OnReportViewYearReady.
  FEngine.pushCashCommandNoCallback(cdct_prepareReportViewYear, {IntText(year), scenes, setAsView ? "1" : "0"});
}

void TCashDataViews::clearReportViewYear() {
  // The document query state is reset on the calling thread at once, ahead of the queued clear
  // that empties the table.
  FDocQueryList.FDocQueryEpoch.fetch_add(1);
  FDocQueryList.FDocQueryUiBusy = false;
  clearDocYearFetchDone();
  WriteLog("[FLOW] enqueue clear work=" + IntText(FEngine.FYear.load()) +
               " view=" + IntText(FViewYear.FReportViewYear.load()),
           kViewYearLogChannel, 2);
  FEngine.pushCashCommandNoCallback(cdct_clearReportViewYear, {""});
}

// ---- the preparation (worker) ----------------------------------------------------------------

void TCashDataViews::notifyReportViewYearReady(uint16_t year, bool ok) {
  const std::string view = IntText(FViewYear.FReportViewYear.load()), work = IntText(FEngine.FYear.load());
  WriteLog("OnReportViewYearReady year=" + IntText(year) + " ok=" + flagText(ok) + " viewYear=" + view +
               " workYear=" + work,
           kViewYearsChannel, 2);
  WriteLog("[FLOW] ready year=" + IntText(year) + " ok=" + flagText(ok) + " view=" + view + " work=" + work +
               " shop=" + IntText(FEngine.FShopID.load()),
           kViewYearLogChannel, 2);
  cacheCallJavaScript("OnReportViewYearReady", {IntText(year), flagText(ok)});
  // Called whatever ok is, so a failed year is reported to the document query as well.
  resumeDocQueryAfterYear(year);
}

// Creates the overlays of the listed scenes, fills empty ones from disk, then asks for what
// changed since their update keys. It reports ready at once if no needed table is missing;
// otherwise noteViewYearSceneArrived or the timeout ends the wait.
void TCashDataViews::runPrepareReportViewYearInLink(uint16_t year, const std::string& scenes, bool setAsView) {
  TViewYearState& v = FViewYear;
  const uint16_t work = FEngine.FYear.load();
  // Nothing is changed for a year out of range, so a preparation already waiting goes on.
  if (year < 2000 || year > 3000) {
    notifyReportViewYearReady(year, false);
    return;
  }
  // The work year is served by the own slots. Choosing it as view resets the view year to 0, and a
  // preparation still waiting for another year is dropped.
  if (year == work) {
    if (setAsView) v.FReportViewYear = 0;
    v.FViewYearPrepareActive = false;
    WriteLog("查看年=工作年 不建叠加层 year=" + IntText(year), kViewYearsChannel, 2);
    WriteLog("[FLOW] prepare SAME work year=" + IntText(year) + " setView=" + flagText(setAsView) +
                 " shop=" + IntText(FEngine.FShopID.load()),
             kViewYearLogChannel, 2);
    notifyReportViewYearReady(year, true);
    return;
  }
  // Marks left by an earlier preparation would make this one wait for tables it did not ask for.
  for (int32_t scene : kWaitScenes) *waitFlagsOf(v, scene).need = false;
  std::string list;
  for (const std::string& piece : splitPlainText(scenes, ',')) {
    const std::string name(TrimBlanks(piece));
    // Names come without the prefix and in any letter case: " AC_Over " is looked up as
    // "cs_ac_over". Names that give no usable scene are skipped silently.
    const int scene = cashSceneByName("cs_" + asciiLowerCase(name));
    if (scene <= 0 || scene >= cs_max || isUnknownSceneByIndex(scene)) continue;
    if (!isShopYearScene(scene)) {
      WriteLog("查看年跳过非年度场景 " + name, kViewYearsChannel, 2);
      continue;
    }
    TCashSlotHandle slot = ensureViewYearSlotOfScene(year, scene);
    bool empty = false;
    {
      std::lock_guard lock(slot->FLock);
      empty = slot->FDataList.empty();
    }
    // Runs after the slot's lock is released. A slot that already has rows keeps them, so
    // preparing the same year again does not reload it.
    if (empty) loadOverlaySceneFromDisk(*slot, year, scene);
    uint64_t key = 0;
    {
      std::lock_guard lock(slot->FLock);
      // Read after the disk load, so the request carries the key the slot has with its loaded
      // rows.
      key = slot->FUpdateKey;
    }
    if (!list.empty()) list += ';';
    // Pairs of scene and key joined by semicolons: scene 40 with key 7 and scene 41 with key 0
    // give "40,7;41,0".
    list += IntText(scene) + "," + std::to_string(key);
    if (bool* need = waitFlagsOf(v, scene).need) *need = true;
  }
  // Set after the overlays are in the table, so look-ups that follow the new view year can find
  // them.
  if (setAsView) v.FReportViewYear = year;

  // A needed table counts as arrived when its overlay already holds rows (the vouchers also
  // when their overlay has an update key).
  auto arrived = [&](int32_t scene, bool need) {
    // A table that is not needed counts as arrived, which lets allArrived test the flags without
    // knowing what was asked.
    if (!need) return true;
    TCashSlotHandle slot = viewYearSlotHandle(year, scene);
    if (!slot) return false;
    std::lock_guard lock(slot->FLock);
    return !slot->FDataList.empty() || (scene == cs_ac_document_main && slot->FUpdateKey != 0);
  };
  for (int32_t scene : kWaitScenes) {
    const TWaitFlags flags = waitFlagsOf(v, scene);
    *flags.got = arrived(scene, *flags.need);
  }
  // There is one wait state. A new preparation replaces a waiting one, and arrivals for the former
  // year are then ignored.
  v.FViewYearPrepareYear = year;
  v.FViewYearPrepareActive = !allArrived(v);
  v.FViewYearPrepareDeadline = v.FViewYearPrepareActive ? TickCount64() + kPrepareWaitMs : 0;

  // Logged as 1 while the table is still missing. The vouchers' wait is not part of this text.
  const std::string waits = " waitPlus=" + std::string(flagText(!v.FViewYearGotPlus)) +
                            " waitOver=" + flagText(!v.FViewYearGotOver) +
                            " waitGeneral=" + flagText(!v.FViewYearGotGeneral) +
                            " waitSub=" + flagText(!v.FViewYearGotSub);
  size_t overlays = 0;
  {
    std::shared_lock lock(v.FViewYearSlotsLock);
    overlays = v.FViewYearSlots.size();
  }
  WriteLog("查看年准备 year=" + IntText(year) + " setView=" + flagText(setAsView) + " data=" + list +
               " workYear=" + IntText(work) + waits,
           kViewYearsChannel, 2);
  WriteLog("[FLOW] prepare year=" + IntText(year) + " setView=" + flagText(setAsView) + " slots=" +
               IntText(int64_t(overlays)) + " data=" + utf8Copy(list, 0, 160) + waits,
           kViewYearLogChannel, 2);
  // Sent after the wait state is complete, so that arrivals are matched against this preparation.
  // It goes out even when all tables hold rows: ready is then reported on the cached rows while
  // their update is still under way.
  if (!list.empty()) requestDifferentialUpdateForYear(year, list);
  if (!v.FViewYearPrepareActive) notifyReportViewYearReady(year, true);
}

void TCashDataViews::noteViewYearSceneArrived(int32_t scene, uint16_t year) {
  TViewYearState& v = FViewYear;
  // Year and activity are both tested, so a late packet of a replaced or finished preparation
  // cannot complete the current one.
  if (!v.FViewYearPrepareActive || year != v.FViewYearPrepareYear) return;
  if (bool* got = waitFlagsOf(v, scene).got) *got = true;
  tryFinishViewYearPrepare();
}

void TCashDataViews::tryFinishViewYearPrepare() {
  TViewYearState& v = FViewYear;
  if (!v.FViewYearPrepareActive || !allArrived(v)) return;
  // Cleared before the notification. Arrivals and the timeout both test this flag, so a wait is
  // reported once, by whichever comes first.
  v.FViewYearPrepareActive = false;
  v.FViewYearPrepareDeadline = 0;
  notifyReportViewYearReady(v.FViewYearPrepareYear, true);
}

void TCashDataViews::checkViewYearPrepareTimeout() {
  TViewYearState& v = FViewYear;
  if (!v.FViewYearPrepareActive || v.FViewYearPrepareDeadline == 0 || TickCount64() < v.FViewYearPrepareDeadline)
    return;
  WriteLog("查看年准备超时 year=" + IntText(v.FViewYearPrepareYear), kViewYearsChannel, 2);
  v.FViewYearPrepareActive = false;
  // A timeout still reports ok: the overlays stay in the table with the rows they have, and only
  // the waiting ends.
  notifyReportViewYearReady(v.FViewYearPrepareYear, true);
}

void TCashDataViews::runClearReportViewYearInLink() {
  TViewYearState& v = FViewYear;
  // Has to come before the table is emptied, since afterwards it has no overlays left to save.
  saveOverlaySlots(true);
  // Reset before the overlays go, so look-ups without a year turn to the own slots first.
  v.FReportViewYear = 0;
  v.FViewYearPrepareActive = false;
  v.FViewYearPrepareYear = 0;
  for (int32_t scene : kWaitScenes) *waitFlagsOf(v, scene).need = *waitFlagsOf(v, scene).got = false;
  v.FViewYearPrepareDeadline = 0;
  {
    std::lock_guard lock(FDocQuery.FDocYearsLock);
    FDocQuery.FDocQueryPreparedYears.clear();
    FDocQuery.FDocQueryWaitYears.clear();
  }
  dropDocQueryResume();
  // The table is emptied at once; a slot still held elsewhere goes with its last holder.
  std::vector<TCashViewYearSlot> released;
  {
    std::unique_lock lock(v.FViewYearSlotsLock);
    // The swap keeps the exclusive lock short. The slots are released below without it, so
    // look-ups do not wait while rows are freed.
    released.swap(v.FViewYearSlots);
  }
  for (TCashViewYearSlot& overlay : released)
    for (TCashViewYearScene& entry : overlay.Scenes) freeOverlaySceneData(entry);
  const std::string work = IntText(FEngine.FYear.load());
  WriteLog("清理查看年叠加层 workYear=" + work, kViewYearsChannel, 2);
  WriteLog("[FLOW] clear overlay work=" + work + " shop=" + IntText(FEngine.FShopID.load()), kViewYearLogChannel, 2);
}
