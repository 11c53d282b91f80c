/*
 * Evaluates a formula text to a double in stages whose order matters: constants become value text,
 * a validator checks the text, signs are marked, the text becomes postfix tokens, and a stack
 * machine works them off. The validator simplifies a private copy, so the later stages still see
 * the real operators and function names. The postfix converter reports no errors itself and counts
 * on the check having passed. Messages collect in the caller's errorText, but a stage may also
 * fail without one. The function and constant tables are built on first use and only read here
 * afterwards.
 */
#include "report/calc/exp_calc.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "report/calc/exp_functions.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
// The test for 0 is needed because strchr also finds the terminating zero, so a missing neighbour,
// passed as 0, would count as an operator.
bool isOpChar(char c) { return c != 0 && std::strchr("*+-/<=>", c) != nullptr; }
bool isOneOf(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

// Zero means that the validator accepts a varying number of arguments. A name added here also
// needs a lower-case entry in functionIds(), or its call passes the check and yields 0.
const char* const kFunctionTable =
    "sqrt(1),abs(1),exp(1),power(2),sin(1),cos(1),tan(1),arcsin(1),arccos(1),arctan(1),degrad(1),"
    "raddeg(1),costh(3),s_tria(3),s_circ(1),s_ellip(2),s_rect(2),s_poly(2),log2(1),log10(1),logN(2),"
    "ln(1),int(1),trunc(1),round(1),roundto(2),frac(1),mod(2),if(0),max(0),min(0),sum(0),avg(0),"
    "stddev(0),sn(3), sqn(3),intax(1),arcintax(1),pdisplanes(4), pdisspace(6), p_line(5), p_planes(7)";

// Lower-cased name -> argument count, parsed once from the table text.
const std::unordered_map<std::string, int>& functionCounts() {
  static const std::unordered_map<std::string, int> counts = [] {
    std::unordered_map<std::string, int> m;
    std::string_view rest = kFunctionTable;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view entry = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
      while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
      // An entry must have the form name(count), since both bracket positions are used directly.
      // For " sqn(3)" the trimmed entry gives the name "sqn" and the count 3.
      const auto open = entry.find('('), close = entry.find(')');
      int count = 0;
      std::from_chars(entry.data() + open + 1, entry.data() + close, count);
      m.emplace(asciiLowerCase(entry.substr(0, open)), count);
    }
    return m;
  }();
  return counts;
}

// --- validator -----------------------------------------------------------------------------

// One message per failing check; a phase stops at the first position that added one.
struct TChecker {
  std::string& err;
  bool failed = false;
  void add(std::string_view message) {
    ExpAddMessage(err, message);
    failed = true;
  }
};

