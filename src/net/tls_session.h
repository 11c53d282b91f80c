#pragma once
// TLS 1.2 over an already connected TCP stream, on OpenSSL with memory BIOs so that
// records are read and fed one at a time. Client role: accepts the server only inside
// its validity period and when the SHA-256 pin of its DER certificate matches; no chain
// or name check. Server role: certificate and key from PEM files found by SHA-1
// thumbprint. Holds no lock: its owner serialises every call.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/wire.h"

class TRawIO;
struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

class ETlsTransport : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TTlsRole : int32_t { trClient = 0, trServer = 1 };

constexpr uint32_t kTlsMaxRecordBody = 18432;  // 16,384 + 2,048
constexpr uint32_t kTlsMaxMessage = 16384;

class TTlsSession {
 public:
  TTlsSession(TRawIO* io, TTlsRole role, const std::string& targetName, const std::string& expectedPin,
              const std::string& serverCertThumbprint);
  ~TTlsSession();
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;

  void Handshake();
  void Write(const uint8_t* data, std::size_t length);
  void Write(const TBytes& bytes) { Write(bytes.data(), bytes.size()); }
  // Decrypted bytes when any are available. Waits about 20 ms for a new record; waitMs
  // is accepted for the callers' sake and not used.
  bool ReadAvailable(TBytes& buffer, int32_t waitMs);
  bool IsEstablished() const { return FContextEstablished; }
  // Bytes received and not yet handed out (ciphertext or plaintext): the owner must not
  // wait on the socket while these are pending.
  bool HasBufferedInput() const { return !FWireBuffer.empty() || !FPlainBuffer.empty(); }
  // The peer closed the session (close_notify): every read returns false from then on.
  bool Expired() const { return FExpired; }

  // Only 0-9, A-F, a-f kept, lower-cased.
  static std::string NormaliseHex(std::string_view text);
  // Lower-case hex SHA-256 / SHA-1 of DER bytes.
  static std::string Sha256Hex(const TBytes& der);
  static std::string Sha1Hex(const TBytes& der);
  // The two folders of PEM files (certificate with its key) that stand in for the
  // machine's and the user's certificate stores, searched in that order.
  static void SetServerCertificateFolders(const std::string& machine, const std::string& user);

  // Test seam: the handshake's and the record body's 5000 ms wait.
  static void SetRecordWaitForTest(int32_t ms);
  // Test seam: the message callback's view of a HelloRequest.
  bool RenegotiationSeen() const { return FRenegotiationSeen; }

 private:
  bool readTlsRecord(TBytes& record, int32_t waitMs);
  void acquireCredentials();
  void loadServerCertificate();
  // A fresh connection object over the two memory BIOs.
  void newContext();
  void clientHandshake();
  void serverHandshake();
  void verifyServerCertificate();
  void flushOutput();
  void feed(const TBytes& record);
  [[noreturn]] void raiseSsl(const char* operation);
  static void messageCallback(int writeP, int version, int contentType, const void* buf, std::size_t len,
                              ssl_st* ssl, void* arg);

  TRawIO* FIO;
  TTlsRole FRole;
  std::string FTargetName;
  std::string FExpectedPin;
  std::string FServerCertThumbprint;
  ssl_ctx_st* FCred = nullptr;
  ssl_st* FContext = nullptr;
  bio_st* FReadBio = nullptr;   // owned by FContext
  bio_st* FWriteBio = nullptr;  // owned by FContext
  bool FCredAcquired = false;
  bool FContextEstablished = false;
  bool FRenegotiationSeen = false;
  bool FExpired = false;
  uint32_t FMaxMessage = 0;
  TBytes FWireBuffer;
  TBytes FPlainBuffer;
};
