#pragma once
// Shared helpers of the network tests: byte literals, fixtures and the Python peer.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/peer_process.h"

// The page the page-file cache answers while offline.
inline constexpr const char* kNullPage = "<html>offline</html>";

std::vector<uint8_t> HexBytes(const std::string& hex);  // "6F 6F 5F" or "6f6f5f"
std::string ToHex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> AsBytes(const std::string& s);
std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFixture(const std::string& name);
// What the fakes of a test were called with, from any thread.
class TCallLog {
 public:
  void add(const std::string& entry);
  std::vector<std::string> take();  // everything so far; the log is empty afterwards
  std::vector<std::string> all();
  bool has(const std::string& entry);
  // "name(a,b)": how a fake page records a call of one of its functions.
  static std::string call(const std::string& name, const std::vector<std::string>& args);

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

// Waits (real time, without serving the main thread) until done(); false after timeoutMs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

