#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "doc_query_probe.h"
#include "doc_vouchers.h"
#include "cache/views/doc_list_rows.h"
#include "cache/voucher_text.h"

namespace {

using nlohmann::ordered_json;

// Every answer a closure received.
struct TAnswers {
  struct TOne {
    std::vector<TCashDataNode> rows;
    int32_t code;
    std::string msg;
  };
  std::vector<TOne> got;
  TGetCashDataPro make() {
    return [this](const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
      got.push_back({rows, code, msg});
    };
  }
  std::vector<int32_t> ids(size_t i = 0) const {
    std::vector<int32_t> out;
    for (const TCashDataNode& r : got.at(i).rows) out.push_back(r.d.base.id);
    return out;
  }
};

class DocListQuery : public DocQueryBookTest {
 protected:
  void SetUp() override {
    DocQueryBookTest::SetUp();
    // Same year, month, word and number as 201: ordered by id.
    indexRow(cs_ac_document_main, "I211|E70211|month:3|document_pzzid:1|document_no:1|status:1");
    bodyOf(cs_ac_document_main, 211, "I211|hb:3|fenlu:[]");
    log->Clear();
  }
  void query(uint8_t kind, const std::string& where, int32_t page, int32_t limit, TAnswers& a, int32_t retry = 0) {
    engine->pushCashCommand(kind == 1 ? cdct_queryDocumentMain : cdct_queryDocumentFenlu,
                            {where, std::to_string(page), std::to_string(limit), std::to_string(retry)}, a.make());
    runAll();
  }
  std::string business(const std::string& key) {
    std::string value;
    v().getBuinessValue(cs_ac_document_main, key, value, false);
    return value;
  }
};

TEST_F(DocListQuery, MainQueryPagesSortsAndCounts) {
  struct TCase {
    std::string where;
    int32_t page, limit;
    std::vector<int32_t> ids;
    int32_t code;
  } cases[] = {
      // The month of the window is matched on the month column: 206 has none.
      {"", 1, 0, {201, 211, 202, 203, 204, 205, 207}, 0},  // limit 0: pages of 50
      {"", 0, 3, {201, 211, 202}, 0},                            // page 0 is page 1
      {"", 3, 3, {207}, 0},
      {"", 4, 3, {}, 1},  // beyond the hits
      {"month>=4&month<=5", 1, 50, {203, 204, 205}, 0},
      {"month=6", 1, 50, {207}, 0},
      {"document_pzzid=2", 1, 50, {}, 1},
  };
  for (const TCase& c : cases) {
    TAnswers a;
    query(1, c.where, c.page, c.limit, a);
    ASSERT_EQ(a.got.size(), 1u) << c.where;
    EXPECT_EQ(a.ids(), c.ids) << c.where << " page " << c.page;
    EXPECT_EQ(a.got[0].code, c.code) << c.where;
    const std::vector<std::string> covers = pageCalls("OnDocumentIndexCover");
    ASSERT_FALSE(covers.empty());
    // No hit answers with the coverage text the page was sent last.
    EXPECT_EQ(a.got[0].msg, c.code == 1 ? covers.back() : "") << c.where;
  }
  EXPECT_EQ(business("limitlist_month=6[count]"), "1");
  EXPECT_EQ(business("limitlist_[count]"), "7");
  EXPECT_TRUE(log->has("凭证列表查询|main query years=2024-2024 mb=1 me=12 scanned="));
}

// Only the page is put in order; it must be the page a stable sort of every hit gives, equal
// hits (a voucher found twice) included.
TEST(DocQuerySortedPage, MatchesAStableSortOfEveryHit) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 20; ++round) {
    std::vector<TDocQueryHit> hits(size_t(pick(0, 400)));
    int seq = 0;
    for (TDocQueryHit& h : hits) {
      h.year = uint16_t(pick(2023, 2024));
      h.month = uint8_t(pick(1, 3));
      h.pzz = pick(1, 2);
      h.no = pick(1, 4);
      h.document_id = pick(1, 6);
      h.fenlu_id = pick(0, 1);
      h.memo = std::to_string(seq++);  // tells equal hits apart
    }
    std::vector<TDocQueryHit> sorted = hits;
    std::stable_sort(sorted.begin(), sorted.end(), docQueryHitBefore);
    for (int32_t limit : {0, 1, 7, 50, 1000})
      for (int32_t page = 0; page <= 60; ++page) {
        const std::vector<TDocQueryHit> want = docQueryPageOf(sorted, page, limit);
        const std::vector<TDocQueryHit> got = docQuerySortedPageOf(hits, page, limit);
        ASSERT_EQ(got.size(), want.size()) << round << " " << limit << " " << page;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].memo, want[i].memo) << round << " " << limit << " " << page;
      }
  }
}

