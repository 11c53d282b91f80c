#pragma once
// THtml: the host of every drawn page. It owns the history of main pages and the stack of
// child pages, the bitmaps the draw thread draws into and presents, the style-change
// command queue, the script-event queue, the scripts' time-outs and the page storage; it
// creates the long-lived engines at start-up, runs the draw, timer and script-event threads
// and stops them first at shut-down. g_html names it from the end of its constructor to
// the start of its destructor.
//
// Threads and locks:
// - FHostLock guards the history, the child stack, FCurHtml, FCurHtmlIndex and FUrlParams.
//   It is a leaf: held only to read or change them, never while a script runs, a command is
//   posted or another lock is taken. Pages are shared: a reader keeps the page it was handed
//   alive, and a page goes with its last reference.
// - The style-change store has its own re-entrant structure lock (posts and the swap);
//   FJsEventLinkLock, FWebTimeOutLock, FToastLock and FProgressLock each guard one list and
//   are held for list operations only; the toast expiry may post inside FToastLock.
// - Construction, prepareForAppExit and destruction run on the main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_array.h"
#include "foundation/vek_link.h"
#include "page/engine/draw/overlay_state.h"
#include "page/host/host_seams.h"
#include "page/host/page_storage.h"
#include "page/model/record_pools.h"
#include "page/model/style_change.h"
#include "page/model/value_types.h"
#include "platform/progress_ring.h"
#include "script/query_unit.h"

class QImage;
class TWebHtml;
class TPageSurface;
class TProgressCircleAnimation;
class TVekThreadManager;
class TCashData;
class TCashDataViews;

// The work bitmaps of pickers, toolbars and list items. Slots without a name of their own
// are kept for the drawing code that will name them.
enum THtmlBmpType : uint8_t {
  hbt_picker, hbt_picker_ico, hbt_picker_datetime, hbt_reserved3, hbt_reserved4, hbt_listItem, hbt_inputcombobox,
  hbt_toast, hbt_postFilePopbox, hbt_topEditArea, hbt_LeftFixedIndex, hbt_reserved11, hbt_reserved12,
  hbt_reserved13, hbt_reserved14, hbt_reserved15, hbt_reserved16, hbt_reserved17, hbt_reserved18, hbt_max
};
inline constexpr int32_t kHtmlBmpCount = hbt_max + 1;

struct TCanvasBmp {
  std::unique_ptr<QImage> bmp;
  bool needRedraw = false;
  TCanvasBmp();
  ~TCanvasBmp();
  TCanvasBmp(TCanvasBmp&&) noexcept;
  TCanvasBmp& operator=(TCanvasBmp&&) noexcept;
};

// Counts a cycle's run when it ends, on every way out.
struct TCycleTurn {
  std::atomic<uint64_t>& count;
  ~TCycleTurn() { ++count; }
};

struct TWebTimeOutUnit {
  int32_t id = 0;
  std::string jsFn;
  uint64_t created_at = 0;
  int32_t internal = 0;
  bool Duplicate = false;
  // The page current when it was armed and that page's script run then: the time-out follows
  // navigation to other pages, but ends once that page is freed or loaded again (its script
  // then arms its own), so that a page's loops do not pile up one per reload.
  std::weak_ptr<TWebHtml> armedOn;
  uint32_t armedRun = 0;
  bool armedOnPage = false;
};

struct TPlusCodeListUnit {
  std::string vclID, name, code;
};

// One draw cycle's state, as the command dispatch reads and sets it.
struct TDrawCycle {
  std::vector<TSytleChangeLink> batch;
  TSytleChangeLinkMode highestMode = scm_none;
  std::shared_ptr<TWebHtml> page;
  bool treeUnchanged = true;
  bool rebuildRegions = false;
  bool imageFrame = false;
  bool vifRefresh = false;
  bool pageLoaded = false;
  bool childClosed = false;  // a child page was closed in this cycle
  int32_t gridLevel = 0;
  std::string closedName;
  bool importClose = false;
  std::string step;
  std::vector<TPlusCodeListUnit> plusCodes;
  std::string layoutIds;  // of the command being applied: comma list, "_ROOT_B_" the root
};
// The action of one command by its mode; filled by the page building. Empty: no handler.
class THtml;
using TDrawDispatch = std::function<void(THtml& host, TDrawCycle& cycle, TSytleChangeLink& command)>;
// A built-in run for a script event: 0 bad arguments, 1 done, 2 not ready yet.
using TJsEventBuiltin = std::function<uint8_t(THtml& host, TJsEvent& event)>;

