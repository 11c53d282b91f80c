/*
 * Keeps the rows of one scene slot and finds them by id, client serial, code, text or client-ext
 * value. The dictionaries map a key to a list position and serve only as hints: a look-up checks
 * the row it lands on and falls back to a scan, which records what it finds. Reordering rows
 * therefore calls for a rebuild of the id and serial dictionaries and a clearing of the others.
 * Edits pass through markChanged, which schedules a save and drops cached output. Methods given a
 * false lock flag, or having none, mostly leave FLock to the caller.
 */
#include "cache/scene_slot.h"

#include <algorithm>
#include <iterator>
#include <bit>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/lookup3.h"
#include "cache/row_readers.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/large_blocks.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_hash.h"
#include "runtime/utf.h"

namespace {

using TSceneSlotSlotGuard = std::unique_lock<std::recursive_mutex>;

// With use false the guard is tied to the mutex but does not own it; the caller must then hold the
// lock itself.
TSceneSlotSlotGuard lockIf(std::recursive_mutex& lock, bool use) {
  return use ? TSceneSlotSlotGuard(lock) : TSceneSlotSlotGuard(lock, std::defer_lock);
}

// Rows are large (some 800 bytes), so a big slot's list runs to tens of MB, and faulting each
// new block in 4 KiB pages cost more than the merges filling it. A large new block is advised
// for huge pages before the rows move in, and grows fourfold: the kernel backs only the part
// written, and fewer moves leave fewer blocks filled once and dropped.
void growRows(std::vector<TCashDataNode>& rows) {
  // The bound is 4 MiB. At about 800 bytes a row, capacity 2048 still doubles to 4096, while 4096
  // would double to some 6.5 MB and so goes to 16384 instead.
  constexpr size_t kAdviseFrom = size_t(4) << 20;
  const size_t doubled = std::max<size_t>(rows.capacity() * 2, 8);
  if (doubled * sizeof(TCashDataNode) < kAdviseFrom) {
    rows.reserve(doubled);
    return;
  }
  std::vector<TCashDataNode> grown;
  // Doubling the doubled size gives the fourfold step, capped at what a vector can hold.
  size_t wanted = std::min(doubled * 2, grown.max_size());
  try {
    grown.reserve(wanted);
  } catch (const std::bad_alloc&) {
    wanted = doubled;  // an address space or commit limit: plain doubling
    // If this fails too, the exception leaves rows untouched, since nothing has been moved yet.
    grown.reserve(wanted);
  }
  adviseHugePages(grown.data(), wanted * sizeof(TCashDataNode));
  // From here on, pointers and references into the old list no longer lead to live rows.
  grown.insert(grown.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  rows.swap(grown);
}

// A path piece that is exactly the decimal text of a non-negative 32-bit value.
bool canonicalPiece(std::string_view piece, int32_t& value) {
  // The largest int32_t, 2147483647, has ten digits, so longer pieces are refused and the 64-bit
  // sum below cannot overflow.
  if (piece.empty() || piece.size() > 10) return false;
  // Leading zeros are refused so that a number has one spelling: "0" passes, "007" does not.
  // Comparing pieces as text then equals comparing their values.
  if (piece.size() > 1 && piece.front() == '0') return false;
  int64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > std::numeric_limits<int32_t>::max()) return false;
  value = int32_t(v);
  return true;
}

constexpr int32_t kLocalIdFloor = 999999999;  // local ids lie above it

// Finds a row by a hashed value: the dictionary hit when the row there carries the value,
// else the first row that does (its position then registered in `record`); a stale hit is
// removed from the dictionary it came from.
template <typename Carries>
TCashDataNode* findByHashedValue(std::vector<TCashDataNode>& rows, int64_t key,
                                 std::initializer_list<std::unordered_map<int64_t, int32_t>*> dicts,
                                 std::unordered_map<int64_t, int32_t>& record, Carries carries) {
  for (auto* dict : dicts) {
    auto it = dict->find(key);
    if (it == dict->end()) continue;
    int32_t pos = it->second;
    // The key is only a hash, so the row's real value is compared as well; two texts with the same
    // hash cannot be taken for each other.
    if (pos >= 0 && size_t(pos) < rows.size() && carries(rows[size_t(pos)])) return &rows[size_t(pos)];
    dict->erase(it);
  }
  for (size_t i = 0; i < rows.size(); ++i)
    if (carries(rows[i])) {
      // Only the first row carrying the value is recorded, so duplicates resolve to the lowest
      // position on a scan.
      record[key] = int32_t(i);
      return &rows[i];
    }
  return nullptr;
}

}  // namespace

