/*
 * Text routines of two kinds: byte-wise ones that search, replace, cut and fold case directly on
 * UTF-8, and scanners that decode the text to code points, walk it and encode the pieces back
 * through toUtf8. popTopLevelItem and splitByOperators share TBracketDepth and a quote flag, so a
 * separator inside brackets or quotes does not cut. Both replace-all functions end in
 * replaceFound, which relies on asciiLowerCase leaving every byte at its position.
 */
#include "runtime/strings.h"

#include "runtime/int_text.h"
#include "runtime/utf.h"

namespace {
std::string toUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) utf8Append(out, c);
  return out;
}

// The result views the same characters as s and must not outlive them.
std::u32string_view trimmed(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  return s.substr(b, e - b);
}

bool matchesAt(std::string_view text, std::size_t p, std::string_view tag, bool ignoreCase) {
  // Needs p <= text.size(); a larger p would wrap the unsigned difference and let the loop read
  // past the end.
  if (text.size() - p < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char a = ignoreCase ? asciiLowerChar(text[p + i]) : text[p + i];
    const char b = ignoreCase ? asciiLowerChar(tag[i]) : tag[i];
    if (a != b) return false;
  }
  return true;
}

// Bracket depths of the expression scanners; they may go below 0.
struct TBracketDepth {
  int paren = 0, square = 0, curly = 0;
  // Tells whether c was a bracket, which popTopLevelItem uses to keep a bracket from ending an
  // item.
  bool count(char32_t c) {
    switch (c) {
      case '(': ++paren; return true;
      case ')': --paren; return true;
      case '[': ++square; return true;
      case ']': --square; return true;
      case '{': ++curly; return true;
      case '}': --curly; return true;
      default: return false;
    }
  }
  // Tests for exactly 0, so after a surplus ")" nothing counts as top level until a "(" makes up
  // for it.
  bool atTop() const { return paren == 0 && square == 0 && curly == 0; }
};

// A separator matches only as a text of exactly this one character.
bool isOneCharText(std::string_view sep, char32_t c) {
  std::size_t pos = 0;
  char32_t cp;
  return utf8Next(sep, pos, cp) && pos == sep.size() && cp == c;
}
}  // namespace

namespace {
// Replaces in text each place where `searched` (as long as text) holds search.
void replaceFound(std::string& text, std::string_view searched, std::string_view search, std::string_view replacement) {
  if (search.empty()) return;
  // Positions found in searched are used to cut text, hence the equal lengths.
  std::size_t p = searched.find(search);
  if (p == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  // Start of the part not yet copied. Searching on from here never rescans a replacement: "aaa"
  // with "aa" to "b" gives "ba".
  std::size_t done = 0;
  for (; p != std::string::npos; p = searched.find(search, done)) {
    out.append(text, done, p - done);
    out += replacement;
    done = p + search.size();
  }
  out.append(text, done);
  // Assigned only after the last find, because replaceAllText passes text itself as searched.
  text = std::move(out);
}
}  // namespace

void replaceAllText(std::string& text, std::string_view search, std::string_view replacement) {
  replaceFound(text, text, search, replacement);
}

void asciiReplaceAllIgnoreCase(std::string& text, std::string_view search, std::string_view replacement) {
  const std::string lower = asciiLowerCase(text);
  replaceFound(text, lower, asciiLowerCase(search), replacement);
}

int32_t countChar(std::string_view text, char32_t ch) {
  int32_t n = 0;
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(text, pos, cp))
    if (cp == ch) ++n;
  return n;
}

std::string replaceTimes(std::string_view text, std::string_view search, std::string_view replacement,
                         int32_t count) {
  std::string out(text);
  if (search.empty()) return out;
  for (int32_t i = 0; i < count; ++i) {
    // Starts from 0 again, so a replacement can be hit too: "a" with "a" to "ab", twice, gives
    // "abb".
    const std::size_t p = out.find(search);
    if (p == std::string::npos) break;
    out.replace(p, search.size(), replacement);
  }
  return out;
}

