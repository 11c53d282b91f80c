#pragma once
// Writes the sheets of a storage as the smallest complete xlsx package: content types,
// relationships, workbook, styles, shared strings and one worksheet part per sheet.
#include <functional>
#include <string>
#include <string_view>

namespace VEKXlsx {

class TVEKXlsxStorage;

// Adds a sheet "Sheet1" to a storage without sheets. The package is built in memory and
// replaces the file only when complete; any failure raises and leaves an existing file
// as it was.
void SaveXlsx(TVEKXlsxStorage& AStorage, const std::string& AFileName);

// Whether a cell text is written as a number: it converts ("," read as ".") and survives
// as one in other programs (at most 15 significant digits, no leading zero before a digit).
bool IsNumericText(std::string_view AText);

// Test seam: called when the sheets are built ("sheets") and when the package is ("package");
// it may raise.
void SetXlsxSaveFaultForTest(std::function<void(std::string_view stage)> AFault);

}  // namespace VEKXlsx
