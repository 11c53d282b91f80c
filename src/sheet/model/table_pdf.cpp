// PDF of the current sheet: A4 landscape pages, the fixed rows repeated at the top of each,
// every cell drawn with its fill, borders and stored value.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "page/model/date_format.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_output_path.h"
#include "report/formula/cell_formula.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/utf.h"
#include "sheet/model/sheet_table.h"

namespace {
constexpr const char* kPdfChannel = "pdf调试";

TIntegerArea areaOf(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TIntegerArea a;
  a.enable = true;
  a.left = left, a.top = top, a.right = right, a.bottom = bottom;
  return a;
}

void strokeSide(TVEKPdfCanvas& canvas, const TVEKBorderStyle& side, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t inwardX, int32_t inwardY) {
  if (side.Width <= 0) return;
  canvas.Stroke().SetColor(side.Color);
  canvas.Stroke().SetThickness(side.Width);
  if (side.StrokeDash != xsdDouble) return canvas.DrawLine(x1, y1, x2, y2, 1);
  // Two lines: one pixel inside the edge, the second a gap further in. Dashes print solid.
  const int32_t gap = static_cast<int32_t>(std::nearbyint(doubleBorderGap(side.Width)));
  canvas.DrawLine(x1 + inwardX, y1 + inwardY, x2 + inwardX, y2 + inwardY, 1);
  canvas.DrawLine(x1 + inwardX * (1 + gap), y1 + inwardY * (1 + gap), x2 + inwardX * (1 + gap),
                  y2 + inwardY * (1 + gap), 1);
}

// A money cell prints in the grid's money form: a scaled cell holds cents, and its bare value
// would print a hundred times the amount the user sees.
std::string printedValue(const TCell& cell, TAlphaColor& colour) {
  if (cell.datatype != dt_money || cell.FValue.empty() || cellTextIsFormula(cell.FValue)) return cell.FValue;
  return CellMoneyText(cell.FValue, cell.decimal_places, cell.getOnOff(kCellBigNumber), cell.zero_style,
                       cell.getOnOff(kCellNegativeFormat), cell.negative_color, colour);
}

void drawCellToPdf(TVEKPdfCanvas& canvas, const TCell& cell, const TIntegerArea& rect) {
  WriteLog("绘制 Row=" + std::to_string(cell.row) + "  Col=" + std::to_string(cell.col) + "  " + rect.asString(),
           kPdfChannel, 2);
  if (cell.backGroundColor != 0) {
    canvas.Fill().SetColor(cell.backGroundColor);
    canvas.FillRect(rect, 1);
  }
  const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  strokeSide(canvas, cell.border.left, l, t, l, b, 1, 0);
  strokeSide(canvas, cell.border.top, l, t, r, t, 0, 1);
  strokeSide(canvas, cell.border.right, r, t, r, b, -1, 0);
  strokeSide(canvas, cell.border.bottom, l, b, r, b, 0, -1);
  TAlphaColor colour = cell.fontColor;
  const std::string value = printedValue(cell, colour);
  if (value.empty()) return;
  canvas.SetFont(ft_name, cell.fontName);
  canvas.SetFont(ft_size, double(cell.fontSize));
  canvas.SetFont(ft_bold, cell.getOnOff(kCellBold));
  canvas.SetFont(ft_italic, cell.getOnOff(kCellItalic));
  canvas.SetFont(ft_underline, cell.getOnOff(kCellUnderline));
  canvas.SetFont(ft_strikeout, cell.getOnOff(kCellStrikeOut));
  canvas.SetFont(colour);
  TVEKPdfTextOptions options = TVEKPdfTextOptions::Default();
  options.WordWrap = true;
  options.Layout = static_cast<TVEKDomLayout>(cell.textAlign);
  options.Overflow = xtoClip;
  options.FirstLineIndent = false;
  const bool rightAligned = cell.textAlign == dl_right || cell.textAlign == dl_topRight || cell.textAlign == dl_bottomRight;
  canvas.FillText(areaOf(l + 5, t + 5, r - (rightAligned ? 9 : 5), b - 5), value, options, 1);
}
}  // namespace

TExcelTaleSheetBase TExcelTable::curSheetBase() const {
  TExcelTaleSheetBase base;
  if (const TExcelTaleSheet* s = cur()) base.assigned(s->base);
  return base;
}

std::string TExcelTable::toPdf(const std::string& pathfilename) { return toPdf(pathfilename, curSheetBase()); }

std::string TExcelTable::toPdf(const std::string& pathfilename, const TExcelTaleSheetBase& sizes) {
  std::string file;
  if (const std::string err = pdfOutputFileName(pathfilename, file); !err.empty()) return err;

  TVEKPdfCanvas canvas(pkA4, poLandscape, 0, 0);
  const TIntegerArea content = canvas.MainContentRect();
  const int32_t rows = sizes.rowCount(), cols = sizes.colCount();
  const int32_t fixedRows = std::clamp(sizes.FFixedRowsCount, 0, rows);
  const auto drawRow = [&](int32_t r, int32_t y) {
    const int32_t h = sizes.FRowHeight[size_t(r) - 1];
    int32_t x = content.left;
    for (int32_t c = 1; c <= cols; ++c) {
      const int32_t w = sizes.FColWidth[size_t(c) - 1];
      const TCell cell = getCellFromSnapshot(r, c);
      if (cell.row > 0 && cell.col != 0) {
        if (cell.mergeStatus == 0)
          drawCellToPdf(canvas, cell, areaOf(x, y, x + w, y + h));
        else if (cell.mergeStatus == 1)
          drawCellToPdf(canvas, cell, areaOf(x, y, x + cell.mergeWidth, y + cell.mergeHeight));
      }
      x += w;
    }
    return h;
  };
  int32_t y = content.top;
  bool pageStarted = false;
  for (int32_t r = fixedRows + 1; r <= rows; ++r) {
    if (!pageStarted) {
      for (int32_t f = 1; f <= fixedRows; ++f) y += drawRow(f, y);
      pageStarted = true;
    }
    // A row crossing the bottom stays on the page where it starts.
    y += drawRow(r, y);
    if (y > content.bottom && r < rows) {
      canvas.AddPage();
      y = content.top;
      pageStarted = false;
    }
  }
  try {
    canvas.SaveToFile(file, xrmFullPage, 150);
  } catch (const std::exception& e) {
    WriteLog("toPdf 保存失败 file=" + file + " err=" + e.what(), kPdfChannel, 2);
    return e.what();
  }
  return {};
}
