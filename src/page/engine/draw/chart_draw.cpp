// Dashboard chart cards: a framed card with a title band and a line, bar or ring chart (or a
// state message), drawn from the element's option JSON and state word on every draw.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page/engine/draw/draw_common.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "platform/qt_text_engine.h"
#include "runtime/big_number.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using namespace elemdraw;
using json = nlohmann::ordered_json;

namespace {

// Series and ring slices take their colours by position, starting over after the fifth.
constexpr TAlphaColor kPalette[5] = {0xFF1E9FFFu, 0xFFFFB800u, 0xFF009688u, 0xFFFF5722u, 0xFFC2C2C2u};
constexpr TAlphaColor kTitle = 0xFF333333u, kMuted = 0xFF999999u, kLabel = 0xFF666666u;
constexpr uint64_t kDiagPeriodMs = 15000;
constexpr double kPi = 3.14159265358979323846;

// The second modulo brings negative indexes into range: -1 gives 4, and 7 gives 2.
TAlphaColor chartPaletteColor(int64_t index) { return kPalette[((index % 5) + 5) % 5]; }

// Trimmed, without one pair of enclosing single quotes.
std::string chartUnquote(std::string_view text) {
  std::string s(TrimBlanks(text));
  // The length test keeps a lone quote from counting as both ends of a pair.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  return s;
}

// A finite number, else 0 (infinity and anything not a number count as missing).
double finiteNumber(const json& v) {
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : 0;
}

// A missing or short array reads as zeros, so callers may loop over the categories without
// checking the length of each series.
double chartArrayNumber(const json* arr, size_t index) {
  if (!arr || !arr->is_array() || index >= arr->size()) return 0;
  return finiteNumber((*arr)[index]);
}

// Returns a pointer into obj, valid only as long as obj lives unchanged. A key that holds JSON
// null still gives a pointer; null means that the key is absent or obj is no object.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Strings are taken directly because dump would put them in double quotes; a category given as the
// number 2024 becomes "2024".
std::string valueText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// The result is trimmed and unquoted, so a value made of blanks counts as empty in the callers'
// tests.
std::string objText(const json& obj, std::string_view key) {
  return chartUnquote(getJsonText(obj.is_object() ? &obj : nullptr, key, ""));
}

// Sets the size, a plain style and a solid fill; the family stays the canvas's.
void chartDrawText(QPainter* canvas, const std::string& text, float l, float t, float r, float b, TTextAlign h,
                   TTextAlign v, float size, TAlphaColor colour) {
  TTextFont font = TextFontOfPainter(canvas);
  font.size = size;
  font.bold = font.italic = font.underline = font.strikeOut = false;
  drawTextLine(canvas, TRectF{l, t, r, b}, text, font, colour, h, v);
}

// Width of a text in the chart's plain style at that size.
float chartTextWidth(QPainter* canvas, const std::string& text, float size) {
  if (text.empty()) return 0;
  // Must match the style set in chartDrawText, since label columns, label spacing and the legend
  // are laid out from these widths.
  TTextFont font = TextFontOfPainter(canvas);
  font.size = size;
  font.bold = font.italic = font.underline = font.strikeOut = false;
  return textWidth(canvas, text, font);
}

}  // namespace

// Rounds to a whole count of the smallest decimal unit and splits that with integer arithmetic,
// dropping trailing zeros: 12.5 with two decimals is 1250 units, then "12" and "50", then "12.5".
// decimals has to be at least 1, because the padding below subtracts the length of the fraction
// from it.
std::string chartDecimalText(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(std::fabs(value) * scale);  // half away from zero
  // Stays below 2^53, up to which a double holds every whole number exactly; larger values are
  // given without decimals.
  if (scaled >= 9e15) return FloatToText15(std::round(value));
  const int64_t units = int64_t(scaled);
  const int64_t unit = int64_t(scale);
  std::string s = std::to_string(units / unit);
  std::string frac = std::to_string(units % unit);
  // Restores leading zeros lost in the conversion: 3.05 leaves a remainder of 5, which must read
  // "05".
  frac.insert(0, size_t(decimals) - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) s += "." + frac;
  // The sign depends on the rounded amount, so -0.001 with two decimals is "0" and not "-0".
  if (value < 0 && units != 0) s.insert(0, "-");
  return s;
}

