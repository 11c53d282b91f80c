// Write-date rules of vouchers, verification in the cache, and the number text of a voucher.
#include <cstring>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "runtime/dates.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/text_fields.h"

namespace {

constexpr const char* kVerifyChannel = "凭证打开审核";


// Dates in this file are compared as text, which follows the calendar only with padded parts:
// "2024-3-5" would sort after "2024-12-01".
std::string todayText() {
  const TDateTimeParts p = DecodeDateTime(NowDateTime());
  return IntText(p.year) + "-" + docPadNumber(p.month, 2) + "-" + docPadNumber(p.day, 2);
}

struct TMonthDates {
  std::string start, end, begin;  // begin: the period start, normalised
};

// For work year 2024 and month 3 the start is "2024-03-01". The end may come back empty, and
// callers then use the start in its place.
TMonthDates monthDates(TCashData& engine, uint8_t month) {
  TMonthDates d;
  d.start = IntText(engine.ShopWord("work_year")) + "-" + docPadNumber(month, 2) + "-01";
  d.end = getMonthEndText(d.start);
  d.begin = docNormalizeDate(engine.ShopValue("begin_time"));
  return d;
}

// Falls back to the book's work month when the given one is outside 1 to 12. That value isn't
// checked here, so getDocumentWriteDateBounds tests the result again.
uint8_t ruleMonth(TCashData& engine, uint8_t month) {
  return month >= 1 && month <= 12 ? month : engine.ShopByte("work_month");
}

// The period start moves the lower bound when it lies later in the same month.
void applyPeriodStart(const TMonthDates& d, std::string& lo) {
  // With a start of 2024-03-01, a period beginning on 2024-03-10 moves lo to that day, while one
  // beginning in February changes nothing. Only the first ten characters are kept, so a time of
  // day can't get into the bound.
  if (d.begin.size() >= 7 && d.begin.compare(0, 7, d.start, 0, 7) == 0 && d.begin > lo) lo = d.begin.substr(0, 10);
}

// Today when it lies within the bounds, otherwise the nearer bound: for March 2024 with today in
// May, the result is hi.
std::string clampToday(const std::string& lo, const std::string& hi) {
  const std::string today = todayText();
  if (today < lo) return lo;
  if (today > hi) return hi;
  return today;
}

// Sets a header field of a compact voucher by its key, as text or number by the slot's kind.
void setVoucherField(TVoucherNewADoc& doc, std::string_view key, const std::string& value) {
  // Keys without a header slot are ignored. Rule 4 marks a text slot; the others are numbers,
  // where text that isn't a number becomes 0.
  const int slot = voucherNewAKeySlot(key);
  if (slot < 0 || slot >= kVoucherHeaderSlots) return;
  if (voucherNewAHeaderRule(slot) == 4)
    doc.txt[size_t(slot)] = value;
  else
    doc.num[size_t(slot)] = TextToInt64Def(value, 0);
}

}  // namespace

// Finds the dates a voucher may bear: the month's own limits, narrowed by the dates of the
// vouchers numbered just before and just after it. Returns false with both bounds empty when no
// valid month can be found; otherwise lo is never later than hi.
bool TCashDataViews::getDocumentWriteDateBounds(int32_t pzzid, int32_t documentNo, uint8_t amonth, int32_t excludeId,
                                                std::string& lo, std::string& hi) {
  lo.clear();
  hi.clear();
  const uint8_t month = ruleMonth(FEngine, amonth);
  if (month < 1 || month > 12) return false;
  const TMonthDates d = monthDates(FEngine, month);
  lo = d.start;
  hi = d.end.empty() ? d.start : d.end;
  applyPeriodStart(d, lo);
  // With this setting at 1, neighbours are sought by number across all months; sameMonth below
  // then drops a neighbour whose date lies in another month.
  const bool anyMonth = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  int32_t prevNo = 0, nextNo = 0;
  std::string prevDate, nextDate;
  if (TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main)) {
    std::lock_guard lock(slot->FLock);
    for (const TCashDataNode& row : slot->FDataList) {
      // The voucher being edited must not count as its own neighbour.
      if (excludeId > 0 && row.d.base.id == excludeId) continue;
      if (docRowGone(row)) continue;
      const TDocIndexTriple t = docIndexTriple(row);
      if (t.no <= 0 || (pzzid > 0 && t.pzz != pzzid) || (!anyMonth && t.month != month)) continue;
      // Without a number every voucher counts as earlier, so the highest number gives the lower
      // bound and there is no next one.
      const bool before = documentNo <= 0 || t.no < documentNo;
      // The rows need no order: one pass keeps the highest number below and the lowest above. With
      // 3, 9, 5 and 7 stored and 6 asked, they end as 5 and 7.
      if (before && t.no > prevNo) {
        prevNo = t.no;
        prevDate = docNormalizeDate(docRowWriteDateText(row));
      } else if (documentNo > 0 && t.no > documentNo && (nextNo == 0 || t.no < nextNo)) {
        nextNo = t.no;
        nextDate = docNormalizeDate(docRowWriteDateText(row));
      }
    }
  }
  auto sameMonth = [&](const std::string& date) {
    return date.size() >= 10 && date.compare(0, 7, d.start, 0, 7) == 0;
  };
  if (sameMonth(prevDate) && prevDate > lo) lo = prevDate;
  // The next voucher limits the date only when the shop has a single user; otherwise hi stays at
  // the month's end.
  if (FEngine.isShopSingleUser() && sameMonth(nextDate) && nextDate < hi) hi = nextDate;
  // Neighbours may be dated out of order. If number 4 bears the 20th and number 6 the 12th, number
  // 5 would get 20 to 12; hi is raised to the 20th, so the range holds at least one day.
  if (lo > hi) hi = lo;
  return true;
}

