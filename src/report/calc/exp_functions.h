#pragma once
// The calculator's function library (used by the evaluator of exp_calc.cpp).
#include <string>
#include <string_view>
#include <vector>

// Applies the lower-cased function name to its argument values. False when the call failed:
// with a message appended to errorText (followed by ";"), or silently for an arithmetic fault
// (a non-finite result, an integer conversion out of the 64-bit range).
bool ExpApplyFunction(std::string_view lowerName, const std::vector<double>& args, double& result,
                      std::string& errorText);

// Monthly individual income tax of a salary (threshold 3,500) and its inverse.
double IncomeTax(double salary);
double SalaryFromTax(double tax);

// Appends one calculator message to an error text.
void ExpAddMessage(std::string& errorText, std::string_view message);
