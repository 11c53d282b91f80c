// Browse lists of a month's vouchers, the voucher draft, the cache side of a saved voucher,
// whether a voucher may be deleted, and the last voucher viewed.
#include <algorithm>
#include <set>

#include "cache/cash_engine.h"
#include "cache/disk/disk_fileops.h"
#include "cache/scene_store.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_fields.h"

namespace {

// Builds and reads the ordered id lists used to browse a month's vouchers, and keeps the draft of
// an unsaved voucher. setDocumantBuiness copies the month's rows under the slot's lock, sorts them
// and stores comma-separated lists; the getters parse that stored text, so they show the last
// rebuild. documentSaveDataInCashDone refreshes a saved row's index fields and then rebuilds its
// month. The draft lives in the first row of its own slot and is written to disk at each save and
// clear. A short label kept apart from it can still describe a draft whose file cannot be read.
constexpr const char* kFillChannel = "document_fill";
constexpr const char* kDraftChannel = "凭证草稿排除";

bool validMonth(int32_t m) { return m >= 1 && m <= 12; }

// The sort keys of one voucher, copied out of its row so that sorting and joining need no lock.
struct TDocumentBrowseItem {
  int32_t id = 0;
  int32_t pzzid = 0;
  int32_t docNo = 0;
  int32_t docType = 0;
  int32_t status = 0;
  std::string timeWrite;
  int32_t bizSort = 0;
};

// A void voucher, status 6, does not count as removed: it stays in the lists that show void ones.
bool docRowRemoved(const TCashDataNode& row) { return docRowGone(row) || row.d.base.is_stop == 1; }

// Takes each value from the row's index fields first and falls back on the body when the index has
// none.
TDocumentBrowseItem browseItem(const TCashDataNode& row) {
  const std::string& body = row.strValue.data_json;
  const std::vector<std::string> info = docIndexInfo(row);
  TDocumentBrowseItem it;
  it.id = row.d.base.id;
  it.pzzid = docRowPzz(row);
  it.docNo = docExtInt(row, 2);
  if (it.docNo <= 0) it.docNo = rowFieldInt(body, "hd", 0);
  // The "hdc" number is used only for a body that isVoucherNewAText accepts, and only when neither
  // the index nor "hd" gave one.
  if (it.docNo <= 0 && isVoucherNewAText(body)) it.docNo = rowFieldInt(body, "hdc", 0);
  if (info.size() > 4) it.docType = TextToInt32Def(TrimBlanks(info[4]), 0);
  if (it.docType <= 0) it.docType = rowFieldInt(body, "ht", 0);
  // Brought down to 0 or 1, which lets businessBefore decide by testing one side for 1.
  if (it.docType != 1) it.docType = 0;
  it.status = docExtInt(row, 3);
  it.timeWrite = docRowWriteDateText(row);
  it.bizSort = rowFieldInt(body, "binuess_sort", 0);
  return it;
}

// Transfer vouchers last; the others by write time, word, number and id.
bool businessBefore(const TDocumentBrowseItem& a, const TDocumentBrowseItem& b) {
  // The types differ and are only 0 or 1, so a comes first exactly when b is the transfer voucher.
  if (a.docType != b.docType) return b.docType == 1;
  if (a.docType == 1) return a.id != b.id ? a.id < b.id : a.bizSort < b.bizSort;
  // Write times are compared as text, not parsed into dates.
  if (a.timeWrite != b.timeWrite) return a.timeWrite < b.timeWrite;
  if (a.pzzid != b.pzzid) return a.pzzid < b.pzzid;
  if (a.docNo != b.docNo) return a.docNo < b.docNo;
  return a.id < b.id;
}

// The order inside one word's list. Type and write time play no part, so a transfer voucher stands
// at its number here and not at the end.
bool numberBefore(const TDocumentBrowseItem& a, const TDocumentBrowseItem& b) {
  return a.docNo != b.docNo ? a.docNo < b.docNo : a.id < b.id;
}

// Keeps the order given. Ids 5, 8 and 9 with 8 void give "5,8,9", or "5,9" without void ones.
std::string joinIds(const std::vector<TDocumentBrowseItem>& items, bool withVoid, char sep = ',') {
  std::string out;
  for (const TDocumentBrowseItem& it : items) {
    if (!withVoid && it.status == 6) continue;
    if (!out.empty()) out += sep;
    out += IntText(it.id);
  }
  return out;
}

// Blank, unreadable and non-positive entries drop out: "3,,x,7" gives 3 and 7.
std::vector<int32_t> positiveIds(const std::string& csv) {
  std::vector<int32_t> out;
  for (const std::string& item : splitSkipQuoted(csv, ",", false)) {
    const int32_t v = TextToInt32Def(TrimBlanks(item), 0);
    if (v > 0) out.push_back(v);
  }
  return out;
}

// The draft is what a killed program leaves of the voucher being typed: it goes to its store
// as it is written, not with the next periodic save. The slot's lock is held, so no reader sees
// a draft that is not on disk yet. A store backing off after a failure, or a slot of another
// book than the open one (a switch is under way), is left to the periodic save.
void writeDraftThrough(TCashData& engine, TCashSceneData& slot) {
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return;
  const int32_t shop = engine.FShopID.load();
  const uint16_t year = engine.FYear.load();
  int32_t tierShop = 0;
  uint16_t tierYear = 0;
  // The scene may be stored under a shop and year other than the open book's; the slot is compared
  // with that pair, not with the book's own.
  cashSceneTier(slot.FSceneIndex, shop, year, tierShop, tierYear);
  if (slot.FShop_id != tierShop || slot.FYear != tierYear || TickCount64() < slot.FSaveRetryTick) return;
  try {
    // A failure here is logged and not passed on. The draft is still in the slot, which the caller
    // has marked changed.
    D05ForceFolder(folder);
  } catch (const std::exception& e) {
    WriteLog(std::string("D05 cache folder failed: ") + e.what() + " " + folder, kDraftChannel, 2);
    return;
  }
  const TCashDiskWriteResult r =
      cashSaveSlotStore(slot, folder + cashSceneFileKey(shop, year, slot.FSceneIndex) + ".cdd", slot.FShop_id, slot.FYear);
  if (!r.ok) WriteLog("TCashData.saveDocumentDraft not on disk: " + r.message, kDraftChannel, 2);
}

// Takes a saving mark off the front of a draft: the serial it names, 0 when there is none.
uint64_t takeDraftSavingMark(std::string& draft) {
  // The form is the mark, digits, a bar and then the draft: after the mark, "4512|body" gives 4512
  // and leaves "body".
  const size_t mark = std::char_traits<char>::length(kDraftSavingMark);
  if (draft.compare(0, mark, kDraftSavingMark) != 0) return 0;
  const size_t bar = draft.find('|', mark);
  if (bar == std::string::npos) return 0;
  const std::string digits = draft.substr(mark, bar - mark);
  // A malformed mark leaves the text untouched, so it is read as an ordinary draft.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const uint64_t sn = uint64_t(strToInt64Ex(digits, 0));
  draft.erase(0, bar + 1);
  return sn;
}

}  // namespace

