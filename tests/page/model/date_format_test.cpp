/*
 * Formats one fixed instant through a table of format texts; its month, day and time parts are
 * single digits, so padded and unpadded codes give different results.
 */
#include <gtest/gtest.h>

#include "page/model/date_format.h"

namespace {

TEST(DateFormat, Codes) {
  const TDateTime t = EncodeDateTime(2025, 2, 3, 4, 5, 6, 7);
  struct Case { const char* format; const char* sep; const char* want; };
  // The code mm depends on what precedes it: in "mm hh" no hour has come yet, so it prints month
  // 02, not minute 05.
  const Case cases[] = {
      {"YYYY-MM-DD HH:mm:ss", "-", "2025-02-03 04:05:06"},
      {"YYYY-MM-DD", "-", "2025-02-03"},
      {"YYYY-MM", "-", "2025-02"},
      {"HH:mm:ss", "-", "04:05:06"},
      {"yyyy/mm/dd", "/", "2025/02/03"},
      {"yyyy/mm/dd", "-", "2025-02-03"},  // "/" is the date separator
      {"yy.m.d", "-", "25.2.3"},
      {"h:n:s.zzz", "-", "4:5:6.007"},
      {"hh:nn z", "-", "04:05 7"},
      {"hh mm", "-", "04 05"},            // minutes right after an hour code
      {"mm hh", "-", "02 04"},
      {"\"Day\" dd 'of' mm", "-", "Day 03 of 02"},
      {"yyyy年mm月dd日", "-", "2025年02月03日"},
      {"T", "-", "T"},
      {"", "-", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTimeCodes(c.format, t, c.sep), c.want) << c.format;
}

}  // namespace