class THtml {
 public:
  struct TOptions {
    // False leaves the three workers unregistered (tests call the cycles) and the cache
    // engine's worker too.
    bool startThreads = true;
    THostEngines engines;
    THostGrids grids;
    std::shared_ptr<THostPageOps> pageOps;  // null: the real page
    TDrawDispatch dispatch;
    // Size of the screen the settings are read for ("setup.data").
    int32_t screenWidth = 1920, screenHeight = 1080;
    // Called with each step's name as construction and destruction pass it.
    std::function<void(const std::string& step)> traceStep;
  };

  // Main thread. surface may be null (nothing is drawn then).
  explicit THtml(TPageSurface* surface, TOptions options);
  ~THtml();
  THtml(const THtml&) = delete;
  THtml& operator=(const THtml&) = delete;

  // Stops the threads and detaches the surface; main thread.
  void prepareForAppExit();

  // ---- pages (any thread) ----
  std::shared_ptr<TWebHtml> CurHtml();
  std::shared_ptr<TWebHtml> CurMainHtml();
  std::shared_ptr<TWebHtml> getHtmlByWorkName(const std::string& name);
  int32_t curHtmlIndex();
  // The page lists as navigation changes them.
  void addHistoryHtml(const std::string& name, std::shared_ptr<TWebHtml> page);
  void setCurHtmlIndex(int32_t index);
  // Replaces the page at index; false when the index is outside the history.
  bool replaceHistoryHtml(int32_t index, std::shared_ptr<TWebHtml> page);
  void pushChildHtml(std::shared_ptr<TWebHtml> page);
  std::shared_ptr<TWebHtml> popChildHtml();  // the top child page, taken off; null for none
  int32_t childHtmlCount();
  int32_t historyCount();
  std::string urlParams();
  void setUrlParams(const std::string& params);

  float width();
  float height();
  TCanvasBmp& BmpList(THtmlBmpType kind);
  bool htmlIsLoading() const { return FHtmlIsLoading.load(); }
  void setHtmlIsLoading(bool loading) { FHtmlIsLoading.store(loading); }
  void keepCheckJsValAndReUpdateHtmlCallBack(std::function<void(const std::string&)> callback);
  bool hasCheckJsValAndReUpdateHtmlCallBack();

  // ---- developer console ----
  void consoleLog(const std::string& text, TAlphaColor textColor = 0);

  // ---- bitmaps (draw thread) ----
  void CopyDrawBitmapToShowBitmap();
  void invalidateMainBackdrop();
  void ensureMainBackdropFromShow();
  QImage* drawBitmap() { return FDrawBitmap.get(); }
  QImage* showBitmap() { return FShowBitmap.get(); }
  QImage* mainBackdrop() { return FMainHtmlBitMap.get(); }
  bool mainBackdropReady() const { return FMainBackdropReady.load(); }

