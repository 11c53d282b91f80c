#pragma once
// The expression evaluator and conditions of both script dialects: js2 for functions
// whose js2 flag is set, js1 for every other function and for evaluations without one.
// Script errors never raise: an operator error writes a console line and gives "".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/js_value_unit.h"

struct TFunction;
struct TJsOperand;
class TScriptPage;

// Without a current page the text comes back unevaluated.
std::string jsEvalExpression(TFunction* func, std::string_view text, bool useJson);
std::string jsEvalExpressionJs2(TFunction* func, std::string_view text, bool useJson);
std::string jsEvalOperand(TFunction* func, TScriptPage* page, std::string_view expression, bool useJson,
                          std::string_view operand);
std::string jsApplyPostfix(TFunction* func, std::string value, std::string_view suffix);
std::string jsCleanVarValue(std::string_view name, std::string_view value, std::string_view json, bool useJson);
// The same as a part of value or json.
std::string_view jsCleanVarView(std::string_view name, std::string_view value, std::string_view json, bool useJson);
// The general 15-digit number text, always with "." whatever the locale.
std::string jsNumberText(double value);
// Numeric texts (isFloatText) joined by the operators of the operands they came from, as an
// arithmetic expression gives them.
std::string jsCalcChain(const std::vector<std::string>& values, const std::vector<TJsOperand>& operands);
// An operand of jsCalcChainOf: its text, and when `known` the number the calculator reads
// that text as (so it need not be read again).
struct TJsChainOperand {
  std::string_view text;
  double number = 0;
  bool known = false;
};
// jsCalcChain over texts it does not copy. `whole` (may be null) gets a result that is a
// whole number below 1E15: the number the calculator reads the returned text as.
std::string jsCalcChainOf(const std::vector<TJsChainOperand>& values, const std::vector<TJsOperand>& operands,
                          double* whole);
// A text the calculator reads as a whole number below 1E15 (which is then its number).
bool jsReadsAsWholeNumber(std::string_view text, double& out);
// True when a condition evaluated now would be nested too deep and so not hold.
bool jsConditionTooDeep();

bool jsEvalCondition(TFunction* func, std::string_view text);
bool jsEvalConditionJs2(TFunction* func, std::string_view text);
bool jsEvalComparison(TFunction* func, std::string_view term);
bool jsEvalConditionJs1(TFunction* func, std::string_view text);
bool jsEvalComparisonJs1(TFunction* func, std::string_view term);
bool jsStrictEquals(TFunction* func, std::string_view left, std::string_view right);
bool jsFindComparison(std::string_view text);
// Two evaluated sides under one of == != >= <= > <: an empty side facing a number counts
// as 0; numbers compare as numbers, other texts by their UTF-16 code units.
bool jsCompareValues(std::string lv, std::string rv, std::string_view op);
// Both sides numbers: what jsCompareValues gives for their texts.
bool jsCompareNumbers(double a, double b, std::string_view op);
bool jsSplitTernary(std::string_view text, std::string& condition, std::string& first, std::string& second);

// Value kinds: 0 none, 1 string, 2 integer, 3 true/false, 4 null, 5 undefined.
int jsLiteralKind(std::string_view text);
// The variable's node in the function's frame, else the current page's data; no creation.
// The node is only safe to read under the store lock (TScriptStoreGuard).
PTJsValueUnit jsFindVarNode(TFunction* func, std::string_view name);
int jsOperandKind(TFunction* func, std::string_view text);
std::string jsTypeOf(TFunction* func, std::string_view text);
void jsRecordValueKind(TFunction* func, std::string_view name, std::string_view assignedText);

// The js1 call substitution stops after this many calls in one evaluation.
constexpr int kJsMaxCallSubstitutions = 1000;
