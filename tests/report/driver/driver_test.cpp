// Where a grid's report numbers come from: the paths of a calculation, each ending with one
// "OnExcelAccountFunctionDone".
#include <gtest/gtest.h>

#include "cache/views/cash_data_views.h"
#include "report/driver/excel_report.h"
#include "report/driver/load_texts.h"
#include "report_grid.h"

class ReportDriverTest : public ReportGridTest {
 protected:
  void SetUp() override {
    ReportGridTest::SetUp();
    buildReportBook();
    plusRow(77, "fun_info:1:$借方发生额(1001)|have_list_function:0");
    grid = reportGrid(3, 2);
    setCell(*grid, 1, 1, "$借方发生额(1001)");
  }
  void plusRow(int32_t id, const std::string& body) {
    indexRow(cs_plus_soft, "I" + std::to_string(id) + "|E9" + std::to_string(id) + "|T利润表");
    bodyOf(cs_plus_soft, id, body);
  }
  // A carry-over line whose body is not cached: the work-period path fetches it first.
  void carryLineWithoutBody() {
    indexRow(cs_ac_carry_over_dim, "I1|E901|P0|T结转|classify:1");
    indexRow(cs_ac_carry_over_dim, "I2|E902|P1|classify:2|code_id:4");
  }
  // The engine's worker: runs the queued fetches; a fetch the server never answers is given
  // up after its time-out and its callback runs all the same.
  void worker() {
    for (int i = 0; i < 6; ++i) {
      tick();
      clock->Advance(90001);
      tick();
    }
  }
  std::vector<std::string> period() { return log->On("报表期间"); }
  std::vector<std::string> table() { return log->On("表格计算"); }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static bool hasPrefix(const std::vector<std::string>& lines, const std::string& head) {
    for (const std::string& l : lines)
      if (l.rfind(head, 0) == 0) return true;
    return false;
  }
  std::shared_ptr<TExcel> grid;
};

TEST_F(ReportDriverTest, RefusedRequestsEndAtOnce) {
  struct TCase {
    uint8_t month;
    std::map<std::string, std::string> options;
    std::string logLine;
    std::vector<std::string> toasts;
  };
  for (const TCase& c : std::vector<TCase>{
           {13, {}, "calcTable 非法期间 month_id=13", {}},
           {5, {{"opt_audited", "\"0\""}}, "", {"请至少勾选一种凭证状态/2/3"}},
       }) {
    SCOPED_TRACE(int(c.month));
    options->assign(c.options);
    grids.current->clearCalls();
    const size_t calls = server->count();
    grid->calcTable(77, c.month, "");
    worker();
    grids.drain();
    EXPECT_EQ(doneCount(), 1);
    EXPECT_EQ(server->count(), calls);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(has(period(), c.logLine));
    }
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_EQ(valueOf(*grid, 1, 1), "$借方发生额(1001)");
  }
}

TEST_F(ReportDriverTest, WorkPeriodFetchesEvaluatesAndCaches) {
  carryLineWithoutBody();
  TExcelReport* report = excelReportOf(*grid);
  ASSERT_NE(report, nullptr);

  grid->calcTable(77, 5, "");
  EXPECT_TRUE(has(period(), "[F] workPeriod virtual plus=77 month=5 year=2024 workM=5 audited=1 unaudited=0 preCarry=1"));
  EXPECT_TRUE(has(period(), "[F] preload carry dim n=1"));
  worker();
  EXPECT_TRUE(hasPrefix(period(), "[F] carry dim ready n="));
  EXPECT_TRUE(has(period(), "[F] preload work month docs n=1"));  // voucher 606's body
  EXPECT_TRUE(hasPrefix(period(), "[F] work month docs ready n="));
  EXPECT_TRUE(has(period(), "[F] carry_docs 空，跳过虚转只求值"));  // the template has one line: dropped
  EXPECT_TRUE(hasPrefix(period(), "[F] eval ok dataLen="));
  const std::vector<TQueued> posted = grids.queued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].command.strArr[1].rfind("[work_virtual]", 0), 0u);
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "10030");  // month 5 debit of 1001, audited vouchers
  EXPECT_EQ(doneCount(), 1);
  ASSERT_EQ(report->evalCacheItems().size(), 1u);
  EXPECT_EQ(report->evalCacheItems()[0].setStr.rfind("[work_virtual]", 0), 0u);
  EXPECT_EQ(report->evalCacheItems()[0].key,
            (TWorkPeriodParams{77, 5, 2024, 5, true, false, true}));

  // The same request again: from the grid's cache, without a fetch.
  setCell(*grid, 1, 1, "$借方发生额(1001)");
  const size_t calls = server->count();
  grid->calcTable(77, 5, "");
  EXPECT_TRUE(hasPrefix(period(), "[F] workPeriod cache hit plus=77 month=5 year=2024 dataLen="));
  EXPECT_EQ(server->count(), calls);
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "10030");
  EXPECT_EQ(doneCount(), 2);

  // Only "opt_pre_carry" differs: a miss, evaluated without freeze and carry-forward.
  options->set("opt_pre_carry", "0");
  grid->calcTable(77, 5, "");
  worker();
  grids.drain();
  EXPECT_TRUE(has(period(), "[F] 关结账口径：不 freeze / 不虚转"));
  EXPECT_EQ(doneCount(), 3);
  EXPECT_EQ(report->evalCacheItems().size(), 2u);

  grid->dispose();
  EXPECT_TRUE(has(period(), "[F] workPeriod cache clear n=2"));
}

