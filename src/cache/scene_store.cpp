/*
 * Moves a slot's rows between memory and its store files. Going out, rows are packed to fixed-size
 * nodes with a separate run of text bytes, CashDiskSave commits them, and the policy around it
 * moves a damaged store aside or postpones the next try. Coming back, the loaded rows are joined
 * into one image with a header and digest, which is checked before a caller takes rows from it.
 * Writing reads and changes the slot's rows and save marks, so its lock must be held throughout;
 * reading touches no slot.
 */
#include "cache/scene_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cache/cash_engine.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_replace.h"
#include "cache/disk/disk_save.h"
#include "cache/scene_slot.h"
#include "cache/store_quarantine.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/log.h"

namespace {

constexpr const char* kChannel = "cdd磁盘";
constexpr uint32_t kFirstRetryMs = 1000;
constexpr uint32_t kLastRetryMs = 60000;
constexpr uint32_t kReadRetryPauseMs = 100;

// Both the write and the read call this before they enter the disk layer, so its trace lines reach
// the log whichever comes first.
void traceToLog() {
  CashDiskSetTrace([](const std::string& line) { WriteLog(line, kChannel, 2); });
}

int64_t getInt64(const uint8_t* p) { return int64_t(GetUInt64LE(p)); }
void putInt64(uint8_t* p, int64_t v) { SetUInt64LE(p, uint64_t(v)); }

bool locatorInside(int64_t locator, uint64_t plainLength) {
  if (locator == 0) return true;
  // The length is the locator's low 32 bits. The offset is compared first so that the subtraction
  // below cannot wrap: with 40 plain bytes, offset 36 and length 8 fail because only 4 bytes
  // remain.
  const uint64_t offset = LocatorOffset(locator), length = uint32_t(uint64_t(locator));
  return offset <= plainLength && length <= plainLength - offset;
}

// Never before a store of a failed save may be tried again.
void backOff(TCashSceneData& slot) {
  // Successive failures wait 1000, 2000, 4000, 8000, 16000, 32000 and then 60000 ms, since the
  // doubled 64000 is cut to the limit. Only a successful cashSaveSlotStore sets the delay back to
  // 0.
  slot.FSaveRetryDelay = slot.FSaveRetryDelay == 0 ? kFirstRetryMs : std::min(slot.FSaveRetryDelay * 2, kLastRetryMs);
  slot.FSaveRetryTick = TickCount64() + slot.FSaveRetryDelay;
  slot.FNeedSave = true;
}

// A first write of a store that failed (a full disk) may leave its data file without an index:
// nothing refers to it, the slot still holds every row, and left there it would read as a
// damaged store and be quarantined at the next write.
void dropUncommittedData(const std::string& dataPath) {
  try {
    TD05ScopedLock lock(dataPath);
    // The index is looked for again under the store's lock: a data file that has one by now
    // belongs to a committed store and must stay.
    if (D05Ops().exists(dataPath) && !D05Ops().exists(CashDiskIndexPath(dataPath))) D05Ops().remove(dataPath);
  } catch (const std::exception& e) {
    WriteLog(std::string("D05 cache leftover of a failed first write kept: ") + e.what() + " " + dataPath, kChannel, 2);
  }
}

bool quarantinable(TCashDiskOutcome kind) {
  // A missing key counts as a lost store only where the machine's secret is present; without the
  // secret the files may still be readable later, so they are left in place and the save just
  // backs off.
  return kind == TCashDiskOutcome::unreadable || kind == TCashDiskOutcome::recoveryRequired ||
         (kind == TCashDiskOutcome::keyUnavailable && cashDiskMachineSecretPresent());
}

}  // namespace

// ---- names -------------------------------------------------------------------------------

void cashSceneTier(int32_t scene, int32_t shop, uint16_t year, int32_t& tierShop, uint16_t& tierYear) {
  // Zero is the answer for scenes outside the groups below. For book 7 and year 2024, a shop-year
  // scene gives (7, 2024), a shop-public scene (7, 0) and an ungrouped scene (0, 0).
  tierShop = 0;
  tierYear = 0;
  if ((scene >= cs_shop_public_begin && scene <= cs_shop_public_end) ||
      (scene >= cs_gl_simple_begin && scene <= cs_gl_simple_end)) {
    tierShop = shop;
  } else if (scene >= cs_shop_year_begin && scene <= cs_shop_year_end) {
    tierShop = shop;
    tierYear = year;
  }
}

