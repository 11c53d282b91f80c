// JSON text readers and the script-array built-ins over local variables and page data.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "script/js_eval.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"

namespace {
using TJson = nlohmann::ordered_json;

// Reads values out of JSON text and works on arrays held in script variables or page data. The
// JSON readers parse their first argument anew on each call, find a member by name and leave the
// result untouched when anything is missing. The array built-ins instead look for a node in the
// calling function's variables or in the page data, and which of the two comes first differs
// between them. Where split changes a store, it holds that store's lock for the whole change.
bool parseJson(const std::string& text, TJson& out) {
  out = TJson::parse(text, nullptr, false);
  return !out.is_discarded();
}

// The exact key, else the first member equal ignoring ASCII case; empty when none.
std::string findJsonKey(const TJson& obj, const std::string& key) {
  // An empty return means not found, so an empty key is refused here even if the object has one.
  if (!obj.is_object() || obj.empty() || key.empty()) return {};
  // The exact name must be tried first: in {"ID":1,"id":2} the key "id" has to give 2, while the
  // search below would stop at "ID". That search follows the order of the text, so "Id" finds
  // "ID".
  if (obj.contains(key)) return key;
  for (const auto& [name, value] : obj.items())
    if (asciiSameText(name, key)) return name;
  return {};
}

// Strings lose their quotes and null becomes empty; other values are given as JSON text, so 12
// gives 12 and [1,2] gives [1,2].
std::string memberText(const TJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// The member as text, or a non-zero integer member's digits when the text is empty.
std::string memberTextOrInt(const TJson& obj, const std::string& key) {
  // The key must exist, because reading a const object by key cannot add it. Callers pass only
  // what findJsonKey has found.
  const TJson& v = obj[key];
  std::string text = memberText(v);
  if (text.empty() && v.is_number_integer() && v.get<int64_t>() != 0) text = std::to_string(v.get<int64_t>());
  return text;
}

// Several steps on one store as one change: the draw, event and main threads share page data.
class TStoreWrite {
 public:
  // The store must not be null and must outlive the guard. The destructor unlocks, so the early
  // returns inside a guarded block release the lock as well.
  explicit TStoreWrite(TJsValue* store) : FStore(store) { FStore->lockForBind(true); }
  ~TStoreWrite() { FStore->unlockForBind(); }
  // A copy would unlock the same store a second time.
  TStoreWrite(const TStoreWrite&) = delete;
  TStoreWrite& operator=(const TStoreWrite&) = delete;

 private:
  TJsValue* FStore;
};

// Gives a plain pointer, so the caller must hold the page for as long as it uses the store.
TJsValue* pageData(const std::shared_ptr<TScriptPage>& page) { return page ? page->FJsData() : nullptr; }

void getKeyValueFromJsonString(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TJson obj;
  if (a.size() < 2 || !parseJson(a[0], obj)) return;
  const std::string k = findJsonKey(obj, a[1]);
  if (!k.empty()) result = memberTextOrInt(obj, k);
}

// The arguments are the array, the key to match, the wanted value and the key to return. With
// [{"id":1,"n":"a"},{"id":2,"n":"b"}], "id", "2" and "n" the answer is b.
void findKeyValueFromJsonArrayString(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TJson arr;
  if (a.size() < 4 || !parseJson(a[0], arr) || !arr.is_array()) return;
  for (const TJson& e : arr) {
    if (!e.is_object()) continue;
    const std::string kf = findJsonKey(e, a[1]), kr = findJsonKey(e, a[3]);
    // Values are compared as text, so the number 2 matches the argument "2".
    if (!kf.empty() && memberText(e[kf]) == a[2]) {
      // The first match ends the search even when it lacks the key to return; later elements are
      // not tried.
      if (!kr.empty()) result = memberText(e[kr]);
      return;
    }
  }
}

void getFirstKeyValueFromJsonArrayString(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TJson arr;
  if (a.size() < 2 || !parseJson(a[0], arr) || !arr.is_array() || arr.empty() || !arr[0].is_object()) return;
  const std::string k = findJsonKey(arr[0], a[1]);
  if (!k.empty()) result = memberText(arr[0][k]);
}

void getKeyValueFromJsonArrayStringByIndex(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TJson arr;
  if (a.size() < 3 || !parseJson(a[0], arr) || !arr.is_array()) return;
  // Elements count from 0. The fallback of -1 makes an unreadable index fail the next check and
  // not read the first element.
  const int32_t index = builtinInt(a, 1, -1);
  if (index < 0 || size_t(index) >= arr.size() || !arr[size_t(index)].is_object()) return;
  const TJson& e = arr[size_t(index)];
  const std::string k = findJsonKey(e, a[2]);
  if (!k.empty()) result = memberTextOrInt(e, k);
}

// Scope "1" is the calling function's variables, anything else the page data.
TJsValue* scopeStore(TFunction* func, const std::string& scope, std::shared_ptr<TScriptPage>& page) {
  if (scope == "1") return func ? scriptFrameVars(func) : nullptr;
  // The page is handed back through the parameter so that it stays alive while the caller uses the
  // store. For scope "1" it stays empty.
  page = scriptCurHtml();
  return pageData(page);
}

void setJsArrayValueBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.size() < 4) return;
  // Declared outside the if so that the page outlives the store pointer taken from it.
  std::shared_ptr<TScriptPage> page;
  if (TJsValue* store = scopeStore(func, a[0], page))
    setJsArrayValue(store->FRoot, a[1], builtinInt(a, 2, -1), a[3], builtinArg(a, 4));
}

void setJsArrayValueByKeyBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.size() < 5) return;
  std::shared_ptr<TScriptPage> page;
  if (TJsValue* store = scopeStore(func, a[0], page))
    setJsArrayValueByKey(store->FRoot, a[1], a[2], a[3], a[4], builtinArg(a, 5));
}

void lengthOf(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  if (a.empty()) return;
  // Here -1 means that no array has been found yet. The function's variables are asked first, then
  // the page data, and last the text itself is measured. An empty array gives 0, which ends the
  // search.
  int64_t n = -1;
  if (TJsValue* vars = func ? scriptFrameVars(func) : nullptr) n = vars->arrayLength(a[0]);
  if (n == -1) {
    const auto page = scriptCurHtml();
    if (TJsValue* data = pageData(page)) n = data->arrayLength(a[0]);
  }
  // Counts characters and not bytes, so two Chinese characters give 2 and not 6.
  if (n == -1) n = int64_t(utf8Length(jsEvalExpression(func, a[0], false)));
  if (n >= 0) result = std::to_string(n);
}

// Every piece between separators, empty ones included; an empty separator keeps the text whole.
std::vector<std::string> splitParts(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  // Without this return the loop would never end: an empty separator is found at each position
  // without moving on.
  if (sep.empty()) return {text};
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
    parts.push_back(text.substr(from, at - from));
  // The rest is added even when empty, so "a,,b," gives a, empty, b, empty, and an empty text
  // gives one empty piece.
  parts.push_back(text.substr(from));
  return parts;
}

// Replaces the node's children with the pieces under the keys "0", "1" and so on. The caller must
// already hold the lock of the store that owns the node.
void fillIndexed(PTJsValueUnit node, const std::vector<std::string>& parts) {
  node->clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    PTJsValueUnit item = getOnePTJsValueUnitFromPool();
    item->key = std::to_string(i);
    item->Value = parts[i];
    node->data.push_back(item);
  }
}

