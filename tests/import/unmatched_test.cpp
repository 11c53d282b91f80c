// Workbook accounts the chart lacks: collection from sheets, the rule that creates most of
// them without asking, the user's choices and the account-map JSON kept per workbook file.
#include <gtest/gtest.h>

#include <algorithm>

#include "chart_template.h"
#include "import_fixture.h"
#include "support/log_capture.h"

namespace {

// The small chart plus a generic other-name child under 管理费用.
std::string chartWithOther() {
  std::string s = SmallChartJson();
  // The last "]}" closes the account array and the root object, so the new account goes in front
  // of it and the same two characters are written back. The chart text must end in this shape.
  s.replace(s.rfind("]}"), 2, R"(,{"id":43,"code":"560299","title":"其他"}]})");
  return s;
}

class ImportUnmatched : public ImportTest {
 protected:
  void SetUp() override { parser.SetAccountTemplateJson(chartWithOther()); }
  // A snapshot in list order: position i here is the index that SetAccMapChoice and AccMapChoiceId
  // take. Call it again after the parser changes the list.
  std::vector<TExcelACUnmatchedAcc> Unmatched() {
    std::vector<TExcelACUnmatchedAcc> out;
    TExcelACUnmatchedAcc u;
    for (int32_t i = 0; i < parser.FUnmatched.Count(); ++i)
      if (parser.FUnmatched.TryGetItem(i, u)) out.push_back(u);
    return out;
  }
  int32_t IdOf(const char* code) {
    int32_t i;
    TExcelACAccount a;
    // FindAccountIndexByCode has to succeed before i is used. A code that is missing gives 0,
    // which SetAccMapChoice takes as clearing the choice, so a mistyped code in a test looks like
    // an undecided row.
    return parser.FindAccountIndexByCode(code, i) && parser.FBook.Accounts.TryGetItem(i, a) ? a.Id : 0;
  }
  int32_t IndexOfLeaf(const std::string& leaf) {
    const auto list = Unmatched();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].SrcName == leaf) return int32_t(i);
    return -1;
  }
};

