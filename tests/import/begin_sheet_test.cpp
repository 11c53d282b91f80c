// The opening-sheet import of an existing book: text operations, the issue tree, and whole
// parses of workbooks made by the openpyxl peer against a given account snapshot.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "import/begin_sheet.h"
#include "import_fixture.h"
#include "support/log_capture.h"

namespace {

// Calls the text helpers directly, with no workbook, so a failure here points at a helper and not
// at the sheet reading built on them.
TEST(BeginSheetText, CellOperations) {
  EXPECT_TRUE(IsAccountNameHeader("科目名称"));
  EXPECT_TRUE(IsAccountNameHeader("名称"));
  EXPECT_TRUE(IsAccountNameHeader("科目"));
  // Containing 名称 is not enough: a heading that also speaks of codes, or has something after the
  // word, is refused. HeaderRecognition relies on this when a sheet headed 编码及名称 must end in an
  // error.
  EXPECT_FALSE(IsAccountNameHeader("编码及名称"));
  EXPECT_FALSE(IsAccountNameHeader("科目代码"));
  EXPECT_FALSE(IsAccountNameHeader("名称2"));
  struct TCode {
    const char* text;
    // Byte length of the code together with the one separator after it, 0 when there is no prefix:
    // "1001 " gives 5 and "100201 " gives 7.
    int32_t end;
  };
  // Two digits are too few for a code, and a code with no separator or nothing after it is no
  // prefix, so all three give 0. In " 1001:现金" the leading blank is not counted: four digits and
  // the colon make 5.
  for (const TCode& c : {TCode{"1001 库存现金", 5}, {"100201 银行存款-工行", 7}, {"10 现金", 0}, {"1001库存现金", 0},
                         {"1001", 0}, {" 1001:现金", 5}, {"1001\xC2\xA1现金", 5}})
    EXPECT_EQ(CodePrefixEnd(c.text), c.end) << c.text;
  // Blanks at both ends go along with the code, but the full-width colon stays; turning it into a
  // path separator is left to CleanNamePath.
  EXPECT_EQ(StripCodePrefix(" 100201 银行存款：工商银行 "), "银行存款：工商银行");
  // The colon and the underscore both become "-", the separator that account full paths use, so a
  // sheet's path can be compared with a snapshot's FullPath.
  EXPECT_EQ(CleanNamePath("  银行存款：工商银行_基本户 "), "银行存款-工商银行-基本户");
  // An ideographic space inside a name is dropped, not made a separator, and an existing double
  // hyphen is not collapsed.
  EXPECT_EQ(CleanNamePath("银行\xE3\x80\x80存款:a--b"), "银行存款-a--b");
  EXPECT_DOUBLE_EQ(ParseAmountText("1,234.50"), 1234.5);
  // Brackets do not make the amount negative here. The sheet parse is stricter:
  // AmountCellsAreReadOrBlockTheSheet expects the same text to block the import.
  EXPECT_DOUBLE_EQ(ParseAmountText("(100.00)"), 100);
  // Text that is no number gives 0 and no error, so a caller cannot tell it from a real zero by
  // the result.
  EXPECT_DOUBLE_EQ(ParseAmountText("--5"), 0);
  EXPECT_DOUBLE_EQ(ParseAmountText("1.2.3"), 0);
  EXPECT_DOUBLE_EQ(ParseAmountText("-¥12"), -12);
  // Levels start at 1 and fit one plus half the leading blanks, an ideographic space counting as
  // one blank: 2 give level 2, 4 give level 3. Forty blanks would give 21 but stop at the cap of
  // 8.
  EXPECT_EQ(IndentLevel("现金"), 1);
  EXPECT_EQ(IndentLevel("  现金"), 2);
  EXPECT_EQ(IndentLevel("\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80现金"), 3);
  EXPECT_EQ(IndentLevel(std::string(40, ' ') + "x"), 8);
}

// nlohmann's parse throws on malformed text, so a test going through this helper also checks that
// the tree is valid JSON.
nlohmann::json Tree(const std::string& AIssues) { return nlohmann::json::parse(BuildBeginIssueTreeJson(AIssues)); }

TEST(BeginIssueTree, GroupsAndNodes) {
  EXPECT_EQ(BuildBeginIssueTreeJson(""), "[]");
  // Records end with "|", and one holding nothing but blanks is dropped, so no empty group
  // appears.
  EXPECT_EQ(BuildBeginIssueTreeJson("| |"), "[]");
  // The short record is row^text. It yields two nodes, the group first and its issue after it,
  // which is why the size is 2 for one record.
  const auto t = Tree("12^上级科目X已在分录中使用，不能新增下级|");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]["code"], "G1");
  EXPECT_EQ(t[0]["text"], "本表不能导入 (1)");
  EXPECT_EQ(t[0]["child_count"], 1);
  // Issue ids start at 101 and so stay clear of the group ids, which equal the group numbers (1
  // for G1). The issue's code joins both, and parent_id links it back to the group.
  EXPECT_EQ(t[1]["id"], 101);
  EXPECT_EQ(t[1]["code"], "G1-101");
  EXPECT_EQ(t[1]["sheet_row"], 12);
  EXPECT_EQ(t[1]["parent_id"], 1);
  // The row number is written into the text as well as kept in sheet_row, so the line can be read
  // on its own.
  EXPECT_EQ(t[1]["text"], "第12行 上级科目X已在分录中使用，不能新增下级");
  EXPECT_EQ(t[1]["detail"], t[1]["text"]);
  EXPECT_EQ(t[1]["map_idx"], 101);
  // Exact bytes of one node, keys in order.
  EXPECT_EQ(BuildBeginIssueTreeJson("3^nf^甲^^^未挂上科目的辅助行^0|"),
            "[{\"id\":11,\"level\":1,\"parent_id\":0,\"child_count\":1,\"handle\":0,\"code\":\"G11\",\"node_kind\":"
            "\"group\",\"issue_kind\":\"\",\"sheet_row\":0,\"token\":\"\",\"acc_id\":\"\",\"aux_flags\":\"\","
            "\"map_idx\":11,\"text\":\"未挂上科目的辅助行 (1)\",\"detail\":\"未挂上科目的辅助行 (1)\",\"font_color\":"
            "\"#E04520\"},{\"id\":101,\"level\":2,\"parent_id\":11,\"child_count\":0,\"handle\":0,\"code\":\"G11-101\","
            "\"node_kind\":\"issue\",\"issue_kind\":\"nf\",\"sheet_row\":3,\"token\":\"甲\",\"acc_id\":\"\",\"aux_flags\":"
            "\"\",\"map_idx\":101,\"text\":\"第3行 未挂上科目的辅助行\",\"detail\":\"第3行 未挂上科目的辅助行\","
            "\"font_color\":\"#E04520\"}]");
}

