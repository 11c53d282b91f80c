// The tiered schedule of a book year's differential updates and voucher index pages, the
// merge of the pages, and the voucher query that waits for its month's index.
#include <algorithm>

#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/report_calc_hooks.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace {

// Keeps a list of server requests for a book year, sends them in stages and merges the answers
// into the local tables. enqueueShopYearDiffSchedule fills the list, runDiffScheduler sends what
// may go now, and mergeDocIndexPage and noteSceneDiffArrived close or continue items as answers
// come. A page answer names the cursor of the next page, so a month is walked page by page until
// the server calls it complete. A voucher query that finds no local rows is parked in
// FDiffSchedData and queued again once its month's cover is complete. The list, the asked cursors
// and the parked query all live in FDiffSchedData.
constexpr const char* kDiffScheduleChannel = "差量分级";

// The tables a statement's or the home page's figures are made of.
bool bookFigureScene(int32_t scene) {
  // noteYearTablesComing tests open items against this set. A scheduled scene outside it can still
  // be on its way without holding FYearTablesComing up.
  return scene == cs_ac_code || scene == cs_ac_beginbalance || scene == cs_ac_document_type ||
         scene == cs_ac_document_main || scene == cs_ac_carry_over_dim || scene == cs_ac_over ||
         scene == cs_ac_period_end_summary || scene == cs_ac_period_end_cashflow;
}

}  // namespace

// An item's identity: pri, done and inFlight are left out, so it stays the same item while its
// state changes. The cursor is part of it, so two pages of one month have different keys.
std::string diffSchedKey(const TDiffSchedItem& item) {
  return IntText(item.kind) + "|" + IntText(item.shop) + "|" + IntText(item.year) + "|" + IntText(item.scene) + "|" +
         IntText(item.month) + "|" + item.cursor;
}

// Adds a request or revives one already listed. A matching key is reopened with the better
// priority, a month whose pages are still being read is only hurried, and the rest is appended.
// The list is not sorted by pri: runDiffScheduler walks it in order and uses pri to decide what
// must wait.
void TCashDataViews::diffSchedAdd(uint8_t pri, TDiffSchedKind kind, int32_t shop, uint16_t year, int32_t scene,
                                  uint8_t month, const std::string& cursor) {
  if (shop <= 0) return;
  TDiffSchedItem item;
  item.pri = pri;
  item.kind = kind;
  item.shop = shop;
  item.year = year;
  item.scene = scene;
  item.month = month;
  item.cursor = cursor;
  const std::string key = diffSchedKey(item);
  for (TDiffSchedItem& existing : FDiffSchedData.FDiffSched)
    if (diffSchedKey(existing) == key) {
      // Asking again can only hurry an item: one at 3 asked for at 0 becomes 0, and asked for at 5
      // it stays 3.
      existing.pri = std::min(existing.pri, pri);
      // Reopened so that a finished request is sent again. inFlight is left alone, so one already
      // on its way is not doubled.
      existing.done = false;
      return;
    }
  // A month already being read page by page is hurried, not started over: a second item from
  // its first page would ask every page of the month twice.
  if (kind == dskDocIndexPage && cursor.empty())
    for (TDiffSchedItem& existing : FDiffSchedData.FDiffSched)
      if (existing.kind == dskDocIndexPage && !existing.done && existing.shop == shop && existing.year == year &&
          existing.month == month) {
        existing.pri = std::min(existing.pri, pri);
        return;
      }
  FDiffSchedData.FDiffSched.push_back(std::move(item));
}

