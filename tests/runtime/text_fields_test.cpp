/*
 * Checks the helpers that cut "|"-separated rows into fields and read, write and delete those
 * fields by key. The tests go up in layers: the separator search and splitter, which pass over
 * quotes, brackets and d blocks, then block unwrapping, then the row functions, where both sets of
 * rules show up. Writers change the row string in place, so their tests compare the whole row
 * afterwards. The last two tests set one route against another: many keys at once against one key
 * at a time, and written values against the values read back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/text_fields.h"

using Pieces = std::vector<std::string>;

TEST(SplitSkipQuoted, SeparatorsInsideQuotesBracketsAndBlocksDoNotSplit) {
  // In the case with a quoted d tag, the block opens even inside the quotes and swallows the
  // second quote. The first quote is therefore still open after the closing tag, and the last bar
  // does not split either. An unclosed bracket or quote likewise holds the rest of the text in one
  // piece, while a stray closing bracket or closing tag changes nothing.
  struct Case {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {R"(a|"b|c"|d)", {"a", R"("b|c")", "d"}},
      {"a|`b|c`|d", {"a", "`b|c`", "d"}},
      {"f(1|2)|[x|y]|{p|q}", {"f(1|2)", "[x|y]", "{p|q}"}},
      {"T<d>a|b</d>|C1", {"T<d>a|b</d>", "C1"}},
      {"<d>(</d>|x", {"<d>(</d>", "x"}},  // a bracket inside a block is a plain character
      {"a|", {"a", ""}},
      {"", {""}},
      {"a)|b", {"a)", "b"}},
      {"a(|b", {"a(|b"}},
      {"a\"|b", {"a\"|b"}},
      {"x\"<d>\"|y</d>|z", {"x\"<d>\"|y</d>|z"}},
      {"a</d>|b", {"a</d>", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitSkipQuoted(c.text, "|", false), c.pieces) << c.text;
  // An empty separator matches nowhere, so the text comes back as one piece.
  EXPECT_EQ(splitSkipQuoted("a|b", "", false), Pieces{"a|b"});

  // Long texts: quotes, brackets, blocks and separators at every distance from the start,
  // across and at the very end of the text.
  const std::string run(21, 'x');
  for (std::size_t lead = 0; lead < 40; ++lead) {
    const std::string pad(lead, '.');
    const std::string a = pad + "\"" + run + "|\"", b = run + "(|" + pad + ")", c = "<d>" + pad + "|" + run + "</d>";
    // At lead 0 the pad is empty and the text ends in a bar, which must still yield an empty last
    // piece.
    EXPECT_EQ(splitSkipQuoted(a + "|" + b + "|" + c + "|" + pad, "|", false), (Pieces{a, b, c, pad})) << lead;
    EXPECT_EQ(splitSkipQuoted(pad + "AND" + run + "and", "and", true), (Pieces{pad, run, ""})) << lead;
  }
  EXPECT_EQ(splitSkipQuoted("aANDbandc", "and", true), (Pieces{"a", "b", "c"}));
  // The last argument governs the tags as well as the separator: with true the upper-case tags
  // form a block, with false they are plain text and the bar between them splits.
  EXPECT_EQ(splitSkipQuoted("<D>x|y</D>|z", "|", true), (Pieces{"<D>x|y</D>", "z"}));
  EXPECT_EQ(splitSkipQuoted("<D>x|y</D>|z", "|", false), (Pieces{"<D>x", "y</D>", "z"}));
}

TEST(SplitSkipQuoted, FindReportsPositionAndLength) {
  // Starting from 99 proves that the call itself writes len.
  std::size_t len = 99;
  EXPECT_EQ(findTopLevelSeparator("ab||cd", "||", 0, false, len), 2u);
  EXPECT_EQ(len, 2u);
  // A failed search sets len to 0 instead of leaving the 2 from the search before.
  EXPECT_EQ(findTopLevelSeparator("ab(|)", "|", 0, false, len), std::string_view::npos);
  EXPECT_EQ(len, 0u);
  // The search starts afresh at the start position: the "(" before it does not count.
  EXPECT_EQ(findTopLevelSeparator("(a|b", "|", 2, false, len), 2u);
}

// Nesting is counted, so the inner closing tag does not end the block, and text after the outer
// closing tag is dropped. Text that does not start with a block, or whose block never closes,
// comes back unchanged.
TEST(DataBlocks, UnwrapTakesTheOutermostBlockAtTheStart) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<d>a<d>b</d>c</d>tail", "a<d>b</d>c"},
      {"<d>open", "<d>open"},
      {"x<d>y</d>", "x<d>y</d>"},
      {"<D>up</D>", "up"},
      {"<d></d>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unwrapData(c.in), c.out) << c.in;
  EXPECT_EQ(unwrapDataBlock("<D>up</D>", false), "<D>up</D>");
  // The result is the offset where the closing tag begins: three characters of opening tag plus
  // "a" give 4.
  EXPECT_EQ(findDataBlockEnd("<d>a</d>", 0, false), 4u);
  EXPECT_EQ(findDataBlockEnd("a<d>", 0, false), std::string_view::npos);
}

// One bar is dropped before each field is taken. In "A1||B2" that uses up the second bar and B2 is
// found; in "A1|||B2" a bar is still left, the next field is empty and the split ends there.
TEST(PackRow, SplitDropsOneLeadingBarAndStopsAtAnEmptyField) {
  struct Case {
    const char* row;
    Pieces fields;
  } cases[] = {
      {"A1||B2", {"A1", "B2"}},
      {"A1|||B2", {"A1"}},
      {"|A1", {"A1"}},
      {"", {}},
      {"I1001|T<d>cash|petty</d>|name:<d>a|b</d>|ha:2024|C(1|2)",
       {"I1001", "T<d>cash|petty</d>", "name:<d>a|b</d>", "ha:2024", "C(1|2)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitPackRow(c.row), c.fields) << c.row;

  std::string_view rest = "|A|B";
  std::string token;
  EXPECT_TRUE(takeNextToken(rest, token));
  EXPECT_EQ(token, "A");
  EXPECT_EQ(rest, "B");
}

// A one-letter key is matched in upper case directly before its value, a longer one in lower case
// with a colon after it. Blanks around the key are ignored, and an empty or unknown key gives the
// default.
TEST(PackRow, ReadsFieldsByKeyInAnyCase) {
  const std::string row = "I1001|T<d>cash|petty</d>|name:<d>a|b</d>|ha:2024|C(1|2)";
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"I", "1001"}, {"i", "1001"},  {" I ", "1001"}, {"T", "cash|petty"}, {"name", "a|b"},
      {"NAME:", "a|b"}, {"ha", "2024"}, {"C", "(1|2)"},  {"X", "dflt"},      {"", "dflt"},
      {"n", "dflt"},  // one letter: upper case N, which the lower-case name field does not match
  };
  for (const auto& c : cases) EXPECT_EQ(getPackValue(row, c.key, "dflt"), c.value) << c.key;

  const Pieces fields = splitPackRow(row);
  for (const auto& c : cases) EXPECT_EQ(getPackValueInArr(fields, c.key, "dflt"), c.value) << c.key;

  // One scan walks every field of a long row: each stretch ends at its own field's bar.
  const std::string run(23, 'r');
  const std::string longRow = "A" + run + "|B<d>" + run + "|x</d>|C(" + run + "|)|D\"|" + run + "\"|name:" + run + "|E";
  EXPECT_EQ(getPackValue(longRow, "a", ""), run);
  EXPECT_EQ(getPackValue(longRow, "B", ""), run + "|x");
  EXPECT_EQ(getPackValue(longRow, "C", ""), "(" + run + "|)");
  // Quotes and brackets stay part of the value; only a d block is taken off.
  EXPECT_EQ(getPackValue(longRow, "D", ""), "\"|" + run + "\"");
  EXPECT_EQ(getPackValue(longRow, "name", ""), run);
  // A field that is present but empty gives "", not the default.
  EXPECT_EQ(getPackValue(longRow, "E", "d"), "");
  EXPECT_EQ(splitPackRow(longRow).size(), 6u);

  // The scan ends at the empty field, as the split does, so C5 is not seen.
  EXPECT_EQ(getPackValue("A1|||C5", "C", "none"), "none");
  // The row reader returns the default as given, while the array reader unwraps it like a found
  // value.
  EXPECT_EQ(getPackValue("A1", "C", "<d>x</d>"), "<d>x</d>");
  EXPECT_EQ(getPackValueInArr({"A1"}, "C", "<d>x</d>"), "x");
}

// The word and byte getters clamp, so 70000 becomes 65535, -5 becomes 0 and 300 becomes 255. The
// integer getters instead fall back to the default when the text is not wholly a number or does
// not fit.
TEST(PackRow, TypedGetters) {
  const std::string row = "A70000|B-5|C2|D1|E12x|F18446744073709551615|G300|H 7 ";
  EXPECT_EQ(getPackWord(row, "A", 9), 65535);
  EXPECT_EQ(getPackWord(row, "B", 9), 0);
  EXPECT_EQ(getPackWord(row, "Z", 9), 9);
  EXPECT_EQ(getPackByte(row, "G", 9), 255);
  EXPECT_FALSE(getPackBool(row, "C"));
  EXPECT_TRUE(getPackBool(row, "D"));
  EXPECT_FALSE(getPackBool(row, "Z"));
  EXPECT_EQ(getPackInt(row, "E", -7), -7);
  EXPECT_EQ(getPackInt(row, "A", -7), 70000);
  EXPECT_EQ(getPackInt(row, "F", -7), -7);  // out of 32-bit range
  EXPECT_EQ(getPackIntInArr(splitPackRow(row), "B", 0), -5);
  EXPECT_EQ(getPackInt64(row, "F", -7), -7);  // out of signed 64-bit range
  // The Ex form also accepts the unsigned range and keeps the bits, so 2^64-1 reads as -1.
  EXPECT_EQ(getPackInt64Ex(row, "F", -7), -1);
  EXPECT_EQ(getPackInt(row, "H", 0), 7);
}

TEST(PackRow, StrToInt64ExTakesTheUnsignedRange) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"18446744073709551615", -1},
      {" -42 ", -42},
      {"9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"", 77},
      {"   ", 77},
      {"abc", 77},
      {"18446744073709551616", 77},
      {"-9223372036854775809", 77},  // below the signed range: read as unsigned, which fails
      {"-0", 77},
  };
  for (const auto& c : cases) EXPECT_EQ(strToInt64Ex(c.text, 77), c.value) << c.text;
}

// An existing field keeps its place and only the first match is replaced; a new field goes to the
// end after a bar. A blank key leaves the row as it was. Values are stored as given, so a value
// holding a bar must arrive already wrapped in a block.
TEST(PackRow, WritersNormaliseKeysAndKeepBlocksWhole) {
  struct Case {
    const char* row;
    const char* key;
    const char* value;
    const char* result;
  } cases[] = {
      {"I1|C5", "c", "7", "I1|C7"},
      {"", "C", "7", "C7"},
      {"|A1", "b", "x", "A1|Bx"},
      {"A1|", "C", "5", "A1||C5"},
      {"A1", "Name", "v", "A1|name:v"},
      {"A1", "name:", "v", "A1|name::v"},
      {"A1", "  ", "v", "A1"},
      {"C1|C2", "C", "9", "C9|C2"},
      {"T<d>a|b</d>|C1", "C", "2", "T<d>a|b</d>|C2"},
      // A "|" inside a block is part of its value, not a field boundary.
      {"T<d>C|b</d>|D1", "C", "2", "T<d>C|b</d>|D1|C2"},
      {"T<d>a|b</d>", "T", "<d>x|y</d>", "T<d>x|y</d>"},
  };
  for (const auto& c : cases) {
    std::string row = c.row;
    setPackValue(row, c.key, c.value);
    EXPECT_EQ(row, c.result) << c.row << " / " << c.key;
  }
  std::string row = "A1";
  setPackInt(row, "n", -3);
  EXPECT_EQ(row, "A1|N-3");
}

TEST(PackRow, DeleteAndPick) {
  std::string row = "A1||C5|C6|B2";
  // All C fields go, and the doubled bar before them collapses to one.
  deletePackValue(row, "C");
  EXPECT_EQ(row, "A1|B2");

  row = "C1|A2|C3";
  // Picking removes every match and returns the last one's value, here 3 and not 1.
  EXPECT_EQ(pickPackValue(row, "c"), "3");
  EXPECT_EQ(row, "A2");

  row = "T<d>a|b</d>|C1";
  // Unlike getPackValue, picking returns the value with its block tags still on.
  EXPECT_EQ(pickPackValue(row, "T"), "<d>a|b</d>");
  EXPECT_EQ(row, "C1");
  EXPECT_EQ(getPackValue("T<d>a|b</d>|C1", "T", ""), "a|b");

  row = "T<d>x|C9</d>|C1";
  deletePackValue(row, "C");
  EXPECT_EQ(row, "T<d>x|C9</d>");

  row = "A1";
  EXPECT_EQ(pickPackValue(row, ""), "");
  EXPECT_EQ(row, "A1");
}

// The row walked once answers every key as getPackValue does, and one deleter of several keys
// leaves what deleting them one by one leaves, on rows of fields, blocks, stray tags and
// empty fields.
TEST(PackRow, ManyKeysAtOnceAgreeWithOneKeyAtATime) {
  const std::vector<std::string> pieces = {"I1",    "E22",     "T<d>a|b</d>", "t:x",    "<d>",   "</d>",
                                           "name:v", "",       "N3",          "Tfoo",   "c:<d>x|C9</d>",
                                           "ab:1",  "A",       "\"q|\"",     "(p|q)",  "<D>T1", "U u",
                                           "名称:值"};
  const std::vector<std::string> keys = {"I", "e", "t", "name", "N", "c", "", " t ", "ab:", "T", "U", "名称", "x"};
  // The fixed seed makes each run build the same rows, so a failure can be repeated.
  std::mt19937 rng(48);
  for (int round = 0; round < 3000; ++round) {
    std::string row;
    const int n = int(rng() % 8);
    // An empty piece yields doubled bars, and a lone opening tag can swallow the fields after it.
    for (int i = 0; i < n; ++i) row += (i ? "|" : "") + pieces[rng() % pieces.size()];
    const TPackFieldViews fields(row);
    for (const std::string& key : keys) EXPECT_EQ(fields.value(key, "-"), getPackValue(row, key, "-")) << row << " / " << key;
    std::vector<std::string_view> some;
    // Up to three keys are drawn and may repeat or be empty. The views point into keys, which
    // outlives them.
    for (int i = 0, k = int(rng() % 4); i < k; ++i) some.push_back(keys[rng() % keys.size()]);
    std::string once = row, inTurn = row;
    TPackKeyDeleter(some).apply(once);
    for (std::string_view key : some) deletePackValue(inTurn, key);
    EXPECT_EQ(once, inTurn) << row;
  }
}

TEST(PackRow, WritersAndReadersAgreeOnWrappedValues) {
  std::string row;
  setPackValue(row, "T", "<d>cash|petty</d>");
  setPackValue(row, "name", "<d>a|b</d>");
  setPackValue(row, "I", "7");
  EXPECT_EQ(getPackValue(row, "T", ""), "cash|petty");
  EXPECT_EQ(getPackValue(row, "name", ""), "a|b");
  EXPECT_EQ(getPackInt(row, "I", 0), 7);
  // Replacing T must take out the whole old block, including its bar; otherwise a remnant would
  // add a field to the three counted below.
  setPackValue(row, "T", "<d>x|y</d>");
  EXPECT_EQ(getPackValue(row, "T", ""), "x|y");
  EXPECT_EQ(getPackValue(row, "name", ""), "a|b");
  EXPECT_EQ(splitPackRow(row).size(), 3u);
}
