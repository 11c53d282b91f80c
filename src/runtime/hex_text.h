#pragma once
// Hexadecimal texts: of a number (colour keys, addresses in log lines, hash words, PDF
// glyph codes) and of a run of bytes (digests).
#include <cstddef>
#include <cstdint>
#include <string>

// Upper-case digits, padded with zeros to at least minDigits.
std::string UpperHex(uint64_t value, int32_t minDigits);
// Two digits per byte, in order.
std::string HexBytes(const unsigned char* data, std::size_t size, bool upperCase);
