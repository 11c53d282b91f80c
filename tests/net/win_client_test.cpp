// Socket client: connecting, keep-alive, receiving, dispatching and sending, against the
// loopback peer.
#include "net/win_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "net/client_fixture.h"
#include "net/net_hooks.h"
#include "net/tls_session.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"
#include "runtime/net_cap.h"
#include "runtime/settings.h"
#include "runtime/switches.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> texts(const std::vector<TLogLine>& lines) {
  std::vector<std::string> out;
  for (const TLogLine& l : lines) out.push_back(l.text);
  return out;
}

// ---- local address and binding ------------------------------------------------------------
using TLocalAddressSourceTest = ClientFixture;

TEST_F(TLocalAddressSourceTest, TierTable) {
  struct TCase {
    std::vector<TLocalAddress> addresses;
    std::string chosen;
  };
  const TCase cases[] = {
      {{{"10.0.0.5", 0}, {"192.168.1.20", 0}}, "192.168.1.20"},
      {{{"192.168.137.1", 0}, {"10.1.2.3", 0}}, "10.1.2.3"},
      {{{"172.16.5.5", 0}, {"127.0.0.1", 0}}, ""},
      {{{"172.20.10.2", 0}}, "172.20.10.2"},
      {{{"192.168.43.7", 0}, {"192.168.5.9", 0}}, "192.168.43.7"},
      {{{"192.168.5.9", 0}, {"192.168.65.1", 0}}, "192.168.5.9"},
      {{{"192.168.65.1", 0}}, "192.168.65.1"},
      {{{"fe80::1", 1}, {"8.8.8.8", 0}}, ""},
      {{{"172.32.0.1", 0}}, ""},
      {{{"192.168.x.1", 0}}, "192.168.x.1"},  // an unreadable third part counts as 999: ordinary LAN
  };
  for (const TCase& c : cases) {
    SetLocalAddressSourceForTest([&] { return c.addresses; });
    EXPECT_EQ(TWinClient::chooseBoundIP(), c.chosen) << c.addresses[0].ip;
  }
}

TEST_F(TLocalAddressSourceTest, LogLinesOfAChoice) {
  SetLocalAddressSourceForTest(
      [] { return std::vector<TLocalAddress>{{" 127.0.0.1 ", 0}, {"172.17.0.1", 0}, {"fe80::1", 1}, {"10.0.0.5", 0}}; });
  EXPECT_EQ(TWinClient::chooseBoundIP(), "10.0.0.5");
  EXPECT_EQ(texts(logLines("IP")), (std::vector<std::string>{
                                       "原始地址[0] IP=127.0.0.1 Ver=0",
                                       "原始地址[1] IP=172.17.0.1 Ver=0",
                                       "过滤172私有段IP：172.17.0.1",
                                       "原始地址[2] IP=fe80::1 Ver=1",
                                       "原始地址[3] IP=10.0.0.5 Ver=0",
                                       "收集有效IP：10.0.0.5",
                                       "候选IP列表：10.0.0.5",
                                       "【梯队3 普通内网】选中IP：10.0.0.5",
                                   }));
  clearLog();
  SetLocalAddressSourceForTest([] { return std::vector<TLocalAddress>{{"8.8.8.8", 0}}; });
  EXPECT_EQ(TWinClient::chooseBoundIP(), "");
  EXPECT_EQ(logLines("IP").back().text, "未匹配任何可用网段");
}

TEST_F(TLocalAddressSourceTest, LoopbackAndIpv6HostsAreNotBound) {
  // A usable LAN address is on offer in each case, so an empty BoundIP is due to the host and not
  // to a lack of addresses. LOCALHOST shows that the loopback check ignores case. An IPv4 source
  // address could not be used towards an IPv6 host.
  SetLocalAddressSourceForTest([] { return std::vector<TLocalAddress>{{"192.168.1.20", 0}}; });
  struct TCase {
    std::string host, bound, line;
  };
  const TCase cases[] = {
      {"LOCALHOST", "", "TWinClient.Create 本机回环不绑定网卡 Host=LOCALHOST:7"},
      {"127.0.0.1", "", "TWinClient.Create 本机回环不绑定网卡 Host=127.0.0.1:7"},
      {"2001:db8::1", "", "TWinClient.Create 未绑定任何网卡"},
      {"books.example", "192.168.1.20", "TWinClient.Create BoundIP=192.168.1.20"},
  };
  for (const TCase& c : cases) {
    clearLog();
    auto client = TWinClient::Create(c.host, 7);
    EXPECT_EQ(client->BoundIP(), c.bound) << c.host;
    EXPECT_TRUE(logged("网络连接", c.line)) << c.host;
    client->Destroy();
  }
}

