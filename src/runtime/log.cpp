// Placeholder until the writer lands: lines are dropped.
#include "runtime/log.h"

std::atomic<uint8_t> LogLevel{2};

#include <memory>
#include <mutex>

namespace {
std::mutex gSinkLock;
std::shared_ptr<std::function<void(std::string_view, std::string_view, uint8_t)>> gSink;
}  // namespace

void SetLogSinkForTest(std::function<void(std::string_view, std::string_view, uint8_t)> sink) {
  std::lock_guard<std::mutex> g(gSinkLock);
  gSink = sink ? std::make_shared<std::function<void(std::string_view, std::string_view, uint8_t)>>(std::move(sink))
               : nullptr;
}

void WriteLog(std::string_view text, std::string_view channel, uint8_t level) {
  if (level > LogLevel.load() || text.empty()) return;
  std::shared_ptr<std::function<void(std::string_view, std::string_view, uint8_t)>> sink;
  {
    std::lock_guard<std::mutex> g(gSinkLock);
    sink = gSink;
  }
  if (sink) (*sink)(text, channel, level);
}
void WriteLogInfo(std::string_view text, std::string_view channel) { WriteLog(text, channel, 2); }
void SetLogFolder(const std::string&, const std::string&) {}
void cleanLogFiles() {}
void SetLogMarkThreadId(uint64_t) {}
std::string safeLogChannel(std::string_view name) { return std::string(name); }
void LogFlushForTest() {}
