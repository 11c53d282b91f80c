// Opening balances written into the cache from the text that is posted: staged under
// temporary ids before the save, given the server's ids by its answer, put back when the
// server refuses it; and the older path that writes them after the answer.
#include <limits>
#include <mutex>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_hash.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kChannel = "期初余额";
// Temporary ids count up from here, passing over positive ids already in the slot, and stop at the
// int32_t limit of 2147483647.
constexpr int64_t kFirstTempId = 1000000000;
// Three leading fields (account id, a code used in the logs, serial number) and twelve amounts in
// f[3] to f[14]. A shorter item must be skipped before balanceDataText, which reads up to f[14]
// without a check of its own.
constexpr size_t kBalanceFields = 15;
// Written to the store on the next save (the store knows such rows by serial number, and
// their ids change here).
constexpr uint16_t kStagedFlags = cdf_ServerChanged;


// Gives -1 when the slot has no such column, so callers test the sign before casting to size_t for
// an array index.
int32_t balanceStageClientExtIndex(const TCashSceneData& slot, std::string_view name) {
  for (size_t i = 0; i < slot.FClientExtName.size(); ++i)
    if (slot.FClientExtName[i] == name) return int32_t(i);
  return -1;
}

// Text that does not parse gives 0, which the row loops below treat as "no serial number" and
// skip.
uint64_t serialOf(const std::string& text) {
  uint64_t v = 0;
  return TextToUInt64(text, v) ? v : 0;
}

// "code_id:" id "|E" sn, then "|d1:" ... "|f4:" for the non-zero values as handed in; "" when
// every value is zero.
std::string balanceDataText(const std::vector<std::string>& f, int32_t codeId, uint64_t sn) {
  // Twelve amounts fall into three groups of four: k / 4 picks the letter and k % 4 + 1 the digit.
  // With codeId 12, sn 345, f[3] = "100", f[8] = "-5" and zeros elsewhere, k = 0 gives "|d1:100"
  // and k = 5 gives "|e2:-5", so the result is "code_id:12|E345|d1:100|e2:-5".
  static const char kGroups[] = {'d', 'e', 'f'};
  std::string values;
  for (size_t k = 0; k < 12; ++k) {
    const std::string& v = f[3 + k];
    if (TextToInt64Def(TrimBlanks(v), 0) == 0) continue;
    values += "|";
    values += kGroups[k / 4];
    values += std::to_string(k % 4 + 1) + ":" + v;
  }
  if (values.empty()) return {};
  return "code_id:" + IntText(codeId) + "|E" + UIntText(sn) + values;
}

// The balance list of a staging: "~2" rows as 15 strings joined by "|", else the text's items.
std::vector<std::string> balanceItems(const std::string& text) {
  const std::string_view trimmed = TrimBlanks(text);
  if (!trimmed.starts_with("~2")) return splitPlainText(text, ',');
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> items;
  if (!beginNewATextToRows(std::string(trimmed), rows)) return items;
  // Rows are joined back into the shape of the plain list, so the staging loop can split both
  // forms in the same way.
  for (const std::vector<std::string>& row : rows) {
    std::string item;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) item += '|';
      item += row[i];
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The update key before the first "," (the whole text without one) and the pairs after it.
void splitServerResult(const std::string& text, std::string& key, std::string& pairs) {
  // For example "77,345|9001,346|9002" gives the key "77" and the pairs "345|9001,346|9002"; "77"
  // alone gives empty pairs.
  const size_t comma = text.find(',');
  key = comma == std::string::npos ? text : text.substr(0, comma);
  pairs = comma == std::string::npos ? std::string() : text.substr(comma + 1);
}

// The id and serial dictionaries, and the look-ups of "code_id" and "code_sn" from every row
// that carries them (the first row of a value wins).
void reindexBalanceSlot(TCashSceneData& slot) {
  slot.rebuildIdIndex();
  slot.clearValueIndexes();
  for (const char* name : {"code_id", "code_sn"}) {
    const int32_t column = balanceStageClientExtIndex(slot, name);
    if (column < 0) continue;
    // The dictionary maps the hash of a value to a position in FDataList, so it has to be rebuilt
    // after rows are appended or the list is replaced.
    auto& dict = slot.FDictClientExt[size_t(column)];
    for (size_t i = 0; i < slot.FDataList.size(); ++i) {
      const std::string& text = slot.FDataList[i].strValue.fetch_client_ext[size_t(column)];
      if (!text.empty()) dict.try_emplace(getStrHash64(text), int32_t(i));
    }
  }
}

}  // namespace

