/*
 * Maps enumeration values to and from their names and groups input types by how they are edited.
 * The name tables are indexed by the enumerators' numeric values, so a change to either
 * enumeration has to be made in its table at the same position.
 */
#include "page/model/common_enum.h"

#include "runtime/strings.h"

bool InputDataTypeFromWord(std::string_view word, TInputDataType& type) {
  // The empty name holds dt____checkbegin's place and is skipped below, so the marker cannot be
  // matched.
  static const char* const names[] = {"dt_text",    "",         "dt_datetime", "dt_date",     "dt_month",
                                      "dt_time",    "dt_Integer", "dt_float",  "dt_check",    "dt_combobox",
                                      "dt_color",   "dt_ico",   "dt_picture",  "dt_file",     "dt_onoff",
                                      "dt_password", "dt_money"};
  const std::string name = "dt_" + std::string(word);
  // type is left as it was when nothing matches.
  for (int i = 0; i < dt____max; ++i)
    if (names[i][0] && asciiSameText(name, names[i])) {
      type = static_cast<TInputDataType>(i);
      return true;
    }
  return false;
}

std::string StyleAccountStatusText(TStyleAccountStatuss statuss) {
  static const char* const names[29] = {
      "esas_Min", "esas_dom_load", "esas_alertShowHide", "esas_pickerShowHide", "esas_size", "esas_toolBarSize",
      "esas_toolBarIcoChange", "esas_topEditBarShowHide", "esas_topEditChange", "esas_indexShowHide",
      "esas_indexTopLeft", "esas_indexTop", "esas_indexLeft", "esas_rowsChange", "esas_colsChange",
      "esas_FixedRowsChange", "esas_FixedColsChange", "esas_FixedRowHeightChange", "esas_FixedColWidthChange",
      "esas_scroolX", "esas_scroolY", "esas_cellTopLeft", "esas_cellTop", "esas_cellLeft", "esas_cellBottomRight",
      "esas_sheetNameShowHide", "esas_pagelimitChange", "esas_pagePickerShowHide", "esas_Max"};
  std::string text;
  // Runs up to and including esas_Max, hence 29 names. For 0x12 bits 1 and 4 are set, giving
  // "esas_dom_load,esas_size".
  for (int i = 0; i <= esas_Max; ++i) {
    if (!(statuss & (TStyleAccountStatuss(1) << i))) continue;
    if (!text.empty()) text += ',';
    text += names[i];
  }
  return text;
}

bool isDateDataType(TInputDataType type) {
  return type == dt_datetime || type == dt_date || type == dt_month || type == dt_time;
}

bool isPickerDataType(TInputDataType type) {
  return isDateDataType(type) || type == dt_combobox || type == dt_color || type == dt_ico;
}
