// The server's answers to posted edits: "(up)" when it stored a row or a deletion, which
// takes the server id into the row and removes the queued entry, and "(uperror)" when it
// refused one, which blocks the entry until the user decides.
//
// An acknowledgement names a serial number, not a version: when the row was edited again
// after the acknowledged post, its queued entry already holds the newer edit (not in flight).
// Such an acknowledgement only brings the server id and the update key; the newer edit stays
// queued with its flags and is posted as usual.
//
// A voucher verified before the server had it is posted whole first (its add); the add's
// acknowledgement turns the entry into the verification, posted next, and the row keeps the
// verified text it shows until the verification's own acknowledgement.
#include <algorithm>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/post_queue.h"
#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/utf.h"

namespace {

constexpr int32_t kLocalIdStart = 1000000000;

std::vector<std::string> ackItems(int32_t scene, const std::string& body) {
  if (scene == cs_ac_document_main) {
    const std::string cut = cutToCompactBody(body);
    if (cut.starts_with("~1|")) return {cut};
    return splitPlainText(cut, ';');
  }
  return splitPlainText(body, ';');
}

void applyParentAndCode(TCashDataNode& row, const std::string& item) {
  const std::string bar = "|" + item;
  if (bar.find("|P") != std::string::npos) row.d.level.parent_id = rowFieldInt(item, "P", 0);
  if (bar.find("|C") != std::string::npos) row.strValue.level_code = rowFieldText(item, "C", "");
}

}  // namespace

bool TCashData::postEntryIsNewerEdit(uint64_t sn) {
  if (sn == 0) return false;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return false;
  for (const TCashDataNode* e = FPostToServerData; e; e = e->next)
    if (e->d.base.sn == sn) return !(e->d.base.flag & (cdf_PostSent | cdf_PostReceived));
  return false;
}

void TCashData::remapQueuedEntryId(uint64_t sn, int32_t newId) {
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return;
  for (TCashDataNode* e = FPostToServerData; e; e = e->next)
    if (e->d.base.sn == sn) e->d.base.id = newId;
}

bool TCashData::ackPrecedesQueuedVerification(uint64_t sn, uint64_t ackKey) {
  if (sn == 0 || ackKey == 0) return false;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return false;
  for (const TCashDataNode* e = FPostToServerData; e; e = e->next)
    if (e->d.base.sn == sn)
      return e->sceneIndex == cs_ac_document_main && postEntryIsVerification(*e) && !(e->d.base.flag & cdf_ClientAdd) &&
             e->d.base.server_updated_at != 0 && ackKey <= e->d.base.server_updated_at;
  return false;
}

bool TCashData::verificationQueued(int32_t voucherId) {
  if (voucherId <= 0) return false;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return false;
  for (const TCashDataNode* e = FPostToServerData; e; e = e->next)
    if (e->d.base.id == voucherId && e->sceneIndex == cs_ac_document_main && postEntryIsVerification(*e)) return true;
  return false;
}

bool TCashData::verificationFollowsAdd(uint64_t sn, uint64_t ackKey, uint64_t& key) {
  if (sn == 0) return false;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return false;
  TCashDataNode* e = FPostToServerData;
  while (e && e->d.base.sn != sn) e = e->next;
  if (!e || e->sceneIndex != cs_ac_document_main || !postEntryIsVerification(*e)) return false;
  const uint16_t f = e->d.base.flag;
  // Only the add that was posted is acknowledged: one replaced since is posted again first.
  if (!(f & cdf_ClientAdd) || !(f & (cdf_PostSent | cdf_PostReceived)) || (f & cdf_PostRejected)) return false;
  e->d.base.flag = uint16_t((f & ~(cdf_ClientAdd | cdf_PostSent | cdf_PostReceived)) | cdf_ClientEdit);
  e->lastPostToServerTick = 0;
  e->d.base.server_updated_at = ackKey;
  // A post of the add's key would be taken for the add sent again.
  touchClientUpdatedAt(e);
  key = e->d.base.client_updated_at;
  logSyncObservation("verifyNext sn=" + UIntText(sn));
  return true;
}