// Fills a row that is either reused or newly appended. The caller holds slot.FLock and runs
// reindexBalanceSlot once its loop is done, because the id, the serial number and both look-up
// columns may change here.
void TCashDataViews::writeBalanceRow(TCashSceneData& slot, TCashDataNode& row, int32_t id, uint64_t sn,
                                     int32_t codeId, const std::string& data) {
  row.d.base.id = id;
  row.d.base.sn = sn;
  slot.noteKeysChanged();
  const int32_t idColumn = balanceStageClientExtIndex(slot, "code_id"), snColumn = balanceStageClientExtIndex(slot, "code_sn");
  if (idColumn >= 0) slot.setRowClientExt(row, idColumn, IntText(codeId), 0);
  if (snColumn >= 0) slot.setRowClientExt(row, snColumn, UIntText(sn), 0);
  row.d.data.init();
  row.setData(data);
  // Assigned rather than OR-ed: this clears the cdf_ServerDropped that staging put on the row,
  // which makes a reused row live again.
  row.d.base.flag = kStagedFlags;
}

// Marks all present rows as dropped, then revives or appends one for each usable posted item;
// accounts the text leaves out stay dropped. A staging is ended by one call of
// applyAcBeginBalanceServerIds or discardAcBeginBalanceStage, since FPending counts those still
// open.
void TCashDataViews::stageAcBeginBalance(const std::string& infoBody) {
  TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_beginbalance);
  std::lock_guard lock(slot.FLock);
  TBalanceStageState& stage = FBalanceStage;
  // The copy is taken only when no staging is open. A second one would otherwise save rows the
  // first has already altered, and a refusal could not get back to the state before both. It must
  // also come before the loop below, which overwrites the flags.
  if (stage.FPending == 0) {
    stage.FHeld = true;
    stage.FShop = slot.FShop_id;
    stage.FYear = slot.FYear;
    stage.FUpdateKey = slot.FUpdateKey;
    stage.FRows = slot.FDataList;
  }
  ++stage.FPending;

  const int32_t idColumn = balanceStageClientExtIndex(slot, "code_id"), snColumn = balanceStageClientExtIndex(slot, "code_sn");
  std::unordered_set<int64_t> used;
  for (size_t i = 0; i < slot.FDataList.size(); ++i) {
    TCashDataNode& row = slot.FDataList[i];
    if (row.d.base.id > 0) used.insert(row.d.base.id);
    WriteLog("期初缓存清空 i=" + IntText(int64_t(i)) + " id=" + IntText(row.d.base.id) + " sn=" + UIntText(row.d.base.sn) +
                 " code=" + (idColumn >= 0 ? row.strValue.fetch_client_ext[size_t(idColumn)] : std::string()),
             kChannel, 2);
    // The row stays in the list, so a posted item with the same serial number can find it again
    // and reuse it.
    row.d.base.flag = cdf_ServerDropped;
  }

  const std::vector<std::string> items = balanceItems(infoBody);
  // Kept in 64 bits so that stepping past the largest int32_t does not overflow and the range test
  // below can see it.
  int64_t nextId = kFirstTempId;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    const std::vector<std::string> f = splitPlainText(item, '|');
    if (f.size() < kBalanceFields) {
      WriteLog("期初缓存跳过 字段不足 raw=" + LogData(item), kChannel, 2);
      continue;
    }
    const int32_t codeId = TextToInt32Def(f[0], 0);
    const uint64_t sn = serialOf(f[2]);
    // The serial number is what later ties the server's answer to the row, so an item without one
    // could never be given its real id.
    if (codeId <= 0 || sn == 0) {
      WriteLog("期初缓存跳过 无科目 code=" + f[1] + " id=" + IntText(codeId) + " sn=" + UIntText(sn), kChannel, 2);
      continue;
    }
    const std::string data = balanceDataText(f, codeId, sn);
    // An account whose amounts are all zero gets no row; if it had one, that row stays dropped
    // from the loop above.
    if (data.empty()) {
      WriteLog("期初缓存跳过 金额全0 code=" + f[1], kChannel, 2);
      continue;
    }
    while (used.count(nextId)) ++nextId;
    if (nextId > std::numeric_limits<int32_t>::max()) {
      WriteLog("期初缓存跳过 临时ID用尽 code=" + f[1], kChannel, 2);
      continue;
    }
    const int32_t tempId = int32_t(nextId);
    // Takes the id and steps on. If rows already hold 1000000000 and 1000000002, the first item
    // gets 1000000001 and the next one 1000000003.
    used.insert(nextId++);
    const std::string snText = UIntText(sn);
    // The rows themselves are scanned, dropped ones included, because the look-ups are not rebuilt
    // until the loop ends. A serial number that is posted twice therefore lands on the same row,
    // and the later item wins.
    TCashDataNode* row = nullptr;
    if (snColumn >= 0)
      for (TCashDataNode& r : slot.FDataList)
        if (r.strValue.fetch_client_ext[size_t(snColumn)] == snText) {
          row = &r;
          break;
        }
    if (!row) row = &slot.appendRow(tempId);
    writeBalanceRow(slot, *row, tempId, sn, codeId, data);
    WriteLog("期初缓存先写入 code=" + f[1] + " codeId=" + IntText(codeId) + " sn=" + snText + " tempId=" + IntText(tempId) +
                 " json=" + LogData(data),
             kChannel, 2);
  }
  reindexBalanceSlot(slot);
  slot.clearBuiness();
  slot.markChanged();
  // The count is of items read from the text, including those skipped above.
  WriteLog("期初缓存先写入完成 rows=" + IntText(int64_t(items.size())), kChannel, 2);
}

