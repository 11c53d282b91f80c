/*
 * Moves integers byte by byte, so the stored form does not depend on the host's byte order;
 * callers size the buffers beforehand.
 */
#pragma once
// Little-endian fields of the disk store's files.
#include <cstdint>
#include <cstring>
#include <string>

inline void D05PutLE(std::string& buf, size_t at, uint64_t v, int size) {
  for (int i = 0; i < size; ++i) buf[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint64_t D05GetLE(const char* p, int size) {
  uint64_t v = 0;
  // The uint8_t cast keeps a char such as 0x80 from sign-extending into the higher bytes.
  for (int i = 0; i < size; ++i) v |= uint64_t(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

inline uint64_t D05GetLE(const std::string& buf, size_t at, int size) { return D05GetLE(buf.data() + at, size); }
