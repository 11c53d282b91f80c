#pragma once
// What the page engine asks of subsystems built later, grouped by who provides it. Install
// once at start-up, before pages open, and reset only after the threads that run pages
// have stopped: the hooks are read without a lock. Uninstalled, every entry gives the
// neutral answer (no page, not loading, nothing done, nothing found); tests install fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/engine/draw/overlay_state.h"
#include "page/model/page_hooks.h"  // TPickerOwen; the overlay, picker and dialog entries live there
#include "platform/progress_ring.h"

class QImage;
class QPainter;
class TWebHtml;
class TUserJsCode;
struct TDom;
struct TFunction;
struct THtmlEditInfo;
struct THtmlVcl;
struct TDomBase;
struct TProgress;
enum TSytleChangeLinkMode : uint8_t;
enum TPickerPaintInfoType : uint8_t;
struct TDomStyleFont;
using TAlphaColor = uint32_t;
struct TSytleChangeLink;

// A drawer of the later page engine: the page, its element (null for a layer), the target
// image with the painter open on it, and the offsets.
using TPageLayerDrawer =
    std::function<void(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY)>;

struct TPageEngineHooks {
  // ---- the page host ----
  struct THost {
    // The current page: the top child page when child pages are open, else the main page.
    std::function<std::shared_ptr<TWebHtml>()> CurHtml;
    std::function<bool()> htmlIsLoading;   // FHtmlIsLoading
    std::function<void()> clearHtmlLoading;
    std::function<void(const std::string& code)> addOneChildHtmlByCode;
    std::function<void(const std::string& url)> nativeToHtml;
    std::function<void(const std::string& url)> nativeToWorkHtml;
    // ---- navigation: a work page's opening sets the loading flag; false when it was set ----
    std::function<bool()> beginHtmlLoading;
    // Keeps the callback in FCheckJsValAndReUpdateHtmlCallBack for the next full refresh.
    std::function<void(std::function<void(const std::string&)> callback)> keepCheckJsValAndReUpdateHtmlCallBack;
    std::function<void(TWebHtml& owner)> endInlineProgressByOwner;
    // The style-change queue of the draw thread (THtml.addOneStyleChangeNodeByDomID); any thread.
    std::function<void(const std::string& domID, const std::string& key, const std::string& value,
                       TSytleChangeLinkMode mode, const std::string& logText)>
        addOneStyleChangeNodeByDomID;
    // The main page's backdrop behind child pop-up pages.
    std::function<void()> ensureMainBackdropFromShow;
    std::function<void()> invalidateMainBackdrop;
    // The shared drop-down picker's draw.
    std::function<void(QImage* bmp, QPainter* canvas)> pickerDraw;
    // The in-place editor (shown and its state: g_pageModelHooks.edit): the caret's
    // blink state written back; resetEditPosition.
    std::function<void(bool cursorStatus, uint64_t cursorTick)> editSetCaret;
    // The keyboard goes to a drawn picker: the element its keys are for, and the surface
    // taking the focus. Any thread: the host does both on the main thread.
    std::function<void(const std::string& domID)> rememberInputKeyin;
    std::function<void()> focusSurface;
    std::function<void()> editResetPosition;

    // ---- for the page's script runs and binding ----
    // A spinner of the given size on an element of the page; its progress id, 0 for none.
    std::function<uint64_t(TWebHtml& page, const std::string& domID, int32_t size)> startInlineProgress;
    std::function<void(uint64_t id)> finishAutoProgress;
    std::function<int32_t()> loginUserId;  // the script built-ins' logged-in user; 0 for none

    // ---- for the list and combobox handlers ----
    // The edit overlay's change event (TDomEdit.FOnEditChanged): the overlay's element, an
    // empty region and the value.
    std::function<void(const std::string& value)> editChanged;
    // A whole command for the draw thread's queue (THtml.addOneStyleChangeNode); any thread.
    std::function<void(const TSytleChangeLink& command)> addOneStyleChangeNode;
    // A page callback by name, queued for the script-event thread (THtml's callJavaScript).
    std::function<void(const std::string& ev, const std::vector<std::string>& params)> callJavaScript;
  } host;

