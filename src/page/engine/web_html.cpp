/*
 * Carries a page from its file name to a redraw request. setFileName starts the load, and
 * OpenHtmlCallBack cuts the arriving text into script, style and html, compiles the first two and
 * posts a style change that has the page rendered. Work pages are stacked on top of the page's own
 * texts, with the last entry as the current one. FTextLock guards these texts; they are copied out
 * under it, and compiling, page functions and host calls run after it is released. Calls for page
 * values, classes and functions go through engine hooks, and an unset hook yields false, an empty
 * text or no action.
 */
#include "page/engine/web_html.h"

#include <QtGui/QImage>

#include "cache/cache_hooks.h"
#include "page/engine/commands/style_handlers.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/page_sections.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/server_calls.h"
#include "page/model/dom_tree.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
// The spot in a parent page's html where getParseHtmlCode puts the current work page.
constexpr const char* kWorkMarker = "[workhtml]";
constexpr const char* kOpenChannel = "THread_DrawImage";

// The data cache's view of a page: its grids and its layout refresh.
class TWebHtmlCachePage : public TCachePage {
 public:
  // Holds a plain reference, which is enough because the page itself owns this adapter through
  // FCachePage.
  explicit TWebHtmlCachePage(TWebHtml& page) : FPage(page) {}
  std::string ExcelDomID() override { return FPage.ExcelDomID(); }
  std::shared_ptr<TCacheGrid> getExcelByDomID(const std::string& id) override {
    // Null both for an unknown id and for a grid that is not a TCacheGrid.
    return std::dynamic_pointer_cast<TCacheGrid>(FPage.getExcelByDomID(id));
  }
  void updateAccountArea() override { FPage.UpdateCurHtml(scm_account); }
  void markPicturesNeedRecheck() override { FPage.markPicturesNeedRecheck(); }
  std::string fileName() override { return FPage.url(); }
  std::string workName() override { return FPage.GetworkName(); }
  // The published tree is the shown page's.
  bool hasPublishedElement(const std::string& id) override { return !g_domTree.getDomInSnapshot(id, false).isNull(); }
  // The page's setter queues the change for the draw thread.
  void setInputValue(const std::string& domId, const std::string& value) override {
    FPage.setInputValue(domId, value, scm_setInputValue);
  }

 private:
  TWebHtml& FPage;
};
}  // namespace

// The date fields mean something only while navValid is set; picker() hands out this state for a
// closed picker.
void TPickerPaintInfo::init() {
  enabled = false;
  navValid = false;
  navYear = navMonth = navDay = 0;
  kbdVcl.clear();
}

TWebHtml::TWebHtml() {
  FExcelDomID.Initialize(60, 10);
  FCachePage = std::make_unique<TWebHtmlCachePage>(*this);
  // The callback captures the bare page pointer, so the destructor takes it off again before the
  // page's members go.
  FJsDataStore.OnBindDirty = [this](const std::string& path) { markBindDirty(path); };
  Fjsfunction.Initialize();
  FCssClass.Initialize();
  // Lets classes be looked up by name; a null entry gets an empty key.
  FCssClass.AddStrKeyProc([](const PTCssClass& c) { return c ? c->name : std::string(); });
  FImageViewLabel.Initialize();
  engineClearHtmlLoading();
}

// Order matters: progress owned by the page ends while the page is still whole, then the data
// store loses its callback, then functions, caches and classes are released.
TWebHtml::~TWebHtml() {
  if (const auto& end = PageEngineHooks().host.endInlineProgressByOwner) end(*this);
  bindFreeTree();
  FJsDataStore.OnBindDirty = nullptr;
  // The functions are moved out of the list and retired, then drained at once, because FRetired
  // goes away with the page. Only the emptied list is finalized.
  FRetired.retireFunctions(Fjsfunction.takeAll());
  FRetired.drainNow();
  Fjsfunction.Finalize();
  freeAllDCCache();
  FImageViewLabel.Finalize();
  FListScratch.clear();
  FDragBackdrop.reset();
  FPageCompose.reset();
  {
    TVekGuard g(FCssClass.FArray);
    // The classes belong to the pool and are handed back one by one; setting the count to 0 then
    // drops the pointers, so Finalize finds none of them.
    for (PTCssClass c : FCssClass.values()) g_cPool.FPoolCssClass.returnOnePointer(c);
    FCssClass.SetCount(0);
  }
  FCssClass.Finalize();
  {
    std::lock_guard<std::mutex> g(FTextLock);
    FWorkHtmnlList.clear();
  }
  freeAllExcel();
}