// Row 560201 is found in the chart and is not listed. 560298 is unknown, but its name resembles
// the template child 业务招待费, so it waits for the user. The other four have nothing similar under
// their parent, or no parent at all, and are marked for creation.
TEST_F(ImportUnmatched, RowsDecidedByRuleOrLeftToTheUser) {
  struct TCase {
    const char* code;
    const char* name;
    const char* detail;
    bool listed;
    bool autoNew;
    // Compared for listed rows only; the loop leaves a matched row before it reaches this field.
    const char* reason;
  } cases[] = {
      {"560201", "办公费", "", false, false, ""},
      {"", "管理费用", "会议费", true, true, "模板子科目中没有该名称或别名，按新建不收集"},
      {"560298", "业务招待", "", true, false, "模板子科目有同名或别名，待确认"},
      {"", "管理费用", "打印其他", true, true, "模板子科目中没有该名称或别名，按新建不收集"},
      {"", "银行存款", "工商银行", true, true, "总账下没有模板子科目，按新建不收集"},
      {"", "无此总账", "子目", true, true, "找不到对应总账，按新建不收集"},
  };
  // Has to exist before the rows are collected, because the checks further down look for lines
  // logged by the calls in between.
  TLogCapture log;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.detail);
    // A new account is appended, so the old count is also the index of the new item. This holds
    // because no two rows of the table name the same account; equal ones would merge and leave the
    // count as it was.
    const int32_t before = parser.FUnmatched.Count();
    parser.CollectRowAccount(c.code, c.name, c.detail, 10, -5, "memo", 0);
    ASSERT_EQ(parser.FUnmatched.Count(), before + (c.listed ? 1 : 0));
    if (!c.listed) continue;
    TExcelACUnmatchedAcc u = parser.FUnmatched.GetItem(before);
    // Debit 10 and credit -5 give 15: a negative credit raises the amount instead of lowering it.
    EXPECT_DOUBLE_EQ(u.Amount, 15);
    EXPECT_EQ(parser.IsAutoNewCandidate(u), c.autoNew);
    EXPECT_EQ(parser.UnmatchedReason(u), c.reason);
  }
  // One for the 560201 row; the five listed rows do not count as matched.
  EXPECT_EQ(parser.FCollectMatched, 1);
  // The empty name waits too.
  TExcelACUnmatchedAcc empty;
  EXPECT_FALSE(parser.IsAutoNewCandidate(empty));
  EXPECT_EQ(parser.UnmatchedReason(empty), "名称为空");

  parser.InitAccMapChoices();
  // The rows were listed as 会议费, 业务招待 and so on. The waiting 业务招待 moves from index 1 to 0 and
  // pushes 会议费 to 1, so any index taken before this call is out of date.
  parser.OrderUnmatchedByDecision();
  const auto list = Unmatched();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].SrcName, "业务招待");  // waiting ones first, each group in its order
  EXPECT_EQ(list[1].SrcName, "会议费");
  EXPECT_EQ(list[4].SrcName, "子目");
  // 900000001 is the choice id for "create a new account", the same id that the text 新建 resolves
  // to. It is no account of the chart.
  EXPECT_EQ(list[1].ChoiceId, 900000001);
  EXPECT_TRUE(list[1].AutoNew && list[1].Handled);
  EXPECT_EQ(list[0].ChoiceId, 0);
  EXPECT_EQ(parser.AccMapUiPendingCount(), 1);
  EXPECT_EQ(parser.FNameMaps.Count(), 4);  // automatic decisions give "new" maps
  // The key is parent and leaf joined by "|". Its value is the position after reordering, so the
  // index has to be rebuilt whenever items move; a stale one would still say 0.
  EXPECT_EQ(parser.FUnmatchedKeyIndex.at(std::string("管理费用|会议费")), 1);
  // 1 + 4 + 1 accounts for the six table rows. The scanned row count is 0 because the rows were
  // handed over directly and no sheet was walked.
  EXPECT_TRUE(log.has("科目收集|[科目收集] 汇总 命中模板行=1 自动新建科目=4 待确认科目=1 扫描行=0"));
  EXPECT_TRUE(log.has("excel_acc_map|[ExcelAC.Collect] autoNew=4 pending=1"));
  EXPECT_TRUE(log.has("科目收集|[科目收集] 收集 parent=管理费用 leaf=业务招待 reason=模板子科目有同名或别名，待确认"));
  EXPECT_TRUE(log.has("excel_acc_map|[ExcelAC.Collect] keep pid=34 parent=管理费用 leaf=业务招待 reason="));

  // A template child named 其他 is similar only to a generic other-name.
  const int32_t admin = IdOf("5602");
  // Spaces are ignored, so this equals the template name. 打印其他 merely contains it and 其它 is
  // written with another character, and neither counts as similar.
  EXPECT_TRUE(parser.HasSimilarTemplateChild(admin, "其 他"));
  EXPECT_FALSE(parser.HasSimilarTemplateChild(admin, "打印其他"));
  EXPECT_FALSE(parser.HasSimilarTemplateChild(admin, "其它"));
  EXPECT_TRUE(parser.HasSimilarTemplateChild(admin, "城市维护建设税") == false);
}

TEST_F(ImportUnmatched, RowsOfOneAccountMergeAndFailedAccountsJoin) {
  parser.CollectRowAccount("", "管理费用", "会议费", 10, 0, "m1", 0);
  // Differs from the first row by its parent code and by spaces inside both names. It still has to
  // land on the same item, so the comparison ignores spaces and does not need equal codes.
  parser.CollectRowAccount("5602", " 管理 费用", "会 议费", 0, -2.5, "m2", 1);
  ASSERT_EQ(parser.FUnmatched.Count(), 1);
  TExcelACUnmatchedAcc u = parser.FUnmatched.GetItem(0);
  // 10 from the first row plus 2.5 for the credit of -2.5.
  EXPECT_DOUBLE_EQ(u.Amount, 12.5);
  // The first row had no code, so the item takes the one the second row brings.
  EXPECT_EQ(u.SrcCode, "5602");
  EXPECT_EQ(u.SrcFullName, "管理费用-会议费");
  // The last argument was 0 for the first row and 1 for the second; an item fed by both holds 2.
  EXPECT_EQ(u.SrcFrom, 2);
  EXPECT_EQ(u.SampleMemo2, "m2");

  // A failed account during the parse joins undecided or by rule, and a decided one stays.
  parser.NoteFailedAccount("560298", "业务招待");
  parser.NoteFailedAccount("", "管理费用", "资料费");
  const auto list = Unmatched();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].ChoiceId, 0);
  EXPECT_FALSE(list[1].Handled);
  EXPECT_EQ(list[2].ChoiceId, 900000001);
  EXPECT_TRUE(list[2].AutoNew);
  // Index 1 is 业务招待, behind the merged 会议费 item. Once it is decided, noting the same failure again
  // must not reset it, or the user's answer would be lost.
  parser.SetAccMapChoice(1, IdOf("560204"));
  parser.NoteFailedAccount("560298", "业务招待");
  EXPECT_EQ(parser.FUnmatched.GetItem(1).ChoiceId, IdOf("560204"));
}

