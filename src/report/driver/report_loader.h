#pragma once
// The calculation request of the open work period, built from the cached ledger: the chart
// with thirteen months per account (closed months from the period-end snapshot, the work
// month summed from the cached vouchers, and so is every month between the snapshot's last
// and the work month, such as a closed month whose snapshot has not arrived yet), the
// cash-flow items, the carry-over templates and the plug-in's formula list. Also the checks
// that tell the driver which bodies to fetch first. Only reads the cache; never raises. Logs
// go to "ReportCalcLoad".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/formula/calc_records.h"

class TCashData;
class TCashDataViews;
struct TCashDataNode;

namespace report_load {

inline constexpr const char* kLoadChannel = "ReportCalcLoad";

// One entry line of a voucher as the report reads it.
struct TLoadFenluRow {
  int32_t code_id = 0;
  int32_t cash_item_id = 0;
  uint8_t ld = 0;  // 1 debit, 2 credit
  int64_t amount = 0;
};

void ReportCalcResetRequest(TReportCalcRequest& req);
// views may be null: then no month counts as closed.
bool ReportCalcLoadWorkPeriod(TCashData* engine, TCashDataViews* views, uint16_t workYear, uint8_t workMonth,
                              uint8_t monthId, bool includeAudited, bool includeUnaudited, TReportCalcRequest& req,
                              std::string& err, int32_t plusId);
// True when a month is closed and the cached period-end snapshot holds only shells.
bool ReportCalcPeriodEndSummary(TCashData* engine, TCashDataViews* views);
// The vouchers of the month that count and whose body is not cached yet, in row order; from
// firstMonth on, month by month, when it is earlier.
std::vector<int32_t> ReportCalcCollectWorkMonthDocs(TCashData& engine, uint8_t month, bool includeAudited,
                                                    bool includeUnaudited, uint8_t firstMonth = 12);
// The same for every month the work period's load reads from vouchers: the work month, and the
// months between the cached snapshot's last and it.
std::vector<int32_t> ReportCalcCollectWorkPeriodDocs(TCashData& engine, TCashDataViews* views, uint8_t month,
                                                     bool includeAudited, bool includeUnaudited);

// ---- steps, shared with the carry-over templates and the diagnostics ----
std::vector<TAcCodeOverInfo> LoadAcCodes(TCashData& engine);
// False when the text is neither a compact voucher that decodes nor a readable "|fenlu:" list.
bool LoadVoucherEntryLines(TCashData& engine, const std::string& text, std::vector<TLoadFenluRow>& rows);
// "jj" as cents: whole cents without ".", yuan rounded half to even with one.
int64_t fenluAmountCents(std::string text);
bool statusCounts(int32_t status, bool includeAudited, bool includeUnaudited);
// The work month's voucher rows as the loader selects them before the status test: index
// rows not deleted, of the month, their full row of the year (the index row when absent).
std::vector<TCashDataNode> workMonthVoucherRows(TCashData& engine, uint16_t year, uint8_t month);
int32_t voucherStatus(TCashData& engine, const TCashDataNode& row);

}  // namespace report_load
