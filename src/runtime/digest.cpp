#include "runtime/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "runtime/utf.h"

std::string md5Hex(std::string_view text) {
  std::string bytes;
  for (char16_t unit : utf8ToUtf16(text)) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16)
    throw std::runtime_error("MD5 digest failed");
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string getPasswordMd5(std::string_view password) {
  return md5Hex(std::string("0573").append(password).append("0381"));
}
