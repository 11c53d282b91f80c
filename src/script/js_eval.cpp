/*
 * Works out script expressions and conditions and gives values back as text. The function's js2
 * flag selects one of two walkers; both take operands from literals, from the variables of the
 * function and its page, and from calls made through runOne, which may come back here. Numeric
 * operands go through the calculator chain, while others are joined when the operators are all
 * "+". Without a current page an expression comes back as its own text. Conditions count their
 * nesting per thread, and a TJsFormsInUse object lives as long as a looked-up form is being
 * walked.
 */
#include "script/js_eval.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "report/calc/exp_calc.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "script/js_call.h"
#include "script/js_eval_forms.h"
#include "script/js_statement.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_records.h"
#include "script/script_text.h"
#include "script/script_util.h"

// Every text is read once into its parsed form (js_eval_forms.h), which is what the
// functions below walk; values still travel as texts between the steps.

namespace {
constexpr const char* kEvalDiagChannel = "脚本变量";
constexpr const char* kOperatorError = "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(";
constexpr int kMaxConditionNesting = 256;

std::string funcName(const TFunction* func) { return func != nullptr ? func->name : std::string(); }

bool evalIsBlank(std::string_view s) { return TrimBlanks(s).empty(); }

bool isJs2(const TFunction* func) { return func != nullptr && func->js2; }

// A computed chain of numbers through the calculator; the joined text when it refuses.
std::string calcJoined(const std::string& joined) {
  double v = 0;
  std::string err;
  if (ExpCalc(joined, v, err)) return jsNumberText(v);
  return joined;
}

// Far from the ends of the double range, where the calculator's own refusals decide.
bool inPlainRange(double x) {
  // NaN and infinity fail both tests, so they too are left to the calculator.
  const double m = std::fabs(x);
  return m == 0 || (m >= 1e-300 && m <= 1e300);
}

// The calculator rounds every operator's result to 15 significant digits. Integers
// below 1E15 are their own rounding; other results take the trip through the number
// text.
bool roundLikeCalculator(double x, double& out) {
  if (!inPlainRange(x)) return false;
  if (std::fabs(x) < 1e15 && std::trunc(x) == x) {
    // Comparing with 0 also catches negative zero and replaces it by plain zero, so that no minus
    // sign can reach the text.
    out = x == 0 ? 0.0 : x;
    return true;
  }
  // 0.1 + 0.2 is 0.30000000000000004 as a double and comes back from its 15-digit text as 0.3.
  return TextToFloat(FloatToText15(x), out);
}

// "[-]digits[.digits]": the numbers the calculator reads plainly. Its sign is an
// operator of its own there, rounded like the others.
bool readPlainNumber(std::string_view text, double& out) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view body = text.substr(negative ? 1 : 0);
  const size_t point = body.find('.');
  // Refuses "", ".5" and "5.". Without a point, point + 1 wraps round to 0, which cannot equal the
  // size because an empty body has already been refused.
  if (body.empty() || point == 0 || point + 1 == body.size()) return false;
  if (!TextToFloat(body, out) || !inPlainRange(out)) return false;
  return !negative || roundLikeCalculator(-out, out);
}

// The calculator's value of numeric texts joined by the operators after them, worked out
// here for plain numbers in the normal range: * and / before + and -, left to right,
// each result rounded as the calculator rounds it. The last result is not rounded: its
// 15-digit text is the same either way. Anything else, and a division by zero, goes to
// the calculator with the joined text. `whole` gets a result that is a whole number below
// 1E15, whose text is then the integer's own.
template <typename Values, typename ReadNumber>
std::string calcChainOf(const Values& values, ReadNumber readNumber, const std::vector<TJsOperand>& operands,
                        double* whole) {
  auto joinedText = [&] {
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
      joined += std::string_view(readNumber.text(values[i]));
      if (operands[i].op != 0) joined += operands[i].op;
    }
    return joined;
  };
  // sum holds the finished additions, term the product still growing and sumOp the operator
  // waiting between them. For 2+3*4-1: "+" moves 2 to sum and starts term at 3, "*" makes term 12,
  // "-" settles 2+12 as sum 14 and starts term at 1, and the step after the loop gives 13.
  double sum = 0, term = 0, v = 0;
  char sumOp = 0;
  bool ok = !values.empty() && readNumber(values[0], term);
  for (size_t i = 0; ok && i + 1 < values.size(); ++i) {
    const char op = operands[i].op;
    ok = readNumber(values[i + 1], v);
    if (!ok) break;
    if (op == '*' || op == '/') {
      ok = (op == '*' || v != 0) && roundLikeCalculator(op == '*' ? term * v : term / v, term);
    } else if (op == '+' || op == '-') {
      if (sumOp != 0) ok = roundLikeCalculator(sumOp == '+' ? sum + term : sum - term, term);
      sum = term;
      sumOp = op;
      term = v;
    } else {
      ok = false;
    }
  }
  if (ok && sumOp != 0) {
    term = sumOp == '+' ? sum + term : sum - term;
    ok = inPlainRange(term);
  }
  if (ok) {
    // whole is written only in this case. Otherwise, also when the calculator takes over, it keeps
    // what the caller put there, so the caller must preset it to something it can tell apart.
    if (whole != nullptr && std::fabs(term) < 1e15 && std::trunc(term) == term) *whole = term == 0 ? 0.0 : term;
    return jsNumberText(term);
  }
  // The values were only read so far, so a chain given up half-way can still be handed over
  // complete.
  return calcJoined(joinedText());
}

