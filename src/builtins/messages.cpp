// Messages, timers, progress rings and element loading spinners: fronts to the page host.
#include <algorithm>
#include <string>

#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "builtins/builtin_groups.h"

namespace {
THtml* host() { return g_html.load(); }

// Returns a shared pointer so the page outlives the call using it; null without a host or a
// current page, which callers must test.
std::shared_ptr<TWebHtml> curPage() {
  THtml* h = host();
  return h ? h->CurHtml() : nullptr;
}

// Arguments in order: two texts passed straight on, timeout, OK text, cancel text, auto-size flag,
// title. Trailing ones may be left out and take the defaults below.
void alertBox(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = host();
  if (!h) return;
  const int32_t timeout = a.size() < 3 ? 0 : builtinInt(a, 2, 0);
  const std::string okText = a.size() > 3 ? a[3] : std::string();
  const std::string cancel = a.size() > 4 ? a[4] : std::string();
  // Auto-size is on unless a sixth argument says otherwise: absent or "1" gives true, "0" or an
  // empty text gives false.
  const bool autoSize = !(a.size() >= 6 && a[5] != "1");
  // The default title applies only when the argument is absent; an empty title is passed on as
  // empty.
  const std::string title = a.size() > 6 ? a[6] : std::string("操作确认");
  h->showAlert(builtinArg(a, 0), builtinArg(a, 1), timeout, okText, cancel, autoSize, title);
}

void toast(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = host();
  if (a.empty() || !h) return;
  // Clamped before the narrowing: 300 becomes 255 and -1 becomes 0, where the cast alone would
  // turn 300 into 44.
  const auto classify = uint8_t(std::clamp(builtinInt(a, 1, 0), 0, 255));
  int32_t timeout = 3;
  // A given timeout is raised to at least 1, so 0 or a negative number gives 1. The default of 3
  // is for calls without the argument.
  if (a.size() >= 3) timeout = std::max(1, builtinInt(a, 2, 0));
  WriteLog("toast classify=" + std::to_string(classify) + " text=" + a[0], "toast", 2);
  h->AddOneToast(a[0], classify, timeout);
}

void showPostFileProcess(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = host(); h && a.size() >= 3) h->ShowPostFileProcess(a[0], builtinInt(a, 1, 0), builtinInt(a, 2, 0));
}

void closePostFileProcess(std::string&, TFunction*, const std::string&) {
  if (THtml* h = host()) h->ClosePostFileProcess();
}

void consoleLogBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  std::string line;
  // Joins the arguments with ", " after taking the quotes off each, so no separator stands before
  // the first or after the last.
  for (size_t i = 0; i < a.size(); ++i) line += (i ? ", " : "") + stripQuotes(a[i]);
  if (THtml* h = host()) h->consoleLog(line);
}

// The second argument names the log channel and may be absent; without a text nothing is written.
void logBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (!a.empty()) WriteLog(a[0], builtinArg(a, 1), 2);
}

// Shared by setTimeout and setInterval, which differ only in repeat. The result is set to "0"
// first, so a call without a delay or without a host still returns a readable id.
void addTimer(std::string& result, TFunction* func, const std::string& callText, bool repeat) {
  result = "0";
  // The callback stays a call text: the page function runs when the timer fires.
  const auto a = jsEvalArgs(func, callText, true, false, {0}, false);
  THtml* h = host();
  if (a.size() < 2 || !h) return;
  result = std::to_string(h->addOneTimeOut(a[0], builtinInt(a, 1, 0), repeat));
}

// Cancels by the id addTimer returned. One-shot and repeating timers come from the same host call,
// so this built-in takes the ids of both.
void clearInterval(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = host(); h && !a.empty()) h->clearOneTimeOut(builtinInt(a, 0, 0));
}

// Starts a ring on an element and returns its id for endProgress and setProgressText. Without a
// host the result is left untouched.
void startProgress(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = host();
  if (!h) return;
  const std::string dom = builtinArg(a, 0);
  // Takes the argument index because the style sits at 3 in the centred form and at 4 in the
  // other; values are held to 0 to 255.
  auto style = [&](size_t i) { return std::clamp(builtinInt(a, i, 0), 0, 255); };
  uint64_t id = 0;
  // "center" stands in for two position numbers, so everything after it moves one place forward:
  // the closing text is argument 4 here and argument 5 in the form below.
  if (a.size() >= 2 && a[1] == "center") {
    id = h->startProgress(dom, "center", builtinInt(a, 2, 0), style(3), builtinArg(a, 4), 14);
  } else {
    id = h->startProgress(dom, builtinInt(a, 1, 0), builtinInt(a, 2, 0), builtinInt(a, 3, 0), style(4),
                          builtinArg(a, 5), 14);
  }
  result = std::to_string(id);
}

void endProgress(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  const uint64_t id = builtinId(a, 0);
  // An id of 0 is ignored, so a script may pass on the id of a ring that was never started.
  if (THtml* h = host(); h && id != 0) h->endProgress(id);
}

void clearProgress(std::string&, TFunction*, const std::string&) {
  if (THtml* h = host()) h->clearProgress();
}

void setProgressText(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = host(); h && !a.empty()) h->setProgressText(builtinId(a, 0), builtinArg(a, 1));
}

// Returns the token of the new spinner as text, or "0" when no element is named or no page is
// open.
void beginDomLoading(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  if (a.empty()) return;
  if (auto page = curPage()) result = std::to_string(page->beginDomLoading(a[0], builtinArg(a, 1)));
}

void holdDomLoading(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  auto page = curPage();
  if (!page) return;
  std::string first = builtinArg(a, 0);
  // Without a token the call means the spinner of the current click, so a click handler can hold
  // it without having been given its token.
  if (first.empty()) first = std::to_string(page->currentClickLoadingToken());
  page->holdDomLoading(first);
}

void setDomLoadingText(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (auto page = curPage(); page && !a.empty()) page->setDomLoadingText(a[0], builtinArg(a, 1));
}

void endDomLoading(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (auto page = curPage(); page && !a.empty()) page->endDomLoading(a[0]);
}
}  // namespace

// Maps the script's function ids to the functions above. The two timer entries are lambdas because
// addTimer takes an extra repeat flag that the common signature lacks.
std::vector<TBuiltinEntry> messageBuiltins() {
  return {{fn_alert, alertBox},
          {fn_toast, toast},
          {fn_showPostFileProcess, showPostFileProcess},
          {fn_closePostFileProcess, closePostFileProcess},
          {fn_consolelog, consoleLogBuiltin},
          {fn_log, logBuiltin},
          {fn_setTimeout, [](std::string& r, TFunction* f, const std::string& c) { addTimer(r, f, c, false); }},
          {fn_setInterval, [](std::string& r, TFunction* f, const std::string& c) { addTimer(r, f, c, true); }},
          {fn_clearInterval, clearInterval},
          {fn_startProgress, startProgress},
          {fn_endProgress, endProgress},
          {fn_clearProgress, clearProgress},
          {fn_setProgressText, setProgressText},
          {fn_beginDomLoading, beginDomLoading},
          {fn_holdDomLoading, holdDomLoading},
          {fn_setDomLoadingText, setDomLoadingText},
          {fn_endDomLoading, endDomLoading}};
}
