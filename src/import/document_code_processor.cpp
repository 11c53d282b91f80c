/*
 * Turns raw voucher codes into a header, main number, sub-number and total, then renumbers them
 * without gaps. ProcessAll runs the steps in order: AnalyzeCodes parses and drops codes it cannot
 * read, DetermineNumberingPeriod guesses from dates and numbers whether counting restarts monthly
 * or yearly, and GenerateContinuousNumbers numbers each header within that period. The renumbered
 * entries come out grouped, so they are matched back by ID to the order of the input, which
 * requires unique IDs. The methods ending in Only run part of this path, and no state is kept
 * between calls.
 */
#include "import/document_code_processor.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "runtime/dates.h"
#include "runtime/int_text.h"

namespace {

// word is searched for in upper-cased text, so Latin words in the table have to be upper case.
struct TTypeRow {
  const char* word;
  const char* name;
};
// 收 stands before 现收, so a text holding 现收 maps to 收: the table order decides.
constexpr TTypeRow kTypes[] = {
    {"记", "记账凭证"},     {"转", "转账凭证"},     {"收", "收款凭证"},     {"付", "付款凭证"},
    {"现收", "现金收款凭证"}, {"现付", "现金付款凭证"}, {"银收", "银行收款凭证"}, {"银付", "银行付款凭证"},
    {"JV", "记账凭证"},     {"RV", "收款凭证"},     {"PV", "付款凭证"},     {"TV", "转账凭证"},
};
// Each mark in turn shortens what the marks before it left, so the text ends up cut at the
// earliest mark, whatever the order here.
constexpr const char* kCutMarks[] = {"/", "／", "之", "分", "-", "~", "～", " "};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// drop is a set of single bytes, so it may hold ASCII characters only; bytes of a multi-byte
// character would damage other characters that share them.
std::string WithoutChars(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s)
    if (drop.find(c) == std::string_view::npos) out += c;
  return out;
}

// A run of decimal digits as a value; 0 when it does not fit.
int32_t DigitsValue(std::string_view digits) {
  // Checked after each digit, so the 64-bit value cannot overflow however long the run is.
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return 0;
  }
  return int32_t(v);
}

std::string TwoDigits(int v) { return ZeroPadded(std::to_string(v), 2); }

// The header leads the key, which gives each voucher type its own count within a month.
std::string MonthKey(const TProcessedVoucherInfo& e, int y, int m) {
  return e.Header + "-" + std::to_string(y) + "-" + TwoDigits(m);
}
std::string YearKey(const TProcessedVoucherInfo& e, int y) { return e.Header + "-" + std::to_string(y); }

// The renumbered entries in the order of the raw entries; a repeated ID raises.
std::vector<TProcessedVoucherInfo> InInputOrder(const std::vector<TRawVoucherInfo>& rawInfos,
                                                const std::vector<TProcessedVoucherInfo>& renumbered) {
  // Both lists are joined on ID. Two renumbered entries under one ID would make the match
  // ambiguous, so this raises.
  std::map<int32_t, size_t> byId;
  for (size_t i = 0; i < renumbered.size(); ++i)
    if (!byId.emplace(renumbered[i].ID, i).second)
      throw std::runtime_error("Duplicate voucher ID " + std::to_string(renumbered[i].ID));
  std::vector<TProcessedVoucherInfo> out;
  for (const TRawVoucherInfo& r : rawInfos) {
    auto it = byId.find(r.ID);
    // Raw entries whose code could not be parsed have no partner and are left out, so the result
    // can be shorter than the input.
    if (it != byId.end()) out.push_back(renumbered[it->second]);
  }
  return out;
}

}  // namespace

int32_t TProcessingResult::getPzzID(std::string_view header) const {
  for (const TDocType& t : DocTypes)
    if (t.Header == header) return t.id;
  // 0 means that no type has this header.
  return 0;
}

// Gives 记-5 for a plain number, 记-5-2 with a sub-number, and 记-5-2 (2/3) when the total is known
// too. Without a sub-number the total is ignored.
std::string TDocumentCodeProcessor::FormatCode(std::string_view header, int32_t main, int32_t sub, int32_t total) {
  std::string s = std::string(header) + "-" + std::to_string(main);
  if (sub <= 0) return s;
  s += "-" + std::to_string(sub);
  if (total <= 0) return s;
  return s + " (" + std::to_string(sub) + "/" + std::to_string(total) + ")";
}

std::string TDocumentCodeProcessor::MapHeader(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return "记";
  const std::string upper = AsciiUpper(t);
  // The first table word found anywhere in the text wins, so jv01 gives JV. Text matching no word
  // is returned trimmed and in its own case, and thus becomes a type of its own.
  for (const TTypeRow& row : kTypes)
    if (upper.find(row.word) != std::string::npos) return row.word;
  return std::string(t);
}

