// The spreadsheet model's hot paths against their floors; each ratio is our time over the
// floor's (1.0 = as fast).
// - snapshot rebuild of a 10,000 x 20 sheet after one changed cell, against copying the
//   same cells into a reserved std::vector<TCell>;
// - writing (with sealing) and reading a 100,000-cell table file, against OpenSSL's
//   SHA-256 over the same image, which sealing and checking must each do at least once;
// - lending and handing back 100,000 cells through a table, against new and delete.
// Loading and lending also hand cells back to the pool, whose give-back is as fast as the
// foundation's TVekPool makes it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "bench/bench_timing.h"
#include "net/wire.h"
#include "sheet/model/cell_pool.h"
#include "sheet/model/sheet_table.h"
#include "sheet/model/table_file.h"

namespace {

struct TPoolScope {
  TPoolScope() { SetUpCellPool(); }
  ~TPoolScope() { TearDownCellPool(); }
};

void FillTable(TExcelTable& t, int32_t rows, int32_t cols) {
  t.initTable(1, rows, cols);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) t.setCellValue(r, c, "v" + std::to_string(r * cols + c));
}

double Sha256Seconds(const TBytes& image) {
  return SecondsOf(
      [&] {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(image.data() + kWqfHeaderSize, image.size() - kWqfHeaderSize, md, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(md);
      },
      5);
}

void BM_CreateSnapshot(benchmark::State& state) {
  TPoolScope pool;
  TExcelTable t;
  FillTable(t, 10000, 20);
  t.createSnapshot();
  t.createSnapshot();  // both snapshots hold their records
  int n = 0;
  auto ours = [&] {
    t.setCellValue(5000, 10, "changed" + std::to_string(++n));
    t.createSnapshot();
  };
  for (auto _ : state) ours();
  std::vector<TCell> floor;
  auto copyAll = [&] {
    floor.clear();
    floor.reserve(200000);
    for (const auto& row : t.FSheets[0].FGrid)
      for (int32_t slot : row) {
        PTCell cell = nullptr;
        if (slot >= 0 && CellPool().nodeByIndex(slot, cell)) floor.push_back(*cell);
      }
    benchmark::DoNotOptimize(floor.data());
  };
  copyAll();  // the floor's storage is reserved once, as the snapshot's is
  state.counters["ratio_vs_vector_copy"] = SecondsOf(ours, 3) / SecondsOf(copyAll, 3);
  state.SetItemsProcessed(state.iterations() * 200000);
  t.Finalize();
}

void BM_WriteSealedTableFile(benchmark::State& state) {
  TPoolScope pool;
  TExcelTable t;
  FillTable(t, 5000, 20);
  TMemoryStream ms;
  auto ours = [&] { t.writeWqfStream("bench.wqf", 0, ms); };
  for (auto _ : state) ours();
  state.counters["ratio_vs_sha256"] = SecondsOf(ours, 3) / Sha256Seconds(ms.Bytes());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ms.Size()));
  t.Finalize();
}

void BM_LoadTableFile(benchmark::State& state) {
  TPoolScope pool;
  TExcelTable t;
  FillTable(t, 5000, 20);
  TMemoryStream ms;
  t.writeWqfStream("bench.wqf", 0, ms);
  TExcelTable back;
  auto ours = [&] { benchmark::DoNotOptimize(back.loadFromStream(&ms)); };
  for (auto _ : state) ours();
  state.counters["ratio_vs_sha256"] = SecondsOf(ours, 3) / Sha256Seconds(ms.Bytes());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ms.Size()));
  back.Finalize();
  t.Finalize();
}

void BM_LendAndReturnCells(benchmark::State& state) {
  TPoolScope pool;
  TExcelTable t;
  auto ours = [&] {
    t.initTable(1, 5000, 20);
    for (int32_t r = 0; r < 5000; ++r)
      for (int32_t c = 0; c < 20; ++c) benchmark::DoNotOptimize(t.getCellInMain(r, c, true));
    t.deleteAllSheet();
  };
  for (auto _ : state) ours();
  std::vector<TCell*> cells(100000);
  auto newDelete = [&] {
    for (auto& p : cells) p = new TCell();
    benchmark::DoNotOptimize(cells.data());
    for (auto* p : cells) delete p;
  };
  state.counters["ratio_vs_new_delete"] = SecondsOf(ours, 3) / SecondsOf(newDelete, 3);
  state.SetItemsProcessed(state.iterations() * 100000);
  t.Finalize();
}

BENCHMARK(BM_CreateSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSealedTableFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTableFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LendAndReturnCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
