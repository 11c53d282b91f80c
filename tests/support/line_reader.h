#pragma once
// A child program's output lines, read on a thread of their own and waited for by content.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Lines read on a thread of their own, so that neither program ever blocks on a full pipe.
class TLines {
 public:
  explicit TLines(std::function<bool(std::string&)> next) : FNext(std::move(next)) {
    FThread = std::thread([this] {
      std::string line;
      while (!FStop)
        if (FNext(line)) {
          std::lock_guard lock(FLock);
          FLines.push_back(line);
          FChanged.notify_all();
        }
    });
  }
  ~TLines() { stop(); }
  void stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  // The first line from index `from` on that satisfies the test; "" after timeoutMs.
  std::string waitFor(const std::function<bool(const std::string&)>& test, size_t from = 0, int timeoutMs = 15000,
                      size_t* at = nullptr) {
    std::unique_lock lock(FLock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (size_t i = from;; ++i) {
      while (i >= FLines.size())
        if (FChanged.wait_until(lock, deadline) == std::cv_status::timeout && i >= FLines.size()) return "";
      if (test(FLines[i])) {
        if (at) *at = i;
        return FLines[i];
      }
    }
  }
  std::string waitPrefix(const std::string& prefix, size_t from = 0, int timeoutMs = 15000) {
    return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, from, timeoutMs);
  }
  std::vector<std::string> all() {
    std::lock_guard lock(FLock);
    return FLines;
  }
  size_t size() {
    std::lock_guard lock(FLock);
    return FLines.size();
  }

 private:
  std::function<bool(std::string&)> FNext;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FLines;
};

// Reads lines from a file descriptor, polling so that the reader can be stopped.
inline std::function<bool(std::string&)> fdLines(int fd) {
  auto pending = std::make_shared<std::string>();
  return [fd, pending](std::string& line) {
    for (;;) {
      const size_t nl = pending->find('\n');
      if (nl != std::string::npos) {
        line = pending->substr(0, nl);
        pending->erase(0, nl + 1);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
      }
      pending->append(buf, size_t(n));
    }
  };
}
