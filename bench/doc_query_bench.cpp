// The voucher query cache and the index pages against their floors, each as a ratio:
// - extraction of a month of 2,000 vouchers with five lines each (compact and "|fenlu:"
//   bodies) in commands of 200, against decoding the same bodies alone;
// - re-extraction of 200 changed vouchers into a month of 20,000 lines, against parsing them
//   and rebuilding the month's line vector from scratch (a removal that is quadratic shows);
// - mergeDocIndexPage of 100-row pages, against mergeIndexRow of the same rows.
#include <benchmark/benchmark.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "bench/doc_book.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

constexpr int32_t kShop = TDocBenchBook::kShop;
constexpr uint16_t kYear = TDocBenchBook::kYear;

using TBook = TDocBenchBook;

// The voucher number equals the id, and all vouchers share month 5 and word 1, so they all fall
// into one month.
std::string indexRow(int32_t id) {
  return "I" + std::to_string(id) + "|E" + std::to_string(900000 + id) + "|month:5|document_pzzid:1|document_no:" +
         std::to_string(id) + "|status:1";
}

// Builds five lines in one of two formats: text with escaped JSON, or the compact form from
// EncodeVoucherNewA. The salt goes into one value of each line, so another salt gives a different
// body for the same voucher and the same line ids.
std::string body(int32_t id, bool fenlu, int salt) {
  if (fenlu) {
    std::string lines;
    for (int k = 0; k < 5; ++k)
      lines += std::string(k ? "," : "") + "_#1__#5_jf_#5_:" + std::to_string(id * 10 + k) + ",_#5_jg_#5_:" +
               std::to_string(1 + (id + k) % 40) + ",_#5_jj_#5_:_#5_" + std::to_string(100 + salt + k) +
               ".25_#5_,_#5_jh_#5_:_#5_办公用品 第" + std::to_string(k) + "行_#5_,_#5_jk_#5_:" +
               std::to_string(1 + k % 2) + "_#2_";
    return "I" + std::to_string(id) + "|hb:5|fenlu:_#3_" + lines + "_#4_";
  }
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  for (int k = 0; k < 5; ++k) {
    // The reference is taken anew after each add, so it does not matter if adding moves the
    // earlier entries.
    TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    e.num[8] = id * 10 + k;
    e.num[17] = 1 + (id + k) % 40;
    e.num[9] = 10000 + salt + k;
    e.num[25] = 1 + k % 2;
    e.txt[6] = "办公用品 第" + std::to_string(k) + "行";
  }
  return EncodeVoucherNewA(doc, false);
}

// Each index row is merged before its body is set, because getCachIndex must find the row. The
// lock is taken per row and is free again before the next merge.
void fill(TBook& book, int32_t first, int32_t count, bool fenlu, int salt) {
  TCashSceneData& s = book.slot();
  for (int32_t id = first; id < first + count; ++id) {
    book.engine.mergeIndexRow(kShop, kYear, &s, indexRow(id), true);
    std::lock_guard lock(s.FLock);
    s.getCachIndex(id, false)->setData(body(id, fenlu, salt));
  }
}

// Sends the ids in batches of kDocQueryExtractBatch, as commands of that size would. The call
// after the loop sends a last, shorter batch and is skipped when the count divides evenly.
void extractAll(TBook& book, int32_t first, int32_t count) {
  std::vector<int32_t> ids;
  for (int32_t id = first; id < first + count; ++id) {
    ids.push_back(id);
    if (ids.size() == kDocQueryExtractBatch) {
      book.views.runExtractDocumentQueryFenluInLink(ids, kYear);
      ids.clear();
    }
  }
  if (!ids.empty()) book.views.runExtractDocumentQueryFenluInLink(ids, kYear);
}

// The floor of a body: the codec or the JSON parse alone.
void decodeOnly(const std::string& text) {
  // A leading '~' tells the compact form from the "|fenlu:" form. The text must not be empty, as
  // front() needs a character.
  if (text.front() == '~') {
    TVoucherNewADoc doc;
    std::string duplicates;
    benchmark::DoNotOptimize(DecodeVoucherNewA(text, doc, duplicates, false));
    return;
  }
  // 7 is the length of "|fenlu:", so the copy starts at the array itself. The marks have to be
  // replaced before the parse, since they are not JSON.
  std::string json = text.substr(text.find("|fenlu:") + 7);
  for (const auto& [from, to] : {std::pair{"_#1_", "{"}, {"_#2_", "}"}, {"_#3_", "["}, {"_#4_", "]"}, {"_#5_", "\""}})
    replaceAllText(json, from, to);
  // With exceptions off, malformed text gives a discarded value and does not throw.
  benchmark::DoNotOptimize(nlohmann::ordered_json::parse(json, nullptr, false).size());
}

