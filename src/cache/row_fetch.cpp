// Row fetches: complete rows of a scene for a caller, from memory, from the slot file or from
// the server ("cash\getSourceData", answered by keyed "(data)" packets). A row asked from the
// server is not asked again within 90000 ms; later callers wait for the first fetch.
#include <algorithm>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_read.h"
#include "cache/row_readers.h"
#include "cache/scene_store.h"
#include "cache/voucher_keys.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Serves row requests in two stages: public calls only push a command, and
// getSourceDataInCommandList later sorts each asked row into ready in memory, readable from the
// slot file, or to be fetched. Rows to fetch are marked on the slot and registered under a numeric
// key before the request goes out. collectKeyedFetchRows merges the answer pages into that
// registration and calls back; expireServerFetches answers registrations that stay open too long.
// Callers that need a row already being fetched are parked as waiters for its scene and id. Slot
// rows, open fetches and waiters each have their own lock, and callbacks run with none of these
// held.
constexpr const char* kDebugChannel = "凭证调试";
constexpr uint64_t kFetchWindowMs = 90000;

void debugLog(const std::string& text) { WriteLog(text, kDebugChannel, 2); }

std::string joinIds(const std::vector<int32_t>& ids) {
  std::string text;
  for (int32_t id : ids) {
    if (!text.empty()) text += ',';
    text += IntText(id);
  }
  return text;
}

// Scenes whose server fetch names its rows ("&ids="); the other user-level scenes are sent whole.
bool fetchNamesIds(int32_t scene) {
  // The shop range includes both of its end scenes, while the two gl_simple bounds are exclusive
  // markers and do not match themselves.
  return scene == cs_ac_model || scene == cs_shop_user || scene == cs_plus_soft || scene == cs_person ||
         (scene >= cs_shop_public_begin && scene <= cs_shop_year_end) ||
         (scene > cs_gl_simple_begin && scene < cs_gl_simple_end);
}

void call(const TGetCashDataPro& callback, const std::vector<TCashDataNode>& rows, int32_t code,
          const std::string& message) {
  // An empty callback is allowed, so a fetch can run just to bring rows in.
  if (callback) callback(rows, code, message);
}

}  // namespace

// ---- the enqueueing side ----------------------------------------------------------------------

void TCashData::getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback,
                              uint16_t ayear, const std::string& plusWater) {
  debugLog("push TCashDataCommandType.cdct_getSourceData in link");
  uint16_t year = ayear;
  // With no year given, a year-dependent scene follows the report view, provided the view year
  // differs from the work year and has a slot for this scene. With work year 2024 and view year
  // 2023, year 0 becomes 2023; otherwise 0 is passed on and the worker's slot lookup decides.
  if (year == 0 && scene >= cs_ac_code && scene <= cs_shop_year_unkown_16) {
    const uint16_t view = views().reportViewYear();
    if (view >= 2000 && view != FYear.load() && views().viewYearSlotOfScene(view, scene)) year = view;
  }
  pushCashCommand(cdct_getSourceData, {IntText(int(scene)), joinIds(ids), IntText(year), plusWater}, std::move(callback));
}

void TCashData::getSourceDataChild(TCashSceneStyle scene, int32_t id, TGetCashDataPro callback) {
  pushCashCommand(cdct_getSourceDataChild, {IntText(int(scene)), IntText(id)}, std::move(callback));
}

// ---- bookkeeping ----------------------------------------------------------------------------------

bool TCashData::rowFetchPending(TCashDataNode& row) {
  const uint64_t tick = row.fetchingTick;
  // Zero means no mark. A mark set at tick 1000 still holds at 90999 (89999 ms passed) and is
  // cleared at 91000. A tick later than now counts as pending, because the unsigned subtraction
  // would wrap to a huge age. The callers here hold the slot's FLock, since the mark lives in the
  // row.
  if (tick == 0) return false;
  const uint64_t now = TickCount64();
  if (tick > now || now - tick < kFetchWindowMs) return true;
  row.fetchingTick = 0;
  return false;
}

