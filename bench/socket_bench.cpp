// Named-call round trips (ajaxWait) and TLS record throughput over loopback, each with a
// ratio against the same exchange on a raw connection with blocking reads and writes
// (SSL_read / SSL_write on socket BIOs for TLS) that builds the same frame and parses the
// reply frame into its text: the cost of the client's lock, poll, threads, JSON and logging.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/bench_timing.h"
#include "bench/net_bench_util.h"
#include "net/ajax.h"
#include "net/frame.h"
#include "net/tcp_client.h"
#include "net/tls_session.h"
#include "net/win_client.h"
#include "runtime/main_thread.h"
#include "runtime/net_cap.h"

namespace {
// Serves both as the body the server sends and as the text the raw client must get back, so a
// change here alters both sides of the check together.
constexpr const char* kReply = R"({"code":200,"data":"ok"})";

// Owns plain OpenSSL pointers with no destructor: the single filled instance lives in a static
// inside benchCert until the process ends.
struct TCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pin;
};

// Builds a self-signed P-256 certificate on the first call. Later calls, from any thread, get the
// same object, so the server's certificate and the pin handed to the clients belong together.
const TCert& benchCert() {
  static TCert c = [] {
    TCert t;
    t.key = EVP_EC_gen("P-256");
    t.cert = X509_new();
    // The X.509 version field counts from zero, so 2 means version 3.
    X509_set_version(t.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(t.cert), 1);
    // Validity starts an hour ago and ends a day from now (3600 and 86400 seconds), so the
    // certificate is already valid when the first handshake runs.
    X509_gmtime_adj(X509_getm_notBefore(t.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(t.cert), 86400);
    X509_set_pubkey(t.cert, t.key);
    X509_NAME* name = X509_get_subject_name(t.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    X509_set_issuer_name(t.cert, name);
    X509_sign(t.cert, t.key, EVP_sha256());
    // The first i2d_X509 call only returns the length. The second writes the DER bytes and moves
    // its pointer past them, so it gets the copy p while der still marks the start. The pin is the
    // hash of exactly these bytes.
    int n = i2d_X509(t.cert, nullptr);
    TBytes der(std::size_t(n), 0);
    unsigned char* p = der.data();
    i2d_X509(t.cert, &p);
    t.pin = TTlsSession::Sha256Hex(der);
    return t;
  }();
  return c;
}

// Fills exactly n bytes, because one read on a stream may return fewer. A null ssl selects the
// plain socket. Returns false when the peer closes or an error occurs, and data may then be partly
// filled.
bool readAll(int fd, SSL* ssl, uint8_t* data, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    int r = ssl ? SSL_read(ssl, data + done, int(n - done)) : int(::read(fd, data + done, n - done));
    if (r <= 0) return false;
    done += std::size_t(r);
  }
  return true;
}

bool writeAll(int fd, SSL* ssl, const uint8_t* data, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    // MSG_NOSIGNAL turns a write to a closed plain connection into an error return; otherwise
    // SIGPIPE would by default end the whole benchmark process.
    int w = ssl ? SSL_write(ssl, data + done, int(n - done)) : int(::send(fd, data + done, n - done, MSG_NOSIGNAL));
    if (w <= 0) return false;
    done += std::size_t(w);
  }
  return true;
}

