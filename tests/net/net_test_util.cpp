/*
 * Converts between bytes, hex text and strings, loads fixture files, records calls and polls for
 * conditions on behalf of the network tests. The call log guards its list with one mutex, so fakes
 * may add entries from other threads while the test reads copies. Waiting is plain polling that
 * sleeps between checks and does not pump the main thread.
 */
#include "net/net_test_util.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/test_paths.h"

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  // -1 means no high digit is pending. Characters that are not hex digits are skipped even inside
  // a pair, and an unpaired last digit is dropped: "6F 6" gives the single byte 6F.
  int hi = -1;
  for (char ch : hex) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(uint8_t(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

std::vector<uint8_t> AsBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string FixturePath(const std::string& name) { return std::string(QhTestSourceDir()) + "/tests/fixtures/" + name; }

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream f(FixturePath(name), std::ios::binary);
  // A non-fatal check: the test is marked failed but goes on with empty bytes.
  EXPECT_TRUE(f.good()) << "missing fixture " << name;
  std::stringstream ss;
  ss << f.rdbuf();
  return AsBytes(ss.str());
}

void TCallLog::add(const std::string& entry) {
  std::lock_guard<std::mutex> g(lock_);
  entries_.push_back(entry);
}

std::vector<std::string> TCallLog::take() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  // Swapping under the lock means an entry added concurrently lands in this result or the next,
  // never in neither.
  out.swap(entries_);
  return out;
}

std::vector<std::string> TCallLog::all() {
  std::lock_guard<std::mutex> g(lock_);
  return entries_;
}

bool TCallLog::has(const std::string& entry) {
  std::lock_guard<std::mutex> g(lock_);
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

std::string TCallLog::call(const std::string& name, const std::vector<std::string>& args) {
  std::string text = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i ? "," : "") + args[i];
  return text + ")";
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

