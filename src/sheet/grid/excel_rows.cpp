// Copies of data-table rows, as the opening-balance draft reads them.
#include <nlohmann/json.hpp>

#include "sheet/grid/excel.h"

using json = nlohmann::ordered_json;

// Copies the shared row while the grid lock is held, so the caller can change its own copy freely.
// When the index has no row, the caller's value stays untouched.
bool TExcel::getLayuiJsonFromDataListRow(int32_t index, json& row) {
  TLock g(*this);
  const TLayuiRow shared = getLayuiJsonFromDataListRow(index);
  if (!shared) return false;
  row = *shared;
  return true;
}

bool TExcel::getLayuiJsonFromShowListRow(int32_t index, json& row) {
  TLock g(*this);
  const TLayuiRow shared = getLayuiJsonFromShowListRow(index);
  if (!shared) return false;
  row = *shared;
  return true;
}

bool TExcel::getlayuiCell(int32_t acol, TExcelShownColumn& cell) {
  const TExcelShownColumns columns = publishedColumns();
  // Columns count from 1: with three published columns, 3 reads element 2, while 0 and 4 are
  // refused. The local pointer keeps one published list for both the check and the read.
  if (!columns || acol < 1 || size_t(acol) > columns->size()) return false;
  cell = (*columns)[size_t(acol - 1)];
  return true;
}

std::string TExcel::getLayuiColFieldByCol(int32_t acol) {
  const TExcelShownColumns columns = publishedColumns();
  if (!columns || acol < 1 || size_t(acol) > columns->size()) return {};
  return (*columns)[size_t(acol - 1)].field;
}