// Covers which group a question lands in and how "nd" records are folded into one line.
TEST(BeginIssueTree, QuestionsAndDetailSummary) {
  const auto t = Tree("0^at^应收账款^5^SC^应收账款下的类型需要确定^0|0^na^乙^6^^【乙】未开启^1|0^mm^^7^C^不一致^0|");
  // Three records in three groups make six nodes. The groups come out as G14, G13, G16, so their
  // order does not follow the group number.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0]["code"], "G14");
  // Row 0 means no sheet row, so there is no row prefix. The token at the start of the text is put
  // in brackets instead; a text already bracketed, as for 乙 below, is left as it is.
  EXPECT_EQ(t[1]["text"], "【应收账款】下的类型需要确定");
  // The node's handle is not the record's last field: this record ends in 0 and still has handle
  // 1.
  EXPECT_EQ(t[1]["handle"], 1);
  EXPECT_EQ(t[1]["aux_flags"], "SC");
  EXPECT_EQ(t[2]["code"], "G13");
  // A last field of 1 puts the record in G16, in another colour, whatever its kind.
  EXPECT_EQ(t[4]["code"], "G16");
  EXPECT_EQ(t[4]["font_color"], "#1EAE46");
  EXPECT_EQ(t[5]["text"], "【乙】未开启");
  // Ids follow the order of the input and not of the display: 乙 is the second record, so it is 102
  // although it is shown last.
  EXPECT_EQ(t[5]["code"], "G16-102");

  // One account named once; six accounts list five and "...".
  auto nd = Tree("4^nd^甲^1^C^须按辅助明细导入^0|5^nd^甲^1^C^须按辅助明细导入^0|6^nd^甲^1^C^须按辅助明细导入^1|");
  // Three records become a group and one summary line without a sheet row. One of the three is
  // marked handled, which is not enough to move the summary to G16.
  ASSERT_EQ(nd.size(), 2u);
  EXPECT_EQ(nd[1]["code"], "G14-nd");
  EXPECT_EQ(nd[1]["token"], "甲");
  EXPECT_EQ(nd[1]["sheet_row"], 0);
  // All six records are marked handled, so this summary does go to G16.
  std::string six;
  for (int i = 1; i <= 6; ++i) six += "1^nd^a" + std::to_string(i) + "^" + std::to_string(i) + "^^须按辅助明细导入^1|";
  nd = Tree(six);
  EXPECT_EQ(nd[0]["code"], "G16");
  EXPECT_EQ(nd[1]["code"], "G16-nd");
  EXPECT_EQ(nd[1]["token"], "a1,a2,a3,a4,a5...");
}

