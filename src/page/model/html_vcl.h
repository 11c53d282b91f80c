#pragma once
// THtmlVcl: one hit region of the drawn surface (a value record), and the two
// queueing steps on repaint lists that the draw cache and the grids call.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/vek_array.h"
#include "page/model/dom.h"
#include "page/model/value_types.h"

enum THtmlVclClassify : uint8_t {
  hvc_none, hvc_dom, hvc_picker_box, hvc_input_ico_item, hvc_input_ico_button, hvc_input_picker_scroller,
  hvc_input_datetime_pickerbox, hvc_input_datetime_button, hvc_input_datetime_day, hvc_input_datetime_year,
  hvc_input_datetime_month, hvc_alert, hvc_alert_button, hvc_list_pickerbox, hvc_list_item, hvc_list_item_check,
  hvc_list_item_excepand, hvc_list_scroller, hvc_combobox_ico_button, hvc_overflow_y_scroll_div,
  hvc_childpopbox_min, hvc_childpopbox_back, hvc_childpopbox_box, hvc_childpopbox_close_toprigt,
  hvc_childpopbox_max, hvc_excel_min, hvc_excel_position, hvc_excel, hvc_excel_vcl_min, hvc_excel_index,
  hvc_excel_ColWidthRowHeightChange, hvc_excel_cell, hvc_excel_cell_tree_excepand, hvc_excel_cell_checkbox,
  hvc_excel_cell_icotextbutton, hvc_excel_cell_userdimico, hvc_excel_vscroller, hvc_excel_hscroller,
  hvc_toptool, hvc_toptoolpopbox, hvc_toptoolpopboxItem, hvc_LayuiPage, hvc_LayuiPage_pageitem,
  hvc_excel_topEdit_cellscelect, hvc_excel_topEdit_celltext, hvc_excel_end, hvc_excel_max,
  hvc_list_item_button, hvc_overflow_x_scroll_div
};
static_assert(hvc_overflow_x_scroll_div == 48, "49 region kinds");
// The value's own name ("hvc_dom"); empty outside the enumeration.
std::string_view htmlVclClassifyName(THtmlVclClassify kind);

struct THtmlVcl;
using PTHtmlVcl = THtmlVcl*;

// Copies are independent, the polygon included. `childLinkEnd` is never copied.
struct THtmlVcl {
  std::string ID;
  THtmlVclClassify vclClassify = hvc_none;
  std::string bigClassify;
  TDomBase domBase;
  bool mouse_over_need_redraw = false;
  TDomMouseOverStaus mouse_over_status = dmos_none;
  float mouse_x = 0, mouse_y = 0;
  TPolygon hitPolygon;
  TDomStyleArea area;
  TDomStyleArea editarea;
  bool isEdit = false;
  std::array<std::string, 4> value{};
  std::string webname;
  PTHtmlVcl childLinkEnd = nullptr;

  THtmlVcl() = default;
  THtmlVcl(const THtmlVcl& v) { assigned(v); }
  THtmlVcl& operator=(const THtmlVcl& v) {
    if (this != &v) assigned(v);
    return *this;
  }
  void init() { *this = THtmlVcl(); }
  // Every field but childLinkEnd (nil); of the areas only left, top, width, height.
  void assigned(const THtmlVcl& v);
  // Field by field, contents compared; childLinkEnd ignored.
  bool operator==(const THtmlVcl& v) const;

  // Moves the region onto the surface of a transformed drawing: the outline becomes the
  // transformed polygon and the area its bounds (right and bottom untouched). The edit
  // area follows only when both its sides are positive. The identity changes nothing.
  void transformHit(const TMatrix& matrix);
  // Edges count as inside; a polygon, when there is one, must hold the point too.
  bool containsPoint(float x, float y) const;
  std::string asString() const;
  // The region's element from the published snapshot (reduced copy); a cleared
  // element when the region has no id or the element is gone.
  TDom selfDom() const;
  bool domIsNull() const { return domBase.ID.empty(); }
  bool domIsNotNull() const { return !domBase.ID.empty(); }
  // value[i] := v[i]; entries beyond the end of v empty the value.
  void setValue(const std::vector<std::string>& v);
  // Thumb regions of scroll bars (values: scroll, largest scroll, movable length, "1").
  bool isVerticalScrollerVcl() const;
  bool isHorizontalScrollerVcl() const;
  void setVclScrollerValues(float scroll, float maxScroll, float movable);
};

// Replaces the first listed region with the same ID, or appends the region.
void addOrSetValueForPaintVcl(TVekArray<THtmlVcl>& list, const THtmlVcl& vcl);
// Appends the cell (X column, Y row) unless it is listed; row or column below 1 adds nothing.
void addAffectedCell(TVekArray<TPosition>& list, int32_t row, int32_t col);

// A draw slot's grid cells to paint again. A fill marks every cell it writes, so the cells
// listed are also kept in a set, and addAffectedCell on this list answers "listed?" there in
// constant time. Clear empties both; a count other than the one the set was made for (cells
// added through the array's own calls) makes the set again from the list. The array's lock
// guards both.
class TAffectedCellList : public TVekArray<TPosition> {
 public:
  void Clear() {
    TVekGuard g(*this);
    TVekArray<TPosition>::Clear();
    FListed.clear();
    FListedCount = 0;
  }

 private:
  friend void addAffectedCell(TAffectedCellList& list, int32_t row, int32_t col);
  std::unordered_set<uint64_t> FListed;
  int32_t FListedCount = 0;
};
void addAffectedCell(TAffectedCellList& list, int32_t row, int32_t col);

extern template class TVekArray<THtmlVcl>;
extern template class TVekArray<TPosition>;
extern template class TVekArray<PTCssClass>;
