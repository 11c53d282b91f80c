// Small reads and upkeep over one scene slot: serial number and id, update keys, live row
// counts, stored counts of paged tables, child rows of a code, business values as text, the
// last voucher number of a voucher word, and the reload of data tables showing a table.
#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "cache/code_levels.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

using TSlotGuard = std::unique_lock<std::recursive_mutex>;

// A row with one or more of these flags is left out of counts and of forEachLiveRow.
constexpr uint16_t kNotCounted = cdf_ClientDeleted | cdf_ServerDropped | cdf_ClientDelete;
// Child listings also leave out rows whose post was abandoned, so a row can be counted and yet not
// be listed as a child.
constexpr uint16_t kNotChild = kNotCounted | cdf_PostAbandoned;
// Client-ext positions of cs_ac_document_main ("month, document_pzzid, document_no, ...").
constexpr size_t kDocExtWord = 1;
constexpr size_t kDocExtNumber = 2;

// The page names its grids in one comma-separated list; blank pieces are skipped. A grid reloads
// only if it is a layui table showing this table and its code tree is not open.
void reloadGridsOf(TCachePage* page, const std::string& table) {
  if (!page) return;
  for (const std::string& piece : splitPlainText(page->ExcelDomID(), ',')) {
    const std::string id(TrimBlanks(piece));
    if (id.empty()) continue;
    const std::shared_ptr<TCacheGrid> grid = page->getExcelByDomID(id);
    if (grid && grid->isLayuiTale() && asciiSameText(grid->LayuiScene(), table) && !grid->layuiCodeTreeAlreadyOpen())
      grid->showLayuiListData();
  }
}

}  // namespace

// Gives 0 for a missing slot or an unknown serial. The id is returned as the row holds it, so a
// row that still has a local id gives that one.
int32_t TCashData::ClientSN2Id(TCashSceneStyle scene, uint64_t sn) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  const TCashDataNode* row = slot->getCachIndexBySn(sn, false);
  return row ? row->d.base.id : 0;
}

uint64_t TCashData::Id2ClientSn(TCashSceneStyle scene, int32_t id) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  const TCashDataNode* row = slot->getCachIndex(id, false);
  return row ? row->d.base.sn : 0;
}

TClientSN2Id TCashData::clientSN2IdFunction() {
  // The function holds a bare this pointer, so it must not be called after this TCashData is gone.
  return [this](TCashSceneStyle scene, uint64_t sn) { return ClientSN2Id(scene, sn); };
}

uint64_t TCashData::getSceneUpdateKey(TCashSceneStyle scene) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  return slot->FUpdateKey;
}

void TCashData::setSceneUpdateKey(TCashSceneStyle scene, uint64_t v) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return;
  std::lock_guard lock(slot->FLock);
  // The key and the save marks change under one lock, so another holder of the lock does not see a
  // new key without its pending save.
  slot->FUpdateKey = v;
  slot->FNeedSave = true;
  slot->FLastSaveTick = TickCount64();
}

int32_t TCashData::getCashDataCount(int32_t scene, bool haveIsStop, int32_t maxLevel) {
  // The index is checked before sceneSlot sees it, since here it comes as a plain integer.
  if (scene < 0 || scene >= kCashSceneCount) return 0;
  return getCashDataCount(sceneSlot(scene), haveIsStop, maxLevel);
}

int32_t TCashData::getCashDataCount(TCashSceneData* cid, bool haveIsStop, int32_t maxLevel) {
  if (!cid) return 0;
  // A limit of 0 is read as 1, and a negative one means no limit. With 2, rows of level 2 or lower
  // count and a row of level 3 does not.
  if (maxLevel == 0) maxLevel = 1;
  std::lock_guard lock(cid->FLock);
  int32_t count = 0;
  for (const TCashDataNode& row : cid->FDataList) {
    if (row.d.base.flag & kNotCounted) continue;
    if (!haveIsStop && row.d.base.is_stop == 1) continue;
    if (maxLevel >= 0 && row.d.level.level > maxLevel) continue;
    ++count;
  }
  return count;
}

// Visits rows in list order with the slot's lock held, so a slow visit keeps other threads out.
// The row and the field reader refer into the list and must not be kept after visit returns, nor
// may visit add or remove rows.
int32_t TCashData::forEachLiveRow(int32_t scene, int32_t limit,
                                  const std::function<void(const TCashDataNode&, const TLiveRowField&)>& visit) {
  if (scene < 0 || scene >= kCashSceneCount || limit == 0) return 0;
  TCashSceneData* cid = sceneSlot(scene);
  if (!cid) return 0;
  std::lock_guard lock(cid->FLock);
  const TSceneSlotView* view = cid->view();
  int32_t n = 0;
  for (const TCashDataNode& row : cid->FDataList) {
    if (row.d.base.flag & kNotCounted) continue;
    visit(row, [view, &row](std::string_view key) { return getCashNodeFieldValue(view, row, key); });
    // The count starts at 1 after the first visit, so a negative limit is never met and the whole
    // list is walked.
    if (++n == limit) break;
  }
  return n;
}

