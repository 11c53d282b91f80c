/*
 * Computes MD5 digests through OpenSSL, with text first reduced to one ASCII byte per UTF-16 unit.
 */
#include "runtime/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "runtime/hex_text.h"
#include "runtime/utf.h"

// Throws when the library reports failure or a length other than 16, so callers never receive a
// partial digest.
std::string md5Bytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16)
    throw std::runtime_error("MD5 digest failed");
  return std::string(reinterpret_cast<const char*>(digest), len);
}

std::string md5Hex(std::string_view text) {
  std::string bytes;
  // A character stored as a surrogate pair therefore adds two question marks.
  for (char16_t unit : utf8ToUtf16(text)) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  const std::string digest = md5Bytes(bytes);
  return HexBytes(reinterpret_cast<const unsigned char*>(digest.data()), digest.size(), true);
}

std::string getPasswordMd5(std::string_view password) {
  return md5Hex(std::string("0573").append(password).append("0381"));
}