// ---- TLS switch ---------------------------------------------------------------------------
TEST_F(TLocalAddressSourceTest, TlsSwitchTable) {
  struct TCase {
    int settings;
    const char* env;
    bool on;
  };
  // Either switch is enough: a setting of 1 turns TLS on even when the variable says 0. The
  // variable counts when it is 1 after trimming, so "true" and "2" leave TLS off.
  const TCase cases[] = {{0, nullptr, false}, {1, nullptr, true}, {0, " 1 ", true},
                         {0, "true", false},  {0, "2", false},    {1, "0", true}};
  for (const TCase& c : cases) {
    ConfigIniData.tls_enabled = c.settings;
    if (c.env) setenv("DOV_TLS_ENABLED", c.env, 1);
    else unsetenv("DOV_TLS_ENABLED");
    EXPECT_EQ(TWinClient::isTlsEnabled(), c.on) << c.settings << " " << (c.env ? c.env : "-");
  }
  // Environment and settings belong to the whole process, so values left here would reach the
  // tests that run later.
  unsetenv("DOV_TLS_ENABLED");
  ConfigIniData.tls_enabled = 0;
}

// ---- TLS connects -------------------------------------------------------------------------
class TlsClientTest : public ClientFixture {
 protected:
  // The certificates are made once for the suite. MakePeerCerts is given the path of dir_, so the
  // directory has to stay until the last test has ended.
  static void SetUpTestSuite() {
    dir_ = new TTempDir();
    certs_ = MakePeerCerts(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TTempDir* dir_;
  static std::map<std::string, TPeerCert> certs_;
};
TTempDir* TlsClientTest::dir_ = nullptr;
std::map<std::string, TPeerCert> TlsClientTest::certs_;

TEST_F(TlsClientTest, PinSourcesFollowTheSwitch) {
  struct TCase {
    int settingsEnabled;
    std::string settingsPin, envEnabled, envPin;
    bool connects;
    std::string failure;
  };
  const std::string pin = certs_["valid"].pin;
  // The pin is taken from the place that switched TLS on. In the third row the settings switch it
  // on with an empty pin, and the pin in the environment does not help. In the fourth the message
  // names the pin of the certificate the server showed, not the one that was expected.
  const TCase cases[] = {
      {0, "", "1", pin, true, ""},
      {1, pin, "", "", true, ""},
      {1, "", "", pin, false, "TryTcpConnect exception: TLS client certificate pin is empty"},
      {0, "", "1", certs_["other"].pin, false, "TryTcpConnect exception: TLS certificate pin mismatch: " + pin},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.failure);
    startPeer({"--tls", certs_["valid"].cert, certs_["valid"].key});
    ConfigIniData.tls_enabled = c.settingsEnabled;
    ConfigIniData.tls_pin = c.settingsPin;
    if (!c.envEnabled.empty()) setenv("DOV_TLS_ENABLED", c.envEnabled.c_str(), 1);
    else unsetenv("DOV_TLS_ENABLED");
    setenv("DOV_TLS_PIN", c.envPin.c_str(), 1);
    clearLog();
    makeClient();
    EXPECT_EQ(client_->IsConnectedFlag(), c.connects);
    if (c.connects) {
      // A heartbeat (kind 1) reaching the peer shows that data passes through the session, not
      // just that the handshake ended.
      std::string frame = peer_->WaitFor("frame ");
      EXPECT_NE(frame.find("\"kind\": 1"), std::string::npos) << frame;
      EXPECT_TRUE(client_->connected());
    } else {
      EXPECT_TRUE(logged("连接保活", c.failure));
      EXPECT_FALSE(client_->HasTlsSessionForTest());
    }
    // Destroy comes before both the fixture's pointer and the global client are dropped, so the
    // next round starts without a client.
    client_->Destroy();
    client_.reset();
    freeWinClient();
  }
}

TEST_F(TlsClientTest, SendWithoutSessionIsALostConnection) {
  startPeer({"--tls", certs_["valid"].cert, certs_["valid"].key});
  // Nothing may arrive: the receive thread would mark the connection lost first.
  tellPeer("heart silent");
  setenv("DOV_TLS_ENABLED", "1", 1);
  setenv("DOV_TLS_PIN", certs_["valid"].pin.c_str(), 1);
  makeClient();
  ASSERT_TRUE(client_->IsConnectedFlag());
  client_->DropTlsSessionForTest();
  clearLog();
  // The result is above 0 even though the write failed, so it is no proof of delivery. The loss
  // shows in the log line and the cleared flag.
  EXPECT_GT(client_->SendData(nw_ajax, std::string("{}")), 0);
  EXPECT_TRUE(logged("发送数据", "SendData(EX) Error:ETlsTransport - TLS session unavailable"));
  EXPECT_FALSE(client_->IsConnectedFlag());
}

TEST_F(TlsClientTest, SessionClosedByTheServerIsALostConnection) {
  startPeer({"--tls", certs_["valid"].cert, certs_["valid"].key});
  setenv("DOV_TLS_ENABLED", "1", 1);
  setenv("DOV_TLS_PIN", certs_["valid"].pin.c_str(), 1);
  makeClient();
  ASSERT_TRUE(client_->IsConnectedFlag());
  // The peer must hold an accepted connection before it can be told to close it, so its report is
  // awaited first.
  ASSERT_NE(peer_->WaitFor("accepted"), "");
  peer_->Send("tlsclose");
  EXPECT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
}

TEST_F(TlsClientTest, ClosingDuringAnAttemptGivesNoEvent) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel completes the connect; nobody answers the handshake
  socklen_t len = sizeof a;
  // The address was bound with port 0, so the kernel chose a free port; it is read back here for
  // the client.
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  setenv("DOV_TLS_ENABLED", "1", 1);
  setenv("DOV_TLS_PIN", certs_["valid"].pin.c_str(), 1);
  // The handshake gets no answer, so this limit keeps the attempt, and with it the join below,
  // from waiting long.
  TTlsSession::SetRecordWaitForTest(400);
  makeClient(false);
  std::atomic<int> events{0};
  client_->SetOnClientConnectEventSucess([&] { ++events; });
  client_->SetOnClientConnectEventDicConnect([&] { ++events; });
  std::thread attempt([&] { client_->EnsureConnected(); });
  // Waits until the attempt is under way, as closing before it began would not test this case.
  // BoundIP is empty because the host is loopback.
  ASSERT_TRUE(waitUntil([&] { return logged("连接保活", "TryTcpConnect Host=127.0.0.1:" + std::to_string(port_) + " BoundIP=[]"); }));
  appClosing = true;
  client_->Destroy();
  attempt.join();
  // After the join the attempt can queue nothing more, so this call runs whatever event it left.
  // Checking the counter without it would miss an event that was queued but not yet run.
  ServeMainThreadQueue(0);
  EXPECT_EQ(events.load(), 0);
  close(listener);
}

