// Coverage of the open book year's voucher index: thirteen records (the year and its months),
// kept across runs in the "COV1" file, and the answers queries build on them.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "cache/cash_engine.h"
#include "cache/scene_store.h"
#include "cache/views/cash_data_views.h"
#include "runtime/clock.h"
#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/workspace.h"

namespace {

constexpr const char* kChannel = "差量分级";
// The three bytes of the UTF-8 byte order mark. saveDocCover writes them first, and loadDocCover
// strips exactly three before it compares the "COV1" line.
constexpr const char* kBom = "\xEF\xBB\xBF";


// A cursor with a control character would break the file's lines.
bool cursorStorable(const std::string& cursor) {
  // The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
  // char and would count as control characters.
  for (unsigned char c : cursor)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Lines ended by CR, LF or CR LF; a last line without an end counts.
std::vector<std::string> fileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Blank lines are kept as empty strings, so "a\n\nb" gives three lines; loadDocCover skips them
  // by itself.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      // A string that was moved from has no promised content, so it is emptied before the next
      // line is gathered.
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

// Shop 7 and year 2024 give a name that starts with "7_2024_" and ends with the scene number and
// ".cov". No separator is put between the folder and the name.
std::string TCashDataViews::docCoverFilePath(int32_t shop, uint16_t year) {
  return cashStoreFolder() + IntText(shop) + "_" + IntText(year) + "_" + IntText(cs_ac_document_main) + ".cov";
}

// Hands out a copy taken under the lock, so callers may read it after the lock is gone. An index
// above 12 gives a default record, whose state is dicsUnknown.
TDocIndexCoverage TCashDataViews::docCoverRecord(uint8_t index) {
  std::lock_guard lock(FDocCoverData.FDocCoverLock);
  return index <= 12 ? FDocCoverData.FDocCover[index] : TDocIndexCoverage();
}

uint8_t TCashDataViews::docCoverYearState() { return docCoverRecord(0).state; }
// Month 0 passes the check and answers with the whole year's record; above 12 the answer is 0, the
// same as dicsUnknown.
uint8_t TCashDataViews::docCoverMonthState(uint8_t month) { return month <= 12 ? docCoverRecord(month).state : 0; }

// Only the first call counts, since 0 stands for "not yet noted". resetDocCover sets the tick
// itself, so a call after a reset keeps that time.
void TCashDataViews::noteDocIndexObsEnter(uint64_t now) {
  if (FDocIndexObs.enter == 0) FDocIndexObs.enter = now;
}

// Makes the cover belong to the given shop and year with all thirteen records unknown, and drops
// the schedule, the waiting query and the asked pages with it. A change not yet saved is lost
// here, so saveDocCover has to run first if it is to be kept.
void TCashDataViews::resetDocCover(int32_t shop, uint16_t year) {
  {
    std::lock_guard lock(FDocCoverData.FDocCoverLock);
    FDocCoverData.FDocCoverShop = shop;
    FDocCoverData.FDocCoverYear = year;
    FDocCoverData.FDocCoverLegacy = true;
    FDocCoverData.FDocCoverNeedSave = false;
    for (uint8_t i = 0; i <= 12; ++i) {
      TDocIndexCoverage& r = FDocCoverData.FDocCover[i];
      r.init();
      r.shop_id = shop;
      r.year = year;
      r.month = i;
    }
  }
  // This and the clearing below run after the cover lock is released, because nothing else may be
  // locked while it is held.
  clearDocIndexWait();
  FDiffSchedData.FDiffSched.clear();
  FDiffSchedData.FAskedIndexPages.clear();
  FDiffSchedData.FYearTablesComing = false;
  FDocIndexObs = TDocIndexObsTicks();
  FDocIndexObs.enter = TickCount64();
  FDocCoverData.FDocIndexObsQueryTick = 0;
  FDocCoverData.FDocIndexObsFirstHitTick = 0;
  WriteLog("cover reset shop=" + IntText(shop) + " year=" + IntText(year), kChannel, 2);
}

// The reset comes first, so a return for a bad shop or year, or for a missing file, leaves every
// record unknown instead of showing the previous book's. The limits on shop and year are the same
// as in saveDocCover.
void TCashDataViews::loadDocCover(int32_t shop, uint16_t year) {
  resetDocCover(shop, year);
  if (shop <= 0 || year < 2000) return;
  const std::string path = docCoverFilePath(shop, year);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::lock_guard lock(FDocCoverData.FDocCoverLock);
    FDocCoverData.FDocCoverLegacy = true;
    WriteLog("cover miss file=" + path + " treat unknown", kChannel, 2);
    return;
  }
  bool accepted = false;
  try {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw std::runtime_error("read error");
    std::string text = buffer.str();
    if (text.starts_with(kBom)) text.erase(0, 3);
    const std::vector<std::string> lines = fileLines(text);
    // Without this first line nothing is parsed, and an empty file ends the same way: both fall to
    // the "corrupt" branch at the end.
    if (!lines.empty() && TrimBlanks(lines[0]) == "COV1") {
      accepted = true;
      std::lock_guard lock(FDocCoverData.FDocCoverLock);
      FDocCoverData.FDocCoverLegacy = false;
      for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = TrimBlanks(lines[i]);
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string_view::npos) continue;
        const std::string key(TrimBlanks(line.substr(0, eq)));
        const std::string value(TrimBlanks(line.substr(eq + 1)));
        if (key == "legacy") {
          FDocCoverData.FDocCoverLegacy = value == "1";
          continue;
        }
        // Only keys m0 to m12 get past this check. The shop= and year= lines that saveDocCover
        // writes are skipped here, and the records take both values from the arguments.
        int32_t index = -1;
        if (key.size() < 2 || key[0] != 'm' || !TextToInt32(key.substr(1), index) || index < 0 || index > 12)
          continue;
        // Splits at each bar and keeps empty parts: "3|99|5|" gives "3", "99", "5" and an empty
        // cursor.
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t bar; (bar = value.find('|', from)) != std::string::npos; from = bar + 1)
          parts.push_back(value.substr(from, bar - from));
        parts.push_back(value.substr(from));
        // State, key and row count are required; a line with fewer parts leaves its record as the
        // reset made it. A missing cursor is accepted.
        if (parts.size() < 3) continue;
        TDocIndexCoverage& r = FDocCoverData.FDocCover[size_t(index)];
        r.state = uint8_t(TextToInt32Def(parts[0], 0));
        if (!TextToUInt64(parts[1], r.snapshot_key)) r.snapshot_key = 0;
        r.row_count = TextToInt32Def(parts[2], 0);
        if (parts.size() > 3) r.cursor = parts[3];
        r.shop_id = shop;
        r.year = year;
        r.month = uint8_t(index);
      }
    }
  } catch (const std::exception& e) {
    accepted = false;
    WriteLog("cover load fail " + std::string(e.what()) + " keep cdd", kChannel, 2);
  }
  if (accepted) {
    WriteLog("cover loaded shop=" + IntText(shop) + " year=" + IntText(year) + " y=" + IntText(docCoverRecord(0).state) +
                 " m=" + IntText(docCoverRecord(curWorkMonth()).state),
             kChannel, 2);
    return;
  }
  {
    std::lock_guard lock(FDocCoverData.FDocCoverLock);
    // The "COV1" branch may have cleared this flag before the failure, so it is set again.
    FDocCoverData.FDocCoverLegacy = true;
  }
  WriteLog("cover corrupt treat unknown shop=" + IntText(shop) + " year=" + IntText(year), kChannel, 2);
}