struct TReadText {
  static const std::string& text(const std::string& v) { return v; }
  bool operator()(const std::string& v, double& out) const { return readPlainNumber(v, out); }
};

struct TReadChainOperand {
  static std::string_view text(const TJsChainOperand& v) { return v.text; }
  bool operator()(const TJsChainOperand& v, double& out) const {
    // A known number skips both the reading of its text and the range test, so number and text
    // must agree: a later fall-back to the calculator uses the text.
    if (!v.known) return readPlainNumber(v.text, out);
    out = v.number;
    return true;
  }
};

std::string calcChain(const std::vector<std::string>& values, const std::vector<TJsOperand>& operands) {
  return calcChainOf(values, TReadText(), operands, nullptr);
}

void logMissDotted(std::string_view operand) {
  if (scriptVarLogSampled()) WriteLog("paramCode miss dotted str1=" + std::string(operand), kEvalDiagChannel, 2);
}

// A part of one of the two texts as a string of its own: taken over whole where it is all
// of one, since a variable's text may be large.
std::string takeText(std::string_view part, std::string& a, std::string& b) {
  // Compared by address and length, not by content. After the move the source string no longer
  // holds the text, so neither part nor another view into it may be used afterwards.
  for (std::string* s : {&a, &b})
    if (part.data() == s->data() && part.size() == s->size()) return std::move(*s);
  return std::string(part);
}

// One counter per thread: scripts running side by side do not use up each other's nesting.
thread_local int conditionDepth = 0;
struct TConditionDepth : TJsDepthGuard {
  TConditionDepth() : TJsDepthGuard(conditionDepth, kMaxConditionNesting) {}
};

std::string evalJs2(TFunction* func, const TJs2Expr& e, bool useJson);
std::string evalJs1(TFunction* func, TScriptPage* page, const TJs1Expr& e, bool useJson);
bool condJs2(TFunction* func, const TJs2Cond& c);

// A sub-expression, as jsEvalExpression (useJson off) would take its text.
std::string evalSub(TFunction* func, const TJs2Sub& sub) {
  if (scriptCurHtml() == nullptr) return sub.text();
  // The form inside sub follows the js2 rules, so a js1 function has the text read again under its
  // own.
  if (!isJs2(func)) return jsEvalExpression(func, sub.text(), false);
  return evalJs2(func, sub.form(), false);
}

std::string evalSub(TFunction* func, const TJs1Expr& e) {
  std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (page == nullptr) return e.text;
  if (isJs2(func)) return jsEvalExpression(func, e.text, false);
  return evalJs1(func, page.get(), e, false);
}

// ---- js2 ----

std::string evalOperand(TFunction* func, TScriptPage* page, const TJsOperand& o, bool isReturn, bool useJson) {
  switch (o.kind) {
    case TJsOperand::empty: return {};
    case TJsOperand::negatedCall: {
      const std::string v = runOne(func, o.detail);
      // With f() giving "5", -f() yields -5; when f() gives no number, the operand's own text is
      // returned.
      return isFloatText(v) ? jsNumberText(-jsToFloat(v)) : o.text;
    }
    case TJsOperand::literal: return o.detail;
    case TJsOperand::call: return runOne(func, o.detail);
    case TJsOperand::callPostfix: return jsApplyPostfix(func, runOne(func, o.detail), o.suffix);
    case TJsOperand::variable: break;
  }
  std::string value, json;
  bool same = false;
  if (page != nullptr && scriptGetVar(*page, func, o.text, value, json, same)) {
    // With same set, value stands for the JSON text too. The view v points into value or json, so
    // both must live until takeText has made a string of it.
    std::string_view v = jsCleanVarView(o.text, value, same ? value : json, useJson);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return takeText(v, value, json);
  }
  // An unknown plain name stands for itself, so abc gives "abc". An unknown dotted name such as
  // a.b gives an empty text, except in a return, where its text is kept.
  if (isReturn || o.text.find('.') == std::string::npos) return o.text;
  logMissDotted(o.text);
  return {};
}

