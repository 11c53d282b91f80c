// The home page's snapshot of the open book's period: voucher counts and sums, closing
// state and blockers, a six-month trend, the finance summary and the plug-in cards.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "cache/row_readers.h"
#include "cache/scene_slot.h"
#include "cache/views/cash_data_views.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "builtins/builtin_groups.h"

namespace {
// One set bit is enough to leave a row out of both the voucher totals and the plug-in cards.
constexpr uint16_t kHiddenFlags = cdf_PostAbandoned | cdf_ServerDropped | cdf_ClientDeleted | cdf_ClientDelete;
constexpr const char* kDashboardChannel = "首页图表";

// Rows are copies and can be read without the lock. The view is a borrowed pointer from the slot,
// needed to find fields in those rows.
struct TRowsCopy {
  std::vector<TCashDataNode> rows;
  const TSceneSlotView* view = nullptr;
  // Where the copied rows stand: "disk" when the store holds them all, "failed" when the last
  // write of the store did not succeed, "pending" before the next write.
  const char* store = "disk";
};

// One copy under one lock hold: the walk reads no row twice from the live slot.
TRowsCopy copyRows(TCashData& c, TCashSceneStyle scene) {
  TRowsCopy out;
  // Without a slot the copy is empty, its view is null and its store state stays "disk".
  TCashSceneData* slot = c.sceneSlot(scene);
  if (!slot) return out;
  // The rows, the view and the save flags are taken under the same hold, so the store state
  // belongs to exactly these rows.
  std::lock_guard lock(slot->FLock);
  out.rows = slot->FDataList;
  out.view = slot->view();
  // Tested before "pending", because a store waiting to retry also has FNeedSave set and would
  // otherwise look merely late.
  if (slot->FStoreBlocked || (slot->FNeedSave && slot->FSaveRetryDelay > 0))
    out.store = "failed";
  else if (slot->FNeedSave)
    out.store = "pending";
  return out;
}

// Blank or malformed text gives 0. In the voucher walk a missing status is therefore treated as
// status 0, a draft.
int64_t int64Of(std::string_view text) { return builtinInt64({std::string(TrimBlanks(text))}, 0, 0); }

// Quotes and escapes a value for the answer, which is put together as text.
std::string text(const std::string& v) { return "\"" + jsonEscapeText(v) + "\""; }

// An empty list gives "[]", and {3, 0, 5} gives "[3,0,5]".
std::string numbers(const std::vector<int64_t>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
  return "[" + s + "]";
}

// Builds the JSON array of plug-in cards from copies of the plug-in and group scenes. Stopped and
// hidden rows are left out.
std::string pluginEntries(TCashData& c, TCashDataViews& views, uint16_t year, uint8_t month) {
  const TRowsCopy plugins = copyRows(c, cs_plus_soft);
  const TRowsCopy groups = copyRows(c, cs_plus_group);
  TCashNodeFieldReader pathOf(plugins.view, "file_path"), nameOf(plugins.view, "T"),
      groupIdOf(plugins.view, "plus_group_id");
  std::string out;
  for (const TCashDataNode& row : plugins.rows) {
    const int32_t id = row.d.base.id;
    if (id <= 0 || row.d.base.is_stop != 0 || (row.d.base.flag & kHiddenFlags) != 0) continue;
    // Backslashes and capitals are evened out first, since the search below is exact.
    // "Plus\HTML\GL\Sum.html" becomes "plus/html/gl/sum.html", with group "gl" and code "sum".
    std::string path = pathOf.read(row);
    replaceAllText(path, "\\", "/");
    path = asciiLowerCase(path);
    std::string group;
    if (const size_t at = path.find("plus/html/"); at != std::string::npos) {
      // 10 is the length of "plus/html/". A file directly in that folder has no further slash and
      // so gets no group from its path.
      const size_t from = at + 10;
      const size_t slash = path.find('/', from);
      if (slash != std::string::npos && slash > from) group = path.substr(from, slash - from);
    }
    std::string groupName;
    const int64_t groupId = int64Of(groupIdOf.read(row));
    // The path's folder has priority as the group code; the group row fills it only when the path
    // gave none. The display name comes from the row and falls back to the code.
    for (const TCashDataNode& g : groups.rows)
      if (g.d.base.id > 0 && g.d.base.id == groupId) {
        if (group.empty()) group = getCashNodeFieldValue(groups.view, g, "code");
        groupName = getCashNodeFieldValue(groups.view, g, "T");
        break;
      }
    if (groupName.empty()) groupName = group;
    const std::string name = nameOf.read(row);
    std::string code = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    // A dot in first place is kept, so a name such as ".x" does not shrink to nothing.
    if (const size_t dot = code.rfind('.'); dot != std::string::npos && dot > 0) code.resize(dot);
    if (code.empty()) code = name;
    // The card goes into the answer unescaped, so the view must return JSON text.
    std::string card = views.getDashboardPluginJson(code, path, id, year, month);
    if (card.empty()) card = "{}";  // keeps the answer JSON
    if (!out.empty()) out += ",";
    out += "{\"id\":" + std::to_string(id) + ",\"code\":" + text(code) + ",\"name\":" + text(name) +
           ",\"group\":" + text(group) + ",\"groupName\":" + text(groupName) + ",\"path\":" + text(path) +
           ",\"needsMetadata\":" + (row.strValue.data_json.empty() ? "1" : "0") + ",\"dashboard\":" + card + "}";
  }
  return "[" + out + "]";
}

// Gathers the period, voucher totals, closing state, trend, finance and plug-in cards into one
// JSON object. When the cache is not ready the result stays as it came, and the page can tell this
// from a period without vouchers.
void getDashboardSnapshot(std::string& result, TFunction*, const std::string&) {
  TCashData* c = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!c || !views) return;
  const uint64_t started = TickCount64();
  const int32_t shop = c->FShopID.load();
  const std::string trace = std::to_string(shop) + "-" + std::to_string(started);
  WriteLog("chartdiag snapshot.begin trace=" + trace, kDashboardChannel, 2);
  // Asked first with year 0, before the settings are read, and again below with the year they led
  // to, because the cache may be ready for the shop but not for that year.
  if (!c->dashboardContextReady(shop, 0)) {
    WriteLog("chartdiag snapshot.defer reason=cache-switching trace=" + trace, kDashboardChannel, 2);
    return;
  }
  // The user's chosen year comes first, then the shop's working year, then the year of the loaded
  // voucher scene. A value below 2000 counts as not set.
  uint16_t year = c->UserWord("cur_year");
  if (year < 2000) year = c->ShopWord("work_year");
  if (year < 2000) year = c->getSceneYear(cs_ac_document_main);
  // The month falls back in the same way and ends at 1, so the trend arithmetic below can rely on
  // 1 to 12.
  uint8_t month = c->UserByte("cur_month");
  if (month < 1 || month > 12) month = c->ShopByte("work_month");
  if (month < 1 || month > 12) month = 1;
  if (!c->dashboardContextReady(shop, year)) {
    WriteLog("chartdiag snapshot.defer reason=cache-year trace=" + trace, kDashboardChannel, 2);
    return;
  }
  const uint16_t workYear = c->ShopWord("work_year");
  const uint8_t workMonth = c->ShopByte("work_month");
  const uint16_t beginYear = c->ShopWord("begin_year");
  const uint8_t beginMonth = c->ShopByte("begin_month");
  std::string beginMode = c->configValue("begin_balance_mode", "none");
  if (beginMode.empty()) beginMode = "none";
  const int32_t moneyDigits = c->configInteger("decimal_digits_money", 2);