// ---- plain connection and keep-alive ------------------------------------------------------
using PlainClientTest = ClientFixture;

TEST_F(PlainClientTest, HeartbeatAnnouncesLz4OnlyWithBothSwitches) {
  startPeer();
  makeClient();
  std::string frame = peer_->WaitFor("frame ");
  EXPECT_NE(frame.find("\"kind\": 1"), std::string::npos);
  // The peer prints the word in decimal, so the constant is converted: 0x4D360005 is 1295384581.
  EXPECT_NE(frame.find("\"word\": " + std::to_string(0x4D360005u)), std::string::npos) << frame;
  EXPECT_NE(frame.find("\"text\": \"c\""), std::string::npos);
  client_->Destroy();
  freeWinClient();

  // With compression off, connecting sends no immediate heartbeat. The connected flag is checked
  // first, since a failed connection would leave the frame list empty too.
  setLz4Enabled(0);
  startPeer();
  makeClient();
  ASSERT_TRUE(client_->IsConnectedFlag());
  EXPECT_TRUE(peerFramesSoFar().empty());
}

TEST_F(PlainClientTest, CompressionOnlyAfterThePeerAnnouncedIt) {
  startPeer();
  peer_->Send("heart answer");
  makeClient();
  ASSERT_NE(peer_->WaitFor("frame "), "");  // the immediate heartbeat
  // 216 characters, nearly all the same letter, so the text is worth compressing. That the first
  // send goes out plain is therefore due to the peer, which has announced nothing yet.
  const std::string big = R"({"f":"x","d":")" + std::string(200, 'a') + R"("})";
  client_->SendData(nw_ajax, big);
  EXPECT_NE(peer_->WaitFor("frame ").find("\"compressed\": false"), std::string::npos);
  // The announcement travels in the peer's answer to a heartbeat, so one is sent. Waiting for
  // G_PeerLz4 makes sure the answer has been handled before big goes out again.
  tellPeer("lz4 on");
  client_->SendData(nw_heart, std::string("c"));
  ASSERT_NE(peer_->WaitFor("frame "), "");
  ASSERT_TRUE(waitUntil([] { return G_PeerLz4.load(); }));
  client_->SendData(nw_ajax, big);
  EXPECT_NE(peer_->WaitFor("frame ").find("\"compressed\": true"), std::string::npos);
}

