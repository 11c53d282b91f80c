// The main voucher list query: hits from the cached voucher index of the work year and the
// overlays of other years, sorted and paged, then the page's voucher rows fetched year by year;
// and the grouped view that shows every entry line of the page's vouchers.
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/doc_list_rows.h"
#include "cache/views/doc_rows.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kListChannel = "凭证列表查询";
constexpr const char* kObsChannel = "差量分级";
// Shown as the memo of the single substitute line when a voucher's body gives no entry lines.
constexpr const char* kUnparsedLine = "分录数据未就绪，请刷新";


// A "|"-separated body: neither the compact form nor JSON.
bool isPipeBody(const std::string& body) {
  const std::string_view t = TrimBlanks(body);
  // The emptiness test has to come first, as front() on an empty view is undefined.
  return !t.empty() && t.front() != '~' && t.front() != '{' && t.front() != '[';
}

}  // namespace

// Sort order of both queries. The ids at the end separate hits that agree in year, month, pzz and
// no, so that paging through the same hits neither repeats nor loses one between pages.
bool docQueryHitBefore(const TDocQueryHit& a, const TDocQueryHit& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  if (a.pzz != b.pzz) return a.pzz < b.pzz;
  if (a.no != b.no) return a.no < b.no;
  if (a.document_id != b.document_id) return a.document_id < b.document_id;
  return a.fenlu_id < b.fenlu_id;
}

namespace {

// [from, to) of a page over count hits; false when the page lies past them.
bool docQueryPageRange(size_t count, int32_t page, int32_t limit, int64_t& from, int64_t& to) {
  // A limit of zero or less means 50, and a page below 1 counts as 1. With 45 hits and a limit of
  // 20, page 3 gives 40 to 45 and page 4 starts at 60 and fails. The arithmetic is 64-bit because
  // a large page times a large limit would overflow 32 bits.
  const int64_t size = limit <= 0 ? 50 : limit;
  from = (int64_t(std::max(page, 1)) - 1) * size;
  if (from >= int64_t(count)) return false;
  to = std::min<int64_t>(int64_t(count), from + size);
  return true;
}

}  // namespace

// Cuts the page out of hits as they stand, so the caller must have them in their final order.
std::vector<TDocQueryHit> docQueryPageOf(const std::vector<TDocQueryHit>& hits, int32_t page, int32_t limit) {
  int64_t from = 0, to = 0;
  if (!docQueryPageRange(hits.size(), page, limit, from, to)) return {};
  return {hits.begin() + from, hits.begin() + to};
}

