// Loading the chart template: accounts, ids, parents and levels, class heads, the template's
// custom groups and the user's groups across a reload.
#include <gtest/gtest.h>

#include "import/excel_ac_parser.h"
#include "support/log_capture.h"

namespace {

std::vector<TExcelACAccount> accountsOf(TExcelACParser& p) {
  std::vector<TExcelACAccount> out;
  TExcelACAccount a;
  for (int32_t i = 0; i < p.FBook.Accounts.Count(); ++i)
    if (p.FBook.Accounts.TryGetItem(i, a)) out.push_back(a);
  return out;
}

// "code:id:parent_id:level:leaf" per account, in store order.
std::string shapeOf(TExcelACParser& p) {
  std::string s;
  for (const TExcelACAccount& a : accountsOf(p))
    s += a.Code + ":" + std::to_string(a.Id) + ":" + std::to_string(a.ParentId) + ":" + std::to_string(a.Level) +
         ":" + (a.IsLeaf ? "L" : "N") + " ";
  return s;
}

std::string groupsOf(TExcelACParser& p) {
  std::string s;
  TExcelACCustomGroup g;
  for (int32_t i = 0; i < p.FListCustomGroups.Count(); ++i)
    if (p.FListCustomGroups.TryGetItem(i, g)) s += std::to_string(g.Id) + ":" + g.Name + (g.FromTemplate ? "" : "*") + " ";
  return s;
}

std::string parserMessages(TExcelACParser& p) {
  std::string s;
  TExcelACParseError e;
  for (int32_t i = 0; i < p.FBook.Errors.Count(); ++i)
    if (p.FBook.Errors.TryGetItem(i, e)) s += std::to_string(e.Category) + ":" + e.Message + ";";
  return s;
}

}  // namespace

TEST(ImportTemplate, AccountsIdsParentsAndLevels) {
  const struct {
    const char* json;
    const char* shape;
    int32_t nextId;
  } cases[] = {
      // A bare array and an object holding "accounts" load alike.
      {R"([{"id":1,"code":"1001"},{"id":2,"code":"1002"}])", "1001:1:0:1:L 1002:2:0:1:L ", 3},
      {R"({"accounts":[{"id":1,"code":"1001"},{"id":2,"code":"1002"}]})", "1001:1:0:1:L 1002:2:0:1:L ", 3},
      // Ids below 1 take the next id.
      {R"([{"id":5,"code":"1001"},{"id":0,"code":"1002"},{"id":9,"code":"1122"},{"code":"2202"}])",
       "1001:5:0:1:L 1002:6:0:1:L 1122:9:0:1:L 2202:10:0:1:L ", 11},
      // An element without a code is dropped but its id counts, given or taken.
      {R"([{"id":3,"title":"无编码"},{"code":"1001"},{"title":"又无编码"},{"code":"1002"}])",
       "1001:4:0:1:L 1002:6:0:1:L ", 7},
      // Parents from code prefixes (100201 finds 1002 after 10020), levels in list order;
      // four characters or fewer find none; a given parent id stays.
      {R"([{"id":1,"code":"1002"},{"id":2,"code":"100201"},{"id":3,"code":"10020101"},{"id":4,"code":"100"},)"
       R"({"id":5,"code":"5001","parent_id":1}])",
       "1002:1:0:1:N 100201:2:1:2:N 10020101:3:2:3:L 100:4:0:1:L 5001:5:1:2:L ", 6},
      // Numbers and texts by the template's rules: numeric strings read, other kinds do not.
      {R"([{"id":"  7 ","code":1002},{"id":true,"code":" 1001 "},{"id":1e12,"code":"1122"}])",
       "1002:7:0:1:L 1001:8:0:1:L 1122:2147483647:0:1:L ", 2147483647},
      // Elements that are not objects are skipped.
      {R"([1,"x",null,{"id":2,"code":"1001"}])", "1001:2:0:1:L ", 3},
  };
  for (const auto& c : cases) {
    TExcelACParser p;
    p.SetAccountTemplateJson(c.json);
    EXPECT_EQ(shapeOf(p), c.shape) << c.json;
    EXPECT_EQ(p.FBook.NextAccountId, c.nextId) << c.json;
    EXPECT_TRUE(p.FTemplateLoaded) << c.json;
    EXPECT_EQ(p.FBook.Errors.Count(), 0) << c.json;
  }
}

