// Element values: queued style and text changes that wait for their element, snapshot reads
// and input values.
#include <string>

#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"

namespace {
// A login QR code may take a while to be laid out; other changes keep the host's default.
constexpr int32_t kQrCodeAliveMs = 30000;

void setDomInfo(std::string&, TFunction* func, const std::string& callText) {
  if (containsText(callText, "qr-code"))
    WriteLog("sysFunOfSetDomInfo qr-code code=" + utf8Copy(callText, 0, 240), "login_qr", 2);
  auto a = builtinArgs(func, callText);
  THtml* h = g_html.load();
  if (a.size() < 2 || !h) return;
  const int32_t alive = std::string(TrimBlanks(utf8LowerCase(a[1]))) == "qr-code" ? kQrCodeAliveMs : -1;
  h->addOneJsEvent(fn_setDomInfo, std::move(a), nullptr, alive);
}

void setDomInfos(std::string&, TFunction* func, const std::string& callText) {
  auto a = builtinArgs(func, callText);
  THtml* h = g_html.load();
  if (a.size() < 2 || !h) return;
  int32_t alive = -1;
  for (size_t i = 1; i < a.size(); ++i)
    if (containsText(utf8LowerCase(a[i]), "qr-code")) alive = kQrCodeAliveMs;
  h->addOneJsEvent(fn_setDomInfos, std::move(a), nullptr, alive);
}

void setHtmlText(std::string&, TFunction* func, const std::string& callText) {
  auto a = builtinArgs(func, callText);
  if (THtml* h = g_html.load(); h && !a.empty()) h->addOneJsEvent(fn_setHtmlText, std::move(a), nullptr, -1);
}

void getHtmlText(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.empty()) return;
  const TDom dom = g_domTree.getDomInSnapshot(a[0], true);  // the text is not in the light copy
  if (!dom.base.ID.empty() && asciiSameText(dom.base.LabelName, "div")) result = dom.htmltext;
}

void setInputValue(std::string&, TFunction* func, const std::string& callText) {
  THtml* h = g_html.load();
  const auto page = h ? h->CurHtml() : nullptr;
  if (!page) return;  // before evaluating: no page, no side effects of the arguments
  const auto a = builtinArgs(func, callText);
  if (!a.empty()) page->setInputValue(a[0], builtinArg(a, 1), scm_setInputValue);
}
}  // namespace

std::vector<TBuiltinEntry> domValueBuiltins() {
  return {{fn_setDomInfo, setDomInfo},
          {fn_setHtmlText, setHtmlText},
          {fn_getHtmlText, getHtmlText},
          {fn_setInputValue, setInputValue},
          {fn_setDomInfos, setDomInfos}};
}
