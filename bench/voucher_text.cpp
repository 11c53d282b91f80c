// "~1" voucher text against nlohmann ordered_json for the same voucher, and field reads by key
// against one decode followed by slot reads. Each benchmark reports both sides and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"

namespace {

using Clock = std::chrono::steady_clock;

TVoucherNewADoc sampleVoucher(int lines) {
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  doc.num[0] = 1733990400123;   // updated_at
  doc.num[7] = 1;               // status
  doc.num[8] = 81234;           // id
  doc.num[12] = 11;             // month
  doc.num[16] = 1;              // type
  doc.num[21] = 1007;           // person_write
  doc.num[24] = 2026;           // year
  doc.num[26] = 3;              // document_pzzid
  doc.num[27] = 118;            // document_no
  doc.txt[28] = "2026-11-30 17:42:05";
  int64_t total = 0;
  for (int j = 0; j < lines; ++j) {
    TVoucherNewAEntry& line = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    line.num[8] = 500000 + j;
    line.num[9] = 1234567 + j * 1000;
    line.num[17] = 1001 + j % 40;
    line.txt[6] = j % 2 ? "收到货款 发票号 00012345" : "支付办公用品费用";
    if (j % 2) line.num[25] = 2;
    else total += line.num[9];
    if (j % 3 == 0) line.aux.push_back({-2, 37 + j});
  }
  doc.num[29] = total;
  doc.num[30] = total;
  return doc;
}

nlohmann::ordered_json asJson(const TVoucherNewADoc& doc) {
  nlohmann::ordered_json j;
  const char* names[] = {"updated_at", "status", "id", "month", "type", "person_write", "year", "document_pzzid",
                         "document_no", "total_debit_side", "total_credit_side"};
  const int slots[] = {0, 7, 8, 12, 16, 21, 24, 26, 27, 29, 30};
  for (size_t i = 0; i < std::size(slots); ++i) j[names[i]] = doc.num[size_t(slots[i])];
  j["time_write"] = doc.txt[28];
  auto& lines = j["entry"] = nlohmann::ordered_json::array();
  for (const TVoucherNewAEntry& e : doc.entry) {
    nlohmann::ordered_json l;
    l["id"] = e.num[8];
    l["money"] = e.num[9];
    l["code_id"] = e.num[17];
    l["memo"] = e.txt[6];
    l["l_d"] = e.num[25];
    if (!e.aux.empty()) {
      auto& aux = l["aux"] = nlohmann::ordered_json::array();
      for (const TVoucherNewAAux& a : e.aux) aux.push_back({a.kind, a.item});
    }
    lines.push_back(std::move(l));
  }
  return j;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void report(benchmark::State& state, double compact, double json) {
  double n = double(state.iterations());
  state.counters["a1_us"] = compact / n * 1e6;
  state.counters["json_us"] = json / n * 1e6;
  state.counters["json_per_a1"] = compact > 0 ? json / compact : 0;
}

void BM_Encode(benchmark::State& state) {
  TVoucherNewADoc doc = sampleVoucher(int(state.range(0)));
  nlohmann::ordered_json j = asJson(doc);
  double compact = 0, json = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(EncodeVoucherNewA(doc, false));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(j.dump());
    auto t2 = Clock::now();
    compact += seconds(t1 - t0);
    json += seconds(t2 - t1);
  }
  state.counters["a1_bytes"] = double(EncodeVoucherNewA(doc, false).size());
  state.counters["json_bytes"] = double(j.dump().size());
  report(state, compact, json);
}

void BM_Decode(benchmark::State& state) {
  TVoucherNewADoc doc = sampleVoucher(int(state.range(0)));
  std::string text = EncodeVoucherNewA(doc, false);
  std::string jsonText = asJson(doc).dump();
  double compact = 0, json = 0;
  TVoucherNewADoc out;
  std::string dup;
  for (auto _ : state) {
    auto t0 = Clock::now();
    DecodeVoucherNewA(text, out, dup, false);
    benchmark::DoNotOptimize(out.entry.data());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(nlohmann::ordered_json::parse(jsonText));
    auto t2 = Clock::now();
    compact += seconds(t1 - t0);
    json += seconds(t2 - t1);
  }
  report(state, compact, json);
}

// Five header fields of one voucher: five reads by key (one decode each) against one decode
// followed by five slot reads.
void BM_FiveFields(benchmark::State& state) {
  std::string text = EncodeVoucherNewA(sampleVoucher(int(state.range(0))), false);
  const char* keys[] = {"hb", "hd", "hu", "hf", "hp"};
  double byKey = 0, once = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const char* k : keys) benchmark::DoNotOptimize(rowFieldText(text, k, ""));
    auto t1 = Clock::now();
    TVoucherNewADoc doc;
    parseVoucherNewAText(text, doc);
    for (const char* k : keys) {
      bool isText = false, found = false;
      int64_t number = 0;
      std::string value;
      voucherNewAFieldByKey(doc, k, isText, found, number, value);
      benchmark::DoNotOptimize(isText ? value : nonZeroIntText(number));
    }
    auto t2 = Clock::now();
    byKey += seconds(t1 - t0);
    once += seconds(t2 - t1);
  }
  double n = double(state.iterations());
  state.counters["by_key_us"] = byKey / n * 1e6;
  state.counters["one_decode_us"] = once / n * 1e6;
  state.counters["by_key_per_one_decode"] = once > 0 ? byKey / once : 0;
}

}  // namespace

BENCHMARK(BM_FiveFields)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_Encode)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_Decode)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK_MAIN();
