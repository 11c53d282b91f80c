/*
 * Keeps the picked parts of a date input together with the day grid of the month it shows. A
 * changed year or month, or a setNow that lands on another date, rebuilds the grid through
 * buildMonthGrid, while picking a day only moves the check mark. buildMonthGrid in turn calls
 * asDateTime, which reads the model's own parts and day count. The last grid built on a thread is
 * kept and copied into the next element with equal inputs. asDateTime and asString only read the
 * model.
 */
#include "page/model/dom_datetime.h"

#include "page/model/date_format.h"
#include "runtime/datetime_text.h"

namespace {

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string DateSep() { return std::string(DateSeparator); }

// Month and day are padded so that different dates cannot share a key: 11 January 2024 gives
// 20240111, 1 November 20241101.
std::string YmdKey(TDateTime t) {
  const TDateTimeParts p = DecodeDateTime(t);
  return std::to_string(p.year) + Two(p.month) + Two(p.day);
}

// Monday 1 .. Sunday 7.
int IsoWeekday(TDateTime t) {
  const int dow = DecodeDateTime(t).dayOfWeek;  // 1 = Sunday
  return dow == 1 ? 7 : dow - 1;
}

}  // namespace

namespace {
// Takes today from its caller, so that init reads the clock once: every element of a page
// being built runs it.
void buildMonthGrid(TDomDateTime& self, const TDateTimeParts& today);
}  // namespace

void TDomDateTime::init() {
  // One reading: the date, the time and today then describe the same instant.
  const TDateTimeParts now = DecodeDateTime(NowDateTime());
  isNull = false;
  _year = static_cast<uint16_t>(now.year);
  _month = static_cast<uint8_t>(now.month);
  _day = static_cast<uint8_t>(now.day);
  hour = static_cast<uint16_t>(now.hour);
  minute = static_cast<uint16_t>(now.minute);
  second = static_cast<uint16_t>(now.second);
  days = dayLines = 0;
  daylist.clear();
  firstDayWeek = yearLines = yearBegin = 0;
  yearWidth = 0;
  buildMonthGrid(*this, now);
}

void TDomDateTime::setNow() {
  isNull = false;
  const TDateTimeParts now = DecodeDateTime(NowDateTime());
  const uint16_t year = static_cast<uint16_t>(now.year);
  const uint8_t month = static_cast<uint8_t>(now.month), day = static_cast<uint8_t>(now.day);
  // Compared before the parts are overwritten. A new time of day alone needs no rebuild, since the
  // cells hold only day numbers.
  const bool changed = year != _year || month != _month || day != _day;
  _year = year;
  _month = month;
  _day = day;
  hour = static_cast<uint16_t>(now.hour);
  minute = static_cast<uint16_t>(now.minute);
  second = static_cast<uint16_t>(now.second);
  if (changed) YearMonthDayChanged();
}

void TDomDateTime::SetYear(uint16_t year) {
  if (year == _year) return;
  // A year outside 2000 to 3000 is not refused here; the rebuild replaces it with the current one.
  _year = year;
  YearMonthDayChanged();
}

void TDomDateTime::SetMonth(int32_t month) {
  uint8_t m = static_cast<uint8_t>(month & 0xFF);
  // Wraps without touching _year: 13 gives January, 0 December. Because of the mask, -1 arrives as
  // 255 and gives January.
  if (m == 0) m = 12;
  else if (m > 12) m = 1;
  if (m == _month) return;
  _month = m;
  YearMonthDayChanged();
}

void TDomDateTime::SetDay(int32_t day) {
  const uint8_t d = static_cast<uint8_t>(day & 0xFF);
  if (d == _day) return;
  _day = d;
  reSetDayCheck();
}

void TDomDateTime::setDayByIndex(int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= daylist.size()) return;
  isNull = false;
  _day = daylist[index].day;
  // Marks by position, because a day number can occur twice in the grid, once for a neighbouring
  // month.
  for (std::size_t i = 0; i < daylist.size(); ++i) daylist[i].checked = static_cast<int32_t>(i) == index;
}

std::string TDomDateTime::setMonthByIndex(int32_t index) {
  isNull = false;
  // The index serves directly as the month number, so 1 is January.
  SetMonth(index);
  return {};
}

void TDomDateTime::reSetDayCheck() {
  for (TDomDayUnit& cell : daylist) cell.checked = cell.enabled && cell.day == _day;
}

// The grid depends only on the parts below and today's date, and every new element builds
// one: a page of thousands of elements asks for the same month over and over.
namespace {
// The fields up to todayDay are the inputs a grid was built from; the rest is the result.
struct TMonthGridMemo {
  bool filled = false;
  uint16_t year = 0, hour = 0, minute = 0, second = 0;
  uint8_t month = 0, day = 0;
  int todayYear = 0, todayMonth = 0, todayDay = 0;
  uint16_t outYear = 0;
  uint8_t outMonth = 0;
  int32_t days = 0, firstDayWeek = 0, dayLines = 0;
  std::vector<TDomDayUnit> daylist;
};
thread_local TMonthGridMemo t_monthGrid;
}  // namespace

