/*
 * Gives script tests a page with variables and functions, and runs function bodies line by line.
 * TScriptTestEnv installs hooks that lead the evaluator to the page and to the innermost frame,
 * and it must exist while scripts run. addFunction classifies the lines; runLines stores the
 * arguments in a frame and hands each line to the evaluator by its kind. Frames are kept per
 * thread, whereas the page pointer and the frame procedures are shared by all threads.
 */
#include "support/script_fixture.h"

#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_call.h"
#include "script/js_eval.h"
#include "script/js_statement.h"
#include "script/js_value_text.h"
#include "script/script_text.h"

namespace {
struct TFrame {
  TFunction* func;
  TJsValue* vars;
};
// The last entry is the innermost call of this thread.
thread_local std::vector<TFrame> frames;

std::string lowerTrim(const std::string& s) { return utf8LowerCase(std::string(TrimBlanks(s))); }

TJsValue* frameOf(TFunction* func) { return scriptFrameVars(func); }
}  // namespace

// The lists hold raw pointers from addFunction, so the lines are deleted here, before the map
// frees the functions that list them.
TTestPage::~TTestPage() {
  for (auto& entry : functions)
    for (int32_t i = 0; i < entry.second->list.Count(); ++i) delete entry.second->list.GetItem(i);
}

TFrameScope::TFrameScope(TFunction* func, TJsValue* vars) { frames.push_back({func, vars}); }
// Removes whatever is last, so scopes must end in reverse order of their creation and on the
// thread that made them.
TFrameScope::~TFrameScope() { frames.pop_back(); }

bool TTestPage::getHtmlValValue(TFunction* func, const std::string& nameIn, std::string& value, std::string& json) {
  value.clear();
  json.clear();
  std::string name = nameIn;
  const bool js2 = func != nullptr && func->js2;
  TJsValue* frame = frameOf(func);
  // ".length" has 7 characters, and the size test asks for at least one more in front of it:
  // "items.Length" is split into the base "items".
  if (js2 && name.size() > 7 && utf8LowerCase(name.substr(name.size() - 7)) == ".length") {
    const std::string base = name.substr(0, name.size() - 7);
    // Held until the return because n points into a store.
    TScriptStoreGuard g;
    PTJsValueUnit n = frame ? frame->getPTJsValueUnit(base, nullptr, false, false) : nullptr;
    if (n == nullptr) n = data.getPTJsValueUnit(base, nullptr, false, false);
    if (n == nullptr) return false;
    // An array reports its number of elements, anything else the length of its text without the
    // quotes.
    value = std::to_string(n->model == jvm_array ? n->data.size() : utf8Length(stripQuotes(n->Value)));
    json = value;
    return true;
  }
  const size_t br = name.find('[');
  // A variable used as index is replaced by its value: with i holding 2, "list[i]" becomes
  // "list[2]". An index that is not a known variable leaves the name as it is.
  if (br != std::string::npos && name.back() == ']') {
    const std::string idx = name.substr(br + 1, name.size() - br - 2);
    std::string v, j;
    if (isVarName(idx) && ((frame && frame->CheckValAndGetStringValue(idx, nullptr, v, j)) ||
                           data.CheckValAndGetStringValue(idx, nullptr, v, j)))
      name = name.substr(0, br + 1) + v + "]";
  }
  if (js2) enterScriptHandleMode();
  // The frame is asked first, so a local hides page data of the same name. The answer is kept in
  // ok so that handle mode is left whether or not the name was found.
  bool ok = (frame != nullptr && frame->CheckValAndGetStringValue(name, nullptr, value, json)) ||
            data.CheckValAndGetStringValue(name, nullptr, value, json);
  if (js2) leaveScriptHandleMode();
  return ok;
}

bool TTestPage::getHtmlValValue(TFunction* func, const std::string& name) {
  std::string v, j;
  return getHtmlValValue(func, name, v, j);
}

bool TTestPage::setHtmlValValue(TFunction* func, const std::string& name, const std::string& value) {
  TJsValue* frame = frameOf(func);
  // Handle text is stored through setStringValue, in the frame if the name exists there and in the
  // page data otherwise. Plain text further down only overwrites a value that already exists.
  if (isScriptHandleText(value)) {
    if (frame != nullptr && frame->valIsExist(name)) frame->setStringValue(name, value);
    else data.setStringValue(name, value);
    return true;
  }
  TScriptStoreGuard g;
  for (TJsValue* store : {frame, &data}) {
    if (store == nullptr) continue;
    PTJsValueUnit n = store->getPTJsValueUnit(name, nullptr, false, false);
    if (n == nullptr) continue;
    // The first store that knows the name decides: an array or object in the frame ends the
    // search, even if the page data has a plain value of that name.
    if (n->model != jvm_plain) return false;
    n->Value = value;
    return true;
  }
  return false;
}

