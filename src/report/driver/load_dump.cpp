/*
 * Writes a readable trace of what a report load worked with: the plug-in, account and cash-flow
 * figures, carry-forward documents, vouchers, and the report's calls beside their values. The
 * functions do not depend on one another, and each sends its lines through DumpTrace to one log
 * channel. Amounts pass through a helper that checks whether book data may be logged, and account
 * titles and call values go through LogData. Apart from the plug-in name handed back to the
 * caller, the results are log lines only.
 */
#include "report/driver/load_dump.h"

#include <map>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/scenes.h"
#include "report/driver/load_texts.h"
#include "report/driver/report_loader.h"
#include "report/formula/cents.h"
#include "report/formula/formula_scan.h"
#include "report/formula/report_functions.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace report_load {

namespace {

// The dump's amounts and account titles are the book's: written at the diagnostic level only.
std::string cents(int64_t v) { return LogKeepsBookData() ? ReportCentsText(v) : LogAmount(v); }
// Lengths are given in characters, not bytes, so a Chinese character counts as one.
std::string len(const std::string& s) { return IntText(int64_t(utf8Length(s))); }

}  // namespace

void DumpTrace(const std::string& text) { WriteLog(text, kDumpChannel, 2); }

// Also hands the plug-in's name back: the row's fetch_text, else the "name" in its JSON, else the
// "title". It is cleared first, so an id of zero or less, or a row that is not found, leaves it
// empty.
void DumpPlusInfo(TCashData& engine, int32_t plusId, std::string& name) {
  name.clear();
  if (plusId <= 0) return;
  const TCashDataNode row = engine.getCashIndexExByID(cs_plus_soft, plusId, true);
  if (row.d.base.id <= 0) return;
  const std::string& json = row.strValue.data_json;
  name = row.strValue.fetch_text;
  if (name.empty()) name = getPackValue(json, "name", "");
  if (name.empty()) name = getPackValue(json, "title", "");
  DumpTrace(std::string(kDumpPlus) + IntText(plusId) + " name=" + name + " jsonLen=" + len(json) +
            " funLen=" + len(getPackValue(json, "fun_info", "")));
}

void DumpCodesSnapshot(const std::vector<TAcCodeOverInfo>& codes, uint8_t workMonth, uint8_t lastOver,
                       const std::string& tag) {
  // A month outside 1 to 12 falls back to 1, which keeps the index into each account's month data
  // in range; the head line shows the corrected month.
  const uint8_t m = workMonth >= 1 && workMonth <= 12 ? workMonth : 1;
  DumpTrace(std::string(kDumpCodesHead) + tag + " workM=" + IntText(m) + " lastOver=" + IntText(lastOver) +
            " codes=" + IntText(int64_t(codes.size())) + " =====");
  // Sums cover leaf accounts only, so a parent's figure is not added on top of its children's.
  for (int k = 0; k <= 12; ++k) {
    int64_t jie = 0, dai = 0;
    for (const TAcCodeOverInfo& a : codes)
      if (!a.have_child) {
        jie = addCents(jie, a.data[k].jie);
        dai = addCents(dai, a.data[k].dai);
      }
    if (jie != 0 || dai != 0 || k == 0 || k == m || (lastOver != 0 && k == lastOver))
      DumpTrace(std::string(kDumpMonthSum) + IntText(k) + " leafJie=" + cents(jie) + " leafDai=" + cents(dai) +
                kDumpDiff + cents(subCents(jie, dai)));
  }
  // Work-month totals by the first digit of the code, 1 to 6; other codes get a leaf line but join
  // no class. The ordered map prints the classes in ascending order.
  std::map<char, std::pair<int64_t, int64_t>> classes;
  for (const TAcCodeOverInfo& a : codes) {
    if (a.have_child) continue;
    const TAcCodeMonthData& d = a.data[m];
    if (!a.base.code.empty() && a.base.code[0] >= '1' && a.base.code[0] <= '6') {
      auto& sums = classes[a.base.code[0]];
      sums.first = addCents(sums.first, d.jie);
      sums.second = addCents(sums.second, d.dai);
    }
    // A leaf with no amounts in the work month is skipped completely, so its closed-month line
    // below is not written either.
    if (d.jie == 0 && d.dai == 0 && d.ojie == 0 && d.odai == 0) continue;
    DumpTrace(std::string(kDumpLeaf) + a.base.code + " " + LogData(a.base.title) + " id=" + IntText(a.base.id) +
              " fx=" + IntText(a.fx) + " exist=" + IntText(a.exist) + " m" + IntText(m) + " jie=" + cents(d.jie) +
              " dai=" + cents(d.dai) + " ojie=" + cents(d.ojie) + " odai=" + cents(d.odai));
    // The range check also guards the index: 0 means there is no closed month to show, and a value
    // above 12 would read past the months.
    if (lastOver >= 1 && lastOver <= 12) {
      const TAcCodeMonthData& c = a.data[lastOver];
      DumpTrace(std::string(kDumpLeafClosed) + a.base.code + " m" + IntText(lastOver) + " jie=" + cents(c.jie) +
                " dai=" + cents(c.dai) + " ojie=" + cents(c.ojie) + " odai=" + cents(c.odai) +
                " m0 jie=" + cents(a.data[0].jie) + " dai=" + cents(a.data[0].dai));
    }
  }
  // A class whose two sums are equal but not zero is still printed, with a difference of zero;
  // only classes with both at zero are left out.
  for (const auto& [cls, sums] : classes)
    if (sums.first != 0 || sums.second != 0)
      DumpTrace(std::string(kDumpClass) + cls + "xxx jie=" + cents(sums.first) + " dai=" + cents(sums.second) +
                kDumpDiff + cents(subCents(sums.first, sums.second)));
}

