// The data-table rows by index, as the opening-balance draft reads and writes them.
#include <nlohmann/json.hpp>

#include "sheet/grid/excel.h"

using json = nlohmann::ordered_json;

int32_t TExcel::getLayuiDataListCount() {
  TLock g(*this);
  return FLayuiStyle.enable ? int32_t(FLayuiStyle.dataList.size()) : 0;
}

bool TExcel::getLayuiJsonFromDataListRow(int32_t index, json& row) {
  TLock g(*this);
  const TLayuiRows& list = FLayuiStyle.dataList;
  if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)]) return false;
  row = *list[size_t(index)];
  return true;
}

void TExcel::setLayuiJsonFromDataListRow(int32_t index, const json& row) {
  TLock g(*this);
  TLayuiRows& list = FLayuiStyle.dataList;
  if (index < 0 || size_t(index) >= list.size()) return;
  // Assigned in place: the shown list holds the same object.
  if (list[size_t(index)])
    *list[size_t(index)] = row;
  else
    list[size_t(index)] = std::make_shared<json>(row);
}

void TExcel::appendLayuiDataRow(const json& row) {
  TLock g(*this);
  if (!FLayuiStyle.enable || !row.is_object()) return;
  FLayuiStyle.dataList.push_back(std::make_shared<json>(row));
}

bool TExcel::getLayuiJsonFromShowListRow(int32_t index, json& row) {
  TLock g(*this);
  const TLayuiRows& list = FLayuiStyle.showdataList;
  if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)]) return false;
  row = *list[size_t(index)];
  return true;
}

int32_t TExcel::excelRowIndexToLayuiShowIndex(int32_t aRow) {
  TLock g(*this);
  if (!FLayuiStyle.enable) return -1;
  const int32_t index = aRow - FLayuiStyle.header_rows - 1;
  return index >= 0 && size_t(index) < FLayuiStyle.showdataList.size() ? index : -1;
}

int32_t TExcel::excelRowIndexToLayuiDataIndex(int32_t aRow) {
  TLock g(*this);
  const int32_t shown = excelRowIndexToLayuiShowIndex(aRow);
  if (shown < 0) return -1;
  const TLayuiRow& target = FLayuiStyle.showdataList[size_t(shown)];
  if (!target) return -1;
  const TLayuiRows& list = FLayuiStyle.dataList;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == target) return int32_t(i);
  for (const char* key : {"client_sn", "id", "code"}) {
    const std::string want = getJsonFieldText(target.get(), key);
    if (want.empty() || want == "0") continue;
    for (size_t i = 0; i < list.size(); ++i)
      if (getJsonFieldText(list[i].get(), key) == want) return int32_t(i);
  }
  return -1;
}

std::string TExcel::getLayuiColFieldByCol(int32_t acol) {
  const TExcelShownColumns columns = publishedColumns();
  if (!columns || acol < 1 || size_t(acol) > columns->size()) return {};
  return (*columns)[size_t(acol - 1)].field;
}
