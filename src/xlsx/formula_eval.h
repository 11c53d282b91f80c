#pragma once
// Formula evaluation by rewriting text: function calls are replaced by their results,
// references by the referenced values, and what remains is evaluated as arithmetic.
// TVEKXlsxSheet::accountFunction runs these in passes over a sheet. The context (sheet,
// current cell, active sheet of the functions) belongs to the calling thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "xlsx/formula_text.h"

namespace VEKXlsx {

class TVEKXlsxSheet;

void BeginFormulaContext(TVEKXlsxSheet* ASheet);
void EndFormulaContext();
// EvaluateCellFormula on the context sheet; "" without one.
std::string EvaluateInFormulaContext(int32_t ARow, int32_t ACol, std::string_view AFormula, bool& ABlocked);
// False without a context sheet, or while a cell the formula reads holds a pending formula.
bool FormulaDependenciesReady(std::string_view AFormula, int32_t ARow, int32_t ACol);
bool DependenciesReady(const TVEKXlsxSheet& ASheet, const TFormulaRefs& ARefs);
// The result text of one formula for the cell (ARow, ACol); blocked when a reference still
// waits for its formula.
std::string EvaluateCellFormula(const TVEKXlsxSheet& ASheet, int32_t ARow, int32_t ACol, std::string_view AFormula,
                                bool& ABlocked);
// Replaces every function call by its result; a call of a name no spreadsheet function has
// disappears from the text.
std::string EvaluateFunctionCalls(std::string_view AText);
std::string SubstituteReferences(const TVEKXlsxSheet& ASheet, std::string_view AText, bool& ABlocked);
std::string GetReferencedValue(const TVEKXlsxSheet* ASheet, int32_t ARow, int32_t ACol);
bool LooksLikeArithmetic(std::string_view AText);
// The number text, "#DIV/0!", "#VALUE!", or "" (logged) when the text is no arithmetic.
std::string EvaluateArithmeticText(std::string_view AText);
bool TryParseCellNumber(std::string_view AText, double& AValue);
std::string FormatCellNumber(double AValue);

// An object's address as in the log lines: 16 upper-case hexadecimal digits.
std::string AddressText(const void* AObject);

}  // namespace VEKXlsx