TEST_F(PlainClientTest, HeartbeatSilenceAndReconnectionOnTheFakeClock) {
  TFakeClock clock;
  startPeer();
  tellPeer("heart silent");
  makeClient();
  std::atomic<int> connects{0}, disconnects{0};
  // Set after makeClient, so the first connection is not counted and connects reaches 1 with the
  // reconnection.
  client_->SetOnClientConnectEventSucess([&] { ++connects; });
  client_->SetOnClientConnectEventDicConnect([&] { ++disconnects; });
  ASSERT_NE(peer_->WaitFor("frame "), "");

  // This tick comes one millisecond short of the minute. The log is cleared after it, so the
  // heartbeat line found below belongs to the tick at 60000.
  clock.Advance(59999);
  client_->KeepAliveTick();
  clock.Advance(1);
  clearLog();
  client_->KeepAliveTick();
  EXPECT_TRUE(logged("心跳连接", "心跳连接 sendHeart"));
  EXPECT_NE(peer_->WaitFor("frame ").find("\"kind\": 1"), std::string::npos);

  clock.Advance(30000);  // 90 s without a byte from the server
  clearLog();
  // One tick declares the loss and reconnects. Because the new connection succeeds within it, the
  // connect event is told and the disconnect event is not.
  client_->KeepAliveTick();
  EXPECT_TRUE(logged("连接保活", "EnsureConnected: 超时未收到服务端消息，判定断线"));
  EXPECT_TRUE(logged("心跳连接", "心跳连接 timeout noServerMsg reconnect"));
  EXPECT_TRUE(logged("心跳连接", "心跳连接 state -> connected"));
  EXPECT_NE(peer_->WaitFor("accepted"), "");
  EXPECT_TRUE(client_->IsConnectedFlag());
  ServeMainThreadQueue(0);
  EXPECT_EQ(connects.load(), 1);
  EXPECT_EQ(disconnects.load(), 0);

  // Server heartbeats keep the connection alive.
  tellPeer("heart answer");
  clock.Advance(60000);
  clearLog();
  client_->KeepAliveTick();
  uint64_t answeredAt = clock.Now();
  ASSERT_NE(peer_->WaitFor("frame "), "");
  ASSERT_TRUE(waitUntil([&] { return !logLines("接收数据").empty(); }));
  // Now 95 s have passed since the reconnection but 35 s since the last server message. Silence is
  // measured from that message, so the 90 s limit is not reached.
  clock.Advance(35000);
  clearLog();
  client_->KeepAliveTick();
  EXPECT_FALSE(logged("心跳连接", "心跳连接 timeout noServerMsg reconnect"));
  EXPECT_GT(clock.Now(), answeredAt);
  EXPECT_TRUE(client_->IsConnectedFlag());
}

