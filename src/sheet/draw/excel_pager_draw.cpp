// The data-table pager: the bar at the element's bottom (slot 10) and the page and
// page-size lists that open above its texts (slots 11 and 12). The slots keep bitmap and
// regions between frames; each is rebuilt only on its flags, and a hover repaints the
// queued entries alone.
#include <QPen>
#include <algorithm>

#include "page/engine/paint_util.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/int_text.h"
#include "runtime/rounding.h"
#include "sheet/draw/excel_painter.h"

namespace {
const TAlphaColor kPagerInk = ParseColorText("rgb(81,82,83)");
const TAlphaColor kPageListOutline = ParseColorText("rgb(153,156,158)");
const TAlphaColor kLimitListBack = ParseColorText("#FFF");
const TAlphaColor kLimitListOutline = ParseColorText("#999");
const TAlphaColor kEntryHovered = ParseColorText("#DDD");
const TAlphaColor kEntryCurrent = ParseColorText("#AAA");
const TAlphaColor kEntryText = ParseColorText("#333");

constexpr int32_t kPagerBarH = 60, kPagerIcon = 16, kPagerGap = 3, kPagerTextTop = 9;
constexpr float kPagerTextSize = 14;

// canvasFillText gets no colour argument, so the ink is handed over through the painter's brush.
// Font and brush stay changed after the return.
void pagerText(QPainter& p, const std::string& text, TAlphaColor colour, float x, float y, float w, float h) {
  p.setFont(MakeTextQFont(TTextFont{"", kPagerTextSize}));
  p.setBrush(qColor(colour));
  canvasFillText(&p, TRectF{x, y, x + w, y + h}, text, false, 1, 0, ta_center, ta_center);
}

// A cleared ID is the sign for "not found", whether the grid has no background list or the list
// lacks the region; both list passes test it before they read the anchor's values.
THtmlVcl backRegion(uint64_t back, const std::string& id) {
  THtmlVcl v;
  if (back == 0 || !g_vcllink.FindDataValueByStrKey(back, 0, id, v)) v.ID.clear();
  return v;
}

// The queued hover repaints of a slot, taken out of its queue.
std::vector<THtmlVcl> takeQueuedRepaints(int32_t slot) {
  // The queue is emptied as soon as it is copied, so a queued hover is tried once, even when the
  // caller then cannot open its painter.
  TVekArray<THtmlVcl>& q = g_domCacheDraw[slot].onlyRepaintVcls;
  std::vector<THtmlVcl> out = q.values();
  q.Clear();
  return out;
}

// On true the painter is left open on the bitmap and the caller has to end it; on false there is
// nothing to end. Source mode is needed for the wipe, because blending a transparent colour over
// the old pixels would leave them as they were.
bool clearBitmap(QPainter& p, QImage& bmp) {
  if (bmp.width() < 1 || bmp.height() < 1 || !p.begin(&bmp)) return false;
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(bmp.rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  return true;
}

void outlinedBox(QPainter& p, TAlphaColor back, TAlphaColor outline, float w, float h) {
  p.fillRect(QRectF(0, 0, w, h), qColor(back));
  p.setPen(QPen(qColor(outline), 1));
  p.setBrush(Qt::NoBrush);
  // Qt draws a one-pixel outline one pixel past the rectangle's width and height, hence the -1:
  // for w = 120 the right edge falls on column 119. The pen is switched off afterwards so that
  // later shapes get no outline.
  p.drawRect(QRect(0, 0, RoundToInt32(w) - 1, RoundToInt32(h) - 1));
  p.setPen(Qt::NoPen);
}
}  // namespace

void TExcelPainter::drawLayuiPager(QPainter* page) {
  if (!page || !page->device()) return;
  const int32_t x0 = RoundToInt32(ShowLeft);
  int32_t y = RoundToInt32(ShowTop) + b.HeightDraw - kPagerBarH;
  // The bar is pulled up when the page bitmap ends before the element does. With ShowTop 100 and
  // HeightDraw 500, y is 540; on a page 580 high it becomes 520.
  if (page->device()->height() < y + kPagerBarH) y = page->device()->height() - kPagerBarH;
  const bool rebuild = (b.accountStatus.get() & StatusBits({esas_size, esas_pagelimitChange})) != 0;
  if (rebuild || slotBmp(10).width() < 2) {
    // The list is emptied and FList pointed at slot 10 before the first button or text, since the
    // regions registered below go to the current list.
    clearSlotList(10);
    FList = g_domCacheDraw[10].vclLink;
    const std::string pageText = "当前第" + std::to_string(E.LayuiPage()) + "页/总" +
                                 std::to_string(E.FLayuiStyle.pagecount) + "页 ";
    const std::string limitText = " 每页 " + std::to_string(E.LayuiLimit()) + " 行";
    float Wp = 0, H = 0, Wl = 0, Hl = 0;
    // The width limit of 9999 makes this a plain measurement. H, the height of the page text, then
    // serves for both texts and for centring the icons.
    fitTextToWidth(pageText, kPagerTextSize, false, 9999, Wp, H);
    fitTextToWidth(limitText, kPagerTextSize, false, 9999, Wl, Hl);
    // The sum has to cover the walk of x below. With Wp = 120 and Wl = 80 the bitmap is 80 + 64 +
    // 120 + 12 + 9 = 285 wide; the last icon starts at 265 and ends at 281.
    sizeSlot(10, RoundToInt32(Wl) + 4 * kPagerIcon + RoundToInt32(Wp) + 4 * kPagerGap + 9, kPagerBarH, false);
    QPainter p;
    const bool painting = clearBitmap(p, slotBmp(10));
    // Centres the icons on the text line: for H = 20 the offset is 2, plus the text top of 9, so
    // 11.
    const float iconTop = (H - kPagerIcon) / 2 + kPagerTextTop;
    int32_t x = 0;
    // An icon the font table lacks is not drawn; its region still is.
    const auto button = [&](const char* icon, const char* suffix) {
      // Painting uses bitmap coordinates, while the region is shifted by x0 and y into page
      // coordinates. Both must follow the same x, or clicks miss the icon.
      if (painting) drawIco(&p, icon, kPagerInk, float(x), iconTop, kPagerIcon);
      addRegion(FElementID + suffix, hvc_LayuiPage, {}, float(x0 + x), float(y) + iconTop, kPagerIcon, kPagerIcon);
    };
    // The values are left, width, top and height in page coordinates. The two list passes read
    // entries 0 and 2 of them as their anchor, so this order must be kept.
    const auto text = [&](const std::string& t, const char* suffix, float w, float drawW) {
      if (painting) pagerText(p, t, kPagerInk, float(x), kPagerTextTop, drawW, H);
      addRegion(FElementID + suffix, hvc_LayuiPage,
                {std::to_string(x0 + x), std::to_string(RoundToInt32(w)), std::to_string(y + kPagerTextTop),
                 std::to_string(RoundToInt32(H))},
                float(x0 + x), float(y + kPagerTextTop), w, H);
    };
    button("angle_double_left", "_layuipage_first");
    x += kPagerIcon + kPagerGap;
    button("angle_left", "_layuipage_pire");
    x += kPagerIcon + 5;
    text(pageText, "_layuipage_page", Wp, Wp);
    x += RoundToInt32(Wp) + kPagerGap;
    // The text is centred in a box 3 pixels wider than its region, which moves it 1.5 pixels to
    // the right.
    text(limitText, "_layuipage_limit", Wl, Wl + kPagerGap);
    x += RoundToInt32(Wl) + kPagerGap;
    button("angle_right", "_layuipage_next");
    x += kPagerIcon + kPagerGap;
    button("angle_double_right", "_layuipage_last");
    if (painting) p.end();
  }
  if (!slotBmp(10).isNull()) page->drawImage(QPoint(x0, y), slotBmp(10));
  // Runs on each draw with a background list, rebuilt or not. The list passes look up their anchor
  // texts there, so these regions must have been copied before a list can open.
  if (const uint64_t back = E.ExcelVclBackLink()) g_vcllink.copyFrom(back, g_domCacheDraw[10].vclLink);
}

void TExcelPainter::drawLayuiPageList(QPainter* page) {
  const std::shared_ptr<TPageModelPage> cur = pageHostCurHtml();
  const TPagePickerCopy picker = cur ? cur->pickerCopy() : TPagePickerCopy{};
  const uint64_t back = E.ExcelVclBackLink();
  const THtmlVcl anchor = backRegion(back, FElementID + "_layuipage_page");
  const int32_t count = E.FLayuiStyle.pagecount;
  // These exits, and the one on V below, come before the queue is taken, so hovers queued for slot
  // 11 stay there.
  if (!page || !picker.enabled || anchor.ID.empty() || !g_domTree.findDomInTree(FElementID) || count < 1) return;
  const int32_t L = TextToInt32Def(anchor.value[0], 0), T = TextToInt32Def(anchor.value[2], 0);
  float W = picker.pickerWidth;
  // Width falls back from the picker's setting to the anchor text's width and then to 120; row
  // height and view height fall back to 30 and 200.
  if (W <= 1) W = anchor.area.width;
  if (W <= 1) W = 120;
  int32_t rowH = RoundToInt32(float(picker.itemRowHeight));
  if (rowH < 1) rowH = 30;
  const int32_t C = rowH * count;
  int32_t V = RoundToInt32(picker.pickerHeight);
  if (V < 1) V = 200;
  // The view is never taller than its content, and the scroll offset is held between 0 and C - V.
  // For 50 pages of 30 pixels C is 1500; with V = 200 the offset ends at 1300.
  V = std::min(V, C);
  if (V < 1) return;
  int32_t S = RoundToInt32(picker.scrollerY);
  S = C > V ? std::clamp(S, 0, C - V) : 0;
  // The entry painter takes its size from these two fields, so they must be set before either
  // branch paints.
  FListW = W;
  FListE = rowH;
  const std::vector<THtmlVcl> queuedEntries = takeQueuedRepaints(11);
  QImage& bmp = slotBmp(11);
  QPainter p;
  // Queued hovers go before a rebuild and are painted over the kept bitmap. With no usable bitmap
  // the pass falls through to the rebuild, where the hovered entry is found through FHovered
  // instead.
  if (!queuedEntries.empty() && bmp.width() >= 2) {
    if (p.begin(&bmp)) {
      // An entry's stored top is in page coordinates; taking off the list's top, T - V, gives its
      // place in the bitmap. With T = 549 and V = 200, a stored 379 becomes 30.
      for (const THtmlVcl& v : queuedEntries)
        drawLayuiPageListItem(p, TextToInt32Def(v.value[0], 0), RoundToInt32(v.area.top - float(T - V)), v.ID,
                              v.mouse_over_status);
      p.end();
    }
  } else if ((b.accountStatus.get() & StatusBits({esas_pagePickerShowHide})) || bmp.width() < 2) {
    clearSlotList(11);
    FList = g_domCacheDraw[11].vclLink;
    sizeSlot(11, RoundToInt32(W) + 1, V, false);
    if (clearBitmap(p, slotBmp(11))) {
      outlinedBox(p, 0xFFFFFFFFu, kPageListOutline, W, float(V));
      for (int32_t n = 1; n <= count; ++n) {
        // Rows wholly above the view are skipped and the loop ends at the first one below it. With
        // S = 45, rowH = 30 and V = 200, page 1 is skipped, page 2 starts at -15 and is cut, page
        // 9 starts at 195 and page 10 ends the loop.
        const int32_t t = (n - 1) * rowH - S;
        if (t >= V) break;
        if (t + rowH <= 0) continue;
        const std::string id = FElementID + "_layuipagelist_page_" + std::to_string(n);
        drawLayuiPageListItem(p, n, t, id, dmos_none);
        addRegion(id, hvc_LayuiPage_pageitem, {std::to_string(n)}, float(L), float(T - V + t), W, float(rowH));
      }
      p.end();
    }
  }
  const QImage& shown = slotBmp(11);
  // Subtracting the bitmap's height puts the list's lower edge on the top of the page text.
  if (!shown.isNull()) page->drawImage(QPoint(L, T - shown.height()), shown);
  if (back != 0) g_vcllink.copyFrom(back, g_domCacheDraw[11].vclLink);
}

void TExcelPainter::drawLayuiLimitList(QPainter* page) {
  const std::vector<int32_t> sizes = E.layuiLimitList();
  const std::shared_ptr<TPageModelPage> cur = pageHostCurHtml();
  const TPagePickerCopy picker = cur ? cur->pickerCopy() : TPagePickerCopy{};
  const uint64_t back = E.ExcelVclBackLink();
  const THtmlVcl anchor = backRegion(back, FElementID + "_layuipage_limit");
  if (!page || !picker.enabled || anchor.ID.empty() || !g_domTree.findDomInTree(FElementID) ||
      E.FLayuiStyle.pagecount < 1)
    return;
  const int32_t L = TextToInt32Def(anchor.value[0], 0), T = TextToInt32Def(anchor.value[2], 0);
  const float W = picker.pickerWidth;
  const int32_t rowH = picker.itemRowHeight;
  // This list has no scroll offset: its bitmap is as tall as all entries together, and an entry's
  // place follows from its index alone.
  const int32_t C = rowH * int32_t(sizes.size());
  FListW = W;
  FListE = rowH;
  const std::vector<THtmlVcl> queuedEntries = takeQueuedRepaints(12);
  QPainter p;
  // Unlike in the page list, a missing bitmap does not lead to a rebuild here; that takes an empty
  // queue and the show/hide flag.
  if (!queuedEntries.empty()) {
    if (slotBmp(12).width() >= 1 && p.begin(&slotBmp(12))) {
      for (const THtmlVcl& v : queuedEntries)
        drawLayuiLimitListItem(p, TextToInt32Def(v.value[0], 0), v.ID, v.mouse_over_status);
      p.end();
    }
  } else if (b.accountStatus.get() & StatusBits({esas_pagePickerShowHide})) {
    clearSlotList(12);
    FList = g_domCacheDraw[12].vclLink;
    sizeSlot(12, RoundToInt32(W) + 1, C, false);
    // With no page sizes C is 0, so neither the box nor any entry is painted or registered.
    if (C >= 1 && clearBitmap(p, slotBmp(12))) {
      outlinedBox(p, kLimitListBack, kLimitListOutline, W, float(C));
      for (int32_t i = 0; i < int32_t(sizes.size()); ++i) {
        const std::string id = FElementID + "_layuipagelist_limit_" + std::to_string(i);
        drawLayuiLimitListItem(p, i, id, dmos_none);
        // Value 0 is the index that a queued repaint reads back, value 1 the page size itself.
        // With T = 549 and five rows of 30, entry 2 has its top at 549 - 150 + 60 = 459.
        addRegion(id, hvc_LayuiPage_pageitem, {std::to_string(i), std::to_string(sizes[size_t(i)])}, float(L),
                  float(T - C + i * rowH), W, float(rowH));
      }
      p.end();
    }
  }
  const QImage& shown = slotBmp(12);
  if (!shown.isNull()) page->drawImage(QPoint(L, T - shown.height()), shown);
  if (back != 0) g_vcllink.copyFrom(back, g_domCacheDraw[12].vclLink);
}

void TExcelPainter::drawLayuiPageListItem(QPainter& canvas, int32_t n, int32_t top, const std::string& id,
                                          TDomMouseOverStaus hover) {
  const TAlphaColor normal = n == E.LayuiPage() ? kEntryCurrent : 0xFFFFFFFFu;
  // Hover wins over the mark of the current page. A queued status decides by itself; dmos_none, as
  // passed by the rebuild, leaves the decision to FHovered.
  const bool hovered = hover == dmos_mouse_in || (hover == dmos_none && FHovered.ID == id);
  // Ends 3 pixels short so that the right outline, painted before the entries, survives. The fill
  // also covers the entry's old text, which lets a hover repaint it in place.
  const QRectF r(0, top, FListW - 3, FListE);
  canvas.fillRect(r, qColor(hovered ? kEntryHovered : normal));
  pagerText(canvas, "第" + std::to_string(n) + "页", kEntryText, 0, float(top), FListW - 3, float(FListE));
}

void TExcelPainter::drawLayuiLimitListItem(QPainter& canvas, int32_t i, const std::string& id,
                                           TDomMouseOverStaus hover) {
  const int32_t top = FListE * i;
  const bool hovered = hover == dmos_mouse_in || (hover == dmos_none && FHovered.ID == id);
  canvas.fillRect(QRectF(0, top, FListW - 3, FListE), qColor(hovered ? kEntryHovered : kLimitListBack));
  const std::vector<int32_t> sizes = E.layuiLimitList();
  // The index may come from a region's text and the sizes are read afresh, so it is checked before
  // use. An index outside the list gets its background but no text.
  if (i < 0 || i >= int32_t(sizes.size())) return;
  pagerText(canvas, "每页" + std::to_string(sizes[size_t(i)]) + "条", kEntryText, 0, float(top), FListW - 3,
            float(FListE));
}
