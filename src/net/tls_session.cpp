/*
 * Runs a TLS 1.2 session over a TRawIO while OpenSSL itself never touches the socket: whole
 * records are read from the transport and fed into one memory BIO, and what OpenSSL writes into
 * the other is flushed back. Handshake must succeed before Write or ReadAvailable. It sets up the
 * context, loads a certificate in the server role, and in the client role compares the server's
 * certificate with a pinned SHA-256 digest. Failures found here are raised as ETlsTransport, and
 * exceptions of the transport pass through. A false from ReadAvailable means no data this time,
 * not an error.
 */
#include "net/tls_session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "net/tcp_client.h"
#include "runtime/hex_text.h"

namespace {
std::mutex gFolderLock;
std::string gMachineFolder = "/etc/qinghe/tls/";
std::string gUserFolder;  // empty: <home>/.config/qinghe/tls/

std::atomic<int32_t> gRecordWaitMs{5000};

// Call with gFolderLock held, since SetServerCertificateFolders may be changing gUserFolder.
// Without HOME the path starts at the working directory.
std::string userFolder() {
  if (!gUserFolder.empty()) return gUserFolder;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.config/qinghe/tls/";
}

std::string digestHex(const EVP_MD* md, const TBytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1) return "";
  return HexBytes(out, n, false);
}

TBytes derOf(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return {};
  TBytes der(std::size_t(n), 0);
  // i2d_X509 moves the pointer it is given past the bytes written, so it gets a copy; the first
  // call, with null, only returned the size.
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  return der;
}

bool isIpLiteral(const std::string& name) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

std::string format(const char* pattern, const std::string& a) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, a.c_str());
  return buf;
}

// searchFolder fills both or neither, and its caller frees them. A null cert means that nothing
// matched.
struct TFoundCert {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
};

// Searches one folder of PEM files for a certificate with that SHA-1 thumbprint.
// false when the folder cannot be opened (errno set).
bool searchFolder(const std::string& folder, const std::string& thumbprint, TFoundCert& found) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> closeDir(dir, closedir);
  while (dirent* e = readdir(dir)) {
    std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + e->d_name;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) continue;
    X509* match = nullptr;
    while (X509* cert = PEM_read_X509(f.get(), nullptr, nullptr, nullptr)) {
      if (!match && TTlsSession::Sha1Hex(derOf(cert)) == thumbprint) {
        match = cert;
      } else {
        X509_free(cert);
      }
    }
    // Reaching the end of a PEM file leaves an error in OpenSSL's queue. Left there, it would make
    // a later SSL_get_error or raiseSsl report a failure that did not happen.
    ERR_clear_error();
    if (!match) continue;
    // The key may stand before or after the certificate, so the file is read again from its start.
    // A match without a readable key in the same file is passed over and the search goes on.
    std::rewind(f.get());
    EVP_PKEY* key = PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr);
    ERR_clear_error();
    if (!key) {
      X509_free(match);
      continue;
    }
    found.cert = match;
    found.key = key;
    return true;
  }
  // True with found still empty: the folder could be opened but held no usable match.
  return true;
}
}  // namespace

// Both digests are normalised, so "AB:CD" and "abcd" compare equal. The io object is borrowed and
// not freed by the destructor, so it must stay alive while the session is used.
TTlsSession::TTlsSession(TRawIO* io, TTlsRole role, const std::string& targetName, const std::string& expectedPin,
                         const std::string& serverCertThumbprint)
    : FIO(io),
      FRole(role),
      FTargetName(targetName),
      FExpectedPin(NormaliseHex(expectedPin)),
      FServerCertThumbprint(NormaliseHex(serverCertThumbprint)) {
  if (!io) throw ETlsTransport("TLS IOHandler is nil");
}

TTlsSession::~TTlsSession() {
  if (FContext) SSL_free(FContext);
  if (FCred) SSL_CTX_free(FCred);
}

std::string TTlsSession::NormaliseHex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
    else if (c >= 'a' && c <= 'f') out += c;
    else if (c >= 'A' && c <= 'F') out += char(c - 'A' + 'a');
  }
  return out;
}

