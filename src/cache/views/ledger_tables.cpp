// General-ledger and subledger pages: the account's ledger rows of a year filtered, ordered and
// balanced once per data version of the ledger slot (kept as a compact list text in the slot's
// business values), then cut into pages with carry lines and filled from the entry bodies.
#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/text_fields.h"

namespace {

constexpr const char* kMonthViewChannel = "账簿期间";
constexpr uint16_t kLedgerSkipFlags = 0x800 | 0x1000 | 0x4000;
constexpr uint32_t kBodyPollMs = 10;
constexpr uint64_t kBodyWaitMs = 30000;
constexpr size_t kPageTextReserve = 65536;
constexpr size_t kLineTextReserve = 256;  // a line with a short memo and a voucher number
// Client-ext columns of the ledger scenes ("ac_code_id,jie,dai,month,ac_code").
constexpr int32_t kExtCodeId = 0, kExtJie = 1, kExtDai = 2, kExtMonth = 3, kExtCode = 4;

// The numbers go into the list text and the answer's style field, and the month view writes the
// opening as a literal 1, so they cannot be renumbered in one place. Styles 2 and 3 do not occur
// in the list text; they are made for each page.
enum : uint8_t {
  kStyleOpening = 1,
  kStyleCarryIn = 2,
  kStyleCarryOut = 3,
  kStyleMonthTotal = 4,
  kStyleYearToDate = 5,
  kStyleEntry = 6,
  kStyleNextYear = 7,
};


// One line of the list. Id 0 and index -1 mark a computed line with no row behind it, and yue is
// the balance after the line.
struct TBookListUnit {
  int32_t id = 0;
  int32_t index = -1;
  int64_t jie = 0;
  int64_t dai = 0;
  int64_t yue = 0;
  uint8_t month = 0;
  uint8_t style = 0;
};

struct TLedgerRowCopy {
  int32_t id = 0;
  int32_t index = -1;
  std::string jie, dai, month;
};

// One element of the list text split back into its fields.
struct TElement {
  // Views into the text that was split, so that string must outlive the element and stay
  // unchanged.
  std::vector<std::string_view> f;
  // The accessors index f without a check, so this is tested before they are used.
  bool complete() const { return f.size() >= 7; }
  int32_t i32(size_t at) const { return TextToInt32Def(f[at], 0); }
  int64_t i64(size_t at) const { return TextToInt64Def(f[at], 0); }
  int32_t month() const { return i32(5); }
  int32_t style() const { return i32(6); }
};

std::vector<std::string_view> splitView(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

const char* styleMemo(int32_t style, int32_t month) {
  switch (style) {
    case kStyleOpening: return month == 0 || month == 1 ? "上年结转" : "期初余额";
    case kStyleCarryIn: return "承前页";
    case kStyleCarryOut: return "过次页";
    case kStyleMonthTotal: return "本月合计";
    case kStyleYearToDate: return "本年累计";
    case kStyleNextYear: return "结转下年";
    default: return "";
  }
}

// The field order is the one TElement reads back. An entry with id 12, index 3, jie 500, dai 0,
// yue 1500 in month 2 becomes 12,3,500,0,1500,2,6.
void appendUnit(std::string& text, const TBookListUnit& u) {
  if (!text.empty()) text += ';';
  text += IntText(u.id) + ',' + IntText(u.index) + ',' + IntText(u.jie) + ',' + IntText(u.dai) + ',' + IntText(u.yue) + ',' +
          IntText(u.month) + ',' + IntText(u.style);
}

// Units of the kept rows, sorted by id: balances, month totals (subledger), year-to-date and
// carry-to-next-year lines.
std::string buildListText(const std::vector<TLedgerRowCopy>& rows, uint8_t direction, bool subledger) {
  std::vector<TBookListUnit> units;
  units.reserve(rows.size() * 2);
  int64_t balance = 0, yearJie = 0, yearDai = 0, monthJie = 0, monthDai = 0;
  int64_t openingUnit = -1;
  bool hasBalance = false;
  // Ends month m: the month sums restart while the year sums run on, and month 12 also gets the
  // line carried to next year. These lines repeat the balance and do not change it.
  auto closeMonth = [&](uint8_t m) {
    if (subledger) units.push_back({0, -1, monthJie, monthDai, balance, m, kStyleMonthTotal});
    units.push_back({0, -1, yearJie, yearDai, balance, m, kStyleYearToDate});
    if (m == 12) units.push_back({0, -1, 0, 0, balance, 12, kStyleNextYear});
    monthJie = monthDai = 0;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const TLedgerRowCopy& r = rows[i];
    const int32_t m = TextToInt32Def(r.month, 0);
    // A month that is empty, not a number or outside 1 to 12 makes the row an opening.
    const uint8_t style = m >= 1 && m <= 12 ? kStyleEntry : kStyleOpening;
    // An entry of a later month first closes the month of the entry before it, so entries of
    // months 1, 1 and 3 put the totals of month 1 before month 3 and none for month 2.
    if (style == kStyleEntry && !units.empty() && units.back().style == kStyleEntry && units.back().month < m)
      closeMonth(units.back().month);
    TBookListUnit u;
    u.id = r.id;
    u.index = r.index;
    u.jie = TextToInt64Def(r.jie, 0);
    u.dai = TextToInt64Def(r.dai, 0);
    // Direction 1 adds jie and takes off dai; the other values do the reverse. In direction 1 an
    // opening jie of 1000 followed by dai 300 gives 1000, then 700.
    u.yue = (direction == 1 ? u.jie - u.dai : u.dai - u.jie) + (hasBalance ? balance : 0);
    balance = u.yue;
    hasBalance = true;
    u.month = uint8_t(m);
    u.style = style;
    if (style == kStyleOpening) {
      // A parent account's sub-accounts each bring their opening: one line, the first, carries
      // them all, wherever the others stand among the rows.
      if (openingUnit >= 0) {
        TBookListUnit& first = units[size_t(openingUnit)];
        // With an opening of 100 and an entry of 50 listed as 100 and 150, a second opening of 30
        // raises them to 130 and 180, while balance is 180 already.
        const int64_t add = direction == 1 ? TextToInt64Def(r.jie, 0) - TextToInt64Def(r.dai, 0)
                                           : TextToInt64Def(r.dai, 0) - TextToInt64Def(r.jie, 0);
        first.yue += add;
        // The lines after it were reckoned without it; the running balance already holds it.
        for (size_t k = size_t(openingUnit) + 1; k < units.size(); ++k) units[k].yue += add;
        continue;
      }
      openingUnit = int64_t(units.size());
      // The opening shows only a balance; its amounts have gone into yue and stay out of the month
      // and year sums.
      u.jie = u.dai = 0;
      monthJie = monthDai = 0;
    } else {
      yearJie += u.jie;
      yearDai += u.dai;
      monthJie += u.jie;
      monthDai += u.dai;
    }
    units.push_back(u);
    // No later entry would close the last month, so the final row does it.
    if (i + 1 == rows.size() && style == kStyleEntry) closeMonth(u.month);
  }
  std::string text;
  text.reserve(units.size() * 32);
  for (const TBookListUnit& u : units) appendUnit(text, u);
  return text;
}

// The code text of an account row of the chart; "" when there is none.
std::string chartCode(TCashSceneData* chart, int32_t id) {
  if (!chart) return {};
  std::lock_guard lock(chart->FLock);
  const TCashDataNode* row = chart->getCachIndex(id, false);
  return row ? row->strValue.level_code : std::string();
}

// A number below 1 gives an empty text, without the word. Word 记 with 12 at width 4 gives 记0012;
// longer numbers are not cut.
std::string voucherNumberText(const std::string& word, int64_t number, int32_t width) {
  if (number < 1) return {};
  std::string digits = IntText(number);
  if (int32_t(digits.size()) < width) digits.insert(0, size_t(width - int32_t(digits.size())), '0');
  return word + digits;
}

struct TLineOut {
  std::string memo;
  std::string voucherNo;
  int32_t day = 0;
  int64_t accJie = 0;
  int64_t accDai = 0;
};

// Decimal digits appended in place: a whole-ledger page writes millions of numbers.
void appendNum(std::string& out, int64_t v) {
  // An int64 needs at most 20 characters with its sign, so the buffer always fits and ec need not
  // be tested.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, size_t(end - digits));
}

void writeLine(std::string& out, const TElement& e, const TLineOut& line, uint16_t year, uint8_t direction,
               bool general) {
  const int32_t style = e.style();
  int32_t month = e.month();
  const int64_t jie = e.i64(2), dai = e.i64(3), yue = e.i64(4);
  // An opening stored with month 0 is shown as day 1 of month 1.
  if (style == kStyleOpening && month <= 0) month = 1;
  int32_t day = line.day;
  // Totals, next-year lines and general-ledger entries without a day get the last day of the
  // month, 29 for February 2024. A subledger entry without a body keeps day 0.
  if (day <= 0) {
    if (style == kStyleOpening)
      day = 1;
    else if (style == kStyleMonthTotal || style == kStyleYearToDate || style == kStyleNextYear ||
             (style == kStyleEntry && general))
      day = month >= 1 && month <= 12 ? DaysInMonth(year, month) : 1;
  }
  const char* jd = "平";
  // The sign is read against the account's direction: 借 for a positive balance in direction 1 or a
  // negative one in the others, 贷 for the opposite, 平 for zero.
  if (yue != 0) jd = (yue > 0) == (direction == 1) ? "借" : "贷";
  const char* bookLine = "0";
  // In the general ledger a month total is an entry known by its memo, which
  // getLayuiDataListBookLayuiData rewrites to this same text; the two must stay equal.
  if (style == kStyleMonthTotal || (general && style == kStyleEntry && line.memo == "本月合计"))
    bookLine = "1";
  else if (style == kStyleYearToDate)
    bookLine = "2";
  out += "{\"memo\":\"";
  out += jsonEscapeText(line.memo);
  out += '"';
  if (!line.voucherNo.empty()) {
    out += ",\"document_no\":\"";
    out += jsonEscapeText(line.voucherNo);
    out += '"';
  }
  out += ",\"id\":";
  out += e.f[0];
  out += ",\"year\":";
  appendNum(out, year);
  out += ",\"month\":";
  appendNum(out, month);
  out += ",\"day\":";
  appendNum(out, day);
  out += ",\"style\":";
  appendNum(out, style);
  out += ",\"jie\":";
  appendNum(out, jie);
  out += ",\"dai\":";
  appendNum(out, dai);
  out += ",\"yue\":";
  appendNum(out, yue);
  out += ",\"yue_abs\":";
  appendNum(out, yue < 0 ? -yue : yue);
  out += ",\"jd_str\":\"";
  out += jd;
  out += "\",\"book_line\":";
  out += bookLine;
  out += ",\"acc_jie\":";
  appendNum(out, line.accJie);
  out += ",\"acc_dai\":";
  appendNum(out, line.accDai);
  out += '}';
}

// What a page line takes from its entry's row.
struct TLedgerBody {
  std::string memo;
  int32_t day = 0;
  int32_t typeId = 0;
  int64_t number = 0;
};

// The bodies a fetch delivered, read from the delivered rows in the fetch's callback (the rows
// are not copied again); shared with the callback so that a delivery after the caller gave up
// touches only this object.
struct TLedgerBodyFetch {
  TSceneSlotView view;  // the ledger slot's, kept here: the slot may go before a late delivery
  bool general = false;
  std::mutex lock;
  // Set by an empty delivery too, so the waiting thread can tell it from none.
  bool done = false;
  std::unordered_map<int32_t, TLedgerBody> bodies;  // the first delivered row of an id

  // The rows are read into a local map first and moved in under the lock at the end, so the
  // polling thread is not held up by parsing. view and general are set before the fetch starts and
  // so need no lock.
  void take(const std::vector<TCashDataNode>& rows) {
    std::unordered_map<int32_t, TLedgerBody> got;
    got.reserve(rows.size());
    TCashNodeFieldReader memoOf(&view, "memo"), dayOf(&view, "day"), typeOf(&view, "document_type_id"),
        numberOf(&view, "document_no");
    for (const TCashDataNode& row : rows) {
      auto [it, added] = got.try_emplace(row.d.base.id);
      if (!added) continue;
      TLedgerBody& b = it->second;
      b.memo = memoOf.read(row);
      b.day = TextToInt32Def(dayOf.read(row), 0);
      if (general) continue;
      b.typeId = TextToInt32Def(typeOf.read(row), 0);
      b.number = TextToInt64Def(numberOf.read(row), 0);
    }
    std::lock_guard hold(lock);
    bodies = std::move(got);
    done = true;
  }
};

}  // namespace

// Account 15 of 2024 in bookstyle 1 gives generalledger_limit_v4_15_2024. The version of the list
// text is kept under the same key with #ver added.
std::string TCashDataViews::ledgerListKey(uint8_t bookstyle, int32_t code_id, uint16_t year) {
  return std::string(bookstyle == 1 ? "generalledger_limit_v4_" : "subledger_limit_v4_") + IntText(code_id) + "_" +
         IntText(year);
}

bool TCashDataViews::ledgerListText(uint8_t bookstyle, int32_t code_id, uint16_t year, const std::string& code,
                                    uint8_t direction, TCashSceneData& slot, std::string& list) {
  const bool general = bookstyle == 1;
  const std::string key = ledgerListKey(bookstyle, code_id, year);
  // Both charts are looked up before the slot's lock is taken. Under that lock chartCode takes the
  // chart's own lock, so the order is slot first, then chart.
  TCashSlotHandle yearChart = sceneDataForYearHandle(cs_ac_code, year);
  TCashSceneData* workChart = FEngine.sceneSlot(cs_ac_code);
  std::lock_guard lock(slot.FLock);
  // The version goes with the rows it was built from: both read under this one lock hold.
  const std::string version = IntText(int64_t(slot.FUpdateKey));
  if (getBuinessValue(&slot, key, list)) {
    std::string stored;
    // A stored list counts only if its version text equals the slot's present key; otherwise list
    // is rebuilt and overwritten below.
    if (getBuinessValue(&slot, key + "#ver", stored) && stored == version) return true;
  }
  std::vector<TLedgerRowCopy> kept;
  for (TCashDataNode& row : slot.FDataList) {
    if ((row.d.base.flag & kLedgerSkipFlags) != 0) continue;
    if (general && row.d.level.level > 1) continue;
    const TExtValueArray& ext = row.strValue.fetch_client_ext;
    const int32_t rowCode = TextToInt32Def(ext[kExtCodeId], 0);
    if (rowCode < 1) continue;
    // Rows of the account itself need no code. Others are matched by code text: the general ledger
    // wants the same code, the subledger also takes codes that begin with it, such as 100101 for
    // 1001. code must not be empty, or every row reaching the subledger test would match.
    if (rowCode != code_id) {
      if (ext[kExtCode].empty()) {
        std::string text = chartCode(yearChart.get(), rowCode);
        if (text.empty() && workChart != yearChart.get()) text = chartCode(workChart, rowCode);
        // The code found is written to the row, so later builds need no chart lookup for it. A row
        // whose code stays empty is left out below.
        if (!text.empty()) slot.setRowClientExt(row, kExtCode, text, 0);
      }
      const std::string& rowText = row.strValue.fetch_client_ext[kExtCode];
      if (general ? rowText != code : rowText.compare(0, code.size(), code) != 0) continue;
    }
    kept.push_back({row.d.base.id, row.index, ext[kExtJie], ext[kExtDai], ext[kExtMonth]});
  }
  if (kept.size() > 1)
    std::stable_sort(kept.begin(), kept.end(), [](const TLedgerRowCopy& a, const TLedgerRowCopy& b) { return a.id < b.id; });
  list = buildListText(kept, direction, !general);
  setBuinessValue(&slot, key, list);
  setBuinessValue(&slot, key + "#ver", version);
  return true;
}

// On false both output texts are empty: the bookstyle or account is unknown, the slot is missing,
// or the bodies cannot be waited for or do not come in time.
bool TCashDataViews::getLayuiDataListBookLayuiData(uint8_t bookstyle, int32_t code_id, int32_t shop_id,
                                                   uint16_t year, int32_t page, int32_t limit, uint8_t viewMonth,
                                                   std::string& pagestr, std::string& msg) {
  (void)shop_id;  // the open book's cache is always the one read
  pagestr.clear();
  msg.clear();
  if (FLedgerReadForTest) FLedgerReadForTest();
  if (bookstyle != 1 && bookstyle != 2) return false;
  const bool general = bookstyle == 1;
  const TCashSceneStyle scene = general ? cs_ac_generalledger : cs_ac_subledger;

  std::string code;
  // -1 stays when the account has no row. An empty or negative direction reads as 0 and is
  // accepted, and it is reckoned like 2.
  int32_t fx = -1;
  if (TCashSceneData* chart = FEngine.sceneSlot(cs_ac_code)) {
    std::lock_guard lock(chart->FLock);
    if (const TCashDataNode* row = chart->getCachIndex(code_id, false)) {
      code = row->strValue.level_code;
      fx = std::clamp(TextToInt32Def(row->strValue.fetch_client_ext[2], 0), 0, 255);
    }
  }
  if (fx < 0 || fx > 2 || code.empty()) return false;
  const uint8_t direction = uint8_t(fx);
  const int32_t noWidth = FEngine.configByte("ac_book_documentNoLength", 4);

  // The handle keeps an overlay slot alive while a view-year clear runs.
  TCashSlotHandle slot = sceneDataForYearHandle(scene, year);
  if (!slot) return false;
  std::string list;
  if (!ledgerListText(bookstyle, code_id, year, code, direction, *slot, list)) return false;

  page = std::max(page, 1);
  limit = std::max(limit, 0);
  std::vector<TElement> elements;
  for (std::string_view piece : splitView(list, ';')) elements.push_back({splitView(piece, ',')});

  // Month view: one opening line carrying the balance before the month, then the month's lines.
  int64_t jieBefore = 0, daiBefore = 0;
  // Declared outside the block because an element holds views into it until the answer is written.
  std::string monthOpening;
  if (viewMonth >= 1 && viewMonth <= 12) {
    std::string openYue = "0";
    bool openingKept = false;
    std::vector<TElement> kept;
    for (const TElement& e : elements) {
      if (!e.complete()) continue;
      const int32_t m = e.month(), s = e.style();
      if (s == kStyleEntry && m < viewMonth) {
        // These sums start the accumulated columns, so a month view still shows totals from the
        // start of the year.
        jieBefore += e.i64(2);
        daiBefore += e.i64(3);
      }
      // Ends as the balance of the last opening or entry before the month: with the last January
      // entry at 700 and none in February, March opens with 700.
      if ((s == kStyleOpening || s == kStyleEntry) && m < viewMonth) openYue = std::string(e.f[4]);
      // In January the year's own opening is kept and no line is made up for it.
      if (m == 0 && s == kStyleOpening && viewMonth == 1) {
        kept.push_back(e);
        openingKept = true;
      } else if (m == viewMonth) {
        kept.push_back(e);
      }
    }
    elements.clear();
    if (!(viewMonth == 1 && openingKept)) {
      // Must have the seven fields of appendUnit, or complete() would fail and the line be
      // skipped.
      monthOpening = "0,-1,0,0," + openYue + "," + IntText(viewMonth) + ",1";
      elements.push_back({splitView(monthOpening, ',')});
    }
    elements.insert(elements.end(), kept.begin(), kept.end());
    WriteLog("账簿按月过滤 year=" + IntText(year) + " month=" + IntText(viewMonth) + " openYue=" + openYue +
                 " ytdBefore=" + IntText(jieBefore) + "/" + IntText(daiBefore) + " rows=" + IntText(int64_t(elements.size())),
             kMonthViewChannel, 2);
  }

  const int64_t n = int64_t(elements.size());
  // Accumulated entry amounts up to and including each element; total lines repeat the sum of the
  // entries before them.
  std::vector<int64_t> accJie(size_t(n), 0), accDai(size_t(n), 0);
  {
    int64_t j = jieBefore, d = daiBefore;
    for (int64_t i = 0; i < n; ++i) {
      const TElement& e = elements[size_t(i)];
      if (e.complete() && e.style() == kStyleEntry) {
        j += e.i64(2);
        d += e.i64(3);
      }
      accJie[size_t(i)] = j;
      accDai[size_t(i)] = d;
    }
  }

  // Pages; trailing total lines never open a page of their own.
  std::vector<std::pair<int64_t, int64_t>> pages;
  if (n > 0 && limit == 0) {
    pages.emplace_back(0, n - 1);
  } else if (n > 0) {
    for (int64_t p = 0; p <= n - 1;) {
      int64_t size = std::min<int64_t>(limit, n - p);
      const int64_t rest = n - (p + size);
      // Three is the most lines that can close a ledger: month total, year to date and next year.
      // With limit 20 and 23 elements ending in these three, all go on one page.
      if (rest >= 1 && rest <= 3) {
        bool totals = true;
        for (int64_t i = p + size; i < n && totals; ++i) {
          const TElement& e = elements[size_t(i)];
          const int32_t s = e.complete() ? e.style() : 0;
          totals = s == kStyleMonthTotal || s == kStyleYearToDate || s == kStyleNextYear;
        }
        if (totals) size += rest;
      }
      pages.emplace_back(p, p + size - 1);
      p += size;
    }
  }
  const int64_t pageCount = std::max<int64_t>(int64_t(pages.size()), 1);
  // A page past the end becomes the last one. With no elements, start 0 and end -1 make the loops
  // below do nothing.
  const int64_t pageNo = std::max<int64_t>(std::min<int64_t>(page, pageCount), 1);
  int64_t start = 0, end = -1;
  if (!pages.empty()) std::tie(start, end) = pages[size_t(pageNo - 1)];

  // The line a carry line takes its balance, month and day from: the last opening or entry up to `last`.
  auto carrySource = [&](int64_t last) -> int64_t {
    for (int64_t i = last; i >= 0; --i) {
      const TElement& e = elements[size_t(i)];
      if (e.complete() && (e.style() == kStyleOpening || e.style() == kStyleEntry)) return i;
    }
    return -1;
  };
  // Bodies of the page's entry lines, and of the line the page's 承前页 is dated by.
  std::vector<int32_t> ids;
  for (int64_t i = start; i <= end; ++i) {
    const TElement& e = elements[size_t(i)];
    if (e.complete() && e.style() == kStyleEntry && e.i32(0) > 0) ids.push_back(e.i32(0));
  }
  // The carry-in line takes its day from an entry on an earlier page, which the loop above did not
  // collect.
  if (limit > 0 && start > 0)
    if (const int64_t source = carrySource(start - 1); source >= 0) {
      const TElement& e = elements[size_t(source)];
      if (e.style() == kStyleEntry && e.i32(0) > 0) ids.push_back(e.i32(0));
    }
  auto fetch = std::make_shared<TLedgerBodyFetch>();
  if (const TSceneSlotView* view = slot->view()) fetch->view = *view;
  fetch->general = general;
  if (ids.empty()) {
    fetch->done = true;
  } else {
    // The wait below blocks its thread, so it is refused on the cache worker. A page without entry
    // ids does not wait and is still built there.
    if (FEngine.isCashWorkerThread()) {
      WriteLog("账簿分页 拒绝在缓存线程等待正文 rows=" + IntText(int64_t(ids.size())), kMonthViewChannel, 2);
      return false;
    }
    FEngine.getSourceData(
        scene, ids,
        [fetch](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) { fetch->take(rows); }, 0, "");
    const uint64_t asked = TickCount64();
    for (;;) {
      {
        std::lock_guard lock(fetch->lock);
        if (fetch->done) break;
      }
      if (TickCount64() - asked > kBodyWaitMs) return false;
      SleepMs(kBodyPollMs);
    }
  }
  std::unordered_map<int32_t, TLedgerBody> bodies;
  {
    std::lock_guard lock(fetch->lock);
    bodies = std::move(fetch->bodies);
  }
  TCashSlotHandle yearWords = general ? nullptr : sceneDataForYearHandle(cs_ac_document_type, year);
  TCashSceneData* workWords = general ? nullptr : FEngine.sceneSlot(cs_ac_document_type);
  std::unordered_map<int32_t, std::pair<bool, std::string>> wordOf;  // type id -> (found, word)
  auto voucherWord = [&](int32_t typeId, std::string& word) {
    // A type that was not found is remembered too, so it is searched once per page. The year's own
    // words come before those of the open year.
    auto [it, added] = wordOf.try_emplace(typeId);
    if (added)
      for (TCashSceneData* words : {yearWords.get(), workWords}) {
        if (!words) continue;
        std::lock_guard lock(words->FLock);
        if (const TCashDataNode* row = words->getCachIndex(typeId, false)) {
          it->second = {true, row->strValue.fetch_client_ext[0]};
          break;
        }
      }
    word = it->second.second;
    return it->second.first;
  };

  // The lines go straight into the answer, sized for the page up front.
  static constexpr std::string_view kHead = "{\"data\":[";
  // The 3 counts the closed range's last line and the two possible carry lines.
  msg.reserve(std::max<size_t>(kPageTextReserve, size_t(end - start + 3) * kLineTextReserve));
  msg = kHead;
  auto emit = [&](const TElement& e, const TLineOut& line) {
    if (msg.size() > kHead.size()) msg += ',';
    writeLine(msg, e, line, year, direction, general);
  };
  // Carry line of the page break after element `last` (style 2 before a page, 3 after one).
  auto carry = [&](int64_t last, int32_t style) {
    const int64_t source = carrySource(last);
    if (source < 0) return;
    const TElement& from = elements[size_t(source)];
    // The amounts are the sums up to last, but the balance, month and day come from source, since
    // last may be a total line.
    const std::string text = "0,-1," + IntText(accJie[size_t(last)]) + "," + IntText(accDai[size_t(last)]) + "," +
                             std::string(from.f[4]) + "," + std::string(from.f[5]) + "," + IntText(style);
    TLineOut line;
    line.memo = styleMemo(style, 0);
    // Dated as the line it carries: an entry's day, an opening's first of the month.
    if (from.style() == kStyleOpening) {
      line.day = 1;
    } else if (const auto body = bodies.find(from.i32(0)); body != bodies.end()) {
      line.day = body->second.day;
    }
    if (line.day <= 0 && general) {
      const int32_t m = from.month();
      line.day = m >= 1 && m <= 12 ? DaysInMonth(year, m) : 1;
    }
    line.accJie = accJie[size_t(last)];
    line.accDai = accDai[size_t(last)];
    emit({splitView(text, ',')}, line);
  };
  if (limit > 0 && n > 0 && start > 0) carry(start - 1, kStyleCarryIn);
  for (int64_t i = start; i <= end; ++i) {
    const TElement& e = elements[size_t(i)];
    if (!e.complete()) continue;
    TLineOut line;
    line.memo = styleMemo(e.style(), e.month());
    if (e.style() == kStyleEntry) {
      // An entry whose body was not delivered keeps an empty memo and gets no voucher number.
      auto found = bodies.find(e.i32(0));
      if (found != bodies.end()) {
        const TLedgerBody& body = found->second;
        line.memo = body.memo;
        line.day = body.day;
        if (!general) {
          std::string word;
          if (voucherWord(body.typeId, word)) line.voucherNo = voucherNumberText(word, body.number, noWidth);
        }
      }
    }
    if (general && line.memo.find("月结") != std::string::npos) line.memo = "本月合计";
    line.accJie = accJie[size_t(i)];
    line.accDai = accDai[size_t(i)];
    emit(e, line);
  }
  const int64_t last = std::min(end, n - 1);
  // Only when lines remain after this page, so the last page ends without it.
  if (limit > 0 && n > 0 && last >= 0 && last < n - 1) carry(last, kStyleCarryOut);

  pagestr = IntText(pageNo) + "," + IntText(pageCount);
  msg += "]}";
  return true;
}
