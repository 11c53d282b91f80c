/*
 * Keeps a registry of separate cache branches, told apart by scene, shop, year and water key, each
 * with its own store file. A table's metadata, embedded as JSON text in the cs_plus_soft and
 * cs_plus_group rows, is parsed into a level and a water key; these choose the branch, which is
 * created and loaded from disk on first use. Diff requests send each wanted branch's update key,
 * and the save passes write changed branches back. Locks nest in one order: a FDictIndex slot's
 * lock, then FPlusBranchLock, then the branch's own FLock.
 */
#include "cache/plus_branch.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "cache/cash_engine.h"
#include "cache/disk/disk_fileops.h"
#include "cache/row_readers.h"
#include "cache/scene_store.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kChannel = "plus_save";
constexpr std::string_view kTableHead = "\"table_name\":\"";


// The digits right after "name": (none gives 0).
int32_t intMember(std::string_view part, std::string_view name) {
  // The colon is part of the search text, so a space, quote or minus sign right after it leaves no
  // digits to read.
  const std::string head = "\"" + std::string(name) + "\":";
  const size_t at = part.find(head);
  if (at == std::string_view::npos) return 0;
  size_t end = at + head.size();
  while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
  return TextToInt32Def(part.substr(at + head.size(), end - at - head.size()), 0);
}

