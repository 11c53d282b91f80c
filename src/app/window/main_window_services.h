#pragma once
// Every step of the main window's start-up and shut-down that reaches another subsystem,
// as one record of calls, so that a test can record their order (and call through).
// An empty member means the subsystem is not there: its step does nothing. Each
// subsystem fills its own members in DefaultMainWindowServices() when it lands.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;
class TConsoleSources;
class TWinClient;
class TWorkSurface;

// The page host's three events, as the main window hands them over at its creation.
struct TPageHostEvents {
  std::function<void(const std::string& url, const std::string& code, bool isuselocal)> onHtmlCodeIsReady;
  std::function<void(const std::string& overID, const std::string& downID, const std::string& upID, float x,
                     float y)>
      onVclChanged;
  std::function<void(const std::string& text, uint32_t textColor)> onHtmlConsoleLog;
};

struct TMainWindowServices {
  // The settings record written to "setup.data"; false when it could not be written.
  std::function<bool()> saveSettings;

  // The page host on the surface `work`; it reads the settings and creates the long-lived
  // engines (among them the worker-thread manager) at its creation.
  std::function<void(TWorkSurface* work, TPageHostEvents events)> createPageHost;
  std::function<void()> prepareForAppExit;  // stops drawing
  std::function<void()> freePageHost;
  std::function<void()> addNullWeb;                           // the placeholder page
  std::function<void(const std::string& url)> nativeToHtml;  // opens a page by name
  // A new layout pass of the current page (UpdateCurHtml with scm_account); nothing
  // without a page.
  std::function<void()> updateCurHtmlLayout;

  // The page-file cache ("webhtml", page code kept in the cache) and the resource index.
  std::function<void()> createWebFileInfo;
  std::function<void()> loadWebFileInfo;  // LoadFromCash
  std::function<void()> freeWebFileInfo;
  std::function<void()> loadServerFileInfo;

  // The cache engine; each member does nothing while the engine does not exist.
  std::function<void()> cacheLogin;
  std::function<void()> queueResumeAfterNetUp;
  std::function<void()> queueOnNetDown;

  // A script login waiting for the network.
  std::function<void()> userLoginResendAfterReconnect;
  std::function<void()> userLoginFallbackLocal;

  // Text layouts: frees every per-thread layout; runs work under the text-layout lock
  // (empty: the work runs unlocked).
  std::function<void()> resetThreadTextLayouts;
  std::function<void(const std::function<void()>& work)> withTextLayoutLock;

  // The socket client for the discovered endpoint, made the process-wide one; and its end.
  std::function<std::shared_ptr<TWinClient>()> createWinClient;
  std::function<void()> freeWinClient;

  // The page pools (THtmlPool) and the grid cell pools (TExcelPool).
  std::function<void()> createHtmlPool;
  std::function<void()> freeHtmlPool;
  std::function<void()> createExcelPool;
  std::function<void()> freeExcelPool;

  // The modal message box, and the width input box (no caption, no prompt): the typed
  // text, or nothing when cancelled.
  std::function<void(QWidget* parent, const std::string& text)> showMessage;
  std::function<std::optional<std::string>(QWidget* parent, const std::string& defaultText)> inputWidth;

  // What the developer console's tabs read of the page, the host, the cache and the voucher
  // worker (null: the console shows nothing of them).
  std::shared_ptr<TConsoleSources> consoleSources;
};

TMainWindowServices DefaultMainWindowServices();
