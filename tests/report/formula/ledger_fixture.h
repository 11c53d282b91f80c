/*
 * Builds one fixed ledger as a TReportCalcRequest, so the evaluation tests can state their
 * expected amounts as plain numbers. account() and flow() turn short month lists into full
 * records, and request() puts them together for a given work month and period. Each call returns a
 * new request, which matters because freezing and appending write into the accounts of the request
 * they are given.
 */
#pragma once
// A small ledger for the report evaluation tests (year 2024, amounts in cents).
//   1001 库存现金 (leaf)                1002 银行存款 > 100201, 100202
//   1122 应收账款 > 112201 (debit 100), 112202 (credit 30)
//   1221 管理费用 (a class-1 leaf with a cost title)
//   5602 管理费用 > 560201 管理费用, 560202 管理费用-工资
//   6001 主营业务收入, 3103 本年利润 (leaves)
//   2202 应付账款 > 2202000001, 2202000002 (ten-digit leaves)
//   cash-flow items 01, 0101, 02
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "report/formula/calc_records.h"

namespace ledgerfixture {

// Debit (jie) and credit (dai) of one month; month 0 carries the opening balance.
struct TMonthAmount {
  int month;
  int64_t jie, dai;
};

// parentAccount marks an account as having children and is independent of parent, the id of the
// account above it. A parent is given no amounts here, because its totals come from its leaves.
inline TAcCodeOverInfo account(int32_t id, const std::string& code, const std::string& title, uint8_t fx,
                               int32_t parent, bool parentAccount, std::initializer_list<TMonthAmount> amounts = {}) {
  TAcCodeOverInfo a;
  a.base.id = id;
  a.base.sn = 900000000000ULL + uint64_t(id);
  a.base.code = code;
  a.base.title = title;
  a.fx = fx;
  a.parent_id = parent;
  a.have_child = parentAccount;
  a.exist = true;
  for (const auto& m : amounts) {
    // The month is used directly as the index, and naming a month twice would keep the last pair,
    // not the sum.
    a.data[m.month].jie = m.jie;
    a.data[m.month].dai = m.dai;
  }
  return a;
}

inline TCashFlowOverInfo flow(int32_t id, const std::string& code, std::initializer_list<std::pair<int, int64_t>> months) {
  TCashFlowOverInfo f;
  f.flow_id = id;
  f.flow_code = code;
  f.exist = true;
  for (const auto& [m, v] : months) f.data[m] = v;
  return f;
}

inline TReportCalcRequest request(uint8_t workMonth = 5, uint8_t monthId = 5) {
  TReportCalcRequest r;
  r.year = 2024;
  r.work_month = workMonth;
  r.month_id = monthId;
  // The order is part of the fixture. Tests reach accounts by position (codes[12] is 3103 with id
  // 13), trace lines follow it, and the first matching leaf sets the sign of net functions. An
  // account inserted in between would shift all of these.
  r.codes = {
      account(1, "1001", "库存现金", 1, 0, false,
              {{0, 10000, 0}, {1, 500, 200}, {3, 300, 0}, {5, 700, 100}, {6, 1, 0}, {8, 50, 0}}),
      account(2, "1002", "银行存款", 1, 0, true),
      account(3, "100201", "工商银行", 1, 2, false, {{0, 5000, 0}, {5, 1000, 300}}),
      account(4, "100202", "建设银行", 1, 2, false, {{5, 20, 0}}),
      account(5, "1122", "应收账款", 1, 0, true),
      account(6, "112201", "甲公司", 1, 5, false, {{0, 100, 0}}),
      account(7, "112202", "乙公司", 2, 5, false, {{0, 0, 30}}),
      account(8, "1221", "管理费用", 1, 0, false, {{5, 9999, 0}}),
      account(9, "5602", "管理费用", 1, 0, true),
      account(10, "560201", "管理费用", 1, 9, false, {{5, 400, 0}}),
      account(11, "560202", "管理费用-工资", 1, 9, false, {{5, 600, 0}}),
      account(12, "6001", "主营业务收入", 2, 0, false, {{4, 30, 10}, {5, 0, 50000}}),
      account(13, "3103", "本年利润", 2, 0, false),
      account(14, "2202", "应付账款", 2, 0, true),
      account(15, "2202000001", "应付甲", 2, 14, false, {{0, 0, 7000}, {5, 100, 0}}),
      account(16, "2202000002", "应付乙", 2, 14, false, {{0, 0, 800}}),
  };
  // Items are matched by code prefix, so 01 takes 0101 in: month 5 gives 100 + 10 = 110, and
  // months 1 to 3 give 1 + 2 + 3 + 30 = 36.
  r.cashflows = {
      flow(1, "01", {{0, 999}, {1, 1}, {2, 2}, {3, 3}, {5, 100}}),  // month 0 is never read
      flow(2, "0101", {{3, 30}, {5, 10}}),
      flow(3, "02", {{5, 1000}}),
  };
  return r;
}

}  // namespace ledgerfixture