TFunction* TTestPage::getOneFunction(const std::string& text) {
  lastLookupText = text;
  // Cuts the call down to its key: "Foo(1, 2)" looks up "foo". Without a parenthesis the whole
  // text is used.
  const auto it = functions.find(lowerTrim(text.substr(0, text.find('('))));
  return it == functions.end() ? nullptr : it->second.get();
}

void TTestPage::callJavaScriptFunction(TFunction* func, const std::vector<std::string>& args) {
  // A null function leaves lastResult from the previous call in place.
  if (func == nullptr) return;
  lastResult = runLines(func, args);
}

std::string TTestPage::getJavaScriptFunctionResult(const std::string&) { return lastResult; }

TFunction* TTestPage::addFunction(const std::string& header, const std::vector<std::string>& body) {
  auto f = std::make_unique<TFunction>();
  f->js2 = header.rfind("function ", 0) == 0;
  // 9 is the length of "function ". In "static function t(a) {" the word is found at 7, so the
  // name runs from 16 up to the parenthesis at 17.
  const size_t at = header.find("function ") + 9, open = header.find('(');
  f->name = lowerTrim(header.substr(at, open - at));
  std::string params = getPairText(header, "(", ")", false);
  while (!params.empty()) {
    const std::string p = lowerTrim(popTopLevelItem(params, ","));
    if (!p.empty()) f->inparamVal.Add(TKeyValue{p, ""});
  }
  auto addLine = [&](const std::string& text) {
    auto* code = new TJSCode();
    code->text = f->js2 ? jsRewriteSugar(text) : text;
    code->codeclassify = jsLineKind(code->text, f->js2);
    f->list.Add(code);
  };
  // The header takes item 0 of the list, which is why runBodyLines starts at 1.
  addLine(header);
  for (const std::string& l : body) addLine(l);
  TFunction* raw = f.get();
  functions[raw->name] = std::move(f);
  return raw;
}

std::vector<std::string> TTestPage::consoleLines() {
  std::lock_guard<std::mutex> g(consoleLock);
  return console;
}

namespace {
TTestFrameProcs g_frameProcs;

// Every parameter gets a value: for (a, b) called with one argument, b is stored as "". Surplus
// arguments are ignored.
void storeArgs(TFunction* func, TJsValue& vars, const std::vector<std::string>& args) {
  for (int32_t i = 0; i < func->inparamVal.Count(); ++i)
    vars.setStringValue(func->inparamVal.GetItem(i).key, i < static_cast<int32_t>(args.size()) ? args[i] : "");
}

std::string runBodyLines(TFunction* func, TJsValue& vars);
}  // namespace

void setTestFrameProcs(TTestFrameProcs procs) { g_frameProcs = std::move(procs); }

std::string runLines(TFunction* func, const std::vector<std::string>& args) {
  if (g_frameProcs.push && g_frameProcs.pop) {
    TJsValue* vars = g_frameProcs.push(func);
    // Pops in a destructor so that the frame also goes when a line throws. It is declared after
    // the push, so a push that throws is not popped.
    struct TPop {
      ~TPop() { g_frameProcs.pop(); }
    } pop;
    storeArgs(func, *vars, args);
    return runBodyLines(func, *vars);
  }
  TJsValue vars;
  storeArgs(func, vars, args);
  return runBody(func, vars);
}

std::string runBody(TFunction* func, TJsValue& vars) {
  TFrameScope scope(func, &vars);
  return runBodyLines(func, vars);
}

