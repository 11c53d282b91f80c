/*
 * Evaluates report formulas against the accounts and cash-flow items of one request.
 * BuildReportSnapCtx must run first to index the leaves; EvalReportExpression then finds the calls
 * in a formula, EvalReportFunction sends each by id to the text, balance or cash-flow evaluator,
 * and the arithmetic runs on the text with the values put in. A balance call turns its period into
 * a month window and its account list into pieces, and one TBalanceRun adds up the leaves they
 * reach. The indexes hold positions in the account vector, so it must not be resized or reordered
 * after the build.
 */
#include "report/formula/snap_eval.h"

#include <algorithm>
#include <charconv>

#include "report/calc/exp_calc.h"
#include "report/formula/cents.h"
#include "report/formula/report_functions.h"
#include "report/formula/text_walk.h"
#include "runtime/big_number.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using namespace reportwalk;

namespace {
constexpr std::string_view kTraceChannel = "报表虚算跟踪";
// Lies just above the last month index, so validWindow rejects it and the call adds up to 0.
constexpr uint8_t kNoWindow = 13;

// Callers test TraceOn first: the lines are not built without it.
void trace(const std::string& line) { WriteLog(line, kTraceChannel, 2); }
// The traces' amounts are the book's: written at the diagnostic level only.
std::string traceCents(int64_t cents) { return LogKeepsBookData() ? ReportCentsText(cents) : LogAmount(cents); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isAsciiDigit); }

// Both ends of a window that covers something lie in 0..12.
bool validWindow(uint8_t m1, uint8_t m2) { return m1 <= 12 && m2 <= 12; }

// ParseMonthRange, telling whether the text parsed.
bool parseMonths(std::string_view text, uint8_t& first, uint8_t& last) {
  const auto month = [](std::string_view t, int32_t& m) { return TextToInt32(t, m) && m >= 1 && m <= 12; };
  int32_t a, b;
  if (text.find('-') == npos) {
    if (!month(text, a)) return false;
    first = last = static_cast<uint8_t>(a);
    return true;
  }
  // "5-2" gives 2 to 5, while "1-2-3" has three parts and fails. The outputs are written on
  // success only, which lets callers preset a default.
  const auto parts = split(text, "-");
  if (parts.size() != 2 || !month(parts[0], a) || !month(parts[1], b)) return false;
  first = static_cast<uint8_t>(std::min(a, b));
  last = static_cast<uint8_t>(std::max(a, b));
  return true;
}

// These functions net each leaf by itself and keep one side. With leaf A at debit 500 and credit
// 200, and leaf B at debit 100 and credit 400, 2017 gives 300 and 2018 gives 300, while the net
// function 2019 gives 0 if the first leaf's fx is 1.
bool isBalanceSideId(int32_t id) {
  return id == 2017 || id == 2018 || id == 2021 || id == 2022 || id == 2024 || id == 2025 || (id >= 2027 && id <= 2032);
}
// Meaningful only for ids that isBalanceSideId accepts; the others among those are credit side.
bool isDebitSideId(int32_t id) {
  return id == 2017 || id == 2021 || id == 2024 || id == 2027 || id == 2029 || id == 2031;
}

// One balance or amount call over the leaves it names.
struct TBalanceRun {
  TReportCalcSnapCtx& ctx;
  int32_t id;
  uint8_t m1, m2;
  // One mark per account, shared by all pieces of the call, so overlapping pieces such as
  // "1001|1001-1002" count a leaf once.
  std::vector<uint8_t> visited;
  int32_t direction = -1;  // the first leaf's fx decides the sign of net functions
  int64_t result = 0;

  void accumulate(int32_t leaf);
};