// Queues everything the open book's year needs. Priorities 1 to 3, the work month, voucher types,
// accounts and neighbouring months, go out even while a query is busy. Priorities 4 and 5, the
// whole voucher table and the other scenes, wait for a quiet moment and go one at a time.
void TCashDataViews::enqueueShopYearDiffSchedule() {
  const int32_t shop = FEngine.FShopID.load();
  const uint16_t year = FEngine.FYear.load();
  if (shop <= 0 || year < 2000 || year > 3000) return;
  const uint8_t m = curWorkMonth();
  // Until the whole table has come, a month not read page by page is not known to be whole.
  if (!docCoverYearComplete(year)) setDocCover(year, 0, dicsLoading, 0, docCoverRecord(0).row_count, "", "", false);
  diffSchedAdd(1, dskDocIndexPage, shop, year, cs_ac_document_main, m, "");
  diffSchedAdd(1, dskSceneDiff, shop, year, cs_ac_document_type, 0, "");
  diffSchedAdd(2, dskSceneDiff, shop, year, cs_ac_code, 0, "");
  // Neighbours stay inside the year: work month 1 gives 0 and 2, and only 2 is queued.
  for (int32_t near : {m - 1, m + 1})
    if (near >= 1 && near <= 12 && !docCoverMonthComplete(year, uint8_t(near)))
      diffSchedAdd(3, dskDocIndexPage, shop, year, cs_ac_document_main, uint8_t(near), "");
  diffSchedAdd(4, dskSceneDiff, shop, year, cs_ac_document_main, 0, "");
  // The bounds limit what is scheduled: a scene numbered outside 60 to 85 gets no item from this
  // loop. The three scenes left out already have a better priority above.
  for (int32_t scene = 60; scene <= 85; ++scene) {
    if (isUnknownSceneByIndex(scene) || scene == cs_ac_code || scene == cs_ac_document_type ||
        scene == cs_ac_document_main)
      continue;
    diffSchedAdd(5, dskSceneDiff, shop, year, scene, 0, "");
  }
  // Must follow the adds, because the flag is worked out from the open items in the list.
  noteYearTablesComing();
  WriteLog("sched enqueue n=" + IntText(int64_t(FDiffSchedData.FDiffSched.size())) + " shop=" + IntText(shop) +
               " year=" + IntText(year) + " month=" + IntText(m),
           kDiffScheduleChannel, 2);
}

// Asked for the two period-end scenes only: when true, the scheduler sends key 0 in place of the
// slot's own update key.
bool TCashDataViews::periodEndSnapshotNeedFullIndex() { return ReportCalcPeriodEndSummary(FEngine); }

// Works the flag out afresh from the list instead of counting up and down, so it has to be called
// after items are added or closed. Items left over from another year do not count.
void TCashDataViews::noteYearTablesComing() {
  const uint16_t year = FEngine.FYear.load();
  const auto& sched = FDiffSchedData.FDiffSched;
  FDiffSchedData.FYearTablesComing = std::any_of(sched.begin(), sched.end(), [&](const TDiffSchedItem& item) {
    return item.kind == dskSceneDiff && !item.done && item.year == year && bookFigureScene(item.scene);
  });
}

