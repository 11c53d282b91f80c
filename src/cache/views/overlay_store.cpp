// Overlay slots on disk: read from their stores before the server is asked, checked against
// the book, year and scene they must hold, and written back debounced.
#include <mutex>

#include "cache/cash_engine.h"
#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_read.h"
#include "cache/scene_store.h"
#include "cache/views/cash_data_views.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/whole_text.h"

namespace {

constexpr const char* kChannel = "报表跨年";
constexpr const char* kDiskChannel = "cdd磁盘";
// How long a changed slot must lie quiet before an unforced pass writes it, so a run of edits ends
// in one write instead of many.
constexpr uint64_t kSaveSettleMs = 500;


// Puts the value together from single bytes, low byte first, so neither the alignment of p nor the
// byte order of the machine matters: 34 12 (hex) gives 0x1234.
uint16_t getUInt16LE(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The book, year and scene a store's index names, read without checking them; false when
// the index does not load.
bool storeIdentity(const std::string& file, int32_t& shop, uint16_t& year, uint16_t& scene) {
  // An exception from the lock or the load counts as a failed load. The out parameters are set
  // only on the path that returns true, so callers must not use them otherwise.
  try {
    TD05ScopedLock lock(file);
    TDiskState state;
    if (!LoadState(file, kCashNodeBytes, 0, 0, 0, false, state, "", false).ok) return false;
    shop = state.shop;
    year = state.year;
    scene = state.scene;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Whether every text a row's fixed part points at lies inside the image.
bool rowTextsInside(const uint8_t* fixed, uint64_t pool, uint64_t size) {
  for (size_t offset : kCashNodeLocatorOffsets) {
    const int64_t locator = int64_t(GetUInt64LE(fixed + offset));
    const int32_t length = LocatorLength(locator);
    // An empty text is accepted whatever its offset, since no bytes are read for it.
    if (length == 0) continue;
    if (length < 0) return false;
    const uint64_t at = uint64_t(LocatorOffset(locator)) + pool;
    // Testing at first keeps size - at from wrapping, and comparing with the remainder avoids an
    // overflowing at + length. With size 1000, pool 400 and offset 500, at is 900: a length of 100
    // just fits, 101 is refused.
    if (at > size || uint64_t(length) > size - at) return false;
  }
  return true;
}

}  // namespace

// ---- loading ---------------------------------------------------------------------------------

void TCashDataViews::loadOverlaySceneFromDisk(TCashSceneData& slot, uint16_t year, int32_t scene) {
  // A load ends in one of three ways: no store leaves the slot untouched, an unreadable store is
  // either left alone or moved aside, and a readable one goes to loadOverlayImage. The book is
  // taken from the engine, while the year is the caller's and may differ from the work year.
  const int32_t shop = FEngine.FShopID.load();
  const uint16_t work = FEngine.FYear.load();
  const std::string folder = cashStoreFolder();
  const std::string file = folder + cashSceneFileKey(shop, year, scene) + ".cdd";
  TMemoryStream image;
  TCashStoreRead read;
  // Without a store folder there is no path to read, so this takes the same way out as a missing
  // file.
  if (folder.empty()) read.absent = true;
  else read = cashReadSceneStore(file, shop, year, scene, image);
  if (read.absent) {
    WriteLog("查看年本地缓存不存在 year=" + IntText(year) + " scene=" + IntText(scene), kChannel, 2);
    WriteLog("[USE] loadLocal MISS year=" + IntText(year) + " scene=" + IntText(scene) + " work=" + IntText(work) + " file=" + file,
             kViewYearLogChannel, 2);
    return;
  }
  if (!read.ok) {
    int32_t fileShop = 0;
    uint16_t fileYear = 0, fileScene = 0;
    // A read can fail because the file belongs to someone else. Only when its index loads and
    // names another identity is it left in place; if the index does not load either, the file is
    // treated as damaged below.
    if (storeIdentity(file, fileShop, fileYear, fileScene) &&
        (fileShop != shop || fileYear != year || fileScene != uint16_t(scene))) {
      // Another book's, year's or scene's store: not ours to move.
      WriteLog("查看年本地缓存头不符 fileShop=" + IntText(fileShop) + " fileYear=" + IntText(fileYear) + " fileScene=" +
                   IntText(fileScene) + " want=" + IntText(shop) + "_" + IntText(year) + "_" + IntText(scene),
               kChannel, 2);
      return;
    }
    WriteLog("D05 缓存读取失败，按空缓存重拉 " + file, kDiskChannel, 2);
    const bool moved = cashQuarantineUnreadStore(file, read.kind);
    std::lock_guard lock(slot.FLock);
    // The slot remembers whether the unread file is still in place, under its lock like its other
    // state. A successful move clears the flag again.
    slot.FStoreBlocked = !moved;
    return;
  }
  // The result can be dropped: loadOverlayImage changes the slot only after all its checks, so a
  // refused image leaves it as it was.
  loadOverlayImage(slot, image, year, scene, file);
}

// Checks run from cheap to costly: header size, identity, digest, then the bounds of rows and
// texts. Only an image that passes them all reaches the slot, which is then filled under its lock,
// so a false return means nothing in the slot was changed.
bool TCashDataViews::loadOverlayImage(TCashSceneData& slot, const TMemoryStream& image, uint16_t year,
                                      int32_t scene, const std::string& file) {
  const TBytes& b = image.Bytes();
  // Must come before the header fields are read, because they are taken from fixed offsets without
  // further checks.
  if (b.size() < kCashImageHeaderSize) return false;
  const int32_t shop = FEngine.FShopID.load();
  const int64_t magic = int64_t(GetUInt64LE(b.data()));
  const uint16_t fileScene = getUInt16LE(b.data() + 8);
  const int32_t fileShop = int32_t(GetUInt32LE(b.data() + 12));
  const uint16_t fileYear = getUInt16LE(b.data() + 16);
  const uint32_t count = GetUInt32LE(b.data() + 20);
  const uint64_t pool = GetUInt64LE(b.data() + 32);
  const uint64_t updateKey = GetUInt64LE(b.data() + 48);
  auto headerLine = [&] {
    WriteLog("查看年本地缓存头不符 fileShop=" + IntText(fileShop) + " fileYear=" + IntText(fileYear) + " fileScene=" +
                 IntText(fileScene) + " want=" + IntText(shop) + "_" + IntText(year) + "_" + IntText(scene),
             kChannel, 2);
  };
  if (magic != kCashImageMagic || fileShop != shop || fileYear != year || fileScene != uint16_t(scene)) {
    headerLine();
    return false;
  }
  // The digest covers only what follows the header. Header values such as count and pool are
  // therefore not vouched for by it and get their own check below.
  const std::string digest = md5Bytes(
      std::string_view(reinterpret_cast<const char*>(b.data()) + kCashImageHeaderSize, b.size() - kCashImageHeaderSize));
  if (!cashDigestEquals(digest, std::string_view(reinterpret_cast<const char*>(b.data()) + 56, 16))) {
    WriteLog("查看年本地缓存MD5不符 year=" + IntText(year) + " scene=" + IntText(scene), kChannel, 2);
    return false;
  }
  // The rows and every text they point at must lie inside the image.
  const uint64_t size = b.size();
  // The text pool must start exactly where the rows end. The product is computed in 64 bits so a
  // huge count cannot wrap to a small number, and pool <= size proves that each row's fixed part
  // lies inside the image before rowTextsInside reads it.
  bool inside = pool == kCashImageHeaderSize + uint64_t(kCashNodeBytes) * count && pool <= size;
  for (uint32_t i = 0; inside && i < count; ++i)
    inside = rowTextsInside(b.data() + kCashImageHeaderSize + uint64_t(kCashNodeBytes) * i, pool, size);
  if (!inside) {
    headerLine();
    return false;
  }

  {
    // Held until the rows, the lookup tables and the save state agree, so other holders of this
    // lock do not meet a half-filled slot.
    std::lock_guard lock(slot.FLock);
    const TSceneSlotView* view = slot.view();
    bool repaired = false;
    slot.FDataList.assign(count, TCashDataNode());
    slot.noteKeysChanged();
    for (uint32_t i = 0; i < count; ++i) {
      TCashDataNode& row = slot.FDataList[i];
      cashImageRowRead(image, i, pool, row);
      row.d.base.flag = 0;  // as the data setter leaves it
      // Scene, year and book are stamped from the request, which the header was checked against,
      // and index is the row's position, the same number the two lookup tables store.
      row.sceneIndex = uint16_t(scene);
      row.year = year;
      row.shop_id = shop;
      row.index = int32_t(i);
      repaired |= repairAcCodeRowTexts(view, row);
      // Rows without a positive id, or with sn 0, stay out of the matching table. On duplicates
      // the first row wins: if rows 4 and 9 share an id, the lookup gives 4.
      if (row.d.base.id > 0) slot.FDictID.try_emplace(row.d.base.id, int32_t(i));
      if (row.d.base.sn != 0) slot.FDictSn.try_emplace(row.d.base.sn, int32_t(i));
    }
    // Full titles follow the year's own rows (see refreshAccountFullTitles).
    if (scene == cs_ac_code) repaired |= refreshAccountFullTitles(slot);
    slot.FUpdateKey = updateKey;
    // A slot that equals its file needs no write. If a repair changed a text, the slot is marked
    // for saving and the tick starts the settling time, so the corrected rows reach the disk in a
    // later pass.
    slot.FNeedSave = repaired;
    if (repaired) slot.FLastSaveTick = TickCount64();
  }
  WriteLog("查看年读本地缓存 year=" + IntText(year) + " scene=" + IntText(scene) + " rows=" + IntText(count) +
               " key=" + std::to_string(updateKey),
           kChannel, 2);
  WriteLog("[USE] loadLocal year=" + IntText(year) + " hdrYear=" + IntText(fileYear) + " hdrShop=" + IntText(fileShop) +
               " scene=" + IntText(scene) + " rows=" + IntText(count) + " work=" + IntText(FEngine.FYear.load()) +
               " view=" + IntText(FViewYear.FReportViewYear.load()) + " file=" + file,
           kViewYearLogChannel, 2);
  return true;
}

// ---- saving ----------------------------------------------------------------------------------

bool TCashDataViews::canSaveOverlayScene(TCashSceneData& slot) {
  const uint16_t work = FEngine.FYear.load();
  const int32_t open = FEngine.FShopID.load();
  std::lock_guard lock(slot.FLock);
  const int32_t scene = slot.FSceneIndex;
  if (isOwnSceneSlot(&slot)) {
    WriteLog("[SAVE] skip overlay workPtr scene=" + IntText(scene) + " work=" + IntText(work), kViewYearLogChannel, 2);
    return false;
  }
  if (scene < 1 || scene > 115 || !isShopYearScene(scene) || slot.FTableType != 3 || slot.FYear < 2000)
    return false;
  if (slot.FYear == work) {
    WriteLog("[SAVE] skip overlay same work year scene=" + IntText(scene) + " cidYear=" + IntText(slot.FYear) +
                 " work=" + IntText(work),
             kViewYearLogChannel, 2);
    return false;
  }
  // The file name is built from the open book. A slot of book 5 saved while book 7 is open would
  // put the rows of 5 under the name of 7.
  if (slot.FShop_id != open) {
    WriteLog("[SAVE] skip overlay shop mismatch scene=" + IntText(scene) + " cidShop=" + IntText(slot.FShop_id) +
                 " shop=" + IntText(open),
             kViewYearLogChannel, 2);
    return false;
  }
  return true;
}

void TCashDataViews::saveOverlaySceneToDisk(TCashSceneData* slot) {
  if (slot) writeOverlaySlot(*slot, false);
}

void TCashDataViews::writeOverlaySlot(TCashSceneData& slot, bool force) {
  if (!canSaveOverlayScene(slot)) return;
  // A slot taken out of the table by a clear was saved by it and is never written again.
  if (!overlayInTable(&slot)) return;
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return;
  try {
    D05ForceFolder(folder);
  } catch (const std::exception& e) {
    // A failure here is only logged; the save is still attempted.
    WriteLog(std::string("D05 cache folder failed: ") + e.what() + " " + folder, kDiskChannel, 2);
  }
  const int32_t shop = FEngine.FShopID.load();
  const uint16_t work = FEngine.FYear.load();
  std::lock_guard lock(slot.FLock);
  const std::string file = folder + cashSceneFileKey(shop, slot.FYear, slot.FSceneIndex) + ".cdd";
  const std::string workFile = folder + cashSceneFileKey(shop, work, slot.FSceneIndex) + ".cdd";
  // The work year is read again after canSaveOverlayScene, so this also catches a switch of work
  // year in between. Letter case is ignored, as names differing only in case can mean the same
  // file on Windows.
  if (asciiSameText(file, workFile)) {
    WriteLog("[SAVE] skip overlay name clash file=" + file + " work=" + IntText(work) + " cidYear=" + IntText(slot.FYear),
             kViewYearLogChannel, 2);
    return;
  }
  // A forced save does not wait for the slot's retry time.
  if (!force && TickCount64() < slot.FSaveRetryTick) return;
  cashSaveSlotStore(slot, file, slot.FShop_id, slot.FYear);
}

void TCashDataViews::saveOverlaySlots() { saveOverlaySlots(false); }

void TCashDataViews::saveOverlaySlots(bool force) {
  struct TEntry {
    uint16_t year;
    int32_t scene;
    TCashSlotHandle slot;
  };
  std::vector<TEntry> entries;
  {
    // The entries are copied out under the table lock so that it is not held while slots are
    // checked and files written.
    std::shared_lock lock(FViewYear.FViewYearSlotsLock);
    for (const TCashViewYearSlot& overlay : FViewYear.FViewYearSlots)
      for (const TCashViewYearScene& entry : overlay.Scenes)
        if (entry.Inited && entry.Data) entries.push_back({overlay.Year, entry.Scene, entry.Data});
  }
  const uint16_t work = FEngine.FYear.load();
  const uint64_t now = TickCount64();
  for (const TEntry& entry : entries) {
    if (entry.year < 2000 || entry.year == work) continue;
    TCashSceneData& slot = *entry.slot;
    std::unique_lock lock(slot.FLock);
    // The slot must still hold the year and scene its table entry names, because the file name is
    // taken from the slot and not from the entry.
    if (slot.FYear != entry.year) {
      WriteLog("[SAVE] skip overlay year mismatch slot=" + IntText(entry.year) + " cidYear=" + IntText(slot.FYear) +
                   " scene=" + IntText(entry.scene),
               kViewYearLogChannel, 2);
      continue;
    }
    if (slot.FSceneIndex != entry.scene) {
      WriteLog("[SAVE] skip overlay scene mismatch slotYear=" + IntText(entry.year) + " slotScene=" + IntText(entry.scene) +
                   " cidScene=" + IntText(slot.FSceneIndex),
               kViewYearLogChannel, 2);
      continue;
    }
    if (!slot.FNeedSave) continue;
    // Waits until the slot has settled: with a last tick of 10000 it is skipped at 10300 and
    // written at 10500. A tick of 0 means no wait, and a tick later than now, possible since now
    // is read once before the loop, does not hold the slot back either.
    if (!force && slot.FLastSaveTick != 0 && now >= slot.FLastSaveTick && now - slot.FLastSaveTick < kSaveSettleMs)
      continue;
    writeOverlaySlot(slot, force);
  }
}
