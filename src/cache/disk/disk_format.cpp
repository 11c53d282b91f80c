/*
 * Turns rows and store state into their bytes on disk. A row goes from plain text through LZ4
 * packing, if that succeeds, and AES-256-GCM into one sealed string; the row opener checks sizes,
 * authenticates and then unpacks. Sealing and opening need the same key and the same identity
 * bytes, or the tag does not match. The index is built from a TDiskState as a checksummed header
 * and checksummed slots of equal size, and a short header with a generation number starts the data
 * file.
 */
#include "cache/disk/disk_format.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_replace.h"
#include "net/lz4.h"

const char* CashDiskOutcomeName(TCashDiskOutcome kind) {
  switch (kind) {
    case TCashDiskOutcome::ok: return "ok";
    case TCashDiskOutcome::absent: return "absent";
    case TCashDiskOutcome::unreadable: return "unreadable";
    case TCashDiskOutcome::recoveryRequired: return "recovery required";
    case TCashDiskOutcome::keyUnavailable: return "key unavailable";
    case TCashDiskOutcome::passing: return "passing";
    case TCashDiskOutcome::rejected: return "rejected";
    case TCashDiskOutcome::rowMissing: return "row missing";
  }
  return "?";
}

uint32_t CashDiskCrc32(const std::string& bytes, size_t n) {
  return CashDiskCrc32Bytes(bytes.data(), n > bytes.size() ? bytes.size() : n);
}

uint32_t CashDiskCrc32Bytes(const char* data, size_t n) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data), n));
}

// Fixed widths give 24 bytes: shop at 0, year at 4, scene at 6, slot index at 8, id at 12 and sn
// at 16. A row sealed for slot 3 and copied into slot 4 fails its tag check there.
std::string CashDiskRowAad(int32_t shop, uint16_t year, uint16_t scene, int32_t slotIndex, int32_t id, uint64_t sn) {
  std::string aad(24, '\0');
  D05PutLE(aad, 0, static_cast<uint32_t>(shop), 4);
  D05PutLE(aad, 4, year, 2);
  D05PutLE(aad, 6, scene, 2);
  D05PutLE(aad, 8, static_cast<uint32_t>(slotIndex), 4);
  D05PutLE(aad, 12, static_cast<uint32_t>(id), 4);
  D05PutLE(aad, 16, sn, 8);
  return aad;
}

std::string CashDiskRandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw TCashDiskError(TCashDiskOutcome::passing, "D05 cryptographic random failed");
  return out;
}

namespace {

// One routine for both directions: tag is filled when encrypting and read when decrypting. The
// work is done in buf, and out receives it after the last check, so text whose tag fails does not
// reach the caller.
bool GcmRun(bool encrypt, const std::string& key, const std::string& nonce, const std::string& aad,
            const std::string& in, std::string& out, std::string& tag) {
  out.clear();
  // OpenSSL gets bare pointers here, so a key or nonce that is too short would be read past its
  // end.
  if (key.size() != 32 || nonce.size() != 12 || (!encrypt && tag.size() != 16)) return false;
  if (in.size() > 0x7FFFFFFF) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
  std::string buf(in.size(), '\0');
  int len = 0, fin = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, k, iv, encrypt ? 1 : 0) == 1;
  // A null output marks these bytes as authenticated but not encrypted; they have to go in before
  // the text.
  if (ok && !aad.empty())
    ok = EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1;
  if (ok)
    ok = EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(buf.data()), &len,
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1;
  // Final compares against this tag, so it has to be set before that call.
  if (ok && !encrypt)
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) == 1;
  if (ok) ok = EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(buf.data()) + len, &fin) == 1;
  if (ok && encrypt) {
    tag.assign(16, '\0');
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
  }
  EVP_CIPHER_CTX_free(ctx);
  if (!ok || static_cast<size_t>(len + fin) != in.size()) return false;
  out = std::move(buf);
  return true;
}

// The LZ4 framing of the wire code: big-endian plain length, then one block.
bool PackPayload(const std::string& plain, std::string& framed);

}  // namespace

bool CashDiskGcmEncrypt(const std::string& key, const std::string& nonce, const std::string& aad,
                        const std::string& in, std::string& out, std::string& tag) {
  return GcmRun(true, key, nonce, aad, in, out, tag);
}

bool CashDiskGcmDecrypt(const std::string& key, const std::string& nonce, const std::string& aad,
                        const std::string& in, const std::string& tag, std::string& out) {
  std::string t = tag;
  return GcmRun(false, key, nonce, aad, in, out, t);
}

