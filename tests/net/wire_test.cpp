/*
 * Pins down the byte layout of compact text and two buffer helpers against exact bytes. A UTF-16
 * unit below 0x80 takes one byte, one below 0x2000 two, the rest three. The first tests cover the
 * codec alone; the next store text in a memory stream and read it back through a locator, a 64-bit
 * value with the offset in the high half and the length in the low half.
 */
#include "net/wire.h"

#include <gtest/gtest.h>

#include "net/net_test_util.h"

TEST(CompactText, EveryCodeUnitRoundTrips) {
  std::u16string all;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) all += char16_t(c);
  TBytes encoded = EncodeCompactText16(all);
  // With 128, 8064 and 57344 units in the three ranges, the total is 128 + 16128 + 172032 = 188288
  // bytes; a range limit off by one unit changes this sum.
  EXPECT_EQ(encoded.size(), 0x80u + (0x2000u - 0x80u) * 2 + (0x10000u - 0x2000u) * 3);
  EXPECT_EQ(DecodeCompactText16(encoded.data(), encoded.size()), all);
  // And one unit at a time, so that a wrong form cannot hide behind its neighbours.
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    std::u16string one(1, char16_t(c));
    TBytes e = EncodeCompactText16(one);
    ASSERT_EQ(DecodeCompactText16(e.data(), e.size()), one) << c;
  }
}

TEST(CompactText, EncodingsAndMalformedDecodes) {
  struct Case {
    std::u16string text;
    const char* bytes;
  } encodings[] = {
      {u"A", "41"},         {u"\u00E9", "80 E9"},     {u"\u0100", "81 00"},   {u"\u1FFF", "9F FF"},
      {u"\u2000", "A0 20 00"}, {u"\u4E2D", "A0 4E 2D"}, {std::u16string(1, u'\0'), "00"},
      {u"\U0001F600", "A0 D8 3D A0 DE 00"},
  };
  for (const auto& c : encodings) {
    EXPECT_EQ(ToHex(EncodeCompactText16(c.text)), c.bytes);
    TBytes b = HexBytes(c.bytes);
    EXPECT_EQ(DecodeCompactText16(b.data(), b.size()), c.text) << c.bytes;
  }
  // Decoding keeps what was read before a cut-off unit or an E0 lead and drops the rest. Surplus
  // high bits are ignored: A5 12 34 gives 0x1234 like A0 12 34, and the four-byte C0 12 34 56
  // gives 0x3456.
  struct Decode {
    const char* bytes;
    std::u16string text;
  } decodes[] = {
      {"80", u""}, {"41 80", u"A"}, {"E0 41", u""}, {"41 E0 42", u"A"},
      {"C0 12 34 56", u"\u3456"}, {"A5 12 34", u"\u1234"}, {"41 A0 4E", u"A"}, {"", u""},
  };
  for (const auto& d : decodes) {
    TBytes b = HexBytes(d.bytes);
    EXPECT_EQ(DecodeCompactText16(b.data(), b.size()), d.text) << d.bytes;
  }
  // The UTF-8 entry points: a character outside the basic plane is a surrogate pair, 6 bytes.
  EXPECT_EQ(ToHex(EncodeCompactText("中A😀")), "A0 4E 2D 41 A0 D8 3D A0 DE 00");
  EXPECT_EQ(DecodeCompactText(HexBytes("A0 4E 2D 41 A0 D8 3D A0 DE 00")), "中A😀");
  EXPECT_TRUE(EncodeCompactText("").empty());
}

TEST(CompactText, AppendAndReadThroughLocators) {
  TMemoryStream stream(TBytes(100, 0xEE));
  int64_t loc = AppendCompactText(&stream, "中A");
  EXPECT_EQ(loc, int64_t(100) << 32 | 4);
  ASSERT_EQ(stream.Size(), 104u);
  EXPECT_EQ(ToHex(TBytes(stream.Bytes().begin() + 100, stream.Bytes().end())), "A0 4E 2D 41");
  EXPECT_EQ(ReadCompactText(&stream, loc, 0), "中A");
  // The base is added to the offset, so the four bytes would run from 101 to 105, past the 104
  // stored, and the read gives an empty text.
  EXPECT_EQ(ReadCompactText(&stream, loc, 1), "");

  EXPECT_EQ(AppendCompactText(&stream, ""), 0);
  EXPECT_EQ(AppendCompactText(nullptr, "x"), 0);
  EXPECT_EQ(stream.Size(), 104u);
  EXPECT_EQ(ReadCompactText(nullptr, loc), "");

  struct Bad {
    const char* what;
    int64_t locator;
    uint64_t base;
  } bad[] = {
      {"locator 0", 0, 0},
      {"length 0", int64_t(100) << 32, 0},
      {"negative length", int64_t(100) << 32 | 0xFFFFFFFFu, 0},
      {"huge offset", int64_t(0xFFFFFFF0u) << 32 | 4, 0},
      // 32-bit addition of offset and base would wrap to 100 and read "中A".
      {"offset + base past 2^32", int64_t(0xFFFFFFF0u) << 32 | 4, 116},
      {"length past the end", int64_t(100) << 32 | 5, 0},
      {"huge length", int64_t(100) << 32 | 0x7FFFFFFF, 0},
  };
  for (const auto& b : bad) EXPECT_EQ(ReadCompactText(&stream, b.locator, b.base), "") << b.what;
}

TEST(CompactText, StreamErrorsPassThrough) {
  struct TFailingStream : TMemoryStream {
    void WriteAt(uint64_t, const uint8_t*, std::size_t) override { throw std::runtime_error("disk full"); }
  } stream;
  EXPECT_THROW(AppendCompactText(&stream, "x"), std::runtime_error);
}

TEST(WireIntegers, WriteInt32BEAndPutBytesAtBounds) {
  TBytes four(4);
  WriteInt32BE(four, 0x01020304, 0);
  EXPECT_EQ(ToHex(four), "01 02 03 04");
  // Four bytes from index 1 would need a fifth, so nothing is written, not even the part that
  // fits.
  WriteInt32BE(four, -1, 1);
  WriteInt32BE(four, -1, -1);
  EXPECT_EQ(ToHex(four), "01 02 03 04");

  TBytes dest{1, 2};
  PutBytesAt({}, dest, 10);
  EXPECT_EQ(dest.size(), 2u);
  PutBytesAt({7, 8}, dest, 1);
  EXPECT_EQ(ToHex(dest), "01 07 08");
  // Writing past the end grows the buffer and fills the gap, here indexes 3 and 4, with zeros.
  PutBytesAt({9}, dest, 5);
  EXPECT_EQ(ToHex(dest), "01 07 08 00 00 09");
}
