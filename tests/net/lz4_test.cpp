#include "net/lz4.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <random>
#include <string>

#include "net/net_test_util.h"

namespace {

TBytes Framed(uint32_t rawLength, const std::string& blockHex) {
  TBytes f{uint8_t(rawLength >> 24), uint8_t(rawLength >> 16), uint8_t(rawLength >> 8), uint8_t(rawLength)};
  TBytes block = HexBytes(blockHex);
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

TBytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Text-like input: words from a small vocabulary, so that matches of every length occur.
TBytes TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"借方", "贷方", "\"amount\":", "1250.00", "凭证", "{\"id\":", "},", " ", "\n", "科目余额"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 10];
  s.resize(n);
  return AsBytes(s);
}

TBytes LibCompress(const TBytes& raw, bool hc) {
  TBytes block(size_t(LZ4_compressBound(int(raw.size()))));
  int n = hc ? LZ4_compress_HC(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(block.data()),
                               int(raw.size()), int(block.size()), LZ4HC_CLEVEL_MAX)
             : LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(block.data()),
                                    int(raw.size()), int(block.size()));
  block.resize(size_t(n));
  TBytes framed{uint8_t(raw.size() >> 24), uint8_t(raw.size() >> 16), uint8_t(raw.size() >> 8), uint8_t(raw.size())};
  framed.insert(framed.end(), block.begin(), block.end());
  return framed;
}

}  // namespace

TEST(Lz4, PacksTheKnownBytes) {
  TBytes framed;
  ASSERT_TRUE(LZ4Pack(TBytes(64, 'a'), framed));
  EXPECT_EQ(ToHex(framed), "00 00 00 40 1F 61 01 00 27 50 61 61 61 61 61");
  TBytes raw;
  ASSERT_TRUE(LZ4Unpack(framed, 64, raw));
  EXPECT_EQ(raw, TBytes(64, 'a'));
}

TEST(Lz4, MatchesTheIndependentVectors) {
  for (std::string name : {"lz4_json", "lz4_cjk_compact"}) {
    SCOPED_TRACE(name);
    TBytes raw = ReadFixture(name + ".in"), expected = ReadFixture(name + ".lz4"), framed;
    ASSERT_FALSE(raw.empty());
    ASSERT_TRUE(LZ4Pack(raw, framed));
    EXPECT_EQ(framed, expected);
  }
}

TEST(Lz4, FramesOnlyWhenItPays) {
  TBytes framed{1, 2, 3};
  EXPECT_FALSE(LZ4Pack(TBytes(63, 'a'), framed));
  EXPECT_TRUE(framed.empty());
  TBytes distinct(100);
  for (int i = 0; i < 100; ++i) distinct[size_t(i)] = uint8_t(i);
  EXPECT_FALSE(LZ4Pack(distinct, framed));
  EXPECT_TRUE(framed.empty());
  EXPECT_FALSE(LZ4PackBuffer(nullptr, 100, framed));
  EXPECT_FALSE(LZ4Pack(TBytes{}, framed));
}

TEST(Lz4, ShortInputsAndLongRunsUseTheLengthExtensions) {
  TBytes block;
  LZ4CompressBlock(reinterpret_cast<const uint8_t*>("abababababab"), 12, block);
  EXPECT_EQ(ToHex(block), "C0 61 62 61 62 61 62 61 62 61 62 61 62");
  LZ4CompressBlock(nullptr, 0, block);
  EXPECT_TRUE(block.empty());
  // 15 literals (14 letters and the first z), then a match of 34: both nibbles are 15,
  // the literal count takes one extension byte 0 and the match 34 - 19 = 15.
  std::string s = "ABCDEFGHIJKLMN" + std::string(40, 'z');
  LZ4CompressBlock(reinterpret_cast<const uint8_t*>(s.data()), s.size(), block);
  ASSERT_EQ(block.size(), 2u + 15 + 2 + 1 + 1 + 5);
  EXPECT_EQ(ToHex(TBytes(block.begin(), block.begin() + 2)), "FF 00");
  EXPECT_EQ(ToHex(TBytes(block.begin() + 17, block.begin() + 20)), "01 00 0F");
}

