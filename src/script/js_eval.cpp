#include "script/js_eval.h"

#include <vector>

#include "report/calc/exp_calc.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "script/js_call.h"
#include "script/js_statement.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_records.h"
#include "script/script_text.h"
#include "script/script_util.h"

namespace {
constexpr const char* kDiagChannel = "脚本变量";
constexpr const char* kOperatorError = "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(";
constexpr int kMaxConditionNesting = 256;

std::string funcName(const TFunction* func) { return func != nullptr ? func->name : std::string(); }

bool isBlank(std::string_view s) { return TrimBlanks(s).empty(); }

const std::vector<std::string>& operatorSeparators() {
  static const std::vector<std::string> seps = {"+", "-", "*", "/"};
  return seps;
}

// A computed chain of numbers through the calculator; the joined text when it refuses.
std::string calcJoined(const std::string& joined) {
  double v = 0;
  std::string err;
  if (ExpCalc(joined, v, err)) return jsNumberText(v);
  return joined;
}

void logMissDotted(std::string_view operand) {
  if (scriptVarLogSampled()) WriteLog("paramCode miss dotted str1=" + std::string(operand), kDiagChannel, 2);
}

}  // namespace

std::string jsNumberText(double value) { return FloatToText15(value); }

std::string jsCleanVarValue(std::string_view name, std::string_view value, std::string_view jsonIn, bool useJson) {
  std::string json = jsTrim(jsonIn);
  if (!json.empty() && json.back() == ',') {
    json.pop_back();
    json = jsTrim(json);
  }
  const size_t colon = json.find(':');
  if (colon != std::string::npos && isVarName(json.substr(0, colon))) {
    const std::string after = jsTrim(json.substr(colon + 1));
    if (!after.empty() && (after[0] == '{' || after[0] == '[')) json = after;
  }
  if (jsStartsWith(json, "data:")) json = json.substr(5);
  std::string out(value);
  if (useJson || (!json.empty() && (json[0] == '{' || json[0] == '['))) out = json;
  else if (out == name && !json.empty()) out = json;
  if ((name.find('.') != std::string_view::npos || name == "e" || name == "bookjson") && scriptVarLogSampled())
    WriteLog("paramCode hit str1=" + std::string(name) + " value=" + jsFirstChars(out, 160) +
                 " json=" + jsFirstChars(json, 160) + " useJson=" + (useJson ? "True" : "False"),
             kDiagChannel, 2);
  return out;
}

