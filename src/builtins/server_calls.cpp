// ajax and ajaxWatch: a named server call whose reply runs the page functions it names.
#include <memory>
#include <string>

#include "net/plus_pages.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "builtins/builtin_groups.h"
#include "builtins/server_seam.h"

namespace {
std::shared_ptr<TWebHtml> currentPage(THtml* host) { return host ? host->CurHtml() : nullptr; }

void ajaxBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  const std::string name = builtinArg(a, 0);
  // Nothing goes out for an empty name, so nothing may hold the click spinner either.
  if (name.empty()) return;
  std::string query = builtinServerQueryParams();
  if (a.size() >= 2) query += "&" + a[1];
  uint64_t idOk = builtinId(a, 4);
  uint64_t idErr = builtinId(a, 5);
  THtml* host = g_html.load();
  uint64_t attached = 0;
  if (auto page = currentPage(host)) {
    const uint64_t token = page->currentClickLoadingToken();
    if (token != 0 && idOk == 0 && idErr == 0) {
      // Attached before sending: a fast reply must not release a hold not yet taken.
      page->attachCurrentClickLoading();
      idOk = idErr = attached = token;
    }
  }
  if (host) appendPlusHostParams(name, host->getCurHtmlName(), query);
  const bool sent = builtinJsAjax(name, query, builtinArg(a, 2), builtinArg(a, 3), idOk, idErr);
  if (!sent && attached != 0 && host) host->releaseProgressPending(attached);
}

void ajaxWatchBuiltin(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  const std::string name = builtinArg(a, 0);
  if (name.empty()) return;
  std::string query = builtinServerQueryParams();
  if (a.size() >= 2) query += "&" + a[1];
  THtml* host = g_html.load();
  auto page = currentPage(host);
  uint64_t token = 0;
  if (page) {
    token = page->currentClickLoadingToken();
    if (token != 0) {
      page->holdDomLoading(std::to_string(token));
      page->attachCurrentClickLoading();
    }
  }
  const bool sent =
      builtinJsAjax(name, query + "&watchfunction=" + builtinArg(a, 4), builtinArg(a, 2), builtinArg(a, 3), token, token);
  if (!sent && token != 0) {
    if (host) host->releaseProgressPending(token);
    page->endDomLoading(std::to_string(token));
  }
}
}  // namespace

std::vector<TBuiltinEntry> serverCallBuiltins() {
  return {{fn_ajax, ajaxBuiltin}, {fn_ajaxWatch, ajaxWatchBuiltin}};
}
