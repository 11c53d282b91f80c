/*
 * Puts the process-wide state that the socket client depends on back to a known start before a
 * case and undoes it afterwards, and supplies the helpers with which a case starts the loopback
 * peer, builds a client and waits for results. startPeer has to come before makeClient, because
 * the client connects to the port that startPeer stored. Log lines go through a sink into log_,
 * which logLock_ guards because lines may arrive from other threads.
 */
#include "net/client_fixture.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/ajax.h"
#include "net/frame.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "net/tcp_client.h"
#include "net/tls_session.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/settings.h"
#include "runtime/switches.h"

void ClientFixture::SetUp() {
  // With the default action, a write to a socket that the peer has closed would end the whole test
  // process instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  SetMainThread();
  // Work left in the queue by an earlier case would otherwise run in the middle of this one.
  while (ServeMainThreadQueue(0) > 0) {
  }
  appClosing = false;
  ConfigIniData.tls_enabled = 0;
  ConfigIniData.tls_pin.clear();
  ConfigIniData.tls_server_name.clear();
  unsetenv("DOV_TLS_ENABLED");
  unsetenv("DOV_TLS_PIN");
  unsetenv("DOV_TLS_SERVER_NAME");
  resetSwitches();
  G_PeerLz4 = false;
  NetHooks() = TNetHooks();
  resetAjaxTableForTest();
  SetFrameReferenceForTest(0);  // references count from the first one in every case, whatever ran before
  resetServerData();
  SetLocalAddressSourceForTest([] { return std::vector<TLocalAddress>{}; });
  SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
    std::lock_guard<std::mutex> g(logLock_);
    log_.push_back({std::string(channel), std::string(text)});
  });
}

void ClientFixture::TearDown() {
  if (client_) client_->Destroy();
  freeWinClient();
  client_.reset();
  while (ServeMainThreadQueue(0) > 0) {
  }
  // The sink captures this fixture, so it has to go before the object is destroyed.
  SetLogSinkForTest(nullptr);
  SetLocalAddressSourceForTest(nullptr);
  TTlsSession::SetRecordWaitForTest(5000);
  NetHooks() = TNetHooks();
  resetAjaxTableForTest();
  peer_.reset();
  appClosing = false;
}

void ClientFixture::startPeer(std::vector<std::string> args) {
  std::vector<std::string> all{"serve", "--lifetime", "120"};
  all.insert(all.end(), args.begin(), args.end());
  peer_ = std::make_unique<TPeerProcess>("server.py", all);
  port_ = PeerPort(*peer_);
  ASSERT_GT(port_, 0);
}

std::shared_ptr<TWinClient> ClientFixture::makeClient(bool connect) {
  client_ = TWinClient::Create("127.0.0.1", port_);
  setWinClient(client_);
  if (connect) client_->EnsureConnected();
  return client_;
}

std::vector<TLogLine> ClientFixture::logLines(const std::string& channel) {
  std::lock_guard<std::mutex> g(logLock_);
  std::vector<TLogLine> out;
  for (const TLogLine& l : log_)
    if (l.channel == channel) out.push_back(l);
  return out;
}

bool ClientFixture::logged(const std::string& channel, const std::string& text) {
  std::lock_guard<std::mutex> g(logLock_);
  for (const TLogLine& l : log_)
    if (l.channel == channel && l.text == text) return true;
  return false;
}

void ClientFixture::clearLog() {
  std::lock_guard<std::mutex> g(logLock_);
  log_.clear();
}

bool ClientFixture::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // done() is tested before the deadline, so a condition that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ServeMainThreadQueue(5);
  }
  return true;
}

bool ClientFixture::waitUntil(const std::function<bool()>& done, int timeoutMs) { return WaitFor(done, timeoutMs); }

void ClientFixture::tellPeer(const std::string& command) {
  peer_->Send(command);
  peer_->Send("sync");
  ASSERT_NE(peer_->WaitFor("sync"), "");
}

std::vector<std::string> ClientFixture::peerFramesSoFar() {
  peer_->Send("sync");
  std::vector<std::string> frames;
  std::string line;
  // A failed read also ends the loop, so the list can be partial. Lines read here are used up, and
  // a later call returns only newer frames.
  while (peer_->ReadLine(line, 10000) && line != "sync")
    if (line.rfind("frame ", 0) == 0) frames.push_back(line);
  return frames;
}