// Has two forms. With two arguments it builds a new array and answers with a handle to it; with
// four it fills the array named by the last one and leaves result alone. Other counts do nothing.
void splitText(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.size() == 2) {
    TJsValue* vars = func ? scriptFrameVars(func) : nullptr;
    PTJsValueUnit arr = getOnePTJsValueUnitFromPool();
    arr->key = "#split";
    arr->model = jvm_array;
    for (const std::string& part : splitParts(a[0], a[1])) {
      PTJsValueUnit item = getOnePTJsValueUnitFromPool();
      item->Value = part;
      arr->data.push_back(item);
    }
    if (vars) {
      // The array is complete before it is linked in, so the lock covers only the check and the
      // push.
      TStoreWrite w(vars);
      if (isValidJsValueUnit(vars->FRoot)) vars->FRoot->data.push_back(arr);
    }
    result = newScriptHandle(arr);
    return;
  }
  if (a.size() != 4) return;
  std::vector<std::string> parts = splitParts(a[0], a[1]);
  const int32_t limit = builtinInt(a, 2, 0);
  // Pieces beyond the limit are dropped, not joined to the last: "a,b,c" with limit 2 gives a and
  // b. A limit of 0 or less keeps them all.
  if (limit > 0 && parts.size() > size_t(limit)) parts.resize(size_t(limit));
  const std::string& name = a[3];
  const auto page = scriptCurHtml();
  if (TJsValue* data = pageData(page)) {
    TStoreWrite w(data);
    if (PTJsValueUnit node = data->getPTJsValueUnit(name, nullptr, false, true)) {
      // A name found in the page data settles the matter: if it is not an array, nothing is
      // written and the function's variables are not tried.
      if (node->model == jvm_array) fillIndexed(node, parts);
      return;
    }
  }
  TJsValue* vars = func ? scriptFrameVars(func) : nullptr;
  if (!vars) return;
  TStoreWrite w(vars);
  PTJsValueUnit node = vars->getPTJsValueUnit(name, nullptr, false, true);
  // A name known to neither store becomes a new array among the function's variables, never in the
  // page data.
  if (!node) {
    if (!isValidJsValueUnit(vars->FRoot)) return;
    node = getOnePTJsValueUnitFromPool();
    node->key = utf8LowerCase(TrimBlanks(name));
    node->model = jvm_array;
    vars->FRoot->data.push_back(node);
  }
  fillIndexed(node, parts);
}

// Looks in the function's variables before the page data, the reverse of the four-argument split.
// The node may be of any kind, so the caller checks for an array.
PTJsValueUnit findArrayNode(TFunction* func, const std::string& name, const std::shared_ptr<TScriptPage>& page) {
  if (TJsValue* vars = func ? scriptFrameVars(func) : nullptr)
    if (PTJsValueUnit n = vars->getPTJsValueUnit(name, nullptr, false, true)) return n;
  if (TJsValue* data = pageData(page)) return data->getPTJsValueUnit(name, nullptr, false, true);
  return nullptr;
}

void joinArray(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  // The argument has to arrive as a variable's name, not as its contents, because the node is
  // looked up by it.
  if (a.empty() || !isVarName(a[0])) return;
  const std::string sep = a.size() > 1 ? a[1] : std::string(",");
  const auto page = scriptCurHtml();
  TScriptStoreGuard g;  // the node stays put while its children are read
  const PTJsValueUnit node = findArrayNode(func, a[0], page);
  if (!isValidJsValueUnit(node) || node->model != jvm_array) return;
  for (size_t i = 0; i < node->data.size(); ++i) {
    if (i > 0) result += sep;
    const std::string& v = node->data[i]->Value;
    // Removes one pair of enclosing quotes from a stored value. The size test keeps a lone quote
    // character, which is both first and last, from being cut.
    result += v.size() > 1 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
  }
}

void arrayPushBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.size() < 2) return;
  try {
    // A variable of the calling function hides page data of the same name; only when it does not
    // exist does the push go to the page.
    if (TJsValue* vars = func ? scriptFrameVars(func) : nullptr; vars && vars->valIsExist(a[0])) {
      vars->arrayPush(a[0], a[1]);
      return;
    }
    const auto page = scriptCurHtml();
    if (TJsValue* data = pageData(page)) data->arrayPush(a[0], a[1]);
  } catch (const TJsValueError&) {
    // Refused and logged by the store: a built-in raises nothing to the script.
  }
}
}  // namespace

std::vector<TBuiltinEntry> jsonArrayBuiltins() {
  return {{fn_getKeyValueFromJsonString, getKeyValueFromJsonString},
          {fn_findKeyValueFromJsonArrayString, findKeyValueFromJsonArrayString},
          {fn_getFirstKeyValueFromJsonArrayString, getFirstKeyValueFromJsonArrayString},
          {fn_getKeyValueFromJsonArrayStringByIndex, getKeyValueFromJsonArrayStringByIndex},
          {fn_setJsArrayValue, setJsArrayValueBuiltin},
          {fn_setJsArrayValueByKey, setJsArrayValueByKeyBuiltin},
          {fn_length, lengthOf},
          {fn_split, splitText},
          {fn_arrayPush, arrayPushBuiltin},
          {fn_join, joinArray}};
}
