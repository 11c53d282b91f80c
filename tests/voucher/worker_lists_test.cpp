// The voucher page's drop-down lists: the account list built from the chart and its account
// types, the auxiliary-item lists, and which list each style fills.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "voucher/document_lists.h"
#include "worker_fixture.h"

namespace {

// Feeds rows into the cached tables and compares the JSON lists built from them, then asks a
// worker for single lists and reads the events the page would receive. The first tests need no
// worker: rows added with indexRow() or accounts() come back through the list builders, so they
// must be in place before a list is built. The worker tests first call makeWorker() and set
// FEnable. They also empty the event record with take() before each step they measure, because
// events pile up between calls.
class WorkerListsTest : public VoucherWorkerTest {
 protected:
  // Each type becomes a group row whose id is the negated type id, so I6 comes out as -6 and can't
  // collide with an account id. The header is the code prefix that gathers accounts: 6001 and 6602
  // go under header 6.
  void types() {
    indexRow(cs_ac_code_type, "I1|E4001|T资产类|header:1");
    indexRow(cs_ac_code_type, "I2|E4002|T负债类|header:2");
    indexRow(cs_ac_code_type, "I6|E4006|T损益类|header:6");
  }
  // The account list parsed; every output must parse.
  nlohmann::ordered_json list() {
    const std::string text = buildVoucherAcCodeComboJson();
    // Exceptions are switched off, so malformed text gives a discarded value that fails is_array()
    // and prints the raw text instead of throwing.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
    EXPECT_TRUE(j.is_array()) << text;
    return j;
  }
};

TEST_F(WorkerListsTest, TheAccountListOfTheVoucherChart) {
  types();
  // A group's child_count is 1 however many accounts follow it; group 1 has six below. It has no
  // title_full, unlike an account row.
  auto group = [](int id, const char* title, const char* header) {
    return std::string("{\"id\":-") + std::to_string(id) + ",\"client_sn\":0,\"title\":\"" + title + "\",\"text\":\"" +
           title + "\",\"user_code\":\"\",\"level\":1,\"code\":\"" + header + "\",\"parent_id\":0,\"child_count\":1}";
  };
  // The parent is the parent account, not the group: 1001 sits under group 1 with parent 0, while
  // 100201 names 22. child_count stays 0 even for 22, which has 23 below it.
  auto account = [](int id, const char* title, const char* full, int level, const char* code, int parent) {
    return std::string("{\"id\":") + std::to_string(id) + ",\"client_sn\":" + std::to_string(5000 + id) +
           ",\"title\":\"" + title + "\",\"text\":\"" + title + "\",\"title_full\":\"" + full +
           "\",\"user_code\":\"\",\"level\":" + std::to_string(level) + ",\"code\":\"" + code +
           "\",\"parent_id\":" + std::to_string(parent) + ",\"child_count\":0}";
  };
  const std::string want =
      "[" + group(1, "资产类", "1") + "," + account(21, "库存现金", "库存现金", 2, "1001", 0) + "," +
      account(22, "银行存款", "银行存款", 2, "1002", 0) + "," +
      account(23, "工商银行", "银行存款-工商银行", 3, "100201", 22) + "," +
      account(25, "应收账款", "应收账款", 2, "1122", 0) + "," + account(26, "库存商品", "库存商品", 2, "1405", 0) +
      "," + account(27, "固定资产", "固定资产", 2, "1601", 0) + "," + group(2, "负债类", "2") + "," +
      account(28, "应付账款", "应付账款", 2, "2202", 0) + "," + group(6, "损益类", "6") + "," +
      account(29, "主营业务收入", "主营业务收入", 2, "6001", 0) + "," + account(30, "管理费用", "管理费用", 2, "6602", 0) +
      "," + account(31, "办公费", "管理费用-办公费", 3, "660201", 30) + "]";
  // Comparing the whole text also pins the order of the keys and rows, which a comparison of
  // parsed objects could miss.
  EXPECT_EQ(buildVoucherAcCodeComboJson(), want);
  // The ten accounts are those in the expected text; the one left out is 24, which is stopped.
  EXPECT_EQ(lines("凭证科目下拉"), std::vector<std::string>{"凭证科目下拉 类型=3 科目=10 停用及后代=1"});
}

TEST_F(WorkerListsTest, GroupsHeadersStopsAndBrokenParents) {
  types();
  indexRow(cs_ac_code_type, "I9|E4009|T重复|header:6");     // a second type of header 6
  indexRow(cs_ac_code_type, "I8|E4008|T长头|header:10");    // longer than "1"
  indexRow(cs_ac_code_type, "I7|E4007|T非数|header:X");     // sorts as 0
  // The columns are id, code, level, parent id and title. Accounts 43 and 44 name each other as
  // parent, so building a full title has to end without reaching a root. The quote and tab in 45
  // must be escaped for the list to parse.
  accounts({
      {40, "2", 1, 0, "等于类头"},
      {41, "10020201", 3, 24, "停用下级"},
      {42, "1501", 2, 99, "无上级"},
      {43, "X01", 2, 44, "环甲"},
      {44, "X02", 2, 43, "环乙"},
      {45, "1701", 1, 0, "含\"引号\"\t制表"},
  });
  const nlohmann::ordered_json j = list();
  // Each account's group (the last group row before it; 0 when unplaced) and its full title.
  std::map<int64_t, std::pair<int64_t, std::string>> seen;
  std::vector<int64_t> groupOrder;
  int64_t group = 0;
  for (const auto& row : j) {
    const int64_t id = row["id"].get<int64_t>();
    if (id < 0) {
      // Later accounts belong to this group until the next negative id. Skipping the rest of the
      // loop matters, since a group row has no title_full to read.
      group = id;
      groupOrder.push_back(id);
      continue;
    }
    seen[id] = {group, row["title_full"].get<std::string>()};
  }
  // Headers sort as numbers: X counts as 0, then 1, 2, 6 and 10. Sorted as text, 10 would come
  // before 2. Type 9 gets no row because type 6 already holds header 6.
  EXPECT_EQ(groupOrder, (std::vector<int64_t>{-7, -1, -2, -6, -8}));
  const struct {
    int64_t id;
    int64_t group;  // 0: listed after the groups; -999: left out
    std::string full;
  } cases[] = {
      {21, -8, "库存现金"},          // 1001 goes under the longer header 10
      {25, -1, "应收账款"},
      {40, 0, "等于类头"},           // equals header 2: not under it
      {29, -6, "主营业务收入"},      // the first type of header 6
      {24, -999, ""}, {41, -999, ""},  // stopped, and below a stopped account
      {42, -1, "无上级"},            // its parent is missing
      {43, -7, "环乙-环甲"},         // a loop: each title once
      {44, -7, "环甲-环乙"},
      {45, -1, "含\"引号\"\t制表"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto it = seen.find(c.id);
    if (c.group == -999) {
      EXPECT_EQ(it, seen.end());
      continue;
    }
    // This must stop the test, as the checks below dereference the iterator.
    ASSERT_NE(it, seen.end());
    // Unplaced accounts follow the last group; their group is the one before them.
    if (c.group != 0) {
      EXPECT_EQ(it->second.first, c.group);
    }
    EXPECT_EQ(it->second.second, c.full);
  }
  EXPECT_EQ(j.back()["id"].get<int64_t>(), 40);  // the one unplaced account comes last
  // An account under a group is one level deeper, as 1001 is at 2; without a group it stays at 1.
  EXPECT_EQ(j.back()["level"].get<int>(), 1);
}

TEST_F(WorkerListsTest, AuxiliaryItemsUnderTheirGroup) {
  indexRow(cs_ac_account_item, "I8|E6108|L1|P0|T\"部\"\t门|type:1");  // a typed group is no auxiliary group
  indexRow(cs_ac_account_item, "I9|E6109|L1|P0|T渠道");
  // Argument 0 asks for the groups themselves; a group id asks for that group's items.
  const nlohmann::ordered_json groups = nlohmann::ordered_json::parse(getAccountItemListJson(0), nullptr, false);
  ASSERT_TRUE(groups.is_array());
  std::vector<int64_t> ids;
  for (const auto& g : groups) ids.push_back(g["id"].get<int64_t>());
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 9}));
  // The id list must apply the same filter as the JSON list, so typed group 8 is missing from
  // both.
  EXPECT_EQ(accountItemGroupIds(), (std::vector<int32_t>{7, 9}));

  const nlohmann::ordered_json items = nlohmann::ordered_json::parse(getAccountItemListJson(7), nullptr, false);
  ASSERT_TRUE(items.is_array());
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    // Items form a flat list: the parent is 0, not the group 7 they were asked for.
    EXPECT_EQ(item["level"], 1);
    EXPECT_EQ(item["parent_id"], 0);
    EXPECT_EQ(item["child_count"], 0);
  }
  EXPECT_EQ(items[0]["id"], 71);
  EXPECT_EQ(getAccountItemListJson(404), "[]");
}

