/*
 * Runs the client's connection to the server, over plain TCP or TLS. The receive thread reads
 * bytes into FBuff, cuts them into frames and queues these; the dispatch thread takes the queue
 * and routes each frame by kind. A periodic keep-alive tick sends heartbeats, detects loss and
 * reconnects. FIOHandlerLock guards the socket, the TLS session and the connection's generation,
 * and FMessageListLock guards the queue and the record pool. Create starts the two threads,
 * EnsureConnected makes the first connection and registers the tick, and Destroy closes the
 * connection before it ends the threads.
 */
#include "net/win_client.h"

#include <arpa/inet.h>
#include <poll.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "net/ajax.h"
#include "net/endpoint.h"
#include "net/net_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/settings.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/thread_manager.h"
#include "runtime/utf.h"

namespace {
// On a connection that stays silent from the start, the heartbeat falls due 30 s before
// kServerSilenceMs, which leaves the server that long to answer.
constexpr uint64_t kHeartPeriodMs = 60000;
constexpr uint64_t kServerSilenceMs = 90000;
constexpr int32_t kKeepAlivePeriodMs = 5000;
// Also bounds how long an idle receive or dispatch thread takes to notice that it should end.
constexpr int32_t kPollMs = 20;


std::string envTrimmed(const char* name) {
  const char* value = std::getenv(name);
  return TrimmedText(value ? value : "");
}


// The dot-separated parts of an address; numbers read with the given defaults.
struct TIpParts {
  int count = 0;
  // 999 lies outside 0 to 255, so an unreadable third part matches none of the listed subnets. A
  // default of 0 would pass for 192.168.0.x.
  int64_t n[4] = {0, 0, 999, 0};
};

// The whole text has to be digits that fit: "12a", "-1", an empty part and an overflowing number
// all give the fallback.
int64_t numberOr(const std::string& s, int64_t fallback) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() && s[0] != '-' ? v : fallback;
}

TIpParts ipParts(const std::string& ip) {
  TIpParts p;
  const std::vector<std::string> parts = splitAtChar(ip, '.');
  p.count = int(parts.size());
  // With any other number of parts the defaults stay, and callers reject the address by its count.
  if (p.count == 4) {
    p.n[0] = numberOr(parts[0], 0);
    p.n[1] = numberOr(parts[1], 0);
    p.n[2] = numberOr(parts[2], 999);
    p.n[3] = numberOr(parts[3], 0);
  }
  return p;
}

bool is192168With(const std::string& ip, std::initializer_list<int64_t> thirds) {
  TIpParts p = ipParts(ip);
  if (p.count != 4 || p.n[0] != 192 || p.n[1] != 168) return false;
  for (int64_t c : thirds)
    if (p.n[2] == c) return true;
  return false;
}

bool isIpv6Literal(const std::string& host) {
  in6_addr a;
  return inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

std::string exceptionClass(const std::exception& e) {
  if (dynamic_cast<const ETlsTransport*>(&e)) return "ETlsTransport";
  if (dynamic_cast<const ETcpError*>(&e)) return "ETcpError";
  if (dynamic_cast<const TThreadSafeException*>(&e)) return "TThreadSafeException";
  return "Exception";
}

// Guards only the global pointer; calls on the client run outside it.
std::mutex gClientLock;
std::shared_ptr<TWinClient> gClient;
}  // namespace

// ---- creation -----------------------------------------------------------------------------
std::shared_ptr<TWinClient> TWinClient::Create() { return Create(g_Buiness_URL, g_Buiness_port); }

std::shared_ptr<TWinClient> TWinClient::Create(const std::string& host, int32_t port) {
  // The threads start in a second step, so they find a fully built object that a shared_ptr
  // already owns.
  std::shared_ptr<TWinClient> client(new TWinClient(host, port));
  client->start();
  return client;
}

TWinClient::TWinClient(const std::string& host, int32_t port) : FHost(host), FPort(port) {
  FTcpClient = std::make_unique<TTcpClient>();
  FTcpClient->ConnectTimeout = 3000;
  FTcpClient->ReadTimeout = 5000;
  FTcpClient->Host = host;
  FTcpClient->Port = port;
  std::string bound = chooseBoundIP();
  const std::string where = host + ":" + std::to_string(port);
  // A loopback target cannot be reached from a socket bound to a LAN address, so the chosen
  // address is ignored here.
  if (host == "127.0.0.1" || utf8LowerCase(host) == "localhost") {
    WriteLog("TWinClient.Create 本机回环不绑定网卡 Host=" + where, "网络连接", 2);
  } else if (!bound.empty() && !isIpv6Literal(host)) {
    // An IPv4 source address can never reach an IPv6 host: bind only for IPv4.
    FTcpClient->Disconnect();
    FTcpClient->BoundIP = bound;
    FBoundIP = bound;
    WriteLog("TWinClient.Create BoundIP=" + bound, "网络连接", 2);
  } else {
    WriteLog("TWinClient.Create 未绑定任何网卡", "网络连接", 2);
  }
  // The callback holds a plain `this`; closeConnection removes it before the TCP client is closed
  // for the last time.
  FTcpClient->OnDisconnected = [this] { onDisconnected(); };
  FIsConnected.Initialize(60, 10);
  FLastHeartTick.Initialize(60, 10);
  FLastServerTick.Initialize(60, 10);
  FLastServerTick.SetValue(TickCount64());
}

