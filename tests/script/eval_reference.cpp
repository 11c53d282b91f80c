/*
 * Evaluates script expressions and conditions by searching and rewriting their text on each call.
 * refEvalExpression sends js2 functions to refEvalJs2; for others it pastes call results into the
 * text until no call is left, then splits at the arithmetic operators. Conditions replace each
 * bracketed group by true or false and then test alternatives joined by || whose terms are joined
 * by &&. The two sides call each other, since a comparison evaluates its operands as expressions
 * and a js2 expression holding a comparison is handed back as a condition. Variables come from the
 * current page, so one must be set for anything to be evaluated.
 */
#include "eval_reference.h"

#include <vector>

#include "report/calc/exp_calc.h"
#include "runtime/strings.h"
#include "script/js_call.h"
#include "script/js_eval.h"
#include "script/js_statement.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_records.h"
#include "script/script_text.h"
#include "script/script_util.h"

namespace {
const char* const kOperatorError = "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(";

std::string funcName(const TFunction* func) { return func != nullptr ? func->name : std::string(); }
bool isBlank(std::string_view s) { return TrimBlanks(s).empty(); }

const std::vector<std::string>& operatorSeparators() {
  static const std::vector<std::string> seps = {"+", "-", "*", "/"};
  return seps;
}

// When the calculator refuses the chain, the joined text itself is the answer, so 1/0 stays "1/0".
std::string calcJoined(const std::string& joined) {
  double v = 0;
  std::string err;
  if (ExpCalc(joined, v, err)) return jsNumberText(v);
  return joined;
}

std::string refEvalJs2(TFunction* func, std::string_view text, bool useJson);
bool refConditionJs2(TFunction* func, std::string_view text);

// Reads one js2 operand, trying a negated call, a literal, a call with an optional postfix and a
// variable in that order. expression is the whole text and serves only to tell whether it is a
// return statement.
std::string refOperand(TFunction* func, TScriptPage* page, std::string_view expression, bool useJson,
                       std::string_view operandIn) {
  const std::string op = jsTrim(operandIn);
  if (op.empty()) return {};
  std::string callText, before, after;
  // A minus before a call negates a numeric result; for any other result the operand's own text
  // comes back, though the call has run.
  if (op[0] == '-' && op.size() > 1) {
    const std::string rest = jsTrim(op.substr(1));
    if (jsFindTopLevel("(", rest, 1) > 0 && jsFindFirstCall(rest, callText, before, after) && isBlank(before) &&
        isBlank(after)) {
      const std::string v = runOne(func, callText);
      return isFloatText(v) ? jsNumberText(-jsToFloat(v)) : op;
    }
  }
  std::string lit;
  // Literals are tried before calls, so a bracket inside quotes does not start one.
  if (jsParseLiteral(op, lit)) return lit;
  if (jsFindTopLevel("(", op, 1) > 0 && jsFindFirstCall(op, callText, before, after) && isBlank(before)) {
    if (isBlank(after)) return runOne(func, callText);
    // after is not blank here, so it has a first character; a blank before the dot or bracket
    // means this is not a postfix.
    if (after[0] == '.' || after[0] == '[') return jsApplyPostfix(func, runOne(func, callText), after);
  }
  std::string value, json;
  if (page != nullptr && page->getHtmlValValue(func, op, value, json))
    return jsUnquote(jsCleanVarValue(op, value, json, useJson));
  // An unknown name without a dot stands for itself, so nothing gives "nothing", while no.thing
  // gives an empty text unless the whole expression is a return statement.
  if (jsLineKind(expression, false) == cc_return || op.find('.') == std::string::npos) return op;
  return {};
}

std::string refEvalJs2(TFunction* func, std::string_view text, bool useJson) {
  const std::string t = jsTrim(text);
  if (t.empty()) return {};
  TScriptPage* page = scriptCurHtml().get();
  if (page == nullptr) return t;
  // Both prefixes are seven characters long, so a longer text has something after them. For
  // typeof(o), nine characters, substr(7, 1) leaves o.
  if (t.size() > 7) {
    const std::string lower = asciiLowerCase(t.substr(0, 7));
    if (lower == "typeof(" && t.back() == ')') return jsTypeOf(func, jsTrim(t.substr(7, t.size() - 8)));
    if (lower == "typeof ") return jsTypeOf(func, jsTrim(t.substr(7)));
  }
  std::string cond, first, second;
  // The ternary is split before comparisons are looked for, because its condition usually holds
  // one. Only the chosen branch is evaluated, so calls in the other do not run.
  if (jsSplitTernary(t, cond, first, second))
    return jsIsTrue(refEvalExpression(func, cond, false)) ? refEvalExpression(func, first, false)
                                                           : refEvalExpression(func, second, false);
  bool comparison = false;
  for (const char* op : {"!==", "===", "!=", ">=", "<=", "==", ">", "<"})
    if (jsFindTopLevel(op, t, 1) > 0) comparison = true;
  if (comparison) return refConditionJs2(func, t) ? "1" : "0";
  std::string callText, before, after;
  // A text that is one call returns the result untouched, even a script handle, which the operator
  // path below may turn into text.
  if (jsFindFirstCall(t, callText, before, after) && isBlank(before) && isBlank(after)) return runOne(func, callText);
  const std::vector<std::string> parts = splitByOperators(t, operatorSeparators(), true);
  bool allPlus = true, allNumeric = true;
  std::vector<std::string> values;
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string operand = parts[i];
    std::string op;
    // Each part but the last ends with the operator that follows it, so a + b arrives as "a +" and
    // " b"; that character is cut off here.
    if (i + 1 < parts.size() && !operand.empty()) {
      op = operand.substr(operand.size() - 1);
      operand.pop_back();
      if (op != "+") allPlus = false;
    }
    std::string v = refOperand(func, page, t, useJson, jsTrim(operand));
    if (!isFloatText(v)) allNumeric = false;
    joined += v + op;
    values.push_back(std::move(v));
  }
  // A lone value skips the calculator and keeps its spelling: 1.50 stays "1.50", while 1.50+0
  // gives "1.5".
  if (values.size() == 1) {
    if (!inKeepHandleMode() && isScriptHandleText(values[0])) return scriptHandleToText(values[0]);
    return values[0];
  }
  // Numbers are tested before joining, so 7 + 5 gives 12 and not 75. One operand that is not a
  // number turns a chain of plus signs into text.
  if (allNumeric) return calcJoined(joined);
  if (allPlus) {
    std::string out;
    for (const std::string& v : values) out += isScriptHandleText(v) ? scriptHandleToText(v) : v;
    return out;
  }
  scriptConsoleLog(kOperatorError + funcName(func) + ") 式子=" + jsFirstChars(t, 200));
  return {};
}