// The unit is chosen before rounding: 12345 becomes "1.23万", but 9999.999 stays under the limit
// and reads "10000".
std::string chartNumberText(double value) {
  const double m = std::fabs(value);
  if (m >= 100000000) return chartDecimalText(value / 100000000, 2) + "亿";
  if (m >= 10000) return chartDecimalText(value / 10000, 2) + "万";
  return chartDecimalText(value, 2);
}

// Finds a step of 1, 2 or 5 times a power of ten, aiming at four steps, and widens the range to
// whole steps. Data from -30 to 50 gives a raw step of 20, so the axis runs from -40 to 60 in five
// steps.
TChartAxis chartAxisTicks(double dataLo, double dataHi, bool whole) {
  TChartAxis axis;
  // Zero is always on the axis, because bars are drawn from it.
  double lo = std::min(0.0, std::isfinite(dataLo) ? dataLo : 0.0);
  double hi = std::max(0.0, std::isfinite(dataHi) ? dataHi : 0.0);
  // Data that is all zero would make the range empty and the logarithm below infinite, so it gets
  // a range of 1.
  if (hi - lo < 1e-9) hi = lo + 1;
  const double raw = (hi - lo) / 4;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  // Used when even 5 is too small: for 0 to 37 the raw step is 9.25, so the step is 10 and the
  // axis ends at 40.
  double step = 10 * magnitude;
  for (const double m : {1.0, 2.0, 5.0})
    if (m * magnitude >= raw * (1 - 1e-9)) {
      step = m * magnitude;
      break;
    }
  // Whole data gets no fractional ticks: 0 to 2 would step by 0.5, and steps by 1 instead.
  if (whole) step = std::max(step, 1.0);
  axis.step = step;
  // The small tolerance keeps a value that sits on a tick from gaining an extra step through
  // rounding error.
  axis.lo = std::floor(lo / step + 1e-9) * step;
  axis.hi = std::ceil(hi / step - 1e-9) * step;
  // At least one step, so that hi stays above lo and both can be used in divisions.
  axis.steps = std::max(1, int(std::lround((axis.hi - axis.lo) / step)));
  axis.hi = axis.lo + step * axis.steps;
  return axis;
}

std::string chartTickText(double value, bool money) {
  if (!money) return chartNumberText(value);
  const double cents = std::round(value * 100);
  // Checked before the cast to an integer; amounts too large for exact cents use the short form
  // with its unit.
  if (!std::isfinite(cents) || std::fabs(cents) >= 9e15) return chartNumberText(value);
  return formatScaled(int64_t(cents), 2, 2, true);
}

