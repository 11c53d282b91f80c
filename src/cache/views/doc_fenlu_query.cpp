// The entry-line query: vouchers matched by their header conditions, their entry lines
// searched by memo word and account in the month slots of the voucher query cache, with
// missing bodies fetched first and the query run again; hot words and the last result
// spare repeated searches.
#include <algorithm>
#include <unordered_map>
#include <nlohmann/json.hpp>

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
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kCacheChannel = "凭证查询缓存";
// Limit on the memo words kept for reuse; searchDocQueryMonth drops the least recently used ones
// when a new word takes the list past it.
constexpr size_t kMaxHotWords = 24;


// pzz and no are left unset here: runQueryDocumentFenluInLink fills them from the voucher rows
// once a year's months are searched, because the sort needs them.
TDocQueryHit lineHit(const TDocQueryFenluRow& line, uint16_t year, uint8_t month) {
  TDocQueryHit h;
  h.document_id = line.document_id;
  h.fenlu_id = line.fenlu_id;
  h.year = year;
  h.month = month;
  h.memo = line.memo;
  h.code_id = line.code_id;
  h.ld = line.ld;
  h.amount = line.amount;
  h.aux = line.aux;
  return h;
}

}  // namespace

// Hundredths as "0.##": 250 "2.5", 100 "1", -5 "-0.05"; never through a double.
std::string docAmountText(int64_t hundredths) {
  const bool negative = hundredths < 0;
  // The unsigned subtraction also works for the lowest int64_t value, whose negation would
  // overflow as a signed number.
  const uint64_t a = negative ? uint64_t(0) - uint64_t(hundredths) : uint64_t(hundredths);
  std::string out = (negative ? "-" : "") + std::to_string(a / 100);
  const uint64_t frac = a % 100;
  // The tenths digit is written whenever there is a fraction, the hundredths digit only when it is
  // not zero: 205 leaves frac 5 and gives "2.05", while 250 leaves frac 50 and gives "2.5".
  if (frac != 0) out += "." + std::string(1, char('0' + frac / 10)) + (frac % 10 ? std::string(1, char('0' + frac % 10)) : "");
  return out;
}

