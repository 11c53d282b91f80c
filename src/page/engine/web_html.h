#pragma once
// TWebHtml: one open page. It keeps the page file's text and its sections, the compiled
// script functions and style classes, the page data, the binding slots, the drawn picker's
// state, the drawing state and the grids bound to its elements. The page host creates one
// for every page it opens (as a std::shared_ptr) and frees it when the page leaves.
//
// Threads. The page text arrives on whatever thread completes it (OpenHtmlCallBack); the
// draw thread, the main thread, the script-event thread and push handlers read the page.
// - The texts (name, sources, sections, work pages and a few small strings) sit under one
//   small lock of the page and are handed out as copies.
// - Compiles are serialised process-wide. A compile refills function records in place; the
//   statement lines and records it drops are retired and go back to the pools only when no
//   function of the page (of any page, for static functions) runs: enterCtrlFrame and
//   leaveCtrlFrame count the runs.
// - The control-block stack of the statement interpreter is kept per page and per thread.
// - FPicker under FPickerLock (before the display-list lock, never after); the binding's
//   dirty paths, computed values and watches under FBindDirtyLock; the drag fields under a
//   lock of their own; ExcelDomID under its spin lock; the grids under a lock of their own.
// - Drawing fields belong to the draw thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_array.h"
#include "foundation/vek_array_dict.h"
#include "page/engine/script_compile.h"
#include "page/model/dom.h"
#include "page/model/geometry.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/style_change.h"
#include "page/model/value_types.h"
#include "script/js_value.h"
#include "script/script_hooks.h"
#include "script/script_records.h"

class QImage;
class QPainter;
class TCachePage;
struct TDomCacheDraw;
struct TTipCacheDraw;
using PTDomCacheDraw = TDomCacheDraw*;
using PTTipCacheDraw = TTipCacheDraw*;

// The binding compiler's tree: its maker supplies the deleter with the tree.
struct TBindNode;
using TBindTreePtr = std::unique_ptr<TBindNode, void (*)(TBindNode*)>;

struct TWorkHtml {
  std::string htmlname;  // the work page's file name
  std::string domstr;    // its markup section
  std::string jsStr;     // its script section
  std::string cssStr;    // its style section
};

struct TBindComputed {
  std::string name, expr, value;
};
struct TBindComputedPlan;
struct TBindWatch {
  std::string path, fn, last;
};

struct TPickerPaintInfo {
  bool enabled = false;  // a picker is open
  TDomBase domBase;      // the input
  TPickerPaintInfoType ppit = ppit_ico;
  uint8_t datatimeShowMode = 0;
  int32_t navYear = 0, navMonth = 0, navDay = 0;
  bool navValid = false;
  bool needScroller = false;
  float scrollerY = 0;
  int32_t Maxheight = 0;
  float pickerWidth = 0, pickerHeight = 0, scrollerDivHeight = 0, scrollerDivTop = 0;
  int32_t itemRowCount = 0, itemColCount = 0, beginShowRow = 0, endShowRow = 0;
  float beginShowTop = 0, endShowBottom = 0;
  int32_t itemRowHeight = 0;
  std::string kbdVcl;  // the keyboard-highlighted item

  // Clears enabled, the nav date and kbdVcl; the geometry stays.
  void init();
};

// The fast-drag state (main thread writes, draw thread reads), handed out as a copy.
struct TDragState {
  std::string FDragFastDomID;     // the element on the fast path; empty: none
  bool FDragBackdropReady = false;
  bool FDragAncestorsCleared = false;
  std::string FDragReleaseDomID;  // a drag that just ended
  // Drags that ended before FDragReleaseDomID and that no frame has taken yet.
  std::vector<std::string> FDragReleaseEarlier;
};

