// Matching workbook accounts to the chart: names and aliases, details under their parents,
// created sub-accounts and their codes, the user's name maps, and list-sheet code paths.
#include <gtest/gtest.h>

#include <functional>

#include "chart_template.h"
#include "support/log_capture.h"

namespace {

struct TMatchCase {
  const char* what;
  const char* code;
  const char* name;
  const char* detail;
  std::function<void(TExcelACParser&)> setup;  // name maps and the like
  bool found;
  const char* matchedCode;  // code of the answer
  int32_t created;          // accounts added to the chart
  const char* categories;   // categories filed, in order
};

std::string categoriesOf(TExcelACParser& p) {
  std::string s;
  TExcelACParseError e;
  for (int32_t i = 0; i < p.FBook.Errors.Count(); ++i)
    if (p.FBook.Errors.TryGetItem(i, e)) s += (s.empty() ? "" : ",") + std::to_string(e.Category);
  return s;
}

TExcelACNameMapItem nameMap(const char* src, const char* parent, const char* action, int32_t id = 0,
                            const char* code = "", const char* name = "") {
  return {src, parent, action, id, code, name};
}

void fillSerials(TExcelACParser& p, const char* parentCode) {
  int32_t pi;
  ASSERT_TRUE(p.FindAccountIndexByCode(parentCode, pi));
  for (int n = 1; n <= 99; ++n) {
    const std::string code = std::string(parentCode) + (n < 10 ? "0" : "") + std::to_string(n);
    p.AddChildAccount(pi, code, "设备" + std::to_string(n));
  }
}

}  // namespace

TEST(ImportMatch, RowsResolveOrCreateOrFail) {
  const TMatchCase cases[] = {
      {"alias to the only leaf", "", "城建税", "", nullptr, true, "222102", 0, ""},
      {"inner and ideographic blanks", "", " 办 公　费 ", "", nullptr, true, "560201", 0, ""},
      {"detail under its parent", "5602", "管理费用", "办公费", nullptr, true, "560201", 0, ""},
      {"local education surcharge is its own", "", "地方教育附加", "", nullptr, true, "222104", 0, ""},
      // 业务招待 is an alias of two leaves: nothing resolves, the code's level-1 account gets it.
      {"ambiguous alias creates under level 1", "560299", "业务招待", "", nullptr, true, "560203", 1, ""},
      {"ambiguous alias without a code", "", "业务招待", "", nullptr, false, "", 0, "10"},
      {"missing child takes the smallest free serial", "", "财务费用", "汇兑损益", nullptr, true, "560302", 1, ""},
      {"a detail under a level-2 hint still goes under level 1", "", "办公费", "打印纸", nullptr, true, "560203", 1, ""},
      {"no leaf", "1001", "", "", nullptr, false, "", 0, "10"},
      {"unknown everything", "9999", "无此科目", "", nullptr, false, "", 0, "10"},
      {"all serials taken", "", "固定资产", "新设备", [](TExcelACParser& p) { fillSerials(p, "1601"); }, false, "", 0,
       "15"},
      {"use map by code", "", "城建", "",
       [](TExcelACParser& p) { p.FNameMaps.Add(nameMap("城建", "", "USE", 0, "222102")); }, true, "222102", 0, ""},
      {"use map by id", "", "杂项", "", [](TExcelACParser& p) { p.FNameMaps.Add(nameMap("杂项", "", "use", 36)); },
       true, "560202", 0, ""},
      {"use map that resolves nothing falls back", "", "管理费用", "办公费",
       [](TExcelACParser& p) { p.FNameMaps.Add(nameMap("办公费", "管理费用", "use", 9999, "9999", "不存在")); }, true,
       "560201", 0, ""},
      {"new map under its parent's level 1", "", "咨询费", "",
       [](TExcelACParser& p) { p.FNameMaps.Add(nameMap("咨询费", "办公费", "new")); }, true, "560203", 1, ""},
      {"new map without a parent and a whole-level code", "6666", "咨询费", "",
       [](TExcelACParser& p) { p.FNameMaps.Add(nameMap("咨询费", "", "new")); }, false, "", 0, "16"},
      {"new map without a parent and a short code resolves by name", "66", "差旅费", "",
       [](TExcelACParser& p) { p.FNameMaps.Add(nameMap("差旅费", "", "new")); }, true, "560202", 0, ""},
  };
  for (const TMatchCase& c : cases) {
    TExcelACParser p;
    p.SetAccountTemplateJson(SmallChartJson());
    if (c.setup) c.setup(p);
    const int32_t before = p.FBook.Accounts.Count();
    int32_t id = -1;
    const bool found = p.Match(c.code, c.name, c.detail, 7, id);
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(CodeOfId(p, id), c.matchedCode) << c.what;
    EXPECT_EQ(p.FBook.Accounts.Count() - before, c.created) << c.what;
    EXPECT_EQ(categoriesOf(p), c.categories) << c.what << " " << MessagesOf(p);
  }
}

