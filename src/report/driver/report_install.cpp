/*
 * Connects the report calculation to the cache and the grids by handing them callbacks. Calls from
 * the cache pass through small lambdas that turn an engine into the pointers and views the loader
 * functions take. In the other direction the cache asks for a grid by work name and dom id and
 * gets a handle that checks the grid again at each call.
 */
#include "report/driver/report_install.h"

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/report_calc_hooks.h"
#include "report/driver/carry_docs.h"
#include "report/driver/excel_report.h"
#include "report/driver/report_loader.h"
#include "sheet/grid/excel_manager.h"

namespace {

// Null when the engine's views are of another kind; the loader then counts no month as closed.
TCashDataViews* viewsOf(TCashData& engine) { return dynamic_cast<TCashDataViews*>(&engine.views()); }

// The cache's handle on a report grid; holds it weakly, and a grid gone, disposed or
// re-keyed does nothing.
class TReportGridHandle : public TReportGrid {
 public:
  // The grid must not be null here. Its key is copied now, so that a later change of key can be
  // noticed.
  explicit TReportGridHandle(const std::shared_ptr<TExcel>& grid) : FGrid(grid), FKey(grid->DictKey()) {}
  void setReportCalcRecalc(bool value) override {
    if (auto g = grid()) g->setReportCalcRecalc(value);
  }
  void setSuppressNotifyDone(bool value) override {
    if (auto g = grid()) g->setSuppressNotifyDone(value);
  }
  void calcTable(int32_t plusId, uint8_t monthId, const std::string& tableText) override {
    if (auto g = grid()) g->calcTable(plusId, monthId, tableText);
  }
  void notifyAccountFunctionDone() override {
    if (auto g = grid()) g->notifyAccountFunctionDone();
  }

 private:
  // The shared pointer returned keeps the grid alive until the forwarded call has ended.
  std::shared_ptr<TExcel> grid() const {
    std::shared_ptr<TExcel> g = FGrid.lock();
    return g && !g->disposed() && g->DictKey() == FKey ? g : nullptr;
  }
  std::weak_ptr<TExcel> FGrid;
  std::string FKey;
};

}  // namespace

void installReportCalc() {
  TReportCalcLoader loader;
  loader.resetRequest = [](TReportCalcRequest& req) { report_load::ReportCalcResetRequest(req); };
  loader.periodEndSummary = [](TCashData& engine) {
    return report_load::ReportCalcPeriodEndSummary(&engine, viewsOf(engine));
  };
  loader.loadWorkPeriod = [](TCashData& engine, uint16_t workYear, uint8_t workMonth, uint8_t monthId,
                             bool includeAudited, bool includeUnaudited, TReportCalcRequest& req, std::string& err,
                             int32_t plusId) {
    return report_load::ReportCalcLoadWorkPeriod(&engine, viewsOf(engine), workYear, workMonth, monthId,
                                                 includeAudited, includeUnaudited, req, err, plusId);
  };
  // Bound to the period variant, not the single-month one, so that months the snapshot does not
  // hold yet get their voucher bodies listed too.
  loader.collectWorkMonthDocs = [](TCashData& engine, uint8_t month, bool audited, bool unaudited) {
    return report_load::ReportCalcCollectWorkPeriodDocs(engine, viewsOf(engine), month, audited, unaudited);
  };
  loader.collectCarryDocs = [](TCashData& engine) { return report_load::ReportCalcCollectCarryDocs(&engine); };
  setReportCalcLoader(std::move(loader));
  // Each call makes a new TExcelReport, so grids share no report object.
  SetExcelReportDriverFactory([](TExcel&) -> std::unique_ptr<TExcelReportDriver> {
    return std::make_unique<TExcelReport>();
  });
  setReportGridLookup([](const std::string& workName, const std::string& domID) -> std::shared_ptr<TReportGrid> {
    TExcelManager* manager = ExcelManager();
    // Without a manager the lookup answers null, as it does for an unknown grid.
    const std::shared_ptr<TExcel> grid = manager ? manager->getExcel(workName, domID) : nullptr;
    return grid ? std::make_shared<TReportGridHandle>(grid) : nullptr;
  });
}

void uninstallReportCalc() {
  setReportCalcLoader({});
  SetExcelReportDriverFactory(nullptr);
  setReportGridLookup(nullptr);
}
