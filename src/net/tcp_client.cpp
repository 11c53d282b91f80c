/*
 * Runs one non-blocking socket behind calls that wait with poll, and collects received bytes in
 * FInput until a reader takes them. Connect or Adopt supplies the descriptor, fillInput is the one
 * place that receives from it, and Disconnect closes it, drops what is buffered and notifies the
 * owner. A descriptor of -1 is the disconnected state. A closed peer is found only by receiving,
 * so WaitForData and ReadBytes can throw for it, while CheckForDisconnect turns it into false.
 */
#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/log.h"

std::atomic<int32_t> G_ConErrCode2{0};

namespace {
std::mutex gAddressSourceLock;
std::function<std::vector<TLocalAddress>()> gAddressSource;

std::vector<TLocalAddress> systemAddresses() {
  std::vector<TLocalAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all; entries of other families, such as link-layer ones,
    // are passed over below.
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      out.push_back({text, 0});
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
      out.push_back({text, 1});
    }
  }
  freeifaddrs(list);
  return out;
}

// poll() for one socket; -1 on failure, 0 on time-out.
int pollOne(int fd, short events, int32_t ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    // To poll a negative time-out means an endless wait, so it is cut to 0. A signal restarts the
    // wait with the full time.
    int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
}  // namespace

std::vector<TLocalAddress> LocalAddresses() {
  std::function<std::vector<TLocalAddress>()> source;
  {
    std::lock_guard<std::mutex> g(gAddressSourceLock);
    source = gAddressSource;
  }
  return source ? source() : systemAddresses();
}

void SetLocalAddressSourceForTest(std::function<std::vector<TLocalAddress>()> source) {
  std::lock_guard<std::mutex> g(gAddressSourceLock);
  gAddressSource = std::move(source);
}

TTcpClient::~TTcpClient() {
  // The owner may be partly destroyed by now, so closing from here sends no notification.
  OnDisconnected = nullptr;
  Disconnect();
}

void TTcpClient::socketError(int err) {
  if (err == ENOTSOCK) throw ETcpError("Socket operation on non-socket.");
  G_ConErrCode2 = -1;
  WriteLog("TIdStack.RaiseLastSocketError " + std::to_string(err), "ERROR_IDStack", 2);
}

void TTcpClient::Connect() {
  Disconnect();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int gai = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found);
  if (gai != 0 || !found) {
    socketError(gai == EAI_SYSTEM ? errno : EHOSTUNREACH);
    return;
  }
  struct Free {
    addrinfo* a;
    ~Free() { freeaddrinfo(a); }
  } freeFound{found};
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    socketError(errno);
    return;
  }
  // FFd is set only at the very end, so an earlier return leaves Connected() false and just this
  // local descriptor has to be closed.
  auto fail = [&](int err) {
    ::close(fd);
    socketError(err);
  };
  // An IPv6 destination ignores BoundIP. The port stays 0, so the kernel picks the local port.
  if (!BoundIP.empty() && found->ai_family == AF_INET) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, BoundIP.c_str(), &local.sin_addr) != 1) return fail(EADDRNOTAVAIL);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail(errno);
  }
  if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    int r = pollOne(fd, POLLOUT, ConnectTimeout);
    if (r <= 0) return fail(r == 0 ? ETIMEDOUT : errno);
    // Writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(errno);
    if (err != 0) return fail(err);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  FFd = fd;
}

void TTcpClient::Adopt(int fd) {
  Disconnect();
  // The object now owns fd and will close it. fillInput needs non-blocking mode: a blocking recv
  // would hang where it expects EAGAIN.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  FFd = fd;
}

void TTcpClient::Disconnect() {
  if (FFd < 0) return;
  ::close(FFd);
  // Cleared before the callback, so a Disconnect called from there returns at once.
  FFd = -1;
  FInput.clear();
  if (OnDisconnected) OnDisconnected();
}

bool TTcpClient::CheckForDisconnect() {
  if (FFd < 0) return false;
  try {
    // Pending bytes are kept in FInput for the next reader. A peer that sent data and then closed
    // can still count as connected until a later call.
    if (pollOne(FFd, POLLIN, 0) > 0) fillInput();
  } catch (const std::exception&) {
    return false;
  }
  return FFd >= 0;
}

std::size_t TTcpClient::fillInput() {
  if (FFd < 0) throw ETcpError("Not Connected");
  uint8_t chunk[kReadChunk];
  ssize_t r;
  do {
    r = ::recv(FFd, chunk, sizeof chunk, 0);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    FInput.insert(FInput.end(), chunk, chunk + r);
    return std::size_t(r);
  }
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  if (r < 0) socketError(errno);
  // A receive of 0 is the peer's orderly close; an error has been logged above and then ends the
  // same way.
  Disconnect();
  throw ETcpError("Connection Closed Gracefully.");
}

bool TTcpClient::WaitForData(int32_t ms) {
  if (!FInput.empty()) return true;
  // Bytes already waiting need no poll: usually the caller has just been told there are some.
  if (fillInput() > 0) return true;
  int r = pollOne(FFd, POLLIN, ms);
  if (r < 0) {
    socketError(errno);
    return false;
  }
  if (r > 0) fillInput();
  return !FInput.empty();
}

void TTcpClient::ReadBytes(uint8_t* data, std::size_t length) {
  while (FInput.size() < length) {
    if (FFd < 0) throw ETcpError("Not Connected");
    // ReadTimeout bounds each wait, not the total. If 6 of 10 bytes have come when it runs out,
    // those 6 stay in FInput for a later read.
    int r = pollOne(FFd, POLLIN, ReadTimeout);
    if (r == 0) throw ETcpError("Read timed out.");
    if (r < 0) {
      socketError(errno);
      throw ETcpError("Read failed.");
    }
    fillInput();
  }
  std::memcpy(data, FInput.data(), length);
  FInput.erase(FInput.begin(), FInput.begin() + std::ptrdiff_t(length));
}

TBytes TTcpClient::ReadAll() {
  try {
    // A short read took all the socket held; what arrives after it waits for the next call.
    while (FFd >= 0 && fillInput() == kReadChunk) {
    }
  } catch (const ETcpError&) {
    if (FInput.empty()) throw;  // bytes that came before the close are handed out first
  }
  TBytes out;
  out.swap(FInput);
  return out;
}

void TTcpClient::WriteBytes(const uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    if (FFd < 0) throw ETcpError("Not Connected");
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process. The kernel may take only part of the data, hence the
    // loop.
    ssize_t w = ::send(FFd, data + done, length - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += std::size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int r = pollOne(FFd, POLLOUT, ReadTimeout);
      if (r > 0) continue;
      if (r == 0) throw ETcpError("Write timed out.");
    }
    // A write that failed must not count as sent: log and flag as the stack does, then
    // close and raise so the sender marks the connection lost.
    int err = errno;
    socketError(err);
    Disconnect();
    throw ETcpError(std::string("Socket write failed: ") + std::strerror(err));
  }
}
