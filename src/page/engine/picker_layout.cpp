// The page's drawn pickers: opening and closing, and the layout of the box and its visible
// rows. Every routine here reads and writes FPicker with FPickerLock held; commands are
// queued after the lock is released.
#include <algorithm>
#include <climits>
#include <cmath>

#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/web_html.h"
#include "page/model/font_ico.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/style_change.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "foundation/vek_types.h"

namespace {

constexpr const char* kPickerChannel = "选择器";

bool isShopName(const std::string& id) { return asciiSameText(id, "shop_name"); }

// The row search shared by the icon/combobox picker and the pager pickers. From row
// `first` on, with the running top counting from 0, the first row whose bottom reaches the
// scroll ends the search; rows are then added until the box is filled or they run out.
// For a positive row height the rows before the stop are skipped in one step: the k-th
// tried row has the top k x h, and the first k with scroll <= (k + 1) x h is the ceiling of
// scroll / h less one, checked against the exact Single comparisons.
void searchShownRows(TPickerPaintInfo& p, int32_t first) {
  const float h = float(p.itemRowHeight);
  const float y = p.scrollerY;
  const int32_t rows = p.itemRowCount;
  p.beginShowTop = 0;
  int32_t i = first;
  if (h > 0 && i < rows) {
    const double q = y <= h ? 0 : std::ceil(double(y) / double(h)) - 1;
    if (q >= double(rows - i) + 1) {
      // No row stops the search: every remaining row was tried and failed.
      p.endShowRow = rows - 1;
      p.beginShowTop = float(rows - i) * h;
      return;
    }
    int64_t k = int64_t(q);
    while (k > 0 && y <= float(k) * h) --k;  // k - 1 already reaches the scroll
    while (!(y <= float(k) * h + h)) ++k;
    if (int64_t(i) + k >= rows) {
      p.endShowRow = rows - 1;
      p.beginShowTop = float(rows - i) * h;
      return;
    }
    i += int32_t(k);
    p.beginShowTop = float(k) * h;
  } else {
    for (; i < rows; ++i) {
      p.endShowRow = i;
      if (y <= p.beginShowTop + h) break;
      p.beginShowTop += h;
    }
    if (i >= rows) return;
  }
  p.endShowRow = i;
  p.endShowBottom = p.beginShowTop;
  for (int32_t row = i; row < rows; ++row) {
    p.endShowRow = row;
    p.endShowBottom += h;
    if (p.endShowBottom >= y + p.pickerHeight) break;
  }
}

// The first row a with a x h <= scroll <= (a + 1) x h; 0 when none.
int32_t firstRowAtScroll(const TPickerPaintInfo& p) {
  const float h = float(p.itemRowHeight);
  const float y = p.scrollerY;
  if (h > 0) {
    const double q = y <= h ? 0 : std::ceil(double(y) / double(h)) - 1;
    if (!(q < 16777216.0)) return q >= 2147483647.0 ? INT32_MAX : int32_t(q);  // beyond exact Single rows
    int64_t a = int64_t(q);
    while (a > 0 && float(a) * h > y) --a;
    while (a > 0 && float(a - 1) * h <= y && y <= float(a) * h) --a;
    while (!(y <= float(a + 1) * h)) ++a;
    return int32_t(a);
  }
  // A row height of 0 or below: only the scroll 0 lies in a row (h = 0), and that is row 0.
  return 0;
}

void accountThumb(TPickerPaintInfo& p) {
  p.needScroller = float(p.Maxheight) > p.pickerHeight;
  if (!p.needScroller) return;
  const float ph = p.pickerHeight;
  p.scrollerDivHeight = std::max(20.0f, ph / float(std::max(1, p.Maxheight)) * ph);
  if (p.scrollerDivHeight > ph - 4) p.scrollerDivHeight = std::max(20.0f, ph - 4);
  const float room = std::max(0.01f, float(p.Maxheight) - ph);
  p.scrollerDivTop = std::min(p.scrollerY + p.scrollerY / room * (ph - p.scrollerDivHeight),
                              p.scrollerY + ph - p.scrollerDivHeight);
}

}  // namespace

