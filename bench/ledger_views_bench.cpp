// Ledger pages, the home-page finance chart and the plug-in list against simple floors, each
// reported as a ratio:
// - a subledger of 100,000 rows: the first build (page of 20), a cached page, and the whole
//   ledger on one page (page size 100,000), against std::stable_sort of the same rows by id
//   plus one pass writing the list text;
// - getDashboardFinanceJson over six months of 5,000 vouchers each, against parsing the same
//   bodies alone with parseDocumentFenluRows;
// - buildPlusSoftListJson over 2,000 plug-ins, against the same array built with nlohmann
//   ordered_json and dump.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_text.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace {

// Fills an in-memory book with made-up rows and times three page builders of TCashDataViews on it,
// each beside a plain floor that does only the least work for a similar result. Every benchmark
// owns a TBench, puts its rows straight into the scene slots under their locks, and then hands a
// call to the views and the floor to MedianRatio. The resulting counter is the figure to read.
// Since TBench changes the process-wide sleep hook and log level, only one may live at a time.
constexpr uint16_t kYear = 2024;

// An engine with its views attached and no rows yet. The views are declared after the engine they
// refer to, so they are constructed after it and destroyed before it.
struct TBench {
  TCashData engine{false};
  TCashDataViews views{engine};
  TBench() {
    LogLevel = 1;
    engine.setViewHooks(&views);
    engine.FShopID = 1;
    engine.FYear = kYear;
    // The slots are set to the same book and year as the engine, 1 and 2024, which the benchmarks
    // also pass to the views. A benchmark that fills a further scene has to add it to this list.
    for (int32_t s : {cs_ac_code, cs_ac_subledger, cs_ac_document_type, cs_ac_document_main, cs_ac_code_type,
                      cs_ac_period_end_summary, cs_plus_soft}) {
      TCashSceneData& slot = *engine.sceneSlot(s);
      std::lock_guard lock(slot.FLock);
      slot.setBookYear(1, kYear);
    }
    // Each sleep of a waiting caller runs one worker tick on a thread of its own.
    SetSleepForTest([this](uint32_t) { std::thread([this] { engine.cashWorkerTick(); }).join(); });
  }
  // The sleep hook captures this object and the engine points at the views, so both links are cut
  // here, before the members are destroyed.
  ~TBench() {
    SetSleepForTest(nullptr);
    engine.setViewHooks(nullptr);
    LogLevel = 2;
  }
  // Takes no lock itself: the caller must already hold the scene's FLock. The id is also entered
  // in FDictID with the row's index, so a second row with the same id would take over the first
  // one's entry.
  TCashDataNode& add(int32_t scene, int32_t id) {
    TCashSceneData& slot = *engine.sceneSlot(scene);
    TCashDataNode& row = slot.appendRow(id);
    row.d.base.sn = uint64_t(id);
    slot.FDictID[id] = row.index;
    return row;
  }
};

// Writes three accounts, one voucher word and the shuffled ledger rows that refer to them. The
// accounts get ids 2, 3 and 4, a parent code and two codes that extend it.
void fillLedger(TBench& b, int rows) {
  {
    TCashSceneData& chart = *b.engine.sceneSlot(cs_ac_code);
    std::lock_guard lock(chart.FLock);
    const char* codes[] = {"1002", "100201", "100202"};
    for (int32_t i = 0; i < 3; ++i) {
      TCashDataNode& row = b.add(cs_ac_code, 2 + i);
      row.strValue.level_code = codes[i];
      row.strValue.fetch_client_ext[2] = "1";
    }
    TCashSceneData& words = *b.engine.sceneSlot(cs_ac_document_type);
    std::lock_guard wordLock(words.FLock);
    b.add(cs_ac_document_type, 1).strValue.fetch_client_ext[0] = "记";
  }
  std::vector<int32_t> ids(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) ids[size_t(i)] = i + 1;
  // The fixed seed stores the rows out of id order, so the sort has real work, and in the same
  // order on each run with the same library.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
  TCashSceneData& slot = *b.engine.sceneSlot(cs_ac_subledger);
  std::lock_guard lock(slot.FLock);
  for (int i = 0; i < rows; ++i) {
    const int32_t id = ids[size_t(i)];
    TCashDataNode& row = b.add(cs_ac_subledger, id);
    TExtValueArray& ext = row.strValue.fetch_client_ext;
    // Spreads the rows over account ids 2 to 4, the ones added to the chart above; id 7 goes to
    // account 3.
    ext[0] = std::to_string(2 + id % 3);
    // One amount field is always zero: id 14 gives "0" here and "14" in the next field, while id
    // 15 gives "15" and "0".
    ext[1] = std::to_string(id % 7 == 0 ? 0 : id % 1000);
    ext[2] = std::to_string(id % 7 == 0 ? id % 500 : 0);
    // Months rise with the id from 1 to 12, and id 1 alone gets month 0. With 100,000 rows, id
    // 8,333 gives 1 + 99996 / 100001 = 1, id 8,334 gives 2 and id 100,000 gives 12. Dividing by
    // rows + 1 keeps the last id from reaching 13.
    ext[3] = std::to_string(id == 1 ? 0 : 1 + (id * 12) / (rows + 1));
    // The day stays within 1 to 28, so it exists in every month.
    row.setData("memo:摘要" + std::to_string(id) + "|day:" + std::to_string(1 + id % 28) +
                "|document_type_id:1|document_no:" + std::to_string(id));
  }
  slot.FUpdateKey = 1;
}

