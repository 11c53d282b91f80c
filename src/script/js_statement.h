#pragma once
// Statement classes, assignment and the js2 statement rewrites.
#include <string>
#include <string_view>

#include "script/js_value_unit.h"
#include "script/script_records.h"

class TScriptPage;

TCodeClassify jsLineKind(std::string_view line, bool allowPath);
bool jsIsLowerPath(std::string_view name);
std::string jsRunAssign(TFunction* func, std::string_view statement);  // always ""
// An assignment line as read from its text, once per compiled line.
struct TJsAssignPlan {
  bool valid = false;        // the line holds "="
  std::string target;        // lower-cased and trimmed
  std::string right;         // trimmed, without its closing ";"
  bool targetPlain = false;  // no "." or "[" in the target
  bool targetPath = false;   // jsIsLowerPath(target)
  bool jsonParse = false;    // plain target, right is JSON.parse(...): parseArg is its argument
  bool jsonLiteral = false;  // plain target, right is whole object or array text
  std::string parseArg;
};
TJsAssignPlan jsPlanAssign(std::string_view statement);
void jsRunAssign(TFunction* func, const TJsAssignPlan& plan);
bool jsCopyVariable(TFunction* func, std::string_view targetPath, std::string_view sourcePath, std::string& plainValue);
void jsAssignPath(TFunction* func, TScriptPage* page, std::string_view path, const std::string& value);
std::string jsNormalizePath(std::string_view path);
PTJsValueUnit jsChildByKey(PTJsValueUnit node, std::string_view key, bool asObject);
// Refuses (null, a line on "Error_脚本变量") an index that would append more than
// kJsMaxAppendAtOnce elements.
PTJsValueUnit jsChildAt(PTJsValueUnit node, int32_t index);
constexpr int32_t kJsMaxAppendAtOnce = 100000;

std::string jsRewriteSugar(std::string_view line);
std::string jsRewriteStringify(std::string_view line);
std::string jsRewritePush(std::string_view line);
bool jsFindMethodCall(std::string_view line, std::string_view method, size_t& receiverStart, size_t& dotPos,
                      size_t& argStart, size_t& closePos);
std::string jsRewriteStringMethods(std::string_view line);