// Works in two passes. The first expires lost requests and learns whether a large one is still
// under way; the second sends what is allowed. The order matters, since the second pass relies on
// both results.
void TCashDataViews::runDiffScheduler() {
  if (!cacheIsClientConnected() || FEngine.FShopID.load() <= 0) return;
  std::vector<TDiffSchedItem>& sched = FDiffSchedData.FDiffSched;
  const uint64_t now = TickCount64();
  // Either a query on the page or one parked for its index holds back the large requests, so that
  // they do not compete with the answer the user is waiting for.
  const bool busy = FDocQueryList.FDocQueryUiBusy.load() || FDiffSchedData.FDocIndexPageWaiting.load();
  bool bigInFlight = false;
  // An answer is lost only when nothing has come for the whole time-out: while the packets of
  // a large transfer are still being taken in, the answers queued behind them are on their way.
  const uint64_t lastPacket = FDiffSchedData.FLastPacketTick.load();
  for (TDiffSchedItem& item : sched) {
    // A send tick later than now is skipped: the ticks are unsigned, and the subtraction below
    // would wrap round to a huge age.
    if (!item.inFlight || item.flightTick == 0 || item.flightTick > now) continue;
    // Silence counts from the later of the send and the last packet. Sent at 1000 with a packet at
    // 9000, an item at 10000 has been quiet for 1000, not 9000.
    const uint64_t quietSince = lastPacket > item.flightTick && lastPacket <= now ? lastPacket : item.flightTick;
    if (now - quietSince >= kDiffSchedTimeoutMs) {
      WriteLog("sched item timeout key=" + diffSchedKey(item), kDiffScheduleChannel, 2);
      // An expired item that is still open can be sent again by the second pass of this same call.
      item.inFlight = false;
    } else if (item.pri >= 4) {
      bigInFlight = true;
    }
  }
  // By index: sending never adds items, but keep no reference across the calls.
  for (size_t i = 0; i < sched.size(); ++i) {
    TDiffSchedItem item = sched[i];
    if (item.done || item.inFlight) continue;
    // Small requests pass freely; a large one goes only when no query is busy and no other large
    // one is out.
    if (item.pri >= 4 && (busy || bigInFlight)) continue;
    // The month may have become complete after the item was queued, so its first page is no longer
    // worth asking for.
    if (item.kind == dskDocIndexPage && item.cursor.empty() && docCoverMonthComplete(item.year, item.month)) {
      sched[i].done = true;
      continue;
    }
    // One page of a month at a time: the next cursor comes with the answer.
    if (item.kind == dskDocIndexPage &&
        std::any_of(sched.begin(), sched.end(), [&](const TDiffSchedItem& other) {
          return other.inFlight && other.kind == dskDocIndexPage && other.year == item.year && other.month == item.month;
        }))
      continue;
    // Marked before the send, and a failed send leaves the mark: the item is tried again after the
    // time-out, not on the next call.
    sched[i].inFlight = true;
    sched[i].flightTick = now;
    if (item.kind == dskDocIndexPage) {
      // Remembered so that mergeDocIndexPage can tell an answer pointing to a page already asked
      // for. A first page has no cursor to note.
      if (!item.cursor.empty())
        FDiffSchedData.FAskedIndexPages.insert(IntText(item.year) + "|" + IntText(item.month) + "|" + item.cursor);
      const bool asked = askDocumentIndexPage(item.year, item.month, item.cursor, docIndexPageLimit(item.year, item.month));
      // askDocumentIndexPage also returns true without sending when the month is already complete.
      // No answer will come then, so the item is closed here.
      if (asked && item.cursor.empty() && docCoverMonthComplete(item.year, item.month)) {
        sched[i].done = true;
        sched[i].inFlight = false;
      }
    } else {
      // Stays 0 when there is no slot for the scene, or when the period-end check above rules the
      // stored key out.
      uint64_t key = 0;
      if (!((item.scene == cs_ac_period_end_summary || item.scene == cs_ac_period_end_cashflow) &&
            periodEndSnapshotNeedFullIndex()))
        if (TCashSceneData* own = FEngine.sceneSlot(item.scene)) {
          // Held only to copy the key, and released before the request is sent.
          std::lock_guard lock(own->FLock);
          key = own->FUpdateKey;
        }
      WriteLog("sched scene pri=" + IntText(item.pri) + " scene=" + IntText(item.scene) + " key=" + std::to_string(key),
               kDiffScheduleChannel, 2);
      // The last field pairs scene and key: scene 61 with key 900 ends the request with
      // "data=61,900".
      const std::string data = "shop_id=" + IntText(item.shop) + "&year=" + IntText(item.year) + "&cover_ack=1&" +
                               cacheServerQueryParams() + "&data=" + IntText(item.scene) + "," + std::to_string(key);
      if (!cacheAjax("Cash\\getDifferentialUpdate", data, nullptr, nullptr, true))
        WriteLog("sched scene ajax fail scene=" + IntText(item.scene), kDiffScheduleChannel, 2);
    }
    // Stops the rest of this pass from sending a second large request.
    if (item.pri >= 4) bigInFlight = true;
  }
}

// True means the page was asked for or is not needed; false means no connection, no open shop, a
// month outside 1 to 12 or a failed send.
bool TCashDataViews::askDocumentIndexPage(uint16_t year, uint8_t month, const std::string& cursor, int32_t limit) {
  const int32_t shop = FEngine.FShopID.load();
  if (!cacheIsClientConnected() || shop <= 0) return false;
  if (year < 2000) year = FEngine.FYear.load();
  if (month < 1 || month > 12) return false;
  // Brings the limit into 1 to 100: 0 becomes 50 and 500 becomes 100.
  if (limit <= 0) limit = 50;
  if (limit > 100) limit = 100;
  if (docCoverMonthComplete(year, month) && cursor.empty()) return true;
  // Only an unknown month of the open year is set to loading. One already partial keeps its state,
  // row count and cursor.
  if (year == FEngine.FYear.load() && docCoverRecord(month).state == dicsUnknown)
    setDocCover(year, month, dicsLoading, 0, 0, cursor, "", false);
  WriteLog("docIndexPage ask shop=" + IntText(shop) + " year=" + IntText(year) + " month=" + IntText(month) +
               " cursor=" + utf8Copy(cursor, 0, 32) + " limit=" + IntText(limit),
           kDiffScheduleChannel, 2);
  // The page number is 1 in each request; the place in the month is carried by the cursor alone.
  std::string data = "shop_id=" + IntText(shop) + "&year=" + IntText(year) + "&month=" + IntText(month) + "&page=1&limit=" +
                     IntText(limit) + "&" + cacheServerQueryParams();
  if (!cursor.empty()) data += "&cursor=" + cursor;
  return cacheAjax("Cash\\getDocumentIndexPage", data, nullptr, nullptr, true);
}