void TBalanceRun::accumulate(int32_t leaf) {
  if (visited[leaf]) return;
  visited[leaf] = 1;
  const TAcCodeOverInfo& acc = (*ctx.Codes)[leaf];
  // The first leaf reached depends on the order of the pieces, so reordering a list can flip the
  // sign of a net function. Later leaves with another fx are still added with this sign.
  if (direction < 0) direction = acc.fx;
  // Keeps the indexing of acc.data in bounds. A window with m1 above m2 passes, and its loops add
  // nothing.
  if (!validWindow(m1, m2)) return;

  bool useO = false, anyAmount = false;
  if (isBalanceSideId(id)) {
    // Both sides are summed over the whole window before they are compared. With debit 100 in one
    // month and credit 80 in the next, the debit balance is 20; netting month by month would give
    // 100.
    int64_t d = 0, c = 0;
    for (int m = m1; m <= m2; ++m) {
      d = addCents(d, acc.data[m].jie);
      c = addCents(c, acc.data[m].dai);
    }
    if (isDebitSideId(id)) {
      if (d > c) result = addCents(result, subCents(d, c));
    } else if (c > d) {
      result = addCents(result, subCents(c, d));
    }
  } else {
    // The frozen pair concerns the amount functions 2011 to 2016; balances read the current
    // amounts.
    const bool mayUseFrozen = ctx.UsePreCarry && id >= 2011 && id <= 2016;
    for (int m = m1; m <= m2; ++m) {
      const TAcCodeMonthData& md = acc.data[m];
      // A nonzero value on either side replaces both: with ojie 0 and odai 500 the debit counts as
      // 0 even if jie is 700. The choice is made anew for each month, so the trace shows that of
      // the last one.
      useO = mayUseFrozen && (md.ojie != 0 || md.odai != 0);
      const int64_t debit = useO ? md.ojie : md.jie;
      const int64_t credit = useO ? md.odai : md.dai;
      switch (id) {
        case 2011:
        case 2014:
          result = addCents(result, debit);
          break;
        case 2012:
        case 2015:
          result = addCents(result, credit);
          break;
        case 2013:
        case 2016:
        case 2019:
        case 2023:
        case 2026:
          // A direction other than 1 counts as credit minus debit.
          result = addCents(result, direction == 1 ? subCents(debit, credit) : subCents(credit, debit));
          break;
        default:
          break;
      }
    }
  }
  // The rest only writes the trace, and leaves without amounts in the window are left out to keep
  // it short.
  if (!ctx.TraceOn) return;
  for (int m = m1; m <= m2 && !anyAmount; ++m) {
    const TAcCodeMonthData& md = acc.data[m];
    anyAmount = md.jie != 0 || md.dai != 0 || md.ojie != 0 || md.odai != 0;
  }
  if (!anyAmount) return;
  const TAcCodeMonthData& b = acc.data[m1];
  const TAcCodeMonthData& e = acc.data[m2];
  trace("[公式叶] fun=" + std::to_string(id) + " " + acc.base.code + " " + LogData(acc.base.title) +
        " fx=" + std::to_string(acc.fx) + " m=" + std::to_string(m1) + "-" + std::to_string(m2) +
        " useO=" + (useO ? "1" : "0") + " jieB=" + traceCents(b.jie) + " daiB=" + traceCents(b.dai) +
        " jieE=" + traceCents(e.jie) + " daiE=" + traceCents(e.dai) + " ojieE=" + traceCents(e.ojie) +
        " odaiE=" + traceCents(e.odai) + " N64=" + traceCents(result));
}

// A leaf without a title has to be refused, since accumulateName would find the empty title
// contained in every name.
bool isNameLeaf(const TAcCodeOverInfo& acc) {
  return (startsWith(acc.base.code, "4") || startsWith(acc.base.code, "5")) && !acc.base.title.empty();
}

// Leaves of the cost and profit-and-loss classes whose title equals the name, contains
// it or is contained in it.
void accumulateName(TBalanceRun& run, std::string_view name) {
  const auto& codes = *run.ctx.Codes;
  for (int32_t leaf : run.ctx.LeafIdx) {
    const TAcCodeOverInfo& acc = codes[leaf];
    if (!isNameLeaf(acc)) continue;
    const std::string& title = acc.base.title;
    if (title == name || contains(title, name) || contains(name, title)) run.accumulate(leaf);
  }
}

// The index knows full codes and their digit prefixes, so "1002" reaches the leaf 100201 even if
// no account 1002 exists. A token that is neither adds nothing.
void accumulateCode(TBalanceRun& run, const std::string& code) {
  const auto it = run.ctx.PrefixLeaves.find(code);
  if (it == run.ctx.PrefixLeaves.end()) return;
  for (int32_t leaf : it->second) run.accumulate(leaf);
}

