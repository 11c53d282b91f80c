// Scene persistence of the engine: the periodic and forced saves of the slots, the load of a
// range of scenes from their stores with the differential-update request built from what was
// loaded, and the final save when the engine goes.

#include <algorithm>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/disk/disk_fileops.h"
#include "cache/scene_store.h"
#include "cache/store_quarantine.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/profiling.h"
#include "runtime/text_hash.h"

namespace {

constexpr const char* kDiskChannel = "cdd磁盘";
// The bits of a post in flight belong to the queue entry of a running program, the write
// bits to a store that already holds the row: neither survives a restart.
constexpr uint16_t kNotRestoredBits =
    cdf_PostSent | cdf_PostReceived | cdf_PostRejected | cdf_ClientChanged | cdf_ServerChanged;


// The file key a slot is written under (its lock held): the open book's and year's, except for
// a shop-year slot still holding another year than the open one (a book switch cut short leaves
// one). Its rows and edits are that year's, so they go to that year's own store, where the load
// looks when the year is open again; the open year's store is never touched for them. A
// shop-year slot that holds no book's year (emptied, never loaded) has no store: empty.
std::string slotStoreKey(const TCashSceneData& slot, int32_t openShop, uint16_t workYear) {
  if (slot.FTableType != 3 || slot.FYear == workYear) return cashSceneFileKey(openShop, workYear, slot.FSceneIndex);
  if (slot.FShop_id <= 0 || slot.FYear < 2001 || slot.FYear > 2999) return {};
  return cashSceneFileKey(slot.FShop_id, slot.FYear, slot.FSceneIndex);
}

bool slotHoldsUnsavedContent(const TCashSceneData& slot) {
  if (slot.FNeedSave) return true;
  for (const TCashDataNode& row : slot.FDataList)
    if (row.isNeedPostToServer() || row.isNeedSaveToCash()) return true;
  return false;
}

}  // namespace

bool sceneQualifiesForDiffRequest(int32_t scene, int32_t shop, uint16_t year) {
  switch (scene) {
    case cs_user_actions:
    case cs_user:
    case cs_person:
    case cs_ac_docment_draft:
    case cs_user_feedback: return false;
    default: break;
  }
  if (scene >= cs_shop_year_begin && scene <= cs_shop_year_end) return shop > 0 && year >= 2001 && year <= 2999;
  if (scene >= cs_shop_public_begin && scene <= cs_shop_public_end) return shop > 0;
  if (isGlSimpleSceneByIndex(scene)) return shop > 0;
  return scene >= 0 && scene <= cs_public_base_end;
}

// ---- saving ----------------------------------------------------------------------------------

void TCashData::saveCashScenes(bool ForceSave) { saveSlots(ForceSave, false); }

bool TCashData::saveUnpostedEdits() { return saveSlots(true, true); }