TEST_F(ImportUnmatched, FullNamesOfTheScreen) {
  // The separators "/", "_" and "—" all become "-". A part that repeats another is written once,
  // and a parent is put in front when the name itself is empty.
  EXPECT_EQ(TExcelACParser::BuildSourceFullName("管理费用", "差旅/交通", "差旅/交通", ""), "管理费用-差旅-交通");
  EXPECT_EQ(TExcelACParser::BuildSourceFullName("", "", "会议费", "管理费用"), "管理费用-会议费");
  EXPECT_EQ(TExcelACParser::BuildSourceFullName("会议费", "", "会议费", "会议费"), "会议费");
  EXPECT_EQ(TExcelACParser::BuildSourceFullName("a_b—c", "", "x", ""), "a-b-c");
}

TEST_F(ImportUnmatched, ChoicesFromTheScreenAndTheMessagesTheySettle) {
  parser.CollectRowAccount("560298", "业务招待", "", 1, 0, "", 0);
  parser.InitAccMapChoices();
  // 560202 lies under 5602 like the collected row, so it is a permitted target for it.
  const int32_t sibling = IdOf("560202");
  struct {
    std::string value;
    int32_t id;
  } cases[] = {
      {"", 0},
      {"新建", 900000001},
      {"上面的都不符合，我要新建这个子科目", 900000001},
      {"900000001", 900000001},
      {std::to_string(sibling), sibling},
      {"999", 0},
      {"560202 差旅费", sibling},
      {"差旅费", sibling},
      {"560202", sibling},
      {"x 差 旅费", sibling},     // the name part, found by similarity
      {"560202 无此名", sibling},  // the code part of a child
      {"1001 无此名", 0},          // a code outside the parent
      {"-3", -3},
  };
  // Row 0 supplies the parent, 管理费用, under which names and codes are looked up. A result of 0
  // means that the text settled nothing; negative numbers pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(parser.ResolveAccMapChoiceId(0, c.value), c.id) << c.value;
  // There is no row 7, so even a name that resolves for row 0 gives 0.
  EXPECT_EQ(parser.ResolveAccMapChoiceId(7, "差旅费"), 0);

  // Three messages to tell apart: an error naming this account, an error naming another one, and a
  // hint naming this one. The choice may settle just the first.
  parser.FBook.AddError("s", 3, 1, 3, aelError, 10, "科目无法匹配：业务招待");
  parser.FBook.AddError("s", 4, 1, 4, aelError, 10, "科目无法匹配：办公用品");
  parser.FBook.AddError("s", 5, 1, 5, aelHint, 10, "业务招待");
  const int32_t mustFix = parser.MustFixErrorCount();
  EXPECT_EQ(parser.SetAccMapChoice(0, sibling), "对应模板科目 560202 差旅费");
  EXPECT_EQ(parser.AccMapChoiceText(0), "对应模板科目 560202 差旅费");
  EXPECT_EQ(parser.AccMapChoiceId(0), sibling);
  // Fetches the message anew on each call, so it shows the state after the latest choice.
  auto handled = [&](int32_t i) { return parser.FBook.Errors.GetItem(i).Handled; };
  EXPECT_TRUE(handled(0));
  EXPECT_FALSE(handled(1));
  EXPECT_FALSE(handled(2));
  // Settling a message marks it handled but does not change the must-fix count.
  EXPECT_EQ(parser.MustFixErrorCount(), mustFix);
  ASSERT_EQ(parser.FNameMaps.Count(), 1);
  EXPECT_EQ(parser.FNameMaps.GetItem(0).Action, "use");

  // Id 0 withdraws the choice: the text becomes empty and the "use" map disappears with it.
  EXPECT_EQ(parser.SetAccMapChoice(0, 0), "");
  EXPECT_TRUE(handled(0));  // clearing leaves it handled
  EXPECT_EQ(parser.AccMapChoiceText(0), "");
  EXPECT_EQ(parser.FNameMaps.Count(), 0);
  EXPECT_EQ(parser.SetAccMapChoice(0, 900000001), "新建");
  // An unknown id is refused with an empty text and the earlier choice stays, which is why the map
  // below still says "new".
  EXPECT_EQ(parser.SetAccMapChoice(0, 777), "");  // an id that is no account
  EXPECT_EQ(parser.FNameMaps.GetItem(0).Action, "new");
  EXPECT_EQ(parser.SetAccMapChoice(5, 1), "");

  EXPECT_TRUE(parser.MarkErrorHandled(1));
  EXPECT_FALSE(parser.MarkErrorHandled(2));  // a hint
  EXPECT_FALSE(parser.MarkErrorHandled(9));
  parser.AddRuntimeError("  ");
  // The blank text before this one is dropped, so three messages become four. This one keeps its
  // outer spaces, as the search text below shows.
  parser.AddRuntimeError(" 线程异常 ");
  EXPECT_EQ(parser.FBook.Errors.Count(), 4);
  EXPECT_EQ(MessagesOf(parser).find("1: 线程异常 ;") != std::string::npos, true);
}

