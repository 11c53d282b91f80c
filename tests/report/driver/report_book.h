#pragma once
// The views suite's book grown for reports: a chart with parents, leaves, a missing parent
// and a parent cycle; two closed months with their period-end summary (both member forms
// and a shell) and cash flows; work-month vouchers of every status and type in both body
// forms; carry-over templates and plug-in rows. The report hooks are installed.
#include <string>
#include <vector>

#include "book_fixture.h"
#include "cache/cash_engine.h"

class ReportBookTest : public ViewsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Work year 2024, month 5; months 1 and 2 closed.
  void reportChart();
  void summary();    // accounts 1 (index form) and 3 (body form), one shell
  void cashflows();  // period-end item 11; cs_ac_cashflow 11 (level 3), 12 (level 2), 13 (level 3)
  void workVouchers();
  void buildReportBook();
  // Child counts from the parent ids, as the chart's tree order leaves them.
  void countChildren();
  // A compact voucher with a cash-flow item on its lines.
  struct TCashLine {
    int32_t codeId;
    int64_t amount;
    int side;
    int32_t cashItem;
  };
  static std::string compactWithCash(int32_t id, uint8_t month, const std::vector<TCashLine>& lines);
  void voucher(int32_t id, uint8_t month, int32_t status, const std::string& body);
};