  int64_t count = 0, draftCount = 0, pendingVerify = 0, rejectedCount = 0, unverifiedCount = 0, voidCount = 0;
  int64_t debit = 0, credit = 0;
  // Slot 5 is the viewed month and slot 0 the month five before it.
  std::array<int64_t, 6> trendDebit{}, trendCredit{}, trendCount{};
  const TRowsCopy vouchers = copyRows(*c, cs_ac_document_main);
  TCashNodeFieldReader monthOf(vouchers.view, "month"), statusOf(vouchers.view, "status");
  for (const TCashDataNode& row : vouchers.rows) {
    if (row.d.base.id <= 0 || (row.d.base.flag & kHiddenFlags) != 0) continue;
    const int64_t m = int64Of(monthOf.read(row));
    const int64_t status = int64Of(statusOf.read(row));
    // Rows of other months stay in the walk for the trend, but this flag keeps them out of the
    // counters. Added as a bool, it counts 1 or 0.
    const bool viewed = m == month;
    // Voids are counted and then left out of the sums and the trend.
    if (status == 6) {
      voidCount += viewed;
      continue;
    }
    // A draft also counts as unverified, so a single one in the viewed month blocks closing. Its
    // amounts enter neither the totals nor the trend.
    if (status == 0) {
      draftCount += viewed;
      unverifiedCount += viewed;
      continue;
    }
    const std::string& body = row.strValue.data_json;
    // The row's short summary carries the debit as its fourth part and the credit as its eighth,
    // which avoids parsing the body for most needs. A shorter summary leaves the text empty, and
    // the fallbacks below step in.
    const auto summary = splitAtChar(row.strValue.fetch_client_ext[4], ',');
    std::string debitText = summary.size() >= 4 ? std::string(TrimBlanks(summary[3])) : std::string();
    // Only the viewed month falls back to the body; a row of another month without a summary adds
    // 0 to the trend sums but still counts there.
    if (debitText.empty() && viewed && !body.empty()) debitText = std::to_string(rowFieldInt64(body, "hp", 0));
    std::string creditText = summary.size() >= 8 ? std::string(TrimBlanks(summary[7])) : std::string();
    // A missing credit is taken as equal to the debit: a summary with 500 as its fourth and last
    // part gives 500 on both sides and a difference of 0.
    if (creditText.empty()) creditText = debitText;
    int64_t d = int64Of(debitText), cr = int64Of(creditText);
    // Covers a voucher whose debit is zero; the body may still hold a credit, which would
    // otherwise be lost from the difference.
    if (d == 0 && creditText == "0" && viewed && !body.empty()) cr = rowFieldInt64(body, "hq", 0);
    // With June viewed, an April voucher gives back 2 and lands in slot 3. Later months give a
    // negative value and are left out.
    const int64_t back = int64_t(month) - m;
    if (back >= 0 && back <= 5) {
      trendDebit[size_t(5 - back)] += d;
      trendCredit[size_t(5 - back)] += cr;
      trendCount[size_t(5 - back)] += 1;
    }
    if (!viewed) continue;
    ++count;
    // Both states also raise unverifiedCount, which is what blocks closing.
    if (status == 1) ++pendingVerify, ++unverifiedCount;
    if (status == 3) ++rejectedCount, ++unverifiedCount;
    debit += d;
    credit += cr;
  }
  // The document draft is kept apart from the voucher rows, so it is added here if it belongs to
  // the viewed period. It raises draftCount only and does not block closing.
  const std::string draft = views->getDocumentDraft();
  if (!draft.empty() && rowFieldInt64(draft, "ha", 0) == year && rowFieldInt64(draft, "hb", 0) == month) ++draftCount;

