// PDF of the current sheet: A4 landscape pages, the fixed rows repeated at the top of each,
// every cell drawn with its fill, borders and stored value.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "page/model/date_format.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_heading.h"
#include "pdf/pdf_output_path.h"
#include "report/formula/cell_formula.h"
#include "runtime/datetime.h"
#include "runtime/file_failure.h"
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

// The inward pair is a unit step from the edge into the cell, so one routine serves all four
// sides. For a double left side at x = 100 with step (1, 0) and a gap of 3, the lines run at x =
// 101 and x = 104. Other styles run on the edge itself.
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
  // Returned as stored, these values leave colour untouched, so the text keeps the font colour the
  // caller put there.
  if (cell.datatype != dt_money || cell.FValue.empty() || cellTextIsFormula(cell.FValue)) return cell.FValue;
  return CellMoneyText(cell.FValue, cell.decimal_places, cell.getOnOff(kCellBigNumber), cell.zero_style,
                       cell.getOnOff(kCellNegativeFormat), cell.negative_color, colour);
}

// Paints in layers: fill, then borders, then text, so the fill cannot cover a border or the value.
void drawCellToPdf(TVEKPdfCanvas& canvas, const TCell& cell, const TIntegerArea& rect) {
  WriteLog("绘制 Row=" + std::to_string(cell.row) + "  Col=" + std::to_string(cell.col) + "  " + rect.asString(),
           kPdfChannel, 2);
  // Colour 0 means no fill, and whatever is already on the page stays visible.
  if (cell.backGroundColor != 0) {
    canvas.Fill().SetColor(cell.backGroundColor);
    canvas.FillRect(rect, 1);
  }
  const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  // The last two arguments point into the cell: right for the left side, down for the top, left
  // for the right side, up for the bottom. A wrong sign would put double lines in the neighbouring
  // cell.
  strokeSide(canvas, cell.border.left, l, t, l, b, 1, 0);
  strokeSide(canvas, cell.border.top, l, t, r, t, 0, 1);
  strokeSide(canvas, cell.border.right, r, t, r, b, -1, 0);
  strokeSide(canvas, cell.border.bottom, l, b, r, b, 0, -1);
  // The cell is const, so a copy of its font colour goes by reference through printedValue, and
  // the text is drawn in whatever colour comes back.
  TAlphaColor colour = cell.fontColor;
  const std::string value = printedValue(cell, colour);
  // Tested only after fill and borders, so an empty cell still shows both.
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
  // The cast goes by number: the cell's alignment values must keep matching those of
  // TVEKDomLayout.
  options.Layout = static_cast<TVEKDomLayout>(cell.textAlign);
  options.Overflow = xtoClip;
  options.FirstLineIndent = false;
  // Right-aligned text stops 9 short of the edge instead of 5. In a cell from 100 to 180 it ends
  // at 171, other text at 175.
  const bool rightAligned = cell.textAlign == dl_right || cell.textAlign == dl_topRight || cell.textAlign == dl_bottomRight;
  canvas.FillText(areaOf(l + 5, t + 5, r - (rightAligned ? 9 : 5), b - 5), value, options, 1);
}
}  // namespace

// Hands out a copy, so a caller can change sizes for printing without touching the sheet. With no
// current sheet it is a default base.
TExcelTaleSheetBase TExcelTable::curSheetBase() const {
  TExcelTaleSheetBase base;
  if (const TExcelTaleSheet* s = cur()) base.assigned(s->base);
  return base;
}

std::string TExcelTable::toPdf(const std::string& pathfilename) { return toPdf(pathfilename, curSheetBase()); }

