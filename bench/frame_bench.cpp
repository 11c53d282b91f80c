// The server-frame parser against two references over the same bytes: a plain memcpy (the
// floor) and a minimal hand-written splitter that finds each frame, checks its markers and
// copies its buffer out (the peer). 100,000 small frames in one buffer, and one 64 MiB frame
// arriving in 64 KiB pieces. A parser that erased the front of its buffer per frame, or
// rescanned from the start per piece, would show ratios growing with the stream.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/bench_timing.h"
#include "net/frame.h"
#include "net/wire.h"

namespace {

TBytes ServerFrame(int32_t ref, std::size_t bufLength) {
  TBytes f(24 + bufLength + 4, 'x');
  std::memcpy(f.data(), "oo__", 4);
  SetUInt32BE(f.data() + 4, nw_ajax);
  SetUInt32BE(f.data() + 8, uint32_t(ref));
  SetUInt32BE(f.data() + 12, 0);
  SetUInt32BE(f.data() + 16, uint32_t(bufLength));
  SetUInt32BE(f.data() + 20, 0x4D360001);
  std::memcpy(f.data() + 24 + bufLength, "__OO", 4);
  return f;
}

// The peer: accumulates bytes, cuts complete frames off the front, hands out each buffer.
struct TSplitter {
  TBytes pending;
  std::size_t head = 0;
  int32_t ref = 0;
  TBytes buf;

  void Append(const uint8_t* data, std::size_t n) {
    if (head > 0 && pending.size() + n > pending.capacity()) {
      pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(head));
      head = 0;
    }
    pending.insert(pending.end(), data, data + n);
  }
  bool Next() {
    const uint8_t* d = pending.data() + head;
    std::size_t n = pending.size() - head;
    while (n >= 4 && std::memcmp(d, "oo__", 4) != 0) ++d, --n, ++head;
    if (n < 24) return false;
    std::size_t m = GetUInt32BE(d + 12), b = GetUInt32BE(d + 16);
    if (24 + m + b + 4 > n) {
      if (pending.capacity() - head < 24 + m + b + 4) {
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(head));
        head = 0;
        pending.reserve(24 + m + b + 4);
      }
      return false;
    }
    if (std::memcmp(d + 24 + m + b, "__OO", 4) != 0) return false;
    ref = int32_t(GetUInt32BE(d + 8));
    buf.assign(d + 24 + m, d + 24 + m + b);
    head += 24 + m + b + 4;
    if (head == pending.size()) pending.clear(), head = 0;
    return true;
  }
};

void BM_ParseSmallFrames(benchmark::State& state) {
  TBytes stream;
  for (int i = 0; i < 100000; ++i) {
    TBytes f = ServerFrame(i + 1, 40 + i % 50);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  TReceiveBuffer rb;
  TServerMessage m;
  auto ours = [&] {
    rb.Append(stream.data(), stream.size());
    int n = 0;
    while (parseServerFrame(rb, m)) ++n;
    benchmark::DoNotOptimize(n);
  };
  TSplitter splitter;
  auto peer = [&] {
    splitter.Append(stream.data(), stream.size());
    int n = 0;
    while (splitter.Next()) ++n;
    benchmark::DoNotOptimize(n);
  };
  TBytes copy(stream.size());
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
  state.counters["ratio_vs_splitter"] = MedianRatio(ours, peer, {.calls = 3, .pairs = 9});
  state.counters["ratio_vs_memcpy"] = MedianRatio(ours, [&] {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::ClobberMemory();
  }, {.calls = 3, .pairs = 9});
}

void BM_ParseOneBigFrameInPieces(benchmark::State& state) {
  const TBytes frame = ServerFrame(1, 64u << 20);
  constexpr std::size_t kPiece = 64 << 10;
  TReceiveBuffer rb;
  TServerMessage m;
  auto ours = [&] {
    int n = 0;
    for (std::size_t at = 0; at < frame.size(); at += kPiece) {
      rb.Append(frame.data() + at, std::min(kPiece, frame.size() - at));
      while (parseServerFrame(rb, m)) ++n;
    }
    benchmark::DoNotOptimize(n);
  };
  TSplitter splitter;
  auto peer = [&] {
    int n = 0;
    for (std::size_t at = 0; at < frame.size(); at += kPiece) {
      splitter.Append(frame.data() + at, std::min(kPiece, frame.size() - at));
      while (splitter.Next()) ++n;
    }
    benchmark::DoNotOptimize(n);
    TBytes().swap(splitter.buf);  // each frame's buffer is fresh memory, as the message's is
  };
  // Receiving 64 MiB needs 64 MiB of fresh memory: the floor copies into a fresh buffer too.
  auto floor = [&] {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size()]);
    for (std::size_t at = 0; at < frame.size(); at += kPiece)
      std::memcpy(copy.get() + at, frame.data() + at, std::min(kPiece, frame.size() - at));
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
  state.counters["ratio_vs_splitter"] = MedianRatio(ours, peer, {.pairs = 5});
  state.counters["ratio_vs_memcpy"] = MedianRatio(ours, floor, {.pairs = 5});
}

BENCHMARK(BM_ParseSmallFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOneBigFrameInPieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