// ---- name and sources ----

std::string TWebHtml::url() {
  // Returned by value, like the texts below: the copy is made under the lock and stays usable when
  // another thread replaces the original.
  std::lock_guard<std::mutex> g(FTextLock);
  return Ffilename;
}
std::string TWebHtml::sourceCode() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FsourceCode;
}
std::string TWebHtml::htmlcode() {
  std::lock_guard<std::mutex> g(FTextLock);
  return Fhtmlcode;
}
std::string TWebHtml::jsCode() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FJsCode;
}
std::string TWebHtml::cssCode() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FCssCode;
}
std::string TWebHtml::htmlcodeAfterAddWork() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FhtmlcodeAfterAddWork;
}
void TWebHtml::setHtmlcodeAfterAddWork(const std::string& code) {
  std::lock_guard<std::mutex> g(FTextLock);
  FhtmlcodeAfterAddWork = code;
}
std::vector<TWorkHtml> TWebHtml::workHtmnlList() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FWorkHtmnlList;
}
std::string TWebHtml::GetworkName() {
  std::lock_guard<std::mutex> g(FTextLock);
  // The innermost work page's name, or the page's own file name while no work page is open.
  return FWorkHtmnlList.empty() ? Ffilename : FWorkHtmnlList.back().htmlname;
}
void TWebHtml::setWorkHtmnlList(std::vector<TWorkHtml> list) {
  std::lock_guard<std::mutex> g(FTextLock);
  FWorkHtmnlList = std::move(list);
}
std::string TWebHtml::childHtmlCode() {
  std::lock_guard<std::mutex> g(FTextLock);
  // Also empty for a work page whose html section has not been stored yet.
  return FWorkHtmnlList.empty() ? std::string() : FWorkHtmnlList.back().domstr;
}
std::string TWebHtml::watchCallJsFunction() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FWatchCallJsFunction;
}
void TWebHtml::setWatchCallJsFunction(const std::string& name) {
  std::lock_guard<std::mutex> g(FTextLock);
  FWatchCallJsFunction = name;
}
std::string TWebHtml::listItemSelectedID() {
  std::lock_guard<std::mutex> g(FTextLock);
  return FListItemSelectedID;
}
void TWebHtml::setListItemSelectedID(const std::string& id) {
  std::lock_guard<std::mutex> g(FTextLock);
  FListItemSelectedID = id;
}

// ---- opening ----

void TWebHtml::setFileName(const std::string& value) {
  {
    std::lock_guard<std::mutex> g(FTextLock);
    // Setting the same name again loads nothing; RefreshCurHtml is the way to navigate to it
    // again. The lock ends with this block because OpenHtmlCallBack takes it too and a std::mutex
    // cannot be locked twice by one thread.
    if (value == Ffilename) return;
    Ffilename = value;
  }
  // The text may arrive after the host let the page go: it is then dropped.
  std::weak_ptr<TWebHtml> self = weak_from_this();
  const bool started = engineOpenHtml(value, 0, [self](const std::string& code) {
    if (std::shared_ptr<TWebHtml> page = self.lock()) page->OpenHtmlCallBack(code);
  });
  // When the load does not start, OpenHtmlCallBack will not come to clear the loading state, so it
  // is cleared here.
  if (!started) engineClearHtmlLoading();
}

