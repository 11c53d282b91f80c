// The diagnostic dumps of a report load, line for line.
#include <gtest/gtest.h>

#include "report/driver/load_dump.h"
#include "report/driver/load_texts.h"
#include "report/formula/formula_scan.h"
#include "report/formula/report_functions.h"
#include "report_book.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/utf.h"

namespace {

// Builds a small report load by hand or from the fixture's book, runs the dump routines over it
// and compares what they write to the dump channel with the exact text and order expected.
// Expected lines are put together by prefixing a label constant to the literal rest. Lines gather
// in the fixture's log, so one comparison can cover several dumps in a row. Two cases raise the
// global log level to see plain amounts; the function list case stays at the everyday level and
// sees only value lengths.
std::string S(const char* label, const std::string& rest) { return std::string(label) + rest; }

// The dumps' amounts, titles and values are the book's: they are written at the diagnostic level,
// at which these cases read the dumps' lines; the everyday level writes "<amount>" and shapes.
class TDiagnosticLevel {
 public:
  // The exchange sets the new level and hands back the old one in one step, so the destructor can
  // put it back even when a failed ASSERT leaves the test early.
  TDiagnosticLevel() : FSaved(LogLevel.exchange(kLogDiagnosticLevel)) {}
  ~TDiagnosticLevel() { LogLevel = FSaved; }

 private:
  uint8_t FSaved;
};

}  // namespace

class LoadDumpTest : public ReportBookTest {
 protected:
  // Returns what has been logged on the channel since the last Clear, so a case that dumps twice
  // must clear in between or expect both sets.
  std::vector<std::string> dumped() { return log->On(kDumpChannel); }
};

TEST_F(LoadDumpTest, SnapshotCashFlowAndCarryDumps) {
  TDiagnosticLevel diagnostic;
  std::vector<TAcCodeOverInfo> codes(3);
  codes[0].base = {1, 5001, "1001", "现金"};
  codes[0].fx = 1;
  codes[0].exist = true;
  // Month 0 holds the opening amounts. Month 1 stays zero for both leaf accounts, and the expected
  // output has no sum line for it.
  codes[0].data[0].jie = 100;
  codes[0].data[2] = {50, 20, 0, 0};
  codes[0].data[3] = {10, 0, 4, 0};
  codes[1].base = {2, 5002, "6001", "收入"};
  codes[1].fx = 2;
  // With exist left false the account is still dumped, as exist=0, and its credit still counts in
  // the month 3 sum.
  codes[1].data[3].dai = 10;
  codes[2].base = {3, 5003, "1002", "银行"};
  codes[2].have_child = true;  // parents never count
  // If this parent were added in, month 3 would show leafJie=1009 instead of 10, and class 1xxx
  // would be wrong by the same 999.
  codes[2].data[3].jie = 999;
  report_load::DumpCodesSnapshot(codes, 3, 2, "装填后");

  std::vector<TCashFlowOverInfo> flows(2);
  flows[0].flow_id = 11;
  flows[0].flow_code = "A01";
  flows[0].fx = 1;
  flows[0].data[0] = 5;
  flows[0].data[3] = 7;
  // Flow 12 has no amounts: it counts in the header's n=2 but gets no line of its own.
  flows[1].flow_id = 12;
  report_load::DumpCashflows(flows, 2, "装填后");

  TReportCarryDocument doc;
  doc.name = "结转";
  doc.documnet_type_id = 3;
  doc.totalMoney = 150;
  // The memo and the number 5031 do not show up in the expected entry line; the code text, id,
  // side, parent, money, acc flag and formula do.
  doc.FenLu.push_back({"memo", 31, 5031, "3103", 2, "$x()", 150, 0, true});
  report_load::DumpCarryDocs({doc}, "虚转后");

  // The differences are debit less credit over leaf accounts: month 2 gives 50 - 20 = 30, and
  // class 6xxx gives 0 - 10 = -10, so a credit surplus prints as negative. Amounts are whole
  // cents, with the yuan value in brackets.
  EXPECT_EQ(dumped(), (std::vector<std::string>{
                          S(kDumpCodesHead, "装填后 workM=3 lastOver=2 codes=3 ====="),
                          S(kDumpMonthSum, "0 leafJie=100(1.00元) leafDai=0(0.00元)") + kDumpDiff + "100(1.00元)",
                          S(kDumpMonthSum, "2 leafJie=50(0.50元) leafDai=20(0.20元)") + kDumpDiff + "30(0.30元)",
                          S(kDumpMonthSum, "3 leafJie=10(0.10元) leafDai=10(0.10元)") + kDumpDiff + "0(0.00元)",
                          S(kDumpLeaf, "1001 现金 id=1 fx=1 exist=1 m3 jie=10(0.10元) dai=0(0.00元) ojie=4(0.04元) "
                                       "odai=0(0.00元)"),
                          S(kDumpLeafClosed, "1001 m2 jie=50(0.50元) dai=20(0.20元) ojie=0(0.00元) odai=0(0.00元) "
                                             "m0 jie=100(1.00元) dai=0(0.00元)"),
                          S(kDumpLeaf, "6001 收入 id=2 fx=2 exist=0 m3 jie=0(0.00元) dai=10(0.10元) ojie=0(0.00元) "
                                       "odai=0(0.00元)"),
                          S(kDumpLeafClosed, "6001 m2 jie=0(0.00元) dai=0(0.00元) ojie=0(0.00元) odai=0(0.00元) "
                                             "m0 jie=0(0.00元) dai=0(0.00元)"),
                          S(kDumpClass, "1xxx jie=10(0.10元) dai=0(0.00元)") + kDumpDiff + "10(0.10元)",
                          S(kDumpClass, "6xxx jie=0(0.00元) dai=10(0.10元)") + kDumpDiff + "-10(-0.10元)",
                          S(kDumpFlowHead, "装填后 n=2 ====="),
                          S(kDumpFlow, "A01 id=11 fx=1 m0=5(0.05元) m3=7(0.07元)"),
                          S(kDumpFlowLast, "2"),
                          S(kDumpCarryHead, "虚转后 docs=1 ====="),
                          S(kDumpCarryDoc, "0 结转 type=3 overMonth= total=150(1.50元) fenlu=1"),
                          S(kDumpCarryLine, "0.0 code=3103 id=31 fx=2 parent=0 money=150(1.50元) acc=1 fun=$x()"),
                      }));
}

