// List-sheet account codes: the source pattern, padded codes, appended auxiliary codes, the
// forced conversion into "42" and the mapping of codes met later.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "support/log_capture.h"

namespace {

// One list row as the analysis sees it: the account code and the joined account names. An empty
// path leaves the digits alone to decide the pattern.
struct TCodeRow {
  const char* code;
  const char* path;
};

// The separator has to be set before the rows are noted, because the test paths are joined with
// "_". Auxiliary code, memo and account text stay empty, so the rows contribute codes and name
// paths.
void noteCodes(TExcelACParser& p, const std::vector<TCodeRow>& rows) {
  p.FLayout.NameSep = "_";
  for (const TCodeRow& r : rows) p.NoteListCodeRow(r.code, "", r.path, "", "");
}

// Flattens the items in list order to "code:name:accounts:heads ", so that one string comparison
// checks their number, order and fields together.
std::string auxItemsOf(TExcelACParser& p) {
  std::string s;
  TExcelACListAuxItem a;
  for (int32_t i = 0; i < p.FListAuxItems.Count(); ++i)
    if (p.FListAuxItems.TryGetItem(i, a)) s += a.Code + ":" + a.Name + ":" + a.AccList + ":" + a.GlHeads + " ";
  return s;
}

}  // namespace

// A pattern gives the digits per level. Under "433" the code 1001001001 splits into 1001, 001 and
// 001, and each lower segment drops its leading zero to give 10010101. Codes whose lower segments
// need three digits cannot be converted.
TEST(ImportListCodes, PatternsAndTheForcedConversion) {
  const struct {
    const char* what;
    std::vector<TCodeRow> rows;
    const char* pattern;
    // Full width of codes filled up with trailing zeros, 0 when they are not. With 12, the code
    // 100102000000 loses three zero pairs and becomes 100102, while 100100000000 goes back to its
    // level-1 code 1001.
    int32_t padWidth;
    bool failed;
    std::vector<std::pair<const char*, const char*>> mapped;  // source → 42
  } cases[] = {
      {"422 stays", {{"1001", ""}, {"100101", ""}, {"10010101", ""}}, "422", 0, false, {{"10010101", "10010101"}}},
      {"433 drops the zeros",
       {{"1001", ""}, {"1001001", ""}, {"1001001001", ""}},
       "433",
       0,
       false,
       {{"1001001", "100101"}, {"1001001001", "10010101"}, {"100101", "100101"}}},
      {"a segment of three significant digits fails",
       {{"1001", ""}, {"1001001", ""}, {"1001100", ""}},
       "43",
       0,
       true,
       {}},
      {"six digits with distinct heads read as 33", {{"100101", ""}, {"112201", ""}}, "33", 0, true, {}},
      {"six digits sharing a head read as 42", {{"100101", ""}, {"100102", ""}}, "42", 0, false, {{"100102", "100102"}}},
      {"twelve-digit padded codes",
       {{"100101000000", ""}, {"100102000000", ""}, {"112201000000", ""}, {"100100000000", ""}},
       "42",
       12,
       false,
       {{"100102000000", "100102"}, {"100100000000", "1001"}}},
  };
  for (const auto& c : cases) {
    TExcelACParser p;
    noteCodes(p, c.rows);
    // Runs after all rows are noted, since the pattern comes from the whole set: 100101 reads as
    // 42 beside 100102, which shares the head 1001, but as 33 beside 112201. Read as 33 its second
    // segment is 101, which does not fit two digits, so that case fails.
    p.AnalyzeListAccountCodes();
    EXPECT_EQ(p.FBook.SourceAccountCodePattern, c.pattern) << c.what;
    EXPECT_EQ(p.FBook.CodePadWidth, c.padWidth) << c.what;
    EXPECT_EQ(p.ListForce42Failed(), c.failed) << c.what;
    if (c.failed) {
      EXPECT_TRUE(p.FListCode42Map.empty()) << c.what;
    }
    // Codes already in 42 form are looked up too and must come back unchanged, such as 100101 in
    // the "433" case.
    for (const auto& [from, to] : c.mapped) EXPECT_EQ(p.MapListCode(from), to) << c.what << " " << from;
    EXPECT_EQ(p.FBook.Errors.Count(), 0) << c.what;  // not parsing: no message
  }
}