void TCashData::markRowFetching(TCashDataNode& row) {
  const uint64_t now = TickCount64();
  // A clock reading of 0 is stored as 1, because 0 in the field means that no fetch is running.
  row.fetchingTick = now == 0 ? 1 : now;
}

void TCashData::clearRowFetching(TCashDataNode& row) { row.fetchingTick = 0; }

// The separator keeps pairs apart: scene 1 with id 23 gives "1|23", scene 12 with id 3 gives
// "12|3".
std::string TCashData::fetchWaitKey(int32_t scene, int32_t id) { return IntText(scene) + "|" + IntText(id); }

void TCashData::addFetchWaiter(int32_t scene, int32_t id, TGetCashDataPro callback) {
  std::lock_guard lock(FFetchWaitLock);
  FFetchWaiters[fetchWaitKey(scene, id)].push_back(std::move(callback));
}

void TCashData::resolveFetchWaiters(int32_t scene, int32_t id, const std::vector<TCashDataNode>& rows, int32_t code,
                                    const std::string& message) {
  // The waiters are taken out of the map under the lock and called after it is released, so a
  // callback may register a new waiter without deadlock. Erasing the entry also means that a
  // second resolve for the same row finds nobody, so no waiter is answered twice.
  std::vector<TGetCashDataPro> waiters;
  {
    std::lock_guard lock(FFetchWaitLock);
    auto it = FFetchWaiters.find(fetchWaitKey(scene, id));
    if (it == FFetchWaiters.end()) return;
    waiters = std::move(it->second);
    FFetchWaiters.erase(it);
  }
  for (const TGetCashDataPro& waiter : waiters) call(waiter, rows, code, message);
}

// Registered also without a callback: the key still carries the rows to the callers waiting
// for them, and the expiry still answers those callers.
std::string TCashData::registerServerFetch(TGetCashDataPro callback, const std::vector<TCashDataNode>& rows,
                                           bool finalOnly, int32_t scene, const std::vector<int32_t>& askedIds) {
  std::lock_guard lock(FGetServerCallBackLock);
  TGetServerCashDataCallBack& fetch = FGetServerCallBack.emplace_back();
  // The key is counted up under the lock, so open fetches do not share one. Its text goes out as
  // "&key=" and is parsed back when a packet arrives. The stored rows are the caller's whole
  // result, including those already present, so the answer covers the full request and not just
  // the fetched part.
  fetch.key = ++FGetServerRef;
  fetch.callback = std::move(callback);
  fetch.datalist = rows;
  fetch.created_at = TickCount64();
  fetch.finalOnly = finalOnly;
  fetch.scene = scene;
  fetch.askedIds = askedIds;
  return IntText(fetch.key);
}

// Drops open fetches and waiters without calling them: after this, their callbacks get no answer,
// and a packet that still arrives finds no key.
void TCashData::releasePendingFetches() {
  std::vector<TGetServerCashDataCallBack> answers;
  std::unordered_map<std::string, std::vector<TGetCashDataPro>> waiters;
  {
    std::lock_guard lock(FGetServerCallBackLock);
    answers.swap(FGetServerCallBack);
  }
  {
    std::lock_guard lock(FFetchWaitLock);
    waiters.swap(FFetchWaiters);
  }
  // Destroyed here, outside the locks: a closure's captures may take them again.
}

