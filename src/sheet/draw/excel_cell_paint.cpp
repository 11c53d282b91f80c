// The cell painter and the cell borders: one cell's background, text, controls and icons,
// the hit regions through which the pointer reaches them, and the borders of the cells a
// pane painted, each shared edge decided once for both neighbours.
#include <QPen>
#include <nlohmann/json.hpp>

#include "page/engine/paint_util.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/paint_styles.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/edit_text_draw.h"
#include "platform/qt_text_engine.h"
#include "report/formula/cell_formula.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "sheet/draw/excel_painter.h"

namespace {
const TAlphaColor kIcoColour = ParseColorText("#333");
const TAlphaColor kButtonText = ParseColorText("rgb(54,54,54)");
const TAlphaColor kSwatchLine = ParseColorText("#999");

// The layout values name nine places, and these four tests split them by axis: dl_topRight is both
// right and top, while dl_top is horizontally centred and at the top. Callers test only for
// centre, right, top and bottom. A value that matches no test on an axis keeps the default there,
// which is left horizontally and the middle vertically.
bool isCentre(TDomLayout a) { return a == dl_center || a == dl_top || a == dl_bottom; }
bool isRight(TDomLayout a) { return a == dl_right || a == dl_topRight || a == dl_bottomRight; }
bool isTop(TDomLayout a) { return a == dl_top || a == dl_topLeft || a == dl_topRight; }
bool isBottom(TDomLayout a) { return a == dl_bottom || a == dl_bottomLeft || a == dl_bottomRight; }

// Pixels kept free along each side of a cell for its icons, so that the text can be placed beside
// them.
struct TReserves {
  float L = 0, R = 0, T = 0, B = 0;
};

// The largest icon on a side decides that side's reserve; sizes are not added up. Icons of 16 and
// 20 at the right give R = 25. A corner icon counts on both of its sides, so one of 16 at the top
// right sets R and T to 21. An icon in the exact centre reserves nothing.
TReserves cellIconReserves(const std::vector<TCellDimIco>& icons) {
  TReserves r;
  for (const TCellDimIco& i : icons) {
    const float a = i.ico.size + 5;
    const TDomLayout l = i.ico.layout;
    if (l == dl_left || l == dl_topLeft || l == dl_bottomLeft) r.L = std::max(r.L, a);
    if (l == dl_right || l == dl_topRight || l == dl_bottomRight) r.R = std::max(r.R, a);
    if (l == dl_top || l == dl_topLeft || l == dl_topRight) r.T = std::max(r.T, a);
    if (l == dl_bottom || l == dl_bottomLeft || l == dl_bottomRight) r.B = std::max(r.B, a);
  }
  return r;
}

// The row goes in the upper 32 bits and the column in the lower 32. Going through uint32_t stops a
// negative column from sign-extending into the row half. drawNotedCellBorders takes the key apart
// in the same layout.
uint64_t cellKey(int32_t row, int32_t col) { return (uint64_t(uint32_t(row)) << 32) | uint32_t(col); }

// The flag can only add an underline. A font that is underlined already stays so when it is false.
QFont fontOf(const TDomStyleFont& f, bool underline) {
  return MakeTextQFont(TTextFont{f.name, f.size, f.bold, f.italic, f.underline || underline, f.strikeOut});
}
}  // namespace

// Tints the named icon and fits it to a square of the given size. With no target, no icon library,
// an empty name or an icon without a bitmap it draws nothing, so callers need no check of their
// own unless something else depends on the icon.
void TExcelPainter::drawIco(QPainter* target, const std::string& name, TAlphaColor colour, float left, float top,
                            float size) {
  PTFontIcoUnit unit = g_fontIco && !name.empty() ? g_fontIco->getFontIco(name) : nullptr;
  if (!target || !unit || !unit->ico) return;
  drawIcoBitmapTintedRectSimple(target, unit->ico.get(), colour, TRectF{left, top, left + size, top + size});
}

// Builds the layout record from the cell's font, alignment and wrap setting and from the edit area
// of its region. The text is left empty, so drawCell has to fill it in before drawing. The region
// must have come from fillCellRegion, because that is where the edit area is set.
THtmlEditInfo TExcelPainter::cellEditInfo(const TCell& cell, const THtmlVcl& region, bool hideFormulas) {
  (void)hideFormulas;  // the shown text is read by the caller
  THtmlEditInfo info;
  info.init();
  info.font = cell.toFont();
  float w = 0, h = 0;
  // A two-character sample is measured at the cell's font size. Its height becomes the text
  // height, and its rounded width is the indent of one tree level.
  fitTextToWidth("字号", cell.fontSize, false, 99, w, h, "");
  info.font.textHeight = h;
  info.signleTreeNullWidth = RoundToInt32(w);
  // Leaves about two pixels of leading: a measured height of 17.3 rounds to 17 and gives a line
  // height of 19.
  info.font.lineHeight = std::max(h, float(RoundToInt32(h) + 2));
  info.font.color = cell.fontColor;
  info.vclID = region.ID;
  info.text.clear();
  info.textAlign = cell.textAlign;
  info.wordwarp = cell.getOnOff(kCellWrap);
  info.editArea = region.editarea;
  return info;
}

