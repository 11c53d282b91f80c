/*
 * Exercises how the cache views handle report periods: which ones are closed, which version of a
 * report applies, and how a calculation waits for data still on its way. The fixture fills a book
 * and puts a recording grid, page and toast list behind the hooks the views call. The waiting
 * tests share one path: a begin or mark call arms a state, an arrival, a cover change or the clock
 * moves it on, and engine->cashWorkerTick() finishes it. What the grid recorded then shows how the
 * wait ended.
 */
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "book_fixture.h"
#include "cache/views/report_calc_hooks.h"
#include "net/net_hooks.h"

// The report calculation's request, as far as these tests need one.
struct TReportCalcRequest {
  // Nonzero stands for data left over from an earlier calculation; the loader test reads it back
  // to see whether the request was reset before loading.
  int filled = 0;
};

namespace {

using nlohmann::ordered_json;

// Writes every call into one list, so a test compares the order across different methods as well
// as their arguments.
class TFakeGrid : public TReportGrid {
 public:
  void setReportCalcRecalc(bool value) override { calls.push_back(std::string("recalc=") + (value ? "1" : "0")); }
  void setSuppressNotifyDone(bool value) override {
    calls.push_back(std::string("suppress=") + (value ? "1" : "0"));
  }
  // std::to_string promotes the uint8_t month to int, so month 3 is recorded as "3" and not as a
  // control character. The table text stands in brackets to make an empty one visible as "[]".
  void calcTable(int32_t plusId, uint8_t monthId, const std::string& tableText) override {
    calls.push_back("calc " + std::to_string(plusId) + " " + std::to_string(monthId) + " [" + tableText + "]");
  }
  void notifyAccountFunctionDone() override { calls.push_back("done"); }
  std::vector<std::string> calls;
};

class ReportPeriodsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    // The value is copied into a string before setenv replaces it, because the pointer from getenv
    // may not survive that call. The zone is fixed because the period tests compare Unix seconds
    // with local month ends.
    savedTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    buildBook();
    indexRow(cs_ac_over, "I303|E9303|month:3|status:1");
    indexRow(cs_ac_over, "I304|E9304|month:5|status:1");  // the open work month, listed as closed
    // Plus 502 and 503 are two versions in group 90, with 503 the current one; 504 is alone in
    // group 91 and has no is_current field. The resolve tests depend on exactly this layout.
    indexRow(cs_plus_soft, "I502|E1502|T报表|style:1|plus_edition_group_id:90|is_current:0|file_path:r2.wqf");
    indexRow(cs_plus_soft, "I503|E1503|T报表|style:1|plus_edition_group_id:90|is_current:1|file_path:r3.wqf");
    indexRow(cs_plus_soft, "I504|E1504|T旧表|style:1|plus_edition_group_id:91");
    // Month 3 has a stored table for both versions of group 90, quarter 21 has two rows for the
    // same plus 503, and 504 has none at all.
    indexRow(cs_plus_table_data, "I801|E1801|month:3|plus_id:502");
    indexRow(cs_plus_table_data, "I802|E1802|month:3|plus_id:503");
    indexRow(cs_plus_table_data, "I803|E1803|month:21|plus_id:503");
    indexRow(cs_plus_table_data, "I804|E1804|month:21|plus_id:503");
    indexRow(cs_plus_table_data, "I805|E1805|month:4|plus_id:503");
    {
      TCashSceneData& s = slot(cs_plus_table_data);
      std::lock_guard lock(s.FLock);
      // Row 805 is the only table for month 4, so flagging it as gone makes lookups for that month
      // come back empty although the row is still in the slot.
      s.getCachIndex(805, false)->d.base.flag |= 0x1000;
      // A fixed key makes the request text predictable: the fetch test expects it as the second
      // number of "68,77".
      s.FUpdateKey = 77;
    }
    page.name = "report.html";
    TCachePageHooks hooks;
    // hasPage is read at each call, not when the hook is set, so a test can take the page away in
    // the middle of a fetch.
    hooks.CurHtml = [this]() -> TCachePage* { return hasPage ? &page : nullptr; };
    setCachePageHooks(hooks);
    // The lookup is recorded even when it returns null, which lets a test count how often the
    // views asked for the grid.
    setReportGridLookup([this](const std::string& workName, const std::string& domID) -> std::shared_ptr<TReportGrid> {
      lookups.push_back(workName + "|" + domID);
      return gridThere ? grid : nullptr;
    });
    NetHooks().addOneToast = [this](const std::string& text, int32_t kind, int32_t seconds) {
      toasts.push_back(text + "/" + std::to_string(kind) + "/" + std::to_string(seconds));
    };
  }
  void TearDown() override {
    // The grid lookup and the toast hook capture this fixture, so they are taken out before it is
    // destroyed. The loader goes too, since the tests' loaders refer to their own local variables.
    setReportGridLookup(nullptr);
    setReportCalcLoader({});
    NetHooks().addOneToast = nullptr;
    // An empty savedTz means TZ was not set, and it is then removed again instead of being set to
    // an empty string. tzset must follow for the C library to take up the change.
    if (savedTz.empty()) unsetenv("TZ");
    else setenv("TZ", savedTz.c_str(), 1);
    tzset();
    ViewsTest::TearDown();
  }
  // Writes the user's row for the shop again under the same id, with the work month as the last
  // part of the date field; setWorkMonth(3) gives "2023-01-01_2024_3".
  void setWorkMonth(int month) {
    indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:2023-01-01_2024_" + std::to_string(month) +
                               "|ismanage:1");
  }

  std::string savedTz;
  TRecordingPage page;
  bool hasPage = true;
  bool gridThere = true;
  std::shared_ptr<TFakeGrid> grid = std::make_shared<TFakeGrid>();
  std::vector<std::string> lookups;
  std::vector<std::string> toasts;
};

