// Push into the console log against a mutex-guarded vector append of the same item.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/console/console_log.h"

namespace {
std::shared_ptr<TConsoleLogBuffer> gBuffer;
std::mutex gPeerLock;
std::vector<TConsoleLogItem> gPeer;

void BM_Push(benchmark::State& state) {
  if (state.thread_index() == 0) gBuffer = TConsoleLogBuffer::Create(true);
  for (auto _ : state) gBuffer->Push("a console line from a page script", 0, 0, 0, false);
  if (state.thread_index() == 0) gBuffer.reset();
}
BENCHMARK(BM_Push)->Threads(1)->Threads(8)->UseRealTime();

void BM_MutexVectorAppend(benchmark::State& state) {
  for (auto _ : state) {
    TConsoleLogItem item;
    item.Time = NowDateTime();
    item.Text = "a console line from a page script";
    std::lock_guard<std::mutex> g(gPeerLock);
    if (gPeer.size() >= TConsoleLogBuffer::kPendingLimit) gPeer.clear();
    gPeer.push_back(std::move(item));
  }
}
BENCHMARK(BM_MutexVectorAppend)->Threads(1)->Threads(8)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