// && binds tighter than ||, and both stop early: a false term ends its alternative and a true
// alternative ends the whole, so later calls are not made. split is a parameter because js1 also
// cuts inside quotes and brackets.
template <typename Split, typename Term>
bool orOfAnds(std::string_view text, Split split, Term term) {
  for (const std::string& alt : split(text, "||")) {
    bool all = true;
    for (const std::string& t : split(alt, "&&"))
      if (!term(jsTrim(t))) {
        all = false;
        break;
      }
    if (all) return true;
  }
  return false;
}

// Empty pieces are kept, so "a||" gives "a" and "". delim must not be empty, or the search would
// never move on.
std::vector<std::string> plainSplit(std::string_view text, std::string_view delim) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t hit = text.find(delim, from);
    if (hit == std::string_view::npos) break;
    out.emplace_back(text.substr(from, hit - from));
    from = hit + delim.size();
  }
  out.emplace_back(text.substr(from));
  return out;
}

// One counter per thread serves both condition readers, so nesting that passes through an
// expression on the way is counted too.
thread_local int conditionDepth = 0;
struct TConditionDepth : TJsDepthGuard {
  TConditionDepth() : TJsDepthGuard(conditionDepth, 256) {}
};

bool refStrictEquals(TFunction* func, std::string_view left, std::string_view right) {
  const int lk = jsOperandKind(func, left), rk = jsOperandKind(func, right);
  const std::string lv = jsUnquote(refEvalExpression(func, left, false));
  const std::string rv = jsUnquote(refEvalExpression(func, right, false));
  // When both kinds are known they must agree and the texts must match exactly, so 1 === "1" is
  // false. A kind of 0 on either side falls back to comparing as numbers and then as text.
  if (lk != 0 && rk != 0) return lk == rk && lv == rv;
  if (isFloatText(lv) && isFloatText(rv)) return jsToFloat(lv) == jsToFloat(rv);
  return lv == rv;
}

