/*
 * Checks the digest type against fixed SHA-256 values, then at its edges: empty input, streams and
 * comparison. A digest fills the first four of eight 64-bit words and leaves the rest zero, yet
 * comparison covers the unused words too. Text and stream input must give the same digest for the
 * same bytes.
 */
#include "foundation/vek_hash.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(VekHash, MatchesKnownDigestsInWordOrder) {
  struct Case {
    std::string text;
    std::string hex;  // SHA-256 computed elsewhere
  } cases[] = {
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"青禾簿", "158178F334A3DD9108F05B1167C6A685CCF51D8B5D6C8F6FF048634A7C24541B"},
      {std::string(1000, 'a'), "41EDECE42D63E8D9BF515A9BA6932E1C20CBC9F5A5D134645ADB5DB1B9737EA3"},
      {"The quick brown fox jumps over the lazy dog",
       "D7A8FBB307D7809469CA9ABCB0082E4F8D5651E46D3CDB762D02D0BF37C9E592"},
  };
  for (const auto& c : cases) {
    TVekHash h;
    h.hash(c.text);
    EXPECT_EQ(h.asString(), c.hex);
    // A word takes 16 hex digits, most significant first: word 1 is characters 16 to 31 of the
    // text.
    for (int w = 0; w < 4; ++w)
      EXPECT_EQ(static_cast<uint64_t>(h.data[size_t(w)]), std::stoull(c.hex.substr(size_t(w) * 16, 16), nullptr, 16));
    for (int w = 4; w < 8; ++w) EXPECT_EQ(h.data[size_t(w)], 0);
    EXPECT_TRUE(h.compare(c.text));
    EXPECT_FALSE(h.isNull());
  }
  TVekHash abc;
  abc.hash("abc");
  // As stored bytes each word is little-endian: the first digest byte is the 8th.
  const auto data = abc.asData();
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(data.data())[7], 0xBA);
}

TEST(VekHash, EmptyInputIsTheZeroValue) {
  TVekHash h;
  // A digest is put in first, so the empty input has to clear it and not just leave a fresh value
  // alone.
  h.hash("abc");
  h.hash("");
  EXPECT_TRUE(h.isNull());
  EXPECT_TRUE(h.compare(std::string_view("")));
  TVekHash a, b;
  a.hash("x");
  b.assigned(a);
  EXPECT_TRUE(b.compare(a));
  b.data[5] = 1;  // differs only in the unused words
  EXPECT_FALSE(b.compare(a));
}

TEST(VekHash, StreamTailKeepsThePosition) {
  std::string bytes;
  for (int i = 0; i < 10; ++i) bytes += char(i);
  std::stringstream ms(bytes);
  // Starting away from 0 tells a restored position from a rewind: it has to be 3 again after both
  // results.
  ms.seekg(3);
  TVekHash h;
  h.hash(&ms, 10);
  EXPECT_TRUE(h.isNull());
  EXPECT_EQ(ms.tellg(), 3);
  h.hash(&ms, 4);
  EXPECT_EQ(h.asString(), "7434D1A7081E75C8D0A3D7AEC67A0BDCD69275F291FB661E5FD1C09E39163AEB");
  EXPECT_EQ(ms.tellg(), 3);
  EXPECT_TRUE(h.compare(&ms, 4));
  h.hash(nullptr, 0);
  EXPECT_TRUE(h.isNull());
  // Longer than one read block.
  std::stringstream big(std::string(10000, 'a'));
  TVekHash whole, text;
  whole.hash(&big, 0);
  text.hash(std::string(10000, 'a'));
  EXPECT_TRUE(whole.compare(text));
}
