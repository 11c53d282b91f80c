#pragma once
// Reads an xlsx package into the sheets of a storage: sheet names and order, shared
// strings, styles and every worksheet (panes, sizes, cells, formulas, merged areas). A
// reader of a subset by substring search, exact on real files and bounded on hostile ones.
#include <string>

#include "xlsx/cell.h"

namespace VEKXlsx {

class TVEKXlsxStorage;

// Empties the storage's sheets first. False, without a message, for no file, no zip
// package, no workbook part, no "<sheets>" or no sheet; true when a sheet was added.
// Damaged part data and the read limits raise; the sheets read so far then stay.
// Cells covered by a merged area are emptied after each sheet, unless AKeepCoveredCells: a
// reader that takes the merged areas over as they are keeps every cell's value.
bool LoadXlsx(TVEKXlsxStorage& AStorage, const std::string& AFileName, const TVEKXlsxLoadProgressProc& AOnProgress,
              bool AKeepCoveredCells = false);

}  // namespace VEKXlsx
