/*
 * Paints the visible rows of an element's display list into a work bitmap, copies that bitmap to
 * the page and registers hit regions for what was drawn. drawLabelList works out the box of a list
 * element and hands it to drawListItems, which also serves combobox inputs. Drawing happens in
 * bitmap coordinates starting at 0, while regions add the box origin and subtract the shift. The
 * display-list guard is held for the whole row pass, and picker data has to be copied before it is
 * taken. Hover and selection are matched by region ID, so the ID formats tie one frame to the
 * next.
 */
#include "page/engine/draw/list_draw.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "page/engine/diagnostics.h"
#include "page/engine/draw/draw_common.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/paint_util.h"
#include "page/engine/server_calls.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "page/model/html_vcls.h"
#include "page/model/scroller_drag.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/scroller_thumb_draw.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

using namespace elemdraw;

namespace {

bool leftLayout(TDomLayout l) { return l == dl_left || l == dl_topLeft || l == dl_bottomLeft; }
bool topLayout(TDomLayout l) { return l == dl_top || l == dl_topLeft || l == dl_topRight; }

// The button's text size: its icon size, the list's font size below 12, 13 below that.
float buttonFontSize(const TCellDimIco& b, const TListStyle& ls) {
  // Rounding comes before the test: an icon size of 11.6 becomes 12 and is kept, while 11.4
  // becomes 11 and falls back to the list's font size, then to 13 if that is below 12 too.
  float size = std::round(b.ico.size);
  if (size < 12) size = float(ls.itemFontSize);
  if (size < 12) size = 13;
  return size;
}

// Width reserved for the button's text: its prefix that fits 240 pixels.
float buttonTextWidth(const TCellDimIco& b, const TListStyle& ls) {
  if (b.text.empty()) return 0;
  float w = 0, h = 0;
  // Only the measured width is wanted here, so the fitted text that the call returns is dropped.
  fitTextToWidth(b.text, buttonFontSize(b, ls), false, 240, w, h, ls.itemFontName);
  return w;
}

// "comboboxicoclick" of the element: "f(a)" gives "f#a", "f()" gives "f", "f" stays.
std::string comboboxIconClick(TDom* dom) {
  for (int32_t i = 0; i < dom->domEvent.size(); ++i) {
    PTDomEvent e = dom->domEvent.at(i);
    // The first matching event wins and empty slots are skipped.
    if (!e || !asciiSameText(e->name, "comboboxicoclick")) continue;
    const std::string fn(TrimBlanks(e->callfunction));
    const size_t open = fn.find('(');
    if (open == std::string::npos) return fn;
    std::string name = fn.substr(0, open), args = fn.substr(open + 1);
    // Only one closing bracket is removed, so "f(g(x))" gives "f#g(x)".
    if (!args.empty() && args.back() == ')') args.pop_back();
    return args.empty() ? name : name + "#" + args;
  }
  return {};
}

THtmlVcl makeRegion(TDom* dom, const std::string& id, THtmlVclClassify kind, float left, float top, float width,
                    float height) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = kind;
  v.domBase = dom->base;
  v.area.left = left, v.area.top = top, v.area.width = width, v.area.height = height;
  return v;
}

}  // namespace

void logFeedbackChanged(const std::string& text) { logDiagnosticOnce(text); }