// ---- browse lists ----

void TCashDataViews::setDocumantBuiness(uint8_t month) {
  // Rebuilds all the lists of one month: every voucher, those not void, the words in use, and the
  // same two id lists for each word. It takes the slot's lock itself.
  if (!validMonth(month)) return;
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return;
  std::vector<TDocumentBrowseItem> items;
  std::set<int32_t> words;
  {
    // Covers only the copying. Sorting and storing the lists go on without it.
    std::lock_guard lock(slot->FLock);
    for (const TCashDataNode& row : slot->FDataList) {
      if (docRowRemoved(row) || docRowMonth(row) != month) continue;
      items.push_back(browseItem(row));
      if (items.back().pzzid > 0) words.insert(items.back().pzzid);
    }
  }
  std::stable_sort(items.begin(), items.end(), businessBefore);
  const std::string m = IntText(month);
  std::string oldWords;
  // Read before the new word list overwrites it; the clean-up further down needs to know which
  // words the month had.
  getBuinessValue(cs_ac_document_main, "document_pzz_list_" + m, oldWords, false);
  setBuinessValue(slot, "document_id_list_" + m, joinIds(items, true));
  setBuinessValue(slot, "document_id_listnotvoid_" + m, joinIds(items, false));
  std::string wordList;
  for (int32_t p : words) wordList += (wordList.empty() ? "" : ",") + IntText(p);
  setBuinessValue(slot, "document_pzz_list_" + m, wordList);
  for (int32_t p : words) {
    std::vector<TDocumentBrowseItem> ofWord;
    for (const TDocumentBrowseItem& it : items)
      if (it.pzzid == p) ofWord.push_back(it);
    // A word's list runs by number, while the month's list above runs in business order.
    std::stable_sort(ofWord.begin(), ofWord.end(), numberBefore);
    setBuinessValue(slot, "document_id_list_" + m + "_" + IntText(p), joinIds(ofWord, true));
    setBuinessValue(slot, "document_id_listnotvoid_" + m + "_" + IntText(p), joinIds(ofWord, false));
  }
  // A word gone from the month must not keep browsing to vouchers that are gone.
  for (int32_t p : positiveIds(oldWords)) {
    if (words.count(p)) continue;
    setBuinessValue(slot, "document_id_list_" + m + "_" + IntText(p), "");
    setBuinessValue(slot, "document_id_listnotvoid_" + m + "_" + IntText(p), "");
  }
  // Results stored under "limitlist_" are dropped with each rebuild, so none outlives the lists as
  // they were.
  clearDocumentLimitListCache();
  WriteLog("setDocumantBuiness month=" + m + " all=" + IntText(int64_t(items.size())) + " pzz=" + wordList +
               " monthTail=" + IntText(items.empty() ? 0 : items.back().id),
           kFillChannel, 2);
}