// Gives the page that sorting all hits would give, but copies only that page and leaves the hits
// untouched.
std::vector<TDocQueryHit> docQuerySortedPageOf(const std::vector<TDocQueryHit>& hits, int32_t page, int32_t limit) {
  int64_t from = 0, to = 0;
  if (!docQueryPageRange(hits.size(), page, limit, from, to)) return {};
  // Positions are sorted, not hits, and equal hits keep the order found, as a stable sort of
  // every hit would leave them.
  std::vector<uint32_t> order(hits.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Falling back to the position makes the order total, so std::sort and std::partial_sort,
  // neither of them stable, both give the same single result.
  auto before = [&](uint32_t a, uint32_t b) {
    if (docQueryHitBefore(hits[a], hits[b])) return true;
    if (docQueryHitBefore(hits[b], hits[a])) return false;
    return a < b;
  };
  // Sorts only the front part while the page ends within the first quarter. With 1000 hits and a
  // limit of 50, page 1 ends at 50 and 200 is not above 1000, so the sort is partial; page 6 ends
  // at 300 and gets the full sort.
  if (size_t(to) * 4 > order.size()) std::sort(order.begin(), order.end(), before);
  else std::partial_sort(order.begin(), order.begin() + to, order.end(), before);
  std::vector<TDocQueryHit> out;
  out.reserve(size_t(to - from));
  for (int64_t i = from; i < to; ++i) out.push_back(hits[order[size_t(i)]]);
  return out;
}

// Waits first and searches after: each step that reports a wait ends the run with the answer still
// owed, and the request passed to it carries kind 1, where the entry-line query passes 2.
void TCashDataViews::runQueryDocumentMainInLink(const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                                const TGetCashDataPro& callback) {
  if (!callback) return;
  const TDocQueryAnswerRef record = docQueryAnswerOf(callback);
  const TGetCashDataPro answer = docQueryAnswerClosure(record);
  if (retry >= 4) {
    WriteLog("main query retry overflow where=" + LogData(where, 80), kListChannel, 2);
    record->answer({}, 1, "");
    return;
  }
  int32_t yb = 0, ye = 0, mb = 0, me = 0;
  docQueryYearWindow(where, yb, ye, mb, me);
  const uint16_t work = FEngine.FYear.load();
  TCashSceneData* own = FEngine.sceneSlot(cs_ac_document_main);
  uint64_t zero = 0;
  // Stores the time only while the tick is still 0, so it keeps that of the first query. A failed
  // exchange writes the current value into zero, which is why that is a throwaway variable.
  FDocCoverData.FDocIndexObsQueryTick.compare_exchange_strong(zero, TickCount64());
  WriteLog("obs query main where=" + LogData(where, 80) + " yb=" + IntText(yb) + " ye=" + IntText(ye) + " mb=" + IntText(mb) +
               " me=" + IntText(me) + " localN=" + IntText(docSlotRowCount(own)) + " coverY=" + IntText(docCoverYearState()),
           kObsChannel, 2);
  if (docPrepareQueue(docYearsNeedingPrepare(yb, ye), 1, where, page, limit, retry, answer)) return;
  // All overlays are asked for before the search, so no year is left out merely because it had not
  // been loaded yet. The bounds protect the cast to uint16_t: 70000 would turn into 4464.
  for (int32_t y = yb; y <= ye; ++y)
    if (y >= 2000 && y <= 65535 && docQueryWaitOverlay(uint16_t(y), 1, where, page, limit, retry, answer)) return;

  std::string cover;
  // The index wait concerns the work year alone, so a window that does not contain it goes
  // straight on.
  if (work >= yb && work <= ye) {
    if (docQueryWaitIndex(work, mb, me, where, 1, page, limit, retry, answer, cover)) {
      notifyDocumentIndexCover(cover);
      WriteLog("obs query wait index msg=" + cover, kObsChannel, 2);
      return;
    }
  }
  if (cover.empty()) cover = docCoverStateText(work, mb, me, 0);
  notifyDocumentIndexCover(cover);

  std::vector<TDocQueryHit> hits;
  int64_t scanned = 0, emptyMonth = 0;
  for (int32_t y = ye; y >= yb && y >= 2000; --y) {
    const uint16_t year = uint16_t(y);
    TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
    if (!slot) {
      WriteLog("main query skip empty year=" + IntText(year), kListChannel, 2);
      noteDocYearOverlayReady(year);
      continue;
    }
    const std::string yearWhere = docQueryWhereForYear(where, year, yb, ye, mb, me);
    // Held for the whole scan of the year, since the filter and the row references both work on
    // the slot's live data.
    std::lock_guard lock(slot->FLock);
    const TCashWhereFilter filter(slot.get(), yearWhere);
    for (const TCashDataNode& row : slot->FDataList) {
      if ((row.d.base.flag & 0x1800) || row.d.level.level > 1 || row.d.base.id <= 0) continue;
      ++scanned;
      // Counted before the filter and used only in the log line, where it tells rows without a
      // month apart from rows that simply did not match.
      if (TrimBlanks(row.strValue.fetch_client_ext[0]).empty()) ++emptyMonth;
      if (!filter.matches(row)) continue;
      TDocQueryHit& hit = hits.emplace_back();
      hit.document_id = row.d.base.id;
      hit.year = year;
      // Clamped before narrowing: 300 becomes 255 instead of wrapping to 44, and a negative month
      // becomes 0.
      hit.month = uint8_t(std::clamp(docRowMonth(row), 0, 255));
      hit.pzz = TextToInt32Def(TrimBlanks(row.strValue.fetch_client_ext[1]), 0);
      hit.no = TextToInt32Def(TrimBlanks(row.strValue.fetch_client_ext[2]), 0);
    }
  }
  // The total over all pages, stored before any answer goes out.
  setBuinessValue(cs_ac_document_main, "limitlist_" + where + "[count]", IntText(int64_t(hits.size())));
  // The years were scanned from the newest down, so the hits are not in page order until this
  // call.
  const std::vector<TDocQueryHit> pageHits = docQuerySortedPageOf(hits, page, limit);
  cover = docCoverStateText(work, mb, me, int32_t(hits.size()));
  WriteLog("main query years=" + IntText(yb) + "-" + IntText(ye) + " mb=" + IntText(mb) + " me=" + IntText(me) +
               " scanned=" + IntText(scanned) + " emptyMonth=" + IntText(emptyMonth) + " hits=" + IntText(int64_t(hits.size())) +
               " page=" + IntText(page) + " rows=" + IntText(int64_t(pageHits.size())) + " cover=" + cover,
           kListChannel, 2);
  notifyDocumentIndexCover(cover);
  noteDocQueryFirstHit("obs query firstHit", hits.size(), true);
  if (pageHits.empty()) {
    record->answer({}, 1, cover);
    return;
  }
  if (documentQueryIsGrouped(where))
    fetchDocumentGroupedRows(where, pageHits, answer);
  else
    fetchDocumentHitsSource(pageHits, answer);
}

// Logs the time to the first query that found something. A search without hits returns before
// touching the tick and so does not use up the single record.
void TCashDataViews::noteDocQueryFirstHit(const char* line, size_t hits, bool withQueryMs) {
  if (hits == 0) return;
  const uint64_t now = TickCount64();
  uint64_t zero = 0;
  if (!FDocCoverData.FDocIndexObsFirstHitTick.compare_exchange_strong(zero, now)) return;
  const uint64_t enter = FDocIndexObs.enter, query = FDocCoverData.FDocIndexObsQueryTick.load();
  std::string text = std::string(line) + " n=" + IntText(int64_t(hits)) + " enterMs=" + IntText(int64_t(now - enter));
  // Only the main query sets the query tick, so the entry-line query asks for this part to be left
  // out.
  if (withQueryMs) text += " queryMs=" + IntText(int64_t(now - query));
  WriteLog(text, kObsChannel, 2);
}

// ---- the rows of hits ----

void TCashDataViews::fetchDocumentHitsSource(const std::vector<TDocQueryHit>& hits, const TGetCashDataPro& callback) {
  if (hits.empty()) {
    if (callback) callback({}, 1, "");
    return;
  }
  const uint16_t work = FEngine.FYear.load();
  // Distinct years in the order the hits name them; each becomes one fetch. A hit without a usable
  // year counts for the work year.
  std::vector<uint16_t> years;
  for (const TDocQueryHit& h : hits) {
    const uint16_t y = h.year < 2000 ? work : h.year;
    if (std::find(years.begin(), years.end(), y) == years.end()) years.push_back(y);
  }
  fetchDocumentHitsSourceAt(0, years, hits, {}, callback);
}

// Fetches one year per call and continues from that fetch's callback with the next index, carrying
// the rows gathered so far. After the last year it lines the rows up with the hits.
void TCashDataViews::fetchDocumentHitsSourceAt(size_t yearIndex, const std::vector<uint16_t>& years,
                                               const std::vector<TDocQueryHit>& hits,
                                               std::vector<TCashDataNode> collected,
                                               const TGetCashDataPro& callback) {
  const uint16_t work = FEngine.FYear.load();
  for (; yearIndex < years.size(); ++yearIndex) {
    // A voucher hit through several of its lines is requested once; the final loop hands its row
    // to each of those hits.
    std::vector<int32_t> ids;
    for (const TDocQueryHit& h : hits)
      if ((h.year < 2000 ? work : h.year) == years[yearIndex] &&
          std::find(ids.begin(), ids.end(), h.document_id) == ids.end())
        ids.push_back(h.document_id);
    if (ids.empty()) continue;
    // The callback object may be copied, and sharing the vector spares a copy of all gathered rows
    // each time. It is moved on in the callback, which therefore has to run only once.
    auto state = std::make_shared<std::vector<TCashDataNode>>(std::move(collected));
    // A failed fetch simply contributes no rows.
    auto next = [this, yearIndex, years, hits, state, callback](const std::vector<TCashDataNode>& rows, int32_t,
                                                                 const std::string&) {
      state->insert(state->end(), rows.begin(), rows.end());
      fetchDocumentHitsSourceAt(yearIndex + 1, years, hits, std::move(*state), callback);
    };
    FEngine.getSourceDataInCommandList(cs_ac_document_main, ids, next, years[yearIndex], "", "", "");
    return;
  }
  if (!callback) return;
  // Gets exactly one row per hit, in the order of the hits. The grouped view and the entry-line
  // query pair rows with hits by position.
  std::vector<TCashDataNode> out;
  out.reserve(hits.size());
  for (const TDocQueryHit& h : hits) {
    const TCashDataNode* found = nullptr;
    for (const TCashDataNode& row : collected) {
      if (row.d.base.id != h.document_id) continue;
      // One id can occur in several years, so the year in the body decides: for a hit of 2023, a
      // row saying 2022 is passed over, while a row without a year is accepted.
      const int32_t ha = rowFieldInt(row.strValue.data_json, "ha", 0);
      if (h.year < 2000 || ha == 0 || ha == h.year) {
        found = &row;
        break;
      }
    }
    TCashDataNode row;
    if (found) {
      row = *found;
    } else if (TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, h.year < 2000 ? work : h.year)) {
      // No fetched row fits, so the cached one is used. It is copied while the lock is held,
      // because the pointer leads into the slot.
      std::lock_guard lock(slot->FLock);
      if (const TCashDataNode* cached = slot->getCachIndex(h.document_id, false)) row = *cached;
    }
    // The year travels with a "|" body only: the other forms would no longer parse.
    if (row.d.base.id != 0 && h.year >= 2000 && rowFieldInt(row.strValue.data_json, "ha", 0) < 2000 &&
        isPipeBody(row.strValue.data_json))
      row.strValue.data_json = "ha" + IntText(h.year) + "|" + row.strValue.data_json;
    // Added even when neither source had the voucher; leaving it out would shift the rows behind
    // it onto the wrong hits.
    out.push_back(std::move(row));
  }
  callback(out, 0, "");
}

