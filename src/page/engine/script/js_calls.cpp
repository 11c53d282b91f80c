/*
 * Runs a page's script functions, either directly or as handlers of an element event that climbs
 * from the element to its ancestors. A direct call passes the nesting check, gets a frame with its
 * parameters bound, and ends in runBound, which runs the body and stores the return text in the
 * page's run state. Event dispatch copies the event record, may start a click spinner, then binds
 * the event data or evaluates the arguments written in the handler text. A frame has to be pushed
 * before parameters are set, because they are written into the current frame's variables.
 */
#include "page/engine/script/js_calls.h"

#include <exception>

#include "foundation/vek_types.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/script/js_run.h"
#include "page/engine/script/js_vars.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/js_frames.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_call.h"
#include "script/script_hooks.h"
#include "script/js_value_text.h"
#include "script/script_util.h"

namespace {
// Kept per thread, so deep nesting on one thread does not use up the limit of another.
thread_local int t_callNesting = 0;
constexpr int32_t kSnapshotWalkLimit = 10000;

// The diagnostic channel of a few functions whose runs are traced; empty for the rest.
std::string diagChannel(const std::string& name) {
  const std::string n = asciiLowerCase(name);
  if (n == "onuserinbook" || n == "onshopandyearchanged" || n == "confirmswitchuserbook") return "switchbook";
  if (n == "loaddashboardsnapshot" || n == "applydashboardsnapshot" || n == "paintdashboard" ||
      n == "renderdashboardcharts")
    return "首页图表";
  return {};
}

const char* exceptionClassName(const std::exception& e) {
  if (dynamic_cast<const TJsValueError*>(&e)) return "TJsValueError";
  if (dynamic_cast<const TVekArrayException*>(&e)) return "TVekArrayException";
  return "std::exception";
}

// The steps a call takes, given back in reverse order on every path.
struct TFrameGuard {
  explicit TFrameGuard(PTFunction fun) { pushJsFrame(fun); }
  ~TFrameGuard() { popJsFrame(); }
};
// The mark is taken when the guard is built, so only handles made after that point are released.
struct THandleGuard {
  int32_t mark = scriptHandleMark();
  ~THandleGuard() { releaseScriptHandlesTo(mark); }
};
struct TDepthGuard {
  TWebHtml& page;
  explicit TDepthGuard(TWebHtml& p) : page(p) { enterJsDepth(page); }
  // The flush may run here while an exception unwinds: nothing may leave the destructor.
  ~TDepthGuard() {
    try {
      leaveJsDepth(page);
    } catch (const std::exception& e) {
      WriteLog(std::string("绑定 刷新失败 ") + e.what(), "绑定", 2);
    }
  }
};
// enterCtrlFrame fills the three fields with what leaveCtrlFrame needs to put the caller's control
// state back.
struct TCtrlGuard {
  TWebHtml& page;
  int32_t base = 0, brk = -1, height = 0;
  explicit TCtrlGuard(TWebHtml& p) : page(p) { page.enterCtrlFrame(base, brk, height); }
  ~TCtrlGuard() { page.leaveCtrlFrame(base, brk, height); }
};

// Steps 5 to 7 of a call whose frame is pushed and bound: true when the function returned.
bool runBound(TWebHtml& page, PTFunction fun) {
  // Guards are destroyed in reverse order: the caller's control state is back before leaveJsDepth
  // may flush the bindings.
  TDepthGuard depth(page);
  TCtrlGuard ctrl(page);
  TJsOutcome out;
  runJsFunctionBody(page, fun, out);
  // The result becomes text here because the caller's THandleGuard releases the call's handles
  // soon after. If the body throws, this line is skipped and the earlier return text stays.
  page.runState().FLastJsReturnValue = scriptHandleToText(out.result);
  return out.isReturn;
}

// Surplus arguments are dropped and missing ones become empty text: with three declared parameters
// and one argument, indexes 1 and 2 get "" and index 0 gets the argument.
void callBound(TWebHtml& page, PTFunction fun, const std::vector<std::string>& params) {
  TFrameGuard frame(fun);
  THandleGuard handles;
  const int32_t declared = fun->inparamVal.Count();
  for (int32_t i = int32_t(params.size()); i < declared; ++i) setJavaScriptFunctionInParam(fun, i, "");
  for (int32_t i = 0; i < int32_t(params.size()) && i < declared; ++i)
    setJavaScriptFunctionInParam(fun, i, params[size_t(i)]);
  runBound(page, fun);
}

// The whole data text to the first parameter, or to "e" without one.
void bindWhole(PTFunction fun, const std::string& data) {
  if (fun->inparamVal.Count() > 0) {
    setJavaScriptFunctionInParam(fun, 0, data);
  } else if (TJsValue* vars = currentFrameVars(fun)) {
    vars->setStringValue("e", data);
  }
}

// Steps 4 to 8 of an element event with a handler; true when the dispatch ends here.
bool runHandler(TWebHtml& page, PTDom live, const TDomEvent& event, bool loadingStyle, const std::string& id,
                const std::string& eventName, const std::string& data, bool snapshot) {
  // Done before the handler is looked up, so the write happens even when no such function exists.
  if (eventName == "changed") applyBindVModelWrite(page, live);
  TPageRunState& st = page.runState();
  // Bit 2 of modify asks for the spinner and bit 1, tested at the end, stops the climb; a value of
  // 3 does both. Events other than click show no spinner.
  const bool loading = eventName == "click" && ((event.modify & 2) != 0 || loadingStyle);
  uint64_t savedToken = 0;
  uint64_t spinner = 0;
  const auto& host = PageEngineHooks().host;
  if (loading) {
    savedToken = st.FCurrentClickLoadingToken;
    spinner = host.startInlineProgress ? host.startInlineProgress(page, id, 18) : 0;
    st.FCurrentClickLoadingToken = spinner;
  }
  // Declared before the early return and the calls, so the spinner ends and the outer click's
  // token comes back also when the function is not found or throws.
  struct TSpinnerGuard {
    bool on;
    TWebHtml& page;
    uint64_t id, saved;
    ~TSpinnerGuard() {
      if (!on) return;
      if (const auto& finish = PageEngineHooks().host.finishAutoProgress) finish(id);
      page.runState().FCurrentClickLoadingToken = saved;
    }
  } spinnerGuard{loading, page, spinner, savedToken};

  TWebHtml::TRunPin pin(page);  // the record found stays until the call returns
  PTFunction fun = page.getOneFunction(event.callfunction);
  // False lets the dispatch go on to the ancestors.
  if (!fun) return false;
  if (!data.empty()) {
    TFrameGuard frame(fun);
    THandleGuard handles;
    // Snapshot data that is no object or array is a comma-separated argument list: "3,abc" gives
    // parameter 0 "3" and parameter 1 "abc". Live data, and text starting with a brace or bracket,
    // is bound whole.
    if (!snapshot || data[0] == '{' || data[0] == '[') {
      bindWhole(fun, data);
    } else {
      std::string rest = data;
      for (int32_t i = 0;; ++i) {
        const std::string piece = popTopLevelItem(rest, ",");
        // The first empty piece ends the splitting; parameters without a piece are not written
        // here.
        if (piece.empty()) break;
        setJavaScriptFunctionInParam(fun, i, piece);
      }
    }
    // On this path a script "return" also ends the climb, whatever the modify bits say.
    if (runBound(page, fun)) return true;
  } else {
    const std::string call = event.callfunction;
    const size_t open = call.find('(');
    std::vector<std::string> args;
    // Arguments are worked out before callBound pushes the new frame. Handler text without "("
    // passes none, so the declared parameters become empty.
    if (open != std::string::npos) args = jsEvalArgs(fun, call, true, false, {}, false);
    callJavaScriptFunction(page, fun, args);
  }
  return (event.modify & 1) != 0;
}

// Expects name in lower case, since only the record's name is lowered. The first match wins, and
// it is copied out so that the caller does not depend on the element's list while the handler
// runs.
bool findLiveEvent(PTDom dom, const std::string& name, TDomEvent& event) {
  for (int32_t i = 0; i < dom->domEvent.Count(); ++i) {
    PTDomEvent e = dom->domEvent.GetItem(i);
    if (e && asciiLowerCase(e->name) == name) {
      event = *e;
      return true;
    }
  }
  return false;
}
}  // namespace

