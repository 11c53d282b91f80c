// The import's page texts against reference work on the same data. Ratios: ours over the peer.
//  - asSubmitBookJson for 50,000 vouchers with 200,000 lines, against nlohmann ordered_json
//    building and dumping the same vouchers and lines (ratio_vs_json);
//  - asInfoTreeJson(1) with 100,000 messages, against one pass concatenating the same message
//    texts through JsonEscapeText (ratio_vs_escape: the floor).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/bench_timing.h"
#include "import/excel_ac_parser.h"
#include "runtime/datetime.h"
#include "runtime/log.h"

namespace {

// Both benchmarks fill a parser's FBook directly, without reading a workbook, and then time how it
// is turned into text. Each loop iteration runs our side and the reference one after the other and
// adds up their seconds separately, so the time Google Benchmark prints covers both and the
// comparison is in the counters. Vouchers and lines sit in two flat lists: a voucher finds its
// lines by a start index and a count, which the filling code and the JSON reference must read
// alike.
constexpr int kVouchers = 50000, kLinesPer = 4, kMessages = 100000;

// The ids run from 1 to 6 without a gap, because FillVouchers computes AccountId straight from
// that range.
const char* const kChart = R"({"accounts":[
{"id":1,"code":"1001","title":"库存现金"},{"id":2,"code":"1002","title":"银行存款"},
{"id":3,"code":"1122","title":"应收账款"},{"id":4,"code":"2202","title":"应付账款"},
{"id":5,"code":"5001","title":"主营业务收入"},{"id":6,"code":"5602","title":"管理费用"}]})";

void FillVouchers(TExcelACParser& AParser) {
  AParser.SetAccountTemplateJson(kChart);
  AParser.FBook.UnitName = "甲公司";
  AParser.setAcModelID(3);
  AParser.FBeginYear = 2024;
  AParser.FBeginMonth = 1;
  AParser.FBook.VoucherWords.Add({"记", 1});
  for (int v = 0; v < kVouchers; ++v) {
    TExcelACVoucher x;
    x.Id = v + 1;
    x.Word = "记";
    // Numbers run from 1 to 1000 and start again, so voucher 1000 has number 1 like voucher 0.
    x.Number = v % 1000 + 1;
    // Spreads the vouchers evenly in ascending months: v = 4166 gives 49992 / 50000 = 0, January,
    // and v = 4167 gives 1, February. The last one lands in December.
    x.Month = uint8_t(1 + v * 12 / kVouchers);
    x.Year = 2024;
    // Days stay within 1 to 28, so the date exists in every month.
    x.DocDate = EncodeDateTime(2024, x.Month, 1 + v % 28);
    // Taken before the lines are added, so it is the index of this voucher's first line: 0, 4, 8
    // and so on.
    x.EntryFrom = AParser.FBook.Entries.Count();
    x.EntryCount = kLinesPer;
    const double amount = 100.25 + v % 997;
    for (int l = 0; l < kLinesPer; ++l) {
      TExcelACEntry e;
      e.AccountId = 1 + (v + l) % 6;
      e.Memo = l % 2 ? "收到货款" : "支付办公费用";
      (l < kLinesPer / 2 ? e.Debit : e.Credit) = amount;
      AParser.FBook.Entries.Add(e);
    }
    AParser.FBook.Vouchers.Add(x);
  }
}

// The same vouchers and lines as one ordered_json document.
std::string AsOrderedJson(TExcelACParser& AParser) {
  nlohmann::ordered_json doc;
  doc["unit"] = AParser.FBook.UnitName;
  doc["template"] = 3;
  // list refers into doc, and ordered_json keeps its members in a vector, so adding another key to
  // doc after this could leave the reference dangling. The same holds for lines and item below.
  nlohmann::ordered_json& list = doc["vouchers"] = nlohmann::ordered_json::array();
  TExcelACVoucher v;
  TExcelACEntry e;
  for (int32_t i = 0; i < AParser.FBook.Vouchers.Count(); ++i) {
    if (!AParser.FBook.Vouchers.TryGetItem(i, v)) continue;
    const TDateTimeParts t = DecodeDateTime(v.DocDate);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
    nlohmann::ordered_json item;
    item["id"] = v.Id;
    item["no"] = v.Number;
    item["date"] = date;
    nlohmann::ordered_json& lines = item["lines"] = nlohmann::ordered_json::array();
    for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k) {
      if (!AParser.FBook.Entries.TryGetItem(k, e)) continue;
      nlohmann::ordered_json line;
      line["account"] = e.AccountId;
      line["memo"] = e.Memo;
      // A zero side is left out, so each of these lines carries either a debit or a credit.
      if (e.Debit != 0) line["debit"] = e.Debit;
      if (e.Credit != 0) line["credit"] = e.Credit;
      lines.push_back(std::move(line));
    }
    list.push_back(std::move(item));
  }
  return doc.dump();
}

void BM_SubmitBook(benchmark::State& state) {
  LogLevel = 1;
  TExcelACParser parser;
  FillVouchers(parser);
  double ours = 0, peer = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] {
      const std::string text = parser.asSubmitBookJson();
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
    });
    peer += SecondsOf([&] {
      const std::string text = AsOrderedJson(parser);
      benchmark::DoNotOptimize(text.data());
    });
  }
  // An empty text means the book was refused, and its time would say nothing about building the
  // JSON.
  if (bytes == 0) state.SkipWithError("the submission refused");
  ReportPerIteration(state, ours, peer, "ours_s", "json_s", "ratio_vs_json", 1);
  state.counters["bytes"] = double(bytes);
  LogLevel = 2;
}
BENCHMARK(BM_SubmitBook)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_InfoTree(benchmark::State& state) {
  TExcelACParser parser;
  const TExcelACErrorLevel levels[] = {aelError, aelAuto, aelHint};
  for (int i = 0; i < kMessages; ++i) {
    TExcelACParseError e;
    e.Level = levels[i % 3];
    e.Category = 20 + i % 7;
    e.Ref.Row = 5 + i % 4000;
    e.Ref.Col = 1 + i % 9;
    // The index makes every message distinct, and the quotes around the account name give the JSON
    // escaping something to do.
    e.Message = "凭证第" + std::to_string(5 + i % 4000) + "行：科目\"应收账款_" + std::to_string(i) + "\"金额不平";
    parser.FBook.Errors.Add(e);
  }
  double ours = 0, floor = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] {
      const std::string text = parser.asInfoTreeJson(1);
      benchmark::DoNotOptimize(text.data());
    });
    // Covers only fetching, escaping and joining the messages; level, category and cell reference
    // are left out, which makes it a lower bound for the tree.
    floor += SecondsOf([&] {
      std::string text;
      TExcelACParseError e;
      for (int32_t i = 0; i < parser.FBook.Errors.Count(); ++i)
        if (parser.FBook.Errors.TryGetItem(i, e)) text += TExcelACParser::JsonEscapeText(e.Message);
      benchmark::DoNotOptimize(text.data());
    });
  }
  ReportPerIteration(state, ours, floor, "ours_s", "escape_s", "ratio_vs_escape", 1);
}
// The count is fixed at three because each iteration already runs both sides over all 100,000
// messages.
BENCHMARK(BM_InfoTree)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