void drawLabelList(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom) return;
  const std::string key = dom->asListKey();
  // A shown count of -1 means that no list was found, which the log below tells apart from a list
  // with no visible rows.
  int32_t items = 0, shown = -1;
  {
    // The guard covers only this block, because drawListItems takes it again. The list may change
    // in between, so only the counts are carried out and drawListItems looks the list up afresh.
    TDisplayListGuard g = ListItemManager().guard();
    PTListItemInfoList list = ListItemManager().findList(key);
    if (list) items = list->list.Count(), shown = list->show.Count();
    dumpImportListState("DRAW", &page, dom, list, key,
                        "destBmp=" + bitmapIdentity(bmp) + " showN=" + std::to_string(shown));
  }
  if (dom->base.ID == "menulist" && LogLevel.load() >= 3) {  // every frame: level 3
    const std::string tick = std::to_string(TickCount64());
    if (shown >= 0)
      WriteLog("drawLabelList menulist key=" + key + " count=" + std::to_string(items) +
                   " show=" + std::to_string(shown) + " tick=" + tick,
               "leftmenu", 3);
    else
      WriteLog("drawLabelList menulist SKIP list=nil key=" + key + " tick=" + tick, "leftmenu", 3);
  }
  if (items < 1 || shown < 1) return;
  const TDomStyle& style = dom->drawStyle;
  int32_t h = int32_t(std::lround(style.FShowArea.height));
  // A show area without height falls back to the height of all shown rows, and at least 1, since
  // drawListItems refuses an empty box.
  if (h <= 0) h = std::max(1, style.FList.AllShowItemHeight);
  // Inside a scrolling div's canvas the regions lie where the rows are drawn.
  const bool canvasOwn = page.FDrawingOverflowCanvas;
  // With a show area left of 30 and an offset of 100 the box is drawn at 130. Its regions lie at
  // 130 - 100 = 30 on the page, but at 130 inside a scrolling div's canvas, where the shift is 0.
  drawListItems(page, dom, bmp, canvas, kListItemBox, int32_t(std::lround(style.FShowArea.left + offsetX)),
                int32_t(std::lround(style.FShowArea.top + offsetY)), int32_t(std::lround(style.FWorkArea.width)), h,
                canvasOwn ? 0 : offsetX, canvasOwn ? 0 : offsetY);
}

