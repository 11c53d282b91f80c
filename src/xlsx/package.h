#pragma once
// Read-only access to the parts of a zip package, each read whole within the read limits.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct zip;

namespace VEKXlsx {

class TXlsxPackage {
 public:
  TXlsxPackage() = default;
  ~TXlsxPackage();
  TXlsxPackage(const TXlsxPackage&) = delete;
  TXlsxPackage& operator=(const TXlsxPackage&) = delete;

  // False when the file cannot be opened or holds no readable zip directory.
  bool Open(const std::string& AFileName);
  // The part's text with invalid UTF-8 replaced by U+FFFD; "" when there is no such entry.
  // Names compare with "\" read as "/" and letter case ignored; the first entry in directory
  // order wins. Raises on damaged data (CRC, inflate, sizes) and past a read limit.
  std::string ReadText(std::string_view AName);

 private:
  struct zip* FZip = nullptr;
  std::unordered_map<std::string, uint64_t> FEntries;
  uint64_t FInflated = 0;
};

}  // namespace VEKXlsx
