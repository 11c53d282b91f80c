/*
 * Period closes reported by the server are played in, and the book's work period, the user's own
 * period and the requested tables are checked. A report names the new work period, so the closed
 * month is the one before it. A close in the work year moves the period and sends one differential
 * request, whereas one for another year only prepares that year's report tables. The remaining
 * tests cover the queries for the last closed month, which combine the work period with the rows
 * of cs_ac_over.
 */
#include "book_fixture.h"

#include <algorithm>

namespace {

// Starts each test with a filled book in work period 2024-5 and no page open.
class PeriodClose : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    // The hook reads currentPage when it is called, so a test can open or close the page later by
    // setting the pointer.
    setCachePageHooks({[this] { return currentPage; }, nullptr});
  }
  // Gives the book a begin date, a work period and exactly the listed closed months, so that
  // consecutive cases do not see each other's rows.
  void setPeriod(const std::string& beginTime, uint16_t year, uint8_t month, std::vector<int> closed) {
    engine->ShopSetValue({"begin_time", "work_year", "work_month"},
                         {beginTime, std::to_string(year), std::to_string(month)}, true);
    TCashSceneData& over = slot(cs_ac_over);
    {
      std::lock_guard lock(over.FLock);
      // Rows of the case before are dropped, and the table is tied to the book and year before new
      // ones are added.
      over.initData();
      over.setBookYear(kShop, kYear);
    }
    for (size_t i = 0; i < closed.size(); ++i)
      indexRow(cs_ac_over, "I" + std::to_string(400 + i) + "|E" + std::to_string(9400 + i) +
                               "|month:" + std::to_string(closed[i]) + "|status:1");
  }
  // Picks the queued commands that mention plus_table_data and joins their first three values,
  // leaving unrelated commands out of the comparison.
  std::vector<std::string> queuedPrepares() {
    std::vector<std::string> out;
    for (const TCommandValue& c : engine->queuedCommandValues())
      if (c[1].find("plus_table_data") != std::string::npos) out.push_back(c[0] + "|" + c[1] + "|" + c[2]);
    return out;
  }
  TRecordingPage page;
  TCachePage* currentPage = nullptr;
};

TEST_F(PeriodClose, ReportsFallBackOrStopWithTheirLines) {
  struct TCase {
    const char* name;
    int32_t shop;
    uint16_t year;
    uint8_t month;
    int32_t entered;
    // The exact lines on the close channel, in order. A fallback adds a line and goes on, while a
    // stop ends with 退出原因.
    std::vector<std::string> lines;
    bool taken;
  };
  const std::string p = "serverDocumentOverDone ";
  const TCase cases[] = {
      {"year 0", kShop, 0, 4, kShop, {p + "工作年无效 按当前工作年兜底=2024"}, true},
      {"month 13", kShop, 2024, 13, kShop, {p + "工作月无效 按当前工作月兜底=5"}, true},
      {"book 0", 0, 2024, 4, kShop, {p + "账套ID为空 按当前账套兜底=1234"}, true},
      {"book 0, none entered", 0, 2024, 4, 0, {p + "账套ID为空 按当前账套兜底=0", p + "退出原因=账套ID为空"}, false},
      {"another book", 999, 2024, 4, kShop, {p + "退出原因=账套不一致 本地=1234"}, false},
  };
  for (const TCase& c : cases) {
    // A report that is taken moves the work month, so each case starts again from 2024-5.
    engine->ShopSetValue({"work_year", "work_month"}, {"2024", "5"}, true);
    g_shop = c.entered;
    log->Clear();
    server->clear();
    v().serverDocumentOverDone(c.shop, c.year, c.month, 900, kUser);
    // The entered book is restored before the values are read and before the next case starts.
    g_shop = kShop;
    EXPECT_EQ(log->On("期末结账"), c.lines) << c.name;
    EXPECT_EQ(diffTexts().size(), c.taken ? 1u : 0u) << c.name;
    // Month 13 is replaced by the current month 5, so that report is taken and still leaves the
    // month unchanged.
    EXPECT_EQ(engine->ShopValue("work_month"), c.taken && c.month <= 12 ? "4" : "5") << c.name;
  }
}

