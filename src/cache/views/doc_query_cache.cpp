// The voucher query cache: entry lines of vouchers extracted month by month on the engine's
// worker, an account index over them, eviction of months not used lately, and the drops that
// keep it in step with changed vouchers.
#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/number_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kDocQueryCacheChannel = "凭证查询缓存";
// Row flag bits that take a voucher out of the query: docMonthsLiveIds and
// runExtractDocumentQueryFenluInLink pass over a row when at least one of the three is set.
constexpr uint16_t kDeadRowFlags = 0x0040 | 0x0800 | 0x1000;


// A value outside the 32-bit range becomes 0 instead of wrapping: 4294967301 would otherwise be
// cut to 5 and point at some other id.
int32_t fitInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : 0; }

// A closure that answers through a shared record.
struct TDocQueryAnswerFn {
  // Shared by all copies of the closure, so whichever copy is called first uses up the one answer.
  TDocQueryAnswerRef record;
  void operator()(const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) const {
    if (record) record->answer(rows, code, msg);
  }
};

}  // namespace

// ---- the shared answer record ----------------------------------------------------------------

void TDocQueryAnswer::answer(const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
  TGetCashDataPro callback;
  {
    std::lock_guard lock(FLock);
    if (FAnswered.exchange(true)) return;
    callback = std::move(FCallback);
    // A moved-from std::function holds an unspecified value, so it is emptied explicitly.
    FCallback = nullptr;
  }
  // Called after the lock is gone, so a callback that comes back to this record does not block on
  // FLock.
  if (callback) callback(rows, code, msg);
}

// Gives up the answer without calling anyone; FAnswered is set, so a later answer() returns at
// once.
void TDocQueryAnswer::release() {
  // Declared before the lock so that it is destroyed after it: whatever the callback captured is
  // then freed with FLock already released.
  TGetCashDataPro dropped;
  std::lock_guard lock(FLock);
  FAnswered = true;
  dropped = std::move(FCallback);
  FCallback = nullptr;
}

// A closure made by docQueryAnswerClosure gives back the record it carries instead of being
// wrapped in a second one. The once-only rule therefore holds however often a callback is turned
// into a record and back. An empty callback gives no record.
TDocQueryAnswerRef docQueryAnswerOf(const TGetCashDataPro& callback) {
  if (!callback) return nullptr;
  if (const TDocQueryAnswerFn* fn = callback.target<TDocQueryAnswerFn>()) return fn->record;
  return std::make_shared<TDocQueryAnswer>(callback);
}

TGetCashDataPro docQueryAnswerClosure(const TDocQueryAnswerRef& record) {
  if (!record) return nullptr;
  return TDocQueryAnswerFn{record};
}

// ---- keys and texts --------------------------------------------------------------------------

int32_t docRowMonth(const TCashDataNode& row) {
  // The row's own client text wins when it holds a month from 1 to 12; otherwise "hb" of the body
  // is read. That second value is returned unchecked, so callers test the range themselves.
  const int32_t m = TextToInt32Def(TrimBlanks(row.strValue.fetch_client_ext[0]), 0);
  return m >= 1 && m <= 12 ? m : rowFieldInt(row.strValue.data_json, "hb", 0);
}

// 2024 and 5 give 202405; the worker splits it again with / 100 and % 100.
int32_t docQueryYmKey(uint16_t year, uint8_t month) { return int32_t(year) * 100 + month; }

// Account and month in one number: account 12 in May 2024 gives 12202405. A year of four digits
// keeps the month part below 1000000, so two accounts cannot meet in one key. The product is taken
// in 64 bits because it exceeds 32 bits from account 2148 on.
int64_t docQueryCodeKey(int32_t codeId, uint16_t year, uint8_t month) {
  return int64_t(codeId) * 1000000 + int64_t(year) * 100 + month;
}