TEST(ImportTemplate, FieldsNamesAndClassHeads) {
  TExcelACParser p;
  TLogCapture log;
  p.SetAccountTemplateJson(
      R"([{"id":1,"code":"1001","title":"","name":"库存现金","fx":2.9,"cash_type":"3","cash_flow":-1,)"
      R"("is_cash":1,"is_bank_cash":0,"isfixedassets":"x"},)"
      R"({"id":2,"code":"4001","title":"实收资本"},{"id":3,"code":"6001","title":"主营业务收入"},)"
      R"({"id":4,"code":"6602","title":" 管理 费用 "},{"id":5,"code":"660201","title":"办公费"}])");
  const auto all = accountsOf(p);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].Name, "库存现金");  // an empty title falls back to the name
  EXPECT_EQ(all[0].Fx, 2);
  EXPECT_EQ(all[0].CashType, 3);
  EXPECT_EQ(all[0].CashFlow, -1);
  EXPECT_EQ(all[0].IsCash, 1);
  EXPECT_EQ(all[0].IsFixedAssets, 0);
  EXPECT_TRUE(all[0].FromTemplate);
  EXPECT_EQ(all[3].Name, "管理 费用");
  EXPECT_EQ(all[4].ParentCode, "6602");
  EXPECT_EQ(p.FPnLCodeHeads, "6");
  EXPECT_EQ(p.FEquityCodeHeads, "4");
  EXPECT_TRUE(log.has("排查解析日志|[ExcelAC.AcClass] PnLHeads=6 EquityHeads=4"));
  // Names enter the exact-name index normalised, the first account winning.
  ASSERT_EQ(p.FNameExactIndex.count("管理费用"), 1u);
  EXPECT_EQ(p.FNameExactIndex.at("管理费用"), 3);

  p.SetAccountTemplateJson(R"([{"id":1,"code":"1001","title":"库存现金"},{"id":2,"code":"2001","title":"短期借款"}])");
  EXPECT_EQ(p.FPnLCodeHeads, "5");
  EXPECT_EQ(p.FEquityCodeHeads, "3");
  EXPECT_EQ(p.FNameExactIndex.count("管理费用"), 0u);
}

TEST(ImportTemplate, BadTextsAndEmptyTemplates) {
  const struct {
    const char* json;
    const char* messages;
  } cases[] = {
      {"{not json", "1:会计科目模板 JSON 解析失败;"},
      {R"({"list":[]})", "1:会计科目模板 JSON 缺少 accounts 数组;"},
      {R"({"accounts":{}})", "1:会计科目模板 JSON 缺少 accounts 数组;"},
      {"42", "1:会计科目模板 JSON 缺少 accounts 数组;"},
      {"   ", ""},
      {"[]", ""},
      {R"([{"id":1,"title":"无编码"}])", ""},
  };
  for (const auto& c : cases) {
    TExcelACParser p;
    p.SetAccountTemplateJson(R"([{"id":1,"code":"1001"}])");
    p.FNameResolveCache["|库存现金"] = 0;  // a cached position of the store that goes
    p.SetAccountTemplateJson(c.json);
    EXPECT_EQ(parserMessages(p), c.messages) << c.json;
    EXPECT_FALSE(p.FTemplateLoaded) << c.json;
    EXPECT_EQ(p.FBook.Accounts.Count(), 0) << c.json;
    EXPECT_EQ(p.FBook.NextAccountId, c.json == std::string(R"([{"id":1,"title":"无编码"}])") ? 2 : 1) << c.json;
    EXPECT_TRUE(p.FNameExactIndex.empty()) << c.json;
    EXPECT_TRUE(p.FNameResolveCache.empty()) << c.json;
    EXPECT_EQ(groupsOf(p), "1:应交增值税 ") << c.json;  // the value-added-tax group is always there
    EXPECT_EQ(p.FListDimMaxId, 11) << c.json;
  }
}

