// TLS session against the loopback peer (TLS 1.2 on memory BIOs, raw records visible),
// openssl s_server for renegotiation and openssl s_client for the server role.
#include "net/tls_session.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "net/frame.h"
#include "net/net_test_util.h"
#include "net/tcp_client.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
// Runs before any test. Writing to a socket or pipe whose other end has closed then returns an
// error; by default the signal would end the whole test program.
const bool kIgnoreSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

std::string upperWithColons(const std::string& pin) {
  std::string out;
  // Works on two hex digits at a time with a colon before every pair but the first: ab12 becomes
  // AB:12.
  for (std::size_t i = 0; i < pin.size(); i += 2) {
    if (i) out += ':';
    // toupper is undefined for negative values, which a plain char may hold, hence the cast.
    for (char c : pin.substr(i, 2)) out += char(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Gives the transport error's message, or an empty string when nothing was thrown. Another
// exception type isn't caught and fails the test.
std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETlsTransport& e) {
    return e.what();
  }
  return "";
}

class TlsSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The certificates are made once and shared by all tests of the suite; the folder is held by
    // pointer so that it can be removed when the suite ends and not at program exit.
    dir_ = new TTempDir();
    certs_ = MakePeerCerts(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Starts the peer with a certificate (and options) and connects a TCP client to it.
  void startPeer(const std::string& cert, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"serve", "--lifetime", "60", "--tls", certs_[cert].cert, certs_[cert].key};
    args.insert(args.end(), extra.begin(), extra.end());
    // Assigning here also ends the peer of an earlier call, so one test can start several in turn.
    peer_ = std::make_unique<TPeerProcess>("server.py", args);
    int port = PeerPort(*peer_);
    // An ASSERT leaves only this helper, not the test that called it.
    ASSERT_GT(port, 0);
    tcp_.Host = "127.0.0.1";
    tcp_.Port = port;
    tcp_.ReadTimeout = 3000;
    tcp_.Connect();
    ASSERT_TRUE(tcp_.Connected());
  }

  // A client session over a peer with the valid certificate, its handshake done.
  std::unique_ptr<TTlsSession> validSession() {
    startPeer("valid");
    // The session keeps a pointer to tcp_, which a second call connects to a new peer. An earlier
    // session must not be used after that.
    auto s = std::make_unique<TTlsSession>(&tcp_, trClient, "x", certs_["valid"].pin, "");
    s->Handshake();
    return s;
  }

  static TTempDir* dir_;
  static std::map<std::string, TPeerCert> certs_;
  std::unique_ptr<TPeerProcess> peer_;
  TTcpClient tcp_;
};
TTempDir* TlsSessionTest::dir_ = nullptr;
std::map<std::string, TPeerCert> TlsSessionTest::certs_;

