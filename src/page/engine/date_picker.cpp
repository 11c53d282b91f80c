// The date picker's state: its box, the date it shows (the nav date of FPicker) and the
// click handlers. The handlers run on the click dispatch's thread: they read the input from
// the element snapshot, touch FPicker only under FPickerLock and queue the value change and
// the repaint after releasing it.
#include <algorithm>
#include <cmath>

#include "page/engine/commands/input_editing.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/style_change.h"
#include "runtime/datetime.h"
#include "runtime/datetime_text.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace {


// The snapshot copy of the input the picker belongs to; a cleared record when none.
TDom pickerInput(TWebHtml& page) {
  std::string id;
  {
    // Only the id is copied under the lock, so the snapshot lookup runs without holding it.
    std::lock_guard<std::recursive_mutex> g(page.FPickerLock);
    id = page.FPicker.domBase.ID;
  }
  if (id.empty()) return TDom();
  return g_domTree.getDomInSnapshot(id, false);
}

// The clicked region, from the regions of the last frame; empty when it is gone.
THtmlVcl clickedRegion(const std::string& vclID) {
  if (!g_htmlVcls || vclID.empty()) return THtmlVcl();
  return g_htmlVcls->getHtmlVcl(vclID);
}

TDateTimeParts today() { return DecodeDateTime(NowDateTime()); }

}  // namespace

// Sizes the box from the input type and, where days are shown, from the number of day rows. Six
// rows or fewer give 9 * 28 + 20 = 272, which keeps the height steady from month to month; seven
// give 300. An input type not listed keeps its former size.
void TWebHtml::datetimePickerBoxArea(const TDom& dom) {
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  const int32_t lines = dom.FInputDateValue.dayLines;
  const float h = float((lines < 6 ? 9 : lines + 3) * 28 + 20);
  switch (dom.base.FInputDataType) {
    case dt_datetime: FPicker.pickerWidth = 370, FPicker.pickerHeight = h; break;
    case dt_date: FPicker.pickerWidth = 265, FPicker.pickerHeight = h; break;
    case dt_month: FPicker.pickerWidth = 265, FPicker.pickerHeight = 216; break;
    case dt_time: FPicker.pickerWidth = 115, FPicker.pickerHeight = 216; break;
    default: break;
  }
  FPicker.Maxheight = int32_t(std::ceil(FPicker.pickerHeight));
}

// Fills the parts with today's date first, then replaces each one the input's text supplies in
// range. Parts 2024, 13 and 5 thus give the year 2024, the current month and day 5. The result
// tells only whether the input had text, not whether it could be read as a date.
bool TWebHtml::parseInputDateParts(const TDom& dom, int32_t& year, int32_t& month, int32_t& day) {
  const TDateTimeParts now = today();
  year = now.year >= 1 ? now.year : 2000;
  month = now.month >= 1 && now.month <= 12 ? now.month : 1;
  day = now.day >= 1 ? now.day : 1;
  const std::string value(TrimBlanks(dom.base.FInputValue));
  if (value.empty()) return false;
  std::string date = normalizeDateTimeText(value, DateSeparator);
  // Drops the time of day, which would otherwise stick to the day part and keep it from being read
  // as a number.
  if (const size_t blank = date.find(' '); blank != std::string::npos) date.resize(blank);
  std::vector<std::string> parts = splitAtChar(date, DateSeparator.empty() ? '-' : DateSeparator[0]);
  // Other separators are tried only until one yields at least two parts.
  for (const char sep : {'-', '/', '.'}) {
    if (parts.size() >= 2) break;
    parts = splitAtChar(date, sep);
  }
  int32_t v = 0;
  if (parts.size() > 0 && TextToInt32(parts[0], v) && v >= 2000 && v <= 3000) year = v;
  if (parts.size() > 1 && TextToInt32(parts[1], v) && v >= 1 && v <= 12) month = v;
  // The day has no upper bound here because the month may still be a fallback; setPickerNavDate
  // and formatPickerDate cut it to the month's length.
  if (parts.size() > 2 && TextToInt32(parts[2], v) && v > 0) day = v;
  return true;
}