// Publishing here gives the slot a view before its scene, year or names are set.
TCashSceneData::TCashSceneData() { publishView(); }

TCashSceneData::~TCashSceneData() = default;

void TCashSceneData::publishView() {
  const TSceneSlotView* cur = FView.load(std::memory_order_acquire);
  // Nothing is published when the current view already says the same, so repeated setters do not
  // pile up views.
  if (cur && cur->FSceneIndex == FSceneIndex && cur->FYear == FYear && cur->FClientExtName == FClientExtName)
    return;
  auto v = std::make_unique<TSceneSlotView>();
  v->FSceneIndex = TCashSceneStyle(FSceneIndex >= 0 && FSceneIndex < kCashSceneCount ? FSceneIndex : 0);
  v->FClientExtName = FClientExtName;
  v->FYear = FYear;
  // The view is filled in before this release store, so a reader that loads the pointer with
  // acquire sees it complete.
  FView.store(v.get(), std::memory_order_release);
  // Earlier views stay in FViews, which keeps a pointer taken before this change valid.
  FViews.push_back(std::move(v));
}

// Empties the slot for reuse but keeps its scene index and client-ext names. Rows and all
// dictionaries go together, since the dictionaries hold positions in the list.
void TCashSceneData::initData() {
  FShop_id = 0;
  FYear = 0;
  FMaxID = 0;
  FUpdateKey = 0;
  FLastSaveTick = 0;
  FNeedSave = false;
  FSaveRetryTick = 0;
  FSaveRetryDelay = 0;
  FStoreBlocked = false;
  FPostUnsaved = false;
  dropListOutput();
  FDataList.clear();
  {
    // The business list is guarded by its own mutex, taken here only for the clearing.
    std::lock_guard business(FBuinessListLock);
    FBuinessList.clear();
  }
  noteKeysChanged();
  FDictID.clear();
  if (FDashIdAlias) FDashIdAlias->clear();
  FDictSn.clear();
  clearValueIndexes();
  publishView();
}

void TCashSceneData::setExtName(std::string_view key) {
  // All names are cleared first, so a shorter list leaves no old name behind. Pieces beyond the
  // array are ignored: " Month , No" gives "month" and "no".
  for (std::string& name : FClientExtName) name.clear();
  std::vector<std::string> pieces = splitPlainText(key, ',');
  for (size_t i = 0; i < pieces.size() && i < FClientExtName.size(); ++i)
    FClientExtName[i] = asciiLowerCase(TrimBlanks(pieces[i]));
  publishView();
}

void TCashSceneData::setSceneIndex(int32_t scene) {
  FSceneIndex = scene;
  publishView();
}

void TCashSceneData::setBookYear(int32_t shop, uint16_t year) {
  FShop_id = shop;
  FYear = year;
  publishView();
}

void TCashSceneData::markChanged() {
  FNeedSave = true;
  FLastSaveTick = TickCount64();
  dropListOutput();
}

// Adds to markChanged the note that the change has still to be stored as a pending post.
void TCashSceneData::markEdited() {
  markChanged();
  FPostUnsaved = true;
}

bool TCashSceneData::holdsUnwrittenEdit() const {
  // Both conditions must hold on the same row: it needs posting and carries the client's change
  // flag.
  for (const TCashDataNode& row : FDataList)
    if (row.isNeedPostToServer() && (row.d.base.flag & cdf_ClientChanged)) return true;
  return false;
}

void TCashSceneData::dropListOutput() {
  FComboJsonSig.clear();
  FComboJson.clear();
  ++FChangeCount;
}

TCashSceneData::TKeyProof TCashSceneData::keyProof() const {
  // The proof holds only while the key counter, the row storage and all three sizes are as
  // recorded. A look-up that adds a missing id to FDictID changes idCount and so voids it; the
  // caller then gets an empty proof.
  const TKeyProof& p = FKeyProof;
  if (p.keyChanges == FKeyChanges && p.rows == FDataList.data() &&
      p.rowCount == FDataList.size() && p.idCount == FDictID.size() && p.snCount == FDictSn.size())
    return p;
  return {};
}