// ---- grouped rows ----

void TCashDataViews::fetchDocumentGroupedRows(const std::string& where, const std::vector<TDocQueryHit>& hits,
                                              const TGetCashDataPro& callback) {
  // Runs when the bodies are there and turns each voucher into one row per entry line. The hits
  // and the where text are captured by value, since they must outlast this call.
  auto group = [this, where, hits, callback](const std::vector<TCashDataNode>& rows, int32_t code,
                                             const std::string& msg) {
    if (!callback) return;
    std::string rest, memo, codeText;
    const bool fenlu = splitDocQueryWhere(where, rest, memo, codeText);
    const std::string memoNorm = docQueryNormalizeText(memo);
    const std::vector<int32_t> leaves = expandQueryCodeIds(codeText);
    const std::set<int32_t> leafSet(leaves.begin(), leaves.end());
    std::vector<TCashDataNode> out;
    for (size_t i = 0; i < rows.size() && i < hits.size(); ++i) {
      const TCashDataNode& row = rows[i];
      // Drops the vouchers that were not found and those with masked flag bits; rows and hits
      // still share the index i, so the pairing holds.
      if (row.d.base.id <= 0 || (row.d.base.flag & 0x1840)) continue;
      std::vector<TDocQueryFenluRow> lines;
      const bool parsed = parseDocumentFenluRows(row.strValue.data_json, row.d.base.id, lines) && !lines.empty();
      if (parsed) {
        // Orders the lines by sort_no, and by their place in the body where that is equal;
        // entry_index counts from 0 in this order.
        std::stable_sort(lines.begin(), lines.end(), [](const TDocQueryFenluRow& a, const TDocQueryFenluRow& b) {
          return a.sort_no != b.sort_no ? a.sort_no < b.sort_no : a.source_index < b.source_index;
        });
      } else {
        // A voucher without readable lines still appears, as one line with the notice as its memo,
        // group_load_error 1 and query_match 0.
        lines.assign(1, TDocQueryFenluRow());
        lines[0].memo = kUnparsedLine;
      }
      std::string sources;
      std::vector<std::string> seen;
      for (const TDocQueryFenluRow& l : lines) {
        // Collects each number once in line order; the joined text describes the voucher and is
        // repeated on all its lines.
        if (l.tick_no.empty() || std::find(seen.begin(), seen.end(), l.tick_no) != seen.end()) continue;
        seen.push_back(l.tick_no);
        sources += (sources.empty() ? "" : "、") + l.tick_no;
      }
      const std::string ticks = IntText(rowFieldInt(row.strValue.data_json, "he", 0)) + "张";
      const uint16_t year = hits[i].year;
      for (size_t n = 0; n < lines.size(); ++n) {
        const TDocQueryFenluRow& l = lines[n];
        std::string label = acCodeLabel(l.code_id, true, year);
        // The label falls back in steps: the account's own label, then the text in the line, then
        // the bare id if there is one.
        if (label.empty()) label = l.code_text;
        if (label.empty() && l.code_id > 0) label = "科目 ID：" + IntText(l.code_id);
        // Lines that fail the conditions are shown as well; this only marks the ones that meet
        // both the memo and the account condition.
        const bool match = fenlu && parsed &&
                           (memoNorm.empty() || l.memo_norm.find(memoNorm) != std::string::npos) &&
                           (leafSet.empty() || leafSet.count(l.code_id));
        nlohmann::ordered_json j;
        j["year"] = year;
        j["fenlu_id"] = l.fenlu_id;
        j["entry_index"] = n;
        j["memo"] = l.memo;
        j["code_text"] = label;
        j["code_id"] = l.code_id;
        if (!l.aux.empty()) j["aux_text"] = docLineAuxText(FEngine, l.aux);
        j["jie"] = l.ld == 1 ? IntText(l.amount) : "0";
        j["dai"] = l.ld == 2 ? IntText(l.amount) : "0";
        j["source_no_text"] = sources;
        j["tick_count_text"] = ticks;
        j["query_match"] = match ? 1 : 0;
        j["group_load_error"] = parsed ? 0 : 1;
        TCashDataNode& copy = out.emplace_back(row);
        copy.strValue.fetch_text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      }
    }
    callback(out, code, msg);
  };
  fetchDocumentHitsSource(hits, group);
}