TEST(ImportListCodes, CollisionBlocksAndReportsOnlyWhileParsing) {
  TLogCapture log;
  TExcelACParser p;
  p.FListCode42Map["1001"] = "1001";  // from an earlier analysis
  // Under "43" the code 1001001 becomes 100101, which the other source code already occupies. Two
  // accounts would merge into one, so the whole conversion is given up and the older map entry
  // goes as well.
  p.ForceListCodesTo42({"1001001", "100101"}, "43");
  EXPECT_TRUE(p.ListForce42Failed());
  EXPECT_TRUE(log.has("科目收集|[列表编码] 强转42撞码 1001001 与 100101 → 100101"));
  EXPECT_TRUE(p.FListCode42Map.empty());  // never a partial conversion
  EXPECT_EQ(p.FBook.Errors.Count(), 0);
  // The same kind of failure is now also recorded as an error of the book; before this flag was
  // set it reached just the log and the failure state.
  p.FParsed = true;
  p.ForceListCodesTo42({"1001", "1001100"}, "43");
  EXPECT_TRUE(log.has("[列表编码] 强转42失败 code=1001100 pat=43"));
  ASSERT_EQ(p.FBook.Errors.Count(), 1);
  TExcelACParseError e;
  ASSERT_TRUE(p.FBook.Errors.TryGetItem(0, e));
  EXPECT_EQ(e.Category, 81);
  EXPECT_EQ(e.Level, aelError);
  // Finding the text at position 0 pins the beginning of the message and leaves what follows it
  // open.
  EXPECT_EQ(e.Message.rfind("当前 Excel 的科目编码无法按本系统 42 格式转换（一级 4 位，其后每级 2 位），级数不够，不能导入。"
                            "如有需要，请联系人工支持：",
                            0),
            0u);
  // A later success clears the flag and fills the map both ways.
  p.ForceListCodesTo42({"1001", "1001001"}, "43");
  EXPECT_FALSE(p.ListForce42Failed());
  EXPECT_EQ(p.FListCode42Map["1001001"], "100101");
  EXPECT_EQ(p.FListCode42Map["100101"], "100101");
}

// Under "32" the code 1001 splits into 100 and a rest of 1, padded to 0100 and 01, hence 010001. A
// zero segment is kept as 00 (1001000 gives 100100), and 12345 passes unchanged under 4222
// although its last level is incomplete. With an empty pattern 100101 is accepted as it is and the
// five digits of 10010 are refused.
TEST(ImportListCodes, ConvertingOneCode) {
  const struct {
    const char* code;
    const char* pattern;
    bool ok;
    const char* out;
  } cases[] = {
      {"1001", "32", true, "010001"},      {"10010", "", false, ""},         {"100101", "", true, "100101"},
      {"1001001", "433", true, "100101"},  {"1001100", "433", false, ""},    {"1001000", "43", true, "100100"},
      {"12345", "4222", true, "12345"},    {"1001", "52", false, ""},        {"10", "32", false, ""},
      {"", "42", false, ""},               {"1001", "4", true, "1001"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(TExcelACParser::ConvertCodeTo42(c.code, c.pattern, out), c.ok) << c.code << "/" << c.pattern;
    // The output is compared after success alone; what a failed conversion leaves in it is not
    // fixed here.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.code << "/" << c.pattern;
    }
  }
  // The arguments are the width of the head and of the segments after it. Zero segments are cut
  // from the end until one holds something: 1001, 01, 00 gives 100101. The head survives even when
  // it is all zeros, and a code shorter than the head is returned as it is.
  EXPECT_EQ(TExcelACParser::TrimZeroSegments("10010100", 4, 2), "100101");
  EXPECT_EQ(TExcelACParser::TrimZeroSegments("100100000000", 4, 2), "1001");
  EXPECT_EQ(TExcelACParser::TrimZeroSegments("00000000", 4, 2), "0000");
  EXPECT_EQ(TExcelACParser::TrimZeroSegments("100", 4, 2), "100");
}

