// The script front of the cache writes: the page's inputs are read here, the row is built and
// handed to the cache by jsScriptSaveToCash.
#include <string>

#include "cache/views/script_save.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "runtime/int_text.h"
#include "builtins/builtin_groups.h"

namespace {
// The account title the page shows in its "text" input.
std::string readCodeTitleInput(THtml* host) {
  std::string title(TrimBlanks(host->getInputDataByID("text")));
  if (!title.empty()) return title;
  const PTDom dom = g_domTree.findDomInTree("text");
  return dom && dom->base.LabelName == "input" ? std::string(TrimBlanks(dom->base.FInputValue)) : std::string();
}

void saveToCash(std::string&, TFunction* func, const std::string& callText) {
  TScriptSaveCall call;
  call.args = builtinArgs(func, callText);
  if (call.args.size() < 2) return;
  if (THtml* host = g_html.load()) {
    call.inputRowText = host->getInputCashDataByName(builtinArg(call.args, 2), "");
    call.codeTitle = readCodeTitleInput(host);
  }
  jsScriptSaveToCash(call);
}
}  // namespace

std::vector<TBuiltinEntry> cacheWriteBuiltins() { return {{fn_saveToCash, saveToCash}}; }
