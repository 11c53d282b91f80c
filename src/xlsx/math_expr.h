#pragma once
// The workbook's arithmetic evaluator: numbers, + - * /, postfix percent, unary signs and
// the brackets ( [ {. Formula evaluation puts references and function results into the text
// first. Every failing operation returns one of six fixed error texts; empty is success.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VEKXlsx {

// Token kinds: 0 number; 1 +, 2 -, 3 *, 4 / (two operands); 5 %; 6 unary -, 7 unary +;
// 8/9 "(" ")", 10/11 "[" "]", 12/13 "{" "}".
using TokenKind = uint8_t;

struct TToken {
  TokenKind Kind = 0;
  double Value = 0;  // numbers only
};

int32_t OperatorPrecedence(TokenKind kind);

std::string TokenizeMathExpr(std::string_view AText, std::vector<TToken>& tokens);
std::string MathTokensToRPN(const std::vector<TToken>& tokens, std::vector<TToken>& rpn);
// value is 0 unless the answer is empty.
std::string EvaluateRPN(const std::vector<TToken>& rpn, double& value);
std::string EvaluateMathExpr(std::string_view AText, double& value);
// Tokenizing and converting succeed; nothing is evaluated, so "1/0" is a math expression.
bool IsMathExpr(std::string_view AText);
// result is the value's number text, empty whenever an error is answered.
std::string EvaluateMathExprToText(std::string_view AText, std::string& result);
// The general 15-digit number text; "" for NaN and infinities.
std::string FormatMathNumber(double AValue);
// Formula evaluation maps this error to "#DIV/0!" and every other to "#VALUE!".
bool IsDivisionByZeroError(std::string_view AError);

}  // namespace VEKXlsx
