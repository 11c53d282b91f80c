/*
 * Checks date text reading, the 64-bit text hash and the time-based serial numbers against fixed
 * expected values. The date and hash tests call plain functions with literal input. The serial
 * tests run in a fixture that replaces the clock, sets the time zone and resets the generator,
 * because a serial depends on these and on the draws before it. Such a test moves time with
 * setNow, draws with getTimeSn(true), and looks at the second in the high bits and the count in
 * the low 20.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dates.h"
#include "runtime/datetime.h"
#include "runtime/text_hash.h"
#include "runtime/time_sn.h"
#include "runtime/utf.h"

TEST(Dates, FormatDateTextReadsManyForms) {
  // Two-digit years land in either century: 24 reads as 2024, 99 as 1999. With the year last,
  // 01/02/2024 is month first, while 15/01/2024 is day first because 15 cannot be a month. An
  // impossible time such as 25:00 rejects the text even when just the date is wanted.
  struct Case {
    const char* in;
    // 1 gives date and time, 2 the date, 3 the time, 4 year and month; 9 gives the same as 2.
    uint8_t mode;
    const char* out;  // "" = not a date
  } cases[] = {
      {"2024-01-15", 2, "2024-01-15"},
      {"2024/1/15", 2, "2024-01-15"},
      {"2024.1.15", 2, "2024-01-15"},
      {"2024\\1\\15", 2, "2024-01-15"},
      {"2024年1月15日", 2, "2024-01-15"},
      {"2024年1月15号", 2, "2024-01-15"},
      {"24-1-15", 2, "2024-01-15"},
      {"20240115", 2, "2024-01-15"},
      {"240115", 2, "2024-01-15"},
      {"99-1-15", 2, "1999-01-15"},
      {" 2024-01-15 ", 2, "2024-01-15"},
      {"2024年1月", 2, "2024-01-01"},
      {"2024-5", 2, "2024-05-01"},
      {"01/02/2024", 2, "2024-01-02"},
      {"15/01/2024", 2, "2024-01-15"},
      {"2024-01-15 8:05", 1, "2024-01-15 08:05:00"},
      {"2024-01-15 8:05", 3, "08:05:00"},
      {"2024-01-15", 3, "00:00:00"},
      {"2024-01-15", 4, "2024-01"},
      {"2024-01-15", 9, "2024-01-15"},
      {"2024-01-15T10:00:00", 1, "2024-01-15 00:00:00"},
      {"2024-02-29", 2, "2024-02-29"},
      {"2000-02-29", 2, "2000-02-29"},
      {"2023-02-29", 2, ""},
      {"2100-02-29", 2, ""},
      {"2024-02-30", 2, ""},
      {"1899-12-31", 2, ""},
      {"2101-01-01", 2, ""},
      {"2024-01-15 25:00", 2, ""},
      {"1月15日", 2, ""},
      {"", 2, ""},
      {"   ", 2, ""},
      {"abc", 2, ""},
      {"99999999999-1-1", 2, "2000-01-01"},  // a run too long for 32 bits reads as 0
  };
  for (const auto& c : cases) {
    // The stale value shows that a failed read clears the output.
    std::string out = "junk";
    EXPECT_EQ(formatDateText(c.in, out, c.mode), *c.out != 0) << c.in;
    EXPECT_EQ(out, c.out) << c.in << " mode " << int(c.mode);
  }
}

TEST(Dates, MonthEndAndSeparators) {
  EXPECT_EQ(getMonthEndText("2024-02-10"), "2024-02-29");
  EXPECT_EQ(getMonthEndText("2023-02"), "2023-02-28");
  EXPECT_EQ(getMonthEndText("2024-04-01 12:00"), "2024-04-30");
  EXPECT_EQ(getMonthEndText("2024-12-01"), "2024-12-31");
  EXPECT_EQ(getMonthEndText("abc"), "");
  // Separators are swapped without padding, so 1 stays 1 and 01 stays 01; the closing 日 is
  // dropped.
  EXPECT_EQ(formatDateSeparator("2024年1月15日", "/"), "2024/1/15");
  EXPECT_EQ(formatDateSeparator("2024-01-15", "/"), "2024/01/15");
  EXPECT_EQ(formatDateSeparator("2024/01/15", "."), "2024.01.15");
  EXPECT_EQ(formatDateSeparator("2024/01-15", "-"), "2024-01-15");
}

TEST(TextHash, MatchesTheOriginalValues) {
  EXPECT_EQ(getStrHash64(""), 0);
  // The upper half folds the text forward with h = (h << 5) ^ unit: 97, then 3138, then 100387.
  // The lower half folds it backward: 99, 3074, 98337. So the value is 100387 * 2^32 + 98337.
  EXPECT_EQ(getStrHash64("abc"), 431158882041889);
  EXPECT_EQ(getStrHash64("abc") >> 32, 100387);
  // Ten units shift the first one by 45 bits, past the 32 of a half, so the wrap-around counts
  // here.
  EXPECT_EQ(getStrHash64("zyxwvutsrq"), 3126897737779658463);
  // Over UTF-16 units: a character beyond the BMP counts as its two surrogates.
  const uint32_t hi = (0xD83Du << 5) ^ 0xDE00u;
  const uint32_t lo = (0xDE00u << 5) ^ 0xD83Du;
  EXPECT_EQ(static_cast<uint64_t>(getStrHash64("😀")), static_cast<uint64_t>(hi) << 32 | lo);
  const std::string longText(1000, 'x');
  EXPECT_EQ(getStrHash64(longText + "青"), getStrHash64(longText + "青"));
  EXPECT_NE(getStrHash64(longText + "青"), getStrHash64(longText + "清"));
}

TEST(TextHash, LowerHalfIsTheUpperHalfOfTheReversedText) {
  // Long mixed texts (BMP only, so reversing code points reverses UTF-16 units) run the
  // rotation of the reversed half through many full turns.
  const std::u32string pieces[] = {U"银行存款", U"a", U"-工商银行 ", U"0123456789", U"é"};
  std::u32string text;
  for (int i = 0; i < 60; ++i) {
    text += pieces[i % 5];
    std::u32string reversed(text.rbegin(), text.rend());
    std::string forward, backward;
    for (char32_t c : text) utf8Append(forward, c);
    for (char32_t c : reversed) utf8Append(backward, c);
    const auto h = static_cast<uint64_t>(getStrHash64(forward));
    const auto r = static_cast<uint64_t>(getStrHash64(backward));
    ASSERT_EQ(h & 0xFFFFFFFFu, r >> 32) << i;
    ASSERT_EQ(h >> 32, r & 0xFFFFFFFFu) << i;
  }
}

namespace {
// UTC, a frozen clock and a fresh serial generator for the life of the fixture.
class SerialClock : public ::testing::Test {
 protected:
  // The old TZ is copied into a string because setenv may invalidate the pointer getenv returned.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) savedTz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    // The clock reads a member through this, so TearDown must remove it before the fixture is
    // destroyed.
    SetNowForTest([this] { return now_.load(); });
    ResetTimeSnForTest();
  }
  void TearDown() override {
    SetNowForTest(nullptr);
    ResetTimeSnForTest();
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void setNow(TDateTime v) { now_ = v; }
  // Atomic because threads drawing serials may read the clock at the same time.
  std::atomic<TDateTime> now_{EncodeDateTime(2024, 1, 1)};
  bool hadTz_ = false;
  std::string savedTz_;
};
}  // namespace

TEST_F(SerialClock, SerialsCountWithinTheSecond) {
  EXPECT_EQ(getUnixTime(), 1704067200);
  // 1704067200 * 2^20 + 1: after the reset the count starts at 1.
  EXPECT_EQ(getTimeSn(true), 1786843968307201);
  EXPECT_EQ(getTimeSn(true), 1786843968307202);
  EXPECT_EQ(getTimeSnText(true), "1786843968307203");
  EXPECT_EQ(getTimeSn(false), 1704067200);
  setNow(EncodeDateTime(2024, 1, 1, 0, 0, 1));
  EXPECT_EQ(getTimeSn(true), (int64_t{1704067201} << 20) | 1);
}

TEST_F(SerialClock, LocalTimeZoneOffsetIsTakenOff) {
  // POSIX zone strings count west as positive, so -8 lies east of UTC; 08:00 there is midnight
  // UTC.
  setenv("TZ", "CST-8", 1);  // UTC+8, no daylight saving
  tzset();
  setNow(EncodeDateTime(2024, 1, 1, 8, 0, 0));
  EXPECT_EQ(getUnixTime(), 1704067200);
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  setNow(EncodeDateTime(2024, 7, 1, 8, 0, 0));  // EDT, UTC-4
  EXPECT_EQ(getUnixTime(), 1719835200);
  setNow(EncodeDateTime(2024, 1, 1, 7, 0, 0));  // EST, UTC-5
  EXPECT_EQ(getUnixTime(), 1704110400);
}

TEST_F(SerialClock, NeverRepeatsWhenTheClockStepsBack) {
  setNow(EncodeDateTime(2024, 1, 1, 0, 0, 10));
  const int64_t a = getTimeSn(true);
  setNow(EncodeDateTime(2024, 1, 1, 0, 0, 5));
  const int64_t b = getTimeSn(true);
  EXPECT_GT(b, a);
  // The clock fell from second 10 to 5, but the serial keeps second 10 and just counts on.
  EXPECT_EQ(b >> 20, a >> 20);
  setNow(EncodeDateTime(2024, 1, 1, 0, 0, 10));
  EXPECT_GT(getTimeSn(true), b);
}

TEST_F(SerialClock, AFullSecondBorrowsTheNext) {
  const int64_t first = getTimeSn(true);
  int64_t last = first;
  // With the first draw this makes 0xFFFFF draws, which fills the 20-bit count.
  for (int i = 1; i < 0xFFFFF; ++i) last = getTimeSn(true);
  EXPECT_EQ(last, (int64_t{1704067200} << 20) | 0xFFFFF);
  // One more count would spill into the second's bits, so the next second is used although the
  // clock stands still.
  const int64_t borrowed = getTimeSn(true);
  EXPECT_EQ(borrowed, (int64_t{1704067201} << 20) | 1);
  setNow(EncodeDateTime(2024, 1, 1, 0, 0, 1));  // the real second arrives: keep counting
  EXPECT_EQ(getTimeSn(true), (int64_t{1704067201} << 20) | 2);
}

// Two clients saving in the same second must not draw one serial: each process starts every
// second's count at a start of its own, drawn at random in the lower half of the range.
TEST_F(SerialClock, EveryProcessCountsFromAStartOfItsOwn) {
  std::set<int32_t> starts;
  for (int i = 0; i < 64; ++i) {
    SetTimeSnStartForTest(0);  // drawn as a fresh process draws it
    const int32_t start = timeSnStart();
    EXPECT_GE(start, 1);
    EXPECT_LE(start, 0x7FFFF);
    starts.insert(start);
  }
  // 64 draws out of 524287 values seldom collide; the bound tolerates a few that do.
  EXPECT_GT(starts.size(), 60u);

  SetTimeSnStartForTest(0x7FFFF);
  EXPECT_EQ(getTimeSn(true), (int64_t{1704067200} << 20) | 0x7FFFF);
  EXPECT_EQ(getTimeSn(true), (int64_t{1704067200} << 20) | 0x80000);
  setNow(EncodeDateTime(2024, 1, 1, 0, 0, 1));
  // A new second goes back to the process's own start, not to 1.
  EXPECT_EQ(getTimeSn(true), (int64_t{1704067201} << 20) | 0x7FFFF);
  // The upper half stays for one second's serials, then the next second is borrowed from its start.
  int64_t last = 0;
  // 0x80000 draws after the one at 0x7FFFF end exactly at 0xFFFFF.
  for (int i = 0; i < 0x80000; ++i) last = getTimeSn(true);
  EXPECT_EQ(last, (int64_t{1704067201} << 20) | 0xFFFFF);
  EXPECT_EQ(getTimeSn(true), (int64_t{1704067202} << 20) | 0x7FFFF);
}

TEST_F(SerialClock, ThreadsDrawDistinctSerials) {
  constexpr int kThreads = 8, kEach = 5000;
  // Sized before the threads start, so that each thread appends to its own inner vector and the
  // outer one never moves.
  std::vector<std::vector<int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(getTimeSn(true));
    });
  for (auto& th : threads) th.join();
  std::set<int64_t> all;
  for (const auto& d : drawn) {
    // is_sorted accepts equal neighbours; duplicates show up in the size of the set below.
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    all.insert(d.begin(), d.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}