// Keeps what stands before the first cut mark and the first digit. From "记-5 1/3" the slash leaves
// "记-5 1" and the dash then leaves 记.
std::string TDocumentCodeProcessor::ExtractHeader(std::string_view code) {
  std::string t(TrimBlanks(code));
  if (t.empty()) return "记";
  for (const char* mark : kCutMarks) {
    const size_t p = t.find(mark);
    if (p != std::string::npos) t.resize(p);
  }
  // A code that begins with a digit names no type, so it gets the default header.
  if (!t.empty() && IsDigit(t[0])) return MapHeader("记");
  size_t firstDigit = 0;
  while (firstDigit < t.size() && !IsDigit(t[firstDigit])) ++firstDigit;
  return MapHeader(WithoutChars(std::string_view(t).substr(0, firstDigit), "-_ "));
}

// Reads the first run of digits: 记0012 gives 12. A text without digits, a zero or a value beyond
// 32 bits fails, and main then keeps the value it had.
bool TDocumentCodeProcessor::ParseMain(std::string_view text, int32_t& main) {
  const std::string t = WithoutChars(TrimBlanks(text), "-_ ");
  size_t p = 0;
  while (p < t.size() && !IsDigit(t[p])) ++p;
  if (p == t.size()) return false;
  size_t e = p;
  while (e < t.size() && IsDigit(t[e])) ++e;
  const int32_t v = DigitsValue(std::string_view(t).substr(p, e - p));
  if (v <= 0) return false;
  main = v;
  return true;
}

// Tries three shapes, most specific first. "记-5 1/3" gives main 5, sub 1, total 3; "记5-2" gives
// main 5, sub 2 and no total; 记12 falls through to main 12 alone.
bool TDocumentCodeProcessor::ParseCode(std::string_view code, int32_t& main, int32_t& sub, int32_t& total) {
  main = sub = total = 0;
  const std::string_view t = TrimBlanks(code);
  if (t.empty()) return false;
  bool ok = false;
  const size_t blank = t.find(' ');
  if (blank != std::string_view::npos) {
    const std::string_view head = t.substr(0, blank), tail = t.substr(blank + 1);
    size_t mark = std::string_view::npos, markLen = 0;
    for (std::string_view m : {std::string_view("/"), std::string_view("／"), std::string_view("之")}) {
      mark = tail.find(m);
      if (mark != std::string_view::npos) {
        // The marks differ in byte length, so the total starts after the length of the mark that
        // was found.
        markLen = m.size();
        break;
      }
    }
    if (mark != std::string_view::npos) {
      sub = TextToInt32Def(tail.substr(0, mark), 0);
      total = TextToInt32Def(tail.substr(mark + markLen), 0);
      if (ParseMain(head, main)) ok = main > 0 && sub > 0 && total > 0;
    }
  }
  const size_t dash = t.find('-');
  if (!ok && dash != std::string_view::npos && ParseMain(t.substr(0, dash), main)) {
    std::string digits;
    // Other characters after the first dash are ignored, and without a positive number there this
    // shape does not count.
    for (char c : t.substr(dash + 1))
      if (IsDigit(c)) digits += c;
    if (!digits.empty()) sub = DigitsValue(digits);
    ok = sub > 0;
  }
  if (!ok) ok = ParseMain(t, main);
  return ok;
}

// Accepts exactly three numeric parts in the order year, month, day, with years 1900 to 2100. The
// outputs are written on success only. 2024-2-30 passes the range checks and is refused by
// IsValidDate.
bool TDocumentCodeProcessor::SplitDate(std::string_view formatted, int& year, int& month, int& day) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t p = formatted.find('-', from);
    parts.push_back(formatted.substr(from, p == std::string_view::npos ? std::string_view::npos : p - from));
    if (p == std::string_view::npos) break;
    from = p + 1;
  }
  if (parts.size() != 3) return false;
  int32_t y, m, d;
  if (!TextToInt32(parts[0], y) || !TextToInt32(parts[1], m) || !TextToInt32(parts[2], d)) return false;
  if (y < 1900 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31 || !IsValidDate(y, m, d)) return false;
  year = y, month = m, day = d;
  return true;
}

void TDocumentCodeProcessor::ParseDate(std::string_view text, TProcessedVoucherInfo& info) {
  // Cleared first so that a failed parse leaves no old date behind. HasValidDate follows
  // formatDateText alone; VoucherDate stays 0 if the formatted text cannot be split.
  info.FormattedDate.clear();
  info.VoucherDate = 0;
  info.HasValidDate = formatDateText(text, info.FormattedDate, 2);
  if (!info.HasValidDate) return;
  int y, m, d;
  if (SplitDate(info.FormattedDate, y, m, d)) info.VoucherDate = EncodeDateTime(y, m, d);
}