std::string TTlsSession::Sha256Hex(const TBytes& der) { return digestHex(EVP_sha256(), der); }
std::string TTlsSession::Sha1Hex(const TBytes& der) { return digestHex(EVP_sha1(), der); }

void TTlsSession::SetServerCertificateFolders(const std::string& machine, const std::string& user) {
  std::lock_guard<std::mutex> g(gFolderLock);
  gMachineFolder = machine;
  gUserFolder = user;
}

void TTlsSession::SetRecordWaitForTest(int32_t ms) { gRecordWaitMs = ms > 0 ? ms : 5000; }

void TTlsSession::raiseSsl(const char* operation) {
  // The newest queued error names the cause; with an empty queue the SSL_get_error code stands in.
  // The queue is then cleared so that this failure does not colour the next call.
  unsigned long code = ERR_peek_last_error();
  if (code == 0 && FContext) code = (unsigned long)SSL_get_error(FContext, -1);
  ERR_clear_error();
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s failed: 0x%.8x", operation, unsigned(code));
  throw ETlsTransport(buf);
}

bool TTlsSession::readTlsRecord(TBytes& record, int32_t waitMs) {
  if (FWireBuffer.size() < 5) {
    // A quiet line returns false here instead of reaching ReadBytes, which throws on its time-out.
    // Bytes collected so far stay in FWireBuffer, and the next call carries on with the same
    // record.
    if (FIO->InputBufferEmpty() && !FIO->WaitForData(waitMs)) return false;
    std::size_t have = FWireBuffer.size();
    FWireBuffer.resize(5);
    try {
      FIO->ReadBytes(FWireBuffer.data() + have, 5 - have);
    } catch (...) {
      FWireBuffer.resize(have);
      throw;
    }
  }
  if (FWireBuffer.size() < 5) return false;
  // Bytes 3 and 4 hold the body length, high byte first: 0x01 0x2C is 300, a record of 305 bytes
  // in all. The limit is checked before the buffer grows to a length the peer chose.
  uint32_t length = uint32_t(FWireBuffer[3]) << 8 | FWireBuffer[4];
  if (length > kTlsMaxRecordBody) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "invalid TLS record length: %d", int(length));
    throw ETlsTransport(buf);
  }
  while (FWireBuffer.size() < length + 5) {
    if (FIO->InputBufferEmpty() && !FIO->WaitForData(waitMs)) return false;
    if (FIO->InputBufferEmpty()) return false;
    std::size_t have = FWireBuffer.size();
    FWireBuffer.resize(length + 5);
    try {
      FIO->ReadBytes(FWireBuffer.data() + have, length + 5 - have);
    } catch (...) {
      FWireBuffer.resize(have);
      throw;
    }
  }
  record.assign(FWireBuffer.begin(), FWireBuffer.begin() + length + 5);
  FWireBuffer.erase(FWireBuffer.begin(), FWireBuffer.begin() + length + 5);
  return true;
}

void TTlsSession::feed(const TBytes& record) {
  if (!record.empty()) BIO_write(FReadBio, record.data(), int(record.size()));
}

void TTlsSession::flushOutput() {
  uint8_t chunk[16384];
  // What OpenSSL produces stays in the memory BIO until this runs, so it must follow each
  // handshake step and each SSL_write.
  while (BIO_ctrl_pending(FWriteBio) > 0) {
    int n = BIO_read(FWriteBio, chunk, sizeof chunk);
    if (n <= 0) break;
    FIO->WriteBytes(chunk, std::size_t(n));
  }
}

void TTlsSession::messageCallback(int writeP, int, int contentType, const void* buf, std::size_t len, ssl_st*,
                                  void* arg) {
  // This runs inside OpenSSL, so it only sets a flag; ReadAvailable throws once SSL_read has
  // returned.
  auto* self = static_cast<TTlsSession*>(arg);
  // A HelloRequest (handshake type 0) from the server after the handshake asks to renegotiate.
  if (!writeP && contentType == SSL3_RT_HANDSHAKE && len > 0 && static_cast<const uint8_t*>(buf)[0] == 0 &&
      self->FContextEstablished)
    self->FRenegotiationSeen = true;
}

