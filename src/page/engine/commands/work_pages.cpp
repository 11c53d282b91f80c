// A page's work pages (the pages shown inside its "workroot"), its work name, and the
// dispatch of clicks on grid and list regions.
#include <nlohmann/json.hpp>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/script_hooks.h"

namespace {

// Keeps the list of pages opened inside a page, with the one in use at the end, and routes clicks
// on grid and list regions. Opening a page claims the loading state, requests the text and passes
// it to OpenHtmlCallBack, while UpdateCurWorkHtml moves an entry already listed to the end and
// queues a load command. The list is shared under FTextLock, a plain mutex, so it is released
// before scripts run or code is compiled. List clicks are sorted by the text of the region id and
// go to a host hook or to the style change queue.
constexpr const char* kOpenChannel = "打开页面调试";


// The "child_count" of an item's JSON text; 0 when it is no object or has none.
int32_t itemChildCount(const std::string& json) {
  // Parsing with exceptions off turns malformed text into a discarded value, so a broken item
  // counts as one without children.
  const nlohmann::ordered_json item = nlohmann::ordered_json::parse(json, nullptr, false);
  if (item.is_discarded() || !item.is_object()) return 0;
  return getJsonInt(&item, "child_count", 0);
}

void runListHandler(const std::function<void(TWebHtml&, const std::string&)>& handler, TWebHtml& page,
                    const std::string& vclID) {
  if (handler) handler(page, vclID);
}

}  // namespace

void TWebHtml::setFileNameOnly(const std::string& name) {
  std::lock_guard<std::mutex> g(FTextLock);
  Ffilename = name;
}

// Searches from the back, so the last of several equal names wins: in a, b, a the name a gives 2.
// The index can go stale once the lock is released, which is why UpdateCurWorkHtml checks the
// range again.
int32_t TWebHtml::getWorkHtmlIndex(const std::string& url) {
  std::lock_guard<std::mutex> g(FTextLock);
  for (int32_t i = int32_t(FWorkHtmnlList.size()) - 1; i >= 0; --i)
    if (FWorkHtmnlList[size_t(i)].htmlname == url) return i;
  return -1;
}

// Makes the entry at index the current one by moving it to the end: index 0 of A, B, C gives B, C,
// A. An index out of range returns silently, and a load in progress reports an error to the script
// and leaves the list as it was. isaddnew matters only for an entry that is already last.
void TWebHtml::UpdateCurWorkHtml(int32_t index, bool isaddnew) {
  bool last = false;
  {
    std::lock_guard<std::mutex> g(FTextLock);
    if (index < 0 || index >= int32_t(FWorkHtmnlList.size())) return;
    last = index == int32_t(FWorkHtmnlList.size()) - 1;
  }
  if (engineHtmlIsLoading()) {
    callJavaScriptFunctionByName("onWorkHtmlListChangedError", {"1"});
    return;
  }
  if (!last) {
    callJavaScriptFunctionByName("OnLeaveWorkHtml", {});
    {
      // The list may have changed while the script ran: move the entry only if it is still there.
      std::lock_guard<std::mutex> g(FTextLock);
      if (index < int32_t(FWorkHtmnlList.size())) {
        TWorkHtml moved = std::move(FWorkHtmnlList[size_t(index)]);
        FWorkHtmnlList.erase(FWorkHtmnlList.begin() + index);
        FWorkHtmnlList.push_back(std::move(moved));
      }
    }
    callJavaScriptFunctionByName("onWorfkHtmlListChanged", {});
  } else if (isaddnew) {
    callJavaScriptFunctionByName("onWorkHtmlListChanged", {});
  }
  // Queued on both paths, even when the entry was already last and nothing moved.
  enginePostStyleChange("", "", "", scm_LoadWorkHtml, "TWebHtml.UpdateCurWorkHtml");
}