void TCashDataViews::applyAcBeginBalanceServerIds(const std::string& serverResult) {
  TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_beginbalance);
  std::lock_guard lock(slot.FLock);
  // The server has this save: the slot is not put back to what it was before.
  TBalanceStageState& stage = FBalanceStage;
  // The guard keeps the count at zero when an answer comes with no staging open.
  if (stage.FPending > 0) --stage.FPending;
  // This happens before the reply is parsed, so a reply without pairs also ends the staging. With
  // the copy gone, a later refusal of another open staging leaves the rows as they are.
  stage.FHeld = false;
  stage.FRows.clear();

  std::string key, pairs;
  splitServerResult(serverResult, key, pairs);
  if (pairs.empty() || pairs.find('|') == std::string::npos) {
    WriteLog("期初缓存换ID 回包没有 sn|id，保留临时ID res=" + utf8Copy(serverResult, 0, 200), kChannel, 2);
    return;
  }
  if (!key.empty()) {
    uint64_t v = 0;
    // A key that does not parse leaves the present FUpdateKey in place.
    if (TextToUInt64(key, v)) slot.FUpdateKey = v;
  }
  const int32_t idColumn = balanceStageClientExtIndex(slot, "code_id"), snColumn = balanceStageClientExtIndex(slot, "code_sn");
  for (const std::string& pair : splitPlainText(pairs, ',')) {
    if (pair.empty()) continue;
    const std::vector<std::string> parts = splitPlainText(pair, '|');
    if (parts.size() < 2) continue;
    const uint64_t sn = serialOf(parts[0]);
    const int32_t newId = TextToInt32Def(parts[1], 0);
    if (sn == 0 || newId <= 0) {
      WriteLog("期初缓存换ID 跳过 raw=" + pair, kChannel, 2);
      continue;
    }
    const std::string snText = UIntText(sn);
    // Unlike in staging, dropped rows are passed over: an id from the server must not go to a row
    // the posted text left out.
    TCashDataNode* row = nullptr;
    if (snColumn >= 0)
      for (TCashDataNode& r : slot.FDataList)
        if (!(r.d.base.flag & cdf_ServerDropped) && r.strValue.fetch_client_ext[size_t(snColumn)] == snText) {
          row = &r;
          break;
        }
    if (!row) {
      WriteLog("期初缓存换ID 找不到科目 sn=" + snText + " newId=" + IntText(newId), kChannel, 2);
      continue;
    }
    const int32_t oldId = row->d.base.id;
    row->d.base.id = newId;
    row->d.base.sn = sn;
    slot.noteKeysChanged();
    row->d.base.flag |= kStagedFlags;
    WriteLog("期初缓存换ID codeId=" + (idColumn >= 0 ? row->strValue.fetch_client_ext[size_t(idColumn)] : std::string()) +
                 " sn=" + snText + " oldId=" + IntText(oldId) + " newId=" + IntText(newId),
             kChannel, 2);
  }
  // Only ids and serial numbers were written here; row positions and the "code_id" and "code_sn"
  // texts are unchanged, so their look-ups need no rebuild.
  slot.rebuildIdIndex();
  slot.markChanged();
}