// Builds the whole text under the lock and writes the file after releasing it, so readers of the
// cover don't wait for the disk. Does nothing unless a change is pending for a valid shop and
// year.
void TCashDataViews::saveDocCover() {
  std::string text, path;
  std::vector<uint8_t> unstored;
  {
    std::lock_guard lock(FDocCoverData.FDocCoverLock);
    const TDocCoverState& c = FDocCoverData;
    if (!c.FDocCoverNeedSave || c.FDocCoverShop <= 0 || c.FDocCoverYear < 2000) return;
    path = docCoverFilePath(c.FDocCoverShop, c.FDocCoverYear);
    text = std::string(kBom) + "COV1\r\nshop=" + IntText(c.FDocCoverShop) + "\r\nyear=" + IntText(c.FDocCoverYear) +
           "\r\nlegacy=" + (c.FDocCoverLegacy ? "1" : "0") + "\r\n";
    for (uint8_t i = 0; i <= 12; ++i) {
      const TDocIndexCoverage& r = c.FDocCover[i];
      // A record with such a cursor is still written, with its state, key and row count but an
      // empty cursor. A full line looks like "m3=2|1234|50|abc".
      const bool storable = cursorStorable(r.cursor);
      if (!storable) unstored.push_back(i);
      text += "m" + IntText(i) + "=" + IntText(r.state) + "|" + std::to_string(r.snapshot_key) + "|" + IntText(r.row_count) + "|" +
              (storable ? r.cursor : std::string()) + "\r\n";
    }
    // Cleared now so that a change made while the file is written is saved on the next tick.
    FDocCoverData.FDocCoverNeedSave = false;
  }
  for (uint8_t month : unstored) WriteLog("cover cursor not stored month=" + IntText(month), kChannel, 2);
  // An empty error text means success all the way through; each step that fails puts its reason
  // here.
  std::string error;
  if (cashStoreFolder().empty()) error = "no data folder";
  else if (!ForceDirectories(cashStoreFolder())) error = "cannot create " + cashStoreFolder();
  else error = ReplaceFileDurably(path, text);
  if (error.empty()) return;
  WriteLog("cover save fail " + error + " keep cdd", kChannel, 2);
  std::lock_guard lock(FDocCoverData.FDocCoverLock);
  // Puts the change back as pending, so the next call tries the write again with the values of
  // that moment.
  FDocCoverData.FDocCoverNeedSave = true;
}

