// Voucher numbering from the cached vouchers of the open year: the next number, whether a
// number is taken, the gap report, and the server's renumbering push.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"

namespace {

constexpr const char* kFillChannel = "document_fill";
// Beyond this many gap numbers the per-number members stop growing.
constexpr int64_t kGapNumberCap = 100000;
// Number lists kept per question (word, month, voucher left out); the oldest goes first.
constexpr size_t kKeptLists = 16;


TDocNumberMemo::TStamp slotStamp(const TCashSceneData& slot) {
  return {&slot, slot.FDataList.data(), slot.FDataList.size(), slot.FChangeCount, slot.keyChanges(), cashRowWrites()};
}

using TNumberRow = TDocNumberMemo::TRow;

constexpr auto byNumber = [](const TNumberRow& a, const TNumberRow& b) { return a.no < b.no; };
constexpr auto byWhole = [](const TNumberRow& a, const TNumberRow& b) {
  return std::tie(a.no, a.pzz, a.month, a.id) < std::tie(b.no, b.pzz, b.month, b.id);
};

// What the numbering reads of one voucher row; all zero when it holds no number or is gone.
TNumberRow numberRowOf(const TCashDataNode& row) {
  if (docRowGone(row)) return {0, 0, 0, 0};
  const TDocIndexTriple t = docIndexTriple(row);
  if (t.no <= 0) return {0, 0, 0, 0};
  return {t.no, t.pzz, t.month, row.d.base.id};
}

void collectAllNumbers(TDocNumberMemo& memo, const TCashSceneData& slot) {
  memo.atPosition.clear();
  memo.atPosition.reserve(slot.FDataList.size());
  memo.rows.clear();
  for (const TCashDataNode& row : slot.FDataList) {
    const TNumberRow r = numberRowOf(row);
    memo.atPosition.push_back(r);
    if (r.no > 0) memo.rows.push_back(r);
  }
  std::sort(memo.rows.begin(), memo.rows.end(), byNumber);
}

// Reads every row again (a change mark does not say which rows changed) but sorts only what
// differs from the last pass, merged into the sorted rows: a voucher saved into a slot of
// tens of thousands costs one read of each row rather than a sort of them all. Returns false
// when nothing the numbering reads has changed, so the answered lists still stand.
bool refreshNumbers(TDocNumberMemo& memo, const TCashSceneData& slot) {
  std::vector<TNumberRow> gone, added;
  const size_t count = slot.FDataList.size();
  std::vector<TNumberRow>& at = memo.atPosition;
  for (size_t i = 0; i < count; ++i) {
    const TNumberRow r = numberRowOf(slot.FDataList[i]);
    if (i == at.size()) {
      at.push_back(r);
      if (r.no > 0) added.push_back(r);
    } else if (!(at[i] == r)) {
      if (at[i].no > 0) gone.push_back(at[i]);
      if (r.no > 0) added.push_back(r);
      at[i] = r;
    }
  }
  for (size_t i = count; i < at.size(); ++i)
    if (at[i].no > 0) gone.push_back(at[i]);
  at.resize(count);
  if (gone.empty() && added.empty()) return false;
  if ((gone.size() + added.size()) * 4 > memo.rows.size()) {
    collectAllNumbers(memo, slot);
    return true;
  }
  // Each gone entry takes out one equal entry; the rows hold every position's entry once.
  std::sort(gone.begin(), gone.end(), byWhole);
  std::vector<bool> taken(gone.size(), false);
  std::vector<TNumberRow> kept;
  kept.reserve(memo.rows.size() - std::min(memo.rows.size(), gone.size()) + added.size());
  for (const TNumberRow& r : memo.rows) {
    size_t k = size_t(std::lower_bound(gone.begin(), gone.end(), r, byWhole) - gone.begin());
    while (k < gone.size() && gone[k] == r && taken[k]) ++k;
    if (k < gone.size() && gone[k] == r) {
      taken[k] = true;
      continue;
    }
    kept.push_back(r);
  }
  std::sort(added.begin(), added.end(), byNumber);
  memo.rows.clear();
  std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(memo.rows), byNumber);
  return true;
}

