/*
 * Compares and stores the last text under a mutex, then logs after releasing it.
 */
#include "page/engine/diagnostics.h"

#include <mutex>

#include "runtime/log.h"

void logDiagnosticOnce(const std::string& text) {
  static std::mutex lock;
  static std::string last;
  {
    std::lock_guard<std::mutex> g(lock);
    if (text == last) return;
    last = text;
  }
  WriteLog(text, "意见反馈", 2);
}
