// Tip boxes asked about by pages, and the program's exit.
#include <stdexcept>
#include <string>

#include "page/host/host_seams.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_window.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "builtins/builtin_groups.h"

namespace {
// A handler reading one tip id: the default without an argument; a "tipbox.ini" that cannot
// be read or written is logged and gives the default, since no built-in raises to the script.
template <typename F>
TSystemFunctionHandler tipHandler(const char* def, F answer) {
  return [def, answer](std::string& result, TFunction* func, const std::string& callText) {
    result = def;
    const auto a = builtinArgs(func, callText);
    if (a.empty()) return;
    try {
      result = answer(a[0]);
    } catch (const std::exception& e) {
      result = def;
      WriteLog(std::string("tipbox ") + e.what(), "tipbox", 2);
    }
  };
}

std::string yesNo(bool v) { return v ? "1" : "0"; }

void exitApplication(std::string&, TFunction*, const std::string&) {
  if (MainThreadId() == 0 || IsMainThread()) {
    closeMainWindowOrderly();
  } else {
    // Queued, not awaited: the close may wait for the very thread that runs this script.
    QueueToMainThread([] { closeMainWindowOrderly(); });
  }
}
}  // namespace

std::vector<TBuiltinEntry> tipBoxBuiltins() {
  return {
      {fn_showTipBox, tipHandler("0",
                                 [](const std::string& arg) {
                                   const std::string id(TrimBlanks(arg));
                                   // The answer is the opposite of the routine's: "1" means not accepted.
                                   return id.empty() ? std::string("0") : yesNo(!showTipBoxIfNeeded(id));
                                 })},
      {fn_needShowTipBox, tipHandler("0", [](const std::string& id) { return yesNo(needShowTipBox(id)); })},
      {fn_isTipBoxSeen, tipHandler("0", [](const std::string& id) { return yesNo(isTipBoxSeen(id)); })},
      {fn_markTipBoxSeen, tipHandler("",
                                     [](const std::string& id) {
                                       markTipBoxSeen(id);
                                       return std::string();
                                     })},
      {fn_getTipBoxTitle, tipHandler("", [](const std::string& id) { return getTipBoxTitle(id); })},
      {fn_getTipBoxContent, tipHandler("", [](const std::string& id) { return getTipBoxContent(id); })},
      {fn_getTipBoxOkText, tipHandler("我知道了", [](const std::string& id) { return getTipBoxOkText(id); })},
      {fn_getTipBoxCancelText, tipHandler("", [](const std::string& id) { return getTipBoxCancelText(id); })},
      {fn_getTipBoxCancelAction, tipHandler("none", [](const std::string& id) { return getTipBoxCancelAction(id); })},
      {fn_tipBoxNeedScroll, [](std::string& result, TFunction*, const std::string&) { result = "0"; }},
      {fn_tipBoxScrolledToBottom, [](std::string& result, TFunction*, const std::string&) { result = "1"; }},
      {fn_exitApplication, exitApplication},
  };
}
