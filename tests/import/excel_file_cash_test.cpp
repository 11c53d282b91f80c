// The older voucher workbook import on sheets built in the test: layout recognition, account
// cells, vouchers with their checks, and the post, sheet-list and error texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "import/excel_file_cash_data.h"
#include "page/model/page_hooks.h"
#include "runtime/datetime.h"
#include "script/script_records.h"

namespace {

// Rows of cells from "," separated lines ("\n" between rows).
TEFC_Sheel Sheet(const std::string& AName, const std::string& ARows) {
  // Commas always split here and there is no quoting, so a cell that holds a comma has to be set
  // afterwards through rowArr.
  TEFC_Sheel s;
  s.sheelName = AName;
  size_t from = 0;
  // A blank line gives a row with one empty cell, while a line break at the very end adds no row.
  // An empty text gives a sheet without rows.
  while (from < ARows.size()) {
    size_t end = ARows.find('\n', from);
    if (end == std::string::npos) end = ARows.size();
    const std::string line = ARows.substr(from, end - from);
    std::vector<TEFC_Cell> row;
    // The cell is stored before the loop looks for an end, so a trailing comma yields a last empty
    // cell: "a," makes two cells.
    for (size_t p = 0;;) {
      const size_t c = line.find(',', p);
      row.push_back({line.substr(p, c == std::string::npos ? std::string::npos : c - p), ""});
      if (c == std::string::npos) break;
      p = c + 1;
    }
    // Rows may differ in length. cols holds the widest one, so a cell index below cols can still
    // lie outside a shorter row.
    s.cols = std::max<int32_t>(s.cols, int32_t(row.size()));
    s.rowArr.push_back(std::move(row));
    from = end + 1;
  }
  s.rows = int32_t(s.rowArr.size());
  return s;
}

class OlderImport : public ::testing::Test {
 protected:
  // The clock is fixed because sheets without dates take the current year.
  // UndatedRowsAndTheCurrentYear expects 2026 from here.
  void SetUp() override {
    SetUpDocumentPool();
    SetNowForTest([] { return EncodeDateTime(2026, 6, 15, 9, 0, 0); });
  }
  // x is a member and outlives TearDown, so its documents are let go here, before the document
  // pool is torn down.
  void TearDown() override {
    x.document_info.documentlist.clear();
    SetNowForTest({});
    TearDownDocumentPool();
  }
  // Recognises and parses one sheet.
  void Run(const std::string& ARows) {
    // documentStyle has to run before parseDocument, which reads the cells through the columns
    // found in document_type and does nothing while the style is 0.
    x.sheels = {Sheet("凭证", ARows)};
    x.filename = "a.xlsx";
    x.documentStyle(0);
    x.parseDocument(0);
  }
  const TDocumentData& Doc(size_t i) { return *x.document_info.documentlist.at(i); }

