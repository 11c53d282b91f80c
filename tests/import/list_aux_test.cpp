// Auxiliary items of list sheets: automatic types, decisions (remembered and cached), custom
// groups, persons and archive ids.
#include <gtest/gtest.h>

#include <algorithm>

#include "chart_template.h"
#include "support/log_capture.h"

namespace {

// Builds an item as if it had been collected from a sheet. GlCount is derived from the heads,
// which are separated by bars: "1122|2202" has one bar and gives 2, "1221" gives 1. Empty heads
// are handled apart, because counting bars plus one would give 1 where there is no account.
TExcelACListAuxItem auxItem(const char* code, const char* name, const char* heads) {
  TExcelACListAuxItem a;
  a.Code = code;
  a.Name = name;
  a.GlHeads = heads;
  const std::string h = heads;
  a.GlCount = h.empty() ? 0 : 1 + int32_t(std::count(h.begin(), h.end(), '|'));
  return a;
}

// Returns a copy, so changing it does not touch the list. A bad index fails the test but does not
// stop it; the checks that follow then see a default item.
TExcelACListAuxItem itemAt(TExcelACParser& p, int32_t i) {
  TExcelACListAuxItem a;
  EXPECT_TRUE(p.FListAuxItems.TryGetItem(i, a));
  return a;
}

}  // namespace

TEST(ImportListAux, TypesFromHeadsAndNames) {
  const struct {
    const char* name;
    const char* heads;
    TExcelACAuxType type;
  } cases[] = {
      {"张三", "1122", latCustomer},        // a customer account wins over a person-like name
      {"甲公司", "1122|2202", latPending},  // two level-1 accounts
      {"乙公司", "2202", latSupplier},     {"销售部", "5602", latDept},
      {"张三", "5602", latPerson},         {"项目组", "5602", latDept},  // 项目 rules out a person first
      {"张三", "1221", latPerson},         {"某贸易公司", "1221", latPending},
      {"张三A", "1221", latPending},       {"李", "1221", latPending},
      {"阿卜杜·热合曼", "1221", latPerson}, {"销售部", "1221", latPending},  // a department needs an expense head
  };
  TExcelACParser p;
  for (const auto& c : cases) p.FListAuxItems.Add(auxItem("X", c.name, c.heads));
  // One call types the whole list. No decision has been stored for code X, so each result comes
  // from the heads and the name alone.
  p.TypeListAuxItems();
  for (int32_t i = 0; i < int32_t(std::size(cases)); ++i)
    EXPECT_EQ(itemAt(p, i).AuxType, cases[i].type) << cases[i].name << " " << cases[i].heads;
  // Items waiting for a level are passed over.
  TExcelACListAuxItem held = auxItem("Y", "张三", "1221");
  held.Kind = lakPendingLevel;
  // Set beforehand to show that typing resets it: by name and head this item would be a person
  // again, so latUnknown can only come from the held kind.
  held.AuxType = latPerson;
  p.FListAuxItems.Add(held);
  p.TypeListAuxItems();
  EXPECT_EQ(itemAt(p, p.FListAuxItems.Count() - 1).AuxType, latUnknown);
  // The token is valid; the choice is refused because the item still waits for its level.
  EXPECT_FALSE(p.ApplyListAuxChoice(p.FListAuxItems.Count() - 1, "dept", true));
}

