#pragma once
// The bytes of the slot-file store: index header and slots, data file header, sealed rows
// (LZ4 when it pays, then AES-256-GCM bound to store, slot and row identity), and the
// in-memory records the store's readers and writers share. Integers are little-endian.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class TD05File;

constexpr int64_t kCashDiskIndexHeaderSize = 1092;
constexpr int64_t kCashDiskDataHeaderSize = 13;
constexpr int32_t kCashDiskMinNodeBytes = 12;
constexpr int32_t kCashDiskMaxNodeBytes = 65502;
constexpr int32_t kCashDiskMaxSlots = 1000000;
constexpr int64_t kCashDiskMaxPlain = 16777216;
constexpr int64_t kCashDiskSealOverhead = 33;
constexpr int64_t kCashDiskMaxSealed = kCashDiskMaxPlain + kCashDiskSealOverhead;
constexpr size_t kCashDiskMaxHoles = 64;
constexpr uint64_t kCashDiskIndexMagic = 0x01352895;
constexpr uint64_t kCashDiskDataMagic = 0x01352896;
constexpr uint64_t kCashDiskKeyMagic = 0x01352897;

// What a failed entry point means for its caller, so that nobody parses message texts.
enum class TCashDiskOutcome {
  ok,                // success, also with "COMMITTED_CLEANUP_PENDING: …"
  absent,            // no file of the store's set exists
  unreadable,        // the stored files are corrupt, foreign or a data file without index
  recoveryRequired,  // an interrupted replacement could not be finished
  keyUnavailable,    // the folder's key cannot be read; files preserved
  passing,           // input/output, lock, key persistence or random failure: try again later
  rejected,          // the caller's batch is wrong; the store is untouched
  rowMissing,        // "D05 row missing"
};

const char* CashDiskOutcomeName(TCashDiskOutcome kind);

// An error of the store that knows its outcome kind; other exceptions count as passing.
class TCashDiskError : public std::runtime_error {
 public:
  TCashDiskError(TCashDiskOutcome kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  TCashDiskOutcome kind() const { return kind_; }

 private:
  TCashDiskOutcome kind_;
};

struct TCashDiskHole {
  int64_t off = 0;
  int32_t cap = 0;
};

struct TSlotMem {
  uint8_t occupied = 0;
  int64_t blobOffset = 0;
  int32_t blobCapacity = 0;
  int32_t blobSize = 0;
  int32_t id = 0;
  uint64_t sn = 0;
  std::string node;
  bool bad = false;  // never stored
};

struct TDiskState {
  int32_t shop = 0;
  uint16_t year = 0;
  uint16_t scene = 0;
  uint64_t updatedKey = 0;
  uint32_t generation = 0;
  int32_t updateCount = 0;
  int64_t dataSize = 0;
  int32_t nodeBytes = 0;
  std::vector<TSlotMem> slots;
  std::vector<TCashDiskHole> holes;  // at most 64
  int64_t garbage = 0;
  int64_t live = 0;
  int64_t extraGarbage = 0;  // free bytes not in the hole list; memory only
  std::string keyWrap;
};

struct TCashDiskInRow {
  int32_t id = 0;
  uint64_t sn = 0;
  bool keep = false;
  bool writeBlob = false;
  std::string node;
  std::string plain;
};

struct TCashDiskOutRow {
  int32_t id = 0;
  uint64_t sn = 0;
  std::string node;
  std::string plain;
};

// CRC-32 (IEEE 802.3) of the first n bytes (all of them when shorter).
uint32_t CashDiskCrc32(const std::string& bytes, size_t n);
// CRC-32 of exactly n bytes at data.
uint32_t CashDiskCrc32Bytes(const char* data, size_t n);
std::string CashDiskRowAad(int32_t shop, uint16_t year, uint16_t scene, int32_t slotIndex, int32_t id, uint64_t sn);
// False when plain is over 16 MiB or encryption fails.
bool CashDiskSealRow(const std::string& key, const std::string& aad, const std::string& plain, std::string& sealed);
// False on any check or authentication failure; plain is then empty. Never allocates more
// than the sealed row's own size before authentication.
bool CashDiskOpenRow(const std::string& key, const std::string& aad, const std::string& sealed, std::string& plain);

struct evp_cipher_ctx_st;

// Opens sealed rows under one key, keeping its cipher context and buffers from row to row.
// One per thread; CashDiskOpenRow is this for a single row.
class TCashDiskRowOpener {
 public:
  explicit TCashDiskRowOpener(std::string key);
  ~TCashDiskRowOpener();
  TCashDiskRowOpener(const TCashDiskRowOpener&) = delete;
  TCashDiskRowOpener& operator=(const TCashDiskRowOpener&) = delete;
  // As CashDiskOpenRow; with plain null the row is authenticated and unpacked, and dropped.
  bool open(const std::string& aad, const char* sealed, size_t size, std::string* plain);

 private:
  bool decrypt(const std::string& aad, const unsigned char* nonce, const unsigned char* tag, const char* in, size_t n);
  std::string key_;
  evp_cipher_ctx_st* ctx_ = nullptr;
  bool keyed_ = false;
  std::string payload_;
  std::vector<uint8_t> raw_;
};

// n random bytes; raises "D05 cryptographic random failed".
std::string CashDiskRandomBytes(size_t n);

// Writes the whole index file (created or truncated) and flushes it; raises on errors.
bool CashDiskWriteIndex(const std::string& indexPath, const TDiskState& state);
void CashDiskWriteDataHeader(TD05File& file, uint32_t generation);
// True when the file exists, holds at least 13 bytes, the magic and version 1.
bool CashDiskReadDataHeader(const std::string& dataPath, uint32_t& generation);

// AES-256-GCM of one buffer (key 32 bytes, nonce 12, tag 16); false on any failure, output
// then cleared.
bool CashDiskGcmEncrypt(const std::string& key, const std::string& nonce, const std::string& aad,
                        const std::string& in, std::string& out, std::string& tag);
bool CashDiskGcmDecrypt(const std::string& key, const std::string& nonce, const std::string& aad,
                        const std::string& in, const std::string& tag, std::string& out);
