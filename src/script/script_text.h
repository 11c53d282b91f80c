#pragma once
// Character-level routines of the interpreter. Positions count bytes from 1 and 0 means
// "not found": every delimiter is ASCII, so byte positions never split a character.
// Quoted runs open with a double quote or a backquote (a single quote is ordinary), a
// backslash skips the character after it, and the run ends at the opening character.
// "Top level" means outside quoted runs with all three bracket depths at 0.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

bool jsMatchAt(std::string_view text, std::string_view sub, size_t pos);
bool jsIsQuoteChar(char c);
// Escapes \" \' \/ \\ \n \r \t \uXXXX (a surrogate pair is one character, a lone
// surrogate U+FFFD); any other escaped character loses its backslash.
std::string jsUnescapeString(std::string_view text);
size_t jsMatchBracket(std::string_view text, size_t pos, char open, char close);
// Index of the ')' closing the '(' at index open, nesting counted and quotes not considered;
// npos when it never closes. Unlike the routines above, indexes count from 0.
size_t jsMatchParenPlain(std::string_view text, size_t open);
// Bracket depths of a left-to-right scan (quoted runs are the caller's to skip); a closing
// bracket never takes its depth below 0.
struct TJsBracketDepth {
  int paren = 0, square = 0, brace = 0;
  void step(char c);
  bool topLevel() const { return paren == 0 && square == 0 && brace == 0; }
};
size_t jsFindTopLevel(std::string_view delim, std::string_view text, size_t start);
// jsFindTopLevel from position 1 for several delimiters in one pass: positions[k] (same
// count as delims) receives what jsFindTopLevel(delims[k], text, 1) gives.
void jsFindTopLevelEach(std::string_view text, std::span<const std::string_view> delims, std::span<size_t> positions);
std::vector<std::string> jsSplitTopLevel(std::string_view text, std::string_view delim);
std::string jsReplaceTopLevel(std::string_view text, std::string_view find, std::string_view replacement);
int32_t jsBraceSpan(std::string_view text, size_t& firstBrace);
std::string jsParenContent(std::string_view text);
bool jsIsCallParen(std::string_view text, size_t pos);
// The first call (a name of two or more identifier characters and its parenthesised
// arguments); quoted text is not skipped. A whole string literal holds no call.
bool jsFindFirstCall(std::string_view text, std::string& callText, std::string& before, std::string& after);
bool jsParseLiteral(std::string_view text, std::string& value);
std::string jsUnquote(std::string_view text);
// What stripQuotes gives for text, as a part of text, where it is one: text itself, or its
// inside when a quote pair comes off and the inside is valid UTF-8 (which stripQuotes would
// re-encode). False when only stripQuotes can say. `inQuotes`: text stands for itself in
// double quotes, which come off.
bool jsStripQuotesView(std::string_view text, std::string_view& out, bool inQuotes = false);
// stripQuotes(text), decoding and re-encoding only where the view above cannot answer.
std::string jsStripQuotes(std::string_view text);
// The order of utf8ToUtf16(a) against utf8ToUtf16(b) (<0, 0, >0), without converting more
// than the common start.
int jsCompareUtf16(std::string_view a, std::string_view b);
double jsToFloat(std::string_view text);
bool jsIsTrue(std::string_view text);
std::string jsArgStr(const std::vector<std::string>& args, int32_t index, std::string_view def);
int32_t jsArgInt(const std::vector<std::string>& args, int32_t index, int32_t def);

bool jsIsIdentChar(char c);