// A run has two stages: it first makes sure, year by year, that the matched vouchers have their
// lines extracted, and only then searches. A run that must fetch or wait returns without
// answering, and the request later starts again from the top, so what has to survive between runs
// is kept in members and not in locals.
void TCashDataViews::runQueryDocumentFenluInLink(const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                                 const TGetCashDataPro& callback) {
  if (!callback) return;
  // record and answer stand for the same owed answer: record goes through the fetch path and
  // identifies this request among the waiters, while answer is the callback form for helpers that
  // take one.
  const TDocQueryAnswerRef record = docQueryAnswerOf(callback);
  const TGetCashDataPro answer = docQueryAnswerClosure(record);
  if (retry >= 4) {
    // Bodies that never arrive must not leave the page waiting with the busy flag set.
    WriteLog("fenlu query retry overflow where=" + utf8Copy(where, 0, 80), kCacheChannel, 2);
    record->answer({}, 1, "");
    return;
  }
  std::string rest, memo, codeText;
  splitDocQueryWhere(where, rest, memo, codeText);
  const std::string memoNorm = docQueryNormalizeText(memo);
  uint16_t work = FEngine.ShopWord("work_year");
  if (work < 2000) work = FEngine.FYear.load();
  int32_t yb = 0, ye = 0, mb = 0, me = 0;
  docQueryYearWindow(where, yb, ye, mb, me);
  // A true result ends this run with the answer still owed, which is why the closure, the paging
  // values and the retry count are all handed over. The same holds for the index and overlay waits
  // below.
  if (docPrepareQueue(docYearsNeedingPrepare(yb, ye), 2, where, page, limit, retry, answer)) return;
  std::string cover;
  if (work >= yb && work <= ye) {
    if (docQueryWaitIndex(work, mb, me, where, 2, page, limit, retry, answer, cover)) {
      notifyDocumentIndexCover(cover);
      WriteLog("obs fenlu wait index msg=" + cover, "差量分级", 2);
      return;
    }
  }
  if (cover.empty()) cover = docCoverStateText(work, mb, me, 0);
  notifyDocumentIndexCover(cover);
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    // The done marks let a run stop waiting for bodies in flight in years other than the work
    // year. They were earned under the previous where text, so a different text starts without
    // them.
    if (!FDocQuery.FDocQueryLastWhere.empty() && FDocQuery.FDocQueryLastWhere != where) clearDocYearFetchDone();
  }
  WriteLog("fenlu query where=" + LogData(where, 160) + " main=" + LogData(rest, 80) +
               " memo=" + LogData(memoNorm, 20) + " yb=" + IntText(yb) + " ye=" + IntText(ye),
           kCacheChannel, 2);
  const int32_t epoch = FDocQueryList.FDocQueryEpoch.load();
  TDocFenluFetchState& fetch = FDocFenluFetch;
  // Attempts count for one where text and one epoch. Without this reset, a voucher whose body once
  // gave no lines would stay excluded from fetching after either of them changed.
  if (fetch.attemptWhere != where || fetch.attemptEpoch != epoch) {
    fetch.attemptWhere = where;
    fetch.attemptEpoch = epoch;
    fetch.attempted.clear();
  }
  // The accounts the lines are compared with in the search. The same ids, joined as in "12,15",
  // narrow the body fetch of a year other than the work year.
  const std::vector<int32_t> leafIds = expandQueryCodeIds(codeText);
  std::string leafText;
  for (int32_t id : leafIds) leafText += (leafText.empty() ? "" : ",") + IntText(id);

  // ---- preparation: every matched voucher of the window has its lines extracted ----
  for (int32_t y = ye; y >= yb && y >= 2000; --y) {
    // Years are prepared from the newest down, and the first one that lacks bodies ends the run,
    // so a single run starts at most one fetch. Years already complete pass through quickly on the
    // next run.
    const uint16_t year = uint16_t(y);
    int32_t fm = 0, lm = 0;
    docQueryMonthRangeOfYear(y, yb, ye, mb, me, fm, lm);
    if (lm < fm) continue;
    const std::string yearWhere = docQueryWhereForYear(where, y, yb, ye, mb, me);
    TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
    if (!slot) {
      if (docQueryWaitOverlay(year, 2, where, page, limit, retry, answer)) return;
      // The second lookup picks up a slot that exists by the time the helper declines to wait. If
      // there is still none, the year is skipped rather than holding up the other years.
      slot = sceneDataForYearHandle(cs_ac_document_main, year);
      if (!slot) {
        WriteLog("fenlu skip empty year no overlay year=" + IntText(year), kCacheChannel, 2);
        noteDocYearOverlayReady(year);
        continue;
      }
    }
    std::vector<std::pair<int32_t, int32_t>> matched;  // id, month
    {
      // Only ids and months are copied out under this lock, and it is released before the query
      // lock is taken below. Where both are held, the query lock comes first and the slot lock
      // second; keep that order, since the reverse could deadlock.
      std::lock_guard lock(slot->FLock);
      if (slot->FDataList.empty() && year != work) {
        WriteLog("fenlu skip empty year no index year=" + IntText(year), kCacheChannel, 2);
        noteDocYearOverlayReady(year);
        continue;
      }
      const TCashWhereFilter filter(slot.get(), yearWhere);
      // The search stage repeats this id, flag and filter test. Keep the two alike, or vouchers
      // would be searched whose lines were never prepared.
      for (const TCashDataNode& row : slot->FDataList)
        if (row.d.base.id > 0 && !(row.d.base.flag & 0x1840) && filter.matches(row))
          matched.push_back({row.d.base.id, docRowMonth(row)});
    }
    std::vector<int32_t> missing, inFlight;
    docQueryRecheckExtractedMonths(year, fm, lm);
    for (int32_t m = fm; m <= lm; ++m) {
      std::lock_guard queryLock(FDocQuery.FDocQueryLock);
      TDocQueryMonthSlot* month = docQueryMonthSlotFor(year, uint8_t(m));
      // extracted_all vouches for the whole month, so its vouchers need no check one by one. In
      // other months each voucher is looked up in extracted_ids.
      if (!month || month->extracted_all) continue;
      for (const auto& [id, rowMonth] : matched) {
        // A voucher is considered in its own month only, so it enters one of the two lists at most
        // once. Those in attempted already sent a body that gave no lines, and asking again would
        // only use up retries.
        if (rowMonth != m || month->extracted_ids.count(id) || fetch.attempted.count({year, id})) continue;
        std::lock_guard rowLock(slot->FLock);
        TCashDataNode* row = slot->getCachIndex(id, false);
        // The slot lock was released after matching, so the row may have gone since then.
        if (!row) continue;
        // Waited on only while a fetch in flight asks for it: a mark its fetch left behind
        // would hold the run until the retry bound.
        const bool asked = FEngine.rowFetchPending(*row) && FEngine.serverFetchAsks(cs_ac_document_main, id);
        (asked ? inFlight : missing).push_back(id);
      }
    }
    if (!missing.empty()) {
      WriteLog("fenlu query missing=" + IntText(int64_t(missing.size())) + " year=" + IntText(year) + " retry=" + IntText(retry),
               kCacheChannel, 2);
      std::string waitWhere;
      int32_t waitEpoch;
      {
        // Reading the old marker and setting the new one happen under one lock. The copies keep
        // the old values: if they already equal this where text and epoch, a fetch is outstanding
        // and this run must join it instead of starting a second one.
        std::lock_guard lock(FDocQuery.FDocQueryLock);
        waitWhere = FDocQuery.FDocQueryFenluWaitWhere;
        waitEpoch = FDocQuery.FDocQueryFenluWaitEpoch;
        if (waitWhere != where || waitEpoch != epoch) {
          FDocQuery.FDocQueryFenluWaitWhere = where;
          FDocQuery.FDocQueryFenluWaitEpoch = epoch;
        }
      }
      if (waitWhere != where || waitEpoch != epoch) {
        // The memo and account filters go along only for a year other than the work year; the work
        // year's bodies are requested with both left empty.
        const bool filtered = year != work && (!memoNorm.empty() || !leafText.empty());
        fenluFetchBodies(year, missing, filtered ? memoNorm : "", filtered ? leafText : "", where, page, limit, retry,
                         record, true);
      } else {
        WriteLog("fenlu query wait in-flight skip year=" + IntText(year), kCacheChannel, 2);
        // The outstanding fetch runs this request again when it ends.
        const bool known = std::any_of(fetch.waiters.begin(), fetch.waiters.end(),
                                       [&](const TDocFenluFetchState::TWaiter& w) { return w.record == record; });
        // Each waiter keeps its own page and limit, because requests for different pages of one
        // where text can share a fetch. A record already listed is not added twice.
        if (!known) fetch.waiters.push_back({record, page, limit, retry});
      }
      return;
    }
    // Once a fetch for another year has ended, rows still in flight there no longer hold up the
    // search. The work year has no such exit and waits until the retry limit ends the request.
    if (!inFlight.empty() && (year == work || !docYearFetchDone(year))) {
      WriteLog("fenlu wait year bodies year=" + IntText(year) + " work=" + IntText(work), kCacheChannel, 2);
      // Another caller's fetch: this request waits for it through the same fetch path.
      fenluFetchBodies(year, inFlight, "", "", where, page, limit, retry, record, false);
      return;
    }
  }

  // ---- search ----
  const bool grouped = documentQueryIsGrouped(where);
  std::vector<TDocQueryHit> hits;
  bool reuse = false;
  {
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    // Turning from page 1 to page 2 of the same where text takes the saved, already sorted hits
    // and skips the search. A grouped query searches afresh each time.
    if (!grouped && !FDocQuery.FDocQueryLastWhere.empty() && FDocQuery.FDocQueryLastWhere == where &&
        FDocQuery.FDocQueryLastComplete) {
      hits = FDocQuery.FDocQueryLastHits;
      reuse = true;
    }
  }
  if (!reuse) {
    const std::set<int32_t> leaves(leafIds.begin(), leafIds.end());
    for (int32_t y = ye; y >= yb && y >= 2000; --y) {
      const uint16_t year = uint16_t(y);
      int32_t fm = 0, lm = 0;
      docQueryMonthRangeOfYear(y, yb, ye, mb, me, fm, lm);
      if (lm < fm) continue;
      TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
      if (!slot) {
        WriteLog("fenlu search skip miss overlay year=" + IntText(year), kCacheChannel, 2);
        continue;
      }
      const std::string yearWhere = docQueryWhereForYear(where, y, yb, ye, mb, me);
      // Header conditions are settled here once per voucher, so the month search needs only a set
      // lookup for each line.
      std::unordered_set<int32_t> matched;
      {
        std::lock_guard lock(slot->FLock);
        const TCashWhereFilter filter(slot.get(), yearWhere);
        matched.reserve(slot->FDataList.size());  // no rehash while a whole year is matched
        for (const TCashDataNode& row : slot->FDataList)
          if (row.d.base.id > 0 && !(row.d.base.flag & 0x1840) && filter.matches(row)) matched.insert(row.d.base.id);
      }
      // Marks where this year's hits begin. Document ids are looked up in this year's slot only,
      // so the loop below must not touch hits of the years searched before it.
      const size_t first = hits.size();
      {
        std::lock_guard lock(FDocQuery.FDocQueryLock);
        for (int32_t m = fm; m <= lm; ++m) searchDocQueryMonth(year, uint8_t(m), memoNorm, matched, leaves, hits);
      }
      std::lock_guard lock(slot->FLock);
      for (size_t i = first; i < hits.size(); ++i)
        if (const TCashDataNode* row = slot->getCachIndex(hits[i].document_id, false)) {
          // Text that is not a number becomes 0, as does a blank one. A hit whose row is gone
          // keeps its default values and is still sorted and shown.
          hits[i].pzz = TextToInt32Def(TrimBlanks(row->strValue.fetch_client_ext[1]), 0);
          hits[i].no = TextToInt32Def(TrimBlanks(row->strValue.fetch_client_ext[2]), 0);
        }
    }
    // The years were searched from the newest down, but the result runs from the oldest up, as
    // docQueryHitBefore orders it.
    std::stable_sort(hits.begin(), hits.end(), docQueryHitBefore);
    std::lock_guard lock(FDocQuery.FDocQueryLock);
    // Grouped queries store their hits too, although they do not reuse them: the stored where text
    // also decides when the done marks are cleared.
    FDocQuery.FDocQueryLastWhere = where;
    FDocQuery.FDocQueryLastHits = hits;
    FDocQuery.FDocQueryLastCount = int32_t(hits.size());
    FDocQuery.FDocQueryLastComplete = true;
  }
  if (grouped) {
    int32_t vouchers = 0;
    // Here a page holds whole vouchers, so the stored count is of vouchers and not of lines. The
    // hits are already sorted, and the vouchers keep that order.
    const std::vector<TDocQueryHit> pageHits = pageDocumentHitsByVoucher(hits, page, limit, vouchers);
    setBuinessValue(cs_ac_document_main, "limitlist_" + where + "[count]", IntText(vouchers));
    fetchDocumentGroupedRows(where, pageHits, answer);
    return;
  }
  setBuinessValue(cs_ac_document_main, "limitlist_" + where + "[count]", IntText(int64_t(hits.size())));
  const std::vector<TDocQueryHit> pageHits = docQueryPageOf(hits, page, limit);
  WriteLog("fenlu query hits=" + IntText(int64_t(hits.size())) + " page=" + IntText(page) +
               " rows=" + IntText(int64_t(pageHits.size())) + " memo=" + LogData(memoNorm, 20) +
               " code=" + utf8Copy(codeText, 0, 40) + " yb=" + IntText(yb) + " ye=" + IntText(ye),
           kCacheChannel, 2);
  cover = docCoverStateText(work, mb, me, int32_t(hits.size()));
  notifyDocumentIndexCover(cover);
  noteDocQueryFirstHit("obs fenlu firstHit", hits.size(), false);
  // Reached both when nothing matched and when the page lies past the last hit. The cover text
  // goes out with the empty answer.
  if (pageHits.empty()) {
    record->answer({}, 0, cover);
    return;
  }
  // Relies on fetchDocumentHitsSource returning one row per hit in the order of the hits, so that
  // rows[i] belongs to pageHits[i]. Two lines of one voucher get two copies of its row, each with
  // its own text. The hits are captured by value because the fetch may end after this method has
  // returned.
  auto describe = [this, pageHits, work, record](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
    std::vector<TCashDataNode> out = rows;
    for (size_t i = 0; i < out.size() && i < pageHits.size(); ++i) {
      const TDocQueryHit& h = pageHits[i];
      nlohmann::ordered_json j;
      j["fenlu_id"] = h.fenlu_id;
      j["memo"] = h.memo;
      j["code_text"] = acCodeLabel(h.code_id, true, work);
      // The amount goes to one side by ld, and the other side reads "0": an amount of 12345 with
      // ld 1 gives jie "123.45" and dai "0".
      j["jie"] = h.ld == 1 ? docAmountText(h.amount) : "0";
      j["dai"] = h.ld == 2 ? docAmountText(h.amount) : "0";
      j["code_id"] = h.code_id;
      if (!h.aux.empty()) j["aux_text"] = docLineAuxText(FEngine, h.aux);
      if (h.year >= 2000) j["year"] = h.year;
      // The body's own field wins; the second comma part of the row's extra column is used only
      // when that field is empty. With neither, the key is left out.
      std::string written = rowFieldText(out[i].strValue.data_json, "hf", "");
      if (written.empty()) {
        const std::vector<std::string> other = splitSkipQuoted(out[i].strValue.fetch_client_ext[4], ",", false);
        if (other.size() >= 2) written = other[1];
      }
      if (!written.empty()) j["time_write"] = written;
      // With the replace handler, bytes that are not valid UTF-8 become a replacement character;
      // the default handler would throw and the answer would be lost.
      out[i].strValue.fetch_text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    record->answer(out, 0, "");
  };
  fetchDocumentHitsSource(pageHits, describe);
}

