/*
 * Checks the text form in which list results travel, along with the clean-up of list formulas and
 * the reset of tree settings. asString writes nested separators: _F5_ between the six sections,
 * _F6_ between items, _F7_ between the fields of a row and _F8_ between its column values. parse
 * must undo exactly that, so random records go through both, and fixed texts pin down the format
 * and what parse does with damaged input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "report/formula/calc_records.h"

namespace {
std::string randomText(std::mt19937& rng, std::size_t minLength) {
  // The alphabet has no underscore, so random text can never form a separator such as _F5_ and
  // break the round trip. Length counts characters, and the Chinese ones take several bytes each.
  static const std::vector<std::string> alphabet = {"科", "目", "余", "额", "借", "贷", "0", "1", "7", "9", "|", ",", ":"};
  std::uniform_int_distribution<std::size_t> len(minLength, 6), pick(0, alphabet.size() - 1);
  std::string s;
  for (std::size_t n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TFunctionListData randomListData(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_int_distribution<int32_t> number(-5, 100000);
  TFunctionListData d;
  d.listfunction = randomText(rng, 0);
  d.listCol = number(rng);
  d.listRow = number(rng);
  for (int n = count(rng); n > 0; --n) d.colIndex.push_back(number(rng));
  // A list of one empty text cannot be told from an empty list: elements are never empty.
  for (int n = count(rng); n > 0; --n) {
    // Functions and results are added in pairs, so the two lists stay equally long.
    d.withoutmapFuntion.push_back(randomText(rng, 1));
    d.withoutmapResult.push_back(randomText(rng, 1));
  }
  for (int n = count(rng); n > 0; --n) {
    TFunctionListRow row;
    row.id = number(rng);
    row.client_sn = std::uniform_int_distribution<uint64_t>(0, UINT64_MAX)(rng);
    row.listData = randomText(rng, 1);
    row.mapData.push_back(row.listData);
    for (int k = count(rng); k > 0; --k) row.mapData.push_back(randomText(rng, 1));
    d.rowData.push_back(row);
  }
  return d;
}
}  // namespace

TEST(ReportListData, AsStringAndParseRoundTrip) {
  std::mt19937 rng(20240531);
  for (int i = 0; i < 300; ++i) {
    const TFunctionListData d = randomListData(rng);
    TFunctionListData back;
    back.parse(d.asString());
    ASSERT_EQ(back, d) << d.asString();
  }
}

TEST(ReportListData, ExactTextOfSmallRecords) {
  TFunctionListData empty;
  empty.listfunction = "$列表(ac_code,code)";
  EXPECT_EQ(empty.asString(), "$列表(ac_code,code)_F5_0_F6_0_F5__F5__F5__F5_");
  TFunctionListData back;
  back.parse(empty.asString());
  EXPECT_EQ(back, empty);

  TFunctionListData d;
  d.listCol = 2;
  d.listRow = 7;
  d.colIndex = {2, 4};
  d.withoutmapFuntion = {"$工作年度()", "$借方发生额(1001)"};
  d.withoutmapResult = {"2024", "700"};
  d.rowData = {{1, 18446744073709551615ULL, "1001", {"1001", "700"}}, {3, 0, "", {}}};
  // An empty listfunction leaves the text starting with _F5_. The empty second row still writes
  // its three _F7_ separators, because a row is read by its four fields.
  EXPECT_EQ(d.asString(),
            "_F5_2_F6_7_F5_2_F6_4_F5_$工作年度()_F6_$借方发生额(1001)_F5_2024_F6_700_F5_"
            "1_F7_18446744073709551615_F7_1001_F7_1001_F8_700_F6_3_F7_0_F7__F7_");
}

TEST(ReportListData, ParseRejectsAndDegrades) {
  const std::string six = "a_F5_1_F6_2_F5_3_F5_f_F5_r_F5_1_F7_2_F7_x_F7_x";
  TFunctionListData d;
  d.parse(six);
  EXPECT_EQ(d.listfunction, "a");
  ASSERT_EQ(d.rowData.size(), 1u);

  // The texts have five sections, seven sections and none. A valid record is parsed first each
  // time, to show that a rejected text clears the old content instead of keeping it.
  for (const std::string bad : {"a_F5_1_F5_3_F5_f_F5_r", "a_F5_1_F6_2_F5_3_F5_f_F5_r_F5_x_F5_y", ""}) {
    d.parse(six);
    d.parse(bad);
    EXPECT_EQ(d, TFunctionListData{}) << bad;
  }

  // A row of three pieces stays a default row; the rows around it are read.
  d.parse("a_F5_x_F6_y_F5_z_F5__F5__F5_5_F7_9_F7_p_F7_p_F8_q_F6_6_F7_7_F7_q_F6_8_F7_abc_F7_r_F7_r_F6_");
  // Text that is no number reads as 0 and keeps its place: "z" gives one column 0, and the sn
  // "abc" below gives 0 while its row keeps id 8.
  EXPECT_EQ(d.listCol, 0);
  EXPECT_EQ(d.listRow, 0);
  EXPECT_EQ(d.colIndex, std::vector<int32_t>{0});
  ASSERT_EQ(d.rowData.size(), 4u);
  EXPECT_EQ(d.rowData[0], (TFunctionListRow{5, 9, "p", {"p", "q"}}));
  EXPECT_EQ(d.rowData[1], TFunctionListRow{});
  EXPECT_EQ(d.rowData[2], (TFunctionListRow{8, 0, "r", {"r"}}));
  // The closing _F6_ opens one more, empty piece, which counts as a fourth row.
  EXPECT_EQ(d.rowData[3], TFunctionListRow{});
}

// Full-width brackets, commas and bars become ASCII, and leading spaces go. A call that is never
// closed keeps its text.
TEST(ReportListData, NormalizeListFunction) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$借方发生额（1001，1）｜x", "$借方发生额(1001,1)|x"},
      {"  $借方", "$借方"},
      {"$借方发生额（1001", "$借方发生额（1001"},
      {"$借方发生额(1001，1)", "$借方发生额(1001,1)"},
      {"$a（（1））", "$a(（1）)"},             // only the call's own pair
      {"$a（1）+$b（2）", "$a(1)+$b(2)"},
      {"$_a（1）", "$_a（1）"},                 // "_" is no list name character
      {"$a_b（1）", "$a_b（1）"},
      {"$（1）", "$（1）"},
      {"$", "$"},
      {"x$", "x$"},
      {"$$a（1）", "$$a（1）"},                 // the walk resumes after the second "$"
      {"$😀a（1）", "$😀a（1）"},
  };
  for (auto [in, out] : cases) {
    // The function edits its argument in place and also returns the text, so it gets a copy and
    // both are compared.
    std::string text = in;
    EXPECT_EQ(NormalizeListFunction(text), out) << in;
    EXPECT_EQ(text, out) << in;
  }
}

TEST(ReportTree, ResetClearsSettingsAndRows) {
  TReportTreeInfo info;
  info.active = true;
  info.treeCol = 3;
  info.startRow = 2;
  info.leftIcoWidth = 16;
  info.shrinkExpandIcon = true;
  info.rowHeight = 24;
  info.rows = {{1, 2, true}, {2, 0, false}};
  info.reset();
  EXPECT_FALSE(info.active);
  // The four start values are all positive, so any one left uncleared would keep the sum above 0.
  EXPECT_EQ(info.treeCol + info.startRow + info.leftIcoWidth + info.rowHeight, 0);
  EXPECT_FALSE(info.shrinkExpandIcon);
  EXPECT_TRUE(info.rows.empty());
}
