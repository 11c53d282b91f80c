#pragma once
// Report functions evaluated on the ledger snapshot of a calculation request: balances
// and amounts over the accounts' thirteen months (2011..2032), cash flows (4001, 4002)
// and the book's texts (1001..1009). All in memory, in signed 64-bit cents.
//
// A context belongs to one thread. It refers to the request's account and cash-flow
// vectors without copying them, so freezing and appending change the request's
// snapshot in place: the caller keeps the request alive while the context lives.
// Nothing here raises; a malformed call gives "0" (amounts) or "" (texts).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/formula/calc_records.h"
#include "report/formula/cents.h"

// Not copyable: PrefixKeysByLength points into PrefixLeaves (a move keeps the nodes).
struct TReportCalcSnapCtx {
  TReportCalcSnapCtx() = default;
  TReportCalcSnapCtx(const TReportCalcSnapCtx&) = delete;
  TReportCalcSnapCtx& operator=(const TReportCalcSnapCtx&) = delete;
  TReportCalcSnapCtx(TReportCalcSnapCtx&&) = default;
  TReportCalcSnapCtx& operator=(TReportCalcSnapCtx&&) = default;

  std::vector<TAcCodeOverInfo>* Codes = nullptr;
  std::vector<TCashFlowOverInfo>* Cashflows = nullptr;
  uint8_t WorkMonth = 0;
  uint16_t Year = 0;
  uint8_t MonthId = 0;
  bool UsePreCarry = false;
  TReportShopTextFunc OnShopText;
  std::vector<int32_t> LeafIdx;  // indexes of the leaves (no children, id > 0), in order
  // A leaf is listed under its full code and under every leading run of its code made
  // of ASCII digits: 100201 under 1, 10, 100, 1002, 10020 and 100201.
  std::unordered_map<std::string, std::vector<int32_t>> PrefixLeaves;
  // The entries of PrefixLeaves by the byte length of their keys, each group in ascending
  // key order (for ranges).
  using TPrefixEntry = std::pair<const std::string, std::vector<int32_t>>;
  std::vector<std::vector<const TPrefixEntry*>> PrefixKeysByLength;
  bool TraceOn = false;  // trace lines on "报表虚算跟踪"
};

void BuildReportSnapCtx(TReportCalcSnapCtx& ctx, TReportCalcRequest& request);
void FreeReportSnapCtx(TReportCalcSnapCtx& ctx);
// Months 1..12: accounts with amounts in the month and no frozen pair yet keep a copy
// of the month's amounts as their frozen pair.
void FreezeReportSnapMonth(TReportCalcSnapCtx& ctx, uint8_t month);
// Adds to the debit (fx 1) or credit of the first account with the id, leaf or not.
void AppendReportSnapAmount(TReportCalcSnapCtx& ctx, uint8_t month, int32_t codeId, uint8_t fx, int64_t amount);

// A whole formula: the calls of the text replaced by their values (last to first; the
// values are not searched again), then the arithmetic. A text that is no arithmetic
// comes back substituted (a company name stays a name).
std::string EvalReportExpression(TReportCalcSnapCtx& ctx, std::string_view expression);
// One call; ids outside the text, balance and cash-flow ranges give "".
std::string EvalReportFunction(TReportCalcSnapCtx& ctx, std::string_view callText);
std::string EvalReportTextFunction(TReportCalcSnapCtx& ctx, int32_t id);
std::string EvalBalanceFunction(TReportCalcSnapCtx& ctx, std::string_view callText, int32_t id);
std::string EvalCashflowFunction(TReportCalcSnapCtx& ctx, std::string_view callText, int32_t id);

// One piece of an account list: a single token, or the range of the tokens prefix +
// k (k from low to high, zero-padded to width digits). A range is never spelled out.
struct TReportCodePiece {
  bool isRange = false;
  std::string token;  // single token
  std::string prefix;
  uint32_t width = 0;
  uint64_t low = 0, high = 0;
  bool operator==(const TReportCodePiece&) const = default;
};
// "1001|1002-1005": pieces at "|" and "｜", trimmed, empty ones skipped. "a-b" with
// sides of one length whose rests after their common prefix are numbers is a range;
// any other piece with "-" gives its left side alone.
std::vector<TReportCodePiece> ExpandCodeList(std::string_view text);
// "n" or "a-b" with whole numbers 1..12 sets first and last (ordered); anything else
// leaves them unchanged.
void ParseMonthRange(std::string_view text, uint8_t& first, uint8_t& last);
// The last call of the text (prefix, name, "(" or "（", closed by ASCII parentheses);
// calls inside another's arguments are not visited, an unclosed one ends the search.
bool FindFunctionCall(std::string_view text, std::string& before, std::string& after, std::string& call);
