#pragma once
// A voucher as printed pages: the data copied out of the open voucher, and one page laid out
// as texts, fills and lines in canvas units. The layout is pure; the painter replays it.
#include <cstdint>
#include <string>
#include <vector>

#include "page/model/value_types.h"

struct TVoucherPrintLine {
  std::string memo, account, debit, credit;  // texts as printed ("" for a zero amount)
};

struct TVoucherPrintData {
  std::string wordName, numberText, timeWrite;
  int32_t tickCount = 0;
  int64_t totalDebit = 0, totalCredit = 0;  // the totals row (line sums when both are 0)
  uint8_t moneyPlaces = 0;
  std::string verifyName, accountName, cashierName, writeName;
  std::string companyName;  // the book's, beside the title
  std::vector<TVoucherPrintLine> lines;  // the printed lines only
};

struct TVoucherPrintText {
  TIntegerArea box;  // already shrunk by the cell's insets; never empty
  std::string text, font, colour;
  int32_t size = 0;
  bool bold = false, wrap = false;
  TVEKDomLayout layout = xdl_left;
};

struct TVoucherPrintFill {
  TIntegerArea box;
  std::string colour;
};

struct TVoucherPrintPage {
  std::vector<TVoucherPrintText> texts;
  std::vector<TVoucherPrintFill> fills;
  TIntegerArea outline;
  std::vector<TIntegerArea> lines;  // from (left, top) to (right, bottom)
  // The grid of the table, for the tests: column edges, table top, row height, table bottom.
  int32_t x1 = 0, x2 = 0, x3 = 0, tableTop = 0, rowHeight = 0, tableBottom = 0;
};

constexpr int32_t kVoucherPrintRowsPerPage = 6;
int32_t voucherPrintPageCount(size_t printedLines);
// "2024-03-15" as "2024年03月15日"; other texts as they are.
std::string voucherPrintDate(const std::string& timeWrite);
TVoucherPrintPage layoutVoucherPrintPage(const TVoucherPrintData& data, int32_t page, int32_t pages,
                                         const TIntegerArea& content);
// The error text of a failed write of `file`: the locked-file text only when the file is there and
// is what refused (or the message says it is held open), else "导出PDF失败：" and the reason in
// the user's words.
std::string voucherPrintErrorText(const std::string& message, int errorCode, const std::string& file);
