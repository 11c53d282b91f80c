// Local edits: adds, edits and deletes applied to a slot by the worker, then queued for
// posting; local ids for rows created here; client serial numbers for every edited row.
#include <cstring>
#include <limits>
#include <mutex>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/row_serial.h"
#include "cache/voucher_keys.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_fields.h"
#include "runtime/time_sn.h"

namespace {

// Carries an edit from its queued command into the cached row and on to the post queue, and can
// take it back. updateClientEditDataToCash only queues; runUpdateClientEditDataToCashInLink later
// finds the row by id or serial, fills it from the packed text, flags it and hands it to
// addOnePostDataToList, all under the slot's lock. FDictID and FDictSn hold positions in
// FDataList, so code that changes a key or removes a row must bring them up to date. For an undo,
// waitedEditBefore has to run before the edit is applied, as takeBackWaitedEdit restores the row
// and queue entry from its copies.
constexpr uint16_t kAddFlags = cdf_QueuedForPost | cdf_ClientAdd | cdf_ClientChanged;               // 0x0414
constexpr uint16_t kEditFlags = cdf_QueuedForPost | cdf_ClientEdit | cdf_ClientChanged;             // 0x0424
// Marks an edit that leaves the row's texts alone; it is or-ed onto the row, so bits of an earlier
// full edit stay set.
constexpr uint16_t kLevelEditFlags = kEditFlags | cdf_IndexOnlyEdit;                                  // 0x04A4
// Assigned to the row and not or-ed, so a delete replaces the add or edit bits it carried.
constexpr uint16_t kDeleteFlags = cdf_ClientDeleted | cdf_QueuedForPost | cdf_ClientDelete | cdf_ClientChanged;  // 0x0C44

std::string flagText(bool b) { return b ? "-1" : "0"; }

// Takes the fields of a key out of the working text; their value, unwrapped.
std::string take(std::string& V, std::string_view key) { return unwrapData(pickPackValue(V, key)); }

// The marker default tells a missing field from an empty one. On false, value holds the marker and
// must not be used.
bool hasField(const std::string& text, std::string_view key, std::string& value) {
  static const std::string kMissing = std::string("\x01missing\x01");
  value = getPackValue(text, key, kMissing);
  return value != kMissing;
}

// The tree fields present in the edit text.
void applyPresentTreeFields(TCashDataNode& row, const std::string& value) {
  // A field missing from the text leaves the row's value as it is, so a partial edit cannot reset
  // the tree position.
  std::string v;
  // A level below 1, or one that is not a number, becomes 1.
  if (hasField(value, "L", v)) row.d.level.level = std::max(1, TextToInt32Def(v, 0));
  if (hasField(value, "C", v)) row.strValue.level_code = v;
  if (hasField(value, "P", v)) row.d.level.parent_id = TextToInt32Def(v, 0);
  if (hasField(value, "F", v)) row.d.level.p_sn = uint64_t(strToInt64Ex(v, 0));
  // Stored as a yes or no mark and not as a count: N7 gives 1, N0 gives 0.
  if (hasField(value, "N", v)) row.d.level.child_count = TextToInt32Def(v, 0) >= 1 ? 1 : 0;
}

}  // namespace

// The packed fields and a compact body split off them, joined again.
static std::string withCompactBody(std::string packed, const std::string& body) {
  // Trailing bars are dropped so that exactly one separates the parts: "A1||" with body "B" gives
  // "A1|B". Without a body the packed text is returned with its bars.
  if (body.empty()) return packed;
  while (!packed.empty() && packed.back() == '|') packed.pop_back();
  return packed.empty() ? body : packed + "|" + body;
}

// Takes E out of rest, so the serial does not stay in the text stored for the row. A non-zero
// serial found there wins over the one read from value; 0 means neither had one.
uint64_t editRowClientSn(const std::string& value, std::string& rest) {
  uint64_t sn = rowFieldUInt64(value, "E", 0);
  const int64_t picked = strToInt64Ex(pickPackValue(rest, "E"), 0);
  if (picked != 0) sn = uint64_t(picked);
  return sn;
}