std::string cashSceneFileKey(int32_t book, uint16_t year, int32_t scene) {
  int32_t tierBook = 0;
  uint16_t tierYear = 0;
  cashSceneTier(scene, book, year, tierBook, tierYear);
  // The key uses the tier's book and year, not the open ones, so scene 60 of book 7 in 2024 gives
  // "7_2024_60" while scene 30 gives "7_0_30" in every year.
  std::string key = std::to_string(tierBook) + "_" + std::to_string(tierYear) + "_" + std::to_string(scene);
  if (scene == cs_user_feedback) key += "_u" + std::to_string(g_user.load());
  return key;
}

// The folder name is appended directly, so g_dataPath has to end with its separator. An empty path
// stays empty instead of turning into a relative "cash/".
std::string cashStoreFolder() { return g_dataPath.empty() ? std::string() : g_dataPath + "cash/"; }

// ---- packing -----------------------------------------------------------------------------

void packCashDataNode(const TCashDataNode& row, std::string& node, std::string& plain) {
  const TCashDataStr& s = row.strValue;
  // Entry k is stored through kCashNodeLocatorOffsets[k], so this list and that table must keep
  // the same order. Swapping two entries in only one of them would exchange the texts of every
  // packed row.
  const std::string* texts[15] = {&s.level_code,          &s.fetch_text,          &s.fetch_user_code,
                                  &s.fetch_ext[0],        &s.fetch_client_ext[0], &s.fetch_ext[1],
                                  &s.fetch_client_ext[1], &s.fetch_ext[2],        &s.fetch_client_ext[2],
                                  &s.fetch_ext[3],        &s.fetch_client_ext[3], &s.fetch_ext[4],
                                  &s.fetch_client_ext[4], &s.index_more,          &s.data_json};
  node.assign(kCashNodeBytes, '\0');
  // The whole fixed part is copied first and the fifteen locators are written over it afterwards;
  // the other order would put the row's in-memory values back in their places.
  std::memcpy(node.data(), &row.d, kCashNodeBytes);
  TMemoryStream pool;
  auto* bytes = reinterpret_cast<uint8_t*>(node.data());
  for (size_t k = 0; k < 15; ++k) putInt64(bytes + kCashNodeLocatorOffsets[k], AppendCompactText(&pool, *texts[k]));
  plain.assign(pool.Bytes().begin(), pool.Bytes().end());
}

// ---- writing -----------------------------------------------------------------------------

TCashDiskWriteResult cashDiskWriteCid(TCashSceneData& slot, const std::string& dataPath, int32_t shop, uint16_t year) {
  TCashDiskWriteResult result;
  try {
    traceToLog();
    // Taken before the save, because afterwards it must still tell whether a failure left behind a
    // first write or hit a store that already had an index.
    const bool noIndex = !D05Ops().exists(CashDiskIndexPath(dataPath));
    std::vector<TCashDiskInRow> batch;
    // Maps a batch position to its place in the slot, as the two differ once a dropped row is
    // skipped: with rows 0, 1, 2 and row 1 dropped, it holds {0, 2} and batch entry 1 is slot row
    // 2.
    std::vector<size_t> rowOf;
    batch.reserve(slot.FDataList.size());
    for (size_t j = 0; j < slot.FDataList.size(); ++j) {
      const TCashDataNode& row = slot.FDataList[j];
      if (row.d.base.flag & cdf_ServerDropped) continue;
      TCashDiskInRow& in = batch.emplace_back();
      in.id = row.d.base.id;
      in.sn = row.d.base.sn;
      in.keep = true;
      // Without an index no earlier copy of an unchanged row can be relied on, so every row is
      // packed. Otherwise an unmarked row goes in with its id and serial only.
      in.writeBlob = noIndex || row.isNeedSaveToCash();
      if (in.writeBlob) packCashDataNode(row, in.node, in.plain);
      rowOf.push_back(j);
    }
    const TCashDiskSaveResult saved =
        CashDiskSave(dataPath, shop, year, uint16_t(slot.FSceneIndex), slot.FUpdateKey, kCashNodeBytes, batch,
                     [&](size_t i, std::string& node, std::string& plain) {
                       packCashDataNode(slot.FDataList[rowOf.at(i)], node, plain);
                     });
    result.ok = saved.ok;
    result.kind = saved.kind;
    result.message = saved.message;
    if (!saved.ok) {
      WriteLog(saved.message + " " + dataPath, kChannel, 2);
      slot.FNeedSave = true;
      // Only a passing failure of a first write is cleaned up here; damaged stores are left for
      // cashSaveSlotStore to quarantine.
      if (noIndex && saved.kind == TCashDiskOutcome::passing) dropUncommittedData(dataPath);
      return result;
    }
    if (!saved.message.empty()) WriteLog(saved.message + " " + dataPath, kChannel, 2);
    // Marks are cleared only after the save succeeded, and only on rows that were in the batch.
    // Clearing them earlier would lose edits when a write fails.
    for (TCashDataNode& row : slot.FDataList)
      if (!(row.d.base.flag & cdf_ServerDropped)) row.setSaveToLocalSuccess();
    slot.FNeedSave = false;
    slot.FPostUnsaved = false;
    slot.FLastSaveTick = TickCount64();
  } catch (const std::exception& e) {
    slot.FNeedSave = true;
    result.ok = false;
    // Reported as passing, so an exception makes the caller back off and never moves the store
    // aside.
    result.kind = TCashDiskOutcome::passing;
    result.message = e.what();
    WriteLog(std::string("D05 cache save failed; pending content retained: ") + e.what(), kChannel, 2);
  }
  return result;
}

