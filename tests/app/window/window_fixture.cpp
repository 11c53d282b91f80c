/*
 * Builds the main window for tests from services that mostly only record their names, and drives
 * Qt events and the main-thread queue by hand. SetUp and TearDown put process-wide state back
 * around each test; in between, a test takes services from the recorder, constructs the window
 * from them and reads what was recorded. The service lambdas hold the recorder's address, so it
 * must outlive the window, whose destructor still calls several of them.
 */
#include "window_fixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

#include "app/console/console_log.h"
#include "app/console/dom_inspect.h"
#include "cache/scenes.h"
#include "net/ajax.h"
#include "net/endpoint.h"
#include "net/win_client.h"
#include "runtime/app_flags.h"
#include "runtime/datetime.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/settings.h"
#include "runtime/workspace.h"
#include "builtins/builtins.h"

std::string Std(const QString& s) { return s.toStdString(); }

// The loop tests the time after each pass, so with ms of 0 both queues are still served once.
void PumpEvents(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ServeMainThreadQueue(0);
  } while (t.elapsed() < ms);
}

// Asks done() before serving anything, so a condition that already holds returns at once with
// queued events untouched. The time limit is checked only after done() fails, so a condition met
// in the last pass still counts.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ServeMainThreadQueue(0);
    usleep(1000);
  }
  return true;
}

// A failed ASSERT here leaves only this helper; the caller carries on unless it checks for the
// failure.
void WriteEndpointFile(const std::string& host, int32_t port) {
  const TDateTimeParts now = DecodeDateTime(NowDateTime());
  char today[16];
  std::snprintf(today, sizeof today, "%04d%02d%02d", now.year, now.month, now.day);
  // On 2024-05-06 today is "20240506" and created is "20240506090807006".
  const std::string created = std::string(today) + "090807006";
  ASSERT_TRUE(ForceDirectories(WorkspaceFolder()));
  ASSERT_TRUE(writeEndpointFile(WorkspaceFolder() + "wqf.db", created, today, host, port));
}

TLabelState LabelState(const QLabel* label) {
  return {Std(label->text()), Std(label->property("hint").toString()),
          label->palette().color(QPalette::WindowText).rgba()};
}

TMainWindowServices TServiceRecorder::Services(bool withClient, bool withPageHost) {
  TMainWindowServices s = DefaultMainWindowServices();
  auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
  // Each default is copied out before its member is replaced, so the wrapper reaches the real
  // service and not itself.
  const auto save = s.saveSettings;
  // The hook is looked up at call time, so a test can set it after the window is built, and it
  // sees the state just before the real save.
  s.saveSettings = [this, save] {
    calls.push_back("saveSettings");
    if (insideSave) insideSave();
    return save();
  };
  if (withPageHost) {
    // Makes no page host, but keeps the events so a test can raise them itself.
    s.createPageHost = [this](TWorkSurface*, TPageHostEvents events) {
      calls.push_back("createPageHost");
      hostEvents = std::move(events);
      ConfigIniData.read(1920, 1080);
    };
  } else {
    s.createPageHost = nullptr;  // the window's stand-ins
  }
  s.prepareForAppExit = record("prepareForAppExit");
  s.freePageHost = record("freePageHost");
  s.addNullWeb = record("addNullWeb");
  s.nativeToHtml = [this](const std::string& url) { calls.push_back("nativeToHtml " + url); };
  s.updateCurHtmlLayout = record("updateCurHtmlLayout");
  s.createWebFileInfo = record("createWebFileInfo");
  s.loadWebFileInfo = record("loadWebFileInfo");
  s.freeWebFileInfo = record("freeWebFileInfo");
  s.loadServerFileInfo = record("loadServerFileInfo");
  s.cacheLogin = record("cacheLogin");
  s.queueResumeAfterNetUp = record("queueResumeAfterNetUp");
  s.queueOnNetDown = record("queueOnNetDown");
  s.userLoginResendAfterReconnect = record("userLoginResendAfterReconnect");
  s.userLoginFallbackLocal = record("userLoginFallbackLocal");
  s.resetThreadTextLayouts = record("resetThreadTextLayouts");
  const auto create = s.createWinClient;
  if (withClient) {
    s.createWinClient = [this, create] {
      calls.push_back("createWinClient");
      if (beforeClient) beforeClient();
      return create();
    };
  } else {
    s.createWinClient = nullptr;
  }
  const auto freeClient = s.freeWinClient;
  s.freeWinClient = [this, freeClient] {
    calls.push_back("freeWinClient");
    freeClient();
  };
  const auto createPool = s.createHtmlPool, freePool = s.freeHtmlPool;
  s.createHtmlPool = [this, createPool] {
    calls.push_back("createHtmlPool");
    createPool();
  };
  s.freeHtmlPool = [this, freePool] {
    calls.push_back("freeHtmlPool");
    freePool();
  };
  const auto createExcelPool = s.createExcelPool, freeExcelPool = s.freeExcelPool;
  s.createExcelPool = [this, createExcelPool] {
    calls.push_back("createExcelPool");
    createExcelPool();
  };
  s.freeExcelPool = [this, freeExcelPool] {
    calls.push_back("freeExcelPool");
    freeExcelPool();
  };
  // Messages have their own list, so a failed start can show one while calls stays empty.
  s.showMessage = [this](QWidget*, const std::string& text) { messages.push_back(text); };
  s.inputWidth = [this](QWidget*, const std::string& defaultText) {
    calls.push_back("inputWidth " + defaultText);
    return widthAnswer;
  };
  return s;
}

