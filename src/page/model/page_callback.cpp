/*
 * Queues calls of page functions by name and looks the name up only when the queued event runs.
 * callJavaScript copies the name and parameters into a shared TPendingCallback, and the host's
 * event later calls run() on it. The page open at that moment gets the call, not the one open when
 * it was queued. Some event names carry a trace group, which turns on log lines at both ends.
 */
#include "page/model/page_callback.h"

#include <memory>

#include "page/model/page_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace {
struct TPendingCallback {
  std::vector<std::string> p;
  uint64_t queuedAt = 0;
  std::string traceGroup;
  std::string ev;

  void run() const {
    // Tested again because the program may have begun closing while the call waited.
    if (appClosing.load() || !pageHostExists()) return;
    std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
    PTFunction function = page ? page->getOneFunction(ev) : nullptr;
    if (!function) {
      // Page and function are replaced together, so the script data tests below apply to the page
      // that owns the function.
      page = pageHostCurMainHtml();
      function = page ? page->getOneFunction(ev) : nullptr;
    }
    const bool traced = !traceGroup.empty();
    if (traced)
      WriteLog("diag callback.dispatch event=" + ev + " found=" + (function ? "True" : "False") +
                   " queueMs=" + std::to_string(TickCount64() - queuedAt),
               traceGroup, 2);
    if (!page || !function) return;
    if (!page->hasJsData()) {
      if (traced) WriteLog("diag callback.skip reason=no-js-data event=" + ev, traceGroup, 2);
    } else if (!page->hasJsDataRoot()) {
      if (traced) WriteLog("diag callback.skip reason=no-js-root event=" + ev, traceGroup, 2);
    } else {
      page->callJavaScriptFunction(function, p);
    }
  }
};

std::string traceGroupOf(const std::string& ev) {
  if (ev == "OnUserInBook" || ev == "OnShopAndYearChanged") return "switchbook";
  if (ev == "loadDashboardSnapshot") return "首页图表";
  return {};
}
}  // namespace

void callJavaScript(const std::string& ev, const std::vector<std::string>& p) {
  auto pending = std::make_shared<TPendingCallback>();
  if (appClosing.load() || !pageHostExists() || !g_pageModelHooks.addOneJsEvent) return;
  pending->ev = ev;
  pending->p = p;
  pending->traceGroup = traceGroupOf(ev);
  pending->queuedAt = TickCount64();
  std::vector<std::string> hostParams;
  if (!pending->traceGroup.empty()) {
    // These serve the trace only; the function's own parameters travel in pending->p.
    hostParams = {"_diagnostic_callback", ev, pending->traceGroup};
    WriteLog("diag-20261020-r1 callback.enqueue event=" + ev + " params=" + std::to_string(p.size()),
             pending->traceGroup, 2);
  }
  g_pageModelHooks.addOneJsEvent(
      fn_none, std::move(hostParams), [pending](const std::vector<std::string>&) { pending->run(); },
      kPageCallbackAliveMs);
}
