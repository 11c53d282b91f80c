/*
 * Checks the list requests of the user interface by table name: flat tables are paged, trees are
 * listed by level, a plug-in ledger is reversed, and unknown names still get an answer. A request
 * hands over a closure, tick() brings the answer, and TListAnswers turns it into a short text to
 * compare. Voucher lists take another path: they become queries recorded in rec().runs, whose
 * callbacks the test calls itself to play out late and outdated answers.
 */
#include "book_fixture.h"
#include "cache/schema.h"
#include "doc_query_probe.h"

namespace {

struct TListAnswers {
  std::vector<std::string> got;  // "code|msg|ids"
  // The closure keeps a pointer to this object, which must therefore stay alive and in place until
  // the last answer has come.
  TGetCashDataPro make() {
    return [this](const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
      std::string ids;
      for (const TCashDataNode& r : rows) ids += (ids.empty() ? "" : ",") + std::to_string(r.d.base.id);
      got.push_back(std::to_string(code) + "|" + msg + "|" + ids);
    };
  }
};

class LayuiList : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    chart();
    for (int32_t id = 1; id <= 9; ++id) bodyOf(cs_ac_code, id, "I" + std::to_string(id));
    voucherWords();
    // Adds ten words to those of voucherWords(), so that the table has twelve rows and spills over
    // a page of ten.
    for (int32_t id = 3; id <= 12; ++id)
      indexRow(cs_ac_document_type, "I" + std::to_string(id) + "|E" + std::to_string(6000 + id) + "|T字" +
                                        std::to_string(id) + "|pzz:字" + std::to_string(id));
    for (int32_t id = 1; id <= 12; ++id) bodyOf(cs_ac_document_type, id, "I" + std::to_string(id));
    log->Clear();
  }
  std::string list(const std::string& name, int32_t& page, int32_t limit, const std::string& where, bool all = false) {
    TListAnswers a;
    v().getLayuiDataList(name, page, limit, where, a.make(), all);
    tick();
    // Any count of answers but one is returned as "answers=n", so a lost or doubled answer fails
    // the comparison instead of passing unseen.
    return a.got.size() == 1 ? a.got[0] : "answers=" + std::to_string(a.got.size());
  }
  std::string business(TCashSceneStyle scene, const std::string& key) {
    std::string value;
    v().getBuinessValue(scene, key, value, false);
    return value;
  }
};

TEST_F(LayuiList, FlatListsArePagedByTen) {
  ASSERT_EQ(g_database.Tables[g_database.getTableIndex(cs_ac_document_type)].treeStyle, 0);
  int32_t page = 0;
  // A limit of 0 falls back to ten rows, and page 0 is treated as page 1.
  EXPECT_EQ(list("ac_document_type", page, 0, ""), "0||1,2,3,4,5,6,7,8,9,10");
  EXPECT_EQ(page, 1);  // written back
  page = 2;
  EXPECT_EQ(list("ac_document_type", page, 0, ""), "0||11,12");
  page = 3;
  // With five rows to a page, page 3 starts after 2 * 5 = 10 rows and holds the two that are left.
  EXPECT_EQ(list("ac_document_type", page, 5, ""), "0||11,12");
  // The stored id list covers all twelve rows, not the page last asked for.
  EXPECT_EQ(business(cs_ac_document_type, "limitlist_"), "1;2;3;4;5;6;7;8;9;10;11;12");
  EXPECT_EQ(business(cs_ac_document_type, "limitlist_[count]"), "12");
  page = 1;
  EXPECT_EQ(list("ac_document_type", page, 10, "pzz=收"), "0||2");
  // A condition without a match and a page past the end are both answered with code 1 and no rows,
  // while a page with rows has code 0.
  EXPECT_EQ(list("ac_document_type", page, 10, "pzz=无"), "1||");
  page = 9;
  EXPECT_EQ(list("ac_document_type", page, 10, ""), "1||");
}

TEST_F(LayuiList, TreeListsByLevel) {
  int32_t page = 0;
  // Accounts 3, 4 and 9 are left out of the plain list and appear when all levels are asked for.
  EXPECT_EQ(list("ac_code", page, 0, ""), "0||1,2,5,6,7,8");
  EXPECT_EQ(list("ac_code", page, 0, "", true), "0||1,2,3,4,5,6,7,8,9");
  EXPECT_EQ(list("ac_code", page, 3, ""), "0||1,2,5,6,7,8");  // no paging of trees
  EXPECT_FALSE(business(cs_ac_code, "tree_sort").empty());
}