// Compares whole entries: "nativeToHtml" would not drop "nativeToHtml login.html".
std::vector<std::string> TServiceRecorder::CallsWithout(const std::string& name) const {
  std::vector<std::string> out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const std::string& c) { return c != name; });
  return out;
}

int TServiceRecorder::Count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

void WindowTest::SetUp() {
  appClosing = false;
  appDrawReady = false;
  // TearDown leaves the settings alone, so this line is what stops one test's values reaching the
  // next.
  ConfigIniData = TConfigIniold{};
  g_Buiness_URL.clear();
  g_Buiness_port = 0;
  setAjaxObservers(nullptr, nullptr);
  resetAjaxTableForTest();
  resetDomInspectStateForTest();
  // Never the compiled-in list servers: port 1 refuses at once.
  SetUrlListForTest({"http://127.0.0.1:1/list"});
  CreateConsoleLogBuffer();
  registerScriptBuiltins();
}

void WindowTest::TearDown() {
  // Serves what the test left queued while the client and the console buffer still exist.
  PumpEvents();
  freeWinClient();
  SetUrlListForTest({});
  setAjaxObservers(nullptr, nullptr);
  resetAjaxTableForTest();
  ReleaseConsoleLogBuffer();
  // Must come before the log folder is cleared on the next line.
  LogFlushForTest();
  SetLogFolder("", "");
  setCacheFolderTexts("");
  appClosing = false;
  appDrawReady = false;
  g_Buiness_URL.clear();
  g_Buiness_port = 0;
}

std::string WindowTest::WorkspaceDir() const { return workspace_.root() + "青禾簿/"; }

// A failed StartUp is reported through EXPECT, so the window is returned even then.
std::unique_ptr<TForm1> WindowTest::StartWindow(std::shared_ptr<TConsoleSources> sources) {
  // Start-up needs an endpoint, and the list address set in SetUp gives none.
  WriteEndpointFile("127.0.0.1", 1);  // no client is made
  TMainWindowServices services = rec_.Services(false, false);
  if (sources) services.consoleSources = std::move(sources);
  auto form = std::make_unique<TForm1>(services);
  EXPECT_TRUE(form->StartUp());
  form->timer()->stop();
  form->showNormal();
  PumpEvents();
  return form;
}