// slotLocked must be true when the caller already holds the slot's lock. The serial is not
// reserved: it is free while that lock is held, so a caller that passes false gets no hold on it.
// A null slot skips the check for a holder.
uint64_t drawRowClientSn(TCashSceneData* slot, bool slotLocked) {
  std::unique_lock<decltype(slot->FLock)> lock;
  if (slot && !slotLocked) lock = std::unique_lock(slot->FLock);
  // A serial the dictionary lacks is free without a pass over the rows while the merge's proof
  // that it names them all stands.
  const auto holderOf = [slot](uint64_t sn) -> const TCashDataNode* {
    if (!slot || (!slot->FDictSn.count(sn) && slot->keyProof().sns)) return nullptr;
    return slot->getCachIndexBySn(sn, false);
  };
  // The generator never gives a serial twice, so the walk ends past the slot's rows.
  for (;;) {
    const uint64_t sn = uint64_t(getTimeSn(true));
    const TCashDataNode* holder = holderOf(sn);
    if (!holder) return sn;
    WriteLog("凭证落库排查 drawSn skip sn=" + std::to_string(sn) + " held by id=" + std::to_string(holder->d.base.id) +
                 " scene=" + std::string(cashSceneName(slot->FSceneIndex)),
             "凭证落库排查", 2);
  }
}

// The slot's lock must be held by the caller, as the draw below is told it is. A row that has a
// serial keeps it.
uint64_t ensureRowClientSn(TCashDataNode& row, TCashSceneData* slot, const std::string& reason) {
  if (row.d.base.sn != 0) return row.d.base.sn;
  const uint64_t sn = drawRowClientSn(slot, true);
  row.d.base.sn = sn;
  if (slot) {
    slot->noteKeysChanged();
    const TCashDataNode* first = slot->FDataList.data();
    // Only a row stored inside FDataList has a position to index; a copy elsewhere gets its serial
    // without a dictionary entry. The third row is entered as position 2.
    if (&row >= first && &row < first + slot->FDataList.size()) slot->FDictSn[sn] = int32_t(&row - first);
  }
  WriteLog("凭证落库排查 healSn=0 -> " + std::to_string(sn) + " scene=" + std::string(cashSceneName(row.sceneIndex)) +
               " id=" + std::to_string(row.d.base.id) + " reason=" + reason,
           "凭证落库排查", 2);
  return sn;
}

void TCashData::updateClientEditDataToCash(TCashSceneStyle scene, uint8_t option, const std::string& value,
                                           bool isOnlyLevel, TSaveClientDataPro callback, TEditWrittenPro written) {
  WriteLog("进入TCashData.updateClientEditDataToCash逻辑", "数据保存", 2);
  if (isUnknownScene(scene)) {
    // Nothing is queued for an unknown scene, but a caller waiting on written is still told at
    // once; the save callback is dropped uncalled.
    if (written) written(TEditWritten());
    return;
  }
  // The order of these values matters: whoever runs the command, saveAtExit among them, reads them
  // back by position.
  pushCashCommandSaveCallback(cdct_updateClientEditDataToCash,
                              {std::to_string(int(scene)), std::to_string(int(option)), value, isOnlyLevel ? "1" : "0"},
                              std::move(callback), std::move(written));
}

void TCashData::refreshTreeSort(TCashSceneData& slot, TCashSceneStyle scene) {
  slot.clearBuiness();
  std::string text;
  // When the sort fails, no new tree_sort is stored after the clearing above.
  if (views().sortSceneTree(slot, 0, text)) views().setBuinessValue(scene, "tree_sort", text);
}