// Takes the state as it is now, so it must be called after the last change to keys or
// dictionaries.
void TCashSceneData::recordKeyProof(bool ids, bool sns) {
  FKeyProof = {ids, sns, FKeyChanges, FDataList.data(), FDataList.size(), FDictID.size(), FDictSn.size()};
}

// Adding a row may move the list, so row pointers taken earlier must be fetched again. The new id
// is not entered in FDictID; the first getCachIndex for it finds the row by scan and records it.
TCashDataNode& TCashSceneData::appendRow(int32_t id) {
  noteKeysChanged();
  // Growing by hand just before the append keeps the vector from applying its own growth step.
  if (FDataList.size() == FDataList.capacity()) growRows(FDataList);
  TCashDataNode& row = FDataList.emplace_back();  // constructed cleared
  row.index = int32_t(FDataList.size() - 1);
  row.sceneIndex = uint16_t(FSceneIndex);
  row.shop_id = FShop_id;
  row.year = FYear;
  row.d.base.id = id;
  return row;
}

// Replaces a client-ext text and its number together. The new text is not registered;
// getCashIndexByClientExt finds it by scan when first asked.
void TCashSceneData::setRowClientExt(TCashDataNode& row, int32_t extIndex, const std::string& text, int64_t value) {
  if (extIndex < 0 || extIndex > 4) return;
  noteCashRowWrite();
  std::string& cur = row.strValue.fetch_client_ext[size_t(extIndex)];
  if (cur != text && !cur.empty()) {
    int64_t oldKey = getStrHash64(cur);
    for (auto* dict : {&FDictExt[size_t(extIndex)], &FDictClientExt[size_t(extIndex)]}) {
      auto it = dict->find(oldKey);
      // The old text's entry is removed only if it points to this row, as another row may hold the
      // same text. This needs row.index to be current.
      if (it != dict->end() && it->second == row.index) dict->erase(it);
    }
  }
  cur = text;
  row.d.fetch.client_ext[size_t(extIndex)] = value;
}

// Clears a second row that holds the server id meant for own, which still has a local id. Returns
// true only if a copy was dropped.
bool TCashSceneData::dropServedCopyOf(const TCashDataNode& own, int32_t id) {
  // Local ids begin at 1000000000, one above kLocalIdFloor; a row with a lower id already has its
  // own identity and is left alone.
  if (id <= 0 || own.d.base.id == id || own.d.base.id < 1000000000) return false;
  TCashDataNode* copy = getCachIndex(id, false);
  // getCachIndex may answer through an alias, so the row's id is compared again. A copy with
  // something to post is kept, as dropping it would lose that edit.
  if (!copy || copy == &own || copy->d.base.id != id || copy->isNeedPostToServer()) return false;
  auto byId = FDictID.find(id);
  if (byId != FDictID.end() && byId->second == copy->index) FDictID.erase(byId);
  auto bySn = FDictSn.find(copy->d.base.sn);
  if (bySn != FDictSn.end() && bySn->second == copy->index) FDictSn.erase(bySn);
  // Keyless, so no rebuilt dictionary names it in place of own; the store leaves it out.
  copy->d.level.init();
  copy->d.fetch.init();
  copy->d.data.init();
  copy->strValue.init();
  // The row stays in the list without keys, so the positions of all rows behind it remain right.
  copy->d.base.id = 0;
  copy->d.base.sn = 0;
  copy->d.base.flag = cdf_ServerDropped;
  WriteLog("(up) servedCopyDropped scene=" + std::to_string(FSceneIndex) + " id=" + std::to_string(id) + " sn=" +
               std::to_string(own.d.base.sn),
           "同步数据流向排查", 2);
  noteKeysChanged();
  markChanged();
  return true;
}

// Finds the row a server record belongs to. The serial alone is not enough, because another client
// may have drawn the same one.
TCashDataNode* TCashSceneData::servedRow(uint64_t sn, int32_t id) {
  TCashDataNode* row = getCachIndexBySn(sn, false);
  if (!row || id <= 0 || row->d.base.id == id) return row;
  // When the serial's row has another id, a row already known by the server id wins.
  if (TCashDataNode* known = getCachIndex(id, false); known && known != row) return known;
  // With no row known by that id, an unacknowledged add must not absorb the record: if such a row
  // has serial 5 and the server sends serial 5 with id 42, the answer is null.
  return row->isUnacknowledgedAdd() ? nullptr : row;
}

