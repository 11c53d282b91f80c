#pragma once
// The one connection to the business server: a TCP client, optionally inside a TLS
// session, carrying socket frames. A receive thread cuts incoming bytes into messages,
// a dispatch thread hands them to their handlers in arrival order, the keep-alive worker
// of the thread manager sends heartbeats, detects loss and reconnects every 5 s.
// Locks: FIOHandlerLock serialises the socket and the session; FMessageListLock guards
// the queue and the record pool; the two are never held together.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threadsafe.h"
#include "net/frame.h"
#include "net/tcp_client.h"
#include "net/tls_session.h"

using TClientConnectEvent = std::function<void()>;

class TWinClient : public std::enable_shared_from_this<TWinClient> {
 public:
  // Host and port from the endpoint discovery; the threads start, nothing connects yet.
  static std::shared_ptr<TWinClient> Create();
  static std::shared_ptr<TWinClient> Create(const std::string& host, int32_t port);
  ~TWinClient();
  TWinClient(const TWinClient&) = delete;
  TWinClient& operator=(const TWinClient&) = delete;

  void SetOnClientConnectEventSucess(TClientConnectEvent event);
  void SetOnClientConnectEventDicConnect(TClientConnectEvent event);

  // First attempt on the calling thread (its connect event runs here), then the
  // keep-alive worker "网络通讯线程保活" with the thread manager.
  void EnsureConnected();
  // The live check.
  bool connected();
  // Shuts the connection and both threads down; idempotent. Called by freeWinClient.
  void Destroy();

  // Frame and write; the result is the frame's reference, 0 when nothing was attempted.
  int32_t SendData(TNetWindex wIndex, const std::string& AData);
  int32_t SendData(TNetWindex wIndex, const std::string& AData, bool& isSuccess);
  int32_t SendData(TNetWindex wIndex, const TBytes& databuff);
  // The text overloads with a call between building and writing that receives the
  // reference, so that a caller can register for the reply before it can arrive.
  int32_t SendData(TNetWindex wIndex, const std::string& AData, const std::function<void(int32_t ref)>& beforeWrite);
  int32_t SendData(TNetWindex wIndex, const std::string& AData, bool& isSuccess,
                   const std::function<void(int32_t ref)>& beforeWrite);

  bool TryTcpConnect();
  void KeepAliveTick();
  bool IsConnectedFlag() { return FIsConnected.GetValue(); }
  const std::string& BoundIP() const { return FBoundIP; }

  static bool isTlsEnabled();
  static std::string chooseBoundIP();
  static bool isHomeRouterIp(const std::string& ip);
  static bool isPhoneHotspotIp(const std::string& ip);
  static bool isVirtualAdapterIp(const std::string& ip);
  static bool isOrdinaryLanIp(const std::string& ip);

  // Test seams.
  void SetReadTimeoutForTest(int32_t ms);
  bool HasTlsSessionForTest();
  void DropTlsSessionForTest();

 private:
  TWinClient(const std::string& host, int32_t port);
  void start();
  void closeConnection();
  void onDisconnected();
  void queueEvent(bool connectEvent);
  int32_t sendCommon(const char* tag, const std::function<void(TBytes&, int32_t&)>& build,
                     bool textFirstByte, bool* isSuccess, const std::function<void(int32_t)>& beforeWrite);
  void receiveLoop();
  void dispatchLoop();
  void receiveOnce(uint32_t& idle);
  bool handOverToWaiter(TServerMessage& message);

  std::string FHost;
  int32_t FPort = 0;
  std::string FBoundIP;
  std::unique_ptr<TTcpClient> FTcpClient;
  std::unique_ptr<TTlsSession> FTlsSession;
  TThreadSafe<bool> FIsConnected;
  // A connection came up whose loss the disconnect event has not told yet. The receive thread
  // or a send may see the loss before a tick does; the tick whose attempt then fails still owes it.
  std::atomic<bool> FDisconnectOwed{false};
  TThreadSafe<uint64_t> FLastHeartTick;
  TThreadSafe<uint64_t> FLastServerTick;

  // Receive side: only the receive thread touches FBuff. FGeneration counts connections
  // (under FIOHandlerLock); bytes of an older connection never meet those of a newer one.
  TReceiveBuffer FBuff;
  uint64_t FGeneration = 0;
  uint64_t FBuffGeneration = 0;

  TServerMessage* FMessageListFirst = nullptr;
  TServerMessage* FMessageListDail = nullptr;
  std::vector<TServerMessage*> FServerMessagePool;
  std::mutex FMessageListLock;
  std::condition_variable FMessageReady;
  bool FDispatching = false;  // the dispatch thread holds a taken queue (under FMessageListLock)

  std::recursive_mutex FIOHandlerLock;
  std::mutex FEventLock;
  TClientConnectEvent FTClientConnectEventSucess;
  TClientConnectEvent FTClientConnectEventDicConnect;

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FDestroyed{false};
  std::mutex FDestroyLock;
  std::thread FRecvThread;
  std::thread FMsgThread;
  std::atomic<bool> FRecvDone{false};
  std::atomic<bool> FMsgDone{false};
};

// Handler choice for one received message, by the low 8 bits of its kind.
void dispatchServerMessage(int32_t kind, int32_t ref, const std::string& text, const TBytes& buffer, int32_t netCap);

// The global client, shared-owned: a sender keeps it alive while freeWinClient runs.
void setWinClient(std::shared_ptr<TWinClient> client);
std::shared_ptr<TWinClient> getWinClient();
// beforeWrite (optional) receives the reference after the frame is built, before it is written.
int32_t sendToServer(TNetWindex kind, const std::string& text,
                     const std::function<void(int32_t ref)>& beforeWrite = nullptr);
int32_t sendToServerChecked(TNetWindex kind, const std::string& text, bool& isSuccess,
                            const std::function<void(int32_t ref)>& beforeWrite = nullptr);
bool isClientConnected();
// Clears the global client and frees it.
void freeWinClient();