void TCashData::expireServerFetches() {
  const uint64_t now = TickCount64();
  std::vector<TGetServerCashDataCallBack> expired;
  {
    std::lock_guard lock(FGetServerCallBackLock);
    // Walking from the back keeps the indexes still to be visited valid after an erase. It
    // collects the newest fetch first, which is why the answering loop below runs in reverse and
    // serves the oldest first.
    for (size_t i = FGetServerCallBack.size(); i-- > 0;) {
      if (now - FGetServerCallBack[i].created_at <= kFetchWindowMs) continue;
      expired.push_back(std::move(FGetServerCallBack[i]));
      FGetServerCallBack.erase(FGetServerCallBack.begin() + std::ptrdiff_t(i));
    }
  }
  // A fetch that never completed still answers once: with the pages that came (fewer rows
  // than asked is a success), else as not sent; then the callers waiting for its rows.
  for (auto it = expired.rbegin(); it != expired.rend(); ++it) {
    const TGetServerCashDataCallBack& fetch = *it;
    static const std::vector<TCashDataNode> none;
    // Without a page, the registered rows are withheld and an empty list goes out with the
    // not-sent code, even though some of those rows may have been present from the start.
    const std::vector<TCashDataNode>& rows = fetch.pageArrived ? fetch.datalist : none;
    const int32_t code = fetch.pageArrived ? 0 : kFetchNotSentCode;
    const std::string message = fetch.pageArrived ? std::string() : std::string(kFetchNotSentMessage);
    debugLog("getSourceData expire key=" + IntText(fetch.key) + " scene=" + IntText(fetch.scene) +
             " ids=" + joinIds(fetch.askedIds) + " pageArrived=" + (fetch.pageArrived ? "1" : "0") +
             " rows=" + IntText(int64_t(rows.size())));
    call(fetch.callback, rows, code, message);
    for (int32_t id : fetch.askedIds) resolveFetchWaiters(fetch.scene, id, rows, code, message);
  }
}

bool TCashData::serverFetchAsks(int32_t scene, int32_t id) {
  // Called while the slot's FLock is held, so the lock order is slot first, then the fetch list.
  // Code that holds FGetServerCallBackLock must therefore not take a slot lock, or the two can
  // deadlock.
  std::lock_guard lock(FGetServerCallBackLock);
  for (const TGetServerCashDataCallBack& f : FGetServerCallBack)
    if (f.scene == scene && std::find(f.askedIds.begin(), f.askedIds.end(), id) != f.askedIds.end()) return true;
  return false;
}

// ---- answer delivery ----------------------------------------------------------------------------

void TCashData::collectKeyedFetchRows(const std::string& key, const std::vector<TCashDataNode>& rows, bool isLast) {
  const int32_t k = TextToInt32Def(key, 0);
  TGetServerCashDataCallBack fetch;
  {
    std::lock_guard lock(FGetServerCallBackLock);
    auto it = std::find_if(FGetServerCallBack.begin(), FGetServerCallBack.end(),
                           [k](const TGetServerCashDataCallBack& f) { return f.key == k; });
    // A key that is no longer listed, such as one that has expired or already had its last page,
    // is dropped here without effect.
    if (it == FGetServerCallBack.end()) return;
    // The last page removes the entry, so neither a repeated packet nor the expiry can answer it
    // again. Earlier pages work on a copy, because the entry must stay for the pages to come.
    if (isLast) {
      fetch = std::move(*it);
      FGetServerCallBack.erase(it);
    } else {
      fetch = *it;
    }
  }
  for (const TCashDataNode& row : rows) {
    // Rows are matched by id alone: a fetched row replaces the copy the caller started with, at
    // the same position, so the asked order is kept. A row that was not in the list is appended,
    // with its flags cleared and its hash taken from its own text.
    auto same = std::find_if(fetch.datalist.begin(), fetch.datalist.end(),
                             [&](const TCashDataNode& r) { return r.d.base.id == row.d.base.id; });
    if (same != fetch.datalist.end()) {
      *same = row;
      continue;
    }
    TCashDataNode& added = fetch.datalist.emplace_back(row);
    added.d.base.flag = 0;
    added.d.data.single.hash(added.strValue.data_json);
    added.d.data.json = 0;
  }
  fetch.pageArrived = true;
  if (!isLast) {
    {
      // The lock was released after the copy was taken, so the entry is looked up again by key; if
      // it has gone meanwhile, nothing is stored.
      std::lock_guard lock(FGetServerCallBackLock);
      for (TGetServerCashDataCallBack& f : FGetServerCallBack)
        if (f.key == k) {
          f.datalist = fetch.datalist;
          f.pageArrived = true;
          break;
        }
    }
    // Waiters for the rows of this page are answered at once, even when the fetch's own callback
    // is held back. A finalOnly fetch calls back just with the last page; others call back on each
    // page with the list grown so far, so such callbacks must accept several calls.
    for (const TCashDataNode& row : rows) resolveFetchWaiters(row.sceneIndex, row.d.base.id, fetch.datalist, 0, "");
    if (fetch.finalOnly) return;
  }
  call(fetch.callback, fetch.datalist, 0, "");
  for (const TCashDataNode& row : fetch.datalist) resolveFetchWaiters(row.sceneIndex, row.d.base.id, fetch.datalist, 0, "");
}

