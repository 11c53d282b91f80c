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
  if (n > bytes.size()) n = bytes.size();
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = reinterpret_cast<const Bytef*>(bytes.data());
  while (n > 0) {
    uInt piece = n > 0x40000000 ? 0x40000000 : static_cast<uInt>(n);
    crc = crc32(crc, p, piece);
    p += piece;
    n -= piece;
  }
  return static_cast<uint32_t>(crc);
}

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

bool GcmRun(bool encrypt, const std::string& key, const std::string& nonce, const std::string& aad,
            const std::string& in, std::string& out, std::string& tag) {
  out.clear();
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
  if (ok && !aad.empty())
    ok = EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1;
  if (ok)
    ok = EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(buf.data()), &len,
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1;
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
bool UnpackPayload(const std::string& framed, int64_t maxRaw, std::string& raw);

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

bool CashDiskSealRow(const std::string& key, const std::string& aad, const std::string& plain, std::string& sealed) {
  sealed.clear();
  if (static_cast<int64_t>(plain.size()) > kCashDiskMaxPlain) return false;
  std::string framed;
  bool packed = PackPayload(plain, framed);
  const std::string& payload = packed ? framed : plain;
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
  if (static_cast<int64_t>(sealed.size()) < kCashDiskSealOverhead) return false;
  uint8_t flag = static_cast<uint8_t>(sealed[0]);
  int64_t plainLen = static_cast<int64_t>(D05GetLE(sealed, 1, 4));
  if (flag > 1 || plainLen > kCashDiskMaxPlain) return false;
  std::string payload;
  if (!CashDiskGcmDecrypt(key, sealed.substr(5, 12), aad, sealed.substr(33), sealed.substr(17, 16), payload))
    return false;
  if (flag == 0) {
    if (static_cast<int64_t>(payload.size()) != plainLen) return false;
    plain = std::move(payload);
    return true;
  }
  std::string raw;
  if (!UnpackPayload(payload, plainLen, raw) || static_cast<int64_t>(raw.size()) != plainLen) return false;
  plain = std::move(raw);
  return true;
}

bool CashDiskWriteIndex(const std::string& indexPath, const TDiskState& state) {
  std::string header(static_cast<size_t>(kCashDiskIndexHeaderSize), '\0');
  const size_t holeCount = std::min(state.holes.size(), kCashDiskMaxHoles);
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
  D05PutLE(header, 1088, CashDiskCrc32(header, 1088), 4);

  auto file = D05CreateFile(indexPath);
  // Written in pieces of about 1 MiB: a store may hold up to a million slots.
  std::string piece = header;
  int64_t pos = 0;
  std::string slot(static_cast<size_t>(slotSize), '\0');
  for (const TSlotMem& s : state.slots) {
    std::fill(slot.begin(), slot.end(), '\0');
    D05PutLE(slot, 0, s.occupied, 1);
    D05PutLE(slot, 1, static_cast<uint64_t>(s.blobOffset), 8);
    D05PutLE(slot, 9, static_cast<uint32_t>(s.blobCapacity), 4);
    D05PutLE(slot, 13, static_cast<uint32_t>(s.blobSize), 4);
    D05PutLE(slot, 17, static_cast<uint32_t>(s.id), 4);
    D05PutLE(slot, 21, s.sn, 8);
    if (static_cast<int64_t>(s.node.size()) >= state.nodeBytes) slot.replace(29, state.nodeBytes, s.node, 0, state.nodeBytes);
    D05PutLE(slot, slotSize - 4, CashDiskCrc32(slot, slotSize - 4), 4);
    piece += slot;
    if (piece.size() >= (1u << 20)) {
      D05WriteAll(*file, pos, piece.data(), piece.size());
      pos += static_cast<int64_t>(piece.size());
      piece.clear();
    }
  }
  if (!piece.empty()) D05WriteAll(*file, pos, piece.data(), piece.size());
  D05FlushFile(*file);
  return true;
}

void CashDiskWriteDataHeader(TD05File& file, uint32_t generation) {
  std::string h(static_cast<size_t>(kCashDiskDataHeaderSize), '\0');
  D05PutLE(h, 0, kCashDiskDataMagic, 8);
  D05PutLE(h, 8, 1, 1);
  D05PutLE(h, 9, generation, 4);
  D05WriteAll(file, 0, h.data(), h.size());
}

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

bool PackPayload(const std::string& plain, std::string& framed) {
  TBytes out;
  bool ok = LZ4PackBuffer(plain.data(), plain.size(), out);
  framed.assign(out.begin(), out.end());
  return ok;
}

bool UnpackPayload(const std::string& framed, int64_t maxRaw, std::string& raw) {
  TBytes out;
  bool ok = LZ4UnpackBuffer(framed.data(), framed.size(), maxRaw, out);
  raw.assign(out.begin(), out.end());
  return ok;
}

}  // namespace
