#pragma once
// The report calculation's loader as the cache's views call it. The report libraries install
// it; uninstalled, every answer is false with an empty error text and empty id lists.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCashData;
struct TReportCalcRequest;  // the report calculation's own; the loader fills it

struct TReportCalcLoader {
  // Empties a request: the record is the report calculation's, so it says what empty is.
  std::function<void(TReportCalcRequest& req)> resetRequest;
  // True when a month of the work year is closed and the cached period-end snapshot is only
  // a shell.
  std::function<bool(TCashData& engine)> periodEndSummary;
  std::function<bool(TCashData& engine, uint16_t workYear, uint8_t workMonth, uint8_t monthId, bool includeAudited,
                     bool includeUnaudited, TReportCalcRequest& req, std::string& err, int32_t plusId)>
      loadWorkPeriod;
  std::function<std::vector<int32_t>(TCashData& engine, uint8_t workMonth, bool includeAudited,
                                     bool includeUnaudited)>
      collectWorkMonthDocs;
  std::function<std::vector<int32_t>(TCashData& engine)> collectCarryDocs;
};
void setReportCalcLoader(TReportCalcLoader loader);
bool ReportCalcPeriodEndSummary(TCashData& engine);
void ReportCalcResetRequest(TReportCalcRequest& req);
bool ReportCalcLoadWorkPeriod(TCashData& engine, uint16_t workYear, uint8_t workMonth, uint8_t monthId,
                              bool includeAudited, bool includeUnaudited, TReportCalcRequest& req, std::string& err,
                              int32_t plusId);
std::vector<int32_t> ReportCalcCollectWorkMonthDocs(TCashData& engine, uint8_t workMonth, bool includeAudited,
                                                    bool includeUnaudited);
std::vector<int32_t> ReportCalcCollectCarryDocs(TCashData& engine);