  // ---- style-change queue (any thread) ----
  void addOneStyleChangeNode(const TSytleChangeLink& node);
  void addOneStyleChangeNode(TSytleChangeLinkMode styleMode);
  void addOneStyleChangeNodeByDomID(const std::string& domID, const std::string& key, const std::string& value,
                                    TSytleChangeLinkMode mode, const std::string& logstr);
  void addOneStyleChangeNodeByDomID(const std::string& domID, const std::string& key, const std::string& value,
                                    const std::string& info0, TSytleChangeLinkMode mode, const std::string& logstr);
  void addOneStyleChangeNodeByVclID(const std::string& vclID, const std::string& key, const std::string& value,
                                    TSytleChangeLinkMode mode, const std::string& logstr);
  void __addOneStyleChangeNode(const std::string& domID, const std::string& vclID, const std::string& key,
                               const std::string& value, const std::string& s0, const std::string& s1,
                               const std::string& s2, const std::string& s3, TSytleChangeLinkMode mode,
                               const std::string& logstr);
  // Draw thread, while it applies a batch.
  void addOneAccountDom(int32_t treeNodeIndex, const std::string& domID, TSytleChangeLinkMode mode);
  // Diagnostics and tests: the producers' list head to tail, the highest mode posted since
  // the swap, the re-layout list and the node pool's slot count.
  std::vector<TSytleChangeLink> waitingStyleChanges();
  TSytleChangeLinkMode maxModeMessage();
  std::vector<TNodeInfo> accountDoms();
  // The queued elements that are laid out: those without a queued ancestor.
  std::vector<int32_t> queuedLayoutRoots();
  int32_t styleChangeSlotCount();
  std::string styleChangeLinkAsString();
  // Test seam: runs work while this thread holds the store's structure lock.
  void holdStyleChangeLockForTest(const std::function<void()>& work);

  // ---- the three cycles (the workers call them; so do tests) ----
  void runDrawCycleOnce();
  void runTimerCycleOnce();
  void runJsEventCycleOnce();
  // What woke the cycles to real work, counted since start: draw cycles that had a batch of
  // commands, page time-outs run and queued script events run. An idle page adds nothing
  // but its own time-outs (tests check that a quiet page rests).
  // The turns count every run of each cycle, idle or not: a test that moves the clock on
  // waits for a turn of each before it reads what the move woke.
  struct TWakeCounts {
    uint64_t drawCycles = 0, timeOuts = 0, jsEvents = 0;
    uint64_t drawTurns = 0, timerTurns = 0, jsTurns = 0;
  };
  TWakeCounts wakeCounts() const {
    return {FWokenDraws.load(), FWokenTimeOuts.load(), FWokenJsEvents.load(),
            FDrawTurns.load(),  FTimerTurns.load(),    FJsTurns.load()};
  }

  // ---- script events and time-outs (any thread) ----
  void addOneJsEvent(TFunctionSystemName functionName, std::vector<std::string> param, TJsEventCallback callback,
                     int32_t aliveTime);
  int32_t addOneTimeOut(const std::string& jsFun, int32_t internal, bool Duplicate);
  void clearOneTimeOut(int32_t hande);
  void runDueTimeOuts();
  void setJsEventBuiltin(TFunctionSystemName name, TJsEventBuiltin handler);
  size_t queuedJsEventCount();
  std::vector<TWebTimeOutUnit> timeOuts();
  std::vector<int32_t> clearedTimeOuts();

  // ---- page storage (any thread) ----
  TPageStorage& storage() { return *FStorage; }
  void setStorage(const std::string& key, const std::string& value, bool saveToLocal) {
    FStorage->setStorage(key, value, saveToLocal);
  }
  std::string getStorage(const std::string& key) { return FStorage->getStorage(key); }
  bool keyExistInStorage(const std::string& key) { return FStorage->keyExistInStorage(key); }
  void switchStorageUser(int32_t userId) { FStorage->switchStorageUser(userId); }
  void saveStorageFile() { FStorage->saveStorageFile(); }

  // ---- input data and verification (any thread; reads the snapshot and the edit overlay) ----
  std::string getInputDataByName(const std::string& name, const std::string& rootDomID);
  std::string getInputCashDataByName(const std::string& name, const std::string& rootDomID);
  std::string getInputDataByID(const std::string& domID);
  std::string verifyInputValueByName(const std::string& domName, int32_t id);

  // ---- operations of later parts, called where the cycles need them ----
  void clearProgress();          // ends every progress indicator
  void ToastRun();               // expires the toasts; asks for frames while one slides in
  void runProgressAnimations();  // steps the progress animations (at most once per 30 ms each)
  void imageViewLabelNeedReDraw(TWebHtml& page);
  void cancelExcelEditFocus();  // the edit overlay's grid cell edit
  void hidePicker();            // the shared picker
  void showTipBoxLater(const std::string& tipID);
  void onSurfaceKeyDown(int32_t key, TShiftState shift);

