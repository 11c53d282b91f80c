/*
 * Fills the cache with the rows a report reads: account chart, period-end figures, cash flows and
 * vouchers. buildReportBook opens the book, then adds each group in turn. The groups refer to each
 * other by id, as voucher lines name account ids from reportChart and item 11 from cashflows, so
 * an id changed in one group must be changed in the others that use it.
 */
#include "report_book.h"

#include <map>

#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "report/driver/report_install.h"

void ReportBookTest::SetUp() {
  ViewsTest::SetUp();
  // Installed once the base fixture is up and removed before it goes down, so the hooks never
  // outlive the book.
  installReportCalc();
}

void ReportBookTest::TearDown() {
  uninstallReportCalc();
  ViewsTest::TearDown();
}

void ReportBookTest::reportChart() {
  accounts({
      {1, "1001", 1, 0, "库存现金", "|fx:1"},
      {2, "1002", 1, 0, "银行存款", "|fx:1"},
      {3, "100201", 2, 2, "工商银行", "|fx:1"},
      {4, "6001", 1, 0, "主营业务收入", "|fx:2"},
      {5, "660201", 2, 99, "办公费"},  // its parent is not cached
      {7, "8001", 1, 8, "环甲"},        // 7 and 8 name each other as parent
      {8, "800101", 2, 7, "环乙"},
  });
  countChildren();
}

void ReportBookTest::countChildren() {
  TCashSceneData& s = slot(cs_ac_code);
  std::lock_guard lock(s.FLock);
  std::map<int32_t, int> children;
  // Counts by parent id first, then gives each row its own count: row 3 names parent 2, so row 2
  // gets 1. Roots add to key 0 and row 5 to key 99, ids no row has, so those counts reach no row.
  for (const TCashDataNode& row : s.FDataList) children[row.d.level.parent_id]++;
  for (TCashDataNode& row : s.FDataList) row.d.level.child_count = uint8_t(children[row.d.base.id]);
  // The cycle's rows are not counted as parents: a leaf each, as a half-synced chart shows them.
  for (TCashDataNode& row : s.FDataList)
    if (row.d.base.id == 7 || row.d.base.id == 8) row.d.level.child_count = 0;
}

void ReportBookTest::summary() {
  indexRow(cs_ac_period_end_summary, "I401|E9401|code_id:1|jie_0:1000|jie_1:200|dai_1:50|jie_2:30|ojie_2:7");
  indexRow(cs_ac_period_end_summary, "I402|E9402");
  // 402 keeps its figures in the body alone, and spells one key JIE_0 where 401 has jie_0.
  bodyOf(cs_ac_period_end_summary, 402, "code_id:3|JIE_0:500|dai_2:40");
  indexRow(cs_ac_period_end_summary, "I403|E9403|code_text:壳");
}

void ReportBookTest::cashflows() {
  indexRow(cs_ac_period_end_cashflow, "I501|E9501|flow_id:11|flow_code:A01|m_0:5|m_1:100|m_2:20");
  indexRow(cs_ac_cashflow, "I11|E9611|L3|P10|UA01x");
  bodyOf(cs_ac_cashflow, 11, "fx:1");
  indexRow(cs_ac_cashflow, "I12|E9612|L2|P10|UB02");
  indexRow(cs_ac_cashflow, "I13|E9613|L3|P12|UB0201");
}

std::string ReportBookTest::compactWithCash(int32_t id, uint8_t month, const std::vector<TCashLine>& lines) {
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  doc.num[size_t(voucherNewAKeySlot("id"))] = id;
  doc.num[size_t(voucherNewAKeySlot("year"))] = kYear;
  doc.num[size_t(voucherNewAKeySlot("month"))] = month;
  for (const TCashLine& l : lines) {
    // The call returns the new entry's index. Entry values go to fixed slots, while the head's
    // slots above are looked up by key.
    TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    e.num[17] = l.codeId;
    e.num[9] = l.amount;
    e.num[25] = l.side;
    e.num[26] = l.cashItem;
  }
  return EncodeVoucherNewA(doc, false);
}

void ReportBookTest::voucher(int32_t id, uint8_t month, int32_t status, const std::string& body) {
  // Voucher 602 gets E70602 and document_no 2, the remainder of 602 by 100.
  indexRow(cs_ac_document_main, "I" + std::to_string(id) + "|E" + std::to_string(70000 + id) +
                                    "|month:" + std::to_string(month) + "|document_pzzid:1|document_no:" +
                                    std::to_string(id % 100) + "|status:" + std::to_string(status));
  if (!body.empty()) bodyOf(cs_ac_document_main, id, body);
}

void ReportBookTest::workVouchers() {
  voucher(601, 5, 2, compactWithCash(601, 5, {{1, 10000, 1, 0}, {4, 10000, 2, 11}}));
  // 602 varies the amount text: a thousands comma, no decimals, three decimals in 0.295. Its last
  // line has jg 0 and carries 5004 in jx instead.
  voucher(602, 5, 4,
          fenluVoucher(602, 5,
                       "[{\"jg\":3,\"jk\":1,\"jj\":\"1,234.56\"},{\"jg\":5,\"jk\":2,\"jj\":\"1234\",\"jl\":11},"
                       "{\"jg\":1,\"jk\":1,\"jj\":\"0.295\"},{\"jg\":0,\"jx\":\"5004\",\"jk\":2,\"jj\":\"10.00\"}]"));
  // As a key text is stored: its own closing brace after the lines.
  voucher(603, 5, 1, fenluVoucher(603, 5, "[{\"jg\":1,\"jk\":1,\"jj\":\"1.00\"}]}"));
  voucher(604, 5, 6, fenluVoucher(604, 5, "[{\"jg\":1,\"jk\":1,\"jj\":\"9.00\"}]"));
  voucher(605, 5, 2, "I605|hb:5|ht:1|fenlu:[{\"jg\":1,\"jk\":1,\"jj\":\"8.00\"}]");
  voucher(606, 5, 2, "");  // body not cached
  voucher(607, 4, 2, fenluVoucher(607, 4, "[{\"jg\":1,\"jk\":1,\"jj\":\"7.00\"}]"));
}

void ReportBookTest::buildReportBook() {
  openTheBook();
  reportChart();
  closes();
  summary();
  cashflows();
  workVouchers();
}
