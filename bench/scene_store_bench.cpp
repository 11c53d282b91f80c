// A scene saved and loaded through the cache's persistence layer (slot -> packed rows ->
// CashDiskSave; store -> scene image -> restored slot) beside the store alone saving and
// loading the same rows already packed (the floor), for 1,000, 10,000 and 100,000 rows of
// 200 bytes to 2 KB. Each benchmark times both sides and reports ours over the floor as
// "ratio", with the fsyncs per save.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_save.h"
#include "cache/scene_store.h"
#include "runtime/log.h"
#include "tests/cache/disk/disk_passthrough.h"

namespace {

// Counts the fsyncs of files and folders.
class TSyncCounter final : public TPassThroughOps {
 public:
  std::atomic<int64_t> syncs{0};
  void syncFolder(const std::string& path) override {
    ++syncs;
    TPassThroughOps::syncFolder(path);
  }

 protected:
  std::unique_ptr<TD05File> wrap(std::unique_ptr<TD05File> f, const std::string&) override {
    class TFile final : public TPassThroughFile {
     public:
      TFile(std::unique_ptr<TD05File> inner, std::atomic<int64_t>& n) : TPassThroughFile(std::move(inner)), n_(n) {}
      void flush() override {
        ++n_;
        TPassThroughFile::flush();
      }

     private:
      std::atomic<int64_t>& n_;
    };
    return std::make_unique<TFile>(std::move(f), syncs);
  }
};

// An engine over a fresh workspace whose cs_ac_model slot holds n rows, and the same rows
// packed for the store.
struct TScene {
  std::string dir;
  std::unique_ptr<TCashData> engine;
  std::vector<TCashDiskInRow> packed;

  explicit TScene(int n) {
    char tmpl[] = "/tmp/qh-scene-bench-XXXXXX";
    dir = std::string(::mkdtemp(tmpl)) + "/";
    setCacheFolderTexts(dir);
    CashDiskSetMachineSecretForTest(std::string("bench-machine"));
    engine = std::make_unique<TCashData>(false);
    std::filesystem::create_directories(cashStoreFolder());
    TCashSceneData& slot = *engine->sceneSlot(cs_ac_model);
    std::lock_guard lock(slot.FLock);
    for (int id = 1; id <= n; ++id) {
      TCashDataNode& row = slot.appendRow(id);
      row.d.base.sn = uint64_t(id) * 7;
      row.strValue.fetch_text = "科目 " + std::to_string(id);
      row.strValue.level_code = std::to_string(1000 + id % 97);
      row.strValue.fetch_client_ext[0] = std::to_string(id % 13);
      std::string data = "memo:收到货款 " + std::to_string(id) + "|amount:" + std::to_string(id * 7919 % 1000003) + "|";
      data.resize(200 + size_t(id * 131 % 1800), 'x');
      row.setData(data);
      TCashDiskInRow& in = packed.emplace_back();
      in.id = id;
      in.sn = row.d.base.sn;
      in.keep = in.writeBlob = true;
      packCashDataNode(row, in.node, in.plain);
    }
  }
  ~TScene() {
    engine.reset();
    setCacheFolderTexts("");
    CashDiskSetMachineSecretForTest(std::nullopt);
    std::filesystem::remove_all(dir);
  }
  std::string storePath() const { return cashStoreFolder() + "0_0_3.cdd"; }
  std::string floorPath() const { return cashStoreFolder() + "floor.cdd"; }
};

void report(benchmark::State& state, double ours, double floor, int64_t syncs, int64_t saves) {
  ReportPerIteration(state, ours, floor, "ours_ms", "floor_ms", "ratio", 1e3);
  if (saves > 0) state.counters["fsyncs_per_save"] = double(syncs) / double(saves);
}

void BM_SceneSave(benchmark::State& state) {
  LogLevel = 0;
  TScene scene(int(state.range(0)));
  TSyncCounter ops;
  D05SetFileOpsForTest(&ops);
  TCashSceneData& slot = *scene.engine->sceneSlot(cs_ac_model);
  double ours = 0, floor = 0;
  int64_t oursSyncs = 0, saves = 0;
  uint64_t key = 1;
  {
    // Both stores exist before timing starts (the folder's key is made by the first save).
    std::lock_guard lock(slot.FLock);
    cashDiskWriteCid(slot, scene.storePath(), 0, 0);
    CashDiskSave(scene.floorPath(), 0, 0, cs_ac_model, key, 288, scene.packed);
  }
  for (auto _ : state) {
    ++key;
    const int64_t before = ops.syncs.load();
    ours += SecondsOf([&] {
      std::lock_guard lock(slot.FLock);
      for (TCashDataNode& row : slot.FDataList) row.d.base.flag = cdf_ServerChanged;
      slot.FUpdateKey = key;
      if (!cashDiskWriteCid(slot, scene.storePath(), 0, 0).ok) state.SkipWithError("save failed");
    });
    oursSyncs += ops.syncs.load() - before;
    ++saves;
    floor += SecondsOf([&] {
      if (!CashDiskSave(scene.floorPath(), 0, 0, cs_ac_model, key, 288, scene.packed).ok)
        state.SkipWithError("floor save failed");
    });
  }
  D05SetFileOpsForTest(nullptr);
  report(state, ours, floor, oursSyncs, saves);
}

void BM_SceneLoad(benchmark::State& state) {
  LogLevel = 0;
  TScene scene(int(state.range(0)));
  {
    TCashSceneData& slot = *scene.engine->sceneSlot(cs_ac_model);
    std::lock_guard lock(slot.FLock);
    cashDiskWriteCid(slot, scene.storePath(), 0, 0);
  }
  double ours = 0, floor = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] { scene.engine->_LoadLocalCashData(cs_ac_model, cs_ac_model, false); });
    TCashDiskLoadResult rows;
    floor += SecondsOf([&] { rows = CashDiskLoadAll(scene.storePath(), 0, 0, cs_ac_model, 288); });
    if (!rows.ok || scene.engine->sceneSlot(cs_ac_model)->FDataList.size() != rows.rows.size())
      state.SkipWithError("load failed");
  }
  report(state, ours, floor, 0, 0);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SceneSave)->Apply(Sizes);
BENCHMARK(BM_SceneLoad)->Apply(Sizes);
BENCHMARK_MAIN();