  // ---- the later page engine: statement runs, binding, class styles, variables ----
  struct TEngine {
    std::function<void(TWebHtml& page, TFunction* function, const std::vector<std::string>& args)>
        callJavaScriptFunction;
    std::function<void(TWebHtml& page, const std::string& path)> markBindDirty;
    std::function<void(TWebHtml& page, bool all)> recomputeBindComputed;
    std::function<void(TWebHtml& page, const std::string& text)> parseBindComputedBlock;
    std::function<void(TWebHtml& page, const std::string& text)> parseBindWatchBlock;
    std::function<bool(TWebHtml& page, const std::string& className, const std::string& key, std::string& value)>
        getClassStyle;
    std::function<bool(TWebHtml& page, const std::string& className, const std::string& styleName)>
        haveOneStyleInClass;
    std::function<bool(TWebHtml& page, TFunction* function, const std::string& name, std::string& value,
                       std::string& json)>
        getHtmlValValue;
    std::function<bool(TWebHtml& page, TFunction* function, const std::string& name, const std::string& value)>
        setHtmlValValue;
    std::function<std::string(TWebHtml& page, const std::string& text)> getJavaScriptFunctionResult;
  } engine;

  // ---- input dispatch and inline spinners: the page host's part, then the later page
  // engine's click handlers ----
  struct TInput {
    std::function<void(float x, float y)> setMousePosition;  // THtml.FMouseX, FMouseY
    std::function<bool(float x, float y)> pointInColorPanel;
    // The inline spinners (host.startInlineProgress starts one); unknown ids are ignored.
    std::function<void(uint64_t id)> holdProgress;
    std::function<void(uint64_t id)> addProgressPending;
    std::function<void(uint64_t id, const std::string& text)> setProgressText;  // id 0: every live one
    std::function<void(uint64_t id)> endProgress;
    // The page's live inline spinner on the element (ids compared without regard to case).
    std::function<bool(TWebHtml& owner, const std::string& domID, TProgress& progress)> getInlineProgress;
    std::function<bool(TWebHtml& owner, const std::string& domID)> isInlineProgressBusy;
    // The shared drop-down picker (its owner, hide and clicks: g_pageModelHooks.picker).
    std::function<void(int32_t delta, const std::string& command)> pickerVScroller;
    // The in-place editor (its state: g_pageModelHooks.edit).
    std::function<void()> editLoseFocus;
    // A style-change command for a hit region (THtml.addOneStyleChangeNodeByVclID).
    std::function<void(const std::string& vclID, const std::string& key, const std::string& value,
                       TSytleChangeLinkMode mode, const std::string& logText)>
        addOneStyleChangeNodeByVclID;

    std::function<void(TWebHtml& page)> EditHide;
    std::function<void(TWebHtml& page, const std::string& vclID)> setVclEditModel;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfAlertClickEvent;
    std::function<void(TWebHtml& page)> selfChildPopBoxCloseClick;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfInputButtonClickEvent;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfInputIcoItemClickEvent;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfComboboxIcoClickEvent;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfListClickEvent;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfExcelClickEvent;
    std::function<void(TWebHtml& page, const TDomBase& domBase)> openInputPicker;
    // ---- the list clicks the list click dispatch passes on (TWebHtml's SelfListItemClick,
    // selfListItemBtnClick and selfInputListItemClick) ----
    std::function<void(TWebHtml& page, const std::string& vclID)> SelfListItemClick;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfListItemBtnClick;
    std::function<void(TWebHtml& page, const std::string& vclID)> selfInputListItemClick;
    // The element's handlers of the event, from a snapshot copy up its ancestors.
    std::function<void(TWebHtml& page, const TDom& element, const std::string& eventName,
                       const std::string& argument)>
        callJavaScriptFunctionByDom;
  } input;

