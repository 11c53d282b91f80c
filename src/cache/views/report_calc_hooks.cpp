/*
 * Passes the cache views' report calculation calls to functions installed at run time. Each call
 * copies the installed set under a mutex and runs its hook after the release, so a hook can itself
 * install another set without deadlock. A missing hook leads to false, an empty list or, for a
 * reset, an untouched request.
 */
#include "cache/views/report_calc_hooks.h"

#include <mutex>

namespace {
std::mutex g_loaderLock;
TReportCalcLoader g_loader;

TReportCalcLoader loader() {
  std::lock_guard lock(g_loaderLock);
  return g_loader;
}
}  // namespace

void setReportCalcLoader(TReportCalcLoader loader) {
  std::lock_guard lock(g_loaderLock);
  g_loader = std::move(loader);
}

bool ReportCalcPeriodEndSummary(TCashData& engine) {
  const auto hook = loader().periodEndSummary;
  // An empty std::function tests as false, so it is skipped here instead of throwing when called.
  return hook && hook(engine);
}

void ReportCalcResetRequest(TReportCalcRequest& req) {
  if (const auto hook = loader().resetRequest) hook(req);
}

bool ReportCalcLoadWorkPeriod(TCashData& engine, uint16_t workYear, uint8_t workMonth, uint8_t monthId,
                              bool includeAudited, bool includeUnaudited, TReportCalcRequest& req, std::string& err,
                              int32_t plusId) {
  const auto hook = loader().loadWorkPeriod;
  return hook && hook(engine, workYear, workMonth, monthId, includeAudited, includeUnaudited, req, err, plusId);
}

std::vector<int32_t> ReportCalcCollectWorkMonthDocs(TCashData& engine, uint8_t workMonth, bool includeAudited,
                                                    bool includeUnaudited) {
  const auto hook = loader().collectWorkMonthDocs;
  return hook ? hook(engine, workMonth, includeAudited, includeUnaudited) : std::vector<int32_t>();
}

std::vector<int32_t> ReportCalcCollectCarryDocs(TCashData& engine) {
  const auto hook = loader().collectCarryDocs;
  return hook ? hook(engine) : std::vector<int32_t>();
}