// Function calls: names must be known with the right number of arguments. On success the
// name becomes "(1)*" and the call's separators '*', so the later phases see a product.
// Bracket matches and separator counts come from one stack pass, so nesting stays linear.
std::string checkCalls(const std::string& text, TChecker& ck) {
  const std::size_t n = text.size();
  // Per opening bracket, in order: separators at its own depth and whether it closes.
  std::vector<int64_t> separators;
  std::vector<char> matched;
  {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
      if (text[i] == '(') {
        // The stack holds ordinals of brackets, not text positions, so the second pass can look up
        // the same bracket by counting.
        open.push_back(separators.size());
        separators.push_back(0);
        matched.push_back(0);
      } else if (text[i] == ',' && !open.empty()) {
        // A comma counts for the innermost open bracket only. In sum(1,max(2,3)) each of the two
        // brackets gets one separator, which means two arguments each.
        ++separators[open.back()];
      } else if (text[i] == ')' && !open.empty()) {
        matched[open.back()] = 1;
        open.pop_back();
      }
    }
  }
  std::size_t bracket = 0;  // ordinal of the next opening bracket
  std::string out;
  out.reserve(n + 16);
  std::vector<char> callBrackets;  // per open bracket: whether it is a call's
  // Set at the first letter and cleared only by an opening bracket. In "x+sin(1)" the name is
  // therefore "x+sin", and its '+' makes it fail. Letters with no bracket after them stay in the
  // output, where checkCharacters rejects them.
  std::size_t nameStart = std::string::npos;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (isNameStart(c) && nameStart == std::string::npos) nameStart = i;
    if (c == '(') {
      const std::size_t ordinal = bracket++;
      bool isCall = false;
      if (nameStart != std::string::npos) {
        // The name reaches back to the first letter after the previous call.
        const std::string_view name(text.data() + nameStart, i - nameStart);
        for (char ch : name)
          if (!isNameChar(ch)) {
            ck.add("函数名有误");
            break;
          }
        const int count = ExpFunctionArgCount(name);
        if (count < 0) {
          ck.add("无法识别的函数名！");
        } else if (!matched[ordinal] || (count != 0 && separators[ordinal] + 1 != count)) {
          ck.add("函数参数个数不符！");
        } else if (!ck.failed) {
          // The name has already been copied to the output with its length unchanged, so cutting
          // that many characters removes exactly the name. power(2,3) leaves here as "(1)*(2*3)".
          out.resize(out.size() - name.size());
          out += "(1)*";
          isCall = true;
        }
        nameStart = std::string::npos;
        if (ck.failed) return out;
      }
      callBrackets.push_back(isCall ? 1 : 0);
      out += '(';
    } else if (c == ',') {
      // A comma directly inside a plain bracket stays a comma, which checkCharacters then refuses.
      // This keeps argument lists out of anything but a call's own brackets.
      out += !callBrackets.empty() && callBrackets.back() ? '*' : ',';
    } else {
      if (c == ')' && !callBrackets.empty()) callBrackets.pop_back();
      out += c;
    }
  }
  return out;
}

void checkCharacters(const std::string& s, TChecker& ck) {
  for (char c : s)
    if (!(isDigit(c) || c == '.' || c == '(' || c == ')' || isOpChar(c))) {
      ck.add("表达式中有无效字符");
      return;
    }
}

void checkBrackets(const std::string& s, TChecker& ck) {
  int64_t depth = 0;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n && !ck.failed; ++i) {
    const char left = i > 0 ? s[i - 1] : 0, right = i + 1 < n ? s[i + 1] : 0;
    if (s[i] == '(') {
      ++depth;
      // There is no implied multiplication: "2(3)" fails here because a digit stands before the
      // bracket. The test on the right side also refuses "()", and so a call without arguments.
      if (left && !(isOpChar(left) || left == '(')) ck.add("表达式中括弧前后有误！");
      if (right && !(isDigit(right) || isOneOf(right, "(+-"))) ck.add("表达式中括弧前后有误！");
    } else if (s[i] == ')') {
      // Stopping at the first surplus ')' leaves depth at -1, so the pairing message after the
      // loop is added as well.
      if (--depth < 0) {
        ck.add("表达式中括弧有误！");
        break;
      }
      if (left && !(isDigit(left) || left == ')')) ck.add("表达式中括弧前后有误！");
      if (right && !(isOpChar(right) || right == ')')) ck.add("表达式中括弧前后有误！");
    }
  }
  if (depth != 0) ck.add("表达式中括弧配对有误！");
}

// A sign may follow another operator, but '*' and '/' may not: "2*-3" passes and "2-*3" fails.
// Comparison characters are tested only at the end of the text, which lets pairs such as "<="
// through.
void checkOperators(const std::string& s, TChecker& ck) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n && !ck.failed; ++i) {
    const char c = s[i];
    if (i == 0 && (c == '*' || c == '/')) ck.add("表达式中首字符有误！");
    if (i + 1 == n && isOpChar(c)) ck.add("表达式中尾字符有误！");
    if (i == 0 || i + 1 == n) continue;
    const char left = s[i - 1], right = s[i + 1];
    const bool badRight = isOneOf(right, ")*./");
    if ((c == '+' || c == '-') && (left == '.' || badRight)) ck.add("表达式中运算符前后有误！");
    if ((c == '*' || c == '/') && (isOpChar(left) || left == '(' || left == '.' || badRight))
      ck.add("表达式中运算符前后有误！");
  }
}