std::string evalOperands(TFunction* func, TScriptPage* page, const TJs2Expr& e, bool useJson) {
  const size_t n = e.operands.size();
  bool allNumeric = true;
  std::vector<std::string> values;
  values.reserve(n);
  for (const TJsOperand& o : e.operands) {
    values.push_back(evalOperand(func, page, o, e.isReturn, useJson));
    if (!isFloatText(values.back())) allNumeric = false;
  }
  if (n == 1) {
    // A handle leaves as a handle only while a caller has asked for it through the keep mode;
    // otherwise it becomes its text here.
    if (!inKeepHandleMode() && isScriptHandleText(values[0])) return scriptHandleToText(values[0]);
    return std::move(values[0]);
  }
  if (allNumeric) return calcChain(values, e.operands);
  // One operand that is no number turns the whole chain into a join: 1+2+"a" gives "12a", since
  // the numbers are not added first.
  if (e.allPlus) {
    // Handles are left out of the count because their text is only made in the loop below; the
    // reserve is a lower bound.
    size_t total = 0;
    for (const std::string& v : values)
      if (!isScriptHandleText(v)) total += v.size();
    std::string out;
    out.reserve(total);
    for (const std::string& v : values) {
      if (isScriptHandleText(v)) out += scriptHandleToText(v);
      else out += v;
    }
    return out;
  }
  scriptConsoleLog(kOperatorError + funcName(func) + ") 式子=" + jsFirstChars(e.text, 200));
  return {};
}

std::string evalJs2(TFunction* func, const TJs2Expr& e, bool useJson) {
  if (e.kind == TJs2Expr::empty) return {};
  std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (page == nullptr) return e.text;
  switch (e.kind) {
    case TJs2Expr::typeOf: return jsTypeOf(func, e.detail);
    // Only the chosen branch is evaluated, so calls in the other one are not run.
    case TJs2Expr::ternary: return jsIsTrue(evalSub(func, e.test)) ? evalSub(func, e.first) : evalSub(func, e.second);
    case TJs2Expr::comparison: {
      TConditionDepth depth;
      // A comparison nested too deep reads as false instead of exhausting the stack.
      if (depth.tooDeep()) return "0";
      return condJs2(func, *e.condition) ? "1" : "0";
    }
    case TJs2Expr::call: return runOne(func, e.detail);
    default: return evalOperands(func, page.get(), e, useJson);
  }
}

int operandKind(TFunction* func, const TJs2Sub& side, int literalKind) {
  if (literalKind != 0) return literalKind;
  // The node belongs to the script store, so the guard has to cover the reading of kind as well as
  // the search.
  TScriptStoreGuard g;
  PTJsValueUnit n = jsFindVarNode(func, side.text());
  return n != nullptr ? n->kind : 0;
}

// Kinds taken before the values; known kinds on both sides must agree.
bool strictOutcome(int lk, int rk, const std::string& lv, const std::string& rv) {
  // For 1 === "1" both texts are 1, but the kinds are 2 and 1, so the result is false. When a kind
  // is unknown, the values alone decide, and 1.50 equals 1.5 as a number.
  if (lk != 0 && rk != 0) return lk == rk && lv == rv;
  if (isFloatText(lv) && isFloatText(rv)) return jsToFloat(lv) == jsToFloat(rv);
  return lv == rv;
}

bool strictEquals(TFunction* func, const TJs2Term& t) {
  // Evaluating an operand may run a call that assigns to a variable and so changes its recorded
  // kind; that is why both kinds are read beforehand.
  const int lk = operandKind(func, t.left, t.leftLiteral), rk = operandKind(func, t.right, t.rightLiteral);
  const std::string lv = jsUnquote(evalSub(func, t.left));
  return strictOutcome(lk, rk, lv, jsUnquote(evalSub(func, t.right)));
}

bool termJs2(TFunction* func, const TJs2Term& t) {
  switch (t.kind) {
    case TJs2Term::no: return false;
    case TJs2Term::yes: return true;
    case TJs2Term::strictEqual: return strictEquals(func, t);
    case TJs2Term::strictUnequal: return !strictEquals(func, t);
    case TJs2Term::compare: {
      // The left side has a statement of its own, because C++ does not fix the order in which call
      // arguments are evaluated and either side may run script calls with effects.
      std::string lv = jsUnquote(evalSub(func, t.left));
      return jsCompareValues(std::move(lv), jsUnquote(evalSub(func, t.right)), t.op);
    }
    case TJs2Term::negation: return !jsIsTrue(evalSub(func, t.left));
    case TJs2Term::truth: return jsIsTrue(evalSub(func, t.left));
  }
  return false;
}