  const int64_t diff = debit - credit;
  // An unset or invalid working period is not reported as a mismatch.
  const bool periodMismatch =
      workYear >= 2000 && workMonth >= 1 && workMonth <= 12 && (workYear != year || workMonth != month);
  uint16_t lastYear = 0;
  uint8_t lastMonth = 0;
  // Closing a month covers those before it: with May 2024 closed last, March 2024 and all of 2023
  // count as closed.
  const bool closed = views->GetShopLastClosed(lastYear, lastMonth) &&
                      (lastYear > year || (lastYear == year && lastMonth >= month));
  // Closed is tested first, so an earlier, closed month reads "closed" even though it also differs
  // from the working period.
  const char* closeState = closed ? "closed" : periodMismatch ? "mismatch" : "open";
  const bool atBegin = year == beginYear && month == beginMonth && workYear == beginYear && workMonth == beginMonth;
  // Opening balances are asked for only in the book's first period, while it is still the working
  // period, open, and the mode is "guide" or "lock".
  const bool beginRequired = atBegin && !closed && (beginMode == "guide" || beginMode == "lock");
  const bool closeEligible = workYear == year && workMonth == month && !closed;
  // beginRequired prevents closing but adds no entry to blockers; the page learns of it from its
  // own field.
  const bool canClose = closeEligible && !beginRequired && diff == 0 && unverifiedCount == 0;