  // ---- surface input routing (main thread) ----
  // The surface's key down; key and keyChar become 0 when the key is consumed.
  void workKeyDown(uint16_t& key, char32_t& keyChar, TShiftState shift);
  // The edit overlay's keys and text changes: the region id it reports.
  void selfEditKeyDown(const std::string& vclID, uint16_t& key, char32_t& keyChar, TShiftState shift);
  void selfEditKeyUp(const std::string& vclID, uint16_t& key, char32_t& keyChar, TShiftState shift);
  void selfEditChanged(const TDomBase& dom, const THtmlVcl& vcl, const std::string& value);
  // The colour panel's colour went into the colour input being edited.
  void selfColorChanged(TAlphaColor color);
  void rememberInputKeyin(const std::string& domID);
  void focusSurface();  // the surface takes the keyboard focus
  TPageSurface* surface() const { return FParent.load(); }  // null once detached
  // Off the main thread (once one is marked): queues the call for the live host; true then.
  bool handedToMainThread(std::function<void(THtml&)> call);
  void fireInputKeyin(const std::string& domID, int32_t key);
  std::string lastInputKeyinDomID() const { return FLastInputKeyinDomID; }
  // A click on a page the draw thread has just built waits for the page's load events, which run
  // after the frame the user clicks on (or OnLoadHtml would undo what the click's script did):
  // true when the call was kept for then.
  bool heldWhilePageLoads(std::function<void(THtml&)> call);
  // The registry's events.
  void selfVclClick(const std::string& vclID);
  void selfVclRightClick(const std::string& vclID);
  void selfVclMouseDown(const std::string& vclID, TMouseButton button, TShiftState shift, float x, float y);
  void selfVclMouseUp(const std::string& vclID, TMouseButton button, TShiftState shift, float x, float y);
  void selfVclMouseOver(const std::string& vclID, TMouseButton button, TShiftState shift, float x, float y);
  void selfVclMouseIn(const std::string& vclID);
  void selfVclMouseOut(const std::string& vclID);
  void selfVclMouseWheel(const std::string& vclID, TShiftState shift, int32_t wheelDelta);
  void selfOnVclMouseDrag(const std::string& vclID, float x0, float y0, float x1, float y1, TVclDragMode dragmode);
  void selfVclChanged(const std::string& overID, const std::string& downID, const std::string& upID, float x,
                      float y);
  void selfDomMouseInOutRepaintHtml(const std::string& vclID);
  // Hover repaints the registry asks for.
  void addMouseOverAction(const TDom& aDom, TDomMouseOverStaus mouse_move);
  void addMouseOverAction(const THtmlVcl& aVcl, TDomMouseOverStaus mouse_move, const THtmlVcl& aOldVcl);

  // ---- set by the main window ----
  std::function<void(const std::string& text, TAlphaColor textColor)> FOnHtmlConsoleLog;
  std::function<void(const std::string& url, const std::string& code, bool isuselocal)> FOnHtmlCodeIsReady;
  std::function<void(const std::string& overID, const std::string& downID, const std::string& upID, float x,
                     float y)>
      FVclChanged;

  std::atomic<uint64_t> FWokenDraws{0}, FWokenTimeOuts{0}, FWokenJsEvents{0};
  std::atomic<uint64_t> FDrawTurns{0}, FTimerTurns{0}, FJsTurns{0};
  std::atomic<float> FMouseX{0}, FMouseY{0};
  std::atomic<bool> FSetLeftMeunSucess{false};
  TQueryUnit FQuery;

  // ---- navigation: runs on the asking thread; the page lists, FUrlParams, the child page's
  // set-up and the loading flag change under FHostLock, pages are made, named and their
  // scripts run outside it ----
  void nativeToHtml(const std::string& url);
  void nativeToWorkHtml(const std::string& url);
  void nativeToChildHtml(const std::string& url, float pw, float ph, TDomLayout pa, const std::string& title,
                         bool showClose);
  void addOneChildHtmlByCode(const std::string& code);
  void UpdateCurHtml();
  std::string getUrlParamsValue(const std::string& key, const std::string& defaultvalue);
  std::string getCurHtmlName();
  static std::string nullWebCode();
  void addNullWeb();
  bool haveLabelIDInSourceCode(const std::string& id);
  // Posted past the coalescing of the queue.
  void deleteChildDomInLink(const std::string& domID);
  void addChildDomInLink(const std::string& domcode, const std::string& domid);
  // Sets the loading flag; false when a page was loading already.
  bool beginHtmlLoading();