// Each take removes its field from V, so the order counts: the texts are set only after the known
// fields are out, from what is left plus the compact body.
void TCashData::applyEditBody(TCashSceneData& slot, TCashDataNode& row, std::string& V, const std::string& body,
                              const std::string& value, const std::string& title) {
  const int32_t scene = slot.FSceneIndex;
  // Only S1 sets the stop mark; any other value clears it.
  row.d.base.is_stop = take(V, "S") == "1" ? 1 : 0;
  std::string text = take(V, "T");
  // An account is not left with a blank title: the title read from the untouched edit text steps
  // in.
  if (scene == cs_ac_code && TrimBlanks(text).empty()) text = title;
  row.strValue.fetch_text = text;
  row.strValue.fetch_user_code = take(V, "U");
  for (size_t i = 0; i < slot.FClientExtName.size(); ++i)
    if (!slot.FClientExtName[i].empty()) row.strValue.fetch_client_ext[i] = take(V, slot.FClientExtName[i]);
  if (scene == cs_plus_soft) views().parsePlusRowInfo(row.strValue.fetch_client_ext, V);
  setRowTexts(slot.view(), &row, withCompactBody(V, body));
  applyPlusRowCode(uint16_t(scene), row, value);
  row.d.base.flag |= kEditFlags;
  // The row is posted whole now: a verification it carried before is no longer its post (an
  // edit posted as one would send only the verification's fields, and lose the edit).
  std::memset(row.d.base.append_data, 0, sizeof row.d.base.append_data);
}

