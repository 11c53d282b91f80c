/*
 * Checks the table of report functions and the lookups built on it. The first tests cover the
 * entries and how a call text is reduced to a name and its id; the others cover the characters
 * allowed in a call and the meaning of period ids. Both character and period checks include the
 * values just outside the valid ranges.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "report/formula/report_functions.h"

TEST(ReportFunctionTable, HoldsTheThirtyEightFunctionsAndNoExplanation) {
  const auto& table = ReportFunctionTable();
  EXPECT_EQ(table.size(), 38u);
  EXPECT_EQ(table.count("ac_code支持code"), 0u);
  // Together with the table size of 38, a set of 38 ids shows that no two functions share an id.
  std::set<int32_t> ids;
  for (const auto& [name, entry] : table) {
    EXPECT_EQ(name, entry.functionName);
    EXPECT_NE(entry.FunID, 0);
    ids.insert(entry.FunID);
  }
  EXPECT_EQ(ids.size(), 38u);
  EXPECT_EQ(ids.count(2020), 0u);
  // Tips may hold "/" after the second one, and end at the first ";".
  EXPECT_EQ(table.at("期间字样").functionTips, "作用：按当前报表期间返回本月/本期/本年");
  EXPECT_EQ(table.at("列表合计").functionTips, "$列表合计():对列表扩展行的本列求合计,前端渲染时计算");
  EXPECT_EQ(table.at("累计借方发生额").functionTips, "");
  EXPECT_EQ(table.at("本期末级科目余额取借方").FunID, 2027);
}

TEST(ReportFunctionTable, GetFunctionIdOfCallTexts) {
  // The name runs from behind the prefix to the opening parenthesis, and blanks around it are
  // ignored, so "＄ 借方发生额 (" is still found. The prefix and the parenthesis are both optional. An
  // empty or unknown name gives -1.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"$借方发生额(1001)", 2011},
      {"&借方发生额（1001）", 2011},
      {"借方发生额", 2011},
      {"＄ 借方发生额 (", 2011},
      {"＆贷方发生额(1001,1-3)", 2012},
      {" $借方发生额(1001)", -1},     // the blank is dropped as no prefix
      {"$$借方发生额(1001)", -1},     // only one prefix is dropped
      {"$借方发生额（x(", -1},         // the ASCII "(" wins although "（" comes first
      {"$列表合计()", 204},
      {"$树列表取数(code)", 205},
      {"$凭证对方分录合计()", 101},
      {"$年初末级科目余额取贷方(1001)", 2032},
      {"$", -1},
      {"＄", -1},
      {"", -1},
      {"$不存在(1)", -1},
      {"$(1001)", -1},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(GetFunctionId(text), id) << text;
}

TEST(ReportFunctionTable, PrefixAndNameCharacters) {
  for (char32_t c : {U'$', U'&', U'\uFF04', U'\uFF06'}) EXPECT_TRUE(IsFunctionPrefix(c));
  for (char32_t c : {U'#', U'@', U'￥', U'\uFF05'}) EXPECT_FALSE(IsFunctionPrefix(c));
  // U+4E00 and U+9FA5 are the two ends of the accepted Chinese range and still belong to it; the
  // next line tests their outer neighbours.
  for (char32_t c : {U'A', U'z', U'0', U'9', U'_', U'\u4E00', U'\u9FA5', U'借'}) EXPECT_TRUE(IsFunctionNameChar(c));
  for (char32_t c : {U'(', U' ', U'-', U'\u9FA6', U'\u4DFF', U'\uFF08', U'\U00020000'}) EXPECT_FALSE(IsFunctionNameChar(c));
}

TEST(ReportFunctionTable, PeriodIds) {
  // id -> first, last, period word, report kind word; every other id is invalid.
  std::map<int, std::tuple<int, int, std::string, std::string>> valid = {
      {21, {1, 3, "本期", "季报"}},  {22, {4, 6, "本期", "季报"}},   {23, {7, 9, "本期", "季报"}},
      {24, {10, 12, "本期", "季报"}}, {31, {1, 6, "本期", "半年报"}}, {32, {1, 12, "本年", "年报"}},
  };
  // Ids 1 to 12 are single months, each being its own first and last month.
  for (int month = 1; month <= 12; ++month) valid[month] = {month, month, "本月", "月报"};
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int id = 0; id <= 255; ++id) {
    const auto it = valid.find(id);
    // An id that is not in the map must give months 0 and 0 and two empty texts.
    const auto [first, last, thisText, kindText] =
        it == valid.end() ? std::make_tuple(0, 0, std::string(), std::string()) : it->second;
    EXPECT_EQ(ReportPeriodFirstMonth(uint8_t(id)), first) << id;
    EXPECT_EQ(ReportPeriodLastMonth(uint8_t(id)), last) << id;
    EXPECT_EQ(ReportPeriodThisText(uint8_t(id)), thisText) << id;
    EXPECT_EQ(ReportPeriodKindText(uint8_t(id)), kindText) << id;
  }
}
