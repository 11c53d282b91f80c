/*
 * Tests the voucher-line cache held by the views object: how voucher bodies become lines, how
 * lines are stored per month with an account index beside them, and how months are completed,
 * evicted and dropped. The fixture opens a book with known vouchers. Most tests run extraction
 * directly instead of through the engine's queue, so its results can be read right after the call.
 * The fixture's helpers read the cache under FDocQueryLock, and log texts show which branch ran.
 * checkInvariants rebuilds the account index from the stored lines and compares it with the real
 * one; the last test does so after each random step.
 */
#include <map>
#include <random>
#include <set>

#include "book_fixture.h"
#include "runtime/number_text.h"

namespace {

class DocQueryCache : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    chart();
    // The tests address these vouchers as voucherBase(kYear) plus 1 to 9.
    monthVouchers(slot(cs_ac_document_main), kYear);
    tick();  // the settings row's own commands
    // Cleared last, so that log->has() in a test can match only what came after the setup.
    log->Clear();
  }
  // Runs the extraction in place, without the queue. The lines land in the month of their voucher,
  // so one call can fill several month slots.
  void extract(const std::vector<int32_t>& ids) { v().runExtractDocumentQueryFenluInLink(ids, kYear); }
  // Copies taken under the lock.
  std::vector<TDocQueryFenluRow> linesOf(int32_t key) {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    auto it = v().FDocQuery.FDocQueryMonths.find(key);
    // An unknown month reads as no lines. To tell an absent slot from an empty one, use
    // monthKeys().
    return it == v().FDocQuery.FDocQueryMonths.end() ? std::vector<TDocQueryFenluRow>() : it->second->rows;
  }
  bool extractedAll(int32_t key) {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    auto it = v().FDocQuery.FDocQueryMonths.find(key);
    // Also false when the month has no slot.
    return it != v().FDocQuery.FDocQueryMonths.end() && it->second->extracted_all;
  }
  std::vector<int32_t> monthKeys() {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    std::vector<int32_t> keys;
    for (const auto& [k, s] : v().FDocQuery.FDocQueryMonths) keys.push_back(k);
    return keys;
  }
  size_t hitCount() {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    size_t n = 0;
    for (const auto& [k, hits] : v().FDocQuery.FDocQueryCodes) n += hits.size();
    return n;
  }
  // The invariants: every hit names a line of its month's slot, no list is empty, every line
  // with an account has its hit, at most 24 slots (the current month may stay beyond them).
  void checkInvariants() {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    const auto& months = v().FDocQuery.FDocQueryMonths;
    // Multisets, so that a line indexed twice, or stored twice and indexed once, shows as a
    // difference. The key joins account and month: account 1 in March and in April has two
    // separate lists.
    std::map<int64_t, std::multiset<std::pair<int32_t, int32_t>>> expected;
    for (const auto& [key, s] : months)
      for (const TDocQueryFenluRow& r : s->rows)
        if (r.code_id > 0)
          expected[docQueryCodeKey(r.code_id, s->year, s->month)].insert({r.document_id, r.fenlu_id});
    std::map<int64_t, std::multiset<std::pair<int32_t, int32_t>>> actual;
    for (const auto& [key, hits] : v().FDocQuery.FDocQueryCodes) {
      // An empty list adds nothing to actual, so the comparison below would not notice it; it
      // needs its own check.
      ASSERT_FALSE(hits.empty()) << key;
      for (const TDocQueryCodeHit& h : hits) actual[key].insert({h.document_id, h.fenlu_id});
    }
    // Works in both directions: a hit left behind by a dropped line shows up in actual only, a
    // line that was never indexed in expected only.
    ASSERT_EQ(actual, expected);
    ASSERT_LE(months.size(), kDocQueryMaxMonths);
  }
};

// Month keys are decimal: March 2024 is 202403, and key / 100 and key % 100 give the parts back.
int32_t ym(int32_t year, int32_t month) { return year * 100 + month; }