// Copies the bodies under the lock before timing, so the floor decodes exactly the stored text
// without paying for lookups or locking.
std::vector<std::string> bodiesOf(TBook& book, int32_t first, int32_t count) {
  std::vector<std::string> out;
  std::lock_guard lock(book.slot().FLock);
  for (int32_t id = first; id < first + count; ++id) out.push_back(book.slot().getCachIndex(id, false)->strValue.data_json);
  return out;
}

// range(0): 1 "|fenlu:" bodies, 0 compact.
void BM_ExtractMonth(benchmark::State& state) {
  const bool fenlu = state.range(0) == 1;
  TBook book;
  fill(book, 1, 2000, fenlu, 0);
  const std::vector<std::string> bodies = bodiesOf(book, 1, 2000);
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(
        [&] {
          // Belongs to the timed step: each pair has to extract into an emptied cache, not one
          // filled by the pair before.
          book.views.clearDocumentQueryCache();
          extractAll(book, 1, 2000);
        },
        [&] {
          for (const std::string& b : bodies) decodeOnly(b);
        },
        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["extract_per_decode"] = ratio;
}
BENCHMARK(BM_ExtractMonth)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReExtractChanged(benchmark::State& state) {
  TBook book;
  fill(book, 1, 4000, true, 0);
  extractAll(book, 1, 4000);
  std::vector<int32_t> changed;
  // Takes ids 7, 27, 47 up to 3987, which makes 200 vouchers spread evenly over the month.
  // Removing their 1,000 lines therefore touches the whole vector and not just one end.
  for (int32_t id = 7; id <= 4000 && changed.size() < 200; id += 20) changed.push_back(id);
  std::vector<TDocQueryFenluRow> lines;
  {
    // Copies the month's 20,000 lines under the cache's lock. The slot exists only because
    // extractAll ran before. The copy is never changed, so each rebuild starts from the same
    // lines.
    std::lock_guard lock(book.views.FDocQuery.FDocQueryLock);
    lines = book.views.docQueryMonthSlotFor(kYear, 5)->rows;
  }
  int salt = 0;
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(
        [&] {
          // A new salt for each call makes the bodies really differ from those already extracted.
          // Both steps build their text with body(), so that cost is on both sides of the ratio.
          ++salt;
          {
            TCashSceneData& s = book.slot();
            std::lock_guard lock(s.FLock);
            for (int32_t id : changed) s.getCachIndex(id, false)->setData(body(id, true, salt));
          }
          book.views.runExtractDocumentQueryFenluInLink(changed, kYear);
        },
        [&] {
          // The floor filters in a single pass with a hash lookup per line, then appends the newly
          // parsed lines, so its cost grows linearly with the month.
          std::unordered_set<int32_t> drop(changed.begin(), changed.end());
          std::vector<TDocQueryFenluRow> rebuilt;
          rebuilt.reserve(lines.size());
          for (const TDocQueryFenluRow& r : lines)
            if (!drop.count(r.document_id)) rebuilt.push_back(r);
          std::vector<TDocQueryFenluRow> parsed;
          for (int32_t id : changed) {
            book.views.parseDocumentFenluRows(body(id, true, salt), id, parsed);
            rebuilt.insert(rebuilt.end(), parsed.begin(), parsed.end());
          }
          benchmark::DoNotOptimize(rebuilt.data());
        },
        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["reextract_per_rebuild"] = ratio;
}
BENCHMARK(BM_ReExtractChanged)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MergeDocIndexPage(benchmark::State& state) {
  TBook book;
  constexpr int kPages = 50, kRows = 100;
  std::vector<std::string> bodies, packets;
  for (int p = 0; p < kPages; ++p) {
    std::string rows;
    // Ids run on across the pages: page 1 holds 1 to 100 and page 50 holds 4901 to 5000. Rows are
    // joined by ";" with none at the end.
    for (int r = 0; r < kRows; ++r) rows += (r ? ";" : "") + indexRow(p * kRows + r + 1);
    bodies.push_back(rows);
    // The header gives the page counted from 1, the 50 pages, the shop and year of the open book,
    // a 1 on the last page only, and the total of 5,000 rows. Shop and year are literals and have
    // to match kShop and kYear.
    packets.push_back("(docindex)(" + std::to_string(p + 1) + "|" + std::to_string(kPages) + "|41|1234|2024|63|5|" +
                      (p + 1 == kPages ? "1" : "0") + "|" + std::to_string(kPages * kRows) + "|c" +
                      std::to_string(p) + "|0)" + rows);
  }
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(
        [&] {
          for (const std::string& p : packets) book.views.mergeDocIndexPage(p);
        },
        [&] {
          // Merges the same row text without the page header, so the ratio shows what the page
          // handling adds. Nothing is cleared between pairs, so later passes merge rows that are
          // already there.
          for (const std::string& b : bodies) book.engine.mergeIndexRow(kShop, kYear, &book.slot(), b, true);
        },
        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["page_per_merge"] = ratio;
}
BENCHMARK(BM_MergeDocIndexPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