  // ---- the data cache's documents and views ----
  struct TCache {
    std::function<void(int32_t shop, uint16_t year)> noteNewBookCreated;
  } cache;

  // ---- the user code units of the open table file (null: none) ----
  struct TUserCode {
    std::function<TUserJsCode*()> userJsCode;
  } userCode;

  // ---- the page-file store; empty entries reach the real one (getWebFileInfo) ----
  struct TPageFiles {
    // Starts getting a page text; false when the load did not start.
    std::function<bool(const std::string& name, uint8_t kind, std::function<void(const std::string& code)> callback)>
        openHtml;
    std::function<uint8_t()> openingModel;      // FOpenHtmlModel: 0 normal, 1 work, 2 child page
    std::function<std::string()> openingName;   // FOpenHtmlFileName
    std::function<void(uint8_t model)> setOpeningModel;  // FOpenHtmlModel := model (navigation)
    // FOnHtmlCodeIsReady: told the page's name and text when a text arrives; may be empty.
    std::function<void(const std::string& url, const std::string& code)> onHtmlCodeIsReady;
  } pageFiles;

  // ---- the later page engine's drawers and layers (uninstalled: nothing drawn) ----
  struct TDrawers {
    TPageLayerDrawer drawLabelList, drawLabelTimeline, drawLabelImage, drawLabelQr, drawLabelImageView,
        drawLabelChart, drawLabelDiv;
    TPageLayerDrawer drawChildPopBoxFrame, drawAlertBox, drawProgressOverlays, drawHint, drawDomInspectOverlay,
        drawToasts, drawPostFilePopBox;
    // The list painter: the element's display list into the box, kind a THtmlBmpType (the
    // combobox drop-down: hbt_inputcombobox), registering the box and item regions.
    std::function<void(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, int32_t kind, float left, float top,
                       float width, float height)>
        drawListBox;
  } drawers;
  // ---- the page host's work bitmaps (null without a host) ----
  struct THostBitmaps {
    std::function<QImage*(int32_t kind)> bmpList;  // THtml.BmpList(kind): its bitmap
    std::function<bool(int32_t kind)> needRedraw;  // ... and its needs-redraw flag
    std::function<void(int32_t kind, bool needRedraw)> setNeedRedraw;
  } hostBitmaps;
  // ---- the overlay editor and the colour panel, for the input editing entry points (the
  // page host's; uninstalled: no editor, no panel). Any thread: the host hands control work
  // to the main thread. ----
  struct TEditor {
    std::function<void(const TDomBase& dom)> getFocus;
    std::function<std::string()> editDomID;  // the element of the running edit; "" for none
    std::function<void(const std::string& text)> setText;
    // The control's font from the edit font, its sample height, the caret to the end.
    std::function<void(const TDomStyleFont& font)> setupFontAndCaret;
    std::function<void(const std::string& domID, TAlphaColor color, float x, float y)> colorPanelOpen;
    std::function<bool()> colorPanelIsOpen;
    std::function<void()> colorPanelClose;  // clears its element, unhooks, hides and parks it
    // Opens the page's drawn picker in place of TWebHtml.NeedDrawDomPicker (a seam; unset, the
    // page's own picker opens).
    std::function<void(TWebHtml& page, bool isNeed, TPickerPaintInfoType ppit, const TDom& dom)> NeedDrawDomPicker;
  } editor;
  // ---- the page host's inline spinners, as the element text drawing sees them ----
  struct TInlineSpinners {
    // The element's inline spinner (THtml.getInlineProgress): its size and text; false for none.
    std::function<bool(TWebHtml& page, const std::string& domID, int32_t& size, std::string& text)> inlineProgress;
    // The colour of a spinner style (THtml.getProgressColor), as alpha-RGB; 2 is the white one.
    std::function<uint32_t(uint8_t style)> progressColor;
  } inlineSpinners;
  // ---- the page host's overlay state, read by the alert, toast, hint, progress, upload,
  // pop-box and inspector layers (uninstalled: nothing shown, console closed) ----
  struct TOverlays {
    std::function<TAlert()> Alert;                     // a copy, taken under the host's lock
    std::function<void(const TAlert& alert)> setAlert;  // the alert's click handling
    std::function<uint32_t()> accountStatus;            // FAccountStatus of this cycle (draw thread)
    std::function<void(uint32_t bits)> addAccountStatus;
    std::function<std::vector<TToast>()> getToastArray;
    std::function<TPostFilePopBoxInfo()> postFilePopBoxInfo;  // a copy
    std::function<std::vector<TProgress>()> getProGress;
    std::function<const QImage*(uint8_t style, int32_t index)> getProgressBitMap;
    std::function<TAlphaColor(uint8_t style)> getProgressColor;
    std::function<std::shared_ptr<TWebHtml>()> CurMainHtml;
    // FMainHtmlBitMap, or FShowBitmap when that is missing or empty (draw thread).
    std::function<const QImage*()> mainBackdrop;
    std::function<bool()> consoleShowing;  // the developer console is open
  } overlays;
  // ---- style, text and menu command handlers: the host and parts built later ----
  struct TCommands {
    std::function<std::string(const std::string& key)> getStorage;  // page storage; "" for none
    // The key "focus": the running in-place edit ends, the element's editor opens, editing starts.
    std::function<void(TWebHtml& page, TDom& dom)> focusInputEditor;
    // The import lists' diagnostic line ("issue_list", "aux_type_list").
    std::function<void(const std::string& stage, TWebHtml& page, TDom* dom, const std::string& listKey,
                       const std::string& note)>
        logImportListDiag;
  } commands;
  // ---- list clicks and page click actions: the shared picker's leaf-only rule, the edit
  // overlay, the host's input memory and the surface focus (the picker's expand and the file
  // dialog: g_pageModelHooks) ----
  struct TPageClicks {
    // TPiker.tryBlockNonLeafClick: true refuses the item (a branch under leaf-only).
    std::function<bool(const THtmlVcl& vcl, bool onlySelectLeaf)> pickerTryBlockNonLeafClick;
    std::function<std::string()> pickerQueryField;                // TPiker.FQuery_field
    std::function<void(const std::string& text)> editSetText;     // TDomEdit.setText
    std::function<void()> editSetFocusAndNotCallEvent;
  } clicks;
};