// ---- the worker side ---------------------------------------------------------------------------------

void TCashData::getSourceDataInCommandList(TCashSceneStyle scene, const std::vector<int32_t>& ids,
                                           const TGetCashDataPro& callback, uint16_t year,
                                           const std::string& queryMemo, const std::string& queryCode,
                                           const std::string& waterKey) {
  debugLog("getSourceDataInCommandList 1");
  if (isUnknownScene(scene)) return call(callback, {}, 0, "");

  // Holds shared ownership of a plug-in branch until the function ends, since slot is just a raw
  // pointer into it. For cs_plus_shop_public the branch is asked for with year 0.
  std::shared_ptr<TCashSceneData> branch;
  TCashSceneData* slot;
  if (isPlusScene(scene) && !waterKey.empty()) {
    branch = ensurePlusBranch(scene, waterKey, FShopID.load(), scene == cs_plus_shop_public ? 0 : FYear.load());
    slot = branch.get();
  } else {
    slot = views().sceneDataForYear(scene, year);
  }
  const uint16_t workYear = FYear.load();
  if (!slot) {
    WriteLog("getSourceData 无场景槽 scene=" + IntText(scene) + " year=" + IntText(year), "报表跨年", 2);
    WriteLog("[USE] getSource MISS scene=" + IntText(scene) + " ask=" + IntText(year) + " work=" + IntText(workYear) +
                 " view=" + IntText(views().reportViewYear()),
             kViewYearLogChannel, 2);
    return call(callback, {}, 0, "");
  }
  uint16_t slotYear;
  {
    std::lock_guard lock(slot->FLock);
    slotYear = slot->FYear;
    if (slot->FTableType == 3 && slotYear != 0 && slotYear != workYear)
      WriteLog("[USE] getSource overlay scene=" + IntText(scene) + " ask=" + IntText(year) + " cidYear=" + IntText(slotYear) +
                   " work=" + IntText(workYear) + " view=" + IntText(views().reportViewYear()) +
                   " ptrWork=" + (views().isOwnSceneSlot(slot) ? "1" : "0") +
                   " rows=" + IntText(int64_t(slot->FDataList.size())),
               kViewYearLogChannel, 2);
  }
  // True when a year-type slot belongs to a year other than the work year. The server request must
  // then name the slot's year: with work year 2024 and a 2023 slot, the query text is rewritten to
  // 2023 further down.
  const bool overlayYear = slot->FTableType == 3 && slotYear != 0 && slotYear != workYear;
  // An empty id list asks for the whole scene.
  const std::vector<int32_t> wanted = ids.empty() ? slot->allIds(true, false) : ids;

  debugLog("getSourceDataInCommandList 2");
  const bool voucher = scene == cs_ac_document_main;
  std::vector<TCashDataNode> result;
  result.reserve(wanted.size());  // a whole-ledger fetch copies every row once, not on each growth
  std::vector<int32_t> fetchList, diskList;
  int32_t firstPending = 0;
  // Needs the slot's FLock. It clears the present bit on the caller's copy, not on the row, then
  // either notes the row as pending elsewhere or marks it and adds it to this fetch. Just the
  // first pending id is kept, which is enough to park the callback on.
  auto fromServer = [&](TCashDataNode& row, TCashDataNode& copy) {
    copy.d.base.flag &= uint16_t(~cdf_DataPresent);
    // A row's mark outlives its fetch when the answer did not store it: a caller waiting on a
    // fetch that is over would never be answered, so the row is fetched again.
    if (rowFetchPending(row) && serverFetchAsks(scene, row.d.base.id)) {
      if (firstPending == 0) firstPending = row.d.base.id;
    } else {
      markRowFetching(row);
      fetchList.push_back(row.d.base.id);
    }
  };
  {
    std::lock_guard lock(slot->FLock);
    for (int32_t id : wanted) {
      TCashDataNode* row = slot->getCachIndex(id, false);
      // Ids without a row in the slot are skipped, so the result can be shorter than the request.
      if (!row) continue;
      TCashDataNode& copy = result.emplace_back(*row);
      // The copy must not keep a link into a list it does not belong to.
      copy.next = nullptr;
      const std::string& data = row->strValue.data_json;
      const uint16_t flag = row->d.base.flag;
      const bool pending = row->isNeedPostToServer();
      const bool intact = row->checkDataIsCanUse();
      const bool hashNull = row->d.data.single.isNull();
      // Plug-in rows are handed out as they are in memory and never go on to the file or the
      // server from here.
      if (isPlusScene(scene)) {
        copy.d.base.flag |= cdf_DataPresent;
        continue;
      }
      if (scene == cs_plus_soft)
        WriteLog("getSourceData plus_soft id=" + IntText(id) + " json_len=" + IntText(int64_t(utf8Length(data))) +
                     " hashNull=" + boolText(hashNull) + " canUse=" + boolText(intact) +
                     " needUp=" + boolText(flag & cdf_DataStale),
                 "plus_detail", 2);
      // A slot that keeps index data alone has no row text to wait for, so its rows count as
      // complete.
      if (slot->FOnlyIndexData) {
        copy.d.base.flag |= cdf_DataPresent;
      } else if (data.empty() && !pending) {
        // The hash decides where a missing text is looked for: a null hash goes straight to the
        // server, while a set hash tries the slot file first.
        if (hashNull) fromServer(*row, copy);
        else {
          copy.d.base.flag &= uint16_t(~cdf_DataPresent);
          diskList.push_back(id);
        }
      } else if (flag & cdf_DataStale) {
        const bool incomplete = voucher && voucherBodyIncomplete(data);
        // A stale row is normally replaced from the server, but an edit that still has to be
        // posted is kept if its text is intact and, for a voucher, complete. Fetching it would put
        // the server's text in place of the user's unsent change.
        if (pending && intact && !incomplete) {
          copy.d.base.flag |= cdf_DataPresent;
          WriteLog("凭证打开审核 getSource keepLocal id=" + IntText(id) + " hu=" + rowFieldText(data, "hu", ""), "凭证打开审核",
                   2);
        } else {
          fromServer(*row, copy);
          if (incomplete)
            WriteLog("凭证打开审核 getSource fenluIncomplete keepLocal id=" + IntText(id), "凭证打开审核", 2);
        }
      } else if (!intact) {
        // Text that fails its own check is treated like missing text: a set hash allows a try from
        // the file, a null one does not.
        if (hashNull) fromServer(*row, copy);
        else {
          copy.d.base.flag &= uint16_t(~cdf_DataPresent);
          diskList.push_back(id);
        }
      } else if (voucher && id >= 1 && id <= 999999999 && rowFieldInt(data, "hd", 0) <= 0 &&
                 TextToInt32Def(row->strValue.fetch_client_ext[2], 0) <= 0) {
        // Reached by an intact, non-stale voucher with an id from 1 to 999999999 when neither its
        // "hd" field nor client-ext text 2 holds a positive number. A positive value in either one
        // is enough to avoid the fetch.
        fromServer(*row, copy);
        WriteLog("凭证落库排查 getSource forceFetch missHd id=" + IntText(id), "凭证落库排查", 2);
      } else if (voucher && voucherBodyIncomplete(data)) {
        fromServer(*row, copy);
        WriteLog("凭证打开审核 getSource fenluIncomplete id=" + IntText(id), "凭证打开审核", 2);
      } else {
        copy.d.base.flag |= cdf_DataPresent;
      }
    }
  }

  debugLog("getSourceDataInCommandList 3");
  if (!diskList.empty()) {
    const std::string folder = cashStoreFolder();
    // A slot without a year of its own reads the file of the work year.
    const uint16_t fileYear = slotYear != 0 ? slotYear : workYear;
    const std::string path =
        folder.empty() ? std::string() : folder + cashSceneFileKey(FShopID.load(), fileYear, scene) + ".cdd";
    // Without a folder or file the disk list stays as it is, and all of it moves on to the server
    // step below.
    if (!path.empty() && D05Ops().exists(path)) {
      std::vector<int32_t> missing;
      for (int32_t id : diskList) {
        uint64_t sn = 0;
        int32_t shop = 0;
        uint16_t yr = 0;
        {
          std::lock_guard lock(slot->FLock);
          const TCashDataNode* row = slot->getCachIndex(id, false);
          if (!row) continue;
          sn = row->d.base.sn;
          shop = slot->FShop_id;
          yr = slot->FYear;
        }
        TCashDiskRowResult read;
        // An exception counts as a failed read of this one row, which then goes to the server; the
        // remaining rows are still tried.
        try {
          read = CashDiskLoadRow(path, shop, yr, uint16_t(scene), id, sn, kCashNodeBytes);
        } catch (const std::exception& e) {
          read.ok = false;
          WriteLog(std::string("getSource disk row failed ") + e.what(), "cdd磁盘", 2);
        }
        // The exact size is required because the next step reads eight bytes at offset 280 of the
        // node, as the locator of the row text in the plain data.
        if (!read.ok || read.node.size() != size_t(kCashNodeBytes)) {
          missing.push_back(id);
          continue;
        }
        const int64_t locator = int64_t(GetUInt64LE(reinterpret_cast<const uint8_t*>(read.node.data()) + 280));
        const TByteView pool(read.plain.data(), read.plain.size());
        const std::string text = ReadCompactText(&pool, locator, 0);
        std::lock_guard lock(slot->FLock);
        TCashDataNode* row = slot->getCachIndex(id, false);
        if (!row) continue;
        // The row keeps its other marks (an index change not yet written stays to be written).
        const uint16_t keep = row->d.base.flag;
        row->setData(text);
        row->d.base.flag = keep | cdf_DataPresent;
        // Every copy with this id is refreshed, so an id asked for twice does not leave an
        // outdated copy in the result.
        for (TCashDataNode& copy : result)
          if (copy.d.base.id == id) {
            copy = *row;
            copy.next = nullptr;
          }
      }
      diskList = std::move(missing);
    }
    // What the file could not supply is fetched under the same rule as in fromServer. The copies
    // already lost their present bit when they were put on the disk list.
    if (!diskList.empty()) {
      std::lock_guard lock(slot->FLock);
      for (int32_t id : diskList) {
        TCashDataNode* row = slot->getCachIndex(id, false);
        if (!row) continue;
        if (rowFetchPending(*row) && serverFetchAsks(scene, id)) {
          if (firstPending == 0) firstPending = id;
        } else {
          markRowFetching(*row);
          fetchList.push_back(id);
        }
      }
    }
  }

  debugLog("getSourceDataInCommandList 4");
  if (voucher) {
    std::vector<int32_t> extract;
    for (const TCashDataNode& copy : result)
      if (copy.d.base.id > 0 && (copy.d.base.flag & cdf_DataPresent) && !copy.strValue.data_json.empty())
        extract.push_back(copy.d.base.id);
    // Vouchers that are ready now are queued for extraction whether or not others still have to be
    // fetched. The asked year wins if it is at least 2000, otherwise the slot's year is used.
    views().queueExtractDocumentQueryFenlu(extract, year >= 2000 ? year : slotYear);
  }

  if (fetchList.empty()) {
    // Nothing new to ask for, but a row is on its way for another caller: the callback is parked
    // on that row and answered when the row is resolved, not here.
    if (firstPending != 0) {
      addFetchWaiter(scene, firstPending, callback);
      return;
    }
    call(callback, result, 0, "");
    for (const TCashDataNode& row : result) resolveFetchWaiters(scene, row.d.base.id, result, 0, "");
    return;
  }

  debugLog("getSourceDataInCommandList 5");
  auto clearMarks = [&] {
    std::lock_guard lock(slot->FLock);
    for (int32_t id : fetchList)
      if (TCashDataNode* row = slot->getCachIndex(id, false)) clearRowFetching(*row);
  };
  // These two scenes are not asked from the server here. The marks just set are taken back, and
  // the caller gets the rows that are present, with code 0.
  if (scene == cs_user_actions || scene == cs_ac_docment_draft) {
    clearMarks();
    std::vector<TCashDataNode> present;
    for (const TCashDataNode& copy : result)
      if (copy.d.base.flag & cdf_DataPresent) present.push_back(copy);
    return call(callback, present, 0, "");
  }

  debugLog("getSourceDataInCommandList 6");
  // Registration has to come before sending: a packet that arrived first would find no key and be
  // dropped. Vouchers are registered as finalOnly, so their caller hears once all pages are in.
  const std::string key = registerServerFetch(callback, result, voucher, scene, fetchList);
  debugLog("getSourceDataInCommandList 7");
  std::string data = cacheServerQueryParams();
  if (overlayYear) {
    data = views().replaceQueryYear(data, slotYear);
    WriteLog("getSourceData 查看年拉主数据 year=" + IntText(slotYear) + " scene=" + IntText(scene), "报表跨年", 2);
  }
  data += "&key=" + key + "&scene=" + IntText(scene);
  if (fetchNamesIds(scene)) data += "&ids=" + joinIds(fetchList);
  if (voucher && (!queryMemo.empty() || !queryCode.empty())) {
    // The search words are sent just for a voucher year that differs from the book's. With book
    // year 2024, asking for 2023 adds them; asking for 2024 or 0 does not. A stored work_year
    // below 2000 is replaced by the engine's work year.
    int32_t bookYear = ShopWord("work_year");
    if (bookYear < 2000) bookYear = workYear;
    if (year >= 2000 && year != bookYear) {
      if (!queryMemo.empty()) data += "&query_memo=" + encodeSpecialChars(queryMemo);
      if (!queryCode.empty()) data += "&query_code=" + queryCode;
      WriteLog("getSourceData hit-split year=" + IntText(year) + " memo=" + LogData(queryMemo, 20) +
                   " code=" + utf8Copy(queryCode, 0, 40),
               "凭证查询缓存", 2);
    }
  }
  debugLog("getSourceDataInCommandList 8  " + LogData(data));
  // True means the request is on its way and the registration now owns the answer, so the callback
  // must not be called here.
  if (cacheAjax("cash\\getSourceData", data, nullptr, nullptr, true)) return;

  // Not sent: every caller is answered now, and the fetch leaves the list so that its expiry
  // does not answer a second time.
  debugLog("getSourceDataInCommandList 7");
  clearMarks();
  {
    std::lock_guard lock(FGetServerCallBackLock);
    const int32_t k = TextToInt32Def(key, 0);
    std::erase_if(FGetServerCallBack, [k](const TGetServerCashDataCallBack& f) { return f.key == k; });
  }
  // Callers parked on these rows fail together with this one, since no packet will come to resolve
  // them.
  for (int32_t id : fetchList) resolveFetchWaiters(scene, id, {}, kFetchNotSentCode, kFetchNotSentMessage);
  call(callback, {}, kFetchNotSentCode, kFetchNotSentMessage);
}