void TWinClient::start() {
  FRecvThread = std::thread([this] { receiveLoop(); });
  FMsgThread = std::thread([this] { dispatchLoop(); });
}

TWinClient::~TWinClient() { Destroy(); }

void TWinClient::onDisconnected() {
  WriteLog("in TWinClient.Disconnect FIsConnected.Value=false", "网络连接", 2);
  // Only the state changes here. Telling the application about the loss is left to KeepAliveTick,
  // which does so once per connection.
  FIsConnected.SetValue(false);
  G_PeerLz4 = false;
}

void TWinClient::SetOnClientConnectEventSucess(TClientConnectEvent event) {
  // The callbacks are copied out under this lock and run after its release, so a handler may
  // itself set a new one.
  std::lock_guard<std::mutex> g(FEventLock);
  FTClientConnectEventSucess = std::move(event);
}

void TWinClient::SetOnClientConnectEventDicConnect(TClientConnectEvent event) {
  std::lock_guard<std::mutex> g(FEventLock);
  FTClientConnectEventDicConnect = std::move(event);
}

void TWinClient::SetReadTimeoutForTest(int32_t ms) {
  std::lock_guard<std::recursive_mutex> g(FIOHandlerLock);
  if (FTcpClient) FTcpClient->ReadTimeout = ms;
}

bool TWinClient::HasTlsSessionForTest() {
  std::lock_guard<std::recursive_mutex> g(FIOHandlerLock);
  return FTlsSession != nullptr;
}

void TWinClient::DropTlsSessionForTest() {
  std::lock_guard<std::recursive_mutex> g(FIOHandlerLock);
  // TCP stays up. With TLS enabled, connected() then returns false and a send raises, which leads
  // to a reconnect.
  FTlsSession.reset();
}

// ---- local address ------------------------------------------------------------------------
bool TWinClient::isHomeRouterIp(const std::string& ip) { return is192168With(ip, {0, 1, 100}); }

bool TWinClient::isPhoneHotspotIp(const std::string& ip) {
  return ip.rfind("172.20.10.", 0) == 0 || is192168With(ip, {8, 42, 43});
}

bool TWinClient::isVirtualAdapterIp(const std::string& ip) { return is192168With(ip, {65, 137}); }

bool TWinClient::isOrdinaryLanIp(const std::string& ip) {
  TIpParts p = ipParts(ip);
  if (p.count != 4) return false;
  if (p.n[0] == 10) return true;
  return p.n[0] == 192 && p.n[1] == 168 && !isHomeRouterIp(ip) && !isPhoneHotspotIp(ip) && !isVirtualAdapterIp(ip);
}

// Collects the usable local addresses first and then picks by tier. An empty result means that the
// socket is not bound and the system's routing chooses the interface.
std::string TWinClient::chooseBoundIP() {
  std::vector<std::string> candidates;
  std::vector<TLocalAddress> all = LocalAddresses();
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string ip = TrimmedText(all[i].ip);
    char line[256];
    std::snprintf(line, sizeof line, "原始地址[%d] IP=%s Ver=%d", int(i), ip.c_str(), int(all[i].ver));
    WriteLog(line, "IP", 2);
    if (ip.empty() || all[i].ver != 0 || ip.rfind("127.", 0) == 0) continue;
    // Drops 172.16 to 172.31 but spares 172.20.10.x, the hotspot range that lies inside it.
    if (ip.rfind("172.", 0) == 0 && ip.rfind("172.20.10.", 0) != 0) {
      std::size_t dot = ip.find('.', 4);
      int64_t second = numberOr(ip.substr(4, dot == std::string::npos ? std::string::npos : dot - 4), 0);
      if (second >= 16 && second <= 31) {
        WriteLog("过滤172私有段IP：" + ip, "IP", 2);
        continue;
      }
    }
    candidates.push_back(ip);
    WriteLog("收集有效IP：" + ip, "IP", 2);
  }
  if (candidates.empty()) {
    WriteLog("无任何可用IPv4地址，不绑定网卡", "IP", 2);
    return "";
  }
  std::string list;
  for (std::size_t i = 0; i < candidates.size(); ++i) list += (i ? "," : "") + candidates[i];
  WriteLog("候选IP列表：" + list, "IP", 2);
  struct TTier {
    bool (*test)(const std::string&);
    const char* text;
  };
  static const TTier tiers[] = {{isHomeRouterIp, "【梯队1 家用路由】选中IP："},
                                {isPhoneHotspotIp, "【梯队2 手机热点】选中IP："},
                                {isOrdinaryLanIp, "【梯队3 普通内网】选中IP："},
                                {isVirtualAdapterIp, "【梯队4 虚拟网卡兜底】选中IP："}};
  for (const TTier& tier : tiers)
    for (const std::string& ip : candidates)
      if (tier.test(ip)) {
        WriteLog(tier.text + ip, "IP", 2);
        return ip;
      }
  // Reached by candidates outside all tiers, such as a public address or 172.32.x.x.
  WriteLog("未匹配任何可用网段", "IP", 2);
  return "";
}

