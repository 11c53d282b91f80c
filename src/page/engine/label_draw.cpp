// An element's content by tag: inputs (by data type), grids, font icons and text through
// the label drawers; and the in-place editor's text with its blinking caret.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "cache/cash_engine.h"
#include "foundation/vek_types.h"
#include "page/engine/diagnostics.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/color.h"
#include "page/model/font_ico.h"
#include "page/model/html_edit_info.h"
#include "page/model/page_hooks.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/edit_text_draw.h"
#include "platform/qt_text_engine.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// The icon drawn as a flat silhouette stretched into its box; false when the icon font lacks it.
bool drawIcon(QPainter* canvas, const std::string& name, TAlphaColor colour, float left, float top, float width,
              float height) {
  // The global font is tested before its use on the next line. An empty name is refused here, so
  // callers may pass a style's icon name unchecked.
  if (!g_fontIco || name.empty()) return false;
  PTFontIcoUnit unit = g_fontIco->getFontIco(name);
  if (!unit || !unit->ico) return false;
  drawIcoBitmapTinted(canvas, unit->ico.get(), colour, 0, left, top, width, height);
  return true;
}

// Square form: the one size serves as both width and height of the box the icon is stretched into.
bool drawIcon(QPainter* canvas, const std::string& name, TAlphaColor colour, float left, float top, float size) {
  return drawIcon(canvas, name, colour, left, top, size, size);
}

// Makes the same lookup as drawIcon without painting, so a caller can decide about an icon and its
// click region before it draws either.
bool iconKnown(const std::string& name) {
  if (!g_fontIco || name.empty()) return false;
  PTFontIcoUnit unit = g_fontIco->getFontIco(name);
  return unit && unit->ico;
}

TTextFont textFont(const TDomStyleFont& f) { return {f.name, f.size, f.bold, f.italic, f.underline, f.strikeOut}; }

// The colour goes into the brush, not the pen, and the guard puts the painter's brush and font
// back on return, so one piece of text cannot affect the next.
void drawText(QPainter* canvas, const TTextFont& font, TAlphaColor colour, const TRectF& rect, const std::string& text,
              TTextAlign h, TTextAlign v) {
  if (text.empty()) return;
  TPainterStateGuard keep(canvas);
  canvas->setBrush(qColor(colour));
  canvas->setFont(MakeTextQFont(font));
  SafeFillText(canvas, rect, text, false, 1, 0, h, v);
}

// Turns left, top, width and height into four edges, shifted by the drawing offset. An area at 10,
// 5 of 100 by 20 with offset 3, 4 becomes the edges 13, 9, 113, 29.
TRectF moved(const TDomStyleArea& a, float x, float y) {
  return {a.left + x, a.top + y, a.left + x + a.width, a.top + y + a.height};
}

// A pressed mouse wins over a hovering one, and every other status falls back to the normal
// colour.
TAlphaColor byStatus(TCurDomMouseStatus status, TAlphaColor normal, TAlphaColor over, TAlphaColor down) {
  return status == cdms_down_move ? down : status == cdms_move ? over : normal;
}

// Looks at the prefix only and ignores case, so "RGB(1,2,3)" counts as a colour. A named colour
// such as "red" does not, and is taken as label text by the on/off input.
bool isColourWord(const std::string& part) {
  const std::string lower = asciiLowerCase(part);
  return lower.rfind("#", 0) == 0 || lower.rfind("rgb(", 0) == 0 || lower.rfind("rgba(", 0) == 0;
}

}  // namespace

// ---- by tag ----