  TEFC_Excel x;
};

// Debit is the fifth column and credit the sixth, which is index 4 and 5 in rowArr.
const char* const kHeader = "日期,凭证号,摘要,科目,借方金额,贷方金额\n";

TEST_F(OlderImport, HeaderRowAndColumns) {
  // A title line and a blank line come first, so the header is found in row 3. beginRow and the
  // col values count from 1, whereas rowArr counts from 0.
  x.sheels = {Sheet("s", std::string("凭证清单\n\n") + kHeader + "2024-01-02,记-1,提现,1001库存现金,100,\n")};
  x.documentStyle(0);
  const TDoucmentCheckResult& t = x.document_type;
  EXPECT_EQ(t.beginRow, 3);
  EXPECT_EQ(t.style, 2);
  EXPECT_EQ(t.colData.col, 1);
  EXPECT_EQ(t.colSN.col, 2);
  EXPECT_EQ(t.colMemo.col, 3);
  EXPECT_EQ(t.colCode.col, 4);
  EXPECT_EQ(t.colMoneyJie.col, 5);
  EXPECT_EQ(t.colMoneyDai.col, 6);
  EXPECT_EQ(t.colMoneyDai.title, "贷方金额");
  EXPECT_TRUE(t.colOther.empty());
  EXPECT_TRUE(t.ac_code_type.empty());

  // Two money columns without a side in their titles: the first debit, the second credit;
  // a third one goes with the others.
  x.sheels = {Sheet("s", "日期,摘要,科目,金额,金额,金额\n"
                         "2024-01-02,提现,1001,100,0,1\n2024-01-02,提现,1002,0,100,2\n2024-01-03,付款,1001,5,0,3\n"
                         "2024-01-03,付款,1002,0,5,4\n")};
  x.documentStyle(0);
  // The third 金额 column is not lost: both sides are already taken by columns 4 and 5, so column 6
  // is listed in colOther.
  EXPECT_EQ(x.document_type.beginRow, 1);
  EXPECT_EQ(x.document_type.colMoneyJie.col, 4);
  EXPECT_EQ(x.document_type.colMoneyDai.col, 5);
  ASSERT_EQ(x.document_type.colOther.size(), 1u);
  EXPECT_EQ(x.document_type.colOther[0].col, 6);

  // No account column: no voucher table, and parsing leaves nothing.
  x.sheels = {Sheet("s", "日期,摘要,金额\n2024-01-02,a,1\n")};
  x.documentStyle(0);
  EXPECT_EQ(x.document_type.style, 0);
  x.parseDocument(0);
  EXPECT_EQ(x.document_info.count, 0);
  x.documentStyle(5);  // outside the sheets
  EXPECT_EQ(x.document_type.style, 0);
}

TEST_F(OlderImport, ColumnTestsFromCells) {
  // These column tests take an index from 0, unlike the col values of document_type. The header
  // cell is not a sample, and three fitting cells of four are enough: the first column passes
  // although -999999 is not counted, and the date column passes in spite of its x.
  const TEFC_Sheel s = Sheet("s", "h1,h2,h3,h4,h5\n"
                                  "￥1200.00,2024-01-02,记-1,现金收款,100201\n"
                                  "3.5,2024/1/3,12,银行存款,A100\n"
                                  "-999999,2024年1月4日,7,办公,1001\n"
                                  "7,x,8,ab,1\n");
  EXPECT_TRUE(TEFC_Excel::IsMoneyColumn(s, 0));
  EXPECT_TRUE(TEFC_Excel::IsDateColumn(s, 1));
  EXPECT_FALSE(TEFC_Excel::IsDateColumn(s, 0));
  EXPECT_TRUE(TEFC_Excel::IsNumberColumn(s, 2));
  EXPECT_TRUE(TEFC_Excel::IsTextColumn(s, 3));
  EXPECT_TRUE(TEFC_Excel::IsCodeColumn(s, 4));
  EXPECT_FALSE(TEFC_Excel::IsCodeColumn(Sheet("s", "h\n1001\n1002\n"), 0));  // two samples are too few
  // -999999 is not a number: 2 of 4 are numeric.
  EXPECT_FALSE(TEFC_Excel::IsMoneyColumn(Sheet("s", "h\n1\n-999999\n-999999\n2\n"), 0));
}

TEST_F(OlderImport, AccountCells) {
  // The first run of digits is the code, wherever it stands: a12b34 gives 12 and leaves ab34. Of a
  // name with separators only the last part is kept, as in 银行存款-工商银行, and a code repeated in front
  // of the name is dropped from it.
  const struct {
    const char* cell;
    const char* code;
    const char* name;
    const char* sep;
  } cases[] = {
      {"100201银行存款-工商银行", "100201", "工商银行", "-"},
      {"银行存款1002", "1002", "银行存款", ""},
      {"1001_ 库存现金", "1001", "库存现金", "_"},
      {"a12b34", "12", "ab34", ""},
      {"1001 1001-现金", "1001", "现金", "-"},
      {"管理费用-办公费", "", "办公费", "-"},
  };
  for (const auto& c : cases) {
    std::string code, name, sep;
    TEFC_Excel::SplitCodeAndName(c.cell, code, name, sep);
    EXPECT_EQ(code, c.code) << c.cell;
    EXPECT_EQ(name, c.name) << c.cell;
    EXPECT_EQ(sep, c.sep) << c.cell;
  }
}

TEST_F(OlderImport, NameConflictsAndLevelMessagesAccumulate) {
  Run(std::string(kHeader) + "2024-01-02,记-1,提现,1001库存现金,100,\n2024-01-02,记-1,提现,1001现金,,100\n"
                             "2024-01-03,记-2,提现,1001现金,100,\n2024-01-03,记-2,存款,100201银行存款-工商银行,,100\n");
  const std::string a = "A科目1001存在科目名称不一致的问题，请检查 Excel表格[库存现金]与[现金]不一致";
  // Two later rows call 1001 现金 while the first calls it 库存现金. Each of them files the same
  // message, and duplicates are not merged. The size is asserted first because the next lines
  // index the list.
  ASSERT_GE(x.errorInfo.size(), 2u);
  EXPECT_EQ(x.errorInfo[0], a);
  EXPECT_EQ(x.errorInfo[1], a);
  // No code format is known, so the two-part name cannot match the code's levels.
  EXPECT_EQ(x.errorInfo.back(), "[100201:银行存款-工商银行]不符合会计科目编码规则，请检查");
  // The exact doubling below also shows that these messages come from documentStyle alone: any
  // filed by parseDocument would be missing from the second round.
  const size_t n = x.errorInfo.size();
  x.documentStyle(0);
  EXPECT_EQ(x.errorInfo.size(), 2 * n);  // a second run appends
  EXPECT_EQ(x.asErrorMsg().find(a + "<br>" + a), 0u);
  // init empties the messages and the sheets but not document_type, so a caller that wants a fresh
  // layout must call documentStyle again.
  x.init();
  EXPECT_TRUE(x.errorInfo.empty());
  EXPECT_TRUE(x.sheels.empty());
  EXPECT_EQ(x.document_type.style, 2);  // the layout stays
}

TEST_F(OlderImport, VouchersNumbersAndChecks) {
  Run(std::string(kHeader) +
      "2024-03-05,记-3,提取现金,1001,x,\n"
      "2024-03-05,记-3,提取现金,1002,,1234.5\n"
      "2024-03-05,记-3,提取现金,1002,,1\n"
      "2024-03-06,记-7,只有一行,1001,10,\n"
      "2024-03-07,记-9,借贷都有,1001,10,10\n"
      "2024-03-07,记-9,x,1002,,10\n"
      "2024-03-08,记-11,付款,1001,10,\n"
      "2024-03-08,记-11,付款,1002,,10\n");
  // Eight rows make four vouchers: rows 1 to 3, row 4, rows 5 and 6, rows 7 and 8. A change of
  // number starts a new one.
  ASSERT_EQ(x.document_info.count, 4);
  EXPECT_EQ(Doc(0).fenLuAt(0)->b.money_64_J, 0);  // "x" is no amount
  // The amount is put straight into the cell, since Sheet would cut it at its comma. Row 1 is the
  // first row below the header and index 4 the debit column.
  x.sheels[0].rowArr[1][4].text = "1,234.5";
  x.parseDocument(0);
  ASSERT_EQ(x.document_info.count, 4);
  const TDocumentData& first = Doc(0);
  ASSERT_EQ(first.fenLuCount(), 3);
  // The row in a hint counts from the first row below the header, not from the top of the sheet.
  EXPECT_EQ(first.hint, "Excel第 1 行");
  EXPECT_EQ(first.fenLuAt(2)->hint, "Excel第 3 行");
  // Amounts are whole hundredths: 1234.5 becomes 123450.
  EXPECT_EQ(first.fenLuAt(1)->b.money_64_D, 123450);
  EXPECT_TRUE(first.fenLuAt(1)->b.flag);
  EXPECT_EQ(first.document_no, 1);  // renumbered 记-3 → 1
  EXPECT_EQ(first.time_write, "2024-03-05");
  EXPECT_EQ(first.year, 2024);
  EXPECT_EQ(first.month, 3);
  EXPECT_EQ(Doc(3).document_no, 4);
  EXPECT_EQ(x.document_type.year, 2024);
  EXPECT_EQ(x.document_type.minmonth, 3);
  EXPECT_EQ(x.document_type.maxMonth, 3);
  ASSERT_EQ(x.document_classify.DocTypes.size(), 1u);

  // Three of the four vouchers are reported, with one message each. The first has debit 123450
  // against credit 123450 + 100 = 123550, the second a single line, the third both amounts in one
  // line. The fourth balances at 10.00, or 1000, on each side.
  ASSERT_EQ(x.document_info.badIndex.size(), 3u);
  EXPECT_EQ(x.document_info.badIndex[0].index, 0);
  EXPECT_EQ(x.document_info.badIndex[0].msg, "[Excel第 1 行]借贷不平衡（借方：123450，贷方：123550）");
  EXPECT_EQ(x.document_info.badIndex[1].msg, "[Excel第 4 行]凭证没有分录, 你必须保证分录条数至少2条");
  // The line with both amounts ends the check before the short memo of the next line.
  EXPECT_EQ(x.document_info.badIndex[2].msg, "[Excel第 5 行]第1条分录借贷方都有金额");
  EXPECT_EQ(Doc(3).total_debit_side, 1000);
  EXPECT_EQ(Doc(3).total_credit_side, 1000);
}

TEST_F(OlderImport, AmountsWithSeparatorsAreExactHundredths) {
  TEFC_Sheel s = Sheet("凭证", std::string(kHeader) + "2024-01-05,记-1,收到货款,1002,x,\n"
                                                      "2024-01-05,记-1,收到货款,1122,,x\n");
  // The x cells are placeholders that are overwritten here with texts holding a comma. 1,234.5 and
  // 1,234.50 must give the same 123450, or the voucher would count as unbalanced.
  s.rowArr[1][4].text = "1,234.5";
  s.rowArr[2][5].text = "1,234.50";
  x.sheels = {s};
  x.documentStyle(0);
  x.parseDocument(0);
  ASSERT_EQ(x.document_info.count, 1);
  EXPECT_EQ(Doc(0).fenLuAt(0)->b.money_64_J, 123450);
  EXPECT_EQ(Doc(0).fenLuAt(1)->b.money_64_D, 123450);
  // The text after << is evaluated only when the expectation fails, so badIndex[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(x.document_info.badIndex.empty()) << x.document_info.badIndex[0].msg;
}

TEST_F(OlderImport, UndatedRowsAndTheCurrentYear) {
  // Rows without date and number: the first starts a voucher, the next continues it.
  Run(std::string(kHeader) + ",,提现,1001,5,\n,,提现,1002,,5\n");
  // With no date in the sheet the year comes from the test clock and the months span 1 to 12. The
  // voucher itself stays undated, so it is still reported as outside the accounting year.
  ASSERT_EQ(x.document_info.count, 1);
  EXPECT_EQ(Doc(0).fenLuCount(), 2);
  EXPECT_EQ(x.document_type.year, 2026);
  EXPECT_EQ(x.document_type.minmonth, 1);
  EXPECT_EQ(x.document_type.maxMonth, 12);
  ASSERT_EQ(x.document_info.badIndex.size(), 1u);
  EXPECT_EQ(x.document_info.badIndex[0].msg, "[Excel第 1 行]不在一个会计年度");
}

TEST_F(OlderImport, PostAndSheetTexts) {
  // Before any sheet is set both texts are complete: an empty list, and a post text whose four
  // blocks have length 0.
  EXPECT_EQ(x.toSheelJsonList(), "[]");
  EXPECT_EQ(x.asPostData(), "y:0,mi:0,ma:0,a(0)b(0)c(0)d(0)");
  x.filename = "a.xlsx";
  x.sheels = {Sheet("一月", ""), Sheet("say \"hi\" \\ there", "")};
  const std::string list = x.toSheelJsonList();
  EXPECT_EQ(list, R"([{"id":0,"text":"一月"},{"id":1,"text":"say \"hi\" \\ there"}])");
  // Reading the list back with a JSON library proves the escaping of quotes and backslashes
  // independently of the literal above.
  const auto parsed = nlohmann::json::parse(list);
  EXPECT_EQ(parsed[1]["text"], "say \"hi\" \\ there");

  Run(std::string(kHeader) + "2024-01-05,收-1,收到货款,1002,10,\n2024-01-05,收-1,收到货款,1122,,10\n");
  x.DetermineCodeOrientationsFromArray({{"1001", "银行存款"}});
  const std::string post = x.asPostData();
  // The number in brackets counts characters, not bytes: "1,1,资产类" is 7 and "收,收款凭证" is 6. Only
  // the text up to the opening of block d is compared.
  EXPECT_EQ(post.rfind("y:2024,mi:1,ma:1,a(0)b(7)1,1,资产类c(6)收,收款凭证d(", 0), 0u) << post;
}