std::vector<TProcessedVoucherInfo> TDocumentCodeProcessor::AnalyzeCodes(const std::vector<TRawVoucherInfo>& rawInfos) {
  std::vector<TProcessedVoucherInfo> out;
  out.reserve(rawInfos.size());
  for (const TRawVoucherInfo& r : rawInfos) {
    TProcessedVoucherInfo e;
    // An unreadable code drops the entry here, so it takes no part in the period guess, the types
    // or the numbering.
    if (!ParseCode(r.OriginalCode, e.MainNumber, e.SubNumber, e.TotalSubs)) continue;
    e.ID = r.ID;
    e.OriginalCode = r.OriginalCode;
    e.OriginalDateStr = r.DateStr;
    e.Header = ExtractHeader(r.OriginalCode);
    ParseDate(r.DateStr, e);
    // Needs both numbers: 5-2 has a sub-number but no total and is not fractional.
    e.IsFractional = e.SubNumber > 0 && e.TotalSubs > 0;
    e.RawInfos = {r};
    e.ProcessedCode = FormatCode(e.Header, e.MainNumber, e.SubNumber, e.TotalSubs);
    out.push_back(std::move(e));
  }
  return out;
}

// Guesses the period from the numbers themselves. January 1, 2, 3 and February 1, 2, 3 under one
// header give two low months and a year with repeats, so monthly. January 1, 2, 3 and February 4,
// 5, 6 give two low months but one year without repeats, and 2 is not more than 2, so yearly.
// Fewer than three entries count as yearly, and undated ones are ignored.
TNumberingPeriod TDocumentCodeProcessor::DetermineNumberingPeriod(const std::vector<TProcessedVoucherInfo>& infos) {
  if (infos.size() < 3) return npYearly;
  std::map<std::string, std::vector<int32_t>> months, years;
  for (const TProcessedVoucherInfo& e : infos) {
    int y, m, d;
    if (!e.HasValidDate || !SplitDate(e.FormattedDate, y, m, d)) continue;
    months[MonthKey(e, y, m)].push_back(e.MainNumber);
    years[YearKey(e, y)].push_back(e.MainNumber);
  }
  int m = 0, k = 0;
  // Looks at the last number in list order, not the largest, so the result depends on the order of
  // the input.
  for (const auto& [key, numbers] : months)
    if (numbers.back() < 100) ++m;
  for (auto& [key, numbers] : years) {
    // Sorting brings equal numbers together, so one pass finds any repeat. A year without repeats
    // speaks for yearly numbering.
    std::vector<int32_t> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) ++k;
  }
  if (m > 2 * k && months.size() >= 2) return npMonthly;
  if (k > 0) return npYearly;
  return npUnknown;
}

// Groups the entries, sorts each group by date and old number, and counts from 1 in each. It works
// on a copy, and the result follows the group keys rather than the input, which is why callers
// pass it through InInputOrder.
std::vector<TProcessedVoucherInfo> TDocumentCodeProcessor::GenerateContinuousNumbers(
    const std::vector<TProcessedVoucherInfo>& infos, TNumberingPeriod period) {
  std::vector<TProcessedVoucherInfo> work = infos;
  std::map<std::string, std::vector<size_t>> groups;  // entries by index, in list order
  for (size_t i = 0; i < work.size(); ++i) {
    const TProcessedVoucherInfo& e = work[i];
    // Undated entries, and all entries when the period is unknown, are grouped by header alone and
    // so form their own sequence.
    std::string key = e.Header;
    int y, m, d;
    if (e.HasValidDate && SplitDate(e.FormattedDate, y, m, d)) {
      if (period == npMonthly) key = MonthKey(e, y, m);
      else if (period == npYearly) key = YearKey(e, y);
    }
    groups[key].push_back(i);
  }
  std::vector<TProcessedVoucherInfo> out;
  out.reserve(work.size());
  for (auto& [key, group] : groups) {
    // A strict order even where dated and undated entries meet: an entry without a date
    // sorts by the empty text.
    std::stable_sort(group.begin(), group.end(), [&work](size_t ia, size_t ib) {
      const TProcessedVoucherInfo& a = work[ia];
      const TProcessedVoucherInfo& b = work[ib];
      const std::string_view da = a.HasValidDate ? std::string_view(a.FormattedDate) : std::string_view();
      const std::string_view db = b.HasValidDate ? std::string_view(b.FormattedDate) : std::string_view();
      // Dates are compared as text. Entries equal in all three fields keep their list order, as
      // the sort is stable.
      if (da != db) return da < db;
      if (a.MainNumber != b.MainNumber) return a.MainNumber < b.MainNumber;
      return a.SubNumber < b.SubNumber;
    });
    int32_t nextMain = 1, openMain = 0, openOriginal = 0, subCounter = 0;
    bool open = false;
    for (size_t index : group) {
      TProcessedVoucherInfo& e = work[index];
      const int32_t oldMain = e.MainNumber, oldSub = e.SubNumber;
      if (e.SubNumber <= 0) {
        e.MainNumber = nextMain++;
        // A plain number ends the run, so a later sub-numbered entry starts a new main number even
        // if its old one is the same.
        open = false;
      } else {
        // Sub-numbered entries of one main number share one new main number.
        if (!open || e.MainNumber != openOriginal) {
          // Old 7-1, 7-2 and 9 in one group become 1-1, 1-2 and 2: the run shares one new main
          // number and its sub-numbers restart at 1.
          open = true;
          openOriginal = e.MainNumber;
          openMain = nextMain++;
          subCounter = 1;
        }
        e.MainNumber = openMain;
        e.SubNumber = subCounter++;
      }
      // An entry whose numbers did not change keeps its code and gets no note. The total is
      // carried over unchanged in both cases.
      if (e.MainNumber != oldMain || e.SubNumber != oldSub) {
        e.WasAdjusted = true;
        e.ProcessedCode = FormatCode(e.Header, e.MainNumber, e.SubNumber, e.TotalSubs);
        e.AdjustmentNote = "原" + e.OriginalCode + "调整为" + e.ProcessedCode;
      }
      // Moving is fine because each index stands in exactly one group, so the entry is not read
      // again.
      out.push_back(std::move(e));
    }
  }
  return out;
}

