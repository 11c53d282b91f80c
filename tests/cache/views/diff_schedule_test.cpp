#include <functional>

#include "book_fixture.h"
#include "cache/views/report_calc_hooks.h"
#include "doc_query_probe.h"

namespace {

class DiffSchedule : public RecordingViewsTest {
 protected:
  // "page <month>[ cursor]" for index pages, "scene <n>" for differential updates, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& c : server->calls()) {
      EXPECT_TRUE(c.markAnswered);
      EXPECT_FALSE(c.success || c.error);
      if (c.name == "Cash\\getDocumentIndexPage") {
        const size_t at = c.data.find("&cursor=");
        out.push_back("page " + c.data.substr(c.data.find("&month=") + 7, c.data.find("&page=") - c.data.find("&month=") - 7) +
                      (at == std::string::npos ? "" : " " + c.data.substr(at + 8)));
      } else {
        const size_t at = c.data.find("&data=");
        out.push_back("scene " + c.data.substr(at + 6, c.data.find(',', at) - at - 6));
      }
    }
    server->clear();
    return out;
  }
  const TDiffSchedItem* item(TDiffSchedKind kind, int32_t scene, uint8_t month) {
    for (const TDiffSchedItem& i : v().FDiffSchedData.FDiffSched)
      if (i.kind == kind && i.scene == scene && i.month == month) return &i;
    return nullptr;
  }
  static std::string page(int32_t page, int32_t pages, int32_t month, int32_t complete, int32_t rows,
                          const std::string& cursor, int32_t filtered, const std::string& body,
                          int32_t shop = kShop, int32_t scene = cs_ac_document_main) {
    return "(docindex)(" + std::to_string(page) + "|" + std::to_string(pages) + "|41|" + std::to_string(shop) +
           "|2024|" + std::to_string(scene) + "|" + std::to_string(month) + "|" + std::to_string(complete) + "|" +
           std::to_string(rows) + "|" + cursor + "|" + std::to_string(filtered) + ")" + body;
  }
  static std::string voucherRow(int32_t id, int32_t month) {
    return "I" + std::to_string(id) + "|E" + std::to_string(80000 + id) + "|month:" + std::to_string(month) +
           "|document_pzzid:1|document_no:" + std::to_string(id) + "|status:1";
  }
  size_t docRows() {
    std::lock_guard lock(slot(cs_ac_document_main).FLock);
    return slot(cs_ac_document_main).FDataList.size();
  }
};

const std::vector<std::string> kYearScenes = {"scene 61", "scene 64", "scene 65", "scene 66", "scene 67",
                                              "scene 68", "scene 69", "scene 70", "scene 71", "scene 72"};

TEST_F(DiffSchedule, FillsTheTiersOnceAndReArmsFinishedItems) {
  v().enqueueShopYearDiffSchedule();
  const size_t n = v().FDiffSchedData.FDiffSched.size();
  std::vector<std::string> order;
  for (const TDiffSchedItem& i : v().FDiffSchedData.FDiffSched)
    order.push_back(std::to_string(i.pri) + (i.kind == dskDocIndexPage ? " page " : " scene ") + std::to_string(i.scene) +
                    "/" + std::to_string(i.month));
  std::vector<std::string> expected = {"1 page 63/5", "1 scene 62/0", "2 scene 60/0", "3 page 63/4", "3 page 63/6",
                                       "4 scene 63/0"};
  for (int32_t scene = 60; scene <= 85; ++scene)
    if (!isUnknownSceneByIndex(scene) && scene != cs_ac_code && scene != cs_ac_document_type &&
        scene != cs_ac_document_main)
      expected.push_back("5 scene " + std::to_string(scene) + "/0");
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(log->has("差量分级|sched enqueue n=" + std::to_string(n) + " shop=1234 year=2024 month=5"));

  for (TDiffSchedItem& i : v().FDiffSchedData.FDiffSched) i.done = true;
  v().FDiffSchedData.FDiffSched[3].pri = 0;
  v().enqueueShopYearDiffSchedule();
  EXPECT_EQ(v().FDiffSchedData.FDiffSched.size(), n);
  for (const TDiffSchedItem& i : v().FDiffSchedData.FDiffSched) EXPECT_FALSE(i.done);
  EXPECT_EQ(v().FDiffSchedData.FDiffSched[3].pri, 0);  // never raised again

  // A neighbouring month already complete is not added; nothing without a book.
  v().resetDocCover(kShop, kYear);
  v().setDocCover(kYear, 6, dicsComplete, 1, 1, "", "", false);
  v().enqueueShopYearDiffSchedule();
  EXPECT_EQ(item(dskDocIndexPage, cs_ac_document_main, 6), nullptr);
  EXPECT_NE(item(dskDocIndexPage, cs_ac_document_main, 4), nullptr);
  v().diffSchedAdd(0, dskSceneDiff, 0, kYear, cs_ac_code, 0, "");
  EXPECT_EQ(v().FDiffSchedData.FDiffSched.size(), n - 1);
}