// Replaces one record of the open year, month 0 being the year as a whole. Another year or a month
// above 12 is ignored without a log line. The file isn't written here, only marked as due for
// saveDocCover.
void TCashDataViews::setDocCover(uint16_t year, uint8_t month, uint8_t state, uint64_t snapshotKey, int32_t rowCount,
                                 const std::string& cursor, const std::string& lastError, bool filtered) {
  if (year != FEngine.FYear.load() || month > 12) return;
  {
    std::lock_guard lock(FDocCoverData.FDocCoverLock);
    TDocIndexCoverage& r = FDocCoverData.FDocCover[month];
    r.shop_id = FEngine.FShopID.load();
    r.year = year;
    r.month = month;
    r.state = state;
    // A key of 0 means the caller has none, so the stored one stays. The other fields are
    // overwritten even when they are empty or zero.
    if (snapshotKey != 0) r.snapshot_key = snapshotKey;
    r.row_count = rowCount;
    r.cursor = cursor;
    r.last_error = lastError;
    r.filtered = filtered;
    FDocCoverData.FDocCoverNeedSave = true;
    FDocCoverData.FDocCoverLegacy = false;
  }
  WriteLog("cover set year=" + IntText(year) + " month=" + IntText(month) + " state=" + IntText(state) + " rows=" + IntText(rowCount) +
               " filt=" + (filtered ? "1" : "0"),
           kChannel, 2);
}

// Years other than the open one have no records here; they are marked through markDocYearPrepared,
// and docCoverMonthComplete asks docYearIndexReady about them.
void TCashDataViews::markDocCoverYearComplete(uint16_t year, uint64_t snapshotKey, int32_t rowCount) {
  if (year != FEngine.FYear.load()) {
    markDocYearPrepared(year);
    return;
  }
  // The year's record goes first. Each setDocCover locks on its own, so a reader may come in
  // between, and docCoverMonthComplete then already answers yes for every month.
  setDocCover(year, 0, dicsComplete, snapshotKey, rowCount, "", "", false);
  for (uint8_t m = 1; m <= 12; ++m) {
    const TDocIndexCoverage r = docCoverRecord(m);
    // A month that was already complete keeps its own key. The others are raised with their own
    // row count, not the year's, and lose their cursor, error and filter mark.
    if (r.state != dicsComplete) setDocCover(year, m, dicsComplete, snapshotKey, r.row_count, "", "", false);
  }
}

// A month is whole by its own record or by the year's. Month 0 or one above 12 is judged by the
// year's record alone.
bool TCashDataViews::docCoverMonthComplete(uint16_t year, uint8_t month) {
  if (year != FEngine.FYear.load()) return docYearIndexReady(year);
  std::lock_guard lock(FDocCoverData.FDocCoverLock);
  const auto& r = FDocCoverData.FDocCover;
  if (month >= 1 && month <= 12 && r[month].state == dicsComplete) return true;
  return r[0].state == dicsComplete;
}

