#pragma once
// Shared set-up of the main window tests: a temporary workspace, the process-wide state
// back at its start, a console log buffer, and services that record every step of start-up
// and shut-down (calling through to the landed ones).
#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "support/temp_dir.h"

std::string Std(const QString& s);
// Runs Qt's events (and so the main-thread queue) for about ms milliseconds.
void PumpEvents(int ms = 0);
// Runs events until done() or timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// A signed endpoint file "wqf.db" in the workspace, last used today.
void WriteEndpointFile(const std::string& host, int32_t port);

struct TLabelState {
  std::string text, hint;
  uint32_t color = 0;
};
TLabelState LabelState(const QLabel* label);

// Services whose every member records its name; the landed ones call through.
struct TServiceRecorder {
  std::vector<std::string> calls;
  TPageHostEvents hostEvents;
  std::vector<std::string> messages;
  std::optional<std::string> widthAnswer;
  // Runs inside the settings save, before the file is written.
  std::function<void()> insideSave;
  // Runs inside createWinClient, before the client is made.
  std::function<void()> beforeClient;

  // withClient false leaves the socket client out (no connection is tried); withPageHost
  // false leaves the page host out, so that the window reads the settings itself. The
  // recording page host reads them as the real one does.
  TMainWindowServices Services(bool withClient, bool withPageHost = true);
  std::vector<std::string> CallsWithout(const std::string& name) const;
  int Count(const std::string& name) const;
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window started against an endpoint file (no discovery download), without a page
  // host and without a client: the window reads the settings and keeps the worker manager.
  // sources: what the console's tabs read (null: the landed subsystems).
  std::unique_ptr<TForm1> StartWindow(std::shared_ptr<TConsoleSources> sources = nullptr);

  template <typename T>
  static T* Find(QObject* root, const char* name) {
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  std::string WorkspaceDir() const;

  TTempWorkspace workspace_;
  TServiceRecorder rec_;
};