// The current page hears of the finished parse when it has the callback, and only then.
class TDonePage : public TPageModelPage {
 public:
  TFunction done;
  bool hasDone = true;
  std::vector<std::pair<std::string, size_t>> calls;
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string& name) override {
    // The page hands out the address of its own member, so it has to live as long as anything may
    // call the function. hasDone switches the callback off without touching done.
    return hasDone && name == "OnExcelImportDocumentDone" ? &done : nullptr;
  }
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    calls.emplace_back(function->name, params.size());
  }
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
};

TEST_F(OlderImport, ParseTellsTheCurrentPage) {
  TDonePage page;
  page.done.name = "OnExcelImportDocumentDone";
  // The hook refers to the local page, so the hooks are reset below before the page goes out of
  // scope.
  g_pageModelHooks.CurHtml = [&page] { return borrowedPage(&page); };
  Run(std::string(kHeader) + "2024-01-05,记-1,收到货款,1002,10,\n2024-01-05,记-1,收到货款,1122,,10\n");
  page.hasDone = false;
  x.parseDocument(0);
  x.document_type.style = 0;
  page.hasDone = true;
  x.parseDocument(0);  // no voucher table: the page hears nothing
  ResetPageModelHooks();
  // Three parses, one call: the second parse finds no callback and the third has style 0. The call
  // carries no parameters.
  ASSERT_EQ(page.calls.size(), 1u);
  EXPECT_EQ(page.calls[0].first, "OnExcelImportDocumentDone");
  EXPECT_EQ(page.calls[0].second, 0u);
}

TEST_F(OlderImport, OrientationClassification) {
  // 1001 and 1002 share the first digit and give one entry. 0001 and the code without a name give
  // none. The result is ordered by that digit although 2001 comes first in the input, and the
  // unknown name under 9 gets orientation 0.
  x.DetermineCodeOrientationsFromArray({{"2001", "短期借款"},
                                        {"1001", "银行存款"},
                                        {"1002", "库存现金"},
                                        {"4001", "生产成本"},
                                        {"9001", "某某往来"},
                                        {"5001", "主营业务收入"},
                                        {"0001", "银行存款"},
                                        {"6001", ""}});
  std::string got;
  for (const TCodeOrientation& o : x.document_type.ac_code_type)
    got += std::to_string(o.codeHeader) + "," + std::to_string(o.Orientation) + "," + o.title + ";";
  EXPECT_EQ(got, "1,1,资产类;2,2,负债类;4,1,成本类;5,2,损益类;9,0,表外科目;");
}

}  // namespace
