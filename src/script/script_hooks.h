#pragma once
// The narrow seams through which the interpreter reaches the page engine, the page
// host and the call frames of the page model. Uninstalled, each gives the answer for
// "nothing there": no page, no console, the function's own params store, js1, no index.
// Install once at start-up, before any script runs; the hooks are read without a lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TJsValue;
struct TFunction;

// One open page as the interpreter sees it (the page engine's TWebHtml implements it).
class TScriptPage {
 public:
  virtual ~TScriptPage() = default;
  virtual TJsValue* FJsData() = 0;
  // Reads a script variable: frame first, then page data; handle mode for js2.
  virtual bool getHtmlValValue(TFunction* func, const std::string& name, std::string& value, std::string& json) = 0;
  // Only whether the variable resolves.
  virtual bool getHtmlValValue(TFunction* func, const std::string& name) = 0;
  virtual bool setHtmlValValue(TFunction* func, const std::string& name, const std::string& value) = 0;
  virtual TFunction* getOneFunction(const std::string& text) = 0;
  virtual void callJavaScriptFunction(TFunction* func, const std::vector<std::string>& args) = 0;
  // The return value of the last script function run on this page.
  virtual std::string getJavaScriptFunctionResult(const std::string& text) = 0;
};

struct TScriptHooks {
  std::function<std::shared_ptr<TScriptPage>()> curHtml;    // THtml.CurHtml; keeps the page alive
  std::function<void(const std::string&)> consoleLog;        // THtml.consoleLog
  std::function<TJsValue*(TFunction*)> currentFrameVars;     // the calling thread's frame of the function
  std::function<bool()> isJs2Context;                        // frame mode of the running js2 function
  // May be called with the store lock held (variable indexes of a path walk): it
  // reads variables and numbers only, never runs a script or waits on another thread.
  std::function<bool(const std::string&, int32_t&)> resolveIntValue;
  std::function<bool()> scriptVarLogSample;
  // For the pages whose variables the engine keeps itself (-1: not such a page, whose own
  // calls then apply): getHtmlValValue with its one text (value and json alike) into `text`
  // (null: only whether it resolves), and setHtmlValValue that may take the text over. A
  // variable's text may be large: neither copies it more than once.
  std::function<int(TScriptPage&, TFunction*, const std::string& name, std::string* text)> readVar;
  std::function<int(TScriptPage&, TFunction*, const std::string& name, std::string& text)> takeVar;
};

void installScriptHooks(TScriptHooks hooks);
// Each takes its entries from hooks and keeps the rest: the four frame entries (the page
// model's call frames), and curHtml with consoleLog (the page host).
void installScriptFrameHooks(const TScriptHooks& hooks);
void installScriptPageHooks(const TScriptHooks& hooks);
// readVar and takeVar (the page engine).
void installScriptVarHooks(const TScriptHooks& hooks);

std::shared_ptr<TScriptPage> scriptCurHtml();
// A reference to a page owned elsewhere for as long as the hook's caller needs it.
inline std::shared_ptr<TScriptPage> borrowedScriptPage(TScriptPage* page) {
  return std::shared_ptr<TScriptPage>(std::shared_ptr<void>(), page);
}
void scriptConsoleLog(const std::string& text);
// The frame store of the function, else its params; null without a function.
TJsValue* scriptFrameVars(TFunction* func);
bool scriptIsJs2Context();
bool scriptResolveIntValue(const std::string& text, int32_t& value);
bool scriptVarLogSampled();
// page.getHtmlValValue(func, name, value, json), except that json is left empty where it is
// the same text as value (`jsonIsValue`).
bool scriptGetVar(TScriptPage& page, TFunction* func, const std::string& name, std::string& value, std::string& json,
                  bool& jsonIsValue);
// page.getHtmlValValue(func, name).
bool scriptVarExists(TScriptPage& page, TFunction* func, const std::string& name);
// page.setHtmlValValue(func, name, text); text may be taken over (left unspecified).
bool scriptTakeVar(TScriptPage& page, TFunction* func, const std::string& name, std::string& text);