// Runs in one of two modes. With call.paint set it fills the background, registers the cell and
// then draws one kind of content, chosen in the order tree, check column, buttons, formatted
// value, with the icons last. Without it, only hit regions are registered and no painter is
// touched. The rectangle is in the target's coordinates. Both modes work out the same positions
// separately, so a change to a control's geometry has to be made in both.
void TExcelPainter::drawCell(const TCellCall& call, const TCell& cell, const TIntegerArea2& rect) {
  if (rect.width < 1 || rect.height < 1) return;
  const int32_t r = cell.row, c = cell.col;
  TExcelTable& t = E.FGrid;
  bool topLeft = false;
  // Of a merged range only the top-left cell is drawn. Its caller passes the rectangle of the
  // whole range, so painting a covered cell would overwrite part of it.
  if (t.cellInMergerInMain(r, c, topLeft) && !topLeft) return;
  TLayuiStyle& L = E.FLayuiStyle;
  const bool layui = L.enable;
  const bool headerRow = layui && r <= L.header_rows;
  // Rows count from 1 and the header rows come first. With two header rows, sheet row 3 is data
  // index 0, and the header rows themselves get a negative index and so no data row.
  const int32_t dataIndex = r - L.header_rows - 1;
  const nlohmann::ordered_json* dataRow =
      layui && dataIndex >= 0 && dataIndex < int32_t(L.showdataList.size()) ? L.showdataList[size_t(dataIndex)].get()
                                                                            : nullptr;
  // Null when the grid is off or the column lies beyond the list, so each use below tests it
  // first.
  const PTLayuiCell column = layui && c >= 1 && c <= int32_t(L.UseCellList.size()) ? L.UseCellList[size_t(c) - 1] : nullptr;

  TAlphaColor bg = cell.backGroundColor;
  if (layui) {
    if (headerRow) {
      bg = L.title_background;
    } else if (!cell.getOnOff(kCellExplicitColors)) {
      // A negative FSelectedRow means that neither row has been looked up yet. Both are found
      // together and then reused for the following cells. A selection spanning several rows gives
      // 0, which matches no row because rows start at 1.
      if (FSelectedRow < 0) {
        const TIntegerArea sel = E.selectArea();
        FSelectedRow = sel.enable && sel.top == sel.bottom ? sel.top : 0;
        FHoverRow = E.layuiHoverRowOf(FHovered.ID);
      }
      // Selection is tested before hover, so a selected row does not change colour under the
      // pointer.
      bg = r == FSelectedRow ? L.row_check_color : r == FHoverRow ? L.row_over_color : L.row_color;
    }
  }
  // A background with zero alpha becomes opaque white. Filling with a transparent colour would
  // leave the old pixels in place, and a repaint of single dirty cells does not clear the pane
  // first.
  if ((bg >> 24) == 0) bg = 0xFFFFFFFFu;
  // Converts the target position to a page position. A cached pane is painted unscrolled and
  // shifted when it is copied, so the offset is taken off here, on the axes that scroll only. With
  // origin 40, cell left 200 and offset 30 the region starts at 210.
  const float hitLeft = float(call.originX + rect.left - (call.minusH ? b.ScrollerH.ScrollOffset : 0));
  const float hitTop = float(call.originY + rect.top - (call.minusV ? b.ScrollerV.ScrollOffset : 0));
  // A painting pass with registerHits off still fills in the cell's region, because the text
  // layout reads its edit area, but it does so with list 0.
  FList = call.registerHits ? call.list : 0;
  const std::string rc = std::to_string(r) + "_" + std::to_string(c);
  const std::string rs = std::to_string(r), cs = std::to_string(c);
  const std::string& id = FElementID;
  const std::vector<TCellDimIco> icons = E.cellDimIcoList(&cell, c);
  const bool treeFlag = cell.getOnOff(kCellTreeColumn);
  const int32_t colWidth = t.getColWidthInMain(c);
  const bool checkColumn = layui && column && column->field == "check";

  // The tree, from the data table's row or the report tree.
  int32_t level = 0, children = 0, icoWidth = 0;
  bool expanded = false, tree = false, shrink = false;
  if (layui && treeFlag && dataRow) {
    tree = true;
    // At least 1, so that the indent of level - 1 steps cannot become negative when the row's
    // level is zero or less.
    level = std::max(layuiRowInt(dataRow, "level"), 1);
    children = std::max(layuiRowInt(dataRow, "child_count"), 0);
    expanded = layuiRowInt(dataRow, "excepand") == 1;
    icoWidth = L.left_ico_width;
  } else if ((!layui || !treeFlag) && E.FReportTree.active && c == E.FReportTree.treeCol) {
    const int32_t i = r - E.FReportTree.startRow;
    // Rows above or below the report tree's own rows are drawn without indent or arrow.
    if (i >= 0 && i < int32_t(E.FReportTree.rows.size())) {
      const TReportTreeRow& row = E.FReportTree.rows[size_t(i)];
      tree = true;
      level = std::max<int32_t>(row.level, 1);
      children = row.child_count;
      expanded = row.expand;
      icoWidth = E.FReportTree.leftIcoWidth;
      shrink = E.FReportTree.shrinkExpandIcon;
    }
  }
  // Measures the same sample as cellEditInfo. The two must agree, or the arrow regions registered
  // without painting would drift from the arrows on screen, by more at each deeper level.
  const auto measureIndent = [&cell] {
    float w = 0, h = 0;
    fitTextToWidth("字号", cell.fontSize, false, 99, w, h, "");
    return RoundToInt32(w);
  };
  // Hit-only registration of the buttons, from their row's left edge on the page.
  const auto registerButtons = [&](float x) {
    // The first hidden button ends the row: a region of 20 by 20 marked excepand takes its place,
    // and the buttons after it get no region.
    for (size_t k = 0; k < cell.cellButtonlist.size(); ++k) {
      const TCellButton& bt = cell.cellButtonlist[k];
      if (!bt.show) {
        addRegion(id + "_cell_icotextbutton_" + rc + "_excepand", hvc_excel_cell_icotextbutton, {rs, cs, "excepand"},
                  x, hitTop + float(rect.height - 20) / 2, 20, 20);
        return;
      }
      addRegion(id + "_cell_icotextbutton_" + rc + "_" + std::to_string(k), hvc_excel_cell_icotextbutton,
                {rs, cs, std::to_string(k)}, x, hitTop + float(rect.height - bt.Height) / 2, float(bt.width),
                float(bt.Height));
      x += float(bt.width);
    }
  };

  // The hit-only pass, used when a pane's pixels have been kept but its cells need regions at new
  // page positions. It ends before anything that needs a painter.
  if (!call.paint) {
    if (!call.registerHits) return;
    fillCellRegion(id + "_excel_cell_" + rc, rs, cs, hitLeft, hitTop, rect);
    registerRegion();
    if (tree && layui && treeFlag && children > 0) {
      const int32_t w = measureIndent();
      addRegion(id + "_cell_tree_excepand_" + rc, hvc_excel_cell_tree_excepand, {rs, cs},
                hitLeft + 5 + float(RoundToInt32(float((level - 1) * w))),
                hitTop + float(rect.height - L.left_ico_width) / 2, float(L.left_ico_width), float(L.left_ico_width));
    } else if (tree && children > 0) {
      // An icon width below 1 falls back to the measured indent. At level 3, with an indent of 24
      // and an icon width of 16, the indent comes to 64 and the region starts at hitLeft + 5 + 48.
      const int32_t iw = icoWidth < 1 ? measureIndent() : icoWidth;
      const int32_t indent = (level - 1) * measureIndent() + iw;
      addRegion(id + "_cell_tree_excepand_" + rc, hvc_excel_cell_tree_excepand, {rs, cs},
                hitLeft + 5 + float(indent - iw), hitTop + float(rect.height - iw) / 2, float(iw), float(iw));
    }
    if (checkColumn) {
      // The box is 2.1 times the icon width, so 10 gives 21. The painting branch uses the same
      // factor, which keeps the region on the glyph.
      const float s = float(L.left_ico_width) * 2.1f;
      addRegion(id + "_cell_checkbox_" + rc, hvc_excel_cell_checkbox, {rs, cs}, hitLeft + (float(colWidth) - s) / 2,
                hitTop + (float(rect.height) - s) / 2, s, s);
    }
    if (!cell.cellButtonlist.empty()) registerButtons(hitLeft + float((rect.width - cell.cellButtonWidth) / 2));
    if (!icons.empty()) drawCellDimIcos(icons, rect, r, c, hitLeft, hitTop, false);
    return;
  }

  // Kept in a member because drawCellDimIcos takes its painter from there and not from an
  // argument.
  QPainter* p = call.target;
  FTarget = p;
  p->fillRect(QRect(rect.left, rect.top, rect.width, rect.height), qColor(bg));
  // Only noted here. The borders wait until the pane's cells are all painted, since the background
  // of the next cell would otherwise cover half of a shared line.
  noteDrawnCell(&cell, rect);
  fillCellRegion(id + "_excel_cell_" + rc, rs, cs, hitLeft, hitTop, rect);
  // Copied before registration, so the text layout below does not depend on what later happens to
  // the shared record.
  const THtmlVcl region = E.FWillAddVcl;
  registerRegion();
  // The cell being edited gets its background, region and borders but no content, which would
  // otherwise show behind the editor.
  if (!FEditID.empty() && FEditID == region.ID) return;

  const bool notShowFunction = E.notShowCellFunction() || FormulaShowsResult(cell);
  THtmlEditInfo info = cellEditInfo(cell, region, notShowFunction);
  info.text = E.getCellShowTextInMain(cell, g_domTree.findDomInTree(id), notShowFunction);
  const TReserves res = cellIconReserves(icons);
  if (res.L > 0) info.editArea.width = std::max(0.0f, float(rect.width) - res.L - res.R);
  if (res.T > 0) info.editArea.height = std::max(0.0f, float(rect.height) - res.T - res.B);
  // The column's settings replace the cell's: header cells take wrap, size, colour and line height
  // from the title settings, data cells only the wrap setting here.
  if (column) {
    if (headerRow) {
      info.wordwarp = column->wordwarp_title;
      info.font.size = float(L.title_size);
      info.font.color = L.title_color;
      info.font.lineHeight = float(L.header_line_height);
    } else {
      info.wordwarp = column->wordwarp_text;
    }
  }
  p->setFont(fontOf(info.font, false));
  // The text colour travels in the painter's brush, not its pen; every text call in this method is
  // preceded by setting it.
  p->setBrush(qColor(info.font.color));

  if (tree) {
    if (icoWidth < 1) icoWidth = info.signleTreeNullWidth;
    // The icon width is counted even when the row has no children, so texts of one level line up
    // with and without an arrow. At level 3, indent 24 and icon width 16 this is 64; the arrow
    // starts at 53 from the cell's left and, after the 4 pixels added below, the text at 73.
    info.treeLeftNullWidth = (level - 1) * info.signleTreeNullWidth + icoWidth;
    const int32_t h = rect.height;
    if (children > 0 && h > 0) {
      // Shrinking affects only the drawn arrow: an icon width of 16 gives 6, centred in the 16.
      // The region keeps the full width and stays easy to hit.
      const int32_t g = shrink ? std::max(RoundToInt32(icoWidth * 0.4), 1) : icoWidth;
      drawIco(p, expanded ? "angle_down" : "angle_right", kIcoColour,
              float(rect.left + info.treeLeftNullWidth - icoWidth + 5) + float(icoWidth - g) / 2,
              float(rect.top) + float(h - g) / 2, float(g));
      addRegion(id + "_cell_tree_excepand_" + rc, hvc_excel_cell_tree_excepand, {rs, cs},
                hitLeft + 5 + float(info.treeLeftNullWidth - icoWidth), hitTop + float(h - icoWidth) / 2,
                float(icoWidth), float(icoWidth));
    }
    info.treeLeftNullWidth += 4;
    // The text is left out for types from dt_datetime to dt_password. This is a range test, so the
    // order of the enumerators matters.
    if (cell.datatype < dt_datetime || cell.datatype > dt_password)
      drawEditInfoText(p, &info, float(rect.left + 5 + info.treeLeftNullWidth), float(rect.top + 5));
  } else if (checkColumn) {
    std::string glyph = "check_square_no";
    if (headerRow)
      glyph = L.allcheck ? "check_square" : "check_square_no";
    else if (dataRow) {
      // 1 is checked and 2 partly checked; other values, and rows without data, show the empty
      // box. A header cell follows allcheck instead.
      const int32_t v = layuiRowInt(dataRow, "check");
      glyph = v == 1 ? "check_square" : v == 2 ? "check_square_noall" : "check_square_no";
    }
    const float s = float(L.left_ico_width) * 2.1f;
    // Tested here as well as in drawIco because the region must not be registered when there is no
    // glyph to click.
    if (g_fontIco && g_fontIco->getFontIco(glyph)) {
      drawIco(p, glyph, kIcoColour, float(rect.left) + (float(colWidth) - s) / 2,
              float(rect.top) + (float(rect.height) - s) / 2, s);
      addRegion(id + "_cell_checkbox_" + rc, hvc_excel_cell_checkbox, {rs, cs}, hitLeft + (float(colWidth) - s) / 2,
                hitTop + (float(rect.height) - s) / 2, s, s);
    }
  } else if (!cell.cellButtonlist.empty()) {
    // Centres the row by its stored total width: a cell of 200 with buttons totalling 120 starts
    // them 40 from its left edge. A total wider than the cell starts left of it.
    int32_t x = rect.left + (rect.width - cell.cellButtonWidth) / 2;
    bool anyHidden = false;
    std::string shows;
    for (const TCellButton& bt : cell.cellButtonlist) {
      anyHidden |= !bt.show;
      shows += std::string(bt.show ? "1" : "0") + "(s" + std::to_string(bt.buttonstyle) + "w" + std::to_string(bt.width) +
               ")";
    }
    if (layui && anyHidden)
      WriteLog("__drawCell画折叠号 row=" + rs + " col=" + cs + " cellwidth=" + std::to_string(rect.width) +
                   " 合计宽=" + std::to_string(cell.cellButtonWidth) + " 各按钮show=" + shows,
               "cellbutton", 2);
    for (size_t k = 0; k < cell.cellButtonlist.size(); ++k) {
      const TCellButton& bt = cell.cellButtonlist[k];
      // The first hidden button turns into an ellipsis in its own colour and ends the loop, as in
      // registerButtons. Its position in the row is where the hidden button would have started.
      if (!bt.show) {
        drawIco(p, "ellipsis_h", bt.ico.color, float(x), float(rect.top + (rect.height - 20) / 2), 20);
        addRegion(id + "_cell_icotextbutton_" + rc + "_excepand", hvc_excel_cell_icotextbutton, {rs, cs, "excepand"},
                  hitLeft + float(x - rect.left), hitTop + float(rect.height - 20) / 2, 20, 20);
        break;
      }
      const QRect box(x, rect.top + (rect.height - bt.Height) / 2, bt.width, bt.Height);
      // The font's colour fills the box, so the label is drawn in the fixed kButtonText, and
      // always underlined.
      if (bt.buttonstyle == 1) {
        TPainterStateGuard guard(p);
        p->fillRect(box, qColor(bt.textfont.color));
        p->setPen(QPen(qColor(bt.textfont.color), 1));
        p->setBrush(Qt::NoBrush);
        // Qt draws a one-pixel outline one pixel beyond the rectangle's width and height, hence
        // the smaller rectangle.
        p->drawRect(box.adjusted(0, 0, -1, -1));
        p->setFont(fontOf(bt.textfont, true));
        p->setBrush(qColor(kButtonText));
        // Right and bottom are computed from the size because QRect's own right() and bottom() lie
        // one pixel short of left plus width and top plus height.
        canvasFillText(p, TRectF{float(box.left()), float(box.top()), float(box.left() + box.width()),
                                 float(box.top() + box.height())},
                       bt.text, false, 1, 0, ta_center, ta_center);
      } else if (bt.buttonstyle == 2) {
        PTFontIcoUnit unit = g_fontIco ? g_fontIco->getFontIco(bt.ico.name) : nullptr;
        if (unit && unit->ico)
          drawIcoBitmapTintedRectSimple(p, unit->ico.get(), bt.ico.color,
                                        TRectF{float(box.left()), float(box.top()), float(box.left() + box.width()),
                                               float(box.top() + box.height())});
      }
      // A button of another style draws nothing and gets no region here, but its width still moves
      // the buttons after it.
      if (bt.buttonstyle == 1 || bt.buttonstyle == 2)
        addRegion(id + "_cell_icotextbutton_" + rc + "_" + std::to_string(k), hvc_excel_cell_icotextbutton,
                  {rs, cs, std::to_string(k)}, hitLeft + float(x - rect.left),
                  hitTop + float(rect.height - bt.Height) / 2, float(bt.width), float(bt.Height));
      x += bt.width;
    }
  } else {
    // Formatted content: the cell's number format, or its data-table column's.
    TInputDataType type = cell.datatype;
    TAlphaColor negative = cell.negative_color, colour = info.font.color;
    int32_t decimals = cell.decimal_places;
    uint8_t zero = cell.zero_style;
    const bool scaled = cell.getOnOff(kCellBigNumber);
    bool parentheses = cell.getOnOff(kCellNegativeFormat);
    TDomLayout align = cell.textAlign;
    bool clickUnderline = false;
    // For data rows the column's format replaces the cell's, except that a cell typed dt_color
    // stays a colour. Header rows have no data row and keep the cell's own format.
    if (column && dataRow) {
      if (type != dt_color) type = column->datatype;
      negative = ParseColorText(column->negative_color);
      decimals = column->decimal_places;
      zero = column->zero_style;
      parentheses = column->negative_Parentheses;
      align = column->align;
      clickUnderline = !column->textClick.empty() && column->textClickUnderline;
    }
    std::string text = info.text;
    const bool number = type == dt_money || type == dt_Integer || type == dt_float;
    // A number cell that is showing its formula is treated as plain text: it gets no money format
    // and may be cut to the width.
    const bool formula = number && !notShowFunction && cellTextIsFormula(text);
    if (type == dt_money && !formula) text = CellMoneyText(text, decimals, scaled, zero, parentheses, negative, colour);
    if (type == dt_color) {
      std::string value(TrimBlanks(cell.FValue));
      if (value.empty()) value = std::string(TrimBlanks(info.text));
      const TAlphaColor swatch = value.empty() ? 0 : ParseColorText(value);
      const int32_t rh = rect.height, cw = rect.width;
      if ((swatch >> 24) != 0 && rh > 0 && cw > 0) {
        // Five pixels stay free on each side, up to a swatch of 70 by 30. In a cell of 100 by 24
        // it is 70 by 14, placed 15 from the left and 5 from the top.
        const int32_t w = std::min(cw - 10, 70), h = std::min(rh - 10, 30);
        const QRectF box(rect.left + float(cw - w) / 2, rect.top + float(rh - h) / 2, w, h);
        TPainterStateGuard guard(p);
        p->fillRect(box, qColor(swatch));
        p->setPen(QPen(qColor(kSwatchLine), 1));
        p->setBrush(Qt::NoBrush);
        p->drawRect(box);
      }
    } else if (type == dt_ico) {
      // Looked up as an icon and not drawn.
    } else if (info.wordwarp) {
      info.text = text;
      info.font.color = colour;
      p->setBrush(qColor(colour));
      drawEditInfoText(p, &info, float(rect.left + 5), float(rect.top + 5));
    } else {
      const float W = info.editArea.width, H = info.editArea.height;
      float tw = 0, th = 0;
      TDomStyleFont font = info.font;
      // Returns the part of the text that fits, and its size in tw and th. A result shorter than
      // the text is how the code below recognises that something was cut.
      std::string fitted = fitTextToWidth(text, font.size, font.bold, W - 10, tw, th, font.name);
      // A number is never cut: the digits left off would show another figure ("999,999,999,999."
      // for 999,999,999,999.99). One too wide for its cell is drawn smaller, whole.
      if (number && !formula && fitted.size() < text.size()) {
        constexpr float kSmallestNumberFont = 6;
        // Steps down one unit at a time and never below 6: a size of 9 tries 8, 7 and 6, while 6.5
        // is not reduced at all.
        while (fitted.size() < text.size() && font.size - 1 >= kSmallestNumberFont) {
          font.size -= 1;
          fitted = fitTextToWidth(text, font.size, font.bold, W - 10, tw, th, font.name);
        }
        // Still too wide at the smallest size tried: the practically unlimited width brings back
        // the whole number, which may then run past the cell's edge.
        if (fitted.size() < text.size()) fitted = fitTextToWidth(text, font.size, font.bold, 1e6f, tw, th, font.name);
      }
      float x = float(rect.left) + 5 + res.L;
      if (isCentre(align))
        x = float(rect.left) + 5 + res.L + (W - res.L - res.R - tw - 10) / 2;
      else if (isRight(align))
        x = float(rect.left) + res.L + W - res.R - tw - 5;
      float y = float(rect.top) + 5 + res.T + (H - res.T - res.B - th) / 2;
      if (isTop(align))
        y = float(rect.top) + 5 + res.T;
      else if (isBottom(align))
        y = float(rect.top) + 5 + res.T + H - res.B - th - 5;
      // The box reaches at least to the end of the measured text, so a number wider than its cell
      // is not squeezed into the cell's width.
      const float right = std::max(x + tw, float(rect.left + rect.width) - 5 - res.R);
      p->setFont(fontOf(font, clickUnderline && !fitted.empty()));
      p->setBrush(qColor(colour));
      canvasDrawText(p, TRectF{x, y, right, y + th}, fitted, false, 1, ta_leading, ta_center);
    }
  }
  if (!icons.empty()) drawCellDimIcos(icons, rect, r, c, hitLeft, hitTop, true);
}

