// The workbook import against reference work on the same cells:
//  - loading a 200,000-row, 10-column voucher list written by openpyxl, recognising its
//    layout, preparing it as a list sheet and reading every cell's text, against openpyxl
//    reading every value of the same file in read-only mode in a child process
//    (ratio_vs_openpyxl; CPU time on both sides, so a busy machine counts on neither);
//  - the layout recognition and the cell-text pass against a plain pass of GetCellValue over
//    the same cells (ratio_vs_values: the floor);
//  - IsEmptyRow over 100,000 rows of a sheet with one stray cell at XFD1, against the same
//    sheet without it (ratio_vs_no_stray: near 1, the stray cell costs nothing per row);
//  - ParseListSheet over the loaded 200,000-row list and over a 100,000-row one, each against
//    openpyxl reading the same file (ratio_vs_openpyxl), and the 200,000-row time over the
//    100,000-row time (ratio_vs_half: near 2 when the reader is linear);
//  - CheckAndRenumberVouchers on 50,000 vouchers with nine-digit numbers against std::sort of
//    the same numbers (ratio_vs_sort: the floor);
//  - resolving 5,000 distinct workbook names against a 400-account chart, cold and cached,
//    against as many std::unordered_map look-ups (ratio_vs_map: the floor);
//  - the account collection and the whole parse of a loaded 200,000-row list workbook with an
//    opening sheet, and of a 100,000-row one, each against openpyxl reading the same file
//    (ratio_vs_openpyxl; with_load_ratio_vs_openpyxl counts loading the workbook too), and the
//    200,000-row time over the 100,000-row time (ratio_vs_half: near 2 when linear);
//  - MarkBeginLeaves over 20,000 (and 10,000) opening rows of a six-level tree against one pass cleaning
//    every path with CleanBeginName (ratio_vs_clean: the floor; a walk over all pairs shows here).
// Needs a python3 with openpyxl for the first two; they report an error without one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <unordered_map>
#include <string>

#include "bench/bench_timing.h"
#include "bench/openpyxl_peer.h"
#include "import/excel_ac_parser.h"
#include "runtime/datetime.h"
#include "xlsx/sheet.h"

