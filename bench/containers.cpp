// TVekArray and TVekPool against std::vector and a mutex-guarded free list, from 1
// and 8 threads. Our rows carry "ratio": our time over the peer's on the same work,
// the median of several paired timings with the given number of threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "bench/bench_timing.h"
#include "foundation/vek_pool.h"

namespace {
constexpr int kItems = 1000;

// Each thread its own array: the cost of the lock per call, uncontended.
int64_t vekArrayAddGet() {
  TVekArray<int64_t> a;
  a.Initialize();
  for (int i = 0; i < kItems; ++i) a.Add(i);
  int64_t sum = 0;
  for (int i = 0; i < kItems; ++i) sum += a.GetItem(i);
  a.Finalize();
  return sum;
}

// Locks once per call rather than once per loop, to match an array that locks inside each Add and
// GetItem.
int64_t vectorAddGet() {
  std::mutex m;
  std::vector<int64_t> v;
  for (int i = 0; i < kItems; ++i) {
    std::lock_guard<std::mutex> g(m);
    v.push_back(i);
  }
  int64_t sum = 0;
  for (int i = 0; i < kItems; ++i) {
    std::lock_guard<std::mutex> g(m);
    sum += v[size_t(i)];
  }
  return sum;
}

struct TNode {
  int64_t payload[4];
};

// Shared by every thread: the cost of the lock under contention.
TVekPool<TNode*>& sharedPool() {
  // The static's initialiser runs once even when eight threads arrive together. The pool is never
  // deleted, so no thread can outlive it.
  static TVekPool<TNode*>* pool = [] {
    auto* p = new TVekPool<TNode*>();
    p->Initialize(sl_small);
    p->SetCreateNewProc([] { return new TNode{}; });
    // Takes the pointer by reference, so the pool's own copy becomes null after the delete.
    p->SetFreeItemProc([](TNode*& n) {
      delete n;
      n = nullptr;
    });
    return p;
  }();
  return *pool;
}

// The nodes belong to `all`; `free` holds borrowed pointers to those not lent out.
struct TFreeList {
  std::mutex m;
  std::vector<TNode*> free;
  std::vector<std::unique_ptr<TNode>> all;
  TNode* get() {
    std::lock_guard<std::mutex> g(m);
    // An empty list grows by 32 nodes under the lock: one is lent at once and 31 remain for later
    // calls.
    if (free.empty()) {
      for (int i = 0; i < 32; ++i) {
        all.push_back(std::make_unique<TNode>());
        free.push_back(all.back().get());
      }
    }
    TNode* n = free.back();
    free.pop_back();
    return n;
  }
  void put(TNode* n) {
    std::lock_guard<std::mutex> g(m);
    free.push_back(n);
  }
};
TFreeList& sharedFreeList() {
  static TFreeList* list = new TFreeList();
  return *list;
}

// Returns the index straight away, so each thread holds at most one item and the pool stops
// growing early in the run.
void poolLendReturn() {
  auto& pool = sharedPool();
  pool.returnOneIndex(pool.getOneNullIndex());
}
void freeListLendReturn() {
  auto& list = sharedFreeList();
  list.put(list.get());
}

// The ratio of `ours` over `peer`, each run `rounds` times on every one of `threads` threads.
template <class Ours, class Peer>
void reportRatio(benchmark::State& state, Ours ours, Peer peer, int rounds) {
  // Only thread 0 measures. Counters are summed over threads, so a ratio set by all eight would
  // come out about eight times too large.
  if (state.thread_index() != 0) return;
  const int threads = state.threads();
  auto timed = [threads, rounds](auto work) {
    return [=] {
      // CPU time of the one thread leaves out preemption. With several threads the time spent
      // waiting for the lock is part of the result, so that case goes to ThreadedSeconds.
      if (threads == 1) return SecondsOf(work, rounds, TBenchClock::ThreadCpu);
      return ThreadedSeconds(threads, [&](int) {
        for (int i = 0; i < rounds; ++i) work();
      });
    };
  };
  state.counters["ratio"] = MedianRatioOf(timed(ours), timed(peer));
}

void VekArrayAddGet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vekArrayAddGet());
  // One add and one get per item: 2,000 operations an iteration.
  state.SetItemsProcessed(state.iterations() * kItems * 2);
  reportRatio(state, [] { benchmark::DoNotOptimize(vekArrayAddGet()); },
              [] { benchmark::DoNotOptimize(vectorAddGet()); }, 200);
}

void VectorAddGet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vectorAddGet());
  state.SetItemsProcessed(state.iterations() * kItems * 2);
}

// Both containers hold 0 to 999. Each step inserts at index 500 and deletes the same index, so the
// length is back at 1,000 and every iteration shifts the same number of elements.
struct TMiddle {
  TVekArray<int64_t> a;
  std::mutex m;
  std::vector<int64_t> v;
  TMiddle() {
    a.Initialize();
    for (int i = 0; i < kItems; ++i) {
      a.Add(i);
      v.push_back(i);
    }
  }
  ~TMiddle() { a.Finalize(); }
  void ours() {
    a.Insert(kItems / 2, 7);
    a.Delete(kItems / 2);
  }
  void peer() {
    {
      std::lock_guard<std::mutex> g(m);
      v.insert(v.begin() + kItems / 2, 7);
    }
    // A second lock, because the array's Insert and Delete are two separate calls.
    std::lock_guard<std::mutex> g(m);
    v.erase(v.begin() + kItems / 2);
  }
};

void VekArrayInsertDelete(benchmark::State& state) {
  TMiddle pair;
  for (auto _ : state) pair.ours();
  state.SetItemsProcessed(state.iterations() * 2);
  // Timed apart from the loop above, which covers our side alone. Both sides work on the same
  // pair, left unchanged by every step.
  state.counters["ratio"] = MedianRatio([&] { pair.ours(); }, [&] { pair.peer(); },
                                        {.calls = 20000, .clock = TBenchClock::ThreadCpu});
}

void VectorInsertDelete(benchmark::State& state) {
  TMiddle pair;
  for (auto _ : state) pair.peer();
  state.SetItemsProcessed(state.iterations() * 2);
}

void VekPoolLendReturn(benchmark::State& state) {
  for (auto _ : state) poolLendReturn();
  state.SetItemsProcessed(state.iterations() * 2);
  // 200,000 rounds of two operations make 400,000 per thread, the same as 200 rounds of 2,000 in
  // VekArrayAddGet.
  reportRatio(state, poolLendReturn, freeListLendReturn, 200000);
}

void MutexFreeListLendReturn(benchmark::State& state) {
  for (auto _ : state) freeListLendReturn();
  state.SetItemsProcessed(state.iterations() * 2);
}
}  // namespace

BENCHMARK(VekArrayAddGet)->Threads(1)->Threads(8);
BENCHMARK(VectorAddGet)->Threads(1)->Threads(8);
BENCHMARK(VekArrayInsertDelete);
BENCHMARK(VectorInsertDelete);
BENCHMARK(VekPoolLendReturn)->Threads(1)->Threads(8);
BENCHMARK(MutexFreeListLendReturn)->Threads(1)->Threads(8);
BENCHMARK_MAIN();