// Yields one type per header, in order of first appearance, with the first entry's original code
// as sample.
std::vector<TDocType> TDocumentCodeProcessor::BuildDocTypes(const std::vector<TProcessedVoucherInfo>& infos,
                                                            TNumberingPeriod period) {
  std::vector<TDocType> out;
  std::set<std::string> seen;
  for (const TProcessedVoucherInfo& e : infos) {
    if (!seen.insert(e.Header).second) continue;
    TDocType t;
    t.Header = e.Header;
    // The name for headers outside the table; a table word replaces it below.
    t.Name = "记账凭证";
    for (const TTypeRow& row : kTypes)
      if (e.Header == row.word) {
        t.Name = row.name;
        break;
      }
    t.SampleCode = e.OriginalCode;
    t.NumberingPeriod = period;
    out.push_back(std::move(t));
  }
  return out;
}

// The types are built from the renumbered list, so they follow the group order, while
// ProcessedInfos and FormattedCodes run in parallel in input order.
TProcessingResult TDocumentCodeProcessor::ProcessAll(const std::vector<TRawVoucherInfo>& rawInfos) {
  TProcessingResult r;
  const std::vector<TProcessedVoucherInfo> analysed = AnalyzeCodes(rawInfos);
  r.NumberingPeriod = DetermineNumberingPeriod(analysed);
  const std::vector<TProcessedVoucherInfo> renumbered = GenerateContinuousNumbers(analysed, r.NumberingPeriod);
  r.DocTypes = BuildDocTypes(renumbered, r.NumberingPeriod);
  r.ProcessedInfos = InInputOrder(rawInfos, renumbered);
  for (const TProcessedVoucherInfo& e : r.ProcessedInfos) r.FormattedCodes.push_back(e.ProcessedCode);
  r.PeriodAnalysis = r.NumberingPeriod == npMonthly  ? "按月编号（每月从1开始重新编号）"
                     : r.NumberingPeriod == npYearly ? "按年编号（全年连续编号）"
                                                     : "编号周期未知";
  return r;
}

// Skips the renumbering, so the types come in input order and may be ordered differently from
// those of ProcessAll.
std::vector<TDocType> TDocumentCodeProcessor::AnalyzeTypesOnly(const std::vector<TRawVoucherInfo>& rawInfos) {
  const std::vector<TProcessedVoucherInfo> analysed = AnalyzeCodes(rawInfos);
  return BuildDocTypes(analysed, DetermineNumberingPeriod(analysed));
}

TNumberingPeriod TDocumentCodeProcessor::AnalyzePeriodOnly(const std::vector<TRawVoucherInfo>& rawInfos) {
  return DetermineNumberingPeriod(AnalyzeCodes(rawInfos));
}

std::vector<TProcessedVoucherInfo> TDocumentCodeProcessor::FormatCodesOnly(const std::vector<TRawVoucherInfo>& rawInfos,
                                                                           TNumberingPeriod period) {
  const std::vector<TProcessedVoucherInfo> analysed = AnalyzeCodes(rawInfos);
  // npUnknown asks for the period to be worked out. If it stays unknown, the numbering runs per
  // header without regard to dates.
  if (period == npUnknown) period = DetermineNumberingPeriod(analysed);
  return InInputOrder(rawInfos, GenerateContinuousNumbers(analysed, period));
}
