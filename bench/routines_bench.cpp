// Hot text routines against peers that do the same work, on 100,000 inputs per iteration.
// Every iteration times both sides (alternating which goes first, so neither always finds
// the inputs warm in the cache); the reported time is ours, the counters give both sides
// per item and ratio = ours / peer over all iterations (below 1 is faster). ours_allocs
// counts our heap allocations per item (every input here fits the short-string buffer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string>
#include <new>
#include <vector>

#include "bench/bench_timing.h"
#include "runtime/big_number.h"
#include "runtime/text_fields.h"
#include "runtime/text_hash.h"
#include "runtime/utf.h"

std::atomic<uint64_t> gAllocations{0};

// Counting replacements of the global allocation functions (malloc and free underneath).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
constexpr int kInputs = 100000;

const std::vector<std::string>& moneyTexts() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    out.reserve(kInputs);
    for (int i = 0; i < kInputs; ++i) {
      std::string s = std::to_string(i * 37 % 10000000) + "." + std::to_string(10 + i % 90);
      if (i % 7 == 0) s += "5";  // a third fraction digit, truncated at 2 places
      if (i % 5 == 0) s.insert(0, "-");
      out.push_back(std::move(s));
    }
    return out;
  }();
  return v;
}

const std::vector<int64_t>& moneyValues() {
  static const std::vector<int64_t> v = [] {
    std::vector<int64_t> out;
    out.reserve(kInputs);
    for (int i = 0; i < kInputs; ++i) out.push_back(int64_t{i} * 79190 - 3000000000LL);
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

// Account names as the cache hashes them: Chinese text, some with ASCII codes in front.
const std::vector<std::string>& names() {
  static const std::vector<std::string> v = [] {
    const char* words[] = {"银行存款", "应收账款", "工商银行", "办公用品", "差旅费", "主营业务收入"};
    std::vector<std::string> out;
    out.reserve(kInputs);
    for (int i = 0; i < kInputs; ++i)
      out.push_back((i % 3 ? std::string() : std::to_string(1001 + i % 900) + " ") + words[i % 6] + "-" +
                    words[(i / 6) % 6]);
    return out;
  }();
  return v;
}

template <typename Ours, typename Peer>
void runPair(benchmark::State& state, Ours ours, Peer peer) {
  TAlternatingTimer timer;
  for (auto _ : state) state.SetIterationTime(timer.Run(ours, peer));
  const double items = double(state.iterations()) * kInputs;
  state.SetItemsProcessed(int64_t(items));
  const uint64_t before = gAllocations.load();
  ours();
  state.counters["ours_allocs"] = double(gAllocations.load() - before) / kInputs;
  state.counters["ours_ns"] = timer.OursSeconds / items * 1e9;
  state.counters["peer_ns"] = timer.PeerSeconds / items * 1e9;
  state.counters["ratio"] = timer.Ratio();
}

// Decimal text at `places` on from_chars: a sign, the integer part, the first `places`
// fraction digits (further ones truncated, fewer padded), overflow read as 0.
int64_t peerParseScaled(std::string_view s, int places) {
  static constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const char* p = s.data();
  const char* const e = p + s.size();
  const bool negative = p < e && *p == '-';
  if (negative) ++p;
  uint64_t whole = 0, fraction = 0;
  const auto w = std::from_chars(p, e, whole);
  if (w.ec == std::errc::result_out_of_range) return 0;
  p = w.ptr;
  int digits = 0;
  if (p < e && *p == '.') {
    ++p;
    const char* cut = std::min(e, p + places);
    const auto f = std::from_chars(p, cut, fraction);
    digits = int(f.ptr - p);
    p = f.ptr;
    while (p < e && *p >= '0' && *p <= '9') ++p;
  }
  if (p != e) return 0;
  for (; digits < places; ++digits) fraction *= 10;
  uint64_t scaled = 0;
  if (__builtin_mul_overflow(whole, kPow10[places], &scaled) || __builtin_add_overflow(scaled, fraction, &scaled) ||
      scaled > uint64_t(INT64_MAX))
    return 0;
  return negative ? -int64_t(scaled) : int64_t(scaled);
}

// The same text as formatScaled with separators, written on to_chars.
std::string peerFormatScaled(int64_t v, int places) {
  if (v == 0) return "0";
  char digits[24];
  const uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  int len = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  char out[48];
  int n = 0;
  if (v < 0) out[n++] = '-';
  if (len <= places) {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = len; i < places; ++i) out[n++] = '0';
    std::copy(digits, digits + len, out + n);
    return std::string(out, size_t(n + len));
  }
  const int whole = len - places;
  for (int i = 0; i < whole; ++i) {
    if (i > 0 && (whole - i) % 3 == 0) out[n++] = ',';
    out[n++] = digits[i];
  }
  out[n++] = '.';
  std::copy(digits + whole, digits + len, out + n);
  return std::string(out, size_t(n + places));
}

// FNV-1a over the text's UTF-16 code units, converted into a reused buffer first.
int64_t peerUtf16Hash(std::string_view s, std::u16string& units) {
  units.clear();
  std::size_t pos = 0;
  char32_t cp;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      units.push_back(char16_t(s[pos++]));
    } else if (utf8Next(s, pos, cp)) {
      if (cp >= 0x10000) {
        units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        units.push_back(char16_t(cp));
      }
    }
  }
  uint64_t h = 14695981039346656037ull;
  for (char16_t u : units) h = (h ^ u) * 1099511628211ull;
  return int64_t(h);
}

void BM_MoneyParse(benchmark::State& state) {
  const auto& in = moneyTexts();
  runPair(
      state,
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(parseScaled(s, 2, false));
      },
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(peerParseScaled(s, 2));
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
        for (int64_t v : in) benchmark::DoNotOptimize(peerFormatScaled(v, 2));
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

void strHashPair(benchmark::State& state, const std::vector<std::string>& in) {
  std::u16string units;
  runPair(
      state,
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(getStrHash64(s));
      },
      [&] {
        for (const auto& s : in) benchmark::DoNotOptimize(peerUtf16Hash(s, units));
      });
  // For reference: std::hash over the UTF-8 bytes (a different, byte-wise hash).
  const double stdHash = SecondsOf([&] {
    for (const auto& s : in) benchmark::DoNotOptimize(std::hash<std::string>{}(s));
  });
  state.counters["std_hash_ns"] = stdHash / kInputs * 1e9;
}

void BM_StrHash64(benchmark::State& state) { strHashPair(state, moneyTexts()); }
void BM_StrHash64Cjk(benchmark::State& state) { strHashPair(state, names()); }
}  // namespace

BENCHMARK(BM_MoneyParse)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoneyFormat)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackFieldRead)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrHash64)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrHash64Cjk)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