TEST_F(PlainClientTest, LossEventsFollowTheTickCases) {
  startPeer();
  makeClient();
  std::atomic<int> connects{0}, disconnects{0};
  client_->SetOnClientConnectEventSucess([&] { ++connects; });
  client_->SetOnClientConnectEventDicConnect([&] { ++disconnects; });
  // The receive thread marks the loss first; a successful reconnection then queues only the
  // connect event.
  peer_->Send("close");
  ASSERT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
  client_->KeepAliveTick();
  // Events are queued rather than raised in place; the handlers run here, and without this call
  // the counters would stay at 0.
  ServeMainThreadQueue(0);
  EXPECT_EQ(connects.load(), 1);
  EXPECT_EQ(disconnects.load(), 0);
  // A peer that is gone: the receive thread saw the loss first, the tick's attempt fails, and
  // the loss is told once, however many ticks fail after it.
  peer_.reset();
  ASSERT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
  client_->KeepAliveTick();
  ServeMainThreadQueue(0);
  EXPECT_EQ(connects.load(), 1);
  EXPECT_EQ(disconnects.load(), 1);
  EXPECT_TRUE(logged("心跳连接", "心跳连接 TryTcpConnect fail err=-1"));
  client_->KeepAliveTick();
  ServeMainThreadQueue(0);
  EXPECT_EQ(disconnects.load(), 1);
}

TEST_F(PlainClientTest, EachLostConnectionIsToldOnceWhileTheServerRefuses) {
  startPeer();
  makeClient();
  std::atomic<int> connects{0}, disconnects{0};
  client_->SetOnClientConnectEventSucess([&] { ++connects; });
  client_->SetOnClientConnectEventDicConnect([&] { ++disconnects; });
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // The server closes the connection and takes no new one.
    tellPeer("refuse on");
    ASSERT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
    // Three failing ticks follow one loss: the first tells it and the other two add nothing. In
    // round 2 the count goes to 2, because the reconnection in between makes the next loss a new
    // one.
    for (int tick = 0; tick < 3; ++tick) {
      client_->KeepAliveTick();
      ServeMainThreadQueue(0);
      EXPECT_EQ(disconnects.load(), round) << tick;
    }
    EXPECT_FALSE(client_->IsConnectedFlag());
    // Back again: the next tick reconnects and tells it.
    tellPeer("refuse off");
    client_->KeepAliveTick();
    ServeMainThreadQueue(0);
    ASSERT_TRUE(client_->IsConnectedFlag());
    EXPECT_EQ(connects.load(), round);
    // Uses up this round's report, and makes sure the peer holds the new connection before the
    // next round has it closed.
    ASSERT_NE(peer_->WaitFor("accepted"), "");
  }
}

// ---- receiving and dispatching ------------------------------------------------------------
class ReceiveTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // Installed before the client connects, as frames may be handled from then on. "boom" throws
    // before it is recorded, so it does not appear in got_. The lock is needed because the test
    // thread reads got_ while frames are still coming in.
    NetHooks().downFileFromServerPieces = [this](const TBytes& b) {
      std::string s(b.begin(), b.end());
      if (s == "boom") throw std::runtime_error("boom");
      std::lock_guard<std::mutex> g(lock_);
      got_.push_back(s);
    };
    startPeer();
    makeClient();
    peer_->WaitFor("frame ");
  }
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> g(lock_);
    return got_;
  }
  bool gotCount(std::size_t n) {
    return waitUntil([&] { return got().size() >= n; });
  }
  std::mutex lock_;
  std::vector<std::string> got_;
};

