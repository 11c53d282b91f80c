#pragma once
// A small test page (not a page engine): page data, fake functions with per-thread
// frames, a last return value, a recording console, fake built-ins, and a line runner
// that runs straight-line bodies as the statement loop does.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "script/js_value.h"
#include "script/script_hooks.h"
#include "script/script_records.h"

class TTestPage : public TScriptPage {
 public:
  TJsValue data;
  std::map<std::string, std::unique_ptr<TFunction>> functions;  // by lower-cased name
  std::string lastResult;
  std::string lastLookupText;  // the text getOneFunction was asked with
  std::mutex consoleLock;
  std::vector<std::string> console;

  ~TTestPage() override;
  TJsValue* FJsData() override { return &data; }
  bool getHtmlValValue(TFunction* func, const std::string& name, std::string& value, std::string& json) override;
  bool getHtmlValValue(TFunction* func, const std::string& name) override;
  bool setHtmlValValue(TFunction* func, const std::string& name, const std::string& value) override;
  TFunction* getOneFunction(const std::string& text) override;
  void callJavaScriptFunction(TFunction* func, const std::vector<std::string>& args) override;
  std::string getJavaScriptFunctionResult(const std::string& text) override;

  // "function t(a, b) {" (js2) or "static function t(a) {"; body lines as compiled.
  TFunction* addFunction(const std::string& header, const std::vector<std::string>& body);
  std::vector<std::string> consoleLines();
};

// How runLines gives a call its frame. By default the fixture keeps frames of its own;
// a suite testing real call frames installs push (giving the new frame's store) and pop.
// TScriptTestEnv's destructor puts the default back.
struct TTestFrameProcs {
  std::function<TJsValue*(TFunction*)> push;
  std::function<void()> pop;
};
void setTestFrameProcs(TTestFrameProcs procs);

// Runs a body with a fresh frame pushed for the calling thread; the return value.
std::string runLines(TFunction* func, const std::vector<std::string>& args);
// The same with a frame the caller keeps (parameters already stored in it).
std::string runBody(TFunction* func, TJsValue& vars);
// Pushes a frame for func on this thread (the store is owned by the caller).
class TFrameScope {
 public:
  TFrameScope(TFunction* func, TJsValue* vars);
  ~TFrameScope();
  TFrameScope(const TFrameScope&) = delete;
  TFrameScope& operator=(const TFrameScope&) = delete;
};

// Installs the hooks onto page (null: no page) and the fake built-ins; restores on exit.
class TScriptTestEnv {
 public:
  explicit TScriptTestEnv(TTestPage* page);
  ~TScriptTestEnv();
  TScriptTestEnv(const TScriptTestEnv&) = delete;
  TScriptTestEnv& operator=(const TScriptTestEnv&) = delete;
  std::atomic<int> countingCalls{0};
};