// The keys of the range in ascending order: exactly the range's tokens that have leaves.
void accumulateCodeRange(TBalanceRun& run, const TReportCodePiece& range) {
  // Both bounds are padded to the same length, so text order equals number order. "1009-1012"
  // arrives as prefix "10", width 2 and 9 to 12, and is searched from "1009" to "1012".
  const std::string low = range.prefix + ZeroPadded(std::to_string(range.low), range.width);
  const std::string high = range.prefix + ZeroPadded(std::to_string(range.high), range.width);
  const auto& byLength = run.ctx.PrefixKeysByLength;
  // No key is this long, and byLength has no group for it.
  if (low.size() >= byLength.size()) return;
  const auto& entries = byLength[low.size()];
  auto it = std::lower_bound(
      entries.begin(), entries.end(), low,
      [](const TReportCalcSnapCtx::TPrefixEntry* e, const std::string& key) { return e->first < key; });
  // Keys between the bounds share the prefix but may hold other characters: "100a" sorts between
  // "1002" and "1099" and must not count.
  for (; it != entries.end() && (*it)->first <= high; ++it)
    if (allDigits(std::string_view((*it)->first).substr(range.prefix.size())))
      for (int32_t leaf : (*it)->second) run.accumulate(leaf);
}

// Names match titles, not the code index: a range of names is walked token by token.
void accumulateNameRange(TBalanceRun& run, const TReportCodePiece& range) {
  // The end is tested after the work, so a range ending at the largest 64-bit value stops instead
  // of wrapping to 0.
  for (uint64_t k = range.low;; ++k) {
    accumulateName(run, range.prefix + ZeroPadded(std::to_string(k), range.width));
    if (k == range.high) return;
  }
}

uint64_t tokenCount(const std::vector<TReportCodePiece>& pieces) {
  uint64_t n = 0;
  for (const auto& p : pieces) n += p.isRange ? p.high - p.low + 1 : 1;
  return n;
}

// Gives an empty text when there is no callback or it throws, which callers take as the signal to
// use their own fallback. The catch-all is there for exceptions not derived from std::exception,
// so that none leaves the evaluation.
std::string shopText(TReportCalcSnapCtx& ctx, int32_t kind) {
  if (!ctx.OnShopText) return {};
  try {
    return ctx.OnShopText(kind);
  } catch (const std::exception& e) {
    WriteLog(std::string("[shopText] kind=") + std::to_string(kind) + " error=" + e.what(), kTraceChannel, 2);
  } catch (...) {
  }
  return {};
}

std::string dateText(int year, int month, int day) {
  return ZeroPadded(std::to_string(year), 4) + "-" + ZeroPadded(std::to_string(month), 2) + "-" +
         ZeroPadded(std::to_string(day), 2);
}

// Byte ranges [start, end) of the calls FindFunctionCall visits, in text order.
std::vector<std::pair<std::size_t, std::size_t>> findCalls(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  std::size_t p = 0, next;
  while (p < text.size()) {
    if (IsFunctionPrefix(at(text, p, next))) {
      std::size_t q = next, qNext;
      std::size_t nameChars = 0;
      char32_t c = at(text, q, qNext);
      while (q < text.size() && IsFunctionNameChar(c)) {
        ++nameChars;
        q = qNext;
        c = at(text, q, qNext);
      }
      if (nameChars > 0 && (c == U'(' || c == U'\uFF08')) {
        const std::size_t close = matchParen(text, q, TParens::AsciiOnly);
        // Calls found before this point are kept; the unclosed text stays in the formula as it
        // stands.
        if (close == npos) break;
        calls.emplace_back(p, close + 1);
        // Going on behind the closing parenthesis keeps the ranges ascending and free of overlap,
        // which EvalReportExpression needs when it puts the values in.
        p = close + 1;
        continue;
      }
    }
    // A prefix that starts no call is passed over alone, so in "$$工作月份()" the call is found from
    // the second "$".
    p = next;
  }
  return calls;
}
}  // namespace

std::string ReportCentsText(int64_t cents) {
  return std::to_string(cents) + "(" + formatScaled(cents, 2, 2, false) + "元)";
}