TEST(ImportMatch, CreatedChildIsLoggedKeptAndFoundAgain) {
  TLogCapture log;
  TExcelACParser p;
  p.SetAccountTemplateJson(SmallChartJson());
  p.FActiveSheetName = "凭证";
  int32_t id1, id2;
  ASSERT_TRUE(p.Match("", "财务费用", "汇兑损益", 12, id1));
  EXPECT_TRUE(log.has("排查解析日志|[ExcelAC.Match] EnsureChild CREATE parentIdx=37 parentCode=5603 childCode=560302 "
                      "childName=汇兑损益 id=43 row=12"));
  int32_t i;
  TExcelACAccount a, parent;
  ASSERT_TRUE(p.FindAccountIndexById(id1, i) && p.FBook.Accounts.TryGetItem(i, a));
  EXPECT_EQ(a.ParentCode, "5603");
  EXPECT_EQ(a.Level, 2);
  EXPECT_TRUE(a.IsLeaf);
  EXPECT_FALSE(a.FromTemplate);
  // Found again by parent and name, not created twice.
  ASSERT_TRUE(p.Match("", "财务费用", "汇兑损益", 13, id2));
  EXPECT_EQ(id2, id1);
  EXPECT_EQ(p.FBook.Accounts.Count(), 43);
}

TEST(ImportMatch, FailuresPointAtTheAccountColumns) {
  TExcelACParser p;
  p.SetAccountTemplateJson(SmallChartJson());
  p.FActiveSheetName = "凭证";
  p.FLayout.ColAccount = 3;
  p.FLayout.ColAccountName = 4;
  int32_t id;
  EXPECT_FALSE(p.Match("9999", "无此科目", "", 9, id));
  TExcelACParseError e;
  ASSERT_TRUE(p.FBook.Errors.TryGetItem(0, e));
  EXPECT_EQ(e.Ref.SheetName, "凭证");
  EXPECT_EQ(e.Ref.Row, 9);
  EXPECT_EQ(e.Ref.RowEnd, 9);
  EXPECT_EQ(e.Ref.Col, 4);
  EXPECT_EQ(e.Level, aelError);
  EXPECT_EQ(e.Message, "科目无法对应模板：code=9999 name=无此科目 detail=");
  EXPECT_EQ(p.FBook.MustFixErrorCount, 1);
}

TEST(ImportMatch, NamesAndAliases) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"城建税", "应交城市维护建设税", true},   {"城镇土地使用税", "应交城市土地使用税", true},
      {"交际应酬费", "业务招待费", true},       {"地方教育附加", "教育费附加", false},
      {"教育费附加", "地方教育附加", false},    {"办 公费", "办公　费", true},
      {"", "", false},                          {"办公费", "差旅费", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TExcelACParser::SameAccountName(c.a, c.b), c.same) << c.a << "/" << c.b;
}

TEST(ImportMatch, CodeHintsAndFreeSerials) {
  TExcelACParser p;
  p.SetAccountTemplateJson(SmallChartJson());
  int32_t pi, id;
  ASSERT_TRUE(p.FindAccountIndexByCode("5602", pi));
  ASSERT_TRUE(p.EnsureChild(pi, "会议费", 1, "560209", id));  // a free hint of the right size
  EXPECT_EQ(CodeOfId(p, id), "560209");
  ASSERT_TRUE(p.EnsureChild(pi, "培训费", 1, "560201", id));  // taken
  EXPECT_EQ(CodeOfId(p, id), "560203");
  ASSERT_TRUE(p.EnsureChild(pi, "通讯费", 1, "5602001", id));  // ill-sized
  EXPECT_EQ(CodeOfId(p, id), "560205");
  ASSERT_TRUE(p.EnsureChild(pi, "水电费", 1, "1001", id));  // another parent's code
  EXPECT_EQ(CodeOfId(p, id), "560206");
  // An ancestor is the longest proper prefix that is an account.
  int32_t ai;
  ASSERT_TRUE(p.FindAncestorIndexByCode("56020199", ai));
  EXPECT_EQ(ai, 34);  // 560201
  EXPECT_FALSE(p.FindAncestorIndexByCode("5602", ai));
}

