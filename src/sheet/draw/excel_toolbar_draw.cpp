// The toolbar (slot 1, repainted only on its flags) and the drop-down box under a toolbar
// combobox or arrow (slot 16, painted every cycle while open).
#include <QLinearGradient>
#include <QPen>

#include "page/engine/paint_util.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "sheet/draw/excel_painter.h"

namespace {
const TAlphaColor kToolInk = ParseColorText("rgb(54,54,54)");
const TAlphaColor kComboText = ParseColorText("#333");
const TAlphaColor kOnFill = ParseColorText("rgb(187,190,196)");
const TAlphaColor kHoverFrame = ParseColorText("RGB(30, 144, 255)");
const TAlphaColor kArrowHover = ParseColorText("#B0E0E6");
const TAlphaColor kArrowInk = ParseColorText("rgb(81,82,83)");
const TAlphaColor kGrey = ParseColorText("#999");
const TAlphaColor kEntryHover = ParseColorText("#eee");

// A row pitch of 31 with buttons 26 high leaves 5 pixels between two rows.
constexpr int32_t kButtonH = 26, kRowPitch = 31, kArrowW = 9;

bool isCombo(const TTopToolButtonIco& b) {
  return b.styleValue() == ttbs_editcombobox || b.styleValue() == ttbs_combobox;
}

// The caption's width as the toolbar lays it out; 0 without a caption and for comboboxes.
int32_t captionWidth(const TTopToolButtonIco& b) {
  // A combobox shows its value inside a fixed width, so its caption takes no room. Other widths
  // are cut to whole pixels, and the layout, the hit regions and the hover frame all build on this
  // one number.
  if (b.text.empty() || isCombo(b)) return 0;
  float w = 0, h = 0;
  fitTextToWidth(b.text, 14, false, 999, w, h, "宋体");
  return int32_t(w);
}

// Null when there is no icon table, the name is empty or the icon is unknown. The image stays
// owned by its unit, so callers must not free it.
const QImage* fontIcon(const std::string& name) {
  PTFontIcoUnit unit = g_fontIco && !name.empty() ? g_fontIco->getFontIco(name) : nullptr;
  return unit && unit->ico ? unit->ico.get() : nullptr;
}

// The font is not set here: the caller has to set it on the painter first. The colour travels
// through the brush.
void drawText(QPainter& p, const std::string& text, TAlphaColor colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  p.setBrush(qColor(colour));
  canvasFillText(&p, TRectF{float(x), float(y), float(x + w), float(y + h)}, text, false, 1, 0, ta_leading, ta_center);
}

void roundedFrame(QPainter& p, TAlphaColor colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  TPainterStateGuard guard(&p);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(qColor(colour), 1));
  // The half-pixel shift puts the one-pixel line on pixel centres, which keeps its straight sides
  // sharp under antialiasing. For x = 0 and w = 26 it runs from 0.5 to 25.5 and covers columns 0
  // to 25.
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1), 3, 3);
}

// The colour a colour button shows.
TAlphaColor buttonColour(const TTopToolButtonIco& b, const TCell* cell) {
  // The selected cell's colour goes before the button's own value, and the value before the
  // default. The cell counts for the font and cell colour buttons; another colour button shows its
  // value or opaque white.
  const bool font = asciiSameText(b.ID, "fontcolor"), back = asciiSameText(b.ID, "cellcolor");
  TAlphaColor c;
  if (font && cell) c = cell->fontColor;
  else if (back && cell) c = cell->backGroundColor;
  else if (!b.value.empty()) c = ParseColorText(b.value);
  else c = font ? kComboText : back ? ParseColorText("#FFF") : 0xFFFFFFFFu;
  // The top byte is the alpha. A fully transparent colour would leave the bar looking empty, so
  // the font and cell colour buttons show their default instead.
  if ((c >> 24) == 0) {
    if (font) c = kComboText;
    else if (back) c = ParseColorText("#FFF");
  }
  return c;
}
}  // namespace

