// Voucher numbering from the cached vouchers of the open year: the next number, whether a
// number is taken, the gap report, and the server's renumbering push.
#include <algorithm>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"

namespace {

constexpr const char* kFillChannel = "document_fill";
// Beyond this many gap numbers the per-number members stop growing.
constexpr int64_t kGapNumberCap = 100000;

std::string num(int64_t v) { return std::to_string(v); }

struct TDocNumbers {
  std::vector<int32_t> used;  // ascending, no repeats
  int32_t largest = 0;
};

// One scan of the voucher rows under the slot lock.
TDocNumbers collectDocNumbers(TCashData& engine, int32_t pzzid, int32_t month, bool anyMonth, int32_t excludeId) {
  TDocNumbers out;
  TCashSceneData* slot = engine.sceneSlot(cs_ac_document_main);
  if (!slot) return out;
  std::vector<int32_t>& used = out.used;
  {
    std::lock_guard lock(slot->FLock);
    for (const TCashDataNode& row : slot->FDataList) {
      if (excludeId > 0 && row.d.base.id == excludeId) continue;
      if (docRowGone(row)) continue;
      const TDocIndexTriple t = docIndexTriple(row);
      if (t.no <= 0) continue;
      if (pzzid > 0 && t.pzz != pzzid) continue;
      if (!anyMonth && month != 0 && t.month != month) continue;
      used.push_back(t.no);
    }
  }
  // One sort after the scan costs far less than a set node per number.
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  out.largest = out.used.empty() ? 0 : out.used.back();
  return out;
}

void appendSep(std::string& list, std::string_view sep, std::string_view item) {
  if (!list.empty()) list += sep;
  list += item;
}

}  // namespace

std::string TCashDataViews::formatDocumentNoText(int32_t no) {
  if (no <= 0) return {};
  return docPadNumber(no, FEngine.configByte("ac_book_documentNoLength", 4));
}

int32_t TCashDataViews::getNextDocumentNo(int32_t pzzid, uint8_t amonth) {
  const bool yearScope = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  const TDocNumbers n = collectDocNumbers(FEngine, pzzid, amonth, yearScope, 0);
  const int32_t next = std::max(n.largest + 1, 1);
  WriteLog("getNextDocumentNo pzz=" + num(pzzid) + " month=" + num(amonth) + " yearScope=" + num(yearScope) +
               " maxNo=" + num(n.largest) + " next=" + num(next) + " occ=" + num(int64_t(n.used.size())),
           kFillChannel, 2);
  return next;
}

bool TCashDataViews::documentNoExists(int32_t pzzid, int32_t documentNo, int32_t excludeId, uint8_t amonth) {
  if (documentNo <= 0) return true;
  const bool yearScope = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  const TDocNumbers n = collectDocNumbers(FEngine, pzzid, amonth, yearScope, excludeId);
  return std::binary_search(n.used.begin(), n.used.end(), documentNo);
}

