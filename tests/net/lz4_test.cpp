/*
 * Checks the LZ4 code at two levels: the bare block, and the frame that puts a four-byte
 * big-endian raw length in front of it. Output is compared with fixed bytes, fixtures, liblz4 in
 * both directions, and two simple reference routines, PlainCompress and PlainDecompress. The
 * compressor must match its reference byte for byte; the decoder must accept and reject the same
 * blocks as its own. PutSequence and Framed build blocks and frames that a compressor would not
 * produce, and the random inputs use fixed seeds so that a failure can be repeated.
 */
#include "net/lz4.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "net/net_test_util.h"

namespace {

// The raw length is written as given, without looking at the block, so a test can make the two
// disagree.
TBytes Framed(uint32_t rawLength, const std::string& blockHex) {
  TBytes f{uint8_t(rawLength >> 24), uint8_t(rawLength >> 16), uint8_t(rawLength >> 8), uint8_t(rawLength)};
  TBytes block = HexBytes(blockHex);
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

// The seed fixes the result, since the standard defines the output of mt19937 exactly.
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
  // The cut may fall inside a multi-byte character, which makes no difference to a compressor that
  // works on bytes.
  s.resize(n);
  return AsBytes(s);
}

// liblz4 writes a bare block without the raw length, so the four-byte prefix is added here. The HC
// variant picks different matches in the same format, giving the decoder a second style of block.
TBytes LibCompress(const TBytes& raw, bool hc) {
  // LZ4_compressBound is the worst-case size, so the library cannot run out of room; the block is
  // then cut to the count it returns.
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


// The compressor as plainly written: a fresh table per call, every step one at a time. The
// product's compressor must produce exactly these bytes.
TBytes PlainCompress(const TBytes& in) {
  const size_t n = in.size();
  auto at32 = [&](size_t p) { return uint32_t(in[p]) | uint32_t(in[p + 1]) << 8 | uint32_t(in[p + 2]) << 16 | uint32_t(in[p + 3]) << 24; };
  // Keeps the upper 16 bits of the 32-bit product, which gives an index into the 65536 table
  // entries.
  auto hash = [&](size_t p) { return (at32(p) * 2654435761u) >> 16; };
  // Extends a length whose nibble is 15: the rest after 15 is written as bytes of 255 and one
  // final smaller byte. The final byte is needed even when it is 0, because it ends the sequence:
  // 15 gives 00, and 270 gives FF 00.
  auto lengthTail = [](TBytes& out, size_t len) {
    if (len < 15) return;
    for (len -= 15; len >= 255; len -= 255) out.push_back(255);
    out.push_back(uint8_t(len));
  };
  // Maps a hash to the last position seen with it; -1 marks an empty slot, as 0 is a real
  // position.
  std::vector<int64_t> table(65536, -1);
  TBytes out;
  size_t anchor = 0, p = 0;
  // The search step is counter >> 6: 1 for the first 64 misses, then 2, and so on. Data without
  // matches is thus crossed faster, and a match sets it back to 64.
  uint32_t counter = 64;
  // A match may not start in the last 11 bytes. An input of 12 bytes is therefore tried at
  // position 0 only, and ends up as literals.
  while (p + 12 <= n) {
    uint32_t h = hash(p);
    int64_t c = table[h];
    table[h] = int64_t(p);
    // Different bytes can share a hash, so the four bytes are compared as well. The distance limit
    // of 65535 is what the two offset bytes can hold.
    if (c < 0 || size_t(c) >= p || p - size_t(c) > 65535 || at32(size_t(c)) != at32(p)) {
      p += counter >> 6;
      ++counter;
      continue;
    }
    size_t len = 4;
    while (p + len + 5 < n && in[size_t(c) + len] == in[p + len]) ++len;
    size_t literals = p - anchor;
    // The upper nibble is the literal count and the lower one the match length minus 4, the
    // shortest match. Literal extension, literals, offset and match extension must follow in this
    // order.
    out.push_back(uint8_t(std::min<size_t>(literals, 15) << 4 | std::min<size_t>(len - 4, 15)));
    lengthTail(out, literals);
    out.insert(out.end(), in.begin() + int64_t(anchor), in.begin() + int64_t(p));
    out.push_back(uint8_t(p - size_t(c)));
    out.push_back(uint8_t((p - size_t(c)) >> 8));
    lengthTail(out, len - 4);
    // Positions inside the match are entered too, so later data can refer to them; p itself was
    // entered above. Leaving this out would change which matches are found and so the bytes.
    for (size_t j = p + 1; j <= p + len - 1; ++j)
      if (j + 12 <= n) table[hash(j)] = int64_t(j);
    p = anchor = p + len;
    counter = 64;
  }
  // The rest goes out as a sequence without a match. For empty input nothing is written, not even
  // a token.
  if (anchor < n) {
    out.push_back(uint8_t(std::min<size_t>(n - anchor, 15) << 4));
    lengthTail(out, n - anchor);
    out.insert(out.end(), in.begin() + int64_t(anchor), in.end());
  }
  return out;
}

// The decoder as plainly written, byte by byte; false where any check fails.
bool PlainDecompress(const TBytes& block, size_t rawLength, TBytes& out) {
  out.clear();
  size_t i = 0;
  // Adds extension bytes to len up to and including the first that is not 255; running out of
  // input before that is an error.
  auto tail = [&](size_t& len) {
    for (;;) {
      if (i >= block.size()) return false;
      uint8_t b = block[i++];
      len += b;
      if (b != 255) return true;
    }
  };
  while (i < block.size()) {
    uint8_t token = block[i++];
    size_t literals = token >> 4;
    if (literals == 15 && !tail(literals)) return false;
    // Compares with the bytes left instead of adding to i, and checks the output limit before
    // anything is copied.
    if (literals > block.size() - i || out.size() + literals > rawLength) return false;
    out.insert(out.end(), block.begin() + int64_t(i), block.begin() + int64_t(i + literals));
    i += literals;
    // The last sequence ends after its literals, so the input may run out here without an error; a
    // single remaining byte is half an offset and fails below.
    if (i == block.size()) break;
    if (block.size() - i < 2) return false;
    size_t offset = block[i] | size_t(block[i + 1]) << 8;
    i += 2;
    // Offset 0 would refer to the byte being written, and an offset beyond the output so far to
    // data before its start.
    if (offset == 0 || offset > out.size()) return false;
    size_t len = token & 15;
    if (len == 15 && !tail(len)) return false;
    len += 4;
    if (out.size() + len > rawLength) return false;
    // Copying one byte at a time lets a match read what it has just written: offset 1 repeats the
    // last byte len times.
    for (size_t k = 0; k < len; ++k) out.push_back(out[out.size() - offset]);
  }
  // A block that decodes cleanly but too short is refused as well; running over is caught in the
  // loop.
  return out.size() == rawLength;
}

// One sequence of a hand-built block.
void PutSequence(TBytes& block, const TBytes& literals, size_t offset, size_t matchLength) {
  auto tail = [&](size_t len) {
    if (len < 15) return;
    for (len -= 15; len >= 255; len -= 255) block.push_back(255);
    block.push_back(uint8_t(len));
  };
  size_t code = matchLength ? matchLength - 4 : 0;
  block.push_back(uint8_t(std::min<size_t>(literals.size(), 15) << 4 | std::min<size_t>(code, 15)));
  tail(literals.size());
  block.insert(block.end(), literals.begin(), literals.end());
  if (!matchLength) return;
  block.push_back(uint8_t(offset));
  block.push_back(uint8_t(offset >> 8));
  tail(code);
}

}  // namespace

TEST(Lz4, PacksTheKnownBytes) {
  TBytes framed;
  ASSERT_TRUE(LZ4Pack(TBytes(64, 'a'), framed));
  // Raw length 64, then token 1F with one literal, offset 1 and a match of 4 + 15 + 39 = 58, then
  // token 50 with the last five literals.
  EXPECT_EQ(ToHex(framed), "00 00 00 40 1F 61 01 00 27 50 61 61 61 61 61");
  TBytes raw;
  // The limit equals the raw length, which shows that maxRaw is inclusive.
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
  // Starts out filled to show that a refusal also empties the output.
  TBytes framed{1, 2, 3};
  EXPECT_FALSE(LZ4Pack(TBytes(63, 'a'), framed));
  EXPECT_TRUE(framed.empty());
  TBytes distinct(100);
  for (int i = 0; i < 100; ++i) distinct[size_t(i)] = uint8_t(i);
  // A hundred distinct bytes become one token, one extension byte and 100 literals, 102 in all and
  // 106 with the length prefix, so packing would make them longer.
  EXPECT_FALSE(LZ4Pack(distinct, framed));
  EXPECT_TRUE(framed.empty());
  EXPECT_FALSE(LZ4PackBuffer(nullptr, 100, framed));
  EXPECT_FALSE(LZ4Pack(TBytes{}, framed));
}

TEST(Lz4, ShortInputsAndLongRunsUseTheLengthExtensions) {
  TBytes block;
  LZ4CompressBlock(reinterpret_cast<const uint8_t*>("abababababab"), 12, block);
  // C0 is a token for 12 literals: although "ab" repeats, the input is too short for a match to
  // start after position 0.
  EXPECT_EQ(ToHex(block), "C0 61 62 61 62 61 62 61 62 61 62 61 62");
  LZ4CompressBlock(nullptr, 0, block);
  EXPECT_TRUE(block.empty());
  // 15 literals (14 letters and the first z), then a match of 34: both nibbles are 15,
  // the literal count takes one extension byte 0 and the match 34 - 19 = 15.
  std::string s = "ABCDEFGHIJKLMN" + std::string(40, 'z');
  LZ4CompressBlock(reinterpret_cast<const uint8_t*>(s.data()), s.size(), block);
  // In order: token and literal extension, 15 literals, offset, match extension, the closing token
  // and the last five literals, 26 bytes in all.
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
    // Holds a byte beforehand, so the check below proves that a failed call clears it.
    TBytes raw{9};
    EXPECT_FALSE(LZ4Unpack(c.framed, c.maxRaw, raw)) << c.what;
    EXPECT_TRUE(raw.empty()) << c.what;
  }
  TBytes raw;
  EXPECT_FALSE(LZ4UnpackBuffer(nullptr, 10, 100, raw));
  // One literal and a match of 4 + 15 + 0 = 19 make 20 bytes. The same block with a raw length of
  // 5 is among the rejected cases above.
  EXPECT_TRUE(LZ4Unpack(Framed(20, "1F 41 01 00 00"), 100, raw));  // an overlapping match repeats
  EXPECT_EQ(raw, TBytes(20, 'A'));
}

