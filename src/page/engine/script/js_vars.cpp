#include "page/engine/script/js_vars.h"

#include "page/engine/binding/bind_runtime.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/js_frames.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_value_text.h"
#include "script/script_text.h"

namespace {
constexpr size_t kLengthSuffix = 7;  // ".length"

struct THandleModeGuard {
  bool on;
  explicit THandleModeGuard(bool enable) : on(enable) {
    if (on) enterScriptHandleMode();
  }
  ~THandleModeGuard() {
    if (on) leaveScriptHandleMode();
  }
};

// The answer of name.length for an array or a plain value; false for anything else.
bool lengthOf(TWebHtml& page, PTFunction fun, const std::string& base, std::string& out) {
  TScriptStoreGuard g;
  PTJsValueUnit node = nullptr;
  if (TJsValue* vars = currentFrameVars(fun)) node = vars->getPTJsValueUnit(base, nullptr, false, false);
  if (!node) node = page.FJsData()->getPTJsValueUnit(base, nullptr, false, false);
  if (!node) return false;
  if (node->model == jvm_array) out = std::to_string(node->data.size());
  // A declared string is stored with its quotes; they are not part of its length.
  else if (node->model == jvm_plain) out = std::to_string(utf8Length(jsUnquote(node->Value)));
  else return false;
  return true;
}

// a[i] → a[3] when i resolves; the text between the first "[" and its matching "]".
void preResolveIndex(TWebHtml& page, PTFunction fun, std::string& name) {
  const size_t open = name.find('[');
  if (open == std::string::npos) return;
  int depth = 0;
  size_t close = std::string::npos;
  for (size_t i = open; i < name.size(); ++i) {
    if (name[i] == '[') ++depth;
    else if (name[i] == ']' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) return;
  const std::string inner = name.substr(open + 1, close - open - 1);
  if (!isVarName(inner)) return;
  std::string val, value;
  if (!getHtmlValValue(page, fun, inner, val, value)) return;
  replaceAllText(name, "[" + inner + "]", "[" + val + "]");
}
}  // namespace

bool readHtmlVal(TWebHtml& page, PTFunction fun, const std::string& valName, std::string* text) {
  // Read on every operand: compared in place rather than through a lower-cased copy.
  const std::string_view name0 = valName;
  auto startsText = [&](std::string_view p) { return name0.size() >= p.size() && asciiSameText(name0.substr(0, p.size()), p); };
  const bool logged = asciiSameText(name0, "e") || startsText("e.") || startsText("bookjson");
  std::string own;  // the text for the log line when the caller takes none
  std::string* out = text != nullptr ? text : logged ? &own : nullptr;
  if (out != nullptr) out->clear();
  const bool js2 = fun && fun->js2;
  if (js2 && name0.size() > kLengthSuffix && asciiSameText(name0.substr(name0.size() - kLengthSuffix), ".length") &&
      utf8Length(name0) > kLengthSuffix) {
    std::string n;
    if (lengthOf(page, fun, valName.substr(0, valName.size() - kLengthSuffix), n)) {
      if (out != nullptr) *out = std::move(n);
      return true;
    }
  }
  std::string indexed;  // a[i] with i resolved; most names have no index and are read as given
  if (isVarName(valName) && valName.find('[') != std::string::npos) {
    indexed = valName;
    preResolveIndex(page, fun, indexed);
  }
  const std::string& name = indexed.empty() ? valName : indexed;
  bool found = false;
  {
    THandleModeGuard mode(js2);
    TJsValue* vars = fun ? currentFrameVars(fun) : nullptr;
    if (vars) found = vars->CheckValAndGetText(name, vars->FRoot, out);
    if (!found) {
      TJsValue* data = page.FJsData();
      found = data->CheckValAndGetText(name, data->FRoot, out);
    }
  }
  if (!found && out != nullptr) out->clear();
  if (logged && scriptVarLogSample()) {
    const std::string& val = *out;
    WriteLog("getHtmlVal " + valName + " fun=" + (fun ? fun->name : std::string("nil")) +
                 " ok=" + (found ? "True" : "False") + " val=" + LogData(val, 120) + " value=" +
                 LogData(val, 160),
             "脚本变量", 2);
  }
  return found;
}

bool getHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, std::string& val,
                     std::string& value) {
  val.clear();
  value.clear();
  const bool found = readHtmlVal(page, fun, valName, &val);
  value = val;
  return found;
}

namespace {
template <typename Text>
bool writeHtmlVal(TWebHtml& page, PTFunction fun, const std::string& valName, Text&& value) {
  TJsValue* vars = fun ? currentFrameVars(fun) : nullptr;
  TJsValue* data = page.FJsData();
  bool inFrame = false;
  const bool handle = isScriptHandleText(value);
  {
    TScriptStoreGuard g;  // a local found is written in the same hold
    PTJsValueUnit node = vars ? vars->getPTJsValueUnit(valName, nullptr, false, false) : nullptr;
    inFrame = node != nullptr;
    if (inFrame && !handle && node->model == jvm_plain) {
      node->Value = std::forward<Text>(value);
      return true;
    }
  }
  if (!inFrame && isBindComputedName(page, valName)) {
    WriteLog("绑定 computed 不可赋值 " + valName, "绑定", 2);
    return true;
  }
  if (handle) {
    (inFrame ? vars : data)->setStringValue(valName, value);
    return true;
  }
  bool written = false, changed = false;
  {
    TScriptStoreGuard g;
    PTJsValueUnit node = data->getPTJsValueUnit(valName, nullptr, false, false);
    if (node && node->model == jvm_plain) {
      changed = node->Value != value;
      if (changed) node->Value = std::forward<Text>(value);
      written = true;
    }
  }
  // Only a change marks the bindings: a page timer that writes back what a member holds would
  // otherwise refresh and redraw the whole page on every tick. The mark runs outside the store
  // lock, as every change callback does.
  if (changed) page.markBindDirty(valName);
  return written;
}
}  // namespace

bool setHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, const std::string& value) {
  return writeHtmlVal(page, fun, valName, value);
}

bool takeHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, std::string& value) {
  return writeHtmlVal(page, fun, valName, std::move(value));
}

// The fast path reads and writes the stores as these two do.
bool pageVariablesAreOurs() {
  using TGet = bool (*)(TWebHtml&, PTFunction, const std::string&, std::string&, std::string&);
  using TSet = bool (*)(TWebHtml&, PTFunction, const std::string&, const std::string&);
  const TPageEngineHooks::TEngine& e = PageEngineHooks().engine;
  const TGet* get = e.getHtmlValValue.target<TGet>();
  const TSet* set = e.setHtmlValValue.target<TSet>();
  return get != nullptr && *get == static_cast<TGet>(&getHtmlValValue) && set != nullptr &&
         *set == static_cast<TSet>(&setHtmlValValue);
}