TEST_F(ImportUnmatched, AccountMapJsonRoundTrip) {
  EXPECT_EQ(parser.asAccMapConfirmJson(), R"({"rows":[],"aux":[]})");
  parser.CollectRowAccount("560298", "业务招待", "", 1, 0, "", 0);
  parser.CollectRowAccount("560198", "交际应酬", "", 1, 0, "", 0);
  parser.CollectRowAccount("", "管理费用", "会议费", 1, 0, "", 0);
  parser.InitAccMapChoices();
  parser.SetAccMapChoice(0, IdOf("560204"));
  parser.SetAccMapChoice(1, IdOf("560101"));
  const std::string json = parser.asAccMapConfirmJson();
  // rfind with position 0 can match only at the start of the text, so this is a starts-with check.
  EXPECT_EQ(json.rfind(R"({"rows":[{"src_code":"560298","src_name":"业务招待","parent_name":"管理费用","action":"use",)"
                       R"("tpl_id":37,"tpl_code":"560204","tpl_name":"业务招待费","choice_id":"37"},)", 0),
            0u)
      << json;
  // A "new" row has no template account: its id is 0 and its template texts are empty, and
  // choice_id alone carries the marker.
  EXPECT_NE(json.find(R"({"src_code":"","src_name":"会议费","parent_name":"管理费用","action":"new","tpl_id":0,)"
                      R"("tpl_code":"","tpl_name":"","choice_id":"900000001"}],"aux":[]})"),
            std::string::npos)
      << json;

  // Both "use" rows come back on a fresh collection of the same workbook.
  TExcelACParser other;
  other.SetAccountTemplateJson(chartWithOther());
  // Collected in the opposite order on purpose, so the stored choices have to be found by account
  // and not by position.
  other.CollectRowAccount("560198", "交际应酬", "", 1, 0, "", 0);
  other.CollectRowAccount("560298", "业务招待", "", 1, 0, "", 0);
  other.InitAccMapChoices();
  EXPECT_EQ(other.AccMapUiPendingCount(), 2);
  // The 0 is no count of applied rows: both rows receive their stored choice, as the next two
  // checks show.
  EXPECT_EQ(other.ApplyCachedMapJson(json), 0);
  EXPECT_EQ(other.AccMapChoiceId(0), IdOf("560101"));
  EXPECT_EQ(other.AccMapChoiceId(1), IdOf("560204"));

  // Texts with quotes, backslashes, line breaks, carriage returns and tabs come back as written.
  const std::string odd = "招\"待\\费\n\t末\r尾\r\n行";
  for (int32_t i = 0; i < 2; ++i) {
    TExcelACUnmatchedAcc u = parser.FUnmatched.GetItem(i);
    // The appended index keeps the two names different; equal names under one parent would be the
    // same account.
    u.SrcName = odd + std::to_string(i);
    u.ParentName = "\\" + odd;
    parser.FUnmatched.SetItem(i, u);
  }
  // The maps were built from the old names, so they have to be rebuilt before the odd texts can
  // appear in them.
  parser.RebuildNameMapsFromChoices();
  // Copied item by item: a copy of the array would share the items it is compared with.
  std::vector<TExcelACNameMapItem> before;
  for (int32_t i = 0; i < parser.FNameMaps.Count(); ++i) before.push_back(parser.FNameMaps.GetItem(i));
  // Guards the comparison below, which would also pass if the odd text had never reached the maps.
  ASSERT_EQ(std::count_if(before.begin(), before.end(), [&](const TExcelACNameMapItem& m) { return m.SrcName == odd + "0"; }), 1);
  parser.SetAccountNameMapJson(parser.asAccMapConfirmJson());
  ASSERT_EQ(parser.FNameMaps.Count(), int32_t(before.size()));
  for (int32_t i = 0; i < int32_t(before.size()); ++i) {
    TExcelACNameMapItem a = before[size_t(i)], b = parser.FNameMaps.GetItem(i);
    EXPECT_EQ(a.SrcName + a.ParentName + a.Action + a.TplCode + a.TplName + std::to_string(a.TplId),
              b.SrcName + b.ParentName + b.Action + b.TplCode + b.TplName + std::to_string(b.TplId));
  }
}