void TWebHtml::NeedDrawDomPicker(bool isNeed, TPickerPaintInfoType ppit, const TDom* dom) {
  if (!dom || dom->base.ID.empty()) return;
  if (dom->drawStyle.readOnly && ppit != ppit_layui_page && ppit != ppit_layui_limit) return;
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    const bool was = FPicker.enabled;
    FPicker.kbdVcl.clear();
    FPicker.domBase = dom->base;
    FPicker.ppit = ppit;
    if (isNeed) {
      FPicker.scrollerY = 0;
      FPicker.enabled = true;
      switch (ppit) {
        case ppit_ico:
        case ppit_combobox: AccountPickerBoxAreaAndPositon(false); break;
        case ppit_datetime:
          FPicker.datatimeShowMode = dom->base.FInputDataType == dt_month ? 1 : 0;
          FPicker.navValid = false;
          datetimePickerBoxArea(*dom);
          break;
        case ppit_layui_page:
        case ppit_layui_limit: layuiPickerBoxArea(); break;
      }
    } else {
      FPicker.enabled = false;
    }
    changed = was != FPicker.enabled;
  }
  if (changed) enginePostStyleChange(dom->base.ID, "", "", scm_pickerOpenOrClose, "TWebHtml.NeedDrawDomPicker ");
}

void TWebHtml::NeedDrawDomPicker(bool isNeed, TPickerPaintInfoType ppit, const std::string& domID) {
  const TDom copy = g_domTree.getDomInSnapshot(domID, false);
  if (!copy.base.ID.empty()) NeedDrawDomPicker(isNeed, ppit, &copy);
}

TPagePickerCopy TWebHtml::pickerCopy() {
  const TPickerPaintInfo p = picker();
  return {p.enabled, p.pickerWidth, p.pickerHeight, p.itemRowHeight, p.scrollerY};
}

void TWebHtml::AccountPickerBoxAreaAndPositon(bool keepScroll) {
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  WriteLog("in TWebHtml.AccountPickerBoxAreaAndPositon", kPickerChannel, 2);
  TDom* dom = g_domTree.findDomInTree(FPicker.domBase.ID);
  if (!dom) return;
  TPickerPaintInfo& p = FPicker;
  const TInputStyle& input = dom->drawStyle.FInput;
  const bool shop = isShopName(p.domBase.ID);
  p.pickerWidth = input.item_width;
  p.pickerHeight = 200;
  std::string listKey;
  if (p.domBase.FInputDataType == dt_ico) {
    // A font size of 0 or below counts as 1 and at least one column is laid out, so that no
    // style divides by zero on the draw thread.
    const float size = input.item_font.size > 0 ? input.item_font.size : 1.0f;
    p.itemRowHeight = int32_t(std::ceil(input.item_font.size)) + 3;
    p.itemColCount = std::max(1, int32_t(std::nearbyint((p.pickerWidth - 20) / size)));
    const int32_t icons = g_fontIco ? g_fontIco->count() : 0;
    p.itemRowCount = int32_t(std::ceil(float(icons) / float(p.itemColCount)));
  } else {
    p.itemRowHeight = 30;
    p.itemColCount = 1;
    listKey = dom->asListKey();
    p.itemRowCount = ListItemManager().getListShowCount(listKey);
    if (shop && dom->drawStyle.FList.itemHeight > 0) p.itemRowHeight = dom->drawStyle.FList.itemHeight;
  }
  const int32_t rows = p.itemRowCount, h = p.itemRowHeight;
  if (shop) {
    p.pickerHeight = 200;
    p.Maxheight = rows > 0 ? 100 + rows * h : 200;
  } else {
    p.pickerHeight = float(std::min(std::max(rows, 1), 5) * h);
    p.Maxheight = std::max(rows, 1) * h;
  }
  if (!keepScroll) {
    p.scrollerY = 0;
    const int32_t selected = TextToInt32Def(p.domBase.FInputValueComboboxListItemIDs, 0);
    if (shop && selected > 0 && h > 0) {
      TDisplayListGuard lists = displayListGuard();  // after FPickerLock, as always
      if (PTListItemInfoList list = ListItemManager().findList(dom->asListKey())) {
        for (int32_t i = 0, n = list->show.Count(); i < n; ++i) {
          const PTListItemInfo item = list->itemByIndex(list->show.GetItem(i));
          if (item && item->id == selected) {
            p.scrollerY = std::min(float(i) * float(h), std::max(0.0f, float(p.Maxheight) - p.pickerHeight));
            break;
          }
        }
      }
    }
  }
  AccountPickerBoxScrollerAreaAndPositon();
  if (asciiSameText(p.domBase.ID, "d_view_pzz"))
    WriteLog("AccountPicker d_view_pzz key=" + dom->asListKey() + " rows=" + std::to_string(p.itemRowCount) +
                 " begin=" + std::to_string(p.beginShowRow) + " end=" + std::to_string(p.endShowRow) +
                 " itemH=" + std::to_string(dom->drawStyle.FList.itemHeight) +
                 " itemW=" + FloatToText15(input.item_width) + " pw=" + FloatToText15(p.pickerWidth) +
                 " ph=" + FloatToText15(p.pickerHeight) + " fmt=" + input.item_format +
                 " ro=" + vekBoolText(dom->drawStyle.readOnly),
             "document_fill", 2);
}

