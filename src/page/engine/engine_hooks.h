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

class QImage;
class QPainter;
class TWebHtml;
class TUserJsCode;
struct TDom;
struct TFunction;
struct THtmlEditInfo;
enum TSytleChangeLinkMode : uint8_t;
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
    // The in-place editor: shown on the page; a copy of its edit info and its region id
    // (false: no editor); the caret's blink state written back; resetEditPosition.
    std::function<bool()> editIsShowing;
    std::function<bool(THtmlEditInfo& info, std::string& vclID)> editState;
    std::function<void(bool cursorStatus, uint64_t cursorTick)> editSetCaret;
    std::function<void()> editResetPosition;

    // ---- for the page's script runs and binding ----
    // A spinner of the given size on an element of the page; its progress id, 0 for none.
    std::function<uint64_t(TWebHtml& page, const std::string& domID, int32_t size)> startInlineProgress;
    std::function<void(uint64_t id)> finishAutoProgress;
    std::function<int32_t()> loginUserId;  // the script built-ins' logged-in user; 0 for none

    // ---- for the list and combobox handlers ----
    // The list (by list key) shows in an open picker now; false without a picker.
    std::function<bool(const std::string& listKey)> isListShownInPicker;
    // The edit overlay's change event (TDomEdit.FOnEditChanged): the overlay's element, an
    // empty region and the value.
    std::function<void(const std::string& value)> editChanged;
    // A whole command for the draw thread's queue (THtml.addOneStyleChangeNode); any thread.
    std::function<void(const TSytleChangeLink& command)> addOneStyleChangeNode;
    // Lays the page's drawn picker box out again for its element; keep: the scroll position stays.
    std::function<void(TWebHtml& page, bool keep)> AccountPickerBoxAreaAndPositon;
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
    // FOnHtmlCodeIsReady: told the page's name and text when a text arrives; may be empty.
    std::function<void(const std::string& url, const std::string& code)> onHtmlCodeIsReady;
  } pageFiles;

  // ---- the later page engine's drawers and layers (uninstalled: nothing drawn) ----
  struct TDrawers {
    TPageLayerDrawer drawLabelList, drawLabelTimeline, drawLabelImage, drawLabelQr, drawLabelImageView,
        drawLabelChart, drawLabelDiv;
    TPageLayerDrawer drawChildPopBoxFrame, drawAlertBox, drawProgressOverlays, drawHint, drawDomInspectOverlay,
        drawToasts, drawPostFilePopBox;
  } drawers;
  // ---- the page host's work bitmaps (null without a host) ----
  struct THostBitmaps {
    std::function<QImage*(int32_t kind)> bmpList;  // THtml.BmpList(kind): its bitmap
    std::function<bool(int32_t kind)> needRedraw;  // ... and its needs-redraw flag
    std::function<void(int32_t kind, bool needRedraw)> setNeedRedraw;
  } hostBitmaps;
  // ---- style, text and menu command handlers: the host and parts built later ----
  struct TCommands {
    std::function<std::string(const std::string& key)> getStorage;  // page storage; "" for none
    // The key "focus": the running in-place edit ends, the element's editor opens, editing starts.
    std::function<void(TWebHtml& page, TDom& dom)> focusInputEditor;
    // The import lists' diagnostic line ("issue_list", "aux_type_list").
    std::function<void(const std::string& stage, TWebHtml& page, TDom* dom, const std::string& listKey,
                       const std::string& note)>
        logImportListDiag;
    // The shared drop-down picker opened on an element (owner 0 none, 3 right-click menu).
    std::function<void(const std::string& domID, const std::string& vclID, int32_t col, uint8_t owner,
                       const std::string& listKey, int32_t x, int32_t y)>
        layuiEnableComboboxInLink;
  } commands;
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
// Appends a style-change command to the host's queue: the engine's host entry when installed,
// else the page model's route to the same queue.
void enginePostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                           TSytleChangeLinkMode mode, const std::string& logText);
// The list and combobox handlers' host entries: false / nothing without a host; a whole
// command and a callback by name fall back to the page model's routes to the same queues.
bool engineIsListShownInPicker(const std::string& listKey);
void engineEditChanged(const std::string& value);
void enginePostStyleChangeLink(const TSytleChangeLink& command);
void engineAccountPickerBoxAreaAndPositon(TWebHtml& page, bool keep);
void engineCallJavaScript(const std::string& ev, const std::vector<std::string>& params);
// Runs the drawer when one is installed.
void engineDraw(const TPageLayerDrawer& drawer, TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas,
                float offsetX = 0, float offsetY = 0);
