// Opening, year-carry and period-close vouchers found among parsed vouchers, and the check
// that every line books on a leaf.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "runtime/datetime.h"
#include "support/log_capture.h"

namespace {

// Filled by position in the tables below, so the order of the fields matters.
struct TLine {
  const char* memo;
  const char* code;
  double debit, credit;
};

class ImportSpecialVouchers : public ::testing::Test {
 public:
  void SetUp() override { p.SetAccountTemplateJson(SmallChartJson()); }
  // Adds a voucher with its lines; account ids come from the codes.
  int32_t Add(uint16_t year, uint8_t month, uint8_t day, std::vector<TLine> lines, const char* sheet = "凭证") {
    TExcelACVoucher v;
    // V turns an id back into a store position as id - 1, so ids must start at 1, and the counter
    // has to be reset whenever the vouchers are cleared.
    v.Id = p.FBook.NextVoucherId++;
    v.SheetName = sheet;
    // Rows follow from the id: voucher 2 begins at row 20 and its lines take rows 21, 22 and so
    // on. Expected messages and rows rely on this.
    v.RowBegin = 10 * v.Id;
    v.RowEnd = v.RowBegin + int32_t(lines.size());
    v.Year = year;
    v.Month = month;
    v.DocDate = day ? EncodeDateTime(year, month, day) : 0;
    // Taken before any line is added, so it is the position of this voucher's first entry in the
    // shared entry store.
    v.EntryFrom = p.FBook.Entries.Count();
    v.EntryCount = int32_t(lines.size());
    int32_t row = v.RowBegin;
    for (const TLine& l : lines) {
      TExcelACEntry e;
      e.Id = p.FBook.NextEntryId++;
      e.VoucherId = v.Id;
      e.SrcRow = ++row;
      e.Memo = l.memo;
      e.AccountCode = l.code;
      int32_t i;
      TExcelACAccount a;
      // A code missing from the chart leaves the entry with its default account id and name, still
      // carrying the code.
      if (p.FindAccountIndexByCode(l.code, i) && p.FBook.Accounts.TryGetItem(i, a)) e.AccountId = a.Id, e.AccountName = a.Name;
      e.Debit = l.debit;
      e.Credit = l.credit;
      p.FBook.Entries.Add(e);
    }
    p.FBook.Vouchers.Add(v);
    return v.Id;
  }
  TExcelACVoucher V(int32_t id) { return p.FBook.Vouchers.GetItem(id - 1); }
  // Category numbers in the order they were filed, joined by commas, so "44,43" checks the order
  // as well. No errors give an empty string.
  std::string Categories() {
    std::string s;
    TExcelACParseError e;
    for (int32_t i = 0; i < p.FBook.Errors.Count(); ++i)
      if (p.FBook.Errors.TryGetItem(i, e)) s += (s.empty() ? "" : ",") + std::to_string(e.Category);
    return s;
  }
  TExcelACParser p;
};

TEST(ImportSpecialWords, SummaryAndSheetTexts) {
  using P = TExcelACParser;
  // The classes overlap: 上年结转 counts both as an opening and as a prior-year carry. Blanks around a
  // memo do not hinder a match, and an empty memo belongs to no class.
  struct {
    const char* text;
    bool opening, priorCarry, nextCarry, close;
  } cases[] = {
      {"上年结转", true, true, false, false},
      {" 期初余额 ", true, false, false, false},
      {"结转下年", false, false, true, false},
      {"下年结转", false, false, true, false},
      {"结转本期损益", false, false, false, true},
      {"结转本年利润", false, false, false, true},
      {"月末结转", false, false, false, true},
      {"结转销售收入", false, false, false, true},
      {"结转费用至下年", false, false, false, false},  // 下年 keeps it from closing
      {"上年余额", true, true, false, false},
      {"支付货款", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(P::IsOpeningMemo(c.text), c.opening);
    EXPECT_EQ(P::IsPriorYearCarryMemo(c.text), c.priorCarry);
    EXPECT_EQ(P::IsNextYearCarryMemo(c.text), c.nextCarry);
    EXPECT_EQ(P::IsPeriodCloseMemo(c.text), c.close);
  }
  // 期初 alone is not enough for a sheet name; it needs 余额 or 数 with it. In the same way 年度结转 needs
  // the next year named.
  EXPECT_TRUE(P::SheetNameLooksOpening("2024期初余额"));
  EXPECT_TRUE(P::SheetNameLooksOpening("期初科目余额"));
  EXPECT_TRUE(P::SheetNameLooksOpening("期初数"));
  EXPECT_FALSE(P::SheetNameLooksOpening("期初"));
  EXPECT_TRUE(P::SheetNameLooksYearCarry("年度结转到下年"));
  EXPECT_FALSE(P::SheetNameLooksYearCarry("年度结转"));
}

TEST_F(ImportSpecialVouchers, OpeningVoucherBecomesOpeningBalances) {
  // The two lines on 1001 must merge into one balance, 100 + 50 = 150, which meets the 150 credit
  // on 3001. Three lines thus leave two balances.
  const int32_t first = Add(2023, 1, 1,
                            {{"上年结转", "1001", 100, 0}, {"上年结转", "1001", 50, 0}, {"上年结转", "3001", 0, 150}});
  Add(2023, 1, 5, {{"提现", "1001", 10, 0}, {"提现", "1002", 0, 10}});
  TLogCapture log;
  p.DetectAndBuildOpeningBalances();
  EXPECT_TRUE(p.FBook.HasOpeningBalance);
  EXPECT_EQ(p.FBook.OpeningVoucherId, first);
  EXPECT_TRUE(V(first).IsOpening);
  ASSERT_EQ(p.FBook.OpeningBalances.Count(), 2);
  const TExcelACOpeningBalance cash = p.FBook.OpeningBalances.GetItem(0);
  EXPECT_EQ(cash.AccountCode + cash.AccountName + cash.Memo, "1001库存现金上年结转");
  EXPECT_DOUBLE_EQ(cash.Balance, 150);
  EXPECT_TRUE(p.FBook.OpeningBalanced);
  EXPECT_EQ(Categories(), "43");
  EXPECT_TRUE(log.has("[ExcelAC.Opening] DONE openingId=1 year=2023 month=1 rows=2 balanced=True debit=150.00 "
                      "credit=150.00 cand=1"));
}

TEST_F(ImportSpecialVouchers, OpeningChoiceAndBalance) {
  // Ids count in the order of the Add calls: in the first case the January voucher is added last,
  // has id 3 and still wins over March. An openingId of 0 means none was found, and the balanced
  // flag then stays true.
  struct {
    const char* what;
    std::function<void(ImportSpecialVouchers&)> build;
    int32_t openingId;
    bool balanced;
    const char* categories;
  } cases[] = {
      {"equal hits prefer the lower month",
       [](ImportSpecialVouchers& t) {
         t.Add(2023, 2, 3, {{"付款", "1001", 5, 0}, {"付款", "1002", 0, 5}});
         t.Add(2023, 3, 1, {{"期初余额", "1001", 1, 0}, {"期初余额", "3001", 0, 1}});
         t.Add(2023, 1, 1, {{"期初余额", "1001", 2, 0}, {"期初余额", "3001", 0, 2}});
       },
       3, true, "43"},
      {"a later year files 45 and makes nothing",
       [](ImportSpecialVouchers& t) {
         t.Add(2023, 5, 3, {{"付款", "1001", 5, 0}, {"付款", "1002", 0, 5}});
         // With a 2023 voucher in the book, an opening memo in 2024 comes too late, so 45 is filed
         // instead of 43.
         t.Add(2024, 1, 1, {{"期初余额", "1001", 1, 0}, {"期初余额", "3001", 0, 1}});
       },
       0, true, "45"},
      {"100.004 against 100.00 is balanced",
       [](ImportSpecialVouchers& t) { t.Add(2023, 1, 1, {{"上年结转", "1001", 100.004, 0}, {"上年结转", "3001", 0, 100}}); },
       1, true, "43"},
      {"99.99 is not",
       [](ImportSpecialVouchers& t) { t.Add(2023, 1, 1, {{"上年结转", "1001", 100, 0}, {"上年结转", "3001", 0, 99.99}}); },
       1, false, "44,43"},
      {"结转下年 is no opening",
       [](ImportSpecialVouchers& t) { t.Add(2023, 12, 31, {{"结转下年", "1001", 1, 0}, {"结转下年", "3001", 0, 1}}); },
       0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p.FBook.ClearParseResults();
    p.FBook.NextVoucherId = 1;
    c.build(*this);
    p.DetectAndBuildOpeningBalances();
    EXPECT_EQ(p.FBook.OpeningVoucherId, c.openingId);
    EXPECT_EQ(p.FBook.HasOpeningBalance, c.openingId > 0);
    EXPECT_EQ(p.FBook.OpeningBalanced, c.balanced);
    EXPECT_EQ(Categories(), c.categories);
  }
  // The 99.99 case once more, for its text. The imbalance is filed before the 43, so it is error
  // 0, and R10 is the first row of voucher 1.
  p.FBook.ClearParseResults();
  p.FBook.NextVoucherId = 1;
  Add(2023, 1, 1, {{"上年结转", "1001", 100, 0}, {"上年结转", "3001", 0, 99.99}});
  p.DetectAndBuildOpeningBalances();
  EXPECT_EQ(p.FBook.Errors.GetItem(0).Message, "期初余额借贷方不平衡：借方=100.00 贷方=99.99 (凭证 R10)");
}

TEST_F(ImportSpecialVouchers, CarryAndClosingVouchers) {
  // For 结转损益 the day decides: the 25th of January is late enough, the 24th is not. The memo 月末结转
  // closes on the 24th too, while a line on 1001 prevents closing even on the 31st.
  struct {
    const char* what;
    uint8_t month, day;
    std::vector<TLine> lines;
    bool carry, close;
  } cases[] = {
      {"carry", 12, 31, {{"结转下年", "1001", 1, 0}, {"结转下年", "3001", 0, 1}}, true, false},
      {"closing on the 25th of a 31-day month", 1, 25, {{"结转损益", "3103", 9, 0}, {"", "5001", 0, 9}}, false, true},
      {"not on the 24th", 1, 24, {{"结转损益", "3103", 9, 0}, {"", "5001", 0, 9}}, false, false},
      {"the 24th with 月末结转", 1, 24, {{"月末结转", "3103", 9, 0}, {"", "5001", 0, 9}}, false, true},
      {"a cash line is no closing", 1, 31, {{"结转损益", "3103", 9, 0}, {"", "1001", 0, 9}}, false, false},
      {"business", 1, 31, {{"付款", "5602", 9, 0}, {"付款", "1001", 0, 9}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p.FBook.ClearParseResults();
    p.FBook.NextVoucherId = 1;
    Add(2023, c.month, c.day, c.lines);
    p.DetectAndSkipYearCarryVouchers();
    p.DetectAndSkipPeriodCloseVouchers();
    EXPECT_EQ(V(1).IsYearCarry, c.carry);
    EXPECT_EQ(V(1).IsPeriodClose, c.close);
    EXPECT_EQ(Categories(), c.carry ? "46" : c.close ? "47" : "");
  }
  EXPECT_EQ(p.FPnLCodeHeads + p.FEquityCodeHeads, "453");  // 生产成本 counts
  // A chart whose single code starts with 9 offers no head of either kind, so the defaults 5 and 3
  // appear.
  TExcelACParser bare;
  bare.SetAccountTemplateJson(R"({"accounts":[{"id":1,"code":"9001","title":"甲"}]})");
  EXPECT_EQ(bare.FPnLCodeHeads + bare.FEquityCodeHeads, "53");
}

TEST_F(ImportSpecialVouchers, LinesOnAccountsWithChildren) {
  const int32_t opening = Add(2023, 1, 1, {{"上年结转", "5602", 5, 0}, {"上年结转", "3001", 0, 5}});
  const int32_t v = Add(2023, 1, 5, {{"报销", "5602", 5, 0}, {"报销", "5602", 1, 0}, {"报销", "1001", 0, 6}});
  Add(2023, 1, 6, {{"报销", "5602", 5, 0}, {"报销", "1001", 0, 5}});
  p.DetectAndBuildOpeningBalances();
  ASSERT_EQ(p.FBook.OpeningVoucherId, opening);
  // Drops the 43 filed by the detection, so that just the leaf check's errors remain. The opening
  // must be detected first, because its lines are then covered by the single 45 and not filed as
  // 17.
  p.FBook.ClearErrors();
  p.CheckLeafAccounts();
  // One 45 for the opening data in all; 17 per voucher, row and code.
  EXPECT_EQ(Categories(), "45,17,17,17");
  EXPECT_EQ(p.FBook.Errors.GetItem(1).Message, "分录使用的会计科目不是末级科目：code=5602 name=管理费用");
  // Error 0 is the 45, so error 1 belongs to the first 5602 line of voucher 2: row 20 + 1 = 21.
  EXPECT_EQ(p.FBook.Errors.GetItem(1).Ref.Row, V(v).RowBegin + 1);
  EXPECT_TRUE(p.HasChildAccount(34));
  EXPECT_FALSE(p.HasChildAccount(35));
  EXPECT_EQ(p.UnmatchedCount(), 1);  // the account waits on the account-map screen
}

}  // namespace