TEST(BeginIssueTree, LimitAndEscapes) {
  std::string many;
  for (int i = 0; i < 250; ++i) many += std::to_string(i) + "^x|";
  // Of 250 records 200 are kept; with the group node that makes 201, and the ids run from 101 to
  // 300.
  const auto t = Tree(many);
  ASSERT_EQ(t.size(), 201u);
  EXPECT_EQ(t[1]["id"], 101);
  EXPECT_EQ(t[200]["id"], 300);
  // Cells with quotes, backslashes, line breaks and tabs keep the list valid JSON.
  const auto e = Tree("2^a\"b\\c\r\nd\te|");
  // The CR LF pair comes back as a single line feed, while the quote, the backslash and the tab
  // survive unchanged.
  EXPECT_EQ(e[1]["text"], "第2行 a\"b\\c\nd\te");
  EXPECT_EQ(PrefixBracketName("", "x"), "x");
  // The token is trimmed before it is compared with the start of the text, then replaces that
  // start in brackets. An empty token, as above, leaves the text alone.
  EXPECT_EQ(PrefixBracketName(" 甲 ", "甲乙"), "【甲】乙");
  // Items are trimmed and the empty one between the two tildes is skipped, so no double comma
  // results.
  EXPECT_EQ(JoinTildeItems(" a ~~b", 5), "a,b");
}

// ---- whole parses ----

TBeginAccSnap Acc(const std::string& AId, const std::string& ACode, const std::string& AFull, int32_t AChild = 0,
                  int32_t AFx = 1) {
  TBeginAccSnap s;
  s.Id = AId;
  s.Code = ACode;
  s.FullPath = AFull;
  // The title is the last part of the path: 银行存款-工商银行 gives 工商银行, and a path without "-" is its
  // own title. A name that itself holds a hyphen would be cut here.
  const size_t p = AFull.rfind('-');
  s.Title = p == std::string::npos ? AFull : AFull.substr(p + 1);
  s.Child = AChild;
  s.Fx = AFx;
  s.Sn = "5" + AId;
  return s;
}

std::vector<TBeginAccSnap> Chart() {
  // Tests change this list by position (3 is 1122, 4 is 2202) and check Hit against it, so new
  // accounts belong at the end. Fx is 2 for the accounts with a normal credit balance, and Child
  // is 1 for 1002 because 100201 lies under it.
  std::vector<TBeginAccSnap> a = {Acc("1", "1001", "库存现金"),          Acc("2", "1002", "银行存款", 1),
                                  Acc("3", "100201", "银行存款-工商银行"), Acc("5", "1122", "应收账款"),
                                  Acc("6", "2202", "应付账款", 0, 2),      Acc("7", "4001", "实收资本", 0, 2)};
  // Two kinds at once make a detail row of 1122 ambiguous, which is what raises the question in
  // AuxiliaryRowsAndAnswers. Tests that need a clear kind switch one of them off.
  a[3].Customer = a[3].Supplier = a[3].Aux = true;
  return a;
}

// A parse leaves its result in two places: the strings returned in TOut, and the shared workspace,
// which Rows and Workspace read. The workspace holds the latest parse, so read it before parsing
// again.
class BeginSheetParse : public ::testing::Test {
 protected:
  // The list is the issue tree as JSON, cut off from the message; it is empty when the parse
  // reports no issue.
  struct TOut {
    std::string message, importable, status, list;
  };
  TOut Parse(const TSheetSpec& ASheet, const std::string& AFlags = "|",
             const std::vector<TBeginAccSnap>& AAccs = Chart(), const std::string& AShop = "") {
    // The same file is rewritten by each call. AFlags carries the user's earlier answers as
    // |KEY=value| pairs, and a bare "|" means none.
    std::string error;
    const std::string file = dir.file("open.xlsx");
    // An ASSERT cannot be used in a function that returns a value, so a failed write is recorded
    // and the parse still runs.
    EXPECT_TRUE(MakeWorkbook(file, {ASheet}, &error)) << error;
    TOut o;
    ParseBeginSheetFile(file, AShop, 2024, 1, AAccs, AFlags, o.message, o.importable, o.status);
    // The marker is six bytes long. The list has to be copied out before the erase, which cuts the
    // message from the marker to its end.
    if (const size_t p = o.message.find("|LIST|"); p != std::string::npos) {
      o.list = o.message.substr(p + 6);
      o.message.erase(p);
    }
    return o;
  }
  std::vector<TBeginRowSnap> Rows() {
    std::vector<TBeginRowSnap> r;
    // Copied inside the callback, so the checks work on a private copy and hold no reference into
    // the workspace.
    WithBeginImportWorkspace([&](TBeginImportWorkspace& w) { r = w.ImportRows; });
    return r;
  }
  TBeginImportWorkspace Workspace() {
    TBeginImportWorkspace c;
    WithBeginImportWorkspace([&](TBeginImportWorkspace& w) { c = w; });
    return c;
  }
  TTempDir dir;
};