namespace {
std::string runBodyLines(TFunction* func, TJsValue& vars) {
  // Script handles created by the body are released back to this mark on both ways out, after the
  // result has been evaluated into a string.
  const int32_t mark = scriptHandleMark();
  std::string result;
  for (int32_t i = 1; i < func->list.Count(); ++i) {
    const TJSCode* code = func->list.GetItem(i);
    const std::string& line = code->text;
    switch (code->codeclassify) {
      case cc_var: {
        // Skips the 4 characters of "var ": "var n = 5;" leaves "n = 5", giving the name n and the
        // expression " 5".
        std::string decl = std::string(TrimBlanks(line.substr(4)));
        if (!decl.empty() && decl.back() == ';') decl.pop_back();
        const size_t eq = decl.find('=');
        const std::string name = lowerTrim(decl.substr(0, eq));
        std::string v = eq == std::string::npos ? "" : jsEvalExpression(func, decl.substr(eq + 1), false);
        // varCodeParse receives source text, so a value that is neither a number nor begins with {
        // or [ is quoted first: abc is passed as n="abc", 5 as n=5.
        if (!isFloatText(v) && !(v.size() > 0 && (v[0] == '{' || v[0] == '['))) v = "\"" + v + "\"";
        vars.varCodeParse(name + "=" + v, nullptr);
        break;
      }
      case cc_assigned: jsRunAssign(func, line); break;
      case cc_call: runOne(func, line); break;
      case cc_return: {
        // "return " has 7 characters, so "return x;" leaves "x;". A bare "return;" is exactly 7
        // long and yields an empty expression.
        std::string rest = line.size() > 7 ? line.substr(7) : "";
        if (!rest.empty() && rest.back() == ';') rest.pop_back();
        result = jsEvalExpression(func, rest, false);
        releaseScriptHandlesTo(mark);
        return result;
      }
      // Other kinds of line are skipped, so a body here runs straight through without branches or
      // loops.
      default: break;
    }
  }
  releaseScriptHandlesTo(mark);
  return result;
}

TTestPage* g_page = nullptr;

std::vector<std::string> args(TFunction* f, const std::string& call) { return jsEvalArgs(f, call, true, false, {}, false); }

void installFakeBuiltins(TScriptTestEnv* env) {
  setSystemFunctionHandler(fn_JSONStringify,
                           [](std::string& r, TFunction* f, const std::string& c) { r = jsArgStr(args(f, c), 0, ""); });
  setSystemFunctionHandler(fn_arrayPush, [](std::string&, TFunction* f, const std::string& c) {
    const auto a = args(f, c);
    const std::string name = jsArgStr(a, 0, "");
    TJsValue* frame = scriptFrameVars(f);
    // A local array wins over one in the page data. The fallback reads g_page, so the environment
    // needs a page for this built-in.
    TJsValue* store = frame != nullptr && frame->valIsExist(name) ? frame : &g_page->data;
    try {
      store->arrayPush(name, jsArgStr(a, 1, ""));
    } catch (const TJsValueError&) {
    }
  });
  setSystemFunctionHandler(fn_trim, [](std::string& r, TFunction* f, const std::string& c) {
    r = std::string(TrimBlanks(jsArgStr(args(f, c), 0, "")));
  });
  setSystemFunctionHandler(fn_substring, [](std::string& r, TFunction* f, const std::string& c) {
    const auto a = args(f, c);
    const std::string s = jsArgStr(a, 0, "");
    const int32_t start = jsArgInt(a, 1, 0), end = jsArgInt(a, 2, static_cast<int32_t>(utf8Length(s)));
    // An empty or reversed range and a negative start give "". Start 1 and end 3 copy 2
    // characters.
    r = end > start && start >= 0 ? utf8Copy(s, static_cast<size_t>(start), static_cast<size_t>(end - start)) : "";
  });
  setSystemFunctionHandler(fn_indexOf, [](std::string& r, TFunction* f, const std::string& c) {
    const auto a = args(f, c);
    // Argument 0 is the text sought and argument 1 the text searched.
    const size_t p = jsArgStr(a, 1, "").find(jsArgStr(a, 0, ""));
    r = p == std::string::npos ? "-1" : std::to_string(p);
  });
  setSystemFunctionHandler(fn_join, [](std::string& r, TFunction* f, const std::string& c) {
    const auto a = args(f, c);
    const std::string sep = jsArgStr(a, 1, ",");
    TJsValue* frame = scriptFrameVars(f);
    const std::string name = jsArgStr(a, 0, "");
    TJsValue* store = frame != nullptr && frame->valIsExist(name) ? frame : &g_page->data;
    for (int32_t i = 0, n = store->arrayLength(name); i < n; ++i)
      r += (i ? sep : "") + store->getStringValue(name + "[" + std::to_string(i) + "]");
  });
  setSystemFunctionHandler(fn_split, [](std::string& r, TFunction* f, const std::string& c) {
    const auto a = args(f, c);
    // Does no splitting: the marker text shows a test which two arguments arrived.
    r = "split:" + jsArgStr(a, 0, "") + "|" + jsArgStr(a, 1, "");
  });
  setSystemFunctionHandler(fn_abs, [env](std::string& r, TFunction*, const std::string& c) {
    // The result is fixed; the counter tells a test how many times the evaluator really made the
    // call.
    ++env->countingCalls;
    r = "1";
    (void)c;
  });
}
}  // namespace

TScriptTestEnv::TScriptTestEnv(TTestPage* page) {
  g_page = page;
  TScriptHooks h;
  // With a null page these two hooks stay unset, which lets a suite run expressions with no page
  // at all.
  if (page != nullptr) {
    h.curHtml = [page] { return borrowedScriptPage(page); };
    h.consoleLog = [page](const std::string& t) {
      std::lock_guard<std::mutex> g(page->consoleLock);
      page->console.push_back(t);
    };
  }
  h.currentFrameVars = [](TFunction* f) -> TJsValue* {
    // Only the innermost frame of this thread answers; for a function further down the stack the
    // result is null.
    return !frames.empty() && frames.back().func == f ? frames.back().vars : nullptr;
  };
  h.isJs2Context = []() { return !frames.empty() && frames.back().func != nullptr && frames.back().func->js2; };
  installScriptHooks(std::move(h));
  installFakeBuiltins(this);
}

TScriptTestEnv::~TScriptTestEnv() {
  // Puts the default frames back for the next test. The handlers hold a pointer to this object, so
  // they have to be cleared before it goes.
  setTestFrameProcs({});
  installScriptHooks(TScriptHooks{});
  clearSystemFunctionHandlers();
  g_page = nullptr;
}
