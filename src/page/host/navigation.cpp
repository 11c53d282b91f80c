// Navigation: main pages by address with their history, work pages inside the current page,
// child pop-up pages on a stack, the address's query parameters, the offline placeholder
// page, and the two element posts that bypass the queue's coalescing.
#include <algorithm>

#include "app/console/user_js_code.h"
#include "cache/cash_engine.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "net/web_file_info.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kLoginPage = "login.html";
constexpr const char* kWorkPage = "main/work.html";
constexpr const char* kGroupRefused = "跨组页面已拒绝";


std::string lowerTrimmed(const std::string& text) { return utf8LowerCase(TrimBlanks(text)); }

// The plug-in group of an address: the folder after "plus/html/"; empty outside plug-ins.
std::string addressGroup(const std::string& address) {
  // Works on its own copy, so the caller's address keeps its case and slashes.
  // "Plus\Html\Crm\a.html?x=1" gives "crm". The query is cut before the search, so a plug-in path
  // inside a parameter does not count.
  std::string a = address;
  std::replace(a.begin(), a.end(), '\\', '/');
  a = lowerTrimmed(a);
  if (const size_t q = a.find('?'); q != std::string::npos) a.resize(q);
  constexpr std::string_view kPlus = "plus/html/";
  const size_t at = a.find(kPlus);
  if (at == std::string::npos) return {};
  const size_t from = at + kPlus.size();
  const size_t slash = a.find('/', from);
  return a.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
}

// Cuts the query off the address: the text after the first "?", "" without one.
std::string splitQuery(std::string& url) {
  // Only the first "?" separates: "a.html?x=1?y" leaves "a.html" and answers "x=1?y".
  const size_t q = url.find('?');
  if (q == std::string::npos) return {};
  std::string query = url.substr(q + 1);
  url.resize(q);
  return query;
}

bool endsWithHtml(const std::string& url) {
  const size_t n = utf8Length(url);
  // Counted in characters rather than bytes; a text shorter than five is compared whole and simply
  // fails.
  return utf8LowerCase(utf8Copy(url, n >= 5 ? n - 5 : 0)) == ".html";
}

// Releases the links lock on every way out of the scope. It must be declared only once
// lockLinksForPost has answered true, otherwise it would unlock a lock that is not held.
struct TLinksHeld {
  TVekArrayLink<TSytleChangeLink>& link;
  ~TLinksHeld() { link.UnlockLinks(); }
};


}  // namespace

std::string THtml::nullWebCode() {
  // Put together on the first call and kept; callers get their own copy. The lines are joined with
  // CR LF, with none after the last.
  static const std::string code = [] {
    const std::string s1 = "position: absolute;width: 400;text-align: center;";
    const std::string s2 = "left: 50%;transform: translate(-50%, -50%);";
    const auto div = [](const std::string& indent, const std::string& style, const std::string& text) {
      return indent + "<div style=\"" + style + "\">" + text + "</div>";
    };
    const std::vector<std::string> lines = {
        "<html> ",
        "<div style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">",
        div("   ", s1 + "color: #999;height: 60;width:60;top:30;right:100; font-size: 36;fa:signal_alt;", ""),
        div("   ", s1 + s2 + "color: #333;height: 40;line-height: 40;top:calc(50% - 90);font-size: 30;",
            "欢迎使用青禾簿"),
        div("\t  ", s1 + s2 + "color: #666;height: 20;line-height: 20;top:50%;font-size: 15;",
            "当前未连接到服务器，请先检查你的网络"),
        div("\t  ", s1 + s2 + "color: RGB(204, 153, 0);height: 20;line-height: 20;top:calc(50% + 20);font-size: 15;",
            "网络畅通后，将自动正常进入软件"),
        "</div>",
        "<script> ",
        "    data:{",
        "} ",
        "",
        "function create(){ ",
        "",
        "}",
        " ",
        "function OnLoadHtml(){ ",
        "  ",
        "consolelog(\"in 11111111111111111\"); ",
        "} ",
        "</script>",
        "<style> ",
        "</style>",
        "</html> ",
    };
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
  }();
  return code;
}

bool THtml::beginHtmlLoading() {
  std::lock_guard<std::mutex> g(FHostLock);
  // exchange answers the previous value, so only the caller that turned the flag from false to
  // true gets true. The lock makes this exclusive with the test and set in nativeToChildHtml.
  return !FHtmlIsLoading.exchange(true);
}