  // ---- script command builders (the script-event thread): 0 bad arguments, 1 done, 2 not
  // ready yet ----
  uint8_t runJsSetInputComboboxListItemByDataList(TJsEvent& event);
  uint8_t runJsSetInputComboboxListItemByJsonListString(TJsEvent& event);
  uint8_t runJsSetInputComboboxListItemByScene(TJsEvent& event);
  uint8_t runJsInputAllComboboxItemCheck(TJsEvent& event);
  uint8_t runJsSetLeftMenu(TJsEvent& event);
  uint8_t runJsWaitForDomShowed(TJsEvent& event);
  uint8_t runJsSetDomInfo(TJsEvent& event);
  uint8_t runJsSetDomInfos(TJsEvent& event);
  uint8_t runJsSetHtmlText(TJsEvent& event);
  uint8_t runJsExcelLayuiInit(TJsEvent& event);

 private:
  void registerScriptBuilders();
  void installNavigationHooks();
  static void resetNavigationHooks();
  // The child page being opened (under FHostLock).
  float FChildHtmlWidth = 0, FChildHtmlHeight = 0;
  TDomLayout FChildHtmlDomLayout = dl_center;
  std::string FChildHtmlTitle;
  bool FChildHtmlShowClose = true;

 private:
  friend struct THtmlDrawCycleRun;
  void step(const char* name);
  void construct(TPageSurface* surface);  // the constructor's steps after the hooks
  void teardown();
  // How far construction got, so that a failed one is taken down as far as it was built.
  enum TBuilt : uint8_t {
    kBuiltNone, kBuiltCash, kBuiltStorage, kBuiltHitRegions, kBuiltStyleChangeLink, kBuiltDomTree,
    kBuiltExcelManager, kBuiltStaticFunctions, kBuiltAll
  };
  TBuilt FBuilt = kBuiltNone;
  void initStyleChangeLink();
  void startThreads();
  void stopThreadManager();
  void detachSurface();
  void installHooks();
  void resetHooks();
  void createBitmaps();
  void freeBitmaps();
  void present();
  // Posting: the common tail after tokenising, under the store's lock.
  bool lockLinksForPost();
  // lockLinksForPost for a command carrying a list token: the token is released when the
  // command cannot be queued, also when the lock times out (the error then goes on).
  bool lockLinksForPost(const TSytleChangeLink& node, const std::string& postedText);
  void discardToken(const TSytleChangeLink& node, const std::string& postedText);
  void pushWaiting(const TSytleChangeLink& node);
  bool popWaitingTail(TSytleChangeLink& removed);
  void clearWaitingList(bool discardTokens);
  // Draw cycle parts.
  void closeChildHtml(TDrawCycle& cycle);
  void markCommandCaches(TDrawCycle& cycle, const TSytleChangeLink& command);
  void layOutQueued();
  static bool isLoadOfLeftPage(const TSytleChangeLink& c, TWebHtml& current);
  void dropLoadsOfLeftPages(TDrawCycle& cycle);
  void drawAndPresent(TDrawCycle& cycle);
  void setSurfaceCursorFromHover();
  void setSurfaceCursor(TCursor cursor);
  TCursor surfaceCursor();
  std::atomic<TCursor> FCursorCode{0};  // the code last set, before the main thread applies it
  void runPageEvent(TDrawCycle& cycle, const std::string& name, const std::vector<std::string>& args);
  // Script events.
  uint8_t runJsEventBuiltin(TJsEvent& event);
  void logExpiredJsEvent(const TJsEvent& event, uint64_t now);
  void returnJsEvent(pJsEvent event);
  void appendJsEvents(pJsEvent head, pJsEvent tail);  // a chain, at the tail of the queue
  void dropJsEventsOf(TFunctionSystemName name);
  void freeJsEvents();