bool TCashData::saveSlots(bool ForceSave, bool unpostedOnly) {
  const uint64_t now = TickCount64();
  bool stored = savePlusBranches(ForceSave, unpostedOnly);
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return stored;
  const uint16_t workYear = FYear.load();
  const int32_t shop = FShopID.load();
  auto skipLine = [&](const TCashSceneData& slot) {
    WriteLog("落盘跳过 非工作年 scene=" + IntText(slot.FSceneIndex) + " cidYear=" + IntText(slot.FYear) +
                 " workYear=" + IntText(workYear),
             "报表跨年", 2);
  };
  std::vector<TCashSceneData*> list;
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    if (isUnknownSceneByIndex(s) || isPlusSceneByIndex(s)) continue;
    TCashSceneData& slot = FDictIndex[size_t(s)];
    if (unpostedOnly && !slot.FPostUnsaved) continue;
    std::lock_guard lock(slot.FLock);
    if (!slot.FNeedSave) {
      slot.FPostUnsaved = false;  // written (or dropped) since
      continue;
    }
    if (slotStoreKey(slot, shop, workYear).empty()) {
      // Nothing is written and nothing reported saved: its edits stay unsaved (holding the
      // posts back, as a failing store does), told again after a growing pause.
      if (slot.FPostUnsaved) stored = false;
      if (now < slot.FSaveRetryTick) continue;
      skipLine(slot);
      WriteLog("[SAVE] skip non-work scene=" + IntText(s) + " cidYear=" + IntText(slot.FYear) + " work=" + IntText(workYear) +
                   " view=" + IntText(views().reportViewYear()) + " ptrWork=" + (views().isOwnSceneSlot(&slot) ? "1" : "0"),
               kViewYearLogChannel, 2);
      slot.FSaveRetryDelay = slot.FSaveRetryDelay == 0 ? 1000 : std::min<uint32_t>(slot.FSaveRetryDelay * 2, 60000);
      slot.FSaveRetryTick = now + slot.FSaveRetryDelay;
      continue;
    }
    // The voucher worker writes the draft through as it writes it; what is left of it here (a
    // cleared draft, a write that failed) needs no settling.
    const bool settled = slot.FSceneIndex == cs_ac_docment_draft || now < slot.FLastSaveTick ||
                         now - slot.FLastSaveTick > 499;
    // Edits about to be posted do not wait for the burst to settle, but a failing store
    // keeps its retry delay.
    const bool due = unpostedOnly ? now >= slot.FSaveRetryTick
                                  : ForceSave || (settled && now >= slot.FSaveRetryTick);
    if (due) {
      slot.FNeedSave = false;
      list.push_back(&slot);
    } else if (unpostedOnly) {
      stored = false;
    }
  }
  if (list.empty()) return stored;
  try {
    D05ForceFolder(folder);
  } catch (const std::exception& e) {
    WriteLog(std::string("D05 cache folder failed: ") + e.what() + " " + folder, kDiskChannel, 2);
  }
  for (TCashSceneData* slot : list) {
    std::lock_guard lock(slot->FLock);
    const std::string key = slotStoreKey(*slot, shop, workYear);
    if (key.empty()) {
      skipLine(*slot);
      slot->FNeedSave = true;
      if (slot->FPostUnsaved) stored = false;
      continue;
    }
    if (slot->FTableType == 3 && slot->FYear != workYear)
      WriteLog("[SAVE] non-work slot to its own year's store scene=" + IntText(slot->FSceneIndex) +
                   " cidShop=" + IntText(slot->FShop_id) + " cidYear=" + IntText(slot->FYear) + " work=" + IntText(workYear),
               kViewYearLogChannel, 2);
    cashSaveSlotStore(*slot, folder + key + ".cdd", slot->FShop_id, slot->FYear);
    if (slot->FPostUnsaved) stored = false;
  }
  return stored;
}

TEditWritten TCashData::writeUnwrittenEdits(int32_t first, int32_t last, bool plusBranches) {
  TEditWritten out;
  out.durable = true;
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return out;  // no workspace: nothing is ever written
  const uint16_t workYear = FYear.load();
  const int32_t shop = FShopID.load();
  for (int32_t s = std::max(first, 0); s <= last && s < kCashSceneCount; ++s) {
    // Never posted, so never told kept as an edit: a draft, the user's own marks.
    if (isUnknownSceneByIndex(s) || isPlusSceneByIndex(s) || s == cs_ac_docment_draft || s == cs_person ||
        s == cs_user_actions)
      continue;
    TCashSceneData& slot = FDictIndex[size_t(s)];
    std::lock_guard lock(slot.FLock);
    if (!slot.holdsUnwrittenEdit()) continue;
    const std::string key = slotStoreKey(slot, shop, workYear);
    if (key.empty()) continue;  // no store holds it anywhere: the queue is all it has
    try {
      D05ForceFolder(folder);
    } catch (const std::exception& e) {
      WriteLog(std::string("D05 cache folder failed: ") + e.what() + " " + folder, kDiskChannel, 2);
    }
    const TCashDiskWriteResult r = cashSaveSlotStore(slot, folder + key + ".cdd", slot.FShop_id, slot.FYear);
    if (!r.ok && out.durable) {
      out.durable = false;
      out.failure = "scene " + IntText(s) + ": " + r.message;
      out.diskFull = cashDiskFullText(r.message);
    }
  }
  if (plusBranches) writeUnwrittenPlusEdits(out);
  return out;
}