struct TParseCase {
  int32_t id;
  // When false, lines is empty as well, because a failed parse must leave nothing in the output.
  bool ok;
  // fenlu_id, code_id, ld, amount, source_index, memo of each line
  std::vector<std::tuple<int32_t, int32_t, int, int64_t, int32_t, std::string>> lines;
};

TEST_F(DocQueryCache, ParsesBothBodyForms) {
  const int32_t b = voucherBase(kYear);
  const TParseCase cases[] = {
      {b + 2, true, {{5, 1, 1, 250, 0, "发票"}}},
      {b + 3, true, {{31, 3, 1, 123456, 0, ""}, {32, 9, 2, 123, 1, ""}, {33, 8, 2, 12, 2, ""}}},
      {b + 4, false, {}},
      {b + 5, true, {}},
      {b + 6, true, {{61, 2, 0, 100, 0, ""}}},
  };
  for (const TParseCase& c : cases) {
    std::string body;
    {
      // The string belongs to the slot, so it is copied under the slot's lock and parsed after the
      // lock is released.
      std::lock_guard lock(slot(cs_ac_document_main).FLock);
      body = slot(cs_ac_document_main).getCachIndex(c.id, false)->strValue.data_json;
    }
    // Starts with a stale line, so the size check also proves that the parser clears its output,
    // both when it fails (b + 4) and when there is nothing to add (b + 5).
    std::vector<TDocQueryFenluRow> rows{TDocQueryFenluRow()};
    EXPECT_EQ(v().parseDocumentFenluRows(body, c.id, rows), c.ok) << c.id;
    ASSERT_EQ(rows.size(), c.lines.size()) << c.id;
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& [fenlu, code, ld, amount, index, memo] = c.lines[i];
      EXPECT_EQ(rows[i].document_id, c.id);
      EXPECT_EQ(rows[i].fenlu_id, fenlu) << c.id;
      EXPECT_EQ(rows[i].code_id, code) << c.id;
      EXPECT_EQ(rows[i].ld, ld) << c.id;
      EXPECT_EQ(rows[i].amount, amount) << c.id;
      EXPECT_EQ(rows[i].source_index, index) << c.id;
      // The sort number follows the position in the body: 0, 1, 2 for the lines of b + 3.
      EXPECT_EQ(rows[i].sort_no, index) << c.id;
      EXPECT_EQ(rows[i].memo, memo) << c.id;
    }
  }
  EXPECT_TRUE(log->has("凭证查询缓存|fenlu parse fail id=204 head={\"jf\":41}"));

  // The compact form: the second line names its account by serial number only.
  std::vector<TDocQueryFenluRow> rows;
  const std::string compact = compactVoucher(b + 1, 3, {{1, 5001, 2500, 1}, {0, 5007, 2500, 2}});
  ASSERT_TRUE(v().parseDocumentFenluRows(compact, b + 1, rows));
  ASSERT_EQ(rows.size(), 2u);
  // Serial number 5007 has to be resolved to account 7, while the first line brings account 1
  // itself.
  EXPECT_EQ(std::make_pair(rows[0].code_id, rows[1].code_id), std::make_pair(1, 7));
  EXPECT_EQ(std::make_pair(int(rows[0].ld), int(rows[1].ld)), std::make_pair(1, 2));
  EXPECT_EQ(rows[1].amount, 2500);
  // rows still holds the two compact lines here; an unreadable body has to clear them.
  EXPECT_FALSE(v().parseDocumentFenluRows("~garbage", 9, rows));
  EXPECT_TRUE(rows.empty());

  // Odd members: null items keep their index, numbers as "jj", a missing "jj", "jx" as a number.
  ASSERT_TRUE(v().parseDocumentFenluRows(
      "I9|fenlu:[null,{\"jj\":250,\"jg\":-1,\"jx\":5004,\"jm\":\" T1 \",\"ji\":\" 1002 \"},{\"jf\":\"7\"}]", 9, rows));
  ASSERT_EQ(rows.size(), 2u);
  // The null at index 0 yields no line but uses up its position, so the first line kept has index
  // 1.
  EXPECT_EQ(rows[0].source_index, 1);
  EXPECT_EQ(rows[0].amount, 250);
  EXPECT_EQ(rows[0].code_id, 4);
  EXPECT_EQ(rows[0].tick_no, "T1");
  EXPECT_EQ(rows[0].code_text, "1002");
  EXPECT_EQ(rows[1].fenlu_id, 7);
  EXPECT_EQ(rows[1].amount, 0);
  // Nothing after "fenlu:" means a voucher without lines, not a failure. The difference matters
  // for completeness: a voucher without lines lets its month complete, one that fails to parse
  // does not.
  EXPECT_TRUE(v().parseDocumentFenluRows("I9|fenlu:", 9, rows));
  EXPECT_TRUE(rows.empty());
}

