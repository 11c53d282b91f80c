/*
 * Checks the free functions that read one field out of a row text, both in the plain form (I5|E6)
 * and in the voucher form that starts with ~1. The text readers come first, then the number
 * readers with their limits and defaults. Each check passes its own literal and a default unlike
 * the expected value wherever the field should be found, so the checks do not depend on each
 * other.
 */
#include "cache/row_readers.h"

#include <gtest/gtest.h>

TEST(RowReaders, TextOfBothForms) {
  struct Case { const char* text; const char* key; const char* value; };
  // H0 reads as missing for hu, while H2 answers to both hu and status. In voucher text the key
  // may differ in case, end in a colon or have blanks around it. ~1 counts only at the start:
  // I1|~1|I5 is a plain row and gives 1.
  const Case cases[] = {
      {"~1|H0|I5", "hu", "dflt"},       {"~1|H2|I5", "hu", "2"},          {"~1|H2|I5", "status", "2"},
      {"~1|I5", "id", "5"},             {"~1|I5", "ID", "5"},             {"~1|I5", "id:", "5"},
      {"~1|I5", " i ", "5"},            {"~1|I5", "e", "5"},              {"~1|#模板|I5", "ja", "模板"},
      {"~1|I5", "ja", "dflt"},          {"~1|I5", "memo", "dflt"},        {"~1|I5", "hv", "dflt"},
      {"~x|I5", "I", "dflt"},           {"~2|I5", "i", "dflt"},           {"~", "i", "dflt"},
      {"I5|memo:<d>a|b</d>", "memo", "a|b"}, {"I5|E6", "e", "6"},         {"I5|E6", "hu", "dflt"},
      {"I1|~1|I5", "I", "1"},           {"~1|M-3", "hb", "-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(rowFieldText(c.text, c.key, "dflt"), c.value) << c.text << " " << c.key;

  EXPECT_EQ(rowPackOrFieldText("~1|M3", "hb"), "3");
  EXPECT_EQ(rowPackOrFieldText("~1|I5", "hb"), "");
  EXPECT_EQ(rowPackOrFieldText("I5|hb:7", "hb"), "7");
  EXPECT_EQ(rowPackOrFieldText("I5", "hb"), "");

  bool found = true;
  EXPECT_EQ(rowVoucherNumber("~1|I5", "i", 9, found), 5);
  EXPECT_TRUE(found);
  EXPECT_EQ(rowVoucherNumber("~1|I5", "memo", 9, found), 9);
  EXPECT_FALSE(found);
  EXPECT_EQ(rowVoucherNumber("I5|E2", "i", 9, found), 9);
  EXPECT_FALSE(found);
  EXPECT_EQ(rowVoucherNumber("~1|+20250301", "hf", 9, found), 20250301);
  EXPECT_TRUE(found);
  EXPECT_EQ(rowVoucherNumber("~1|+2025-03-01", "hf", 9, found), 9);
  // found reports that the slot is there, not that it holds a number: the dashed date gives the
  // default 9 with found still true.
  EXPECT_TRUE(found);
}

TEST(RowReaders, TypedReadersAtTheEdges) {
  // A packed value is clamped or reinterpreted; a voucher slot outside the type gives the default.
  EXPECT_EQ(rowFieldWord("L70000", "L", 7), 65535);
  EXPECT_EQ(rowFieldWord("L-5", "L", 7), 0);
  // The same overflow ends differently in the two forms: L70000 is clamped to 65535, but M70000 in
  // a voucher gives the default 7.
  EXPECT_EQ(rowFieldWord("~1|M70000", "hb", 7), 7);
  EXPECT_EQ(rowFieldWord("~1|M-1", "hb", 7), 7);
  EXPECT_EQ(rowFieldWord("~1|M65535", "hb", 7), 65535);
  EXPECT_EQ(rowFieldWord("~1|I1", "hb", 7), 0);  // a slot holding 0 is a value here
  EXPECT_EQ(rowFieldWord("~1|I1", "memo", 7), 7);

  EXPECT_EQ(rowFieldByte("L300", "L", 7), 255);
  EXPECT_EQ(rowFieldByte("~1|M300", "hb", 7), 7);
  EXPECT_EQ(rowFieldByte("~1|M200", "hb", 7), 200);

  // The sign is reinterpreted: -5 becomes 2^64 - 5, which is UINT64_MAX - 4.
  EXPECT_EQ(rowFieldUInt64("E-5", "E", 7), UINT64_MAX - 4);
  EXPECT_EQ(rowFieldUInt64("E18446744073709551615", "E", 7), UINT64_MAX);
  EXPECT_EQ(rowFieldUInt64("~1|E-5|I1", "e", 7), 7u);
  EXPECT_EQ(rowFieldUInt64("~1|E9223372036854775807|I1", "e", 7), 9223372036854775807u);
  EXPECT_EQ(rowFieldUInt64("I1", "E", 7), 7u);

  EXPECT_EQ(rowFieldInt("~1|I2147483647", "i", 7), 2147483647);
  EXPECT_EQ(rowFieldInt("~1|I2147483648", "i", 7), 7);
  EXPECT_EQ(rowFieldInt("~1|I-2147483648", "i", 7), -2147483648);
  EXPECT_EQ(rowFieldInt("I-12|E3", "I", 7), -12);
  EXPECT_EQ(rowFieldInt("Iabc", "I", 7), 7);
  EXPECT_EQ(rowFieldInt("~x", "I", 7), 7);

  EXPECT_EQ(rowFieldInt64("~1|+20250301", "hf", 9), 20250301);
  EXPECT_EQ(rowFieldInt64("~1|+2025-03-01", "hf", 9), 9);
  // The lowest 64-bit value comes out one higher from a voucher slot, while the packed A field
  // below keeps it exactly.
  EXPECT_EQ(rowFieldInt64("~1|M-9223372036854775808", "hb", 9), -9223372036854775807);
  EXPECT_EQ(rowFieldInt64("A-9223372036854775808", "A", 9), INT64_MIN);
  EXPECT_EQ(rowFieldInt64("~1|I1", "hq", 9), 0);
}