std::string docQueryNormalizeText(const std::string& text) {
  const std::string_view in = TrimBlanks(text);
  std::string out;
  out.reserve(in.size());
  bool lastBlank = false;
  size_t pos = 0;
  char32_t cp = 0;
  // Stops at the first place utf8Next cannot read; what follows there is left out of the result.
  while (pos < in.size() && utf8Next(in, pos, cp)) {
    // The full-width block lies exactly 0xFEE0 above ASCII "!" to "~": 0xFF21 becomes 0x41, "A".
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    else if (cp == 0x3000 || cp == U'\t') cp = U' ';
    if (cp == U' ') {
      if (lastBlank) continue;
      lastBlank = true;
    } else {
      lastBlank = false;
    }
    utf8Append(out, cp);
  }
  // Trimmed a second time, because wide blanks at the ends may only have become plain blanks in
  // the loop.
  return utf8LowerCase(TrimBlanks(out));
}

// ---- parsing entry lines ---------------------------------------------------------------------

void TCashDataViews::voucherDocFenluRows(const TVoucherNewADoc& doc, int32_t documentId,
                                         const std::function<int32_t(uint64_t sn)>& codeBySn,
                                         std::vector<TDocQueryFenluRow>& rows) {
  // Lines are appended; what rows already holds stays, and clearing is left to the caller.
  rows.reserve(rows.size() + doc.entry.size());
  for (size_t i = 0; i < doc.entry.size(); ++i) {
    const TVoucherNewAEntry& e = doc.entry[i];
    TDocQueryFenluRow& r = rows.emplace_back();
    r.document_id = documentId;
    r.fenlu_id = fitInt32(e.num[8]);
    // The position in the voucher, kept apart from sort_no, which comes from the entry's own
    // field.
    r.source_index = int32_t(i);
    r.sort_no = fitInt32(e.num[22]);
    r.tick_no = TrimmedText(e.txt[27]);
    r.code_text = TrimmedText(e.txt[2]);
    r.memo = TrimmedText(e.txt[6]);
    r.memo_norm = docQueryNormalizeText(r.memo);
    const TLinePosting posting = voucherLinePosting(e);
    // codeSn is set only when the entry has no usable account id, so the lookup runs just for
    // those lines.
    r.code_id = posting.codeSn ? codeBySn(posting.codeSn) : posting.codeId;
    r.ld = posting.ld;
    r.amount = posting.amount;
    for (const TVoucherNewAAux& a : e.aux)
      if (a.item > 0) r.aux.push_back(a);
  }
}

// Reads account, side and amount from the fixed positions of an entry. The client number is handed
// back unresolved in codeSn, so the caller decides how to look it up.
TCashDataViews::TLinePosting TCashDataViews::voucherLinePosting(const TVoucherNewAEntry& e) {
  TLinePosting p;
  p.codeId = fitInt32(e.num[17]);
  if (p.codeId <= 0 && e.num[35] > 0) p.codeSn = uint64_t(e.num[35]);
  // A value that does not fit a byte becomes 0; a plain cast would turn 257 into 1.
  p.ld = e.num[25] >= 0 && e.num[25] <= 255 ? uint8_t(e.num[25]) : 0;
  p.amount = e.num[9];
  return p;
}