TEST_F(PeriodClose, JanuaryCloseAsksTheYearBeforeWithOwnKeys) {
  const TCashSceneStyle scenes[] = {cs_ac_document_main, cs_ac_over, cs_ac_subledger, cs_ac_generalledger,
                                    cs_plus_table_data,  cs_ac_period_end_summary, cs_ac_period_end_cashflow};
  uint64_t key = 10;
  // Each table gets a distinct key, 10 to 16, so a key sent with the wrong table would show in the
  // request's list of table number and key pairs.
  for (TCashSceneStyle s : scenes) slot(s).FUpdateKey = key++;
  v().serverDocumentOverDone(kShop, 2024, 1, 777, kUser);
  EXPECT_EQ(engine->ShopValue("work_year"), "2024");
  EXPECT_EQ(engine->ShopValue("work_month"), "1");
  EXPECT_EQ(slot(cs_shop_user).FUpdateKey, 777u);
  EXPECT_EQ(slot(cs_shop_user).FDataList[0].d.base.flag, cdf_ServerChanged);  // saved here, not posted
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "Cash\\getDifferentialUpdate");
  EXPECT_TRUE(calls[0].markAnswered);
  EXPECT_FALSE(calls[0].success);
  EXPECT_FALSE(calls[0].error);
  const std::string list = "63,10;65,11;66,12;67,13;68,14;70,15;71,16";
  EXPECT_TRUE(calls[0].data.ends_with("&data=" + list)) << calls[0].data;
  // A work period of January 2024 means that December 2023 was closed, so the request is for 2023
  // although the work year is 2024.
  EXPECT_NE(calls[0].data.find("&year=2023&"), std::string::npos) << calls[0].data;
  EXPECT_TRUE(log->has("viewyear|[FLOW] diffReq year=2023 work=2024 view=0 shop=1234 data=" + list));
}

TEST_F(PeriodClose, CloseOfAnotherYearOnlyPreparesThatYear) {
  v().serverDocumentOverDone(kShop, 2023, 6, 1, kUser);
  // The closed year is not the work year: its tables are queued for preparation, nothing is sent
  // at once and the work month stays 5.
  EXPECT_EQ(queuedPrepares(),
            (std::vector<std::string>{"2023|plus_table_data,ac_over,ac_period_end_summary,ac_period_end_cashflow|0"}));
  EXPECT_TRUE(server->calls().empty());
  EXPECT_EQ(engine->ShopValue("work_month"), "5");

  // December of the work year closed: the report names January of the next year, and the
  // year to prepare is the work year itself.
  v().serverDocumentOverDone(kShop, 2025, 1, 1, kUser);
  tick();
  EXPECT_EQ(pageCalls("OnReportViewYearReady"), (std::vector<std::string>{"2024,1"}));
  EXPECT_EQ(engine->ShopValue("work_year"), "2024");
  EXPECT_EQ(engine->ShopValue("work_month"), "5");
  // The work year already has its own tables, so no overlay is built for it.
  EXPECT_EQ(v().viewYearSlotHandle(2024, cs_ac_over), nullptr);
  EXPECT_TRUE(log->has("报表跨年|查看年=工作年 不建叠加层 year=2024"));
}

