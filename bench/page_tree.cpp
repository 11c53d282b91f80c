// Element tree publication, pooled element refills and snapshot reads, each against the
// least a plain C++ structure would do, reported as "ratio" (ours / plain).
#include <benchmark/benchmark.h>

#include <atomic>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"

namespace {

struct TPageFixture {
  explicit TPageFixture(int elements) {
    g_cPool.init();
    g_domTree.init();
    int32_t parent = g_domTree.rootNodeIndexB();
    for (int i = 0; i < elements; ++i) {
      if (i % 20 == 0) parent = g_domTree.rootNodeIndexB();
      PTDom d = g_domTree.addChildNULLNode(parent);
      d->base.ID = "e" + std::to_string(i);
      d->base.LabelName = "div";
      d->addCurStyle("width", "10");
      d->addCurStyle("color", "red");
      d->addDomEvent("click", 0, "go()");
      g_domTree.updateDict(d->FTreeNodeIndex);
      if (i % 20 == 0) parent = d->FTreeNodeIndex;
    }
  }
  ~TPageFixture() {
    g_domTree.Finalize();
    g_cPool.Finalize();
  }
  // The plain side: every live record copied into a vector with an id index.
  double plainPublish(int rounds) {
    return SecondsFor(rounds, [] {
      std::vector<TDom> copy;
      std::unordered_map<std::string, size_t> index;
      std::vector<int32_t> stack = g_domTree.childIndexes(g_domTree.rootNodeIndexB());
      while (!stack.empty()) {
        PTDom d = g_domTree.domInTree(stack.back());
        stack.pop_back();
        copy.push_back(*d);
        index.emplace(d->base.ID, copy.size() - 1);
        for (int32_t c : g_domTree.childIndexes(d->FTreeNodeIndex)) stack.push_back(c);
      }
      benchmark::DoNotOptimize(index.size());
    });
  }
};

void BM_TakeSnapshot(benchmark::State& state) {
  TPageFixture page(int(state.range(0)));
  for (auto _ : state) g_domTree.TakeSnapshot();
  state.counters["ratio"] = SecondsFor(5, [] { g_domTree.TakeSnapshot(); }) / page.plainPublish(5);
}
BENCHMARK(BM_TakeSnapshot)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CopySnapshotDataToTree(benchmark::State& state) {
  TPageFixture page(int(state.range(0)));
  g_domTree.TakeSnapshot();
  for (auto _ : state) g_domTree.copySnapshotDataToTree();
  state.counters["ratio"] = SecondsFor(5, [] { g_domTree.copySnapshotDataToTree(); }) / page.plainPublish(5);
}
BENCHMARK(BM_CopySnapshotDataToTree)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RefillElementsThroughPools(benchmark::State& state) {
  g_cPool.init();
  std::vector<TDom> doms(5000);
  for (TDom& d : doms) d.Initialize();
  auto pooled = [&] {
    for (TDom& d : doms) {
      d.init();
      for (int k = 0; k < 10; ++k) d.addCurStyle("k", "v");
    }
  };
  auto plain = [] {
    std::vector<std::vector<TStyle*>> all(5000);
    for (auto& list : all)
      for (int k = 0; k < 10; ++k) list.push_back(new TStyle{"k", "v", 0, "", false});
    for (auto& list : all)
      for (TStyle* s : list) delete s;
  };
  for (auto _ : state) pooled();
  state.counters["ratio"] = SecondsFor(3, pooled) / SecondsFor(3, plain);
  for (TDom& d : doms) {
    d.init();
    d.Finalize();
  }
  g_cPool.Finalize();
}
BENCHMARK(BM_RefillElementsThroughPools)->Unit(benchmark::kMillisecond);

void BM_GetDomInSnapshotDuringPublication(benchmark::State& state) {
  TPageFixture page(2000);
  g_domTree.TakeSnapshot();
  std::unordered_map<std::string, TDom> plainMap;
  for (int i = 0; i < 2000; ++i) plainMap.emplace("e" + std::to_string(i), g_domTree.getDomInSnapshot("e0", false));
  std::shared_mutex plainLock;
  auto run = [](int threads, const std::function<void(int)>& read, const std::function<void()>& publish) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop) publish();
    });
    const double s = SecondsFor(1, [&] {
      std::vector<std::thread> readers;
      for (int t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
          for (int i = 0; i < 5000; ++i) read(i * 4 + t);
        });
      for (auto& r : readers) r.join();
    });
    stop = true;
    writer.join();
    return s;
  };
  auto ours = [](int i) { benchmark::DoNotOptimize(g_domTree.getDomInSnapshot("e" + std::to_string(i % 2000), false)); };
  auto plain = [&](int i) {
    std::shared_lock<std::shared_mutex> g(plainLock);
    benchmark::DoNotOptimize(TDom(plainMap.at("e" + std::to_string(i % 2000))));
  };
  auto plainPublish = [&] {
    std::unique_lock<std::shared_mutex> g(plainLock);
    plainMap["e0"].htmltext.push_back('x');
  };
  for (auto _ : state) run(4, ours, [] { g_domTree.TakeSnapshot(); });
  state.counters["ratio"] = run(4, ours, [] { g_domTree.TakeSnapshot(); }) / run(4, plain, plainPublish);
}
BENCHMARK(BM_GetDomInSnapshotDuringPublication)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