void TCashData::applyUpPacket(TCashSceneData& slot, int32_t scene, const std::string& body,
                              std::vector<int32_t>& forgetIds) {
  WriteLog("服务器落地回复 " + LogData(body), "同步数据流向排查", 2);
  const bool voucher = scene == cs_ac_document_main;
  for (const std::string& item : ackItems(scene, body)) {
    if (item.empty()) continue;
    const std::vector<std::string> pieces = splitPlainText(item, '|');
    if (pieces.size() >= 2 && pieces[0].starts_with("D")) {
      const int32_t id = TextToInt32Def(pieces[0].substr(1), 0);
      uint64_t sn = 0;
      if (!TextToUInt64(TrimBlanks(pieces[1]), sn)) sn = 0;
      WriteLog("凭证同步队 writeback parseDelete id=" + IntText(id) + " sn=" + UIntText(sn), "凭证同步队", 2);
      WriteLog("凭证同步队 修复后路径 parseDelete useAssignedBrr", "凭证同步队", 2);
      auto it = slot.FDictSn.find(sn);
      if (it != slot.FDictSn.end()) {
        if (it->second >= 0 && size_t(it->second) < slot.FDataList.size())
          slot.FDataList[size_t(it->second)].d.base.flag = cdf_ServerDropped;
      } else if (id > 0) {
        if (TCashDataNode* row = slot.getCachIndex(id, false)) row->d.base.flag = cdf_ServerDropped;
      }
      slot.markChanged();
      dequeuePostDataBySn(sn);
      WriteLog("凭证同步队 修复后路径 parseDelete dequeued sn=" + UIntText(sn), "凭证同步队", 2);
      if (voucher && id > 0) forgetIds.push_back(id);
      // The server found the row deleted by another client already and stored nothing: the page
      // says so, not that this user's delete removed it.
      if (voucher && id > 0 && std::find(pieces.begin() + 2, pieces.end(), "gone:1") != pieces.end())
        cacheCallJavaScript("OnVoucherDeleteGone", {IntText(id)});
      continue;
    }

    const uint64_t sn = rowFieldUInt64(item, "E", 0);
    const int32_t serverId = rowFieldInt(item, "I", 0);
    const uint64_t ackKey = rowFieldUInt64(item, "A", 0);
    bool newer = false;
    if (voucher) {
      WriteLog("凭证落库排查 writeback(up) document raw=" + LogData(item, 200), "凭证落库排查", 2);
      // The add's acknowledgement heard again (its post went twice) while the verification that
      // followed it is on its way: neither the row nor that entry takes it, or the row would show
      // the unverified version and a lost verification would never be sent again.
      if (ackPrecedesQueuedVerification(sn, ackKey)) {
        logSyncObservation("upRepeat sc=" + IntText(scene) + " sn=" + UIntText(sn));
        continue;
      }
      if (uint64_t key = 0; verificationFollowsAdd(sn, ackKey, key)) {
        // The row waits for its verification now, not for its add: a restart posts that, under
        // the verification's own key.
        std::lock_guard lock(slot.FLock);
        if (TCashDataNode* row = slot.getCachIndexBySn(sn, false)) {
          row->d.base.flag = uint16_t((row->d.base.flag & ~cdf_ClientAdd) | cdf_ClientEdit | cdf_ClientChanged);
          row->d.base.client_updated_at = key;
          if (ackKey > row->d.base.server_updated_at) row->d.base.server_updated_at = ackKey;
          slot.markEdited();
        }
      }
      newer = postEntryIsNewerEdit(sn);
      updateCashData_DocumentMain(item);
    } else {
      if (serverId < 1) continue;
      if (ackKey > slot.FUpdateKey) slot.FUpdateKey = ackKey;
      newer = postEntryIsNewerEdit(sn);
      if (TCashDataNode* row = slot.getCachIndexBySn(sn, false)) {
        if (!newer) row->d.base.flag = cdf_ServerChanged;
        const int32_t oldId = row->d.base.id;
        if (oldId != serverId) {
          slot.dropServedCopyOf(*row, serverId);
          if (oldId >= kLocalIdStart) {
            const uint8_t ix = g_database.getTableIndex(scene);
            const bool tree = ix > 0 && ix < g_database.Tables.size() && g_database.Tables[ix].treeStyle == 1;
            if (tree) {
              remapLocalIdInTree(slot, oldId, serverId);
            } else {
              if (!slot.FDashIdAlias) slot.FDashIdAlias = std::make_unique<std::unordered_map<int32_t, int32_t>>();
              (*slot.FDashIdAlias)[oldId] = serverId;
            }
          }
          auto it = slot.FDictID.find(oldId);
          if (it != slot.FDictID.end() && it->second == row->index) slot.FDictID.erase(it);
          row->d.base.id = serverId;
          slot.FDictID[serverId] = row->index;
          slot.noteKeysChanged();
          slot.sortRowsById();
          slot.clearBuiness();
          if (newer) remapQueuedEntryId(sn, serverId);
          row = slot.getCachIndexBySn(sn, false);
        }
        slot.markChanged();
        if (row && !newer) applyParentAndCode(*row, item);
      }
    }

    // The queue: the acknowledged entry leaves it, unless it holds a newer edit.
    TSpinLockGuard post(FPostToServerDataLock);
    if (!post.Held()) continue;
    if (newer) {
      WriteLog("凭证落库排查 writeback keepNewer sn=" + UIntText(sn) + " id=" + IntText(serverId) + " " + postQueueStatusText(),
               "凭证落库排查", 2);
      logSyncObservation("upStale sc=" + IntText(scene) + " sn=" + UIntText(sn));
      continue;
    }
    WriteLog("服务器已经落库 " + UIntText(sn), "同步数据流向排查", 2);
    WriteLog("凭证落库排查 writeback match sn=" + UIntText(sn) + " id=" + IntText(serverId) + " " + postQueueStatusText(),
             "凭证落库排查", 2);
    logSyncObservation((removePostDataBySn(sn) ? "up sc=" : "upMiss sc=") + IntText(scene) + " sn=" + UIntText(sn));
  }
}