void checkPoints(const std::string& s, TChecker& ck) {
  const std::size_t n = s.size();
  // front() and back() need a non-empty text; checkImpl returns early when nothing but spaces was
  // given.
  if (s.front() == '.' || s.back() == '.') {
    ck.add("表达式中小数点出现在首尾！");
    return;
  }
  bool seen = false, digitsOnly = true;  // since the previous point
  std::size_t prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != '.') {
      digitsOnly = digitsOnly && isDigit(s[i]);
      continue;
    }
    if (seen && prev + 1 == i) {
      ck.add("表达式中小数点相邻有误！");
      return;
    }
    // Two points with nothing but digits between them belong to one number, as in "1.2.3". In
    // "1.2+3.4" the '+' clears digitsOnly, so the second point is accepted.
    if (seen && digitsOnly) {
      ck.add("表达式中小数点有误！");
      return;
    }
    seen = true;
    prev = i;
    digitsOnly = true;
  }
}

bool checkImpl(std::string_view expression, std::string& errorText) {
  std::string copy;
  copy.reserve(expression.size() + 16);
  for (char c : expression) {
    if (c == ' ') continue;
    // The three replacements give these operators the neighbour rules of a product. "50%" becomes
    // "50/(100)", so "50%2" fails because a digit follows a bracket, while '^' is judged like '*'.
    // Only the form matters here; the values are never computed.
    if (c == '%') copy += "/(100)";
    else if (c == '^') copy += '*';
    else if (c == '!') copy += "*(1*1)";
    else copy += c;
  }
  if (copy.empty()) return false;
  TChecker ck{errorText};
  const std::string s = checkCalls(copy, ck);
  if (!ck.failed) checkCharacters(s, ck);
  if (!ck.failed) checkBrackets(s, ck);
  if (!ck.failed) checkOperators(s, ck);
  if (!ck.failed) checkPoints(s, ck);
  return !ck.failed;
}

// --- postfix conversion --------------------------------------------------------------------

// Operator codes: the character itself, 'G' for ">=", 'L' for "<=", 'N' for "<>", 'F' for a
// function name (TPostfix::names[nameIndex]). Small and flat: long expressions make many.
struct TToken {
  enum TKind : uint8_t { Number, BadNumber, Operator };
  TKind kind = Operator;
  char op = 0;
  int32_t nameIndex = -1;
  double value = 0;
};

struct TPostfix {
  std::vector<TToken> tokens;
  std::vector<std::string> names;  // lower-cased function names
};

// A higher number binds tighter. '#' and '(' rank below the operators so that pushOperator stops
// at them, and 'F' is lowest because a function leaves the stack only when its bracket closes.
int priority(const TToken& t) {
  switch (t.op) {
    case '#': return 0;
    case '(': return 1;
    case ',': case '<': case '=': case '>': case 'G': case 'L': case 'N': return 2;
    case '+': case '-': return 3;
    case '*': case '/': return 5;
    case '~': case '@': return 7;
    case '!': case '%': case '^': return 9;
    case ')': return 10;
    case 'F': return -1;
    default: return 0;
  }
}