// Gives the date being browsed, or the input's own date while nothing has been browsed yet. The
// lock is recursive, so handlers already holding it can call this between their reads and writes.
void TWebHtml::pickerNavDate(const TDom& dom, int32_t& year, int32_t& month, int32_t& day) {
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  if (!FPicker.navValid) {
    parseInputDateParts(dom, year, month, day);
    return;
  }
  year = FPicker.navYear;
  month = FPicker.navMonth >= 1 && FPicker.navMonth <= 12 ? FPicker.navMonth : 1;
  day = std::max(1, FPicker.navDay);
}

// Stores a date that exists: the year is held to 2000..3000, a bad month becomes 1, and the day is
// cut to the month. Year and month must be settled first, since they decide the length: 31 January
// moved to February 2024 is stored as 29, and moving on to March keeps 29.
void TWebHtml::setPickerNavDate(int32_t year, int32_t month, int32_t day) {
  year = std::clamp(year, 2000, 3000);
  if (month < 1 || month > 12) month = 1;
  const int32_t days = DaysInMonth(year, month);
  if (days > 0) day = std::min(day, days);
  day = std::max(day, 1);
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  FPicker.navYear = year;
  FPicker.navMonth = month;
  FPicker.navDay = day;
  FPicker.navValid = true;
}

void TWebHtml::syncDomDateFromPicker(TDom& dom) {
  int32_t y = 0, m = 0, d = 0;
  pickerNavDate(dom, y, m, d);
  TDomDateTime& v = dom.FInputDateValue;
  v.isNull = false;
  // The clamp comes before the narrowing to 16 bits, where a larger year would wrap round.
  v.SetYear(uint16_t(std::clamp(y, 0, 65535)));
  v.SetMonth(m);
  v.SetDay(d);
}

void TWebHtml::formatPickerDate(std::string& text, const TDom& dom, int32_t year, int32_t month, int32_t day) {
  TDomDateTime v;
  // Starting from the current moment supplies the time of day, as the picker itself chooses only a
  // date.
  v.setNow();
  v.isNull = false;
  year = std::clamp(year, 2000, 3000);
  if (month < 1 || month > 12) month = 1;
  day = std::max(1, std::min(day, DaysInMonth(year, month)));
  v.SetYear(uint16_t(year));
  v.SetMonth(month);
  v.SetDay(day);
  text = v.asString(dom.base.FInputDataType, dom.drawStyle.FInput.data_format);
}

void TWebHtml::clickPickerDatetimeButton(const std::string& vclID) {
  const TDom dom = pickerInput(*this);
  if (dom.isNull()) return;
  const std::string& id = dom.base.ID;
  if (containsText(vclID, "_picker_datetime_yearsub") || containsText(vclID, "_picker_datetime_monthsub") ||
      containsText(vclID, "_picker_datetime_monthadd") || containsText(vclID, "_picker_datetime_yearadd")) {
    // Held from reading to storing the date, so that two quick clicks cannot both step from the
    // same starting value.
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    int32_t y = 0, m = 0, d = 0;
    pickerNavDate(dom, y, m, d);
    if (containsText(vclID, "_picker_datetime_yearsub")) {
      if (y > 2000) --y;
    } else if (containsText(vclID, "_picker_datetime_yearadd")) {
      if (y < 3000) ++y;
    } else if (containsText(vclID, "_picker_datetime_monthsub")) {
      // Stepping back from January carries into the year: 2024-01 becomes 2023-12. At January 2000
      // nothing changes, so the month cannot wrap without its year; December 3000 is the matching
      // stop at the other end.
      if (m > 1) {
        --m;
      } else if (y > 2000) {
        m = 12;
        --y;
      }
    } else if (m < 12) {
      ++m;
    } else if (y < 3000) {
      m = 1;
      ++y;
    }
    setPickerNavDate(y, m, d);
    return;
  }
  if (containsText(vclID, "_picker_datetime_yeartext") || containsText(vclID, "_picker_datetime_monthtext")) {
    const bool years = containsText(vclID, "_picker_datetime_yeartext");
    {
      std::lock_guard<std::recursive_mutex> g(FPickerLock);
      // The modes are 0 for days, 1 for months and 2 for years.
      FPicker.datatimeShowMode = years ? 2 : 1;
      datetimePickerBoxArea(dom);
    }
    enginePostStyleChange(id, "", "", scm_pickerRepaint,
                          years ? "TWebHtml.clickPickerDatetimeButton A" : "TWebHtml.clickPickerDatetimeButton B");
    return;
  }
  if (containsText(vclID, "_picker_datetime_date_clear")) {
    {
      std::lock_guard<std::recursive_mutex> g(FPickerLock);
      // Forgets the browsed date, so the next pickerNavDate starts again from the input's text.
      FPicker.navValid = false;
    }
    setInputValue(id, "", scm_setInputValue);
    EditHide(*this);
    return;
  }
  if (containsText(vclID, "_picker_datetime_date_now")) {
    const TDateTimeParts now = today();
    // Moves the view to today as well as setting the value; unlike clear and ok, this does not
    // call EditHide.
    setPickerNavDate(now.year, now.month, now.day);
    TDomDateTime value;
    value.setNow();
    setInputValue(id, value.asString(dom.base.FInputDataType, dom.drawStyle.FInput.data_format), scm_setInputValue);
    return;
  }
  if (containsText(vclID, "_picker_datetime_date_ok")) {
    if (clickedRegion(vclID).ID.empty()) return;
    int32_t y = 0, m = 0, d = 0;
    pickerNavDate(dom, y, m, d);
    std::string text;
    formatPickerDate(text, dom, y, m, d);
    setInputValue(id, text, scm_setInputValue);
    EditHide(*this);
  }
}

