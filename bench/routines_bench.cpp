// Hot text routines against their nearest standard-library equivalents, on 1 million
// inputs per iteration. Each "ours" benchmark reports ratio_vs_std: its time over the
// standard routine's on the same inputs (1.0 = as fast).
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "runtime/big_number.h"
#include "runtime/text_fields.h"
#include "runtime/text_hash.h"

namespace {
constexpr int kInputs = 1000000;

const std::vector<std::string>& moneyTexts() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    out.reserve(kInputs);
    for (int i = 0; i < kInputs; ++i) out.push_back(std::to_string(i * 37 % 10000000) + "." + std::to_string(10 + i % 90));
    return out;
  }();
  return v;
}

const std::vector<int64_t>& moneyValues() {
  static const std::vector<int64_t> v = [] {
    std::vector<int64_t> out;
    out.reserve(kInputs);
    for (int i = 0; i < kInputs; ++i) out.push_back(int64_t{i} * 7919 - 3000000000LL);
    return out;
  }();
  return v;
}

const std::vector<std::string>& rows() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    out.reserve(kInputs);
    for (int i = 0; i < kInputs; ++i)
      out.push_back("I" + std::to_string(i) + "|E" + std::to_string(i * 3) + "|T<d>name " + std::to_string(i) +
                    "</d>|ha:2024|C" + std::to_string(1001 + i % 500) + "|L2");
    return out;
  }();
  return v;
}

double seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void runPair(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& standard) {
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * kInputs);
  state.counters["ratio_vs_std"] = seconds(ours) / seconds(standard);
}

void BM_MoneyParse(benchmark::State& state) {
  const auto& in = moneyTexts();
  runPair(
      state,
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(parseScaled(s, 2, false));
      },
      [&] {
        for (const auto& s : in) {
          double d;
          std::from_chars(s.data(), s.data() + s.size(), d);
          benchmark::DoNotOptimize(d);
        }
      });
}

void BM_MoneyFormat(benchmark::State& state) {
  const auto& in = moneyValues();
  runPair(
      state,
      [&] {
        for (int64_t v : in) benchmark::DoNotOptimize(formatScaled(v, 2, 0, true));
      },
      [&] {
        for (int64_t v : in) {
          char buf[32];
          const auto r = std::to_chars(buf, buf + sizeof buf, v);
          benchmark::DoNotOptimize(std::string(buf, r.ptr));
        }
      });
}

void BM_PackFieldRead(benchmark::State& state) {
  const auto& in = rows();
  runPair(
      state,
      [&] {
        for (const auto& r : in) benchmark::DoNotOptimize(getPackValue(r, "C", ""));
      },
      [&] {
        for (const auto& r : in) {
          const std::size_t p = r.find("|C");
          benchmark::DoNotOptimize(r.substr(p + 2, r.find('|', p + 2) - p - 2));
        }
      });
}

void BM_StrHash64(benchmark::State& state) {
  const auto& in = moneyTexts();
  runPair(
      state,
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(getStrHash64(s));
      },
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(std::hash<std::string>{}(s));
      });
}
}  // namespace

BENCHMARK(BM_MoneyParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFieldRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrHash64)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