// Tries the dictionary, then the alias of a replaced local id, then a scan. A miss therefore walks
// the whole list, twice if an alias also leads nowhere.
TCashDataNode* TCashSceneData::getCachIndex(int32_t id, bool uselock) {
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  auto byDict = [this](int32_t key) -> TCashDataNode* {
    auto it = FDictID.find(key);
    // The position is checked against the list and the row's id; a stale entry is passed over and
    // overwritten if the scan finds the id.
    if (it != FDictID.end() && validRow(it->second) && FDataList[size_t(it->second)].d.base.id == key)
      return &FDataList[size_t(it->second)];
    return nullptr;
  };
  auto byScan = [this](int32_t key) -> TCashDataNode* {
    for (size_t i = 0; i < FDataList.size(); ++i)
      if (FDataList[i].d.base.id == key) {
        FDictID[key] = int32_t(i);
        return &FDataList[i];
      }
    return nullptr;
  };
  if (TCashDataNode* row = byDict(id)) return row;
  if (FDashIdAlias) {
    auto it = FDashIdAlias->find(id);
    // An old local id still held by a caller leads to the row that now carries the server id.
    if (it != FDashIdAlias->end() && it->second > 0 && it->second != id) {
      if (TCashDataNode* row = byDict(it->second)) return row;
      if (TCashDataNode* row = byScan(it->second)) return row;
    }
  }
  return byScan(id);
}

TCashDataNode* TCashSceneData::getCachIndexBySn(uint64_t sn, bool uselock) {
  // Serial 0 means no serial; many rows may have it, so it never matches.
  if (sn == 0) return nullptr;
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  const bool jsfile = FSceneIndex == cs_jsfile;
  auto eligible = [&](const TCashDataNode& row) {
    // In the cs_jsfile scene a dropped row can share its serial with a live one, so dropped rows
    // are not eligible there.
    return row.d.base.sn == sn && (!jsfile || !(row.d.base.flag & cdf_ServerDropped));
  };
  auto it = FDictSn.find(sn);
  if (it != FDictSn.end()) {
    if (validRow(it->second) && eligible(FDataList[size_t(it->second)])) return &FDataList[size_t(it->second)];
    FDictSn.erase(it);
  }
  for (size_t i = 0; i < FDataList.size(); ++i)
    if (eligible(FDataList[i])) {
      FDictSn[sn] = int32_t(i);
      return &FDataList[i];
    }
  return nullptr;
}

TCashDataNode* TCashSceneData::getCashIndexByCode(const std::string& code, bool uselock) {
  if (code.empty()) return nullptr;
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  return findByHashedValue(FDataList, getStrHash64(code), {&FDictCode}, FDictCode,
                           [&](const TCashDataNode& row) { return row.strValue.level_code == code; });
}

TCashDataNode* TCashSceneData::getCashIndexByText(const std::string& text, bool uselock) {
  if (text.empty()) return nullptr;
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  return findByHashedValue(FDataList, getStrHash64(text), {&FDictText}, FDictText,
                           [&](const TCashDataNode& row) { return row.strValue.fetch_text == text; });
}

TCashDataNode* TCashSceneData::getCashIndexByClientExt(int32_t extIndex, const std::string& findvalue, bool uselock) {
  if (extIndex < 0 || extIndex > 4 || findvalue.empty()) return nullptr;
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  const size_t i = size_t(extIndex);
  // Both dictionaries of this position are tried, but a scan result is recorded only in FDictExt.
  return findByHashedValue(FDataList, getStrHash64(findvalue), {&FDictClientExt[i], &FDictExt[i]}, FDictExt[i],
                           [&](const TCashDataNode& row) { return row.strValue.fetch_client_ext[i] == findvalue; });
}

// Makes row.index and both dictionaries match the list order. If two rows share an id or serial,
// the later one keeps the entry.
void TCashSceneData::rebuildIdIndex() {
  noteKeysChanged();
  FDictID.clear();
  FDictSn.clear();
  const bool jsfile = FSceneIndex == cs_jsfile;
  for (size_t i = 0; i < FDataList.size(); ++i) {
    TCashDataNode& row = FDataList[i];
    row.index = int32_t(i);
    // The position is set before this skip, so dropped rows of cs_jsfile still know where they are
    // although no key leads to them.
    if (jsfile && (row.d.base.flag & cdf_ServerDropped)) continue;
    if (row.d.base.id > 0) FDictID[row.d.base.id] = int32_t(i);
    if (row.d.base.sn != 0) FDictSn[row.d.base.sn] = int32_t(i);
  }
}