// The numbers in use for one question. The pass over the voucher rows (large, scattered, three
// index values each) is kept while the slot's stamp stands; each question then filters the
// compact copy, which is already in number order. The caller holds the slot's lock.
std::shared_ptr<const TDocNumberList> numbersOf(TDocNumberMemo& memo, const TCashSceneData& slot, int32_t pzzid,
                                                int32_t month, bool anyMonth, int32_t excludeId) {
  const TDocNumberMemo::TStamp stamp = slotStamp(slot);
  if (!memo.valid || memo.stamp.slot != stamp.slot) {
    memo.valid = false;
    memo.lists.clear();
    collectAllNumbers(memo, slot);
    memo.stamp = stamp;
    memo.valid = true;
  } else if (!(memo.stamp == stamp)) {
    memo.valid = false;
    if (refreshNumbers(memo, slot)) memo.lists.clear();
    memo.stamp = stamp;
    memo.valid = true;
  }
  const TDocNumberMemo::TKey key{pzzid > 0 ? pzzid : 0, !anyMonth ? month : 0, excludeId > 0 ? excludeId : 0};
  for (const auto& [k, list] : memo.lists)
    if (k == key) return list;
  auto list = std::make_shared<TDocNumberList>();
  for (const TDocNumberMemo::TRow& r : memo.rows) {
    if (key.excludeId != 0 && r.id == key.excludeId) continue;
    if (key.pzz != 0 && r.pzz != key.pzz) continue;
    if (key.month != 0 && r.month != key.month) continue;
    if (list->used.empty() || list->used.back() != r.no) list->used.push_back(r.no);
  }
  list->largest = list->used.empty() ? 0 : list->used.back();
  if (memo.lists.size() >= kKeptLists) memo.lists.erase(memo.lists.begin());
  memo.lists.emplace_back(key, list);
  return list;
}

std::shared_ptr<const TDocNumberList> collectDocNumbers(TCashData& engine, TDocNumberMemo& memo, int32_t pzzid,
                                                        int32_t month, bool anyMonth, int32_t excludeId) {
  TCashSceneData* slot = engine.sceneSlot(cs_ac_document_main);
  if (!slot) return std::make_shared<const TDocNumberList>();
  std::lock_guard lock(slot->FLock);
  return numbersOf(memo, *slot, pzzid, month, anyMonth, excludeId);
}

// A number's decimal digits, formatted once and copied into each member that shows it.
struct TDigits {
  char text[12];  // copied whole; only size bytes count
  uint8_t size;
  TDigits() = default;
  explicit TDigits(int64_t v) { size = uint8_t(std::to_chars(text, text + sizeof text, v).ptr - text); }
};

struct TGapRange {
  TDigits from, to;
  bool single;
};