TEditWritten TCashData::writeEditsThrough() {
  TEditWritten out;
  out.durable = true;
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return out;  // no workspace: nothing is ever written
  const uint16_t workYear = FYear.load();
  const int32_t shop = FShopID.load();
  bool folderReady = false;
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    if (isUnknownSceneByIndex(s) || isPlusSceneByIndex(s)) continue;
    TCashSceneData& slot = FDictIndex[size_t(s)];
    if (!slot.FPostUnsaved) continue;
    std::lock_guard lock(slot.FLock);
    if (!slot.FNeedSave) continue;
    const std::string key = slotStoreKey(slot, shop, workYear);
    if (key.empty()) {
      // A year slot that holds no book's year has no store: the edit is not on disk.
      if (out.durable) {
        out.durable = false;
        out.failure = "scene " + IntText(s) + " holds year " + IntText(slot.FYear) + ", the open year is " + IntText(workYear);
      }
      continue;
    }
    if (!folderReady) {
      try {
        D05ForceFolder(folder);
        folderReady = true;
      } catch (const std::exception& e) {
        WriteLog(std::string("D05 cache folder failed: ") + e.what() + " " + folder, kDiskChannel, 2);
        out.durable = false;
        out.failure = e.what();
        out.diskFull = cashDiskFullText(out.failure);
        return out;
      }
    }
    const TCashDiskWriteResult r =
        cashSaveSlotStore(slot, folder + key + ".cdd", slot.FShop_id, slot.FYear);
    if (!r.ok && out.durable) {
      out.durable = false;
      out.failure = r.message;
      out.diskFull = cashDiskFullText(r.message);
    }
  }
  writePlusEditsThrough(out);
  return out;
}

void TCashData::saveAtExit() {
  // The worker has stopped: queued edits are applied here so that they reach the store (and
  // are posted after the next start); their callbacks are released uncalled, as no page runs.
  TCashDataCommand* head;
  {
    std::lock_guard lock(FCommandListLock);
    head = FCommandList;
    FCommandList = FCommandListLast = nullptr;
  }
  for (TCashDataCommand* c = head; c;) {
    TCashDataCommand* next = c->next;
    if (c->command == cdct_updateClientEditDataToCash) try {
        const TCommandValue& v = c->value;
        runUpdateClientEditDataToCashInLink(TextToInt32Def(v[0], 0), uint8_t(TextToInt32Def(v[1], 0)), v[2],
                                            v[3] == "1", false);
      } catch (const std::exception& e) {
        WriteLog(std::string("TCashData.saveAtExit edit 错误 ERROR:") + e.what(), kDiskChannel, 2);
      }
    {
      std::lock_guard lock(FCommandListLock);
      returnCashCommand(c);
    }
    c = next;
  }
  auto guardedStep = [](const char* what, auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      WriteLog(std::string("TCashData.saveAtExit ") + what + " 错误 ERROR:" + e.what(), kDiskChannel, 2);
    }
  };
  guardedStep("saveCashScenes", [&] { saveCashScenes(true); });
  guardedStep("saveOverlaySlots", [&] { views().saveOverlaySlots(); });
  guardedStep("saveDocCover", [&] { views().saveDocCover(); });
}

// ---- loading ---------------------------------------------------------------------------------