TEST_F(ReportPeriodsTest, EndDatesAndLastMonths) {
  struct TCase {
    uint8_t period;
    uint16_t year;
    const char* text;
  };
  // Codes 1 to 12 are months, 21 to 24 quarters and 31 and 32 half-years; other codes give an
  // empty text. The February cases cover the century rule: 2100 is divisible by 100 but not by 400
  // and has 28 days, while 2000 has 29.
  const TCase cases[] = {
      {2, 2024, "2024-02-29 23:59:59"}, {2, 2023, "2023-02-28 23:59:59"}, {2, 2100, "2100-02-28 23:59:59"},
      {2, 2000, "2000-02-29 23:59:59"}, {21, 2024, "2024-03-31 23:59:59"}, {22, 2024, "2024-06-30 23:59:59"},
      {31, 2023, "2023-06-30 23:59:59"}, {32, 2100, "2100-12-31 23:59:59"}, {11, 2024, "2024-11-30 23:59:59"},
      {13, 2024, ""},                   {0, 2024, ""},                    {25, 2024, ""},
  };
  // The cast to int makes a failure print the period as a number, since a stream would print
  // uint8_t as a character.
  for (const TCase& c : cases)
    EXPECT_EQ(TCashDataViews::getReportPeriodEndDate(c.period, c.year), c.text) << int(c.period) << " " << c.year;
  EXPECT_EQ(TCashDataViews::reportPeriodLastMonth(24), 12);
  EXPECT_EQ(TCashDataViews::reportPeriodLastMonth(33), 0);
}

TEST_F(ReportPeriodsTest, SealedPeriods) {
  // Work month 5, months up to 5 listed as closed.
  EXPECT_FALSE(v().isReportPeriodSealed(5));  // the open work month
  EXPECT_TRUE(v().isReportPeriodSealed(4));
  // A longer period is judged by its last month: quarter 21 ends in March, before work month 5,
  // while quarter 22 ends in June and is still open.
  EXPECT_TRUE(v().isReportPeriodSealed(21));
  EXPECT_FALSE(v().isReportPeriodSealed(22));
  EXPECT_FALSE(v().isReportPeriodSealed(0));
  EXPECT_FALSE(v().isReportPeriodSealed(13));
  // Moving the work month is not enough, because months 3 and 5 are also listed as closed. Both
  // rows are written again with status 0, so quarter 21 lacks its last month.
  setWorkMonth(3);
  indexRow(cs_ac_over, "I303|E9303|month:3|status:0");
  indexRow(cs_ac_over, "I304|E9304|month:5|status:0");
  EXPECT_FALSE(v().isReportPeriodSealed(21));  // last closed month 2
  EXPECT_TRUE(v().isReportPeriodSealed(2));
}