TEST_F(DocListQuery, RetryBoundAnswersOnceAndAWorkYearWindowNeverWaits) {
  TAnswers a;
  query(1, "", 1, 50, a, 4);
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_TRUE(a.got[0].rows.empty());
  EXPECT_EQ(a.got[0].code, 1);
  EXPECT_EQ(a.got[0].msg, "");
  EXPECT_TRUE(log->has("凭证列表查询|main query retry overflow where="));
  TAnswers b;
  query(1, "year=2024", 1, 50, b);
  EXPECT_EQ(b.got.size(), 1u);
  EXPECT_EQ(v().FDocQueryResume.FDocQueryResumeKind.load(), 0);
}

TEST_F(DocListQuery, AWindowOverOtherYearsAnswersAfterTheirPreparation) {
  TAnswers a;
  query(1, "year>=2022&year<=2024&month=3", 1, 50, a);
  EXPECT_TRUE(a.got.empty());
  EXPECT_EQ(v().FDocQueryResume.FDocQueryResumeKind.load(), 1);
  // 2022 is prepared first and has no vouchers; then 2023.
  v().resumeDocQueryAfterYear(2022);
  runAll();
  EXPECT_TRUE(a.got.empty());
  EXPECT_TRUE(log->has("凭证列表查询|doc prepare next year=2023"));
  monthVouchers(*v().viewYearSlotHandle(2023, cs_ac_document_main), 2023);
  v().resumeDocQueryAfterYear(2023);
  runAll();
  ASSERT_EQ(a.got.size(), 1u);
  // The months bound the first and the last year only.
  EXPECT_EQ(a.ids(), (std::vector<int32_t>{301, 302, 303, 304, 305, 307, 201, 211, 202}));
  // The year travels with a "|" body; a compact body is left as it is.
  const std::vector<TCashDataNode>& rows = a.got[0].rows;
  EXPECT_EQ(rows[0].strValue.data_json.rfind("~1|", 0), 0u);
  EXPECT_EQ(rows[1].strValue.data_json.rfind("ha2023|I302|", 0), 0u);
  EXPECT_EQ(rows[7].strValue.data_json.rfind("ha2024|I211|", 0), 0u);
}

TEST_F(DocListQuery, GroupedRowsShowEveryEntryLine) {
  // 203 as a key text is stored: its own closing brace follows the lines.
  bodyOf(cs_ac_document_main, 203,
         "I203|he:4|hb:4|fenlu:" + std::string(
                      "[{\"jf\":31,\"jj\":\"1,234.56\",\"jg\":3,\"jk\":1,\"jm\":\"A1\",\"jh\":\"采购\"},"
                      "{\"jf\":32,\"jj\":\"123\",\"jg\":9,\"jk\":2,\"jm\":\"B2\"},"
                      "{\"jf\":33,\"jj\":\"0.125\",\"jg\":0,\"jx\":\"5008\",\"jk\":2,\"jm\":\"A1\"}]}"));
  TAnswers a;
  query(1, "document_view=group&month>=3&month<=4", 1, 50, a);
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(a.got[0].code, 0);
  std::vector<ordered_json> lines;
  for (const TCashDataNode& r : a.got[0].rows) lines.push_back(ordered_json::parse(r.strValue.fetch_text));
  // 201 two lines, 211 placeholder (no lines), 202 one line, 203 three lines, 204 placeholder.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(a.ids(), (std::vector<int32_t>{201, 201, 211, 202, 203, 203, 203, 204}));
  EXPECT_EQ(lines[0]["entry_index"], 0);
  EXPECT_EQ(lines[1]["entry_index"], 1);
  EXPECT_EQ(lines[0]["code_text"], "1001：库存现金");
  EXPECT_EQ(lines[0]["jie"], "2500");
  EXPECT_EQ(lines[1]["dai"], "2500");
  EXPECT_EQ(lines[2]["memo"], "分录数据未就绪，请刷新");
  EXPECT_EQ(lines[2]["group_load_error"], 1);
  EXPECT_EQ(lines[3]["memo"], "发票");
  for (size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(lines[i]["entry_index"], i - 4);
    EXPECT_EQ(lines[i]["source_no_text"], "A1、B2");
    EXPECT_EQ(lines[i]["tick_count_text"], "4张");
    EXPECT_EQ(lines[i]["year"], 2024);
  }
  EXPECT_EQ(lines[4]["code_text"], "100201：银行存款-工商银行");
  EXPECT_EQ(lines[4]["jie"], "123456");
  EXPECT_EQ(lines[6]["code_text"], "6602：管理费用");  // from the line's own account serial
  for (const ordered_json& l : lines) EXPECT_EQ(l["query_match"], 0);
  EXPECT_EQ(lines[7]["group_load_error"], 1);
}