TEST_F(BeginSheetParse, HeaderRecognition) {
  REQUIRE_PEER();
  // The empty first column moves everything by one, which shows that the message names the sheet's
  // real columns and not positions among the headings found.
  auto o = Parse({"期初", ",科目编码,科目名称,期初借方,期初贷方\n,1001,库存现金,100,\n,4001,实收资本,,100\n"}, "|",
                 Chart(), "示例");
  EXPECT_EQ(o.status, "ok");
  EXPECT_EQ(o.importable, "1");
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(o.message.rfind(
                "账套「示例」启用2024年1月。<br>表头在第1行，数据从第2行起：科目名称在C列，科目编码在B列，期初借方在D列，"
                "期初贷方在E列。<br>",
                0),
            0u)
      << o.message;
  EXPECT_NE(o.message.find("可导入末级 2 行，按新增 0 行，未能新增 0 行。使用末级 2 行。借方合计100，贷方合计100，借贷平衡。"),
            std::string::npos)
      << o.message;
  EXPECT_EQ(o.list, "");

  // A merged two-row heading; movement and life columns refused.
  o = Parse({"期初", "x\nx\n科目,本期发生额借方,期初余额,,折旧期间年限,部门人员\n,,借方,贷方\n库存现金,9,50,\n实收资本,,,50\n",
             {"C3:D3"}});
  // The heading spans rows 3 and 4, and the merged 期初余额 cell lends its name to both columns under
  // it. Column B is a movement: had its 9 been taken as the opening debit, the sheet would not
  // balance against 50 and the status below would differ.
  EXPECT_NE(o.message.find("表头在第4行，数据从第5行起：科目名称在A列，期初借方在C列，期初贷方在D列。<br>"),
            std::string::npos)
      << o.message;
  EXPECT_EQ(o.status, "ok");

  // One sheet lacks a name column, the other an amount column. The whole message is compared, so
  // nothing may be put before or after the reason.
  struct TErr {
    TSheetSpec sheet;
    const char* message;
  };
  for (const TErr& e :
       {TErr{{"a", "编码及名称,期初借方\n1001 现金,1\n"},
             "没有找到科目名称列：表的前12行里要有一格写“科目名称”（或“会计科目”“科目”）作表头"},
        TErr{{"a", "科目名称,金额\n库存现金,1\n"},
             "第1行表头里没有找到金额列：要有“期初借方”“期初贷方”两列（或“期末借方”“期末贷方”），或“期初余额”和“期初方向”两列"}}) {
    o = Parse(e.sheet);
    EXPECT_EQ(o.status, "error");
    EXPECT_EQ(o.message, e.message);
    EXPECT_EQ(o.importable, "");
  }
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the parse opens it.
  std::ofstream(dir.file("text.xlsx")) << "not a workbook";
  std::string m, i, s;
  ParseBeginSheetFile(dir.file("text.xlsx"), "示例", 2024, 1, Chart(), "|", m, i, s);
  EXPECT_EQ(s, "error");
  EXPECT_EQ(m, "打不开这张期初数据表");
}

// Code and full path share one cell here, and the amounts stand under 期末 headings, which are
// accepted like the 期初 ones. The debits 30 + 70 + 5 equal the credit 105.
TEST_F(BeginSheetParse, CodedNamesAndMatching) {
  REQUIRE_PEER();
  auto o = Parse({"期初",
                  "科目名称,期末借方,期末贷方\n1001 库存现金,30,\n100201 银行存款：工商银行,70,\n100202 银行存款：工行2,5,\n"
                  "4001 实收资本,,105\n"});
  EXPECT_NE(o.message.find("科目名称格里写着编码和全路径，按路径认上下级。"), std::string::npos);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].Path, "银行存款-工商银行");
  // Hit is a position in the snapshot (100201 is third), whereas ParentId below is an account's
  // Id, that of 1002. The two happen to be the same number here.
  EXPECT_EQ(rows[1].Hit, 2);
  EXPECT_TRUE(rows[1].WantAmt);
  EXPECT_EQ(rows[2].Path, "银行存款-工行2");
  EXPECT_TRUE(rows[2].WantNew);
  EXPECT_EQ(rows[2].ParentId, 2);
  EXPECT_EQ(rows[2].LeafName, "工行2");
  EXPECT_EQ(rows[2].Tail, "，按新增科目，挂在银行存款下，编码由系统分配");
  EXPECT_EQ(o.status, "ok");
}

