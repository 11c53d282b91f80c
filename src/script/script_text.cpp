/*
 * Scans, splits and converts script text for the interpreter. The structural searches walk bytes
 * from left to right, jump over quoted runs with skipRun and count brackets, and the splitting,
 * replacing and parenthesis routines are built on those searches. The remaining routines turn
 * literal text into values: they undo escapes, take quotes off, compare in UTF-16 order and read
 * numbers, truth values and arguments. Nothing here keeps state between calls, but views handed
 * out point into the caller's text and live no longer than it does.
 */
#include "script/script_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/script_util.h"

bool jsIsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool jsMatchAt(std::string_view text, std::string_view sub, size_t pos) {
  // Rejecting an empty sub matters to the scans below: an empty delimiter would otherwise match
  // everywhere.
  if (pos < 1 || sub.empty() || pos - 1 + sub.size() > text.size()) return false;
  return text.compare(pos - 1, sub.size(), sub) == 0;
}

bool jsIsQuoteChar(char c) { return c == '"' || c == '`'; }

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readHex4(std::string_view text, size_t at, uint32_t& out) {
  // On failure out may hold a partial number, so it counts only when the result is true.
  if (at + 4 > text.size()) return false;
  out = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int h = hexValue(text[at + k]);
    if (h < 0) return false;
    out = out * 16 + static_cast<uint32_t>(h);
  }
  return true;
}

// Index just past the quoted run opening at i (0-based), or text.size() when unclosed.
size_t skipRun(std::string_view text, size_t i) {
  const char q = text[i];
  for (size_t k = i + 1; k < text.size(); ++k) {
    // The character after a backslash is stepped over unseen, so an escaped quote does not end the
    // run. An unclosed run swallows the rest of the text, which ends the caller's scan.
    if (text[k] == '\\') {
      ++k;
    } else if (text[k] == q) {
      return k + 1;
    }
  }
  return text.size();
}
}  // namespace

std::string jsUnescapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        uint32_t cp;
        if (!readHex4(text, i + 1, cp)) {
          out.push_back('u');
          break;
        }
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t lo;
          if (i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u' && readHex4(text, i + 3, lo) &&
              lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        utf8Append(out, static_cast<char32_t>(cp));
        break;
      }
      default: out.push_back(e);  // \" \' \/ \\ and anything else: the character itself
    }
  }
  return out;
}