TCashDiskWriteResult cashSaveSlotStore(TCashSceneData& slot, const std::string& dataPath, int32_t shop, uint16_t year) {
  if (slot.FStoreBlocked) {
    // While the old files cannot be moved, nothing is written over them; the slot keeps its rows
    // and waits for the next try.
    if (!cashDiskQuarantineStore(dataPath)) {
      backOff(slot);
      return {false, TCashDiskOutcome::passing, "D05 damaged store could not be moved aside " + dataPath};
    }
    slot.FStoreBlocked = false;
  }
  TCashDiskWriteResult r = cashDiskWriteCid(slot, dataPath, shop, year);
  // At most one fresh write follows a successful move, so a store that keeps failing cannot loop
  // here. A lost key is handled for the whole folder, other damage for this store alone. If the
  // move fails, the first write's result is returned and the next call begins with the move.
  if (!r.ok && quarantinable(r.kind)) {
    const bool moved = r.kind == TCashDiskOutcome::keyUnavailable
                           ? cashDiskQuarantineKeyLoss(D05FolderOf(dataPath))
                           : cashDiskQuarantineStore(dataPath);
    if (moved) r = cashDiskWriteCid(slot, dataPath, shop, year);
    else slot.FStoreBlocked = true;
  }
  if (r.ok) {
    slot.FSaveRetryDelay = 0;
    slot.FSaveRetryTick = 0;
  } else {
    backOff(slot);
  }
  return r;
}

bool cashDiskFullText(const std::string& message) {
  // Compares with strerror's wording, so it recognises only messages that contain that system text
  // unchanged.
  for (const int err : {ENOSPC, EDQUOT})
    if (message.find(std::strerror(err)) != std::string::npos) return true;
  return false;
}

// ---- reading -----------------------------------------------------------------------------