// Draws in a fixed order: decide on logging, parse the option, paint the card, then either a state
// message, an axis chart or a ring. Nothing parsed is kept between calls; only the logging state
// is stored in the page.
void drawLabelChart(TWebHtml& page, TDom* dom, QImage*, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas) return;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  const float left = show.left + offsetX, top = show.top + offsetY, w = show.width, h = show.height;
  const std::string& id = dom->base.ID;
  const std::string option = dom->chartOption;

  // Indexes the page's two arrays of logging state. Other elements keep -1, so due stays false and
  // they log nothing.
  int kind = -1;
  if (id == "dashboard_trend_chart") kind = 0;
  if (id == "dashboard_count_chart") kind = 1;
  if (id == "dashboard_status_chart") kind = 2;
  // A changed card is logged at the default level; the same card drawn again is repeated
  // every 15 s only at the raised level (each line carries up to 2500 characters of option).
  bool due = false;
  uint8_t diagLevel = 2;
  if (kind >= 0) {
    // The size is part of the signature, so a resized card counts as changed even with the same
    // data.
    const std::string signature = option + "|" + dom->chartState + "|" + FloatToText15(w) + "x" + FloatToText15(h);
    const uint64_t now = TickCount64();
    const bool changed = signature != page.FDashboardDrawSignature[kind];
    if (changed || (now - page.FDashboardDrawLogTick[kind] >= kDiagPeriodMs && LogLevel.load() >= 3)) {
      due = true;
      diagLevel = changed ? 2 : 3;
      page.FDashboardDrawSignature[kind] = signature;
      page.FDashboardDrawLogTick[kind] = now;
    }
  }
  // due is settled once per draw, so a draw logs each reason it meets or none. An invalid option
  // gives two lines: its own and that of the path taken afterwards.
  auto chartDiagLog = [&](const std::string& reason) {
    if (!due) return;
    WriteLog("chartdiag draw dom=" + id + " page=" + page.GetworkName() + " reason=" + reason +
                 " area=" + FloatToText15(w) + "x" + FloatToText15(h) +
                 " optionBytes=" + std::to_string(utf8Length(option)) + " payload=" + LogData(option, 2500),
             "首页图表", diagLevel);
  };

  if (w <= 2 || h <= 2) {
    chartDiagLog("no-layout-size");
    return;
  }
  // Exceptions are off, so bad text yields a discarded value, which is no object. The empty object
  // put in its place still lets the card be drawn, normally with the no-data text.
  json opt = json::parse(option, nullptr, false);
  if (!opt.is_object()) {
    chartDiagLog("invalid-or-empty-json");
    opt = json::object();
  }
  // Only "ring" and "bar" are told apart later; any other type is drawn as a line chart.
  std::string type = asciiLowerCase(objText(opt, "type"));
  if (type.empty()) type = "line";
  const std::string title = objText(opt, "title");
  const std::string caption = objText(opt, "caption");
  std::string state;
  // A state in the option takes precedence over the element's own; an empty one falls back to it,
  // and if that is empty too the chart counts as ready.
  if (opt.contains("state")) {
    state = objText(opt, "state");
    state = state.empty() ? dom->chartState : asciiLowerCase(state);
  } else {
    state = asciiLowerCase(chartUnquote(dom->chartState));
  }
  if (state.empty()) state = "ready";

  TPainterStateGuard keep(canvas);
  canvas->setRenderHint(QPainter::Antialiasing);
  canvas->setOpacity(1);
  canvas->fillRect(QRectF(left, top, w, h), qColor(0xFFFFFFFFu));
  canvas->setBrush(Qt::NoBrush);
  canvas->setPen(QPen(qColor(0xFFE6E6E6u), 1));
  // The half-pixel inset centres the one-pixel pen within the outermost pixels, so the frame stays
  // inside the card.
  canvas->drawRect(QRectF(left + 0.5, top + 0.5, w - 1, h - 1));
  canvas->setPen(QPen(qColor(0xFFF6F6F6u), 1));
  canvas->drawLine(QLineF(left, top + 42, left + w, top + 42));
  chartDrawText(canvas, title, left + 15, top + 1, left + w - 15, top + 41, ta_leading, ta_center, 14, kTitle);

  // Each way out after the card is painted calls this, so the caption shows with or without a
  // chart.
  auto drawCaption = [&] {
    if (!caption.empty())
      chartDrawText(canvas, caption, left + 15, top + h - 26, left + w - 15, top + h - 5, ta_leading, ta_center, 12,
                    kMuted);
  };
  auto noData = [&] {
    chartDrawText(canvas, "暂无数据", left, top + 43, left + w, top + h - 25, ta_center, ta_center, 14, kMuted);
  };

  // These states win over any data in the option; other words go on to the chart.
  if (state == "pending" || state == "unavailable" || state == "empty") {
    chartDiagLog("state-" + state);
    const char* text = state == "pending" ? "正在汇总" : state == "unavailable" ? "数据尚未就绪" : "暂无数据";
    chartDrawText(canvas, text, left, top + 43, left + w, top + h - 27, ta_center, ta_center, 14, kMuted);
    drawCaption();
    return;
  }
  const json* series = member(opt, "series");
  // Zero unless series is an array, so (*series)[s] is reached only for indexes that exist.
  const size_t seriesCount = series && series->is_array() ? series->size() : 0;
  const bool narrow = w < 440 && type != "ring";

  if (type != "ring") {
    const json* categories = member(opt, "categories");
    const size_t cats = categories && categories->is_array() ? categories->size() : 0;
    chartDiagLog("axis type=" + type + " state=" + state + " categories=" + std::to_string(cats) +
                 " series=" + std::to_string(seriesCount));
    if (cats == 0 || seriesCount == 0) {
      noData();
      drawCaption();
      return;
    }
    const bool bar = type == "bar";
    const bool money = asciiLowerCase(objText(opt, "valueFormat")) == "money";
    auto dataOf = [&](size_t s) { return member((*series)[s], "data"); };
    // Starting from 0 matches the axis, which includes zero anyway. One fractional value anywhere
    // allows fractional ticks.
    double lo = 0, hi = 0;
    bool whole = true;
    for (size_t s = 0; s < seriesCount; ++s)
      for (size_t i = 0; i < cats; ++i) {
        const double v = chartArrayNumber(dataOf(s), i);
        lo = std::min(lo, v), hi = std::max(hi, v);
        whole = whole && v == std::floor(v);
      }
    const TChartAxis axis = chartAxisTicks(lo, hi, whole);
    std::vector<std::string> tickTexts;
    float tickWidth = 0;
    // Texts run from the highest value down, in the same order as the grid lines drawn from the
    // top.
    for (int i = 0; i <= axis.steps; ++i) {
      tickTexts.push_back(chartTickText(axis.hi - axis.step * i, money));
      tickWidth = std::max(tickWidth, chartTextWidth(canvas, tickTexts.back(), 11));
    }
    std::vector<std::string> catTexts;
    float catWidth = 0;
    for (size_t i = 0; i < cats; ++i) {
      catTexts.push_back(chartUnquote(valueText((*categories)[i])));
      catWidth = std::max(catWidth, chartTextWidth(canvas, catTexts.back(), 11));
    }
    // The value labels get the width they need; the category row stays clear of the caption.
    const float pl = left + std::max(48.0f, std::ceil(tickWidth) + 16), pr = left + w - 16;
    // With a caption the plot ends 52 above the card's bottom, so the category row ends at 28 and
    // the caption starts at 26. A narrow card gives up 26 more at the top for its legend row.
    const float pt = top + (narrow ? 86 : 60), pb = top + h - (caption.empty() ? 42 : 52);
    const float pw = std::max(1.0f, pr - pl), ph = std::max(1.0f, pb - pt);
    // The axis minimum lies on pb and the maximum on pt: on an axis from 0 to 40 with a height of
    // 200, the value 10 is 50 above the bottom.
    auto chartValueToY = [&](double v) { return float(pb - (v - axis.lo) / (axis.hi - axis.lo) * ph); };

    for (int i = 0; i <= axis.steps; ++i) {
      const float y = pt + ph * float(i) / float(axis.steps);
      canvas->setPen(QPen(qColor(0xFFEEEEEEu), 1));
      canvas->drawLine(QLineF(pl, y, pr, y));
      chartDrawText(canvas, tickTexts[size_t(i)], left + 2, y - 9, pl - 8, y + 9, ta_trailing, ta_center, 11, kMuted);
    }
    // Bars stand in the middle of their slots; line points keep half a label from the plot's
    // sides so that the first and last category labels stay inside it.
    const float inset = bar ? 0 : std::min(pw / 2, std::max(6.0f, catWidth / 2));
    // Bars have one slot per category, lines one per gap between points. With a width of 400, five
    // categories and an inset of 20, that is 80 for bars and 360 / 4 = 90 for lines.
    const float slot = bar ? pw / float(cats) : cats >= 2 ? (pw - 2 * inset) / float(cats - 1) : pw;
    auto xOf = [&](size_t i) { return bar ? pl + slot * (float(i) + 0.5f) : pl + inset + slot * float(i); };
    // Labels are thinned until they no longer collide: 40 wide plus 6 on slots of 15 gives 3.07,
    // so every fourth is drawn. The lower bound of 1 prevents a division by zero when the inset
    // takes up the whole width.
    const size_t every = std::max<size_t>(1, size_t(std::ceil((catWidth + 6) / std::max(1.0f, slot))));
    for (size_t i = 0; i < cats; i += every) {
      const float x = xOf(i), half = std::max(slot * float(every), catWidth + 6) / 2;
      chartDrawText(canvas, catTexts[i], x - half, pb + 6, x + half, pb + 24, ta_center, ta_center, 11, kLabel);
    }
    // Lines always count as drawn; a bar series counts once it has a value other than zero, and
    // the legend leaves out the rest.
    std::vector<bool> drawn(seriesCount, !bar);
    if (bar) {
      float bw = slot / float(seriesCount) - 3;
      bw = std::clamp(bw, 5.0f, 16.0f);
      for (size_t i = 0; i < cats; ++i) {
        const float x = xOf(i);
        for (size_t s = 0; s < seriesCount; ++s) {
          const double v = chartArrayNumber(dataOf(s), i);
          if (v == 0) continue;
          drawn[s] = true;
          // Centres the group on x with gaps of 2. Two bars of 16 start at x - 17 and x + 1, so
          // the group spans x - 17 to x + 17.
          const float bl = x + (float(s) - float(seriesCount - 1) / 2) * (bw + 2) - bw / 2;
          // One end is always the zero line: positive bars rise from it and negative ones hang
          // below, and the height never turns negative.
          const float y1 = chartValueToY(std::max(v, 0.0)), y2 = chartValueToY(std::min(v, 0.0));
          canvas->fillRect(QRectF(bl, y1, bw, y2 - y1), qColor(chartPaletteColor(int64_t(s))));
        }
      }
    } else {
      for (size_t s = 0; s < seriesCount; ++s) {
        const QColor c = qColor(chartPaletteColor(int64_t(s)));
        QPointF previous;
        for (size_t i = 0; i < cats; ++i) {
          // A missing value is plotted at zero and leaves no gap in the line.
          const QPointF point(xOf(i), chartValueToY(chartArrayNumber(dataOf(s), i)));
          if (i > 0) {
            canvas->setPen(QPen(c, 2));
            canvas->drawLine(QLineF(previous, point));
          }
          canvas->setPen(Qt::NoPen);
          canvas->setBrush(c);
          canvas->drawEllipse(point, 3, 3);
          canvas->setBrush(Qt::NoBrush);
          previous = point;
        }
      }
    }
    // Legend: the named series that drew something, ending at the card's right edge, as many
    // as fit beside the title (below it on a narrow card).
    const float band = narrow ? top + 40 : top;
    // Beside the title the legend must stop 12 short of its text; on a narrow card it may reach
    // the left margin.
    const float legendLeft = left + 15 + (narrow ? 0 : std::ceil(chartTextWidth(canvas, title, 14)) + 12);
    std::vector<std::pair<size_t, float>> entries;  // series, text width
    float total = 0;
    for (size_t s = 0; s < seriesCount; ++s) {
      if (!drawn[s] || objText((*series)[s], "name").empty()) continue;
      const float textW = std::ceil(chartTextWidth(canvas, objText((*series)[s], "name"), 12));
      // The 14 covers the colour square and its gap; each entry after the first adds 12 of
      // spacing.
      const float need = textW + 14 + (entries.empty() ? 0 : 12);
      // Stops at the first name that does not fit, even if a later one would, so the entries shown
      // are always the leading ones.
      if (left + w - 15 - total - need < legendLeft) break;
      entries.push_back({s, textW});
      total += need;
    }
    // Known only now that the total is. Names 30 and 40 wide need 44 + 66 = 110, so the first
    // starts 110 before the right margin and the second 56 further on.
    float x = left + w - 15 - total;
    for (const auto& [s, textW] : entries) {
      canvas->fillRect(QRectF(x, band + 17, 10, 10), qColor(chartPaletteColor(int64_t(s))));
      chartDrawText(canvas, objText((*series)[s], "name"), x + 14, band + 4, x + 14 + textW + 1, band + 38, ta_leading,
                    ta_center, 12, kLabel);
      x += textW + 14 + 12;
    }
    drawCaption();
    return;
  }

  // A ring shows the first series only; its data holds objects with a name and a value.
  const json* slices = seriesCount > 0 ? member((*series)[0], "data") : nullptr;
  if (!slices || !slices->is_array() || slices->empty()) {
    chartDiagLog("ring-no-items series=" + std::to_string(seriesCount));
    noData();
    drawCaption();
    return;
  }
  // Negative, missing and non-numeric values become 0, so they neither lower the total nor get a
  // slice.
  auto sliceValue = [&](size_t i) {
    const json* v = member((*slices)[i], "value");
    return v ? std::max(0.0, finiteNumber(*v)) : 0.0;
  };
  double total = 0;
  for (size_t i = 0; i < slices->size(); ++i) total += sliceValue(i);
  chartDiagLog("ring items=" + std::to_string(slices->size()) + " positiveTotal=" + FloatToText15(total));
  // Past this point the total can safely divide both the angles and the percentages.
  if (total <= 0) {
    noData();
    drawCaption();
    return;
  }
  const double cx = left + 0.34 * w, cy = top + 132;
  // The limit of 0.22 of the width keeps the ring left of 0.34 + 0.22 = 0.56, where the legend
  // starts. A card of 400 by 260 gives min(80.6, 88) = 80.6.
  const double R = std::min(0.31 * h, 0.22 * w), r = 0.55 * R;
  // Starts at twelve o'clock; as y grows downwards, increasing angles run clockwise.
  double start = -kPi / 2;
  canvas->setPen(Qt::NoPen);
  for (size_t i = 0; i < slices->size(); ++i) {
    const double v = sliceValue(i);
    if (v <= 0) continue;
    const double sweep = v / total * 2 * kPi;
    // Pieces of about 6 along the outer edge, but no fewer than 4: a full circle with a radius of
    // 80 takes 84.
    const int n = std::max(4, int(std::ceil(std::fabs(sweep) * R / 6)));
    QPolygonF polygon;
    for (int k = 0; k <= n; ++k) {
      const double a = start + sweep * k / n;
      polygon << QPointF(cx + R * std::cos(a), cy + R * std::sin(a));
    }
    // The inner arc runs backwards from where the outer one ended, so that the outline closes into
    // a band without crossing itself.
    for (int k = 0; k <= n; ++k) {
      const double a = start + sweep * (n - k) / n;
      polygon << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    canvas->setBrush(qColor(chartPaletteColor(int64_t(i))));
    canvas->drawPolygon(polygon);
    start += sweep;
  }
  canvas->setBrush(Qt::NoBrush);
  const float lx = left + 0.56f * w;
  for (size_t i = 0; i < slices->size(); ++i) {
    const std::string name = objText((*slices)[i], "name");
    // A nameless slice has no text, but rows are placed by index, so its row stays blank and the
    // others keep their places.
    if (name.empty()) continue;
    const double v = sliceValue(i);
    const float rowTop = top + 34 * float(i);
    chartDrawText(canvas, name, lx + 16, rowTop + 52, left + w - 8, rowTop + 70, ta_leading, ta_center, 12, kLabel);
    // Share first, then amount: 25 out of 200 reads "12.5% 25".
    chartDrawText(canvas, chartDecimalText(v / total * 100, 1) + "% " + chartNumberText(v), lx + 16, rowTop + 70,
                  left + w - 8, rowTop + 86, ta_leading, ta_center, 10, kMuted);
    // Coloured by the same index as the slice, so skipped slices cannot shift the match.
    canvas->fillRect(QRectF(lx, rowTop + 56, 10, 10), qColor(chartPaletteColor(int64_t(i))));
  }
  drawCaption();
}