// && binds tighter than ||; both short-circuit.
template <typename Term, typename Test>
bool orOfAnds(const std::vector<std::vector<Term>>& alternatives, Test test) {
  // An alternative without terms holds, while a condition without alternatives does not.
  for (const std::vector<Term>& terms : alternatives) {
    bool all = true;
    for (const Term& t : terms)
      if (!test(t)) {
        all = false;
        break;
      }
    if (all) return true;
  }
  return false;
}

// One group at a time is replaced by its outcome and the new text read again, at the
// same depth.
bool condJs2(TFunction* func, const TJs2Cond& c) {
  const TJs2Cond* cur = &c;
  std::unique_ptr<TJs2Cond> own;
  // group and close count from 1, and 0 means that no group is left. In "(a>1)&&b" they are 1 and
  // 5, the inner text is "a>1", and if it holds the next text is "true &&b".
  while (cur->group != 0) {
    const std::string& t = cur->text;
    const bool r = jsEvalConditionJs2(func, std::string_view(t).substr(cur->group, cur->close - cur->group - 1));
    // t refers to the current form's text, so next must be complete before jsFormOf may replace
    // the form that own holds.
    const std::string next = jsTrim(t.substr(0, cur->group - 1) + (r ? " true " : " false ") + t.substr(cur->close));
    cur = &jsFormOf(next, own);
  }
  return orOfAnds(cur->alternatives, [&](const TJs2Term& t) { return termJs2(func, t); });
}

// ---- js1 ----

// Calls are run and their values put into the text t, which is read again after each.
// True when that already gave the result, then in t.
bool substituteCalls(TFunction* func, std::string& t) {
  std::string callText, before, after;
  int substitutions = 0;
  while (jsFindFirstCall(t, callText, before, after)) {
    // A value holding its own call text would be substituted forever.
    if (++substitutions > kJsMaxCallSubstitutions) {
      scriptConsoleLog("!!![ERROR]表达式调用次数超过上限(" + callText.substr(0, callText.find('(')) + ")");
      t.clear();
      return true;
    }
    std::string v = runOne(func, callText);
    // The call was the whole text: its value is the result as it stands and is not read again as
    // an expression, even if it looks like one.
    if (evalIsBlank(before) && evalIsBlank(after)) {
      t = std::move(v);
      return true;
    }
    const bool numeric = isFloatText(v);
    // Texts with these characters are not put back for another reading. When the call stands
    // between "+" signs, the two sides are evaluated separately and joined round the value:
    // "x"+f()+"y" with f() giving <b> results in x<b>y.
    if (!numeric && v.find_first_of("<\"/-#") != std::string::npos) {
      std::string b = jsTrim(before), a = jsTrim(after);
      if ((b.empty() || b.back() == '+') && (a.empty() || a.front() == '+')) {
        if (!b.empty()) b = jsTrim(b.substr(0, b.size() - 1));
        if (!a.empty()) a = jsTrim(a.substr(1));
        const std::string bv = b.empty() ? std::string() : jsEvalExpression(func, b, false);
        const std::string av = a.empty() ? std::string() : jsEvalExpression(func, a, false);
        t = jsStripQuotes(bv) + v + jsStripQuotes(av);
        return true;
      }
    }
    // A text goes back as a quoted literal, a number bare, so that 2*f() with f() giving 5 is read
    // next as 2*5.
    if (!numeric) v = "\"" + v + "\"";
    t = before + v + after;
  }
  return false;
}

// The texts joined, each with stripQuotes applied (after quotes put around it where `quoted`
// says so), copied once into a result of the right size.
std::string joinUnquoted(std::vector<std::string>& values, const std::vector<uint8_t>& quoted) {
  // parts holds views into values and remade, so neither may change until the result is built.
  std::vector<std::string_view> parts(values.size());
  std::vector<std::string> remade;  // the rare texts only stripQuotes itself gives
  remade.reserve(values.size());    // views into it stay put
  size_t total = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    if (!jsStripQuotesView(v, parts[i], quoted[i] != 0))
      parts[i] = remade.emplace_back(stripQuotes(quoted[i] ? "\"" + v + "\"" : v));
    total += parts[i].size();
  }
  // Equal sizes mean that nothing was taken off the only text, which can then be moved out without
  // a copy.
  if (values.size() == 1 && total == values[0].size() && remade.empty()) return std::move(values[0]);
  std::string out;
  out.reserve(total);
  for (const std::string_view p : parts) out += p;
  return out;
}