// Removes every entry whose key begins with "limitlist_", whatever its month. It works under the
// value list's own lock, not the row lock.
void TCashDataViews::clearDocumentLimitListCache() {
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return;
  std::lock_guard lock(slot->FBuinessListLock);
  std::erase_if(slot->FBuinessList,
                [](const TCashDataBinuess& pair) { return pair.data.key.rfind("limitlist_", 0) == 0; });
}

// Puts the given ids in the month's browsing order. It takes the row lock itself, despite the
// name. Ids with no row in the slot drop out, void vouchers stay, and the separator given is used
// for both reading and writing.
std::string TCashDataViews::sortDocumentIdCsvByMonthOrderLocked(TCashSceneData* cid, const std::string& ids,
                                                                char sep) {
  if (!cid || ids.empty()) return ids;
  std::vector<TDocumentBrowseItem> items;
  {
    std::lock_guard lock(cid->FLock);
    for (const std::string& item : splitSkipQuoted(ids, std::string(1, sep), false)) {
      const int32_t id = TextToInt32Def(TrimBlanks(item), 0);
      if (id <= 0) continue;
      if (const TCashDataNode* row = cid->getCachIndex(id, false)) items.push_back(browseItem(*row));
    }
  }
  std::stable_sort(items.begin(), items.end(), businessBefore);
  return joinIds(items, true, sep);
}

// Reads a list setDocumantBuiness stored; the key must be built the same way there. Month 3 and
// word 12 give "document_id_list_3_12"; a word of 0 or less means the whole month.
std::string TCashDataViews::getDocumentBrowseIdList(uint8_t month, int32_t pzzid, bool seeVoid) {
  if (!validMonth(month)) return {};
  std::string key = (seeVoid ? "document_id_list_" : "document_id_listnotvoid_") + IntText(month);
  if (pzzid > 0) key += "_" + IntText(pzzid);
  std::string value;
  getBuinessValue(cs_ac_document_main, key, value, false);
  return value;
}

std::string TCashDataViews::getMonthPzzIdList(uint8_t month) {
  if (!validMonth(month)) return {};
  std::string value;
  getBuinessValue(cs_ac_document_main, "document_pzz_list_" + IntText(month), value, false);
  return value;
}

int32_t TCashDataViews::getMonthPzzCount(uint8_t month) {
  return int32_t(positiveIds(getMonthPzzIdList(month)).size());
}

