// The page host's life: construction in a fixed order, the shut-down preparation, the
// destruction in its own order; the page accessors and the developer console line.
#include "page/host/html_host.h"

#include <QImage>

#include <cstdio>
#include <exception>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/engine/list_manager.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/host/input/picker.h"
#include "page/host/input/dom_edit.h"
#include "page/host/input/host_input.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/js_frames.h"
#include "platform/dom_cache.h"
#include "platform/page_surface.h"
#include "platform/picture_cache.h"
#include "platform/progress_ring.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/settings.h"
#include "runtime/thread_manager.h"
#include "runtime/workspace.h"
#include "script/js_value_text.h"

std::atomic<THtml*> g_html{nullptr};

namespace {

constexpr const char* kCloseChannel = "关窗绘制";

std::string storageFilePath() { return WorkspaceFolder() + "data/storage/sto.db"; }

// Runs what other threads handed to the main thread until nothing is left.
void serveMainThreadCalls() {
  while (PendingMainThreadCalls() > 0 && ServeMainThreadQueue(0) > 0) {
  }
}

}  // namespace

TCanvasBmp::TCanvasBmp() = default;
TCanvasBmp::~TCanvasBmp() = default;
TCanvasBmp::TCanvasBmp(TCanvasBmp&&) noexcept = default;
TCanvasBmp& TCanvasBmp::operator=(TCanvasBmp&&) noexcept = default;

void THtml::step(const char* name) {
  if (FOptions.traceStep) FOptions.traceStep(name);
}

THtml::THtml(TPageSurface* surface, TOptions options)
    : FOptions(std::move(options)),
      FPageOps(FOptions.pageOps ? FOptions.pageOps : std::make_shared<THostPageOps>()) {
  // 1. The list manager, the worker-thread manager, the cache engine and its views.
  ListItemManager().init();
  initPicker();
  if (!GlobalThreadManager.load()) {
    GlobalThreadManager.store(new TVekThreadManager);
    FOwnsThreadManager = true;
  }
  // Hooks route through g_html, which is set last: until then every hook answers "no host".
  installHooks();
  try {
    construct(surface);
  } catch (...) {
    // A host that failed half-way is taken down as far as it was built: no worker outlives
    // it and no engine stays set up.
    teardown();
    throw;
  }
  g_html.store(this);
}