TEST_F(ReportPeriodsTest, VersionsAndStoredTables) {
  EXPECT_EQ(v().getPlusExcelFunctionDataIndexEx(503, 21).d.base.id, 804);  // the later one
  EXPECT_EQ(v().getPlusExcelFunctionDataIndexEx(503, 3).d.base.id, 802);
  EXPECT_EQ(v().getPlusExcelFunctionDataIndexEx(503, 4).d.base.id, 0);  // removed by the server
  // A lookup without a match returns an empty row, recognised by id 0, so callers test the id.
  EXPECT_EQ(v().getPlusExcelFunctionDataIndexEx(503, 40).d.base.id, 0);
  EXPECT_EQ(v().getPlusEditionGroupId(502), 90);
  EXPECT_EQ(v().getPlusEditionGroupId(504), 91);
  EXPECT_EQ(v().getPlusEditionGroupId(999), 0);
  EXPECT_EQ(v().getPlusEditionGroupId(0), 0);
  EXPECT_TRUE(v().hasReportTableDataForEditionGroup(90, 3));
  EXPECT_FALSE(v().hasReportTableDataForEditionGroup(91, 3));
  // The only row for month 4 is the flagged 805, which must not count as a stored table for the
  // group.
  EXPECT_FALSE(v().hasReportTableDataForEditionGroup(90, 4));

  // With group 0 the group is looked up from the plus itself, here 90. The answer is 502, from row
  // 801, although 503 has a table for month 3 as well. In an open month, or when no stored table
  // is found for the group, the id passed in comes back unchanged.
  EXPECT_EQ(v().resolveReportPlusId(503, 0, 3), 502);  // sealed: the version the stored table used
  EXPECT_TRUE(log->has("[USE] plusHit year=2024 cidYear=2024 month=3 plus=502 work=2024 view=0 ptrWork=True"));
  EXPECT_EQ(v().resolveReportPlusId(503, 90, 5), 503);  // the open work month
  EXPECT_EQ(v().resolveReportPlusId(504, 0, 3), 504);
  EXPECT_EQ(v().resolveReportPlusId(0, 90, 3), 0);
  EXPECT_EQ(v().resolveReportPlusId(999, 0, 3), 999);

  EXPECT_EQ(v().resolveCurrentReportPlusId(503, 0), 503);
  EXPECT_EQ(v().resolveCurrentReportPlusId(502, 90), 503);
  EXPECT_EQ(v().resolveCurrentReportPlusId(504, 0), 504);
  EXPECT_EQ(v().resolveCurrentReportPlusId(999, 0), 999);
  // On() is compared as a whole list, so each of the four calls above must log exactly one line on
  // this channel, in call order: already current, older version resolved, no current version in
  // the group, and no group.
  EXPECT_EQ(log->On("报表右键"), (std::vector<std::string>{
                                     "resolveCurrentReportPlusId 已是当前版 plus_id=503 group=90",
                                     "resolveCurrentReportPlusId 历史版=502 解析到当前版=503 group=90",
                                     "resolveCurrentReportPlusId 未找到当前版 plus_id=504 group=91 沿用原id",
                                     "resolveCurrentReportPlusId plus_id=999 无group，沿用原id",
                                 }));

  EXPECT_EQ(v().getPlusPathFileName(502), "r2.wqf");
  EXPECT_EQ(v().getPlusPathFileName(1), "");
  // ASSERT ends the test here when the hook is not set, before the next line would call it.
  ASSERT_TRUE(NetHooks().getPlusPathFileName);
  EXPECT_EQ(NetHooks().getPlusPathFileName(503), "r3.wqf");
  EXPECT_EQ(NetHooks().getPathFileName(503), "");
}

