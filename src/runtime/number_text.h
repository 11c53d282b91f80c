#pragma once
// The one general number text of the program: 15 significant digits, "." as the point.
#include <string>
#include <string_view>

// Fixed notation while 1E-4 <= |value| < 1E15 after rounding (0.0001 stays, 0.00001 is "1E-5");
// otherwise mantissa, "E", "-" only for a negative exponent, no leading zeros.
// -0 gives "0"; NaN and infinities give "".
std::string FloatToText15(double value);
// Reads "." decimals with an optional "E"/"e" exponent; "1." and ".5" are accepted,
// a leading "+" or "-" too. False for anything else, for out-of-range values and for
// text left over. Underflow reads as 0.
bool TextToFloat(std::string_view text, double& out);
