#pragma once
// The records of one local report calculation: the request (book year, work month,
// period id, cell-formula list and a ledger snapshot), the result, and the list-data
// text of a list table, which is also what the server sends for plug-in list tables.
// Amounts are signed 64-bit cents.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The value of a call or formula text (the evaluation callback and the expression
// evaluator of the carry-forward balancing).
using TReportEvalFunc = std::function<std::string(const std::string&)>;

struct TAcCodeOverBase {
  int32_t id = 0;   // the account's row id in the cache
  uint64_t sn = 0;  // its client serial number
  std::string code;
  std::string title;
};

// One month of an account. Month 0 holds the year's opening balance.
struct TAcCodeMonthData {
  int64_t jie = 0;   // debit
  int64_t dai = 0;   // credit
  int64_t ojie = 0;  // frozen debit: before virtual carry-over entries were added
  int64_t odai = 0;  // frozen credit
};

struct TAcCodeOverInfo {
  TAcCodeOverBase base;
  uint8_t fx = 0;  // 1 debit, 2 credit, 0 profit and loss
  int32_t parent_id = 0;
  int32_t root_code_id = 0;
  std::string root_code_text;
  int32_t level = 0;
  bool have_child = false;  // only leaves carry amounts into report functions
  bool exist = false;       // the period-end summary supplied the amounts
  std::array<TAcCodeMonthData, 13> data{};
};

struct TCashFlowOverInfo {
  int32_t flow_id = 0;
  std::string flow_code;  // functions select items by code prefix
  uint8_t fx = 0;         // stored, never used
  bool exist = false;
  std::array<int64_t, 13> data{};  // month 0 unused
};

struct TReportCarryFenLu {
  std::string memo;
  int32_t ac_code_id = 0;
  uint64_t ac_code_sn = 0;
  std::string ac_code;
  uint8_t fx = 0;   // 1 debit, 2 credit
  std::string fun;  // the formula of the line's amount
  int64_t money = 0;
  uint8_t parent_fenlu = 0;  // 1: stands for every leaf below ac_code
  bool accounded = false;
};

struct TReportCarryDocument {
  std::string name;
  int32_t documnet_type_id = 0;
  int64_t totalMoney = 0;
  std::string overMonth;  // months the template applies in, "12" or "3,6,9,12"; empty: all
  std::vector<TReportCarryFenLu> FenLu;
};

// Book texts by kind: 0 company full name, 1 taxpayer id, 2 period word, 3 report kind
// word, 4 tax period start, 5 tax period end. Empty means "not set".
using TReportShopTextFunc = std::function<std::string(int32_t kind)>;

struct TReportCalcRequest {
  uint16_t year = 0;
  uint8_t month_id = 0;    // the report period id
  uint8_t work_month = 0;  // 1..12
  uint8_t first_voucher_month = 0;  // months from this to work_month are summed from the vouchers
  std::string fun_info;    // the cell-formula list
  std::string settings;    // "[have_list]" first when the table has a list
  bool use_pre_carry = false;
  bool do_virtual_carry = false;
  std::vector<TAcCodeOverInfo> codes;
  std::vector<TCashFlowOverInfo> cashflows;
  std::vector<TReportCarryDocument> carry_docs;
  TReportShopTextFunc on_shop_text;
};

struct TReportCalcResult {
  bool ok = false;
  std::string data;  // cell results text or list-data text
  bool carry_ok = false;
  std::string carry_msg;  // failure message, empty on success
};

struct TReportCarryResult {
  bool ok = false;
  std::string msg;
};

struct TFunctionListRow {
  int32_t id = 0;
  uint64_t client_sn = 0;
  std::string listData;
  std::vector<std::string> mapData;  // [0] repeats listData, [k] the k-th list-column value
  bool operator==(const TFunctionListRow&) const = default;
};

// The list-data text: fields joined by "_F5_", list elements by "_F6_", row fields by
// "_F7_" and row values by "_F8_", with no escaping (a wire format shared with the server).
struct TFunctionListData {
  std::string listfunction;  // the anchor call
  int32_t listCol = 0, listRow = 0;
  std::vector<int32_t> colIndex;               // [0] listCol, [k] the k-th list-column formula's column
  std::vector<std::string> withoutmapFuntion;  // ordinary calls except list totals
  std::vector<std::string> withoutmapResult;
  std::vector<TFunctionListRow> rowData;

  std::string asString() const;
  // Clears, then fills from a text of exactly six fields (empty otherwise). An empty
  // field gives no elements; a bad row stays a default row.
  void parse(std::string_view text);
  bool operator==(const TFunctionListData&) const = default;
};

// Full-width parentheses of "$name（…）" calls become ASCII, "｜" and "，" become "|"
// and ","; the text is trimmed. Changes text and returns it.
std::string& NormalizeListFunction(std::string& text);

// A report tree shown in a grid: one row per data row, shown from startRow on.
struct TReportTreeRow {
  uint16_t level = 0;  // smaller is nearer the root
  uint16_t child_count = 0;
  bool expand = false;
};

struct TReportTreeInfo {
  bool active = false;
  int32_t treeCol = 0;
  int32_t startRow = 0;  // 1-based grid row of the first tree row
  int32_t leftIcoWidth = 0;
  bool shrinkExpandIcon = false;
  int32_t rowHeight = 0;  // 0: not yet known
  std::vector<TReportTreeRow> rows;

  void reset() { *this = TReportTreeInfo{}; }
};