// Returns an empty string on success, otherwise a message. Row and column sizes come from the
// argument, cell contents from getCellFromSnapshot. Pages are laid out first, then drawn, then
// saved.
std::string TExcelTable::toPdf(const std::string& pathfilename, const TExcelTaleSheetBase& sizes,
                               const TTablePdfHeading& heading) {
  std::string file;
  if (const std::string err = pdfOutputFileName(pathfilename, file); !err.empty()) return err;

  const int32_t rows = sizes.rowCount(), cols = sizes.colCount();
  int32_t tableWidth = 0;
  for (int32_t c = 1; c <= cols; ++c) tableWidth += sizes.FColWidth[size_t(c) - 1];
  // A statement prints upright when its columns fit across the page.
  const bool titled = !heading.title.empty();
  TVEKPdfOrientation orientation = poLandscape;
  if (titled) {
    // This canvas is never drawn on; it only tells how wide the content of an upright page is.
    TVEKPdfCanvas probe(pkA4, poPortrait, 0, 0);
    const TIntegerArea upright = probe.MainContentRect();
    if (tableWidth <= upright.right - upright.left) orientation = poPortrait;
  }
  TVEKPdfCanvas canvas(pkA4, orientation, 0, 0);
  const TIntegerArea content = canvas.MainContentRect();
  // The header rows repeat on every page: the fixed rows, or the first row of a titled table.
  int32_t fixedRows = std::clamp(sizes.FFixedRowsCount, 0, rows);
  // A titled table with a single row keeps it as a body row.
  if (fixedRows == 0 && titled && rows > 1) fixedRows = 1;
  const int32_t headingHeight = titled ? 60 : 0, footerHeight = titled ? 20 : 0;
  const auto rowHeight = [&](int32_t r) { return sizes.FRowHeight[size_t(r) - 1]; };
  int32_t fixedHeight = 0;
  for (int32_t f = 1; f <= fixedRows; ++f) fixedHeight += rowHeight(f);
  // Rows per page first, so every page can say how many there are. A row that does not fit
  // starts the next page; a page takes at least one.
  const int32_t room = content.bottom - content.top - headingHeight - footerHeight - fixedHeight;
  std::vector<std::pair<int32_t, int32_t>> pages;
  for (int32_t r = fixedRows + 1; r <= rows;) {
    // The first row is taken whatever its height, which keeps r moving; otherwise a row taller
    // than the room would loop forever. With a room of 100 and rows of 40, 40 and 40, two rows use
    // 80 and the third opens the next page.
    const int32_t first = r;
    int32_t used = 0;
    while (r <= rows && (r == first || used + rowHeight(r) <= room)) used += rowHeight(r++);
    pages.push_back({first, r - 1});
  }
  // With no body rows the range is made empty, for example {3, 2} after two fixed rows. One page
  // still comes out, with the heading and the fixed rows.
  if (pages.empty()) pages.push_back({fixedRows + 1, fixedRows});

  // Draws row r with its top at y and returns the height, which the callers add to y.
  const auto drawRow = [&](int32_t r, int32_t y) {
    const int32_t h = rowHeight(r);
    int32_t x = content.left;
    for (int32_t c = 1; c <= cols; ++c) {
      const int32_t w = sizes.FColWidth[size_t(c) - 1];
      const TCell cell = getCellFromSnapshot(r, c);
      if (cell.row > 0 && cell.col != 0) {
        // A plain cell takes its own row and column size, a cell of status 1 the merged size
        // stored in it. Other statuses draw nothing.
        if (cell.mergeStatus == 0)
          drawCellToPdf(canvas, cell, areaOf(x, y, x + w, y + h));
        else if (cell.mergeStatus == 1)
          drawCellToPdf(canvas, cell, areaOf(x, y, x + cell.mergeWidth, y + cell.mergeHeight));
      }
      // x advances for skipped cells too, or the columns after them would shift left.
      x += w;
    }
    return h;
  };
  // The heading and page number span the table, not the page, but never go past the content area.
  const int32_t right = titled ? std::min(content.right, content.left + std::max(tableWidth, 1)) : content.right;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) canvas.AddPage();
    int32_t y = content.top;
    if (titled) {
      // The heading is 54 high inside the 60 reserved, which leaves 6 above the first row.
      drawPdfSheetHeading(canvas, areaOf(content.left, y, right, y + 54), heading, {"宋体", 18, 10});
      y += headingHeight;
    }
    for (int32_t f = 1; f <= fixedRows; ++f) y += drawRow(f, y);
    for (int32_t r = pages[p].first; r <= pages[p].second; ++r) y += drawRow(r, y);
    if (titled) drawPdfPageNumber(canvas, areaOf(content.left, content.top, right, content.bottom), int32_t(p + 1),
                                  int32_t(pages.size()));
  }
  try {
    canvas.SaveToFile(file, xrmFullPage, 150);
  } catch (const EVEKPdfError& e) {
    WriteLog("toPdf 保存失败 file=" + file + " err=" + e.what(), kPdfChannel, 2);
    // A nonzero code is turned into a reason naming the cause for this file; code 0 gets the
    // general text.
    return e.ErrorCode() != 0 ? fileWriteFailureReason(e.ErrorCode(), file) : "生成PDF时出错";
  } catch (const std::exception& e) {
    WriteLog("toPdf 保存失败 file=" + file + " err=" + e.what(), kPdfChannel, 2);
    return "生成PDF时出错";
  }
  return {};
}