TEST_F(DiffSchedule, LargeRequestsGoOneAtATimeAndTimeOutsSendAgain) {
  v().enqueueShopYearDiffSchedule();
  tick();
  EXPECT_EQ(sent(), (std::vector<std::string>{"page 5", "scene 62", "scene 60", "page 4", "page 6", "scene 63"}));
  EXPECT_EQ(v().docCoverRecord(5).state, dicsLoading);
  EXPECT_TRUE(log->has("差量分级|sched scene pri=4 scene=63 key=0"));
  EXPECT_TRUE(log->has("差量分级|docIndexPage ask shop=1234 year=2024 month=5 cursor= limit=50"));
  clock->Advance(19999);
  tick();
  EXPECT_TRUE(sent().empty());
  // The tier-4 request timed out: everything in flight goes again, tier 4 before tier 5.
  clock->Advance(1);
  tick();
  EXPECT_EQ(sent(), (std::vector<std::string>{"page 5", "scene 62", "scene 60", "page 4", "page 6", "scene 63"}));
  EXPECT_TRUE(log->has("差量分级|sched item timeout key=0|1234|2024|63|0|"));
  // Its answer arrives: the year tables follow one at a time.
  v().noteSceneDiffArrived(cs_ac_document_main, kYear);
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{kYearScenes[0]});
  v().noteSceneDiffArrived(61, kYear);
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{kYearScenes[1]});

  // A busy voucher query holds tiers 4 and 5 back, but not the others.
  v().noteSceneDiffArrived(64, kYear);
  v().FDocQueryList.FDocQueryUiBusy = true;
  v().diffSchedAdd(0, dskDocIndexPage, kShop, kYear, cs_ac_document_main, 9, "");
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 9"});
  v().FDocQueryList.FDocQueryUiBusy = false;
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{kYearScenes[2]});

  // Nothing without a connection.
  server->connected = false;
  clock->Advance(30000);
  tick();
  EXPECT_TRUE(sent().empty());
}

TEST_F(DiffSchedule, SceneKeysAndFailedSends) {
  slot(cs_ac_document_type).FUpdateKey = 17;
  slot(cs_ac_period_end_summary).FUpdateKey = 23;
  v().diffSchedAdd(1, dskSceneDiff, kShop, kYear, cs_ac_document_type, 0, "");
  v().diffSchedAdd(1, dskSceneDiff, kShop, kYear, cs_ac_period_end_summary, 0, "");
  TReportCalcLoader shell;
  shell.periodEndSummary = [](TCashData&) { return true; };
  setReportCalcLoader(shell);
  tick();
  setReportCalcLoader({});
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].data.starts_with("shop_id=1234&year=2024&cover_ack=1&token="));
  EXPECT_TRUE(calls[0].data.ends_with("&data=62,17"));
  EXPECT_TRUE(calls[1].data.ends_with("&data=" + std::to_string(cs_ac_period_end_summary) + ",0"));
  server->clear();
  server->accept = false;
  clock->Advance(20000);
  tick();
  EXPECT_TRUE(log->has("差量分级|sched scene ajax fail scene=62"));
  EXPECT_TRUE(item(dskSceneDiff, cs_ac_document_type, 0)->inFlight);
  EXPECT_TRUE(log->has("差量分级|sched scene pri=1 scene=" + std::to_string(cs_ac_period_end_summary) + " key=23"));
}

