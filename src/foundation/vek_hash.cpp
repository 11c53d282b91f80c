/*
 * Computes SHA-256 digests of text, or of a stream from a given position to its end, through
 * OpenSSL and keeps them as four 64-bit words. Both hash methods start with init() and feed a
 * one-use TDigest, which raises on failure; the compare methods shown here hash into a temporary
 * and compare with that.
 */
#include "foundation/vek_hash.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "runtime/hex_text.h"

namespace {
// Fetched once: the implicit fetch of every init costs more than hashing a short row text.
const EVP_MD* sha256() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

struct TDigest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  TDigest() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 不可用");
  }
  void update(const void* p, size_t n) {
    if (n > 0 && EVP_DigestUpdate(ctx.get(), p, n) != 1) throw std::runtime_error("SHA-256 计算失败");
  }
  void finish(TVekHashData& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1 || len != 32) throw std::runtime_error("SHA-256 计算失败");
    for (int w = 0; w < 4; ++w) {
      uint64_t word = 0;
      // Bytes join most significant first, so a digest starting 01 02 gives a word whose
      // hexadecimal digits start 0102, and asString keeps the byte order.
      for (int b = 0; b < 8; ++b) word = (word << 8) | md[w * 8 + b];
      data[size_t(w)] = static_cast<int64_t>(word);
    }
  }
};
}  // namespace

void TVekHash::hash(std::string_view v) {
  init();
  if (v.empty()) return;
  TDigest d;
  d.update(v.data(), v.size());
  d.finish(data);
}

void TVekHash::hash(std::istream* v, int32_t beginPosition) {
  init();
  if (!v) return;
  // tellg returns -1 while a failure flag is set, so old flags are cleared before the position is
  // saved.
  v->clear();
  const std::streampos remembered = v->tellg();
  v->seekg(0, std::ios::end);
  const std::streamoff size = v->tellg();
  // A negative start, or one at or past the end, hashes nothing.
  if (beginPosition >= 0 && size - std::streamoff(beginPosition) > 0) {
    v->seekg(beginPosition, std::ios::beg);
    TDigest d;
    char block[4096];
    while (*v) {
      v->read(block, sizeof block);
      // The last read may be short: 5000 bytes come as 4096 and then 904.
      d.update(block, size_t(v->gcount()));
    }
    d.finish(data);
  }
  // Reading to the end set the failure flag, which would make seekg fail.
  v->clear();
  v->seekg(remembered);
}

bool TVekHash::compare(std::istream* ms, int32_t beginPosition) const {
  TVekHash other;
  other.hash(ms, beginPosition);
  return compare(other);
}

bool TVekHash::compare(std::string_view v) const {
  TVekHash other;
  other.hash(v);
  return compare(other);
}

std::string TVekHash::asString() const {
  std::string s;
  s.reserve(64);
  for (int w = 0; w < 4; ++w) s += UpperHex(static_cast<uint64_t>(data[size_t(w)]), 16);
  return s;
}

bool TVekHash::isNull() const {
  for (int64_t w : data)
    if (w != 0) return false;
  return true;
}