std::string jsEvalExpression(TFunction* func, std::string_view text, bool useJson) {
  TScriptPage* page = scriptCurHtml();
  if (page == nullptr) return std::string(text);
  if (func != nullptr && func->js2) return jsEvalExpressionJs2(func, text, useJson);
  std::string t = jsTrim(text);
  std::string callText, before, after;
  int substitutions = 0;
  while (jsFindFirstCall(t, callText, before, after)) {
    // A value holding its own call text would be substituted forever.
    if (++substitutions > kJsMaxCallSubstitutions) {
      scriptConsoleLog("!!![ERROR]表达式调用次数超过上限(" + callText.substr(0, callText.find('(')) + ")");
      return {};
    }
    std::string v = runOne(func, callText);
    if (isBlank(before) && isBlank(after)) return v;
    const bool numeric = isFloatText(v);
    if (!numeric && v.find_first_of("<\"/-#") != std::string::npos) {
      std::string b = jsTrim(before), a = jsTrim(after);
      if ((b.empty() || b.back() == '+') && (a.empty() || a.front() == '+')) {
        if (!b.empty()) b = jsTrim(b.substr(0, b.size() - 1));
        if (!a.empty()) a = jsTrim(a.substr(1));
        const std::string bv = b.empty() ? std::string() : jsEvalExpression(func, b, false);
        const std::string av = a.empty() ? std::string() : jsEvalExpression(func, a, false);
        return stripQuotes(bv) + v + stripQuotes(av);
      }
    }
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
      v = operand;  // a decimal number is no dotted path
    } else if (page->getHtmlValValue(func, operand, value, json)) {
      v = jsCleanVarValue(operand, value, json, useJson);
    } else if (jsLineKind(t, false) == cc_return) {
      v.clear();
    } else if (operand.find('.') == std::string::npos) {
      v = operand;
    } else {
      logMissDotted(operand);
    }
    if (!isFloatText(v)) {
      allNumeric = false;
      if (v.size() >= 2 && v.front() != '"' && v.back() != '"') v = "\"" + v + "\"";
    }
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

std::string jsEvalExpressionJs2(TFunction* func, std::string_view text, bool useJson) {
  const std::string t = jsTrim(text);
  if (t.empty()) return {};
  TScriptPage* page = scriptCurHtml();
  if (page == nullptr) return t;
  if (t.size() > 7) {
    const std::string lower = asciiLowerCase(t.substr(0, 7));
    if (lower == "typeof(" && t.back() == ')') return jsTypeOf(func, jsTrim(t.substr(7, t.size() - 8)));
    if (lower == "typeof ") return jsTypeOf(func, jsTrim(t.substr(7)));
  }
  std::string cond, first, second;
  if (jsSplitTernary(t, cond, first, second))
    return jsIsTrue(jsEvalExpression(func, cond, false)) ? jsEvalExpression(func, first, false)
                                                          : jsEvalExpression(func, second, false);
  if (jsFindComparison(t)) return jsEvalConditionJs2(func, t) ? "1" : "0";
  std::string callText, before, after;
  if (jsFindFirstCall(t, callText, before, after) && isBlank(before) && isBlank(after)) return runOne(func, callText);
  const std::vector<std::string> parts = splitByOperators(t, operatorSeparators(), true);
  bool allPlus = true, allNumeric = true;
  std::vector<std::string> values;
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string operand = parts[i];
    std::string op;
    if (i + 1 < parts.size() && !operand.empty()) {
      op = operand.substr(operand.size() - 1);
      operand.pop_back();
      if (op != "+") allPlus = false;
    }
    std::string v = jsEvalOperand(func, page, t, useJson, jsTrim(operand));
    if (!isFloatText(v)) allNumeric = false;
    joined += v + op;
    values.push_back(std::move(v));
  }
  if (values.size() == 1) {
    if (!inKeepHandleMode() && isScriptHandleText(values[0])) return scriptHandleToText(values[0]);
    return values[0];
  }
  if (allNumeric) return calcJoined(joined);
  if (allPlus) {
    std::string out;
    for (const std::string& v : values) out += isScriptHandleText(v) ? scriptHandleToText(v) : v;
    return out;
  }
  scriptConsoleLog(kOperatorError + funcName(func) + ") 式子=" + jsFirstChars(t, 200));
  return {};
}

std::string jsEvalOperand(TFunction* func, TScriptPage* page, std::string_view expression, bool useJson,
                          std::string_view operandIn) {
  const std::string op = jsTrim(operandIn);
  if (op.empty()) return {};
  std::string callText, before, after;
  if (op[0] == '-' && op.size() > 1) {
    const std::string rest = jsTrim(op.substr(1));
    if (jsFindTopLevel("(", rest, 1) > 0 && jsFindFirstCall(rest, callText, before, after) && isBlank(before) &&
        isBlank(after)) {
      const std::string v = runOne(func, callText);
      return isFloatText(v) ? jsNumberText(-jsToFloat(v)) : op;
    }
  }
  std::string lit;
  if (jsParseLiteral(op, lit)) return lit;
  if (jsFindTopLevel("(", op, 1) > 0 && jsFindFirstCall(op, callText, before, after) && isBlank(before)) {
    if (isBlank(after)) return runOne(func, callText);
    if (after[0] == '.' || after[0] == '[') return jsApplyPostfix(func, runOne(func, callText), after);
  }
  std::string value, json;
  if (page != nullptr && page->getHtmlValValue(func, op, value, json))
    return jsUnquote(jsCleanVarValue(op, value, json, useJson));
  if (jsLineKind(expression, false) == cc_return || op.find('.') == std::string::npos) return op;
  logMissDotted(op);
  return {};
}

