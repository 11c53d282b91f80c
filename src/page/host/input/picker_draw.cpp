// The shared picker's painter: renders the open box into draw slot 13 when the host marks the
// picker changed, then every frame copies the slot onto the page and hands its regions to
// the registry. What other threads or the grid know is fetched before the picker's lock.
#include <QImage>
#include <QPainter>
#include <cmath>
#include <nlohmann/json.hpp>

#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/host/input/picker.h"
#include "page/host/input/picker_lists.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "page/model/ico_style.h"
#include "page/model/page_hooks.h"
#include "page/model/scroller_drag.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "platform/scroller_thumb_draw.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/utf.h"

namespace {

using picker_shared::findPickerList;
using picker_shared::isSubsidiaryField;

constexpr int kPickerSlot = 13;
constexpr TAlphaColor kWhite = 0xFFFFFFFFu, kMenuText = 0xFF212121u, kMenuOver = 0xFF2B6CB0u, kBorder = 0xFF999999u;

// The result points at the image held by the icon unit, so callers must not free it. Null means
// there is no such icon, and callers then skip the painting.
const QImage* fontIcon(const std::string& name) {
  if (!g_fontIco || name.empty()) return nullptr;
  PTFontIcoUnit unit = g_fontIco->getFontIco(name);
  return unit && unit->ico ? unit->ico.get() : nullptr;
}

// A corner layout answers to both tests: dl_topLeft is left and top, whereas dl_left alone is not
// top.
bool isLeftLayout(TDomLayout l) { return l == dl_left || l == dl_topLeft || l == dl_bottomLeft; }
bool isTopLayout(TDomLayout l) { return l == dl_top || l == dl_topLeft || l == dl_topRight; }

// "name(args)" of an element's "comboboxicoclick" binding as "name#args" (or "name").
std::string inputIcoAction(TDom& dom) {
  // The first matching binding wins. "pick(3,7)" becomes "pick#3,7" and "pick()" becomes "pick",
  // the form that comboboxIcoClick splits at the hash sign.
  for (int32_t i = 0, n = dom.domEvent.size(); i < n; ++i) {
    PTDomEvent ev = dom.domEvent.at(i);
    if (!ev || !asciiSameText(ev->name, "comboboxicoclick")) continue;
    const std::string call(TrimBlanks(ev->callfunction));
    const size_t open = call.find('(');
    if (open == std::string::npos) return call;
    std::string args = call.substr(open + 1);
    if (!args.empty() && args.back() == ')') args.pop_back();
    return args.empty() ? call.substr(0, open) : call.substr(0, open) + "#" + args;
  }
  return {};
}

}  // namespace

// What the painter needs from other threads' state and from the grid, gathered before
// the picker's lock is taken.
struct TPickerDrawInput {
  // Not owned. draw() returns early without an element, so drawPicker may dereference it
  // unchecked.
  TDom* dom = nullptr;
  bool asMenu = false;
  // A copy of the region under the mouse, so one pass compares all its rows with the same hover
  // state.
  THtmlVcl over;
  std::string kbdVcl;        // the page's own picker's keyboard row
  std::string gridIcoStyle;  // the grid column's combobox icon style text
  bool scrollerActive = false;
  uint32_t status = 0;
};

