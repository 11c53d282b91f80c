#pragma once
// Fixture of the socket client and named-call tests: a clean process state (flags,
// settings, environment, switches, hooks, call table), captured log lines, the test
// thread as the main thread, and the loopback peer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_test_util.h"
#include "net/win_client.h"

struct TLogLine {
  std::string channel, text;
};

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the peer (plain, or TLS with a certificate of MakePeerCerts) and creates the client.
  void startPeer(std::vector<std::string> args = {});
  std::shared_ptr<TWinClient> makeClient(bool connect = true);

  std::vector<TLogLine> logLines(const std::string& channel);
  bool logged(const std::string& channel, const std::string& text);
  void clearLog();
  // Pumps the main-thread queue until done() or timeoutMs (real time).
  bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
  // Waits (real time) until done().
  static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
  // The frames the peer reported up to a "sync" it was asked for now.
  std::vector<std::string> peerFramesSoFar();
  // Sends a command and returns once the peer has carried it out: the peer reads commands on
  // one thread and frames on another, so a setting must land before the client sends.
  void tellPeer(const std::string& command);

  std::unique_ptr<TPeerProcess> peer_;
  int port_ = 0;
  std::shared_ptr<TWinClient> client_;

 private:
  std::mutex logLock_;
  std::vector<TLogLine> log_;
};
