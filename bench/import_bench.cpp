// The workbook import against reference work on the same cells:
//  - loading a 200,000-row, 10-column voucher list written by openpyxl, recognising its
//    layout, preparing it as a list sheet and reading every cell's text, against openpyxl
//    reading every value of the same file in read-only mode in a child process
//    (ratio_vs_openpyxl; CPU time on both sides, so a busy machine counts on neither);
//  - the layout recognition and the cell-text pass against a plain pass of GetCellValue over
//    the same cells (ratio_vs_values: the floor);
//  - IsEmptyRow over 100,000 rows of a sheet with one stray cell at XFD1, against the same
//    sheet without it (ratio_vs_no_stray: near 1, the stray cell costs nothing per row).
// Needs a python3 with openpyxl for the first two; they report an error without one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_timing.h"
#include "import/excel_ac_parser.h"
#include "xlsx/sheet.h"

namespace {

constexpr int kListRows = 200000, kListCols = 10, kEmptyRows = 100000;

// The checkout: QH_SOURCE_DIR, else three folders above this program (build/<dir>/bench).
std::string SourceDir() {
  if (const char* dir = std::getenv("QH_SOURCE_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path().parent_path().string();
}

const std::string& Python() {
  static const std::string found = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
      if (std::system((std::string(candidate) + " -c 'import openpyxl' 2>/dev/null").c_str()) == 0) return std::string(candidate);
    return std::string();
  }();
  return found;
}

std::string Peer() { return SourceDir() + "/tests/xlsx/xlsx_peer.py"; }

// A folder of this run, removed at exit.
const std::string& Folder() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/qh-bench-import-XXXXXX";
    auto* d = new std::string(std::string(::mkdtemp(tmpl)) + "/");
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return d;
  }();
  return *dir;
}

// The CPU time (user and system) of a child command, in seconds.
double ChildCpuSeconds(const std::string& ACommand) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  if (std::system(ACommand.c_str()) != 0) return 0;
  getrusage(RUSAGE_CHILDREN, &after);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
}

// The list workbook, written once per run; empty without openpyxl.
const std::string& ListBook() {
  static const std::string path = [] {
    if (Python().empty()) return std::string();
    const std::string p = Folder() + "list.xlsx";
    const std::string command = Python() + " '" + Peer() + "' listbook '" + p + "' " + std::to_string(kListRows);
    return std::system(command.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

size_t CellTextPass(TExcelACParser& AParser) {
  size_t bytes = 0;
  const int32_t rows = AParser.SheetMaxRow();
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= kListCols; ++c) bytes += AParser.CellText(r, c).size();
  return bytes;
}

void ImportListBook(const std::string& APath) {
  TExcelACParser parser;
  parser.LoadExcel(APath);
  parser.SetActiveSheet(0);
  parser.DetectLayout();
  parser.PrepareListSheet();
  benchmark::DoNotOptimize(CellTextPass(parser));
}

void BM_ImportListBook(benchmark::State& state) {
  const std::string& path = ListBook();
  if (path.empty()) return state.SkipWithError("no python3 with openpyxl");
  for (auto _ : state) ImportListBook(path);
  state.SetItemsProcessed(state.iterations() * int64_t(kListRows + 1) * kListCols);
  const double ours = SecondsOf([&] { ImportListBook(path); }, 1, TBenchClock::ThreadCpu);
  const double peer = ChildCpuSeconds(Python() + " '" + Peer() + "' readall '" + path + "' >/dev/null");
  state.counters["ours_s"] = ours;
  state.counters["openpyxl_s"] = peer;
  if (peer > 0) state.counters["ratio_vs_openpyxl"] = ours / peer;
}

void BM_LayoutAndCellText(benchmark::State& state) {
  const std::string& path = ListBook();
  if (path.empty()) return state.SkipWithError("no python3 with openpyxl");
  TExcelACParser parser;
  parser.LoadExcel(path);
  parser.SetActiveSheet(0);
  const auto ours = [&] {
    parser.DetectLayout();
    benchmark::DoNotOptimize(CellTextPass(parser));
  };
  const VEKXlsx::TVEKXlsxSheet& sheet = parser.FXlsx.GetSheet(0);
  const auto floor = [&] {
    size_t bytes = 0;
    for (int32_t r = 1; r <= sheet.RowCount(); ++r)
      for (int32_t c = 1; c <= kListCols; ++c) bytes += sheet.GetCellValue(r, c).size();
    benchmark::DoNotOptimize(bytes);
  };
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * int64_t(kListRows + 1) * kListCols);
  state.counters["ratio_vs_values"] =
      SecondsOf(ours, 3, TBenchClock::ThreadCpu) / SecondsOf(floor, 3, TBenchClock::ThreadCpu);
}

// 100,000 rows, every other one holding ten cells, with or without one cell at XFD1.
void FillRows(TExcelACParser& AParser, bool AStray) {
  AParser.FXlsx.SetSheetCount(1);
  VEKXlsx::TVEKXlsxSheet& s = AParser.FXlsx.GetSheet(0);
  for (int32_t r = 1; r <= kEmptyRows; r += 2)
    for (int32_t c = 1; c <= kListCols; ++c) s.SetCellValue(r, c, "v" + std::to_string(c));
  if (AStray) s.SetCellValue(1, 16384, "x");
  AParser.SetActiveSheet(0);
}

void BM_EmptyRowsWithAStrayCell(benchmark::State& state) {
  TExcelACParser stray, plain;
  FillRows(stray, true);
  FillRows(plain, false);
  const auto pass = [](TExcelACParser& p) {
    int32_t empty = 0;
    for (int32_t r = 1; r <= kEmptyRows; ++r) empty += p.IsEmptyRow(r);
    benchmark::DoNotOptimize(empty);
  };
  for (auto _ : state) pass(stray);
  state.SetItemsProcessed(state.iterations() * kEmptyRows);
  state.counters["ratio_vs_no_stray"] = SecondsOf([&] { pass(stray); }, 5, TBenchClock::ThreadCpu) /
                                        SecondsOf([&] { pass(plain); }, 5, TBenchClock::ThreadCpu);
}

BENCHMARK(BM_ImportListBook)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LayoutAndCellText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptyRowsWithAStrayCell)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
