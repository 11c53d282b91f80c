#include "page/model/html_vcl.h"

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
