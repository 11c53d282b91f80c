// The year data sets: the exact text of a small book, the files per year, their names and
// bytes, and a failed write that must leave the older file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <algorithm>

#include "chart_template.h"
#include "import_fixture.h"
#include "runtime/file_replace.h"

namespace {

TExcelACVoucher Voucher(int32_t AId, uint16_t AYear, uint8_t AMonth, TDateTime ADate, int32_t AFrom, int32_t ACount) {
  TExcelACVoucher v;
  v.Id = AId;
  v.Year = AYear;
  v.Month = AMonth;
  v.DocDate = ADate;
  v.Word = "记";
  v.Number = AId;
  v.NumberText = "记-" + std::to_string(AId);
  v.EntryFrom = AFrom;
  v.EntryCount = ACount;
  return v;
}

TExcelACEntry Entry(int32_t AId, const std::string& AMemo, double ADebit, double ACredit) {
  TExcelACEntry e;
  e.Id = AId;
  e.AccountId = 7;
  e.AccountCode = "1001";
  e.AccountName = "库存现金";
  e.Memo = AMemo;
  e.Debit = ADebit;
  e.Credit = ACredit;
  return e;
}

// The python that reads back every file with json and "utf-8-sig"; "ok" when all parse.
std::string PythonReadsJson(const std::vector<std::string>& AFiles) {
  std::string cmd = OpenpyxlPython() + " -c 'import json,sys\nfor f in sys.argv[1:]: json.load(open(f,encoding=\"utf-8-sig\"))\nprint(\"ok\")'";
  for (const std::string& f : AFiles) cmd += " '" + f + "'";
  cmd += " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

class YearDataSet : public ImportTest {
 protected:
  // A book with one account of its own and one of the template, an opening voucher in 2023,
  // two vouchers in 2024 (one without a date) and a period-close voucher in 2025.
  void FillBook() {
    TExcelACBook& b = parser.FBook;
    b.UnitName = " A/B:C ";
    b.VoucherNoMode = avnByYear;
    b.AccountCodePattern = "4222";
    TExcelACYearMonthStat ym;
    ym.Year = 2024, ym.MinMonth = 1, ym.MaxMonth = 2, ym.VoucherCount = 2;
    b.YearMonths.Add(ym);
    TExcelACAccount a;
    a.Id = 1, a.Code = "1001", a.Name = "库存现金", a.Level = 1, a.IsLeaf = true, a.FromTemplate = true;
    b.Accounts.Add(a);
    a.Id = 50, a.Code = "100101", a.Name = "零用\"金\\", a.ParentId = 1, a.ParentCode = "1001", a.Level = 2;
    a.FromTemplate = false, a.CashType = 1;
    b.Accounts.Add(a);
    b.HasOpeningBalance = true;
    b.OpeningDebitSum = 1234.5, b.OpeningCreditSum = 1234.5, b.OpeningBalanced = true;
    TExcelACOpeningBalance o;
    o.AccountId = 50, o.AccountCode = "100101", o.AccountName = "零用", o.Debit = 1234.5, o.Balance = 1234.5;
    b.OpeningBalances.Add(o);
    TExcelACVoucher open = Voucher(1, 2023, 12, EncodeDateTime(2023, 12, 31), 0, 0);
    open.IsOpening = true;
    b.Vouchers.Add(open);
    TExcelACVoucher v = Voucher(2, 2024, 1, EncodeDateTime(2024, 1, 5), 0, 3);  // the third index is past the end
    v.DebitSum = 100, v.CreditSum = 0.00001, v.Maker = "张三", v.SheetName = "一月/二月";
    b.Vouchers.Add(v);
    b.Vouchers.Add(Voucher(3, 2024, 2, 0, 0, 0));
    TExcelACVoucher close = Voucher(4, 2025, 12, EncodeDateTime(2025, 12, 31), 0, 1);
    close.IsPeriodClose = true;
    b.Vouchers.Add(close);
    b.Entries.Add(Entry(10, "", 1234.5, 0));
    TExcelACEntry e = Entry(11, "a/b\x0B", 0, 0.000001);
    e.SrcRow = 4, e.TickNo = "T1";
    b.Entries.Add(e);
  }
};

TEST_F(YearDataSet, ExactTextOfEachYear) {
  FillBook();
  const std::string accounts =
      R"("accounts":[{"id":50,"code":"100101","name":"零用\"金\\","parentId":1,"parentCode":"1001","level":2,)"
      R"("isLeaf":true,"fromTemplate":false,"cashType":1}])";
  const std::string head = R"({"unitName":" A\/B:C ","year":)";
  EXPECT_EQ(parser.BuildYearDataSetJson(2024),
            head + R"(2024,"accountCodeFormat":"4222","voucherNoMode":"byYear",)"
                   R"("yearStat":{"minMonth":1,"maxMonth":2,"voucherCount":2},)" +
                accounts +
                R"(,"vouchers":[{"id":2,"word":"记","number":2,"numberText":"记-2","date":"2024-01-05","month":1,)"
                R"("attachCount":0,"maker":"张三","debitSum":100,"creditSum":0.00001,"balanced":false,)"
                R"("sheetName":"一月\/二月","entries":[)"
                R"({"id":10,"accountId":7,"accountCode":"1001","accountName":"库存现金","memo":"","debit":1234.5,"credit":0},)"
                R"({"id":11,"accountId":7,"accountCode":"1001","accountName":"库存现金","memo":"a\/b\u000B","tickNo":"T1",)"
                R"("debit":0,"credit":1E-6,"srcRow":4}]},)"
                R"({"id":3,"word":"记","number":3,"numberText":"记-3","month":2,"attachCount":0,"debitSum":0,)"
                R"("creditSum":0,"balanced":false,"entries":[]}]})");
  // The opening year carries the opening members; its opening voucher is not listed.
  EXPECT_EQ(parser.BuildYearDataSetJson(2023),
            head + R"(2023,"accountCodeFormat":"4222","voucherNoMode":"byYear",)" + accounts +
                R"(,"openingBalances":[{"accountId":50,"accountCode":"100101","accountName":"零用","debit":1234.5,)"
                R"("credit":0,"balance":1234.5}],"openingDebitSum":1234.5,"openingCreditSum":1234.5,)"
                R"("openingBalanced":true,"vouchers":[]})");
  EXPECT_EQ(parser.BuildYearDataSetJson(0), "");
  parser.FBook.HasOpeningBalance = false;
  EXPECT_EQ(parser.BuildYearDataSetJson(2023).find("opening"), std::string::npos);
  parser.FBook.AddError("", 0, 0, 0, aelError, 1, "e");
  EXPECT_EQ(parser.BuildYearDataSetJson(2024), "");
}

TEST_F(YearDataSet, OneFilePerYearWithBomInYearOrder) {
  REQUIRE_PEER();
  FillBook();
  std::vector<std::string> files{"stale"};
  ASSERT_EQ(parser.ExportDataSetByYear(" " + dir.path() + " ", files), 3);
  ASSERT_EQ(files, (std::vector<std::string>{dir.file("A_B_C_2023.json"), dir.file("A_B_C_2024.json"),
                                             dir.file("A_B_C_2025.json")}));
  const std::string bytes = ReadWholeFile(files[1]);
  EXPECT_EQ(bytes, "\xEF\xBB\xBF" + parser.BuildYearDataSetJson(2024));
  // The period-close voucher is not listed, but its year has a file.
  EXPECT_NE(ReadWholeFile(files[2]).find(R"("vouchers":[]})"), std::string::npos);
  EXPECT_EQ(PythonReadsJson(files), "ok\n");
}

TEST_F(YearDataSet, YearsAndBaseNames) {
  const struct {
    const char* unit;
    std::vector<uint16_t> years;
    std::vector<std::string> names;
  } cases[] = {
      {"", {2024, 2023, 2024, 0}, {"excelac_2023.json", "excelac_2024.json"}},
      {"  \t ", {2024}, {"excelac_2024.json"}},
      {"甲\"*?<>|\\乙", {2024}, {"甲_______乙_2024.json"}},
      {"x", {0}, {}},
  };
  for (const auto& c : cases) {
    TTempDir out;
    TExcelACParser p;
    p.FBook.UnitName = c.unit;
    // The first year comes from the statistics, the others from the vouchers.
    TExcelACYearMonthStat ym;
    ym.Year = c.years[0];
    p.FBook.YearMonths.Add(ym);
    for (size_t i = 1; i < c.years.size(); ++i) p.FBook.Vouchers.Add(Voucher(int32_t(i), c.years[i], 1, 0, 0, 0));
    std::vector<std::string> files;
    EXPECT_EQ(p.ExportDataSetByYear(out.path(), files), int32_t(c.names.size())) << c.unit;
    std::vector<std::string> want;
    for (const std::string& n : c.names) want.push_back(out.file(n));
    EXPECT_EQ(files, want) << c.unit;
  }
}

TEST_F(YearDataSet, NothingWrittenWithoutFolderOrWithMustFix) {
  FillBook();
  std::vector<std::string> files{"stale"};
  EXPECT_EQ(parser.ExportDataSetByYear("  ", files), 0);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(parser.ExportDataSetByYear(dir.file("missing"), files), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));  // never created
  // A link to a folder is a folder.
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("link"));
  EXPECT_EQ(parser.ExportDataSetByYear(dir.file("link"), files), 3);
  parser.FBook.AddError("", 0, 0, 0, aelError, 1, "e");
  files = {"stale"};
  EXPECT_EQ(parser.ExportDataSetByYear(dir.path(), files), -1);
  EXPECT_TRUE(files.empty());
}