void enterJsDepth(TWebHtml& page) {
  // Tested before the increment: only an outermost entry outside a watch resets the counter.
  if (page.FRunInJSEventDepth.load() == 0 && !bindInWatch()) page.FBindWatchFollow = 0;
  ++page.FRunInJSEventDepth;
}

void leaveJsDepth(TWebHtml& page) {
  int32_t depth = page.FRunInJSEventDepth.load();
  // A failed exchange reloads depth, so the loop retries with the current value and the counter
  // cannot drop below zero. Afterwards depth holds the value before the decrement: 2 means still
  // nested, 1 means this call left the outermost level and flushes.
  while (depth > 0 && !page.FRunInJSEventDepth.compare_exchange_weak(depth, depth - 1)) {
  }
  if (depth == 1) flushBindAfterJs(page);
}

void callJavaScriptFunction(TWebHtml& page, PTFunction fun, const std::vector<std::string>& params) {
  if (!fun) return;
  const std::string name = fun->name;
  // The guard comes before the frame and handles, so a call that is too deep throws without having
  // pushed anything.
  TJsDepthGuard nesting(t_callNesting, kJsMaxCallNesting);
  if (nesting.tooDeep()) {
    const std::string text = "函数调用嵌套超过 256 层 " + name;
    WriteLog(text, "脚本解析告警", 2);
    throw TJsValueError(text);
  }
  const std::string channel = diagChannel(name);
  if (channel.empty()) {
    callBound(page, fun, params);
    return;
  }
  const uint64_t start = TickCount64();
  const std::string where = " page=" + page.GetworkName();
  // The home page asks for its dashboard once a second: that call's trace is level 3.
  const uint8_t level = asciiLowerCase(name) == "loaddashboardsnapshot" ? 3 : 2;
  WriteLog("diag js.begin function=" + name + where, channel, level);
  try {
    callBound(page, fun, params);
  } catch (const std::exception& e) {
    // Errors are logged at level 2 even for the function whose begin and done lines use level 3,
    // and the exception still reaches the caller.
    WriteLog("diag js.ERROR function=" + name + where + " " + exceptionClassName(e) + ": " + e.what(), channel, 2);
    throw;
  }
  WriteLog("diag js.done function=" + name + where + " elapsedMs=" + std::to_string(TickCount64() - start), channel,
           level);
}