void TTlsSession::acquireCredentials() {
  if (FCred) SSL_CTX_free(FCred);  // a failed earlier attempt
  FCred = SSL_CTX_new(FRole == trClient ? TLS_client_method() : TLS_server_method());
  if (!FCred) raiseSsl("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(FCred, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(FCred, TLS1_2_VERSION);
  SSL_CTX_set_options(FCred, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  // Ciphers of 128 bits and more, authenticated, no export or null suites.
  if (SSL_CTX_set_cipher_list(FCred, "HIGH:!aNULL:!eNULL:!3DES") != 1) raiseSsl("SSL_CTX_set_cipher_list");
  // OpenSSL's chain check is off. The client relies on verifyServerCertificate instead, which
  // Handshake runs before it marks the session established.
  SSL_CTX_set_verify(FCred, SSL_VERIFY_NONE, nullptr);
  if (FRole == trServer) loadServerCertificate();
  FCredAcquired = true;
}

void TTlsSession::loadServerCertificate() {
  if (FServerCertThumbprint.empty()) throw ETlsTransport("server TLS certificate thumbprint is empty");
  if (FServerCertThumbprint.size() != 40) throw ETlsTransport("server certificate thumbprint must be SHA-1 hex");
  std::string machine, user;
  {
    std::lock_guard<std::mutex> g(gFolderLock);
    machine = gMachineFolder;
    user = userFolder();
  }
  TFoundCert found;
  // The user folder is tried when the machine folder cannot be opened or has no match, so a
  // missing machine folder alone is no error.
  if (!searchFolder(machine, FServerCertThumbprint, found) || !found.cert) {
    if (!searchFolder(user, FServerCertThumbprint, found)) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "cannot open LocalMachine/CurrentUser MY certificate store: %d", errno);
      throw ETlsTransport(buf);
    }
    if (!found.cert) throw ETlsTransport(format("TLS server certificate not found: %s", FServerCertThumbprint));
  }
  // The context takes its own references, so ours are dropped before the results are checked and a
  // throw leaks nothing. With the certificate set first, OpenSSL checks the key against it.
  int okCert = SSL_CTX_use_certificate(FCred, found.cert);
  int okKey = SSL_CTX_use_PrivateKey(FCred, found.key);
  X509_free(found.cert);
  EVP_PKEY_free(found.key);
  if (okCert != 1) raiseSsl("SSL_CTX_use_certificate");
  if (okKey != 1) raiseSsl("SSL_CTX_use_PrivateKey");
}

void TTlsSession::Handshake() {
  if (FContextEstablished) return;
  if (!FCredAcquired) acquireCredentials();
  if (FRole == trServer) {
    serverHandshake();
  } else {
    if (FExpectedPin.empty()) throw ETlsTransport("TLS client certificate pin is empty");
    clientHandshake();
  }
  FMaxMessage = kTlsMaxMessage;
  if (FRole == trClient) verifyServerCertificate();
  // Set only after the pin check, so a session whose server was refused can neither read nor
  // write.
  FContextEstablished = true;
}

void TTlsSession::newContext() {
  if (FContext) SSL_free(FContext);
  FContext = SSL_new(FCred);
  if (!FContext) raiseSsl("SSL_new");
  FReadBio = BIO_new(BIO_s_mem());
  FWriteBio = BIO_new(BIO_s_mem());
  // The session owns both BIOs from here and SSL_free releases them; the members are only borrowed
  // pointers. An empty memory BIO makes OpenSSL report WANT_READ, on which the handshake loops
  // fetch the next record.
  SSL_set_bio(FContext, FReadBio, FWriteBio);
}