// Option 1 adds, 2 edits and 3 deletes; any other value changes nothing and returns false.
// isLastData lets a run of edits put off the tree sort to its last one. False also means the edit
// was refused, for instance for a duplicate account title.
bool TCashData::runUpdateClientEditDataToCashInLink(int32_t sceneIndex, uint8_t option, const std::string& value,
                                                    bool isOnlyLevel, bool isLastData) {
  const std::string title = rowFieldText(value, "T", "");
  WriteLog("TCashData.runUpdateClientEditDataToCashInLink option=" + std::to_string(int(option)) + "  isOnlyLevel=" +
               flagText(isOnlyLevel) + "  isLastData=" + flagText(isLastData) + "  value=" + LogData(value),
           "?", 2);
  if (sceneIndex < 0 || sceneIndex >= kCashSceneCount || isUnknownSceneByIndex(sceneIndex)) return false;
  const auto scene = TCashSceneStyle(sceneIndex);

  // Keeps the branch alive while the raw slot pointer below is in use.
  std::shared_ptr<TCashSceneData> branch;
  TCashSceneData* slot;
  uint8_t treeStyle = 0;
  if (isPlusScene(scene)) {
    // A shop-wide branch is asked for with year 0, a branch of another plus scene with the open
    // year.
    branch = ensurePlusBranch(scene, rowFieldText(value, "wk", ""), FShopID.load(),
                              scene == cs_plus_shop_public ? 0 : FYear.load());
    if (!branch) return false;
    slot = branch.get();
  } else {
    slot = sceneSlot(scene);
    // Index 0 or one past the table list leaves treeStyle at 0, and the scene is handled as flat.
    const uint8_t ix = g_database.getTableIndex(scene);
    if (ix > 0 && ix < g_database.Tables.size()) treeStyle = g_database.Tables[ix].treeStyle;
  }
  const bool tree = treeStyle != 0;
  const bool acCode = scene == cs_ac_code;

  // Held to the end of the method, so the row, its dictionary entries and its queueing change
  // together.
  std::lock_guard lock(slot->FLock);
  std::string V = value;
  // The field edits below work on the packed fields; a voucher's compact body rides along
  // unchanged (a memo's escaped bar, the body's own id).
  std::string body;
  if (const size_t at = compactBodyStart(V); at != std::string::npos) {
    body = V.substr(at);
    V.erase(at);
  }
  bool result = false;

  // Client serial number and post-back queue of an edited or merged row (positions stay put).
  auto finishEdit = [&](int32_t pos, const char* reason, bool logIncoming) {
    TCashDataNode& row = slot->FDataList[size_t(pos)];
    if (isLastData && tree) refreshTreeSort(*slot, scene);
    // The serial has to be settled before the row is queued, because queue entries are found by
    // it. A row that already has one ignores the E of the edit; otherwise E is taken, or a fresh
    // serial is drawn.
    if (row.d.base.sn == 0) {
      const uint64_t sn = rowFieldUInt64(value, "E", 0);
      if (sn != 0) {
        row.d.base.sn = sn;
        slot->FDictSn[sn] = pos;
        slot->noteKeysChanged();
        if (logIncoming)
          WriteLog("凭证落库排查 cacheEdit take incoming sn=" + std::to_string(sn) + " id=" + std::to_string(row.d.base.id),
                   "凭证落库排查", 2);
      } else {
        ensureRowClientSn(row, slot, reason);
      }
    }
    touchClientUpdatedAt(&row);
    addOnePostDataToList(row);
  };

  if (option == 1 || option == 2) {
    const int32_t id = rowFieldInt(value, "I", 0);
    if (id <= 0) return false;
    TCashDataNode* row = slot->getCachIndex(id, false);
    const int32_t parent = rowFieldInt(value, "P", 0);

    if (option == 1) {
      int32_t dup = 0;
      // The 0 excludes no row from the duplicate search, since the account being added has no row
      // of its own yet.
      if (acCode && views().acCodeSiblingTitleExists(parent, title, 0, dup)) {
        WriteLog("[AcCode] cacheAdd rejected sibling title parent=" + std::to_string(parent) +
                     " dupId=" + std::to_string(dup),
                 "ac_code_add", 2);
        return false;
      }
      if (!row) {
        const uint64_t sn = rowFieldUInt64(value, "E", 0);
        // The id is unknown, but the serial may belong to a row already held under another id;
        // that row is then merged and not added twice.
        if (sn != 0) row = slot->getCachIndexBySn(sn, false);
      }
      // An add never overwrites: a row that already has this id makes it fail.
      if (row && row->d.base.id == id) return false;
      if (row) {  // the same row arrived under another id: re-key it
        const int32_t pos = int32_t(row - slot->FDataList.data());
        pickPackValue(V, "I");
        auto it = slot->FDictID.find(row->d.base.id);
        // The old id's entry is removed only if it points at this row, as it may name another row
        // with the same id.
        if (it != slot->FDictID.end() && it->second == pos) slot->FDictID.erase(it);
        row->d.base.id = id;
        slot->FDictID[id] = pos;
        slot->noteKeysChanged();
        // A level-only merge keeps the row's texts; an account still takes over its fixed-asset
        // flag.
        if (!isOnlyLevel) applyEditBody(*slot, *row, V, body, value, title);
        else if (acCode) copyRowFixedAssetFlag(*row, value);
        if (tree) applyPresentTreeFields(*row, value);
        finishEdit(pos, "cacheMerge", false);
        if (acCode)
          WriteLog("[AcCode] cacheMergeBySn id=" + std::to_string(id) + " sn=" + std::to_string(row->d.base.sn),
                   "ac_code_add", 2);
      } else {
        // The position is kept and not a pointer, since appending can move the rows in memory.
        const int32_t pos = slot->appendRow(id).index;
        pickPackValue(V, "I");
        // Uses the serial that came with the edit; if there is none, one is drawn below.
        const uint64_t sn = editRowClientSn(value, V);
        TCashDataNode& added = slot->FDataList[size_t(pos)];
        added.d.base.sn = sn;
        slot->noteKeysChanged();
        slot->FDictID[id] = pos;
        if (sn != 0) slot->FDictSn[sn] = pos;
        else ensureRowClientSn(added, slot, "cacheAdd");
        added.d.base.is_stop = take(V, "S") == "1" ? 1 : 0;
        if (tree) {
          // A new row has no earlier tree values to keep, so every field is read outright: a
          // missing L gives level 1, a missing P gives parent 0.
          added.d.level.level = std::max(1, TextToInt32Def(take(V, "L"), 0));
          added.strValue.level_code = take(V, "C");
          added.d.level.parent_id = TextToInt32Def(take(V, "P"), 0);
          added.d.level.p_sn = uint64_t(strToInt64Ex(take(V, "F"), 0));
          added.d.level.child_count = TextToInt32Def(take(V, "N"), 0) >= 1 ? 1 : 0;
        }
        std::string text = take(V, "T");
        if (acCode && TrimBlanks(text).empty()) text = title;
        added.strValue.fetch_text = text;
        added.strValue.fetch_user_code = take(V, "U");
        for (size_t i = 0; i < slot->FClientExtName.size(); ++i)
          if (!slot->FClientExtName[i].empty()) added.strValue.fetch_client_ext[i] = take(V, slot->FClientExtName[i]);
        if (scene == cs_plus_soft) views().parsePlusRowInfo(added.strValue.fetch_client_ext, V);
        setRowTexts(slot->view(), &added, withCompactBody(V, body));
        applyPlusRowCode(uint16_t(scene), added, value);
        // Placing the single row in the existing order is tried first, and the whole tree is
        // sorted only if that fails.
        if (!isOnlyLevel && tree && !views().insertIntoTreeSort(*slot, added, treeStyle, scene))
          refreshTreeSort(*slot, scene);
        added.d.base.flag = kAddFlags;
        ensureRowClientSn(added, slot, "cacheAddPost");
        touchClientUpdatedAt(&added);
        addOnePostDataToList(added);
        const std::string sn1 = std::to_string(added.d.base.sn);
        if (scene == cs_conf_department || scene == cs_conf_custom || scene == cs_conf_supplier)
          WriteLog("凭证落库排查 cacheAdd scene=" + std::string(cashSceneName(scene)) + " id=" + std::to_string(id) +
                       " sn=" + sn1,
                   "凭证落库排查", 2);
        if (acCode)
          WriteLog("[AcCode] cacheAdd id=" + std::to_string(id) + " parentId=" + std::to_string(added.d.level.parent_id) +
                       " levelCode=" + added.strValue.level_code + " level=" + std::to_string(added.d.level.level) +
                       " sn=" + sn1,
                   "ac_code_add", 2);
      }
      result = true;
    } else {
      int32_t dup = 0;
      // The row's own id is excluded, so saving an account under its present title is no clash
      // with itself.
      if (row && acCode && views().acCodeSiblingTitleExists(parent, title, row->d.base.id, dup)) {
        WriteLog("[AcCode] cacheEdit rejected sibling title dupId=" + std::to_string(dup), "ac_code_add", 2);
        return false;
      }
      if (!row) return false;
      if (isOnlyLevel) {
        // The texts stay as they are; only the flags, the account's fixed-asset flag and the tree
        // fields below change.
        row->d.base.flag |= kLevelEditFlags;
        if (acCode) copyRowFixedAssetFlag(*row, value);
      } else {
        pickPackValue(V, "I");
        applyEditBody(*slot, *row, V, body, value, title);
      }
      // Read from the full edit text, after the body, for full and level-only edits alike.
      if (tree) applyPresentTreeFields(*row, value);
      finishEdit(int32_t(row - slot->FDataList.data()), "cacheEdit", true);
      result = true;
    }
  } else if (option == 3) {
    const int32_t id = rowFieldInt(value, "I", 0);
    if (id <= 0) return false;
    if (TCashDataNode* row = slot->getCachIndex(id, false)) {
      // The row stays in the list, marked as deleted, so that the delete can still be posted.
      row->d.base.flag = kDeleteFlags;
      addOnePostDataToList(*row);
      if (tree) {
        for (TCashDataNode& other : slot->FDataList) {
          // Rows already deleted are passed over and so are not queued a second time.
          if (&other == row || (other.d.base.flag & cdf_ClientDeleted)) continue;
          int32_t parentId = other.d.level.parent_id;
          bool under = false;
          // Climbs from each row towards the root. When 10 is deleted, row 30 under 20 under 10 is
          // reached in two steps and goes too. The limit of 64 steps ends the climb if parents
          // form a ring.
          for (int step = 0; step < 64 && parentId > 0; ++step) {
            if (parentId == id) {
              under = true;
              break;
            }
            const TCashDataNode* parentRow = slot->getCachIndex(parentId, false);
            if (!parentRow) break;
            parentId = parentRow->d.level.parent_id;
          }
          if (!under) continue;
          other.d.base.flag = kDeleteFlags;
          addOnePostDataToList(other);
        }
        refreshTreeSort(*slot, scene);
      }
    }
    // Deleting an id that has no row also counts as done.
    result = true;
  }
  // Reached by accepted edits only; the refusals above return before it.
  if (result) slot->markEdited();
  return result;
}