// The one escaped label fills all three text fields. A month without words gives "[]".
std::string TCashDataViews::getMonthPzzComboJson(uint8_t month) {
  std::string items;
  for (int32_t p : positiveIds(getMonthPzzIdList(month))) {
    const std::string t = jsonEscapeText(docWordText(FEngine, p, true));
    if (!items.empty()) items += ",";
    items += "{\"id\":" + IntText(p) + ",\"pzz\":\"" + t + "\",\"name\":\"" + t + "\",\"text\":\"" + t + "\"}";
  }
  return "[" + items + "]";
}

std::string TCashDataViews::getMonthPzzNameCsv(uint8_t month) {
  std::string out;
  for (int32_t p : positiveIds(getMonthPzzIdList(month))) {
    const std::string t = docWordText(FEngine, p, true);
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

// "4,9,12" gives 12, and text without a comma is read as one id. A trailing comma leaves an empty
// last item, which gives 0.
int32_t TCashDataViews::getLastIdFromCsv(const std::string& csv) {
  if (csv.empty()) return 0;
  const size_t at = csv.rfind(',');
  return TextToInt32Def(TrimBlanks(std::string_view(csv).substr(at == std::string::npos ? 0 : at + 1)), 0);
}

// Compares whole numbers, so "12,30" does not contain 3 as a text search would find.
bool TCashDataViews::csvHasId(const std::string& csv, int32_t id) {
  if (id <= 0 || csv.empty()) return false;
  for (const std::string& item : splitSkipQuoted(csv, ",", false))
    if (TextToInt32Def(TrimBlanks(item), 0) == id) return true;
  return false;
}

// Where browsing goes from a voucher: to the next, or from the last one to the previous. In
// "4,9,12", 9 gives 12 and 12 gives 9. An id not in the list gives the last one, 12, and a list
// holding only the id gives 0.
int32_t TCashDataViews::csvNeighborId(const std::string& csv, int32_t id) {
  if (id <= 0 || csv.empty()) return 0;
  std::vector<int32_t> items;
  for (const std::string& item : splitSkipQuoted(csv, ",", false)) items.push_back(TextToInt32Def(TrimBlanks(item), 0));
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] != id) continue;
    if (i + 1 < items.size()) return items[i + 1];
    return i > 0 ? items[i - 1] : 0;
  }
  return items.back();
}

// The last in business order, which need not be the highest id: transfer vouchers stand at the
// end.
int32_t TCashDataViews::getLastDocumentIdOfMonth(uint8_t month, bool seeVoid) {
  return getLastIdFromCsv(getDocumentBrowseIdList(month, 0, seeVoid));
}

// ---- last viewed ----

void TCashDataViews::rememberLastViewDocument(int32_t id) {
  // Resets only the overall key; what was remembered for each month and word stays.
  if (id <= 0) {
    FEngine.UserSetValue("lastViewDocumentKey", int32_t(0));
    return;
  }
  // Stored before the row is looked up, so an id with no local row is still remembered here. The
  // entry by month and word below needs the row.
  FEngine.UserSetValue("lastViewDocumentKey", id);
  const TCashDataNode row = FEngine.getCashIndexExByID(cs_ac_document_main, id, true);
  // A returned row with another id means that the voucher was not found.
  if (row.d.base.id != id) return;
  const int32_t month = docRowMonth(row);
  const int32_t pzz = docRowPzz(row);
  int32_t year = rowFieldInt(row.strValue.data_json, "ha", 0);
  if (year <= 0) year = FEngine.UserInteger("cur_year");
  // Year 2024, month 3 and word 12 give "lastviewdocument_2024_3_12". getLastViewDocumentOfPzz
  // builds the same key, so the two must change together.
  if (validMonth(month) && pzz > 0)
    FEngine.UserSetValue("lastviewdocument_" + IntText(year) + "_" + IntText(month) + "_" + IntText(pzz), std::to_string(id));
}