// No codes at all: the two ideographic spaces before 子科目 are the sole sign that it belongs under
// 新科目, and both accounts are new to the chart.
TEST_F(BeginSheetParse, IndentedRowsAndNewAccounts) {
  REQUIRE_PEER();
  auto chart = Chart();
  chart.push_back(Acc("8", "2203", "预收账款", 0, 2));
  const auto o = Parse({"期初",
                        "科目名称,期初借方,期初贷方\n新科目,5,\n\xE3\x80\x80\xE3\x80\x80子科目A^B|C~D,5,\n预收账款,,10\n"
                        "<b>x</b>,,0\n"},
                       "|", chart);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Tail, "，按新增一级科目，编码由系统分配");
  EXPECT_EQ(rows[1].Path, "新科目-子科目A^B|C~D");
  EXPECT_EQ(rows[1].ParentRow, 0);
  // The path keeps the cell's text, but the name for the new account loses ^, | and ~, characters
  // that the issue records and item lists use as separators.
  EXPECT_EQ(rows[1].LeafName, "子科目ABCD");
  EXPECT_EQ(rows[1].Tail, "，按新增科目，挂在表内新建上级下，编码由系统分配");
  // The message is HTML with its own <br> tags, so text from a cell has to be escaped before it
  // goes in.
  EXPECT_NE(o.message.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << o.message;
  EXPECT_EQ(o.message.find("<b>x"), std::string::npos);
}

// A row goes to the account its code names. A code the book lacks is no new account of the
// system's numbering ("2202 应付账款" becoming "2001 应付账款"), and a like-named account of another
// first-level account is not it either: such rows are listed as not imported, with the reason,
// and the sheet, short of them, is not imported.
TEST_F(BeginSheetParse, ARowGoesOnlyToTheAccountItsCodeNames) {
  REQUIRE_PEER();
  std::vector<TBeginAccSnap> chart = Chart();
  chart.erase(chart.begin() + 4);                                // no 2202
  // 224101 is the namesake: its title 押金 equals the name in the row coded 220301, so matching by
  // name alone would put that amount under 2241.
  chart.push_back(Acc("8", "2241", "其他应付款", 1, 2));
  chart.push_back(Acc("9", "224101", "其他应付款-押金", 0, 2));
  // The sheet itself balances, 300 against 50 + 100 + 150, so the refusal comes from the two
  // unmatched rows and not from a mistake in its totals.
  const auto o = Parse({"期初", "科目编码,科目名称,期初借方,期初贷方\n220301,押金,,50\n1001,库存现金,300,\n"
                                "2202,应付账款,,100\n4001,实收资本,,150\n"},
                       "|", chart);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  struct TCase {
    size_t row;
    const char* tail;
  } cases[] = {{0, "，未导入：账套中没有编码220301的科目，同名科目224101不在它的一级科目下"},
               {2, "，未导入：账套中没有编码2202的科目，请先在科目表中新增它"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_TRUE(rows[c.row].WantMiss);
    EXPECT_FALSE(rows[c.row].WantNew);
    EXPECT_FALSE(rows[c.row].WantAmt);
    EXPECT_EQ(rows[c.row].Tail, c.tail);
    EXPECT_NE(o.message.find(c.tail), std::string::npos) << o.message;
  }
  EXPECT_TRUE(rows[1].WantAmt) << o.message;
  EXPECT_TRUE(rows[3].WantAmt) << o.message;
  EXPECT_NE(o.status, "ok") << o.message;
  EXPECT_EQ(o.importable, "");
  EXPECT_NE(o.message.find("未能新增 2 行"), std::string::npos) << o.message;
}

// The same sheet is parsed twice, first without and then with an answer to what kind of detail the
// rows under 1122 are.
TEST_F(BeginSheetParse, AuxiliaryRowsAndAnswers) {
  REQUIRE_PEER();
  const TSheetSpec sheet{"期初", "科目编码,科目名称,期初借方,期初贷方\n1122,应收账款,100,\n1122_01,客户甲,60,\n1122_02,客户乙,40,\n"
                                 "1122_03,客户丙,0.00004,\n4001,实收资本,,100\n"};
  auto o = Parse(sheet);
  EXPECT_EQ(o.status, "block");
  auto list = nlohmann::json::parse(o.list);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[1]["issue_kind"], "at");
  EXPECT_EQ(list[1]["aux_flags"], "SC");
  // A blocked parse publishes no auxiliary lines, so nothing half decided can be applied.
  EXPECT_TRUE(Workspace().ImportAuxLines.empty());
  // The answer makes customer lines and lists the question as handled.
  o = Parse(sheet, "|A5=-4|");
  // The key A5 is "A" and the account's Id, and its value -4 turns up as the AuxType of the lines
  // made.
  EXPECT_EQ(o.status, "ok") << o.message;
  const auto w = Workspace();
  ASSERT_EQ(w.ImportAuxLines.size(), 2u);
  EXPECT_EQ(w.ImportAuxLines[0].AuxType, -4);
  EXPECT_EQ(w.ImportAuxLines[0].AccId, "5");
  EXPECT_TRUE(w.ImportAuxLines[0].AutoNew);
  EXPECT_EQ(w.ImportNewGroups, "|A5=-4|");
  list = nlohmann::json::parse(o.list);
  EXPECT_EQ(list[0]["code"], "G16");
  // 客户丙 has 0.00004, which is nothing once rounded to cents. That row is flagged as skipped, which
  // is why three detail rows leave two lines.
  int skipped = 0;
  for (const auto& r : w.ImportRows) skipped += r.AuxSkip;
  EXPECT_EQ(skipped, 1);
}