// Works in three steps: copy the picker's state under FLock, ask the page, grid and registry
// without it, then lock again and paint if the picker still belongs to the same element.
void TPiker::draw(QImage* mainbmp, QPainter* canvas) {
  std::string domID;
  TPickerOwen owen;
  int32_t col;
  float left, top, width, height;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FPickerStyle == ps_none) {
      FShowing = false;
      return;
    }
    domID = FDomId, owen = FPickerOwen, col = FLayuiCellCol;
    left = pickerLeft, top = pickerTop, width = pickerWidth, height = pickerHeight;
  }
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return;
  TPickerDrawInput in;
  in.dom = g_domTree.findDomInTree(domID);
  if (!in.dom) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FShowing = false;
    return;
  }
  in.asMenu = owen == po_rightPopMenu;
  if (g_htmlVcls) in.over = g_htmlVcls->getVclOverSafeCopy();
  // The box position copied above is used only for this mouse test; drawPicker reads the geometry
  // afresh under the lock.
  in.scrollerActive = scrollerMouseActive(domID, left, top, width, height);
  in.status = FHooks.accountStatus ? FHooks.accountStatus() : 0;
  const std::string& tag = in.dom->base.LabelName;
  if (asciiSameText(tag, "excel")) {
    std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", domID);
    if (!grid) grid = pageGridCurExcel();
    // Without a column number from the opener, the grid's current column supplies the icon style.
    if (grid && grid->GetisLayuiTale())
      in.gridIcoStyle = grid->getLayuiColComboboxButtonIcoStyle(col >= 1 ? col : grid->Getcol());
  }
  if (asciiSameText(tag, "input") && isSubsidiaryField(in.dom->base.ID))
    if (auto* web = dynamic_cast<TWebHtml*>(page.get())) {
      // The page's own picker has its own lock. It is taken and released while FLock is free, so
      // the two never nest here.
      std::lock_guard<std::recursive_mutex> g(web->FPickerLock);
      in.kbdVcl = web->FPicker.kbdVcl;
    }
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Between the two locks another thread may have closed the picker or opened it on another
  // element. The gathered input would then describe the wrong element, so nothing is painted.
  if (FPickerStyle == ps_none || FDomId != domID) {
    FShowing = false;
    return;
  }
  drawPicker(in, mainbmp, canvas);
  FShowing = true;
}

