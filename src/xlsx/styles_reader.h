#pragma once
// The styles part of a workbook read by substring search: fonts, fills, borders and cell
// formats, each list indexed from 0 in element order, and the look of one cell format
// applied to a cell.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/geometry.h"
#include "page/model/value_types.h"
#include "xlsx/cell.h"

namespace VEKXlsx {

struct TVEKXlsxFontDef {
  std::string Name = "Calibri";
  float Size = 11;
  bool Bold = false, Italic = false, Underline = false;
  TAlphaColor Color = 0xFF000000;
};

struct TVEKXlsxFillDef {
  TAlphaColor Color = 0;  // 0: no fill
};

struct TVEKXlsxBorderDef {
  TVEKBorder Border;
};

struct TVEKXlsxXfDef {
  int32_t FontId = 0, FillId = 0, BorderId = 0, NumFmtId = 0;
  TVEKDomLayout Align = xdl_topLeft;
  bool ApplyFont = false, ApplyFill = false, ApplyBorder = false, ApplyAlignment = false;
};

struct TVEKXlsxStyleContext {
  std::map<int32_t, std::string> NumFmts;  // the workbook's own format codes by id
  std::vector<TVEKXlsxFontDef> Fonts;
  std::vector<TVEKXlsxFillDef> Fills;
  std::vector<TVEKXlsxBorderDef> Borders;
  std::vector<TVEKXlsxXfDef> Xfs;
};

// Malformed text never raises; a list holding more than kMaxStyleElements elements does,
// since no real workbook comes near it.
TVEKXlsxStyleContext ParseStyles(std::string_view AText);
// The colour of the element AText begins with: an 8-digit rgb (its alpha counts), a
// 6-digit rgb (opaque), an indexed palette entry, else opaque black. AReadable tells
// whether rgb or indexed gave it.
TAlphaColor ParseColor(std::string_view AText, bool* AReadable = nullptr);
// The format code of a number format id: the workbook's own, else a built-in one ("" for General
// and ids unknown).
std::string NumFmtCode(const TVEKXlsxStyleContext& AContext, int32_t AId);
// Whether a format code shows a number with thousands separators and fixed decimals, as an
// amount ("#,##0.00", "#,##0", "#,##0.00;[Red]-#,##0.00", "¥#,##0.00"), and how many decimals.
bool IsAmountFormat(std::string_view ACode, uint8_t& ADecimals);
// Format AStyle's font, fill, border and alignment, and its number format. Font, fill and border
// apply unless their flag is "0" or "false" (an absent flag applies them); alignment applies
// with its flag or an <alignment> child.
void ApplyCellXf(const TVEKXlsxStyleContext& AContext, int32_t AStyle, TVEKXlsxCell& ACell);
// The elements "<" + ATag (any letter case) of AText, as views into it.
std::vector<std::string_view> SplitElements(std::string_view AText, std::string_view ATag);

}  // namespace VEKXlsx
