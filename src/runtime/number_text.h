#pragma once
// The one general number text of the program: 15 significant digits, "." as the point.
#include <cstdint>
#include <string>
#include <string_view>

// Fixed notation while 1E-4 <= |value| < 1E15 after rounding (0.0001 stays, 0.00001 is "1E-5");
// otherwise mantissa, "E", "-" only for a negative exponent, no leading zeros.
// -0 gives "0"; NaN and infinities give "". fixedFrom moves the lower bound of the fixed range
// to its decade (a power of ten: 1E-5 writes 0.00001).
std::string FloatToText15(double value, double fixedFrom = 1E-4);
// Reads "." decimals with an optional "E"/"e" exponent; "1." and ".5" are accepted,
// a leading "+" or "-" too. False for anything else, for out-of-range values and for
// text left over. Underflow reads as 0.
bool TextToFloat(std::string_view text, double& out);
// The money text for doubles: the value's 15-significant-digit decimal form rounded half away
// from zero to `places` (0..18). With fixedPlaces every place is written ("%.2f" style), else
// trailing zeros and a bare point are dropped ("0.##" style). Never "-0"; NaN and infinities
// give "". Locale-free.
std::string FloatToPlacesText(double value, int places, bool fixedPlaces);
// An exact decimal text ("-"? digits with one ".") times 100, rounded half to even; 0 when it
// is not such a text or leaves the signed 64-bit range.
int64_t decimalHundredthsHalfEven(const std::string& text);
