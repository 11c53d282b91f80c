/*
 * Classifies cell text by a chain of tests: leading character, report function call, spreadsheet
 * call or cell reference, plain number, and last an arithmetic expression. The first test that
 * settles the matter ends the chain. The reference tests decode the text into code points before
 * looking at neighbours by 1-based position, with the text's ends counting as delimiters.
 */
#include "report/formula/cell_formula.h"

#include <string>

#include "report/formula/formula_scan.h"
#include "report/formula/report_functions.h"
#include "runtime/int_text.h"
#include "runtime/utf.h"
#include "xlsx/math_expr.h"

namespace {
bool isDelimiter(char32_t c) {
  switch (c) {
    case U' ':
    case U'(':
    case U')':
    case U'*':
    case U'+':
    case U',':
    case U'-':
    case U'/':
    case U':':
    case U';':
    case U'=':
      return true;
    default:
      return false;
  }
}
bool isLetter(char32_t c) { return c >= 65 && c <= 122; }
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// s[i] with i counted from 1.
struct TChars {
  std::u32string s;
  int32_t n() const { return static_cast<int32_t>(s.size()); }
  // No range check: callers keep i within 1 to n() or go through boundary, which accepts positions
  // outside the text.
  char32_t operator[](int32_t i) const { return s[std::size_t(i - 1)]; }
  bool boundary(int32_t i) const { return i < 1 || i > n() || isDelimiter((*this)[i]); }
};

bool referenceAt(const TChars& s, int32_t i) {
  const int32_t n = s.n();
  const char32_t c = s[i];
  if (isLetter(c)) {
    int32_t digitsFrom = 0;
    if (i + 1 <= n && isDigit(s[i + 1]))
      digitsFrom = i + 1;
    else if (i + 2 <= n && isLetter(s[i + 1]) && isDigit(s[i + 2]))
      digitsFrom = i + 2;
    if (digitsFrom > 0) {
      int32_t j = digitsFrom;
      while (j + 1 <= n && isDigit(s[j + 1])) ++j;
      // At most two letters may stand before the digits. "ABC12" fails: from B the digits are
      // found, but the A in front is no delimiter.
      if (s.boundary(i - 1) && s.boundary(j + 1)) return true;
    }
    if (i + 2 <= n && s[i + 1] == U':' && s[i + 2] == c && s.boundary(i - 1) && s.boundary(i + 3)) return true;
    if (i + 4 <= n && isLetter(s[i + 1]) && s[i + 2] == U':' && s[i + 3] == c && s[i + 4] == s[i + 1] &&
        s.boundary(i - 1) && s.boundary(i + 5))
      return true;
  }
  return isDigit(c) && i + 1 <= n && s[i + 1] == U':' && s.boundary(i - 1);
}
}  // namespace

bool isReferenceBoundary(std::string_view text, int32_t position) {
  return TChars{utf8CodePoints(text)}.boundary(position);
}

bool hasCallOrCellReference(std::string_view text) {
  const TChars s{utf8CodePoints(text)};
  // Only the first "(" is looked at.
  const std::size_t paren = s.s.find(U'(');
  if (paren != std::u32string::npos) {
    int32_t q = static_cast<int32_t>(paren) + 1;
    while (q - 1 >= 1 && isLetter(s[q - 1])) --q;
    // In "=SUM(A1)" q moves from 5 back to 2 and finds "=" in front. In "(1+2)" it does not move,
    // so the parenthesis only groups and the reference search goes on.
    if (q < static_cast<int32_t>(paren) + 1 && (q == 1 || isDelimiter(s[q - 1]))) return true;
  }
  for (int32_t i = 1; i <= s.n(); ++i)
    if (referenceAt(s, i)) return true;
  return false;
}

bool isPlainNumberText(std::string_view text) {
  int32_t digits = 0, points = 0, position = 0;
  std::size_t pos = 0;
  char32_t c;
  while (utf8Next(text, pos, c)) {
    ++position;
    if (isDigit(c))
      ++digits;
    else if (c == U'.')
      ++points;
    else if (c == U'-' && position == 1)
      continue;
    else if (c != U',')
      return false;
  }
  return digits > 0 && points <= 1;
}

bool cellTextIsFormula(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return false;
  std::size_t pos = 0;
  char32_t first = 0;
  utf8Next(t, pos, first);
  if (first == U'=' || IsFunctionPrefix(first) || HasFunctionCall(t) || hasCallOrCellReference(t)) return true;
  // Must come before IsMathExpr so that a signed or grouped number such as "-1,234.5" is settled
  // as a value here.
  if (isPlainNumberText(t)) return false;
  return VEKXlsx::IsMathExpr(t);
}
