// The "~2" balance text: writer and reader as one table, a round trip over random rows, and
// the row-to-strings form the data cache reads by position.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "balance/begin_text.h"

namespace {

// Slots count from 1 as in the text's "d2:", while data counts from 0: {2, 150000} lands in
// data[1]. Slot 0 must not be passed, since the subtraction would index far outside the array.
TBeginNewARow row(int32_t id, std::string code, uint64_t sn, std::vector<std::pair<int, int64_t>> values = {}) {
  TBeginNewARow r;
  r.code_id = id;
  r.code = std::move(code);
  r.code_sn = sn;
  for (auto [slot, v] : values) r.data[size_t(slot - 1)] = v;
  return r;
}

TEST(BeginText, ExampleOfTheCustomerLine) {
  TBeginNewARow r = row(101, "1122", 7081234, {{2, 150000}});
  TBeginNewAAux a;
  a.aux_type = -4;
  a.item_id = 33;
  // v counts from 0 as well, so v[1] is written as "d2:" on the auxiliary part.
  a.v[1] = 150000;
  a.item_name = "甲|公司";
  r.aux.push_back(a);
  const std::string text = BeginNewARowsToText({r});
  EXPECT_EQ(text, "~2|R101|C1122|E7081234|d2:150000|;Q-4|P33|d2:150000|T甲\\|公司");
  std::vector<TBeginNewARow> back;
  ASSERT_TRUE(BeginNewATextToRows(text, back));
  EXPECT_EQ(back, std::vector<TBeginNewARow>{r});
}

// Each case: the text read, then what the reader gives, written again by the writer.
TEST(BeginText, ReaderTable) {
  struct TCase {
    const char* text;
    bool ok;
    const char* rewritten;
  };
  // Numbers are read leniently: "12a3" gives 123, "-0" gives 0 and is then left out, and
  // R4294967297, which is 2^32 + 1, wraps to 1. For E, 9223372036854775809 survives, but
  // 9223372036854775810 comes back as 9223372036854775807. Leading blanks and tabs are skipped, a
  // leading newline is not. After ";Q" the fields R, C and E no longer change the row.
  const TCase cases[] = {
      {"", true, ""},
      {"~2", true, "~2"},
      {"  \t~2|R5", true, "~2|R5"},
      {"\n~2|R5", false, ""},
      {"x~2", false, ""},
      {"~2|C1\\|2\\~3\\\\4|E9", true, "~2|C1\\|2\\~3\\\\4|E9"},
      {"~2|d1:-0|d2:12a3|d3:", true, "~2|d2:123"},
      {"~2|d1:-9223372036854775808", true, "~2|d1:-9223372036854775808"},
      {"~2|E18446744073709551615", true, "~2|E9223372036854775807"},
      {"~2|E9223372036854775809", true, "~2|E9223372036854775809"},
      {"~2|E9223372036854775810", true, "~2|E9223372036854775807"},
      {"~2|R4294967297", true, "~2|R1"},
      {"~2|;|P7", true, "~2|;Q0|P7"},
      {"~2|R1|;Q-4|d4:5|d2:7|R9|C99|E5", true, "~2|R1|;Q-4|d2:7"},
      {"~2|R1|;Q-4|T甲\\\\|~2|R2", true, "~2|R1|;Q-4|T甲\\\\|~2|R2"},
      {"~2|R1|x9:5|g1:3|d5:1|Z7|?junk|e4:-2", true, "~2|R1|e4:-2"},
      {"~2|R1|T名字", true, "~2|R1"},
      {"~2|;Q-5|P3|Y10|U31|X32|J-7", true, "~2|;Q-5|P3|Y10|U31|X32|J-7"},
      {"~2|R1|\\", true, "~2|R1"},
  };
  for (const TCase& c : cases) {
    // The vector starts with an old row, so a reader that appended to its output, or left it alone
    // on failure, would be caught.
    std::vector<TBeginNewARow> rows{row(9, "old", 1)};
    EXPECT_EQ(BeginNewATextToRows(c.text, rows), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(rows.empty()) << c.text;
    }
    EXPECT_EQ(BeginNewARowsToText(rows), c.rewritten) << c.text;
  }
}

TEST(BeginText, WriterOmitsZerosButNeverTheAuxiliaryKind) {
  TBeginNewARow r = row(0, "", 0);
  r.aux.emplace_back();
  // An empty row still writes its "~2" and an empty auxiliary its ";Q0", because these marks alone
  // tell the reader that a row or an auxiliary exists.
  EXPECT_EQ(BeginNewARowsToText({r, row(3, "1001", 4)}), "~2|;Q0|~2|R3|C1001|E4");
  EXPECT_EQ(BeginNewARowsToText({}), "");
}

TEST(BeginText, IsBeginNewATextTrimsControlCharacters) {
  EXPECT_TRUE(IsBeginNewAText("\r\n\t ~2|R1\x01"));
  EXPECT_TRUE(IsBeginNewAText("~2"));
  EXPECT_FALSE(IsBeginNewAText("~"));
  EXPECT_FALSE(IsBeginNewAText(" 1|~2"));
}

TEST(BeginText, RowToStrings) {
  // The first three strings are id, code and number, and slot k follows at position k + 2: slot 2
  // at position 4, slot 12 at 14. A zero slot gives an empty string, whereas a zero id or number
  // gives "0".
  EXPECT_EQ(BeginNewARowToStrings(row(0, "", 0, {{2, 5}, {12, -1}})),
            (std::vector<std::string>{"0", "", "0", "", "5", "", "", "", "", "", "", "", "", "", "-1"}));
  EXPECT_EQ(BeginNewARowToStrings(row(7, "1001", std::numeric_limits<uint64_t>::max()))[2], "18446744073709551615");
}

// The parts include separators, escapes and pieces that look like fields, such as "~2" and "d2:",
// so a name that is not fully escaped would split the row when read back.
std::string randomName(std::mt19937_64& rng) {
  static const char* const parts[] = {"a", "|", "~", "\\", "甲", "公司", "𠀋", " ", ";", "^", "#", "~2", "Q", "d2:"};
  std::string out;
  for (int n = int(rng() % 6); n > 0; --n) out += parts[rng() % (sizeof parts / sizeof *parts)];
  return out;
}

// Zero and both 64-bit limits each get a share of their own, as purely random values would hardly
// ever hit them.
int64_t randomValue(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return int64_t(rng() % 2000000) - 1000000;
    case 2: return rng() % 2 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    default: return int64_t(rng());
  }
}