// What the statement interpreter keeps per page and per thread: the control-block stack
// and the pending throw, and the per-run values of the event calls.
struct TPageRunState {
  std::vector<uint8_t> FCtrlKind;  // 1 loop, 2 switch
  int32_t FCtrlBase = 0;           // stack length at the start of the running function
  int32_t FCtrlBreak = -1;         // the depth a pending break returns to; -1 none
  bool FScriptThrew = false;
  std::string FScriptThrow;
  uint64_t FCurrentClickLoadingToken = 0;  // the click handler's inline spinner, 0 none
  std::string FLastJsReturnValue;
};

class TWebHtml : public TPageModelPage, public TScriptPage, public std::enable_shared_from_this<TWebHtml> {
 public:
  TWebHtml();            // Create
  ~TWebHtml() override;  // Destroy
  TWebHtml(const TWebHtml&) = delete;
  TWebHtml& operator=(const TWebHtml&) = delete;
  static std::shared_ptr<TWebHtml> Create() { return std::make_shared<TWebHtml>(); }

  // ---- name, sources, opening ----
  std::string url();                     // Ffilename
  // What a page's own load command carries: the draw drops it once another page is current.
  static std::string loadMark(const std::string& url) { return "load:" + url; }
  void setFileName(const std::string& value);  // the url's write: starts opening the page file
  std::string pageFileName() override { return url(); }
  // The file name, or the name of the work page now shown.
  std::string GetworkName() override;
  void setJsValue(const std::string& functionName, const std::string& name, const std::string& value) override;
  std::string sourceCode();
  std::string htmlcode();
  std::string jsCode();
  std::string cssCode();
  std::string htmlcodeAfterAddWork();
  void setHtmlcodeAfterAddWork(const std::string& code);  // the host, after it put in the work page
  std::vector<TWorkHtml> workHtmnlList();
  void setWorkHtmnlList(std::vector<TWorkHtml> list);  // the host's work-page navigation
  std::string childHtmlCode();  // the shown work page's markup; "" without one
  // The page text delivered by the page-file store.
  void OpenHtmlCallBack(const std::string& code);
  std::string getParseHtmlCode();
  bool haveLabelIDInSourceCode(const std::string& id) override;
  void UpdateCurHtml(TSytleChangeLinkMode mode);
  void RefreshCurHtml();
  void checkJsValAndReUpdateHtml(std::function<void(const std::string&)> callback);
  void setChildPopBoxPosition(float pw, float ph, TDomLayout pa, const std::string& title, bool showClose);
  void WorkOwerHtmlShow();
  // One frame of the page into bmp (the draw thread's); the setters queue style-change commands.
  void Draw(QImage* bmp, bool updateVcl, int reDrawLevel);
  // The host's word that the cycle changed nothing but these elements' background colours:
  // the next Draw may repaint only their boxes over the last frame.
  void limitNextDrawTo(std::vector<std::string> ids);
  void setInputValue(const std::string& Domid, const std::string& value, TSytleChangeLinkMode mode) override;
  void setHtmlText(const std::string& Domid, const std::string& value) override;
  void setDomStyle(const std::string& Domid, const std::string& key, const std::string& value) override;

  // ---- compile (page script and styles) ----
  void compileScript(const std::string& text, bool keep);
  // Counts the fresh compiles (keep false): a page loaded again runs a new script, and the
  // time-outs its last script armed end with it.
  uint32_t scriptRun() const { return FScriptRun.load(); }
  void compileCss(const std::string& text);
  PTFunction getOneFunction(const std::string& funname) override;
  std::vector<std::string> getJsFunctionArray(bool haveStatic);
  void AddPlusCodeToWeb() override;
  // Every page function out of the list; the records are returned once no function runs.
  // A run that enters its frame before it looks a function up never meets a returned record.
  void freeJsFunctions();
  // The control-block stack of the calling thread's runs of this page.
  void pushCtrlKind(uint8_t kind);
  void popCtrlKind();
  bool innermostIsSwitch();
  void enterCtrlFrame(int32_t& savedBase, int32_t& savedBreak, int32_t& depth);
  void leaveCtrlFrame(int32_t savedBase, int32_t savedBreak, int32_t depth);
  // Holds the page's records and the static ones out of the pools, as a running frame does:
  // take it before looking a function up and keep it through the call, so that a compile
  // between the look-up and the run cannot return the record found.
  class TRunPin {
   public:
    explicit TRunPin(TWebHtml& page);
    ~TRunPin();
    TRunPin(const TRunPin&) = delete;
    TRunPin& operator=(const TRunPin&) = delete;