int32_t TCashData::getLayuiTableLimitDataCount(TCashSceneStyle scene, const std::string& buinuessKey) {
  // This shared pointer keeps the active plus slot alive for the rest of the call, after
  // FPlusBranchLock has been released.
  std::shared_ptr<TCashSceneData> active;
  if (isPlusScene(scene)) {
    std::lock_guard lock(FPlusBranchLock);
    active = FActivePlusCid.lock();
  }
  // Without a live active slot, a plus scene falls back to its ordinary slot.
  TCashSceneData* slot = active ? active.get() : sceneSlot(scene);
  if (!slot) return 0;
  // The count is stored as a business value under a derived key: "abc" is looked up as
  // "abc[count]".
  const std::string key = buinuessKey + "[count]";
  std::lock_guard lock(slot->FBuinessListLock);
  for (const TCashDataBinuess& b : slot->FBuinessList)
    if (b.data.key == key) return TextToInt32Def(b.data.value, 0);
  return 0;
}

// Returns copies of the rows, which stay valid after the lock is released. An empty code gives no
// rows, not the whole list.
std::vector<TCashDataNode> TCashData::getChildLevelData(TCashSceneStyle scene, const std::string& code,
                                                        bool onlyFirstLevel, bool useLock) {
  std::vector<TCashDataNode> result;
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return result;
  int32_t parentLevel = 0;
  if (onlyFirstLevel) {
    const std::string rule = scene == cs_ac_code ? configValue("ac_book_bm", "42") : std::string();
    // A code shorter than two characters counts as level 0, so its direct children are the rows of
    // level 1.
    parentLevel = utf8Length(code) < 2 ? 0 : CodeLevel(code, rule);
  }
  {
    // With useLock false the guard holds nothing, and the caller must already own FLock while the
    // list is walked.
    TSlotGuard guard = useLock ? TSlotGuard(slot->FLock) : TSlotGuard(slot->FLock, std::defer_lock);
    if (!code.empty())
      for (const TCashDataNode& row : slot->FDataList) {
        if (row.d.base.flag & kNotChild) continue;
        const std::string& c = row.strValue.level_code;
        // The match is a strict prefix: for "1001" the row "100101" is taken and "1001" itself is
        // not.
        if (c.size() <= code.size() || !c.starts_with(code)) continue;
        if (onlyFirstLevel && row.d.level.level != parentLevel + 1) continue;
        result.push_back(row);
      }
  }
  if (scene == cs_ac_code)
    WriteLog("[AcCode] getChildLevelData parent=" + code + " onlyFirst=" + (onlyFirstLevel ? "True" : "False") +
                 " count=" + std::to_string(result.size()),
             "ac_code_add", 2);
  return result;
}

std::string TCashData::bussinessDataAsString(TCashSceneStyle scene) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return {};
  std::string result;
  std::lock_guard lock(slot->FBuinessListLock);
  // Entries are joined in list order with a blank line between them. The business list has its own
  // lock, so FLock is not taken.
  for (const TCashDataBinuess& b : slot->FBuinessList) {
    if (!result.empty()) result += "\r\n\r\n";
    result += "--------[" + b.data.key + "]----------\r\n" + b.data.value;
  }
  return result;
}

std::string TCashData::getAcCodeTextByCodeSN(uint64_t code_sn) {
  if (code_sn == 0) return {};
  TCashSceneData& slot = FDictIndex[cs_ac_code];
  std::lock_guard lock(slot.FLock);
  const TCashDataNode* row = slot.getCachIndexBySn(code_sn, false);
  // A row found by its serial but without a positive id gives empty text.
  return row && row->d.base.id > 0 ? row->strValue.level_code : std::string();
}

// Walks from the end and returns the number of the last row with this word, so the result rests on
// list order and not on comparing numbers: 7, 9, 8 gives 8. A word that is not a number reads as
// 0, as does a negative pzzid.
int32_t TCashData::getMaxDocumentID(int32_t pzzid) {
  if (pzzid < 0) pzzid = 0;
  TCashSceneData& slot = FDictIndex[cs_ac_document_main];
  std::lock_guard lock(slot.FLock);
  for (auto it = slot.FDataList.rbegin(); it != slot.FDataList.rend(); ++it)
    if (TextToInt32Def(it->strValue.fetch_client_ext[kDocExtWord], 0) == pzzid)
      return TextToInt32Def(it->strValue.fetch_client_ext[kDocExtNumber], 0);
  return 0;
}

void TCashData::refreshLayuiTablesOfTable(const std::string& table) {
  if (table.empty()) return;
  if (asciiSameText(table, "ac_document_main")) {
    const TDocQueryUiState state = views().docQueryUiState();
    // While a document query is in flight the reload is skipped, not queued; this call leaves only
    // a log line behind.
    if (state.inFlight()) {
      std::string years;
      for (uint16_t y : state.waitYears) years += (years.empty() ? "" : ",") + std::to_string(y);
      WriteLog("refreshLayui skip document query in-flight busy=" + std::string(state.busy ? "1" : "0") +
                   " kind=" + std::to_string(state.resumeKind) + " waitY=" + years,
               "凭证列表查询", 2);
      return;
    }
  }
  const TCachePageHooks pages = cachePageHooks();
  TCachePage* current = pages.CurHtml ? pages.CurHtml() : nullptr;
  reloadGridsOf(current, table);
  TCachePage* main = pages.CurMainHtml ? pages.CurMainHtml() : nullptr;
  // The current page may itself be the main page; the comparison keeps its grids from being
  // reloaded twice. A null page is turned away in reloadGridsOf.
  if (main != current) reloadGridsOf(main, table);
}
