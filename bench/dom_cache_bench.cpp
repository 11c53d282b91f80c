// The bitmap pool: borrowing and giving back a 400 x 960 bitmap against making and
// dropping a QImage of that size, reported as "ratio" (pool / QImage).
#include <benchmark/benchmark.h>

#include <QImage>

#include "bench/bench_timing.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"

namespace {

void lendAndGiveBack() {
  std::unique_ptr<QImage> bmp = acquireCacheBmp(400, 960);
  benchmark::DoNotOptimize(bmp.get());
  releaseCacheBmp(bmp);
}

void makeAndDrop() {
  QImage bmp(400, 960, QImage::Format_ARGB32_Premultiplied);
  benchmark::DoNotOptimize(bmp.bits());
}

void BM_CacheBmpAcquireRelease(benchmark::State& state) {
  InitCanvasTextSafe();
  initHitRegions();
  initDomCache();  // seeds the pool with bitmaps large enough
  for (auto _ : state) lendAndGiveBack();
  state.counters["ratio"] = MedianRatio(lendAndGiveBack, makeAndDrop,
                                        {.calls = 20000, .clock = TBenchClock::ThreadCpu});
  freeDomCache();
  freeHitRegions();
  FinalizeCanvasTextSafe();
}
BENCHMARK(BM_CacheBmpAcquireRelease);

void BM_QImageMakeDrop(benchmark::State& state) {
  for (auto _ : state) makeAndDrop();
}
BENCHMARK(BM_QImageMakeDrop);

}  // namespace

BENCHMARK_MAIN();
