// Pages, navigation and elements: fronts to the page host and the current page.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/html_vcls.h"
#include "page/model/text_fit.h"
#include "page/model/value_types.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "builtins/page_nav.h"

// Each handler here follows one shape: split the call text into arguments, fetch the page host or
// current page, then write a text into result or pass a request on to the host. When the host or a
// needed argument is absent, the host-bound handlers return without an error and leave result as
// it came in. Their one way out is the table built by pageNavBuiltins, which pairs function codes
// with handlers. The only state kept here is the replaceable browser opener, guarded by its own
// lock.
extern char** environ;

namespace {
// Guards g_browserOpener alone, and is held just long enough to copy or replace it.
std::mutex g_browserLock;
TBrowserOpener g_browserOpener;

// Handlers store the pointer once and test that copy, so the check and the use see the same host
// even if g_html changes in between.
THtml* navHost() { return g_html.load(); }

// The shared pointer keeps the page alive while a handler works on it. It is null without a host,
// and callers test for that.
std::shared_ptr<TWebHtml> navPage() {
  THtml* h = navHost();
  return h ? h->CurHtml() : nullptr;
}

void launchXdgOpen(const std::string& url) {
  // An argument vector, never a shell: the address is one argument whatever it holds.
  std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno, and 0 means the child was
  // started. Only then is there a pid to wait for; a failed start ends here without a message.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0) {
    // waitpid blocks until the launcher exits, so it runs on a detached thread and the script call
    // returns at once. Without it each launch would leave a zombie process.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reaped, outcome unexamined
  }
}

bool allowedBrowserScheme(const std::string& url) {
  const std::string lower = asciiLowerCase(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

std::string floatText(float v) { return builtinFloatText(double(v)); }

void getClientVersion(std::string& result, TFunction*, const std::string&) { result = "1.0.0.33"; }

void reUpdateHtml(std::string&, TFunction*, const std::string&) {
  if (auto page = navPage()) page->checkJsValAndReUpdateHtml(nullptr);
}

void rePaintHtml(std::string&, TFunction*, const std::string&) {
  if (auto page = navPage()) page->UpdateCurHtml(scm_none);
}

// Asks the host, whereas rePaintHtml calls the function of that name on the page itself with a
// change kind.
void refreshHtml(std::string&, TFunction*, const std::string&) {
  if (THtml* h = navHost()) h->UpdateCurHtml();
}

void nativeTo(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = navHost();
  if (a.empty() || !h) return;
  // The match is on any part of the address, in any letter case. User and storage are reset before
  // the navigation below, so the login page is not opened under the previous user.
  if (containsText(utf8LowerCase(a[0]), "login.html")) {
    g_user = 0;
    h->switchStorageUser(0);
  }
  h->nativeToHtml(a[0]);
}

void nativeToWorkHtml(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && !a.empty()) h->nativeToWorkHtml(a[0]);
}

// Arguments in order: address, width, height, layout word, a text passed through, close flag.
// Sizes count only as a pair: with two arguments the width is ignored and both stay 0, as does a
// size that cannot be parsed.
void openChildHtml(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = navHost();
  if (a.empty() || !h) return;
  double w = 0, hgt = 0;
  if (a.size() >= 3) {
    if (!builtinParseFloat(a[1], w)) w = 0;
    if (!builtinParseFloat(a[2], hgt)) hgt = 0;
  }
  const uint8_t layout = a.size() >= 4 ? DomLayoutFromWord(a[3]) : uint8_t(dl_center);
  // Only the exact text "0" turns this off; a missing sixth argument or a word such as "false"
  // leaves it on.
  const bool showClose = !(a.size() >= 6 && a[5] == "0");
  h->nativeToChildHtml(a[0], float(w), float(hgt), TDomLayout(layout), builtinArg(a, 4), showClose);
}

// No element is named, so the change kind alone carries the request.
void closeChildHtml(std::string&, TFunction*, const std::string&) {
  if (THtml* h = navHost()) h->addOneStyleChangeNodeByDomID("", "", "", scm_closeChildHtml, "closeChildhtml");
}

void getUrlParamValue(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && !a.empty()) result = h->getUrlParamsValue(a[0], builtinArg(a, 1));
}

void curHtmlName(std::string& result, TFunction*, const std::string&) {
  if (THtml* h = navHost()) result = h->getCurHtmlName();
}

void mainWidth(std::string& result, TFunction*, const std::string&) {
  if (THtml* h = navHost()) result = floatText(h->width());
}

void mainHeight(std::string& result, TFunction*, const std::string&) {
  if (THtml* h = navHost()) result = floatText(h->height());
}

void connectStatus(std::string& result, TFunction*, const std::string&) { result = isClientConnected() ? "1" : "0"; }

void appendChildDom(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && a.size() >= 2) h->addOneStyleChangeNodeByDomID(a[0], "", a[1], scm_addDom, "appendChildDom");
}

