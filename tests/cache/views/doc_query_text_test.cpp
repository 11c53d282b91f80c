/*
 * Tests how a voucher list query text is taken apart and put together again. The entry-line
 * conditions are split from the rest, the years and months asked for are fitted to the book's
 * policy, and each year of that window gets its own condition text with its own month range. The
 * export tests then check which query and row limit follow from a text, and when an export counts
 * as busy. Book and settings are changed by writing index rows, which the views read on the next
 * call.
 */
#include "book_fixture.h"

namespace {

class DocQueryText : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    tick();  // the settings row's own commands
  }
  // The book's first year and the policy settings.
  void book(const std::string& beginDate, const std::string& span = "", const std::string& cap = "") {
    // The date field carries the first year in front and the work year after the underscore:
    // 2016-01-01_2024_5 gives 2016 and 2024.
    indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:" + beginDate + "_2024_5|ismanage:1");
    // An empty argument writes no row, so a value from an earlier call stays in force.
    if (!span.empty()) indexRow(cs_config_data, "I22|E22|key:ac_query_year_span|value:" + span);
    if (!cap.empty()) indexRow(cs_config_data, "I23|E23|key:ac_query_year_span_cap|value:" + cap);
  }
};

struct TSplitCase {
  std::string where;
  std::string rest, memo, code;
  bool fenlu;
  bool grouped;
};

TEST_F(DocQueryText, SplitsEntryLineConditionsFromTheRest) {
  // In these cases year conditions and document_view leave the rest, as do status=0 and status=x.
  // The last memo wins, and names and values are trimmed. A code counts as an entry-line condition
  // when it is a list such as "0,-3" or ";12|x"; "abc" is returned but doesn't count. The value
  // "GROUP" matches in capitals, but "document_view = group" with blanks isn't grouped.
  const TSplitCase cases[] = {
      {"memo=发票&code_id=0&status=0&month>=3&year=2023", "month>=3", "发票", "0", true, false},
      {"code_id=;12|x", "", "", ";12|x", true, false},
      {"ac_code_id=0,-3&docquery_memo=", "", "", "0,-3", true, false},  // an empty memo still counts
      {"docquery_code=abc&document_pzzid=2&status=x", "document_pzzid=2", "", "abc", false, false},
      {" memo = 旧 & memo=新 ", "", "新", "", true, false},
      {"year_begin=2020&year_end=2021&year<=2022&document_view=group", "", "", "", false, true},
      {"document_view=GROUP&a=b=c&x>1", "a=b=c&x>1", "", "", false, true},
      {"document_view = group&name like 办公", "name like 办公", "", "", false, false},
      {"", "", "", "", false, false},
      {"&&  &", "", "", "", false, false},
  };
  for (const TSplitCase& c : cases) {
    // Preset so that a result the split leaves untouched would show up; empty results have to be
    // written too.
    std::string rest = "old", memo = "old", code = "old";
    EXPECT_EQ(v().splitDocQueryWhere(c.where, rest, memo, code), c.fenlu) << c.where;
    EXPECT_EQ(rest, c.rest) << c.where;
    EXPECT_EQ(memo, c.memo) << c.where;
    EXPECT_EQ(code, c.code) << c.where;
    EXPECT_EQ(v().documentQueryIsGrouped(c.where), c.grouped) << c.where;
    // A grouped view counts as an entry-line query even without a memo or code condition.
    EXPECT_EQ(v().documentQueryIsFenlu(c.where), c.grouped || c.fenlu) << c.where;
  }
}

struct TWindowCase {
  std::string beginDate, span, cap, where;
  int32_t yb, ye, mb, me;
};