// Local ids start above 1000000000: with 57 as the highest known id the result is 1000000001, and
// the next call gives 1000000002. 0 means no slot or no ids left. With uselock false the caller
// must hold the slot's lock.
int32_t TCashData::getSceneNewID(TCashSceneStyle scene, bool uselock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return 0;
  std::unique_lock<std::recursive_mutex> guard(slot->FLock, std::defer_lock);
  if (uselock) guard.lock();
  int32_t m = 0;
  // Parent ids and the ids inside level codes count as well, so a new id cannot match one that is
  // still referred to by a row.
  for (const TCashDataNode& row : slot->FDataList)
    m = std::max({m, row.d.base.id, row.d.level.parent_id, TCashSceneData::maxLocalIdInPath(row.strValue.level_code)});
  // Remembers ids handed out earlier whose rows are not in the list yet, so two calls in a row
  // differ.
  m = std::max(m, slot->FMaxID);
  // Adding 1 to the largest 32-bit value would overflow.
  if (m == std::numeric_limits<int32_t>::max()) {
    WriteLog("getSceneNewID exhausted scene=" + std::string(cashSceneName(scene)), "数据保存", 2);
    return 0;
  }
  slot->FMaxID = (m >= 1000000000 ? m : 1000000000) + 1;
  return slot->FMaxID;
}

