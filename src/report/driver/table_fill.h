#pragma once
// Text routines of the report table fill, shared by its formula and list paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TExcel;
struct TFunctionListData;

namespace report_fill {

bool hasFunctionPrefix(std::string_view text);  // "$", "&" or "＆"
// The company name put in, the taxpayer-id calls removed (the id is always empty).
std::string replaceShopTextFunctions(std::string text);
std::string removeFunctionCalls(std::string_view text);
bool looksLikeSheetFormula(std::string_view text);
bool isNumericExpression(std::string_view text, bool& hasOperator);
// Every occurrence of search, its letters compared without case.
void replaceAllIgnoringCase(std::string& text, std::string_view search, std::string_view replacement);
// Drops one leading "=", then the calculator's value text when it evaluates; false (text
// unchanged) when it does not, with its error text.
bool calcText(std::string& text, std::string& error);
std::string dropOneEquals(std::string_view text);
// "B" 2, "AA" 27, "b3" 2, "3" 0.
int32_t columnLettersToIndex(std::string_view text);
// Writes a cell at once (draw thread, grid lock held).
void writeCell(TExcel& grid, int32_t row, int32_t col, const std::string& text);
// A cell's text: its formula, else its value; "" for none.
std::string cellText(TExcel& grid, int32_t row, int32_t col);

// A cell the workbook pass must not read as a formula, written again after it.
struct TPlainCell {
  int32_t row = 0, col = 0;
  std::string text;
};

// The list path; false when the table has no template row (the fill then only finishes).
bool fillListTable(TExcel& grid, const std::string& plusData, std::vector<TPlainCell>& plain);

}  // namespace report_fill