bool cashDiskReadScene(const std::string& dataPath, int32_t shop, uint16_t year, int32_t scene, TMemoryStream& image,
                       TCashDiskOutcome* kind) {
  traceToLog();
  image.Bytes().clear();
  if (kind) *kind = TCashDiskOutcome::ok;
  TCashDiskLoadResult loaded = CashDiskLoadAll(dataPath, shop, year, uint16_t(scene), kCashNodeBytes);
  if (!loaded.ok) {
    WriteLog("D05 缓存读取失败 " + loaded.message + " " + dataPath, kChannel, 2);
    if (kind) *kind = loaded.kind;
    return false;
  }
  // This first pass checks every node's size before anything is copied and adds up the text bytes,
  // so the buffer can be reserved once.
  uint64_t poolLength = 0;
  for (const TCashDiskOutRow& row : loaded.rows) {
    if (row.node.size() != size_t(kCashNodeBytes)) {
      if (kind) *kind = TCashDiskOutcome::unreadable;
      return false;
    }
    poolLength += row.plain.size();
  }
  const uint64_t n = loaded.rows.size();
  const uint64_t poolOffset = kCashImageHeaderSize + uint64_t(kCashNodeBytes) * n;
  TBytes& bytes = image.Bytes();
  bytes.assign(poolOffset, 0);
  bytes.reserve(poolOffset + poolLength);
  // Start of the current row's texts within the joined pool. If the first row has 40 plain bytes,
  // a locator of the second row with offset 12 becomes 52 and its length stays the same.
  uint64_t pool = 0;
  for (size_t i = 0; i < loaded.rows.size(); ++i) {
    const TCashDiskOutRow& row = loaded.rows[i];
    uint8_t* fixed = bytes.data() + kCashImageHeaderSize + uint64_t(kCashNodeBytes) * i;
    std::memcpy(fixed, row.node.data(), kCashNodeBytes);
    int32_t id = 0;
    // The node carries its own id at 0 and serial at 8; both must agree with the row the store
    // says it loaded, or the content of one row would appear under another.
    std::memcpy(&id, fixed, sizeof id);
    if (id != row.id || GetUInt64LE(fixed + 8) != row.sn)
      throw TCashDiskError(TCashDiskOutcome::unreadable, "D05 packed node identity mismatch");
    for (size_t offset : kCashNodeLocatorOffsets) {
      const int64_t locator = getInt64(fixed + offset);
      // The shifted offset has to fit the 32 bits a locator gives it, so a pool that grows too
      // large is refused instead of wrapping into another text.
      if (!locatorInside(locator, row.plain.size()) || LocatorOffset(locator) + pool > UINT32_MAX)
        throw TCashDiskError(TCashDiskOutcome::unreadable, "D05 corrupt packed string pointer");
      if (locator != 0 && uint32_t(uint64_t(locator)) != 0)
        putInt64(fixed + offset, MakeLocator(LocatorOffset(locator) + pool, uint32_t(uint64_t(locator))));
    }
    bytes.insert(bytes.end(), row.plain.begin(), row.plain.end());
    pool += row.plain.size();
  }
  // Taken after the last insert, which could have moved the buffer. Header bytes not set below
  // stay zero from the assign above.
  uint8_t* h = bytes.data();
  SetUInt64LE(h, uint64_t(kCashImageMagic));
  h[8] = uint8_t(scene);
  h[9] = uint8_t(uint32_t(scene) >> 8);
  SetUInt32LE(h + 12, uint32_t(shop));
  h[16] = uint8_t(year);
  h[17] = uint8_t(year >> 8);
  SetUInt32LE(h + 20, uint32_t(n));
  SetUInt64LE(h + 32, poolOffset);
  SetUInt32LE(h + 40, 1);
  SetUInt64LE(h + 48, loaded.updatedKey);
  // Covers everything behind the header, so it must come after all locators are shifted; a later
  // change to the body would make cashSceneImageUsable refuse the image.
  const std::string digest =
      md5Bytes(std::string_view(reinterpret_cast<const char*>(h) + kCashImageHeaderSize, bytes.size() - kCashImageHeaderSize));
  std::memcpy(h + 56, digest.data(), 16);
  return true;
}

void cashImageRowRead(const TMemoryStream& image, size_t i, uint64_t pool, TCashDataNode& row) {
  // Neither i nor the image size is checked here; the caller first passes the image through
  // cashSceneImageUsable and keeps i below the row count it returns.
  const uint8_t* fixed = image.Bytes().data() + kCashImageHeaderSize + uint64_t(kCashNodeBytes) * i;
  std::memcpy(static_cast<void*>(&row.d), fixed, kCashNodeBytes);
  // Kept aside and put back at the end, so the row ends with the stored flag bits whatever setData
  // does to them.
  const uint16_t stored = row.d.base.flag;
  auto textAt = [&](size_t offset) { return ReadCompactText(&image, getInt64(fixed + offset), pool); };
  TCashDataStr& s = row.strValue;
  s.level_code = textAt(80);
  s.fetch_text = textAt(112);
  s.fetch_user_code = textAt(120);
  s.index_more = textAt(208);
  row.setData(textAt(280));
  for (size_t k = 0; k < s.fetch_client_ext.size(); ++k) s.fetch_client_ext[k] = textAt(168 + 8 * k);
  row.d.base.flag = stored;
}