void TWebHtml::addOpenNewWorkHtml(const std::string& url) {
  callJavaScriptFunctionByName("OnLeaveWorkHtml", {});
  WriteLog("TWebHtml.addOpenNewWorkHtml  url=" + url, kOpenChannel, 2);
  scriptConsoleLog("in addOpenNewWorkHtml url=" + url);
  // Test and set in one step: two threads opening at once must not both start a load.
  const auto& begin = PageEngineHooks().host.beginHtmlLoading;
  if (engineHtmlIsLoading() || (begin && !begin())) {
    callJavaScriptFunctionByName("onWorkHtmlListChangedError", {"1"});
    return;
  }
  WriteLog("in code call webFileInfo.openHtml", kOpenChannel, 2);
  std::string name = url;
  // The last five characters are compared in lower case, so "Index.HTML" stays as it is while
  // "home" becomes "home.html".
  if (utf8LowerCase(utf8Copy(name, utf8Length(name) >= 5 ? utf8Length(name) - 5 : 0)) != ".html") name += ".html";
  // The text may arrive after the host let the page go: it is then dropped.
  std::weak_ptr<TWebHtml> self = weak_from_this();
  const bool started = engineOpenHtml(name, 1, [self](const std::string& code) {
    if (std::shared_ptr<TWebHtml> page = self.lock()) page->OpenHtmlCallBack(code);
  });
  // A request that did not start must give back the loading state claimed above, or later opens
  // would be refused as still loading.
  if (!started) engineClearHtmlLoading();
}

// Returns false without compiling anything when the list is already empty. Otherwise script and
// style are copied under the same lock as the clearing, then compiled from the copies once it is
// released.
bool TWebHtml::dropWorkHtmls() {
  std::string script, css;
  {
    std::lock_guard<std::mutex> g(FTextLock);
    if (FWorkHtmnlList.empty()) return false;
    FWorkHtmnlList.clear();
    FhtmlcodeAfterAddWork = Fhtmlcode;
    script = FJsCode;
    css = FCssCode;
  }
  WriteLog("TWebHtml.dropWorkHtmls url=" + url(), kOpenChannel, 2);
  compileScript(script, false);
  compileCss(css);
  return true;
}

THtmlVclArray TWebHtml::GetvclList() { return g_htmlVcls ? g_htmlVcls->ToArray() : THtmlVclArray(); }

void TWebHtml::selfExcelClickEvent(const std::string& vclID) {
  if (!g_htmlVcls) return;
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
  if (vcl.ID.empty()) return;
  // The shared pointer keeps the grid alive for the length of the click.
  if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(workName(), vcl.domBase.ID)) grid->clickEvent(vcl);
}

void TWebHtml::selfListClickEvent(const std::string& vclID) {
  const auto& in = PageEngineHooks().input;
  // The underscore keeps these tests apart: "listitembtn_" does not contain "listitem_", so a
  // button, check or expand region never falls into the plain item branch.
  if (containsText(vclID, "listitembtn_")) {
    runListHandler(in.selfListItemBtnClick, *this, vclID);
  } else if (containsText(vclID, "listitemcheck_")) {
    enginePostStyleChangeByVclID(vclID, "", "", scm_ListItemCheckClick, "TWebHtml.selfListClickEvent A");
  } else if (containsText(vclID, "listitemexcepand_")) {
    enginePostStyleChangeByVclID(vclID, "", "", scm_ListItemExcapendClick, "TWebHtml.selfListClickEvent B");
  } else if (containsText(vclID, "listitem_")) {
    if (!g_htmlVcls) return;
    const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
    if (vcl.ID.empty()) return;
    const std::string& tag = vcl.domBase.LabelName;
    if (tag == "input") {
      if (vcl.domBase.FInputDataType == dt_combobox) {
        const TDom dom = g_domTree.getDomInSnapshot(vcl.domBase.ID, true);
        if (!dom.isNull() && dom.drawStyle.FInput.item_multiple) {
          // In a multiple-choice combobox a click on the row itself only toggles an item that has
          // children; on a leaf it does nothing.
          if (itemChildCount(vcl.value[0]) > 0)
            enginePostStyleChangeByVclID(vclID, "", "", scm_ListItemExcapendClick,
                                         "TWebHtml.selfListClickEvent multi expand");
          return;
        }
      }
      runListHandler(in.selfInputListItemClick, *this, vclID);
    } else if (tag == "list") {
      runListHandler(in.SelfListItemClick, *this, vclID);
    }
  }
}
