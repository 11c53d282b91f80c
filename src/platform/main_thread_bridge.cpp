#include "platform/main_thread_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <mutex>

#include "runtime/main_thread.h"

namespace {

const QEvent::Type kServeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TServeReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kServeEvent) return QObject::event(e);
    // Cleared before the serve: a call queued during it posts a new wake.
    FPosted.store(false);
    ServeMainThreadQueue(0);
    return true;
  }
  std::atomic<bool> FPosted{false};
};

// The hook runs on queuing threads and may still be running while the bridge is removed:
// the receiver is reached only under this lock.
std::mutex gBridgeLock;
TServeReceiver* gReceiver = nullptr;

void wake() {
  std::lock_guard<std::mutex> g(gBridgeLock);
  if (!gReceiver || gReceiver->FPosted.exchange(true)) return;
  QCoreApplication::postEvent(gReceiver, new QEvent(kServeEvent));
}

}  // namespace

void InstallMainThreadBridge() {
  {
    std::lock_guard<std::mutex> g(gBridgeLock);
    if (gReceiver) return;
    gReceiver = new TServeReceiver;
  }
  SetMainThreadWakeHook(wake);
  if (PendingMainThreadCalls() > 0) wake();
}

void RemoveMainThreadBridge() {
  SetMainThreadWakeHook(nullptr);
  std::lock_guard<std::mutex> g(gBridgeLock);
  delete gReceiver;  // pending wakes go with it
  gReceiver = nullptr;
}
