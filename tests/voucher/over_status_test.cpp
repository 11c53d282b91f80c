// The book's month-end status: asked from the loopback peer while unknown, answered with its
// canned replies or not at all.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/net_hooks.h"
#include "net/win_client.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"
#include "support/peer_client.h"
#include "support/peer_process.h"
#include "worker_fixture.h"

namespace {

bool waitReal(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class OverStatusTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    signal(SIGPIPE, SIG_IGN);
    SetMainThread();
    NetHooks().currentUserId = [] { return 7; };
    connect();
    makeWorker({.startThread = false, .overStatusWaitSeconds = 0.3});
  }
  void TearDown() override {
    disconnect();
    NetHooks().currentUserId = nullptr;
    VoucherWorkerTest::TearDown();
  }
  // A fresh peer: its last canned reply answers every later call, so a case that needs
  // another answer starts over.
  void connect() {
    client = StartPeerClient("server.py", peer);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(waitReal([&] { return client->connected(); }));
    seen = 0;
  }
  void disconnect() {
    if (client) client->Destroy();
    freeWinClient();
    client.reset();
    peer.reset();
  }
  void reply(const std::string& data, int delayMs = 0) {
    peer->Send(R"(reply acDocument/overStatus {"text": "{\"code\":200,\"data\":\")" + data + R"(\"}", "delay": )" +
               std::to_string(delayMs) + "}");
    drain();
  }
  // Reads the peer's output up to a sync, counting the calls it saw.
  void drain() {
    peer->Send("sync");
    std::string line;
    while (peer->ReadLine(line, 10000) && line != "sync") seen += line.find("acDocument/overStatus") != std::string::npos;
  }
  int calls() {
    drain();
    return seen;
  }

  // Asks while the fake clock runs on, so the wait for an answer can end.
  TOverStatus askWithClockRunning() {
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        clock->Advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const TOverStatus status = worker->getShoptStatus();
    done = true;
    ticker.join();
    return status;
  }

  std::unique_ptr<TPeerProcess> peer;
  std::shared_ptr<TWinClient> client;
  int seen = 0;
};

TEST_F(OverStatusTest, RepliesAreReadAsTheStatus) {
  const struct {
    const char* reply;
    TOverStatus status;
  } cases[] = {{"1", os_postOver}, {"7", os_defaultOver}, {"x", os_defaultOver}, {"2", os_serverRunOver}};
  for (const auto& c : cases) {
    disconnect();
    connect();
    worker->setShoptStatus(os_defaultOver);
    reply(c.reply);
    EXPECT_EQ(worker->getShoptStatus(), c.status) << c.reply;
    EXPECT_EQ(calls(), 1) << c.reply;
  }
}

TEST_F(OverStatusTest, AKnownStatusSendsNothing) {
  worker->setShoptStatus(os_postOver);
  EXPECT_EQ(worker->getShoptStatus(), os_postOver);
  EXPECT_EQ(calls(), 0);
}

TEST_F(OverStatusTest, NoReplyGivesTheDefaultAndALateReplyIsStillStored) {
  EXPECT_EQ(askWithClockRunning(), os_defaultOver);  // the peer answers nothing
  EXPECT_EQ(calls(), 1);

  reply("1", 1000);  // comes after the wait has ended
  EXPECT_EQ(askWithClockRunning(), os_defaultOver);
  EXPECT_TRUE(waitReal([&] { return worker->FDocumentOverStatus->GetValue() == os_postOver; }));
  EXPECT_EQ(worker->getShoptStatus(), os_postOver);  // known now: nothing more is sent
  EXPECT_EQ(calls(), 2);
}

}  // namespace
