// Element tree publication, pooled element refills and snapshot reads, each against
// what a plain C++ structure does for the same job, reported as "ratio" (ours / plain,
// the median of paired timings). The plain page is a std::vector of small node records
// linked by index, with an id index; it knows nothing of our tree or of TDom.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "page/model/style_text.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace {

// ---- the plain page ----

struct TPlainElem {
  std::string id, label;
  std::vector<std::pair<std::string, std::string>> styles;
  std::string event;
};
struct TPlainNode {
  TPlainElem data;
  int32_t parent = -1, first = -1, last = -1, next = -1;
};
struct TPlainFlatNode {
  TPlainElem data;
  int32_t parent = -1, first = -1, next = -1;
};
struct TPlainSnapshot {
  std::vector<TPlainFlatNode> nodes;
  std::unordered_map<std::string, int32_t> byId;
};

struct TPlainPage {
  std::vector<TPlainNode> nodes;  // 0 is the root
  std::unordered_map<std::string, int32_t> byId;

  explicit TPlainPage(int elements) {
    nodes.push_back({TPlainElem{kRootDomID, "div", {}, {}}});
    byId.emplace(kRootDomID, 0);
    int32_t parent = 0;
    for (int i = 0; i < elements; ++i) {
      if (i % 20 == 0) parent = 0;
      const int32_t n = add(parent, TPlainElem{"e" + std::to_string(i), "div",
                                               {{"width", "10"}, {"color", "red"}}, "click|0|go()"});
      if (i % 20 == 0) parent = n;
    }
  }
  int32_t add(int32_t parent, TPlainElem data) {
    const int32_t n = int32_t(nodes.size());
    byId.emplace(data.id, n);
    nodes.push_back({std::move(data), parent});
    TPlainNode& p = nodes[size_t(parent)];
    if (p.last < 0)
      p.first = n;
    else
      nodes[size_t(p.last)].next = n;
    p.last = n;
    return n;
  }
  // A pre-order flat copy with links and an id index.
  void publish(TPlainSnapshot& out) const {
    out.nodes.clear();
    out.byId.clear();
    std::vector<std::pair<int32_t, int32_t>> stack{{0, -1}};  // (node, parent position)
    std::vector<int32_t> lastChild;
    while (!stack.empty()) {
      const auto [n, parent] = stack.back();
      stack.pop_back();
      const int32_t pos = int32_t(out.nodes.size());
      out.nodes.push_back({nodes[size_t(n)].data, parent});
      lastChild.push_back(-1);
      if (parent >= 0) {
        int32_t& last = lastChild[size_t(parent)];
        (last < 0 ? out.nodes[size_t(parent)].first : out.nodes[size_t(last)].next) = pos;
        last = pos;
      }
      out.byId.emplace(out.nodes.back().data.id, pos);
      std::vector<int32_t> kids;
      for (int32_t c = nodes[size_t(n)].first; c >= 0; c = nodes[size_t(c)].next) kids.push_back(c);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, pos);
    }
  }
  // Every flat node's data back into the live node of the same id.
  void copyBack(const TPlainSnapshot& from) {
    for (const TPlainFlatNode& f : from.nodes) {
      const auto it = byId.find(f.data.id);
      if (it != byId.end()) nodes[size_t(it->second)].data = f.data;
    }
  }
};

// ---- ours ----