// Removes nothing itself: it queues a delete edit, and the row is marked when that command runs.
void TCashData::deleteOneData(TCashSceneStyle scene, int32_t deleteID) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return;
  int32_t month = 0;
  {
    std::lock_guard lock(slot->FLock);
    if (const TCashDataNode* row = slot->getCachIndex(deleteID, false)) {
      // Read now, under the lock, because the month is needed after the lock is released.
      if (scene == cs_ac_document_main) month = TextToInt32Def(row->strValue.fetch_client_ext[0], 0);
      // Id 12 with serial 345 gives "I12|E345"; the page receives the same text when the save is
      // reported.
      const std::string text = "I" + std::to_string(deleteID) + "|E" + std::to_string(row->d.base.sn);
      updateClientEditDataToCash(scene, 3, text, false, [deleteID, text](int32_t, uint8_t, const std::string&) {
        cacheCallJavaScript("OnSaveClientDataSuccess", {std::to_string(deleteID), "3", text});
      });
    }
  }
  if (scene == cs_ac_document_main) {
    // Done even when the row is not in the slot; the month's query data is dropped only if a valid
    // month was read.
    views().docQueryForgetDocument(deleteID);
    if (month >= 1 && month <= 12) views().invalidateDocQueryMonth(FYear.load(), uint8_t(month));
  }
}

// ---- a waited edit taken back ----------------------------------------------------------------

namespace {

// The id is tried first, then the serial, since an add can be merged into a row known under
// another id. The caller holds the slot's lock.
TCashDataNode* waitedRow(TCashSceneData& slot, const TWaitedEditBefore& before) {
  TCashDataNode* row = before.id > 0 ? slot.getCachIndex(before.id, false) : nullptr;
  if (!row && before.sn != 0) row = slot.getCachIndexBySn(before.sn, false);
  return row;
}

}  // namespace

