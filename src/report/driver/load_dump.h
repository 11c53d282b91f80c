#pragma once
// Readable dumps of what a report calculation loaded and computed, on the diagnostic channel.
// They change nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "report/formula/calc_records.h"

class TCashData;

namespace report_load {

// The plug-in row's one line; name gets its title (empty for none).
void DumpPlusInfo(TCashData& engine, int32_t plusId, std::string& name);
void DumpCodesSnapshot(const std::vector<TAcCodeOverInfo>& codes, uint8_t workMonth, uint8_t lastOver,
                       const std::string& tag);
void DumpCashflows(const std::vector<TCashFlowOverInfo>& items, uint8_t lastOver, const std::string& tag);
void DumpCarryDocs(const std::vector<TReportCarryDocument>& docs, const std::string& tag);
void DumpWorkMonthVouchers(TCashData& engine, uint16_t year, uint8_t month, bool includeAudited,
                           bool includeUnaudited);
void DumpFunctionList(const std::string& funInfo, const std::string& data, uint8_t monthId);
// A line of the driver's trace on the same channel.
void DumpTrace(const std::string& text);

}  // namespace report_load