// ---- connecting ---------------------------------------------------------------------------
bool TWinClient::isTlsEnabled() {
  // The environment can switch TLS on but not override a setting that already did. The answer is
  // worked out at each connect, read and send, so when it turns on, a connection made without a
  // session is given up and not used further.
  if (ConfigIniData.tls_enabled != 0) return true;
  return envTrimmed("DOV_TLS_ENABLED") == "1";
}

bool TWinClient::TryTcpConnect() {
  G_PeerLz4 = false;
  if (appClosing) return false;
  // Taken before the attempt, so the heartbeat and silence periods include the time spent
  // connecting.
  uint64_t t0 = TickCount64();
  bool ok = false;
  {
    // Held for the whole attempt, handshake included: senders and the receive thread wait and
    // never meet a half-made connection.
    std::unique_lock<std::recursive_mutex> io(FIOHandlerLock);
    if (appClosing || !FTcpClient) return false;
    try {
      // The session works on the TCP client, so it goes before the socket is closed under it.
      FTlsSession.reset();
      FTcpClient->Disconnect();
      // Lets receiveOnce tell the new connection's bytes and errors from those of the old one.
      ++FGeneration;
      // Reset first because the result below is read from it; an earlier failure would otherwise
      // count against this attempt.
      G_ConErrCode2 = 0;
      WriteLog("TryTcpConnect Host=" + FHost + ":" + std::to_string(FPort) + " BoundIP=[" + FBoundIP + "]",
               "连接保活", 2);
      FTcpClient->Connect();
      ok = G_ConErrCode2 == 0 && FTcpClient->Connected();
      if (ok && isTlsEnabled()) {
        // The name comes from the settings, then the environment, then the host being connected
        // to.
        std::string target = TrimmedText(ConfigIniData.tls_server_name);
        if (target.empty()) target = envTrimmed("DOV_TLS_SERVER_NAME");
        if (target.empty()) target = FHost;
        std::string pin = TrimmedText(ConfigIniData.tls_pin);
        // The environment's pin counts only when the environment also switched TLS on. TLS enabled
        // in the settings takes its pin from there alone.
        if (pin.empty() && ConfigIniData.tls_enabled == 0) pin = envTrimmed("DOV_TLS_PIN");
        FTlsSession = std::make_unique<TTlsSession>(FTcpClient.get(), trClient, target, pin, "");
        try {
          FTlsSession->Handshake();
        } catch (...) {
          // After a failed handshake neither the session nor the socket may stay in use. Errors of
          // the close are swallowed so that the rethrow passes on the handshake's own error, which
          // the outer handler logs before returning false.
          FTlsSession.reset();
          try {
            FTcpClient->Disconnect();
          } catch (...) {
          }
          throw;
        }
      }
      if (ok) {
        FLastHeartTick.SetValue(t0);
        FLastServerTick.SetValue(t0);
        FIsConnected.SetValue(true);
        // One loss notice is now due for this connection; KeepAliveTick redeems it when the
        // connection is gone.
        FDisconnectOwed = true;
        WriteLog("TryTcpConnect: connect successful", "连接保活", 2);
        WriteLog("心跳连接 TryTcpConnect ok", "心跳连接", 2);
      } else {
        FIsConnected.SetValue(false);
        WriteLog("TryTcpConnect: connect failed G_ConErrCode2=" + std::to_string(G_ConErrCode2.load()) +
                     " Connected=" + boolText(FTcpClient->Connected()),
                 "连接保活", 2);
        WriteLog("心跳连接 TryTcpConnect fail err=" + std::to_string(G_ConErrCode2.load()), "心跳连接", 2);
      }
    } catch (const std::exception& e) {
      WriteLog(std::string("TryTcpConnect exception: ") + e.what(), "连接保活", 2);
      FIsConnected.SetValue(false);
      ok = false;
    }
  }
  // Sends a first heartbeat at once instead of after a minute, with FIOHandlerLock already
  // released.
  if (ok && isM6Enabled() && isLz4Enabled()) SendData(nw_heart, std::string("c"));
  return ok;
}

