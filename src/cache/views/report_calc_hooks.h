#pragma once
// The report calculation's loader as the cache's views call it. The report libraries install
// it; uninstalled, every answer is false.
#include <functional>

class TCashData;

struct TReportCalcLoader {
  // True when a month of the work year is closed and the cached period-end snapshot is only
  // a shell.
  std::function<bool(TCashData& engine)> periodEndSummary;
};
void setReportCalcLoader(TReportCalcLoader loader);
bool ReportCalcPeriodEndSummary(TCashData& engine);
