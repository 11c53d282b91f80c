#pragma once
// The sheets of one workbook, in workbook order, with the position of the active one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xlsx/sheet.h"

namespace VEKXlsx {

class TVEKXlsxStorage {
 public:
  // Owned; removing a sheet from the list frees it.
  std::vector<std::unique_ptr<TVEKXlsxSheet>> Sheets;
  int32_t SheetIndex = -1;  // -1: none

  // Appends a new sheet; SheetIndex is not moved.
  TVEKXlsxSheet* AddSheet(const std::string& AName);
  int32_t Count() const { return static_cast<int32_t>(Sheets.size()); }
};

}  // namespace VEKXlsx