// ---- account filters and paging by voucher ----

std::vector<int32_t> TCashDataViews::expandQueryCodeIds(const std::string& text) {
  std::vector<int32_t> out;
  std::string part;
  auto take = [&] {
    const int32_t id = TextToInt32Def(TrimBlanks(part), 0);
    part.clear();
    if (id <= 0) return;
    // Two accounts in the list can share leaves, so each is added once, at its first place.
    for (int32_t leaf : collectLeafCodeIds(id))
      if (leaf > 0 && std::find(out.begin(), out.end(), leaf) == out.end()) out.push_back(leaf);
  };
  for (char c : TrimBlanks(text)) {
    if (c == ',' || c == ';' || c == '|')
      take();
    else
      part += c;
  }
  // The last part has no separator behind it. Empty parts read as 0 and are dropped, so "12;;15"
  // gives just 12 and 15.
  take();
  return out;
}

std::vector<int32_t> TCashDataViews::collectLeafCodeIds(int32_t codeId) {
  if (codeId <= 0) return {};
  const TCashDataNode account = FEngine.getCashIndexExByID(cs_ac_code, codeId, true);
  // A row with another id means the account was not found, and it contributes nothing.
  if (account.d.base.id != codeId) return {};
  const std::vector<TCashDataNode> below =
      account.strValue.level_code.empty() ? std::vector<TCashDataNode>()
                                          : FEngine.getChildLevelData(cs_ac_code, account.strValue.level_code, false, true);
  // An account with nothing below it is itself the leaf.
  if (below.empty()) return {codeId};
  // Normally only accounts without children are returned. If no row below has a child count of 0,
  // all of them and the account itself are returned, so the condition does not come out empty.
  std::vector<int32_t> leaves, all;
  for (const TCashDataNode& row : below) {
    if (row.d.base.id <= 0) continue;
    all.push_back(row.d.base.id);
    if (row.d.level.child_count == 0) leaves.push_back(row.d.base.id);
  }
  if (!leaves.empty()) return leaves;
  all.push_back(codeId);
  return all;
}

// Keeps the first hit of each voucher, told apart by year and id together. Hits on 2024/5, 2024/5
// and 2024/8 give a count of 2, and the page is cut from those two.
std::vector<TDocQueryHit> TCashDataViews::pageDocumentHitsByVoucher(const std::vector<TDocQueryHit>& hits,
                                                                    int32_t page, int32_t limit, int32_t& count) {
  std::vector<TDocQueryHit> vouchers;
  std::set<std::pair<uint16_t, int32_t>> seen;
  for (const TDocQueryHit& h : hits)
    if (h.document_id > 0 && seen.insert({h.year, h.document_id}).second) vouchers.push_back(h);
  count = int32_t(vouchers.size());
  return docQueryPageOf(vouchers, page, limit);
}

int64_t docSlotRowCount(TCashSceneData* slot) {
  if (!slot) return 0;
  // The caller must not already hold this slot's lock.
  std::lock_guard lock(slot->FLock);
  return int64_t(slot->FDataList.size());
}