// Needs no refill: later look-ups scan once and record what they find.
void TCashSceneData::clearValueIndexes() {
  FDictText.clear();
  FDictCode.clear();
  for (auto& dict : FDictExt) dict.clear();
  for (auto& dict : FDictClientExt) dict.clear();
}

namespace {

// Whether the id and serial dictionaries and the row positions are what rebuildIdIndex makes.
// Checking costs a look-up per row; rebuilding, after a transfer of 50,000 rows, frees and
// allocates 100,000 dictionary entries.
bool idIndexIsRebuilt(const TCashSceneData& slot) {
  const bool jsfile = slot.FSceneIndex == cs_jsfile;
  size_t ids = 0, sns = 0;
  for (size_t i = 0; i < slot.FDataList.size(); ++i) {
    const TCashDataNode& row = slot.FDataList[i];
    if (row.index != int32_t(i)) return false;
    // The skips here must stay the same as in rebuildIdIndex, or a correct index would be reported
    // as wrong.
    if (jsfile && (row.d.base.flag & cdf_ServerDropped)) continue;
    if (row.d.base.id > 0) {
      auto it = slot.FDictID.find(row.d.base.id);
      // The entry must name this very position, so an entry left on the first of two rows with the
      // same id fails at the second.
      if (it == slot.FDictID.end() || it->second != int32_t(i)) return false;
      ++ids;
    }
    if (row.d.base.sn != 0) {
      auto it = slot.FDictSn.find(row.d.base.sn);
      if (it == slot.FDictSn.end() || it->second != int32_t(i)) return false;
      ++sns;
    }
  }
  // Equal counts rule out leftovers: three rows that all match beside four id entries still means
  // a rebuild.
  return ids == slot.FDictID.size() && sns == slot.FDictSn.size();
}

}  // namespace

// Sorts by id and leaves the id and serial dictionaries in step with the order. Row pointers taken
// before the call must not be used after it.
void TCashSceneData::sortRowsById() {
  auto byId = [](const TCashDataNode& a, const TCashDataNode& b) { return a.d.base.id < b.d.base.id; };
  // Rows are large: the order is found on positions and each row moved once.
  if (!std::is_sorted(FDataList.begin(), FDataList.end(), byId)) {
    std::vector<int32_t> order(FDataList.size());
    std::iota(order.begin(), order.end(), 0);
    // Ids 5, 2, 9 give the order 1, 0, 2. The sort is stable, so rows with equal ids, such as
    // dropped ones with id 0, keep their relative order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return byId(FDataList[size_t(a)], FDataList[size_t(b)]); });
    std::vector<TCashDataNode> sorted;
    sorted.reserve(FDataList.size());
    for (int32_t i : order) sorted.push_back(std::move(FDataList[size_t(i)]));
    FDataList.swap(sorted);
    rebuildIdIndex();
  } else if (!idIndexIsRebuilt(*this)) {
    rebuildIdIndex();
  }
  clearValueIndexes();
}

// Returns the last id of a dash-separated path, or 0 if one piece is not a plain number:
// "12-1000000003" gives 1000000003, "12-x" gives 0.
int32_t TCashSceneData::lastPathId(std::string_view path) {
  if (path.empty()) return 0;
  int32_t last = 0;
  for (const std::string& piece : splitPlainText(path, '-'))
    if (!canonicalPiece(piece, last)) return 0;
  return last;
}

int32_t TCashSceneData::maxLocalIdInPath(std::string_view path) {
  int32_t best = 0;
  for (const std::string& piece : splitPlainText(path, '-')) {
    int32_t v = 0;
    // A piece that is not a number ends the search but keeps the best so far:
    // "1000000002-x-1000000009" gives 1000000002.
    if (!canonicalPiece(piece, v)) break;
    if (v > kLocalIdFloor && v > best) best = v;
  }
  return best;
}

// Replaces whole pieces only, so old id "12" leaves "112" alone. "5-1000000001-7" with 1000000001
// replaced by 88 becomes "5-88-7".
std::string TCashSceneData::replacePathId(const std::string& path, const std::string& oldId, const std::string& newId) {
  if (path.empty() || oldId.empty() || oldId == newId) return path;
  std::vector<std::string> pieces = splitPlainText(path, '-');
  bool found = false;
  for (const std::string& piece : pieces) {
    int32_t v = 0;
    // One piece that is not a plain number means the text is no id path, and it is returned
    // unchanged.
    if (!canonicalPiece(piece, v)) return path;
    found |= piece == oldId;
  }
  if (!found) return path;
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '-';
    out += pieces[i] == oldId ? newId : pieces[i];
  }
  return out;
}

