// The date picker's painting on the host's date work bitmap: header with year and month
// navigation, the day, month or year view, the footer with the value and the buttons.
#include <QPen>

#include <algorithm>
#include <cmath>

#include "page/engine/paint_util.h"
#include "page/engine/picker_draw.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/font_ico.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/bitmaps.h"
#include "platform/qt_text_engine.h"
#include "runtime/datetime.h"

namespace {

// Paints the date picker into a separate bitmap, then copies it onto the page canvas below the
// input, shifted where it would run past the right or bottom edge. While painting, it registers a
// clickable region for each active control, and the click handlers recognise these by id suffix
// and read the chosen number from the region's values. The date shown comes from the live element,
// and the hovered region only changes colours. Painting inside the bitmap starts at 0,0, whereas
// regions are registered in canvas coordinates, so both must be laid out from the same numbers.
constexpr TAlphaColor kNeutral = 0xFF969696u;       // rgb(150,150,150)
constexpr TAlphaColor kAccent = 0xFF16B777u;        // rgb(22,183,119)
constexpr TAlphaColor kDisabledText = 0xFFD2D2D2u;  // rgb(210,210,210)
constexpr TAlphaColor kDisabledBack = 0xFFFFFFFFu;
constexpr TAlphaColor kLine = 0xFF999999u;
constexpr TAlphaColor kWeekend = 0xFFFF3333u;
constexpr TAlphaColor kWeekday = 0xFF333333u;

void text(QPainter& scene, const TRectF& r, const std::string& s, float size, bool bold, TAlphaColor colour,
          TTextAlign h = ta_center) {
  TPainterStateGuard keep(&scene);
  scene.setBrush(qColor(colour));
  scene.setFont(MakeTextQFont(TTextFont{"宋体", size, bold}));
  SafeFillText(&scene, r, s, false, 1, 0, h, ta_center);
}

TRectF box(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

void line(QPainter& scene, float x0, float y0, float x1, float y1) {
  TPainterStateGuard keep(&scene);
  QPen pen(qColor(kLine));
  pen.setWidthF(1);
  scene.setPen(pen);
  scene.drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

// One cell of a view: filled, then its label centred.
void cell(QPainter& scene, const TRectF& r, const std::string& label, TAlphaColor fore, TAlphaColor back) {
  scene.fillRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), qColor(back));
  text(scene, r, label, 17, false, fore);
}

}  // namespace