void THtml::construct(TPageSurface* surface) {
  step("threadManager");
  FCashData = std::make_unique<TCashData>(FOptions.startThreads);
  FCashDataViews = std::make_unique<TCashDataViews>(*FCashData);
  FCashData->setViewHooks(FCashDataViews.get());
  setJsEventBuiltin(fn_setUserBookListDataByUserPublicCashBooList, [](THtml& host, TJsEvent&) -> uint8_t {
    return host.FCashData ? host.FCashData->SetUserBookListDataByUserPublicCashBooList() : 0;
  });
  registerScriptBuilders();
  FBuilt = kBuiltCash;
  step("cashData");
  // 2. The surface.
  FParent.store(surface);
  if (surface) surface->setCanFocus(true);
  // 3. Pages.
  FCurHtmlIndex = 0;
  FSetLeftMeunSucess = false;
  FAccountStatus = 0;
  // 4. Surface input goes to the current page.
  if (surface) {
    TPageSurfaceInput input;
    input.mouseMove = [this](TShiftState shift, float x, float y) {
      FMouseX = x;
      FMouseY = y;
      if (const auto page = CurHtml()) FPageOps->selfWorkMouseMove(*page, shift, x, y);
    };
    input.mouseDown = [this](TMouseButton button, TShiftState shift, float x, float y) {
      if (const auto page = CurHtml()) FPageOps->SelfMouseDown(*page, button, shift, x, y);
    };
    input.mouseUp = [this](TMouseButton button, TShiftState shift, float x, float y) {
      if (const auto page = CurHtml()) FPageOps->SelfMouseUp(*page, button, shift, x, y);
    };
    input.mouseWheel = [this](TShiftState shift, int32_t delta) {
      if (const auto page = CurHtml()) FPageOps->selfOnMouseWheel(*page, shift, delta);
    };
    input.keyDown = [this](int32_t key, TShiftState shift) { onSurfaceKeyDown(key, shift); };
    surface->setInput(std::move(input));
  }
  step("surface");
  // 5, 6. Storage and settings.
  FStorage = std::make_unique<TPageStorage>(storageFilePath());
  ConfigIniData.read(FOptions.screenWidth, FOptions.screenHeight);
  FStorage->loadStorageFile();
  FBuilt = kBuiltStorage;
  step("storage");
  // 7, 8.
  FMouseX = 0;
  FMouseY = 0;
  FProgressAnimations[0] = std::make_unique<TProgressCircleAnimation>(0xFF0000FF, pcsSpinner);
  FProgressAnimations[1] = std::make_unique<TProgressCircleAnimation>(0xFF0000FF, pcsDots);
  FProgressAnimations[2] = std::make_unique<TProgressCircleAnimation>(0xFFFFFFFF, pcsSpinner);
  FProgressAnimations[3] = std::make_unique<TProgressCircleAnimation>(0xFFFFFFFF, pcsDots);
  // 9, 10. Hit regions, the registry and the drawing caches.
  initHitRegions();
  attachRegistryEvents();
  initDomCache();
  FBuilt = kBuiltHitRegions;
  step("hitRegions");
  // 12. The style-change store.
  initStyleChangeLink();
  FBuilt = kBuiltStyleChangeLink;
  step("styleChangeLink");
  // 13.
  g_cPool.init();
  g_domTree.init();
  FBuilt = kBuiltDomTree;
  step("domTree");
  // 14, 15.
  createBitmaps();
  step("bitmaps");
  // 16, 17. The overlay editor and the hidden colour panel.
  createHostInputOverlays(surface);
  if (TDomEdit* edit = DomEdit.load()) {
    edit->FOnKeyDown = [this](const std::string& vclID, uint16_t& key, char32_t& keyChar, TShiftState shift) {
      selfEditKeyDown(vclID, key, keyChar, shift);
    };
    edit->FOnKeyUp = [this](const std::string& vclID, uint16_t& key, char32_t& keyChar, TShiftState shift) {
      selfEditKeyUp(vclID, key, keyChar, shift);
    };
    edit->FOnEditChanged = [this](TDomBase& dom, THtmlVcl& vcl, const std::string& value) {
      selfEditChanged(dom, vcl, value);
    };
  }
  // 18.
  FQuery.init();
  if (FOptions.engines.createExcelManager) FOptions.engines.createExcelManager();
  FBuilt = kBuiltExcelManager;
  step("excelManager");
  // 19.
  FAccount_dom.Initialize();
  FAccount_dom.SetAsStringProc([](const TNodeInfo& n) {
    return "domID=" + n.domID + "  treeNodeIndex=" + std::to_string(n.treeNodeIndex);
  });
  // 20.
  initStaticJsFunctions();
  FBuilt = kBuiltStaticFunctions;
  step("staticFunctions");
  // 22.
  FWebTimeOutLock.Initialize(60, 10);
  // 24. The threads, in this order.
  if (FOptions.startThreads) startThreads();
  step("threads");
  // 25. The voucher worker and the import parser.
  if (FOptions.engines.createDocumentThread)
    if (std::unique_ptr<TVekThread> worker = FOptions.engines.createDocumentThread())
      if (TVekThreadManager* manager = GlobalThreadManager.load()) manager->Thread(std::move(worker));
  if (FOptions.engines.createExcelACParser) FOptions.engines.createExcelACParser();
  FBuilt = kBuiltAll;
  step("documentThread");
}

void THtml::startThreads() {
  TVekThreadManager* manager = GlobalThreadManager.load();
  if (!manager) return;
  manager->Thread([this] { runDrawCycleOnce(); }, "html页面主线程", 16);
  manager->Thread([this] { runTimerCycleOnce(); }, "定时任务线程", 50);
  manager->Thread([this] { runJsEventCycleOnce(); }, "脚本的事件", 50);
}

// Freeing the manager stops every worker and waits; on the main thread the wait serves
// the calls the workers hand over, so a draw thread blocked in its present finishes.
void THtml::stopThreadManager() {
  TVekThreadManager* manager = GlobalThreadManager.exchange(nullptr);
  delete manager;
  FOwnsThreadManager = false;
}

void THtml::detachSurface() {
  if (TPageSurface* surface = FParent.exchange(nullptr)) surface->setInput({});
}

void THtml::prepareForAppExit() {
  WriteLog("prepareForAppExit进入", kCloseChannel, 2);
  appClosing = true;
  stopThreadManager();
  WriteLog("prepareForAppExit gTH已释放", kCloseChannel, 2);
  serveMainThreadCalls();
  if (g_htmlVcls) g_htmlVcls->clearMouseVclLocked();
  detachSurface();
  WriteLog("prepareForAppExit 父控件已置空", kCloseChannel, 2);
}

