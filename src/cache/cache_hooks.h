#pragma once
// Seams through which the cache reaches other subsystems: the page host's developer console
// and page calls, the cache engine's scene slots, the server calls and the page-file cache.
// Each is installed once by its owner (tests install fakes); calls made while nothing is
// installed do nothing, except the server calls, which then use the real named-call layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cache/schema.h"

// What the row-text operations read of a scene slot: an immutable record that the slot
// publishes anew when its year changes, so it is read without the slot's lock.
struct TSceneSlotView {
  TCashSceneStyle FSceneIndex = cs_none;
  TExtNameArray FClientExtName;  // the scene's five client-ext field names
  uint16_t FYear = 0;
};

// The developer console line of the page host (text, colour as ARGB).
using TConsoleLogHook = std::function<void(std::string_view text, uint32_t argb)>;
void setCacheConsoleLogHook(TConsoleLogHook hook);
// True when a console is installed and the line was handed to it.
bool cacheConsoleLog(std::string_view text, uint32_t argb);

// The engine's slot of a scene (its entry of the slot dictionary), or null. A view handed out
// stays valid while the engine lives.
using TEngineSlotHook = std::function<const TSceneSlotView*(uint16_t scene)>;
void setEngineSlotHook(TEngineSlotHook hook);
const TSceneSlotView* engineSlotOfScene(uint16_t scene);

// Server calls of the cache: the named-call layer, the connection state and the shared request
// query. Nothing installed means the real layer (ajax, isClientConnected,
// buildServerQueryParams); tests install a recording fake. Reply handlers run on whatever
// thread delivers the reply.
using TCacheReplyPro = std::function<void(const std::string& text)>;
struct TCacheServerCalls {
  // (call name, data text, success, error, mark answered) -> handed to the connection
  std::function<bool(const std::string&, const std::string&, TCacheReplyPro, TCacheReplyPro, bool)> ajax;
  std::function<bool()> isConnected;
  std::function<std::string()> queryParams;
};
void setCacheServerCalls(TCacheServerCalls calls);
bool cacheAjax(const std::string& call, const std::string& data, TCacheReplyPro success, TCacheReplyPro error,
               bool markAnswered);
bool cacheIsClientConnected();
std::string cacheServerQueryParams();

// A function of the current page called by name with argument texts (queued by the page host).
// Uninstalled it does nothing.
using TCachePageCallHook = std::function<void(const std::string& name, const std::vector<std::string>& args)>;
void setCachePageCallHook(TCachePageCallHook hook);
void cacheCallJavaScript(const std::string& name, const std::vector<std::string>& args);

// The page-file cache's record of a page's server version ("T" name "|C" version items
// separated by ";"). Uninstalled, the record goes to the page-file cache when there is one.
using TCacheWebVersionHook = std::function<void(const std::string& info, bool isPublic)>;
void setCacheWebVersionHook(TCacheWebVersionHook hook);
void cacheUpdateWebVersionInfo(const std::string& info, bool isPublic);

// An open page and its grids as the cache sees them; the page host and the grids implement
// them. A page pointer handed out by a hook is valid for the call that received it; a grid
// is handed out as a reference that keeps it alive (a freed grid then does nothing).
class TCacheGrid {
 public:
  virtual ~TCacheGrid() = default;
  virtual bool isLayuiTale() = 0;                // runs as a data table
  virtual std::string LayuiScene() = 0;          // table name of the rows it shows
  virtual bool layuiCodeTreeAlreadyOpen() = 0;   // shows the account-code tree
  virtual void showLayuiListData() = 0;          // reloads its current page of rows
};

class TCachePage {
 public:
  virtual ~TCachePage() = default;
  virtual std::string ExcelDomID() = 0;  // comma-separated grid element ids
  virtual std::shared_ptr<TCacheGrid> getExcelByDomID(const std::string& id) = 0;
  virtual void updateAccountArea() = 0;  // UpdateCurHtml with scm_account
  // The page's file name ("home.html").
  virtual std::string fileName() { return {}; }
  // Whether the page's published element tree holds an element with that id.
  virtual bool hasPublishedElement(const std::string&) { return false; }
  // The next drawing checks the page's pictures again.
  virtual void markPicturesNeedRecheck() {}
  // The page's work name (its file name, or the work page it shows); empty when unknown.
  virtual std::string workName() { return {}; }
  // Queues an input-value change of an element of the page (applied by its drawing thread).
  virtual void setInputValue(const std::string& domId, const std::string& value) {
    (void)domId;
    (void)value;
  }
};

// The page host's current and main page (none before a page is open). Uninstalled: none.
struct TCachePageHooks {
  std::function<TCachePage*()> CurHtml;
  std::function<TCachePage*()> CurMainHtml;
  // A style-change command for an element of the current page (element id, key, value, mode
  // as a TSytleChangeLinkMode value, log text), applied later by the draw thread.
  std::function<void(const std::string& domId, const std::string& key, const std::string& value, uint8_t mode,
                     const std::string& logText)>
      addOneStyleChangeNodeByDomID;
  // A built-in page function (TFunctionSystemName id) queued with its parameter and time to live.
  std::function<void(int32_t function, const std::string& param, int32_t ttlMs)> addOneJsEvent;
  // Page storage of the logged-in user; "" for a key not there.
  std::function<std::string(const std::string& key)> getStorage;
  std::function<bool(const std::string& key)> keyExistInStorage;  // the user's entry is there
  std::function<void(const std::string& key, const std::string& value, bool saveToLocal)> setStorage;
  // A short message over whatever page is open (classify 0 notice, 1 success, 2 error), for
  // timeoutSeconds; any thread.
  std::function<void(const std::string& text, uint8_t classify, int32_t timeoutSeconds)> toast;
};
void setCachePageHooks(TCachePageHooks hooks);
TCachePageHooks cachePageHooks();

// The voucher worker. Uninstalled: no worker.
struct TCacheVoucherHooks {
  std::function<bool()> workerEnabled;  // exists and processes commands
  std::function<void()> DocumentWorkDateChanged;
  // Stops the worker's processing and drops its commands before a book switch.
  std::function<void()> resetForShopSwitch;
  std::function<void()> notifyShopSingleUserReady;
  std::function<int32_t()> curID;  // the voucher open in the editor, 0 for none
  // The server replaced a voucher's id or number.
  std::function<void(int32_t oldId, int32_t newId, int32_t number)> reShowThisDocumentWhenServerUpdated;
  // The cache holds another version of a voucher than before: the server's (another client
  // changed it, or its refused edit's newer version arrived), or the one the user chose with
  // 重试/放弃 (byChoice). The worker shows it when it shows that voucher.
  std::function<void(int32_t id, bool byChoice)> voucherRowChanged;
};
void setCacheVoucherHooks(TCacheVoucherHooks hooks);
TCacheVoucherHooks cacheVoucherHooks();