bool TWinClient::connected() {
  // The flag is tested first, so a connection known to be lost costs no wait for the lock.
  if (appClosing || !FIsConnected.GetValue()) return false;
  bool result;
  {
    std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
    if (appClosing || !FTcpClient || !FTcpClient->Connected() || (isTlsEnabled() && !FTlsSession)) return false;
    try {
      // True means that the peer is still there, despite the name. An exception counts as a loss.
      result = FTcpClient->CheckForDisconnect();
    } catch (...) {
      result = false;
    }
  }
  if (!result) {
    WriteLog("in TWinClient.IsSocketReallyConnected FIsConnected.Value=false", "网络连接", 2);
    FIsConnected.SetValue(false);
  }
  return result;
}

void TWinClient::EnsureConnected() {
  // The first success is reported directly on the calling thread, while later ones go through
  // queueEvent to the main thread.
  if (TryTcpConnect() && !appClosing) {
    TClientConnectEvent event;
    {
      std::lock_guard<std::mutex> g(FEventLock);
      event = FTClientConnectEventSucess;
    }
    if (event) event();
  }
  TVekThreadManager* manager = GlobalThreadManager.load();
  if (!manager) return;
  // The repeated task must not keep the client alive; once the client is gone the task does
  // nothing. It is registered even after a failed attempt, so the next try follows within about 5
  // s.
  std::weak_ptr<TWinClient> weak = weak_from_this();
  manager->Thread(
      [weak] {
        if (auto client = weak.lock()) client->KeepAliveTick();
      },
      "网络通讯线程保活", kKeepAlivePeriodMs);
}

void TWinClient::queueEvent(bool connectEvent) {
  std::weak_ptr<TWinClient> weak = weak_from_this();
  QueueToMainThread([weak, connectEvent] {
    if (appClosing) return;
    auto client = weak.lock();
    if (!client) return;
    // The callback is looked up when the queued task runs, so one replaced in the meantime is not
    // called.
    TClientConnectEvent event;
    {
      std::lock_guard<std::mutex> g(client->FEventLock);
      event = connectEvent ? client->FTClientConnectEventSucess : client->FTClientConnectEventDicConnect;
    }
    if (event) event();
  });
}

// One pass: test the connection, send a heartbeat when due, reconnect if needed and then report
// what changed. Events are queued last, when the final state is known.
void TWinClient::KeepAliveTick() {
  if (appClosing) return;
  uint64_t now = TickCount64();
  bool reconnect = false, reconnected = false;
  bool was = false;
  try {
    // Read before connected(), which may lower the flag itself.
    was = FIsConnected.GetValue();
    if (connected()) {
      uint64_t lastServer = FLastServerTick.GetValue();
      // Another thread may store a newer tick after `now` was read. With now = 1000 and lastServer
      // = 1020 the unsigned difference would wrap to a huge silence, so that case is excluded
      // first. The heartbeat depends on the last heartbeat alone, not on how much the server
      // sends.
      if (now > lastServer && now - FLastHeartTick.GetValue() >= kHeartPeriodMs) {
        FLastHeartTick.SetValue(now);
        SendData(nw_heart, std::string("c"));
        WriteLog("心跳连接 sendHeart", "心跳连接", 2);
      }
      if (now > lastServer && now - lastServer >= kServerSilenceMs) {
        WriteLog("EnsureConnected: 超时未收到服务端消息，判定断线", "连接保活", 2);
        WriteLog("心跳连接 timeout noServerMsg reconnect", "心跳连接", 2);
        // The socket may still look open here; silence alone is enough to replace it.
        FIsConnected.SetValue(false);
        reconnect = true;
      }
    } else {
      reconnect = true;
      WriteLog("心跳连接 disconnected needReconnect", "心跳连接", 2);
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("检查连接状态异常: ") + e.what(), "网络通讯", 2);
    try {
      FIsConnected.SetValue(false);
    } catch (...) {
    }
    reconnect = true;
  }
  if (appClosing) return;
  // A reply goes back on the connection its call came by: with that connection gone, the
  // script calls still waiting are given up now, even when a new connection comes at once.
  if (reconnect) ajaxFailUnanswered(kScriptCallLostText, 0);
  // Runs on every tick, also on a healthy connection, with the time limit where the call above
  // passes 0.
  ajaxFailUnanswered(kScriptCallTimeoutText, kScriptCallTimeoutMs);
  if (reconnect) reconnected = TryTcpConnect();
  bool now_connected = false, lossToTell = false;
  {
    // Read together with what an attempt on another thread sets under the same lock.
    std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
    now_connected = FIsConnected.GetValue();
    // The exchange makes the loss known once per established connection: further failed attempts
    // every 5 s stay quiet, and so does a client that never connected.
    lossToTell = !now_connected && FDisconnectOwed.exchange(false);
  }
  // When the reconnect succeeds within the same tick, no loss is reported and only the connect
  // event is queued.
  if (lossToTell) {
    WriteLog("心跳连接 state -> disconnected", "心跳连接", 2);
    queueEvent(false);
  } else if (reconnected || (!was && now_connected)) {
    WriteLog("心跳连接 state -> connected", "心跳连接", 2);
    queueEvent(true);
  }
}