void TWebHtml::drawLabel(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY) {
  if (!dom || !canvas) return;
  const std::string& tag = dom->base.LabelName;
  const std::string& id = dom->base.ID;
  const TPageEngineHooks::TDrawers& d = PageEngineHooks().drawers;
  if (tag == "input") {
    drawLabelInput(dom, canvas, offsetX, offsetY);
  } else if (tag == "excel") {
    drawLabelExcel(id, canvas, reDrawLevel);
    // Regions are registered only in passes that update the controls. The grid's box area is asked
    // for after the grid has drawn; without a grid the region keeps its default area.
    if (FupdateVclInThisDraw && g_htmlVcls) {
      THtmlVcl v;
      v.ID = id + "_insertposition";
      v.vclClassify = hvc_excel_position;
      v.domBase = dom->base;
      if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", id)) v.area = grid->getVclBoxArea();
      g_htmlVcls->addOrEditVcl(v);
    }
  } else if (tag == "list") {
    engineDraw(d.drawLabelList, *this, dom, bmp, canvas, offsetX, offsetY);
  } else if (asciiSameText(tag, "timeline")) {
    logDiagnosticOnce("drawLabel hit timeline id=" + id);
    engineDraw(d.drawLabelTimeline, *this, dom, bmp, canvas, offsetX, offsetY);
  } else if (tag == "img" || tag == "image") {
    engineDraw(d.drawLabelImage, *this, dom, bmp, canvas, offsetX, offsetY);
  } else if (tag == "qr") {
    engineDraw(d.drawLabelQr, *this, dom, bmp, canvas, offsetX, offsetY);
  } else if (tag == "imageview") {
    engineDraw(d.drawLabelImageView, *this, dom, bmp, canvas, offsetX, offsetY);
  } else if (tag == "chart") {
    engineDraw(d.drawLabelChart, *this, dom, bmp, canvas, offsetX, offsetY);
  } else {
    // An element with this id should have been taken by the timeline branch above. Landing here
    // means its tag differs, so the log records the tag it really has.
    if (asciiSameText(id, "fb_timeline"))
      WriteLog("drawLabel timeline 未进专用分支 id=" + id + " label=" + tag, "意见反馈", 2);
    const TDomStyle& style = dom->drawStyle;
    // A font icon takes the place of text: the branch returns before the text drawer, even when
    // the icon could not be drawn. The icon is a square of the font size centred in the show area,
    // so size 20 in a width of 100 starts 40 in.
    if (!style.FFa.empty()) {
      const float size = style.FFont.size;
      const TDomStyleArea& show = style.FShowArea;
      drawIcon(canvas, style.FFa, style.FFont.color, show.left + (show.width - size) / 2 + offsetX,
               show.top + (show.height - size) / 2 + offsetY, size);
      return;
    }
    // A scroll container's text is drawn inside its canvas.
    if (tag == "div" && (style.overflow_y == "auto" || style.overflow_x == "auto")) return;
    engineDraw(d.drawLabelDiv, *this, dom, bmp, canvas, offsetX, offsetY);
  }
}

void TWebHtml::drawLabelExcel(const std::string& domID, QPainter* canvas, int reDrawLevel) {
  if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", domID)) grid->draw(canvas, domID, reDrawLevel);
}

// ---- inputs ----

