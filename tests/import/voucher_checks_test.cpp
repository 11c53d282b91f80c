// Closing vouchers (balance, date order, statistics) and the numbering check: per month or
// per year, duplicates and gaps, renumbering in date order.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "runtime/datetime.h"

namespace {

// Finishes a voucher with one line of each side; the numbers come from the number text.
class VoucherBook {
 public:
  int32_t Add(const std::string& ANumberText, int AYear, int AMonth, int ADay, double ADebit = 1, double ACredit = 1) {
    TExcelACVoucher v;
    // Taken from the book's own counter, so ids stay unique and rise in the order of the Add
    // calls.
    v.Id = p.FBook.NextVoucherId++;
    v.SheetName = "S";
    // Each voucher takes one row of its own, so a row number in a message tells which Add call it
    // belongs to: R2 is the second.
    v.RowBegin = v.RowEnd = ++row;
    v.NumberText = ANumberText;
    TExcelACParser::ParseVoucherWordNo(ANumberText, v.Word, v.Number);
    // Year 0 means no date: DocDate, Year and Month keep their defaults, and the voucher takes no
    // part in the numbering check.
    if (AYear > 0) {
      v.DocDate = EncodeDateTime(AYear, AMonth, ADay);
      v.Year = uint16_t(AYear);
      v.Month = uint8_t(AMonth);
    }
    // Read before the lines are added, so EntryFrom and EntryCount together cover exactly this
    // voucher's two lines.
    v.EntryFrom = p.FBook.Entries.Count();
    for (const auto& [d, c] : {std::pair{ADebit, 0.0}, std::pair{0.0, ACredit}}) {
      TExcelACEntry e;
      e.Debit = d;
      e.Credit = c;
      p.FBook.Entries.Add(e);
      ++v.EntryCount;
    }
    p.FBook.Vouchers.Add(v);
    // The voucher has to be in the book first, because FinishVoucher gets its index and its
    // results, such as the sums, are read back from there through At.
    p.FinishVoucher(v, p.FBook.Vouchers.Count() - 1);
    return p.FBook.Vouchers.Count() - 1;
  }
  TExcelACVoucher At(int32_t i) {
    TExcelACVoucher v;
    EXPECT_TRUE(p.FBook.Vouchers.TryGetItem(i, v));
    return v;
  }
  // "number text" of every voucher in book order.
  std::string Numbers() {
    std::string s;
    for (int32_t i = 0; i < p.FBook.Vouchers.Count(); ++i) s += (s.empty() ? "" : " ") + At(i).NumberText;
    return s;
  }
  TExcelACParser p;
  int32_t row = 0;
};

}  // namespace