bool TCashData::restoreSceneImage(TCashSceneData& slot, const TMemoryStream& image,
                                  std::vector<std::pair<int32_t, std::string>>* shopUserDates) {
  const TBytes& b = image.Bytes();
  const uint32_t n = GetUInt32LE(b.data() + 20);
  const uint64_t pool = GetUInt64LE(b.data() + 32);
  const int32_t scene = slot.FSceneIndex;
  const TSceneSlotView* view = slot.view();
  bool repaired = false;
  slot.FDataList.assign(n, TCashDataNode());
  slot.noteKeysChanged();
  for (uint32_t i = 0; i < n; ++i) {
    TCashDataNode& row = slot.FDataList[i];
    cashImageRowRead(image, i, pool, row);
    const uint16_t stored = row.d.base.flag;
    TCashDataStr& s = row.strValue;
    if (scene == cs_plus_soft) views().ensurePlusInfo(row);
    if (scene == cs_user) s.fetch_client_ext[1].clear();
    row.sceneIndex = uint16_t(scene);
    row.year = slot.FYear;
    row.shop_id = slot.FShop_id;
    row.index = int32_t(i);
    const bool fixedTexts = repairAcCodeRowTexts(view, row);
    // The stored flag word says which edits the server has not acknowledged yet.
    uint16_t flag = scene == cs_person ? 0 : uint16_t(stored & ~kNotRestoredBits);
    if (fixedTexts) {
      flag |= cdf_ServerChanged;
      repaired = true;
    }
    row.d.base.flag = flag;

    const int32_t id = row.d.base.id;
    if (id > 0) slot.FDictID.try_emplace(id, int32_t(i));
    if (row.d.base.sn != 0) slot.FDictSn.try_emplace(row.d.base.sn, int32_t(i));
    if (id > 999999999 && id > slot.FMaxID) slot.FMaxID = id;
    if (!s.fetch_text.empty()) slot.FDictText.try_emplace(getStrHash64(s.fetch_text), int32_t(i));
    if (!s.level_code.empty()) slot.FDictCode.try_emplace(getStrHash64(s.level_code), int32_t(i));
    for (size_t k = 0; k < 5; ++k)
      if (!slot.FClientExtName[k].empty() && !s.fetch_client_ext[k].empty())
        slot.FDictExt[k].try_emplace(getStrHash64(s.fetch_client_ext[k]), int32_t(i));
    if (shopUserDates) shopUserDates->emplace_back(TextToInt32Def(s.fetch_client_ext[1], 0), s.fetch_client_ext[2]);
  }
  for (const TCashDataNode& row : slot.FDataList)
    if (row.isNeedPostToServer()) addOnePostDataToList(row);
  return repaired;
}