// Reads either body form into rows, which is emptied first. False means the body could not be
// read; true with no rows means a voucher without lines. The worker depends on the difference: it
// lists the second as extracted and passes over the first.
bool TCashDataViews::parseDocumentFenluRows(const std::string& body, int32_t documentId,
                                            std::vector<TDocQueryFenluRow>& rows) {
  rows.clear();
  auto codeBySn = [&](uint64_t sn) { return sn > 0 ? FEngine.ClientSN2Id(cs_ac_code, sn) : 0; };
  // A leading "~" marks the packed form; other bodies are searched for a "|fenlu:" part holding
  // JSON.
  if (!body.empty() && body.front() == '~') {
    TVoucherNewADoc doc;
    std::string duplicates;
    if (!DecodeVoucherNewA(body, doc, duplicates, false)) return false;
    voucherDocFenluRows(doc, documentId, codeBySn, rows);
    return true;
  }
  const size_t at = body.find("|fenlu:");
  if (at == std::string::npos) return true;
  // 7 is the length of "|fenlu:"; a body that ends right there has no lines to parse.
  if (at + 7 == body.size()) return true;
  nlohmann::ordered_json parsed;
  std::string text;
  if (!readFenluLines(body.substr(at + 7), parsed, &text)) {
    WriteLog("fenlu parse fail id=" + IntText(documentId) + " head=" + utf8Copy(text, 0, 80), kDocQueryCacheChannel, 2);
    return false;
  }
  for (size_t i = 0; i < parsed.size(); ++i) {
    const nlohmann::ordered_json& item = parsed[i];
    // A null item gives no line but still counts in i, so later lines keep their true position.
    if (item.is_null()) continue;
    const nlohmann::ordered_json* o = &item;
    TDocQueryFenluRow& r = rows.emplace_back();
    r.document_id = documentId;
    r.fenlu_id = getJsonInt(o, "jf", 0);
    r.source_index = r.sort_no = int32_t(i);
    r.tick_no = TrimmedText(getJsonText(o, "jm", ""));
    r.code_text = TrimmedText(getJsonText(o, "ji", ""));
    r.memo = TrimmedText(getJsonText(o, "jh", ""));
    r.memo_norm = docQueryNormalizeText(r.memo);
    r.code_id = getJsonInt(o, "jg", 0);
    if (r.code_id <= 0) {
      uint64_t sn = 0;
      // "jx" is tried as text first, which carries the full 64 bits, and as a JSON integer only
      // when the text gives no number or 0.
      if (!TextToUInt64(TrimBlanks(getJsonText(o, "jx", "")), sn) || sn == 0)
        sn = uint64_t(int64_t(getJsonInt(o, "jx", 0)));
      if (sn != 0) r.code_id = codeBySn(sn);
    }
    r.ld = uint8_t(getJsonInt(o, "jk", 0));
    // Four fixed keys become aux entries under negative kinds, which keeps them apart from the
    // positive group ids read from "jv" below.
    static constexpr std::pair<int32_t, const char*> kAuxKeys[] = {{-4, "jr"}, {-3, "jt"}, {-1, "js"}, {-2, "jq"}};
    for (const auto& [kind, key] : kAuxKeys)
      if (const int64_t item = getJsonInt(o, key, 0); item > 0) r.aux.push_back({kind, item});
    if (const auto dims = o->find("jv"); dims != o->end() && dims->is_array())
      for (const nlohmann::ordered_json& d : *dims)
        if (const int32_t group = getJsonInt(&d, "gid", 0), item = getJsonInt(&d, "did", 0); group > 0 && item > 0)
          r.aux.push_back({group, item});
    std::string amount = getJsonText(o, "jj", "");
    replaceAllText(amount, ",", "");
    amount = TrimmedText(amount);
    // With a decimal point the text is turned into hundredths: "1,234.50" loses its comma and
    // gives 123450. Without one the number is taken as it stands, so "1234" gives 1234. Empty text
    // falls back to reading "jj" as an integer.
    if (amount.find('.') != std::string::npos) r.amount = decimalHundredthsHalfEven(amount);
    else if (amount.empty()) r.amount = getJsonInt(o, "jj", 0);
    else r.amount = TextToInt64Def(amount, 0);
  }
  return true;
}

// ---- month slots and code hits (FDocQueryLock held) ------------------------------------------

int32_t TCashDataViews::docQueryCurrentYm() {
  uint16_t year = FEngine.FYear.load();
  if (year < 2000) year = FEngine.UserWord("cur_year");
  uint8_t month = FEngine.UserByte("cur_month");
  if (month < 1 || month > 12) month = FEngine.ShopByte("work_month");
  return year >= 2000 && month >= 1 && month <= 12 ? docQueryYmKey(year, month) : 0;
}

