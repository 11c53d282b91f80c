#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <thread>

#include "app/console/console_log.h"
#include "app/window/console_log_view.h"
#include "app/window/inspector_rows.h"
#include "app/window/window_parts.h"
#include "cache/scenes.h"
#include "net/ajax.h"
#include "net/endpoint.h"
#include "net/win_client.h"
#include "page/host/tipbox/tip_box_window.h"
#include "page/model/html_vcl.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/main_thread.h"
#include "runtime/settings.h"
#include "runtime/thread_manager.h"
#include "runtime/workspace.h"

namespace {

const char* const kNoWorkspace = "获取数据工作空间失败,本软件不能正常工作";
const char* const kNoEndpoint = "没有获取到正确的业务工作域名,本软件不能正常工作";
constexpr uint32_t kStatusOffColor = 0xFF4D4D4D;
constexpr uint32_t kStatusOnColor = 0xFF008000;
constexpr uint32_t kStatusUpColor = 0xFF4CAF50;

}  // namespace

// F12 aimed at any widget of the main window toggles the console; every other key passes.
class TForm1::TKeyFilter : public QObject {
 public:
  explicit TKeyFilter(TForm1* form) : QObject(form), FForm(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    if (static_cast<QWidget*>(watched)->window() != FForm) return false;
    return FForm->FormKeyDown(static_cast<QKeyEvent*>(event)->key());
  }

 private:
  TForm1* FForm;
};

TForm1::TForm1(TMainWindowServices services, QWidget* parent) : QMainWindow(parent), FServices(std::move(services)) {
  buildComponents();
}

TForm1::~TForm1() {
  FormDestroy();
  // The console's event taps call into this window: they go while it is still whole.
  qDeleteAll(findChildren<QObject*>(TEventTap::kObjectName));
}

bool TForm1::StartUp() {
  FStarting = true;
  const bool ok = FormCreate();
  FStarting = false;
  if (!ok) return false;
  FormShow();
  showMaximized();
  return true;
}

void TForm1::showStatus(const std::string& text, const std::string& hint, uint32_t color) {
  lab_netstatus->setProperty("hint", QString::fromStdString(hint));
  QPalette pal = lab_netstatus->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(color));
  lab_netstatus->setPalette(pal);
  setStatusText(text);
}

// The label is a child of the status image, which clips it: both widen for a text longer than
// their first size, so no status is cut off.
void TForm1::setStatusText(const std::string& text) {
  lab_netstatus->setText(QString::fromStdString(text));
  const int width = std::max(kStatusLabelWidth, lab_netstatus->sizeHint().width());
  lab_netstatus->resize(width, lab_netstatus->height());
  Image1->setFixedWidth(std::max(kStatusImageWidth, lab_netstatus->x() + width));
  lab_netstatus->repaint();
}

void TForm1::saveSettings() {
  if (FServices.saveSettings) FServices.saveSettings();
}

// Discovery runs on a short-lived helper while the main thread waits without user input;
// its progress texts reach the label through the main-thread queue. Nothing else runs
// meanwhile, so no other thread reads the endpoint while it is written.
bool TForm1::discoverEndpoint() {
  QPointer<TForm1> self(this);
  SetStartupStatusHook([self](const std::string& text) {
    QueueToMainThread([self, text] {
      if (!self) return;
      self->FStartupTexts.push_back(text);
      self->setStatusText(text);
    });
  });
  bool found = false;
  bool done = false;
  QEventLoop wait;
  std::thread helper([&] {
    try {
      found = getBuinessUrl();
    } catch (const std::exception& e) {
      WriteLog(std::string("getBuinessUrl ERROR:") + e.what(), "ERROR", 2);
    }
    QueueToMainThread([&] {
      done = true;
      wait.quit();
    });
  });
  while (!done) wait.exec(QEventLoop::ExcludeUserInputEvents);
  helper.join();
  SetStartupStatusHook(nullptr);
  return found;
}