void TWebHtml::drawLabelInput(TDom* dom, QPainter* canvas, float x, float y) {
  if (!dom || !canvas) return;
  const std::string& id = dom->base.ID;
  TDomStyle& style = dom->drawStyle;
  const TInputStyle& in = style.FInput;
  const TDomStyleArea& edit = in.editArea;
  const TDomStyleArea& work = style.FWorkArea;
  // Without the region registry there is no mouse status, and the icons below take their normal
  // colours.
  const TCurDomMouseStatus status = g_htmlVcls ? g_htmlVcls->CurDomMouseStatus(dom, false) : cdms_none;

  std::string text = dom->getShowText();
  TDomStyleFont font = style.FFont;
  // The placeholder replaces both the text and its font, so from here on it runs through the same
  // drawing by data type as a real value.
  if (text.empty() && !in.placeholder.empty()) {
    text = in.placeholder;
    font = in.placeholderFont;
  }

  if (!in.title.empty()) {
    const TDomStyleFont& tf = in.titlefont;
    const TDomStyleArea& ta = in.titleArea;
    // The title is aligned by hand from its measured width, which is why it is then drawn with
    // leading alignment. For an area 100 wide and text 40 wide, dx is 30 when centred and 60 when
    // right-aligned.
    float dx = 0;
    if (in.titleLayout == dl_center) dx = (ta.width - tf.textWidth) / 2;
    if (in.titleLayout == dl_right) dx = ta.width - tf.textWidth;
    const float left = ta.left + dx + x;
    // The two halves add up to centring the text height in the area, as the line height cancels
    // out. With heights 40, 24 and 16 this gives 8 + 4 = 12, the same as (40 - 16) / 2.
    const float top = ta.top + (ta.height - tf.lineHeight) / 2 + (tf.lineHeight - tf.textHeight) / 2 + y;
    drawText(canvas, textFont(tf), tf.color, {left, top, left + ta.width, top + ta.height}, in.title, ta_leading,
             ta_leading);
  }

  const TDomIcoStyle& li = in.leftIco;
  if (!li.name.empty())
    drawIcon(canvas, li.name, byStatus(status, li.color, li.colorOver, li.colorDown), li.area.left + x,
             li.area.top + y, li.area.width, li.area.height);

  // The button regions lie where they are drawn on the surface being drawn.
  const auto addButton = [&](const std::string& suffix, float left, float top, float w, float h) {
    if (!FupdateVclInThisDraw || !g_htmlVcls) return;
    THtmlVcl v;
    v.ID = id + suffix;
    v.vclClassify = hvc_input_ico_button;
    v.domBase = dom->base;
    v.isEdit = true;
    // The positions passed in already contain the offset x, y. It stays in while an overflow
    // canvas is being drawn and is taken off otherwise, so a button drawn at 130 with x = 30 is
    // stored at 100.
    v.area.left = FDrawingOverflowCanvas ? left : left - x;
    v.area.top = FDrawingOverflowCanvas ? top : top - y;
    v.area.width = w, v.area.height = h;
    g_htmlVcls->addOrEditVcl(v);
  };

  std::string shown = text;  // what the clear icon asks for
  switch (dom->base.FInputDataType) {
    // These types get only their title and left icon here. The return, unlike the break of the
    // other cases, also skips the clear icon at the end.
    case dt_check:
    case dt_picture:
      return;
    case dt_color: {
      // The colour swatch is at most 70 by 30, indented by 10 and centred vertically. In an edit
      // area 50 high it starts 10 below the top.
      const float w = std::min(edit.width, 70.0f), h = std::min(edit.height, 30.0f);
      const QRectF r(edit.left + 10 + x, edit.top + (edit.height - h) / 2 + y, w, h);
      TPainterStateGuard keep(canvas);
      canvas->fillRect(r, qColor(ParseColorText(dom->base.FInputValue)));
      QPen pen(qColor(ParseColorText("#999")));
      pen.setWidthF(1);
      canvas->setPen(pen);
      // With no brush, drawRect adds just the grey border and leaves the fill painted above it
      // visible.
      canvas->setBrush(Qt::NoBrush);
      canvas->drawRect(r);
      break;
    }
    case dt_ico: {
      const float size = style.FFont.size;
      drawIcon(canvas, text, byStatus(status, style.FFont.color, style.FFont.color_over, style.FFont.color_down),
               edit.left + x, work.top + (work.height - size) / 2 + y, size);
      break;
    }
    case dt_file: {
      float w = 0, h = 0;
      // The last 30 units of the edit area are kept for the button, so the text is fitted and
      // centred in what remains. With left 10 and width 200 the text ends at 180, exactly where
      // the button begins.
      shown = fitTextToWidth(text, font.size, font.bold, edit.width - 30, w, h, "宋体");
      drawText(canvas, textFont(font), font.color, {edit.left + x, edit.top + y, edit.left + x + edit.width - 30,
                                                    edit.top + y + edit.height},
               shown, ta_center, ta_center);
      const float left = edit.left + edit.width - 30 + x, top = work.top + (work.height - 30) / 2 + y;
      drawIcon(canvas, "ellipsis_h", byStatus(status, in.ClearIcoColor, in.ClearIcoOverColor, in.ClearIcoDownColor),
               left, top, 30);
      addButton("_file_icobutton", left, top, 30, 30);
      break;
    }
    case dt_onoff: {
      const bool on = dom->base.FInputValue == "1" || asciiSameText(dom->base.FInputValue, "true");
      // The words are "off,on": with "No,Yes" an input that is on shows "Yes" and one that is off
      // shows "No". Without a comma the whole text belongs to the on state and the off state has
      // no label.
      const std::string& words = style.onOffText;
      const size_t comma = words.find(',');
      std::string label;
      TAlphaColor colour = style.FFont.color;
      if (on) {
        label = std::string(TrimBlanks(comma == std::string::npos ? words : words.substr(comma + 1)));
        // The on colour comes from the configuration, with "#333" used when the cache is not there
        // yet or has no such value.
        const std::string configured =
            g_cashData.load() ? g_cashData.load()->configValue("popbox_button_ok_default_color", "#333") : "#333";
        colour = ParseColorText(configured);
      } else {
        label = comma == std::string::npos ? std::string() : std::string(TrimBlanks(words.substr(0, comma)));
      }
      // A label may carry its own colour, separated by "|" in either order: "Yes|#0a0" gives the
      // label "Yes" in the colour #0a0. Blank pieces are skipped, and of several labels or colours
      // the last one counts.
      if (label.find('|') != std::string::npos) {
        const std::string whole = label;
        label.clear();
        for (const std::string& piece : splitAtChar(whole, '|')) {
          const std::string part(TrimBlanks(piece));
          if (part.empty()) continue;
          if (isColourWord(part))
            colour = ParseColorText(part);
          else
            label = part;
        }
      }
      // This must follow the colour parsing: a read-only input that is on goes back to the plain
      // font colour, whatever the configuration or the label asked for.
      if (on && style.readOnly) colour = style.FFont.color;
      const float size = style.FFont.size;
      drawIcon(canvas, on ? "toggle_on" : "toggle_off", colour, edit.left + x, work.top + (work.height - size) / 2 + y,
               size);
      TTextFont lf = textFont(style.FFont);
      // The label is much smaller than the icon but never below 8. Size 30 gives 12, while size 16
      // gives 6.4, rounded to 6 and raised to 8.
      lf.size = std::max(8.0f, float(std::nearbyint(size / 2.5f)));
      const float left = edit.left + size + 4 + x;
      drawText(canvas, lf, colour, {left, edit.top + y, left + edit.width, edit.top + y + edit.height}, label,
               ta_leading, ta_center);
      // The clear icon then depends on the visible label, not on the stored value.
      shown = label;
      break;
    }
    default: {
      const bool dsn = asciiSameText(id, "d_sn_1");
      THtmlEditInfo info;
      std::string editVcl;
      const bool haveEditor = pageOverlayEditState(info, editVcl);
      // The id stays empty when no editor state is available, and the comparison below tests for
      // that, so an element without an id is not mistaken for the edited one.
      const std::string editedID = haveEditor ? info.DomBase.ID : std::string();
      if (dsn)
        WriteLog("drawLabelInput d_sn_1 show=" + text + " type=" + std::to_string(int(dom->base.FInputDataType)) +
                     " editW=" + shortestFloatText(edit.width) + " titleW=" + shortestFloatText(in.titleWidth) +
                     " workW=" + shortestFloatText(work.width) + " editID=" + editedID +
                     " editEn=" + vekBoolText(pageOverlayIsShowing()) +
                     " val=" + LogData(dom->base.FInputValue, 60),
                 "document_fill", 2);
      float w = 0, h = 0;
      shown = fitTextToWidth(text, font.size, font.bold, edit.width, w, h, "宋体");
      // If fitting leaves nothing of a text that is not empty, this one field falls back to its
      // full text.
      if (dsn && shown.empty() && !text.empty()) shown = text;
      // The field being edited is left to the editor, since drawing its value here as well would
      // put two texts on top of each other. The break still reaches the clear icon, as shown has
      // been set. The field d_sn_1 is exempt and is drawn even while edited.
      if (!dsn && !editedID.empty() && editedID == id) break;
      TRectF r = moved(edit, x, y);
      // An edit area narrower than 16 cannot hold the text, so the work area's left edge and width
      // take over, with at least 40 of width. The top stays and the taller of the two heights is
      // used.
      if (dsn && r.Width() < 16 && !shown.empty()) {
        r.Left = work.left + x;
        r.Right = r.Left + std::max(work.width, 40.0f);
        r.Bottom = r.Top + std::max(edit.height, work.height);
      }
      TTextAlign ha, va;
      layoutTextAlign(font.textAlign, ha, va);
      drawText(canvas, textFont(font), font.color, r, shown, ha, va);
      break;
    }
  }

  // The icon is looked up before anything is done, so no click region is registered for an icon
  // the font lacks.
  if (in.showClearIco && !shown.empty() && iconKnown("trash_alt")) {
    const float size = float(in.ClearIcoSize);
    // The icon sits flush with the right edge of the work area, centred vertically. The region
    // gets the same square as the drawing, so what is clicked is what is seen.
    const float left = work.left + work.width - size + x, top = work.top + (work.height - size) / 2 + y;
    drawIcon(canvas, "trash_alt", byStatus(status, in.ClearIcoColor, in.ClearIcoOverColor, in.ClearIcoDownColor),
             left, top, size);
    addButton("_input_closeico", left, top, size, size);
  }
}