// ---- shut-down ----------------------------------------------------------------------------
void TWinClient::closeConnection() {
  FIsConnected.SetValue(false);
  std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
  FTlsSession.reset();
  if (FTcpClient) {
    // Removed first, so that this deliberate close does not call back into a client that is
    // shutting down.
    FTcpClient->OnDisconnected = nullptr;
    try {
      FTcpClient->Disconnect();
    } catch (...) {
    }
    FTcpClient.reset();
  }
}

void TWinClient::Destroy() {
  // A second caller waits until the first has finished, then returns at once. The destructor
  // relies on this after an explicit Destroy.
  std::lock_guard<std::mutex> once(FDestroyLock);
  if (FDestroyed.exchange(true)) return;
  // Comes before the threads are ended, so that neither goes on waiting for a connection that is
  // no longer wanted.
  closeConnection();
  FTerminated = true;
  FMessageReady.notify_all();
  for (auto [t, done] : {std::pair{&FRecvThread, &FRecvDone}, std::pair{&FMsgThread, &FMsgDone}}) {
    if (!t->joinable()) continue;
    // A handler on the dispatch thread may drop the last reference itself.
    if (t->get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself; detached, it ends by its own loop condition.
      t->detach();
      continue;
    }
    // A handler may be waiting for the main thread (error and code-201 callbacks).
    if (IsMainThread())
      while (!done->load()) ServeMainThreadQueue(5);
    t->join();
  }
  { std::lock_guard<std::recursive_mutex> io(FIOHandlerLock); }
  // The receive thread uses FBuff without a lock, hence the reset only after the joins above.
  FBuff.Reset();
  std::lock_guard<std::mutex> g(FMessageListLock);
  // Queue and pool own their records through plain pointers, so both are freed by hand.
  while (FMessageListFirst) {
    TServerMessage* next = FMessageListFirst->next;
    delete FMessageListFirst;
    FMessageListFirst = next;
  }
  FMessageListDail = nullptr;
  for (TServerMessage* m : FServerMessagePool) delete m;
  FServerMessagePool.clear();
}

// ---- receiving ----------------------------------------------------------------------------
void TWinClient::receiveLoop() {
  // Raises the flag however the loop ends. Destroy polls it while serving the main thread's queue
  // and joins only afterwards.
  struct TDone {
    std::atomic<bool>& flag;
    ~TDone() { flag = true; }
  } done{FRecvDone};
  uint32_t idle = 0;
  uint64_t lastReport = TickCount64();
  while (!FTerminated && !appClosing) {
    receiveOnce(idle);
    uint64_t now = TickCount64();
    if (now - lastReport >= 1000) {
      if (LogLevel.load() >= 3)
        WriteLog("空闲CPU recv idleWake=" + std::to_string(idle) + " checkForDataMs=20", "空闲CPU", 3);
      idle = 0;
      lastReport = now;
    }
  }
}

