#pragma once
// The MD5 digest as the server expects it: one byte per UTF-16 code unit, every unit
// outside ASCII as "?" (the server relies on that form).
#include <string>
#include <string_view>

std::string md5Hex(std::string_view text);                // 32 upper-case hex digits
// The 16 raw bytes of the MD5 digest of the bytes as they are.
std::string md5Bytes(std::string_view bytes);
std::string getPasswordMd5(std::string_view password);  // md5Hex("0573" + password + "0381")
