// Loading the draft: accounts and items from the cache, money rows from the cache's worker,
// auxiliary lines from the server; answers in either order, stale loads, failures and the
// self-check.
#include "draft_fixture.h"

namespace {

// Two customer lines on 1122 (serial 5025) and a card line on 160101 (serial 5032).
const std::string kAuxLines =
    "0|5025|-4|31|0|10000|0|0|0|0|7|7|7|甲公司|9|9|9|9;"
    "0|5025|-4|32|0|5000|0|0|0|0|0|0|0| 乙公司 ;"
    "0|5032|-5|61|0|800000|0|0|0|0|0|0|0|车床|10|27|30|-5;"
    "0|5032|-5|0|0|100|0|0|0|0|0|0|0|铣床|5|27|30|2000;"
    "short|5025|-4;"
    "0|9999|-4|31|0|1|0|0|0|0|0|0|0|无主";

TEST_F(DraftTest, LoadTakesAccountsMoneyAndLinesAndRaisesTheEventsOnce) {
  // The cut at the last ";" matters because a line whose serial has no account fails the whole
  // load. The "short" line stays in and is passed over without failing it.
  loadWith(kAuxLines.substr(0, kAuxLines.rfind(";")));  // without the line of no account
  EXPECT_TRUE(draft->IsReady());
  EXPECT_FALSE(draft->IsLoading());
  EXPECT_EQ(draft->FCodes.size(), 12u);
  EXPECT_EQ(draft->FPlacesMoney, 2);
  // Host sums win over the cached row: 100.00 + 50.00.
  ASSERT_NE(money(25), nullptr);
  EXPECT_EQ(money(25)->slot(2), 15000);
  // Accounts without auxiliary lines keep the amounts of their cached money row.
  EXPECT_EQ(money(21)->slot(2), 10000);
  EXPECT_EQ(money(21)->slot(4), 10000);
  EXPECT_EQ(money(23)->slot(6), 300);
  // Customer lines carry no fixed-asset fields and no f values; a negative accumulation is 0.
  ASSERT_EQ(draft->FAux.size(), 4u);
  EXPECT_EQ(draft->FAux[0].fa_years, 0);
  // The line carries 7 in this place, and the load sets it to 0.
  EXPECT_EQ(draft->FAux[0].v[6], 0);
  // Blanks around the name in the line are cut off.
  EXPECT_EQ(draft->FAux[1].item_name, "乙公司");
  EXPECT_EQ(draft->FAux[2].fa_years, 10);
  EXPECT_EQ(draft->FAux[2].fa_accum, 0);
  EXPECT_EQ(draft->FAux[3].fa_accum, 2000);
  // The line names its account by serial 5032; the load resolves that to id 32.
  EXPECT_EQ(draft->FAux[2].code_id, 32);
  const std::vector<std::string> ev = events.list();
  // Exactly two events, and the order counts: the page gets the data before it is told that the
  // draft is ready.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(ev[0].starts_with("OnBalanceInited(")) << ev[0];
  // The leading 0 of the server's line has become the account id 25, "^" separates the fields, and
  // 10000 is written as 100.00. The three 7s arrive as 0.
  EXPECT_NE(ev[0].find(",#25^5025^-4^31^0^100.00^0^0^0^0^0^0^0^甲公司#25^"), std::string::npos) << ev[0];
  EXPECT_EQ(ev[1], "OnBeginDraftReady(1,)");
  EXPECT_EQ(draftServer.call(0).name, "Blanace/loadBeginAux");
  EXPECT_EQ(draftServer.call(0).data, "token=t&shop_id=1234");
  EXPECT_FALSE(storage("begin_draft_list_custom").empty());
}

TEST_F(DraftTest, TheLoadCompletesOnWhicheverAnswerComesLast) {
  draft->Load();
  // The server answers first. The money rows are delivered by the tick, so the load is still open
  // and no event may be raised yet.
  draftServer.call(0).success("");
  EXPECT_TRUE(events.list().empty());
  EXPECT_TRUE(draft->IsLoading());
  tick();
  EXPECT_EQ(events.named("OnBeginDraftReady"), std::vector<std::string>{"OnBeginDraftReady(1,)"});
  EXPECT_TRUE(draft->IsReady());
}

TEST_F(DraftTest, AnswersOfAnOlderLoadAreDropped) {
  draft->Load();
  // The second load raises the generation from 1 to 2, and from here on answers that carry 1 are
  // stale.
  draft->Load();
  tick();  // both money answers: the first is stale
  // These lines belong to the first load. Had they been taken, FAux would not be empty at the end.
  draftServer.call(0).success(kAuxLines);
  EXPECT_TRUE(events.list().empty());
  draftServer.call(1).success("");
  // The two events of the second load alone; the first one raises none.
  EXPECT_EQ(events.list().size(), 2u);
  EXPECT_TRUE(draft->FAux.empty());
  const std::vector<std::string> lines = log->On("期初草稿");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "money load skip stale gen=1 now=2"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "aux load skip stale gen=1 now=2"), lines.end());
}