// Returns true only when the date had to be changed, with the reason in hint. On false, hint is
// empty and corrected holds the normalised input, also when no bounds could be found.
bool TCashDataViews::correctDocumentWriteDate(int32_t pzzid, int32_t documentNo, uint8_t amonth, int32_t excludeId,
                                              const std::string& writeDate, std::string& corrected,
                                              std::string& hint) {
  hint.clear();
  std::string lo, hi;
  const std::string date = docNormalizeDate(writeDate);
  if (!getDocumentWriteDateBounds(pzzid, documentNo, amonth, excludeId, lo, hi)) {
    corrected = date;
    return false;
  }
  const TMonthDates d = monthDates(FEngine, ruleMonth(FEngine, amonth));
  if (date.empty()) {
    corrected = clampToday(lo, hi);
    hint = "未填写凭证日期，建议调整为" + corrected;
    return true;
  }
  if (date < lo) {
    corrected = lo;
    // The hint names the rule that set lo: the period's start if lo is still that day, otherwise
    // the voucher before.
    hint = lo == d.start || lo == d.begin ? "凭证日期不能早于本期起始日（" + lo + "）"
                                          : "凭证日期不能早于前一张凭证（" + lo + "）";
    return true;
  }
  if (date > hi) {
    corrected = hi;
    // The month's end is named only if the date lies past it and hi is still that day. For April
    // 2nd with hi at March 31st the first text is used; had the next voucher lowered hi to the
    // 20th, the second.
    hint = !d.end.empty() && date > d.end && hi == d.end ? "凭证日期不能晚于当月最后一天（" + hi + "）"
                                                         : "凭证日期须在前后凭证日期之间，建议调整为" + hi;
    return true;
  }
  corrected = date;
  return false;
}

std::string TCashDataViews::getDefaultDocumentWriteDate(uint8_t month, int32_t excludeId, int32_t pzzid,
                                                        int32_t documentNo) {
  const uint8_t m = ruleMonth(FEngine, month);
  std::string lo, hi;
  // Without a positive pzzid there is no number sequence to look at, so only the month and the
  // period start set the bounds.
  if (pzzid <= 0 || !getDocumentWriteDateBounds(pzzid, documentNo, m, excludeId, lo, hi)) {
    const TMonthDates d = monthDates(FEngine, m);
    lo = d.start;
    hi = d.end.empty() ? d.start : d.end;
    applyPeriodStart(d, lo);
  }
  return clampToday(lo, hi);
}

// Returns the latest date among the month's vouchers that pass the filters below, or an empty text
// if there is none.
std::string TCashDataViews::getMonthLastWriteDate(uint8_t month, int32_t excludeId) {
  if (month < 1 || month > 12) return {};
  std::string latest;
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return {};
  std::lock_guard lock(slot->FLock);
  for (const TCashDataNode& row : slot->FDataList) {
    if (docRowGone(row) || row.d.base.is_stop == 1 || row.d.base.id <= 0) continue;
    if (excludeId >= 1 && row.d.base.id == excludeId) continue;
    // Extension field 3 is where documentVerify writes the status, so vouchers with status 6 are
    // left out here.
    if (docRowMonth(row) != month || docExtInt(row, 3) == 6) continue;
    const std::vector<std::string> info = docIndexInfo(row);
    // The type is the fifth field of the index info; if that is missing or not positive, "ht" from
    // the body is used instead.
    int32_t type = info.size() > 4 ? TextToInt32Def(TrimBlanks(info[4]), 0) : 0;
    if (type <= 0) type = rowFieldInt(row.strValue.data_json, "ht", 0);
    if (type == 1) continue;
    const std::string date = docNormalizeDate(docRowWriteDateText(row));
    if (date > latest) latest = date;
  }
  return latest;
}

bool TCashDataViews::documentVerify(int32_t id, uint8_t status, const std::string& info, int32_t userId,
                                    const std::string& verifyTime) {
  // With no completion given, success is reported through OnDocumentVerifyed.
  return documentVerify(id, status, info, userId, verifyTime, nullptr);
}