// Ties go to the even hundredth: 0.125 is 12.5 hundredths and gives 12, 0.135 is 13.5 and gives
// 14. A further digit breaks the tie, so 0.1251 gives 13. The largest int64 value still fits, one
// hundredth more gives 0, and the negative side reaches one further. Text without a point, such as
// "12", gives 0, as do malformed numbers, while a bare side as in ".5" or "7." is accepted.
TEST_F(DocQueryCache, DecimalAmountsAreExactHundredthsRoundedHalfToEven) {
  const std::pair<const char*, int64_t> cases[] = {
      {"2.50", 250},       {"0.125", 12},   {"0.135", 14},   {"0.1251", 13},   {"-0.125", -12}, {"-0.135", -14},
      {"2.505", 250},      {"2.515", 252},  {".5", 50},      {"7.", 700},      {"1234.56", 123456},
      {"92233720368547758.07", INT64_MAX},  {"92233720368547758.08", 0},      {"-92233720368547758.08", INT64_MIN},
      {"99999999999999999999.5", 0},        {"1.2.3", 0},    {"abc.1", 0},     {".", 0},          {"12", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(decimalHundredthsHalfEven(text), value) << text;
}

// Full-width letters, digits and punctuation become their ASCII forms, letters are lowered, outer
// blanks go, and each inner run of blanks, tabs or ideographic spaces shrinks to one space.
TEST_F(DocQueryCache, NormalisesSearchTexts) {
  EXPECT_EQ(docQueryNormalizeText("  ＡＢＣ\u3000 Def  "), "abc def");
  EXPECT_EQ(docQueryNormalizeText("\t办公\t\t用品　"), "办公 用品");
  EXPECT_EQ(docQueryNormalizeText("１２３！"), "123!");
}

TEST_F(DocQueryCache, EvictsTheLeastRecentlyUsedMonthButNeverTheCurrentOne) {
  auto fill = [&](std::vector<int32_t> keys) {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    for (int32_t key : keys) {
      // The clock moves before each lookup, so no two months share a time of last use and the
      // eviction order is fully determined.
      clock->Advance(10);
      ASSERT_NE(v().docQueryMonthSlotFor(uint16_t(key / 100), uint8_t(key % 100)), nullptr);
    }
  };
  std::vector<int32_t> keys;
  for (int32_t m = 1; m <= 12; ++m) keys.push_back(ym(2022, m));
  for (int32_t m = 1; m <= 12; ++m) keys.push_back(ym(2023, m));
  fill(keys);
  EXPECT_EQ(monthKeys().size(), 24u);
  // The 25th month pushes out 202201, the one looked up longest ago. The keys come back in
  // ascending order, so front() is the lowest month left.
  fill({ym(2024, 1)});
  EXPECT_EQ(monthKeys().front(), ym(2022, 2));
  EXPECT_TRUE(log->has("凭证查询缓存|evict ym=202201 left=24"));

  // The current month (May 2024) is the oldest: the second oldest goes.
  v().clearDocumentQueryCache();
  // One current month plus 12 plus 11 makes 24 slots, so the cache is full but nothing has been
  // evicted yet.
  keys = {ym(2024, 5)};
  for (int32_t m = 1; m <= 12; ++m) keys.push_back(ym(2022, m));
  for (int32_t m = 1; m <= 11; ++m) keys.push_back(ym(2023, m));
  fill(keys);
  fill({ym(2023, 12)});
  const std::vector<int32_t> left = monthKeys();
  EXPECT_EQ(left.size(), 24u);
  EXPECT_EQ(left.front(), ym(2022, 2));
  EXPECT_NE(std::find(left.begin(), left.end(), ym(2024, 5)), left.end());
  // A lookup refreshes: the month used again outlives a newer one.
  fill({ym(2022, 2), ym(2030, 1)});
  EXPECT_EQ(monthKeys().front(), ym(2022, 2));
}

TEST_F(DocQueryCache, QueuesExtractionInBatchesOfTwoHundred) {
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 450; ++i) ids.push_back(i);
  // Ids that are not positive are dropped before the batches are cut. If they counted, the sizes
  // would add up to 452, and 7 would not be followed by 8 in the first batch.
  ids.insert(ids.begin() + 7, {0, -5});
  v().queueExtractDocumentQueryFenlu(ids, 0);
  // Neither a list with no usable id nor an empty one queues a command, so the count below stays
  // at three.
  v().queueExtractDocumentQueryFenlu({0, -1, -2}, 2023);
  v().queueExtractDocumentQueryFenlu({}, 2023);
  const std::vector<TCommandValue> queued = engine->queuedCommandValues();
  ASSERT_EQ(queued.size(), 3u);
  std::vector<size_t> sizes;
  for (const TCommandValue& c : queued) {
    // The ids travel as one comma-separated text, so a batch holds one id more than it has commas.
    sizes.push_back(std::count(c[0].begin(), c[0].end(), ',') + 1);
    // Year 0 was passed in; the command carries the open year.
    EXPECT_EQ(c[1], "2024");
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
  EXPECT_TRUE(queued[0][0].starts_with("1,2,3,4,5,6,7,8,"));
  EXPECT_TRUE(queued[2][0].ends_with(",450"));
  // Month 13 is refused without a command, so only the call for April 2023 adds a fourth.
  v().ensureMonthExtracted(0, 13);
  v().ensureMonthExtracted(2023, 4);
  ASSERT_EQ(engine->queuedCommandValues().size(), 4u);
  EXPECT_EQ(engine->queuedCommandValues()[3][0], "2023");
}

TEST_F(DocQueryCache, ExtractionKeepsOneCopyPerVoucherAndTracksCompleteMonths) {
  const int32_t b = voucherBase(kYear);
  // March gets three lines from b + 1 and b + 2, April three from b + 3, June one from b + 6:
  // seven in all, each with an account and therefore a hit.
  extract({b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9});
  EXPECT_TRUE(log->has("凭证查询缓存|extract n=6 fenlu=7 year=2024"));
  EXPECT_EQ(linesOf(ym(2024, 3)).size(), 3u);
  EXPECT_EQ(linesOf(ym(2024, 4)).size(), 3u);
  EXPECT_EQ(hitCount(), 7u);
  EXPECT_TRUE(extractedAll(ym(2024, 3)));
  EXPECT_TRUE(log->has("凭证查询缓存|extracted_all ym=202403 n=2"));
  EXPECT_FALSE(extractedAll(ym(2024, 4)));  // 204 does not parse
  EXPECT_TRUE(extractedAll(ym(2024, 5)));   // 205 has no lines
  EXPECT_TRUE(extractedAll(ym(2024, 6)));   // 206 by "hb"; the marked ones are not live
  checkInvariants();

  // Extracting again replaces a voucher's lines instead of adding to them, and an id named twice
  // in one call still leaves one copy.
  extract({b + 1, b + 2, b + 1});
  EXPECT_EQ(linesOf(ym(2024, 3)).size(), 3u);
  EXPECT_EQ(hitCount(), 7u);
  checkInvariants();

  // A body that stops parsing keeps the lines extracted before; once they are gone the
  // voucher stays missing.
  bodyOf(cs_ac_document_main, b + 2, fenluVoucher(b + 2, 3, "{}"));
  extract({b + 2});
  EXPECT_EQ(linesOf(ym(2024, 3)).size(), 3u);
  // Dropping the month removes the old lines of b + 2, which its broken body can't bring back.
  // Only the two lines of b + 1 return, and the month can't be complete.
  v().invalidateDocQueryMonth(kYear, 3);
  extract({b + 1});
  extract({b + 2});
  EXPECT_EQ(linesOf(ym(2024, 3)).size(), 2u);
  EXPECT_FALSE(extractedAll(ym(2024, 3)));
  // A month without live vouchers is complete when checked.
  v().docQueryRecheckExtractedAll(kYear, 7);
  EXPECT_TRUE(extractedAll(ym(2024, 7)));
  EXPECT_TRUE(log->has("凭证查询缓存|extracted_all ym=202407 n=0"));
  checkInvariants();
}

TEST_F(DocQueryCache, ForgetAndInvalidateDropLinesHitsAndResults) {
  const int32_t b = voucherBase(kYear);
  extract({b + 1, b + 2, b + 3});
  {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    auto& word = v().FDocQuery.FDocQueryHotWords.emplace_back(std::make_unique<TDocQueryHotWord>("发票"));
    // Two months under one word, so that dropping one can be told apart from dropping the whole
    // word.
    word->months[ym(2024, 3)] = {{b + 2, 5}};
    word->months[ym(2024, 8)] = {{1, 1}};
    v().FDocQuery.FDocQueryLastWhere = "memo=发票";
    v().FDocQuery.FDocQueryLastCount = 1;
  }
  v().markDocYearFetchDone(2023);
  v().FDocQueryList.FDocQueryUiBusy = true;

  // Forgetting one voucher takes its two lines out of March and withdraws the month's
  // completeness, since a live voucher now has no lines there.
  v().docQueryForgetDocument(b + 1);
  EXPECT_EQ(linesOf(ym(2024, 3)).size(), 1u);
  EXPECT_FALSE(extractedAll(ym(2024, 3)));
  EXPECT_EQ(v().FDocQuery.FDocQueryLastWhere, "memo=发票");  // left alone
  EXPECT_EQ(v().FDocQuery.FDocQueryHotWords[0]->months.size(), 2u);
  checkInvariants();

  // A month without slot still leaves the hot words and resets the last result.
  v().invalidateDocQueryMonth(kYear, 8);
  EXPECT_TRUE(log->has("凭证查询缓存|invalidate ym=202408"));
  EXPECT_EQ(v().FDocQuery.FDocQueryHotWords[0]->months.count(ym(2024, 8)), 0u);
  EXPECT_EQ(v().FDocQuery.FDocQueryHotWords[0]->months.count(ym(2024, 3)), 1u);
  EXPECT_EQ(v().FDocQuery.FDocQueryLastWhere, "");
  EXPECT_EQ(v().FDocQuery.FDocQueryLastCount, 0);
  // The mark for 2023 is gone although a month of 2024 was invalidated: the reset is not limited
  // to the year passed in.
  EXPECT_FALSE(v().docYearFetchDone(2023));
  EXPECT_FALSE(v().FDocQueryList.FDocQueryUiBusy.load());

  v().invalidateDocQueryMonth(0, 3);  // the open year
  EXPECT_TRUE(linesOf(ym(2024, 3)).empty());
  EXPECT_TRUE(v().FDocQuery.FDocQueryHotWords[0]->months.empty());
  // April belongs to the same year but keeps its three lines; invalidation drops lines by month,
  // not by year.
  EXPECT_EQ(linesOf(ym(2024, 4)).size(), 3u);
  checkInvariants();

  v().clearDocumentQueryCache();
  EXPECT_TRUE(monthKeys().empty());
  EXPECT_EQ(hitCount(), 0u);
  EXPECT_TRUE(v().FDocQuery.FDocQueryHotWords.empty());
  EXPECT_TRUE(log->has("凭证查询缓存|clear shop query cache"));
}

TEST_F(DocQueryCache, EnsureFetchesOnlyTheMissingVouchers) {
  const int32_t b = voucherBase(kYear);
  extract({b + 1});
  log->Clear();
  // Year 0 stands for the open year, as the log line for 202403 shows. Only b + 2 is missing,
  // because b + 1 was extracted above.
  v().runEnsureMonthExtractedInLink(0, 3);
  EXPECT_TRUE(log->has("凭证查询缓存|ensure ym=202403 missing=1"));
  // The body is in memory: the fetch answers at once and queues the extraction of that voucher.
  // (The fetch itself queues the extraction of what it delivers as well.)
  const std::vector<TCommandValue> queued = engine->queuedCommandValues();
  // Without this check the loop below would pass on an empty queue.
  ASSERT_FALSE(queued.empty());
  for (const TCommandValue& c : queued) EXPECT_EQ(std::make_pair(c[0], c[1]), std::make_pair(std::to_string(b + 2), std::string("2024")));
  // Runs the queued extraction; b + 2 was the last voucher needed, so March completes.
  tick();
  EXPECT_TRUE(extractedAll(ym(2024, 3)));
  // A complete month is only touched.
  log->Clear();
  v().runEnsureMonthExtractedInLink(kYear, 3);
  EXPECT_FALSE(log->has("ensure ym="));
  EXPECT_TRUE(engine->queuedCommandValues().empty());
  // A month with nothing missing is checked instead.
  v().runEnsureMonthExtractedInLink(kYear, 9);
  EXPECT_TRUE(log->has("凭证查询缓存|extracted_all ym=202409 n=0"));
}

TEST_F(DocQueryCache, InvariantsHoldOverRandomSequences) {
  const int32_t b = voucherBase(kYear);
  // A fixed seed makes each run repeat the same steps, so a failing step number can be reached
  // again.
  std::mt19937 random(20240531);
  auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
  for (int step = 0; step < 600; ++step) {
    clock->Advance(1 + pick(5));
    switch (pick(6)) {
      case 0:
      case 1: {
        std::vector<int32_t> ids;
        // One to four ids drawn from nine, with repeats possible, and including vouchers that do
        // not parse or are not live.
        for (int32_t n = 1 + pick(4); n > 0; --n) ids.push_back(b + 1 + pick(9));
        extract(ids);
        break;
      }
      case 2:
        v().docQueryForgetDocument(b + 1 + pick(9));
        break;
      case 3:
        // Months 3 to 6, the ones the vouchers fall in.
        v().invalidateDocQueryMonth(kYear, uint8_t(3 + pick(4)));
        break;
      case 4: {
        std::lock_guard lock(v().FDocQuery.FDocQueryLock);
        // Up to seven months out of 360, enough over many steps to go past the slot limit and
        // evict months that hold lines. The clock stands still within a step, so equal times of
        // last use occur too.
        for (int32_t n = pick(8); n > 0; --n) v().docQueryMonthSlotFor(uint16_t(2000 + pick(30)), uint8_t(1 + pick(12)));
        break;
      }
      default:
        // One draw in ten of this branch clears everything; clearing more often would keep the
        // cache too small to evict.
        if (pick(10) == 0) v().clearDocumentQueryCache();
        break;
    }
    checkInvariants();
    // An ASSERT inside checkInvariants leaves only that helper, so the loop has to stop the test
    // itself and name the step.
    if (HasFatalFailure()) FAIL() << "step " << step;
  }
}

}  // namespace