void DumpCashflows(const std::vector<TCashFlowOverInfo>& items, uint8_t lastOver, const std::string& tag) {
  DumpTrace(std::string(kDumpFlowHead) + tag + " n=" + IntText(int64_t(items.size())) + " =====");
  for (const TCashFlowOverInfo& f : items) {
    std::string months;
    // Non-zero months are joined into one text, such as "m1=... m3=...". A flow with no amounts
    // leaves it empty and gets no line, though the head's count includes it.
    for (int k = 0; k <= 12; ++k)
      if (f.data[k] != 0) months += (months.empty() ? "m" : " m") + IntText(k) + "=" + cents(f.data[k]);
    if (!months.empty())
      DumpTrace(std::string(kDumpFlow) + f.flow_code + " id=" + IntText(f.flow_id) + " fx=" + IntText(f.fx) + " " + months);
  }
  if (lastOver != 0) DumpTrace(std::string(kDumpFlowLast) + IntText(lastOver));
}

void DumpCarryDocs(const std::vector<TReportCarryDocument>& docs, const std::string& tag) {
  DumpTrace(std::string(kDumpCarryHead) + tag + " docs=" + IntText(int64_t(docs.size())) + " =====");
  for (size_t i = 0; i < docs.size(); ++i) {
    const TReportCarryDocument& d = docs[i];
    DumpTrace(std::string(kDumpCarryDoc) + IntText(int64_t(i)) + " " + d.name + " type=" + IntText(d.documnet_type_id) +
              " overMonth=" + d.overMonth + " total=" + cents(d.totalMoney) +
              " fenlu=" + IntText(int64_t(d.FenLu.size())));
    for (size_t j = 0; j < d.FenLu.size(); ++j) {
      const TReportCarryFenLu& l = d.FenLu[j];
      // The two numbers tie a line to its document, both counting from 0: 0.2 is the third line of
      // the first document.
      DumpTrace(std::string(kDumpCarryLine) + IntText(int64_t(i)) + "." + IntText(int64_t(j)) + " code=" + l.ac_code +
                " id=" + IntText(l.ac_code_id) + " fx=" + IntText(l.fx) + " parent=" + IntText(l.parent_fenlu) +
                " money=" + cents(l.money) + " acc=" + IntText(l.accounded) + " fun=" + l.fun);
    }
  }
}