TEST_F(TlsSessionTest, PinWithColonsInUpperCaseMatchesAndDataFlowsBothWays) {
  startPeer("valid");
  // The peer's pin is plain hex. Colons and capitals are removed before comparing, so a pin copied
  // in that form still matches.
  TTlsSession s(&tcp_, trClient, "peer.test", upperWithColons(certs_["valid"].pin), "");
  s.Handshake();
  EXPECT_TRUE(s.IsEstablished());
  // Waits until the peer too has finished the handshake, before any data is sent.
  ASSERT_NE(peer_->WaitFor("accepted"), "");

  TBytes frame;
  int32_t ref = 0;
  buildStringFrame(frame, nw_ajax, R"({"f":"ping"})", ref);
  s.Write(frame);
  std::string line = peer_->WaitFor("frame ");
  EXPECT_NE(line.find(R"("text": "{\"f\":\"ping\"}")"), std::string::npos) << line;

  peer_->Send(R"(send whole [{"kind": 2, "ref": 9, "buf": "hi"}])");
  TBytes got, all;
  // One read may return just part of the frame, so the pieces are joined until all 30 bytes are
  // there. An idle read lasts about 20 ms, which limits the loop to some four seconds.
  for (int i = 0; i < 200 && all.size() < 30; ++i)
    if (s.ReadAvailable(got, 20)) all.insert(all.end(), got.begin(), got.end());
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "oo__");
}

TEST_F(TlsSessionTest, CertificateChecksFailBeforeAnyApplicationByte) {
  struct TCase {
    const char* cert;
    std::string pin;
    std::string message;
  };
  // The first row pairs a certificate with another one's pin, and the message names the pin
  // actually received. The two date rows use the right pin, so only the validity period can refuse
  // them.
  const TCase cases[] = {
      {"other", certs_["valid"].pin, "TLS certificate pin mismatch: " + certs_["other"].pin},
      {"expired", certs_["expired"].pin, "remote TLS certificate is outside its validity period"},
      {"notyet", certs_["notyet"].pin, "remote TLS certificate is outside its validity period"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cert);
    startPeer(c.cert);
    TTlsSession s(&tcp_, trClient, "127.0.0.1", c.pin, "");
    EXPECT_EQ(raised([&] { s.Handshake(); }), c.message);
    EXPECT_FALSE(s.IsEstablished());
    ASSERT_NE(peer_->WaitFor("accepted"), "");
    peer_->Send("appcount");
    // The peer counts the application data it received; zero shows that the refusal came before
    // any of it was sent.
    EXPECT_EQ(peer_->WaitFor("appcount"), "appcount 0");
    // All rows share tcp_ and peer_, so both are released before the next row connects.
    tcp_.Disconnect();
    peer_.reset();
  }
}

TEST_F(TlsSessionTest, EmptyPinSendsNothing) {
  startPeer("valid");
  // No hex digit is left after clean-up, so this counts as an empty pin and not as one that fails
  // to match.
  TTlsSession s(&tcp_, trClient, "x", " : ", "");
  EXPECT_EQ(raised([&] { s.Handshake(); }), "TLS client certificate pin is empty");
  tcp_.Disconnect();
  // The peer sees the connection end without a handshake: the pin is checked before the first TLS
  // byte is sent.
  EXPECT_EQ(peer_->WaitFor("tlserror"), "tlserror eof");
}

TEST_F(TlsSessionTest, TlsOneThreeOnlyServerIsRefused) {
  startPeer("valid", {"--tls13"});
  TTlsSession s(&tcp_, trClient, "x", certs_["valid"].pin, "");
  std::string message = raised([&] { s.Handshake(); });
  const std::string prefix = "SSL_do_handshake failed: 0x";
  // Only the form of the message is checked, the prefix and eight lower-case hex digits; which
  // error code they hold is left open.
  ASSERT_EQ(message.size(), prefix.size() + 8) << message;
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(message.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << message;
}

TEST_F(TlsSessionTest, RecordLengthLimit) {
  auto session = validSession();
  TTlsSession& s = *session;
  ASSERT_NE(peer_->WaitFor("accepted"), "");
  // 18,432 passes the reader (it then waits for the body); 18,433 is refused.
  peer_->Send("raw 1703034800");
  TBytes got;
  // The header is accepted, but its body never comes. The session has to keep waiting quietly and
  // must not raise an error.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(s.ReadAvailable(got, 20));
  auto session2 = validSession();
  TTlsSession& s2 = *session2;
  ASSERT_NE(peer_->WaitFor("accepted"), "");
  // The last two bytes are the length, 0x4801 or 18,433: one more than 16,384 bytes of data plus
  // the 2,048 that TLS 1.2 allows for encryption.
  peer_->Send("raw 1703034801");
  std::string message;
  // The header may not have arrived at the first read, so reading goes on until an error appears
  // or the tries run out.
  for (int i = 0; i < 100 && message.empty(); ++i) message = raised([&] { s2.ReadAvailable(got, 20); });
  EXPECT_EQ(message, "invalid TLS record length: 18433");
}

TEST_F(TlsSessionTest, FlightsByteByByteAndDataWithTheLastFlight) {
  startPeer("valid", {"--flight-bytes", "--app-with-finished", "early"});
  TTlsSession s(&tcp_, trClient, "x", certs_["valid"].pin, "");
  s.Handshake();
  TBytes got;
  // These bytes came in together with the peer's last handshake message. They must be handed over
  // by the first read, because nothing further arrives on the socket to announce them.
  ASSERT_TRUE(s.ReadAvailable(got, 20));
  EXPECT_EQ(std::string(got.begin(), got.end()), "early");
}

TEST_F(TlsSessionTest, LargeWriteIsCutIntoRecordsAndArrivesWhole) {
  auto session = validSession();
  TTlsSession& s = *session;
  ASSERT_NE(peer_->WaitFor("accepted"), "");
  TBytes payload(100 * 1024);
  // The pattern repeats only every 256 bytes, since 7 is odd.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + 3);
  TBytes frame;
  int32_t ref = 0;
  buildBytesFrame(frame, nw_postFilePices, payload, ref);
  s.Write(frame);
  std::string line = peer_->WaitFor("frame ");
  EXPECT_NE(line.find("\"length\": 102400"), std::string::npos) << line;
  peer_->Send("appcount");
  std::string count = peer_->WaitFor("appcount");
  // A record carries at most 16,384 bytes, so 102,400 bytes need at least seven. The offset 9
  // skips the word appcount and its space.
  EXPECT_GE(std::atoi(count.c_str() + 9), 7) << count;
}

TEST_F(TlsSessionTest, IdleReadReturnsAfterAboutTwentyMilliseconds) {
  auto session = validSession();
  TTlsSession& s = *session;
  TBytes got;
  auto t0 = std::chrono::steady_clock::now();
  // The 5,000 ms asked for are not waited out: an idle read returns after about 20 ms. The upper
  // bound is generous to allow for a busy machine.
  EXPECT_FALSE(s.ReadAvailable(got, 5000));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 15);
  EXPECT_LT(ms, 1000);
}

TEST_F(TlsSessionTest, CloseNotifyEndsReading) {
  auto session = validSession();
  TTlsSession& s = *session;
  ASSERT_NE(peer_->WaitFor("accepted"), "");
  peer_->Send("tlsclose");
  TBytes got;
  // The close arrives at some later read. Until then and at that moment the read only returns
  // false; Expired is what tells an ended session from a quiet one.
  for (int i = 0; i < 100 && !s.Expired(); ++i) EXPECT_FALSE(s.ReadAvailable(got, 20));
  EXPECT_TRUE(s.Expired());
  EXPECT_FALSE(s.ReadAvailable(got, 20));
}

TEST(TlsSessionUse, MisuseGivesItsMessages) {
  // The null is refused in the constructor, so no session without a connection can exist.
  EXPECT_EQ(raised([] { TTlsSession s(nullptr, trClient, "", "ab", ""); }), "TLS IOHandler is nil");
  // This client is never connected. It needn't be, because the handshake state is checked before
  // the socket is touched.
  TTcpClient tcp;
  TTlsSession s(&tcp, trClient, "", "ab", "");
  TBytes got;
  EXPECT_EQ(raised([&] { s.Write(TBytes{1}); }), "TLS write before handshake");
  EXPECT_EQ(raised([&] { s.ReadAvailable(got, 20); }), "TLS read before handshake");
  // Whatever is not a hex digit is dropped, not just the separators, and the rest is lower-cased.
  EXPECT_EQ(TTlsSession::NormaliseHex("AB:cd 0F-zz"), "abcd0f");
}

// ---- renegotiation through openssl s_server -------------------------------------------------
TEST_F(TlsSessionTest, RenegotiationRequestIsRefused) {
  int in[2], out[2];
  // Without O_CLOEXEC the child would also inherit our ends of the pipes, and closing in[1] here
  // would not end its input.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Port 0 lets the system choose a free one, and timeout ends the server after 30 seconds should
  // the test hang.
  const pid_t pid = SpawnProcess("timeout",
                                 {"30", "openssl", "s_server", "-tls1_2", "-accept", "127.0.0.1:0", "-cert",
                                  certs_["valid"].cert, "-key", certs_["valid"].key, "-naccept", "1"},
                                 {{in[0], 0}, {out[1], 1}, {out[1], 2}});
  // The child has its own copies of these two ends. If ours stayed open, the read loop below would
  // never see the end of output from a server that failed to start.
  close(in[0]);
  close(out[1]);
  ASSERT_GT(pid, 0);
  FILE* server = fdopen(out[0], "r");
  char line[512];
  int port = 0;
  while (!port && std::fgets(line, sizeof line, server))
    if (std::strncmp(line, "ACCEPT ", 7) == 0) port = std::atoi(std::strrchr(line, ':') + 1);
  ASSERT_GT(port, 0);
  tcp_.Host = "127.0.0.1";
  tcp_.Port = port;
  tcp_.Connect();
  TTlsSession s(&tcp_, trClient, "x", certs_["valid"].pin, "");
  s.Handshake();
  // A line starting with r tells s_server to ask for a renegotiation.
  ASSERT_EQ(write(in[1], "r\n", 2), 2);
  std::string message;
  TBytes got;
  for (int i = 0; i < 250 && message.empty(); ++i) message = raised([&] { s.ReadAvailable(got, 20); });
  EXPECT_EQ(message, "TLS renegotiation is not supported");
  close(in[1]);
  tcp_.Disconnect();
  // timeout passes the signal on to openssl; waitpid then collects the child, so it doesn't stay
  // behind as a zombie.
  kill(pid, SIGTERM);
  fclose(server);
  waitpid(pid, nullptr, 0);
}

// ---- server role --------------------------------------------------------------------------
class TlsServerRoleTest : public TlsSessionTest {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero, so the system picks one, and getsockname below finds
    // out which.
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening starts before any client exists, so a connection waits in the queue even if the
    // server thread reaches accept later.
    ASSERT_EQ(listen(listener_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The first folder is missing on purpose, so the certificate has to be found in the second.
    TTlsSession::SetServerCertificateFolders(dir_->path() + "machine-missing/", dir_->path());
  }
  void TearDown() override {
    close(listener_);
    // The folders are a setting for the whole process, so they are put back for later tests.
    TTlsSession::SetServerCertificateFolders("/etc/qinghe/tls/", "");
  }
  int listener_ = -1;
  int port_ = 0;
};

TEST_F(TlsServerRoleTest, OurClientAndServerTalk) {
  std::string serverError;
  TBytes received;
  // The thread writes serverError and received without a lock. The test reads them only after
  // join, when the thread has ended.
  std::thread server([&] {
    TTcpClient conn;
    conn.Adopt(accept(listener_, nullptr, nullptr));
    try {
      // The server finds its certificate by SHA-1 thumbprint, which may have colons and capitals
      // just like a client's pin.
      TTlsSession s(&conn, trServer, "", "", upperWithColons(certs_["valid"].sha1));
      s.Handshake();
      TBytes got;
      for (int i = 0; i < 200 && received.size() < 5; ++i)
        if (s.ReadAvailable(got, 20)) received.insert(received.end(), got.begin(), got.end());
      s.Write(AsBytes("world"));
    } catch (const std::exception& e) {
      serverError = e.what();
    }
  });
  TTcpClient tcp;
  tcp.Host = "127.0.0.1";
  tcp.Port = port_;
  tcp.Connect();
  TTlsSession c(&tcp, trClient, "x", certs_["valid"].pin, "");
  c.Handshake();
  c.Write(AsBytes("hello"));
  TBytes got, all;
  for (int i = 0; i < 200 && all.size() < 5; ++i)
    if (c.ReadAvailable(got, 20)) all.insert(all.end(), got.begin(), got.end());
  server.join();
  EXPECT_EQ(serverError, "");
  EXPECT_EQ(std::string(received.begin(), received.end()), "hello");
  EXPECT_EQ(std::string(all.begin(), all.end()), "world");
}

TEST_F(TlsServerRoleTest, OpensslClientIsServed) {
  std::string serverError;
  TBytes received;
  std::thread server([&] {
    TTcpClient conn;
    conn.Adopt(accept(listener_, nullptr, nullptr));
    try {
      TTlsSession s(&conn, trServer, "", "", certs_["valid"].sha1);
      s.Handshake();
      TBytes got;
      for (int i = 0; i < 250 && received.size() < 6; ++i)
        if (s.ReadAvailable(got, 20)) received.insert(received.end(), got.begin(), got.end());
    } catch (const std::exception& e) {
      serverError = e.what();
    }
  });
  std::string command = "printf 'ledger' | timeout 20 openssl s_client -tls1_2 -quiet -connect 127.0.0.1:" +
                        std::to_string(port_) + " >/dev/null 2>&1";
  // The exit status isn't judged; what counts is the six bytes the server received.
  int rc = std::system(command.c_str());
  (void)rc;
  server.join();
  EXPECT_EQ(serverError, "");
  EXPECT_EQ(std::string(received.begin(), received.end()), "ledger");
}

TEST_F(TlsServerRoleTest, CertificateLookupFailures) {
  struct TCase {
    std::string thumbprint, userFolder, message;
  };
  const std::string missing(40, 'a');
  // The rows follow the order of the checks: empty, wrong form, no match in the folders, no folder
  // at all. The missing value has the 40 digits of a real SHA-1, so it passes the form check. The
  // 2 in the last message is the system's code for a file that doesn't exist.
  const TCase cases[] = {
      {"", dir_->path(), "server TLS certificate thumbprint is empty"},
      {"abc", dir_->path(), "server certificate thumbprint must be SHA-1 hex"},
      {missing, dir_->path(), "TLS server certificate not found: " + missing},
      {missing, dir_->path() + "nowhere/", "cannot open LocalMachine/CurrentUser MY certificate store: 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    TTlsSession::SetServerCertificateFolders(dir_->path() + "machine-missing/", c.userFolder);
    // The connection is never opened, because the certificate is looked up before any data moves.
    TTcpClient conn;
    TTlsSession s(&conn, trServer, "", "", c.thumbprint);
    EXPECT_EQ(raised([&] { s.Handshake(); }), c.message);
  }
}
}  // namespace