// Moves a subtree from a local id to the server's: parent ids and paths are rewritten over the
// whole list, then the alias is kept for callers still using the old id. The row's own id is not
// changed here, and marking the slot changed is left to the caller.
void remapLocalIdInTree(TCashSceneData& slot, int32_t localId, int32_t serverId) {
  if (localId <= kLocalIdFloor || localId == serverId || serverId <= 0) return;
  const std::string oldText = std::to_string(localId), newText = std::to_string(serverId);
  for (TCashDataNode& row : slot.FDataList) {
    if (row.d.level.parent_id == localId) row.d.level.parent_id = serverId;
    if (!row.strValue.level_code.empty())
      row.strValue.level_code = TCashSceneData::replacePathId(row.strValue.level_code, oldText, newText);
  }
  if (!slot.FDashIdAlias) slot.FDashIdAlias = std::make_unique<std::unordered_map<int32_t, int32_t>>();
  (*slot.FDashIdAlias)[localId] = serverId;
}

// Repairs rows that have a server id while their path still ends in a local one: id 42 with path
// "7-1000000001" gets "7-42", and the alias is recorded.
bool TCashSceneData::registerLocalIdAliases() {
  bool result = false;
  for (size_t i = 0; i < FDataList.size(); ++i) {
    const int32_t id = FDataList[i].d.base.id;
    if (id < 1 || id > kLocalIdFloor) continue;
    const int32_t local = lastPathId(FDataList[i].strValue.level_code);
    // If the local id still leads to a row, directly or by alias, nothing is remapped.
    if (local > kLocalIdFloor && !getCachIndex(local, false)) {
      remapLocalIdInTree(*this, local, id);
      result = true;
    }
  }
  if (result) markChanged();
  return result;
}

// Updates a row that exists already; an unknown id is ignored and no row is added. The text is
// parsed before the lock is taken.
void TCashSceneData::updateSourceData(int32_t, uint16_t, int32_t, const std::string& json, bool uselock) {
  int32_t id = 0;
  if (FDataType == cdt_json) {
    // The false argument turns parse exceptions off, so bad input comes back as a discarded value.
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return;
    id = getJsonInt(&parsed, "id", 0);
  } else {
    id = rowFieldInt(json, "I", 0);
  }
  if (id <= 0) return;
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  if (TCashDataNode* row = getCachIndex(id, false)) {
    row->setData(json);
    // The row now holds the given data, so all its flags are cleared, pending client changes
    // included.
    row->d.base.flag = 0;
    markChanged();
  }
}

void TCashSceneData::updateBaseConfigData(const std::string& json) {
  WriteLog("处理 " + json, "configbase", 2);
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  const int32_t id = getJsonInt(&parsed, "id", 0);
  if (id <= 0) return;
  TCashDataNode* row = getCachIndex(id, false);
  // The pointer is taken from appendRow itself, because growth may have moved the list.
  if (!row) row = &appendRow(id);
  row->strValue.fetch_client_ext[0] = getJsonText(&parsed, "key", "");
  row->strValue.fetch_client_ext[1] = getJsonText(&parsed, "value", "");
  row->d.base.flag = cdf_ServerChanged;
  WriteLog("更新数据 key=" + row->strValue.fetch_client_ext[0] + "  value=" + row->strValue.fetch_client_ext[1],
           "configbase", 2);
}

void TCashSceneData::updateMenuCashData(const std::string& value) {
  const int32_t id = rowFieldInt(value, "I", 0);
  if (id <= 0) return;
  TCashDataNode* row = getCachIndex(id, false);
  if (!row) row = &appendRow(id);
  // Menu rows use their id as serial, so a look-up by either finds the same row.
  row->d.base.sn = uint64_t(id);
  // Needed here too, since an existing row may just have had its serial changed without passing
  // through appendRow.
  noteKeysChanged();
  const int32_t level = rowFieldInt(value, "L", 0);
  row->d.level.level = level > 0 ? level : 1;
  row->strValue.level_code = rowFieldText(value, "C", "");
  row->d.level.child_count = rowFieldInt(value, "N", 0) >= 1 ? 1 : 0;
  row->strValue.fetch_text = rowFieldText(value, "T", "");
  row->strValue.fetch_client_ext[0] = rowFieldText(value, "icon", "");
  std::string html = rowFieldText(value, "htmlname", "");
  // Cuts a trailing note: "a.html // note" becomes "a.html". Text that begins with the slashes is
  // kept whole.
  if (size_t cut = html.find("//"); cut != std::string::npos && cut >= 1) html = std::string(TrimBlanks(html.substr(0, cut)));
  row->strValue.fetch_client_ext[1] = html;
  row->strValue.fetch_client_ext[2] = rowFieldText(value, "O", "");
  row->d.base.flag = cdf_ServerChanged;
}

