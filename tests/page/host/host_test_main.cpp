// One application object for the suite, made on the test thread, which is also the
// program's main thread. Nothing serves the main-thread queue unless a test pumps it.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "runtime/main_thread.h"
#include "support/test_watchdog.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestWatchdog();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  SetMainThread();
  return RUN_ALL_TESTS();
}