TEST_F(DiffSchedule, IndexPageRequests) {
  EXPECT_TRUE(v().askDocumentIndexPage(0, 5, "", 500));
  EXPECT_TRUE(v().askDocumentIndexPage(kYear, 6, "cur|x", 0));
  EXPECT_FALSE(v().askDocumentIndexPage(kYear, 13, "", 50));
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].data.starts_with("shop_id=1234&year=2024&month=5&page=1&limit=100&token="));
  EXPECT_FALSE(calls[0].data.find("&cursor=") != std::string::npos);
  EXPECT_TRUE(calls[1].data.starts_with("shop_id=1234&year=2024&month=6&page=1&limit=50&"));
  EXPECT_TRUE(calls[1].data.ends_with("&cursor=cur|x"));
  EXPECT_EQ(v().docCoverRecord(6).cursor, "cur|x");
  // A complete month is not asked again without a cursor; no connection asks nothing.
  v().setDocCover(kYear, 7, dicsComplete, 1, 1, "", "", false);
  server->clear();
  EXPECT_TRUE(v().askDocumentIndexPage(kYear, 7, "", 50));
  EXPECT_TRUE(server->calls().empty());
  server->connected = false;
  EXPECT_FALSE(v().askDocumentIndexPage(kYear, 8, "", 50));
  // The worker command reads its texts.
  server->connected = true;
  engine->pushCashCommandNoCallback(cdct_requestDocumentIndexPage, {"2024", "9", "", "x"});
  tick();
  ASSERT_EQ(server->calls().size(), 1u);
  EXPECT_NE(server->calls()[0].data.find("&month=9&page=1&limit=50&"), std::string::npos);
}

TEST_F(DiffSchedule, MergesPagesAndCompletesTheMonthOnTheLastOne) {
  v().enqueueShopYearDiffSchedule();
  tick();
  sent();
  slot(cs_ac_document_main).FUpdateKey = 99;
  engine->LiteSyncCashData(page(1, 3, 5, 0, 0, "", 0, voucherRow(501, 5) + ";" + voucherRow(502, 5)));
  EXPECT_EQ(docRows(), 2u);
  EXPECT_EQ(slot(cs_ac_document_main).FUpdateKey, 99u);
  EXPECT_TRUE(item(dskDocIndexPage, cs_ac_document_main, 5)->inFlight);
  EXPECT_EQ(v().docCoverRecord(5).state, dicsLoading);
  EXPECT_TRUE(log->has("差量分级|docindex merge shop=1234 year=2024 month=5 page=1/3 complete=0 rows=0 local=2 "
                       "updateKeyKeep=99 bytes="));

  // The last packet of an incomplete answer re-arms the month at priority 0 with its cursor.
  engine->LiteSyncCashData(page(3, 3, 5, 0, 120, "c2", 0, voucherRow(503, 5)));
  const TDiffSchedItem* m5 = item(dskDocIndexPage, cs_ac_document_main, 5);
  ASSERT_NE(m5, nullptr);
  EXPECT_EQ(std::make_tuple(int(m5->pri), m5->cursor, m5->inFlight, m5->done), std::make_tuple(0, std::string("c2"), false, false));
  EXPECT_EQ(v().docCoverRecord(5).state, dicsPartial);
  EXPECT_EQ(v().docCoverRecord(5).cursor, "c2");
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5 c2"});

  // Complete but filtered: partial, asked again at every step from the item's cursor.
  engine->LiteSyncCashData(page(1, 1, 5, 1, 120, "", 1, ""));
  EXPECT_EQ(v().docCoverRecord(5).state, dicsPartial);
  EXPECT_TRUE(v().docCoverRecord(5).filtered);
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5 c2"});
  engine->LiteSyncCashData(page(1, 1, 5, 1, 120, "", 1, ""));
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5 c2"});

  engine->LiteSyncCashData(page(2, 2, 5, 1, 3, "", 0, voucherRow(504, 5)));
  EXPECT_EQ(v().docCoverRecord(5).state, dicsComplete);
  EXPECT_EQ(v().docCoverRecord(5).snapshot_key, 41u);
  EXPECT_TRUE(item(dskDocIndexPage, cs_ac_document_main, 5)->done);
  EXPECT_EQ(pageCalls("OnCashSceneIndexReady"), std::vector<std::string>{"ac_document_main"});
  EXPECT_EQ(slot(cs_ac_document_main).FUpdateKey, 99u);
  EXPECT_EQ(docRows(), 4u);
  tick();
  EXPECT_TRUE(sent().empty());
}