// Takes over a loaded text by kind: 1 is a work page laid over the current one, 2 a child page,
// anything else a whole page. The order is fixed: the old script's "onfinalization", the new
// script, "onLoad", styles, html, and last the redraw, which needs all of them in place.
void TWebHtml::OpenHtmlCallBack(const std::string& code) {
  const uint8_t kind = engineOpeningModel();
  const std::string storeName = engineOpeningName();
  if (kind == 2) {
    // A child page goes to the host as it is; this page's texts, script and styles stay untouched.
    if (const auto& add = PageEngineHooks().host.addOneChildHtmlByCode) add(code);
    engineClearHtmlLoading();
    return;
  }
  // Both a page text and a work page text replace the compiled script.
  callJavaScriptFunctionByName("onfinalization", {});
  WriteLog(storeName + "加载完成,开始回调", kOpenChannel, 2);
  WriteLog(kind == 1 ? "这是一个工作页面" : "这是一个普通页面", kOpenChannel, 2);

  std::string name;
  {
    std::lock_guard<std::mutex> g(FTextLock);
    FsourceCode = code;
    // For a work page this is still the parent's file name; the work page's own name is storeName.
    name = Ffilename;
  }
  if (const auto& ready = PageEngineHooks().pageFiles.onHtmlCodeIsReady) ready(name, code);
  if (kind == 1) {
    std::lock_guard<std::mutex> g(FTextLock);
    // Pushed before the sections are read, because the steps below fill the last entry with
    // script, style and html.
    TWorkHtml entry;
    entry.htmlname = storeName;
    FWorkHtmnlList.push_back(std::move(entry));
  }
  engineClearHtmlLoading();

  // A section missing from the text leaves the matching stored text and compiled state as they
  // were.
  const TPageSections sections = cutPageSections(code);
  if (sections.script) {
    std::string script = *sections.script;
    // Done before storing, so the script kept for later work pages already holds the configured
    // values.
    if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(script);
    std::string compiled;
    {
      std::lock_guard<std::mutex> g(FTextLock);
      // A work page compiles together with its parent's script, so both sets of functions are
      // available. FJsCode keeps the parent's part alone and is the same base for the next work
      // page. The list is checked again since the lock was released in between.
      if (kind == 1 && !FWorkHtmnlList.empty()) {
        FWorkHtmnlList.back().jsStr = script;
        compiled = FJsCode + "\r\n" + script;
      } else {
        FJsCode = script;
        compiled = std::move(script);
      }
    }
    compileScript(compiled, false);
  }
  callJavaScriptFunctionByName("onLoad", {});
  // Runs after "onLoad", so a login page has set itself up before a QR text that arrived early is
  // handed to it.
  if (name.find("login.html") != std::string::npos) {
    WriteLog(std::string("OpenHtmlCallBack login.html JS已解析 onScanLoginQR=") +
                 (getOneFunction("onScanLoginQR") ? "True" : "False") +
                 " pendingQrLen=" + std::to_string(utf8Length(getPendingLoginQr())),
             "login_qr", 2);
    replayPendingScanLoginQR();
  }
  if (sections.style) {
    std::string compiled;
    {
      std::lock_guard<std::mutex> g(FTextLock);
      // Same scheme as the script: parent style plus work style is compiled, while FCssCode stays
      // the parent's alone.
      if (kind == 1 && !FWorkHtmnlList.empty()) {
        FWorkHtmnlList.back().cssStr = *sections.style;
        compiled = FCssCode + "\r\n" + *sections.style;
      } else {
        FCssCode = *sections.style;
        compiled = FCssCode;
      }
    }
    compileCss(compiled);
  }
  {
    std::lock_guard<std::mutex> g(FTextLock);
    if (sections.html) {
      // Only the work entry changes; Fhtmlcode keeps the parent's html with its marker.
      if (kind == 1 && !FWorkHtmnlList.empty()) FWorkHtmnlList.back().domstr = *sections.html;
      else Fhtmlcode = *sections.html;
    }
    if (Fhtmlcode.find(kWorkMarker) != std::string::npos) FIsWorkParentHtml = true;
    // Starts out without the work page; setHtmlcodeAfterAddWork supplies the combined text later.
    FhtmlcodeAfterAddWork = Fhtmlcode;
  }
  if (kind == 1) {
    pageHostPostStyleChange("", "", "", scm_LoadWorkHtml, "OpenHtmlCallBack 工作页面渲染");
  } else {
    // Allows "OnWorkOwerHtmlShow" to run once more for the newly loaded page. It is reset before
    // the post, so the rendering that follows finds it cleared.
    FWorkOwerHtmlCallShow = false;
    pageHostPostStyleChange("", "", "", loadMark(name), scm_LoadHtml, "OpenHtmlCallBack 整个页面渲染");
  }
}