// Finds or creates the slot of a month and marks an existing one as just used. Null for a month
// outside 1 to 12 or when no year from 2000 on is known. The pointer holds only while
// FDocQueryLock is held, since another call may evict the slot.
TDocQueryMonthSlot* TCashDataViews::docQueryMonthSlotFor(uint16_t year, uint8_t month) {
  if (month < 1 || month > 12) return nullptr;
  if (year < 2000) year = FEngine.FYear.load();
  if (year < 2000) return nullptr;
  const int32_t key = docQueryYmKey(year, month);
  auto& months = FDocQuery.FDocQueryMonths;
  auto it = months.find(key);
  if (it != months.end()) {
    it->second->last_used = TickCount64();
    return it->second.get();
  }
  months.emplace(key, std::make_unique<TDocQueryMonthSlot>(year, month));
  docQueryEvictMonths();
  // Looked up again because the eviction may have removed entries, the new one included.
  it = months.find(key);
  return it == months.end() ? nullptr : it->second.get();
}

// Removes the least recently used months until the limit is met, sparing the current month even
// when it is the oldest.
void TCashDataViews::docQueryEvictMonths() {
  auto& months = FDocQuery.FDocQueryMonths;
  if (months.size() <= kDocQueryMaxMonths) return;
  const int32_t current = docQueryCurrentYm();
  while (months.size() > kDocQueryMaxMonths) {
    auto oldest = months.end();
    for (auto it = months.begin(); it != months.end(); ++it)
      if ((current == 0 || it->first != current) &&
          (oldest == months.end() || it->second->last_used < oldest->second->last_used))
        oldest = it;
    // Only the current month is left to choose, so the loop has to end here even above the limit.
    if (oldest == months.end()) return;
    const int32_t key = oldest->first;
    // Must come before the erase: the hits to remove are found through the slot's own rows.
    docQueryDropSlotCodeHits(*oldest->second);
    months.erase(oldest);
    WriteLog("evict ym=" + IntText(key) + " left=" + IntText(int64_t(months.size())), kDocQueryCacheChannel, 2);
  }
}

// Adds one hit per line with an account and does not look for repeats, so a voucher's earlier hits
// have to be removed before it is added again.
void TCashDataViews::docQueryAddCodeHits(const std::vector<TDocQueryFenluRow>& rows, uint16_t year, uint8_t month) {
  for (const TDocQueryFenluRow& r : rows)
    if (r.code_id > 0)
      FDocQuery.FDocQueryCodes[docQueryCodeKey(r.code_id, year, month)].push_back({r.document_id, r.fenlu_id});
}

// Takes vouchers out of a slot together with their account hits. A voucher that is not listed
// costs no pass over the rows.
void TCashDataViews::docQueryRemoveDocumentsFromSlot(TDocQueryMonthSlot& slot,
                                                     const std::unordered_set<int32_t>& documentIds) {
  // A voucher has lines in the slot only while it is listed as extracted there.
  std::unordered_set<int32_t> ids;
  for (int32_t id : documentIds)
    if (id > 0 && slot.extracted_ids.erase(id) > 0) ids.insert(id);
  if (documentIds.empty()) return;
  // Cleared even when none of the vouchers was listed: one of them may belong to this month and
  // still be waiting for extraction, so the month cannot count as complete until rechecked.
  slot.extracted_all = false;
  if (ids.empty()) return;
  // One pass: kept lines move forward; the removed ones leave their hits, gathered by code key.
  std::unordered_map<int64_t, std::unordered_set<uint64_t>> leaving;
  size_t kept = 0;
  for (size_t i = 0; i < slot.rows.size(); ++i) {
    TDocQueryFenluRow& r = slot.rows[i];
    if (!ids.count(r.document_id)) {
      // The test avoids moving a line onto itself, which could empty its texts.
      if (kept != i) slot.rows[kept] = std::move(r);
      ++kept;
    } else if (r.code_id > 0) {
      leaving[docQueryCodeKey(r.code_id, slot.year, slot.month)].insert(uint64_t(uint32_t(r.document_id)) << 32 |
                                                                        uint32_t(r.fenlu_id));
    }
  }
  slot.rows.resize(kept);
  auto& codes = FDocQuery.FDocQueryCodes;
  for (const auto& [key, pairs] : leaving) {
    auto list = codes.find(key);
    if (list == codes.end()) continue;
    std::erase_if(list->second, [&](const TDocQueryCodeHit& h) {
      return pairs.count(uint64_t(uint32_t(h.document_id)) << 32 | uint32_t(h.fenlu_id)) > 0;
    });
    // Emptied lists go too, so accounts without hits do not pile up in the index.
    if (list->second.empty()) codes.erase(list);
  }
}