// Shunting-yard conversion: operands go straight to the output, while operators wait on a stack
// until one of lower or equal rank, a comma, a closing bracket or the end releases them. For 1+2*3
// the output is 1 2 3 * +.
TPostfix toPostfix(const std::string& s) {
  TPostfix result;
  std::vector<TToken>& out = result.tokens;
  std::vector<TToken> stack;
  out.reserve(s.size() / 2 + 2);
  std::string number, name;
  auto opToken = [](char op) {
    TToken t;
    t.op = op;
    return t;
  };
  auto moveTop = [&] {
    out.push_back(std::move(stack.back()));
    stack.pop_back();
  };
  // Moving out operators of equal rank first makes them group from the left, and this includes
  // '^': 2^3^2 is (2^3)^2 = 64.
  auto pushOperator = [&](char op) {
    TToken t = opToken(op);
    while (!stack.empty() && priority(stack.back()) >= priority(t)) moveTop();
    stack.push_back(std::move(t));
  };
  stack.push_back(opToken('#'));
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    // A number ends at the first character that cannot belong to it, so it is in the output before
    // that character is handled. With the sign loop below, "-2^2" gives 2 ~ 2 ^, which is (-2)^2 =
    // 4.
    if (!number.empty() && !(isDigit(c) || c == '.')) {
      TToken t;
      // Text that cannot be converted becomes a token of its own, so the failure surfaces only
      // when evaluation reaches it, after any error to its left.
      t.kind = TextToFloat(number, t.value) ? TToken::Number : TToken::BadNumber;
      out.push_back(std::move(t));
      // A sign binds to the number right after it before any other operator.
      while (!stack.empty() && (stack.back().op == '~' || stack.back().op == '@')) moveTop();
      number.clear();
    }
    if (!name.empty() && !isNameChar(c)) {
      TToken t = opToken('F');
      t.nameIndex = static_cast<int32_t>(result.names.size());
      result.names.push_back(asciiLowerCase(name));
      stack.push_back(t);
      name.clear();
    }
    switch (c) {
      // Postfix operators need no stack, as their operand is already complete in the output: 2^3!
      // gives 2 3 ! ^, which is 2^6 = 64.
      case '!': case '%': out.push_back(opToken(c)); break;
      case '(': stack.push_back(opToken('(')); break;
      case ')':
        while (!stack.empty() && stack.back().op != '(' && stack.back().op != '#') moveTop();
        if (!stack.empty()) stack.pop_back();
        // A function, or a sign before a bracket, applies after its argument.
        while (!stack.empty() && isOneOf(stack.back().op, "~@F")) moveTop();
        break;
      case '>': case '<':
        if (i + 1 < n && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) {
          pushOperator(s[i + 1] == '>' ? 'N' : c == '>' ? 'G' : 'L');
          ++i;
        } else {
          pushOperator(c);
        }
        break;
      case '*': case '+': case '-': case '/': case '=': case '^': pushOperator(c); break;
      case ',':
        while (!stack.empty() && !isOneOf(stack.back().op, "(,#")) moveTop();
        // An earlier comma stays on the stack, so max(1,2,3) gives 1 2 3 , , and the lists are
        // joined from the right. Other operators of the finished argument have been moved out by
        // now.
        stack.push_back(opToken(','));
        break;
      case '.': number += c; break;
      case '~': case '@': stack.push_back(opToken(c)); break;
      case '#':
        while (!stack.empty() && stack.back().op != '#') moveTop();
        return result;
      default:
        // Digits extend a name that has already begun, which keeps "log10" in one piece.
        if (isDigit(c)) {
          (name.empty() ? number : name) += c;
        } else if (isNameStart(c)) {
          name += c;
        }
        break;
    }
  }
  return result;
}

// --- evaluation ----------------------------------------------------------------------------

// A value on the stack: a number or an argument list built by ','.
struct TValue {
  double number = 0;
  std::vector<double> list;
  bool isList = false;
};

// Every operator and function result travels as 15-digit value text; this is its double.
bool cut15(double v, double& out) {
  // Infinity and NaN end the evaluation without a message; power(-8,0.5) fails this way.
  if (!std::isfinite(v)) return false;
  char buf[40];
  // One digit before the point and 14 after it make 15 significant digits. 0.1+0.2 is
  // 0.30000000000000004 as a double and comes back as 0.3, so the comparison 0.1+0.2=0.3 yields 1.
  const auto w = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  const auto r = std::from_chars(buf, w.ptr, out, std::chars_format::scientific);
  if (r.ec != std::errc() || !std::isfinite(out)) return false;  // rounded past the double range
  if (out == 0) out = 0;  // "-0" is written "0"
  return true;
}

bool compare(char op, double l, double r) {
  switch (op) {
    case '>': return l > r;
    case '<': return l < r;
    case '=': return l == r;
    case 'G': return l >= r;
    case 'L': return l <= r;
    default: return l != r;
  }
}

class TEvaluator {
 public:
  explicit TEvaluator(std::string& err) : FErr(err) {}

  bool Run(const TPostfix& postfix, double& value) {
    // Only a pointer is kept, so the postfix must outlive this call. The temporary passed by
    // calcImpl does, since it lives to the end of that full expression.
    FNames = &postfix.names;
    for (const auto& t : postfix.tokens)
      if (!Step(t)) return false;
    // The stack can be empty here because an operator with one operand, as in "=5", consumes it
    // and pushes nothing.
    if (FStack.empty() || FStack.back().isList) return false;
    value = FStack.back().number;
    return true;
  }

