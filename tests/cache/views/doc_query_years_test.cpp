/*
 * Checks how years other than the open one are made ready for voucher queries. A year is marked as
 * prepared and, separately, as having its bodies fetched. docPrepareQueue and docQueryWaitOverlay
 * hold a query with its closure while the years it needs are prepared in turn, and the query then
 * runs. Time moves by hand through tick() and the clock, and the resumed queries land in
 * rec().runs, where a test can inspect them and call their callbacks.
 */
#include "book_fixture.h"
#include "doc_query_probe.h"

namespace {

class DocQueryYears : public RecordingViewsTest {
 protected:
  // Returns a copy made under FDocYearsLock, so the caller compares a snapshot and no longer holds
  // the lock when it calls the views again.
  std::vector<uint16_t> prepared() {
    std::lock_guard lock(v().FDocQuery.FDocYearsLock);
    return v().FDocQuery.FDocQueryPreparedYears;
  }
  std::vector<uint16_t> waiting() {
    std::lock_guard lock(v().FDocQuery.FDocYearsLock);
    return v().FDocQuery.FDocQueryWaitYears;
  }
  // The last page of a year's voucher index, as the server sends it for a preparation.
  void indexArrives(uint16_t year, const std::string& rows) {
    engine->LiteSyncCashData("(index)(1|1|5|1234|" + std::to_string(year) + "|63)" + rows);
  }
};

TEST_F(DocQueryYears, ReadinessOfOtherYears) {
  EXPECT_EQ(v().docYearsNeedingPrepare(2021, 2024), (std::vector<uint16_t>{2021, 2022, 2023}));
  v().markDocYearPrepared(2022);
  // The repeated mark must not add a second entry and 1999 must not be taken at all; the list then
  // holds 2022 alone.
  v().markDocYearPrepared(2022);
  v().markDocYearPrepared(1999);
  EXPECT_EQ(prepared(), std::vector<uint16_t>{2022});
  EXPECT_EQ(v().docYearsNeedingPrepare(2021, 2024), (std::vector<uint16_t>{2021, 2023}));
  // A range whose first year lies after its last is empty, and so is one made of years too early
  // to be accepted.
  EXPECT_TRUE(v().docYearsNeedingPrepare(2024, 2021).empty());
  EXPECT_TRUE(v().docYearsNeedingPrepare(1998, 1999).empty());

  // The open year is judged by its coverage; its list entry plays no part.
  v().markDocYearPrepared(kYear);
  EXPECT_EQ(prepared(), (std::vector<uint16_t>{2022, 2024}));
  EXPECT_FALSE(v().docYearIndexReady(kYear));
  // This is the step that makes the open year ready: being in the prepared list one line earlier
  // left docYearIndexReady false.
  v().markDocCoverYearComplete(kYear, 1, 0);
  EXPECT_TRUE(v().docYearIndexReady(kYear));

  v().markDocYearFetchDone(2023);
  v().markDocYearFetchDone(2023);
  EXPECT_TRUE(v().docYearFetchDone(2023));
  EXPECT_FALSE(v().docYearFetchDone(1999));
  v().clearDocYearFetchDone();
  EXPECT_FALSE(v().docYearFetchDone(2023));
}

TEST_F(DocQueryYears, AYearWithoutVouchersIsPreparedAndFetchedAtOnce) {
  // Two ways to have no vouchers are told apart in the log: 2021 was never prepared and has no
  // overlay, while 2022 has an overlay without an index. Both end as prepared and fetched, since
  // there are no bodies to wait for.
  v().noteDocYearOverlayReady(2021);
  EXPECT_TRUE(log->has("凭证查询缓存|doc year empty ready miss overlay year=2021"));
  v().runPrepareReportViewYearInLink(2022, "ac_document_main", false);
  v().noteDocYearOverlayReady(2022);
  EXPECT_TRUE(log->has("凭证查询缓存|doc year empty ready no index year=2022"));
  EXPECT_TRUE(v().docYearIndexReady(2021) && v().docYearIndexReady(2022));
  EXPECT_TRUE(v().docYearFetchDone(2021) && v().docYearFetchDone(2022));
  // A year whose overlay holds vouchers is prepared but its bodies are not fetched yet.
  v().runPrepareReportViewYearInLink(2023, "ac_document_main", false);
  monthVouchers(*v().viewYearSlotHandle(2023, cs_ac_document_main), 2023);
  v().noteDocYearOverlayReady(2023);
  EXPECT_TRUE(v().docYearIndexReady(2023));
  EXPECT_FALSE(v().docYearFetchDone(2023));
}

TEST_F(DocQueryYears, WaitingForOneYearIsRefusedForTheOpenYearAndForAPreparedOne) {
  TClosureProbe probe;
  v().runPrepareReportViewYearInLink(2022, "ac_document_main", false);
  // Drops the traffic of the preparation above, so that the empty call list below proves the three
  // refused waits sent nothing.
  server->clear();
  EXPECT_FALSE(v().docQueryWaitOverlay(kYear, 1, "w", 1, 50, 0, probe.make()));
  EXPECT_FALSE(v().docQueryWaitOverlay(2022, 1, "w", 1, 50, 0, probe.make()));
  EXPECT_FALSE(v().docQueryWaitOverlay(1999, 1, "w", 1, 50, 0, probe.make()));
  EXPECT_EQ(v().FDocQueryResume.FDocQueryResumeKind.load(), 0);
  EXPECT_TRUE(waiting().empty());
  EXPECT_TRUE(server->calls().empty());

  EXPECT_TRUE(v().docQueryWaitOverlay(2021, 2, "memo=x", 2, 10, 1, probe.make()));
  EXPECT_TRUE(log->has("凭证列表查询|query wait overlay year=2021 kind=2"));
  EXPECT_TRUE(log->has("凭证列表查询|doc prepare queue n=1 first=2021 kind=2 setView=0"));
  EXPECT_EQ(waiting(), std::vector<uint16_t>{2021});
  EXPECT_EQ(diffLists(), std::vector<std::string>{"63,0"});
  EXPECT_EQ(v().reportViewYear(), 0);  // not made the view year
  EXPECT_TRUE(v().documentListExportBusy());
}

TEST_F(DocQueryYears, AWaitOverTwoYearsPreparesThemInTurnAndQueuesTheQueryOnce) {
  TClosureProbe probe;
  // An empty list of years and a query kind of 0 are both refused, and neither may leave a waiting
  // query behind.
  EXPECT_FALSE(v().docPrepareQueue({}, 1, "w", 1, 50, 0, probe.make()));
  EXPECT_FALSE(v().docPrepareQueue({2022}, 0, "w", 1, 50, 0, probe.make()));
  const std::vector<uint16_t> years = v().docYearsNeedingPrepare(2022, 2024);
  ASSERT_TRUE(v().docPrepareQueue(years, 1, "year>=2022&status=2", 2, 30, 1, probe.make()));
  EXPECT_TRUE(log->has("凭证列表查询|doc prepare queue n=2 first=2022 kind=1 setView=0"));
  EXPECT_EQ(diffTexts().size(), 1u);
  EXPECT_NE(diffTexts()[0].find("&year=2022&"), std::string::npos);

  // 2022 arrives (with no vouchers): the next year is prepared.
  indexArrives(2022, "");
  EXPECT_TRUE(log->has("凭证列表查询|doc prepare next year=2023"));
  EXPECT_EQ(waiting(), std::vector<uint16_t>{2023});
  EXPECT_TRUE(v().docYearFetchDone(2022));
  EXPECT_EQ(diffTexts().size(), 2u);
  tick();
  // The first of two years being done must not release the query; it stays held while 2023 is
  // awaited.
  EXPECT_TRUE(rec().runs.empty());

  // 2023 never arrives: the preparation ends by its deadline and the query goes once.
  clock->Advance(15000);
  tick();
  // The log carries the length of the condition in place of its text: "year>=2022&status=2" has 19
  // characters.
  EXPECT_TRUE(log->has("凭证列表查询|doc prepare done kind=1 where=<len=19>"));
  EXPECT_EQ(v().FDocQueryResume.FDocQueryResumeKind.load(), 0);
  EXPECT_TRUE(waiting().empty());
  // The preparation ended in the tick before; this one lets the resumed query reach rec().runs.
  tick();
  ASSERT_EQ(rec().runs.size(), 1u);
  const TRecordingViews::TRun run = rec().runs[0];
  EXPECT_EQ(std::make_tuple(run.kind, run.where, run.page, run.limit, run.retry),
            std::make_tuple(1, std::string("year>=2022&status=2"), 2, 30, 1));
  // The second call must be swallowed, so that the waiting closure is answered once however often
  // the query reports.
  run.callback({}, 1, "x");
  run.callback({}, 1, "x");
  EXPECT_EQ(probe.calls.load(), 1);
  // A later preparation of some year finds no waiting query.
  v().runPrepareReportViewYearInLink(2021, "ac_code", false);
  clock->Advance(15000);
  tick();
  tick();
  EXPECT_EQ(rec().runs.size(), 1u);
}

TEST_F(DocQueryYears, ReplacedAndClearedWaitsReleaseTheirClosureUncalled) {
  TClosureProbe first, second;
  ASSERT_TRUE(v().docPrepareQueue({2021}, 1, "a", 1, 50, 0, first.make()));
  ASSERT_TRUE(v().docQueryWaitOverlay(2022, 2, "b", 1, 50, 0, second.make()));
  // There is room for one waiting query. The newer one takes the place of the older, whose closure
  // is destroyed without being called, so a caller must not count on an answer.
  EXPECT_TRUE(first.released());
  EXPECT_EQ(first.calls.load(), 0);
  EXPECT_FALSE(second.released());
  v().markDocYearFetchDone(2020);
  v().clearReportViewYear();
  EXPECT_FALSE(v().docYearFetchDone(2020));  // at once, before the worker clears
  tick();
  EXPECT_TRUE(second.released());
  EXPECT_EQ(second.calls.load(), 0);
  EXPECT_EQ(v().FDocQueryResume.FDocQueryResumeKind.load(), 0);
  EXPECT_TRUE(waiting().empty());
  EXPECT_TRUE(prepared().empty());
  EXPECT_FALSE(v().documentListExportBusy());
  // The preparation that was running ends without resuming anything.
  clock->Advance(15000);
  tick();
  tick();
  EXPECT_TRUE(rec().runs.empty());
}

}  // namespace
