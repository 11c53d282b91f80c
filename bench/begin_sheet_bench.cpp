// The opening-sheet import of an existing book against reference work on the same data:
//  - ParseBeginSheetFile on a 3,000-row opening sheet of six account levels with auxiliary
//    rows under every leaf, matched against a 2,000-account snapshot, against openpyxl reading
//    every value of the same file in read-only mode in a child process (ratio_vs_openpyxl; CPU
//    time on both sides);
//  - BuildBeginIssueTreeJson of 5,000 issue items against a plain split of the same text at
//    "|" and "^" (ratio_vs_split: the floor).
// Needs a python3 with openpyxl for the first; it reports an error without one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/openpyxl_peer.h"
#include "import/begin_sheet.h"
#include "runtime/log.h"

namespace {

constexpr int kGroups = 333;  // nine rows each: six levels and three auxiliary rows
constexpr int kIssues = 5000;

using namespace openpyxl_peer;

std::vector<TBeginAccSnap>& Accounts() {
  static std::vector<TBeginAccSnap> accs;
  return accs;
}

// The sheet and the snapshot of its accounts, written once per run.
const std::string& OpeningBook() {
  static const std::string path = [] {
    if (Python().empty()) return std::string();
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    rows.push_back({"科目编码", "科目名称", "期初借方", "期初贷方"});
    int id = 1;
    for (int g = 0; g < kGroups; ++g) {
      std::string code = std::to_string(1001 + g), full;
      for (int level = 1; level <= 6; ++level) {
        if (level > 1) code += "01";
        const std::string name = "科目" + std::to_string(g) + "级" + std::to_string(level);
        full += (full.empty() ? "" : "-") + name;
        TBeginAccSnap s;
        s.Id = std::to_string(id++);
        s.Code = code;
        s.Title = name;
        s.FullPath = full;
        s.Child = level < 6 ? 1 : 0;
        s.Fx = 1;
        s.Customer = s.Aux = level == 6;
        Accounts().push_back(s);
        rows.push_back({code, std::string(size_t(2 * (level - 1)), ' ') + name, level == 6 ? "30" : "", ""});
      }
      for (int k = 1; k <= 3; ++k) rows.push_back({code + "_0" + std::to_string(k), "客户" + std::to_string(k), "10", ""});
    }
    // The balancing credit, so that the sheet is importable.
    TBeginAccSnap capital;
    capital.Id = std::to_string(id);
    capital.Code = "4001";
    capital.Title = capital.FullPath = "实收资本";
    capital.Fx = 2;
    Accounts().push_back(capital);
    rows.push_back({"4001", "实收资本", "", std::to_string(30 * kGroups)});
    nlohmann::ordered_json spec = nlohmann::ordered_json::array();
    spec.push_back({{"name", "期初"}, {"rows", rows}, {"merges", nlohmann::ordered_json::array()},
                    {"cells", nlohmann::ordered_json::object()}});
    const std::string p = Folder() + "begin.xlsx";
    std::ofstream(p + ".json") << spec.dump();
    const std::string command = Python() + " '" + Peer() + "' sheets '" + p + "' < '" + p + ".json' >/dev/null";
    return std::system(command.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

std::string ParseOnce(const std::string& APath) {
  std::string m, i, s;
  ParseBeginSheetFile(APath, "示例", 2024, 1, Accounts(), "|", m, i, s);
  benchmark::DoNotOptimize(m.size());
  return s;
}

void BM_ParseBeginSheetFile(benchmark::State& state) {
  const std::string& path = OpeningBook();
  if (path.empty()) return state.SkipWithError("no python3 with openpyxl");
  LogLevel = 1;  // the per-row log would time the log, not the parse
  for (auto _ : state) ParseOnce(path);
  state.SetItemsProcessed(state.iterations() * int64_t(kGroups) * 9);
  const double ours = SecondsOf([&] { ParseOnce(path); }, 1, TBenchClock::ThreadCpu);
  const double peer = ChildCpuSeconds(Python() + " '" + Peer() + "' readall '" + path + "' >/dev/null");
  state.counters["ours_s"] = ours;
  state.counters["openpyxl_s"] = peer;
  if (peer > 0) state.counters["ratio_vs_openpyxl"] = ours / peer;
  state.counters["status_ok"] = ParseOnce(path) == "ok";  // the whole sheet went through every stage
}
BENCHMARK(BM_ParseBeginSheetFile)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string IssueText() {
  static const std::string text = [] {
    std::string t;
    const char* kinds[] = {"at", "na", "nd", "mm", "nf", "ot"};
    for (int i = 0; i < kIssues; ++i) {
      if (i % 7 == 0)
        t += std::to_string(i) + "^上级科目" + std::to_string(i) + "已在分录中使用，不能新增下级|";
      else
        t += std::to_string(i) + "^" + kinds[i % 6] + "^科目" + std::to_string(i % 50) + "^" + std::to_string(i) +
             "^SC^【科目】科目下的辅助核算类型需要确定^" + (i % 2 ? "1" : "0") + "|";
    }
    return t;
  }();
  return text;
}

size_t PlainSplit(const std::string& AText) {
  size_t fields = 0;
  size_t start = 0;
  std::vector<std::string> parts;
  for (size_t i = 0; i <= AText.size(); ++i)
    if (i == AText.size() || AText[i] == '|' || AText[i] == '^') {
      parts.emplace_back(AText, start, i - start);
      start = i + 1;
      ++fields;
    }
  benchmark::DoNotOptimize(parts.data());
  return fields;
}

void BM_BuildBeginIssueTreeJson(benchmark::State& state) {
  const std::string text = IssueText();
  for (auto _ : state) benchmark::DoNotOptimize(BuildBeginIssueTreeJson(text).size());
  state.SetItemsProcessed(state.iterations() * kIssues);
  state.counters["ratio_vs_split"] =
      SecondsOf([&] { benchmark::DoNotOptimize(BuildBeginIssueTreeJson(text).size()); }, 20, TBenchClock::ThreadCpu) /
      SecondsOf([&] { benchmark::DoNotOptimize(PlainSplit(text)); }, 20, TBenchClock::ThreadCpu);
}
BENCHMARK(BM_BuildBeginIssueTreeJson);

}  // namespace

BENCHMARK_MAIN();