// Removes the hits of a whole slot but leaves its rows, which the caller clears or erases
// afterwards. Comparing voucher ids is enough here, because the key already fixes account and
// month and every line of the slot is leaving.
void TCashDataViews::docQueryDropSlotCodeHits(TDocQueryMonthSlot& slot) {
  std::unordered_map<int64_t, std::unordered_set<int32_t>> byKey;
  for (const TDocQueryFenluRow& r : slot.rows)
    if (r.code_id > 0) byKey[docQueryCodeKey(r.code_id, slot.year, slot.month)].insert(r.document_id);
  auto& codes = FDocQuery.FDocQueryCodes;
  for (const auto& [key, docs] : byKey) {
    auto list = codes.find(key);
    if (list == codes.end()) continue;
    std::erase_if(list->second, [&](const TDocQueryCodeHit& h) { return docs.count(h.document_id) > 0; });
    if (list->second.empty()) codes.erase(list);
  }
}

// ---- live vouchers ---------------------------------------------------------------------------

std::vector<int32_t> TCashDataViews::docMonthLiveIds(uint16_t year, uint8_t month) {
  if (month < 1 || month > 12) return {};
  return std::move(docMonthsLiveIds(year, month, month)[month]);
}

// The result is indexed by month number, so entry 0 stays empty. The window is cut to 1 to 12, and
// an empty window returns without touching a slot.
std::array<std::vector<int32_t>, 13> TCashDataViews::docMonthsLiveIds(uint16_t year, int32_t firstMonth,
                                                                      int32_t lastMonth) {
  std::array<std::vector<int32_t>, 13> ids;
  firstMonth = std::max(firstMonth, 1);
  lastMonth = std::min(lastMonth, 12);
  if (lastMonth < firstMonth) return ids;
  TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
  // When no slot is found for the year, the engine's own voucher slot is read instead.
  if (!slot) slot = TCashSlotHandle(TCashSlotHandle(), FEngine.sceneSlot(cs_ac_document_main));
  std::lock_guard lock(slot->FLock);
  for (const TCashDataNode& row : slot->FDataList) {
    if (row.d.base.id <= 0 || (row.d.base.flag & kDeadRowFlags) != 0) continue;
    const int32_t m = docRowMonth(row);
    if (m >= firstMonth && m <= lastMonth) ids[size_t(m)].push_back(row.d.base.id);
  }
  return ids;
}

void TCashDataViews::docQueryRecheckExtractedAll(uint16_t year, uint8_t month) {
  if (month < 1 || month > 12) return;
  docQueryRecheckExtractedMonths(year, month, month);
}