// Lists the month's vouchers with their entry lines and sums. The audited and unaudited flags are
// applied here, row by row, and every skipped voucher gets a line with its reason, so a figure
// missing from the report can be followed to the voucher left out.
void DumpWorkMonthVouchers(TCashData& engine, uint16_t year, uint8_t month, bool includeAudited,
                           bool includeUnaudited) {
  DumpTrace(std::string(kDumpDocsHead) + IntText(year) + " month=" + IntText(month) + " audited=" + IntText(includeAudited) +
            " unaudited=" + IntText(includeUnaudited) + " =====");
  for (const TCashDataNode& row : workMonthVoucherRows(engine, year, month)) {
    const std::string id = IntText(row.d.base.id);
    const int32_t status = voucherStatus(engine, row);
    const std::string hu = " hu=" + IntText(status);
    // This test comes before the status test, so a voucher marked this way is reported under this
    // reason whatever its status.
    if (rowFieldInt(row.strValue.data_json, "ht", 0) == 1) {
      DumpTrace(std::string(kDumpDocSkipCarry) + id + hu);
      continue;
    }
    if (!statusCounts(status, includeAudited, includeUnaudited)) {
      DumpTrace(std::string(kDumpDocSkipStatus) + id + hu);
      continue;
    }
    if (row.strValue.data_json.empty()) {
      DumpTrace(std::string(kDumpDocSkipEmpty) + id + hu);
      continue;
    }
    std::vector<TLoadFenluRow> lines;
    if (!LoadVoucherEntryLines(engine, row.strValue.data_json, lines)) {
      DumpTrace(std::string(kDumpDocSkipLines) + id);
      continue;
    }
    int64_t jie = 0, dai = 0;
    for (const TLoadFenluRow& l : lines) {
      DumpTrace(std::string(kDumpDocLine) + id + " code_id=" + IntText(l.code_id) + " ld=" + IntText(l.ld) +
                " amt=" + cents(l.amount));
      // An ld of 1 adds to jie; every other value adds to dai.
      if (l.ld == 1) jie = addCents(jie, l.amount);
      else dai = addCents(dai, l.amount);
    }
    DumpTrace(std::string(kDumpDoc) + id + hu + " n=" + IntText(int64_t(lines.size())) + " jie=" + cents(jie) +
              " dai=" + cents(dai));
  }
}

// Sets each normal call of the report beside the value the data holds for it. The data is split
// first into an index-to-value map, then the calls are parsed from funInfo and looked up by their
// index.
void DumpFunctionList(const std::string& funInfo, const std::string& data, uint8_t monthId) {
  DumpTrace(std::string(kDumpFunHead) + IntText(monthId) + " funLen=" + len(funInfo) + " dataLen=" + len(data) +
            " =====");
  std::map<int32_t, std::string> values;
  size_t pairs = 0;
  size_t start = 0;
  // The comparison includes the end, so the last piece is read although no separator follows it;
  // start then moves past the size and the loop ends.
  while (start <= data.size()) {
    size_t end = data.find(kCellFormulaSeparator, start);
    if (end == std::string::npos) end = data.size();
    const std::string piece = data.substr(start, end - start);
    const size_t colon = piece.find(':');
    int32_t index = 0;
    // Only the first colon divides index from value: "3:10:30" gives index 3 and value "10:30".
    // Pieces without a colon or a numeric index are ignored.
    if (colon != std::string::npos && TextToInt32(piece.substr(0, colon), index)) {
      // A repeated index keeps its last value, while the pair count still rises, so parsedPairs
      // can exceed the number of distinct indexes.
      values[index] = piece.substr(colon + 1);
      ++pairs;
    }
    start = end + kCellFormulaSeparator.size();
  }
  TPlusTableFunctions table;
  TPlusTableFunctionsGuard guard(table);
  ParseCellFunctions(funInfo, table);
  DumpTrace(std::string(kDumpFunCounts) + IntText(table.fun_Normal.Count()) + " list=" + IntText(table.fun_list.Count()) +
            " have_list=" + IntText(table.have_list_function) + " parsedPairs=" + IntText(int64_t(pairs)));
  table.fun_Normal.ForEach([&](int32_t, const TPlusOneFunctionData& call) {
    const auto it = values.find(call.index);
    // For a month outside 1 to 12 the call is shown with the period range 1 to 12 added; for a
    // single month it is shown unchanged.
    const std::string real = monthId >= 1 && monthId <= 12 ? call.fun : AddPeriodRange(call.fun, 1, 12);
    // A call with no entry in the data prints an empty value, the same as a call whose value is
    // empty.
    DumpTrace(std::string(kDumpFun) + IntText(call.index) + " funID=" + IntText(GetFunctionId(call.fun)) +
              " val=" + LogData(it == values.end() ? std::string() : it->second) + " fun=" + call.fun + " real=" + real);
  });
}

}  // namespace report_load