// A row that arrives after the page first calculated (a close's figures, a voucher) makes the
// kept result stale: asked again, the month is worked out from the rows now held.
TEST_F(ReportDriverTest, AKeptResultIsNotReusedOnceTheRowsItReadHaveChanged) {
  carryLineWithoutBody();
  grid->calcTable(77, 5, "");
  worker();
  grids.drain();
  ASSERT_EQ(valueOf(*grid, 1, 1), "10030");
  voucher(699, 5, 2, compactWithCash(699, 5, {{1, 500, 1, 0}, {4, 500, 2, 0}}));
  setCell(*grid, 1, 1, "$借方发生额(1001)");
  grid->calcTable(77, 5, "");
  EXPECT_TRUE(has(period(), "[F] workPeriod cache stale plus=77 month=5"));
  worker();
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "10530");
  EXPECT_EQ(excelReportOf(*grid)->evalCacheItems().size(), 1u);
}

// While the work month's vouchers are still coming, a sum over them would be a part of the
// book's: the cells keep their formulas (no figure, not even 0), nothing is kept for later,
// and the page hears that the book is loading; once whole, the month is worked out in full.
TEST_F(ReportDriverTest, AMonthWhoseVouchersAreStillComingShowsNoFigure) {
  v().setDocCover(2024, 5, dicsPartial, 1, 300, "o50", "", false);
  grid->calcTable(77, 5, "");
  worker();
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "$借方发生额(1001)");
  EXPECT_EQ(doneCount(), 1);
  EXPECT_EQ(toasts(), std::vector<std::string>{"账套数据正在载入…，载入完整后自动计算/0/6"});
  EXPECT_TRUE(hasPrefix(period(), "[F] index loading months="));
  {
    std::lock_guard lock(v().FIndexWait.lock);
    EXPECT_TRUE(v().FIndexWait.active);
  }
  EXPECT_TRUE(excelReportOf(*grid)->evalCacheItems().empty());

  v().setDocCover(2024, 5, dicsComplete, 1, 300, "", "", false);
  grid->calcTable(77, 5, "");
  worker();
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "10030");
  EXPECT_EQ(doneCount(), 2);
}