void TCashData::applyUpErrorPacket(TCashSceneData& slot, int32_t scene, const std::string& body) {
  const bool voucher = scene == cs_ac_document_main;
  for (const std::string& item : ackItems(scene, body)) {
    if (item.empty()) continue;
    const uint64_t sn = rowFieldUInt64(item, "E", 0);
    std::string error = rowFieldText(item, "error", "");
    if (error.empty()) error = "数据同步失败";
    const int32_t itemId = rowFieldInt(item, "I", 0);
    WriteLog("凭证落库排查 uperror sn=" + UIntText(sn) + " id=" + IntText(itemId) + " err=" + error, "凭证落库排查", 2);
    int32_t rowId = itemId;
    if (TCashDataNode* row = slot.getCachIndexBySn(sn, false)) {
      slot.clearBuiness();
      // The refused edit stays the user's until they give it up: its row keeps what it waits to
      // post, so a restart before the choice sends it again (and asks again) instead of
      // dropping a voucher the server never stored.
      row->d.base.flag = uint16_t((row->d.base.flag & ~(cdf_PostSent | cdf_PostReceived | cdf_PostRejected)) |
                                  cdf_ClientChanged);
      if (itemId > 0 && itemId != row->d.base.id) {
        auto it = slot.FDictID.find(row->d.base.id);
        if (it != slot.FDictID.end() && it->second == row->index) slot.FDictID.erase(it);
        row->d.base.id = itemId;
        slot.FDictID[itemId] = row->index;
        slot.noteKeysChanged();
      }
      const uint64_t A = rowFieldUInt64(item, "A", 0);
      if (A > 0) row->d.base.server_updated_at = A;
      applyParentAndCode(*row, item);
      slot.markChanged();
      rowId = row->d.base.id;
    }
    bool blockedNow = false;
    std::string dependants;
    {
      TSpinLockGuard post(FPostToServerDataLock);
      if (post.Held()) {
        TCashDataNode* e = FPostToServerData;
        while (e && e->d.base.sn != sn) e = e->next;
        if (!e) {
          logSyncObservation("uperrorMiss sn=" + UIntText(sn));
        } else if (!(e->d.base.flag & cdf_PostRejected)) {
          e->d.base.flag |= cdf_PostRejected;
          blockedNow = true;
          logSyncObservation("uperror sn=" + UIntText(sn) + " err=" + utf8Copy(error, 0, 60));
          for (const TCashDataNode* later = e->next; later; later = later->next) {
            if (!postDataDependsOn(e, later)) continue;
            if (!dependants.empty()) dependants += ';';
            dependants += std::string(cashSceneName(later->sceneIndex)) + "," + IntText(later->d.base.id) + "," +
                          UIntText(later->d.base.sn);
          }
        }
      }
    }
    if (!blockedNow) continue;
    // A voucher edit the server refused may have been made on an older version than it holds:
    // its version is fetched, to be shown before the user chooses.
    if (voucher && rowId > 0 && rowId < kLocalIdStart) askServerVersion(scene, rowId);
    cacheCallJavaScript("OnServerUpdateError", {IntText(slot.FSceneIndex), IntText(slot.FShop_id), IntText(slot.FYear), UIntText(sn),
                                                error, IntText(rowId) + (dependants.empty() ? "" : "|" + dependants)});
  }
}