  TOptions FOptions;
  std::shared_ptr<THostPageOps> FPageOps;
  std::atomic<TPageSurface*> FParent{nullptr};
  bool FOwnsThreadManager = false;
  // The views go after the engine, whose end still runs through them.
  std::unique_ptr<TCashDataViews> FCashDataViews;
  std::unique_ptr<TCashData> FCashData;

  // Pages, under FHostLock.
  std::mutex FHostLock;
  std::string FUrlParams;
  std::vector<std::pair<std::string, std::shared_ptr<TWebHtml>>> FHisotoryHtmlList;
  std::vector<std::shared_ptr<TWebHtml>> FChildHtmlTaskList;
  std::shared_ptr<TWebHtml> FCurHtml;
  int32_t FCurHtmlIndex = 0;

  // Bitmaps (the draw thread's, freed on the main thread once it stopped).
  std::unique_ptr<QImage> FDrawBitmap, FShowBitmap, FMainHtmlBitMap;
  std::atomic<bool> FMainBackdropReady{false};
  std::array<TCanvasBmp, kHtmlBmpCount> FBmpList;

  // The style-change store; FStyleChangeLinkMaxModeMessage and FRepaintWaiting under its lock.
  TVekArrayLink<TSytleChangeLink> FSytleChangeLink;
  uint64_t FSytleChangeMessage = 0;
  uint64_t FSytleChangeBuiness = 0;
  TSytleChangeLinkMode FStyleChangeLinkMaxModeMessage = scm_none;
  TSytleChangeLinkMode FStyleChangeLinkMaxModeBuiness = scm_none;
  // Element ids with a waiting element repaint of empty key in the producers' list.
  std::unordered_map<std::string, int32_t> FRepaintWaiting;
  TVekArray<TNodeInfo> FAccount_dom;
  TStyleAccountStatuss FAccountStatus = 0;
  uint64_t FLastIdleLogTick = 0;
  // The page the tree and its snapshot were last built for (draw thread).
  std::weak_ptr<TWebHtml> FTreePage;

  // Script events: a singly linked list of pooled events, pointer moves under the lock.
  std::mutex FJsEventLinkLock;
  pJsEvent FJsEventLinkHeader = nullptr;
  pJsEvent FJsEventLinkTail = nullptr;
  std::unordered_map<int, TJsEventBuiltin> FJsEventBuiltins;  // set up before the threads start
  // Each move to a whole page starts a visit. A change to an element that a script asked for
  // during an earlier visit is dropped: run after the move it would land on the page loaded
  // next (the home page's work area shown again over its menu after 返回). The post checks the
  // visit of the event it runs for under the links' lock, so a move between the event's start
  // and its post cannot let it through.
  std::atomic<uint64_t> FPageVisit{1};
  static thread_local uint64_t FPostingVisit;  // the running event's visit, on the event thread
  bool postedDuringALeftVisit(const TSytleChangeLink& node) const;

  // Time-outs, under FWebTimeOutLock.
  std::vector<TWebTimeOutUnit> FWebTimeOutUnit;
  int32_t FWebTimeOutUnitRef = 0;
  std::vector<int32_t> FWebClearArray;
  TThreadSafe<int32_t> FWebTimeOutLock;

  std::unique_ptr<TPageStorage> FStorage;

  // FToast and FToastChanged. Held by the expiry while it posts its repaint, so the store's
  // lock is taken inside it; nothing takes it while holding the store's lock.
  std::mutex FToastLock;
  std::vector<TToast> FToast;  // at most 5, newest first
  bool FToastChanged = false;
  // The alert and the upload box: written from any thread, copied out for the drawing. A
  // leaf: held for the copy or the write only, never while posting.
  std::mutex FAlertLock;
  TAlert FAlert;
  TPostFilePopBoxInfo FPostFilePopBoxInfo;
  std::recursive_mutex FProgressLock;
  std::vector<TProgress> FProgress;  // under FProgressLock
  uint64_t FProgressKeptSaid = 0;     // when a kept press or key was last told to wait; FProgressLock
  std::array<std::unique_ptr<TProgressCircleAnimation>, 4> FProgressAnimations;