// The write fails half-way: the call raises, the older file keeps every byte and no temporary
// file is left beside it; the file of the year before was written.
TEST_F(YearDataSet, FailedWriteKeepsTheOlderFile) {
  FillBook();
  WriteWholeFile(dir.file("A_B_C_2024.json"), "older file");
  int calls = 0;
  SetFileReplaceWriteForTest([&calls](int fd, const void* data, std::size_t n) -> ssize_t {
    if (++calls == 1) return ::write(fd, data, n);
    errno = ENOSPC;
    return -1;
  });
  std::vector<std::string> files;
  EXPECT_THROW(parser.ExportDataSetByYear(dir.path(), files), std::runtime_error);
  SetFileReplaceWriteForTest(nullptr);
  EXPECT_EQ(ReadWholeFile(dir.file("A_B_C_2024.json")), "older file");
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) names.push_back(f.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A_B_C_2023.json", "A_B_C_2024.json"}));
  EXPECT_EQ(ReadWholeFile(dir.file("A_B_C_2023.json")), "\xEF\xBB\xBF" + parser.BuildYearDataSetJson(2023));
}

// A whole parse of a workbook with an opening sheet, exported and read back by Python.
TEST_F(YearDataSet, ParsedWorkbookReadsBackAsJson) {
  REQUIRE_PEER();
  parser.SetAccountTemplateJson(SmallChartJson());
  ASSERT_NO_FATAL_FAILURE(
      Load({{"凭证",
             "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
             "2023-01-05,记-1,提现/备用,1001,库存现金,500,\n"
             "2023-01-05,记-1,提现/备用,1002,银行存款,,500\n"},
            {"期初余额", "科目编码,科目名称,期初借方,期初贷方\n1001,库存现金,80,\n3001,实收资本,,80\n"}}));
  parser.Parse();
  ASSERT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
  std::vector<std::string> files;
  ASSERT_GE(parser.ExportDataSetByYear(dir.path(), files), 1);
  EXPECT_EQ(PythonReadsJson(files), "ok\n");
  const std::string text = ReadWholeFile(files[0]);
  EXPECT_NE(text.find(R"("memo":"提现\/备用")"), std::string::npos);
}

}  // namespace