TEST_F(ReceiveTest, EveryGoodFrameOnceAndInOrderUnderEveryFault) {
  // Each script brings exactly two good frames, "a" and then "b", whatever fault stands beside
  // them. The expected total therefore grows by 2 a row, up to 18 after nine rows.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"whole", R"({"kind": 4, "ref": 1, "buf": "a"}, {"kind": 4, "ref": 2, "buf": "b"})"},
      {"bytes", R"({"kind": 4, "ref": 1, "buf": "a"}, {"kind": 4, "ref": 2, "buf": "b"})"},
      {"whole", R"({"fault": "garbage"}, {"kind": 4, "buf": "a"}, {"fault": "garbage", "bytes": "6f6f5f5f00"}, {"kind": 4, "buf": "b"})"},
      {"whole", R"({"fault": "bad_end", "kind": 4, "buf": "x"}, {"kind": 4, "buf": "a"}, {"kind": 4, "buf": "b"})"},
      {"whole", R"({"fault": "huge_length", "kind": 4, "buf": "x"}, {"kind": 4, "buf": "a"}, {"kind": 4, "buf": "b"})"},
      {"whole", R"({"fault": "negative_length", "kind": 4, "buf": "x"}, {"kind": 4, "buf": "a"}, {"kind": 4, "buf": "b"})"},
      {"whole", R"({"fault": "empty_lz4", "kind": 4}, {"kind": 4, "buf": "a"}, {"kind": 4, "buf": "b"})"},
      {"whole", R"({"fault": "corrupt_lz4", "kind": 4, "buf": "xxxxxxxxxxxxxxxxxxxx"}, {"kind": 4, "buf": "a"}, {"kind": 4, "buf": "b"})"},
      {"whole", R"({"fault": "over_64mib", "kind": 4}, {"kind": 4, "buf": "a"}, {"kind": 4, "buf": "b", "compress": true})"},
  };
  std::size_t expected = 0;
  for (const auto& [mode, script] : faults) {
    SCOPED_TRACE(script);
    peer_->Send("send " + mode + " [" + script + "]");
    expected += 2;
    ASSERT_TRUE(gotCount(expected));
    std::vector<std::string> all = got();
    // After the third row expected is 6, so "a" must be at index 4 and "b" at 5. A faulty frame
    // that got through would shift them.
    EXPECT_EQ(all[expected - 2], "a");
    EXPECT_EQ(all[expected - 1], "b");
  }
  // gotCount accepts more than n, so a short pause and an exact comparison are needed to catch
  // repeated or late frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got().size(), expected);
  EXPECT_TRUE(client_->IsConnectedFlag());
}

TEST_F(ReceiveTest, FrameCutByALostConnectionDoesNotSpoilTheNextOne) {
  // Leaves the client with the beginning of a frame. If those bytes outlived the reconnection,
  // "fresh" would be read as their continuation and would not arrive as a frame of its own.
  peer_->Send(R"(sendcut 20 {"kind": 4, "buf": "lost frame body"})");
  ASSERT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
  client_->KeepAliveTick();
  ASSERT_NE(peer_->WaitFor("accepted 2"), "");
  ASSERT_TRUE(client_->IsConnectedFlag());
  peer_->Send(R"(send whole [{"kind": 4, "buf": "fresh"}])");
  // Kept in a variable so that the logs can be printed before ASSERT_TRUE leaves the test.
  bool arrived = gotCount(1);
  if (!arrived)
    for (const char* ch : {"error", "接收数据", "连接保活", "网络连接"})
      for (const TLogLine& l : logLines(ch)) std::printf("%s: %s\n", ch, l.text.c_str());
  ASSERT_TRUE(arrived);
  EXPECT_EQ(got(), std::vector<std::string>{"fresh"});
}

TEST_F(ReceiveTest, RaisingHandlerDoesNotCostTheRestOfItsBatch) {
  // Four frames in one batch: the handler throws on the first, and the kind 1 frame does not reach
  // this hook, so two texts remain. An exception that ended the whole batch would cost both of
  // them.
  peer_->Send(R"(send whole [{"kind": 4, "buf": "boom"}, {"kind": 4, "buf": "after"}, {"kind": 1}, {"kind": 4, "buf": "last"}])");
  ASSERT_TRUE(gotCount(2));
  EXPECT_EQ(got(), (std::vector<std::string>{"after", "last"}));
  EXPECT_TRUE(logged("error", "TWinClient.runServerMessage Error:boom  code:5"));
}

// ---- sending ------------------------------------------------------------------------------
using SendTest = ClientFixture;

