// The compact text codec on 1 MiB of mixed text (ASCII, Latin, CJK, emoji) against iconv's
// UTF-8 <-> UTF-16LE conversion of the same text. ratio_vs_iconv: our time over iconv's.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "bench/bench_timing.h"
#include "net/wire.h"

namespace {

// Appends whole phrases until the text reaches 1 MiB, so it ends on a full character and
// overshoots by less than one phrase.
std::string MixedText() {
  std::string s;
  while (s.size() < (1u << 20)) s += "Invoice №42 — 应收账款 résumé 😀 total=1250.00; ";
  return s;
}

// Opens and closes a converter on every call, so that cost counts in the peer's time.
std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  // Room for the worst growth in one call: ASCII doubles in UTF-16LE, and UTF-16LE grows by at
  // most half in UTF-8.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  iconv(cd, &src, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // iconv lowers outLeft by what it writes. Ten ASCII bytes give a buffer of 56, 36 left over and
  // a result of 20.
  out.resize(out.size() - outLeft);
  return out;
}

void BM_EncodeCompactText(benchmark::State& state) {
  const std::string text = MixedText();
  auto ours = [&] { benchmark::DoNotOptimize(EncodeCompactText(text)); };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["ratio_vs_iconv"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(Iconv("UTF-16LE", "UTF-8", text)); },
                  {.calls = 3, .pairs = 9});
}

void BM_DecodeCompactText(benchmark::State& state) {
  const std::string text = MixedText();
  const TBytes encoded = EncodeCompactText(text);
  const std::string utf16 = Iconv("UTF-16LE", "UTF-8", text);
  auto ours = [&] { benchmark::DoNotOptimize(DecodeCompactText(encoded)); };
  for (auto _ : state) ours();
  // Counts the UTF-8 size, not the encoded size, so the throughput compares directly with the
  // encoder's.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["ratio_vs_iconv"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(Iconv("UTF-8", "UTF-16LE", utf16)); },
                  {.calls = 3, .pairs = 9});
}

BENCHMARK(BM_EncodeCompactText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCompactText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