TEST_F(DocQueryText, YearWindowFollowsTheBookPolicy) {
  // Years are first brought into the book's range, so 2012 becomes 2016 and 2030 becomes 2024. A
  // window that is too long keeps its start and loses its end: 2018 to 2024 with a span of 3 ends
  // at 2020. The last month may come out as 13; docQueryMonthRangeOfYear brings it down to 12.
  const TWindowCase cases[] = {
      {"2016-01-01", "3", "", "year>=2018&year<=2024", 2018, 2020, 1, 12},
      {"2016-01-01", "", "", "year=2012", 2016, 2016, 1, 12},
      {"2016-01-01", "", "", "year_begin=2030", 2024, 2024, 1, 12},
      {"2016-01-01", "", "", "", 2024, 2024, 1, 12},
      {"2016-01-01", "", "", "year>=2020&year_end=2017", 2017, 2020, 1, 12},  // swapped
      {"2016-01-01", "20", "4", "year>=2016&year<=2024", 2016, 2019, 1, 12},   // span capped
      {"2016-01-01", "-3", "x", "year>=2016&year<=2024", 2016, 2016, 1, 12},   // at least 1; cap "x" is 10
      {"2023-01-01", "", "", "year>2010&year<2030&month=5", 2024, 2024, 5, 5},  // > and < ignored
      {"2023-01-01", "", "", "month>=13", 2024, 2024, 12, 13},
      {"2023-01-01", "", "", "month>=0&month<=4", 2024, 2024, 1, 4},
      {"2023-01-01", "", "", "month>=x&month<=7", 2024, 2024, 1, 7},
  };
  for (const TWindowCase& c : cases) {
    SCOPED_TRACE(c.where + " span " + c.span + " cap " + c.cap);
    // Empty fields are written as "10", because the rows of the previous case would otherwise
    // still apply, such as the span of 20 and cap of 4.
    book(c.beginDate, c.span.empty() ? "10" : c.span, c.cap.empty() ? "10" : c.cap);
    int32_t yb = -1, ye = -1, mb = -1, me = -1;
    const TDocumentQueryYearPolicy policy = v().docQueryYearWindow(c.where, yb, ye, mb, me);
    EXPECT_EQ(policy.work_year, 2024);
    EXPECT_EQ((std::vector<int32_t>{yb, ye, mb, me}), (std::vector<int32_t>{c.yb, c.ye, c.mb, c.me}));
  }
  // Matches the last case, whose unreadable first month falls back to 1.
  EXPECT_TRUE(log->has("凭证列表查询|doc year window yb=2024 ye=2024 mb=1 me=7 n=10 work=2024"));
}

// Without settings rows the span and its cap are both 10 and the switch is on. The switch value is
// trimmed and compared without regard to case, so " Off " turns it off.
TEST_F(DocQueryText, PolicyDefaultsAndTheSpanSwitch) {
  TDocumentQueryYearPolicy p;
  v().resolveDocumentQueryYearPolicy(p);
  EXPECT_EQ((std::vector<int32_t>{p.max_span_years, p.hard_cap, p.begin_year, p.work_year, p.allow_min_year,
                                  p.allow_max_year}),
            (std::vector<int32_t>{10, 10, 2023, 2024, 2023, 2024}));
  EXPECT_TRUE(p.span_enabled);
  indexRow(cs_config_data, "I24|E24|key:ac_query_year_span_enable|value: Off ");
  EXPECT_FALSE(v().resolveDocumentQueryYearPolicy(p).span_enabled);
  // A work year before the first year pulls the first year down.
  indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:2026-01-01_2024_5|ismanage:1");
  v().resolveDocumentQueryYearPolicy(p);
  EXPECT_EQ(p.begin_year, 2024);
}

