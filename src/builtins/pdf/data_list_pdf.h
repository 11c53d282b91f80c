#pragma once
// printLayuiDataListToPdf: the rows of the current data-table grid as a paged table; the
// account chart ("ac_code") prints a fixed column set from the cache's account rows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_node.h"
#include "page/model/value_types.h"
#include "script/js_call.h"

class TVEKPdfCanvas;

struct TLayuiPdfCol {
  std::string title, field;  // field "__seq": the running row number
  int32_t srcW = 80;
  TVEKDomLayout align = xdl_left;
  bool wrap = false, tree = false;
};

struct TLayuiPdfJob {
  std::string outFile;
  std::string title;
  std::string shopName;
  std::string unit;  // "单位：元" beside the company, when the page names one
  std::string period;  // with its year: the page's, or the book year whose openings the chart shows
  int32_t shopId = 0;
  std::string rowsJson;
  std::vector<TLayuiPdfCol> cols;
};

// The nine columns of the account chart.
std::vector<TLayuiPdfCol> layuiAcCodePdfColumns();
// A grid column as printed; false for columns that print nothing (no key, "check", "cellbutton").
bool layuiPdfGridColumn(const std::string& field, const std::string& title, int32_t width, int32_t nWidth,
                        TDomLayout align, TLayuiPdfCol& col);
// Edges from L to R (column count + 1), shared out by srcW (raised to at least 40 first).
std::vector<int32_t> layuiPdfColumnEdges(std::vector<TLayuiPdfCol>& cols, int32_t L, int32_t R);
// The text of a cell; rows is the parsed array.
std::string layuiPdfCellText(const nlohmann::ordered_json& rows, int32_t row, const TLayuiPdfCol& col);
// A row of lines wrapped lines: 13 a line plus 8, between 22 and the rows area.
int32_t layuiPdfRowHeight(int32_t lines, double lineUnit, int32_t area);
// First row of each page followed by the row count; empty when the rows need more pages
// than one file may hold.
std::vector<int32_t> layuiPdfPageStarts(const std::vector<int32_t>& heights, int32_t area);
// The printed rows of the cached account rows: dropped and deleted rows left out, and rows
// with neither a title nor a code.
std::string layuiAcCodeRowsJson(const std::vector<TCashDataNode>& rows);
// An amount ("-1234567.80") with "," between thousands; other texts as they are.
std::string groupedAmountText(const std::string& text);
// The chart rows with their opening amounts (d2..d4 money, e2..e4 quantity: debit, credit and
// the balance on the account's side), each account with its sub-accounts, from the cached
// opening rows (keyed by their account's client sn).
std::string chartOpeningAmounts(const std::string& rowsJson, const std::vector<TCashDataNode>& chart,
                                const std::vector<TCashDataNode>& openings, const std::string& codeFormat,
                                uint8_t moneyPlaces, uint8_t numberPlaces);

// Draws the document on a new canvas; null with the error text when there is nothing to draw.
std::unique_ptr<TVEKPdfCanvas> drawLayuiPdf(const TLayuiPdfJob& job, std::string& error);
// Draws and saves the document; the error text, empty when the file was written.
std::string buildLayuiPdf(const TLayuiPdfJob& job);
// The "ac_code" export as the cache's row callback runs it (on its delivery thread).
void runLayuiAcCodePdf(TLayuiPdfJob job, const std::vector<TCashDataNode>& rows,
                       const std::vector<TCashDataNode>* openings = nullptr);
void printLayuiDataListToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText);