// Copies the row and its queue entry as they stand before the edit. Returns null for unknown and
// plus scenes, which therefore have nothing to take back.
std::shared_ptr<TWaitedEditBefore> TCashData::waitedEditBefore(int32_t scene, const std::string& value) {
  if (scene < 0 || scene >= kCashSceneCount || isUnknownSceneByIndex(scene) || isPlusSceneByIndex(scene)) return nullptr;
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return nullptr;
  auto before = std::make_shared<TWaitedEditBefore>();
  before->scene = scene;
  before->id = rowFieldInt(value, "I", 0);
  before->sn = rowFieldUInt64(value, "E", 0);
  std::lock_guard lock(slot->FLock);
  if (const TCashDataNode* row = waitedRow(*slot, *before)) {
    before->hadRow = true;
    before->row = *row;
    // The copy must not keep a link into a list whose nodes may be gone by the time it is used.
    before->row.next = nullptr;
    // The row's own serial wins over the E of the edit, as the queue entry carries the row's.
    if (row->d.base.sn != 0) before->sn = row->d.base.sn;
  }
  // Without a serial the queue cannot be searched, so only the row's state is returned.
  if (before->sn == 0) return before;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return before;
  for (const TCashDataNode* e = FPostToServerData; e; e = e->next)
    if (e->d.base.sn == before->sn) {
      before->hadEntry = true;
      before->entry = *e;
      before->entry.next = nullptr;
      break;
    }
  return before;
}

// The edit counts as written once the row no longer carries cdf_ClientChanged; a missing row
// counts as not written.
bool TCashData::waitedEditWritten(const TWaitedEditBefore& before) {
  TCashSceneData* slot = sceneSlot(before.scene);
  if (!slot) return false;
  std::lock_guard lock(slot->FLock);
  const TCashDataNode* row = waitedRow(*slot, before);
  return row && !(row->d.base.flag & cdf_ClientChanged);
}

void TCashData::takeBackWaitedEdit(const TWaitedEditBefore& before) {
  TCashSceneData* slot = sceneSlot(before.scene);
  if (!slot) return;
  std::lock_guard lock(slot->FLock);
  TCashDataNode* row = waitedRow(*slot, before);
  // The edit may have given the row a serial it lacked before, so the present one is preferred for
  // finding the queue entry.
  const uint64_t sn = row && row->d.base.sn != 0 ? row->d.base.sn : before.sn;
  if (row && before.hadRow) {
    // The row returns to its old content but keeps its present position, which may differ from the
    // copied one.
    const int32_t index = row->index;
    *row = before.row;
    row->index = index;
  } else if (row) {
    // The edit created this row, so it is removed. The rows behind it move up and row no longer
    // points at it, which is why the index is rebuilt next.
    slot->FDataList.erase(slot->FDataList.begin() + row->index);
  }
  slot->rebuildIdIndex();
  slot->clearValueIndexes();
  slot->clearBuiness();
  slot->dropListOutput();
  // Worked out afresh, as other rows of the slot may still hold unwritten edits.
  slot->FPostUnsaved = slot->holdsUnwrittenEdit();
  {
    // Slot lock held; the post lock after it, as the write-back takes them.
    TSpinLockGuard post(FPostToServerDataLock);
    if (post.Held() && sn != 0) {
      TCashDataNode* e = FPostToServerData;
      while (e && e->d.base.sn != sn) e = e->next;
      if (e && before.hadEntry) {
        // The assignment overwrites the link too, so it is saved and put back to keep the rest of
        // the queue attached.
        TCashDataNode* next = e->next;
        *e = before.entry;
        e->next = next;
        // What it sent before may have been answered meanwhile: it goes again, once more.
        e->d.base.flag &= uint16_t(~(cdf_PostSent | cdf_PostReceived));
        e->lastPostToServerTick = 0;
      } else if (e) {
        // There was no entry in the copy, so the one found now is taken out of the queue.
        removePostDataBySn(sn);
      }
    }
  }
  WriteLog("凭证落库排查 waitedEditTakenBack scene=" + std::string(cashSceneName(before.scene)) + " id=" +
               std::to_string(before.id) + " sn=" + std::to_string(sn) + " hadRow=" + flagText(before.hadRow) +
               " hadEntry=" + flagText(before.hadEntry),
           "凭证落库排查", 2);
}