TEST_F(BeginSheetParse, DecisionAndBalance) {
  REQUIRE_PEER();
  // Two rows on one leaf: the later amount kept, both counted.
  auto o = Parse({"期初", "科目名称,期初借方,期初贷方\n库存现金,40,\n库存现金,60,\n实收资本,,99.995\n"});
  // The first figure counts accounts and the second rows: two accounts, three rows. Both cash rows
  // enter the debit total, 40 + 60 = 100, and 99.995 on the credit side is shown as 100.
  EXPECT_EQ(o.status, "ok");
  EXPECT_NE(o.message.find("可导入末级 2 行"), std::string::npos);
  EXPECT_NE(o.message.find("使用末级 3 行。借方合计100，贷方合计100，借贷平衡。"), std::string::npos) << o.message;
  o = Parse({"期初", "科目名称,期初借方,期初贷方\n库存现金,100,\n实收资本,,90\n"});
  EXPECT_EQ(o.status, "see");
  EXPECT_NE(o.message.find("借方合计100（B列），贷方合计90（C列），差额10，借贷不平衡，本表不能导入。"), std::string::npos)
      << o.message;
  o = Parse({"期初", "科目名称,期初借方,期初贷方\n银行存款,100,\n"});
  // 1002 has an account under it, so its amount is not a leaf's and nothing is left to import or
  // to balance.
  EXPECT_EQ(o.status, "see");
  EXPECT_NE(o.message.find("没有可导入的末级金额。按新增 0 行，未能新增 0 行。没有可参与借贷平衡的末级行。"), std::string::npos);
  // Detail required: blocks until acknowledged.
  o = Parse({"期初", "科目名称,期初借方,期初贷方\n应收账款,100,\n实收资本,,100\n"});
  // The totals agree at 100, so the block is due to the missing detail of 1122 alone.
  EXPECT_EQ(o.status, "block");
  o = Parse({"期初", "科目名称,期初借方,期初贷方\n应收账款,100,\n实收资本,,100\n"}, "|NDACK=1|");
  EXPECT_EQ(o.status, "ok");
}

// An amount is read as the workbook import reads one; a cell that reads as none blocks the sheet
// naming its cell, never imported as 0 or with its stray characters dropped.
TEST_F(BeginSheetParse, AmountCellsAreReadOrBlockTheSheet) {
  REQUIRE_PEER();
  // The amount with a comma is quoted because commas separate cells in this text. The unit 元 and
  // the full-width ￥ are accepted as part of an amount.
  auto o = Parse({"期初", "科目名称,期初借方,期初贷方\n库存现金,\"1,000.00元\",-\n实收资本,—,￥1000\n"});
  EXPECT_EQ(o.status, "ok") << o.message;
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].Debit, 1000);
  EXPECT_DOUBLE_EQ(rows[1].Credit, 1000);
  // A dash reads as 0, and the sheet says which cells held one.
  EXPECT_NE(o.message.find("只有短横的金额格按 0 读：C2“-”、B3“—”<br>"), std::string::npos) << o.message;
  // The cell under test lands in B2, below the heading in row 1, which is the address the refusals
  // name. The credit stays 100 in all cases.
  struct TCase {
    const char* cell;
    const char* refusal;
  } cases[] = {{"\"1000,5\"", "金额无法识别：B2 的“1000,5”不是金额"},
               {"(100.00)", "金额无法识别：B2 的“(100.00)”不是金额"},
               {"一百", "金额无法识别：B2 的“一百”不是金额"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cell);
    o = Parse({"期初", std::string("科目名称,期初借方,期初贷方\n库存现金,") + c.cell + ",\n实收资本,,100\n"});
    EXPECT_EQ(o.status, "block") << o.message;
    EXPECT_EQ(o.importable, "");
    EXPECT_NE(o.message.find(c.refusal), std::string::npos) << o.message;
    const auto list = nlohmann::json::parse(o.list);
    // The refusal has to be in the issue list as well as in the message. dump() leaves non-ASCII
    // text unescaped by default, so the Chinese words can be searched for directly.
    bool listed = false;
    for (const auto& issue : list) listed |= issue.dump().find(c.refusal) != std::string::npos;
    EXPECT_TRUE(listed) << o.list;
  }
}