void TDomDateTime::YearMonthDayChanged() { buildMonthGrid(*this, DecodeDateTime(NowDateTime())); }

namespace {
void buildMonthGrid(TDomDateTime& self, const TDateTimeParts& today) {
  TMonthGridMemo& memo = t_monthGrid;
  // The time belongs to the key because asDateTime puts it into the text it parses, and a text
  // that fails to parse yields now instead.
  if (memo.filled && memo.year == self._year && memo.month == self._month && memo.day == self._day &&
      memo.hour == self.hour && memo.minute == self.minute && memo.second == self.second &&
      memo.todayYear == today.year && memo.todayMonth == today.month && memo.todayDay == today.day) {
    self._year = memo.outYear;
    self._month = memo.outMonth;
    self.days = memo.days;
    self.firstDayWeek = memo.firstDayWeek;
    self.dayLines = memo.dayLines;
    self.daylist = memo.daylist;
    return;
  }
  // Stays false until the result is complete, so a build cut short by an exception is never
  // reused. The inputs are stored before the year and month are corrected below, as later calls
  // arrive with uncorrected values.
  memo.filled = false;
  memo.year = self._year, memo.month = self._month, memo.day = self._day;
  memo.hour = self.hour, memo.minute = self.minute, memo.second = self.second;
  memo.todayYear = today.year, memo.todayMonth = today.month, memo.todayDay = today.day;

  self.daylist.clear();
  const TDateTimeParts& now = today;
  if (self._year < 2000 || self._year > 3000) self._year = static_cast<uint16_t>(now.year);
  if (self._month == 0 || self._month > 12) self._month = static_cast<uint8_t>(now.month);
  // Must precede the asDateTime call below, which accepts day 1 only if it is within days.
  self.days = DaysInMonth(self._year, self._month);
  self.firstDayWeek = IsoWeekday(self.asDateTime(self._year, self._month, 1));
  const int prevMonth = self._month == 1 ? 12 : self._month - 1;
  const int prevDays = DaysInMonth(self._month == 1 ? self._year - 1 : self._year, prevMonth);
  // For May 2024 the 1st is a Wednesday, so firstDayWeek is 3 and the cells are 28, 29 and 30
  // April. A month starting on Sunday gets a full leading week.
  for (int k = 0; k < self.firstDayWeek; ++k)
    self.daylist.push_back({static_cast<uint8_t>(prevDays - self.firstDayWeek + 1 + k), false, false});
  // Day 31 in a 30-day month makes this today's key, which matches a cell only if the current
  // month is shown.
  const std::string picked = YmdKey(self.asDateTime(0, 0, 0));
  for (int d = 1; d <= self.days; ++d) {
    const std::string key = std::to_string(self._year) + Two(self._month) + Two(d);
    self.daylist.push_back({static_cast<uint8_t>(d), true, key == picked});
  }
  // Rounds up to whole weeks: May 2024 has 3 + 31 = 34 cells, hence 5 rows and one trailing cell.
  self.dayLines = static_cast<int32_t>((self.daylist.size() + 6) / 7);
  for (int d = 1; self.daylist.size() < static_cast<std::size_t>(self.dayLines) * 7; ++d)
    self.daylist.push_back({static_cast<uint8_t>(d), false, false});

  memo.outYear = self._year, memo.outMonth = self._month;
  memo.days = self.days, memo.firstDayWeek = self.firstDayWeek, memo.dayLines = self.dayLines;
  memo.daylist = self.daylist;
  memo.filled = true;
}
}  // namespace

TDateTime TDomDateTime::asDateTime(int32_t ayear, int32_t amonth, int32_t aday) const {
  const TDateTime nowValue = NowDateTime();
  const TDateTimeParts now = DecodeDateTime(nowValue);
  const int year = ayear >= 2000 && ayear <= 3000 ? ayear : _year;
  int month = amonth >= 1 && amonth <= 12 ? amonth : _month;
  if (month < 1 || month > 12) month = now.month;
  // Zero is below each accepted range, so asDateTime(0, 0, 0) means the model's own date.
  int day = aday > 0 && aday <= days ? aday : _day;
  if (day <= 0) day = now.day;
  const std::string sep = DateSep();
  const std::string text = std::to_string(year) + sep + Two(month) + sep + Two(day) + " " + Two(hour) + ":" +
                           Two(minute) + ":" + Two(second);
  return parseDateTimeDef(text, nowValue);
}

std::string TDomDateTime::asString(TInputDataType datatype, std::string_view format) const {
  if (datatype != dt_datetime && datatype != dt_date && datatype != dt_month && datatype != dt_time) return {};
  if (!format.empty()) return FormatDateTimeCodes(format, asDateTime(0, 0, 0), DateSep());
  const std::string sep = DateSep();
  const std::string date = std::to_string(_year) + sep + Two(_month);
  const std::string time = Two(hour) + ":" + Two(minute) + ":" + Two(second);
  switch (datatype) {
    case dt_datetime: return date + sep + Two(_day) + " " + time;
    case dt_date: return date + sep + Two(_day);
    case dt_month: return date;
    default: return time;
  }
}