TEST(Lz4, HostileLengthIsRefusedBeforeAllocating) {
  // 2 GiB claimed by an 8-byte frame: with ASan's allocation limit this would abort if reserved.
  TBytes raw;
  // maxRaw equals the claimed length in both calls, so the limit does not reject them. One byte of
  // a block adds at most 255 bytes of output, so this five-byte block cannot come near either
  // length.
  EXPECT_FALSE(LZ4Unpack(Framed(0x7FFFFFFF, "1F 41 01 00 FF"), 0x7FFFFFFF, raw));
  EXPECT_FALSE(LZ4Unpack(Framed(64 << 20, "1F 41 01 00 FF"), 64 << 20, raw));
}

TEST(Lz4, InteroperatesWithLiblz4) {
  // The sizes run from the smallest packed input to well beyond the 65535-byte reach of an offset.
  for (size_t n : {64u, 1000u, 65536u, 70000u, 1u << 20, 3u << 20}) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(testing::Message() << n << (kind ? " text" : " random"));
      TBytes raw = kind ? TextBytes(n, uint32_t(n)) : RandomBytes(n, uint32_t(n));
      TBytes block;
      LZ4CompressBlock(raw.data(), raw.size(), block);
      TBytes back(n);
      // Returns the number of bytes decoded, or a negative number for a malformed block, so
      // comparing with n covers both failure and a short result.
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
  // Three letters give many short matches, and the range crosses the 12-byte and 5-byte end limits
  // as well as the lengths 15 and 270, where another extension byte is needed.
  for (size_t n = 1; n < 300; ++n) {
    TBytes raw(n);
    for (auto& x : raw) x = uint8_t("abc"[rng() % 3]);
    TBytes block, back(n);
    LZ4CompressBlock(raw.data(), n, block);
    ASSERT_TRUE(LZ4DecompressBlock(block.data(), block.size(), back.data(), n)) << n;
    ASSERT_EQ(back, raw) << n;
  }
}

