#pragma once
// printLedgerToPdf: a general ledger or subledger of one account, paged as its grid pages,
// with "承前页" and "过次页" carry rows.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/model/value_types.h"
#include "script/js_call.h"

class TVEKPdfCanvas;

struct TLedgerPdfJob {
  std::string outFile;
  std::string rowsJson;
  std::string titleName, codeText, bookName;
  std::string shopName;  // the company the book keeps
  uint8_t bookstyle = 0;
  int32_t codeId = 0;
  int32_t year = 0;
  uint8_t viewMonth = 0;
  int32_t limit = 10;
  int32_t pageCount = 1;
  uint8_t decimalDigits = 2;
  int32_t shopId = 0;
};

using TLedgerRows = nlohmann::ordered_json;  // an array of row objects

// First and last row index of each page; the last one to three closing rows stay on the page before.
std::vector<std::pair<int32_t, int32_t>> splitLedgerPages(const TLedgerRows& rows, int32_t limit);

struct TLedgerCarry {
  bool found = false;
  int64_t debit = 0, credit = 0;
  std::string balance, month = "0", direction;
  int64_t day = 0;  // of the last line counted: a carry line is dated with it
};
// Running totals over rows from..to, summary rows left out.
TLedgerCarry ledgerCarryTotals(const TLedgerRows& rows, int32_t from, int32_t to);
// The rows drawn on one page (from 1), with the carry rows; empty outside the pages.
TLedgerRows buildLedgerPageRows(const TLedgerRows& rows, int32_t page, int32_t limit, int32_t pageCount, int32_t year);

// Ledger rows one PDF page can hold at 18 units a row: never more than the grid shows,
// and never so many that a page with its carry and closing rows runs past the bottom.
int32_t ledgerRowsPerPdfPage(int32_t limit, const TIntegerArea& content);

// A row field as text: strings as they are, numbers in decimal, anything else empty.
std::string ledgerFieldText(const nlohmann::ordered_json& row, const char* key);
// Money in the smallest unit as text: empty for 0, else separators and exactly digits places.
std::string ledgerMoneyText(const std::string& value, uint8_t digits);
std::string ledgerBalanceText(const nlohmann::ordered_json& row, uint8_t digits);
std::string ledgerDateText(const nlohmann::ordered_json& row, bool subledger);

// "2024年3月" for a month's ledger, "2024年度" for the year's.
std::string ledgerPeriodText(const TLedgerPdfJob& job);
// Draws one page on the canvas's current page.
void drawLedgerPage(TVEKPdfCanvas& canvas, const TLedgerPdfJob& job, int32_t page, const TLedgerRows& pageRows,
                    int32_t rowsPerPage);
void printLedgerToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText);

// The worker's body: fetch, page, draw and save; sets error for its own early stops.
void runLedgerPdfJob(TLedgerPdfJob& job, std::string& error);
// Paging and drawing of fetched rows on a new canvas; null with error set when refused.
std::unique_ptr<TVEKPdfCanvas> drawLedgerPdf(TLedgerPdfJob& job, const TLedgerRows& rows, std::string& error);
// Paging, drawing and saving of fetched rows.
void writeLedgerPdf(TLedgerPdfJob& job, const TLedgerRows& rows, std::string& error);

inline constexpr int32_t kPdfExportPageLimit = 500;
inline constexpr const char* kPdfTooManyPages = "导出超过 500 页，请缩小查询范围后重试";