// open must stand on a '('; otherwise the count starts one short and the wrong ')' or none is
// reported.
size_t jsMatchParenPlain(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

size_t jsMatchBracket(std::string_view text, size_t pos, char open, char close) {
  // Equal open and close characters are refused because nesting could not be told apart. Since pos
  // counts from 1, index pos is already the character after the opener. Only this one pair is
  // counted: "(a(b))" from position 1 gives 6.
  if (pos < 1 || pos > text.size() || text[pos - 1] != open || open == close) return 0;
  int depth = 1;
  for (size_t i = pos; i < text.size();) {
    const char c = text[i];
    if (jsIsQuoteChar(c)) {
      i = skipRun(text, i);
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
  return 0;
}

void TJsBracketDepth::step(char c) {
  switch (c) {
    case '(': ++paren; break;
    // Ignoring a stray closing bracket keeps later delimiters findable: in "a),b" the comma is
    // still at top level.
    case ')': if (paren > 0) --paren; break;
    case '[': ++square; break;
    case ']': if (square > 0) --square; break;
    case '{': ++brace; break;
    case '}': if (brace > 0) --brace; break;
    default: break;
  }
}

size_t jsFindTopLevel(std::string_view delim, std::string_view text, size_t start) {
  if (delim.empty() || text.empty() || start < 1 || start > text.size()) return 0;
  // Depth starts at 0 wherever start lies, so the caller must begin at a point that is itself
  // outside brackets and quoted runs.
  TJsBracketDepth depth;
  for (size_t i = start - 1; i < text.size();) {
    const char c = text[i];
    if (jsIsQuoteChar(c)) {
      i = skipRun(text, i);
      continue;
    }
    // Tested before the character is counted, so an opening bracket can itself be the delimiter:
    // "(" in "f(x)" is found at 2.
    if (depth.topLevel() && jsMatchAt(text, delim, i + 1)) return i + 1;
    depth.step(c);
    ++i;
  }
  return 0;
}

void jsFindTopLevelEach(std::string_view text, std::span<const std::string_view> delims, std::span<size_t> positions) {
  // Counts the non-empty delimiters still unfound, so the scan stops as soon as the last one turns
  // up. Empty ones keep position 0.
  size_t missing = 0;
  for (size_t k = 0; k < delims.size(); ++k) {
    positions[k] = 0;
    if (!delims[k].empty()) ++missing;
  }
  TJsBracketDepth depth;
  for (size_t i = 0; i < text.size() && missing > 0;) {
    const char c = text[i];
    if (jsIsQuoteChar(c)) {
      i = skipRun(text, i);
      continue;
    }
    if (depth.topLevel())
      for (size_t k = 0; k < delims.size(); ++k)
        if (positions[k] == 0 && jsMatchAt(text, delims[k], i + 1)) {
          // Each delimiter is matched independently, so overlapping ones can share a position: in
          // "a==b" both "=" and "==" give 2.
          positions[k] = i + 1;
          --missing;
        }
    depth.step(c);
    ++i;
  }
}

std::vector<std::string> jsSplitTopLevel(std::string_view text, std::string_view delim) {
  std::vector<std::string> out;
  if (delim.empty()) {
    out.emplace_back(text);
    return out;
  }
  size_t from = 1;
  size_t pieceStart = 0;
  while (from <= text.size()) {
    // "a,(b,c),d" split at "," gives a, (b,c) and d. The last piece is always added, so a trailing
    // delimiter yields an empty piece and an empty text yields one empty piece.
    const size_t hit = jsFindTopLevel(delim, text, from);
    if (hit == 0) break;
    out.emplace_back(text.substr(pieceStart, hit - 1 - pieceStart));
    pieceStart = hit - 1 + delim.size();
    from = pieceStart + 1;
  }
  out.emplace_back(text.substr(std::min(pieceStart, text.size())));
  return out;
}

std::string jsReplaceTopLevel(std::string_view textIn, std::string_view find, std::string_view replacement) {
  std::string text(textIn);
  size_t from = 1;
  while (from <= text.size()) {
    const size_t hit = jsFindTopLevel(find, text, from);
    if (hit == 0) break;
    text = text.substr(0, hit - 1) + std::string(replacement) + text.substr(hit - 1 + find.size());
    // Resumes behind the inserted text, so a replacement that contains find is not replaced again:
    // "=" to "==" turns "a=b" into "a==b" and goes on at 4. An empty find never hits and leaves
    // the text unchanged.
    from = hit + replacement.size();
  }
  return text;
}

// Returns opening minus closing braces, which may be negative: "}" gives -1, while "} else {"
// gives 0 with firstBrace 8. firstBrace stays 0 when no brace opens.
int32_t jsBraceSpan(std::string_view text, size_t& firstBrace) {
  firstBrace = 0;
  int32_t n = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (jsIsQuoteChar(c)) {
      i = skipRun(text, i);
      continue;
    }
    if (c == '{') {
      if (firstBrace == 0) firstBrace = i + 1;
      ++n;
    } else if (c == '}') {
      --n;
    }
    ++i;
  }
  return n;
}

std::string jsParenContent(std::string_view text) {
  const size_t open = jsFindTopLevel("(", text, 1);
  if (open == 0) return {};
  const size_t close = jsMatchBracket(text, open, '(', ')');
  if (close == 0) return {};
  // open counts from 1, so as an index it is already the first character inside: "if (a(b)) x" has
  // open 4 and close 9 and gives "a(b)".
  return std::string(text.substr(open, close - open - 1));
}

bool jsIsCallParen(std::string_view text, size_t pos) {
  if (pos < 1 || pos > text.size() || text[pos - 1] != '(') return false;
  // Steps back over blanks and control bytes. The unsigned cast keeps UTF-8 bytes from looking
  // negative and being skipped. Only the character found decides: "f (x)" and "a[0](x)" pass, and
  // so does a keyword, as in "if (x)".
  size_t i = pos - 1;
  while (i > 0 && static_cast<unsigned char>(text[i - 1]) < 33) --i;
  if (i == 0) return false;
  const char c = text[i - 1];
  return jsIsIdentChar(c) || c == ']';
}

bool jsFindFirstCall(std::string_view text, std::string& callText, std::string& before, std::string& after) {
  callText.clear();
  before.clear();
  after.clear();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return false;
  for (size_t p = 0; p < text.size(); ++p) {
    if (text[p] != '(') continue;
    size_t s = p;
    while (s > 0 && jsIsIdentChar(text[s - 1])) --s;
    // A bare group or a one-character name is passed over, but its inside is still searched:
    // "f(ab(1))" gives the call "ab(1)", before "f(" and after ")".
    if (p - s < 2) continue;
    // Quotes not considered, as the pair-text routine does.
    const size_t close = jsMatchParenPlain(text, p);
    before = std::string(text.substr(0, s));
    // A call that never closes is reported with empty arguments and nothing after it: "ab(1" gives
    // "ab()".
    if (close == std::string_view::npos) {
      callText = std::string(text.substr(s, p - s)) + "()";
      return true;
    }
    callText = std::string(text.substr(s, close + 1 - s));
    after = std::string(text.substr(close + 1));
    return true;
  }
  return false;
}

bool jsParseLiteral(std::string_view textIn, std::string& value) {
  value.clear();
  const std::string_view t = TrimBlanks(textIn);
  // An empty literal returns true with an empty value, so the result, not the value, tells whether
  // text was a literal. A number is handed back as its trimmed text.
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '`' && t.back() == '`'))) {
    value = jsUnescapeString(t.substr(1, t.size() - 2));
    return true;
  }
  if (isFloatText(t)) {
    value = std::string(t);
    return true;
  }
  return false;
}

