// The new-book submission text over books filled in the test: the form of every field, the
// amounts, the auxiliary settings and the refusals with their messages.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "chart_template.h"
#include "import/excel_ac_parser.h"
#include "runtime/datetime.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "xlsx/tool_runner.h"

namespace {

// The book is filled by hand and is valid from the start: chart, model, unit name, begin month and
// one voucher word. With nothing added, the submission text is still made, so a refusal comes from
// what the test itself changed.
class ImportSubmit : public ::testing::Test {
 protected:
  void SetUp() override {
    parser.SetAccountTemplateJson(SmallChartJson());
    parser.FBook.UnitName = "甲公司";
    parser.setAcModelID(3);
    parser.FBeginYear = 2024;
    parser.FBeginMonth = 1;
    parser.FBook.VoucherWords.Add({"记", 1});
  }
  // Gives the position in the account store, not the account id; AddChildAccount is called with
  // the position.
  int32_t IndexOfCode(const char* ACode) {
    int32_t i = -1;
    parser.FindAccountIndexByCode(ACode, i);
    return i;
  }
  // A voucher of the lines (account id, memo, debit, credit, auxiliary code).
  struct TLine {
    int32_t account;
    std::string memo;
    double debit, credit;
    std::string aux;
  };
  void AddVoucher(const std::string& AWord, int32_t ANumber, TDateTime ADate, const std::vector<TLine>& ALines,
                  uint16_t AYear = 0, uint8_t AMonth = 0) {
    TExcelACVoucher v;
    // Taken from the count, so clearing the store restarts the ids at 1. The entries get no
    // voucher id here; EntryFrom and EntryCount tie them to their voucher.
    v.Id = parser.FBook.Vouchers.Count() + 1;
    v.Word = AWord;
    v.Number = ANumber;
    v.DocDate = ADate;
    v.Year = AYear;
    v.Month = AMonth;
    v.EntryFrom = parser.FBook.Entries.Count();
    v.EntryCount = int32_t(ALines.size());
    for (const TLine& l : ALines) {
      TExcelACEntry e;
      e.AccountId = l.account;
      e.Memo = l.memo;
      e.Debit = l.debit;
      e.Credit = l.credit;
      e.AuxCandidate = l.aux;
      parser.FBook.Entries.Add(e);
    }
    parser.FBook.Vouchers.Add(v);
  }
  void AddAux(const std::string& ACode, const std::string& AName, TExcelACAuxType AType, const std::string& AAccList,
              int32_t AGroup = 0) {
    TExcelACListAuxItem item;
    item.Code = ACode;
    item.Name = AName;
    item.AuxType = AType;
    item.AccList = AAccList;
    item.CustomGroupId = AGroup;
    parser.FListAuxItems.Add(item);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    TExcelACParseError e;
    for (int32_t i = 0; i < parser.FBook.Errors.Count(); ++i)
      if (parser.FBook.Errors.TryGetItem(i, e)) out.push_back(std::to_string(e.Category) + ":" + e.Message);
    return out;
  }
  TExcelACParser parser;
};

TEST_F(ImportSubmit, WorkedExample) {
  // Fixes the next id, so that the expected text can name the new account as I501.
  parser.FBook.NextAccountId = 501;
  ASSERT_EQ(parser.AddChildAccount(IndexOfCode("1002"), "100201", "工行"), 501);
  AddAux("01", "财务部", latDept, "100201");
  // The March voucher moves the end period to het:202403, while hbt keeps the begin month 202401.
  // Department code 01 becomes archive id 1, which the first line writes as hde:1; the second line
  // has no code and writes no such field.
  AddVoucher("记", 1, EncodeDateTime(2024, 3, 5), {{501, "提现", 500, 0, "01"}, {7, "提现", 0, 500, ""}}, 2024, 3);
  EXPECT_EQ(parser.asSubmitBookJson(),
            "hun:甲公司|ham:3|hbt:202401|het:202403|haf:42|hvw:记|hna:<d>I501|C100201|T工行|P2|L2|hde:1</d>|"
            "hasw:<d>I501|hde:1</d>|hia:<d>I1|C01|T财务部|htp:dept</d>|"
            "hv:<d>I1|hno:1|A2024-03-05|hfl:<d><d>I501|T<d>提现</d>|hj:500|hde:1</d><d>I7|T<d>提现</d>|hd:500</d></d></d>");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ImportSubmit, AmountsMemosAndWords) {
  parser.FBook.VoucherWords.Add({"收", 1});
  // Amounts round to two decimals, without trailing zeros or an exponent. 0.004 rounds to zero and
  // its field is left out. The double nearest to 2.675 lies slightly below it, so rounding the
  // binary value directly would give 2.67, yet 2.68 is expected.
  struct TCase {
    double amount;
    const char* field;
  } cases[] = {{0.004, ""},           {500.004, "hj:500"}, {1999.996, "hj:2000"}, {-12.5, "hj:-12.5"},
               {3.456, "hj:3.46"},    {2.675, "hj:2.68"},  {0.01, "hj:0.01"},     {1e12 + 0.5, "hj:1000000000000.5"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.amount);
    TExcelACParser& p = parser;
    // Both stores are cleared together, so entry positions restart at 0 and the voucher id at 1,
    // the I1 of the expected line.
    p.FBook.Vouchers.Clear();
    p.FBook.Entries.Clear();
    AddVoucher("收", 2, EncodeDateTime(2024, 2, 1), {{1, "a", c.amount, 0, ""}});
    const std::string text = p.asSubmitBookJson();
    // "收" is the second word: it writes hw:1.
    const std::string line = std::string("hv:<d>I1|hw:1|hno:2|A2024-02-01|hfl:<d><d>I1|T<d>a</d>") +
                             (c.field[0] ? std::string("|") + c.field : "") + "</d></d></d>";
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  // The first word and an unknown word write no "hw"; a missing entry is skipped.
  parser.FBook.Vouchers.Clear();
  parser.FBook.Entries.Clear();
  // The separators in this memo need no escape because <d> and </d> enclose it. The empty memo of
  // the next voucher drops its T field altogether.
  AddVoucher("记", 1, EncodeDateTime(2024, 2, 1), {{1, "x;y|z", 1, 0, ""}});
  AddVoucher("转", 2, EncodeDateTime(2024, 2, 1), {{1, "", 1, 0, ""}});
  TExcelACVoucher v;
  // The item is read into a local variable, so the changed count has to be written back. Voucher 2
  // starts at entry 1 and now claims three entries, but the store holds two, so positions 2 and 3
  // do not exist.
  parser.FBook.Vouchers.TryGetItem(1, v);
  v.EntryCount = 3;
  parser.FBook.Vouchers.SetItem(1, v);
  const std::string text = parser.asSubmitBookJson();
  EXPECT_NE(text.find("hv:<d>I1|hno:1|A2024-02-01|hfl:<d><d>I1|T<d>x;y|z</d>|hj:1</d></d>;I2|hno:2|A2024-02-01|hfl:<d><d>I1|hj:1</d></d></d>"),
            std::string::npos)
      << text;
}

// Texts holding block markers or the escape's own lead: the text stays whole, and the
// independent reader gets every text back as written.
TEST_F(ImportSubmit, TextsWithBlockMarkersReadBack) {
  parser.FBook.UnitName = "甲&乙<d>公司";
  parser.FBook.NextAccountId = 501;
  ASSERT_EQ(parser.AddChildAccount(IndexOfCode("1002"), "100201", "工行</d>一部"), 501);
  AddAux("01", "财务</d>部", latDept, "100201");
  AddVoucher("记", 1, EncodeDateTime(2024, 3, 5),
             {{501, "退款</d>;I9|hj:1<d>", 500, 0, "01"}, {7, "A&lt;B&amp;", 0, 500, ""}}, 2024, 3);
  const std::string text = parser.asSubmitBookJson();
  ASSERT_FALSE(text.empty()) << Messages().front();
  // The "<" of a marker inside a text becomes "&lt" without a semicolon. The enclosing <d> and
  // </d> stay the only real markers, and ";I9|hj:1" remains part of the memo instead of starting a
  // new record.
  EXPECT_NE(text.find("hfl:<d><d>I501|T<d>退款&lt/d>;I9|hj:1&ltd></d>|hj:500|hde:1</d>"), std::string::npos) << text;
  EXPECT_NE(text.find("|T<d>财务&lt/d>部</d>|htp:dept"), std::string::npos) << text;
  // Texts without "<" or "&" keep their form.
  EXPECT_NE(text.find("|hvw:记|"), std::string::npos) << text;

  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3";
  TTempDir dir;
  const std::string file = dir.file("submit.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(file, std::ios::binary) << text;
  const TToolResult r = RunTool("/", "python3 '" + std::string(QhTestSourceDir()) +
                                         "/tests/import/read_submit.py' --texts '" + file + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  // "A&lt;B&amp;" was written that way in the memo, so it must not come back as "A<B&".
  EXPECT_EQ(r.output,
            "unit 甲&乙<d>公司\n"
            "account 501 100201 工行</d>一部\n"
            "memos 0 退款</d>;I9|hj:1<d>|A&lt;B&amp;\n");
}

TEST_F(ImportSubmit, AuxiliarySettingsAndArchives) {
  const int32_t g = parser.CreateListCustomGroup("项目");
  AddAux("P1", "工程;一期", latCustom, "", g);
  AddAux("D1", "销售部", latDept, "");
  AddAux("S9", "未用供应商", latSupplier, "1001");
  // The line says d1 while the item is D1, so codes match without regard to case. Account 36 gets
  // a custom item and a department, and its settings must list both. S9 names 1001, but the line
  // on that account carries no auxiliary code.
  AddVoucher("记", 1, EncodeDateTime(2024, 2, 1), {{36, "差旅", 10, 0, "P1"}, {36, "差旅", 5, 0, "d1"}, {1, "", 0, 15, ""}});
  const std::string text = parser.asSubmitBookJson();
  TExcelACListAuxItem custom, supplier;
  parser.FListAuxItems.TryGetItem(0, custom);
  parser.FListAuxItems.TryGetItem(2, supplier);
  const std::string gid = std::to_string(g), cid = std::to_string(custom.ArchiveId);
  // The custom item writes hdi with its archive id and hdg with its group; the group is listed
  // for the account.
  EXPECT_NE(text.find("|hdi:" + cid + "|hdg:" + gid + "</d>"), std::string::npos) << text;
  EXPECT_NE(text.find("hasw:<d>I36|hde:1|hdi:" + gid + "</d>"), std::string::npos) << text;
  EXPECT_NE(text.find("hia:<d>I" + gid + "|T项目|htp:cgroup;"), std::string::npos) << text;
  EXPECT_NE(text.find("|CP1|T<d>工程;一期</d>|htp:custom|hg:" + gid), std::string::npos) << text;
  EXPECT_NE(text.find("|CD1|T销售部|htp:dept"), std::string::npos) << text;
  // Archive ids are numbered per type: the unused supplier numbered like the used department
  // is neither archived nor switched on for its account.
  EXPECT_EQ(supplier.ArchiveId, 1);
  EXPECT_EQ(text.find("未用供应商"), std::string::npos) << text;
  EXPECT_EQ(text.find("hsu:1"), std::string::npos) << text;
}

TEST_F(ImportSubmit, OpeningAuxiliaryRows) {
  parser.FBook.HasOpeningBalance = true;
  // Debit 300 and credit 300 keep the main rows in balance, so the refusal further down can come
  // from the auxiliary sum alone.
  parser.FBook.OpeningBalances.Add({5, "1122", "应收账款", 300, 0, 300, ""});
  parser.FBook.OpeningBalances.Add({23, "3001", "实收资本", 0, 300, -300, ""});
  AddAux("C1", "客户甲", latCustomer, "");
  AddAux("C2", "客户乙", latCustomer, "");
  parser.FBeginGroupPick = 0;
  auto row = [](const char* AName, double ADebit, int32_t ASide) {
    TExcelACBeginRow r;
    r.IsAux = true;
    r.AuxName = AName;
    r.MatchKind = 5;
    r.SubjectId = 5;
    r.SubjectCode = "1122";
    r.Debit[0] = ADebit;
    r.SideChoice = ASide;
    return r;
  };
  // An auxiliary row may name its item by name or, like the next one, by code; the text writes the
  // name either way.
  parser.FBeginRows.Add(row("客户甲", 100, 0));
  // 199.996 is written as 200, and 100 + 200 meets the main row's 300. Counting the third row as
  // well would give 350.
  parser.FBeginRows.Add(row("C2", 199.996, 0));
  parser.FBeginRows.Add(row("客户甲", 50, 4));  // side choice 4: neither written nor summed
  std::string text = parser.asSubmitBookJson();
  EXPECT_NE(text.find("hqc:<d>I5|C1122|T应收账款|hj:300;I23|C3001|T实收资本|hd:300</d>"), std::string::npos) << text;
  EXPECT_NE(text.find("hqa:<d>I5|C1122|htp:customer|ha:1|T客户甲|hj:100|d2:100;I5|C1122|htp:customer|ha:2|T客户乙|hj:200|d2:200</d>"),
            std::string::npos)
      << text;

  // A difference of 0.01 refuses, once; a second call says nothing more.
  TExcelACBeginRow r;
  parser.FBeginRows.TryGetItem(1, r);
  r.Debit[0] = 199.99;
  parser.FBeginRows.SetItem(1, r);
  TLogCapture log;
  EXPECT_EQ(parser.asSubmitBookJson(), "");
  EXPECT_EQ(Messages(), std::vector<std::string>{"97:科目1122 期初主表与辅助明细合计不一致"});
  EXPECT_TRUE(log.has("[ExcelAC.Submit] hqa fail 科目1122 期初主表与辅助明细合计不一致"));
  EXPECT_EQ(parser.asSubmitBookJson(), "");
  EXPECT_EQ(Messages().size(), 1u);
}

// Each refusal returns an empty text and files exactly one error of category 97. In the first case
// both the template and the period are missing, and the single message shows that the template is
// checked first.
TEST_F(ImportSubmit, Refusals) {
  struct TCase {
    const char* name;
    std::function<void(TExcelACParser&)> arrange;
    const char* message;
  } cases[] = {
      {"no template and no period", [](TExcelACParser& p) { p.setAcModelID(0); p.FBeginYear = 0; },
       "未选择会计模板，已阻止创建"},
      {"no period", [](TExcelACParser& p) { p.FBeginYear = 1999; }, "无法确定建账期间，已阻止创建"},
      {"unknown opening item",
       [](TExcelACParser& p) {
         // No auxiliary item has been added, so the name cannot be resolved. The message quotes it
         // without its outer blanks.
         TExcelACBeginRow r;
         r.IsAux = true;
         r.AuxName = " 无此人 ";
         r.MatchKind = 5;
         r.SubjectId = 5;
         r.Debit[0] = 1;
         p.FBeginGroupPick = 0;
         p.FBeginRows.Add(r);
       },
       "期初辅助「无此人」无法解析档案ID，已阻止创建"},
      {"aux rows without a main row",
       [](TExcelACParser& p) {
         // Here the item exists and the name resolves, so the check gets as far as looking for a
         // main row of account 5, and there is none.
         TExcelACListAuxItem item;
         item.Code = "C1";
         item.Name = "客户甲";
         item.AuxType = latCustomer;
         p.FListAuxItems.Add(item);
         TExcelACBeginRow r;
         r.IsAux = true;
         r.AuxName = "客户甲";
         r.MatchKind = 5;
         r.SubjectId = 5;
         r.Credit[0] = 3;
         p.FBeginGroupPick = 0;
         p.FBeginRows.Add(r);
       },
       "期初辅助明细缺少对应主表科目 id=5"},
      {"opening balances that do not balance",
       [](TExcelACParser& p) {
         p.FBook.HasOpeningBalance = true;
         p.FBook.OpeningBalances.Add({1, "1001", "库存现金", 70, 0, 70, ""});
         p.FBook.OpeningBalances.Add({23, "3001", "实收资本", 0, 49.994, -49.994, ""});
       },
       "期初借方合计 70.00 与贷方合计 49.99 不平，已阻止创建"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh parser for each case, since errors left from an earlier one would upset the count of
    // one. The arrange step runs after the valid settings so that it can override them.
    TExcelACParser p;
    p.SetAccountTemplateJson(SmallChartJson());
    p.setAcModelID(3);
    p.FBeginYear = 2024;
    p.FBeginMonth = 1;
    c.arrange(p);
    EXPECT_EQ(p.asSubmitBookJson(), "");
    TExcelACParseError e;
    ASSERT_EQ(p.FBook.Errors.Count(), 1);
    p.FBook.Errors.TryGetItem(0, e);
    EXPECT_EQ(e.Category, 97);
    EXPECT_EQ(e.Message, c.message);
    EXPECT_EQ(p.MustFixErrorCount(), 1);
  }
}

TEST_F(ImportSubmit, HeaderOnlyAndBusinessPeriods) {
  // Without vouchers the end period equals the begin period, and the sections for accounts,
  // archives and vouchers are left out, not written empty.
  EXPECT_EQ(parser.asSubmitBookJson(), "hun:甲公司|ham:3|hbt:202401|het:202401|haf:42|hvw:记");
  // No begin period is set on this parser, so both ends come from the months found, 2 to 11 of
  // 2024. It has no unit name and no voucher words, hence no hun and no hvw, while numbering by
  // year adds hvm:1.
  TExcelACParser p;
  p.SetAccountTemplateJson(SmallChartJson());
  p.setAcModelID(3);
  p.FBook.VoucherNoMode = avnByYear;
  p.FBook.YearMonths.Add({2024, 2, 11, 3});
  EXPECT_EQ(p.asSubmitBookJson(), "ham:3|hbt:202402|het:202411|haf:42|hvm:1");
}

}  // namespace
