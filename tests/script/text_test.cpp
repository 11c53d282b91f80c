/*
 * Covers the text helpers below the script evaluator: searching and splitting outside quotes and
 * brackets, finding calls, reading literals, and comparing or unquoting UTF-8 without converting
 * it. Positions are counted from 1, so 0 is free to mean "not found". The fast routines are
 * checked against the slower ones they replace, over generated texts that mix valid and broken
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/script_text.h"

TEST(ScriptText, TopLevelSearchAndSplit) {
  struct Case {
    const char* delim;
    const char* text;
    size_t start;
    size_t found;
  };
  // In "f(a,b),c" the comma at 4 is inside brackets, so the answer is 7. Double quotes and
  // backticks hide a delimiter, single quotes do not. A stray ")" does not push the depth below
  // zero, and an opening bracket can itself be the delimiter. Start 0 and an empty delimiter find
  // nothing.
  const Case cases[] = {
      {",", "f(a,b),c", 1, 7},      {",", "[a,b]{c,d},e", 1, 11}, {",", "\"a,b\",c", 1, 6},
      {",", "`a,b`,c", 1, 6},       {",", "'a,b'", 1, 3},         {",", ")a,b", 1, 3},
      {"(", "a+(b)", 1, 3},         {",", "\"a\\\",b\",c", 1, 8}, {",", "abc", 1, 0},
      {",", "a,b", 3, 0},           {"", "a", 1, 0},              {",", "a,b", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(jsFindTopLevel(c.delim, c.text, c.start), c.found) << c.text;
  // Several delimiters in one pass find what one search each finds, overlaps included.
  const std::string_view delims[] = {",", "(", "", "===", "==", "=", "\"", "]"};
  size_t at[std::size(delims)];
  std::vector<const char*> texts = {"a === (b == c) = d", "\"==\"==x", "[a]=b]"};
  for (const Case& c : cases) texts.push_back(c.text);
  for (const char* text : texts) {
    // One pass fills a slot for each delimiter. "===", "==" and "=" may all match at the same
    // place, so a hit for one must not consume the text for the others.
    jsFindTopLevelEach(text, delims, at);
    for (size_t k = 0; k < std::size(delims); ++k) EXPECT_EQ(at[k], jsFindTopLevel(delims[k], text, 1)) << text;
  }
  // A delimiter at the end leaves an empty last piece, and the "||" inside the brackets does not
  // split.
  EXPECT_EQ(jsSplitTopLevel("a||(b||c)||", "||"), (std::vector<std::string>{"a", "(b||c)", ""}));
  EXPECT_EQ(jsSplitTopLevel("", "||"), (std::vector<std::string>{""}));
  EXPECT_EQ(jsSplitTopLevel("abc", ""), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(jsReplaceTopLevel("a&b(&)&", "&", "&&"), "a&&b(&)&&");
}

TEST(ScriptText, BracketsAndCalls) {
  // The ")" at 4 is inside quotes and does not close anything; the match is at 7. In the next case
  // the escaped quote does not end the string, so the match moves to 9.
  EXPECT_EQ(jsMatchBracket("(a\")\"b)", 1, '(', ')'), 7u);
  EXPECT_EQ(jsMatchBracket("(a\"\\\")\"b)", 1, '(', ')'), 9u);
  EXPECT_EQ(jsMatchBracket("(a(b)", 1, '(', ')'), 0u);
  EXPECT_EQ(jsMatchBracket("x", 1, '(', ')'), 0u);
  size_t first = 0;
  // The result is opening minus closing braces: "} else {" gives 0, with the first "{" at position
  // 8. Braces in quotes do not count.
  EXPECT_EQ(jsBraceSpan("} else {", first), 0);
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(jsBraceSpan("if(a){", first), 1);
  EXPECT_EQ(jsBraceSpan("\"{\"", first), 0);
  EXPECT_EQ(jsParenContent("if(a(b)==c)"), "a(b)==c");
  EXPECT_EQ(jsParenContent("if(a"), "");
  // A blank between the name and its bracket is allowed. A bracket after an operator or at the
  // start of the text only groups.
  EXPECT_TRUE(jsIsCallParen("foo (x)", 5));
  EXPECT_TRUE(jsIsCallParen("a[0](x)", 5));
  EXPECT_FALSE(jsIsCallParen("!(x)", 2));
  EXPECT_FALSE(jsIsCallParen("(x)", 1));

  std::string call, before, after;
  ASSERT_TRUE(jsFindFirstCall("1+ab(c(d),e)*2", call, before, after));
  EXPECT_EQ(before, "1+");
  EXPECT_EQ(call, "ab(c(d),e)");
  EXPECT_EQ(after, "*2");
  EXPECT_FALSE(jsFindFirstCall("x(1)+2", call, before, after));
  EXPECT_FALSE(jsFindFirstCall("\"ab(1)\"", call, before, after));
  // A call that is never closed is still found, but with its arguments dropped: "ab(1" becomes
  // "ab()".
  ASSERT_TRUE(jsFindFirstCall("ab(1", call, before, after));
  EXPECT_EQ(call, "ab()");
}

TEST(ScriptText, LiteralsTruthAndArguments) {
  struct Lit {
    const char* text;
    bool ok;
    const char* value;
  };
  // Double quotes and backticks make a literal, single quotes do not, and neither does a number
  // with an exponent. On failure the value stays empty.
  const Lit lits[] = {
      {" \"a\\nb\" ", true, "a\nb"}, {"`x`", true, "x"},     {"-12.5", true, "-12.5"}, {"1e5", false, ""},
      {"'a'", false, ""},            {"\"", false, ""},      {"abc", false, ""},
  };
  for (const Lit& l : lits) {
    std::string v;
    EXPECT_EQ(jsParseLiteral(l.text, v), l.ok) << l.text;
    EXPECT_EQ(v, l.value) << l.text;
  }
  struct Esc {
    const char* in;
    const char* out;
  };
  const Esc escs[] = {
      {"\\u4e2d", "中"},          {"\\u12", "u12"},          {"a\\", "a\\"},
      {"\\\"\\'\\/\\\\", "\"'/\\"}, {"\\t\\r\\q", "\t\rq"},    {"\\uD83D\\uDE00", "\U0001F600"},
      {"\\uD83Dx", "\uFFFDx"},     {"\\uDE00", "\uFFFD"},      {"\\uZZZZ", "uZZZZ"},
  };
  for (const Esc& e : escs) EXPECT_EQ(jsUnescapeString(e.in), e.out) << e.in;

  // Text that reads as zero is false in any notation, and the words match in any case with blanks
  // around them. Empty objects and arrays are true.
  for (const char* f : {"", " ", "0", "FALSE", "NULL", " null ", "Undefined", "0.0", "-0", "0e5"})
    EXPECT_FALSE(jsIsTrue(f)) << f;
  for (const char* t : {"1", "falsehood", "{}", "[]", "x", "0.1"}) EXPECT_TRUE(jsIsTrue(t)) << t;

  EXPECT_EQ(jsToFloat(" 2.5 "), 2.5);
  EXPECT_EQ(jsToFloat("abc"), 0);
  EXPECT_EQ(jsUnquote("\"a\""), "a");
  EXPECT_EQ(jsUnquote("\"a"), "\"a");
  const std::vector<std::string> args = {"\"\"", "", "\"x", "\"7\"", "abc"};
  // A quoted empty string is a given value and beats the default. An argument with no text at all,
  // or an index outside the list, takes the default, which is unquoted as well.
  EXPECT_EQ(jsArgStr(args, 0, "d"), "");
  EXPECT_EQ(jsArgStr(args, 1, "\"d\""), "d");
  EXPECT_EQ(jsArgStr(args, 2, ""), "\"x");
  EXPECT_EQ(jsArgStr(args, 9, "z"), "z");
  EXPECT_EQ(jsArgInt(args, 3, 0), 7);
  EXPECT_EQ(jsArgInt(args, 4, 5), 5);
  EXPECT_EQ(jsArgInt(args, -1, 3), 3);
  EXPECT_TRUE(jsMatchAt("abc", "bc", 2));
  EXPECT_FALSE(jsMatchAt("abc", "bcd", 2));
  EXPECT_FALSE(jsMatchAt("abc", "", 1));
}

namespace {
// Byte runs that decide how UTF-8 decodes: quotes (ASCII and U+201D), the pieces of a quote,
// bytes that are invalid alone, an overlong quote, a code point beyond the BMP and one above
// the surrogates (whose UTF-16 order differs from their byte order), and U+FFFD itself.
const std::vector<std::string> kUtf8Pieces = {"\"",           "a",          "\xE2\x80\x9D", "\xE2",
                                              "\x80",         "\x9D",       "\xC0\xA2",     "\xF0\x9F\x98\x80",
                                              "\xEE\x80\x80", "\xEF\xBF\xBD"};

// Returns all texts of up to the given number of pieces. Each pass extends just the texts added by
// the pass before, which from and to mark off. With 10 pieces, a limit of 4 gives 1 + 10 + 100 +
// 1000 + 10000 = 11111 texts.
std::vector<std::string> utf8Texts(size_t pieces) {
  std::vector<std::string> out = {""};
  for (size_t from = 0, n = 0; n < pieces; ++n) {
    const size_t to = out.size();
    for (size_t i = from; i < to; ++i)
      for (const std::string& p : kUtf8Pieces) out.push_back(out[i] + p);
    from = to;
  }
  return out;
}
}  // namespace

// The views stand in for stripQuotes and the UTF-16 conversion on the evaluator's large
// texts: wherever they answer, the answer must be the full routines' to the byte.
TEST(ScriptText, QuoteViewsAndUtf16OrderMatchTheFullRoutines) {
  int answered = 0;
  for (const std::string& t : utf8Texts(4)) {
    std::string_view v;
    if (jsStripQuotesView(t, v)) {
      ++answered;
      EXPECT_EQ(std::string(v), stripQuotes(t)) << t;
      // The view must point into t itself, since its purpose is to avoid a copy; it is valid only
      // as long as t is.
      EXPECT_TRUE(v.data() >= t.data() && v.data() + v.size() <= t.data() + t.size());
    }
    // With true the text is treated as if it stood between quotes. A refusal is accepted only if t
    // does not survive a round trip through UTF-16, which means it held invalid bytes.
    if (jsStripQuotesView(t, v, true)) EXPECT_EQ(std::string(v), stripQuotes("\"" + t + "\"")) << t;
    else EXPECT_NE(utf16ToUtf8(utf8ToUtf16(t)), t) << "valid text left to the fallback";
  }
  // Guards against a routine that always refuses and so never gets compared; more than 5000 of the
  // 11111 texts must be answered.
  EXPECT_GT(answered, 5000);  // the fallback is for invalid insides only
  std::string_view v;
  EXPECT_TRUE(jsStripQuotesView("\"ab\"", v) && v == "ab");
  EXPECT_TRUE(jsStripQuotesView("\xE2\x80\x9D" "ab" "\xE2\x80\x9D", v) && v == "ab");
  // A single quote mark has no partner and stays as it is.
  EXPECT_TRUE(jsStripQuotesView("\"", v) && v == "\"");
  EXPECT_TRUE(jsStripQuotesView("\"ab", v) && v == "\"ab");
  EXPECT_FALSE(jsStripQuotesView("\"a\x80\"", v));
  EXPECT_FALSE(jsStripQuotesView("a\xE2", v, true));

  // Only the sign of the comparison is defined, so it is reduced to -1, 0 or 1.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  std::vector<std::string> texts;
  // The prefix "\xE2\x80" is an unfinished character that a following "\x9D" completes. Two texts
  // can thus share bytes up to the middle of a character, where comparing from the first differing
  // byte would go wrong.
  for (const std::string& prefix : {std::string(), std::string("ab"), std::string("\xE2\x80")})
    for (const std::string& t : utf8Texts(2)) texts.push_back(prefix + t);
  for (const std::string& a : texts)
    for (const std::string& b : texts) {
      const std::u16string x = utf8ToUtf16(a), y = utf8ToUtf16(b);
      // The test stops at the first mismatch, as there are 333 texts and so about 110000 pairs.
      ASSERT_EQ(sign(jsCompareUtf16(a, b)), x < y ? -1 : x > y ? 1 : 0) << a << " | " << b;
    }
}