 private:
  bool PopNumber(double& v) {
    if (FStack.empty() || FStack.back().isList) return false;
    v = FStack.back().number;
    FStack.pop_back();
    return true;
  }
  bool PushResult(double v) {
    TValue out;
    if (!cut15(v, out.number)) return false;
    FStack.push_back(std::move(out));
    return true;
  }
  bool Fail(std::string_view message) {
    ExpAddMessage(FErr, message);
    return false;
  }

  bool Step(const TToken& t) {
    if (t.kind == TToken::Number) {
      // A literal enters with its converted value; only results of operators and functions go
      // through cut15.
      FStack.push_back(TValue{t.value, {}, false});
      return true;
    }
    if (t.kind == TToken::BadNumber) return false;
    double v = 0;
    switch (t.op) {
      case '~': return PopNumber(v) && PushResult(-v);
      case '@': return true;
      case '%': return PopNumber(v) && PushResult(v * 0.01);
      case '!': {
        if (!PopNumber(v)) return false;
        // The test comes before the cast to int, so the cast is always in range. The upper limit
        // keeps the product finite, as 150! is about 5.7e262.
        if (!(v >= 1 && v <= 150 && std::trunc(v) == v)) return Fail("阶乘计算只能为整数，范围1至150!");
        double f = 1;
        for (int k = static_cast<int>(v); k > 1; --k) f *= k;
        return PushResult(f);
      }
      case ',': return Join();
      case 'F': return Call((*FNames)[static_cast<std::size_t>(t.nameIndex)]);
      case '+': case '-': case '*': case '/': case '^':
      case '<': case '>': case '=': case 'G': case 'L': case 'N': return Binary(t.op);
      default: return Fail("表达式有无效字符");
    }
  }

  bool Binary(char op) {
    // A missing operand skips the operator, as an empty stack pops nothing.
    if (FStack.empty()) return true;
    TValue right = std::move(FStack.back());
    FStack.pop_back();
    if (FStack.empty()) return true;
    double l = 0;
    // An argument list is no operand for arithmetic or comparison, so it ends the evaluation
    // without a message.
    if (right.isList || !PopNumber(l)) return false;
    const double r = right.number;
    switch (op) {
      case '+': return PushResult(l + r);
      case '-': return PushResult(l - r);
      case '*': return PushResult(l * r);
      case '/':
        if (r == 0) return Fail("除数不能为零!");
        return PushResult(l / r);
      case '^': return PushResult(std::pow(l, r));
      default: return PushResult(compare(op, l, r) ? 1 : 0);
    }
  }

  bool Join() {
    if (FStack.empty()) return true;
    TValue right = std::move(FStack.back());
    FStack.pop_back();
    if (FStack.empty()) return true;
    // The reference stays valid because the right value was popped before it was taken and the
    // stack does not change below.
    TValue& left = FStack.back();
    if (!left.isList) {
      left.list.assign(1, left.number);
      left.isList = true;
    }
    // The right side may already be a list: for 1 2 3 , , the first join makes [2,3] and the
    // second puts it behind 1, giving [1,2,3] in written order.
    if (right.isList)
      left.list.insert(left.list.end(), right.list.begin(), right.list.end());
    else
      left.list.push_back(right.number);
    return true;
  }

  bool Call(const std::string& name) {
    if (ExpFunctionArgCount(name) < 0 || FStack.empty()) return Fail("无法识别的函数！");
    TValue arg = std::move(FStack.back());
    FStack.pop_back();
    // A single argument arrives as a plain number and is wrapped, so that functions always get a
    // list with at least one value.
    if (!arg.isList) arg.list.assign(1, arg.number);
    double result = 0;
    if (!ExpApplyFunction(name, arg.list, result, FErr)) return false;
    return PushResult(result);
  }

  std::string& FErr;
  const std::vector<std::string>* FNames = nullptr;
  std::vector<TValue> FStack;
};