std::string jsUnquote(std::string_view text) {
  // The size check keeps a lone quote from serving as both ends. Blanks around the text and
  // escapes inside it are left alone, unlike in jsParseLiteral.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

namespace {
constexpr std::string_view kRightQuote = "\xE2\x80\x9D";  // U+201D, which stripQuotes takes off as well

bool validUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Texts are mostly ASCII and may be large: eight bytes at a time while they are.
    uint64_t word = 0;
    if (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // The mask picks the top bit of each of the eight bytes; all clear means all ASCII. The
      // memcpy makes the read valid at any alignment.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t at = pos;
    char32_t cp = 0;
    utf8Next(text, pos, cp);
    if (pos == at + 1) return false;  // the decoder steps one byte only over a bad one
  }
  return true;
}

// A byte that starts a code point never continues one: a quote's bytes at either end of a
// text are that quote whatever stands next to them.
size_t quoteBytesAt(std::string_view text, size_t at) {
  // at may equal text.size() but not exceed it, or substr throws. The result is the mark's length
  // in bytes: 1, 3 or 0 for none.
  if (at < text.size() && text[at] == '"') return 1;
  return text.substr(at).starts_with(kRightQuote) ? kRightQuote.size() : 0;
}

// One UTF-16 code unit after another; a code point beyond the BMP gives its two halves.
struct TUtf16Units {
  std::string_view s;
  size_t pos = 0;
  char16_t low = 0;  // the second half still to come
  bool next(char16_t& unit) {
    // Zero can stand for "none pending" because a low half is at least 0xDC00. For U+1F600 the
    // remainder 0xF600 gives 0xD83D now and 0xDE00 on the next call.
    if (low != 0) {
      unit = low;
      low = 0;
      return true;
    }
    char32_t cp = 0;
    if (!utf8Next(s, pos, cp)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit = static_cast<char16_t>(0xD800 + (cp >> 10));
      low = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      unit = static_cast<char16_t>(cp);
    }
    return true;
  }
};
}  // namespace