void THtml::nativeToHtml(const std::string& address) {
  UserJsCode().clear();
  // Lowered before the query is split off, so the parameter values are stored in lower case too.
  // The history below compares addresses exactly and relies on this one spelling.
  std::string url = lowerTrimmed(address);
  const std::string query = splitQuery(url);
  // Set before the empty test: an address of just "?a=1" changes the parameters and leaves the
  // current page in place.
  setUrlParams(query);
  if (url.empty()) return;
  ++FPageVisit;  // before the load is posted: see postedDuringALeftVisit
  // A whole page that a menu item opens (the import) is recently opened as a work page is.
  if (FCashData) {
    const TMenuList menus = currentMenuList();
    if (std::any_of(menus.list.begin(), menus.list.end(),
                    [&](const TMenuUnit& m) { return !m.htmlname.empty() && asciiLowerCase(m.htmlname) == url; }))
      FCashData->userUpdateHoistory(url);
  }
  std::replace(url.begin(), url.end(), '\\', '/');
  WriteLog("打开一个页面url=" + url, "log", 2);
  if (containsText(url, kLoginPage)) switchStorageUser(0);

  const std::shared_ptr<TWebFileInfo> store = getWebFileInfo();
  std::shared_ptr<TWebHtml> leaving;  // freed after the lock, when its last reference goes
  // On true a history entry for this address is not simply shown again. The current page is
  // reloaded in place and the call ends there; any other entry is removed, so that the look-up
  // below misses it and a new page is made.
  if (store && store->clearLastNativeHtmlButIsNull()) {
    std::shared_ptr<TWebHtml> reload;
    {
      std::lock_guard<std::mutex> g(FHostLock);
      for (size_t i = 0; i < FHisotoryHtmlList.size(); ++i) {
        if (FHisotoryHtmlList[i].first != url) continue;
        if (int32_t(i) == FCurHtmlIndex) {
          reload = FHisotoryHtmlList[i].second;
        } else {
          leaving = std::move(FHisotoryHtmlList[i].second);
          FHisotoryHtmlList.erase(FHisotoryHtmlList.begin() + std::ptrdiff_t(i));
          // Keeps the index on the same page after the erase: with the current page at 3, removing
          // entry 1 makes it 2, while removing entry 5 changes nothing.
          if (int32_t(i) < FCurHtmlIndex) --FCurHtmlIndex;
        }
        break;
      }
    }
    // Done after the block so that FHostLock is free: std::mutex is not recursive, and these calls
    // run page code.
    if (reload) {
      // The page named the placeholder's text; naming it again loads the real page in place.
      reload->setFileNameOnly("");
      reload->setFileName(url);
      return;
    }
  }

  // Stays null when a page has to be created. Otherwise it is the history page being returned to,
  // already made current under the lock, and only needs the redraw at the end.
  std::shared_ptr<TWebHtml> present;
  {
    std::lock_guard<std::mutex> g(FHostLock);
    for (size_t i = 0; i < FHisotoryHtmlList.size(); ++i) {
      if (FHisotoryHtmlList[i].first != url) continue;
      std::shared_ptr<TWebHtml>& page = FHisotoryHtmlList[i].second;
      // The current page is reused even when it is a work parent. An entry elsewhere in the
      // history is thrown away when it is empty, a work parent or the work page.
      if (int32_t(i) != FCurHtmlIndex && (!page || page->FIsWorkParentHtml.load() || url == kWorkPage)) {
        // Made anew: a work page's parent keeps the work pages of its last visit otherwise.
        leaving = std::move(page);
        FHisotoryHtmlList.erase(FHisotoryHtmlList.begin() + std::ptrdiff_t(i));
        if (int32_t(i) < FCurHtmlIndex) --FCurHtmlIndex;
      } else {
        present = page;
        FCurHtmlIndex = int32_t(i);
        FCurHtml = present;
      }
      break;
    }
  }
  // Lets the old page go here, outside the lock and before its successor is created, so that a
  // destructor run by the last reference does not hold up the host.
  leaving.reset();

  if (!present) {
    // Created without the lock held, which is why the history is searched once more below before
    // the page is entered.
    std::shared_ptr<TWebHtml> page = TWebHtml::Create();
    page->FIsWorkParentHtml = false;
    // Captures nothing and loads g_html at every call, so the page keeps no pointer to a host that
    // may be gone.
    page->FOnVclChanged = [](const std::string& overID, const std::string& downID, const std::string& upID, float x,
                             float y) {
      if (THtml* h = g_html.load(); h && h->FVclChanged) h->FVclChanged(overID, downID, upID, x, y);
    };
    {
      std::lock_guard<std::mutex> g(FHostLock);
      // Another thread may have opened the same address since the look-up: one entry each.
      for (size_t i = 0; i < FHisotoryHtmlList.size() && !present; ++i)
        if (FHisotoryHtmlList[i].first == url && FHisotoryHtmlList[i].second) {
          present = FHisotoryHtmlList[i].second;
          FCurHtmlIndex = int32_t(i);
          FCurHtml = present;
        }
      if (!present) {
        // New pages go to the end; entries after the previously current one stay in the history.
        FHisotoryHtmlList.emplace_back(url, page);
        FCurHtmlIndex = int32_t(FHisotoryHtmlList.size()) - 1;
        FCurHtml = page;
      }
    }
    // When the other thread's entry won, the page made here was never named or entered; it is
    // dropped, and the call carries on as for a page found in the history.
    if (!present) {
      // Named once it is current, so that a text served at once finds it there.
      page->setFileName(url);
      return;
    }
  }
  // A page reached again right after a work page opened is drawn whole, not into a work area it
  // does not have. A page that showed work pages in its work area without being their parent is
  // reached whole too: its own script runs again, not the last work page's joined to it.
  if (containsText(url, kLoginPage) || !present->FIsWorkParentHtml.load()) engineSetOpeningModel(0);
  if (!present->FIsWorkParentHtml.load()) present->dropWorkHtmls();
  present->UpdateCurHtml(scm_none);
}

