#include "cache/views/report_calc_hooks.h"

#include <mutex>

namespace {
std::mutex g_loaderLock;
TReportCalcLoader g_loader;
}  // namespace

void setReportCalcLoader(TReportCalcLoader loader) {
  std::lock_guard lock(g_loaderLock);
  g_loader = std::move(loader);
}

bool ReportCalcPeriodEndSummary(TCashData& engine) {
  std::function<bool(TCashData&)> hook;
  {
    std::lock_guard lock(g_loaderLock);
    hook = g_loader.periodEndSummary;
  }
  return hook && hook(engine);
}