std::string evalJs1Parts(TFunction* func, TScriptPage* page, const TJs1Expr& e, bool useJson) {
  bool allPlus = true, allNumeric = true;
  std::vector<std::string> values;
  // A text that is no number goes into the join as if in quotes, which the join takes off
  // again: marked here rather than copied with them.
  std::vector<uint8_t> quoted;
  values.reserve(e.operands.size());
  quoted.reserve(e.operands.size());
  for (const TJsOperand& o : e.operands) {
    if (o.op != 0 && o.op != '+') allPlus = false;
    std::string v;
    std::string value, json;
    bool same = false;
    if (o.kind == TJsOperand::literal) {
      v = o.detail;
    } else if (scriptGetVar(*page, func, o.text, value, json, same)) {
      v = takeText(jsCleanVarView(o.text, value, same ? value : json, useJson), value, json);
    } else if (e.isReturn) {
      // In a js1 return an unknown name gives an empty text, while the js2 operand above keeps the
      // name.
      v.clear();
    } else if (o.text.find('.') == std::string::npos) {
      v = o.text;
    } else {
      logMissDotted(o.text);
    }
    bool quote = false;
    if (!isFloatText(v)) {
      allNumeric = false;
      // Only a text of at least two characters with no double quote at either end is marked;
      // others go to the join as they are.
      quote = v.size() >= 2 && v.front() != '"' && v.back() != '"';
    }
    // Tested after each operand, so the evaluation stops at the first one that rules out both a
    // join and a calculation. For a*2 with a = "x" that is the first operand, whose op is already
    // "*".
    if (!allPlus && !allNumeric) {
      scriptConsoleLog(kOperatorError + funcName(func) + ")");
      return {};
    }
    values.push_back(std::move(v));
    quoted.push_back(quote);
  }
  // Only the join reads the marks: a number is never marked, and any other text ends up here.
  if (allPlus && !allNumeric) return joinUnquoted(values, quoted);
  if (values.size() > 1) return calcChain(values, e.operands);
  // A single value skips the calculator, so a number keeps the way it was written, such as 1.50.
  return values.empty() ? std::string() : std::move(values[0]);
}

std::string evalJs1(TFunction* func, TScriptPage* page, const TJs1Expr& e, bool useJson) {
  if (!e.hasCall) return evalJs1Parts(func, page, e, useJson);
  // Calls are replaced in a copy, because e is a shared form that must keep its text for the next
  // evaluation. The copy is parsed only after its last call is gone.
  TJs1Expr substituted;
  substituted.text = e.text;
  if (substituteCalls(func, substituted.text)) return substituted.text;
  jsParseJs1Parts(substituted);
  return evalJs1Parts(func, page, substituted, useJson);
}

bool termJs1(TFunction* func, const TJs1Term& t) {
  switch (t.kind) {
    case TJs1Term::no: return false;
    case TJs1Term::yes: return true;
    case TJs1Term::compare: {
      std::string lv = evalSub(func, *t.left);
      return jsCompareValues(std::move(lv), evalSub(func, *t.right), t.op);
    }
  }
  return false;
}

bool condJs1(TFunction* func, const TJs1Cond& c) {
  const TJs1Cond* cur = &c;
  std::unique_ptr<TJs1Cond> own;
  // Here open and close count from 0, unlike the js2 groups: in "(a>1)&&b" they are 0 and 4. Each
  // round replaces one pair of parentheses by its outcome and reads the new text again.
  while (cur->open != std::string::npos) {
    // An opening parenthesis never closed: the condition cannot hold.
    if (cur->close == std::string::npos) return false;
    const std::string& t = cur->text;
    const bool r = jsEvalConditionJs1(func, std::string_view(t).substr(cur->open + 1, cur->close - cur->open - 1));
    const std::string next = t.substr(0, cur->open) + (r ? " true " : " false ") + t.substr(cur->close + 1);
    cur = &jsFormOf(next, own);
  }
  return orOfAnds(cur->alternatives, [&](const TJs1Term& t) { return termJs1(func, t); });
}

