#pragma once
// Clean page-engine globals per test and recording fakes behind every hook: one trace of the
// calls the engine makes (page functions, host, page-file store, queued commands and the log
// lines of the page-opening channels) in the order they happen.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/script_compile.h"
#include "page/engine/server_calls.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/log.h"
#include "runtime/switches.h"
#include "support/quiet_grid.h"

struct TQueuedCommand {
  std::string domID, key, value;
  TSytleChangeLinkMode mode = scm_none;
  std::string logText;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void trace(const std::string& line);
  std::vector<std::string> traced();
  void clearTrace();
  std::vector<TQueuedCommand> commands();
  // Log lines ("channel|text") on any channel, in order.
  std::vector<std::string> logLines();
  std::vector<std::string> logOn(const std::string& channel);
  // "name(a,b)" of every page function run, in order.
  std::vector<std::string> calls();

  // A page that is the host's current one.
  std::shared_ptr<TWebHtml> newPage(const std::string& name = "");
  // Delivers a page text as the store would after an opening of that kind and file name.
  void deliver(TWebHtml& page, const std::string& code, uint8_t kind, const std::string& storeName);
  // Functions of the page as "name|js2|params|kind:text;kind:text".
  static std::vector<std::string> describeFunctions(TJsFunctionList& list);
  static std::string describe(PTFunction f);

  std::shared_ptr<TWebHtml> current;      // the host's current page
  bool loading = false;                   // the host's loading flag
  uint8_t openingKind = 0;                // what the store says of its last opening
  std::string openingName;
  bool openStarts = true;                 // what openHtml answers
  std::vector<std::pair<std::string, uint8_t>> opened;
  std::function<void(const std::string&)> lastOpenCallback;
  // Called from the recording page-function hook, after the call is traced.
  std::function<void(TWebHtml&, TFunction*, const std::vector<std::string>&)> onCall;
  // Extra state noted in the trace when a page function runs or a command is queued.
  std::function<std::string()> stateNote;

 private:
  std::mutex FLock;
  std::vector<std::string> FTrace;
  std::vector<std::string> FLogs;
  std::vector<std::string> FCalls;
  std::vector<TQueuedCommand> FCommands;
};

// A grid as the page model sees it: answers nothing.
class TModelGrid : public TQuietGrid {
 public:
  TModelGrid() : TQuietGrid("g") {}
};

// Items of a list as "id:text:level:child_count" separated by blanks.
std::string listText(PTListItemInfoList list);