bool TCashDataViews::documentVerify(int32_t id, uint8_t status, const std::string& info, int32_t userId,
                                    const std::string& verifyTime, std::function<void(const std::string&)> done) {
  // The arguments are captured by value, so finish doesn't depend on the caller's references still
  // being alive when it runs.
  auto finish = [this, id, status, info, userId, verifyTime, done](const std::vector<TCashDataNode>& rows, int32_t,
                                                                    const std::string&) {
    bool ok = false;
    TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
    if (rows.size() == 1 && slot) {
      std::lock_guard lock(slot->FLock);
      // The fetched rows are read-only here; the change goes to the slot's own row, found again by
      // id under the slot's lock.
      if (TCashDataNode* row = slot->getCachIndex(rows.front().d.base.id, false)) {
        ok = true;
        const uint16_t unsentAdd = row->d.base.flag & cdf_ClientAdd;  // setData clears the flags
        slot->setRowClientExt(*row, 3, IntText(status), 0);
        std::vector<std::string> fields = docIndexInfo(*row);
        // Without stored text in field 4, whatever docIndexInfo returned isn't written back; the
        // list starts again from zeros.
        if (row->strValue.fetch_client_ext[4].empty()) fields.clear();
        // Status 1 after a verification is one taken back: the voucher is unverified again.
        const std::string mark = status >= 2 ? "1" : "0";
        while (fields.size() < 7) fields.push_back("0");
        // The seventh field carries the same mark as "jx" in the body. Starting from an empty
        // list, status 2 gives "0,0,0,0,0,0,1".
        fields[6] = mark;
        std::string joined;
        for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
        slot->setRowClientExt(*row, 4, joined, 0);
        std::string body = row->strValue.data_json;
        TVoucherNewADoc doc;
        // A compact voucher is edited through its header slots and encoded again; any other body
        // is edited key by key, where the shop and year are written too.
        if (isVoucherNewAText(body) && parseVoucherNewAText(body, doc)) {
          setVoucherField(doc, "hu", IntText(status));
          setVoucherField(doc, "hh", IntText(userId));
          setVoucherField(doc, "hi", verifyTime);
          setVoucherField(doc, "hw", info);
          setVoucherField(doc, "jx", mark);
          WriteLog("凭证打开审核 verifyNewA entries=" + IntText(int64_t(doc.entry.size())) + " status=" + IntText(status),
                   kVerifyChannel, 2);
          body = EncodeVoucherNewA(doc, false);
        } else {
          TCashSceneData::updateCashData(body, "hu", IntText(status));
          TCashSceneData::updateCashData(body, "hw", info);
          TCashSceneData::updateCashData(body, "hh", IntText(userId));
          TCashSceneData::updateCashData(body, "hi", verifyTime);
          TCashSceneData::updateCashData(body, "jx", mark);
          TCashSceneData::updateCashData(body, "shop_id", IntText(FEngine.FShopID.load()));
          TCashSceneData::updateCashData(body, "year", FEngine.UserValue("cur_year"));
        }
        // Has to come before the flag is set below, since it would clear it.
        row->setData(body);
        // A voucher the server has not acknowledged yet keeps its add, which posts it whole (a
        // server stores a new voucher unverified); the verification follows its acknowledgement.
        row->d.base.flag = uint16_t(0x424 | unsentAdd);
        const uint64_t verified = 1;
        std::memcpy(row->d.base.append_data, &verified, sizeof verified);
        touchClientUpdatedAt(row);
        // Queued only now, when the body, the flag and the verified value are all in the row.
        FEngine.addOnePostDataToList(*row);
        slot->markEdited();
        WriteLog("凭证打开审核 cashVerify id=" + IntText(id) + " status=" + IntText(status) + " hu=" +
                     rowFieldText(row->strValue.data_json, "hu", "") + " ext3=" + row->strValue.fetch_client_ext[3],
                 kVerifyChannel, 2);
      }
    }
    // A completion reports the success itself, once its caller has taken the change.
    if (ok && !done)
      cacheCallJavaScript("OnDocumentVerifyed", {"1"});
    else if (!ok)
      cacheCallJavaScript("OnDocumentVerifyed", {"0", "数据保存失败"});
    // Runs after the slot's lock is released, so the completion may use the cache. An empty text
    // means success; a failure reaches both the page and the completion.
    if (done) done(ok ? std::string() : std::string("数据保存失败"));
  };
  FEngine.getSourceData(cs_ac_document_main, {id}, finish, 0, "");
  // The result is false in every case and says nothing about the outcome, which is told only by
  // finish.
  return false;
}

std::string TCashDataViews::getDocumentTypeSnText(int32_t id, uint16_t ayear) {
  if (id <= 0) return {};
  const TCashDataNode row = ayear < 2000 ? FEngine.getCashIndexExByID(cs_ac_document_main, id, true)
                                         : FEngine.getCashIndexExByIDYear(cs_ac_document_main, id, ayear, true);
  // A row with another id means the voucher wasn't found, and the text is empty.
  if (row.d.base.id != id) return {};
  const int32_t pzz = docRowPzz(row);
  int32_t no = docExtInt(row, 2);
  // If extension field 2 holds no number, the body is read: key "hd" for ids below 1000000000 and
  // "hdc" from there on.
  if (no <= 0) no = rowFieldInt(row.strValue.data_json, id < 1000000000 ? "hd" : "hdc", 0);
  // With the default length of 4, number 7 is written as "0007" after the word.
  return docWordText(FEngine, pzz, false) + docPadNumber(no, FEngine.configByte("ac_book_documentNoLength", 4));
}