TEST_F(WorkerListsTest, EachStyleFillsItsListOnce) {
  makeWorker();
  worker->FEnable = true;
  {
    TDocumentTHread::TDocGuard g(*worker);
    // These values come back as preselections: 2 in the sn_1 and view_pzz events, and item 72 of
    // group 7 after the d_dim_7 list.
    worker->FDocumentData.document_pzzid = 2;
    worker->FDocumentData.addFenLu();
    worker->FDocumentData.fenluIndex = 0;
    PTDimAccount dim = takeDimAccountFromPool();
    dim->dim_grounp_id = 7;
    dim->dim_id = 72;
    worker->FDocumentData.fenLuAt(0)->dim_item.Add(dim);
  }
  const struct {
    const char* style;
    std::string prefix;  // the one event the style gives
    std::string ending;
  } cases[] = {
      {"sn_1", "js 123(ac_document_type,d_sn_1,2)", ""},
      {"view_pzz", "post d_view_pzz list ", " 2"},
      {"department", "post d_department list [", "]"},
      {"person", "js 123(conf_department,d_person,)", ""},
      {"coustomer", "post d_coustomer list [", "]"},
      {"supplier", "post d_supplier list [", "]"},
      {"cash_item_id", "js 123(ac_cashflow,d_cash_item_id,)", ""},
      {"account_item_group_list", "post d_dim_7 list [", "] 72"},
      {"memo_combobox_list", "grid list d_memo " + std::to_string(cs_ac_memo) + " [", "]"},
      {"code_combobox_list", "grid list d_code " + std::to_string(cs_ac_code) + " [", "]"},
  };
  take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    worker->DocumentSetComboboxListItem(c.style);
    const std::vector<std::string> got = take();
    ASSERT_EQ(got.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // With the ending checked next, the list's contents between the brackets stay free to vary.
    EXPECT_EQ(got[0].rfind(c.prefix, 0), 0u) << got[0];
    EXPECT_EQ(got[0].substr(got[0].size() - c.ending.size()), c.ending) << got[0];
  }

  worker->DocumentSetComboboxListItem("");
  std::vector<std::string> all = take();
  // The ten styles above give one event each; this call gives nine, leaving out d_view_pzz.
  EXPECT_EQ(all.size(), 9u);
  for (const std::string& e : all) EXPECT_EQ(e.find("d_view_pzz"), std::string::npos) << e;

  // The memo and account lists go to grid cells, so without a grid they must send nothing, whether
  // asked for together or by name.
  hasGrid = false;
  worker->DocumentSetComboboxListItem("");
  EXPECT_EQ(take("grid").size(), 0u);
  worker->DocumentSetComboboxListItem("code_combobox_list");
  EXPECT_TRUE(take().empty());
}

TEST_F(WorkerListsTest, TheVoucherWordIsPreselectedOnlyWhenKnown) {
  makeWorker();
  worker->FEnable = true;
  take();
  worker->DocumentSetComboboxListItem("sn_1");
  EXPECT_EQ(take(), std::vector<std::string>{"js 123(ac_document_type,d_sn_1,)"});
  // Edit mode is the only change between the two calls, and it turns the blank last argument into
  // 1. The test above got 2 without edit mode because document_pzzid was set.
  worker->setEditModelStatus(true);
  worker->DocumentSetComboboxListItem("sn_1");
  EXPECT_EQ(take(), std::vector<std::string>{"js 123(ac_document_type,d_sn_1,1)"});
}

}  // namespace