   private:
    TWebHtml& FPage;
  };
  // The calling thread's record (made on first use; it lives as long as the page).
  TPageRunState& runState();
  int32_t runningCount() const { return FRunCount.load(); }
  // Statement lines and records waiting to go back to the pools.
  size_t retiredCount();

  // ---- page data and page functions ----
  TJsValue* FJsData() override { return &FJsDataStore; }
  PTJsValueUnit JsDataRoot() { return FJsDataStore.FRoot; }
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return FJsDataStore.FRoot != nullptr; }
  // Runs a compiled function (the statement interpreter's); nothing for nil. The caller
  // looked it up under a TRunPin or inside a running frame of the page.
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override;
  // Finds and runs a function by name; nothing when the page has none.
  void callJavaScriptFunctionByName(const std::string& name, const std::vector<std::string>& params);
  void markBindDirty(const std::string& path);
  bool getClassStyle(const std::string& className, const std::string& key, std::string& value) override;
  bool haveOneStyleInClass(const std::string& className, const std::string& styleName) override;
  bool getHtmlValValue(TFunction* func, const std::string& name, std::string& value, std::string& json) override;
  bool getHtmlValValue(TFunction* func, const std::string& name) override;
  bool setHtmlValValue(TFunction* func, const std::string& name, const std::string& value) override;
  std::string getJavaScriptFunctionResult(const std::string& text) override;
  std::string watchCallJsFunction();
  void setWatchCallJsFunction(const std::string& name);
  std::string listItemSelectedID();
  void setListItemSelectedID(const std::string& id);

  // ---- binding slots ----
  void bindFreeTree();
  void bindSetCompiled(TBindTreePtr root, bool ready);
  void bindClearDirty();
  // Clears what a patch served, unless a path was marked or a full refresh asked for since the
  // patch read FBindDirtyMarks: that change may have come after its element was patched.
  void bindClearDirtyServed(uint64_t marksAtStart);
  TBindTreePtr FBindTree{nullptr, nullptr};
  std::atomic<bool> FBindTreeReady{false};
  std::atomic<uint32_t> FScriptRun{0};
  std::recursive_mutex FBindDirtyLock;
  std::vector<std::string> FBindDirtyPaths;   // under FBindDirtyLock
  std::vector<TBindComputed> FBindComputed;   // under FBindDirtyLock
  std::vector<TBindWatch> FBindWatch;         // under FBindDirtyLock
  std::atomic<bool> FBindDirtyMute{false};    // set while the script compiles
  std::atomic<bool> FBindFullRefresh{false};
  std::atomic<uint64_t> FBindDirtyMarks{0};  // every dirty mark and full-refresh request
  std::atomic<bool> FBindInWatch{false};
  std::atomic<int32_t> FBindWatchFollow{0};
  std::string FBindPatchAffect;
  bool FBindPatchStruct = false;
  bool FBindPatchExcel = false;

  // ---- drawn picker ----
  TPickerPaintInfo picker();  // a copy when a picker is open, else a record after init
  std::recursive_mutex FPickerLock;
  TPickerPaintInfo FPicker;  // under FPickerLock

  // ---- grids (any thread; the grid manager binds, finds and frees them) ----
  // The page's grid element ids joined by ",", in the order they were bound, each once.
  std::string ExcelDomID() override;
  void setExcelDomID(const std::string& ids);
  // Appends the id unless listed; one step under the grid lock, so concurrent binds keep every id.
  void updateExcelDomID(const std::string& excelDomID) override;
  // The page holds its grids' entries, by element id (exact); finders answer a reference
  // that keeps an entry alive after the page let it go. An entry taken out (replaced, freed,
  // or with the page) is disposed, outside the registry's lock. Nothing for an empty id.
  void addExcel(const std::string& domID, std::shared_ptr<TPageModelGrid> grid) override;
  std::shared_ptr<TPageModelGrid> getExcelObj(const std::string& domID) override;  // null for "" or none
  // As getExcelObj; "" means the first id of ExcelDomID.
  std::shared_ptr<TPageModelGrid> getExcelByDomID(const std::string& domID) override;
  void freeExcelByDomID(const std::string& domID) override;  // ExcelDomID stays as it is
  void freeAllExcel() override;                             // ... and ExcelDomID becomes ""

  // ---- animated image views (FImageViewLabel, under its own lock) ----
  void addImageViewIDToArray(const std::string& domID);       // once
  void removeImageViewIDFromArray(const std::string& domID);  // every entry; nothing for ""
  void clearImageViewIdArray();
  // The timer thread's check: posts a frame command for every listed image view that is
  // due; true when one was posted. Reads only the published snapshot.
  bool imageViewLabelNeedReDraw();
  // The draw thread, after the markup was reloaded: registers the tree's image views again.
  void rebindImageViewLabelsAfterHtmlReload();
  // What the data cache sees of the page (valid while the page lives).
  TCachePage* cachePage() { return FCachePage.get(); }

  // ---- child pop-up box (size, alignment and place are TPageModelPage's) ----
  std::string FChildPopBoxTitle;
  bool FChildPopBoxShowClose = true;

  // ---- work pages ----
  std::atomic<bool> FIsWorkParentHtml{false};
  std::atomic<bool> FWorkOwerHtmlCallCreate{false};  // set by the host's markup parse
  std::atomic<bool> FWorkOwerHtmlCallShow{false};

  // ---- events (the host sets FOnVclChanged for a main page) ----
  TVclClick FOnVclClick;
  TVclChanged FOnVclChanged;
  TVclMouseDragEvent FOnVclMouseDrag;
  TVclDefaultVclIDEvent FOnInputGetFocus;
  TVclDefaultVclIDEvent FOnInputValueChanged;
  TVclDefaultVclIDEvent FOnListItemClick;
  std::atomic<int32_t> FRunInJSEventDepth{0};

  // ---- drawing state (the draw thread's) ----
  std::vector<std::pair<std::string, PTDomCacheDraw>> FDCCache;  // by element id, insertion order
  std::unordered_map<std::string, std::unique_ptr<QImage>> FListScratch;
  std::unordered_map<std::string, PTTipCacheDraw> FTipCache;
  std::string FTipHiddenLogged;
  std::vector<std::string> FDCPendingSnapshot;
  TVekArray<std::string> FImageViewLabel;
  bool FSkipImageViewPaint = false;
  bool FupdateVclInThisDraw = false;
  float FLastDrawWidth = 0, FLastDrawHeight = 0;
  std::unique_ptr<QImage> FDragBackdrop;
  std::string FSkipDrawDomID;
  // The drag state of the frame being drawn: one copy serves the whole frame.
  std::optional<TDragState> FFrameDrag;
  // Test seam: runs on the draw thread right after a frame took the drag state.
  std::function<void()> FOnFrameDragStateTaken;
  bool FDrawingOverflowCanvas = false;
  float FOverflowCanvasHeight = 0, FOverflowCanvasWidth = 0;
  int32_t FTransformDepth = 0;
  bool FWrForce = false, FWrDraw = false, FWrConsume = false, FWrBackOverflow = false;
  int32_t FWrIdN = 0, FWrClipN = 0, FWrBackN = 0;
  std::array<std::string, 8> FWrId{};
  std::array<int32_t, 8> FWrNode{};
  std::array<TRectF, 8> FWrClip{};
  std::array<TRectF, 8> FWrBack{};
  TRectF FWrBox{};
  std::unique_ptr<QImage> FPageCompose;
  bool FPageComposeValid = false;
  std::atomic<int> FPictureRecheck{0};  // any thread may set it
  bool FComposeDirtyOnly = false;
  // Repainting only the changed boxes: the ids of the cycle, whether FPageCompose holds the
  // last complete element pass (and which elements were pressed and hovered then), and the
  // clip of a pass that repaints only those boxes.
  std::vector<std::string> FLimitIds;
  bool FComposeIsFrame = false;
  std::string FComposeDownID, FComposeOverID;
  bool FClipped = false;
  int32_t FClipLeft = 0, FClipTop = 0, FClipRight = 0, FClipBottom = 0;
  bool limitedClip(const std::vector<std::string>& ids, const QImage& bmp);
  bool outsideClip(const TDom* dom, float offsetY) const;
  static std::string pressedFrameID();
  static std::string hoveredFrameID();
  bool FCallOnShowFlag = false;
  // The dashboard charts' diagnostics throttle, per chart kind (trend, count, status).
  std::array<std::string, 3> FDashboardDrawSignature{};
  std::array<uint64_t, 3> FDashboardDrawLogTick{};
  // The drag fields, copied out and changed under their lock.
  TDragState dragState();
  // The drawing's view: the frame's copy while a frame is drawn, else the state now.
  TDragState drawDragState();
  void changeDragState(const std::function<void(TDragState&)>& change);

  // ---- element drawing caches (draw thread, except markPicturesNeedRecheck) ----
  // Under the key, created (dirty) when missing; null for an empty key.
  PTDomCacheDraw getDC(const std::string& key);
  PTDomCacheDraw findDC(const std::string& key);  // never creates
  bool dcIsDirty(const std::string& domID);        // a missing entry counts as dirty
  bool dcHasBitmap(const std::string& key);
  bool domUsesDC(TDom* dom);
  void markDCDirtyFromDomID(const std::string& domID, bool ancestors, bool dirtyOverflowCanvas,
                            bool skipStart) override;
  void markDCDirtyFromDomIDUpTo(const std::string& domID, const std::string& stopAtDomID);
  void dirtyDCsAbove(const std::string& domID);
  void invalidateAllDC();          // spares the fast-dragged element's entry
  void markPicturesNeedRecheck();  // any thread: the next frame invalidates every cache
  void freeAllDCCache();           // keeps the composed page and the drag backdrop
  // Copies the element's pixels out of the page bitmap; false when no block was copied.
  bool captureDC(PTDomCacheDraw entry, const QImage* pageBitmap, TDom* dom);
  void blitDC(PTDomCacheDraw entry, QPainter* target, TDom* dom, float offsetX, float offsetY);
  void blitDCCachesTo(QImage* bmp);
  void blitDCCachesTo(QPainter* target);  // through a painter already open on the target
  void flushDCPendingSnapshot(QImage* pageBitmap);
  void domVisualBounds(TDom* dom, TRectF& rect, bool& found);
  uint64_t currentVclLink();
  void replayDCVcls(PTDomCacheDraw entry, TDom* dom);
  void replayOverflowCanvasVcls(uint64_t link, TDom* dom, float offsetX, float offsetY);
  std::string overflowCanvasKey(const std::string& domID);
  TDom* findImageViewDom(const std::string& domID);
  void advanceImageViewFrame(const std::string& domID);
  void drawImageViews(QImage* bmp, QPainter* canvas);
  QImage* getListScratch(const std::string& listID, int32_t width, int32_t height);
  void freeListScratch();
  void beginWorkrootPixelPatch();
  void forceWorkrootRepaint();
  void queueWorkrootPatch(const std::string& domID);

  // ---- input dispatch and inline spinners (main thread; script threads for the spinners) ----
  // The surface's mouse events, passed on to the hit-region registry; points inside the
  // shown colour panel are the panel's (the wheel has no such exclusion).
  void selfWorkMouseMove(TShiftState Shift, float X, float Y);
  void SelfMouseDown(TMouseButton Button, TShiftState Shift, float X, float Y);
  void SelfMouseUp(TMouseButton Button, TShiftState Shift, float X, float Y);
  void selfOnMouseWheel(TShiftState Shift, int32_t WheelDelta, bool& Handled);
  // A click and a wheel turn the registry reports on a region. They read copies of regions
  // and snapshot elements and change the page only through queued commands, the hooks and
  // FPicker under FPickerLock.
  void selfDomClick(const std::string& vclID);
  void selfDomWheelByVclID(const std::string& vclID, TShiftState Shift, int32_t WheelDelta);
  // Inline spinners of this page. domOrToken: a spinner id in decimal, else an element id.
  uint64_t beginDomLoading(const std::string& domID, const std::string& text);
  void holdDomLoading(const std::string& domOrToken);
  void setDomLoadingText(const std::string& domOrToken, const std::string& text);
  void endDomLoading(const std::string& domOrToken);
  bool isDomLoading(const std::string& domID);
  // The spinner of the click handler running on the calling thread; 0 none.
  uint64_t currentClickLoadingToken();
  // Keeps that spinner past the handler's return until a pending reply releases it.
  void attachCurrentClickLoading();

  // ---- drawn pickers (FPickerLock held by the caller of the layout routines) ----
  // Opens (isNeed) or closes the page's drawn picker for the element (a live element or a
  // snapshot copy); a change of state queues the repaint after the lock is released.
  void NeedDrawDomPicker(bool isNeed, TPickerPaintInfoType ppit, const TDom* dom);
  void NeedDrawDomPicker(bool isNeed, TPickerPaintInfoType ppit, const std::string& domID) override;
  TPagePickerCopy pickerCopy() override;
  // Box and rows of an icon or combobox picker, then its visible rows and thumb.
  void AccountPickerBoxAreaAndPositon(bool keepScroll);
  void AccountPickerBoxScrollerAreaAndPositon();
  // The same for the two pickers of a data-table pager.
  void layuiPickerBoxArea();
  void layuiPickerScrollerArea();
  // The picker layer's painters work from a copy of FPicker taken under the lock, so that
  // nothing waits for painting; over is the hovered region, taken before the lock.
  void drawInputIcoPicker(const TPickerPaintInfo& p, const THtmlVcl& over, QImage* bmp, QPainter* canvas);
  void drawInputComboboxList(const TPickerPaintInfo& p, QImage* bmp, QPainter* canvas);
  void drawPickerBorder(const TPickerPaintInfo& p, const TDom& dom, float left, float top, QPainter* canvas);
  void drawInputDatetimePicker(const TPickerPaintInfo& p, const THtmlVcl& over, QImage* bmp, QPainter* canvas);
  // ---- the date picker ----
  // Box size for the element's data type (the live element on the draw thread, the snapshot
  // copy elsewhere).
  void datetimePickerBoxArea(const TDom& dom);
  // The date in the input's value (today's parts where missing); false for an empty value.
  static bool parseInputDateParts(const TDom& dom, int32_t& year, int32_t& month, int32_t& day);
  void pickerNavDate(const TDom& dom, int32_t& year, int32_t& month, int32_t& day);
  void setPickerNavDate(int32_t year, int32_t month, int32_t day);
  void syncDomDateFromPicker(TDom& dom);
  static void formatPickerDate(std::string& text, const TDom& dom, int32_t year, int32_t month, int32_t day);
  // The date picker's click handlers (the click dispatch's thread).
  void clickPickerDatetimeButton(const std::string& vclID);
  void clickPickerDatetimeYear(const std::string& vclID);
  void clickPickerDatetimeMonth(const std::string& vclID);
  void clickPickerDatetimeDay(const std::string& vclID);

  // ---- fast drag, composed page and work-area patch ----
  // The host's drag handler (main thread): the element goes on the fast path; the end
  // remembers it for the next frame, which flags the caches above it.
  void prepareMouseDragFast(const std::string& domID);
  void endMouseDragFast();
  bool isFastDragDom(const std::string& domID);  // ignores ASCII case
  // A "left", "top", "pos" or "transform" change of the fast-dragged element (exact id).
  bool isLiveMouseDragMove(const std::string& domID, const std::string& key);
  // Moves the element's boxes to the parent's content origin + value ("pos": "x|y").
  void applyMouseDragCssPos(const std::string& domID, const std::string& key, const std::string& value);
  void shiftDomDescendants(TDom* dom, float dx, float dy);
  // A change outside the dragged element: a ready backdrop no longer shows the page, and the
  // next frame builds it again.
  void dropDragBackdrop();
  bool inDraggedElement(TDom* dom, const std::string& fastID);  // dom is or lies in it
  // The dragged element's cache holds captured pixels (a pooled bitmap never captured does not).
  bool dragHasPixels(const std::string& domID);
  // The frame's drag element drawn from its cache (with its regions when updateVcl).
  void drawDragElementDC(const std::string& domID, QPainter* canvas, bool updateVcl);
  bool onlyWorkrootDCDirty();
  bool isPatchableInWorkroot(TDom* dom);
  bool isAncestorOfPatched(TDom* dom);
  bool needsWorkrootPatchDraw(TDom* dom);
  void addWorkrootBackRect(TDom* dom);
  // Fills FWrNode, FWrClip and FWrBox for the work area dom on a bitmap of that size.
  bool prepareWorkrootPatch(TDom* dom, int32_t bitmapWidth, int32_t bitmapHeight);
  // The whole-pixel block over r as a capture takes it, kept inside width x height.
  static void pixelBlock(const TRectF& r, int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w,
                         int32_t& h);

  // ---- the frame pass's entries into the patch, fast drag and picker layer ----
  bool canPatchWorkroot();
  void savePageCompose(QImage* bmp);
  void consumeWorkrootPatch(QImage* bmp);
  // Dirty-only compose of one element; true when it handled the element.
  bool composeDirtyOnlyStep(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY);
  // The patch's decision for an element while FWrDraw: 0 draw, 1 skip with its subtree,
  // 2 only its shown children.
  int32_t workrootPatchDecision(TDom* dom);
  bool drawWorkrootPatch(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY);
  bool drawFromDragBackdrop(QImage* bmp);
  void drawFastDragDC(QImage* bmp, QPainter* canvas, bool updateVcl);
  void drawDomPicker(QImage* bmp, QPainter* canvas);

  // ---- element drawing (draw thread; canvas is the painter open on bmp) ----
  void drawDomWithTransform(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY);
  void DrawDom(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY);
  void drawOverflowDom(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY,
                       const std::vector<int32_t>& childIndexes);
  void drawDomBoxShadow(TDom* dom, QPainter* canvas, float offsetX, float offsetY);
  void drawDomBackground(TDom* dom, QPainter* canvas, float offsetX, float offsetY);
  void drawDomBorder(TDom* dom, QPainter* canvas, float offsetX, float offsetY);
  void drawLabel(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY);
  void drawLabelInput(TDom* dom, QPainter* canvas, float offsetX, float offsetY);
  void drawLabelExcel(const std::string& domID, QPainter* canvas, int reDrawLevel);
  void drawEditOverlayText(QImage* bmp, QPainter* canvas);

  // ---- work pages and the click dispatch of grids and lists ----
  // The file name, or the htmlname of the work page now shown.
  std::string workName() { return GetworkName(); }
  int32_t getWorkHtmlIndex(const std::string& url);  // the last entry of that name; -1 none
  // Shows the work page at index (moved to the end when it is not the last entry).
  void UpdateCurWorkHtml(int32_t index, bool isaddnew);
  void addOpenNewWorkHtml(const std::string& url);
  // Lets the work pages go and compiles the page's own script and style again, whose functions
  // the last work page's had joined; false when it held none.
  bool dropWorkHtmls();
  THtmlVclArray GetvclList();  // copies of the registry's user regions
  void selfExcelClickEvent(const std::string& vclID);
  void selfListClickEvent(const std::string& vclID);
  // The name a child page takes from the opening that delivered its text; loads nothing.
  void setFileNameOnly(const std::string& name);

  // ---- bubble tips ----
  void accountTipPlace(TDom* dom) override;
  void reaccountTipsForList(const std::string& listDomID);
  void reaccountTipsForExcel(const std::string& excelDomID) override;

  // ---- for the grids (their page-model form) ----
  bool RunInJSEvent() override;  // GetRunInJSEvent
  // The draw thread's style handler on this page.
  bool SCMSetDomStyle(const std::string& domID, const std::string& key, const std::string& value,
                      std::string& accountDomID) override;
  void drawTip(TDom* dom, QPainter* canvas, float offsetX, float offsetY);
  void tipButtonClick(const std::string& vclID);
  PTTipCacheDraw getTipCache(const std::string& id);
  void freeTipCache();
  void buildTipBitmap(TDom* dom, const std::string& dir, const std::string& arrow, float arrowOffset);

  // ---- list clicks, the subsidiary combobox keyboard and page click actions (the click
  // dispatch's thread); they change the page through posted commands, except the drawn
  // picker's close and keyboard highlight under FPickerLock ----
  void InitStatus();  // the next frame calls onShow again
  void SelfListItemClick(const std::string& vclID);
  void selfListItemBtnClick(const std::string& vclID);
  void selectListItem(const std::string& vclID);
  void selfComboboxIcoClick(const std::string& vclID);
  void selfInputListItemClick(const std::string& vclID);
  // Arrow keys on an open subsidiary combobox; true when the highlight moved.
  bool subsidiaryComboKbdStep(const std::string& domId, int32_t delta);
  // Enter: 0 nothing open, 1 a branch toggled instead, 2 an item chosen.
  int32_t subsidiaryComboKbdCommit(const std::string& domId);
  void selfInputIcoItemClickEvent(const std::string& vclID);
  void selfInputIcoButtonClick(const std::string& vclID);
  void setExcelSelectArea(const std::string& vcldownId, const std::string& vclupID);
  void selfAlertClickEvent(const std::string& vclID);
  void selfChildPopBoxCloseClick();

  // ---- lists of functions and classes (read through their own locks) ----
  TJsFunctionList Fjsfunction;
  TVekArrayDict<PTCssClass> FCssClass;

 private:
  void compileHeader(const std::string& statement, bool& inFunction, int32_t& depth, PTFunction& current,
                     TJsFunctionList*& owner);
  void addBodyLine(PTFunction function, TJsFunctionList& owner, std::string statement, int32_t& depth,
                   bool& inFunction);
  void addCodeLine(PTFunction function, TJsFunctionList& owner, const std::string& line);
  void drainRetired();
  void enterRun();
  void leaveRun();  // the last run out returns what waits

  std::mutex FTextLock;
  std::string FsourceCode, Fhtmlcode, FJsCode, FCssCode, FhtmlcodeAfterAddWork;  // under FTextLock (and Ffilename)
  std::vector<TWorkHtml> FWorkHtmnlList;  // under FTextLock
  std::string FWatchCallJsFunction, FListItemSelectedID;  // under FTextLock
  TJsValue FJsDataStore;

  std::atomic<int32_t> FRunCount{0};
  TRetiredRecords FRetired;
  std::mutex FRunStatesLock;
  std::unordered_map<std::thread::id, std::unique_ptr<TPageRunState>> FRunStates;

  TThreadSafe<std::string> FExcelDomID;  // readers take its own lock; writers hold FExcelListLock too
  std::recursive_mutex FExcelListLock;
  std::unordered_map<std::string, std::shared_ptr<TPageModelGrid>> FExcelList;
  std::unique_ptr<TCachePage> FCachePage;

  std::mutex FDragLock;
  TDragState FDrag;

 public:
  // ---- binding runtime: FBindDirtyPaths' members, for a check in constant time ----
  std::unordered_set<std::string> FBindDirtySet;  // under FBindDirtyLock
  // What recomputing the computed values works out once per list; the binding runtime's own.
  std::shared_ptr<TBindComputedPlan> FBindComputedPlan;  // under FBindDirtyLock
};
using PTWebHtml = TWebHtml*;
