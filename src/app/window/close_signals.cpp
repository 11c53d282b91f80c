/*
 * Turns a termination signal into an ordinary event-loop callback through one process-wide pipe.
 * The constructor makes the pipe, watches its read end and only then installs the handler; the
 * destructor undoes these steps in the opposite order.
 */
#include "app/window/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>

#include "page/host/tipbox/tip_box_window.h"

namespace {

int gPipe[2] = {-1, -1};

void onSignal(int) {
  // write may change errno while the interrupted code is about to read it, so the old value is put
  // back.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

void setHandler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

TCloseOnSignals::TCloseOnSignals(QWidget* window) {
  // Non-blocking mode lets the draining loop end once the pipe is empty, and keeps the handler
  // from hanging on a full one.
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  QPointer<QWidget> target(window);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [target] {
    char buf[16];
    while (::read(gPipe[0], buf, sizeof buf) > 0) {
    }
    // A modal box (a start-up failure's message, a tip box that refuses to close until it
    // is answered) would hold the program open.
    cancelTipBoxForQuit();
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    if (target) target->close();
  });
  setHandler(onSignal);
}

TCloseOnSignals::~TCloseOnSignals() {
  if (!FNotifier) return;
  setHandler(SIG_DFL);
  FNotifier.reset();
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}
