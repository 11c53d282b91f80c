/*
 * Builds the record of calls through which the main window reaches the other subsystems, mostly as
 * small lambdas over process-wide objects. Building it starts none of those steps; only the
 * console sources are made at once, and the rest runs when the window calls a member. Create and
 * free members work in pairs on shared globals such as gPageHost and g_htmlPool. Calls that depend
 * on an engine, a manager or the page host look it up each time and do nothing while it is absent.
 * prepareForAppExit has to run before the page host and the cache are freed.
 */
#include "app/window/main_window_services.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <functional>
#include <mutex>

#include "app/window/console_sources.h"
#include "app/window/file_dialogs.h"
#include "cache/cash_engine.h"
#include "import/import_install.h"
#include "net/file_transfer.h"
#include "net/resource_cache.h"
#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/engine/engine_install.h"
#include "page/host/draw_dispatch.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/record_pools.h"
#include "platform/work_surface.h"
#include "runtime/settings.h"
#include "builtins/pdf/pdf_export.h"
#include "builtins/login.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/grid/excel_pool.h"
#include "voucher/document_thread.h"

namespace {
// The page host, from the window's creation to its destruction.
std::unique_ptr<THtml> gPageHost;
}  // namespace

TMainWindowServices DefaultMainWindowServices() {
  TMainWindowServices s;
  s.saveSettings = [] { return ConfigIniData.save(); };
  // The client that is made process-wide is also the one returned, so the window and the rest of
  // the program work with the same object.
  s.createWinClient = [] {
    std::shared_ptr<TWinClient> client = TWinClient::Create();
    setWinClient(client);
    return client;
  };
  s.freeWinClient = [] { freeWinClient(); };
  s.createHtmlPool = [] { g_htmlPool = new THtmlPool; };
  // The pointer is set to null after the delete, so freeing twice does nothing and a later reader
  // finds null instead of a freed pool.
  s.freeHtmlPool = [] {
    delete g_htmlPool;
    g_htmlPool = nullptr;
  };
  s.createWebFileInfo = [] {
    installFileTransferHooks();
    setWebFileInfo(TWebFileInfo::Create("webhtml", true));
  };
  s.loadWebFileInfo = [] {
    if (auto info = getWebFileInfo()) info->LoadFromCash();
  };
  s.freeWebFileInfo = [] { setWebFileInfo(nullptr); };
  s.loadServerFileInfo = [] { loadServerFileInfo(); };
  s.resetThreadTextLayouts = [] { ResetThreadTextLayouts(); };
  // The mutex is recursive, so work may take the text-layout lock again on the same thread. The
  // guard also releases it when work throws.
  s.withTextLayoutLock = [](const std::function<void()>& work) {
    std::recursive_mutex* textLock = TextLayoutLock();  // none before set-up or after tear-down
    if (!textLock) return work();
    std::lock_guard<std::recursive_mutex> lock(*textLock);
    work();
  };
  s.showMessage = [](QWidget* parent, const std::string& text) {
    QMessageBox::information(parent, QString(), QString::fromStdString(text));
  };
  s.inputWidth = [](QWidget* parent, const std::string& defaultText) -> std::optional<std::string> {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, QString(), QString(), QLineEdit::Normal, QString::fromStdString(defaultText), &ok);
    // Cancel gives no value, while confirming an empty field gives an empty string, so the caller
    // can tell the two apart.
    if (!ok) return std::nullopt;
    return answer.toStdString();
  };
  s.updateCurHtmlLayout = [] { updateCurrentPage(scm_account); };
  // The cache engine is made later by the page host: until it lives these do nothing.
  s.cacheLogin = [] {
    // The atomic pointer is read once into a local, so the null test and the call see the same
    // engine.
    if (TCashData* engine = g_cashData.load()) engine->Login();
  };
  s.queueResumeAfterNetUp = [] {
    if (TCashData* engine = g_cashData.load()) engine->queueResumeAfterNetUp();
  };
  s.queueOnNetDown = [] {
    if (TCashData* engine = g_cashData.load()) engine->queueOnNetDown();
  };
  // The options are filled completely before the host is built, because the host takes them at
  // construction and creates its engines through them.
  s.createPageHost = [](TWorkSurface* work, TPageHostEvents events) {
    THtml::TOptions options;
    options.dispatch = makeDrawDispatch(pageDrawDispatchSeams());
    options.engines.createExcelManager = [] { createExcelManager(); };
    options.engines.freeExcelManager = [] { freeExcelManager(); };
    options.engines.createExcelACParser = [] { createImportParser(); };
    options.engines.freeExcelACParser = [] { freeImportParser(); };
    // The grid hooks ask for the manager at each call instead of capturing it, since it is created
    // and freed through the engine hooks above and may not exist yet or any more.
    options.grids.deleteHtmlExcel = [](TWebHtml& page) {
      if (TExcelManager* manager = ExcelManager()) manager->deleteHtmlExcel(page);
    };
    options.grids.InitExcelStyleAccount = [] {
      if (TExcelManager* manager = ExcelManager()) manager->InitExcelStyleAccount();
    };
    options.grids.accountExcelStyleData = [] {
      if (TExcelManager* manager = ExcelManager()) manager->accountExcelStyleData();
    };
    options.grids.accountAfter = [] {
      if (TExcelManager* manager = ExcelManager()) manager->accountAfter();
    };
    options.grids.clearEditID = [](TWebHtml& page, const std::string& excelDomID) {
      if (TExcelManager* manager = ExcelManager()) manager->clearEditID(page, excelDomID);
    };
    // The new worker is handed over in a unique_ptr, so whoever calls this hook owns it and ends
    // its life.
    options.engines.createDocumentThread = [] { return std::unique_ptr<TVekThread>(new TDocumentTHread()); };
    options.engines.setDocumentThreadEnable = [](bool enable) {
      if (TDocumentTHread* worker = g_documentThread.load()) worker->FEnable = enable;
    };
    // The available geometry leaves out areas reserved by the desktop, such as a task bar. Without
    // a primary screen the options keep the sizes they were constructed with.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      options.screenWidth = screen->availableGeometry().width();
      options.screenHeight = screen->availableGeometry().height();
    }
    gPageHost = std::make_unique<THtml>(work, std::move(options));
    // The events are attached only after construction, so nothing the host raises while it is
    // being built reaches the window through them.
    gPageHost->FOnHtmlCodeIsReady = std::move(events.onHtmlCodeIsReady);
    gPageHost->FVclChanged = std::move(events.onVclChanged);
    gPageHost->FOnHtmlConsoleLog = std::move(events.onHtmlConsoleLog);
    InstallQtFileDialogs();
  };
  s.prepareForAppExit = [] {
    if (gPageHost) gPageHost->prepareForAppExit();
    // Running exports read the cache and queue page calls: they finish before either is freed.
    waitForPdfExports();
  };
  s.freePageHost = [] {
    // The dialogs are removed before the host goes, the reverse of the order in createPageHost.
    RemoveQtFileDialogs();
    gPageHost.reset();
  };
  s.addNullWeb = [] {
    if (gPageHost) gPageHost->addNullWeb();
  };
  s.nativeToHtml = [](const std::string& url) {
    if (gPageHost) gPageHost->nativeToHtml(url);
  };
  s.consoleSources = DefaultConsoleSources();
  s.createExcelPool = [] { SetUpExcelPool(); };
  s.freeExcelPool = [] { TearDownExcelPool(); };
  s.userLoginResendAfterReconnect = [] { userLoginResendAfterReconnect(); };
  s.userLoginFallbackLocal = [] { userLoginFallbackLocal(); };
  return s;
}
