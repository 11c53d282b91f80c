// The window suites share one application object, made on the test thread, which is also
// the program's main thread; calls queued to it are served by Qt's event loop.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "platform/main_thread_bridge.h"
#include "runtime/main_thread.h"
#include "support/test_watchdog.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestWatchdog();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when the cases are only listed
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  SetMainThread();
  InstallMainThreadBridge();
  const int result = RUN_ALL_TESTS();
  RemoveMainThreadBridge();
  return result;
}
