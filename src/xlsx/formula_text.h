#pragma once
// What a cell text is (a formula, an error value, a "$" report function), the moves of a
// formula from Value to FunctionText, and the scanners that find references and function
// calls in a formula. Letters and digits are ASCII, a blank is a character up to U+0020,
// positions are byte offsets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.h"

namespace VEKXlsx {

// Trimmed, one leading "=" removed, trimmed again.
std::string StripFormulaPrefix(std::string_view AText);
// "#N/A" (any case), or "#" ... "!" / "?" ("#VALUE!", "#DIV/0!", "#NAME?").
bool IsErrorValue(std::string_view AText);
// "$" first, at least one "(", as many "(" as ")"; quotes are not looked at.
bool IsDollarFunction(std::string_view AText);
std::string DollarFunctionName(std::string_view AText);
bool IsCjkIdeograph(char32_t ACh);
// A "$" report function with a Chinese name; the workbook model never evaluates one.
bool IsCjkDollarFunction(std::string_view AText);
// A letter, then letters and "$", then a digit: A1, b$2, but also Sheet1.
bool HasCellReference(std::string_view AText);
// An identifier followed by optional blanks and "(".
bool ContainsFunctionCall(std::string_view AText);
bool IsFormulaText(std::string_view AText);
bool LooksLikeFormula(std::string_view AText);
// The trimmed text with "," read as "." converts to a number.
bool IsCellNumberText(std::string_view AText, double* AValue = nullptr);

// Each on a record, and on the two texts (and flag) a cell's formula lives in.
bool HasComputableFormula(std::string_view AFunctionText, std::string_view AValue);
bool HasComputableFormula(const TVEKXlsxCell& ACell);
std::string GetFormulaSource(std::string_view AFunctionText, std::string_view AValue);
std::string GetFormulaSource(const TVEKXlsxCell& ACell);
void MoveFormulaValueToFunction(std::string& AValue, std::string& AFunctionText);
void MoveFormulaValueToFunction(TVEKXlsxCell& ACell);
void AdoptDollarValueAsFunction(TVEKXlsxCell& ACell);
void NormalizeValueFormula(std::string& AValue, std::string& AFunctionText, bool& ACalculated);
void NormalizeValueFormula(TVEKXlsxCell& ACell);

// Advances APos over blanks; whether it moved.
bool SkipBlanks(std::string_view AText, std::size_t& APos);
// After blanks: a letter (or "$" and a letter), letters and "$", then digits; APos ends
// after the digits. Without a token APos stays at the first non-blank character.
bool ReadCellRefToken(std::string_view AText, std::size_t& APos, std::string& AToken);
// The first call outside quotes (" and ' toggle one quoted state): AStart is the offset of
// its name, AEnd that of its matching ")"; AArgs is trimmed.
bool FindFirstFunctionCall(std::string_view AText, std::size_t& AStart, std::size_t& AEnd, std::string& AName,
                           std::string& AArgs);
bool SplitAtFirstFunctionCall(std::string_view AText, std::string& ABefore, std::string& AAfter,
                              std::string& ACall);

// The cells a formula reads, held as rectangles (a single reference is a 1 x 1 one), so
// that a range over the whole sheet costs one entry. The own cell never counts.
class TFormulaRefs {
 public:
  struct TRect {
    int32_t top, left, bottom, right;
  };
  void Reset(int32_t AOwnRow, int32_t AOwnCol);
  // Nothing for a row or column below 1.
  void AddDependency(int32_t ARow, int32_t ACol);
  void AddRange(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight);
  const std::vector<TRect>& Rects() const { return FRects; }
  int32_t OwnRow() const { return FOwnRow; }
  int32_t OwnCol() const { return FOwnCol; }
  bool IsOwn(int32_t ARow, int32_t ACol) const { return ARow == FOwnRow && ACol == FOwnCol; }
  bool Contains(int32_t ARow, int32_t ACol) const;
  // Distinct positions other than the own cell, computed without expanding the rectangles.
  int64_t Count() const;

 private:
  std::vector<TRect> FRects;
  int32_t FOwnRow = 0, FOwnCol = 0;
};

void CollectReferences(std::string_view AFormula, TFormulaRefs& ARefs, int32_t AOwnRow, int32_t AOwnCol);

}  // namespace VEKXlsx