TEST_F(LayuiList, TheFixedAssetLedgerIsNeverCachedAndListedInReverse) {
  // A plug-in of the book whose table "plus_fa_ledger" lives in a branch of its own.
  g_shop = kShop;
  put(cs_plus_soft, 5, 5).setData(
      "tables_meta:<d>[{\"table_name\":\"plus_fa_ledger\",\"alias\":3,\"level\":2,\"water\":\"fa_3\"}]</d>");
  TCashSceneStyle scene = cs_none;
  std::string water;
  std::shared_ptr<TCashSceneData> branch = engine->plusBranchForTable("plus_fa_ledger", scene, water);
  ASSERT_TRUE(branch);
  {
    std::lock_guard lock(branch->FLock);
    for (int32_t id = 1; id <= 3; ++id) {
      TCashDataNode& row = branch->appendRow(id);
      row.setData("I" + std::to_string(id));
      row.d.base.flag = cdf_DataPresent;
    }
    branch->rebuildIdIndex();
  }
  int32_t page = 1;
  EXPECT_EQ(list("plus_fa_ledger", page, 10, ""), "0||3,2,1");
  EXPECT_TRUE(log->has("plus_save|getLayui plus water=fa_3 n=3"));
  {
    std::lock_guard lock(branch->FLock);
    branch->appendRow(4).setData("I4");
    branch->FDataList.back().d.base.flag = cdf_DataPresent;
    branch->rebuildIdIndex();
  }
  EXPECT_EQ(list("plus_fa_ledger", page, 10, ""), "0||4,3,2,1");
}

TEST_F(LayuiList, UnknownPlaceholderAndPlugInNamesAreAnsweredOnce) {
  int32_t page = 1;
  // An unknown name is no error for the caller: it gets code 0 with no rows, and the log alone
  // tells of it.
  EXPECT_EQ(list("no_such_table", page, 10, ""), "0||");
  EXPECT_TRUE(log->has("插件列表|getLayuiDataList 未识别场景 no_such_table"));
  EXPECT_EQ(list("public_base_unkown_2", page, 10, ""), "0||");
  EXPECT_EQ(list("none", page, 10, ""), "0||");
}

using LayuiVoucherList = RecordingViewsTest;

TEST_F(LayuiVoucherList, OnlyTheLatestRequestIsAnswered) {
  TListAnswers first, second;
  int32_t page = 1;
  v().getLayuiDataList("ac_document_main", page, 20, "month=5", first.make(), false);
  v().getLayuiDataList("ac_document_main", page, 20, "memo=发票", second.make(), false);
  EXPECT_TRUE(v().FDocQueryList.FDocQueryUiBusy.load());
  tick();
  // Both requests reach the query, as a kind 1 for the month and a kind 2 for the memo; the
  // outdated one is dropped when its answer arrives, not before.
  ASSERT_EQ(rec().runs.size(), 2u);
  EXPECT_EQ(rec().runs[0].kind, 1);
  EXPECT_EQ(rec().runs[1].kind, 2);
  EXPECT_EQ(rec().runs[1].where, "memo=发票");
  EXPECT_EQ(rec().runs[1].limit, 20);
  EXPECT_EQ(rec().runs[1].retry, 0);
  rec().runs[0].callback({}, 1, "complete");
  EXPECT_TRUE(first.got.empty());
  EXPECT_TRUE(log->has("凭证列表查询|getLayuiDataList main cb drop epoch n=0"));
  // The dropped answer must leave the busy flag set, because the newer request is still open; the
  // answer to that one clears it.
  EXPECT_TRUE(v().FDocQueryList.FDocQueryUiBusy.load());
  rec().runs[1].callback({}, 0, "x");
  EXPECT_EQ(second.got, std::vector<std::string>{"0|x|"});
  EXPECT_FALSE(v().FDocQueryList.FDocQueryUiBusy.load());
  EXPECT_TRUE(log->has("凭证列表查询|getLayuiDataList fenlu cb n=0 code=0"));
  // This line belongs to the first request: "month=5" has 7 characters, and its month becomes both
  // the first and the last month of the range.
  EXPECT_TRUE(log->has("差量分级|getLayuiDataList main where=<len=7> yb=2024 ye=2024 mb=5 me=5 shop=1234"));
}

}  // namespace
