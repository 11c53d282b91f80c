#pragma once
// A loaded workbook's current sheet as the spreadsheet's data table reads it. Nothing in the
// program assigns LoadedWorkbook, so the accessors answer as for an empty workbook; whoever
// assigns it owns the workbook and keeps it alive while it is assigned.
#include <cstdint>
#include <string>
#include <vector>

#include "import/excel_file_cash_data.h"

struct TEFC_LoadedWorkbook {
  std::vector<TEFC_Sheel> sheels;
  int32_t curSheet = -1;  // negative for none
};

extern TEFC_LoadedWorkbook* LoadedWorkbook;

int32_t LoadedSheetRowCount();
int32_t LoadedSheetColCount();
// 1-based; the empty text outside the sheet or past a short row.
std::string LoadedSheetCellText(int32_t row, int32_t col);

struct TLoadedSheetHooks;
// The three accessors as the data table's hook entries.
TLoadedSheetHooks LoadedSheetAccessors();