// Accepted are a bare array or an object with a "rows" array. Names are trimmed, numbers and
// numeric strings both serve as id or code, null becomes empty, and rows that are no object or
// lack a name are skipped.
TEST_F(ImportUnmatched, StoredMapsAreReadLeniently) {
  struct {
    const char* json;
    int32_t maps;
    const char* first;  // src|parent|action|id|code
  } cases[] = {
      {"", 0, ""},
      {"not json", 0, ""},
      {R"({"rows":{}})", 0, ""},
      {R"([{"src_name":" 会议费 ","parent_name":null,"action":"USE","tpl_id":"35","tpl_code":560201}])", 1,
       "会议费||USE|35|560201"},
      {R"({"rows":[1,{"src_name":""},{"src_name":"x","tpl_id":true,"tpl_name":[1]}]})", 1, "x||||"},
  };
  for (const auto& c : cases) {
    // Each call replaces the earlier maps: the last case expects 1 although the case before it
    // left one behind.
    parser.SetAccountNameMapJson(c.json);
    ASSERT_EQ(parser.FNameMaps.Count(), c.maps) << c.json;
    if (!c.maps) continue;
    const TExcelACNameMapItem m = parser.FNameMaps.GetItem(0);
    EXPECT_EQ(m.SrcName + "|" + m.ParentName + "|" + m.Action + "|" + (m.TplId ? std::to_string(m.TplId) : "") + "|" +
                  m.TplCode,
              c.first);
  }
  // Still looks at the last case of the table: a name given as an array is kept as its JSON text.
  EXPECT_EQ(parser.FNameMaps.GetItem(0).TplName, "[1]");
}

TEST_F(ImportUnmatched, CacheKeyIsTheLowerCasedFileName) {
  EXPECT_EQ(parser.AccMapFileCacheKey(), "");
  // The folder is not part of the key, so workbooks with the same file name in different folders
  // share one stored map.
  for (const char* path : {"/home/a/凭证.XLSX", "C:\\票\\凭证.XLSX", " 凭证.xlsx "}) {
    parser.FExcelFileName = path;
    EXPECT_EQ(parser.AccMapFileCacheKey(), "excel_acc_map|凭证.xlsx") << path;
  }
}