// Takes one part of an index page: ten leading characters, a header closed by the first ")", then
// the rows. Rows are merged first; the schedule and the month's cover move on only with the last
// part.
void TCashDataViews::mergeDocIndexPage(const std::string& text) {
  const std::string rest = text.size() > 10 ? text.substr(10) : std::string();
  const size_t close = rest.find(')');
  const std::string header = rest.empty() ? std::string() : rest.substr(1, close == std::string::npos ? close : close - 1);
  const std::string body = close == std::string::npos ? std::string() : rest.substr(close + 1);
  // Field order: page, pages, snapshot key, shop, year, scene, month, complete, row count, next
  // cursor, filtered.
  const std::vector<std::string> f = splitSkipQuoted(header, "|", false);
  // A short header changes nothing, so its item stays in flight until the time-out frees it.
  if (f.size() < 11) {
    WriteLog("docindex header skip len=" + IntText(int64_t(f.size())) + " head=" + utf8Copy(header, 0, 80), kDiffScheduleChannel, 2);
    return;
  }
  auto intField = [&](size_t i) { return TextToInt32Def(TrimBlanks(f[i]), 0); };
  const int32_t page = intField(0), pages = intField(1);
  uint64_t snapshotKey = 0;
  if (!TextToUInt64(TrimBlanks(f[2]), snapshotKey)) snapshotKey = 0;
  const int32_t shop = intField(3), scene = intField(5), month = intField(6), complete = intField(7);
  const uint16_t year = uint16_t(intField(4));
  const int32_t rowCount = intField(8), filtered = intField(10);
  // Kept exactly as received, without the trimming the numbers get, because it is sent back to ask
  // for the next page.
  const std::string cursor = f[9];
  const int32_t open = FEngine.FShopID.load();
  // A shop of 0 or less is accepted for the open book; a page of another shop is dropped.
  if (scene != cs_ac_document_main || !(shop <= 0 || shop == open)) return;
  TCashSceneData* slot = overlaySlotForPacket(shop, year, scene);
  if (!slot) return;
  const uint64_t now = TickCount64();
  if (FDocIndexObs.docFirst == 0) FDocIndexObs.docFirst = now;
  uint64_t keptKey = 0;
  size_t local = 0;
  {
    std::lock_guard lock(slot->FLock);
    // The update key is put back after the merge. A page is only a piece of the table, while
    // runDiffScheduler sends this key for the table as a whole.
    keptKey = slot->FUpdateKey;
    FEngine.mergeIndexRow(shop, year, slot, body, false);
    slot->FUpdateKey = keptKey;
    slot->markChanged();
    local = slot->FDataList.size();
  }
  WriteLog("docindex merge shop=" + IntText(shop) + " year=" + IntText(year) + " month=" + IntText(month) + " page=" + IntText(page) +
               "/" + IntText(pages) + " complete=" + IntText(complete) + " rows=" + IntText(rowCount) +
               " local=" + IntText(int64_t(local)) + " updateKeyKeep=" + std::to_string(keptKey) +
               " bytes=" + IntText(int64_t(utf8Length(body))),
           kDiffScheduleChannel, 2);
  // Parts 1 and 2 of 3 only add rows; part 3 of 3 goes on to the schedule.
  if (page != pages) return;
  // The page this answer points to was asked for before, as happens when a request is repeated
  // after a time-out. Following it again would read the rest of the month twice; its rows are
  // already merged.
  if (complete == 0 && !cursor.empty() &&
      FDiffSchedData.FAskedIndexPages.count(IntText(year) + "|" + IntText(month) + "|" + cursor) != 0) {
    WriteLog("docindex late answer month=" + IntText(month) + " next=" + utf8Copy(cursor, 0, 32), kDiffScheduleChannel, 2);
    return;
  }
  // The month's item carries the walk: it takes the new cursor and is reopened, so the
  // diffSchedAdd at the end normally finds it by its key and only raises its priority.
  for (TDiffSchedItem& item : FDiffSchedData.FDiffSched) {
    if (item.kind != dskDocIndexPage || item.month != month || item.year != year) continue;
    item.inFlight = false;
    if (complete == 1 && filtered == 0) item.done = true;
    if (complete == 0 && !cursor.empty()) {
      item.cursor = cursor;
      item.done = false;
    }
  }
  // Out of range becomes 0, where a plain cast would turn 259 into month 3.
  const uint8_t m = uint8_t(month >= 0 && month <= 255 ? month : 0);
  if (complete == 1 && filtered == 0 && month >= 1 && month <= 12) {
    const std::string monthKey = IntText(year) + "|" + IntText(month) + "|";
    // The walk is over, so its cursors are forgotten; otherwise a later reading of the month could
    // be taken for a late answer.
    std::erase_if(FDiffSchedData.FAskedIndexPages, [&](const std::string& k) { return k.starts_with(monthKey); });
    // Has to come before the resume below, which goes on only if the cover says the month is
    // complete.
    setDocCover(year, m, dicsComplete, snapshotKey, rowCount, "", "", false);
    FDocIndexObs.docLast = TickCount64();
    if (year == FEngine.FYear.load()) FEngine.DocumentIndexCompile();
    resumeDocQueryAfterIndex();
    if (!FDocQueryList.FDocQueryUiBusy.load()) {
      FEngine.refreshLayuiTablesOfTable("ac_document_main");
      cacheCallJavaScript("OnCashSceneIndexReady", {"ac_document_main"});
    }
  } else if (complete != 0) {
    setDocCover(year, m, dicsPartial, snapshotKey, rowCount, "", "", filtered != 0);
  } else {
    setDocCover(year, m, dicsPartial, snapshotKey, rowCount, cursor, "", filtered != 0);
    // Priority 0 keeps the next page from being held back while a query is busy or waiting.
    if (!cursor.empty()) diffSchedAdd(0, dskDocIndexPage, shop, year, scene, m, cursor);
  }
}

