// Voucher number analysis: number texts, type words, the period decision and renumbering.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "import/document_code_processor.h"

namespace {

using P = TDocumentCodeProcessor;

// Builds the raw list with IDs counted from 1. A braced list is evaluated left to right, so the
// fourth value already sees the raised id: the first row gets ID 1 and 3 as its last field, the
// second 2 and 4.
std::vector<TRawVoucherInfo> Raw(const std::vector<std::pair<std::string, std::string>>& ACodesAndDates) {
  std::vector<TRawVoucherInfo> out;
  int32_t id = 1;
  for (const auto& [code, date] : ACodesAndDates) out.push_back({id++, code, date, id + 1});
  return out;
}

// Joins the codes in result order, so one text comparison checks their values, their number and
// their order.
std::string Codes(const TProcessingResult& R) {
  std::string s;
  for (const std::string& c : R.FormattedCodes) s += (s.empty() ? "" : ",") + c;
  return s;
}

// The separator right after the type word decides how the digits are read. 记5-2 gives main 5 and
// sub 2, but in 记-5-2 the digits run together to 52, and 记 3 1/2 likewise becomes 31 with total 2.
// Zero, a number too large for 32 bits, and a text without digits are refused.
TEST(DocumentCode, NumberParts) {
  const struct {
    const char* code;
    bool ok;
    int32_t main, sub, total;
    const char* canonical;
  } cases[] = {
      {"记-12", true, 12, 0, 0, "记-12"},
      {"记5-2", true, 5, 2, 0, "记-5-2"},
      {"记3 1/2", true, 3, 1, 2, "记-3-1 (1/2)"},
      {"记-5-2", true, 52, 0, 0, "记-52"},
      {"记 3 1/2", true, 31, 0, 2, "记-31"},
      {"  收7  ", true, 7, 0, 0, "收-7"},
      {"记4 1之3", true, 4, 1, 3, "记-4-1 (1/3)"},
      {"记-0", false, 0, 0, 0, ""},
      {"记-99999999999", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
      {"记", false, 0, 0, 0, ""},
  };
  // The outputs start at -1, a value no accepted case expects, so one that ParseCode leaves
  // unwritten shows up. After a refusal they are not looked at.
  for (const auto& c : cases) {
    int32_t main = -1, sub = -1, total = -1;
    EXPECT_EQ(P::ParseCode(c.code, main, sub, total), c.ok) << c.code;
    if (!c.ok) continue;
    EXPECT_EQ(main, c.main) << c.code;
    EXPECT_EQ(sub, c.sub) << c.code;
    EXPECT_EQ(total, c.total) << c.code;
    // ParseCode does not return the type word, so the canonical text is put together from
    // ExtractHeader and the three parsed numbers.
    EXPECT_EQ(P::FormatCode(P::ExtractHeader(c.code), main, sub, total), c.canonical) << c.code;
  }
}

// Letters are raised to capitals, 现收 and 银付 shrink to the word that decides the type, and a code
// without a type word falls back to 记. Unlisted letters such as AB keep their header but get the
// default name.
TEST(DocumentCode, TypeWordsAndNames) {
  const struct {
    const char* code;
    const char* header;
    const char* name;
  } cases[] = {
      {"收款12", "收", "收款凭证"}, {"jv-3", "JV", "记账凭证"}, {"AB-1", "AB", "记账凭证"},
      {"现收-2", "收", "收款凭证"}, {"银付3", "付", "付款凭证"}, {"12", "记", "记账凭证"},
      {"tv_8", "TV", "转账凭证"},  {"-5", "记", "记账凭证"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(P::ExtractHeader(c.code), c.header) << c.code;
    // One voucher per call, so types[0] can only come from the code under test.
    const std::vector<TDocType> types = P::AnalyzeTypesOnly({{1, c.code, "", 0}});
    ASSERT_EQ(types.size(), 1u) << c.code;
    EXPECT_EQ(types[0].Name, c.name) << c.code;
    EXPECT_EQ(types[0].SampleCode, c.code);
  }
  EXPECT_EQ(P::MapHeader("  "), "记");
}

TEST(DocumentCode, MonthlyNumbersStay) {
  // January runs 1 to 4 and February starts again at 1. Each month is numbered on its own, so 记-1
  // and 记-2 may appear twice in the result and no entry is changed.
  const TProcessingResult r = P::ProcessAll(Raw({{"记-1", "2024-01-03"}, {"记-2", "2024-01-09"},
                                                 {"记-3", "2024-01-15"}, {"记-4", "2024-01-20"},
                                                 {"记-1", "2024-02-02"}, {"记-2", "2024-02-05"}}));
  EXPECT_EQ(r.NumberingPeriod, npMonthly);
  EXPECT_EQ(r.PeriodAnalysis, "按月编号（每月从1开始重新编号）");
  EXPECT_EQ(Codes(r), "记-1,记-2,记-3,记-4,记-1,记-2");
  for (const TProcessedVoucherInfo& e : r.ProcessedInfos) EXPECT_FALSE(e.WasAdjusted) << e.OriginalCode;
  ASSERT_EQ(r.DocTypes.size(), 1u);
  EXPECT_EQ(r.DocTypes[0].NumberingPeriod, npMonthly);
  EXPECT_EQ(r.getPzzID("记"), 0);
}

TEST(DocumentCode, YearlyNumbersCloseTheirGaps) {
  // The numbers 3, 7 and 9 never restart, so the year is one run and they become 1, 2 and 3 in
  // that order.
  const TProcessingResult r =
      P::ProcessAll(Raw({{"记-3", "2024-03-01"}, {"记-7", "2024-03-02"}, {"记-9", "2024-03-03"}}));
  EXPECT_EQ(r.NumberingPeriod, npYearly);
  EXPECT_EQ(r.PeriodAnalysis, "按年编号（全年连续编号）");
  EXPECT_EQ(Codes(r), "记-1,记-2,记-3");
  ASSERT_EQ(r.ProcessedInfos.size(), 3u);
  EXPECT_TRUE(r.ProcessedInfos[0].WasAdjusted);
  EXPECT_EQ(r.ProcessedInfos[0].AdjustmentNote, "原记-3调整为记-1");
  EXPECT_EQ(r.ProcessedInfos[0].FormattedDate, "2024-03-01");
  EXPECT_EQ(r.ProcessedInfos[0].VoucherDate, EncodeDateTime(2024, 3, 1));
  // Two entries are yearly whatever their numbers.
  EXPECT_EQ(P::AnalyzePeriodOnly(Raw({{"记-1", "2024-01-01"}, {"记-1", "2024-02-01"}})), npYearly);
  EXPECT_EQ(P::AnalyzePeriodOnly(Raw({{"记-1", ""}, {"记-1", ""}, {"记-2", ""}})), npUnknown);
}

TEST(DocumentCode, UnreadableCodesAndDates) {
  const TProcessingResult r =
      P::ProcessAll(Raw({{"记-2", "2024-01-02"}, {"", "2024-01-02"}, {"记-1", "2150-01-01"}, {"   ", ""}}));
  // Rows two and four have no readable code and are dropped. The kept entries retain the IDs 1 and
  // 3, so an ID must not be used as an index into the result. A bad date alone drops nothing.
  ASSERT_EQ(r.ProcessedInfos.size(), 2u);
  EXPECT_EQ(r.ProcessedInfos[0].ID, 1);
  EXPECT_EQ(r.ProcessedInfos[1].ID, 3);
  // The date reader takes years up to 2100 only; the later date takes no part in dating.
  EXPECT_FALSE(r.ProcessedInfos[1].HasValidDate);
  EXPECT_EQ(r.ProcessedInfos[1].VoucherDate, 0);
  EXPECT_EQ(r.ProcessedInfos[1].FormattedDate, "");
  int y = 0, m = 0, d = 0;
  EXPECT_FALSE(P::SplitDate("2150-01-01", y, m, d));
  // 2023 is no leap year, so 29 February is refused here and accepted for 2024 below.
  EXPECT_FALSE(P::SplitDate("2023-02-29", y, m, d));
  EXPECT_TRUE(P::SplitDate("2024-02-29", y, m, d));
}

// Entries sharing a main number with sub numbers share one new main number.
TEST(DocumentCode, SubNumberedRuns) {
  const std::vector<TProcessedVoucherInfo> out = P::FormatCodesOnly(
      Raw({{"记5-2", "2024-01-01"}, {"记6", "2024-01-01"}, {"记5-1", "2024-01-01"}, {"记8-4", "2024-01-01"},
           {"记2", "2024-01-01"}}),
      npYearly);
  // The main numbers 2, 5, 6 and 8 become 1, 2, 3 and 4. Both entries of 5 move to 2 and keep subs
  // 1 and 2, while the lone 8-4 becomes 4-1 because subs are closed up too. The output stays in
  // input order.
  std::vector<std::string> codes;
  for (const TProcessedVoucherInfo& e : out) codes.push_back(e.ProcessedCode);
  EXPECT_EQ(codes, (std::vector<std::string>{"记-2-2", "记-3", "记-2-1", "记-4-1", "记-1"}));
  EXPECT_EQ(out[0].AdjustmentNote, "原记5-2调整为记-2-2");
  EXPECT_FALSE(out[3].AdjustmentNote.empty());
}

// Dated and undated entries in one group (the header key) still sort by a strict order.
TEST(DocumentCode, MixedDatedAndUndatedGroup) {
  std::vector<std::pair<std::string, std::string>> rows;
  // The numbers fall from 60 to 1 while every third row has no date, which leaves 20 undated rows.
  // Row 1, for example, is 记-59 on 2024-02-01.
  for (int i = 0; i < 60; ++i)
    rows.push_back({"记-" + std::to_string(60 - i), i % 3 == 0 ? "" : "2024-0" + std::to_string(1 + i % 9) + "-01"});
  // Under no period the type word alone is the group.
  const std::vector<TProcessedVoucherInfo> out = P::GenerateContinuousNumbers(P::AnalyzeCodes(Raw(rows)), npUnknown);
  ASSERT_EQ(out.size(), 60u);
  std::set<int32_t> mains;
  for (const TProcessedVoucherInfo& e : out) {
    mains.insert(e.MainNumber);
    // Undated entries sort first (by the empty text), so they take 1 to 20.
    if (!e.HasValidDate) EXPECT_LE(e.MainNumber, 20) << e.OriginalCode;
  }
  // Sixty different numbers with 60 as the largest mean that, counting from 1, none is skipped or
  // given twice.
  EXPECT_EQ(mains.size(), 60u);
  EXPECT_EQ(*mains.rbegin(), 60);
}

TEST(DocumentCode, RepeatedIdRaises) {
  std::vector<TRawVoucherInfo> raw = Raw({{"记-1", ""}, {"记-2", ""}, {"记-3", ""}});
  // The third row takes the ID of the second. The exception text has to contain that ID, and
  // FormatCodesOnly must refuse the same list.
  raw[2].ID = 2;
  try {
    P::ProcessAll(raw);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find('2'), std::string::npos);
  }
  EXPECT_THROW(P::FormatCodesOnly(raw, npYearly), std::runtime_error);
}

}  // namespace
