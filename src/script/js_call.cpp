/*
 * Runs calls written as text, such as "name(a,b)". runOne hands a built-in's call text unevaluated
 * to its installed handler; for other names it evaluates the arguments and calls a function of the
 * current page. Evaluating arguments goes through the expression evaluator, which uses runOne for
 * the calls it meets, so the two recurse into each other. The handler table is shared, and filling
 * it has to be finished before scripts run.
 */
#include "script/js_call.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "script/js_eval.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_records.h"
#include "script/script_text.h"
#include "script/script_util.h"

namespace {
// The table is made at first use, so installing a handler does not depend on the order in which
// static objects of different sources are initialised.
std::array<TSystemFunctionHandler, kFunctionSystemNameCount>& handlers() {
  static std::array<TSystemFunctionHandler, kFunctionSystemNameCount> table;
  return table;
}

bool hasNoHandler(int id) { return id <= 0 || id >= fn_max || id == fn_updateServerInfo || id == fn_LayuiUpdateCurWhere; }

std::string argText(std::string_view callText) {
  return getPairText(callText, "(", ")", false);
}

// Call-shaped: a simple name before the item's first "(".
bool isCallShaped(const std::string& item, std::string& name) {
  const size_t p = item.find('(');
  if (p == std::string::npos) return false;
  name = item.substr(0, p);
  return isVarName(name);
}

// The quotes keep a text recognisable as a text when the rebuilt call is read again; a number such
// as 12.5 needs none.
std::string quoteUnlessNumeric(const std::string& v) { return isFloatText(v) ? v : addQuotes(v); }

// The call text with its own arguments evaluated (js1, unquote off), numbers bare.
std::string evaluatedCallText(TFunction* func, const std::string& name, const std::string& item) {
  const std::vector<std::string> inner = jsEvalArgsJs1(func, item, false, false);
  std::string out = name + "(";
  for (size_t i = 0; i < inner.size(); ++i) {
    if (i > 0) out += ",";
    out += quoteUnlessNumeric(inner[i]);
  }
  return out + ")";
}

// k is the argument's position counted from 0. "f(a,,b)" visits a alone.
template <typename Visit>
void forEachItem(std::string_view callText, Visit visit) {
  std::string rest = argText(callText);
  for (int32_t k = 0; !rest.empty(); ++k) {
    const std::string item = popTopLevelItem(rest, ",");
    if (item.empty()) break;  // an empty argument ends the list
    visit(k, item);
  }
}
}  // namespace

void setSystemFunctionHandler(TFunctionSystemName id, TSystemFunctionHandler handler) {
  if (hasNoHandler(id)) return;
  handlers()[static_cast<size_t>(id)] = std::move(handler);
}

void clearSystemFunctionHandlers() {
  for (auto& h : handlers()) h = nullptr;
}

std::string jsCallSystemFunction(std::string& result, TFunction* func, TFunctionSystemName id,
                                 std::string_view callText) {
  result.clear();
  if (static_cast<int>(id) >= kFunctionSystemNameCount) return result;
  // An empty slot is no error: the result just stays empty.
  const TSystemFunctionHandler& h = handlers()[static_cast<size_t>(id)];
  if (h) h(result, func, std::string(callText));
  return result;
}