THtml::~THtml() {
  g_html.store(nullptr);
  teardown();
}

// The destruction in its order; each step only for what construction reached.
void THtml::teardown() {
  // 1. What prepareForAppExit did, in case it did not run.
  appClosing = true;
  stopThreadManager();
  serveMainThreadCalls();
  detachSurface();
  step("threadsStopped");
  // 2.
  if (FBuilt >= kBuiltExcelManager && FOptions.engines.freeExcelManager) FOptions.engines.freeExcelManager();
  step("excelManagerFreed");
  // 3, 4.
  freeJsEvents();
  { std::lock_guard<std::mutex> g(FToastLock); }
  // 5.
  FSytleChangeLink.Finalize();
  freeBitmaps();
  if (FBuilt >= kBuiltDomTree) g_domTree.Finalize();
  step("styleChangeLinkFreed");
  // 6, 7, 8. Child pages from the top, then the history from the last.
  {
    std::vector<std::shared_ptr<TWebHtml>> children;
    std::vector<std::pair<std::string, std::shared_ptr<TWebHtml>>> history;
    {
      std::lock_guard<std::mutex> g(FHostLock);
      children.swap(FChildHtmlTaskList);
      history.swap(FHisotoryHtmlList);
      FCurHtml.reset();
    }
    while (!children.empty()) children.pop_back();
    if (FAccount_dom.IsLive()) FAccount_dom.Clear();
    while (!history.empty()) history.pop_back();
  }
  step("pagesFreed");
  // 9.
  if (FBuilt >= kBuiltStaticFunctions) finalizeStaticJsFunctions();
  // 10.
  if (FBuilt >= kBuiltStorage) FStorage->saveStorageFileAtExit();
  step("storageSaved");
  // 11.
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    FProgress.clear();
  }
  for (auto& animation : FProgressAnimations) animation.reset();
  // 12.
  freeHostInputOverlays();
  // 13, 14.
  if (FBuilt >= kBuiltHitRegions) {
    freePictureCaches();
    freeDomCache();
    freeHitRegions();
  }
  step("hitRegionsFreed");
  // 15.
  FCashData.reset();
  FCashDataViews.reset();
  step("cashDataFreed");
  // 16.
  freeAllJsFrames();
  purgeScriptHandleTables();
  // 17.
  if (FBuilt >= kBuiltDomTree) g_cPool.Finalize();
  ListItemManager().Finalize();
  if (FBuilt >= kBuiltAll && FOptions.engines.freeExcelACParser) FOptions.engines.freeExcelACParser();
  step("excelACParserFreed");
  resetHooks();
  finalizePicker();
}

// ---- pages ----

std::shared_ptr<TWebHtml> THtml::CurMainHtml() {
  std::lock_guard<std::mutex> g(FHostLock);
  if (FHisotoryHtmlList.empty()) {
    FCurHtmlIndex = -1;
    FCurHtml.reset();
    return nullptr;
  }
  if (FCurHtmlIndex < 0 || FCurHtmlIndex >= int32_t(FHisotoryHtmlList.size()))
    FCurHtmlIndex = int32_t(FHisotoryHtmlList.size()) - 1;
  FCurHtml = FHisotoryHtmlList[size_t(FCurHtmlIndex)].second;
  return FCurHtml;
}

std::shared_ptr<TWebHtml> THtml::CurHtml() {
  {
    std::lock_guard<std::mutex> g(FHostLock);
    if (!FChildHtmlTaskList.empty()) return FChildHtmlTaskList.back();
  }
  return CurMainHtml();
}

std::shared_ptr<TWebHtml> THtml::getHtmlByWorkName(const std::string& name) {
  if (name.empty()) return nullptr;
  std::vector<std::shared_ptr<TWebHtml>> pages;
  {
    std::lock_guard<std::mutex> g(FHostLock);
    pages.assign(FChildHtmlTaskList.rbegin(), FChildHtmlTaskList.rend());
    // The page shown before the others kept in the history: a list opened whole and left stays
    // there under the same work name, and the one now shown beside the menu would lose its grid
    // and its rows to it.
    if (FCurHtmlIndex >= 0 && FCurHtmlIndex < int32_t(FHisotoryHtmlList.size()))
      pages.push_back(FHisotoryHtmlList[size_t(FCurHtmlIndex)].second);
    for (auto it = FHisotoryHtmlList.rbegin(); it != FHisotoryHtmlList.rend(); ++it) pages.push_back(it->second);
  }
  // The names are read outside the host lock: a page guards its own texts.
  for (const auto& page : pages)
    if (page && page->GetworkName() == name) return page;
  return nullptr;
}