// Places each icon by its layout, five pixels from the edges it touches, and registers its region.
// When drawing, an icon unknown to the library is skipped together with its region.
void TExcelPainter::drawCellDimIcos(const std::vector<TCellDimIco>& icons, const TIntegerArea2& rect, int32_t row,
                                    int32_t col, float hitLeft, float hitTop, bool draw) {
  const std::string prefix = FElementID + "_cell_userdimico_" + std::to_string(row) + "_" + std::to_string(col) + "_";
  // Hover from the region under the pointer: this cell or one of its icons.
  const bool cellHovered = [&] {
    const THtmlVcl& v = FHovered;
    if (!asciiSameText(v.domBase.ID, FElementID)) return false;
    if (v.vclClassify != hvc_excel_cell && v.vclClassify != hvc_excel_cell_userdimico) return false;
    // Values that are not numbers become -1, which matches no cell.
    return TextToInt32Def(v.value[0], -1) == row && TextToInt32Def(v.value[1], -1) == col;
  }();
  for (size_t i = 0; i < icons.size(); ++i) {
    const TCellDimIco& icon = icons[i];
    // An icon without an id is told apart by its place in the list, so two equal icons in one cell
    // still get different regions, ending for example in star_0 and star_1.
    const std::string key = icon.id.empty() ? icon.ico.name + "_" + std::to_string(i) : icon.id;
    const float z = icon.ico.size;
    const TDomLayout a = icon.ico.layout;
    float left = float(rect.left) + 5;
    if (isCentre(a))
      left = float(rect.left) + (float(rect.width) - z) / 2;
    else if (isRight(a))
      left = float(rect.left + rect.width) - z - 5;
    float o = (float(rect.height) - z) / 2;
    if (isTop(a))
      o = 5;
    else if (isBottom(a))
      o = float(rect.height) - z - 5;
    const std::string id = prefix + key;
    if (draw) {
      if (!g_fontIco || !g_fontIco->getFontIco(icon.ico.name)) continue;
      const TAlphaColor colour = FHovered.ID == id ? icon.ico.colorOver : icon.ico.color;
      // An icon shown only on hover keeps its region while invisible. Hovering an icon counts as
      // hovering its cell, so it does not vanish when the pointer moves onto it.
      if (!icon.showOnHover || cellHovered) drawIco(FTarget, icon.ico.name, colour, left, float(rect.top) + o, z);
    }
    // The left edge was computed in target coordinates and is made relative to the cell before the
    // page position is added; o is relative already.
    addRegion(id, hvc_excel_cell_userdimico, {std::to_string(row), std::to_string(col), icon.clickFunction},
              hitLeft + left - float(rect.left), hitTop + o, z, z);
  }
}