TEST(ImportListAux, ChoiceTokens) {
  const struct {
    const char* token;
    bool ok;
    TExcelACAuxType type;
    int32_t group;
  } cases[] = {
      {"CUSTOM:12|x", true, latCustom, 12}, {" Dept ", true, latDept, 0}, {"person|1", true, latPerson, 0},
      {"custom:0", false, latUnknown, 0},   {"custom:ab", false, latUnknown, 0}, {"pending", false, latUnknown, 0},
      {"", false, latUnknown, 0},
  };
  for (const auto& c : cases) {
    TExcelACAuxType type;
    int32_t group;
    EXPECT_EQ(TExcelACParser::ParseAuxChoiceToken(c.token, type, group), c.ok) << c.token;
    // The type and group in the rows of refused tokens are fillers and are not compared.
    if (c.ok) {
      EXPECT_EQ(type, c.type) << c.token;
      EXPECT_EQ(group, c.group) << c.token;
    }
  }
  TExcelACParser p;
  p.EnsureListCustomGroupBase();
  p.FListCustomGroups.Add({12, "工程", false});
  p.FListAuxItems.Add(auxItem("A01", "甲", "1221"));
  // With true as the last argument the decision is also stored under the item's code, in
  // normalised form: "CUSTOM:12|x" becomes "custom:12".
  ASSERT_TRUE(p.ApplyListAuxChoice(0, "CUSTOM:12|x", true));
  EXPECT_EQ(itemAt(p, 0).CustomGroupName, "工程");
  EXPECT_EQ(p.FListAuxChoiceMap["A01"], "custom:12");
  EXPECT_FALSE(p.ApplyListAuxChoice(0, "custom:99", true));  // no such group: unchanged
  EXPECT_EQ(itemAt(p, 0).CustomGroupId, 12);
  EXPECT_EQ(TExcelACParser::AuxTypeLabel(latCustom, " 工程 "), "自定义/工程");
  EXPECT_EQ(TExcelACParser::AuxTypeLabel(latCustom, ""), "自定义");
}

TEST(ImportListAux, RememberedCachedAndGroupDecisions) {
  TExcelACParser p;
  p.EnsureListCustomGroupBase();
  // Two level-1 accounts leave an item pending by the automatic rules, so any definite type below
  // must come from a decision.
  for (const char* code : {"A01", "B02", "C03", "D04", "E05", "F06"}) p.FListAuxItems.Add(auxItem(code, "某", "1221|2202"));
  // Decided before the cache is loaded, so that the cache's customer entry for the same code has
  // something to lose against.
  ASSERT_TRUE(p.ApplyListAuxChoice(0, "dept", true));
  // Group ids come both as number and as text, and some are absent. The last three entries (a code
  // not in the list, a bare number, a null code) must not disturb the others.
  p.ApplyCachedAuxChoices(R"({"aux":[
    {"code":"a01","kind":"customer"},
    {"code":"B02","kind":"Supplier"},
    {"code":"C03","kind":"custom","group_id":1,"group_name":"应交增值税"},
    {"code":"D04","kind":"custom","group_name":"项目"},
    {"code":"E05","kind":"custom","group_id":"99","group_name":"工程"},
    {"code":"F06","kind":"custom","group_name":"研发"},
    {"code":"Z99","kind":"dept"}, 7, {"code":null,"kind":"dept"}]})");
  EXPECT_EQ(itemAt(p, 0).AuxType, latDept);  // remembered wins
  EXPECT_EQ(itemAt(p, 1).AuxType, latSupplier);
  EXPECT_EQ(itemAt(p, 2).AuxType, latUnknown);  // the value-added-tax group never from a cache
  EXPECT_EQ(itemAt(p, 3).CustomGroupId, 12);    // created within the limit
  // The cached id 99 is not kept: the group is made by name and takes the next id after 12.
  EXPECT_EQ(itemAt(p, 4).CustomGroupId, 13);
  EXPECT_EQ(itemAt(p, 5).AuxType, latUnknown);  // the limit refuses a third group
  // 0 means refused; the two groups made from the cache have used up the limit.
  EXPECT_EQ(p.CreateListCustomGroup("研发"), 0);
  EXPECT_EQ(p.CreateListCustomGroup(" 项目 "), 12);  // an existing name still answers
  EXPECT_EQ(p.FListAuxChoiceMap["D04"], "custom:12");
  // Cached decisions count as remembered ones: typing again brings them back.
  p.TypeListAuxItems();
  EXPECT_EQ(itemAt(p, 1).AuxType, latSupplier);
  EXPECT_EQ(itemAt(p, 2).AuxType, latPending);
  // C03 and F06 remain, the two whose cached groups were refused.
  EXPECT_EQ(p.ListAuxPendingCount(), 2);
  // Text that is not the cache's is ignored.
  p.ApplyCachedAuxChoices("not json");
  // Valid JSON, but aux is an object instead of an array.
  p.ApplyCachedAuxChoices(R"({"aux":{}})");
  EXPECT_EQ(p.ListAuxPendingCount(), 2);
}

