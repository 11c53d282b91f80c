/*
 * Evaluates an arithmetic text in three stages: the text becomes tokens, the tokens are reordered
 * into postfix form with an operator stack, and the postfix list is run on a stack of doubles.
 * Each stage returns an error text, empty on success, and the next stage runs only after success.
 * IsMathExpr stops after the second stage, so it accepts "1/0" although evaluating it fails.
 */
#include "xlsx/math_expr.h"

#include <cmath>

#include "runtime/number_text.h"

namespace VEKXlsx {
namespace {
const char* const kEmpty = "表达式为空";
const char* const kSyntax = "表达式语法错误";
const char* const kNotMath = "非数学表达式";
const char* const kBrackets = "括号不匹配";
const char* const kCalc = "表达式计算错误";
const char* const kDivZero = "除数不能为零";

// The order of the numbers carries meaning: 1 to 7 are operators, those from kPercent up take one
// operand, and from 8 on each closing bracket is its opening one plus 1.
constexpr TokenKind kNumber = 0, kAdd = 1, kSub = 2, kMul = 3, kDiv = 4, kPercent = 5, kNeg = 6,
                    kPos = 7, kFirstBracket = 8;

bool isOpening(TokenKind k) { return k == 8 || k == 10 || k == 12; }
bool isClosing(TokenKind k) { return k == 9 || k == 11 || k == 13; }
bool mathExprIsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool mathExprIsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && mathExprIsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && mathExprIsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The longest run of digits and points, then an optional exponent with at least one digit.
// Returns the end of the number, or npos for an "e" without a digit.
std::size_t scanNumber(std::string_view s, std::size_t i) {
  while (i < s.size() && (mathExprIsDigit(s[i]) || s[i] == '.')) ++i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // An "e" must have digits after it, so "2e" and "2e+" make the whole expression a syntax
    // error.
    if (j >= s.size() || !mathExprIsDigit(s[j])) return std::string_view::npos;
    while (j < s.size() && mathExprIsDigit(s[j])) ++j;
    i = j;
  }
  return i;
}
}  // namespace

int32_t OperatorPrecedence(TokenKind kind) {
  switch (kind) {
    case kAdd: case kSub: return 1;
    case kMul: case kDiv: return 2;
    // Signs bind tighter than "*" and "/" but looser than "%", so "-5%" is the negative of 5%.
    case kNeg: case kPos: return 3;
    case kPercent: return 4;
    default: return 0;
  }
}

std::string TokenizeMathExpr(std::string_view AText, std::vector<TToken>& tokens) {
  tokens.clear();
  std::string_view s = trim(AText);
  if (s.empty()) return kEmpty;
  if (s.front() == '=') {
    s = trim(s.substr(1));
    if (s.empty()) return kEmpty;
  }
  // True where a number, a sign or an opening bracket may come next. It tells a sign from an
  // operator: "2--3" gives a subtraction followed by a negation, hence 5.
  bool expectOperand = true;
  tokens.reserve(s.size() / 2 + 1);
  auto add = [&](TokenKind k, double v = 0) { tokens.push_back(TToken{k, v}); };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (mathExprIsBlank(c)) {
      ++i;
      continue;
    }
    if (mathExprIsDigit(c) || c == '.') {
      if (!expectOperand) return kSyntax;
      const std::size_t end = scanNumber(s, i);
      double v = 0;
      // The scanned run may hold several points; whether it is a number is left to the conversion.
      if (end == std::string_view::npos || !TextToFloat(s.substr(i, end - i), v)) return kSyntax;
      add(kNumber, v);
      expectOperand = false;
      i = end;
      continue;
    }
    switch (c) {
      case '+': case '-':
        if (expectOperand) {
          add(c == '-' ? kNeg : kPos);
        } else {
          add(c == '-' ? kSub : kAdd);
          expectOperand = true;
        }
        break;
      case '*': case '/':
        if (expectOperand) return kSyntax;
        add(c == '*' ? kMul : kDiv);
        expectOperand = true;
        break;
      case '%': {
        const TokenKind prev = tokens.empty() ? kAdd : tokens.back().Kind;
        // A percent sign follows a finished operand and leaves expectOperand false. So "50%%" is
        // accepted as 0.005, while "50%3" fails at the 3.
        if (expectOperand || !(prev == kNumber || prev == kPercent || isClosing(prev))) return kSyntax;
        add(kPercent);
        break;
      }
      case '(': case '[': case '{':
        // Multiplication is not implied: "2(3)" is a syntax error.
        if (!expectOperand) return kSyntax;
        add(c == '(' ? 8 : c == '[' ? 10 : 12);
        break;
      case ')': case ']': case '}':
        // An empty pair such as "()" fails here, as does a bracket right after an operator.
        if (expectOperand) return kSyntax;
        add(c == ')' ? 9 : c == ']' ? 11 : 13);
        break;
      default: return kNotMath;
    }
    ++i;
  }
  if (expectOperand || tokens.empty()) return kSyntax;
  return {};
}