bool jsStripQuotesView(std::string_view text, std::string_view& out, bool inQuotes) {
  out = text;
  // The quotes are not part of text here, so only its validity is in question. On false, out still
  // holds the whole text and must not be used as the answer.
  if (inQuotes) return validUtf8(text);
  const size_t lead = quoteBytesAt(text, 0);
  // Both ends must carry the same mark, and the length check stops one mark counting twice. Text
  // without such a pair is returned as it stands, with no check of its encoding.
  if (lead == 0 || text.size() < 2 * lead || !text.ends_with(text.substr(0, lead))) return true;
  const std::string_view inner = text.substr(lead, text.size() - 2 * lead);
  if (!validUtf8(inner)) return false;
  out = inner;
  return true;
}

std::string jsStripQuotes(std::string_view text) {
  std::string_view v;
  return jsStripQuotesView(text, v) ? std::string(v) : stripQuotes(text);
}

int jsCompareUtf16(std::string_view a, std::string_view b) {
  // Equal bytes are equal units: only the rest from the first differing code point is read.
  size_t same = 0;
  const size_t n = std::min(a.size(), b.size());
  while (same < n && a[same] == b[same]) ++same;
  // Back to just after an ASCII byte: both decodings pass there, and no code point is cut.
  while (same > 0 && static_cast<unsigned char>(a[same - 1]) >= 0x80) --same;
  // Units are compared because byte order differs beyond the BMP: U+FFFD sorts after U+1F600,
  // whose first unit is 0xD83D, although its UTF-8 bytes sort before.
  TUtf16Units x{a.substr(same)}, y{b.substr(same)};
  for (;;) {
    char16_t u = 0, v = 0;
    const bool hasU = x.next(u), hasV = y.next(v);
    // When one side runs out first it is the lesser: "ab" against "abc" gives -1.
    if (!hasU || !hasV) return hasU ? 1 : hasV ? -1 : 0;
    if (u != v) return u < v ? -1 : 1;
  }
}

double jsToFloat(std::string_view text) {
  double v = 0;
  // Unreadable text gives 0, so the result cannot tell it from a real zero.
  return TextToFloat(TrimBlanks(text), v) ? v : 0;
}

bool jsIsTrue(std::string_view textIn) {
  const std::string_view t = TrimBlanks(textIn);
  if (t.empty() || t == "0") return false;
  const std::string lower = asciiLowerCase(t);
  if (lower == "false" || lower == "undefined" || lower == "null") return false;
  double v = 0;
  // Catches the other spellings of zero, such as "0.0"; text that is not a number stays true.
  if (TextToFloat(t, v) && v == 0) return false;
  return true;
}

std::string jsArgStr(const std::vector<std::string>& args, int32_t index, std::string_view def) {
  std::string r;
  // A negative or too large index and an empty argument all give def. An argument of just two
  // quotes is not empty here, so it yields an empty string instead of def.
  if (index >= 0 && static_cast<size_t>(index) < args.size() && !args[static_cast<size_t>(index)].empty())
    r = args[static_cast<size_t>(index)];
  else
    r = std::string(def);
  if (r.size() >= 2 && r.front() == '"' && r.back() == '"') r = r.substr(1, r.size() - 2);
  return r;
}

int32_t jsArgInt(const std::vector<std::string>& args, int32_t index, int32_t def) {
  // def goes in as text for a missing argument and again as the fallback for one that is not an
  // integer.
  return TextToInt32Def(jsArgStr(args, index, std::to_string(def)), def);
}