TEST_F(ReportDriverTest, PlugInWithoutFunctionListIsFetchedOnce) {
  plusRow(78, "have_list_function:0");
  grid->calcTable(78, 5, "");
  worker();
  grids.drain();
  EXPECT_TRUE(has(period(), "[F] plus_soft fun_info 空，拉正文 plus=78"));
  EXPECT_TRUE(hasPrefix(period(), "[F] plus_soft ready n="));
  EXPECT_TRUE(has(period(), "[F] plus_soft fun_info 拉后仍空 plus=78"));
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(ReportDriverTest, ClosedMonthSnapshotStillAShell) {
  // A second book whose closed months have no summary rows.
  restartViews();
  openTheBook();
  reportChart();
  closes();
  plusRow(77, "fun_info:1:$借方发生额(1001)|have_list_function:0");
  grid->calcTable(77, 5, "");
  EXPECT_EQ(toasts(), std::vector<std::string>{"正在同步已结月科目快照，请稍候/1/3"});
  EXPECT_TRUE(v().workPeriodSnapRetryWaiting());
  grid->calcTable(77, 5, "");
  EXPECT_TRUE(has(period(), "[F] snapRetry already waiting"));
  EXPECT_EQ(doneCount(), 0);  // the cache comes back when the snapshot arrives
  {
    std::lock_guard lock(v().FSnapRetry.lock);  // arrived, still a shell
    v().FSnapRetry.FWorkPeriodSnapRetryActive = false;
  }
  grid->calcTable(77, 5, "");
  grids.drain();
  EXPECT_EQ(toasts().back(), "已结月科目快照未同步到金额，无法计算当期报表/2/4");
  EXPECT_TRUE(has(period(), "[F] paintEmpty 已结月科目快照未同步到金额，无法计算当期报表"));
  EXPECT_EQ(valueOf(*grid, 1, 1), "0");  // the table without values
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(ReportDriverTest, ClosedAndFuturePeriods) {
  // Period 2 is closed: its stored values are shown as delivered.
  indexRow(cs_plus_table_data, "I801|E9801|month:2|plus_id:77");
  bodyOf(cs_plus_table_data, 801, "data:1:1200");
  grid->calcTable(77, 2, "");
  worker();
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "1200");
  EXPECT_EQ(doneCount(), 1);
  EXPECT_TRUE(hasPrefix(log->On(kDumpChannel), "[已结展示] plus=77 利润表 month=2 dataLen=6"));

  // Period 1 is closed too, but nothing is stored: the cache fetches and comes back.
  grid->calcTable(77, 1, "");
  EXPECT_TRUE(has(table(), "表格计算 已结未命中 插件=77 期间=1 年=2024"));
  EXPECT_TRUE(has(table(), "表格计算 已结未命中 等待缓存 插件=77 期间=1 年=2024"));
  worker();
  grids.drain();
  EXPECT_EQ(doneCount(), 1);

  // Period 6 lies ahead: the table without values.
  setCell(*grid, 1, 1, "$借方发生额(1001)");
  grid->calcTable(77, 6, "");
  EXPECT_TRUE(has(table(), "表格计算 未封存非工作月报 空表 plus=77 month=6（V1 仅工作月虚算）"));
  worker();
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "0");
  EXPECT_EQ(doneCount(), 2);
}

TEST_F(ReportDriverTest, LateCallbackOfADisposedGridDoesNothing) {
  carryLineWithoutBody();
  grid->calcTable(77, 5, "");
  grids.current->freeAllExcel();  // the page closed with the fetch pending
  grid.reset();
  worker();
  EXPECT_FALSE(hasPrefix(period(), "[F] carry dim ready"));
  EXPECT_TRUE(grids.queued().empty());
  EXPECT_EQ(doneCount(), 0);
}

TEST(ReportDriverTexts, ShopTextsOfAPeriod) {
  struct TCase {
    uint8_t month;
    std::string start, end;
  };
  for (const TCase& c : std::vector<TCase>{{21, "2024-01-01", "2024-03-31"}, {2, "2024-02-01", "2024-02-29"},
                                           {32, "2024-01-01", "2024-12-31"}}) {
    const TWorkPeriodParams p{77, c.month, 2024, 5, true, false, true};
    EXPECT_EQ(workPeriodShopText(4, p, "店", ""), c.start) << int(c.month);
    EXPECT_EQ(workPeriodShopText(5, p, "店", ""), c.end) << int(c.month);
  }
  const TWorkPeriodParams p{77, 5, 2024, 5, true, false, true};
  EXPECT_EQ(workPeriodShopText(0, p, "店", ""), "店");
  EXPECT_EQ(workPeriodShopText(1, p, "店", ""), "");
  EXPECT_EQ(workPeriodShopText(4, TWorkPeriodParams{77, 5, 1999, 5, true, false, true}, "店", ""), "");
}