namespace {

constexpr int kListRows = 200000, kListCols = 10, kEmptyRows = 100000;
constexpr int kVouchers = 50000, kNames = 5000, kChartAccounts = 400;

using namespace openpyxl_peer;

// The list workbook, written once per run; empty without openpyxl.
std::string WriteListBook(int ARows) {
  if (Python().empty()) return std::string();
  const std::string p = Folder() + "list" + std::to_string(ARows) + ".xlsx";
  const std::string command = Python() + " '" + Peer() + "' listbook '" + p + "' " + std::to_string(ARows);
  return std::system(command.c_str()) == 0 ? p : std::string();
}

const std::string& ListBook() {
  static const std::string path = WriteListBook(kListRows);
  return path;
}

const std::string& HalfListBook() {
  static const std::string path = WriteListBook(kListRows / 2);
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

// The accounts of the generated list, so that every line resolves.
constexpr const char* kListChart =
    R"([{"id":1,"code":"1001","title":"库存现金"},{"id":2,"code":"1002","title":"银行存款"},)"
    R"({"id":3,"code":"1003","title":"应收账款"},{"id":4,"code":"1004","title":"管理费用"},)"
    R"({"id":5,"code":"1005","title":"主营业务收入"}])";

// CPU seconds of the list reader over a loaded workbook (a fresh parse each call).
double ParseListSeconds(TExcelACParser& AParser) {
  return SecondsOf(
      [&] {
        AParser.ResetParseState();
        AParser.SetActiveSheet(0);
        AParser.DetectLayout();
        AParser.PrepareListSheet();
        AParser.ParseListSheet();
        benchmark::DoNotOptimize(AParser.FBook.Entries.Count());
      },
      1, TBenchClock::ThreadCpu);
}

void BM_ParseListSheet(benchmark::State& state) {
  const std::string& path = ListBook();
  const std::string& half = HalfListBook();
  if (path.empty() || half.empty()) return state.SkipWithError("no python3 with openpyxl");
  TExcelACParser parser, halfParser;
  for (TExcelACParser* p : {&parser, &halfParser}) p->SetAccountTemplateJson(kListChart);
  parser.LoadExcel(path);
  halfParser.LoadExcel(half);
  double ours = 0;
  for (auto _ : state) ours = ParseListSeconds(parser);
  state.SetItemsProcessed(state.iterations() * int64_t(kListRows));
  const double halfOurs = ParseListSeconds(halfParser);
  const double peer = ChildCpuSeconds(Python() + " '" + Peer() + "' readall '" + path + "' >/dev/null");
  const double halfPeer = ChildCpuSeconds(Python() + " '" + Peer() + "' readall '" + half + "' >/dev/null");
  state.counters["ours_s"] = ours;
  state.counters["ours_half_s"] = halfOurs;
  if (peer > 0) state.counters["ratio_vs_openpyxl"] = ours / peer;
  if (halfPeer > 0) state.counters["half_ratio_vs_openpyxl"] = halfOurs / halfPeer;
  if (halfOurs > 0) state.counters["ratio_vs_half"] = ours / halfOurs;
}

// 50,000 vouchers of three words over twelve months with nine-digit numbers, finished.
void FillVouchers(TExcelACParser& AParser, const std::vector<int32_t>& ANumbers) {
  const char* words[] = {"记", "收", "付"};
  for (int k = 0; k < kVouchers; ++k) {
    TExcelACVoucher v;
    v.Id = k + 1;
    v.RowBegin = v.RowEnd = k + 2;
    v.Word = words[k % 3];
    v.Number = ANumbers[size_t(k)];
    v.Month = uint8_t(k * 12 / kVouchers + 1);
    v.Year = 2023;
    v.DocDate = EncodeDateTime(2023, v.Month, k % 28 + 1);
    AParser.FBook.Vouchers.Add(v);
    AParser.FinishVoucher(v, k);
  }
}

void BM_CheckAndRenumberVouchers(benchmark::State& state) {
  std::mt19937 rng(42);
  std::vector<int32_t> numbers(kVouchers);
  for (int32_t& n : numbers) n = std::uniform_int_distribution<int32_t>(100000000, 999999999)(rng);
  double ours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TExcelACParser parser;
    FillVouchers(parser, numbers);
    state.ResumeTiming();
    ours += SecondsOf([&] { parser.CheckAndRenumberVouchers(); }, 1, TBenchClock::ThreadCpu);
  }
  const double floor = SecondsOf(
      [&] {
        std::vector<int32_t> copy = numbers;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
      },
      5, TBenchClock::ThreadCpu);
  state.SetItemsProcessed(state.iterations() * kVouchers);
  state.counters["ratio_vs_sort"] = ours / double(state.iterations()) / floor;
}

// A 400-account chart: 40 level-1 accounts with nine children each.
std::string ChartJson() {
  std::string json = "[";
  int id = 1;
  for (int top = 0; top < kChartAccounts / 10; ++top) {
    const std::string code = std::to_string(1001 + top);
    json += (id > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"code":")" + code +
            R"(","title":"总账)" + std::to_string(top) + R"("})";
    ++id;
    for (int child = 1; child <= 9; ++child)
      json += R"(,{"id":)" + std::to_string(id++) + R"(,"code":")" + code + "0" + std::to_string(child) +
              R"(","title":"明细)" + std::to_string(top) + "_" + std::to_string(child) + R"("})";
  }
  return json + "]";
}

// Distinct names: the chart's 360 leaves, then names the chart does not know.
std::vector<std::string> WorkbookNames() {
  std::vector<std::string> names;
  for (int k = 0; k < kNames; ++k)
    names.push_back(k < 360 ? "明细" + std::to_string(k / 9) + "_" + std::to_string(k % 9 + 1) : "外来科目" + std::to_string(k));
  return names;
}

void BM_ResolveNames(benchmark::State& state) {
  TExcelACParser parser;
  parser.SetAccountTemplateJson(ChartJson());
  const std::vector<std::string> names = WorkbookNames();
  const auto pass = [&] {
    int32_t found = 0, i;
    for (const std::string& n : names) found += parser.ResolveLeafAccount(n, "", i);
    benchmark::DoNotOptimize(found);
  };
  double cold = 0;
  for (auto _ : state) {
    parser.FNameResolveCache.clear();
    cold += SecondsOf(pass, 1, TBenchClock::ThreadCpu);
  }
  cold /= double(state.iterations());
  const double cached = SecondsOf(pass, 3, TBenchClock::ThreadCpu);
  std::unordered_map<std::string, int32_t> map;
  for (size_t k = 0; k < names.size(); ++k) map.emplace(names[k], int32_t(k));
  const double floor = SecondsOf(
      [&] {
        int64_t sum = 0;
        for (const std::string& n : names) sum += map.find(n)->second;
        benchmark::DoNotOptimize(sum);
      },
      20, TBenchClock::ThreadCpu);
  state.SetItemsProcessed(state.iterations() * kNames);
  state.counters["cold_ratio_vs_map"] = cold / floor;
  state.counters["cached_ratio_vs_map"] = cached / floor;
}

// The list workbooks followed by a balanced opening sheet.
std::string WriteOpeningListBook(int ARows) {
  if (Python().empty()) return std::string();
  const std::string p = Folder() + "open" + std::to_string(ARows) + ".xlsx";
  const std::string command = Python() + " '" + Peer() + "' listbook '" + p + "' " + std::to_string(ARows) + " opening";
  return std::system(command.c_str()) == 0 ? p : std::string();
}