void removeChildDom(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && !a.empty()) h->addOneStyleChangeNodeByDomID(a[0], "", "", scm_deleteDom, "removeChildDom");
}

// Unlike appendChildDom, which ignores surplus arguments, this takes exactly two, and it hands
// them to the host in reverse order.
void appendDom(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && a.size() == 2) h->addChildDomInLink(a[1], a[0]);
}

void openBrowser(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  std::string url = builtinArg(a, 0);
  // Turns a colon with two backslashes into "://". It has to come before the scheme check, which
  // would otherwise refuse such an address.
  replaceAllText(url, ":\\\\", "://");
  // A page from the server must not open local files or programs.
  if (!allowedBrowserScheme(url)) {
    WriteLog("openBrowser refused url=" + url, "log", 2);
    return;
  }
  // The opener is copied under the lock and called after its release, so one that calls
  // setBrowserOpenerForTest itself cannot deadlock.
  TBrowserOpener opener;
  {
    std::lock_guard<std::mutex> g(g_browserLock);
    opener = g_browserOpener;
  }
  if (opener) {
    opener(url);
  } else {
    launchXdgOpen(url);
  }
}

void jsonStringify(std::string& result, TFunction* func, const std::string& callText) {
  if (!navPage()) return;
  const auto a = jsEvalArgs(func, callText, true, true, {}, false);
  if (!a.empty()) result = a[0];
}

void setLeftMenu(std::string&, TFunction*, const std::string&) {
  // Logged before the host is looked up, so a call without a host still leaves a trace.
  WriteLog(std::string("sysFunOfsetLeftMenu called, queue fn_setLeftMenu(aliveTime=30s), g_menuListExist=") +
               (menuListExists() ? "True" : "False") + " tick=" + std::to_string(TickCount64()),
           "leftmenu", 2);
  if (THtml* h = navHost()) h->addOneJsEvent(fn_setLeftMenu, {}, nullptr, 30000);
}

// One menu entry while its parts are gathered. The defaults, id 0 and empty text, mark it as
// incomplete.
struct TPopMenuItem {
  int64_t id = 0;
  std::string text, action;
};

// Entries are split at ';' and their parts at blanks, so "id-3 text-Copy @doCopy#5" becomes
// {"id":3,"text":"Copy","jsfunction":"doCopy(5)"}. A label cannot hold a blank: "text-Save as"
// yields "Save", and "as" matches no prefix and is dropped.
std::string popMenuJson(const std::string& items) {
  std::string out;
  for (const std::string& raw : splitAtChar(items, ';')) {
    const std::string item(TrimBlanks(raw));
    if (item.empty()) continue;
    TPopMenuItem m;
    for (const std::string& rawPart : splitAtChar(item, ' ')) {
      const std::string part(TrimBlanks(rawPart));
      if (part.rfind("id-", 0) == 0) {
        m.id = builtinInt64({part.substr(3)}, 0, 0);
      } else if (part.rfind("text-", 0) == 0) {
        m.text = part.substr(5);
      } else if (!part.empty() && part[0] == '@') {
        const std::string call = part.substr(1);
        const size_t hash = call.find('#');
        // Only the first '#' opens the argument list: "f#a#b" gives "f(a#b)". Without a '#' the
        // call is kept as written, with no parentheses added.
        m.action = hash == std::string::npos ? call : call.substr(0, hash) + "(" + call.substr(hash + 1) + ")";
      }
    }
    // An entry needs a positive id and a label, while the action may stay empty. The comma below
    // depends on what was already written, so dropped entries leave no stray separators.
    if (m.id <= 0 || m.text.empty()) continue;
    if (!out.empty()) out += ",";
    // Labels and actions escaped: a quote or backslash would break the menu's JSON.
    out += "{\"id\":" + std::to_string(m.id) + ",\"text\":\"" + jsonEscapeText(m.text) + "\",\"jsfunction\":\"" +
           jsonEscapeText(m.action) + "\"}";
  }
  return "[" + out + "]";
}

// Takes the second number after the first "_cell_": "grid_cell_2_5" gives 5. An id without that
// mark, or not followed by exactly two whole numbers, gives 0.
int32_t popMenuColumn(const std::string& regionID) {
  const size_t at = regionID.find("_cell_");
  if (at == std::string::npos) return 0;
  const auto parts = splitAtChar(std::string_view(regionID).substr(at + 6), '_');
  if (parts.size() != 2 || !isIntText(parts[0]) || !isIntText(parts[1])) return 0;
  return builtinInt(parts, 1, 0);
}

