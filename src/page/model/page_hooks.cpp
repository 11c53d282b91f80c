/*
 * Passes the page model's requests on to the functions installed in g_pageModelHooks, so the model
 * can run with some or none of them set. A wrapper tests its hook first and otherwise does nothing
 * or returns a neutral value such as false, 0, null, empty text or the caller's default. Many page
 * host calls also require pageHostExists(), while the grid, list, overlay and picker calls depend
 * on their hook alone. The table is read here without a lock, so install or reset it while no
 * other thread is calling.
 */
#include "page/model/page_hooks.h"

TPageModelHooks g_pageModelHooks;

// Replaces the whole table at once, including the edit and picker groups. Wrappers call the stored
// hook in place, so a reset from inside a running hook would replace the very function being
// executed.
void ResetPageModelHooks() { g_pageModelHooks = TPageModelHooks(); }

bool pageGridParseCurExcelStyle() {
  return g_pageModelHooks.curExcelParseStyleCode && g_pageModelHooks.curExcelParseStyleCode();
}
// Null is also the answer when no hook is installed, so callers have to test the pointer.
TListItemInfoList* listManagerFindList(const std::string& listkey) {
  return g_pageModelHooks.findList ? g_pageModelHooks.findList(listkey) : nullptr;
}
std::string listManagerCheckByID(const std::string& listkey, int32_t id) {
  return g_pageModelHooks.listItemCheckByID ? g_pageModelHooks.listItemCheckByID(listkey, id) : std::string();
}
std::string listManagerCheckAll(const std::string& listkey, bool checkAll) {
  return g_pageModelHooks.listItemCheckAll ? g_pageModelHooks.listItemCheckAll(listkey, checkAll) : std::string();
}

// Asked anew on each call: the hook must be set and must answer true, so the result can change as
// the host comes and goes.
bool pageHostExists() { return g_pageModelHooks.hostExists && g_pageModelHooks.hostExists(); }
std::shared_ptr<TPageModelPage> pageHostCurHtml() {
  return g_pageModelHooks.CurHtml ? g_pageModelHooks.CurHtml() : nullptr;
}
std::shared_ptr<TPageModelPage> pageHostCurMainHtml() {
  return g_pageModelHooks.CurMainHtml ? g_pageModelHooks.CurMainHtml() : nullptr;
}
// A width of 0 stands for no surface hook; test for it before dividing by the result.
float pageSurfaceWidth() { return g_pageModelHooks.surfaceWidth ? g_pageModelHooks.surfaceWidth() : 0; }
float pageSurfaceHeight() { return g_pageModelHooks.surfaceHeight ? g_pageModelHooks.surfaceHeight() : 0; }

// Without a host nothing is busy, so input passes through.
bool pageHostProgressBusy() {
  return pageHostExists() && g_pageModelHooks.isProgressBusy && g_pageModelHooks.isProgressBusy();
}

void pageHostProgressKeptInput() {
  if (pageHostExists() && g_pageModelHooks.progressKeptInput) g_pageModelHooks.progressKeptInput();
}

// A host with progressHoldsPoint decides point by point. Without that hook a busy progress holds
// the whole page: (10, 10) and (900, 500) both give true.
bool pageHostProgressHolds(float x, float y) {
  if (!pageHostExists()) return false;
  if (g_pageModelHooks.progressHoldsPoint) return g_pageModelHooks.progressHoldsPoint(x, y);
  return pageHostProgressBusy();
}

// Takes a filled command, while the overload below names an element and goes to a different hook.
// Without a host the command is dropped, not kept for later.
void pageHostPostStyleChange(const TSytleChangeLink& command) {
  if (pageHostExists() && g_pageModelHooks.addOneStyleChangeNode) g_pageModelHooks.addOneStyleChangeNode(command);
}

void pageHostPostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                             TSytleChangeLinkMode mode, const std::string& logText) {
  if (pageHostExists() && g_pageModelHooks.addOneStyleChangeNodeByDomID)
    g_pageModelHooks.addOneStyleChangeNodeByDomID(domID, key, value, mode, logText);
}

void pageHostAddMouseOverAction(const TDom& dom, TDomMouseOverStaus mouse_move) {
  if (pageHostExists() && g_pageModelHooks.addMouseOverAction) g_pageModelHooks.addMouseOverAction(dom, mouse_move);
}

// Used for moves within one element, where both regions are needed; the overload above takes a
// whole element.
void pageHostAddMouseOverAction(const THtmlVcl& vcl, TDomMouseOverStaus mouse_move, const THtmlVcl& oldVcl) {
  if (pageHostExists() && g_pageModelHooks.addMouseOverActionVcl)
    g_pageModelHooks.addMouseOverActionVcl(vcl, mouse_move, oldVcl);
}

// Setting and reading the cursor must both be installed. With only one of them the surface counts
// as absent and neither hook is called.
bool pageSurfaceExists() { return g_pageModelHooks.setSurfaceCursor && g_pageModelHooks.surfaceCursor; }