// The messages speak of the numbers as read, while the numbers column shows the texts after
// renumbering, in book order and not in date order.
TEST(ImportVoucherChecks, DuplicatesGapsAndRenumbering) {
  const struct {
    const char* what;
    std::vector<std::tuple<const char*, int, int, int>> vouchers;  // number text, y, m, d
    const char* messages;
    const char* numbers;
    // Numbers that start again in a later month, or that lie in one month, mean numbering by
    // month. 1, 2 in January followed by 4 in February run on, so the year is one group and the
    // gap message names no month.
    TExcelACVoucherNoMode mode;
  } cases[] = {
      {"1, 2, 2, 5 in one month",
       {{"记-5", 2023, 1, 2}, {"记-2", 2023, 1, 9}, {"记-1", 2023, 1, 1}, {"记-2", 2023, 1, 5}},
       "40:凭证编号重复：字头记 年2023 月份1 号2;41:凭证编号断号：字头记 年2023 月份1 缺号3-4;",
       "记-2 记-4 记-1 记-3",
       avnByMonth},
      {"记-3 alone", {{"记-3", 2023, 2, 1}}, "41:凭证编号断号：字头记 年2023 月份2 缺号1-2;", "记-1", avnByMonth},
      {"a number 0 is renumbered but not checked", {{"记", 2023, 3, 2}, {"记-1", 2023, 3, 1}}, "", "记-2 记-1", avnByMonth},
      {"dateless vouchers keep their numbers", {{"记-7", 0, 0, 0}, {"记-9", 2023, 1, 1}},
       "41:凭证编号断号：字头记 年2023 月份1 缺号1-8;", "记-7 记-1", avnByMonth},
      {"numbers reused across months", {{"记-1", 2023, 1, 5}, {"记-1", 2023, 2, 5}, {"记-3", 2023, 2, 6}},
       "41:凭证编号断号：字头记 年2023 月份2 缺号2;", "记-1 记-1 记-2", avnByMonth},
      {"numbers run through the year", {{"记-1", 2023, 1, 5}, {"记-2", 2023, 1, 6}, {"记-4", 2023, 2, 1}},
       "41:凭证编号断号：字头记 年2023 缺号3;", "记-1 记-2 记-3", avnByYear},
      {"words apart", {{"收-2", 2023, 1, 5}, {"付-1", 2023, 1, 6}, {"收-1", 2023, 1, 7}}, "", "收-1 付-1 收-2",
       avnByMonth},
      {"all digits of a dated number text", {{"2023-01-记-005", 2023, 1, 5}}, "41:凭证编号断号：字头记 年2023 月份1 缺号1-202301004;",
       "记-1", avnByMonth},
  };
  for (const auto& c : cases) {
    // A fresh book for each case, so that no messages, word counters or numbering mode carry over.
    VoucherBook b;
    for (const auto& [text, y, m, d] : c.vouchers) b.Add(text, y, m, d);
    // In the first case the days 2, 9, 1, 5 put the vouchers in the order third, first, fourth,
    // second, so the book reads 2, 4, 1, 3 afterwards.
    b.p.CheckAndRenumberVouchers();
    EXPECT_EQ(MessagesOf(b.p), c.messages) << c.what;
    EXPECT_EQ(b.Numbers(), c.numbers) << c.what;
    EXPECT_EQ(b.p.FBook.VoucherNoMode, c.mode) << c.what;
    EXPECT_EQ(b.p.FBook.VoucherNoByMonth, c.mode == avnByMonth) << c.what;
  }
}

TEST(ImportVoucherChecks, WordsKeepTheirHighestNumber) {
  VoucherBook b;
  b.Add("记-8", 2023, 1, 1);
  b.Add("记-9", 2023, 1, 2);
  TExcelACVoucherWord w;
  ASSERT_TRUE(b.p.FBook.VoucherWords.TryGetItem(0, w));
  EXPECT_EQ(w.MaxNumber, 9);  // as read
  // The two vouchers become 1 and 2, so the stored highest number has to fall from 9 to 2 and not
  // merely grow.
  b.p.CheckAndRenumberVouchers();
  ASSERT_TRUE(b.p.FBook.VoucherWords.TryGetItem(0, w));
  EXPECT_EQ(w.MaxNumber, 2);  // as assigned
}

TEST(ImportVoucherChecks, BalanceAndItsMessage) {
  VoucherBook b;
  // Sides are compared after rounding to cents: 100.004 becomes 100.00 and balances, while the
  // 100.01 of the next voucher is a full cent off.
  const int32_t ok = b.Add("记-1", 2023, 1, 1, 100.00, 100.004);
  const int32_t off = b.Add("记-2", 2023, 1, 2, 100.00, 100.01);
  EXPECT_TRUE(b.At(ok).Balanced);
  EXPECT_DOUBLE_EQ(b.At(ok).CreditSum, 100.0);
  EXPECT_FALSE(b.At(off).Balanced);
  EXPECT_EQ(MessagesOf(b.p), "20:第2行到2行的凭证[记-2]分录借贷方不平衡：借方=100.00 贷方=100.01;");
  EXPECT_EQ(b.p.FBook.MustFixErrorCount, 1);
  // Sums round half to even: 0.125 is 0.12, 0.375 is 0.38.
  const int32_t even = b.Add("记-3", 2023, 1, 3, 0.125, 0.375);
  // 0.125 and 0.375 are exact in binary, so both are true ties and the check tests the rounding
  // rule itself, not a representation error.
  EXPECT_DOUBLE_EQ(b.At(even).DebitSum, 0.12);
  EXPECT_DOUBLE_EQ(b.At(even).CreditSum, 0.38);
}