void callJavaScriptFunction(TWebHtml& page, TDom* dom, const std::string& eventname, const std::string& data) {
  const std::string name = asciiLowerCase(eventname);
  for (PTDom at = dom; at; at = at->parentInTree()) {
    TDomEvent event;
    // An element without this event is passed over; the climb stops at the first handler for which
    // runHandler answers true.
    if (!findLiveEvent(at, name, event)) continue;
    if (runHandler(page, at, event, at->drawStyle.FLoadingEnabled, at->base.ID, name, data, false)) return;
  }
}

void callJavaScriptFunction(TWebHtml& page, const TDom& dom, std::string& eventname, const std::string& data) {
  // The caller's own string is lowered in place.
  eventname = asciiLowerCase(eventname);
  TDom at = dom;
  // A snapshot is a flat copy: a broken parent chain must not walk forever.
  for (int32_t step = 0; step < kSnapshotWalkLimit && !at.isNull(); ++step) {
    TDomEvent event;
    if (at.getDomEventInSnapshot(eventname, event)) {
      PTDom live = eventname == "changed" ? g_domTree.findDomInTree(at.base.ID) : nullptr;
      if (runHandler(page, live, event, at.drawStyle.FLoadingEnabled, at.base.ID, eventname, data, true)) return;
    }
    at = at.parentInSnapshot(true);
  }
}

std::string getJavaScriptFunctionResult(TWebHtml& page) { return page.runState().FLastJsReturnValue; }

bool GetRunInJSEvent(TWebHtml& page) { return page.FRunInJSEventDepth.load() > 0; }

void setJavaScriptFunctionInParam(PTFunction fun, int32_t index, const std::string& value) {
  // An index outside the declared parameters is ignored, which is how surplus event pieces are
  // dropped.
  if (!fun || index < 0 || index >= fun->inparamVal.Count()) return;
  const std::string key = fun->inparamVal.GetItem(index).key;
  if (TJsValue* vars = currentFrameVars(fun)) vars->setStringValue(key, value);
}

void setJsValue(TWebHtml& page, const std::string& functionName, const std::string& valName,
                const std::string& valValue) {
  TWebHtml::TRunPin pin(page);
  if (!functionName.empty())
    if (PTFunction fun = page.getOneFunction(functionName)) {
      // Once the named function is found, page data is left alone even if there are no frame
      // variables to write. An empty or unknown function name falls through to page data.
      if (TJsValue* vars = currentFrameVars(fun)) vars->setStringValue(valName, valValue);
      return;
    }
  page.FJsData()->setStringValue(valName, valValue);
}

void installPageScriptHooks() {
  // The interpreter finds a call's variables through the frames these calls push.
  installJsFrameHooks();
  TPageEngineHooks::TEngine& e = PageEngineHooks().engine;
  e.callJavaScriptFunction = [](TWebHtml& page, TFunction* fun, const std::vector<std::string>& args) {
    callJavaScriptFunction(page, fun, args);
  };
  // The function name is ignored: the answer is the page's last stored result, whichever function
  // produced it.
  e.getJavaScriptFunctionResult = [](TWebHtml& page, const std::string&) { return getJavaScriptFunctionResult(page); };
  // Plain functions: the interpreter's fast path recognises them as its own reads and writes.
  e.getHtmlValValue = &getHtmlValValue;
  e.setHtmlValValue = &setHtmlValValue;
  TScriptHooks vars;
  vars.readVar = [](TScriptPage& p, TFunction* fun, const std::string& name, std::string* text) {
    TWebHtml* page = dynamic_cast<TWebHtml*>(&p);
    // -1 says this hook does not handle the page's variables, which differs from 0, where the read
    // was tried and gave false.
    if (page == nullptr || !pageVariablesAreOurs()) return -1;
    return readHtmlVal(*page, fun, name, text) ? 1 : 0;
  };
  vars.takeVar = [](TScriptPage& p, TFunction* fun, const std::string& name, std::string& text) {
    TWebHtml* page = dynamic_cast<TWebHtml*>(&p);
    if (page == nullptr || !pageVariablesAreOurs()) return -1;
    return takeHtmlValValue(*page, fun, name, text) ? 1 : 0;
  };
  installScriptVarHooks(vars);
  // The click dispatch and the editor run an element's handlers through this one.
  PageEngineHooks().input.callJavaScriptFunctionByDom = [](TWebHtml& page, const TDom& element,
                                                           const std::string& eventName, const std::string& argument) {
    // A copy, because the called overload lowers the name in place and the argument here is const.
    std::string name = eventName;
    callJavaScriptFunction(page, element, name, argument);
  };
  installBindRuntimeHooks();
}