// The text between "name":" and the next double quote.
std::string textMember(std::string_view part, std::string_view name) {
  const std::string head = "\"" + std::string(name) + "\":\"";
  const size_t at = part.find(head);
  if (at == std::string_view::npos) return {};
  const size_t from = at + head.size();
  const size_t end = part.find('"', from);
  // Without a closing quote the value runs to the end of the part.
  return std::string(part.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

// Looks for the member name alone, without the opening quote of a value that kTableHead demands,
// so it accepts more texts than parsePlusTableMeta can match.
bool hasMetaHead(const std::string& text) {
  return asciiLowerCase(text).find("\"table_name\":") != std::string::npos;
}

}  // namespace

// The water key becomes part of a file name, so path separators, ".." and control characters are
// refused. An empty key passes; callers test for that themselves.
bool plusWaterKeySafe(std::string_view waterKey) {
  if (waterKey.find("..") != std::string_view::npos) return false;
  // The cast to uint8_t matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and fail the test against 0x20.
  for (char c : waterKey)
    if (c == '/' || c == '\\' || uint8_t(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// Matches without regard to letter case by lowering the whole text, so the water key comes back in
// lower case too. On failure level is 0 and waterKey is empty.
bool parsePlusTableMeta(const std::string& text, const std::string& tableName, int32_t& level, std::string& waterKey) {
  level = 0;
  waterKey.clear();
  const std::string lower = asciiLowerCase(text);
  // The closing quote is part of the search, so table "ab" does not match an entry for "abc".
  const size_t at = lower.find(std::string(kTableHead) + asciiLowerCase(tableName) + "\"");
  if (at == std::string::npos) return false;
  // The part starts at the matched name, so members written before table_name are not seen.
  const std::string part = utf8Copy(std::string_view(lower).substr(at), 0, 480);
  const int32_t alias = intMember(part, "alias");
  const int32_t lv = intMember(part, "level");
  std::string water = textMember(part, "water");
  // Without a water member the key is built from the group code and alias: "g7" and 12 give
  // "g7_12".
  if (water.empty()) water = textMember(part, "group_code") + "_" + IntText(alias);
  if (alias > 0 && (lv == 2 || lv == 3) && water.find('_') != std::string::npos && plusWaterKeySafe(water)) {
    level = lv;
    waterKey = water;
    return true;
  }
  WriteLog("plus_meta reject table=" + tableName + " alias=" + IntText(alias) + " level=" + IntText(lv) + " water=" + water +
               " head=" + LogData(part, 180),
           kChannel, 2);
  return false;
}

// Registry key, such as "5|12|2024|g7_3" for scene 5, book 12. The public scene puts 0 in place of
// the year, so a lookup made with the current year still finds its one branch per shop.
std::string plusBranchKey(TCashSceneStyle scene, int32_t book, uint16_t year, const std::string& waterKey) {
  return IntText(scene) + "|" + IntText(book) + "|" + IntText(scene == cs_plus_shop_public ? 0 : year) + "|" +
         asciiLowerCase(waterKey);
}

// Uses the same year rule as plusBranchKey but keeps the water key's letter case. An empty result
// means there is no store folder, and callers then skip the disk.
std::string plusBranchFileName(TCashSceneStyle scene, int32_t book, uint16_t year, const std::string& waterKey) {
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return {};
  return folder + cashSceneFileKey(book, scene == cs_plus_shop_public ? 0 : year, scene) + "_" + waterKey + ".cdd";
}

// ---- the registry ----------------------------------------------------------------------------------

std::shared_ptr<TCashSceneData> TCashData::newPlusBranch(const std::string& key, TCashSceneStyle scene, int32_t shop,
                                                         uint16_t year, const std::string& waterKey) {
  // Call with FPlusBranchLock held, because the new branch is put into FPlusBranch here, before
  // its file has been loaded.
  auto branch = std::make_shared<TCashSceneData>();
  std::lock_guard lock(branch->FLock);
  branch->initData();
  branch->setSceneIndex(scene);
  branch->setBookYear(shop, year);
  // The water key is kept as the table name; writePlusBranch builds the file name from it later.
  branch->FTableName = waterKey;
  branch->FTableType = scene == cs_plus_shop_year ? 3 : 2;
  branch->FDataType = cdt_formatstring;
  branch->FOnlyIndexData = false;
  FPlusBranch[key] = branch;
  return branch;
}

void TCashData::loadPlusBranch(TCashSceneData& branch, const std::string& file) {
  if (file.empty()) return;
  TMemoryStream image;
  TCashStoreRead read = cashReadSceneStore(file, branch.FShop_id, branch.FYear, branch.FSceneIndex, image);
  // No file yet is no error: the branch stays as newPlusBranch left it.
  if (read.absent) return;
  std::lock_guard lock(branch.FLock);
  if (!read.ok) {
    WriteLog("D05 缓存读取失败，按空缓存重拉 " + file, "cdd磁盘", 2);
    // An unreadable file is to be moved out of the way; if that fails, the branch is marked as
    // blocked from its store. Its rows stay empty either way.
    branch.FStoreBlocked = !cashQuarantineUnreadStore(file, read.kind);
    return;
  }
  restoreSceneImage(branch, image, nullptr);
  branch.FUpdateKey = read.updatedKey;
  // The rows now equal the file, so an ordinary save pass has nothing to write for this branch.
  branch.FNeedSave = false;
}

// Returns the registered branch or creates and loads it. The result is null for an empty or
// refused water key, a scene that is not a plus scene, or when no positive shop is known.
std::shared_ptr<TCashSceneData> TCashData::ensurePlusBranch(TCashSceneStyle scene, const std::string& waterKey,
                                                            int32_t shop, uint16_t year) {
  if (waterKey.empty() || !isPlusScene(scene)) return nullptr;
  if (!plusWaterKeySafe(waterKey)) {
    WriteLog("plus branch reject water=" + waterKey + " scene=" + IntText(scene), kChannel, 2);
    return nullptr;
  }
  if (shop <= 0) shop = FShopID.load();
  if (shop <= 0) return nullptr;
  if (scene == cs_plus_shop_public) year = 0;
  const std::string key = plusBranchKey(scene, shop, year, waterKey);
  // Held over lookup, creation and disk load, so two callers asking for the same key cannot create
  // it twice or get a half-loaded branch. Other registry users wait during the read.
  std::lock_guard lock(FPlusBranchLock);
  if (auto it = FPlusBranch.find(key); it != FPlusBranch.end()) return it->second;
  std::shared_ptr<TCashSceneData> branch = newPlusBranch(key, scene, shop, year, waterKey);
  loadPlusBranch(*branch, plusBranchFileName(scene, shop, year, waterKey));
  size_t rows;
  {
    std::lock_guard branchLock(branch->FLock);
    rows = branch->FDataList.size();
  }
  WriteLog("plus branch new key=" + key + " shop=" + IntText(shop) + " n=" + std::to_string(rows), kChannel, 2);
  return branch;
}

// Level 2 leads to the public scene with year 0, level 3 to the yearly scene with the current
// year. scene is cs_none when no metadata matched, but may be set beside a null result if
// ensurePlusBranch refuses.
std::shared_ptr<TCashSceneData> TCashData::plusBranchForTable(const std::string& tableName, TCashSceneStyle& scene,
                                                              std::string& waterKey) {
  int32_t level = 0;
  scene = cs_none;
  if (!findPlusTableMeta(tableName, level, waterKey)) return nullptr;
  if (level == 2) scene = cs_plus_shop_public;
  else if (level == 3) scene = cs_plus_shop_year;
  else return nullptr;
  return ensurePlusBranch(scene, waterKey, FShopID.load(), level == 2 ? 0 : FYear.load());
}

// Searches the soft rows before the group rows, and data_json before index_more within a row; the
// first entry that parses wins. After a hit in the soft rows the group slot is not visited, so the
// log shows groupN=0.
bool TCashData::findPlusTableMeta(const std::string& tableName, int32_t& level, std::string& waterKey) {
  level = 0;
  waterKey.clear();
  size_t softRows = 0, groupRows = 0;
  int32_t metaRows = 0;
  const char* place = nullptr;
  for (TCashSceneStyle scene : {cs_plus_soft, cs_plus_group}) {
    TCashSceneData& slot = FDictIndex[scene];
    std::lock_guard lock(slot.FLock);
    (scene == cs_plus_soft ? softRows : groupRows) = slot.FDataList.size();
    for (const TCashDataNode& row : slot.FDataList) {
      for (const auto& [text, where] : {std::pair{&row.strValue.data_json, "json"}, {&row.strValue.index_more, "more"}}) {
        if (!hasMetaHead(*text)) continue;
        // Counts texts, not rows: a row with metadata in both fields adds two.
        ++metaRows;
        if (parsePlusTableMeta(*text, tableName, level, waterKey)) {
          place = where;
          break;
        }
      }
      if (place) break;
    }
    if (place) break;
  }
  if (place)
    WriteLog("plus_meta hit table=" + tableName + " at=" + place + " level=" + IntText(level) + " water=" + waterKey +
                 " softN=" + std::to_string(softRows) + " groupN=" + std::to_string(groupRows) +
                 " metaRows=" + IntText(metaRows),
             kChannel, 2);
  else
    WriteLog("plus_meta miss table=" + tableName + " softN=" + std::to_string(softRows) +
                 " groupN=" + std::to_string(groupRows) + " metaRows=" + IntText(metaRows),
             kChannel, 2);
  return place != nullptr;
}

// Only looks up: a branch not yet registered gives an empty node and is neither created nor
// loaded.
TCashDataNode TCashData::plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id) {
  if (water.empty() || id <= 0 || !isPlusScene(scene)) return TCashDataNode();
  std::shared_ptr<TCashSceneData> branch;
  {
    std::lock_guard lock(FPlusBranchLock);
    auto it = FPlusBranch.find(plusBranchKey(scene, FShopID.load(), FYear.load(), water));
    if (it == FPlusBranch.end()) return TCashDataNode();
    // The shared pointer keeps the branch alive after the registry lock is released, even if
    // clearPlusBranches runs meanwhile.
    branch = it->second;
  }
  return plusNodeById(branch.get(), id);
}

TCashDataNode TCashData::plusNodeById(TCashSceneData* branch, int32_t id) {
  if (!branch) return TCashDataNode();
  std::lock_guard lock(branch->FLock);
  const TCashDataNode* row = branch->getCachIndex(id, false);
  // Returns a copy made under the lock, as the row pointer must not be used once other threads can
  // change the list.
  return row ? *row : TCashDataNode();
}

// Hands out an id above FMaxID, above the ids of the rows and above 1000000000; 0 means none is
// available. A highest id of 57 gives 1000000001, and the next call 1000000002, even if no row was
// added in between.
int32_t TCashData::allocPlusId(TCashSceneData* branch) {
  if (!branch) return 0;
  std::lock_guard lock(branch->FLock);
  int32_t m = branch->FMaxID;
  for (const TCashDataNode& row : branch->FDataList) m = std::max(m, row.d.base.id);
  // Adding 1 to the largest int32_t would overflow.
  if (m == std::numeric_limits<int32_t>::max()) return 0;
  branch->FMaxID = std::max(m, 1000000000) + 1;
  return branch->FMaxID;
}

// Appends an entry for each distinct water key of the given level that the current user or shop
// can reach: user-soft rows give soft ids, soft rows give metadata and group ids, group rows give
// more metadata.
void TCashData::appendPlusDiffRequest(std::string& postData, int32_t level) {
  const int32_t shop = FShopID.load();
  const uint16_t year = FYear.load();
  if (shop <= 0 || (level == 3 && year < 2000)) return;
  const int32_t user = g_user.load(), book = g_shop.load();
  std::unordered_set<int32_t> softIds, groupIds;
  {
    TCashSceneData& slot = FDictIndex[cs_user_soft];
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      const int32_t rowUser = TextToInt32Def(views().userSoftRowField(row, "user_id"), 0);
      const int32_t rowShop = TextToInt32Def(views().userSoftRowField(row, "shop_id"), 0);
      const int32_t soft = TextToInt32Def(views().userSoftRowField(row, "soft_id"), 0);
      // A row counts only if it names the user and no shop, or the shop and no user.
      if (soft > 0 && ((rowUser == user && rowShop == 0) || (rowShop == book && rowUser == 0))) softIds.insert(soft);
    }
  }
  // Shared by the soft and group passes, so a water key found in several rows is asked for once.
  std::unordered_set<std::string> seen;
  auto scan = [&](const std::string& text) {
    const std::string lower = asciiLowerCase(text);
    for (size_t at = lower.find(kTableHead); at != std::string::npos; at = lower.find(kTableHead, at + 1)) {
      const size_t from = at + kTableHead.size();
      const size_t close = lower.find('"', from);
      const std::string table = utf8Copy(
          std::string_view(lower).substr(from, close == std::string::npos ? std::string::npos : close - from), 0, 80);
      int32_t metaLevel = 0;
      std::string water;
      // The text passed on starts at this occurrence, so the parser's first match is this entry
      // and not an earlier one with the same name.
      if (!parsePlusTableMeta(utf8Copy(std::string_view(lower).substr(at), 0, 420), table, metaLevel, water)) continue;
      // The level is tested first, so an entry of another level does not mark its water key as
      // seen.
      if (metaLevel != level || !seen.insert(water).second) continue;
      const TCashSceneStyle scene = level == 2 ? cs_plus_shop_public : cs_plus_shop_year;
      std::shared_ptr<TCashSceneData> branch = ensurePlusBranch(scene, water, shop, level == 2 ? 0 : year);
      if (!branch) continue;
      uint64_t key;
      {
        std::lock_guard lock(branch->FLock);
        key = branch->FUpdateKey;
      }
      if (!postData.empty()) postData += ';';
      // Entries read scene,key,water and are joined by semicolons, as in "5,0,g7_3;5,18,g7_4".
      postData += IntText(scene) + "," + std::to_string(key) + "," + water;
      WriteLog("plus_diff ask scene=" + IntText(scene) + " key=" + std::to_string(key) + " water=" + water, kChannel, 2);
    }
  };
  {
    TCashSceneData& slot = FDictIndex[cs_plus_soft];
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      if (!softIds.count(row.d.base.id)) continue;
      scan(row.strValue.data_json);
      scan(row.strValue.index_more);
      int32_t group = rowFieldInt(row.strValue.data_json, "plus_group_id", 0);
      if (group <= 0) group = rowFieldInt(row.strValue.index_more, "plus_group_id", 0);
      if (group > 0) groupIds.insert(group);
    }
  }
  // Must come after the soft pass, which fills groupIds.
  TCashSceneData& slot = FDictIndex[cs_plus_group];
  std::lock_guard lock(slot.FLock);
  for (const TCashDataNode& row : slot.FDataList) {
    if (!groupIds.count(row.d.base.id)) continue;
    scan(row.strValue.data_json);
    scan(row.strValue.index_more);
  }
}

namespace {

// Writes a branch into its store; none when it has no store to go to (no workspace, no book).
// The caller holds the branch's lock.
std::optional<TCashDiskWriteResult> writePlusBranch(const std::string& key, TCashSceneData& branch) {
  std::string water = branch.FTableName;
  // Falls back to the last part of the registry key, where plusBranchKey puts the water key in
  // lower case.
  if (water.empty()) water = key.substr(key.find_last_of('|') + 1);
  if (branch.FShop_id <= 0 || water.empty()) return std::nullopt;
  const std::string file = plusBranchFileName(TCashSceneStyle(branch.FSceneIndex), branch.FShop_id, branch.FYear, water);
  if (file.empty()) return std::nullopt;
  try {
    D05ForceFolder(cashStoreFolder());
  } catch (const std::exception& e) {
    // Only logged: the save is still tried, and its own result tells the caller whether it worked.
    WriteLog(std::string("D05 cache folder failed: ") + e.what(), "cdd磁盘", 2);
  }
  return cashSaveSlotStore(branch, file, branch.FShop_id, branch.FYear);
}

}  // namespace

// With unpostedOnly, handles just the branches whose FPostUnsaved is set. False means such a
// branch was put off or is still unsaved after its write; branches skipped by the ordinary pass do
// not change the result, so true does not prove that everything is on disk.
bool TCashData::savePlusBranches(bool ForceSave, bool unpostedOnly) {
  const uint64_t now = TickCount64();
  bool stored = true;
  std::lock_guard lock(FPlusBranchLock);
  for (auto& [key, branch] : FPlusBranch) {
    if (unpostedOnly && !branch->FPostUnsaved) continue;
    std::lock_guard branchLock(branch->FLock);
    if (unpostedOnly) {
      if (now < branch->FSaveRetryTick) {
        stored = false;
        continue;
      }
    } else if (!ForceSave) {
      if (!branch->FNeedSave) continue;
      // Spaces ordinary saves at least 500 ms apart: after a save at tick 10000, tick 10400 is
      // skipped and 10500 goes through. ForceSave bypasses this, the FNeedSave test and the retry
      // wait.
      if (branch->FLastSaveTick != 0 && now - branch->FLastSaveTick < 500) continue;
      if (now < branch->FSaveRetryTick) continue;
    }
    // A branch with no store to go to is passed over and does not count as a failure.
    if (!writePlusBranch(key, *branch)) continue;
    if (branch->FPostUnsaved) stored = false;
  }
  return stored;
}

// Writes unposted edits at once, ignoring the save spacing and retry tick.
void TCashData::writePlusEditsThrough(TEditWritten& out) {
  std::lock_guard lock(FPlusBranchLock);
  for (auto& [key, branch] : FPlusBranch) {
    if (!branch->FPostUnsaved) continue;
    std::lock_guard branchLock(branch->FLock);
    if (!branch->FNeedSave) continue;
    const std::optional<TCashDiskWriteResult> r = writePlusBranch(key, *branch);
    // Only the first failure is recorded, and one already in out is kept; the loop still tries the
    // remaining branches.
    if (r && !r->ok && out.durable) {
      out.durable = false;
      out.failure = r->message;
      out.diskFull = cashDiskFullText(r->message);
    }
  }
}

// Like writePlusEditsThrough, but holdsUnwrittenEdit picks the branches.
void TCashData::writeUnwrittenPlusEdits(TEditWritten& out) {
  std::lock_guard lock(FPlusBranchLock);
  for (auto& [key, branch] : FPlusBranch) {
    std::lock_guard branchLock(branch->FLock);
    if (!branch->holdsUnwrittenEdit()) continue;
    const std::optional<TCashDiskWriteResult> r = writePlusBranch(key, *branch);
    if (r && !r->ok && out.durable) {
      out.durable = false;
      out.failure = r->message;
      out.diskFull = cashDiskFullText(r->message);
    }
  }
}

// Copies the rows out under the locks, so the caller can read the result without holding them.
std::vector<TPlusDebugBranch> TCashData::copyPlusDebugBranches() {
  std::vector<TPlusDebugBranch> out;
  std::lock_guard lock(FPlusBranchLock);
  for (const auto& [key, branch] : FPlusBranch) {
    if (!branch) continue;
    std::lock_guard branchLock(branch->FLock);
    TPlusDebugBranch& b = out.emplace_back();
    b.scene = branch->FSceneIndex;
    b.water = branch->FTableName.empty() ? key : branch->FTableName;
    b.updateKey = branch->FUpdateKey;
    for (const TCashDataNode& row : branch->FDataList)
      b.rows.push_back({row.d.base.id, row.strValue.fetch_text, row.strValue.level_code});
  }
  return out;
}

// Writes nothing itself, so edits worth keeping must be saved before the call. Callers still
// holding a shared pointer keep their branch, but it is no longer registered and later save passes
// do not reach it.
void TCashData::clearPlusBranches() {
  std::lock_guard lock(FPlusBranchLock);
  FActivePlusCid.reset();
  FPlusBranch.clear();
}