std::string TCashDataViews::getDocumentNoGapInfoJson(int32_t pzzid) {
  const bool allWords = pzzid < 1;
  const bool yearScope = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  uint8_t month = FEngine.ShopByte("work_month");
  if (month == 0) month = FEngine.UserByte("cur_month");
  int32_t excluded = 0;
  const TCacheVoucherHooks worker = cacheVoucherHooks();
  if (worker.workerEnabled && worker.workerEnabled() && worker.curID) excluded = worker.curID();
  const TDocNumbers n = collectDocNumbers(FEngine, pzzid, month, yearScope && !allWords, excluded);
  const int32_t start = yearScope && allWords && !n.used.empty() ? n.used.front() : 1;

  const std::string word = allWords ? std::string() : docWordText(FEngine, pzzid, false);
  const int32_t width = FEngine.configByte("ac_book_documentNoLength", 4);
  const std::string wordJson = jsonEscapeText(word);
  auto F = [&](int64_t v) { return v <= 0 ? std::string() : docPadNumber(v, width); };

  std::string gaps, texts, plain, list, rangeText, rangeObjects, rangeList, pairs;
  int64_t gapCount = 0, k = 0;
  bool cutLogged = false;
  auto gap = [&](int64_t v) {
    if (gapCount >= kGapNumberCap) {
      if (!cutLogged) {
        cutLogged = true;
        WriteLog("getDocumentNoGapInfoJson gap list cut at " + num(kGapNumberCap) + " max=" + num(n.largest),
                 kFillChannel, 2);
      }
      return;
    }
    ++gapCount;
    // Appended piece by piece: this runs once per missing number, the report can hold 100,000.
    const std::string f = F(v);
    const std::string digits = num(v);
    appendSep(gaps, ",", digits);
    appendSep(texts, ",", "\"");
    if (!word.empty()) (texts += wordJson) += '-';
    (texts += f) += '"';
    appendSep(plain, "、", word);
    if (!word.empty()) plain += '-';
    plain += f;
    appendSep(list, ", ", "id_");
    (list += digits) += ' ';
    if (!word.empty()) (list += word) += '-';
    list += f;
  };
  auto range = [&](int64_t a, int64_t b) {
    std::string r = F(a);
    if (a != b) (r += " ... ") += F(b);
    const std::string digits = num(a);
    ++k;
    appendSep(rangeText, "、", r);
    appendSep(rangeObjects, ",", "{\"id\":");
    ((((rangeObjects += num(k)) += ",\"n\":\"") += digits) += "\",\"text\":\"") += r;
    rangeObjects += "\"}";
    appendSep(rangeList, ";;", digits);
    (rangeList += '|') += r;
    if (k <= 20) pairs += ",\"n" + num(k - 1) + "\":\"" + digits + "\",\"t" + num(k - 1) + "\":\"" + r + "\"";
  };
  // Walks from one used number to the next, so a stray large number costs one range.
  int64_t prev = int64_t(start) - 1;
  for (int32_t used : n.used) {
    if (used < start) continue;
    if (used > prev + 1) {
      for (int64_t v = prev + 1; v < used && gapCount < kGapNumberCap; ++v) gap(v);
      if (used - 1 - prev > 0 && gapCount >= kGapNumberCap) gap(used - 1);  // logs the cut once
      range(prev + 1, used - 1);
    }
    prev = used;
  }

  const std::string plainJson = jsonEscapeText(plain), listJson = jsonEscapeText(list);
  std::string out;
  out.reserve(2 * gaps.size() + texts.size() + plainJson.size() + listJson.size() + rangeObjects.size() +
              rangeList.size() + rangeText.size() + pairs.size() + 160);
  out += "{\"max\":";
  out += num(n.largest);
  for (const std::string_view part :
       {std::string_view(",\"gaps\":["), std::string_view(gaps), std::string_view("],\"texts\":["),
        std::string_view(texts), std::string_view("],\"text\":\""), std::string_view(plainJson),
        std::string_view("\",\"gapcsv\":\""), std::string_view(gaps), std::string_view("\",\"listtext\":\""),
        std::string_view(listJson), std::string_view("\",\"ranges\":["), std::string_view(rangeObjects),
        std::string_view("],\"rangelist\":\""), std::string_view(rangeList), std::string_view("\",\"rangetext\":\""),
        std::string_view(rangeText), std::string_view("\"")})
    out += part;
  if (k > 0)
    out += pairs + ",\"rc\":\"" + num(k) + "\",\"hasgap\":1}";
  else
    out += ",\"rc\":\"0\",\"hasgap\":0}";
  return out;
}

void TCashDataViews::applyDocumentNoRenumber(const std::string& msg) {
  const std::string text(TrimBlanks(msg));
  if (text.empty()) return;
  TCashSceneData* slot = FEngine.sceneSlot(cs_ac_document_main);
  if (!slot) return;
  std::set<int32_t> months;
  struct TReshow {
    int32_t id, no;
  };
  std::vector<TReshow> reshow;
  const TCacheVoucherHooks worker = cacheVoucherHooks();
  const bool workerOn = worker.workerEnabled && worker.workerEnabled() && worker.curID;
  {
    std::lock_guard lock(slot->FLock);
    size_t from = 0;
    while (from <= text.size()) {
      size_t to = text.find(';', from);
      if (to == std::string::npos) to = text.size();
      const std::string item(TrimBlanks(std::string_view(text).substr(from, to - from)));
      from = to + 1;
      if (item.empty()) continue;
      const uint64_t sn = rowFieldUInt64(item, "E", 0);
      const int32_t hd = rowFieldInt(item, "hd", 0);
      const int32_t hc = rowFieldInt(item, "hc", 0);
      if (sn == 0 || hd <= 0) continue;
      TCashDataNode* row = slot->getCachIndexBySn(sn, false);
      if (!row) continue;
      slot->setRowClientExt(*row, 2, num(hd), 0);
      if (hc > 0) slot->setRowClientExt(*row, 1, num(hc), 0);
      std::string body = row->strValue.data_json;
      if (isVoucherNewAText(body))
        body = voucherBodySetNumber(body, voucherNewAKeySlot("hd"), hd);
      else
        TCashSceneData::updateCashData(body, "hd", num(hd));
      // The server's renumbering leaves pending client marks as they were.
      const uint16_t flags = row->d.base.flag;
      row->setData(body);
      row->d.base.flag = flags;
      slot->markChanged();
      const int32_t month = docRowMonth(*row);
      if (month >= 1 && month <= 12) months.insert(month);
      if (workerOn) reshow.push_back({row->d.base.id, hd});
    }
  }
  // The worker's re-show may wait for the main thread: never under the slot lock.
  for (const TReshow& r : reshow)
    if (worker.curID() == r.id && worker.reShowThisDocumentWhenServerUpdated)
      worker.reShowThisDocumentWhenServerUpdated(r.id, r.id, r.no);
  for (int32_t month : months) setDocumantBuiness(uint8_t(month));
}
