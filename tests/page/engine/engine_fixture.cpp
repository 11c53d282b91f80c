/*
 * Resets the page engine's globals around each test and fills its hooks with lambdas that record
 * instead of act. Recorded events go into FTrace in the order they happen, while log lines, page
 * function calls and queued commands are also kept in lists of their own, all under FLock. Tests
 * steer the answers through members such as loading, openStarts and openingName, and a page text
 * arrives only when the test runs the stored callback or deliver().
 */
#include "page/engine/engine_fixture.h"

#include "page/engine/list_tokens.h"

namespace {
// Lines on other channels reach FLogs but not the ordered trace, so extra logging there does not
// upset a test that compares the trace.
bool tracedChannel(std::string_view channel) { return channel == "THread_DrawImage" || channel == "login_qr"; }

const char* modeName(TSytleChangeLinkMode mode) {
  switch (mode) {
    case scm_LoadHtml: return "scm_LoadHtml";
    case scm_LoadWorkHtml: return "scm_LoadWorkHtml";
    case scm_vifvfor: return "scm_vifvfor";
    case scm_account: return "scm_account";
    case scm_repaint: return "scm_repaint";
    default: return "other";
  }
}
}  // namespace

void EngineTest::SetUp() {
  resetSwitches();
  // The pools come up before the tree and TearDown takes them down after it; keep the two orders
  // mirrored.
  g_cPool.init();
  g_domTree.init();
  initStaticJsFunctions();
  ResetPageModelHooks();
  ResetPageEngineHooks();
  resetServerCallsForTest();
  ListItemManager().init();
  m7bSetGenerationForTest(0);
  SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
    const std::string line = std::string(channel) + "|" + std::string(text);
    std::lock_guard<std::mutex> g(FLock);
    FLogs.push_back(line);
    // Pushed directly because trace() would lock FLock again, and std::mutex is not recursive.
    if (tracedChannel(channel)) FTrace.push_back("log " + line);
  });
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.addOneStyleChangeNodeByDomID = [this](const std::string& domID, const std::string& key,
                                                         const std::string& value, TSytleChangeLinkMode mode,
                                                         const std::string& logText) {
    {
      // The lock ends with this block: trace() takes it itself, and stateNote may then call the
      // locking accessors too.
      std::lock_guard<std::mutex> g(FLock);
      FCommands.push_back({domID, key, value, mode, logText});
    }
    trace(std::string("command ") + modeName(mode) + " " + logText + (stateNote ? " " + stateNote() : ""));
  };
  TPageEngineHooks& h = PageEngineHooks();
  h.host.CurHtml = [this] { return current; };
  h.host.htmlIsLoading = [this] { return loading; };
  h.host.clearHtmlLoading = [this] {
    loading = false;
    trace("clear loading");
  };
  h.host.addOneChildHtmlByCode = [this](const std::string& code) { trace("child page " + code); };
  h.host.nativeToHtml = [this](const std::string& url) { trace("nativeToHtml " + url); };
  h.host.nativeToWorkHtml = [this](const std::string& url) { trace("nativeToWorkHtml " + url); };
  h.host.endInlineProgressByOwner = [this](TWebHtml& page) { trace("end spinners of " + page.url()); };
  h.engine.callJavaScriptFunction = [this](TWebHtml& page, TFunction* f, const std::vector<std::string>& args) {
    std::string call = f->name + "(";
    for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    call += ")";
    {
      std::lock_guard<std::mutex> g(FLock);
      FCalls.push_back(call);
    }
    trace("call " + call + (stateNote ? " " + stateNote() : ""));
    // Runs last and without the lock, so a test may read calls() or start further engine work from
    // here, and its trace lines follow this call's.
    if (onCall) onCall(page, f, args);
  };
  h.pageFiles.openHtml = [this](const std::string& name, uint8_t kind, std::function<void(const std::string&)> cb) {
    // Nothing is opened: the request is noted and its callback kept, even when openStarts is
    // false.
    opened.emplace_back(name, kind);
    lastOpenCallback = std::move(cb);
    return openStarts;
  };
  h.pageFiles.openingModel = [this] { return openingKind; };
  h.pageFiles.openingName = [this] { return openingName; };
  h.pageFiles.onHtmlCodeIsReady = [this](const std::string& url, const std::string& code) {
    trace("code ready " + url + " (" + std::to_string(code.size()) + " bytes)");
  };
}