  // Input routing (main thread only).
  void attachRegistryEvents();
  void callDomEventByVclID(const std::string& vclID, const std::string& eventName, const std::string& data);
  std::string FLastInputKeyinDomID;
  // The clicks held for a page's load events: held on the main thread, released by the draw thread.
  std::mutex FHeldInputLock;
  bool FLoadEventsPending = false;                      // under FHeldInputLock
  std::vector<std::function<void(THtml&)>> FHeldInput;  // under FHeldInputLock, in the user's order
  void holdInputForLoadEvents();
  void releaseHeldInput();
  std::string FDragDomID;
  float FDragVclOldLeft = 0, FDragVclOldTop = 0;

  std::atomic<bool> FHtmlIsLoading{false};
  std::mutex FCheckJsValLock;
  std::function<void(const std::string&)> FCheckJsValAndReUpdateHtmlCallBack;

 public:
  // ---- progress rings (any thread). FProgressLock is held for list work only, never
  // while a ring is ended from a release or while a command is posted. Handles are
  // clock-like and never shared: max(clock, last handle + 1). ----
  uint64_t startProgress(const std::string& domid, int32_t aleft, int32_t atop, int32_t asize, int32_t astyle,
                         const std::string& text, int32_t fontsize);
  uint64_t startProgress(const std::string& domid, const std::string& layout, int32_t asize, int32_t astyle,
                         const std::string& text, int32_t fontsize);
  uint64_t startInlineProgress(TWebHtml* owner, const std::string& domid, int32_t asize, const std::string& text);
  void holdProgress(uint64_t id);
  void addProgressPending(uint64_t id);
  void releaseProgressPending(uint64_t id);
  void finishAutoProgress(uint64_t id);
  void endProgress(uint64_t id);
  void endInlineProgressByOwner(TWebHtml* owner);
  void setProgressText(uint64_t id, const std::string& text);
  bool isProgressBusy();
  bool progressHoldsPoint(float x, float y);  // a press there is held by a ring of kind 0
  // A press or key a ring of kind 0 kept from the page: a toast says what it waits for.
  void sayProgressKeepsInput();
  void holdProgressToElement(uint64_t id);
  bool getInlineProgress(TWebHtml* owner, const std::string& domid, TProgress& progress);
  bool isInlineProgressBusy(TWebHtml* owner, const std::string& domid);
  std::vector<TProgress> getProGress();  // copies, ended rings included
  const QImage* getProgressBitMap(uint8_t aStyle, int32_t index);
  TAlphaColor getProgressColor(uint8_t aStyle);
  static void installProgressHooks();
  static void resetProgressHooks();

  // ---- toasts, alert and upload box (any thread) ----
  void AddOneToast(const std::string& text, uint8_t classify, int32_t timeout);
  std::vector<TToast> getToastArray();  // a copy, newest first
  void setToastLength(size_t len);      // the caller holds FToastLock
  void showAlert(const std::string& text, const std::string& ico, int32_t timeout, const std::string& buttonOkText,
                 const std::string& buttonCancelClick, bool auto_box_size, const std::string& title);
  TAlert Alert();                      // a copy
  void setAlert(const TAlert& alert);  // e.g. the click handler clearing enable
  void ShowPostFileProcess(const std::string& filename, int32_t process1, int32_t processTotal);
  void ClosePostFileProcess();
  TPostFilePopBoxInfo postFilePopBoxInfo();  // a copy
  // The layout statuses of the draw cycle (draw thread).
  TStyleAccountStatuss accountStatus() const { return FAccountStatus; }
  void addAccountStatus(TStyleAccountStatuss bits) { FAccountStatus |= bits; }
  static void installOverlayHooks();
  static void resetOverlayHooks();

 private:
  // Gives the ring its handle and start time and appends it; its handle.
  uint64_t appendProgress(TProgress ring);
  uint64_t FLastProgressId = 0;  // under FProgressLock
};

// The host while it lives.
extern std::atomic<THtml*> g_html;