void TExcelPainter::drawToolBar(QPainter* page) {
  if (!g_domTree.findDomInTree(FElementID) || !b.showToolBar) return;
  const TStyleAccountStatuss flags = StatusBits({esas_toolBarIcoChange, esas_toolBarSize, esas_size});
  // Hover frames are part of the slot's bitmap, so a change of the hovered button shows once one
  // of these flags is raised. The drawing and copying below run on every call that gets this far.
  if (b.accountStatus.get() & flags) paintToolBar();
  if (!slotBmp(1).isNull())
    page->drawImage(QPointF(ShowLeft, ShowTop), slotBmp(1), QRectF(0, 0, b.WidthDraw, b.HeightToolBar));
  // drawToolDownPopBox finds the button it opens under in this background list, so the toolbar's
  // regions must have been copied there before a box can be placed.
  if (const uint64_t back = E.ExcelVclBackLink()) g_vcllink.copyFrom(back, g_domCacheDraw[1].vclLink);
}

void TExcelPainter::paintToolBar() {
  const TIntegerArea sel = E.selectArea();
  // The selection counts from 1 and the grid from 0. Without a selection the cell is null, and the
  // colour buttons fall back to their own value.
  const TCell* cell = sel.enable ? E.FGrid.getCellInMain(sel.top - 1, sel.left - 1, false) : nullptr;
  const int32_t H = b.HeightToolBar;
  // One line is centred; otherwise the second row starts at half the height. H = 40 with one line
  // gives 7; H = 70 with more gives 4 for the first row and 35 for the second.
  const int32_t y0 = b.UserSetTopToolLines == 1 ? (H - kButtonH) / 2 : H / 2 - kRowPitch;
  clearSlotList(1);
  FList = g_domCacheDraw[1].vclLink;
  sizeSlot(1, b.WidthDraw, H, false);
  QPainter p;
  // The region list is already empty here, so a toolbar that cannot be painted has no hit regions
  // either.
  if (slotBmp(1).width() < 1 || !p.begin(&slotBmp(1))) return;
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(slotBmp(1).rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  QLinearGradient gradient(0, 0, 0, H);
  gradient.setColorAt(0.0, QColor::fromRgba(0xFFF5F9FFu));
  gradient.setColorAt(0.95, QColor::fromRgba(0xFFC8E6FFu));
  // The two stops at 0.95 and 0.955 lie so close that the colour jumps there, which gives the bar
  // a darker strip along its bottom edge.
  gradient.setColorAt(0.955, QColor::fromRgba(0xFF78B4F0u));
  gradient.setColorAt(1.0, QColor::fromRgba(0xFF508CD2u));
  p.fillRect(QRect(0, 0, b.WidthDraw, H), gradient);
  p.setFont(MakeTextQFont(TTextFont{"黑体", 14}));

  int32_t gx = 30;
  const int32_t groups = E.FToolButton.Count();
  for (int32_t gi = 0; gi < groups; ++gi) {
    TTopToolButtonGroup group;
    if (!E.FToolButton.TryGetItem(gi, group)) break;
    const int32_t w = group.accountWidth();
    int32_t y = y0, x = gx;
    // Each big button reserves 60 pixels at the left of its group. The small ones start after
    // that, and xs keeps the column to which their later rows return.
    for (int32_t i = 0; i < group.buttons.Count(); ++i)
      if (E.FToolButton.GetItem(gi).buttons.GetItem(i).sizeValue() == ttbs_big) x += 60;
    const int32_t xs = x;
    for (int32_t i = 0; i < group.buttons.Count(); ++i) {
      const TTopToolButtonIco button = E.FToolButton.GetItem(gi).buttons.GetItem(i);
      if (button.sizeValue() != ttbs_small) continue;
      const int32_t tw = captionWidth(button);
      const int32_t aw = paintToolButton(p, button, cell, x, y, tw);
      // The step must match what paintToolButton used: a caption 28 wide with an arrow takes 28 +
      // 26 + 9 + 10 = 73. A fixed width replaces that sum.
      x += button.fixedwidth >= 1 ? button.fixedwidth + 10 : tw + 26 + aw + 10;
      // The test is on the start of the next button: for a group at 30 with width 200, a start of
      // 230 or more goes to the next row.
      if (x >= gx + w) {
        x = xs;
        y += kRowPitch;
      }
    }
    gx += w + 10;
    // The separator stands between two groups, not after the last. For a group at 30 with width
    // 200, gx becomes 240, the line is drawn at 238.5 and the next group starts at 250.
    if (gi + 1 < groups) {
      p.setPen(QPen(qColor(kGrey), 1));
      p.drawLine(QPointF(gx - 2 + 0.5, 10), QPointF(gx - 2 + 0.5, H - 10));
      gx += 10;
    }
  }
  p.end();
}

int32_t TExcelPainter::paintToolButton(QPainter& p, const TTopToolButtonIco& button, const TCell* cell, int32_t x,
                                       int32_t y, int32_t tw) {
  const bool combo = isCombo(button);
  std::string iconName;
  // A check button ignores its own icon and shows its state through one of two toggle icons; its
  // value must be exactly "1" to count as on.
  if (!combo) iconName = button.styleValue() == ttbs_check ? (button.value == "1" ? "toggle_on" : "toggle_off") : button.ico;
  const QImage* icon = fontIcon(iconName);
  const std::string id = FElementID + "_toptool_" + button.ID;
  const std::string arrowID = FElementID + "_toptoolarrow_" + button.ID;
  // The region ends where the caption ends. The arrow gets a region of its own that begins there,
  // so the two do not overlap and can be told apart.
  addRegion(id, hvc_toptool, {}, ShowLeft + float(x), ShowTop + float(y), float(combo ? button.fixedwidth : tw + 26),
            float(kButtonH));
  const int32_t is = button.icosize;
  if (combo) {
    roundedFrame(p, kToolInk, x, y, button.fixedwidth, kButtonH);
    std::string text = button.value;
    // With no value set, the first child's text stands in. The text is fitted to the width less
    // 10, which leaves 5 pixels on either side.
    if (text.empty() && !button.child.empty()) text = button.child.front().text;
    float fw = 0, fh = 0;
    text = fitTextToWidth(text, 14, false, float(button.fixedwidth - 10), fw, fh, "黑体");
    drawText(p, text, kComboText, x + 5, y, button.fixedwidth - 10, kButtonH);
  } else if (button.styleValue() == ttbs_color) {
    if (icon) {
      // The icon is made 5 pixels shorter to keep clear of the colour bar in rows 21 to 25 of the
      // button. With an icon size of 16 it spans 5 to 16. Without an icon the bar is left out as
      // well.
      drawIcoBitmapTintedRectSimple(&p, icon, kToolInk,
                                    TRectF{float(x + (26 - is) / 2), float(y + (26 - is) / 2),
                                           float(x + (26 - is) / 2 + is), float(y + (26 - is) / 2 + is - 5)});
      const QRect bar(x + 3, y + 21, 20, 5);
      p.fillRect(bar, qColor(buttonColour(button, cell)));
      p.setPen(QPen(qColor(kGrey), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(bar.adjusted(0, 0, -1, -1));
    }
  } else if (icon) {
    const QRect r(x + (26 - is) / 2, y + (26 - is) / 2, is, is);
    // The fill marks the switched-on state and has to come before the icon, which is drawn on top
    // of it.
    if (button.styleValue() == ttbs_ico_onoff && button.value == "1") p.fillRect(r, qColor(kOnFill));
    drawIcoBitmapTintedRectSimple(&p, icon, kToolInk,
                                  TRectF{float(r.left()), float(r.top()), float(r.left() + is), float(r.top() + is)});
  }
  if (tw > 0 && !combo) drawText(p, button.text, kToolInk, x + 26, y, tw + 5, kButtonH);
  int32_t aw = 0;
  if (button.arrow && !combo) {
    aw = kArrowW;
    addRegion(arrowID, hvc_toptool, {}, ShowLeft + float(x + 26 + tw), ShowTop + float(y + 8), kArrowW, kArrowW);
    if (FHovered.ID == arrowID) p.fillRect(QRect(x + 26 + tw, y, kArrowW, kButtonH), qColor(kArrowHover));
    if (const QImage* down = fontIcon("angle_down"))
      drawIcoBitmapTintedRectSimple(&p, down, kArrowInk,
                                    TRectF{float(x + 26 + tw), float(y + 8), float(x + 26 + tw + 9), float(y + 17)});
  }
  // Button and arrow share one frame, whichever of them is hovered. It reaches 3 pixels out on
  // both sides, within the 10 pixels left between neighbours, and is drawn last so that nothing
  // covers it.
  if (FHovered.ID == id || (aw > 0 && FHovered.ID == arrowID)) {
    if (combo)
      roundedFrame(p, kHoverFrame, x, y, button.fixedwidth, kButtonH);
    else
      roundedFrame(p, kHoverFrame, x - 3, y, tw + 26 + aw + 6, kButtonH);
  }
  return aw;
}

void TExcelPainter::drawToolDownPopBox(QPainter* page) {
  const std::string name = E.toolDownPopBoxName();
  if (name.empty() || !g_domTree.findDomInTree(FElementID)) return;
  const TTopToolButtonIco button = E.getTopToolButton(name);
  if (button.ID.empty() || button.child.empty()) return;
  THtmlVcl opener;
  const uint64_t back = E.ExcelVclBackLink();
  const std::string openerID = FElementID + "_toptool_" + button.ID;
  if (back == 0) return;
  // The search runs to the end of the list, so of several regions with this ID the last one
  // counts. Without a match there is no place for the box and nothing is drawn.
  for (const THtmlVcl& v : g_vcllink.asArray(back))
    if (v.ID == openerID) opener = v;
  if (opener.ID.empty()) return;
  const int32_t BL = RoundToInt32(opener.area.left), BT = RoundToInt32(opener.area.top + opener.area.height);
  const int32_t BW = std::max(200, button.fixedwidth);
  const int32_t count = int32_t(button.child.size());
  int32_t first = E.toolDownPopBoxScrollIndex();
  // An index that no longer fits the button's entries is also reset in the grid, so later draws
  // start from the first entry too.
  if (first < 0 || first > count - 1) {
    first = 0;
    E.setToolDownPopBoxScrollIndex(0);
  }
  // At most 12 entries are shown, fewer near the end: with 30 entries and first = 25 there are 5,
  // and the box is 200 high.
  const int32_t shown = std::min(12, count - first);
  if (shown < 1) return;
  const int32_t BH = 40 * shown;
  clearSlotList(16);
  FList = g_domCacheDraw[16].vclLink;
  sizeSlot(16, BW, BH, false);
  QPainter p;
  if (slotBmp(16).width() >= 1 && p.begin(&slotBmp(16))) {
    // The opaque white covers the whole bitmap, so no transparent wipe is needed before it.
    p.fillRect(QRect(0, 0, BW, BH), Qt::white);
    p.setPen(QPen(qColor(kHoverFrame), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, BW - 1, BH - 1));
    p.setFont(MakeTextQFont(TTextFont{"黑体", 14}));
    const std::string boxID = FElementID + "_toptooldownpop_" + name;
    addRegion(boxID, hvc_toptoolpopbox, {}, float(BL), float(BT), float(BW), float(BH));
    for (int32_t i = 0; i < shown; ++i) {
      const TTopToolButtonChild& entry = button.child[size_t(first + i)];
      const int32_t y = 40 * i;
      // Hover is matched on this full ID, so two entries of one button with the same id would
      // light up together.
      const std::string entryID = boxID + "_" + entry.id;
      addRegion(entryID, hvc_toptoolpopboxItem, {}, float(BL), float(BT + y), float(BW), 40);
      // The inset of 2 pixels keeps the hover fill off the outline, which was painted before the
      // entries.
      if (FHovered.ID == entryID) p.fillRect(QRect(2, y + 2, BW - 4, 36), qColor(kEntryHover));
      int32_t tx = 8;
      if (!entry.ico.empty()) {
        if (const QImage* icon = fontIcon(entry.ico)) {
          const int32_t is = entry.icosize;
          const float il = float(tx + (26 - is) / 2), it = float(y + (40 - is) / 2);
          drawIcoBitmapTintedRectSimple(&p, icon, kToolInk, TRectF{il, it, il + float(is), it + float(is)});
        }
        // The indent depends on the entry naming an icon, not on finding it, so an unknown icon
        // leaves a gap and the texts stay aligned. In a box 200 wide the text then starts at 38
        // and has 154 pixels.
        tx += 30;
      }
      drawText(p, entry.text, kToolInk, tx, y, BW - tx - 8, 40);
    }
    p.end();
  }
  if (!slotBmp(16).isNull()) page->drawImage(QPointF(BL, BT), slotBmp(16), QRectF(0, 0, BW, BH));
  g_vcllink.copyFrom(back, g_domCacheDraw[16].vclLink);
}