  // The entries are finished JSON objects and are joined below without escaping.
  std::vector<std::string> blockers;
  if (periodMismatch)
    blockers.push_back(R"({"code":"period_mismatch","hard":1,"text":"当前工作期间与账套期间不一致","actionUrl":""})");
  if (diff != 0) blockers.push_back(R"({"code":"unbalanced","hard":1,"text":"借贷不平","actionUrl":"acwork/doculist"})");
  if (unverifiedCount > 0)
    blockers.push_back(R"({"code":"unverified","hard":1,"text":"有未完成审核的凭证","actionUrl":"acwork/doculist"})");

  std::string categories;
  std::vector<int64_t> td, tc, tn;
  // Starts late enough to stay within the year. For March s runs from 3 to 5 and gives months 1, 2
  // and 3; from June on all six slots are shown.
  for (int s = std::max(0, 6 - int(month)); s <= 5; ++s) {
    categories += std::string(categories.empty() ? "" : ",") + "\"" + std::to_string(int(month) + s - 5) + "月\"";
    td.push_back(trendDebit[size_t(s)]);
    tc.push_back(trendCredit[size_t(s)]);
    tn.push_back(trendCount[size_t(s)]);
  }
  // Counts and sums over a voucher index still coming are a part of the book's: the page
  // waits for them instead of drawing them.
  const bool ready = !views->docIndexLoading(year, uint8_t(month > 5 ? month - 5 : 1), month);
  std::string finance = views->getDashboardFinanceJson(year, month);
  if (finance.empty()) finance = "{}";  // keeps the answer JSON

  auto flag = [](bool v) { return v ? std::string("1") : std::string("0"); };
  std::string blockersText;
  for (size_t i = 0; i < blockers.size(); ++i) blockersText += (i ? "," : "") + blockers[i];
  // Debit, credit and difference are sent as strings, because a JavaScript number is exact for
  // whole values only up to 2^53. The finance and plug-in parts are JSON already and go in
  // unquoted.
  result = "{\"diagnosticId\":" + text(trace) + ",\"year\":" + std::to_string(year) +
           ",\"month\":" + std::to_string(month) + ",\"shopYear\":" + std::to_string(workYear) +
           ",\"shopMonth\":" + std::to_string(workMonth) + ",\"beginRequired\":" + flag(beginRequired) +
           ",\"closeEligible\":" + flag(closeEligible) + ",\"beginMode\":" + text(beginMode) +
           ",\"count\":" + std::to_string(count) + ",\"draftCount\":" + std::to_string(draftCount) +
           ",\"pendingVerify\":" + std::to_string(pendingVerify) + ",\"rejectedCount\":" + std::to_string(rejectedCount) +
           ",\"unverifiedCount\":" + std::to_string(unverifiedCount) + ",\"voidCount\":" + std::to_string(voidCount) +
           ",\"debit\":\"" + std::to_string(debit) + "\",\"credit\":\"" + std::to_string(credit) + "\",\"diff\":\"" +
           std::to_string(diff) + "\",\"closeState\":\"" + closeState + "\",\"closed\":" + flag(closed) +
           ",\"periodMismatch\":" + flag(periodMismatch) + ",\"canClose\":" + flag(canClose) +
           ",\"dataReady\":" + flag(ready) + ",\"blockers\":[" + blockersText + "],\"trend\":{\"categories\":[" + categories +
           "],\"debit\":" + numbers(td) + ",\"credit\":" + numbers(tc) + ",\"count\":" + numbers(tn) +
           "},\"moneyDigits\":" + std::to_string(moneyDigits) + ",\"store\":\"" + vouchers.store +
           "\",\"sourceVersion\":\"" +
           std::to_string(c->getSceneUpdateKey(cs_ac_document_main)) + "\",\"finance\":" + finance +
           ",\"plugins\":" + pluginEntries(*c, *views, year, month) + "}";
  // The amounts pass through LogAmount rather than being written directly, and the trace value
  // ties this line to the begin line and to diagnosticId in the answer.
  WriteLog("chartdiag snapshot.return trace=" + trace + " year=" + std::to_string(year) + " month=" +
               std::to_string(month) + " count=" + std::to_string(count) + " debit=" + LogAmount(debit) +
               " credit=" + LogAmount(credit) + " ready=" + (ready ? "1" : "0") + " bytes=" + std::to_string(result.size()) +
               " elapsedMs=" + std::to_string(TickCount64() - started),
           kDashboardChannel, 2);
}
}  // namespace

std::vector<TBuiltinEntry> dashboardBuiltins() { return {{fn_getDashboardSnapshot, getDashboardSnapshot}}; }