bool cashSceneImageUsable(const TMemoryStream& image, int32_t scene, uint64_t& updatedKey, int32_t& rows) {
  const TBytes& b = image.Bytes();
  updatedKey = 0;
  rows = 0;
  // The size test must come first, as the header reads below rely on all 104 bytes being there.
  if (b.size() < kCashImageHeaderSize || int64_t(GetUInt64LE(b.data())) != kCashImageMagic) return false;
  if (scene >= 0 && (uint32_t(b[8]) | uint32_t(b[9]) << 8) != uint32_t(scene)) return false;
  const uint32_t n = GetUInt32LE(b.data() + 20);
  const uint64_t poolOffset = GetUInt64LE(b.data() + 32);
  // Computed in 64 bits, so a huge row count cannot wrap into a plausible offset. Two rows need
  // 104 + 2 * 288 = 680; an image shorter than that has lost part of its rows.
  if (poolOffset != kCashImageHeaderSize + uint64_t(kCashNodeBytes) * n || poolOffset > b.size()) return false;
  const std::string digest =
      md5Bytes(std::string_view(reinterpret_cast<const char*>(b.data()) + kCashImageHeaderSize, b.size() - kCashImageHeaderSize));
  if (!cashDigestEquals(digest, std::string_view(reinterpret_cast<const char*>(b.data()) + 56, 16))) return false;
  // Both outputs are filled only once the digest agrees; on every false return they are 0.
  updatedKey = GetUInt64LE(b.data() + 48);
  rows = int32_t(n);
  return true;
}

TCashStoreRead cashReadSceneStore(const std::string& dataPath, int32_t shop, uint16_t year, int32_t scene,
                                  TMemoryStream& image) {
  TCashStoreRead r;
  if (CashDiskStoreFiles(dataPath).empty()) {
    r.absent = true;
    return r;
  }
  // An attempt that returns or throws a failure is followed by one more, and the result of the
  // last attempt counts. The message is cleared so that the first attempt's text does not outlive
  // it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      r.ok = cashDiskReadScene(dataPath, shop, year, scene, image, &r.kind);
      r.message.clear();
    } catch (const TCashDiskError& e) {
      r.ok = false;
      r.kind = e.kind();
      r.message = e.what();
    } catch (const std::exception& e) {
      r.ok = false;
      r.kind = TCashDiskOutcome::passing;
      r.message = e.what();
    }
    // Checks of the store's own files read through the same layer, so an input/output error
    // can look like damage: everything but a missing store is read a second time.
    if (r.ok || r.kind == TCashDiskOutcome::absent) break;
    if (attempt == 0) SleepMs(kReadRetryPauseMs);
  }
  if (r.kind == TCashDiskOutcome::absent) {
    r.absent = true;
    return r;
  }
  int32_t rows = 0;
  // Runs once, after the attempts, and also fills updatedKey, which stays 0 for a store that did
  // not read.
  if (r.ok && !cashSceneImageUsable(image, scene, r.updatedKey, rows)) {
    r.ok = false;
    r.kind = TCashDiskOutcome::unreadable;
    r.message = "D05 scene image check failed";
  }
  return r;
}

bool cashQuarantineUnreadStore(const std::string& dataPath, TCashDiskOutcome kind, std::string* movedTo) {
  if (kind == TCashDiskOutcome::keyUnavailable)
    return cashDiskMachineSecretPresent() ? cashDiskQuarantineKeyLoss(D05FolderOf(dataPath), movedTo) : true;
  return cashDiskQuarantineStore(dataPath, movedTo);
}

void cashDiskDeleteSceneFiles(const std::string& dataPath) { cashDiskQuarantineStore(dataPath); }

// ---- digests -----------------------------------------------------------------------------

std::string cashStreamDigest(const TMemoryStream& stream) {
  // Uses the whole buffer, so the stream's current position makes no difference.
  const TBytes& b = stream.Bytes();
  return md5Bytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

bool cashDigestEquals(std::string_view a, std::string_view b) {
  // The sizes are tested before memcmp reads 16 bytes from each side; two empty digests therefore
  // compare as different.
  return a.size() == 16 && b.size() == 16 && std::memcmp(a.data(), b.data(), 16) == 0;
}
