/*
 * Keeps the record of one region of the surface and answers whether a point hits it. A region
 * starts as an upright rectangle; transformHit turns it into a polygon plus its bounds when the
 * drawing is transformed, and containsPoint tests against both. Scroll values travel as text in
 * the value slots, written by setVclScrollerValues and checked in part by isVerticalScrollerVcl.
 * The free functions at the end add to repaint lists after looking for an entry already there.
 */
#include "page/model/html_vcl.h"

#include <iterator>

#include "page/model/css_transform.h"
#include "page/model/dom_tree.h"
#include "page/model/style_value.h"

// These array templates are instantiated here once; the header's extern declarations keep other
// sources from doing so again.
template class TVekArray<THtmlVcl>;
template class TVekArray<TPosition>;
template class TVekArray<PTCssClass>;

void THtmlVcl::assigned(const THtmlVcl& v) {
  ID = v.ID;
  vclClassify = v.vclClassify;
  bigClassify = v.bigClassify;
  domBase = v.domBase;
  mouse_over_need_redraw = v.mouse_over_need_redraw;
  mouse_over_status = v.mouse_over_status;
  mouse_x = v.mouse_x;
  mouse_y = v.mouse_y;
  hitPolygon = v.hitPolygon;
  // Both areas are reset before the partial copy, so a right or bottom left over from this
  // object's earlier content does not survive.
  area = TDomStyleArea();
  area.assigned(v.area);
  editarea = TDomStyleArea();
  editarea.assigned(v.editarea);
  isEdit = v.isEdit;
  value = v.value;
  webname = v.webname;
  childLinkEnd = nullptr;
}