void TTlsSession::clientHandshake() {
  newContext();
  SSL_set_msg_callback(FContext, messageCallback);
  SSL_set_msg_callback_arg(FContext, this);
  SSL_set_connect_state(FContext);
  // Server name indication carries host names, not addresses, so an IP literal is left out.
  if (!FTargetName.empty() && !isIpLiteral(FTargetName)) SSL_set_tlsext_host_name(FContext, FTargetName.c_str());
  for (;;) {
    int r = SSL_do_handshake(FContext);
    // Flushed before the result is judged, so a last message or an alert still reaches the peer.
    // The wait below applies to each record, not to the whole handshake.
    flushOutput();
    if (r == 1) return;
    if (SSL_get_error(FContext, r) != SSL_ERROR_WANT_READ) raiseSsl("SSL_do_handshake");
    TBytes record;
    if (!readTlsRecord(record, gRecordWaitMs)) throw ETlsTransport("TLS client handshake timed out");
    feed(record);
  }
}

void TTlsSession::serverHandshake() {
  newContext();
  SSL_set_accept_state(FContext);
  for (;;) {
    // The client speaks first, so this side reads a record before its first step.
    TBytes record;
    if (!readTlsRecord(record, gRecordWaitMs)) throw ETlsTransport("TLS server handshake timed out");
    feed(record);
    int r = SSL_do_handshake(FContext);
    flushOutput();
    if (r == 1) return;
    if (SSL_get_error(FContext, r) != SSL_ERROR_WANT_READ) raiseSsl("SSL_do_handshake");
  }
}

void TTlsSession::verifyServerCertificate() {
  std::unique_ptr<X509, void (*)(X509*)> cert(SSL_get1_peer_certificate(FContext), X509_free);
  if (!cert) throw ETlsTransport("TLS provider did not return a remote certificate");
  // A comparison result of 0 means the time could not be read; >= and <= count that as outside the
  // period.
  if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0)
    throw ETlsTransport("remote TLS certificate is outside its validity period");
  TBytes der = derOf(cert.get());
  if (der.empty()) throw ETlsTransport("remote certificate has no certificate info");
  // The pin covers the whole DER certificate, so a renewed one needs a new pin even if its key is
  // the same. The error text carries the digest of the certificate presented.
  std::string pin = Sha256Hex(der);
  if (FExpectedPin.empty() || FExpectedPin != pin) throw ETlsTransport(format("TLS certificate pin mismatch: %s", pin));
}

void TTlsSession::Write(const uint8_t* data, std::size_t length) {
  if (!FContextEstablished) throw ETlsTransport("TLS write before handshake");
  for (std::size_t done = 0; done < length;) {
    // Each piece is at most FMaxMessage bytes and is flushed before the next is encrypted, so the
    // memory BIO does not pile up a long message.
    std::size_t piece = std::min<std::size_t>(FMaxMessage, length - done);
    int w = SSL_write(FContext, data + done, int(piece));
    if (w <= 0) raiseSsl("SSL_write");
    flushOutput();
    done += std::size_t(w);
  }
}

bool TTlsSession::ReadAvailable(TBytes& buffer, int32_t) {
  if (!FContextEstablished) throw ETlsTransport("TLS read before handshake");
  buffer.clear();
  // Text decrypted before an earlier call threw is still here and is handed out first.
  if (!FPlainBuffer.empty()) {
    buffer.swap(FPlainBuffer);
    return true;
  }
  if (FExpired) {
    // Nothing more can come on this session; stand in for the wait instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  }
  TBytes record;
  if (!readTlsRecord(record, 20)) return false;
  feed(record);
  uint8_t chunk[kTlsMaxMessage];
  // A record can give several reads or none, so reading goes on until OpenSSL wants more input. A
  // record without application data leaves the buffer empty and the call returns false.
  for (;;) {
    int n = SSL_read(FContext, chunk, sizeof chunk);
    if (FRenegotiationSeen) throw ETlsTransport("TLS renegotiation is not supported");
    if (n > 0) {
      FPlainBuffer.insert(FPlainBuffer.end(), chunk, chunk + n);
      continue;
    }
    int err = SSL_get_error(FContext, n);
    if (err == SSL_ERROR_WANT_READ) break;
    if (err == SSL_ERROR_ZERO_RETURN) {
      // The peer has sent its close notice. Text already decrypted is still returned by this call;
      // later calls take the sleep above.
      FExpired = true;
      break;
    }
    raiseSsl("SSL_read");
  }
  if (FPlainBuffer.empty()) return false;
  buffer.swap(FPlainBuffer);
  return true;
}
