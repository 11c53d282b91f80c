#pragma once
// The worksheet cell record and the small records of the sheet model.
#include <cstdint>
#include <functional>
#include <string>

#include "page/model/geometry.h"
#include "page/model/value_types.h"

namespace VEKXlsx {

// A tag stored and handed back; nothing in the workbook model interprets it.
enum TVEKXlsxDataType : uint8_t {
  xdt_text, xdt____checkbegin, xdt_datetime, xdt_date, xdt_month, xdt_time, xdt_Integer, xdt_float,
  xdt_check, xdt_combobox, xdt_color, xdt_ico, xdt_picture, xdt_file, xdt_onoff, xdt_password,
  xdt_money, xdt____max
};

// A value record: reads hand out copies, writes store copies. Default construction is the
// zeroed record, which is empty (no cell); Init gives a cell with every default. A sheet
// keeps the fields outside position, value, formula and flag as the cell's look
// (TVEKXlsxCellLooks): a field added here is compared and hashed there too.
struct TVEKXlsxCell {
  int32_t Row = 0;
  int32_t Col = 0;
  TVEKXlsxDataType DataType = xdt_text;
  float FontSize = 0;
  std::string FontName;
  bool FontBold = false;
  bool FontItalic = false;
  TAlphaColor FontColor = 0;
  TAlphaColor BackgroundColor = 0;  // 0: no fill
  TVEKDomLayout TextAlign = xdl_left;
  TVEKBorder Border;
  std::string Value;         // for a calculated formula its result
  std::string FunctionText;  // with or without a leading "="
  std::string DataFormat;
  TAlphaColor NegativeColor = 0;
  uint8_t DecimalPlaces = 0;
  std::string CurrencySymbol;
  uint8_t ZeroStyle = 0;
  bool Calculated = false;  // the formula's result in Value is current

  void Init(int32_t ARow, int32_t ACol);
  bool IsEmpty() const { return Row <= 0 || Col <= 0; }
};

// What formulas read of a stored cell, without its look; valid during the visit only.
struct TVEKXlsxCellText {
  int32_t Row;
  int32_t Col;
  const std::string& Value;
  const std::string& FunctionText;
  bool Calculated;
};

struct TVEKXlsxRowHeightItem {
  int32_t Row = 0;
  float Height = 0;  // points
};

struct TVEKXlsxColWidthItem {
  int32_t Col = 0;
  float Width = 0;  // characters of the widest digit
};

// Sees one cell; what it changes is written back.
using TVEKXlsxCellProc = std::function<void(TVEKXlsxCell&)>;
// Load progress: stage key, current and total counts, message. May be empty.
using TVEKXlsxLoadProgressProc =
    std::function<void(const std::string& stage, int32_t current, int32_t total, const std::string& message)>;

}  // namespace VEKXlsx
