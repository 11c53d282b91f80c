/*
 * Answers row count, column count and cell text for the current sheet of whatever workbook the
 * global pointer holds. Each accessor finds the sheet afresh, so a changed pointer or curSheet
 * shows at the next call; with no sheet they give 0 or empty text.
 */
#include "import/loaded_workbook.h"

#include "sheet/datatable/layui_source.h"

TEFC_LoadedWorkbook* LoadedWorkbook = nullptr;

namespace {

const TEFC_Sheel* CurrentSheet() {
  const TEFC_LoadedWorkbook* book = LoadedWorkbook;
  if (!book || book->curSheet < 0 || size_t(book->curSheet) >= book->sheels.size()) return nullptr;
  return &book->sheels[size_t(book->curSheet)];
}

}  // namespace

int32_t LoadedSheetRowCount() {
  const TEFC_Sheel* s = CurrentSheet();
  return s ? s->rows : 0;
}

int32_t LoadedSheetColCount() {
  const TEFC_Sheel* s = CurrentSheet();
  return s ? s->cols : 0;
}

std::string LoadedSheetCellText(int32_t row, int32_t col) {
  const TEFC_Sheel* s = CurrentSheet();
  if (!s || row < 1 || row > s->rows || col < 1 || col > s->cols) return {};
  // A row within s->rows can still lack an entry in rowArr.
  if (size_t(row) > s->rowArr.size()) return {};
  const std::vector<TEFC_Cell>& cells = s->rowArr[size_t(row) - 1];
  if (size_t(col) > cells.size()) return {};
  return cells[size_t(col) - 1].text;
}

TLoadedSheetHooks LoadedSheetAccessors() {
  return TLoadedSheetHooks{LoadedSheetRowCount, LoadedSheetColCount, LoadedSheetCellText};
}