// The report's members in their order. Run twice over the same gaps: once with a sink that only
// counts, once with one that writes into a buffer of exactly that size, so that thousands of
// gaps cost neither a temporary text each nor a growing buffer.
template <class TSink>
void writeGapReport(TSink& out, const TDigits& largest, const std::vector<TDigits>& gaps,
                    const std::vector<TGapRange>& ranges, std::string_view wordJson) {
  auto range = [&](const TGapRange& r) {
    out.padded(r.from);
    if (!r.single) out.text(" ... ").padded(r.to);
  };
  out.text("{\"max\":").digits(largest).text(",\"gaps\":[");
  for (size_t i = 0; i < gaps.size(); ++i) (i ? out.text(",") : out).digits(gaps[i]);
  out.text("],\"texts\":[");
  for (size_t i = 0; i < gaps.size(); ++i) (i ? out.text(",\"") : out.text("\"")).text(wordJson).padded(gaps[i]).text("\"");
  out.text("],\"text\":\"");
  for (size_t i = 0; i < gaps.size(); ++i) (i ? out.text("、") : out).text(wordJson).padded(gaps[i]);
  out.text("\",\"gapcsv\":\"");
  for (size_t i = 0; i < gaps.size(); ++i) (i ? out.text(",") : out).digits(gaps[i]);
  out.text("\",\"listtext\":\"");
  for (size_t i = 0; i < gaps.size(); ++i)
    (i ? out.text(", id_") : out.text("id_")).digits(gaps[i]).text(" ").text(wordJson).padded(gaps[i]);
  out.text("\",\"ranges\":[");
  for (size_t i = 0; i < ranges.size(); ++i) {
    (i ? out.text(",{\"id\":") : out.text("{\"id\":")).digits(TDigits(int64_t(i + 1))).text(",\"n\":\"");
    out.digits(ranges[i].from).text("\",\"text\":\"");
    range(ranges[i]);
    out.text("\"}");
  }
  out.text("],\"rangelist\":\"");
  for (size_t i = 0; i < ranges.size(); ++i) {
    (i ? out.text(";;") : out).digits(ranges[i].from).text("|");
    range(ranges[i]);
  }
  out.text("\",\"rangetext\":\"");
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i) out.text("、");
    range(ranges[i]);
  }
  out.text("\"");
  for (size_t i = 0; i < ranges.size() && i < 20; ++i) {
    const TDigits at(static_cast<int64_t>(i));
    out.text(",\"n").digits(at).text("\":\"").digits(ranges[i].from).text("\",\"t").digits(at).text("\":\"");
    range(ranges[i]);
    out.text("\"");
  }
  if (!ranges.empty())
    out.text(",\"rc\":\"").digits(TDigits(int64_t(ranges.size()))).text("\",\"hasgap\":1}");
  else
    out.text(",\"rc\":\"0\",\"hasgap\":0}");
}

class TCountSink {
 public:
  explicit TCountSink(int32_t width) : FWidth(width) {}
  TCountSink& text(std::string_view s) {
    FSize += s.size();
    return *this;
  }
  TCountSink& digits(const TDigits& d) {
    FSize += d.size;
    return *this;
  }
  TCountSink& padded(const TDigits& d) {
    FSize += std::max<size_t>(d.size, size_t(std::max(FWidth, 0)));
    return *this;
  }
  size_t size() const { return FSize; }

 private:
  int32_t FWidth;
  size_t FSize = 0;
};

// Writes into a buffer counted before, with room for one whole TDigits past the end.
class TWriteSink {
 public:
  TWriteSink(char* at, int32_t width) : FAt(at), FWidth(width) {}
  TWriteSink& text(std::string_view s) {
    std::memcpy(FAt, s.data(), s.size());
    FAt += s.size();
    return *this;
  }
  TWriteSink& digits(const TDigits& d) {
    std::memcpy(FAt, d.text, sizeof d.text);
    FAt += d.size;
    return *this;
  }
  // The number left-padded with "0" to the configured width.
  TWriteSink& padded(const TDigits& d) {
    if (d.size < FWidth) {
      std::memset(FAt, '0', size_t(FWidth - d.size));
      FAt += FWidth - d.size;
    }
    return digits(d);
  }
  const char* at() const { return FAt; }

 private:
  char* FAt;
  int32_t FWidth;
};

}  // namespace

std::string TCashDataViews::formatDocumentNoText(int32_t no) {
  if (no <= 0) return {};
  return docPadNumber(no, FEngine.configByte("ac_book_documentNoLength", 4));
}