void BuildReportSnapCtx(TReportCalcSnapCtx& ctx, TReportCalcRequest& request) {
  // The lists below are only appended to, so a context that is built again must be emptied first.
  FreeReportSnapCtx(ctx);
  ctx.Codes = &request.codes;
  ctx.Cashflows = &request.cashflows;
  ctx.WorkMonth = request.work_month;
  ctx.Year = request.year;
  ctx.MonthId = request.month_id;
  ctx.UsePreCarry = request.use_pre_carry;
  ctx.OnShopText = request.on_shop_text;
  // Tracing has to be switched on after the build, which resets it.
  ctx.TraceOn = false;
  const auto& codes = request.codes;
  for (int32_t i = 0; i < static_cast<int32_t>(codes.size()); ++i) {
    const TAcCodeOverInfo& acc = codes[i];
    // Calls add up leaves only. A parent's code reaches them as a digit prefix of theirs, so the
    // parent itself is not indexed.
    if (acc.have_child || acc.base.id <= 0) continue;
    ctx.LeafIdx.push_back(i);
    const std::string& code = acc.base.code;
    // Without a code the leaf stays in LeafIdx but no token can reach it.
    if (code.empty()) continue;
    ctx.PrefixLeaves[code].push_back(i);
    // Leading ASCII digits are single bytes, so j characters are j bytes.
    const std::size_t length = utf8Length(code);
    // Stops short of the full code, which is listed above, and at the first character that is no
    // digit: "1002.01" goes under 1, 10, 100, 1002 and its full code.
    for (std::size_t j = 1; j < length && isAsciiDigit(code[j - 1]); ++j) {
      auto& list = ctx.PrefixLeaves[code.substr(0, j)];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  // The addresses are taken once the map is complete and stay valid because an unordered_map does
  // not move its elements. Its iteration order is arbitrary, hence the sort below, on which the
  // lower_bound in accumulateCodeRange relies.
  for (const auto& entry : ctx.PrefixLeaves) {
    const std::size_t length = entry.first.size();
    if (ctx.PrefixKeysByLength.size() <= length) ctx.PrefixKeysByLength.resize(length + 1);
    ctx.PrefixKeysByLength[length].push_back(&entry);
  }
  for (auto& group : ctx.PrefixKeysByLength)
    std::sort(group.begin(), group.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
}

// Drops the indexes and the callback. Codes and Cashflows still point into the request, so a
// cash-flow call after this would still read it.
void FreeReportSnapCtx(TReportCalcSnapCtx& ctx) {
  ctx.PrefixLeaves.clear();
  ctx.PrefixKeysByLength.clear();
  ctx.LeafIdx.clear();
  ctx.OnShopText = nullptr;
}

// Has to run before the amounts are appended. With jie 1000 frozen and 500 appended afterwards,
// 2011 still gives 1000 under UsePreCarry, while the balance 2017 works with 1500.
void FreezeReportSnapMonth(TReportCalcSnapCtx& ctx, uint8_t month) {
  if (month < 1 || month > 12 || !ctx.Codes) return;
  int32_t frozen = 0;
  for (TAcCodeOverInfo& acc : *ctx.Codes) {
    TAcCodeMonthData& md = acc.data[month];
    // An existing pair is kept, so a second freeze does not replace it with later amounts. An
    // account without amounts gets no pair, so what is appended to it later does show in the
    // amount functions.
    if (md.ojie != 0 || md.odai != 0 || (md.jie == 0 && md.dai == 0)) continue;
    md.ojie = md.jie;
    md.odai = md.dai;
    ++frozen;
    if (ctx.TraceOn)
      trace("[freeze] " + acc.base.code + " " + LogData(acc.base.title) + " ojie=" + traceCents(md.ojie) +
            " odai=" + traceCents(md.odai));
  }
  if (ctx.TraceOn) trace("[freeze] month=" + std::to_string(month) + " frozen=" + std::to_string(frozen));
}

void AppendReportSnapAmount(TReportCalcSnapCtx& ctx, uint8_t month, int32_t codeId, uint8_t fx, int64_t amount) {
  if (month < 1 || month > 12 || codeId <= 0 || amount == 0 || !ctx.Codes) return;
  for (TAcCodeOverInfo& acc : *ctx.Codes) {
    // Just this account changes, not its parents. Since calls read leaves, an amount appended to a
    // parent shows in no balance.
    if (acc.base.id != codeId) continue;
    TAcCodeMonthData& md = acc.data[month];
    // An fx other than 1 goes to the credit side.
    if (fx == 1)
      md.jie = addCents(md.jie, amount);
    else
      md.dai = addCents(md.dai, amount);
    if (ctx.TraceOn)
      trace("[append] " + acc.base.code + " " + LogData(acc.base.title) + " fx=" + std::to_string(fx) +
            " add=" + traceCents(amount) + " jie=" + traceCents(md.jie) + " dai=" + traceCents(md.dai));
    return;
  }
  if (ctx.TraceOn)
    trace("[append] miss code_id=" + std::to_string(codeId) + " fx=" + std::to_string(fx) +
          " add=" + traceCents(amount));
}

std::vector<TReportCodePiece> ExpandCodeList(std::string_view text) {
  std::vector<TReportCodePiece> pieces;
  for (std::string_view raw : split2(text, "|", "｜")) {
    const std::string_view piece = TrimBlanks(raw);
    if (piece.empty()) continue;
    TReportCodePiece out;
    const std::size_t dash = piece.find('-');
    if (dash == npos) {
      out.token = std::string(piece);
      pieces.push_back(std::move(out));
      continue;
    }
    const std::string_view left = TrimBlanks(piece.substr(0, dash));
    const std::string_view right = TrimBlanks(piece.substr(dash + 1));
    const std::size_t length = utf8Length(left);
    // Equal character counts also keep the loop below inside the right side: as long as the
    // characters match, both sides have equally many left.
    if (length > 0 && length == utf8Length(right)) {
      std::size_t common = 0, nextL, nextR;
      while (common < left.size() && at(left, common, nextL) == at(right, common, nextR) && nextL == nextR)
        common = nextL;
      const std::string_view restL = left.substr(common), restR = right.substr(common);
      uint64_t x = 0, y = 0;
      // Equal sides such as "1001-1001" leave empty rests, and a number beyond 64 bits fails in
      // from_chars; both end as the left side alone.
      if (allDigits(restL) && allDigits(restR) &&
          std::from_chars(restL.data(), restL.data() + restL.size(), x).ec == std::errc{} &&
          std::from_chars(restR.data(), restR.data() + restR.size(), y).ec == std::errc{}) {
        // "1005-1002" gives prefix "100", width 1, low 2 and high 5. The width restores leading
        // zeros that the numbers lose.
        out.isRange = true;
        out.prefix = std::string(left.substr(0, common));
        out.width = static_cast<uint32_t>(restL.size());
        out.low = std::min(x, y);
        out.high = std::max(x, y);
        pieces.push_back(std::move(out));
        continue;
      }
    }
    // An empty left side names nothing (it would match every title).
    if (left.empty()) continue;
    out.token = std::string(left);
    pieces.push_back(std::move(out));
  }
  return pieces;
}

void ParseMonthRange(std::string_view text, uint8_t& first, uint8_t& last) { parseMonths(text, first, last); }

// The result is in whole cents, 1234.56 as "123456", so a constant written beside the call in a
// formula counts in cents too.
std::string EvalBalanceFunction(TReportCalcSnapCtx& ctx, std::string_view callText, int32_t id) {
  if (!ctx.Codes) return "0";
  const std::string inner = getPairText(callText, "(", ")", false);
  const auto args = split(TrimBlanks(inner), ",");
  const auto pieces = ExpandCodeList(args[0]);
  if (pieces.empty()) return "0";
  const bool hasP = args.size() > 1 && !TrimBlanks(args[1]).empty();
  const std::string_view p = hasP ? args[1] : std::string_view{};

  const uint8_t w = ctx.WorkMonth;
  uint8_t m1 = kNoWindow, m2 = kNoWindow;
  if (id >= 2011 && id <= 2013) {
    m1 = m2 = w;
    // An unreadable period makes an amount 0, whereas the balances below fall back to the work
    // month.
    if (hasP && !parseMonths(p, m1, m2)) m1 = m2 = kNoWindow;
  } else if (id >= 2014 && id <= 2016) {
    m1 = 1;
    m2 = w;
    if (hasP && !parseMonths(p, m1, m2)) m1 = m2 = kNoWindow;
  } else if (id == 2017 || id == 2018 || id == 2019 || id == 2027 || id == 2028) {
    uint8_t first, last;
    m1 = 0;
    // A balance builds up from index 0 to the end of the period: "3-5" gives 0 to 5, and its first
    // month plays no part.
    m2 = hasP && parseMonths(p, first, last) ? last : w;
  } else if (id == 2021 || id == 2022 || id == 2023 || id == 2029 || id == 2030) {
    int32_t n = 0;
    m1 = 0;
    // The opening balance of month n is everything before it: 8 gives 0 to 7, and 1 gives 0 to 0.
    // A work month of 0 wraps to 255, which validWindow rejects, so the result is 0.
    m2 = hasP && TextToInt32(p, n) && n >= 1 && n <= 12 ? uint8_t(n - 1) : uint8_t(w - 1);
  } else if (id == 2024 || id == 2025 || id == 2026 || id == 2031 || id == 2032) {
    // The balance at the start of the year is index 0 alone, whatever period the call names.
    m1 = m2 = 0;
  }

  if (ctx.TraceOn)
    trace("[公式入] fun=" + std::to_string(id) + " code=" + std::string(args[0]) + " period=" + std::string(p) +
          " m=" + std::to_string(m1) + "-" + std::to_string(m2) + " usePre=" + (ctx.UsePreCarry ? "1" : "0") +
          " toks=" + std::to_string(tokenCount(pieces)));

  TBalanceRun run{ctx, id, m1, m2, std::vector<uint8_t>(ctx.Codes->size(), 0)};
  for (const TReportCodePiece& piece : pieces) {
    const std::string_view first = piece.isRange ? std::string_view(piece.prefix) : std::string_view(piece.token);
    // An empty prefix means that the ends differ from their first digit on, as in "2001-3005", so
    // it is a range of codes. It must be tested before first[0] is read; a single token is never
    // empty.
    const bool digitFirst = piece.isRange ? first.empty() || isAsciiDigit(first[0]) : isAsciiDigit(first[0]);
    if (!piece.isRange)
      digitFirst ? accumulateCode(run, piece.token) : accumulateName(run, piece.token);
    else
      digitFirst ? accumulateCodeRange(run, piece) : accumulateNameRange(run, piece);
  }
  return std::to_string(run.result);
}

std::string EvalCashflowFunction(TReportCalcSnapCtx& ctx, std::string_view callText, int32_t id) {
  if (!ctx.Cashflows) return "0";
  const std::string inner = getPairText(callText, "(", ")", false);
  const auto args = split(TrimBlanks(inner), ",");
  const std::string want = stripQuotes(TrimBlanks(args[0]));
  // An empty code would be a prefix of every item and add them all up.
  if (want.empty()) return "0";
  const std::string_view second = args.size() > 1 ? TrimBlanks(args[1]) : std::string_view{};

  const uint8_t w = ctx.WorkMonth;
  uint8_t m1 = w, m2 = w;
  // The outcome is not checked: a period that does not parse leaves both ends at the work month.
  if (id == 4001 && !second.empty()) parseMonths(second, m1, m2);
  if (id == 4002) {
    m1 = 1;
    int32_t n = 0;
    // The range is checked before the narrowing to a byte, so 257 cannot turn into 1. A 0 or 13
    // gets through here and is replaced by the work month below.
    m2 = !second.empty() && TextToInt32(second, n) && n >= 0 && n <= 255 ? uint8_t(n) : w;
  }
  if (m2 < 1 || m2 > 12) m2 = w;
  // The work month itself may lie outside 1 to 12, so the ends are clamped to keep item.data in
  // bounds. For 4001 with month 0 this gives 1 to 0, and the sum stays 0.
  const int from = std::max<int>(m1, 1), to = std::min<int>(m2, 12);

  int64_t sum = 0;
  for (const TCashFlowOverInfo& item : *ctx.Cashflows) {
    if (!startsWith(item.flow_code, want)) continue;
    for (int m = from; m <= to; ++m) sum = addCents(sum, item.data[m]);
    if (ctx.TraceOn)
      trace("[现金流叶] fun=" + std::to_string(id) + " hit=" + item.flow_code + " want=" + want +
            " m=" + std::to_string(m1) + "-" + std::to_string(m2) + " N64=" + traceCents(sum));
  }
  return std::to_string(sum);
}

std::string EvalReportTextFunction(TReportCalcSnapCtx& ctx, int32_t id) {
  // An invalid period id has month 0, and the work month stands in for it.
  const auto periodMonth = [&](uint8_t m) { return m >= 1 && m <= 12 ? m : ctx.WorkMonth; };
  switch (id) {
    case 1001:
      return std::to_string(ctx.Year);
    case 1002:
      return std::to_string(ctx.WorkMonth);
    case 1003:
      if (ctx.Year < 2000 || ctx.WorkMonth < 1 || ctx.WorkMonth > 12) return {};
      return std::to_string(DaysInMonth(ctx.Year, ctx.WorkMonth));
    case 1004:
      return shopText(ctx, 0);
    case 1005: {
      // A text from the callback takes precedence; the period's own wording is the fallback. The
      // same order holds for 1006, 1008 and 1009.
      std::string t = shopText(ctx, 2);
      return t.empty() ? ReportPeriodThisText(ctx.MonthId) : t;
    }
    case 1006: {
      std::string t = shopText(ctx, 3);
      return t.empty() ? ReportPeriodKindText(ctx.MonthId) : t;
    }
    case 1007:
      return shopText(ctx, 1);
    case 1008: {
      std::string t = shopText(ctx, 4);
      if (!t.empty()) return t;
      const uint8_t m = periodMonth(ReportPeriodFirstMonth(ctx.MonthId));
      if (ctx.Year < 2000 || m < 1 || m > 12) return {};
      return dateText(ctx.Year, m, 1);
    }
    case 1009: {
      std::string t = shopText(ctx, 5);
      if (!t.empty()) return t;
      // For year 2024 and period id 22 the last month is 6 and the result "2024-06-30"; 1008 gives
      // "2024-04-01".
      const uint8_t m = periodMonth(ReportPeriodLastMonth(ctx.MonthId));
      if (ctx.Year < 2000 || m < 1 || m > 12) return {};
      return dateText(ctx.Year, m, DaysInMonth(ctx.Year, m));
    }
    default:
      return {};
  }
}

std::string EvalReportFunction(TReportCalcSnapCtx& ctx, std::string_view callText) {
  std::string result;
  int32_t id = -1;
  std::string_view t = TrimBlanks(callText);
  std::size_t next;
  if (!t.empty() && IsFunctionPrefix(at(t, 0, next))) {
    t.remove_prefix(next);
    std::size_t open = t.find('(');
    if (open == npos) open = t.find("（");
    if (open != npos && open > 0) {
      // Ids outside the three ranges, such as the list functions 201 to 205, and unknown names
      // with -1 leave the result empty.
      id = GetFunctionId(t.substr(0, open));
      if (id >= 1001 && id <= 1999)
        result = EvalReportTextFunction(ctx, id);
      else if (id >= 2001 && id <= 2999)
        result = EvalBalanceFunction(ctx, callText, id);
      else if (id >= 4001 && id <= 4999)
        result = EvalCashflowFunction(ctx, callText, id);
    }
  }
  if (ctx.TraceOn) trace("[求值] id=" + std::to_string(id) + " fun=" + std::string(callText) + " => " + result);
  return result;
}

bool FindFunctionCall(std::string_view text, std::string& before, std::string& after, std::string& call) {
  before.clear();
  after.clear();
  call.clear();
  const auto calls = findCalls(text);
  if (calls.empty()) return false;
  // Joined in order, before, call and after give back the text unchanged.
  const auto [start, end] = calls.back();
  before = std::string(text.substr(0, start));
  call = std::string(text.substr(start, end - start));
  after = std::string(text.substr(end));
  return true;
}

std::string EvalReportExpression(TReportCalcSnapCtx& ctx, std::string_view expression) {
  // The calls of the original text only: a value holding a call text is not evaluated again.
  const auto calls = findCalls(expression);
  // Values are kept by call index and the text is assembled afterwards, because the ranges refer
  // to the unchanged formula and would shift if it were edited in place.
  std::vector<std::string> values(calls.size());
  for (std::size_t i = calls.size(); i-- > 0;) {
    const auto [start, end] = calls[i];
    std::string v = EvalReportFunction(ctx, expression.substr(start, end - start));
    // The parentheses keep the sign apart from an operator before it: 5 minus a value of -3
    // becomes "5-(-3)" and not "5--3".
    values[i] = !v.empty() && v[0] == '-' ? "(" + v + ")" : std::move(v);
  }
  std::string text;
  std::size_t from = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    text.append(expression.substr(from, calls[i].first - from));
    text += values[i];
    from = calls[i].second;
  }
  text.append(expression.substr(from));

  double value = 0;
  std::string info;
  std::string result = ExpCalc(text, value, info) ? FloatToText15(value) : text;
  if (ctx.TraceOn) trace("[解析] expr=" + std::string(expression) + " => " + result + " info=" + info);
  return result;
}