TEST(Lz4, CompressesExactlyAsThePlainAlgorithm) {
  // Sizes around the search tail and the insertion blocks, text with matches of every length,
  // runs and random bytes; one thread compresses them all in turn, so a table left over from
  // an earlier input that leaked into a later one would change the bytes.
  std::mt19937 rng(11);
  std::vector<TBytes> inputs;
  for (size_t n : {1u, 11u, 12u, 13u, 16u, 20u, 21u, 64u, 255u, 4096u, 65535u, 65536u, 65537u, 200000u}) {
    inputs.push_back(TextBytes(n, uint32_t(n)));
    inputs.push_back(RandomBytes(n, uint32_t(n)));
    TBytes runs(n);
    // The divisor is drawn anew for each byte, so the two letters alternate irregularly.
    for (size_t k = 0; k < n; ++k) runs[k] = uint8_t("ab"[(k / (1 + rng() % 40)) % 2]);
    inputs.push_back(runs);
  }
  TBytes repeats;  // repeats 65,533 to 65,536 bytes apart: around the largest offset
  TBytes chunk = RandomBytes(65536, 3);
  // Each piece is a prefix of the same random chunk, so the next piece matches it at a distance
  // equal to the earlier piece's length, up to 65535. Random data has hardly any other matches.
  for (int k = 0; k < 4; ++k) repeats.insert(repeats.end(), chunk.begin(), chunk.begin() + 65533 + k);
  inputs.push_back(repeats);
  // The second pass runs each input again after the table has seen all the others, with the
  // smallest following the largest.
  for (int pass = 0; pass < 2; ++pass)
    for (const TBytes& in : inputs) {
      SCOPED_TRACE(testing::Message() << "size " << in.size() << " pass " << pass);
      TBytes block;
      LZ4CompressBlock(in.data(), in.size(), block);
      ASSERT_EQ(block, PlainCompress(in));
    }
}