std::string repeatText(std::string_view text, int32_t count) {
  std::string out;
  // A negative count would turn into a huge size in the cast below.
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) out += text;
  return out;
}

std::string stripQuotes(std::string_view text) {
  const std::u32string t = utf8CodePoints(text);
  // The length test keeps a lone quote from serving as both ends.
  if (t.size() >= 2 && t.front() == t.back() && (t.front() == U'"' || t.front() == U'\u201D'))
    return toUtf8(std::u32string_view(t).substr(1, t.size() - 2));
  return std::string(text);
}

std::string addQuotes(std::string_view text) {
  const std::size_t n = utf8Length(text);
  // The length test comes first, so front and back are not called on an empty text; a lone quote
  // is still enclosed.
  if (n <= 1 || (text.front() != '"' && text.back() != '"')) return '"' + std::string(text) + '"';
  return std::string(text);
}

std::vector<std::string> splitAtChar(std::string_view text, char sep) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string unescapeBackslash(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Stepping over the backslash first makes an escaped backslash plain text, so it does not
    // escape what follows it.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

std::string getPairText(std::string_view text, std::string_view open, std::string_view close, bool ignoreCase) {
  if (text.empty() || open.empty() || close.empty()) return {};
  std::string collected;
  int depth = 0;
  for (std::size_t p = 0; p < text.size(); ++p) {
    // Collecting starts one byte after the start of the first open and runs before the close test,
    // so collected also holds the rest of open and the first byte of close.
    if (depth > 0) collected.push_back(text[p]);
    if (matchesAt(text, p, open, ignoreCase)) {
      ++depth;
    } else if (matchesAt(text, p, close, ignoreCase)) {
      // A close ahead of any open also lands here, with nothing collected, and ends the search
      // with an empty result.
      if (--depth < 1) {
        // For "<d>ab</d>" collected is "d>ab<": drop is 2, and taking off the final byte as well
        // leaves "ab".
        const std::size_t drop = open.size() - 1;
        if (collected.size() <= drop + 1) return {};
        return collected.substr(drop, collected.size() - drop - 1);
      }
    }
  }
  return {};
}

std::string popTopLevelItem(std::string& text, std::string_view separator) {
  if (text.empty()) return {};
  const std::u32string t = utf8CodePoints(text);
  TBracketDepth depth;
  bool quoted = false;
  // Without a top-level separator the whole text is the item.
  std::size_t end = t.size();
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    if (c == U'"') {
      quoted = !quoted;
    } else if (!quoted && !depth.count(c)) {
      if ((isOneCharText(separator, c) || i + 1 == t.size()) && depth.atTop()) {
        end = i + 1;
        break;
      }
    }
  }
  std::u32string_view item = trimmed(std::u32string_view(t).substr(0, end));
  // The cut included the separator, so it comes off here, with any blanks before it.
  if (!item.empty() && isOneCharText(separator, item.back())) item = trimmed(item.substr(0, item.size() - 1));
  // The remainder is not trimmed: "f(a,b), c" returns "f(a,b)" and leaves " c". An item may be
  // empty while text is not, so a loop should test text.
  text = toUtf8(std::u32string_view(t).substr(end));
  return toUtf8(item);
}

