// TVekArray and TVekPool against std::vector and a mutex-guarded free list,
// from 1 and 8 threads. Compare the rows of one operation side by side.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "foundation/vek_pool.h"

namespace {
constexpr int kItems = 1000;

void VekArrayAddGet(benchmark::State& state) {
  for (auto _ : state) {
    TVekArray<int64_t> a;
    a.Initialize();
    for (int i = 0; i < kItems; ++i) a.Add(i);
    int64_t sum = 0;
    for (int i = 0; i < kItems; ++i) sum += a.GetItem(i);
    benchmark::DoNotOptimize(sum);
    a.Finalize();
  }
  state.SetItemsProcessed(state.iterations() * kItems * 2);
}

void VectorAddGet(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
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
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems * 2);
}

void VekArrayInsertDelete(benchmark::State& state) {
  TVekArray<int64_t> a;
  a.Initialize();
  for (int i = 0; i < kItems; ++i) a.Add(i);
  for (auto _ : state) {
    a.Insert(kItems / 2, 7);
    a.Delete(kItems / 2);
  }
  a.Finalize();
  state.SetItemsProcessed(state.iterations() * 2);
}

void VectorInsertDelete(benchmark::State& state) {
  std::mutex m;
  std::vector<int64_t> v(kItems);
  for (auto _ : state) {
    std::lock_guard<std::mutex> g(m);
    v.insert(v.begin() + kItems / 2, 7);
    v.erase(v.begin() + kItems / 2);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

struct TNode {
  int64_t payload[4];
};

TVekPool<TNode*>& sharedPool() {
  static TVekPool<TNode*>* pool = [] {
    auto* p = new TVekPool<TNode*>();
    p->Initialize(sl_small);
    p->SetCreateNewProc([] { return new TNode{}; });
    p->SetFreeItemProc([](TNode*& n) {
      delete n;
      n = nullptr;
    });
    return p;
  }();
  return *pool;
}

void VekPoolLendReturn(benchmark::State& state) {
  auto& pool = sharedPool();
  for (auto _ : state) {
    const int32_t slot = pool.getOneNullIndex();
    pool.returnOneIndex(slot);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

struct TFreeList {
  std::mutex m;
  std::vector<TNode*> free;
  std::vector<std::unique_ptr<TNode>> all;
  TNode* get() {
    std::lock_guard<std::mutex> g(m);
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

void MutexFreeListLendReturn(benchmark::State& state) {
  static TFreeList list;
  for (auto _ : state) list.put(list.get());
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