TEST_F(ReportDriverTest, VirtualCarryTemplatesInOrder) {
  accounts({{9, "3103", 1, 0, "本年利润"}});
  // Only months 12 apply for the first; the second closes revenue into this year's profit.
  indexRow(cs_ac_carry_over_dim, "I10|E910|P0|T先|classify:1|over_month:12");
  indexRow(cs_ac_carry_over_dim, "I11|E911|P10|classify:2|sort:1|code_id:4|fx:1|fun:$贷方发生额(6001)");
  indexRow(cs_ac_carry_over_dim, "I12|E912|P10|classify:2|sort:2|code_id:9|fx:2|fun:$凭证对方分录合计()");
  indexRow(cs_ac_carry_over_dim, "I20|E920|P0|T后|classify:1");
  indexRow(cs_ac_carry_over_dim, "I21|E921|P20|classify:2|sort:1|code_id:4|fx:1|fun:$贷方发生额(6001)");
  indexRow(cs_ac_carry_over_dim, "I22|E922|P20|classify:2|sort:2|code_id:9|fx:2|fun:$凭证对方分录合计()");
  grids.storage["user_shop_name"] = "青禾商贸";
  grid->calcTable(77, 5, "");
  worker();
  grids.drain();
  const std::vector<std::string> trace = log->On(kDumpChannel);
  EXPECT_TRUE(has(trace, "[虚转] 跳过#0 先 reason=月份限制 month=5 allow=12"));
  EXPECT_TRUE(has(trace, "[虚转] 采用#1 后 total=<amount>"));  // the amount only at the diagnostic level
  EXPECT_TRUE(has(period(), "[F] virtualCarry ok=1 applied=1 skip=1"));
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(valueOf(*grid, 1, 1), "10030");
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(ReportDriverTest, NoTemplateBalancesToast) {
  indexRow(cs_ac_carry_over_dim, "I10|E910|P0|T先|classify:1|over_month:12");
  indexRow(cs_ac_carry_over_dim, "I11|E911|P10|classify:2|sort:1|code_id:4|fx:1|fun:$贷方发生额(6001)");
  indexRow(cs_ac_carry_over_dim, "I12|E912|P10|classify:2|sort:2|code_id:1|fx:2|fun:$借方发生额(1001)");
  grid->calcTable(77, 5, "");
  worker();
  grids.drain();
  EXPECT_TRUE(has(period(), "[F] virtualCarry ok=0 applied=0 skip=1"));
  EXPECT_EQ(toasts(), std::vector<std::string>{"未做结转预览，权益不含本期损益/2/4"});
  EXPECT_EQ(doneCount(), 1);
}

// The script thread starts calculations while the worker delivers fetches and the cache
// re-enters for the same grid: every calculation ends with its one notification.
TEST_F(ReportDriverTest, ThreadsShareOneGrid) {
  TQuietLog quiet;
  carryLineWithoutBody();
  const std::shared_ptr<TReportGrid> handle = reportGridOf("report.html", "g1");
  ASSERT_NE(handle, nullptr);
  constexpr int kCalls = 12;
  std::atomic<bool> stop{false};
  std::thread workerThread([&] {
    while (!stop.load()) {
      tick();
      clock->Advance(90001);
    }
  });
  std::thread cacheThread([&] {
    for (int i = 0; i < kCalls; ++i) handle->calcTable(77, 5, "");
  });
  for (int i = 0; i < kCalls; ++i) {
    options->set("opt_pre_carry", i % 2 ? "1" : "0");
    grid->calcTable(77, 5, "");
  }
  cacheThread.join();
  stop = true;
  workerThread.join();
  worker();
  grids.drain();
  EXPECT_EQ(doneCount(), 2 * kCalls);
}

TEST_F(ReportDriverTest, PageOptionFlags) {
  struct TCase {
    const char* text;
    bool dflt, want;
  };
  for (const TCase& c : std::vector<TCase>{{" \"0\" ", true, false}, {"1", false, true}, {"\"1", false, false},
                                           {"yes", true, true}, {"", false, false}}) {
    options->set("opt_x", c.text);
    EXPECT_EQ(pageOptionFlag("opt_x", c.dflt), c.want) << c.text;
  }
  EXPECT_TRUE(pageOptionFlag("opt_missing", true));
  installScriptPageHooks(TScriptHooks());  // no page
  EXPECT_FALSE(pageOptionFlag("opt_x", false));
}
