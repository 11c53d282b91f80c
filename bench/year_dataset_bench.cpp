// The import's year data set and voucher number analysis against reference work:
//  - BuildYearDataSetJson for one year of 50,000 vouchers with 200,000 entry lines, against
//    nlohmann ordered_json building and dumping the same members (ratio_vs_nlohmann);
//  - TDocumentCodeProcessor::ProcessAll over 100,000 raw entries, against a std::stable_sort
//    of the same (date, main number) keys (ratio_vs_sort: the floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "import/document_code_processor.h"
#include "import/excel_ac_parser.h"
#include "runtime/datetime.h"
#include "runtime/number_text.h"

namespace {

// The one-year set holds 50,000 x 4 = 200,000 entry lines; kRaw sizes only the number analysis.
constexpr int kVouchers = 50000, kLinesPer = 4, kRaw = 100000;

// Fills an empty book with the same data on each run, because the generator's seed is fixed. Lines
// are appended voucher by voucher, so those of one voucher lie side by side in b.Entries and the
// voucher needs only a start and a count to find them.
void FillYear(TExcelACParser& p) {
  std::mt19937 rng(73);
  TExcelACBook& b = p.FBook;
  b.UnitName = "青禾贸易/测试";
  for (int v = 0; v < kVouchers; ++v) {
    TExcelACVoucher x;
    x.Id = v + 1;
    x.Year = 2024;
    x.Month = uint8_t(1 + v % 12);
    // Days stop at 28 so that each month/day pair is a real date: v = 13 gives month 2, day 14.
    x.DocDate = EncodeDateTime(2024, x.Month, 1 + v % 28);
    x.Word = "记";
    x.Number = v + 1;
    x.NumberText = "记-" + std::to_string(v + 1);
    x.DebitSum = x.CreditSum = double(rng() % 10000000) / 100;
    x.Balanced = true;
    x.SheetName = "凭证";
    // A zero-based position in b.Entries, while the ids count from 1: voucher v = 2 starts at
    // position 8 and its lines get ids 9 to 12. This holds only if the list was empty at the
    // start.
    x.EntryFrom = v * kLinesPer;
    x.EntryCount = kLinesPer;
    b.Vouchers.Add(x);
    for (int k = 0; k < kLinesPer; ++k) {
      TExcelACEntry e;
      e.Id = v * kLinesPer + k + 1;
      e.AccountId = 1 + k;
      e.AccountCode = "1001";
      e.AccountName = "库存现金";
      e.Memo = "付办公费/报销";
      e.Debit = k % 2 ? 0 : double(rng() % 1000000) / 100;
      e.Credit = k % 2 ? double(rng() % 1000000) / 100 : 0;
      e.SrcRow = v * kLinesPer + k + 2;
      b.Entries.Add(e);
    }
  }
}

// Walks the vouchers and, through EntryFrom and EntryCount, each one's slice of the shared entry
// list. The date is a constant text, so this side spends no time on formatting dates.
std::string NlohmannYear(TExcelACParser& p) {
  nlohmann::ordered_json root;
  TExcelACBook& b = p.FBook;
  root["unitName"] = b.UnitName;
  root["year"] = 2024;
  root["accountCodeFormat"] = p.AccountCodeFormat();
  root["voucherNoMode"] = "byMonth";
  root["accounts"] = nlohmann::ordered_json::array();
  // ordered_json keeps an object's members in a vector, so adding another key to root after this
  // could leave the reference dangling; the array has to stay the last member added.
  auto& vouchers = root["vouchers"] = nlohmann::ordered_json::array();
  TExcelACVoucher v;
  TExcelACEntry e;
  for (int32_t i = 0; i < b.Vouchers.Count(); ++i) {
    if (!b.Vouchers.TryGetItem(i, v)) continue;
    nlohmann::ordered_json o;
    o["id"] = v.Id;
    o["word"] = v.Word;
    o["number"] = v.Number;
    o["numberText"] = v.NumberText;
    o["date"] = "2024-01-01";
    o["month"] = v.Month;
    o["attachCount"] = v.AttachCount;
    o["debitSum"] = v.DebitSum;
    o["creditSum"] = v.CreditSum;
    o["balanced"] = v.Balanced;
    o["sheetName"] = v.SheetName;
    auto& entries = o["entries"] = nlohmann::ordered_json::array();
    for (int32_t k = 0; k < v.EntryCount; ++k) {
      if (!b.Entries.TryGetItem(v.EntryFrom + k, e)) continue;
      nlohmann::ordered_json l;
      l["id"] = e.Id;
      l["accountId"] = e.AccountId;
      l["accountCode"] = e.AccountCode;
      l["accountName"] = e.AccountName;
      l["memo"] = e.Memo;
      l["debit"] = e.Debit;
      l["credit"] = e.Credit;
      l["srcRow"] = e.SrcRow;
      entries.push_back(std::move(l));
    }
    vouchers.push_back(std::move(o));
  }
  return root.dump();
}

void BM_YearDataSet(benchmark::State& state) {
  TExcelACParser p;
  FillYear(p);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] { benchmark::DoNotOptimize(p.BuildYearDataSetJson(2024)); });
    theirs += SecondsOf([&] { benchmark::DoNotOptimize(NlohmannYear(p)); });
  }
  ReportPerIteration(state, ours, theirs, "ours_ms", "nlohmann_ms", "ratio_vs_nlohmann", 1e3);
}
BENCHMARK(BM_YearDataSet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_NumberAnalysis(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<TRawVoucherInfo> raw;
  raw.reserve(kRaw);
  for (int i = 0; i < kRaw; ++i) {
    // Separate declarators fix the order of the two draws, month before day, which keeps the data
    // repeatable.
    const int month = 1 + int(rng() % 12), day = 1 + int(rng() % 28);
    raw.push_back({i + 1, "记-" + std::to_string(1 + rng() % 5000),
                   "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-" +
                       std::string(day < 10 ? "0" : "") + std::to_string(day),
                   i});
  }
  double ours = 0, floor = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] { benchmark::DoNotOptimize(TDocumentCodeProcessor::ProcessAll(raw)); });
    floor += SecondsOf([&] {
      std::vector<std::pair<std::string, int>> keys;
      keys.reserve(raw.size());
      // The offset skips the number's prefix, three UTF-8 bytes for the character and one for the
      // hyphen, so atoi starts at the digits. The zero-padded dates sort correctly as text:
      // "2024-03-07" comes before "2024-11-02".
      for (const TRawVoucherInfo& r : raw) keys.emplace_back(r.DateStr, std::atoi(r.OriginalCode.c_str() + 4));
      std::stable_sort(keys.begin(), keys.end());
      benchmark::DoNotOptimize(keys.data());
    });
  }
  // Both arguments are seconds summed over the iterations; 1e3 turns them into the milliseconds
  // the counter names promise.
  ReportPerIteration(state, ours, floor, "ours_ms", "sort_ms", "ratio_vs_sort", 1e3);
}
BENCHMARK(BM_NumberAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