void TCashData::loadSceneFromStore(int32_t s, std::string& request, bool& deferred) {
  TCashSceneData& slot = FDictIndex[size_t(s)];
  const int32_t openShop = FShopID.load();
  const uint16_t openYear = FYear.load();
  int32_t shop = 0;
  uint16_t year = 0;
  cashSceneTier(s, openShop, openYear, shop, year);
  {
    std::lock_guard lock(slot.FLock);
    if (slot.FShop_id == shop && slot.FYear == year && slotHoldsUnsavedContent(slot)) {
      deferred = true;
      WriteLog("D05 reload deferred: unsaved/unsynced memory retained scene=" + IntText(s), kDiskChannel, 2);
      return;
    }
  }
  const std::string folder = cashStoreFolder();
  const std::string P = folder.empty() ? std::string() : folder + cashSceneFileKey(openShop, openYear, s) + ".cdd";
  bool loaded = false, added = false;
  uint64_t key = 0;
  auto addEntry = [&](uint64_t k) {
    if (added) return;
    added = true;
    if (!sceneQualifiesForDiffRequest(s, openShop, openYear)) return;
    if (!request.empty()) request += ';';
    request += IntText(s) + "," + std::to_string(k);
  };
  auto resetSlot = [&](bool blocked, bool damaged) {
    std::lock_guard lock(slot.FLock);
    slot.initData();
    slot.setBookYear(shop, year);
    slot.FDiskReadError = damaged;
    slot.FStoreBlocked = blocked;
  };
  try {
    TMemoryStream image;
    TCashStoreRead read;
    bool blocked = false, damaged = false;
    if (!P.empty() && !(s == cs_user_feedback && g_user.load() < 1)) {
      read = cashReadSceneStore(P, shop, year, s, image);
      if (!read.ok && !read.absent) {
        WriteLog("D05 缓存读取失败，按空缓存重拉 scene=" + IntText(s) + " " + P, kDiskChannel, 2);
        std::string keptAt;
        blocked = !cashQuarantineUnreadStore(P, read.kind, &keptAt);
        damaged = read.kind == TCashDiskOutcome::unreadable || read.kind == TCashDiskOutcome::recoveryRequired;
        if (s == cs_ac_docment_draft) views().documentDraftUnread(blocked ? std::string() : keptAt);
      }
    }
    std::vector<std::pair<int32_t, std::string>> dates;
    {
      std::lock_guard lock(slot.FLock);
      resetSlot(blocked, damaged);
      if (read.ok) {
        const bool repaired = restoreSceneImage(slot, image, s == cs_shop_user ? &dates : nullptr);
        // Full titles are derived from other rows and written only with their own row: a
        // parent's rename stored before its children were written again is mended here.
        const bool retitled = s == cs_ac_code && views().refreshAccountFullTitles(slot);
        slot.FUpdateKey = read.updatedKey;
        slot.FLastSaveTick = TickCount64();
        slot.FNeedSave = repaired || retitled;
        key = read.updatedKey;
        loaded = true;
        if (s == cs_shop_user) updateUserShopListDataToLocalStorage(false);
      }
    }
    if (loaded) {
      if (s == cs_jsfile) {
        std::vector<std::string> infos;
        {
          std::lock_guard lock(slot.FLock);
          for (const TCashDataNode& row : slot.FDataList)
            infos.push_back("T" + row.strValue.fetch_text + "|C" + row.strValue.level_code);
        }
        for (const std::string& info : infos) cacheUpdateWebVersionInfo(info, false);
      } else if (s == cs_base_config) {
        getSourceData(cs_base_config, {}, nullptr, 0, "");
      } else if (s == cs_menu_list) {
        getSourceData(cs_menu_list, {},
                      [this](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) { updateMenuList(rows); },
                      0, "");
      }
    }
    addEntry(key);
    if (s == cs_shop_user) {
      std::lock_guard lock(slot.FLock);
      updateUserShopListDataToLocalStorage(false);
    }
    // First working periods of the listed books, written after the book-list lock is released.
    for (const auto& [book, date] : dates) {
      const std::vector<std::string> parts = splitPlainText(date, '_');
      if (parts.size() != 3) continue;
      if (UserInteger(book, "cur_year") == 0 || UserInteger(book, "cur_month") == 0)
        UserSetValue(book, {"cur_year", "cur_month"}, {parts[1], parts[2]});
    }
  } catch (const std::exception& e) {
    if (loaded) {
      WriteLog(std::string("D05 缓存已读入，后续处理失败，继续差量 ") + e.what() + " " + P, kDiskChannel, 2);
      addEntry(key);
    } else {
      WriteLog(std::string("D05 缓存读取失败，改为后台重拉 ") + e.what() + " " + P, kDiskChannel, 2);
      std::string keptAt;
      const bool blocked = !P.empty() && !cashDiskQuarantineStore(P, &keptAt);
      if (s == cs_ac_docment_draft && !P.empty()) views().documentDraftUnread(blocked ? std::string() : keptAt);
      resetSlot(blocked, !P.empty());
      addEntry(0);
    }
  }
}