int32_t THtml::curHtmlIndex() {
  std::lock_guard<std::mutex> g(FHostLock);
  return FCurHtmlIndex;
}

void THtml::addHistoryHtml(const std::string& name, std::shared_ptr<TWebHtml> page) {
  std::lock_guard<std::mutex> g(FHostLock);
  FHisotoryHtmlList.emplace_back(name, std::move(page));
}

void THtml::setCurHtmlIndex(int32_t index) {
  std::lock_guard<std::mutex> g(FHostLock);
  FCurHtmlIndex = index;
}

bool THtml::replaceHistoryHtml(int32_t index, std::shared_ptr<TWebHtml> page) {
  std::shared_ptr<TWebHtml> old;  // freed after the lock, when it was the last reference
  std::lock_guard<std::mutex> g(FHostLock);
  if (index < 0 || index >= int32_t(FHisotoryHtmlList.size())) return false;
  old = std::move(FHisotoryHtmlList[size_t(index)].second);
  FHisotoryHtmlList[size_t(index)].second = std::move(page);
  if (index == FCurHtmlIndex) FCurHtml = FHisotoryHtmlList[size_t(index)].second;
  return true;
}

void THtml::pushChildHtml(std::shared_ptr<TWebHtml> page) {
  std::lock_guard<std::mutex> g(FHostLock);
  FChildHtmlTaskList.push_back(std::move(page));
}

std::shared_ptr<TWebHtml> THtml::popChildHtml() {
  std::lock_guard<std::mutex> g(FHostLock);
  if (FChildHtmlTaskList.empty()) return nullptr;
  std::shared_ptr<TWebHtml> top = std::move(FChildHtmlTaskList.back());
  FChildHtmlTaskList.pop_back();
  return top;
}

int32_t THtml::childHtmlCount() {
  std::lock_guard<std::mutex> g(FHostLock);
  return int32_t(FChildHtmlTaskList.size());
}

int32_t THtml::historyCount() {
  std::lock_guard<std::mutex> g(FHostLock);
  return int32_t(FHisotoryHtmlList.size());
}

std::string THtml::urlParams() {
  std::lock_guard<std::mutex> g(FHostLock);
  return FUrlParams;
}

void THtml::setUrlParams(const std::string& params) {
  std::lock_guard<std::mutex> g(FHostLock);
  FUrlParams = params;
}

float THtml::width() {
  const TPageSurface* surface = FParent.load();
  return surface ? surface->surfaceWidth() : 0;
}

float THtml::height() {
  const TPageSurface* surface = FParent.load();
  return surface ? surface->surfaceHeight() : 0;
}

TCanvasBmp& THtml::BmpList(THtmlBmpType kind) { return FBmpList[kind <= hbt_max ? kind : hbt_max]; }

void THtml::keepCheckJsValAndReUpdateHtmlCallBack(std::function<void(const std::string&)> callback) {
  std::lock_guard<std::mutex> g(FCheckJsValLock);
  FCheckJsValAndReUpdateHtmlCallBack = std::move(callback);
}

bool THtml::hasCheckJsValAndReUpdateHtmlCallBack() {
  std::lock_guard<std::mutex> g(FCheckJsValLock);
  return bool(FCheckJsValAndReUpdateHtmlCallBack);
}

void THtml::consoleLog(const std::string& text, TAlphaColor textColor) {
  if (appClosing.load() || !FOnHtmlConsoleLog) return;
  const TDateTimeParts t = DecodeDateTime(NowDateTime());
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d", t.hour, t.minute, t.second, t.msec);
  FOnHtmlConsoleLog(std::string(stamp) + "：" + text, textColor);
}

void THtml::setSurfaceCursor(TCursor cursor) {
  FCursorCode.store(cursor);
  QueueToMainThread([this, cursor] {
    if (TPageSurface* surface = FParent.load()) surface->setCursorCode(cursor);
  });
}

TCursor THtml::surfaceCursor() { return FParent.load() ? FCursorCode.load() : TCursor(0); }

// ---- operations that later parts fill; until then they find nothing to do ----

void THtml::imageViewLabelNeedReDraw(TWebHtml& page) { page.imageViewLabelNeedReDraw(); }
void THtml::cancelExcelEditFocus() {
  if (TDomEdit* edit = DomEdit.load()) edit->cancelExcelEditFocus();
}
void THtml::hidePicker() {
  if (TPiker* picker = Picker()) picker->hide();
}
