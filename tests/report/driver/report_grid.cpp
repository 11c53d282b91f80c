/*
 * Runs the grid fixture beside the report book and joins them through global hooks, so that page
 * calls reach the grid fixture's current page and script lookups reach the options page. The
 * helpers then write cells, read them back and count what the page was told.
 */
#include "report_grid.h"

#include "net/net_hooks.h"
#include "page/model/page_hooks.h"

void ReportGridTest::SetUp() {
  ReportBookTest::SetUp();
  grids.up();
  NetHooks().hasCurrentPage = [this] { return grids.current != nullptr; };
  NetHooks().callPageFunction = [this](const std::string& name, const std::vector<std::string>& args) {
    // The local shared_ptr keeps the page alive through the call even if grids.current changes
    // meanwhile.
    const std::shared_ptr<TGridPage> page = grids.current;
    return page && pageRunFunction(*page, name, args);
  };
  TScriptHooks hooks;
  hooks.curHtml = [this]() -> std::shared_ptr<TScriptPage> { return options; };
  installScriptPageHooks(hooks);
}

void ReportGridTest::TearDown() {
  installScriptPageHooks(TScriptHooks());
  // These hooks capture this, so they are cleared before the grids they read are taken down.
  NetHooks().hasCurrentPage = nullptr;
  NetHooks().callPageFunction = nullptr;
  grids.down();
  ReportBookTest::TearDown();
}

std::shared_ptr<TExcel> ReportGridTest::reportGrid(int32_t rows, int32_t cols) {
  if (!grids.current) grids.openPage("report.html")->define("OnExcelAccountFunctionDone");
  return grids.sizedGrid(rows, cols);
}

void ReportGridTest::setCell(TExcel& grid, int32_t row, int32_t col, const std::string& text) {
  TExcel::TLock g(grid);
  // Tests count rows and columns from 1, the grid from 0; true asks for the cell to be created.
  TCell* cell = grid.FGrid.getCellInMain(row - 1, col - 1, true);
  // ASSERT_NE returns from the function on failure, which needs a void return type.
  ASSERT_NE(cell, nullptr);
  cell->setValue(text);
}

std::string ReportGridTest::valueOf(TExcel& grid, int32_t row, int32_t col) {
  TExcel::TLock g(grid);
  const TCell* cell = grid.FGrid.getCellInMain(row - 1, col - 1, false);
  if (!cell || cell->isDefault) return {};
  return cell->FValue.empty() && !cell->FFunction.empty() ? "f:" + cell->FFunction : cell->FValue;
}

std::string ReportGridTest::formulaOf(TExcel& grid, int32_t row, int32_t col) {
  TExcel::TLock g(grid);
  const TCell* cell = grid.FGrid.getCellInMain(row - 1, col - 1, false);
  return cell && !cell->isDefault ? cell->FFunction : std::string();
}

int ReportGridTest::doneCount() {
  int n = 0;
  if (grids.current)
    for (const std::string& name : grids.current->callNames()) n += name == "OnExcelAccountFunctionDone";
  return n;
}

std::vector<std::string> ReportGridTest::toasts() {
  std::lock_guard<std::mutex> g(grids.hookLock);
  return grids.toasts;
}