// ---- the collection pass over sheets ----

const char* kCardSheet =
    "记账凭证\n"
    "单位：甲公司 记字第1号 2023年1月5日\n"
    "摘要,会计科目,借方金额,贷方金额\n"
    "办公,560201办公费,100,\n"
    "会议,5602管理费用-会议费,30,\n"
    "结转下年,5602管理费用-资料费,5,\n"
    "结转损益,5602管理费用-书报费,5,\n"
    "空额,5602管理费用-空额费,0.004,\n"
    "一分,5602管理费用-一分费,0.01,\n"
    "付款,1002银行存款,,135.01\n"
    "合计,,135.01,135.01\n"
    "制单：张三,审核：李四\n";

// The name 会 议费 has a space so that it must merge with the card sheet's 会议费, and 零额费 has no amount
// and must not be collected.
const char* kListSheet =
    "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
    "2023-01-06,记-2,会议,5602,管理费用_会 议费,20,\n"
    "2023-01-06,记-2,零,5602,管理费用_零额费,0,0\n"
    "2023-01-06,记-2,付,1002,银行存款,,20\n";

TEST_F(ImportUnmatched, CollectionWalksTheSelectedSheets) {
  REQUIRE_PEER();
  Load({{"凭证", kCardSheet}, {"列表", kListSheet}, {"期初余额表", kListSheet}});
  std::vector<std::string> progress;
  parser.SetOnProgress([&](const std::string& stage, int32_t cur, int32_t total, const std::string& msg) {
    if (stage == "collect_sheet") progress.push_back(std::to_string(cur) + "/" + std::to_string(total) + msg);
  });
  TLogCapture log;
  parser.CollectUnmatchedAccounts();
  const auto list = Unmatched();
  std::string leaves;
  // to_string writes six decimals, so five characters give "70.00" for 70 and "0.010" for 0.01.
  for (const auto& u : list) leaves += u.SrcName + "=" + std::to_string(u.Amount).substr(0, 5) + ";";
  // 会议费 is 30 from the cards plus 20 from each of the two sheets holding the list. The 结转 rows and
  // the amount 0.004 are left out, while 0.01 is just enough.
  EXPECT_EQ(leaves, "会议费=70.00;一分费=0.010;") << leaves;
  EXPECT_TRUE(parser.FCollectSawBeginSheet);
  EXPECT_EQ(progress, (std::vector<std::string>{"1/3核对科目1/3", "2/3核对科目2/3", "3/3核对科目3/3"}));
  EXPECT_TRUE(log.has("[列表收集] CollectList 辅助候选行=0 扫描行="));
  EXPECT_TRUE(log.has("排查解析日志|[ExcelAC.Collect] scan="));

  // "0,a,2": the letter is reported, sheets 0 and 2 run as 1 and 2 of 2.
  progress.clear();
  parser.SetParserSheetIndex("0,a,2");
  parser.CollectUnmatchedAccounts();
  EXPECT_EQ(progress, (std::vector<std::string>{"1/2核对科目1/2", "2/2核对科目2/2"}));
}

TEST_F(ImportUnmatched, CollectionStartsFromTheTemplateAgain) {
  REQUIRE_PEER();
  Load({{"凭证", kCardSheet}});
  int32_t pi;
  ASSERT_TRUE(parser.FindAccountIndexByCode("5602", pi));
  // Stands for an account created by an earlier run. If it survived, the 会议费 row would match it
  // and the count at the end would be 1 instead of 2.
  parser.AddChildAccount(pi, "560205", "会议费");
  parser.FBook.AddError("", 0, 0, 0, aelError, 1, "旧消息");
  parser.CollectUnmatchedAccounts();
  EXPECT_FALSE(parser.FindAccountIndexByCode("560205", pi));
  // Old messages go; without an opening sheet the begin-data question is asked.
  EXPECT_EQ(MessagesOf(parser), "94:没有识别到期初数据，需要确定操作：A 添加期初数据表；B 先创建账套再补录；C 确认没有期初;");
  EXPECT_EQ(parser.UnmatchedCount(), 2);
}

}  // namespace