void TWebHtml::AccountPickerBoxScrollerAreaAndPositon() {
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  WriteLog("in TWebHtml.AccountPickerBoxScrollerAreaAndPositon", kPickerChannel, 2);
  TPickerPaintInfo& p = FPicker;
  p.scrollerY = std::max(0.0f, p.scrollerY);
  p.beginShowRow = 0;
  p.beginShowTop = 0;
  p.beginShowRow = firstRowAtScroll(p);
  searchShownRows(p, p.beginShowRow);

  if (isShopName(p.domBase.ID) && p.itemRowHeight > 0) {
    const int32_t h = p.itemRowHeight;
    int32_t rows = 0;
    if (TDom* dom = g_domTree.findDomInTree(p.domBase.ID)) rows = ListItemManager().getListShowCount(dom->asListKey());
    if (rows <= 0) rows = p.itemRowCount;
    const int32_t fit = std::min(std::max(1, int32_t(p.pickerHeight / float(h))), rows);
    const float oldMax = std::max(0.0f, float(p.Maxheight) - p.pickerHeight);
    p.itemRowCount = rows < 2 ? 1 : rows;
    p.Maxheight = std::max(rows * h, int32_t(std::nearbyint(p.pickerHeight)));
    if (fit < rows && p.scrollerY >= oldMax - 1 && oldMax > 1) {
      // Pinned to its end: a list that grows keeps showing its last rows.
      p.scrollerY = std::max(0.0f, float(p.Maxheight) - p.pickerHeight);
      p.beginShowRow = rows - fit;
      p.endShowRow = rows - 1;
    }
  }
  accountThumb(p);
}

void TWebHtml::layuiPickerBoxArea() {
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  if (!g_htmlVcls) return;
  const THtmlVcl down = g_htmlVcls->VclDown();
  if (down.ID.empty()) return;
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(down);
  if (!grid) return;
  TPickerPaintInfo& p = FPicker;
  p.pickerWidth = down.area.width;
  p.pickerHeight = 200;
  p.itemRowHeight = 30;
  p.itemColCount = 1;
  if (p.ppit == ppit_layui_page) {
    p.itemRowCount = grid->layuiPageCount();
  } else {
    p.itemRowCount = grid->layuiLimitListCount();
    if (p.itemRowCount <= 0) p.itemRowCount = 6;
    p.pickerHeight = std::min(float(p.itemRowCount * 30 + 8), 200.0f);
  }
  p.Maxheight = p.itemRowCount * p.itemRowHeight;
  p.scrollerY = 0;
  if (p.ppit != ppit_layui_page) return;
  const int32_t page = std::max(1, grid->LayuiPage());
  const float h = p.itemRowHeight > 0 ? float(p.itemRowHeight) : 30.0f;
  const float t = float(page - 1) * h - (p.pickerHeight - h) / 2;
  if (p.pickerHeight < float(p.Maxheight))
    p.scrollerY = std::clamp(t, 0.0f, float(p.Maxheight) - p.pickerHeight);
  layuiPickerScrollerArea();
}

void TWebHtml::layuiPickerScrollerArea() {
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  WriteLog("in TWebHtml.AccountPickerBoxScrollerAreaAndPositon", kPickerChannel, 2);
  TPickerPaintInfo& p = FPicker;
  p.scrollerY = std::max(0.0f, p.scrollerY);
  // Short content makes this negative: the box then starts above the first row.
  const float limit = float(p.Maxheight) - p.pickerHeight * 4 / 3;
  if (p.scrollerY > limit) p.scrollerY = limit;
  // The search starts at row 0, so each tried row is both the first and the last row.
  p.beginShowRow = 0;
  p.beginShowTop = 0;
  const float h = float(p.itemRowHeight);
  int32_t i = 0;
  for (; i < p.itemRowCount; ++i) {
    p.beginShowRow = p.endShowRow = i;
    if (p.scrollerY <= p.beginShowTop + h) break;
    p.beginShowTop += h;
  }
  if (i < p.itemRowCount) {
    p.endShowBottom = p.beginShowTop;
    for (int32_t row = i; row < p.itemRowCount; ++row) {
      p.endShowRow = row;
      p.endShowBottom += h;
      if (p.endShowBottom >= p.scrollerY + p.pickerHeight) break;
    }
  }
  accountThumb(p);
}
