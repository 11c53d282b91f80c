// The account-map screen's views: detail wrapping, field tables, grid rows, sibling choices
// and the auxiliary kind choices with the custom-group limit.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "import/excel_ac_parser.h"
#include "runtime/utf.h"

namespace {

// The texts of the detail lines, unescaped markup stripped of the line wrapper.
std::vector<std::string> detailLines(const std::string& AHtml) {
  // The tail of each line's opening tag. If the markup of the lines changes, nothing matches and
  // the callers' checks on the number of lines fail.
  const std::string open = "line-height:24;\">";
  std::vector<std::string> out;
  for (size_t at = AHtml.find(open); at != std::string::npos; at = AHtml.find(open, at)) {
    at += open.size();
    const size_t end = AHtml.find("</div>", at);
    out.push_back(AHtml.substr(at, end - at));
  }
  return out;
}

// The chart is loaded first because the sibling choices and the account names in the tests are
// looked up in it.
class ImportConfirmViews : public ::testing::Test {
 protected:
  void SetUp() override { parser.SetAccountTemplateJson(SmallChartJson()); }
  // Returns the zero-based position of the new record, which the field, row and sibling calls take
  // as their index. The parent id refers to an account of the template chart.
  int32_t AddUnmatched(const std::string& AName, const std::string& AFull, int32_t AParentId,
                       const std::string& AParentName) {
    TExcelACUnmatchedAcc u;
    u.SrcName = AName;
    u.SrcFullName = AFull;
    u.ParentId = AParentId;
    u.ParentName = AParentName;
    u.Amount = 1234.5;
    parser.FUnmatched.Add(u);
    return parser.FUnmatched.Count() - 1;
  }
  TExcelACParser parser;
};

TEST_F(ImportConfirmViews, DetailTextWraps) {
  std::string cjk;
  // Wide characters fill a line sooner than Latin ones: 40 of them break into 24 and 16, while the
  // 80 letters below break into 39, 39 and 2.
  for (int i = 0; i < 40; ++i) cjk += "账";
  auto lines = detailLines(TExcelACParser::WrapDetailText(cjk));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(utf8Length(lines[0]), 24u);
  EXPECT_EQ(utf8Length(lines[1]), 16u);

  lines = detailLines(TExcelACParser::WrapDetailText(std::string(80, 'a')));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 39u);
  EXPECT_EQ(lines[1].size(), 39u);
  EXPECT_EQ(lines[2].size(), 2u);

  // A break character within the last eight ends the line after it.
  lines = detailLines(TExcelACParser::WrapDetailText(std::string(35, 'a') + "/" + std::string(10, 'b')));
  // A full line would take 39 characters and cut into the b's. The slash at position 36 is near
  // enough to the end, so the line stops there and all ten b's move to the second.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(35, 'a') + "/");
  // Each line is escaped on its own; empty text gives nothing.
  EXPECT_EQ(detailLines(TExcelACParser::WrapDetailText("<b>&")), std::vector<std::string>{"&lt;b&gt;&amp;"});
  EXPECT_EQ(TExcelACParser::WrapDetailText(""), "");
}