// Sets extracted_all for each month of the window by comparing its live vouchers with the listed
// ones. The live ids are gathered first, under the voucher slot's lock, which is released before
// FDocQueryLock is taken; the two are not nested here.
void TCashDataViews::docQueryRecheckExtractedMonths(uint16_t year, int32_t firstMonth, int32_t lastMonth) {
  // One pass over the index for the whole window rather than one per month.
  const std::array<std::vector<int32_t>, 13> live = docMonthsLiveIds(year, firstMonth, lastMonth);
  for (int32_t month = std::max(firstMonth, 1); month <= std::min(lastMonth, 12); ++month) {
    const std::vector<int32_t>& ids = live[size_t(month)];
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    TDocQueryMonthSlot* slot = docQueryMonthSlotFor(year, uint8_t(month));
    if (!slot) continue;
    // A month without live vouchers counts as complete, since there is nothing to extract.
    slot->extracted_all =
        std::all_of(ids.begin(), ids.end(), [&](int32_t id) { return slot->extracted_ids.count(id); });
    if (slot->extracted_all)
      WriteLog("extracted_all ym=" + IntText(docQueryYmKey(slot->year, uint8_t(month))) + " n=" + IntText(int64_t(ids.size())),
               kDocQueryCacheChannel, 2);
  }
}

// Fills in the engine's year in the caller's variable when the given one is below 2000; false when
// the month or the year is still unusable.
bool TCashDataViews::openYearMonth(uint16_t& year, uint8_t month) {
  if (month < 1 || month > 12) return false;
  if (year < 2000) year = FEngine.FYear.load();
  return year >= 2000;
}

// ---- queueing (any thread) -------------------------------------------------------------------

void TCashDataViews::queueExtractDocumentQueryFenlu(const std::vector<int32_t>& ids, uint16_t year) {
  if (ids.empty()) return;
  if (year < 2000) year = FEngine.FYear.load();
  std::string joined;
  size_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    FEngine.pushCashCommandNoCallback(cdct_extractDocumentQueryFenlu, {joined, IntText(year)});
    joined.clear();
    count = 0;
  };
  for (int32_t id : ids) {
    if (id <= 0) continue;
    joined += (count ? "," : "") + IntText(id);
    if (++count == kDocQueryExtractBatch) flush();
  }
  // Sends the last, partly filled batch; after an exact multiple count is 0 and nothing is sent.
  flush();
}

void TCashDataViews::ensureMonthExtracted(uint16_t year, uint8_t month) {
  if (!openYearMonth(year, month)) return;
  FEngine.pushCashCommandNoCallback(cdct_ensureDocumentQueryMonth, {IntText(year), IntText(month)});
}

// ---- the worker ------------------------------------------------------------------------------