TEST_F(SendTest, NotConnectedLogsStepsOneAndThreeOnly) {
  port_ = 1;
  makeClient(false);
  // Starts as true, so the false below was written by the call. The three overloads log under
  // SendData, SendData2 and SendData3, and without a connection each stops at step 3 and returns
  // 0.
  bool ok = true;
  EXPECT_EQ(client_->SendData(nw_ajax, std::string("x")), 0);
  EXPECT_EQ(client_->SendData(nw_ajax, std::string("x"), ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(client_->SendData(nw_postFilePices, TBytes{1, 2}), 0);
  EXPECT_EQ(texts(logLines("发送数据")),
            (std::vector<std::string>{"SendData(1) FIsConnected=False", "SendData(3) FIsConnected=false, exit",
                                      "SendData2(1) FIsConnected=False", "SendData2(3) FIsConnected=false, exit",
                                      "SendData3(1) FIsConnected=False", "SendData3(3) FIsConnected=false, exit"}));
}

TEST_F(SendTest, ConnectedSendsLogEveryStep) {
  // With compression off no immediate heartbeat goes out, which could otherwise add log lines and
  // take a frame number. Numbering goes up by one, so after 40 the three sends return 41, 42 and
  // 43.
  setLz4Enabled(0);
  startPeer();
  makeClient();
  clearLog();
  bool ok = false;
  SetFrameReferenceForTest(40);
  EXPECT_EQ(client_->SendData(nw_ajax, std::string("x")), 41);
  EXPECT_EQ(client_->SendData(nw_ajax, std::string("y"), ok), 42);
  EXPECT_TRUE(ok);
  EXPECT_EQ(client_->SendData(nw_postFilePices, TBytes{1, 2}), 43);
  // The lengths are the payload plus 28: one character gives 29 and two bytes give 30. Steps 2 and
  // 9 do not appear, and the first overload alone logs the beginning of the buffer.
  EXPECT_EQ(texts(logLines("发送数据")),
            (std::vector<std::string>{
                "SendData(1) FIsConnected=True", "SendData(4) buff length=29", "SendData(5) FTcpClient.Connected=True",
                "SendData(6) IOHandler Assigned=True", "SendData(7) calling Write, buff=6F...",
                "SendData(8) Write completed", "SendData(10) lock released",
                "SendData2(1) FIsConnected=True", "SendData2(4) buff length=29",
                "SendData2(5) FTcpClient.Connected=True", "SendData2(6) IOHandler Assigned=True",
                "SendData2(7) calling Write", "SendData2(8) Write completed", "SendData2(10) lock released",
                "SendData3(1) FIsConnected=True", "SendData3(4) buff length=30",
                "SendData3(5) FTcpClient.Connected=True", "SendData3(6) IOHandler Assigned=True",
                "SendData3(7) calling Write", "SendData3(8) Write completed", "SendData3(10) lock released"}));
}

TEST_F(SendTest, FramesFromEightThreadsArriveWhole) {
  setLz4Enabled(0);
  startPeer();
  makeClient();
  // 8 * 40 = 320 frames with more than 300 characters each. If the bytes of one send fell inside
  // another's, the peer could not read the frame and would report "badframe".
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i)
        client_->SendData(nw_ajax, "t" + std::to_string(t) + "-" + std::to_string(i) + std::string(300, 'x'));
    });
  for (auto& s : senders) s.join();
  int frames = 0;
  std::string line;
  // The time limit of ReadLine ends the loop if a frame is lost, and the count then falls short of
  // 320.
  while (frames < kThreads * kEach && peer_->ReadLine(line, 10000)) {
    ASSERT_NE(line, "badframe");
    if (line.rfind("frame ", 0) == 0 && line.find("\"kind\": 2") != std::string::npos) ++frames;
  }
  EXPECT_EQ(frames, kThreads * kEach);
}

TEST_F(SendTest, GlobalClientLifetime) {
  startPeer();
  makeClient();
  EXPECT_TRUE(isClientConnected());
  EXPECT_GT(sendToServer(nw_heart, "c"), 0);
  // The fixture and the global functions hold the client separately, so both have to let go.
  // Afterwards the global functions return 0 and set ok to false instead of using a client that is
  // gone.
  client_.reset();
  freeWinClient();
  EXPECT_FALSE(isClientConnected());
  EXPECT_EQ(sendToServer(nw_heart, "c"), 0);
  bool ok = true;
  EXPECT_EQ(sendToServerChecked(nw_ajax, "{}", ok), 0);
  EXPECT_FALSE(ok);
}
}  // namespace