void openPopMenuBox(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = navHost();
  if (!h || !navPage() || a.size() < 5 || !g_htmlVcls) return;
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(a[0]);
  // An empty ID is how an unknown element shows, as the lookup returns an object and not a
  // pointer.
  if (vcl.ID.empty()) return;
  TSytleChangeLink node;
  // The slots have fixed meanings for whoever handles scm_OpenPopMenuBox, so their order must not
  // change here alone. With no usable entry the menu text is "[]".
  node.mode = scm_OpenPopMenuBox;
  node.strArr[0] = a[1];
  node.strArr[1] = popMenuJson(builtinArg(a, 5));
  node.strArr[2] = a[0];
  node.strArr[3] = vcl.domBase.ID;
  node.strArr[4] = "[text]";
  node.int32[0] = builtinInt(a, 3, 0);
  node.int32[1] = builtinInt(a, 4, 0);
  node.int32[2] = popMenuColumn(a[0]);
  h->addOneStyleChangeNode(node);
}

void waitForDomShowed(std::string&, TFunction* func, const std::string& callText) {
  THtml* h = navHost();
  if (!h || !navPage()) return;
  auto a = jsEvalArgs(func, callText, true, false, {1}, false);
  // The list is moved into the event and must not be read after this call.
  if (a.size() >= 2) h->addOneJsEvent(fn_waitForDomShowed, std::move(a), nullptr, -1);
}

void curVclOverId(std::string& result, TFunction*, const std::string&) {
  if (g_htmlVcls) result = g_htmlVcls->VclOver().ID;
}

void curMouseX(std::string& result, TFunction*, const std::string&) {
  if (THtml* h = navHost()) result = floatText(h->FMouseX.load());
}

void curMouseY(std::string& result, TFunction*, const std::string&) {
  if (THtml* h = navHost()) result = floatText(h->FMouseY.load());
}

void getInputValueByName(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  THtml* h = navHost();
  if (a.empty() || !h) return;
  result = h->getInputDataByName(stripQuotes(a[0]), "_ROOT_B_");
  // Drops a single leading '&', so "&x=1" is returned as "x=1".
  if (!result.empty() && result[0] == '&') result.erase(0, 1);
}

void getInputValueByID(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && !a.empty()) result = h->getInputDataByID(stripQuotes(a[0]));
}

void verifyInputValueByName(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* h = navHost(); h && !a.empty()) result = h->verifyInputValueByName(stripQuotes(a[0]), builtinInt(a, 1, 0));
}

void getTextWidth(std::string& result, TFunction* func, const std::string& callText) {
  // Set first, so missing or empty text still answers with a number.
  result = "0";
  const auto a = builtinArgs(func, callText);
  if (a.empty() || a[0].empty()) return;
  double size = 15;
  if (a.size() > 1 && !builtinParseFloat(a[1], size)) size = 15;
  // An unparseable size and one below 1 both end at 15.
  if (size < 1) size = 15;
  float width = 0, height = 0;
  fitTextToWidth(a[0], float(size), false, 10000, width, height, builtinArg(a, 2));
  // Rounded to the nearest whole number and never negative: 41.6 gives "42".
  result = std::to_string(std::max<int64_t>(0, std::llround(width)));
}
}  // namespace

void setBrowserOpenerForTest(TBrowserOpener opener) {
  std::lock_guard<std::mutex> g(g_browserLock);
  g_browserOpener = std::move(opener);
}

// The handlers are local to this file, so a new one stays unreachable until it has a row here.
std::vector<TBuiltinEntry> pageNavBuiltins() {
  return {{fn_getClientVersion, getClientVersion},
          {fn_reUpdateHtml, reUpdateHtml},
          {fn_rePaintHtml, rePaintHtml},
          {fn_refreshHtml, refreshHtml},
          {fn_nativeTo, nativeTo},
          {fn_nativeToWorkHtml, nativeToWorkHtml},
          {fn_openChildHtml, openChildHtml},
          {fn_closeChildhtml, closeChildHtml},
          {fn_getUrlParamValue, getUrlParamValue},
          {fn_curhtmlname, curHtmlName},
          {fn_getMainWidth, mainWidth},
          {fn_getMainHeight, mainHeight},
          {fn_getConnectStatus, connectStatus},
          {fn_appendChildDom, appendChildDom},
          {fn_removeChildDom, removeChildDom},
          {fn_openBrowser, openBrowser},
          {fn_append, appendDom},
          {fn_JSONStringify, jsonStringify},
          {fn_setLeftMenu, setLeftMenu},
          {fn_openPopMenuBox, openPopMenuBox},
          {fn_waitForDomShowed, waitForDomShowed},
          {fn_curVclOverId, curVclOverId},
          {fn_curMouseX, curMouseX},
          {fn_curMouseY, curMouseY},
          {fn_getInputValueByName, getInputValueByName},
          {fn_getInputValueByID, getInputValueByID},
          {fn_verifyInputValueByName, verifyInputValueByName},
          {fn_getTextWidth, getTextWidth}};
}