// Appends one month's matching lines to hits. The caller must hold FDocQueryLock, since the month
// slots and the hot words are read and changed here without locking.
void TCashDataViews::searchDocQueryMonth(uint16_t year, uint8_t month, const std::string& memoNorm,
                                         const std::unordered_set<int32_t>& matched, const std::set<int32_t>& leaves,
                                         std::vector<TDocQueryHit>& hits) {
  const int32_t key = docQueryYmKey(year, month);
  auto found = FDocQuery.FDocQueryMonths.find(key);
  if (found == FDocQuery.FDocQueryMonths.end()) return;
  TDocQueryMonthSlot& slot = *found->second;
  // A memo word qualifies from two characters on, and only in a month that is fully extracted: a
  // list taken from a partial month would miss the lines extracted later.
  const bool hotEligible = utf8Length(memoNorm) >= 2 && slot.extracted_all;
  auto& words = FDocQuery.FDocQueryHotWords;
  auto wordOf = [&]() -> TDocQueryHotWord* {
    for (auto& w : words)
      if (w->word_norm == memoNorm) return w.get();
    return nullptr;
  };
  // An empty set means no account condition, so each line passes.
  auto leafOk = [&](int32_t code) { return leaves.empty() || leaves.count(code) > 0; };
  if (hotEligible)
    if (TDocQueryHotWord* word = wordOf()) {
      auto list = word->months.find(key);
      // An empty stored list is not taken as an answer; the month is scanned in full instead.
      if (list != word->months.end() && !list->second.empty()) {
        word->last_used = TickCount64();
        // Every pair's lines in row order from one pass over the month, not one pass per pair.
        auto pairKey = [](int32_t document, int32_t fenlu) {
          // Puts the document id in the upper 32 bits and the line id in the lower: 3 and 7 give
          // 0x0000000300000007. The cast through uint32_t stops a negative line id from spreading
          // its sign into the upper half.
          return (uint64_t(uint32_t(document)) << 32) | uint32_t(fenlu);
        };
        // The pointers refer to slot.rows, which stays unchanged while the caller holds the lock.
        std::unordered_map<uint64_t, std::vector<const TDocQueryFenluRow*>> linesOf;
        for (const TDocQueryCodeHit& pair : list->second)
          if (matched.count(pair.document_id)) linesOf.try_emplace(pairKey(pair.document_id, pair.fenlu_id));
        if (!linesOf.empty())
          for (const TDocQueryFenluRow& line : slot.rows)
            if (auto it = linesOf.find(pairKey(line.document_id, line.fenlu_id)); it != linesOf.end())
              it->second.push_back(&line);
        for (const TDocQueryCodeHit& pair : list->second) {
          if (!matched.count(pair.document_id)) continue;
          for (const TDocQueryFenluRow* line : linesOf[pairKey(pair.document_id, pair.fenlu_id)])
            if (leafOk(line->code_id)) hits.push_back(lineHit(*line, year, month));
        }
        return;
      }
    }
  std::vector<TDocQueryCodeHit> pairs;
  for (const TDocQueryFenluRow& line : slot.rows) {
    if (!matched.count(line.document_id)) continue;
    // Both sides are normalized text, so a plain substring search is enough. An empty memo sets no
    // condition.
    if (!memoNorm.empty() && line.memo_norm.find(memoNorm) == std::string::npos) continue;
    if (!leafOk(line.code_id)) continue;
    hits.push_back(lineHit(line, year, month));
    if (hotEligible) pairs.push_back({line.document_id, line.fenlu_id});
  }
  if (!hotEligible) return;
  TDocQueryHotWord* word = wordOf();
  if (!word) {
    words.push_back(std::make_unique<TDocQueryHotWord>(memoNorm));
    word = words.back().get();
  }
  // Removes the word with the smallest last_used until the limit holds. The words sit behind
  // unique_ptr, so the raw pointer in word stays good when the container moves its elements.
  while (words.size() > kMaxHotWords) {
    auto oldest = words.begin();
    for (auto it = words.begin(); it != words.end(); ++it)
      if ((*it)->last_used < (*oldest)->last_used) oldest = it;
    // The word just added can itself be the one removed. Its pointer is cleared before the erase,
    // and the method then ends without storing a list; the hits are already appended.
    if (oldest->get() == word) word = nullptr;
    words.erase(oldest);
  }
  if (!word) return;
  word->months[key] = std::move(pairs);
  word->last_used = TickCount64();
}