TEST_F(ReportPeriodsTest, PlusListsOfAPeriod) {
  // Valid JSON that is not an array, an empty text and broken JSON all give an empty array, so the
  // caller can parse the result in every case.
  EXPECT_EQ(v().filterPlusListJsonByPeriod("{\"id\":1}", 3), "[]");
  EXPECT_EQ(v().filterPlusListJsonByPeriod("", 3), "[]");
  EXPECT_EQ(v().filterPlusListJsonByPeriod("[1,2", 3), "[]");
  // Measured against the end of March 2024: 601 is created later and dropped, 502 is just as late
  // but kept because group 90 has a stored table for month 3, and 610 is created in the last
  // second and kept. 1711900799 is 23:59:59 on 31 March in Shanghai, so 602 has stopped within the
  // period; 603 stops one second later and stays. The unreadable stop time of 604 is ignored, and
  // the bare 7 is dropped as no object.
  const std::string list =
      "[{\"id\":600,\"created_at\":\"2024-01-01 08:00:00\",\"name\":\"早\"},"
      "{\"id\":601,\"created_at\":\"2024-05-01 00:00:00\"},"
      "{\"id\":502,\"plus_edition_group_id\":90,\"created_at\":\"2024-05-01 00:00:00\"},"
      "{\"id\":610,\"created_at\":\"2024-03-31 23:59:59\"},"
      "{\"id\":602,\"stopped_at\":1711900799},"
      "{\"id\":603,\"stopped_at\":\"1711900800\"},"
      "{\"id\":604,\"stopped_at\":\"x\"},"
      "7]";
  const ordered_json kept = ordered_json::parse(v().filterPlusListJsonByPeriod(list, 3));
  std::vector<int> ids;
  for (const auto& item : kept) ids.push_back(item["id"].get<int>());
  EXPECT_EQ(ids, (std::vector<int>{600, 502, 610, 603, 604}));
  EXPECT_EQ(kept[0]["name"], "早");
  // Without a stored table a late creation is dropped.
  EXPECT_EQ(v().filterPlusListJsonByPeriod("[{\"id\":504,\"created_at\":\"2024-05-01\"}]", 3), "[]");
}

TEST_F(ReportPeriodsTest, FetchFinishesByArrivalOrTimeout) {
  // The same fetch begun twice while it is running sends only one request, as the single entry in
  // diffLists() shows.
  v().beginReportTableFetch(503, 21, "grid1", "report.html");
  v().beginReportTableFetch(503, 21, "grid1", "report.html");
  EXPECT_EQ(diffLists(), (std::vector<std::string>{"68,77"}));
  engine->cashWorkerTick();
  EXPECT_TRUE(grid->calls.empty());
  v().markReportTableFetchArrived();
  engine->cashWorkerTick();
  // The order matters here: recalculation is switched on and suppression off before calcTable
  // runs.
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"recalc=1", "suppress=0", "calc 503 21 []"}));
  // One lookup after two ticks: the tick before the arrival did not even ask for the grid.
  EXPECT_EQ(lookups, (std::vector<std::string>{"report.html|grid1"}));
  EXPECT_FALSE(v().FReportFetch.FReportFetchActive);

  // No stored table: the grid hears that its calculation is done, at 15000 ms.
  grid->calls.clear();
  v().beginReportTableFetch(504, 3, "grid2", "report.html");
  // The limit is inclusive: nothing happens at 14999 ms, and the tick at 15000 ms ends the fetch.
  // Without a stored table for plus 504 there is no calcTable call, only the release of the
  // suppression and the done notice.
  clock->Advance(14999);
  engine->cashWorkerTick();
  EXPECT_TRUE(grid->calls.empty());
  clock->Advance(1);
  engine->cashWorkerTick();
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"suppress=0", "done"}));
  EXPECT_EQ(diffLists().size(), 2u);
  // An arrival with no fetch changes nothing.
  v().markReportTableFetchArrived();
  EXPECT_FALSE(v().FReportFetch.FReportFetchPending);
}

