#pragma once
// Whether a grid cell's text is a formula: a spreadsheet formula ("=..."), a report
// formula with function calls, a cell or range reference, or an arithmetic expression.
// A plain number is not. Characters are classified per code point; outside the ASCII
// range none is a letter, digit or delimiter. Positions count code points from 1.
#include <cstdint>
#include <string_view>

bool cellTextIsFormula(std::string_view text);
// A call "NAME(" at the start or after a delimiter, or a reference such as B12, AB12,
// C:C, AB:AB or a row range 1:2, standing between delimiters or the text's ends.
// The letters are the code points "A" (65) to "z" (122).
bool hasCallOrCellReference(std::string_view text);
// Digits with at most one ".", "," anywhere and "-" only first.
bool isPlainNumberText(std::string_view text);
// Before the first or after the last character, or at a delimiter: blank ( ) * + , - / : ; =
bool isReferenceBoundary(std::string_view text, int32_t position);