// Fetches the bodies and then queues the request again instead of answering it. outstanding is
// true only for the run that set the wait marker, and only that run may clear the marker and take
// over the waiters.
void TCashDataViews::fenluFetchBodies(uint16_t year, const std::vector<int32_t>& ids, const std::string& memoFilter,
                                      const std::string& codeFilter, const std::string& where, int32_t page,
                                      int32_t limit, int32_t retry, const TDocQueryAnswerRef& record,
                                      bool outstanding) {
  // Taken when the fetch starts, so the callback can tell whether the attempt list still belongs
  // to the query that asked.
  const int32_t epoch = FDocQueryList.FDocQueryEpoch.load();
  auto done = [this, year, where, page, limit, retry, record, outstanding, epoch](
                  const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
    std::vector<TDocFenluFetchState::TWaiter> waiters;
    if (outstanding) {
      std::lock_guard lock(FDocQuery.FDocQueryLock);
      FDocQuery.FDocQueryFenluWaitWhere.clear();
      // Swapping empties the shared list under the lock, so each waiter is taken once; the reruns
      // are queued after the lock is released.
      waiters.swap(FDocFenluFetch.waiters);
    }
    uint16_t work = FEngine.ShopWord("work_year");
    if (work < 2000) work = FEngine.FYear.load();
    // Set whatever the fetch returned, even no rows, so a failed fetch cannot make later runs wait
    // for this year's rows in flight.
    if (year != work) markDocYearFetchDone(year);
    std::vector<int32_t> arrived;
    for (const TCashDataNode& row : rows)
      if (row.d.base.id > 0 && !row.strValue.data_json.empty()) arrived.push_back(row.d.base.id);
    // Asked for before the query is queued again, because the next run looks for these ids among
    // the extracted ones.
    queueExtractDocumentQueryFenlu(arrived, year);
    // A body that came but gives no entry lines would be fetched on every run: it counts as
    // attempted for this where text and epoch.
    TDocFenluFetchState& fetch = FDocFenluFetch;
    if (fetch.attemptWhere == where && fetch.attemptEpoch == epoch)
      for (const TCashDataNode& row : rows) {
        // Parsed only to see whether the body gives lines; the result is thrown away.
        std::vector<TDocQueryFenluRow> lines;
        if (row.d.base.id > 0 && !row.strValue.data_json.empty() &&
            !parseDocumentFenluRows(row.strValue.data_json, row.d.base.id, lines))
          fetch.attempted.insert({year, row.d.base.id});
      }
    // The raised retry count is what finally stops a request whose bodies never come: runs 0 to 3
    // may fetch, and run 4 answers empty.
    queueDocQuery(2, where, page, limit, retry + 1, record);
    for (const TDocFenluFetchState::TWaiter& w : waiters)
      if (w.record != record) queueDocQuery(2, where, w.page, w.limit, w.retry + 1, w.record);
  };
  FEngine.getSourceDataInCommandList(cs_ac_document_main, ids, done, year, memoFilter, codeFilter, "");
}