TEST_F(ReportPeriodsTest, FetchEndsSilentlyWithoutItsPageOrGrid) {
  struct TCase {
    const char* name;
    std::function<void()> change;
  };
  // Each change happens between the request and its arrival, so the tick has to check page and
  // grid again and not rely on what was there at the start.
  const TCase cases[] = {
      {"page replaced", [this] { page.name = "other.html"; }},
      {"no page", [this] { hasPage = false; }},
      {"grid lost", [this] { gridThere = false; }},
  };
  for (const TCase& c : cases) {
    page.name = "report.html";
    hasPage = gridThere = true;
    v().beginReportTableFetch(503, 21, "grid1", "report.html");
    c.change();
    v().markReportTableFetchArrived();
    engine->cashWorkerTick();
    // Not even "done" may reach the grid. The list is never cleared between the cases because it
    // has to stay empty throughout.
    EXPECT_TRUE(grid->calls.empty()) << c.name;
    EXPECT_FALSE(v().FReportFetch.FReportFetchActive) << c.name;
    EXPECT_EQ(v().FReportFetch.FReportFetchDomID, "") << c.name;
  }
}

TEST_F(ReportPeriodsTest, FetchThatCannotBeSentFinishesNextTick) {
  server->accept = false;
  v().beginReportTableFetch(503, 3, "grid1", "report.html");
  // A refused request marks the fetch as arrived straight away, so the next tick finishes it with
  // the stored table of month 3 instead of waiting for the timeout.
  EXPECT_TRUE(v().FReportFetch.FReportFetchPending);
  engine->cashWorkerTick();
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"recalc=1", "suppress=0", "calc 503 3 []"}));

  // A view year without its overlay: no request, the fetch finishes at once.
  server->accept = true;
  grid->calls.clear();
  // The view year differs from the work year 2024 and no data for 2023 has been set up, so the
  // request is refused and logged, and the count taken before the call stays the same.
  v().FViewYear.FReportViewYear = 2023;
  const size_t before = diffLists().size();
  v().beginReportTableFetch(503, 3, "grid1", "report.html");
  EXPECT_EQ(diffLists().size(), before);
  EXPECT_TRUE(log->has("报表跨年|报表缓存同步 兜底拒绝 无查看年叠加层 year=2023 workYear=2024"));
  engine->cashWorkerTick();  // the stored table is looked up in the work year's slot then
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"recalc=1", "suppress=0", "calc 503 3 []"}));
  v().FViewYear.FReportViewYear = 0;
}

TEST_F(ReportPeriodsTest, SnapshotRetryRecalculatesOnce) {
  bool shell = true;
  TReportCalcLoader loader;
  // The hook reports whether the period-end figures are still shells. It reads the local variable
  // at each call, so setting shell to false later plays the part of real figures arriving.
  loader.periodEndSummary = [&](TCashData&) { return shell; };
  setReportCalcLoader(loader);
  v().markWorkPeriodSnapRetry(503, 4, "grid1", "report.html");
  v().requestPeriodEndSnapshotFullIndex(0);
  // Key 0 for both slots asks for everything, unlike the fetch above, which sends the slot's own
  // key 77.
  EXPECT_EQ(diffLists().back(), "70,0;71,0");
  EXPECT_TRUE(log->has("报表期间|[E] request snapshot full index year=2024 data=70,0;71,0"));
  EXPECT_TRUE(log->has("报表期间|[F] snapRetry mark plus=503 month=4 excel=report.html|grid1"));
  EXPECT_TRUE(v().workPeriodSnapRetryWaiting());
  clock->Advance(2000);
  engine->cashWorkerTick();
  EXPECT_TRUE(grid->calls.empty());
  shell = false;
  v().noteWorkPeriodSnapSceneArrived();
  // The second tick shows that one arrival leads to one calculation. This path calls calcTable
  // alone, without the recalc and suppress calls that a finished fetch makes.
  engine->cashWorkerTick();
  engine->cashWorkerTick();
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"calc 503 4 []"}));
  EXPECT_FALSE(v().workPeriodSnapRetryWaiting());
  // The tried flag outlives the finished retry and is lowered by cancelWorkPeriodSnapRetry, as the
  // end of this test checks.
  EXPECT_TRUE(v().workPeriodSnapRetryTried());
  EXPECT_TRUE(toasts.empty());
  // A packet while no retry is active changes nothing.
  v().noteWorkPeriodSnapSceneArrived();
  EXPECT_FALSE(v().FSnapRetry.FWorkPeriodSnapRetryPending);
  // 20000 ms is past the 15000 ms limit, so a state still armed would show up here as a timeout.
  clock->Advance(20000);
  engine->cashWorkerTick();
  EXPECT_EQ(grid->calls.size(), 1u);
  // A report of another period clears the tried flag.
  v().cancelWorkPeriodSnapRetry();
  EXPECT_FALSE(v().workPeriodSnapRetryTried());
}