void THtml::nativeToWorkHtml(const std::string& address) {
  UserJsCode().clear();
  const std::shared_ptr<TWebHtml> page = CurHtml();
  if (!page) return;
  std::string url = address;
  // Undoes escaped slashes, "main\/a.html" becoming "main/a.html". It has to come before
  // addressGroup, which turns a backslash into a slash: "plus\/html\/crm" would read
  // "plus//html//crm" and belong to no group.
  replaceAllText(url, "\\/", "/");
  url = lowerTrimmed(url);
  const std::string curGroup = addressGroup(getCurHtmlName());
  const std::string group = addressGroup(url);
  // Refuses only when both addresses lie in a plug-in group and the groups differ; pages outside
  // plug-ins may open and be opened freely. Tested before setUrlParams, so a refused call leaves
  // the current parameters alone.
  if (!curGroup.empty() && !group.empty() && curGroup != group) {
    AddOneToast(kGroupRefused, 2, 3);
    return;
  }
  const std::string query = splitQuery(url);
  setUrlParams(query);
  WriteLog("nativeToWorkHtml page=" + url + " params=" + query, "报表右键", 2);
  if (url.empty()) return;
  if (FCashData) FCashData->userUpdateHoistory(url);
  page->addOpenNewWorkHtml(url);
}

void THtml::nativeToChildHtml(const std::string& address, float pw, float ph, TDomLayout pa, const std::string& title,
                              bool showClose) {
  UserJsCode().clear();
  // Written as !(x > 0) so that a NaN size is refused as well, which x <= 0 would let through.
  if (address.empty() || !(pw > 0) || !(ph > 0)) return;
  const std::shared_ptr<TWebHtml> main = CurMainHtml();
  if (!main) return;
  const std::string curGroup = addressGroup(getCurHtmlName());
  const std::string group = addressGroup(address);
  if (!curGroup.empty() && !group.empty() && curGroup != group) {
    AddOneToast(kGroupRefused, 2, 3);
    return;
  }
  // Taken from the address as given: unlike the other two openings, this one keeps the letter case
  // of both path and query.
  std::string url = address;
  const std::string query = splitQuery(url);
  bool refused = false;
  {
    std::lock_guard<std::mutex> g(FHostLock);
    FUrlParams = query;
    // Test and set happen under one lock, so of two requests at once only one gets through. The
    // size, layout and title wait in the fields until addOneChildHtmlByCode reads them, and a
    // request refused here does not overwrite them.
    if (FHtmlIsLoading.load()) {
      refused = true;
    } else {
      FHtmlIsLoading = true;
      FChildHtmlWidth = pw;
      FChildHtmlHeight = ph;
      FChildHtmlDomLayout = pa;
      FChildHtmlTitle = title;
      FChildHtmlShowClose = showClose;
    }
  }
  // The page's event is called after the lock is released, as its script may come back into the
  // host.
  if (refused) {
    FPageOps->callEvent(*main, "onWorkHtmlListChangedError", {"1"});
    return;
  }
  // Added after the query was cut off, so "pop?id=3" becomes "pop.html" and not "pop?id=3.html".
  if (!endsWithHtml(url)) url += ".html";
  // A weak reference: a load still under way does not keep a closed page alive, and its reply is
  // then ignored.
  std::weak_ptr<TWebHtml> receiver = main;
  const bool started = engineOpenHtml(url, 2, [receiver](const std::string& code) {
    if (std::shared_ptr<TWebHtml> page = receiver.lock()) page->OpenHtmlCallBack(code);
  });
  // No load was started, so the flag is taken back here; left set, it would make the next child
  // page be refused.
  if (!started) setHtmlIsLoading(false);
}