void TForm1::createPageHostOrStandIns() {
  if (FServices.createPageHost) {
    QPointer<TForm1> self(this);
    TPageHostEvents events;
    events.onHtmlCodeIsReady = [self](const std::string& url, const std::string& code, bool local) {
      if (self) self->HtmlCodeIsReady(url, code, local);
    };
    events.onVclChanged = [self](const std::string& over, const std::string& down, const std::string& up, float x,
                                 float y) {
      if (self) self->showVclChanged(over, down, up, x, y);
    };
    events.onHtmlConsoleLog = [self](const std::string& text, uint32_t color) {
      if (self) self->htmlConsoleLog(text, color);
    };
    FServices.createPageHost(work, std::move(events));
    FPageHostCreated = true;
    return;
  }
  // Without the page host the window does its two start-up duties that concern the rest:
  // the settings read and the worker-thread manager the socket client's keep-alive needs.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect(0, 0, 1920, 1080);
  ConfigIniData.read(screen.width(), screen.height());
  if (!GlobalThreadManager.load()) {
    FOwnThreadManager = new TVekThreadManager;
    GlobalThreadManager.store(FOwnThreadManager);
  }
}

bool TForm1::FormCreate() {
  setWindowTitle(kCaption);
  g_Buiness_URL.clear();
  g_Buiness_port = 0;
  iscanRunSelf = false;

  const std::string workspacePath = getWorkspacePath();
  if (!workspacePath.empty()) {
    ForceDirectories(workspacePath + "data/");
    setCacheFolderTexts(workspacePath);
  }
  if (workspacePath.empty()) {
    if (FServices.showMessage) FServices.showMessage(this, kNoWorkspace);
    return false;
  }

  if (!isVisible()) show();  // at design size, so that discovery's texts are seen
  if (!discoverEndpoint()) {
    if (FServices.showMessage) FServices.showMessage(this, kNoEndpoint);
    return false;
  }

  iscanRunSelf = true;
  isNotfirstRunEvent = false;
  connect(controlbox, &QTabWidget::currentChanged, this, [this] { controlboxChange(); });
  publishConsoleShowing(ConfigIniData.console_show);  // before the draw thread can ask
  createPageHostOrStandIns();
  // The settings are read now: the title says when the user has the log hold book contents.
  if (LogKeepsBookData()) setWindowTitle(QString::fromUtf8(kCaption) + "    " + QString::fromUtf8(kDiagnosticLogNote));
  FVcl_Click_ID.clear();
  SetLogFolder(workspacePath + "log/", "/");
  cleanLogFiles();
  if (FServices.createHtmlPool) {
    FServices.createHtmlPool();
    FHtmlPoolCreated = true;
  }
  if (FServices.createExcelPool) {
    FServices.createExcelPool();
    FExcelPoolCreated = true;
  }

  move(ConfigIniData.formLeft, ConfigIniData.formTop);
  resize(ConfigIniData.formWidth, ConfigIniData.formHeight);
  controlbox->resize(ConfigIniData.console_width, controlbox->height());
  controlbox->setVisible(ConfigIniData.console_show);

  ensureHostLayouts();
  applyConsoleLayout();
  attachConsoleView();
  if (!FKeyFilter) {
    FKeyFilter = new TKeyFilter(this);
    qApp->installEventFilter(FKeyFilter);
  }
  restoreSplitSizes();
  updateConsoleActive();

  FReConnent = false;
  appDrawReady = true;
  showStatus("网络未连接", "0", kStatusOffColor);

  if (FServices.createWinClient) {
    std::shared_ptr<TWinClient> client = FServices.createWinClient();
    FWinClientCreated = true;
    if (client) {
      QPointer<TForm1> self(this);
      client->SetOnClientConnectEventSucess([self] {
        if (self) self->onServerConnected();
      });
      client->SetOnClientConnectEventDicConnect([self] {
        if (self) self->onServerDisconnected();
      });
      client->EnsureConnected();
    }
  }
  Timer1->start();
  return true;
}

void TForm1::FormShow() {
  if (!iscanRunSelf || isNotfirstRunEvent) return;
  isNotfirstRunEvent = true;
  if (FServices.createWebFileInfo) {
    FServices.createWebFileInfo();
    FWebFileInfoCreated = true;
    if (FServices.loadWebFileInfo) FServices.loadWebFileInfo();
  }
  if (FServices.loadServerFileInfo) FServices.loadServerFileInfo();
  if (FServices.addNullWeb) FServices.addNullWeb();
  if (FServices.cacheLogin) FServices.cacheLogin();
  if (FServices.nativeToHtml) FServices.nativeToHtml("login.html");
}