// The result is flag (byte 0), plain length (1 to 4), nonce (5 to 16), tag (17 to 32) and cipher
// text from 33 on. A 100-byte row that does not pack gives 33 + 100 = 133 bytes.
bool CashDiskSealRow(const std::string& key, const std::string& aad, const std::string& plain, std::string& sealed) {
  sealed.clear();
  if (static_cast<int64_t>(plain.size()) > kCashDiskMaxPlain) return false;
  std::string framed;
  bool packed = PackPayload(plain, framed);
  // If packing returns false, whatever it left in framed is ignored and the plain bytes are
  // encrypted under flag 0.
  const std::string& payload = packed ? framed : plain;
  // A nonce used twice under one key breaks GCM, so each sealing draws its own.
  std::string nonce = CashDiskRandomBytes(12);
  std::string cipher, tag;
  if (!CashDiskGcmEncrypt(key, nonce, aad, payload, cipher, tag)) return false;
  sealed.assign(static_cast<size_t>(kCashDiskSealOverhead), '\0');
  sealed[0] = packed ? 1 : 0;
  D05PutLE(sealed, 1, plain.size(), 4);
  sealed.replace(5, 12, nonce);
  sealed.replace(17, 16, tag);
  sealed += cipher;
  return true;
}

bool CashDiskOpenRow(const std::string& key, const std::string& aad, const std::string& sealed, std::string& plain) {
  plain.clear();
  TCashDiskRowOpener opener(key);
  return opener.open(aad, sealed.data(), sealed.size(), &plain);
}

TCashDiskRowOpener::TCashDiskRowOpener(std::string key) : key_(std::move(key)), ctx_(EVP_CIPHER_CTX_new()) {}

TCashDiskRowOpener::~TCashDiskRowOpener() { EVP_CIPHER_CTX_free(ctx_); }

// Leaves the text in the first n bytes of payload_, valid after a true result and until the next
// call. nonce must point to 12 bytes and tag to 16.
bool TCashDiskRowOpener::decrypt(const std::string& aad, const unsigned char* nonce, const unsigned char* tag,
                                 const char* in, size_t n) {
  if (!ctx_ || key_.size() != 32 || n > 0x7FFFFFFF) return false;
  // The key schedule is set once; each row only sets its nonce.
  if (!keyed_) {
    keyed_ = EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
             EVP_DecryptInit_ex(ctx_, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_.data()), nonce) == 1;
    if (!keyed_) return false;
  } else if (EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1) {
    keyed_ = false;
    return false;
  }
  // The buffer grows but does not shrink: after a 1000-byte row, a 200-byte row leaves its size at
  // 1000, so readers go by n and not by payload_.size().
  if (payload_.size() < n) payload_.resize(n);
  auto* out = reinterpret_cast<unsigned char*>(payload_.data());
  int len = 0, fin = 0;
  bool ok = aad.empty() || EVP_DecryptUpdate(ctx_, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                             static_cast<int>(aad.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx_, out, &len, reinterpret_cast<const unsigned char*>(in), static_cast<int>(n)) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(tag)) == 1 &&
       EVP_DecryptFinal_ex(ctx_, out + len, &fin) == 1 && static_cast<size_t>(len + fin) == n;
  // A failed row leaves the context in an unknown state: key it afresh for the next.
  if (!ok) keyed_ = false;
  return ok;
}

bool TCashDiskRowOpener::open(const std::string& aad, const char* sealed, size_t size, std::string* plain) {
  if (plain) plain->clear();
  // Keeps the reads at fixed offsets below inside the buffer and the subtraction for n from
  // wrapping. Exactly 33 bytes means an empty payload.
  if (static_cast<int64_t>(size) < kCashDiskSealOverhead) return false;
  const uint8_t flag = static_cast<uint8_t>(sealed[0]);
  const int64_t plainLen = static_cast<int64_t>(D05GetLE(sealed + 1, 4));
  if (flag > 1 || plainLen > kCashDiskMaxPlain) return false;
  const size_t n = size - static_cast<size_t>(kCashDiskSealOverhead);
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed);
  if (!decrypt(aad, bytes + 5, bytes + 17, sealed + kCashDiskSealOverhead, n)) return false;
  if (flag == 0) {
    // For a 133-byte sealed row n is 100, and the stored length must say 100 too.
    if (static_cast<int64_t>(n) != plainLen) return false;
    if (plain) plain->assign(payload_.data(), n);
    return true;
  }
  if (!LZ4UnpackBuffer(payload_.data(), n, plainLen, raw_) || static_cast<int64_t>(raw_.size()) != plainLen)
    return false;
  if (plain) plain->assign(reinterpret_cast<const char*>(raw_.data()), raw_.size());
  return true;
}

namespace {
constexpr int64_t kPieceBytes = 64 * 1024;
}  // namespace