bool TCashDataViews::docIndexLoading(uint16_t year, uint8_t firstMonth, uint8_t lastMonth) {
  if (year != FEngine.FYear.load()) return false;
  // The year's other tables (the chart, openings, closed months, their snapshots) are read with
  // the vouchers; without a connection nothing is coming and the store is what there is.
  const bool connected = cacheIsClientConnected();
  if (FDiffSchedData.FYearTablesComing.load() && connected) return true;
  std::lock_guard lock(FDocCoverData.FDocCoverLock);
  const auto& r = FDocCoverData.FDocCover;
  if (r[0].state == dicsComplete) return false;
  // A month never asked by page is whole only by the whole table, which is still coming.
  const bool yearComing = r[0].state == dicsLoading && connected;
  // The range is cut to 1 to 12, and a reversed one gives false. With the year unknown, March
  // complete and April partial, asking for 3 to 4 gives true; were April unknown or in error, it
  // would give false.
  for (uint8_t m = std::max<uint8_t>(firstMonth, 1); m <= std::min<uint8_t>(lastMonth, 12); ++m) {
    const uint8_t state = r[m].state;
    if (state == dicsComplete) continue;
    if (yearComing || state == dicsLoading || state == dicsPartial) return true;
  }
  return false;
}

// Looks at the year's own record only: twelve months completed one by one don't make the year
// complete here.
bool TCashDataViews::docCoverYearComplete(uint16_t year) {
  if (year != FEngine.FYear.load()) return docYearIndexReady(year);
  return docCoverYearState() == dicsComplete;
}

// Takes the user's month, then the book's, then January; a value outside 1 to 12 counts as not
// set.
uint8_t TCashDataViews::curWorkMonth() {
  const uint8_t user = FEngine.UserByte("cur_month");
  if (user >= 1 && user <= 12) return user;
  const uint8_t book = FEngine.ShopByte("work_month");
  return book >= 1 && book <= 12 ? book : 1;
}

int32_t TCashDataViews::countDocRowsOfMonth(uint16_t year, int32_t month) {
  // The reversed range 1 to 0 is how countDocRowsInMonths is asked for all months.
  return month >= 1 && month <= 12 ? countDocRowsInMonths(year, month, month) : countDocRowsInMonths(year, 1, 0);
}

// Counts the year's rows in a month range; lastMonth below firstMonth means all months, and the
// rows' months aren't read then. A year with no slot counts as 0.
int32_t TCashDataViews::countDocRowsInMonths(uint16_t year, int32_t firstMonth, int32_t lastMonth, int32_t stopAt) {
  TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
  if (!slot) return 0;
  const bool allMonths = lastMonth < firstMonth;
  int32_t count = 0;
  std::lock_guard lock(slot->FLock);
  for (const TCashDataNode& row : slot->FDataList) {
    // Tested before a row is counted, so the result never passes stopAt; a caller who only needs
    // to know whether there are rows can pass 1.
    if (count >= stopAt) break;
    if (row.d.base.id <= 0 || (row.d.base.flag & (0x0800 | 0x1000)) != 0) continue;
    if (!allMonths) {
      const int32_t m = docRowMonth(row);
      if (m < firstMonth || m > lastMonth) continue;
    }
    ++count;
  }
  return count;
}

std::string TCashDataViews::docCoverStateText(uint16_t year, int32_t firstMonth, int32_t lastMonth, int32_t rowCount) {
  // Raising the first month to 1 makes the pair 0 and 0 a reversed range, 1 to 0, which asks about
  // the year as a whole below.
  if (firstMonth <= 0) firstMonth = 1;
  if (lastMonth > 12) lastMonth = 12;
  bool complete = true;
  if (lastMonth < firstMonth) complete = docCoverYearComplete(year);
  else
    for (int32_t m = firstMonth; m <= lastMonth && complete; ++m) complete = docCoverMonthComplete(year, uint8_t(m));
  // Completeness is decided before the rows are looked at, so "complete_empty" says the range is
  // known to hold nothing, while zero rows in an incomplete range give "syncing" or, without a
  // connection, "incomplete".
  if (complete) return rowCount > 0 ? "complete" : "complete_empty";
  if (rowCount > 0) return "partial";
  return cacheIsClientConnected() ? "syncing" : "incomplete";
}

void TCashDataViews::notifyDocumentIndexCover(const std::string& text) {
  if (!text.empty()) cacheCallJavaScript("OnDocumentIndexCover", {text});
}