void TCashDataViews::discardAcBeginBalanceStage() {
  TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_beginbalance);
  std::lock_guard lock(slot.FLock);
  TBalanceStageState& stage = FBalanceStage;
  if (stage.FPending == 0) return;
  // Another staging still waits for its answer: it holds the rows the server may yet take.
  if (--stage.FPending > 0 || !stage.FHeld) return;
  stage.FHeld = false;
  // Moved out before the book and year are compared, so the copy is released even when it no
  // longer fits the slot.
  std::vector<TCashDataNode> rows = std::move(stage.FRows);
  stage.FRows.clear();
  // The copy belongs to the book and year it was taken from.
  if (slot.FShop_id != stage.FShop || slot.FYear != stage.FYear) return;
  // Live rows are marked for the next save, so that the store gets the restored values in case it
  // was written while the staging was open. Rows already dropped in the copy keep their flags.
  for (TCashDataNode& row : rows)
    if (!(row.d.base.flag & cdf_ServerDropped)) row.d.base.flag |= kStagedFlags;
  slot.FDataList = std::move(rows);
  slot.noteKeysChanged();
  slot.FUpdateKey = stage.FUpdateKey;
  // The list was replaced as a whole, so the positions held by the look-ups no longer apply.
  reindexBalanceSlot(slot);
  slot.clearBuiness();
  slot.markChanged();
  WriteLog("期初缓存还原 rows=" + IntText(int64_t(slot.FDataList.size())), kChannel, 2);
}

// Pairs the posted items with the reply by serial number. With an item "12|1001|345|..." after
// "&info=" and the reply "77,345|9001", the row for serial 345 gets id 9001 and the update key
// becomes 77. FBalanceStage is not touched on this path.
void TCashDataViews::saveAcBalance(const std::string& value, const std::string& serverRsult) {
  std::string key, pairs;
  splitServerResult(serverRsult, key, pairs);
  std::vector<std::pair<uint64_t, int32_t>> answer;
  for (const std::string& pair : splitPlainText(pairs, ',')) {
    const std::vector<std::string> parts = splitPlainText(pair, '|');
    const uint64_t sn = parts.empty() ? 0 : serialOf(parts[0]);
    const int32_t id = parts.size() < 2 ? 0 : TextToInt32Def(parts[1], 0);
    WriteLog("serverInfo[" + IntText(int64_t(answer.size())) + "]  sn=" + UIntText(sn) + "  id=" + IntText(id), kChannel, 2);
    // A malformed pair is kept with zeros and matches nothing, because items with serial 0 and
    // answers without a positive id are both skipped below.
    answer.emplace_back(sn, id);
  }
  // The list runs from just after the six characters of the marker to the end of the text; without
  // the marker there are no items.
  const size_t at = value.find("&info=");
  const std::vector<std::string> items =
      splitPlainText(at == std::string::npos ? std::string_view() : std::string_view(value).substr(at + 6), ',');

  TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_beginbalance);
  std::lock_guard lock(slot.FLock);
  // Only the rows the reply answers are rewritten: a reply that answers some rows (the new
  // ones, say) must not drop the others from the cache, so no row is cleared beforehand.
  const int32_t snColumn = balanceStageClientExtIndex(slot, "code_sn");
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    const std::string index = IntText(int64_t(i));
    WriteLog("arr[" + index + "]=" + LogData(item), kChannel, 2);
    const std::vector<std::string> f = splitPlainText(item, '|');
    if (f.size() < kBalanceFields) continue;
    const int32_t codeId = TextToInt32Def(f[0], 0);
    if (codeId <= 0) continue;
    const uint64_t sn = serialOf(f[2]);
    WriteLog("arr[" + index + "]  ac_code_id=" + IntText(codeId) + "  ac_code_sn=" + UIntText(sn), kChannel, 2);
    if (sn == 0) continue;
    int32_t serverId = 0;
    // The first pair with this serial number decides, even if a later one repeats it.
    for (const auto& [pairSn, pairId] : answer)
      if (pairSn == sn) {
        serverId = pairId;
        break;
      }
    if (serverId <= 0) continue;
    WriteLog("arr[" + index + "]=" + LogData(item) + "  id=" + IntText(serverId), kChannel, 2);
    const std::string data = balanceDataText(f, codeId, sn);
    // All amounts zero: an existing row for the account is left as it was, whereas staging would
    // leave it dropped.
    if (data.empty()) continue;
    const std::string snText = UIntText(sn);
    if (TCashDataNode* row = snColumn < 0 ? nullptr : slot.getCashIndexByClientExt(snColumn, snText, false)) {
      writeBalanceRow(slot, *row, serverId, sn, codeId, data);
      WriteLog("更新缓存数据（原数据上修改）old id=" + IntText(row->d.base.id) + "  sn=" + UIntText(row->d.base.sn) +
                   "  ==>> id=" + IntText(serverId) + "  sn=" + snText,
               kChannel, 2);
    } else {
      TCashDataNode& added = slot.appendRow(serverId);
      writeBalanceRow(slot, added, serverId, sn, codeId, data);
      WriteLog("更新缓存数据（新增) id=" + IntText(serverId) + "  sn=" + snText, kChannel, 2);
    }
  }
  slot.FUpdateKey = serialOf(key);
  reindexBalanceSlot(slot);
  slot.clearBuiness();
  slot.markChanged();
}
