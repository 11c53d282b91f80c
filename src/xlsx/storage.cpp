/*
 * Grows the workbook's sheet list and lends out the new sheet.
 */
#include "xlsx/storage.h"

namespace VEKXlsx {

TVEKXlsxSheet* TVEKXlsxStorage::AddSheet(const std::string& AName) {
  Sheets.push_back(std::make_unique<TVEKXlsxSheet>(AName));
  return Sheets.back().get();
}

}  // namespace VEKXlsx
