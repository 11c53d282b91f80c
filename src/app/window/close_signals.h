#pragma once
// SIGTERM and SIGINT close the main window through the event loop, as a window manager's
// close does: the handler only writes a byte into a pipe, whose reader on the main thread
// asks the window to close.
#include <memory>

class QSocketNotifier;
class QWidget;

class TCloseOnSignals {
 public:
  explicit TCloseOnSignals(QWidget* window);  // main thread, once the QApplication exists
  ~TCloseOnSignals();                         // the default handlers come back
  TCloseOnSignals(const TCloseOnSignals&) = delete;
  TCloseOnSignals& operator=(const TCloseOnSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> FNotifier;
};