// One tree reading for both pages: a row sits under the row above it only when its code
// continues that row's code, so the import page and the 期初余额 page name the same parents and
// leaves. 221101 after 1405 is no child of 1405, which stays a leaf.
TEST_F(BeginSheetParse, BothPagesReadTheSameTree) {
  REQUIRE_PEER();
  std::vector<TBeginAccSnap> chart = Chart();
  chart.push_back(Acc("10", "1405", "库存商品"));
  chart.push_back(Acc("11", "2211", "应付职工薪酬", 1, 2));
  chart.push_back(Acc("12", "221101", "应付职工薪酬-工资", 0, 2));
  const std::string pair = "科目编码,科目名称,期初借方,期初贷方\n";
  // The last case shows that being next to each other is not needed: 1405 stands between 2211 and
  // 221101, and 2211 is still the parent.
  struct TCase {
    const char* name;
    std::string rows;
    std::vector<bool> parent;  // per data row
  } cases[] = {
      {"a balance with its direction", "科目编码,科目名称,期初余额,期初方向\n1001,库存现金,70,借\n1405,库存商品,30,\n"
                                        "221101,工资,40,贷\n4001,实收资本,60,贷\n",
       {false, false, false, false}},
      {"a code under another first-level code", pair + "1001,库存现金,7000.5,\n1405,库存商品,\"1,999.50\",\n221101,工资,,4000\n"
                                                "4001,实收资本,,5000\n",
       {false, false, false, false}},
      {"a code continuing the row above", pair + "1002,银行存款,70,\n100201,工商银行,70,\n4001,实收资本,,70\n",
       {true, false, false}},
      {"a deeper code back under an earlier parent", pair + "2211,应付职工薪酬,,30\n1405,库存商品,30,\n221101,工资,,30\n",
       {true, false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The added title line puts the heading in row 2 and the data from row 3, so both readers have
    // to find the heading themselves.
    const TSheetSpec sheet{"期初", "期初余额表\n" + c.rows};
    // The import page's reading.
    std::string error;
    ASSERT_TRUE(MakeWorkbook(dir.file("both.xlsx"), {sheet}, &error)) << error;
    // The calls build on each other: load, choose the sheet, detect its layout, then collect the
    // rows by that layout. The kind is checked before collecting, since the rows are compared as
    // an opening sheet's.
    TExcelACParser parser;
    parser.LoadExcel(dir.file("both.xlsx"));
    ASSERT_TRUE(parser.SetActiveSheet(0));
    parser.DetectLayout();
    ASSERT_EQ(parser.FLayout.Kind, askBeginSheet);
    parser.CollectBeginRows();
    // Both counts are asserted before the loop, because it uses one index for the expected flags
    // and the rows of both readers.
    ASSERT_EQ(parser.FBeginRows.Count(), int32_t(c.parent.size()));
    // The 期初余额 page's reading.
    const auto o = Parse(sheet, "|", chart);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), c.parent.size()) << o.message;
    for (size_t i = 0; i < c.parent.size(); ++i) {
      SCOPED_TRACE(rows[i].RowNo);
      TExcelACBeginRow r;
      ASSERT_TRUE(parser.FBeginRows.TryGetItem(int32_t(i), r));
      // Equal row numbers prove that the two entries describe the same sheet row, without which
      // the comparisons below would mean nothing.
      EXPECT_EQ(r.Row, rows[i].RowNo);
      EXPECT_EQ(!r.IsLeaf, c.parent[i]) << r.Path;
      // The page's rows show a parent through the tail text, so a change of that wording has to be
      // made here too.
      EXPECT_EQ(rows[i].Tail == "，是上级科目，不导入", c.parent[i]) << rows[i].Path << rows[i].Tail;
      EXPECT_EQ(rows[i].WantAmt, !c.parent[i]) << rows[i].Path << rows[i].Tail;
      EXPECT_DOUBLE_EQ(r.Debit[0], rows[i].Debit);
      EXPECT_DOUBLE_EQ(r.Credit[0], rows[i].Credit);
    }
    EXPECT_EQ(o.status, "ok") << o.message;
    // The page's reasons are a user's words.
    for (const char* word : {"列=", "下划线", "预解析", "级次"}) EXPECT_EQ(o.message.find(word), std::string::npos) << word;
  }
  // The sheet of the report: each amount goes to its own account.
  Parse({"期初", "期初余额表\n" + cases[1].rows}, "|", chart);
  const auto rows = Rows();
  EXPECT_EQ(rows[1].Tail, "，对上库存商品");
  EXPECT_DOUBLE_EQ(rows[1].Debit, 1999.5);
  // The sheet has no row for 2211, so the path is just the cell's name; the code 221101 is what
  // leads to the account whose full path is 应付职工薪酬-工资.
  EXPECT_EQ(rows[2].Path, "工资");
  EXPECT_EQ(rows[2].Tail, "，对上工资");
}