void TCashDataViews::runExtractDocumentQueryFenluInLink(const std::vector<int32_t>& ids, uint16_t year) {
  if (ids.empty()) return;
  if (year < 2000) year = FEngine.FYear.load();
  struct TDocBodySnap {
    int32_t id;
    uint16_t year;
    uint8_t month;
    std::string body;
  };
  std::vector<TDocBodySnap> snaps;
  {
    TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
    if (!slot) slot = TCashSlotHandle(TCashSlotHandle(), FEngine.sceneSlot(cs_ac_document_main));
    std::lock_guard lock(slot->FLock);
    for (int32_t id : ids) {
      if (id <= 0) continue;
      const TCashDataNode* row = slot->getCachIndex(id, false);
      if (!row || (row->d.base.flag & kDeadRowFlags) != 0 || row->strValue.data_json.empty()) continue;
      const std::string& body = row->strValue.data_json;
      // The year is taken from the first source that gives 2000 or later: the request, the slot,
      // "ha" of the body, the engine.
      int32_t y = year;
      if (y < 2000) y = slot->FYear;
      if (y < 2000) y = rowFieldInt(body, "ha", 0);
      if (y < 2000) y = FEngine.FYear.load();
      const int32_t m = docRowMonth(*row);
      if (m >= 1 && m <= 12 && y >= 2000 && y <= 65535) snaps.push_back({id, uint16_t(y), uint8_t(m), body});
    }
  }
  // Parsed outside every lock; a voucher named twice keeps its last parse.
  struct TParsed {
    int32_t id;
    std::vector<TDocQueryFenluRow> rows;
  };
  std::vector<int32_t> touched;  // month keys in order of first appearance
  std::unordered_map<int32_t, std::vector<TParsed>> byMonth;
  int64_t total = 0;
  for (const TDocBodySnap& snap : snaps) {
    TParsed parsed{snap.id, {}};
    // A voucher that cannot be parsed is left out, so the removal below does not touch what the
    // cache holds for it.
    if (!parseDocumentFenluRows(snap.body, snap.id, parsed.rows)) continue;
    total += int64_t(parsed.rows.size());
    const int32_t key = docQueryYmKey(snap.year, snap.month);
    std::vector<TParsed>& list = byMonth[key];
    // The list is empty only before the month's first voucher is stored, so each key enters
    // touched once.
    if (list.empty()) touched.push_back(key);
    std::erase_if(list, [&](const TParsed& p) { return p.id == snap.id; });
    list.push_back(std::move(parsed));
  }
  for (int32_t key : touched) {
    const uint16_t y = uint16_t(key / 100);
    const uint8_t m = uint8_t(key % 100);
    std::vector<TParsed>& list = byMonth[key];
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    TDocQueryMonthSlot* slot = docQueryMonthSlotFor(y, m);
    if (!slot) continue;
    std::unordered_set<int32_t> ids;
    for (const TParsed& p : list) ids.insert(p.id);
    // Old lines and hits go first; otherwise a voucher extracted again would show up twice.
    docQueryRemoveDocumentsFromSlot(*slot, ids);
    for (TParsed& p : list) {
      // Has to precede the insert below, which moves the lines out of p.rows.
      docQueryAddCodeHits(p.rows, y, m);
      slot->rows.insert(slot->rows.end(), std::make_move_iterator(p.rows.begin()), std::make_move_iterator(p.rows.end()));
      slot->extracted_ids.insert(p.id);
    }
    slot->extracted_all = false;
  }
  // Done once the loop has let go of FDocQueryLock, because the recheck takes the voucher slot's
  // lock first.
  for (int32_t key : touched) docQueryRecheckExtractedAll(uint16_t(key / 100), uint8_t(key % 100));
  if (!snaps.empty())
    WriteLog("extract n=" + IntText(int64_t(snaps.size())) + " fenlu=" + IntText(total) + " year=" + IntText(year), kDocQueryCacheChannel, 2);
}

// Makes a month complete: returns at once when it already is, otherwise fetches the live vouchers
// that are not yet extracted. Extraction itself follows later, as commands queued from the answer.
void TCashDataViews::runEnsureMonthExtractedInLink(uint16_t year, uint8_t month) {
  if (!openYearMonth(year, month)) return;
  const int32_t key = docQueryYmKey(year, month);
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    auto it = FDocQuery.FDocQueryMonths.find(key);
    if (it != FDocQuery.FDocQueryMonths.end() && it->second->extracted_all) {
      it->second->last_used = TickCount64();
      return;
    }
  }
  std::vector<int32_t> missing = docMonthLiveIds(year, month);
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    if (TDocQueryMonthSlot* slot = docQueryMonthSlotFor(year, month))
      std::erase_if(missing, [&](int32_t id) { return slot->extracted_ids.count(id) > 0; });
  }
  // All live vouchers are listed but the mark is unset, for example after docQueryForgetDocument;
  // a recheck restores it without a fetch.
  if (missing.empty()) {
    docQueryRecheckExtractedAll(year, month);
    return;
  }
  WriteLog("ensure ym=" + IntText(key) + " missing=" + IntText(int64_t(missing.size())), kDocQueryCacheChannel, 2);
  const std::string yearText = IntText(year);
  // The answer may hold fewer vouchers than asked for. Those left out stay unlisted, so the month
  // stays incomplete and the next request asks for them again. The closure keeps this, so the view
  // has to outlive the fetch.
  FEngine.getSourceDataInCommandList(
      cs_ac_document_main, missing,
      [this, yearText](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
        std::vector<int32_t> got;
        for (const TCashDataNode& row : rows)
          if (row.d.base.id > 0) got.push_back(row.d.base.id);
        queueExtractDocumentQueryFenlu(got, uint16_t(TextToInt32Def(yearText, 0)));
      },
      year, "", "", "");
}