// One pass: wait for bytes, read them, cut complete frames and pass these on. `idle` counts the
// passes that brought no data.
void TWinClient::receiveOnce(uint32_t& idle) {
  TBytes data;
  uint64_t generation = 0;
  try {
    // Wait for readability without the lock, so that senders never wait for the poll;
    // bytes already buffered by the TCP client or the session are read without waiting.
    int fd = -1;
    bool buffered = false;
    // The server's silence ends when its bytes are read, before the read is logged: a keep-alive
    // tick that follows the log line must not take the connection for silent.
    {
      std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
      // Taken already here, so that an error raised before the read is still charged to the right
      // connection.
      generation = FGeneration;
      if (FTcpClient && FTcpClient->Connected()) {
        fd = FTcpClient->Fd();
        buffered = !FTcpClient->InputBufferEmpty() || (FTlsSession && FTlsSession->HasBufferedInput());
      }
    }
    if (fd < 0) {
      ++idle;
      // Without a connection there is nothing to poll, and the pause keeps the loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      return;
    }
    if (!buffered) {
      pollfd p{fd, POLLIN, 0};
      // Zero is a timeout and a negative value an interrupted or failed poll; both simply lead to
      // the next pass.
      if (::poll(&p, 1, kPollMs) <= 0) {
        ++idle;
        return;
      }
    }
    // The server's silence ends when its bytes are read, before the read is logged: a keep-alive
    // tick that follows the log line must not take the connection for silent.
    {
      std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
      // Read again because the keep-alive tick may have replaced the connection during the poll.
      generation = FGeneration;
      if (!appClosing && FTcpClient && FTcpClient->Connected()) {
        if (isTlsEnabled()) {
          if (FTlsSession) {
            if (FTlsSession->ReadAvailable(data, kPollMs)) {
              if (!data.empty()) FLastServerTick.SetValue(TickCount64());
              WriteLog("ReceiveServerData: read " + std::to_string(data.size()) + " decrypted bytes", "接收数据", 2);
            }
            // The server closed the session: nothing more can come on this connection.
            if (FTlsSession->Expired()) FTcpClient->Disconnect();
          } else {
            // TLS is on but this connection has no session: it is marked lost, which makes the
            // next keep-alive tick reconnect.
            FIsConnected.SetValue(false);
          }
        } else {
          // The wait is behind us (the poll above); this takes what is there without waiting.
          data = FTcpClient->ReadAll();
          if (!data.empty()) {
            FLastServerTick.SetValue(TickCount64());
            WriteLog("ReceiveServerData: read " + std::to_string(data.size()) + " bytes", "接收数据", 2);
          }
        }
      }
    }
    if (data.empty()) {
      ++idle;
      return;
    }
    if (generation != FBuffGeneration) {
      FBuff.Reset();  // a frame cut off by the previous connection must not swallow new ones
      FBuffGeneration = generation;
    }
    FBuff.Append(data.data(), data.size());
    TServerMessage message;
    // One read may hold several frames or end inside one; the incomplete rest stays in FBuff until
    // more bytes arrive.
    while (parseServerFrame(FBuff, message)) {
      // Done without FMessageListLock, since this may run the reply's handler.
      if (handOverToWaiter(message)) continue;
      std::lock_guard<std::mutex> g(FMessageListLock);
      TServerMessage* record;
      // Records are reused through the pool, and swapping the contents below avoids copying large
      // replies.
      if (FServerMessagePool.empty()) {
        record = new TServerMessage();
      } else {
        record = FServerMessagePool.back();
        FServerMessagePool.pop_back();
      }
      record->windex = message.windex;
      record->ref = message.ref;
      record->msg.swap(message.msg);
      record->buf.swap(message.buf);
      record->netCap = message.netCap;
      // The record becomes the tail, and dispatchLoop follows the links until it meets null.
      record->next = nullptr;
      if (FMessageListDail) FMessageListDail->next = record;
      else FMessageListFirst = record;
      FMessageListDail = record;
      FMessageReady.notify_one();
      message.clear();
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("TWinClient.ReceiveServerData Error:") + e.what(), "error", 2);
    // Only the connection that failed is marked lost: the keep-alive worker may have made a
    // new one since. A broken stream would raise again on every pass, so it is closed.
    std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
    if (generation == FGeneration) {
      try {
        FIsConnected.SetValue(false);
      } catch (...) {
      }
      if (FTcpClient) FTcpClient->Disconnect();
    }
  }
}

// A reply for a caller blocked in ajaxWait is handled here rather than on the dispatch thread,
// saving that thread's wake-up, but only while the dispatch thread has nothing taken or queued:
// every earlier frame has then been handled, so the order of arrival holds.
bool TWinClient::handOverToWaiter(TServerMessage& message) {
  // Only the low byte of windex is the kind. Anything but an nw_ajax reply with a valid ref goes
  // through the queue.
  if ((message.windex & 0xFF) != nw_ajax || message.ref < 0 || appClosing || FTerminated) return false;
  {
    std::lock_guard<std::mutex> g(FMessageListLock);
    // The answer stays true after the lock is released, because only the receive thread, which is
    // running this, adds to the queue.
    if (FDispatching || FMessageListFirst) return false;
  }
  try {
    // False sends the frame on to the queue and the dispatch thread.
    return ajaxCallBackForWaiter(message.ref, message.buf, message.netCap);
  } catch (const std::exception& e) {
    WriteLog(std::string("TWinClient.runServerMessage Error:") + e.what() + "  code:5", "error", 2);
    // Counts as handled, so a reply whose handler failed is not run a second time from the queue.
    return true;
  }
}

