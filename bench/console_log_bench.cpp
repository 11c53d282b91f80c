// Push into the console log against its peer: a mutex-guarded vector that a consumer thread
// takes whole, woken and pausing as our worker is (first item of a batch wakes it, 40 ms
// between batches), and emptied when it reaches the same limit. Both build the same item.
// The line at the end gives ours / peer per thread count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/console/console_log.h"
#include "bench/pair_ratio_reporter.h"

namespace {
const char* const kLine = "a console line from a page script";

class TPeerQueue {
 public:
  TPeerQueue() : FConsumer([this] { Consume(); }) {}
  ~TPeerQueue() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStop = true;
    }
    FWake.notify_one();
    FConsumer.join();
  }

  void Push(std::string_view text) {
    TConsoleLogItem item;
    item.Time = NowDateTime();
    item.Text.assign(text);
    bool wasEmpty;
    {
      std::lock_guard<std::mutex> g(FLock);
      wasEmpty = FItems.empty();
      if (FItems.size() >= TConsoleLogBuffer::kPendingLimit) FItems.clear();
      FItems.push_back(std::move(item));
    }
    if (wasEmpty) FWake.notify_one();
  }

 private:
  void Consume() {
    std::vector<TConsoleLogItem> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> g(FLock);
        FWake.wait_for(g, std::chrono::milliseconds(200), [&] { return FStop || !FItems.empty(); });
        if (FStop) return;
        taken.swap(FItems);
      }
      const bool any = !taken.empty();
      taken.clear();
      if (any) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::vector<TConsoleLogItem> FItems;
  bool FStop = false;
  std::thread FConsumer;
};

std::shared_ptr<TConsoleLogBuffer> gBuffer;
std::unique_ptr<TPeerQueue> gPeer;

void BM_Push(benchmark::State& state) {
  if (state.thread_index() == 0) gBuffer = TConsoleLogBuffer::Create(true);
  for (auto _ : state) gBuffer->Push(kLine, 0, 0, 0, false);
  if (state.thread_index() == 0) gBuffer.reset();
}
BENCHMARK(BM_Push)->Threads(1)->Threads(8)->UseRealTime();

void BM_PeerMutexVector(benchmark::State& state) {
  if (state.thread_index() == 0) gPeer = std::make_unique<TPeerQueue>();
  for (auto _ : state) gPeer->Push(kLine);
  if (state.thread_index() == 0) gPeer.reset();
}
BENCHMARK(BM_PeerMutexVector)->Threads(1)->Threads(8)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TPairRatioReporter reporter("BM_Push", "BM_PeerMutexVector");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Push", "mutex+vector");
  return 0;
}
