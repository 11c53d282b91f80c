#pragma once
// Shared by the network benchmarks: a compact-encoded JSON text with CJK, and the ratio
// counters (ours over the reference; 1.0 = as fast).
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

// Ours over the reference from `rounds` pairs of timings of `repeat` calls each, taken side by
// side (the order alternating) so that both halves of a pair see the same load: the median of
// the pairs' ratios, so that one cold or preempted timing cannot decide it. Both run once first.
inline double MedianRatio(const std::function<void()>& ours, const std::function<void()>& reference, int repeat,
                          int rounds = 9) {
  ours();
  reference();
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = SecondsOf(ours, repeat);
      b = SecondsOf(reference, repeat);
    } else {
      b = SecondsOf(reference, repeat);
      a = SecondsOf(ours, repeat);
    }
    ratios.push_back(a / b);
  }
  std::nth_element(ratios.begin(), ratios.begin() + rounds / 2, ratios.end());
  return ratios[std::size_t(rounds / 2)];
}
