#pragma once
// The model behind date, month, time and date-time inputs and their drop-down calendar:
// the picked parts, an empty state, and the day grid of the shown month (whole weeks from
// Sunday, neighbouring months' days greyed out). "Now" comes through NowDateTime's seam.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/common_enum.h"
#include "runtime/datetime.h"

struct TDomDayUnit {
  uint8_t day = 0;
  bool enabled = false;  // the cell belongs to the shown month
  bool checked = false;  // the picked day
  bool operator==(const TDomDayUnit&) const = default;
};

struct TDomDateTime {
  bool isNull = false;
  uint16_t hour = 0, minute = 0, second = 0;
  int32_t days = 0;      // days of the shown month
  int32_t dayLines = 0;  // rows of seven cells
  std::vector<TDomDayUnit> daylist;
  int32_t firstDayWeek = 0;  // weekday of the 1st, Monday 1 .. Sunday 7; also the leading cells
  int32_t yearLines = 0, yearBegin = 0;  // year view, kept for the drawing code
  float yearWidth = 0;
  uint16_t _year = 0;  // 2000 .. 3000
  uint8_t _month = 0;
  uint8_t _day = 0;

  void init();
  void setNow();
  void SetYear(uint16_t year);
  // Low 8 bits; 0 becomes December and values above 12 January.
  void SetMonth(int32_t month);
  // Moves the check mark among the shown month's cells only.
  void SetDay(int32_t day);
  // Picks the cell's day number (a neighbouring month's cell keeps _month); an index
  // outside the grid changes nothing.
  void setDayByIndex(int32_t index);
  std::string setMonthByIndex(int32_t index);
  void reSetDayCheck();
  void YearMonthDayChanged();
  // Parts given as 0 or out of range come from the model; a text that is no valid
  // date-time (the year 3000, day 31 of a 30-day month) gives now.
  TDateTime asDateTime(int32_t ayear, int32_t amonth, int32_t aday) const;
  // With a format: asDateTime(0, 0, 0) in the numeric format codes. Without: the parts as
  // they stand, unchecked. Empty for types other than the four date types.
  std::string asString(TInputDataType datatype, std::string_view format) const;
  void assigned(const TDomDateTime& v) { *this = v; }
  bool operator==(const TDomDateTime&) const = default;
};
