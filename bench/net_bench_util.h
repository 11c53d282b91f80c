#pragma once
// Shared by the network benchmarks: a compact-encoded JSON text with CJK, and timing of a
// reference run for the ratio counters (ours over the reference; 1.0 = as fast).
#include <chrono>
#include <functional>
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

inline double SecondsOf(const std::function<void()>& fn, int repeat = 1) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeat;
}