namespace {
bool sameArea(const TDomStyleArea& a, const TDomStyleArea& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
         a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

bool THtmlVcl::operator==(const THtmlVcl& v) const {
  return ID == v.ID && vclClassify == v.vclClassify && bigClassify == v.bigClassify && domBase == v.domBase &&
         mouse_over_need_redraw == v.mouse_over_need_redraw && mouse_over_status == v.mouse_over_status &&
         mouse_x == v.mouse_x && mouse_y == v.mouse_y && hitPolygon == v.hitPolygon && sameArea(area, v.area) &&
         sameArea(editarea, v.editarea) && isEdit == v.isEdit && value == v.value && webname == v.webname;
}

void THtmlVcl::transformHit(const TMatrix& matrix) {
  // Leaving the polygon empty here keeps containsPoint on the plain rectangle test.
  if (MatrixIsIdentity(matrix)) return;
  // The rectangle's corners are taken only when there is no polygon yet; a second call transforms
  // the polygon already there, so successive matrices add up without the looser bounds feeding
  // back into the shape.
  if (hitPolygon.empty())
    hitPolygon = {{area.left, area.top},
                  {area.left + area.width, area.top},
                  {area.left + area.width, area.top + area.height},
                  {area.left, area.top + area.height}};
  // For a 10 by 20 area at the origin and a quarter turn, the corners become (0,0), (0,10),
  // (-20,10) and (-20,0), so the bounds start at (-20,0) and are 20 wide and 10 high.
  for (TPointF& p : hitPolygon) p = matrix.Apply(p);
  const TRectF bounds = PolygonBounds(hitPolygon);
  area.left = bounds.Left;
  area.top = bounds.Top;
  area.width = bounds.Width();
  area.height = bounds.Height();
  if (editarea.width > 0 && editarea.height > 0) {
    const TRectF e = TransformRect(editarea.asRectF(), matrix);
    editarea.left = e.Left;
    editarea.top = e.Top;
    editarea.width = e.Width();
    editarea.height = e.Height();
  }
}

bool THtmlVcl::containsPoint(float x, float y) const {
  // The bounds are tested first because that is cheap; after a slanted rotation their corners lie
  // outside the polygon, which then decides.
  if (x < area.left || x > area.left + area.width || y < area.top || y > area.top + area.height) return false;
  return hitPolygon.empty() || PointInPolygon({x, y}, hitPolygon);
}

std::string_view htmlVclClassifyName(THtmlVclClassify kind) {
  static constexpr const char* kNames[] = {
    "hvc_none",
    "hvc_dom",
    "hvc_picker_box",
    "hvc_input_ico_item",
    "hvc_input_ico_button",
    "hvc_input_picker_scroller",
    "hvc_input_datetime_pickerbox",
    "hvc_input_datetime_button",
    "hvc_input_datetime_day",
    "hvc_input_datetime_year",
    "hvc_input_datetime_month",
    "hvc_alert",
    "hvc_alert_button",
    "hvc_list_pickerbox",
    "hvc_list_item",
    "hvc_list_item_check",
    "hvc_list_item_excepand",
    "hvc_list_scroller",
    "hvc_combobox_ico_button",
    "hvc_overflow_y_scroll_div",
    "hvc_childpopbox_min",
    "hvc_childpopbox_back",
    "hvc_childpopbox_box",
    "hvc_childpopbox_close_toprigt",
    "hvc_childpopbox_max",
    "hvc_excel_min",
    "hvc_excel_position",
    "hvc_excel",
    "hvc_excel_vcl_min",
    "hvc_excel_index",
    "hvc_excel_ColWidthRowHeightChange",
    "hvc_excel_cell",
    "hvc_excel_cell_tree_excepand",
    "hvc_excel_cell_checkbox",
    "hvc_excel_cell_icotextbutton",
    "hvc_excel_cell_userdimico",
    "hvc_excel_vscroller",
    "hvc_excel_hscroller",
    "hvc_toptool",
    "hvc_toptoolpopbox",
    "hvc_toptoolpopboxItem",
    "hvc_LayuiPage",
    "hvc_LayuiPage_pageitem",
    "hvc_excel_topEdit_cellscelect",
    "hvc_excel_topEdit_celltext",
    "hvc_excel_end",
    "hvc_excel_max",
    "hvc_list_item_button",
    "hvc_overflow_x_scroll_div",
  };
  // The table is indexed by the enum value, so its order must follow the enum. This check catches
  // a missing or extra name, but not two exchanged ones.
  static_assert(std::size(kNames) == hvc_overflow_x_scroll_div + 1);
  return kind < std::size(kNames) ? kNames[kind] : std::string_view();
}

std::string THtmlVcl::asString() const {
  return "组件名:" + ID + "  ID:" + domBase.ID + "[" + shortestFloatText(area.left) + "," +
         shortestFloatText(area.top) + " - " + shortestFloatText(area.width) + "/" + shortestFloatText(area.height) +
         "]";
}

TDom THtmlVcl::selfDom() const {
  if (ID.empty()) return TDom();
  return g_domTree.getDomInSnapshot(domBase.ID, false);
}

void THtmlVcl::setValue(const std::vector<std::string>& v) {
  // A v of {"a", "b"} gives "a", "b", "", ""; entries of v after the fourth are ignored.
  for (size_t i = 0; i < value.size(); ++i) value[i] = i < v.size() ? v[i] : std::string();
}

bool THtmlVcl::isVerticalScrollerVcl() const {
  if (ID.empty()) return false;
  switch (vclClassify) {
    case hvc_input_picker_scroller:
    case hvc_overflow_y_scroll_div:
      return true;
    case hvc_list_scroller:
      // The fourth value is the mark setVclScrollerValues leaves; a region without it still counts
      // when its ID contains the scroller's name part.
      return value[3] == "1" || ID.find("_scroller_div") != std::string::npos;
    case hvc_excel_vscroller:
      return ID.find("_excel_vscroller_div") != std::string::npos;
    default:
      return false;
  }
}

bool THtmlVcl::isHorizontalScrollerVcl() const {
  if (ID.empty()) return false;
  if (vclClassify == hvc_overflow_x_scroll_div) return true;
  return vclClassify == hvc_excel_hscroller && ID.find("_excel_hscroller_div") != std::string::npos;
}

void THtmlVcl::setVclScrollerValues(float scroll, float maxScroll, float movable) {
  value[0] = shortestFloatText(scroll);
  value[1] = shortestFloatText(maxScroll);
  value[2] = shortestFloatText(movable);
  value[3] = "1";
}

void addOrSetValueForPaintVcl(TVekArray<THtmlVcl>& list, const THtmlVcl& vcl) {
  const int32_t n = list.Count();
  for (int32_t i = 0; i < n; ++i) {
    THtmlVcl item;
    if (!list.TryGetItem(i, item)) break;
    if (item.ID == vcl.ID) {
      list.SetItem(i, vcl);
      return;
    }
  }
  list.Add(vcl);
}

void addAffectedCell(TVekArray<TPosition>& list, int32_t row, int32_t col) {
  if (row < 1 || col < 1) return;
  const int32_t n = list.Count();
  for (int32_t i = 0; i < n; ++i) {
    TPosition p;
    if (list.TryGetItem(i, p) && p.Y == row && p.X == col) return;
  }
  list.Add(TPosition{col, row});
}

void addAffectedCell(TAffectedCellList& list, int32_t row, int32_t col) {
  if (row < 1 || col < 1) return;
  // Packs row and column into one number with the row in the upper 32 bits: row 2, column 3 gives
  // 2 * 4294967296 + 3 = 8589934595. The casts through uint32_t stop a negative column from
  // spilling sign bits into the row.
  const auto key = [](const TPosition& p) { return uint64_t(uint32_t(p.Y)) << 32 | uint32_t(p.X); };
  TVekGuard g(list);
  if (list.Count() != list.FListedCount) {
    list.FListed.clear();
    TPosition p;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.TryGetItem(i, p)) list.FListed.insert(key(p));
  }
  // insert reports true only for a new key, so one set operation both tests and records the cell.
  if (list.FListed.insert(key(TPosition{col, row})).second) list.Add(TPosition{col, row});
  // Taken after the append, so that the next call finds the counts equal and does not rebuild the
  // set.
  list.FListedCount = list.Count();
}