void TCashData::_LoadLocalCashData(int32_t first, int32_t last, bool requestUpdate) {
  const std::string folder = cashStoreFolder();
  if (!folder.empty()) try {
      D05ForceFolder(folder);
    } catch (const std::exception& e) {
      WriteLog(std::string("D05 cache folder failed: ") + e.what() + " " + folder, kDiskChannel, 2);
    }
  const bool shopYearRange = first == cs_shop_year_begin && last == cs_shop_year_end;
  const uint16_t workYear = FYear.load();
  if (shopYearRange && (workYear < 2000 || workYear > 3000) && UserInteger("cur_year") < 2000) {
    tryFinishEnterBook(true);
    return;
  }
  std::string request;
  bool deferred = false;
  for (int32_t s = std::max(first, 0); s <= last && s < kCashSceneCount; ++s) {
    if (isUnknownSceneByIndex(s) || isPlusSceneByIndex(s)) continue;
    loadSceneFromStore(s, request, deferred);
  }
  if (deferred) {
    WriteLog("D05 automatic rebuild deferred until local content is recovered", kDiskChannel, 2);
    return;
  }
  if (first <= cs_plus_shop_public && last >= cs_plus_shop_public) appendPlusDiffRequest(request, 2);
  if (first <= cs_plus_shop_year && last >= cs_plus_shop_year) appendPlusDiffRequest(request, 3);
  if (shopYearRange) views().loadDocCover(FShopID.load(), FYear.load());
  if (requestUpdate) {
    if (shopYearRange) {
      views().enqueueShopYearDiffSchedule();
    } else if (!request.empty()) {
      const bool sent =
          cacheAjax("Cash\\getDifferentialUpdate", cacheServerQueryParams() + "&data=" + request, nullptr, nullptr, true);
      if (!sent) WriteLog("ajax Cash\\getDifferentialUpdate?", "ERROR", 2);
      if (first == cs_none) FUserLevelDiffUnsent = !sent;
    }
    if (m0Enabled()) FEnterBookProfileTick = TickCount64();
  }
  if (shopYearRange) tryFinishEnterBook(false);
}

void TCashData::requestShopYearDifferentialUpdate() {
  const int32_t shop = FShopID.load();
  const uint16_t year = FYear.load();
  if (shop <= 0 || year < 2000 || year > 3000) return;
  views().noteDocIndexObsEnter(TickCount64());
  uint64_t docKey = 0;
  size_t docRows = 0;
  {
    TCashSceneData& doc = FDictIndex[cs_ac_document_main];
    std::lock_guard lock(doc.FLock);
    docKey = doc.FUpdateKey;
    docRows = doc.FDataList.size();
  }
  WriteLog("requestShopYearDifferentialUpdate sched shop=" + IntText(shop) + " year=" + IntText(year) +
               " month=" + IntText(views().curWorkMonth()) + " coverY=" + IntText(views().docCoverYearState()) +
               " docKey=" + std::to_string(docKey) + " localN=" + std::to_string(docRows),
           "差量分级", 2);
  views().enqueueShopYearDiffSchedule();
}

void TCashData::queueUserLevelLoad() {
  if (FShopID.load() != 0 || FYear.load() != 0) return;
  pushCashCommandNoCallback(cdct_loadCashData, {"cs_none", "cs_shop_public_begin"});
}

void TCashData::runLoadCashData(const std::string& firstName, const std::string& lastName) {
  const int first = cashSceneByName(firstName), last = cashSceneByName(lastName);
  if (first < 0 || last < 0) {
    WriteLog("cdct_loadCashData unknown scene range " + firstName + " " + lastName, kDiskChannel, 2);
    return;
  }
  _LoadLocalCashData(first, last, true);
  if (first == cs_none && last == cs_shop_public_begin) {
    TCachePageHooks pages = cachePageHooks();
    if (TCachePage* page = pages.CurHtml ? pages.CurHtml() : nullptr) page->updateAccountArea();
  }
}