// ---- the in-place editor ----

void TWebHtml::drawEditOverlayText(QImage* bmp, QPainter* canvas) {
  if (!bmp || !canvas) return;
  if (!pageOverlayIsShowing()) return;
  const TPageEngineHooks::THost& host = PageEngineHooks().host;
  THtmlEditInfo info;
  std::string vclID;
  if (!pageOverlayEditState(info, vclID)) return;
  // Grid cells draw their own editing text.
  if (vclID.find("_excel_cell_") != std::string::npos || vclID.find("_topEdit_celltext") != std::string::npos)
    return;
  // The visible line control draws its own text and caret: a second drawing here, in other
  // metrics, overlapped its glyphs and put a caret off the typed text.
  if (!pageOverlayControlShowsText()) {
    // The guard lives only in this block, so the clip and the caret pen are gone before the hooks
    // at the end run.
    TPainterStateGuard keep(canvas);
    const TDomStyleArea& a = info.editArea;  // the text stays inside its box
    // The clip allows 3 extra above and below and 2 on the right: a box 20 high gets a clip 26
    // high. Intersecting keeps any clip the painter already had in force.
    canvas->setClipRect(QRectF(a.left, a.top - 3, a.width + 2, a.height + 6), Qt::IntersectClip);
    drawEditInfoText(canvas, &info, 0, 0);
    // cursorStatus is the visible half of the blink; in the other half only the text is drawn.
    if (info.cursorStatus && g_htmlVcls) {
      const THtmlVcl region = g_htmlVcls->getHtmlVclInBack(0, info.vclID);
      if (!region.ID.empty()) {
        // The box is far larger than the sample, so its size does not limit the measurement. The
        // sample mixes a descender, capitals and a Chinese character, so the caret height covers
        // all of these whatever has been typed.
        TRectF box{0, 0, 10000, 10000};
        SafeMeasureText(canvas, box, "jAP字", false, 0, ta_leading, ta_leading);
        const float h = box.Bottom - box.Top;
        const float cx = region.editarea.left + float(info.cursorX) + 1;
        const float top = region.editarea.top + float(info.cursorY);
        QPen pen(QColor(0, 0, 0));
        pen.setWidthF(1);
        canvas->setPen(pen);
        canvas->drawLine(QPointF(cx, top - 2), QPointF(cx, top + h + 2));
      }
    }
  }
  // The blink is driven by drawing: when more than 400 ms have passed since the last change, the
  // status is flipped and stamped with the present tick. This stands outside the block above, so
  // it also runs when the visible control shows the text itself.
  const uint64_t now = TickCount64();
  if (now - info.cursorTick > 400 && host.editSetCaret) host.editSetCaret(!info.cursorStatus, now);
  if (host.editResetPosition) host.editResetPosition();
}