std::string TWebHtml::getParseHtmlCode() {
  // Replaces the marker in a copy, so Fhtmlcode can take another work page later. Without a work
  // page the marker becomes empty text. The parent flag is set either way here, whereas
  // OpenHtmlCallBack only raises it.
  std::lock_guard<std::mutex> g(FTextLock);
  std::string result = Fhtmlcode;
  const bool parent = result.find(kWorkMarker) != std::string::npos;
  FIsWorkParentHtml = parent;
  if (parent) replaceAllText(result, kWorkMarker, FWorkHtmnlList.empty() ? "" : FWorkHtmnlList.back().domstr);
  return result;
}

bool TWebHtml::haveLabelIDInSourceCode(const std::string& id) {
  std::lock_guard<std::mutex> g(FTextLock);
  // Prefers the combined text, so ids of the work page are found as well. Only the exact spelling
  // with double quotes and no blanks around the equals sign counts.
  const std::string& text = FhtmlcodeAfterAddWork.empty() ? Fhtmlcode : FhtmlcodeAfterAddWork;
  return text.find("id=\"" + id + "\"") != std::string::npos;
}

void TWebHtml::UpdateCurHtml(TSytleChangeLinkMode mode) {
  // With scm_none the kind of the last opening decides between a work page and a whole page load.
  if (mode == scm_none) mode = engineOpeningModel() == 1 ? scm_LoadWorkHtml : scm_LoadHtml;
  pageHostPostStyleChange("", "", "", mode, "TWebHtml.UpdateCurHtml");
}

void TWebHtml::RefreshCurHtml() {
  std::string name, work;
  bool hasWork = false;
  {
    std::lock_guard<std::mutex> g(FTextLock);
    name = Ffilename;
    hasWork = !FWorkHtmnlList.empty();
    if (hasWork) work = FWorkHtmnlList.back().htmlname;
  }
  const auto& host = PageEngineHooks().host;
  if (!hasWork) {
    if (host.nativeToHtml) host.nativeToHtml(name);
  } else if (host.nativeToWorkHtml) {
    host.nativeToWorkHtml(work);
  }
}

void TWebHtml::checkJsValAndReUpdateHtml(std::function<void(const std::string&)> callback) {
  {
    // Together, so that a patch ending meanwhile sees the request it must not clear.
    std::lock_guard<std::recursive_mutex> g(FBindDirtyLock);
    FBindFullRefresh = true;
    // The raised count is how bindClearDirtyServed recognises this request as newer than the patch
    // it is finishing.
    ++FBindDirtyMarks;
  }
  if (callback)
    if (const auto& keep = PageEngineHooks().host.keepCheckJsValAndReUpdateHtmlCallBack) keep(std::move(callback));
  // Posted after the callback is stored, so that a quickly served change already finds it.
  pageHostPostStyleChange("", "vifvfor", "", scm_vifvfor, "TWebHtml.checkJsValAndReUpdateHtml");
}

void TWebHtml::setChildPopBoxPosition(float pw, float ph, TDomLayout pa, const std::string& title, bool showClose) {
  FChildPopBoxWidth = pw;
  FChildPopBoxHeight = ph;
  FChildPopBoxAlign = pa;
  FChildPopBoxTitle = title;
  FChildPopBoxShowClose = showClose;
}

void TWebHtml::WorkOwerHtmlShow() {
  // Returning here leaves the once-per-load flag unused, so a later call can still fire when the
  // parent is ready.
  if (!FIsWorkParentHtml || !FWorkOwerHtmlCallCreate) return;
  // Once per load, also when two threads ask at once.
  if (FWorkOwerHtmlCallShow.exchange(true)) return;
  callJavaScriptFunctionByName("OnWorkOwerHtmlShow", {});
}

// ---- page data and page functions ----

void TWebHtml::setJsValue(const std::string& functionName, const std::string& name, const std::string& value) {
  ::setJsValue(*this, functionName, name, value);
}

void TWebHtml::callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) {
  // Callers pass the result of getOneFunction straight in, so a function the page does not define
  // is skipped quietly.
  if (!function) return;
  if (const auto& call = PageEngineHooks().engine.callJavaScriptFunction) call(*this, function, params);
}

void TWebHtml::callJavaScriptFunctionByName(const std::string& name, const std::vector<std::string>& params) {
  // Taken before the lookup and held until the call returns; both must stay under it, since the
  // function pointer is used in between.
  TRunPin pin(*this);
  callJavaScriptFunction(getOneFunction(name), params);
}