TEST(ImportVoucherChecks, YearAndMonthOrder) {
  VoucherBook b;
  b.Add("记-1", 2023, 4, 1);
  b.Add("记-2", 2023, 3, 1);  // month goes back
  // The refused March does not become the new reference; April stays.
  EXPECT_EQ(b.p.FParseLastMonth, 4);
  b.Add("记-3", 2022, 12, 1);  // year goes back
  EXPECT_EQ(b.p.FParseLastYear, 2023);
  // Compared with April 2023, the last accepted month. Had December 2022 been taken over, the
  // checks would run against the wrong year.
  b.Add("记-4", 2023, 5, 1);  // accepted again
  // A later year starts the months afresh, so January after May raises no message.
  b.Add("记-5", 2024, 1, 1);
  EXPECT_EQ(MessagesOf(b.p),
            "16:月份必须依次递增（2023年）：上一月份4，本凭证月份3（S R2）;"
            "12:年度必须依次递增：上一年度2023，本凭证2022年(S R3);");
  EXPECT_EQ(b.p.FParseLastYear, 2024);
  EXPECT_EQ(b.p.FParseLastMonth, 1);
}

TEST(ImportVoucherChecks, BookSpanAndYearStatistics) {
  VoucherBook b;
  b.Add("记-1", 2023, 3, 1);
  b.Add("记-2", 2023, 1, 1);
  // Book order does not matter for the span: March and then January give 1 to 3.
  EXPECT_EQ(b.p.FBook.Year, 2023);
  EXPECT_EQ(b.p.FBook.MinMonth, 1);
  EXPECT_EQ(b.p.FBook.MaxMonth, 3);
  b.Add("记-3", 2024, 2, 1);
  // Another 2023 voucher does not bring the single year back; once two years are present, the
  // book's year and months stay 0.
  b.Add("记-4", 2023, 5, 1);
  EXPECT_EQ(b.p.FBook.Year, 0);
  EXPECT_EQ(b.p.FBook.MinMonth, 0);
  EXPECT_EQ(b.p.FBook.MaxMonth, 0);
  ASSERT_EQ(b.p.FBook.YearMonths.Count(), 2);
  TExcelACYearMonthStat s;
  ASSERT_TRUE(b.p.FBook.YearMonths.TryGetItem(0, s));
  // The statistics by year go on where the book's span gives up: the months 3, 1 and 5 give 1 to 5
  // with three vouchers.
  EXPECT_EQ(s.Year, 2023);
  EXPECT_EQ(s.MinMonth, 1);
  EXPECT_EQ(s.MaxMonth, 5);
  EXPECT_EQ(s.VoucherCount, 3);
}

TEST(ImportVoucherChecks, SignersAndUnitName) {
  TExcelACParser p;
  TExcelACVoucher v;
  v.Maker = "张三";
  v.Checker = "张三";
  v.Bookkeeper = "未审核";
  v.UnitName = "甲公司";
  p.FBook.Vouchers.Add(v);
  p.FinishVoucher(v, 0);
  v.UnitName = "乙公司";
  // Finishing the same voucher again adds no second person record, and the unit name found first
  // stays.
  p.FinishVoucher(v, 0);
  ASSERT_EQ(p.FBook.Persons.Count(), 2);
  TExcelACPerson a, c;
  ASSERT_TRUE(p.FBook.Persons.TryGetItem(0, a) && p.FBook.Persons.TryGetItem(1, c));
  // One name in two roles gives two records, and 未审核 in the bookkeeper field counts as no person.
  EXPECT_EQ(a.Role + a.Name + c.Role + c.Name, "制单张三审核张三");
  EXPECT_EQ(p.FBook.UnitName, "甲公司");
  ASSERT_TRUE(p.FBook.Vouchers.TryGetItem(0, v));
  // The test sets no word, yet the stored voucher carries 记.
  EXPECT_EQ(v.Word, "记");
}

TEST(ImportVoucherChecks, NumberRanges) {
  // Two neighbours already form a range, as 9-10 shows; the input is in ascending order.
  EXPECT_EQ(TExcelACParser::FormatNumberRanges({2, 3, 4, 7, 9, 10}), "2-4、7、9-10");
  EXPECT_EQ(TExcelACParser::FormatNumberRanges({5}), "5");
  EXPECT_EQ(TExcelACParser::FormatNumberRanges({}), "");
}