TEST(ImportTemplate, TemplateGroupsAndTheUsersGroupsAcrossAReload) {
  TExcelACParser p;
  TLogCapture log;
  const std::string dims =
      R"({"accounts":[{"id":1,"code":"1001"}],"codedimitem":[)"
      R"({"id":15,"type":0,"text":"项目"},{"id":16,"type":2,"text":"部门"},)"
      R"({"id":17,"type":0,"classify":3,"text":"分类非零"},{"id":"18","classify":0,"name":" 工程 "},)"
      R"({"id":0,"type":0,"text":"无编号"},{"id":19,"type":0,"text":""},"x"]})";
  p.SetAccountTemplateJson(dims);
  // Template groups first, then the value-added-tax group; the highest id counts whatever the type.
  EXPECT_EQ(groupsOf(p), "15:项目 18:工程 3:无编号 1:应交增值税 ");
  EXPECT_EQ(p.FListDimMaxId, 19);

  // The user's groups: one inside the template's range, one whose id the template took,
  // one free above it, one named like a template group.
  p.FListCustomGroups.Add({5, "自建甲", false});
  p.FListCustomGroups.Add({15, "自建乙", false});
  p.FListCustomGroups.Add({40, "自建丙", false});
  p.FListCustomGroups.Add({41, "项目", false});
  p.FListAuxChoiceMap = {{"C01", "custom:5"}, {"C02", "CUSTOM:15"}, {"C03", "custom:40"}, {"C04", "dept"}};
  p.SetAccountTemplateJson(dims);
  EXPECT_EQ(groupsOf(p), "15:项目 18:工程 3:无编号 1:应交增值税 20:自建甲* 21:自建乙* 40:自建丙* ");
  EXPECT_EQ(p.FListDimMaxId, 40);
  EXPECT_EQ(p.FListAuxChoiceMap.at("C01"), "custom:20");
  EXPECT_EQ(p.FListAuxChoiceMap.at("C02"), "custom:21");
  EXPECT_EQ(p.FListAuxChoiceMap.at("C03"), "custom:40");
  EXPECT_EQ(p.FListAuxChoiceMap.at("C04"), "dept");
  EXPECT_EQ(log.On("科目收集"), (std::vector<std::string>{"[列表辅助] 重载模板后保留用户分组 id=20 name=自建甲",
                                                         "[列表辅助] 重载模板后保留用户分组 id=21 name=自建乙",
                                                         "[列表辅助] 重载模板后保留用户分组 id=40 name=自建丙"}));

  // An empty template keeps them too, behind the value-added-tax group.
  p.SetAccountTemplateJson("");
  EXPECT_EQ(groupsOf(p), "1:应交增值税 20:自建甲* 21:自建乙* 40:自建丙* ");
  EXPECT_EQ(p.CustomGroupIndexById(40), 3);
  EXPECT_EQ(p.CustomGroupIndexById(0), -1);
  EXPECT_EQ(p.CustomGroupIndexByName(" 自建乙 "), 2);
  EXPECT_EQ(p.CustomGroupIndexByName("  "), -1);
  EXPECT_EQ(p.CustomGroupIndexByName("自建"), -1);
}

TEST(ImportTemplate, BaseGroupIsAddedOnlyWhenMissing) {
  TExcelACParser p;
  p.EnsureListCustomGroupBase();
  p.EnsureListCustomGroupBase();
  EXPECT_EQ(groupsOf(p), "1:应交增值税 ");
  EXPECT_EQ(p.FListDimMaxId, 11);
  TExcelACParser q;
  q.FListCustomGroups.Add({1, "其他", true});
  q.FListDimMaxId = 30;
  q.EnsureListCustomGroupBase();  // id 1 is taken: nothing added, the maximum stays
  EXPECT_EQ(groupsOf(q), "1:其他 ");
  EXPECT_EQ(q.FListDimMaxId, 30);
}