// CPU seconds of the collection and the parse over a loaded workbook.
double CollectAndParseSeconds(TExcelACParser& AParser) {
  return SecondsOf(
      [&] {
        AParser.CollectUnmatchedAccounts();
        AParser.Parse();
        benchmark::DoNotOptimize(AParser.FBook.Entries.Count());
      },
      1, TBenchClock::ThreadCpu);
}

void BM_CollectAndParseWithOpening(benchmark::State& state) {
  const std::string path = WriteOpeningListBook(kListRows);
  const std::string half = WriteOpeningListBook(kListRows / 2);
  if (path.empty() || half.empty()) return state.SkipWithError("no python3 with openpyxl");
  TExcelACParser parser, halfParser;
  for (TExcelACParser* p : {&parser, &halfParser}) p->SetAccountTemplateJson(kListChart);
  const double load = SecondsOf([&] { parser.LoadExcel(path); }, 1, TBenchClock::ThreadCpu);
  halfParser.LoadExcel(half);
  double ours = 0;
  for (auto _ : state) ours = CollectAndParseSeconds(parser);
  state.SetItemsProcessed(state.iterations() * int64_t(kListRows));
  const double halfOurs = CollectAndParseSeconds(halfParser);
  const double peer = ChildCpuSeconds(Python() + " '" + Peer() + "' readall '" + path + "' >/dev/null");
  const double halfPeer = ChildCpuSeconds(Python() + " '" + Peer() + "' readall '" + half + "' >/dev/null");
  state.counters["ours_s"] = ours;
  state.counters["load_s"] = load;
  state.counters["ours_half_s"] = halfOurs;
  state.counters["openpyxl_s"] = peer;
  state.counters["vouchers"] = double(parser.FBook.Vouchers.Count());
  state.counters["opening_balanced"] = parser.FBook.OpeningBalanced ? 1 : 0;
  if (peer > 0) {
    state.counters["ratio_vs_openpyxl"] = ours / peer;
    state.counters["with_load_ratio_vs_openpyxl"] = (ours + load) / peer;
  }
  if (halfPeer > 0) state.counters["half_ratio_vs_openpyxl"] = halfOurs / halfPeer;
  if (halfOurs > 0) state.counters["ratio_vs_half"] = ours / halfOurs;
}

// ARows account rows of a six-level tree, five children under each node, paths joined by "-".
void FillBeginTree(TExcelACParser& AParser, int32_t ARows) {
  constexpr int kLevels = 6, kFan = 5;
  const int32_t kRows = ARows;
  int32_t count = 0;
  std::function<void(const std::string&, int)> add = [&](const std::string& AParent, int ALevel) {
    for (int k = 0; k < kFan && count < kRows; ++k) {
      TExcelACBeginRow row;
      row.SheetName = "期初余额";
      row.Row = count + 2;
      row.LeafName = "科目" + std::to_string(ALevel) + "_" + std::to_string(count);
      row.Path = AParent.empty() ? row.LeafName : AParent + "-" + row.LeafName;
      row.ParentName = AParent;
      row.Level = ALevel;
      row.Debit[0] = 1;
      AParser.FBeginRows.Add(row);
      ++count;
      if (ALevel < kLevels) add(row.Path, ALevel + 1);
    }
  };
  while (count < kRows) add("", 1);
}

void BM_MarkBeginLeaves(benchmark::State& state) {
  TExcelACParser parser;
  FillBeginTree(parser, int32_t(state.range(0)));
  for (auto _ : state) parser.MarkBeginLeaves();
  state.SetItemsProcessed(state.iterations() * parser.FBeginRows.Count());
  const double ours = SecondsOf([&] { parser.MarkBeginLeaves(); }, 3, TBenchClock::ThreadCpu);
  const double floor = SecondsOf(
      [&] {
        size_t bytes = 0;
        TExcelACBeginRow row;
        for (int32_t i = 0; i < parser.FBeginRows.Count(); ++i)
          if (parser.FBeginRows.TryGetItem(i, row)) bytes += TExcelACParser::CleanBeginName(row.Path).size();
        benchmark::DoNotOptimize(bytes);
      },
      3, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_clean"] = ours / floor;
}

BENCHMARK(BM_ParseListSheet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CheckAndRenumberVouchers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResolveNames)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportListBook)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LayoutAndCellText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptyRowsWithAStrayCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectAndParseWithOpening)->Unit(benchmark::kMillisecond)->Iterations(1);
// 10,000 rows beside 20,000 show whether the time grows linearly.
BENCHMARK(BM_MarkBeginLeaves)->Unit(benchmark::kMillisecond)->Arg(20000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
