#pragma once
// Shared by the network benchmarks: a compact-encoded JSON text with CJK.
#include <string>

#include "net/wire.h"

inline std::string MixedJsonText(std::size_t bytes) {
  std::string s = "[";
  for (int i = 0; s.size() < bytes; ++i)
    s += "{\"id\":" + std::to_string(i) + ",\"科目\":\"银行存款-工商银行\",\"摘要\":\"收到货款 No." +
         std::to_string(i * 7 % 9973) + "\",\"debit\":" + std::to_string(i * 1250 % 100000) + ",\"memo\":\"ok\"},";
  s.resize(bytes);
  return s;
}

inline TBytes CompactJson(std::size_t bytes) {
  TBytes b = EncodeCompactText(MixedJsonText(bytes));
  b.resize(bytes);
  return b;
}