// A large month is read in the largest pages the call takes, one page at a time and each page
// once: a late copy of an answer, a query waiting for the month and answers queued behind a
// long transfer never make a page asked again while it is on its way.
TEST_F(DiffSchedule, ALargeMonthIsReadInBigPagesEachAskedOnce) {
  v().diffSchedAdd(1, dskDocIndexPage, kShop, kYear, cs_ac_document_main, 5, "");
  tick();
  auto limits = [&] {
    std::vector<std::string> out;
    for (const auto& c : server->calls()) {
      const size_t at = c.data.find("&limit=") + 7;
      out.push_back(c.data.substr(at, c.data.find('&', at) - at));
    }
    return out;
  };
  EXPECT_EQ(limits(), std::vector<std::string>{"50"});  // nothing known of the month yet
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5"});
  // Bodies left out until the last page: a query finds no row of the month and waits.
  const std::string first = page(1, 1, 5, 0, 3334, "o50", 0, "");
  engine->LiteSyncCashData(first);
  tick();
  EXPECT_EQ(limits(), std::vector<std::string>{"100"});
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5 o50"});

  // The first answer again (sent twice, or the first ask's copy after a time-out): late.
  engine->LiteSyncCashData(first);
  EXPECT_TRUE(log->has("差量分级|docindex late answer month=5 next=o50"));
  // A voucher query waiting for the month hurries the reading, it does not start it over.
  TClosureProbe probe;
  std::string state;
  v().FDocQueryList.FDocQueryUiBusy = true;
  EXPECT_TRUE(v().docQueryWaitIndex(kYear, 5, 5, "", 1, 1, 50, 0, probe.make(), state));
  v().FDocQueryList.FDocQueryUiBusy = false;
  tick();
  EXPECT_TRUE(sent().empty());

  // Packets of a long transfer keep coming for 40 s: the page is on its way behind them.
  for (int i = 0; i < 8; ++i) {
    clock->Advance(5000);
    engine->LiteSyncCashData("(index)(1|9|7|1234|2024|61)");
    tick();
  }
  EXPECT_TRUE(sent().empty());
  // Nothing at all for the whole time-out: the answer is lost and asked again, once.
  clock->Advance(kDiffSchedTimeoutMs);
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5 o50"});
  tick();
  EXPECT_TRUE(sent().empty());

  engine->LiteSyncCashData(page(1, 1, 5, 0, 3334, "o150", 0, ""));
  engine->LiteSyncCashData(page(1, 1, 5, 0, 3334, "o150", 0, ""));  // the re-ask's answer
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5 o150"});
  engine->LiteSyncCashData(page(1, 1, 5, 1, 3334, "", 0, voucherRow(503, 5)));
  EXPECT_EQ(v().docCoverRecord(5).state, dicsComplete);
  tick();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(docRows(), 1u);
}