// A report that found its months' vouchers still coming is calculated again once they are
// whole, once, and only while its page and grid are still there.
TEST_F(ReportPeriodsTest, AReportWaitingForTheIndexIsCalculatedOnceItIsWhole) {
  struct TCase {
    const char* what;
    bool page, gridThere;
    std::vector<std::string> calls;
  };
  for (const TCase& c : std::vector<TCase>{{"still shown", true, true, {"calc 503 5 []"}},
                                           {"page left", false, true, {}},
                                           {"grid gone", true, false, {}}}) {
    SCOPED_TRACE(c.what);
    grid->calls.clear();
    hasPage = gridThere = true;
    v().resetDocCover(1234, 2024);
    // Month 5 is only partly covered, which holds the wait open; the tick below must leave the
    // grid alone until the cover turns complete.
    v().setDocCover(2024, 5, dicsPartial, 1, 300, "o50", "", false);
    v().markWorkPeriodIndexWait(503, 5, "grid1", "report.html", 2024, 1, 5);
    engine->cashWorkerTick();
    EXPECT_TRUE(grid->calls.empty());
    // Page or grid goes before the cover is complete, so the wait must notice it when it finishes.
    // Those cases expect an empty list, without a "done".
    hasPage = c.page;
    gridThere = c.gridThere;
    v().setDocCover(2024, 5, dicsComplete, 1, 300, "", "", false);
    engine->cashWorkerTick();
    engine->cashWorkerTick();
    EXPECT_EQ(grid->calls, c.calls);
  }
  // A newer calculation of the page replaces the wait.
  grid->calls.clear();
  hasPage = gridThere = true;
  v().setDocCover(2024, 5, dicsPartial, 1, 300, "o50", "", false);
  v().markWorkPeriodIndexWait(503, 5, "grid1", "report.html", 2024, 1, 5);
  // The cover turns complete only after the cancel, so any call on the grid would come from a wait
  // that was not dropped.
  v().cancelWorkPeriodIndexWait();
  v().setDocCover(2024, 5, dicsComplete, 1, 300, "", "", false);
  engine->cashWorkerTick();
  EXPECT_TRUE(grid->calls.empty());
}