// Conditions nest at most kMaxConditionNesting deep (a deeper one does not hold).
template <typename Cond>
bool evalConditionText(TFunction* func, std::string_view text, bool (*eval)(TFunction*, const Cond&)) {
  // A group inside a condition comes back through this function, so each level of parentheses adds
  // one to the count until its evaluation returns.
  TConditionDepth depth;
  if (depth.tooDeep()) return false;
  std::unique_ptr<Cond> own;
  const Cond& c = jsFormOf(text, own);
  // Alive until eval returns, because c is a reference to a form and the nested evaluations look
  // up further forms.
  TJsFormsInUse inUse;
  return eval(func, c);
}
}  // namespace

std::string jsNumberText(double value) { return FloatToText15(value); }

std::string jsCalcChain(const std::vector<std::string>& values, const std::vector<TJsOperand>& operands) {
  return calcChain(values, operands);
}

std::string jsCalcChainOf(const std::vector<TJsChainOperand>& values, const std::vector<TJsOperand>& operands,
                          double* whole) {
  return calcChainOf(values, TReadChainOperand(), operands, whole);
}

bool jsReadsAsWholeNumber(std::string_view text, double& out) {
  return readPlainNumber(text, out) && std::fabs(out) < 1e15 && std::trunc(out) == out;
}

// Tells whether one more level would pass the limit: at a depth of 255 it is false, at 256 true.
// Nothing is entered or counted.
bool jsConditionTooDeep() { return conditionDepth + 1 > kMaxConditionNesting; }

std::string jsCleanVarValue(std::string_view name, std::string_view value, std::string_view json, bool useJson) {
  // Makes a string of its own, for callers that cannot keep value and json alive as the view
  // needs.
  return std::string(jsCleanVarView(name, value, json, useJson));
}

// Chooses between a variable's plain value and its JSON text, freed of a trailing comma and a
// leading name. "list:[1,2]," becomes "[1,2]", which then wins over the value. The result is a
// view into value or jsonIn and is valid only as long as these are.
std::string_view jsCleanVarView(std::string_view name, std::string_view value, std::string_view jsonIn,
                                bool useJson) {
  std::string_view json = TrimBlanks(jsonIn);
  if (!json.empty() && json.back() == ',') json = TrimBlanks(json.substr(0, json.size() - 1));
  const size_t colon = json.find(':');
  if (colon != std::string_view::npos && isVarName(json.substr(0, colon))) {
    // The name is dropped only in front of an object or array; name:"text" keeps its prefix at
    // this step.
    const std::string_view after = TrimBlanks(json.substr(colon + 1));
    if (!after.empty() && (after[0] == '{' || after[0] == '[')) json = after;
  }
  if (jsStartsWith(json, "data:")) json = json.substr(5);
  std::string_view out = value;
  // With useJson the JSON text is taken even when it is empty. Without it, a value that equals the
  // variable's own name gives way to JSON text if there is some.
  if (useJson || (!json.empty() && (json[0] == '{' || json[0] == '['))) out = json;
  else if (out == name && !json.empty()) out = json;
  if ((name.find('.') != std::string_view::npos || name == "e" || name == "bookjson") && scriptVarLogSampled())
    WriteLog("paramCode hit str1=" + std::string(name) + " value=" + jsFirstChars(out, 160) +
                 " json=" + jsFirstChars(json, 160) + " useJson=" + (useJson ? "True" : "False"),
             kEvalDiagChannel, 2);
  return out;
}

std::string jsEvalExpression(TFunction* func, std::string_view text, bool useJson) {
  // Held for the whole evaluation, because evalJs1 works with the bare page pointer while calls
  // may make another page current.
  std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (page == nullptr) return std::string(text);
  if (isJs2(func)) return jsEvalExpressionJs2(func, text, useJson);
  std::unique_ptr<TJs1Expr> own;
  const TJs1Expr& e = jsFormOf(text, own);
  TJsFormsInUse inUse;
  return evalJs1(func, page.get(), e, useJson);
}

std::string jsEvalExpressionJs2(TFunction* func, std::string_view text, bool useJson) {
  std::unique_ptr<TJs2Expr> own;
  const TJs2Expr& e = jsFormOf(text, own);
  TJsFormsInUse inUse;
  return evalJs2(func, e, useJson);
}

std::string jsEvalOperand(TFunction* func, TScriptPage* page, std::string_view expression, bool useJson,
                          std::string_view operand) {
  // expression is not evaluated; it only tells whether the operand stands in a return, where an
  // unknown dotted name keeps its text.
  return evalOperand(func, page, jsParseJs2Operand(operand), jsLineKind(expression, false) == cc_return, useJson);
}

