// The settings getters from 1 and 8 threads (UserValue, ShopValue, configValue) against one
// nlohmann ordered_json parse of the same user settings text (the floor). After the table,
// each getter's median time per call over the floor's at the same thread count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"

namespace {

// Builds the one text that both sides use: engine() stores it in the user's row and BM_JsonParse
// parses it. It has 16 keys, six named ones and ten page settings.
std::string settingsText() {
  nlohmann::ordered_json obj;
  obj["ID"] = 1000000001;
  obj["cur_year"] = "2024";
  obj["cur_month"] = "6";
  obj["lastviewdocumentkey"] = "812";
  obj["history"] = "home.html|9,voucher.html|7,ledger.html|4,report.html|2,code.html|1";
  obj["name"] = "张三";
  for (int i = 0; i < 10; ++i) obj["page_setting_" + std::to_string(i)] = "value " + std::to_string(i);
  return obj.dump();
}

// Built once, on first use; the static initialiser makes other threads wait until the rows are in.
// The engine is never deleted.
TCashData& engine() {
  static TCashData* e = [] {
    auto* engine = new TCashData(false);
    // User 9 and shop 7 must agree with the rows below: the "9_7" key of the actions row and the
    // shop-user row for book 7, which has id 107.
    g_user = 9;
    g_shop = 7;
    engine->FShopID = 7;
    auto row = [&](TCashSceneStyle scene, int32_t id, const TExtValueArray& ext) {
      TCashSceneData& slot = *engine->sceneSlot(scene);
      std::lock_guard lock(slot.FLock);
      TCashDataNode& r = slot.appendRow(id);
      r.d.base.sn = uint64_t(id);
      r.strValue.fetch_client_ext = ext;
      // Rows are appended straight to the slot, so the id index has to be filled here by hand.
      slot.FDictID[id] = r.index;
    };
    row(cs_user_actions, 1000000001, {"9_7", settingsText(), "", "", ""});
    for (int book = 1; book <= 20; ++book)
      row(cs_shop_user, 100 + book, {"9", std::to_string(book), "2021-03-01_2024_6", "1", ""});
    for (int i = 1; i <= 40; ++i) row(cs_config_data, i, {"key_" + std::to_string(i), std::to_string(i), "", "", ""});
    // The key BM_configValue reads, placed after 40 others. Its stored 2 differs from the "4"
    // passed in the call.
    row(cs_config_data, 41, {"decimal_digits_money", "2", "", "", ""});
    return engine;
  }();
  return *e;
}

// The engine is fetched before the loop, which keeps its construction out of the measured time.
void BM_UserValue(benchmark::State& state) {
  TCashData& e = engine();
  for (auto _ : state) benchmark::DoNotOptimize(e.UserValue("cur_year"));
}

void BM_ShopValue(benchmark::State& state) {
  TCashData& e = engine();
  for (auto _ : state) benchmark::DoNotOptimize(e.ShopValue("work_year"));
}

void BM_configValue(benchmark::State& state) {
  TCashData& e = engine();
  for (auto _ : state) benchmark::DoNotOptimize(e.configValue("decimal_digits_money", "4"));
}

void BM_JsonParse(benchmark::State& state) {
  const std::string text = settingsText();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
}

// Median time per call of every run by name and thread count.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps single runs without errors and leaves out aggregates, which would otherwise enter the
  // medians; the usual table is still printed.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        FTimes[r.run_name.function_name][r.threads].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  // Call it after the runs have finished. A getter is compared only with floor runs of the same
  // thread count, and without any floor runs nothing is printed.
  void PrintRatios(const std::string& floorName) const {
    auto floor = FTimes.find(floorName);
    if (floor == FTimes.end()) return;
    for (const auto& [name, byThreads] : FTimes) {
      if (name == floorName) continue;
      for (const auto& [threads, times] : byThreads) {
        auto f = floor->second.find(threads);
        if (f == floor->second.end()) continue;
        const double ours = Median(times), base = Median(f->second);
        std::printf("%s threads=%d  %.1f ns  %s %.1f ns  ratio %.2f\n", name.c_str(), threads, ours, floorName.c_str(),
                    base, base > 0 ? ours / base : 0);
      }
    }
  }

 private:
  std::map<std::string, std::map<int, std::vector<double>>> FTimes;
};

}  // namespace

BENCHMARK(BM_UserValue)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ShopValue)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_configValue)->Threads(1)->Threads(8)->UseRealTime();
// The floor needs the same thread counts as the getters, or PrintRatios skips their lines.
BENCHMARK(BM_JsonParse)->Threads(1)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("BM_JsonParse");
  benchmark::Shutdown();
  return 0;
}