TEST_F(ReportPeriodsTest, SnapshotRetryEndsWithAToast) {
  TReportCalcLoader loader;
  loader.periodEndSummary = [](TCashData&) { return true; };
  setReportCalcLoader(loader);
  // Checks every field of the retry, including the tried flag: a failed retry is wiped completely,
  // while a successful one leaves that flag set.
  auto cleared = [this] {
    const TSnapRetryState& r = v().FSnapRetry;
    return !r.FWorkPeriodSnapRetryActive && !r.FWorkPeriodSnapRetryPending && !r.FWorkPeriodSnapRetryTried &&
           r.FWorkPeriodSnapRetryPlusId == 0 && r.FWorkPeriodSnapRetryMonthId == 0 &&
           r.FWorkPeriodSnapRetryDomID.empty() && r.FWorkPeriodSnapRetryWorkName.empty() &&
           r.FWorkPeriodSnapRetryDeadline == 0;
  };
  // Answered again with shells.
  v().markWorkPeriodSnapRetry(503, 4, "grid1", "report.html");
  v().noteWorkPeriodSnapSceneArrived();
  engine->cashWorkerTick();
  // The recorded form is text, kind and seconds, so this is kind 2 shown for 4 seconds. The grid
  // also gets "done", which ends its calculation without a table.
  EXPECT_EQ(toasts, (std::vector<std::string>{"已结月科目快照仍无金额，无法计算当期报表/2/4"}));
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"done"}));
  EXPECT_TRUE(cleared());
  EXPECT_TRUE(log->has("[F] snapRetry arrived but still shell"));
  // Not answered.
  toasts.clear();
  grid->calls.clear();
  v().markWorkPeriodSnapRetry(503, 4, "grid1", "report.html");
  clock->Advance(14999);
  engine->cashWorkerTick();
  EXPECT_TRUE(toasts.empty());
  clock->Advance(1);
  engine->cashWorkerTick();
  EXPECT_EQ(toasts, (std::vector<std::string>{"同步已结月科目快照超时，请稍后重开当期报表/2/4"}));
  EXPECT_EQ(grid->calls, (std::vector<std::string>{"done"}));
  EXPECT_TRUE(cleared());
  EXPECT_TRUE(log->has("[F] snapRetry timeout plus=503 month=4"));
  // Page changed before the answer: silent.
  toasts.clear();
  grid->calls.clear();
  // Without a loader no hook reports shells, so the silent end rests on the changed page alone.
  setReportCalcLoader({});
  v().markWorkPeriodSnapRetry(503, 4, "grid1", "report.html");
  page.name = "home.html";
  v().noteWorkPeriodSnapSceneArrived();
  engine->cashWorkerTick();
  EXPECT_TRUE(toasts.empty());
  EXPECT_TRUE(grid->calls.empty());
  EXPECT_TRUE(cleared());
  EXPECT_TRUE(log->has("[F] snapRetry cancel html changed"));
  // Grid lost.
  page.name = "report.html";
  gridThere = false;
  v().markWorkPeriodSnapRetry(503, 4, "grid1", "report.html");
  v().noteWorkPeriodSnapSceneArrived();
  engine->cashWorkerTick();
  EXPECT_TRUE(cleared());
  EXPECT_TRUE(log->has("[F] snapRetry cancel excel lost"));
}

TEST_F(ReportPeriodsTest, WorkPeriodLoaderEntries) {
  // A leftover message must be cleared even when no loader is set; the call then returns false
  // with an empty text.
  std::string err = "old";
  TReportCalcRequest req;
  EXPECT_FALSE(v().loadReportCalcWorkPeriodRequest(2024, 5, 5, true, false, req, err, 503));
  EXPECT_EQ(err, "");
  EXPECT_TRUE(v().collectWorkMonthDocsNeedBody(5, true, true).empty());
  EXPECT_TRUE(v().collectCarryDocsNeedBody().empty());
  EXPECT_FALSE(v().periodEndSnapshotNeedFullIndex());
  TReportCalcLoader loader;
  std::string seen;
  loader.resetRequest = [](TReportCalcRequest& r) { r = {}; };
  loader.loadWorkPeriod = [&](TCashData&, uint16_t y, uint8_t wm, uint8_t m, bool a, bool u, TReportCalcRequest& r,
                              std::string& e, int32_t plus) {
    // Joins the arguments into one text to show that each is passed on in its place. "filled=0" at
    // the end shows that resetRequest ran before this hook.
    seen = std::to_string(y) + "/" + std::to_string(wm) + "/" + std::to_string(m) + "/" + (a ? "a" : "") +
           (u ? "u" : "") + "/" + std::to_string(plus) + " filled=" + std::to_string(r.filled);
    e = "no rows";
    return false;
  };
  // Returns the month it was given plus a fixed 9, so {5, 9} proves both that the argument arrived
  // and that the result was handed back.
  loader.collectWorkMonthDocs = [](TCashData&, uint8_t m, bool, bool) { return std::vector<int32_t>{m, 9}; };
  loader.collectCarryDocs = [](TCashData&) { return std::vector<int32_t>{4}; };
  setReportCalcLoader(loader);
  req.filled = 3;  // what an earlier calculation left in the caller's request
  EXPECT_FALSE(v().loadReportCalcWorkPeriodRequest(2024, 5, 21, true, false, req, err, 503));
  EXPECT_EQ(seen, "2024/5/21/a/503 filled=0");
  EXPECT_EQ(err, "no rows");
  EXPECT_EQ(v().collectWorkMonthDocsNeedBody(5, true, true), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(v().collectCarryDocsNeedBody(), (std::vector<int32_t>{4}));
}

}  // namespace