// Second half of opening a pop-up, run when its text has arrived: the state of the page underneath
// is put away, the new page gets the geometry stored by nativeToChildHtml, and only then does it
// go on the stack and receive the text.
void THtml::addOneChildHtmlByCode(const std::string& code) {
  // The open editors and the picker belong to the page about to be covered, so they are closed
  // while that page is still current.
  cancelExcelEditFocus();
  hidePicker();
  if (const std::shared_ptr<TWebHtml> cur = CurHtml()) FPageOps->EditHide(*cur);
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  UserJsCode().clear();
  page->FIsChildPopBoxHtml = true;
  // Sets the name alone, because the text is already at hand in code and is delivered through
  // OpenHtmlCallBack at the end.
  page->setFileNameOnly(engineOpeningName());
  // The parent's snapshot comes back when the child closes. The live tree is the draw
  // thread's: the child's page load clears it there.
  g_domTree.saveSnapshotForParentHtmlDom();
  // Left unset until the block below copies the fields; copying them under the lock gives values
  // of one request and lets the page be called without it.
  float pw, ph;
  TDomLayout pa;
  std::string title;
  bool showClose;
  {
    std::lock_guard<std::mutex> g(FHostLock);
    pw = FChildHtmlWidth;
    ph = FChildHtmlHeight;
    pa = FChildHtmlDomLayout;
    title = FChildHtmlTitle;
    showClose = FChildHtmlShowClose;
  }
  page->setChildPopBoxPosition(pw, ph, pa, title, showClose);
  engineSetOpeningModel(0);
  // On the stack before the text is handed over, the same order as in nativeToHtml, so that code
  // run by the text finds its own page.
  pushChildHtml(page);
  page->OpenHtmlCallBack(code);
}

void THtml::UpdateCurHtml() {
  if (const std::shared_ptr<TWebHtml> page = CurHtml()) page->RefreshCurHtml();
}

std::string THtml::getUrlParamsValue(const std::string& key, const std::string& defaultvalue) {
  // Names are compared trimmed and without case, and the first match decides. With "a=b=c&d&e="
  // the key "A" gives "b=c", "d" has no "=" and gives the default, and "e" gives an empty text
  // rather than the default. Values come back as they stand, without percent-decoding.
  const std::string wanted = lowerTrimmed(key);
  for (const std::string& part : splitAtChar(urlParams(), '&')) {
    const size_t eq = part.find('=');
    const std::string name = lowerTrimmed(eq == std::string::npos ? part : part.substr(0, eq));
    if (name == wanted) return eq == std::string::npos ? defaultvalue : part.substr(eq + 1);
  }
  return defaultvalue;
}

std::string THtml::getCurHtmlName() {
  const std::shared_ptr<TWebHtml> page = CurHtml();
  return page ? page->workName() : std::string();
}

void THtml::addNullWeb() {
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  page->FIsWorkParentHtml = false;
  {
    std::lock_guard<std::mutex> g(FHostLock);
    FHisotoryHtmlList.emplace_back(kClientNullPage, page);
    FCurHtmlIndex = int32_t(FHisotoryHtmlList.size()) - 1;
    FCurHtml = page;
  }
  // Named once it is current and the lock is free, as in nativeToHtml.
  page->setFileName(kClientNullPage);
}

bool THtml::haveLabelIDInSourceCode(const std::string& id) {
  const std::shared_ptr<TWebHtml> page = CurHtml();
  return page && page->haveLabelIDInSourceCode(id);
}

void THtml::deleteChildDomInLink(const std::string& domID) {
  if (domID.empty() || appClosing.load()) return;
  TSytleChangeLink n;
  n.mode = scm_deleteDom;
  n.op = 2;
  n.DomID = domID;
  // On false nothing is posted and no lock is held, so the return must stay ahead of the guard.
  if (!lockLinksForPost()) return;
  TLinksHeld held{FSytleChangeLink};
  // The field only ever rises here, and only under the links lock; lowering it to a later, smaller
  // mode would hide that a higher one is waiting.
  if (n.mode > FStyleChangeLinkMaxModeMessage) FStyleChangeLinkMaxModeMessage = n.mode;
  pushWaiting(n);
}