void pageSurfaceSetCursor(TCursor cursor) {
  if (pageSurfaceExists()) g_pageModelHooks.setSurfaceCursor(cursor);
}

TCursor pageSurfaceCursor() { return pageSurfaceExists() ? g_pageModelHooks.surfaceCursor() : TCursor(0); }

std::shared_ptr<TPageModelGrid> pageGridGetExcel(const std::string& workName, const std::string& domID) {
  return g_pageModelHooks.getExcel ? g_pageModelHooks.getExcel(workName, domID) : nullptr;
}

// Finds the grid from a region instead of a work name and element id; each way has its own hook.
// Null has to be expected from both.
std::shared_ptr<TPageModelGrid> pageGridGetExcel(const THtmlVcl& vcl) {
  return g_pageModelHooks.getExcelByVcl ? g_pageModelHooks.getExcelByVcl(vcl) : nullptr;
}

std::shared_ptr<TPageModelGrid> pageGridCurExcel() {
  return g_pageModelHooks.curExcel ? g_pageModelHooks.curExcel() : nullptr;
}

void pageGridBindExcel(const std::string& domID) {
  if (g_pageModelHooks.bindExcel) g_pageModelHooks.bindExcel(domID);
}

void pageGridDeleteAllExcel() {
  if (g_pageModelHooks.deleteAllExcel) g_pageModelHooks.deleteAllExcel();
}

// Without a host or hook the default comes back directly. Otherwise it is handed to the hook,
// which decides when to use it.
std::string pageHostUrlParamsValue(const std::string& key, const std::string& def) {
  return pageHostExists() && g_pageModelHooks.getUrlParamsValue ? g_pageModelHooks.getUrlParamsValue(key, def) : def;
}

// Empty text is also returned without a host, so it does not prove that the input is empty.
std::string pageHostInputDataByID(const std::string& domID) {
  return pageHostExists() && g_pageModelHooks.getInputDataByID ? g_pageModelHooks.getInputDataByID(domID)
                                                               : std::string();
}

void pageHostShowAlert(const std::string& text, const std::string& ico, int32_t timeout, const std::string& buttonOkText,
                       const std::string& buttonCancelClick, bool autoBoxSize, const std::string& title) {
  if (pageHostExists() && g_pageModelHooks.showAlert)
    g_pageModelHooks.showAlert(text, ico, timeout, buttonOkText, buttonCancelClick, autoBoxSize, title);
}

void pageHostPostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                             const std::string& extra, TSytleChangeLinkMode mode, const std::string& logText) {
  if (!pageHostExists()) return;
  // At most one of the two hooks is called, so a command is not posted twice when both are
  // installed.
  if (g_pageModelHooks.addOneStyleChangeNodeByDomIDExtra)
    g_pageModelHooks.addOneStyleChangeNodeByDomIDExtra(domID, key, value, extra, mode, logText);
  else if (g_pageModelHooks.addOneStyleChangeNodeByDomID)  // a host that reads no extra still gets the command
    g_pageModelHooks.addOneStyleChangeNodeByDomID(domID, key, value, mode, logText);
}

// Off unless the hook is set and answers true. The two voucher notifications below ask it on each
// call, so switching the worker off silences them at once.
bool voucherWorkerEnabled() {
  return g_pageModelHooks.voucherWorkerEnabled && g_pageModelHooks.voucherWorkerEnabled();
}

void voucherMemoWatch(const std::string& tag, int32_t row, int32_t col, const std::string& text, int32_t key) {
  if (voucherWorkerEnabled() && g_pageModelHooks.voucherMemoWatch)
    g_pageModelHooks.voucherMemoWatch(tag, row, col, text, key);
}

void voucherTextChanged(const std::string& vclID, const std::string& value) {
  if (voucherWorkerEnabled() && g_pageModelHooks.voucherTextChanged) g_pageModelHooks.voucherTextChanged(vclID, value);
}

// ---- the grids' conveniences ----

std::shared_ptr<TPageModelPage> pageHostGetHtmlByWorkName(const std::string& workName) {
  return g_pageModelHooks.getHtmlByWorkName ? g_pageModelHooks.getHtmlByWorkName(workName) : nullptr;
}

// The returned id is what the text, hold and end calls take. 0 is returned when no start hook is
// installed.
uint64_t pageHostStartProgress(const std::string& domID, const std::string& layout, int32_t size, int32_t style,
                               const std::string& text, int32_t fontSize) {
  return g_pageModelHooks.startProgress ? g_pageModelHooks.startProgress(domID, layout, size, style, text, fontSize)
                                        : 0;
}

// The id is passed on untested, 0 included, and so it is in the hold and end calls.
void pageHostSetProgressText(uint64_t id, const std::string& text) {
  if (g_pageModelHooks.setProgressText) g_pageModelHooks.setProgressText(id, text);
}

void pageHostHoldProgressToElement(uint64_t id) {
  if (g_pageModelHooks.holdProgressToElement) g_pageModelHooks.holdProgressToElement(id);
}

