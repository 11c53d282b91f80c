/*
 * Checks how a carry-forward voucher gets its amounts and how those amounts are handed on. Each
 * balance case builds a fresh document, lets ReportCarryBalance compute the lines through a
 * table-driven evaluator, and compares the verdict, the reason text, the money of each line and
 * the document total. When the two sides differ, the first line with code 3103 takes the
 * difference instead of its own value. ReportCarryEmitLines is tested apart, on money set by hand,
 * so it does not depend on the balancing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "report/formula/carry_balance.h"

namespace {
// Lines start with non-zero money, so a case can tell an untouched line (still 777) from one that
// was computed as 0.
TReportCarryFenLu line(int32_t id, const std::string& code, uint8_t fx, const std::string& fun) {
  TReportCarryFenLu l;
  l.ac_code_id = id;
  l.ac_code = code;
  l.fx = fx;
  l.fun = fun;
  l.money = 777;  // left from an earlier run
  l.accounded = true;
  return l;
}

// Formulas are looked up in a table; unknown ones are "abc".
TReportEvalFunc evaluator(std::map<std::string, std::string> values) {
  // The map is captured by value, so the returned function stays usable after the parameter is
  // gone.
  return [values](const std::string& f) {
    const auto it = values.find(f);
    return it == values.end() ? std::string("abc") : it->second;
  };
}
}  // namespace

TEST(ReportCarryBalance, Templates) {
  const std::string counter = "$凭证对方分录合计()";
  // The keys are single letters, so the counterpart function is not in this table and its amounts
  // cannot come from the evaluator.
  const auto eval = evaluator({{"A", "50000"}, {"B", "100"}, {"C", "50"}, {"D", "120"}, {"H", "12.5"},
                               {"I", "12.51"}, {"J", "13.5"}, {"K", "-12.5"}, {"Z", "0"}, {"E", "1E3"}, {"T", "12"},
                               {"M", "9223372036854775807"}});
  struct TCase {
    std::string name;
    std::string overMonth;
    uint8_t month;
    std::vector<TReportCarryFenLu> lines;
    bool ok;
    std::string reason;
    std::vector<int64_t> money;
    int64_t total;
  };
  // In "3103 balances" the debits are 100 + 50, so the credit line becomes 150 although D says
  // 120. With 3103 on the debit side the credit is 50 and the other debit 100, which leaves 50 -
  // 100 = -50. A counterpart line gets the other side less what its own side already holds: after
  // 100 * 0.25 = 25 the next one gets 75. 50000 * 0.25 / 12 is no whole number and so counts as 0.
  // Two INT64_MAX debits wrap to -2. A rejected month leaves the money at 777, while later
  // failures keep the computed amounts.
  const std::vector<TCase> cases = {
      {"month not allowed", "12", 3, {line(1, "6001", 1, "A"), line(2, "3103", 2, counter)}, false,
       "月份限制 month=3 allow=12", {777, 777}, 0},
      {"blanks are not trimmed", "3, 6", 6, {line(1, "6001", 1, "A"), line(2, "3103", 2, counter)}, false,
       "月份限制 month=6 allow=3, 6", {777, 777}, 0},
      {"listed month", "3, 6", 3, {line(1, "6001", 1, "A"), line(2, "3103", 2, counter)}, true, "", {50000, 50000},
       50000},
      {"counterpart of the other side", "", 12, {line(1, "6001", 1, "A"), line(2, "3103", 2, counter)}, true, "",
       {50000, 50000}, 50000},
      {"3103 balances", "1,2,3", 2,
       {line(1, "A", 1, "B"), line(2, "B", 1, "C"), line(3, "3103", 2, "D")}, true, "", {100, 50, 150}, 150},
      {"only the first 3103 balances", "", 5,
       {line(1, "A", 1, "B"), line(2, "3103", 2, "C"), line(3, "3103", 2, "Z")}, true, "", {100, 100, 0}, 100},
      {"3103 on the debit side may turn negative", "", 5,
       {line(1, "A", 2, "C"), line(2, "3103", 1, "B"), line(3, "B", 1, "B")}, true, "", {50, -50, 100}, 50},
      // the second counterpart line sees the first (unseen it would take 100 as well)
      {"a second counterpart line sees the first", "", 5,
       {line(1, "A", 1, "B"), line(2, "B", 2, counter), line(3, "C", 2, counter + "*2")}, true, "", {100, 100, 0},
       100},
      {"a counterpart line takes a share of the others", "", 5,
       {line(1, "B", 2, "(" + counter + ")*0.25"), line(2, "A", 1, "B"), line(3, "3103", 2, counter)}, true, "",
       {25, 100, 75}, 100},
      // A value counts only as a whole number, as the period close reads it.
      {"a fraction is 0", "", 5, {line(1, "A", 1, "H"), line(2, "3103", 2, "T")}, false,
       "缺借贷 jie=0 dai=1 N64J=0 N64D=12", {0, 12}, 0},
      {"fractions of either sign are 0", "", 5,
       {line(1, "A", 1, "I"), line(2, "B", 1, "J"), line(3, "C", 1, "K"), line(4, "D", 1, "B"),
        line(5, "3103", 2, counter)},
       true, "", {0, 0, 0, 100, 100}, 100},
      {"no number and an exponent are 0", "", 5,
       {line(1, "A", 1, "B"), line(2, "B", 1, "nonsense"), line(3, "C", 2, "E"), line(4, "3103", 1, "Z")}, false,
       "缺借贷 jie=1 dai=0 N64J=100 N64D=0", {100, 0, 0, 0}, 0},
      {"one side missing", "", 5, {line(1, "A", 1, "B"), line(2, "B", 1, "C"), line(3, "3103", 2, "Z")}, false,
       "缺借贷 jie=1 dai=0 N64J=150 N64D=0", {100, 50, 0}, 0},
      {"unbalanced without 3103", "", 5, {line(1, "A", 1, "B"), line(2, "B", 2, "C")}, false,
       "借贷不平 N64J=100 N64D=50", {100, 50}, 0},
      {"balanced on one line pair made zero", "", 5,
       {line(1, "A", 1, "B"), line(2, "3103", 1, "Z"), line(3, "B", 2, "B"), line(4, "C", 2, "Z")}, true, "",
       {100, 0, 100, 0}, 100},
      {"a balanced 3103 line is an ordinary line", "", 5,
       {line(1, "3103", 1, "B"), line(2, "B", 2, "B"), line(3, "C", 2, "Z")}, true, "", {100, 100, 0}, 100},
      {"a counterpart share with a fraction is 0", "", 5,
       {line(1, "6001", 1, "A"), line(2, "4103", 2, counter + "*0.25/12"), line(3, "3103", 2, counter)}, true, "",
       {50000, 0, 50000}, 50000},
      {"wrapping sums", "", 5,
       {line(1, "A", 1, "M"), line(2, "B", 1, "M"), line(3, "3103", 2, "B")}, true, "",
       {INT64_MAX, INT64_MAX, -2}, -2},
  };
  for (const auto& c : cases) {
    TReportCarryDocument doc;
    doc.name = c.name;
    doc.overMonth = c.overMonth;
    doc.FenLu = c.lines;
    // The stale text shows that a successful call empties the reason: those cases expect "".
    std::string reason = "stale";
    EXPECT_EQ(ReportCarryBalance(doc, c.month, 2, eval, reason), c.ok) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    std::vector<int64_t> money;
    for (const auto& l : doc.FenLu) money.push_back(l.money);
    EXPECT_EQ(money, c.money) << c.name;
    EXPECT_EQ(doc.totalMoney, c.total) << c.name;
  }
}

TEST(ReportCarryBalance, NoEvaluator) {
  TReportCarryDocument doc;
  doc.FenLu = {line(1, "A", 1, "X")};
  std::string reason;
  // A null evaluator is refused before a line is written, so the money is still 777 afterwards.
  EXPECT_FALSE(ReportCarryBalance(doc, 5, 2, nullptr, reason));
  EXPECT_EQ(reason, "ParseFun is nil");
  EXPECT_EQ(doc.FenLu[0].money, 777);
}

TEST(ReportCarryBalance, EmitLinesOncePerNonZeroLine) {
  TReportCarryDocument doc;
  // The fx values 1, 0, 2 and 3 show how the side is chosen: 1 goes out as side 1, while 0 and 3
  // go out as side 2. The 3103 line has no money and must not be emitted; a negative amount keeps
  // its sign.
  doc.FenLu = {line(11, "6001", 1, ""), line(12, "5602", 0, ""), line(13, "3103", 2, ""), line(14, "x", 3, "")};
  doc.FenLu[0].money = 500;
  doc.FenLu[1].money = 200;
  doc.FenLu[2].money = 0;
  doc.FenLu[3].money = -300;
  std::vector<std::tuple<int, int32_t, int, int64_t>> calls;
  // Month and side are stored as int, so a failed comparison prints numbers and not characters.
  ReportCarryEmitLines(doc, 7, [&](uint8_t month, int32_t codeId, uint8_t side, int64_t amount) {
    calls.emplace_back(month, codeId, side, amount);
  });
  EXPECT_EQ(calls, (std::vector<std::tuple<int, int32_t, int, int64_t>>{
                       {7, 11, 1, 500}, {7, 12, 2, 200}, {7, 14, 2, -300}}));
  // A null callback must be accepted quietly. There is nothing to compare; calling an empty
  // std::function would throw and fail the test.
  ReportCarryEmitLines(doc, 7, nullptr);
}
