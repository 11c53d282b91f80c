// The pooled tree on 100,000 nodes against a plain equivalent: a std::vector of
// nodes with std::vector children and a std::unordered_map from key to node,
// guarded by one std::mutex. Each benchmark reports ratio_vs_std: its time over the
// plain equivalent's on the same work (1.0 = as fast), the median of paired timings.
#include <benchmark/benchmark.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "foundation/vek_tree.h"

namespace {
constexpr int kNodes = 100000;
constexpr int kFanOut = 8;

struct TElem {
  int32_t id = 0;
  std::string name;
};
using TTree = TVekTreeLink<TElem*, TElem>;

// Built once and shared, so both trees hold the same keys and the look-ups search for exactly
// those.
const std::vector<std::string>& names() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kNodes; ++i) out.push_back("el" + std::to_string(i));
    return out;
  }();
  return v;
}
// Numbers the nodes level by level: 1 to 8 hang under 0, and 9 to 16 under 1, since (9 - 1) / 8
// and (16 - 1) / 8 both give 1. A parent's number is smaller than its child's, so both builders
// can add nodes in counting order.
int32_t parentOf(int i) { return i == 0 ? -1 : (i - 1) / kFanOut; }

// Sets up the callbacks and the snapshot entry first, then the tree and its key, and only then
// adds nodes. The tree's elements are pointers, so making, freeing and copying them is left to the
// callbacks.
struct TOurs {
  TTree tree;
  uint64_t handle = 0;
  uint64_t snap = 0;
  TOurs() {
    tree.Initialize();
    tree.SetCreateNewProc([] { return new TElem{}; });
    tree.SetFreeItemProc([](TElem*& p) {
      delete p;
      p = nullptr;
    });
    // Copies the contents, not the pointer: the element passed to addChildNode below is a local
    // that dies at the end of each loop turn.
    tree.SetAssignItemProc([](TElem*& d, TElem* const& s) { *d = *s; });
    // Snapshot records hold the element by value, so they do not point into the live tree's
    // elements.
    tree.SetTreeToSnapshotPro([](TElem* const& p) { return *p; });
    tree.AddSnapshotStrKeyProc([](const TElem& d) { return d.name; });
    snap = tree.createSnapshotEnter(true);
    handle = tree.createTree();
    tree.AddStrKeyProc([](TElem* const& p) { return p->name; }, handle);
    // Slots are handed out from the top of each block: keep the slot of every element.
    std::vector<int32_t> slot(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      TElem e{i, names()[size_t(i)]};
      slot[size_t(i)] = tree.addChildNode(i == 0 ? -1 : slot[size_t(parentOf(i))], &e, handle);
    }
  }
  ~TOurs() { tree.Finalize(); }
};

struct TPlain {
  struct TNode {
    TElem data;
    int32_t parent = -1;
    std::vector<int32_t> children;
  };
  // A snapshot node whose links are positions in flat: first is the first child, next the
  // following sibling, and -1 means none.
  struct TFlat {
    TElem data;
    int32_t parent = -1, first = -1, next = -1;
  };
  std::mutex lock;
  std::vector<TNode> nodes;
  std::unordered_map<std::string, int32_t> byName;
  std::vector<TFlat> flat;
  std::unordered_map<std::string, int32_t> flatByName;
  // Takes the lock once per node, not once for the whole build, as separate locked insertions
  // would.
  TPlain() {
    for (int i = 0; i < kNodes; ++i) {
      std::lock_guard<std::mutex> g(lock);
      nodes.push_back({TElem{i, names()[size_t(i)]}, parentOf(i), {}});
      if (i > 0) nodes[size_t(parentOf(i))].children.push_back(i);
      byName[names()[size_t(i)]] = i;
    }
  }
  // Copies the tree depth first with an explicit stack. Each entry pairs a node's number with its
  // parent's position in flat, because the two numberings differ.
  void snapshot() {
    std::lock_guard<std::mutex> g(lock);
    flat.clear();
    flatByName.clear();
    std::vector<std::pair<int32_t, int32_t>> stack{{0, -1}};
    // Runs parallel to flat: for each position, where its latest child was placed, or -1 before
    // the first.
    std::vector<int32_t> lastChild;
    while (!stack.empty()) {
      const auto [n, parent] = stack.back();
      stack.pop_back();
      const int32_t pos = int32_t(flat.size());
      flat.push_back({nodes[size_t(n)].data, parent, -1, -1});
      lastChild.push_back(-1);
      if (parent >= 0) {
        // The first child is linked from its parent, later ones from the sibling before. Node 1
        // lands at position 1, so flat[0].first = 1; node 2 comes after node 1's whole subtree,
        // and flat[1].next receives that position.
        if (lastChild[size_t(parent)] < 0)
          flat[size_t(parent)].first = pos;
        else
          flat[size_t(lastChild[size_t(parent)])].next = pos;
        lastChild[size_t(parent)] = pos;
      }
      flatByName[flat.back().data.name] = pos;
      const auto& kids = nodes[size_t(n)].children;
      // Pushed in reverse so that the first child is popped first and siblings keep their order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, pos);
    }
  }
};

void runPair(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& plain) {
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * kNodes);
  // Thread CPU time leaves out periods when the thread is not running, so other load on the
  // machine disturbs the ratio less.
  state.counters["ratio_vs_std"] = MedianRatio(ours, plain, {.clock = TBenchClock::ThreadCpu});
}

void BM_TreeBuild100k(benchmark::State& state) {
  // Each call also destroys what it built, so the timing covers tearing down as well as building.
  runPair(state, [] { TOurs o; }, [] { TPlain p; });
}

void BM_TreeKeyLookUp100k(benchmark::State& state) {
  // Static, so the trees are built once even if the library calls this function several times, and
  // the lambdas can use them without a capture.
  static TOurs ours;
  static TPlain plain;
  runPair(
      state,
      [] {
        int32_t at = -1;
        for (const auto& n : names()) benchmark::DoNotOptimize(ours.tree.findByStrKey(0, n, at, ours.handle));
      },
      [] {
        for (const auto& n : names()) {
          // Locked for each look-up, not around the loop, so the plain side pays for its mutex
          // 100,000 times per pass.
          std::lock_guard<std::mutex> g(plain.lock);
          benchmark::DoNotOptimize(plain.byName.find(n));
        }
      });
}

void BM_TreeTakeSnapshot100k(benchmark::State& state) {
  static TOurs ours;
  static TPlain plain;
  // Every call refills the same snapshot on both sides; the plain one clears its containers and
  // fills them again.
  runPair(state, [] { ours.tree.TakeSnapshot(ours.handle, ours.snap); }, [] { plain.snapshot(); });
}
}  // namespace

BENCHMARK(BM_TreeBuild100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeKeyLookUp100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeTakeSnapshot100k)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