void pageHostAddChildDomInLink(const std::string& markup, const std::string& domID) {
  if (pageHostExists() && g_pageModelHooks.addChildDomInLink) g_pageModelHooks.addChildDomInLink(markup, domID);
}

void pageHostEndProgress(uint64_t id) {
  if (g_pageModelHooks.endProgress) g_pageModelHooks.endProgress(id);
}

// Hands through the hook's raw pointer and frees nothing; null means there is no list for the
// caller to fill or read.
TAffectedCellList* drawSlotAffectedCells(int32_t slot) {
  return g_pageModelHooks.drawSlotAffectedCells ? g_pageModelHooks.drawSlotAffectedCells(slot) : nullptr;
}

TVekArray<THtmlVcl>* drawSlotRepaintVcls(int32_t slot) {
  return g_pageModelHooks.drawSlotRepaintVcls ? g_pageModelHooks.drawSlotRepaintVcls(slot) : nullptr;
}

// False means that the page has no function of that name; true says only that the call was made,
// not how it ended. Unlike callJavaScript it uses the given page directly, without the
// script-event queue and without falling back to the main page.
bool pageRunFunction(TPageModelPage& page, const std::string& name, const std::vector<std::string>& params) {
  PTFunction function = page.getOneFunction(name);
  if (!function) return false;
  page.callJavaScriptFunction(function, params);
  return true;
}

// ---- the edit overlay, the picker and the file dialog ----

void pageOverlayStartCell(const std::string& excelDomID, int32_t row, int32_t col, const THtmlVcl& vcl) {
  // The hook is bound by reference inside the condition, so it is not copied and the body runs
  // only when it is set. The other overlay and picker calls follow the same pattern.
  if (const auto& start = g_pageModelHooks.edit.startCell) start(excelDomID, row, col, vcl);
}

bool pageOverlayIsShowing() {
  const auto& showing = g_pageModelHooks.edit.isShowing;
  return showing && showing();
}

// 0 stands for no hook, so do not treat it as an edit to write to. The two calls below pass on
// whatever id they get.
uint64_t pageOverlayRunningEdit() {
  const auto& running = g_pageModelHooks.edit.runningEdit;
  return running ? running() : 0;
}

void pageOverlaySetVclText(uint64_t edit, const std::string& text) {
  if (const auto& set = g_pageModelHooks.edit.setVclText) set(edit, text);
}

void pageOverlayLoseFocus(uint64_t edit) {
  if (const auto& lose = g_pageModelHooks.edit.loseFocus) lose(edit);
}

// info and vclID are filled by the hook. Without one they keep the caller's old contents, so read
// them only after a true result.
bool pageOverlayEditState(THtmlEditInfo& info, std::string& vclID) {
  const auto& state = g_pageModelHooks.edit.editState;
  return state && state(info, vclID);
}

bool pageOverlayIsEditingExcelCell(int32_t row, int32_t col) {
  const auto& editing = g_pageModelHooks.edit.isEditingExcelCell;
  return editing && editing(row, col);
}

bool pageOverlayControlShowsText() {
  const auto& shows = g_pageModelHooks.edit.controlShowsText;
  return shows && shows();
}

void pageOverlayRequestImeRecover() {
  if (const auto& recover = g_pageModelHooks.edit.requestImeRecover) recover();
}

bool pagePickerOwen(TPickerOwen& owen) {
  const auto& owned = g_pageModelHooks.picker.owen;
  return owned && owned(owen);
}

bool pagePickerShowing(std::string& vclID) {
  // Cleared before the hook is tested, so an old id in the caller's variable is not mistaken for
  // the showing picker when no hook is set.
  vclID.clear();
  const auto& showing = g_pageModelHooks.picker.showing;
  return showing && showing(vclID);
}

void pagePickerHide() {
  if (const auto& hide = g_pageModelHooks.picker.hide) hide();
}

void pagePickerItemExcepand(const THtmlVcl& vcl) {
  if (const auto& expand = g_pageModelHooks.picker.itemExcepand) expand(vcl);
}

void pagePickerAccountShowLitInLink(const std::string& querytext) {
  if (const auto& filter = g_pageModelHooks.picker.AccountShowLitInLink) filter(querytext);
}

void pagePickerLayuiEnableCombobox(const std::string& domID, const std::string& vclID, int32_t col, TPickerOwen owner,
                                   const std::string& listKey, int32_t x, int32_t y) {
  // Returns nothing, so a caller cannot tell from here whether a picker opened; pagePickerShowing
  // answers that.
  if (const auto& open = g_pageModelHooks.picker.layuiEnableComboboxInLink)
    open(domID, vclID, col, owner, listKey, x, y);
}

bool pageFileDialog(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                    std::string& fileName) {
  const auto& dialog = g_pageModelHooks.fileDialog;
  // Without a hook the result is false and fileName stays as passed in, so use the name only after
  // true.
  return dialog && dialog(save, filter, defaultExt, dir, fileName);
}