std::vector<std::string> splitByOperators(std::string_view text, const std::vector<std::string>& separators,
                                          bool keepSeparator) {
  std::vector<std::string> parts;
  const std::u32string t = utf8CodePoints(text);
  TBracketDepth depth;
  bool quoted = false;
  std::u32string part;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    part.push_back(c);
    // An escaped quote must not end the quoted stretch, so the pair is taken in one step.
    if (quoted && c == U'\\' && i + 1 < t.size()) {
      part.push_back(t[++i]);
      continue;  // still inside the quotes: no split point
    }
    if (c == U'"')
      quoted = !quoted;
    else if (!quoted)
      depth.count(c);
    const bool last = i + 1 == t.size();
    const std::string* sep = nullptr;
    for (const std::string& s : separators)
      if (isOneCharText(s, c)) {
        sep = &s;
        break;
      }
    if (!(sep || last) || !depth.atTop() || quoted) continue;
    // A minus with nothing or an operator before it stays in the part. With "-" as the only
    // separator, "2*-3-4" is cut just before the 4.
    if (c == U'-' && !last) {
      const std::u32string_view before = trimmed(std::u32string_view(part).substr(0, part.size() - 1));
      if (before.empty() || std::u32string_view(U"(*+-/").find(before.back()) != std::u32string_view::npos)
        continue;  // a sign
    }
    if (last) {
      // The last character stays even if it is a separator: "a+" gives "a+" with or without
      // keepSeparator.
      parts.push_back(toUtf8(part));
    } else {
      part.pop_back();
      parts.push_back(toUtf8(part) + (keepSeparator ? *sep : std::string()));
    }
    part.clear();
  }
  return parts;
}

bool getOneServerFunctionText(std::string_view text, bool enabled, std::string& call, std::string& rest) {
  call.clear();
  // Set up front so that each return of false leaves call empty and rest whole; text must
  // therefore not view call.
  rest.assign(text);
  if (!enabled) return false;
  const std::u32string t = utf8CodePoints(text);
  std::size_t start = t.size();
  for (std::size_t i = 0; i < t.size() && start == t.size(); ++i) {
    const char32_t c = t[i];
    if (c == U'$') start = i;
    // An ampersand before one of these four characters starts no call: in "&$f(1)" the call starts
    // at "$".
    if ((c == U'&' || c == U'\uFF06') && i + 1 < t.size() &&
        std::u32string_view(U"$&\"'").find(t[i + 1]) == std::u32string_view::npos)
      start = i;
  }
  int count = 0;
  for (std::size_t j = start; j < t.size(); ++j) {
    if (t[j] == U'(') {
      ++count;
    } else if (t[j] == U')') {
      if (count > 1) {
        --count;
      } else if (count == 1) {
        // Three characters are just a mark and an empty pair, as "$()"; "$f()" has four and
        // passes.
        if (j + 1 - start <= 3) return false;
        call = toUtf8(std::u32string_view(t).substr(start, j + 1 - start));
        // Text before the call goes into neither result: "x$f(1)y" gives "$f(1)" and "y".
        rest = toUtf8(std::u32string_view(t).substr(j + 1));
        return true;
      } else {
        // A ")" before any "(" ends the search; no later start is tried.
        return false;
      }
    }
  }
  return false;
}

namespace {
// Trimmed, one leading "-" dropped; empty when nothing remains.
std::string_view unsignedBody(std::string_view text) {
  text = TrimBlanks(text);
  // No second trim follows, so "- 5" fails the number tests, as does "--5".
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return text;
}
}  // namespace

bool asciiSameText(std::string_view a, std::string_view b) {
  // Equal sizes make the match at 0 cover both texts fully.
  return a.size() == b.size() && matchesAt(a, 0, b, true);
}

std::string asciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLowerChar(c);
  return out;
}

std::string asciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpperChar(c);
  return out;
}

bool isFloatText(std::string_view text) {
  const std::string_view body = unsignedBody(text);
  if (body.empty()) return false;
  int points = 0;
  for (char c : body) {
    if (c == '.')
      ++points;
    else if (c < '0' || c > '9')
      return false;
  }
  return points <= 1;
}

// Tests the form only, not the range: digits too many for an integer type still pass.
bool isIntText(std::string_view text) {
  const std::string_view body = unsignedBody(text);
  if (body.empty()) return false;
  for (char c : body)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isVarName(std::string_view text) {
  if (text.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(text[0])) return false;
  // Square brackets need not pair up: "a]1[" passes.
  for (char c : text.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '[' && c != ']') return false;
  return true;
}
