// The fixed-asset ledger trace and the rules of the simple fixed-asset mode.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "script/fa_trace.h"

namespace {

// Checks the parser of the ledger trace text and the small rules that decide how fixed-asset
// entries are handled. A trace is a list of "key:value" fields joined by "|", and the table pins
// what a missing, non-numeric or overflowing field turns into: an empty string or 0, not an error.
// The other tests call pure functions with literal arguments; the code chain test hands its data
// in through a resolver callback. No state is shared, so the tests can run in any order.
TEST(FaTrace, Parsing) {
  struct TCase {
    std::string text;
    std::string src;
    int64_t doc, info;
    int32_t year;
  };
  const TCase cases[] = {
      {"src:begin|year:2024", "begin", 0, 0, 2024},
      {"doc:12|src: doc", "doc", 12, 0, 0},
      {"src:doc|doc:x|info:3051", "doc", 0, 3051, 0},
      {"src:doc:7|doc:9", "doc:7", 7, 0, 0},  // the first "doc:" wherever it stands
      {"", "", 0, 0, 0},
      {"year:99999999999", "", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    const TFaLedgerTrace t = parseFaLedgerTrace(c.text);
    EXPECT_EQ(t.src, c.src) << c.text;
    EXPECT_EQ(t.doc, c.doc) << c.text;
    EXPECT_EQ(t.info, c.info) << c.text;
    EXPECT_EQ(t.year, c.year) << c.text;
  }
  EXPECT_EQ(faTraceField("a:1|b:2", "b"), "2");
  // Field names are matched with their case: "b" finds "2", "B" finds nothing.
  EXPECT_EQ(faTraceField("a:1|b:2", "B"), "");
}

TEST(FaTrace, SimpleModeRule) {
  EXPECT_FALSE(shopUseSimpleFaDepRule(0, "0", true));
  EXPECT_TRUE(shopUseSimpleFaDepRule(0, "0", false));
  EXPECT_FALSE(shopUseSimpleFaDepRule(5, "1", true));
  EXPECT_TRUE(shopUseSimpleFaDepRule(0, "", true));
  // Blanks around the text are ignored, so " 0 " answers as "0" does, while the empty text two
  // lines up counts as a different case and turns the rule on.
  EXPECT_FALSE(shopUseSimpleFaDepRule(0, " 0 ", true));
}

TEST(FaTrace, FixedAssetCodeChains) {
  // id -> (parent, mark)
  const std::map<int32_t, std::pair<int32_t, int32_t>> codes = {
      {1, {0, 1}}, {2, {1, 0}}, {3, {2, 0}}, {4, {0, 2}}, {5, {4, 0}}, {6, {0, 0}}, {7, {7, 0}}, {8, {9, 0}}};
  // The resolver returns false for an unknown id, which ends the walk. For code 3 the walk goes 3,
  // 2, 1 and stops at mark 1.
  const TFaCodeResolver resolver = [&](int32_t id, int32_t& parent, int32_t& mark, std::string& text) {
    auto it = codes.find(id);
    if (it == codes.end()) return false;
    parent = it->second.first;
    mark = it->second.second;
    text = std::to_string(id);
    return true;
  };
  EXPECT_TRUE(faCodeChainIsFixedAsset(3, resolver));   // grandparent marked 1
  EXPECT_FALSE(faCodeChainIsFixedAsset(5, resolver));  // nearest mark is 2
  EXPECT_FALSE(faCodeChainIsFixedAsset(6, resolver));  // no parent, no mark
  EXPECT_FALSE(faCodeChainIsFixedAsset(7, resolver));  // its own parent: 16 look-ups
  EXPECT_FALSE(faCodeChainIsFixedAsset(8, resolver));  // an unknown parent
  EXPECT_FALSE(faCodeChainIsFixedAsset(0, resolver));
  EXPECT_FALSE(faCodeChainIsFixedAsset(3, nullptr));
}

TEST(FaTrace, AmountRules) {
  EXPECT_EQ(faDecreaseAmount(-500, 0), 500);
  EXPECT_EQ(faDecreaseAmount(0, 300), 300);
  // A positive first amount is no decrease, so 200 gives 0 and not -200.
  EXPECT_EQ(faDecreaseAmount(200, 0), 0);
  EXPECT_TRUE(faIsDecreaseEntry(0, 1));
  EXPECT_TRUE(faIsDecreaseEntry(-1, 0));
  EXPECT_FALSE(faIsDecreaseEntry(1, 0));
  EXPECT_TRUE(faNeedManualDepConfirm(2, 0, 5));
  EXPECT_FALSE(faNeedManualDepConfirm(2, 5, 0));
  EXPECT_TRUE(faNeedManualDepConfirm(3, -1, 0));
  EXPECT_FALSE(faNeedManualDepConfirm(3, 0, 0));
  EXPECT_TRUE(faEntryTouchesKind(4, 0, 1));
  EXPECT_TRUE(faEntryTouchesKind(2, 1, 0));
  EXPECT_FALSE(faEntryTouchesKind(2, 0, 1));
  // Types 0 and 7 lie outside both sets, and no type from 0 to 7 counts to both the original value
  // and the accumulated one.
  for (int t = 0; t <= 7; ++t) {
    EXPECT_EQ(faMvCountsToOriginal(t), t == 2 || t == 4 || t == 5 || t == 6) << t;
    EXPECT_EQ(faMvCountsToAccum(t), t == 1 || t == 3) << t;
  }
}

TEST(FaTrace, JsonTextEscaping) {
  EXPECT_EQ(escapeJsonText("a\r\nb"), "a b");
  EXPECT_EQ(escapeJsonText("a\rb\nc"), "a b c");
  EXPECT_EQ(escapeJsonText("q\"b\\"), "q\\\"b\\\\");
  EXPECT_EQ(escapeJsonText("t\tx\x01"), "t\\u0009x\\u0001");
  EXPECT_EQ(escapeJsonText("名称"), "名称");
  // The parsed text differs from the input in one place: "\r\n" comes back as a single blank. The
  // quote, backslash, tab and \x1f must survive unchanged.
  const std::string nasty = "\"\\\t\r\n\x1f end";
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse("\"" + escapeJsonText(nasty) + "\"");
  EXPECT_EQ(parsed, "\"\\\t \x1f end");
}

}  // namespace
