/*
 * Checks the search through voucher lines: a query is queued as a command, fetches the voucher
 * bodies it lacks, extracts the lines month by month and answers with one page of hits. Some tests
 * drive this whole path and count the answers, above all when a fetch fails, expires or belongs to
 * another caller. Others fill the month slots by hand and call searchDocQueryMonth directly, to
 * compare its scan with the words it remembers. Both kinds share the FDocQuery data, which the
 * tests touch under FDocQueryLock.
 */
#include <nlohmann/json.hpp>
#include <random>
#include <tuple>

#include "cache/views/doc_list_rows.h"
#include "doc_query_probe.h"
#include "doc_vouchers.h"

namespace {

using nlohmann::ordered_json;

// Counts the answers of one request; every request must be answered exactly once.
struct TCounted {
  int calls = 0;
  std::vector<TCashDataNode> rows;
  int32_t code = -1;
  std::string msg;
  // The closure writes into this object through a captured pointer, so the object must outlive the
  // request.
  TGetCashDataPro make() {
    return [this](const std::vector<TCashDataNode>& r, int32_t c, const std::string& m) {
      ++calls;
      rows = r;
      code = c;
      msg = m;
    };
  }
  // Each answered row carries its line as JSON in fetch_text; a row without valid JSON throws here
  // and fails the test.
  std::vector<ordered_json> lines() const {
    std::vector<ordered_json> out;
    for (const TCashDataNode& r : rows) out.push_back(ordered_json::parse(r.strValue.fetch_text));
    return out;
  }
};

class DocFenluQuery : public DocQueryBookTest {
 protected:
  // Queues the command and lets the pending work run, so an answer that needs no outside event has
  // arrived on return.
  void query(const std::string& where, int32_t page, int32_t limit, TCounted& a) {
    engine->pushCashCommand(cdct_queryDocumentFenlu, {where, std::to_string(page), std::to_string(limit), "0"},
                            a.make());
    runAll();
  }
  size_t logCount(const std::string& part) {
    size_t n = 0;
    for (const std::string& line : log->On("凭证查询缓存"))
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }
};

TEST(DocAmountText, HundredthsAsZeroHashHash) {
  // -5 shows that the sign is kept although the whole part is 0. INT64_MIN has no positive
  // counterpart in 64 bits, so plainly negating it would overflow. Trailing zeros go, as in 250 to
  // 2.5 and 100 to 1.
  const std::pair<int64_t, const char*> cases[] = {{250, "2.5"}, {100, "1"},     {12345, "123.45"}, {-5, "-0.05"},
                                                   {0, "0"},     {1, "0.01"},    {10, "0.1"},       {-250, "-2.5"},
                                                   {INT64_MIN, "-92233720368547758.08"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(docAmountText(v), text) << v;
}

TEST_F(DocFenluQuery, ALinesAuxiliaryItemsAreNamed) {
  indexRow(cs_conf_supplier, "I41|E6241|T丙供应");
  // The line's jt holds 41, the id of the supplier row above, and the answer must show that row's
  // name instead of the id.
  bodyOf(cs_ac_document_main, 202, "I202|hb:3|fenlu:[{\"jf\":21,\"jj\":250,\"jg\":1,\"jk\":1,\"jh\":\"发票\",\"jt\":41}]}");
  TCounted a;
  query("memo=发票", 1, 50, a);
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(a.lines()[0]["aux_text"], "丙供应");
}

TEST_F(DocFenluQuery, MemoSearchFetchesExtractsAndAnswers) {
  TCounted a;
  query("memo=发票", 1, 50, a);
  ASSERT_EQ(a.calls, 1);
  EXPECT_EQ(a.code, 0);
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(a.rows[0].d.base.id, 202);
  const ordered_json j = a.lines()[0];
  EXPECT_EQ(j["memo"], "发票");
  EXPECT_EQ(j["jie"], "2.5");
  EXPECT_EQ(j["dai"], "0");
  EXPECT_EQ(j["code_text"], "1001：库存现金");
  EXPECT_EQ(j["year"], 2024);
  EXPECT_FALSE(j.contains("time_write"));
  EXPECT_EQ(logCount("fenlu query missing="), 1u);  // the body that never parses is not fetched again

  // Account filter with the write date from the "other" column; an account with children
  // finds its leaves.
  {
    TCashSceneData& s = slot(cs_ac_document_main);
    std::lock_guard lock(s.FLock);
    // Column 4 is the "other" column. Its second field is the date expected as time_write below;
    // the hit on voucher 202 above has no such field in its answer.
    s.setRowClientExt(*s.getCachIndex(203, false), 4, "1,2024-04-09,7", 0);
  }
  TCounted b;
  query("code_id=8", 1, 50, b);
  ASSERT_EQ(b.calls, 1);
  ASSERT_EQ(b.rows.size(), 1u);
  const ordered_json k = b.lines()[0];
  EXPECT_EQ(k["dai"], "1.23");  // an integer amount text is hundredths already
  EXPECT_EQ(k["time_write"], "2024-04-09");
  EXPECT_EQ(k["code_id"], 9);

  TCounted none;
  query("memo=没有", 1, 50, none);
  // A plain list without hits is a success with code 0, unlike the grouped view, which answers
  // code 1.
  EXPECT_EQ(none.calls, 1);
  EXPECT_EQ(none.code, 0);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.msg.empty());  // the coverage text
}

TEST_F(DocFenluQuery, PageTwoReusesTheHitsAndAnInvalidatedMonthIsComputedAgain) {
  TCounted first;
  query("code_id=1", 1, 1, first);
  ASSERT_EQ(first.calls, 1);
  ASSERT_EQ(first.rows.size(), 1u);
  EXPECT_EQ(first.rows[0].d.base.id, 201);
  EXPECT_EQ(first.lines()[0]["jie"], "25");
  // Emptied month slots show that page 2 does not search again.
  {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    // Clears the extracted lines but leaves the hits of the first query in place, so a new search
    // would find nothing here.
    for (auto& [key, month] : v().FDocQuery.FDocQueryMonths) month->rows.clear();
  }
  TCounted second;
  query("code_id=1", 2, 1, second);
  ASSERT_EQ(second.calls, 1);
  ASSERT_EQ(second.rows.size(), 1u);
  EXPECT_EQ(second.rows[0].d.base.id, 202);

  // Invalidating has to bring the month's lines back from the bodies. If the emptied slot were
  // searched as it stands, page 2 would have no row.
  v().invalidateDocQueryMonth(kYear, 3);
  TCounted third;
  query("code_id=1", 2, 1, third);
  ASSERT_EQ(third.calls, 1);
  ASSERT_EQ(third.rows.size(), 1u);  // month 3 extracted again
  EXPECT_EQ(third.rows[0].d.base.id, 202);
}

TEST_F(DocFenluQuery, HotWords) {
  std::unordered_set<int32_t> matched{1};
  const std::set<int32_t> leaves;
  {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    TDocQueryMonthSlot* month = v().docQueryMonthSlotFor(kYear, 5);
    // Marks the hand-filled slot as fully extracted, so that it counts as a finished month.
    month->extracted_all = true;
    TDocQueryFenluRow line;
    line.document_id = 1;
    line.fenlu_id = 1;
    line.memo = line.memo_norm = "发票报销";
    month->rows.push_back(line);
  }
  std::lock_guard lock(v().FDocQuery.FDocQueryLock);
  std::vector<TDocQueryHit> hits;
  v().searchDocQueryMonth(kYear, 5, "发", matched, leaves, hits);
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_TRUE(v().FDocQuery.FDocQueryHotWords.empty());  // one character: no hot word
  // Twenty-five words go into a store that keeps 24. The clock moves before each search, so no two
  // uses share a time. After step 12 word 0 is used again, which leaves word 1 as the oldest when
  // the last word needs room.
  for (int i = 0; i < 25; ++i) {
    clock->Advance(10);
    v().searchDocQueryMonth(kYear, 5, "词" + std::to_string(i), matched, leaves, hits);
    if (i == 12) {
      clock->Advance(10);
      v().searchDocQueryMonth(kYear, 5, "词0", matched, leaves, hits);  // used again
    }
  }
  auto& words = v().FDocQuery.FDocQueryHotWords;
  ASSERT_EQ(words.size(), 24u);
  std::vector<std::string> kept;
  for (auto& w : words) kept.push_back(w->word_norm);
  EXPECT_NE(std::find(kept.begin(), kept.end(), "词0"), kept.end());
  EXPECT_EQ(std::find(kept.begin(), kept.end(), "词1"), kept.end());  // the least recently used left
}

// The hot-word path and the scan path find the same lines as a plain filter of the lines.
TEST_F(DocFenluQuery, HotWordAndScanPathsAgree) {
  // A fixed seed gives the same rounds on every run, so the round number in a failure message is
  // enough to repeat it.
  std::mt19937 rng(20240518);
  // Few characters make chance matches frequent, and the mix of one-byte and three-byte ones has
  // the search meet both lengths.
  const std::string alphabet[] = {"发", "票", "费", "用", "a", "b"};
  auto text = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += alphabet[rng() % 6];
    return s;
  };
  for (int round = 0; round < 30; ++round) {
    std::unordered_set<int32_t> matched;
    std::set<int32_t> leaves;
    std::vector<TDocQueryFenluRow> lines;
    for (int i = 0; i < 60; ++i) {
      TDocQueryFenluRow l;
      l.document_id = 1 + int32_t(rng() % 12);
      l.fenlu_id = i + 1;
      l.code_id = 1 + int32_t(rng() % 5);
      l.memo = l.memo_norm = text(1 + int(rng() % 6));
      lines.push_back(l);
      // Drawn once per line: a voucher with several lines is matched as soon as one of its draws
      // is not 0.
      if (rng() % 3) matched.insert(l.document_id);
    }
    // In about half of the rounds the set stays empty, which means all accounts. Two equal draws
    // leave a single account.
    if (rng() % 2) leaves = {1 + int32_t(rng() % 5), 1 + int32_t(rng() % 5)};
    // Two or three characters, because a single one is not remembered and the second search would
    // just scan again.
    const std::string memo = text(2 + int(rng() % 2));
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    // Clears what the round before left for month 7, as a word may come up again while the lines
    // are new.
    v().invalidateDocQueryMonth(kYear, 7);
    TDocQueryMonthSlot* month = v().docQueryMonthSlotFor(kYear, 7);
    month->rows = lines;
    month->extracted_all = true;
    std::vector<TDocQueryHit> scan, hot;
    v().searchDocQueryMonth(kYear, 7, memo, matched, {}, scan);  // records the word over all accounts
    v().searchDocQueryMonth(kYear, 7, memo, matched, leaves, hot);
    std::vector<std::pair<int32_t, int32_t>> want, got;
    for (const TDocQueryFenluRow& l : lines)
      if (matched.count(l.document_id) && l.memo_norm.find(memo) != std::string::npos &&
          (leaves.empty() || leaves.count(l.code_id)))
        want.push_back({l.document_id, l.fenlu_id});
    for (const TDocQueryHit& h : hot) got.push_back({h.document_id, h.fenlu_id});
    // Sorted on both sides, since this test asks which lines are found and not in what order.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "round " << round << " memo " << memo;
  }
}

// Asked again for the same word, the month answers with the very lines of the scan, in its order.
TEST_F(DocFenluQuery, HotWordRepeatsTheScanInOrder) {
  std::mt19937 rng(7);
  std::vector<TDocQueryFenluRow> lines;
  std::unordered_set<int32_t> matched;
  for (int i = 0; i < 400; ++i) {
    TDocQueryFenluRow l;
    l.document_id = 1 + int32_t(rng() % 90);
    l.fenlu_id = i + 1;
    l.code_id = 1 + int32_t(rng() % 5);
    // About a third of the lines match, and the number at the end makes each memo different, so a
    // swapped line shows.
    l.memo = l.memo_norm = (rng() % 3 ? "办公费" : "差旅费") + std::to_string(i);
    lines.push_back(l);
    if (rng() % 4) matched.insert(l.document_id);
  }
  std::lock_guard lock(v().FDocQuery.FDocQueryLock);
  TDocQueryMonthSlot* month = v().docQueryMonthSlotFor(kYear, 7);
  month->rows = lines;
  month->extracted_all = true;
  std::vector<TDocQueryHit> scan, hot;
  // The first search scans the lines and records the word; the second, with the same arguments,
  // can answer from that record.
  v().searchDocQueryMonth(kYear, 7, "差旅", matched, {}, scan);
  v().searchDocQueryMonth(kYear, 7, "差旅", matched, {}, hot);
  auto keys = [](const std::vector<TDocQueryHit>& hits) {
    std::vector<std::tuple<int32_t, int32_t, int32_t, std::string>> out;
    for (const TDocQueryHit& h : hits) out.emplace_back(h.document_id, h.fenlu_id, h.code_id, h.memo);
    return out;
  };
  // Two empty lists would compare equal, and without a recorded word the second search would be a
  // scan too.
  ASSERT_FALSE(scan.empty());
  ASSERT_FALSE(v().FDocQuery.FDocQueryHotWords.empty());
  EXPECT_EQ(keys(hot), keys(scan));
}

TEST_F(DocFenluQuery, AVoucherThatNeverArrivesIsAnsweredAfterTheRetryBound) {
  // The body is missing, so the query must fetch it before it can answer.
  indexRow(cs_ac_document_main, "I220|E70220|month:3|document_pzzid:1|document_no:20|status:1");  // no body
  server->accept = false;  // every fetch is answered 404 at once
  TCounted a;
  int32_t page = 1;
  v().getLayuiDataList("ac_document_main", page, 50, "memo=发票", a.make(), false);
  runAll();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.code, 1);
  EXPECT_TRUE(a.rows.empty());
  // The busy mark must fall after a failed query as well, not just after a good one.
  EXPECT_FALSE(v().FDocQueryList.FDocQueryUiBusy.load());
  EXPECT_TRUE(log->has("凭证查询缓存|fenlu query retry overflow where=memo=发票"));
}

