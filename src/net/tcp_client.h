#pragma once
// The TCP client under the socket client: POSIX sockets with a bounded connect, reads
// bounded by a time-out, an optional local bind address and a disconnect notification.
// Failed socket calls do not throw: they set G_ConErrCode2 to -1 and log on
// "ERROR_IDStack"; only a handle that is not a socket throws. A read that finds the
// connection closed (0 bytes) or times out throws, as the callers' loops expect.
// Not thread-safe: the owner serialises every call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/wire.h"

extern std::atomic<int32_t> G_ConErrCode2;

// Raised for a read that timed out or found the connection closed, and for ENOTSOCK.
class ETcpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One local address of this machine: Ver 0 for IPv4, 1 for IPv6.
struct TLocalAddress {
  std::string ip;
  int32_t ver = 0;
};
// The machine's addresses (getifaddrs), or the list a test installed.
std::vector<TLocalAddress> LocalAddresses();
// Test seam: an empty function restores getifaddrs.
void SetLocalAddressSourceForTest(std::function<std::vector<TLocalAddress>()> source);

// The raw byte side the TLS session reads and writes.
class TRawIO {
 public:
  virtual ~TRawIO() = default;
  virtual void WriteBytes(const uint8_t* data, std::size_t length) = 0;
  // True when bytes are buffered or arrive within ms.
  virtual bool WaitForData(int32_t ms) = 0;
  virtual bool InputBufferEmpty() = 0;
  // Exactly length bytes, bounded by the read time-out; throws ETcpError otherwise.
  virtual void ReadBytes(uint8_t* data, std::size_t length) = 0;
};

class TTcpClient : public TRawIO {
 public:
  TTcpClient() = default;
  ~TTcpClient() override;
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  std::string Host;
  int32_t Port = 0;
  std::string BoundIP;  // empty: the kernel chooses
  int32_t ConnectTimeout = 3000;
  int32_t ReadTimeout = 5000;
  std::function<void()> OnDisconnected;  // runs when an open socket is closed

  // Failures set G_ConErrCode2 = -1 and log; the caller checks Connected().
  void Connect();
  void Disconnect();
  bool Connected() const { return FFd >= 0; }
  // Whether the peer has closed: false then (and the socket is closed), never throws.
  bool CheckForDisconnect();
  // Takes an already connected socket (tests, and the server role's accept).
  void Adopt(int fd);
  int Fd() const { return FFd; }

  void WriteBytes(const uint8_t* data, std::size_t length) override;
  bool WaitForData(int32_t ms) override;
  bool InputBufferEmpty() override { return FInput.empty(); }
  void ReadBytes(uint8_t* data, std::size_t length) override;
  // Every buffered byte and what one read of the socket takes without waiting (more reads while
  // each fills its whole chunk).
  TBytes ReadAll();

 private:
  static constexpr std::size_t kReadChunk = 65536;
  // One non-blocking read into FInput; the bytes read, 0 when nothing was waiting. Throws on a close.
  std::size_t fillInput();
  void socketError(int err);
  TBytes FInput;
  int FFd = -1;
};
