/*
 * Closes the main window through an installed hook or, without one, by quitting the application,
 * after cancelling the tip box in both cases; a mutex guards the hook.
 */
#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>
#include <utility>

#include "page/host/host_seams.h"
#include "page/host/tipbox/tip_box_window.h"

namespace {
std::mutex g_closeLock;
std::function<void()> g_closeHook;
}  // namespace

void SetMainWindowCloseHook(std::function<void()> hook) {
  std::lock_guard lock(g_closeLock);
  g_closeHook = std::move(hook);
}

void closeMainWindowOrderly() {
  cancelTipBoxForQuit();
  std::function<void()> hook;
  {
    // Copied out so that the hook runs without the lock: a hook that set another hook would
    // otherwise block on it.
    std::lock_guard lock(g_closeLock);
    hook = g_closeHook;
  }
  if (hook) {
    hook();
    return;
  }
  // Queued, so that the handler that asked returns first.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