TEST_F(PeriodClose, DatePickerMovesForTheClosingUserOnTheClosePage) {
  struct TCase {
    const char* name;
    bool hasPage;
    int32_t user;
    bool moves;
  };
  // Both kinds of slash are accepted, but overview.html shows that a name merely beginning like
  // the close page is not enough. The fourth case is a close by another user, the last one has no
  // page open.
  const TCase cases[] = {
      {"/account/over.html", true, kUser, true}, {"\\account\\over.html", true, kUser, true},
      {"/account/overview.html", true, kUser, false}, {"/account/over.html", true, 8, false},
      {"/account/over.html", false, kUser, false},
  };
  for (const TCase& c : cases) {
    engine->UserSetValue(kShop, {"cur_month"}, {"5"});
    page.name = c.name;
    page.inputs.clear();
    currentPage = c.hasPage ? &page : nullptr;
    v().serverDocumentOverDone(kShop, 2024, 4, 1, c.user);
    // The picker is set to the first day of the reported month, and the user's cur_month moves
    // only together with it.
    EXPECT_EQ(page.inputs, c.moves ? std::vector<std::string>{"datechoose=2024-04-01"} : std::vector<std::string>{})
        << c.name << " " << c.user;
    EXPECT_EQ(engine->UserValue(kShop, "cur_month"), c.moves ? "4" : "5") << c.name << " " << c.user;
  }
}