int32_t TCashDataViews::getNextDocumentNo(int32_t pzzid, uint8_t amonth) {
  const bool yearScope = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  const auto n = collectDocNumbers(FEngine, FDocNumbers, pzzid, amonth, yearScope, 0);
  const int32_t next = std::max(n->largest + 1, 1);
  WriteLog("getNextDocumentNo pzz=" + IntText(pzzid) + " month=" + IntText(amonth) + " yearScope=" + IntText(yearScope) +
               " maxNo=" + IntText(n->largest) + " next=" + IntText(next) + " occ=" + IntText(int64_t(n->used.size())),
           kFillChannel, 2);
  return next;
}

bool TCashDataViews::documentNoExists(int32_t pzzid, int32_t documentNo, int32_t excludeId, uint8_t amonth) {
  if (documentNo <= 0) return true;
  const bool yearScope = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  const auto n = collectDocNumbers(FEngine, FDocNumbers, pzzid, amonth, yearScope, excludeId);
  return std::binary_search(n->used.begin(), n->used.end(), documentNo);
}

std::string TCashDataViews::getDocumentNoGapInfoJson(int32_t pzzid) {
  const bool allWords = pzzid < 1;
  const bool yearScope = FEngine.configByte("ac_book_documentNoStyle", 0) == 1;
  uint8_t month = FEngine.ShopByte("work_month");
  if (month == 0) month = FEngine.UserByte("cur_month");
  int32_t excluded = 0;
  const TCacheVoucherHooks worker = cacheVoucherHooks();
  if (worker.workerEnabled && worker.workerEnabled() && worker.curID) excluded = worker.curID();
  const auto numbers = collectDocNumbers(FEngine, FDocNumbers, pzzid, month, yearScope && !allWords, excluded);
  const TDocNumberList& n = *numbers;
  const int32_t start = yearScope && allWords && !n.used.empty() ? n.used.front() : 1;

  const std::string word = allWords ? std::string() : docWordText(FEngine, pzzid, false);
  const int32_t width = FEngine.configByte("ac_book_documentNoLength", 4);
  // The word is the only text of the report that may need escaping, and escaping works byte
  // by byte: escaping it once equals escaping each member that holds it.
  const std::string wordJson = word.empty() ? std::string() : jsonEscapeText(word) + "-";

  // Walks from one used number to the next, so a stray large number costs one range.
  std::vector<TDigits> gaps;
  std::vector<TGapRange> ranges;
  int64_t prev = int64_t(start) - 1;
  for (int32_t used : n.used) {
    if (used < start) continue;
    if (used > prev + 1) {
      for (int64_t v = prev + 1; v < used && int64_t(gaps.size()) < kGapNumberCap; ++v) gaps.emplace_back(v);
      ranges.push_back({TDigits(prev + 1), TDigits(used - 1), prev + 1 == used - 1});
    }
    prev = used;
  }
  // The cap is reported once it is reached, even when the last gap just fitted.
  if (int64_t(gaps.size()) >= kGapNumberCap)
    WriteLog("getDocumentNoGapInfoJson gap list cut at " + IntText(kGapNumberCap) + " max=" + IntText(n.largest),
             kFillChannel, 2);

  const TDigits largest(n.largest);
  TCountSink count(width);
  writeGapReport(count, largest, gaps, ranges, wordJson);
  std::string text(count.size() + sizeof(TDigits::text), '\0');
  TWriteSink out(text.data(), width);
  writeGapReport(out, largest, gaps, ranges, wordJson);
  text.resize(size_t(out.at() - text.data()));
  return text;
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
      TCashDataNode* row = slot->servedRow(sn, rowFieldInt(item, "I", 0));
      if (!row) continue;
      slot->setRowClientExt(*row, 2, IntText(hd), 0);
      if (hc > 0) slot->setRowClientExt(*row, 1, IntText(hc), 0);
      std::string body = row->strValue.data_json;
      if (isVoucherNewAText(body))
        body = voucherBodySetNumber(body, voucherNewAKeySlot("hd"), hd);
      else
        TCashSceneData::updateCashData(body, "hd", IntText(hd));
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
