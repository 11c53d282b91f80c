/*
 * Walks UTF-8 text one code point at a time to find a matching parenthesis, and cuts text at
 * separators without copying it. The parenthesis search steps with at(), jumps over quoted runs
 * where the mode asks for it, and keeps a depth count. Splitting compares bytes alone, and its
 * pieces are views into the input, so that text must outlive them.
 */
#include "report/formula/text_walk.h"

#include "runtime/utf.h"

namespace reportwalk {

char32_t at(std::string_view s, std::size_t pos, std::size_t& next) {
  next = pos;
  char32_t cp = 0;
  if (!utf8Next(s, next, cp)) return 0;
  return cp;
}

std::size_t after(std::string_view s, std::size_t pos) {
  std::size_t next;
  at(s, pos, next);
  return next;
}

bool isQuote(char32_t ch) { return ch == U'"' || ch == U'\'' || ch == U'\u201C' || ch == U'\u201D'; }

namespace {
// The offset after the quoted run that opens at pos, or npos when it never closes.
std::size_t skipQuoted(std::string_view s, std::size_t pos, char32_t quote) {
  char32_t prev = 0;
  std::size_t next;
  // Starts past the opening quote, which would otherwise end the run at once.
  for (std::size_t p = after(s, pos); p < s.size(); p = next) {
    const char32_t c = at(s, p, next);
    if (c == quote && prev != U'\\') return next;
    prev = c;
  }
  return npos;
}
}  // namespace

std::size_t matchParen(std::string_view s, std::size_t open, TParens mode) {
  std::size_t next;
  const char32_t first = at(s, open, next);
  const bool wideCall = first == U'\uFF08';
  // The parenthesis at open is already counted here and is stepped over whatever its kind. In
  // "(a(b)c)" the depth goes to 2 at offset 2, back to 1 at 4 and to 0 at 6, which is returned.
  int depth = 1;
  for (std::size_t p = next; p < s.size(); p = next) {
    const char32_t c = at(s, p, next);
    const bool skipQuotes = mode == TParens::Both || mode == TParens::SameKind;
    if (skipQuotes && isQuote(c)) {
      // Resumes after the closing quote, so a ")" inside the quotes leaves the depth alone.
      next = skipQuoted(s, p, c);
      if (next == npos) return npos;
      continue;
    }
    bool opens = false, closes = false;
    switch (mode) {
      case TParens::Both:
        opens = c == U'(' || c == U'\uFF08';
        closes = c == U')' || c == U'\uFF09';
        break;
      case TParens::SameKind:
        opens = c == (wideCall ? U'\uFF08' : U'(');
        closes = c == (wideCall ? U'\uFF09' : U')');
        break;
      case TParens::AsciiOnly:
        opens = c == U'(';
        closes = c == U')';
        break;
      case TParens::WideOnly:
        opens = c == U'\uFF08';
        closes = c == U'\uFF09';
        break;
    }
    if (opens) ++depth;
    if (closes && --depth == 0) return p;
  }
  return npos;
}

// The separator must not be empty, since the search moves on by its size.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t hit = s.find(sep, from);
    if (hit == npos) break;
    out.push_back(s.substr(from, hit - from));
    from = hit + sep.size();
  }
  out.push_back(s.substr(from));
  return out;
}

std::vector<std::string_view> split2(std::string_view s, std::string_view sepA, std::string_view sepB) {
  std::vector<std::string_view> out;
  // Each separator's next occurrence is looked for again only once it is passed.
  std::size_t from = 0, a = s.find(sepA), b = s.find(sepB);
  for (;;) {
    if (a != npos && a < from) a = s.find(sepA, from);
    if (b != npos && b < from) b = s.find(sepB, from);
    // npos is the largest offset, so a separator with no further occurrence loses to one that has
    // some. "a,b;c" at "," and ";" is cut at 1, then at 3.
    const std::size_t hit = a < b ? a : b;
    if (hit == npos) break;
    out.push_back(s.substr(from, hit - from));
    from = hit + (hit == a ? sepA.size() : sepB.size());
  }
  out.push_back(s.substr(from));
  return out;
}

bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != npos; }

}  // namespace reportwalk