// Runs with FLock held by draw(). Rendering into the slot happens only when marked; copying the
// slot to the page happens on each pass that gets that far.
void TPiker::drawPicker(TPickerDrawInput& in, QImage* mainbmp, QPainter* canvas) {
  (void)mainbmp;
  TDom& dom = *in.dom;
  PTListItemInfoList list = findPickerList(FListKey);
  if (!list) return;
  const bool hasExpandChild = list->hasExpandChild();
  // This is a copy, so the grid adjustments below do not alter the element's style.
  TListStyle ls = dom.drawStyle.FList;
  const std::string& tag = dom.base.LabelName;
  const std::string& id = dom.base.ID;
  // The suffix becomes part of the region ids and tells menu, input, list and grid rows apart. The
  // menu is tested first, since it may open on an element with any tag. Other tags paint nothing.
  std::string sfx;
  if (in.asMenu)
    sfx = "_rightpopmenulistitem";
  else if (asciiSameText(tag, "input"))
    sfx = "_inputlistitem";
  else if (asciiSameText(tag, "list"))
    sfx = "_listitem";
  else if (asciiSameText(tag, "excel"))
    sfx = "_excellistitem";
  else
    return;
  if (asciiSameText(tag, "excel")) {
    if (ls.excepandIcoSize <= 12) ls.excepandIcoSize = 12;
    ls.itemPadding = 5;
    ls.excepandIcoLayout = dl_left;
  }
  TDomCacheDraw& slot = g_domCacheDraw[kPickerSlot];
  const float L = pickerLeft, T = pickerTop, W = pickerWidth, H = pickerHeight;
  // Only a size change or a show/hide mark renders the box anew. Otherwise the last bitmap and its
  // regions are reused, so a state change without such a mark stays invisible.
  const bool marked = in.status & (StatusBit(esas_size) | StatusBit(esas_pickerShowHide));
  if (marked && slot.onlyRepaintVcls.Count() == 0) {
    if (!slot.FCacheBmp) slot.FCacheBmp = std::make_unique<QImage>();
    // The bitmap has whole pixels: a width of 240.5 gives 241.
    setBmpCanvasSize(slot.FCacheBmp.get(), int32_t(std::lround(W)), int32_t(std::lround(H)), false);
    // The regions are dropped together with the old picture, as both must describe the same rows.
    g_vcllink.clearLink(slot.vclLink);
    // Takes positions inside the box and stores page positions: x 5 in a box at left 100 becomes
    // 105. Painting into the bitmap uses the box positions directly.
    auto region = [&](const std::string& rid, THtmlVclClassify kind, float x, float y, float w, float h) {
      THtmlVcl v;
      v.ID = rid;
      v.vclClassify = kind;
      v.bigClassify = "picker";
      v.domBase = dom.base;
      v.area.left = L + x, v.area.top = T + y, v.area.width = w, v.area.height = h;
      return v;
    };
    auto push = [&](const THtmlVcl& v) { g_vcllink.pushToTail(slot.vclLink, v); };
    QPainter scene;
    if (!slot.FCacheBmp->isNull() && scene.begin(slot.FCacheBmp.get())) {
      TSceneGuard end(scene);
      scene.setRenderHint(QPainter::Antialiasing);
      // Source mode replaces the reused bitmap's old pixels, alpha included, instead of blending
      // with them. The mode is set back before icons and text, which do need blending.
      scene.setCompositionMode(QPainter::CompositionMode_Source);
      scene.fillRect(QRectF(0, 0, W, H),
                     qColor(dom.drawStyle.FBackgroundColor ? dom.drawStyle.FBackgroundColor : kWhite));
      scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // Regions are added from back to front: the box, then each row followed by the icons lying
      // on it. Keep this order when adding regions.
      push(region(id + sfx + "_comboboxpickerbox", hvc_list_pickerbox, 0, 0, W, H));

      const bool m9 = isM9Enabled();
      const float rowH = float(itemRowHeight);
      // Held for the whole row loop, because the item pointers refer to the shared list. It comes
      // after FLock, as the lock order requires.
      TDisplayListGuard lg = displayListGuard();
      const int32_t shown = list->show.Count();
      float y = 0;
      // endShowRow is inclusive. The other tests cover a row range that no longer fits the list: a
      // negative start paints nothing, and a list that has shrunk ends the loop early.
      for (int32_t r = beginShowRow; r <= endShowRow && r >= 0 && r < shown; ++r) {
        const int32_t index = list->show.GetItem(r);
        PTListItemInfo item = list->itemByIndex(index);
        if (!item) continue;
        // The key joins the item id with client_sn, or with the list index when there is none: id
        // 12 without client_sn at index 4 gives "12_4". Both branches build the same form; one
        // reads the item's field, the other parses its JSON.
        std::string key = std::to_string(item->id) + "_";
        if (m9) {
          key += item->client_sn != 0 ? std::to_string(item->client_sn) : std::to_string(index);
        } else {
          const nlohmann::ordered_json row = nlohmann::ordered_json::parse(item->data, nullptr, false);
          const std::string sn = row.is_object() ? getJsonText(&row, "client_sn", "") : std::string();
          key += sn.empty() ? std::to_string(index) : sn;
        }
        const std::string rowID = id + sfx + "_" + key;
        // The first visible row starts at the top edge of the box whatever scrollerY is, so the
        // picture moves by whole rows.
        THtmlVcl rowVcl = region(rowID, hvc_list_item, 0, y, W, rowH);
        // The click handlers depend on this layout: value[0] is the item's JSON and value[1] its
        // id. The check and expand regions below carry the same pair.
        rowVcl.value[0] = item->data;
        rowVcl.value[1] = std::to_string(item->id);
        push(rowVcl);

        TAlphaColor bg, fg;
        if (in.asMenu) {
          const bool hot = in.over.ID == rowID;
          bg = hot ? kMenuOver : kWhite;
          fg = hot ? kWhite : kMenuText;
        } else if (FShowIndex == r) {
          bg = ls.itemBackgroundCheckColor, fg = ls.itemFontCheckColor;
        } else {
          bool hot = in.over.ID == rowID;
          // The page's own picker may name its keyboard row by the full row id or by the item id
          // alone, so both forms are compared.
          if (!hot && !in.kbdVcl.empty())
            hot = asciiSameText(in.kbdVcl, rowID) ||
                  asciiSameText(in.kbdVcl, id + "_inputlistitem_" + std::to_string(item->id));
          bg = hot ? ls.itemBackgroundOverColor : ls.itemBackgroundColor;
          fg = hot ? ls.itemFontOverColor : ls.itemFontColor;
        }
        if (id == "document_table")
          WriteLog("Excel使用列表属性  dom=" + id + "  background-color=" + ColorToRGBAText(ls.itemBackgroundColor) +
                       "  font-color=" + ColorToRGBAText(ls.itemFontColor),
                   "Excel的Flist排查", 2);
        scene.fillRect(QRectF(0, y, W, rowH), qColor(bg));
        const int32_t depth = std::max(item->level - 1, 0);
        // Each level below the first indents by 20 pixels: level 3 with padding 5 starts at 5 + 40
        // = 45. Level 0 is treated like level 1.
        float x = float((in.asMenu ? 10 : ls.itemPadding) + 20 * depth);
        if (dom.drawStyle.FInput.item_multiple) {
          // State 1 is checked, 2 is partly checked, and any other value shows the empty box.
          const char* name = item->checked == 1   ? "check_square"
                             : item->checked == 2 ? "check_square_noall"
                                                  : "check_square_no";
          const float top = y + (rowH - 20) / 2;
          if (const QImage* icon = fontIcon(name))
            drawIcoBitmapTintedRect(&scene, icon, fg, 0, TRectF{x, top, x + 20, top + 20});
          THtmlVcl check = region(id + sfx + "check_" + std::to_string(item->id), hvc_list_item_check, x, top, 20, 20);
          check.value[0] = item->data;
          check.value[1] = std::to_string(item->id);
          push(check);
          x += 20;
        }
        const float S = float(ls.excepandIcoSize);
        // Draws the arrow and adds its click region. The region is added even if the icon image is
        // missing, so the node can still be toggled.
        auto expandIcon = [&](float ix, float iy) {
          if (const QImage* icon = fontIcon(item->excepand ? "angle_down" : "angle_right"))
            drawIcoBitmapTintedRect(&scene, icon, fg, 0, TRectF{ix, iy, ix + S, iy + S});
          THtmlVcl v = region(id + sfx + "excepand_" + key, hvc_list_item_excepand, ix, iy, S, S);
          v.value[0] = item->data;
          v.value[1] = std::to_string(item->id);
          push(v);
        };
        const bool leftExpand = isLeftLayout(ls.excepandIcoLayout);
        if (leftExpand) {
          if (item->child_count > 0) expandIcon(x, y + (rowH - S) / 2);
          // The gap depends on the list, not on the row: leaf rows get it too, so texts of one
          // level line up. With an icon size of 12 it is 16 pixels.
          if (hasExpandChild) x += S + 4;
        }
        if (const QImage* icon = fontIcon(item->leftico.name)) {
          const float s = float(ls.lefticoSize), top = y + (rowH - s) / 2;
          drawIcoBitmapTintedRect(&scene, icon, fg, 0, TRectF{x, top, x + s, top + s});
          // The icon is drawn at the list's icon size, but the text moves on by the icon's own
          // rounded size. Below 1 that counts as unset, and the list's size is used.
          const float advance = std::round(item->leftico.size);
          x += advance < 1 ? float(ls.lefticoSize) : advance;
        }
        std::string text = item->text;
        if (!item_format.empty())
          text = m9 ? dom.getformatText(item_format, item) : dom.getformatText(item_format, item->data);
        {
          TTextFont font;
          font.family = "宋体";
          font.size = in.asMenu ? 12 : 14;
          // Restores the painter after the text, so that font, pen and brush do not carry over to
          // later drawing.
          TPainterStateGuard keep(&scene);
          scene.setBrush(qColor(fg));
          scene.setPen(qColor(fg));
          scene.setFont(MakeTextQFont(font));
          canvasFillText(&scene, TRectF{x, y, W - float(ls.itemPadding), y + rowH}, text, false, 1, 0, ta_leading,
                         ta_center);
        }
        if (!leftExpand && item->child_count > 0)
          expandIcon(W - float(ls.itemPadding) - S, y + (float(ls.itemHeight) - S) / 2);
        y += rowH;
        // With height 100 and rows of 30 the loop stops after the fourth row, at 120, and the
        // bitmap cuts that row off. A row height of 0 would never move y, so it ends after one
        // row.
        if (rowH <= 0 || y >= H) break;
      }
      // What follows needs no items, so list writers are let in before the scroller and button are
      // drawn.
      lg.unlock();

      if (float(Maxheight) > H && in.scrollerActive) {
        // The thumb is at least 15 pixels high and stays 2 pixels inside the box: in a box of 200,
        // a thumb of 40 at 170 would end at 210, so it moves up to 158.
        const float h = std::max(scrollerDivHeight - 4, 15.0f);
        float top = std::max(scrollerDivTop + 2, 2.0f);
        if (top + h > H - 2) top = std::max(H - 2 - h, 2.0f);
        drawScrollerThumb(&scene, TRectF{W - 10, top, W - 2, top + h});
        THtmlVcl thumb = region(id + sfx + "_scroller_div", hvc_list_scroller, W - 10, top, 8, h);
        // Passes the current offset, the largest offset and the thumb's travel. Content 900 in a
        // box of 300 with a thumb of 100 means 600 pixels of content over 200 of travel. The
        // travel is kept at 1 or more.
        thumb.setVclScrollerValues(scrollerY, std::max(float(Maxheight) - H, 0.0f),
                                   std::max(H - scrollerDivHeight, 1.0f));
        push(thumb);
      }

      std::string ico = dom.drawStyle.FInput.combobox_button_ico, action;
      float size = float(dom.drawStyle.FInput.combobox_button_size);
      TDomLayout align = dom.drawStyle.FInput.combobox_button_align;
      TAlphaColor colour = dom.drawStyle.FInput.combobox_button_color;
      TAlphaColor overColour = dom.drawStyle.FInput.combobox_button_over_color;
      // A grid column's style replaces the element's own icon settings, but only if it names an
      // icon. Size is then rounded and at least 12, and the click action comes from the "@click"
      // tag.
      if (!in.gridIcoStyle.empty()) {
        TDomIcoStyle parsed;
        std::string click, hint, rid;
        TCursor cursor = 0;
        parseIcoStyleText(parsed, in.gridIcoStyle, click, hint, cursor, rid);
        if (!parsed.name.empty()) {
          ico = parsed.name;
          size = std::max(std::round(parsed.size), 12.0f);
          align = parsed.layout;
          colour = parsed.color, overColour = parsed.colorOver;
          action = pickTaggedValue(in.gridIcoStyle, "@click");
        }
      }
      // An input takes its action from its event binding, unless the grid style has already
      // supplied one.
      if (asciiSameText(tag, "input") && action.empty()) action = inputIcoAction(dom);
      if (!ico.empty()) {
        const std::string buttonID = id + "_comboboxicobutton";
        // The button sits 5 pixels from the edges, on the right and at the bottom unless the
        // layout says otherwise: width 240 and size 16 give x = 219.
        const float bx = isLeftLayout(align) ? 5 : std::round(W - size - 5);
        const float by = isTopLayout(align) ? 5 : std::round(H - size - 5);
        if (const QImage* icon = fontIcon(ico))
          drawIcoBitmapTintedRect(&scene, icon, in.over.ID == buttonID ? overColour : colour, 0,
                                  TRectF{bx, by, bx + size, by + size});
        THtmlVcl button = region(buttonID, hvc_combobox_ico_button, bx, by, size, size);
        button.value[0] = action;
        push(button);
      }

      scene.setPen(QPen(qColor(kBorder), 1, Qt::SolidLine));
      scene.setBrush(Qt::NoBrush);
      scene.drawLine(QLineF(0, 0, 0, H));
      scene.drawLine(QLineF(0, 0, W, 0));
      scene.drawLine(QLineF(W, 0, W, H));
      scene.drawLine(QLineF(0, H, W, H));
    }
  }
  // Before the first rendering there is no bitmap, so nothing is copied and the rectangles keep
  // their values.
  if (!slot.FCacheBmp || slot.FCacheBmp->isNull() || !canvas) return;
  // FRect is the bitmap's own area and FRect2 the same area on the page. Both use the bitmap's
  // whole-pixel size rather than the float box size.
  FRect = TRectF{0, 0, float(slot.FCacheBmp->width()), float(slot.FCacheBmp->height())};
  FRect2 = TRectF{L, T, L + FRect.Right, T + FRect.Bottom};
  {
    TPainterStateGuard keep(canvas);
    canvas->setOpacity(1);
    canvas->drawImage(QPointF(L, T), *slot.FCacheBmp);
  }
  // The regions are handed over even when the bitmap was only reused, so clicks find the rows on
  // unchanged frames too. The slot keeps its own link for the next frame.
  if (g_htmlVcls && slot.vclLink) g_vcllink.copyFrom(g_htmlVcls->VclBackgroundUpdate(), slot.vclLink);
}