// Picks the larger page size for a month expected to outgrow the ordinary one. With no count for
// the month and 2400 rows for the book, the estimate is 200. Cover records are read for the open
// year only, so other years get the ordinary size.
int32_t TCashDataViews::docIndexPageLimit(uint16_t year, uint8_t month) {
  if (year != FEngine.FYear.load()) return kDocIndexPageRows;
  // The month's own count once a page told it, else the book's last known average month.
  const int32_t known = std::max(docCoverRecord(month).row_count, docCoverRecord(0).row_count / 12);
  return known > kDocIndexPageRows ? kDocIndexPageMaxRows : kDocIndexPageRows;
}

// Does not look at which request the packet answers: any arrival puts off the time-outs in
// runDiffScheduler.
void TCashDataViews::noteCachePacketArrived() { FDiffSchedData.FLastPacketTick = TickCount64(); }

// Drops the parked query and releases its callback if it still holds one. Page, limit and retry
// are left in place, and resumeDocQueryAfterIndex reads them after this call.
void TCashDataViews::clearDocIndexWait() {
  TDiffSchedState& w = FDiffSchedData;
  w.FDocIndexPageWaiting = false;
  w.FDocIndexWaitKind = 0;
  w.FDocIndexWaitWhere.clear();
  if (w.FDocIndexWaitCallback) w.FDocIndexWaitCallback->release();
  w.FDocIndexWaitCallback.reset();
}