TEST(ImportMatch, WideLevelAnswersAtOnce) {
  TExcelACParser p;
  p.FBook.AccountCodePattern = "49";
  p.SetAccountTemplateJson(R"([{"id":1,"code":"1001","title":"库存现金"},{"id":2,"code":"1001000000001","title":"甲"},)"
                           R"({"id":3,"code":"1001000000003","title":"乙"}])");
  int32_t pi;
  ASSERT_TRUE(p.FindAccountIndexByCode("1001", pi));
  std::string code;
  ASSERT_TRUE(p.NextFreeChildCode(pi, code));
  EXPECT_EQ(code, "1001000000002");
  // A level beyond the format has no code.
  p.FBook.AccountCodePattern = "4";
  int32_t id;
  EXPECT_TRUE(p.PatternLevelWidth(2) == 4);
  p.FBook.AccountCodePattern = "40";
  EXPECT_FALSE(p.EnsureChild(pi, "丙", 3, "", id));
  EXPECT_NE(MessagesOf(p).find("14:科目级次超出编码格式(40)：parent=1001 detail=丙"), std::string::npos);
}

TEST(ImportMatch, ListCodePaths) {
  TLogCapture log;
  TExcelACParser p;
  p.SetAccountTemplateJson(SmallChartJson());
  int32_t id;
  // pppp01 builds its level-2 account from the second name of the path.
  ASSERT_TRUE(p.MatchListAccount("100201", "银行存款", "工商银行", "银行存款_工商银行", "_", "", 5, id));
  EXPECT_EQ(CodeOfId(p, id), "100201");
  EXPECT_TRUE(log.has("科目收集|[列表建树] 一级 reuse code=1002 name=银行存款 id=2 row=5"));
  EXPECT_TRUE(log.has("科目收集|[列表建树] L2 CREATE code=100201 name=工商银行 id=43 parent=1002 row=5"));
  // Met again: reused.
  int32_t again;
  ASSERT_TRUE(p.MatchListAccount("100201", "银行存款", "工商银行", "银行存款_工商银行", "_", "", 6, again));
  EXPECT_EQ(again, id);
  EXPECT_TRUE(log.has("[列表建树] L2 reuse code=100201 name=工商银行 id=43 row=6"));

  // Three names on two levels: the mismatch is logged, first and last names are used.
  ASSERT_TRUE(p.MatchListAccount("100202", "银行存款", "", "银行存款_建设银行_基本户", "_", "", 7, id));
  EXPECT_TRUE(log.has("[列表建树] 名称段数与级次不符 code=100202 segs=2 names=3 path=银行存款_建设银行_基本户 row=7"));
  int32_t i;
  TExcelACAccount a;
  ASSERT_TRUE(p.FindAccountIndexById(id, i) && p.FBook.Accounts.TryGetItem(i, a));
  EXPECT_EQ(a.Name, "基本户");

  // An auxiliary candidate takes the last name off the path.
  ASSERT_TRUE(p.MatchListAccount("1122", "应收账款", "", "应收账款_甲公司", "_", "甲公司", 8, id));
  EXPECT_EQ(CodeOfId(p, id), "1122");

  // Seven digits do not end on a level boundary.
  EXPECT_FALSE(p.MatchListAccount("1002011", "银行存款", "", "银行存款", "_", "", 9, id));
  EXPECT_NE(MessagesOf(p).find("10:科目无法对应模板：code=1002011 name=银行存款 detail="), std::string::npos);
  // No level-1 account for the first segment.
  EXPECT_FALSE(p.MatchListAccount("9999", "", "", "", "_", "", 10, id));
  EXPECT_NE(MessagesOf(p).find("16:禁止新增总账科目，模板中不存在：code=9999 name= detail="), std::string::npos);

  // After a failed conversion to 42 list rows fail without a word.
  const int32_t messages = p.FBook.Errors.Count();
  p.FBook.ListForce42Failed = true;
  EXPECT_FALSE(p.MatchListAccount("1001", "库存现金", "", "库存现金", "_", "", 11, id));
  EXPECT_EQ(p.FBook.Errors.Count(), messages);
}

TEST(ImportMatch, ResolutionCacheKeepsAnswersUntilCleared) {
  TExcelACParser p;
  p.SetAccountTemplateJson(SmallChartJson());
  int32_t i;
  EXPECT_FALSE(p.ResolveLeafAccount("汇兑损益", "", i));
  int32_t pi;
  ASSERT_TRUE(p.FindAccountIndexByCode("5603", pi));
  p.AddChildAccount(pi, "560302", "汇兑损益");
  EXPECT_FALSE(p.ResolveLeafAccount("汇兑损益", "", i));  // the failed key stays
  p.ClearNameCaches();
  EXPECT_TRUE(p.ResolveLeafAccount("汇兑损益", "", i));
  // A parent hint limits the search to that parent's children.
  EXPECT_FALSE(p.ResolveLeafAccount("办公费", "销售费用", i));
  EXPECT_TRUE(p.ResolveLeafAccount("办公费", "管理费用", i));
  // A level-1 account with children is no leaf.
  EXPECT_FALSE(p.ResolveLeafAccount("管理费用", "", i));
}