void TWebHtml::clickPickerDatetimeYear(const std::string& vclID) {
  const TDom dom = pickerInput(*this);
  if (dom.isNull()) return;
  const THtmlVcl vcl = clickedRegion(vclID);
  if (vcl.ID.empty()) return;
  std::lock_guard<std::recursive_mutex> g(FPickerLock);
  FPicker.datatimeShowMode = 1;
  datetimePickerBoxArea(dom);
  int32_t y = 0, m = 0, d = 0;
  pickerNavDate(dom, y, m, d);
  // The region carries its year in value[1]; unreadable text leaves the year unchanged. The year
  // view can offer years below 2000, which setPickerNavDate raises to 2000.
  setPickerNavDate(TextToInt32Def(vcl.value[1], y), m, d);
}

// For a month input this click completes the choice and sets the value; for the other types it
// only leads on to the day view.
void TWebHtml::clickPickerDatetimeMonth(const std::string& vclID) {
  const TDom dom = pickerInput(*this);
  if (dom.isNull()) return;
  const THtmlVcl vcl = clickedRegion(vclID);
  if (vcl.ID.empty()) return;
  const bool monthInput = vcl.domBase.FInputDataType == dt_month;
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    int32_t y = 0, m = 0, d = 0;
    pickerNavDate(dom, y, m, d);
    setPickerNavDate(y, TextToInt32Def(vcl.value[1], m), d);
    if (monthInput) {
      // Read back after storing, so that the text is made from the corrected date.
      pickerNavDate(dom, y, m, d);
      formatPickerDate(text, dom, y, m, d);
    } else {
      FPicker.datatimeShowMode = 0;
      datetimePickerBoxArea(dom);
    }
  }
  if (monthInput) setInputValue(dom.base.ID, text, scm_setInputValue);
}

void TWebHtml::clickPickerDatetimeDay(const std::string& vclID) {
  const TDom dom = pickerInput(*this);
  if (dom.isNull()) return;
  const THtmlVcl vcl = clickedRegion(vclID);
  if (vcl.ID.empty()) return;
  // value[1] holds the day number, while value[0] is the cell's position in the day list. A
  // missing or unreadable number falls back to today's day.
  int32_t day = TextToInt32Def(vcl.value[1], 0);
  if (day <= 0) day = today().day;
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    int32_t y = 0, m = 0, d = 0;
    pickerNavDate(dom, y, m, d);
    setPickerNavDate(y, m, day);
    FPicker.datatimeShowMode = 0;
    pickerNavDate(dom, y, m, d);
    formatPickerDate(text, dom, y, m, d);
  }
  // Set after the block so that FPickerLock is no longer held by this call.
  setInputValue(dom.base.ID, text, scm_setInputValue);
}
