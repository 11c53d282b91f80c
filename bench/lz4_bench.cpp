// Our LZ4 block codec against liblz4's LZ4_compress_default / LZ4_decompress_safe on
// compact-encoded JSON with CJK. Counters: ratio_vs_liblz4 (our time over liblz4's), and
// both compressed sizes.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <algorithm>
#include <memory>

#include "bench/bench_timing.h"
#include "bench/net_bench_util.h"
#include "net/lz4.h"

namespace {

// Calls per timing: about 4 MiB of input, at least 2.
int Repeat(std::size_t bytes) { return std::max(2, int((4u << 20) / bytes)); }

// Both sides return a fresh buffer of the result, as LZ4Pack and LZ4Unpack do.
TBytes LibCompress(const TBytes& raw) {
  int bound = LZ4_compressBound(int(raw.size()));
  std::unique_ptr<char[]> out(new char[std::size_t(bound)]);
  int n = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), out.get(), int(raw.size()), bound);
  return TBytes(out.get(), out.get() + n);
}

void BM_LZ4Pack(benchmark::State& state) {
  const TBytes raw = CompactJson(std::size_t(state.range(0)));
  TBytes framed;
  auto ours = [&] { benchmark::DoNotOptimize(LZ4Pack(raw, framed)); };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
  TBytes theirs;
  state.counters["ratio_vs_liblz4"] = MedianRatio(ours, [&] { theirs = LibCompress(raw); },
                                                     {.calls = Repeat(raw.size()), .pairs = 9});
  state.counters["ours_bytes"] = double(framed.size());
  state.counters["liblz4_bytes"] = double(theirs.size() + 4);
}

void BM_LZ4Unpack(benchmark::State& state) {
  const TBytes raw = CompactJson(std::size_t(state.range(0)));
  TBytes framed, back;
  LZ4Pack(raw, framed);
  // Both decode the same block (ours: liblz4 reads it too), so that the work is the same.
  const TBytes block(framed.begin() + 4, framed.end());
  auto ours = [&] { benchmark::DoNotOptimize(LZ4Unpack(framed, int64_t(raw.size()), back)); };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
  TBytes out(raw.size());  // reused, as our output vector is across iterations
  state.counters["ratio_vs_liblz4"] = MedianRatio(ours, [&] {
    benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                                 reinterpret_cast<char*>(out.data()), int(block.size()), int(out.size())));
  }, {.calls = Repeat(raw.size()), .pairs = 9});
}

BENCHMARK(BM_LZ4Pack)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LZ4Unpack)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