TEST_F(LoadDumpTest, WorkMonthVouchers) {
  buildReportBook();
  {
    // At the everyday level a voucher's amounts stay out of the dump.
    report_load::DumpWorkMonthVouchers(*engine, 2024, 5, true, false);
    const std::vector<std::string> lines = dumped();
    // Guards the index below: lines[0] is the header, so the first voucher line is lines[1].
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[1], S(kDumpDocLine, "601 code_id=1 ld=1 amt=<amount>"));
    for (const std::string& line : lines) EXPECT_EQ(line.find("元)"), std::string::npos) << line;
    // Without this the masked lines would still be on the channel and the full comparison below
    // would fail.
    log->Clear();
  }
  TDiagnosticLevel diagnostic;
  report_load::DumpWorkMonthVouchers(*engine, 2024, 5, true, false);
  // Voucher 602 shows that the two sides are summed independently: 123456 + 30 = 123486 debit
  // against 1234 + 1000 = 2234 credit. Vouchers left out of the sums still get a line giving the
  // reason, and the rows follow voucher id.
  EXPECT_EQ(dumped(), (std::vector<std::string>{
                          S(kDumpDocsHead, "2024 month=5 audited=1 unaudited=0 ====="),
                          S(kDumpDocLine, "601 code_id=1 ld=1 amt=10000(100.00元)"),
                          S(kDumpDocLine, "601 code_id=4 ld=2 amt=10000(100.00元)"),
                          S(kDumpDoc, "601 hu=2 n=2 jie=10000(100.00元) dai=10000(100.00元)"),
                          S(kDumpDocLine, "602 code_id=3 ld=1 amt=123456(1234.56元)"),
                          S(kDumpDocLine, "602 code_id=5 ld=2 amt=1234(12.34元)"),
                          S(kDumpDocLine, "602 code_id=1 ld=1 amt=30(0.30元)"),
                          S(kDumpDocLine, "602 code_id=4 ld=2 amt=1000(10.00元)"),
                          S(kDumpDoc, "602 hu=4 n=4 jie=123486(1234.86元) dai=2234(22.34元)"),
                          S(kDumpDocSkipStatus, "603 hu=1"),
                          S(kDumpDocSkipStatus, "604 hu=6"),
                          S(kDumpDocSkipCarry, "605 hu=2"),
                          S(kDumpDocSkipEmpty, "606 hu=2"),
                      }));
}

TEST_F(LoadDumpTest, PlusRowAndFunctionList) {
  openTheBook();
  indexRow(cs_plus_soft, "I77|E977|T资产负债表");
  bodyOf(cs_plus_soft, 77, "fun_info:5:$借方发生额(1001)|have_list_function:0");
  std::string name;
  report_load::DumpPlusInfo(*engine, 77, name);
  EXPECT_EQ(name, "资产负债表");
  // The name still holds the title from the call before, so the check below proves that a missing
  // row clears it.
  report_load::DumpPlusInfo(*engine, 78, name);  // no such row: no line
  EXPECT_EQ(name, "");

  const std::string sep(kCellFormulaSeparator);
  const std::string funInfo = "5:$借方发生额(1001)" + sep + "6:$公司全名称()";
  // Function 5 has two values and the last piece has no colon, so parsedPairs is 2. Function 6 has
  // no value and is listed with length 0.
  const std::string data = "5:1200" + sep + "5:1300" + sep + "x";
  report_load::DumpFunctionList(funInfo, data, 21);
  const std::string call = "$借方发生额(1001)";
  // Lengths count characters, not bytes: the formula text of row 77 is 2 + 1 + 5 + 6 = 14
  // characters, though each Han character takes three bytes. The real= part is the formula with
  // the period range 1 to 12 added; the one without arguments stays as it is.
  EXPECT_EQ(dumped(),
            (std::vector<std::string>{
                S(kDumpPlus, "77 name=资产负债表 jsonLen=" +
                                 std::to_string(utf8Length("fun_info:5:$借方发生额(1001)|have_list_function:0")) +
                                 " funLen=" + std::to_string(utf8Length("5:$借方发生额(1001)"))),
                S(kDumpFunHead, "21 funLen=" + std::to_string(utf8Length(funInfo)) +
                                    " dataLen=" + std::to_string(utf8Length(data)) + " ====="),
                S(kDumpFunCounts, "2 list=0 have_list=0 parsedPairs=2"),
                S(kDumpFun, "5 funID=" + std::to_string(GetFunctionId(call)) + " val=<len=4> fun=" + call +
                                " real=" + AddPeriodRange(call, 1, 12)),
                S(kDumpFun, "6 funID=1004 val=<len=0> fun=$公司全名称() real=$公司全名称()"),
            }));
}