TEST(Lz4, DecodesEveryOffsetAndLengthNearTheEnd) {
  // A match of each short offset and of lengths up to 80, followed by 0 to 40 literals, so that
  // the chunked copies run both with room to spare and right up to the end of the output.
  std::mt19937 rng(5);
  for (size_t offset : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u}) {
    // Runs through 4 to 24 one by one, where short copies and the extension at 19 change
    // behaviour, then in steps of 9 up to 78.
    for (size_t len = 4; len <= 80; len += (len < 24 ? 1 : 9)) {
      for (size_t after : {0u, 1u, 7u, 15u, 16u, 31u, 32u, 40u}) {
        // The head is at least offset bytes long, so the match always refers to data that exists.
        TBytes head = RandomBytes(offset + rng() % 20, uint32_t(offset * 131 + len)), rest = RandomBytes(after, 9);
        TBytes block;
        PutSequence(block, head, offset, len);
        // With no closing literals the block ends on a match. The compressor does not produce
        // this, but both decoders have to accept it.
        if (after) PutSequence(block, rest, 0, 0);
        size_t rawLength = head.size() + len + after;
        TBytes expected, raw(rawLength);
        ASSERT_TRUE(PlainDecompress(block, rawLength, expected));
        ASSERT_TRUE(LZ4DecompressBlock(block.data(), block.size(), raw.data(), rawLength))
            << offset << " " << len << " " << after;
        ASSERT_EQ(raw, expected) << offset << " " << len << " " << after;
      }
    }
  }
}

TEST(Lz4, DamagedBlocksFailOrDecodeAsThePlainDecoder) {
  // Blocks with one changed byte or a cut end, each in a buffer of exactly its size (so that the
  // sanitizers see any read or write past either end), and raw lengths a little off.
  std::mt19937 rng(21);
  int failures = 0;
  for (int round = 0; round < 4000; ++round) {
    TBytes raw = round % 2 ? TextBytes(1 + rng() % 3000, uint32_t(round)) : TBytes(1 + rng() % 500, 'x');
    TBytes block;
    LZ4CompressBlock(raw.data(), raw.size(), block);
    // The new byte may equal the old one, so some blocks stay intact and still decode. The block
    // is not empty, because raw has at least one byte.
    block[rng() % block.size()] = uint8_t(rng());
    if (rng() % 3 == 0) block.resize(rng() % block.size());
    size_t rawLength = raw.size();
    // Moves the length by -20 to +20 and keeps it at 1 or more; the signed type stops a small
    // length from wrapping around.
    if (rng() % 4 == 0) rawLength = size_t(std::max<int64_t>(1, int64_t(rawLength) + int64_t(rng() % 41) - 20));
    // A vector keeps its old capacity after the cut above, so reads past the new end could stay
    // inside its allocation; these arrays have no such slack.
    std::unique_ptr<uint8_t[]> in(new uint8_t[block.size()]), out(new uint8_t[rawLength]);
    std::copy(block.begin(), block.end(), in.get());
    TBytes expected;
    bool plain = PlainDecompress(block, rawLength, expected);
    bool ours = LZ4DecompressBlock(in.get(), block.size(), out.get(), rawLength);
    ASSERT_EQ(ours, plain) << round;
    // Bytes are compared on success only, since a failed decode may leave the output partly
    // written.
    if (ours) {
      ASSERT_EQ(TBytes(out.get(), out.get() + rawLength), expected) << round;
    }
    failures += !ours;
  }
  EXPECT_GT(failures, 1000);  // the damage really reaches the checks
}

TEST(Lz4, UnpackIntoAReusedOutputLeavesNothingOfTheOld) {
  // The old content is longer than the new text, so a leftover tail would show up in the
  // comparison.
  TBytes framed, raw(5000, 0xEE);
  TBytes text = TextBytes(3000, 1);
  ASSERT_TRUE(LZ4Pack(text, framed));
  ASSERT_TRUE(LZ4Unpack(framed, 1 << 20, raw));
  EXPECT_EQ(raw, text);
  // Offset 2 after a single output byte is invalid, and the failure must clear the text from the
  // call before.
  EXPECT_FALSE(LZ4Unpack(Framed(20, "1F 41 02 00 00"), 100, raw));
  EXPECT_TRUE(raw.empty());
}