std::string runOne(std::string& result, TFunction* func, std::string_view callText) {
  result.clear();
  const size_t paren = callText.find('(');
  const std::string name = paren == std::string_view::npos ? std::string() : std::string(callText.substr(0, paren));
  const TFunctionSystemName id = functionSystemIdOfName(jsTrim(name));
  // Built-ins are tried first, so a page function of the same name is not reached from here.
  if (id >= 1 && id <= 298) return jsCallSystemFunction(result, func, id, callText);
  // The shared pointer keeps the page alive until the call returns, even if the script makes
  // another page current.
  std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (page == nullptr) return result;
  // keepHandles is on, so a js2 caller passes arrays and objects on as handles and not as their
  // text.
  const std::vector<std::string> args = jsEvalArgs(func, callText, true, true, {}, true);
  const std::string lower = asciiLowerCase(jsTrim(name));
  if ((lower == "fillbookcard" || lower == "bookyearclick") && scriptVarLogSampled()) {
    std::string line = "runOne " + name + " from=" + (func != nullptr ? func->name : std::string()) + " ";
    for (size_t i = 0; i < args.size(); ++i)
      line += "[" + std::to_string(i) + "]=" + LogData(args[i], 180) + " | ";
    WriteLog(line, "脚本变量", 2);
  }
  // The call is written again with its values: f(x,y) with x = 5 and y = 7 becomes "f(5,7);". The
  // same text finds the function and later fetches its result, so both uses must see it unchanged.
  std::string rebuilt = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) rebuilt += ",";
    rebuilt += quoteUnlessNumeric(jsStripQuotes(args[i]));
  }
  rebuilt += ");";
  TFunction* target = page->getOneFunction(rebuilt);
  if (target == nullptr) {
    // Not the previous call's return value: nothing ran, so nothing is returned.
    WriteLog("runOne 未找到函数 " + jsFirstChars(callText, 200), "Error_脚本变量", 2);
    return result;
  }
  page->callJavaScriptFunction(target, args);
  result = page->getJavaScriptFunctionResult(rebuilt);
  return result;
}

std::vector<std::string> jsEvalArgs(TFunction* func, std::string_view callText, bool unquote, bool useJson,
                                    const std::vector<int32_t>& callbackPositions, bool keepHandles) {
  // Without a function the js1 rules apply, and these take no notice of callbackPositions and
  // keepHandles.
  if (func != nullptr && func->js2) return jsEvalArgsJs2(func, callText, unquote, useJson, callbackPositions, keepHandles);
  return jsEvalArgsJs1(func, callText, unquote, useJson);
}

std::vector<std::string> jsEvalArgsJs1(TFunction* func, std::string_view callText, bool unquote, bool useJson) {
  std::vector<std::string> out;
  forEachItem(callText, [&](int32_t, const std::string& item) {
    std::string name;
    // A call given as an argument is not run here. With x = 5, f(g(x)) passes the text "g(5)" on.
    if (isCallShaped(item, name)) {
      out.push_back(evaluatedCallText(func, name, item));
      return;
    }
    std::string v = jsEvalExpression(func, item, useJson);
    out.push_back(unquote ? jsStripQuotes(v) : std::move(v));
  });
  return out;
}

std::vector<std::string> jsEvalArgsJs2(TFunction* func, std::string_view callText, bool unquote, bool useJson,
                                       const std::vector<int32_t>& callbackPositions, bool keepHandles) {
  std::vector<std::string> out;
  forEachItem(callText, [&](int32_t k, const std::string& item) {
    std::string name;
    // Only at a callback position does a call stay a text; elsewhere it is run and its value
    // becomes the argument.
    if (std::find(callbackPositions.begin(), callbackPositions.end(), k) != callbackPositions.end() &&
        isCallShaped(item, name)) {
      out.push_back(evaluatedCallText(func, name, item));
      return;
    }
    std::string v;
    {
      // The destructor leaves the mode on each way out, exceptions included, so later evaluations
      // do not inherit it.
      struct TKeep {
        bool on;
        explicit TKeep(bool k) : on(k) {
          if (on) enterKeepHandleMode();
        }
        ~TKeep() {
          if (on) leaveKeepHandleMode();
        }
        TKeep(const TKeep&) = delete;
        TKeep& operator=(const TKeep&) = delete;
      } keep(keepHandles);
      v = jsEvalExpression(func, item, useJson);
    }
    if (unquote) v = jsStripQuotes(v);
    // An outer call may have the keep mode on, so a handle can arrive here although this caller
    // wants text.
    if (!keepHandles && isScriptHandleText(v)) v = scriptHandleToText(v);
    out.push_back(std::move(v));
  });
  return out;
}

void TLoginState::clearTexts() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  account.clear();
  // Overwritten first, because clear() only resets the length and would leave the characters in
  // memory.
  if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
  password.clear();
  parserLastError.clear();
}

TLoginState& loginState() {
  // Never freed, so the lock and fields stay usable for code that still runs while static objects
  // are destroyed.
  static TLoginState* s = new TLoginState();
  return *s;
}