// A small answering server: echoes bytes, or answers every client frame of kind 2 with kReply.
class TBenchServer {
 public:
  // Listens before starting the accept thread, so a client may connect as soon as the constructor
  // returns.
  TBenchServer(bool tls, bool echo) : tls_(tls), echo_(echo) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    socklen_t len = sizeof a;
    // The address was bound with port 0, which lets the kernel choose a free port; the chosen
    // number has to be read back here for the clients.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (tls_) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      // Minimum and maximum are equal, so every TLS connection to this server runs TLS 1.2 and the
      // two sides of a ratio use the same protocol version.
      SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
      SSL_CTX_use_certificate(ctx_, benchCert().cert);
      SSL_CTX_use_PrivateKey(ctx_, benchCert().key);
    }
    thread_ = std::thread([this] { acceptLoop(); });
  }
  // The order matters. stop_ is set first, then shutdown wakes the blocked accept, and the accept
  // thread is joined before conns_ is walked because that thread appends to it. Connection threads
  // may be blocked in a read until their peer closes, so clients must be gone before the server is
  // destroyed. The context goes last, after its users have ended.
  ~TBenchServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    for (auto& t : conns_) t.join();
    if (ctx_) SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

 private:
  void acceptLoop() {
    while (!stop_) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      // Sends small replies at once; with Nagle's algorithm on, a reply could wait for an
      // acknowledgement and that wait would be counted in the round trip.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      conns_.emplace_back([this, fd] { serve(fd); });
    }
  }
  // Runs on its own thread for one connection and owns fd and ssl: each way out of the function
  // releases both.
  void serve(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(fd);
        return;
      }
    }
    const TBytes body = EncodeCompactText(kReply);
    uint8_t buf[65536];
    while (!stop_) {
      if (echo_) {
        int r = ssl ? SSL_read(ssl, buf, sizeof buf) : int(::read(fd, buf, sizeof buf));
        if (r <= 0 || !writeAll(fd, ssl, buf, std::size_t(r))) break;
        continue;
      }
      uint8_t head[20];
      if (!readAll(fd, ssl, head, 20)) break;
      // The head's offset 12 gives the length n, and n + 8 bytes follow the head. For n = 100 the
      // server reads 20 + 108 = 128 bytes, which leaves the stream at the start of the next frame.
      uint32_t n = GetUInt32BE(head + 12);
      TBytes rest(n + 8);
      if (!readAll(fd, ssl, rest.data(), rest.size())) break;
      // Tested only after the whole frame has been read, so a skipped frame cannot leave its
      // remaining bytes to be taken for the next head.
      if (GetUInt32BE(head + 4) != nw_ajax) continue;
      // The reply is a 24-byte head, the body and a 4-byte end mark. The body length stands at
      // offset 16 here, not at offset 12 as in the client's frames.
      TBytes reply(24);
      std::memcpy(reply.data(), "oo__", 4);
      std::memcpy(reply.data() + 4, head + 4, 8);  // kind and reference
      SetUInt32BE(reply.data() + 12, 0);
      SetUInt32BE(reply.data() + 16, uint32_t(body.size()));
      SetUInt32BE(reply.data() + 20, kNetCapMagic | kNetCapCompact);
      reply.insert(reply.end(), body.begin(), body.end());
      reply.insert(reply.end(), {'_', '_', 'O', 'O'});
      if (!writeAll(fd, ssl, reply.data(), reply.size())) break;
    }
    if (ssl) SSL_free(ssl);
    close(fd);
  }

  bool tls_, echo_;
  int listener_ = -1, port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  // Atomic because the destroying thread sets it while the accept and connection threads read it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> conns_;
};

// A raw blocking client of the same server: one thread writes a fresh frame, blocks for the
// reply and parses it into its text, as a client without our threads would.
struct TRawClient {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  TReceiveBuffer received;
  TServerMessage message;
  TRawClient(int port, bool tls) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (tls) {
      ctx = SSL_CTX_new(TLS_client_method());
      // Capped at the version the server offers, so the raw connection is compared with the client
      // on equal terms.
      SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
      ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      SSL_connect(ssl);
    }
  }
  // SSL_set_fd leaves the descriptor to the caller, so it is closed separately. Closing it also
  // ends the server's blocked read, which lets that connection thread be joined.
  ~TRawClient() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    close(fd);
  }
  // The reply's text; empty when the exchange failed.
  std::string roundTrip(const std::string& callText) {
    TBytes frame;
    int32_t ref = 0;
    buildStringFrame(frame, nw_ajax, callText, ref);
    if (!writeAll(fd, ssl, frame.data(), frame.size())) return "";
    uint8_t chunk[4096];
    // Reads are appended until a whole frame can be parsed, since one read may stop in the middle
    // of a frame.
    while (!parseServerFrame(received, message)) {
      int r = ssl ? SSL_read(ssl, chunk, sizeof chunk) : int(::read(fd, chunk, sizeof chunk));
      if (r <= 0) return "";
      received.Append(chunk, std::size_t(r));
    }
    // A reply carrying another call's reference counts as a failure and gives the same empty text
    // as a broken connection.
    return message.ref == ref ? DecodeCompactText(message.buf) : "";
  }
};