TEST(BeginText, RoundTripOfRandomRows) {
  std::mt19937_64 rng(61);
  for (int round = 0; round < 300; ++round) {
    std::vector<TBeginNewARow> rows(rng() % 4);
    for (TBeginNewARow& r : rows) {
      r.code_id = int32_t(rng());
      r.code = randomName(rng);
      // The remainder keeps the number at 9223372036854775806 or below; larger ones can come back
      // changed, as the E cases of ReaderTable show, and would break the round trip.
      r.code_sn = rng() % 3 == 0 ? 0 : rng() % 9223372036854775807ULL;
      for (int64_t& v : r.data) v = randomValue(rng);
      r.aux.resize(rng() % 3);
      for (TBeginNewAAux& a : r.aux) {
        a.aux_type = int32_t(rng() % 12) - 6;
        a.item_id = int32_t(rng());
        a.item_name = randomName(rng);
        a.fa_years = int32_t(rng() % 50);
        a.fa_code1602_id = int32_t(rng());
        a.fa_expense_id = int32_t(rng() % 3);
        a.fa_accum = randomValue(rng);
        for (int64_t& v : a.v) v = randomValue(rng);
      }
    }
    const std::string text = BeginNewARowsToText(rows);
    std::vector<TBeginNewARow> back;
    ASSERT_TRUE(BeginNewATextToRows(text, back));
    // Equality of whole rows also covers fields the writer left out as zero: the reader must give
    // them back as zero.
    ASSERT_EQ(back, rows) << text;
  }
}

}  // namespace