void TForm1::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  Timer1->stop();
  // The network log's observers go before the widgets they fill.
  setAjaxObservers(nullptr, nullptr);
  if (FKeyFilter) qApp->removeEventFilter(FKeyFilter);
  if (iscanRunSelf) collectSplitSizes();
  if (FConsoleView) FConsoleView->SetActive(false);
  appClosing = true;
  // After a failed start-up the settings were never read: saving would write the defaults
  // over the user's file.
  if (iscanRunSelf) saveSettings();
  if (FPageHostCreated) {
    if (FServices.prepareForAppExit) FServices.prepareForAppExit();
  } else if (FOwnThreadManager) {
    // Where the page host would stop its engines: the keep-alive worker ends before the
    // socket client it uses is freed.
    GlobalThreadManager.store(nullptr);
    delete FOwnThreadManager;
    FOwnThreadManager = nullptr;
  }
  if (FWinClientCreated && FServices.freeWinClient) FServices.freeWinClient();
  if (iscanRunSelf && FServices.resetThreadTextLayouts) FServices.resetThreadTextLayouts();
  if (FPageHostCreated && FServices.freePageHost) FServices.freePageHost();
  if (FWebFileInfoCreated && FServices.freeWebFileInfo) FServices.freeWebFileInfo();
  if (FExcelPoolCreated && FServices.freeExcelPool) FServices.freeExcelPool();
  if (FHtmlPoolCreated && FServices.freeHtmlPool) FServices.freeHtmlPool();
  FPageHostCreated = FWebFileInfoCreated = FExcelPoolCreated = FHtmlPoolCreated = FWinClientCreated = false;
  FStyleEditMaps.reset();
}

void TForm1::FormResize() {
  if (!iscanRunSelf) return;
  applyConsoleLayout();
  saveSettings();
}

void TForm1::Timer1Timer() {
  std::shared_ptr<TWinClient> client = getWinClient();
  const std::string local = g_Buiness_URL == "127.0.0.1" ? "[本地测试]" : "";
  if (client && client->connected())
    showStatus("网络连接成功" + local, "1", kStatusOnColor);
  else
    showStatus("网络未连接" + local, "0", kStatusOffColor);
  refreshInspectorIfChanged();
}

bool TForm1::FormKeyDown(int key) {
  if (key != Qt::Key_F12) return false;
  toggleConsole();
  return true;
}

void TForm1::onServerConnected() {
  if (!IsMainThread()) return;
  showStatus("网络连接正常", "1", kStatusUpColor);
  if (pageHostExists()) {
    std::shared_ptr<TPageModelPage> page = pageHostCurMainHtml();
    if (!page) page = pageHostCurHtml();
    if (page) {
      if (PTFunction fn = page->getOneFunction("hideServerMaintainBox")) page->callJavaScriptFunction(fn, {});
    }
  }
  if (!FReConnent) {
    FReConnent = true;
    QPointer<TForm1> self(this);
    setAjaxObservers(
        [self](const TAjaxMessage& m) {
          if (self) self->netRequestPosted(m);
        },
        [self](const TAjaxMessage& m) {
          if (self) self->netReplyReceived(m);
        });
  }
  if (FServices.userLoginResendAfterReconnect) FServices.userLoginResendAfterReconnect();
  if (FServices.queueResumeAfterNetUp) FServices.queueResumeAfterNetUp();
}

void TForm1::onServerDisconnected() {
  if (!IsMainThread()) return;
  if (FServices.userLoginFallbackLocal) FServices.userLoginFallbackLocal();
  if (FServices.queueOnNetDown) FServices.queueOnNetDown();
}

void TForm1::HtmlCodeIsReady(const std::string& url, const std::string& code, bool isuselocal) {
  if (!IsMainThread()) return;
  QString text = MemoText("页面路径：" + url);
  text += "\n" + MemoText(std::string("是否使用本地缓存：") + (isuselocal ? "True" : "False")) + "\n";
  text += "\n" + MemoText(code);
  memo_code->setPlainText(text);
}

void TForm1::htmlConsoleLog(const std::string& text, uint32_t textColor) {
  if (std::shared_ptr<TConsoleLogBuffer> buffer = GetConsoleLogBuffer()) buffer->Push(text, textColor, 0, 0, false);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // An open tip box holds its own event loop and would keep the program running once this
  // window has gone: a close answers it as declined.
  cancelTipBoxForQuit();
  // A close during start-up (a signal while discovery runs) ends the program once start-up
  // has returned, instead of leaving it half made.
  if (FStarting) {
    FCloseRequested = true;
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}
