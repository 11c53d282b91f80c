#include "page/model/html_vcl.h"

#include "page/model/css_transform.h"
#include "page/model/dom_tree.h"
#include "page/model/style_value.h"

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
  if (MatrixIsIdentity(matrix)) return;
  if (hitPolygon.empty())
    hitPolygon = {{area.left, area.top},
                  {area.left + area.width, area.top},
                  {area.left + area.width, area.top + area.height},
                  {area.left, area.top + area.height}};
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
  if (x < area.left || x > area.left + area.width || y < area.top || y > area.top + area.height) return false;
  return hitPolygon.empty() || PointInPolygon({x, y}, hitPolygon);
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
  for (size_t i = 0; i < value.size(); ++i) value[i] = i < v.size() ? v[i] : std::string();
}

bool THtmlVcl::isVerticalScrollerVcl() const {
  if (ID.empty()) return false;
  switch (vclClassify) {
    case hvc_input_picker_scroller:
    case hvc_overflow_y_scroll_div:
      return true;
    case hvc_list_scroller:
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
