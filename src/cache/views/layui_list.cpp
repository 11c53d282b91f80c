// getLayuiDataList: the rows of a page's data table by table name. Voucher lists become
// voucher list queries answered later from the worker (only the latest request is answered);
// every other list is filtered and paged here from its scene slot, its id list cached per
// where text as a business value, and its rows fetched through the engine's row fetch.
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/doc_list_rows.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kListChannel = "凭证列表查询";

}  // namespace

// Code 0 answers a table that is unknown or not listed here; code 1 answers one with no slot or no
// rows on the page. For paged lists page is also an output: a value below 2 is set to 1.
void TCashDataViews::getLayuiDataList(const std::string& sceneName, int32_t& page, int32_t limit,
                                      const std::string& where, const TGetCashDataPro& callback,
                                      bool loadAllTreeLevels) {
  auto answer = [&callback](int32_t code) {
    if (callback) callback({}, code, "");
  };
  TCashSceneStyle scene = cs_none;
  std::string water;
  std::shared_ptr<TCashSceneData> branch = FEngine.plusBranchForTable(sceneName, scene, water);
  {
    std::lock_guard lock(FEngine.FPlusBranchLock);
    // Stored on every call, also with an empty branch for a table that has none, so a branch from
    // an earlier request does not stay active.
    FEngine.FActivePlusCid = branch;
  }
  if (!branch) {
    const int index = cashSceneByName("cs_" + sceneName);
    if (index < 0 || index >= kCashSceneCount) {
      WriteLog("getLayuiDataList 未识别场景 " + sceneName, "插件列表", 2);
      answer(0);
      return;
    }
    scene = TCashSceneStyle(index);
    // Exports wait for one answer, so these get an empty one.
    if (isUnknownScene(scene) || isMarkerScene(scene) || isPlusScene(scene)) {
      answer(0);
      return;
    }
  }

  if (!branch && scene == cs_ac_document_main) {
    const bool fenlu = docQueryWhereHasFenlu(where);
    if (!fenlu) {
      int32_t yb = 0, ye = 0, mb = 0, me = 0;
      docQueryYearWindow(where, yb, ye, mb, me);
      const uint64_t now = TickCount64();
      FDocCoverData.FDocIndexObsQueryTick = now;
      WriteLog("getLayuiDataList main where=" + LogData(where, 120) + " yb=" + IntText(yb) + " ye=" + IntText(ye) +
                   " mb=" + IntText(mb) + " me=" + IntText(me) + " shop=" + IntText(FEngine.FShopID.load()) +
                   " FYear=" + IntText(FEngine.FYear.load()) + " coverY=" + IntText(docCoverYearState()) +
                   " coverM=" + IntText(docCoverMonthState(curWorkMonth())) +
                   " localN=" + IntText(docSlotRowCount(FEngine.sceneSlot(cs_ac_document_main))) +
                   " enterMs=" + IntText(int64_t(now - FDocIndexObs.enter)),
               "差量分级", 2);
    }
    TDocQueryListState& list = FDocQueryList;
    // fetch_add returns the old value, so adding 1 gives this request's own number. If request 8
    // follows 7, the answer to 7 finds 8 in FDocQueryEpoch and is dropped without clearing the
    // busy flag, which 8 still needs.
    const int32_t epoch = list.FDocQueryEpoch.fetch_add(1) + 1;
    list.FDocQueryUiBusy = true;
    const char* tag = fenlu ? "getLayuiDataList fenlu cb" : "getLayuiDataList main cb";
    // The answer may come after this method returns, so callback, a reference parameter, is
    // captured as a copy.
    auto checked = [&list, epoch, tag, fenlu, callback](const std::vector<TCashDataNode>& rows, int32_t code,
                                                         const std::string& msg) {
      const std::string n = IntText(int64_t(rows.size()));
      if (epoch != list.FDocQueryEpoch.load()) {
        WriteLog(std::string(tag) + " drop epoch n=" + n, kListChannel, 2);
        return;
      }
      list.FDocQueryUiBusy = false;
      WriteLog(std::string(tag) + " n=" + n + " code=" + IntText(code) + (fenlu ? "" : " msg=" + msg), kListChannel, 2);
      if (callback) callback(rows, code, msg);
    };
    if (fenlu) WriteLog("getLayuiDataList fenlu where=" + LogData(where), kListChannel, 2);
    FEngine.pushCashCommand(fenlu ? cdct_queryDocumentFenlu : cdct_queryDocumentMain,
                            {where, IntText(page), IntText(limit), "0"}, checked);
    return;
  }

  TCashSceneData* slot = branch ? branch.get() : FEngine.sceneSlot(scene);
  if (!slot) {
    answer(1);
    return;
  }
  uint8_t treeKind = 0;
  if (!branch) {
    const uint8_t table = g_database.getTableIndex(scene);
    if (table > 0 && table < g_database.Tables.size()) treeKind = g_database.Tables[table].treeStyle;
  }
  if (treeKind == 1) {
    std::lock_guard lock(slot->FLock);
    // Done before the cached text is looked up, so clearBuiness can take effect on that lookup.
    if (slot->registerLocalIdAliases()) slot->clearBuiness();
  }
  const bool tree = treeKind == 1 || treeKind == 2;
  const bool faLedger = asciiSameText(sceneName, "plus_fa_ledger");
  // A tree has one cached order for all callers, so where plays no part in it; a flat list is
  // cached per where text.
  const std::string key = tree ? "tree_sort" : "limitlist_" + where;
  std::string text;
  const bool found = getBuinessValue(slot, key, text);
  // plus_fa_ledger is rebuilt on each call even when a cached text exists.
  if (!found || faLedger) {
    if (tree) {
      // A failed sort is cached as an empty text and ends in answer 1.
      if (!sortTree(*slot, treeKind, kTreeSortLock, text)) text.clear();
      setBuinessValue(slot, key, text);
    } else {
      std::vector<int32_t> ids;
      {
        std::lock_guard lock(slot->FLock);
        const TCashWhereFilter filter(slot, where);
        // Rows with a bit of 0x1800 set and rows at level 2 or deeper are left out. The ids are
        // collected under the lock and stored after it is released.
        for (const TCashDataNode& row : slot->FDataList)
          if (!(row.d.base.flag & 0x1800) && row.d.level.level < 2 && filter.matches(row))
            ids.push_back(row.d.base.id);
      }
      if (faLedger) std::reverse(ids.begin(), ids.end());
      text.clear();
      for (int32_t id : ids) text += (text.empty() ? "" : ";") + IntText(id);
      setBuinessValue(slot, key, text);
      setBuinessValue(slot, key + "[count]", IntText(int64_t(ids.size())));
      if (branch) WriteLog("getLayui plus water=" + water + " n=" + IntText(int64_t(ids.size())), "plus_save", 2);
    }
  }
  std::vector<std::string> records;
  for (std::string& r : splitSkipQuoted(text, ";", false))
    if (!r.empty()) records.push_back(std::move(r));

  std::vector<int32_t> ids;
  if (tree) {
    // A call without a limit gets all levels, except for cs_ac_code, where only loadAllTreeLevels
    // opens them. Page and limit do not cut a tree otherwise.
    const bool allLevels = loadAllTreeLevels || (limit <= 0 && scene != cs_ac_code);
    std::lock_guard lock(slot->FLock);
    for (const std::string& r : records) {
      const std::vector<std::string> f = splitSkipQuoted(r, ",", false);
      if (f.size() != 5) continue;
      const int32_t id = TextToInt32Def(TrimBlanks(f[0]), 0);
      // Field 0 of a record is the row id, and a level above 1 in field 2 is skipped unless all
      // levels are wanted.
      if (id <= 0 || (!allLevels && TextToInt32Def(TrimBlanks(f[2]), 0) > 1)) continue;
      const TCashDataNode* row = slot->getCachIndex(id, false);
      // The sorted text can be older than the rows, so each id is looked up again and rows gone or
      // marked since are skipped.
      if (!row || (row->d.base.flag & 0x1800)) continue;
      if (TrimBlanks(row->strValue.fetch_text).empty() && TrimBlanks(row->strValue.level_code).empty()) continue;
      ids.push_back(id);
    }
  } else {
    const int64_t size = limit <= 0 ? 10 : limit;
    if (page < 2) page = 1;
    // 64-bit arithmetic keeps a large page times size from overflowing. Page 3 with limit 20
    // covers records 40 to 59; a page past the end yields no ids and answers 1.
    const int64_t from = (int64_t(page) - 1) * size;
    for (int64_t i = from; i < int64_t(records.size()) && i < from + size; ++i) {
      const std::string& r = records[size_t(i)];
      const int32_t id = TextToInt32Def(TrimBlanks(std::string_view(r).substr(0, r.find(','))), 0);
      if (id > 0) ids.push_back(id);
    }
  }
  if (ids.empty()) {
    answer(1);
    return;
  }
  FEngine.getSourceData(scene, ids, callback, 0, water);
}