TEST(ImportListAux, SignerNames) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"制单：张三", "张三"}, {"审核:李四", "李四"}, {"admin", ""},   {"ADMIN", ""},          {"系统", ""},
      {"已审核", ""},         {"管理员", ""},        {"张三A", ""},   {"欧阳·娜娜", "欧阳·娜娜"}, {"王", ""},
      {" 填制: 赵六 ", "赵六"},
  };
  // A label up to a full-width or plain colon is dropped and blanks are trimmed. Account names,
  // status words, single characters and names mixed with letters give an empty name.
  for (const auto& c : cases) EXPECT_EQ(TExcelACParser::NormalizeSignerName(c.text), c.name) << c.text;
}

TEST(ImportListAux, ArchiveIdsForGroupsItemsAndPersons) {
  TLogCapture log;
  TExcelACParser p;
  p.EnsureListCustomGroupBase();
  const int32_t groupId = p.CreateListCustomGroup("项目");
  ASSERT_EQ(groupId, 12);
  const char* tokens[] = {"dept", "dept", "customer", "custom:12", "person", "person"};
  const char* names[] = {"销售部", "财务部", "甲公司", "一号工程", "张三", "李四"};
  for (int i = 0; i < 6; ++i) {
    p.FListAuxItems.Add(auxItem(("K" + std::to_string(i)).c_str(), names[i], "1221"));
    ASSERT_TRUE(p.ApplyListAuxChoice(i, tokens[i], false)) << i;
  }
  TExcelACVoucher v;
  v.Maker = "制单：王五";
  v.Checker = "张三";  // already pooled
  p.FBook.Vouchers.Add(v);
  v.Maker = "赵六";
  // v is reused, so this voucher still has 张三 as checker. If it were not skipped, 赵六 would make
  // the pool 4.
  v.IsOpening = true;  // special vouchers give no persons
  p.FBook.Vouchers.Add(v);
  p.AssignListArchiveIds();
  // Departments and persons share one series: departments take 1 and 2, persons 3 and 4, and the
  // maker 王五 follows with 5. Customers count from 1 on their own. A custom item is numbered after
  // its group, so group 12 gives 13.
  const int32_t expected[] = {1, 2, 1, 13, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(itemAt(p, i).ArchiveId, expected[i]) << names[i];
  ASSERT_EQ(p.FPersonPool.Count(), 3);
  EXPECT_EQ(p.PersonPoolIdByName("王五"), 5);
  EXPECT_TRUE(log.has("科目收集|[列表人员] PersonPool=3"));
  // 人员=2 counts the person items only; the pool of 3 also holds the voucher's maker.
  EXPECT_TRUE(log.has("[列表辅助] 归档完成 自定义=1 供应商=0 人员=2 部门=2 客户=1 人员池=3"));
}

TEST(ImportListAux, UserGroupInsideTheTemplateRangeMovesWithItsItems) {
  TLogCapture log;
  TExcelACParser p;
  p.EnsureListCustomGroupBase();
  // Added directly, since CreateListCustomGroup would hand out an id from 12 upwards and never
  // cause the clash.
  p.FListCustomGroups.Add({5, "工程", false});
  p.FListAuxItems.Add(auxItem("G1", "一号", "1221"));
  // Must come before the ids are assigned, so that the item holds the old group id 5 and has to be
  // moved along with the group.
  ASSERT_TRUE(p.ApplyListAuxChoice(0, "custom:5", false));
  p.AssignListArchiveIds();
  TExcelACCustomGroup g;
  // Index 1, because EnsureListCustomGroupBase has already put its own group at index 0.
  ASSERT_TRUE(p.FListCustomGroups.TryGetItem(1, g));
  EXPECT_EQ(g.Id, 12);
  EXPECT_EQ(itemAt(p, 0).CustomGroupId, 12);
  // The item is numbered after the group has moved: 12 goes to the group and 13 to the item.
  EXPECT_EQ(itemAt(p, 0).ArchiveId, 13);
  EXPECT_TRUE(log.has("[列表辅助] 自定义分组避让模板 id 5→12 name=工程"));
}