void TWebHtml::markBindDirty(const std::string& path) {
  // While muted, writes to the page data leave no mark and so cause no binding update.
  if (FBindDirtyMute) return;
  if (const auto& mark = PageEngineHooks().engine.markBindDirty) mark(*this, path);
}

bool TWebHtml::getClassStyle(const std::string& className, const std::string& key, std::string& value) {
  // Cleared first, so that a false result does not leave the caller with an old value.
  value.clear();
  const auto& get = PageEngineHooks().engine.getClassStyle;
  return get && get(*this, className, key, value);
}

bool TWebHtml::haveOneStyleInClass(const std::string& className, const std::string& styleName) {
  const auto& have = PageEngineHooks().engine.haveOneStyleInClass;
  return have && have(*this, className, styleName);
}

bool TWebHtml::getHtmlValValue(TFunction* func, const std::string& name, std::string& value, std::string& json) {
  value.clear();
  json.clear();
  const auto& get = PageEngineHooks().engine.getHtmlValValue;
  return get && get(*this, func, name, value, json);
}

// For callers that only ask whether the name can be read; value and json are dropped.
bool TWebHtml::getHtmlValValue(TFunction* func, const std::string& name) {
  std::string value, json;
  return getHtmlValValue(func, name, value, json);
}

bool TWebHtml::setHtmlValValue(TFunction* func, const std::string& name, const std::string& value) {
  const auto& set = PageEngineHooks().engine.setHtmlValValue;
  return set && set(*this, func, name, value);
}

std::string TWebHtml::getJavaScriptFunctionResult(const std::string& text) {
  const auto& get = PageEngineHooks().engine.getJavaScriptFunctionResult;
  return get ? get(*this, text) : std::string();
}

// ---- binding slots ----

void TWebHtml::bindFreeTree() {
  // The flag goes down with the tree, so nothing takes a missing tree for a compiled one.
  FBindTree.reset();
  FBindTreeReady = false;
}

// Takes over the tree; the previous one is replaced.
void TWebHtml::bindSetCompiled(TBindTreePtr root, bool ready) {
  FBindTree = std::move(root);
  FBindTreeReady = ready;
}

void TWebHtml::bindClearDirty() {
  {
    std::lock_guard<std::recursive_mutex> g(FBindDirtyLock);
    // The paths and their set hold the same marks and are emptied together under one lock.
    FBindDirtyPaths.clear();
    FBindDirtySet.clear();
  }
  FBindFullRefresh = false;
}

void TWebHtml::bindClearDirtyServed(uint64_t marksAtStart) {
  std::lock_guard<std::recursive_mutex> g(FBindDirtyLock);
  // Clears only if no mark came in since the work began. Started at 7 with the count now 8,
  // everything stays for the next pass. Holding the lock across test and clearing closes the gap
  // between them; bindClearDirty locks again, which the recursive mutex allows.
  if (FBindDirtyMarks.load() == marksAtStart) bindClearDirty();
}

// ---- picker, grids, drag state ----

TPickerPaintInfo TWebHtml::picker() {
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    // Only an enabled picker is copied out. A closed one yields a fresh state, so leftover
    // navigation dates do not reach the caller.
    if (FPicker.enabled) return FPicker;
  }
  TPickerPaintInfo closed;
  closed.init();
  return closed;
}

TDragState TWebHtml::dragState() {
  std::lock_guard<std::mutex> g(FDragLock);
  return FDrag;
}

// While a frame holds its own copy, drawing uses that, so all parts of the frame see the same drag
// state even if the live one changes.
TDragState TWebHtml::drawDragState() { return FFrameDrag ? *FFrameDrag : dragState(); }

void TWebHtml::changeDragState(const std::function<void(TDragState&)>& change) {
  std::lock_guard<std::mutex> g(FDragLock);
  // The change runs under the lock and must not call dragState or changeDragState: the mutex is
  // not recursive and the thread would block itself.
  change(FDrag);
}

// ---- for the grids ----

bool TWebHtml::RunInJSEvent() { return GetRunInJSEvent(*this); }

bool TWebHtml::SCMSetDomStyle(const std::string& domID, const std::string& key, const std::string& value,
                              std::string& accountDomID) {
  // The leading :: reaches the free function; without it the name would find this method.
  return ::SCMSetDomStyle(*this, domID, key, value, accountDomID);
}