TEST(ImportListCodes, SplittingAndAligning) {
  TExcelACParser p;
  std::vector<std::string> segs;
  EXPECT_TRUE(p.SplitCodeByBookPattern("10020101", segs));
  EXPECT_EQ(segs, (std::vector<std::string>{"1002", "01", "01"}));
  // Seven digits leave a single one after 1002 and 01. The vector still holds the parts of the
  // previous split, so the next check shows that a failure empties it.
  EXPECT_FALSE(p.SplitCodeByBookPattern("1002011", segs));
  EXPECT_TRUE(segs.empty());
  EXPECT_FALSE(p.SplitCodeByBookPattern("100", segs));
  // The split follows the book's pattern, so a three-digit second level now turns 100200101 into
  // 1002, 001 and 01.
  p.FBook.AccountCodePattern = "432";
  EXPECT_TRUE(p.SplitCodeByBookPattern("100200101", segs));
  EXPECT_EQ(segs, (std::vector<std::string>{"1002", "001", "01"}));

  using V = std::vector<std::string>;
  // The last name belongs to the last level and the others fill from the front. Surplus names are
  // dropped just before the last one, as c is from a, b, c, d on three levels; missing ones become
  // blanks in the same place.
  EXPECT_EQ(TExcelACParser::AlignNameParts({"a", "b", "c"}, 2), (V{"a", "c"}));
  EXPECT_EQ(TExcelACParser::AlignNameParts({"a", "b"}, 4), (V{"a", "", "", "b"}));
  EXPECT_EQ(TExcelACParser::AlignNameParts({"a", "b", "c", "d"}, 3), (V{"a", "b", "d"}));
  EXPECT_EQ(TExcelACParser::AlignNameParts({"a"}, 3), (V{"", "", "a"}));  // a lone name is the leaf's
  EXPECT_EQ(TExcelACParser::AlignNameParts({"a"}, 1), V{"a"});
  EXPECT_EQ(TExcelACParser::AlignNameParts({}, 2), (V{"", ""}));
  EXPECT_EQ(TExcelACParser::AlignNameParts({"a"}, 0), V{});
}

TEST(ImportListCodes, AppendedAuxiliaryCodesAreStripped) {
  // 05 is met under two level-1 accounts with two-part paths: an auxiliary code.
  {
    TExcelACParser p;
    noteCodes(p, {{"1001", "库存现金"}, {"100101", "库存现金_零钱"}, {"1122", "应收账款"}, {"112201", "应收账款_货款"},
                  {"10010105", "库存现金_张三"}, {"11220105", "应收账款_张三"}});
    p.AnalyzeListAccountCodes();
    EXPECT_EQ(p.FBook.SourceAccountCodePattern, "42");
    // Both codes lose their last pair: 10010105 becomes 100101 and 11220105 becomes 112201. These
    // accounts were already noted, so the set keeps four codes and no third level remains in the
    // pattern.
    EXPECT_EQ(auxItemsOf(p), "05:张三:100101|112201:1001|1122 ");  // name filled from the paths
    EXPECT_EQ(p.FListAccSet.count("10010105"), 0u);
    EXPECT_EQ(p.FListAccSet.size(), 4u);
  }
  // A path of three parts confirms the third level: the suffix stays.
  {
    // One three-part path is enough to keep the suffix for both codes, although 11220105 still has
    // a path of two parts.
    TExcelACParser p;
    noteCodes(p, {{"1001", "库存现金"}, {"100101", "库存现金_零钱"}, {"1122", "应收账款"}, {"112201", "应收账款_货款"},
                  {"10010105", "库存现金_零钱_张三"}, {"11220105", "应收账款_张三"}});
    p.AnalyzeListAccountCodes();
    EXPECT_EQ(p.FBook.SourceAccountCodePattern, "422");
    EXPECT_EQ(auxItemsOf(p), "");
    EXPECT_EQ(p.FListAccSet.count("10010105"), 1u);
    EXPECT_EQ(p.FListLevelSuffixes.Count(), 2);
  }
}

