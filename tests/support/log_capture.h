/*
 * Registers a sink that stores each log line as a channel and text pair under a mutex, so threads
 * may log while a test queries; the queries hand back copies or a bool, and the destructor removes
 * the sink.
 */
#pragma once
// Collects log lines during a test (thread-safe).
#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.h"

class TLogCapture {
 public:
  TLogCapture() {
    // The sink captures this, so the object has to live as long as lines can reach the sink.
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      std::lock_guard<std::mutex> g(FMutex);
      FLines.push_back({std::string(channel), std::string(text)});
    });
  }
  ~TLogCapture() { SetLogSinkForTest(nullptr); }
  std::vector<std::string> On(const std::string& channel) {
    std::lock_guard<std::mutex> g(FMutex);
    std::vector<std::string> out;
    for (auto& [c, t] : FLines)
      if (c == channel) out.push_back(t);
    return out;
  }
  // Whether a line written as "<channel>|<text>" contains part.
  bool has(const std::string& part) {
    std::lock_guard<std::mutex> g(FMutex);
    for (auto& [c, t] : FLines)
      if ((c + "|" + t).find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(FMutex);
    FLines.clear();
  }

 private:
  std::mutex FMutex;
  std::vector<std::pair<std::string, std::string>> FLines;
};