// Fills the shared record E.FWillAddVcl but does not register it; the caller does that next. The
// edit area is the cell less five pixels on each side and is set after fillRegion, which prepares
// the same record.
void TExcelPainter::fillCellRegion(const std::string& id, const std::string& rs, const std::string& cs, float hitLeft,
                                   float hitTop, const TIntegerArea2& rect) {
  fillRegion(id, hvc_excel_cell, {rs, cs}, hitLeft, hitTop, float(rect.width), float(rect.height));
  E.FWillAddVcl.editarea =
      TDomStyleArea{hitLeft + 5, hitTop + 5, float(rect.width - 10), float(rect.height - 10), 0, 0};
}

// ---- borders ----

void TExcelPainter::noteDrawnCell(const TCell* cell, const TIntegerArea2& rect) {
  if (!cell || cell->row <= 0) return;
  if (FNotedKeys.size() == FNotedKeys.capacity()) {
    FNotedKeys.reserve(FNotedKeys.size() + 64);
    FNotedRects.reserve(FNotedRects.size() + 64);
  }
  FNotedKeys.push_back(cellKey(cell->row, cell->col));
  FNotedRects.push_back(rect);
}

void TExcelPainter::drawNotedCellBorders(QPainter* target) {
  if (target)
    for (size_t i = 0; i < FNotedKeys.size(); ++i) {
      const int32_t row = int32_t(FNotedKeys[i] >> 32), col = int32_t(FNotedKeys[i] & 0xFFFFFFFFu);
      const TCell* cell = E.FGrid.getCellInMain(row - 1, col - 1, false);
      // A cell that does not exist in the grid is replaced by a blank spare one with the same
      // position, so that borders set by its neighbours are still drawn on the shared edges.
      if (!cell) {
        FSpare.init();
        FSpare.row = row;
        FSpare.col = uint16_t(col);
        cell = &FSpare;
      }
      drawCellBorders(target, *cell, FNotedRects[i]);
    }
  // Cleared even without a target, so no noted cell is carried over into the next pane.
  FNotedKeys.clear();
  FNotedRects.clear();
}