// The steps run in a fixed order: copy the picker, lock and find the list, choose the row range,
// get a work bitmap, paint the rows with their regions, then the thumb and the combobox icon. The
// bitmap reaches the destination when the painting block is left.
void drawListItems(TWebHtml& page, TDom* dom, QImage* dest, QPainter* canvas, uint8_t kind, int32_t x, int32_t y,
                   int32_t w, int32_t h, float shiftX, float shiftY) {
  if (!dom || !dest || w <= 0 || h <= 0) return;
  const std::string& id = dom->base.ID;
  const std::string& tag = dom->base.LabelName;
  const bool isInput = tag == "input";
  if (!isInput && tag != "list") return;
  // The picker's lock comes before the display-list lock: copy it first.
  const TPickerPaintInfo picker = isInput ? page.picker() : TPickerPaintInfo();
  const TListStyle ls = dom->drawStyle.FList;
  const TInputStyle& in = dom->drawStyle.FInput;
  const std::string key = dom->asListKey();
  // One copy of the hovered region serves the whole pass, so the rows and buttons of a frame agree
  // on what is hovered.
  const THtmlVcl over = regionOver();
  std::string selected;
  // Callers pass destination coordinates; the shift is taken off here and nowhere else.
  const auto region = [&](TDom* d, const std::string& rid, THtmlVclClassify k, float left, float top, float width,
                          float height) { return makeRegion(d, rid, k, left - shiftX, top - shiftY, width, height); };

  TDisplayListGuard guard = ListItemManager().guard();
  PTListItemInfoList list = ListItemManager().findList(key);
  if (!list) return;
  // Asked of the whole list rather than of one row, so that rows without children can leave the
  // same gap for the expand icon.
  const bool anyChildren = list->hasExpandChild();
  const int32_t shown = list->show.Count();
  const std::string sfx = isInput ? "_inputlistitem" : "_listitem";
  int32_t first = 0, last = 0;
  if (isInput) {
    // Both ends are inclusive in the row loop. For a list element the end is set one past the
    // final row, and the loop's own test against the shown count stops it.
    first = picker.beginShowRow, last = picker.endShowRow;
  } else {
    first = dom->base.FScrollerInfo.FList_ShowBeginRow, last = shown;
    if (LogLevel.load() >= 3)
      WriteLog(std::to_string(dom->base.FScrollerInfo.FList_ScorllerY) + "/" + std::to_string(first), "list滚动调试", 3);
    // This list is pinned to its final rows instead of following the scroll position. With h =
    // 100, rows of 30 and 10 shown, 3 rows fit, so first is 7 and last is 9. When every row fits,
    // first keeps the scroll row.
    if (asciiSameText(id, "shop_name") && ls.itemHeight > 0 && shown > 0) {
      const int32_t visible = std::max(1, h / ls.itemHeight);
      if (visible < shown) first = shown - visible;
      first = std::max(0, first);
      last = std::min(shown - 1, first + visible - 1);
    }
  }

  QImage* bmp = nullptr;
  // List elements use a scratch bitmap requested by element ID and size; everything else uses the
  // host's bitmap for this kind, and nothing is drawn if there is none.
  if (kind == kListItemBox && !isInput) {
    bmp = page.getListScratch(id, w, h);
  } else if (PageEngineHooks().hostBitmaps.bmpList) {
    bmp = PageEngineHooks().hostBitmaps.bmpList(kind);
  }
  if (!bmp) return;
  if (id == "issue_list" || id == "aux_type_list") {
    PTListItemInfo head = shown > 0 ? list->itemByIndex(list->show.GetItem(0)) : nullptr;
    dumpImportListState("BOX", &page, dom, list, key,
                        "blit=" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                            std::to_string(h) + " dest=" + bitmapIdentity(dest) + " scratch=" + bitmapIdentity(bmp) +
                            " show0=" + (head ? head->text : std::string()));
  }
  setBmpCanvasSize(bmp, w, h, true);
  if (bmp->isNull()) return;  // a box beyond the largest bitmap shows what fits

  {
    // The painter is declared before the exit handler, so the handler runs first on leaving and
    // ends the scene before the bitmap is read for the copy.
    QPainter scene(bmp);
    // Whatever happens among the rows, the scene ends and what was drawn is shown.
    TScopeExit finish([&] {
      if (scene.isActive()) scene.end();
      if (canvas) {
        // The caller's painter may carry an opacity or composition mode of its own. Both are reset
        // for the copy and restored by the guard.
        TPainterStateGuard keep(canvas);
        canvas->setOpacity(1);
        canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
        canvas->drawImage(QPoint(x, y), *bmp, QRect(0, 0, w, h));
      } else {
        QPainter p(dest);
        if (p.isActive()) p.drawImage(QPoint(x, y), *bmp, QRect(0, 0, w, h));
      }
    });
    if (!scene.isActive()) return;
    scene.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the old pixels. With normal blending a translucent background would let
    // the previous content of the reused bitmap show through.
    scene.setCompositionMode(QPainter::CompositionMode_Source);
    scene.fillRect(bmp->rect(), qColor(isInput ? in.picker_background_color : dom->drawStyle.FBackgroundColor));
    scene.setCompositionMode(QPainter::CompositionMode_SourceOver);

    addRegion(page, region(dom, id + sfx + "_comboboxpickerbox", hvc_list_pickerbox, x, y, w, h));

    // A selection stored in the list takes precedence over the one stored in the page.
    selected = list->selectedVclID.empty() ? page.listItemSelectedID() : list->selectedVclID;
    const bool rightExpand = !leftLayout(ls.excepandIcoLayout);
    const bool buttons = !isInput && !ls.itemButtons.empty();
    int32_t rowTop = 0;
    // The show list holds indices into the full item list, hence the double lookup. A negative
    // start draws no rows at all.
    for (int32_t index = first; index <= last && index < shown && index >= 0; ++index) {
      PTListItemInfo item = list->itemByIndex(list->show.GetItem(index));
      if (item) {
        const std::string itemID = std::to_string(item->id);
        // The selection, the hovered region and the picker's keyboard row are all compared with
        // this string, so its format must stay in step with whatever stores those IDs.
        const std::string rowID = id + sfx + "_" + itemID;
        // rowY is relative to the bitmap; x and y are added only for the regions.
        const float rowY = float(rowTop), rowH = float(ls.itemHeight);
        THtmlVcl row = region(dom, rowID, hvc_list_item, x, y + rowY, w, rowH);
        row.value[0] = item->data, row.value[1] = itemID;
        addRegion(page, row);

        TAlphaColor back = ls.itemBackgroundColor, fore = ls.itemFontColor;
        // A selected row keeps its check colours even while hovered, because the hover test is in
        // the other branch.
        if (ls.itemCheckStatus && selected == rowID) {
          back = ls.itemBackgroundCheckColor, fore = ls.itemFontCheckColor;
        } else {
          const THtmlVclClassify k = over.vclClassify;
          // The check box, expand icon and buttons have regions of their own but carry the same
          // item ID in value[1]. Matching on it keeps the row highlighted while the pointer is
          // over one of them.
          bool hovered = over.ID == rowID || (over.domBase.ID == id && over.value[1] == itemID &&
                                              (k == hvc_list_item || k == hvc_list_item_check ||
                                               k == hvc_list_item_excepand || k == hvc_list_item_button));
          if (isInput && asciiSameText(picker.kbdVcl, rowID)) hovered = true;
          if (hovered) back = ls.itemBackgroundOverColor, fore = ls.itemFontOverColor;
        }
        scene.fillRect(QRectF(0, rowY, w, rowH), qColor(back));

        auto subRegion = [&](const std::string& rid, THtmlVclClassify k, float left, float top, float side,
                             bool always) {
          THtmlVcl v = region(dom, rid, k, x + left, y + top, side, side);
          v.value[0] = item->data, v.value[1] = itemID;
          addRegion(page, v, always);
        };
        // Levels 0 and 1 both start at the padding. With a padding of 5, level 3 starts at 5 + 20
        // * 2 = 45.
        float x0 = float(ls.itemPadding + 20 * std::max(0, item->level - 1));
        if (in.item_multiple) {
          const char* icon = item->checked == 1   ? "check_square"
                             : item->checked == 2 ? "check_square_noall"
                                                  : "check_square_no";
          const float top = rowY + (rowH - 20) / 2;
          drawIcon(&scene, icon, fore, x0, top, 20);
          subRegion(id + sfx + "check_" + itemID, hvc_list_item_check, x0, top, 20, false);
          x0 += 20;
        }
        const float expandSize = float(ls.excepandIcoSize);
        const char* expandIcon = item->excepand ? "angle_down" : "angle_right";
        const bool hasChildren = item->child_count > 0;
        if (!rightExpand) {
          if (hasChildren) {
            const float top = rowY + (rowH - expandSize) / 2;
            drawIcon(&scene, expandIcon, fore, x0, top, expandSize);
            subRegion(id + sfx + "excepand_" + itemID, hvc_list_item_excepand, x0, top, expandSize, false);
          }
          // The gap is left on childless rows as well, so that labels of the same level line up.
          if (anyChildren) x0 += expandSize + 4;
        }
        if (iconPicture(item->leftico.name)) {
          drawIcon(&scene, item->leftico.name, fore, x0, rowY + (rowH - ls.lefticoSize) / 2, float(ls.lefticoSize));
          x0 += item->leftico.size < 1 ? float(ls.lefticoSize) : std::round(item->leftico.size);
        }

        const bool rowButtons = buttons && item->handle == 1;
        float leftReserve = 0, rightButtons = 0;
        std::vector<float> textWidths;
        // Buttons are measured before the label is placed, because the label box depends on their
        // widths. The text widths are kept by index for the drawing pass below.
        if (rowButtons) {
          for (const TCellDimIco& b : ls.itemButtons) {
            const float tw = buttonTextWidth(b, ls);
            textWidths.push_back(tw);
            float bw = 8;
            if (!b.ico.name.empty()) bw += std::max(12.0f, b.ico.size);
            if (!b.text.empty()) bw += (b.ico.name.empty() ? 0 : 4) + tw;
            bw += 8;
            (leftLayout(b.ico.layout) ? leftReserve : rightButtons) += bw + 6;
          }
        }
        float rightReserve = float(ls.itemPadding) + rightButtons;
        if (rowButtons) rightReserve += 5;
        if (rightExpand && hasChildren) rightReserve += expandSize + 4;
        const TRectF textBox{x0 + leftReserve, rowY, x0 + leftReserve + (w - rightReserve - x0), rowY + rowH};
        TAlphaColor textColour = fore;
        // An item's own colour replaces only the normal one, so hover and check colours win. The
        // test compares colour values: if the hover colour equals the normal colour, the item's
        // colour applies there too.
        if (item->fontColorSet && fore == ls.itemFontColor) textColour = item->font.color;
        std::string text = item->text;
        if (!in.item_format.empty()) text = dom->getformatText(in.item_format, item->data);
        const TDomLayout align = dom->drawStyle.FFont.textAlign;
        // Top and bottom alignment count as centred, since they say nothing about the horizontal
        // side.
        const bool centred =
            (align == dl_center || align == dl_top || align == dl_bottom) && !asciiSameText(id, "shop_name");
        drawTextLine(&scene, textBox, text, "宋体", float(ls.itemFontSize), false, textColour,
                     centred ? ta_center : ta_leading, ta_center);

        if (rightExpand && hasChildren) {
          const float left = float(w - ls.itemPadding) - expandSize, top = rowY + (rowH - expandSize) / 2;
          drawIcon(&scene, expandIcon, fore, left, top, expandSize);
          subRegion(id + sfx + "excepand_" + itemID, hvc_list_item_excepand, left, top, expandSize, true);
        }

        if (rowButtons) {
          // Left buttons advance from x0 to the right, the others from the right edge to the left,
          // so the first right-hand button is the outermost. With w = 300, padding 5 and no expand
          // icon, a button 66 wide spans 224 to 290 and the next one ends at 218.
          float rightCursor = float(w - ls.itemPadding - 5);
          if (rightExpand && hasChildren) rightCursor -= expandSize;
          float leftCursor = x0;
          for (size_t k = 0; k < ls.itemButtons.size(); ++k) {
            const TCellDimIco& b = ls.itemButtons[k];
            const bool hasIcon = !b.ico.name.empty(), hasText = !b.text.empty();
            const float iconSize = b.ico.size < 12 ? float(ls.lefticoSize) : b.ico.size;
            const float tw = textWidths[k];
            float bw = 8 + (hasIcon ? iconSize : 0) + (hasIcon && hasText ? 4 : 0) + tw + 8;
            const bool isLeft = leftLayout(b.ico.layout);
            const float bl = isLeft ? leftCursor : rightCursor - bw;
            const std::string bid = id + sfx + "btn_" + itemID + "_" + std::to_string(k);
            // The button's hover colour depends on its own region being hovered, not on the row's
            // highlight.
            const TAlphaColor colour = over.ID == bid ? b.ico.colorOver : b.ico.color;
            if (hasIcon) drawIcon(&scene, b.ico.name, colour, bl + 8, rowY + (rowH - iconSize) / 2, iconSize);
            if (hasText) {
              const float tl = hasIcon ? bl + 8 + iconSize + 4 : bl + 8;
              drawTextLine(&scene, TRectF{tl, rowY, tl + tw + 4, rowY + rowH}, b.text,
                           ls.itemFontName.empty() ? "宋体" : ls.itemFontName, buttonFontSize(b, ls), false, colour,
                           ta_leading, ta_center);
            }
            // The region takes the full row height, so the button reacts above and below its icon
            // and text as well.
            THtmlVcl v = region(dom, bid, hvc_list_item_button, x + bl, y + rowY, bw, rowH);
            v.value[0] = item->data, v.value[1] = itemID, v.value[2] = b.clickFunction;
            v.value[3] = std::to_string(int32_t(b.cursor));
            // A redraw on hover is requested only if the two colours differ, as nothing would
            // change otherwise.
            v.mouse_over_need_redraw = b.ico.colorOver != b.ico.color;
            addRegion(page, v);
            if (isLeft)
              leftCursor = bl + bw + 6;
            else
              rightCursor = bl - 6;
          }
        }
      }
      // The step is taken for a missing item too, which leaves a blank row and keeps later rows in
      // place. The loop ends once the box is full; the final row may be cut by the edge. A row
      // height of 0 or less ends it after one row.
      rowTop += ls.itemHeight;
      if (rowTop >= h || ls.itemHeight <= 0) break;
    }

    // The thumb: rows scroll whole, the pixel offset only places it.
    bool needed = false;
    float scroll = 0, maxScroll = 0, content = 0;
    if (isInput) {
      needed = picker.needScroller;
      scroll = picker.scrollerY;
      maxScroll = std::max(0.0f, float(picker.Maxheight) - picker.pickerHeight);
      content = std::max(float(picker.Maxheight), float(h));
    } else {
      content = float(shown) * float(ls.itemHeight);
      maxScroll = std::max(0.0f, content - h);
      // The half-pixel margin keeps a negligible overflow from bringing up a thumb.
      needed = maxScroll > 0.5f;
      scroll = std::min(float(dom->base.FScrollerInfo.FList_ScorllerY), maxScroll);
    }
    if (needed) {
      // The thumb takes the visible share of the box, at least 20 pixels. With h = 200 and 20 rows
      // of 30, content is 600, maxScroll 400 and thumbH about 66.7. A scroll of 200 is half way,
      // so offset is half of the remaining 133.3, about 66.7.
      float thumbH = std::max(20.0f, h / std::max(content, 1.0f) * h);
      if (thumbH > h - 4) thumbH = std::max(20.0f, float(h) - 4);
      const float offset = maxScroll > 0 ? scroll / maxScroll * (h - thumbH) : 0;
      const float height = std::max(15.0f, thumbH - 4);
      float top = std::max(2.0f, offset + 2);
      // Keeps two pixels free below the thumb, unless the box is so low that the two-pixel top
      // margin takes precedence.
      if (top + height > h - 2) top = std::max(2.0f, h - 2 - height);
      const float left = float(w - 10);
      // The thumb is painted only while the mouse is active in the box, but its region is
      // registered whenever scrolling is possible. The test uses shifted coordinates, like the
      // regions.
      if (scrollerMouseActive(id, float(x) - shiftX, float(y) - shiftY, float(w), float(h)))
        drawScrollerThumb(&scene, TRectF{left, top, left + 8, top + height});
      THtmlVcl v = region(dom, isInput ? id + "_inputlistitem_scroller_div" : id + "_listitem_scroller_div",
                          hvc_list_scroller, x + left, y + top, 8, height);
      // The thumb's travel is passed as at least 1, even when the thumb fills the box.
      v.setVclScrollerValues(scroll, maxScroll, std::max(1.0f, h - thumbH));
      addRegion(page, v);
    }

    if (!in.combobox_button_ico.empty()) {
      const int32_t s = in.combobox_button_size;
      const TDomLayout a = in.combobox_button_align;
      // Painted after the rows and thumb, so the icon lies on top of them. Alignments that are not
      // left go right and those that are not top go bottom, 5 pixels from the edge: w = 200 and a
      // size of 20 give left = 175.
      const float left = leftLayout(a) ? 5.0f : float(w - s - 5);
      const float top = topLayout(a) ? 5.0f : float(h - s - 5);
      const std::string bid = id + "_comboboxicobutton";
      const float side = float(std::max(1, s));
      drawIcon(&scene, in.combobox_button_ico,
               over.ID == bid ? in.combobox_button_over_color : in.combobox_button_color, left, top, side);
      THtmlVcl v = region(dom, bid, hvc_combobox_ico_button, x + left, y + top, side, side);
      v.value[0] = comboboxIconClick(dom);
      addRegion(page, v, true);
    }
  }
}