// Applies what follows a call's value from left to right, each step working on the previous
// result. If [1] picks the item "bcd", a following .length gives "3". A suffix that cannot be read
// ends the loop, and the value reached so far is returned.
std::string jsApplyPostfix(TFunction* func, std::string value, std::string_view suffixIn) {
  std::string suffix = jsTrim(suffixIn);
  while (!suffix.empty()) {
    if (suffix[0] == '[') {
      int depth = 0;
      size_t close = std::string::npos;
      for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
        // Quoted parts are jumped over, so a "]" inside an index text does not close the bracket;
        // depth does the same for nested brackets.
        if (c == '"' || c == '\'') {
          const size_t e = suffix.find(c, i + 1);
          if (e == std::string::npos) break;
          i = e;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']' && --depth == 0) {
          close = i;
          break;
        }
      }
      if (close == std::string::npos) break;
      const std::string idxText = jsEvalExpression(func, suffix.substr(1, close - 1), false);
      // An index that is no integer becomes -1. A value that is no array handle, or has no such
      // item, turns into an empty text.
      const int32_t idx = TextToInt32Def(idxText, -1);
      std::string item;
      value = isScriptHandleText(value) && scriptHandleArrayItem(value, idx, item) ? item : std::string();
      suffix = jsTrim(suffix.substr(close + 1));
    } else if (suffix.size() >= 7 && asciiLowerCase(suffix.substr(0, 7)) == ".length") {
      int32_t count = 0;
      // An array handle gives its number of items, other values the length of their text.
      if (isScriptHandleText(value) && scriptHandleArrayLength(value, count)) value = std::to_string(count);
      else value = std::to_string(utf8Length(value));
      suffix = jsTrim(suffix.substr(7));
      // A pair of parentheses after .length is skipped, so .length() gives the same result.
      if (!suffix.empty() && suffix[0] == '(') {
        const size_t close = suffix.find(')');
        if (close == std::string::npos) break;
        suffix = jsTrim(suffix.substr(close + 1));
      }
    } else {
      break;
    }
  }
  return value;
}

// ---- conditions ----

bool jsCompareNumbers(double a, double b, std::string_view op) {
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == ">=") return a >= b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  // Whatever is not one of the operators above is taken as "<", so callers must pass only
  // comparison operators.
  return a < b;
}

bool jsCompareValues(std::string lv, std::string rv, std::string_view op) {
  // An empty side counts as 0 against a number, so "" == 0 holds, while two empty sides are
  // compared as texts. "10" > "9" holds because both read as numbers; by text order it would not.
  if (isFloatText(rv) && lv.empty()) lv = "0";
  else if (isFloatText(lv) && rv.empty()) rv = "0";
  if (isFloatText(lv) && isFloatText(rv)) return jsCompareNumbers(jsToFloat(lv), jsToFloat(rv), op);
  if (op == "==") return lv == rv;
  if (op == "!=") return lv != rv;
  const int order = jsCompareUtf16(lv, rv);
  if (op == ">=") return order >= 0;
  if (op == "<=") return order <= 0;
  if (op == ">") return order > 0;
  return order < 0;
}

bool jsEvalCondition(TFunction* func, std::string_view text) {
  if (isJs2(func)) return jsEvalConditionJs2(func, text);
  return jsEvalConditionJs1(func, text);
}

bool jsEvalConditionJs2(TFunction* func, std::string_view text) { return evalConditionText(func, text, condJs2); }

bool jsEvalComparison(TFunction* func, std::string_view term) {
  TJsFormsInUse inUse;
  return termJs2(func, jsParseJs2Term(term));
}

bool jsStrictEquals(TFunction* func, std::string_view left, std::string_view right) {
  // Kinds come before values here too, for the same reason as in strictEquals; this variant works
  // on operand texts that have not been parsed.
  const int lk = jsOperandKind(func, left), rk = jsOperandKind(func, right);
  const std::string lv = jsUnquote(jsEvalExpression(func, left, false));
  return strictOutcome(lk, rk, lv, jsUnquote(jsEvalExpression(func, right, false)));
}

bool jsFindComparison(std::string_view text) {
  static constexpr std::array<std::string_view, 8> ops = {"!==", "===", "!=", ">=", "<=", "==", ">", "<"};
  std::array<size_t, ops.size()> at{};
  jsFindTopLevelEach(text, ops, at);
  // Positions count from 1, so 0 means that the operator was not found outside quotes and
  // brackets.
  for (size_t p : at)
    if (p > 0) return true;
  return false;
}