TEST_F(DocFenluQuery, ARunMeetingAnotherCallersFetchIsAnsweredAfterIt) {
  indexRow(cs_ac_document_main, "I221|E70221|month:3|document_pzzid:1|document_no:21|status:1");
  // The dashboards' fetch is in flight: sent, its answer not come.
  engine->getSourceData(cs_ac_document_main, {221}, nullptr, 0, "");
  engine->runCommand();
  TCounted a;
  query("memo=发票", 1, 50, a);
  // The run neither answers early without voucher 221 nor fails; it waits for the fetch already on
  // its way.
  EXPECT_EQ(a.calls, 0);
  EXPECT_TRUE(log->has("凭证查询缓存|fenlu wait year bodies year=2024 work=2024"));
  // The other fetch ends with the body.
  TCashDataNode row;
  {
    TCashSceneData& s = slot(cs_ac_document_main);
    std::lock_guard lock(s.FLock);
    TCashDataNode* r = s.getCachIndex(221, false);
    // The body, the flag and the cleared mark have to be in place before the waiters are resolved,
    // because the waiting run then goes on and reads the row from the cache. The copy is taken
    // under the lock, so it can be passed on after the lock is released.
    r->setData(fenluVoucher(221, 3, "[{\"jf\":7,\"jj\":\"1.00\",\"jg\":1,\"jk\":1,\"jh\":\"发票二\"}]"));
    r->d.base.flag = cdf_DataPresent;
    engine->clearRowFetching(*r);
    row = *r;
  }
  engine->resolveFetchWaiters(cs_ac_document_main, 221, {row}, 0, "");
  runAll();
  ASSERT_EQ(a.calls, 1);
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.rows[0].d.base.id, 202);
  EXPECT_EQ(a.rows[1].d.base.id, 221);
}

