#pragma once
// The host's seams towards what is not built yet and towards the page: the long-lived
// engines of later subsystems, the grids of the draw cycle, and the few page calls the
// draw cycle and the surface make. Tests install recording fakes; the defaults are "nothing
// there" for the engines and grids and the real page for the page calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/model/html_vcls.h"
#include "page/model/record_pools.h"

class QImage;
class TWebHtml;
struct TDom;
class TVekThread;

// Engines of subsystems not built yet, each called at its step of the constructor or the
// destructor. An empty member creates nothing.
struct THostEngines {
  std::function<void()> createExcelManager;  // the grid manager, constructor step 18
  std::function<void()> freeExcelManager;    // destructor step 2
  // The voucher worker (step 25): the thread manager adopts it and stops it with the rest.
  std::function<std::unique_ptr<TVekThread>()> createDocumentThread;
  // FEnable of the voucher worker (off when a page is loaded).
  std::function<void(bool enable)> setDocumentThreadEnable;
  std::function<void()> createExcelACParser;  // the workbook import parser, step 25
  std::function<void()> freeExcelACParser;    // destructor step 17
  // Replaces the cache engine's refresh of the user's books after "home.html" loads; empty:
  // the host's own engine refreshes them.
  std::function<void()> updateShopUserCashDataFromServer;
};

// The grid manager's part in the draw cycle. Empty members: there is no grid.
struct THostGrids {
  std::function<void(TWebHtml& page)> deleteHtmlExcel;    // the grids of a closing page
  std::function<void()> InitExcelStyleAccount;            // a layout pass of the page's grids starts
  std::function<void()> accountExcelStyleData;            // lay out every grid of the page
  std::function<void()> accountAfter;                     // pending data-table rows and page changes
  std::function<void(TWebHtml& page, const std::string& excelDomID)> clearEditID;  // a grid's FEditID
};

// The page calls of the draw cycle and of the surface input. The base class calls the real
// page; a call the page does not offer yet does nothing. Tests derive a probe that records.
class THostPageOps {
 public:
  virtual ~THostPageOps() = default;
  virtual void Draw(TWebHtml& page, QImage* bmp, bool updateVcl, int reDrawLevel);
  // Runs a page function by name; nothing when the page has none.
  virtual void callEvent(TWebHtml& page, const std::string& name, const std::vector<std::string>& args);
  virtual void rebindImageViewLabelsAfterHtmlReload(TWebHtml& page);
  virtual void beginWorkrootPixelPatch(TWebHtml& page);
  // The cycle changed only these elements' background colours.
  virtual void limitDrawTo(TWebHtml& page, const std::vector<std::string>& ids);
  virtual void WorkOwerHtmlShow(TWebHtml& page);
  virtual bool isLiveMouseDragMove(TWebHtml& page, const std::string& domID, const std::string& key);
  virtual void markDCDirtyFromDomID(TWebHtml& page, const std::string& domID, bool ancestors, bool overflowCanvas,
                                    bool skipStart);
  virtual void markDCDirtyFromDomIDUpTo(TWebHtml& page, const std::string& domID, const std::string& stopAtDomID);
  virtual void freeAllDCCache(TWebHtml& page);
  virtual void invalidateAllDC(TWebHtml& page);
  virtual void advanceImageViewFrame(TWebHtml& page, const std::string& domID);
  // The element ids the inspector's queued edits changed; none when nothing was applied.
  virtual std::vector<std::string> applyDomInspectEdits(TWebHtml& page);
  virtual void replayPendingScanLoginQR(TWebHtml& page);
  virtual void EditHide(TWebHtml& page);
  // A deferred command of the batch, after the layout; rebuild asks for new hit regions.
  virtual void runAfterEvent(TWebHtml& page, const TAtferEvent& event, bool& rebuild);
  // The surface's pointer events.
  virtual void selfWorkMouseMove(TWebHtml& page, TShiftState shift, float x, float y);
  virtual void SelfMouseDown(TWebHtml& page, TMouseButton button, TShiftState shift, float x, float y);
  virtual void SelfMouseUp(TWebHtml& page, TMouseButton button, TShiftState shift, float x, float y);
  virtual void selfOnMouseWheel(TWebHtml& page, TShiftState shift, int32_t wheelDelta);
  // The input routing's page calls.
  virtual void callDomEvent(TWebHtml& page, const TDom& dom, const std::string& eventName, const std::string& data);
  virtual void setJsValue(TWebHtml& page, const std::string& name, const std::string& value);
  virtual void selfDomClick(TWebHtml& page, const std::string& vclID);
  virtual void selfDomWheelByVclID(TWebHtml& page, const std::string& vclID, TShiftState shift, int32_t wheelDelta);
  virtual void setExcelSelectArea(TWebHtml& page, const std::string& downID, const std::string& upID);
  virtual bool subsidiaryComboKbdStep(TWebHtml& page, const std::string& domID, int32_t delta);
  virtual int32_t subsidiaryComboKbdCommit(TWebHtml& page, const std::string& domID);
  virtual void prepareMouseDragFast(TWebHtml& page, const std::string& domID);
  virtual void endMouseDragFast(TWebHtml& page);
  virtual void setInputValue(TWebHtml& page, const std::string& domID, const std::string& value);
};

// ---- the main window ----
// Its orderly close, which ends the program (a declined start-up disclaimer asks for it).
// Uninstalled, the Qt application quits once the current event has been handled. Main thread.
void SetMainWindowCloseHook(std::function<void()> hook);
void closeMainWindowOrderly();

// ---- the script action editor ----
// Shows the editor form with the key its stored actions go under; installed where the form
// is made. Uninstalled, nothing happens. Any thread.
void SetScriptActionEditorHook(std::function<void(const std::string& key)> hook);
void openScriptActionEditor(const std::string& key);