struct TPageFixture {
  TPlainPage plain;
  explicit TPageFixture(int elements) : plain(elements) {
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
};

void BM_TakeSnapshot(benchmark::State& state) {
  TPageFixture page(int(state.range(0)));
  for (auto _ : state) g_domTree.TakeSnapshot();
  TPlainSnapshot snap;
  state.counters["ratio"] = MedianRatio([] { g_domTree.TakeSnapshot(); }, [&] { page.plain.publish(snap); },
                                        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_TakeSnapshot)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CopySnapshotDataToTree(benchmark::State& state) {
  TPageFixture page(int(state.range(0)));
  g_domTree.TakeSnapshot();
  TPlainSnapshot snap;
  page.plain.publish(snap);
  for (auto _ : state) g_domTree.copySnapshotDataToTree();
  state.counters["ratio"] =
      MedianRatio([] { g_domTree.copySnapshotDataToTree(); }, [&] { page.plain.copyBack(snap); },
                  {.pairs = 5, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_CopySnapshotDataToTree)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// 5,000 elements each give back their 10 style entries and take 10 new ones: through
// the style pool against new/delete with a vector of pointers per element.
void BM_RefillElementsThroughPools(benchmark::State& state) {
  constexpr int kElements = 5000, kStyles = 10;
  g_cPool.init();
  std::vector<TDom> doms(kElements);
  for (TDom& d : doms) d.Initialize();
  auto pooled = [&] {
    for (TDom& d : doms) {
      d.clearCurStyle();
      for (int k = 0; k < kStyles; ++k) d.addCurStyle("k", "v");
    }
  };
  std::vector<std::vector<TStyle*>> lists(kElements);
  auto plain = [&] {
    for (auto& list : lists) {
      for (TStyle* s : list) delete s;
      list.clear();
      for (int k = 0; k < kStyles; ++k) {
        TStyle s;
        s.key = asciiLowerCase(TrimBlanks("k"));
        s.code_value = "v";
        list.push_back(new TStyle(s));
      }
    }
  };
  pooled();
  plain();
  for (auto _ : state) pooled();
  state.counters["ratio"] = MedianRatio(pooled, plain, {.clock = TBenchClock::ThreadCpu});
  for (auto& list : lists)
    for (TStyle* s : list) delete s;
  for (TDom& d : doms) {
    d.init();
    d.Finalize();
  }
  g_cPool.Finalize();
}
BENCHMARK(BM_RefillElementsThroughPools)->Unit(benchmark::kMillisecond);

// Four readers fetch elements by id while a writer publishes the page again and again.
// The writer does the same on both sides: a full flat copy, installed under the lock.
void BM_GetDomInSnapshotDuringPublication(benchmark::State& state) {
  constexpr int kElements = 2000, kReaders = 4, kReads = 5000;
  TPageFixture page(kElements);
  g_domTree.TakeSnapshot();
  std::shared_mutex plainLock;
  auto published = std::make_shared<TPlainSnapshot>();
  page.plain.publish(*published);
  auto run = [](const std::function<void(int)>& read, const std::function<void()>& publish) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop) publish();
    });
    const double s = ThreadedSeconds(kReaders, [&](int t) {
      for (int i = 0; i < kReads; ++i) read(i * kReaders + t);
    });
    stop = true;
    writer.join();
    return s;
  };
  auto ours = [](int i) {
    benchmark::DoNotOptimize(g_domTree.getDomInSnapshot("e" + std::to_string(i % kElements), false));
  };
  auto oursPublish = [] { g_domTree.TakeSnapshot(); };
  auto plain = [&](int i) {
    const std::string id = "e" + std::to_string(i % kElements);
    std::shared_lock<std::shared_mutex> g(plainLock);
    const auto it = published->byId.find(id);
    if (it != published->byId.end()) benchmark::DoNotOptimize(TPlainElem(published->nodes[size_t(it->second)].data));
  };
  auto plainPublish = [&] {
    auto fresh = std::make_shared<TPlainSnapshot>();
    page.plain.publish(*fresh);
    std::unique_lock<std::shared_mutex> g(plainLock);
    published.swap(fresh);
  };
  for (auto _ : state) run(ours, oursPublish);
  state.counters["ratio"] = MedianRatioOf([&] { return run(ours, oursPublish); }, [&] { return run(plain, plainPublish); }, 5);
}
BENCHMARK(BM_GetDomInSnapshotDuringPublication)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
