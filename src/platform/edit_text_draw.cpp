/*
 * Paints the text of an input being edited and records where its caret belongs. drawEditInfoText
 * first fixes the text box, then sets brush and font, then takes one of two paths: a single line
 * through shownText, or wrapped lines stacked by hand. Both paths end in caretX, which measures
 * with the painter's current font, so the font has to be set before any measuring.
 */
#include "platform/edit_text_draw.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/text_fit.h"
#include "platform/qt_text_engine.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

void layoutTextAlign(uint8_t layout, TTextAlign& h, TTextAlign& v) {
  switch (layout) {
    case dl_center: h = ta_center, v = ta_center; break;
    case dl_right: h = ta_trailing, v = ta_center; break;
    case dl_top: h = ta_center, v = ta_leading; break;
    case dl_topLeft: h = ta_leading, v = ta_leading; break;
    case dl_topRight: h = ta_trailing, v = ta_leading; break;
    case dl_bottom: h = ta_center, v = ta_trailing; break;
    case dl_bottomLeft: h = ta_leading, v = ta_trailing; break;
    case dl_bottomRight: h = ta_trailing, v = ta_trailing; break;
    default: h = ta_leading, v = ta_center;  // dl_left
  }
}

namespace {

// Width of the first `count` characters (clamped to the text) as a whole number.
int32_t caretX(QPainter* canvas, const std::string& text, int32_t count) {
  const std::string head = utf8Copy(text, 0, std::size_t(std::max(count, 0)));
  return int32_t(std::nearbyint(SafeTextWidth(canvas, head)));
}

// The password input's masked text, or the text itself.
std::string shownText(const THtmlEditInfo& info) {
  if (info.DomBase.FInputDataType != dt_password) return info.text;
  PTDom dom = g_domTree.findDomInTree(info.DomBase.ID);
  if (!dom) return info.text;
  // The mask is repeated per character, not per byte, so with a one-character mask textpositon
  // counts the same in the masked text as in the real one.
  return repeatText(dom->drawStyle.FInput.password_char, int32_t(utf8Length(info.text)));
}

}  // namespace

void drawEditInfoText(QPainter* canvas, THtmlEditInfo* info, float x, float y) {
  if (!canvas || !info || info->vclID.empty()) return;
  const TDomStyleArea& area = info->editArea;
  // The indent moves only the left edge. With left 100, width 200 and indent 20 the box runs from
  // 120 to 300; an x of 50 replaces that with 50 to 250, the full width again.
  TRectF rect{area.left + info->treeLeftNullWidth, area.top, area.left + area.width, area.top + area.height};
  if (x != 0) rect.Left = x, rect.Right = x + area.width;
  if (y != 0) rect.Top = y, rect.Bottom = y + area.height;

  const TDomStyleFont& font = info->font;
  canvas->setBrush(QColor::fromRgba(font.color));
  canvas->setFont(MakeTextQFont({font.name, font.size, font.bold, font.italic, font.underline, font.strikeOut}));
  // A layout outside the nine (an unknown "text-align") draws as dl_left.
  const uint8_t layout = info->textAlign <= dl_bottomRight ? info->textAlign : dl_left;
  TTextAlign hAlign, vAlign;
  layoutTextAlign(layout, hAlign, vAlign);

  if (!info->wordwarp) {
    const std::string text = shownText(*info);
    canvasDrawText(canvas, rect, text, false, 1, hAlign, vAlign);
    // Measures the string just drawn, so the caret of a password input follows the mask
    // characters.
    info->cursorX = caretX(canvas, text, info->textpositon);
    return;
  }
  float widest = 0;
  const std::vector<std::string> lines = wrapTextLines(info->text, font.size, font.bold, rect.Width(), widest);
  const float total = float(lines.size()) * font.lineHeight;
  float top = rect.Top;
  // The lines are placed as one block. In an area 100 high, three lines of 20 start 20 down when
  // centred and 40 down at the bottom. A block taller than the area gives a negative offset and
  // starts above the box.
  switch (layout) {
    case dl_left: case dl_center: case dl_right:
      top += std::nearbyint((area.height - total) / 2);
      break;
    case dl_bottom: case dl_bottomLeft: case dl_bottomRight:
      top += std::nearbyint(area.height - total);
      break;
    default:
      break;
  }
  // A whole step keeps the lines evenly spaced: a lineHeight of 20.4 advances by 20, though each
  // line's box stays 20.4 high.
  const float step = std::nearbyint(font.lineHeight);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    canvasDrawText(canvas, TRectF{rect.Left, top, rect.Right, top + font.lineHeight}, lines[i], false, 1, hAlign,
                   vAlign);
    // textpositon counts from the start of this line. When lineIndex matches no line, cursorX
    // keeps its former value.
    if (int32_t(i) == info->lineIndex) info->cursorX = caretX(canvas, lines[i], info->textpositon);
    top += step;
  }
}