// A row's fetching mark left behind by a fetch that is over holds no run: the body is asked for.
TEST_F(DocFenluQuery, AMarkNoFetchStandsBehindIsNotWaitedOn) {
  indexRow(cs_ac_document_main, "I223|E70223|month:3|document_pzzid:1|document_no:23|status:1");
  {
    TCashSceneData& s = slot(cs_ac_document_main);
    std::lock_guard lock(s.FLock);
    engine->markRowFetching(*s.getCachIndex(223, false));
  }
  // A higher count afterwards proves that a request for the body really went out.
  const size_t before = server->count();
  TCounted a;
  query("memo=发票", 1, 50, a);
  EXPECT_FALSE(log->has("凭证查询缓存|fenlu wait year bodies year=2024 work=2024"));
  EXPECT_GT(server->count(), before) << "the run waited on a fetch that is over";
}

TEST_F(DocFenluQuery, ARunOfTheSameWhereWaitsForTheOutstandingFetch) {
  indexRow(cs_ac_document_main, "I222|E70222|month:3|document_pzzid:1|document_no:22|status:1");  // no body
  // Hold the server's answer: the first run's fetch stays outstanding.
  TCounted first, second;
  engine->pushCashCommand(cdct_queryDocumentFenlu, {"memo=发票", "1", "50", "0"}, first.make());
  engine->runCommand();
  // Same where but another page size: the second run must not send the same fetch again, yet its
  // caller still needs an answer of its own.
  engine->pushCashCommand(cdct_queryDocumentFenlu, {"memo=发票", "1", "10", "0"}, second.make());
  engine->runCommand();
  EXPECT_TRUE(log->has("凭证查询缓存|fenlu query wait in-flight skip year=2024"));
  EXPECT_EQ(first.calls + second.calls, 0);
  ASSERT_GE(server->count(), 1u);
  // The server never answers: each fetch expires, both runs go again, and the retry bound
  // answers them.
  for (int i = 0; i < 6 && first.calls + second.calls < 2; ++i) {
    clock->Advance(91000);
    tick();
    runAll();
  }
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
}

TEST_F(DocFenluQuery, GroupedViewWithoutAVoucherAndFreedClosures) {
  TCounted a;
  query("document_view=group&memo=没有", 1, 50, a);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.code, 1);
  TCounted b;
  query("document_view=group&memo=发票", 1, 50, b);
  ASSERT_EQ(b.calls, 1);
  ASSERT_EQ(b.rows.size(), 1u);
  // The grouped view marks the line that matched the search.
  EXPECT_EQ(b.lines()[0]["query_match"], 1);

  // A request waiting for a year is released uncalled when the engine goes.
  TClosureProbe probe;
  engine->pushCashCommand(cdct_queryDocumentFenlu, {"year=2022&memo=发票", "1", "50", "0"}, probe.make());
  runAll();
  // Shows that the request is really parked. Had it been answered or dropped before this point,
  // the release below would prove nothing.
  EXPECT_EQ(v().FDocQueryResume.FDocQueryResumeKind.load(), 2);
  v().freePendingCallbacks();
  EXPECT_TRUE(probe.released());
  EXPECT_EQ(probe.calls.load(), 0);
}

}  // namespace
