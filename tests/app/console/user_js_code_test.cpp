/*
 * Exercises a store of code units found by key, first through its direct calls and then through
 * its stream form. A stream is a 12-byte header (count, area start, area size), one 32-byte record
 * per unit and a string area. Records refer to their texts by 64-bit locators with the offset in
 * the upper half and the length in the lower. The damage tests save a good stream, change its
 * bytes and load it again: a wrong total size empties the store, while a bad locator costs only
 * the text it points to.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/console/user_js_code.h"

TEST(UserJsCode, KeysIgnoreCaseAndKeepTheirPlace) {
  TUserJsCode store;
  store.setOneCodeUnit("onOpenPlusComplete", "a()", uct_js);
  store.setOneCodeUnit("Zweite", "b()", uct_style);
  store.setOneCodeUnit("ÄRGER", "c()", uct_js);
  EXPECT_TRUE(store.exists("onopenpluscomplete"));
  EXPECT_EQ(store.getOneCodeUnitCode("ONOPENPLUSCOMPLETE"), "a()");
  EXPECT_EQ(store.getOneCodeUnitCode("ärger"), "c()");
  // Replaces the code and type of the existing unit, which keeps its first place in the key list.
  store.setOneCodeUnit("ONOPENPLUSCOMPLETE", "replaced()", uct_style);
  EXPECT_EQ(store.count(), 3);
  // Keys are stored and listed in lower case, beyond ASCII as well ("ÄRGER" becomes "ärger").
  EXPECT_EQ(store.getKeyList(), (std::vector<std::string>{"onopenpluscomplete", "zweite", "ärger"}));

  TUserJsCodeUnit unit;
  ASSERT_TRUE(store.getUserJsCodeUnit("OnOpenPlusComplete", unit));
  EXPECT_EQ(unit.codekey, "onopenpluscomplete");
  EXPECT_EQ(unit.code, "replaced()");
  EXPECT_EQ(unit.codetype, uct_style);
  EXPECT_FALSE(unit.isUserCode);
  EXPECT_EQ(unit.vclID, "");
  EXPECT_FALSE(store.getUserJsCodeUnit("missing", unit));
  EXPECT_EQ(store.getOneCodeUnitCode("missing"), "");

  store.deleteOnPlus("zweite");
  store.deleteOnPlus("absent");
  EXPECT_EQ(store.getKeyList(), (std::vector<std::string>{"onopenpluscomplete", "ärger"}));
  store.setOneCodeUnit("new", "d()", uct_js);
  EXPECT_EQ(store.getKeyList().back(), "new");
  // The unit moved up when "zweite" was deleted, and the lookup must still find it.
  EXPECT_EQ(store.getOneCodeUnitCode("Ärger"), "c()");
  EXPECT_EQ(store.asString(), "");
  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_FALSE(store.exists("new"));
}

TEST(UserJsCode, AddingLeavesExistingUnitsAlone) {
  TUserJsCode store;
  // setOneCodeUnit ignores an empty key, unlike addNewCodeUnit below.
  store.setOneCodeUnit("", "ignored", uct_js);
  EXPECT_EQ(store.count(), 0);
  store.setOneCodeUnit("Act", "x", uct_style);
  store.addNewCodeUnit("ACT");
  EXPECT_EQ(store.getOneCodeUnitCode("act"), "x");
  store.addNewCodeUnit("Fresh");
  TUserJsCodeUnit unit;
  ASSERT_TRUE(store.getUserJsCodeUnit("fresh", unit));
  EXPECT_EQ(unit.codetype, uct_js);
  EXPECT_EQ(unit.code, "");
  // An empty key can be added but is not listed.
  store.addNewCodeUnit("");
  // "act", "fresh" and the empty key; the list that follows leaves the last one out.
  EXPECT_EQ(store.count(), 3);
  EXPECT_EQ(store.getKeyList(), (std::vector<std::string>{"act", "fresh"}));
  EXPECT_EQ(&UserJsCode(), &UserJsCode());
}

namespace {
TBytes saved(const TUserJsCode& store) {
  // Filled beforehand so that the comparisons also show that saving replaces old contents instead
  // of appending.
  TBytes bytes{9, 9, 9};
  store.saveToStream(&bytes);
  return bytes;
}

void putInt32(TBytes& b, std::size_t pos, int32_t v) { SetUInt32LE(b.data() + pos, static_cast<uint32_t>(v)); }
// Used for locators. Little-endian order puts the length in the first four bytes and the offset in
// the next four.
void putInt64(TBytes& b, std::size_t pos, int64_t v) { SetUInt64LE(b.data() + pos, static_cast<uint64_t>(v)); }
}  // namespace

TEST(UserJsCodeStream, OneUnitByteForByte) {
  TUserJsCode store;
  store.setOneCodeUnit("ab", "x", uct_js);
  // The string area starts at 44 = 12 + 32 and holds the three bytes "abx". The code locator is (2
  // << 32) | 1, so its length 1 comes before its offset 2.
  const TBytes expected = {
      1, 0, 0, 0, 44, 0, 0, 0, 3, 0, 0, 0,  // count, area start, area size
      2, 0, 0, 0, 0, 0, 0, 0,               // codekey: offset 0, length 2
      0, 0, 0, 0, 0, 0, 0, 0,               // vclID: empty
      0, 1, 0, 0, 0, 0, 0, 0,               // isUserCode, codetype, six zero bytes
      1, 0, 0, 0, 2, 0, 0, 0,               // code: offset 2, length 1
      'a', 'b', 'x',
  };
  EXPECT_EQ(saved(store), expected);
  TUserJsCode back;
  back.loadFromStream(&expected);
  TUserJsCodeUnit unit;
  ASSERT_TRUE(back.getUserJsCodeUnit("AB", unit));
  EXPECT_EQ(unit.code, "x");
  EXPECT_EQ(unit.codetype, uct_js);
}

TEST(UserJsCodeStream, EmptyStoreIsTwelveZeroBytes) {
  TUserJsCode store;
  const TBytes bytes = saved(store);
  EXPECT_EQ(bytes, TBytes(12, 0));
  TUserJsCode back;
  // Present before loading to show that an empty stream replaces the contents and does not add to
  // them.
  back.setOneCodeUnit("old", "y", uct_js);
  back.loadFromStream(&bytes);
  EXPECT_EQ(back.count(), 0);
  store.saveToStream(nullptr);
  back.loadFromStream(nullptr);
  EXPECT_EQ(back.count(), 0);
}

TEST(UserJsCodeStream, RoundTripKeepsTextsOrderAndUnknownTypes) {
  TUserJsCode store;
  store.setOneCodeUnit("onOpenPlusComplete", "alert('青禾簿 𝄞');", uct_js);
  store.setOneCodeUnit("样式", ".a{color:red}", uct_style);
  // A type without a name in the enumeration must pass through saving and loading unchanged.
  store.setOneCodeUnit("odd", "", static_cast<TUserCodeType>(7));
  const TBytes bytes = saved(store);
  TUserJsCode back;
  back.loadFromStream(&bytes);
  EXPECT_EQ(back.getKeyList(), store.getKeyList());
  EXPECT_EQ(back.getOneCodeUnitCode("onopenpluscomplete"), "alert('青禾簿 𝄞');");
  TUserJsCodeUnit unit;
  ASSERT_TRUE(back.getUserJsCodeUnit("odd", unit));
  EXPECT_EQ(static_cast<int>(unit.codetype), 7);
  EXPECT_EQ(saved(back), bytes);

  // A unit without code or vclID has locators 0: only its key is in the string area.
  TUserJsCode keyOnly;
  keyOnly.addNewCodeUnit("k");
  const TBytes k = saved(keyOnly);
  ASSERT_EQ(k.size(), 12u + 32u + 1u);
  // Within a record the key locator is at 0, vclID at 8, the flag and type at 16 and the code
  // locator at 24.
  EXPECT_EQ(GetUInt64LE(k.data() + 12 + 8), 0u);
  EXPECT_EQ(GetUInt64LE(k.data() + 12 + 24), 0u);

  // Fields the program never sets still survive, and keys are kept as read.
  TBytes edited = bytes;
  // The isUserCode byte of the first record.
  edited[12 + 16] = 1;
  TUserJsCode kept;
  kept.loadFromStream(&edited);
  ASSERT_TRUE(kept.getUserJsCodeUnit("onopenpluscomplete", unit));
  EXPECT_TRUE(unit.isUserCode);
  EXPECT_EQ(saved(kept), edited);
}

// The size must match exactly: 12 + 2 x 32 + 7 = 83 bytes, so one byte more or less empties the
// store. The count 0x08000002 times 32 is 2^32 + 64, which in 32 bits wraps to the 64 of the two
// real records, so the check needs wider arithmetic. An area start outside the stream leaves both
// keys empty, and the two records then share one unit.
TEST(UserJsCodeStream, DamagedStreamsStayInside) {
  TUserJsCode store;
  store.setOneCodeUnit("ab", "x", uct_js);
  store.setOneCodeUnit("cd", "yy", uct_js);
  const TBytes good = saved(store);
  // "ab", "x", "cd" and "yy" make seven bytes.
  ASSERT_EQ(GetUInt32LE(good.data() + 8), 7u);
  const std::size_t area = 12 + 64;
  struct Case {
    const char* name;
    std::function<void(TBytes&)> damage;
    int units;  // -1: the store is empty
    std::string key, code;
  } cases[] = {
      {"intact", [](TBytes&) {}, 2, "ab", "x"},
      {"size one too large", [](TBytes& b) { putInt32(b, 8, 8); }, -1, "", ""},
      {"size one too small", [](TBytes& b) { putInt32(b, 8, 6); }, -1, "", ""},
      {"stream one byte longer", [](TBytes& b) { b.push_back(0); }, -1, "", ""},
      {"stream one byte shorter", [](TBytes& b) { b.pop_back(); }, -1, "", ""},
      {"negative count", [](TBytes& b) { putInt32(b, 0, -1); }, -1, "", ""},
      {"count whose 32 x count wraps", [](TBytes& b) { putInt32(b, 0, 0x08000002); }, -1, "", ""},
      {"negative area size",
       [](TBytes& b) {
         // Combines the wrapping count with an area size below zero, so neither number may be used
         // before it is checked.
         putInt32(b, 0, 0x08000002);
         putInt32(b, 8, -(int32_t)0x7FFFFFF0);
       },
       -1, "", ""},
      {"code locator past the end", [](TBytes& b) { putInt64(b, 12 + 24, (int64_t(100) << 32) | 1); }, 2, "ab", ""},
      {"code length past the end", [](TBytes& b) { putInt64(b, 12 + 24, (int64_t(2) << 32) | 1000); }, 2, "ab", ""},
      {"code offset at 4 GB", [](TBytes& b) { putInt64(b, 12 + 24, int64_t(0xFFFFFFFFu) << 32 | 1); }, 2, "ab", ""},
      {"negative code length", [](TBytes& b) { putInt64(b, 12 + 24, (int64_t(2) << 32) | 0xFFFFFFFF); }, 2, "ab", ""},
      {"area start past the end", [](TBytes& b) { putInt32(b, 4, 1000); }, 1, "", ""},
      {"negative area start", [](TBytes& b) { putInt32(b, 4, -2147483647 - 1); }, 1, "", ""},
      // "abxcdyy" read one byte on: "bx" gets "c", "dy" a code that runs past the end.
      {"area start one on", [](TBytes& b) { putInt32(b, 4, static_cast<int32_t>(area) + 1); }, 2, "bx", "c"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so the cases do not depend on each other.
    TBytes bytes = good;
    c.damage(bytes);
    TUserJsCode back;
    back.loadFromStream(&bytes);
    if (c.units < 0) {
      EXPECT_EQ(back.count(), 0) << c.name;
      continue;
    }
    EXPECT_EQ(back.count(), c.units) << c.name;
    EXPECT_EQ(back.getOneCodeUnitCode(c.key), c.code) << c.name;
  }
}

TEST(UserJsCodeStream, RandomByteFlipsNeverCrash) {
  TUserJsCode store;
  store.setOneCodeUnit("onOpenPlusComplete", "alert('青禾簿');", uct_js);
  store.setOneCodeUnit("second", "var 𝄞 = 1;", uct_style);
  const TBytes good = saved(store);
  // The fixed seed repeats the same 5000 rounds on every run, so a failure can be reproduced.
  std::mt19937 rng(107);
  for (int round = 0; round < 5000; ++round) {
    TBytes bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // Flips one bit in place, so the stream length never changes and the damage lands in the
    // header, the records or the texts.
    for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    TUserJsCode back;
    back.loadFromStream(&bytes);
    EXPECT_LE(back.count(), 2);
    (void)back.getKeyList();
  }
}

TEST(UserJsCodeStream, OversizedStringAreaRefusesToSave) {
  TUserJsCode store;
  store.setOneCodeUnit("first", "0123456789", uct_js);
  store.setOneCodeUnit("second", "more code", uct_js);
  // The first unit alone needs 5 + 10 = 15 bytes of string area, which is already over 12.
  SetUserCodeAreaLimitForTest(12);
  TBytes bytes{1, 2, 3};
  EXPECT_THROW(store.saveToStream(&bytes), std::runtime_error);
  // A refused save must leave the caller's bytes as they were.
  EXPECT_EQ(bytes, (TBytes{1, 2, 3}));
  // The limit lies outside the store, so it is put back here; the same store then saves and loads
  // normally.
  SetUserCodeAreaLimitForTest(0);
  store.saveToStream(&bytes);
  TUserJsCode back;
  back.loadFromStream(&bytes);
  EXPECT_EQ(back.getOneCodeUnitCode("second"), "more code");
}