int32_t TCashDataViews::getLastViewDocumentOfPzz(uint16_t year, uint8_t month, int32_t pzzid) {
  if (!validMonth(month) || pzzid <= 0) return 0;
  return FEngine.UserInteger("lastviewdocument_" + IntText(year) + "_" + IntText(month) + "_" + IntText(pzzid));
}

// Tests whether a remembered voucher may still be opened under the current choices. A month, year
// or word of 0 means no restriction, and a row that carries no year passes the year test.
bool TCashDataViews::documentBrowseMemoryValid(int32_t id, uint16_t year, uint8_t month, int32_t pzzid,
                                               bool seeVoid) {
  if (id <= 0) return false;
  const TCashDataNode row = FEngine.getCashIndexExByID(cs_ac_document_main, id, true);
  if (row.d.base.id != id || docRowRemoved(row)) return false;
  const int32_t rowYear = rowFieldInt(row.strValue.data_json, "ha", 0);
  return (month == 0 || docRowMonth(row) == month) && (year == 0 || rowYear == 0 || rowYear == year) &&
         (pzzid <= 0 || docRowPzz(row) == pzzid) && (seeVoid || docExtInt(row, 3) != 6);
}

// ---- saved vouchers ----

void TCashDataViews::replaceDocumentBody(int32_t docID, const std::string& body) {
  // Changes only a row already present, and an empty body never wipes one. The browse lists are
  // not rebuilt here; documentSaveDataInCashDone does that from the new body.
  if (docID <= 0 || body.empty()) return;
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return;
  std::lock_guard lock(slot->FLock);
  if (TCashDataNode* row = slot->getCachIndex(docID, false)) {
    row->setData(body);
    slot->markChanged();
  }
}

void TCashDataViews::documentSaveDataInCashDone(int32_t docID) {
  // Brings a saved voucher's index fields into line with its body, then rebuilds the month's lists
  // from them. The body has to be in the row before this runs.
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return;
  int32_t month = 0;
  {
    std::lock_guard lock(slot->FLock);
    TCashDataNode* row = slot->getCachIndex(docID, false);
    if (!row) return;
    const std::string body = row->strValue.data_json;
    // Returns the first of the alternative keys that holds any text.
    auto first = [&](std::initializer_list<std::string_view> keys) {
      for (std::string_view key : keys) {
        std::string v = rowFieldText(body, key, "");
        if (!v.empty()) return v;
      }
      return std::string();
    };
    std::string status = first({"hu", "status"});
    // A missing, unreadable or non-positive status is stored as 1.
    if (TextToInt32Def(TrimBlanks(status), 0) <= 0) status = "1";
    std::string info;
    // The order is fixed, because readers go by position: "ht" lands at 4, where browseItem looks
    // for the type, and "hx" at 5, which getDocumentDeleteOption tests. A missing value leaves an
    // empty part, so the others do not shift.
    for (const char* key : {"he", "hf", "hg", "hp", "ht", "hx", "jx"})
      info += (std::string_view(key) == "he" ? "" : ",") + rowFieldText(body, key, "");
    // Stored by position: month 0, word 1, number 2, status 3, info 4. browseItem reads the number
    // from 2 and the status from 3.
    const std::string values[5] = {first({"hb", "month"}), first({"hc", "document_pzzid"}),
                                   first({"hd", "document_no", "hdc"}), status, info};
    for (int32_t i = 0; i < 5; ++i) slot->setRowClientExt(*row, i, values[i], 0);
    WriteLog("documentSaveDataInCashDone id=" + IntText(docID) + " hd=" + values[2] + " hu=" + values[3] +
                 " month=" + values[0] + " pzz=" + values[1],
             kFillChannel, 2);
    slot->markChanged();
    month = TextToInt32Def(TrimBlanks(values[0]), 0);
  }
  // Reached with the lock released, since setDocumantBuiness takes the same one.
  if (!validMonth(month)) return;
  setDocumantBuiness(uint8_t(month));
  invalidateDocQueryMonth(FEngine.FYear.load(), uint8_t(month));
}