std::string MathTokensToRPN(const std::vector<TToken>& tokens, std::vector<TToken>& rpn) {
  rpn.clear();
  rpn.reserve(tokens.size());
  std::vector<TToken> stack;
  for (const TToken& t : tokens) {
    if (t.Kind == kNumber) {
      rpn.push_back(t);
    } else if (t.Kind >= kAdd && t.Kind <= kPos) {
      const int32_t p = OperatorPrecedence(t.Kind);
      // Percent and the signs leave equal operators on the stack, so in "--3" the inner sign is
      // applied first.
      const bool rightAssoc = t.Kind >= kPercent;
      while (!stack.empty() && !isOpening(stack.back().Kind)) {
        const int32_t top = OperatorPrecedence(stack.back().Kind);
        // Left-associative operators first release those of equal or higher precedence: "8-3-2"
        // becomes 8 3 - 2 -, which is 3 and not 7.
        if (rightAssoc ? top <= p : top < p) break;
        rpn.push_back(stack.back());
        stack.pop_back();
      }
      stack.push_back(t);
    } else if (isOpening(t.Kind)) {
      stack.push_back(t);
    } else if (isClosing(t.Kind)) {
      while (!stack.empty() && !isOpening(stack.back().Kind)) {
        rpn.push_back(stack.back());
        stack.pop_back();
      }
      // The kinds must pair up, so "(1]" is a bracket error just like a ")" without an opening
      // one.
      if (stack.empty() || stack.back().Kind != t.Kind - 1) return kBrackets;
      stack.pop_back();
    } else {
      return kSyntax;
    }
  }
  while (!stack.empty()) {
    // An opening bracket still on the stack was never closed, as in "(1+2".
    if (stack.back().Kind >= kFirstBracket) return kBrackets;
    rpn.push_back(stack.back());
    stack.pop_back();
  }
  if (rpn.empty()) return kSyntax;
  return {};
}

std::string EvaluateRPN(const std::vector<TToken>& rpn, double& value) {
  value = 0;
  std::vector<double> stack;
  for (const TToken& t : rpn) {
    switch (t.Kind) {
      case kNumber: stack.push_back(t.Value); break;
      case kAdd: case kSub: case kMul: case kDiv: {
        if (stack.size() < 2) return kCalc;
        const double r = stack.back();
        stack.pop_back();
        // The left operand is overwritten in place, so two values become one without another push.
        double& l = stack.back();
        // Divisors this close to zero count as zero, which also catches rounding remains of a
        // difference.
        if (t.Kind == kDiv && std::fabs(r) < 1e-15) return kDivZero;
        l = t.Kind == kAdd ? l + r : t.Kind == kSub ? l - r : t.Kind == kMul ? l * r : l / r;
        break;
      }
      case kPercent: case kNeg: case kPos:
        if (stack.empty()) return kCalc;
        if (t.Kind == kPercent) stack.back() /= 100;
        if (t.Kind == kNeg) stack.back() = -stack.back();
        break;
      default: return kSyntax;  // a bracket, or a kind that is no token
    }
  }
  // Exactly one finite value must be left; an overflow to infinity is reported as an error, and
  // value then stays 0.
  if (stack.size() != 1 || !std::isfinite(stack.back())) return kCalc;
  value = stack.back();
  return {};
}

std::string EvaluateMathExpr(std::string_view AText, double& value) {
  value = 0;
  std::vector<TToken> tokens, rpn;
  std::string err = TokenizeMathExpr(AText, tokens);
  if (err.empty()) err = MathTokensToRPN(tokens, rpn);
  if (err.empty()) err = EvaluateRPN(rpn, value);
  return err;
}

bool IsMathExpr(std::string_view AText) {
  std::vector<TToken> tokens, rpn;
  return TokenizeMathExpr(AText, tokens).empty() && MathTokensToRPN(tokens, rpn).empty();
}

std::string EvaluateMathExprToText(std::string_view AText, std::string& result) {
  result.clear();
  double v = 0;
  std::string err = EvaluateMathExpr(AText, v);
  if (!err.empty()) return err;
  result = FormatMathNumber(v);
  if (result.empty()) return kCalc;
  return {};
}

std::string FormatMathNumber(double AValue) { return FloatToText15(AValue); }

// Compares the message text itself, so it holds for any copy of the error that EvaluateRPN
// returned.
bool IsDivisionByZeroError(std::string_view AError) { return AError == kDivZero; }

}  // namespace VEKXlsx