void namedCallRoundTrips(benchmark::State& state, bool tls) {
  SetMainThread();  // as in the program, whose log lines then need no process id look-up
  // Declared before both clients and therefore destroyed after them, as its destructor needs.
  TBenchServer server(tls, false);
  if (tls) {
    // The TLS settings travel through the environment, so they are put in place before the client
    // is created.
    setenv("DOV_TLS_ENABLED", "1", 1);
    setenv("DOV_TLS_PIN", benchCert().pin.c_str(), 1);
  } else {
    unsetenv("DOV_TLS_ENABLED");
  }
  auto client = TWinClient::Create("127.0.0.1", server.port());
  setWinClient(client);
  client->EnsureConnected();
  int32_t code = 0;
  auto ours = [&] { ajaxWait("bench\\echo", "x", 5000, code); };
  for (auto _ : state) ours();
  // Looks at the last call only, since each call overwrites code.
  if (code != 200) state.SkipWithError("no reply");

  TRawClient raw(server.port(), tls);
  const std::string callText = buildAjaxCallText("bench\\echo", "x");
  std::string reply;
  state.counters["ratio_vs_raw"] =
      MedianRatio(ours, [&] { reply = raw.roundTrip(callText); }, {.calls = 50, .pairs = 9});
  if (reply != kReply) state.SkipWithError("raw client: no reply");
  freeWinClient();
  unsetenv("DOV_TLS_ENABLED");
}

void BM_AjaxWaitPlain(benchmark::State& state) { namedCallRoundTrips(state, false); }
void BM_AjaxWaitTls(benchmark::State& state) { namedCallRoundTrips(state, true); }

// Sends one frame to an echoing server and waits until as many bytes have come back. A TLS record
// carries at most 16,384 bytes of plaintext, so a 40,960-byte frame takes at least three records
// and returns in several parts.
void BM_TlsSessionFrames40K(benchmark::State& state) {
  TBenchServer server(true, true);
  TTcpClient tcp;
  tcp.Host = "127.0.0.1";
  tcp.Port = server.port();
  tcp.Connect();
  TTlsSession session(&tcp, trClient, "bench", benchCert().pin, "");
  session.Handshake();
  const TBytes frame = CompactJson(40 * 1024);
  auto ours = [&] {
    session.Write(frame);
    std::size_t got = 0;
    TBytes part;
    while (got < frame.size())
      if (session.ReadAvailable(part, 20)) got += part.size();
  };
  for (auto _ : state) ours();
  // Each byte crosses the connection twice, out and back, hence the factor 2.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()) * 2);

  // A second connection to the same echo server; session stays open beside it because the ratio
  // below times both in turn.
  TRawClient raw(server.port(), true);
  TBytes back(frame.size());
  state.counters["ratio_vs_ssl"] = MedianRatio(ours, [&] {
    writeAll(raw.fd, raw.ssl, frame.data(), frame.size());
    readAll(raw.fd, raw.ssl, back.data(), back.size());
  }, {.calls = 20, .pairs = 9});
}
}  // namespace

BENCHMARK(BM_AjaxWaitPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AjaxWaitTls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TlsSessionFrames40K)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