// Whether a sum over some months of the open year would be a part of the book's: while the
// year's tables are still coming, or while a month of them is read page by page.
TEST_F(DiffSchedule, TheIndexIsLoadingUntilTheMonthsAreWhole) {
  struct TCase {
    const char* what;
    std::function<void()> state;
    uint8_t first, last;
    bool loading;
  };
  const std::vector<TCase> cases = {
      {"never asked: the store's index as it is", [] {}, 1, 5, false},
      {"month read page by page", [&] { v().setDocCover(kYear, 5, dicsPartial, 1, 300, "o50", "", false); }, 5, 5, true},
      {"only its first page asked", [&] { v().setDocCover(kYear, 5, dicsLoading, 0, 0, "", "", false); }, 5, 5, true},
      {"another month read", [&] { v().setDocCover(kYear, 5, dicsPartial, 1, 300, "o50", "", false); }, 4, 4, false},
      {"the year's schedule started", [&] { v().enqueueShopYearDiffSchedule(); }, 2, 2, true},
      {"the work month whole, the year's tables still coming",
       [&] {
         v().enqueueShopYearDiffSchedule();
         v().setDocCover(kYear, 5, dicsComplete, 1, 300, "", "", false);
       },
       5, 5, true},
      {"the voucher table came, the other tables not",
       [&] {
         v().enqueueShopYearDiffSchedule();
         v().markDocCoverYearComplete(kYear, 9, 900);
         v().noteSceneDiffArrived(cs_ac_document_main, kYear);
       },
       1, 12, true},
      {"every table of the year came",
       [&] {
         v().enqueueShopYearDiffSchedule();
         v().markDocCoverYearComplete(kYear, 9, 900);
         for (const TDiffSchedItem& i : std::vector<TDiffSchedItem>(v().FDiffSchedData.FDiffSched))
           if (i.kind == dskSceneDiff) v().noteSceneDiffArrived(i.scene, i.year);
       },
       1, 12, false},
      {"the year's tables coming, but no connection", [&] {
         v().enqueueShopYearDiffSchedule();
         server->connected = false;
       }, 4, 4, false},
      {"another year", [&] { v().enqueueShopYearDiffSchedule(); }, 1, 12, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    v().resetDocCover(kShop, kYear);
    c.state();
    const uint16_t year = std::string(c.what) == "another year" ? kYear - 1 : kYear;
    EXPECT_EQ(v().docIndexLoading(year, c.first, c.last), c.loading);
    server->connected = true;
  }
}

TEST_F(DiffSchedule, MalformedAndForeignPacketsAreDropped) {
  engine->LiteSyncCashData("(docindex)(1|1|41|1234|2024|63|5|1|1|)" + voucherRow(601, 5));
  EXPECT_TRUE(log->has("差量分级|docindex header skip len=10 head=1|1|41|1234|2024|63|5|1|1|"));
  engine->LiteSyncCashData(page(1, 1, 5, 1, 1, "", 0, voucherRow(602, 5), 999));
  engine->LiteSyncCashData(page(1, 1, 5, 1, 1, "", 0, voucherRow(603, 5), kShop, cs_ac_code));
  EXPECT_EQ(docRows(), 0u);
  EXPECT_EQ(v().docCoverRecord(5).state, dicsUnknown);
  // A packet without a book is taken for the open one.
  engine->LiteSyncCashData(page(1, 1, 5, 1, 1, "", 0, voucherRow(604, 5), 0));
  EXPECT_EQ(docRows(), 1u);
}

TEST_F(DiffSchedule, AQueryWaitsForItsMonthAndResumesOnce) {
  TClosureProbe probe;
  std::string state;
  v().FDocQueryList.FDocQueryUiBusy = true;
  EXPECT_TRUE(v().docQueryWaitIndex(0, 5, 5, "memo=租金&month=5", 2, 3, 20, 1, probe.make(), state));
  EXPECT_EQ(state, "syncing");
  EXPECT_TRUE(log->has("差量分级|query wait index year=2024 month=5 kind=2"));
  const TDiffSchedItem* m5 = item(dskDocIndexPage, cs_ac_document_main, 5);
  ASSERT_NE(m5, nullptr);
  EXPECT_EQ(m5->pri, 0);
  EXPECT_FALSE(probe.released());
  tick();
  EXPECT_EQ(sent(), std::vector<std::string>{"page 5"});

  engine->LiteSyncCashData(page(1, 1, 5, 1, 0, "", 0, ""));
  // A query's search texts are the user's: the log gives the where clause's length only.
  EXPECT_TRUE(log->has("差量分级|query resume after index kind=2 where=<len=15>"));
  EXPECT_FALSE(v().FDiffSchedData.FDocIndexPageWaiting.load());
  tick();
  ASSERT_EQ(rec().runs.size(), 1u);
  const TRecordingViews::TRun run = rec().runs[0];
  EXPECT_EQ(std::make_tuple(run.kind, run.where, run.page, run.limit, run.retry),
            std::make_tuple(2, std::string("memo=租金&month=5"), 3, 20, 1));
  run.callback({}, 0, "");
  run.callback({}, 0, "");
  EXPECT_EQ(probe.calls.load(), 1);
  rec().runs.clear();
  EXPECT_TRUE(probe.released());
}

TEST_F(DiffSchedule, WaitsThatEndWithoutAnAnswerReleaseTheirClosure) {
  TClosureProbe first, second;
  std::string state;
  // Focus month: the single month, else the working month inside the range, else the first.
  EXPECT_TRUE(v().docQueryWaitIndex(kYear, 7, 9, "a=1", 1, 1, 50, 0, first.make(), state));
  EXPECT_EQ(v().FDiffSchedData.FDocIndexWaitMonth, 7);
  EXPECT_TRUE(v().docQueryWaitIndex(kYear, 3, 6, "a=2", 1, 1, 50, 0, second.make(), state));
  EXPECT_EQ(v().FDiffSchedData.FDocIndexWaitMonth, 5);
  EXPECT_TRUE(first.released());  // replaced by the newer wait
  EXPECT_EQ(first.calls.load(), 0);

  // The page has left when the month completes.
  engine->LiteSyncCashData(page(1, 1, 5, 1, 0, "", 0, ""));
  EXPECT_TRUE(log->has("差量分级|query resume skip leave page"));
  EXPECT_TRUE(second.released());
  EXPECT_EQ(second.calls.load(), 0);
  tick();
  EXPECT_TRUE(rec().runs.empty());

  // Rows present, a complete month or no connection: no wait.
  TClosureProbe third;
  EXPECT_FALSE(v().docQueryWaitIndex(kYear, 5, 5, "", 1, 1, 50, 0, third.make(), state));
  EXPECT_EQ(state, "complete_empty");
  server->connected = false;
  EXPECT_FALSE(v().docQueryWaitIndex(kYear, 8, 8, "", 1, 1, 50, 0, third.make(), state));
  EXPECT_EQ(state, "incomplete");
  server->connected = true;
  indexRow(cs_ac_document_main, voucherRow(701, 9));
  EXPECT_FALSE(v().docQueryWaitIndex(kYear, 9, 9, "", 1, 1, 50, 0, third.make(), state));
  EXPECT_EQ(state, "partial");
  EXPECT_FALSE(v().FDiffSchedData.FDocIndexPageWaiting.load());

  // A coverage reset drops a stored wait.
  TClosureProbe fourth;
  EXPECT_TRUE(v().docQueryWaitIndex(kYear, 10, 10, "", 1, 1, 50, 0, fourth.make(), state));
  v().resetDocCover(kShop, kYear);
  EXPECT_TRUE(fourth.released());
  EXPECT_EQ(fourth.calls.load(), 0);
  EXPECT_TRUE(v().FDiffSchedData.FDiffSched.empty());
}

}  // namespace