void TWebHtml::drawInputDatetimePicker(const TPickerPaintInfo& p, const THtmlVcl& over, QImage* bmp,
                                       QPainter* canvas) {
  TDom* dom = g_domTree.findDomInTree(p.domBase.ID);
  if (!dom) return;
  const TInputStyle& input = dom->drawStyle.FInput;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  const TDomStyleArea& workArea = dom->drawStyle.FWorkArea;
  const float pw = p.pickerWidth, ph = p.pickerHeight;
  float L = input.editArea.left, T = show.top + show.height;
  // Right-aligns the box with the work area when it would stick out: with the area ending at 800
  // and a width of 265, a left edge of 700 becomes 535.
  if (workArea.left + workArea.width < L + pw) L = workArea.left + workArea.width - pw;
  // Moves the box up to end at the bitmap's lower edge, even if it then covers the input: height
  // 600 and a box of 272 turn a top of 500 into 328.
  if (T + ph > float(bmp->height())) T = float(bmp->height()) - ph;

  QImage* work = pickerWorkBitmap(kBmpPickerDatetime, int32_t(std::nearbyint(pw)), int32_t(std::nearbyint(ph)));
  if (!work) return;
  // Regions are rewritten only in frames that update them; hovering is still worked out in every
  // frame by comparing ids.
  const bool regions = FupdateVclInThisDraw && g_htmlVcls;
  const std::string& id = p.domBase.ID;
  // Registers the region (canvas coordinates) and tells whether it is hovered.
  auto region = [&](const std::string& suffix, THtmlVclClassify kind, float x, float y, float w, float h,
                    const std::string& value0 = std::string(), const std::string& value1 = std::string()) {
    // The handlers search for these suffixes in the id, so renaming one here requires the same
    // change there.
    const std::string vclID = id + suffix;
    if (regions) {
      THtmlVcl vcl = pickerVcl(vclID, kind, p.domBase, L + x, T + y, w, h);
      vcl.value[0] = value0;
      vcl.value[1] = value1;
      g_htmlVcls->addOrEditVcl(vcl);
    }
    return !over.ID.empty() && over.ID == vclID;
  };
  if (regions)
    g_htmlVcls->addOrEditVcl(
        pickerVcl(id + "_picker_datetime_pickerbox", hvc_input_datetime_pickerbox, p.domBase, L, T, pw, ph));

  TDomDateTime& date = dom->FInputDateValue;
  const TDomStyleFont& font = input.item_font;
  auto fore = [&](bool marked, bool hovered) {
    // A marked cell keeps its check colour while hovered, both here and in back.
    return marked ? font.color_check : hovered ? font.color_over : font.color;
  };
  auto back = [&](bool marked, bool hovered) {
    return marked ? input.item_background_color_check
                  : hovered ? input.item_background_color_over : input.item_background_color;
  };
  {
    // This painter lives in its own block so that it has finished with the bitmap before the
    // bitmap is drawn onto the canvas.
    QPainter scene(work);
    TSceneGuard end(scene);
    if (!scene.isActive()) return;
    // Source mode overwrites pixels instead of blending, so the transparent fill really erases
    // what the bitmap held; blended, it would change nothing.
    scene.setCompositionMode(QPainter::CompositionMode_Source);
    scene.fillRect(work->rect(), Qt::transparent);
    scene.fillRect(QRectF(0, 0, pw, float(p.Maxheight)), qColor(input.picker_background_color));
    scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
    scene.setRenderHint(QPainter::Antialiasing);

    // Header.
    struct TArrow {
      const char* ico;
      float x;
      const char* suffix;
      float regionX;
    };
    // Each icon is centred in its 25 by 28 region: 10 + (25 - 12.5) / 2 = 16.25 across and 5 + (28
    // - 14) / 2 = 12 down. Moving a region therefore means moving its icon too.
    static const TArrow arrows[] = {{"angle_double_left", 16.25f, "_picker_datetime_yearsub", 10},
                                    {"angle_left", 41.25f, "_picker_datetime_monthsub", 35},
                                    {"angle_right", 211.25f, "_picker_datetime_monthadd", 205},
                                    {"angle_double_right", 236.25f, "_picker_datetime_yearadd", 230}};
    for (const TArrow& a : arrows) {
      // Registered before the icon is looked up, so the arrow stays clickable even when its icon
      // is not available.
      const bool hovered = region(a.suffix, hvc_input_datetime_button, a.regionX, 5, 25, 28);
      PTFontIcoUnit unit = g_fontIco ? g_fontIco->getFontIco(a.ico) : nullptr;
      if (unit && unit->ico)
        drawIcoBitmapTintedRect(&scene, unit->ico.get(), hovered ? kAccent : kNeutral, 0, box(a.x, 12, 12.5f, 14));
    }
    // The header controls touch without gaps: the arrows end at 60, the year at 161.5 and the
    // month at 205, where the next arrow starts.
    const bool yearHover = region("_picker_datetime_yeartext", hvc_input_datetime_button, 60, 5, 101.5f, 28);
    text(scene, box(60, 5, 101.5f, 28), std::to_string(date._year) + "年", 17, true, yearHover ? kAccent : kNeutral);
    int32_t month = date._month;
    // An unset or invalid month shows the current one in the header, while the month view compares
    // the stored value and then marks no cell.
    if (month < 1 || month > 12) {
      const int32_t now = DecodeDateTime(NowDateTime()).month;
      month = now >= 1 && now <= 12 ? now : 1;
    }
    const bool monthHover = region("_picker_datetime_monthtext", hvc_input_datetime_button, 161.5f, 5, 43.5f, 28);
    text(scene, box(161.5f, 5, 43.5f, 28), std::to_string(month) + "月", 17, true,
         monthHover ? kAccent : kNeutral);
    line(scene, 10, 38, 255, 38);

    // Body.
    if (p.datatimeShowMode == 1) {
      // Four columns of 61.25 fill the same 245 width as seven day columns of 35. A box 216 high
      // gives rows of (216 - 84) / 3 = 44, so July, in column 2 of row 1, sits at x 132.5 and y
      // 82.
      const float w = 61.25f, h = (ph - 84) / 3;
      for (int32_t m = 1; m <= 12; ++m) {
        const float x = 10 + float((m - 1) % 4) * w, y = 38 + float((m - 1) / 4) * h;
        const std::string v = std::to_string(m);
        const bool hovered = region("_picker_datetime_month_" + v, hvc_input_datetime_month, x, y, w, h, v, v);
        const bool marked = m == date._month;
        cell(scene, box(x, y, w, h), v + "月", fore(marked, hovered), back(marked, hovered));
      }
    } else if (p.datatimeShowMode == 2) {
      date.yearLines = date.dayLines + 1;
      // Places the current year in the middle column of a middle row. With 6 day rows yearLines is
      // 7, so 2024 starts the grid at 2024 - 3 * 3 - 1 = 2014, and row 3 holds 2023, 2024 and
      // 2025.
      date.yearBegin = int32_t(date._year) - (date.yearLines / 2) * 3 - 1;
      date.yearWidth = 245.0f / 3;
      int32_t year = date.yearBegin;
      // The limit keeps rows above the footer line: at height 272 the last of seven rows starts at
      // 206 and ends at 234, exactly where the line is drawn.
      for (float y = 38; y < ph - 56; y += 28) {
        for (int32_t c = 0; c < 3; ++c, ++year) {
          const float x = 10 + float(c) * date.yearWidth;
          const std::string v = std::to_string(year);
          const bool hovered = region("_picker_datetime_year_" + v, hvc_input_datetime_year, x, y, date.yearWidth,
                                      28, v, v);
          const bool marked = year == int32_t(date._year);
          cell(scene, box(x, y, date.yearWidth, 28), v + "年", fore(marked, hovered), back(marked, hovered));
        }
      }
    } else {
      static const char* const week[] = {"日", "一", "二", "三", "四", "五", "六"};
      for (int32_t c = 0; c < 7; ++c)
        text(scene, box(10 + float(c) * 35, 38, 35, 28), week[c], 17, true, c == 0 || c == 6 ? kWeekend : kWeekday);
      for (size_t i = 0; i < date.daylist.size(); ++i) {
        const TDomDayUnit& d = date.daylist[i];
        // Seven cells make a row below the weekday names: index 9 falls in column 2 of row 1, at x
        // 80 and y 94.
        const float x = 10 + float(i % 7) * 35, y = 66 + float(i / 7) * 28;
        const std::string label = std::to_string(d.day);
        // A disabled day is drawn without registering a region, so it neither reacts to hovering
        // nor yields a day to click.
        if (!d.enabled) {
          cell(scene, box(x, y, 35, 28), label, kDisabledText, kDisabledBack);
          continue;
        }
        // The id uses the list position because it is unique, while a day number could occur twice
        // in the list; the number itself travels as the second value.
        const bool hovered = region("_picker_datetime_day_" + std::to_string(i), hvc_input_datetime_day, x, y, 35,
                                    28, std::to_string(i), label);
        cell(scene, box(x, y, 35, 28), label, fore(d.checked, hovered), back(d.checked, hovered));
      }
    }

    // Footer.
    line(scene, 10, ph - 38, 255, ph - 38);
    // The text is shown only when the input has a value, although the date record may already hold
    // a browsed date.
    if (!dom->base.FInputValue.empty())
      text(scene, box(10, ph - 33, 200, 28), date.asString(dom->base.FInputDataType, input.data_format), 14, false,
           kAccent, ta_leading);
    static const struct {
      const char* label;
      float fromRight;
      const char* suffix;
    } buttons[] = {{"清空", 130, "_picker_datetime_date_clear"},
                   {"现在", 90, "_picker_datetime_date_now"},
                   {"确定", 50, "_picker_datetime_date_ok"}};
    for (const auto& b : buttons) {
      // Measured from the right edge, so the buttons follow the wider date and time box. At width
      // 265 they start at 135, 175 and 215 and end at 255, level with the lines.
      const float x = pw - b.fromRight, y = ph - 33;
      const bool hovered = region(b.suffix, hvc_input_datetime_button, x, y, 40, 28);
      text(scene, box(x, y, 40, 28), b.label, 17, false, hovered ? kAccent : kNeutral);
      TPainterStateGuard keep(&scene);
      QPen pen(qColor(kLine));
      pen.setWidthF(1);
      scene.setPen(pen);
      scene.setBrush(Qt::NoBrush);
      scene.drawRect(QRectF(x, y, 40, 28));
    }
  }
  TPainterStateGuard keep(canvas);
  // The picker is drawn at full opacity whatever the canvas had set; the guard restores that
  // setting afterwards.
  canvas->setOpacity(1);
  canvas->drawImage(QPointF(L, T), *work);
  // Drawn after the bitmap, which would otherwise cover the border.
  drawPickerBorder(p, *dom, L, T, canvas);
}