// 1 allows deletion and 0 refuses it. A missing row, any one of the flag bits tested, or a 1 in
// part 5 of the index info refuses; info with fewer than six parts does not.
uint8_t TCashDataViews::getDocumentDeleteOption(int32_t id) {
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  const TCashDataNode* row = slot->getCachIndex(id, false);
  if (!row || (row->d.base.flag & 0x4840) != 0) return 0;
  const std::vector<std::string> info = docIndexInfo(*row);
  return info.size() > 5 && TextToInt32Def(TrimBlanks(info[5]), 0) == 1 ? 0 : 1;
}

// ---- the draft ----

namespace {

// The label is a user value, not part of the draft's store, so it can still be read when the draft
// cannot.
constexpr const char* kDraftLabelKey = "voucher_draft_label";

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + IntText(v); }

// Padded to two digits, as in "2024-03-05 09:07".
std::string minuteNowText() {
  const TDateTimeParts t = DecodeDateTime(NowDateTime());
  return IntText(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " + twoDigits(t.hour) + ":" +
         twoDigits(t.minute);
}

}  // namespace

void TCashDataViews::saveDocumentDraft(const std::string& value) {
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_docment_draft);
  if (!slot) return;
  {
    std::lock_guard lock(slot->FLock);
    // The slot works with one row, made for the first draft and reused after that. A new row means
    // the keys and the id index must be brought up to date.
    if (slot->FDataList.empty()) {
      TCashDataNode& fresh = slot->appendRow(1);
      fresh.d.base.sn = 1;
      slot->noteKeysChanged();
      slot->rebuildIdIndex();
    }
    TCashDataNode& row = slot->FDataList.front();
    slot->setRowClientExt(row, 0, value, 0);
    // Marks the text as a live draft; getDocumentDraft returns nothing unless this field is "1".
    slot->setRowClientExt(row, 1, "1", 0);
    WriteLog("TCashData.saveDocumentDraft   value=" + LogData(value), kDraftChannel, 2);
    row.d.base.flag = 0x04;
    slot->markChanged();
    writeDraftThrough(FEngine, *slot);
  }
  // Three parts separated by bars: the draft's "hc", its "hf" and the minute it was typed.
  // takeUnreadDraftNote splits them in this order.
  noteDraftLabel(getPackValue(value, "hc", "") + "|" + getPackValue(value, "hf", "") + "|" + minuteNowText());
}

void TCashDataViews::noteDraftLabel(const std::string& label) {
  // Written only when it differs. As the time goes down to the minute, repeated saves of one
  // voucher within a minute store the label once.
  if (FEngine.UserValue(kDraftLabelKey) != label) FEngine.UserSetValue(kDraftLabelKey, label);
}

void TCashDataViews::clearDocumentDraft() {
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_docment_draft);
  if (!slot) return;
  {
    std::lock_guard lock(slot->FLock);
    // With no row there has been no draft in this slot, so nothing is written and the label is
    // left as it is.
    if (slot->FDataList.empty()) return;
    TCashDataNode& row = slot->FDataList.front();
    // The row itself stays for the next draft; only its text and its live mark are blanked.
    slot->setRowClientExt(row, 0, "", 0);
    slot->setRowClientExt(row, 1, "", 0);
    WriteLog("TCashData.clearDocumentDraft", kDraftChannel, 2);
    slot->noteKeysChanged();
    // The lookup tables are emptied along with the text, so none of them still leads to the
    // cleared draft.
    slot->FDictID.clear();
    slot->FDictSn.clear();
    slot->FDictText.clear();
    slot->FDictCode.clear();
    for (auto& dict : slot->FDictExt) dict.clear();
    for (auto& dict : slot->FDictClientExt) dict.clear();
    row.d.base.flag = 0x844;
    slot->markChanged();
    // Cleared once its voucher is on disk or dropped: a draft left on disk would be offered after
    // a kill and could be saved a second time.
    writeDraftThrough(FEngine, *slot);
  }
  // Blanked with the draft, so that a later read failure is not described as the loss of this
  // voucher.
  noteDraftLabel("");
}