void EngineTest::TearDown() {
  current.reset();
  lastOpenCallback = nullptr;
  onCall = nullptr;
  stateNote = nullptr;
  // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
  SetLogSinkForTest(nullptr);
  ListItemManager().Finalize();
  ResetPageEngineHooks();
  ResetPageModelHooks();
  finalizeStaticJsFunctions();
  g_domTree.Finalize();
  g_cPool.Finalize();
  resetSwitches();
}

void EngineTest::trace(const std::string& line) {
  std::lock_guard<std::mutex> g(FLock);
  FTrace.push_back(line);
}

std::vector<std::string> EngineTest::traced() {
  std::lock_guard<std::mutex> g(FLock);
  return FTrace;
}

void EngineTest::clearTrace() {
  // The four recordings go together; opened and lastOpenCallback keep their contents.
  std::lock_guard<std::mutex> g(FLock);
  FTrace.clear();
  FLogs.clear();
  FCalls.clear();
  FCommands.clear();
}

std::vector<TQueuedCommand> EngineTest::commands() {
  std::lock_guard<std::mutex> g(FLock);
  return FCommands;
}

std::vector<std::string> EngineTest::logLines() {
  std::lock_guard<std::mutex> g(FLock);
  return FLogs;
}

std::vector<std::string> EngineTest::logOn(const std::string& channel) {
  std::vector<std::string> out;
  // rfind from position 0 matches only at the start of the line, and the bar keeps a channel from
  // matching a longer name: "log" does not pick up "login_qr|ok".
  for (const std::string& line : logLines())
    if (line.rfind(channel + "|", 0) == 0) out.push_back(line.substr(channel.size() + 1));
  return out;
}

std::vector<std::string> EngineTest::calls() {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

std::shared_ptr<TWebHtml> EngineTest::newPage(const std::string& name) {
  current = TWebHtml::Create();
  // Without a name the page gets no file name and openingName keeps its earlier value.
  if (!name.empty()) {
    openingName = name;
    current->setFileName(name);
  }
  return current;
}

void EngineTest::deliver(TWebHtml& page, const std::string& code, uint8_t kind, const std::string& storeName) {
  // Both answers are set before the callback runs, since the page can ask for them through the
  // pageFiles hooks.
  openingKind = kind;
  openingName = storeName;
  page.OpenHtmlCallBack(code);
}

std::string EngineTest::describe(PTFunction f) {
  // A js2 function f with parameter a=1 and one line x of kind 3 gives "f|js2|a=1|3:x".
  std::string out = f->name + "|" + (f->js2 ? "js2" : "static") + "|";
  std::vector<TKeyValue> params = f->inparamVal.values();
  for (size_t i = 0; i < params.size(); ++i) out += (i ? "," : "") + params[i].key + "=" + params[i].value;
  out += "|";
  std::vector<PTJSCode> lines = f->list.values();
  for (size_t i = 0; i < lines.size(); ++i)
    out += (i ? ";" : "") + std::to_string(int(lines[i]->codeclassify)) + ":" + lines[i]->text;
  return out;
}

std::vector<std::string> EngineTest::describeFunctions(TJsFunctionList& list) {
  std::vector<std::string> out;
  for (PTFunction f : list.items.values()) out.push_back(describe(f));
  return out;
}

std::string listText(PTListItemInfoList list) {
  // "nil" tells a missing list from an empty one, which gives an empty string.
  if (!list) return "nil";
  TDisplayListGuard g = displayListGuard();
  std::string out;
  for (PTListItemInfo item : list->list.values()) {
    if (!out.empty()) out += ' ';
    out += std::to_string(item->id) + ":" + item->text + ":" + std::to_string(item->level) + ":" +
           std::to_string(item->child_count);
  }
  return out;
}