// For each side the cell's own border is weighed against the touching side of the neighbour, such
// as its left against the right of the cell before it. At the edge of the sheet, or where the
// neighbour does not exist, its own border stands.
void TExcelPainter::drawCellBorders(QPainter* target, const TCell& cell, const TIntegerArea2& rect) {
  TExcelTable& t = E.FGrid;
  const int32_t r = cell.row, c = cell.col;
  bool topLeft = false;
  if (t.cellInMergerInMain(r, c, topLeft) && !topLeft) return;
  const float a = float(rect.left), bt = float(rect.top), w = float(rect.width), h = float(rect.height);
  const auto neighbour = [&t](int32_t row, int32_t col) { return t.getCellInMain(row - 1, col - 1, false); };
  const TVEKBorder& own = cell.border;
  TVEKBorderStyle side = own.left;
  if (c >= 2)
    if (const TCell* n = neighbour(r, c - 1)) side = StrongerBorderSide(own.left, n->border.right);
  drawBorderLine(target, side, a, bt, a, bt + h, false);
  side = own.top;
  if (r >= 2)
    if (const TCell* n = neighbour(r - 1, c)) side = StrongerBorderSide(own.top, n->border.bottom);
  drawBorderLine(target, side, a, bt, a + w, bt, true);
  side = own.right;
  if (c < t.getColCountInMain())
    if (const TCell* n = neighbour(r, c + 1)) side = StrongerBorderSide(own.right, n->border.left);
  drawBorderLine(target, side, a + w, bt, a + w, bt + h, false);
  side = own.bottom;
  if (r < t.getRowCountInMain())
    if (const TCell* n = neighbour(r + 1, c)) side = StrongerBorderSide(own.bottom, n->border.top);
  drawBorderLine(target, side, a, bt + h, a + w, bt + h, true);
}

