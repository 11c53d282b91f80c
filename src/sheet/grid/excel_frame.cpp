// What the frame around the cells shows: the scroll thumbs, when the bars show, where the
// resize guide runs, and the texts of the top edit bar.
#include <algorithm>

#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "sheet/grid/excel.h"

// The thumb takes the share of the track that the visible part has of the whole. With track 200,
// maxScroll 300 and pos 150 the length is 200 / 500 * 200 = 80, the travel 120 and the offset 60.
TExcel::TScrollThumb TExcel::scrollThumb(int32_t track, int32_t maxScroll, int32_t pos) {
  TScrollThumb t;
  if (track < 1 || maxScroll < 1) return t;
  t.length = RoundToInt32(double(track) / double(track + maxScroll) * double(track));
  // A long table would shrink the thumb to nothing, so it keeps 24 pixels, but never more than the
  // track: a track of 20 gives length 20 and travel 0.
  t.length = std::min(std::max(t.length, 24), track);
  t.travel = track - t.length;
  t.offset = RoundToInt32(double(pos) / double(maxScroll) * double(t.travel));
  return t;
}

bool TExcel::scrollBarsActive(const THtmlVcl& over, const THtmlVcl& down, bool dragActive,
                              const std::string& dragDomID) {
  return over.domBase.ID == FDomID || down.domBase.ID == FDomID || (dragActive && asciiSameText(dragDomID, FDomID));
}

// `column` and `pos` are written just when the result is true; otherwise they keep the caller's
// values.
bool TExcel::resizeGuide(const THtmlVcl& down, const THtmlVcl& over, bool& column, float& pos) {
  if (down.ID.empty() || down.vclClassify != hvc_excel_ColWidthRowHeightChange || down.domBase.ID != FDomID)
    return false;
  // A strip of the same element id on another page is not ours.
  if (!down.webname.empty() && down.webname + "|" + FDomID != FDictKey) return false;
  // The guide moves by the distance dragged, not to the mouse: a strip at 100 pressed at 102 with
  // the mouse now at 130 gives 128. With nothing under the mouse it stays on the strip.
  const bool follow = !over.ID.empty();
  if (containsAnyText(down.ID, {"_excel_index_hs_", "_excel_edge_hs_"})) {
    column = true;
    pos = down.area.left + (follow ? over.mouse_x - down.mouse_x : 0);
    return true;
  }
  if (containsAnyText(down.ID, {"_excel_index_vs_", "_excel_edge_vs_"})) {
    column = false;
    pos = down.area.top + (follow ? over.mouse_y - down.mouse_y : 0);
    return true;
  }
  return false;
}

std::string TExcel::topEditCellName() {
  const TIntegerArea a = selectArea();
  if (!a.enable) return "";
  std::string name = ExcelColName(a.left) + std::to_string(a.top);
  if (a.left != a.right || a.top != a.bottom) name += ":" + ExcelColName(a.right) + std::to_string(a.bottom);
  return name;
}

// A selection of several cells has a text only when it is one merged cell. The selection counts
// from 1 and getCellInMain from 0, hence the - 1. A function takes precedence over the value.
std::string TExcel::topEditCellText() {
  TLock g(*this);
  const TIntegerArea a = selectArea();
  if (!a.enable) return "";
  if ((a.left != a.right || a.top != a.bottom) && !selectAreaIsMergeCell()) return "";
  const TCell* cell = FGrid.getCellInMain(a.top - 1, a.left - 1, false);
  if (!cell) return "";
  return cell->FFunction.empty() ? cell->FValue : cell->FFunction;
}
