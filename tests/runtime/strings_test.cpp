/*
 * Checks the text helpers: counting, quoting and splitting, the placeholder encoding of structure
 * characters, capability words, JSON members and escapes, and URL parameters. Nearly all are plain
 * functions compared with tables of exact results. A few work on their argument: popTopLevelItem
 * takes a piece off the text it is given, and asciiReplaceAllIgnoreCase edits in place. The
 * encoding also reports to the profiling sums, so its test needs a workspace, a fake clock and a
 * log sink.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/profiling.h"
#include "support/temp_dir.h"

#include "runtime/escaping.h"
#include "runtime/json_text.h"
#include "runtime/net_cap.h"
#include "runtime/strings.h"
#include "runtime/url_param.h"

using Parts = std::vector<std::string>;

TEST(Strings, PlainRoutines) {
  // Counts characters, not bytes, so the wanted one may be a multi-byte character such as 青.
  EXPECT_EQ(countChar("a,b,,c", U','), 3);
  EXPECT_EQ(countChar("青a青", U'青'), 2);
  EXPECT_EQ(replaceTimes("aaa", "a", "b", 2), "bba");
  EXPECT_EQ(replaceTimes("aaa", "a", "b", 0), "aaa");
  EXPECT_EQ(replaceTimes("a", "a", "aa", 3), "aaaa");  // each round searches the last result
  EXPECT_EQ(repeatText("ab", 3), "ababab");
  EXPECT_EQ(repeatText("ab", -1), "");

  // Both ends must carry the same mark: a straight quote closed by a curly one stays, and so does
  // a single quote on its own.
  struct Case {
    const char* in;
    const char* out;
  } strip[] = {
      {"\"abc\"", "abc"}, {"”abc”", "abc"}, {"\"abc”", "\"abc”"}, {"\"\"", ""}, {"\"", "\""}, {"abc", "abc"},
  };
  for (const auto& c : strip) EXPECT_EQ(stripQuotes(c.in), c.out) << c.in;

  // A quote at either end is enough to leave the text alone, except when the text is nothing but
  // one quote, which is wrapped like any other.
  struct Case quote[] = {
      {"", "\"\""}, {"\"", "\"\"\""}, {"a", "\"a\""}, {"\"ab", "\"ab"}, {"ab\"", "ab\""}, {"ab", "\"ab\""},
      {"青", "\"青\""},
  };
  for (const auto& c : quote) EXPECT_EQ(addQuotes(c.in), c.out) << c.in;

  // The backslash goes and the next character stays as it is, so backslash-n gives the letter n
  // and no line break. A backslash at the very end has nothing to act on and is kept.
  struct Case unescape[] = {{"a\\\\b", "a\\b"}, {"a\\nb", "anb"}, {"ab\\", "ab\\"}, {"", ""}, {"\\青", "青"}};
  for (const auto& c : unescape) EXPECT_EQ(unescapeBackslash(c.in), c.out) << c.in;

  EXPECT_TRUE(asciiSameText("Key_1", "kEY_1"));
  EXPECT_TRUE(asciiSameText("", ""));
  EXPECT_FALSE(asciiSameText("key", "keys"));
  EXPECT_FALSE(asciiSameText("[", "{"));      // 0x5B and 0x7B differ by 32 but are not letters
  EXPECT_FALSE(asciiSameText("Ä", "ä"));      // only A-Z fold
  EXPECT_EQ(asciiLowerCase("Total_Credit [Ä] @Z"), "total_credit [Ä] @z");
  EXPECT_EQ(asciiUpperCase("integer {ä} `a"), "INTEGER {ä} `A");

  // "{PAGES}" survives because the pattern includes the closing brace, and an S stands in that
  // place.
  std::string page = "第{Page}页/共{PAGES}页 {page}{pAgE}";
  asciiReplaceAllIgnoreCase(page, "{page}", "12");
  EXPECT_EQ(page, "第12页/共{PAGES}页 1212");
  std::string keep = "Ä{x}";
  asciiReplaceAllIgnoreCase(keep, "ä{X}", "-");  // only A-Z fold
  EXPECT_EQ(keep, "Ä{x}");
}

// Inner pairs are counted, so the first ")" in "f(a(b)c)d" does not end the result. Without a
// matching end, or when both delimiters are equal, the result is empty. The last argument ignores
// case in the delimiters only; the text between them keeps its own.
TEST(Strings, PairTextFindsTheMatchingDelimiter) {
  EXPECT_EQ(getPairText("f(a(b)c)d", "(", ")", false), "a(b)c");
  EXPECT_EQ(getPairText("x<d>ab</d>y", "<d>", "</d>", false), "ab");
  EXPECT_EQ(getPairText(")(a)", "(", ")", false), "");
  EXPECT_EQ(getPairText("X<D>q</D>", "<d>", "</d>", true), "q");
  EXPECT_EQ(getPairText("X<D>q</D>", "<d>", "</d>", false), "");
  EXPECT_EQ(getPairText("|a|", "|", "|", false), "");
  EXPECT_EQ(getPairText("f(a", "(", ")", false), "");
  EXPECT_EQ(getPairText("「青」", "「", "」", false), "青");
}

// Takes the first item off the text together with its separator, so a loop can eat a list piece by
// piece. Commas inside brackets or quotes do not separate. The item comes back trimmed, while the
// remainder keeps its leading blank. After an unmatched ")" no comma separates any more and the
// whole text is taken.
TEST(Strings, PopTopLevelItem) {
  std::string text = "a, (b, c), d";
  EXPECT_EQ(popTopLevelItem(text, ","), "a");
  EXPECT_EQ(popTopLevelItem(text, ","), "(b, c)");
  EXPECT_EQ(popTopLevelItem(text, ","), "d");
  EXPECT_EQ(text, "");
  EXPECT_EQ(popTopLevelItem(text, ","), "");

  text = "a), b, c";
  EXPECT_EQ(popTopLevelItem(text, ","), "a), b, c");
  EXPECT_EQ(text, "");

  text = "\"x,y\", z";
  EXPECT_EQ(popTopLevelItem(text, ","), "\"x,y\"");
  EXPECT_EQ(text, " z");

  text = "a,,b";
  EXPECT_EQ(popTopLevelItem(text, ",,"), "a,,b");  // a longer separator never matches
}

// There is always one piece more than there are separators: "|a||" has three and gives four, and
// an empty text gives one empty piece.
TEST(Strings, SplitAtCharKeepsEveryPiece) {
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a|b|c", {"a", "b", "c"}},
      {"|a||", {"", "a", "", ""}},
      {"", {""}},
      {"中|文", {"中", "文"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitAtChar(c.text, '|'), c.pieces) << c.text;
}

// An operator at the start or directly behind another operator is a sign and stays with its
// number: in "3--2" the first minus separates and the second belongs to the 2. Brackets and quoted
// texts are not split, and an escaped quote does not end a quoted text. With the last argument
// true each piece keeps the operator that ended it.
TEST(Strings, SplitByOperatorsTellsSignsFromOperators) {
  const Parts ops = {"+", "-", "*", "/"};
  struct Case {
    const char* text;
    Parts parts;
  } cases[] = {
      {"2*-3+4", {"2*", "-3+", "4"}},
      {"3--2", {"3-", "-2"}},
      {"-5*2", {"-5*", "2"}},
      {"(a+b)*c", {"(a+b)*", "c"}},
      {"a+", {"a+"}},
      {"a+(b", {"a+"}},
      {R"("x+\"y"+1)", {R"("x+\"y"+)", "1"}},
      {"( -1)", {"( -1)"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitByOperators(c.text, ops, true), c.parts) << c.text;
  EXPECT_EQ(splitByOperators("2*3+4", ops, false), (Parts{"2", "3", "4"}));
}

// A call is a marker, a name and balanced brackets. Of two markers in a row the nearer one counts,
// so "&&x(1)" gives "&x(1)". What stood before the call, like "x=", appears in neither output.
// When nothing is found, the rest is the full text.
TEST(Strings, ServerFunctionCalls) {
  struct Case {
    const char* text;
    bool found;
    const char* call;
    const char* rest;
  } cases[] = {
      {"x=$f(a(b))+1", true, "$f(a(b))", "+1"},
      {"&&x(1)", true, "&x(1)", ""},
      {"＆g(2)tail", true, "＆g(2)", "tail"},
      {"&\"x\"(1)", false, "", "&\"x\"(1)"},
      {"$()", false, "", "$()"},
      {"$f)(", false, "", "$f)("},
      {"$f(1", false, "", "$f(1"},
      {"plain", false, "", "plain"},
  };
  for (const auto& c : cases) {
    // Preset to show that a failed search empties the call instead of leaving the old one.
    std::string call = "old", rest;
    EXPECT_EQ(getOneServerFunctionText(c.text, true, call, rest), c.found) << c.text;
    EXPECT_EQ(call, c.call) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  // With the flag off, a well-formed call is not reported and the text comes back whole.
  std::string call, rest;
  EXPECT_FALSE(getOneServerFunctionText("$f(1)", false, call, rest));
  EXPECT_EQ(rest, "$f(1)");
}

// isFloatText does not accept the same texts as TextToFloat. It takes "." and blanks around the
// number, which TextToFloat refuses, and it refuses "+1" and "1e5", forms that TextToFloat reads.
// A true answer here is therefore no promise that the conversion succeeds.
TEST(Strings, NumberAndNameTests) {
  for (const char* t : {"1.5", "-0.5", "12", ".", "1.", " 7 "}) EXPECT_TRUE(isFloatText(t)) << t;
  for (const char* t : {"1.2.3", "+1", "1e5", "-", "", "1,5"}) EXPECT_FALSE(isFloatText(t)) << t;
  for (const char* t : {"-12", "007"}) EXPECT_TRUE(isIntText(t)) << t;
  for (const char* t : {"-", "1.0", "", "--1"}) EXPECT_FALSE(isIntText(t)) << t;
  for (const char* t : {"_a1", "a[0]", "Z"}) EXPECT_TRUE(isVarName(t)) << t;
  for (const char* t : {"1a", "", "a-b", "青"}) EXPECT_FALSE(isVarName(t)) << t;
}

// Each structure character has one katakana of its own, for example "|" and ク. Decoding undoes
// encoding only if the text held none of these katakana before.
TEST(Escaping, PlaceholdersRoundTrip) {
  const std::string structure = "&\"/\\<>,;|{}[]():=#";
  EXPECT_EQ(encodeSpecialChars(structure), "ノハバパフブウゥクソゾッツイアミチナ");
  for (const std::string& text : {structure, std::string("a|b=青(1)"), std::string(), std::string("plain ü")})
    EXPECT_EQ(decodeSpecialChars(encodeSpecialChars(text)), text) << text;
  // Katakana that were there before encoding come back as structure characters.
  EXPECT_EQ(decodeSpecialChars(encodeSpecialChars("ク|")), "||");
  // Only the bar is replaced here, by the same placeholder as in the full encoding.
  EXPECT_EQ(encodeVerticalBar("a|b|"), "aクbク");
  EXPECT_EQ(textToFullWidth("|:\",;()[]{}x"), "｜：”，；（）【】｛｝x");
}

TEST(Escaping, EncodingIsProfiledWhileTheMarkerExists) {
  TTempWorkspace ws;
  TFakeClock clock;
  std::filesystem::create_directories(ws.root() + "青禾簿");
  WriteWholeFile(ws.root() + "青禾簿/紧凑M0.enabled", "");
  // Drops sums left by earlier tests, which would otherwise show up in the first line.
  m0ResetForTest();
  std::mutex lock;
  std::vector<std::string> lines;
  SetLogSinkForTest([&](std::string_view text, std::string_view channel, uint8_t) {
    std::lock_guard<std::mutex> g(lock);
    if (channel == "紧凑M0") lines.emplace_back(text);
  });
  encodeSpecialChars("a|b");  // the first report summarises at once
  encodeSpecialChars("a|b");
  encodeSpecialChars("");  // nothing recorded
  clock.Advance(5000);
  // The encoding is over by now; this empty time report only makes the second summary due.
  m0AddTime(1, 0);
  // The sink writes into local variables, so it has to go before the test returns.
  SetLogSinkForTest(nullptr);
  m0ResetForTest();
  std::lock_guard<std::mutex> g(lock);
  // The second line counts both calls. The first call's time triggers a summary that clears the
  // slots, and its count and bytes are added only after that, so they land in the next line: 2 x 3
  // = 6 bytes in and 2 x 5 = 10 out.
  ASSERT_EQ(lines.size(), 2u);
  // Three bytes in and five ("aクb") out per call.
  EXPECT_TRUE(lines[1].ends_with("calls=2 utf8in=6 utf8out=10")) << lines[1];
}

// The upper half must be 0x4D36 and only the lowest three bits may be set below it. Bits 0 and 1
// together give compact and packed, and bit 2 alone gives the peer flag. In an invalid word the
// flags read as false even where a bit is set, as in 0x4D370001.
TEST(NetCap, WordAndFlags) {
  struct Case {
    uint32_t word;
    bool valid, compact, packed, peer;
  } cases[] = {
      {0x4D360003u, true, true, true, false},
      {0x4D360004u, true, false, false, true},
      {0x4D360000u, true, false, false, false},
      {0x4D360008u, false, false, false, false},
      {0u, false, false, false, false},
      {0x4D370001u, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(netCapIsValid(c.word), c.valid) << std::hex << c.word;
    EXPECT_EQ(netCapIsCompact(c.word), c.compact) << std::hex << c.word;
    EXPECT_EQ(netCapIsLz4Packed(c.word), c.packed) << std::hex << c.word;
    EXPECT_EQ(netCapPeerLz4(c.word), c.peer) << std::hex << c.word;
  }
}

// Only objects and arrays count, so a number or null is refused although it is valid JSON. The
// text must be complete, and a blank right after the opening brace is refused too.
TEST(JsonText, RecognisesObjectAndArrayTexts) {
  for (const char* t : {"{}", "[]", "{\"a\":1}", "[1,2]", "[\"x\"]"}) EXPECT_TRUE(isJsonText(t)) << t;
  for (const char* t : {"{ \"a\":1}", "[1,2", "\"s\"", "", "{", "{\"a\":}", "12", "null"})
    EXPECT_FALSE(isJsonText(t)) << t;
}

TEST(JsonText, MemberGetters) {
  const auto obj = nlohmann::ordered_json::parse(
      R"({"name":"n","text":"t","big":"12x","n300":300,"s300":"300","neg":-4,"u":"18446744073709551615",
          "f":2.75,"obj":{"k":[1,2]},"nil":null,"flag":true,"i64":"-9000000000"})");
  const nlohmann::ordered_json* o = &obj;
  EXPECT_EQ(getJsonText(o, "name", "d"), "t");  // "text" first of text, name, title
  EXPECT_EQ(getJsonText(o, "title", "d"), "t");
  EXPECT_EQ(getJsonText(o, "obj", "d"), R"({"k":[1,2]})");
  EXPECT_EQ(getJsonText(o, "n300", "d"), "300");
  // A null member counts as present and gives an empty text; the default is for a missing member
  // or a null object pointer.
  EXPECT_EQ(getJsonText(o, "nil", "d"), "");
  EXPECT_EQ(getJsonText(o, "missing", "d"), "d");
  EXPECT_EQ(getJsonText(nullptr, "name", "d"), "d");

  // A member that is present but unreadable gives 0 here, while getJsonInt64Ex falls back to the
  // default. The Ex form also takes the unsigned range, so 18446744073709551615 arrives as -1, the
  // same 64 bits.
  EXPECT_EQ(getJsonInt64(o, "big", 5), 0);
  EXPECT_EQ(getJsonInt64(o, "missing", 5), 5);
  EXPECT_EQ(getJsonInt64(o, "i64", 5), -9000000000);
  EXPECT_EQ(getJsonInt64Ex(o, "u", 5), -1);
  EXPECT_EQ(getJsonInt64Ex(o, "big", 5), 5);
  // Bytes stop at their limits: 300 becomes 255 and -4 becomes 0.
  EXPECT_EQ(getJsonByte(o, "n300", 1), 255);
  EXPECT_EQ(getJsonByte(o, "s300", 1), 255);
  EXPECT_EQ(getJsonByte(o, "neg", 1), 0);
  EXPECT_EQ(getJsonByte(nullptr, "neg", 1), 1);
  EXPECT_EQ(getJsonInt(o, "f", 1), 2);
  EXPECT_EQ(getJsonInt(o, "flag", 0), 1);
  // Unlike the byte getter this one keeps the low 32 bits: -9000000000 becomes -410065408.
  EXPECT_EQ(getJsonInt(o, "i64", 0), static_cast<int32_t>(static_cast<uint32_t>(-9000000000LL)));
  EXPECT_EQ(getJsonInt(o, "missing", 9), 9);
}

TEST(JsonText, EscapesControlsAsAsked) {
  // A hex escape in C++ runs on for as long as hex digits follow. The letters after \x01 and \x1F
  // must therefore not be a to f, or they would be swallowed into the escape.
  const std::string text = "a\"b\\c\r\nd\re\nf\tg\x01h\x1F\xE4\xB8\xAD/\b\f\x0B";
  const struct {
    TJsonControls controls;
    const char* escaped;
  } cases[] = {
      {jsc_escaped, "a\\\"b\\\\c\\r\\nd\\re\\nf\\u0009g\\u0001h\\u001F\xE4\xB8\xAD/\\u0008\\u000C\\u000B"},
      {jsc_lines_blank, "a\\\"b\\\\c d e f\\u0009g\\u0001h\\u001F\xE4\xB8\xAD/\\u0008\\u000C\\u000B"},
      {jsc_lines_newline, "a\\\"b\\\\c\\nd\\ne\\nf\tg\x01h\x1F\xE4\xB8\xAD/\b\f\x0B"},
      {jsc_all_unicode, "a\\\"b\\\\c\\u000d\\u000ad\\u000de\\u000af\\u0009g\\u0001h\\u001f\xE4\xB8\xAD/\\u0008\\u000c\\u000b"},
      {jsc_packed, "a\\u0022b\\\\c\\u000d\\u000ad\\u000de\\u000af\\u0009g\\u0001h\\u001f\xE4\xB8\xAD/\\u0008\\u000c\\u000b"},
      {jsc_lines_newline_escaped, "a\\\"b\\\\c\\nd\\ne\\nf\\u0009g\\u0001h\\u001F\xE4\xB8\xAD/\\u0008\\u000C\\u000B"},
      {jsc_named_slash, "a\\\"b\\\\c\\r\\nd\\re\\nf\\tg\\u0001h\\u001F\xE4\xB8\xAD\\/\\b\\f\\u000B"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonEscapeText(text, c.controls), c.escaped) << int(c.controls);
  EXPECT_EQ(jsonEscapeText("plain 中文"), "plain 中文");
  EXPECT_EQ(jsonEscapeText("plain 中文", jsc_lines_newline_escaped), "plain 中文");
  EXPECT_EQ(jsonEscapeText("", jsc_all_unicode), "");
  // Nothing a packed row text reads as structure is left: no quote, no "<d>" tag.
  EXPECT_EQ(jsonEscapeText("<d>x</d>|[1]", jsc_packed), "\\u003cd>x\\u003c/d>\\u007c[1]");
  // The "<" is left alone in this mode, so text meant for a packed row needs jsc_packed instead.
  EXPECT_EQ(jsonEscapeText("<d>", jsc_escaped), "<d>");
  EXPECT_EQ(jsonEscapeText("a/b", jsc_escaped), "a/b");
  EXPECT_EQ(jsonEscapeText("a/b", jsc_named_slash), "a\\/b");
}

// The first matching item wins, so "B=2" hides "b=3". The value starts after the first "=" and may
// contain more of them. Empty items are skipped, blanks around an item are trimmed, and percent
// codes are returned undecoded.
TEST(UrlParam, FirstItemByNameIgnoringCase) {
  EXPECT_EQ(getUrlParam("a=1&B=2&b=3", "b"), "2");
  EXPECT_EQ(getUrlParam("a=1&B=2&b=3", "c"), "");
  EXPECT_EQ(getUrlParam("x=1=2", "x"), "1=2");
  EXPECT_EQ(getUrlParam("&& x=%20 &y", "X"), "%20");
  EXPECT_EQ(getUrlParam("a =1", "a"), "");  // a space before "=" belongs to the name
  EXPECT_EQ(getUrlParamInt("n=42&m=x", "n", 7), 42);
  // A value that is not a number gives the default, here 7.
  EXPECT_EQ(getUrlParamInt("n=42&m=x", "m", 7), 7);
  // The byte form limits the number instead of using the default: 999 becomes 255 and -1 becomes
  // 0.
  EXPECT_EQ(getUrlParamByte("n=999", "n", 7), 255);
  EXPECT_EQ(getUrlParamByte("n=-1", "n", 7), 0);
}