// ---- dispatching --------------------------------------------------------------------------
void TWinClient::dispatchLoop() {
  struct TDone {
    std::atomic<bool>& flag;
    ~TDone() { flag = true; }
  } done{FMsgDone};
  while (!FTerminated && !appClosing) {
    TServerMessage* batch;
    {
      std::unique_lock<std::mutex> g(FMessageListLock);
      if (!FMessageListFirst) {
        FDispatching = false;  // the previous batch is done
        FMessageReady.wait_for(g, std::chrono::milliseconds(kPollMs),
                               [this] { return FMessageListFirst != nullptr || FTerminated.load(); });
      }
      // Takes the whole list at once, so the receive thread can go on queueing while these
      // messages are handled. FDispatching stays true from one batch to the next and falls only
      // when the queue is found empty.
      batch = FMessageListFirst;
      FMessageListFirst = FMessageListDail = nullptr;
      FDispatching = batch != nullptr;
    }
    while (batch) {
      TServerMessage* record = batch;
      // Read before the record returns to the pool, where the receive thread may reuse and relink
      // it at once.
      batch = record->next;
      // At shut-down the rest of the batch goes back to the pool undelivered, and Destroy frees it
      // there.
      if (appClosing || FTerminated) {
        std::lock_guard<std::mutex> g(FMessageListLock);
        record->clear();
        FServerMessagePool.push_back(record);
        continue;
      }
      // Logged as "code:" when something throws, to show how far the message got; 5 means that its
      // handler failed.
      int step = 0;
      bool returned = false;
      try {
        int32_t kind = record->windex, ref = record->ref, netCap = record->netCap;
        std::string text;
        // The contents move to locals so that the record is back in the pool before the handler
        // runs, however long that takes.
        text.swap(record->msg);
        step = 1;
        TBytes buffer;
        buffer.swap(record->buf);
        step = 2;
        {
          std::lock_guard<std::mutex> g(FMessageListLock);
          record->windex = 0;
          record->ref = 0;
          record->netCap = 0;
          step = 3;
          record->clear();
          FServerMessagePool.push_back(record);
          returned = true;
          step = 4;
        }
        step = 5;
        if (!appClosing) dispatchServerMessage(kind, ref, text, buffer, netCap);
        step = 6;
      } catch (const std::exception& e) {
        // One failing message must not cost the rest of the batch their replies.
        WriteLog(std::string("TWinClient.runServerMessage Error:") + e.what() + "  code:" + std::to_string(step),
                 "error", 2);
        // A record put into the pool twice would be handed out twice and later deleted twice.
        if (!returned) {
          std::lock_guard<std::mutex> g(FMessageListLock);
          record->clear();
          FServerMessagePool.push_back(record);
        }
      }
    }
  }
}

void dispatchServerMessage(int32_t kind, int32_t ref, const std::string& text, const TBytes& buffer, int32_t netCap) {
  // The higher bits are ignored, so 0x0105 is routed as 5. Kinds without a case are dropped,
  // though their bytes have already ended the server's silence.
  switch (kind & 0xFF) {
    case nw_ajax:
      ajaxCallBack(ref, DecodeCompactText(buffer), netCap);
      break;
    case nw_downfile:
      ajaxFileCallBack(ref, text, buffer);
      break;
    case nw_downFileByID:
      if (NetHooks().downFileFromServerPieces) NetHooks().downFileFromServerPieces(buffer);
      break;
    default:
      break;
  }
}

