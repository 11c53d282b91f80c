// Carry-over templates of a report request, read from the cached template tree.
#include <gtest/gtest.h>

#include "cache/views/cash_data_views.h"
#include "report/driver/load_texts.h"
#include "report/formula/calc_records.h"
#include "report_book.h"

class CarryDocsTest : public ReportBookTest {
 protected:
  void SetUp() override {
    ReportBookTest::SetUp();
    openTheBook();
    accounts({{31, "3103", 1, 0, "本年利润"},
              {50, "5001", 1, 0, "主营业务收入"},
              {51, "500101", 2, 50, "产品收入"},
              {52, "500102", 2, 50, "服务收入"},
              {56, "5602", 1, 0, "管理费用"},
              {57, "560201", 2, 56, "办公费"},
              {58, "560202", 2, 56, "差旅费"}});
    countChildren();
  }
  void node(const std::string& text) { indexRow(cs_ac_carry_over_dim, text); }
  std::vector<TReportCarryDocument> load() {
    TReportCalcRequest req;
    std::string err;
    // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and can't stand in
    // a function that returns one.
    EXPECT_TRUE(v().loadReportCalcWorkPeriodRequest(2024, 5, 5, true, false, req, err, 0)) << err;
    return req.carry_docs;
  }
};

// Template 1 gets its lines in the order 9, 8, 7, so the expected order can't come from insertion.
// Template 2 has a single line and is dropped; template 3 has no lines in the tree and takes them
// from its body.
TEST_F(CarryDocsTest, TemplatesFromTheTree) {
  node("I1|E901|P0|T结转损益|classify:1|document_type:3|over_month:12");
  node("I9|E909|P1|T本年利润|classify:2|sort:2|code_id:31|fx:2|fun:$凭证对方分录合计( )");
  // With parent_fenlu:1 the line is split over the account's leaves, each with its own code in the
  // formula: 5602 becomes 560201 and 560202. The resulting lines carry parent_fenlu 0.
  node("I8|E908|P1|T管理费用|classify:2|sort:1|code_id:56|fx:1|parent_fenlu:1|fun:$贷方发生额(5602)");
  node("I7|E907|P1|T产品收入|classify:2|sort:1|code_id:51|fx:1|fun:$贷方发生额(500101)");
  node("I2|E902|P0|T单行|classify:1");
  node("I10|E910|P2|T单行分录|classify:2|code_id:31|fx:1|fun:$借方发生额(3103)");
  node("I3|E903|P0|T自带分录");
  // The first entry uses short keys, the second long ones. jh becomes memo with its blanks
  // trimmed, and jg 51 is enough to find the code 500101, which the entry doesn't give.
  bodyOf(cs_ac_carry_over_dim, 3,
         "I3|fenlu:[{\"jh\":\" 甲 \",\"jg\":51,\"jk\":1,\"fun\":\"$贷方余额(500101)\"},"
         "{\"memo\":\"乙\",\"ac_code_id\":31,\"ac_code\":\"3103\",\"fx\":2,\"fun\":\"$凭证对方分录合计()\"}]");
  // Rows 11 and 12 name a parent 99 that isn't in the tree, so they join no template, yet they are
  // the ones reported as still needing a body.
  node("I11|E911|P99|classify:2|code_id:52");  // no formula yet
  node("I12|E912|P99|classify:2|fun:$x()");    // no account yet

  const std::vector<TReportCarryDocument> docs = load();
  ASSERT_EQ(docs.size(), 2u);
  const TReportCarryDocument& a = docs[0];
  EXPECT_EQ(a.name, "结转损益");
  EXPECT_EQ(a.documnet_type_id, 3);
  EXPECT_EQ(a.overMonth, "12");
  struct TLine {
    int32_t id;
    const char* code;
    uint8_t fx;
    std::string fun;
  };
  // Sort 1, 1, 2 with ids 7, 8, 9; 5602 stands for its two leaves; the unlisted leaf 500102
  // of 5001 is added from the 500101 line.
  const std::vector<TLine> want = {{51, "500101", 1, "$贷方发生额(500101)"},
                                   {57, "560201", 1, "$贷方发生额(560201)"},
                                   {58, "560202", 1, "$贷方发生额(560202)"},
                                   {31, "3103", 2, "$凭证对方分录合计()"},
                                   {52, "500102", 1, std::string(kProfitCallHead) + "500102)*(-1)"}};
  ASSERT_EQ(a.FenLu.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.FenLu[i].ac_code_id, want[i].id);
    EXPECT_EQ(a.FenLu[i].ac_code, want[i].code);
    EXPECT_EQ(a.FenLu[i].ac_code_sn, uint64_t(5000 + want[i].id));
    EXPECT_EQ(a.FenLu[i].fx, want[i].fx);
    EXPECT_EQ(a.FenLu[i].fun, want[i].fun);
    EXPECT_EQ(a.FenLu[i].parent_fenlu, 0);
  }
  const TReportCarryDocument& c = docs[1];  // lines from its own body
  EXPECT_EQ(c.name, "自带分录");
  ASSERT_EQ(c.FenLu.size(), 3u);  // 500102 again completes 5001
  EXPECT_EQ(c.FenLu[0].memo, "甲");
  EXPECT_EQ(c.FenLu[0].ac_code, "500101");
  EXPECT_EQ(c.FenLu[1].memo, "乙");
  EXPECT_EQ(c.FenLu[1].fx, 2);
  EXPECT_EQ(c.FenLu[2].ac_code, "500102");

  const std::vector<std::string> lines = log->On("ReportCalcLoad");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[E] carry drop 单行 fenlu=1"), lines.end());
  // The parents are rows 1, 2 and 3, the children rows 7 to 12; the two without a parent row are
  // counted as well.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[E] carry tree nodes=9 parent=3 child=6 keep=2"), lines.end());

  EXPECT_EQ(v().collectCarryDocsNeedBody(), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(log->On("ReportCalcLoad").back(), "[E] carryNeedBody n=2");
}