bool refComparison(TFunction* func, std::string_view termIn) {
  const std::string t = jsTrim(termIn);
  if (t.empty()) return false;
  const std::string lower = asciiLowerCase(t);
  if (lower == "true") return true;
  if (lower == "false") return false;
  // Positions count from 1, with 0 for not found. In "1 === 2" p is 3, so the left side is the
  // first two characters and the right side starts at index 5. This search must precede the one
  // for ==, which would match inside ===.
  if (size_t p = jsFindTopLevel("===", t, 1)) return refStrictEquals(func, jsTrim(t.substr(0, p - 1)), jsTrim(t.substr(p + 2)));
  if (size_t p = jsFindTopLevel("!==", t, 1))
    return !refStrictEquals(func, jsTrim(t.substr(0, p - 1)), jsTrim(t.substr(p + 2)));
  // The order of this list decides the split, not the place in the text: >= must come before >, or
  // its = would fall into the right operand.
  for (const char* op : {"==", "!=", ">=", "<=", ">", "<"}) {
    const size_t p = jsFindTopLevel(op, t, 1);
    if (p == 0) continue;
    const size_t n = std::char_traits<char>::length(op);
    const std::string lv = jsUnquote(refEvalExpression(func, jsTrim(t.substr(0, p - 1)), false));
    const std::string rv = jsUnquote(refEvalExpression(func, jsTrim(t.substr(p - 1 + n)), false));
    return jsCompareValues(lv, rv, op);
  }
  // Reached only when no comparison was found, so !a == b is compared and not negated as a whole.
  if (t[0] == '!') return !jsIsTrue(refEvalExpression(func, jsTrim(t.substr(1)), false));
  return jsIsTrue(refEvalExpression(func, t, false));
}

// Replaces bracketed groups from the left, recursing into each. All groups are worked out before
// the split at || and &&, so calls inside them run even where a term outside would have settled
// the answer.
bool refConditionJs2(TFunction* func, std::string_view text) {
  TConditionDepth depth;
  if (depth.tooDeep()) return false;
  std::string t = jsTrim(text);
  for (;;) {
    if (t.empty()) return false;
    size_t pos = jsFindTopLevel("(", t, 1);
    size_t group = 0, close = 0;
    while (pos > 0) {
      const size_t m = jsMatchBracket(t, pos, '(', ')');
      // An unclosed bracket ends the search and stays in the text as part of an operand, which
      // makes (1 == 1 compare "(1" with "1".
      if (m == 0) break;
      if (!jsIsCallParen(t, pos)) {
        group = pos;
        close = m;
        break;
      }
      pos = m < t.size() ? jsFindTopLevel("(", t, m + 1) : 0;
    }
    if (group == 0) break;
    const bool r = refConditionJs2(func, t.substr(group, close - group - 1));
    // The blanks keep the word apart from its neighbours: !(1 == 2) becomes "!  false", which is
    // then read as a negation.
    t = jsTrim(t.substr(0, group - 1) + (r ? " true " : " false ") + t.substr(close));
  }
  return orOfAnds(t, jsSplitTopLevel, [&](const std::string& term) { return refComparison(func, term); });
}

bool refComparisonJs1(TFunction* func, std::string_view term) {
  if (term == "true") return true;
  if (term == "false") return false;
  for (const char* op : {"==", ">=", "<=", "!=", ">", "<"}) {
    const size_t p = term.find(op);
    if (p == std::string_view::npos) continue;
    const size_t n = std::char_traits<char>::length(op);
    const std::string lv = refEvalExpression(func, jsTrim(term.substr(0, p)), false);
    const std::string rv = refEvalExpression(func, jsTrim(term.substr(p + n)), false);
    return jsCompareValues(lv, rv, op);
  }
  // js1 has no truth test for a bare value: without a comparison only the exact word true holds,
  // so n is false even when it is 5.
  return false;
}