// An account with auxiliary accounting given as a plain total (as the import page takes it for
// a new book) is refused saying the layout wanted; the sheet written that way is taken.
TEST_F(BeginSheetParse, APlainTotalOfAnAuxiliaryAccountSaysTheLayoutWanted) {
  REQUIRE_PEER();
  std::vector<TBeginAccSnap> chart = Chart();
  // With one kind left for each of the two accounts the detail rows are unambiguous, so the parses
  // below need no answer in the flags.
  chart[3].Supplier = false;  // 1122: customers only
  chart[4].Supplier = chart[4].Aux = true;  // 2202: suppliers only
  const std::string head = "科目编码,科目名称,期初借方,期初贷方\n";
  auto o = Parse({"期初", head + "1122,应收账款,100,\n2202,应付账款,,100\n"}, "|", chart);
  // Debit and credit are both 100: a balanced sheet is still blocked when an account's detail is
  // missing.
  EXPECT_EQ(o.status, "block");
  EXPECT_EQ(o.importable, "");
  for (const char* how :
       {"第2行 应收账款（1122）开了客户辅助核算，期初要按客户逐个填：在这一行下面每个客户一行，科目编码格写“1122_客户编码”，"
        "科目名称格写客户名称，金额填在同一列；各行合计等于这一行的金额。<br>",
        "第3行 应付账款（2202）开了供应商辅助核算，期初要按供应商逐个填："})
    EXPECT_NE(o.message.find(how), std::string::npos) << o.message;
  EXPECT_EQ(Rows()[0].Tail, "，开了客户辅助核算，期初须按客户逐个填");
  // Written as the refusal says, the same balances are taken.
  o = Parse({"期初", head + "1122,应收账款,100,\n1122_01,客户甲,60,\n1122_02,客户乙,40,\n2202,应付账款,,100\n"
                            "2202_07,供应商丙,,100\n"},
            "|", chart);
  EXPECT_EQ(o.status, "ok") << o.message;
  // Two customers and one supplier; the rows of 1122 and 2202 themselves make no line.
  EXPECT_EQ(Workspace().ImportAuxLines.size(), 3u);

  // Refusals this page cannot answer say what the user can do instead, and never offer a layout
  // that would be refused too.
  struct TCase {
    const char* name;
    std::string rows;
    // Each case brings its own chart. The sum check uses the changed one, where 1122 has a single
    // kind; with Chart() the question of the kind would stand in its way.
    std::vector<TBeginAccSnap> chart;
    const char* why;
  } cases[] = {  // Chart()'s 1122 is kept by customers and suppliers
      {"details of an account by two kinds", "1122,应收账款,100,\n1122_01,客户甲,100,\n4001,实收资本,,100\n", Chart(),
       "第3行 应收账款（1122）同时按供应商、客户核算，表里的明细行分不出是哪一种：请把它和它的明细行从表里删掉再导入，"
       "导入后选中它点“辅助明细”录入期初。"},
      {"a plain total of an account by two kinds", "1122,应收账款,100,\n4001,实收资本,,100\n", Chart(),
       "第2行 应收账款（1122）同时按供应商、客户核算，期初须按明细录入，而表里的明细行分不出是哪一种："},
      {"details of an account without auxiliary accounting", "1001,库存现金,100,\n1001_01,甲,100,\n4001,实收资本,,100\n",
       Chart(), "第3行起是 库存现金（1001）的明细行，这个科目没有开辅助核算：先在科目里开启它的辅助核算再导入，或删掉明细行只留科目金额。"},
      {"details that do not add up", "1122,应收账款,100,\n1122_01,客户甲,60,\n4001,实收资本,,100\n", chart,
       "第2行 应收账款 借100 贷0，明细合计60与本行金额100不一致"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    o = Parse({"期初", head + c.rows}, "|", c.chart);
    EXPECT_EQ(o.status, "block") << o.message;
    EXPECT_NE(o.message.find(c.why), std::string::npos) << o.message;
  }
}

TEST_F(BeginSheetParse, RowsPastTheLimitBlock) {
  REQUIRE_PEER();
  std::string rows = "科目名称,期初借方,期初贷方\n";
  // 2998 rows, which with the heading make 2999, so one more row reaches the limit exactly and two
  // more pass it.
  for (int i = 0; i < 1499; ++i) rows += "库存现金,1,\n实收资本,,1\n";
  const auto within = Parse({"期初", rows + "库存现金,1,\n"});  // 3000 rows
  // Not blocked, just unbalanced: 1500 of debit against 1499 of credit.
  EXPECT_EQ(within.status, "see");
  const auto o = Parse({"期初", rows + "库存现金,1,\n实收资本,,1\n"});
  // The added credit row makes the totals equal, so the limit is the reason for the block. The
  // issue points at row 3001, the first one past it.
  EXPECT_EQ(o.status, "block");
  EXPECT_NE(o.message.find("表格超过3000行，超出部分未读取，不能导入<br>"), std::string::npos);
  const auto list = nlohmann::json::parse(o.list);
  EXPECT_EQ(list[1]["sheet_row"], 3001);
  // A failed parse leaves the workspace cleared.
  Parse({"a", "编码,x\n"});
  // The heading 编码 gives no name column, so that parse fails, and the rows of the parse before it
  // must not remain for an apply to pick up.
  EXPECT_TRUE(Workspace().ImportRows.empty());
  EXPECT_EQ(Workspace().ImportStatus, "see");
}

}  // namespace