// The floor: the copies sorted by id and one pass writing the list text.
std::string floorLedger(TCashSceneData& slot) {
  struct TCopy {
    int32_t id, index;
    std::string jie, dai, month;
  };
  std::vector<TCopy> copies;
  {
    // The lock covers only the copying; sorting and writing work on the copies.
    std::lock_guard lock(slot.FLock);
    copies.reserve(slot.FDataList.size());
    for (const TCashDataNode& row : slot.FDataList)
      copies.push_back({row.d.base.id, row.index, row.strValue.fetch_client_ext[1], row.strValue.fetch_client_ext[2],
                        row.strValue.fetch_client_ext[3]});
  }
  std::stable_sort(copies.begin(), copies.end(), [](const TCopy& a, const TCopy& b) { return a.id < b.id; });
  std::string text;
  for (const TCopy& c : copies) {
    if (!text.empty()) text += ';';
    // Row 15 becomes "15,<index>,15,0,0,1,6". The fifth and last fields are constants, so the
    // floor computes no balance.
    text += std::to_string(c.id) + "," + std::to_string(c.index) + "," + c.jie + "," + c.dai + ",0," + c.month + ",6";
  }
  return text;
}

// range(0): 0 first build, 1 cached page, 2 the whole ledger on one page.
void BM_SubledgerPage(benchmark::State& state) {
  TBench b;
  constexpr int kRows = 100000;
  fillLedger(b, kRows);
  TCashSceneData& slot = *b.engine.sceneSlot(cs_ac_subledger);
  const int mode = int(state.range(0));
  std::string pagestr, msg;
  b.views.getLayuiDataListBookLayuiData(2, 2, 1, kYear, 1, 20, 0, pagestr, msg);  // stored list and bodies warm
  auto ours = [&] {
    // Raising the update key before each call makes the stored list out of date, so every timed
    // call in this mode builds again, not just the first.
    if (mode == 0) {
      std::lock_guard lock(slot.FLock);
      ++slot.FUpdateKey;
    }
    // Page 2500 of 20 rows ends at row 50,000, the middle of the ledger, so the cached case does
    // not profit from lying at the start.
    const int32_t page = mode == 1 ? 2500 : 1;
    const int32_t limit = mode == 2 ? kRows : 20;
    // A refused call returns early and would look fast, so it marks the run as failed.
    if (!b.views.getLayuiDataListBookLayuiData(2, 2, 1, kYear, page, limit, 0, pagestr, msg))
      state.SkipWithError("ledger refused");
  };
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(ours, [&] { benchmark::DoNotOptimize(floorLedger(slot)); },
                        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["ledger_per_floor"] = ratio;
}
// One iteration is enough because MedianRatio repeats the pairs itself; the printed time covers
// all of them, floor included.
BENCHMARK(BM_SubledgerPage)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Encodes a voucher of two entries with the same amount, account 21 on side 1 and account 20 on
// side 2, so the sides balance.
std::string compactBody(int32_t id, uint8_t month, int64_t amount) {
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  doc.num[size_t(voucherNewAKeySlot("id"))] = id;
  doc.num[size_t(voucherNewAKeySlot("year"))] = kYear;
  doc.num[size_t(voucherNewAKeySlot("month"))] = month;
  const int32_t codes[] = {21, 20};
  for (int side = 1; side <= 2; ++side) {
    TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    e.num[17] = codes[side - 1];
    e.num[35] = 5000 + codes[side - 1];
    e.num[9] = amount;
    e.num[25] = side;
  }
  return EncodeVoucherNewA(doc, false);
}

void BM_DashboardFinance(benchmark::State& state) {
  TBench b;
  constexpr int kPerMonth = 5000;
  {
    // The type's id 5 is what both accounts below carry as text in their first extension field.
    TCashSceneData& types = *b.engine.sceneSlot(cs_ac_code_type);
    std::lock_guard lock(types.FLock);
    TCashDataNode& t = b.add(cs_ac_code_type, 5);
    t.strValue.fetch_text = "损益类";
    t.strValue.fetch_client_ext[0] = "5";
    TCashSceneData& chart = *b.engine.sceneSlot(cs_ac_code);
    std::lock_guard chartLock(chart.FLock);
    for (int32_t id : {20, 21}) {
      TCashDataNode& a = b.add(cs_ac_code, id);
      a.strValue.fetch_text = id == 20 ? "收入" : "成本";
      a.strValue.fetch_client_ext[0] = "5";
      a.strValue.fetch_client_ext[2] = id == 20 ? "2" : "1";
    }
  }
  std::vector<std::string> bodies;
  {
    TCashSceneData& docs = *b.engine.sceneSlot(cs_ac_document_main);
    std::lock_guard lock(docs.FLock);
    int32_t id = 1;
    // Ids run on across the months, 1 to 30,000, with month 7 holding 1 to 5,000. Amounts cycle
    // from 100 to 999.
    for (uint8_t month = 7; month <= 12; ++month)
      for (int i = 0; i < kPerMonth; ++i, ++id) {
        TCashDataNode& row = b.add(cs_ac_document_main, id);
        row.strValue.fetch_client_ext[0] = std::to_string(month);
        row.strValue.fetch_client_ext[3] = "4";
        row.setData(compactBody(id, month, 100 + i % 900));
        // Copied back from the row after setData, so the floor parses the text that the row holds.
        bodies.push_back(row.strValue.data_json);
      }
  }
  auto floor = [&] {
    std::vector<TDocQueryFenluRow> rows;
    for (size_t i = 0; i < bodies.size(); ++i) {
      // Clearing keeps the vector's capacity, so the floor does not allocate it anew for each
      // voucher. Bodies were stored in id order from 1, hence i + 1 as the id.
      rows.clear();
      b.views.parseDocumentFenluRows(bodies[i], int32_t(i + 1), rows);
      benchmark::DoNotOptimize(rows.data());
    }
  };
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio([&] { benchmark::DoNotOptimize(b.views.getDashboardFinanceJson(kYear, 12)); }, floor,
                        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["finance_per_parse"] = ratio;
}
BENCHMARK(BM_DashboardFinance)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlusSoftList(benchmark::State& state) {
  TBench b;
  constexpr int kPlugins = 2000;
  TCashSceneData& slot = *b.engine.sceneSlot(cs_plus_soft);
  {
    std::lock_guard lock(slot.FLock);
    for (int32_t id = 1; id <= kPlugins; ++id) {
      TCashDataNode& row = b.add(cs_plus_soft, id);
      // Names repeat after 1,500 plug-ins: ids 1 and 1501 are both "插件1", so a name does not
      // identify a row.
      row.strValue.fetch_text = "插件" + std::to_string(id % 1500);
      row.strValue.fetch_client_ext[2] = "plus/" + std::to_string(id) + ".html";
      b.views.parsePlusRowInfo(row.strValue.fetch_client_ext,
                               "style:" + std::to_string(id % 3) + "|sort:" + std::to_string(id) +
                                   "|plus_edition_group_id:" + std::to_string(id % 40) + "|is_current:" +
                                   std::to_string(id % 2) + "|ico:fa-" + std::to_string(id) + "|icosize:32|color:#333");
    }
  }
  auto floor = [&] {
    // Only id, name, icon and path come from the row; the other values are constants, so the floor
    // pays for building and dumping the array but not for converting numbers.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      const TExtValueArray& ext = row.strValue.fetch_client_ext;
      list.push_back({{"id", row.d.base.id}, {"name", row.strValue.fetch_text}, {"sort", 0}, {"status", 0},
                      {"style", 0}, {"ico", ext[4]}, {"icosize", 32}, {"color", "#333"}, {"overcolor", ""},
                      {"bgcolor", ""}, {"bgovercolor", ""}, {"file_path", ext[2]}, {"is_hot", 0},
                      {"plus_edition_group_id", 0}, {"is_current", 0}});
    }
    benchmark::DoNotOptimize(list.dump());
  };
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio([&] { benchmark::DoNotOptimize(b.views.buildPlusSoftListJson(0, 0)); }, floor,
                        {.calls = 5, .pairs = 7, .clock = TBenchClock::ThreadCpu});
  state.counters["list_per_json"] = ratio;
}
BENCHMARK(BM_PlusSoftList)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
