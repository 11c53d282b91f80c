#pragma once
// Binding expressions: terms compared with == != >= <= > < and joined with && and ||,
// evaluated against the page data through the scopes that v-for and include open.
// A logical expression gives "1" or "0", a single term its text. Expressions never
// change data. Callers that read nodes hold the value store's lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/js_value_unit.h"

class TWebHtml;

struct TBindScope {
  std::string itemName;   // v-for item variable, lower-cased; empty for an include level
  std::string indexName;  // v-for index variable, lower-cased; may be empty
  PTJsValueUnit itemNode = nullptr;
  int32_t indexValue = 0;
  std::string forData;      // v-for: the path as written; include: its :item path made absolute
  std::string includeName;  // "item" for an include level
  PTJsValueUnit includeNode = nullptr;
};
using TBindScopes = std::vector<TBindScope>;  // outermost first

// Placeholders one text may replace before the rest is left as it stands.
constexpr int32_t kBindMaxInterpolations = 1000;

std::string bindEvalText(TWebHtml* web, std::string_view expr, const TBindScopes& scopes);
bool bindDepsDirty(TWebHtml* web, std::string_view expr, const TBindScopes& scopes);

// An expression split once, for callers that evaluate it often without scopes (computed
// values); bindEvalText splits and evaluates in one go. The names are the ones bindDepsDirty
// tests.
struct TBindOperand {
  // reserved: a name under "__user." or "__shop." that no hook answers (empty)
  enum TKind : uint8_t { fixed, userOrBook, reserved, path } kind = fixed;
  std::string text;   // fixed: the value; otherwise the term as written, trimmed
  std::string lower;  // not fixed: the term lower-cased, the name looked up
};
struct TBindTerm {
  bool compare = false;
  TBindOperand left, right;  // right and op only for a comparison
  std::string op;
};
struct TBindCompiledExpr {
  bool single = true;                       // one term, its text the result
  std::vector<std::vector<TBindTerm>> any;  // "||" groups of "&&" terms
  std::vector<std::string> names;
};
TBindCompiledExpr bindCompileExpr(std::string_view expr);
std::string bindEvalCompiled(TWebHtml* web, const TBindCompiledExpr& expr);
bool bindNamesDirty(TWebHtml* web, const std::vector<std::string>& names, const TBindScopes& scopes);
std::string bindInterpolate(TWebHtml* web, std::string_view text, const TBindScopes& scopes);
PTJsValueUnit bindResolvePath(TWebHtml* web, std::string_view path, const TBindScopes& scopes);
std::string bindAbsolutePath(std::string_view path, const TBindScopes& scopes);
std::string bindScalarOf(TWebHtml* web, PTJsValueUnit node, std::string_view exprText);
bool bindIsTruthy(std::string_view value);
// The position of sep at or after from, outside ' and " quoted text and outside open/close
// nesting (a close never takes the depth below 0); npos when there is none.
size_t bindFindOutside(std::string_view text, size_t from, std::string_view sep, char open, char close);
std::vector<std::string_view> bindSplitOutside(std::string_view text, std::string_view sep, char open, char close);
// A decimal with "." as separator, written back in its shortest form (1.50 gives 1.5);
// false for anything else.
bool bindNumberText(std::string_view text, std::string& out);
