#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "page/model/date_format.h"
#include "page/model/dom_datetime.h"
#include "runtime/datetime_text.h"

namespace {

// Today is frozen at 2025-02-14 10:20:30 for every case.
class DomDateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNowForTest([] { return EncodeDateTime(2025, 2, 14, 10, 20, 30); });
  }
  void TearDown() override { SetNowForTest({}); }
  static std::string Sep() { return std::string(DateSeparator); }
  static TDomDateTime Fresh() {
    TDomDateTime d;
    d.init();
    return d;
  }
};

TEST_F(DomDateTimeTest, FreshModelIsTodayWithFebruaryGrid) {
  const TDomDateTime d = Fresh();
  EXPECT_FALSE(d.isNull);
  EXPECT_EQ(d._year, 2025);
  EXPECT_EQ(d._month, 2);
  EXPECT_EQ(d._day, 14);
  EXPECT_EQ(d.hour, 10);
  EXPECT_EQ(d.minute, 20);
  EXPECT_EQ(d.second, 30);
  EXPECT_EQ(d.days, 28);
  EXPECT_EQ(d.firstDayWeek, 6);  // 1 February 2025 is a Saturday
  EXPECT_EQ(d.dayLines, 5);
  ASSERT_EQ(d.daylist.size(), 35u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(d.daylist[k], (TDomDayUnit{uint8_t(26 + k), false, false}));
  for (int k = 0; k < 28; ++k) EXPECT_EQ(d.daylist[6 + k], (TDomDayUnit{uint8_t(k + 1), true, k + 1 == 14}));
  EXPECT_EQ(d.daylist[34], (TDomDayUnit{1, false, false}));
}

TEST_F(DomDateTimeTest, LeadingCellsByFirstWeekday) {
  struct Case { uint16_t year; int month; int leading; int lines; uint8_t firstLeadingDay; };
  const Case cases[] = {
      {2025, 9, 1, 5, 31},   // 1 September 2025 is a Monday
      {2025, 6, 7, 6, 25},   // 1 June 2025 is a Sunday: a whole leading week
      {2024, 3, 5, 6, 25},   // leap February before it
      {2026, 1, 4, 5, 28},   // previous month in the year before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    TDomDateTime d = Fresh();
    d.SetYear(c.year);
    d.SetMonth(c.month);
    EXPECT_EQ(d.firstDayWeek, c.leading);
    EXPECT_EQ(d.dayLines, c.lines);
    ASSERT_EQ(d.daylist.size(), std::size_t(c.lines) * 7);
    EXPECT_EQ(d.daylist[0].day, c.firstLeadingDay);
    EXPECT_FALSE(d.daylist[c.leading - 1].enabled);
    EXPECT_EQ(d.daylist[c.leading].day, 1);
    EXPECT_TRUE(d.daylist[c.leading].enabled);
  }
}

TEST_F(DomDateTimeTest, SetMonthWrapsAndRebuilds) {
  TDomDateTime d = Fresh();
  d.SetMonth(0);
  EXPECT_EQ(d._month, 12);
  EXPECT_EQ(d.days, 31);
  EXPECT_EQ(d.firstDayWeek, 1);  // 1 December 2025 is a Monday
  d.SetMonth(13);
  EXPECT_EQ(d._month, 1);
  EXPECT_EQ(d.days, 31);
  d.SetMonth(256 + 4);  // low 8 bits
  EXPECT_EQ(d._month, 4);
  EXPECT_EQ(d.days, 30);
  EXPECT_EQ(d.setMonthByIndex(2), "");
  EXPECT_EQ(d._month, 2);
  EXPECT_EQ(d.days, 28);
}

TEST_F(DomDateTimeTest, DayCheckMovesAmongEnabledCellsOnly) {
  TDomDateTime d = Fresh();
  const auto before = d.daylist;
  d.SetDay(14);
  EXPECT_EQ(d.daylist, before);
  d.SetDay(27);  // 27 also shows greyed out among the leading cells
  int checked = 0;
  for (std::size_t i = 0; i < d.daylist.size(); ++i)
    if (d.daylist[i].checked) {
      ++checked;
      EXPECT_TRUE(d.daylist[i].enabled);
      EXPECT_EQ(d.daylist[i].day, 27);
    }
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(d._month, 2);
}

TEST_F(DomDateTimeTest, SetDayByIndex) {
  TDomDateTime d = Fresh();
  d.isNull = true;
  d.setDayByIndex(0);  // a leading cell: the previous month's day number, month unchanged
  EXPECT_FALSE(d.isNull);
  EXPECT_EQ(d._day, 26);
  EXPECT_EQ(d._month, 2);
  EXPECT_TRUE(d.daylist[0].checked);
  d.setDayByIndex(10);
  EXPECT_EQ(d._day, 5);
  EXPECT_FALSE(d.daylist[0].checked);
  EXPECT_TRUE(d.daylist[10].checked);
  const TDomDateTime saved = d;
  d.isNull = true;
  for (int bad : {-1, 35, 1000000}) d.setDayByIndex(bad);
  EXPECT_TRUE(d.isNull);
  EXPECT_EQ(d._day, saved._day);
  EXPECT_EQ(d.daylist, saved.daylist);
}

TEST_F(DomDateTimeTest, AsString) {
  const std::string s = Sep();
  TDomDateTime d = Fresh();
  d.SetMonth(4);
  d.SetDay(31);  // April has 30 days: the text is not checked
  EXPECT_EQ(d.asString(dt_date, ""), "2025" + s + "04" + s + "31");
  EXPECT_EQ(d.asString(dt_datetime, ""), "2025" + s + "04" + s + "31 10:20:30");
  EXPECT_EQ(d.asString(dt_month, ""), "2025" + s + "04");
  EXPECT_EQ(d.asString(dt_time, ""), "10:20:30");
  EXPECT_EQ(d.asString(dt_text, ""), "");
  EXPECT_EQ(d.asString(dt_money, "yyyy"), "");
  // With a format the date is read back first: an impossible date gives today.
  EXPECT_EQ(d.asString(dt_date, "yyyy-mm-dd"), "2025-02-14");
  d.SetDay(30);
  EXPECT_EQ(d.asString(dt_date, "YYYY-MM-DD"), "2025-04-30");
  EXPECT_EQ(d.asString(dt_datetime, "YYYY-MM-DD HH:mm:ss"), "2025-04-30 10:20:30");
  EXPECT_EQ(d.asString(dt_month, "YYYY-MM"), "2025-04");
  EXPECT_EQ(d.asString(dt_time, "HH:mm:ss"), "10:20:30");
}

TEST_F(DomDateTimeTest, AsDateTimeFallsBackToTheModel) {
  TDomDateTime d = Fresh();
  d.SetMonth(7);
  d.SetDay(9);
  EXPECT_EQ(d.asDateTime(1999, 0, 0), EncodeDateTime(2025, 7, 9, 10, 20, 30));
  EXPECT_EQ(d.asDateTime(2030, 13, 32), EncodeDateTime(2030, 7, 9, 10, 20, 30));
  EXPECT_EQ(d.asDateTime(2024, 2, 29), EncodeDateTime(2024, 2, 29, 10, 20, 30));
  d.SetYear(3000);  // the reader stops at 2999: now
  EXPECT_EQ(d._year, 3000);
  EXPECT_EQ(d.asDateTime(0, 0, 0), NowDateTime());
  d.SetYear(1990);  // outside 2000..3000: this year
  EXPECT_EQ(d._year, 2025);
}

// Grids are rebuilt for thousands of elements in a row: each rebuild must still follow
// its own picked day and today's date.
TEST_F(DomDateTimeTest, RebuiltGridFollowsThePickedDayAndToday) {
  const auto checkedDays = [](const TDomDateTime& d) {
    std::vector<int> out;
    for (const TDomDayUnit& cell : d.daylist)
      if (cell.checked) out.push_back(cell.day);
    return out;
  };
  TDomDateTime a = Fresh();
  TDomDateTime b = Fresh();
  b._day = 20;
  b.YearMonthDayChanged();
  a.YearMonthDayChanged();
  EXPECT_EQ(checkedDays(a), std::vector<int>{14});
  EXPECT_EQ(checkedDays(b), std::vector<int>{20});

  // In the year 3000 the date reader gives today, whose weekday then leads the grid.
  TDomDateTime c = Fresh();
  c.SetYear(3000);
  EXPECT_EQ(c.firstDayWeek, 5);  // 14 February 2025 is a Friday
  SetNowForTest([] { return EncodeDateTime(2025, 2, 15, 10, 20, 30); });
  c.YearMonthDayChanged();
  EXPECT_EQ(c.firstDayWeek, 6);

  // A month out of range becomes today's month.
  SetNowForTest([] { return EncodeDateTime(2025, 3, 3, 10, 20, 30); });
  TDomDateTime d = Fresh();
  d._month = 0;
  d.YearMonthDayChanged();
  EXPECT_EQ(d._month, 3);
  EXPECT_EQ(d.days, 31);
  EXPECT_EQ(checkedDays(d), std::vector<int>{3});
}

TEST_F(DomDateTimeTest, AssignedCopiesAnIndependentGrid) {
  TDomDateTime a = Fresh();
  TDomDateTime b;
  b.assigned(a);
  EXPECT_EQ(b.daylist, a.daylist);
  b.setDayByIndex(20);
  b.daylist[0].day = 99;
  EXPECT_EQ(a.daylist[0].day, 26);
  EXPECT_FALSE(a.daylist[20].checked);
  EXPECT_EQ(a._day, 14);
}

// A model reused for another element is reset by init: it must equal setting now on it and
// rebuilding the grid from scratch, whatever it showed before and whatever grid was built last.
TEST_F(DomDateTimeTest, InitOnAReusedModelEqualsSettingNowAndRebuilding) {
  const TDateTime instants[] = {
      EncodeDateTime(2024, 2, 29, 23, 59, 59), EncodeDateTime(2025, 12, 31, 0, 0, 0),
      EncodeDateTime(2000, 1, 1, 12, 0, 0),    EncodeDateTime(2025, 6, 1, 8, 30, 0),
      EncodeDateTime(2999, 12, 31, 1, 2, 3),   EncodeDateTime(2025, 2, 14, 10, 20, 30),
  };
  std::vector<TDomDateTime> priors(5);
  priors[1] = Fresh();
  priors[2] = Fresh();
  priors[2].SetYear(2031);
  priors[2].SetMonth(7);
  priors[2].SetDay(31);
  priors[2].isNull = true;
  priors[2].yearLines = priors[2].yearBegin = 3;
  priors[2].yearWidth = 40;
  priors[3]._month = 0;
  priors[3]._year = 3000;
  priors[4]._year = 2024, priors[4]._month = 2, priors[4]._day = 29;  // the same date as one instant
  for (const TDateTime now : instants) {
    SetNowForTest([now] { return now; });
    for (size_t k = 0; k < priors.size(); ++k) {
      SCOPED_TRACE(FormatDateTimeCodes("YYYY-MM-DD HH:mm:ss", now, "-") + " prior " + std::to_string(k));
      TDomDateTime expected = priors[k];
      expected.setNow();
      expected.days = expected.dayLines = 0;
      expected.daylist.clear();
      expected.firstDayWeek = expected.yearLines = expected.yearBegin = 0;
      expected.yearWidth = 0;
      expected.YearMonthDayChanged();
      TDomDateTime reused = priors[k];
      reused.init();
      EXPECT_EQ(reused, expected);
    }
  }
}

// The clock may move on while a model is reset: the date, the time and the grid's picked day
// all come from one of its readings.
TEST_F(DomDateTimeTest, InitTakesOneInstantWhileTheClockMoves) {
  auto readings = std::make_shared<std::vector<TDateTime>>();
  SetNowForTest([readings] {
    readings->push_back(EncodeDateTime(2025, 2, 14, 23, 59, 59) + double(readings->size()) / 86400.0);
    return readings->back();
  });
  TDomDateTime d;
  d.init();
  const TDateTime shown = EncodeDateTime(d._year, d._month, d._day, d.hour, d.minute, d.second);
  bool read = false;
  for (const TDateTime r : *readings) read = read || std::abs(r - shown) < 0.5 / 86400.0;
  EXPECT_TRUE(read) << FormatDateTimeCodes("YYYY-MM-DD HH:mm:ss", shown, "-");
  int checked = 0;
  for (const TDomDayUnit& cell : d.daylist)
    if (cell.checked) {
      ++checked;
      EXPECT_EQ(cell.day, d._day);
    }
  EXPECT_EQ(checked, 1);
}

}  // namespace