TEST(ImportListCodes, RowsRecordCodesAndItems) {
  TLogCapture log;
  TExcelACParser p;
  p.FLayout.NameSep = "_";
  p.NoteListCodeRow("1122", "C01", "应收账款_甲公司", "收款", "1122 应收账款_甲公司");
  // The item name is the last part of the path. This row brings a different name for C01, which is
  // logged while the first name stays.
  p.NoteListCodeRow("1122", "C01", "应收账款_甲公司（旧）", "收款二", "1122 应收账款_甲公司（旧）");
  p.NoteListCodeRow("2202", "C01", "应付账款_甲公司", "付款", "2202 应付账款_甲公司");
  p.NoteListCodeRow("", "", "x", "", "");  // nothing
  EXPECT_EQ(p.FListCodeHits["1122"], 2);
  EXPECT_EQ(p.FListCodeNamePath["1122"], "应收账款_甲公司");  // the first path wins
  EXPECT_TRUE(log.has("科目收集|[列表编码] 辅助C01 名称冲突 甲公司 / 甲公司（旧），先保留前者"));
  TExcelACListAuxItem item;
  // The lookup ignores surrounding blanks and letter case.
  ASSERT_TRUE(p.FindListAuxItem(" c01 ", item));
  EXPECT_EQ(item.HitCount, 3);
  EXPECT_EQ(item.AccList, "1122|2202");
  EXPECT_EQ(item.SampleMemo1 + "/" + item.SampleAcc1, "收款/1122 应收账款_甲公司");
  // Two samples are kept, those of the first two rows; the third row raises the hit count without
  // replacing either.
  EXPECT_EQ(item.SampleMemo2 + "/" + item.SampleAcc2, "收款二/1122 应收账款_甲公司（旧）");
  p.AnalyzeListAccountCodes();
  // The item is a copy, so it has to be fetched again to see what the analysis filled in.
  ASSERT_TRUE(p.FindListAuxItem("C01", item));
  EXPECT_EQ(item.GlHeads, "1122|2202");
  EXPECT_EQ(item.AuxType, latPending);  // two level-1 accounts: the user decides
  EXPECT_EQ(p.ListAuxPendingCount(), 1);
  EXPECT_FALSE(p.FindListAuxItem("", item));

  EXPECT_EQ(p.ListAccountDisplayText("1122", "应收账款", "甲公司", ""), "1122 应收账款_甲公司");
  // The full path serves as the text when code and separate names are all empty.
  EXPECT_EQ(p.ListAccountDisplayText("", "", "", "应收账款_乙"), "应收账款_乙");
  EXPECT_EQ(p.ListAccountDisplayText(" 1122 ", "", "", ""), "1122");
  std::string list = "a";
  // The new item is trimmed and compared with whole entries: " a " is a duplicate, while "ab" is
  // added although it begins with "a".
  EXPECT_FALSE(TExcelACParser::AppendUniqueBarItem(list, " a "));
  EXPECT_TRUE(TExcelACParser::AppendUniqueBarItem(list, "ab"));
  EXPECT_EQ(list, "a|ab");
}

TEST(ImportListCodes, CodesMetAfterTheAnalysisAreMapped) {
  TExcelACParser p;
  noteCodes(p, {{"1001", ""}, {"1001001", ""}, {"1001001001", ""}});
  p.AnalyzeListAccountCodes();
  // Must come before the mapping, which stores the new code. Counting does not insert a key, as
  // indexing the map would.
  EXPECT_EQ(p.FListCode42Map.count("1001002"), 0u);
  EXPECT_EQ(p.MapListCode("1001002"), "100102");
  EXPECT_EQ(p.FListCode42Map["1001002"], "100102");
  EXPECT_EQ(p.MapListCode("1001999"), "1001999");  // does not convert: as it is
  EXPECT_EQ(p.MapListCode(""), "");
}
