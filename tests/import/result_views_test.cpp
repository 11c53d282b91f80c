// The parse result views and the message and question tree, over books filled in the test.
#include <gtest/gtest.h>

#include <map>

#include "chart_template.h"
#include "import/excel_ac_parser.h"
#include "runtime/datetime.h"

namespace {

// Fills a parser's book by hand and compares the markup and JSON built from it: the message list,
// the summary of a parse, and the tree of questions and messages. The fixture loads a small chart
// before each test, and AddMessage and AddVoucher then file records. The views follow the current
// state, so a test can add or answer something and ask again. Questions about accounts come from
// the parser's unmatched list, which tests fill directly. Part 0 of the tree holds questions and
// handled items, part 1 the other messages, and an answer moves nodes to the handled group.
class ImportResultViews : public ::testing::Test {
 protected:
  void SetUp() override { parser.SetAccountTemplateJson(SmallChartJson()); }
  // The order differs from the book's AddError: level, category and text come first and the place
  // last, so a message without a place can leave it out. An empty sheet name or a zero means that
  // part of the place is not known.
  void AddMessage(TExcelACErrorLevel ALevel, int32_t ACategory, const std::string& AText, const std::string& ASheet = "",
                  int32_t ARow = 0, int32_t ACol = 0, int32_t ARowEnd = 0) {
    parser.FBook.AddError(ASheet, ARow, ACol, ARowEnd, ALevel, ACategory, AText);
  }
  // Ids count up from 1 in order of adding. The entry count is just a number on the voucher; no
  // entries are added to the book.
  void AddVoucher(uint16_t AYear, uint8_t AMonth, int32_t AEntries, bool AOpening = false) {
    TExcelACVoucher v;
    v.Id = parser.FBook.Vouchers.Count() + 1;
    v.Year = AYear;
    v.Month = AMonth;
    v.IsOpening = AOpening;
    v.EntryCount = AEntries;
    parser.FBook.Vouchers.Add(v);
  }
  TExcelACParser parser;
};

TEST_F(ImportResultViews, MessageRowsLocationsAndEscapes) {
  AddMessage(aelHint, 5, "第一条提示", "凭证", 8, 0, 8);
  AddMessage(aelHint, 5, "含<b>标记", "", 0, 2);
  AddMessage(aelError, 10, "缺科目", "", 5, 0, 9);
  // Stored errors first: error, hint, hint.
  const std::string html = parser.asErrorListHtml();
  // Rows are numbered within their level, so this is error_1 although it was added last. Rows 5 to
  // 9 read R5-9, and with no sheet name nothing stands before them.
  EXPECT_NE(html.find(R"(<div id="error_1" class="info-row"><div class="info-label info-error">错误</div>)"
                      R"(<div class="info-text">R5-9 · 缺科目</div></div>)"),
            std::string::npos);
  EXPECT_NE(html.find(R"(id="hint_1")"), std::string::npos);
  // The column brings its own leading blank, so a place made of a column alone starts with one.
  // The message text is escaped for markup.
  EXPECT_NE(html.find(R"(<div id="hint_2" class="info-row"><div class="info-label info-hint">提示</div>)"
                      R"(<div class="info-text"> C2 · 含&lt;b&gt;标记</div></div>)"),
            std::string::npos);
  // Equal first and last rows are written once, as R8, and column 0 is left out.
  EXPECT_NE(html.find("凭证 R8 · 第一条提示"), std::string::npos);
  // Here the ids run through all levels, 1 to 3, and the level is named in the text. The <b> stays
  // as it is because this text is escaped for JSON and not for markup.
  EXPECT_EQ(parser.asErrorListNodesJson(),
            R"([{"id":1,"level":1,"parent_id":0,"text":"[错误] R5-9 · 缺科目","map_idx":-1},)"
            R"({"id":2,"level":1,"parent_id":0,"text":"[提示] 凭证 R8 · 第一条提示","map_idx":-1},)"
            R"({"id":3,"level":1,"parent_id":0,"text":"[提示]  C2 · 含<b>标记","map_idx":-1}])");
  // Parts of the place that are empty or zero are left out as keys: the error has no sheetName or
  // col, the last hint no row.
  EXPECT_EQ(parser.asErrorListJson(),
            R"([{"level":"error","levelCode":2,"category":10,"message":"缺科目","row":5,"rowEnd":9},)"
            R"({"level":"hint","levelCode":1,"category":5,"message":"第一条提示","sheetName":"凭证","row":8,"rowEnd":8},)"
            R"({"level":"hint","levelCode":1,"category":5,"message":"含<b>标记","col":2}])");

  // Even without a chart each JSON view must give a valid empty value rather than an empty string.
  TExcelACParser empty;
  EXPECT_EQ(empty.asErrorListHtml(), "");
  EXPECT_EQ(empty.asErrorListNodesJson(), "[]");
  EXPECT_EQ(empty.asVoucherListJson(), "[]");
  EXPECT_EQ(empty.asOpeningBalanceJson(), R"({"hasOpeningBalance":false,"items":[]})");
}

TEST_F(ImportResultViews, BusinessPeriods) {
  EXPECT_EQ(parser.BusinessPeriodText(), "-");
  // A voucher without year and month gives no period, so the dash stays.
  AddVoucher(0, 0, 1);
  EXPECT_EQ(parser.BusinessPeriodText(), "-");
  // December goes in before January, so the range must come from the earliest and latest month and
  // not from the first and last voucher.
  AddVoucher(2024, 12, 1);
  AddVoucher(2024, 1, 1);
  AddVoucher(2023, 5, 1, true);  // the opening voucher is not business
  EXPECT_EQ(parser.BusinessPeriodText(), "2024年1月-2024年12月");
}

TEST_F(ImportResultViews, SummaryOfAParse) {
  parser.FBook.SheetKind = askListVoucher;
  // The blanks are trimmed in both views, but & becomes &amp; just in the markup.
  parser.FBook.UnitName = " 甲&乙 ";
  parser.setAcModelID(3);
  parser.FBook.VoucherWords.Add({"记", 35});
  parser.FBook.VoucherWords.Add({"收", 8});
  AddVoucher(2024, 2, 3);
  AddVoucher(2024, 3, 2);
  AddMessage(aelHint, 5, "提示");
  AddMessage(aelAuto, 41, "断号");
  // Builds one expected title and value row, so the comparison below covers the markup as well as
  // the order of the rows.
  auto row = [](const std::string& t, const std::string& v) {
    return "<div class=\"result-row\"><div class=\"info-title\">" + t + "</div><div class=\"info-text\">" + v +
           "</div></div>";
  };
  // The figures come from the records above: 3 + 2 entries make 5 行, the word 记 with 35 reads
  // 记字(1-35), and one hint and one automatic note read 1 / 1.
  EXPECT_EQ(parser.asParseResultHtml(),
            "<div class=\"info-row\" style=\"text-align: center;\">解析完成，可以开始创建新账套</div>" +
                row("数据格式：", "列表式电子凭证数据") + row("单位名称：", "甲&amp;乙") + row("会计模板：", "3") +
                row("期初期间：", "-") + row("业务期间：", "2024年2月-2024年3月") +
                row("会计年度：", "2024年2月-2024年3月") + row("凭证编码：", "按月编码") +
                row("凭证编号：", "按日期重新编号，不沿用表中的凭证号") + row("凭证张数：", "2 张") + row("分录行数：", "5 行") + row("凭证字：", "记字(1-35)、收字(1-8)") +
                row("新增科目：", "0 个") + row("期初余额：", "无") + row("提示/自动：", "1 / 1") +
                "<div class=\"info-row\"><div class=\"info-text\" style=\"color:#409EFF;\">请确认上述信息后提交建账</div></div>");
  const std::string nodes = parser.asParseResultListJson();
  EXPECT_NE(nodes.find(R"({"id":3,"level":1,"parent_id":0,"text":"单位名称：甲&乙","map_idx":-1})"), std::string::npos);
  EXPECT_NE(nodes.find(R"("id":6,"level":1,"parent_id":0,"text":"凭证编号：按日期重新编号，不沿用表中的凭证号")"),
            std::string::npos);
  // The closing line has id 13 while the markup has sixteen blocks: the node list leaves some rows
  // out, among them 会计模板, and numbers the rest without gaps.
  EXPECT_NE(nodes.find(R"("id":13,"level":1,"parent_id":0,"text":"请确认上述信息后提交建账")"), std::string::npos);
  EXPECT_EQ(nodes.find("会计模板"), std::string::npos);

  // One must-fix error is enough to empty both forms of the summary, which otherwise invites the
  // user to submit.
  AddMessage(aelError, 10, "必须修正");
  EXPECT_EQ(parser.asParseResultHtml(), "");
  EXPECT_EQ(parser.asParseResultListJson(), "[]");
}

TEST_F(ImportResultViews, SummaryWithoutOrdinaryVouchers) {
  AddVoucher(2024, 1, 4, true);
  parser.FBeginYear = 2024;
  parser.FBeginMonth = 1;
  const std::string html = parser.asParseResultHtml();
  EXPECT_NE(html.find("无业务凭证（建账起止期间=期初期间）"), std::string::npos);
  // The angle brackets pin the whole value: 10 张 would not match here, nor would a range starting
  // with 2024年1月 on the next line.
  EXPECT_NE(html.find(">0 张<"), std::string::npos);
  EXPECT_NE(html.find(">2024年1月<"), std::string::npos);
  // No voucher to number: the numbering is not spoken of.
  EXPECT_EQ(html.find("凭证编号："), std::string::npos);
}

// ---- the tree ----

TEST_F(ImportResultViews, EmptyTrees) {
  EXPECT_EQ(parser.asInfoTreeJson(0), "[]");
  EXPECT_EQ(parser.asInfoTreeJson(2), "[]");
  // Part 1 keeps its three groups when they are empty, with a count of 0, while the two calls
  // above give an empty array.
  EXPECT_EQ(parser.asInfoTreeJson(1),
            R"J([{"id":2,"level":1,"parent_id":0,"code":"G2","node_kind":"group","map_idx":-1,"err_idx":-1,"child_count":0,"text":"错误处理 (0)"},)J"
            R"J({"id":3,"level":1,"parent_id":0,"code":"G3","node_kind":"group","map_idx":-1,"err_idx":-1,"child_count":0,"text":"自动纠正 (0)"},)J"
            R"J({"id":4,"level":1,"parent_id":0,"code":"G4","node_kind":"group","map_idx":-1,"err_idx":-1,"child_count":0,"text":"提示 (0)"}])J");
}

TEST_F(ImportResultViews, GapSummaryNode) {
  // Three messages that share the text before the colon and differ in word, month and missing
  // numbers.
  for (const char* m : {"凭证编号断号：记-2024-01 缺1", "凭证编号断号：记-2024-02 缺3-4", "凭证编号断号：收-2024-01 缺2"})
    AddMessage(aelAuto, 41, m);
  const std::string tree = parser.asInfoTreeJson(1);
  // The count is of nodes, not messages: the three gaps are gathered in one.
  EXPECT_NE(tree.find(R"J("child_count":1,"text":"自动纠正 (1)")J"), std::string::npos);
  // The gathered node points at the first of its messages, position 0.
  const size_t at = tree.find(R"({"id":35000,"level":2,"parent_id":3,"code":"G3-35000","node_kind":"auto","map_idx":-1,"err_idx":0,)");
  ASSERT_NE(at, std::string::npos);
  // The quotes are written with their backslashes because the markup is searched for inside a JSON
  // string.
  const std::string line = "<div style=\\\"position:relative;left:0;top:0;width:100%;height:24;line-height:24;\\\">";
  // Each gap becomes a line of its own in filing order, without the 凭证编号断号 prefix that the heading
  // line replaces.
  EXPECT_NE(tree.find(line + "已自动按填制日期重排为连续编号。缺号如下：</div>" + line + "记-2024-01 缺1</div>" + line +
                      "记-2024-02 缺3-4</div>" + line + "收-2024-01 缺2</div>"),
            std::string::npos);
}

TEST_F(ImportResultViews, CategoryNames) {
  // The name is the text before the first colon, full-width or ASCII. With no colon the text is
  // cut to 18 characters, not bytes: the sample of 20 loses two. When nothing is left, the
  // category gives the name, as 40 does here, and otherwise 处理信息 stands in.
  struct TCase {
    int32_t category;
    const char* message;
    const char* name;
  } cases[] = {
      {5, "凭证第3行：借贷不平", "凭证第3行"},
      {40, "：缺少日期", "凭证编号重复"},
      {5, "a:b", "a"},
      {5, "一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八"},
      {5, "  ", "处理信息"},
  };
  for (const TCase& c : cases) {
    TExcelACParseError e;
    e.Category = c.category;
    e.Message = c.message;
    EXPECT_EQ(TExcelACParser::MessageCategoryName(e), c.name) << c.message;
  }
}

TEST_F(ImportResultViews, QuestionTreeAccountsAndEscapedDetails) {
  TExcelACUnmatchedAcc u;
  u.SrcName = "业务招待";
  u.SrcFullName = "管理费用-业务招待";
  u.ParentId = 34;
  parser.FUnmatched.Add(u);
  // A copy of the first account that the parser would create by itself. It asks nothing, so its
  // name must not turn up in the tree.
  TExcelACUnmatchedAcc autoNew = u;
  autoNew.SrcName = autoNew.SrcFullName = "自动新建科目";
  autoNew.AutoNew = true;
  parser.FUnmatched.Add(autoNew);
  // A map question about the listed account gives no node of its own.
  AddMessage(aelError, 10, "科目未匹配：业务招待");
  // One naming markup from a workbook cell: its detail is escaped, not passed on as markup.
  AddMessage(aelError, 10, R"J(科目未匹配：<div @click.stop="x()">)J");
  const std::string tree = parser.asInfoTreeJson(0);
  // Two nodes: the listed account, and the second message, which names no listed account. The
  // first message is covered by the account's own node.
  EXPECT_NE(tree.find(R"J("child_count":2,"font_color":"#E04520","text":"科目对应确认 (2)")J"), std::string::npos);
  // map_idx is the position in the unmatched list, and err_idx is -1 because the node stands for
  // an account and not for a message.
  EXPECT_NE(tree.find(R"({"id":10000,"level":2,"parent_id":1,"code":"G1-10000","node_kind":"map","map_idx":0,"err_idx":-1,"ui_row":1,)"),
            std::string::npos);
  // The account's detail is the block the parser built.
  EXPECT_NE(tree.find(TExcelACParser::JsonEscapeText(parser.UnmatchedDetailHtml(0))), std::string::npos);
  EXPECT_EQ(tree.find("自动新建科目"), std::string::npos);
  EXPECT_EQ(tree.find(R"("err_idx":0)"), std::string::npos);
  // The node id is 20000 plus the message's position, so this is message 1.
  EXPECT_NE(tree.find(R"("id":20001,)"), std::string::npos);
  // The raw tag must be gone and its escaped form present; checking one alone would let a text
  // pass that appears both ways.
  EXPECT_EQ(tree.find("<div @click"), std::string::npos);
  EXPECT_NE(tree.find("科目未匹配：&lt;div @click.stop=&quot;x()&quot;&gt;"), std::string::npos);

  // Handled: the account moves to the handled group with its choice, and so does the
  // message the choice settled, with its place.
  parser.SetAccMapChoice(0, 900000001);
  const std::string after = parser.asInfoTreeJson(0);
  EXPECT_NE(after.find(R"("text":"管理费用-业务招待 · 凭证表    新建"})"), std::string::npos);
  // Two handled nodes: the account and message 0. Message 1 is about something else and is not
  // settled by this choice.
  EXPECT_NE(after.find(R"J("font_color":"#1EAE46","text":"已处理 (2)")J"), std::string::npos);
  // The message keeps the id 20000 + 0 and gets the handled group as its parent.
  EXPECT_NE(after.find(R"("id":20000,"level":2,"parent_id":5,"code":"G5-20000","node_kind":"done","map_idx":-1,"err_idx":0,)"),
            std::string::npos)
      << after;
}

// Each message has one node in the two trees. An account question about a listed account,
// pending or answered, is listed with the errors: the account node asks, the message shows
// where; so a parse that failed on it never shows empty trees.
TEST_F(ImportResultViews, EveryMessageHasOneNode) {
  // Two accounts with the same kind of question, one open and one already answered, to show that a
  // message about either is listed in part 1.
  TExcelACUnmatchedAcc pending, answered;
  pending.SrcName = pending.SrcFullName = "业务招待";
  answered.SrcName = answered.SrcFullName = "应交税费";
  answered.Handled = true;
  answered.ChoiceId = 34;
  parser.FUnmatched.Add(pending);
  parser.FUnmatched.Add(answered);
  // The seven errors are added before the hint, so filing by level does not reorder them and each
  // message's position, 0 to 7, is its order here.
  AddMessage(aelError, 10, "科目无法对应模板：code= name=业务招待 detail=", "一月", 4, 5, 4);
  AddMessage(aelError, 17, "分录使用的会计科目不是末级科目：code=2221 name=应交税费", "一月", 2, 5, 2);
  AddMessage(aelError, 16, "禁止新增总账科目，模板中不存在：code=9999 name=杂项 detail=", "一月", 6, 4, 6);
  AddMessage(aelError, 20, "第7行到8行的凭证[记-3]分录借贷方不平衡：借方=1.00 贷方=2.00", "一月", 7, 0, 8);
  AddMessage(aelError, 80, "当前账号下已有同名账套「甲」，请修改账套名称");
  AddMessage(aelError, 94, "没有识别到期初数据，需要确定操作：A 添加期初数据表；B 先创建账套再补录；C 确认没有期初");
  AddMessage(aelError, 17, "分录使用的会计科目不是末级科目：code=1002 name=银行存款", "二月", 3, 5, 3);
  ASSERT_TRUE(parser.MarkErrorHandled(6));  // handled on the error list: still counted
  AddMessage(aelHint, 4, "识别为列表式业务数据（有表头但非电子凭证），本版不解析分录", "业务", 1, 0, 1);
  // Settles the opening-data question, message 5. Unlike a message marked by hand it leaves the
  // must-fix count: 7 errors less this one make 6.
  parser.ResolveBeginChoice();
  EXPECT_EQ(parser.MustFixErrorCount(), 6);

  // Declared outside the loop over the parts, so a message listed once in each part is caught as
  // well.
  std::map<int32_t, std::string> where;  // message position -> "part:group"
  for (int32_t part : {0, 1}) {
    const std::string tree = parser.asInfoTreeJson(part);
    size_t at = 0;
    // Just the nodes below a group carry this marker. The group number follows it directly, and
    // stoi stops at the first character that is not a digit.
    while ((at = tree.find("\"level\":2,\"parent_id\":", at)) != std::string::npos) {
      const size_t group = at + std::string("\"level\":2,\"parent_id\":").size();
      const size_t err = tree.find("\"err_idx\":", at) + std::string("\"err_idx\":").size();
      const int32_t idx = std::stoi(tree.substr(err));
      // Nodes for accounts have -1 here and are passed over; they stand for no message.
      if (idx >= 0) {
        EXPECT_EQ(where.count(idx), 0u) << "listed twice: " << idx;
        where[idx] = std::to_string(part) + ":" + std::to_string(std::stoi(tree.substr(group)));
      }
      // Going on from behind err_idx, which follows parent_id in a node, makes each round move
      // forward.
      at = err;
    }
  }
  const std::map<int32_t, std::string> want = {
      {0, "1:2"},  // about the pending account: the account asks in the question tree
      {1, "1:2"},  // about the answered account: the answer did not help
      {2, "0:1"},  // about no listed account: the question itself
      {3, "1:2"}, {4, "0:2"}, {5, "0:5"},  // the settled opening-data choice
      {6, "0:5"},                          // handled, still counted
      {7, "1:4"}};
  // Comparing whole maps also catches a message that is listed nowhere, as its position would be
  // missing.
  EXPECT_EQ(where, want);
  // Messages 0, 1 and 3 make up the three.
  EXPECT_NE(parser.asInfoTreeJson(1).find(R"J("text":"错误处理 (3)")J"), std::string::npos);
  EXPECT_NE(parser.asInfoTreeJson(1).find("一月 R2 C5 · 分录使用的会计科目不是末级科目：code=2221 name=应交税费"),
            std::string::npos);
  // The open account and message 2. The answered account no longer counts as a question.
  EXPECT_NE(parser.asInfoTreeJson(0).find(R"J("text":"科目对应确认 (2)")J"), std::string::npos);
}

}  // namespace