// ---- drops -----------------------------------------------------------------------------------

void TCashDataViews::clearDocumentQueryCache() {
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    FDocQuery.FDocQueryMonths.clear();
    FDocQuery.FDocQueryCodes.clear();
    freeDocQueryHotWords();
    resetDocQueryLastResult();
  }
  WriteLog("clear shop query cache", kDocQueryCacheChannel, 2);
}

// Empties a month but keeps its slot, and drops what was derived from it: account hits, the
// month's part of each hot word, and the last result, which may hold its lines.
void TCashDataViews::invalidateDocQueryMonth(uint16_t year, uint8_t month) {
  if (!openYearMonth(year, month)) return;
  const int32_t key = docQueryYmKey(year, month);
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    auto it = FDocQuery.FDocQueryMonths.find(key);
    if (it != FDocQuery.FDocQueryMonths.end()) {
      TDocQueryMonthSlot& slot = *it->second;
      // Needs the rows still in place, so it precedes rows.clear().
      docQueryDropSlotCodeHits(slot);
      slot.rows.clear();
      slot.extracted_ids.clear();
      slot.extracted_all = false;
      slot.last_used = TickCount64();
    }
    dropHotWordMonth(key);
    resetDocQueryLastResult();
  }
  WriteLog("invalidate ym=" + IntText(key), kDocQueryCacheChannel, 2);
}

// Goes through every cached month, as the caller does not say where the voucher was extracted.
// Each of them loses extracted_all, also those without the voucher, until a later recheck sets it
// again.
void TCashDataViews::docQueryForgetDocument(int32_t id) {
  if (id < 1) return;
  std::lock_guard lock(FDocQuery.FDocQueryLock);
  const std::unordered_set<int32_t> ids{id};
  for (auto& [key, slot] : FDocQuery.FDocQueryMonths) docQueryRemoveDocumentsFromSlot(*slot, ids);
}

// Called both with FDocQueryLock held, by clearDocumentQueryCache and invalidateDocQueryMonth, and
// on its own, so the lock must be one its holder can take again.
void TCashDataViews::resetDocQueryLastResult() {
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    FDocQuery.FDocQueryLastWhere.clear();
    FDocQuery.FDocQueryLastCount = 0;
    FDocQuery.FDocQueryLastHits.clear();
    FDocQuery.FDocQueryLastComplete = false;
    FDocQuery.FDocQueryFenluWaitWhere.clear();
  }
  clearDocYearFetchDone();
  FDocQueryList.FDocQueryUiBusy = false;
}

// Takes no lock itself; clearDocumentQueryCache calls it with FDocQueryLock held.
void TCashDataViews::freeDocQueryHotWords() { FDocQuery.FDocQueryHotWords.clear(); }

// The words themselves stay; only their entry for this month goes. The caller holds FDocQueryLock.
void TCashDataViews::dropHotWordMonth(int32_t monthKey) {
  for (auto& word : FDocQuery.FDocQueryHotWords) word->months.erase(monthKey);
}

// Collects the state piece by piece, with the two locks taken one after the other and not nested.
// The parts may therefore stem from slightly different moments.
TDocQueryUiState TCashDataViews::docQueryUiState() {
  TDocQueryUiState state;
  state.busy = FDocQueryList.FDocQueryUiBusy.load();
  state.resumeKind = FDocQueryResume.FDocQueryResumeKind.load();
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    state.fenluWait = !FDocQuery.FDocQueryFenluWaitWhere.empty();
  }
  std::lock_guard lock(FDocQuery.FDocYearsLock);
  state.waitYears = FDocQuery.FDocQueryWaitYears;
  return state;
}