std::string jsApplyPostfix(TFunction* func, std::string value, std::string_view suffixIn) {
  std::string suffix = jsTrim(suffixIn);
  while (!suffix.empty()) {
    if (suffix[0] == '[') {
      int depth = 0;
      size_t close = std::string::npos;
      for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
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
      const int32_t idx = TextToInt32Def(idxText, -1);
      std::string item;
      value = isScriptHandleText(value) && scriptHandleArrayItem(value, idx, item) ? item : std::string();
      suffix = jsTrim(suffix.substr(close + 1));
    } else if (suffix.size() >= 7 && asciiLowerCase(suffix.substr(0, 7)) == ".length") {
      int32_t count = 0;
      if (isScriptHandleText(value) && scriptHandleArrayLength(value, count)) value = std::to_string(count);
      else value = std::to_string(utf8Length(value));
      suffix = jsTrim(suffix.substr(7));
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

bool jsCompareValues(std::string lv, std::string rv, std::string_view op) {
  if (isFloatText(rv) && lv.empty()) lv = "0";
  else if (isFloatText(lv) && rv.empty()) rv = "0";
  if (isFloatText(lv) && isFloatText(rv)) {
    const double a = jsToFloat(lv), b = jsToFloat(rv);
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == ">=") return a >= b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    return a < b;
  }
  if (op == "==") return lv == rv;
  if (op == "!=") return lv != rv;
  const std::u16string a = utf8ToUtf16(lv), b = utf8ToUtf16(rv);
  if (op == ">=") return a >= b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  return a < b;
}

namespace {
// Terms split at "||" then "&&"; && binds tighter, both short-circuit.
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

thread_local int conditionDepth = 0;
struct TConditionDepth : TJsDepthGuard {
  TConditionDepth() : TJsDepthGuard(conditionDepth, kMaxConditionNesting) {}
};
}  // namespace

bool jsEvalCondition(TFunction* func, std::string_view text) {
  if (func != nullptr && func->js2) return jsEvalConditionJs2(func, text);
  return jsEvalConditionJs1(func, text);
}

bool jsEvalConditionJs2(TFunction* func, std::string_view text) {
  TConditionDepth depth;
  if (depth.tooDeep()) return false;
  std::string t = jsTrim(text);
  for (;;) {
    if (t.empty()) return false;
    size_t pos = jsFindTopLevel("(", t, 1);
    size_t group = 0, close = 0;
    while (pos > 0) {
      const size_t m = jsMatchBracket(t, pos, '(', ')');
      if (m == 0) break;
      if (!jsIsCallParen(t, pos)) {
        group = pos;
        close = m;
        break;
      }
      pos = m < t.size() ? jsFindTopLevel("(", t, m + 1) : 0;
    }
    if (group == 0) break;
    const bool r = jsEvalConditionJs2(func, t.substr(group, close - group - 1));
    t = jsTrim(t.substr(0, group - 1) + (r ? " true " : " false ") + t.substr(close));
  }
  return orOfAnds(t, jsSplitTopLevel, [&](const std::string& term) { return jsEvalComparison(func, term); });
}

bool jsEvalComparison(TFunction* func, std::string_view termIn) {
  const std::string t = jsTrim(termIn);
  if (t.empty()) return false;
  const std::string lower = asciiLowerCase(t);
  if (lower == "true") return true;
  if (lower == "false") return false;
  if (size_t p = jsFindTopLevel("===", t, 1)) return jsStrictEquals(func, jsTrim(t.substr(0, p - 1)), jsTrim(t.substr(p + 2)));
  if (size_t p = jsFindTopLevel("!==", t, 1))
    return !jsStrictEquals(func, jsTrim(t.substr(0, p - 1)), jsTrim(t.substr(p + 2)));
  for (const char* op : {"==", "!=", ">=", "<=", ">", "<"}) {
    const size_t p = jsFindTopLevel(op, t, 1);
    if (p == 0) continue;
    const size_t n = std::char_traits<char>::length(op);
    const std::string lv = jsUnquote(jsEvalExpression(func, jsTrim(t.substr(0, p - 1)), false));
    const std::string rv = jsUnquote(jsEvalExpression(func, jsTrim(t.substr(p - 1 + n)), false));
    return jsCompareValues(lv, rv, op);
  }
  if (t[0] == '!') return !jsIsTrue(jsEvalExpression(func, jsTrim(t.substr(1)), false));
  return jsIsTrue(jsEvalExpression(func, t, false));
}

bool jsStrictEquals(TFunction* func, std::string_view left, std::string_view right) {
  const int lk = jsOperandKind(func, left), rk = jsOperandKind(func, right);
  const std::string lv = jsUnquote(jsEvalExpression(func, left, false));
  const std::string rv = jsUnquote(jsEvalExpression(func, right, false));
  if (lk != 0 && rk != 0) return lk == rk && lv == rv;
  if (isFloatText(lv) && isFloatText(rv)) return jsToFloat(lv) == jsToFloat(rv);
  return lv == rv;
}

bool jsFindComparison(std::string_view text) {
  for (const char* op : {"!==", "===", "!=", ">=", "<=", "==", ">", "<"})
    if (jsFindTopLevel(op, text, 1) > 0) return true;
  return false;
}

bool jsSplitTernary(std::string_view text, std::string& condition, std::string& first, std::string& second) {
  condition.clear();
  first.clear();
  second.clear();
  const size_t q = jsFindTopLevel("?", text, 1);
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

int jsLiteralKind(std::string_view textIn) {
  const std::string_view t = TrimBlanks(textIn);
  if (t.empty()) return 0;
  const std::string lower = asciiLowerCase(t);
  if (lower == "true" || lower == "false") return 3;
  if (lower == "null") return 4;
  if (lower == "undefined") return 5;
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return 1;
  if (isIntText(t)) return 2;
  return 0;
}

PTJsValueUnit jsFindVarNode(TFunction* func, std::string_view nameIn) {
  const std::string name = jsTrim(nameIn);
  if (name.empty() || name.find('(') != std::string::npos || name.find('"') != std::string::npos) return nullptr;
  if (TJsValue* frame = scriptFrameVars(func))
    if (PTJsValueUnit n = frame->getPTJsValueUnit(name, nullptr, false, false)) return n;
  if (TScriptPage* page = scriptCurHtml())
    if (TJsValue* data = page->FJsData()) return data->getPTJsValueUnit(name, nullptr, false, false);
  return nullptr;
}

int jsOperandKind(TFunction* func, std::string_view text) {
  if (const int k = jsLiteralKind(text)) return k;
  TScriptStoreGuard g;
  PTJsValueUnit n = jsFindVarNode(func, text);
  return n != nullptr ? n->kind : 0;
}

std::string jsTypeOf(TFunction* func, std::string_view text) {
  {
    TScriptStoreGuard g;
    PTJsValueUnit n = jsFindVarNode(func, text);
    if (n != nullptr && n->model != jvm_plain) return "object";
  }
  switch (jsOperandKind(func, text)) {
    case 2: return "number";
    case 3: return "boolean";
    case 4: return "object";
    case 5: return "undefined";
    default: return "string";
  }
}

void jsRecordValueKind(TFunction* func, std::string_view name, std::string_view assignedText) {
  if (func == nullptr || !func->js2) return;
  int kind = jsLiteralKind(assignedText);
  if (kind == 0) kind = jsOperandKind(func, assignedText);
  TScriptStoreGuard g;
  PTJsValueUnit n = jsFindVarNode(func, name);
  if (n != nullptr && n->model == jvm_plain) n->kind = static_cast<uint8_t>(kind);
}

bool jsEvalConditionJs1(TFunction* func, std::string_view text) {
  TConditionDepth depth;
  if (depth.tooDeep()) return false;
  std::string t(text);
  for (;;) {
    const size_t open = t.find('(');
    if (open == std::string::npos) break;
    const size_t close = jsMatchParenPlain(t, open);
    // An opening parenthesis never closed: the condition cannot hold.
    if (close == std::string::npos) return false;
    const bool r = jsEvalConditionJs1(func, t.substr(open + 1, close - open - 1));
    t = t.substr(0, open) + (r ? " true " : " false ") + t.substr(close + 1);
  }
  return orOfAnds(t, plainSplit, [&](const std::string& term) { return jsEvalComparisonJs1(func, term); });
}

bool jsEvalComparisonJs1(TFunction* func, std::string_view term) {
  if (term == "true") return true;
  if (term == "false") return false;
  for (const char* op : {"==", ">=", "<=", "!=", ">", "<"}) {
    const size_t p = term.find(op);
    if (p == std::string_view::npos) continue;
    const size_t n = std::char_traits<char>::length(op);
    const std::string lv = jsEvalExpression(func, jsTrim(term.substr(0, p)), false);
    const std::string rv = jsEvalExpression(func, jsTrim(term.substr(p + n)), false);
    return jsCompareValues(lv, rv, op);
  }
  return false;
}