// Treats the list as a full snapshot: listed rows are added or updated, and other rows with a
// positive id are marked dropped but stay in place.
void TCashSceneData::updateMenuList(const std::string& value, bool uselock) {
  std::vector<std::string> items = splitPlainText(value, ';');
  TSceneSlotSlotGuard guard = lockIf(FLock, uselock);
  std::unordered_set<int32_t> listed;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    updateMenuCashData(item);
    if (int32_t id = rowFieldInt(item, "I", 0); id > 0) listed.insert(id);
  }
  // A list without one valid id changes nothing, so an empty or unreadable answer does not wipe
  // the menu.
  if (listed.empty()) return;
  for (TCashDataNode& row : FDataList) {
    const int32_t id = row.d.base.id;
    if (id <= 0 || listed.count(id)) continue;
    // Logged only on the first drop, not again with each later snapshot.
    if (!(row.d.base.flag & cdf_ServerDropped))
      WriteLog("menu snapshot drop id=" + std::to_string(id) + " text=" + row.strValue.fetch_text, "leftmenu", 2);
    row.d.base.flag = cdf_ServerDropped;
  }
}

void TCashSceneData::updateCashData(std::string& data, const std::string& fieldName, const std::string& newValue) {
  std::vector<std::string> pieces = splitPlainText(data, '|');
  // A one-letter field is written in upper case with its value right behind it, a longer one in
  // lower case with a colon. Setting "i" to 7 turns "I12|name:x" into "I7|name:x"; the case
  // difference keeps the two kinds apart.
  const std::string key = fieldName.size() == 1 ? asciiUpperCase(fieldName) : asciiLowerCase(fieldName) + ":";
  bool replaced = false;
  for (std::string& piece : pieces)
    if (piece.starts_with(key)) {
      piece = key + newValue;
      replaced = true;
      break;
    }
  if (!replaced) pieces.push_back(key + newValue);
  std::string out;
  for (const std::string& piece : pieces) {
    // No bar is written while out is empty, so empty data yields just the new field without a
    // leading bar.
    if (!out.empty()) out += '|';
    out += piece;
  }
  data = out;
}

std::vector<int32_t> TCashSceneData::allIds(bool useLock, bool haveStop) {
  TSceneSlotSlotGuard guard = lockIf(FLock, useLock);
  // The same four flags as kNotChild in the scene counts, so abandoned posts are left out here as
  // well.
  constexpr uint16_t hidden = cdf_ClientDeleted | cdf_ServerDropped | cdf_ClientDelete | cdf_PostAbandoned;
  std::vector<int32_t> ids;
  for (const TCashDataNode& row : FDataList) {
    if (row.d.base.flag & hidden) continue;
    if (!haveStop && row.d.base.is_stop == 1) continue;
    ids.push_back(row.d.base.id);
  }
  return ids;
}

void TCashSceneData::clearBuiness() {
  std::lock_guard business(FBuinessListLock);
  FBuinessList.clear();
}

// Hashes the text as UTF-16 in little-endian byte order and returns the signed 32-bit result as
// decimal text. Empty text is fixed at "0" without hashing.
std::string TCashSceneData::textSignature(std::string_view text) {
  if (text.empty()) return "0";
  std::u16string units = utf8ToUtf16(text);
  if constexpr (std::endian::native == std::endian::little)
    return std::to_string(int32_t(hashLittle(units.data(), units.size() * 2, 0)));
  std::string bytes;
  bytes.reserve(units.size() * 2);
  // On other machines the low byte is written first by hand, so the same text gives the same
  // signature everywhere.
  for (char16_t u : units) {
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return std::to_string(int32_t(hashLittle(bytes.data(), bytes.size(), 0)));
}