TEST_F(DocQueryText, MonthRangesAndWhereTextsOfEachYear) {
  struct TYear {
    int32_t year, first, last;
    std::string where;
  };
  // Conditions on memo, year and month are taken out and a month range for the year is appended.
  // "Month=3" stays, because names are compared with case.
  const std::string where = "memo=x&status=2&month>=4&month<=6&month=9&Month=3&year>=2022";
  // Only the outer years are cut by the months asked for: 2022 starts at 4, 2024 ends at 6, and
  // 2023 between them runs in full.
  const TYear years[] = {{2022, 4, 12, "status=2&Month=3&month>=4&month<=12"},
                         {2023, 1, 12, "status=2&Month=3&month>=1&month<=12"},
                         {2024, 1, 6, "status=2&Month=3&month>=1&month<=6"}};
  for (const TYear& y : years) {
    int32_t first = -1, last = -1;
    TCashDataViews::docQueryMonthRangeOfYear(y.year, 2022, 2024, 4, 6, first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(y.first, y.last)) << y.year;
    EXPECT_EQ(v().docQueryWhereForYear(where, y.year, 2022, 2024, 4, 6), y.where) << y.year;
  }
  int32_t first = -1, last = -1;
  TCashDataViews::docQueryMonthRangeOfYear(2024, 2024, 2024, 12, 13, first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(12, 12));  // every range ends at 12
  // Within one year a first month after the last leaves nothing. It is reported as 1 to 0, and the
  // condition text then gets no month range at all.
  TCashDataViews::docQueryMonthRangeOfYear(2024, 2024, 2024, 7, 3, first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1, 0));  // empty
  EXPECT_EQ(v().docQueryWhereForYear("month=5", 2024, 2024, 2024, 7, 3), "");
}

TEST_F(DocQueryText, ExportQueuesTheRightQueryAndLimit) {
  auto queued = [&] { return engine->queuedCommandValues(); };
  v().queryDocumentListForExport("document_view=group", true, [](auto&, int32_t, const std::string&) {});
  v().queryDocumentListForExport("document_view=group&memo=租金", false, [](auto&, int32_t, const std::string&) {});
  v().queryDocumentListForExport("status=2", false, [](auto&, int32_t, const std::string&) {});
  // Each command holds the condition text, the page, the limit and the retry count, in that order.
  const auto values = queued();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0][2], "2147483647");
  EXPECT_EQ(values[1][2], "2147483647");
  EXPECT_EQ(values[2][2], "200000");
  EXPECT_EQ((std::vector<std::string>{values[2][0], values[2][1], values[2][3]}),
            (std::vector<std::string>{"status=2", "1", "0"}));
  // The kinds: the grouped view without entry-line conditions runs the main query.
  std::vector<std::string> ran;
  class TKinds : public TCashDataViews {
   public:
    using TCashDataViews::TCashDataViews;
    // A local class can't use the local variables of the function around it, so the list is
    // reached through a pointer, which must be set before tick() runs the queries.
    std::vector<std::string>* ran = nullptr;
    void runQueryDocumentMainInLink(const std::string& w, int32_t, int32_t, int32_t, const TGetCashDataPro&) override {
      ran->push_back("main " + w);
    }
    void runQueryDocumentFenluInLink(const std::string& w, int32_t, int32_t, int32_t, const TGetCashDataPro&) override {
      ran->push_back("fenlu " + w);
    }
  } kinds(*engine);
  kinds.ran = &ran;
  // The commands were queued with the usual views object in place, but they run on whichever
  // object is hooked in at tick(). The usual one goes back right after, since kinds ends with this
  // test.
  engine->setViewHooks(&kinds);
  tick();
  engine->setViewHooks(real.get());
  EXPECT_EQ(ran, (std::vector<std::string>{"main document_view=group", "fenlu document_view=group&memo=租金",
                                           "main status=2"}));
}

// Either state alone makes the export busy. Each is set while the other is idle, and the resume
// kind is put back to 0 at the end.
TEST_F(DocQueryText, ExportBusyWhileAListRequestOrAYearWaitIsOpen) {
  EXPECT_FALSE(v().documentListExportBusy());
  v().FDocQueryList.FDocQueryUiBusy = true;
  EXPECT_TRUE(v().documentListExportBusy());
  v().FDocQueryList.FDocQueryUiBusy = false;
  v().FDocQueryResume.FDocQueryResumeKind = 2;
  EXPECT_TRUE(v().documentListExportBusy());
  v().FDocQueryResume.FDocQueryResumeKind = 0;
}

}  // namespace