TPageEngineHooks& PageEngineHooks();
void ResetPageEngineHooks();

// Conveniences over the hooks, with the neutral answers.
std::shared_ptr<TWebHtml> engineCurHtml();
bool engineHtmlIsLoading();
void engineClearHtmlLoading();
bool engineOpenHtml(const std::string& name, uint8_t kind, std::function<void(const std::string& code)> callback);
uint8_t engineOpeningModel();
std::string engineOpeningName();
void engineSetOpeningModel(uint8_t model);
// Appends a style-change command to the host's queue: the engine's host entry when installed,
// else the page model's route to the same queue.
void enginePostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                           TSytleChangeLinkMode mode, const std::string& logText);
// The same queue by hit-region id: the input entry when installed, else the page model's route.
void enginePostStyleChangeByVclID(const std::string& vclID, const std::string& key, const std::string& value,
                                  TSytleChangeLinkMode mode, const std::string& logText);
// The list and combobox handlers' host entries: false / nothing without a host; a whole
// command and a callback by name fall back to the page model's routes to the same queues.
bool engineIsListShownInPicker(const std::string& listKey);
void engineEditChanged(const std::string& value);
void enginePostStyleChangeLink(const TSytleChangeLink& command);
void engineCallJavaScript(const std::string& ev, const std::vector<std::string>& params);
// Runs the drawer when one is installed.
void engineDraw(const TPageLayerDrawer& drawer, TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas,
                float offsetX = 0, float offsetY = 0);
