#pragma once
// QR texts over the capacity edges and a command runner, shared by the encoder tests and
// the drawing tests that hand symbols to outside decoders.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qr_test {

inline std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Texts over the capacity edges, levels and versions the decoders check.
struct TextCase {
  std::string text;
  uint8_t level;
  int version;
};

inline std::vector<TextCase> SymbolCases() {
  return {
      {"HELLO", 1, 1},
      {std::string(14, 'a'), 1, 1},
      {std::string(15, 'b'), 1, 2},
      {"青禾簿记账凭证打印测试", 1, 3},  // 11 CJK characters, 33 bytes
      {"https://example.com/voucher?id=12345&book=7", 0, 3},
      {std::string(60, 'Q'), 3, 7},
      {std::string(180, 'x'), 1, 9},
      {std::string(181, 'y'), 1, 10},
      {"会计凭证 " + std::string(100, '9'), 2, 9},
      {std::string(666, 'z'), 1, 20},
      {std::string(858, 'L'), 0, 20},
  };
}

}  // namespace qr_test