TEST_F(ImportConfirmViews, UnmatchedFieldsRowsAndSiblings) {
  // The first record has no full name and the second has one, so both the fallback to the leaf
  // name and the full path are covered.
  const int32_t a = AddUnmatched("业务招待", "", 34, "管理费用");
  const int32_t b = AddUnmatched("会议费", "管理费用-会议费", 34, "管理费用");
  ASSERT_EQ(a, 0);
  // Keys are trimmed and compared without regard to case. For the second record src_name gives the
  // full path and src_leaf the short name. An unknown key and an index past the end both give an
  // empty text, not an error.
  struct TCase {
    int32_t index;
    const char* key;
    const char* value;
  } cases[] = {
      {a, " SRC_FULL_NAME ", "业务招待"}, {b, "src_name", "管理费用-会议费"}, {b, "src_leaf", "会议费"},
      {a, "parent_id", "34"},           {a, "amount", "1234.5"},           {a, "handled", "0"},
      {a, "src_from", "凭证表"},        {a, "nonsense", ""},               {5, "src_code", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(parser.UnmatchedField(c.index, c.key), c.value) << c.key;

  // The id is the list index plus one, while map_idx is the index itself; mixing them up would
  // address the neighbouring record.
  EXPECT_EQ(parser.asUnmatchedRowJson(a),
            R"({"id":1,"map_idx":0,"src_code":"","src_name":"业务招待","src_full_name":"业务招待","parent_name":"管理费用",)"
            R"("parent_id":34,"parent_code":"","choice_text":"","need_decide":1,"handled":0,"auto_new":0,)"
            R"("tag_text":"","tag_class":"acc-map-tag-need","src_from":"凭证表"})");
  EXPECT_EQ(parser.asUnmatchedRowJson(9), "{}");

  // 管理费用 has three template children: four choices, the last one creates.
  EXPECT_EQ(parser.UnmatchedSiblingCount(a), 4);
  EXPECT_EQ(parser.UnmatchedSiblingField(a, 0, "ID"), "35");
  EXPECT_EQ(parser.UnmatchedSiblingField(a, 1, "text"), "560202 差旅费");
  // The choice that creates an account follows the template children and has an id far above those
  // of the chart, so it cannot be mistaken for an existing account.
  EXPECT_EQ(parser.UnmatchedSiblingField(a, 3, "id"), "900000001");
  EXPECT_EQ(parser.UnmatchedSiblingField(a, 4, "id"), "");
  EXPECT_EQ(parser.asUnmatchedSiblingsByIndex(a),
            R"([{"id":35,"text":"560201 办公费"},{"id":36,"text":"560202 差旅费"},{"id":37,"text":"560204 业务招待费"},)"
            R"({"id":900000001,"text":"上面的都不符合，我要新建这个子科目"}])");
  // The 1 stands for the parent account 库存现金, not for a list position. It has no children, so only
  // the choice to create remains.
  EXPECT_EQ(parser.asUnmatchedSiblingsJson(1), R"([{"id":900000001,"text":"上面的都不符合，我要新建这个子科目"}])");
  // Counts template children alone, without the choice to create: 2221 has exactly four.
  EXPECT_EQ(parser.MaxTemplateSiblingCount(), 4);  // 应交税费

  // The detail shows the leaf when there is no full name.
  const auto lines = detailLines(parser.UnmatchedDetailHtml(a));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "业务招待");
  EXPECT_EQ(lines[2], "上级科目：管理费用");
  EXPECT_EQ(parser.UnmatchedDetailHtml(7), "");
}

TEST_F(ImportConfirmViews, FilteredTreeGridKeepsWholeListIds) {
  AddUnmatched("会议费", "管理费用-会议费", 34, "管理费用");  // created by the rule
  AddUnmatched("业务招待", "管理费用-业务招待", 34, "管理费用");
  const std::string all = parser.asAccMapLayuiJson(0);
  EXPECT_EQ(parser.AccMapFilter(), 0);
  EXPECT_NE(all.find(R"("id":1,)"), std::string::npos);
  EXPECT_NE(all.find(R"("text":"[可新建] 管理费用-会议费 · 凭证表    ")"), std::string::npos);
  // Filter 1 leaves out the row the rule can create. The remaining row still has id 2 and map_idx
  // 1, its place in the whole list, so a choice made in the filtered grid reaches the right
  // record.
  EXPECT_EQ(parser.asAccMapLayuiJson(1),
            R"([{"id":2,"level":1,"parent_id":0,"map_idx":1,"src_code":"","src_full_name":"管理费用-业务招待",)"
            R"("choice_text":"","need_decide":1,"tag_text":"待确定","tag_class":"acc-map-tag-need","src_from":"凭证表",)"
            R"("text":"[待确定] 管理费用-业务招待 · 凭证表    "}])");
  EXPECT_EQ(parser.AccMapFilter(), 1);
  // An unknown filter value falls back to 0, which shows all rows.
  parser.asAccMapLayuiJson(7);
  EXPECT_EQ(parser.AccMapFilter(), 0);
}

TEST_F(ImportConfirmViews, AuxFieldsAndKindChoicesWithTheGroupLimit) {
  TExcelACListAuxItem item;
  // The name is left empty so that the title has to fall back to the code. The account heads are
  // codes joined by "|", shown as their chart names: 5602 and 1122 become 管理费用 / 应收账款.
  item.Code = "P01";
  item.Name = "";
  item.GlHeads = "5602|1122";
  item.HitCount = 3;
  item.AuxType = latPending;
  item.SampleMemo1 = "付会议费";
  item.SampleAcc1 = "管理费用";
  parser.FListAuxItems.Add(item);
  EXPECT_EQ(parser.ListAuxField(0, "title"), "P01");
  EXPECT_EQ(parser.ListAuxField(0, "gl"), "管理费用 / 应收账款");
  EXPECT_EQ(parser.ListAuxField(0, "gl_names"), parser.ListAuxField(0, "gl"));
  EXPECT_EQ(parser.ListAuxField(0, "kind"), "pending");
  EXPECT_EQ(parser.ListAuxField(0, "hit"), "3");
  EXPECT_EQ(parser.ListAuxField(1, "code"), "");
  EXPECT_TRUE(parser.ListHasConfirmedAux());
  EXPECT_EQ(parser.ListAuxFirstPendingIndex(), 0);
  const auto lines = detailLines(parser.ListAuxDetailHtml(0));
  EXPECT_EQ(lines, (std::vector<std::string>{"P01", "曾出现在 管理费用 / 应收账款", "共 3 笔分录用到这项辅助，例如：",
                                             "1. 摘要：付会议费；科目：管理费用"}));

  // With only the value-added-tax group, one more group may still be made.
  EXPECT_EQ(parser.ListCustomGroupCount(), 1);
  // Six choices: four built-in kinds at 0 to 3, the tax group at 4 and the entry for a new group
  // at 5.
  EXPECT_EQ(parser.ListAuxSiblingCount(0), 6);
  EXPECT_EQ(parser.ListAuxSiblingField(0, 4, "token"), "custom:1");
  EXPECT_EQ(parser.ListAuxSiblingField(0, 4, "label"), "自定义/应交增值税");
  EXPECT_EQ(parser.ListAuxSiblingField(0, 5, "id"), "newcustom");
  const int32_t first = parser.CreateListCustomGroup("项目");
  EXPECT_GT(first, 11);
  const int32_t second = parser.CreateListCustomGroup("地区");
  EXPECT_EQ(second, first + 1);
  // Two user groups beside the tax group: the limit is reached, existing names still answer.
  EXPECT_EQ(parser.CreateListCustomGroup("渠道"), 0);
  // The name is trimmed and looked up before the limit applies, so asking again returns the same
  // id and makes no second group.
  EXPECT_EQ(parser.CreateListCustomGroup(" 项目 "), first);
  // Four kinds and three groups make seven. The entry for a new group is gone at the limit, so
  // index 6 is now the second user group and 7 is out of range.
  EXPECT_EQ(parser.ListAuxSiblingCount(0), 7);
  EXPECT_EQ(parser.ListAuxSiblingField(0, 6, "id"), "custom:" + std::to_string(second));
  EXPECT_EQ(parser.ListAuxSiblingField(0, 7, "id"), "");

  EXPECT_EQ(parser.SetListAuxChoice(0, "dept"), "部门");
  EXPECT_EQ(parser.ListAuxChoiceText(0), "部门");
  // The choice took the item out of the pending state, and -1 reports that none is left.
  EXPECT_EQ(parser.ListAuxFirstPendingIndex(), -1);
  // An unknown token is answered with an empty text, which lets the caller tell it from a choice
  // that was made.
  EXPECT_EQ(parser.SetListAuxChoice(0, "bogus"), "");
}

}  // namespace