TEST(Lz4, RejectsMalformedFrames) {
  struct Case {
    const char* what;
    TBytes framed;
    int64_t maxRaw;
  } cases[] = {
      {"shorter than the length", HexBytes("00 00 00"), 100},
      {"raw length 0", Framed(0, "10 41"), 100},
      {"negative raw length", Framed(0x80000001u, "10 41"), 100},
      {"above maxRaw", Framed(101, "10 41"), 100},
      {"maxRaw 0", Framed(1, "10 41"), 0},
      {"decodes short", Framed(2, "10 41"), 100},
      {"decodes long", Framed(1, "20 41 42"), 100},
      {"literals past the input", Framed(3, "30 41 42"), 100},
      {"offset 0", Framed(10, "10 41 00 00"), 100},
      {"offset before the start", Framed(10, "10 41 02 00"), 100},
      {"half an offset", Framed(10, "10 41 01"), 100},
      {"truncated literal extension", Framed(300, "F0 FF"), 1000},
      {"truncated match extension", Framed(300, "1F 41 01 00 FF"), 1000},
      {"match past the raw length", Framed(5, "1F 41 01 00 00"), 100},
      {"empty block", Framed(5, ""), 100},
  };
  for (const auto& c : cases) {
    TBytes raw{9};
    EXPECT_FALSE(LZ4Unpack(c.framed, c.maxRaw, raw)) << c.what;
    EXPECT_TRUE(raw.empty()) << c.what;
  }
  TBytes raw;
  EXPECT_FALSE(LZ4UnpackBuffer(nullptr, 10, 100, raw));
  EXPECT_TRUE(LZ4Unpack(Framed(20, "1F 41 01 00 00"), 100, raw));  // an overlapping match repeats
  EXPECT_EQ(raw, TBytes(20, 'A'));
}

TEST(Lz4, HostileLengthIsRefusedBeforeAllocating) {
  // 2 GiB claimed by an 8-byte frame: with ASan's allocation limit this would abort if reserved.
  TBytes raw;
  EXPECT_FALSE(LZ4Unpack(Framed(0x7FFFFFFF, "1F 41 01 00 FF"), 0x7FFFFFFF, raw));
  EXPECT_FALSE(LZ4Unpack(Framed(64 << 20, "1F 41 01 00 FF"), 64 << 20, raw));
}

TEST(Lz4, InteroperatesWithLiblz4) {
  for (size_t n : {64u, 1000u, 65536u, 70000u, 1u << 20, 3u << 20}) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(testing::Message() << n << (kind ? " text" : " random"));
      TBytes raw = kind ? TextBytes(n, uint32_t(n)) : RandomBytes(n, uint32_t(n));
      TBytes block;
      LZ4CompressBlock(raw.data(), raw.size(), block);
      TBytes back(n);
      ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(back.data()),
                                    int(block.size()), int(n)),
                int(n));
      EXPECT_EQ(back, raw);
      for (bool hc : {false, true}) {
        TBytes theirs = LibCompress(raw, hc), ours;
        ASSERT_TRUE(LZ4Unpack(theirs, int64_t(n), ours)) << (hc ? "HC" : "default");
        EXPECT_EQ(ours, raw);
      }
    }
  }
}

TEST(Lz4, RoundTripsEveryLengthAroundTheLimits) {
  std::mt19937 rng(7);
  for (size_t n = 1; n < 300; ++n) {
    TBytes raw(n);
    for (auto& x : raw) x = uint8_t("abc"[rng() % 3]);
    TBytes block, back(n);
    LZ4CompressBlock(raw.data(), n, block);
    ASSERT_TRUE(LZ4DecompressBlock(block.data(), block.size(), back.data(), n)) << n;
    ASSERT_EQ(back, raw) << n;
  }
}
