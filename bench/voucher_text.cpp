// "~1" voucher text against nlohmann ordered_json for the same voucher, and field reads by key
// against nlohmann reading the same members. Each benchmark reports both sides per call and
// ratio = ours / peer (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"

namespace {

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

// Times ours and the peer once per iteration, alternating which goes first; reports both
// per iteration and ratio = ours / peer over all iterations (below 1: ours is faster).
template <typename Ours, typename Peer>
void runPair(benchmark::State& state, const char* oursName, const char* peerName, Ours ours, Peer peer) {
  TAlternatingTimer timer;
  for (auto _ : state) timer.Run(ours, peer);
  ReportPerIteration(state, timer.OursSeconds, timer.PeerSeconds, std::string(oursName) + "_us",
                     std::string(peerName) + "_us", "ratio", 1e6);
}

void BM_Encode(benchmark::State& state) {
  TVoucherNewADoc doc = sampleVoucher(int(state.range(0)));
  nlohmann::ordered_json j = asJson(doc);
  runPair(
      state, "a1", "json", [&] { benchmark::DoNotOptimize(EncodeVoucherNewA(doc, false)); },
      [&] { benchmark::DoNotOptimize(j.dump()); });
  state.counters["a1_bytes"] = double(EncodeVoucherNewA(doc, false).size());
  state.counters["json_bytes"] = double(j.dump().size());
}

// The voucher of `lines` lines in both forms.
struct TSample {
  explicit TSample(int lines)
      : doc(sampleVoucher(lines)), text(EncodeVoucherNewA(doc, false)), json(asJson(doc).dump()) {}
  TVoucherNewADoc doc;
  std::string text, json;
};

// Into a fresh record each time: the record (or the JSON tree) is built and freed per decode.
void BM_decode_fresh(benchmark::State& state) {
  const TSample in(int(state.range(0)));
  runPair(
      state, "a1", "json",
      [&] {
        TVoucherNewADoc out;
        std::string dup;
        DecodeVoucherNewA(in.text, out, dup, false);
        benchmark::DoNotOptimize(out.entry.data());
      },
      [&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(in.json)); });
}

// Into one record kept across decodes; nlohmann has no reuse of a tree, so its side assigns
// each parse to one kept value.
void BM_decode_reused(benchmark::State& state) {
  const TSample in(int(state.range(0)));
  TVoucherNewADoc out;
  std::string dup;
  nlohmann::ordered_json j;
  runPair(
      state, "a1", "json",
      [&] {
        DecodeVoucherNewA(in.text, out, dup, false);
        benchmark::DoNotOptimize(out.entry.data());
      },
      [&] {
        j = nlohmann::ordered_json::parse(in.json);
        benchmark::DoNotOptimize(j);
      });
}

// Five header fields of one voucher as texts: five reads by key with the row readers against
// nlohmann parsing the JSON form and reading the same five members; and one decode followed
// by five slot reads against the same peer.
const char* const kFiveKeys[] = {"hb", "hd", "hu", "hf", "hp"};
const char* const kFiveNames[] = {"month", "document_no", "status", "time_write", "total_debit_side"};

void readJsonFive(const std::string& jsonText) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(jsonText);
  for (const char* name : kFiveNames) {
    const nlohmann::ordered_json& v = j[name];
    benchmark::DoNotOptimize(v.is_string() ? v.get<std::string>() : std::to_string(v.get<int64_t>()));
  }
}

void BM_FiveFields(benchmark::State& state) {
  const TSample in(int(state.range(0)));
  runPair(
      state, "by_key", "json",
      [&] {
        for (const char* k : kFiveKeys) benchmark::DoNotOptimize(rowFieldText(in.text, k, ""));
      },
      [&] { readJsonFive(in.json); });
}

void BM_FiveFieldsOneDecode(benchmark::State& state) {
  const TSample in(int(state.range(0)));
  runPair(
      state, "one_decode", "json",
      [&] {
        TVoucherNewADoc once;
        parseVoucherNewAText(in.text, once);
        for (const char* k : kFiveKeys) {
          bool isText = false, found = false;
          int64_t number = 0;
          std::string value;
          voucherNewAFieldByKey(once, k, isText, found, number, value);
          benchmark::DoNotOptimize(isText ? value : nonZeroIntText(number));
        }
      },
      [&] { readJsonFive(in.json); });
}

}  // namespace

BENCHMARK(BM_FiveFields)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_FiveFieldsOneDecode)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_Encode)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_decode_fresh)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_decode_reused)->Arg(2)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK_MAIN();