// Another client closed, reopened or ended the year; the server's membership row brings the
// book's new work period. A user working in the former one moves with it (a voucher typed there
// would go into a closed month); one looking at another month stays.
TEST_F(PeriodClose, AUserInTheFormerWorkPeriodFollowsTheBooksNewOne) {
  struct TCase {
    const char* name;
    const char* was;   // the row's "date" before, and the user's period
    const char* cur;   // "year-month"
    const char* now;   // the row's "date" the server sends
    const char* want;  // the user's period after
  };
  const TCase cases[] = {
      {"closed elsewhere", "2024_5", "2024-5", "2024_6", "2024-6"},
      {"reopened elsewhere", "2024_6", "2024-6", "2024_5", "2024-5"},
      {"year end elsewhere", "2024_12", "2024-12", "2025_1", "2025-1"},
      {"looking at an earlier month", "2024_5", "2024-3", "2024_6", "2024-3"},
      {"row sent again unchanged", "2024_5", "2024-3", "2024_5", "2024-3"},
      {"date the row cannot say", "2024_5", "2024-5", "2024", "2024-5"},
  };
  const auto row = [](const std::string& date) {
    // The date field holds a begin date, then the work year and month, joined by underscores; a
    // row with only "2024" after the begin date therefore names no month.
    return "I11|E11|T测试账套|user_id:7|shop_id:1234|date:2023-01-01_" + date + "|ismanage:1";
  };
  // The close's tables, asked for ahead of the year's queued updates whenever the period moved.
  const auto closeTablesAsked = [this] {
    std::vector<int32_t> out;
    for (TDiffSchedItem& i : v().FDiffSchedData.FDiffSched) {
      if (i.kind == dskSceneDiff && i.pri == 1 && !i.done && i.year == kYear) out.push_back(i.scene);
      i.done = true;
    }
    // Sorted because only the set of tables matters here, not the order in which they were
    // scheduled.
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<int32_t> closeTables = {cs_ac_document_main,  cs_ac_over,           cs_ac_subledger,
                                            cs_ac_generalledger,  cs_plus_table_data,   cs_ac_period_end_summary,
                                            cs_ac_period_end_cashflow};
  for (const TCase& c : cases) {
    indexRow(cs_shop_user, row(c.was));
    const std::string cur = c.cur;
    engine->UserSetValue(kShop, {"cur_year", "cur_month"}, {cur.substr(0, 4), cur.substr(5)});
    // Putting the former period in place can itself schedule requests; they are drained here so
    // that only the second row's effect is measured.
    closeTablesAsked();
    indexRow(cs_shop_user, row(c.now));
    EXPECT_EQ(engine->UserValue(kShop, "cur_year") + "-" + engine->UserValue(kShop, "cur_month"), c.want) << c.name;
    // The tables depend on the book's move, not the user's: someone looking at March stays there,
    // yet the tables are asked for. A bare four-digit year counts as no move.
    const bool moved = std::string(c.was) != c.now && std::string(c.now).size() > 4;
    EXPECT_EQ(closeTablesAsked(), moved ? closeTables : std::vector<int32_t>{}) << c.name;
  }
}

TEST_F(PeriodClose, QueryYearIsReplacedOrAppended) {
  struct TCase {
    const char* query;
    uint16_t year;
    const char* want;
  };
  // Year 0 leaves the query as it is, an empty value is filled in, and a missing parameter is
  // appended.
  const TCase cases[] = {
      {"a=1&year=2020&b=2", 2024, "a=1&year=2024&b=2"}, {"a=1", 2024, "a=1&year=2024"},
      {"a=1&year=2020", 0, "a=1&year=2020"},           {"a=1&year=", 2023, "a=1&year=2023"},
  };
  for (const TCase& c : cases) EXPECT_EQ(v().replaceQueryYear(c.query, c.year), c.want) << c.query;
}

TEST_F(PeriodClose, LastClosedPeriods) {
  struct TCase {
    const char* begin;
    uint16_t workYear;
    uint8_t workMonth;
    std::vector<int> closed;
    bool valid;
    uint16_t year;
    uint8_t month;
  };
  // The result is the later of the month before the work month and the highest closed row. With
  // work month 3, a closed June gives 6, while a closed January gives 2. A book that began in its
  // work month has no closed period.
  const TCase cases[] = {
      {"2023-05-01", 2024, 1, {}, true, 2023, 12},
      {"2024-01-01", 2024, 1, {}, false, 0, 0},
      {"2023-05-01", 2024, 3, {6}, true, 2024, 6},
      {"2023-05-01", 2024, 3, {1}, true, 2024, 2},
      {"1999-01-01", 2000, 1, {}, false, 0, 0},  // no December 1999
  };
  for (const TCase& c : cases) {
    setPeriod(c.begin, c.workYear, c.workMonth, c.closed);
    // Both outputs start at 1 so that a negative answer must be seen to reset them to 0.
    uint16_t year = 1;
    uint8_t month = 1;
    EXPECT_EQ(v().GetShopLastClosed(year, month), c.valid) << c.begin << " " << c.workMonth;
    EXPECT_EQ(year, c.year) << c.begin << " " << c.workMonth;
    EXPECT_EQ(month, c.month) << c.begin << " " << c.workMonth;
  }
  setPeriod("2023-05-01", 2024, 3, {});  // last closed 2024-02
  // A year before the last closed one counts as closed through December, a later one as not closed
  // at all. 1999 lies before the book began and gives 0.
  EXPECT_EQ(v().GetYearLastClosedMonth(2023), 12);
  EXPECT_EQ(v().GetYearLastClosedMonth(2024), 2);
  EXPECT_EQ(v().GetYearLastClosedMonth(2025), 0);
  EXPECT_EQ(v().GetYearLastClosedMonth(1999), 0);
}

TEST_F(PeriodClose, LastOverMonthCountsClosedRowsOfTheWorkYear) {
  // A row with an empty status is not closed, so month 9 must not displace month 2 even though the
  // log counts the row.
  indexRow(cs_ac_over, "I304|E9304|month:9|status:");
  EXPECT_EQ(v().GetLastOverMonth(), 2);
  EXPECT_TRUE(log->On(kViewYearLogChannel).empty());
  // Looking at another year leaves the answer with the work year and only adds the log line.
  v().FViewYear.FReportViewYear = 2023;
  EXPECT_EQ(v().GetLastOverMonth(), 2);
  EXPECT_TRUE(log->has("[USE] lastOver workCidYear=2024 work=2024 view=2023 month=2 rows=4 ptrWork=1"));
  setPeriod("2023-05-01", 2024, 5, {});
  // Without closed rows the answer is 0, although the work month is 5: this query does not infer
  // closed months from the work period.
  EXPECT_EQ(v().GetLastOverMonth(), 0);
}

}  // namespace