void THtml::addChildDomInLink(const std::string& domcode, const std::string& domid) {
  if (domcode.empty() || domid.empty() || appClosing.load()) return;
  TSytleChangeLink n;
  n.mode = scm_addDom;
  n.op = 1;
  n.DomID = domid;
  // The markup travels as text and is parsed only when the draw thread applies the command through
  // addDomFromLink, so the new elements are not in the tree when this returns.
  n.value = domcode;
  if (!lockLinksForPost()) return;
  TLinksHeld held{FSytleChangeLink};
  if (n.mode > FStyleChangeLinkMaxModeMessage) FStyleChangeLinkMaxModeMessage = n.mode;
  pushWaiting(n);
}

// ---- the hooks of the server connection and the page engine that reach navigation ----

void THtml::installNavigationHooks() {
  // The hooks that need the host load g_html at each call instead of capturing it, so they may be
  // installed before a host exists and do nothing without one. Every hook set here needs its
  // counterpart in resetNavigationHooks.
  TNetHooks& n = NetHooks();
  n.nullWebCode = [] { return THtml::nullWebCode(); };
  // The page-file cache asks from its reply threads: the page opens on the main thread,
  // and the asking thread never waits for it.
  n.nativeToHtml = [](const std::string& name) {
    QueueToMainThread([name] {
      if (THtml* h = g_html.load()) h->nativeToHtml(name);
    });
  };
  n.nativeToWorkHtml = [](const std::string& url) {
    if (THtml* h = g_html.load()) h->nativeToWorkHtml(url);
  };
  // align is cast straight to TDomLayout, so callers must pass the enum's own numeric value.
  n.nativeToChildHtml = [](const std::string& url, float pw, float ph, uint8_t align, const std::string& title,
                           bool showClose) {
    if (THtml* h = g_html.load()) h->nativeToChildHtml(url, pw, ph, TDomLayout(align), title, showClose);
  };
  TPageEngineHooks& e = PageEngineHooks();
  e.host.nativeToHtml = [](const std::string& url) {
    if (THtml* h = g_html.load()) h->nativeToHtml(url);
  };
  e.host.nativeToWorkHtml = [](const std::string& url) {
    if (THtml* h = g_html.load()) h->nativeToWorkHtml(url);
  };
  e.host.addOneChildHtmlByCode = [](const std::string& code) {
    if (THtml* h = g_html.load()) h->addOneChildHtmlByCode(code);
  };
  e.host.beginHtmlLoading = [] {
    THtml* h = g_html.load();
    // Answers false without a host, which a caller sees the same way as a load already running.
    return h && h->beginHtmlLoading();
  };
  e.pageFiles.onHtmlCodeIsReady = [](const std::string& url, const std::string& code) {
    if (THtml* h = g_html.load(); h && h->FOnHtmlCodeIsReady) h->FOnHtmlCodeIsReady(url, code, false);
  };
  e.input.selfExcelClickEvent = [](TWebHtml& page, const std::string& vclID) { page.selfExcelClickEvent(vclID); };
  e.input.selfListClickEvent = [](TWebHtml& page, const std::string& vclID) { page.selfListClickEvent(vclID); };
  g_pageModelHooks.addChildDomInLink = [](const std::string& markup, const std::string& domID) {
    if (THtml* h = g_html.load()) h->addChildDomInLink(markup, domID);
  };
}

// Empties the hooks that installNavigationHooks sets, one by one; a hook added there but not here
// would keep calling into navigation after the reset.
void THtml::resetNavigationHooks() {
  TNetHooks& n = NetHooks();
  n.nullWebCode = nullptr;
  n.nativeToHtml = nullptr;
  n.nativeToWorkHtml = nullptr;
  n.nativeToChildHtml = nullptr;
  TPageEngineHooks& e = PageEngineHooks();
  e.host.nativeToHtml = nullptr;
  e.host.nativeToWorkHtml = nullptr;
  e.host.addOneChildHtmlByCode = nullptr;
  e.host.beginHtmlLoading = nullptr;
  e.pageFiles.onHtmlCodeIsReady = nullptr;
  e.input.selfExcelClickEvent = nullptr;
  e.input.selfListClickEvent = nullptr;
  g_pageModelHooks.addChildDomInLink = nullptr;
}