bool calcImpl(std::string_view expression, double& value, std::string& errorText) {
  std::string text;
  text.reserve(expression.size());
  // Spaces go before the constants are looked up, so parts they separated grow together: "1 2" is
  // read as 12.
  for (char c : expression)
    if (c != ' ') text += c;
  if (text.empty()) return false;
  text = ExpConstantTable().PutIn(text);
  if (!checkImpl(text, errorText)) return false;
  // Signs: judged on the neighbour as written, so in "2--3" only the second '-' is one.
  std::string marked;
  marked.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool sign = (c == '-' || c == '+') && (i == 0 || isOneOf(text[i - 1], "(*+,-/<=>^"));
    if (!sign) marked += c;
    else if (c == '-') marked += '~';  // a plus sign has no effect
  }
  // The end mark acts as a last non-digit character: it pushes out a pending number and then the
  // waiting operators. Without it, "1+2" would lose both the 2 and the '+'.
  marked += '#';
  return TEvaluator(errorText).Run(toPostfix(marked), value);
}
}  // namespace

bool TExpConstantTable::Register(const std::vector<TEntry>& batch) {
  for (const auto& [name, value] : batch) {
    // Stricter than isNameStart, which would also accept '_' as the first character.
    if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
      return false;
    for (char c : name)
      if (!isNameChar(c)) return false;
  }
  // Runs only after the whole batch has passed, so a rejected batch leaves the table as it was.
  // New names go to the end, which is also the order in which PutIn replaces them.
  for (const auto& entry : batch) {
    bool replaced = false;
    for (auto& known : FEntries)
      if (known.first == entry.first) {
        known.second = entry.second;
        replaced = true;
      }
    if (!replaced) FEntries.push_back(entry);
  }
  return true;
}

std::string TExpConstantTable::PutIn(std::string_view text) const {
  std::string cur(text);
  for (const auto& [name, value] : FEntries) {
    if (cur.find(name) == std::string::npos) continue;
    const std::string valueText = FloatToText15(value);
    std::string out;
    out.reserve(cur.size() + 16);
    std::size_t pos = 0;
    for (std::size_t hit; (hit = cur.find(name, pos)) != std::string::npos;) {
      const std::size_t end = hit + name.size();
      // Digits count as name characters too, so neither the 'e' in "exp" nor the one in "1e5" is
      // replaced. The neighbours are read from the text before this replacement, not from the
      // output.
      const bool whole = (hit == 0 || !isNameChar(cur[hit - 1])) && (end == cur.size() || !isNameChar(cur[end]));
      if (whole) {
        out.append(cur, pos, hit - pos);
        out += valueText;
        pos = end;
      } else {
        out.append(cur, pos, hit + 1 - pos);
        // Moving on by one character, not by the whole name, keeps a match that overlaps the
        // rejected one within reach.
        pos = hit + 1;
      }
    }
    out.append(cur, pos, std::string::npos);
    cur = std::move(out);
  }
  return cur;
}

const TExpConstantTable& ExpConstantTable() {
  static const TExpConstantTable table = [] {
    TExpConstantTable t;
    t.Register({{"pi", 3.141592653589793}, {"PI", 3.141592653589793}, {"e", 2.718281828459045},
                {"E", 2.718281828459045}});
    return t;
  }();
  return table;
}

// The name is lower-cased for the lookup, so "logN" and "LOGN" find the same entry.
int ExpFunctionArgCount(std::string_view name) {
  const auto& counts = functionCounts();
  const auto it = counts.find(asciiLowerCase(name));
  return it == counts.end() ? -1 : it->second;
}

// Constants are not replaced here, so "pi*2" fails this check although ExpCalc accepts it.
bool ExpCheck(std::string_view expression, std::string& errorText) {
  try {
    return checkImpl(expression, errorText);
  } catch (...) {
    return false;
  }
}

bool ExpCalc(std::string_view expression, double& value, std::string& errorText) {
  errorText.clear();
  // Exceptions, such as a failed allocation, become a plain false. value is still untouched then,
  // as it is assigned only in the last step of a successful run.
  try {
    return calcImpl(expression, value, errorText);
  } catch (...) {
    return false;
  }
}
