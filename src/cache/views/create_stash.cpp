// The stash of a new book: its first scenes arrive while another book is open and are kept in
// five detached slots until the user enters that book.
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/whole_text.h"

namespace {

constexpr const char* kCreateStashChannel = "差量分级";
constexpr int32_t kStashScenes[5] = {cs_ac_code, cs_ac_beginbalance, cs_ac_document_type, cs_ac_document_main,
                                     cs_ac_over};

}  // namespace

int32_t createStashIndexOfScene(int32_t scene) {
  for (int32_t i = 0; i < 5; ++i)
    if (kStashScenes[i] == scene) return i;
  return -1;
}

void TCashDataViews::noteNewBookCreated(int32_t shop, uint16_t year) {
  if (shop > 0 && year >= 2000 && year <= 2999)
    FEngine.pushCashCommandNoCallback(cdct_newBookCreated, {IntText(shop), IntText(year)});
}

void TCashDataViews::runNewBookCreatedInLink(int32_t shop, uint16_t year) {
  if (shop != FCreateStash.FCreateStashShop || year != FCreateStash.FCreateStashYear) clearCreateStash();
  FCreateStash.FCreateStashShop = shop;
  FCreateStash.FCreateStashYear = year;
  WriteLog("create core ready shop=" + IntText(shop) + " year=" + IntText(year) + " index continues in background", kCreateStashChannel,
           2);
}

bool TCashDataViews::hasCreateStashOtherThan(int32_t shop, uint16_t year) {
  return FCreateStash.FCreateStashShop > 0 &&
         (shop != FCreateStash.FCreateStashShop || year != FCreateStash.FCreateStashYear);
}

TCashSceneData* TCashDataViews::createStashSlotFor(int32_t shop, uint16_t year, int32_t scene) {
  const int32_t index = createStashIndexOfScene(scene);
  if (index < 0 || shop <= 0 || year < 2000 || shop != FCreateStash.FCreateStashShop ||
      year != FCreateStash.FCreateStashYear)
    return nullptr;
  TCashViewYearScene& entry = FCreateStash.FCreateStashScene[size_t(index)];
  if (entry.Inited && entry.Data) return entry.Data.get();
  auto slot = std::make_shared<TCashSceneData>();
  initOverlaySceneData(FEngine, *slot, scene, year);
  {
    std::lock_guard lock(slot->FLock);
    slot->setBookYear(shop, year);
  }
  entry = {scene, true, slot};
  return slot.get();
}

bool TCashDataViews::isCreateStashSlot(const TCashSceneData* slot) {
  if (!slot) return false;
  for (const TCashViewYearScene& entry : FCreateStash.FCreateStashScene)
    if (entry.Inited && entry.Data.get() == slot) return true;
  return false;
}

void TCashDataViews::noteCreateStashSceneGot(int32_t scene) {
  const int32_t index = createStashIndexOfScene(scene);
  if (index < 0) return;
  FCreateStash.FCreateStashGot[size_t(index)] = true;
  size_t rows = 0;
  uint64_t key = 0;
  if (const TCashSlotHandle& slot = FCreateStash.FCreateStashScene[size_t(index)].Data) {
    std::lock_guard lock(slot->FLock);
    rows = slot->FDataList.size();
    key = slot->FUpdateKey;
  }
  WriteLog("create index got scene=" + IntText(scene) + " n=" + IntText(int64_t(rows)) + " key=" + std::to_string(key),
           kCreateStashChannel, 2);
}

void TCashDataViews::applyCreateStash(int32_t shop, uint16_t year) {
  if (FCreateStash.FCreateStashShop <= 0 || shop != FCreateStash.FCreateStashShop ||
      year != FCreateStash.FCreateStashYear)
    return;
  const bool codeComplete = FCreateStash.FCreateStashGot[0];
  const bool documentComplete = FCreateStash.FCreateStashGot[3];
  for (const TCashViewYearScene& entry : FCreateStash.FCreateStashScene) {
    if (!entry.Inited || !entry.Data) continue;
    TCashSceneData& own = *FEngine.sceneSlot(entry.Scene);
    TCashSceneData& stash = *entry.Data;
    std::lock_guard ownLock(own.FLock);
    std::lock_guard stashLock(stash.FLock);
    own.FDataList = stash.FDataList;
    own.noteKeysChanged();
    own.FUpdateKey = stash.FUpdateKey;
    own.setBookYear(shop, year);
    own.FNeedSave = true;
    own.FLastSaveTick = TickCount64();
    own.clearBuiness();
    own.clearValueIndexes();
    own.rebuildIdIndex();
    own.dropListOutput();
  }
  if (codeComplete) FEngine.FAcCodeIndexSynced = true;
  if (documentComplete) {
    TCashSceneData& doc = *FEngine.sceneSlot(cs_ac_document_main);
    uint64_t key = 0;
    int32_t rows = 0;
    {
      std::lock_guard lock(doc.FLock);
      key = doc.FUpdateKey;
      rows = int32_t(doc.FDataList.size());
    }
    markDocCoverYearComplete(year, key, rows);
    FEngine.DocumentIndexCompile();
  }
  WriteLog("create stash applied shop=" + IntText(shop) + " year=" + IntText(year) +
               " codeComplete=" + (codeComplete ? "1" : "0") + " documentComplete=" + (documentComplete ? "1" : "0"),
           kCreateStashChannel, 2);
  clearCreateStash();
}

void TCashDataViews::clearCreateStash() {
  for (size_t i = 0; i < 5; ++i) {
    FCreateStash.FCreateStashGot[i] = false;
    if (FCreateStash.FCreateStashScene[i].Inited) freeOverlaySceneData(FCreateStash.FCreateStashScene[i]);
  }
  FCreateStash.FCreateStashShop = 0;
  FCreateStash.FCreateStashYear = 0;
}
