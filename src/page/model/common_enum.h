#pragma once
// Small enumerations and procedure types shared by the page model, its commands and states.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum TOverStatus : uint8_t { os_defaultOver, os_postOver, os_serverRunOver };

// Data type of an input element, grid cell or data-table column. dt____checkbegin and
// dt____max are markers, not data types.
enum TInputDataType : uint8_t {
  dt_text, dt____checkbegin, dt_datetime, dt_date, dt_month, dt_time, dt_Integer, dt_float, dt_check,
  dt_combobox, dt_color, dt_ico, dt_picture, dt_file, dt_onoff, dt_password, dt_money, dt____max
};
static_assert(dt____max == 17, "18 data types");
// The data type named "dt_" + word (ASCII case ignored); false for a name that names none
// and for the two markers.
bool InputDataTypeFromWord(std::string_view word, TInputDataType& type);
// Date and time inputs: dt_datetime, dt_date, dt_month, dt_time.
bool isDateDataType(TInputDataType type);
// Inputs edited through a drawn picker: the date and time types, combobox, colour and icon.
bool isPickerDataType(TInputDataType type);

// Hover transition of a hit region.
enum TDomMouseOverStaus : uint8_t { dmos_none, dmos_mouse_in, dmos_mouse_out };

// What the page's drawn picker shows.
enum TPickerPaintInfoType : uint8_t { ppit_ico, ppit_datetime, ppit_combobox, ppit_layui_page, ppit_layui_limit };

// A region of a grid or page whose layout must be recomputed.
enum TStyleAccountStatus : uint8_t {
  esas_Min, esas_dom_load, esas_alertShowHide, esas_pickerShowHide, esas_size, esas_toolBarSize,
  esas_toolBarIcoChange, esas_topEditBarShowHide, esas_topEditChange, esas_indexShowHide, esas_indexTopLeft,
  esas_indexTop, esas_indexLeft, esas_rowsChange, esas_colsChange, esas_FixedRowsChange, esas_FixedColsChange,
  esas_FixedRowHeightChange, esas_FixedColWidthChange, esas_scroolX, esas_scroolY, esas_cellTopLeft,
  esas_cellTop, esas_cellLeft, esas_cellBottomRight, esas_sheetNameShowHide, esas_pagelimitChange,
  esas_pagePickerShowHide, esas_Max
};
static_assert(esas_Max == 28, "29 account statuses");

// Set of TStyleAccountStatus: bit n for value n.
using TStyleAccountStatuss = uint32_t;
constexpr TStyleAccountStatuss StatusBit(TStyleAccountStatus s) { return TStyleAccountStatuss(1) << s; }
// Member names in ascending order joined by ","; bits 29 to 31 are ignored.
std::string StyleAccountStatusText(TStyleAccountStatuss statuss);

enum TScrollerStatus : uint8_t { ss_autohide, ss_Normal };

using TDefaultCallBack1str = std::function<void(const std::string&)>;
using TDefaultReferenceProcedure = std::function<void()>;