bool jsSplitTernary(std::string_view text, std::string& condition, std::string& first, std::string& second) {
  condition.clear();
  first.clear();
  second.clear();
  const size_t q = jsFindTopLevel("?", text, 1);
  // q counts from 1: 0 means no "?", and 1 means that nothing stands before it. As an index, q is
  // thus the character after the "?".
  if (q < 2) return false;
  TJsBracketDepth depth;
  int nest = 0;
  size_t colon = 0;
  for (size_t i = q; i < text.size() && colon == 0; ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t e = text.find(c, i + 1);
      if (e == std::string_view::npos) break;
      i = e;
      continue;
    }
    depth.step(c);
    if (!depth.topLevel()) continue;
    if (c == '?') {
      // A further "?" opens an inner ternary whose ":" must be passed over. For "a?b?1:2:3" q is
      // 2, the first ":" brings nest back to 0, and the second sets colon to 8, which gives "a",
      // "b?1:2" and "3".
      ++nest;
    } else if (c == ':') {
      if (nest == 0) colon = i + 1;
      else --nest;
    }
  }
  if (colon == 0) return false;
  condition = jsTrim(text.substr(0, q - 1));
  first = jsTrim(text.substr(q, colon - q - 1));
  second = jsTrim(text.substr(colon));
  return !condition.empty() && !first.empty() && !second.empty();
}

// Returns 1 for a double-quoted text, 2 for an integer, 3 for a boolean, 4 for null and 5 for
// undefined. The words match in either case. 0 leaves the kind open, as for a variable name or
// 1.5.
int jsLiteralKind(std::string_view textIn) {
  const std::string_view t = TrimBlanks(textIn);
  if (t.empty()) return 0;
  if (asciiSameText(t, "true") || asciiSameText(t, "false")) return 3;
  if (asciiSameText(t, "null")) return 4;
  if (asciiSameText(t, "undefined")) return 5;
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return 1;
  if (isIntText(t)) return 2;
  return 0;
}

// The function's own variables come before the page data, so a local one hides a page variable of
// the same name. The node belongs to the store: callers hold a TScriptStoreGuard from before the
// call until they are done with it.
PTJsValueUnit jsFindVarNode(TFunction* func, std::string_view nameIn) {
  const std::string_view name = TrimBlanks(nameIn);
  if (name.empty() || name.find('(') != std::string::npos || name.find('"') != std::string::npos) return nullptr;
  if (TJsValue* frame = scriptFrameVars(func))
    if (PTJsValueUnit n = frame->getPTJsValueUnit(name, nullptr, false, false)) return n;
  if (std::shared_ptr<TScriptPage> page = scriptCurHtml())
    if (TJsValue* data = page->FJsData()) return data->getPTJsValueUnit(name, nullptr, false, false);
  return nullptr;
}

int jsOperandKind(TFunction* func, std::string_view text) {
  // A literal needs no look-up, so the store is locked only for names.
  if (const int k = jsLiteralKind(text)) return k;
  TScriptStoreGuard g;
  PTJsValueUnit n = jsFindVarNode(func, text);
  return n != nullptr ? n->kind : 0;
}

std::string jsTypeOf(TFunction* func, std::string_view text) {
  {
    TScriptStoreGuard g;
    PTJsValueUnit n = jsFindVarNode(func, text);
    // An array or object is recognised by its model. The block ends the guard before jsOperandKind
    // takes its own.
    if (n != nullptr && n->model != jvm_plain) return "object";
  }
  switch (jsOperandKind(func, text)) {
    case 2: return "number";
    case 3: return "boolean";
    // null answers "object", as typeof does in JavaScript.
    case 4: return "object";
    case 5: return "undefined";
    default: return "string";
  }
}

void jsRecordValueKind(TFunction* func, std::string_view name, std::string_view assignedText) {
  if (func == nullptr || !func->js2) return;
  // Values travel as texts, so 1 and "1" can only be told apart later by the kind stored here. For
  // b = a the kind is taken from a.
  int kind = jsLiteralKind(assignedText);
  TScriptStoreGuard g;
  if (kind == 0)
    if (PTJsValueUnit source = jsFindVarNode(func, assignedText)) kind = source->kind;
  PTJsValueUnit n = jsFindVarNode(func, name);
  // An unknown kind is stored as 0 too, which clears the one left by an earlier assignment. The
  // variable must already exist; otherwise nothing is recorded.
  if (n != nullptr && n->model == jvm_plain) n->kind = static_cast<uint8_t>(kind);
}

bool jsEvalConditionJs1(TFunction* func, std::string_view text) { return evalConditionText(func, text, condJs1); }

bool jsEvalComparisonJs1(TFunction* func, std::string_view term) {
  // The term is parsed directly and not looked up; inUse covers the forms used while its two sides
  // are evaluated.
  TJsFormsInUse inUse;
  return termJs1(func, jsParseJs1Term(term));
}