// The file is the 1092-byte header followed by the slots in vector order. With nodeBytes 12 a slot
// takes 45 bytes, and slot i starts at 1092 + 45 * i.
bool CashDiskWriteIndex(const std::string& indexPath, const TDiskState& state) {
  std::string header(static_cast<size_t>(kCashDiskIndexHeaderSize), '\0');
  // Holes past the 64th are left out of the file. 64 entries of 12 bytes fill 320 to 1087, right
  // up to the checksum at 1088.
  const size_t holeCount = std::min(state.holes.size(), kCashDiskMaxHoles);
  // 29 bytes of fields stand before the node and 4 of checksum after it. The largest node, 65502
  // bytes, gives 65535, the most that the 2-byte size field in the header can hold.
  const int slotSize = state.nodeBytes + 33;
  D05PutLE(header, 0, kCashDiskIndexMagic, 8);
  D05PutLE(header, 8, 1, 1);
  D05PutLE(header, 9, static_cast<uint32_t>(state.shop), 4);
  D05PutLE(header, 13, state.year, 2);
  D05PutLE(header, 15, state.scene, 2);
  D05PutLE(header, 17, state.updatedKey, 8);
  D05PutLE(header, 25, state.slots.size(), 4);
  D05PutLE(header, 29, static_cast<uint16_t>(slotSize), 2);
  D05PutLE(header, 31, static_cast<uint64_t>(state.live), 8);
  D05PutLE(header, 39, static_cast<uint64_t>(state.garbage), 8);
  D05PutLE(header, 47, static_cast<uint64_t>(state.dataSize), 8);
  D05PutLE(header, 55, state.generation, 4);
  D05PutLE(header, 59, static_cast<uint32_t>(state.updateCount), 4);
  D05PutLE(header, 63, holeCount, 1);
  if (state.keyWrap.size() == 256) header.replace(64, 256, state.keyWrap);
  for (size_t i = 0; i < holeCount; ++i) {
    D05PutLE(header, 320 + 12 * i, static_cast<uint64_t>(state.holes[i].off), 8);
    D05PutLE(header, 328 + 12 * i, static_cast<uint32_t>(state.holes[i].cap), 4);
  }
  // Has to follow the last header field, since it covers the 1088 bytes before it.
  D05PutLE(header, 1088, CashDiskCrc32(header, 1088), 4);

  auto file = D05CreateFile(indexPath);
  // Written in pieces of about 64 KiB: a store may hold up to a million slots, and a buffer
  // of that size is served from the heap without fresh pages each time.
  std::string piece;
  // A piece is written once it reaches 64 KiB, so it can run over by less than one slot; the
  // reserve covers that without a reallocation.
  piece.reserve(static_cast<size_t>(kPieceBytes + slotSize));
  piece = header;
  int64_t pos = 0;
  std::string slot(static_cast<size_t>(slotSize), '\0');
  for (const TSlotMem& s : state.slots) {
    // The buffer is shared by the slots: without this, a slot with a short node would carry the
    // node of the one before.
    std::fill(slot.begin(), slot.end(), '\0');
    D05PutLE(slot, 0, s.occupied, 1);
    D05PutLE(slot, 1, static_cast<uint64_t>(s.blobOffset), 8);
    D05PutLE(slot, 9, static_cast<uint32_t>(s.blobCapacity), 4);
    D05PutLE(slot, 13, static_cast<uint32_t>(s.blobSize), 4);
    D05PutLE(slot, 17, static_cast<uint32_t>(s.id), 4);
    D05PutLE(slot, 21, s.sn, 8);
    // A longer node is cut to nodeBytes; a shorter one is not written and its place stays zero.
    if (static_cast<int64_t>(s.node.size()) >= state.nodeBytes) slot.replace(29, state.nodeBytes, s.node, 0, state.nodeBytes);
    D05PutLE(slot, slotSize - 4, CashDiskCrc32(slot, slotSize - 4), 4);
    piece += slot;
    if (piece.size() >= static_cast<size_t>(kPieceBytes)) {
      D05WriteAll(*file, pos, piece.data(), piece.size());
      pos += static_cast<int64_t>(piece.size());
      piece.clear();
    }
  }
  if (!piece.empty()) D05WriteAll(*file, pos, piece.data(), piece.size());
  D05FlushFile(*file);
  return true;
}

// Fills 13 bytes with magic (8), version (1) and generation (4). The index keeps its generation at
// byte 55 in the same width.
void CashDiskWriteDataHeader(TD05File& file, uint32_t generation) {
  std::string h(static_cast<size_t>(kCashDiskDataHeaderSize), '\0');
  D05PutLE(h, 0, kCashDiskDataMagic, 8);
  D05PutLE(h, 8, 1, 1);
  D05PutLE(h, 9, generation, 4);
  D05WriteAll(file, 0, h.data(), h.size());
}

// generation is 0 after a false result, but 0 can also be the stored value, so the return value
// decides.
bool CashDiskReadDataHeader(const std::string& dataPath, uint32_t& generation) {
  generation = 0;
  if (!D05Ops().exists(dataPath)) return false;
  auto f = D05Ops().openRead(dataPath);
  std::string h(static_cast<size_t>(kCashDiskDataHeaderSize), '\0');
  if (f->readAt(0, h.data(), h.size()) != h.size()) return false;
  if (D05GetLE(h, 0, 8) != kCashDiskDataMagic || static_cast<uint8_t>(h[8]) != 1) return false;
  generation = static_cast<uint32_t>(D05GetLE(h, 9, 4));
  return true;
}

namespace {

// framed is filled even when the result is false; CashDiskSealRow then leaves it unused.
bool PackPayload(const std::string& plain, std::string& framed) {
  TBytes out;
  bool ok = LZ4PackBuffer(plain.data(), plain.size(), out);
  framed.assign(out.begin(), out.end());
  return ok;
}

}  // namespace