// Returns true when the query has been parked and must not run yet, false when it can run on what
// is stored now. stateText tells the page how complete that is.
bool TCashDataViews::docQueryWaitIndex(uint16_t year, int32_t firstMonth, int32_t lastMonth, const std::string& where,
                                       uint8_t kind, int32_t page, int32_t limit, int32_t retry,
                                       const TGetCashDataPro& callback, std::string& stateText) {
  stateText.clear();
  if (year < 2000) year = FEngine.FYear.load();
  if (firstMonth <= 0) firstMonth = 1;
  if (lastMonth > 12) lastMonth = 12;
  const int32_t work = curWorkMonth();
  // Only one month is fetched for the wait. Window 1 to 6 with work month 4 waits for 4; with work
  // month 9 it waits for 1.
  int32_t focus = work;
  if ((firstMonth >= 1 && firstMonth <= 12 && lastMonth == firstMonth) || work < firstMonth || work > lastMonth)
    focus = firstMonth;
  // Only whether the window holds a row matters here: one pass that stops at the first.
  const int32_t rows = countDocRowsInMonths(year, firstMonth, lastMonth, 1);
  stateText = docCoverStateText(year, firstMonth, lastMonth, rows);
  const uint8_t focusMonth = uint8_t(std::clamp(focus, 0, 255));
  if (docCoverMonthComplete(year, focusMonth) || rows > 0) return false;
  // Offline, no answer could end the wait, so the query runs at once and is reported as
  // incomplete.
  if (!cacheIsClientConnected()) {
    stateText = "incomplete";
    return false;
  }
  stateText = "syncing";
  clearDocIndexWait();  // a newer wait replaces the older one
  TDiffSchedState& w = FDiffSchedData;
  w.FDocIndexWaitWhere = where;
  w.FDocIndexWaitPage = page;
  w.FDocIndexWaitLimit = limit;
  w.FDocIndexWaitRetry = retry;
  w.FDocIndexWaitCallback = docQueryAnswerOf(callback);
  w.FDocIndexWaitYear = year;
  w.FDocIndexWaitMonth = focusMonth;
  w.FDocIndexWaitKind = kind;
  // Raised after the other fields are filled in, since resumeDocQueryAfterIndex tests it first. It
  // also holds back the large requests.
  w.FDocIndexPageWaiting = true;
  diffSchedAdd(0, dskDocIndexPage, FEngine.FShopID.load(), year, cs_ac_document_main, focusMonth, "");
  WriteLog("query wait index year=" + IntText(year) + " month=" + IntText(focusMonth) + " kind=" + IntText(kind), kDiffScheduleChannel, 2);
  return true;
}

// Kind 1 goes to the voucher query and every other kind to the fenlu query.
void TCashDataViews::queueDocQuery(uint8_t kind, const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                   const TDocQueryAnswerRef& record) {
  FEngine.pushCashCommand(kind == 1 ? cdct_queryDocumentMain : cdct_queryDocumentFenlu,
                          {where, IntText(page), IntText(limit), IntText(retry)}, docQueryAnswerClosure(record));
}

void TCashDataViews::resumeDocQueryAfterIndex() {
  TDiffSchedState& w = FDiffSchedData;
  if (!w.FDocIndexPageWaiting.load() || w.FDocIndexWaitKind.load() == 0) return;
  if (!docCoverMonthComplete(w.FDocIndexWaitYear, w.FDocIndexWaitMonth)) return;
  // Nobody is waiting for the answer any more, so the parked query is dropped and its callback
  // released.
  if (!FDocQueryList.FDocQueryUiBusy.load()) {
    clearDocIndexWait();
    WriteLog("query resume skip leave page", kDiffScheduleChannel, 2);
    return;
  }
  const uint8_t kind = w.FDocIndexWaitKind.load();
  const std::string where = w.FDocIndexWaitWhere;
  // Moved out before the clear, which would otherwise release the callback the queued query still
  // needs.
  TDocQueryAnswerRef record = std::move(w.FDocIndexWaitCallback);
  w.FDocIndexWaitCallback.reset();
  clearDocIndexWait();
  WriteLog("query resume after index kind=" + IntText(kind) + " where=" + LogData(where, 80), kDiffScheduleChannel, 2);
  queueDocQuery(kind, where, w.FDocIndexWaitPage, w.FDocIndexWaitLimit, w.FDocIndexWaitRetry, record);
}

// Closes the scene's items whether or not they were in flight, then works the flag out again, as
// this may have been the last table awaited. Index page items are left alone.
void TCashDataViews::noteSceneDiffArrived(int32_t scene, uint16_t year) {
  for (TDiffSchedItem& item : FDiffSchedData.FDiffSched)
    if (item.kind == dskSceneDiff && item.scene == scene && item.year == year) {
      item.inFlight = false;
      item.done = true;
    }
  noteYearTablesComing();
}