// ---- sending ------------------------------------------------------------------------------
int32_t TWinClient::sendCommon(const char* tag, const std::function<void(TBytes&, int32_t&)>& build,
                               bool textFirstByte, bool* isSuccess, const std::function<void(int32_t)>& beforeWrite) {
  // The ref that `build` assigns, or 0 when nothing was built. A nonzero result does not prove
  // that the frame was written, because a failed write returns it too; isSuccess tells the
  // difference.
  int32_t result = 0;
  if (isSuccess) *isSuccess = false;
  if (appClosing) return 0;
  const std::string t(tag);
  bool isConnected = FIsConnected.GetValue();
  WriteLog(t + "(1) FIsConnected=" + boolText(isConnected), "发送数据", 2);
  if (!isConnected) {
    WriteLog(t + "(3) FIsConnected=false, exit", "发送数据", 2);
    return 0;
  }
  try {
    TBytes frame;
    build(frame, result);
    WriteLog(t + "(4) buff length=" + std::to_string(frame.size()), "发送数据", 2);
    // Runs before a byte leaves, so a caller can register under the ref before the reply can
    // arrive. It has run even when the write then fails.
    if (beforeWrite) beforeWrite(result);
    {
      std::lock_guard<std::recursive_mutex> io(FIOHandlerLock);
      if (appClosing || !FTcpClient) {
        // falls through to the release line
      } else {
        bool tcpConnected = FTcpClient->Connected();
        WriteLog(t + "(5) FTcpClient.Connected=" + boolText(tcpConnected), "发送数据", 2);
        WriteLog(t + "(6) IOHandler Assigned=" + boolText(tcpConnected), "发送数据", 2);
        if (tcpConnected) {
          if (textFirstByte) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", frame.empty() ? 0 : frame[0]);
            WriteLog(t + "(7) calling Write, buff=" + hex + "...", "发送数据", 2);
          } else {
            WriteLog(t + "(7) calling Write", "发送数据", 2);
          }
          // With TLS enabled and no session the send raises, so the frame is never written in the
          // clear.
          if (FTlsSession) FTlsSession->Write(frame);
          else if (isTlsEnabled()) throw ETlsTransport("TLS session unavailable");
          else FTcpClient->WriteBytes(frame.data(), frame.size());
          WriteLog(t + "(8) Write completed", "发送数据", 2);
          if (isSuccess) *isSuccess = true;
        } else {
          WriteLog(t + "(9) not connected or IOHandler nil", "发送数据", 2);
        }
      }
    }
    WriteLog(t + "(10) lock released", "发送数据", 2);
  } catch (const std::exception& e) {
    WriteLog(t + "(EX) Error:" + exceptionClass(e) + " - " + e.what(), "发送数据", 2);
    try {
      // The error ends here and the caller sees only the result. With the flag down, further sends
      // return early and the next keep-alive tick reconnects.
      FIsConnected.SetValue(false);
    } catch (...) {
    }
  }
  return result;
}

int32_t TWinClient::SendData(TNetWindex wIndex, const std::string& AData) { return SendData(wIndex, AData, nullptr); }

int32_t TWinClient::SendData(TNetWindex wIndex, const std::string& AData,
                             const std::function<void(int32_t)>& beforeWrite) {
  // The three tags, SendData, SendData2 and SendData3, tell the overloads apart in the log; only
  // this one also logs the frame's first byte.
  return sendCommon("SendData", [&](TBytes& f, int32_t& ref) { buildStringFrame(f, wIndex, AData, ref); },
                    true, nullptr, beforeWrite);
}

int32_t TWinClient::SendData(TNetWindex wIndex, const std::string& AData, bool& isSuccess) {
  return SendData(wIndex, AData, isSuccess, nullptr);
}

int32_t TWinClient::SendData(TNetWindex wIndex, const std::string& AData, bool& isSuccess,
                             const std::function<void(int32_t)>& beforeWrite) {
  return sendCommon("SendData2", [&](TBytes& f, int32_t& ref) { buildStringFrame(f, wIndex, AData, ref); },
                    false, &isSuccess, beforeWrite);
}

int32_t TWinClient::SendData(TNetWindex wIndex, const TBytes& databuff) {
  return sendCommon("SendData3", [&](TBytes& f, int32_t& ref) { buildBytesFrame(f, wIndex, databuff, ref); },
                    false, nullptr, nullptr);
}

// ---- the global client --------------------------------------------------------------------
void setWinClient(std::shared_ptr<TWinClient> client) {
  std::lock_guard<std::mutex> g(gClientLock);
  gClient = std::move(client);
}

std::shared_ptr<TWinClient> getWinClient() {
  // The copy keeps the client alive for the length of a call, even if freeWinClient runs
  // meanwhile.
  std::lock_guard<std::mutex> g(gClientLock);
  return gClient;
}

int32_t sendToServer(TNetWindex kind, const std::string& text, const std::function<void(int32_t)>& beforeWrite) {
  auto client = getWinClient();
  // A missing client gives 0, the same answer as an unconnected one.
  return client ? client->SendData(kind, text, beforeWrite) : 0;
}

int32_t sendToServerChecked(TNetWindex kind, const std::string& text, bool& isSuccess,
                            const std::function<void(int32_t)>& beforeWrite) {
  // Set here because without a client sendCommon, which otherwise clears it, is not reached.
  isSuccess = false;
  auto client = getWinClient();
  return client ? client->SendData(kind, text, isSuccess, beforeWrite) : 0;
}

bool isClientConnected() {
  auto client = getWinClient();
  return client && client->IsConnectedFlag();
}

void freeWinClient() {
  std::shared_ptr<TWinClient> client;
  {
    std::lock_guard<std::mutex> g(gClientLock);
    // Taken out under the lock but destroyed outside it: Destroy waits for threads whose handlers
    // may call getWinClient. The explicit Destroy ends the client even while others still hold a
    // reference.
    client.swap(gClient);
  }
  if (client) client->Destroy();
}