// Draws one edge, moved inside the device where it would fall off. The sheet's last edges lie
// exactly on the bitmap's width or height, one pixel beyond the last visible one.
void TExcelPainter::drawBorderLine(QPainter* target, const TVEKBorderStyle& side, float x1, float y1, float x2,
                                   float y2, bool horizontal) {
  if (!target || side.Width <= 0) return;
  const QPaintDevice* device = target->device();
  const float limitW = float(device ? device->width() : 0), limitH = float(device ? device->height() : 0);
  TPainterStateGuard guard(target);
  target->setRenderHint(QPainter::Antialiasing, false);
  target->setOpacity(1);
  if (side.StrokeDash == xsdDouble) {
    target->setPen(QPen(qColor(side.Color), side.Width, Qt::SolidLine, Qt::FlatCap));
    const float g = doubleBorderGap(side.Width), hg = g / 2;
    const float v = horizontal ? y1 : x1, limit = (horizontal ? limitH : limitW) - 1;
    // The two lines straddle the edge. With a gap of 4 an edge at 50 gives 48 and 52. At the far
    // end of a 100-pixel device they become 99 and 95, and at 0 they become 0 and 4, so the pair
    // keeps its gap.
    float p1 = v - hg, p2 = v + hg;
    if (v + hg > limit)
      p1 = limit, p2 = limit - g;
    else if (v - hg < 0)
      p1 = 0, p2 = g;
    for (float at : {p1, p2}) {
      if (horizontal)
        target->drawLine(QPointF(x1, at), QPointF(x2, at));
      else
        target->drawLine(QPointF(at, y1), QPointF(at, y2));
    }
    return;
  }
  const auto dash = BorderDashKind(uint8_t(side.StrokeDash));
  Qt::PenStyle style = Qt::SolidLine;
  if (dash == xsdDash) style = Qt::DashLine;
  else if (dash == xsdDot) style = Qt::DotLine;
  else if (dash == xsdDashDot) style = Qt::DashDotLine;
  else if (dash == xsdDashDotDot) style = Qt::DashDotDotLine;
  target->setPen(QPen(qColor(side.Color), side.Width, style, Qt::FlatCap));
  if (horizontal) {
    // On a device 200 pixels high, a line at 200 is drawn at 199 instead of being lost.
    if (y1 >= limitH) y1 = y2 = limitH - 1;
    if (y1 < 0) y1 = y2 = 0;
  } else {
    if (x1 >= limitW) x1 = x2 = limitW - 1;
    if (x1 < 0) x1 = x2 = 0;
  }
  target->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}