// Records that the draft's file could not be read and where it was kept, if it was moved. The user
// is told later, through takeUnreadDraftNote.
void TCashDataViews::documentDraftUnread(const std::string& keptAt) {
  // The label is read now: the next draft written replaces it.
  const std::string label = FEngine.UserValue(kDraftLabelKey);
  WriteLog("TCashData.documentDraftUnread keptAt=" + keptAt + " label=" + LogData(label), kDraftChannel, 2);
  std::lock_guard lock(FDraftNoteLock);
  FDraftUnread = true;
  FDraftUnreadKeptAt = keptAt;
  FDraftUnreadLabel = label;
}

// Gives the message once: the flag is lowered as the fields are copied, and the next call returns
// empty text. The wording is put together after the lock is released, as it needs a lookup in
// another table.
std::string TCashDataViews::takeUnreadDraftNote() {
  std::string keptAt, label;
  {
    std::lock_guard lock(FDraftNoteLock);
    if (!FDraftUnread) return {};
    FDraftUnread = false;
    keptAt = FDraftUnreadKeptAt;
    label = FDraftUnreadLabel;
  }
  std::string what = "本机凭证草稿的文件";
  const size_t bar = label.find('|'), bar2 = bar == std::string::npos ? bar : label.find('|', bar + 1);
  // A label without two bars cannot be split, and the general wording above is kept.
  // "12|2024-03-05|2024-03-06 09:07" gives word id 12, the voucher's date and the time of typing.
  if (bar2 != std::string::npos) {
    const std::string wordId = label.substr(0, bar), date = label.substr(bar + 1, bar2 - bar - 1),
                      typed = label.substr(bar2 + 1);
    // A word id not found in the type table is left out of the message; the date and time still
    // appear.
    const std::string word = wordId.empty() ? std::string() : getKeyValue(cs_ac_document_type, "id", wordId, "text");
    std::string about = word.empty() ? std::string() : word + "字";
    if (!date.empty()) about += (about.empty() ? "" : "，") + std::string("日期") + date;
    if (!typed.empty()) about += (about.empty() ? "" : "，") + typed + "录入";
    what = "上次没有保存的凭证草稿" + (about.empty() ? std::string() : "（" + about + "）");
  }
  // An empty label means no draft was known of, so the text speaks only of a voucher that might
  // have been in the file.
  what += label.empty() ? "无法读取，其中若有没保存的凭证，已不能恢复" : "无法读取，没能恢复";
  return what + (keptAt.empty() ? "；它的文件留在原处" : "；它的文件已移到 " + keptAt);
}

// Goes through the full read, so a draft whose voucher is already stored counts as none.
bool TCashDataViews::haveDocumentDraft() { return !getDocumentDraft().empty(); }

std::string TCashDataViews::getDocumentDraft() {
  std::string body;
  {
    // The text is copied under the draft slot's lock, which is released before the voucher slot is
    // looked at.
    TCashSceneData* slot = FEngine.sceneSlot(cs_ac_docment_draft);
    if (!slot) return {};
    std::lock_guard lock(slot->FLock);
    if (slot->FDataList.empty()) return {};
    const TCashDataNode& row = slot->FDataList.front();
    body = row.strValue.fetch_client_ext[0];
    // No live mark, no text, or an empty "fenlu" list means there is nothing worth offering.
    if (row.strValue.fetch_client_ext[1] != "1" || body.empty() || body.find("fenlu:[]") != std::string::npos)
      return {};
  }
  // Strips the mark from the copy only; the stored row keeps it.
  const uint64_t saving = takeDraftSavingMark(body);
  if (saving == 0) return body;
  // The voucher row and the draft's clear are two writes to two stores: a kill between them
  // leaves both. The row holding the serial says which one the voucher got to.
  TCashSceneData* vouchers = FEngine.sceneSlot(cs_ac_document_main);
  // A voucher with this serial is stored, so the save got through and only the draft's clear was
  // lost. Offering the draft would invite a second copy.
  if (vouchers && vouchers->getCachIndexBySn(saving, true)) {
    WriteLog("TCashData.getDocumentDraft stored already sn=" + std::to_string(saving), kDraftChannel, 2);
    return {};
  }
  // The serial belongs to no stored voucher, so the save did not get that far and the draft is
  // offered again without its mark.
  return body;
}