// The voucher list prints each line's items beside its account, as the voucher page names them.
TEST_F(DocListQuery, GroupedRowsNameEachLinesAuxiliaryItems) {
  indexRow(cs_conf_custom, "I31|E6231|T甲公司");
  indexRow(cs_conf_supplier, "I41|E6241|T丙供应");
  indexRow(cs_conf_department, "I51|E6251|T销售部");
  indexRow(cs_ac_account_item, "I7|E6107|L1|P0|T项目");
  indexRow(cs_ac_account_item, "I71|E6171|L2|P7|T华东项目");
  // Keyed fields: the custom group's item last wherever it stands; an item the cache has not met
  // by its id.
  bodyOf(cs_ac_document_main, 203,
         "I203|hb:4|fenlu:[{\"jf\":31,\"jj\":100,\"jg\":1,\"jk\":1,\"jv\":[{\"gid\":7,\"did\":71}],"
         "\"js\":51,\"jt\":41,\"jr\":31},{\"jf\":32,\"jj\":100,\"jg\":1,\"jk\":2,\"jr\":99}]}");
  // The compact form.
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  for (const int side : {1, 2}) {
    TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    e.num[17] = 1;  // R
    e.num[9] = 250;  // J
    e.num[25] = side;  // Z
    if (side == 1) e.aux = {{-1, 51}, {-4, 31}};
  }
  bodyOf(cs_ac_document_main, 202, EncodeVoucherNewA(doc, false));
  TAnswers a;
  query(1, "document_view=group&month>=3&month<=4", 1, 50, a);
  ASSERT_EQ(a.got.size(), 1u);
  std::map<std::pair<int32_t, int>, std::string> aux;
  for (const TCashDataNode& r : a.got[0].rows) {
    const ordered_json j = ordered_json::parse(r.strValue.fetch_text);
    if (j.contains("aux_text")) aux[{r.d.base.id, j["entry_index"].get<int>()}] = j["aux_text"];
  }
  EXPECT_EQ(aux, (std::map<std::pair<int32_t, int>, std::string>{{{202, 0}, "甲公司，销售部"},
                                                                 {{203, 0}, "甲公司，丙供应，销售部，华东项目"},
                                                                 {{203, 1}, "客户 ID：99"}}));
}

TEST_F(DocListQuery, AccountFiltersAndPagingByVoucher) {
  EXPECT_EQ(v().expandQueryCodeIds(" 1;2|x "), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(v().expandQueryCodeIds("8,8,-1,404"), (std::vector<int32_t>{9}));
  EXPECT_TRUE(v().expandQueryCodeIds("").empty());
  EXPECT_EQ(v().collectLeafCodeIds(3), std::vector<int32_t>{3});
  std::vector<TDocQueryHit> hits(6);
  const int32_t docs[6] = {5, 5, 7, 0, 9, 7};
  for (size_t i = 0; i < 6; ++i) {
    hits[i].document_id = docs[i];
    hits[i].year = 2024;
  }
  hits[5].year = 2023;  // another year's voucher 7 is another voucher
  int32_t count = 0;
  std::vector<TDocQueryHit> page = v().pageDocumentHitsByVoucher(hits, 2, 2, count);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].document_id, 9);
  EXPECT_EQ(page[1].year, 2023);
  EXPECT_TRUE(v().pageDocumentHitsByVoucher(hits, 3, 2, count).empty());
  EXPECT_EQ(v().pageDocumentHitsByVoucher(hits, 0, 0, count).size(), 4u);
}

}  // namespace