TEST_F(DraftTest, FailuresReachThePageWithTheirMessage) {
  struct TCase {
    const char* what;
    std::function<void()> run;
    const char* ready;
  };
  const TCase cases[] = {
      {"not sent",
       [this] {
         // The request is refused on sending. FMsg keeps that exact reason, while the event,
         // raised once the money answer is in, carries the general text.
         draftServer.accept = false;
         draft->Load();
         EXPECT_EQ(draft->FMsg, "辅助明细请求未能发出");
         tick();
       },
       "OnBeginDraftReady(0,辅助明细加载失败)"},
      {"server failed",
       [this] {
         draft->Load();
         tick();
         draftServer.call(0).error("boom");
       },
       "OnBeginDraftReady(0,辅助明细加载失败)"},
      {"money error",
       [this] {
         draft->Load();
         // Hands in a failed money answer under the current generation. There is no tick in this
         // case, so the worker's own answer does not get in before it.
         draft->MoneyAnswer(draft->FLoadGen, {}, 3, "磁盘坏了");
         draftServer.call(0).success("");
       },
       "OnBeginDraftReady(0,期初金额加载失败 磁盘坏了)"},
      {"line without account",
       [this] {
         draft->Load();
         tick();
         draftServer.call(0).success(kAuxLines);
       },
       "OnBeginDraftReady(0,草稿自检失败 金额无宿主=0 辅助无宿主=1)"},
  };
  for (const TCase& c : cases) {
    // A new draft for each case, so no state of a failed load carries over; it needs the test
    // server set again.
    draft = std::make_unique<TAcBeginDraft>();
    draft->setServerForTest(draftServer.seam());
    events.clear();
    // Empties the list of calls, so that call(0) is the case's own request, and ends the refusal
    // set by the first case.
    draftServer.reset();
    c.run();
    EXPECT_EQ(events.named("OnBeginDraftReady"), std::vector<std::string>{c.ready}) << c.what;
    EXPECT_FALSE(draft->IsReady()) << c.what;
  }
}

TEST_F(DraftTest, MoneyRowsWithoutAccountFailTheSelfCheck) {
  // The money row names account 99 and serial 5099, neither of which is in the chart, so it counts
  // as one amount without a host.
  indexRow(cs_ac_beginbalance, "I204|E8204|code_id:99|code_sn:5099");
  bodyOf(cs_ac_beginbalance, 204, "d2:1");
  loadWith("");
  EXPECT_EQ(events.named("OnBeginDraftReady"),
            std::vector<std::string>{"OnBeginDraftReady(0,草稿自检失败 金额无宿主=1 辅助无宿主=0)"});
}

TEST_F(DraftTest, AnotherPageLoadsNothing) {
  page->setWork("home");
  draft->Load();
  // The check of the page comes before anything is sent, and the draft is not left in the loading
  // state.
  EXPECT_EQ(draftServer.count(), 0u);
  EXPECT_EQ(log->On("期初草稿"), std::vector<std::string>{"draft load skip work=home host="});
  EXPECT_FALSE(draft->IsLoading());
}

TEST_F(DraftTest, TemporaryIdsStartAboveEveryKnownId) {
  loadWith("");
  {
    std::lock_guard g(draft->FGate);
    // Without larger ids in the chart, temporary ids count up from 1000000000.
    EXPECT_EQ(draft->NextTempId(), 1000000001);
  }
  accounts({{1200000000, "1999", 1, 0, "大号"}});
  // The accounts are read inside Load itself, so the new start is in place before any answer. Id
  // 1200000000 lies above the usual start, and the next temporary id is one more.
  draft->Load();
  std::lock_guard g(draft->FGate);
  EXPECT_EQ(draft->NextTempId(), 1200000001);
}

}  // namespace