bool refConditionJs1(TFunction* func, std::string_view text) {
  TConditionDepth depth;
  if (depth.tooDeep()) return false;
  std::string t(text);
  for (;;) {
    // Each bracket counts as a group here, a call's included: abs(1) == 1 turns into "abs false
    // == 1", and abs is never run.
    const size_t open = t.find('(');
    if (open == std::string::npos) break;
    const size_t close = jsMatchParenPlain(t, open);
    if (close == std::string::npos) return false;
    const bool r = refConditionJs1(func, t.substr(open + 1, close - open - 1));
    t = t.substr(0, open) + (r ? " true " : " false ") + t.substr(close + 1);
  }
  return orOfAnds(t, plainSplit, [&](const std::string& term) { return refComparisonJs1(func, term); });
}
}  // namespace

std::string refEvalExpression(TFunction* func, std::string_view text, bool useJson) {
  TScriptPage* page = scriptCurHtml().get();
  if (page == nullptr) return std::string(text);
  if (func != nullptr && func->js2) return refEvalJs2(func, text, useJson);
  std::string t = jsTrim(text);
  std::string callText, before, after;
  int substitutions = 0;
  // Each round replaces the leftmost call by its value and searches again; the limit stops values
  // that keep producing new calls.
  while (jsFindFirstCall(t, callText, before, after)) {
    if (++substitutions > kJsMaxCallSubstitutions) {
      scriptConsoleLog("!!![ERROR]表达式调用次数超过上限(" + callText.substr(0, callText.find('(')) + ")");
      return {};
    }
    std::string v = runOne(func, callText);
    if (isBlank(before) && isBlank(after)) return v;
    const bool numeric = isFloatText(v);
    // These characters could be taken for operators or quotes once pasted back. Between plus signs
    // both sides are therefore evaluated on their own and joined: a result a-b followed by + 1 + 2
    // gives "a-b3".
    if (!numeric && v.find_first_of("<\"/-#") != std::string::npos) {
      std::string b = jsTrim(before), a = jsTrim(after);
      if ((b.empty() || b.back() == '+') && (a.empty() || a.front() == '+')) {
        if (!b.empty()) b = jsTrim(b.substr(0, b.size() - 1));
        if (!a.empty()) a = jsTrim(a.substr(1));
        const std::string bv = b.empty() ? std::string() : refEvalExpression(func, b, false);
        const std::string av = a.empty() ? std::string() : refEvalExpression(func, a, false);
        return stripQuotes(bv) + v + stripQuotes(av);
      }
    }
    // Quotes make the later split read the result as a string and not as a variable name.
    if (!numeric) v = "\"" + v + "\"";
    t = before + v + after;
  }
  const std::vector<std::string> parts = splitByOperators(t, operatorSeparators(), true);
  bool allPlus = true, allNumeric = true;
  std::vector<std::string> values;
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string op;
    std::string operand = parts[i];
    if (!last && !operand.empty()) {
      op = operand.substr(operand.size() - 1);
      operand.pop_back();
      if (op != "+") allPlus = false;
    }
    operand = jsTrim(operand);
    std::string v;
    std::string value, json;
    if (operand.size() >= 2 && operand.front() == '"' && operand.back() == '"') {
      v = jsUnescapeString(operand.substr(1, operand.size() - 2));
    } else if (isFloatText(operand)) {
      v = operand;
    } else if (page->getHtmlValValue(func, operand, value, json)) {
      v = jsCleanVarValue(operand, value, json, useJson);
    } else if (jsLineKind(t, false) == cc_return) {
      v.clear();
    } else if (operand.find('.') == std::string::npos) {
      v = operand;
    }
    if (!isFloatText(v)) {
      allNumeric = false;
      // The quotes added here go into values and are stripped again when the pieces are joined;
      // texts of one character stay bare.
      if (v.size() >= 2 && v.front() != '"' && v.back() != '"') v = "\"" + v + "\"";
    }
    // Stops at the first operand that settles the error, so later variables are not read; calls
    // were already run above.
    if (!allPlus && !allNumeric) {
      scriptConsoleLog(kOperatorError + funcName(func) + ")");
      return {};
    }
    values.push_back(v);
    joined += v + op;
  }
  if (allPlus && !allNumeric) {
    std::string out;
    for (const std::string& v : values) out += stripQuotes(v);
    return out;
  }
  if (values.size() > 1) return calcJoined(joined);
  return values.empty() ? std::string() : values[0];
}

bool refEvalCondition(TFunction* func, std::string_view text) {
  if (func != nullptr && func->js2) return refConditionJs2(func, text);
  return refConditionJs1(func, text);
}
